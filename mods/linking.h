#pragma once
// Making each loaded code mod runnable and linking it: its code handle (translated code or the
// offline mod's native library) with the extra libraries its manifest lists, its functions
// entered in the runtime's function lookup, its imports, callbacks, hooks and section addresses
// bound, and the game functions it replaces overwritten with a jump to its own. All of it runs on
// the game start thread under the mod lock, before game code that could reach a patched entry.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "mods/code_function.h"
#include "mods/errors.h"
#include "mods/manager.h"
#include "mods/runtime_services.h"

namespace quorl::mods {

// Good for version 1; NoSpecifiedApiVersion for all ones; else UnsupportedApiVersion with the
// version in decimal as `detail`.
CodeModLoadError check_api_version(uint32_t version, std::string& detail);

// Loads one extra library of the manifest from the folder that holds the mod (name + ".so"; a
// name that is no mod id is refused before the file system is touched) and enters its exports
// in the mod's `native_library_exports`.
CodeModLoadError check_native_library_api(ModHandle& mod, const NativeLibraryManifest& library, std::string& detail);

// The mod's code handle, its extra libraries and its functions in the runtime's lookup. An
// offline mod ("x.offline.mfm") takes its code from "x.offline.so" beside it; any other is
// translated.
CodeModLoadError create_mod_code_handle(ModContext& context, ModHandle& mod, uint32_t first_event_index,
                                        std::string& detail);

// The function a mod exports under `name`: its translated function first, else one of its native
// libraries'. Empty when it has none.
CodeFunctionRef find_mod_export(const ModHandle& mod, const std::string& name);

CodeModLoadError link_mod_code(ModContext& context, ModHandle& mod, size_t mod_index,
                               const BasePatchMap& base_patch_map, std::string& error);

// What an import of an optional dependency that is not loaded is bound to; `bound` holds the
// import index in its upper and the mod index in its lower 32 bits. Reports the call and ends
// the process with status 1.
[[noreturn]] void unmet_dependency_handler(uint8_t* rdram, quorl_context* ctx, uint64_t bound);

// Overwrites the first 12 bytes of native function `entry` with a jump to `target` (mov rax,
// imm64; jmp rax), saving its first 16 bytes in `saved`. False when the pages cannot be made
// writable.
bool write_entry_jump(quorl_func* entry, quorl_func* target, std::array<uint8_t, 16>& saved);
// Writes saved bytes back over a patched entry.
bool restore_entry(quorl_func* entry, const std::array<uint8_t, 16>& saved);

// "section: 0x1000 func: 0x80001230", naming a game function by section and address.
std::string game_function_text(uint32_t section_rom, uint32_t vram);

// The code half of unloading: every patched entry gets its bytes back, the trampolines are freed
// and the hook and event tables emptied.
void unload_mod_code(ModContext& context);

}  // namespace quorl::mods
