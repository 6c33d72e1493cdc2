// The boot chain and the main loop.
#include "game/boot/boot.h"

#include "game/boot/support.h"
#include "game/hooks.h"
#include "runtime/threads.h"

namespace game {

using namespace boot;

// Clearing comes before any call because the boot stack, the thread records and the flow words all
// lie between kClearStart and kClearEnd; anything stored there earlier is lost.
void gameEntryPoint(uint8_t* rdram, quorl_context* ctx) {
  ctx->gpr[quorl::r_sp] = quorl::sign_extend32(kBootStack);
  uint32_t a = kClearStart;
  for (; a < kClearEnd; a += 4) wr32(rdram, a, 0);
  // The loop ends with a equal to kClearEnd, so this register and the next both leave holding
  // 0x803B17B0, sign-extended.
  ctx->gpr[quorl::r_t0] = quorl::sign_extend32(a);
  ctx->gpr[quorl::r_t0 + 1] = quorl::sign_extend32(kClearEnd);
  bootGame(rdram, ctx);
}

void bootGame(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 40);
  const uint32_t arg0 = arg(ctx, 0);
  call(rdram, ctx, callee::kOsInitialize);
  // The first list fills the argument registers; the second holds the arguments after the fourth,
  // here the stack top and priority 15.
  call(rdram, ctx, callee::kOsCreateThread, {kIdleThreadRecord, 1, kIdleThread, arg0}, {kIdleStackTop, 15});
  call(rdram, ctx, callee::kOsStartThread, {kIdleThreadRecord});
}

void idleThread(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 40);
  const uint32_t arg0 = arg(ctx, 0);
  // osCreatePiManager is an empty replacement: the runtime's cartridge DMA needs no manager.
  call(rdram, ctx, callee::kOsCreateThread, {kMainThreadRecord, 2, kMainThread, arg0},
       {kIdleThreadRecord, 10});
  call(rdram, ctx, callee::kOsStartThread, {kMainThreadRecord});
  // A null thread means the caller in libultra. The main thread has priority 10 against 15 here,
  // so it gets its turn once this thread drops to 0.
  call(rdram, ctx, callee::kOsSetThreadPri, {0, 0});
  tessim::idle_forever(rdram);
}

void mainThread(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 24);
  // Eight 4-byte messages fill the 32 bytes from kMainMessages up to the queue record itself; a
  // larger count would overlap it.
  call(rdram, ctx, callee::kOsCreateMesgQueue, {kMainMessageQueue, kMainMessages, 8});
  call(rdram, ctx, kGameMainLoop);
}

void gameInit(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 32);
  wr32(rdram, flow::kRequestedMode, 0);
  wr32(rdram, flow::kRequestedState, 0);
  // Starting at 2 while the requests are 0 makes the two sides differ, so an unchanged request
  // registers as a switch on the first advance.
  for (uint32_t w : {flow::kCurrentMode, flow::kCurrentState, flow::kPreviousMode, flow::kPreviousState}) {
    wr32(rdram, w, 2);
  }
  wr32(rdram, flow::kFramesInMode, 0);
  wr32(rdram, flow::kFramesInState, 0);

  call(rdram, ctx, callee::kSoundInit);
  call(rdram, ctx, callee::kGraphicsInit);
  call(rdram, ctx, callee::kStartControllerThread);

  const uint32_t tv = rd32(rdram, kTvType);
  const uint32_t mode_index = tv == 0 ? 16 : tv == 2 ? 30 : 2;
  call(rdram, ctx, callee::kCreateScheduler, {3, 30, mode_index, 1}, {2});

  call(rdram, ctx, callee::kOsGetTime);
  // The 64-bit time comes back in v0 and v1; only the faster-changing low half seeds the
  // generator.
  const uint32_t low = quorl::arg_u32(ctx, quorl::r_v1);
  call(rdram, ctx, callee::kSeedRandom, {low});

  call(rdram, ctx, callee::kRequestControllerPoll);
  yield_while_busy_word_hook(rdram, ctx);

  const uint32_t pad = call(rdram, ctx, callee::kReadControllerMerged, {0});
  call(rdram, ctx, callee::kInitFrontEndOptions);
  if ((rd32(rdram, pad + 4) & 0x1000) != 0) {
    call(rdram, ctx, callee::kStartPakOperation,
         {3, rd32(rdram, flow::kRequestedMode), rd32(rdram, flow::kRequestedState)});
  }
  wr8(rdram, state::kRestartFlag, 0);
  configure_native_match(rdram, ctx);
}

namespace {
// Copies the requested word into the current one, or counts one more frame in the current one.
void advance(uint8_t* rdram, uint32_t previous, uint32_t frames, uint32_t requested, uint32_t current) {
  const uint32_t now = rd32(rdram, current), wanted = rd32(rdram, requested);
  if (now == wanted) {
    wr32(rdram, frames, rd32(rdram, frames) + 1);
  } else {
    // With current 0, requested 1 and 57 frames counted, previous becomes 0, current 1 and the
    // count 0; the next iteration counts 1.
    wr32(rdram, previous, now);
    wr32(rdram, current, wanted);
    wr32(rdram, frames, 0);
  }
}
}  // namespace

void advance_game_flow(uint8_t* rdram) {
  advance(rdram, flow::kPreviousMode, flow::kFramesInMode, flow::kRequestedMode, flow::kCurrentMode);
  advance(rdram, flow::kPreviousState, flow::kFramesInState, flow::kRequestedState, flow::kCurrentState);
}

void gameMainLoop(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 24);
  call(rdram, ctx, kGameInit);
  for (;;) {
    // Advancing first keeps the mode fixed for the iteration: a request made during a frame takes
    // effect in the next one.
    advance_game_flow(rdram);
    await_frame_record_hook(rdram, ctx);
    const int32_t mode = rds32(rdram, flow::kCurrentMode);
    if (mode == 0) {
      call(rdram, ctx, callee::kFrontEndFrame);
    } else if (mode == 1) {
      call(rdram, ctx, kGameFrame);
      dedicated_authority_active(rdram, ctx);
      if (v0(ctx) != 0) {
        prepare_authority_tick(rdram, ctx);
        // Leaves the loop for good, skipping kFinishFrame, and control goes back to mainThread.
        return;
      }
    }
    call(rdram, ctx, callee::kFinishFrame);
  }
}

}  // namespace game
