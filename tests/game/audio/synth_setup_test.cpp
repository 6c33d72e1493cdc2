// The synthesizer's set-up with the front end's sizes: the records carved from the heap, the voice
// lists and the bus's source list, the per-voice set-up and its DMA factory, the update free list;
// the start with the music player's reverb, which happens once; the spare copies and the shutdown.
#include <gtest/gtest.h>

#include <set>

#include "game/console_call.h"
#include "tests/game/audio/synth_fixture.h"

namespace synthtest {
namespace {
namespace synth_setup_test {

using gametest::calls;
using gametest::names;
namespace link = audio::link;

TEST_F(SynthTest, BuildCarvesTheRecordsAndPutsEveryVoiceOnTheFreeListAndTheBus) {
  build();
  // Heap blocks in order: auxiliary bus (68 -> 80), its source list (168 -> 176), main bus
  // (20 -> 32), the voices (5880 -> 5888), four state blocks per voice (32, 32, 32, 80), updates.
  const uint32_t bus = kRegion, sources = kRegion + 0x50, main = kRegion + 0x100, block = kRegion + 0x120,
                 states = block + 5888, updates = states + 176 * kVoices;
  EXPECT_EQ(mem.read_u32(heap_record + audio::heap::kCurrent), updates + kUpdates * 28);

  struct Word {
    uint32_t offset, expected;
  };
  const Word fields[] = {{synth_state::kClients, 0},
                         {synth_state::kAllocatedVoices, 0},
                         {synth_state::kAllocatedVoices + 4, 0},
                         {synth_state::kReleasedVoices, 0},
                         {synth_state::kReleasedVoices + 4, 0},
                         {synth_state::kParamTime, 0},
                         {synth_state::kCurrentTime, 0},
                         {synth_state::kDmaSetUp, kFactory},
                         {synth_state::kHeap, heap_record},
                         {synth_state::kMainBus, main},
                         {synth_state::kAuxBus, bus},
                         {synth_state::kMaxVoices, kVoices},
                         {synth_state::kOutputRate, kRate},
                         {synth_state::kPieceSamples, 184},
                         {synth_state::kOutputBuffer, 0},
                         {synth_state::kFirst, 1}};
  for (const Word& k : fields) EXPECT_EQ(mem.read_u32(synth + k.offset), k.expected) << "+0x" << std::hex << k.offset;
  EXPECT_EQ(mem.read_u32(main + audio::main_bus::kSource), bus);
  EXPECT_EQ(mem.read_u32(main + audio::main_bus::kPull), audio::kPullVoicesToAuxBus.vram);
  EXPECT_EQ(mem.read_u32(bus + audio::aux_bus::kSourceCount), uint32_t{kVoices});
  EXPECT_EQ(mem.read_u32(bus + audio::aux_bus::kMaxSources), uint32_t{kVoices});
  EXPECT_EQ(mem.read_u32(bus + audio::aux_bus::kSources), sources);

  // The bus visits the voices in array order; each was linked after the free list's head, so the
  // list runs from the last voice to the first.
  for (int i = 0; i < kVoices; ++i) EXPECT_EQ(voice(i), block + pvoice::kSize * static_cast<uint32_t>(i)) << i;
  uint32_t node = synth + synth_state::kFreeVoices;
  for (int i = kVoices - 1; i >= 0; --i) {
    const uint32_t next = mem.read_u32(node + link::kNext);
    ASSERT_EQ(next, voice(i)) << i;
    EXPECT_EQ(mem.read_u32(next + link::kPrevious), node) << i;
    node = next;
  }
  EXPECT_EQ(mem.read_u32(node + link::kNext), 0u);

  // The factory once per voice, in order, with the voice's state word; its routine kept.
  const std::vector<gametest::Seen> made = factory->calls();
  ASSERT_EQ(made.size(), size_t{kVoices});
  for (int i = 0; i < kVoices; ++i) {
    const uint32_t v = voice(i);
    EXPECT_EQ(made[static_cast<size_t>(i)].a[0], v + pvoice::kDmaState) << i;
    EXPECT_EQ(mem.read_u32(v + pvoice::kDma), kDmaRoutine) << i;
    EXPECT_EQ(mem.read_u32(v + pvoice::kDmaState), kDmaState) << i;
    const uint32_t s = states + 176 * static_cast<uint32_t>(i);
    const Word set[] = {{pvoice::kDecoderState, s},
                        {pvoice::kLoopState, s + 32},
                        {pvoice::kResamplerState, s + 64},
                        {pvoice::kEnvelopeState, s + 96},
                        {pvoice::kWaveTable, 0},
                        {pvoice::kSample, 0},
                        {pvoice::kMemory, 0},
                        {pvoice::kDecoderFirst, 1},
                        {pvoice::kRatio, game::float_bits(1.0f)},
                        {pvoice::kUnityPitch, 0},
                        {pvoice::kCarry, 0},
                        {pvoice::kResamplerFirst, 1},
                        {pvoice::kPan, 0x00000001},     // pan 0, volume 1
                        {pvoice::kLeftVolume, 0x00010001},  // both current volumes
                        {pvoice::kDry, 0},              // dry and wet
                        {pvoice::kLeftRateLow, 0x00000001},   // low 0, high 1
                        {pvoice::kLeftTarget, 0x00010000},    // target 1, right low 0
                        {pvoice::kRightRateHigh, 0x00010001}, // right high 1, target 1
                        {pvoice::kDelta, 0},
                        {pvoice::kSegmentEnd, 0},
                        {pvoice::kEnvelopeFirst, 1},
                        {pvoice::kQueueHead, 0},
                        {pvoice::kQueueTail, 0},
                        {pvoice::kMotion, 0}};
    for (const Word& k : set) EXPECT_EQ(mem.read_u32(v + k.offset), k.expected) << "voice " << i << " +0x" << std::hex << k.offset;
  }

  // Every update on the free list once, the last record first.
  EXPECT_EQ(mem.read_u32(synth + synth_state::kFreeUpdates), updates + 28 * (kUpdates - 1));
  std::set<uint32_t> taken;
  for (int i = 0; i < kUpdates; ++i) {
    const uint32_t u = run(audio::kTakeSynthUpdate);
    EXPECT_EQ((u - updates) % 28, 0u);
    EXPECT_LT(u - updates, uint32_t{28 * kUpdates});
    EXPECT_EQ(mem.read_u32(u + audio::update::kNext), 0u);
    taken.insert(u);
  }
  EXPECT_EQ(taken.size(), size_t{kUpdates});
  EXPECT_EQ(run(audio::kTakeSynthUpdate), 0u);
}

TEST_F(SynthTest, UpdatesComeBackLastInFirstOut) {
  build();
  const uint32_t a = run(audio::kTakeSynthUpdate), b = run(audio::kTakeSynthUpdate);
  EXPECT_NE(a, b);
  EXPECT_EQ(free_updates(), kUpdates - 2);
  mem.write_u32(a + audio::update::kNext, 0x12345678);
  run(audio::kReturnSynthUpdate, {a});
  EXPECT_EQ(mem.read_u32(a + audio::update::kNext), b - 28) << "a returned record links the rest of the list";
  run(audio::kReturnSynthUpdate, {b});
  EXPECT_EQ(run(audio::kTakeSynthUpdate), b);
  EXPECT_EQ(run(audio::kTakeSynthUpdate), a);
  EXPECT_EQ(mem.read_u32(a + audio::update::kNext), 0u);
}

TEST_F(SynthTest, StartBuildsOnceWithThePlayersReverb) {
  write_preset({.length = 400, .sections = {{.input = 8, .output = 200, .gain = 0x4000}}}, audio::reverb::kStartUpPreset);
  mem.write_u8(config + audio::synth_config::kEffectType, 2);  // the audio manager's choice is replaced
  words(audio::kSynthGlobals, {0, 0});
  run(audio::kStartSynthesizer, {synth, config});

  EXPECT_EQ(mem.read_u32(audio::kSynthGlobals), synth);
  EXPECT_EQ(mem.read_u32(audio::kSynth), synth);
  EXPECT_EQ(mem.read_u32(audio::kPlayerSynth), synth);
  EXPECT_EQ(mem.read_u8(config + audio::synth_config::kEffectType), audio::synth_config::kCustomEffect);
  EXPECT_EQ(mem.read_u32(config + audio::synth_config::kCustomPreset), audio::reverb::kStartUpPreset);
  // The effect of bus 0, built before the voices (after the buses: 80 + 176 + 32 bytes), into the
  // bus's first slot, with the start-up preset applied.
  const uint32_t fx = kRegion + 0x120;
  EXPECT_EQ(mem.read_u32(aux() + audio::aux_bus::kEffectSlots), fx);
  EXPECT_EQ(mem.read_u32(aux() + audio::aux_bus::kEffect), fx);
  EXPECT_EQ(mem.read_u8(fx + audio::effect::kSectionCount), 1);
  EXPECT_EQ(mem.read_u32(fx + audio::effect::kLength), 400u);
  EXPECT_EQ(mem.read_u32(mem.read_u32(synth + synth_state::kMainBus) + audio::main_bus::kPull), 0x80101320u);
  EXPECT_EQ(factory->count(), size_t{kVoices});

  const uint32_t used = mem.read_u32(heap_record + audio::heap::kCurrent);
  const size_t seen = calls().size();
  const uint32_t other = scratch(synth_state::kSize);
  run(audio::kStartSynthesizer, {other, config});
  EXPECT_EQ(calls().size(), seen) << "a second start calls nothing";
  EXPECT_EQ(mem.read_u32(audio::kSynthGlobals), synth);
  EXPECT_EQ(mem.read_u32(audio::kSynth), synth);
  EXPECT_EQ(mem.read_u32(audio::kPlayerSynth), synth);
  EXPECT_EQ(mem.read_u32(heap_record + audio::heap::kCurrent), used);

  // With the globals cleared but a synthesizer still set, the start only takes the globals.
  words(audio::kSynthGlobals, {0});
  run(audio::kStartSynthesizer, {other, config});
  EXPECT_EQ(mem.read_u32(audio::kSynthGlobals), other);
  EXPECT_EQ(mem.read_u32(audio::kSynth), synth);
  EXPECT_EQ(calls().size(), seen);
}

TEST_F(SynthTest, BusEffectFillsTheSlotOfItsBus) {
  build();
  mem.write_u32(audio::kPlayerSynth, synth);
  mem.write_u32(config + audio::synth_config::kCustomPreset, write_preset({.length = 184, .sections = {}}));
  struct Case {
    uint32_t bus, slot;
  };
  // The library's constructor reads its own table for effect type 0.
  write_preset({.length = 184, .sections = {}}, audio::synth_effect::kDefault);
  const Case cases[] = {{0, 0}, {1, 1}, {0x10002, 2}, {0xABCD0000, 0}};  // the bus is a halfword
  for (const game::Service& service : {audio::kCreateBusEffect, audio::kAllocBusEffect}) {
    for (const Case& k : cases) {
      const uint32_t slot = aux() + audio::aux_bus::kEffectSlots + 4 * k.slot;
      mem.write_u32(slot, 0);
      const uint32_t fx = mem.read_u32(heap_record + audio::heap::kCurrent);  // the effect is the next block
      EXPECT_EQ(run(service, {k.bus, config, heap_record}), fx) << service.name << std::hex << k.bus;
      EXPECT_EQ(mem.read_u32(slot), fx) << service.name << std::hex << k.bus;
    }
  }
}

TEST_F(SynthTest, SpareStartBuildsWithTheLibraryEffectAndShutDownForgetsIt) {
  // The library's effect of type 1, from the library's own table.
  write_preset({.length = 300, .sections = {}}, audio::synth_effect::kByType[0]);
  words(audio::kSynthGlobals, {0, 0});
  words(audio::kPlayerSynth, {0});
  mem.write_u8(config + audio::synth_config::kEffectType, 1);
  mem.write_u32(config + audio::synth_config::kCustomPreset, 0x80654000);
  run(audio::kStartSynthesizerSpare, {synth, config});
  // The player's reverb is not forced on the configuration.
  EXPECT_EQ(mem.read_u8(config + audio::synth_config::kEffectType), 1);
  EXPECT_EQ(mem.read_u32(config + audio::synth_config::kCustomPreset), 0x80654000u);
  EXPECT_EQ(mem.read_u32(audio::kPlayerSynth), 0u);
  EXPECT_EQ(mem.read_u32(audio::kSynthGlobals), synth);
  EXPECT_EQ(mem.read_u32(audio::kSynth), synth);
  // The effect is made in bus 0's slot of the auxiliary bus, and the bus keeps it.
  const uint32_t fx = mem.read_u32(aux() + audio::aux_bus::kEffect);
  EXPECT_EQ(fx, mem.read_u32(aux() + audio::aux_bus::kEffectSlots));
  EXPECT_EQ(mem.read_u32(fx + audio::effect::kLength), 300u);
  EXPECT_EQ(mem.read_u32(mem.read_u32(synth + synth_state::kMainBus) + audio::main_bus::kPull), 0x80101320u);
  EXPECT_EQ(factory->count(), size_t{kVoices});

  mem.write_u32(synth + synth_state::kClients, 0x80700000);
  run(audio::kShutDownSynthesizer);
  EXPECT_EQ(mem.read_u32(synth + synth_state::kClients), 0u);
  EXPECT_EQ(mem.read_u32(audio::kSynthGlobals), 0u);
  EXPECT_EQ(mem.read_u32(audio::kSynth), 0u);

  // Without the globals the shutdown does nothing.
  mem.write_u32(audio::kSynth, synth);
  mem.write_u32(synth + synth_state::kClients, 0x80700000);
  run(audio::kShutDownSynthesizer);
  EXPECT_EQ(mem.read_u32(synth + synth_state::kClients), 0x80700000u);
  EXPECT_EQ(mem.read_u32(audio::kSynth), synth);
}

}  // namespace synth_setup_test
}  // namespace
}  // namespace synthtest
