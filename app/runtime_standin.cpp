// The runtime as the velkor program reaches it while the runtime's start-up is not built yet:
// code sections go to the runtime, registration and the cartridge are taken as given, and the
// runtime's main loop is run on the calling thread (1 ms sleep, then the per-iteration update)
// until a quit is requested. No game runs.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/runtime_api.h"

namespace app {

namespace {

class StandinRuntime final : public Runtime {
 public:
  uint64_t get_entry_vram() override { return 0xFFFFFFFF80071000ull; }
  bool register_game(const GameEntry& entry) override { return !entry.display_name.empty(); }
  void register_code_sections(CodeSectionTable table,
                              std::span<const CodeSection> second) override {
    ::register_code_sections(table, second);
  }
  void set_app_folder_path(const std::filesystem::path&) override {}
  int select_rom(const std::filesystem::path&, const std::string&) override { return 0; }
  void start_runtime(const RuntimeConfig& config) override {
    std::fputs("The game runtime is not built yet: running the host's main loop without the game\n",
               stderr);
    while (!quit_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (config.gfx.update_gfx != nullptr) config.gfx.update_gfx(nullptr);
    }
  }
  void request_game_start(const std::string&, const std::string&) override {}
  void request_quit() override { quit_.store(true); }

 private:
  std::atomic<bool> quit_{false};
};

}  // namespace

Runtime& default_runtime() {
  static StandinRuntime runtime;
  return runtime;
}

}  // namespace app
