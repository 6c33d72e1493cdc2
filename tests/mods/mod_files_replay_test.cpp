// Runs every seed of the mod file reader fuzz targets and every saved corpus and crash input through
// them, so that a fault once found stays fixed in the ordinary build too.
#include <gtest/gtest.h>

#include "tests/mods/fuzz/targets.h"

namespace {
namespace mod_files_replay_test {

TEST(ModFileFuzzInputs, SeedsAndEverySavedInputHold) {
    for (const fuzzsupport::NamedTarget &target : modfuzz::targets()) {
        const auto seeds = modfuzz::seeds(target.name);
        EXPECT_FALSE(seeds.empty()) << target.name;
        for (size_t n = 0; n < seeds.size(); n++)
            EXPECT_TRUE(fuzzsupport::runExact(target, seeds[n])) << target.name << " seed " << n;
        for (const auto &input : fuzzsupport::savedInputs(VELK_MOD_FUZZ_DIR, target.name))
            EXPECT_TRUE(fuzzsupport::runExact(target, fuzzsupport::readFile(input))) << input;
    }
}

}  // namespace mod_files_replay_test
} // namespace
