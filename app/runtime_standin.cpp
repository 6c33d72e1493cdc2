// The runtime as the velkor program reaches it: each host call goes to the runtime's own
// registration, cartridge check and start-up.
#include <vector>

#include "app/runtime_api.h"
#include "runtime/registration.h"
#include "runtime/startup.h"

namespace app {

namespace {

::GameEntry to_runtime_entry(const GameEntry& e) {
  ::GameEntry out;
  out.rom_hash = e.rom_hash;
  out.internal_name = e.internal_name;
  out.display_name = e.display_name;
  out.game_id = e.game_id;
  out.mod_game_id = e.mod_game_id;
  out.save_type = e.save_type;
  // The host's yes/no is stored as exactly 1 or 0.
  out.name_match_flag = e.name_match_flag ? 1 : 0;
  out.entry_address = e.entry_address;
  out.entry_function = e.entry_function;
  out.thread_start_callback = e.thread_start_callback;
  out.on_init_callback = e.on_init_callback;
  return out;
}

// Holds no data of its own: calls are forwarded, and the game entry and the configuration are
// first converted to the runtime's types.
class RuntimeAdapter final : public Runtime {
 public:
  // 0x80071000 has its top bit set, so sign-extended to 64 bits it becomes 0xFFFFFFFF80071000.
  uint64_t get_entry_vram() override { return 0xFFFFFFFF80071000ull; }
  bool register_game(const GameEntry& entry) override {
    // The converted entry is a temporary that lives only until quorl::register_game returns.
    return quorl::register_game(to_runtime_entry(entry));
  }
  // The leading :: reaches the free function; unqualified, the name would find this member and
  // call itself.
  void register_code_sections(CodeSectionTable table,
                              std::span<const CodeSection> second) override {
    ::register_code_sections(table, second);
  }
  void set_app_folder_path(const std::filesystem::path& path) override {
    quorl::set_app_folder_path(path);
  }
  int select_rom(const std::filesystem::path& path, const std::string& game_id) override {
    return quorl::select_rom(path, game_id);
  }
  // Rebuilds the host's configuration field by field as the runtime's own type. The copy is a
  // local that lives until quorl::start_runtime returns.
  void start_runtime(const RuntimeConfig& config) override {
    quorl::RuntimeConfig c;
    c.argument_count = config.argc;
    c.arguments = config.argv;
    c.project_version = {config.project_version.major, config.project_version.minor,
                         config.project_version.patch, config.project_version.suffix};
    c.window = config.window;
    c.rsp.get_rsp_microcode = config.rsp.get_rsp_microcode;
    c.renderer = config.renderer;
    c.audio = config.audio;
    c.input = config.input;
    c.gfx.create_gfx = config.gfx.create_gfx;
    c.gfx.create_window = config.gfx.create_window;
    c.gfx.update_gfx = config.gfx.update_gfx;
    c.events = config.events;
    c.errors = config.errors;
    c.threads = config.threads;
    // The runtime's count bounds the loop, so the host's retry_flags must hold at least
    // kRetryFlagCount entries.
    for (int i = 0; i < quorl::kRetryFlagCount; i++) c.retry_flags[i] = config.retry_flags[i];
    quorl::start_runtime(c);
  }
  void request_game_start(const std::string& game_id, const std::string& game_mode) override {
    quorl::request_game_start(game_id, game_mode);
  }
  void request_quit() override { quorl::request_quit(); }
};

}  // namespace

Runtime& default_runtime() {
  // Built on the first call and shared by later ones; the language runs this construction once
  // even when threads race to it.
  static RuntimeAdapter runtime;
  return runtime;
}

}  // namespace app
