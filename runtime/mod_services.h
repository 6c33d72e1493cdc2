#pragma once
// What the runtime asks of the mod system. The runtime reaches mods only through this interface;
// until a mod system is installed with set_mod_services, a built-in one answers "no mods, no
// errors". Callers hold the mod lock where the runtime's own rules say so.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/quorl.h"
#include "runtime/version.h"

struct GameEntry;

namespace runtime {

struct ModOpenError {
  std::filesystem::path mod_path;
  int code = 0;
  std::string detail;
};

struct ModLoadError {
  std::string mod_id;
  int code = 0;
  std::string detail;
};

// What the runtime learns of one opened mod.
struct ModSummary {
  std::string mod_id;
  std::string display_name;
  bool custom_gamemode = false;  // the mod provides a game mode of its own
};

// The value of one mod option; the alternative's index is the option's type: none, an Enum
// choice, a Number, a String, a Bool.
using ModConfigValue = std::variant<std::monostate, uint32_t, double, std::string, bool>;

class ModServices {
 public:
  virtual ~ModServices() = default;

  // Resets the options of the MIPS instruction decoder that the load-time translator uses.
  virtual void configure_instruction_decoder() {}
  // Adds the configuration, save-file, folder, version and dependency exports.
  virtual void register_config_exports() {}
  // Adds the hook return-value exports.
  virtual void register_hook_exports() {}
  virtual void register_game_mod_id(const std::string& /*mod_game_id*/) {}
  virtual std::vector<ModOpenError> scan_mods_folder(const std::filesystem::path& /*folder*/) {
    return {};
  }
  virtual std::string mod_open_error_text(int /*code*/) { return {}; }
  virtual void load_mods_config() {}
  // Loads every enabled mod for the game at `load_address`; adds the console bytes used to
  // `ram_used`. An empty result means success.
  virtual std::vector<ModLoadError> load_mods(const GameEntry& /*game*/,
                                              const std::string& /*game_mode*/, uint8_t* /*rdram*/,
                                              uint32_t /*load_address*/, uint32_t& /*ram_used*/) {
    return {};
  }
  virtual std::string mod_load_error_text(int /*code*/) { return {}; }
  // After a failed load: writes "mods.json" now with every opened mod and the enabled set, so
  // that the player's edit of it holds at the next start. False when it was not written.
  virtual bool save_mod_list() { return false; }
  // The ids to take out of "enabled_mods" so that none of `mod_ids` loads: each that is enabled,
  // and each enabled mod that needs one of them (which enables it too). Ascending.
  virtual std::vector<std::string> mods_to_disable(const std::vector<std::string>& /*mod_ids*/) { return {}; }
  // Where "mods.json" is (empty when none is kept), and the package of an opened mod (empty when
  // no opened mod has the id).
  virtual std::filesystem::path mod_list_path() { return {}; }
  // The lines printed at the scan about mod files refused or set aside ("mods.json", the mods'
  // settings files), for the report of a failed start.
  virtual std::vector<std::string> mod_file_notes() { return {}; }
  virtual std::filesystem::path mod_package_path(const std::string& /*mod_id*/) { return {}; }
  // Runs the hooks of `slot` around a copy of `ctx` on the calling thread's hook context stack.
  virtual void run_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/, size_t /*slot*/) {}

  // Where the manager keeps "mods.json" and the folder of the mods' settings files.
  virtual void set_mods_json_path(const std::filesystem::path& /*path*/) {}
  virtual void set_mod_config_folder(const std::filesystem::path& /*path*/) {}
  // Remembers the game mode of the latest start (saved with "mods.json").
  virtual void set_latest_game_mode(const std::string& /*game_mode*/) {}
  // The opened mods that support the game, in mod order.
  virtual std::vector<ModSummary> get_mod_details(const std::string& /*mod_game_id*/) { return {}; }
  // The mod is in the enabled set / is enabled because an enabled mod needs it.
  virtual bool is_mod_enabled(const std::string& /*mod_id*/) { return false; }
  virtual bool is_mod_auto_enabled(const std::string& /*mod_id*/) { return false; }

  // Queries by the index of an opened mod.
  // The option's stored value, else its default; none for an index that names no opened mod.
  virtual ModConfigValue get_mod_config_value(size_t /*mod_index*/, const std::string& /*option_id*/) {
    return {};
  }
  virtual std::string get_mod_display_name(size_t /*mod_index*/) { return {}; }
  virtual std::string get_mod_id(size_t /*mod_index*/) { return {}; }
  virtual std::filesystem::path get_mod_file_path(size_t /*mod_index*/) { return {}; }
  // (dependency id, function name) of one import of the mod.
  virtual std::pair<std::string, std::string> get_mod_import_names(size_t /*mod_index*/,
                                                                   size_t /*import_index*/) {
    return {};
  }
  virtual quorl::Version get_mod_version(size_t /*mod_index*/) { return {}; }
  // 0 met, 1 not a declared dependency, 2 declared but not loaded, 3 the loaded one is older.
  virtual int32_t is_dependency_met(size_t /*mod_index*/, const std::string& /*mod_id*/) { return 1; }
};

// The installed mod system (the built-in do-nothing one until another is installed).
ModServices& mod_services();
// Installs `services` (not owned; must outlive its use). Null puts the built-in one back.
void set_mod_services(ModServices* services);

}  // namespace runtime
