/*
 * Plays a lockstep match between two copies of the test program and collects the sync trace each
 * one writes. run_pair starts a relay with faults switched on, spawns the host and then the client
 * with their credentials in the environment, and waits until both output files hold the done line.
 * A child goes through run_child: it boots, creates the context, then loops, pressing keys derived
 * from its seat and folding both controller ports into console memory. The parent follows progress
 * only through the output files, and it reads the traces after killing the children.
 */
#include "tests/online/lockstep_processes.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "app/host_services.h"
#include "app/frame_events.h"
#include "app/input_callbacks.h"
#include "app/native_hooks.h"
#include "app/host_context.h"
#include "app/runtime_api.h"
#include "app/startup.h"
#include "game/hooks.h"
#include "online/gameplay_state.h"
#include "online/lockstep_session.h"
#include "tests/app/fake_runtime.h"
#include "tests/online/child_process.h"
#include "tests/online/synchronized_side.h"
#include "tests/online/fake_match.h"
#include "tests/online/test_relay.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"

namespace lockstepprocess {

namespace {

using relaytest::Bytes;

constexpr const char* kDataVariable = "VELK_LOCKSTEP_DATA";
constexpr std::uint64_t kSession = 0x10C5C0DE5EED0042ull;
const std::string kHostToken = "lockstep-host-token-5c1e";
const std::string kClientToken = "lockstep-client-token-93ad";
constexpr std::uint32_t kCounted = 600;
constexpr std::uint32_t kBeforeGameplay = 30;
constexpr std::uint32_t kFoldWord = 0x80300000;                // outside the gameplay state
constexpr std::uint32_t kGameplayWord = 0x801AD128 + 0x44;     // inside the first unit
constexpr std::uint32_t kFrameCounter = 0x8021945C;

// The keyboard of a child: keys pressed per poll from a seat's own sequence.
std::set<int> pressed;
bool key_down(int scancode) { return pressed.count(scancode) != 0; }
std::uint32_t no_buttons() { return 0; }
int no_motion() { return 0; }
void no_relative(bool) {}
constexpr app::KeyboardMouse kKeyboard{key_down, no_buttons, no_motion, no_relative};

void press_keys(int seat, std::uint32_t poll) {
  static const int keys[] = {SDL_SCANCODE_W,     SDL_SCANCODE_A,    SDL_SCANCODE_S,    SDL_SCANCODE_D,
                             SDL_SCANCODE_SPACE, SDL_SCANCODE_RETURN, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,
                             SDL_SCANCODE_LEFT,  SDL_SCANCODE_RIGHT, SDL_SCANCODE_Z,   SDL_SCANCODE_X,
                             SDL_SCANCODE_C,     SDL_SCANCODE_Q,    SDL_SCANCODE_E,    SDL_SCANCODE_LSHIFT};
  // Key i is pressed when bit i is set, so a seat repeats its sequence in each run while the two
  // seats differ. Seat 0 at poll 0 gives 0x9E3779B1 ^ 0x85EBCA77 = 0x1BDCB3C6; after the shift
  // step the low half is 0x847F, which presses W, A, S, D, Space, Return, Up, Z and left Shift.
  std::uint32_t bits = (poll + 1) * 0x9E3779B1u ^ static_cast<std::uint32_t>(seat + 1) * 0x85EBCA77u;
  bits ^= bits >> 15;
  pressed.clear();
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    if (bits & (1u << i)) pressed.insert(keys[i]);
  }
}

[[noreturn]] void fail(const char* what) {
  std::printf("LOCKSTEP failed: %s\n", what);
  // _Exit runs no destructors and need not flush stdio, so the reason has to be pushed out here
  // for the parent to read it.
  std::fflush(stdout);
  std::_Exit(3);
}

// One controller poll as the runtime makes it, the ports folded into console memory at `word`.
void poll_and_fold(testsupport::ConsoleMemory& mem, int seat, std::uint32_t poll, std::uint32_t word) {
  press_keys(seat, poll);
  app::poll_input();
  std::uint32_t fold = mem.read_u32(word);
  for (int port = 0; port < 2; ++port) {
    std::uint16_t buttons = 0;
    float x = 0, y = 0;
    app::get_n64_input(port, &buttons, &x, &y);
    // The old word is carried along, so one differing pad value also changes the folds after it.
    // From 0, pads p0 and p1 give (p0 * 31) + p1 + 1; the factor makes the order of ports and
    // polls count.
    fold = fold * 31 + velk::LockstepSession::pack_pad(buttons, x, y) + static_cast<std::uint32_t>(port);
  }
  mem.write_u32(word, fold);
}

}  // namespace

void run_child(Game game) {
  // Longer than the 100 seconds run_pair waits, so the parent's bound runs out first and this one
  // only ends children that nobody killed.
  onlinetest::limit_child_lifetime(std::chrono::seconds(120), "LOCKSTEP child lifetime ended\n");
  const char* data = std::getenv(kDataVariable);
  if (data == nullptr) fail("no data folder");
  const app::RestartCredentials c = app::take_restart_credentials();
  if (const char* failed = onlinetest::start_synchronized_side(c, kKeyboard)) fail(failed);
  app::install_native_hooks();

  testsupport::RecordingRuntime runtime;
  runtime.loop = false;
  app::set_runtime(&runtime);
  const auto start = std::chrono::steady_clock::now();
  while (runtime.start_requests.empty()) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) fail("cold boot");
    app::pump_frame_events(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  testsupport::ConsoleMemory mem;
  if (game == Game::kGameplay) {
    // The seeds differ in each unit: unit 1 holds 1 on the host and 0xFFFFFFFE on the client.
    // Offset 0x20 is clear of the word at 0x44 that the polls fold into.
    for (std::uint32_t unit = 0; unit < 24; ++unit) mem.write_u32(0x801AD128 + unit * 1228 + 0x20, c.host ? unit : ~unit);
  }
  app::prepare_context_settings(app::Settings{}, data, true, {});
  const std::unique_ptr<tessim::renderer::RendererContext> context = app::create_context(mem.rdram(), {}, false);
  const int seat = app::host_services().online_local_seat();
  if (app::current_context() != context.get() || seat != (c.host ? 0 : 1)) fail("adoption");
  if (app::take_window_title() != std::string(c.host ? "Velkor - HOST" : "Velkor - CLIENT")) fail("window title");

  quorl_context registers{};
  // Reaching the count only prints the line. The loop carries on because the other side may still
  // be behind and needs a partner to finish its own count.
  for (std::uint32_t k = 0;; ++k) {
    if (game == Game::kPolls) {
      poll_and_fold(mem, seat, k, kFoldWord);
      if (k + 1 == kCounted) std::printf("LOCKSTEP done polls=%u\n", kCounted);
    } else {
      // Iterations 0 to 29 run outside gameplay and number 30 is the first inside, so the report
      // comes at k = 629.
      if (k == kBeforeGameplay) authoritytest::enter_fake_gameplay(mem.rdram());
      game::begin_frame_clock_hook(mem.rdram(), &registers);
      // Read after the hook, so the word to fold into is chosen from the memory as the hook left
      // it.
      const bool gameplay = velk::RdramView{mem.rdram(), velk::kRdramSize}.in_gameplay();
      poll_and_fold(mem, seat, k, gameplay ? kGameplayWord : kFoldWord);
      if (gameplay) mem.write_u32(kFrameCounter, mem.read_u32(kFrameCounter) + 1);
      if (k + 1 == kBeforeGameplay + kCounted) std::printf("LOCKSTEP done frames=%u\n", kCounted);
    }
    // Output goes to a file the parent polls, and the child is ended by a kill; a line left in the
    // buffer would never be seen.
    std::fflush(stdout);
    if (app::host_services().online_local_seat() < 0) fail("online play ended");
  }
}

Traces run_pair(const std::string& test_program, const std::string& child_test, Game game) {
  std::uint64_t seed = std::random_device{}();
  if (const char* fixed = std::getenv("VELK_LOCKSTEP_FAULT_SEED")) seed = std::strtoull(fixed, nullptr, 10);
  std::printf("VELK_LOCKSTEP_FAULT_SEED=%llu\n", static_cast<unsigned long long>(seed));
  SCOPED_TRACE("VELK_LOCKSTEP_FAULT_SEED=" + std::to_string(seed));

  relaytest::TestRelay relay;
  EXPECT_TRUE(relay.ok());
  relay.add_token(Bytes(kHostToken.begin(), kHostToken.end()), kSession, relaytest::TestRelay::Role::kHost);
  relay.add_token(Bytes(kClientToken.begin(), kClientToken.end()), kSession, relaytest::TestRelay::Role::kClient);
  relay.set_faults({seed, 0.2, 0.1, 0.1});

  testsupport::TempDir dir;
  std::vector<onlinetest::Child> children;
  // The host goes first, and the code below relies on that: children[0] is taken to be the host
  // when the traces are sorted out.
  for (bool host : {true, false}) {
    const std::string role = host ? "host" : "client";
    std::filesystem::create_directories(dir.path() / role);
    onlinetest::Child child{-1, dir.path() / (role + ".txt")};
    child.pid = onlinetest::spawn_child(
        {"/proc/self/exe",
         {test_program, "--gtest_also_run_disabled_tests", "--gtest_filter=" + child_test},
         {"VELK_ONLINE_", kChildVariable, kDataVariable},
         {std::string(kChildVariable) + "=1", std::string(kDataVariable) + "=" + (dir.path() / role).string(),
          "VELK_ONLINE_ROLE=" + role, "VELK_ONLINE_SESSION=" + std::to_string(kSession),
          "VELK_ONLINE_RELAY_HOST=127.0.0.1", "VELK_ONLINE_RELAY_PORT=" + std::to_string(relay.port()),
          "VELK_ONLINE_TOKEN=" + (host ? kHostToken : kClientToken), "VELK_ONLINE_LOBBY=LOBBY-31",
          "VELK_ONLINE_HOST_SECRET=" + std::string(host ? "lockstep-secret-e4" : "")},
         child.output,
         {}});
    EXPECT_GT(child.pid, 0);
    children.push_back(child);
  }

  // Both report within the bound, or one ends by itself (a failure it reports).
  const auto reported = [](const onlinetest::Child& c) {
    return testsupport::read_text(c.output).find("LOCKSTEP done") != std::string::npos;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
  bool ended = false;
  // A child that ends early stops the wait at once, since its partner could not finish alone; the
  // expectations below then fail with its output attached.
  while (std::chrono::steady_clock::now() < deadline && !ended && !(reported(children[0]) && reported(children[1]))) {
    for (const onlinetest::Child& c : children) ended = ended || onlinetest::child_ended(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Traces traces;
  for (onlinetest::Child& c : children) {
    const bool host = &c == &children[0];
    EXPECT_TRUE(reported(c)) << testsupport::read_text(c.output);
    // The children never stop by themselves after reporting, so each is killed before its trace is
    // read and the file no longer grows.
    onlinetest::kill_child(c);
    std::ifstream in(dir.path() / (host ? "host" : "client") / velk::kNetSyncTraceName);
    for (std::string line; std::getline(in, line);) (host ? traces.host : traces.client).push_back(line);
    const std::string output = testsupport::read_text(c.output);
    for (const std::string& secret : {kHostToken, kClientToken, std::string("lockstep-secret-e4")}) {
      EXPECT_EQ(output.find(secret), std::string::npos) << secret;
    }
  }
  // Without a single dropped datagram the run would say nothing about recovery from loss.
  EXPECT_GT(relay.fault_drops(), 0u);
  return traces;
}

// Cuts traces of unequal length to a common range, as each child plays on for a while after its
// report. With key "n=" and limit 600, a line with "n=600" stays and one with "n=601" goes. Lines
// without the key are left out, but a key with no number behind it makes std::stoul throw.
std::vector<std::string> lines_up_to(const std::vector<std::string>& trace, const std::string& prefix,
                                     const std::string& key, unsigned limit) {
  std::vector<std::string> out;
  for (const std::string& line : trace) {
    if (line.rfind(prefix, 0) != 0) continue;
    const std::size_t at = line.find(key);
    if (at != std::string::npos && std::stoul(line.substr(at + key.size())) <= limit) out.push_back(line);
  }
  return out;
}

}  // namespace lockstepprocess
