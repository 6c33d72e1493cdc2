// The standard synthesizer's pulls above the voices: the auxiliary bus that sums the envelope
// mixers, the main bus that sums the auxiliary bus (directly or through the effect), the output
// filter that interleaves and saves the frame, and the delay-line effect with its loads, stores,
// modulated read and low-pass.
#include <utility>

#include "game/audio/command_list.h"
#include "game/audio/library.h"
#include "game/audio/std_synth.h"
#include "game/audio/synth.h"
#include "game/console_call.h"
#include "runtime/float_convert.h"

namespace game::audio {
namespace {

// Arguments 0 to 3 sit in consecutive registers from a0; a fifth lies on the stack, where list_arg
// finds it.
uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
uint32_t sp(const quorl_context* ctx) { return quorl::arg_u32(ctx, quorl::r_sp); }
uint32_t sx(int32_t v) { return static_cast<uint32_t>(v); }
// The command-list pointer is the fifth argument, 0x10 above the stack pointer. Each caller reads
// it before constructing its Frame, so the offset counts from the stack pointer on entry; keep
// that order.
uint32_t list_arg(const uint8_t* rdram, const quorl_context* ctx) { return rd32(rdram, sp(ctx) + 0x10); }

using commands::physical;
using commands::put;

// Word 1 holds the output buffer in its high half and the byte count in its low half. It goes in
// unmasked, so callers cut the count to 16 bits or it would spill into the buffer field.
uint32_t setbuff(uint8_t* rdram, uint32_t p, uint32_t w0_low, uint32_t w1) {
  return put(rdram, p, kStdSetBuffOp << 24 | (w0_low & 0xFFFF), w1);
}
uint32_t clearbuff(uint8_t* rdram, uint32_t p, uint32_t buffer, uint32_t bytes) {
  return put(rdram, p, acmd::op(acmd::kClearBuff) | buffer, bytes);
}
// MIXER: the gain in word 0's low half, the input and output buffers in word 1.
uint32_t mixer(uint8_t* rdram, uint32_t p, uint32_t gain, uint32_t in, uint32_t out) {
  return put(rdram, p, acmd::op(acmd::kMixer) | (gain & 0xFFFF), (in & 0xFFFF) << 16 | (out & 0xFFFF));
}

// A pull of `source` with the arguments the calling pull was given.
uint32_t pull(uint8_t* rdram, quorl_context* ctx, uint32_t source, uint32_t offset, uint32_t count, uint32_t time,
              uint32_t p) {
  // The pull address is read from the source on every call, so a filter may switch its pull
  // between frames, as setLoadFilterParam does.
  return call(rdram, ctx, rd32(rdram, source + filter::kPull), {source, offset, count, time}, {p});
}

// The fold of the auxiliary pair to one channel (about 0.707 of each) before the delay line.
constexpr uint32_t kFoldLeft = 0xDA83, kFoldRight = 0x5A82;
// 32767/32768, the largest positive gain a signed 16-bit field holds; 0x8000 would read as
// negative.
constexpr uint32_t kUnityGain = 0x7FFF;

// A transfer of `n` samples between buffer `buffer` and the delay line at `position`: a position
// before the line's base moves up by the line's length; a stretch that passes the line's end is
// split there and continues at the base. Loads name the buffer as the SETBUFF input and end with
// a SETBUFF of the whole count; saves name it as the output.
uint32_t delay_transfer(uint8_t* rdram, quorl_context* ctx, bool save, uint32_t r, uint32_t position, uint32_t buffer,
                        uint32_t n, uint32_t p) {
  const uint32_t base = rd32(rdram, r + effect::kDelayBase);
  // The length is kept in samples and positions are byte addresses, hence the factor of two.
  const uint32_t line = 2 * rd32(rdram, r + effect::kLength);
  const uint32_t end = base + line;
  // One correction only, so a position may lie at most one line length below the base.
  if (position < base) position += line;
  const uint32_t opcode = save ? acmd::kSaveBuff : acmd::kLoadBuff;
  auto stretch = [&](uint32_t at, uint32_t bytes, uint32_t address) {
    p = save ? setbuff(rdram, p, 0, at << 16 | (bytes & 0xFFFF)) : setbuff(rdram, p, at, bytes & 0xFFFF);
    p = put(rdram, p, acmd::op(opcode), physical(rdram, ctx, address));
  };
  // With base 1000, end 1800, position 1700 and n 100, the transfer would reach 1900: 100 bytes go
  // at 1700 and the other 100 at the base. A transfer that stops exactly at the end is not split.
  if (position + 2 * n > end) {
    const uint32_t before = (end - position) >> 1;
    stretch(buffer, 2 * before, position);
    stretch(buffer + 2 * before, (position + 2 * n - end) & 0xFFFE, base);
  } else {
    stretch(buffer, 2 * n, position);
  }
  // After a split load the SETBUFF count covers just the last stretch. The MIXER commands that
  // pullEffectFilter emits next take their length from it, so the whole count is put back.
  if (!save) p = setbuff(rdram, p, 0, (2 * n) & 0xFFFF);
  return p;
}

uint32_t save_line(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t position, uint32_t buffer, uint32_t n,
                   uint32_t p) {
  return call(rdram, ctx, kSaveDelayLine, {r, position, buffer, n}, {p});
}
uint32_t load_line(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t position, uint32_t buffer, uint32_t n,
                   uint32_t p) {
  return call(rdram, ctx, kLoadDelayLine, {r, position, buffer, n}, {p});
}

}  // namespace

void pullAuxBusFilter(uint8_t* rdram, quorl_context* ctx) {
  uint32_t p = list_arg(rdram, ctx);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t bus = arg(ctx, 0), offset = arg(ctx, 1), count = arg(ctx, 2), time = arg(ctx, 3);
  // The pair must be silent before the sources are pulled, since they add into it; a bus with no
  // sources leaves silence.
  p = clearbuff(rdram, p, std_buffer::kAuxLeft, 2 * count);
  p = clearbuff(rdram, p, std_buffer::kAuxRight, 2 * count);
  const int32_t n = rds32(rdram, bus + bus_filter::kSourceCount);
  for (int32_t i = 0; i < n; ++i) {
    // Each pull returns the advanced list pointer, which the next one continues from, so commands
    // appear in the order the sources were added.
    p = pull(rdram, ctx, rd32(rdram, rd32(rdram, bus + bus_filter::kSources) + 4 * sx(i)), offset, count, time, p);
  }
  set_v0(ctx, p);
}

void pullMainBusFilter(uint8_t* rdram, quorl_context* ctx) {
  uint32_t p = list_arg(rdram, ctx);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t bus = arg(ctx, 0), offset = arg(ctx, 1), count = arg(ctx, 2), time = arg(ctx, 3);
  // Cleared before the pulls, not after, so whatever a source's own chain mixes straight into the
  // main pair is kept.
  p = clearbuff(rdram, p, std_buffer::kMainLeft, 2 * count);
  p = clearbuff(rdram, p, std_buffer::kMainRight, 2 * count);
  const int32_t n = rds32(rdram, bus + bus_filter::kSourceCount);
  for (int32_t i = 0; i < n; ++i) {
    p = pull(rdram, ctx, rd32(rdram, rd32(rdram, bus + bus_filter::kSources) + 4 * sx(i)), offset, count, time, p);
    // The auxiliary pair added into the main pair at unity.
    p = setbuff(rdram, p, 0, (2 * count) & 0xFFFF);
    p = mixer(rdram, p, kUnityGain, std_buffer::kAuxLeft, std_buffer::kMainLeft);
    p = mixer(rdram, p, kUnityGain, std_buffer::kAuxRight, std_buffer::kMainRight);
  }
  set_v0(ctx, p);
}

void pullSaveFilter(uint8_t* rdram, quorl_context* ctx) {
  uint32_t p = list_arg(rdram, ctx);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t f = arg(ctx, 0), count = arg(ctx, 2);
  p = pull(rdram, ctx, rd32(rdram, f + filter::kSource), arg(ctx, 1), count, arg(ctx, 3), p);
  p = setbuff(rdram, p, 0, (2 * count) & 0xFFFF);
  // The preceding SETBUFF names offset 0 as output, so the interleaved frame lands there. For 184
  // samples, two channels of 368 bytes become 736, which is why the count doubles before the save.
  p = put(rdram, p, acmd::op(acmd::kInterleave), std_buffer::kMainLeft << 16 | std_buffer::kMainRight);
  p = setbuff(rdram, p, 0, (4 * count) & 0xFFFF);
  // The output address goes into the command as stored, without physical(), so it must already be
  // in the form SAVEBUFF takes.
  p = put(rdram, p, acmd::op(acmd::kSaveBuff), rd32(rdram, f + save_filter::kOutput));
  set_v0(ctx, p);
}

// The effect works in mono. The folded input goes into the delay line, the sections add their
// outputs into the right auxiliary buffer, and that sum finally replaces the left one too.
void pullEffectFilter(uint8_t* rdram, quorl_context* ctx) {
  uint32_t p = list_arg(rdram, ctx);
  Frame frame(rdram, ctx, 0x48);
  const uint32_t r = arg(ctx, 0), count = arg(ctx, 2);
  p = pull(rdram, ctx, rd32(rdram, r + filter::kSource), arg(ctx, 1), count, arg(ctx, 3), p);
  p = setbuff(rdram, p, 0, (2 * count) & 0xFFFF);
  // MIXER adds to its output, and here input and output are the same buffer. 0xDA83 as a signed
  // gain is -9597/32768, about -0.293, so the left channel ends at 1 - 0.293 = 0.707 of itself.
  p = mixer(rdram, p, kFoldLeft, std_buffer::kAuxLeft, std_buffer::kAuxLeft);
  p = mixer(rdram, p, kFoldRight, std_buffer::kAuxRight, std_buffer::kAuxLeft);
  // Saved before any section reads, so a tap shorter than the frame finds samples of this very
  // frame.
  p = save_line(rdram, ctx, r, rd32(rdram, r + effect::kWritePosition), std_buffer::kAuxLeft, count, p);
  // The right buffer becomes the accumulator of section outputs; clearing it before the fold would
  // lose the right channel.
  p = clearbuff(rdram, p, std_buffer::kAuxRight, 2 * count);

  // Two work buffers: b1 holds a section's input tap and b2 its output tap.
  uint32_t b1 = 0, b2 = std_buffer::kDecodeOutput, previous = 0;
  const uint32_t sections = rd32(rdram, r + effect::kSections);
  const uint32_t n = rd8(rdram, r + effect::kSectionCount);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t d = sections + section::kSize * i;
    const uint32_t write = rd32(rdram, r + effect::kWritePosition);
    // Taps count samples back from the write position. The result may fall below the line's base;
    // delay_transfer wraps it.
    const uint32_t in = write - 2 * rd32(rdram, d + section::kInputTap);
    const uint32_t out = write - 2 * rd32(rdram, d + section::kOutputTap);
    // On a match the last section's b2 serves as this section's b1 and the load is skipped.
    if (in == previous) {
      std::swap(b1, b2);
    } else {
      p = load_line(rdram, ctx, r, in, b1, count, p);
    }
    p = call(rdram, ctx, kLoadModulatedDelay, {r, d, b2, count}, {p});
    const bool modulated = rd32(rdram, d + section::kResampler) != 0;
    const uint32_t low_pass = rd32(rdram, d + section::kLowPass);
    const uint32_t feed_forward = rd16(rdram, d + section::kFeedForward);
    if (feed_forward != 0) {
      p = mixer(rdram, p, feed_forward, b1, b2);
      if (!modulated && low_pass == 0) p = save_line(rdram, ctx, r, out, b2, count, p);
    }
    const uint32_t feedback = rd16(rdram, d + section::kFeedback);
    if (feedback != 0) {
      // b2 already contains the feed-forward sum, so the two mixes cannot trade places. With input
      // 100, output 40 and gains 0.5 and -0.5, b2 becomes 90 and b1 becomes 100 - 45 = 55.
      p = mixer(rdram, p, feedback, b2, b1);
      p = save_line(rdram, ctx, r, in, b1, count, p);
    }
    // This call takes the list pointer as its fourth register argument, not on the stack.
    if (low_pass != 0) p = call(rdram, ctx, kEmitDelayLowPass, {low_pass, b2, count, p});
    // Runs after the low-pass so that the filtered signal enters the line. A modulated b2 was
    // resampled from a shifted position and no longer lines up with out, so it is not written
    // back.
    if (!modulated) p = save_line(rdram, ctx, r, out, b2, count, p);
    const uint32_t gain = rd16(rdram, d + section::kGain);
    if (gain != 0) p = mixer(rdram, p, gain, b2, std_buffer::kAuxRight);
    // The output tap's mirror ahead of the write position, as the console computes it: a section
    // whose input is the previous one's output tap still loads it.
    previous = write + 2 * rd32(rdram, d + section::kOutputTap);
  }

  const uint32_t line = 2 * rd32(rdram, r + effect::kLength);
  uint32_t write = rd32(rdram, r + effect::kWritePosition) + 2 * count;
  if (write > rd32(rdram, r + effect::kDelayBase) + line) write -= line;
  wr32(rdram, r + effect::kWritePosition, write);
  // Overwrites the folded input still in the left buffer, so both channels carry the same effect
  // output.
  p = put(rdram, p, acmd::op(acmd::kDmemMove) | std_buffer::kAuxRight,
          std_buffer::kAuxLeft << 16 | ((2 * count) & 0xFFFF));
  set_v0(ctx, p);
}

void saveDelayLine(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = list_arg(rdram, ctx);
  Frame frame(rdram, ctx, 0x28);
  set_v0(ctx, delay_transfer(rdram, ctx, true, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), p));
}

void loadDelayLine(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = list_arg(rdram, ctx);
  Frame frame(rdram, ctx, 0x28);
  set_v0(ctx, delay_transfer(rdram, ctx, false, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), p));
}

void loadModulatedDelay(uint8_t* rdram, quorl_context* ctx) {
  uint32_t p = list_arg(rdram, ctx);
  Frame frame(rdram, ctx, 0x30);
  const uint32_t r = arg(ctx, 0), d = arg(ctx, 1), buffer = arg(ctx, 2), n = arg(ctx, 3);
  const uint32_t write = rd32(rdram, r + effect::kWritePosition);
  const uint32_t output_tap = rd32(rdram, d + section::kOutputTap);
  const uint32_t rs = rd32(rdram, d + section::kResampler);
  if (rs == 0) {
    set_v0(ctx, load_line(rdram, ctx, r, write - 2 * output_tap, buffer, n, p));
    return;
  }
  // The distance between the taps in samples. It is a divisor below, so the taps of a section with
  // a resampler must differ.
  const int32_t length = static_cast<int32_t>(output_tap - rd32(rdram, d + section::kInputTap));
  call(rdram, ctx, kModulateDelay, {d, n});
  const float m = quorl::fpr_f32(ctx, 0);
  // The pitch change is cut to steps of 1/32768. For m = 2 and length 100, 655.36 becomes 655 and
  // the ratio is 1 - 655/32768, about 0.98.
  const int32_t q = quorl::trunc_w_s(m / static_cast<float>(length) * 32768.0f);
  const float ratio = static_cast<float>(1.0 - static_cast<double>(static_cast<float>(q) / 32768.0f));
  // Input samples this frame consumes, plus the fraction left from the last one. At ratio 0.98 and
  // n = 184 from a zero fraction this is about 180.32: k is 180 and 0.32 carries over.
  const float in = rdf(rdram, rs + resampler::kFraction) + ratio * static_cast<float>(static_cast<int32_t>(n));
  const int32_t k = quorl::trunc_w_s(in);
  wrf(rdram, rs + resampler::kFraction, in - static_cast<float>(k));
  const int32_t delta = rds32(rdram, d + section::kModDelta);
  const uint32_t position = write + 2 * (sx(delta) - output_tap);
  // Loads must start on an 8-byte boundary. A position ending in 6 gives a = 3: the load starts 6
  // bytes earlier, takes 3 more samples, and the resampler's input skips them.
  const uint32_t a = (position & 7) >> 1;
  p = load_line(rdram, ctx, r, position - 2 * a, std_buffer::kScratch, sx(k) + a, p);
  p = setbuff(rdram, p, std_buffer::kScratch + 2 * a, buffer << 16 | ((2 * n) & 0xFFFF));
  // The pitch field is 16 bits with 0x8000 as 1.0, so the ratio must stay below 2; 0.98 in the
  // example above gives 32113.
  const uint32_t pitch = sx(quorl::trunc_w_s(ratio * 32768.0f)) & 0xFFFF;
  p = put(rdram, p, acmd::op(acmd::kResample) | (rd32(rdram, rs + resampler::kFirst) & 0xFF) << 16 | pitch,
          physical(rdram, ctx, rd32(rdram, rs + resampler::kState)));
  // Cleared once the command has taken the flag, so the next RESAMPLE continues from the saved
  // state.
  wr32(rdram, rs + resampler::kFirst, 0);
  // The write position advances by n but only k samples were consumed. Adding k - n makes the next
  // read start exactly 2k bytes after this one, so the signal has no jump.
  wr32(rdram, d + section::kModDelta, sx(delta + k - static_cast<int32_t>(n)));
  set_v0(ctx, p);
}

void emitDelayLowPass(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t lp = arg(ctx, 0), buffer = arg(ctx, 1), n = arg(ctx, 2);
  uint32_t p = arg(ctx, 3);
  // Input and output are the same buffer: the filter works in place.
  p = setbuff(rdram, p, buffer, buffer << 16 | ((2 * n) & 0xFFFF));
  // The command that loads ADPCM codebooks serves here to load the POLEF coefficients, two bytes
  // each, and must come before POLEF.
  p = put(rdram, p, acmd::op(acmd::kLoadAdpcm) | 2 * lowpass::kCoefficientCount,
          physical(rdram, ctx, lp + lowpass::kCoefficients));
  p = put(rdram, p, acmd::op(acmd::kPolef) | (rd32(rdram, lp + lowpass::kFirst) & 0xFF) << 16 |
                        rd16(rdram, lp + lowpass::kGain),
          physical(rdram, ctx, rd32(rdram, lp + lowpass::kState)));
  wr32(rdram, lp + lowpass::kFirst, 0);
  set_v0(ctx, p);
}

}  // namespace game::audio
