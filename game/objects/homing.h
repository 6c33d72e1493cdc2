#pragma once
// The homing projectile of unit weapon 8 (process kind 44).
//
// It starts at rest and, on about one update in sixteen, picks the nearest enemy unit in its zone;
// it steers towards a point of that unit with a damped velocity and a top speed, and every enemy
// unit its path touches is sent into the teleport stage with 150 extra frames, after which the
// projectile slows, forgets its target and flies on. It drops trail effects at random, ends 1,800
// frames after its launch and is drawn as three pulsing, spinning translucent copies of one model.
// Without an owner (index 127) it has no team: every unit of a real team is its enemy and units
// without an owner are spared.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kHomingKind = 44;

// ProjectileKind44: the per-kind words of the record.
namespace homing {
constexpr uint32_t kPosition = 0x0C;  // f32 x, y, height
constexpr uint32_t kVelocity = 0x18;  // f32 x, y, height; 0 at the launch
constexpr uint32_t kZone = 0x24;      // byte
constexpr uint32_t kOwner = 0x28;     // the owner's PlayerRecord, 0 for index 127
constexpr uint32_t kLaunch = 0x2C;    // s32 frameCounter at the launch
constexpr uint32_t kTarget = 0x30;    // UnitRecord, 0 = none
constexpr uint32_t kSerial = 0x34;    // serial word of the target's process when it was chosen

constexpr int32_t kLifetime = 1800;
constexpr uint32_t kRecordBytes = 56;  // what the spawn asks of the pool (not read)
constexpr int32_t kPickLimit = 1000000000;
constexpr uint32_t kPickMask = 2048;   // unit type 11 is never chosen
constexpr uint32_t kCastMask = 8;      // units
constexpr uint32_t kTeleportFrames = 150;
constexpr int32_t kFadeFrames = 30;
constexpr int32_t kModelSlot = 205;
constexpr float kViewRadius = 19.0f;

// Floats of the game's data.
constexpr uint32_t kAimDrop = 0x800774A0;      // aim point = unit height + type height - this
constexpr uint32_t kSteerDamping = 0x800774A4;
constexpr uint32_t kTopSpeed = 0x800774A8;
constexpr uint32_t kIdleDamping = 0x800774AC;  // without a target
constexpr uint32_t kHitDivisor = 0x800774B0;
constexpr uint32_t kTrailRange = 0x800774B4;
constexpr uint32_t kTrailThreshold = 0x800774B8;  // also the trail effect's scale
constexpr uint32_t kPulseDivisors[3] = {0x800774BC, 0x800774C4, 0x800774D0};
constexpr uint32_t kPulseAngle = 0x800774C0;
constexpr uint32_t kPulseAmplitude = 0x800774C8;
constexpr uint32_t kBaseScale = 0x800774CC;
constexpr uint32_t kTrailEffect = 0x801156F0;
}  // namespace homing

void spawnProjectile44(uint8_t* rdram, quorl_context* ctx);   // 0x800F8660
void projectile44Update(uint8_t* rdram, quorl_context* ctx);  // 0x800F872C
void projectile44Draw(uint8_t* rdram, quorl_context* ctx);    // 0x800F8AAC

}  // namespace game::objects
