#pragma once
// Keyframed sprite effects (process kind 51): sprite models whose size, alpha, colours and
// animation value follow the FadeKey and GrowKey lists of the effect's definition at the
// normalised time of the effect, drawn through the per-view instanced model queue. The update
// handler only ends the effect when its duration has passed.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

// Read-only floats: the reversal constant R (u becomes R - u), the shrink constants S of the grow
// keys and the split constants T of the float-to-unsigned conversions. drawFadeKey converts its
// first segment's alpha with the first split and its second segment's with the second; drawGrowKey
// has its own split and shrink constant, the draw handler's copy of its steps another pair.
constexpr uint32_t kKeyReversal = 0x80072A10;
constexpr uint32_t kFadeSplitFirst = 0x80072A00, kFadeSplitSecond = 0x80072A04;
constexpr uint32_t kGrowSplit = 0x80072A08, kGrowShrink = 0x80072A0C;
constexpr uint32_t kInlineGrowSplit = 0x80072A14, kInlineGrowShrink = 0x80072A18;

void keyframedEffectUpdate(uint8_t* rdram, quorl_context* ctx);  // 0x800A4098
void drawFadeKey(uint8_t* rdram, quorl_context* ctx);            // 0x800A40CC
void drawGrowKey(uint8_t* rdram, quorl_context* ctx);            // 0x800A42C8
void keyframedEffectDraw(uint8_t* rdram, quorl_context* ctx);    // 0x800A4468

}  // namespace game::weapons
