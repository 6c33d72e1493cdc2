#pragma once
// Grey puffs (process kind 58) and their emitter (process kind 59). An event script places an
// emitter at a point; in every update, with a chance given by its rate, it releases a puff: a grey
// translucent instanced model whose fade value, size, turn angle and position change by randomly
// disturbed amounts in every update, until its fade value reaches 0. The script keeps the emitter's
// record and pauses or stops it through two flag bytes.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kPuffKind = 58;
constexpr int32_t kPuffEmitterKind = 59;

// ObjectKind58: the per-kind words of a puff.
namespace puff {
constexpr uint32_t kPosition = 0x0C;   // f32 x, y, height
constexpr uint32_t kZone = 0x18;       // byte
constexpr uint32_t kAngle = 0x1A;      // u16 turn angle
constexpr uint32_t kSize = 0x1C;       // f32: the model's scale and the visibility radius
constexpr uint32_t kFade = 0x20;       // f32: the puff ends when it is 0 or below
constexpr uint32_t kGrey = 0x24;       // byte 0..31
constexpr uint32_t kDirection = 0x25;  // byte: 1 the angle grows, 0 it shrinks
}  // namespace puff

// ObjectKind59: the per-kind words of an emitter.
namespace puff_emitter {
constexpr uint32_t kPosition = 0x0C;  // f32 x, y, height
constexpr uint32_t kZone = 0x18;      // byte
constexpr uint32_t kRate = 0x1C;      // f32
constexpr uint32_t kPaused = 0x20;    // byte: not 0 = no puffs
constexpr uint32_t kStopped = 0x21;   // byte: not 0 = the emitter ends
}  // namespace puff_emitter

// Read-only floats of the game.
constexpr uint32_t kPuffStepRange = 0x80077350;  // A: range of the fade, growth, turn and y draws
constexpr uint32_t kPuffStepBase = 0x80077354;   // B: base of the fade, growth and turn steps
constexpr uint32_t kPuffFadeFactor = 0x80077358;
constexpr uint32_t kPuffGrowthFactor = 0x8007735C;
constexpr uint32_t kPuffTurnUpFactor = 0x80077360, kPuffTurnUpSplit = 0x80077364;
constexpr uint32_t kPuffTurnDownFactor = 0x80077368, kPuffTurnDownSplit = 0x8007736C;
constexpr uint32_t kPuffDriftXRange = 0x80077370;
constexpr uint32_t kPuffDriftBase = 0x80077374;  // E: base of the x and y drift
constexpr uint32_t kPuffRiseRange = 0x80077378, kPuffRiseBase = 0x8007737C;
constexpr uint32_t kPuffAlphaFactor = 0x80077380, kPuffAlphaSplit = 0x80077384;
// A single puff's size draw range, size base, size factor and start fade value.
constexpr uint32_t kPuffSizeRange = 0x80077388, kPuffSizeBase = 0x8007738C, kPuffSizeFactor = 0x80077390;
constexpr uint32_t kPuffStartFade = 0x80077394;
// P: the emitter's chance range, also the start fade value of its puffs; then the size draw range,
// size base and size factor of its puffs.
constexpr uint32_t kEmitterChance = 0x80077398;
constexpr uint32_t kEmitterSizeRange = 0x8007739C, kEmitterSizeBase = 0x800773A0, kEmitterSizeFactor = 0x800773A4;
constexpr uint32_t kPuffModelWord = 0x803A53B0;  // modelTable entry 4

void objectKind58Update(uint8_t* rdram, quorl_context* ctx);  // 0x800F7650
void objectKind58Draw(uint8_t* rdram, quorl_context* ctx);    // 0x800F7870
void spawnObjectKind58(uint8_t* rdram, quorl_context* ctx);   // 0x800F799C
void objectKind59Update(uint8_t* rdram, quorl_context* ctx);  // 0x800F7A80
void spawnObjectKind59(uint8_t* rdram, quorl_context* ctx);   // 0x800F7BA4

}  // namespace game::objects
