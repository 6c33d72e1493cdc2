#pragma once
// Answers the runtime's questions to the mod system (runtime/mod_services.h) from a mod manager.
#include "mods/manager.h"
#include "runtime/mod_services.h"

namespace quorl::mods {

class ManagerModServices : public runtime::ModServices {
 public:
  explicit ManagerModServices(ModContext& context) : context_(context) {}

  void register_game_mod_id(const std::string& mod_game_id) override;
  std::string mod_open_error_text(int code) override;
  std::string mod_load_error_text(int code) override;

 private:
  ModContext& context_;
};

// Installs services backed by the process's mod manager (`mod_context()`) into the runtime.
void install_mod_manager_services();

}  // namespace quorl::mods
