#pragma once
// The console library routines the runtime replaces: one native wrapper per console address.
// A wrapper reads the MIPS arguments from the register context, calls the runtime's body and
// writes the MIPS results back. Several addresses share a wrapper.
#include <cstdint>
#include <span>

#include "runtime/quorl.h"

namespace tessim {

struct ReplacementSlot {
  uint32_t vram;
  quorl_func* func;
};

// All 64 replacement slots in address order, for the translated function table (entries of
// MIPS size 0) and for test sections.
std::span<const ReplacementSlot> replacement_slots();

// The one function of the slots that do nothing.
void empty_replacement_quorl(uint8_t* rdram, quorl_context* ctx);
// The routines that answer 0 (osAiGetStatus, osSpTaskYielded and one more).
void answer_zero_quorl(uint8_t* rdram, quorl_context* ctx);

}  // namespace tessim
