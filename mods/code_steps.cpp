#include "mods/code_files.h"
#include "mods/hooks.h"
#include "mods/loading.h"

namespace quorl::mods {

CodeModLoadError ProductModCodeSteps::load_mod_code_files(ModContext& context, uint8_t* rdram,
                                                          const SectionIndexMap& section_index_map, ModHandle& mod,
                                                          uint32_t load_address, uint32_t& size) {
  return quorl::mods::load_mod_code_files(context, rdram, section_index_map, mod, load_address, size);
}

void ProductModCodeSteps::resize_tables(ModContext&, size_t event_count, size_t hook_slot_count) {
  resize_events(event_count);
  resize_hook_slots(hook_slot_count);
}

CodeModLoadError ProductModCodeSteps::create_mod_code_handle(ModContext&, uint8_t*, ModHandle&, uint32_t,
                                                             std::string&) {
  return CodeModLoadError::InternalError;
}

CodeModLoadError ProductModCodeSteps::link_mod_code(ModContext&, uint8_t*, ModHandle&, size_t, const BasePatchMap&,
                                                    std::string&) {
  return CodeModLoadError::InternalError;
}

void ProductModCodeSteps::set_hook_slot_flag(ModContext&, size_t slot, bool at_return) {
  quorl::mods::set_hook_slot_flag(slot, at_return);
}

std::vector<ModLoadErrorDetails> ProductModCodeSteps::apply_base_function_hooks(ModContext&,
                                                                                std::span<const BaseHookRequest> requests,
                                                                                const SectionIndexMap&,
                                                                                const BasePatchMap&,
                                                                                std::span<const uint8_t>) {
  if (requests.empty()) return {};
  return {{{}, ModLoadError::FailedToLoadCode, code_mod_load_error_text(CodeModLoadError::InternalError)}};
}

void ProductModCodeSteps::finalize_events(ModContext& context) { quorl::mods::finalize_events(context); }

void ProductModCodeSteps::finalize_hooks(ModContext& context) { quorl::mods::finalize_hooks(context); }

void ProductModCodeSteps::unload_mod_code(ModContext&) {
  clear_events();
  clear_hook_slots();
}

}  // namespace quorl::mods
