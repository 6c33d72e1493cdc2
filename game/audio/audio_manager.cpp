// The audio manager: start-up, the audio thread's frame loop, the frame lengths, the sample DMA
// cache, the scheduler hooks, and the player's heap and byte helpers.
#include "game/audio/audio_manager.h"

#include <cstdio>
#include <utility>

#include "game/audio/heap.h"
#include "game/audio/library.h"
#include "game/audio/synth.h"
#include "game/console_call.h"

namespace game::audio {
namespace {

using namespace manager;
namespace dma = dma_buffer;

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

uint32_t heap_alloc(uint8_t* rdram, quorl_context* ctx, uint32_t bytes) {
  return call(rdram, ctx, kMusicHeapAlloc, {bytes});
}
uint32_t to_physical(uint8_t* rdram, quorl_context* ctx, uint32_t address) {
  return call(rdram, ctx, kVirtualToPhysical, {address});
}
void receive(uint8_t* rdram, quorl_context* ctx, uint32_t queue, uint32_t message, uint32_t flag) {
  call(rdram, ctx, os_call::kRecvMesg, {queue, message, flag});
}

// Takes a record out of the in-use list, mending its neighbours or the head.
void unlink_in_use(uint8_t* rdram, uint32_t r) {
  // A previous link of 0 marks the head, so then the list head itself moves on. The record's own
  // links stay stale until push_free rewrites them.
  const uint32_t prev = rd32(rdram, r + dma::kPrevious), next = rd32(rdram, r + dma::kNext);
  if (prev != 0) {
    wr32(rdram, prev + dma::kNext, next);
  } else {
    wr32(rdram, kDmaInUse, next);
  }
  if (next != 0) wr32(rdram, next + dma::kPrevious, prev);
}
void push_free(uint8_t* rdram, uint32_t r) {
  wr32(rdram, r + dma::kPrevious, 0);
  wr32(rdram, r + dma::kNext, rd32(rdram, kDmaFree));
  wr32(rdram, kDmaFree, r);
}

// With every record in use, the one with the fewest frames left (the first such in list order)
// goes back to the free list, so that a miss always gets a buffer of its own.
void evict_one(uint8_t* rdram) {
  uint32_t victim = 0;
  for (uint32_t r = rd32(rdram, kDmaInUse); r != 0; r = rd32(rdram, r + dma::kNext)) {
    // The strict comparison keeps the earliest of equals: lives of 2, 1 and 1 pick the second
    // record.
    if (victim == 0 || rds32(rdram, r + dma::kLife) < rds32(rdram, victim + dma::kLife)) victim = r;
  }
  unlink_in_use(rdram, victim);
  push_free(rdram, victim);
}

// Drains the completion messages of the transfers started since the last drain, without blocking.
void drain_transfers(uint8_t* rdram, quorl_context* ctx, uint32_t message) {
  const int32_t n = rds32(rdram, kDmaTransfers);
  for (int32_t i = 0; i < n; i++) receive(rdram, ctx, kDmaQueue, message, os_call::kNoBlock);
  wr32(rdram, kDmaTransfers, 0);
}

// The cartridge-relative address of a sample address from 0xFF000000 up.
uint32_t high_device(uint32_t address) { return (address & 0xFFFFFF) + kHighOffset; }

}  // namespace

// ---- the sample DMA cache -----------------------------------------------------------------------

void initSampleDma(uint8_t* rdram, quorl_context* ctx) {
  // Sets up n records with a buffer of b bytes each, and room for two transfers per record: 2n I/O
  // messages, and n * 8 bytes for the queue's 2n four-byte entries. For n = 4 that is 8 messages
  // and 32 bytes.
  const uint32_t n = arg(ctx, 0), b = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x28);
  wr32(rdram, kCartHandle, call(rdram, ctx, os_call::kCartRomInit));
  wr32(rdram, kDmaMessages, heap_alloc(rdram, ctx, n * 2 * io_record::kSize));
  wr32(rdram, kDmaMessageBuffer, heap_alloc(rdram, ctx, n * 8));
  const uint32_t records = heap_alloc(rdram, ctx, n * dma::kSize);
  wr32(rdram, kDmaRecords, records);
  // Clearing first gives the chain its ends: the loop below links neighbours only, so the first
  // record's previous and the last one's next stay 0.
  call(rdram, ctx, kFillBytes, {records, 0, n * dma::kSize});
  for (uint32_t i = 0; i + 1 < n; i++) {
    const uint32_t r = records + i * dma::kSize;
    wr32(rdram, r + dma::kNext, r + dma::kSize);
    wr32(rdram, r + dma::kSize + dma::kPrevious, r);
  }
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t r = records + i * dma::kSize;
    wr32(rdram, r + dma::kBuffer, heap_alloc(rdram, ctx, b));
    wr32(rdram, r + dma::kStart, 0xFFFFFFFF);
  }
  wr32(rdram, kDmaBufferSize, b);
  wr32(rdram, kDmaTransfers, 0);
  wr32(rdram, kDmaInUse, 0);
  wr32(rdram, kDmaFree, records);
  call(rdram, ctx, os_call::kCreateMesgQueue, {kDmaQueue, rd32(rdram, kDmaMessageBuffer), 2 * n});
  // The caller gets the address of sampleDmaNew, which in turn hands out the address of
  // sampleDmaCallback; startAudioManager puts the first into the synthesizer's configuration.
  set_v0(ctx, kSampleDmaNew.vram);
}

// Runs once per pass of the audio thread's loop. Life is counted from the load, as a hit in
// findSampleBuffer does not renew it: a record given a life of 2 would go back to the free list at
// the second ageing.
void ageSampleDma(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x28);
  if (rds32(rdram, kDmaTransfers) != 0) drain_transfers(rdram, ctx, frame(0x18));
  uint32_t r = rd32(rdram, kDmaInUse);
  while (r != 0) {
    // Read before the record can move, since push_free overwrites its next link with the free
    // list's.
    const uint32_t next = rd32(rdram, r + dma::kNext);
    const int32_t life = rds32(rdram, r + dma::kLife) - 1;
    wr32(rdram, r + dma::kLife, static_cast<uint32_t>(life));
    if (life == 0) {
      unlink_in_use(rdram, r);
      push_free(rdram, r);
    }
    r = next;
  }
}

void sampleDmaNew(uint8_t*, quorl_context* ctx) { set_v0(ctx, kSampleDmaCallback.vram); }

// Turns a sample address into a physical memory address. If 0x1235 is newly loaded, its record
// starts at 0x1234 and the result points one byte into the buffer. With no record, the address
// itself is converted.
void sampleDmaCallback(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t address = arg(ctx, 0), length = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t r = call(rdram, ctx, kFindSampleBuffer, {address, length});
  uint32_t p = address;
  if (r != 0) {
    const uint32_t a = address >= kHighSamples ? high_device(address) : address;
    p = rd32(rdram, r + dma::kBuffer) + (a - rd32(rdram, r + dma::kStart));
  }
  set_v0(ctx, to_physical(rdram, ctx, p));
}

// Returns the in-use record that covers the requested bytes, loading one on a miss, or 0 when
// kDirectSamples is set for an address below kHighSamples. The list is kept in ascending order of
// start, which lets the search end early and yields the insertion point.
void findSampleBuffer(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t address = arg(ctx, 0), length = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x28);
  uint32_t a = address, handle = 0;
  if (address >= kHighSamples) {
    a = high_device(address);
    handle = rd32(rdram, kHighHandle);
  } else {
    if ((rd32(rdram, kDirectSamples) & 1) != 0) {
      set_v0(ctx, 0);
      return;
    }
    handle = rd32(rdram, kCartHandle);
  }
  const uint32_t b = rd32(rdram, kDmaBufferSize);
  const uint32_t end = a + length;
  uint32_t prev = 0;
  // The walk stops at the first record that starts above the address; the record before it is
  // where a new one is linked in.
  auto walk = [&]() -> uint32_t {
    prev = 0;
    for (uint32_t r = rd32(rdram, kDmaInUse); r != 0; r = rd32(rdram, r + dma::kNext)) {
      const uint32_t start = rd32(rdram, r + dma::kStart);
      if (a < start) break;
      // A hit needs the whole range. With b = 0x400 and a record at 0x1000, 0x200 bytes at 0x1100
      // end at 0x1300 and fit below 0x1400, while 0x200 bytes at 0x1300 end at 0x1500 and miss,
      // leaving this record as prev.
      if (start + b >= end) return r;
      prev = r;
    }
    return 0;
  };
  if (const uint32_t hit = walk(); hit != 0) {
    set_v0(ctx, hit);
    return;
  }
  if (rd32(rdram, kDmaFree) == 0) {
    // The console handed back a record that did not hold the data (or went through address 0).
    evict_one(rdram);
    // Searches again because prev may be the very record that was just evicted.
    walk();
  }
  const uint32_t f = rd32(rdram, kDmaFree);
  wr32(rdram, kDmaFree, rd32(rdram, f + dma::kNext));
  if (prev != 0) {
    const uint32_t next = rd32(rdram, prev + dma::kNext);
    wr32(rdram, f + dma::kNext, next);
    if (next != 0) wr32(rdram, next + dma::kPrevious, f);
    wr32(rdram, f + dma::kPrevious, prev);
    wr32(rdram, prev + dma::kNext, f);
  } else {
    const uint32_t head = rd32(rdram, kDmaInUse);
    wr32(rdram, f + dma::kPrevious, 0);
    wr32(rdram, f + dma::kNext, head);
    if (head != 0) wr32(rdram, head + dma::kPrevious, f);
    wr32(rdram, kDmaInUse, f);
  }
  // Cartridge transfers need an even device address. Rounding down keeps the list sorted, because
  // the starts of the other records in it are even too: one at or below a is also at or below a &
  // ~1.
  const uint32_t start = a & ~1u;
  wr32(rdram, f + dma::kStart, start);
  wr32(rdram, f + dma::kLife, dma::kFreshLife);
  const uint32_t buffer = rd32(rdram, f + dma::kBuffer);
  if (handle == 0) {
    // No handle reaches this data (the front end leaves the one of the high addresses unset): the
    // buffer plays as silence.
    std::fprintf(stderr, "Sample data at 0x%08X has no cartridge handle; it plays as silence\n", address);
    // The record stays in the list like a loaded one, so later requests for the range hit the
    // silence. No transfer is counted, so no completion is expected for it.
    call(rdram, ctx, kFillBytes, {buffer, 0, b});
    set_v0(ctx, f);
    return;
  }
  // The message array and the queue have room for 2N transfers between two ageings; more in one
  // frame (only with the records reused above) drain the completions first.
  if (rds32(rdram, kDmaTransfers) >= rds32(rdram, kDmaQueue + kQueueCapacity)) {
    drain_transfers(rdram, ctx, frame(0x18));
  }
  // The running count doubles as the index of the I/O message, so transfers between two drains
  // each have their own slot, from 0 to 2n - 1.
  const int32_t i = rds32(rdram, kDmaTransfers);
  wr32(rdram, kDmaTransfers, static_cast<uint32_t>(i + 1));
  const uint32_t m = rd32(rdram, kDmaMessages) + static_cast<uint32_t>(i) * io_record::kSize;
  wr8(rdram, m + io_record::kPriority, 0);
  wr32(rdram, m + io_record::kQueue, kDmaQueue);
  wr32(rdram, m + io_record::kMemory, buffer);
  wr32(rdram, m + io_record::kDevice, start);
  // Loads a full buffer whatever the length asked for, which is what lets later requests nearby
  // hit. The completion goes to kDmaQueue and is not awaited here.
  wr32(rdram, m + io_record::kBytes, b);
  call(rdram, ctx, os_call::kEPiStartDma, {handle, m, 0});
  set_v0(ctx, f);
}

// ---- the scheduler hooks ------------------------------------------------------------------------

void setAudioScheduler(uint8_t* rdram, quorl_context* ctx) { wr32(rdram, kScheduler, arg(ctx, 0)); }

// Needs the scheduler stored by setAudioScheduler. The client block carries two queues: notices,
// read by audioWaitRetrace, and task completions, read by buildAudioTask. Both are created before
// the client is added, so that they exist once the scheduler knows of it.
void audioSchedulerClientInit(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  namespace sc = scheduler_client;
  const uint32_t client = heap_alloc(rdram, ctx, sc::kSize);
  wr32(rdram, kSchedulerClient, client);
  call(rdram, ctx, os_call::kCreateMesgQueue, {client + sc::kNotices, client + sc::kNoticeBuffer, sc::kMessages});
  call(rdram, ctx, os_call::kCreateMesgQueue, {client + sc::kDone, client + sc::kDoneBuffer, sc::kMessages});
  call(rdram, ctx, os_call::kSchedulerAddClient, {rd32(rdram, kScheduler), client, client + sc::kNotices});
}

void audioWaitRetrace(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x28);
  const uint32_t notices = rd32(rdram, kSchedulerClient) + scheduler_client::kNotices;
  const uint32_t message = frame(0x18), extra = frame(0x1C);
  do {
    receive(rdram, ctx, notices, message, os_call::kBlock);
    // A second notice already waiting is taken off unread, which shortens a backlog by up to two
    // per pass; only the first one's leading halfword decides whether the wait ends.
    receive(rdram, ctx, notices, extra, os_call::kNoBlock);
  } while (rds16(rdram, rd32(rdram, message)) != 1);
}

// Besides filling in the task, this sends it and waits for it. The task lies in this function's
// stack frame, so returning before the completion arrives would leave the scheduler with a pointer
// to memory that may be reused.
void buildAudioTask(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t record = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x80);
  namespace t = audio_task;
  const uint32_t task = frame(0x18), done = frame(0x70);
  const uint32_t client = rd32(rdram, kSchedulerClient);
  const std::pair<uint32_t, uint32_t> words[] = {
      {t::kNext, 0},
      {t::kFlags, t::kNeedsSignalProcessor},
      {t::kType, t::kAudioTask},
      {t::kTaskFlags, 0},
      {t::kBoot, kBootCode},
      {t::kBootSize, kBootCodeSize},
      {t::kCode, rd32(rdram, record + frame_record::kMicrocode)},
      {t::kCodeSize, kMicrocodeSize},
      {t::kData, rd32(rdram, record + frame_record::kMicrocodeData)},
      {t::kDataSize, kMicrocodeDataSize},
      {t::kStack, 0},
      {t::kStackSize, 0},
      {t::kOutput, 0},
      {t::kOutputSize, 0},
      {t::kList, rd32(rdram, record + frame_record::kList)},
      {t::kListSize, rd32(rdram, record + frame_record::kLength)},
      {t::kYield, 0},
      {t::kYieldSize, 0},
      {t::kDoneQueue, client + scheduler_client::kDone},
      {t::kDoneMessage, done},
  };
  for (const auto& [offset, value] : words) wr32(rdram, task + offset, value);
  const uint32_t queue = call(rdram, ctx, os_call::kSchedulerGetCommandQueue, {rd32(rdram, kScheduler)});
  call(rdram, ctx, os_call::kSendMesg, {queue, task, os_call::kBlock});
  receive(rdram, ctx, client + scheduler_client::kDone, frame(0x74), os_call::kBlock);
}

// ---- start-up and the audio thread --------------------------------------------------------------

void startAudioManager(uint8_t* rdram, quorl_context* ctx) {
  // Order matters: the sample cache and output rate feed the configuration, the synthesizer starts
  // from it, the frame sizes use the rate kAiSetFrequency returned rather than the one requested,
  // and the thread starts last, since it reads the command list and frame buffers.
  const uint32_t c = arg(ctx, 0), hz = arg(ctx, 1), effect = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x48);
  namespace cfg = synth_config;
  const uint32_t config = frame(0x20);
  wr32(rdram, config + cfg::kVoices, rd32(rdram, c + 0x04));
  wr32(rdram, config + cfg::kPhysicalVoices, rd32(rdram, c + 0x04));
  wr32(rdram, config + cfg::kUpdates, rd32(rdram, c + 0x28));
  wr32(rdram, config + cfg::kDmaSetUp, call(rdram, ctx, kInitSampleDma, {rd32(rdram, c + 0x38), rd32(rdram, c + 0x3C)}));
  wr8(rdram, config + cfg::kEffectType, static_cast<uint8_t>(effect));
  wr32(rdram, config + cfg::kOutputRate, call(rdram, ctx, os_call::kAiSetFrequency, {rd32(rdram, c + 0x2C)}));
  wr32(rdram, config + cfg::kHeap, call(rdram, ctx, kMusicHeapAddress));
  call(rdram, ctx, kStartSynthesizer, {kSynthRecord, config});
  const uint32_t max = call(rdram, ctx, kAudioFrameSizes,
                            {rd32(rdram, c + 0x34), rd32(rdram, config + cfg::kOutputRate), hz, kLowWaterPercent});
  wr32(rdram, kCommandList, heap_alloc(rdram, ctx, rd32(rdram, c + 0x30) * 8));
  const uint32_t buffers = heap_alloc(rdram, ctx, kFrameBufferCount * frame_buffer::kSize);
  wr32(rdram, kFrameBuffers, buffers);
  for (uint32_t k = 0; k < kFrameBufferCount; k++) {
    // Four bytes a sample, a 16-bit left and right pair. max comes from audioFrameSizes and
    // exceeds the longest frame by the low-water amount.
    wr32(rdram, buffers + k * frame_buffer::kSize + frame_buffer::kAddress, heap_alloc(rdram, ctx, max * 4));
  }
  const uint32_t stack = heap_alloc(rdram, ctx, kStackSize);
  wr32(rdram, kStack, stack);
  call(rdram, ctx, os_call::kCreateThread, {kThread, kThreadId, kAudioThreadMain.vram, 0},
       {stack + kStackSize, rd32(rdram, c + 0x0C)});
  call(rdram, ctx, os_call::kStartThread, {kThread});
}

// Each pass waits on the hook, hands the output the frame built in the pass before, then builds
// and submits the next, so a frame is queued for playing one pass after its commands were
// submitted.
void audioThreadMain(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x40);
  const uint32_t record = frame(0x18), count = frame(0x28);
  const uint32_t list = rd32(rdram, kCommandList);
  wr32(rdram, record + frame_record::kList, list);
  wr32(rdram, record + frame_record::kMicrocode, kMicrocode);
  wr32(rdram, record + frame_record::kMicrocodeData, kMicrocodeData);
  wr32(rdram, count, 0);
  auto hook = [&](uint32_t offset) { return rd32(rdram, rd32(rdram, kHookTable) + offset); };
  call(rdram, ctx, hook(hook_table::kInit), {rd32(rdram, kHookTable)});
  uint32_t k = 0;
  for (;;) {
    call(rdram, ctx, hook(hook_table::kWait));
    uint32_t status = call(rdram, ctx, os_call::kAiGetStatus);
    uint32_t queued = call(rdram, ctx, os_call::kAiGetLength);
    while ((status & os_call::kOutputFull) != 0) {
      call(rdram, ctx, hook(hook_table::kWait));
      status = call(rdram, ctx, os_call::kAiGetStatus);
      queued = call(rdram, ctx, os_call::kAiGetLength);
    }
    call(rdram, ctx, kAgeSampleDma);
    const uint32_t last = rd32(rdram, kLastSubmitted);
    // count still holds the previous pass's command count. It is 0 on the first pass and after a
    // build with no clients, which keeps an old buffer from being queued again.
    if (rd32(rdram, count) != 0 && last != 0) {
      call(rdram, ctx, os_call::kAiSetNextBuffer,
           {rd32(rdram, last + frame_buffer::kAddress), rd32(rdram, last + frame_buffer::kSamples) * 4});
    }
    const uint32_t buffer = rd32(rdram, kFrameBuffers) + k * frame_buffer::kSize;
    // The length was read before the buffer above was queued, so it leaves that buffer out;
    // shifting by 2 turns bytes into samples.
    const uint32_t samples = call(rdram, ctx, kChooseFrameSamples, {queued >> 2});
    wr32(rdram, buffer + frame_buffer::kSamples, samples);
    const uint32_t p = to_physical(rdram, ctx, rd32(rdram, buffer + frame_buffer::kAddress));
    const uint32_t end = call(rdram, ctx, kBuildAudioFrame, {list, count, p, samples});
    if (rd32(rdram, count) != 0) {
      wr32(rdram, record + frame_record::kLength, static_cast<uint32_t>((static_cast<int32_t>(end - list) >> 3) * 8));
      call(rdram, ctx, hook(hook_table::kSubmit), {record});
      wr32(rdram, kLastSubmitted, buffer);
    }
    k = (k + 1) % kFrameBufferCount;
  }
}

// ---- frame lengths ------------------------------------------------------------------------------

void audioFrameSizes(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t retraces = arg(ctx, 0), rate = arg(ctx, 1), hz = arg(ctx, 2), percent = arg(ctx, 3);
  // With 1 retrace, a rate of 32000, 60 Hz and a piece of 184, n is 32059 / 60 = 534, m is 2 * 184
  // + 184 = 552, and the short and long frames are 368 and 736. At 25 percent w is 138 and the
  // result 874. The added piece makes m larger than n even when n is an exact multiple.
  const uint32_t n = div_u32(rate * retraces + hz - 1, hz, kAudioFrameSizes.vram + 0x24);
  const uint32_t piece = static_cast<uint32_t>(kFrameSamples);
  const uint32_t m = (n / piece) * piece + piece;
  wr32(rdram, kFrameLength, m);
  wr32(rdram, kShortFrame, m - piece);
  wr32(rdram, kLongFrame, m + piece);
  const uint32_t w = m * percent / 100;
  wr32(rdram, kLowWater, w);
  set_v0(ctx, w + m + piece);
}

// Steers the queued amount towards the band from w to w + piece. A reading inside it arms one
// correction; the next reading outside spends that on a single short or long frame, and normal
// frames follow until the band is met again. With w = 138, piece = 184 and m = 552, a reading of
// 200 arms it, 400 then gives 368, and another 400 gives 552.
void chooseFrameSamples(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t q = arg(ctx, 0);
  const uint32_t w = rd32(rdram, kLowWater), m = rd32(rdram, kFrameLength);
  const uint32_t piece = static_cast<uint32_t>(kFrameSamples);
  const bool pending = rd32(rdram, kCorrection) != 0;
  if (q > w + piece) {
    if (pending) wr32(rdram, kCorrection, 0);
    set_v0(ctx, pending ? rd32(rdram, kShortFrame) : m);
  } else if (q >= w) {
    wr32(rdram, kCorrection, 1);
    set_v0(ctx, m);
  } else {
    if (pending) wr32(rdram, kCorrection, 0);
    set_v0(ctx, pending ? rd32(rdram, kLongFrame) : m);
  }
}

// ---- the player's heap and the byte helpers -----------------------------------------------------

void musicHeapInit(uint8_t* rdram, quorl_context* ctx) {
  // Has to run before startAudioManager, whose buffers, records and thread stack are all allocated
  // from this heap.
  const uint32_t region = arg(ctx, 0), length = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  call(rdram, ctx, kFillBytes, {region, 0, length});
  call(rdram, ctx, kAudioHeapInit, {kPlayerHeap, region, length});
}

void musicHeapAlloc(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t size = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  // The size travels as the fifth argument, in the second list.
  set_v0(ctx, call(rdram, ctx, kAudioHeapAlloc, {0, 0, kPlayerHeap, 1}, {size}));
}

void musicHeapUsed(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, rd32(rdram, kPlayerHeap + heap::kCurrent) - rd32(rdram, kPlayerHeap + heap::kBase));
}

void musicHeapAddress(uint8_t*, quorl_context* ctx) { set_v0(ctx, kPlayerHeap); }

void fillBytes(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t dst = arg(ctx, 0), count = arg(ctx, 2);
  const uint8_t value = static_cast<uint8_t>(arg(ctx, 1));
  for (uint32_t i = 0; i < count; i++) wr8(rdram, dst + i, value);
}

void moveBytes(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t dst = arg(ctx, 0), src = arg(ctx, 1), count = arg(ctx, 2);
  // Overlap decides the direction. With dst = src + 1 a forward copy would spread the first byte
  // over the rest, so the copy starts at the end; i runs from count down to 1, which keeps the
  // unsigned index from wrapping.
  if (src < dst) {
    for (uint32_t i = count; i > 0; i--) wr8(rdram, dst + i - 1, rd8(rdram, src + i - 1));
  } else {
    for (uint32_t i = 0; i < count; i++) wr8(rdram, dst + i, rd8(rdram, src + i));
  }
}

}  // namespace game::audio
