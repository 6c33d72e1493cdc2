// The lobby service's client: lists the public lobbies of this build, creates a lobby for a host,
// joins one, sends the host's heartbeat and deletes a lobby. Requests are compact JSON objects
// with their keys in sorted order; every answer field is checked against its type and limits,
// and the first bad field decides the error. Failures are exceptions: std::invalid_argument for
// bad arguments, std::runtime_error for transport failures and bad answers, MasterServiceError
// for an unexpected HTTP status. Deletion never fails for the caller.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "online/http_client.h"

namespace velk {

// The build identifier the program sends; only lobbies of the same build are listed.
inline constexpr char kOnlineBuildId[] = "pc-port-v2";

class MasterServiceError : public std::runtime_error {
 public:
  MasterServiceError(int status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

struct LobbyRecord {
  std::string id;        // 1..64 bytes
  std::string name;      // 1..48
  std::string build;     // 1..64
  std::string platform;  // 1..16
  std::string region;    // 1..24
  std::string state;     // "lobby" or "playing"
  std::uint16_t max_players = 0;      // 1..16
  std::uint16_t current_players = 0;  // 1..max_players
  std::uint32_t capabilities = 0;
};

struct RelayEndpoint {
  std::string address;  // 1..253 bytes
  std::uint16_t udp_port = 0;
};

struct HostedLobby {
  LobbyRecord lobby;
  std::string host_secret;  // 1..128 bytes
  std::uint64_t session_id = 0;
  RelayEndpoint relay;
  std::string relay_token;  // 1..1,024 bytes
};

struct JoinedLobby {
  std::uint64_t session_id = 0;
  std::uint8_t seat = 0;  // 0..3
  RelayEndpoint relay;
  std::string join_token;    // 1..1,024 bytes
  std::string resume_token;  // empty when the service gave none
};

class MasterClient {
 public:
  // The HTTP client is not owned and must outlive this one. A build identifier that is empty or
  // longer than 64 bytes throws std::invalid_argument.
  MasterClient(const HttpClient& http, std::string build);

  std::vector<LobbyRecord> list_lobbies() const;
  HostedLobby create_lobby(const std::string& name, std::uint16_t max_players,
                           const std::string& region) const;
  // An empty resume token is not sent.
  JoinedLobby join_lobby(const std::string& lobby_id, const std::string& resume_token) const;
  // Gives the relay token the service hands back. A seat mask above 15 throws before anything is
  // sent.
  std::string heartbeat(const std::string& lobby_id, const std::string& host_secret,
                        std::uint16_t current_players, const std::string& state,
                        std::uint32_t seat_mask) const;
  // Never throws: every failure is swallowed.
  void delete_lobby(const std::string& lobby_id, const std::string& host_secret) const noexcept;

 private:
  const HttpClient& http_;
  std::string build_;
};

// The answer's JSON when its status is `expected_status`; otherwise MasterServiceError with
// "master service returned HTTP <status>" and, when the body is JSON with a "message" string,
// ": <message>", the message as printable_service_text shows it.
nlohmann::json check_master_response(const HttpResponse& response, std::uint32_t expected_status);

// Every byte but A-Z, a-z, 0-9, "-", ".", "_" and "~" as "%XX" (upper-case hexadecimal).
std::string percent_encode(std::string_view bytes);

}  // namespace velk
