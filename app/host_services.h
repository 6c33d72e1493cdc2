#pragma once
// The work of the start-up steps that belongs to other features of the host (texture-pack
// install, audio output, input, the application renderer context, the settings overlay, cartridge
// patches, online and dedicated play), reached through one record of plain function slots.
// host_services() fills every slot: the offline bodies first, then each feature's installer puts
// its own in.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/runtime_api.h"
#include "app/settings.h"

union SDL_Event;

namespace app {

// What the lobby service answers when a lobby is created or joined.
struct LobbyReply {
  std::string lobby_id;
  std::string host_secret;
  uint64_t session = 0;
  std::string relay_host;
  uint16_t relay_port = 0;
  std::string token;
  std::string resume_token;
};

struct BootRelayRequest {
  bool host = false;
  uint64_t session = 0;
  std::string relay_host;
  uint16_t relay_port = 0;
  std::string token;
  std::string lobby;
  std::string host_secret;
};

// The host's settings that change what the game keeps in memory, one value for every machine of
// an online match: in a lockstep session the host's, agreed in the synchronized cold boot; in a
// dedicated match the authority's, carried to its clients with its states.
struct SessionSettings {
  bool extended_visibility = false;
};

struct HostServices {
  // Texture packs: installs a ".vxz" into `folder` and gives the installed path.
  std::filesystem::path (*install_texture_pack)(const std::filesystem::path& pack,
                                                const std::filesystem::path& folder);
  // The translated game.
  quorl_func* game_entry_point;
  tessim::RspUcodeFunc* audio_microcode;  // the audio microcode (n_aspMain)
  quorl_func* apply_viewport_patches;  // the game entry's on_init: the cartridge image's patches
  // The application renderer context (play and headless-online modes).
  void (*prepare_context_settings)(const Settings& settings, const std::filesystem::path& data,
                                   bool hidden, tessim::renderer::WindowHandle window);
  std::unique_ptr<tessim::renderer::RendererContext> (*create_context)(
      uint8_t* rdram, tessim::renderer::WindowHandle window, bool flag);
  // Audio output (play mode).
  void (*queue_audio_samples)(const int16_t* samples, size_t count);
  size_t (*queued_audio_frames)();
  void (*open_audio_device)(uint32_t hz);
  // Input.
  void (*build_scancode_map)();
  void (*poll_input)();
  bool (*get_n64_input)(int port, uint16_t* buttons, float* x, float* y);
  void (*set_rumble)(int port, bool on);
  uint64_t (*get_connected_device_info)(int port);
  // Where the pad reads go in online and dedicated play (offline answers until those are built).
  int (*online_local_seat)();  // -1: no interactive online session is bound
  bool (*online_port_input)(int port, uint16_t* buttons, float* x, float* y);
  void (*exchange_online_input)(uint16_t buttons, float x, float y);
  bool (*authority_port_input)(int port, uint16_t* buttons, float* x, float* y);
  bool (*dedicated_client_active)();
  bool (*dedicated_client_port_input)(int port, uint16_t* buttons, float* x, float* y);
  void (*send_dedicated_client_input)(uint16_t buttons, float x, float y);
  bool (*settings_overlay_open)();
  // Settings overlay and input capture (main thread).
  void (*route_overlay_event)(const SDL_Event& event);
  void (*toggle_settings_overlay)();
  // Dedicated play.
  bool (*dedicated_authority_active)();
  void (*pump_dedicated_authority)();
  void (*pump_dedicated_client)();
  bool (*start_private_dedicated_authority)(std::string& error);
  bool (*start_public_dedicated_authority)(const std::string& lobby_name, std::string& error);
  // Joining wipes the reply's token.
  bool (*join_dedicated_authority)(LobbyReply& reply, std::string& error);
  int (*dedicated_client_seat)();
  // A joined client's game starts once the authority's first state has told it the match's player
  // count (true while no client runs); what the client waits for, for the window title.
  bool (*dedicated_client_match_known)();
  // The settings a joined client's match is played with, the authority's, once its first state
  // has come; nothing before, or while no client runs.
  std::optional<SessionSettings> (*dedicated_match_settings)();
  std::string (*dedicated_client_status)();
  // The lobby service.
  LobbyReply (*create_lobby)(const std::string& name, int players, const std::string& region);
  LobbyReply (*join_lobby)(const std::string& lobby, const std::string& resume_token);
  void (*delete_lobby)(const std::string& lobby, const std::string& host_secret);
  // Synchronized cold boot. Binding wipes the request's token and host secret.
  bool (*bind_boot_relay)(BootRelayRequest& request);
  bool (*synchronized_boot_started)();
  void (*release_boot_display_hold)();
  void (*step_cold_boot_negotiation)();
  // Synchronized play as the native game hooks see it: a synchronized boot was bound (and the
  // seed it offered or agreed), the frame barrier of lockstep play, and the dedicated authority's
  // and client's work at the start and the end of every gameplay frame (console memory). Offline:
  // no boot, and nothing to do.
  bool (*synchronized_boot_active)();
  uint32_t (*agreed_boot_seed)();
  SessionSettings (*session_settings)();
  bool (*online_frame_barrier)();
  void (*await_authority_tick)(uint8_t* rdram);
  void (*complete_authority_tick)(uint8_t* rdram);
  void (*apply_live_snapshot)(uint8_t* rdram);
  void (*check_client_desync)(uint8_t* rdram);
  // Between gameplay frames: a dedicated client holds the authority's frames of its next `ticks`
  // ticks already (it is catching up). Offline: never.
  bool (*dedicated_client_lagging)(uint32_t ticks);
};

// The live record, made on first use.
HostServices& host_services();
// The translated game's entry and audio microcode, the texture-pack install, the renderer context
// and the settings overlay, with the offline bodies of the audio, input and online play slots
// (nothing to queue, no pad, no seat) and the online modes' start slots empty, which their
// installers fill.
HostServices offline_host_services();
// Puts the pre-boot relay and its handshake into the cold-boot slots.
void install_cold_boot_services(HostServices& services);
// Puts the dedicated authority into its slots and into the game's.
void install_dedicated_authority(HostServices& services);
// Puts the dedicated client into its slots.
void install_dedicated_client(HostServices& services);

}  // namespace app
