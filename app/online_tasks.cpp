// The Context's lobby-service client and the online tasks the lobby panel starts. Each task runs
// on a pool thread, one at a time, and touches only what it captured: the client and copies of
// the strings. Picking up a finished task belongs to the per-frame lobby-status update.
#include <chrono>
#include <exception>
#include <future>

#include "app/renderer_context.h"
#include "online/http_client.h"
#include "online/online_io.h"
#include "online/relay_session.h"

namespace app {

namespace {

constexpr char kHostRegion[] = "eastus";
constexpr char kOfflineStatus[] = "Offline. No multiplayer sockets are open.";

template <typename Body>
std::shared_future<OnlineTaskResult> run_task(OnlineTaskKind kind, Body body) {
  return std::async(std::launch::async, [kind, body = std::move(body)] {
           OnlineTaskResult result;
           result.kind = kind;
           try {
             body(result);
           } catch (const velk::MasterServiceError& e) {
             result.http_status = e.status();
             result.error = e.what();
           } catch (const std::exception& e) {
             result.error = e.what();
           }
           return result;
         }).share();
}

// The common start of a task: nothing while one is in flight or without a client.
bool begin_task(Context& context) {
  if (context.online_task_running() || !context.ensure_lobby_client()) return false;
  context.online_status = "Contacting multiplayer service...";
  return true;
}

}  // namespace

bool Context::ensure_lobby_client() {
  std::lock_guard lock(online_mutex);
  if (lobby_http != nullptr) return true;
  try {
    master_client.reset();
    std::unique_ptr<velk::HttpClient> http =
        velk::make_master_http_client(velk::master_service_url());
    master_client = std::make_unique<velk::MasterClient>(*http, velk::kOnlineBuildId);
    lobby_http = std::move(http);
    return true;
  } catch (const std::exception& e) {
    master_client.reset();
    online_status = e.what();
    return false;
  }
}

bool Context::online_task_running() const {
  return online_task.valid() &&
         online_task.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void Context::browse_online() {
  std::lock_guard lock(online_mutex);
  if (!begin_task(*this)) return;
  const velk::MasterClient* client = master_client.get();
  online_task = run_task(OnlineTaskKind::browse,
                         [client](OnlineTaskResult& r) { r.lobbies = client->list_lobbies(); });
}

void Context::host_online() {
  std::lock_guard lock(online_mutex);
  if (!begin_task(*this)) return;
  const velk::MasterClient* client = master_client.get();
  const std::string name = lobby_name;
  const auto players = static_cast<uint16_t>(max_players);
  online_task = run_task(OnlineTaskKind::host, [client, name, players](OnlineTaskResult& r) {
    r.hosted = client->create_lobby(name, players, kHostRegion);
  });
}

void Context::join_online(const std::string& lobby) {
  std::lock_guard lock(online_mutex);
  joining_lobby_id = lobby;
  if (!begin_task(*this)) return;
  const velk::MasterClient* client = master_client.get();
  online_task = run_task(OnlineTaskKind::join, [client, lobby](OnlineTaskResult& r) {
    r.joined = client->join_lobby(lobby, "");
  });
}

void Context::disconnect_online() {
  std::lock_guard lock(online_mutex);
  if (session != nullptr) session->close();
  session.reset();
  transport.reset();
  if (master_client != nullptr && !lobby_id.empty() && !host_secret.empty() &&
      !online_task_running()) {
    const velk::MasterClient* client = master_client.get();
    online_task = run_task(OnlineTaskKind::upkeep,
                           [client, lobby = lobby_id, secret = host_secret](OnlineTaskResult&) {
                             client->delete_lobby(lobby, secret);
                           });
  }
  lobby_id.clear();
  host_secret.clear();
  hosting = false;
  online_status = kOfflineStatus;
}

}  // namespace app
