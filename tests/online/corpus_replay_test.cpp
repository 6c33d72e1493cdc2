// Replays the fuzz seed corpus and every saved crash input through the fuzz targets, so that a
// fault once found stays fixed in the ordinary build too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/online/fuzz/targets.h"

namespace {
namespace corpus_replay_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(WireCorpus, SeedsAreCurrentAndHold) {
  const fs::path root = VELK_WIRE_FUZZ_DIR "/corpus";
  for (const wirefuzz::NamedTarget& t : wirefuzz::targets()) {
    const auto seeds = wirefuzz::seeds(t.name);
    ASSERT_FALSE(seeds.empty()) << t.name;
    for (std::size_t n = 0; n < seeds.size(); ++n) {
      const fs::path file = root / t.name / ("seed-" + std::to_string(n));
      ASSERT_TRUE(fs::exists(file)) << file << " is missing: run online_codecs_write_corpus";
      EXPECT_EQ(read_file(file), seeds[n]) << file << " is stale: run online_codecs_write_corpus";
    }
  }
}

TEST(WireCorpus, EverySavedInputHolds) {
  for (const char* kind : {"corpus", "crashes"}) {
    const fs::path root = fs::path(VELK_WIRE_FUZZ_DIR) / kind;
    for (const wirefuzz::NamedTarget& t : wirefuzz::targets()) {
      const fs::path dir = root / t.name;
      if (!fs::is_directory(dir)) continue;
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
        const Bytes input = read_file(entry.path());
        // An exact-size copy, so that the sanitizer build sees any read past the input.
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[input.empty() ? 1 : input.size()]);
        std::copy(input.begin(), input.end(), exact.get());
        EXPECT_TRUE(t.run(input.empty() ? nullptr : exact.get(), input.size())) << entry.path();
      }
    }
  }
}

}  // namespace corpus_replay_test
}  // namespace
