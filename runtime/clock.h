#pragma once
// Console time and the clock behind it.
//
// The console counts time in ticks of 46.875 MHz. Here every console time counts from one
// steady-clock time point, `process_start_time`, taken during static initialisation (so console
// time starts with the program, not with the game's boot).
//
// Everything that reads the time, sleeps or waits with a time limit on behalf of console time
// (the Timer Thread, the VI Thread, the main loop's 1 ms sleeps) goes through the installed
// `Clock`. The default is the steady clock; tests install a clock they step by hand.
#include <chrono>
#include <cstdint>
#include <functional>

namespace tessim {

// The time origin of console time.
extern const std::chrono::steady_clock::time_point process_start_time;

constexpr uint64_t kTicksPerSecond = 46'875'000;

// Integer conversions between nanoseconds and ticks, in the console library's order of
// operations (1 ms is exactly 46,875 ticks; the truncations are part of the result).
constexpr uint64_t ticks_from_ns(uint64_t ns) { return ((ns / 1000) * 46875) / 1000; }
constexpr uint64_t ns_from_ticks(uint64_t ticks) { return ((ticks * 1000) / 46875) * 1000; }

// The time source of console time. Deadlines are absolute times of this clock (nanoseconds since
// the origin), so a clock that is stepped while a thread prepares its wait cannot stretch it.
class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds since `process_start_time`.
  virtual uint64_t now_ns() = 0;
  // Puts the calling thread to sleep until this clock reaches `deadline_ns`.
  virtual void sleep_until_ns(uint64_t deadline_ns) = 0;
  // Waits for an event until this clock reaches `deadline_ns`. `try_wait` is the event's own
  // timed wait (a time-out in microseconds, true when the event came): the steady clock hands it
  // the whole remaining time, a stepped clock calls it in short real slices until its own time
  // has reached the deadline. Gives true when the event came.
  virtual bool wait_until(const std::function<bool(int64_t timeout_us)>& try_wait,
                          uint64_t deadline_ns) = 0;

  void sleep_ns(uint64_t ns) { sleep_until_ns(now_ns() + ns); }
};

// The steady clock (the default).
Clock& steady_clock();
// The installed clock.
Clock& clock();
// Installs `c` (not owned; it must outlive every thread that uses time). Null puts the steady
// clock back. Install before starting the threads that use it.
void set_clock(Clock* c);

// ---- console time (behind osGetCount and osGetTime) --------------------------------------------

// Nanoseconds since the origin.
inline uint64_t elapsed_since_start() { return clock().now_ns(); }
// The origin.
inline std::chrono::steady_clock::time_point start_time_point() { return process_start_time; }
// The 64-bit tick count since the origin.
inline uint64_t get_time() { return ticks_from_ns(elapsed_since_start()); }
// The tick count truncated to 32 bits: it wraps every 2^32 ticks (about 91.63 s).
inline uint32_t get_count() { return static_cast<uint32_t>(get_time()); }
// The calling thread sleeps `n` milliseconds.
inline void sleep_milliseconds(uint32_t n) { clock().sleep_ns(uint64_t{n} * 1'000'000); }

}  // namespace tessim
