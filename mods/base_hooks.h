#pragma once
// Hooks on game functions that no mod's own code carries: the hooked functions are translated
// again from their MIPS code, now with their hook calls, and their ahead-of-time native entries
// overwritten with a jump to the new code. A hooked function that the base build itself patches
// (a built-in patch function of the fixed sections) is re-translated from the patch-data image
// instead.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "mods/code_handle.h"
#include "mods/loading.h"

namespace quorl::mods {

struct HookPatchSection {
  uint32_t rom = 0;
  uint32_t vram = 0;
  uint16_t index = 0;  // in its section table
  size_t first_function = 0;
  size_t first_relocation = 0;
  bool relocatable = false;
};

struct HookPatchFunction {
  uint32_t offset = 0;  // inside its section
  uint32_t size = 0;    // bytes of MIPS code
};

struct HookPatchRelocation {
  uint32_t offset = 0;
  uint32_t target_section = 0;
  uint32_t target_offset = 0;
  uint32_t type = 0;
};

// A request on a game function that the base build patches: the built-in patch function (fixed
// section row, function index) takes the hook instead.
struct DeferredHookRequest {
  std::pair<uint16_t, size_t> builtin;
  BaseHookRequest request;
};

// The hooked functions gathered for one translation; functions are grouped by section.
struct HookPatchSet {
  std::vector<HookPatchSection> sections;
  std::vector<HookPatchFunction> functions;
  std::vector<HookPatchRelocation> relocations;
  std::vector<quorl_func*> native_entries;  // per function: the native entry to overwrite
  FunctionHookMap entry_hooks;
  FunctionHookMap return_hooks;
  std::vector<DeferredHookRequest> deferred;
};

// Patch code for every request (sorted by section, then address), stored in the context's
// `base_patch_code` and `builtin_patch_hook_code`; each overwritten entry's bytes are saved in
// `hook_patched_entries`. Empty on success.
std::vector<ModLoadErrorDetails> apply_base_function_hooks(ModContext& context,
                                                           std::span<const BaseHookRequest> requests,
                                                           const SectionIndexMap& section_index_map,
                                                           const BasePatchMap& base_patch_map,
                                                           std::span<const uint8_t> base_image);

// Over the game's code sections; requests on base-patched functions are deferred.
std::vector<ModLoadErrorDetails> collect_hooked_base_functions(std::span<const BaseHookRequest> requests,
                                                               const SectionIndexMap& section_index_map,
                                                               const BasePatchMap& base_patch_map, HookPatchSet& set);
// Over the built-in patch sections, found by their offset in the patch-data image.
std::vector<ModLoadErrorDetails> collect_hooked_patch_functions(std::span<const BaseHookRequest> requests,
                                                                const SectionIndexMap& patch_sections_by_rom,
                                                                HookPatchSet& set);

// A translator context of the set's functions read from `image`: sections "patch_section_<i>",
// functions "patch_function_<j>" numbered across all sections. False when a function's code lies
// outside the image.
bool name_patch_sections(const HookPatchSet& set, std::span<const uint8_t> image, Mipsforge::Context& context);

// Translates the set in patch mode, binds its calls into the game and overwrites each native entry
// with a jump to its new code (saving the bytes in `saved_entries`). Null, with nothing patched,
// on failure.
std::unique_ptr<ModCodeHandle> build_patch_code(const HookPatchSet& set, std::span<const uint8_t> image,
                                                std::unordered_map<quorl_func*, PatchedEntry>& saved_entries);

}  // namespace quorl::mods
