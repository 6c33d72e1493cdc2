#pragma once
// Debris pieces (process kind 62): effect kind 9 throws a burst of them from a blast point, each in
// a random direction inside a cone around the vertical. A piece moves for at least five frames
// with a constant change of its height velocity per update, then flies on with a damped and
// randomly disturbed velocity until it falls below height 0. It has no draw handler: every update
// that does not end it starts the trail effect of the game data, stretched from the piece's
// previous position to its new one.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kDebrisKind = 62;

// EffectKind62: the per-kind words of a piece.
namespace debris_piece {
constexpr uint32_t kPosition = 0x0C;  // f32 x, y, height (the owner word holds x)
constexpr uint32_t kVelocity = 0x18;  // f32 x, y, height per frame step
constexpr uint32_t kState = 0x24;     // s32: kLaunch, kFlight
constexpr uint32_t kStamp = 0x28;     // s32: frameCounter at spawn + a random 0..4
constexpr uint32_t kZone = 0x2C;      // byte
constexpr int32_t kLaunch = 0, kFlight = 1;
constexpr int32_t kLaunchFrames = 5;
}  // namespace debris_piece

// Read-only floats of the motion.
constexpr uint32_t kDebrisLaunchRise = 0x800771D0;     // G: added to the height velocity per launch update
constexpr uint32_t kDebrisRangeX = 0x800771D4;         // Rx: random term of the x velocity
constexpr uint32_t kDebrisDampX = 0x800771D8;          // Kx: x damping, also of a rising height velocity
constexpr uint32_t kDebrisOffsetX = 0x800771DC;        // Ox
constexpr uint32_t kDebrisRisingAdd = 0x800771E0;      // Hp: addend of a rising height velocity
constexpr uint32_t kDebrisFallingAdd = 0x800771E4;     // Hn: addend of a height velocity that is not rising
constexpr uint32_t kDebrisLowestRise = 0x800771E8;     // Hmin: the least height velocity in flight
constexpr uint32_t kDebrisRangeY = 0x800771EC;         // Ry
constexpr uint32_t kDebrisDampY = 0x800771F0;          // Ky
constexpr uint32_t kDebrisOffsetY = 0x800771F4;        // Oy
constexpr uint32_t kDebrisStepDivisor = 0x800771F8;    // D: divides the sum of old and new velocity

// The check of the remainder by the burst's angle range, which a range of 0 raises.
constexpr uint32_t kDebrisRangeCheck = 0x800F5124;

void effectKind62Update(uint8_t* rdram, quorl_context* ctx);      // 0x800F4D80
void spawnEffectKind62Piece(uint8_t* rdram, quorl_context* ctx);  // 0x800F4FF0
void spawnEffectKind62(uint8_t* rdram, quorl_context* ctx);       // 0x800F50B8

}  // namespace game::objects
