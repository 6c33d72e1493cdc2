#pragma once
// The reversible bit scrambles behind progress codes (50 bits) and the front end's entry codes
// (64 bits). A value travels as a register pair: a0 the high word, a1 the low word; results in
// v0 (high) and v1 (low). Step routines take the address of a six-byte tap group in a2.
#include <cstdint>

#include "runtime/quorl.h"

void codeStep64Forward(uint8_t* rdram, quorl_context* ctx);
void codeStep64Backward(uint8_t* rdram, quorl_context* ctx);
void unscrambleEntryCode(uint8_t* rdram, quorl_context* ctx);   // rounds 0..4, forward steps
void scrambleEntryCode(uint8_t* rdram, quorl_context* ctx);     // rounds 4..0, backward steps
void codeStep50Forward(uint8_t* rdram, quorl_context* ctx);
void codeStep50Backward(uint8_t* rdram, quorl_context* ctx);
void scrambleProgressCode(uint8_t* rdram, quorl_context* ctx);  // rounds 0..4, forward steps
void unscrambleProgressCode(uint8_t* rdram, quorl_context* ctx);  // rounds 4..0, backward steps

namespace scramble {

// The tap table: five groups of six bytes, one group per round, from the cartridge's data.
// Each byte names a bit of the value; a group's sixth byte also sets its round's step count.
constexpr uint32_t kTapTableAddr = 0x80114C84;
constexpr uint32_t kGroupCount = 5;
constexpr uint32_t kTapsPerGroup = 6;

// The two constants of the routines, one definition for all eight of them: a round takes its
// group's sixth byte plus kStepOffset steps, and every parity starts from kStartParity. Entry
// codes typed in the front end only match the cartridge's words when these are the console
// game's own values.
constexpr uint32_t kStepOffset = 1;
constexpr uint32_t kStartParity = 0;

}  // namespace scramble
