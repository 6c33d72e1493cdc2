/*
 * Gives each code mod native functions to run and ties them to the game, the runtime and the other
 * mods. create_mod_code_handle has to run for every code mod before link_mod_code runs for the
 * first, because imports and callbacks look into the handles of other mods. Changes made outside a
 * mod (function lookup entries, trampolines, overwritten entry points) are recorded in the
 * ModContext as they are made. unload_mod_code works from those records, newest changes first
 * where the order matters, so it can also undo a load that stopped part way.
 */
#include "mods/linking.h"

#include <sys/mman.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstring>

#include "mods/hooks.h"
#include "runtime/callbacks.h"
#include "runtime/mod_access.h"
#include "runtime/sections.h"

namespace quorl::mods {
namespace {

constexpr std::string_view kOfflineSuffix = ".offline.mfm";

bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Writes `size` bytes at `address`, the pages they touch made writable for the write only.
bool write_code_bytes(void* address, const uint8_t* bytes, size_t size) {
  // The range is widened to whole pages because mprotect works on nothing smaller. With 4096-byte
  // pages, 12 bytes at 0x1FFA give first 0x1000 and end 0x3000, so both pages the write touches
  // are opened.
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
  const auto end = (reinterpret_cast<uintptr_t>(address) + size + page - 1) & ~(page - 1);
  void* start = reinterpret_cast<void*>(first);
  // Execution stays allowed during the write, since other functions on the same pages may be
  // needed meanwhile. When this call fails, nothing has been written.
  if (mprotect(start, end - first, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) return false;
  std::memcpy(address, bytes, size);
  __builtin___clear_cache(static_cast<char*>(address), static_cast<char*>(address) + size);
  return mprotect(start, end - first, PROT_READ | PROT_EXEC) == 0;
}

// Wraps a three-argument target as a plain mod function by fixing its last argument to `value`.
// The trampoline is recorded in the context, which keeps it until unload_mod_code frees it. An
// empty result means no trampoline could be made, and bind_imports treats that as an internal
// error.
CodeFunctionRef bound_function(ModContext& context, void (*target)(uint8_t*, quorl_context*, uint64_t),
                               uint64_t value) {
  Mipsforge::BoundTrampoline trampoline = Mipsforge::make_bound_trampoline(target, value);
  if (trampoline.entry == nullptr) return {};
  context.bound_trampolines.push_back(trampoline);
  return CodeFunctionRef(trampoline.entry);
}

// Finds a function for each import and binds it under the import's position in the symbol list.
// The dependency name picks the place to look: "*" is the runtime's exports, "." the mod itself,
// anything else the id of another mod. The first import that cannot be bound ends the work,
// leaving the earlier ones bound.
CodeModLoadError bind_imports(ModContext& context, ModHandle& mod, size_t mod_index, std::string& error) {
  const Mipsforge::Context& code = *mod.code_context;
  for (size_t i = 0; i < code.import_symbols.size(); ++i) {
    const Mipsforge::ImportSymbol& import = code.import_symbols[i];
    const std::string& dependency = code.dependency_names[import.dependency_index];
    const std::string& name = import.base.name;
    CodeFunctionRef function;
    if (dependency == "*") {
      if (quorl_func* exported = find_export(name)) {
        function = CodeFunctionRef(exported);
      } else if (quorl_mod_func* with_mod = find_export_with_mod(name)) {
        // An export of this kind also wants to know which mod calls it, so the importing mod's
        // index is fixed into its trampoline.
        function = bound_function(context, with_mod, mod_index);
        if (function.empty()) return CodeModLoadError::InternalError;
      }
    } else if (dependency == ".") {
      function = find_mod_export(mod, name);
    } else if (auto loaded = context.loaded_mods_by_id.find(dependency); loaded != context.loaded_mods_by_id.end()) {
      // The other mod may stand later in the load order; it only needs its code handle by now. A
      // name it does not export leaves `function` empty and ends in InvalidImport below.
      function = find_mod_export(context.opened_mods[loaded->second], name);
    } else if (mod.manifest.dependencies_by_id.contains(dependency)) {
      // The dependency is declared but not loaded. load_mods has already refused missing
      // dependencies that are not optional, so this one is optional, and the mod may load as long
      // as it never calls the import. Import 3 of mod 5 is bound with the value
      // 0x0000000300000005, which unmet_dependency_handler takes apart again.
      function = bound_function(context, unmet_dependency_handler, uint64_t{i} << 32 | (mod_index & 0xFFFFFFFF));
      if (function.empty()) return CodeModLoadError::InternalError;
    } else {
      error = "Failed to find import dependency while loading code: " + dependency;
      return CodeModLoadError::InternalError;
    }
    if (function.empty()) {
      error = dependency + ":" + name;
      return CodeModLoadError::InvalidImport;
    }
    mod.code_handle->bind_import(i, function);
  }
  return CodeModLoadError::Good;
}

// Attaches the mod's callbacks to events by their index in the one numbering that all events
// share. Dependency names are read as in bind_imports, except that a callback on an optional
// dependency that is not loaded is simply left out.
CodeModLoadError register_callbacks(ModContext& context, ModHandle& mod, size_t mod_index, std::string& error) {
  const Mipsforge::Context& code = *mod.code_context;
  for (const Mipsforge::Callback& callback : code.callbacks) {
    const CodeFunctionRef function = mod.code_handle->function_at(callback.function_index);
    const Mipsforge::DependencyEvent& event = code.dependency_events[callback.dependency_event_index];
    const std::string& dependency = code.dependency_names[event.dependency_index];
    // Stays -1 when the event's owner is known but has no event of that name, which is reported
    // below as InvalidCallbackEvent.
    int64_t index = -1;
    auto in_mod = [&](const ModHandle& owner) {
      auto found = owner.events_by_name.find(event.event_name);
      if (found != owner.events_by_name.end() && owner.code_handle) {
        // A mod numbers its events from 0, and its handle knows where they start among all events:
        // event 2 of a mod whose first index is 10 is event 12.
        index = static_cast<int64_t>(found->second) + owner.code_handle->first_event_index();
      }
    };
    if (dependency == "*") {
      index = find_base_event(event.event_name);
    } else if (dependency == ".") {
      in_mod(mod);
    } else if (auto loaded = context.loaded_mods_by_id.find(dependency); loaded != context.loaded_mods_by_id.end()) {
      in_mod(context.opened_mods[loaded->second]);
    } else if (auto declared = mod.manifest.dependencies_by_id.find(dependency);
               declared != mod.manifest.dependencies_by_id.end() &&
               mod.manifest.dependencies[declared->second].optional) {
      // An event of a mod that is not loaded cannot be raised, so there is nothing to register and
      // no error.
      continue;
    } else {
      error = "Failed to find callback dependency while loading code: " + dependency;
      return CodeModLoadError::InternalError;
    }
    if (index < 0) {
      error = dependency + ":" + event.event_name;
      return CodeModLoadError::InvalidCallbackEvent;
    }
    register_event_callback(static_cast<size_t>(index), mod_index, function);
  }
  return CodeModLoadError::Good;
}

// Each replaced game function's native entry jumps to the mod's function. A native function that
// several rows of the function table share (the runtime's shared empty routines) is never
// overwritten: the jump would redirect every function sharing it.
CodeModLoadError apply_replacements(ModContext& context, ModHandle& mod, const BasePatchMap& base_patch_map,
                                    std::string& error) {
  for (const Mipsforge::FunctionReplacement& replacement : mod.code_context->replacements) {
    quorl_func* native = get_function_by_section_rom(replacement.original_section_vrom, replacement.original_vram);
    if (native == nullptr) {
      error = game_function_text(replacement.original_section_vrom, replacement.original_vram);
      return CodeModLoadError::InvalidFunctionReplacement;
    }
    // Bit 0 of the flags lets a replacement go over a function listed in the base patch map;
    // without it that is a conflict. The bit does not lift the refusal of functions that share
    // table rows.
    if (((replacement.flags & 1) == 0 && base_patch_map.contains(native)) || count_function_rows(native) > 1) {
      error = game_function_text(replacement.original_section_vrom, replacement.original_vram);
      return CodeModLoadError::BaseRecompConflict;
    }
    // One entry point takes one replacement only. The error names the mod that came first, whose
    // jump stays in place until the load is undone.
    if (auto earlier = context.patched_base_functions.find(native); earlier != context.patched_base_functions.end()) {
      error = earlier->second.mod_id;
      return CodeModLoadError::ModConflict;
    }
    // The record is made before the write because write_entry_jump saves the old bytes straight
    // into it, and unload_mod_code restores the entry from there.
    PatchedEntry& entry = context.patched_base_functions[native];
    entry.mod_id = mod.manifest.mod_id;
    if (!write_entry_jump(native, mod.code_handle->function_at(replacement.func_index).function(), entry.original)) {
      context.patched_base_functions.erase(native);
      return CodeModLoadError::InternalError;
    }
  }
  return CodeModLoadError::Good;
}

}  // namespace

std::string game_function_text(uint32_t section_rom, uint32_t vram) {
  return fmt::format("section: 0x{:x} func: 0x{:08x}", section_rom, vram);
}

// Saves the old bytes first, then builds the jump with the target address in the machine's
// little-endian order: 0x00007F0012345678 becomes 78 56 34 12 00 7F 00 00 after the two opcode
// bytes. It is a jump and not a call, so the arguments and the return address stay as the caller
// left them and the target returns straight to that caller. Only rax is overwritten, which carries
// no argument of such a function.
bool write_entry_jump(quorl_func* entry, quorl_func* target, std::array<uint8_t, 16>& saved) {
  std::memcpy(saved.data(), reinterpret_cast<const void*>(entry), saved.size());
  uint8_t jump[12] = {0x48, 0xB8};
  const auto address = reinterpret_cast<uint64_t>(target);
  std::memcpy(jump + 2, &address, sizeof(address));
  jump[10] = 0xFF;
  jump[11] = 0xE0;
  return write_code_bytes(reinterpret_cast<void*>(entry), jump, sizeof(jump));
}

// Writes all 16 saved bytes, four more than the jump covers. Those four must therefore still be as
// they were when saved, or be restored in the reverse order of patching.
bool restore_entry(quorl_func* entry, const std::array<uint8_t, 16>& saved) {
  return write_code_bytes(reinterpret_cast<void*>(entry), saved.data(), saved.size());
}

// `detail` is left alone when no version is given. The callers rely on that: an empty text makes
// them report just the file name, otherwise the file name, a colon and the version, as in
// "x.so:2".
CodeModLoadError check_api_version(uint32_t version, std::string& detail) {
  if (version == 1) return CodeModLoadError::Good;
  if (version == 0xFFFFFFFFu) return CodeModLoadError::NoSpecifiedApiVersion;
  detail = std::to_string(version);
  return CodeModLoadError::UnsupportedApiVersion;
}

CodeModLoadError check_native_library_api(ModHandle& mod, const NativeLibraryManifest& library, std::string& detail) {
  // The name comes from the manifest: it names a file beside the mod, never a path.
  if (!is_valid_mod_id(library.name)) {
    detail = library.name;
    return CodeModLoadError::FailedToLoadNativeLibrary;
  }
  const std::string file_name = library.name + ".so";
  const std::filesystem::path path = mod.manifest.mod_root_path.parent_path() / file_name;
  // The mod takes ownership before any check, because the export pointers entered below lead into
  // this library and it has to stay with the mod that holds them.
  mod.loaded_native_libraries.push_back(std::make_unique<NativeLibrary>(path));
  const NativeLibrary& loaded = *mod.loaded_native_libraries.back();
  if (!loaded.loaded()) {
    detail = file_name;
    return CodeModLoadError::FailedToLoadNativeLibrary;
  }
  std::string version_text;
  if (const CodeModLoadError error = check_api_version(static_cast<uint32_t>(loaded.api_version()), version_text);
      error != CodeModLoadError::Good) {
    detail = version_text.empty() ? file_name : file_name + ":" + version_text;
    return error;
  }
  for (const std::string& name : library.exports) {
    // All native libraries of a mod share one export table, so a name may appear once across all
    // of them, not just once per library.
    if (mod.native_library_exports.contains(name)) {
      detail = name;
      return CodeModLoadError::DuplicateExport;
    }
    void* function = loaded.find(name).address;
    if (function == nullptr) {
      detail = library.name + ":" + name;
      return CodeModLoadError::FailedToFindNativeExport;
    }
    mod.native_library_exports.emplace(name, reinterpret_cast<quorl_func*>(function));
  }
  return CodeModLoadError::Good;
}

// Works in three stages: it collects the hooks on functions this mod replaces, makes the code
// handle from a native library or by translation, and enters each function in the runtime's lookup
// at its placed address. The mod's section load addresses must be set before, and the context's
// hook slots and their handled marks must have their final size.
CodeModLoadError create_mod_code_handle(ModContext& context, ModHandle& mod, uint32_t first_event_index,
                                        std::string& detail) {
  const Mipsforge::Context& code = *mod.code_context;
  // A mod function that replaces a hooked game function carries that function's hook calls.
  FunctionHookMap entry_hooks, return_hooks;
  for (const Mipsforge::FunctionReplacement& replacement : code.replacements) {
    for (const bool at_return : {false, true}) {
      auto slot = context.hook_slots.find({replacement.original_section_vrom, replacement.original_vram, at_return});
      if (slot == context.hook_slots.end()) continue;
      (at_return ? return_hooks : entry_hooks)[replacement.func_index] = slot->second;
      // The mark keeps load_mods from also asking for a hook on the game's own function, whose
      // entry will jump to this mod's function.
      if (slot->second < context.hook_slot_handled.size()) context.hook_slot_handled[slot->second] = true;
    }
  }
  const ModRuntimeBindings bindings = runtime_bindings(first_event_index);

  // Drops what an earlier load left in the mod, since unload_mod_code does not touch these
  // members. Libraries and exports go together so that no export points into a dropped library.
  mod.code_handle.reset();
  mod.loaded_native_libraries.clear();
  mod.native_library_exports.clear();
  const std::filesystem::path& mod_path = mod.manifest.mod_root_path;
  if (ends_with(mod_path.filename().string(), kOfflineSuffix)) {
    // Hook calls are handed to the translator, and an offline mod's library is already built, so
    // there is no place to put them.
    if (!entry_hooks.empty() || !return_hooks.empty()) return CodeModLoadError::OfflineModHooked;
    std::filesystem::path library_path = mod_path;
    // Only the last extension is replaced, so "x.offline.mfm" gives "x.offline.so" and not "x.so".
    library_path.replace_extension(".so");
    auto handle = std::make_unique<DynamicLibraryCodeHandle>(library_path, code, bindings);
    if (!handle->is_usable()) {
      detail = library_path.string();
      return CodeModLoadError::FailedToLoadNativeCode;
    }
    std::string version_text;
    if (const CodeModLoadError error = check_api_version(handle->api_version(), version_text);
        error != CodeModLoadError::Good) {
      const std::string file_name = library_path.filename().string();
      detail = version_text.empty() ? file_name : file_name + ":" + version_text;
      return error;
    }
    mod.code_handle = std::move(handle);
  } else {
    auto handle = std::make_unique<LiveTranslatorCodeHandle>(code, bindings, entry_hooks, return_hooks,
                                                             std::vector<uint64_t>{}, false);
    if (!handle->is_usable()) return CodeModLoadError::FailedToRecompile;
    mod.code_handle = std::move(handle);
  }

  for (const NativeLibraryManifest& library : mod.manifest.native_libraries) {
    if (const CodeModLoadError error = check_native_library_api(mod, library, detail); error != CodeModLoadError::Good) {
      return error;
    }
  }

  for (size_t i = 0; i < code.functions.size(); ++i) {
    const Mipsforge::Function& function = code.functions[i];
    // The section index comes from the mod's symbols and is used on two lists of possibly
    // different length, so it is checked against both.
    if (function.section_index >= code.sections.size() || function.section_index >= mod.section_load_addresses.size()) {
      return CodeModLoadError::FailedToParseSyms;
    }
    const Mipsforge::Section& section = code.sections[function.section_index];
    // Moves the function by as much as its section moved. A section linked at 0x81000000 and
    // loaded at 0x80400000 puts a function linked at 0x81000120 at 0x80400120.
    const uint32_t placed = mod.section_load_addresses[function.section_index] + function.vram - section.ram_addr;
    // What the address held before, or null for nothing, has to be noted before the next line
    // replaces it.
    context.function_map_changes.emplace_back(placed, find_loaded_function(placed));
    add_loaded_function(placed, mod.code_handle->function_at(i).function());
  }
  return CodeModLoadError::Good;
}

// Serves imports from the mod itself as well as from other mods. A mod without a code handle can
// still answer from its native libraries.
CodeFunctionRef find_mod_export(const ModHandle& mod, const std::string& name) {
  if (auto exported = mod.exported_functions_by_name.find(name);
      exported != mod.exported_functions_by_name.end() && mod.code_handle) {
    return mod.code_handle->function_at(exported->second);
  }
  if (auto native = mod.native_library_exports.find(name); native != mod.native_library_exports.end()) {
    return CodeFunctionRef(native->second);
  }
  return {};
}

// Binds everything the mod's functions need before the replacements make them reachable from game
// code. A failure in an earlier step therefore leaves this mod's replaced functions unpatched.
// Whatever was done up to a failure stays done; the caller undoes it by unloading.
CodeModLoadError link_mod_code(ModContext& context, ModHandle& mod, size_t mod_index,
                               const BasePatchMap& base_patch_map, std::string& error) {
  if (!mod.code_handle) return CodeModLoadError::InternalError;
  ModCodeHandle& handle = *mod.code_handle;
  const Mipsforge::Context& code = *mod.code_context;
  if (const CodeModLoadError result = handle.resolve_reference_symbols(code, error); result != CodeModLoadError::Good) {
    return result;
  }
  if (const CodeModLoadError result = bind_imports(context, mod, mod_index, error); result != CodeModLoadError::Good) {
    return result;
  }
  if (const CodeModLoadError result = register_callbacks(context, mod, mod_index, error);
      result != CodeModLoadError::Good) {
    return result;
  }
  for (const Mipsforge::FunctionHook& hook : code.hooks) {
    // Bit 0 of the flags tells a hook at the function's return from one at its entry. The two have
    // separate slots, so a function can carry both.
    auto slot = context.hook_slots.find({hook.original_section_vrom, hook.original_vram, (hook.flags & 1) != 0});
    if (slot == context.hook_slots.end()) {
      error = "Failed to register hook";
      return CodeModLoadError::InternalError;
    }
    register_hook(slot->second, mod_index, handle.function_at(hook.func_index));
  }
  for (size_t i = 0; i < mod.section_load_addresses.size(); ++i) {
    // The address is passed as a signed 32-bit number, so 0x80400000 arrives as a negative value.
    handle.set_section_vram(i, static_cast<int32_t>(mod.section_load_addresses[i]));
  }
  return apply_replacements(context, mod, base_patch_map, error);
}

// Runs only when the mod really calls the import. The bound value is split as bind_imports packed
// it, and the two indexes are turned into names for the message before the process ends.
void unmet_dependency_handler(uint8_t*, quorl_context*, uint64_t bound) {
  const size_t mod_index = bound & 0xFFFFFFFF;
  const size_t import_index = bound >> 32;
  const std::string mod_name = get_mod_display_name_locked(mod_index);
  const auto [dependency, function] = get_mod_import_names_locked(mod_index, import_index);
  tessim::report_error("Fatal error in mod \"" + mod_name + "\": Called function \"" + function +
                       "\" in unmet optional dependency \"" + dependency + "\".");
  TESSIM_EXIT_WITH_STATUS("unmet_dependency_handler", 1);
}

// Takes mod functions out of the lookup and out of the game's entry points before it frees the
// trampolines those functions may call through. It empties each record after using it, so a second
// call finds nothing to undo.
void unload_mod_code(ModContext& context) {
  // The function map as before the load: the mods' functions go, what they covered comes back.
  for (auto change = context.function_map_changes.rbegin(); change != context.function_map_changes.rend(); ++change) {
    // Going backwards matters when one address was entered twice. If it was empty, then got F1,
    // then F2, the records hold null and F1; undoing F1's record first and null last leaves the
    // address empty again.
    if (change->second == nullptr) {
      remove_loaded_function(change->first);
    } else {
      add_loaded_function(change->first, change->second);
    }
  }
  context.function_map_changes.clear();
  // Entry points in the reverse order of their patching: hooks' patch code went in after the
  // replacements, over an entry a replacement may have patched first.
  for (auto* patched : {&context.hook_patched_entries, &context.patched_base_functions}) {
    // Bytes saved from an entry that already held a replacement's jump contain that jump.
    // Restoring them last would leave the game jumping into an unloaded mod.
    for (const auto& [native, entry] : *patched) restore_entry(native, entry.original);
    patched->clear();
  }
  for (Mipsforge::BoundTrampoline& trampoline : context.bound_trampolines) Mipsforge::free_bound_trampoline(trampoline);
  context.bound_trampolines.clear();
  clear_events();
  clear_hook_slots();
}

}  // namespace quorl::mods
