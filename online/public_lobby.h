// A public authority's presence at the lobby service: the lobby it hosts, the secret that lets it
// heartbeat that lobby, the control record it keeps in the state folder and the heartbeat
// schedule. One per process, behind its own mutex (the lobby lock), which is never taken before
// the authority lock: the start takes the authority lock and then the lobby lock while it hands
// the lobby over, the worker's step takes them one after the other and never both.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "online/authority_control.h"
#include "online/http_client.h"
#include "online/master_client.h"

namespace velk {

inline constexpr std::uint64_t kLobbyHeartbeatNs = 15'000'000'000ull;
// How far a reclaimed authority moves its packet sequence past the one last saved, so that no
// frame sent after a restart repeats a sequence sent before it.
inline constexpr std::uint32_t kReclaimSequenceReserve = 65'536;

struct PublicLobbyState {
  std::mutex lock;

  std::string lobby_id;
  std::string host_secret;  // never printed
  std::optional<std::string> control_path;  // absent without a state folder
  AuthorityControlRecord record;
  std::uint64_t next_heartbeat = 0;  // authority clock ns
  std::unique_ptr<HttpClient> http;
  std::unique_ptr<MasterClient> client;  // over `http`; declared after it, so it goes first
};

// Built on first use; never destroyed.
PublicLobbyState& public_lobby_state();

// The worker's step: when the lobby's heartbeat is due, sends it with the active seats and saves
// the packet sequence in the control record. Nothing without a lobby (a private authority).
void persist_authority_state();

// Forgets the lobby (tests: the process begins again). Called with neither lock held.
void reset_public_lobby_state();

}  // namespace velk
