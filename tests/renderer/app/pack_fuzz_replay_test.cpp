// Runs every seed of the texture-pack fuzz targets and every saved corpus and crash input through
// them, so that a fault once found stays fixed in the ordinary build too.
#include <gtest/gtest.h>

#include "tests/renderer/app/fuzz/targets.h"

namespace {
namespace pack_fuzz_replay_test {

TEST(PackFuzzInputs, SeedsAndEverySavedInputHold) {
    for (const fuzzsupport::NamedTarget &target : packfuzz::targets()) {
        const auto seeds = packfuzz::seeds(target.name);
        EXPECT_FALSE(seeds.empty()) << target.name;
        for (size_t n = 0; n < seeds.size(); n++)
            EXPECT_TRUE(fuzzsupport::runExact(target, seeds[n])) << target.name << " seed " << n;
        for (const auto &input : fuzzsupport::savedInputs(VELK_PACK_FUZZ_DIR, target.name))
            EXPECT_TRUE(fuzzsupport::runExact(target, fuzzsupport::readFile(input))) << input;
    }
}

}  // namespace pack_fuzz_replay_test
} // namespace
