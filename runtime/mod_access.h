#pragma once
// The runtime's way to the mod manager: the process-wide mod lock, the mod folders, opening the
// mods at start-up and the locked queries of the runtime's code and of the exports to mods.
//
// Lock order: the selection mutex (runtime/registration.h) before the mod lock, never the other
// way round. The manager itself never takes the mod lock.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/mod_services.h"
#include "runtime/version.h"

namespace quorl {

// The mod lock's mutex. It knows whether the calling thread holds it, so code and tests can
// tell; there is one of it in the process (`mod_lock`), constant-initialised.
class ModMutex {
 public:
  constexpr ModMutex() = default;
  void lock() {
    mutex_.lock();
    held_ = true;
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    held_ = true;
    return true;
  }
  void unlock() {
    held_ = false;
    mutex_.unlock();
  }
  bool held_by_this_thread() const { return held_; }

 private:
  std::mutex mutex_;
  static inline thread_local bool held_ = false;
};

// Held around every call of the runtime into the mod manager.
extern ModMutex mod_lock;

// Application folder / "mods".
std::filesystem::path get_mods_folder_path();

// Resets the instruction decoder options of the load-time translator, creates the "mods" and
// "mod_config" folders under the application folder (raising the file-system error of
// "create_directories" on failure) and tells the manager where "mods.json" and "mod_config" are.
void create_mod_folders();

// Opens every entry of the "mods" folder under the mod lock, then prints each opening error as
// "Error opening mod <path>: <text> (<detail>)" on the standard output, and applies "mods.json".
void open_mods();
// The packages the last `open_mods` could not open, one text per package as its line gives it
// ("<path>: <text> (<detail>)"), for the report of a failed start.
std::vector<std::string> mod_open_failures();

// One package of the "mods" folder as the player's list of mods shows it.
struct FoundMod {
  enum class State {
    enabled,     // in the enabled set of "mods.json"
    needed,      // enabled because an enabled mod needs it
    disabled,
    not_opened,  // left out at the scan; `reason` says why
  };
  std::string mod_id;  // empty for a package not opened
  // The display name; the package's file name for a package not opened.
  std::string name;
  std::filesystem::path package;
  State state = State::disabled;
  bool own_game_mode = false;  // it provides a game mode of its own and loads only in it
  // Of a package not opened: its line of the scan ("<path>: <text> (<detail>)").
  std::string reason;
};

struct FoundMods {
  // The opened mods in the player's order, then the packages not opened in the scan's order.
  std::vector<FoundMod> mods;
  // The scan's lines about mod files refused or set aside ("mods.json", the settings files).
  std::vector<std::string> notes;
  std::filesystem::path list_path;  // "mods.json", where the enabled set is kept
};

// What the last `open_mods` found, for the player's list of mods; takes the mod lock.
FoundMods found_mods();

// Enters every function exported to mods: the heap's exports, then the mod system's configuration
// exports, then its hook exports. Called once by the start-up, after console memory is reserved.
void register_mod_exports();

// Locked queries: each takes the mod lock for its one question.
runtime::ModConfigValue get_mod_config_value(size_t mod_index, const std::string& option_id);
std::string get_mod_display_name_locked(size_t mod_index);
std::string get_mod_id_locked(size_t mod_index);
std::pair<std::string, std::string> get_mod_import_names_locked(size_t mod_index, size_t import_index);
std::filesystem::path get_mod_file_path_locked(size_t mod_index);
Version get_mod_version_locked(size_t mod_index);
int32_t is_dependency_met_locked(size_t mod_index, const std::string& mod_id);
bool is_mod_enabled_locked(const std::string& mod_id);
bool is_mod_auto_enabled_locked(const std::string& mod_id);

}  // namespace quorl
