// The host's dedicated-client slots over the process's client.
#include <string.h>  // explicit_bzero

#include <span>

#include "app/host_services.h"
#include "online/dedicated_client.h"

namespace app {

namespace {

// Joins with the token from `reply` and then erases it, whether or not the join succeeded. The
// reply is therefore good for one attempt; another needs a reply with a fresh token.
bool join_dedicated_authority(LobbyReply& reply, std::string& error) {
  const std::span<const std::uint8_t> token(reinterpret_cast<const std::uint8_t*>(reply.token.data()),
                                            reply.token.size());
  // The span borrows the string's own bytes, so this call has to come before the erasure.
  const bool joined =
      velk::join_dedicated_authority(reply.session, reply.relay_host, reply.relay_port, token, error);
  // explicit_bzero is not optimised away as a plain memset could be. It must precede clear(),
  // after which size() is 0 and nothing would be overwritten.
  explicit_bzero(reply.token.data(), reply.token.size());
  reply.token.clear();
  return joined;
}

// Converts field by field between two separate types; a setting added to one must be copied here
// too.
std::optional<SessionSettings> match_settings() {
  const std::optional<velk::SessionSettings> carried = velk::dedicated_client_match_settings();
  if (!carried) return std::nullopt;
  return SessionSettings{carried->extended_visibility};
}

// The pointers are dereferenced unchecked, so none may be null.
bool port_input(int port, uint16_t* buttons, float* x, float* y) {
  return velk::dedicated_client_port_input(port, *buttons, *x, *y);
}

}  // namespace

void install_dedicated_client(HostServices& services) {
  services.join_dedicated_authority = join_dedicated_authority;
  services.dedicated_client_active = velk::dedicated_client_active;
  services.dedicated_client_seat = velk::dedicated_client_seat;
  services.dedicated_client_match_known = velk::dedicated_client_match_known;
  services.dedicated_client_status = velk::dedicated_client_status;
  services.dedicated_match_settings = match_settings;
  services.dedicated_client_port_input = port_input;
  services.send_dedicated_client_input = velk::send_dedicated_client_input;
  services.pump_dedicated_client = velk::pump_dedicated_client;
  services.apply_live_snapshot = velk::apply_live_snapshot;
  services.check_client_desync = velk::check_client_desync;
  services.dedicated_client_lagging = velk::dedicated_client_lagging;
}

}  // namespace app
