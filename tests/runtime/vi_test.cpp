// The video state and the VI Thread on a stepped clock, with the Gfx Thread over a fake renderer
// context: dummy frames before the start, registers from the pending state one retrace late,
// swap, blank and special features, the VI and AI messages, pacing and resynchronisation.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/callbacks.h"
#include "runtime/clock.h"
#include "runtime/messages.h"
#include "runtime/run_state.h"
#include "runtime/services.h"
#include "runtime/threads.h"
#include "runtime/video.h"
#include "tests/runtime/fake_renderer.h"
#include "tests/runtime/scenario.h"
#include "tests/support/console_memory.h"

namespace {
namespace vi_test {

using scenario::check;
using scenario::check_eq;
using fake::Registers;

constexpr uint64_t kMs = 1'000'000;

// A clock the test steps to the VI Thread's own deadlines: one step, one retrace.
class RetraceClock final : public tessim::Clock {
 public:
  uint64_t now_ns() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // The deadline and the sleeping flag are published under the mutex before the wait, so
  // wait_for_sleep can hand the deadline to the test. A deadline already reached leaves the flag
  // false and the call returns at once, which the test does not see as a sleep.
  void sleep_until_ns(uint64_t deadline) override {
    std::unique_lock lock(mutex_);
    deadline_ = deadline;
    sleeping_ = now_ < deadline;
    cv_.notify_all();
    cv_.wait(lock, [&] { return now_ >= deadline; });
    sleeping_ = false;
  }
  // set() cannot wake whatever try_wait waits on, so the wait is cut into slices of 200 and the
  // stepped clock is read between them. Trying first gives one attempt even when the deadline has
  // passed.
  bool wait_until(const std::function<bool(int64_t)>& try_wait, uint64_t deadline) override {
    for (;;) {
      if (try_wait(200)) return true;
      if (now_ns() >= deadline) return false;
    }
  }
  // Waits until the VI Thread sleeps; gives its deadline.
  uint64_t wait_for_sleep() {
    std::unique_lock lock(mutex_);
    check(cv_.wait_for(lock, std::chrono::seconds(10), [&] { return sleeping_; }), "the VI Thread does not sleep");
    return deadline_;
  }
  void set(uint64_t t) {
    std::lock_guard lock(mutex_);
    now_ = t;
    // The flag is cleared here and not left to the sleeper, which may not have woken yet.
    // Otherwise a wait_for_sleep right after set() could see the old sleep and return the deadline
    // that has just passed.
    if (now_ >= deadline_) sleeping_ = false;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t now_ = 0;
  uint64_t deadline_ = 0;
  bool sleeping_ = false;
};

// Atomic because the callback counts on another thread while the test reads.
std::atomic<int> g_vi_events{0};

constexpr uint32_t kViQueue = 0x80310000u;
constexpr uint32_t kAiQueue = 0x80310100u;
constexpr uint32_t kMode = 0x80320000u;

// A game mode record with distinct words.
void write_mode(testsupport::ConsoleMemory& mem) {
  // Each word holds 0x1000 plus its own offset, such as 0x1008 at offset 8, so a register filled
  // from the wrong field shows up in the comparison.
  for (uint32_t off = 0; off < tessim::video_mode::kSize; off += 4) mem.write_u32(kMode + off, 0x1000 + off);
  mem.write_u32(kMode + tessim::video_mode::kControl, 0x0001331E);
  mem.write_u32(kMode + tessim::video_mode::kOrigin, 0x500);
}
// The screen registers the game mode gives for a framebuffer's physical address.
Registers mode_registers(uint32_t control, uint32_t physical, bool blanked = false) {
  using namespace tessim::video_mode;
  auto w = [](uint32_t off) { return 0x1000 + off; };
  // The origin is the mode's own 0x500 plus the framebuffer, so physical 0x200000 gives 0x200500.
  // Blanking zeroes the kHStart word and leaves the others alone.
  return {control, 0x500 + physical, w(kWidth), w(kVIntr), 0, w(kBurst), w(kVSync), w(kHSync),
          w(kLeap), blanked ? 0u : w(kHStart), w(kVStart), w(kVBurst), w(kXScale), w(kYScale)};
}

struct Rig {
  testsupport::ConsoleMemory mem;
  RetraceClock clock;
  int retraces = 0;

  Rig() {
    // The clock is installed before start() makes the threads, so their deadlines come from it
    // from the first retrace on.
    tessim::set_clock(&clock);
    tessim::adopt_calling_thread();
    tessim::EventCallbacks events;
    events.vi = [] { g_vi_events++; };
    tessim::set_callbacks({}, {fake::make_context, nullptr}, {}, {}, events, {}, {});
    tessim::create_message_queue(mem.rdram(), kViQueue, kViQueue + 0x80, 16);
    tessim::create_message_queue(mem.rdram(), kAiQueue, kAiQueue + 0x80, 16);
  }
  // Starts the threads: the first retrace plays at once.
  void start() {
    tessim::start_event_threads(mem.rdram(), {});
    finish_retrace();
  }
  void finish_retrace() {
    check(fake::renderer().screen_updates.wait(10'000'000), "no screen update");
    clock.wait_for_sleep();  // the retrace has posted its messages
    retraces++;
  }
  // Plays the next retrace.
  void retrace() {
    // The clock moves exactly to the deadline the thread sleeps on, so one retrace falls due and
    // not two.
    clock.set(clock.wait_for_sleep());
    finish_retrace();
  }
  Registers last_screen() { return fake::renderer().screens_so_far().back(); }
  // Messages that came into a queue since the last look (taking them).
  int arrivals(uint32_t queue) {
    // Messages sent from outside the game threads wait aside until they are delivered, so without
    // this call the queue could look empty. The receive stores nothing (address 0) and does not
    // block (flag 0); a result other than 0 ends the count.
    tessim::deliver_pending_external_messages(mem.rdram());
    int n = 0;
    while (tessim::receive_message(mem.rdram(), queue, 0, 0) == 0) n++;
    return n;
  }
};

void dummy_frames_before_start() {
  // The rig is never deleted, because the threads go on using its memory and clock after the
  // scenario function returns.
  Rig& rig = *new Rig;
  tessim::set_vi_event(kViQueue, 0x44, 1);
  tessim::set_event_message(6, kAiQueue, 0x33);
  rig.start();
  for (int i = 0; i < 3; i++) rig.retrace();
  // start() plus three retraces make four dummy frames. The two buffers lie 0x25800 bytes apart,
  // which is 320 x 240 pixels of two bytes.
  check_eq(fake::renderer().take_calls(),
           std::vector<std::string>{"chosen_graphics_api", "valid",
                                    "run_dummy_workload 0x80700000", "update_screen", "display_refresh_rate", "resolution_scale",
                                    "run_dummy_workload 0x80725800", "update_screen", "display_refresh_rate", "resolution_scale",
                                    "run_dummy_workload 0x80700000", "update_screen", "display_refresh_rate", "resolution_scale",
                                    "run_dummy_workload 0x80725800", "update_screen", "display_refresh_rate", "resolution_scale"},
           "dummy frames alternate");
  const auto screens = fake::renderer().screens_so_far();
  const Registers dflt = {0x311E, 0, 320, 2, 0, 0x03E52239, 0x20D, 0xC15, 0x0C150C15, 0x006C02EC,
                          0x002501FF, 0x000E0204, 0x200, 0x400};
  Registers first = dflt, second = dflt, third = dflt;
  // The origin lies 0x280 past the buffer at 0x700000: 640 bytes, or one line of 320 two-byte
  // pixels.
  first[tessim::kViOrigin] = 0x700280;
  second[tessim::kViOrigin] = 0x725A80;
  third[tessim::kViOrigin] = 0x700280;
  // Four updates have run, but the first carries empty registers, as no retrace had computed any
  // before it. What the fourth retrace computed is not on a screen yet, though the current
  // framebuffer checked next is already its buffer.
  check_eq(screens, std::vector<Registers>{Registers{}, first, second, third},
           "screens carry the registers of the retrace before");
  check_eq(tessim::get_current_framebuffer(), 0x80725800u, "current framebuffer");
  check_eq(rig.arrivals(kViQueue) + rig.arrivals(kAiQueue), 0, "nothing is posted before the start");
  check_eq(g_vi_events.load(), 4, "the host's VI slot runs every retrace");
}

void registers_follow_pending_state() {
  Rig& rig = *new Rig;
  write_mode(rig.mem);
  // The start is requested before the threads run, so the first retrace already takes the pending
  // state and no dummy workload appears.
  quorl::set_start_state(quorl::kStartRequested);
  tessim::set_vi_mode(rig.mem.rdram(), kMode);
  tessim::swap_vi_buffer(0x80200000u);
  check_eq(tessim::get_next_framebuffer(), 0x80200000u, "next framebuffer at once");
  check_eq(tessim::get_current_framebuffer(), 0u, "current framebuffer before the retrace");
  rig.start();  // retrace 1
  check_eq(tessim::get_current_framebuffer(), 0x80200000u, "current framebuffer after the retrace");
  check_eq(rig.last_screen(), Registers{}, "the first screen update carries the registers before");
  rig.retrace();  // 2
  check_eq(rig.last_screen(), mode_registers(0x0001331E, 0x200000), "the swapped framebuffer on the second retrace");

  // Blank, a KSEG1 framebuffer and special features, each seen one retrace late.
  tessim::set_vi_blank(1);
  // 0xA0280000 maps to physical 0x280000, so the origin expected from retrace 4 on is 0x280500.
  tessim::swap_vi_buffer(0xA0280000u);
  rig.retrace();  // 3: computes blanked
  check_eq(rig.last_screen(), mode_registers(0x0001331E, 0x200000), "still the registers of retrace 2");
  // Unblanking now does not change the screen of retrace 4, whose registers were computed blanked
  // on retrace 3.
  tessim::set_vi_blank(0);
  tessim::set_vi_special_features(0x42);
  rig.retrace();  // 4
  check_eq(rig.last_screen(), mode_registers(0x0001331E, 0x280000, true), "blanked, KSEG1 origin");
  rig.retrace();  // 5
  // 0x1331E without the bits 0x10308 is 0x3016, and with 0x10000 set again it is 0x13016.
  check_eq(rig.last_screen(), mode_registers((0x0001331E & ~0x10308u) | 0x10000, 0x280000),
           "unblanked, features 0x42");
  // Two calls at start-up and three for each of five retraces make 17; a dummy workload would add
  // a fourth call to its retrace.
  check(fake::renderer().take_calls().size() == 2 + 5 * 3, "no dummy workloads after the start");
}

void vi_and_ai_messages() {
  Rig& rig = *new Rig;
  // The last argument asks for a message on every second retrace, where the other scenario passes
  // 1.
  tessim::set_vi_event(kViQueue, 0x44, 2);
  tessim::set_event_message(6, kAiQueue, 0x33);
  rig.start();
  rig.retrace();
  check_eq(rig.arrivals(kViQueue) + rig.arrivals(kAiQueue), 0, "nothing before the start");
  quorl::set_start_state(quorl::kStartRequested);
  std::vector<int> vi, ai;
  for (int i = 0; i < 6; i++) {
    rig.retrace();
    vi.push_back(rig.arrivals(kViQueue));
    ai.push_back(rig.arrivals(kAiQueue));
  }
  check_eq(vi, std::vector<int>{1, 0, 1, 0, 1, 0}, "VI messages on retraces 1, 3 and 5 after the start");
  check_eq(ai, std::vector<int>{1, 1, 1, 1, 1, 1}, "AI messages every retrace");
  // The message itself.
  for (int i = 0; i < 2; i++) rig.retrace();
  // Of the two retraces just played one posts a VI message, whichever way the count of two stands.
  tessim::deliver_pending_external_messages(rig.mem.rdram());
  // The target word is zeroed first, so the 0x44 read below must come from the receive.
  rig.mem.write_u32(0x80330000u, 0);
  tessim::receive_message(rig.mem.rdram(), kViQueue, 0x80330000u, 0);
  check_eq(rig.mem.read_u32(0x80330000u), 0x44u, "VI message");
}

void pacing_and_resync() {
  Rig& rig = *new Rig;
  rig.start();
  std::vector<uint64_t> deadlines;
  for (int i = 0; i < 6; i++) {
    deadlines.push_back(rig.clock.wait_for_sleep() / kMs);
    rig.retrace();
  }
  // A retrace lasts 16.67 ms, so the exact times 16.67, 33.33, 50, 66.67, 83.33 and 100 are
  // expected rounded up. The division by kMs truncates, so a deadline of 16.67 ms would read as 16
  // and fail.
  check_eq(deadlines, std::vector<uint64_t>{17, 34, 50, 67, 84, 100}, "60 Hz deadlines in whole milliseconds");

  // A 3-second stall: one retrace at once, then the next deadline follows the clock.
  const int before = g_vi_events.load();
  // At 60 Hz three seconds hold about 180 retraces, which the thread has to drop rather than play
  // in turn.
  const uint64_t stalled = rig.clock.wait_for_sleep() + 3000 * kMs;
  rig.clock.set(stalled);
  rig.finish_retrace();
  const uint64_t next = rig.clock.wait_for_sleep();
  check_eq(g_vi_events.load() - before, 1, "one retrace after the stall");
  check(next > stalled && next - stalled <= 17 * kMs,
        "the next deadline is one retrace after the stall, not a burst: " + std::to_string(next));
}

TEST(ViThread, DummyFramesBeforeTheStart) { SCENARIO(dummy_frames_before_start); }
TEST(ViThread, RegistersFollowThePendingStateOneRetraceLate) { SCENARIO(registers_follow_pending_state); }
TEST(ViThread, ViAndAiMessages) { SCENARIO(vi_and_ai_messages); }
TEST(ViThread, PacingAndResynchronisation) { SCENARIO(pacing_and_resync); }

// ---- the setters without the thread ---------------------------------------------------------------

TEST(ViState, SpecialFeatures) {
  testsupport::ConsoleMemory mem;
  write_mode(mem);
  const uint32_t c = 0x0001331E;  // the mode's control: anti-alias bits 0x300 set
  struct Case {
    uint32_t features, before, after;
  };
  // The low six feature bits form set and clear pairs: 0x01 and 0x02 for control bit 0x08, 0x04
  // and 0x08 for 0x04, 0x10 and 0x20 for 0x10. 0x40 clears 0x300 and sets 0x10000; 0x80 undoes
  // that, so 0x1001E becomes 0x1E plus the mode's 0x300, which is 0x31E. 0x42 and 0x05 check that
  // bits combine in one call.
  for (Case k : {Case{0x01, c & ~0x08u, c}, Case{0x02, c, c & ~0x08u}, Case{0x04, c & ~0x04u, c},
                 Case{0x08, c, c & ~0x04u}, Case{0x10, c & ~0x10u, c}, Case{0x20, c, c & ~0x10u},
                 Case{0x42, c, (c & ~0x10308u) | 0x10000}, Case{0x05, c & ~0x0Cu, c},
                 Case{0x80, 0x1001E, 0x31E}}) {
    SCOPED_TRACE(fake::hex(k.features));
    // Start from `before`: set it through a mode record with that control.
    mem.write_u32(kMode + tessim::video_mode::kControl, k.before);
    tessim::set_vi_mode(mem.rdram(), kMode);
    mem.write_u32(kMode + tessim::video_mode::kControl, c);  // the mode's bits 0x80 restores
    tessim::set_vi_special_features(k.features);
    EXPECT_EQ(tessim::pending_vi_control(), k.after);
  }
}

TEST(ViState, SpecialFeatureRestoringAntiAliasBeforeAnyMode) {
  // A fresh process: no mode has ever been set there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style starts the test program anew for the child, so a mode set by an earlier
  // test cannot reach it. 0x80 then has no mode record to take anti-alias bits from and must still
  // remove the 0x10000 that 0x40 set, leaving 0.
  EXPECT_EXIT(
      {
        tessim::set_vi_special_features(0x40);
        tessim::set_vi_special_features(0x80);
        scenario::check_eq(tessim::pending_vi_control(), 0u, "control");
        platform::quick_exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ViState, VirtualToPhysical) {
  // Addresses from 0x80000000 to 0xBFFFFFFF lose their top three bits and others pass unchanged.
  // The cases sit on both edges: 0x7FFFFFFF and 0xC0000000 must come back as they are.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x80000000, 0x00000000}, {0x80123456, 0x00123456}, {0xA0123456, 0x00123456},
      {0x9FFFFFFF, 0x1FFFFFFF}, {0xBFFFFFFF, 0x1FFFFFFF}, {0xC0000000, 0xC0000000},
      {0x7FFFFFFF, 0x7FFFFFFF}, {0x00123456, 0x00123456}, {0xFFFFFFFF, 0xFFFFFFFF}};
  for (auto [in, out] : cases) EXPECT_EQ(tessim::virtual_to_physical(in), out) << fake::hex(in);
}

}  // namespace vi_test
}  // namespace
