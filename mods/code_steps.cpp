/*
 * Connects the loader's step interface to the free functions that do the work. Each method
 * forwards its arguments, leaving out those that its target does not take, and returns the result
 * unchanged. No state is kept here; whatever the steps share lives in the context, the mod handles
 * and the tables behind those functions.
 */
#include "mods/base_hooks.h"
#include "mods/code_files.h"
#include "mods/hooks.h"
#include "mods/linking.h"
#include "mods/loading.h"

namespace quorl::mods {

CodeModLoadError ProductModCodeSteps::load_mod_code_files(ModContext& context, uint8_t* rdram,
                                                          const SectionIndexMap& section_index_map, ModHandle& mod,
                                                          uint32_t load_address, uint32_t& size) {
  // The full qualification matters: inside this method the bare name finds the method itself,
  // which takes the same arguments and would call itself without end.
  return quorl::mods::load_mod_code_files(context, rdram, section_index_map, mod, load_address, size);
}

// Sizes the event table and the hook slot table together, from totals the caller supplies; the
// context is not consulted.
void ProductModCodeSteps::resize_tables(ModContext&, size_t event_count, size_t hook_slot_count) {
  resize_events(event_count);
  resize_hook_slots(hook_slot_count);
}

CodeModLoadError ProductModCodeSteps::create_mod_code_handle(ModContext& context, uint8_t*, ModHandle& mod,
                                                             uint32_t first_event_index, std::string& detail) {
  return quorl::mods::create_mod_code_handle(context, mod, first_event_index, detail);
}

CodeModLoadError ProductModCodeSteps::link_mod_code(ModContext& context, uint8_t*, ModHandle& mod, size_t mod_index,
                                                    const BasePatchMap& base_patch_map, std::string& error) {
  return quorl::mods::link_mod_code(context, mod, mod_index, base_patch_map, error);
}

void ProductModCodeSteps::set_hook_slot_flag(ModContext&, size_t slot, bool at_return) {
  quorl::mods::set_hook_slot_flag(slot, at_return);
}

std::vector<ModLoadErrorDetails> ProductModCodeSteps::apply_base_function_hooks(
    ModContext& context, std::span<const BaseHookRequest> requests, const SectionIndexMap& section_index_map,
    const BasePatchMap& base_patch_map, std::span<const uint8_t> base_image) {
  return quorl::mods::apply_base_function_hooks(context, requests, section_index_map, base_patch_map, base_image);
}

// Qualified for the same reason as above, as are the two methods that follow.
void ProductModCodeSteps::finalize_events(ModContext& context) { quorl::mods::finalize_events(context); }

void ProductModCodeSteps::finalize_hooks(ModContext& context) { quorl::mods::finalize_hooks(context); }

void ProductModCodeSteps::unload_mod_code(ModContext& context) { quorl::mods::unload_mod_code(context); }

}  // namespace quorl::mods
