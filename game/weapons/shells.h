#pragma once
// Flying shells (process kind 37): the bullets of the units' first weapons and the shells of the
// armed objects. A shell moves in the ground plane at a constant height with velocity and
// acceleration, leaves a trail effect every few updates, casts each step through the collision
// grid, tells the object it meets (message 0, game/weapons/projectile_hits.h) and stops, stops
// silently, bounces off or flies on as the object answers. On a stop it plays its impact cue and
// spawns its impact effect. Type 0 draws as three fading glows, types 1 and 2 as a model.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

constexpr int32_t kShellKind = 37;

// ProjectileKind37: the per-kind words of the shell's ProcessRecord.
namespace shell {
constexpr uint32_t kHeading = 0x0A;      // u16 Angle16
constexpr uint32_t kPosition = 0x0C;     // f32 x, y, height
constexpr uint32_t kVelocity = 0x18;     // f32 x, y per frame
constexpr uint32_t kAcceleration = 0x20; // f32 x, y per frame
constexpr uint32_t kStrength = 0x28;     // byte, at least 1
constexpr uint32_t kParameter = 0x29;    // byte: the further hit parameter
constexpr uint32_t kType = 0x2A;         // byte 0..2
constexpr uint32_t kZone = 0x2B;         // byte
constexpr uint32_t kPassThrough = 0x2C;  // the object the shell passes through
constexpr uint32_t kSource = 0x30;       // word handed to the object hit
constexpr uint32_t kAge = 0x34;          // f32 frames, the sum of frameTimeScale
constexpr uint32_t kSize = 0x38;         // f32
constexpr uint32_t kGrowth = 0x3C;       // f32 glow growth per frame of age
constexpr uint32_t kTrailCounter = 0x40; // byte: updates since the spawn, modulo 256
}  // namespace shell

// Per-type tables of the game's data, one word per type: the model (-1 draws nothing), the trail
// EffectDefinition (0 = none), the trail period in updates and the impact EffectDefinition.
constexpr uint32_t kShellModels = 0x80121D5C;
constexpr uint32_t kShellTrailEffects = 0x80121D68;
constexpr uint32_t kShellTrailPeriods = 0x80121D74;
constexpr uint32_t kShellImpactEffects = 0x80121D80;

// Read-only data of the game.
constexpr uint32_t kShellSpreadRange = 0x80074F50;    // f32: type 1's spread along its velocity
constexpr uint32_t kShellJitterRange = 0x80074F54;    // f32
constexpr uint32_t kShellJitterOffset = 0x80074F58;   // f32
constexpr uint32_t kShellReplyTemplate = 0x80074F5C;  // ProjectileHitReply, 28 bytes
constexpr uint32_t kShellGreatestAge = 0x80074F78;    // f32
constexpr uint32_t kShellCastThreshold = 0x80074F7C;  // f32: above it the step is cast at ...
constexpr uint32_t kShellCastHeight = 0x80074F80;     // f32: ... this height
// The bounce speed adds the smaller velocity component times a factor over a divisor: the first
// pair for a positive component, the second for the others.
constexpr uint32_t kBounceFactorUp = 0x80074F84, kBounceDivisorUp = 0x80074F88;
constexpr uint32_t kBounceFactorDown = 0x80074F8C, kBounceDivisorDown = 0x80074F90;
constexpr uint32_t kShellMatrixTemplate = 0x80074F94;  // MatrixF and its cache word, 68 bytes
// A glow's size times these, compared with its extent, picks the detail of its outer model.
constexpr uint32_t kGlowDetail1 = 0x80074FD8, kGlowDetail2 = 0x80074FDC, kGlowDetail3 = 0x80074FE0;
constexpr uint32_t kGlowSpacing = 0x80074FE4;  // f32: glows apart, in frames of velocity

// The models of the glows: the core, and the outer glow from the most to the least detail.
constexpr int32_t kGlowCoreModel = 199;
constexpr int32_t kGlowModels[4] = {256, 260, 261, 262};

// Impact cues: type 1 picks one of four from this; the other types by what was hit.
constexpr uint32_t kRicochetCues = 0x19;
constexpr uint32_t kGroundCue = 0x2A, kUnitCue = 0x20, kObjectCue = 0x0A;

// The step's cast: the grid types a shell meets.
constexpr uint32_t kShellCastMask = 0x0064940B;

// The check of the trail period's remainder, which a period of 0 raises.
constexpr uint32_t kTrailPeriodCheck = 0x800D5F6C;

void spawnProjectile37(uint8_t* rdram, quorl_context* ctx);     // 0x800D5C80
void projectile37Update(uint8_t* rdram, quorl_context* ctx);    // 0x800D5E2C
void drawProjectile37Glow(uint8_t* rdram, quorl_context* ctx);  // 0x800D6508
void projectile37Draw(uint8_t* rdram, quorl_context* ctx);      // 0x800D67F0

}  // namespace game::weapons
