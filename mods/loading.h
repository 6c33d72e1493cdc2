#pragma once
// Loading the enabled mods when a game starts: choosing them, checking their requirements and
// dependencies, applying at most one cartridge patch, placing each code mod and handing its code
// to the code steps, and undoing all of it when a step fails.
//
// Everything here runs on the game start thread under the runtime's mod lock, before any game
// thread runs.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mods/errors.h"
#include "mods/manager.h"
#include "mods/runtime_services.h"

namespace quorl::mods {

// The console address behind which the game start places the mods.
inline constexpr uint32_t kModLoadAddress = 0x81000000;

// One hook slot to be applied to a game function; the loader sorts them by section, then by
// console address.
struct BaseHookRequest {
  uint32_t section_rom = 0;
  uint32_t function_vram = 0;
  uint8_t at_return = 0;
  uint64_t slot = 0;
};

// The steps of loading that deal with mod code. The loader owns their order, the loops over
// `loaded_code_mods` (every code mod is tried), the error records and the bookkeeping; these do
// the work of one mod or one table.
class ModCodeSteps {
 public:
  virtual ~ModCodeSteps() = default;

  // Reads the mod's symbol and binary files, places its sections at `load_address` and sets
  // `size` to the bytes taken. Also adds the mod's events to `context.event_count` and gives each
  // new hook target of the mod a slot in `context.hook_slots`.
  virtual CodeModLoadError load_mod_code_files(ModContext& context, uint8_t* rdram,
                                               const SectionIndexMap& section_index_map, ModHandle& mod,
                                               uint32_t load_address, uint32_t& size) = 0;
  // Sizes the event and hook tables.
  virtual void resize_tables(ModContext& context, size_t event_count, size_t hook_slot_count) = 0;
  // Makes the mod's code runnable; its events are numbered from `first_event_index`. May set
  // bits of `context.hook_slot_handled`.
  virtual CodeModLoadError create_mod_code_handle(ModContext& context, uint8_t* rdram, ModHandle& mod,
                                                  uint32_t first_event_index, std::string& detail) = 0;
  virtual CodeModLoadError link_mod_code(ModContext& context, uint8_t* rdram, ModHandle& mod, size_t mod_index,
                                         const BasePatchMap& base_patch_map, std::string& detail) = 0;
  virtual void set_hook_slot_flag(ModContext& context, size_t slot, bool at_return) = 0;
  // Re-translates the hooked game functions from `base_image` (the cartridge image as it was
  // before any patch of this load) with their hook calls. Empty on success.
  virtual std::vector<ModLoadErrorDetails> apply_base_function_hooks(ModContext& context,
                                                                     std::span<const BaseHookRequest> requests,
                                                                     const SectionIndexMap& section_index_map,
                                                                     const BasePatchMap& base_patch_map,
                                                                     std::span<const uint8_t> base_image) = 0;
  virtual void finalize_events(ModContext& context) = 0;
  virtual void finalize_hooks(ModContext& context) = 0;
  // The code half of an unload: restores replaced native entries, drops trampolines and empties
  // the hook and event tables.
  virtual void unload_mod_code(ModContext& context) = 0;
};

// The code steps the product uses. Placement reads and places each code mod (mods/code_files.h);
// code handles, linking and replacements are mods/linking.h's, the patch code of hooked game
// functions mods/base_hooks.h's; the table steps size, flag, order and clear the hook-slot and
// event tables (mods/hooks.h).
class ProductModCodeSteps : public ModCodeSteps {
 public:
  CodeModLoadError load_mod_code_files(ModContext& context, uint8_t* rdram, const SectionIndexMap& section_index_map,
                                       ModHandle& mod, uint32_t load_address, uint32_t& size) override;
  void resize_tables(ModContext& context, size_t event_count, size_t hook_slot_count) override;
  CodeModLoadError create_mod_code_handle(ModContext& context, uint8_t* rdram, ModHandle& mod,
                                          uint32_t first_event_index, std::string& detail) override;
  CodeModLoadError link_mod_code(ModContext& context, uint8_t* rdram, ModHandle& mod, size_t mod_index,
                                 const BasePatchMap& base_patch_map, std::string& detail) override;
  void set_hook_slot_flag(ModContext& context, size_t slot, bool at_return) override;
  std::vector<ModLoadErrorDetails> apply_base_function_hooks(ModContext& context,
                                                             std::span<const BaseHookRequest> requests,
                                                             const SectionIndexMap& section_index_map,
                                                             const BasePatchMap& base_patch_map,
                                                             std::span<const uint8_t> base_image) override;
  void finalize_events(ModContext& context) override;
  void finalize_hooks(ModContext& context) override;
  void unload_mod_code(ModContext& context) override;
};

// The code steps in use (ProductModCodeSteps until others are installed).
ModCodeSteps& mod_code_steps();
// Installs `steps` (not owned; must outlive its use). Null puts the built-in ones back.
void set_mod_code_steps(ModCodeSteps* steps);

// A failed dependency check of one mod.
struct ModDependencyError {
  ModLoadError error = ModLoadError::Good;
  std::string error_param;
};

// Loads the enabled mods for the game with `mod_game_id` in `game_mode`, placing code from
// `load_address` on; `bytes_used` is set to the console bytes placed. Empty on success. A failure
// undoes the load (`unload_mods`), so the player can change the mods and start again. While a
// load is in effect a second call prints "Mods already loaded!", changes nothing and answers the
// first load's bytes used.
std::vector<ModLoadErrorDetails> load_mods(ModContext& context, const std::string& mod_game_id,
                                           const std::string& game_mode, uint8_t* rdram, uint32_t load_address,
                                           uint32_t& bytes_used, ModCodeSteps& steps = mod_code_steps());

// Undoes a load: the code half through `steps`, then the loaded set, the hook slots, the event
// count and the active game.
void unload_mods(ModContext& context, ModCodeSteps& steps = mod_code_steps());

// MinimumVersionNotMet (with the minimum version as text) when the project is older than the mod
// asks; otherwise runs the on-enabled handlers of the mod's content types.
ModLoadError check_mod_requirements(ModContext& context, ModHandle& mod, std::string& error_param);

// The missing and too old required dependencies of the mod; `errors` is emptied first.
void check_mod_dependencies(ModContext& context, const ModHandle& mod, std::vector<ModDependencyError>& errors);

}  // namespace quorl::mods
