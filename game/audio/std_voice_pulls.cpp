// The standard synthesizer's voice-chain pulls: the sample load of compressed (ADPCM) and raw
// 16-bit waves, the resampler and the envelope mixer with its due updates, and the envelope
// arithmetic. Each pull asks its source for input first and then appends its own commands.
#include <algorithm>
#include <cmath>

#include "game/audio/command_list.h"
#include "game/audio/library.h"
#include "game/audio/std_synth.h"
#include "game/audio/kit/registers.h"
#include "game/audio/synth.h"
#include "game/console_call.h"
#include "runtime/float_convert.h"

namespace game::audio {
namespace {

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
int32_t sarg(const quorl_context* ctx, int n) { return static_cast<int32_t>(arg(ctx, n)); }
uint32_t reg(const quorl_context* ctx, int r) { return quorl::arg_u32(ctx, r); }
// A 32-bit value is kept sign-extended in a 64-bit register, as the console's own 32-bit loads
// leave it.
void set_reg(quorl_context* ctx, int r, uint32_t v) { ctx->gpr[r] = quorl::sign_extend32(v); }
uint32_t sp(const quorl_context* ctx) { return reg(ctx, quorl::r_sp); }
uint32_t sx(int32_t v) { return static_cast<uint32_t>(v); }
// The list position a pull is given, in its caller's frame.
uint32_t list_arg(const uint8_t* rdram, const quorl_context* ctx) { return rd32(rdram, sp(ctx) + 0x10); }

using commands::physical;
using commands::put;

constexpr int r_s0 = quorl::r_s0;

// The saved registers a function loads for its private subroutines, given back on return as the
// console's epilogue does.
using game::kit::SavedRegs;

// The first word carries the input offset. For a decode or resample the second holds the output
// offset above the byte count; for LOADBUFF it is the byte count alone.
uint32_t setbuff(uint8_t* rdram, uint32_t p, uint32_t w0_low, uint32_t w1) {
  return put(rdram, p, kStdSetBuffOp << 24 | (w0_low & 0xFFFF), w1);
}

// A pull of filter f's source: a0 = the source, a1 = the buffer-offset address, a2 = samples, a3
// = time, sp+0x10 = list position.
uint32_t pull_source(uint8_t* rdram, quorl_context* ctx, uint32_t f, uint32_t offset, int32_t samples, uint32_t time,
                     uint32_t p) {
  // The source is called through the pull address in its own record, so a filter need not know
  // what kind of filter feeds it.
  const uint32_t source = rd32(rdram, f + filter::kSource);
  return call(rdram, ctx, rd32(rdram, source + filter::kPull), {source, offset, sx(samples), time}, {p});
}

// The voice's DMA routine for `bytes` at the next source address: the console address of the data.
uint32_t fetch(uint8_t* rdram, quorl_context* ctx, uint32_t f, int32_t bytes) {
  return call(rdram, ctx, rd32(rdram, f + load_filter::kDma),
              {rd32(rdram, f + load_filter::kNextSource), sx(bytes), rd32(rdram, f + load_filter::kDmaState)});
}

// The LOADBUFF bytes of a fetch: the bytes with the alignment, rounded down to 8, and 8 more.
uint32_t load_bytes(int32_t bytes, uint32_t align) {
  // The result always covers the misaligned start and the whole request: 20 bytes at alignment 3
  // make 23, which gives 16 + 8 = 24.
  const uint32_t n = sx(bytes) + align;
  return n - (n & 7) + 8;
}

// The table has 128 entries, so the index must stay within 0..127.
int32_t pan_gain(const uint8_t* rdram, int32_t index) { return rds16(rdram, kStdPanTable + 2 * sx(index)); }

int32_t s16_at(const uint8_t* rdram, uint32_t e, uint32_t offset) { return rds16(rdram, e + offset); }
void set16(uint8_t* rdram, uint32_t e, uint32_t offset, int32_t v) {
  wr16(rdram, e + offset, static_cast<uint16_t>(v));
}
int32_t s32_at(const uint8_t* rdram, uint32_t f, uint32_t offset) { return rds32(rdram, f + offset); }
void set32(uint8_t* rdram, uint32_t f, uint32_t offset, int32_t v) { wr32(rdram, f + offset, sx(v)); }

int32_t left_target(const uint8_t* rdram, uint32_t e) {
  // Volume and gain are fractions of 32768, so the shift by 15 brings the product back to that
  // scale: 32767 times 32767 gives 32766.
  return (s16_at(rdram, e, env_mixer::kVolume) * pan_gain(rdram, s16_at(rdram, e, env_mixer::kPan))) >> 15;
}
int32_t right_target(const uint8_t* rdram, uint32_t e) {
  // The right channel reads the same table from the other end: pan 0 takes entry 0 for the left
  // and entry 127 for the right.
  return (s16_at(rdram, e, env_mixer::kVolume) * pan_gain(rdram, 127 - s16_at(rdram, e, env_mixer::kPan))) >> 15;
}

// emitAdpcmDecode with its registers loaded.
uint32_t emit_decode(uint8_t* rdram, quorl_context* ctx, uint32_t p, int32_t bytes, uint32_t f, uint32_t input,
                     uint32_t flags, uint32_t output, int32_t samples) {
  // The subroutine takes its arguments in s0 to s6, which belong to the calling function, so their
  // values are kept and restored around the call.
  SavedRegs keep(ctx, r_s0, 7);
  set_reg(ctx, r_s0 + 0, p);
  set_reg(ctx, r_s0 + 1, sx(bytes));
  set_reg(ctx, r_s0 + 2, f);
  set_reg(ctx, r_s0 + 3, input);
  set_reg(ctx, r_s0 + 4, flags);
  set_reg(ctx, r_s0 + 5, output);
  set_reg(ctx, r_s0 + 6, sx(samples));
  return call(rdram, ctx, kEmitAdpcmDecode);
}

}  // namespace

// Appends the commands in the order they must run: load the compressed bytes, set the loop state
// if it is asked for, then decode.
void emitAdpcmDecode(uint8_t* rdram, quorl_context* ctx) {
  uint32_t p = reg(ctx, r_s0 + 0);
  const int32_t bytes = static_cast<int32_t>(reg(ctx, r_s0 + 1));
  const uint32_t f = reg(ctx, r_s0 + 2), input = reg(ctx, r_s0 + 3), flags = reg(ctx, r_s0 + 4),
                 output = reg(ctx, r_s0 + 5);
  const int32_t samples = static_cast<int32_t>(reg(ctx, r_s0 + 6));
  Frame frame(rdram, ctx, 0x20);
  uint32_t align = 0;
  // With nothing to fetch the load is left out, but the ADPCM command is still written, for the
  // samples that the saved state already holds.
  if (bytes > 0) {
    const uint32_t address = fetch(rdram, ctx, f, bytes);
    // The load starts at the 8-byte boundary below the data, so the wanted bytes begin `align`
    // bytes into the buffer. The decode's input offset is moved by the same amount.
    align = address & 7;
    p = setbuff(rdram, p, input, load_bytes(bytes, align));
    p = put(rdram, p, acmd::op(acmd::kLoadBuff), address - align);
  }
  if ((flags & acmd::kAdpcmLoop) != 0) {
    p = put(rdram, p, acmd::op(acmd::kSetLoop), rd32(rdram, f + load_filter::kLoopState) & 0x1FFFFFFF);
  }
  p = setbuff(rdram, p, input + align, output << 16 | (sx(2 * samples) & 0xFFFF));
  p = put(rdram, p, acmd::op(acmd::kAdpcm) | (flags & 0xFF) << 16,
          rd32(rdram, f + load_filter::kDecoderState) & 0x1FFFFFFF);
  // The callers pass kFirst in as the flags, so clearing it makes the next decode carry on from
  // the decoder state instead of starting afresh.
  wr32(rdram, f + load_filter::kFirst, 0);
  set_v0(ctx, p);
}

// The wave decodes in whole frames of 16 samples while a pull may ask for any count. kLastSample
// remembers how many samples of the last frame have been taken, and the next pull begins with the
// rest of that frame.
void pullAdpcmLoad(uint8_t* rdram, quorl_context* ctx) {
  uint32_t p = list_arg(rdram, ctx);
  Frame frame(rdram, ctx, 0x48);
  const uint32_t f = arg(ctx, 0), out = arg(ctx, 1);
  int32_t count = sarg(ctx, 2);
  // Returns before the list, the caller's offset or the filter's state is touched.
  if (count == 0) {
    set_v0(ctx, p);
    return;
  }
  const uint32_t wave = rd32(rdram, f + load_filter::kWaveTable);
  const uint32_t data = rd32(rdram, wave + wave_table::kBase);
  // The codebook is loaded again in each pull that produces samples, because the pull of another
  // voice may have loaded its own in between.
  p = put(rdram, p, acmd::op(acmd::kLoadAdpcm) | (rd32(rdram, f + load_filter::kBookSize) & 0xFFFFFF),
          (rd32(rdram, wave + wave_table::kBook) + codebook::kCoefficients) & 0x1FFFFFFF);
  auto field = [&](uint32_t offset) { return s32_at(rdram, f, offset); };
  auto set = [&](uint32_t offset, int32_t v) { set32(rdram, f, offset, v); };
  auto first = [&] { return rd32(rdram, f + load_filter::kFirst); };
  auto offset = [&] { return sx(rds16(rdram, out)); };
  // The output offset moves past the history: to the first sample not taken yet.
  auto skip_history = [&](int32_t last) {
    // A decode first puts out the previous frame's 16 samples, 32 bytes, and then the new ones.
    // With 5 of them taken the offset moves 10 bytes; with none left over it moves past all 32.
    wr16(rdram, out, static_cast<uint16_t>(rds16(rdram, out) + (last != 0 ? 2 * last : 32)));
  };

  const uint32_t samples = rd32(rdram, f + load_filter::kSamples);
  const uint32_t loop_end = rd32(rdram, f + load_filter::kLoopEnd);
  // The loop path is taken only when the request goes beyond the loop end and loops remain. At
  // sample 900 with the loop end at 1000, a request for 160 first takes n = 100.
  const bool looped = sx(count) + samples > loop_end && field(load_filter::kLoopsLeft) != 0;
  int32_t n = looped ? static_cast<int32_t>(loop_end - samples) : count;
  const int32_t last = field(load_filter::kLastSample);
  // A kLastSample of 0 means that nothing is left over, not that a full frame is.
  const int32_t left = last != 0 ? kAdpcmFrameSamples - last : 0;
  // Only samples not already decoded need new frames. With last = 5 and n = 160, left is 11, t is
  // 149 and frames is 10; afterwards kLastSample is (160 + 5) & 15 = 5 again.
  int32_t t = std::max(n - left, 0);
  int32_t frames = (t + 15) >> 4;
  int32_t bytes = kAdpcmFrameBytes * frames;

  if (looped) {
    // Decodes the stretch up to the loop end, from the source position reached by earlier pulls;
    // kNextSource is turned back to the loop only after this.
    p = emit_decode(rdram, ctx, p, bytes, f, std_buffer::kDecodeInput, first(), offset(), t);
    skip_history(last);
    const int32_t loop_start = field(load_filter::kLoopStart);
    set(load_filter::kLastSample, loop_start & 15);
    // The loop state supplies the frame that holds the loop start, so fetching resumes one frame
    // later. A loop start of 40 lies 8 samples into frame 2, and the next source is frame 3.
    wr32(rdram, f + load_filter::kNextSource,
         data + sx(kAdpcmFrameBytes) * (sx(loop_start) >> 4) + sx(kAdpcmFrameBytes));
    set(load_filter::kSamples, loop_start);
    // `end` is the offset of the first wanted sample; each round moves it on to where the next
    // stretch has to join.
    int32_t end = rds16(rdram, out);
    while (count > n) {
      // When the loop ends, count holds the samples of the last stretch only, which is what the
      // position is advanced by.
      count -= n;
      // The next stretch decodes past the previous one and is moved into place after it.
      const int32_t op = (end + 32 * (frames + 1)) & ~31;
      end += 2 * n;
      const int32_t loops = field(load_filter::kLoopsLeft);
      // -1 repeats for ever and is left as it is; other counts go down to 0 and stop there.
      if (loops != -1 && loops != 0) set(load_filter::kLoopsLeft, loops - 1);
      // A loop shorter than the request is passed through several times: with 60 samples to go and
      // a loop of 32, the stretches are 32 and 28.
      n = std::min(count, field(load_filter::kLoopEnd) - field(load_filter::kLoopStart));
      const int32_t history = field(load_filter::kLastSample);
      // Here a history of 0 means that all 16 samples of the loop frame are usable, unlike a
      // kLastSample of 0 on entry. With n = 32 and a history of 8, t is 24, or two frames.
      t = std::max(n - kAdpcmFrameSamples + history, 0);
      frames = (t + 15) >> 4;
      bytes = kAdpcmFrameBytes * frames;
      // kNextSource does not change inside this loop, so each pass fetches again from the frame
      // after the loop start, and the loop flag makes the decoder begin with the loop state.
      p = emit_decode(rdram, ctx, p, bytes, f, std_buffer::kDecodeInput, first() | acmd::kAdpcmLoop, sx(op), t);
      // The move leaves out the samples of the loop frame that come before the loop start and
      // closes the gap between the stretches, so the caller sees one continuous run.
      p = put(rdram, p, acmd::op(acmd::kDmemMove) | (sx(op + 2 * history) & 0xFFFFFF),
              sx(end) << 16 | (sx(2 * n) & 0xFFFF));
    }
    set(load_filter::kLastSample, (count + field(load_filter::kLastSample)) & 15);
    set(load_filter::kSamples, field(load_filter::kSamples) + count);
    set(load_filter::kNextSource, field(load_filter::kNextSource) + kAdpcmFrameBytes * frames);
    set_v0(ctx, p);
    return;
  }

  // Frames past the end of the data are not fetched: their samples are cleared instead.
  n = 16 * frames;
  const int32_t data_end = static_cast<int32_t>(data + rd32(rdram, wave + wave_table::kLength));
  // Counts the compressed bytes that would be read beyond the end of the wave, or 0 when all of
  // them lie inside it.
  const int32_t over = std::max(field(load_filter::kNextSource) + bytes - data_end, 0);
  // Turns the missing frames into samples. With n = 160, left = 11 and two frames missing, nover
  // is 32.
  const int32_t nover = std::min(16 * (over / kAdpcmFrameBytes), n + left);
  bytes -= over;
  // When the missing whole frames alone cover the request, no decode is written and the output is
  // only cleared.
  const bool decoded = nover - (nover & 15) < count;
  if (decoded) {
    // Only the frames that exist are decoded, 128 samples in the example of 32 missing.
    p = emit_decode(rdram, ctx, p, bytes, f, std_buffer::kDecodeInput, first(), offset(), n - nover);
    skip_history(last);
    set(load_filter::kLastSample, (count + last) & 15);
    set(load_filter::kSamples, field(load_filter::kSamples) + count);
  } else {
    set(load_filter::kLastSample, 0);
  }
  set(load_filter::kNextSource, field(load_filter::kNextSource) + kAdpcmFrameBytes * frames);
  if (nover != 0) {
    set(load_filter::kLastSample, 0);
    // Silence begins after the leftover and decoded samples: 2 * (11 + 160 - 32) = 278 bytes past
    // the output offset, 64 bytes long. Without a decode it begins at the offset itself.
    const int32_t start = decoded ? 2 * (left + n - nover) : 0;
    p = put(rdram, p, acmd::op(acmd::kClearBuff) | (sx(start + rds16(rdram, out)) & 0xFFFFFF), sx(2 * nover));
  }
  set_v0(ctx, p);
}

// Raw waves need no decoder, so samples are fetched straight into the caller's buffer and there is
// no partial frame to remember; otherwise the loop and end handling follow pullAdpcmLoad.
void pullRawLoad(uint8_t* rdram, quorl_context* ctx) {
  uint32_t p = list_arg(rdram, ctx);
  Frame frame(rdram, ctx, 0x38);
  const uint32_t f = arg(ctx, 0), out = arg(ctx, 1);
  int32_t count = sarg(ctx, 2);
  if (count == 0) {
    set_v0(ctx, p);
    return;
  }
  auto field = [&](uint32_t offset) { return s32_at(rdram, f, offset); };
  auto set = [&](uint32_t offset, int32_t v) { set32(rdram, f, offset, v); };
  const uint32_t wave = rd32(rdram, f + load_filter::kWaveTable);
  const uint32_t data = rd32(rdram, wave + wave_table::kBase);
  // SETBUFF and LOADBUFF of `bytes` fetched into buffer `at`; the fetch's alignment.
  auto load = [&](uint32_t at, int32_t bytes) {
    const uint32_t address = fetch(rdram, ctx, f, bytes);
    // The data lands `align` bytes after the buffer offset, so the returned value must be added to
    // find the first sample.
    const uint32_t align = address & 7;
    p = setbuff(rdram, p, at, load_bytes(bytes, align));
    p = put(rdram, p, acmd::op(acmd::kLoadBuff), address - align);
    return align;
  };

  const uint32_t samples = rd32(rdram, f + load_filter::kSamples);
  const bool looped =
      samples + sx(count) > rd32(rdram, f + load_filter::kLoopEnd) && field(load_filter::kLoopsLeft) != 0;
  if (looped) {
    // The samples left before the loop end. This may be 0, and then nothing is fetched for the
    // first stretch.
    int32_t n = field(load_filter::kLoopEnd) - static_cast<int32_t>(samples);
    uint32_t align = 0;
    if (n > 0) align = load(sx(rds16(rdram, out)), 2 * n);
    // The caller is told where the samples really start, past the alignment bytes.
    wr16(rdram, out, static_cast<uint16_t>(rds16(rdram, out) + static_cast<int32_t>(align)));
    const int32_t loop_start = field(load_filter::kLoopStart);
    // Samples are 2 bytes each, and with no state to restore the source returns exactly to the
    // loop start.
    wr32(rdram, f + load_filter::kNextSource, data + 2 * sx(loop_start));
    set(load_filter::kSamples, loop_start);
    int32_t op = rds16(rdram, out);
    while (count > n) {
      // `op` is where the next stretch must join the previous one, whether or not that is an
      // aligned place.
      op += 2 * n;
      count -= n;
      const int32_t loops = field(load_filter::kLoopsLeft);
      if (loops != -1 && loops != 0) set(load_filter::kLoopsLeft, loops - 1);
      n = std::min(count, field(load_filter::kLoopEnd) - field(load_filter::kLoopStart));
      // A load goes to an 8-byte boundary, so the stretch is loaded a little further on: op = 20
      // loads at 24.
      const int32_t dalign = (op & 7) != 0 ? 8 - (op & 7) : 0;
      const uint32_t a = load(sx(op + dalign), 2 * n);
      // The stretch is moved back to `op` unless both the buffer and the source were aligned, when
      // it already lies in place.
      if (a != 0 || dalign != 0) {
        p = put(rdram, p, acmd::op(acmd::kDmemMove) | ((sx(op + dalign) + a) & 0xFFFFFF),
                sx(op) << 16 | (sx(2 * n) & 0xFFFF));
      }
    }
    set(load_filter::kSamples, field(load_filter::kSamples) + count);
    set(load_filter::kNextSource, field(load_filter::kNextSource) + 2 * count);
    set_v0(ctx, p);
    return;
  }

  const int32_t bytes = 2 * count;
  const int32_t data_end = static_cast<int32_t>(data + rd32(rdram, wave + wave_table::kLength));
  // The clamp at `bytes` covers a source position already beyond the end: the whole request is
  // then silence.
  const int32_t over = std::clamp(field(load_filter::kNextSource) + bytes - data_end, 0, bytes);
  // With nothing left to fetch, no load is written and the sample position stays, though the
  // source address still advances.
  if (over < bytes) {
    const uint32_t align = load(sx(rds16(rdram, out)), bytes - over);
    wr16(rdram, out, static_cast<uint16_t>(rds16(rdram, out) + static_cast<int32_t>(align)));
    set(load_filter::kSamples, field(load_filter::kSamples) + count);
  }
  set(load_filter::kNextSource, field(load_filter::kNextSource) + 2 * count);
  // The missing tail is cleared. For 160 samples with 100 bytes missing, 220 bytes are loaded and
  // the 100 after them cleared, counted from an offset that already includes the alignment.
  if (over != 0) {
    p = put(rdram, p, acmd::op(acmd::kClearBuff) | ((sx(std::max(bytes - over, 0)) + sx(rds16(rdram, out))) & 0xFFFFFF),
            sx(over));
  }
  set_v0(ctx, p);
}

// Works out how many input samples the output needs, pulls that many into a buffer of its own and
// resamples them to the caller's offset.
void pullResampleFilter(uint8_t* rdram, quorl_context* ctx) {
  uint32_t p = list_arg(rdram, ctx);
  Frame frame(rdram, ctx, 0x30);
  const uint32_t f = arg(ctx, 0), out = arg(ctx, 1), time = arg(ctx, 3);
  const int32_t count = sarg(ctx, 2);
  const uint32_t input = frame(0x20);
  // The source may move this offset, past alignment or history, so it is read again after the
  // pull.
  wr16(rdram, input, std_buffer::kDecodeOutput);
  if (count == 0) {
    set_v0(ctx, p);
    return;
  }
  // At unity pitch the input samples are copied across unchanged, one for one, without ratio or
  // fraction.
  if (rds32(rdram, f + resampler::kUnityPitch) != 0) {
    p = pull_source(rdram, ctx, f, input, count, time, p);
    p = put(rdram, p, acmd::op(acmd::kDmemMove) | (sx(rds16(rdram, input)) & 0xFFFFFF),
            sx(rds16(rdram, out)) << 16 | (sx(2 * count) & 0xFFFF));
    set_v0(ctx, p);
    return;
  }
  // The limited ratio is written back to the filter, so it stays in force for later pulls.
  if (static_cast<double>(rdf(rdram, f + resampler::kRatio)) > rdd(rdram, kStdRatioLimit)) {
    wrf(rdram, f + resampler::kRatio, rdf(rdram, kStdRatioReplacement));
  }
  // The ratio is cut to the 15 fraction bits that the command carries, so the input counted here
  // agrees with what the command uses: 1.1 times 32768 is 36044.8, and 36044 is kept.
  const float fixed = static_cast<float>(quorl::trunc_w_s(rdf(rdram, f + resampler::kRatio) * 32768.0f));
  wrf(rdram, f + resampler::kRatio, fixed / 32768.0f);
  const float ratio = rdf(rdram, f + resampler::kRatio);
  // The part of an input sample left over is carried into the next pull. A fraction of 0.25 with
  // ratio 1.25 and count 10 makes 12.75: 12 samples are pulled and 0.75 is kept.
  const float in = rdf(rdram, f + resampler::kFraction) + ratio * static_cast<float>(count);
  const int32_t n = quorl::trunc_w_s(in);
  wrf(rdram, f + resampler::kFraction, in - static_cast<float>(n));
  p = pull_source(rdram, ctx, f, input, n, time, p);
  p = setbuff(rdram, p, sx(rds16(rdram, input)), sx(rds16(rdram, out)) << 16 | (sx(2 * count) & 0xFFFF));
  const uint32_t pitch = sx(quorl::trunc_w_s(ratio * 32768.0f)) & 0xFFFF;
  p = put(rdram, p, acmd::op(acmd::kResample) | (rd32(rdram, f + resampler::kFirst) & 0xFF) << 16 | pitch,
          physical(rdram, ctx, rd32(rdram, f + resampler::kState)));
  // Only the first command after a start carries the flag; later ones continue from the saved
  // state.
  wr32(rdram, f + resampler::kFirst, 0);
  set_v0(ctx, p);
}

// Splits the pull at the times of the queued updates: it mixes up to an update with the old
// settings, applies it, and goes on, so that changes take effect at their sample and not at the
// piece boundary.
void alEnvmixerPull(uint8_t* rdram, quorl_context* ctx) {
  uint32_t p = list_arg(rdram, ctx);
  Frame frame(rdram, ctx, 0x48);
  // The subframe routine takes its arguments in saved registers, which have to come back unchanged
  // to this function's caller.
  SavedRegs keep(ctx, r_s0, 8);
  const uint32_t e = arg(ctx, 0), time = arg(ctx, 3);
  int32_t count = sarg(ctx, 2);
  const uint32_t input = frame(0x20), output = frame(0x22);
  wr16(rdram, input, 0);
  wr16(rdram, output, 0);
  // `last` is the sample time reached so far, so each update's distance is counted from the one
  // before it.
  int32_t last = static_cast<int32_t>(time);
  auto subframe = [&](int32_t samples) {
    set_reg(ctx, r_s0 + 3, e);
    set_reg(ctx, r_s0 + 6, input);
    set_reg(ctx, r_s0 + 0, output);
    set_reg(ctx, r_s0 + 5, sx(samples));
    set_reg(ctx, quorl::r_a3, time);
    set_reg(ctx, quorl::r_t0, p);
    p = call(rdram, ctx, kPullEnvMixerSubframe);
  };
  // The mixer's own parameter handler (which passes what it does not take to its source).
  auto param = [&](int32_t req, uint32_t value) {
    call(rdram, ctx, rd32(rdram, e + filter::kParam), {e, sx(req), value});
  };
  auto field = [&](uint32_t offset) { return s32_at(rdram, e, offset); };
  auto half = [&](uint32_t offset) { return s16_at(rdram, e, offset); };
  auto set_half = [&](uint32_t offset, int32_t v) { set16(rdram, e, offset, v); };

  for (uint32_t u = rd32(rdram, e + env_mixer::kQueueHead); u != 0; u = rd32(rdram, e + env_mixer::kQueueHead)) {
    const int32_t at = rds32(rdram, u + update::kDelta);
    const int32_t samples = at - last;
    // The queue is taken in order, and the first update beyond the remaining samples stops the
    // loop and stays for a later pull. From time 1000 with 160 samples, updates at 1064 and 1160
    // are applied now and one at 1161 waits.
    if (samples > count) break;
    last = at;
    const int32_t type = rds16(rdram, u + update::kType);
    const uint32_t data = rd32(rdram, u + update::kData);
    switch (type) {
      // No samples are mixed for the time before this update. The voice goes to the released list,
      // and buildStdAudioFrame frees it after the last piece.
      case request::kFreeVoice:
        wr32(rdram, data + std_voice::kOffset, 0);
        call(rdram, ctx, kReleaseStdVoice, {rd32(rdram, kStdSynth), data});
        break;
      case request::kVolume:
      case request::kPan:
      case request::kEffectAmount: {
        subframe(samples);
        // The command list only describes the ramp, so the level reached is worked out here before
        // the settings change. Once the segment has been played in full, that level is simply the
        // target.
        if (field(env_mixer::kPlayed) >= field(env_mixer::kSegment)) {
          set_half(env_mixer::kLeftTarget, left_target(rdram, e));
          set_half(env_mixer::kRightTarget, right_target(rdram, e));
          wr32(rdram, e + env_mixer::kPlayed, rd32(rdram, e + env_mixer::kSegment));
          set_half(env_mixer::kLeftVolume, half(env_mixer::kLeftTarget));
          set_half(env_mixer::kRightVolume, half(env_mixer::kRightTarget));
        } else {
          auto reached = [&](uint32_t volume, uint32_t rate, uint32_t fraction) {
            quorl::set_fpr_f32(ctx, 12, static_cast<float>(half(volume)));
            // In the middle of a ramp the level follows from the starting volume, the rate and the
            // samples played; the single-precision result is cut to the stored 16 bits.
            call(rdram, ctx, kGetEnvVolume,
                 {sx(field(env_mixer::kPlayed)), sx(half(rate)), rd16(rdram, e + fraction)});
            set_half(volume, quorl::trunc_w_s(quorl::fpr_f32(ctx, 0)));
          };
          reached(env_mixer::kLeftVolume, env_mixer::kLeftRate, env_mixer::kLeftFraction);
          reached(env_mixer::kRightVolume, env_mixer::kRightRate, env_mixer::kRightFraction);
        }
        // A volume of 0 would never move: the ramps multiply.
        if (half(env_mixer::kLeftVolume) == 0) set_half(env_mixer::kLeftVolume, 1);
        if (half(env_mixer::kRightVolume) == 0) set_half(env_mixer::kRightVolume, 1);
        const int32_t value = static_cast<int32_t>(data);
        if (type == request::kPan) {
          set_half(env_mixer::kPan, value);
        } else if (type == request::kVolume) {
          // A volume change begins a new segment of the length given in the update.
          wr32(rdram, e + env_mixer::kPlayed, 0);
          // The volume is squared, which spreads the low levels more finely: 16384 becomes 8192.
          set_half(env_mixer::kVolume, (value * value) >> 15);
          wr32(rdram, e + env_mixer::kSegment, rd32(rdram, u + update::kMore));
        } else {
          // The dry and wet gains come from opposite ends of the pan table, so as one rises along
          // it the other falls.
          set_half(env_mixer::kDry, pan_gain(rdram, value));
          set_half(env_mixer::kWet, pan_gain(rdram, 127 - value));
        }
        // Makes the next subframe derive new targets and rates and send them, since commands that
        // continue a ramp carry no volumes.
        wr32(rdram, e + env_mixer::kFirst, 1);
        break;
      }
      // One record carries wave, pitch, volume, pan, effect amount and ramp. The wave table is set
      // before the start request, and the volumes are then set for a new ramp.
      case request::kStartWithAll: {
        if (rds16(rdram, u + update::kUnityPitch) != 0) param(request::kUnityPitch, 0);
        param(request::kSetWaveTable, rd32(rdram, u + update::kWaveTable));
        param(request::kStart, 0);
        wr32(rdram, e + env_mixer::kFirst, 1);
        wr32(rdram, e + env_mixer::kPlayed, 0);
        wr32(rdram, e + env_mixer::kSegment, rd32(rdram, u + update::kRamp));
        const int32_t v = rds16(rdram, u + update::kVolume);
        set_half(env_mixer::kVolume, (v * v) >> 15);
        set_half(env_mixer::kPan, rd8(rdram, u + update::kPan));
        const int32_t mix = rd8(rdram, u + update::kFxMix);
        set_half(env_mixer::kDry, pan_gain(rdram, mix));
        set_half(env_mixer::kWet, pan_gain(rdram, 127 - mix));
        const bool ramp = field(env_mixer::kSegment) != 0;
        // With a ramp the volume starts at 1, because a multiplying ramp cannot leave 0; without
        // one it starts at its target.
        set_half(env_mixer::kLeftVolume, ramp ? 1 : left_target(rdram, e));
        set_half(env_mixer::kRightVolume, ramp ? 1 : right_target(rdram, e));
        const uint32_t source = rd32(rdram, e + filter::kSource);
        if (source != 0) {
          // The pitch goes straight to the source's handler, the resampler that newStdSynth placed
          // before the mixer.
          call(rdram, ctx, rd32(rdram, source + filter::kParam), {source, sx(request::kSetPitch), data});
        }
        break;
      }
      case request::kStartVoice:
        if (rds16(rdram, u + update::kUnityPitch) != 0) param(request::kUnityPitch, 0);
        param(request::kSetWaveTable, data);
        param(request::kStart, 0);
        break;
      // The voice is heard up to its stop time and reset only then.
      case request::kStopVoice:
        subframe(samples);
        param(request::kReset, 0);
        break;
      // Other requests, too, take effect after the samples that precede them, through the mixer's
      // handler.
      default:
        subframe(samples);
        param(type, data);
        break;
    }
    // The next subframe writes after this one, at 2 bytes a sample in each of the four output
    // buffers.
    wr16(rdram, output, static_cast<uint16_t>(rds16(rdram, output) + 2 * samples));
    count -= samples;
    // The next link must be read before freeStdUpdate, which overwrites it with the free list's
    // head. When the queue runs empty the tail is cleared too, so it does not point at a freed
    // record.
    const uint32_t next = rd32(rdram, u + update::kNext);
    wr32(rdram, e + env_mixer::kQueueHead, next);
    if (next == 0) wr32(rdram, e + env_mixer::kQueueTail, 0);
    call(rdram, ctx, kFreeStdUpdate, {u});
  }

  // Mixes what is left after the last due update, or the whole pull when there was none.
  subframe(count);
  // Holding the count at the segment length keeps it from growing for as long as the voice holds
  // its level.
  if (field(env_mixer::kPlayed) > field(env_mixer::kSegment)) {
    wr32(rdram, e + env_mixer::kPlayed, rd32(rdram, e + env_mixer::kSegment));
  }
  set_v0(ctx, p);
}

void pullEnvMixerSubframe(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t e = reg(ctx, r_s0 + 3), input = reg(ctx, r_s0 + 6), output = reg(ctx, r_s0 + 0);
  const int32_t samples = static_cast<int32_t>(reg(ctx, r_s0 + 5));
  const uint32_t time = reg(ctx, quorl::r_a3);
  uint32_t p = reg(ctx, quorl::r_t0);
  Frame frame(rdram, ctx, 0x28);
  // s1 is used below to pass getEnvRate the address of the fraction.
  SavedRegs keep(ctx, r_s0 + 1, 1);
  // A mixer that is not playing does not even pull its source, so an idle voice costs no commands
  // and its wave position stays.
  if (rds32(rdram, e + env_mixer::kMotion) != env_mixer::kPlaying || samples == 0) {
    set_v0(ctx, p);
    return;
  }
  p = pull_source(rdram, ctx, e, input, samples, time, p);
  const uint32_t in = rd16(rdram, input), o = rd16(rdram, output);
  // ENVMIXER needs more buffers than one SETBUFF holds. The first gives the input, the main left
  // output and the byte count; the second, marked 0x08, gives the main right and auxiliary pair.
  // The four outputs move together by the same offset.
  p = setbuff(rdram, p, in, ((o + std_buffer::kMainLeft) & 0xFFFF) << 16 | (sx(2 * samples) & 0xFFFF));
  p = put(rdram, p, kStdSetBuffOp << 24 | 0x080000 | ((o + std_buffer::kMainRight) & 0xFFFF),
          ((o + std_buffer::kAuxLeft) & 0xFFFF) << 16 | ((o + std_buffer::kAuxRight) & 0xFFFF));
  const uint32_t state = physical(rdram, ctx, rd32(rdram, e + env_mixer::kState));
  if (rds32(rdram, e + env_mixer::kFirst) != 0) {
    wr32(rdram, e + env_mixer::kFirst, 0);
    const int32_t segment = rds32(rdram, e + env_mixer::kSegment);
    auto rate = [&](uint32_t volume, uint32_t target, int32_t gain_target, uint32_t integer, uint32_t fraction) {
      // The target is stored first, because the value given to getEnvRate is read back from the
      // record.
      set16(rdram, e, target, gain_target);
      quorl::set_fpr_f64(ctx, 16, static_cast<double>(s16_at(rdram, e, volume)));
      quorl::set_fpr_f64(ctx, 14, static_cast<double>(s16_at(rdram, e, target)));
      set_reg(ctx, r_s0 + 1, e + fraction);
      set16(rdram, e, integer, static_cast<int32_t>(call(rdram, ctx, kGetEnvRate, {sx(segment)})));
    };
    rate(env_mixer::kLeftVolume, env_mixer::kLeftTarget, left_target(rdram, e), env_mixer::kLeftRate,
         env_mixer::kLeftFraction);
    rate(env_mixer::kRightVolume, env_mixer::kRightTarget, right_target(rdram, e), env_mixer::kRightRate,
         env_mixer::kRightFraction);
    auto h = [&](uint32_t offset) { return sx(rd16(rdram, e + offset)); };
    auto setvol = [&](uint32_t flags, uint32_t value, uint32_t w1) {
      p = put(rdram, p, acmd::op(acmd::kSetVol) | flags << 16 | value, w1);
    };
    // The values must be set before the ENVMIXER that uses them: both current volumes, both
    // targets with their rates, then the dry and wet gains.
    setvol(6, h(env_mixer::kLeftVolume), 0);
    setvol(4, h(env_mixer::kRightVolume), 0);
    setvol(2, h(env_mixer::kLeftTarget), h(env_mixer::kLeftRate) << 16 | h(env_mixer::kLeftFraction));
    setvol(0, h(env_mixer::kRightTarget), h(env_mixer::kRightRate) << 16 | h(env_mixer::kRightFraction));
    setvol(8, h(env_mixer::kDry), h(env_mixer::kWet));
    // The low flag bit makes the mixer start from the values just set; without it, below, the ramp
    // goes on from the state block.
    p = put(rdram, p, acmd::op(acmd::kEnvMixer) | 0x090000, state);
  } else {
    p = put(rdram, p, acmd::op(acmd::kEnvMixer) | 0x080000, state);
  }
  // Moves past the input just used.
  wr16(rdram, input, static_cast<uint16_t>(rds16(rdram, input) + 2 * samples));
  wr32(rdram, e + env_mixer::kPlayed, rd32(rdram, e + env_mixer::kPlayed) + sx(samples));
  set_v0(ctx, p);
}

// The rate is a factor applied once every 8 samples, so the level is start times rate to the power
// samples / 8. Repeated squaring finds the power: 40 samples make n = 5, and r times r^4 gives
// r^5.
void getEnvVolume(uint8_t* /*rdram*/, quorl_context* ctx) {
  const float start = quorl::fpr_f32(ctx, 12);
  int32_t n = sarg(ctx, 0) >> 3;
  const int32_t integer = static_cast<int16_t>(arg(ctx, 1));
  const int32_t fraction = static_cast<uint16_t>(arg(ctx, 2));
  // Fewer than 8 samples have not reached the first step, so the volume is unchanged.
  if (n == 0) {
    quorl::set_fpr_f32(ctx, 0, start);
    return;
  }
  // Joins the two halves of the 16.16 rate: an integer part of 1 and a fraction of 32768 make 1.5.
  float r = (static_cast<float>(integer << 16) + static_cast<float>(fraction)) * (1.0f / 65536.0f);
  float a = 1.0f;
  // The bound matters for a negative n, which shifts down to -1 and would never become 0.
  for (int i = 0; i < 32; ++i) {
    if ((n & 1) != 0) a = a * r;
    n >>= 1;
    if (n == 0) break;
    r = r * r;
  }
  quorl::set_fpr_f32(ctx, 0, start * a);
}

// Finds the factor per 8 samples that takes the volume to the target in `count` samples, as an
// integer part and a 16-bit fraction, the form that getEnvVolume and the SETVOL commands use.
void getEnvRate(uint8_t* rdram, quorl_context* ctx) {
  double volume = quorl::fpr_f64(ctx, 16), target = quorl::fpr_f64(ctx, 14);
  const int32_t count = sarg(ctx, 0);
  const uint32_t fraction = reg(ctx, r_s0 + 1);
  Frame frame(rdram, ctx, 0x68);
  // With no time to ramp, the answer is the largest rate when rising or level and 0 when falling.
  if (count == 0) {
    const bool rising = target >= volume;
    wr16(rdram, fraction, rising ? 0xFFFF : 0);
    set_v0(ctx, rising ? 0x7FFF : 0);
    return;
  }
  // Both ends are kept above 0, so the ratio below can be formed and is never 0.
  if (target < 1.0) target = 1.0;
  if (volume <= 0.0) volume = 1.0;
  // The console copies its table of eight doubles into the frame.
  const uint32_t table = frame(0x20);
  for (uint32_t i = 0; i < 8; ++i) wr64(rdram, table + 8 * i, rd64(rdram, kEnvRateTable + 8 * i));
  // The reciprocal of the count in units of 2^-30: 160 samples give 6710886.
  int32_t k = quorl::trunc_w_d((1.0 / static_cast<double>(count)) * 1073741824.0);
  const uint32_t exponent = frame(0x60);
  quorl::set_fpr_f64(ctx, 12, target / volume);
  set_reg(ctx, quorl::r_a2, exponent);
  call(rdram, ctx, kSplitFraction);
  const double mantissa = quorl::fpr_f64(ctx, 0);
  // The mantissa lies in [0.5, 1), so i runs from 8 to 15 and the entry from 0 to 7. A ratio of 3
  // splits into 0.75 and exponent 2, giving i = 12 and entry 4.
  const int32_t i = quorl::trunc_w_d(mantissa * 16.0);
  const double entry = rdd(rdram, table + 8 * sx(i - 8));
  double x = 1.0 + rdd(rdram, kEnvRateScale) * (static_cast<double>(rds32(rdram, exponent)) + entry) / 1073741824.0;
  double a = 1.0;
  // Raises x, the tiny growth for one unit of 2^-30, to the power k by repeated squaring, which
  // gives the growth for one sample.
  while (k != 0) {
    if ((k & 1) != 0) a = a * x;
    k >>= 1;
    x = x * x;
  }
  // Three squarings make the eighth power, the growth for the 8 samples of one step.
  a = a * a;
  a = a * a;
  a = a * a;
  const int32_t v = quorl::trunc_w_d(a);
  const int16_t result = static_cast<int16_t>(v);
  const double whole = static_cast<double>(static_cast<float>(result));
  // What the integer part leaves over is scaled to the 16-bit fraction and written through the
  // address passed in s1.
  wr16(rdram, fraction, static_cast<uint16_t>(quorl::trunc_w_d((a - whole) * rdd(rdram, kEnvRateFraction))));
  set_v0(ctx, sx(result));
}

void splitFraction(uint8_t* rdram, quorl_context* ctx) {
  const double value = quorl::fpr_f64(ctx, 12);
  const uint32_t exponent = reg(ctx, quorl::r_a2);
  int32_t e = 0;
  wr32(rdram, exponent, 0);
  // Zero has to leave here, as doubling it would never reach 0.5.
  if (value == 0.0) {
    quorl::set_fpr_f64(ctx, 0, value);
    return;
  }
  // Works on the magnitude and puts the sign back at the end. 6 is halved three times to 0.75 with
  // exponent 3; 0.2 is doubled twice to 0.8 with exponent -2.
  double r = std::fabs(value);
  while (r >= 1.0) {
    r = r * 0.5;
    ++e;
  }
  while (r < 0.5) {
    r = r * 2.0;
    --e;
  }
  wr32(rdram, exponent, sx(e));
  quorl::set_fpr_f64(ctx, 0, value < 0.0 ? -r : r);
}

void scaleByPowerOfTwo(uint8_t* /*rdram*/, quorl_context* ctx) {
  double value = quorl::fpr_f64(ctx, 12);
  const uint32_t exponent = reg(ctx, quorl::r_a2);
  // An exponent of 3 multiplies by 8, and 0 leaves the value as it is. The shift uses the low five
  // bits of the exponent.
  if (exponent != 0) value = value * static_cast<double>(static_cast<int32_t>(1u << (exponent & 31)));
  quorl::set_fpr_f64(ctx, 0, value);
}

}  // namespace game::audio
