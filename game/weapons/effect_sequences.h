#pragma once
// Composite effects that start other effects through the spawner: the effect sequence (process
// kind 52), a timeline of sub-effects placed around its position with repeat blocks, and the
// emitter (process kind 56), which sprinkles one sub-effect at random places for its duration.
// Sub-effects are processes of their own; they are not told when their parent ends.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

// Read-only floats of the emitter: the range of its chance draw and the divisor of its spread.
constexpr uint32_t kEmitterChanceRange = 0x800729F0;
constexpr uint32_t kEmitterSpreadDivisor = 0x800729F4;

// The loop steps one sequence update may take. A repeat block that can never end inside one update
// (least count 0xFF, or both counts 0, with a clock rewind of 0) ends its sequence here; game data
// never comes near it.
constexpr int32_t kSequenceStepLimit = 65536;

void effectSequenceUpdate(uint8_t* rdram, quorl_context* ctx);  // 0x800A2FBC
void effectEmitterUpdate(uint8_t* rdram, quorl_context* ctx);   // 0x800A39FC

}  // namespace game::weapons
