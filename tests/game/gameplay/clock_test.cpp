// The frame clock with a scripted osGetTime, the console library's 64-bit division and a chosen
// clock rate: the second boundary, frame-rate and draw-distance adaptation, the stopped states,
// resets, wrap-around, and the synchronised path with fakes of the host's hooks.
#include <gtest/gtest.h>

#include <cstring>

#include "game/gameplay/clock.h"
#include "game/gameplay/services.h"
#include "game/hooks.h"
#include "runtime/replacements.h"
#include "tests/game/gameplay/fixture.h"

namespace {
namespace clock_test {

using namespace gptest;

constexpr uint32_t kReset = 0x80099F74, kTimer = 0x80099FE8;
constexpr uint64_t kRate = 46875000;  // console ticks per second
constexpr uint64_t kSyncFrame = 1562500;

uint64_t g_now = 0;

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

class Clock : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    for (const auto& slot : tessim::replacement_slots()) {
      if (slot.vram == game::kDivideU64) add_loaded_function(slot.vram, slot.func);
    }
    install_fake(game::kOsGetTime, "osGetTime", [](uint8_t*, quorl_context* ctx) {
      quorl::set_gpr_s32(ctx, quorl::r_v0, static_cast<uint32_t>(g_now >> 32));
      quorl::set_gpr_s32(ctx, quorl::r_v1, static_cast<uint32_t>(g_now));
    });
    install_fake(game::kUpdateViewProjection, "updateViewProjection");
    mem.write_u64(game::kClockRate, kRate);
    mem.write_f32(game::kTimeScaleK1, 3.0f);
    mem.write_f32(game::kTimeScaleK2, 100000.0f);
    mem.write_f32(game::kResetTimeScale, 0.75f);
    mem.write_u32(game::kCurrentState, 3);
    mem.write_u32(game::kSetupKind, 1);
    mem.write_u32(game::kDrawDistance, 3400);
  }

  void reset_at(uint64_t t) {
    g_now = t;
    call(kReset);
  }
  void frame_at(uint64_t t) {
    g_now = t;
    call(kTimer);
  }
  int rebuilds() const {
    int n = 0;
    for (const Seen& s : seen()) n += s.name == "updateViewProjection";
    return n;
  }
};

TEST_F(Clock, ResetStartsTheClockAtNow) {
  mem.write_u32(game::kFrameCounter, 99);
  reset_at(123456789012ull);
  EXPECT_EQ(mem.read_u64(game::kPreviousFrameTime), 123456789012ull);
  EXPECT_EQ(mem.read_u64(game::kGameTimeAccumulator), 123456789012ull);
  EXPECT_EQ(mem.read_u64(game::kClockBase), 123456789012ull);
  EXPECT_EQ(mem.read_u32(game::kFrameCounter), 0u);
  EXPECT_EQ(mem.read_u32(game::kFrameRate), 20u);
  EXPECT_EQ(mem.read_f32(game::kFrameTimeScale), 0.75f);

  // 1/30 s of console time is 33,333 us after truncation, 999,990 / 10^6 ticks: still 0.
  const uint64_t t0 = 123456789012ull;
  frame_at(t0 + kSyncFrame);
  EXPECT_EQ(mem.read_u32(game::kFrameCounter), 0u);
  frame_at(t0 + 1562532);  // the first time with 33,334 us
  EXPECT_EQ(mem.read_u32(game::kFrameCounter), 1u);
}

TEST_F(Clock, FramesWithinOneSecondCountUpAndKeepTheRate) {
  reset_at(5 * kRate);
  mem.write_u32(game::kFramesThisSecond, 3);
  frame_at(5 * kRate + 1000);
  frame_at(5 * kRate + 2000);
  EXPECT_EQ(mem.read_u32(game::kFramesThisSecond), 5u);
  EXPECT_EQ(mem.read_u32(game::kFrameRate), 20u);
  EXPECT_EQ(rebuilds(), 0);
}

TEST_F(Clock, FirstFrameOfASecondMeasuresTheRateAndAdaptsTheDrawDistance) {
  struct Case {
    int frames, distance, setup_kind, cutscene_byte, want_distance, want_rebuilds;
  };
  const Case cases[] = {
      {19, 1850, 1, 0, 1800, 1}, {19, 1800, 1, 0, 1800, 0}, {19, 1801, 1, 0, 1751, 1},
      {20, 4980, 1, 0, 5030, 1}, {20, 5000, 1, 0, 5000, 0}, {45, 4999, 1, 0, 5049, 1},
      {0, 3000, 1, 0, 2950, 1},
      // A running cut-scene keeps the distance; either condition alone does not.
      {19, 1850, 10, 1, 1850, 0}, {19, 1850, 10, 0, 1800, 1}, {20, 3000, 1, 1, 3050, 1},
  };
  for (const Case& c : cases) {
    seen().clear();
    reset_at(7 * kRate - 1000);
    mem.write_u32(game::kFramesThisSecond, c.frames);
    mem.write_u32(game::kDrawDistance, c.distance);
    mem.write_u32(game::kSetupKind, c.setup_kind);
    mem.write_u8(game::kCutsceneByte, c.cutscene_byte);
    frame_at(7 * kRate);
    EXPECT_EQ(mem.read_u32(game::kFrameRate), static_cast<uint32_t>(c.frames));
    EXPECT_EQ(mem.read_u32(game::kFramesThisSecond), 0u);
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(game::kDrawDistance)), c.want_distance)
        << c.frames << " frames at " << c.distance;
    EXPECT_EQ(rebuilds(), c.want_rebuilds);
  }
}

TEST_F(Clock, TimeScaleFromTheFrameDuration) {
  reset_at(1000);
  frame_at(1000 + kSyncFrame);  // 33,333 us
  EXPECT_EQ(bits(mem.read_f32(game::kFrameTimeScale)), bits(33333.0f * 3.0f / 100000.0f));
  EXPECT_EQ(mem.read_u64(game::kGameTimeAccumulator), 1000 + kSyncFrame);

  // A count with the top bit set converts as unsigned: with a clock rate of 1 the microseconds
  // are the ticks x 10^6, wrapping.
  mem.write_u64(game::kClockRate, 1);
  const uint64_t d = 0x9000000000000000ull / 1000000 + 12345;
  const uint64_t us = d * 1000000;
  ASSERT_GE(us, 1ull << 63);
  reset_at(0);
  frame_at(d);
  EXPECT_EQ(bits(mem.read_f32(game::kFrameTimeScale)), bits(static_cast<float>(us) * 3.0f / 100000.0f));
}

TEST_F(Clock, StoppedStatesKeepTheGameClockButNotThePreviousTime) {
  reset_at(0);
  frame_at(kRate / 2);
  const uint32_t counter = mem.read_u32(game::kFrameCounter);
  const uint32_t scale = bits(mem.read_f32(game::kFrameTimeScale));
  EXPECT_EQ(counter, 15u);
  for (int state : {5, 6, 7}) {
    mem.write_u32(game::kCurrentState, state);
    frame_at(kRate / 2 + state * kRate);
    EXPECT_EQ(mem.read_u32(game::kFrameCounter), counter) << state;
    EXPECT_EQ(bits(mem.read_f32(game::kFrameTimeScale)), scale);
    EXPECT_EQ(mem.read_u64(game::kGameTimeAccumulator), kRate / 2);
    EXPECT_EQ(mem.read_u64(game::kPreviousFrameTime), kRate / 2 + state * kRate);
  }
  // Back in play the next frame is short: the pause does not count.
  mem.write_u32(game::kCurrentState, 4);
  frame_at(kRate / 2 + 7 * kRate + kRate / 10);
  EXPECT_EQ(mem.read_u64(game::kGameTimeAccumulator), kRate / 2 + kRate / 10);
  EXPECT_EQ(mem.read_u32(game::kFrameCounter), 18u);
}

TEST_F(Clock, TimeWrapsAtTwoToTheSixtyFour) {
  reset_at(~uint64_t{0} - 999);
  mem.write_u32(game::kFramesThisSecond, 4);
  frame_at(500);
  EXPECT_EQ(mem.read_u64(game::kGameTimeAccumulator), 500u);  // (2^64 - 1000) + 1500, wrapped
  EXPECT_EQ(mem.read_u64(game::kPreviousFrameTime), 500u);
  EXPECT_EQ(mem.read_u32(game::kFrameCounter), 0u);
  EXPECT_EQ(mem.read_u32(game::kFramesThisSecond), 5u);  // the wrapped second is not a new one
}

// Fakes of the host's synchronised hooks, as the host behaves in lockstep play.
uint32_t g_noted = 0;
uint64_t g_accumulator_at_begin = 0;
std::vector<uint64_t> g_durations;

void sync_begin(uint8_t* rdram, quorl_context* ctx) {
  note(rdram, ctx, "begin");
  g_noted = quorl::read_u32(rdram, quorl::sign_extend32(game::kFrameCounter));
  g_accumulator_at_begin = quorl::read_u64(rdram, quorl::sign_extend32(game::kGameTimeAccumulator));
}
void sync_time(uint8_t* rdram, quorl_context* ctx) {
  note(rdram, ctx, "time");
  const uint64_t t = uint64_t{quorl::read_u32(rdram, quorl::sign_extend32(game::kFrameCounter))} * kSyncFrame;
  quorl::set_gpr_s32(ctx, quorl::r_v0, static_cast<uint32_t>(t >> 32));
  quorl::set_gpr_s32(ctx, quorl::r_v1, static_cast<uint32_t>(t));
}
void sync_advance(uint8_t* rdram, quorl_context* ctx) {
  note(rdram, ctx, "advance");
  g_durations.push_back(quorl::read_u64(rdram, quorl::sign_extend32(game::kGameTimeAccumulator)) -
                        g_accumulator_at_begin);
  const int32_t state = quorl::read_s32(rdram, quorl::sign_extend32(game::kCurrentState));
  const bool stopped = state == 5 || state == 6 || state == 7;
  quorl::write_f32(rdram, quorl::sign_extend32(game::kFrameTimeScale), 1.0f);
  quorl::write_u32(rdram, quorl::sign_extend32(game::kFrameCounter), g_noted + (stopped ? 0 : 1));
  for (uint32_t a : {game::kGameTimeAccumulator, game::kPreviousFrameTime, game::kClockBase}) {
    quorl::write_u64(rdram, quorl::sign_extend32(a), uint64_t{g_noted} * kSyncFrame);
  }
}

TEST_F(Clock, SynchronisedHooksSitAroundTheTimeReadAndAtTheEnd) {
  game::HookOverride begin(game::begin_frame_clock_hook, sync_begin);
  game::HookOverride time(game::set_deterministic_time_hook, sync_time);
  game::HookOverride advance(game::advance_frame_clock_hook, sync_advance);
  g_durations.clear();
  g_now = 0x123456789ull;  // the measured time is ignored in this mode
  call(kReset);
  seen().clear();
  call(kTimer);
  EXPECT_EQ(names(), (std::vector<std::string>{"begin", "osGetTime", "time", "advance"}));

  // Each unpaused frame after an unpaused one measures exactly one frame of console time; a
  // stopped frame measures none (and the first frame after it none either: the counter stood).
  const int states[] = {3, 3, 5, 6, 7, 4, 3, 3};
  bool was_stopped = false;
  for (int state : states) {
    mem.write_u32(game::kCurrentState, state);
    const uint32_t before = mem.read_u32(game::kFrameCounter);
    g_now += 777777;
    call(kTimer);
    const bool stopped = state == 5 || state == 6 || state == 7;
    EXPECT_EQ(mem.read_u32(game::kFrameCounter), before + (stopped ? 0 : 1)) << state;
    EXPECT_EQ(g_durations.back(), stopped || was_stopped ? 0 : kSyncFrame) << state;
    EXPECT_EQ(mem.read_f32(game::kFrameTimeScale), 1.0f);
    was_stopped = stopped;
  }

  // Thirty unpaused frames make one console second: the rate is measured at the boundary.
  mem.write_u32(game::kCurrentState, 3);
  seen().clear();
  int boundaries = 0;
  for (int i = 0; i < 60; ++i) {
    const uint32_t counter = mem.read_u32(game::kFrameCounter);
    call(kTimer);
    if (counter % 30 == 0) {  // now = counter x 1,562,500 crosses a whole second
      ++boundaries;
      EXPECT_EQ(mem.read_u32(game::kFramesThisSecond), 0u) << counter;
    }
  }
  EXPECT_EQ(boundaries, 2);
  EXPECT_EQ(rebuilds(), 2);
  EXPECT_EQ(mem.read_u32(game::kFrameRate), 29u);
}

}  // namespace clock_test
}  // namespace
