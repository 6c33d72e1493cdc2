// The host's dedicated-authority slots over the process's authority, and the authority's seams
// in the game.
#include <mutex>

#include "app/host_services.h"
#include "app/live_settings.h"
#include "online/dedicated_authority.h"

namespace app {

namespace {

bool authority_port_input(int port, uint16_t* buttons, float* x, float* y) {
  return velk::authority_port_input(port, *buttons, *x, *y);
}

// The authority plays its own settings (read from its settings file before it starts) and carries
// those that change what the game keeps to its clients; a resumed journal's replace them.
void carry_own_match_settings() {
  velk::SessionSettings own;
  {
    std::lock_guard lock(settings_mutex());
    own.extended_visibility = live_settings().extended_visibility;
  }
  velk::set_authority_match_settings(own);
}

// The authority's game plays the settings its match is played with: a resumed journal's, which
// can differ from the settings file's (the game's hooks read them from the live settings; no
// settings window runs on the authority, and nothing writes them back to the file).
void play_match_settings() {
  const velk::SessionSettings match = velk::authority_match_settings();
  std::lock_guard lock(settings_mutex());
  live_settings().extended_visibility = match.extended_visibility;
}

bool start_private(std::string& error) {
  carry_own_match_settings();
  const bool started = velk::start_private_dedicated_authority(error);
  if (started) play_match_settings();
  return started;
}

bool start_public(const std::string& lobby_name, std::string& error) {
  carry_own_match_settings();
  const bool started = velk::start_public_dedicated_authority(lobby_name, error);
  if (started) play_match_settings();
  return started;
}

}  // namespace

void install_dedicated_authority(HostServices& services) {
  services.start_private_dedicated_authority = start_private;
  services.start_public_dedicated_authority = start_public;
  services.dedicated_authority_active = velk::dedicated_authority_active;
  services.pump_dedicated_authority = velk::pump_dedicated_authority;
  services.authority_port_input = authority_port_input;
  services.await_authority_tick = velk::await_authority_tick;
  services.complete_authority_tick = velk::complete_authority_tick;
  velk::install_authority_game_slots();
}

}  // namespace app
