#pragma once
// What the runtime asks of the mod system. The runtime reaches mods only through this interface;
// until a mod system is installed with set_mod_services, a built-in one answers "no mods, no
// errors". Callers hold the mod lock where the runtime's own rules say so.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/quorl.h"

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
  // Runs the hooks of `slot` around a copy of `ctx` on the calling thread's hook context stack.
  virtual void run_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/, size_t /*slot*/) {}
};

// The installed mod system (the built-in do-nothing one until another is installed).
ModServices& mod_services();
// Installs `services` (not owned; must outlive its use). Null puts the built-in one back.
void set_mod_services(ModServices* services);

}  // namespace runtime
