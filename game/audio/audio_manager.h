#pragma once
// The music player's audio manager: the audio thread that builds one audio frame per frame period
// and hands it to the signal processor through the hook table, the frame lengths that keep the
// audio output's backlog in a band, the sample DMA cache that serves the voices' sample data from
// the cartridge, the hooks over the SDK scheduler, and the player's heap and byte helpers.
//
// All routines are translated console functions (arguments in a0..a3, results in v0).
#include <cstdint>

#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::audio {

// ---- globals ------------------------------------------------------------------------------------
namespace manager {
constexpr uint32_t kDirectSamples = 0x803AD9D0;    // u32: bit 0 = sample data is read in place
constexpr uint32_t kDmaInUse = 0x803ADA10;         // u32: SampleDmaBuffer list, ascending starts
constexpr uint32_t kDmaFree = 0x803ADA14;          // u32: SampleDmaBuffer free list
constexpr uint32_t kDmaRecords = 0x803ADA18;       // u32: N records
constexpr uint32_t kDmaMessages = 0x803ADA1C;      // u32: room for 2N IoMessageRecords
constexpr uint32_t kDmaMessageBuffer = 0x803ADA20; // u32: 2N words
constexpr uint32_t kDmaBufferSize = 0x803ADA24;    // s32: B
constexpr uint32_t kDmaTransfers = 0x803ADA28;     // s32: transfers since the last ageing
constexpr uint32_t kDmaQueue = 0x803ADA30;         // MessageQueueRecord, capacity 2N
constexpr uint32_t kCartHandle = 0x803ADA48;       // u32: the cartridge PI handle
constexpr uint32_t kHighHandle = 0x803ADA50;       // u32: PI handle of addresses 0xFF000000 up
constexpr uint32_t kScheduler = 0x803ADA60;        // u32: the scheduler of the scheduler hooks
constexpr uint32_t kSchedulerClient = 0x803ADA64;  // u32: their AudioSchedulerClient
constexpr uint32_t kThread = 0x803ADA70;           // ThreadRecord of the audio thread
constexpr uint32_t kStack = 0x803ADC20;            // u32: base of its stack
constexpr uint32_t kFrameBuffers = 0x803ADC24;     // u32: three AudioFrameBuffers
constexpr uint32_t kCommandList = 0x803ADC28;      // u32: the AudioCommandList
constexpr uint32_t kSynthRecord = 0x803ADC30;      // the synthesizer's globals record
constexpr uint32_t kFrameLength = 0x803ADC80;      // s32: nominal m
constexpr uint32_t kShortFrame = 0x803ADC84;       // s32: m - 184
constexpr uint32_t kLongFrame = 0x803ADC88;        // s32: m + 184
constexpr uint32_t kLowWater = 0x803ADC8C;         // s32: w
constexpr uint32_t kHookTable = 0x8012686C;        // u32: the AudioHookTable
constexpr uint32_t kLastSubmitted = 0x80126870;    // u32: AudioFrameBuffer submitted last, 0 none
constexpr uint32_t kCorrection = 0x80126880;       // u32: frame-length correction pending

constexpr uint32_t kThreadId = 3;
constexpr uint32_t kStackSize = 8192;
constexpr uint32_t kLowWaterPercent = 15;
constexpr uint32_t kFrameBufferCount = 3;
// Sample addresses from here up are mapped into the cartridge through the second handle.
constexpr uint32_t kHighSamples = 0xFF000000, kHighOffset = 0x140000;
// The audio task's code and data.
constexpr uint32_t kBootCode = 0x800F8DB0, kBootCodeSize = 0xD0;
constexpr uint32_t kMicrocode = 0x800FA210, kMicrocodeData = 0x801262E0;
constexpr uint32_t kMicrocodeSize = 4096, kMicrocodeDataSize = 2048;
}  // namespace manager

// AudioHookTable (12 bytes): console addresses of the init, wait and submit hooks.
namespace hook_table {
constexpr uint32_t kInit = 0x0, kWait = 0x4, kSubmit = 0x8;
}
// AudioFrameRecord (16 bytes).
namespace frame_record {
constexpr uint32_t kList = 0x0, kLength = 0x4, kMicrocode = 0x8, kMicrocodeData = 0xC, kSize = 0x10;
}
// AudioFrameBuffer (8 bytes).
namespace frame_buffer {
constexpr uint32_t kAddress = 0x0, kSamples = 0x4, kSize = 0x8;
}
// SampleDmaBuffer (20 bytes).
namespace dma_buffer {
constexpr uint32_t kPrevious = 0x00, kNext = 0x04;
constexpr uint32_t kLife = 0x08;   // s32: frames left to live, 2 when filled
constexpr uint32_t kStart = 0x0C;  // u32: device address held (bit 0 clear), -1 unused
constexpr uint32_t kBuffer = 0x10;
constexpr uint32_t kSize = 0x14;
constexpr int32_t kFreshLife = 2;
}  // namespace dma_buffer
// IoMessageRecord (24 bytes) and the queue capacity field of a MessageQueueRecord.
namespace io_record {
constexpr uint32_t kPriority = 0x02, kQueue = 0x04, kMemory = 0x08, kDevice = 0x0C, kBytes = 0x10;
constexpr uint32_t kSize = 0x18;
}  // namespace io_record
constexpr uint32_t kQueueCapacity = 0x10;
// AudioSchedulerClient (88 bytes) and the AudioTaskRecord (88 bytes) sent to the scheduler.
namespace scheduler_client {
constexpr uint32_t kNotices = 0x08, kNoticeBuffer = 0x20, kDone = 0x30, kDoneBuffer = 0x48, kSize = 0x58;
constexpr uint32_t kMessages = 4;
}  // namespace scheduler_client
namespace audio_task {
constexpr uint32_t kNext = 0x00, kFlags = 0x08, kType = 0x10, kTaskFlags = 0x14, kBoot = 0x18, kBootSize = 0x1C,
                   kCode = 0x20, kCodeSize = 0x24, kData = 0x28, kDataSize = 0x2C, kStack = 0x30,
                   kStackSize = 0x34, kOutput = 0x38, kOutputSize = 0x3C, kList = 0x40, kListSize = 0x44,
                   kYield = 0x48, kYieldSize = 0x4C, kDoneQueue = 0x50, kDoneMessage = 0x54, kSize = 0x58;
constexpr uint32_t kNeedsSignalProcessor = 2, kAudioTask = 2;
}  // namespace audio_task

// ---- routines -----------------------------------------------------------------------------------
// initSampleDma: a0 = buffers N, a1 = bytes B of each -> v0 = console address of sampleDmaNew
inline constexpr Service kInitSampleDma{0x800FEF60, "initSampleDma"};
// ageSampleDma: none -> none
inline constexpr Service kAgeSampleDma{0x800FF0D4, "ageSampleDma"};
// sampleDmaNew: a0 = a voice's DMA state word (unused) -> v0 = console address of sampleDmaCallback
inline constexpr Service kSampleDmaNew{0x800FF1A4, "sampleDmaNew"};
// sampleDmaCallback: a0 = sample address, a1 = bytes -> v0 = physical address of the data
inline constexpr Service kSampleDmaCallback{0x800FF1B0, "sampleDmaCallback"};
// findSampleBuffer: a0 = sample address, a1 = bytes -> v0 = SampleDmaBuffer, 0 = read in place
inline constexpr Service kFindSampleBuffer{0x800FF21C, "findSampleBuffer"};
// setAudioScheduler: a0 = scheduler -> none
inline constexpr Service kSetAudioScheduler{0x800FF3B0, "setAudioScheduler"};
// audioSchedulerClientInit, audioWaitRetrace: hooks, none -> none
inline constexpr Service kAudioSchedulerClientInit{0x800FF3BC, "audioSchedulerClientInit"};
inline constexpr Service kAudioWaitRetrace{0x800FF420, "audioWaitRetrace"};
// buildAudioTask: a0 = AudioFrameRecord -> none (a submit hook)
inline constexpr Service kBuildAudioTask{0x800FF480, "buildAudioTask"};
// startAudioManager: a0 = MusicPlayerConfig, a1 = tick rate in Hz, a2 = effect type -> none
inline constexpr Service kStartAudioManager{0x800FF560, "startAudioManager"};
// audioThreadMain: the audio thread's entry; never returns
inline constexpr Service kAudioThreadMain{0x800FF698, "audioThreadMain"};
// audioFrameSizes: a0 = retraces per frame, a1 = output rate, a2 = tick rate in Hz, a3 = low-water
// percentage -> v0 = the largest frame in samples
inline constexpr Service kAudioFrameSizes{0x800FF820, "audioFrameSizes"};
// chooseFrameSamples: a0 = samples queued at the output -> v0 = the frame's length
inline constexpr Service kChooseFrameSamples{0x800FF8C4, "chooseFrameSamples"};
// musicHeapInit: a0 = region, a1 = bytes -> none
inline constexpr Service kMusicHeapInit{0x800FF950, "musicHeapInit"};
// musicHeapAlloc: a0 = bytes -> v0 = the block, 0 when the heap is exhausted
inline constexpr Service kMusicHeapAlloc{0x800FF99C, "musicHeapAlloc"};
// musicHeapUsed: none -> v0 = bytes taken
inline constexpr Service kMusicHeapUsed{0x800FF9CC, "musicHeapUsed"};
// musicHeapAddress: none -> v0 = the player's AudioHeap
inline constexpr Service kMusicHeapAddress{0x800FF9E4, "musicHeapAddress"};
// fillBytes: a0 = destination, a1 = value (low byte), a2 = count -> none
inline constexpr Service kFillBytes{0x800FF9F0, "fillBytes"};
// moveBytes: a0 = destination, a1 = source, a2 = count -> none; overlapping ranges move intact
inline constexpr Service kMoveBytes{0x800FFA1C, "moveBytes"};

// Console-library routines the manager calls (replaced by the runtime) and the SDK scheduler's.
namespace os_call {
constexpr uint32_t kAiGetLength = 0x801029D0, kAiGetStatus = 0x801029E0, kAiSetFrequency = 0x801029F0;
constexpr uint32_t kAiSetNextBuffer = 0x80102B50, kCartRomInit = 0x80102FB0;
constexpr uint32_t kCreateMesgQueue = 0x80103830, kCreateThread = 0x80103860, kEPiStartDma = 0x80104EC0;
constexpr uint32_t kRecvMesg = 0x8010D880, kSendMesg = 0x8010F6D0, kStartThread = 0x80110560;
constexpr uint32_t kSchedulerGetCommandQueue = 0x8010F3E0, kSchedulerAddClient = 0x8010F470;
constexpr uint32_t kNoBlock = 0, kBlock = 1;
constexpr uint32_t kOutputFull = 0x80000000;
}  // namespace os_call

void initSampleDma(uint8_t* rdram, quorl_context* ctx);
void ageSampleDma(uint8_t* rdram, quorl_context* ctx);
void sampleDmaNew(uint8_t* rdram, quorl_context* ctx);
void sampleDmaCallback(uint8_t* rdram, quorl_context* ctx);
void findSampleBuffer(uint8_t* rdram, quorl_context* ctx);
void setAudioScheduler(uint8_t* rdram, quorl_context* ctx);
void audioSchedulerClientInit(uint8_t* rdram, quorl_context* ctx);
void audioWaitRetrace(uint8_t* rdram, quorl_context* ctx);
void buildAudioTask(uint8_t* rdram, quorl_context* ctx);
void startAudioManager(uint8_t* rdram, quorl_context* ctx);
void audioThreadMain(uint8_t* rdram, quorl_context* ctx);
void audioFrameSizes(uint8_t* rdram, quorl_context* ctx);
void chooseFrameSamples(uint8_t* rdram, quorl_context* ctx);
void musicHeapInit(uint8_t* rdram, quorl_context* ctx);
void musicHeapAlloc(uint8_t* rdram, quorl_context* ctx);
void musicHeapUsed(uint8_t* rdram, quorl_context* ctx);
void musicHeapAddress(uint8_t* rdram, quorl_context* ctx);
void fillBytes(uint8_t* rdram, quorl_context* ctx);
void moveBytes(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::audio
