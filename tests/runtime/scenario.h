#pragma once
// Scenarios of console threads for the scheduler, message and timer tests.
//
// The run queue, parked threads and the external queue are process-wide, so every scenario runs
// in a child process: SCENARIO(fn) runs the function there and passes when the child ends with
// status 0. Inside, `check` reports a failure on the standard error stream (the parent shows it)
// and ends the child with status 1.
//
// Console threads run scripted bodies: `Scenario::spawn` gives a thread a lambda, which runs as
// the thread's entry function (a native function registered at kBodyEntry, the body chosen by
// the thread's argument). Bodies log under the run token; `finish` ends the scenario from inside
// a console thread.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "runtime/quorl.h"
#include "runtime/sections.h"
#include "runtime/threads.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"

namespace scenario {

constexpr uint32_t kBodyEntry = 0x80100000u;

inline void fail(const std::string& what) {
  std::fprintf(stderr, "scenario check failed: %s\n", what.c_str());
  platform::quick_exit(1);
}
inline void check(bool ok, const std::string& what) {
  if (!ok) fail(what);
}
template <typename A, typename B>
void check_eq(const A& actual, const B& expected, const std::string& what) {
  if (!(actual == expected)) {
    fail(what + ": got " + ::testing::PrintToString(actual) + ", expected " +
         ::testing::PrintToString(expected));
  }
}

class Scenario {
 public:
  Scenario() {
    instance() = this;
    add_loaded_function(kBodyEntry, &body_entry);
    tessim::adopt_calling_thread();
  }

  uint8_t* rdram() const { return mem.rdram(); }

  // Creates a console thread at `record` that runs `body` (the stack pointer is a distinct word
  // per record, which bodies that run translated code never use).
  void spawn(uint32_t record, int32_t id, int32_t priority, std::function<void(uint8_t*)> body) {
    const size_t index = body_count++;
    check(index < bodies.size(), "too many scenario threads");
    bodies[index] = std::move(body);
    tessim::spawn_game_thread(rdram(), record, static_cast<uint32_t>(id), kBodyEntry,
                              static_cast<uint32_t>(index), 0x80200000u + record % 0x10000,
                              static_cast<uint32_t>(priority));
  }
  void start(uint32_t record) { tessim::launch_game_thread(rdram(), record); }

  void note(const std::string& line) { log.push_back(line); }

  // From a console thread: the scenario is over; the thread parks for good.
  [[noreturn]] void finish() {
    done.signal();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  // On the test's own thread: waits for `finish` (a few seconds at most) and compares the log.
  void expect_log(const std::vector<std::string>& expected) {
    // The wait comes first: the log is read only once the threads that write it are done (as one
    // call's arguments the two could be taken in either order).
    const bool finished = done.wait(10'000'000);
    check(finished, "the scenario did not finish; log so far: " + joined());
    check_eq(log, expected, "log");
  }
  std::string joined() const {
    std::string s;
    for (const auto& l : log) s += l + "; ";
    return s;
  }

  // The ids of a thread queue's records, first to last.
  std::vector<int32_t> queue_ids(uint32_t queue) {
    std::vector<int32_t> ids;
    for (uint32_t r = tessim::tq_first(rdram(), queue); r != 0 && ids.size() < 64;
         r = mem.read_u32(r + tessim::thread_record::kNext)) {
      ids.push_back(static_cast<int32_t>(mem.read_u32(r + tessim::thread_record::kId)));
    }
    return ids;
  }

  // A scenario for the rest of the process: console threads, parked or running, keep using its
  // memory after the scenario function has returned.
  static Scenario& make() { return *new Scenario; }
  static Scenario& current() { return *instance(); }

  testsupport::ConsoleMemory mem;
  std::vector<std::string> log;
  // Fixed slots: a running thread reads its body while another thread may add one.
  std::array<std::function<void(uint8_t*)>, 64> bodies;
  size_t body_count = 0;
  moodycamel::LightweightSemaphore done;

 private:
  static Scenario*& instance() {
    static Scenario* s = nullptr;
    return s;
  }
  static void body_entry(uint8_t* rdram, quorl_context* ctx) {
    current().bodies.at(static_cast<size_t>(ctx->gpr[quorl::r_a0] & 0xFFFFFFFFu))(rdram);
  }
};

// The error stream of a death test's child, which gtest's own capture cannot take: fd 2 goes to a
// file until `text` restores it.
class ChildStderr {
 public:
  explicit ChildStderr(const std::filesystem::path& file) : file_(file) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  std::string text() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    return testsupport::read_text(file_);
  }

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

// A file the player's program cannot read, as one that root left owner-only ("sudo velkor")
// is: the program is not root, so a scenario that meets such a file runs as "nobody" when the
// test runs as root (`become_player`, in the scenario's child), and the test's own user meets a
// file without permissions otherwise. `folder` (from the test's temporary folder down) is made
// the player's; `file` stays root's, owner-only.
constexpr uid_t kPlayerId = 65534;
inline bool make_unreadable_for_the_player(const std::filesystem::path& top, const std::filesystem::path& folder,
                                           const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  if (::geteuid() != 0) {
    fs::permissions(file, fs::perms::none);
    return true;
  }
  for (fs::path at = folder;; at = at.parent_path()) {
    if (::chown(at.c_str(), kPlayerId, kPlayerId) != 0) return false;
    if (at == top || at == at.parent_path()) break;
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  return true;
}
inline void become_player() {
  if (::geteuid() != 0) return;
  check(::setgroups(0, nullptr) == 0 && ::setresgid(kPlayerId, kPlayerId, kPlayerId) == 0 &&
            ::setresuid(kPlayerId, kPlayerId, kPlayerId) == 0,
        "running as the player");
}
// What `make_unreadable_for_the_player` made unreadable, readable again for the test.
inline std::string read_as_the_test(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  if (::geteuid() != 0) fs::permissions(file, fs::perms::owner_read, fs::perm_options::add);
  return testsupport::read_text(file);
}

}  // namespace scenario

// Runs the scenario function `fn` (no arguments) in a child process; the test passes when the
// child ends with status 0.
#define SCENARIO(fn)                             \
  EXPECT_EXIT(                                   \
      {                                          \
        fn();                                    \
        platform::quick_exit(0);                 \
      },                                         \
      ::testing::ExitedWithCode(0), "")
