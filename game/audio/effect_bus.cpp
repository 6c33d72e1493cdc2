// The synthesizer's effect bus: the bus pull with the delay-line effect, the circular loads and
// stores of the line, the chorus read and the low-pass of a section, and the synthesizer's own
// effect constructor and parameter handler.
#include <utility>

#include "game/audio/command_list.h"
#include "game/audio/heap.h"
#include "game/audio/library.h"
#include "game/audio/reverb.h"
#include "game/audio/synth.h"
#include "game/console_call.h"

namespace game::audio {
namespace {

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
uint32_t sx(int32_t v) { return static_cast<uint32_t>(v); }

using commands::physical;
using commands::put;

// MIXER: out += in x gain (the microcode weighs the old contents with its unity multiplier).
uint32_t mixer(uint8_t* rdram, uint32_t p, int32_t gain, uint32_t in, uint32_t out) {
  return put(rdram, p, acmd::op(acmd::kMixer) | (sx(gain) & 0xFFFF), in << 16 | out);
}

// LOADBUFF or SAVEBUFF of `bytes` between a work-area buffer and a console address.
uint32_t transfer(uint8_t* rdram, quorl_context* ctx, uint32_t p, uint32_t opcode, uint32_t bytes, uint32_t buffer,
                  uint32_t address) {
  return put(rdram, p, acmd::op(opcode) | (bytes & 0xFFF) << 12 | (buffer & 0xFFF), physical(rdram, ctx, address));
}

// A circular transfer of `bytes` at a position of the effect's delay line: a position before the
// line's base is moved up by the line's length once; a transfer that passes the line's end is
// split there and continues from the base, into the buffer past the first part.
uint32_t circular(uint8_t* rdram, quorl_context* ctx, uint32_t opcode, uint32_t e, uint32_t position, uint32_t buffer,
                  uint32_t bytes, uint32_t p) {
  const uint32_t base = rd32(rdram, e + effect::kDelayBase);
  const uint32_t line = 2 * rd32(rdram, e + effect::kLength);
  const uint32_t end = base + line;
  if (position < base) position += line;
  if (position + bytes > end) {
    const uint32_t first = end - position;
    p = transfer(rdram, ctx, p, opcode, first, buffer, position);
    return transfer(rdram, ctx, p, opcode, bytes - first, buffer + first, base);
  }
  return transfer(rdram, ctx, p, opcode, bytes, buffer, position);
}

uint32_t load(uint8_t* rdram, quorl_context* ctx, uint32_t e, uint32_t position, uint32_t buffer, int32_t samples,
              uint32_t p) {
  return call(rdram, ctx, kQueueDelayLoad, {e, position, buffer, sx(samples)}, {p});
}

uint32_t store(uint8_t* rdram, quorl_context* ctx, uint32_t e, uint32_t position, uint32_t buffer, uint32_t p) {
  return call(rdram, ctx, kQueueDelayStore, {e, position, buffer, p});
}

// The synthesizer's depth scale for one of its routines (doubles of the game data).
DepthScale synth_scale(const uint8_t* rdram, uint32_t divisor, uint32_t split) {
  return {rdd(rdram, divisor), rdd(rdram, split)};
}

// The fold of the wet stereo signal to mono (about 0.707 of each channel) before it enters the line.
constexpr int32_t kFoldLeft = static_cast<int16_t>(0xDA83), kFoldRight = 0x5A82;

}  // namespace

void pullAuxBusWithEffect(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x48);
  uint32_t p = call(rdram, ctx, kPullVoicesToAuxBus, {arg(ctx, 0), arg(ctx, 1)});
  const uint32_t e = rd32(rdram, rd32(rdram, rd32(rdram, kSynth) + synth_state::kAuxBus) + aux_bus::kEffect);
  p = mixer(rdram, p, kFoldLeft, acmd::kWetLeft, acmd::kWetLeft);
  p = mixer(rdram, p, kFoldRight, acmd::kWetRight, acmd::kWetLeft);
  p = store(rdram, ctx, e, rd32(rdram, e + effect::kWritePosition), acmd::kWetLeft, p);
  p = put(rdram, p, acmd::op(acmd::kClearBuff) | acmd::kWetRight, sx(kFrameBytes));

  uint32_t out_buffer = effect_buffer::kOutput, in_buffer = effect_buffer::kInput;
  uint32_t previous_out = 0;
  const uint32_t sections = rd32(rdram, e + effect::kSections);
  const uint32_t count = rd8(rdram, e + effect::kSectionCount);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t d = sections + section::kSize * i;
    const uint32_t write = rd32(rdram, e + effect::kWritePosition);
    const uint32_t in = write - 2 * rd32(rdram, d + section::kInputTap);
    const uint32_t out = write - 2 * rd32(rdram, d + section::kOutputTap);
    // A section that reads the previous section's output tap takes that output as its input.
    if (in == previous_out) {
      std::swap(out_buffer, in_buffer);
    } else {
      p = load(rdram, ctx, e, in, in_buffer, kFrameSamples, p);
    }
    p = call(rdram, ctx, kQueueDelayTapRead, {e, d, out_buffer, p});
    const bool chorus = rd32(rdram, d + section::kResampler) != 0;
    const uint32_t low_pass = rd32(rdram, d + section::kLowPass);
    const int32_t feed_forward = rds16(rdram, d + section::kFeedForward);
    if (feed_forward != 0) {
      p = mixer(rdram, p, feed_forward, in_buffer, out_buffer);
      if (!chorus && low_pass == 0) p = store(rdram, ctx, e, out, out_buffer, p);
    }
    const int32_t feedback = rds16(rdram, d + section::kFeedback);
    if (feedback != 0) {
      p = mixer(rdram, p, feedback, out_buffer, in_buffer);
      p = store(rdram, ctx, e, in, in_buffer, p);
    }
    if (low_pass != 0) p = call(rdram, ctx, kQueueDelayFilter, {low_pass, out_buffer, p});
    if (!chorus) p = store(rdram, ctx, e, out, out_buffer, p);
    const int32_t gain = rds16(rdram, d + section::kGain);
    if (gain != 0) p = mixer(rdram, p, gain, out_buffer, acmd::kWetRight);
    previous_out = out;
  }

  const uint32_t line = 2 * rd32(rdram, e + effect::kLength);
  uint32_t write = rd32(rdram, e + effect::kWritePosition) + kFrameBytes;
  if (write > rd32(rdram, e + effect::kDelayBase) + line) write -= line;
  wr32(rdram, e + effect::kWritePosition, write);
  p = put(rdram, p, acmd::op(acmd::kDmemMove) | acmd::kWetRight, acmd::kWetLeft << 16 | sx(kFrameBytes));
  set_v0(ctx, p);
}

void queueDelayLoad(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t samples = arg(ctx, 3);
  const uint32_t p = rd32(rdram, quorl::arg_u32(ctx, quorl::r_sp) + 0x10);
  Frame frame(rdram, ctx, 0x28);
  set_v0(ctx, circular(rdram, ctx, acmd::kLoadBuff, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), 2 * samples, p));
}

void queueDelayStore(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x28);
  set_v0(ctx,
         circular(rdram, ctx, acmd::kSaveBuff, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), sx(kFrameBytes), arg(ctx, 3)));
}

void queueDelayTapRead(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x30);
  const uint32_t e = arg(ctx, 0), d = arg(ctx, 1), buffer = arg(ctx, 2);
  uint32_t p = arg(ctx, 3);
  const uint32_t write = rd32(rdram, e + effect::kWritePosition);
  const uint32_t input_tap = rd32(rdram, d + section::kInputTap), output_tap = rd32(rdram, d + section::kOutputTap);
  const uint32_t rs = rd32(rdram, d + section::kResampler);
  if (rs == 0) {
    set_v0(ctx, load(rdram, ctx, e, write - 2 * output_tap, buffer, kFrameSamples, p));
    return;
  }
  // The chorus: the tap is read at a ratio that follows the section's modulation, through the
  // shared resampler, into the section's output buffer.
  call(rdram, ctx, kModulateDelay, {d, sx(kFrameSamples)});
  const float modulation = quorl::fpr_f32(ctx, 0);
  const float distance = static_cast<float>(static_cast<int32_t>(output_tap - input_tap));
  const int32_t q = quorl::trunc_w_s(modulation / distance * 32768.0f);
  const float ratio = static_cast<float>(rdd(rdram, synth_effect::kChorusRatioBase) - static_cast<double>(q) / 32768.0);
  const float x = ratio * static_cast<float>(kFrameSamples) + rdf(rdram, rs + resampler::kFraction);
  const int32_t samples = quorl::trunc_w_s(x);
  wrf(rdram, rs + resampler::kFraction, x - static_cast<float>(samples));
  const uint32_t position = write + 2 * (input_tap - output_tap);
  const uint32_t align = (position & 7) >> 1;
  p = load(rdram, ctx, e, position - 2 * align, effect_buffer::kInput, samples + static_cast<int32_t>(align), p);
  const uint32_t state = physical(rdram, ctx, rd32(rdram, rs + resampler::kState));
  const int32_t pitch = quorl::trunc_w_s(ratio * 32768.0f);
  p = put(rdram, p, acmd::op(acmd::kResample) | (state & 0xFFFFFF),
          rd32(rdram, rs + resampler::kFirst) << 30 | (sx(pitch) & 0xFFFF) << 14 |
              ((effect_buffer::kInput + 2 * align) & 0xFFF) << 2 | ((buffer >> 8) & 3));
  wr32(rdram, rs + resampler::kFirst, 0);
  wrf(rdram, d + section::kModDelta, rdf(rdram, d + section::kModDelta) + static_cast<float>(samples - kFrameSamples));
  set_v0(ctx, p);
}

void queueDelayFilter(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t lp = arg(ctx, 0), buffer = arg(ctx, 1);
  uint32_t p = arg(ctx, 2);
  p = put(rdram, p, acmd::op(acmd::kLoadAdpcm) | 2 * lowpass::kCoefficientCount,
          physical(rdram, ctx, lp + lowpass::kCoefficients));
  const uint32_t state = physical(rdram, ctx, rd32(rdram, lp + lowpass::kState));
  const uint32_t first = rd32(rdram, lp + lowpass::kFirst) & 0xFF;
  p = put(rdram, p, acmd::op(acmd::kPolef) | first << 16 | rd16(rdram, lp + lowpass::kGain),
          (buffer >> 8) << 24 | (state & 0xFFFFFF));
  wr32(rdram, lp + lowpass::kFirst, 0);
  set_v0(ctx, p);
}

void func_80101630(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  set_effect_parameter(rdram, ctx, arg(ctx, 0), static_cast<int32_t>(arg(ctx, 1)), rds32(rdram, arg(ctx, 2)), kSynth,
                       synth_state::kOutputRate,
                       synth_scale(rdram, synth_effect::kParamDepthDivisor, synth_effect::kParamUnsignedSplit));
  set_v0(ctx, 0);
}

void n_alFxNew(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x38);
  const uint32_t slot = arg(ctx, 0), config = arg(ctx, 1), h = arg(ctx, 2);
  const uint32_t e = call(rdram, ctx, kAudioHeapAlloc, {0, 0, h, 1}, {effect::kSize});
  wr32(rdram, slot, e);
  build_effect_from_table(rdram, ctx, e, preset_for_type(rdram, config, synth_effect::kByType, synth_effect::kDefault),
                          h, rds32(rdram, config + synth_config::kOutputRate),
                          synth_scale(rdram, synth_effect::kNewDepthDivisor, synth_effect::kNewUnsignedSplit));
}

}  // namespace game::audio
