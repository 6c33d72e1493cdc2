/*
 * Passes the runtime's calls about mods on to one ModContext and to the free functions of this
 * namespace. Open and load errors leave as plain int codes, and the runtime hands such a code back
 * when it wants the text for it, so it needs none of the manager's error enums. Mod details and
 * errors are rebuilt as the runtime's own structs on the way out. The services object has no state
 * beyond the context reference; install_mod_manager_services makes one over the process's manager
 * and gives it to the runtime.
 */
#include "mods/runtime_adapter.h"

#include "mods/exports.h"
#include "mods/hooks.h"
#include "mods/loading.h"
#include "mods/mod_list.h"
#include "mods/packages.h"
#include "mods/translator/decoder.h"
#include "runtime/registration.h"

namespace quorl::mods {

// The call is qualified because the plain name would find this member first and recurse without
// end. In the calls below that pass `context_` to a function named like the member, the plain name
// would not compile.
void ManagerModServices::configure_instruction_decoder() { Mipsforge::configure_instruction_decoder(); }

void ManagerModServices::register_config_exports() { quorl::mods::register_config_exports(); }

void ManagerModServices::register_hook_exports() { quorl::mods::register_hook_exports(); }

void ManagerModServices::register_game_mod_id(const std::string& mod_game_id) {
  context_.register_game_mod_id(mod_game_id);
}

std::vector<runtime::ModOpenError> ManagerModServices::scan_mods_folder(const std::filesystem::path& folder) {
  std::vector<runtime::ModOpenError> result;
  // The returned vector lives until the loop ends, and the non-const reference lets the path and
  // the text be moved out of it. The errors keep the order in which the scan met them.
  for (ModOpenErrorDetails& error : quorl::mods::scan_mods_folder(context_, folder)) {
    result.push_back({std::move(error.mod_path), static_cast<int>(error.error), std::move(error.error_param)});
  }
  return result;
}

void ManagerModServices::load_mods_config() { quorl::mods::load_mods_config(context_); }

// `ModOpenError` is this namespace's enum here, not the runtime's struct of the same name. The
// cast is unchecked, so `code` has to be one that scan_mods_folder reported.
std::string ManagerModServices::mod_open_error_text(int code) {
  return quorl::mods::mod_open_error_text(static_cast<ModOpenError>(code));
}

std::string ManagerModServices::mod_load_error_text(int code) {
  return quorl::mods::mod_load_error_text(static_cast<ModLoadError>(code));
}

bool ManagerModServices::save_mod_list() { return save_mods_json(context_); }

std::vector<std::string> ManagerModServices::mods_to_disable(const std::vector<std::string>& mod_ids) {
  return context_.mods_to_disable(mod_ids);
}

std::filesystem::path ManagerModServices::mod_list_path() {
  // The return value is copied before the guard releases the mutex, so the caller can use the path
  // without the lock.
  std::lock_guard lock(context_.mod_state_mutex);
  return context_.mods_json_path;
}

std::vector<std::string> ManagerModServices::mod_file_notes() { return context_.file_notes; }

std::filesystem::path ManagerModServices::mod_package_path(const std::string& mod_id) {
  std::lock_guard lock(context_.mod_state_mutex);
  // The map gives an index into `opened_mods`, so both lookups share one lock: a rescan between
  // them could leave the index naming another mod. An id that is not open gives an empty path.
  auto mod = context_.opened_mods_by_id.find(mod_id);
  return mod == context_.opened_mods_by_id.end() ? std::filesystem::path() : context_.opened_mods[mod->second].manifest.mod_root_path;
}

std::vector<runtime::ModLoadError> ManagerModServices::load_mods(const GameEntry& game, const std::string& game_mode,
                                                              uint8_t* rdram, uint32_t load_address,
                                                              uint32_t& ram_used) {
  // Counted apart from `ram_used`, so that a failed load leaves the caller's total alone. With
  // `ram_used` at 0x1000 and 0x200 bytes loaded, the total becomes 0x1200 without errors and stays
  // 0x1000 with even one.
  uint32_t bytes_used = 0;
  std::vector<runtime::ModLoadError> result;
  for (ModLoadErrorDetails& error :
       quorl::mods::load_mods(context_, game.mod_game_id, game_mode, rdram, load_address, bytes_used)) {
    result.push_back({std::move(error.mod_id), static_cast<int>(error.error), std::move(error.error_param)});
  }
  if (result.empty()) ram_used += bytes_used;
  return result;
}

void ManagerModServices::run_hook(uint8_t* rdram, quorl_context* ctx, size_t slot) {
  quorl::mods::run_hook(rdram, ctx, slot);
}

void ManagerModServices::set_mods_json_path(const std::filesystem::path& path) {
  context_.set_mods_json_path(path);
}

void ManagerModServices::set_mod_config_folder(const std::filesystem::path& path) {
  context_.set_mod_config_folder(path);
}

void ManagerModServices::set_latest_game_mode(const std::string& game_mode) {
  context_.set_latest_game_mode(game_mode);
}

std::vector<runtime::ModSummary> ManagerModServices::get_mod_details(const std::string& mod_game_id) {
  std::vector<runtime::ModSummary> result;
  for (const ModDetails& details : context_.get_mod_details(mod_game_id)) {
    result.push_back({details.mod_id, details.display_name, details.custom_gamemode});
  }
  return result;
}

bool ManagerModServices::is_mod_enabled(const std::string& mod_id) { return context_.is_mod_enabled(mod_id); }

bool ManagerModServices::is_mod_auto_enabled(const std::string& mod_id) {
  return context_.is_mod_auto_enabled(mod_id);
}

runtime::ModConfigValue ManagerModServices::get_mod_config_value(size_t mod_index, const std::string& option_id) {
  return context_.get_mod_config_value_unlocked(mod_index, option_id);
}

std::string ManagerModServices::get_mod_display_name(size_t mod_index) {
  return context_.get_mod_display_name(mod_index);
}

std::string ManagerModServices::get_mod_id(size_t mod_index) { return context_.get_mod_id(mod_index); }

std::filesystem::path ManagerModServices::get_mod_file_path(size_t mod_index) {
  return context_.get_mod_file_path(mod_index);
}

std::pair<std::string, std::string> ManagerModServices::get_mod_import_names(size_t mod_index, size_t import_index) {
  return context_.get_mod_import_names(mod_index, import_index);
}

Version ManagerModServices::get_mod_version(size_t mod_index) { return context_.get_mod_version(mod_index); }

int32_t ManagerModServices::is_dependency_met(size_t mod_index, const std::string& mod_id) {
  return context_.is_dependency_met(mod_index, mod_id);
}

// The object is made on the first call, which is when mod_context() is bound to it; a later call
// installs the same object again.
void install_mod_manager_services() {
  // Never destroyed: the runtime may ask through it until the very end of the process.
  static ManagerModServices* services = new ManagerModServices(mod_context());
  runtime::set_mod_services(services);
}

}  // namespace quorl::mods
