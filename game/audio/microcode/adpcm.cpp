// ADPCM: the console's 4-bit adaptive differential format, frames of 9 bytes (a header and eight
// bytes of codes) that decode to 16 samples with a codebook of order-2 predictors.
#include "game/audio/microcode/aspmain.h"

namespace game::audio::rsp {

namespace {

constexpr uint32_t kFlagInitialise = 1;
constexpr uint32_t kFlagLoop = 2;
constexpr uint32_t kFrameBytes = 9;
constexpr uint32_t kFrameOutputBytes = 32;  // 16 samples
constexpr uint32_t kHistoryBytes = 32;      // the 16 samples before the output, as a state keeps them
constexpr uint32_t kPredictorBytes = 32;    // two rows of eight coefficients

int16_t clamp16(int64_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// The two rows of a predictor's coefficients.
struct Predictor {
  int16_t r0[8], r1[8];
};

// One half-frame: eight 4-bit codes from `codes` (four bytes, the first in the top byte), each
// byte's high nibble first, decoded with scale s and predictor p into `out`. x2 and x1 are the two
// samples before the half-frame.
//
// A code c (signed 4 bits, taken as the top four bits of a halfword) is scaled as VMUDM by
// 0x8000 >> (11 - s) gives it, v = c * 2^s, for s < 12; from s = 12 on it stays c * 4096. Sample j
// is then the order-2 prediction
//   out[j] = clamp16((2048 v[j] + r0[j] x2 + r1[j] x1 + sum over i < j of r1[j - 1 - i] v[i]) >> 11)
// with an arithmetic shift. The microcode forms this with VMUDH/VMADH chains over its data
// segment's code-extraction (0x020) and scaling (0x050) constants; a data segment must reproduce
// exactly this nibble order and this sum.
void decode_half_frame(uint32_t codes, uint32_t scale, const Predictor& p, int16_t x2, int16_t x1, int16_t out[8]) {
  int64_t v[8];
  for (int j = 0; j < 8; j++) {
    const auto code = static_cast<int16_t>(((codes >> (28 - 4 * j)) & 0xF) << 12);
    v[j] = scale < 12 ? (int64_t{code} * (0x8000 >> (11 - scale))) >> 16 : code;
  }
  for (int j = 0; j < 8; j++) {
    int64_t sum = 2048 * v[j] + int64_t{p.r0[j]} * x2 + int64_t{p.r1[j]} * x1;
    for (int i = 0; i < j; i++) sum += int64_t{p.r1[j - 1 - i]} * v[i];
    out[j] = clamp16(sum >> 11);
  }
}

}  // namespace

// State S = w0's low 24 bits; w1: flags (bits 28..31), output bytes n (16..27), input offset
// (12..15, from 0x4F0), output O (0..11, + 0x4F0). O receives the 16 samples before the output
// (zeros to initialise; with the loop flag the SETLOOP record's, else S's), then frames decode
// from O + 32 until n bytes, rounded up to 32, are out; the last 32 bytes written go back to S.
void adpcm(AudioTask& t, uint32_t w0, uint32_t w1) {
  const uint32_t state = w0 & kConsoleAddressMask;
  const uint32_t flags = w1 >> 28;
  auto left = static_cast<int32_t>((w1 >> 16) & 0xFFF);
  uint32_t in = asp::kWorkArea + ((w1 >> 12) & 0xF);
  uint32_t out = (w1 & 0xFFF) + asp::kWorkArea;
  if (flags & kFlagInitialise) {
    for (uint32_t i = 0; i < kHistoryBytes; i++) t.dmem.set_u8(out + i, 0);
  } else {
    const uint32_t from = flags & kFlagLoop ? t.dmem.u32(asp::kLoopAddress) : state;
    dma_to_dmem(t.rdram, t.dmem, out, from, kHistoryBytes - 1);
  }
  while (left > 0) {
    const uint8_t header = t.dmem.u8(in);
    const uint32_t book = asp::kCodebook + kPredictorBytes * (header & 0xF);
    Predictor p;
    for (uint32_t j = 0; j < 8; j++) {
      p.r0[j] = static_cast<int16_t>(t.dmem.u16(book + 2 * j));
      p.r1[j] = static_cast<int16_t>(t.dmem.u16(book + 16 + 2 * j));
    }
    int16_t samples[16];
    int16_t x2 = static_cast<int16_t>(t.dmem.u16(out + kHistoryBytes - 4));
    int16_t x1 = static_cast<int16_t>(t.dmem.u16(out + kHistoryBytes - 2));
    for (uint32_t half = 0; half < 2; half++) {
      const uint32_t codes = t.dmem.u32(in + 1 + 4 * half);
      decode_half_frame(codes, header >> 4, p, x2, x1, samples + 8 * half);
      x2 = samples[8 * half + 6];
      x1 = samples[8 * half + 7];
    }
    for (uint32_t j = 0; j < 16; j++) t.dmem.set_u16(out + kHistoryBytes + 2 * j, static_cast<uint16_t>(samples[j]));
    in += kFrameBytes;
    out += kFrameOutputBytes;
    left -= static_cast<int32_t>(kFrameOutputBytes);
  }
  dma_to_console(t.rdram, t.dmem, out, state, kHistoryBytes - 1);
}

}  // namespace game::audio::rsp
