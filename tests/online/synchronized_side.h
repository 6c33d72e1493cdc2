#pragma once
// The start of one side of synchronized play that a test runs as a child process restarted into
// its online session: the boot relay bound from the credentials the synchronized restart left in
// the environment, SDL without a window, the synchronized boot marked pending and the side's
// scripted keyboard in place of the real one.
#include <SDL.h>

#include <cstdlib>

#include "app/host_services.h"
#include "app/input_callbacks.h"
#include "app/startup.h"

namespace onlinetest {

// `c` are the credentials the side took (app::take_restart_credentials). Returns what failed
// ("bind", "SDL"), or nullptr when the side is ready for its cold boot.
inline const char* start_synchronized_side(const app::RestartCredentials& c, const app::KeyboardMouse& keyboard) {
  app::BootRelayRequest request{c.host, c.session, c.relay_host, c.relay_port, c.token, c.lobby, c.host_secret};
  if (!app::host_services().bind_boot_relay(request)) return "bind";
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) return "SDL";
  app::StartupState& startup = app::startup_state();
  startup.sdl_active = true;
  startup.synchronized_boot_pending = true;
  app::set_keyboard_mouse(&keyboard);
  app::build_scancode_map();
  return nullptr;
}

}  // namespace onlinetest
