// Console message queues, delivery of external messages and the event registrations.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/threads.h"
#include "tests/runtime/scenario.h"

namespace {
namespace messages_test {

using scenario::check;
using scenario::check_eq;
using scenario::Scenario;
using tessim::EventKind;
using tessim::kMesgBlock;
namespace mq = tessim::message_queue;

constexpr uint32_t kNoBlock = 0;
constexpr uint32_t rec(int i) { return 0x80300000u + 0x100u * static_cast<uint32_t>(i); }
// Message queue n at 0x80310000 + 0x100·n with its buffer 0x80 bytes further.
constexpr uint32_t queue(int n) { return 0x80310000u + 0x100u * static_cast<uint32_t>(n); }
constexpr uint32_t kMessageWord = 0x80320000u;

void create(Scenario& s, int n, int32_t capacity) {
  tessim::create_message_queue(s.rdram(), queue(n), queue(n) + 0x80, capacity);
}
int32_t count(Scenario& s, int n) { return static_cast<int32_t>(s.mem.read_u32(queue(n) + mq::kCount)); }
int32_t first(Scenario& s, int n) { return static_cast<int32_t>(s.mem.read_u32(queue(n) + mq::kFirst)); }
uint32_t slot(Scenario& s, int n, int i) { return s.mem.read_u32(queue(n) + 0x80 + 4u * i); }

// Receives without blocking: the message, or -1 as text when there was none.
std::string take(Scenario& s, int n) {
  s.mem.write_u32(kMessageWord, 0xDEADBEEF);
  int32_t r = tessim::receive_message(s.rdram(), queue(n), kMessageWord, kNoBlock);
  return r == 0 ? std::to_string(s.mem.read_u32(kMessageWord)) : std::to_string(r);
}

// `times` receives in a row, joined by commas.
std::string takes(Scenario& s, int n, int times) {
  std::string out;
  for (int i = 0; i < times; i++) out += (i ? "," : "") + take(s, n);
  return out;
}

// Posts from a native thread that is not a game thread.
void post_from_native(uint32_t q, uint32_t message, EventKind kind, bool jam = false) {
  std::thread([=] { tessim::send_external_message(q, message, jam, kind); }).join();
}

// Blocking and non-blocking send, jam and receive, with waiting senders and receivers.
void send_jam_receive() {
  Scenario& s = Scenario::make();
  s.spawn(rec(0), 100, 10, [&](uint8_t* rdram) {
    create(s, 1, 1);
    check_eq(tessim::send_message(rdram, queue(1), 11, kNoBlock), 0, "send into an empty queue");
    check_eq(tessim::send_message(rdram, queue(1), 22, kNoBlock), -1, "send into a full queue");
    check_eq(tessim::jam_message(rdram, queue(1), 33, kNoBlock), -1, "jam into a full queue");
    check(count(s, 1) == 1 && slot(s, 1, 0) == 11, "a refused send leaves the queue unchanged");

    s.spawn(rec(1), 20, 20, [&](uint8_t* r) {
      int32_t result = tessim::send_message(r, queue(1), 44, kMesgBlock);
      s.note("S sent " + std::to_string(result));
      tessim::receive_message(r, queue(9), 0, kMesgBlock);  // parks for good
    });
    create(s, 9, 1);
    s.start(rec(1));  // higher: runs at once and waits in the senders list
    s.note("senders " + std::to_string(s.queue_ids(queue(1) + mq::kSenders).size()));
    s.note("R took " + [&] {
      tessim::receive_message(rdram, queue(1), kMessageWord, kMesgBlock);
      return std::to_string(s.mem.read_u32(kMessageWord));
    }());
    check_eq(tessim::receive_message(rdram, queue(1), 0, kNoBlock), 0, "receive without an address");
    check(count(s, 1) == 0 && first(s, 1) == 0, "the message was removed");
    s.note("empty " + take(s, 1));

    // Jam with first = 0 uses the last slot; a send then goes behind it.
    create(s, 3, 3);
    check_eq(tessim::jam_message(rdram, queue(3), 10, kNoBlock), 0, "jam");
    check(first(s, 3) == 2 && slot(s, 3, 2) == 10, "jam fills the last slot, first = capacity - 1");
    tessim::send_message(rdram, queue(3), 20, kNoBlock);
    check_eq(slot(s, 3, 0), 20u, "send after the jam");
    s.note("order " + takes(s, 3, 2));

    // A waiting receiver becomes ready at the send and, being higher, runs at once.
    s.spawn(rec(2), 30, 30, [&](uint8_t* r) {
      tessim::receive_message(r, queue(3), kMessageWord, kMesgBlock);
      s.note("T took " + std::to_string(s.mem.read_u32(kMessageWord)));
      s.finish();
    });
    s.start(rec(2));
    s.note("receivers " + std::to_string(s.queue_ids(queue(3)).size()));
    tessim::send_message(rdram, queue(3), 55, kNoBlock);
    s.note("R must not run again");
  });
  s.start(rec(0));
  s.expect_log({"senders 1", "S sent 0", "R took 11", "empty -1", "order 10,20", "receivers 1",
                "T took 55"});
}

TEST(Messages, SendJamReceive) { SCENARIO(send_jam_receive); }

// A message posted by a native thread is in its queue after the next send, jam, receive or
// yield of a game thread, whatever queue that call names.
enum class Op { Send, Jam, Receive, Yield, NativeSend };
Op g_op;
void delivered_at_each_call() {
  Scenario& s = Scenario::make();
  s.spawn(rec(0), 100, 10, [&](uint8_t* rdram) {
    create(s, 1, 4);
    create(s, 2, 4);
    tessim::send_message(rdram, queue(1), 5, kNoBlock);
    if (g_op == Op::NativeSend) {
      // From a native thread, send and jam go through the external queue and give 0 at once.
      std::thread([&] {
        check_eq(tessim::send_message(rdram, queue(1), 7, kMesgBlock), 0, "native send");
        check_eq(tessim::jam_message(rdram, queue(1), 6, kMesgBlock), 0, "native jam");
      }).join();
    } else {
      post_from_native(queue(1), 7, EventKind::PI);
      post_from_native(queue(1), 6, EventKind::PI, /*jam=*/true);
    }
    check_eq(count(s, 1), 1, "nothing delivered before the call");
    switch (g_op) {
      case Op::Send: tessim::send_message(rdram, queue(2), 1, kNoBlock); break;
      case Op::Jam: tessim::jam_message(rdram, queue(2), 1, kNoBlock); break;
      case Op::Receive:
      case Op::NativeSend: tessim::receive_message(rdram, queue(2), 0, kNoBlock); break;
      case Op::Yield:
        tessim::yield_game_thread(rdram);
        tessim::yield_game_thread(rdram);
        break;
    }
    s.note("queue " + takes(s, 1, 4));
    s.finish();
  });
  s.start(rec(0));
  s.expect_log({"queue 6,5,7,-1"});
}

TEST(Messages, DeliveredAtEachCall) {
  for (Op op : {Op::Send, Op::Jam, Op::Receive, Op::Yield, Op::NativeSend}) {
    g_op = op;
    SCENARIO(delivered_at_each_call) << "operation " << static_cast<int>(op);
  }
}

// With the host's flags 1,1,1,0,0,0,1, messages of the kinds timer, SP, SI and DP that find their
// queue full are kept, in order, and delivered as room appears; AI, VI and PI ones are dropped.
void retry_flags() {
  Scenario& s = Scenario::make();
  tessim::set_retry_flags(quorl::kGameRetryFlags);
  s.spawn(rec(0), 100, 10, [&](uint8_t* rdram) {
    create(s, 1, 1);
    tessim::send_message(rdram, queue(1), 99, kNoBlock);
    for (int kind = 0; kind < tessim::kEventKindCount; kind++) {
      post_from_native(queue(1), 100 + kind, static_cast<EventKind>(kind));
    }
    s.note(takes(s, 1, 6));
    s.finish();
  });
  s.start(rec(0));
  s.expect_log({"99,100,101,102,106,-1"});
}

TEST(Messages, RetryFlags) { SCENARIO(retry_flags); }

// The idle thread delivers external messages as they come and lets the woken thread run. A kept
// message that does not fit does not make it spin; it is still delivered once room appears.
std::atomic<int> g_stage{0};
double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
void idle_delivers() {
  Scenario& s = Scenario::make();
  tessim::set_retry_flags(quorl::kGameRetryFlags);
  s.spawn(rec(0), 100, 10, [&](uint8_t* rdram) {
    create(s, 1, 4);
    create(s, 2, 1);
    s.spawn(rec(1), 1, 1, [&](uint8_t* r) {
      g_stage = 1;
      tessim::idle_forever(r);
    });
    s.start(rec(1));
    tessim::receive_message(rdram, queue(1), kMessageWord, kMesgBlock);
    s.note("woken by " + std::to_string(s.mem.read_u32(kMessageWord)));

    tessim::send_message(rdram, queue(2), 1, kNoBlock);
    post_from_native(queue(2), 2, EventKind::Timer);  // finds queue 2 full: kept
    g_stage = 2;
    tessim::receive_message(rdram, queue(1), kMessageWord, kMesgBlock);
    s.note("woken by " + std::to_string(s.mem.read_u32(kMessageWord)));
    s.note("queue 2: " + takes(s, 2, 3));
    s.finish();
  });
  s.start(rec(0));
  auto wait_stage = [](int n) {
    for (int i = 0; i < 5000 && g_stage < n; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    check(g_stage >= n, "stage " + std::to_string(n) + " reached");
  };
  wait_stage(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the idle thread now waits
  tessim::send_external_message(queue(1), 71, false, EventKind::VI);
  wait_stage(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double cpu_before = cpu_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double cpu_used = cpu_seconds() - cpu_before;
  check(cpu_used < 0.15, "the idle thread spins on a kept message: " + std::to_string(cpu_used) + " s");
  tessim::send_external_message(queue(1), 72, false, EventKind::VI);
  s.expect_log({"woken by 71", "woken by 72", "queue 2: 1,2,-1"});
}

TEST(Messages, IdleDelivers) { SCENARIO(idle_delivers); }

// osSetEventMesg registers SP (4), SI (5), AI (6) and DP (9); posts go to the registered queue
// with the registered message; nothing is posted for a queue 0.
void event_registrations() {
  Scenario& s = Scenario::make();
  uint8_t* rdram = s.rdram();
  for (int n = 1; n <= 6; n++) create(s, n, 4);
  auto post_all = [] {
    std::thread([] {
      for (EventKind k : {EventKind::SP, EventKind::SI, EventKind::AI, EventKind::VI, EventKind::DP}) {
        tessim::post_event(k);
      }
      tessim::send_external_message(0, 1, false, EventKind::PI);
    }).join();
  };
  post_all();  // nothing registered yet: every post names queue 0 and is dropped
  check(!tessim::deliver_one_external_message(rdram, 0), "posts to queue 0 are dropped");

  tessim::set_event_message(4, queue(1), 104);
  tessim::set_event_message(5, queue(2), 105);
  tessim::set_event_message(6, queue(3), 106);
  tessim::set_event_message(9, queue(4), 109);
  tessim::set_event_message(7, queue(5), 107);  // not an event of these registrations
  tessim::set_event_message(8, queue(5), 108);
  tessim::set_event_message(4, queue(6), 114);  // registering again replaces
  post_all();
  tessim::deliver_pending_external_messages(rdram);
  std::vector<std::string> got;
  for (int n = 1; n <= 6; n++) got.push_back(takes(s, n, 2));
  check_eq(got, std::vector<std::string>{"-1,-1", "105,-1", "106,-1", "109,-1", "-1,-1", "114,-1"},
           "queues 1..6");
  {
    std::lock_guard lock(tessim::event_mutex());
    auto vi = tessim::event_registration_locked(EventKind::VI);
    check(vi.queue == 0 && vi.message == 0, "VI is not registered here");
  }
}

TEST(Messages, EventRegistrations) { SCENARIO(event_registrations); }

}  // namespace messages_test
}  // namespace
