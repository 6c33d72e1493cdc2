// The run state (start state, exit flag), error output and the thread cleaner.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "runtime/callbacks.h"
#include "runtime/run_state.h"
#include "runtime/threads.h"
#include "tests/runtime/scenario.h"

namespace {
namespace run_state_test {

using scenario::check;
using scenario::check_eq;

// Every waiter of the start state wakes on a change; a quit changes only a waiting state.
void start_state_wakes_all() {
  check(!quorl::is_game_started(), "waiting at start");
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; i++) {
    waiters.emplace_back([&] {
      if (quorl::wait_start_state_while(quorl::kStartWaiting) == quorl::kStartRequested) woken++;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  check_eq(woken.load(), 0, "nobody wakes before the change");
  quorl::set_start_state(quorl::kStartRequested);
  for (auto& t : waiters) t.join();
  check_eq(woken.load(), 3, "woken");
  check(quorl::is_game_started(), "started");
  check(!quorl::change_start_state(quorl::kStartWaiting, quorl::kStartQuit), "1 stays 1");
  quorl::set_start_state(quorl::kStartWaiting);
  check(quorl::change_start_state(quorl::kStartWaiting, quorl::kStartQuit), "0 becomes 2");
  check_eq(quorl::start_state(), static_cast<uint32_t>(quorl::kStartQuit), "quit");

  check(!quorl::exit_flag_set(), "exit flag clear at start");
  quorl::set_exit_flag();
  quorl::set_exit_flag();
  check(quorl::exit_flag_set(), "exit flag stays set");
}

TEST(RunState, StartStateAndExitFlag) { SCENARIO(start_state_wakes_all); }

void report_through_slot() {
  tessim::ErrorCallbacks errors;
  errors.show_error = [](const std::string& text) { std::fprintf(stderr, "shown <%s>\n", text.c_str()); };
  tessim::report_error("Failed to allocate memory!");  // before the records: stderr only
  tessim::set_callbacks({}, {}, {}, {}, {}, errors, {});
  tessim::report_startup_error("Unable to find compatible graphics device.");
}

TEST(ErrorOutput, ReportError) {
  EXPECT_EXIT(
      {
        report_through_slot();
        platform::quick_exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^Failed to allocate memory!\nAn error has been encountered on startup: Unable to find "
      "compatible graphics device.\nshown <An error has been encountered on startup: Unable to "
      "find compatible graphics device.>\n$");
}

TEST(ErrorOutput, ExitWithStatus) {
  EXPECT_EXIT(TESSIM_EXIT_WITH_STATUS("task_thread_func", 3), ::testing::ExitedWithCode(3),
              "^Exiting with exit status '3'. Function task_thread_func, at file "
              "[^ ]*run_state_test.cpp:[0-9]+\n$");
}

// The cleaner joins finished console threads and ends with the exit flag; joining a cleaner that
// never started does nothing.
void cleaner_ends_with_exit_flag() {
  tessim::join_cleaner_thread();
  auto& s = scenario::Scenario::make();
  tessim::start_cleaner_thread();
  s.spawn(0x80300000u, 1, 10, [&](uint8_t*) {
    s.spawn(0x80300100u, 2, 20, [](uint8_t*) {});  // runs and ends at once
    s.start(0x80300100u);
    s.note("after the end of thread 2");
    s.finish();
  });
  s.start(0x80300000u);
  s.expect_log({"after the end of thread 2"});
  quorl::set_exit_flag();
  tessim::join_cleaner_thread();
}

TEST(ThreadCleaner, EndsWithExitFlag) { SCENARIO(cleaner_ends_with_exit_flag); }

}  // namespace run_state_test
}  // namespace
