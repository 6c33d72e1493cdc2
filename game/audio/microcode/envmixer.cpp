// ENVMIXER: the main buffer mixed into the dry and wet buffers of both sides under two volume
// ramps, with its 80-byte state.
#include "game/audio/microcode/aspmain.h"

namespace game::audio::rsp {

namespace {

constexpr uint32_t kFlagInitialise = 1;
constexpr uint32_t kStateBytes = 80;
constexpr uint32_t kBlocks = asp::kSamplesPerFrame / 8;

// The state's (and DMEM 0xFA0's) five vectors.
constexpr uint32_t kLeftHighAt = asp::kStaging;
constexpr uint32_t kLeftLowAt = asp::kStaging + 0x10;
constexpr uint32_t kRightHighAt = asp::kStaging + 0x20;
constexpr uint32_t kRightLowAt = asp::kStaging + 0x30;
static_assert(asp::kEnvelope == asp::kStaging + 0x40);

// Elements of the parameter vector (DMEM 0xFE0).
enum : int { kLeftTarget, kLeftRateHigh, kLeftRateLow, kRightTarget, kRightRateHigh, kRightRateLow, kDry, kWet };
constexpr int kWeightElement = static_cast<int>(asp::kMixWeight - asp::kConstants) / 2;

enum : int {
  kZero = 1, kParams, kConstants, kLeftHigh, kLeftLow, kRightHigh, kRightLow, kInput, kOld, kMixed,
  kDryLeft, kWetLeft, kDryRight, kWetRight, kStart, kStepHigh, kStepLow,
  // The parameters and the mix weight, each in every lane.
  kEach = 20, kWeight = kEach + 8
};
constexpr int each(int element) { return kEach + element; }

// Register vd = element E of register vs in every lane.
template <int E>
void broadcast(AudioTask& t, int vd, int vs) {
  t.vu.vxor<8 + E>(vd, kZero, vs);
}

// One ramp: its registers and the elements of its parameters.
template <int High, int Low, int Target, int RateHigh, int RateLow>
struct Ramp {
  // The rate's high half is negative: the ramp falls and stops at the target from above.
  static bool falling(const AudioTask& t) { return static_cast<int16_t>(t.vu.element(kParams, RateHigh)) < 0; }

  // The volume's high halves against the target: the larger of the two on a falling ramp (VGE),
  // the smaller on a rising one (VLT).
  static void clamp(AudioTask& t, bool falling) {
    if (falling) {
      t.vu.vge<0>(High, High, each(Target));
    } else {
      t.vu.vlt<0>(High, High, each(Target));
    }
  }

  // One block on: the 32-bit rate onto every lane (the low halves with VADDC, the high halves
  // with VADD taking the carry and saturating), then the clamp.
  static void step(AudioTask& t, bool falling) {
    t.vu.vaddc<0>(Low, Low, each(RateLow));
    t.vu.vadd<0>(High, High, each(RateHigh));
    clamp(t, falling);
  }

  // The lanes of the first block of an initialising call: lane i (0..7) is the starting volume
  // (high half; low half 0) plus (i + 1)/8 of the 32-bit rate, (rate * (i + 1)) >> 3 with an
  // arithmetic shift in 64 bits, its high half saturated as VADD does; then the clamp. Lane 7 so
  // ends one whole rate on, where the synthesizer's estimate puts the volume after 8 samples. The
  // microcode derives these lanes with its data segment's constant vectors (0x040, 0x050, 0x0A0);
  // a data segment must reproduce exactly this.
  static void start(AudioTask& t, uint16_t volume, bool falling) {
    const auto rate = static_cast<int32_t>(static_cast<uint32_t>(t.vu.element(kParams, RateHigh)) << 16 |
                                           t.vu.element(kParams, RateLow));
    for (int i = 0; i < 8; i++) {
      const int64_t step = (int64_t{rate} * (i + 1)) >> 3;
      t.vu.mtc2(kStepHigh, 2 * i, static_cast<uint32_t>(step >> 16));
      t.vu.mtc2(kStepLow, 2 * i, static_cast<uint32_t>(step));
    }
    t.vu.mtc2(kStart, 0, volume);
    t.vu.vaddc<0>(Low, kZero, kStepLow);
    t.vu.vadd<8>(High, kStepHigh, kStart);
    clamp(t, falling);
  }
};

using Left = Ramp<kLeftHigh, kLeftLow, kLeftTarget, kLeftRateHigh, kLeftRateLow>;
using Right = Ramp<kRightHigh, kRightLow, kRightTarget, kRightRateHigh, kRightRateLow>;

// out = sat16((2 * out * K + 2 * in * gain + 0x8000) >> 16), VMULF then VMACF.
void mix_into(AudioTask& t, uint32_t buffer, int gain) {
  load_block(t, kOld, buffer);
  t.vu.vmulf<0>(kMixed, kOld, kWeight);
  t.vu.vmacf<0>(kMixed, kInput, gain);
  store_block(t, kMixed, buffer);
}

// The gains of the block's volumes, and the block of the main buffer into the four outputs.
void mix_block(AudioTask& t, uint32_t block) {
  t.vu.vmulf<0>(kDryLeft, kLeftHigh, each(kDry));
  t.vu.vmulf<0>(kWetLeft, kLeftHigh, each(kWet));
  t.vu.vmulf<0>(kDryRight, kRightHigh, each(kDry));
  t.vu.vmulf<0>(kWetRight, kRightHigh, each(kWet));
  const uint32_t at = 16 * block;
  load_block(t, kInput, asp::kMain + at);
  mix_into(t, asp::kDryLeft + at, kDryLeft);
  mix_into(t, asp::kDryRight + at, kDryRight);
  mix_into(t, asp::kWetLeft + at, kWetLeft);
  mix_into(t, asp::kWetRight + at, kWetRight);
}

}  // namespace

// Flags w0 bits 16..23 (bit 0: initialise), the right starting volume w0 bits 0..15, state S =
// w1's low 24 bits. Without the flag the 80-byte state at S is brought back to 0xFA0-0xFEF, the
// envelope parameters with it, and 23 blocks each step the ramps on; with it the ramps start from
// SETVOL's left volume and w0's right volume, the first block on its own, and 22 blocks follow.
// Each block's volumes give the dry and wet gains (VMULF by the amounts) of its eight samples.
// The ramps and parameters are stored at 0xFA0-0xFEF and copied to S.
void envmixer(AudioTask& t, uint32_t w0, uint32_t w1) {
  const uint32_t state = w1 & kConsoleAddressMask;
  const bool initialise = ((w0 >> 16) & kFlagInitialise) != 0;
  if (!initialise) dma_to_dmem(t.rdram, t.dmem, asp::kStaging, state, kStateBytes - 1);
  t.vu.lqv(kParams, asp::kEnvelope, 0);
  t.vu.lqv(kConstants, asp::kConstants, 0);
  t.vu.vxor<0>(kZero, kZero, kZero);
  broadcast<kLeftTarget>(t, each(kLeftTarget), kParams);
  broadcast<kLeftRateHigh>(t, each(kLeftRateHigh), kParams);
  broadcast<kLeftRateLow>(t, each(kLeftRateLow), kParams);
  broadcast<kRightTarget>(t, each(kRightTarget), kParams);
  broadcast<kRightRateHigh>(t, each(kRightRateHigh), kParams);
  broadcast<kRightRateLow>(t, each(kRightRateLow), kParams);
  broadcast<kDry>(t, each(kDry), kParams);
  broadcast<kWet>(t, each(kWet), kParams);
  broadcast<kWeightElement>(t, kWeight, kConstants);
  const bool left_falls = Left::falling(t), right_falls = Right::falling(t);
  uint32_t block = 0;
  if (initialise) {
    Left::start(t, t.dmem.u16(asp::kLeftStart), left_falls);
    Right::start(t, static_cast<uint16_t>(w0), right_falls);
    mix_block(t, block++);
  } else {
    t.vu.lqv(kLeftHigh, kLeftHighAt, 0);
    t.vu.lqv(kLeftLow, kLeftLowAt, 0);
    t.vu.lqv(kRightHigh, kRightHighAt, 0);
    t.vu.lqv(kRightLow, kRightLowAt, 0);
  }
  for (; block < kBlocks; block++) {
    Left::step(t, left_falls);
    Right::step(t, right_falls);
    mix_block(t, block);
  }
  t.vu.sqv(kLeftHigh, kLeftHighAt, 0);
  t.vu.sqv(kLeftLow, kLeftLowAt, 0);
  t.vu.sqv(kRightHigh, kRightHighAt, 0);
  t.vu.sqv(kRightLow, kRightLowAt, 0);
  t.vu.sqv(kParams, asp::kEnvelope, 0);
  dma_to_console(t.rdram, t.dmem, asp::kStaging, state, kStateBytes - 1);
}

}  // namespace game::audio::rsp
