// The frame steps of the window system: the front end's frame with its set-up on the first frame
// of a mode or state, the HUD's step in gameplay, the gameplay mode set-up of the window buffers,
// and the window clock that gives frameDelta.
//
// The window clock runs in 64-bit console-clock counts; its arithmetic goes through the console
// library's 64-bit multiply and unsigned division and the kit's signed compare and conversion.
#include <cstdio>

#include "game/frontend/support.h"
#include "game/frontend/windows.h"
#include "game/hooks.h"

namespace game::frontend {

namespace {

namespace ds = draw_state;

constexpr uint32_t kMicroseconds = 1000000;
static_assert(kWindowClockTime == kFrontEndClockHigh);

uint32_t high(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
uint32_t low(uint64_t v) { return static_cast<uint32_t>(v); }
uint64_t v0_v1(const quorl_context* ctx) {
  return uint64_t{quorl::arg_u32(ctx, quorl::r_v0)} << 32 | quorl::arg_u32(ctx, quorl::r_v1);
}
uint64_t call64(uint8_t* rdram, quorl_context* ctx, uint32_t vram, uint64_t a, uint64_t b) {
  call(rdram, ctx, vram, {high(a), low(a), high(b), low(b)});
  return v0_v1(ctx);
}
float to_float(uint8_t* rdram, quorl_context* ctx, uint64_t v) {
  call(rdram, ctx, callee::kS64ToFloat, {high(v), low(v)});
  return quorl::fpr_f32(ctx, 0);
}

// frameDelta = the microseconds since the last step x factor / divisor; no clamping, so a long
// pause gives a long step. The caller's frame must exist.
void clock_step(uint8_t* rdram, quorl_context* ctx, uint32_t factor, uint32_t divisor) {
  call(rdram, ctx, callee::kOsGetTime);
  window_clock_time_hook(rdram, ctx);
  const uint64_t now = v0_v1(ctx);
  const uint64_t elapsed = now - rd64(rdram, kFrontEndClockHigh);
  const uint64_t p = call64(rdram, ctx, callee::kMultiply64, elapsed, kMicroseconds);
  const uint64_t t = call64(rdram, ctx, callee::kDivideU64, p, rd64(rdram, kClockRate));
  float f;
  if (call(rdram, ctx, callee::kCompareS64, {high(t), low(t), 0, 0}) != 0) {
    f = to_float(rdram, ctx, t);
  } else {
    // Past the signed range: half of it, its lowest bit kept for the rounding, doubled.
    f = 2.0f * to_float(rdram, ctx, (t >> 1) | (t & 1));
  }
  wrf(rdram, kFrameDelta, (f * rdf(rdram, factor)) / rdf(rdram, divisor));
  wr64(rdram, kFrontEndClockHigh, now);
}

// A buffer from the game arena; a refusal is reported and leaves the buffer word 0, which draws
// nothing in the frames that would use it.
void take_buffer(uint8_t* rdram, quorl_context* ctx, uint32_t buffer_word, uint32_t bytes, const char* what) {
  const uint32_t a = call(rdram, ctx, callee::kGameArenaAlloc, {bytes});
  if (a == 0) std::fprintf(stderr, "Window %s not allocated: the game arena has no room for %u bytes\n", what, bytes);
  wr32(rdram, buffer_word, a);
}

uint32_t screen_set(int32_t state) {
  switch (state) {
    case 1: return callee::kOpenPakScreenSet;
    case 2: return callee::kOpenMenuScreenSet;
    case 8: return callee::kOpenFinalRankingScreenSet;
    default: return callee::kOpenTitleScreenSet;
  }
}

void set_up_front_end(uint8_t* rdram, quorl_context* ctx) {
  yield_until_ready_hook(rdram, ctx);
  restart_window_stack(rdram, ctx);
  call(rdram, ctx, callee::kGameArenaReset);
  call(rdram, ctx, callee::kClearSceneLights);
  take_buffer(rdram, ctx, ds::kDisplayLists, kFrontEndDisplayListBytes, "display-list buffer 0");
  take_buffer(rdram, ctx, ds::kDisplayLists + 4, kFrontEndDisplayListBytes, "display-list buffer 1");
  take_buffer(rdram, ctx, ds::kMatrixBuffers, kMatrixBufferBytes, "matrix buffer 0");
  take_buffer(rdram, ctx, ds::kMatrixBuffers + 4, kMatrixBufferBytes, "matrix buffer 1");
  rearm_draw_reports();
  call(rdram, ctx, screen_set(rds32(rdram, kCurrentState)));
}

}  // namespace

void frontEndFrame(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  if (rd32(rdram, kFramesInMode) == 0 || rd32(rdram, kFramesInState) == 0) set_up_front_end(rdram, ctx);
  yield_while_busy_word_hook(rdram, ctx);
  call(rdram, ctx, kUpdateWindows);
  call(rdram, ctx, callee::kRequestControllerPoll);
  call(rdram, ctx, kDrawWindows);
  clock_step(rdram, ctx, kFrontEndClockFactor, kFrontEndClockDivisor);
}

void stepHudWindows(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  call(rdram, ctx, kUpdateWindows);
  call(rdram, ctx, kDrawWindows);
  const int32_t state = rds32(rdram, kCurrentState);
  if (state == 5 || state == 6 || state == 7) {
    clock_step(rdram, ctx, kHudClockFactor, kHudClockDivisor);
  } else {
    wr32(rdram, kFrameDelta, rd32(rdram, kFrameTimeScale));
  }
}

void resetFrontEndForMode(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  restart_window_stack(rdram, ctx);
  take_buffer(rdram, ctx, ds::kDisplayLists, kGameplayDisplayListBytes, "display-list buffer 0");
  take_buffer(rdram, ctx, ds::kDisplayLists + 4, kGameplayDisplayListBytes, "display-list buffer 1");
  // The front end's matrix buffers lie in the arena the level has filled since; the 3-D elements
  // draw nothing until the next front-end set-up takes new ones.
  wr32(rdram, ds::kMatrixBuffers, 0);
  wr32(rdram, ds::kMatrixBuffers + 4, 0);
  rearm_draw_reports();
  call(rdram, ctx, callee::kResetGameHud);
}

void updateFrameDelta(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  clock_step(rdram, ctx, kSpareClockFactor, kSpareClockDivisor);
}

}  // namespace game::frontend
