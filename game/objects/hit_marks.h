#pragma once
// Hit marks on units (process kind 57): a glowing mark fixed to a unit where it was hit. It keeps
// its place on the unit as the unit moves and turns, is drawn with model 257 in a colour from the
// unit's word +0x1DC, cools towards the end colours of the game data and fades as its time runs
// out. It ends with its time, or once the unit's process record no longer carries the serial it
// had at the spawn or no longer points to a unit.
//
// spawnModeObject29 lives beside it: at game-mode set-up it registers the first part of model 257
// with the level texture (kind 29).
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kHitMarkKind = 57;

// ObjectKind57: the per-kind words of a mark.
namespace hit_mark {
constexpr uint32_t kOwner = 0x0C;    // the unit's ProcessRecord (kind 4); its +0x0C is the UnitRecord
constexpr uint32_t kSerial = 0x10;   // the owner's serial at the spawn
constexpr uint32_t kOffset = 0x14;   // f32 x, y in the unit's frame
constexpr uint32_t kHeight = 0x1C;   // f32 hit height above the unit
constexpr uint32_t kHeading = 0x20;  // u16 heading of the offset in the unit's frame
constexpr uint32_t kTilt = 0x22;     // u16
constexpr uint32_t kTime = 0x24;     // f32 remaining time, in frameTimeScale units
constexpr uint32_t kScale = 0x28;    // f32
constexpr uint32_t kColour = 0x2C;   // red, green, blue bytes
}  // namespace hit_mark

// Read-only floats of the game.
constexpr uint32_t kMarkTiltUpper = 0x80076E70, kMarkTiltLower = 0x80076E74;
constexpr uint32_t kMarkTiltRange = 0x80076E78, kMarkTiltFactor = 0x80076E7C, kMarkTiltSplit = 0x80076E80;
constexpr uint32_t kMarkStartTime = 0x80076E84;
constexpr uint32_t kMarkColourDivisor = 0x80076E88;
constexpr uint32_t kMarkRedFactor = 0x80076E8C, kMarkRedOffset = 0x80076E90, kMarkRedSplit = 0x80076E94;
constexpr uint32_t kMarkGreenFactor = 0x80076E98, kMarkGreenSplit = 0x80076E9C;
constexpr uint32_t kMarkBlueFactor = 0x80076EA0, kMarkBlueSplit = 0x80076EA4;
constexpr uint32_t kMarkLargeScale = 0x80076EA8, kMarkSmallScale = 0x80076EAC;
constexpr uint32_t kMarkScaleDivisor = 0x80076EB0, kMarkScaleFactor = 0x80076EB4, kMarkScaleOffset = 0x80076EB8;
constexpr uint32_t kMarkMatrixTemplate1 = 0x80076EC0, kMarkMatrixTemplate2 = 0x80076F04;  // 68 bytes each
constexpr uint32_t kMarkAlphaTime = 0x80076F44, kMarkAlphaFactor = 0x80076F48, kMarkAlphaSplit = 0x80076F4C;
// The fade: the start time (also the red divisor), then per colour an offset, a divisor, an end
// colour and a split (red: 0x80076F54, -, 0x80076F58, 0x80076F5C; green and blue from 0x80076F60
// and 0x80076F70: offset, divisor, end, split), and the glow's offset, divisor, factor and split.
constexpr uint32_t kMarkFadeStart = 0x80076F50;
constexpr uint32_t kMarkRedFadeOffset = 0x80076F54, kMarkRedEnd = 0x80076F58, kMarkRedFadeSplit = 0x80076F5C;
constexpr uint32_t kMarkGreenFade = 0x80076F60, kMarkBlueFade = 0x80076F70;
constexpr uint32_t kMarkGlow = 0x80076F80;
constexpr uint32_t kMarkModelWord = 0x803A57A4;  // modelTable entry 257

// The least hit amount that takes the scale ramp, and the least that takes the large scale.
constexpr int32_t kMarkRampStart = 6, kMarkLargeAmount = 50;

void spawnObjectKind57(uint8_t* rdram, quorl_context* ctx);   // 0x800F0ED0
void objectKind57Update(uint8_t* rdram, quorl_context* ctx);  // 0x800F11D0
void objectKind57Draw(uint8_t* rdram, quorl_context* ctx);    // 0x800F1278
void spawnModeObject29(uint8_t* rdram, quorl_context* ctx);   // 0x800F1770

}  // namespace game::objects
