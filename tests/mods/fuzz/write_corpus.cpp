// Writes the seed corpus of every mod file reader fuzz target into <folder>/<target>/seed-<n>.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/mods/fuzz/targets.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    for (const modfuzz::NamedTarget &t : modfuzz::targets()) {
        const auto dir = root / t.name;
        std::filesystem::create_directories(dir);
        int n = 0;
        for (const auto &seed : modfuzz::seeds(t.name)) {
            if (!t.run(seed.data(), seed.size())) {
                std::fprintf(stderr, "seed %d of %s breaks the target\n", n, t.name);
                return 1;
            }
            const auto file = dir / ("seed-" + std::to_string(n++));
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char *>(seed.data()), static_cast<std::streamsize>(seed.size()));
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", file.c_str());
                return 1;
            }
        }
    }
    return 0;
}
