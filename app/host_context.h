#pragma once
// The host's renderer context: what the runtime's graphics thread creates in the play and
// headless-online modes and drives through the RendererContext interface. It owns the renderer
// application, sets it up from the settings the runtime was started with, runs every graphics
// task and screen update through it, re-applies the video settings after Apply & Save, refreshes
// the texture packs and ends the renderer on the graphics thread. With the hidden headless-online
// window it runs without a renderer.
//
// Threads: everything runs on the graphics thread except `set_current_interface_active` and
// `apply_window_request` (the main thread); `current_context` is read on any thread.
#include <atomic>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/texture_packs.h"
#include "online/lockstep_session.h"
#include "online/master_client.h"
#include "runtime/mod_access.h"
#include "runtime/renderer_context.h"

struct SDL_Window;
union SDL_Event;

namespace Vexel {
class Application;
struct MicrocodeDatabase;
}

namespace app {

struct HostServices;

// The online status line while no relay or lobby task is in play.
inline constexpr char kOfflineStatus[] = "Offline. No multiplayer sockets are open.";

// The lobby-service requests of the online tasks: 0 browse, 1 host, 2 join, 3 upkeep (deleting
// the hosted lobby or a heartbeat).
enum class OnlineTaskKind : int32_t { browse = 0, host = 1, join = 2, upkeep = 3 };

// What one online task gives back; `error` is empty on success.
struct OnlineTaskResult {
  OnlineTaskKind kind = OnlineTaskKind::browse;
  std::vector<velk::LobbyRecord> lobbies;
  std::optional<velk::HostedLobby> hosted;
  std::optional<velk::JoinedLobby> joined;
  int32_t http_status = 0;  // of a velk::MasterServiceError, else 0
  std::string error;
};

// What a task does on its pool thread: a request through the client into the result. It touches
// nothing but the client and what it captured; an exception it throws becomes the result's error.
using OnlineTaskBody = std::function<void(const velk::MasterClient& client, OnlineTaskResult& result)>;

class Context final : public tessim::renderer::RendererContext {
 public:
  Context(uint8_t* rdram, tessim::renderer::WindowHandle window, bool developer);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() override;

  bool valid() override;
  uint32_t setup_result() const override { return setup_result_; }
  uint32_t chosen_graphics_api() const override { return chosen_api_; }
  // The host's settings, not the runtime's graphics configuration, drive the renderer.
  bool apply_graphics_config(const tessim::renderer::GraphicsConfig&,
                             const tessim::renderer::GraphicsConfig&) override {
    return false;
  }
  // `task`: the 64-byte task record (sixteen host-order words).
  void run_display_list_task(const void* task) override;
  void run_dummy_workload(uint32_t framebuffer) override;
  void update_screen() override;
  void shutdown() override;
  int32_t display_refresh_rate() override;
  float resolution_scale() override { return 1.0f; }

  // After Apply & Save (from `update_screen`): `settings` onto the renderer; a window change is
  // handed to the main thread (`apply_window_request`).
  void apply_settings_to_renderer();
  // The host's interface on or off (main thread); nothing once the renderer has ended.
  void set_user_interface_active(bool active);

  // Main thread, for every polled event while the host's interface is shown: a controller input
  // for an armed controller capture, everything else (but F10) to the renderer's inspector. True
  // when the event was consumed.
  bool handle_event(const SDL_Event& event);
  // The texture packs listed again and loaded into the renderer's texture cache, on the cache's
  // own thread: the frames go on meanwhile, and the frame after the load has finished enters
  // what came of it in `texture_packs` and `texture_pack_status`.
  void refresh_texture_packs();

  // Takes the pre-boot relay over for lockstep play once the synchronized cold boot started.
  void adopt_boot_relay() { lockstep.adopt_boot_relay(); }
  // Slot of online play; offline it does nothing.
  bool boot_display_hold_active() const { return false; }

  // ---- online tasks (graphics thread; each takes the online mutex) ----
  // Lobby-service requests run on a pool thread, one at a time; `update_online`, once per screen
  // update, takes a finished task's result into the lobby list and the status line, restarts
  // into the online session once a lobby is hosted or joined, and keeps a hosted lobby alive.

  // Makes the lobby-service client on first use; a failure becomes `online_status` (false).
  bool ensure_lobby_client();
  // Nothing while a task is in flight or without a client; otherwise runs `body` as the task
  // (the status says so, except for upkeep).
  void start_online_task(OnlineTaskKind kind, OnlineTaskBody body);
  void browse_online();
  // A lobby named by `lobby_name` for `max_players`.
  void host_online();
  void join_online(const std::string& lobby);
  // Closes the relay and, for a hosted lobby, starts its deletion.
  void disconnect_online();
  void update_online();
  // A task was started and has no result yet (read as a display without the mutex).
  bool online_task_running() const;

  uint8_t* const rdram;
  // Guards every online member; lockstep waits release it around their sleeps.
  std::recursive_mutex online_mutex;
  // Lockstep play over the adopted relay, with its net-sync trace in the data folder. Its state
  // holds the relay, the lobby id and host secret, hosting and the seats seen.
  velk::LockstepSession lockstep;
  // The online status line the lobby panel shows, one for the lobby tasks and lockstep play.
  std::string& online_status = lockstep.state().status;
  // The lobby service's client, made by `ensure_lobby_client`.
  std::unique_ptr<velk::HttpClient> lobby_http;
  std::unique_ptr<velk::MasterClient> master_client;  // over `lobby_http`
  std::shared_future<OnlineTaskResult> online_task;   // none while no task is held
  std::vector<velk::LobbyRecord> lobbies;             // the list last fetched
  char lobby_name[49] = "Velkor Lobby";               // at most 48 characters
  int32_t max_players = 4;                            // 2..4
  std::string joining_lobby_id;                       // of the join in flight
  uint64_t next_heartbeat_ns = 0;                     // on the lockstep session's clock
  // A synchronized restart handed the session to a new process: the hosted lobby is its own.
  bool session_handed_over = false;
  // None without a renderer or after a failed set-up.
  std::unique_ptr<Vexel::Application> application;
  Settings settings;  // the settings overlay's edit copy
  std::vector<TexturePackEntry> texture_packs;
  std::string texture_pack_status;
  TexturePackRefresh texture_pack_load;  // the refresh whose load runs
  // The mods the runtime's scan found before the game started, for the Mods tab. Which mods are
  // enabled changes only at the next start.
  quorl::FoundMods found_mods;
  // Remapping capture: indexes being captured, -1 none; the controller members under remap_mutex.
  int32_t keyboard_capture = -1;
  int32_t controller_capture_player = -1;
  int32_t controller_capture_input = -1;
  std::string captured_controller_input;
  std::mutex remap_mutex;
  // Set by the toggle that opens the overlay, taken by its first frame, which releases the keys
  // Dear ImGui still holds from before.
  std::atomic<bool> overlay_opening{false};
  // Main thread: the keys whose press reached the overlay since it opened and which are still
  // down (by SDL scancode); a held key's repeats reach it only when its press did.
  std::bitset<512> keys_pressed_in_overlay;
  std::atomic<bool> settings_apply_pending{false};
  bool without_renderer = false;
  std::string settings_error;  // the last failed Apply & Save, shown under the buttons

 private:
  uint32_t setup_result_ = 0;
  uint32_t chosen_api_ = 0;
  // What the renderer is pointed at, host-owned.
  alignas(8) uint8_t host_record_[64] = {};
  std::unique_ptr<uint8_t[]> host_buffers_[2];
  uint32_t host_registers_[9] = {};  // the first is the MI interrupt register
  // Orders the main thread's interface switch against the end of the renderer.
  std::mutex interface_mutex_;
  bool ended_ = false;
};

// Copies what every Context starts from; called by start-up before the runtime starts, `hidden`
// true exactly in the headless-online modes with the window hidden.
void prepare_context_settings(const Settings& settings, const std::filesystem::path& data,
                              bool hidden, tessim::renderer::WindowHandle window);
// The settings the runtime was started with.
const Settings& context_settings();
// Apply & Save (graphics thread): `settings` are now the ones in effect for the rest of the run,
// also when they could not be saved.
void record_applied_settings(const Settings& settings);
// The settings in effect (any thread): what the last Apply & Save applied in this run, else the
// ones the runtime was started with. The settings overlay opens from them.
Settings settings_in_effect();
const std::filesystem::path& context_data_folder();
// The microcode database every later Context's renderer identifies the game's graphics microcode
// from; null, the default, is the renderer's built-in one. Set before the runtime starts (a test
// host does, for a synthetic cartridge's microcode); the database must outlive the Contexts.
void set_context_microcode_database(Vexel::MicrocodeDatabase* database);

// The renderer-context factory handed to the runtime.
std::unique_ptr<tessim::renderer::RendererContext> create_context(
    uint8_t* rdram, tessim::renderer::WindowHandle window, bool developer);

// The live Context, or null.
Context* current_context();
// The host's interface of the live Context on or off (main thread); false without one.
bool set_current_interface_active(bool active);
// Runs `use` on the live Context, which cannot be withdrawn meanwhile (main thread); false
// without one.
bool use_current_context(const std::function<void(Context&)>& use);

// The window title lockstep play chose when it adopted the relay, once (main thread).
std::optional<std::string> take_window_title();

// Lockstep play as the input callbacks and the frame-clock hook reach it, through the live
// Context; without one they answer at once (no seat, no input, the frame runs).
int online_local_seat();
bool online_port_input(int port, uint16_t* buttons, float* x, float* y);
void exchange_online_input(uint16_t buttons, float x, float y);
bool online_frame_barrier();

// Main thread, every iteration: carries out the window change the graphics thread asked for.
void apply_window_request();

// Puts the context's preparation and factory into their slots.
void use_renderer_context(HostServices& services);
// Puts lockstep play into the online input and frame-barrier slots.
void use_lockstep_play(HostServices& services);

}  // namespace app
