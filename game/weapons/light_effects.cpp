// Light and flash effects (process kinds 54, 45 and 46): their update handlers.
#include "game/weapons/light_effects.h"

#include "game/console_call.h"
#include "game/gameplay/drawpass.h"
#include "game/scene/contract.h"
#include "game/weapons/effect_spawner.h"
#include "game/weapons/effect_support.h"

namespace game::weapons {

namespace {

using namespace effects;
namespace def = effect_definition;
namespace lighting = scene::level_lighting;

constexpr uint32_t kSetViewOverlayColor = 0x800998A8;

// The lighting preset that applyLightingPreset reads: light 1 colour and direction, light 2 colour
// and direction, the scene colour.
constexpr uint32_t kPresetLight1 = 0, kPresetLight2 = 6, kPresetScene = 12;
// Each light takes three colour and three direction bytes, so light 2 starts at 6 and the scene
// colour at 12. The whole preset is 15 bytes.
constexpr uint32_t kDirection = 3;  // a light's direction bytes after its colour

// The ending of the two flashes: once u, widened to double, reaches the end constant, the verdict
// 1 and the level's own lighting back.
bool flash_ended(uint8_t* rdram, quorl_context* ctx, float u, uint32_t end, uint32_t verdict) {
  // Written as a less-than test that continues the flash, so a u that is not a number ends it as
  // well.
  if (static_cast<double>(u) < rdd(rdram, end)) return false;
  wr32(rdram, verdict, 1);
  // The level's lighting has to come back here because the handler returns straight after and sets
  // nothing more itself.
  call(rdram, ctx, scene::kApplyLevelLighting);
  return true;
}

// Blends three bytes from `from` towards `to` into `out`, each with its own split of `splits`.
void blend_rgb(uint8_t* rdram, uint32_t out, uint32_t from, uint32_t to, float u, uint32_t splits) {
  for (uint32_t k = 0; k < 3; ++k) {
    wr8(rdram, out + k, static_cast<uint8_t>(blend_byte(rd8(rdram, from + k), rd8(rdram, to + k), u,
                                                        rdf(rdram, splits + 4 * k))));
  }
}

}  // namespace

// Unlike the other effects, the frame counter and the start are converted to float each before the
// subtraction.
void pointLightEffectUpdate(uint8_t* rdram, quorl_context* ctx) {
  namespace rec = point_light_record;
  namespace f = def::point_light;
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t d = definition_of(rdram, r);
  const float now = static_cast<float>(rds32(rdram, kFrameCounter));
  const float start = static_cast<float>(rds32(rdram, r + rec::kStart));
  // The time runs from 0 at the start to 1 after the full duration: started at frame 100 with a
  // duration of 20, frame 110 gives 0.5.
  const float u = (now - start) / static_cast<float>(rds32(rdram, d + f::kDuration));
  // The verdict is written only when the effect ends, and that last update adds no light.
  if (static_cast<double>(u) >= rdd(rdram, kPointLightEnd)) {
    wr32(rdram, verdict, 1);
    return;
  }
  uint32_t colour[3];
  for (uint32_t k = 0; k < 3; ++k) colour[k] = rd8(rdram, d + f::kColour + k);
  if (!(u < rdf(rdram, kPointLightFadeStart))) {
    const float half = rdf(rdram, kPointLightFadeBase) - u;
    // Doubling the remaining time makes the light fall by twice the time that passes. A fade of
    // 0.5 turns a colour byte of 201 into 100, since the conversion cuts the fraction.
    const float fade = half + half;
    for (uint32_t k = 0; k < 3; ++k) {
      const float v = fade * static_cast<float>(static_cast<int32_t>(colour[k]));
      colour[k] = trunc_unsigned(v, rdf(rdram, kPointLightSplits + 4 * k)) & 0xFF;
    }
  }
  call(rdram, ctx, scene::kAddPointLight, {rd8(rdram, r + rec::kZone), r + rec::kPosition, colour[0], colour[1]},
       {colour[2], rd8(rdram, d + f::kRange)});
}

void lightingFlashUpdate(uint8_t* rdram, quorl_context* ctx) {
  namespace rec = lighting_flash_record;
  namespace f = def::lighting_flash;
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x38);
  const uint32_t preset = frame(0x18);
  const uint32_t d = definition_of(rdram, r);
  const float u = normalised(rdram, r + rec::kStart, d + f::kDuration);
  // Must return before the preset is built, or it would replace the level lighting that
  // flash_ended has just put back.
  if (flash_ended(rdram, ctx, u, kLightingFlashEnd, verdict)) return;
  const uint32_t level = rd32(rdram, scene::level_environment::kWord);
  for (uint32_t k = 0; k < 3; ++k) {
    // The flash changes colours only. The directions are copied from the level because the preset
    // is applied as a whole and its block on the stack starts with undefined bytes.
    wr8(rdram, preset + kPresetLight1 + kDirection + k, rd8(rdram, level + lighting::kLight1 + kDirection + k));
    wr8(rdram, preset + kPresetLight2 + kDirection + k, rd8(rdram, level + lighting::kLight2 + kDirection + k));
  }
  // The blend runs from the definition to the level, so the flash is strongest at u = 0. Each call
  // uses three splits of 4 bytes, hence the steps of 12 through the table.
  blend_rgb(rdram, preset + kPresetLight1, d + f::kLight1, level + lighting::kLight1, u, kLightingFlashSplits);
  blend_rgb(rdram, preset + kPresetLight2, d + f::kLight2, level + lighting::kLight2, u, kLightingFlashSplits + 12);
  blend_rgb(rdram, preset + kPresetScene, d + f::kScene, level + lighting::kClearColour, u, kLightingFlashSplits + 24);
  call(rdram, ctx, scene::kApplyLightingPreset, {preset});

  const uint32_t zone = rd8(rdram, r + rec::kZone);
  // The ambient colour belongs to the zone and has no place in the preset, so it is blended
  // towards this zone's own value and set by a separate call.
  const uint32_t own = level + scene::level_environment::kZones + scene::level_environment::kZoneBytes * zone +
                       scene::level_zone::kAmbient;
  const uint32_t ambient = frame(0x28);
  blend_rgb(rdram, ambient, d + f::kAmbient, own, u, kLightingFlashSplits + 36);
  call(rdram, ctx, scene::kSetLightSetAmbient,
       {zone, rd8(rdram, ambient), rd8(rdram, ambient + 1), rd8(rdram, ambient + 2)});
}

void screenFlashUpdate(uint8_t* rdram, quorl_context* ctx) {
  namespace rec = screen_flash_record;
  namespace f = def::screen_flash;
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t d = definition_of(rdram, r);
  const float u = normalised(rdram, r + rec::kStart, d + f::kDuration);
  if (flash_ended(rdram, ctx, u, kScreenFlashEnd, verdict)) return;
  uint32_t alpha = 0xFF;
  // Before the fade starts the overlay stays at full alpha 255. After that the alpha follows the
  // time left up to the base, scaled by the factor, so it falls in a straight line.
  if (u >= rdf(rdram, kScreenFlashFadeStart)) {
    const float faded = (rdf(rdram, kScreenFlashFadeBase) - u) * rdf(rdram, kScreenFlashFadeFactor);
    alpha = trunc_unsigned(faded, rdf(rdram, kScreenFlashSplit)) & 0xFF;
  }
  // The views share one colour and alpha, and the view number is the only argument that changes
  // between calls.
  for (uint32_t v = 0; v < rd8(rdram, kViewCount); ++v) {
    call(rdram, ctx, kSetViewOverlayColor,
         {v, rd8(rdram, d + f::kColour), rd8(rdram, d + f::kColour + 1), rd8(rdram, d + f::kColour + 2)}, {alpha});
  }
}

}  // namespace game::weapons
