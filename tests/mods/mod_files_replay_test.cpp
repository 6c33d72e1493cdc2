// Runs every seed of the mod file reader fuzz targets and every saved corpus and crash input through
// them, so that a fault once found stays fixed in the ordinary build too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "tests/mods/fuzz/targets.h"

namespace {
namespace mod_files_replay_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An exact-size copy, so that the sanitizer build sees any read past the input.
bool runExact(const modfuzz::NamedTarget &target, const Bytes &input) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[input.empty() ? 1 : input.size()]);
    std::copy(input.begin(), input.end(), exact.get());
    return target.run(input.empty() ? nullptr : exact.get(), input.size());
}

TEST(ModFileFuzzInputs, SeedsAndEverySavedInputHold) {
    for (const modfuzz::NamedTarget &target : modfuzz::targets()) {
        const auto seeds = modfuzz::seeds(target.name);
        EXPECT_FALSE(seeds.empty()) << target.name;
        for (size_t n = 0; n < seeds.size(); n++) EXPECT_TRUE(runExact(target, seeds[n])) << target.name << " seed " << n;
        for (const char *kind : {"corpus", "crashes"}) {
            const fs::path dir = fs::path(VELK_MOD_FUZZ_DIR) / kind / target.name;
            if (!fs::is_directory(dir)) continue;
            for (const auto &entry : fs::directory_iterator(dir)) {
                if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
                EXPECT_TRUE(runExact(target, readFile(entry.path()))) << entry.path();
            }
        }
    }
}

}  // namespace mod_files_replay_test
} // namespace
