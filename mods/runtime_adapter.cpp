#include "mods/runtime_adapter.h"

namespace quorl::mods {

void ManagerModServices::register_game_mod_id(const std::string& mod_game_id) {
  context_.register_game_mod_id(mod_game_id);
}

std::string ManagerModServices::mod_open_error_text(int code) {
  return quorl::mods::mod_open_error_text(static_cast<ModOpenError>(code));
}

std::string ManagerModServices::mod_load_error_text(int code) {
  return quorl::mods::mod_load_error_text(static_cast<ModLoadError>(code));
}

void install_mod_manager_services() {
  // Never destroyed: the runtime may ask through it until the very end of the process.
  static ManagerModServices* services = new ManagerModServices(mod_context());
  runtime::set_mod_services(services);
}

}  // namespace quorl::mods
