#pragma once
// A clock for tests that moves only when the test steps it. Install it with tessim::set_clock
// before starting the threads that read the time; sleeps and timed waits on it end when the test
// has stepped the clock past their deadline.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "runtime/clock.h"

namespace testsupport {

class ManualClock final : public tessim::Clock {
 public:
  explicit ManualClock(uint64_t start_ns = 0) : now_(start_ns) {}

  uint64_t now_ns() override { return now_.load(std::memory_order_acquire); }

  void sleep_until_ns(uint64_t deadline_ns) override {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return now_ns() >= deadline_ns; });
  }

  bool wait_until(const std::function<bool(int64_t)>& try_wait, uint64_t deadline_ns) override {
    for (;;) {
      if (try_wait(200)) return true;
      if (now_ns() >= deadline_ns) return false;
    }
  }

  void advance_ns(uint64_t ns) { set_ns(now_ns() + ns); }
  void advance_ms(uint64_t ms) { advance_ns(ms * 1'000'000); }
  void set_ns(uint64_t ns) {
    {
      std::lock_guard lock(mutex_);
      now_.store(ns, std::memory_order_release);
    }
    cv_.notify_all();
  }

 private:
  std::atomic<uint64_t> now_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace testsupport
