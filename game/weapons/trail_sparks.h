#pragma once
// Trail sparks (process kind 43): short-lived glowing points that fly with jitter and gravity and
// draw a fading ribbon through their last seven positions. Each spark borrows a second pool record,
// linked to no list, as the ring of its trail points and gives it back when it ends.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

// TrailSparkKind43: the per-kind words of the spark's ProcessRecord.
namespace trail_spark {
constexpr uint32_t kPosition = 0x0C;  // f32 x, y, height
constexpr uint32_t kVelocity = 0x18;  // f32 x, y, height per frame
constexpr uint32_t kColour = 0x24;    // red, green, blue bytes
constexpr uint32_t kZone = 0x27;      // byte
constexpr uint32_t kStart = 0x28;     // s32 start frame
constexpr uint32_t kCount = 0x2C;     // byte: stored points, 0..7
constexpr uint32_t kRing = 0x2D;      // byte: where the next point goes, 0..6
constexpr uint32_t kPoints = 0x30;    // address of the point ring (a spare ProcessRecord)
constexpr uint32_t kFactor = 0x34;    // f32 motion factor
// The ring: 7 points of three s16 in console order (x, height, y), point i at 6 i.
constexpr uint32_t kRingPoints = 7;
constexpr uint32_t kPointBytes = 6;
}  // namespace trail_spark

constexpr int32_t kTrailSparkKind = 43;

// Read-only data of the game.
constexpr uint32_t kSparkStartRange = 0x800729C0;     // f32: start offset range of a single spark
constexpr uint32_t kSparkJitterX = 0x800729C4;        // f32 jitter ranges
constexpr uint32_t kSparkJitterOffset = 0x800729C8;   // f32
constexpr uint32_t kSparkJitterHeight = 0x800729CC;
constexpr uint32_t kSparkJitterY = 0x800729D0;
constexpr uint32_t kSparkGravity = 0x800729D4;        // f32 per frame
constexpr uint32_t kSpraySpeedFactor = 0x800729D8;    // f32
constexpr uint32_t kSprayDirectionOffset = 0x800729DC;
constexpr uint32_t kSprayRangeX = 0x800729E0;
constexpr uint32_t kSprayRangeHeight = 0x800729E4;
constexpr uint32_t kSprayRangeY = 0x800729E8;
constexpr uint32_t kSprayStartRange = 0x800729EC;
constexpr uint32_t kSparkRibbonShape = 0x80114E84;    // RibbonShape of the trail

void spawnTrailSpark(uint8_t* rdram, quorl_context* ctx);       // 0x800A3248
void trailSparkUpdate(uint8_t* rdram, quorl_context* ctx);      // 0x800A3368
void trailSparkDraw(uint8_t* rdram, quorl_context* ctx);        // 0x800A3560
void spawnTrailSparkSpray(uint8_t* rdram, quorl_context* ctx);  // 0x800A3758

}  // namespace game::weapons
