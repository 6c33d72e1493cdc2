// The synthesizer's start, set-up and shutdown, the per-voice set-up, the bus effect and the free
// list of parameter updates.
#include "game/audio/heap.h"
#include "game/audio/library.h"
#include "game/audio/reverb.h"
#include "game/audio/synth.h"
#include "game/console_call.h"

namespace game::audio {
namespace {

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

uint32_t synth(const uint8_t* rdram) { return rd32(rdram, kSynth); }

// The size is the fifth argument, so it goes in the second list, which travels on the stack after
// the four register arguments.
uint32_t heap_alloc(uint8_t* rdram, quorl_context* ctx, uint32_t h, uint32_t count, uint32_t size) {
  return call(rdram, ctx, kAudioHeapAlloc, {0, 0, h, count}, {size});
}

// The start: the globals record becomes the synthesizer once; the music player's copy adds its
// reverb hook and keeps the record for itself.
void start(uint8_t* rdram, quorl_context* ctx, bool player, const Service& build) {
  Frame frame(rdram, ctx, 0x18);
  const uint32_t globals = arg(ctx, 0), config = arg(ctx, 1);
  // A non-zero word means a start has already run, and this call then changes nothing.
  // shutDownSynthesizer clears both words, so a later start can pass the two tests again.
  if (rd32(rdram, kSynthGlobals) != 0) return;
  wr32(rdram, kSynthGlobals, globals);
  if (rd32(rdram, kSynth) != 0) return;
  if (player) {
    call(rdram, ctx, kForceCustomReverb, {config});
    wr32(rdram, kPlayerSynth, globals);
  }
  // The pointer has to be stored before the builder is called: build() and the services it uses
  // find the synthesizer through kSynth, not through an argument.
  wr32(rdram, kSynth, globals);
  call(rdram, ctx, build, {config});
}

// Both set-ups: the same records, the bus effect through `effect`.
void build(uint8_t* rdram, quorl_context* ctx, const Service& effect) {
  Frame frame(rdram, ctx, 0x38);
  const uint32_t c = arg(ctx, 0);
  const uint32_t s = synth(rdram);
  const uint32_t voices = rd32(rdram, c + synth_config::kPhysicalVoices);
  wr32(rdram, s + synth_state::kClients, 0);
  // Each list head is a node with both links 0, which is the empty list that pickPhysicalVoice
  // tests for.
  for (uint32_t list : {synth_state::kFreeVoices, synth_state::kAllocatedVoices, synth_state::kReleasedVoices}) {
    wr32(rdram, s + list + link::kNext, 0);
    wr32(rdram, s + list + link::kPrevious, 0);
  }
  wr32(rdram, s + synth_state::kParamTime, 0);
  wr32(rdram, s + synth_state::kCurrentTime, 0);
  wr32(rdram, s + synth_state::kMaxVoices, voices);
  wr32(rdram, s + synth_state::kOutputRate, rd32(rdram, c + synth_config::kOutputRate));
  wr32(rdram, s + synth_state::kPieceSamples, kFrameSamples);
  wr32(rdram, s + synth_state::kOutputBuffer, 0);
  wr32(rdram, s + synth_state::kFirst, 1);
  const uint32_t dma = rd32(rdram, c + synth_config::kDmaSetUp);
  wr32(rdram, s + synth_state::kDmaSetUp, dma);

  const uint32_t h = rd32(rdram, c + synth_config::kHeap);
  const uint32_t aux = heap_alloc(rdram, ctx, h, 1, aux_bus::kSize);
  wr32(rdram, s + synth_state::kAuxBus, aux);
  // The count starts at 0 and doubles as the index of the next free entry while the loop below
  // adds the voices.
  wr32(rdram, aux + aux_bus::kSourceCount, 0);
  wr32(rdram, aux + aux_bus::kMaxSources, voices);
  // One 4-byte address per voice. The loop below fills exactly this many entries, so the size has
  // to follow the same voice count.
  wr32(rdram, aux + aux_bus::kSources, heap_alloc(rdram, ctx, h, voices, 4));
  const uint32_t main = heap_alloc(rdram, ctx, h, 1, main_bus::kSize);
  wr32(rdram, s + synth_state::kMainBus, main);
  wr32(rdram, main + main_bus::kSource, aux);

  if (rd8(rdram, c + synth_config::kEffectType) != synth_config::kNoEffect) {
    // The auxiliary bus must already be stored in the synthesizer here, because bus_effect looks
    // it up there. The leading 0 is the bus number.
    wr32(rdram, aux + aux_bus::kEffect, call(rdram, ctx, effect, {0, c, h}));
    wr32(rdram, main + main_bus::kPull, kPullAuxBusWithEffect);
  } else {
    wr32(rdram, main + main_bus::kPull, kPullVoicesToAuxBus.vram);
  }

  // All voices share one block; voice i starts at block + pvoice::kSize * i.
  const uint32_t block = heap_alloc(rdram, ctx, h, voices, pvoice::kSize);
  for (uint32_t i = 0; i < voices; ++i) {
    const uint32_t v = block + pvoice::kSize * i;
    // The voice's own address serves as its list node, so the links lie at the start of the record
    // and are set before the rest of the voice.
    call(rdram, ctx, kLinkAudioNode, {v, s + synth_state::kFreeVoices});
    call(rdram, ctx, kSetUpPhysicalVoice, {v, dma, h});
    const uint32_t n = rd32(rdram, aux + aux_bus::kSourceCount);
    wr32(rdram, rd32(rdram, aux + aux_bus::kSources) + 4 * n, v);
    wr32(rdram, aux + aux_bus::kSourceCount, n + 1);
  }

  const uint32_t updates = rd32(rdram, c + synth_config::kUpdates);
  const uint32_t records = heap_alloc(rdram, ctx, h, updates, update::kSize);
  // The list starts empty: the first record pushed ends it.
  wr32(rdram, s + synth_state::kFreeUpdates, 0);
  // Each record is pushed in front of the last. With three updates the list runs 2, 1, 0, and
  // record 2 is the first one taken.
  for (uint32_t i = 0; i < updates; ++i) {
    const uint32_t u = records + update::kSize * i;
    wr32(rdram, u + update::kNext, rd32(rdram, s + synth_state::kFreeUpdates));
    wr32(rdram, s + synth_state::kFreeUpdates, u);
  }
  wr32(rdram, s + synth_state::kHeap, h);
}

// A bus's effect built by `constructor` into the bus's slot of the auxiliary bus; the slot's word
// read back.
void bus_effect(uint8_t* rdram, quorl_context* ctx, const Service& constructor) {
  Frame frame(rdram, ctx, 0x20);
  // Only the low half of the argument counts, read as a signed 16-bit bus number.
  const uint32_t bus = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(arg(ctx, 0))));
  const uint32_t config = arg(ctx, 1), h = arg(ctx, 2);
  // Slots are 4-byte words: bus 2 lies 8 bytes after kEffectSlots.
  const uint32_t slot = 4 * bus + aux_bus::kEffectSlots;
  call(rdram, ctx, constructor, {rd32(rdram, synth(rdram) + synth_state::kAuxBus) + slot, config, h});
  // The result comes from the slot, not from the constructor's return value, so the constructor
  // has to have written the slot it was given.
  set_v0(ctx, rd32(rdram, rd32(rdram, synth(rdram) + synth_state::kAuxBus) + slot));
}

}  // namespace

void startSynthesizer(uint8_t* rdram, quorl_context* ctx) { start(rdram, ctx, true, kBuildSynthesizer); }

void startSynthesizerSpare(uint8_t* rdram, quorl_context* ctx) {
  start(rdram, ctx, false, kBuildSynthesizerSpare);
}

void buildSynthesizer(uint8_t* rdram, quorl_context* ctx) { build(rdram, ctx, kCreateBusEffect); }

void buildSynthesizerSpare(uint8_t* rdram, quorl_context* ctx) { build(rdram, ctx, kAllocBusEffect); }

void createBusEffect(uint8_t* rdram, quorl_context* ctx) { bus_effect(rdram, ctx, kCreateReverbEffect); }

void allocBusEffect(uint8_t* rdram, quorl_context* ctx) { bus_effect(rdram, ctx, kSynthFxNew); }

// Runs once for each voice while the synthesizer is built. It takes the voice, the DMA set-up
// routine and the heap, and allocates four separate state buffers that the decoder, its loop, the
// resampler and the envelope mixer later refer to by address.
void setUpPhysicalVoice(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t v = arg(ctx, 0), factory = arg(ctx, 1), h = arg(ctx, 2);
  wr32(rdram, v + pvoice::kDecoderState, heap_alloc(rdram, ctx, h, 1, pvoice::kStateSize));
  wr32(rdram, v + pvoice::kLoopState, heap_alloc(rdram, ctx, h, 1, pvoice::kStateSize));
  // The factory gets the address of the voice's DMA state word and returns the routine that
  // queueAdpcmDecode later calls with that word's value.
  wr32(rdram, v + pvoice::kDma, call(rdram, ctx, factory, {v + pvoice::kDmaState}));
  // No wave yet: a reset before the first wave leaves the wave fields alone.
  wr32(rdram, v + pvoice::kWaveTable, 0);
  wr32(rdram, v + pvoice::kSample, 0);
  wr32(rdram, v + pvoice::kMemory, 0);
  // Set flags like this one mark a stage that has no saved state yet. The stage's first command
  // carries the flag, and the code that queues the command clears it.
  wr32(rdram, v + pvoice::kDecoderFirst, 1);

  wr32(rdram, v + pvoice::kResamplerState, heap_alloc(rdram, ctx, h, 1, pvoice::kStateSize));
  wrf(rdram, v + pvoice::kRatio, 1.0f);
  wr32(rdram, v + pvoice::kUnityPitch, 0);
  wrf(rdram, v + pvoice::kCarry, 0.0f);
  wr32(rdram, v + pvoice::kResamplerFirst, 1);

  wr32(rdram, v + pvoice::kEnvelopeState, heap_alloc(rdram, ctx, h, 1, pvoice::kEnvelopeStateSize));
  wr32(rdram, v + pvoice::kEnvelopeFirst, 1);
  wr32(rdram, v + pvoice::kMotion, 0);
  // Volumes start at 1 rather than 0 because the mixer's ramps multiply, and a ramp from 0 would
  // stay there.
  wr16(rdram, v + pvoice::kVolume, 1);
  wr16(rdram, v + pvoice::kLeftVolume, 1);
  wr16(rdram, v + pvoice::kRightVolume, 1);
  wr16(rdram, v + pvoice::kLeftTarget, 1);
  wr16(rdram, v + pvoice::kRightTarget, 1);
  wr16(rdram, v + pvoice::kLeftRateHigh, 1);
  wr16(rdram, v + pvoice::kRightRateHigh, 1);
  wr16(rdram, v + pvoice::kLeftRateLow, 0);
  wr16(rdram, v + pvoice::kRightRateLow, 0);
  wr16(rdram, v + pvoice::kPan, 0);
  wr16(rdram, v + pvoice::kDry, 0);
  wr16(rdram, v + pvoice::kWet, 0);
  // Equal position and segment end mean that no ramp is under way.
  wr32(rdram, v + pvoice::kDelta, 0);
  wr32(rdram, v + pvoice::kSegmentEnd, 0);
  wr32(rdram, v + pvoice::kQueueHead, 0);
  // The tail has to be 0 with an empty queue: adding an update tests the tail to decide whether to
  // write the head.
  wr32(rdram, v + pvoice::kQueueTail, 0);
}

void shutDownSynthesizer(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  if (rd32(rdram, kSynthGlobals) == 0) return;
  // The client list is reached through kSynth, so it must be cleared before the pointer is set to
  // 0.
  call(rdram, ctx, kClearSynthesizerHead);
  wr32(rdram, kSynthGlobals, 0);
  wr32(rdram, kSynth, 0);
}

void clearSynthesizerHead(uint8_t* rdram, quorl_context* /*ctx*/) {
  wr32(rdram, synth(rdram) + synth_state::kClients, 0);
}

// Pops the head of the free list and returns it, or 0 when the list is empty, so callers have to
// test the result.
void takeSynthUpdate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t s = synth(rdram);
  const uint32_t u = rd32(rdram, s + synth_state::kFreeUpdates);
  if (u != 0) {
    wr32(rdram, s + synth_state::kFreeUpdates, rd32(rdram, u + update::kNext));
    // Cuts the record off from the free list, so that it can end a voice's queue.
    wr32(rdram, u + update::kNext, 0);
  }
  set_v0(ctx, u);
}

// Pushes the record on the front, so it is the next one taken. It must already be off every list:
// its link is overwritten here, and pushing the current head again would make it point to itself.
void returnSynthUpdate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t s = synth(rdram), u = arg(ctx, 0);
  wr32(rdram, u + update::kNext, rd32(rdram, s + synth_state::kFreeUpdates));
  wr32(rdram, s + synth_state::kFreeUpdates, u);
}

}  // namespace game::audio
