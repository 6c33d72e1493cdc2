#pragma once
// Timed model effects: one model (or two) whose size, colours and spin follow the effect's
// normalised time u = (frameCounter - start) / duration, and which may chain into a next
// definition when the duration has passed.
//   - process kind 53 (effect kind 2): explosion balls and flashes, or a beam stretched to an end
//     point; a next definition of its own kind continues in place, the spin it reached folded into
//     its base angle;
//   - process kind 55 (effect kind 10): a rising puff of smoke with a fixed spin of 512 units per
//     frame of the global counter; a next kind-10 definition restarts it in place;
//   - process kind 23 (effect kind 5): rings and blasts drawn as model parts. While it carries the
//     running area message it drives the message's wave with its growing radius every update, and
//     gives the message's level back when it ends.
// Records are laid out in game/weapons/effect_spawner.h, definitions in effect_definitions.h.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

// Read-only floats: the split constants of the float-to-unsigned colour conversions, the first for
// the env colour, the second for the prim colour; and the shockwave's matrix template (a MatrixF
// and its cache word).
constexpr uint32_t kTimedModelEnvSplit = 0x80072A3C, kTimedModelPrimSplit = 0x80072A40;
constexpr uint32_t kRisingPuffEnvSplit = 0x80072A44, kRisingPuffPrimSplit = 0x80072A48;
constexpr uint32_t kShockwaveMatrixTemplate = 0x80072AA0;
constexpr uint32_t kShockwaveEnvSplit = 0x80072AE4, kShockwavePrimSplit = 0x80072AE8;

// The rising puff's spin per frame of frameCounter.
constexpr uint32_t kRisingPuffSpin = 512;

void timedModelEffectUpdate(uint8_t* rdram, quorl_context* ctx);  // 0x800A4924
void risingPuffUpdate(uint8_t* rdram, quorl_context* ctx);        // 0x800A49D0
void timedModelEffectDraw(uint8_t* rdram, quorl_context* ctx);    // 0x800A4A7C
void risingPuffDraw(uint8_t* rdram, quorl_context* ctx);          // 0x800A4D84
void shockwaveEffectUpdate(uint8_t* rdram, quorl_context* ctx);   // 0x800A5744
void shockwaveEffectDraw(uint8_t* rdram, quorl_context* ctx);     // 0x800A5858

}  // namespace game::weapons
