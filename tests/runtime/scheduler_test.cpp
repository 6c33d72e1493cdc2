// The run-token scheduler: queue order, preemption, priorities, thread start and end, names.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/thread.h"
#include "runtime/callbacks.h"
#include "runtime/messages.h"
#include "runtime/run_state.h"
#include "runtime/threads.h"
#include "tests/runtime/scenario.h"

namespace {
namespace scheduler_test {

using scenario::check;
using scenario::check_eq;
using scenario::Scenario;
using tessim::kRunQueue;

constexpr uint32_t rec(int i) { return 0x80300000u + 0x100u * static_cast<uint32_t>(i); }
constexpr uint32_t kMsgQueue = 0x80310000u;
constexpr uint32_t kQueueBuffer = 0x80310100u;

std::string ids(Scenario& s, uint32_t queue) {
  std::string out;
  for (int32_t id : s.queue_ids(queue)) out += (out.empty() ? "" : ",") + std::to_string(id);
  return "[" + out + "]";
}

// R(10) runs; A(10), B(10), C(10) are started from it without a switch, each ahead of its
// equals; D(11) switches at once, and R goes back ahead of C, B and A. When D's entry returns
// the token goes to R, and after R the others run in queue order.
void queue_order_and_preemption() {
  Scenario& s = Scenario::make();
  s.spawn(rec(0), 100, 10, [&](uint8_t*) {
    s.spawn(rec(1), 1, 10, [&](uint8_t*) {
      s.note("A");
      s.finish();
    });
    s.spawn(rec(2), 2, 10, [&](uint8_t*) { s.note("B"); });
    s.spawn(rec(3), 3, 10, [&](uint8_t*) { s.note("C"); });
    s.spawn(rec(4), 4, 11, [&](uint8_t*) { s.note("D, ready " + ids(s, kRunQueue)); });
    s.start(rec(1));
    s.start(rec(2));
    s.note("A and B ready " + ids(s, kRunQueue));
    s.start(rec(3));
    s.note("C ready " + ids(s, kRunQueue));
    s.start(rec(4));
    s.note("R again, ready " + ids(s, kRunQueue));
  });
  s.start(rec(0));
  s.expect_log({"A and B ready [2,1]", "C ready [3,2,1]", "D, ready [100,3,2,1]",
                "R again, ready [3,2,1]", "C", "B", "A"});
}

TEST(Scheduler, QueueOrderAndPreemption) { SCENARIO(queue_order_and_preemption); }

// Re-prioritising waiting, ready, running and finished threads.
void reprioritising() {
  Scenario& s = Scenario::make();
  s.spawn(rec(0), 100, 10, [&](uint8_t* rdram) {
    tessim::create_message_queue(rdram, kMsgQueue, kQueueBuffer, 1);
    for (int i : {1, 2}) {
      s.spawn(rec(i), 20 + i, i == 1 ? 20 : 15, [&, i](uint8_t* r) {
        tessim::receive_message(r, kMsgQueue, 0, tessim::kMesgBlock);
        s.note("W" + std::to_string(i) + " received");
      });
      s.start(rec(i));  // runs at once and waits in the receivers list
    }
    s.note("receivers " + ids(s, kMsgQueue) + " ready " + ids(s, kRunQueue));
    // A waiting thread moves within its wait list and does not become ready.
    tessim::change_thread_priority(rdram, rec(2), 25);
    s.note("raised W2: receivers " + ids(s, kMsgQueue) + " ready " + ids(s, kRunQueue));

    s.spawn(rec(3), 31, 5, [&](uint8_t*) {
      s.note("E, ready " + ids(s, kRunQueue));
      s.finish();
    });
    s.spawn(rec(4), 32, 6, [&](uint8_t* r) {
      s.note("F at " + std::to_string(tessim::read_thread_priority(r, 0)));
      tessim::change_thread_priority(r, 0, 1);  // below R: R runs at once
      s.note("F again");
    });
    s.start(rec(3));
    s.start(rec(4));
    tessim::change_thread_priority(rdram, rec(3), 7);  // ready: moves in the run queue, below R
    s.note("raised E: ready " + ids(s, kRunQueue));

    s.spawn(rec(5), 41, 30, [&](uint8_t*) { s.note("G"); });
    s.start(rec(5));  // runs, returns, and hands the token back to R
    tessim::change_thread_priority(rdram, rec(5), 40);  // finished: stands in no queue
    s.note("finished G at " + std::to_string(tessim::read_thread_priority(rdram, rec(5))) +
           ", queue " + std::to_string(s.mem.read_u32(rec(5) + tessim::thread_record::kQueue)) +
           ", ready " + ids(s, kRunQueue));

    tessim::change_thread_priority(rdram, rec(4), 12);  // F above R: switches
    s.note("R at " + std::to_string(tessim::read_thread_priority(rdram, 0)) + ", F at " +
           std::to_string(tessim::read_thread_priority(rdram, rec(4))) + ", ready " + ids(s, kRunQueue));
    tessim::change_thread_priority(rdram, 0, 10);  // unchanged: no switch
    s.note("R unchanged");
    tessim::change_thread_priority(rdram, 0, 3);  // below E(7): E runs at once
    s.note("R must not run again");
  });
  s.start(rec(0));
  s.expect_log({"receivers [21,22] ready []",
                "raised W2: receivers [22,21] ready []",
                "raised E: ready [31,32]",
                "G",
                "finished G at 40, queue 0, ready [31,32]",
                "F at 12",
                "R at 10, F at 1, ready [31,32]",
                "R unchanged",
                "E, ready [100,32]"});
}

TEST(Scheduler, Reprioritising) { SCENARIO(reprioritising); }

// A new thread's record and context, the thread-start callback, and the unbound record after its
// entry returns.
quorl_context g_seen;
bool g_callback_before_entry = false;
void capture_entry(uint8_t*, quorl_context* ctx) {
  check(g_callback_before_entry, "the thread-start callback runs before the entry");
  check(ctx->odd_float_view == reinterpret_cast<uint8_t*>(ctx) + 260, "odd float view at +260");
  std::memcpy(&g_seen, ctx, sizeof g_seen);
  g_seen.odd_float_view = nullptr;
}
void thread_start_callback(uint8_t*, quorl_context* ctx) {
  g_callback_before_entry = ctx->gpr[quorl::r_a0] == 0xFFFFFFFF80001234ull;
}

void thread_start_and_context() {
  Scenario& s = Scenario::make();
  add_loaded_function(0x80100100u, &capture_entry);
  quorl::set_thread_start_callback(&thread_start_callback);
  s.spawn(rec(0), 100, 10, [&](uint8_t* rdram) {
    tessim::spawn_game_thread(rdram, rec(1), 7, 0x80100100u, 0x80001234u, 0x801FF000u, 20);
    using namespace tessim::thread_record;
    check_eq(s.mem.read_u32(rec(1) + kNext), 0u, "next");
    check_eq(s.mem.read_u32(rec(1) + kQueue), 0u, "queue");
    check_eq(s.mem.read_u32(rec(1) + kPriority), 20u, "priority");
    check_eq(s.mem.read_u32(rec(1) + kId), 7u, "id");
    check_eq(s.mem.read_u16(rec(1) + kState), 0, "state before the start");
    check_eq(s.mem.read_u32(rec(1) + kStartSp), 0x801FEFF0u, "start stack pointer");
    check(s.mem.read_u32(rec(1) + kContext) != 0 || s.mem.read_u32(rec(1) + kContext + 4) != 0,
          "context bound");
    s.start(rec(1));  // higher: runs to its end, then hands the token back
    check_eq(s.mem.read_u16(rec(1) + kState), 1, "state after the start");
    check_eq(s.mem.read_u32(rec(1) + kContext) | s.mem.read_u32(rec(1) + kContext + 4), 0u,
             "context unbound after the entry returned");
    s.note("R again");
    s.finish();
  });
  s.start(rec(0));
  s.expect_log({"R again"});
  quorl_context expected;
  std::memset(&expected, 0, sizeof expected);
  expected.gpr[quorl::r_a0] = 0xFFFFFFFF80001234ull;
  expected.gpr[quorl::r_sp] = 0xFFFFFFFF801FEFF0ull;
  check(std::memcmp(&g_seen, &expected, sizeof expected) == 0,
        "context: a0 and sp sign-extended, all else zero");
}

TEST(Scheduler, ThreadStartAndContext) { SCENARIO(thread_start_and_context); }

void last_thread_returns() {
  Scenario& s = Scenario::make();
  s.spawn(rec(0), 100, 10, [](uint8_t*) {});
  s.start(rec(0));
  std::this_thread::sleep_for(std::chrono::seconds(20));
}

TEST(SchedulerDeathTest, NoThreadsLeftToRun) {
  EXPECT_DEATH(last_thread_returns(), "No threads left to run!");
}

// Names: "Game Thread <id>" without the host's slot; with it, the slot is asked in creation order
// and the native threads carry its names.
void thread_names() {
  Scenario& s = Scenario::make();
  s.spawn(rec(0), 12, 10, [&](uint8_t* rdram) {
    s.note(platform::current_thread_name());
    tessim::ThreadCallbacks threads;
    threads.name_game_thread = [](std::string& out, const tessim::ThreadRecord* record) {
      out = "VELK-" + std::to_string(record->id);
      Scenario::current().note("named " + out + " at priority " + std::to_string(record->priority));
    };
    tessim::set_callbacks({}, {}, {}, {}, {}, {}, threads);
    int n = 0;
    for (int id : {7, 3, 9}) {
      s.spawn(rec(1 + n), id, 5, [&, id](uint8_t*) {
        s.note("VELK-" + std::to_string(id) + " runs as " + platform::current_thread_name());
        if (id == 7) s.finish();
      });
      s.start(rec(1 + n++));
    }
    check_eq(tessim::game_thread_name(rdram, rec(2)), std::string("VELK-3"), "name of a record");
    tessim::create_message_queue(rdram, kMsgQueue, kQueueBuffer, 1);
    tessim::receive_message(rdram, kMsgQueue, 0, tessim::kMesgBlock);  // lets the others run
  });
  s.start(rec(0));
  s.expect_log({"Game Thread 12", "named VELK-7 at priority 5", "named VELK-3 at priority 5",
                "named VELK-9 at priority 5", "named VELK-3 at priority 5", "VELK-9 runs as VELK-9", "VELK-3 runs as VELK-3",
                "VELK-7 runs as VELK-7"});
}

TEST(Scheduler, ThreadNames) { SCENARIO(thread_names); }

TEST(Scheduler, NativePriorityLevels) {
  for (int level : {0, 1, 2, 3, 4}) EXPECT_NO_THROW(tessim::check_native_priority(level)) << level;
  for (int level : {-1, 5}) {
    try {
      tessim::check_native_priority(level);
      ADD_FAILURE() << "level " << level << " accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Invalid thread priority!");
    }
  }
}

}  // namespace scheduler_test
}  // namespace
