#include "game/boot/boot.h"
#include "game/boot/support.h"
#include "game/hooks.h"
#include "runtime/services.h"
#include "runtime/threads.h"

namespace game {

namespace {
constexpr uint32_t kFrameGfxWord = 0x801144F8;
constexpr uint32_t kSchedulerSpState = 0x80222B24;    // u16
constexpr uint32_t kSchedulerTaskPending = 0x80222B2C;
constexpr uint32_t kSchedulerRetraces = 0x80222B20;   // u16, retraces since the last swap
}  // namespace

void offline_await_frame_record_hook(uint8_t* rdram, quorl_context* ctx) {
  using namespace boot;
  const uint32_t g = rd32(rdram, kFrameGfxWord);
  // No waiting once a dedicated authority drives the frames.
  auto authority = [&] {
    dedicated_authority_active(rdram, ctx);
    return v0(ctx) != 0;
  };
  while (rd32(rdram, g + 0xC4) != 0 && !authority()) tessim::yield_game_thread(rdram);
  start_frame_cursors(rdram);
}

void start_frame_cursors(uint8_t* rdram) {
  using namespace boot;
  const uint32_t g = rd32(rdram, kFrameGfxWord);
  const uint32_t set = g + 0x90 + 16 * rd16(rdram, g + 0xC0);
  wr32(rdram, g + 0xC8, rd32(rdram, set + 0x4));
  wr32(rdram, g + 0xCC, rd32(rdram, set + 0x8));
  wr32(rdram, g + 0xD0, rd32(rdram, set + 0xC) + 64);
}

void offline_yield_while_busy_word_hook(uint8_t* rdram, quorl_context* /*ctx*/) {
  while (rd32(rdram, kControllerPollRequest) != 0) tessim::yield_game_thread(rdram);
}

void offline_yield_until_ready_hook(uint8_t* rdram, quorl_context* /*ctx*/) {
  using namespace boot;
  // The runtime tells the SP's end before the renderer has walked the task's lists; what follows
  // this wait (a set-up) reuses the memory they read, so it also waits for the walk.
  while (rd16(rdram, kSchedulerSpState) != 0 || rd32(rdram, kSchedulerTaskPending) != 0 ||
         rd16(rdram, kSchedulerRetraces) < 5 || tessim::graphics_tasks_in_flight() != 0) {
    tessim::yield_game_thread(rdram);
  }
}

void offline_begin_game_frame_hook(uint8_t*, quorl_context*) {}
void offline_end_game_frame_hook(uint8_t*, quorl_context*) {}
void offline_dedicated_authority_active(uint8_t*, quorl_context* ctx) { set_v0(ctx, 0); }
void offline_configure_native_match(uint8_t*, quorl_context*) {}
void offline_prepare_authority_tick(uint8_t*, quorl_context*) {}

quorl_func* await_frame_record_hook = &offline_await_frame_record_hook;
quorl_func* yield_while_busy_word_hook = &offline_yield_while_busy_word_hook;
quorl_func* yield_until_ready_hook = &offline_yield_until_ready_hook;
quorl_func* begin_game_frame_hook = &offline_begin_game_frame_hook;
quorl_func* end_game_frame_hook = &offline_end_game_frame_hook;
quorl_func* dedicated_authority_active = &offline_dedicated_authority_active;
quorl_func* configure_native_match = &offline_configure_native_match;
quorl_func* prepare_authority_tick = &offline_prepare_authority_tick;

}  // namespace game
