#pragma once
// Steerable missiles (process kind 11): a missile that flies in three dimensions along its heading
// and pitch at a fixed speed, leaves a trail effect every frame, strikes what it meets (message 0,
// game/weapons/projectile_hits.h) and stops, except that its armed form stays in place at some
// object kinds. A missile fired by a unit at a pad is steered by its owner's stick within pitch
// limits set by the height below the zone's ceiling; one button lets go of it and, in the armed
// form, another fires instant shots from it. After a stop the record stays 45 more frames, unseen
// and motionless. While the owner's camera follows the missile it asks for the missile's
// transform (message 1); the camera is handed back when the missile ends or is let go.
//
// A missile without an owner (player index 127; a spawn given no owner record stores that index)
// is never steered, never fires and hands no camera back.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

constexpr int32_t kMissileKind = 11;

// ProjectileKind11: the per-kind words of the missile's ProcessRecord.
namespace missile {
constexpr uint32_t kShots = 0x0A;        // byte: instant shots left; 0 = the unarmed form
constexpr uint32_t kSmall = 0x0B;        // byte: the small scales
constexpr uint32_t kPosition = 0x0C;     // f32 x, y, height
constexpr uint32_t kSpeed = 0x18;        // f32 per unit of frameTimeScale
constexpr uint32_t kHeading = 0x1C;      // u16 Angle16: x grows with its sine, y with its cosine
constexpr uint32_t kPitch = 0x1E;        // u16 Angle16 from straight up; 0x4000 is level
constexpr uint32_t kRoll = 0x20;         // u16: banks the model and the camera transform
constexpr uint32_t kLife = 0x22;         // s16 frames left
constexpr uint32_t kStrength = 0x24;     // byte
constexpr uint32_t kFlags = 0x25;        // byte, bits below
constexpr uint32_t kZone = 0x26;         // byte
constexpr uint32_t kOwner = 0x27;        // byte: the owner's player index, 127 = none
constexpr uint32_t kCameraEye = 0x28;    // f32 x3: the owner's camera eye in the launch axes
constexpr uint32_t kCameraTarget = 0x34; // f32 x3: its target, the same way
constexpr uint32_t kPassThrough = 0x40;  // the object the cast passes over
constexpr uint8_t kFlying = 0x01, kSteered = 0x04, kArmed = 0x08;
constexpr int16_t kFlightLife = 1000, kArmedLife = 10000, kStoppedLife = 45;
constexpr uint32_t kLevel = 0x4000;      // the pitch of level flight
}  // namespace missile

// Read-only data of the game. The float-to-unsigned split constants of the steering steps:
constexpr uint32_t kHeadingStepSplit = 0x800754D8, kRollSplit = 0x800754DC, kPitchStepSplit = 0x800754E0;
// The pitch limits below the zone's ceiling Z, with A..G the constants below: the least pitch is
// 0x2AAB up to the height (Z - A) - ((Z - A) - B) and linear (factor, addend) up to Z - A; the
// greatest is 0x5555 above G + H, H = (Z - C) - D, and linear from G to G + H.
struct PitchLimitConstants {
  uint32_t a, b, least_factor, least_addend, least_split;
  uint32_t c, d, g, greatest_factor, greatest_addend, greatest_split;
};
constexpr PitchLimitConstants kFlightPitchLimits{0x800754E4, 0x800754E8, 0x800754EC, 0x800754F0,
                                                 0x800754F4, 0x800754F8, 0x800754FC, 0x80075500,
                                                 0x80075504, 0x80075508, 0x8007550C};
// The same computations of the helpers maxFlightPitch and minFlightPitch, with their own copies.
constexpr PitchLimitConstants kHelperPitchLimits{0x800754A8, 0x800754AC, 0x800754B0, 0x800754B4,
                                                 0x800754B8, 0x80075490, 0x80075494, 0x80075498,
                                                 0x8007549C, 0x800754A0, 0x800754A4};
constexpr uint16_t kLeastPitchFloor = 0x2AAB, kGreatestPitchCeiling = 0x5555;
constexpr uint32_t kMissileHighest = 0x80075510;        // f32: the highest a step may end
constexpr uint32_t kMissileLowest = 0x80075514;         // f32: the lowest
constexpr uint32_t kMissileTrailScale = 0x80075518;     // f32, then the small one at +4
constexpr uint32_t kMissileStopScale = 0x8007557C;      // f32: the stop's loudness and effect scale ...
constexpr uint32_t kMissileStopScaleSmall = 0x80075580; // ... and the small effect's
constexpr uint32_t kMissileOutScale = 0x80075584;       // f32: leaving the zone, likewise ...
constexpr uint32_t kMissileOutScaleSmall = 0x80075588;
constexpr uint32_t kMissileDrawTemplate = 0x8007558C;   // MatrixF and its cache word, 68 bytes
constexpr uint32_t kMissileArmedScale = 0x800755D0;     // f32: drawing scale of the armed form
constexpr uint32_t kMissileSmallScale = 0x800755D4;     // f32: drawing scale when small
constexpr uint32_t kMissileSpawnTemplate = 0x800755D8;  // MatrixF, 64 bytes
constexpr uint32_t kMissileArmedSpeedDivisor = 0x80075618;  // f32
constexpr uint32_t kMissileTransformSmall = 0x8007561C;     // f32: projectile11Transform's small scale
constexpr uint32_t kMissileReplyTemplate = 0x800754BC;  // ProjectileHitReply, 28 bytes
constexpr uint32_t kMissileTrailEffect = 0x80115E0C;    // EffectDefinitions
constexpr uint32_t kMissileImpactEffect = 0x801159F4;
constexpr uint32_t kMissileShotEffect = 0x801155EC;
constexpr int32_t kMissileModel = 41;
constexpr uint32_t kMissileCastMask = 0x006494EB;
constexpr uint32_t kMissileImpactCue = 9, kMissileShotCue = 18;
// The instant shots of the armed form: strength halved, this budget, this further hit parameter.
constexpr uint32_t kMissileShotBudget = 7, kMissileShotParameter = 1;

void maxFlightPitch(uint8_t* rdram, quorl_context* ctx);        // 0x800DB6F0
void minFlightPitch(uint8_t* rdram, quorl_context* ctx);        // 0x800DB7A4
void func_800DB850(uint8_t* rdram, quorl_context* ctx);         // 0x800DB850, the update
void projectile11Draw(uint8_t* rdram, quorl_context* ctx);      // 0x800DC214
void spawnProjectile11(uint8_t* rdram, quorl_context* ctx);     // 0x800DC3A8
void projectile11Transform(uint8_t* rdram, quorl_context* ctx); // 0x800DC634
void projectile11Message(uint8_t* rdram, quorl_context* ctx);   // 0x800DC6EC

}  // namespace game::weapons
