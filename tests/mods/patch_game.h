#pragma once
// A small synthetic game for the patching tests: native functions built as translated game code
// is (exact and patchable flags), one code section of them with their MIPS code, and a built-in
// patch section (the fixed sections) with its patch-data image.
#include <cstdint>
#include <vector>

#include "runtime/quorl.h"
#include "runtime/sections.h"

namespace patchgame {

constexpr uint32_t kSectionRom = 0x1000;
constexpr uint32_t kSectionVram = 0x80010000;
constexpr uint32_t kSquare = kSectionVram + 0x00;         // v0 = a0 * a0
constexpr uint32_t kSquarePlusOne = kSectionVram + 0x10;  // calls square directly, then v0 + 1
constexpr uint32_t kAdd = kSectionVram + 0x30;            // v0 = a0 + a1
constexpr uint32_t kShared = kSectionVram + 0x40;         // v0 = 0; two rows share the routine
constexpr uint32_t kSharedToo = kSectionVram + 0x50;
constexpr uint32_t kBuiltinDouble = kSectionVram + 0x60;  // v0 = 2 * a0, a built-in patch function
constexpr uint32_t kBuiltinBroken = kSectionVram + 0x70;  // a built-in patch function whose code is missing
constexpr uint32_t kPatchVram = 0x80020000;

void square(uint8_t* rdram, quorl_context* ctx);
void square_plus_one(uint8_t* rdram, quorl_context* ctx);
void add(uint8_t* rdram, quorl_context* ctx);
void shared(uint8_t* rdram, quorl_context* ctx);
void builtin_double(uint8_t* rdram, quorl_context* ctx);
void builtin_broken(uint8_t* rdram, quorl_context* ctx);

// Registers the section and the fixed section with the runtime and loads the section; answers the
// cartridge image that holds the section's MIPS code.
std::vector<uint8_t> install();

}  // namespace patchgame
