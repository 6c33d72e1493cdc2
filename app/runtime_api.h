#pragma once
// The runtime calls the host needs, behind one interface, so start-up can run against the
// runtime (app/runtime_adapter.cpp) or against a test's recording fake. The records handed over
// are the runtime's own (`GameEntry`, `quorl::RuntimeConfig`).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "runtime/registration.h"
#include "runtime/sections.h"
#include "runtime/startup.h"

namespace app {

// The runtime's start-up operations the host calls.
class Runtime {
 public:
  virtual ~Runtime() = default;
  virtual uint64_t get_entry_vram() = 0;
  virtual bool register_game(const ::GameEntry& entry) = 0;
  virtual void register_code_sections(CodeSectionTable table,
                                      std::span<const CodeSection> second) = 0;
  virtual void set_app_folder_path(const std::filesystem::path& path) = 0;
  // Checks the image read from `path` against the game and stores it: 0 stored; any other value
  // is a refusal.
  virtual int select_rom(const std::filesystem::path& path, quorl::CartridgeImage image,
                         const std::string& game_id) = 0;
  // After a refusal for want of a stored copy (quorl::kRomNotStored): the file that could not be
  // written and why.
  virtual std::string rom_store_failure() { return {}; }
  // Returns when the program is to end.
  virtual void start_runtime(const quorl::RuntimeConfig& config) = 0;
  virtual void request_game_start(const std::string& game_id, const std::string& game_mode) = 0;
  virtual void request_quit() = 0;
};

// The runtime the host talks to. Each program defines `default_runtime` (the velkor program its
// runtime adapter, the test host a recording fake); `set_runtime` replaces it for a test.
Runtime& runtime();
void set_runtime(Runtime* runtime);
Runtime& default_runtime();

}  // namespace app
