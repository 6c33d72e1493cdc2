// Frames between game frames as the player sees them: the game runs at 30 Hz and the display at
// 60 Hz; a triangle whose vertices move by themselves (a matrix group with vertex deltas), or
// whose model-view translation moves it (a group that interpolates translation, or the default
// group with its automatic modes), is drawn part-way in the generated frame. Every presented
// frame is read back from the window's swap chain through the present hook.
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
// Translation, rotation, scale and skew on, nothing else.
constexpr uint32_t kTranslationGroup = 1u | 1u << 3 | 1u << 5 | 1u << 7 | 1u << 9;
constexpr uint32_t kModelView = 0x41300;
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
    // The triangle at x = 40 moved `dx` right by its model-view matrix; in a group that
    // interpolates translation, or (groupId 0) in the default group.
    void runTranslatedTriangle(float dx, uint32_t groupId) {
        Frame frame;
        frame.list.colorImage(0, 2, kWidth, kA);
        frame.fill(uint32_t(kBlue16) << 16 | kBlue16, 0, 0, kWidth, kHeight);
        frame.mode(0);
        frame.combine(Shade);
        if (groupId != 0) {
            frame.extended(ExtendedMatrixGroup, groupId);
            frame.list.raw(kTranslationGroup, 0);
        }
        frame.image.matrix(kModelView, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, dx, 0, 0, 1});
        frame.list.modelView(kModelView);
        frame.triangle(40, kTop, int16_t(40 + kWide), kTop, 40, kBottom, 0, kGreen);
        frame.finish(*rig);
        rig->runTask(kList);
        ASSERT_TRUE(waitProcessed(rig->state->workloadCounter));
    }
    // The frames presented for the game frame just run: its generated frame and the one at its
    // own place.
    std::vector<Picture> presentGenerated(const VIRegisters &vi) {
        const size_t first = frameCount();
        rig->state->updateScreen(vi, true);
        if (!waitFrames(first + 2)) return {};
        // A frame is copied out in the hook, before its commands ran: the present thread counts it
        // as presented once they have.
        if (!waitAllPresented()) return {};
        return picturesFrom(first);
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

TEST_F(InterpolationWindow, AGroupThatInterpolatesTranslationIsDrawnHalfWayByItsMatrix) {
    startGame(60);
    const VIRegisters atA = pictureRegisters(kA);
    runTranslatedTriangle(0.0f, kGroupId);
    const Picture before = show(atA);
    runTranslatedTriangle(10.0f, kGroupId);
    const std::vector<Picture> shown = presentGenerated(atA);
    ASSERT_EQ(shown.size(), 2u);

    const uint32_t row = before.height / 2;
    const Span a = greenSpan(before, row), b = greenSpan(shown[0], row), c = greenSpan(shown[1], row);
    ASSERT_GE(a.first, 0) << "no triangle in the first frame";
    ASSERT_GE(b.first, 0) << "no triangle in the generated frame";
    ASSERT_GE(c.first, 0) << "no triangle at the new place";
    const double step = double(c.first - a.first);
    ASSERT_GT(step, 5.0) << "the game frames did not move the triangle";
    EXPECT_NEAR(c.last - a.last, step, 2.0) << "both edges move alike";
    EXPECT_NEAR(b.first - a.first, step / 2, 1.5) << "left edge: " << a.first << " " << b.first << " " << c.first;
    EXPECT_NEAR(b.last - a.last, step / 2, 1.5) << "right edge: " << a.last << " " << b.last << " " << c.last;
}

TEST_F(InterpolationWindow, TheDefaultGroupSmoothsASteadyMotionFromItsSecondStep) {
    startGame(60);
    const VIRegisters atA = pictureRegisters(kA);
    runTranslatedTriangle(0.0f, 0);
    const Picture first = show(atA);
    // The first step has nothing to resemble: drawn at its new place at once.
    runTranslatedTriangle(10.0f, 0);
    const std::vector<Picture> second = presentGenerated(atA);
    ASSERT_EQ(second.size(), 2u);
    // The same step again: interpolated.
    runTranslatedTriangle(20.0f, 0);
    const std::vector<Picture> third = presentGenerated(atA);
    ASSERT_EQ(third.size(), 2u);

    const uint32_t row = first.height / 2;
    const Span a = greenSpan(first, row), b0 = greenSpan(second[0], row), b1 = greenSpan(second[1], row);
    const Span c0 = greenSpan(third[0], row), c1 = greenSpan(third[1], row);
    for (const Span &s : {a, b0, b1, c0, c1}) ASSERT_GE(s.first, 0) << "a frame without the triangle";
    const double step = double(c1.first - a.first) / 2;
    ASSERT_GT(step, 5.0) << "the game frames did not move the triangle";
    EXPECT_NEAR(b1.first - a.first, step, 1.5);
    EXPECT_NEAR(b0.first - a.first, step, 1.5) << "the second game frame is drawn unsmoothed";
    EXPECT_NEAR(c0.first - a.first, 1.5 * step, 1.5) << a.first << " " << c0.first << " " << c1.first;
    EXPECT_NEAR(c0.last - a.last, 1.5 * step, 1.5) << a.last << " " << c0.last << " " << c1.last;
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
