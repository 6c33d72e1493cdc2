// The synchronized cold boot between two processes: this test program re-run as the host and as
// the joining client. Each child reads its restart credentials, binds through the live host
// services and runs the main thread's per-iteration callback with a recording runtime until it
// asks for the game start. The parent's relay loses, duplicates and reorders what it forwards,
// and sends junk to both seats; set VELK_COLD_BOOT_FAULT_SEED to repeat a run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_events.h"
#include "app/host_services.h"
#include "app/runtime_api.h"
#include "app/startup.h"
#include "online/boot_relay.h"
#include "online/match_seed.h"
#include "online/relay_link.h"
#include "tests/app/fake_runtime.h"
#include "tests/online/child_process.h"
#include "tests/online/cold_boot_fixtures.h"
#include "tests/online/test_relay.h"
#include "tests/support/temp_dir.h"

namespace {
namespace cold_boot_processes_test {

using relaytest::Bytes;

// Set by spawn_child and checked by the child test, so that running the disabled tests by hand
// skips the child instead of trying to bind without credentials.
constexpr const char* kChildVariable = "VELK_COLD_BOOT_CHILD";
// The child stops pumping after this long; the parent waits 20 s more before it kills a child.
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr std::uint64_t kSession = 0x7A11C0DEB0075EEDull;
const std::string kHostToken = "host-token-6f1d93";
const std::string kClientToken = "client-token-2be47c";
const std::string kHostSecret = "host-secret-a90e55";

// The child: one side of the boot, reporting on one line of its standard output.
TEST(ColdBootProcess, DISABLED_Child) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP();
  const app::RestartCredentials c = app::take_restart_credentials();
  app::BootRelayRequest request{c.host, c.session, c.relay_host, c.relay_port, c.token, c.lobby, c.host_secret};
  if (!app::host_services().bind_boot_relay(request)) {
    std::printf("COLD_BOOT bind failed\n");
    std::fflush(stdout);
    // _Exit flushes no stdio buffers, hence the fflush before it. Status 3 fails the parent's
    // check for exit status 0.
    std::_Exit(3);
  }
  // Sampled before the first pump, because the parent expects the display hold to be on after
  // binding and off once the start was requested.
  const bool hold_at_bind = velk::boot_display_hold_active();
  app::startup_state().synchronized_boot_pending = true;
  testsupport::RecordingRuntime runtime;
  runtime.loop = false;
  app::set_runtime(&runtime);
  const auto start = std::chrono::steady_clock::now();
  // Ends on the first start request or on the time limit. The iteration count is only a backstop:
  // 20000 sleeps of at least 1 ms take 20 s or more, past the 10 s limit.
  for (int i = 0; i < 20000 && runtime.start_requests.empty() && std::chrono::steady_clock::now() - start < kStartLimit;
       ++i) {
    app::pump_frame_events(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  const velk::SynchronizedBootState state = velk::synchronized_boot_state();
  // The parent searches for this text up to "ms=" and parses the number after it, so the wording
  // and field order here must match its expected string.
  std::printf("COLD_BOOT started=%d seed=%08x active=%d hold_at_bind=%d hold_after_start=%d ms=%lld\n",
              runtime.start_requests.size() == 1 ? 1 : 0, state.seed, state.active ? 1 : 0, hold_at_bind ? 1 : 0,
              velk::boot_display_hold_active() ? 1 : 0, static_cast<long long>(ms.count()));
  std::fflush(stdout);
  // A boot that never started also exits with 0; the parent tells it apart by started=0 in the
  // line above.
  std::_Exit(0);
}

struct Child {
  pid_t pid = -1;
  // -1 marks a child not yet reaped; waitpid overwrites it once the child has ended.
  int status = -1;
  std::string output;
  std::filesystem::path file;
};

Child spawn_child(const std::filesystem::path& file, std::vector<std::string> variables) {
  variables.push_back(std::string(kChildVariable) + "=1");
  Child child;
  child.file = file;
  // The filter keeps the new process to the child test alone; without it the parent test would run
  // there too and spawn further children.
  child.pid = onlinetest::spawn_child({"/proc/self/exe",
                                       {"online_cold_boot", "--gtest_also_run_disabled_tests",
                                        "--gtest_filter=ColdBootProcess.DISABLED_Child"},
                                       {"VELK_ONLINE_"},
                                       variables,
                                       file,
                                       {}});
  return child;
}

std::vector<std::string> credentials(bool host, std::uint16_t port) {
  return {std::string("VELK_ONLINE_ROLE=") + (host ? "host" : "client"),
          "VELK_ONLINE_SESSION=" + std::to_string(kSession),
          "VELK_ONLINE_RELAY_HOST=127.0.0.1",
          "VELK_ONLINE_RELAY_PORT=" + std::to_string(port),
          "VELK_ONLINE_TOKEN=" + (host ? kHostToken : kClientToken),
          "VELK_ONLINE_LOBBY=LOBBY-77",
          "VELK_ONLINE_HOST_SECRET=" + (host ? kHostSecret : std::string())};
}

// Junk for a seat: random bytes, or a relay envelope around a cold-boot frame that is wrong in
// one way or another.
Bytes junk(std::mt19937_64& random, std::uint16_t seat) {
  // The opposite seat, so that the junk claims to come from the real peer.
  const std::uint16_t from = seat == 0 ? 1 : 0;
  const std::uint32_t nonce = velk::cold_boot_nonce(kSession);
  switch (random() % 4) {
    case 0: {
      Bytes b(1 + random() % 120);
      for (auto& x : b) x = static_cast<std::uint8_t>(random());
      return b;
    }
    case 1:
      // One flipped nonce bit is the flaw here. Were the frame taken, its seed would differ from
      // the one the parent expects in the child's line.
      return wiretest::envelope_bytes(velk::kRelayData, kSession, from, seat,
                                      coldboottest::cold_boot_frame(kSession, from, 4, 0xBAD5EED, nonce ^ 0x100));
    case 2: {
      // Step, seed and nonce are encoded normally and one bit of the last byte is flipped
      // afterwards, so the check no longer fits the message.
      Bytes frame = coldboottest::cold_boot_frame(kSession, from, static_cast<std::uint8_t>(1 + random() % 4),
                                                  static_cast<std::uint32_t>(random()), nonce);
      frame.back() ^= 0x40;  // the check word
      return wiretest::envelope_bytes(velk::kRelayData, kSession, from, seat, frame);
    }
    default:
      // Right session, nonce and seed, but from a seat neither child holds: seat 0 gets it from 3,
      // seat 1 from 2.
      return wiretest::envelope_bytes(velk::kRelayData, kSession, static_cast<std::uint16_t>(from + 2), seat,
                                      coldboottest::cold_boot_frame(kSession, from + 2, 3, velk::kDefaultMatchSeed, nonce));
  }
}

TEST(ColdBootProcesses, HostAndClientStartTogetherThroughAFaultyRelay) {
  std::uint64_t seed = std::random_device{}();
  if (const char* fixed = std::getenv("VELK_COLD_BOOT_FAULT_SEED")) seed = std::strtoull(fixed, nullptr, 10);
  // Prints the seed with any failure, so that a randomly seeded run can be repeated.
  SCOPED_TRACE("VELK_COLD_BOOT_FAULT_SEED=" + std::to_string(seed));

  relaytest::TestRelay relay;
  ASSERT_TRUE(relay.ok());
  relay.add_token(Bytes(kHostToken.begin(), kHostToken.end()), kSession, relaytest::TestRelay::Role::kHost);
  relay.add_token(Bytes(kClientToken.begin(), kClientToken.end()), kSession, relaytest::TestRelay::Role::kClient);
  // The same seed drives the relay's faults and, further down, the junk generator.
  relay.set_faults({seed, 0.2, 0.1, 0.1});

  testsupport::TempDir dir;
  std::vector<Child> children;
  children.push_back(spawn_child(dir.path() / "host.txt", credentials(true, relay.port())));
  children.push_back(spawn_child(dir.path() / "client.txt", credentials(false, relay.port())));
  // Must come before the waiting and killing below: a pid of -1 would make waitpid take any child
  // and kill signal every process it may.
  for (const Child& c : children) ASSERT_GT(c.pid, 0);

  // Junk to both seats while they negotiate; the children end themselves within their limit.
  std::mt19937_64 random(seed);
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit + std::chrono::seconds(20);
  std::size_t running = children.size();
  // 15000 rounds of at least 2 ms last 30 s or more, so the 30 s deadline is what ends the loop if
  // a child hangs.
  for (int i = 0; i < 15000 && running > 0 && std::chrono::steady_clock::now() < deadline; ++i) {
    for (std::uint16_t seat : {0, 1}) relay.send_raw(kSession, seat, junk(random, seat));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (Child& c : children) {
      // With WNOHANG a running child yields 0 and keeps its -1, while a reaped one is skipped, so
      // each child lowers the count once.
      if (c.status == -1 && ::waitpid(c.pid, &c.status, WNOHANG) == c.pid) --running;
    }
  }
  for (Child& c : children) {
    // Only children still running are killed; the blocking wait then reaps them, and their signal
    // status also fails the exit check below.
    if (c.status != -1) continue;
    ::kill(c.pid, SIGKILL);
    ::waitpid(c.pid, &c.status, 0);
    ADD_FAILURE() << c.file.filename() << " did not end";
  }

  // Formats the seed as the child does, eight hex digits plus the terminator, and stops at "ms="
  // because the time varies.
  const std::string expected = "COLD_BOOT started=1 seed=" + [] {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", velk::kDefaultMatchSeed);
    return std::string(hex);
  }() + " active=1 hold_at_bind=1 hold_after_start=0 ms=";
  for (Child& c : children) {
    SCOPED_TRACE(c.file.filename().string());
    c.output = testsupport::read_text(c.file);
    EXPECT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0) << c.output;
    // Searched for, not compared whole, since the test framework prints its own lines around it.
    const std::size_t at = c.output.find(expected);
    ASSERT_NE(at, std::string::npos) << c.output;
    // stoll stops at the line's end; the bound is kStartLimit in milliseconds.
    EXPECT_LT(std::stoll(c.output.substr(at + expected.size())), 10'000) << c.output;
    // Each child's output is checked for both tokens and the host secret, not just for its own
    // credentials.
    for (const std::string& secret : {kHostToken, kClientToken, kHostSecret})
      EXPECT_EQ(c.output.find(secret), std::string::npos) << secret;
  }
  EXPECT_GT(relay.forwarded(), 0u);
}

}  // namespace cold_boot_processes_test
}  // namespace
