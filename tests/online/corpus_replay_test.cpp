// Replays the fuzz seed corpus and every saved crash input through the fuzz targets, so that a
// fault once found stays fixed in the ordinary build too.
#include <gtest/gtest.h>

#include "tests/online/fuzz/targets.h"

namespace {
namespace corpus_replay_test {

namespace fs = std::filesystem;
using fuzzsupport::readFile;

TEST(WireCorpus, SeedsAreCurrentAndHold) {
  const fs::path root = VELK_WIRE_FUZZ_DIR "/corpus";
  for (const wirefuzz::NamedTarget& t : wirefuzz::targets()) {
    const auto seeds = wirefuzz::seeds(t.name);
    ASSERT_FALSE(seeds.empty()) << t.name;
    for (std::size_t n = 0; n < seeds.size(); ++n) {
      const fs::path file = root / t.name / ("seed-" + std::to_string(n));
      ASSERT_TRUE(fs::exists(file)) << file << " is missing: run online_codecs_write_corpus";
      EXPECT_EQ(readFile(file), seeds[n]) << file << " is stale: run online_codecs_write_corpus";
    }
  }
}

TEST(WireCorpus, EverySavedInputHolds) {
  for (const wirefuzz::NamedTarget& t : wirefuzz::targets()) {
    for (const auto& input : fuzzsupport::savedInputs(VELK_WIRE_FUZZ_DIR, t.name)) {
      EXPECT_TRUE(fuzzsupport::runExact(t, fuzzsupport::readFile(input))) << input;
    }
  }
}

}  // namespace corpus_replay_test
}  // namespace
