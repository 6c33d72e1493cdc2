#pragma once
// Instant shots: a shot covers its whole range in one frame. It casts a segment through the
// collision grid, tells the first object it meets (message 0, game/weapons/projectile_hits.h),
// passes through, stops or is deflected as the object answers, spawns its impact effect, may throw
// off two delayed fragment shots (process kind 39) and leaves a fading tracer line (process kind
// 50) from where it ended back towards its start.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

constexpr int32_t kFragmentShotKind = 39, kShotTracerKind = 50;

// ShotTracerKind50: the per-kind words of the tracer's ProcessRecord.
namespace shot_tracer {
constexpr uint32_t kStart = 0x0C;      // f32 x, y, height: where the shot ended
constexpr uint32_t kDirection = 0x18;  // f32 x, y, height: the shot's direction reversed
constexpr uint32_t kLength = 0x24;     // f32, shrinks every frame
constexpr uint32_t kPlayer = 0x28;     // byte: the shooter's player index, 0x7F = none
constexpr uint32_t kZone = 0x29;       // byte
constexpr uint32_t kFramesLeft = 0x2C; // s32
constexpr int32_t kFrames = 8;
}  // namespace shot_tracer

// ProjectileKind39: a fragment shot waiting for its due frame.
namespace fragment_shot {
constexpr uint32_t kStart = 0x0C;        // f32 x, y, height
constexpr uint32_t kZone = 0x18;         // byte
constexpr uint32_t kHeading = 0x1A;      // u16 Angle16
constexpr uint32_t kPlayer = 0x1C;       // byte
constexpr uint32_t kImpact = 0x20;       // impact EffectDefinition
constexpr uint32_t kStrength = 0x24;     // word
constexpr uint32_t kPassThrough = 0x28;  // word
constexpr uint32_t kParameter = 0x2C;    // byte
constexpr uint32_t kBudget = 0x30;       // s32 shot count budget
constexpr uint32_t kDue = 0x34;          // s32 frameCounter value
}  // namespace fragment_shot

// Read-only data of the game.
constexpr uint32_t kShotRange = 0x80075648;            // f32
constexpr uint32_t kShotCastThreshold = 0x8007564C;    // f32: a level shot above it is cast at ...
constexpr uint32_t kShotCastHeight = 0x80075650;       // f32: ... this height
constexpr uint32_t kShotPassEnd = 0x80075654;          // f32: squared distance to the end that ends a pass
constexpr uint32_t kFragmentRiseRange = 0x80075658;    // f32: a fragment's random height direction ...
constexpr uint32_t kFragmentRiseOffset = 0x8007565C;   // f32: ... less this
constexpr uint32_t kTracerShrink = 0x80075620;         // f64 length lost per frame
constexpr uint32_t kTracerWidth = 0x80075628;          // f32
constexpr uint32_t kShotReplyTemplate = 0x8007562C;    // ProjectileHitReply, 28 bytes
constexpr int32_t kTracerModel = 35;

// The grid types a shot meets, the budget from which a hit throws fragments, and the casts from
// one start point after which an object that keeps blocking counts as hit.
constexpr uint32_t kShotCastMask = 0x0064940B;
constexpr int32_t kFragmentBudget = 17;
constexpr int32_t kCastsPerPoint = 64;

// Tracer draw commands: the combiner and the other mode of its fading line.
constexpr uint32_t kTracerCombine[2] = {0xFCFF97FF, 0xFFFCFE38};
constexpr uint32_t kTracerOtherMode[2] = {0xE200001C, 0xC81049D8};

void shotTracerUpdate(uint8_t* rdram, quorl_context* ctx);   // 0x800DC7B0
void shotTracerDraw(uint8_t* rdram, quorl_context* ctx);     // 0x800DC804
void fireInstantShot(uint8_t* rdram, quorl_context* ctx);    // 0x800DC968
void spawnProjectile39(uint8_t* rdram, quorl_context* ctx);  // 0x800DD0D8
void projectile39Update(uint8_t* rdram, quorl_context* ctx); // 0x800DD1C0

}  // namespace game::weapons
