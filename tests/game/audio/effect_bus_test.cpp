// The synthesizer's effect bus: the command words of the bus pull with the delay-line effect, the
// circular loads and stores of the line, the chorus read and the low-pass of a section, the sound
// of an impulse through the audio microcode, and the synthesizer's own effect constructor and
// parameter handler.
#include <gtest/gtest.h>

#include "game/console_call.h"
#include "tests/game/audio/synth_fixture.h"
#include "tests/game/audio/ucode_lists.h"

namespace synthtest {
namespace {
namespace effect_bus_test {

namespace effect = audio::effect;
namespace section = audio::section;
namespace reverb = audio::reverb;

uint32_t phys(uint32_t a) { return a & 0x1FFFFFFF; }
Command load(uint32_t bytes, uint32_t buffer, uint32_t address) {
  return {0x04000000u | bytes << 12 | buffer, phys(address)};
}
Command save(uint32_t bytes, uint32_t buffer, uint32_t address) {
  return {0x06000000u | bytes << 12 | buffer, phys(address)};
}
Command mixer(uint32_t gain, uint32_t in, uint32_t out) { return {0x0C000000u | gain, in << 16 | out}; }

const Command kVoicesClear{0x020007C0, 736};
const Command kFoldLeft{0x0C00DA83, 0x07C007C0}, kFoldRight{0x0C005A82, 0x093007C0};
const Command kClearWetRight{0x02000930, 368};
const Command kMoveWet{0x0A000930, 0x07C00170};

class EffectBus : public SynthTest {
 protected:
  // The synthesizer started by the music player with this preset as its start-up preset, the only
  // one of the list.
  void start_with(const ReverbPreset& preset) {
    set_preset_list({write_preset(preset)});
    write_preset(preset, reverb::kStartUpPreset);
    start();
    e = effect();
    base = mem.read_u32(e + effect::kDelayBase);
  }
  std::vector<Command> pull_effect() {
    const uint32_t end = run(audio::kPullAuxBusWithEffect, {0, list});
    return read_list(list, end);
  }
  uint32_t write_position() const { return mem.read_u32(e + effect::kWritePosition); }

  uint32_t e = 0, base = 0;
};

std::vector<Command> joined(std::initializer_list<std::vector<Command>> parts) {
  std::vector<Command> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST_F(EffectBus, PullFoldsStoresRunsTheSectionsAndMovesTheOutput) {
  // Section 1 reads section 0's output tap: the buffers swap instead of a load.
  start_with({.length = 1000,
              .sections = {{.input = 200, .output = 480, .feedback = 0x2000, .feed_forward = 0x1000, .gain = 0x3000},
                           {.input = 480, .output = 800, .gain = 0x4000, .cut_off = 8000}}});
  ASSERT_EQ(write_position(), base);
  const uint32_t lp = mem.read_u32(reverb::kLowPass), lp_state = mem.read_u32(reverb::kLowPassState);
  const Command polef{0x0E013060, 0x02000000 | (phys(lp_state) & 0xFFFFFF)};  // first use, gain 16384 - 4000
  const std::vector<Command> want = {
      kVoicesClear, kFoldLeft, kFoldRight, save(368, 0x7C0, base), kClearWetRight,
      // Section 0: input 400 bytes back (wrapped to the line's end part), output 960 bytes back.
      load(368, 0x2E0, base + 1600), load(368, 0x170, base + 1040), mixer(0x1000, 0x2E0, 0x170),
      save(368, 0x170, base + 1040), mixer(0x2000, 0x170, 0x2E0), save(368, 0x2E0, base + 1600),
      save(368, 0x170, base + 1040), mixer(0x3000, 0x170, 0x930),
      // Section 1 in the swapped buffers, through the low-pass.
      load(368, 0x2E0, base + 400), {0x0B000020, phys(lp + audio::lowpass::kCoefficients)}, polef,
      save(368, 0x2E0, base + 400), mixer(0x4000, 0x2E0, 0x930), kMoveWet};
  EXPECT_EQ(pull_effect(), want);
  EXPECT_EQ(write_position(), base + 368);

  // The next frame: the input tap's load is split at the line's end, the pole filter is no
  // longer a first use.
  const std::vector<Command> next = pull_effect();
  ASSERT_GE(next.size(), 8u);
  EXPECT_EQ(next[5], load(32, 0x2E0, base + 1968));
  EXPECT_EQ(next[6], load(336, 0x300, base));
  bool seen = false;
  for (const Command& c : next) {
    if (c.op() != acmd::kPolef) continue;
    EXPECT_EQ(c, (Command{0x0E003060, polef.w1}));
    seen = true;
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(write_position(), base + 736);
}

TEST_F(EffectBus, WritePositionAdvancesAFrameAndWrapsOnlyPastTheEnd) {
  start_with({.length = 1000, .sections = {}});
  const uint32_t end = base + 2000;
  struct Case {
    uint32_t at;
    std::vector<Command> stores;
    uint32_t next;
  };
  const Case cases[] = {
      {base, {save(368, 0x7C0, base)}, base + 368},
      {end - 200, {save(200, 0x7C0, end - 200), save(168, 0x7C0 + 200, base)}, base + 168},  // 100 samples left
      {end - 368, {save(368, 0x7C0, end - 368)}, end},                                      // reaches the end
      {end, {save(0, 0x7C0, end), save(368, 0x7C0, base)}, base + 368},
  };
  for (const Case& k : cases) {
    mem.write_u32(e + effect::kWritePosition, k.at);
    const std::vector<Command> want =
        joined({{kVoicesClear, kFoldLeft, kFoldRight}, k.stores, {kClearWetRight, kMoveWet}});
    EXPECT_EQ(pull_effect(), want) << "at +" << k.at - base;
    EXPECT_EQ(write_position(), k.next) << "at +" << k.at - base;
  }
}

TEST_F(EffectBus, DelayLoadsWrapOnceAndSplitAtTheEnd) {
  start_with({.length = 1000, .sections = {}});
  struct Case {
    int32_t at;  // bytes from the base
    uint32_t samples;
    std::vector<Command> loads;
  };
  const Case cases[] = {
      {-400, 184, {load(368, 0x2E0, base + 1600)}},
      {1632, 184, {load(368, 0x2E0, base + 1632)}},
      {1800, 184, {load(200, 0x2E0, base + 1800), load(168, 0x2E0 + 200, base)}},
      {-10, 184, {load(10, 0x2E0, base + 1990), load(358, 0x2E0 + 10, base)}},
      {-100, 7, {load(14, 0x2E0, base + 1900)}},
  };
  for (const Case& k : cases) {
    const uint32_t end = run(audio::kQueueDelayLoad, {e, base + static_cast<uint32_t>(k.at), 0x2E0, k.samples}, {list});
    EXPECT_EQ(read_list(list, end), k.loads) << k.at << ", " << k.samples;
  }
}

TEST_F(EffectBus, ChorusReadsThroughTheResamplerAndDrifts) {
  // Taps 510 samples apart, 2 past a multiple of 4: the read starts two samples early.
  start_with({.length = 1024, .sections = {{.input = 2, .output = 512, .gain = 0x7FFF, .rate = 500, .depth = 40}}});
  const uint32_t d = mem.read_u32(e + effect::kSections);
  const uint32_t rs = mem.read_u32(d + section::kResampler);
  ASSERT_EQ(rs, mem.read_u32(reverb::kResampler));
  const uint32_t state = phys(mem.read_u32(reverb::kResamplerState)) & 0xFFFFFF;
  gametest::Recorder& modulate = fake(audio::kModulateDelay);

  struct Frame {
    float modulation;
    std::vector<Command> input, chorus;  // the input tap's loads, then the read of the output tap
    uint32_t first, pitch;
    float fraction, drift;
  };
  // 15.9375 / 510 x 32768 = 1024: ratios 0.96875, 1.03125 and 1 read 178.25, 189.75 + 0.25 and 184
  // samples.
  const Frame frames[] = {
      {15.9375f, {load(4, 0x2E0, base + 2044), load(364, 0x2E4, base)}, {load(360, 0x2E0, base + 1024)}, 1, 31744,
       0.25f, -6.0f},
      {-15.9375f, {load(368, 0x2E0, base + 364)}, {load(384, 0x2E0, base + 1392)}, 0, 33792, 0.0f, 0.0f},
      {0.0f, {load(368, 0x2E0, base + 732)}, {load(288, 0x2E0, base + 1760), load(84, 0x2E0 + 288, base)}, 0, 32768,
       0.0f, 0.0f},
  };
  for (size_t i = 0; i < std::size(frames); ++i) {
    const Frame& f = frames[i];
    modulate.returns_float(f.modulation);
    const Command resample{0x05000000u | state, f.first << 30 | f.pitch << 14 | (0x2E0 + 4) << 2 | 1};
    const std::vector<Command> want = joined({{kVoicesClear, kFoldLeft, kFoldRight}, {save(368, 0x7C0, base + 368 * i)},
                                              {kClearWetRight}, f.input, f.chorus,
                                              {resample, mixer(0x7FFF, 0x170, 0x930), kMoveWet}});
    EXPECT_EQ(pull_effect(), want) << "frame " << i;
    EXPECT_EQ(modulate.last().a[0], d);
    EXPECT_EQ(modulate.last().a[1], 184u);
    EXPECT_EQ(mem.read_f32(rs + audio::resampler::kFraction), f.fraction) << "frame " << i;
    EXPECT_EQ(mem.read_f32(d + section::kModDelta), f.drift) << "frame " << i;
    EXPECT_EQ(mem.read_u32(rs + audio::resampler::kFirst), 0u);
  }
}

// ---- the sound through the audio microcode ------------------------------------------------------

TEST_F(EffectBus, AnImpulseComesBackFourHundredSamplesLaterInBothWetChannels) {
  const uint32_t impulse = scratch(16), out_left = scratch(3 * 368), out_right = scratch(3 * 368);
  mem.write_u16(impulse, 16384);
  int frame = 0;
  // The voices' pull: the wet buffers cleared and, in the first frame, the impulse in wet left.
  fake(audio::kPullVoicesToAuxBus).does([&](uint8_t* rdram, quorl_context* ctx) {
    uint32_t p = quorl::arg_u32(ctx, quorl::r_a1);
    game::wr32(rdram, p, kVoicesClear.w0);
    game::wr32(rdram, p + 4, kVoicesClear.w1);
    p += 8;
    if (frame == 0) {
      game::wr32(rdram, p, load(16, 0x7C0, impulse).w0);
      game::wr32(rdram, p + 4, load(16, 0x7C0, impulse).w1);
      p += 8;
    }
    game::set_v0(ctx, p);
  });
  // Audio tasks run through the runtime's task runner over the microcode tests' data segment.
  struct Microcode {
    Microcode() { tessim::set_rsp_callbacks({&ucodetest::audio_microcode}); }
    ~Microcode() { tessim::set_rsp_callbacks({}); }
  } microcode;
  const uint32_t data = scratch(tessim::kTaskDataSize), task = scratch(64);
  const std::vector<uint8_t> segment = ucodetest::data_segment();
  mem.write_bytes(data, segment);

  struct Case {
    const char* name;
    ReverbPreset preset;
    int16_t echo;
  };
  // The fold leaves 16384 x 0.707 = 11585 in the line; the section's gain of one half gives 5793.
  const Case cases[] = {
      {"one section", {.length = 1000, .sections = {{.input = 0, .output = 400, .gain = 0x4000}}}, 5793},
      {"no sections", {.length = 1000, .sections = {}}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    start_with(k.preset);
    for (frame = 0; frame < 3; ++frame) {
      uint32_t end = run(audio::kPullAuxBusWithEffect, {static_cast<uint32_t>(184 * frame), list});
      for (const Command& c : {save(368, 0x7C0, out_left + 368 * frame), save(368, 0x930, out_right + 368 * frame)}) {
        mem.write_u32(end, c.w0);
        mem.write_u32(end + 4, c.w1);
        end += 8;
      }
      ucodetest::write_task(mem, task, data, list, {}, end - list);
      ASSERT_TRUE(ucodetest::run_task(mem, task));
    }
    for (uint32_t i = 0; i < 3 * 184; ++i) {
      const int16_t want = i == 400 ? k.echo : 0;
      ASSERT_EQ(static_cast<int16_t>(mem.read_u16(out_left + 2 * i)), want) << "left sample " << i;
      ASSERT_EQ(static_cast<int16_t>(mem.read_u16(out_right + 2 * i)), want) << "right sample " << i;
    }
  }
}

// ---- the synthesizer's own constructor and parameter handler ---------------------------------------

TEST_F(EffectBus, SynthConstructorStoresTheEffectAndReadsItsOwnTables) {
  namespace synth_effect = audio::synth_effect;
  D(synth_effect::kNewDepthDivisor, 500.0);
  D(synth_effect::kNewUnsignedSplit, 4294967296.0);
  struct Case {
    uint8_t type;
    uint32_t table;
  };
  const uint32_t custom = scratch(4 * 10);
  const Case cases[] = {{1, 0x80126890}, {2, 0x801268F8}, {3, 0x801269A8}, {4, 0x801269D0}, {5, 0x80126980},
                        {6, custom},     {0, 0x801269F8}, {7, 0x801269F8}, {255, 0x801269F8}};
  const uint32_t slot = scratch(4);
  for (const Case& k : cases) {
    for (const Case& other : cases) words(other.table, {0, 99});
    // One modulated section whose output tap is before its input tap: the distance as unsigned.
    write_preset({.length = 200 + k.type, .sections = {{.input = 300, .output = 100, .rate = 1000, .depth = 5}}},
                 k.table);
    mem.write_u8(config + audio::synth_config::kEffectType, k.type);
    mem.write_u32(config + audio::synth_config::kCustomPreset, custom);
    const uint32_t fx = mem.read_u32(heap_record + audio::heap::kCurrent);
    run(audio::kSynthFxNew, {slot, config, heap_record});
    EXPECT_EQ(mem.read_u32(slot), fx) << int{k.type};
    EXPECT_EQ(mem.read_u32(fx + effect::kLength), 200u + k.type) << int{k.type};
    const uint32_t d = mem.read_u32(fx + effect::kSections);
    EXPECT_EQ(d, fx + 48) << int{k.type};
    EXPECT_EQ(mem.read_u32(fx + effect::kDelayBase), d + 48) << int{k.type};
    EXPECT_EQ(mem.read_u32(fx + effect::kWritePosition), d + 48) << int{k.type};
    EXPECT_EQ(mem.read_f32(d + section::kModIncrement), static_cast<float>(1.0 * 2.0 / kRate)) << int{k.type};
    EXPECT_EQ(mem.read_f32(d + section::kModDepth), static_cast<float>(5.0 / 500.0 * 4294967096.0)) << int{k.type};
    EXPECT_NE(mem.read_u32(d + section::kResampler), 0u) << int{k.type};
  }
}

TEST_F(EffectBus, SynthParameterHandlerTakesTheSynthesizersRate) {
  namespace synth_effect = audio::synth_effect;
  D(synth_effect::kParamDepthDivisor, 250.0);
  D(synth_effect::kParamUnsignedSplit, 4294967296.0);
  build();
  mem.write_u32(synth + synth_state::kOutputRate, 32000);
  const uint32_t fx = scratch(effect::kSize), sections = scratch(2 * section::kSize), value = scratch(4);
  mem.write_u32(fx + effect::kSections, sections);
  const uint32_t s1 = sections + section::kSize;
  words(s1, {0x300, 0x100});
  struct Case {
    uint32_t parameter, value, at, expected;
  };
  const Case cases[] = {
      {2 + 8 + 5, 2000, s1 + section::kModIncrement, game::float_bits(static_cast<float>(2.0 * 2.0 / 32000.0))},
      {2 + 8 + 6, 25, s1 + section::kModDepth, game::float_bits(static_cast<float>(25.0 / 250.0 * 4294966784.0))},
      {2 + 1, 0x1237, sections + section::kOutputTap, 0x1230},
  };
  for (const Case& k : cases) {
    mem.write_u32(value, k.value);
    EXPECT_EQ(run(audio::kSynthFxParam, {fx, k.parameter, value}), 0u);
    EXPECT_EQ(mem.read_u32(k.at), k.expected) << "parameter " << k.parameter;
  }
}

}  // namespace effect_bus_test
}  // namespace
}  // namespace synthtest
