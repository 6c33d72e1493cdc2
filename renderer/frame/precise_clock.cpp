/*
 * Wraps the standard steady clock and sleeps, and builds a precise wait on them. The wait learns
 * how long its short sleeps really take and stops sleeping once the time left might not cover
 * another. The learnt figures are thread-local, so they carry over between waits without a lock.
 */
#include "renderer/frame/precise_clock.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace Vexel {

namespace {

constexpr int64_t SleepStep = 100'000;         // nanoseconds
constexpr double LongestCountedSleep = 0.002;  // seconds; longer sleeps were preempted

} // namespace

int64_t steadyClockNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t microsecondsBetween(int64_t start, int64_t end) { return (end - start) / 1000; }

void steadySleepUntil(int64_t deadline) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(deadline))));
}

void sleep_milliseconds(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

PreciseSleepStatistics &preciseSleepStatistics() {
    thread_local PreciseSleepStatistics statistics;
    return statistics;
}

void preciseSleepUntil(int64_t deadline, const PreciseClock &now, const PreciseSleep &sleepUntil) {
    const int64_t start = now();
    if (deadline - start < 0) {
        return;
    }
    PreciseSleepStatistics &s = preciseSleepStatistics();
    double remaining = double(deadline - start) / 1e9;
    int64_t previous = start;
    while (remaining > s.estimate) {
        sleepUntil(now() + SleepStep);
        const int64_t current = now();
        const double observed = double(current - previous) / 1e9;
        previous = current;
        remaining -= observed;
        // A longer sleep still reduced the remaining time above; it is only kept out of the
        // statistics.
        if (observed < LongestCountedSleep) {
            ++s.count;
            const double delta = observed - s.mean;
            s.mean += delta / double(s.count);
            s.m2 += delta * (observed - s.mean);
            // The count starts at 1, so the divisor is at least 1 here. A first sleep of 0.3 ms
            // moves the mean from 0.1 to 0.2 ms and the estimate to about 0.48 ms.
            const double stddev = std::sqrt(s.m2 / double(s.count - 1));
            s.estimate = s.mean + 2.0 * stddev;
        }
    }
    // Spins through the remainder; if the last sleep overshot the deadline, this ends at once.
    while (now() < deadline) {
    }
}

} // namespace Vexel
