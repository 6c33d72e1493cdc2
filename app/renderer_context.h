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
#include <array>
#include <atomic>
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
#include "online/master_client.h"
#include "runtime/renderer_context.h"

struct SDL_Window;
union SDL_Event;

namespace velk {
class RelaySession;
class UdpOnlineIo;
}  // namespace velk

namespace Vexel {
class Application;
}

namespace app {

struct HostServices;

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
  void reserved() override {}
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
  // The texture packs listed again and loaded into the renderer's texture cache.
  void refresh_texture_packs();

  // Makes the lobby-service client on first use; a failure becomes `online_status` (false).
  bool ensure_lobby_client();
  // The online tasks of the lobby panel, one at a time on a pool thread.
  void browse_online();
  void host_online();
  void join_online(const std::string& lobby);
  void disconnect_online();
  // True while an online task is in flight.
  bool online_task_running() const;

  // Slots of online play; offline they do nothing.
  void adopt_boot_relay() {}
  void update_lobby_status() {}
  bool boot_display_hold_active() const { return false; }

  uint8_t* const rdram;
  // None without a renderer or after a failed set-up.
  std::unique_ptr<Vexel::Application> application;
  Settings settings;  // the settings overlay's edit copy
  std::vector<TexturePackEntry> texture_packs;
  std::string texture_pack_status;
  // Remapping capture: indexes being captured, -1 none; the controller members under remap_mutex.
  int32_t keyboard_capture = -1;
  int32_t controller_capture_player = -1;
  int32_t controller_capture_input = -1;
  std::string captured_controller_input;
  std::mutex remap_mutex;
  std::atomic<bool> settings_apply_pending{false};
  std::string settings_error;  // the last failed Apply & Save, shown under the buttons

  // Online play. The lobby panel reads these as a display; the online tasks change them.
  std::recursive_mutex online_mutex;
  std::unique_ptr<velk::HttpClient> lobby_http;
  std::unique_ptr<velk::MasterClient> master_client;  // over `lobby_http`
  std::shared_future<OnlineTaskResult> online_task;   // none while no task was started
  std::vector<velk::LobbyRecord> lobbies;             // the list last fetched
  char lobby_name[49] = "Velkor Lobby";
  int32_t max_players = 4;
  std::string online_status = "Offline. No multiplayer sockets are open.";
  std::string joining_lobby_id;
  std::string lobby_id;
  std::string host_secret;
  std::unique_ptr<velk::UdpOnlineIo> transport;
  std::unique_ptr<velk::RelaySession> session;  // over `transport`
  bool hosting = false;
  std::array<bool, 4> seats_seen{};  // an input frame arrived from that seat

  bool without_renderer = false;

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
const std::filesystem::path& context_data_folder();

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

// Main thread, every iteration: carries out the window change the graphics thread asked for.
void apply_window_request();

// Puts the context's preparation and factory into their slots.
void use_renderer_context(HostServices& services);

}  // namespace app
