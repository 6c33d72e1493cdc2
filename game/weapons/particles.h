#pragma once
// Particles and bursts: when an object of the world breaks apart, the parts of its model fly as
// particles (process kind 64) that spin, fall under gravity and vanish at the ground or at random
// while falling. A particle without a model is invisible and serves as a moving emitter of the
// trail effect. Beside the particle's spawn, update and draw: the four bursts that throw a model's
// parts or a number of trail emitters, and the vertex bounds of a model part, whose centre turns
// the part about its own middle.
//
// The order and number of random draws are behaviour (lockstep play compares them): a particle
// that gets no record draws nothing, while its burst still makes the draws of every part.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

constexpr int32_t kBurstParticleKind = 64;

// BurstParticleKind64: the per-kind words of a particle.
namespace burst_particle {
constexpr uint32_t kPosition = 0x0C;  // f32 x, y, height; dies once the height is not above 0
constexpr uint32_t kOffset = 0x18;    // f32 x, y, height: the negated centre of the part
constexpr uint32_t kVelocity = 0x24;  // f32 x, y, height per frame
constexpr uint32_t kAngleA = 0x30, kAngleB = 0x32, kAngleC = 0x34;  // u16; C stays as spawned
constexpr uint32_t kSpinA = 0x36, kSpinB = 0x38;                    // u16 per frame
constexpr uint32_t kDrawParameter = 0x3A;  // byte, handed to the model queue
constexpr uint32_t kFlags = 0x3B;          // byte, below
constexpr uint32_t kZone = 0x3C;           // byte
constexpr uint32_t kTint = 0x3D;           // red, green, blue bytes
constexpr uint32_t kModel = 0x40;          // ModelPart address, 0 = not drawn

// Flags.
constexpr uint8_t kDiesFalling = 0x01;  // dies on the first frame its vertical velocity is below 0
constexpr uint8_t kTrail = 0x02;        // starts the trail effect every frame
constexpr uint8_t kHopping = 0x08;      // hopping constants, no gravity, random turns
constexpr uint8_t kTinted = 0x20;       // drawn with the tint as env colour
constexpr uint8_t kModel187 = 0x40;     // drawn as model 187, turned by all three angles
constexpr uint8_t kNoRandomDeath = kTrail | kHopping | kModel187;
}  // namespace burst_particle

// ModelPartList: the parts of a model (the bursts take a record whose first word is its address).
namespace model_part_list {
constexpr uint32_t kParts = 0;  // address of the ModelPart array
constexpr uint32_t kCount = 4;  // byte
}  // namespace model_part_list

// ModelPart: 12 bytes; word +8 its display list, whose G_VTX commands load its vertices.
namespace model_part {
constexpr uint32_t kBytes = 12;
constexpr uint32_t kDisplayList = 8;
}  // namespace model_part

// Read-only data of the game: the start corners of a bounding box, the centre divisors of
// modelPartCentre and emitParticles, emitParticles' matrix template, the launch constants, gravity,
// the draw handler's matrix template (with its cache word), the speeds of the four bursts, the
// trail effect and the modelTable word of model 187.
constexpr uint32_t kBoundsMinStart = 0x80075310, kBoundsMaxStart = 0x8007531C;
constexpr uint32_t kPartCentreDivisor = 0x80075328;
constexpr uint32_t kEmitMatrixTemplate = 0x8007532C;
constexpr uint32_t kEmitCentreDivisor = 0x8007536C;
constexpr uint32_t kHopRange = 0x80075370, kHopBase = 0x80075374;
constexpr uint32_t kHopVertical = 0x80075378, kHopHorizontal = 0x8007537C;
constexpr uint32_t kLaunchFactor = 0x80075380;
constexpr uint32_t kHopLowering = 0x80075384;
constexpr uint32_t kParticleGravity = 0x80075388;
constexpr uint32_t kParticleMatrixTemplate = 0x8007538C;
constexpr uint32_t kSpeedOverParts = 0x800753D0, kSpeedOverPartsTinted = 0x800753D4;
constexpr uint32_t kSpeedBurst = 0x800753D8, kSpeedTrailBurst = 0x800753DC;
constexpr uint32_t kParticleTrailEffect = 0x80115C38;
constexpr uint32_t kModel187Word = 0x803A568C;

// The check of the remainder by the elevation range, which equal ends raise.
constexpr uint32_t kElevationRangeCheck = 0x800D9F34;

// expandVertexBounds: a0 max corner, a1 min corner (three floats x, y, height each), a2 first
// console vertex, a3 vertex count -> none.
void expandVertexBounds(uint8_t* rdram, quorl_context* ctx);  // 0x800D9B50
// modelPartCentre: a0 ModelPart, a1 Vec3 that receives the centre -> none.
void modelPartCentre(uint8_t* rdram, quorl_context* ctx);  // 0x800D9C38
// emitParticles: a0 position (Vec3 address), a1 zone, a2 angle A, a3 angle B; stack from sp+0x10:
// angle C, spin A, spin B, heading, elevation end (exclusive), elevation start, speed (f32),
// ModelPart or 0, draw parameter, flags, red, green, blue -> none.
void emitParticles(uint8_t* rdram, quorl_context* ctx);          // 0x800D9D50
void burstParticleUpdate(uint8_t* rdram, quorl_context* ctx);    // 0x800DA1D8
void burstParticleDraw(uint8_t* rdram, quorl_context* ctx);      // 0x800DA340
void particleBurstOverParts(uint8_t* rdram, quorl_context* ctx);        // 0x800DA4F0
void particleBurstOverPartsTinted(uint8_t* rdram, quorl_context* ctx);  // 0x800DA65C
void particleBurst(uint8_t* rdram, quorl_context* ctx);                 // 0x800DA7D0
// trailParticleBurst: a0 position (Vec3 address), a1 zone, a2 count (s32) -> none.
void trailParticleBurst(uint8_t* rdram, quorl_context* ctx);  // 0x800DA984

}  // namespace game::weapons
