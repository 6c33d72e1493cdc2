/*
 * Starts signal-processor and rasteriser tasks in turn from records in console memory. A thread
 * sleeps on one interrupt queue. A retrace moves newly posted tasks onto the audio or graphics
 * list, and a processor's done message frees its slot and may complete the task; both then lead to
 * schedule(), which lets __scSchedule choose and schedulerExec start. All lasting state lies in
 * the scheduler and task records, and the routines reach each other by console address through
 * call(), with inputs in argument or saved registers. createSampleScheduler has to run first,
 * since it makes the queues the rest depends on.
 */
#include "game/audio/kit/sample_scheduler.h"

#include "game/audio/kit/registers.h"
#include "game/console_call.h"

namespace game::kit {
namespace {

namespace sc = sample_scheduler;
namespace st = scheduler_task;
namespace cl = scheduler_client_record;

// The runtime's console-library services.
constexpr uint32_t kCreateMesgQueue = 0x80103830;
constexpr uint32_t kCreateThread = 0x80103860;
constexpr uint32_t kRecvMesg = 0x8010D880;
constexpr uint32_t kSendMesg = 0x8010F6D0;
constexpr uint32_t kSetEventMesg = 0x8010F820;
constexpr uint32_t kSpTaskLoad = 0x801101FC;
constexpr uint32_t kSpTaskStartGo = 0x8011038C;
constexpr uint32_t kSpTaskYielded = 0x801104C0;
constexpr uint32_t kStartThread = 0x80110560;
constexpr uint32_t kViBlack = 0x80111330;
constexpr uint32_t kViGetCurrentFramebuffer = 0x801114E0;
constexpr uint32_t kViGetNextFramebuffer = 0x80111520;
constexpr uint32_t kViSetEvent = 0x80111A10;
constexpr uint32_t kViSetMode = 0x80111A80;
constexpr uint32_t kViSwapBuffer = 0x80111CB0;
constexpr uint32_t kNoBlock = 0, kBlock = 1;
constexpr uint32_t kEventSp = 4, kEventDp = 9, kEventPreNmi = 14;
constexpr uint32_t kNoMessage = 0xFFFFFFFF;  // a receive that found the queue empty

using quorl::r_s0;
// s2 has no name because nothing here reads it, yet it lies inside the ranges that schedule() and
// sampleSchedulerMain save.
constexpr int r_s1 = r_s0 + 1, r_s3 = r_s0 + 3, r_s4 = r_s0 + 4;

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
uint32_t reg(const quorl_context* ctx, int r) { return quorl::arg_u32(ctx, r); }
void set_reg(quorl_context* ctx, int r, uint32_t v) { quorl::set_gpr_s32(ctx, r, v); }

uint32_t field(const uint8_t* rdram, uint32_t record, uint32_t offset) { return rd32(rdram, record + offset); }
void set_field(uint8_t* rdram, uint32_t record, uint32_t offset, uint32_t v) { wr32(rdram, record + offset, v); }

// The kind shares its low two bits with kNeedsRdp and kNeedsRsp. Flags of 0x63 are kind 3 and need
// both processors, while kind 2 needs the RSP alone.
uint32_t kind(const uint8_t* rdram, uint32_t task) { return field(rdram, task, st::kFlags) & st::kKindMask; }

// Sends `message` to every client's queue without blocking; a full queue misses it.
void notify_clients(uint8_t* rdram, quorl_context* ctx, uint32_t sched, uint32_t message) {
  // The link is read after the send, so a client record has to stay intact until its message has
  // gone out.
  for (uint32_t c = field(rdram, sched, sc::kClients); c != 0; c = field(rdram, c, cl::kNext)) {
    call(rdram, ctx, kSendMesg, {field(rdram, c, cl::kQueue), message, kNoBlock});
  }
}

// Appends a task to a list given by its head and tail words.
void append(uint8_t* rdram, uint32_t sched, uint32_t head, uint32_t tail, uint32_t task) {
  // An empty list is recognised by its tail word, so head and tail must become 0 together. The
  // task's own kNext must already be 0, or the list would run on into whatever it pointed to;
  // schedulerHandleRetrace clears it first.
  const uint32_t last = field(rdram, sched, tail);
  if (last != 0) {
    set_field(rdram, last, st::kNext, task);
  } else {
    set_field(rdram, sched, head, task);
  }
  set_field(rdram, sched, tail, task);
}

// Takes the head off the graphics list (the tail goes with it when the list empties).
void drop_graphics_head(uint8_t* rdram, uint32_t sched) {
  // Needs a list that is not empty, because the next link is read through the head. The dropped
  // task keeps its old kNext.
  const uint32_t next = field(rdram, field(rdram, sched, sc::kGraphicsHead), st::kNext);
  set_field(rdram, sched, sc::kGraphicsHead, next);
  if (next == 0) set_field(rdram, sched, sc::kGraphicsTail, 0);
}

// Hands the free processors to the waiting tasks and starts what __scSchedule chose. `tasks` is
// two words of the caller's frame, for the chosen RSP and RDP tasks.
void schedule(uint8_t* rdram, quorl_context* ctx, uint32_t sched, uint32_t tasks) {
  // A processor counts as free while its slot in the scheduler holds 0. With both slots empty the
  // mask is 3; with a task on the RSP only it is 1.
  const uint32_t avail = (field(rdram, sched, sc::kRspTask) == 0 ? sc::kRspFree : 0) |
                         (field(rdram, sched, sc::kRdpTask) == 0 ? sc::kRdpFree : 0);
  // __scSchedule writes only the words it has a task for, so both are cleared first to let
  // schedulerExec read 0 as nothing to start.
  wr32(rdram, tasks, 0);
  wr32(rdram, tasks + 4, 0);
  // Each choice clears at least one bit of the mask, so an unchanged result means that nothing was
  // chosen.
  if (call(rdram, ctx, kScSchedule, {sched, tasks, tasks + 4, avail}) == avail) return;
  SavedRegs keep(ctx, r_s0, 4);
  set_reg(ctx, r_s0, rd32(rdram, tasks));
  set_reg(ctx, r_s1, rd32(rdram, tasks + 4));
  set_reg(ctx, r_s3, sched);
  call(rdram, ctx, kSchedulerExec);
}

// schedulerTaskComplete on `task`, handed over in s0.
void complete(uint8_t* rdram, quorl_context* ctx, uint32_t task) {
  // Only s0 is changed for the callee. Its result in v0 is not used: an unfinished task simply
  // waits for its other processor's done message.
  SavedRegs keep(ctx, r_s0, 1);
  set_reg(ctx, r_s0, task);
  call(rdram, ctx, kSchedulerTaskComplete);
}

}  // namespace

// Clears the lists and processor slots, then creates both queues before any event is pointed at
// them, and starts the thread last, when everything it waits on exists.
void createSampleScheduler(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t sched = arg(ctx, 0), stack = arg(ctx, 1), priority = arg(ctx, 2);
  const uint32_t mode = arg(ctx, 3) & 0xFF;
  // Read before the frame is set up, because stack_word counts from the caller's sp.
  const uint32_t interval = stack_word(rdram, ctx, 0) & 0xFF;
  Frame frame(rdram, ctx, 0x28);
  for (uint32_t w : {sc::kRspTask, sc::kRdpTask, sc::kClients, sc::kRetraces, sc::kAudioHead, sc::kGraphicsHead,
                     sc::kAudioTail, sc::kGraphicsTail}) {
    set_field(rdram, sched, w, 0);
  }
  // Clients are sent the address of one of these two records as their message, and the halfword
  // type at its start tells them which notice it is.
  wr16(rdram, sched + sc::kRetraceNotice, sc::kRetraceType);
  wr16(rdram, sched + sc::kPreNmiNotice, sc::kPreNmiType);
  const uint32_t interrupts = sched + sc::kInterruptQueue;
  call(rdram, ctx, kCreateMesgQueue, {interrupts, sched + sc::kInterruptBuffer, sc::kQueueMessages});
  call(rdram, ctx, kCreateMesgQueue, {sched + sc::kCommandQueue, sched + sc::kCommandBuffer, sc::kQueueMessages});
  // The index is not checked against the number of records. Mode 2, for example, selects the
  // record at 0x80127090 + 160 = 0x80127130.
  call(rdram, ctx, kViSetMode, {kViModeRecords + kViModeRecordSize * mode});
  // The picture stays black until schedulerTaskComplete makes the first frame-buffer swap.
  call(rdram, ctx, kViBlack, {1});
  // RSP, RDP, pre-NMI and retrace events all go to one queue with different message values, so the
  // thread can wait for every one of them with a single receive.
  call(rdram, ctx, kSetEventMesg, {kEventSp, interrupts, sc::kRspDoneMessage});
  call(rdram, ctx, kSetEventMesg, {kEventDp, interrupts, sc::kRdpDoneMessage});
  call(rdram, ctx, kSetEventMesg, {kEventPreNmi, interrupts, sc::kPreNmiMessage});
  call(rdram, ctx, kViSetEvent, {interrupts, sc::kRetraceMessage, interval});
  call(rdram, ctx, kCreateThread, {sched + sc::kThread, sc::kThreadId, kSampleSchedulerMain, sched}, {stack, priority});
  call(rdram, ctx, kStartThread, {sched + sc::kThread});
}

// Pushes the client on the front of the list. It must not be in the list already: adding the
// current head again would make it its own next, and notify_clients would never reach the end.
void schedulerAddClient(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t sched = arg(ctx, 0), client = arg(ctx, 1), queue = arg(ctx, 2);
  set_field(rdram, client, cl::kQueue, queue);
  set_field(rdram, client, cl::kNext, field(rdram, sched, sc::kClients));
  set_field(rdram, sched, sc::kClients, client);
}

void schedulerRemoveClient(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t sched = arg(ctx, 0), client = arg(ctx, 1);
  uint32_t previous = 0;
  // The loop step also runs on continue, so previous always trails c by one record; it is 0 only
  // while c is the list head.
  for (uint32_t c = field(rdram, sched, sc::kClients); c != 0; previous = c, c = field(rdram, c, cl::kNext)) {
    if (c != client) continue;
    // Only the link that led to the client changes. The removed record keeps its own queue and
    // next words.
    const uint32_t next = field(rdram, c, cl::kNext);
    if (previous == 0) {
      set_field(rdram, sched, sc::kClients, next);
    } else {
      set_field(rdram, previous, cl::kNext, next);
    }
    return;
  }
}

void schedulerGetCommandQueue(uint8_t* rdram, quorl_context* ctx) {
  (void)rdram;
  set_v0(ctx, arg(ctx, 0) + sc::kCommandQueue);
}

void sampleSchedulerMain(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t sched = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x40);
  // Covers s0 to s4, as the retrace case below hands the scheduler over in s4.
  SavedRegs keep(ctx, r_s0, 5);
  // One word receives the message; the two from 0x34 on are the pair schedule() fills with the
  // chosen RSP and RDP tasks.
  const uint32_t message = frame(0x30), tasks = frame(0x34);
  for (;;) {
    call(rdram, ctx, kRecvMesg, {sched + sc::kInterruptQueue, message, kBlock});
    switch (rd32(rdram, message)) {
      case sc::kRetraceMessage:
        set_reg(ctx, r_s4, sched);
        call(rdram, ctx, kSchedulerHandleRetrace);
        break;
      case sc::kRspDoneMessage: {
        const uint32_t task = field(rdram, sched, sc::kRspTask);
        // The slot is emptied before schedule() runs, since that works out the free processors
        // from the slots.
        set_field(rdram, sched, sc::kRspTask, 0);
        const uint32_t state = field(rdram, task, st::kState);
        // The RSP stops both for a finished task and for one that gave way. It counts as a yield
        // only if one was requested and the library confirms it; otherwise the task's RSP part is
        // done.
        if ((state & st::kYieldRequested) != 0 && call(rdram, ctx, kSpTaskYielded, {task + st::kTask}) != 0) {
          set_field(rdram, task, st::kState, state | st::kYielded);
          // A kBusList task left the graphics list when it was started, so it has to be put back
          // to be found again.
          if (kind(rdram, task) == st::kBusList) {
            // Back to the front of the graphics list, to finish once audio has run.
            const uint32_t head = field(rdram, sched, sc::kGraphicsHead);
            set_field(rdram, task, st::kNext, head);
            if (head == 0) set_field(rdram, sched, sc::kGraphicsTail, task);
            set_field(rdram, sched, sc::kGraphicsHead, task);
          }
        } else {
          // A task that needs both processors has state 3 here and keeps 1, so complete() does
          // nothing yet. The RDP done message later brings it to 0, and only then is the done
          // message sent.
          set_field(rdram, task, st::kState, state & ~st::kNeedsRsp);
          complete(rdram, ctx, task);
        }
        schedule(rdram, ctx, sched, tasks);
        break;
      }
      case sc::kRdpDoneMessage: {
        const uint32_t task = field(rdram, sched, sc::kRdpTask);
        set_field(rdram, sched, sc::kRdpTask, 0);
        set_field(rdram, task, st::kState, field(rdram, task, st::kState) & ~st::kNeedsRdp);
        complete(rdram, ctx, task);
        schedule(rdram, ctx, sched, tasks);
        break;
      }
      case sc::kPreNmiMessage:
        notify_clients(rdram, ctx, sched, sched + sc::kPreNmiNotice);
        break;
      default:
        break;
    }
  }
}

void schedulerHandleRetrace(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t sched = reg(ctx, r_s4);
  Frame frame(rdram, ctx, 0x38);
  const uint32_t message = frame(0x28), tasks = frame(0x2C);
  set_field(rdram, sched, sc::kRetraces, field(rdram, sched, sc::kRetraces) + 1);
  // Empties the command queue without blocking, so one retrace takes in all the tasks posted so
  // far.
  while (call(rdram, ctx, kRecvMesg, {sched + sc::kCommandQueue, message, kNoBlock}) != kNoMessage) {
    const uint32_t task = rd32(rdram, message);
    // append() relies on this link being 0, and a task record used again may still hold an old
    // one.
    set_field(rdram, task, st::kNext, 0);
    // State starts afresh from the flags, which also drops yield bits from an earlier run. Flags
    // of 0x63 give state 3.
    set_field(rdram, task, st::kState, field(rdram, task, st::kFlags) & (st::kNeedsRdp | st::kNeedsRsp));
    if (field(rdram, task, st::kType) == st::kAudioType) {
      append(rdram, sched, sc::kAudioHead, sc::kAudioTail, task);
      // __scSchedule looks at this mark, not at the audio list, when it decides whether audio is
      // due.
      set_field(rdram, sched, sc::kAudioPending, 1);
    } else {
      append(rdram, sched, sc::kGraphicsHead, sc::kGraphicsTail, task);
    }
  }
  // With audio waiting behind a running task nothing is scheduled at this retrace. The RSP done
  // message calls schedule() later, and the audio is considered then.
  const uint32_t running = field(rdram, sched, sc::kRspTask);
  if (field(rdram, sched, sc::kAudioPending) != 0 && running != 0) {
    // Audio waits for the running task; a graphics task is asked to yield (the request does
    // nothing on this runtime, whose tasks never yield).
    if (field(rdram, running, st::kType) == st::kGraphicsType) {
      set_field(rdram, running, st::kState, field(rdram, running, st::kState) | st::kYieldRequested);
    }
  } else {
    schedule(rdram, ctx, sched, tasks);
  }
  notify_clients(rdram, ctx, sched, sched + sc::kRetraceNotice);
}

// Repeats its choice until a pass takes no processor. Bits of avail are only ever cleared, so the
// loop ends after three passes at most. One call can therefore give the RSP to audio and the RDP
// to a graphics task whose RSP part is done.
void __scSchedule(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t sched = arg(ctx, 0), sp_out = arg(ctx, 1), dp_out = arg(ctx, 2);
  uint32_t avail = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x28);
  for (;;) {
    const uint32_t before = avail;
    const uint32_t graphics = field(rdram, sched, sc::kGraphicsHead);
    if (field(rdram, sched, sc::kAudioPending) != 0 && (avail & sc::kRspFree) != 0) {
      // A graphics head flagged kParallel takes the RSP ahead of the audio. kAudioPending stays
      // set, so the audio is considered again at a later call.
      if (graphics != 0 && (field(rdram, graphics, st::kFlags) & st::kParallel) != 0) {
        wr32(rdram, sp_out, graphics);
      } else {
        const uint32_t audio = field(rdram, sched, sc::kAudioHead);
        wr32(rdram, sp_out, audio);
        set_field(rdram, sched, sc::kAudioPending, 0);
        const uint32_t next = field(rdram, audio, st::kNext);
        set_field(rdram, sched, sc::kAudioHead, next);
        // Clearing the tail with the head makes append() write the head again for the next audio
        // task.
        if (next == 0) set_field(rdram, sched, sc::kAudioTail, 0);
      }
      avail &= ~sc::kRspFree;
    } else if (const uint32_t g = call(rdram, ctx, kSchedulerTaskReady, {graphics}); g != 0) {
      const uint32_t state = field(rdram, g, st::kState);
      switch (kind(rdram, g)) {
        case st::kMemoryList:
        case st::kMessageVariantA:
        case st::kMessageVariantB:
          // A task of these kinds that needs both processors runs in two steps, RSP first. It
          // stays at the head of the list in between and is taken off when its RDP step is chosen.
          if ((state & st::kNeedsRsp) != 0) {
            if ((avail & sc::kRspFree) != 0) {
              wr32(rdram, sp_out, g);
              avail &= ~sc::kRspFree;
            }
          } else if ((state & st::kNeedsRdp) != 0 && (avail & sc::kRdpFree) != 0) {
            wr32(rdram, dp_out, g);
            avail &= ~sc::kRdpFree;
            drop_graphics_head(rdram, sched);
          }
          break;
        case st::kBusList:
          // A yielded task needs only the RSP to be free. Its first start also put it in the RDP
          // slot, and a yield empties the RSP slot alone, so waiting for a free RDP could hold it
          // back for its own earlier start.
          if ((state & st::kYielded) != 0) {
            if ((avail & sc::kRspFree) != 0) {
              wr32(rdram, sp_out, g);
              avail &= ~sc::kRspFree;
              if ((state & st::kNeedsRdp) != 0) {
                wr32(rdram, dp_out, g);
                avail &= ~sc::kRdpFree;
              }
              drop_graphics_head(rdram, sched);
            }
          } else if ((avail & (sc::kRspFree | sc::kRdpFree)) == (sc::kRspFree | sc::kRdpFree)) {
            wr32(rdram, sp_out, g);
            wr32(rdram, dp_out, g);
            avail = 0;
            drop_graphics_head(rdram, sched);
          }
          break;
        default:  // kinds 0, 1, 4 and 5 are not scheduled
          break;
      }
    }
    if (avail == before) break;
  }
  set_v0(ctx, avail);
}

void schedulerExec(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t sp = reg(ctx, r_s0), dp = reg(ctx, r_s1), sched = reg(ctx, r_s3);
  Frame frame(rdram, ctx, 0x28);
  if (sp != 0) {
    // An audio task's data would be written back from the data cache here first.
    set_field(rdram, sp, st::kState, field(rdram, sp, st::kState) & ~(st::kYieldRequested | st::kYielded));
    call(rdram, ctx, kSpTaskLoad, {sp + st::kTask});
    call(rdram, ctx, kSpTaskStartGo, {sp + st::kTask});
    set_field(rdram, sched, sc::kRspTask, sp);
    // One RSP start serves a task chosen for both processors, so it fills both slots and skips the
    // RDP-only start below.
    if (sp == dp) set_field(rdram, sched, sc::kRdpTask, dp);
  }
  if (dp != 0 && dp != sp) {
    // The rasteriser would be pointed at the task's output buffer here.
    wr32(rdram, kRdpStartedA, 1);
    wr32(rdram, kRdpStartedB, 0);
    set_field(rdram, sched, sc::kRdpTask, dp);
  }
}

void schedulerTaskComplete(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t task = reg(ctx, r_s0);
  // The first of two processors to finish ends here with 0, and no message is sent.
  if ((field(rdram, task, st::kState) & (st::kNeedsRdp | st::kNeedsRsp)) != 0) {
    set_v0(ctx, 0);
    return;
  }
  Frame frame(rdram, ctx, 0x20);
  // This send blocks, so a full done queue holds up the scheduler thread until its owner receives.
  call(rdram, ctx, kSendMesg, {field(rdram, task, st::kDoneQueue), field(rdram, task, st::kDoneMessage), kBlock});
  // Both flags are required: a task with only 0x20 or only 0x40 set completes without a swap.
  constexpr uint32_t kSwapAtEnd = st::kSwapWhenDone | st::kLastOfFrame;
  if (field(rdram, task, st::kType) == st::kGraphicsType && (field(rdram, task, st::kFlags) & kSwapAtEnd) == kSwapAtEnd) {
    // The video is unblanked at the first swap only; clearing the word keeps later frames from
    // repeating the call.
    if (rd32(rdram, kFirstSwapPending) != 0) {
      call(rdram, ctx, kViBlack, {0});
      wr32(rdram, kFirstSwapPending, 0);
    }
    call(rdram, ctx, kViSwapBuffer, {field(rdram, task, st::kFrameBuffer)});
  }
  set_v0(ctx, 1);
}

// While a swap is outstanding the current and next frame buffers differ, which holds every
// graphics task back. A task of 0, from an empty list, returns before the video calls.
void schedulerTaskReady(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t task = arg(ctx, 0);
  if (task == 0) {
    set_v0(ctx, 0);
    return;
  }
  Frame frame(rdram, ctx, 0x20);
  const uint32_t current = call(rdram, ctx, kViGetCurrentFramebuffer);
  const uint32_t next = call(rdram, ctx, kViGetNextFramebuffer);
  set_v0(ctx, current == next ? task : 0);
}

}  // namespace game::kit
