// The audio thread over the real synthesizer and frame driver: a client registered with the
// synthesizer while the thread runs, the frame lengths the output's backlog chooses, and the lists
// the submit hook receives, with the hooks and the audio output as recorders.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/audio/audio_manager.h"
#include "game/console_call.h"
#include "tests/game/audio/synth_fixture.h"

namespace synthtest {
namespace {
namespace audio_thread_test {

namespace mgr = game::audio::manager;
namespace os = game::audio::os_call;

constexpr uint32_t kHooks = 0x807E0000, kInitHook = 0x807E0100, kWaitHook = 0x807E0200, kSubmitHook = 0x807E0300;
constexpr uint32_t kTick = 0x807E0400;
struct EndOfScenario {};

class AudioThread : public SynthTest {
 protected:
  void SetUp() override {
    SynthTest::SetUp();
    build();
    run(audio::kAudioFrameSizes, {2, kRate, 60, mgr::kLowWaterPercent});
    const uint32_t max = 1030;
    const uint32_t records = scratch(3 * audio::frame_buffer::kSize);
    for (uint32_t k = 0; k < 3; k++) {
      buffers[k] = scratch(4 * max);
      mem.write_u32(records + k * audio::frame_buffer::kSize + audio::frame_buffer::kAddress, buffers[k]);
    }
    mem.write_u32(mgr::kFrameBuffers, records);
    mem.write_u32(mgr::kCommandList, list);
    words(kHooks, {kInitHook, kWaitHook, kSubmitHook});
    mem.write_u32(mgr::kHookTable, kHooks);
    mem.write_u32(mgr::kLastSubmitted, 0);
    mem.write_u32(mgr::kCorrection, 0);
  }
  uint32_t buffers[3] = {};
};

TEST_F(AudioThread, FramesFollowTheBacklogAndReachTheSubmitWithTheDriversList) {
  // Samples queued at the output at each frame, and the lengths they choose: 736 in the band
  // (the correction flag set), then 552, 736, 736 and 920.
  const std::vector<uint32_t> queued = {200, 200, 400, 50, 200, 50};
  const std::vector<uint32_t> lengths = {736, 736, 552, 736, 736, 920};
  const int frames = static_cast<int>(queued.size());
  std::vector<uint32_t> bytes;
  for (uint32_t q : queued) bytes.push_back(4 * q);
  fake(os::kAiGetStatus, "osAiGetStatus");
  fake(os::kAiGetLength, "osAiGetLength").returns(bytes);
  gametest::Recorder& output = fake(os::kAiSetNextBuffer, "osAiSetNextBuffer");
  gametest::Recorder& tick = fake(kTick, "playerTick").returns(16666);
  gametest::Recorder& init = fake(kInitHook, "init");
  // The player's client joins while frame 0 is waited for: frame 0 has no client and no list.
  const uint32_t client = scratch(audio::client::kSize);
  mem.write_u32(client + audio::client::kHandler, kTick);
  int waits = 0;
  fake(kWaitHook, "wait").does([&](uint8_t* rdram, quorl_context* ctx) {
    if (++waits > frames) throw EndOfScenario{};
    if (waits == 2) game::call(rdram, ctx, audio::kRegisterSynthClient, {client});
  });
  struct Submitted {
    uint32_t length;
    std::vector<Command> list;
  };
  std::vector<Submitted> submitted;
  gametest::Recorder& submit = fake(kSubmitHook, "submit").does([&](uint8_t* rdram, quorl_context* ctx) {
    const uint32_t record = quorl::arg_u32(ctx, quorl::r_a0);
    const uint32_t from = game::rd32(rdram, record + audio::frame_record::kList);
    const uint32_t length = game::rd32(rdram, record + audio::frame_record::kLength);
    submitted.push_back({length, read_list(from, from + length)});
  });
  EXPECT_THROW(run(audio::kAudioThreadMain), EndOfScenario);

  ASSERT_EQ(init.count(), 1u);
  EXPECT_EQ(init.last().a[0], kHooks);
  EXPECT_GT(tick.count(), 0u);
  ASSERT_EQ(submitted.size(), static_cast<size_t>(frames - 1));
  const uint32_t record = submit.last().a[0];
  EXPECT_EQ(mem.read_u32(record + audio::frame_record::kMicrocode), mgr::kMicrocode);
  EXPECT_EQ(mem.read_u32(record + audio::frame_record::kMicrocodeData), mgr::kMicrocodeData);
  for (int f = 1; f < frames; f++) {
    SCOPED_TRACE(f);
    const Submitted& s = submitted[static_cast<size_t>(f - 1)];
    // One piece of 184 samples per six commands, each piece saved into the frame's buffer k mod 3.
    const uint32_t pieces = lengths[static_cast<size_t>(f)] / 184;
    ASSERT_EQ(s.length, 8 * 6 * pieces);
    std::vector<uint32_t> saves;
    for (const Command& c : s.list) {
      if (c.op() == 0x06) saves.push_back(c.w1);
    }
    std::vector<uint32_t> want;
    for (uint32_t p = 0; p < pieces; p++) want.push_back((buffers[f % 3] & 0x1FFFFFFF) + 4 * 184 * p);
    EXPECT_EQ(saves, want);
  }
  // Each buffer reaches the output when the next frame starts, with its own length; the frame
  // after the one without a list queues nothing.
  const std::vector<gametest::Seen> queued_buffers = output.calls();
  ASSERT_EQ(queued_buffers.size(), static_cast<size_t>(frames - 2));
  for (size_t i = 0; i < queued_buffers.size(); i++) {
    SCOPED_TRACE(i);
    const int f = static_cast<int>(i) + 1;  // the frame the buffer was built in
    EXPECT_EQ(queued_buffers[i].a[0], buffers[f % 3]);
    EXPECT_EQ(queued_buffers[i].a[1], 4 * lengths[static_cast<size_t>(f)]);
  }
}

}  // namespace audio_thread_test
}  // namespace
}  // namespace synthtest
