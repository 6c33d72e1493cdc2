// The option screen: the three-way option level, the items and ammunition switches, and the two
// volume sliders, which set the effects bus volume and the music setting the moment they move.
#include <algorithm>

#include "game/frontend/menus.h"
#include "game/frontend/support.h"
#include "game/hooks.h"

namespace game::frontend {

namespace {

namespace ms = match_setup;
namespace op = options;

// The data word of the element after `acting`, where the option actions show their value.
constexpr uint32_t kShownData = ui_element::kBytes + ui_element::kData;

uint32_t level_text(int32_t level) {
  if (level == 1) return op::kLevelTexts[0];
  if (level == 3) return op::kLevelTexts[2];
  return op::kLevelTexts[1];
}

void set_option_level(uint8_t* rdram, quorl_context* ctx, int32_t level) {
  wr32(rdram, ms::kOptionLevel, static_cast<uint32_t>(level));
  wr32(rdram, arg(ctx, 1) + kShownData, level_text(level));
  set_v0(ctx, 0);
}

void toggle(uint8_t* rdram, quorl_context* ctx, uint32_t option) {
  const bool on = rds32(rdram, option) != 1;
  wr32(rdram, option, on ? 1 : 0);
  wr32(rdram, arg(ctx, 1) + kShownData, on ? op::kOnText : op::kOffText);
  set_v0(ctx, 0);
}

// The bar's right edge, the knob and the knob part follow the step.
void show_slider(uint8_t* rdram, uint32_t bar, uint32_t step) {
  wr16(rdram, rd32(rdram, bar + ui_element::kData) + op::kBarRight, static_cast<uint16_t>(step + op::kBarOffset));
  wr16(rdram, bar + ui_element::kBytes + ui_element::kX, static_cast<uint16_t>(step + op::kKnobOffset));
  wr16(rdram, bar + 2 * ui_element::kBytes + ui_element::kX, static_cast<uint16_t>(step + op::kKnobPartOffset));
}

// The step of a slider under the pad of the window's player: the stick outside the dead zone gives
// (x >> 4) x frameDelta (so 11..15 give 0 without a look at the buttons); else the right mask
// gives 2 x frameDelta and the left mask `left_factor` x frameDelta. Truncated toward zero.
int16_t slider_step(uint8_t* rdram, quorl_context* ctx, uint32_t window, uint32_t left_factor) {
  const uint32_t pad = call(rdram, ctx, callee::kReadController, {rd16(rdram, window + window_def::kPlayer)});
  const int8_t x = static_cast<int8_t>(rd8(rdram, pad + pad_state::kStickX));
  const float delta = rdf(rdram, kFrameDelta);
  float step;
  if (x < -op::kStickDeadZone || x > op::kStickDeadZone) {
    step = static_cast<float>(x >> 4) * delta;
  } else {
    const uint32_t held = rd32(rdram, pad + pad_state::kHeld);
    const uint32_t masks = rd32(rdram, window + window_def::kMasks);
    if ((held & rd32(rdram, masks + input_mask::kAction2)) != 0) {
      step = 2.0f * delta;
    } else if ((held & rd32(rdram, masks + input_mask::kAction1)) != 0) {
      step = rdf(rdram, left_factor) * delta;
    } else {
      return 0;
    }
  }
  return static_cast<int16_t>(quorl::trunc_w_s(step));
}

void hide_marked_elements(uint8_t* rdram, uint32_t window) {
  int marked = 0;
  for (uint32_t e = first_element(rdram, window); !list_end(rdram, e) && marked < op::kHiddenMarks;
       e += ui_element::kBytes) {
    if (rd32(rdram, e + ui_element::kData) != op::kHiddenMark) continue;
    wr8(rdram, e + ui_element::kKind, element_kind::kNothing);
    ++marked;
  }
}

// The focused slider label selects the slider; its step moves the level, which goes to the sound
// at once (the effects slider ticks as it moves) and shows on the bar and the knob.
void move_focused_slider(uint8_t* rdram, quorl_context* ctx, uint32_t window) {
  // A window without a focused element has no slider to move.
  const uint32_t focus = call(rdram, ctx, kFindFocusedElement, {window});
  if (focus == 0) return;
  const uint32_t label = rd32(rdram, focus + ui_element::kData);
  const bool effects = label == op::kEffectsLabel;
  if (!effects && label != op::kMusicLabel) return;
  const int16_t step = slider_step(rdram, ctx, window, effects ? op::kEffectsLeftFactor : op::kMusicLeftFactor);
  if (step == 0) return;

  if (effects) {
    float countdown = rdf(rdram, op::kTickCountdown) - rdf(rdram, kFrameDelta);
    if (countdown < 0.0f) {
      call(rdram, ctx, callee::kPlaySoundCue, {op::kTickCue});
      countdown += rdf(rdram, op::kTickInterval);
    }
    wrf(rdram, op::kTickCountdown, countdown);
  }
  // Clamped in full width: a long frame (a large frameDelta) cannot wrap the step past the ends.
  const uint32_t level_at = effects ? ms::kEffectsLevel : ms::kMusicLevel;
  const int32_t level = std::clamp(int32_t{rd8(rdram, level_at)} + step, int32_t{0}, ms::kMaxVolumeStep);
  wr8(rdram, level_at, static_cast<uint8_t>(level));
  const uint32_t sound_level = static_cast<uint32_t>(level) * ms::kVolumeScale;
  if (effects) {
    ctx->gpr[quorl::r_a0] = 1;
    ctx->gpr[quorl::r_a1] = sound_level;
    set_bus_volume_hook(rdram, ctx);
  } else {
    call(rdram, ctx, callee::kSetMusicSetting, {sound_level});
  }
  show_slider(rdram, focus + ui_element::kBytes, static_cast<uint32_t>(level));
  wr8(rdram, focus + 2 * ui_element::kBytes + ui_element::kKind, element_kind::kAnimatedImage);
}

}  // namespace

void progressCodeTextTable(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t text = level_text(rds32(rdram, ms::kOptionLevel));
  wr32(rdram, arg(ctx, 0) + ui_element::kData, text);
  set_v0(ctx, text);
}

void previousOptionLevel(uint8_t* rdram, quorl_context* ctx) {
  const int32_t level = rds32(rdram, ms::kOptionLevel) - 1;
  set_option_level(rdram, ctx, level == 0 ? 3 : level);
}

void nextOptionLevel(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t level = rd32(rdram, ms::kOptionLevel) + 1;
  set_option_level(rdram, ctx, static_cast<int32_t>(level > 3 ? 1 : level));
}

void toggleItemsOption(uint8_t* rdram, quorl_context* ctx) { toggle(rdram, ctx, ms::kItemsOption); }
void toggleAmmoOption(uint8_t* rdram, quorl_context* ctx) { toggle(rdram, ctx, ms::kAmmoOption); }

void placeVolumeSlider(uint8_t* rdram, quorl_context* ctx) { show_slider(rdram, arg(ctx, 0), arg(ctx, 1) & 0xFFFF); }

void readSliderStep(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t window = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  set_v0(ctx, static_cast<uint32_t>(static_cast<int32_t>(slider_step(rdram, ctx, window, op::kLeftFactor))));
}

void handleVolumeSliders(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t window = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  hide_marked_elements(rdram, window);
  move_focused_slider(rdram, ctx, window);
  set_v0(ctx, 0);
}

}  // namespace game::frontend
