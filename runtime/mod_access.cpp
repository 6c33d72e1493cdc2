#include "runtime/mod_access.h"

#include <cstdio>
#include <vector>

#include "runtime/heap.h"
#include "runtime/registration.h"

namespace quorl {

constinit ModMutex mod_lock;

namespace {
runtime::ModServices& manager() { return runtime::mod_services(); }
// Written by open_mods on the main thread before the game start thread exists.
std::vector<std::string> open_failures;
}  // namespace

std::filesystem::path get_mods_folder_path() { return get_app_folder_path() / "mods"; }

void create_mod_folders() {
  manager().configure_instruction_decoder();
  const std::filesystem::path app = get_app_folder_path();
  std::filesystem::create_directories(app / "mods");
  std::filesystem::create_directories(app / "mod_config");
  std::lock_guard lock(mod_lock);
  manager().set_mods_json_path(app / "mods.json");
  manager().set_mod_config_folder(app / "mod_config");
}

void open_mods() {
  std::vector<runtime::ModOpenError> errors;
  {
    std::lock_guard lock(mod_lock);
    errors = manager().scan_mods_folder(get_mods_folder_path());
  }
  open_failures.clear();
  for (const runtime::ModOpenError& error : errors) {
    const std::u8string path = error.mod_path.u8string();
    const std::string text = std::string(path.begin(), path.end()) + ": " + manager().mod_open_error_text(error.code) +
                             " (" + error.detail + ")";
    std::printf("Error opening mod %s\n", text.c_str());
    open_failures.push_back(text);
  }
  std::fflush(stdout);
  // The manager reads "mods.json" on its own locks.
  manager().load_mods_config();
}

std::vector<std::string> mod_open_failures() { return open_failures; }

void register_mod_exports() {
  register_heap_exports();
  manager().register_config_exports();
  manager().register_hook_exports();
}

runtime::ModConfigValue get_mod_config_value(size_t mod_index, const std::string& option_id) {
  std::lock_guard lock(mod_lock);
  return manager().get_mod_config_value(mod_index, option_id);
}

std::string get_mod_display_name_locked(size_t mod_index) {
  std::lock_guard lock(mod_lock);
  return manager().get_mod_display_name(mod_index);
}

std::string get_mod_id_locked(size_t mod_index) {
  std::lock_guard lock(mod_lock);
  return manager().get_mod_id(mod_index);
}

std::pair<std::string, std::string> get_mod_import_names_locked(size_t mod_index, size_t import_index) {
  std::lock_guard lock(mod_lock);
  return manager().get_mod_import_names(mod_index, import_index);
}

std::filesystem::path get_mod_file_path_locked(size_t mod_index) {
  std::lock_guard lock(mod_lock);
  return manager().get_mod_file_path(mod_index);
}

Version get_mod_version_locked(size_t mod_index) {
  std::lock_guard lock(mod_lock);
  return manager().get_mod_version(mod_index);
}

int32_t is_dependency_met_locked(size_t mod_index, const std::string& mod_id) {
  std::lock_guard lock(mod_lock);
  return manager().is_dependency_met(mod_index, mod_id);
}

bool is_mod_enabled_locked(const std::string& mod_id) {
  std::lock_guard lock(mod_lock);
  return manager().is_mod_enabled(mod_id);
}

bool is_mod_auto_enabled_locked(const std::string& mod_id) {
  std::lock_guard lock(mod_lock);
  return manager().is_mod_auto_enabled(mod_id);
}

}  // namespace quorl
