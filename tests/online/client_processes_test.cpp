// A dedicated client follows a killed and restarted authority: the authority is the tick-loop
// tests' child (dedicated_authority_ticks re-run on its disabled child test: the fake match, a
// private start for one player, a state folder); the client is this test program re-run as a
// child with the same fake match, joined through the live host-services record, with the host's
// native hooks calling its frame start and end. The parent runs the test relay, which drops,
// duplicates and reorders data envelopes. Set VELK_CLIENT_PROCESS_SEED to repeat a run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/host_services.h"
#include "app/native_hooks.h"
#include "game/boot/boot.h"
#include "online/dedicated_client_state.h"
#include "tests/online/authority_fixtures.h"
#include "tests/online/child_process.h"
#include "tests/online/fake_match.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"

namespace {
namespace client_processes_test {

namespace fs = std::filesystem;
using namespace authoritytest;

constexpr const char* kChildVariable = "VELK_CLIENT_CHILD";
constexpr std::uint32_t kUnitByte = 0x801AD128 + 0x300;  // inside the first unit, in the state
constexpr std::uint32_t kScriptPeriod = 25;
constexpr auto kRunLimit = std::chrono::seconds(150);

// The client's scripted pad: the buttons and the stick change every 25 ticks.
struct Script {
  std::uint16_t buttons;
  int x;  // -127 or 127
};
Script scripted(std::uint32_t tick) {
  const std::uint32_t phase = tick / kScriptPeriod;
  return {static_cast<std::uint16_t>(0x0100u << (phase % 4)), phase % 2 == 0 ? -127 : 127};
}

template <typename F>
auto with_client(F f) {
  velk::DedicatedClientState& s = velk::dedicated_client_state();
  std::lock_guard guard(s.lock);
  return f(s);
}

// How far ahead of the client the newest canonical frame it holds lies: none or one while it
// follows the authority live, more while it catches up on the journal.
std::uint32_t frames_ahead() {
  return with_client([](velk::DedicatedClientState& s) {
    std::int32_t ahead = 0;
    for (const velk::ClientFrameEntry& e : s.frames) {
      if (e.valid) ahead = std::max(ahead, static_cast<std::int32_t>(e.frame.tick - s.client_tick));
    }
    return static_cast<std::uint32_t>(ahead);
  });
}

std::uint8_t* child_rdram = nullptr;
std::uint32_t corrupt_tick = 0;

// The fake match's pad read, as the host's pad slot routes a dedicated client's ports: the own
// port's local state goes to the authority, every port plays the confirmed input.
bool client_port_input(int port, std::uint16_t& buttons, float& x, float& y) {
  const app::HostServices& services = app::host_services();
  const int seat = services.dedicated_client_seat();
  const std::uint32_t tick = with_client([](velk::DedicatedClientState& s) { return s.client_tick; });
  const Script script = scripted(tick);
  if (port == seat) services.send_dedicated_client_input(script.buttons, script.x / 127.0f, 0.0f);
  const bool confirmed = services.dedicated_client_port_input(port, &buttons, &x, &y);
  if (port == seat) {
    std::fprintf(stderr, "CLIENT_FRAME tick=%u confirmed=%d own=%04x,%ld ahead=%u\n", tick, confirmed ? 1 : 0,
                 buttons, std::lround(x * 127.0f), frames_ahead());
    std::fflush(stderr);
  }
  if (port == 3 && tick == corrupt_tick) {
    quorl::write_u8(child_rdram, quorl::sign_extend32(kUnitByte),
                    static_cast<std::uint8_t>(quorl::read_u8(child_rdram, quorl::sign_extend32(kUnitByte)) ^ 0x10));
  }
  return confirmed;
}

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The client: joins, then runs the fake match until it is killed (or its lifetime is over).
TEST(ClientProcess, DISABLED_Child) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP();
  onlinetest::limit_child_lifetime(std::chrono::seconds(180), "client child lifetime over\n");
  testsupport::ConsoleMemory mem;
  child_rdram = mem.rdram();
  corrupt_tick = static_cast<std::uint32_t>(std::stoul(env_text("VELK_CLIENT_CORRUPT_TICK")));
  install_fake_match();
  prepare_fake_console(mem.rdram());
  app::install_native_hooks();
  fake_match().input = client_port_input;

  app::LobbyReply reply;
  reply.session = std::stoull(env_text("VELK_CLIENT_SESSION"));
  reply.relay_host = "127.0.0.1";
  reply.relay_port = static_cast<std::uint16_t>(std::stoul(env_text("VELK_CLIENT_RELAY_PORT")));
  reply.token = env_text("VELK_CLIENT_TOKEN");
  ::unsetenv("VELK_CLIENT_TOKEN");
  std::string error;
  if (!app::host_services().join_dedicated_authority(reply, error)) {
    std::fprintf(stderr, "client child could not join: %s\n", error.c_str());
    std::_Exit(3);
  }
  if (!reply.token.empty()) {
    std::fputs("client child: the reply kept its token\n", stderr);
    std::_Exit(6);
  }
  // The main thread's per-iteration pump.
  std::thread([] {
    for (;;) {
      app::host_services().pump_dedicated_client();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }).detach();
  quorl_context ctx = fake_context();
  game::gameMainLoop(mem.rdram(), &ctx);
  std::_Exit(5);
}

using onlinetest::Child;
using onlinetest::kill_child;

Child spawn(const std::string& program, const std::string& name, const std::string& filter, const fs::path& output,
            const std::vector<std::string>& variables) {
  Child child;
  child.output = output;
  child.pid = onlinetest::spawn_child(
      {program, {name, "--gtest_also_run_disabled_tests", "--gtest_filter=" + filter}, {"VELK_"}, variables, output, {}});
  return child;
}

Child spawn_authority(const fs::path& output, std::vector<std::string> variables) {
  variables.push_back("VELK_AUTHORITY_CHILD=1");
  return spawn(VELK_AUTHORITY_PROGRAM, "dedicated_authority_ticks", "AuthorityProcess.DISABLED_Child", output,
               variables);
}

struct Frame {
  std::uint32_t tick = 0;
  bool confirmed = false;
  std::uint16_t own_buttons = 0;
  int own_x = 0;
  std::uint32_t ahead = 0;
};

// The client's frame lines, in order (complete lines only).
std::vector<Frame> frames_of(const std::string& text) {
  static const std::regex line(
      "CLIENT_FRAME tick=([0-9]+) confirmed=([01]) own=([0-9a-f]+),(-?[0-9]+) ahead=([0-9]+)\n");
  std::vector<Frame> frames;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    frames.push_back({static_cast<std::uint32_t>(std::stoul(m[1])), m[2] == "1",
                      static_cast<std::uint16_t>(std::stoul(m[3], nullptr, 16)), std::stoi(m[4]),
                      static_cast<std::uint32_t>(std::stoul(m[5]))});
  }
  return frames;
}

// The changes of the scripted pad (after the first whole period) during which the client
// followed the authority live, so that its input reached the authority ahead of each tick.
std::vector<std::uint32_t> live_changes(const std::vector<Frame>& frames) {
  constexpr std::uint32_t kLiveLead = 2;
  std::vector<std::uint32_t> changes;
  for (std::uint32_t change = 2 * kScriptPeriod; change + 10 < frames.size(); change += kScriptPeriod) {
    bool live = true;
    for (std::uint32_t t = change - 10; t <= change + 10; ++t) live = live && frames[t].ahead <= kLiveLead;
    if (live) changes.push_back(change);
  }
  return changes;
}

TEST(ClientProcesses, AClientFollowsAKilledAndRestartedAuthorityAndReportsOneDesync) {
  std::uint64_t seed = std::random_device{}();
  if (const char* fixed = std::getenv("VELK_CLIENT_PROCESS_SEED")) seed = std::strtoull(fixed, nullptr, 10);
  SCOPED_TRACE("VELK_CLIENT_PROCESS_SEED=" + std::to_string(seed));
  std::printf("VELK_CLIENT_PROCESS_SEED=%llu\n", static_cast<unsigned long long>(seed));
  const std::uint32_t kill_after = 150 + static_cast<std::uint32_t>(seed % 30);
  const std::uint32_t corrupt_at = 300 + static_cast<std::uint32_t>((seed / 30) % 20);

  std::unique_ptr<relaytest::TestRelay> relay = make_relay();
  ASSERT_TRUE(relay->ok());
  relay->set_faults({seed, 0.02, 0.02, 0.02});
  testsupport::TempDir dir;
  const std::vector<std::string> authority_variables = {
      "VELK_DEDICATED_SESSION=" + std::to_string(kSession), "VELK_DEDICATED_RELAY_HOST=127.0.0.1",
      "VELK_DEDICATED_RELAY_PORT=" + std::to_string(relay->port()), "VELK_DEDICATED_TOKEN=" + kHostToken,
      "VELK_DEDICATED_PLAYERS=1", "VELK_DEDICATED_STATE_DIR=" + (dir / "state").string(),
      "TMPDIR=" + dir.path().string()};
  Child authority = spawn_authority(dir / "first.txt", authority_variables);
  ASSERT_GT(authority.pid, 0);
  Child client = spawn("/proc/self/exe", "dedicated_client", "ClientProcess.DISABLED_Child", dir / "client.txt",
                       {std::string(kChildVariable) + "=1", "VELK_CLIENT_SESSION=" + std::to_string(kSession),
                        "VELK_CLIENT_RELAY_PORT=" + std::to_string(relay->port()),
                        "VELK_CLIENT_TOKEN=" + kClientToken, "VELK_CLIENT_CORRUPT_TICK=" + std::to_string(corrupt_at),
                        "TMPDIR=" + dir.path().string()});
  ASSERT_GT(client.pid, 0);

  // Until the client played past the kill tick; the kill and the restart; then, once the
  // restarted authority has recovered from its files, past the corrupted tick and 20 ticks past
  // the recovered journal head (a client far behind at the kill may still play frames of the
  // first authority for a while).
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  const std::regex recovered_line("VELK_AUTHORITY recovered from tick=0 journal_head=([0-9]+)\n");
  bool restarted = false, first_ran = false, client_ended = false, second_ended = false;
  std::uint32_t killed_at = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::vector<Frame> frames = frames_of(testsupport::read_text(client.output));
    const std::uint32_t played = frames.empty() ? 0 : frames.back().tick;
    if (!restarted && !frames.empty() && played >= kill_after && live_changes(frames).size() >= 3) {
      first_ran = kill_child(authority);
      killed_at = played;
      authority = spawn_authority(dir / "second.txt", authority_variables);
      ASSERT_GT(authority.pid, 0);
      restarted = true;
    }
    if (restarted) {
      std::smatch m;
      const std::string second = testsupport::read_text(dir / "second.txt");
      if (std::regex_search(second, m, recovered_line) &&
          played >= std::max<std::uint32_t>(corrupt_at, static_cast<std::uint32_t>(std::stoul(m[1]))) + 20) {
        break;
      }
      if (onlinetest::child_ended(authority)) {
        second_ended = true;
        break;
      }
    }
    if (onlinetest::child_ended(client)) {
      client_ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const bool second_ran = !second_ended && kill_child(authority);
  const bool client_ran = !client_ended && kill_child(client);
  const std::string text = testsupport::read_text(client.output);
  const std::string first = testsupport::read_text(dir / "first.txt");
  const std::string second = testsupport::read_text(dir / "second.txt");
  ASSERT_TRUE(client_ran) << text;
  ASSERT_TRUE(restarted) << text << first;
  EXPECT_TRUE(first_ran) << first;
  EXPECT_TRUE(second_ran) << second;
  EXPECT_NE(second.find("VELK_AUTHORITY recovered from tick=0 journal_head="), std::string::npos) << second;

  EXPECT_NE(text.find("VELK_CLIENT bound authoritative seat=0\n"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("VELK_CLIENT (applied|confirmed) snapshot tick=0\n"))) << text;
  const std::vector<Frame> frames = frames_of(text);
  ASSERT_GT(frames.size(), corrupt_at + 20u) << text;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i].tick, i) << "consecutive ticks from the snapshot's on";
    ASSERT_TRUE(frames[i].confirmed) << "tick " << i;
  }
  EXPECT_GE(killed_at, 150u);

  // Each change of the scripted pad reaches the client's port, through the authority, within 10
  // ticks (while the client follows live, before the kill).
  // The frames up to the kill, the last one included: the kill waited for three live changes
  // among exactly these.
  const std::vector<Frame> before_kill(frames.begin(), frames.begin() + killed_at + 1);
  const std::vector<std::uint32_t> changes = live_changes(before_kill);
  EXPECT_GE(changes.size(), 3u);
  for (std::uint32_t change : changes) {
    const Script want = scripted(change);
    bool seen = false;
    std::string played;
    for (std::uint32_t t = change; t <= change + 10; ++t) {
      seen = seen || (frames[t].own_buttons == want.buttons && frames[t].own_x == want.x);
      played += " " + std::to_string(frames[t].own_buttons) + "," + std::to_string(frames[t].own_x);
    }
    EXPECT_TRUE(seen) << "the input of tick " << change << " within 10 ticks:" << played;
  }

  const std::regex desync("VELK_CLIENT DESYNC tick=([0-9]+) ");
  std::vector<std::uint32_t> desyncs;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), desync); it != std::sregex_iterator(); ++it) {
    desyncs.push_back(static_cast<std::uint32_t>(std::stoul((*it)[1])));
  }
  EXPECT_EQ(desyncs, std::vector<std::uint32_t>{corrupt_at}) << text;
  for (const std::string* out : {&text, &first, &second}) {
    EXPECT_EQ(out->find(kClientToken), std::string::npos);
    EXPECT_EQ(out->find(kHostToken), std::string::npos);
  }
}

}  // namespace client_processes_test
}  // namespace
