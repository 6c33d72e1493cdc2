#pragma once

// The renderer's time base and a sleep that hits its deadline to well under a millisecond where
// the system's sleep is coarser: it sleeps in short steps while the remaining time exceeds the
// expected length of one step (learnt per thread), then spins on the clock.

#include <cstdint>
#include <functional>

namespace Vexel {

// The monotonic clock as signed nanoseconds.
int64_t steadyClockNow();

// (end - start) / 1000, truncated: nanoseconds to microseconds.
int64_t microsecondsBetween(int64_t start, int64_t end);

// Sleeps the calling thread until the steady clock reaches the deadline (nanoseconds).
void steadySleepUntil(int64_t deadline);

// Suspends the calling thread for that many milliseconds.
void sleep_milliseconds(uint32_t milliseconds);

// What a thread has learnt about its short sleeps (seconds). Welford's running mean and sum of
// squared deviations; the estimate is the mean plus two standard deviations.
struct PreciseSleepStatistics {
    double estimate = 0.0001;
    double mean = 0.0001;
    double m2 = 0.0;
    uint64_t count = 1;
};

// The calling thread's statistics.
PreciseSleepStatistics &preciseSleepStatistics();

using PreciseClock = std::function<int64_t()>;
using PreciseSleep = std::function<void(int64_t deadline)>;

// Returns once `now` has reached the deadline (nanoseconds); at once when it already has. Sleeps
// go through `sleepUntil` in steps of 0.1 ms; steps measured under 2 ms update the calling
// thread's statistics.
void preciseSleepUntil(int64_t deadline, const PreciseClock &now = steadyClockNow,
                       const PreciseSleep &sleepUntil = steadySleepUntil);

} // namespace Vexel
