// The Context's lobby-service client and its online tasks. Each task runs on a pool thread, one
// at a time, and touches only what it captured: the client and copies of the strings. The
// Context's members change only under the online mutex, on the graphics thread.
#include <string.h>  // explicit_bzero

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <exception>
#include <future>

#include "app/online_restart.h"

#include "app/host_context.h"
#include "online/http_client.h"
#include "runtime/clock.h"

namespace app {

namespace {

constexpr char kHostRegion[] = "eastus";
// In nanoseconds: 30 seconds, counted from the end of the previous upkeep task.
constexpr uint64_t kHeartbeatPeriodNs = 30'000'000'000ull;
constexpr int32_t kNotFound = 404;

constexpr const char* kContacting = "Contacting multiplayer service...";
constexpr const char* kRefreshed = "Compatible public lobbies refreshed.";
constexpr const char* kNoLobbies = "No compatible public lobbies are currently open.";
constexpr const char* kExpired = "That lobby expired. Refreshing the public lobby list...";

bool relay_bound(const velk::LockstepState& s) {
  return s.session != nullptr && s.session->state() == velk::RelaySession::kBound;
}

}  // namespace

// `lobby_http` is set last and so marks a finished set-up: after a failure it is still null and
// the next call tries again. Moving the `unique_ptr` leaves the HTTP object where it is, so the
// reference handed to the MasterClient still points at it.
bool Context::ensure_lobby_client() {
  auto held = lockstep.lock();
  if (lobby_http != nullptr) return true;
  try {
    master_client.reset();
    std::unique_ptr<velk::HttpClient> http = velk::make_master_http_client(velk::master_service_url());
    master_client = std::make_unique<velk::MasterClient>(*http, velk::kOnlineBuildId);
    lobby_http = std::move(http);
    return true;
  } catch (const std::exception& e) {
    master_client.reset();
    online_status = e.what();
    return false;
  }
}

// A zero wait polls without blocking. `valid()` has to come first, because waiting on an empty
// future is undefined.
bool Context::online_task_running() const {
  return online_task.valid() && online_task.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

// Does nothing when a task is still running or the client can't be made, which keeps tasks to one
// at a time. Callers such as `host_online` already hold the lock taken here, so it must allow
// nested locking by one thread. Upkeep leaves the status text alone, since it runs without the
// player asking.
void Context::start_online_task(OnlineTaskKind kind, OnlineTaskBody body) {
  auto held = lockstep.lock();
  if (online_task_running() || !ensure_lobby_client()) return;
  if (kind != OnlineTaskKind::upkeep) online_status = kContacting;
  const velk::MasterClient* client = master_client.get();
  online_task = std::async(std::launch::async, [kind, client, body = std::move(body)] {
                  OnlineTaskResult result;
                  result.kind = kind;
                  // Exceptions become fields of the result, so `online_task.get()` doesn't throw
                  // them on the thread that collects it. A service error also keeps its HTTP
                  // status, by which `update_online` recognises a lobby that is gone.
                  try {
                    body(*client, result);
                  } catch (const velk::MasterServiceError& e) {
                    result.http_status = e.status();
                    result.error = e.what();
                  } catch (const std::exception& e) {
                    result.error = e.what();
                  }
                  return result;
                }).share();
}

void Context::browse_online() {
  start_online_task(OnlineTaskKind::browse, [](const velk::MasterClient& client, OnlineTaskResult& r) {
    r.lobbies = client.list_lobbies();
  });
}

void Context::host_online() {
  auto held = lockstep.lock();
  // The name is copied under the lock, so later edits to the buffer don't reach the task. At most
  // `sizeof lobby_name - 1` characters are read, even if no terminator is found.
  const std::string name(lobby_name, strnlen(lobby_name, sizeof lobby_name - 1));
  const auto players = static_cast<uint16_t>(max_players);
  start_online_task(OnlineTaskKind::host, [name, players](const velk::MasterClient& client, OnlineTaskResult& r) {
    r.hosted = client.create_lobby(name, players, kHostRegion);
  });
}

void Context::join_online(const std::string& lobby) {
  auto held = lockstep.lock();
  // Kept for `update_online`, which needs the id both to record a joined lobby and to remove an
  // expired one from the list.
  joining_lobby_id = lobby;
  start_online_task(OnlineTaskKind::join, [lobby](const velk::MasterClient& client, OnlineTaskResult& r) {
    r.joined = client.join_lobby(lobby, "");
  });
}

void Context::disconnect_online() {
  auto held = lockstep.lock();
  velk::LockstepState& s = lockstep.state();
  if (s.session != nullptr) s.session->close();
  s.session.reset();
  s.transport.reset();
  // Only a host has a lobby to delete, hence the test for both the id and the secret. The task
  // captures copies, so clearing the originals below doesn't affect it.
  if (master_client != nullptr && !s.lobby_id.empty() && !s.host_secret.empty() && !online_task_running()) {
    start_online_task(OnlineTaskKind::upkeep,
                      [lobby = s.lobby_id, secret = s.host_secret](const velk::MasterClient& client, OnlineTaskResult&) {
                        client.delete_lobby(lobby, secret);
                      });
  }
  s.lobby_id.clear();
  s.host_secret.clear();
  s.hosting = false;
  online_status = kOfflineStatus;
}

// Collects a finished task, if there is one, and acts on its outcome, then sends the host's
// heartbeat when it is due. It never waits for a task, so it can be called repeatedly.
void Context::update_online() {
  auto held = lockstep.lock();
  adopt_boot_relay();
  velk::LockstepState& s = lockstep.state();

  if (online_task.valid() && !online_task_running()) {
    OnlineTaskResult result = online_task.get();
    // The lobby records carry credentials: wiped when the result goes, as the restart copied them.
    struct WipeCredentials {
      OnlineTaskResult& result;
      ~WipeCredentials() {
        if (result.hosted) {
          explicit_bzero(result.hosted->host_secret.data(), result.hosted->host_secret.size());
          explicit_bzero(result.hosted->relay_token.data(), result.hosted->relay_token.size());
        }
        if (result.joined) {
          explicit_bzero(result.joined->join_token.data(), result.joined->join_token.size());
          explicit_bzero(result.joined->resume_token.data(), result.joined->resume_token.size());
        }
      }
    } wipe_credentials{result};
    // Emptied before the outcome is handled, so each result is taken once. It can't be moved
    // further down: `browse_online` below stores a new task here, which a later reset would drop.
    online_task = {};
    if (!result.error.empty()) {
      // A 404 on a join means the lobby no longer exists: its entry leaves the list at once and a
      // refresh starts. The id is cleared only after `erase_if` has compared against it.
      if (result.kind == OnlineTaskKind::join && result.http_status == kNotFound) {
        std::erase_if(lobbies, [&](const velk::LobbyRecord& l) { return l.id == joining_lobby_id; });
        joining_lobby_id.clear();
        browse_online();
        // The refresh is under way: the status says why, not that the service is contacted.
        online_status = kExpired;
      } else {
        online_status = result.error;
      }
    } else if (result.kind == OnlineTaskKind::browse) {
      lobbies = result.lobbies;
      online_status = lobbies.empty() ? kNoLobbies : kRefreshed;
    } else if (result.hosted) {
      const velk::HostedLobby& hosted = *result.hosted;
      // Stored before the restart call, which is passed these same members. That call writes the
      // status text itself, for success and failure alike.
      s.lobby_id = hosted.lobby.id;
      s.host_secret = hosted.host_secret;
      s.hosting = true;
      restart_into_online_session(*this, true, hosted.session_id, hosted.relay, hosted.relay_token, s.lobby_id,
                                  s.host_secret);
    } else if (result.joined) {
      const velk::JoinedLobby& joined = *result.joined;
      s.lobby_id = joining_lobby_id;
      s.hosting = false;
      restart_into_online_session(*this, false, joined.session_id, joined.relay, joined.join_token, s.lobby_id, "");
    } else {
      // What remains is a finished upkeep task, a heartbeat or a deletion. One that ends at 100 s
      // puts the next heartbeat at 130 s at the earliest.
      next_heartbeat_ns = lockstep.clock().now_ns() + kHeartbeatPeriodNs;
    }
  }

  // Heartbeats need a bound relay session, so a host that isn't connected sends none. The running
  // check also covers a refresh started just above; the heartbeat then waits for a later call.
  if (s.hosting && relay_bound(s) && !online_task_running() && lockstep.clock().now_ns() >= next_heartbeat_ns) {
    // Seat 0 is this host; seats 1 to 3 are the players it has heard from.
    uint32_t seat_mask = 0;
    for (size_t seat = 1; seat < 4 && seat < s.seats_seen.size(); ++seat) {
      // Bit 0 stands for seat 1. With seats 1 and 3 seen the mask is 1 | 4 = 5, which gives 2 + 1
      // = 3 players and "playing"; with none seen it is 0, giving 1 player and "lobby".
      if (s.seats_seen[seat]) seat_mask |= 1u << (seat - 1);
    }
    const auto players = static_cast<uint16_t>(std::popcount(seat_mask) + 1);
    const std::string state = players > 1 ? "playing" : "lobby";
    start_online_task(OnlineTaskKind::upkeep, [lobby = s.lobby_id, secret = s.host_secret, players, state,
                                               seat_mask](const velk::MasterClient& client, OnlineTaskResult&) {
      client.heartbeat(lobby, secret, players, state, seat_mask);
    });
  }
}

}  // namespace app
