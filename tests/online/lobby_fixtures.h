#pragma once
// Answers of the lobby service as the tests script them: each is valid as it stands, and a test
// changes the one field it is about.
#include <nlohmann/json.hpp>

#include <string>

namespace lobbytest {

inline nlohmann::json lobby_answer(const std::string& id = "L1") {
  return {{"id", id},          {"name", "Friday"}, {"build", "pc-port-v2"},
          {"platform", "pc"},  {"region", "eastus"}, {"state", "playing"},
          {"max_players", 2},  {"current_players", 1}, {"capabilities", 2}};
}

inline nlohmann::json relay_answer() { return {{"address", "127.0.0.1"}, {"udp_port", 4000}}; }

inline nlohmann::json hosted_answer() {
  return {{"lobby", lobby_answer()},           {"host_secret", "host-secret-1"},
          {"session_id", "00000000DEADbeef"}, {"relay", relay_answer()},
          {"relay_token", "relay-token-1"}};
}

inline nlohmann::json joined_answer() {
  return {{"session_id", "0123456789abcdef"}, {"seat", 1},
          {"relay", relay_answer()},          {"join_token", "join-token-1"},
          {"resume_token", "resume-token-2"}};
}

}  // namespace lobbytest
