// RESAMPLE: the four-tap resampler with its 16-byte state.
#include "game/audio/microcode/aspmain.h"

namespace game::audio::rsp {

namespace {

constexpr uint32_t kStateBytes = 16;
constexpr uint32_t kFraction = asp::kStaging + 8;
constexpr uint32_t kHistoryBytes = 8;  // the last four input samples of the previous call
constexpr uint32_t kPhaseShift = 15;   // positions count 1/32768 input samples
constexpr uint32_t kEntryShift = 9;    // the top six fraction bits choose the coefficient entry
constexpr uint32_t kEntryMask = 63;
constexpr uint32_t kEntryBytes = 8;

// Registers: the taps and coefficients of two outputs (lanes 0..3 and 4..7), their products, the
// pair sums and the two outputs (lanes 0 and 4).
enum : int { kTaps = 1, kCoefficients = 2, kProducts = 3, kPairs = 4, kOutputs = 5, kHistory = 6 };

// Output n reads the four input samples from `history` + 2 * (its position >> 15), weighted by the
// coefficient entry of the position's top six fraction bits.
void load_taps(AudioTask& t, int element, uint32_t history, uint32_t position) {
  t.vu.ldv(kTaps, element, history + 2 * (position >> kPhaseShift), 0);
  t.vu.ldv(kCoefficients, element, asp::kResampleTable + kEntryBytes * ((position >> kEntryShift) & kEntryMask), 0);
}

}  // namespace

// State S = w0's low 24 bits; w1: bits 30..31 flags (either set: start afresh), 14..29 the pitch
// (input samples per output, unsigned 1.15), 2..13 the input offset I (+ 0x4F0), 0..1 the output
// (0: at 0x4F0, else at 0x660). The saved four samples go to I - 8 so that the input continues
// the previous call's; output n is read at the saved fraction + n * pitch, each tap's product
// formed by VMULF and the four summed as sat16(sat16(P0 + P1) + sat16(P2 + P3)) by VADD with the
// 1q and 2h selectors. The four samples at the position after the last output and its fraction
// go back to S with the bytes that follow them at 0xFAA-0xFAF.
void resample(AudioTask& t, uint32_t w0, uint32_t w1) {
  const uint32_t state = w0 & kConsoleAddressMask;
  const uint32_t pitch = (w1 >> 14) & 0xFFFF;
  const uint32_t history = ((w1 >> 2) & 0xFFF) + asp::kWorkArea - kHistoryBytes;
  const uint32_t out = (w1 & 3) != 0 ? asp::kSecondOutput : asp::kMain;
  uint32_t fraction = 0;
  if (w1 >= 0x40000000u) {
    t.vu.vxor<0>(kHistory, kHistory, kHistory);
  } else {
    dma_to_dmem(t.rdram, t.dmem, asp::kStaging, state, kStateBytes - 1);
    t.vu.ldv(kHistory, 0, asp::kStaging, 0);
    fraction = t.dmem.u16(kFraction);
  }
  t.vu.sdv(kHistory, 0, history, 0);
  // The adds of the taps take no carry: VCO is clear here (every VADDC is followed by a VADD).
  for (uint32_t n = 0; n < asp::kSamplesPerFrame; n += 2) {
    const uint32_t position = fraction + n * pitch;
    load_taps(t, 0, history, position);
    load_taps(t, 8, history, position + pitch);
    t.vu.vmulf<0>(kProducts, kTaps, kCoefficients);
    t.vu.vadd<3>(kPairs, kProducts, kProducts);
    t.vu.vadd<6>(kOutputs, kPairs, kPairs);
    t.vu.ssv(kOutputs, 0, out + 2 * n, 0);
    t.vu.ssv(kOutputs, 8, out + 2 * n + 2, 0);
  }
  const uint32_t end = fraction + asp::kSamplesPerFrame * pitch;
  t.vu.ldv(kHistory, 0, history + 2 * (end >> kPhaseShift), 0);
  t.vu.sdv(kHistory, 0, asp::kStaging, 0);
  t.dmem.set_u16(kFraction, static_cast<uint16_t>(end & ((1u << kPhaseShift) - 1)));
  dma_to_console(t.rdram, t.dmem, asp::kStaging, state, kStateBytes - 1);
}

}  // namespace game::audio::rsp
