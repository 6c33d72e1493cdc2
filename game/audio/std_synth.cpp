// The standard synthesizer's set-up and close, its effect, the frame driver that runs the clients
// and pulls the output filter piece by piece, the voice lists, the update free list and the
// microsecond conversion.
#include <algorithm>

#include "game/audio/command_list.h"
#include "game/audio/heap.h"
#include "game/audio/library.h"
#include "game/audio/std_synth.h"
#include "game/audio/synth.h"
#include "game/console_call.h"
#include "runtime/float_convert.h"

namespace game::audio {
namespace {

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
uint32_t sx(int32_t v) { return static_cast<uint32_t>(v); }

uint32_t std_synth_record(const uint8_t* rdram) { return rd32(rdram, kStdSynth); }

// The size is the fifth argument, so it travels in the second list, on the stack.
uint32_t heap_alloc(uint8_t* rdram, quorl_context* ctx, uint32_t h, uint32_t count, uint32_t size) {
  return call(rdram, ctx, kAudioHeapAlloc, {0, 0, h, count}, {size});
}

// Microseconds at the synthesizer's rate, the product in single precision, divided by the double
// at `divisor` and rounded half up in double precision, narrowed to single and truncated.
int32_t micros_to_samples(const uint8_t* rdram, uint32_t s, int32_t micros, uint32_t divisor) {
  // Single precision keeps 24 significant bits, so a large product is already rounded before the
  // division: 16667 microseconds at a rate of 22050 give 367507350, which becomes 367507360. Doing
  // this product in double or integer arithmetic could change the sample counts.
  const float product =
      static_cast<float>(micros) * static_cast<float>(rds32(rdram, s + std_synth::kOutputRate));
  const double q = static_cast<double>(product) / rdd(rdram, divisor) + 0.5;
  return quorl::trunc_w_s(static_cast<float>(q));
}

// The client whose next call comes soonest, the first of equals. The console starts from the
// largest difference and takes no client when every difference is that large, and then reads
// the next-call time through a null record; the first client has that same time, so it is taken.
uint32_t next_client(const uint8_t* rdram, uint32_t s) {
  const uint32_t now = rd32(rdram, s + std_synth::kCurrentTime);
  const uint32_t first = rd32(rdram, s + std_synth::kClients);
  uint32_t chosen = first;
  int32_t delta = 0x7FFFFFFF;
  for (uint32_t c = first; c != 0; c = rd32(rdram, c + client::kNext)) {
    // The difference is signed, so the choice still holds when the counter wraps: with now at
    // 0xFFFFFFF0 and a next call at 0x10, d is 32. An overdue client gives a negative d and goes
    // ahead of later ones.
    const int32_t d = static_cast<int32_t>(rd32(rdram, c + client::kNextCall) - now);
    if (d < delta) {
      chosen = c;
      delta = d;
    }
  }
  return chosen;
}

// The voice has one pair of links, at its start, so it must leave its present list before it joins
// the list at `head`.
void relink(uint8_t* rdram, quorl_context* ctx, uint32_t v, uint32_t head) {
  call(rdram, ctx, kUnlinkAudioNode, {v});
  call(rdram, ctx, kLinkAudioNode, {v, head});
}

}  // namespace

void initStdSynth(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  // Only the first set-up counts: while the word is set, a later call leaves the existing
  // synthesizer as it is.
  if (std_synth_record(rdram) != 0) return;
  // The word is written before the build, so a lookup made while newStdSynth runs already finds
  // this record.
  wr32(rdram, kStdSynth, arg(ctx, 0));
  call(rdram, ctx, kNewStdSynth, {arg(ctx, 0), arg(ctx, 1)});
}

void closeStdSynth(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  // Closing drops the clients and then the word at kStdSynth, after which initStdSynth can build
  // again. The blocks taken from the heap are not given back here.
  if (std_synth_record(rdram) == 0) return;
  call(rdram, ctx, kClearSynthClients, {arg(ctx, 0)});
  wr32(rdram, kStdSynth, 0);
}

void clearSynthClients(uint8_t* rdram, quorl_context* ctx) { wr32(rdram, arg(ctx, 0) + std_synth::kClients, 0); }

void clearSynthClientsCopy(uint8_t* rdram, quorl_context* ctx) { wr32(rdram, arg(ctx, 0), 0); }

// Builds the filters from the output end and then connects them, so that a pull runs save filter,
// main bus, optional effect, auxiliary bus, envelope mixers, resamplers, loads. Commands come out
// in the opposite order, as a filter needs its source's samples first.
void newStdSynth(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x30);
  const uint32_t s = arg(ctx, 0), c = arg(ctx, 1);
  const uint32_t h = rd32(rdram, c + synth_config::kHeap);
  const uint32_t voices = rd32(rdram, c + synth_config::kPhysicalVoices);
  wr32(rdram, s + std_synth::kClients, 0);
  wr32(rdram, s + std_synth::kPhysicalVoices, voices);
  wr32(rdram, s + std_synth::kCurrentTime, 0);
  wr32(rdram, s + std_synth::kParamTime, 0);
  wr32(rdram, s + std_synth::kOutputRate, rd32(rdram, c + synth_config::kOutputRate));
  wr32(rdram, s + std_synth::kPieceSamples, std_synth::kLargestPiece);
  wr32(rdram, s + std_synth::kDmaSetUp, rd32(rdram, c + synth_config::kDmaSetUp));

  const uint32_t output = heap_alloc(rdram, ctx, h, 1, save_filter::kSize);
  call(rdram, ctx, kInitSaveFilter, {output});
  wr32(rdram, s + std_synth::kOutput, output);

  const uint32_t aux = heap_alloc(rdram, ctx, h, 1, bus_filter::kAuxSize);
  wr32(rdram, s + std_synth::kAuxBus, aux);
  wr32(rdram, s + std_synth::kAuxBuses, 1);
  // One 4-byte slot for each physical voice, because the loop below adds each voice's mixer to
  // this bus exactly once.
  const uint32_t aux_sources = heap_alloc(rdram, ctx, h, voices, 4);
  call(rdram, ctx, kInitAuxBusFilter, {aux, aux_sources, voices});

  const uint32_t main = heap_alloc(rdram, ctx, h, 1, bus_filter::kSize);
  wr32(rdram, s + std_synth::kMainBus, main);
  const uint32_t main_sources = heap_alloc(rdram, ctx, h, voices, 4);
  call(rdram, ctx, kInitMainBusFilter, {main, main_sources, voices});

  // The main bus gets one source here: the effect, which itself reads auxiliary bus 0, or that bus
  // directly. Without either connection the voices would not reach the output.
  if (rd8(rdram, c + synth_config::kEffectType) != synth_config::kNoEffect) {
    call(rdram, ctx, kAllocStdSynthEffect, {s, 0, c, h});
  } else {
    call(rdram, ctx, kSetMainBusFilterParam, {main, sx(request::kAddSource), aux});
  }

  // The three heads must be empty before the voice loop links its first node into the free list.
  for (uint32_t list : {std_synth::kFreeVoices, std_synth::kAllocatedVoices, std_synth::kReleasedVoices}) {
    wr32(rdram, s + list + link::kNext, 0);
    wr32(rdram, s + list + link::kPrevious, 0);
  }

  // The voices lie in one block, so voice 2 starts 440 bytes in.
  const uint32_t block = heap_alloc(rdram, ctx, h, voices, std_voice::kSize);
  const uint32_t dma_set_up = rd32(rdram, s + std_synth::kDmaSetUp);
  for (uint32_t i = 0; i < voices; ++i) {
    const uint32_t v = block + std_voice::kSize * i;
    const uint32_t load = v + std_voice::kLoad, resample = v + std_voice::kResampler, mixer = v + std_voice::kEnvMixer;
    call(rdram, ctx, kLinkAudioNode, {v, s + std_synth::kFreeVoices});
    wr32(rdram, v + std_voice::kVoice, 0);
    call(rdram, ctx, kInitLoadFilter, {load, dma_set_up, h});
    // From here each filter is made the source of the next, load to resampler to mixer, and the
    // mixer joins the auxiliary bus. This wiring does not wait for a voice to be assigned; a mixer
    // that is not playing simply adds no commands.
    call(rdram, ctx, kSetLoadFilterParam, {load, sx(request::kSetSource), 0});
    call(rdram, ctx, kInitResampleFilter, {resample, h});
    call(rdram, ctx, kAlResampleParam, {resample, sx(request::kSetSource), load});
    call(rdram, ctx, kInitEnvMixerFilter, {mixer, h});
    call(rdram, ctx, kSetEnvMixerParam, {mixer, sx(request::kSetSource), resample});
    call(rdram, ctx, kSetBusFilterParam, {aux, sx(request::kAddSource), mixer});
    wr32(rdram, v + std_voice::kChannel, mixer);
  }

  call(rdram, ctx, kSetSaveFilterParam, {output, sx(request::kSetSource), main});

  const uint32_t count = rd32(rdram, c + synth_config::kUpdates);
  const uint32_t updates = heap_alloc(rdram, ctx, h, count, update::kSize);
  wr32(rdram, s + std_synth::kFreeUpdates, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t u = updates + update::kSize * i;
    // Each record is pushed at the head, so with three records the list runs 2, 1, 0 and
    // allocStdUpdate hands out the last one first.
    wr32(rdram, u + update::kNext, rd32(rdram, s + std_synth::kFreeUpdates));
    wr32(rdram, s + std_synth::kFreeUpdates, u);
  }
  wr32(rdram, s + std_synth::kHeap, h);
}

void allocStdSynthEffect(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t s = arg(ctx, 0), c = arg(ctx, 2), h = arg(ctx, 3);
  const int32_t b = static_cast<int16_t>(arg(ctx, 1));
  // The index counts whole auxiliary bus records of 76 bytes. newStdSynth allocates one, so 0 is
  // the only index that has a record behind it.
  const uint32_t bus = rd32(rdram, s + std_synth::kAuxBus) + bus_filter::kAuxSize * sx(b);
  const uint32_t e = bus + bus_filter::kEffect;
  call(rdram, ctx, kAlFxNew, {e, c, h});
  call(rdram, ctx, kSetEffectSource, {e, sx(request::kSetSource), bus});
  call(rdram, ctx, kSetMainBusFilterParam, {rd32(rdram, s + std_synth::kMainBus), sx(request::kAddSource), e});
  set_v0(ctx, e);
}

// Works in two passes: first it runs the handler of each client that falls due within the frame,
// then it pulls the output filter in pieces, where the mixers apply the updates that have come
// due.
void buildStdAudioFrame(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x38);
  const uint32_t start = arg(ctx, 0), count = arg(ctx, 1);
  uint32_t out = arg(ctx, 2);
  int32_t length = static_cast<int32_t>(arg(ctx, 3));
  const uint32_t s = std_synth_record(rdram);
  // With no client the list stays empty: the count is 0, the end equals the start, and the sample
  // time does not advance.
  if (rd32(rdram, s + std_synth::kClients) == 0) {
    wr32(rdram, count, 0);
    set_v0(ctx, start);
    return;
  }
  auto now = [&] { return rd32(rdram, s + std_synth::kCurrentTime); };
  auto param_time = [&] { return rd32(rdram, s + std_synth::kParamTime); };
  auto set_param_time = [&](uint32_t t) { wr32(rdram, s + std_synth::kParamTime, t); };

  uint32_t c = next_client(rdram, s);
  set_param_time(rd32(rdram, c + client::kNextCall));
  // Differences of the 32-bit sample counter: the loop keeps going when it wraps.
  while (static_cast<int32_t>(param_time() - now()) < length) {
    // The handler runs with the parameter time rounded down to a multiple of 16, so 1000 becomes
    // 992.
    set_param_time(param_time() & ~15u);
    // The handler returns the microseconds until its next call. A client can run several times in
    // one frame: with 100 samples between calls, starting at 0, a 320-sample frame calls it at 0,
    // 100, 200 and 300.
    const int32_t micros = static_cast<int32_t>(call(rdram, ctx, rd32(rdram, c + client::kHandler), {c}));
    const int32_t samples = micros_to_samples(rdram, s, micros, kStdClientMicrosDivisor);
    // The interval is added to the exact next-call time, not to the rounded parameter time, so the
    // rounding to 16 does not build up into drift.
    wr32(rdram, c + client::kNextCall, rd32(rdram, c + client::kNextCall) + sx(samples));
    c = next_client(rdram, s);
    set_param_time(rd32(rdram, c + client::kNextCall));
  }
  set_param_time(param_time() & ~15u);

  // The buffer offset the output filter's pull is given: 0, in the frame.
  const uint32_t offset = frame(0x20);
  wr16(rdram, offset, 0);
  uint32_t p = start;
  while (length > 0) {
    // A frame of 400 samples is made in pieces of 160, 160 and 80.
    const int32_t n = std::min(rds32(rdram, s + std_synth::kPieceSamples), length);
    p = commands::put(rdram, p, kStdSegment, 0);
    const uint32_t output = rd32(rdram, s + std_synth::kOutput);
    // The save filter must know this piece's output address before it is pulled.
    call(rdram, ctx, rd32(rdram, output + filter::kParam), {output, sx(request::kSetOutput), out});
    p = call(rdram, ctx, rd32(rdram, output + filter::kPull), {output, offset, sx(n), now()}, {p});
    length -= n;
    // Each sample takes 4 bytes, a 16-bit left and right pair, so a full piece moves the address
    // by 640.
    out += 4 * sx(n);
    // The time moves on only after the pull, which needs the time of the piece's first sample to
    // place the queued updates.
    wr32(rdram, s + std_synth::kCurrentTime, now() + sx(n));
  }
  wr32(rdram, count, sx(static_cast<int32_t>(p - start) / static_cast<int32_t>(acmd::kSize)));
  // Voices released by the mixers during the pulls become free only now, when the whole command
  // list has been written.
  call(rdram, ctx, kRecycleStdVoices, {s});
  set_v0(ctx, p);
}

void recycleStdVoices(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t s = arg(ctx, 0);
  // The head is read again each round, because relink has moved the node and its next link now
  // belongs to the free list.
  for (uint32_t v = rd32(rdram, s + std_synth::kReleasedVoices + link::kNext); v != 0;
       v = rd32(rdram, s + std_synth::kReleasedVoices + link::kNext)) {
    relink(rdram, ctx, v, s + std_synth::kFreeVoices);
  }
}

// The voice is parked on the released list, not the free one, since this is called from within a
// pull; recycleStdVoices moves it on at the end of the frame.
void releaseStdVoice(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  relink(rdram, ctx, arg(ctx, 1), arg(ctx, 0) + std_synth::kReleasedVoices);
}

void allocStdUpdate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t s = std_synth_record(rdram);
  const uint32_t u = rd32(rdram, s + std_synth::kFreeUpdates);
  // An empty list gives 0. Otherwise the record leaves with its next link cleared, detached from
  // the free list.
  if (u != 0) {
    wr32(rdram, s + std_synth::kFreeUpdates, rd32(rdram, u + update::kNext));
    wr32(rdram, u + update::kNext, 0);
  }
  set_v0(ctx, u);
}

void freeStdUpdate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t s = std_synth_record(rdram), u = arg(ctx, 0);
  // The record's next link is overwritten, so it must be off its queue, and the caller must have
  // read that link, before this call.
  wr32(rdram, u + update::kNext, rd32(rdram, s + std_synth::kFreeUpdates));
  wr32(rdram, s + std_synth::kFreeUpdates, u);
}

void microsToStdSamples(uint8_t* rdram, quorl_context* ctx) {
  const int32_t samples = micros_to_samples(rdram, arg(ctx, 0), static_cast<int32_t>(arg(ctx, 1)), kStdMicrosDivisor);
  // Clearing the low four bits rounds down to a multiple of 16: 1000 samples become 992.
  set_v0(ctx, sx(samples) & ~15u);
}

}  // namespace game::audio
