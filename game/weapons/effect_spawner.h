#pragma once
// The effect spawner: the one entry of every visual effect. It reads the effect kind of an
// EffectDefinition (game/weapons/effect_definitions.h) and spawns the process that plays it with
// its first words, or hands the effect on (area damage, debris, spark sprays). Beside it: the
// table-driven area blast, the spin-direction toggle that alternates the turn of spinning effects,
// and one direct spawn entry per effect process.
//
// A spawn that gets no record from the pool writes nothing, draws no random number and leaves the
// toggle as it is.
#include <cstdint>

#include "game/weapons/effect_definitions.h"
#include "runtime/quorl.h"

namespace game::weapons {

// Process kinds of the effects.
constexpr int32_t kEffectSequenceKind = 52, kTimedModelEffectKind = 53, kPointLightEffectKind = 54,
                  kKeyframedEffectKind = 51, kShockwaveEffectKind = 23, kLightingFlashKind = 45,
                  kScreenFlashKind = 46, kRisingPuffKind = 55, kEffectEmitterKind = 56;

// The per-kind words of the effect processes as the spawner writes them. Every effect keeps its
// EffectDefinition in the owner word +0x0C.
namespace effect_record {
constexpr uint32_t kDefinition = 0x0C;
}  // namespace effect_record

// EffectSequenceKind52.
namespace sequence_record {
constexpr uint32_t kClock = 0x10;     // f32, from 0, advanced by frameTimeScale
constexpr uint32_t kIndex = 0x14;     // s32: next SequenceEntry
constexpr uint32_t kExtra = 0x18;     // default extra of the sub-effects
constexpr uint32_t kPosition = 0x1C;  // f32 x, y, height
constexpr uint32_t kAngle = 0x28;     // u16
constexpr uint32_t kZone = 0x2A;      // byte
constexpr uint32_t kRepeat = 0x2C;    // s32 repeat counter, 0 = no block open
constexpr uint32_t kScale = 0x30;     // f32
}  // namespace sequence_record

// TimedModelEffectKind53.
namespace timed_model_record {
constexpr uint32_t kStart = 0x10;     // s32 frame
constexpr uint32_t kPosition = 0x14;  // f32 x, y, height
constexpr uint32_t kAngle = 0x20;     // u16, passed on when chaining
constexpr uint32_t kSpinBase = 0x22;  // u16, drawn at spawn
constexpr uint32_t kZone = 0x24;      // byte
constexpr uint32_t kSpinSign = 0x25;  // s8 from effectSideToggle
constexpr uint32_t kHasEnd = 0x26;    // byte: 1 = stretched to the end point
constexpr uint32_t kEnd = 0x28;       // f32 x, y, height
constexpr uint32_t kScale = 0x34;     // f32
}  // namespace timed_model_record

// PointLightEffectKind54.
namespace point_light_record {
constexpr uint32_t kStart = 0x10, kPosition = 0x14, kZone = 0x20;
}  // namespace point_light_record

// KeyframedEffectKind51.
namespace keyframed_record {
constexpr uint32_t kStart = 0x10;     // s32 frame
constexpr uint32_t kPosition = 0x14;  // f32 x, y, height
constexpr uint32_t kZone = 0x20;      // byte
constexpr uint32_t kReverse = 0x21;   // byte: not 0 plays the keys backwards
constexpr uint32_t kScale = 0x24;     // f32
}  // namespace keyframed_record

// ShockwaveEffectKind23.
namespace shockwave_record {
constexpr uint32_t kStart = 0x10;        // s32 frame
constexpr uint32_t kPosition = 0x14;     // f32 x, y, height
constexpr uint32_t kScale = 0x20;        // f32
constexpr uint32_t kSpinBase = 0x24;     // u16, drawn at spawn
constexpr uint32_t kZone = 0x26;         // byte
constexpr uint32_t kAreaMessage = 0x27;  // byte: 1 = carries the running area message
constexpr uint32_t kSpinSign = 0x28;     // s8
}  // namespace shockwave_record

// LightingFlashKind45 and ScreenFlashKind46.
namespace lighting_flash_record {
constexpr uint32_t kStart = 0x10, kZone = 0x14;
}  // namespace lighting_flash_record
namespace screen_flash_record {
constexpr uint32_t kStart = 0x10;
}  // namespace screen_flash_record

// RisingPuffKind55.
namespace rising_puff_record {
constexpr uint32_t kStart = 0x10;     // s32 frame
constexpr uint32_t kPosition = 0x14;  // f32 x, y, height (the height rises)
constexpr uint32_t kSpinBase = 0x20;  // u16, drawn at spawn
constexpr uint32_t kZone = 0x22;      // byte
constexpr uint32_t kSpinSign = 0x23;  // s8
constexpr uint32_t kSize = 0x24;      // f32: random factor x base size
constexpr uint32_t kTall = 0x28;      // f32: random factor x base height
constexpr uint32_t kRise = 0x2C;      // f32: random factor x base rise speed
}  // namespace rising_puff_record

// EffectEmitterKind56.
namespace emitter_record {
constexpr uint32_t kStart = 0x10;     // s32 frame
constexpr uint32_t kPosition = 0x14;  // f32 x, y, height
constexpr uint32_t kZone = 0x20;      // byte
constexpr uint32_t kScale = 0x24;     // f32
}  // namespace emitter_record

// Game data: the spin sign (s8) that every spinning effect flips, the blast definitions by index
// (0 = none) and the blast index that also starts an area message.
constexpr uint32_t kEffectSideToggle = 0x80114E30;
constexpr uint32_t kAreaBlastEffects = 0x80114E94;
constexpr uint32_t kMessageBlastIndex = 3;

// Read-only floats of the rising puff's random factors: the spawner's per-axis ranges and their
// common offset, and the single range and offset of spawnRisingPuff.
constexpr uint32_t kPuffRangeX = 0x80072B20, kPuffOffset = 0x80072B24, kPuffRangeY = 0x80072B28,
                   kPuffRangeRise = 0x80072B2C;
constexpr uint32_t kDirectPuffRange = 0x800729F8, kDirectPuffOffset = 0x800729FC;

// The angle draws of the spinning effects: randInt reduced modulo this.
constexpr uint32_t kAngleDrawModulus = 65535;

void func_800A5BD8(uint8_t* rdram, quorl_context* ctx);           // 0x800A5BD8
void areaBlast(uint8_t* rdram, quorl_context* ctx);               // 0x800A60E0
void flipEffectSide(uint8_t* rdram, quorl_context* ctx);          // 0x800A2EF0
void spawnEffectSequence(uint8_t* rdram, quorl_context* ctx);     // 0x800A2F0C
void spawnEffectEmitter(uint8_t* rdram, quorl_context* ctx);      // 0x800A396C
void spawnTimedModelEffect(uint8_t* rdram, quorl_context* ctx);   // 0x800A3B68
void spawnRisingPuff(uint8_t* rdram, quorl_context* ctx);         // 0x800A3C8C
void spawnShockwaveEffect(uint8_t* rdram, quorl_context* ctx);    // 0x800A3DC8
void spawnLightingFlash(uint8_t* rdram, quorl_context* ctx);      // 0x800A3ED0
void spawnScreenFlash(uint8_t* rdram, quorl_context* ctx);        // 0x800A3F2C
void spawnKeyframedEffect(uint8_t* rdram, quorl_context* ctx);    // 0x800A3F78
void spawnPointLightEffect(uint8_t* rdram, quorl_context* ctx);   // 0x800A4018

}  // namespace game::weapons
