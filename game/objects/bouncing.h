#pragma once
// The bouncing projectile (process kind 36) and the growing blast (kind 42).
//
// The projectile is thrown by three unit weapons in one of three types. It flies under gravity,
// bounces off the ground, off zone ceilings and off anything on the collision grid, and ends after
// its type's lifetime: it explodes (an effect, an area message or a box broadcast, a camera shake)
// or, given a blast value, leaves a growing blast that explodes when it has reached full size. A
// weak bounce ends types 0 and 2 at the next update. Type 2 leaves a trail and, as soon as it falls,
// turns into a mine that is already shooting. Owner 0 (no PlayerRecord) hands on player 127.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kKind36 = 36, kKind42 = 42;

// ProjectileKind36: the per-kind words of the record.
namespace bouncing {
constexpr uint32_t kPosition = 0x0C;  // f32 x, y, height
constexpr uint32_t kVelocity = 0x18;  // f32 x, y, height
constexpr uint32_t kType = 0x24;      // s32 0, 1 or 2
constexpr uint32_t kStart = 0x28;     // s32 frameCounter at the spawn; -1000 ends it at once
constexpr uint32_t kSpin = 0x2C;      // u16 Angle16
constexpr uint32_t kStrength = 0x2E;  // byte
constexpr uint32_t kSeventh = 0x2F;   // byte, not read
constexpr uint32_t kZone = 0x30;      // byte, 0 = no ceiling
constexpr uint32_t kSkip = 0x34;      // owner value the segment cast skips; 0 after a grid bounce
constexpr uint32_t kOwner = 0x38;     // owner PlayerRecord address, 0 = none
constexpr uint32_t kBlast = 0x3C;     // f32: 0 explodes at the end, else leaves a blast
constexpr uint32_t kScale = 0x40;     // f32

constexpr int32_t kExpired = -1000;
constexpr uint16_t kSpinStep = 0x200;

// Per-type tables (index = type).
constexpr uint32_t kModels = 0x80125580;       // s32 modelTable slot
constexpr uint32_t kSpeeds = 0x8012558C;       // f32 launch speed
constexpr uint32_t kLiftSpeeds = 0x80125598;   // f32 initial vertical velocity
constexpr uint32_t kEndEffects = 0x801255A4;   // EffectDefinition address, 0 = none
constexpr uint32_t kRadii = 0x801255B0;        // u16 segment-cast and view radius
constexpr uint32_t kClearances = 0x801255B8;   // f32 ground clearance H
constexpr uint32_t kLifetimes = 0x801255C4;    // s32 frames

// Floats of the game's data.
constexpr uint32_t kShakeReach = 0x80076720;
constexpr uint32_t kBoxPerScale = 0x80076724;
constexpr uint32_t kGravity = 0x80076728;
constexpr uint32_t kBounceFactor = 0x8007672C;
constexpr uint32_t kDampRange = 0x80076730, kDampFixed = 0x80076734, kDampFactor = 0x80076738;
constexpr uint32_t kSoundSpeed = 0x8007673C;
constexpr uint32_t kExpirySpeed = 0x80076740;
constexpr uint32_t kCeilingGap = 0x80076744;
constexpr uint32_t kGridExpirySpeed = 0x80076748;
constexpr uint32_t kPushDivisor = 0x8007674C;
constexpr uint32_t kGridFactor = 0x80076750;
constexpr uint32_t kTrailDepth = 0x80076754;
constexpr uint32_t kMatrixTemplate = 0x80076758;  // MatrixF and its cache word, 68 bytes
constexpr uint32_t kUnitScale = 0x8007679C;

constexpr uint32_t kAreaBlast = 0x80115444;  // the end definition that sends an area message
constexpr uint32_t kTrailEffect = 0x80115CD4;
}  // namespace bouncing

// ObjectKind42: the per-kind words of the record.
namespace blast {
constexpr uint32_t kPosition = 0x0C;  // f32 x, y, height
constexpr uint32_t kZone = 0x18;      // byte
constexpr uint32_t kStart = 0x1C;     // s32 frameCounter at the spawn
constexpr uint32_t kFullSize = 0x20;  // f32
constexpr uint32_t kOwner = 0x24;     // owner PlayerRecord address, 0 = none
constexpr uint32_t kAngle = 0x28;     // u16 Angle16

constexpr uint32_t kFull = 0x800767A0;
constexpr uint32_t kGrowth = 0x800767A4, kBase = 0x800767A8;          // update: age * growth + base
constexpr uint32_t kBoxPerSize = 0x800767AC, kAmountPerSize = 0x800767B0;
constexpr uint32_t kDrawGrowth = 0x800767B4, kDrawBase = 0x800767B8;  // draw: age * growth + base
constexpr uint32_t kLiftPerSize = 0x800767BC;  // draw: view radius and height offset per size
constexpr uint32_t kEffect = 0x801150A4;
constexpr uint32_t kModelSlot = 160;
}  // namespace blast

void spawnProjectile36(uint8_t* rdram, quorl_context* ctx);   // 0x800EC790
void projectile36Update(uint8_t* rdram, quorl_context* ctx);  // 0x800EC8E8
void projectile36Draw(uint8_t* rdram, quorl_context* ctx);    // 0x800ECEBC
void spawnObjectKind42(uint8_t* rdram, quorl_context* ctx);   // 0x800ED010
void objectKind42Update(uint8_t* rdram, quorl_context* ctx);  // 0x800ED0AC
void objectKind42Draw(uint8_t* rdram, quorl_context* ctx);    // 0x800ED1B0

}  // namespace game::objects
