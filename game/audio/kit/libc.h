#pragma once
// The console C library's small routines that the formatted output uses: byte copy, string length
// and search, and the 32- and 64-bit divisions with remainder.
#include <cstdint>

#include "game/audio/contract.h"
#include "runtime/quorl.h"

namespace game::kit {

constexpr uint32_t kMemcpy = 0x801106B0;
constexpr uint32_t kStrlen = audio::kStrlen.vram;
constexpr uint32_t kStrchr = 0x80110704;
constexpr uint32_t kLldiv = 0x80113890;
constexpr uint32_t kLdiv = 0x80113990;

// a0 destination, a1 source, a2 count -> v0 destination. Byte by byte upwards.
void memcpy(uint8_t* rdram, quorl_context* ctx);
// a0 text -> v0 the number of bytes before its terminator.
void strlen(uint8_t* rdram, quorl_context* ctx);
// a0 text, a1 character (low byte) -> v0 the address of its first occurrence, 0 when none; the
// zero byte finds the terminator.
void strchr(uint8_t* rdram, quorl_context* ctx);
// a0 result record, a2:a3 numerator, sp+0x10:sp+0x14 denominator (signed 64-bit, high word first)
// -> the record {quotient high, quotient low, remainder high, remainder low}. The quotient is
// truncated toward zero. A zero denominator raises the console break.
void lldiv(uint8_t* rdram, quorl_context* ctx);
// a0 result record, a1 numerator, a2 denominator (signed 32-bit) -> the record {quotient,
// remainder}. A zero denominator, and the lowest value divided by -1, raise the console break.
void ldiv(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::kit
