#pragma once
// The console kit's sample scheduler: a console thread that collects signal-processor tasks from a
// command queue at every retrace, starts audio tasks before graphics tasks, lets a graphics task
// start only while no frame-buffer swap is pending, swaps the frame buffer when the last graphics
// task of a frame completes, and forwards the retrace and pre-NMI notices to its clients.
//
// The game runs its own scheduler (game/devices) and never creates this one; the audio manager's
// scheduler hooks (reached only through a hook table in game data) register a client with it and
// post their tasks to its command queue.
//
// schedulerHandleRetrace, schedulerExec and schedulerTaskComplete take their inputs in saved
// registers, as their callers here hand them over; every routine that sets saved registers for a
// callee gives the caller's values back. The console library's interrupt-mask, VI-manager,
// cache write-back, yield and rasteriser-buffer calls do nothing on this runtime and are left out.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::kit {

constexpr uint32_t kSchedulerTaskReady = 0x8010ECB0;
constexpr uint32_t kSchedulerExec = 0x8010ED00;
constexpr uint32_t kScSchedule = 0x8010EDA0;
constexpr uint32_t kSchedulerTaskComplete = 0x8010EF84;
constexpr uint32_t kSchedulerHandleRetrace = 0x8010F034;
constexpr uint32_t kSampleSchedulerMain = 0x8010F1B4;
constexpr uint32_t kSchedulerGetCommandQueue = 0x8010F3E0;
constexpr uint32_t kSchedulerRemoveClient = 0x8010F3E8;
constexpr uint32_t kSchedulerAddClient = 0x8010F470;
constexpr uint32_t kCreateSampleScheduler = 0x8010F4C0;

// SdkSampleScheduler (0x284 bytes).
namespace sample_scheduler {
constexpr uint32_t kRetraceNotice = 0x000;   // u16 type 1
constexpr uint32_t kPreNmiNotice = 0x020;    // u16 type 4
constexpr uint32_t kInterruptQueue = 0x040;  // MessageQueueRecord
constexpr uint32_t kInterruptBuffer = 0x058; // 8 words
constexpr uint32_t kCommandQueue = 0x078;    // MessageQueueRecord: tasks arrive here
constexpr uint32_t kCommandBuffer = 0x090;   // 8 words
constexpr uint32_t kThread = 0x0B0;          // ThreadRecord
constexpr uint32_t kClients = 0x260;         // SchedulerClient list head
constexpr uint32_t kAudioHead = 0x264;
constexpr uint32_t kGraphicsHead = 0x268;
constexpr uint32_t kAudioTail = 0x26C;
constexpr uint32_t kGraphicsTail = 0x270;
constexpr uint32_t kRspTask = 0x274;         // task running on the signal processor
constexpr uint32_t kRdpTask = 0x278;         // task running on the rasteriser
constexpr uint32_t kRetraces = 0x27C;
constexpr uint32_t kAudioPending = 0x280;    // s32
constexpr uint32_t kSize = 0x284;

constexpr uint32_t kQueueMessages = 8;
constexpr uint32_t kThreadId = 4;
constexpr uint16_t kRetraceType = 1, kPreNmiType = 4;
// Messages on the interrupt queue.
constexpr uint32_t kRetraceMessage = 666, kRspDoneMessage = 667, kRdpDoneMessage = 668, kPreNmiMessage = 669;
// Available processors (__scSchedule's a3 and result).
constexpr uint32_t kRspFree = 0x2, kRdpFree = 0x1;
}  // namespace sample_scheduler

// SchedulerTask (0x58 bytes).
namespace scheduler_task {
constexpr uint32_t kNext = 0x00;
constexpr uint32_t kState = 0x04;
constexpr uint32_t kFlags = 0x08;
constexpr uint32_t kFrameBuffer = 0x0C;   // shown once the frame's last task completes
constexpr uint32_t kTask = 0x10;          // the 64-byte signal-processor task record
constexpr uint32_t kType = 0x10;          // its first word: 1 graphics, 2 audio
constexpr uint32_t kOutput = 0x38;        // its output buffer
constexpr uint32_t kOutputSize = 0x3C;    // address of its 64-bit output size
constexpr uint32_t kDoneQueue = 0x50;
constexpr uint32_t kDoneMessage = 0x54;
constexpr uint32_t kSize = 0x58;

constexpr uint32_t kGraphicsType = 1, kAudioType = 2;
// Flags: the processors it needs, its kind (low three bits) and how it runs.
constexpr uint32_t kNeedsRdp = 0x01, kNeedsRsp = 0x02, kKindMask = 0x07;
constexpr uint32_t kMemoryList = 2, kBusList = 3, kMessageVariantA = 6, kMessageVariantB = 7;
constexpr uint32_t kParallel = 0x10, kLastOfFrame = 0x20, kSwapWhenDone = 0x40;
// State: the processors it still needs, a requested and a completed yield.
constexpr uint32_t kYieldRequested = 0x10, kYielded = 0x20;
}  // namespace scheduler_task

// SchedulerClient (8 bytes).
namespace scheduler_client_record {
constexpr uint32_t kNext = 0x0, kQueue = 0x4;
}

// Game data: non-zero until the first frame-buffer swap unblanks the video; the two words a
// rasteriser-only task start writes.
constexpr uint32_t kFirstSwapPending = 0x80126EB8;
constexpr uint32_t kRdpStartedA = 0x80126EB0, kRdpStartedB = 0x80126EB4;
// The game's VI mode records, 80 bytes each.
constexpr uint32_t kViModeRecords = 0x80127090, kViModeRecordSize = 80;

// a0 SdkSampleScheduler, a1 stack top, a2 thread priority, a3 VI mode index (u8), sp+0x10 retrace
// interval in fields (u8) -> none. Thread 4 runs sampleSchedulerMain once it is started.
void createSampleScheduler(uint8_t* rdram, quorl_context* ctx);
// a0 scheduler, a1 SchedulerClient, a2 message queue -> none. The client becomes the list head.
void schedulerAddClient(uint8_t* rdram, quorl_context* ctx);
// a0 scheduler, a1 SchedulerClient -> none. A client not in the list leaves it as it is.
void schedulerRemoveClient(uint8_t* rdram, quorl_context* ctx);
// a0 scheduler -> v0 = its command queue.
void schedulerGetCommandQueue(uint8_t* rdram, quorl_context* ctx);
// a0 scheduler: the thread's entry; serves the interrupt queue for ever.
void sampleSchedulerMain(uint8_t* rdram, quorl_context* ctx);
// s4 scheduler -> none.
void schedulerHandleRetrace(uint8_t* rdram, quorl_context* ctx);
// a0 scheduler, a1 address for the RSP task, a2 address for the RDP task, a3 available processors
// -> v0 = the processors still available.
void __scSchedule(uint8_t* rdram, quorl_context* ctx);
// s0 task for the RSP or 0, s1 task for the RDP or 0, s3 scheduler -> none.
void schedulerExec(uint8_t* rdram, quorl_context* ctx);
// s0 task -> v0 = 1 when the task was complete (and its done message sent), else 0.
void schedulerTaskComplete(uint8_t* rdram, quorl_context* ctx);
// a0 task or 0 -> v0 = the task while no frame-buffer swap is pending, else 0.
void schedulerTaskReady(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::kit
