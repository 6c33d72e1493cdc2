/*
 * Maintains linked audio nodes, copies bytes, initialises filters and builds and adjusts
 * delay-line effects, all as records in console memory. To make an effect, alFxNew fills the
 * filter header, picks a preset table and lets build_effect_from_table allocate the sections, the
 * delay line and the optional resamplers and low-pass filters from an audio heap. alFxParamHdl
 * later changes one value at a time through set_effect_parameter. Both paths use the same
 * modulation formulas and low-pass setup, but take the output rate and depth divisor from
 * different places.
 */
#include "game/audio/library.h"

#include <cmath>

#include "game/audio/heap.h"
#include "game/console_call.h"

namespace game::audio {
namespace {

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

// The allocator's first two arguments are passed as 0; the element count follows the heap, and the
// element size goes in the second list given to call().
uint32_t heap_alloc(uint8_t* rdram, quorl_context* ctx, uint32_t h, uint32_t count, uint32_t size) {
  return call(rdram, ctx, kAudioHeapAlloc, {0, 0, h, count}, {size});
}

// The depth scale of the standard library: its divisor, the tap distance taken as unsigned.
DepthScale std_scale(const uint8_t* rdram, uint32_t divisor) { return {rdd(rdram, divisor), 4294967296.0}; }

}  // namespace

// The rate is in thousandths of a cycle per second. A rate of 1000 at 32000 samples per second
// gives 1.0 * 2 / 32000 = 0.0000625 per sample.
float modulation_increment(int32_t rate, int32_t output_rate) {
  // The sawtooth climbs 2 per cycle.
  const float per_second = static_cast<float>(rate) / 1000.0f;
  return static_cast<float>(static_cast<double>(per_second) * 2.0 / static_cast<double>(output_rate));
}

// Scales the distance between the taps by depth / divisor. Both taps must already be in the
// section. If the output tap lies below the input tap, unsigned_split is added: with 2^32, a span
// of -8 counts as 4294967288.
float modulation_depth(const uint8_t* rdram, uint32_t s, int32_t depth, const DepthScale& scale) {
  const int32_t span = static_cast<int32_t>(rd32(rdram, s + section::kOutputTap) - rd32(rdram, s + section::kInputTap));
  double distance = static_cast<double>(span);
  if (span < 0) distance += scale.unsigned_split;
  // Depth is rounded to float first, and the division comes before the multiplication; another
  // order could change the last bits of the result.
  return static_cast<float>(static_cast<double>(static_cast<float>(depth)) / scale.divisor * distance);
}

// Types count from 1 and the table from 0, so type 3 gives by_type[2]. The custom type takes the
// preset address from the configuration itself, and other values get the fallback.
uint32_t preset_for_type(const uint8_t* rdram, uint32_t config, const uint32_t (&by_type)[5], uint32_t fallback) {
  const uint8_t type = rd8(rdram, config + synth_config::kEffectType);
  if (type >= 1 && type <= 5) return by_type[type - 1];
  if (type == synth_config::kCustomEffect) return rd32(rdram, config + synth_config::kCustomPreset);
  return fallback;
}

// Inserts the node directly behind `after`, which must be a real node. The old next link is copied
// into the node before `after` is changed, or the rest of the list would be lost. A next of 0
// marks the end, which has no back link to set.
void linkAudioNode(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t node = arg(ctx, 0), after = arg(ctx, 1);
  wr32(rdram, node + link::kPrevious, after);
  wr32(rdram, node + link::kNext, rd32(rdram, after + link::kNext));
  const uint32_t next = rd32(rdram, after + link::kNext);
  if (next != 0) wr32(rdram, next + link::kPrevious, node);
  wr32(rdram, after + link::kNext, node);
}

// Only the neighbours are changed, and either may be 0 at an end of the list. The node keeps its
// own links, and no separate head word is updated.
void unlinkAudioNode(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t node = arg(ctx, 0);
  const uint32_t next = rd32(rdram, node + link::kNext);
  if (next != 0) wr32(rdram, next + link::kPrevious, rd32(rdram, node + link::kPrevious));
  const uint32_t previous = rd32(rdram, node + link::kPrevious);
  if (previous != 0) wr32(rdram, previous + link::kNext, rd32(rdram, node + link::kNext));
}

void copyAudioBytes(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t src = arg(ctx, 0), dst = arg(ctx, 1);
  const int32_t count = static_cast<int32_t>(arg(ctx, 2));
  // The count is signed, so zero and negative counts copy nothing. In an overlap with dst = src +
  // 1 the first byte spreads over the whole range, which a memmove would not reproduce.
  if (count <= 0) return;
  // The console copies count mod 4 bytes and then groups of four, every byte on its own and from
  // increasing addresses: one upward byte loop, also where the ranges overlap.
  for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) wr8(rdram, dst + i, rd8(rdram, src + i));
}

// The filter starts with no source; for effects, setEffectSource fills it in later.
void audioFilterInit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t f = arg(ctx, 0);
  wr32(rdram, f + filter::kSource, 0);
  wr32(rdram, f + filter::kPull, arg(ctx, 1));
  wr32(rdram, f + filter::kParam, arg(ctx, 2));
  wr16(rdram, f + filter::kInput, 0);
  wr16(rdram, f + filter::kOutput, 0);
  wr32(rdram, f + filter::kKind, arg(ctx, 3));
}

// Derives the filter's gain and coefficients from its cut-off, which must be stored first. Cut-off
// 16384 gives f = 8192, a gain of 16384 - 8192 = 8192, and coefficients of 8192, 4096, 2048 and so
// on from index 8.
void initLowPassFilter(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t lp = arg(ctx, 0);
  const int32_t cut_off = rds16(rdram, lp + lowpass::kCutOff);
  const int16_t f = static_cast<int16_t>((cut_off * 16384) >> 15);
  wr16(rdram, lp + lowpass::kGain, static_cast<uint16_t>(16384 - f));
  // Set again at every call, so a cut-off changed later also marks the filter as starting anew.
  wr32(rdram, lp + lowpass::kFirst, 1);
  const uint32_t c = lp + lowpass::kCoefficients;
  for (uint32_t i = 0; i < 8; ++i) wr16(rdram, c + 2 * i, 0);
  wr16(rdram, c + 2 * 8, static_cast<uint16_t>(f));
  const double x = f / 16384.0;
  double p = x;
  for (uint32_t i = 9; i < lowpass::kCoefficientCount; ++i) {
    // The power is carried on in double and only the stored copy is truncated, so rounding errors
    // don't build up from one coefficient to the next.
    p = p * x;
    wr16(rdram, c + 2 * i, static_cast<uint16_t>(quorl::trunc_w_d(p * 16384.0)));
  }
}

// Advances the section's sawtooth by `samples` steps and folds it into a triangle, giving (|value|
// - 1) * depth in f0. A value of 2.1 wraps to -1.9 and gives 0.9 * depth.
void modulateDelay(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t d = arg(ctx, 0);
  const int32_t samples = static_cast<int32_t>(arg(ctx, 1));
  const float increment = rdf(rdram, d + section::kModIncrement);
  float value = rdf(rdram, d + section::kModValue) + increment * static_cast<float>(samples);
  // Wraps once per call, so the value returns to the range up to 2 only if one call advances it by
  // no more than 4.
  if (value > 2.0f) value = static_cast<float>(static_cast<double>(value) - 4.0);
  wrf(rdram, d + section::kModValue, value);
  const float magnitude = std::fabs(value);
  const float depth = rdf(rdram, d + section::kModDepth);
  quorl::set_fpr_f32(ctx, 0, static_cast<float>(static_cast<double>(magnitude) - 1.0) * depth);
}

void setEffectSource(uint8_t* rdram, quorl_context* ctx) {
  // Only the request that sets the source has an effect; all others are ignored, and v0 is 0
  // either way.
  if (static_cast<int32_t>(arg(ctx, 1)) == request::kSetSource) wr32(rdram, arg(ctx, 0) + filter::kSource, arg(ctx, 2));
  set_v0(ctx, 0);
}

void set_effect_parameter(uint8_t* rdram, quorl_context* ctx, uint32_t e, int32_t number, int32_t value,
                          uint32_t rate_record, uint32_t rate_offset, const DepthScale& scale) {
  // Numbers start at 2 and run in groups of eight, one group per section: number 12 is section 1,
  // field 2. The index is not compared with the section count, so the caller must pass a number
  // within the effect.
  const int32_t index = (number - 2) / 8;
  const uint32_t s = rd32(rdram, e + effect::kSections) + section::kSize * static_cast<uint32_t>(index);
  switch (static_cast<uint32_t>(number - 2) & 7) {
    case preset::kInputTap:
      // Taps are rounded down to a multiple of 8, so 325 becomes 320. A stored modulation depth is
      // not worked out again when a tap moves.
      wr32(rdram, s + section::kInputTap, static_cast<uint32_t>(value) & ~7u);
      break;
    case preset::kOutputTap:
      wr32(rdram, s + section::kOutputTap, static_cast<uint32_t>(value) & ~7u);
      break;
    case preset::kFeedback:
      wr16(rdram, s + section::kFeedback, static_cast<uint16_t>(value));
      break;
    case preset::kFeedForward:
      wr16(rdram, s + section::kFeedForward, static_cast<uint16_t>(value));
      break;
    case preset::kGain:
      wr16(rdram, s + section::kGain, static_cast<uint16_t>(value));
      break;
    case preset::kModRate: {
      // The output rate is read through rate_record at each change, so the record it points to
      // must be in place by then.
      const int32_t rate = rds32(rdram, rd32(rdram, rate_record) + rate_offset);
      wrf(rdram, s + section::kModIncrement, modulation_increment(value, rate));
      break;
    }
    case preset::kModDepth:
      // Uses the taps as they are now, so a change of both taps and depth should set the taps
      // first.
      wrf(rdram, s + section::kModDepth, modulation_depth(rdram, s, value, scale));
      break;
    case preset::kCutOff: {
      const uint32_t lp = rd32(rdram, s + section::kLowPass);
      // A section built with cut-off 0 has no low-pass record, and a new cut-off for it is
      // dropped. Otherwise the coefficients are rebuilt from the new value at once.
      if (lp != 0) {
        wr16(rdram, lp + lowpass::kCutOff, static_cast<uint16_t>(value));
        call(rdram, ctx, kInitLowPassFilter, {lp});
      }
      break;
    }
  }
}

void build_effect_from_table(uint8_t* rdram, quorl_context* ctx, uint32_t e, uint32_t table, uint32_t h,
                             int32_t output_rate, const DepthScale& scale) {
  auto word = [&](uint32_t n) { return rds32(rdram, table + 4 * n); };
  // The count is kept as a byte and read back below, so the allocation and the section loop agree
  // with what the effect record holds.
  wr8(rdram, e + effect::kSectionCount, static_cast<uint8_t>(word(preset::kSectionCount)));
  wr32(rdram, e + effect::kLength, static_cast<uint32_t>(word(preset::kLength)));
  const uint32_t count = rd8(rdram, e + effect::kSectionCount);
  const uint32_t sections = heap_alloc(rdram, ctx, h, count, section::kSize);
  wr32(rdram, e + effect::kSections, sections);
  const int32_t length = static_cast<int32_t>(rd32(rdram, e + effect::kLength));
  // Length is in samples of two bytes each. The line is allocated uncut by section, as the
  // sections' taps share it.
  const uint32_t line = heap_alloc(rdram, ctx, h, static_cast<uint32_t>(length), 2);
  wr32(rdram, e + effect::kDelayBase, line);
  wr32(rdram, e + effect::kWritePosition, line);
  // The console counts the clear with a halfword, which never ends for a line of 65536 samples
  // or more; the whole line is cleared instead (shorter lines as on the console).
  for (int32_t i = 0; i < length; ++i) wr16(rdram, line + 2 * static_cast<uint32_t>(i), 0);

  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t s = sections + section::kSize * i;
    auto field = [&](uint32_t k) { return word(preset::kFirstSection + preset::kSectionWords * i + k); };
    // Taps are stored as the table gives them, without the rounding to 8 that set_effect_parameter
    // applies.
    wr32(rdram, s + section::kInputTap, static_cast<uint32_t>(field(preset::kInputTap)));
    wr32(rdram, s + section::kOutputTap, static_cast<uint32_t>(field(preset::kOutputTap)));
    wr16(rdram, s + section::kFeedback, static_cast<uint16_t>(field(preset::kFeedback)));
    wr16(rdram, s + section::kFeedForward, static_cast<uint16_t>(field(preset::kFeedForward)));
    wr16(rdram, s + section::kGain, static_cast<uint16_t>(field(preset::kGain)));
    const int32_t rate = field(preset::kModRate);
    // A rate of 0 means no modulation: the resampler address is set to 0 and the modulation fields
    // are not written.
    if (rate != 0) {
      wrf(rdram, s + section::kModIncrement, modulation_increment(rate, output_rate));
      // Has to follow the two tap writes above, because the depth is worked out from the taps
      // stored in the section.
      wrf(rdram, s + section::kModDepth, modulation_depth(rdram, s, field(preset::kModDepth), scale));
      // Starting at 1 puts the triangle at its zero crossing, since |1| - 1 = 0, so the delay
      // starts out unshifted.
      wrf(rdram, s + section::kModValue, 1.0f);
      wr32(rdram, s + section::kModDelta, 0);
      const uint32_t r = heap_alloc(rdram, ctx, h, 1, resampler::kSize);
      wr32(rdram, s + section::kResampler, r);
      wr32(rdram, r + resampler::kState, heap_alloc(rdram, ctx, h, 1, resampler::kStateSize));
      wrf(rdram, r + resampler::kFraction, 0.0f);
      wr32(rdram, r + resampler::kFirst, 1);
    } else {
      wr32(rdram, s + section::kResampler, 0);
    }
    const int32_t cut_off = field(preset::kCutOff);
    if (cut_off != 0) {
      const uint32_t lp = heap_alloc(rdram, ctx, h, 1, lowpass::kSize);
      wr32(rdram, s + section::kLowPass, lp);
      wr32(rdram, lp + lowpass::kState, heap_alloc(rdram, ctx, h, 1, lowpass::kStateSize));
      // Stored before the call below, which reads the cut-off from the record to work out the
      // coefficients.
      wr16(rdram, lp + lowpass::kCutOff, static_cast<uint16_t>(cut_off));
      call(rdram, ctx, kInitLowPassFilter, {lp});
    } else {
      wr32(rdram, s + section::kLowPass, 0);
    }
  }
}

// The new value comes by address: a2 points to a word, which is read here. a0 is the effect and a1
// the parameter number.
void alFxParamHdl(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  // The rate of the standard synthesizer, whose record the game never sets up.
  set_effect_parameter(rdram, ctx, arg(ctx, 0), static_cast<int32_t>(arg(ctx, 1)), rds32(rdram, arg(ctx, 2)), kStdSynth,
                       kStdSynthOutputRate, std_scale(rdram, kParamDepthDivisor));
  set_v0(ctx, 0);
}

void alFxNew(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x38);
  const uint32_t e = arg(ctx, 0), config = arg(ctx, 1), h = arg(ctx, 2);
  // The header is initialised with a pull routine of 0, and the real one is written straight
  // after. The order matters, as audioFilterInit would overwrite a pull address stored earlier.
  call(rdram, ctx, kAudioFilterInit, {e, 0, kSetEffectSource.vram, filter::kEffectKind});
  wr32(rdram, e + filter::kPull, kPullEffectFilter);
  wr32(rdram, e + effect::kParamHandler, kAlFxParamHdl.vram);
  build_effect_from_table(rdram, ctx, e, preset_for_type(rdram, config, preset::kByType, preset::kDefault), h,
                          rds32(rdram, config + synth_config::kOutputRate), std_scale(rdram, kNewDepthDivisor));
}

}  // namespace game::audio
