#pragma once
// A runtime that records what the host hands it. Its main loop calls the host's per-iteration
// update every millisecond until a quit is requested, as the runtime's does.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/runtime_api.h"

namespace testsupport {

class RecordingRuntime final : public app::Runtime {
 public:
  uint64_t get_entry_vram() override { return 0xFFFFFFFF80071000ull; }
  bool register_game(const ::GameEntry& entry) override;
  void register_code_sections(CodeSectionTable table, std::span<const CodeSection> second) override;
  void set_app_folder_path(const std::filesystem::path& path) override;
  int select_rom(const std::filesystem::path& path, quorl::CartridgeImage image,
                 const std::string& game_id) override;
  void start_runtime(const quorl::RuntimeConfig& config) override;
  void request_game_start(const std::string& game_id, const std::string& mode) override;
  void request_quit() override;

  bool print = false;  // one line per call on the standard output
  bool loop = true;    // run the main loop in start_runtime
  bool register_result = true;
  int select_result = 0;

  std::vector<::GameEntry> games;
  std::vector<CodeSection> sections;
  std::filesystem::path app_folder;
  std::vector<std::pair<std::filesystem::path, std::string>> selected;
  std::optional<quorl::RuntimeConfig> config;
  std::vector<std::pair<std::string, std::string>> start_requests;
  std::atomic<int> quit_requests{0};
};

// The synthetic cartridge the test host accepts, and its digest.
std::vector<uint8_t> synthetic_rom();

}  // namespace testsupport
