#pragma once
// Light and flash effects: three effect processes that change the lighting instead of drawing.
//   - process kind 54 (effect kind 3): a point light added to its zone's light set every update,
//     at full colour and then fading;
//   - process kind 45 (effect kind 6): a lighting flash that sets the directional lights, the
//     scene colour and its zone's ambient colour to the definition's and blends them back to the
//     level's own over its duration;
//   - process kind 46 (effect kind 7): a screen flash that lays its colour over every split-screen
//     view and fades it out.
// The frame step clears the point lights, the level lighting and the overlays at the start of
// every frame, so each shows only in the frames its update sets it; the two flashes restore the
// level's lighting in the update that ends them.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

// Read-only constants of the point light: the double end of its normalised time, the time its fade
// starts, the fade's base and the split constants of its red, green and blue conversions.
constexpr uint32_t kPointLightEnd = 0x80072A20;
constexpr uint32_t kPointLightFadeStart = 0x80072A28, kPointLightFadeBase = 0x80072A2C;
constexpr uint32_t kPointLightSplits = 0x80072A30;  // three floats

// Of the lighting flash: the double end and twelve split constants, one per blended byte: light 1
// red, green, blue, light 2, the scene colour and the zone ambient colour.
constexpr uint32_t kLightingFlashEnd = 0x80072A50;
constexpr uint32_t kLightingFlashSplits = 0x80072A58;  // twelve floats

// Of the screen flash: the double end, the time its fade starts, the fade's base and factor and the
// split constant of the alpha.
constexpr uint32_t kScreenFlashEnd = 0x80072A88;
constexpr uint32_t kScreenFlashFadeStart = 0x80072A90, kScreenFlashFadeBase = 0x80072A94,
                   kScreenFlashFadeFactor = 0x80072A98, kScreenFlashSplit = 0x80072A9C;

void pointLightEffectUpdate(uint8_t* rdram, quorl_context* ctx);  // 0x800A477C
void lightingFlashUpdate(uint8_t* rdram, quorl_context* ctx);     // 0x800A502C
void screenFlashUpdate(uint8_t* rdram, quorl_context* ctx);       // 0x800A5614

}  // namespace game::weapons
