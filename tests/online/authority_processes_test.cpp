// A killed authority resumes from its journal: the authority is this test program re-run as a
// child (private start from its environment, a state folder, the fake match on the steady clock);
// the parent runs the test relay and two seat clients that follow every canonical frame. At a
// random tick past 45 the parent kills the child and starts it again with the same environment.
// Set VELK_AUTHORITY_KILL_SEED to repeat a run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "game/boot/boot.h"
#include "online/dedicated_authority.h"
#include "online/state_pieces.h"
#include "tests/online/authority_fixtures.h"
#include "tests/online/child_process.h"
#include "tests/online/fake_match.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"

namespace {
namespace authority_processes_test {

namespace fs = std::filesystem;
using namespace authoritytest;
using velk::SeatInput;

constexpr const char* kChildVariable = "VELK_AUTHORITY_CHILD";
constexpr auto kRunLimit = std::chrono::seconds(90);

// The authority: runs the match until it is killed (or its own lifetime is over).
TEST(AuthorityProcess, DISABLED_Child) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP();
  onlinetest::limit_child_lifetime(std::chrono::seconds(120), "authority child lifetime over\n");
  testsupport::ConsoleMemory mem;
  install_fake_match();
  velk::install_authority_game_slots();
  prepare_fake_console(mem.rdram());
  std::string error;
  if (!velk::start_private_dedicated_authority(error)) {
    std::fprintf(stderr, "authority child could not start: %s\n", error.c_str());
    std::_Exit(3);
  }
  quorl_context ctx = fake_context();
  game::gameMainLoop(mem.rdram(), &ctx);
  std::_Exit(5);
}

using onlinetest::Child;
using onlinetest::kill_child;

Child spawn_child(const fs::path& output, std::vector<std::string> variables) {
  variables.push_back(std::string(kChildVariable) + "=1");
  Child child;
  child.output = output;
  child.pid = onlinetest::spawn_child({"/proc/self/exe",
                                       {"dedicated_authority_ticks", "--gtest_also_run_disabled_tests",
                                        "--gtest_filter=AuthorityProcess.DISABLED_Child"},
                                       {"VELK_"},
                                       variables,
                                       output,
                                       {}});
  return child;
}

SeatInput input_of(std::uint32_t seat, std::uint32_t tick) {
  return SeatInput{static_cast<std::uint16_t>(0x0100 * (seat + 1) + tick * 7),
                   static_cast<std::int8_t>(static_cast<int>((tick * 3 + seat) % 255) - 127),
                   static_cast<std::int8_t>(static_cast<int>((tick * 5) % 200) - 100)};
}

// What a tick carries, as the clients compare it.
struct Tick {
  std::uint64_t digest = 0;
  std::uint32_t word = 0;
  std::array<SeatInput, 4> inputs{};
  std::uint8_t connected = 0;
  bool operator==(const Tick&) const = default;
};

// A seat client that follows the authority: asks for a start state, then for the journal from
// the first tick it lacks, and sends its inputs two ticks ahead.
struct Follower {
  explicit Follower(std::uint16_t port) : client(port, kSession, kClientToken) {}

  void take(const Received& r) {
    if (r.header.type == velk::kFrameTypeState && !has_start) {
      assembler.add_piece(r.payload.data(), r.payload.size());
      if (const auto whole = assembler.take()) {
        has_start = true;
        next = whole->tick;
      }
    } else if (r.header.type == velk::kFrameTypeReport) {
      const auto f = velk::decode_authority_frame(r.payload.data(), r.payload.size());
      if (!f) return;
      const Tick tick{f->state_digest, f->state_word, f->inputs, f->m3};
      if (const auto seen = ticks.find(f->tick); seen != ticks.end()) {
        if (!(seen->second == tick)) ++mismatches;
      } else {
        ticks[f->tick] = tick;
      }
      if (const auto was = before_kill.find(f->tick); was != before_kill.end()) {
        compared.insert(f->tick);
        if (!(was->second == tick)) ++mismatches;
      }
      while (ticks.count(next) != 0) ++next;
    }
  }

  void step() {
    client.received.clear();
    client.drain();
    for (const Received& r : client.received) take(r);
    client.send_control(has_start ? next + 1 : 0);
    if (has_start) {
      const std::uint32_t seat = client.seat() - 1u;
      client.send_inputs(next, {input_of(seat, next), input_of(seat, next + 1), input_of(seat, next + 2)});
    }
  }

  // After the restart the client starts again from tick 0, keeping what it had to compare.
  void rewind() {
    before_kill = ticks;
    ticks.clear();
    next = 0;
  }

  SeatClient client;
  velk::StatePieceAssembler assembler;
  bool has_start = false;
  std::uint32_t next = 0;
  std::map<std::uint32_t, Tick> ticks, before_kill;
  int mismatches = 0;
  std::set<std::uint32_t> compared;  // ticks of before_kill received again
};

TEST(AuthorityProcesses, AKilledAuthorityResumesFromItsJournalWithoutLosingAPublishedTick) {
  std::uint64_t seed = std::random_device{}();
  if (const char* fixed = std::getenv("VELK_AUTHORITY_KILL_SEED")) seed = std::strtoull(fixed, nullptr, 10);
  SCOPED_TRACE("VELK_AUTHORITY_KILL_SEED=" + std::to_string(seed));
  std::printf("VELK_AUTHORITY_KILL_SEED=%llu\n", static_cast<unsigned long long>(seed));
  const std::uint32_t kill_after = 46 + static_cast<std::uint32_t>(seed % 30);

  std::unique_ptr<relaytest::TestRelay> relay = make_relay();
  ASSERT_TRUE(relay->ok());
  testsupport::TempDir dir;
  const std::vector<std::string> variables = {
      "VELK_DEDICATED_SESSION=" + std::to_string(kSession), "VELK_DEDICATED_RELAY_HOST=127.0.0.1",
      "VELK_DEDICATED_RELAY_PORT=" + std::to_string(relay->port()), "VELK_DEDICATED_TOKEN=" + kHostToken,
      "VELK_DEDICATED_PLAYERS=2", "VELK_DEDICATED_STATE_DIR=" + (dir / "state").string(),
      "VELK_DEDICATED_JOURNAL_MEMORY_FRAMES=32", "TMPDIR=" + dir.path().string()};

  Child child = spawn_child(dir / "first.txt", variables);
  ASSERT_GT(child.pid, 0);
  std::vector<std::unique_ptr<Follower>> followers;
  for (int i = 0; i < 2; ++i) {
    followers.push_back(std::make_unique<Follower>(relay->port()));
    ASSERT_TRUE(followers.back()->client.bind());
  }
  const auto all_past = [&](std::uint32_t tick) {
    for (const auto& f : followers) {
      if (f->next <= tick) return false;
    }
    return true;
  };

  // Until both followed past the kill tick; then the kill and the restart; then 40 ticks more.
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  bool restarted = false, first_ran = true;
  std::uint32_t received_before_kill = 0;
  std::string first, second;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& f : followers) f->step();
    if (!restarted && all_past(kill_after)) {
      first_ran = kill_child(child);
      for (const auto& f : followers) {
        received_before_kill = std::max(received_before_kill, f->ticks.rbegin()->first);
        f->rewind();
      }
      child = spawn_child(dir / "second.txt", variables);
      ASSERT_GT(child.pid, 0);
      restarted = true;
    }
    if (restarted && all_past(received_before_kill + 40)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool second_ran = child.pid > 0 && kill_child(child);
  first = testsupport::read_text(dir / "first.txt");
  second = testsupport::read_text(dir / "second.txt");
  ASSERT_TRUE(restarted) << first;
  EXPECT_TRUE(first_ran) << first;
  EXPECT_TRUE(second_ran) << second;

  EXPECT_NE(first.find("VELK_AUTHORITY configured native 2-player match\n"), std::string::npos) << first;
  EXPECT_NE(first.find("VELK_AUTHORITY all 2 seats ready\n"), std::string::npos) << first;
  std::smatch recovered;
  const std::regex line("VELK_AUTHORITY recovered from tick=0 journal_head=([0-9]+)\n");
  ASSERT_TRUE(std::regex_search(second, recovered, line)) << second;
  const std::uint32_t head = std::stoul(recovered[1]);
  EXPECT_GT(head, received_before_kill) << "every tick a client got was journaled first";

  for (const auto& f : followers) {
    SCOPED_TRACE(f->client.seat());
    EXPECT_GT(f->next, received_before_kill + 40) << "ticks went on without a gap";
    EXPECT_EQ(f->mismatches, 0);
    // Every tick received before the kill came again, the same.
    EXPECT_EQ(f->compared.size(), f->before_kill.size());
    EXPECT_GT(f->before_kill.size(), kill_after);
  }
  for (const std::string* text : {&first, &second}) EXPECT_EQ(text->find(kHostToken), std::string::npos);
}

}  // namespace authority_processes_test
}  // namespace
