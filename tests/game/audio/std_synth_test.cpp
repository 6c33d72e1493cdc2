// The standard audio library's synthesizer on its own record: its set-up once and its close, the
// construction of the buses, the voices' filter chains and the update list, the filters' parameter
// handlers, the frame driver over a test native at the output filter's pull, and the time
// conversion.
#include <gtest/gtest.h>

#include <vector>

#include "game/audio/std_synth.h"
#include "game/console_call.h"
#include "tests/game/audio/synth_fixture.h"

namespace synthtest {
namespace {
namespace std_synth_test {

namespace filter = audio::filter;
namespace std_synth = audio::std_synth;
namespace std_voice = audio::std_voice;
namespace bus_filter = audio::bus_filter;
namespace load_filter = audio::load_filter;
namespace env_mixer = audio::env_mixer;
namespace resampler = audio::resampler;
namespace update = audio::update;

// Written into the config by SetUp, so every synthesizer built here has four voices and six
// updates, few enough for the tests to walk both lists to their end.
constexpr int kStdVoices = 4, kStdUpdates = 6;
constexpr uint32_t kSourceParam = 0x807F0300, kHandlerA = 0x807F0400, kHandlerB = 0x807F0500;
// The high byte marks a command as coming from the faked save pull. The piece length sits from bit
// 12 up and the time in the low 12 bits, so a length must stay below 4096 to leave the marker
// intact: 160 gives 0xAB0A0000 before the time is added.
constexpr uint32_t kMarker = 0xAB000000;

// Fixture with a config and a record that is not yet built. A test either calls create(), or runs
// the init routine itself when the set-up is what it checks; the accessors below read buses and
// lists that exist only after one of the two.
class StandardSynth : public SynthTest {
 protected:
  // Extends the base set-up, which has to run first because it provides config and the scratch
  // memory used here. One test also calls this directly to start over with a fresh record.
  void SetUp() override {
    SynthTest::SetUp();
    D(audio::kStdMicrosDivisor, 1e6);
    D(audio::kStdClientMicrosDivisor, 1e6);
    mem.write_u32(config + audio::synth_config::kPhysicalVoices, kStdVoices);
    mem.write_u32(config + audio::synth_config::kUpdates, kStdUpdates);
    record = scratch(std_synth::kSize);
    // Fills the record with a non-zero pattern, so a field that the construction should set to
    // zero cannot pass merely because its memory was zero already.
    for (uint32_t o = 0; o < std_synth::kSize; o += 4) mem.write_u32(record + o, 0xEEEEEEEE);
    // Effect type 1's preset (game data): one section without modulation or low-pass.
    write_preset({.length = 480, .sections = {{.input = 0, .output = 160, .feedback = 0x1000, .gain = 0x2000}}},
                 audio::preset::kByType[0]);
  }

  // newStdSynth over `record`, which the word kStdSynth names.
  void create(uint8_t effect_type = audio::synth_config::kNoEffect) {
    // The effect type has to be in the config before the constructor runs, since the construction
    // chooses the bus wiring from it.
    mem.write_u8(config + audio::synth_config::kEffectType, effect_type);
    // The constructor is called directly here, without the init routine that otherwise stores this
    // word. Routines that take no synthesizer argument, such as the update allocation, find the
    // record through it.
    mem.write_u32(audio::kStdSynth, record);
    run(audio::kNewStdSynth, {record, config});
  }
  uint32_t field(uint32_t offset) const { return mem.read_u32(record + offset); }
  uint32_t aux_bus() const { return field(std_synth::kAuxBus); }
  uint32_t main_bus() const { return field(std_synth::kMainBus); }
  uint32_t output() const { return field(std_synth::kOutput); }
  // Follows two levels: the bus holds the address of an array, and the array holds one 4-byte
  // filter address per source, so i = 2 reads the word 8 bytes in. The index is not checked
  // against the source count.
  uint32_t bus_source(uint32_t bus, int i) const {
    return mem.read_u32(mem.read_u32(bus + bus_filter::kSources) + 4 * static_cast<uint32_t>(i));
  }
  // Physical voice i, found through its mixer on the auxiliary bus.
  uint32_t std_voice_at(int i) const { return bus_source(aux_bus(), i) - std_voice::kEnvMixer; }
  std::vector<uint32_t> free_voices() const {
    std::vector<uint32_t> out;
    // The size limit lets at most five entries in, one more than there are voices. A list that
    // loops back on itself therefore ends with a wrong length and fails the comparison instead of
    // hanging the test.
    for (uint32_t v = field(std_synth::kFreeVoices); v != 0 && out.size() <= kStdVoices;
         v = mem.read_u32(v + audio::link::kNext)) {
      out.push_back(v);
    }
    return out;
  }
  // Copies a range out of emulated memory, so that a whole record can be compared before and after
  // a call that should leave it alone.
  std::vector<uint8_t> bytes_of(uint32_t a, uint32_t n) const {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back(mem.read_u8(a + i));
    return out;
  }
  // A filter record whose parameter handler is a recorder.
  uint32_t recording_filter(gametest::Recorder*& seen) {
    // The reference parameter hands the recorder back to the caller, while the return value is the
    // address of the filter record. A filter under test reaches the recorder by calling through
    // the handler word written below.
    seen = &fake(kSourceParam, "sourceParam");
    const uint32_t f = scratch(filter::kSize);
    mem.write_u32(f + filter::kParam, kSourceParam);
    return f;
  }

  uint32_t record = 0;
};

TEST_F(StandardSynth, InitBuildsOnceAndCloseClearsTheClientsAndTheWord) {
  // No synthesizer: close touches nothing.
  mem.write_u32(audio::kStdSynth, 0);
  // A recognisable value in the client head: close clears this field when it acts, so finding the
  // value unchanged shows that it returned early.
  mem.write_u32(record + std_synth::kClients, 0x12345678);
  run(audio::kCloseStdSynth, {record});
  EXPECT_EQ(field(std_synth::kClients), 0x12345678u);
  EXPECT_EQ(mem.read_u32(audio::kStdSynth), 0u);

  run(audio::kInitStdSynth, {record, config});
  EXPECT_EQ(mem.read_u32(audio::kStdSynth), record);
  EXPECT_EQ(field(std_synth::kClients), 0u);
  // The heap position after the first build. Construction allocates from this heap, so an
  // unchanged position after the second init shows that nothing was built again.
  const uint32_t used = mem.read_u32(heap_record + audio::heap::kCurrent);
  const uint32_t other = scratch(std_synth::kSize);
  run(audio::kInitStdSynth, {other, config});
  EXPECT_EQ(mem.read_u32(audio::kStdSynth), record);
  EXPECT_EQ(mem.read_u32(heap_record + audio::heap::kCurrent), used) << "built a second time";
  // A construction would have stored the address of a main bus here.
  EXPECT_EQ(mem.read_u32(other + std_synth::kMainBus), 0u);

  // Puts a client in the list first, because the head is already zero after init and clearing it
  // would not show.
  mem.write_u32(record + std_synth::kClients, scratch(audio::client::kSize));
  run(audio::kCloseStdSynth, {record});
  EXPECT_EQ(field(std_synth::kClients), 0u);
  EXPECT_EQ(mem.read_u32(audio::kStdSynth), 0u);
}

// Checks the pull chain from the output backwards. With type 0 it is save filter, main bus,
// auxiliary bus; with type 1 the effect filter stands between the two buses. The main bus has one
// source in both cases.
TEST_F(StandardSynth, ConstructionWiresTheBusesWithAndWithoutEffect) {
  for (uint8_t type : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(testing::Message() << "effect type " << int{type});
    // Both constructions run in one test, so the second needs a new record and config; without
    // this it would work on what the first left behind.
    SetUp();
    create(type);
    const uint32_t aux = aux_bus(), main = main_bus();
    EXPECT_EQ(mem.read_u32(aux + filter::kKind), static_cast<uint32_t>(filter::kAuxBusKind));
    EXPECT_EQ(mem.read_u32(aux + filter::kPull), audio::kPullAuxBusFilter.vram);
    EXPECT_EQ(mem.read_u32(aux + filter::kParam), audio::kSetBusFilterParam.vram);
    EXPECT_EQ(mem.read_u32(aux + bus_filter::kSourceCount), static_cast<uint32_t>(kStdVoices));
    EXPECT_EQ(mem.read_u32(aux + bus_filter::kCapacity), static_cast<uint32_t>(kStdVoices));
    EXPECT_EQ(mem.read_u32(main + filter::kKind), static_cast<uint32_t>(filter::kMainBusKind));
    EXPECT_EQ(mem.read_u32(main + filter::kPull), audio::kPullMainBusFilter.vram);
    EXPECT_EQ(mem.read_u32(main + filter::kParam), audio::kSetMainBusFilterParam.vram);
    // An assertion that stops the test, because the source array is read at index 0 just below.
    ASSERT_EQ(mem.read_u32(main + bus_filter::kSourceCount), 1u);
    // The effect filter is part of the auxiliary bus record, so its address is an offset from the
    // bus and not a separate pointer.
    const uint32_t e = aux + bus_filter::kEffect;
    if (type == 0) {
      EXPECT_EQ(bus_source(main, 0), aux);
    } else {
      EXPECT_EQ(bus_source(main, 0), e);
      EXPECT_EQ(mem.read_u32(e + filter::kSource), aux);
      EXPECT_EQ(mem.read_u32(e + filter::kPull), audio::kPullEffectFilter);
      EXPECT_EQ(mem.read_u32(e + filter::kKind), static_cast<uint32_t>(filter::kEffectKind));
      // The length 480 and the single section come from the preset that SetUp writes for type 1.
      EXPECT_EQ(mem.read_u32(e + audio::effect::kLength), 480u);
      EXPECT_EQ(mem.read_u8(e + audio::effect::kSectionCount), 1u);
    }
    EXPECT_EQ(mem.read_u32(output() + filter::kSource), main);
    EXPECT_EQ(mem.read_u32(output() + filter::kPull), audio::kPullSaveFilter.vram);
    EXPECT_EQ(mem.read_u32(output() + filter::kKind), static_cast<uint32_t>(filter::kSaveKind));
    // The frame driver cuts its work into pieces of this many samples; the frame tests below rely
    // on 160.
    EXPECT_EQ(field(std_synth::kPieceSamples), 160u);
    EXPECT_EQ(field(std_synth::kOutputRate), static_cast<uint32_t>(kRate));
    EXPECT_EQ(field(std_synth::kPhysicalVoices), static_cast<uint32_t>(kStdVoices));
    EXPECT_EQ(field(std_synth::kAuxBuses), 1u);
    EXPECT_EQ(field(std_synth::kHeap), heap_record);
    EXPECT_EQ(field(std_synth::kDmaSetUp), kFactory);
  }
}

TEST_F(StandardSynth, ConstructionChainsEveryVoiceAndListsVoicesAndUpdates) {
  // The parameter handlers record their calls and do their work.
  gametest::Recorder& load_param = fake(audio::kSetLoadFilterParam).does(audio::setLoadFilterParam);
  gametest::Recorder& resample_param = fake(audio::kAlResampleParam).does(audio::alResampleParam);
  gametest::Recorder& mixer_param = fake(audio::kSetEnvMixerParam).does(audio::setEnvMixerParam);
  // The fakes have to be in place before create(), as the construction itself makes these calls.
  // Each one still runs the real handler, so the links checked further down really get made.
  gametest::Recorder& bus_param = fake(audio::kSetBusFilterParam).does(audio::setBusFilterParam);
  create();

  // The counts are asserted before the loop because it indexes the recorded calls by voice number.
  ASSERT_EQ(resample_param.count(), static_cast<size_t>(kStdVoices));
  ASSERT_EQ(mixer_param.count(), static_cast<size_t>(kStdVoices));
  ASSERT_EQ(bus_param.count(), static_cast<size_t>(kStdVoices));
  ASSERT_EQ(load_param.count(), static_cast<size_t>(kStdVoices));
  const uint32_t first = std_voice_at(0);
  for (int i = 0; i < kStdVoices; ++i) {
    SCOPED_TRACE(i);
    // The voices lie one after another in memory: voice i is found by size from voice 0, and the
    // check of the bus sources below confirms that both ways of finding it agree.
    const uint32_t v = first + std_voice::kSize * static_cast<uint32_t>(i);
    const uint32_t load = v + std_voice::kLoad, resample = v + std_voice::kResampler, mixer = v + std_voice::kEnvMixer;
    const gametest::Seen r = resample_param.calls()[static_cast<size_t>(i)];
    EXPECT_EQ(r.a[0], resample);
    // Request 1 sets a filter's source. The resampler gets the load filter and the mixer gets the
    // resampler, so a pull on the mixer reaches back to the loader.
    EXPECT_EQ(r.a[1], 1u);
    EXPECT_EQ(r.a[2], load);
    const gametest::Seen m = mixer_param.calls()[static_cast<size_t>(i)];
    EXPECT_EQ(m.a[0], mixer);
    EXPECT_EQ(m.a[1], 1u);
    EXPECT_EQ(m.a[2], resample);
    const gametest::Seen b = bus_param.calls()[static_cast<size_t>(i)];
    EXPECT_EQ(b.a[0], aux_bus());
    // Request 2 adds a source to a bus, which is how the mixers come to fill the auxiliary bus in
    // voice order.
    EXPECT_EQ(b.a[1], 2u);
    EXPECT_EQ(b.a[2], mixer);
    EXPECT_EQ(load_param.calls()[static_cast<size_t>(i)].a[1], 1u);

    EXPECT_EQ(bus_source(aux_bus(), i), mixer);
    EXPECT_EQ(mem.read_u32(resample + filter::kSource), load);
    EXPECT_EQ(mem.read_u32(mixer + filter::kSource), resample);
    // The load filter is where the chain begins: it fetches its data through the DMA routine and
    // has no filter before it.
    EXPECT_EQ(mem.read_u32(load + filter::kSource), 0u);
    EXPECT_EQ(mem.read_u32(v + std_voice::kChannel), mixer);
    EXPECT_EQ(mem.read_u32(v + std_voice::kVoice), 0u);
    EXPECT_EQ(mem.read_u32(load + filter::kPull), audio::kPullAdpcmLoad.vram);
    EXPECT_EQ(mem.read_u32(load + load_filter::kDma), kDmaRoutine);
    EXPECT_EQ(mem.read_u32(load + load_filter::kDmaState), kDmaState);
    EXPECT_EQ(mem.read_u32(load + load_filter::kFirst), 1u);
    EXPECT_EQ(mem.read_u32(resample + filter::kPull), audio::kPullResampleFilter.vram);
    EXPECT_EQ(mem.read_f32(resample + resampler::kRatio), 1.0f);
    EXPECT_EQ(mem.read_u32(mixer + filter::kPull), audio::kPullEnvMixer.vram);
    EXPECT_EQ(mem.read_u32(mixer + env_mixer::kFirst), 1u);
    EXPECT_EQ(mem.read_u16(mixer + env_mixer::kVolume), 1u);
  }

  // Each voice was linked directly after the head: the last one first.
  std::vector<uint32_t> expected;
  // With four voices the expected order is 3, 2, 1, 0.
  for (int i = kStdVoices - 1; i >= 0; --i) expected.push_back(first + std_voice::kSize * static_cast<uint32_t>(i));
  EXPECT_EQ(free_voices(), expected);
  // The first node points back to the list head inside the record, not to zero.
  EXPECT_EQ(mem.read_u32(expected.front() + audio::link::kPrevious), record + std_synth::kFreeVoices);
  EXPECT_EQ(field(std_synth::kAllocatedVoices), 0u);
  EXPECT_EQ(field(std_synth::kReleasedVoices), 0u);

  // Pushed in order, so the last record heads the list and the first ends it.
  uint32_t u = field(std_synth::kFreeUpdates);
  const uint32_t head = u;
  int n = 0;
  // Walks the list by its next links. The limit ends the walk at seven, one past the expected six,
  // so a list that is too long or circular shows up as a wrong count.
  for (uint32_t last = 0; u != 0 && n <= kStdUpdates; u = mem.read_u32(u + update::kNext), ++n) {
    // The head has no predecessor to compare with; each later record must lie exactly one record
    // size below the one before it.
    if (last != 0) {
      EXPECT_EQ(u, last - update::kSize);
    }
    last = u;
  }
  EXPECT_EQ(n, kStdUpdates);
  EXPECT_EQ(head, mem.read_u32(head + update::kNext) + update::kSize);
}

TEST_F(StandardSynth, LoadFilterTakesTheWaveAndResets) {
  create();
  const uint32_t load = std_voice_at(0) + std_voice::kLoad;
  const Wave adpcm = place_wave({.frames = 11, .extra = 1, .loop = true, .loop_start = 16, .loop_end = 80,
                                 .loop_count = 3, .order = 2, .predictors = 3});
  // Eleven frames of nine bytes and one extra byte: 11 * 9 + 1 = 100.
  ASSERT_EQ(mem.read_u32(adpcm.table + audio::wave_table::kLength), 100u);
  // A stale position, so that the zero expected after the new wave is known to have been written.
  mem.write_u32(load + load_filter::kSamples, 77);
  // Request 5 gives the filter a wave. It also changes the wave table: the length is cut down to
  // whole nine-byte frames, from 100 to 99.
  run(audio::kSetLoadFilterParam, {load, 5, adpcm.table});
  EXPECT_EQ(mem.read_u32(adpcm.table + audio::wave_table::kLength), 99u);
  EXPECT_EQ(mem.read_u32(load + filter::kPull), audio::kPullAdpcmLoad.vram);
  EXPECT_EQ(mem.read_u32(load + load_filter::kWaveTable), adpcm.table);
  EXPECT_EQ(mem.read_u32(load + load_filter::kNextSource), adpcm.data);
  EXPECT_EQ(mem.read_u32(load + load_filter::kSamples), 0u);
  // The size in bytes is order times 16 times the number of predictors, here 2 * 16 * 3 = 96.
  EXPECT_EQ(mem.read_u32(load + load_filter::kBookSize), 2u * 16u * 3u);
  EXPECT_EQ(mem.read_u32(load + load_filter::kLoopStart), 16u);
  EXPECT_EQ(mem.read_u32(load + load_filter::kLoopEnd), 80u);
  EXPECT_EQ(mem.read_u32(load + load_filter::kLoopsLeft), 3u);
  // The filter keeps a pointer to its loop state, so the 32 bytes are compared through that
  // pointer with the ones in the wave's loop.
  EXPECT_EQ(bytes_of(mem.read_u32(load + load_filter::kLoopState), 32),
            bytes_of(adpcm.loop + audio::wave_loop::kState, 32));

  // Reset: back to the start with the loop count restored.
  words(load + load_filter::kLoopsLeft, {0});
  words(load + load_filter::kSamples, {500});
  words(load + load_filter::kLastSample, {7});
  words(load + load_filter::kFirst, {0});
  words(load + load_filter::kNextSource, {0x80001234});
  // Request 4 is the reset. The loop count and the data address come back from the wave table the
  // filter still holds, not from the argument, which is zero here.
  run(audio::kSetLoadFilterParam, {load, 4, 0});
  EXPECT_EQ(mem.read_u32(load + load_filter::kLoopsLeft), 3u);
  EXPECT_EQ(mem.read_u32(load + load_filter::kSamples), 0u);
  EXPECT_EQ(mem.read_u32(load + load_filter::kLastSample), 0u);
  EXPECT_EQ(mem.read_u32(load + load_filter::kFirst), 1u);
  EXPECT_EQ(mem.read_u32(load + load_filter::kNextSource), adpcm.data);

  // Requests the load filter does not take change nothing.
  const std::vector<uint8_t> before = bytes_of(load, load_filter::kSize);
  // The argument is an address-like value that would show up in the byte comparison if one of
  // these requests stored it.
  for (uint32_t req : {1u, 2u, 3u, 6u, 7u, 8u, 9u, 13u}) run(audio::kSetLoadFilterParam, {load, req, 0x80005550});
  EXPECT_EQ(bytes_of(load, load_filter::kSize), before);

  // A raw wave: its own pull, its loop, its length kept.
  const Wave raw = place_wave({.frames = 11, .extra = 1, .type = audio::wave_table::kRaw16, .loop = true,
                               .loop_start = 4, .loop_end = 40, .loop_count = -1});
  // Changing from an ADPCM wave to a raw one also replaces the pull routine. The length stays at
  // 100, since raw samples have no nine-byte frames to round to.
  run(audio::kSetLoadFilterParam, {load, 5, raw.table});
  EXPECT_EQ(mem.read_u32(load + filter::kPull), audio::kPullRawLoad.vram);
  EXPECT_EQ(mem.read_u32(raw.table + audio::wave_table::kLength), 100u);
  EXPECT_EQ(mem.read_u32(load + load_filter::kLoopStart), 4u);
  EXPECT_EQ(mem.read_u32(load + load_filter::kLoopEnd), 40u);
  // A loop count of -1 is kept as all ones.
  EXPECT_EQ(mem.read_u32(load + load_filter::kLoopsLeft), 0xFFFFFFFFu);
}

TEST_F(StandardSynth, ResetBeforeTheFirstWaveKeepsTheWaveFields) {
  // The heap lies over garbage: the load filter's wave word is set by its constructor.
  create();
  const uint32_t load = std_voice_at(1) + std_voice::kLoad;
  EXPECT_EQ(mem.read_u32(load + load_filter::kWaveTable), 0u);
  // With no wave table there is no data address to go back to, so the reset must leave this word
  // as it is, while the first-pull flag is still set.
  words(load + load_filter::kNextSource, {0x80004444});
  run(audio::kSetLoadFilterParam, {load, 4, 0});
  EXPECT_EQ(mem.read_u32(load + load_filter::kNextSource), 0x80004444u);
  EXPECT_EQ(mem.read_u32(load + load_filter::kFirst), 1u);
}

TEST_F(StandardSynth, ResamplerHandlesItsRequestsAndPassesTheRestOn) {
  create();
  const uint32_t rs = std_voice_at(0) + std_voice::kResampler;
  // No source: a request to pass on does nothing.
  words(rs + filter::kSource, {0});
  // The snapshot is taken after the source is cleared, so the comparison covers just the request
  // that follows.
  const std::vector<uint8_t> before = bytes_of(rs, resampler::kSize);
  EXPECT_EQ(run(audio::kAlResampleParam, {rs, 2, 0x80005550}), 0u);
  EXPECT_EQ(bytes_of(rs, resampler::kSize), before);

  // The ratio travels as the bit pattern of a float in an integer argument, so 1.25f is stored
  // without conversion.
  run(audio::kAlResampleParam, {rs, 7, game::float_bits(1.25f)});
  EXPECT_EQ(mem.read_f32(rs + resampler::kRatio), 1.25f);
  // Request 8 sets the unity-pitch flag whatever the argument; the zero passed here still gives 1.
  run(audio::kAlResampleParam, {rs, 8, 0});
  EXPECT_EQ(mem.read_u32(rs + resampler::kUnityPitch), 1u);

  gametest::Recorder* seen = nullptr;
  const uint32_t source = recording_filter(seen);
  // Request 1 is handled by the resampler itself and not passed on, which is why the recorder ends
  // with three calls and not four.
  run(audio::kAlResampleParam, {rs, 1, source});
  EXPECT_EQ(mem.read_u32(rs + filter::kSource), source);
  // Values opposite to those after a reset, so that each change made by request 4 can be seen. The
  // unity-pitch flag is still set from above.
  words(rs + resampler::kFirst, {0});
  words(rs + resampler::kMotion, {1});
  K(rs + resampler::kFraction, 0.5f);
  run(audio::kAlResampleParam, {rs, 4, 0x99});
  EXPECT_EQ(mem.read_u32(rs + resampler::kFirst), 1u);
  EXPECT_EQ(mem.read_u32(rs + resampler::kMotion), 0u);
  EXPECT_EQ(mem.read_u32(rs + resampler::kUnityPitch), 0u);
  EXPECT_EQ(mem.read_f32(rs + resampler::kFraction), 0.0f);
  run(audio::kAlResampleParam, {rs, 9, 0x99});
  EXPECT_EQ(mem.read_u32(rs + resampler::kMotion), 1u);
  run(audio::kAlResampleParam, {rs, 5, 0x80007770});
  const std::vector<gametest::Seen> calls = seen->calls();
  ASSERT_EQ(calls.size(), 3u);
  // The reset and start requests reach the source with a zero argument in place of 0x99, while the
  // wave request, which the resampler does not handle, arrives with its argument unchanged.
  const uint32_t expected[3][3] = {{source, 4, 0}, {source, 9, 0}, {source, 5, 0x80007770}};
  for (size_t i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(calls[i].a[k], expected[i][k]) << i << ", a" << k;
  }
}

TEST_F(StandardSynth, MixerQueuesUpdatesAndSaveFilterTakesItsOutput) {
  create();
  const uint32_t e = std_voice_at(2) + std_voice::kEnvMixer;
  const uint32_t u1 = scratch(update::kSize), u2 = scratch(update::kSize);
  // Request 3 queues an update. On an empty queue the same record becomes both head and tail.
  EXPECT_EQ(run(audio::kSetEnvMixerParam, {e, 3, u1}), 0u);
  EXPECT_EQ(mem.read_u32(e + env_mixer::kQueueHead), u1);
  EXPECT_EQ(mem.read_u32(e + env_mixer::kQueueTail), u1);
  // The second update is linked behind the tail and the head stays, so updates keep the order in
  // which they were queued.
  run(audio::kSetEnvMixerParam, {e, 3, u2});
  EXPECT_EQ(mem.read_u32(e + env_mixer::kQueueHead), u1);
  EXPECT_EQ(mem.read_u32(u1 + update::kNext), u2);
  EXPECT_EQ(mem.read_u32(e + env_mixer::kQueueTail), u2);

  // Reset and start act on the mixer and go on to the resampler.
  words(e + env_mixer::kFirst, {0});
  run(audio::kSetEnvMixerParam, {e, 9, 0});
  EXPECT_EQ(mem.read_u32(e + env_mixer::kMotion), 1u);
  // Goes from the mixer back to the start of its voice and on to that voice's resampler, which is
  // the mixer's source from the construction.
  EXPECT_EQ(mem.read_u32(e - std_voice::kEnvMixer + std_voice::kResampler + resampler::kMotion), 1u);
  run(audio::kSetEnvMixerParam, {e, 4, 0});
  EXPECT_EQ(mem.read_u32(e + env_mixer::kMotion), 0u);
  EXPECT_EQ(mem.read_u32(e + env_mixer::kFirst), 1u);
  EXPECT_EQ(mem.read_u32(e - std_voice::kEnvMixer + std_voice::kResampler + resampler::kMotion), 0u);

  EXPECT_EQ(run(audio::kSetSaveFilterParam, {output(), 6, 0x80123400}), 0u);
  EXPECT_EQ(mem.read_u32(output() + audio::save_filter::kOutput), 0x80123400u);
  // Request 2 is not one the save filter takes: both its output address and its source must stay
  // as they were.
  run(audio::kSetSaveFilterParam, {output(), 2, 0x80777700});
  EXPECT_EQ(mem.read_u32(output() + audio::save_filter::kOutput), 0x80123400u);
  EXPECT_EQ(mem.read_u32(output() + filter::kSource), main_bus());
}

// Adds a built synthesizer, a command list and a fake for the output filter's pull, so the tests
// see how the driver divides a frame without running the real filter chain.
class StandardFrame : public StandardSynth {
 protected:
  void SetUp() override {
    StandardSynth::SetUp();
    create();
    // The pattern shows whether the driver wrote a command; the count below likewise starts at a
    // value that none of the tests expect.
    for (uint32_t o = 0; o < 0x100; o += 4) mem.write_u32(list + o, 0xDDDDDDDD);
    count = scratch(4);
    mem.write_u32(count, 0xFFFF);
    // Room for 320 stereo samples of 16 bits, four bytes each, which is the longest frame used
    // here.
    out = scratch(4 * 320);
    // The output filter's pull: one command with the piece's length and time, and the output
    // address as it was when it was called.
    save = &fake(audio::kPullSaveFilter).does([](uint8_t* rdram, quorl_context* ctx) {
      // The fifth argument, the command pointer, is passed on the stack at offset 0x10; the first
      // four come in registers.
      const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
      const uint32_t p = game::rd32(rdram, sp + 0x10);
      const uint32_t f = quorl::arg_u32(ctx, quorl::r_a0);
      EXPECT_EQ(game::rds16(rdram, quorl::arg_u32(ctx, quorl::r_a1)), 0);
      const uint32_t n = quorl::arg_u32(ctx, quorl::r_a2), time = quorl::arg_u32(ctx, quorl::r_a3);
      game::wr32(rdram, p, kMarker | n << 12 | (time & 0xFFF));
      // Read at the time of the call, because the driver changes the output address between pieces
      // and a look after the frame would find just the last one.
      game::wr32(rdram, p + 4, game::rd32(rdram, f + audio::save_filter::kOutput));
      // One command is two words, so the next free position is eight bytes on. The driver
      // continues the list from the returned pointer.
      game::set_v0(ctx, p + 8);
    });
  }
  uint32_t frame(int32_t length) {
    return run(audio::kBuildStdAudioFrame, {list, count, out, static_cast<uint32_t>(length)});
  }
  // Without a predecessor the new client becomes the list head and replaces whatever was there;
  // with one it is linked behind it. The order of the list matters when two clients are due at the
  // same time.
  uint32_t add_client(uint32_t handler, int32_t next_call, uint32_t after = 0) {
    const uint32_t c = scratch(audio::client::kSize);
    mem.write_u32(c + audio::client::kHandler, handler);
    mem.write_u32(c + audio::client::kNextCall, static_cast<uint32_t>(next_call));
    if (after == 0) {
      mem.write_u32(record + std_synth::kClients, c);
    } else {
      mem.write_u32(after + audio::client::kNext, c);
    }
    return c;
  }

  uint32_t count = 0, out = 0;
  gametest::Recorder* save = nullptr;
};

TEST_F(StandardFrame, WithoutClientsTheListIsEmpty) {
  words(record + std_synth::kClients, {0});
  // A time other than zero, to show that a frame without clients does not move the clock either.
  words(record + std_synth::kCurrentTime, {1000});
  EXPECT_EQ(frame(320), list);
  EXPECT_EQ(mem.read_u32(count), 0u);
  EXPECT_EQ(mem.read_u32(list), 0xDDDDDDDDu);
  EXPECT_EQ(field(std_synth::kCurrentTime), 1000u);
  EXPECT_EQ(save->count(), 0u);
}

TEST_F(StandardFrame, EachPieceStartsWithASegmentAndSavesAtItsOwnOutput) {
  // Far beyond both frames, so the client keeps the driver working but is not due in them.
  add_client(kHandlerA, 100000);
  fake(kHandlerA, "client");
  // The low 12 bits are zero, so the time part of the marker is the offset into the frame: 0x000
  // for the first piece and 0x0A0, or 160, for the second.
  words(record + std_synth::kCurrentTime, {0x1000});
  const uint32_t end = frame(320);
  // Two pieces with two commands each, eight bytes per command. The assertion guards the read of
  // the list below.
  ASSERT_EQ(end, list + 32);
  const std::vector<Command> expected = {
      {audio::kStdSegment, 0},
      {kMarker | 160 << 12 | 0x000, out},
      {audio::kStdSegment, 0},
      {kMarker | 160 << 12 | 0x0A0, out + 640},
  };
  EXPECT_EQ(read_list(list, end), expected);
  EXPECT_EQ(mem.read_u32(count), 4u);
  EXPECT_EQ(field(std_synth::kCurrentTime), 0x1000u + 320u);
  EXPECT_EQ(save->calls()[0].a[0], output());
  // A frame that is not a whole number of pieces ends with a shorter one.
  const uint32_t end2 = frame(200);
  // The 200 samples split into 160 and 40. The short piece starts at 0x1000 + 320 + 160, which is
  // the 480 in the expected time.
  EXPECT_EQ(read_list(end2 - 8, end2)[0].w0, kMarker | 40 << 12 | ((0x1000 + 480) & 0xFFF));
  EXPECT_EQ(mem.read_u32(count), 4u);
}

TEST_F(StandardFrame, ClientsRunInOrderOfTheirNextCallTheFirstOfEquals) {
  const uint32_t a = add_client(kHandlerA, 37);
  const uint32_t b = add_client(kHandlerB, 37, a);
  std::vector<uint32_t> param_times;
  // Captures the parameter time as the handler sees it: the client's due time rounded down to a
  // multiple of 16, so 37 gives 32 and 258 gives 256.
  auto body = [&](uint8_t* rdram, quorl_context*) {
    param_times.push_back(game::rd32(rdram, record + std_synth::kParamTime));
  };
  // 10 ms at 22050 Hz: 220.5 + 0.5 samples.
  gametest::Recorder& first = fake(kHandlerA, "clientA").returns(10000).does(body);
  // 20 ms is 441 samples; the added 0.5 is cut off, so the next call is at 37 + 441 = 478.
  gametest::Recorder& second = fake(kHandlerB, "clientB").returns(20000).does(body);
  frame(320);
  // a at 37, b at 37, a at 258; b's next call at 478 and a's at 479 lie beyond the frame.
  std::vector<std::string> seen;
  // The names are in call order across all fakes. The DMA set-up calls made by the construction
  // are left out.
  for (const std::string& name : gametest::names()) {
    if (name != "dmaNew") seen.push_back(name);
  }
  // All client calls due in the frame come before the first pull, even the one at 258, which falls
  // in the second piece.
  EXPECT_EQ(seen, (std::vector<std::string>{"clientA", "clientB", "clientA", "pullSaveFilter", "pullSaveFilter"}));
  EXPECT_EQ(first.calls()[0].a[0], a);
  EXPECT_EQ(second.calls()[0].a[0], b);
  EXPECT_EQ(param_times, (std::vector<uint32_t>{32, 32, 256}));
  EXPECT_EQ(mem.read_u32(a + audio::client::kNextCall), 37u + 221u + 221u);
  EXPECT_EQ(mem.read_u32(b + audio::client::kNextCall), 37u + 441u);
  // The search that ends the loop still sets the parameter time, from the nearest client beyond
  // the frame: 478 becomes 464.
  EXPECT_EQ(field(std_synth::kParamTime), 478u & ~15u);
}

TEST_F(StandardFrame, AClientAsFarAheadAsTheCounterReachesIsNotCalled) {
  // Every client is 0x7FFFFFFF samples ahead: none is nearer than the search's start, and the
  // first one's time is the parameter time.
  const uint32_t a = add_client(kHandlerA, 0x7FFFFFFF);
  add_client(kHandlerB, 0x7FFFFFFF, a);
  gametest::Recorder& first = fake(kHandlerA, "clientA");
  gametest::Recorder& second = fake(kHandlerB, "clientB");
  // The piece is still produced: one segment command and one save command make 16 bytes.
  EXPECT_EQ(frame(160), list + 16);
  EXPECT_EQ(first.count() + second.count(), 0u);
  EXPECT_EQ(field(std_synth::kParamTime), 0x7FFFFFF0u);
}

TEST_F(StandardFrame, VoicesReleasedDuringTheFrameAreFreeAfterIt) {
  add_client(kHandlerA, 0);
  const uint32_t v = std_voice_at(0);
  // The client takes voice 0 (off the free list) and releases it.
  const uint32_t s = record;
  fake(kHandlerA, "client").does([v, s](uint8_t* rdram, quorl_context* ctx) {
    // The voice has to leave the free list before it is linked into the allocated one, since a
    // node has a single pair of links for whichever list it is in.
    game::call(rdram, ctx, audio::kUnlinkAudioNode, {v});
    game::call(rdram, ctx, audio::kLinkAudioNode, {v, s + std_synth::kAllocatedVoices});
    game::call(rdram, ctx, audio::kReleaseStdVoice, {s, v});
    // One second, or 22050 samples, puts the next call far beyond this frame, so the client runs
    // once.
    game::set_v0(ctx, 1000000);
  });
  gametest::Recorder& recycle = fake(audio::kRecycleStdVoices).does(audio::recycleStdVoices);
  frame(160);
  ASSERT_EQ(recycle.count(), 1u);
  EXPECT_EQ(recycle.last().a[0], record);
  // Voice 0 was the last on the free list after construction. Recycling links it directly after
  // the head, so it is now the first.
  EXPECT_EQ(free_voices().front(), v);
  EXPECT_EQ(free_voices().size(), static_cast<size_t>(kStdVoices));
  EXPECT_EQ(field(std_synth::kReleasedVoices), 0u);
  EXPECT_EQ(field(std_synth::kAllocatedVoices), 0u);
}

TEST_F(StandardSynth, TimesUpdatesAndTheClientHeadCopy) {
  create();
  struct Case {
    int32_t micros;
    uint32_t samples;
  };
  // 22050 samples per second: 1 ms is 22.05 (+0.5) samples, 10 ms 220.5 (+0.5), 1 s 22050.
  for (const Case& k : {Case{0, 0}, Case{1000, 16}, Case{10000, 208}, Case{1000000, 22048}, Case{700, 0}}) {
    EXPECT_EQ(run(audio::kMicrosToStdSamples, {record, static_cast<uint32_t>(k.micros)}), k.samples) << k.micros;
  }

  // The update list of the synthesizer that kStdSynth names.
  const uint32_t head = field(std_synth::kFreeUpdates);
  const uint32_t second = mem.read_u32(head + update::kNext);
  const uint32_t u = run(audio::kAllocStdUpdate);
  EXPECT_EQ(u, head);
  // An allocated update is cut off from the list, so its next link does not lead back into the
  // free records.
  EXPECT_EQ(mem.read_u32(u + update::kNext), 0u);
  EXPECT_EQ(field(std_synth::kFreeUpdates), second);
  run(audio::kFreeStdUpdate, {u});
  EXPECT_EQ(field(std_synth::kFreeUpdates), u);
  EXPECT_EQ(mem.read_u32(u + update::kNext), second);
  // The first update was given back above, so all six can be taken; the next request finds the
  // list empty and returns zero.
  for (int i = 0; i < kStdUpdates; ++i) EXPECT_NE(run(audio::kAllocStdUpdate), 0u);
  EXPECT_EQ(run(audio::kAllocStdUpdate), 0u);

  const uint32_t word = scratch(8);
  // The second word stands guard: the routine must clear one word and leave its neighbour alone.
  words(word, {0x11111111, 0x22222222});
  run(audio::kClearSynthClientsCopy, {word});
  EXPECT_EQ(mem.read_u32(word), 0u);
  EXPECT_EQ(mem.read_u32(word + 4), 0x22222222u);
  words(word, {0x33333333});
  run(audio::kClearSynthClients, {word});
  EXPECT_EQ(mem.read_u32(word), 0u);
}

}  // namespace std_synth_test
}  // namespace
}  // namespace synthtest
