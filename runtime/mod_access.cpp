/*
 * Carries the runtime's calls to the installed mod manager, mostly under the mod lock. At start-up
 * create_mod_folders hands the manager its paths, then open_mods scans the folder and keeps what
 * failed in open_failures. found_mods later joins that list to the manager's opened mods, while
 * the short queries further down each lock, ask and return by value.
 */
#include "runtime/mod_access.h"

#include <cstdio>
#include <vector>

#include "runtime/heap.h"
#include "runtime/registration.h"

namespace quorl {

constinit ModMutex mod_lock;

namespace {
// Looked up on each call rather than cached, so a manager installed later is the one reached.
runtime::ModServices& manager() { return runtime::mod_services(); }
// One package the scan could not open, with its line's text.
struct OpenFailure {
  // Kept beside the text so that found_mods can take the file name without parsing the line.
  std::filesystem::path package;
  std::string text;
};
// Written by open_mods on the main thread before the game start thread exists.
std::vector<OpenFailure> open_failures;
}  // namespace

std::filesystem::path get_mods_folder_path() { return get_app_folder_path() / "mods"; }

void create_mod_folders() {
  manager().configure_instruction_decoder();
  const std::filesystem::path app = get_app_folder_path();
  // A folder that already exists is no error. Both calls precede the lock and the setters, so when
  // one throws the manager's paths stay as they were.
  std::filesystem::create_directories(app / "mods");
  std::filesystem::create_directories(app / "mod_config");
  std::lock_guard lock(mod_lock);
  manager().set_mods_json_path(app / "mods.json");
  manager().set_mod_config_folder(app / "mod_config");
}

void open_mods() {
  // Declared outside the locked block so that formatting and printing happen after the lock is
  // released.
  std::vector<runtime::ModOpenError> errors;
  {
    std::lock_guard lock(mod_lock);
    errors = manager().scan_mods_folder(get_mods_folder_path());
  }
  // A second scan replaces the earlier failures instead of adding to them.
  open_failures.clear();
  for (const runtime::ModOpenError& error : errors) {
    // UTF-8 whatever the platform's own path encoding; char8_t text does not convert to
    // std::string, hence the copy through iterators.
    const std::u8string path = error.mod_path.u8string();
    // The detail in parentheses when there is one (a missing mod.json has none).
    std::string text = std::string(path.begin(), path.end()) + ": " + manager().mod_open_error_text(error.code);
    if (!error.detail.empty()) text += " (" + error.detail + ")";
    std::printf("Error opening mod %s\n", text.c_str());
    open_failures.push_back({error.mod_path, text});
  }
  std::fflush(stdout);
  // The manager reads "mods.json" on its own locks.
  manager().load_mods_config();
}

std::vector<std::string> mod_open_failures() {
  std::vector<std::string> texts;
  for (const OpenFailure& failure : open_failures) texts.push_back(failure.text);
  return texts;
}

FoundMods found_mods() {
  FoundMods found;
  {
    // One hold spans the list and the questions about each mod, so the answers belong together.
    // They go straight to the manager: the _locked queries would lock this non-recursive mutex
    // again.
    std::lock_guard lock(mod_lock);
    runtime::ModServices& mods = manager();
    // An empty game id: every opened mod, in the player's order.
    for (const runtime::ModSummary& mod : mods.get_mod_details("")) {
      FoundMod entry;
      entry.mod_id = mod.mod_id;
      entry.name = mod.display_name.empty() ? mod.mod_id : mod.display_name;
      entry.package = mods.mod_package_path(mod.mod_id);
      // The enabled set is asked first, so a mod that is both enabled and needed by another shows
      // as enabled.
      entry.state = mods.is_mod_enabled(mod.mod_id)        ? FoundMod::State::enabled
                    : mods.is_mod_auto_enabled(mod.mod_id) ? FoundMod::State::needed
                                                           : FoundMod::State::disabled;
      entry.own_game_mode = mod.custom_gamemode;
      found.mods.push_back(std::move(entry));
    }
    found.notes = mods.mod_file_notes();
    found.list_path = mods.mod_list_path();
  }
  for (const OpenFailure& failure : open_failures) {
    const std::u8string name = failure.package.filename().u8string();
    FoundMod entry;
    entry.name.assign(name.begin(), name.end());
    entry.package = failure.package;
    entry.state = FoundMod::State::not_opened;
    entry.reason = failure.text;
    found.mods.push_back(std::move(entry));
  }
  return found;
}

void register_mod_exports() {
  register_heap_exports();
  manager().register_config_exports();
  manager().register_hook_exports();
}

runtime::ModConfigValue get_mod_config_value(size_t mod_index, const std::string& option_id) {
  std::lock_guard lock(mod_lock);
  // The result is built before the guard is destroyed, so the manager's data is read entirely
  // under the lock. The same holds for the queries below, whose callers must not hold the lock
  // already.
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
