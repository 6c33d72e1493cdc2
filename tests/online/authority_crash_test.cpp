// Crash consistency of the journal: a child process completes ticks on a persistent journal and
// is killed with SIGKILL at random moments (also before the journal's header is written); the
// parent then reopens the journal and checks everything it holds against what the child
// computed, also on corrupted copies. Set VELK_AUTHORITY_CRASH_SEED to repeat a run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "online/authority_store.h"
#include "online/state_digest.h"
#include "tests/support/temp_dir.h"

namespace {
namespace authority_crash_test {

using velk::AuthorityTickStore;
using velk::SeatInput;

constexpr const char* kChildVariable = "VELK_AUTHORITY_CRASH_CHILD";

std::vector<std::uint8_t> state_of(std::uint32_t tick) {
  std::vector<std::uint8_t> state(32328);
  std::uint64_t x = 0xD1B54A32D192ED03ull ^ (std::uint64_t{tick} * 0x9E3779B97F4A7C15ull) ^ 1;
  for (auto& b : state) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return state;
}

SeatInput input_of(std::uint32_t tick, std::uint32_t seat) {
  return SeatInput{static_cast<std::uint16_t>(tick * 7 + seat), static_cast<std::int8_t>(tick), static_cast<std::int8_t>(seat)};
}

// The child: journal path, pipe descriptor and resume flag come in the environment.
TEST(AuthorityCrash, DISABLED_Child) {
  const char* spec = std::getenv(kChildVariable);
  if (spec == nullptr) GTEST_SKIP();
  const std::string text = spec;
  const std::size_t a = text.find('|');
  const std::size_t b = text.find('|', a + 1);
  const std::string path = text.substr(0, a);
  const int fd = std::atoi(text.substr(a + 1, b - a - 1).c_str());
  const bool resume = text.substr(b + 1) == "1";
  AuthorityTickStore store;
  if (!(resume ? store.open_journal(path, 64) : store.create_journal(path, 64, false))) std::_Exit(3);
  for (int n = 0; n < 200000; ++n) {
    const std::uint32_t t = store.journal_head();
    for (std::uint32_t s = 0; s < 4; ++s) store.submit_input(s, t, input_of(t, s));
    if (!store.next_tick(0)) std::_Exit(4);
    const auto state = state_of(t);
    if (!store.complete_tick(t, state.data(), state.size())) std::_Exit(5);
    if (::write(fd, &t, sizeof t) != sizeof t) std::_Exit(6);
  }
  std::_Exit(0);
}

// Checks a journal against the child's computation; returns false when the open refused.
bool check_journal(const std::string& path, std::uint32_t* head_out) {
  AuthorityTickStore store;
  if (!store.open_journal(path, 64)) return false;
  const std::uint32_t head = store.journal_head();
  *head_out = head;
  std::vector<velk::TickRecord> records(head);
  EXPECT_EQ(store.read_records(0, head, records.data()), head);
  for (std::uint32_t t = 0; t < head; ++t) {
    const auto state = state_of(t);
    EXPECT_EQ(records[t].state_digest, velk::state_digest64(state.data(), state.size())) << t;
    for (std::uint32_t s = 0; s < 4; ++s) EXPECT_EQ(records[t].inputs[s], input_of(t, s)) << t;
    if (::testing::Test::HasFailure()) return true;
  }
  store.shutdown();
  return true;
}

void copy_journal(const std::string& from, const std::string& to) {
  std::filesystem::remove(to);
  std::filesystem::copy_file(from, to);
}

TEST(AuthorityCrash, KilledAuthorityLeavesAConsistentJournal) {
  std::uint64_t seed = std::random_device{}();
  if (const char* fixed = std::getenv("VELK_AUTHORITY_CRASH_SEED")) seed = std::strtoull(fixed, nullptr, 10);
  std::printf("crash test seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 random(seed);
  testsupport::TempDir dir;
  const auto started = std::chrono::steady_clock::now();
  std::string path;
  std::int64_t reported = -1;  // last tick the child reported on the current journal
  int journals = 0;
  for (int round = 0; round < 10 && std::chrono::steady_clock::now() - started < std::chrono::seconds(8); ++round) {
    const bool resume = !path.empty() && random() % 3 != 0;
    if (!resume) {
      path = (dir / ("round" + std::to_string(journals++) + ".journal")).string();
      reported = -1;
    }
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const std::string spec = path + "|" + std::to_string(pipe_fds[1]) + "|" + (resume ? "1" : "0");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      ::setenv(kChildVariable, spec.c_str(), 1);
      ::execl("/proc/self/exe", "authority_store", "--gtest_also_run_disabled_tests",
              "--gtest_filter=AuthorityCrash.DISABLED_Child", static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    ::close(pipe_fds[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 400));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::uint32_t tick = 0;
    while (::read(pipe_fds[0], &tick, sizeof tick) == sizeof tick) reported = tick;
    ::close(pipe_fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself with " << WEXITSTATUS(status);

    std::uint32_t head = 0;
    const bool opened = check_journal(path, &head);
    std::printf("round %d: %s, last reported tick %lld, head %u\n", round, resume ? "resumed" : "new",
                static_cast<long long>(reported), head);
    ASSERT_FALSE(HasFailure()) << "round " << round;
    // Whenever the child was killed once it had created the journal, even before it wrote the
    // journal's header, the journal opens and holds every tick the child reported.
    if (!opened) {
      ASSERT_FALSE(std::filesystem::exists(path)) << "round " << round;
      path.clear();  // killed before it created the file: start a new journal
      continue;
    }
    if (reported >= 0) ASSERT_GE(head, static_cast<std::uint64_t>(reported) + 1);

    // Corrupted copies open with the tail cut (or as empty, when the header itself is cut), or
    // are refused.
    const std::string copy = (dir / "copy.journal").string();
    for (int k = 0; k < 3; ++k) {
      copy_journal(path, copy);
      const std::uint64_t size = std::filesystem::file_size(copy);
      switch (random() % 3) {
        case 0:
          std::filesystem::resize_file(copy, random() % (size + 1));
          break;
        case 1: {
          std::filesystem::resize_file(copy, random() % velk::kJournalHeaderSize);
          std::uint32_t cut_head = 1;
          EXPECT_TRUE(check_journal(copy, &cut_head)) << "a journal cut within its header is empty";
          EXPECT_EQ(cut_head, 0u);
          break;
        }
        default: {
          if (head == 0) break;
          auto bytes = testsupport::read_file(copy);
          bytes[velk::kJournalHeaderSize + 36 * (random() % head) + 29 + random() % 3] ^= 0x40;
          testsupport::write_file(copy, bytes);
          std::uint32_t ignored = 0;
          EXPECT_FALSE(check_journal(copy, &ignored)) << "flipped padding accepted";
          break;
        }
      }
      std::uint32_t copy_head = 0;
      check_journal(copy, &copy_head);
      ASSERT_FALSE(HasFailure()) << "round " << round << " corruption " << k;
    }
  }
}

}  // namespace authority_crash_test
}  // namespace
