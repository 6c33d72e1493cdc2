// The end-of-frame clock step and its reset.
#include "game/gameplay/clock.h"

#include "game/gameplay/services.h"
#include "game/gameplay/support.h"
#include "game/hooks.h"

namespace game {

using namespace gameplay;

namespace {

constexpr uint64_t kMicro = 1000000;

// The call leaves the high word in v0 and the low word in v1, so both must be read before another
// call replaces them.
uint64_t os_get_time(uint8_t* rdram, quorl_context* ctx) {
  call(rdram, ctx, kOsGetTime);
  return (uint64_t{v0(ctx)} << 32) | arg(ctx, quorl::r_v1);
}

uint64_t divide(uint8_t* rdram, quorl_context* ctx, uint64_t n, uint64_t d) {
  call(rdram, ctx, kDivideU64,
       {static_cast<uint32_t>(n >> 32), static_cast<uint32_t>(n), static_cast<uint32_t>(d >> 32),
        static_cast<uint32_t>(d)});
  return (uint64_t{v0(ctx)} << 32) | arg(ctx, quorl::r_v1);
}

// The whole second a console time falls in.
uint64_t second_of(uint8_t* rdram, quorl_context* ctx, uint64_t t, uint64_t rate) {
  // Both divisions truncate, first to whole microseconds and then to whole seconds; the product t
  // * kMicro wraps modulo 2^64.
  return divide(rdram, ctx, divide(rdram, ctx, t * kMicro, rate), kMicro);
}

// An unsigned 64-bit count as a float, the way the console converts it: a count with the top bit
// set is halved (keeping the low bit for the rounding) and the result doubled.
float u64_to_float(uint64_t v) {
  if (static_cast<int64_t>(v) < 0) {
    const float half = static_cast<float>(static_cast<int64_t>((v >> 1) | (v & 1)));
    return half + half;
  }
  return static_cast<float>(static_cast<int64_t>(v));
}

// In these states frameTimer leaves the accumulator and the time scale alone, so the tick count it
// computes stays the same.
bool clock_stopped(int32_t state) { return state == 5 || state == 6 || state == 7; }

}  // namespace

// Gives all three times the same reading, so elapsed game time restarts at zero and the next
// frameTimer measures its step from here.
void resetFrameClock(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 24);
  const uint64_t now = os_get_time(rdram, ctx);
  wr64(rdram, kPreviousFrameTime, now);
  wr64(rdram, kGameTimeAccumulator, now);
  wr64(rdram, kClockBase, now);
  wr32(rdram, kFrameCounter, 0);
  wr32(rdram, kFrameRate, 20);
  wr32(rdram, kFrameTimeScale, rd32(rdram, kResetTimeScale));
}

void frameTimer(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 40);
  begin_frame_clock_hook(rdram, ctx);
  call(rdram, ctx, kOsGetTime);
  // The hook may replace the time in v0 and v1, so it has to run after the call and before the
  // registers are read.
  set_deterministic_time_hook(rdram, ctx);
  const uint64_t now = (uint64_t{v0(ctx)} << 32) | arg(ctx, quorl::r_v1);
  const uint64_t rate = rd64(rdram, kClockRate);
  const uint64_t previous = rd64(rdram, kPreviousFrameTime);

  // Once per second: the frame rate, and the draw distance nudged towards 20 frames a second.
  if (second_of(rdram, ctx, previous, rate) < second_of(rdram, ctx, now, rate)) {
    // The frame that enters a new second stores and clears the count without adding itself.
    const int32_t fps = rds32(rdram, kFramesThisSecond);
    wr32(rdram, kFrameRate, static_cast<uint32_t>(fps));
    if (!(rds32(rdram, kSetupKind) == 10 && rd8(rdram, kCutsceneByte) != 0)) {
      const int32_t distance = rds32(rdram, kDrawDistance);
      // The bounds are tested before the step of 50, so 1801 can drop to 1751 and 4999 can rise to
      // 5049.
      if (fps < 20 && distance >= 1801) {
        wr32(rdram, kDrawDistance, static_cast<uint32_t>(distance - 50));
        call(rdram, ctx, kUpdateViewProjection);
      } else if (fps >= 20 && distance < 5000) {
        wr32(rdram, kDrawDistance, static_cast<uint32_t>(distance + 50));
        call(rdram, ctx, kUpdateViewProjection);
      }
    }
    wr32(rdram, kFramesThisSecond, 0);
  } else {
    wr32(rdram, kFramesThisSecond, rd32(rdram, kFramesThisSecond) + 1);
  }

  if (!clock_stopped(rds32(rdram, kCurrentState))) {
    const uint64_t d = now - previous;
    wr64(rdram, kGameTimeAccumulator, rd64(rdram, kGameTimeAccumulator) + d);
    const uint64_t us = divide(rdram, ctx, d * kMicro, rate);
    const float scale = u64_to_float(us) * rdf(rdram, kTimeScaleK1) / rdf(rdram, kTimeScaleK2);
    wrf(rdram, kFrameTimeScale, scale);
  }
  // Stored even while the clock is stopped; otherwise the first running frame would add the whole
  // pause to the game time.
  wr64(rdram, kPreviousFrameTime, now);

  const uint64_t elapsed = rd64(rdram, kGameTimeAccumulator) - rd64(rdram, kClockBase);
  // Ticks are recomputed from the total, so truncation does not build up from frame to frame:
  // 33,333 microseconds give 999,990 / 1,000,000 = 0 ticks, 33,334 give 1.
  const uint64_t ticks = divide(rdram, ctx, divide(rdram, ctx, elapsed * kMicro, rate) * 30, kMicro);
  wr32(rdram, kFrameCounter, static_cast<uint32_t>(ticks));

  advance_frame_clock_hook(rdram, ctx);
}

}  // namespace game
