// The Online tab's lobby panel on an ImGui context without a render back end, over a Context
// without a renderer whose online members the tests set: what it shows and which controls act for
// each state of the online task and the relay, the lobby list's Join buttons, the tasks the
// buttons start (through a scripted lobby service), what the screen update makes of their results
// on a clock the test steps, and the lobby-service client's making.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/lobby_panel.h"
#include "online/relay_session.h"
#include "online/online_io.h"
#include "runtime/clock.h"
#include "tests/app/imgui_frames.h"
#include "tests/app/overlay_fixture.h"
#include "tests/online/lobby_fixtures.h"
#include "tests/online/test_relay.h"
#include "tests/support/manual_clock.h"

namespace {
namespace lobby_panel_test {

using imguitest::id;

// Draws the real panel through simulated frames and clicks, while an in-memory HTTP client answers
// the lobby requests. The fixture hands that client to the context and wraps it in a MasterClient,
// so a click that starts a task ends up in ScriptedService::request. The task's result stays in
// context->online_task until a test takes it with get() or calls update_screen, and a further
// frame then shows the new state. Tests that need a task in flight hold the service first and must
// release it before waiting for the task.
constexpr char kWindow[] = "Panel";
constexpr char kNoRom[] = "Select and validate a local ROM before starting online play.";

// The lobby service as a test scripts it: every request is recorded with its body, the list it
// answers is the test's, and while `hold` is set a request waits, so that its task stays in flight.
class ScriptedService final : public velk::HttpClient {
 public:
  // The request is recorded before the wait, so a test can see it in requests() while it is still
  // held. The answer is built after the wait, so a list or refusal set during the hold is the one
  // returned.
  velk::HttpResponse request(const std::string& method, const std::string& path, const std::string& body,
                             const std::string&) const override {
    // A unique_lock, because the wait has to release the mutex; otherwise hold(false) could never
    // get in to end the wait.
    std::unique_lock lock(mutex_);
    requests_.push_back(method + " " + path);
    bodies_.push_back(body);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !hold_; });
    // A refusal takes precedence over the list and affects GET only; hosting and joining still
    // succeed.
    if (method == "GET" && refusal_) return {500, refusal_->dump()};
    if (method == "GET") return {200, nlohmann::json{{"lobbies", listed_}}.dump()};
    // Only the exact path is hosting. A join such as /lobbies/O/join falls through to the next
    // line and gets the joined answer.
    if (method == "POST" && path == "/lobbies") return {201, lobbytest::hosted_answer().dump()};
    if (method == "POST") return {200, lobbytest::joined_answer().dump()};
    return {204, ""};
  }
  // Notifies on both changes, but only turning the hold off lets a waiting request past its
  // predicate.
  void hold(bool on) {
    std::lock_guard lock(mutex_);
    hold_ = on;
    changed_.notify_all();
  }
  void list(nlohmann::json lobbies) {
    std::lock_guard lock(mutex_);
    listed_ = std::move(lobbies);
  }
  // The list is refused with status 500 and this body from now on.
  void refuse(nlohmann::json body) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(body);
  }
  // Returns a copy made under the lock, so the caller can compare it while a task is adding
  // requests.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Bodies are stored in step with requests, so this belongs to requests().back(); before the
  // first request it is empty.
  std::string last_body() const {
    std::lock_guard lock(mutex_);
    return bodies_.empty() ? std::string() : bodies_.back();
  }

 private:
  // The members that request() changes are mutable because the interface declares it const.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::vector<std::string> requests_;
  mutable std::vector<std::string> bodies_;
  nlohmann::json listed_ = nlohmann::json::array();
  std::optional<nlohmann::json> refusal_;
  bool hold_ = false;
};

// The shared fixture answer appears in the list as "Friday" in state "playing", which offers no
// join; the name and state are replaced to make a lobby that does.
nlohmann::json open_lobby(const std::string& id, const std::string& name) {
  nlohmann::json l = lobbytest::lobby_answer(id);
  l["name"] = name;
  l["state"] = "lobby";
  return l;
}

// Makes a record directly, for tests that fill context->lobbies without a request. The region is
// fixed, so the expected rows read "eastus".
velk::LobbyRecord lobby(const char* id, const char* name, const char* state, uint16_t current,
                        uint16_t max) {
  velk::LobbyRecord r;
  r.id = id;
  r.name = name;
  r.region = "eastus";
  r.state = state;
  r.current_players = current;
  r.max_players = max;
  return r;
}

class LobbyPanelTest : public testing::Test {
 protected:
  // The MasterClient is made from *http before the pointer moves into the context. The move
  // changes the owner and not the object's address, so both the client's reference and `service`
  // stay good.
  void SetUp() override {
    tessim::set_clock(&clock);
    context = overlaytest::context_without_renderer(app::default_settings(), temp);
    auto http = std::make_unique<ScriptedService>();
    service = http.get();
    context->master_client = std::make_unique<velk::MasterClient>(*http, velk::kOnlineBuildId);
    context->lobby_http = std::move(http);
    frame();
  }
  // The hold is lifted first, since a task stuck in request() could never finish. The frames go
  // before the context because their draw callback dereferences it, and the global clock pointer
  // is cleared before the clock member dies.
  void TearDown() override {
    if (service != nullptr) service->hold(false);
    frames.reset();
    context.reset();
    tessim::set_clock(nullptr);
  }

  std::string frame() { return frames->frame(); }
  velk::LockstepState& online() { return context->lockstep.state(); }
  ImGuiID item(const char* label) const { return id(imguitest::window_id(kWindow), label); }
  // The lobby id is hashed in between the window and the label, which tells apart the Join buttons
  // of different rows.
  ImGuiID join(const std::string& lobby_id) const {
    return id(id(imguitest::window_id(kWindow), lobby_id), "Join");
  }
  // True means that the control was found and clicked, not that it acted: a disabled button gives
  // true as well.
  bool click(ImGuiID target, bool ctrl = false) { return frames->click(kWindow, target, ctrl); }
  // Waits (bounded) until the task in flight has finished.
  bool task_finished() {
    // An empty future counts as finished; calling wait_for on one is undefined.
    return !context->online_task.valid() ||
           context->online_task.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  }
  // A request the service is holding: the task stays in flight until `service->hold(false)`.
  void start_held_task() {
    // Counted relative to the present, since the service keeps its requests over the cases of a
    // table test.
    const size_t before = service->requests().size();
    service->hold(true);
    context->browse_online();
    // Returns only once the request has reached the service, so a count taken afterwards already
    // includes it.
    ASSERT_TRUE(relaytest::eventually([&] { return service->requests().size() == before + 1; },
                                      std::chrono::seconds(10)));
  }

  testsupport::TempDir temp;
  testsupport::ManualClock clock{1'000'000'000};
  std::unique_ptr<app::Context> context;
  // Not owned: context->lobby_http owns the service, and a test that resets that must null this
  // pointer too.
  ScriptedService* service = nullptr;
  // The callback reads `context` at draw time, so the frames may be made before SetUp fills it,
  // but none may be drawn until then.
  std::unique_ptr<imguitest::Frames> frames = std::make_unique<imguitest::Frames>([this] {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(1280.0f, 800.0f));
    ImGui::Begin(kWindow);
    app::draw_online_panel(*context);
    ImGui::End();
  });
};

TEST_F(LobbyPanelTest, TheListOffersJoinOnlyForOpenLobbiesWithRoom) {
  std::string shown = frame();
  EXPECT_NE(shown.find("Select Refresh public lobbies."), std::string::npos);
  EXPECT_EQ(shown.find("[ Join ]"), std::string::npos);
  EXPECT_NE(shown.find("Status: Offline. No multiplayer sockets are open."), std::string::npos);

  // Each closed lobby fails one condition: P has room but is being played, F is in the lobby state
  // but full at 4/4. O meets both.
  context->lobbies = {lobby("P", "Busy", "playing", 1, 4), lobby("F", "Full", "lobby", 4, 4),
                      lobby("O", "Name", "lobby", 1, 4)};
  shown = frame();
  EXPECT_EQ(shown.find("Select Refresh public lobbies."), std::string::npos);
  // The escaped bytes are the UTF-8 form of the dash between name, players, region and state.
  EXPECT_NE(shown.find("Name \xE2\x80\x94 1/4 \xE2\x80\x94 eastus \xE2\x80\x94 lobby"),
            std::string::npos);
  EXPECT_NE(shown.find("Busy \xE2\x80\x94 1/4 \xE2\x80\x94 eastus \xE2\x80\x94 playing"),
            std::string::npos);
  for (const char* closed : {"P", "F"}) {
    SCOPED_TRACE(closed);
    // The click itself succeeds, so the proof that the button is disabled is that no lobby id is
    // noted and no task starts.
    ASSERT_TRUE(click(join(closed))) << "the button is there, disabled";
    EXPECT_EQ(context->joining_lobby_id, "");
    EXPECT_EQ(context->online_task.valid(), false);
  }
  ASSERT_TRUE(click(join("O")));
  EXPECT_EQ(context->joining_lobby_id, "O");
  ASSERT_TRUE(task_finished());
  // The only request is O's, which also shows that the clicks on P and F sent nothing.
  EXPECT_EQ(service->requests(), std::vector<std::string>{"POST /lobbies/O/join"});
  const app::OnlineTaskResult result = context->online_task.get();
  EXPECT_EQ(result.kind, app::OnlineTaskKind::join);
  EXPECT_EQ(result.error, "");
  ASSERT_TRUE(result.joined.has_value());
}

TEST_F(LobbyPanelTest, ControlsFollowTheTaskAndTheRelay) {
  relaytest::TestRelay relay;
  ASSERT_TRUE(relay.ok());
  const relaytest::Bytes token = {1, 2, 3};
  // The relay must know the token for session 7 before a case registers with the same pair, or the
  // session would not become bound.
  relay.add_token(token, 7, relaytest::TestRelay::Role::kHost);

  enum class Relay { none, opened, bound };
  struct Case {
    const char* what;
    bool busy;
    Relay relay;
    bool hosting;
    bool peer_seen;
    bool controls;     // Refresh, the name field and Host act
    const char* line;  // the relay line, or null
    bool advice;
  };
  const Case cases[] = {
      {"offline", false, Relay::none, false, false, true, nullptr, false},
      {"a task in flight", true, Relay::none, false, false, false, nullptr, false},
      {"an opened relay", false, Relay::opened, false, false, false,
       "Relay slot: 65535 | Remote peers observed: 0", false},
      {"hosting, no peer yet", false, Relay::bound, true, false, false,
       "Relay slot: 0 | Remote peers observed: 0", true},
      {"hosting, a peer seen, a task in flight", true, Relay::bound, true, true, false,
       "Relay slot: 0 | Remote peers observed: 1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Transport and session exist in the offline case too, only unopened. The panel must therefore
    // go by the session's state and not by the pointer being set.
    online().transport = std::make_unique<velk::UdpOnlineIo>("127.0.0.1", relay.port());
    online().session = std::make_unique<velk::RelaySession>(*online().transport);
    if (c.relay != Relay::none) { ASSERT_TRUE(online().session->open()); }
    if (c.relay == Relay::bound) {
      ASSERT_TRUE(online().session->register_token(true, 7, token));
      // Binding takes an exchange with the relay, so it is polled for; the slot shown changes from
      // 65535 to 0 with it.
      ASSERT_TRUE(relaytest::eventually([&] { return online().session->await_bound(); }));
    }
    online().hosting = c.hosting;
    // Seat 1 stands for the remote peer, so one true entry makes the line read "Remote peers
    // observed: 1".
    online().seats_seen = {false, c.peer_seen, false, false};
    // A failed ASSERT in the helper only returns from the helper; this wrapper ends the test as
    // well.
    if (c.busy) { ASSERT_NO_FATAL_FAILURE(start_held_task()); }
    // Taken after the held request, so that one is not counted among what the clicks below start.
    const size_t requests = service->requests().size();
    const std::string shown = frame();

    EXPECT_EQ(shown.find("Relay slot:") != std::string::npos, c.line != nullptr);
    if (c.line != nullptr) { EXPECT_NE(shown.find(c.line), std::string::npos); }
    EXPECT_EQ(shown.find("Keep this overlay open") != std::string::npos, c.advice);
    EXPECT_EQ(shown.find("Disconnect") != std::string::npos, c.relay != Relay::none);

    std::snprintf(context->lobby_name, sizeof context->lobby_name, "Velkor Lobby");
    ASSERT_TRUE(click(item("Lobby name")));
    // With false the typed text is added to what the field holds, giving "Velkor Lobby!" where the
    // field accepts input.
    frames->type("!", false);
    EXPECT_EQ(std::string(context->lobby_name) == "Velkor Lobby!", c.controls);
    service->hold(true);  // what Refresh starts stays in flight
    ASSERT_TRUE(click(item("Refresh public lobbies")));
    ASSERT_TRUE(click(item("Host public lobby")));
    service->hold(false);
    ASSERT_TRUE(task_finished());
    // Offline the count grows by exactly one, for Refresh; Host adds none because that task is
    // still held. In the other cases neither button may send anything.
    EXPECT_EQ(service->requests().size(), requests + (c.controls ? 1 : 0))
        << "Refresh starts a task, Host finds it in flight";

    if (c.relay != Relay::none) {
      ASSERT_TRUE(click(item("Disconnect")));
      EXPECT_EQ(online().session, nullptr);
      EXPECT_EQ(online().transport, nullptr);
      EXPECT_FALSE(online().hosting);
      EXPECT_EQ(online().status, "Offline. No multiplayer sockets are open.");
    }
    // The session was built on a reference to the transport, so it goes first. After Disconnect
    // both are already null and this does nothing.
    online().session.reset();
    online().transport.reset();
  }
}

TEST_F(LobbyPanelTest, TheScreenUpdateTakesInWhatTheButtonsStarted) {
  constexpr auto npos = std::string::npos;
  // The service's list is still empty here: the refresh succeeds, but the status says that nothing
  // is open and the hint stays.
  ASSERT_TRUE(click(item("Refresh public lobbies")));
  ASSERT_TRUE(task_finished());
  context->update_screen();
  std::string shown = frame();
  EXPECT_NE(shown.find("Status: No compatible public lobbies are currently open."), npos) << shown;
  EXPECT_NE(shown.find("Select Refresh public lobbies."), npos);

  // A can be joined; B keeps the fixture's "playing" state and gets a row whose button does
  // nothing.
  service->list({open_lobby("A", "Alpha"), lobbytest::lobby_answer("B")});
  ASSERT_TRUE(click(item("Refresh public lobbies")));
  ASSERT_TRUE(task_finished());
  EXPECT_EQ(frame().find("Alpha"), npos) << "the result waits for the screen update";
  context->update_screen();
  shown = frame();
  EXPECT_NE(shown.find("Status: Compatible public lobbies refreshed."), npos) << shown;
  EXPECT_NE(shown.find("Alpha \xE2\x80\x94 1/2 \xE2\x80\x94 eastus \xE2\x80\x94 lobby"), npos);
  EXPECT_NE(shown.find("Friday \xE2\x80\x94 1/2 \xE2\x80\x94 eastus \xE2\x80\x94 playing"), npos);
  EXPECT_EQ(shown.find("Select Refresh public lobbies."), npos);

  ASSERT_TRUE(click(join("B")));
  // This holds only because update_screen took the refresh result and left the future empty.
  EXPECT_FALSE(context->online_task.valid()) << "a lobby in play offers no join";
  ASSERT_TRUE(click(join("A")));
  ASSERT_TRUE(task_finished());
  EXPECT_EQ(service->requests().back(), "POST /lobbies/A/join");
  context->update_screen();
  // The join's result is recorded although the game cannot restart without a ROM.
  EXPECT_EQ(online().lobby_id, "A");
  EXPECT_FALSE(online().hosting);
  // Without a cartridge there is nothing to restart into: the game goes on and says why.
  shown = frame();
  EXPECT_NE(shown.find(std::string("Status: ") + kNoRom), npos) << shown;

  // Host names the lobby from the name field and the slider.
  context->lobby_name[0] = '\0';
  ASSERT_TRUE(click(item("Lobby name")));
  frames->type("Den");
  // A click with Ctrl turns an ImGui slider into a text field, so the exact value can be typed.
  ASSERT_TRUE(click(item("Maximum players"), true));
  frames->type("3");
  ASSERT_EQ(context->max_players, 3);
  ASSERT_TRUE(click(item("Host public lobby")));
  ASSERT_TRUE(task_finished());
  EXPECT_EQ(service->requests().back(), "POST /lobbies");
  const nlohmann::json body = nlohmann::json::parse(service->last_body());
  EXPECT_EQ(body["name"], "Den");
  EXPECT_EQ(body["max_players"], 3);
  context->update_screen();
  EXPECT_EQ(online().lobby_id, "L1");
  EXPECT_EQ(online().host_secret, "host-secret-1");
  EXPECT_TRUE(online().hosting);
  shown = frame();
  EXPECT_NE(shown.find(std::string("Status: ") + kNoRom), npos) << shown;
  // The secrets are stored in the online state by now, but must not appear in the panel's text.
  for (const char* secret : {"host-secret-1", "relay-token-1", "join-token-1"}) {
    EXPECT_EQ(shown.find(secret), npos) << secret;
  }
}

TEST_F(LobbyPanelTest, TheServicesTextIsShownEscaped) {
  constexpr auto npos = std::string::npos;
  // An escape sequence, a line feed and, in the region, a carriage return must each come out as
  // visible backslash text within a single row.
  velk::LobbyRecord hostile = lobby("H", "\x1B[2JEvil\nName", "lobby", 1, 4);
  hostile.region = "east\rus";
  context->lobbies = {hostile};
  std::string shown = frame();
  EXPECT_NE(
      shown.find("\\x1b[2JEvil\\nName \xE2\x80\x94 1/4 \xE2\x80\x94 east\\rus \xE2\x80\x94 lobby"),
      npos)
      << shown;

  service->refuse({{"message", "\x1B[31mdown\r\nStatus: fine" + std::string(300, 'm')}});
  ASSERT_TRUE(click(item("Refresh public lobbies")));
  ASSERT_TRUE(task_finished());
  context->update_screen();
  shown = frame();
  // The service's words are cut to 200 characters counted after escaping: the escaped start takes
  // 28 and the dots 3, which leaves 169 of the 300 m's.
  EXPECT_NE(shown.find("Status: master service returned HTTP 500: \\x1b[31mdown\\r\\nStatus: fine" +
                       std::string(200 - 3 - 28, 'm') + "..."),
            npos)
      << shown;
  EXPECT_EQ(shown.find('\x1B'), npos);
}

TEST_F(LobbyPanelTest, TheLobbyNameKeepsItsFirst48BytesOnWholeCharacters) {
  context->lobby_name[0] = '\0';
  ASSERT_TRUE(click(item("Lobby name")));
  // 1 + 59 two-byte characters: 47 bytes fit after the first, the 48th would cut one in two.
  std::string typed = "a";
  for (int i = 0; i < 59; ++i) typed += "\xC3\xA9";
  frames->type(typed, false);
  // The result is 1 + 23 * 2 = 47 bytes; a 24th two-byte character would end at byte 49, past the
  // limit of 48.
  std::string expected = "a";
  for (int i = 0; i < 23; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(std::string(context->lobby_name), expected);
}

TEST_F(LobbyPanelTest, AClientThatCannotBeMadeLeavesItsErrorAsTheStatus) {
  // The MasterClient refers to the HTTP client, so it is destroyed first.
  context->master_client.reset();
  context->lobby_http.reset();
  // The scripted service died with lobby_http; the null keeps TearDown from calling it.
  service = nullptr;
  context->lobbies = {lobby("O", "Name", "lobby", 1, 4)};
  // Set before the click, because with no client present the Join button has to make one, and this
  // scheme is refused.
  setenv("VELK_MASTER_URL", "ftp://lobby.example", 1);
  frame();
  // EXPECT rather than ASSERT, so that a failure still reaches the unsetenv below and the variable
  // does not leak into other tests.
  EXPECT_TRUE(click(join("O")));
  unsetenv("VELK_MASTER_URL");
  EXPECT_EQ(context->joining_lobby_id, "");
  EXPECT_FALSE(context->online_task.valid());
  EXPECT_EQ(context->lobby_http, nullptr);
  EXPECT_NE(online().status.find("VELK_MASTER_URL"), std::string::npos)
      << online().status;
  EXPECT_NE(frame().find("Status: " + online().status), std::string::npos);

  setenv("VELK_MASTER_URL", "http://127.0.0.1:9", 1);
  // The earlier failure leaves nothing behind that blocks a second attempt: with an acceptable URL
  // both the HTTP client and the MasterClient are made.
  EXPECT_TRUE(context->ensure_lobby_client());
  unsetenv("VELK_MASTER_URL");
  EXPECT_NE(context->lobby_http, nullptr);
  EXPECT_NE(context->master_client, nullptr);
}

}  // namespace lobby_panel_test
}  // namespace
