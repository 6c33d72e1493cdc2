// Console time and timers: tick conversions, the count's wrap, and the Timer Thread on a stepped
// clock (plus one run on the steady clock).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/messages.h"
#include "runtime/timers.h"
#include "tests/runtime/scenario.h"
#include "tests/support/manual_clock.h"

namespace {
namespace timers_test {

using scenario::check;
using scenario::check_eq;
using scenario::Scenario;

constexpr uint64_t kTicksPerMs = 46875;
constexpr uint64_t kMs = 1'000'000;

TEST(ConsoleTime, TickConversions) {
  struct Case {
    uint64_t ns, ticks;
  };
  // ticks = ((ns / 1000) * 46875) / 1000: whole microseconds first.
  for (Case c : {Case{0, 0}, Case{999, 0}, Case{1000, 46}, Case{21'333, 984}, Case{kMs, 46'875},
                 Case{1'000'000'000, 46'875'000}, Case{91'627 * kMs, 4'295'015'625}}) {
    EXPECT_EQ(tessim::ticks_from_ns(c.ns), c.ticks) << c.ns << " ns";
  }
  // ns = ((ticks * 1000) / 46875) * 1000: whole microseconds again.
  for (Case c : {Case{0, 0}, Case{0, 46}, Case{2000, 100}, Case{kMs, 46'875}, Case{kMs + 1000, 46'922}}) {
    EXPECT_EQ(tessim::ns_from_ticks(c.ticks), c.ns) << c.ticks << " ticks";
  }
}

TEST(ConsoleTime, CountWrapsAt32Bits) {
  testsupport::ManualClock clock(91'627 * kMs);  // 4,295,015,625 ticks = 2^32 + 48,329
  tessim::set_clock(&clock);
  EXPECT_EQ(tessim::get_time(), 4'295'015'625ull);
  EXPECT_EQ(tessim::get_count(), 48'329u);
  clock.set_ns(kMs);
  EXPECT_EQ(tessim::get_count(), 46'875u);
  tessim::set_clock(nullptr);
}

constexpr uint32_t kQueue = 0x80310000u;
constexpr uint32_t timer(int n) { return 0x80330000u + 0x100u * static_cast<uint32_t>(n); }

// Stores arriving timer messages into the queue (the test's own thread stands in for a game
// thread) and gives those that came, or "none" when nothing arrives within `wait_ms`.
std::string arrivals(Scenario& s, size_t expected, int wait_ms = 2000) {
  while (static_cast<size_t>(s.mem.read_u32(kQueue + tessim::message_queue::kCount)) < expected &&
         tessim::deliver_one_external_message(s.rdram(), wait_ms)) {
  }
  // Anything beyond the expected messages shows up as well.
  while (tessim::deliver_one_external_message(s.rdram(), 30)) {
  }
  std::string out;
  for (int r; (r = tessim::receive_message(s.rdram(), kQueue, 0x80320000u, 0)) == 0;) {
    out += (out.empty() ? "" : ",") + std::to_string(s.mem.read_u32(0x80320000u));
  }
  return out.empty() ? "none" : out;
}

// One-shot and periodic timers, expiry order with equal expiries, and a live timer set again.
void timers_on_stepped_clock() {
  Scenario& s = Scenario::make();
  auto& clock = *new testsupport::ManualClock(1000 * kMs);  // the Timer Thread keeps reading it
  tessim::set_clock(&clock);
  uint8_t* rdram = s.rdram();
  tessim::create_message_queue(rdram, kQueue, kQueue + 0x80, 16);
  tessim::start_timer_thread(rdram);

  tessim::set_timer(rdram, timer(0), 1 * kTicksPerMs, 0, kQueue, 1);  // one-shot at 1 ms
  tessim::set_timer(rdram, timer(1), 0, 2 * kTicksPerMs, kQueue, 2);  // every 2 ms from now
  tessim::set_timer(rdram, timer(3), 5 * kTicksPerMs, 0, kQueue, 3);  // equal expiries: the lower
  tessim::set_timer(rdram, timer(2), 5 * kTicksPerMs, 0, kQueue, 4);  // address fires first
  tessim::set_timer(rdram, timer(4), 3 * kTicksPerMs, 0, kQueue, 5);
  tessim::set_timer(rdram, timer(4), 7 * kTicksPerMs, 0, kQueue, 6);  // set again while active

  struct Step {
    uint64_t at_us;
    size_t count;
    const char* expected;
  };
  for (Step step : {Step{500, 0, "none"}, Step{1000, 1, "1"}, Step{2000, 1, "2"}, Step{3000, 0, "none"},
                    Step{4000, 1, "2"}, Step{5000, 2, "4,3"}, Step{6000, 1, "2"}, Step{7000, 1, "6"},
                    Step{8000, 1, "2"}, Step{8999, 0, "none"}}) {
    clock.set_ns(1000 * kMs + step.at_us * 1000);
    check_eq(arrivals(s, step.count), std::string(step.expected), "at " + std::to_string(step.at_us) + " us");
  }
  // A periodic timer is re-armed from the time it fired; its record holds the next expiry.
  const uint64_t expiry = uint64_t{s.mem.read_u32(timer(1) + 0x10)} |
                          (uint64_t{s.mem.read_u32(timer(1) + 0x14)} << 32);
  check_eq(expiry, (1000 + 10) * kTicksPerMs, "periodic expiry in the record");
}

TEST(Timers, SteppedClock) { SCENARIO(timers_on_stepped_clock); }

void timer_on_steady_clock() {
  Scenario& s = Scenario::make();
  uint8_t* rdram = s.rdram();
  tessim::create_message_queue(rdram, kQueue, kQueue + 0x80, 4);
  tessim::start_timer_thread(rdram);
  const auto start = std::chrono::steady_clock::now();
  tessim::set_timer(rdram, timer(0), 20 * kTicksPerMs, 0, kQueue, 9);
  check(tessim::deliver_one_external_message(rdram, 5000), "the timer fired");
  const auto waited = std::chrono::steady_clock::now() - start;
  check(waited >= std::chrono::milliseconds(19), "not before its expiry");
  check_eq(arrivals(s, 1), std::string("9"), "message");
}

TEST(Timers, SteadyClock) { SCENARIO(timer_on_steady_clock); }

// The game's boot chain: the boot code (outside the token scheme) starts the idle thread at 15;
// it starts the main thread at 10 and drops itself to 0, so main runs; main waits for a timer
// message, which the idle thread delivers while it idles.
std::atomic<bool> g_idling{false};
void boot_chain_with_timer() {
  Scenario& s = Scenario::make();
  auto& clock = *new testsupport::ManualClock(1000 * kMs);  // the Timer Thread keeps reading it
  tessim::set_clock(&clock);
  tessim::start_timer_thread(s.rdram());
  s.spawn(timer(0) + 0x1000, 1, 15, [&](uint8_t* rdram) {
    s.spawn(timer(1) + 0x1000, 2, 10, [&](uint8_t* r) {
      s.note("main at " + std::to_string(tessim::read_thread_priority(r, 0)));
      tessim::create_message_queue(r, kQueue, kQueue + 0x80, 8);
      tessim::set_timer(r, timer(2), 5 * kTicksPerMs, 0, kQueue, 0x669);
      tessim::receive_message(r, kQueue, 0x80320000u, tessim::kMesgBlock);
      s.note("main received " + std::to_string(s.mem.read_u32(0x80320000u)));
      s.finish();
    });
    s.start(timer(1) + 0x1000);
    s.note("idle started main");
    tessim::change_thread_priority(rdram, 0, 0);
    s.note("idle idles");
    g_idling = true;
    tessim::idle_forever(rdram);
  });
  s.start(timer(0) + 0x1000);
  for (int i = 0; i < 5000 && !g_idling; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  clock.advance_ms(5);
  s.expect_log({"idle started main", "main at 10", "idle idles", "main received 1641"});
}

TEST(Timers, BootChainWaitsForATimer) { SCENARIO(boot_chain_with_timer); }

}  // namespace timers_test
}  // namespace
