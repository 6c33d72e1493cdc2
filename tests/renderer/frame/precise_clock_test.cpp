#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "renderer/frame/precise_clock.h"

namespace {
namespace precise_clock_test {

using namespace Vexel;

// A clock that moves only when read (spinning) or slept on; every sleep lasts `sleepLength`.
struct FakeTime {
    int64_t time = 1'000'000'000;
    int64_t perRead = 1'000;
    int64_t sleepLength = 0;
    int sleeps = 0;

    PreciseClock clock() {
        return [this] { return time += perRead; };
    }
    PreciseSleep sleep() {
        return [this](int64_t) {
            ++sleeps;
            time += sleepLength;
        };
    }
};

// Each case runs on a thread of its own, so that it starts from fresh statistics.
template <typename F>
void onFreshThread(F f) {
    std::thread thread(f);
    thread.join();
}

TEST(PreciseSleep, StatisticsRules) {
    struct Case {
        const char *name;
        int64_t deadlineAhead, sleepLength;
        int sleeps;
        uint64_t count;
        double mean, m2;
    };
    // The second case: observed 1 ms; count 2, mean 0.0001 + 0.0009 / 2, m2 = 0.0009 * 0.00045 and
    // the deviation divides m2 by 1.
    const Case cases[] = {
        {"past deadline", -5'000, 1'000'000, 0, 1, 0.0001, 0.0},
        {"closer than the estimate spins", 50'000, 1'000'000, 0, 1, 0.0001, 0.0},
        {"first counted sleep", 1'050'000, 1'000'000 - 2'000, 1, 2, 0.00055, 0.0009 * 0.00045},
        {"long sleeps are not counted", 3'500'000, 3'000'000 - 2'000, 2, 1, 0.0001, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        onFreshThread([&] {
            FakeTime fake;
            fake.sleepLength = c.sleepLength; // plus the two clock reads of each step
            const int64_t before = fake.time;
            const int64_t deadline = fake.time + c.deadlineAhead;
            preciseSleepUntil(deadline, fake.clock(), fake.sleep());
            const PreciseSleepStatistics &s = preciseSleepStatistics();
            EXPECT_EQ(fake.sleeps, c.sleeps);
            EXPECT_EQ(s.count, c.count);
            EXPECT_NEAR(s.mean, c.mean, 1e-12);
            EXPECT_NEAR(s.m2, c.m2, 1e-15);
            EXPECT_NEAR(s.estimate, s.mean + 2.0 * std::sqrt(s.count > 1 ? s.m2 / double(s.count - 1) : 0.0), 1e-12);
            if (c.deadlineAhead > 0) {
                EXPECT_GE(fake.time, deadline);
            } else {
                EXPECT_EQ(fake.time, before + fake.perRead); // one clock read, no spinning
            }
        });
    }
}

TEST(PreciseSleep, StatisticsStayWithTheirThread) {
    onFreshThread([] {
        FakeTime fake;
        fake.sleepLength = 500'000;
        preciseSleepUntil(fake.time + 2'000'000, fake.clock(), fake.sleep());
        EXPECT_GT(preciseSleepStatistics().count, 1u);
        onFreshThread([] { EXPECT_EQ(preciseSleepStatistics().count, 1u); });
    });
}

TEST(PreciseSleep, RealSleepEndsAtItsDeadline) {
    const int64_t start = steadyClockNow();
    const int64_t deadline = start + 5'000'000;
    preciseSleepUntil(deadline);
    const int64_t end = steadyClockNow();
    EXPECT_GE(end, deadline);
    EXPECT_LT(end - deadline, 250'000'000) << "a loaded machine may overshoot, not by a quarter second";
}

TEST(PreciseSleep, MicrosecondsTruncate) {
    EXPECT_EQ(microsecondsBetween(1'000, 3'999), 2);
    EXPECT_EQ(microsecondsBetween(5'000, 1'500), -3);
}

}  // namespace precise_clock_test
} // namespace
