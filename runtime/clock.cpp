/*
 * Supplies console time from the steady clock, or from whatever clock set_clock has installed.
 * Deadlines and readings share process_start_time as their origin, so they can be compared
 * directly.
 */
#include "runtime/clock.h"

#include <atomic>
#include <thread>

namespace tessim {

const std::chrono::steady_clock::time_point process_start_time = std::chrono::steady_clock::now();

namespace {

class SteadyClock final : public Clock {
 public:
  uint64_t now_ns() override {
    auto d = std::chrono::steady_clock::now() - process_start_time;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  }
  void sleep_until_ns(uint64_t deadline_ns) override {
    std::this_thread::sleep_until(process_start_time + std::chrono::nanoseconds(deadline_ns));
  }
  // Rounds the remaining time down to whole microseconds: 1,500 ns left gives a time-out of 1. A
  // deadline already passed gives 0 instead of wrapping.
  bool wait_until(const std::function<bool(int64_t)>& try_wait, uint64_t deadline_ns) override {
    const uint64_t now = now_ns();
    const uint64_t remaining = deadline_ns > now ? deadline_ns - now : 0;
    return try_wait(static_cast<int64_t>(remaining / 1000));
  }
};

// Null stands for the steady clock, so clock() works before any set_clock call.
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& steady_clock() {
  // Never destroyed: detached threads keep reading the time until the process ends.
  static SteadyClock* c = new SteadyClock;
  return *c;
}

Clock& clock() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : steady_clock();
}

void set_clock(Clock* c) { g_clock.store(c, std::memory_order_release); }

}  // namespace tessim
