#pragma once
// The console kit's helpers for signed and unsigned 64-bit values, which travel as register pairs
// with the high word first (a0:a1, a2:a3; a result in v0:v1).
#include <cstdint>

#include "runtime/quorl.h"

namespace game::kit {

constexpr uint32_t kDivideU64WithRemainder = 0x80113E30;

// a0:a1 a, a2:a3 b (signed) -> v0 = 0 when a < b, 1 when a = b, 2 when a > b.
void compareS64(uint8_t* rdram, quorl_context* ctx);
// a0:a1 signed value -> f0 = the value rounded once to single precision in the current rounding
// mode. Works in double with the game's constants 2^32 (0x800774E0, 0x800774F0) and 65536.0
// (0x800774E8).
void s64ToFloat(uint8_t* rdram, quorl_context* ctx);
// a0:a1 n, a2:a3 d (unsigned), sp+0x10 address of a 64-bit remainder or 0 -> v0:v1 = n / d and
// n mod d stored at the address (high word first). A zero divisor raises the console break.
void divideU64WithRemainder(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::kit
