// The synthesizer's per-voice chain: the bus pull without effect, the envelope mixer with its due
// updates, the resampler and the ADPCM decoder, the envelope arithmetic and the message handlers.
#include <algorithm>

#include "game/audio/command_list.h"
#include "game/audio/library.h"
#include "game/audio/synth.h"
#include "game/console_call.h"

namespace game::audio {
namespace {

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
int32_t sarg(const quorl_context* ctx, int n) { return static_cast<int32_t>(arg(ctx, n)); }
// Arguments after the fourth start at sp + 0x10. Methods that open a Frame read them first, while
// the stack pointer is still the caller's.
uint32_t sp(const quorl_context* ctx) { return quorl::arg_u32(ctx, quorl::r_sp); }
uint32_t sx(int32_t v) { return static_cast<uint32_t>(v); }

using commands::physical;
using commands::put;

// The equal-power gain at an index (pans and mixes outside 0..127 read the neighbouring data).
int32_t gain(const uint8_t* rdram, int32_t index) { return rds16(rdram, kEqualPower + 2 * sx(index)); }

// A halfword as the low half of a command word.
uint32_t half(const uint8_t* rdram, uint32_t a) { return rd16(rdram, a); }

int32_t field16(const uint8_t* rdram, uint32_t v, uint32_t offset) { return rds16(rdram, v + offset); }
void set16(uint8_t* rdram, uint32_t v, uint32_t offset, int32_t value) {
  wr16(rdram, v + offset, static_cast<uint16_t>(value));
}

// A sample count rounded to whole pieces of 184, halves up, truncating toward zero.
int32_t whole_pieces(int32_t samples) { return (samples + kFrameSamples / 2) / kFrameSamples * kFrameSamples; }

// The targets of the voice's volume and pan.
int32_t left_target(const uint8_t* rdram, uint32_t v) {
  // Volume and gain multiply as fractions of 32768: 16384 * 32767 >> 15 gives 16383.
  return (field16(rdram, v, pvoice::kVolume) * gain(rdram, field16(rdram, v, pvoice::kPan))) >> 15;
}
int32_t right_target(const uint8_t* rdram, uint32_t v) {
  // The right side reads the table from the other end: pan 30 takes gain 30 on the left and gain
  // 97 on the right.
  return (field16(rdram, v, pvoice::kVolume) * gain(rdram, 127 - field16(rdram, v, pvoice::kPan))) >> 15;
}

// The decoder's reset: back to the wave's first sample, with the wave's loop when it has one.
void reset_decoder(uint8_t* rdram, uint32_t v) {
  wr32(rdram, v + pvoice::kSample, 0);
  wr32(rdram, v + pvoice::kDecoderFirst, 1);
  // 0 means that no partly used frame is left over, so the next pull starts on a frame boundary.
  wr32(rdram, v + pvoice::kLastSample, 0);
  const uint32_t wave = rd32(rdram, v + pvoice::kWaveTable);
  // The console reads the wave record of a voice that never had one (a stop before the first
  // start) at address 0; such a voice keeps its wave fields.
  if (wave == 0) return;
  wr32(rdram, v + pvoice::kMemory, rd32(rdram, wave + wave_table::kBase));
  const uint8_t type = rd8(rdram, wave + wave_table::kType);
  const uint32_t loop = rd32(rdram, wave + wave_table::kLoop);
  // Without a loop the old loop fields stay as they are here. When a wave is being set, copy_loop
  // follows for both of these kinds and zeroes them.
  if ((type == wave_table::kAdpcm || type == wave_table::kRaw16) && loop != 0) {
    wr32(rdram, v + pvoice::kLoopStart, rd32(rdram, loop + wave_loop::kStart));
    wr32(rdram, v + pvoice::kLoopEnd, rd32(rdram, loop + wave_loop::kEnd));
    wr32(rdram, v + pvoice::kLoopCount, rd32(rdram, loop + wave_loop::kCount));
  }
}

// Writes zeros when the wave has no loop. A loop count of 0 is what keeps pullAdpcmSamples from
// jumping back at an old loop end.
void copy_loop(uint8_t* rdram, uint32_t v, uint32_t loop) {
  const bool has = loop != 0;
  wr32(rdram, v + pvoice::kLoopStart, has ? rd32(rdram, loop + wave_loop::kStart) : 0);
  wr32(rdram, v + pvoice::kLoopEnd, has ? rd32(rdram, loop + wave_loop::kEnd) : 0);
  wr32(rdram, v + pvoice::kLoopCount, has ? rd32(rdram, loop + wave_loop::kCount) : 0);
}

}  // namespace

void pullVoicesToAuxBus(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t time = arg(ctx, 0);
  uint32_t p = arg(ctx, 1);
  // The clear is queued once, ahead of all voices, since the mixer adds each voice to what the
  // buffers already hold.
  p = put(rdram, p, acmd::op(acmd::kClearBuff) | acmd::kWetLeft, sx(2 * kFrameBytes));
  const uint32_t aux = rd32(rdram, rd32(rdram, kSynth) + synth_state::kAuxBus);
  const int32_t count = rds32(rdram, aux + aux_bus::kSourceCount);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t v = rd32(rdram, rd32(rdram, aux + aux_bus::kSources) + 4 * sx(i));
    // Each pull takes the write position in the command list and returns the position after its
    // own commands, so the result must be carried on to the next voice.
    p = call(rdram, ctx, kEnvmixerPull, {v, time, p});
  }
  set_v0(ctx, p);
}

// Makes one frame of 184 samples for a voice. It walks the queue of updates, mixes up to each one
// that is due, applies it, and mixes what remains at the end. Updates that are not due yet stay
// queued for a later call.
void n_alEnvmixerPull(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x40);
  const uint32_t v = arg(ctx, 0);
  int32_t last = sarg(ctx, 1);
  uint32_t p = arg(ctx, 2);
  const uint32_t in = frame(0x28), out = frame(0x2A);
  wr16(rdram, in, 0);
  wr16(rdram, out, 0);
  // The write position goes on the stack as the fifth argument and comes back moved on.
  auto mix = [&](int32_t n) { p = call(rdram, ctx, kMixVoiceSubFrame, {v, in, out, sx(n)}, {p}); };
  int32_t remaining = kFrameSamples;

  // The head is read again on each turn because the body takes the handled update off the queue.
  for (uint32_t u = rd32(rdram, v + pvoice::kQueueHead); u != 0; u = rd32(rdram, v + pvoice::kQueueHead)) {
    const int32_t at = rds32(rdram, u + update::kDelta);
    // The distance to the update in whole pieces: every update takes effect at a piece boundary.
    const int32_t n = whole_pieces(at - last);
    // An update up to 275 samples away rounds to 0 or 184 and is handled now. From 276 on the
    // distance rounds to 368, and it waits along with everything queued behind it.
    if (n > kFrameSamples) break;
    // A distance that rounds to 0 leaves `last` alone, so the next update is measured from the
    // same point and short gaps add up instead of being lost.
    if (n != 0) last = at;
    const int32_t type = rds16(rdram, u + update::kType);
    const uint32_t data = rd32(rdram, u + update::kData);
    switch (type) {
      case request::kFreeVoice:
        // The data of this update is the physical voice to release. Its start offset goes back to
        // 0, since pickPhysicalVoice does not steal voices with a non-zero offset.
        wr32(rdram, data + pvoice::kOffset, 0);
        call(rdram, ctx, kReleasePhysicalVoice, {data});
        break;
      case request::kSetWaveTable:
        // Mixing comes before the change here and in the cases below, so the samples ahead of the
        // update still use the old settings.
        mix(n);
        call(rdram, ctx, kHandleSourceMessage, {v, sx(request::kSetWaveTable), data});
        break;
      case request::kSetPitch:
        mix(n);
        // The word holds the bits of a float, stored unchanged and read back as a float by
        // pullResampledSamples.
        wr32(rdram, v + pvoice::kRatio, data);
        break;
      case request::kUnityPitch:
        mix(n);
        wr32(rdram, v + pvoice::kUnityPitch, 1);
        break;
      case request::kVolume:
      case request::kPan:
      case request::kEffectAmount: {
        mix(n);
        const int32_t delta = rds32(rdram, v + pvoice::kDelta), end = rds32(rdram, v + pvoice::kSegmentEnd);
        // In the middle of a ramp the volume fields still hold the values it began with. The
        // volumes reached by now are estimated from the rates and become the start of the new
        // ramp.
        if (delta < end) {
          auto estimate = [&](uint32_t volume, uint32_t high, uint32_t low) {
            set16(rdram, v, volume,
                  static_cast<int32_t>(call(rdram, ctx, kEstimateEnvelopeVolume,
                                            {sx(field16(rdram, v, volume)), sx(delta), sx(field16(rdram, v, high)),
                                             rd16(rdram, v + low)})));
          };
          estimate(pvoice::kLeftVolume, pvoice::kLeftRateHigh, pvoice::kLeftRateLow);
          estimate(pvoice::kRightVolume, pvoice::kRightRateHigh, pvoice::kRightRateLow);
        } else {
          // The ramp is over, so the volumes are set to its targets. This has to use the old
          // volume and pan, which are replaced further down.
          set16(rdram, v, pvoice::kLeftTarget, left_target(rdram, v));
          set16(rdram, v, pvoice::kRightTarget, right_target(rdram, v));
          // With the position at the segment's end, a pan or mix change has 0 samples left to ramp
          // over, and computeEnvelopeRate answers with its extreme rates. A volume change sets
          // both fields anew below.
          wr32(rdram, v + pvoice::kDelta, sx(end));
          set16(rdram, v, pvoice::kLeftVolume, field16(rdram, v, pvoice::kLeftTarget));
          set16(rdram, v, pvoice::kRightVolume, field16(rdram, v, pvoice::kRightTarget));
        }
        // A volume of 0 would never move: the ramps multiply.
        if (field16(rdram, v, pvoice::kLeftVolume) == 0) set16(rdram, v, pvoice::kLeftVolume, 1);
        if (field16(rdram, v, pvoice::kRightVolume) == 0) set16(rdram, v, pvoice::kRightVolume, 1);
        if (type == request::kPan) {
          set16(rdram, v, pvoice::kPan, static_cast<int32_t>(data));
        } else if (type == request::kVolume) {
          const int32_t volume = static_cast<int32_t>(data);
          wr32(rdram, v + pvoice::kDelta, 0);
          // The volume is squared as a fraction of 32768, so half of full scale, 16384, becomes a
          // quarter, 8192.
          set16(rdram, v, pvoice::kVolume, (volume * volume) >> 15);
          // The ramp length is kept in whole pieces: 300 samples become 368.
          wr32(rdram, v + pvoice::kSegmentEnd, sx(whole_pieces(rds32(rdram, u + update::kMore))));
        } else {
          const int32_t amount = static_cast<int32_t>(data);
          // Dry and wet read the table from opposite ends: amount 40 takes gain 40 for dry and
          // gain 87 for wet.
          set16(rdram, v, pvoice::kDry, gain(rdram, amount));
          set16(rdram, v, pvoice::kWet, gain(rdram, 127 - amount));
        }
        // Makes the next sub-frame work out targets and rates again and send them to the mixer;
        // without it the mixer would go on with the old ramp.
        wr32(rdram, v + pvoice::kEnvelopeFirst, 1);
        break;
      }
      case request::kStartWithAll: {
        // A start does not mix first: the n samples ahead of it get no commands from this voice,
        // but are still counted off below.
        wr32(rdram, v + pvoice::kUnityPitch, sx(rds16(rdram, u + update::kUnityPitch)));
        call(rdram, ctx, kHandleSourceMessage, {v, sx(request::kSetWaveTable), rd32(rdram, u + update::kWaveTable)});
        wr32(rdram, v + pvoice::kMotion, pvoice::kPlaying);
        wr32(rdram, v + pvoice::kEnvelopeFirst, 1);
        wr32(rdram, v + pvoice::kDelta, 0);
        const int32_t attack = rds32(rdram, u + update::kRamp);
        wr32(rdram, v + pvoice::kSegmentEnd, sx(whole_pieces(attack)));
        const int32_t volume = rds16(rdram, u + update::kVolume);
        set16(rdram, v, pvoice::kVolume, (volume * volume) >> 15);
        set16(rdram, v, pvoice::kPan, rd8(rdram, u + update::kPan));
        const int32_t amount = rd8(rdram, u + update::kFxMix);
        set16(rdram, v, pvoice::kDry, gain(rdram, amount));
        set16(rdram, v, pvoice::kWet, gain(rdram, 127 - amount));
        // Without an attack the voice begins at its targets, which is why volume and pan must be
        // set before this. Otherwise it climbs from 1.
        set16(rdram, v, pvoice::kLeftVolume, attack == 0 ? left_target(rdram, v) : 1);
        set16(rdram, v, pvoice::kRightVolume, attack == 0 ? right_target(rdram, v) : 1);
        wr32(rdram, v + pvoice::kRatio, data);
        break;
      }
      case request::kStartVoice:
        // This start sets pitch mode, wave and motion only. Volume, pan, mix and ratio keep what
        // earlier updates gave them.
        wr32(rdram, v + pvoice::kUnityPitch, sx(rds16(rdram, u + update::kUnityPitch)));
        call(rdram, ctx, kHandleSourceMessage, {v, sx(request::kSetWaveTable), data});
        wr32(rdram, v + pvoice::kMotion, pvoice::kPlaying);
        break;
      case request::kStopVoice:
        mix(n);
        // The reset carries 0 as data, which becomes the voice's volume. It also clears the
        // motion, so later sub-frames add no commands until a new start.
        call(rdram, ctx, kHandleEnvelopeMessage, {v, sx(request::kReset), 0});
        break;
      default:
        mix(n);
        call(rdram, ctx, kHandleEnvelopeMessage, {v, sx(type), data});
        break;
    }
    wr16(rdram, out, static_cast<uint16_t>(rds16(rdram, out) + 2 * n));
    remaining -= n;
    // The link must be read before the update is returned, because returnSynthUpdate reuses it for
    // the free list.
    const uint32_t next = rd32(rdram, u + update::kNext);
    wr32(rdram, v + pvoice::kQueueHead, next);
    // An emptied queue needs its tail cleared too, or the next update would be linked behind a
    // record that has already been given back.
    if (next == 0) wr32(rdram, v + pvoice::kQueueTail, 0);
    call(rdram, ctx, kReturnSynthUpdate, {u});
  }

  mix(remaining);
  // The position grows by 184 with each sub-frame, even after the ramp has ended. Holding it at
  // the end, for example 552 back to 368, keeps a finished ramp at 0 samples left.
  if (rds32(rdram, v + pvoice::kDelta) > rds32(rdram, v + pvoice::kSegmentEnd)) {
    wr32(rdram, v + pvoice::kDelta, rd32(rdram, v + pvoice::kSegmentEnd));
  }
  set_v0(ctx, p);
}

void mixVoiceSubFrame(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p_in = rd32(rdram, sp(ctx) + 0x10);
  Frame frame(rdram, ctx, 0x30);
  const uint32_t v = arg(ctx, 0), out = arg(ctx, 2);
  const int32_t n = sarg(ctx, 3);
  uint32_t p = p_in;
  // A voice that is not playing, or a stretch of no samples, returns the write position as it came
  // and leaves the offset and the ramp position alone.
  if (rds32(rdram, v + pvoice::kMotion) != pvoice::kPlaying || n == 0) {
    set_v0(ctx, p);
    return;
  }
  p = call(rdram, ctx, kPullResampledSamples, {v, out, sx(n), p});
  const uint32_t state = physical(rdram, ctx, rd32(rdram, v + pvoice::kEnvelopeState));
  // The flag is set by a start with all settings, a reset or a volume, pan or mix change. Only
  // then are the ramp's numbers computed and sent; other sub-frames continue from the mixer's
  // saved state.
  if (rds32(rdram, v + pvoice::kEnvelopeFirst) != 0) {
    wr32(rdram, v + pvoice::kEnvelopeFirst, 0);
    set16(rdram, v, pvoice::kLeftTarget, left_target(rdram, v));
    set16(rdram, v, pvoice::kRightTarget, right_target(rdram, v));
    // The samples left in the segment; 0 makes the rate jump at once to the target's side.
    const int32_t samples = rds32(rdram, v + pvoice::kSegmentEnd) - rds32(rdram, v + pvoice::kDelta);
    auto rate = [&](uint32_t volume, uint32_t target, uint32_t high, uint32_t low) {
      quorl::set_fpr_f64(ctx, 12, static_cast<double>(field16(rdram, v, volume)));
      quorl::set_fpr_f64(ctx, 14, static_cast<double>(field16(rdram, v, target)));
      // Start and target travel as doubles in f12 and f14, the sample count and the address for
      // the fraction on the stack. The whole part is the return value.
      set16(rdram, v, high, static_cast<int32_t>(call(rdram, ctx, kComputeEnvelopeRate, {}, {sx(samples), v + low})));
    };
    rate(pvoice::kLeftVolume, pvoice::kLeftTarget, pvoice::kLeftRateHigh, pvoice::kLeftRateLow);
    rate(pvoice::kRightVolume, pvoice::kRightTarget, pvoice::kRightRateHigh, pvoice::kRightRateLow);
    auto setvol = [&](uint32_t flags, uint32_t value, uint32_t w1) {
      p = put(rdram, p, acmd::op(acmd::kSetVol) | flags << 16 | (value & 0xFFFF), w1);
    };
    auto ramp = [&](uint32_t high, uint32_t low) {
      return half(rdram, v + high) << 16 | half(rdram, v + low);
    };
    setvol(acmd::kSetVolLeft, rd16(rdram, v + pvoice::kLeftTarget), ramp(pvoice::kLeftRateHigh, pvoice::kLeftRateLow));
    // This command has room for the left start volume together with dry and wet; the right start
    // volume goes in the mixer command below.
    setvol(acmd::kSetVolStart, rd16(rdram, v + pvoice::kLeftVolume),
           half(rdram, v + pvoice::kDry) << 16 | half(rdram, v + pvoice::kWet));
    setvol(acmd::kSetVolRight, rd16(rdram, v + pvoice::kRightTarget),
           ramp(pvoice::kRightRateHigh, pvoice::kRightRateLow));
    p = put(rdram, p,
            acmd::op(acmd::kEnvMixer) | acmd::kEnvMixerInit << 16 | rd16(rdram, v + pvoice::kRightVolume), state);
  } else {
    // Without the init flag the mixer picks up the volumes and rates it left in the voice's state
    // buffer.
    p = put(rdram, p, acmd::op(acmd::kEnvMixer), state);
  }
  wr16(rdram, out, static_cast<uint16_t>(rds16(rdram, out) + kFrameBytes));
  wr32(rdram, v + pvoice::kDelta, sx(rds32(rdram, v + pvoice::kDelta) + kFrameSamples));
  set_v0(ctx, p);
}

void computeEnvelopeRate(uint8_t* rdram, quorl_context* ctx) {
  const double start = quorl::fpr_f64(ctx, 12), target = quorl::fpr_f64(ctx, 14);
  const int32_t count = rds32(rdram, sp(ctx) + 0x10);
  const uint32_t low = rd32(rdram, sp(ctx) + 0x14);
  // No time to ramp: the rate becomes the largest or smallest value that fits, by direction. Equal
  // volumes count as rising.
  if (count == 0) {
    const bool rising = target >= start;
    wr16(rdram, low, rising ? 0xFFFF : 0);
    set_v0(ctx, rising ? 0x7FFF : sx(-0x8000));
    return;
  }
  const double one = rdd(rdram, kEnvelopeOne);
  // The target is raised to at least `one`, while the start is replaced only when it is 0 or
  // below.
  const double to = target < one ? one : target;
  const double from = start <= 0.0 ? one : start;
  // The change per block of 8 samples, in a whole part m + k - 1 and a fraction of 65536.
  const double t = (to - from) * (one / static_cast<double>(count)) * rdd(rdram, kEnvelopeBlock);
  // Splits t so that the fraction is not negative, as the low half is unsigned. For t = -2.5, m is
  // -2, u is 0.5 and k is 0: the whole part is -3 and the fraction 32768, together -2.5 again.
  const int16_t m = static_cast<int16_t>(quorl::trunc_w_d(t));
  const double u = t - static_cast<double>(m) + one;
  const int16_t k = static_cast<int16_t>(quorl::trunc_w_d(u));
  const double f = (u - static_cast<double>(k)) * rdd(rdram, kEnvelopeFraction);
  wr16(rdram, low, static_cast<uint16_t>(trunc_unsigned(f, rdd(rdram, kEnvelopeUnsignedSplit))));
  set_v0(ctx, sx(static_cast<int16_t>(m + k - 1)));
}

void estimateEnvelopeVolume(uint8_t* /*rdram*/, quorl_context* ctx) {
  const int32_t start = static_cast<int16_t>(arg(ctx, 0));
  // Rates apply per block of 8 samples, so the position is turned into blocks first; 184 samples
  // make 23.
  const int32_t blocks = sarg(ctx, 1) >> 3;
  const int32_t high = static_cast<int16_t>(arg(ctx, 2));
  const int32_t low = static_cast<uint16_t>(arg(ctx, 3));
  if (blocks == 0) {
    set_v0(ctx, sx(start));
    return;
  }
  // The inverse use of the rate pair. From 1000 with high -3 and low 32768, 23 blocks give 1000 -
  // 69 + 11 = 942.
  set_v0(ctx, sx(static_cast<int16_t>(start + blocks * high + ((blocks * low) >> 16))));
}

// Queues one frame of a voice's samples at its pitch. The sample count in the third argument is
// not read: both paths produce kFrameSamples.
void pullResampledSamples(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x30);
  const uint32_t v = arg(ctx, 0), out = arg(ctx, 1);
  uint32_t p = arg(ctx, 3);
  const uint32_t in = frame(0x28);
  // The decoder's output offset. pullAdpcmSamples moves it past samples already used, so it has to
  // be read again after that call.
  wr16(rdram, in, acmd::kDecodeBuffer);
  // At unity pitch the resampler is left out: a full frame is decoded and then moved to where the
  // mixer's input is wanted.
  if (rds32(rdram, v + pvoice::kUnityPitch) != 0) {
    p = call(rdram, ctx, kPullAdpcmSamples, {v, in, sx(kFrameSamples), p});
    p = put(rdram, p, acmd::op(acmd::kDmemMove) | rd16(rdram, in), half(rdram, out) << 16 | sx(kFrameBytes));
    set_v0(ctx, p);
    return;
  }
  float ratio = rdf(rdram, v + pvoice::kRatio);
  const double limit = rdd(rdram, kRatioLimit);
  if (static_cast<double>(ratio) > limit) ratio = static_cast<float>(limit);
  // The ratio is cut to steps of 1/32768 and written back, so the number of samples decoded agrees
  // with the pitch sent to the resampler.
  const int32_t pitch = quorl::trunc_w_s(ratio * 32768.0f);
  ratio = static_cast<float>(pitch) / 32768.0f;
  wrf(rdram, v + pvoice::kRatio, ratio);
  // The fraction of a sample not decoded now is carried over. A ratio of 0.6875 needs 126.5
  // samples per frame: the first takes 126 and carries 0.5, the next takes 127 and carries 0.
  const float x = ratio * static_cast<float>(kFrameSamples) + rdf(rdram, v + pvoice::kCarry);
  const int32_t samples = quorl::trunc_w_s(x);
  wrf(rdram, v + pvoice::kCarry, x - static_cast<float>(samples));
  p = call(rdram, ctx, kPullAdpcmSamples, {v, in, sx(samples), p});
  const uint32_t state = physical(rdram, ctx, rd32(rdram, v + pvoice::kResamplerState));
  // The second word packs the first-time flag from bit 30, the pitch from bit 14 and the source
  // offset from bit 2.
  p = put(rdram, p, acmd::op(acmd::kResample) | (state & 0xFFFFFF),
          rd32(rdram, v + pvoice::kResamplerFirst) << 30 | (sx(pitch) & 0xFFFF) << 14 | (rd16(rdram, in) & 0xFFF) << 2);
  wr32(rdram, v + pvoice::kResamplerFirst, 0);
  set_v0(ctx, p);
}

// Queues the decoding of `wanted` samples, going round the loop as often as needed or clearing
// what lies past the data's end. ADPCM comes in frames of 16 samples, so a partly used frame is
// remembered in kLastSample and its rest is used first next time.
void pullAdpcmSamples(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x48);
  const uint32_t v = arg(ctx, 0), out = arg(ctx, 1);
  int32_t wanted = sarg(ctx, 2);
  uint32_t p = arg(ctx, 3);
  if (wanted == 0) {
    set_v0(ctx, p);
    return;
  }
  const uint32_t wave = rd32(rdram, v + pvoice::kWaveTable);
  const uint32_t book = rd32(rdram, wave + wave_table::kBook);
  p = put(rdram, p, acmd::op(acmd::kLoadAdpcm) | (rd32(rdram, v + pvoice::kBookSize) & 0xFFFFFF),
          physical(rdram, ctx, book + codebook::kCoefficients));

  auto decode = [&](int32_t samples, int32_t bytes, int32_t at, uint32_t flags) {
    p = call(rdram, ctx, kQueueAdpcmDecode, {p, v, sx(samples), sx(bytes)}, {sx(at), 0, flags});
  };
  auto first = [&] { return rd32(rdram, v + pvoice::kDecoderFirst); };
  auto field = [&](uint32_t offset) { return rds32(rdram, v + offset); };
  auto set = [&](uint32_t offset, int32_t value) { wr32(rdram, v + offset, sx(value)); };
  // The output offset moves past the history: to the first sample not taken yet.
  auto skip_history = [&](int32_t taken) {
    // The decoder puts the last frame's 16 samples ahead of its new output. With 5 of them taken,
    // the first unused one is 10 bytes in; with 0 the whole 32 bytes are skipped.
    wr16(rdram, out, static_cast<uint16_t>(rds16(rdram, out) + (taken != 0 ? 2 * taken : 32)));
  };

  const uint32_t sample = rd32(rdram, v + pvoice::kSample), loop_end = rd32(rdram, v + pvoice::kLoopEnd);
  // The loop is taken only when the request runs past its end. A request that stops exactly at the
  // end is served as a plain one.
  const bool looped = loop_end < sx(wanted) + sample && field(pvoice::kLoopCount) != 0;
  int32_t n = looped ? static_cast<int32_t>(loop_end - sample) : wanted;
  const int32_t taken = field(pvoice::kLastSample);
  const int32_t left = taken != 0 ? kAdpcmFrameSamples - taken : 0;
  // Samples left from the last frame are used before new ones are decoded. For n = 126 with 5
  // taken, 11 are left, 115 are still needed, and these round up to 8 frames.
  int32_t t = std::max(n - left, 0);
  int32_t frames = (t + kAdpcmFrameSamples - 1) >> 4;
  int32_t bytes = kAdpcmFrameBytes * frames;

  if (looped) {
    // The stretch up to the loop's end is decoded first, in place; the passes after it are
    // attached to it.
    decode(t, bytes, rds16(rdram, out), first());
    skip_history(taken);
    const uint32_t loop_start = rd32(rdram, v + pvoice::kLoopStart);
    set(pvoice::kLastSample, static_cast<int32_t>(loop_start & 15));
    // Reading resumes one frame after the one that holds the loop start, since the saved loop
    // state supplies that frame's samples. A loop start of 100 lies in frame 6 at sample 4, so
    // memory continues at frame 7.
    wr32(rdram, v + pvoice::kMemory,
         rd32(rdram, wave + wave_table::kBase) + sx(kAdpcmFrameBytes) * ((loop_start >> 4) + 1));
    wr32(rdram, v + pvoice::kSample, loop_start);
    int32_t end = rds16(rdram, out);
    while (wanted > n) {
      wanted -= n;
      // The next stretch decodes past the previous one and is moved into place after it.
      const int32_t at = (end + 32 * (frames + 1)) & ~31;
      end += 2 * n;
      const int32_t count = field(pvoice::kLoopCount);
      // A count of -1 is an endless loop and is not counted down.
      if (count != -1 && count != 0) set(pvoice::kLoopCount, count - 1);
      // A pass covers at most the loop's own length, so a short loop goes round several times
      // within one request.
      n = std::min(wanted, static_cast<int32_t>(rd32(rdram, v + pvoice::kLoopEnd) - loop_start));
      const int32_t history = field(pvoice::kLastSample);
      // The saved state already provides the samples from the loop start to the end of its frame.
      // With a history of 4 that is 12, so 12 fewer are decoded.
      t = std::max(n - kAdpcmFrameSamples + history, 0);
      frames = (t + kAdpcmFrameSamples - 1) >> 4;
      bytes = kAdpcmFrameBytes * frames;
      decode(t, bytes, at, first() | acmd::kAdpcmLoop);
      // Skips the part of the first frame that lies before the loop start and joins the pass to
      // the end of the previous one, so the output has no gap.
      p = put(rdram, p, acmd::op(acmd::kDmemMove) | (sx(at + 2 * history) & 0xFFFFFF),
              sx(end) << 16 | (sx(2 * n) & 0xFFFF));
    }
    set(pvoice::kLastSample, (wanted + field(pvoice::kLastSample)) & 15);
    set(pvoice::kSample, field(pvoice::kSample) + wanted);
    set(pvoice::kMemory, field(pvoice::kMemory) + kAdpcmFrameBytes * frames);
    set_v0(ctx, p);
    return;
  }

  // Frames past the end of the data are not fetched: their samples are cleared instead.
  const int32_t decodable = frames << 4;
  const int32_t data_end = static_cast<int32_t>(rd32(rdram, wave + wave_table::kBase) +
                                                rd32(rdram, wave + wave_table::kLength));
  // The bytes of this request that would lie past the end of the wave's data, or 0.
  const int32_t over = std::max(field(pvoice::kMemory) + bytes - data_end, 0);
  // Whole missing frames turned into samples. For 184 wanted with nothing left over, 12 frames are
  // needed; if two of them lie past the end, 32 samples are missing and 160 are decoded.
  const int32_t missing = std::min((over / kAdpcmFrameBytes) << 4, decodable + left);
  bytes -= over;
  // False when the missing frames cover the whole request; then nothing is decoded and the output
  // is cleared from its start.
  const bool decoded = missing - (missing & 15) < wanted;
  if (decoded) {
    decode(decodable - missing, bytes, rds16(rdram, out), first());
    skip_history(taken);
    set(pvoice::kLastSample, (wanted + taken) & 15);
    set(pvoice::kSample, field(pvoice::kSample) + wanted);
  } else {
    set(pvoice::kLastSample, 0);
  }
  set(pvoice::kMemory, field(pvoice::kMemory) + kAdpcmFrameBytes * frames);
  if (missing != 0) {
    set(pvoice::kLastSample, 0);
    // The cleared part begins behind the decoded samples. In the example of 160 decoded and 32
    // missing, it starts 320 bytes after the output offset and is 64 bytes long.
    const int32_t zeros = decoded ? 2 * (left + decodable - missing) : 0;
    p = put(rdram, p, acmd::op(acmd::kClearBuff) | (sx(zeros + rds16(rdram, out)) & 0xFFFFFF), sx(2 * missing));
  }
  set_v0(ctx, p);
}

void queueAdpcmDecode(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t at = rd32(rdram, sp(ctx) + 0x10), in = rd32(rdram, sp(ctx) + 0x14),
                 flags = rd32(rdram, sp(ctx) + 0x18);
  Frame frame(rdram, ctx, 0x28);
  uint32_t p = arg(ctx, 0);
  const uint32_t v = arg(ctx, 1);
  const int32_t samples = sarg(ctx, 2), bytes = sarg(ctx, 3);
  uint32_t align = 0;
  // With no bytes to fetch the load is left out, but the decode command is still queued, as it
  // also brings back the last frame's samples.
  if (bytes > 0) {
    const uint32_t data = call(rdram, ctx, rd32(rdram, v + pvoice::kDma),
                               {rd32(rdram, v + pvoice::kMemory), sx(bytes), rd32(rdram, v + pvoice::kDmaState)});
    align = data & 7;
    // The load starts at a multiple of 8 and has to reach past the last byte. For 72 bytes
    // starting 5 past a boundary it takes 80, and the decoder is told to skip the first 5.
    const uint32_t count = ((sx(bytes) + align) & ~7u) + 8;
    p = put(rdram, p, acmd::op(acmd::kLoadBuff) | (count & 0xFFF) << 12 | (in & 0xFFF), data - align);
  }
  if ((flags & acmd::kAdpcmLoop) != 0) {
    // The loop state's address must be set ahead of the decode command that uses it.
    p = put(rdram, p, acmd::op(acmd::kSetLoop), rd32(rdram, v + pvoice::kLoopState) & 0x1FFFFFFF);
  }
  p = put(rdram, p, acmd::op(acmd::kAdpcm) | (rd32(rdram, v + pvoice::kDecoderState) & 0xFFFFFF),
          flags << 28 | (sx(2 * samples) & 0xFFF) << 16 | align << 12 | (at & 0xFFF));
  // The first decode after a reset carries the flag; the ones after it continue from the decoder's
  // saved state.
  wr32(rdram, v + pvoice::kDecoderFirst, 0);
  set_v0(ctx, p);
}

// The entry point for messages to a voice. It handles the queue, the reset and the start itself
// and passes other types on to the source handler.
void handleEnvelopeMessage(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  const uint32_t v = arg(ctx, 0), data = arg(ctx, 2);
  const int32_t type = sarg(ctx, 1);
  switch (type) {
    case request::kAddUpdate: {
      const uint32_t tail = rd32(rdram, v + pvoice::kQueueTail);
      // Adds at the end without sorting by time. The pull stops at the first update that is not
      // due, so updates take effect in the order they were posted.
      wr32(rdram, tail != 0 ? tail + update::kNext : v + pvoice::kQueueHead, data);
      wr32(rdram, v + pvoice::kQueueTail, data);
      break;
    }
    // The data becomes the voice's new volume. The queue is not touched, so updates posted behind
    // a stop still take effect. The reset then goes on to the decoder.
    case request::kReset:
      wr32(rdram, v + pvoice::kEnvelopeFirst, 1);
      wr32(rdram, v + pvoice::kMotion, 0);
      wr16(rdram, v + pvoice::kVolume, static_cast<uint16_t>(data));
      wr32(rdram, v + pvoice::kDelta, 0);
      wr32(rdram, v + pvoice::kSegmentEnd, 0);
      call(rdram, ctx, kHandleSourceMessage, {v, sx(request::kReset), data});
      break;
    case request::kStart:
      wr32(rdram, v + pvoice::kMotion, pvoice::kPlaying);
      break;
    default:
      call(rdram, ctx, kHandleSourceMessage, {v, sx(type), data});
      break;
  }
  set_v0(ctx, 0);
}

void handleSourceMessage(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t v = arg(ctx, 0), data = arg(ctx, 2);
  const int32_t type = sarg(ctx, 1);
  if (type == request::kReset) {
    reset_decoder(rdram, v);
    return;
  }
  // Other types end here without effect, which makes this the place where unknown messages are
  // dropped.
  if (type != request::kSetWaveTable) return;
  const uint32_t wave = data;
  // The wave must be stored before the reset, which reads it back from the voice to find the first
  // sample and the loop.
  wr32(rdram, v + pvoice::kWaveTable, wave);
  reset_decoder(rdram, v);
  const uint8_t kind = rd8(rdram, wave + wave_table::kType);
  const uint32_t loop = rd32(rdram, wave + wave_table::kLoop);
  if (kind == wave_table::kAdpcm) {
    const int32_t length = rds32(rdram, wave + wave_table::kLength);
    // Cuts the length in the wave record itself down to whole frames, so the end-of-data test
    // works in full frames. Doing it again for the same wave changes nothing.
    wr32(rdram, wave + wave_table::kLength, sx(length / kAdpcmFrameBytes * kAdpcmFrameBytes));
    const uint32_t book = rd32(rdram, wave + wave_table::kBook);
    // The table's size in bytes, used as the length when the coefficients are loaded: order 2 with
    // 4 predictors gives 128.
    wr32(rdram, v + pvoice::kBookSize,
         rd32(rdram, book + codebook::kOrder) * rd32(rdram, book + codebook::kPredictors) * 16);
    copy_loop(rdram, v, loop);
    if (loop != 0) {
      // The voice keeps its own copy of the loop state, and it is this copy that the set-loop
      // command points to.
      call(rdram, ctx, kCopyAudioBytes, {loop + wave_loop::kState, rd32(rdram, v + pvoice::kLoopState),
                                         pvoice::kStateSize});
    }
  } else if (kind == wave_table::kRaw16) {
    copy_loop(rdram, v, loop);
  }
}

void forwardSourceMessage(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kHandleSourceMessage, {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)});
  // Returns 0 explicitly, as the handler it forwards to sets no result.
  set_v0(ctx, 0);
}

}  // namespace game::audio
