// The game scheduler: the thread that owns the signal processor, the display processor and the
// video output. It starts graphics and audio tasks one at a time, moves the four framebuffer
// slots of the frame record (drawn, rendered, queued, on screen), swaps at most once every N
// retraces, wakes the audio thread once per audio frame and the controller thread on every
// retrace, and fades the picture out after a pre-reset.
#include <cstdint>

#include "game/devices/console_call.h"
#include "game/devices/devices.h"

namespace game {

using namespace devices;
using namespace sched;

namespace {

// One thread receives messages in func_800A1290 and runs one handler at a time on the shared block
// at kBlock, which holds the state word, the current graphics and audio tasks and the retrace
// counters. A frame moves down the slots: startGraphicsTask puts its framebuffer in slot 2,
// schedulerDpDone moves it to slot 1, trySwapFramebuffer hands it to the video output, and
// schedulerRetrace records it in slot 0 once it is on screen. An audio task that finds the signal
// processor busy is started later by schedulerSpDone. A graphics task that yielded is resumed
// after it.
constexpr uint32_t kThreadLoopVram = 0x800A1290;
constexpr uint32_t kInitStateVram = 0x800A134C;
constexpr uint32_t kStartGraphicsTaskVram = 0x800A17F0;
constexpr uint32_t kTrySwapVram = 0x800A1858;
// func_800A1290 indexes this table with the message number minus kMsgRetrace, so the order of the
// entries must follow the message numbers.
constexpr uint32_t kHandlers[] = {0x800A140C, 0x800A15F0, 0x800A16F8, 0x800A179C, 0x800A17DC};
constexpr uint32_t kNotifyControllerVram = 0x80098AFC;
constexpr uint32_t kStopAllRumbleVram = 0x80098BF8;
constexpr uint32_t kAudioFrameTickVram = 0x80097660;
constexpr uint32_t kAudioTaskDoneVram = 0x800976AC;

uint32_t get_slot(uint8_t* rdram, quorl_context* ctx, uint32_t slot) {
  return call(rdram, ctx, frame::kGetFbSlot, {slot});
}
void set_slot(uint8_t* rdram, quorl_context* ctx, uint32_t slot, uint32_t framebuffer) {
  call(rdram, ctx, frame::kSetFbSlot, {slot, framebuffer});
}
void start_task(uint8_t* rdram, quorl_context* ctx, uint32_t task) {
  call(rdram, ctx, os::kSpTaskStartGo, {task});
}
// The framebuffer a graphics task draws into; a missing task has none.
uint32_t task_framebuffer(const uint8_t* rdram, uint32_t task) {
  return task != 0 ? rd32(rdram, task + frame::kTaskFramebuffer) : 0;
}

// A state of 0 means that the signal processor is idle. Otherwise it is a set of bits: running,
// audio waiting, graphics yielded, and display processor done during the yield.
uint16_t state(const uint8_t* rdram, uint32_t b) { return rd16(rdram, b + kSpState); }
void set_state(uint8_t* rdram, uint32_t b, uint16_t v) { wr16(rdram, b + kSpState, v); }

// Halves every colour channel of the three framebuffers and clears the alpha bit.
void darken_framebuffers(uint8_t* rdram) {
  for (uint32_t i = 0; i < frame::kFramebufferHalfwords; i++) {
    const uint32_t a = frame::kFramebuffers + 2 * i;
    // The shift pushes the low bit of one channel into the top of the next, and the mask removes
    // these strays along with alpha. White, 0xFFFF, becomes 0x7FFF and then 0x7BDE, which is 15
    // instead of 31 in each channel.
    wr16(rdram, a, static_cast<uint16_t>((rd16(rdram, a) >> 1) & 0x7BDE));
  }
}

}  // namespace

void createScheduler(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t id = arg(ctx, 0);
  const uint32_t priority = arg(ctx, 1);
  const uint32_t mode = arg(ctx, 2) & 0xFF;
  const uint32_t retraces_per_event = arg(ctx, 3) & 0xFF;
  // The fifth argument lies on the caller's stack at 0x10, after the space for the four register
  // arguments, and is read before this function opens its own frame.
  const uint16_t retraces_per_frame =
      static_cast<uint16_t>(rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10));
  DeviceFrame frame(rdram, ctx, 0x28);

  // The message queue sits at the very start of the scheduler block, so kBlock serves both as
  // queue address and as block address. It must exist before the events below are pointed at it.
  call(rdram, ctx, os::kCreateMesgQueue, {kBlock, kQueueBuffer, kQueueCapacity});
  call(rdram, ctx, os::kViSetMode, {kViModes + kViModeSize * mode});
  call(rdram, ctx, os::kViSetSpecialFeatures, {kSpecialFeatures});
  call(rdram, ctx, os::kViBlack, {1});
  call(rdram, ctx, os::kSetEventMesg, {os::kEventSp, kBlock, kMsgSpDone});
  call(rdram, ctx, os::kSetEventMesg, {os::kEventDp, kBlock, kMsgDpDone});
  call(rdram, ctx, os::kSetEventMesg, {os::kEventPreNmi, kBlock, kMsgPreReset});
  call(rdram, ctx, os::kViSetEvent, {kBlock, kMsgRetrace, retraces_per_event});
  // initSchedulerState does not touch this field, so the value stored here survives the call
  // below.
  wr16(rdram, kBlock + kRetracesPerFrame, retraces_per_frame);
  call(rdram, ctx, kInitStateVram, {kBlock});
  // The thread comes last because its loop works on the queue and the state as soon as it runs.
  // Events that arrive earlier wait in the queue.
  call(rdram, ctx, os::kCreateThread, {kThread, id, kThreadLoopVram, kBlock}, {kStackTop, priority});
  call(rdram, ctx, os::kStartThread, {kThread});
}

void getScheduler(uint8_t* rdram, quorl_context* ctx) {
  (void)rdram;
  set_v0(ctx, kBlock);
}

void func_800A1290(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t b = arg(ctx, 0);
  DeviceFrame frame(rdram, ctx, 0x20);
  const uint32_t message = frame.local(0x18);
  for (;;) {
    call(rdram, ctx, os::kRecvMesg, {b, message, os::kMesgBlock});
    // The subtraction is unsigned, so a number below kMsgRetrace wraps to a huge value and fails
    // the test, as does one past the fifth handler. Such messages are dropped.
    const uint32_t k = rd32(rdram, message) - kMsgRetrace;
    if (k < 5) call(rdram, ctx, kHandlers[k], {b});
  }
}

void initSchedulerState(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t b = arg(ctx, 0);
  wr32(rdram, b + kRetraceCount, 0);
  wr16(rdram, b + kSinceAudio, 0);
  wr16(rdram, b + kSinceSwap, 0);
  // Matches the kViBlack call in createScheduler; the first swap in trySwapFramebuffer lifts both.
  wr16(rdram, b + kBlanked, 1);
  wr16(rdram, b + kSpState, 0);
  wr32(rdram, b + kGfxDoneQueued, 0);
  wr32(rdram, b + kGfxPending, 0);
  wr32(rdram, b + kAudioTask, 0);
  wr32(rdram, b + kGfxTask, 0);
  wr32(rdram, kPreResetCounter, 0);
}

void schedulerRetrace(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t b = arg(ctx, 0);
  DeviceFrame frame(rdram, ctx, 0x20);
  call(rdram, ctx, kNotifyControllerVram);

  const uint32_t counter = rd32(rdram, kPreResetCounter);
  // A nonzero counter means that a pre-reset has begun. The return below then keeps retraces from
  // starting audio or swapping buffers.
  if (counter != 0) {
    wr32(rdram, kPreResetCounter, counter + 1);
    // Bit 4 is first set when the counter reads 16, on the sixteenth retrace after the pre-reset.
    // Five halvings take a channel through 31, 15, 7, 3, 1, 0, so the picture is black after the
    // retrace that reads 20.
    if ((counter & 0x10) != 0) darken_framebuffers(rdram);
    if (((counter + 1) & 7) == 7) call(rdram, ctx, kStopAllRumbleVram);
    return;
  }

  wr16(rdram, b + kSinceAudio, static_cast<uint16_t>(rd16(rdram, b + kSinceAudio) + 1));
  wr32(rdram, b + kRetraceCount, rd32(rdram, b + kRetraceCount) + 1);

  // While an audio task is outstanding the count goes on rising, so the next tick comes on the
  // first retrace after that task is done.
  if (rd16(rdram, b + kSinceAudio) >= rd16(rdram, b + kRetracesPerFrame) && rd32(rdram, b + kAudioTask) == 0) {
    const uint32_t task = call(rdram, ctx, kAudioFrameTickVram);
    wr32(rdram, b + kAudioTask, task);
    // Without a task kSinceAudio is not reset, and the next retrace asks again.
    if (task != 0) {
      if (state(rdram, b) == 0) {
        start_task(rdram, ctx, task);
        set_state(rdram, b, kSpRunning);
      } else {
        // The waiting bit is added to the others, so what is running stays recorded;
        // schedulerSpDone sees the bit and starts the task.
        set_state(rdram, b, state(rdram, b) | kAudioWaits);
      }
      wr16(rdram, b + kSinceAudio, 0);
    }
  }

  wr16(rdram, b + kSinceSwap, static_cast<uint16_t>(rd16(rdram, b + kSinceSwap) + 1));
  call(rdram, ctx, kTrySwapVram, {b});

  const uint32_t queued = get_slot(rdram, ctx, 1);
  if (queued != 0 && call(rdram, ctx, os::kViGetCurrentFramebuffer) == queued) {
    set_slot(rdram, ctx, 0, queued);
    // A finished frame was held back because slot 1 was taken. With A in slot 1, B in slot 2 and A
    // now on screen, A goes to slot 0 and B to slot 1, ready for a later swap.
    if (rds32(rdram, b + kGfxDoneQueued) == 1) {
      set_slot(rdram, ctx, 1, get_slot(rdram, ctx, 2));
      if (state(rdram, b) == 0 && rds32(rdram, b + kGfxPending) == 1) {
        call(rdram, ctx, kStartGraphicsTaskVram, {b});
      } else {
        wr32(rdram, b + kGfxTask, 0);
      }
      wr32(rdram, b + kGfxDoneQueued, 0);
    } else {
      set_slot(rdram, ctx, 1, 0);
    }
  }
}

void schedulerSpDone(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t b = arg(ctx, 0);
  DeviceFrame frame(rdram, ctx, 0x20);
  // This test must come before the one on kAudioTask: a waiting audio task is already stored there
  // and would otherwise be taken for the one that just ended. What ended here is the graphics
  // task, either finished or yielded.
  if ((state(rdram, b) & kAudioWaits) != 0) {
    set_state(rdram, b, state(rdram, b) & ~kAudioWaits);
    if (call(rdram, ctx, os::kSpTaskYielded, {rd32(rdram, b + kGfxTask)}) != 0) {
      set_state(rdram, b, state(rdram, b) | kGfxYielded);
    }
    start_task(rdram, ctx, rd32(rdram, b + kAudioTask));
    set_state(rdram, b, state(rdram, b) | kSpRunning);
    return;
  }
  if (rd32(rdram, b + kAudioTask) == 0) {
    // kGfxTask is kept, because the display processor may still be drawing the frame;
    // schedulerDpDone deals with it.
    set_state(rdram, b, 0);
    return;
  }

  call(rdram, ctx, kAudioTaskDoneVram);
  const bool yielded = (state(rdram, b) & kGfxYielded) != 0;
  wr32(rdram, b + kAudioTask, 0);
  const uint32_t gfx = rd32(rdram, b + kGfxTask);
  if (!yielded) {
    // The graphics task has left the signal processor but its drawing is not yet reported done, so
    // a pending frame must wait for schedulerDpDone.
    if (gfx != 0) {
      set_state(rdram, b, 0);
    } else if (rds32(rdram, b + kGfxPending) == 1) {
      call(rdram, ctx, kStartGraphicsTaskVram, {b});
    } else {
      set_state(rdram, b, 0);
    }
  } else if (gfx != 0) {
    start_task(rdram, ctx, gfx);
    // If the frame was already filed by schedulerDpDone during the yield, that handler left the
    // clearing of kGfxTask to this line. The bit has to be read before the next line overwrites
    // the state.
    if ((state(rdram, b) & kDpDoneWhileYielded) != 0) wr32(rdram, b + kGfxTask, 0);
    set_state(rdram, b, kSpRunning);
  } else {
    set_state(rdram, b, 0);
  }
}

void schedulerDpDone(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t b = arg(ctx, 0);
  DeviceFrame frame(rdram, ctx, 0x20);
  if (get_slot(rdram, ctx, 1) != 0) {
    // Slot 1 still holds a frame, so the finished one stays in slot 2 and schedulerRetrace moves
    // it up when slot 1 is shown.
    wr32(rdram, b + kGfxDoneQueued, 1);
  } else {
    set_slot(rdram, ctx, 1, task_framebuffer(rdram, rd32(rdram, b + kGfxTask)));
    set_slot(rdram, ctx, 2, 0);
    if (state(rdram, b) == 0 && rds32(rdram, b + kGfxPending) == 1) {
      call(rdram, ctx, kStartGraphicsTaskVram, {b});
    } else if ((state(rdram, b) & kGfxYielded) != 0) {
      // kGfxTask is kept here because schedulerSpDone still needs it to resume the task.
      set_state(rdram, b, state(rdram, b) | kDpDoneWhileYielded);
    } else {
      wr32(rdram, b + kGfxTask, 0);
    }
  }
  // A frame that is already late is swapped at once instead of waiting for the next retrace.
  call(rdram, ctx, kTrySwapVram, {b});
}

void schedulerGfxTaskReady(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t b = arg(ctx, 0);
  DeviceFrame frame(rdram, ctx, 0x18);
  if (rd32(rdram, b + kGfxTask) == 0 && state(rdram, b) == 0) {
    call(rdram, ctx, kStartGraphicsTaskVram, {b});
  } else {
    // This is a flag, not a count; the handlers that free the processors look at it and call
    // startGraphicsTask.
    wr32(rdram, b + kGfxPending, 1);
  }
}

void schedulerPreReset(uint8_t* rdram, quorl_context* ctx) {
  (void)ctx;
  // Starts the count that schedulerRetrace continues. The audio hooks read the same word and stop
  // loading music and publishing tasks.
  wr32(rdram, kPreResetCounter, 1);
}

void startGraphicsTask(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t b = arg(ctx, 0);
  DeviceFrame frame(rdram, ctx, 0x20);
  const uint32_t task = call(rdram, ctx, frame::kTakeFrameTask);
  if (task == 0) {
    // Nothing was pending after all: nothing to start.
    wr32(rdram, b + kGfxPending, 0);
    return;
  }
  wr32(rdram, b + kGfxTask, task);
  set_slot(rdram, ctx, 2, task_framebuffer(rdram, task));
  set_slot(rdram, ctx, 3, 0);
  // The state may be set after the start, because the done message is handled only when control is
  // back in the loop of func_800A1290.
  start_task(rdram, ctx, task);
  wr32(rdram, b + kGfxPending, 0);
  set_state(rdram, b, kSpRunning);
}

void trySwapFramebuffer(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t b = arg(ctx, 0);
  DeviceFrame frame(rdram, ctx, 0x20);
  // With two retraces per frame, a count of 1 returns and a count of 2 goes on. The count restarts
  // only on a real swap, so a late frame does not wait again.
  if (rd16(rdram, b + kSinceSwap) < rd16(rdram, b + kRetracesPerFrame)) return;
  const uint32_t queued = get_slot(rdram, ctx, 1);
  if (queued == 0) return;
  if (rd16(rdram, b + kBlanked) != 0) {
    call(rdram, ctx, os::kViBlack, {0});
    wr16(rdram, b + kBlanked, 0);
  }
  // Slot 1 is not cleared here: the buffer counts as queued until schedulerRetrace sees it on
  // screen.
  call(rdram, ctx, os::kViSwapBuffer, {queued});
  wr16(rdram, b + kSinceSwap, 0);
}

}  // namespace game
