#pragma once
// The functions the runtime exports to mods besides the heap's: the configuration, save-file,
// folder, version and dependency exports, the hook return-value exports, and the two routines
// that move strings between console memory and the host.
//
// Every export is called as a translated console function: arguments in a0..a2 of the caller's
// context, results in v0 (v1 for the low word of a pair) or f0; 32-bit results sign-extended. An
// export writes no other register. Mods import them from the dependency "*"; the mod-aware ones
// learn the calling mod's index as a third argument.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/quorl.h"

namespace quorl::mods {

// Texts read from console memory stop after this many bytes.
inline constexpr size_t kMaxConsoleStringLength = 0x10000;
// End of the read-write part of console memory, as a console address.
inline constexpr uint32_t kConsoleReadWriteEnd = 0xA0000000u;

// The bytes from the console address in a0 up to the first zero byte. The text also ends at the
// end of the read-write part of console memory or after kMaxConsoleStringLength bytes; a start
// outside that part reads as the empty text.
std::string read_rdram_string(const uint8_t* rdram, const quorl_context* ctx);

// Copies `text` and a zero byte into a new block of the heap inside console memory, (length + 16)
// rounded down to a multiple of 16 bytes, and sets v0 to the block's console address. Without a
// block v0 is 0 and nothing is written.
void return_string_in_rdram(uint8_t* rdram, quorl_context* ctx, std::string_view text);

// Enter the exports in the runtime's registries (runtime/sections.h). The runtime's start-up calls
// them after the heap's exports, in this order.
void register_config_exports();
void register_hook_exports();

}  // namespace quorl::mods
