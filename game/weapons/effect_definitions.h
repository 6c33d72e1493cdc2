#pragma once
// EffectDefinition: the read-only record of one visual effect in the game's data. Callers hand its
// address to the effect spawner (func_800A5BD8, game/weapons/contract.h); the effect's process
// keeps the address in its owner word (+0x0C) and reads its parameters from it while it runs.
//
// Word +0 is the effect kind 1..12; the other fields depend on the kind. Offsets are from the start
// of the definition; bytes are unsigned unless called signed; durations are frame counts compared
// with frameCounter. Definitions are read from console memory at every use, never cached.
#include <cstdint>

namespace game::weapons {

namespace effect_definition {

constexpr uint32_t kKind = 0x00;  // s32: the effect kind below

// The effect kinds and the process kind that plays each (0 = no process of its own).
enum EffectKind : int32_t {
  kSequence = 1,       // process kind 52
  kTimedModel = 2,     // process kind 53
  kPointLight = 3,     // process kind 54
  kKeyframed = 4,      // process kind 51
  kShockwave = 5,      // process kind 23
  kLightingFlash = 6,  // process kind 45
  kScreenFlash = 7,    // process kind 46
  kAreaDamage = 8,     // no process: a grid broadcast of message 3
  kDebris = 9,         // no process here: a burst of kind-62 pieces
  kRisingPuff = 10,    // process kind 55
  kEmitter = 11,       // process kind 56
  kSparkSpray = 12,    // no process here: a spray of kind-43 trail sparks
};
constexpr int32_t kFirstKind = kSequence, kLastKind = kSparkSpray;

// 1: a timeline of sub-effects.
namespace sequence {
constexpr uint32_t kEntries = 0x04;  // address of the SequenceEntry array
}  // namespace sequence

// SequenceEntry: 28 bytes each. An effect entry spawns a sub-effect around the sequence's
// position; a repeat entry (kRepeatMark in +0x14) rewinds the clock and steps back over a block;
// an entry whose +0x14 is 0 ends the sequence.
namespace sequence_entry {
constexpr uint32_t kBytes = 28;
constexpr uint32_t kDue = 0x00;       // f32: due time on the sequence clock
constexpr uint32_t kAlong = 0x04;     // f32: offset along the angle; repeat: least clock rewind
constexpr uint32_t kAcross = 0x08;    // f32: offset across the angle; repeat: greatest clock rewind
constexpr uint32_t kHeight = 0x0C;    // f32: height offset
constexpr uint32_t kAngle = 0x10;     // u16: added to the sequence's angle
constexpr uint32_t kEffect = 0x14;    // sub-effect definition; 0 = end, kRepeatMark = repeat entry
constexpr uint32_t kExtra = 0x18;     // sub-effect extra (kUseDefault: the sequence's); repeat: RepeatSpec
constexpr uint32_t kRepeatMark = 0xFFFFFFFF;
constexpr uint32_t kUseDefault = 0xFFFFFFFF;
}  // namespace sequence_entry

// RepeatSpec: 3 bytes. A least count of kForever repeats the block without end.
namespace repeat_spec {
constexpr uint32_t kLeast = 0, kGreatest = 1, kStepBack = 2;
constexpr uint8_t kForever = 0xFF;
}  // namespace repeat_spec

// 2: a timed model (explosion ball, flash, or a beam when an end point is given).
namespace timed_model {
constexpr uint32_t kPrimStart = 0x04, kEnvStart = 0x08, kPrimEnd = 0x0C, kEnvEnd = 0x10;  // RGBA bytes
constexpr uint32_t kSizeStart = 0x14, kSizeEnd = 0x18;                                      // f32
constexpr uint32_t kHeightStart = 0x1C, kHeightEnd = 0x20;                                  // f32 offsets
constexpr uint32_t kDuration = 0x24;  // s32 frames
constexpr uint32_t kSpin = 0x28;      // u16 angle units per frame
constexpr uint32_t kModel = 0x2C;     // s32 model number (modelTable index)
constexpr uint32_t kNext = 0x30;      // next definition, 0 = none
}  // namespace timed_model

// 3: a point light.
namespace point_light {
constexpr uint32_t kColour = 0x04;    // red, green, blue bytes
constexpr uint32_t kRange = 0x07;     // byte
constexpr uint32_t kDuration = 0x08;  // s32 frames
}  // namespace point_light

// 4: keyframed sprites (GrowKey and FadeKey lists, each ended by a key whose first time is
// negative).
namespace keyframed {
constexpr uint32_t kDuration = 0x04;  // s32 frames
constexpr uint32_t kSize = 0x08;      // f32 base size, also the (unscaled) visibility radius
constexpr uint32_t kGrowKeys = 0x0C;  // address of the GrowKey list, 0 = none
constexpr uint32_t kFadeKeys = 0x10;  // address of the FadeKey list, 0 = none
}  // namespace keyframed

// FadeKey: 40 bytes; size factor and alpha over two segments t0..t1..t2.
namespace fade_key {
constexpr uint32_t kBytes = 40;
constexpr uint32_t kTimes = 0x00;  // f32 t0, t1, t2
constexpr uint32_t kSizes = 0x0C;  // f32 size factors at t0, t1, t2
constexpr uint32_t kAlphas = 0x18;  // bytes at t0, t1, t2
constexpr uint32_t kEnv = 0x1B;     // red, green, blue bytes
constexpr uint32_t kPrim = 0x1E;    // red, green, blue bytes
constexpr uint32_t kModel = 0x24;   // s32 model number
}  // namespace fade_key

// GrowKey: 28 bytes; grows over t0..t1, holds, shrinks over t2..t3.
namespace grow_key {
constexpr uint32_t kBytes = 28;
constexpr uint32_t kTimes = 0x00;   // f32 t0, t1, t2, t3
constexpr uint32_t kFrames = 0x10;  // u16: the instance value at u = 1
constexpr uint32_t kEnv = 0x12;     // red, green, blue bytes
constexpr uint32_t kPrim = 0x15;    // red, green, blue bytes (alpha 0xFF)
constexpr uint32_t kModel = 0x18;   // s32 model number
}  // namespace grow_key

// 5: a shockwave model (rings and blasts), optionally carrying the running area message.
namespace shockwave {
constexpr uint32_t kPrimStart = 0x04, kEnvStart = 0x08, kPrimEnd = 0x0C, kEnvEnd = 0x10;  // RGBA bytes
constexpr uint32_t kWidthStart = 0x14, kWidthEnd = 0x18;                                    // f32
constexpr uint32_t kTallStart = 0x1C, kTallEnd = 0x20;                                      // f32
constexpr uint32_t kDuration = 0x24;     // s32 frames
constexpr uint32_t kSpin = 0x28;         // u16 per frame
constexpr uint32_t kAreaMessage = 0x2A;  // byte: not 0 = may carry the area message
constexpr uint32_t kModel = 0x2C;        // s32
constexpr uint32_t kSecondModel = 0x30;  // s32, kNoModel = none
constexpr uint32_t kNext = 0x34;         // next definition, 0 = none
constexpr int32_t kNoModel = 0x107;
}  // namespace shockwave

// 6: a lighting flash.
namespace lighting_flash {
constexpr uint32_t kLight1 = 0x04;    // red, green, blue of directional light 1
constexpr uint32_t kLight2 = 0x0A;    // of directional light 2
constexpr uint32_t kScene = 0x10;     // scene colour
constexpr uint32_t kAmbient = 0x19;   // the zone's ambient colour
constexpr uint32_t kDuration = 0x1C;  // s32 frames
}  // namespace lighting_flash

// 7: a screen flash.
namespace screen_flash {
constexpr uint32_t kColour = 0x04;    // red, green, blue
constexpr uint32_t kDuration = 0x08;  // s32 frames
}  // namespace screen_flash

// 8: area damage through a grid broadcast.
namespace area_damage {
constexpr uint32_t kHalfExtent = 0x06;  // s16: half extent of the query box
constexpr uint32_t kAmount = 0x08;      // s32 damage value
}  // namespace area_damage

// 9: a burst of debris pieces.
namespace debris {
constexpr uint32_t kCount = 0x04;  // s32 pieces before scaling
constexpr uint32_t kSpeed = 0x08;  // f32 before scaling
}  // namespace debris

// 10: a rising puff of smoke.
namespace rising_puff {
constexpr uint32_t kDuration = 0x04;                        // s32 frames
constexpr uint32_t kDivisorStart = 0x08, kDivisorEnd = 0x0C;  // f32 size divisors
constexpr uint32_t kHeightStart = 0x10, kHeightEnd = 0x14;    // f32 height factors
constexpr uint32_t kPrimStart = 0x18, kEnvStart = 0x1C, kPrimEnd = 0x20, kEnvEnd = 0x24;  // RGBA
constexpr uint32_t kModel = 0x28;  // s32
constexpr uint32_t kNext = 0x2C;   // next definition, 0 = none
}  // namespace rising_puff

// 11: an emitter that sprinkles one sub-effect around its position.
namespace emitter {
constexpr uint32_t kDuration = 0x04;     // s32 frames
constexpr uint32_t kSpread = 0x08;       // f32 horizontal
constexpr uint32_t kRise = 0x0C;         // f32 vertical spread
constexpr uint32_t kChance = 0x10;       // f32 spawn probability per frame
constexpr uint32_t kSubEffect = 0x14;    // sub-effect definition
}  // namespace emitter

// 12: a spray of trail sparks.
namespace spark_spray {
constexpr uint32_t kLeast = 0x04;    // s32
constexpr uint32_t kGreatest = 0x08;  // s32
constexpr uint32_t kColours = 0x0C;  // four colours of red, green, blue
}  // namespace spark_spray

}  // namespace effect_definition

// Definitions at fixed places of the game's data.
constexpr uint32_t kDebrisTrailEffect = 0x80115C38;  // the trail every debris piece starts

}  // namespace game::weapons
