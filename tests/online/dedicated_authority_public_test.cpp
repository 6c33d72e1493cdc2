// The public dedicated authority against the online tests' HTTP server (the lobby service) and
// the test relay, both on 127.0.0.1: creating its lobby, the control record in the state folder,
// reclaiming the saved lobby after a restart, the start's failures, and the heartbeat on a clock
// the test moves; then "--dedicated-server-public" through the program's start-up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <condition_variable>
#include <functional>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "online/authority_control.h"
#include "online/dedicated_authority.h"
#include "online/public_lobby.h"
#include "tests/app/fake_runtime.h"
#include "tests/online/authority_fixtures.h"
#include "tests/online/child_process.h"
#include "tests/online/lobby_fixtures.h"
#include "tests/online/test_http_server.h"

namespace {
namespace dedicated_authority_public_test {

namespace fs = std::filesystem;
using namespace authoritytest;
using httptest::Reply;
using httptest::Request;
using nlohmann::json;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;
using velk::AuthorityControlRecord;
using velk::AuthorityState;

// created() puts this in the service's answer. The tests then look for it in the Bearer header of
// later requests and check that it is absent from whatever the authority prints.
const std::string kSecret = "pub-host-secret-8c1e44";
// A lobby saved by an earlier process, on a session of its own whose host token the service
// hands out again when the lobby is reclaimed.
constexpr std::uint64_t kSavedSession = 0x0A11CE5AFE000777ull;
const std::string kSavedLobby = "saved-lobby-7";
const std::string kSavedSecret = "saved-host-secret-51d0";
const std::string kFreshToken = "fresh-relay-token-2a7b";
// The worker looks at the time once per step, so a heartbeat can go out up to one step of 100 ms
// after the 15 s are over.
constexpr std::uint64_t kHeartbeatNs = 15'000'000'000ull;
constexpr std::uint64_t kWorkerStepNs = 100'000'000;

// Sixteen zero-padded lower-case digits plus the terminator fill the 17 bytes exactly:
// kSavedSession becomes 0a11ce5afe000777. The cast makes the argument match %llx on platforms
// where uint64_t is another type.
std::string hex16(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// The service's answer to a new lobby on this relay.
Reply created(const std::string& id, std::uint16_t relay_port, const std::string& token = kHostToken) {
  // Starts from the fixtures' complete answer and overrides only what a test has to know or steer,
  // so the other fields keep their usual values.
  json answer = lobbytest::hosted_answer();
  answer["lobby"]["id"] = id;
  answer["host_secret"] = kSecret;
  answer["session_id"] = hex16(kSession);
  answer["relay"]["udp_port"] = relay_port;
  answer["relay_token"] = token;
  return Reply::json(201, answer.dump());
}

// The default token suits heartbeats whose answer is not used to bind. A test that reclaims a
// lobby passes a token the relay has been given for the saved session.
Reply heartbeat_ok(const std::string& token = "unused-relay-token") {
  return Reply::json(200, json{{"relay_token", token}}.dump());
}

// The authority's clock as the test's StepClock, which also tells the test what the worker's
// 100 ms sleep waits for: the worker computes its next wake from the clock after its step, so the
// test moves the clock only while the worker sleeps.
class WatchedClock final : public tessim::Clock {
 public:
  explicit WatchedClock(StepClock& inner) : inner_(inner) {}

  std::uint64_t now_ns() override { return inner_.now_ns(); }
  // Passed on without a record: only waits made through wait_until() are visible to wait_after().
  void sleep_until_ns(std::uint64_t deadline) override { inner_.sleep_until_ns(deadline); }
  bool wait_until(const std::function<bool(std::int64_t)>& try_wait, std::uint64_t deadline) override {
    {
      // The lock covers only the bookkeeping and is released before the inner wait. Held across
      // it, it would keep wait_after() and every other waiting thread out until this wait ended.
      std::lock_guard lock(mutex_);
      waits_.insert(deadline);
    }
    changed_.notify_all();
    const bool woken = inner_.wait_until(try_wait, deadline);
    {
      std::lock_guard lock(mutex_);
      // Erases one entry through its iterator. Erasing by value would drop every equal deadline,
      // including that of another thread still waiting for the same time.
      waits_.erase(waits_.find(deadline));
    }
    changed_.notify_all();
    return woken;
  }

  // The deadline of a wait later than `after`, once a thread waits on one (at most 10 s).
  std::optional<std::uint64_t> wait_after(std::uint64_t after) {
    std::unique_lock lock(mutex_);
    // The comparison is strict because a wait that ends exactly at `after` is already due and its
    // thread is about to run. Only a later deadline shows that the thread has gone back to sleep.
    const auto later = [&] { return !waits_.empty() && *waits_.rbegin() > after; };
    // This limit runs on real time, not on the stepped clock, so a worker that never sleeps makes
    // the test fail after 10 s instead of hanging it.
    if (!changed_.wait_for(lock, std::chrono::seconds(10), later)) return std::nullopt;
    return *waits_.rbegin();
  }

 private:
  StepClock& inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Ordered, so the last element is the latest deadline, and a multiset, so that two threads may
  // wait for the same time.
  std::multiset<std::uint64_t> waits_;
};

// The mask drops the file type and keeps the permission and special bits: a folder with st_mode
// 040700 gives 0700. A failed stat gives 0, which matches neither of the modes the tests expect.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class PublicAuthority : public AuthorityTest {
 protected:
  void SetUp() override {
    AuthorityTest::SetUp();
    // watched_ forwards to clock_, so moving clock_ moves the time the authority reads, while its
    // waits become visible to worker_step_at().
    velk::set_authority_clock(&watched_);
    ASSERT_TRUE(server_.ok());
    env_.set("VELK_MASTER_URL", server_.url());
    // Both tokens belong to kSavedSession, so a seat on that session can be bound only if the
    // authority took the saved session id together with the token from the heartbeat's answer.
    relay_->add_token(Bytes(kFreshToken.begin(), kFreshToken.end()), kSavedSession,
                      relaytest::TestRelay::Role::kHost);
    relay_->add_token(Bytes(kClientToken.begin(), kClientToken.end()), kSavedSession,
                      relaytest::TestRelay::Role::kClient);
  }
  void TearDown() override {
    AuthorityTest::TearDown();
    env_.unset("VELK_MASTER_URL");
  }

  // Real time passes while the core start waits for the relay (`during`); afterwards the clock
  // moves only when the test moves it.
  bool start(std::string& error, StepClock::Mode during = StepClock::Mode::kReal) {
    clock_.set_mode(during);
    // The result is held until the mode is set back, so the clock also stops following real time
    // after a failed start.
    const bool started = velk::start_public_dedicated_authority("Velkor Dedicated", error);
    clock_.set_mode(StepClock::Mode::kJump);
    return started;
  }

  // The start with what it prints on either stream.
  struct Started {
    bool ok = false;
    std::string error;
    std::string out;
    std::string log;
  };
  // No assertion stands between the captures and their release, so a failed start still gives both
  // streams back. Only what is printed before start() returns is certain to be in the result; the
  // worker goes on running after that.
  Started start_printing() {
    Started r;
    CaptureStdout();
    CaptureStderr();
    r.ok = start(r.error);
    r.log = GetCapturedStderr();
    r.out = GetCapturedStdout();
    return r;
  }

  // Two levels below the temporary folder, neither of them made here. Tests that only set the
  // variable therefore leave it to the authority to create the whole path.
  fs::path state_folder() const { return tmp_ / "nested" / "state"; }
  fs::path control_file() const { return state_folder() / "authority-control.json"; }
  void use_state_folder() { env_.set("VELK_DEDICATED_STATE_DIR", state_folder().string()); }

  // A saved record of kSavedLobby in the state folder.
  void save_lobby(std::uint32_t sequence) {
    // The record goes through the authority's own writer, so it has the format the start reads. It
    // names the live test relay's port, since a reclaiming start binds to the relay again.
    use_state_folder();
    fs::create_directories(state_folder());
    AuthorityControlRecord record;
    record.lobby_id = kSavedLobby;
    record.host_secret = kSavedSecret;
    record.session_id = kSavedSession;
    record.relay_address = "127.0.0.1";
    record.relay_port = relay_->port();
    record.packet_sequence = sequence;
    ASSERT_TRUE(velk::write_authority_control(control_file().string(), record));
  }

  // The request at `index`, once it has come.
  Request request(std::size_t index) {
    // Request 0 needs a count of 1, hence index + 1. If the wait runs out, the empty Request
    // returned below makes the caller's comparisons fail instead of reading past the end of the
    // list.
    EXPECT_TRUE(server_.wait_for_requests(index + 1)) << "request " << index << " never came";
    const std::vector<Request> all = server_.requests();
    return index < all.size() ? all[index] : Request{};
  }
  // Does not wait. It is exact after worker_step_at(), because the worker is asleep again by then
  // and has finished any request of that step.
  std::size_t request_count() const { return server_.requests().size(); }

  // The worker's step at clock time `ns`: waits until the worker sleeps, moves the clock to `ns`
  // (which must wake it) and waits until it sleeps again, its step at `ns` done.
  [[nodiscard]] bool worker_step_at(std::uint64_t ns) {
    const std::optional<std::uint64_t> asleep = watched_.wait_after(0);
    // A deadline beyond `ns` would not be reached by the move, so the worker would sleep on and
    // its old wait would pass for a finished step.
    if (!asleep || *asleep > ns) return false;
    clock_.set_ns(ns);
    // The wait must end later than `ns`. The worker sets that deadline from the clock after its
    // step, so it cannot exist before the work at `ns` is complete.
    return watched_.wait_after(ns).has_value();
  }

  WatchedClock watched_{clock_};
  httptest::TestHttpServer server_;
};

// The body is compared as a whole, so an extra field fails as well as a missing one. Parsing
// without exceptions turns a malformed body into a value that equals no object, and the raw text
// is printed.
void expect_heartbeat(const Request& r, const std::string& lobby, const std::string& secret, const json& body) {
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.target, "/lobbies/" + lobby + "/heartbeat");
  EXPECT_EQ(r.header("Authorization").value_or(""), "Bearer " + secret);
  EXPECT_EQ(json::parse(r.body, nullptr, false), body) << r.body;
}

// ---- creating the lobby -------------------------------------------------------------------------

TEST_F(PublicAuthority, WithoutAStateFolderEachStartCreatesALobbyAndNoRecordIsKept) {
  // The answers are used up in order, so each start takes a pair: one for its POST and one for the
  // worker's first heartbeat.
  server_.script(created("pub-1", relay_->port()));
  server_.script(heartbeat_ok());
  server_.script(created("pub-2", relay_->port()));
  server_.script(heartbeat_ok());

  const Started first = start_printing();
  ASSERT_TRUE(first.ok) << first.error;
  // Equality rather than a search: the lobby id line must be the only thing on standard output.
  EXPECT_EQ(first.out, "ONLINE_LOBBY_ID=pub-1\n");
  EXPECT_EQ(first.log.find(kSecret), std::string::npos);
  EXPECT_TRUE(velk::dedicated_authority_active());
  EXPECT_TRUE(relay_->has_seat(kSession, 0)) << "bound as host with the relay token of the answer";

  const Request create = request(0);
  EXPECT_EQ(create.method, "POST");
  EXPECT_EQ(create.target, "/lobbies");
  const json body = json::parse(create.body, nullptr, false);
  EXPECT_EQ(body.value("name", ""), "Velkor Dedicated");
  EXPECT_EQ(body.value("max_players", 0), 4);
  EXPECT_EQ(body.value("region", ""), "eastus");
  // The worker's first heartbeat goes at once.
  expect_heartbeat(request(1), "pub-1", kSecret, {{"current_players", 1}, {"seat_mask", 0}, {"state", "lobby"}});

  // Covers the whole temporary folder, and the check after it covers the working directory, where
  // a record would land if an unset folder were taken as an empty path.
  for (const auto& entry : fs::recursive_directory_iterator(tmp_.path())) {
    EXPECT_NE(entry.path().filename(), "authority-control.json") << entry.path();
  }
  EXPECT_FALSE(fs::exists("authority-control.json"));

  // A restart without a state folder knows nothing of the first lobby.
  velk::reset_dedicated_authority();
  const Started second = start_printing();
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_EQ(second.out, "ONLINE_LOBBY_ID=pub-2\n");
  // The server keeps its list over both starts, so the second start's requests are numbers 2 and
  // 3.
  EXPECT_EQ(request(2).method, "POST");
  expect_heartbeat(request(3), "pub-2", kSecret, {{"current_players", 1}, {"seat_mask", 0}, {"state", "lobby"}});
}

TEST_F(PublicAuthority, ANewStateFolderGetsAnOwnerOnlyOneLineRecordOfTheLobby) {
  use_state_folder();
  server_.script(created("pub-1", relay_->port()));
  server_.script(heartbeat_ok());

  // With an empty mask the modes checked below must come from the authority itself and not from
  // the mask of the person running the tests. The mask belongs to the whole process, so it is
  // restored before the first assertion that could leave the test.
  const mode_t old_mask = ::umask(0);
  const Started started = start_printing();
  ::umask(old_mask);
  ASSERT_TRUE(started.ok) << started.error;

  EXPECT_EQ(mode_of(state_folder()), 0700);
  EXPECT_EQ(mode_of(control_file()), 0600);
  const std::string text = testsupport::read_text(control_file());
  // One newline in all, and the next check places it at the end: the record is a single complete
  // line.
  EXPECT_EQ(count_of(text, "\n"), 1u);
  EXPECT_EQ(text.back(), '\n');
  const AuthorityControlRecord record = velk::read_authority_control(control_file().string());
  ASSERT_TRUE(record.valid) << text;
  EXPECT_EQ(record.lobby_id, "pub-1");
  EXPECT_EQ(record.host_secret, kSecret);
  EXPECT_EQ(record.session_id, kSession);
  EXPECT_EQ(record.relay_address, "127.0.0.1");
  EXPECT_EQ(record.relay_port, relay_->port());
  // A new lobby starts at 0. Only reclaiming a saved lobby moves the number ahead.
  EXPECT_EQ(record.packet_sequence, 0u);
  // The journal is named after the session, so journals of different sessions can lie side by side
  // in one folder.
  EXPECT_TRUE(fs::exists(state_folder() / ("authority-" + hex16(kSession) + ".journal")));
}

// ---- reclaiming the saved lobby -----------------------------------------------------------------

TEST_F(PublicAuthority, ARestartReclaimsTheSavedLobbyAndResumesPastItsReservedSequence) {
  save_lobby(5000);
  // The first answer goes to the start's own heartbeat, which reclaims the lobby and brings the
  // fresh relay token. The second goes to the worker's first heartbeat.
  server_.script(heartbeat_ok(kFreshToken));
  server_.script(heartbeat_ok());

  const Started started = start_printing();
  ASSERT_TRUE(started.ok) << started.error << started.log;
  EXPECT_EQ(started.out, "ONLINE_LOBBY_ID=" + kSavedLobby + "\n");
  EXPECT_NE(started.log.find("VELK_AUTHORITY reclaimed persistent lobby authority\n"), std::string::npos)
      << started.log;
  EXPECT_EQ(started.log.find(kSavedSecret), std::string::npos);

  expect_heartbeat(request(0), kSavedLobby, kSavedSecret,
                   {{"current_players", 1}, {"seat_mask", 0}, {"state", "playing"}});
  EXPECT_TRUE(relay_->has_seat(kSavedSession, 0)) << "bound with the saved session and the fresh token";

  // Reserved on disk before any frame: the live sequence starts there.
  const std::uint32_t reserved = 5000 + 65'536;
  // 5000 + 65,536 = 70,536, both on disk and in memory. The saved number can lag behind what the
  // earlier process sent, since it is saved along with heartbeats, so the restart jumps ahead in
  // the same session instead of going on from 5000.
  EXPECT_EQ(velk::read_authority_control(control_file().string()).packet_sequence, reserved);
  EXPECT_EQ(with_authority([](AuthorityState& s) { return s.packet_sequence; }), reserved);

  SeatClient seat(relay_->port(), kSavedSession, kClientToken);
  ASSERT_TRUE(seat.bind());
  velk::TickRecord tick{};
  ASSERT_TRUE(velk::publish_canonical_frame(tick, velk::kAllSeats));
  ASSERT_TRUE(seat.await_frames(velk::kFrameTypeReport, 1));
  const Received first = seat.of_type(velk::kFrameTypeReport).front();
  EXPECT_EQ(first.header.session_id, kSavedSession);
  // The first frame sent after the restart must carry at least 70,537.
  EXPECT_GT(first.header.sequence, reserved);

  for (const Request& r : server_.requests()) EXPECT_NE(r.method, "POST") << "no new lobby";
}

TEST_F(PublicAuthority, AnExpiredSavedLobbyIsReplacedByANewOne) {
  save_lobby(9000);
  // A 404 means the lobby is gone, and the start goes on to create another. The 500 in the failed
  // starts below ends the start instead and leaves the record alone.
  server_.script(Reply::json(404, R"({"message":"lobby not found"})"));
  server_.script(created("pub-new", relay_->port()));
  server_.script(heartbeat_ok());

  const Started started = start_printing();
  ASSERT_TRUE(started.ok) << started.error << started.log;
  EXPECT_NE(started.log.find("VELK_AUTHORITY saved lobby " + kSavedLobby + " expired; creating a replacement\n"),
            std::string::npos)
      << started.log;
  EXPECT_EQ(started.log.find("reclaimed"), std::string::npos) << started.log;
  EXPECT_EQ(started.out, "ONLINE_LOBBY_ID=pub-new\n");
  EXPECT_EQ(request(1).method, "POST");

  const AuthorityControlRecord record = velk::read_authority_control(control_file().string());
  ASSERT_TRUE(record.valid);
  EXPECT_EQ(record.lobby_id, "pub-new");
  EXPECT_EQ(record.host_secret, kSecret);
  EXPECT_EQ(record.session_id, kSession);
  // The old 9000 is dropped and not raised to 74,536, because the new lobby has a session of its
  // own whose numbering begins at 0.
  EXPECT_EQ(record.packet_sequence, 0u);
  EXPECT_EQ(with_authority([](AuthorityState& s) { return s.packet_sequence; }), 0u);
}

// ---- failed starts ------------------------------------------------------------------------------

TEST_F(PublicAuthority, AFailedStartLeavesNoLobbyAndNoRecordBehind) {
  // kNone means that no control file exists after the start, kUnchanged that the file still has
  // the exact text it had once the case was prepared.
  enum class Record { kNone, kUnchanged };
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<Reply> replies;
    // The clock mode while the start runs. Only the case that expects the binding to time out uses
    // kJump.
    StepClock::Mode during;
    std::string error;
    std::vector<std::string> methods;  // the requests the service gets, in order
    Record record;
  };
  const auto saved = [this] { save_lobby(42); };
  const std::uint16_t port = relay_->port();
  const std::vector<Case> cases = {
      {"the saved lobby answered 500", saved, {Reply::json(500, R"({"message":"database offline"})")},
       StepClock::Mode::kReal, "master service returned HTTP 500: database offline", {"PUT"}, Record::kUnchanged},
      {"a record of version 2",
       [this] {
         // Written by hand, because the case needs a version other than the one this build reads.
         // The start must refuse it before it sends any request.
         use_state_folder();
         fs::create_directories(state_folder());
         testsupport::write_text(control_file(),
                                 R"({"host_secret":"s","lobby_id":"l","packet_sequence":1,"relay_address":"127.0.0.1",)"
                                 R"("relay_port":9,"session_id":7,"version":2})"
                                 "\n");
       },
       {}, StepClock::Mode::kReal,
       "persistent authority control record is invalid: " + control_file().string() +
           ": has version 2; this build reads version 1",
       {}, Record::kUnchanged},
      {"the reserved sequence cannot be saved",
       [this] {
         // The valid record has to be saved first, as the folder made next stands where the writer
         // puts its temporary file and blocks every later write.
         save_lobby(42);
         // A non-empty folder in place of the temporary file makes the write fail while the record
         // beside it stays readable.
         fs::create_directories(control_file().string() + ".tmp/blocked");
       },
       {heartbeat_ok(kFreshToken)}, StepClock::Mode::kReal,
       "could not reserve replacement authority packet sequence: " + control_file().string() + ": Is a directory",
       {"PUT"}, Record::kUnchanged},
      {"the relay never binds the new lobby's token",
       [this] { use_state_folder(); },
       {created("pub-1", port, "a-token-the-relay-refuses")}, StepClock::Mode::kJump,
       "dedicated authority relay binding timed out", {"POST", "DELETE"}, Record::kNone},
      {"the new lobby's record cannot be written",
       [this] {
         // The same obstacle without a saved record: the lobby is created first, and when its
         // record cannot be written it has to be deleted again.
         use_state_folder();
         fs::create_directories(control_file().string() + ".tmp/blocked");
       },
       {created("pub-1", port)}, StepClock::Mode::kReal,
       "could not persist authority control record: " + control_file().string() + ": Is a directory",
       {"POST", "DELETE"}, Record::kNone},
      {"the state folder cannot be made",
       [this] {
         // An ordinary file takes the state folder's own path, so no folder can be made there. The
         // empty request list shows that this is found out before a lobby is created.
         fs::create_directories(state_folder().parent_path());
         testsupport::write_text(state_folder(), "a file");
         use_state_folder();
       },
       {}, StepClock::Mode::kReal, "could not create VELK_DEDICATED_STATE_DIR", {}, Record::kNone},
      {"the service's address is not allowed",
       [this] { env_.set("VELK_MASTER_URL", "http://lobby.example.com"); }, {},
       StepClock::Mode::kReal, "VELK_MASTER_URL must be HTTPS or an HTTP loopback URL without a trailing slash", {},
       Record::kNone},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins without an authority, a state folder or a record. Removing a path that does
    // not exist is no error, so the first case needs no exception.
    velk::reset_dedicated_authority();
    env_.unset("VELK_DEDICATED_STATE_DIR");
    fs::remove_all(tmp_ / "nested");
    httptest::TestHttpServer server;  // each case has a service of its own
    ASSERT_TRUE(server.ok());
    env_.set("VELK_MASTER_URL", server.url());
    for (const Reply& r : c.replies) server.script(r);
    // Runs after the address is set and the old folder removed, so that a case can replace the
    // address and its saved files survive until the start.
    c.prepare();
    // Read after the preparation, so it holds what the case itself wrote. It matters only for
    // kUnchanged.
    const std::string before = fs::exists(control_file()) ? testsupport::read_text(control_file()) : "";

    std::string error;
    CaptureStdout();
    EXPECT_FALSE(start(error, c.during));
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(out, "") << "no lobby id announced";
    EXPECT_FALSE(velk::dedicated_authority_active());

    std::vector<std::string> methods;
    for (const Request& r : server.requests()) methods.push_back(r.method);
    // A lobby this start created is taken back with DELETE. A saved lobby that could not be
    // reclaimed gets only its PUT, so it remains for a later start.
    EXPECT_EQ(methods, c.methods);
    // In this table two requests are always a POST and its DELETE, which must name the created
    // lobby and carry its host secret.
    if (methods.size() == 2) {
      const Request deleted = server.requests()[1];
      EXPECT_EQ(deleted.target, "/lobbies/pub-1");
      EXPECT_EQ(deleted.header("Authorization").value_or(""), "Bearer " + kSecret);
    }
    if (c.record == Record::kNone) {
      EXPECT_FALSE(fs::exists(control_file()));
    } else {
      EXPECT_EQ(testsupport::read_text(control_file()), before);
    }
  }
}

// ---- heartbeats ---------------------------------------------------------------------------------

TEST_F(PublicAuthority, EveryFifteenSecondsAHeartbeatReportsTheActiveSeatsAndSavesTheSequence) {
  use_state_folder();
  server_.script(created("pub-1", relay_->port()));
  // The worker's first heartbeat takes one answer and the six cases take one each, which leaves
  // one over.
  for (int i = 0; i < 8; ++i) server_.script(heartbeat_ok());
  const Started started = start_printing();
  ASSERT_TRUE(started.ok) << started.error;
  ASSERT_TRUE(server_.wait_for_requests(2));  // the first heartbeat, at once
  const std::uint64_t started_at = clock_.now_ns();

  struct Case {
    std::uint32_t player_count;
    std::uint8_t seats;
    int current_players;
    const char* state;
  };
  // Bit n of the mask is seat n. The count is the number of active seats but at least 1, so 0b0000
  // reports 1. The state is "playing" once the active seats reach player_count: 0b0011 fills a
  // game of 2, while 0b0111 leaves a game of 4 in "lobby".
  const Case cases[] = {
      {4, 0b0111, 3, "lobby"},  {4, 0b0000, 1, "lobby"},   {4, 0b1111, 4, "playing"},
      {4, 0b1000, 1, "lobby"},  {2, 0b0011, 2, "playing"}, {1, 0b0001, 1, "playing"},
  };
  std::uint64_t last = started_at;  // the last heartbeat
  std::uint32_t sequence = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.player_count << " players, seats " << int{c.seats});
    // A new number for each case, 1333, 1666 and so on, so a record left from the case before
    // cannot pass.
    sequence += 333;
    with_authority([&](AuthorityState& s) {
      s.player_count = c.player_count;
      // Sets all four seats, the inactive ones too, so nothing stays active from the case before:
      // after 0b1111, the mask 0b1000 must clear seats 0 to 2.
      for (std::uint32_t seat = 0; seat < 4; ++seat) s.store->set_seat_active(seat, (c.seats >> seat) & 1);
      s.packet_sequence = sequence;
      return 0;
    });
    const std::size_t before = request_count();
    // One nanosecond short of 15 s: the worker wakes and looks, but sends nothing.
    ASSERT_TRUE(worker_step_at(last + kHeartbeatNs - 1));
    EXPECT_EQ(request_count(), before) << "not before 15 s";
    // That early look puts the next wake 100 ms later, so this heartbeat comes 15.099999999 s
    // after the last. The following 15 s count from here and not from multiples of the start time.
    last += kHeartbeatNs - 1 + kWorkerStepNs;
    ASSERT_TRUE(worker_step_at(last));
    ASSERT_EQ(request_count(), before + 1);
    expect_heartbeat(request(before), "pub-1", kSecret,
                     {{"current_players", c.current_players}, {"seat_mask", c.seats}, {"state", c.state}});
    // Can be read at once, since the worker saves the sequence in the same step and is already
    // asleep again.
    const AuthorityControlRecord record = velk::read_authority_control(control_file().string());
    EXPECT_EQ(record.packet_sequence, sequence);
    EXPECT_EQ(record.lobby_id, "pub-1");
  }
}

TEST_F(PublicAuthority, AFailedHeartbeatIsPrintedAndTheWorkerTriesAgainFifteenSecondsLater) {
  use_state_folder();
  server_.script(created("pub-1", relay_->port()));
  server_.script(heartbeat_ok());
  server_.script(Reply::json(500, R"({"message":"overloaded"})"));
  server_.script(heartbeat_ok());
  const Started started = start_printing();
  ASSERT_TRUE(started.ok) << started.error;
  ASSERT_TRUE(server_.wait_for_requests(2));
  const std::uint64_t started_at = clock_.now_ns();

  CaptureStderr();
  // A number that differs from the saved 0, so the record shows which heartbeat wrote it.
  with_authority([](AuthorityState& s) { return s.packet_sequence = 77; });
  // Results are kept in variables until the capture has ended. An assertion that left the test
  // earlier would leave standard error captured.
  const bool failed_one = worker_step_at(started_at + kHeartbeatNs);
  const std::size_t after_failure = request_count();
  const std::uint32_t saved_after_failure = velk::read_authority_control(control_file().string()).packet_sequence;
  // The 15 s run from the failed attempt as well: nothing at 30 s less 1 ns after the start, then
  // the retry on the next step.
  const bool too_early = worker_step_at(started_at + 2 * kHeartbeatNs - 1);
  const std::size_t before_retry = request_count();
  const bool retried = worker_step_at(started_at + 2 * kHeartbeatNs - 1 + kWorkerStepNs);
  const std::string log = GetCapturedStderr();

  ASSERT_TRUE(failed_one && too_early && retried) << log;
  // The POST, the first heartbeat and the failed one.
  EXPECT_EQ(after_failure, 3u);
  EXPECT_EQ(saved_after_failure, 0u) << "a failed heartbeat saves nothing";
  EXPECT_EQ(before_retry, 3u) << "no retry before 15 s";
  ASSERT_EQ(request_count(), 4u);
  EXPECT_EQ(request(3).method, "PUT");
  EXPECT_EQ(velk::read_authority_control(control_file().string()).packet_sequence, 77u);
  EXPECT_NE(log.find("VELK_AUTHORITY heartbeat failed: master service returned HTTP 500: overloaded\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(kSecret), std::string::npos);
  EXPECT_TRUE(velk::dedicated_authority_active());
}

// ---- through the program's start-up --------------------------------------------------------------

TEST(DedicatedPublicStartUp, ThePublicServerModeAnnouncesItsLobbyAndHeartbeatsIt) {
  // The relay and the service run in the test process and the program in a child, which reaches
  // them through their loopback ports. The child runs on real time, hence the long limits below.
  std::unique_ptr<relaytest::TestRelay> relay = make_relay();
  ASSERT_TRUE(relay->ok());
  httptest::TestHttpServer server;
  ASSERT_TRUE(server.ok());
  server.script(created("pub-startup", relay->port()));
  server.script(heartbeat_ok());
  testsupport::TempDir dir;
  const std::vector<std::uint8_t> rom = testsupport::synthetic_rom();
  // The child gets the bare file name and has this folder as its working directory, so the
  // relative path finds the file.
  testsupport::write_file(dir / "synth.z64", {rom.begin(), rom.end()});

  const fs::path output = dir / "output.txt";
  const pid_t pid = onlinetest::spawn_child(
      {VELK_TEST_HOST,
       {"velkor_test_host", "--dedicated-server-public", "synth.z64"},
       {"VELK_", "DISPLAY=", "TMPDIR="},
       {"VELK_DATA_DIR=" + (dir / "data").string(), "TMPDIR=" + dir.path().string(),
        "VELK_MASTER_URL=" + server.url()},
       output,
       dir.path()});
  ASSERT_GT(pid, 0);

  const bool heartbeat = server.wait_for_requests(2, std::chrono::milliseconds(30'000));
  // Polls the file, because the child may still be writing its output when the second request
  // arrives.
  const bool announced = wait_for(
      [&] { return testsupport::read_text(output).find("ONLINE_LOBBY_ID=pub-startup\n") != std::string::npos; },
      std::chrono::milliseconds(10'000));
  // The child is ended before any result is checked, so a failed check leaves no process behind.
  // The value tells whether it had already stopped by itself, which a running server must not do.
  const bool ended_early = onlinetest::end_running_child(pid);
  // Read again after the child has ended, so the searches below see all of its output.
  const std::string text = testsupport::read_text(output);
  EXPECT_TRUE(announced) << text;
  EXPECT_FALSE(ended_early) << text;
  // Must come before requests[0] and requests[1] are read, as only a successful wait guarantees
  // that both exist.
  ASSERT_TRUE(heartbeat) << text;
  const std::vector<Request> requests = server.requests();
  EXPECT_EQ(requests[0].method, "POST");
  expect_heartbeat(requests[1], "pub-startup", kSecret,
                   {{"current_players", 1}, {"seat_mask", 0}, {"state", "lobby"}});
  EXPECT_TRUE(relay->has_seat(kSession, 0));
  EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
  // The relay token must stay out of the output just like the host secret.
  EXPECT_EQ(text.find(kHostToken), std::string::npos) << text;
}

}  // namespace dedicated_authority_public_test
}  // namespace
