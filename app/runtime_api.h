#pragma once
// What the host hands the runtime and the runtime calls the host needs, behind one interface, so
// start-up can run against the runtime or against a recording stand-in.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "runtime/callbacks.h"
#include "runtime/quorl.h"
#include "runtime/sections.h"

namespace app {

// The game the host registers.
struct GameEntry {
  uint64_t rom_hash = 0;      // XXH3-64 (seed 0) of the accepted image
  std::string internal_name;  // the cartridge header's name at offset 0x20
  std::string display_name;   // must not be empty
  std::string game_id;        // key of the game and name of its stored image
  std::string mod_game_id;    // the identifier mods name; empty = no mods
  int32_t save_type = 0;
  uint64_t reserved_a[2] = {0, 0};
  bool name_match_flag = false;
  uint64_t reserved_b[2] = {0, 0};
  uint64_t entry_address = 0;  // console address of the entry function, sign-extended
  quorl_func* entry_function = nullptr;
  quorl_func* thread_start_callback = nullptr;
  quorl_func* on_init_callback = nullptr;
};

struct ProjectVersion {
  ProjectVersion(uint32_t major, uint32_t minor, uint32_t patch, std::string suffix)
      : major(major), minor(minor), patch(patch), suffix(std::move(suffix)) {}
  uint32_t major;
  uint32_t minor;
  uint32_t patch;
  std::string suffix;
};

// A signal-processor microcode as native code: (console memory, microcode address) -> exit
// reason, 1 when the task ended normally.
using RspUcodeFunc = uint32_t(uint8_t* rdram, uint32_t ucode_addr);

struct RspCallbacks {
  // `task`: host pointer to the task record; null when the host has no microcode for it.
  RspUcodeFunc* (*get_rsp_microcode)(const void* task) = nullptr;
};

struct GfxCallbacks {
  void* (*create_gfx)() = nullptr;
  tessim::renderer::WindowHandle (*create_window)(void* gfx) = nullptr;
  void (*update_gfx)(void* gfx) = nullptr;  // once per 1 ms iteration of the main loop
};

struct RuntimeConfig {
  int argc = 0;
  char** argv = nullptr;
  ProjectVersion project_version{0, 0, 0, ""};
  tessim::renderer::WindowHandle window;
  RspCallbacks rsp;
  tessim::RendererCallbacks renderer;
  tessim::AudioCallbacks audio;
  tessim::InputCallbacks input;
  GfxCallbacks gfx;
  tessim::EventCallbacks events;
  tessim::ErrorCallbacks errors;
  tessim::ThreadCallbacks threads;
  uint8_t retry_flags[7] = {};  // timer, SP, SI, AI, VI, PI, DP
};

// The runtime's start-up operations the host calls.
class Runtime {
 public:
  virtual ~Runtime() = default;
  virtual uint64_t get_entry_vram() = 0;
  virtual bool register_game(const GameEntry& entry) = 0;
  virtual void register_code_sections(CodeSectionTable table,
                                      std::span<const CodeSection> second) = 0;
  virtual void set_app_folder_path(const std::filesystem::path& path) = 0;
  // 0 stored; any other value is a refusal.
  virtual int select_rom(const std::filesystem::path& path, const std::string& game_id) = 0;
  // Returns when the program is to end.
  virtual void start_runtime(const RuntimeConfig& config) = 0;
  virtual void request_game_start(const std::string& game_id, const std::string& game_mode) = 0;
  virtual void request_quit() = 0;
};

// The runtime the host talks to. Each program defines `default_runtime` (the velkor program its
// runtime adapter, the test host a recording fake); `set_runtime` replaces it for a test.
Runtime& runtime();
void set_runtime(Runtime* runtime);
Runtime& default_runtime();

}  // namespace app
