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

// One half-frame: eight 4-bit codes from the four bytes at `codes`, each byte's high nibble first,
// decoded with scale s and the predictor whose two rows r0, r1 are the eight halfwords each at
// `predictor` and `predictor` + 16, into eight samples at `out`. x2 and x1 are the two samples
// before the half-frame.
//
// A code c (signed 4 bits, taken as the top four bits of a halfword) is scaled as VMUDM by
// 0x8000 >> (11 - s) gives it, v = c * 2^s, for s < 12; from s = 12 on it stays c * 4096. Sample j
// is then the order-2 prediction
//   out[j] = clamp16((2048 v[j] + r0[j] x2 + r1[j] x1 + sum over i < j of r1[j - 1 - i] v[i]) >> 11)
// with an arithmetic shift. The microcode forms this with VMUDH/VMADH chains over its data
// segment's code-extraction (0x020) and scaling (0x050) constants; a data segment must reproduce
// exactly this nibble order and this sum.
void decode_half_frame(Dmem dmem, uint32_t codes, uint32_t scale, uint32_t predictor, int16_t x2, int16_t x1,
                       uint32_t out) {
  int64_t v[8];
  for (int j = 0; j < 8; j++) {
    const uint8_t byte = dmem.u8(codes + static_cast<uint32_t>(j / 2));
    const auto code = static_cast<int16_t>((j % 2 == 0 ? byte >> 4 : byte & 0xF) << 12);
    v[j] = scale < 12 ? (int64_t{code} * (0x8000 >> (11 - scale))) >> 16 : code;
  }
  int16_t r0[8], r1[8];
  for (uint32_t j = 0; j < 8; j++) {
    r0[j] = static_cast<int16_t>(dmem.u16(predictor + 2 * j));
    r1[j] = static_cast<int16_t>(dmem.u16(predictor + 16 + 2 * j));
  }
  for (int j = 0; j < 8; j++) {
    int64_t sum = 2048 * v[j] + int64_t{r0[j]} * x2 + int64_t{r1[j]} * x1;
    for (int i = 0; i < j; i++) sum += int64_t{r1[j - 1 - i]} * v[i];
    dmem.set_u16(out + 2 * static_cast<uint32_t>(j), static_cast<uint16_t>(clamp16(sum >> 11)));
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
    const uint32_t predictor = asp::kCodebook + kPredictorBytes * (header & 0xF);
    const uint32_t frame = out + kHistoryBytes;
    for (uint32_t half = 0; half < 2; half++) {
      const uint32_t at = frame + 16 * half;
      decode_half_frame(t.dmem, in + 1 + 4 * half, header >> 4, predictor, static_cast<int16_t>(t.dmem.u16(at - 4)),
                        static_cast<int16_t>(t.dmem.u16(at - 2)), at);
    }
    in += kFrameBytes;
    out += kFrameOutputBytes;
    left -= static_cast<int32_t>(kFrameOutputBytes);
  }
  dma_to_console(t.rdram, t.dmem, out, state, kHistoryBytes - 1);
}

}  // namespace game::audio::rsp
