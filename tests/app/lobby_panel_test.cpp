// The Online tab's lobby panel on an ImGui context without a render back end, over a Context
// without a renderer whose online members the tests set: what it shows and which controls act for
// each state of the online task and the relay, the lobby list's Join buttons, the tasks the
// buttons start (through a scripted lobby service) and the lobby-service client's making.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/lobby_panel.h"
#include "online/relay_session.h"
#include "online/online_io.h"
#include "tests/app/imgui_frames.h"
#include "tests/app/overlay_fixture.h"
#include "tests/online/lobby_fixtures.h"
#include "tests/online/test_relay.h"

namespace {

using imguitest::id;

constexpr char kWindow[] = "Panel";

// The lobby service as a test scripts it: every request is recorded, and while `hold` is set a
// request waits, so that its task stays in flight.
class ScriptedService final : public velk::HttpClient {
 public:
  velk::HttpResponse request(const std::string& method, const std::string& path, const std::string&,
                             const std::string&) const override {
    std::unique_lock lock(mutex_);
    requests_.push_back(method + " " + path);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !hold_; });
    if (method == "GET") {
      return {200, nlohmann::json{{"lobbies", nlohmann::json::array()}}.dump()};
    }
    if (method == "POST" && path == "/lobbies") return {201, lobbytest::hosted_answer().dump()};
    if (method == "POST") return {200, lobbytest::joined_answer().dump()};
    return {204, ""};
  }
  void hold(bool on) {
    std::lock_guard lock(mutex_);
    hold_ = on;
    changed_.notify_all();
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::vector<std::string> requests_;
  bool hold_ = false;
};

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
  void SetUp() override {
    context = overlaytest::context_without_renderer(app::default_settings(), temp);
    auto http = std::make_unique<ScriptedService>();
    service = http.get();
    context->master_client = std::make_unique<velk::MasterClient>(*http, velk::kOnlineBuildId);
    context->lobby_http = std::move(http);
    frame();
  }
  void TearDown() override {
    if (service != nullptr) service->hold(false);
    frames.reset();
    context.reset();
  }

  std::string frame() { return frames->frame(); }
  ImGuiID item(const char* label) const { return id(imguitest::window_id(kWindow), label); }
  ImGuiID join(const std::string& lobby_id) const {
    return id(id(imguitest::window_id(kWindow), lobby_id), "Join");
  }
  bool click(ImGuiID target) { return frames->click(kWindow, target); }
  // Waits (bounded) until the task in flight has finished.
  bool task_finished() {
    return !context->online_task.valid() ||
           context->online_task.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  }
  // A request the service is holding: the task stays in flight until `service->hold(false)`.
  void start_held_task() {
    const size_t before = service->requests().size();
    service->hold(true);
    context->browse_online();
    ASSERT_TRUE(relaytest::eventually([&] { return service->requests().size() == before + 1; },
                                      std::chrono::seconds(10)));
  }

  testsupport::TempDir temp;
  std::unique_ptr<app::Context> context;
  ScriptedService* service = nullptr;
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

  context->lobbies = {lobby("P", "Busy", "playing", 1, 4), lobby("F", "Full", "lobby", 4, 4),
                      lobby("O", "Name", "lobby", 1, 4)};
  shown = frame();
  EXPECT_EQ(shown.find("Select Refresh public lobbies."), std::string::npos);
  EXPECT_NE(shown.find("Name \xE2\x80\x94 1/4 \xE2\x80\x94 eastus \xE2\x80\x94 lobby"),
            std::string::npos);
  EXPECT_NE(shown.find("Busy \xE2\x80\x94 1/4 \xE2\x80\x94 eastus \xE2\x80\x94 playing"),
            std::string::npos);
  for (const char* closed : {"P", "F"}) {
    SCOPED_TRACE(closed);
    ASSERT_TRUE(click(join(closed))) << "the button is there, disabled";
    EXPECT_EQ(context->joining_lobby_id, "");
    EXPECT_EQ(context->online_task.valid(), false);
  }
  ASSERT_TRUE(click(join("O")));
  EXPECT_EQ(context->joining_lobby_id, "O");
  ASSERT_TRUE(task_finished());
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
    context->transport = std::make_unique<velk::UdpOnlineIo>("127.0.0.1", relay.port());
    context->session = std::make_unique<velk::RelaySession>(*context->transport);
    if (c.relay != Relay::none) ASSERT_TRUE(context->session->open());
    if (c.relay == Relay::bound) {
      ASSERT_TRUE(context->session->register_token(true, 7, token));
      ASSERT_TRUE(relaytest::eventually([&] { return context->session->await_bound(); }));
    }
    context->hosting = c.hosting;
    context->seats_seen = {false, c.peer_seen, false, false};
    if (c.busy) ASSERT_NO_FATAL_FAILURE(start_held_task());
    const size_t requests = service->requests().size();
    const std::string shown = frame();

    EXPECT_EQ(shown.find("Relay slot:") != std::string::npos, c.line != nullptr);
    if (c.line != nullptr) EXPECT_NE(shown.find(c.line), std::string::npos);
    EXPECT_EQ(shown.find("Keep this overlay open") != std::string::npos, c.advice);
    EXPECT_EQ(shown.find("Disconnect") != std::string::npos, c.relay != Relay::none);

    std::snprintf(context->lobby_name, sizeof context->lobby_name, "Velkor Lobby");
    ASSERT_TRUE(click(item("Lobby name")));
    frames->type("!", false);
    EXPECT_EQ(std::string(context->lobby_name) == "Velkor Lobby!", c.controls);
    service->hold(true);  // what Refresh starts stays in flight
    ASSERT_TRUE(click(item("Refresh public lobbies")));
    ASSERT_TRUE(click(item("Host public lobby")));
    service->hold(false);
    ASSERT_TRUE(task_finished());
    EXPECT_EQ(service->requests().size(), requests + (c.controls ? 1 : 0))
        << "Refresh starts a task, Host finds it in flight";

    if (c.relay != Relay::none) {
      ASSERT_TRUE(click(item("Disconnect")));
      EXPECT_EQ(context->session, nullptr);
      EXPECT_EQ(context->transport, nullptr);
      EXPECT_FALSE(context->hosting);
      EXPECT_EQ(context->online_status, "Offline. No multiplayer sockets are open.");
    }
    context->session.reset();
    context->transport.reset();
  }
}

TEST_F(LobbyPanelTest, TheLobbyNameKeepsItsFirst48BytesOnWholeCharacters) {
  context->lobby_name[0] = '\0';
  ASSERT_TRUE(click(item("Lobby name")));
  // 1 + 59 two-byte characters: 47 bytes fit after the first, the 48th would cut one in two.
  std::string typed = "a";
  for (int i = 0; i < 59; ++i) typed += "\xC3\xA9";
  frames->type(typed, false);
  std::string expected = "a";
  for (int i = 0; i < 23; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(std::string(context->lobby_name), expected);
}

TEST_F(LobbyPanelTest, AClientThatCannotBeMadeLeavesItsErrorAsTheStatus) {
  context->master_client.reset();
  context->lobby_http.reset();
  service = nullptr;
  context->lobbies = {lobby("O", "Name", "lobby", 1, 4)};
  setenv("VELK_MASTER_URL", "ftp://lobby.example", 1);
  frame();
  EXPECT_TRUE(click(join("O")));
  unsetenv("VELK_MASTER_URL");
  EXPECT_EQ(context->joining_lobby_id, "");
  EXPECT_FALSE(context->online_task.valid());
  EXPECT_EQ(context->lobby_http, nullptr);
  EXPECT_NE(context->online_status.find("VELK_MASTER_URL"), std::string::npos)
      << context->online_status;
  EXPECT_NE(frame().find("Status: " + context->online_status), std::string::npos);

  setenv("VELK_MASTER_URL", "http://127.0.0.1:9", 1);
  EXPECT_TRUE(context->ensure_lobby_client());
  unsetenv("VELK_MASTER_URL");
  EXPECT_NE(context->lobby_http, nullptr);
  EXPECT_NE(context->master_client, nullptr);
}

}  // namespace
