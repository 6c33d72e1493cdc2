// The standard audio library's pulls: the voice chain (sample loads, resampler, envelope mixer and
// its arithmetic), the buses, the output filter and the delay-line effect, on their own and through
// the standard synthesizer's frame driver.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/audio/std_synth.h"
#include "game/console_call.h"
#include "runtime/sections.h"
#include "tests/game/audio/synth_fixture.h"
#include "tests/support/call.h"

namespace synthtest {
namespace {
namespace std_pulls_test {

namespace filter = audio::filter;
namespace std_synth = audio::std_synth;
namespace std_voice = audio::std_voice;
namespace load_filter = audio::load_filter;
namespace env_mixer = audio::env_mixer;
namespace resampler = audio::resampler;
namespace update = audio::update;
namespace effect = audio::effect;
namespace section = audio::section;

// Written into the synthesizer's configuration by SetUp, so create() builds three physical voices
// and a free list of sixteen updates.
constexpr int kStdVoices = 3, kStdUpdates = 16;
constexpr uint32_t kSourcePull = 0x807F0600, kSourceParam = 0x807F0700, kClient = 0x807F0800;
// A filler word for the command list. A list word that still holds it after a pull shows that
// nothing was written there.
constexpr uint32_t kStale = 0xDDDDDDDD;

// Drops the top three address bits, so 0x807F0600 becomes 0x007F0600. The expected transfer and
// state commands carry addresses in this form.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFF; }

// Shared setup for the pull tests. SetUp lays out constants, tables and configuration; a test that
// needs the synthesizer then calls create(), and std_voice_at() works only after that. pull() runs
// a single filter and decodes its commands, while fake_source() cuts the chain below the filter
// under test so that its own commands stand alone.
class StdPulls : public SynthTest {
 protected:
  // The base fixture goes first because the code below writes through its memory, its
  // configuration block and its list.
  void SetUp() override {
    SynthTest::SetUp();
    D(audio::kStdMicrosDivisor, 1e6);
    D(audio::kStdClientMicrosDivisor, 1e6);
    // This is the natural logarithm of 2. The 65536 on the next line scales the part of a rate
    // below one to 16 bits.
    D(audio::kEnvRateScale, 0.69314718055994530942);
    D(audio::kEnvRateFraction, 65536.0);
    // The limit keeps a pitch ratio inside its 16-bit command field: 1.99996 x 32768 truncates to
    // 65534, whereas 2.0 would give 65536 and overflow.
    D(audio::kStdRatioLimit, 1.99996);
    K(audio::kStdRatioReplacement, 1.99996f);
    // The rate table: the base-2 logarithm of each mantissa 8/16 .. 15/16.
    for (uint32_t j = 0; j < 8; ++j) D(audio::kEnvRateTable + 8 * j, std::log2((8.0 + j) / 16.0));
    for (int i = 0; i < 128; ++i) mem.write_u16(audio::kStdPanTable + 2 * i, static_cast<uint16_t>(equal_power(i)));
    mem.write_u32(config + audio::synth_config::kPhysicalVoices, kStdVoices);
    mem.write_u32(config + audio::synth_config::kUpdates, kStdUpdates);
    record = scratch(std_synth::kSize);
    // A delay line of 480 samples holds three pieces of 160, and its one section taps 0 and 160
    // samples. Its gain is not zero, so the section's output is mixed into the effect's result.
    write_preset({.length = 480, .sections = {{.input = 0, .output = 160, .feedback = 0x1000, .gain = 0x2000}}},
                 audio::preset::kByType[0]);
    // Covers 0x1000 bytes, which is 512 commands of two words.
    for (uint32_t o = 0; o < 0x1000; o += 4) mem.write_u32(list + o, kStale);
    // One cell serves as the in-out buffer offset of all pulls; pull() seeds its 16-bit value
    // before a call and tests read back what the filter left there.
    offset = scratch(4);
  }

  // The effect type has to be in the configuration and the global pointer has to name the record
  // before the constructor runs. The default builds no effect.
  void create(uint8_t effect_type = audio::synth_config::kNoEffect) {
    mem.write_u8(config + audio::synth_config::kEffectType, effect_type);
    mem.write_u32(audio::kStdSynth, record);
    run(audio::kNewStdSynth, {record, config});
  }
  // Finds a voice through the auxiliary bus: entry i of the bus's source array points at the
  // envelope mixer inside the voice, so taking off that member's offset gives the start of the
  // voice. The synthesizer must have been created.
  uint32_t std_voice_at(int i) const {
    const uint32_t aux = mem.read_u32(record + std_synth::kAuxBus);
    return mem.read_u32(mem.read_u32(aux + audio::bus_filter::kSources) + 4 * static_cast<uint32_t>(i)) -
           std_voice::kEnvMixer;
  }
  // A pull at `vram` of `count` samples into `list` with the buffer offset at `at`; the commands.
  std::vector<Command> pull(uint32_t vram, uint32_t f, int32_t count, int16_t at = 0, uint32_t time = 0) {
    mem.write_u16(offset, static_cast<uint16_t>(at));
    // Four arguments go in registers and the list pointer goes as the fifth, on the stack. The
    // returned pointer is one past the last command and is kept in `end`, so a test can tell an
    // empty result from a rewritten one.
    end = run(vram, {f, offset, static_cast<uint32_t>(count), time}, {list});
    return read_list(list, end);
  }
  // A filter whose pull (writes nothing, records its count) and parameter handler are recorders.
  uint32_t fake_source() {
    // Returns the fifth argument, the list pointer at 0x10 above the stack pointer, unchanged. The
    // caller then goes on writing at the same place, as if its source had added no commands.
    source_pull = &fake(kSourcePull, "sourcePull").does([](uint8_t* rdram, quorl_context* ctx) {
      game::set_v0(ctx, game::rd32(rdram, quorl::arg_u32(ctx, quorl::r_sp) + 0x10));
    });
    source_param = &fake(kSourceParam, "sourceParam");
    const uint32_t f = scratch(filter::kSize);
    // The first word, the filter's own source, is zero because this filter ends the chain; the
    // pull and the parameter handler follow it.
    words(f, {0, kSourcePull, kSourceParam});
    return f;
  }
  // An update from the synthesizer's free list queued on the mixer.
  uint32_t queue(uint32_t e, int32_t delta, int16_t type, uint32_t data = 0, uint32_t more = 0) {
    const uint32_t u = run(audio::kAllocStdUpdate);
    EXPECT_NE(u, 0u);
    words(u + update::kDelta, {static_cast<uint32_t>(delta)});
    mem.write_u16(u + update::kType, static_cast<uint16_t>(type));
    // Cleared here because updates are reused from the free list and an earlier case may have left
    // the flag set.
    mem.write_u16(u + update::kUnityPitch, 0);
    words(u + update::kData, {data, more});
    run(audio::kSetEnvMixerParam, {e, 3, u});
    return u;
  }
  // An EffectRecord over a cleared delay line of `length` samples, its write position at `write`
  // samples from the base.
  uint32_t delay(uint32_t length, int32_t write = 0) {
    const uint32_t r = scratch(effect::kSize);
    // Samples take two bytes, so the line needs twice its length in bytes, and a write position in
    // samples is doubled to become an address.
    const uint32_t line = scratch(2 * length);
    words(r + effect::kDelayBase, {line, line + 2 * static_cast<uint32_t>(write), length});
    return r;
  }

  uint32_t record = 0, offset = 0, end = 0;
  // Both stay null until fake_source() runs, so a test must call it before reading a recorder.
  gametest::Recorder* source_pull = nullptr;
  gametest::Recorder* source_param = nullptr;
};

// A request for no samples must return the list pointer untouched, even from filters that have a
// table and are in motion. A bus with no sources still has to clear its two buffers, or the mix
// would start from old samples.
TEST_F(StdPulls, EmptyWorkWritesNothingAndBareBusesOnlyClear) {
  create();
  const uint32_t v = std_voice_at(0);
  const Wave adpcm = place_wave({.frames = 20});
  run(audio::kSetLoadFilterParam, {v + std_voice::kLoad, 5, adpcm.table});
  // The mixer is set in motion so that its empty result comes from the zero count and not from a
  // voice at rest.
  words(v + std_voice::kEnvMixer + env_mixer::kMotion, {1});
  const Wave raw = place_wave({.frames = 20, .type = audio::wave_table::kRaw16});
  // The raw table goes to the second voice because the first voice's load filter already holds the
  // ADPCM one.
  const uint32_t raw_load = std_voice_at(1) + std_voice::kLoad;
  run(audio::kSetLoadFilterParam, {raw_load, 5, raw.table});
  struct Pull {
    const char* name;
    uint32_t vram, f;
  };
  for (const Pull& k : {Pull{"adpcm", audio::kPullAdpcmLoad.vram, v + std_voice::kLoad},
                        Pull{"raw", audio::kPullRawLoad.vram, raw_load},
                        Pull{"resampler", audio::kPullResampleFilter.vram, v + std_voice::kResampler},
                        Pull{"mixer", audio::kPullEnvMixer.vram, v + std_voice::kEnvMixer}}) {
    SCOPED_TRACE(k.name);
    EXPECT_TRUE(pull(k.vram, k.f, 0).empty());
    // Checked next to the empty command vector: the pointer did not move, and the first list word
    // was not touched either.
    EXPECT_EQ(end, list);
    EXPECT_EQ(mem.read_u32(list), kStale);
  }

  struct Bus {
    const char* name;
    const game::Service& init;
    uint32_t pull, left, right;
  };
  const Bus buses[] = {
      {"auxiliary", audio::kInitAuxBusFilter, audio::kPullAuxBusFilter.vram, 0x020006C0, 0x02000800},
      {"main", audio::kInitMainBusFilter, audio::kPullMainBusFilter.vram, 0x02000440, 0x02000580},
  };
  for (const Bus& b : buses) {
    SCOPED_TRACE(b.name);
    const uint32_t bus = scratch(audio::bus_filter::kSize);
    // The bus gets room for four sources but none is added, so the clears are the whole output:
    // 160 samples of two bytes make 320 bytes a side.
    run(b.init, {bus, scratch(16), 4});
    EXPECT_EQ(pull(b.pull, bus, 160), (std::vector<Command>{{b.left, 320}, {b.right, 320}}));
  }
}

// Calls the helpers of the envelope mixer directly. Rates and volumes work in blocks of 8 samples:
// a rate is the factor per block, split into a signed integer part and a 16-bit fraction.
TEST_F(StdPulls, EnvelopeArithmetic) {
  // This helper takes its inputs outside the usual argument registers: the volume in f16, the
  // target in f14 and the address for the fraction in s1. The call is therefore set up by hand,
  // and the stack pointer is checked afterwards.
  auto rate = [&](double volume, double target, int32_t count, uint16_t* fraction) {
    const uint32_t at = scratch(4);
    testsupport::Call c(mem, gametest::kStackTop);
    quorl::set_fpr_f64(&c.ctx(), 16, volume);
    quorl::set_fpr_f64(&c.ctx(), 14, target);
    c.arg(0, static_cast<uint32_t>(count));
    c.ctx().gpr[quorl::r_s0 + 1] = quorl::sign_extend32(at);
    c.run_at(audio::kGetEnvRate.vram);
    EXPECT_EQ(c.sp(), gametest::kStackTop);
    *fraction = mem.read_u16(at);
    return static_cast<int16_t>(c.v0());
  };
  uint16_t fraction = 0;
  // With no samples left there is no slope to compute, so the rate saturates: the largest value
  // when the target is not below the volume, and zero when it is.
  EXPECT_EQ(rate(1000.0, 1000.0, 0, &fraction), 0x7FFF);
  EXPECT_EQ(fraction, 0xFFFF);
  EXPECT_EQ(rate(1000.0, 999.0, 0, &fraction), 0);
  EXPECT_EQ(fraction, 0);
  // Doubling over 160 samples: 2^(8/160) per block of 8.
  EXPECT_EQ(rate(1000.0, 2000.0, 160, &fraction), 1);
  // Twenty blocks of 8 give a factor of 2^0.05, about 1.03526. The integer part is 1 and the
  // fraction is about 2311; the tolerance of 2 allows for the table and rounding.
  EXPECT_NEAR(fraction, (std::pow(2.0, 8.0 / 160.0) - 1.0) * 65536.0, 2.0);

  auto volume = [&](float start, int32_t samples, int16_t integer, uint16_t frac) {
    testsupport::Call c(mem, gametest::kStackTop);
    c.f12(start).args({static_cast<uint32_t>(samples), static_cast<uint32_t>(integer), frac});
    c.run_at(audio::kGetEnvVolume.vram);
    return c.f0();
  };
  // Seven samples do not fill a block, so the start value comes back as it was.
  EXPECT_EQ(volume(1000.0f, 7, 1, 0x8000), 1000.0f);
  // Two blocks at 1.5 give 1000 x 2.25.
  EXPECT_EQ(volume(1000.0f, 16, 1, 0x8000), 2250.0f);
  // Three blocks at 0.5 give 1000 / 8.
  EXPECT_EQ(volume(1000.0f, 24, 0, 0x8000), 125.0f);

  auto split = [&](double value, int32_t* exponent) {
    const uint32_t at = scratch(4);
    // The exponent cell starts with a wrong value, so the cases that expect exponent 0 prove that
    // it is really stored.
    mem.write_u32(at, 0x5555);
    testsupport::Call c(mem, gametest::kStackTop);
    // The pointer is argument 2 because a double passed in f12 takes up the first two argument
    // slots.
    c.f12d(value).arg(2, at).run_at(audio::kSplitFraction.vram);
    *exponent = static_cast<int32_t>(mem.read_u32(at));
    return c.f0d();
  };
  struct Split {
    double value, mantissa;
    int32_t exponent;
  };
  // The value equals mantissa x 2^exponent, with the mantissa's size from 0.5 up to but not
  // including 1. So -3 is -0.75 x 4 and 0.1 is 0.8 / 8. Zero has no such form and gives 0 and 0.
  for (const Split& k : {Split{-3.0, -0.75, 2}, Split{0.1, 0.8, -3}, Split{0.0, 0.0, 0}, Split{0.5, 0.5, 0}}) {
    int32_t exponent = 0;
    EXPECT_DOUBLE_EQ(split(k.value, &exponent), k.mantissa) << k.value;
    EXPECT_EQ(exponent, k.exponent) << k.value;
  }
  auto scale = [&](double value, uint32_t exponent) {
    testsupport::Call c(mem, gametest::kStackTop);
    return c.f12d(value).arg(2, exponent).run_at(audio::kScaleByPowerOfTwo.vram).f0d();
  };
  EXPECT_EQ(scale(1.5, 3), 12.0);
  EXPECT_EQ(scale(1.5, 0), 1.5);
}

// Follows one load filter through successive wave tables. A frame is 9 bytes and decodes to 16
// samples; loads start on an 8-byte boundary, so the bytes before the data are loaded too and
// skipped by the decode.
TEST_F(StdPulls, AdpcmLoadDecodesStretchesLoopsAndClearsPastTheEnd) {
  create();
  const uint32_t f = std_voice_at(0) + std_voice::kLoad;
  auto state = [&](uint32_t o) { return mem.read_u32(f + o); };
  const uint32_t decoder = phys(state(load_filter::kDecoderState));

  // Unlooped, 160 samples: 10 frames of 90 bytes from data 3 bytes past an 8-byte boundary.
  const Wave plain = place_wave({.frames = 40, .misalign = 3});
  run(audio::kSetLoadFilterParam, {f, 5, plain.table});
  const uint32_t book = 0x0B000000 | 2 * 16;
  // The 90 bytes and the 3 before them make 93, rounded up to 96. The decode skips those 3 bytes
  // and writes 320 bytes for the 160 samples.
  EXPECT_EQ(pull(audio::kPullAdpcmLoad.vram, f, 160),
            (std::vector<Command>{{book, phys(plain.book + 8)},
                                  {0x08000000, 96},
                                  {0x04000000, phys(plain.data) - 3},
                                  {0x08000003, 320},
                                  {0x01010000, decoder}}));
  // The filter reports that its samples begin 32 bytes, or one frame of 16 samples, into the
  // buffer.
  EXPECT_EQ(mem.read_u16(offset), 32u);
  EXPECT_EQ(state(load_filter::kSamples), 160u);
  EXPECT_EQ(state(load_filter::kNextSource), plain.data + 90);
  EXPECT_EQ(state(load_filter::kFirst), 0u);

  // A loop from 16 to 96: the stretch to the loop end, then the loop's start decoded with its
  // state and moved after it.
  struct Loop {
    int32_t count, left_after;
  };
  // A finite count goes down by one as the loop is taken, while -1 repeats without end and must
  // stay as it is.
  for (const Loop& k : {Loop{2, 1}, Loop{-1, -1}}) {
    SCOPED_TRACE(k.count);
    const Wave looped = place_wave({.frames = 40, .misalign = 0, .loop = true, .loop_start = 16, .loop_end = 96,
                                    .loop_count = k.count});
    run(audio::kSetLoadFilterParam, {f, 5, looped.table});
    const std::vector<Command> got = pull(audio::kPullAdpcmLoad.vram, f, 160);
    EXPECT_EQ(ops(got), (std::vector<uint32_t>{0x0B, 0x08, 0x04, 0x08, 0x01, 0x08, 0x04, 0x0F, 0x08, 0x01, 0x0A}));
    ASSERT_EQ(got.size(), 11u);
    EXPECT_EQ(got[1], (Command{0x08000000, 56}));  // 54 bytes of 6 frames
    EXPECT_EQ(got[3], (Command{0x08000000, 192}));
    EXPECT_EQ(got[7], (Command{0x0F000000, phys(state(load_filter::kLoopState))}));
    // The first stretch takes up 32 + 192 = 224 bytes, and the second decode goes to the next
    // 32-byte step, 256. The source position is 18 bytes into the data, hence the 2 bytes to skip.
    EXPECT_EQ(got[8], (Command{0x08000002, 256u << 16 | 96}));  // 48 samples after the first 7 frames
    EXPECT_EQ(got[9].w0, 0x01020000u);
    // The 64 samples still wanted are the loop start's 16 from the saved state and the 48 decoded.
    // These 128 bytes move down from 256 to 224 to close the gap after the first stretch.
    EXPECT_EQ(got[10], (Command{0x0A000100, 224u << 16 | 128}));
    EXPECT_EQ(static_cast<int32_t>(state(load_filter::kLoopsLeft)), k.left_after);
    // The loop starts at 16 and 64 samples have been played from there.
    EXPECT_EQ(state(load_filter::kSamples), 80u);
    // Decoding resumes at the third frame, 18 bytes in, because the saved state stands for the
    // second; three frames of 9 bytes follow.
    EXPECT_EQ(state(load_filter::kNextSource), looped.data + 18 + 27);
  }

  // Past the end of an unlooped table of 10 frames: 100 samples, then 100 more of which the last
  // three frames lie beyond the data.
  const Wave short_wave = place_wave({.frames = 10, .misalign = 0});
  run(audio::kSetLoadFilterParam, {f, 5, short_wave.table});
  pull(audio::kPullAdpcmLoad.vram, f, 100);
  // The 100 samples needed 7 frames, or 112 samples, so the last frame was used up to its fourth
  // sample and 12 samples are left for the next pull.
  EXPECT_EQ(state(load_filter::kLastSample), 4u);
  // After the 12 samples carried over, 88 more are wanted, which takes 6 frames; 3 of them exist,
  // so half of the 96 samples are decoded and half are zeros.
  const std::vector<Command> tail = pull(audio::kPullAdpcmLoad.vram, f, 100);
  EXPECT_EQ(ops(tail), (std::vector<uint32_t>{0x0B, 0x08, 0x04, 0x08, 0x01, 0x02}));
  ASSERT_EQ(tail.size(), 6u);
  EXPECT_EQ(tail[1], (Command{0x08000000, 40}));  // the 27 bytes that remain, 7 past a boundary
  EXPECT_EQ(tail[3], (Command{0x08000007, 96}));  // 48 samples decoded
  EXPECT_EQ(tail[5], (Command{0x02000080, 96}));  // 48 zeros after them
  EXPECT_EQ(state(load_filter::kLastSample), 0u);
  // The output begins at the fourth sample of the carried frame, 8 bytes in.
  EXPECT_EQ(mem.read_u16(offset), 8u);

  // Wholly past the end: only zeros.
  EXPECT_EQ(pull(audio::kPullAdpcmLoad.vram, f, 160), (std::vector<Command>{{book, phys(short_wave.book + 8)},
                                                                              {0x02000000, 320}}));
  EXPECT_EQ(state(load_filter::kLastSample), 0u);
}

// Raw samples need no decoder, so the filter only loads, joins the two stretches at a loop and
// clears. A load's length goes up to the next multiple of 8, and a length already on one gains 8
// more: 96 becomes 104 and 64 becomes 72.
TEST_F(StdPulls, RawLoadSplitsAtTheLoopEnd) {
  create();
  const uint32_t f = std_voice_at(0) + std_voice::kLoad;
  struct Case {
    const char* name;
    uint32_t misalign, loop_start, loop_end;
    // A function rather than a fixed list, because the data's address is known only once the wave
    // has been placed.
    std::vector<Command> (*expected)(uint32_t data);
    int16_t offset_after;
  };
  const Case cases[] = {
      // 50 samples to the loop end, 3 bytes of alignment; the loop's 30 land at 103 (odd), so they
      // are loaded at 104 aligned and moved down.
      {"unaligned", 3, 10, 50,
       [](uint32_t data) {
         // The first load is 100 + 3 = 103 bytes, rounded to 104. The second source lies 7 bytes
         // past a boundary, so its samples start at 104 + 7 = 0x6F and move to 103, where the
         // first stretch ends.
         return std::vector<Command>{{0x08000000, 104},
                                     {0x04000000, phys(data) - 3},
                                     {0x08000068, 72},
                                     {0x04000000, phys(data + 20) - 7},
                                     {0x0A00006F, 103u << 16 | 60}};
       },
       3},
      // 48 samples to the loop end and the loop from 8, all aligned: no move.
      {"aligned", 0, 8, 48,
       [](uint32_t data) {
         return std::vector<Command>{{0x08000000, 104},
                                     {0x04000000, phys(data)},
                                     {0x08000060, 72},
                                     {0x04000000, phys(data + 16)}};
       },
       0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Wave raw = place_wave({.frames = 40, .misalign = k.misalign, .type = audio::wave_table::kRaw16, .loop = true,
                                 .loop_start = k.loop_start, .loop_end = k.loop_end, .loop_count = -1});
    run(audio::kSetLoadFilterParam, {f, 5, raw.table});
    EXPECT_EQ(pull(audio::kPullRawLoad.vram, f, 80), k.expected(raw.data));
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(offset)), k.offset_after);
    // Whatever the request has left after the loop end is counted from the loop start: in the
    // first case 30 samples, so 20 + 60 bytes into the data.
    EXPECT_EQ(mem.read_u32(f + load_filter::kNextSource), raw.data + 2 * k.loop_start + 2 * (80 - (k.loop_end)));
  }

  // Unlooped past the end: what is left is loaded and the rest cleared.
  const Wave raw = place_wave({.frames = 4, .extra = 4, .misalign = 0, .type = audio::wave_table::kRaw16});
  run(audio::kSetLoadFilterParam, {f, 5, raw.table});
  EXPECT_EQ(pull(audio::kPullRawLoad.vram, f, 32),
            (std::vector<Command>{{0x08000000, 48}, {0x04000000, phys(raw.data)}, {0x02000028, 24}}));
}

// The resampler asks its source for as many samples as the ratio uses up. The whole part goes into
// the request and the rest is kept, since dropping it would make the pitch drift from piece to
// piece.
TEST_F(StdPulls, ResamplerMovesAtUnityAndCarriesItsFraction) {
  create();
  const uint32_t rs = std_voice_at(0) + std_voice::kResampler;
  words(rs + filter::kSource, {fake_source()});
  const uint32_t state = phys(mem.read_u32(rs + resampler::kState));

  // At unity the samples are just moved from the source's offset, 0x40, to the resampler's output
  // at 0x140.
  words(rs + resampler::kUnityPitch, {1});
  EXPECT_EQ(pull(audio::kPullResampleFilter.vram, rs, 160, 0x40),
            (std::vector<Command>{{0x0A000140, 0x40u << 16 | 320}}));
  EXPECT_EQ(source_pull->last().a[2], 160u);

  // 1.1 as 36044/32768: 175.996 input samples a piece, the fraction carried to the next.
  words(rs + resampler::kUnityPitch, {0});
  // The ratio is cut to a multiple of 1/32768 first. One piece then uses 175.99609 samples, so 175
  // are asked for; the next has 176.99219 and asks for 176. The first of these commands carries a
  // start flag and the second does not.
  K(rs + resampler::kRatio, 1.1f);
  EXPECT_EQ(pull(audio::kPullResampleFilter.vram, rs, 160),
            (std::vector<Command>{{0x08000140, 320}, {0x05010000 | 36044, state}}));
  EXPECT_EQ(source_pull->last().a[2], 175u);
  EXPECT_EQ(pull(audio::kPullResampleFilter.vram, rs, 160),
            (std::vector<Command>{{0x08000140, 320}, {0x05000000 | 36044, state}}));
  EXPECT_EQ(source_pull->last().a[2], 176u);
  EXPECT_FLOAT_EQ(mem.read_f32(rs + resampler::kFraction), 0.9921875f);

  // Above the limit: the single of the game data in its place.
  K(rs + resampler::kRatio, 3.0f);
  // Clears the carried part so that the count depends on the ratio alone: 160 x 65534 / 32768 is
  // 319.99, hence 319.
  K(rs + resampler::kFraction, 0.0f);
  EXPECT_EQ(pull(audio::kPullResampleFilter.vram, rs, 160)[1].w0, 0x05000000u | 65534);
  EXPECT_EQ(mem.read_f32(rs + resampler::kRatio), 65534.0f / 32768.0f);
  EXPECT_EQ(source_pull->last().a[2], 319u);
}

// On first use the mixer has to send its volumes, targets, rates and dry and wet amounts before
// the mix command. Later pulls rely on the state saved by that command, so they send only the
// buffers and the mix.
TEST_F(StdPulls, MixerWritesItsVolumesOnFirstUseThenContinues) {
  create();
  const uint32_t e = std_voice_at(0) + std_voice::kEnvMixer;
  words(e + filter::kSource, {fake_source()});
  const uint32_t state = phys(mem.read_u32(e + env_mixer::kState));
  words(e + env_mixer::kMotion, {1});
  // Consecutive halfwords from the pan: pan, volume, the two current channel volumes, then the dry
  // and wet amounts, which show up again in the expected commands.
  halves(e + env_mixer::kPan, {32, 0x6000, 1, 1, 0x1111, 0x2222});
  // With no segment to ramp over, both rates are at their largest and the targets are reached at
  // once.
  words(e + env_mixer::kSegment, {0});
  // Targets: 0x6000 x 0x6000 >> 15 = 0x4800 left, 0x6000 x 0x2000 >> 15 = 0x1800 right; at once.
  const std::vector<Command> first = pull(audio::kPullEnvMixer.vram, e, 160, 0, 0);
  const std::vector<Command> expected = {
      {0x08000000, 0x04400140},
      {0x08080580, 0x06C00800},
      {0x09060001, 0},
      {0x09040001, 0},
      {0x09024800, 0x7FFFFFFF},
      {0x09001800, 0x7FFFFFFF},
      {0x09081111, 0x2222},
      {0x03090000, state},
  };
  EXPECT_EQ(first, expected);
  // The segment's end bounds the samples played.
  EXPECT_EQ(mem.read_u32(e + env_mixer::kPlayed), 0u);
  EXPECT_EQ(source_pull->last().a[2], 160u);
  EXPECT_EQ(pull(audio::kPullEnvMixer.vram, e, 160, 0, 160),
            (std::vector<Command>{{0x08000000, 0x04400140}, {0x08080580, 0x06C00800}, {0x03080000, state}}));
}

// Queues one update at a time and checks its effect on the mixer, the requests it passes to the
// source, and its return to the free list. An update due after the samples being pulled must be
// left alone.
TEST_F(StdPulls, MixerUpdatesActAtTheirTimeAndFutureOnesWait) {
  create();
  const uint32_t voice = std_voice_at(0);
  const uint32_t e = voice + std_voice::kEnvMixer;
  const uint32_t source = fake_source();
  words(e + filter::kSource, {source});
  const uint32_t wave = scratch(16);

  // Beyond the frame: still queued, nothing pulled.
  const uint32_t later = queue(e, 200, 12, 64);
  EXPECT_TRUE(pull(audio::kPullEnvMixer.vram, e, 160, 0, 0).empty());
  EXPECT_EQ(mem.read_u32(e + env_mixer::kQueueHead), later);
  // Unlinks the waiting update by hand so that it cannot come due in a later case. It does not go
  // back to the free list.
  words(e + env_mixer::kQueueHead, {0, 0});

  struct Case {
    const char* name;
    int16_t type;
    uint32_t data, more;
    int16_t unity;
    std::vector<std::vector<uint32_t>> source_requests;  // (request, value) to the source's handler
    void (*check)(const gametest::GameWorld& w, uint32_t e);
  };
  const Case cases[] = {
      {"volume", 11, 0x4000, 320, 0, {},
       [](const gametest::GameWorld& w, uint32_t e) {
         // Volumes are squared on arrival: 0x4000 x 0x4000 >> 15 is 0x2000.
         EXPECT_EQ(w.mem.read_u16(e + env_mixer::kVolume), 0x2000u);
         EXPECT_EQ(w.mem.read_u32(e + env_mixer::kSegment), 320u);
         EXPECT_EQ(w.mem.read_u32(e + env_mixer::kPlayed), 0u);
       }},
      {"pan", 12, 95, 0, 0, {},
       [](const gametest::GameWorld& w, uint32_t e) {
         EXPECT_EQ(w.mem.read_u16(e + env_mixer::kPan), 95u);
         // A new pan makes the mixer send its volumes again on its next mix.
         EXPECT_EQ(w.mem.read_u32(e + env_mixer::kFirst), 1u);
       }},
      {"effect amount", 16, 32, 0, 0, {},
       [](const gametest::GameWorld& w, uint32_t e) {
         // The dry amount is the pan table's entry at 32 and the wet amount its mirror at 127 - 32
         // = 95.
         EXPECT_EQ(w.mem.read_u16(e + env_mixer::kDry), 0x6000u);
         EXPECT_EQ(w.mem.read_u16(e + env_mixer::kWet), 0x2000u);
       }},
      {"start with all", 13, 0x3F800000, 0, 1, {{8, 0}, {5, 0}, {9, 0}, {7, 0x3F800000}},
       [](const gametest::GameWorld& w, uint32_t e) {
         EXPECT_EQ(w.mem.read_u32(e + env_mixer::kMotion), 1u);
         EXPECT_EQ(w.mem.read_u16(e + env_mixer::kVolume), 0x4800u);  // 0x6000 squared
         EXPECT_EQ(w.mem.read_u16(e + env_mixer::kPan), 32u);
         EXPECT_EQ(w.mem.read_u16(e + env_mixer::kDry), 0x2000u);     // mix 95
         // The ramp climbs from the lowest volume, 1, to the target over its 50 samples.
         EXPECT_EQ(w.mem.read_u16(e + env_mixer::kLeftVolume), 1u);   // a ramp of 50
         EXPECT_EQ(w.mem.read_u32(e + env_mixer::kSegment), 50u);
       }},
      {"start", 14, 0, 0, 0, {{5, 0}, {9, 0}},
       [](const gametest::GameWorld& w, uint32_t e) { EXPECT_EQ(w.mem.read_u32(e + env_mixer::kMotion), 1u); }},
      {"stop", 15, 0, 0, 0, {{4, 0}},
       [](const gametest::GameWorld& w, uint32_t e) {
         EXPECT_EQ(w.mem.read_u32(e + env_mixer::kMotion), 0u);
         EXPECT_EQ(w.mem.read_u16(e + env_mixer::kVolume), 1u);
       }},
      {"other request", 7, 0x40000000, 0, 0, {{7, 0x40000000}}, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The cases share one mixer, so motion, pan and volume are set back before each; otherwise a
    // start would carry over into the next case.
    words(e + env_mixer::kMotion, {0});
    halves(e + env_mixer::kPan, {32, 0x6000});
    // The recorder keeps the calls of earlier cases, so the requests of this one are those after
    // the present count.
    const uint32_t calls_before = static_cast<uint32_t>(source_param->count());
    // Time 48 falls within the 160 samples that the pull below starts at time 16.
    const uint32_t u = queue(e, 48, k.type, k.type == 14 ? wave : k.data, k.more);
    mem.write_u16(u + update::kUnityPitch, static_cast<uint16_t>(k.unity));
    if (k.type == 13) {
      // A full start carries more than the two data words: its volume, pan, effect mix, ramp
      // length and wave table have fields of their own.
      mem.write_u16(u + update::kVolume, 0x6000);
      bytes(u + update::kPan, {32, 95});
      words(u + update::kRamp, {50, wave});
    }
    pull(audio::kPullEnvMixer.vram, e, 160, 0, 16);
    EXPECT_EQ(mem.read_u32(e + env_mixer::kQueueHead), 0u);
    EXPECT_EQ(mem.read_u32(e + env_mixer::kQueueTail), 0u);
    EXPECT_EQ(mem.read_u32(record + std_synth::kFreeUpdates), u) << "the update is freed";
    const std::vector<gametest::Seen> seen = source_param->calls();
    ASSERT_EQ(seen.size() - calls_before, k.source_requests.size());
    for (size_t i = 0; i < k.source_requests.size(); ++i) {
      const gametest::Seen& s = seen[calls_before + i];
      EXPECT_EQ(s.a[0], source);
      EXPECT_EQ(s.a[1], k.source_requests[i][0]) << i;
      // Request 5 hands over the wave table, whose address is not known when the case table is
      // written.
      const uint32_t value = k.source_requests[i][0] == 5 ? wave : k.source_requests[i][1];
      EXPECT_EQ(s.a[2], value) << i;
    }
    if (k.check != nullptr) k.check(*this, e);
  }

  // Type 0 frees the physical voice through releaseStdVoice.
  gametest::Recorder& release = fake(audio::kReleaseStdVoice).does(audio::releaseStdVoice);
  words(voice + std_voice::kOffset, {77});
  queue(e, 16, 0, voice);
  pull(audio::kPullEnvMixer.vram, e, 160, 0, 0);
  ASSERT_EQ(release.count(), 1u);
  EXPECT_EQ(release.last().a[0], record);
  EXPECT_EQ(release.last().a[1], voice);
  EXPECT_EQ(mem.read_u32(voice + std_voice::kOffset), 0u);
  EXPECT_EQ(mem.read_u32(record + std_synth::kReleasedVoices), voice);
}

// The delay line is circular, while a transfer runs straight through memory. A span that crosses
// the end must become two transfers, with the second part going to the buffer address right after
// the first.
TEST_F(StdPulls, DelayLineTransfersSplitAtTheLineEnd) {
  const uint32_t r = delay(320);
  const uint32_t base = mem.read_u32(r + effect::kDelayBase);
  // The position is a byte address in the line, while the length is in samples; 0x140 is the
  // buffer address at the other end of the transfer.
  auto transfer = [&](const game::Service& s, uint32_t position, uint32_t n) {
    end = run(s, {r, position, 0x140, n}, {list});
    return read_list(list, end);
  };
  // Ends exactly at the line's end: one pair.
  EXPECT_EQ(transfer(audio::kSaveDelayLine, base + 2 * 160, 160),
            (std::vector<Command>{{0x08000000, 0x1400140}, {0x06000000, phys(base + 320)}}));
  // One sample beyond: a second pair of one sample at the base.
  EXPECT_EQ(transfer(audio::kSaveDelayLine, base + 2 * 161, 160),
            (std::vector<Command>{{0x08000000, 0x140u << 16 | 318},
                                  {0x06000000, phys(base + 322)},
                                  {0x08000000, (0x140u + 318) << 16 | 2},
                                  {0x06000000, phys(base)}}));
  // Before the base: moved up by the line's length, then split.
  EXPECT_EQ(transfer(audio::kLoadDelayLine, base - 20, 160),
            (std::vector<Command>{{0x08000140, 20},
                                  {0x04000000, phys(base + 640 - 20)},
                                  {0x08000140 + 20, 300},
                                  {0x04000000, phys(base)},
                                  {0x08000000, 320}}));
  // A load ends with a further buffer command for the whole 320 bytes, even when nothing was
  // split.
  EXPECT_EQ(transfer(audio::kLoadDelayLine, base, 160),
            (std::vector<Command>{{0x08000140, 320}, {0x04000000, phys(base)}, {0x08000000, 320}}));
}

// The effect folds the two buffers at 0x6C0 and 0x800 into the first, runs its section against the
// delay line and moves the result back. A zero gain leaves out the mix but not the saving of the
// line.
TEST_F(StdPulls, EffectFoldsRunsItsSectionsAndWrapsOnlyBeyondTheEnd) {
  const uint32_t r = delay(480, 480 - 160);
  const uint32_t base = mem.read_u32(r + effect::kDelayBase);
  words(r + filter::kSource, {fake_source()});
  words(r + filter::kPull, {audio::kPullEffect.vram});
  const uint32_t d = scratch(section::kSize);
  words(d, {0, 160});
  mem.write_u8(r + effect::kSectionCount, 1);
  words(r + effect::kSections, {d});

  struct Case {
    int16_t gain;
    bool mixed;
  };
  for (const Case& k : {Case{0, false}, Case{0x2000, true}}) {
    SCOPED_TRACE(k.gain);
    mem.write_u16(d + section::kGain, static_cast<uint16_t>(k.gain));
    // The pull moves the write position on, so each case puts it back one piece before the end.
    words(r + effect::kWritePosition, {base + 2 * (480 - 160)});
    const std::vector<Command> got = pull(audio::kPullEffect.vram, r, 160);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], (Command{0x08000000, 320}));
    EXPECT_EQ(got[1], (Command{0x0C00DA83, 0x06C006C0}));
    EXPECT_EQ(got[2], (Command{0x0C005A82, 0x080006C0}));
    // The section's output tap saved back into the line, whatever its gain.
    const uint32_t out_tap = phys(base + 2 * (480 - 160 - 160));
    int saves = 0;
    // Starts at 1 because a save is recognised by its pair, the buffer command directly before the
    // transfer.
    for (size_t i = 1; i < got.size(); ++i) {
      if (got[i] == Command{0x06000000, out_tap} && got[i - 1] == Command{0x08000000, 0x1400140}) ++saves;
    }
    EXPECT_EQ(saves, 1);
    bool mixed = false;
    for (const Command& c : got) mixed = mixed || c == Command{0x0C000000u | static_cast<uint16_t>(k.gain), 0x01400800};
    EXPECT_EQ(mixed, k.mixed);
    EXPECT_EQ(got.back(), (Command{0x0A000800, 0x06C00140}));
    // The write position reaches the line's end and stays there.
    EXPECT_EQ(mem.read_u32(r + effect::kWritePosition), base + 960);
  }
  // One sample further it wraps.
  words(r + effect::kWritePosition, {base + 2 * (480 - 159)});
  // The piece would end at sample 481 of a 480-sample line, so the position comes back to sample
  // 1, two bytes from the base.
  pull(audio::kPullEffect.vram, r, 160);
  EXPECT_EQ(mem.read_u32(r + effect::kWritePosition), base + 2);
}

// Request 1 sets the source and request 6 the output address. Interleaving two channels of 160
// samples doubles 320 bytes to 640, and the address goes into the command exactly as it was set.
TEST_F(StdPulls, SaveFilterInterleavesAndSavesAtItsOutput) {
  const uint32_t f = scratch(audio::save_filter::kSize);
  run(audio::kInitSaveFilter, {f});
  run(audio::kSetSaveFilterParam, {f, 1, fake_source()});
  run(audio::kSetSaveFilterParam, {f, 6, 0x80345670});
  EXPECT_EQ(pull(audio::kPullSaveFilter.vram, f, 160, 0, 99),
            (std::vector<Command>{
                {0x08000000, 320}, {0x0D000000, 0x04400580}, {0x08000000, 640}, {0x06000000, 0x80345670}}));
  EXPECT_EQ(source_pull->last().a[2], 160u);
  // The time is handed on to the source unchanged.
  EXPECT_EQ(source_pull->last().a[3], 99u);
}

// Plays one looping voice through the real chain, from its wave table to the output buffer, for
// two pieces of 160 samples, and checks the order of the commands rather than their full contents.
TEST_F(StdPulls, AFrameRunsEveryFilterOfTheChainInOrder) {
  // Every pull address holds its translated function.
  struct Row {
    const game::Service& service;
    quorl_func* func;
  };
  const Row rows[] = {
      {audio::kPullAdpcmLoad, audio::pullAdpcmLoad},         {audio::kPullRawLoad, audio::pullRawLoad},
      {audio::kPullResampleFilter, audio::pullResampleFilter}, {audio::kPullEnvMixer, audio::alEnvmixerPull},
      {audio::kPullAuxBusFilter, audio::pullAuxBusFilter},   {audio::kPullMainBusFilter, audio::pullMainBusFilter},
      {audio::kPullSaveFilter, audio::pullSaveFilter},       {audio::kPullEffect, audio::pullEffectFilter},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(get_function(row.service.vram), row.func) << row.service.name;
  }

  create(1);
  const uint32_t c = scratch(audio::client::kSize);
  words(c, {0, 0, kClient, 0, 0});
  words(record + std_synth::kClients, {c});
  // The client's answer is divided by the 1e6 set in SetUp, which puts its next call a whole
  // second away.
  fake(kClient, "client").returns(1000000);
  const Wave wave = place_wave({.frames = 40, .loop = true, .loop_start = 0, .loop_end = 320, .loop_count = -1});
  const uint32_t e = std_voice_at(0) + std_voice::kEnvMixer;
  const uint32_t u = run(audio::kAllocStdUpdate);
  words(u + update::kDelta, {0});
  mem.write_u16(u + update::kType, 13);
  // The flag stays clear so that the resampler really runs, although the ratio is 1.0; at unity it
  // would only move the samples.
  mem.write_u16(u + update::kUnityPitch, 0);
  words(u + update::kData, {game::float_bits(1.0f)});
  mem.write_u16(u + update::kVolume, 0x6000);
  bytes(u + update::kPan, {32, 0});
  words(u + update::kRamp, {0, wave.table});
  // Queued with time 0 before the frame is built, so the voice is already sounding in the first
  // piece.
  run(audio::kSetEnvMixerParam, {e, 3, u});

  const uint32_t count = scratch(4), out = scratch(4 * 320);
  end = run(audio::kBuildStdAudioFrame, {list, count, out, 320});
  const std::vector<Command> got = read_list(list, end);
  EXPECT_EQ(mem.read_u32(count), got.size());

  std::vector<std::vector<Command>> pieces;
  for (const Command& cmd : got) {
    if (cmd.w0 == audio::kStdSegment) pieces.emplace_back();
    // This must stop the test, since taking the last element of an empty vector is undefined.
    ASSERT_FALSE(pieces.empty()) << "a command before the first SEGMENT";
    pieces.back().push_back(cmd);
  }
  ASSERT_EQ(pieces.size(), 2u);
  for (size_t k = 0; k < pieces.size(); ++k) {
    SCOPED_TRACE(k);
    const std::vector<Command>& piece = pieces[k];
    // The first command of each filter, in the order the pulls write them.
    struct Mark {
      const char* filter;
      bool (*is)(const Command&);
    };
    const Mark marks[] = {
        {"main bus clear", [](const Command& x) { return x.w0 == 0x02000440; }},
        {"auxiliary bus clear", [](const Command& x) { return x.w0 == 0x020006C0; }},
        {"load", [](const Command& x) { return x.op() == 0x0B; }},
        {"decode", [](const Command& x) { return x.op() == 0x01; }},
        {"resampler", [](const Command& x) { return x.op() == 0x05; }},
        {"envelope mixer", [](const Command& x) { return x.op() == 0x03; }},
        {"effect fold", [](const Command& x) { return x.w0 == 0x0C00DA83; }},
        {"effect output", [](const Command& x) { return x.w0 == 0x0A000800; }},
        {"main bus mix", [](const Command& x) { return x.w0 == 0x0C007FFF; }},
        {"interleave", [](const Command& x) { return x.op() == 0x0D; }},
    };
    // Each search starts where the last mark was found, so a filter that wrote its commands too
    // early is not found and counts as missing.
    size_t at = 0;
    for (const Mark& m : marks) {
      size_t i = at;
      while (i < piece.size() && !m.is(piece[i])) ++i;
      EXPECT_LT(i, piece.size()) << m.filter << " missing or out of order";
      at = i;
    }
    // A piece is 160 samples of two channels at two bytes, 640 bytes, so the second one is saved
    // right behind the first.
    EXPECT_EQ(piece.back(), (Command{0x06000000, out + 640 * static_cast<uint32_t>(k)}));
  }
}

}  // namespace std_pulls_test
}  // namespace
}  // namespace synthtest
