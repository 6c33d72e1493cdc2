/*
 * Carries out the host's lobby calls through the online client and flattens its records into a
 * `LobbyReply`. Each call builds its own HTTP client and drops it on return, so nothing is kept
 * between calls. Credentials sit in a guard object until the call ends; the copies in the reply
 * are the caller's to look after.
 */
#include "app/lobby_service.h"

#include <string.h>  // explicit_bzero

#include <stdexcept>

#include "online/http_client.h"
#include "online/master_client.h"

namespace app {

namespace {

void wipe_credential(std::string& secret) {
  // The bytes go before `clear`, which sets the size to 0 and would leave nothing to overwrite. A
  // plain `memset` could be optimized away.
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

// The service's records hold credentials; once copied into the reply they are wiped, however the
// copy ends.
struct WipedHosted {
  velk::HostedLobby lobby;
  ~WipedHosted() {
    wipe_credential(lobby.host_secret);
    wipe_credential(lobby.relay_token);
  }
};
struct WipedJoined {
  velk::JoinedLobby lobby;
  ~WipedJoined() {
    wipe_credential(lobby.join_token);
    wipe_credential(lobby.resume_token);
  }
};

LobbyReply create_lobby(const std::string& name, int players, const std::string& region) {
  // Checked before the cast to 16 bits, which would turn 65537 into 1; a bad count throws before a
  // client is made.
  if (players < 1 || players > 0xFFFF) throw std::invalid_argument("invalid lobby player count");
  const auto http = velk::make_master_http_client(velk::master_service_url());
  const velk::MasterClient client(*http, velk::kOnlineBuildId);
  WipedHosted wiped{client.create_lobby(name, static_cast<uint16_t>(players), region)};
  const velk::HostedLobby& hosted = wiped.lobby;
  LobbyReply reply;
  reply.lobby_id = hosted.lobby.id;
  reply.host_secret = hosted.host_secret;
  reply.session = hosted.session_id;
  reply.relay_host = hosted.relay.address;
  reply.relay_port = hosted.relay.udp_port;
  reply.token = hosted.relay_token;
  return reply;
}

LobbyReply join_lobby(const std::string& lobby, const std::string& resume_token) {
  const auto http = velk::make_master_http_client(velk::master_service_url());
  const velk::MasterClient client(*http, velk::kOnlineBuildId);
  WipedJoined wiped{client.join_lobby(lobby, resume_token)};
  const velk::JoinedLobby& joined = wiped.lobby;
  LobbyReply reply;
  // The id is the caller's own, and `token` takes the join token where `create_lobby` puts the
  // relay token.
  reply.lobby_id = lobby;
  reply.session = joined.session_id;
  reply.relay_host = joined.relay.address;
  reply.relay_port = joined.relay.udp_port;
  reply.token = joined.join_token;
  reply.resume_token = joined.resume_token;
  return reply;
}

// A base URL that "VELK_MASTER_URL" makes invalid is reported; the request itself never fails.
void delete_lobby(const std::string& lobby, const std::string& host_secret) {
  const auto http = velk::make_master_http_client(velk::master_service_url());
  velk::MasterClient(*http, velk::kOnlineBuildId).delete_lobby(lobby, host_secret);
}

}  // namespace

void use_lobby_service(HostServices& services) {
  services.create_lobby = create_lobby;
  services.join_lobby = join_lobby;
  services.delete_lobby = delete_lobby;
}

}  // namespace app
