// The runtime of test programs that hold a Context but never start the runtime through the host:
// every call does nothing.
#include "app/runtime_api.h"

namespace {

class NullRuntime final : public app::Runtime {
 public:
  uint64_t get_entry_vram() override { return 0; }
  bool register_game(const ::GameEntry&) override { return false; }
  void register_code_sections(CodeSectionTable, std::span<const CodeSection>) override {}
  void set_app_folder_path(const std::filesystem::path&) override {}
  int select_rom(const std::filesystem::path&, quorl::CartridgeImage, const std::string&) override {
    return 1;
  }
  void start_runtime(const quorl::RuntimeConfig&) override {}
  void request_game_start(const std::string&, const std::string&) override {}
  void request_quit() override {}
};

}  // namespace

app::Runtime& app::default_runtime() {
  static NullRuntime runtime;
  return runtime;
}
