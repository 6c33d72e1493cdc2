// The music player's reverb: its effect built once with room for the presets of the list in game
// data, and the presets switched in place.
//
// A preset is applied only where it keeps every store of the effect pull inside the delay line and
// every chorus read within its buffer: a line of 184 to 65535 samples (a frame piece at least; the
// console clears it with a halfword count), taps no farther back than the line is long, a
// modulated section's output tap beyond its input tap, and a section count and length within the
// room the records were carved with. Any other preset is refused with a line on the error stream.
#include <algorithm>
#include <cstdio>
#include <string>

#include "game/audio/heap.h"
#include "game/audio/library.h"
#include "game/audio/reverb.h"
#include "game/audio/synth.h"
#include "game/console_call.h"

namespace game::audio {
namespace {

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

int32_t preset_word(const uint8_t* rdram, uint32_t table, uint32_t n) { return rds32(rdram, table + 4 * n); }
uint32_t section_word(const uint8_t* rdram, uint32_t table, uint32_t i, uint32_t k) {
  return static_cast<uint32_t>(preset_word(rdram, table, preset::kFirstSection + preset::kSectionWords * i + k));
}
uint32_t section_count(const uint8_t* rdram, uint32_t table) {
  return static_cast<uint8_t>(preset_word(rdram, table, preset::kSectionCount));
}
int32_t line_length(const uint8_t* rdram, uint32_t table) { return preset_word(rdram, table, preset::kLength); }

// Why the preset can never be applied, whatever the room; empty when it can.
std::string unusable(const uint8_t* rdram, uint32_t table) {
  const int32_t length = line_length(rdram, table);
  if (length < reverb::kShortestLine || length > reverb::kLongestLine) {
    return "its delay line of " + std::to_string(length) + " samples is not between " +
           std::to_string(reverb::kShortestLine) + " and " + std::to_string(reverb::kLongestLine) + " samples";
  }
  const uint32_t count = section_count(rdram, table);
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t k : {preset::kInputTap, preset::kOutputTap}) {
      const uint32_t tap = section_word(rdram, table, i, k);
      if (tap > static_cast<uint32_t>(length)) {
        return "section " + std::to_string(i) + " taps the line " + std::to_string(tap) +
               " samples back, beyond its length of " + std::to_string(length);
      }
    }
    // The chorus read divides by the distance between the taps and reads ahead of the write
    // position when the output tap is the nearer one.
    const uint32_t input = section_word(rdram, table, i, preset::kInputTap);
    const uint32_t output = section_word(rdram, table, i, preset::kOutputTap);
    if (section_word(rdram, table, i, preset::kModRate) != 0 && output <= input) {
      return "section " + std::to_string(i) + " is modulated but its output tap " + std::to_string(output) +
             " is not beyond its input tap " + std::to_string(input);
    }
  }
  return {};
}

// The largest of one measure over the usable presets of the list, 0 for an empty list.
template <typename Measure>
int32_t list_maximum(const uint8_t* rdram, Measure measure) {
  int32_t most = 0;
  for (uint32_t entry = reverb::kPresetList;; entry += 4) {
    const uint32_t table = rd32(rdram, entry);
    if (table == 0) break;
    if (unusable(rdram, table).empty()) most = std::max(most, measure(table));
  }
  return most;
}

uint32_t aux_bus_of_player(const uint8_t* rdram) {
  return rd32(rdram, rd32(rdram, kPlayerSynth) + synth_state::kAuxBus);
}

uint32_t heap_alloc(uint8_t* rdram, quorl_context* ctx, uint32_t h, uint32_t count, uint32_t size) {
  return call(rdram, ctx, kAudioHeapAlloc, {0, 0, h, count}, {size});
}

void clear_line(uint8_t* rdram, uint32_t line, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) wr16(rdram, line + 2 * i, 0);
}

void refuse(uint32_t table, const std::string& why) {
  std::fprintf(stderr, "Reverb preset 0x%08X not applied: %s\n", table, why.c_str());
}

}  // namespace

void forceCustomReverb(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = arg(ctx, 0);
  wr8(rdram, c + synth_config::kEffectType, synth_config::kCustomEffect);
  wr32(rdram, c + synth_config::kCustomPreset, reverb::kStartUpPreset);
}

void createReverbEffect(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x28);
  const uint32_t slot = arg(ctx, 0), c = arg(ctx, 1), h = arg(ctx, 2);
  const uint32_t e = heap_alloc(rdram, ctx, h, 1, effect::kSize);
  wr32(rdram, slot, e);
  wr32(rdram, e + effect::kParamHandler, kAlFxParamHdl.vram);

  // Room for the list's presets and for the start-up preset, and at least for a silent line.
  const uint32_t start_up = rd32(rdram, c + synth_config::kCustomPreset);
  int32_t sections = static_cast<int32_t>(call(rdram, ctx, kMaxReverbSections));
  int32_t length = static_cast<int32_t>(call(rdram, ctx, kMaxReverbLength));
  if (unusable(rdram, start_up).empty()) {
    sections = std::max(sections, static_cast<int32_t>(section_count(rdram, start_up)));
    length = std::max(length, line_length(rdram, start_up));
  }
  length = std::max(length, reverb::kShortestLine);
  const uint32_t array = heap_alloc(rdram, ctx, h, static_cast<uint32_t>(sections), section::kSize);
  const uint32_t line = heap_alloc(rdram, ctx, h, static_cast<uint32_t>(length), 2);
  wr32(rdram, reverb::kSections, array);
  wr32(rdram, reverb::kLine, line);
  wr32(rdram, reverb::kResampler, heap_alloc(rdram, ctx, h, 1, resampler::kSize));
  wr32(rdram, reverb::kResamplerState, heap_alloc(rdram, ctx, h, 1, resampler::kStateSize));
  wr32(rdram, reverb::kLowPass, heap_alloc(rdram, ctx, h, 1, lowpass::kSize));
  wr32(rdram, reverb::kLowPassState, heap_alloc(rdram, ctx, h, 1, lowpass::kStateSize));
  wr8(rdram, e + reverb::kSectionRoom, static_cast<uint8_t>(std::min(sections, 255)));
  wr16(rdram, e + reverb::kLengthRoom, static_cast<uint16_t>(length));

  if (call(rdram, ctx, kApplyReverbPreset, {start_up}) != 0) {
    // No usable start-up preset: no sections over a silent line of one frame piece.
    wr8(rdram, e + effect::kSectionCount, 0);
    wr32(rdram, e + effect::kLength, static_cast<uint32_t>(reverb::kShortestLine));
    wr32(rdram, e + effect::kSections, array);
    wr32(rdram, e + effect::kDelayBase, line);
    wr32(rdram, e + effect::kWritePosition, line);
    clear_line(rdram, line, reverb::kShortestLine);
  }
}

void applyReverbPreset(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x30);
  const uint32_t table = arg(ctx, 0);
  const uint32_t e = rd32(rdram, aux_bus_of_player(rdram) + aux_bus::kEffectSlots);
  std::string why = unusable(rdram, table);
  const uint32_t count = section_count(rdram, table);
  const int32_t length = line_length(rdram, table);
  if (why.empty() && count > rd8(rdram, e + reverb::kSectionRoom)) {
    why = "its " + std::to_string(count) + " sections do not fit the room for " +
          std::to_string(rd8(rdram, e + reverb::kSectionRoom));
  }
  if (why.empty() && length > rd16(rdram, e + reverb::kLengthRoom)) {
    why = "its delay line of " + std::to_string(length) + " samples does not fit the room for " +
          std::to_string(rd16(rdram, e + reverb::kLengthRoom));
  }
  if (!why.empty()) {
    refuse(table, why);
    set_v0(ctx, 1);
    return;
  }

  wr8(rdram, e + effect::kSectionCount, static_cast<uint8_t>(count));
  wr32(rdram, e + effect::kLength, static_cast<uint32_t>(length));
  const uint32_t sections = rd32(rdram, reverb::kSections);
  wr32(rdram, e + effect::kSections, sections);
  const uint32_t line = rd32(rdram, reverb::kLine);
  wr32(rdram, e + effect::kDelayBase, line);
  wr32(rdram, e + effect::kWritePosition, line);
  clear_line(rdram, line, static_cast<uint32_t>(length));

  const int32_t output_rate = rds32(rdram, rd32(rdram, kPlayerSynth) + synth_state::kOutputRate);
  const DepthScale scale{rdd(rdram, reverb::kDepthDivisor), rdd(rdram, reverb::kUnsignedSplit)};
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t d = sections + section::kSize * i;
    auto field = [&](uint32_t k) { return section_word(rdram, table, i, k); };
    wr32(rdram, d + section::kInputTap, field(preset::kInputTap));
    wr32(rdram, d + section::kOutputTap, field(preset::kOutputTap));
    wr16(rdram, d + section::kFeedback, static_cast<uint16_t>(field(preset::kFeedback)));
    wr16(rdram, d + section::kFeedForward, static_cast<uint16_t>(field(preset::kFeedForward)));
    wr16(rdram, d + section::kGain, static_cast<uint16_t>(field(preset::kGain)));
    const int32_t rate = static_cast<int32_t>(field(preset::kModRate));
    if (rate != 0) {
      wrf(rdram, d + section::kModIncrement, modulation_increment(rate, output_rate));
      wrf(rdram, d + section::kModDepth,
          modulation_depth(rdram, d, static_cast<int32_t>(field(preset::kModDepth)), scale));
      wrf(rdram, d + section::kModDelta, 0.0f);
      wrf(rdram, d + section::kModValue, 1.0f);
      const uint32_t rs = rd32(rdram, reverb::kResampler);
      wr32(rdram, d + section::kResampler, rs);
      wr32(rdram, rs + resampler::kState, rd32(rdram, reverb::kResamplerState));
      wrf(rdram, rs + resampler::kFraction, 0.0f);
      wr32(rdram, rs + resampler::kFirst, 1);
    } else {
      wr32(rdram, d + section::kResampler, 0);
    }
    const uint32_t cut_off = field(preset::kCutOff);
    if (cut_off != 0) {
      const uint32_t lp = rd32(rdram, reverb::kLowPass);
      wr32(rdram, d + section::kLowPass, lp);
      wr32(rdram, lp + lowpass::kState, rd32(rdram, reverb::kLowPassState));
      wr16(rdram, lp + lowpass::kCutOff, static_cast<uint16_t>(cut_off));
      call(rdram, ctx, kInitLowPassFilter, {lp});
    } else {
      wr32(rdram, d + section::kLowPass, 0);
    }
  }
  set_v0(ctx, 0);
}

void maxReverbSections(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, static_cast<uint32_t>(list_maximum(
                  rdram, [&](uint32_t table) { return static_cast<int32_t>(section_count(rdram, table)); })));
}

void maxReverbLength(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, static_cast<uint32_t>(list_maximum(rdram, [&](uint32_t table) { return line_length(rdram, table); })));
}

void selectReverbPreset(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  const int32_t n = static_cast<int32_t>(arg(ctx, 0));
  set_v0(ctx, 1);
  if (n < 0 || n >= rds32(rdram, reverb::kPresetCount)) return;
  for (int32_t i = 0; i <= n; ++i) {
    if (rd32(rdram, reverb::kPresetList + 4 * static_cast<uint32_t>(i)) == 0) {
      std::fprintf(stderr, "Reverb preset %d not applied: the list ends after %d presets\n", n, i);
      return;
    }
  }
  const uint32_t table = rd32(rdram, reverb::kPresetList + 4 * static_cast<uint32_t>(n));
  if (call(rdram, ctx, kApplyReverbPreset, {table}) != 0) {
    set_v0(ctx, 1);
    return;
  }
  const uint32_t aux = aux_bus_of_player(rdram);
  call(rdram, ctx, kSetEffectSource,
       {rd32(rdram, aux + aux_bus::kEffect), static_cast<uint32_t>(request::kSetSource), aux});
  set_v0(ctx, 0);
}

}  // namespace game::audio
