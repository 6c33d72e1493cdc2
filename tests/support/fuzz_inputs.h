// What the fuzz builds share (tests/online/fuzz, tests/renderer/app/fuzz, tests/mods/fuzz): a
// target is a named function of untrusted bytes that returns false when an invariant broke; each
// build's corpus writer puts its seeds into <folder>/<target>/seed-<n>, and the ordinary tests
// replay the saved corpus and crash inputs through the same targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fuzzsupport {

using Target = bool (*)(const std::uint8_t *data, std::size_t size);

struct NamedTarget {
    const char *name;
    Target run;
};

using Bytes = std::vector<std::uint8_t>;
using SeedsOf = std::vector<Bytes> (*)(const std::string &target);

inline Bytes readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the target over an exact-size copy, so that the sanitizers see any read past the input.
inline bool runExact(const NamedTarget &target, const Bytes &input) {
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[input.empty() ? 1 : input.size()]);
    std::copy(input.begin(), input.end(), exact.get());
    return target.run(input.empty() ? nullptr : exact.get(), input.size());
}

// The saved inputs of one target: <fuzzDir>/corpus/<target>/* and <fuzzDir>/crashes/<target>/*
// (hidden files left out).
inline std::vector<std::filesystem::path> savedInputs(const std::filesystem::path &fuzzDir, const char *target) {
    std::vector<std::filesystem::path> inputs;
    for (const char *kind : {"corpus", "crashes"}) {
        const std::filesystem::path dir = fuzzDir / kind / target;
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto &entry : std::filesystem::directory_iterator(dir)) {
            if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
            inputs.push_back(entry.path());
        }
    }
    return inputs;
}

// The corpus writer's main: `program CORPUS-FOLDER`. Every seed must hold in its target.
inline int writeSeedCorpus(int argc, char **argv, const std::vector<NamedTarget> &targets, SeedsOf seeds) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    for (const NamedTarget &t : targets) {
        const auto dir = root / t.name;
        std::filesystem::create_directories(dir);
        int n = 0;
        for (const Bytes &seed : seeds(t.name)) {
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

} // namespace fuzzsupport
