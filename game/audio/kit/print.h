#pragma once
// The console C library's formatted output: sprintf over the formatting engine printFormatted,
// its field formatter _Putfld and the integer and floating formatters. The conversions follow
// ISO C's printf, with the console library's own rules:
//   - qualifiers 'h', 'l', 'L' and 'll' (= 'L'); 'l' is 32 bits and sign-extends the value for
//     'o', 'u', 'x' and 'X'; 'L' on a floating conversion still takes a double; 'hh', 'j', 'z' and
//     't' are no qualifiers;
//   - the hash flag gives 'o' and 'u' a '0' prefix and 'x', 'X' a "0x" or "0X" prefix, also for 0;
//   - 'p' prints the pointer sign-extended to 64 bits like 'x'; 'n' stores 16 bits with 'h' and
//     64 bits with 'L';
//   - floating digits come from a scaled generation in double (at most 19 digit positions,
//     decimal round-half-up, no rounding when no digit position is left); subnormal values print
//     as zero, infinities and NaNs as the game's three-character texts; 'F', 'a' and 'A', and
//     every unknown conversion character, print themselves, padded to the width;
//   - width and precision digits stop counting once the value reaches 999.
// A format ending in a lone '%' ends there: nothing is printed for it.
//
// The values after the format lie in the console's argument area (a2, a3, then the caller's
// stack words from sp+0x10): a value of up to 4 bytes at the next multiple of 4, a 64-bit value or
// a double at the next multiple of 8.
#include <cstdint>
#include <initializer_list>

#include "game/audio/contract.h"
#include "runtime/quorl.h"

namespace game::kit {

constexpr uint32_t kCopyToBuffer = 0x80110020;
constexpr uint32_t kSprintf = audio::kSprintf.vram;
constexpr uint32_t kPutfld = 0x80112110;
constexpr uint32_t kPrintFormatted = 0x80112780;
constexpr uint32_t kLayoutFloat = 0x80112DD0;
constexpr uint32_t kFormatFloat = 0x80113340;
constexpr uint32_t kFormatInteger = 0x80113A20;

// a0 destination, a1 format, the values from a2 on -> v0 = characters written; the text is
// terminated (the terminator is not counted). The destination has no bound.
void sprintf(uint8_t* rdram, quorl_context* ctx);
// a0 destination, a1 source, a2 count -> v0 = destination + count (sprintf's output function).
void copyToBuffer(uint8_t* rdram, quorl_context* ctx);
// a0 console address of the output function, a1 its running argument, a2 format, a3 address of
// the first value -> v0 = characters produced. The output function takes a0 running argument,
// a1 text, a2 count (at least 1) and gives the next running argument in v0; 0 ends the output.
void printFormatted(uint8_t* rdram, quorl_context* ctx);
// s0 field record, a1 conversion character, a2 address of the word holding the value pointer, a3
// field buffer -> none: takes the value, fills the record's texts and counts.
void _Putfld(uint8_t* rdram, quorl_context* ctx);
// a0 field record, a1 conversion character -> none: the digits of an integer conversion.
void formatInteger(uint8_t* rdram, quorl_context* ctx);
// a0 field record, a1 conversion character -> none: the digits of a floating conversion.
void formatFloat(uint8_t* rdram, quorl_context* ctx);
// s0 field record, s1 first significant digit, s2 decimal exponent, s3 significant digit count
// (16-bit each), s4 conversion character -> none: the fixed or exponential layout.
void layoutFloat(uint8_t* rdram, quorl_context* ctx);

// sprintf for a destination of `capacity` bytes: the registers and stack words as for sprintf
// (a0 destination, a1 format, the values from a2 on); stores at most capacity - 1 characters and
// the terminator (nothing at all when capacity is 0). Returns, and leaves in v0, the count sprintf
// would give.
uint32_t boundedSprintf(uint8_t* rdram, quorl_context* ctx, uint32_t capacity);
// The same with the arguments a0.. from `args` and the words `stack` from sp + 0x10 (the caller's
// frame must have room for them), as game::call passes them.
uint32_t boundedSprintf(uint8_t* rdram, quorl_context* ctx, uint32_t capacity, std::initializer_list<uint32_t> args,
                        std::initializer_list<uint32_t> stack = {});

}  // namespace game::kit
