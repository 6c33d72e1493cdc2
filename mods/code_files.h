#pragma once
// Reading a code mod's symbol and binary files and placing its sections in console memory.
#include <cstdint>

#include "mods/errors.h"
#include "mods/exports.h"
#include "mods/manager.h"
#include "mods/runtime_services.h"

namespace quorl::mods {

// Placed mod code and the heap behind it stay below kConsoleReadWriteEnd (mods/exports.h, the end
// of the read-write part of console memory).

// Reads "mod_syms.bin" and "mod_binary.bin" through the mod's file handle into its code context,
// then places each section without a fixed address from `load_address` on (its initialised
// bytes, its zero-filled bytes, then up to a multiple of 16 and 1,024 bytes more), applies the
// 32-bit relocations between the mod's own sections, and sets `size` to the bytes taken. Adds
// the mod's events to `context.event_count` and gives each new hook target a slot.
//
// Refused, before any console byte is written: a symbol file without a binary (2) or the reverse
// (3); a file that does not read (4); a dependency that the manifest does not name (5); sections
// that would pass kConsoleReadWriteEnd, or a 32-bit relocation inside a fixed-address section,
// which is never placed (4).
CodeModLoadError load_mod_code_files(ModContext& context, uint8_t* rdram, const SectionIndexMap& section_index_map,
                                     ModHandle& mod, uint32_t load_address, uint32_t& size);

}  // namespace quorl::mods
