// The Context's online tasks and the synchronized restart, on a Context without renderer driven
// through its screen update on the test thread: lobby requests to the loopback HTTP server, the
// relay of a hosted or joined session bound at the test relay, the recording runtime, a clock the
// test steps, and a stub in place of the program that writes what the restart gave it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/online_restart.h"
#include "app/host_context.h"
#include "online/online_io.h"
#include "online/relay_session.h"
#include "runtime/clock.h"
#include "tests/app/fake_runtime.h"
#include "tests/online/lobby_fixtures.h"
#include "tests/online/test_http_server.h"
#include "tests/online/test_relay.h"
#include "tests/support/console_memory.h"
#include "tests/support/manual_clock.h"
#include "tests/support/temp_dir.h"

namespace {
namespace online_tasks_test {

using httptest::Reply;
using nlohmann::json;

// The names a restart hands to the new program. None may be set in the test process itself, so the
// fixture checks the list before and after each test.
constexpr const char* kVariables[] = {
    "VELK_ONLINE_ROLE",       "VELK_ONLINE_SESSION", "VELK_ONLINE_RELAY_HOST",
    "VELK_ONLINE_RELAY_PORT", "VELK_ONLINE_TOKEN",   "VELK_ONLINE_LOBBY",
    "VELK_ONLINE_HOST_SECRET", "VELK_ONLINE_LOCAL_VIEW"};
constexpr const char* kContacting = "Contacting multiplayer service...";
constexpr const char* kRestarting = "Restarting into a synchronized online session...";
constexpr const char* kAdopted = "Cold-boot multiplayer synchronized.";
// The relay ties a token to this session number, so bind_relay gives the same value to the test
// relay and to the session that registers there.
constexpr uint64_t kRelaySession = 0x5EA7C0DE00A1B2C3ull;
constexpr char kRelayLobby[] = "LOBBY-5";
constexpr char kRelaySecret[] = "lobby-secret-81f2";
constexpr uint64_t kSecond = 1'000'000'000ull;
// Every credential the tests hand out; none may appear in output or status.
const std::vector<std::string> kSecrets = {"relay-token-1", "host-secret-1", "join-token-1",
                                           "resume-token-2", kRelaySecret};

// Polls `done` until it holds or `limit` of wall time has passed.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  // Deadlines use the real steady clock, not the manual one, because what is awaited (server
  // threads, a child process) advances in real time.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so one that already holds returns at once, even
  // with a limit of zero.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

json lobby_list(const std::vector<std::string>& ids) {
  // Starting from an explicit array keeps an empty id list as "lobbies": []; a default json value
  // would be null.
  json list = json::array();
  for (const std::string& id : ids) {
    json lobby = lobbytest::lobby_answer(id);
    lobby["state"] = "lobby";
    list.push_back(lobby);
  }
  return {{"lobbies", list}};
}

// Keeps the order of the list, so comparisons against it check the order of the lobbies as well as
// their ids.
std::vector<std::string> ids_of(const std::vector<velk::LobbyRecord>& lobbies) {
  std::vector<std::string> ids;
  for (const velk::LobbyRecord& l : lobbies) ids.push_back(l.id);
  return ids;
}

// A variable set to an empty string counts as set, since getenv returns null just for an absent
// name.
bool restart_variable_set() {
  for (const char* name : kVariables) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

// What the stub program was started with.
struct Launch {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::vector<std::string> fds;

  // The restart variables in the order the environment holds them.
  std::vector<std::pair<std::string, std::string>> restart_variables() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& entry : env) {
      // A prefix test: rfind limited to position 0 matches at the start alone. VELK_MASTER_URL is
      // left out this way although the stub receives it too.
      if (entry.rfind("VELK_ONLINE_", 0) != 0) continue;
      // The first '=' ends the name, so a value may itself contain '=' or be empty:
      // "VELK_ONLINE_HOST_SECRET=" gives that name with "".
      const size_t eq = entry.find('=');
      out.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return out;
  }
};

// Holds what a Context needs around it and drives it from the test thread. A test scripts the
// reply, starts a task through ctx, then calls finish(), which waits for the task and lets a
// screen update apply its result. The service address, clock, runtime and restart program are
// process-wide, so SetUp installs them before create() and TearDown takes them back.
class OnlineTasks : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    ASSERT_TRUE(relay_.ok());
    ASSERT_FALSE(restart_variable_set());
    ::setenv("VELK_MASTER_URL", server_.url("/api/v1").c_str(), 1);
    tessim::set_clock(&clock_);
    app::set_runtime(&runtime_);
    app::set_restart_program(VELK_RESTART_STUB);
    rom_ = (dir_.path() / "my rom.z64").string();
    // Capturing starts before any Context exists, so TearDown can search everything the Context
    // prints for credentials.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
  }

  void TearDown() override {
    // A reply still on hold could block the Context's destruction, which may itself send a DELETE
    // and wait for it. The server is therefore released first.
    server_.release();
    context_.reset();
    const std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    // The search comes after the Context is gone, so output written during its destruction is
    // covered too.
    for (const std::string& secret : kSecrets) EXPECT_EQ(output.find(secret), std::string::npos) << secret;
    // Captured output would otherwise be lost; a failing test prints it for diagnosis.
    if (HasFailure()) std::fputs(output.c_str(), stdout);
    EXPECT_FALSE(restart_variable_set());
    // The runtime and clock are members of this fixture and die with it, so the global pointers to
    // them must be cleared here.
    app::set_restart_program({});
    app::set_runtime(nullptr);
    tessim::set_clock(nullptr);
    ::unsetenv("VELK_MASTER_URL");
  }

  // Replaces the Context, using `rom` as the last cartridge path; an empty path means none was
  // chosen. A fatal assertion in here leaves just this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop before using a bad ctx.
  void create(const std::string& rom) {
    // The old Context goes first, so requests sent by its destruction are not mixed with those of
    // the new one.
    context_.reset();
    app::Settings settings;
    settings.last_rom_path = rom;
    app::prepare_context_settings(settings, dir_.path(), true, {});
    context_ = app::create_context(mem_.rdram(), {}, false);
    ctx = dynamic_cast<app::Context*>(context_.get());
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(ctx->valid());
  }
  void create() { create(rom_); }

  // Copies the text while the lockstep lock is held. Callers must not hold that lock themselves
  // when they call this.
  std::string status() {
    auto held = ctx->lockstep.lock();
    return ctx->online_status;
  }
  // Every status the screen updates showed, none holding a credential.
  void update() {
    ctx->update_screen();
    const std::string now = status();
    for (const std::string& secret : kSecrets) EXPECT_EQ(now.find(secret), std::string::npos) << now;
    // The history lets tests prove that background work, such as a heartbeat, did not flash a
    // status between two checks.
    statuses.push_back(now);
  }
  // Waits for the running task and lets the next screen update take its result.
  void finish() {
    // Waiting on a future without a task is undefined, hence the check first. The wait itself
    // changes nothing in the Context: the result is applied by update() on this thread, which
    // keeps the order of status changes predictable.
    ASSERT_TRUE(ctx->online_task.valid());
    ASSERT_EQ(ctx->online_task.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    update();
  }
  // Replies are used up in the order they were scripted, so each must be queued before the call
  // that sends its request.
  void answer(int code, const json& body) { server_.script(Reply::json(code, body.dump())); }
  std::vector<httptest::Request> requests() const { return server_.requests(); }

  // A session bound at the test relay, as adoption leaves it.
  void bind_relay(bool host, std::array<bool, 4> seats_seen = {}) {
    const std::string token = host ? "tasks-host-token" : "tasks-client-token";
    // The relay must know the token before the session registers with it below, and the role must
    // match the `host` flag given there.
    relay_.add_token({token.begin(), token.end()}, kRelaySession,
                     host ? relaytest::TestRelay::Role::kHost : relaytest::TestRelay::Role::kClient);
    // The session keeps using this transport object. Moving the unique_ptr into the state later
    // moves ownership but not the object, so both must be handed over together.
    auto transport = std::make_unique<velk::UdpOnlineIo>("127.0.0.1", relay_.port());
    auto session = std::make_unique<velk::RelaySession>(*transport);
    ASSERT_TRUE(session->open());
    ASSERT_TRUE(session->register_token(host, kRelaySession, std::vector<uint8_t>(token.begin(), token.end())));
    ASSERT_TRUE(eventually([&] { return session->await_bound(); }));
    // The lock is taken after the binding wait, and the whole session state is filled in under it,
    // so no reader sees a session without its lobby id or role.
    auto held = ctx->lockstep.lock();
    velk::LockstepState& s = ctx->lockstep.state();
    s.transport = std::move(transport);
    s.session = std::move(session);
    s.hosting = host;
    s.lobby_id = kRelayLobby;
    // A joined session has no host secret; the empty string is what a client carries.
    s.host_secret = host ? kRelaySecret : "";
    s.seats_seen = seats_seen;
    s.status = kAdopted;
  }

  // Reads the stub's report, one "kind value" pair per line. If the file does not appear in time
  // the result is empty, which makes the caller's comparisons fail instead of hanging the test.
  Launch launch() {
    Launch l;
    const auto file = dir_.path() / "launch.txt";
    if (!eventually([&] { return std::filesystem::exists(file); })) return l;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      const size_t space = line.find(' ');
      // Splits at the first space alone, so a value keeps its own spaces: "arg /tmp/x/my rom.z64"
      // gives the single argument "/tmp/x/my rom.z64".
      const std::string kind = line.substr(0, space), value = line.substr(space + 1);
      (kind == "arg" ? l.args : kind == "env" ? l.env : l.fds).push_back(value);
    }
    return l;
  }

  httptest::TestHttpServer server_;
  relaytest::TestRelay relay_;
  testsupport::ManualClock clock_{kSecond};
  testsupport::RecordingRuntime runtime_;
  testsupport::TempDir dir_;
  testsupport::ConsoleMemory mem_;
  std::string rom_;
  // Declared after the server, relay, clock and memory, so it is destroyed before them even when a
  // test leaves it alive.
  std::unique_ptr<tessim::renderer::RendererContext> context_;
  // Borrowed from context_ and dangling once that is reset; create() must run before the next use.
  app::Context* ctx = nullptr;
  std::vector<std::string> statuses;
};

// ---- browse and join ----------------------------------------------------------------------------

TEST_F(OnlineTasks, RefreshPressedTwiceSendsOneRequestAndFillsTheList) {
  ASSERT_NO_FATAL_FAILURE(create());
  EXPECT_EQ(status(), app::kOfflineStatus);
  answer(200, lobby_list({"L1", "L2"}));
  // With the reply on hold, the second press is certain to find the first request still in flight.
  server_.hold();
  ctx->browse_online();
  EXPECT_EQ(status(), kContacting);
  ASSERT_TRUE(server_.wait_for_requests(1));
  EXPECT_TRUE(ctx->online_task_running());
  ctx->browse_online();  // in flight: nothing
  // An update during the request must return without waiting and leave the status as it was.
  update();
  EXPECT_EQ(status(), kContacting);
  server_.release();
  ASSERT_NO_FATAL_FAILURE(finish());
  EXPECT_FALSE(ctx->online_task.valid());
  // One request in total shows that the second press was dropped and not queued for later.
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].method, "GET");
  EXPECT_EQ(requests()[0].target, "/api/v1/lobbies?protocol=1&build=pc-port-v2");
  EXPECT_EQ(ids_of(ctx->lobbies), (std::vector<std::string>{"L1", "L2"}));
  EXPECT_EQ(status(), "Compatible public lobbies refreshed.");

  // An empty answer must replace the old list, not leave the two earlier lobbies standing.
  answer(200, lobby_list({}));
  ctx->browse_online();
  ASSERT_NO_FATAL_FAILURE(finish());
  EXPECT_TRUE(ctx->lobbies.empty());
  EXPECT_EQ(status(), "No compatible public lobbies are currently open.");
}

TEST_F(OnlineTasks, AFailedJoinRefreshesTheListOnlyWhenTheLobbyExpired) {
  struct Case {
    int code;
    std::vector<std::string> list_after;
    std::string status;
    bool refreshes;
  };
  const Case cases[] = {
      {404, {"L1", "L3"}, "That lobby expired. Refreshing the public lobby list...", true},
      {500, {"L1", "L2", "L3"}, "master service returned HTTP 500: busy", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_NO_FATAL_FAILURE(create());
    answer(200, lobby_list({"L1", "L2", "L3"}));
    ctx->browse_online();
    ASSERT_NO_FATAL_FAILURE(finish());
    // The server counts requests across the loop, so this count is the index the join request will
    // get.
    const size_t join = requests().size();

    answer(c.code, {{"message", "busy"}});
    // A 404 triggers a second request by itself, so its reply has to be queued before the join
    // starts.
    if (c.refreshes) answer(200, lobby_list({"L1"}));
    ctx->join_online("L2");
    ASSERT_NO_FATAL_FAILURE(finish());
    ASSERT_GT(requests().size(), join);
    EXPECT_EQ(requests()[join].method, "POST");
    EXPECT_EQ(requests()[join].target, "/api/v1/lobbies/L2/join");
    // For the 404 the expired L2 is already gone while the refresh is pending, leaving L1 and L3.
    // The 500 says nothing about the lobby, so the list stays whole.
    EXPECT_EQ(ids_of(ctx->lobbies), c.list_after);
    EXPECT_EQ(status(), c.status);
    // The update that took the 404 has already started the refresh; after the 500 no task is left.
    EXPECT_EQ(ctx->online_task.valid(), c.refreshes);
    if (c.refreshes) {
      EXPECT_TRUE(ctx->joining_lobby_id.empty());
      ASSERT_NO_FATAL_FAILURE(finish());
      ASSERT_EQ(requests().size(), join + 2);
      EXPECT_EQ(requests()[join + 1].method, "GET");
      // The server's answer replaces the locally trimmed list, so L3 disappears as well.
      EXPECT_EQ(ids_of(ctx->lobbies), std::vector<std::string>{"L1"});
      EXPECT_EQ(status(), "Compatible public lobbies refreshed.");
    }
    EXPECT_EQ(runtime_.quit_requests.load(), 0);
    context_.reset();
    // Nothing was hosted, so nothing was deleted.
    EXPECT_EQ(requests().size(), join + (c.refreshes ? 2 : 1));
  }
}

TEST_F(OnlineTasks, AClientWithoutAServiceAddressShowsWhyAndStartsNothing) {
  ::setenv("VELK_MASTER_URL", "ftp://lobby.example", 1);
  ASSERT_NO_FATAL_FAILURE(create());
  ctx->browse_online();
  EXPECT_FALSE(ctx->online_task.valid());
  const std::string why = status();
  // The exact wording is left open; it just has to differ from both the idle and the contacting
  // text.
  EXPECT_NE(why, kContacting);
  EXPECT_NE(why, app::kOfflineStatus);
  // A failed attempt is not remembered: the address is read again on the next call, which succeeds
  // once the variable is corrected.
  EXPECT_FALSE(ctx->ensure_lobby_client());
  ::setenv("VELK_MASTER_URL", server_.url("/api/v1").c_str(), 1);
  EXPECT_TRUE(ctx->ensure_lobby_client());  // made on the next use
  EXPECT_TRUE(requests().empty());
}

// ---- disconnect and heartbeats ---------------------------------------------------------------

TEST_F(OnlineTasks, DisconnectClosesTheRelayAndDeletesOnlyAHostedLobby) {
  for (const bool host : {false, true}) {
    SCOPED_TRACE(host ? "hosted" : "joined");
    ASSERT_NO_FATAL_FAILURE(create());
    ASSERT_NO_FATAL_FAILURE(bind_relay(host));
    ASSERT_TRUE(ctx->ensure_lobby_client());
    const size_t before = requests().size();
    if (host) answer(204, {});
    // Holding the DELETE shows that the local state is cleared at once, without waiting for the
    // service to answer.
    server_.hold();
    ctx->disconnect_online();
    EXPECT_EQ(status(), app::kOfflineStatus);
    EXPECT_EQ(ctx->lockstep.local_seat(), -1);
    {
      auto held = ctx->lockstep.lock();
      const velk::LockstepState& s = ctx->lockstep.state();
      EXPECT_EQ(s.session, nullptr);
      EXPECT_EQ(s.transport, nullptr);
      EXPECT_FALSE(s.hosting);
      EXPECT_TRUE(s.lobby_id.empty());
      EXPECT_TRUE(s.host_secret.empty());
    }
    // Leaving a joined lobby needs no request, so a task exists just for the host.
    EXPECT_EQ(ctx->online_task.valid(), host);
    if (host) {
      ASSERT_TRUE(server_.wait_for_requests(before + 1));
      update();
      EXPECT_EQ(status(), app::kOfflineStatus);
      server_.release();
      ASSERT_NO_FATAL_FAILURE(finish());
      ASSERT_EQ(requests().size(), before + 1);
      const httptest::Request r = requests()[before];
      EXPECT_EQ(r.method, "DELETE");
      EXPECT_EQ(r.target, std::string("/api/v1/lobbies/") + kRelayLobby);
      EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kRelaySecret);
    }
    // The joined case skipped the release above, and a server left on hold would affect the next
    // round.
    server_.release();
    // Nothing more goes out, at once or when the Context goes.
    context_.reset();
    EXPECT_EQ(requests().size(), before + (host ? 1 : 0));
    for (const std::string& seen : statuses) EXPECT_NE(seen, kContacting);
    statuses.clear();
  }
}

TEST_F(OnlineTasks, HeartbeatsReportTheSeatsSeenAndFollowTheirSchedule) {
  struct Case {
    std::array<bool, 4> seats_seen;
    json body;
  };
  // A seat maps to the mask bit one below its index, and the player count is one plus the seats
  // seen. In the first case seats 1 and 2 give bits 0 and 1, so mask 3 and 1 + 2 = 3 players; in
  // the last, seat 3 gives bit 2, so mask 4 and 2 players. With no seat seen the state stays
  // "lobby".
  const Case cases[] = {
      {{false, true, true, false}, {{"current_players", 3}, {"seat_mask", 3}, {"state", "playing"}}},
      {{}, {{"current_players", 1}, {"seat_mask", 0}, {"state", "lobby"}}},
      {{false, false, false, true}, {{"current_players", 2}, {"seat_mask", 4}, {"state", "playing"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    ASSERT_NO_FATAL_FAILURE(create());
    ASSERT_NO_FATAL_FAILURE(bind_relay(true, c.seats_seen));
    const size_t before = requests().size();
    answer(200, {{"relay_token", "relay-token-1"}});
    update();  // the first goes at once
    ASSERT_NO_FATAL_FAILURE(finish());
    ASSERT_EQ(requests().size(), before + 1);
    const httptest::Request r = requests()[before];
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.target, std::string("/api/v1/lobbies/") + kRelayLobby + "/heartbeat");
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kRelaySecret);
    // Comparing parsed JSON makes the check independent of key order and spacing.
    EXPECT_EQ(json::parse(r.body), c.body);
    EXPECT_EQ(status(), kAdopted);
    context_.reset();
    // The hosted lobby goes with the Context.
    ASSERT_EQ(requests().size(), before + 2);
    EXPECT_EQ(requests()[before + 1].method, "DELETE");
  }
}

TEST_F(OnlineTasks, HeartbeatsGoThirtySecondsAfterASuccessAndAgainAfterAFailure) {
  ASSERT_NO_FATAL_FAILURE(create());
  ASSERT_NO_FATAL_FAILURE(bind_relay(true));
  answer(200, {{"relay_token", "relay-token-1"}});
  update();
  ASSERT_NO_FATAL_FAILURE(finish());
  ASSERT_EQ(requests().size(), 1u);

  // Checks both sides of the boundary: at 29,999,999,999 ns after the success nothing is sent, and
  // one nanosecond later the heartbeat is due.
  clock_.advance_ns(30 * kSecond - 1);
  update();
  EXPECT_FALSE(ctx->online_task.valid());
  clock_.advance_ns(1);
  answer(503, {{"message", "maintenance"}});
  update();
  ASSERT_NO_FATAL_FAILURE(finish());
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(status(), "master service returned HTTP 503: maintenance");

  // A failure is retried at the next update, with the clock where it was.
  answer(200, {{"relay_token", "relay-token-1"}});
  update();
  ASSERT_NO_FATAL_FAILURE(finish());
  ASSERT_EQ(requests().size(), 3u);
  EXPECT_EQ(requests()[2].method, "PUT");
  // The successful retry starts a new thirty-second wait, so an update at the same clock time
  // sends nothing.
  update();
  EXPECT_FALSE(ctx->online_task.valid());
  for (const std::string& seen : statuses) EXPECT_NE(seen, kContacting);
}

// ---- the synchronized restart ----------------------------------------------------------------

TEST_F(OnlineTasks, AHostedOrJoinedLobbyRestartsIntoTheSessionWithItsCredentials) {
  // `variables` is compared as an ordered list, so a case fixes the order of the environment
  // entries as well as their values.
  struct Case {
    const char* name;
    std::function<void(app::Context&)> start;
    int code;
    json answer;
    std::vector<std::pair<std::string, std::string>> variables;
    std::string request;
  };
  // The client's session number is odd and above 2^53, so it arrives intact just when it is
  // handled as an integer; a double would round it. Its host secret is passed as an empty variable
  // and not left out.
  const Case cases[] = {
      {"host",
       [](app::Context& c) {
         std::snprintf(c.lobby_name, sizeof c.lobby_name, "%s", "Friday Night");
         c.max_players = 3;
         c.host_online();
       },
       201,
       lobbytest::hosted_answer(),
       {{"VELK_ONLINE_ROLE", "host"},
        {"VELK_ONLINE_SESSION", "3735928559"},
        {"VELK_ONLINE_RELAY_HOST", "127.0.0.1"},
        {"VELK_ONLINE_RELAY_PORT", "4000"},
        {"VELK_ONLINE_TOKEN", "relay-token-1"},
        {"VELK_ONLINE_LOBBY", "L1"},
        {"VELK_ONLINE_HOST_SECRET", "host-secret-1"},
        {"VELK_ONLINE_LOCAL_VIEW", "host"}},
       "POST /api/v1/lobbies"},
      {"client",
       [](app::Context& c) { c.join_online("L7"); },
       200,
       lobbytest::joined_answer(),
       {{"VELK_ONLINE_ROLE", "client"},
        {"VELK_ONLINE_SESSION", "81985529216486895"},
        {"VELK_ONLINE_RELAY_HOST", "127.0.0.1"},
        {"VELK_ONLINE_RELAY_PORT", "4000"},
        {"VELK_ONLINE_TOKEN", "join-token-1"},
        {"VELK_ONLINE_LOBBY", "L7"},
        {"VELK_ONLINE_HOST_SECRET", ""},
        {"VELK_ONLINE_LOCAL_VIEW", "client"}},
       "POST /api/v1/lobbies/L7/join"},
  };
  // A descriptor the restarted program must not inherit.
  int leak[2];
  // Plain pipe() sets no close-on-exec flag, so these two descriptors would reach the new program
  // unless the restart closes them. The stub must report 0, 1 and 2 alone.
  ASSERT_EQ(::pipe(leak), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, launch() would find the previous case's report and return before the new stub
    // had written its own.
    std::filesystem::remove(dir_.path() / "launch.txt");
    ASSERT_NO_FATAL_FAILURE(create());
    const size_t before = requests().size();
    // The recording runtime lives through both cases, so the quit count is compared with its value
    // before this one.
    const int quits = runtime_.quit_requests.load();
    answer(c.code, c.answer);
    c.start(*ctx);
    ASSERT_NO_FATAL_FAILURE(finish());
    EXPECT_EQ(status(), kRestarting);
    EXPECT_EQ(runtime_.quit_requests.load(), quits + 1);
    EXPECT_TRUE(ctx->session_handed_over);
    // The credentials go into the new program's environment and not into this process's own.
    EXPECT_FALSE(restart_variable_set());
    ASSERT_EQ(requests().size(), before + 1);
    EXPECT_EQ(requests()[before].method + " " + requests()[before].target, c.request);

    const Launch l = launch();
    // The cartridge path contains a space and must still arrive as one argument.
    EXPECT_EQ(l.args, (std::vector<std::string>{VELK_RESTART_STUB, "--online-resume", rom_}));
    EXPECT_EQ(l.restart_variables(), c.variables);
    EXPECT_EQ(l.fds, (std::vector<std::string>{"0", "1", "2"}));
    // The rest of the environment is this process's.
    EXPECT_NE(std::find(l.env.begin(), l.env.end(), "VELK_MASTER_URL=" + server_.url("/api/v1")), l.env.end());
    // The new process owns the hosted lobby now: nothing is deleted when this Context goes.
    context_.reset();
    EXPECT_EQ(requests().size(), before + 1);
  }
  // The first request of the test is the host case's POST. The test sets the name and player limit
  // but no region, so "eastus" comes from the Context's own settings.
  const json created = json::parse(requests()[0].body);
  EXPECT_EQ(created["name"], "Friday Night");
  EXPECT_EQ(created["max_players"], 3);
  EXPECT_EQ(created["region"], "eastus");
  ::close(leak[0]);
  ::close(leak[1]);
}

TEST_F(OnlineTasks, ARestartThatCannotStartLeavesTheGameRunning) {
  // A hosted lobby whose restart failed stays this process's and goes with its Context.
  ASSERT_NO_FATAL_FAILURE(create());
  // The lobby is created on the service before the launch is tried, so this failure leaves a real
  // hosted lobby behind to be cleaned up.
  app::set_restart_program(dir_.path() / "no-such-program");
  answer(201, lobbytest::hosted_answer());
  ctx->host_online();
  ASSERT_NO_FATAL_FAILURE(finish());
  EXPECT_EQ(status(), "Could not start the synchronized online process.");
  EXPECT_EQ(runtime_.quit_requests.load(), 0);
  EXPECT_FALSE(ctx->session_handed_over);
  // Destroying the Context sends the DELETE and returns after it has gone out, so the reply is
  // queued beforehand.
  answer(204, {});
  context_.reset();
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(requests()[1].method, "DELETE");
  EXPECT_EQ(requests()[1].target, "/api/v1/lobbies/L1");
  EXPECT_EQ(requests()[1].header("Authorization"), "Bearer host-secret-1");

  struct Case {
    const char* name;
    std::string rom;
    std::string token;
    std::string status;
  };
  // The explicit length keeps all 13 bytes: 5 of "relay", the null byte and 7 of "token-1".
  // Without it the string would end at "relay". An environment entry ends at its first null byte,
  // so this token cannot be passed on.
  const Case cases[] = {
      {"no cartridge", "", "relay-token-1", "Select and validate a local ROM before starting online play."},
      {"a token that no environment holds", rom_, std::string("relay\0token-1", 13),
       "Could not prepare the synchronized restart environment."},
  };
  // The working stub is put back so that the failures below come from the arguments and not from a
  // missing program.
  app::set_restart_program(VELK_RESTART_STUB);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(create(c.rom));
    {
      // The restart is called directly with the lock held. The block ends before status(), which
      // takes the same lock.
      auto held = ctx->lockstep.lock();
      EXPECT_FALSE(app::restart_into_online_session(*ctx, false, 7, {"127.0.0.1", 4000}, c.token, "L1", ""));
    }
    EXPECT_EQ(status(), c.status);
    EXPECT_FALSE(ctx->session_handed_over);
  }
  // Refused restarts must neither ask the game to quit nor start the stub, whose report file would
  // otherwise appear.
  EXPECT_EQ(runtime_.quit_requests.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "launch.txt"));
}

}  // namespace online_tasks_test
}  // namespace
