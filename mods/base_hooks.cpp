/*
 * Turns sorted hook requests into newly translated copies of the hooked functions and diverts the
 * native entries to them. Requests are gathered into a HookPatchSet, the set is laid out as a
 * translator context with code read from an image, and the result is bound before any entry is
 * overwritten. This path runs over the game's sections and, for functions that the base build
 * patches, again over the fixed sections with the patch-data image. Position is the shared key:
 * function i of the set is also function i of the context, the handle and the native entry list.
 */
#include "mods/base_hooks.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#include "mods/linking.h"
#include "runtime/sections.h"

namespace quorl::mods {
namespace {

// How the two kinds of section table are read.
struct SectionTable {
  uint32_t (*vram)(uint16_t index);
  std::pair<const Relocation*, size_t> (*relocs)(uint16_t index);
  bool (*entry)(uint16_t index, uint32_t offset, FunctionEntry* out);
  // True for the built-in patch sections: they are never marked relocatable, and the test for
  // native routines shared by several rows is skipped.
  bool fixed;
};

ModLoadErrorDetails hook_error(CodeModLoadError code, const BaseHookRequest& request) {
  return {{}, ModLoadError::FailedToLoadCode,
          code_mod_load_error_text(code) + ":" + game_function_text(request.section_rom, request.function_vram)};
}

ModLoadErrorDetails internal_error() {
  return {{}, ModLoadError::FailedToLoadCode, code_mod_load_error_text(CodeModLoadError::InternalError)};
}

// Walks the requests once, comparing each with the one before it, so requests for one section, and
// for one function within it, must be adjacent and in ascending address order. Stops at the first
// bad request with a single error, leaving the set partly filled. An empty list gives no error and
// an empty set.
std::vector<ModLoadErrorDetails> collect(std::span<const BaseHookRequest> requests, const SectionIndexMap& sections,
                                         const BasePatchMap* base_patch_map, const SectionTable& table,
                                         HookPatchSet& set) {
  uint16_t section = 0;
  uint32_t section_vram = 0;
  std::pair<const Relocation*, size_t> relocs{nullptr, 0};
  size_t next_reloc = 0;
  // Kept across iterations together with `builtin`: a second request on the same function, such as
  // its return hook after its entry hook, skips the lookup and must follow the same route.
  bool deferred = false;
  std::pair<uint16_t, size_t> builtin{};
  for (size_t r = 0; r < requests.size(); ++r) {
    const BaseHookRequest& request = requests[r];
    const bool new_section = r == 0 || request.section_rom != requests[r - 1].section_rom;
    if (new_section) {
      auto found = sections.find(request.section_rom);
      if (found == sections.end()) return {hook_error(CodeModLoadError::InvalidHook, request)};
      section = static_cast<uint16_t>(found->second);
      section_vram = table.vram(section);
      relocs = table.relocs(section);
      next_reloc = 0;
      // Records where the section's functions and relocations begin; they end where the next
      // section's begin. A section whose requests are all deferred therefore stays in the set with
      // an empty range.
      set.sections.push_back({request.section_rom, section_vram, section, set.functions.size(),
                              set.relocations.size(), !table.fixed && relocs.second != 0});
    }
    if (new_section || request.function_vram != requests[r - 1].function_vram) {
      const uint32_t offset = request.function_vram - section_vram;
      FunctionEntry entry{};
      if (!table.entry(section, offset, &entry)) return {hook_error(CodeModLoadError::InvalidHook, request)};
      // No MIPS code behind it, or a native routine several rows share (a jump would divert them
      // all into this function's code).
      if (entry.size == 0 || (!table.fixed && count_function_rows(entry.func) > 1)) {
        return {hook_error(CodeModLoadError::CannotBeHooked, request)};
      }
      // Without a patch map the iterator is a mere placeholder: the pointer test on the next line
      // short-circuits before it could be compared.
      const auto base_patched = base_patch_map ? base_patch_map->find(entry.func) : BasePatchMap::const_iterator{};
      deferred = base_patch_map && base_patched != base_patch_map->end();
      if (deferred) {
        builtin = base_patched->second;
      } else {
        set.functions.push_back({offset, entry.size});
        set.native_entries.push_back(entry.func);
        const uint64_t end = uint64_t{offset} + entry.size;
        // The cursor moves forward through the section's relocations, which relies on their being
        // sorted by offset like the requests. For a function at 0x40 of size 0x20, entries below
        // 0x40 are skipped, 0x40 to 0x5F are copied, and one at 0x60 stops the loop and stays for
        // the next function.
        for (; next_reloc < relocs.second; ++next_reloc) {
          const Relocation& reloc = relocs.first[next_reloc];
          if (reloc.offset >= end) break;
          if (reloc.offset < offset) continue;
          set.relocations.push_back({reloc.offset, reloc.target_section, reloc.target_offset, reloc.type});
        }
      }
    }
    // A function that is not deferred was the last one pushed, so its hooks are keyed by the index
    // of the last element, also when several requests name it.
    if (deferred) {
      set.deferred.push_back({builtin, request});
    } else {
      (request.at_return ? set.return_hooks : set.entry_hooks)[set.functions.size() - 1] = request.slot;
    }
  }
  return {};
}

// The built-in patch sections by their offset in the patch-data image.
SectionIndexMap patch_sections_by_rom() {
  // The fixed table has no count: a load address of -1 marks its end.
  SectionIndexMap map;
  for (uint16_t i = 0; get_fixed_section_vram(i) != static_cast<uint32_t>(-1); ++i) {
    map.emplace(get_fixed_section_rom(i), i);
  }
  return map;
}

}  // namespace

std::vector<ModLoadErrorDetails> collect_hooked_base_functions(std::span<const BaseHookRequest> requests,
                                                               const SectionIndexMap& section_index_map,
                                                               const BasePatchMap& base_patch_map, HookPatchSet& set) {
  return collect(requests, section_index_map, &base_patch_map,
                 {get_section_vram, get_section_relocs, find_section_function_entry, false}, set);
}

std::vector<ModLoadErrorDetails> collect_hooked_patch_functions(std::span<const BaseHookRequest> requests,
                                                                const SectionIndexMap& patch_sections,
                                                                HookPatchSet& set) {
  // The null patch map means nothing can be deferred a second time, so this pass settles every
  // request or fails.
  return collect(requests, patch_sections, nullptr,
                 {get_fixed_section_vram, get_fixed_section_relocs, find_fixed_section_function_entry, true}, set);
}

bool name_patch_sections(const HookPatchSet& set, std::span<const uint8_t> image, Mipsforge::Context& context) {
  context = Mipsforge::Context{};
  context.rom_image.assign(image.begin(), image.end());
  context.sections.resize(set.sections.size());
  context.functions.resize(set.functions.size());
  for (size_t i = 0; i < set.sections.size(); ++i) {
    const HookPatchSection& patch = set.sections[i];
    Mipsforge::Section& section = context.sections[i];
    section.rom_addr = patch.rom;
    section.ram_addr = patch.vram;
    section.name = "patch_section_" + std::to_string(i);
    section.relocatable = patch.relocatable;
    // The last section has no successor, so its range runs to the end of the list.
    const size_t functions_end = i + 1 < set.sections.size() ? set.sections[i + 1].first_function : set.functions.size();
    for (size_t j = patch.first_function; j < functions_end; ++j) {
      const HookPatchFunction& source = set.functions[j];
      Mipsforge::Function& function = context.functions[j];
      function.vram = patch.vram + source.offset;
      function.rom = patch.rom + source.offset;
      const uint64_t start = uint64_t{function.rom};
      // Compared by subtraction so that the sum cannot wrap. With an image of 0x1000 bytes, a
      // start of 0xFF0 leaves 0x10, too few for a function of 0x20.
      if (start > image.size() || image.size() - start < source.size) return false;
      function.words.resize(source.size / 4);
      if (!function.words.empty()) std::memcpy(function.words.data(), image.data() + start, 4 * function.words.size());
      function.name = "patch_function_" + std::to_string(j);
      function.section_index = static_cast<uint16_t>(i);
      context.functions_by_vram[function.vram].push_back(j);
    }
    const size_t relocs_end =
        i + 1 < set.sections.size() ? set.sections[i + 1].first_relocation : set.relocations.size();
    for (size_t k = patch.first_relocation; k < relocs_end; ++k) {
      const HookPatchRelocation& source = set.relocations[k];
      Mipsforge::Reloc reloc;
      // Offsets in the set are relative to the section, while the context wants addresses, hence
      // the added load address.
      reloc.address = patch.vram + source.offset;
      reloc.target_section_offset = source.target_offset;
      reloc.target_section = static_cast<uint16_t>(source.target_section);
      reloc.symbol_index = reloc.target_section == Mipsforge::kEventSection ? source.target_offset : 0;
      reloc.type = static_cast<uint8_t>(source.type);
      reloc.reference_symbol = true;
      section.relocs.push_back(reloc);
    }
  }
  return true;
}

std::unique_ptr<ModCodeHandle> build_patch_code(const HookPatchSet& set, std::span<const uint8_t> image,
                                                std::unordered_map<quorl_func*, PatchedEntry>& saved_entries) {
  Mipsforge::Context context;
  if (!name_patch_sections(set, image, context)) return nullptr;
  context.reference_sections_relocatable = true;
  context.lookup_all_calls = true;
  context.skip_reference_symbol_checks = true;
  std::vector<uint64_t> remap;
  // The context numbers its sections from 0 in set order; this list maps them back to their table
  // indices. Sections 5 and 9 become 0 and 1, with remap {5, 9}.
  for (const HookPatchSection& section : set.sections) remap.push_back(section.index);
  auto handle = std::make_unique<LiveTranslatorCodeHandle>(context, runtime_bindings(0), set.entry_hooks,
                                                           set.return_hooks, std::move(remap), true);
  if (!handle->is_usable()) return nullptr;
  std::string error;
  // Must come before the first jump is written, so that no native entry leads into code whose
  // references are still unresolved.
  if (handle->resolve_reference_symbols(context, error) != CodeModLoadError::Good) return nullptr;
  for (size_t i = 0; i < set.native_entries.size(); ++i) {
    quorl_func* native = set.native_entries[i];
    PatchedEntry saved;
    if (!write_entry_jump(native, handle->function_at(i).function(), saved.original)) return nullptr;
    // A function patched by an earlier load keeps the bytes that stood there first.
    saved_entries.try_emplace(native, saved);
  }
  return handle;
}

std::vector<ModLoadErrorDetails> apply_base_function_hooks(ModContext& context,
                                                           std::span<const BaseHookRequest> requests,
                                                           const SectionIndexMap& section_index_map,
                                                           const BasePatchMap& base_patch_map,
                                                           std::span<const uint8_t> base_image) {
  // Patch code is kept while the manager lives: an entry may still jump into it.
  auto retire = [&](std::unique_ptr<ModCodeHandle>& handle) {
    if (handle) context.retired_patch_code.push_back(std::move(handle));
  };
  HookPatchSet set;
  if (auto errors = collect_hooked_base_functions(requests, section_index_map, base_patch_map, set); !errors.empty()) {
    return errors;
  }
  // With every request deferred there is nothing to translate here, and the existing base patch
  // code stays in place.
  if (!set.functions.empty()) {
    retire(context.base_patch_code);
    context.base_patch_code = build_patch_code(set, base_image, context.hook_patched_entries);
    if (!context.base_patch_code) return {internal_error()};
  }
  if (set.deferred.empty()) return {};

  std::vector<BaseHookRequest> builtin_requests;
  for (const DeferredHookRequest& deferred : set.deferred) {
    const auto [row, function_index] = deferred.builtin;
    const FunctionEntry* entry = get_fixed_section_function_entry(row, function_index);
    if (entry == nullptr) return {internal_error()};
    // The address is built from the section's load address plus the entry's offset, so that
    // collect gets the same offset back by subtraction: 0x80100000 + 0x40 gives 0x80100040, then
    // 0x40 again.
    builtin_requests.push_back({get_fixed_section_rom(row), get_fixed_section_vram(row) + entry->offset,
                                deferred.request.at_return, deferred.request.slot});
  }
  // The deferred requests arrive in the order of the game functions, which need not be that of
  // their built-in replacements, and collect needs the latter. Entry and return requests on one
  // function compare equal; their relative order does not matter, since they go into separate
  // maps.
  std::sort(builtin_requests.begin(), builtin_requests.end(), [](const BaseHookRequest& a, const BaseHookRequest& b) {
    return std::tie(a.section_rom, a.function_vram) < std::tie(b.section_rom, b.function_vram);
  });
  HookPatchSet builtin_set;
  if (auto errors = collect_hooked_patch_functions(builtin_requests, patch_sections_by_rom(), builtin_set);
      !errors.empty()) {
    return errors;
  }
  // The section ROM values used in this pass are offsets into this image, not into the base image.
  const auto [patch_data, patch_size] = get_patch_data();
  retire(context.builtin_patch_hook_code);
  context.builtin_patch_hook_code =
      build_patch_code(builtin_set, {patch_data, patch_size}, context.hook_patched_entries);
  if (!context.builtin_patch_hook_code) return {internal_error()};
  return {};
}

}  // namespace quorl::mods
