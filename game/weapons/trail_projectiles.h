#pragma once
// Trailed projectiles (process kind 38): a glowing head that flies in the ground plane at a fixed
// height with a little random wobble and drags a trail of up to eight narrowing, jittered segments
// through its last positions. It bounces off walls and off objects that deflect it, strikes what
// it meets (message 0, game/weapons/projectile_hits.h) and ends after 240 frames, on a stopping
// answer, at a wall of surface code 7 or when it leaves its zone. The trail points live in a
// second pool record the projectile borrows with allocProcessRecord and gives back when it ends.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

constexpr int32_t kTrailProjectileKind = 38;

// ProjectileKind38: the per-kind words of the projectile's ProcessRecord.
namespace trail_projectile {
constexpr uint32_t kPosition = 0x0C;     // f32 x, y, height; the height never changes
constexpr uint32_t kVelocity = 0x18;     // f32 x, y, height per unit of frameTimeScale
constexpr uint32_t kSpeed = 0x24;        // f32: the velocity's length at the spawn
constexpr uint32_t kTrail = 0x28;        // the borrowed record of trail points
constexpr uint32_t kSpawnTime = 0x2C;    // s32 frameCounter
constexpr uint32_t kHeading = 0x30;      // u16 Angle16
constexpr uint32_t kPoints = 0x32;       // byte: trail points stored, 0..8
constexpr uint32_t kNextSlot = 0x33;     // byte: ring slot of the next point, 0..7
constexpr uint32_t kStrength = 0x34;     // byte
constexpr uint32_t kParameter = 0x35;    // byte: the further hit parameter
constexpr uint32_t kZone = 0x36;         // byte
constexpr uint32_t kPassThrough = 0x38;  // the object the cast passes over; 0 after a bounce
constexpr uint32_t kSource = 0x3C;       // word handed to the object hit
// The trail record: eight points {f32 x, y}, point i at 8 i.
constexpr uint32_t kPointBytes = 8;
constexpr uint32_t kSlots = 8;
constexpr int32_t kLifetime = 240;  // frames; the update after the age exceeds it ends it
}  // namespace trail_projectile

// Read-only data of the game.
constexpr uint32_t kTrailReplyTemplate = 0x800753E0;   // ProjectileHitReply, 28 bytes
constexpr uint32_t kWobbleFactor = 0x800753FC;         // f32, times the speed
constexpr uint32_t kWobbleDivisor = 0x80075400;        // f32: centres the wobble
constexpr uint32_t kTrailCastThreshold = 0x80075404;   // f32: above it the step is cast at ...
constexpr uint32_t kTrailCastHeight = 0x80075408;      // f32: ... this height
constexpr uint32_t kBounceStepDivisor = 0x8007540C;    // f32: the step away from a wall
constexpr uint32_t kTrailImpactScale = 0x80075410;     // f32: the impact cue's loudness and effect scale
constexpr uint32_t kTrailImpactBack = 0x80075414;      // f32: how far back towards the projectile
constexpr uint32_t kTrailImpactEffect = 0x801157F8;    // EffectDefinition
constexpr uint32_t kTrailSegmentTemplate = 0x80075418; // MatrixF and its cache word, 68 bytes
// The octant length estimate of a segment: factors for the smaller component when the larger is
// x (positive, other) or y (positive, other), and the divisors of positive and other components.
constexpr uint32_t kLengthFactorYUp = 0x80075464, kLengthFactorYDown = 0x8007546C;
constexpr uint32_t kLengthFactorXUp = 0x8007545C, kLengthFactorXDown = 0x80075460;
constexpr uint32_t kLengthDivisorUp = 0x80075468, kLengthDivisorDown = 0x80075470;
constexpr uint32_t kTrailFirstWidth = 0x80075474;      // f32
constexpr uint32_t kTrailHeadSize = 0x80075478;        // f32
constexpr uint32_t kTrailNarrowing = 0x80075480;       // f64: each segment's width over the last's

constexpr int32_t kTrailHeadModel = 205, kTrailSegmentModel = 40;
constexpr uint32_t kTrailCastMask = 0x0064940B;
// Cues: a bounce plays one of four from kTrailBounceCues, a stop kTrailStopCue.
constexpr uint32_t kTrailBounceCues = 0x19, kTrailStopCue = 0x39;
// A wall of this surface code ends the projectile instead of bouncing it.
constexpr uint32_t kEndingSurface = 7;

void spawnProjectile38(uint8_t* rdram, quorl_context* ctx);   // 0x800DAAE0
void projectile38Update(uint8_t* rdram, quorl_context* ctx);  // 0x800DAC34
void drawTrailSegment(uint8_t* rdram, quorl_context* ctx);    // 0x800DB1B0
void projectile38Draw(uint8_t* rdram, quorl_context* ctx);    // 0x800DB4E8

}  // namespace game::weapons
