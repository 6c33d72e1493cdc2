// The standard synthesizer's filter constructors and parameter handlers: the two buses, the sample
// load, the resampler, the envelope mixer and the output (save) filter. A handler passes the
// requests it does not act on to its source filter's handler.
#include "game/audio/heap.h"
#include "game/audio/library.h"
#include "game/audio/std_synth.h"
#include "game/audio/synth.h"
#include "game/console_call.h"

namespace game::audio {
namespace {

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
int32_t sarg(const quorl_context* ctx, int n) { return static_cast<int32_t>(arg(ctx, n)); }
uint32_t sx(int32_t v) { return static_cast<uint32_t>(v); }

// The size is the fifth argument, so it is passed on the stack.
uint32_t heap_alloc(uint8_t* rdram, quorl_context* ctx, uint32_t h, uint32_t count, uint32_t size) {
  return call(rdram, ctx, kAudioHeapAlloc, {0, 0, h, count}, {size});
}

// Pull and handler are given as console addresses, because filters reach each other through
// addresses held in console memory.
void filter_init(uint8_t* rdram, quorl_context* ctx, uint32_t f, uint32_t pull, uint32_t param, int32_t kind) {
  call(rdram, ctx, kAudioFilterInit, {f, pull, param, sx(kind)});
}

// Passes the request on to the filter's source, when it has one.
void pass_on(uint8_t* rdram, quorl_context* ctx, uint32_t f, int32_t request, uint32_t value) {
  // A source of zero marks the end of the chain, and the request stops there.
  const uint32_t source = rd32(rdram, f + filter::kSource);
  if (source != 0) call(rdram, ctx, rd32(rdram, source + filter::kParam), {source, sx(request), value});
}

void bus_init(uint8_t* rdram, quorl_context* ctx, uint32_t pull, uint32_t param, int32_t kind) {
  Frame frame(rdram, ctx, 0x20);
  // Both bus constructors receive the same three arguments, so they are read here. The source
  // array remains the caller's storage; the bus keeps only its address.
  const uint32_t bus = arg(ctx, 0), sources = arg(ctx, 1), capacity = arg(ctx, 2);
  filter_init(rdram, ctx, bus, pull, param, kind);
  wr32(rdram, bus + bus_filter::kSourceCount, 0);
  wr32(rdram, bus + bus_filter::kCapacity, capacity);
  wr32(rdram, bus + bus_filter::kSources, sources);
}

// Request 2 appends a source. The capacity is not checked: the constructor adds one source per
// physical voice to an array of that many.
void bus_param(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t bus = arg(ctx, 0);
  if (sarg(ctx, 1) == request::kAddSource) {
    // The count doubles as the index of the next free slot: with three sources the new one goes 12
    // bytes into the array and the count becomes 4.
    const uint32_t n = rd32(rdram, bus + bus_filter::kSourceCount);
    wr32(rdram, rd32(rdram, bus + bus_filter::kSources) + 4 * n, arg(ctx, 2));
    wr32(rdram, bus + bus_filter::kSourceCount, n + 1);
  }
  set_v0(ctx, 0);
}

// The wave's loop start, end and count, or zeros without a loop record.
void take_loop(uint8_t* rdram, uint32_t f, uint32_t loop) {
  // All three fields are written in either case, so a wave without a loop does not inherit the
  // loop of the wave before it.
  const bool has = loop != 0;
  wr32(rdram, f + load_filter::kLoopStart, has ? rd32(rdram, loop + wave_loop::kStart) : 0);
  wr32(rdram, f + load_filter::kLoopEnd, has ? rd32(rdram, loop + wave_loop::kEnd) : 0);
  wr32(rdram, f + load_filter::kLoopsLeft, has ? rd32(rdram, loop + wave_loop::kCount) : 0);
}

}  // namespace

// The two bus constructors differ only in the pull, handler and kind they register; the record is
// the same.
void initAuxBusFilter(uint8_t* rdram, quorl_context* ctx) {
  bus_init(rdram, ctx, kPullAuxBusFilter.vram, kSetBusFilterParam.vram, filter::kAuxBusKind);
}

void initMainBusFilter(uint8_t* rdram, quorl_context* ctx) {
  bus_init(rdram, ctx, kPullMainBusFilter.vram, kSetMainBusFilterParam.vram, filter::kMainBusKind);
}

void setBusFilterParam(uint8_t* rdram, quorl_context* ctx) { bus_param(rdram, ctx); }

void setMainBusFilterParam(uint8_t* rdram, quorl_context* ctx) { bus_param(rdram, ctx); }

void initLoadFilter(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t f = arg(ctx, 0), dma_set_up = arg(ctx, 1), h = arg(ctx, 2);
  // The ADPCM pull is a starting value; kSetWaveTable selects the pull that fits the wave's type.
  filter_init(rdram, ctx, f, kPullAdpcmLoad.vram, kSetLoadFilterParam.vram, filter::kLoadKind);
  // Two buffers of equal size: the running decoder state, and a copy of the state to resume from
  // at the loop start, which kSetWaveTable fills.
  wr32(rdram, f + load_filter::kDecoderState, heap_alloc(rdram, ctx, h, 1, load_filter::kStateSize));
  wr32(rdram, f + load_filter::kLoopState, heap_alloc(rdram, ctx, h, 1, load_filter::kStateSize));
  // The argument is a function's address. It is called with the address of this filter's DMA state
  // slot, and its result is kept as the DMA routine.
  wr32(rdram, f + load_filter::kDma, call(rdram, ctx, dma_set_up, {f + load_filter::kDmaState}));
  wr32(rdram, f + load_filter::kLastSample, 0);
  wr32(rdram, f + load_filter::kFirst, 1);
  wr32(rdram, f + load_filter::kNextSource, 0);
  // The console leaves the wave-table word as the heap held it, and a reset before the first
  // wave (a voice stopped before it starts) reads a wave record through it. No wave yet: such a
  // reset leaves the wave fields alone.
  wr32(rdram, f + load_filter::kWaveTable, 0);
}

// The sample load ends the chain: requests other than these two are dropped, not passed to a
// source.
void setLoadFilterParam(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t f = arg(ctx, 0), value = arg(ctx, 2);
  switch (sarg(ctx, 1)) {
    case request::kReset: {
      wr32(rdram, f + load_filter::kLastSample, 0);
      wr32(rdram, f + load_filter::kFirst, 1);
      wr32(rdram, f + load_filter::kSamples, 0);
      const uint32_t wave = rd32(rdram, f + load_filter::kWaveTable);
      if (wave == 0) break;
      // Rewinds to the start of the current wave, so the same note can play again without a new
      // kSetWaveTable.
      wr32(rdram, f + load_filter::kNextSource, rd32(rdram, wave + wave_table::kBase));
      const uint8_t type = rd8(rdram, wave + wave_table::kType);
      const uint32_t loop = rd32(rdram, wave + wave_table::kLoop);
      // Playing uses up the loop count, so it is taken afresh from the wave. The loop's start and
      // end do not change during play and still hold from kSetWaveTable.
      if ((type == wave_table::kAdpcm || type == wave_table::kRaw16) && loop != 0) {
        wr32(rdram, f + load_filter::kLoopsLeft, rd32(rdram, loop + wave_loop::kCount));
      }
      break;
    }
    case request::kSetWaveTable: {
      const uint32_t wave = value;
      wr32(rdram, f + load_filter::kWaveTable, wave);
      wr32(rdram, f + load_filter::kNextSource, rd32(rdram, wave + wave_table::kBase));
      wr32(rdram, f + load_filter::kSamples, 0);
      const uint8_t type = rd8(rdram, wave + wave_table::kType);
      const uint32_t loop = rd32(rdram, wave + wave_table::kLoop);
      // The type selects both the pull and the loop set-up. A type that is neither of the two
      // leaves the pull and the loop fields as they were.
      if (type == wave_table::kAdpcm) {
        wr32(rdram, f + filter::kPull, kPullAdpcmLoad.vram);
        const int32_t length = rds32(rdram, wave + wave_table::kLength);
        // Rounds the length down to whole ADPCM frames; with nine-byte frames, 100 would become
        // 99. The result goes into the wave record itself, so other users of that wave see it too,
        // and repeating the step changes nothing.
        wr32(rdram, wave + wave_table::kLength, sx(length / kAdpcmFrameBytes * kAdpcmFrameBytes));
        const uint32_t book = rd32(rdram, wave + wave_table::kBook);
        // Codebook size in bytes: each order of each predictor has eight 16-bit coefficients.
        // Order 2 with 4 predictors gives 128.
        wr32(rdram, f + load_filter::kBookSize,
             rd32(rdram, book + codebook::kOrder) * 16 * rd32(rdram, book + codebook::kPredictors));
        take_loop(rdram, f, loop);
        // ADPCM decoding depends on earlier samples, so a jump to the loop start needs the decoder
        // state recorded for that point. Raw samples need none, and their branch copies nothing.
        if (loop != 0) {
          call(rdram, ctx, kCopyAudioBytes,
               {loop + wave_loop::kState, rd32(rdram, f + load_filter::kLoopState), load_filter::kStateSize});
        }
      } else if (type == wave_table::kRaw16) {
        wr32(rdram, f + filter::kPull, kPullRawLoad.vram);
        take_loop(rdram, f, loop);
      }
      break;
    }
    default:
      break;
  }
}

void initResampleFilter(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t f = arg(ctx, 0), h = arg(ctx, 1);
  filter_init(rdram, ctx, f, kPullResampleFilter.vram, kAlResampleParam.vram, filter::kResampleKind);
  // The resampler's history between frames lives in this heap block; kFirst set to 1 tells the
  // first RESAMPLE not to continue from it.
  wr32(rdram, f + resampler::kState, heap_alloc(rdram, ctx, h, 1, resampler::kStateSize));
  wrf(rdram, f + resampler::kFraction, 0.0f);
  wr32(rdram, f + resampler::kFirst, 1);
  wr32(rdram, f + resampler::kMotion, 0);
  wrf(rdram, f + resampler::kRatio, 1.0f);
  wr32(rdram, f + resampler::kUnityPitch, 0);
  // Head and tail both zero mean an empty update queue.
  wr32(rdram, f + resampler::kUpdateHead, 0);
  wr32(rdram, f + resampler::kUpdateTail, 0);
}

void alResampleParam(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  const uint32_t f = arg(ctx, 0), value = arg(ctx, 2);
  const int32_t req = sarg(ctx, 1);
  switch (req) {
    case request::kSetSource:
      wr32(rdram, f + filter::kSource, value);
      break;
    case request::kReset:
      // Reset restarts the history and drops the fraction, the unity flag and the motion, but
      // leaves the ratio and any queued updates in place.
      wr32(rdram, f + resampler::kFirst, 1);
      wr32(rdram, f + resampler::kMotion, 0);
      wr32(rdram, f + resampler::kUnityPitch, 0);
      wrf(rdram, f + resampler::kFraction, 0.0f);
      // The reset travels down the chain so that the source rewinds together with this filter.
      pass_on(rdram, ctx, f, request::kReset, 0);
      break;
    case request::kSetPitch:
      // The value carries the bits of a float, stored without conversion: 1.0 must arrive as
      // 0x3F800000, not as the integer 1.
      wr32(rdram, f + resampler::kRatio, value);
      break;
    case request::kUnityPitch:
      // Nothing but a reset clears this flag in the handler; a later kSetPitch changes the ratio
      // and leaves it set.
      wr32(rdram, f + resampler::kUnityPitch, 1);
      break;
    case request::kStart:
      wr32(rdram, f + resampler::kMotion, 1);
      pass_on(rdram, ctx, f, request::kStart, 0);
      break;
    default:
      // Forwarded with its original value, which is how a request such as kSetWaveTable gets
      // through this filter to a sample load below it.
      pass_on(rdram, ctx, f, req, value);
      break;
  }
  set_v0(ctx, 0);
}

void initEnvMixerFilter(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t e = arg(ctx, 0), h = arg(ctx, 1);
  filter_init(rdram, ctx, e, kPullEnvMixer.vram, kSetEnvMixerParam.vram, filter::kEnvMixerKind);
  // Mixer state carried from one frame to the next; as with the resampler, kFirst marks it as not
  // yet valid.
  wr32(rdram, e + env_mixer::kState, heap_alloc(rdram, ctx, h, 1, env_mixer::kStateSize));
  wr32(rdram, e + env_mixer::kFirst, 1);
  wr32(rdram, e + env_mixer::kMotion, 0);
  wr16(rdram, e + env_mixer::kVolume, 1);
  wr16(rdram, e + env_mixer::kLeftTarget, 1);
  wr16(rdram, e + env_mixer::kRightTarget, 1);
  wr16(rdram, e + env_mixer::kLeftVolume, 1);
  wr16(rdram, e + env_mixer::kRightVolume, 1);
  wr16(rdram, e + env_mixer::kDry, 0);
  wr16(rdram, e + env_mixer::kWet, 0);
  // Only the left rate: the right one is derived before its first use.
  wr16(rdram, e + env_mixer::kLeftRate, 1);
  wr16(rdram, e + env_mixer::kLeftFraction, 0);
  wr32(rdram, e + env_mixer::kPlayed, 0);
  wr32(rdram, e + env_mixer::kSegment, 0);
  wr16(rdram, e + env_mixer::kPan, 0);
  // An empty queue needs both words at zero, since kAddUpdate tests the tail to decide where to
  // link.
  wr32(rdram, e + env_mixer::kQueueHead, 0);
  wr32(rdram, e + env_mixer::kQueueTail, 0);
  wr32(rdram, e + env_mixer::kSources, 0);
}

void setEnvMixerParam(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  const uint32_t e = arg(ctx, 0), value = arg(ctx, 2);
  const int32_t req = sarg(ctx, 1);
  switch (req) {
    case request::kSetSource:
      wr32(rdram, e + filter::kSource, value);
      break;
    case request::kAddUpdate: {
      const uint32_t tail = rd32(rdram, e + env_mixer::kQueueTail);
      // Appends in constant time: an empty queue links the record from the head, any other from
      // the last record's next field. Code that drains the queue must zero the tail as well, or
      // the next update is linked behind a record already consumed.
      wr32(rdram, tail != 0 ? tail + update::kNext : e + env_mixer::kQueueHead, value);
      // The queue keeps the record's address, not a copy, and does not touch its next field, so
      // the sender must have set that link and must keep the record alive.
      wr32(rdram, e + env_mixer::kQueueTail, value);
      break;
    }
    case request::kReset:
      // Only these three fields go back to their initial values; pan, targets, rates and queued
      // updates stay as they are.
      wr32(rdram, e + env_mixer::kFirst, 1);
      wr32(rdram, e + env_mixer::kMotion, 0);
      wr16(rdram, e + env_mixer::kVolume, 1);
      // The caller's value goes along with the reset, whereas the resampler's handler sends 0.
      pass_on(rdram, ctx, e, request::kReset, value);
      break;
    case request::kStart:
      wr32(rdram, e + env_mixer::kMotion, env_mixer::kPlaying);
      pass_on(rdram, ctx, e, request::kStart, value);
      break;
    default:
      pass_on(rdram, ctx, e, req, value);
      break;
  }
  set_v0(ctx, 0);
}

void initSaveFilter(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  const uint32_t f = arg(ctx, 0);
  filter_init(rdram, ctx, f, kPullSaveFilter.vram, kSetSaveFilterParam.vram, filter::kSaveKind);
  // No output yet: pullSaveFilter writes to whatever address is stored here, so kSetOutput has to
  // come before the first pull.
  wr32(rdram, f + save_filter::kOutput, 0);
  wr32(rdram, f + save_filter::kFirst, 1);
}

// Requests other than these two stop here and do not reach the source.
void setSaveFilterParam(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t f = arg(ctx, 0), value = arg(ctx, 2);
  switch (sarg(ctx, 1)) {
    case request::kSetSource:
      wr32(rdram, f + filter::kSource, value);
      break;
    case request::kSetOutput:
      // pullSaveFilter reads this address anew on each pull, so a new output buffer takes effect
      // with the next frame pulled.
      wr32(rdram, f + save_filter::kOutput, value);
      break;
    default:
      break;
  }
  set_v0(ctx, 0);
}

}  // namespace game::audio
