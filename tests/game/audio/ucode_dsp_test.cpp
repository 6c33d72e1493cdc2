// The audio microcode's signal-processing commands, run as audio tasks over the synthetic data
// segment with coefficient tables and codebooks written here: ADPCM decoding (scales, prediction,
// the history before the output and the saved state), the four-tap resampler (positions, taps,
// clamps, its state), the envelope mixer (gains, ramps and their clamps, its state image), and a
// decoded, resampled and mixed wave carried over two tasks by the state records alone.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/game/audio/ucode_fixture.h"

namespace {
namespace ucode_dsp_test {

using namespace ucodetest;

using Samples = std::vector<int16_t>;
using Row = std::array<int16_t, 8>;
using Taps = std::array<int16_t, 4>;

constexpr uint32_t kMain = 0x4F0, kSecond = 0x660;
constexpr uint32_t kDryLeft = 0x9D0, kDryRight = 0xB40, kWetLeft = 0xCB0, kWetRight = 0xE20;

class AudioDsp : public AudioUcode {
 protected:
  static constexpr uint32_t kState = 0x80260000u;  // the command's state record
  static constexpr uint32_t kLoop = 0x80260100u;   // a SETLOOP record
  static constexpr uint32_t kBook = 0x80270000u;
  static constexpr uint32_t kWave = 0x80280000u;

  void write_samples(uint32_t at, const Samples& s) {
    for (size_t i = 0; i < s.size(); i++) mem.write_u16(at + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(s[i]));
  }
  Samples read_samples(uint32_t at, size_t n) const {
    Samples s(n);
    for (size_t i = 0; i < n; i++) s[i] = static_cast<int16_t>(mem.read_u16(at + 2 * static_cast<uint32_t>(i)));
    return s;
  }
  // Resampling table entry i of the data segment.
  void set_entry(uint32_t i, const Taps& taps) {
    for (uint32_t k = 0; k < 4; k++) set_data_u16(0x0B0 + 8 * i + 2 * k, static_cast<uint16_t>(taps[k]));
  }
  // Predictor k's two rows in the codebook at kBook (LOADADPCM of 32 * (k + 1) bytes).
  void set_predictor(uint32_t k, const Row& r0, const Row& r1) {
    for (uint32_t j = 0; j < 8; j++) {
      mem.write_u16(kBook + 32 * k + 2 * j, static_cast<uint16_t>(r0[j]));
      mem.write_u16(kBook + 32 * k + 16 + 2 * j, static_cast<uint16_t>(r1[j]));
    }
  }
};

Samples ramp(size_t n, int first, int step) {
  Samples s(n);
  for (size_t i = 0; i < n; i++) s[i] = static_cast<int16_t>(first + step * static_cast<int>(i));
  return s;
}

// ---- ADPCM ---------------------------------------------------------------------------------------

TEST_F(AudioDsp, AdpcmDecodesWithTheScaleAndThePredictor) {
  constexpr Row kZero{};
  struct Case {
    const char* name;
    Row r0, r1;  // predictor 1's rows (predictor 0 is all zeros)
    int16_t x2, x1;  // the two samples before the frame
    std::vector<uint8_t> frame;  // header and code bytes (the rest 0)
    Samples want;  // the first samples decoded (the rest of the 16 where given)
  };
  const Case cases[] = {
      {"zero rows, scale 3", kZero, kZero, 5, 9, {0x30, 0x7F, 0x80}, {56, -8, -64, 0, 0, 0, 0, 0, 0}},
      {"scale 12 keeps the code times 4096", kZero, kZero, 0, 0, {0xC0, 0x78}, {28672, -32768, 0}},
      {"scale 15 too", kZero, kZero, 0, 0, {0xF0, 0x78}, {28672, -32768, 0}},
      {"scale 11", kZero, kZero, 0, 0, {0xB0, 0x78}, {14336, -16384, 0}},
      {"the codes of the second half-frame", kZero, kZero, 0, 0, {0x10, 0, 0, 0, 0, 0x12, 0, 0, 0x0F},
       {0, 0, 0, 0, 0, 0, 0, 0, 2, 4, 0, 0, 0, 0, 0, -2}},
      {"r1 weighs x[-1] and the earlier codes", kZero, {2048}, 0, 100, {0x31, 0x7F, 0x80}, {156, 48, -72, -64, 0}},
      {"r1[1] weighs the code two back", kZero, {0, 2048}, 0, 0, {0x31, 0x7F, 0x80}, {56, -8, -8, -8, -64, 0, 0}},
      {"the sum is clamped", kZero, {2048}, 0, 28672, {0xC1, 0x70}, {32767, 28672, 0}},
      {"and clamped below", kZero, {2048}, 0, -28672, {0xC1, 0x80}, {-32768, -32768, 0}},
      // x[-2] = 400 halved into all of the first half; the second half sees its last two (200).
      {"r0 weighs x[-2], the second half the first's samples",
       {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024}, kZero, 400, 7, {0x01},
       {200, 200, 200, 200, 200, 200, 200, 200, 100, 100, 100, 100, 100, 100, 100, 100}},
      {"the shift is arithmetic", kZero, {1}, 0, -1, {0x01}, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    set_predictor(0, kZero, kZero);
    set_predictor(1, c.r0, c.r1);
    Samples state(16, 0);
    state[14] = c.x2;
    state[15] = c.x1;
    write_samples(kState, state);
    std::vector<uint8_t> frame = c.frame;
    frame.resize(16, 0);
    mem.write_bytes(kWave, frame);
    ASSERT_TRUE(run({loadadpcm(64, kBook), loadbuff(kMain, 16, kWave), adpcm(0, 32, 0, 0x800, kState),
                     savebuff(0x820, 32, kOut)}));
    EXPECT_EQ(read_samples(kOut, c.want.size()), c.want);
  }
}

TEST_F(AudioDsp, AdpcmHistoryFramesAndSavedState) {
  const Samples kSaved = ramp(16, 100, 1), kLooped = ramp(16, -100, -1);
  // Two frames of constant codes: 1 at scale 0, then 2 at scale 1 (zero codebook: 1s, then 4s).
  const std::vector<uint8_t> kFrames = {0x00, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                        0x10, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22};
  const Samples kFirst(16, 1), kSecondFrame(16, 4);
  struct Case {
    const char* name;
    uint32_t flags, bytes, align;
    Samples history;     // the 32 bytes before the output
    size_t frames;       // decoded
    Samples saved;       // in the state at w0 afterwards
  };
  const Case cases[] = {
      {"from the state", 0, 32, 0, kSaved, 1, kFirst},
      {"initialised", kAdpcmInitialise, 32, 0, Samples(16, 0), 1, kFirst},
      {"initialise wins over loop", kAdpcmInitialise | kAdpcmLoop, 32, 0, Samples(16, 0), 1, kFirst},
      {"from the loop record, saved to the state", kAdpcmLoop, 64, 0, kLooped, 2, kSecondFrame},
      {"nothing to decode saves the history", 0, 0, 0, kSaved, 0, kSaved},
      {"nothing to decode from the loop record", kAdpcmLoop, 0, 0, kLooped, 0, kLooped},
      {"20 bytes decode a whole frame", 0, 20, 0, kSaved, 1, kFirst},
      {"33 bytes decode two, from an odd input offset", 0, 33, 5, kSaved, 2, kSecondFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    set_predictor(0, {}, {});
    write_samples(kState, kSaved);
    write_samples(kLoop, kLooped);
    std::vector<uint8_t> input(c.align, 0x77);
    input.insert(input.end(), kFrames.begin(), kFrames.end());
    mem.write_bytes(kWave, input);
    ASSERT_TRUE(run_and_dump({loadadpcm(32, kBook), loadbuff(kMain, 32, kWave), setloop(physical(kLoop)),
                              adpcm(c.flags, c.bytes, c.align, 0x800, kState)}));
    const std::vector<uint8_t> dmem = dumped();
    const auto dmem_samples = [&](uint32_t at, size_t n) {
      Samples s(n);
      for (size_t i = 0; i < n; i++) s[i] = static_cast<int16_t>(dmem[at + 2 * i] << 8 | dmem[at + 2 * i + 1]);
      return s;
    };
    EXPECT_EQ(dmem_samples(0x800, 16), c.history);
    if (c.frames > 0) {
      EXPECT_EQ(dmem_samples(0x820, 16), kFirst);
    }
    if (c.frames > 1) {
      EXPECT_EQ(dmem_samples(0x840, 16), kSecondFrame);
    }
    // Nothing past the last frame.
    const uint32_t end = 0x820 + 32 * static_cast<uint32_t>(c.frames);
    EXPECT_EQ(dmem[end], data[end]);
    EXPECT_EQ(read_samples(kState, 16), c.saved);
    EXPECT_EQ(read_samples(kLoop, 16), kLooped);
  }
}

// ---- RESAMPLE ------------------------------------------------------------------------------------

TEST_F(AudioDsp, ResamplePositionsAndTheSavedState) {
  // Input sample k is 1000 + 10k; entries 0..31 take tap 0, entry 32 tap 1, entries 33..63 tap 2.
  const Samples kInput = ramp(400, 1000, 10);
  const auto x = [&](int k) -> int16_t { return k < 0 ? 0 : kInput[static_cast<size_t>(k)]; };
  struct Case {
    const char* name;
    uint32_t pitch;
    int (*tap)(int n);  // the input sample output n is
    int saved_first;    // the first of the four input samples saved
    uint16_t fraction;
  };
  const Case cases[] = {
      {"unity: each sample four late", 0x8000, [](int n) { return n - 4; }, 180, 0},
      {"half: entry 32 on odd outputs", 0x4000, [](int n) { return n / 2 - 4 + n % 2; }, 88, 0},
      {"just above unity", 0x8001, [](int n) { return n - 4; }, 180, 0x00B8},
      // Output n >= 1 at 2n - 1 + (0x8000 - n) / 0x8000: entry 63.
      {"almost double", 0xFFFF, [](int n) { return n == 0 ? -4 : 2 * n - 3; }, 363, 0x7F48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (uint32_t i = 0; i < 32; i++) set_entry(i, {0x7FFF, 0, 0, 0});
    set_entry(32, {0, 0x7FFF, 0, 0});
    for (uint32_t i = 33; i < 64; i++) set_entry(i, {0, 0, 0x7FFF, 0});
    write_samples(kSource, kInput);
    ASSERT_TRUE(run({loadbuff(0x800, 800, kSource), resample(kResampleInitialise, c.pitch, 0x800, 0, kState),
                     savebuff(kMain, 368, kOut)}));
    const Samples out = read_samples(kOut, 184);
    for (int n = 0; n < 184; n++) ASSERT_EQ(out[static_cast<size_t>(n)], x(c.tap(n))) << "output " << n;
    EXPECT_EQ(read_samples(kState, 4), Samples(kInput.begin() + c.saved_first, kInput.begin() + c.saved_first + 4));
    EXPECT_EQ(mem.read_u16(kState + 8), c.fraction);
    // Bytes 10..15 are what DMEM 0xFAA-0xFAF held (here the previous task's).
    for (uint32_t a = 0xFAA; a < 0xFB0; a++) EXPECT_EQ(mem.read_u8(kState + a - 0xFA0), static_cast<uint8_t>(a ^ 0x5A));
  }
}

TEST_F(AudioDsp, ResampleClampsEachPairOfTaps) {
  struct Case {
    Taps samples, entry;
    int16_t want;
  };
  const Case cases[] = {
      {{20000, 20000, -10000, -10000}, {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}, 12767},  // one clamp: 19998
      {{-20000, -20000, 10000, 10000}, {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}, -12768},
      {{-32768, 1000, 3, -3}, {-32768, 0x4000, 0x7FFF, 0x7FFF}, 32767},  // VMULF of -32768 by itself
      {{100, 200, 300, 400}, {0x2000, -0x2000, 0x1000, 0x0800}, 38},  // products 25.5, -49.5, 38, 25.5 rounded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples[0]) + " " + std::to_string(c.entry[0]));
    SetUp();
    set_entry(0, c.entry);
    write_samples(kSource, {c.samples[0], c.samples[1], c.samples[2], c.samples[3]});
    // Output 4 reads input samples 0..3.
    ASSERT_TRUE(run({loadbuff(0x800, 8, kSource), resample(kResampleInitialise, 0x8000, 0x800, 0, kState),
                     savebuff(kMain, 16, kOut)}));
    EXPECT_EQ(read_samples(kOut + 8, 1)[0], c.want);
  }
}

TEST_F(AudioDsp, ResampleContinuesFromItsState) {
  set_entry(0, {0x7FFF, 0, 0, 0});
  set_entry(32, {0, 0x7FFF, 0, 0});
  // The saved samples 11, 22, 33, 44 at fraction 0x4000 (entry 32), then the bytes that come back.
  write_samples(kState, {11, 22, 33, 44, 0x4000, 0x1234, 0x5678, -1});
  write_samples(kSource, ramp(200, 55, 11));
  ASSERT_TRUE(run_and_dump({loadbuff(0x800, 400, kSource), resample(0, 0x8000, 0x800, 1, kState)}));
  const std::vector<uint8_t> dmem = dumped();
  Samples out(6), before(4);
  for (uint32_t i = 0; i < 6; i++) out[i] = static_cast<int16_t>(dmem[kSecond + 2 * i] << 8 | dmem[kSecond + 2 * i + 1]);
  for (uint32_t i = 0; i < 4; i++) before[i] = static_cast<int16_t>(dmem[0x7F8 + 2 * i] << 8 | dmem[0x7F8 + 2 * i + 1]);
  EXPECT_EQ(out, (Samples{22, 33, 44, 55, 66, 77}));
  EXPECT_EQ(before, (Samples{11, 22, 33, 44}));  // written below the input
  // The main buffer is not the output.
  EXPECT_EQ(std::vector<uint8_t>(dmem.begin() + kMain, dmem.begin() + kMain + 368),
            std::vector<uint8_t>(data.begin() + kMain, data.begin() + kMain + 368));
  // 184 outputs on: position 184.5, input samples 180..183 (55 + 11k), the fraction, the rest kept.
  EXPECT_EQ(read_samples(kState, 8), (Samples{2035, 2046, 2057, 2068, 0x4000, 0x1234, 0x5678, -1}));
}

// ---- ENVMIXER ------------------------------------------------------------------------------------

class AudioEnvmixer : public AudioDsp {
 protected:
  // The parameters as SETVOL lays them out (and the state's last 16 bytes).
  struct Params {
    uint16_t left_target;
    uint32_t left_rate;
    uint16_t right_target;
    uint32_t right_rate;
    uint16_t dry, wet;
  };
  static std::vector<Cmd> setvols(const Params& p, uint16_t left_start) {
    return {setvol(0, p.left_target, p.left_rate), setvol(6, left_start, uint32_t{p.dry} << 16 | p.wet),
            setvol(4, p.right_target, p.right_rate)};
  }
  static Samples param_halfwords(const Params& p) {
    return {static_cast<int16_t>(p.left_target), static_cast<int16_t>(p.left_rate >> 16),
            static_cast<int16_t>(p.left_rate),   static_cast<int16_t>(p.right_target),
            static_cast<int16_t>(p.right_rate >> 16), static_cast<int16_t>(p.right_rate),
            static_cast<int16_t>(p.dry),         static_cast<int16_t>(p.wet)};
  }

  // Runs `list` (ending in an ENVMIXER with state kState) with the main buffer all `input` and the
  // four outputs all `before`; the four outputs come back at kOut + 0x200 * k.
  void run_mixed(std::vector<Cmd> list, int16_t input, int16_t before) {
    write_samples(kSource, Samples(184, input));
    write_samples(kSource + 0x200, Samples(184, before));
    list.insert(list.begin(), {loadbuff(kMain, 368, kSource), loadbuff(kDryLeft, 368, kSource + 0x200),
                               loadbuff(kDryRight, 368, kSource + 0x200), loadbuff(kWetLeft, 368, kSource + 0x200),
                               loadbuff(kWetRight, 368, kSource + 0x200)});
    const uint32_t outputs[] = {kDryLeft, kDryRight, kWetLeft, kWetRight};
    for (uint32_t k = 0; k < 4; k++) list.push_back(savebuff(outputs[k], 368, kOut + 0x200 * k));
    ASSERT_TRUE(run_and_dump(list));
    // The state is the image of DMEM 0xFA0-0xFEF.
    const std::vector<uint8_t> dmem = dumped();
    EXPECT_EQ(mem.read_bytes(kState, 80), std::vector<uint8_t>(dmem.begin() + 0xFA0, dmem.begin() + 0xFF0));
  }
  Samples output(int k) const { return read_samples(kOut + 0x200 * static_cast<uint32_t>(k), 184); }
  // Lane l's volume in the state: high and low halves of the left (side 0) or right ramp.
  uint32_t lane(int side, uint32_t l) const {
    const uint32_t at = kState + 32 * static_cast<uint32_t>(side);
    return uint32_t{mem.read_u16(at + 2 * l)} << 16 | mem.read_u16(at + 16 + 2 * l);
  }
};

TEST_F(AudioEnvmixer, ConstantVolumesMixIntoDryAndWet) {
  struct Case {
    const char* name;
    uint16_t weight, dry, wet;
    int16_t before;
    Samples want;  // dry left, dry right, wet left, wet right
  };
  const Case cases[] = {
      {"dry only", 0, 0x7FFF, 0, 0, {500, 250, 0, 0}},
      {"onto what the dry buffer holds", 0x7FFF, 0x7FFF, 0, 100, {600, 350, 100, 100}},
      {"wet only", 0, 0, 0x7FFF, 77, {0, 0, 500, 250}},
      {"half of each", 0x4000, 0x4000, 0x4000, -1000, {-250, -375, -250, -375}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    set_data_u16(0x05A, c.weight);
    const Params p{0x4000, 0, 0x2000, 0, c.dry, c.wet};
    std::vector<Cmd> list = setvols(p, 0x4000);
    list.push_back(envmixer(1, 0x2000, kState));
    run_mixed(list, 1000, c.before);
    for (int k = 0; k < 4; k++) EXPECT_EQ(output(k), Samples(184, c.want[static_cast<size_t>(k)])) << "output " << k;
    EXPECT_EQ(read_samples(kState + 64, 8), param_halfwords(p));
  }
}

TEST_F(AudioEnvmixer, RampsStepEveryBlockAndStopAtTheirTargets) {
  struct Case {
    const char* name;
    uint16_t start;
    uint32_t rate;
    uint16_t target;
    uint32_t (*lane)(uint32_t l);  // the saved lane after 23 blocks
  };
  const Case cases[] = {
      // The first block at 0x1000 + 0x20 (l + 1), 22 more blocks on: lane 7 at 0x2700.
      {"rising by 0x100 a block", 0x1000, 0x01000000, 0x7FFF, [](uint32_t l) { return (0x2620 + 0x20 * l) << 16; }},
      {"carries from the low halves", 0x1000, 0x00008000, 0x7FFF,
       [](uint32_t l) { return 0x10000000 + 22 * 0x8000 + 0x1000 * (l + 1); }},
      {"falling stops at the target", 0x4000, 0xFF000000, 0x3000, [](uint32_t) { return 0x30000000u; }},
      {"falling borrows from the high halves", 0x4000, 0xFFFFC000, 0x3000,
       [](uint32_t l) { return 0x40000000 - 22 * 0x4000 - 0x800 * (l + 1); }},
      {"rising saturates", 0x7000, 0x40000000, 0x7FFF, [](uint32_t) { return 0x7FFF0000u; }},
      // The clamp takes the high halves only: the low halves go on by 8 a block from l + 1.
      {"rising stops at the target, its low halves go on", 0x1000, 0x01000008, 0x1800,
       [](uint32_t l) { return 0x18000000 + 177 + l; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const Params p{c.target, c.rate, c.target, c.rate, 0x7FFF, 0};
    std::vector<Cmd> list = setvols(p, c.start);
    list.push_back(envmixer(1, c.start, kState));
    run_mixed(list, 0x7FFF, 0);
    for (int side = 0; side < 2; side++) {
      for (uint32_t l = 0; l < 8; l++) EXPECT_EQ(lane(side, l), c.lane(l)) << "side " << side << " lane " << l;
    }
  }
}

TEST_F(AudioEnvmixer, WithoutInitialiseTheStateReplacesSetvol) {
  // Saved: left lanes 0x1000 + l rising by 1 a block toward 0x7FFF, right lanes 0x2000 falling by 1
  // toward 0; dry 0x7FFF, wet 0x4000. The SETVOLs before would mix nothing.
  const Params saved{0x7FFF, 0x00010000, 0x0000, 0xFFFF0000, 0x7FFF, 0x4000};
  Samples image(40, 0);
  for (size_t l = 0; l < 8; l++) {
    image[l] = static_cast<int16_t>(0x1000 + l);
    image[16 + l] = 0x2000;
  }
  const Samples params = param_halfwords(saved);
  std::copy(params.begin(), params.end(), image.begin() + 32);
  write_samples(kState, image);
  set_data_u16(0x05A, 0);
  std::vector<Cmd> list = setvols({0, 0, 0, 0, 0, 0}, 0x7000);
  list.push_back(envmixer(0, 0x7000, kState));
  run_mixed(list, 1000, 0);
  const auto gain = [](int volume, int amount) { return sat16((2 * volume * amount + 0x8000) >> 16); };
  for (int i = 0; i < 184; i++) {
    SCOPED_TRACE("sample " + std::to_string(i));
    // Block b's lanes have stepped b + 1 times.
    const int steps = i / 8 + 1, left = 0x1000 + i % 8 + steps, right = 0x2000 - steps;
    const auto at = static_cast<size_t>(i);
    ASSERT_EQ(output(0)[at], mix(0, 1000, 0, gain(left, 0x7FFF)));
    ASSERT_EQ(output(1)[at], mix(0, 1000, 0, gain(right, 0x7FFF)));
    ASSERT_EQ(output(2)[at], mix(0, 1000, 0, gain(left, 0x4000)));
    ASSERT_EQ(output(3)[at], mix(0, 1000, 0, gain(right, 0x4000)));
  }
  for (uint32_t l = 0; l < 8; l++) {
    EXPECT_EQ(lane(0, l), (0x1000 + l + 23) << 16);
    EXPECT_EQ(lane(1, l), (0x2000u - 23) << 16);
  }
  EXPECT_EQ(read_samples(kState + 64, 8), params);
}

// ---- the chain over two tasks --------------------------------------------------------------------

TEST_F(AudioDsp, AWaveCarriesOverTwoTasksByItsStates) {
  constexpr uint32_t kAdpcmState = kState, kResampleState = kState + 0x40, kEnvState = kState + 0x80;
  // Predictor 0 holds the last sample and adds the codes; entry 0 takes tap 1 (at unity output n
  // is input n - 3).
  set_predictor(0, {}, {2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048});
  set_entry(0, {0, 0x7FFF, 0, 0});
  // Frames of scale 8: the first starts the wave at 7 * 256, the others hold it.
  std::vector<uint8_t> wave(9 * 24, 0);
  for (size_t f = 0; f < 24; f++) wave[9 * f] = 0x80;
  wave[1] = 0x70;
  mem.write_bytes(kWave, wave);
  Samples heard;
  for (int task = 0; task < 2; task++) {
    SCOPED_TRACE("task " + std::to_string(task));
    const bool first = task == 0;
    // 12 frames (192 samples) a task; the second's start 108 bytes on, 4 past an 8-byte boundary.
    std::vector<Cmd> list = {loadadpcm(32, kBook), loadbuff(kMain, 120, kWave + (first ? 0 : 104)),
                             adpcm(first ? kAdpcmInitialise : 0, 368, first ? 0 : 4, 0x660, kAdpcmState),
                             resample(first ? kResampleInitialise : 0, 0x8000, 0x680, 0, kResampleState),
                             clearbuff(kDryLeft, 368)};
    if (first) {
      for (const Cmd& c : {setvol(0, 0x4000, 0), setvol(6, 0x4000, 0x7FFF0000), setvol(4, 0x4000, 0)}) {
        list.push_back(c);
      }
    }
    list.push_back(envmixer(first ? 1 : 0, 0x4000, kEnvState));
    list.push_back(savebuff(kDryLeft, 368, kOut));
    ASSERT_TRUE(run(list));
    const Samples out = read_samples(kOut, 184);
    heard.insert(heard.end(), out.begin(), out.end());
  }
  // The three outputs before the resampler's first tap reaches the wave, then 1792 at half volume.
  Samples want(368, 896);
  std::fill(want.begin(), want.begin() + 3, 0);
  EXPECT_EQ(heard, want);
}

}  // namespace ucode_dsp_test
}  // namespace
