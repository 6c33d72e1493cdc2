// Frames between game frames as the player sees them: the game runs at 30 Hz and the display at
// 60 Hz; a triangle whose vertices move by themselves (a matrix group with vertex deltas) is
// drawn half-way in the generated frame. Every presented frame is read back from the window's
// swap chain through the present hook.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "renderer/display/extended_commands.h"
#include "tests/renderer/frame/present_window_fixture.h"

namespace {
namespace interpolation_window_test {

using namespace Vexel;
using namespace frametest;
using rendertest::Frame;
using namespace rendertest::frames;

constexpr uint32_t kGroupId = 21;
// The group word: push, translation, rotation, scale and skew on (two bits each from bit 3),
// vertex deltas on (bits 13-14); no decomposition, matched by id.
constexpr uint32_t kVelocityGroup = 1u | 1u << 3 | 1u << 5 | 1u << 7 | 1u << 9 | 1u << 13;
constexpr uint32_t kGreen = 0x00FF00FF;
constexpr int16_t kTop = 40, kBottom = 200, kWide = 120;

// Where a row of the picture turns green and where it stops.
struct Span {
    int first = -1, last = -1;
};
Span greenSpan(const Picture &picture, uint32_t y) {
    Span span;
    for (uint32_t x = 0; x < picture.width; ++x) {
        const Rgb c = picture.at(x, y);
        if (c.g > 200 && c.r < 60 && c.b < 60) {
            if (span.first < 0) span.first = int(x);
            span.last = int(x);
        }
    }
    return span;
}

class InterpolationWindow : public PresentWindow {
protected:
    void startGame(uint32_t targetRate) {
        startPresenting([this] { return now += 1000; }, [] { return int64_t(1000); });
        setUserConfig([&](UserConfiguration &u) {
            u.refreshRate = targetRate != 0 ? UserConfiguration::RefreshRate::Manual
                                            : UserConfiguration::RefreshRate::Original;
            u.refreshRateTarget = int32_t(targetRate);
        });
        for (uint32_t &count : rig->state->viHistory.counts) count = 2; // two VI updates a frame: 30 Hz
    }
    // A blue image with a flat green triangle in the vertex-delta group, its left edge at x.
    void runTriangleAt(int16_t x) {
        Frame frame;
        frame.list.colorImage(0, 2, kWidth, kA);
        frame.fill(uint32_t(kBlue16) << 16 | kBlue16, 0, 0, kWidth, kHeight);
        frame.mode(0);
        frame.combine(Shade);
        frame.extended(ExtendedMatrixGroup, kGroupId);
        frame.list.raw(kVelocityGroup, 0);
        frame.list.modelView(kIdentity);
        frame.triangle(x, kTop, int16_t(x + kWide), kTop, x, kBottom, 0, kGreen);
        frame.finish(*rig);
        rig->runTask(kList);
        ASSERT_TRUE(waitProcessed(rig->state->workloadCounter));
    }
    // Until the present thread has drawn every generated frame of the current slot (bounded).
    bool waitAllPresented() {
        SharedQueueResources &shared = *rig->shared;
        std::unique_lock<std::mutex> lock(shared.interpolationMutex);
        const InterpolationSlot &slot = shared.interpolationSlots[shared.interpolationSlotIndex];
        return shared.interpolationCondition.wait_for(lock, kBound, [&] {
            return slot.generated > 0 && slot.presented >= slot.generated;
        });
    }
    std::vector<Picture> picturesFrom(size_t first) {
        std::lock_guard<std::mutex> lock(captures.mutex);
        std::vector<Picture> pictures;
        for (size_t f = first; f < captures.frames.size(); ++f) pictures.push_back(pictureOf(captures.frames[f]));
        return pictures;
    }

    std::atomic<int64_t> now{0};
};

TEST_F(InterpolationWindow, TheGeneratedFrameShowsMovingVerticesHalfWay) {
    startGame(60);
    const VIRegisters atA = pictureRegisters(kA);
    runTriangleAt(40);
    const Picture before = show(atA);
    const size_t first = frameCount();

    // 10 pixels right: the frame at weight 0.5, then the one at the new place.
    runTriangleAt(50);
    rig->state->updateScreen(atA, true);
    ASSERT_TRUE(waitFrames(first + 2));
    // A frame is copied out in the hook, before its commands ran: the present thread counts it as
    // presented once they have.
    ASSERT_TRUE(waitAllPresented());
    const std::vector<Picture> shown = picturesFrom(first);
    ASSERT_EQ(shown.size(), 2u);

    // The game picture's scale on the window, from the two game frames' left edges.
    const uint32_t row = before.height / 2;
    const Span a = greenSpan(before, row), c = greenSpan(shown[1], row), b = greenSpan(shown[0], row);
    ASSERT_GE(a.first, 0) << "no triangle in the first frame";
    ASSERT_GE(c.first, 0) << "no triangle at the new place";
    ASSERT_GE(b.first, 0) << "no triangle in the generated frame";
    const double step = double(c.first - a.first);
    ASSERT_GT(step, 5.0) << "the game frames did not move the triangle";
    EXPECT_NEAR(c.last - a.last, step, 2.0) << "both edges move alike";
    // Half-way at both edges.
    EXPECT_NEAR(b.first - a.first, step / 2, 1.5) << "left edge: " << a.first << " " << b.first << " " << c.first;
    EXPECT_NEAR(b.last - a.last, step / 2, 1.5) << "right edge: " << a.last << " " << b.last << " " << c.last;
}

TEST_F(InterpolationWindow, FollowingTheGameEachPositionIsPresentedOnce) {
    startGame(0);
    const VIRegisters atA = pictureRegisters(kA);
    runTriangleAt(40);
    const Picture before = show(atA);
    const size_t first = frameCount();
    runTriangleAt(50);
    const Picture after = show(atA);
    EXPECT_EQ(frameCount(), first + 1);
    const uint32_t row = before.height / 2;
    const Span a = greenSpan(before, row), c = greenSpan(after, row);
    ASSERT_GE(a.first, 0);
    ASSERT_GE(c.first, 0);
    EXPECT_GT(c.first - a.first, 5) << "the second frame shows the new place";
    EXPECT_NEAR(c.last - a.last, c.first - a.first, 2.0);
    std::lock_guard<std::mutex> lock(sleepMutex);
    EXPECT_TRUE(sleeps.empty()) << "no generated frames, no pacing";
}

} // namespace interpolation_window_test
} // namespace
