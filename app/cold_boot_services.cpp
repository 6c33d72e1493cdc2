// The host's cold-boot slots over the process's pre-boot relay.
#include <string.h>  // explicit_bzero

#include <mutex>
#include <span>

#include "app/host_services.h"
#include "app/live_settings.h"
#include "online/boot_relay.h"

namespace app {

namespace {

// Overwrites before clearing, because clear() only resets the length and would leave the
// characters in memory.
void wipe(std::string& secret) {
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

// The host offers its own settings for the session; a joiner's stand until the host's come.
bool bind_boot_relay(BootRelayRequest& request) {
  const std::span<const std::uint8_t> token(reinterpret_cast<const std::uint8_t*>(request.token.data()),
                                            request.token.size());
  // The settings are copied inside their own block, so the settings lock is released before the
  // relay is bound.
  velk::SessionSettings own;
  {
    std::lock_guard lock(settings_mutex());
    own = {live_settings().extended_visibility};
  }
  const bool bound = velk::bind_boot_relay(request.host, request.session, {request.relay_host, request.relay_port},
                                           token, request.lobby, request.host_secret, own);
  // Both secrets are erased in the caller's request even when binding fails, so a retry needs them
  // filled in again.
  wipe(request.token);
  wipe(request.host_secret);
  return bound;
}

// This and the two functions below each ask for the boot state anew and keep no copy; values from
// separate calls may belong to different moments.
bool synchronized_boot_active() { return velk::synchronized_boot_state().active; }
uint32_t agreed_boot_seed() { return velk::synchronized_boot_state().seed; }
SessionSettings session_settings() {
  const velk::SessionSettings agreed = velk::synchronized_boot_state().settings;
  return {agreed.extended_visibility};
}

}  // namespace

// Slots whose functions already fit take the relay's own; the wrappers above convert requests and
// settings or pick one field of the boot state.
void install_cold_boot_services(HostServices& services) {
  services.bind_boot_relay = bind_boot_relay;
  services.synchronized_boot_started = velk::synchronized_boot_started;
  services.release_boot_display_hold = velk::release_boot_display_hold;
  services.step_cold_boot_negotiation = velk::step_cold_boot_negotiation;
  services.synchronized_boot_active = synchronized_boot_active;
  services.agreed_boot_seed = agreed_boot_seed;
  services.session_settings = session_settings;
}

}  // namespace app
