#pragma once
// The runtime's start-up: `start_runtime` is the host's one call into the runtime. It keeps the
// host's main thread until the program ends; the Game Start Thread brings up the console
// services, waits for a start request and boots the selected game.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/callbacks.h"
#include "runtime/mod_services.h"
#include "runtime/quorl.h"
#include "runtime/rsp.h"
#include "runtime/version.h"

namespace quorl {

// The host's graphics slots; each may be null.
struct GfxCallbacks {
  using gfx_data_t = void*;
  gfx_data_t (*create_gfx)() = nullptr;
  tessim::renderer::WindowHandle (*create_window)(gfx_data_t) = nullptr;
  void (*update_gfx)(gfx_data_t) = nullptr;
};

constexpr int kRetryFlagCount = 7;

// The retry flags the program starts the game with, by event kind (timer, SP, SI, AI, VI, PI, DP):
// timer, SP, SI and DP messages that find their queue full are kept and delivered once there is
// room (a lost SP or DP completion would leave the scheduler waiting for a task that has ended);
// AI, VI and PI messages are dropped.
inline constexpr uint8_t kGameRetryFlags[kRetryFlagCount] = {1, 1, 1, 0, 0, 0, 1};

struct RuntimeConfig {
  int argument_count = 0;
  const char* const* arguments = nullptr;
  Version project_version{0, 0, 0, {}};
  tessim::renderer::WindowHandle window;
  tessim::RspCallbacks rsp;
  tessim::RendererCallbacks renderer;
  tessim::AudioCallbacks audio;
  tessim::InputCallbacks input;
  GfxCallbacks gfx;
  tessim::EventCallbacks events;
  tessim::ErrorCallbacks errors;
  tessim::ThreadCallbacks threads;
  uint8_t retry_flags[kRetryFlagCount] = {};
};

// Console memory layout of the game start.
constexpr uint32_t kPatchDataAddress = 0x80801000u;
constexpr uint32_t kModLoadAddress = 0x81000000u;
constexpr uint32_t kCodeRomOffset = 0x1000u;
constexpr uint32_t kCodeSize = 0x100000u;

// Runs the runtime until the exit flag is set, then shuts everything down in order and returns.
void start_runtime(const RuntimeConfig& config);
// Selects the game and mode and wakes the Game Start Thread.
void request_game_start(const std::string& game_id, const std::string& game_mode);
// Sets the exit flag; a start that has not been requested is abandoned, and one under way stops
// at its next step without booting the game.
void request_quit();
// The version the host stated in start_runtime.
const Version& get_project_version();
// One start attempt of the Game Start Thread; true when the thread is to end. It copies the code
// segment, writes the boot values, loads the mods (a cartridge patch applies to the stored image
// as the player supplied it), then runs the game's on_init (the host's own patches, on the
// result), places the heap behind the mods and calls the entry. Once the program quits it ends
// at its next step, with nothing to report.
bool start_game(uint8_t* rdram, quorl_context* ctx);

// The mods of a game start failed to load, so the game cannot run: the reasons (each mod by
// name and id, the packages the scan could not open and the mod files it did not use as they
// are) and the one action that starts without the failing mods go to the terminal once and to
// the host's fatal-error slot (the product's host writes crash.log and shows its error box there
// and ends with status 1). A host without that slot gets the reasons through its error report
// (`report_error`) and may start again, with other mods enabled. Before the action is named
// "mods.json" is written, so that it lists every mod.
void report_mod_load_failure(const GameEntry& game, const std::vector<runtime::ModLoadError>& errors);

}  // namespace quorl
