// The host's dedicated-authority slots over the process's authority, and the authority's seams
// in the game.
#include "app/host_services.h"
#include "online/dedicated_authority.h"

namespace app {

namespace {

bool authority_port_input(int port, uint16_t* buttons, float* x, float* y) {
  return velk::authority_port_input(port, *buttons, *x, *y);
}

}  // namespace

void install_dedicated_authority(HostServices& services) {
  services.start_private_dedicated_authority = velk::start_private_dedicated_authority;
  services.start_public_dedicated_authority = velk::start_public_dedicated_authority;
  services.dedicated_authority_active = velk::dedicated_authority_active;
  services.pump_dedicated_authority = velk::pump_dedicated_authority;
  services.authority_port_input = authority_port_input;
  services.await_authority_tick = velk::await_authority_tick;
  services.complete_authority_tick = velk::complete_authority_tick;
  velk::install_authority_game_slots();
}

}  // namespace app
