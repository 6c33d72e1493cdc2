// The envelope parameters (SETVOL and its tail), MIXER and INTERLEAVE.
#include "game/audio/microcode/aspmain.h"

namespace game::audio::rsp {

namespace {

// SETVOL's parameter words.
constexpr uint32_t kLeftTarget = asp::kEnvelope + 0x0;
constexpr uint32_t kLeftRate = asp::kEnvelope + 0x2;
constexpr uint32_t kRightTarget = asp::kEnvelope + 0x6;
constexpr uint32_t kRightRate = asp::kEnvelope + 0x8;
constexpr uint32_t kRightRateLow = asp::kEnvelope + 0xA;
constexpr uint32_t kDryAmount = asp::kEnvelope + 0xC;
constexpr uint32_t kWetAmount = asp::kEnvelope + 0xE;

// MIXER's registers.
enum : int { kWeights = 2, kGain = 3, kOld = 4, kInput = 5, kMixed = 6 };

}  // namespace

// Flags w0 bits 16..23: bit 2 clear: the left target (w0's low half) and rate (w1); bit 2 set and
// bit 1 clear: the right target and rate; both set: the left starting volume (w0's low half) and
// the dry and wet amounts (w1's halves).
void setvol(AudioTask& t, uint32_t w0, uint32_t w1) {
  const uint32_t flags = (w0 >> 16) & 0xFF;
  const auto low = static_cast<uint16_t>(w0);
  if ((flags & 4) == 0) {
    t.dmem.set_u16(kLeftTarget, low);
    t.dmem.set_u32(kLeftRate, w1);
  } else if ((flags & 2) == 0) {
    t.dmem.set_u16(kRightTarget, low);
    t.dmem.set_u32(kRightRate, w1);
  } else {
    t.dmem.set_u16(asp::kLeftStart, low);
    t.dmem.set_u16(kDryAmount, static_cast<uint16_t>(w1 >> 16));
    t.dmem.set_u16(kWetAmount, static_cast<uint16_t>(w1));
  }
}

void setvol_tail(AudioTask& t, uint32_t, uint32_t w1) { t.dmem.set_u16(kRightRateLow, static_cast<uint16_t>(w1)); }

// out = sat16((2*out*K + 2*in*gain + 0x8000) >> 16) over 184 samples, K the weight at DMEM 0x05A:
// VMULF of the old output by K, then VMACF of the input by the gain, so the sum is rounded and
// clamped once. Each block is loaded before the previous block's result is stored.
void mixer(AudioTask& t, uint32_t w0, uint32_t w1) {
  const uint32_t input = (w1 >> 16) + asp::kWorkArea;
  const uint32_t output = (w1 & 0xFFFF) + asp::kWorkArea;
  t.vu.lqv(kWeights, asp::kConstants, 0);
  t.vu.mtc2(kGain, 0, w0 & 0xFFFF);
  constexpr uint32_t kBlocks = asp::kSamplesPerFrame / 8;
  for (uint32_t k = 0; k < kBlocks; k++) {
    load_block(t, kOld, output + 16 * k);
    load_block(t, kInput, input + 16 * k);
    if (k > 0) store_block(t, kMixed, output + 16 * (k - 1));
    t.vu.vmulf<8 + (asp::kMixWeight - asp::kConstants) / 2>(kMixed, kOld, kWeights);
    t.vu.vmacf<8>(kMixed, kInput, kGain);
  }
  store_block(t, kMixed, output + 16 * (kBlocks - 1));
}

// Dry left and dry right (184 samples each) as left/right pairs at 0x4F0. The words are not read.
void interleave(AudioTask& t, uint32_t, uint32_t) {
  for (uint32_t i = 0; i < asp::kSamplesPerFrame; i++) {
    t.dmem.set_u16(asp::kWorkArea + 4 * i, t.dmem.u16(asp::kDryLeft + 2 * i));
    t.dmem.set_u16(asp::kWorkArea + 4 * i + 2, t.dmem.u16(asp::kDryRight + 2 * i));
  }
}

}  // namespace game::audio::rsp
