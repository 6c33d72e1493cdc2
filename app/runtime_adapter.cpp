// The runtime as the velkor program reaches it: each host call goes to the runtime's own
// registration, cartridge check and start-up, with the mod manager installed.
#include "app/runtime_api.h"
#include "mods/runtime_adapter.h"
#include "runtime/registration.h"
#include "runtime/startup.h"

namespace app {

namespace {

class RuntimeAdapter final : public Runtime {
 public:
  // The manager answers the runtime from the first call on: registering the game hands it the
  // game's mod game id.
  RuntimeAdapter() { quorl::mods::install_mod_manager_services(); }

  uint64_t get_entry_vram() override { return 0xFFFFFFFF80071000ull; }
  bool register_game(const ::GameEntry& entry) override { return quorl::register_game(entry); }
  void register_code_sections(CodeSectionTable table,
                              std::span<const CodeSection> second) override {
    ::register_code_sections(table, second);
  }
  void set_app_folder_path(const std::filesystem::path& path) override {
    quorl::set_app_folder_path(path);
  }
  int select_rom(const std::filesystem::path& /*path*/, quorl::CartridgeImage image,
                 const std::string& game_id) override {
    return quorl::select_rom_image(std::move(image), game_id);
  }
  std::string rom_store_failure() override { return quorl::rom_store_failure(); }
  void start_runtime(const quorl::RuntimeConfig& config) override { quorl::start_runtime(config); }
  void request_game_start(const std::string& game_id, const std::string& game_mode) override {
    quorl::request_game_start(game_id, game_mode);
  }
  void request_quit() override { quorl::request_quit(); }
};

}  // namespace

Runtime& default_runtime() {
  static RuntimeAdapter runtime;
  return runtime;
}

}  // namespace app
