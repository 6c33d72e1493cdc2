#pragma once
// Function analysis ahead of translation: finds a function's jump tables (a load from a table of
// code addresses followed by `jr`) by tracking how each register and stack word was built, and
// checks the function's stack accesses.
#include <cstdint>
#include <span>
#include <vector>

#include "mods/translator/context.h"
#include "mods/translator/decoder.h"

namespace Mipsforge {

// What is known about one register or stack word. A cleared record knows nothing.
struct RegisterTrack {
  uint32_t hi_value = 0;  // set by lui: imm << 16
  int32_t lo_value = 0;   // the one addiu after the lui
  uint32_t add_address = 0;  // the addu that added an index register
  uint8_t added_register = 0;
  uint32_t got_offset = 0;  // offset into the global offset table
  bool has_hi = false;
  bool has_lo = false;
  bool has_added = false;
  bool has_got_offset = false;
  uint32_t load_address = 0;  // the lw that loaded a table word
  uint32_t load_add_address = 0;
  uint32_t loaded_from = 0;  // table address (through the GOT: the load's immediate)
  uint8_t load_added_register = 0;
  bool holds_table_word = false;
  bool holds_got_table_word = false;
};

struct JumpTableInfo {
  uint32_t address = 0;
  uint32_t index_register = 0;
  uint32_t rom = 0;
  uint32_t load_address = 0;
  uint32_t add_address = 0;
  uint32_t jr_address = 0;
  uint16_t section_index = 0;
  uint32_t got_offset = 0;
  bool via_got = false;
  std::vector<uint32_t> entries;
};

// Applies one instruction to the 32 register records and the stack words; appends a table when
// it is a table dispatch. False after a message on the error stream for an invalid stack access.
bool track_register_state(const Instruction& instr, const Function& function, std::vector<JumpTableInfo>& tables,
                          std::span<RegisterTrack, 32> registers, std::vector<RegisterTrack>& stack, bool has_got);

// Finds and sizes the jump tables of `function` (whose decoded instructions are `instructions`,
// one per word) into `tables` (empty on entry). False after a message. Table and GOT words are
// read only inside the context's code image.
bool analyze_jump_tables(const Context& context, const Function& function, std::span<const Instruction> instructions,
                         std::vector<JumpTableInfo>& tables);

}  // namespace Mipsforge
