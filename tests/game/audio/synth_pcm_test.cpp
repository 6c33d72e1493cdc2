// The synthesizer's command lists run by the audio microcode frame after frame: one voice on a
// square wave, panned hard left, heard in the two dry buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "tests/game/audio/synth_fixture.h"
#include "tests/game/audio/ucode_lists.h"

namespace synthtest {
namespace {
namespace synth_pcm_test {

// The dry buffers in DMEM, 184 samples each.
constexpr uint32_t kDryLeft = 0x9D0, kDryRight = 0xB40, kDryBytes = 368;
constexpr int kFrames = 8;

class SynthPcm : public SynthTest {
 protected:
  void SetUp() override {
    SynthTest::SetUp();
    tessim::set_rsp_callbacks({&ucodetest::audio_microcode});
    build();
    // A resampling entry that smooths over three taps; at unity pitch only entry 0 is used.
    std::vector<uint8_t> data = ucodetest::data_segment();
    const uint16_t taps[] = {0x0800, 0x7000, 0x0800, 0x0000};
    for (uint32_t k = 0; k < 4; ++k) ucodetest::set_u16(data, 0x0B0 + 2 * k, taps[k]);
    data_segment = scratch(static_cast<uint32_t>(data.size()));
    mem.write_bytes(data_segment, data);
  }
  void TearDown() override {
    tessim::set_rsp_callbacks({});
    SynthTest::TearDown();
  }

  // One frame: the dry buffers cleared, the synthesizer's pull at `time`, and the dry buffers
  // saved; the microcode runs it as one audio task. Returns dry left and dry right.
  std::pair<std::vector<int16_t>, std::vector<int16_t>> frame(int32_t time) {
    std::vector<ucodetest::Cmd> cmds = {ucodetest::clearbuff(kDryLeft, 2 * kDryBytes)};
    for (const Command& c : pull(time)) cmds.push_back({c.w0, c.w1});
    cmds.push_back(ucodetest::savebuff(kDryLeft, kDryBytes, saved));
    cmds.push_back(ucodetest::savebuff(kDryRight, kDryBytes, saved + kDryBytes));
    ucodetest::write_task(mem, task, data_segment, task_list, cmds, static_cast<uint32_t>(8 * cmds.size()));
    EXPECT_TRUE(ucodetest::run_task(mem, task)) << "the task at " << time;
    std::vector<int16_t> left, right;
    for (uint32_t i = 0; i < kDryBytes; i += 2) {
      left.push_back(static_cast<int16_t>(mem.read_u16(saved + i)));
      right.push_back(static_cast<int16_t>(mem.read_u16(saved + kDryBytes + i)));
    }
    return {left, right};
  }

  uint32_t data_segment = 0;
  uint32_t task = scratch(0x40), task_list = scratch(0x800), saved = scratch(2 * kDryBytes);
};

TEST_F(SynthPcm, ASquareWaveKeepsItsPeriodAcrossFramesOnTheLeftOnly) {
  // Zero codebook: each frame's codes are the samples times 2^10. Frames alternate +4 and -4, a
  // square wave of period 32 that does not divide the 184 samples of a frame.
  const Wave w = place_wave({.frames = 100});
  for (uint32_t f = 0; f < 100; ++f) {
    mem.write_u8(w.data + 9 * f, 0xA0);
    for (uint32_t b = 1; b < 9; ++b) mem.write_u8(w.data + 9 * f + b, f % 2 == 0 ? 0x44 : 0xCC);
  }
  started_voice(w.table, {.pitch = 1.0f, .volume = 0x6000, .pan = 0});

  std::vector<int16_t> left;
  for (int f = 0; f < kFrames; ++f) {
    const auto [l, r] = frame(184 * f);
    left.insert(left.end(), l.begin(), l.end());
    for (size_t i = 0; i < r.size(); ++i) ASSERT_EQ(r[i], 0) << "dry right, frame " << f << " sample " << i;
  }

  // The sign of the last sample that was not 0, and where it changed.
  std::vector<size_t> crossings;
  int sign = 0, loudest = 0;
  for (size_t i = 0; i < left.size(); ++i) {
    loudest = std::max(loudest, std::abs(int{left[i]}));
    const int s = (left[i] > 0) - (left[i] < 0);
    if (s == 0) continue;
    if (sign != 0 && s != sign) crossings.push_back(i);
    sign = s;
  }
  EXPECT_GT(loudest, 1000) << "dry left is silent";
  // Every 16 samples from the first crossing on, across every frame boundary.
  ASSERT_FALSE(crossings.empty());
  ASSERT_LT(crossings.front(), 32u);
  EXPECT_EQ(crossings.size(), (left.size() - 1 - crossings.front()) / 16 + 1);
  for (size_t k = 1; k < crossings.size(); ++k) {
    ASSERT_EQ(crossings[k] - crossings[k - 1], 16u)
        << "crossing " << k << " at sample " << crossings[k] << " (frame " << crossings[k] / 184 << ")";
  }
  // Past the first period each sample repeats the one a period before.
  for (size_t i = 64; i < left.size(); ++i) {
    ASSERT_EQ(left[i], left[i - 32]) << "sample " << i << " (frame " << i / 184 << ")";
  }
}

}  // namespace synth_pcm_test
}  // namespace
}  // namespace synthtest
