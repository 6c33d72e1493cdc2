// The present queue on lavapipe (validation on) in a real SDL window: frames recorded by the
// renderer rig, published by its State's screen updates and drawn by the "Vexel Present" thread
// into the swap chain, read back through the present hook; and the window's own rules (refresh
// rate, moves, the event filter) and the present-wait decision.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_vulkan.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "renderer/frame/application_window.h"
#include "tests/renderer/frame/present_window_fixture.h"

namespace {
namespace present_window_test {

using namespace Vexel;
using namespace frametest;
using frametest::pictureRegisters;
using rendertest::Frame;
using namespace rendertest::frames;

// ---- Rules ----

TEST(PresentRules, RefreshRatesEndingInNineAreRoundedUp) {
    const std::array<std::array<uint32_t, 2>, 7> cases = {
        {{59, 60}, {119, 120}, {239, 240}, {29, 30}, {143, 143}, {144, 144}, {60, 60}}};
    for (const auto &[reported, expected] : cases) EXPECT_EQ(roundedRefreshRate(reported), expected) << reported;
}

TEST(PresentRules, AFailedDisplayQueryKeepsTheRate) {
    ApplicationWindow detached; // no SDL window: no display to ask
    detached.currentRefreshRate = 75;
    testing::internal::CaptureStderr();
    detached.detectRefreshRate();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "GetMonitorInfo failed.\n");
    EXPECT_EQ(detached.refreshRate(), 75u);
}

TEST(PresentRules, PresentWaitFollowsTheCapabilityExceptVulkanOnNVIDIAWithSeveralDisplays) {
    struct Case {
        int32_t api;
        uint32_t vendor;
        int32_t monitors;
        bool capability, expected;
    };
    const Case cases[] = {
        {1, 0x10DE, 1, true, true},  {1, 0x10DE, 2, true, false}, {1, 0x10DE, 1, false, false},
        {0, 0x10DE, 2, true, true},  {1, 0x1002, 2, true, true},  {1, 0x1002, 1, false, false},
        {1, 0x8086, 3, true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decidePresentWait(c.api, c.vendor, c.monitors, c.capability), c.expected)
            << "api " << c.api << ", vendor " << c.vendor << ", " << c.monitors << " displays";
    }
}

TEST(PresentRules, PresentsArePacedOnlyAboveTheGamesRate) {
    struct Case {
        int64_t last;
        uint32_t target, source;
        int64_t deadline;
    };
    const Case cases[] = {
        {5000, 0, 30, 0},        {5000, 30, 30, 0},      {5000, 20, 30, 0},
        {0, 120, 30, 0},         {5000, 120, 30, 5000 + 8333333}, {5000, 144, 0, 5000 + 6944444},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pacedPresentDeadline(c.last, c.target, c.source), c.deadline)
            << c.target << " Hz over " << c.source << " Hz";
    }
}


TEST_F(PresentWindow, TheFirstFrameIsPillarboxedThenFillsTheResizedWindow) {
    constexpr uint16_t kClear = 0x4211, kDepthClear = 0x6CCC;
    // Xvfb reports no refresh rate, so the window keeps the one it had; the display rate follows it.
    window->currentRefreshRate = 75;
    startPresenting();
    Frame frame;
    frame.clearImages(kDepth, kDepthClear, kA, kClear);
    frame.mode(kZCompare | kZUpdate);
    frame.combine(Shade);
    frame.triangle(20, 20, 200, 20, 20, 200, -512, 0xFF0000FF);
    frame.triangle(100, 60, 300, 60, 100, 230, 256, 0x00FF00FF);
    frame.finish(*rig);
    rig->runTask(kList);

    const Rgb black = {0, 0, 0}, clear = rgbOf16(kClear), red = {255, 0, 0}, green = {0, 255, 0};
    struct Probe {
        const char *what;
        uint32_t x, y; // in the 320 x 240 image
        Rgb color;
    };
    const Probe probes[] = {
        {"clear", 5, 5, clear},          {"clear", 310, 30, clear},        {"clear", 30, 235, clear},
        {"nearer only", 40, 40, red},    {"farther only", 250, 80, green}, {"farther only", 105, 200, green},
        {"overlap", 110, 70, red},
    };

    const Picture wide = show(pictureRegisters(kA), false);
    ASSERT_EQ(wide.width, 1280u);
    ASSERT_EQ(wide.height, 720u);
    {
        std::lock_guard<std::mutex> lock(rig->shared->mutex);
        EXPECT_EQ(rig->shared->displayRefreshRate, 75u);
    }
    for (uint32_t y : {0u, 360u, 719u}) {
        expectColor(wide, 0, y, black, "left bar");
        expectColor(wide, 158, y, black, "left bar");
        expectColor(wide, 1121, y, black, "right bar");
        expectColor(wide, 1279, y, black, "right bar");
    }
    // Three window pixels per image pixel from x 160.
    for (const Probe &p : probes) expectColor(wide, 160 + 3 * p.x + 1, 3 * p.y + 1, p.color, p.what);

    {
        std::lock_guard<std::mutex> lock(rig->shared->mutex);
        rig->shared->swapChainSizeChanged = false;
    }
    SDL_SetWindowSize(window->sdlWindow, 640, 480);
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    int w = 0, h = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        SDL_PumpEvents();
        SDL_Vulkan_GetDrawableSize(window->sdlWindow, &w, &h);
        if (w == 640 && h == 480) break;
        SDL_Delay(5);
    }
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    const Picture square = show(pictureRegisters(kA));
    ASSERT_EQ(square.width, 640u);
    ASSERT_EQ(square.height, 480u);
    {
        std::lock_guard<std::mutex> lock(rig->shared->mutex);
        EXPECT_TRUE(rig->shared->swapChainSizeChanged);
        EXPECT_EQ(rig->shared->swapChainWidth, 640u);
        EXPECT_EQ(rig->shared->swapChainHeight, 480u);
    }
    // Two window pixels per image pixel from the window's corner: the picture's corner pixels
    // (those beside the edges, which the output filter blends with the border).
    expectColor(square, 2 * 1 + 1, 2 * 1 + 1, clear, "top left");
    expectColor(square, 2 * 318 + 1, 2 * 238 + 1, clear, "bottom right");
    for (const Probe &p : probes) expectColor(square, 2 * p.x + 1, 2 * p.y + 1, p.color, p.what);
}

TEST_F(PresentWindow, AnRDRAMImageShowsItsFourQuadrants) {
    startPresenting();
    const std::array<Rgb, 4> colors = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
    auto expectQuadrants = [&](const Picture &picture) {
        ASSERT_EQ(picture.width, 1280u);
        // The image's quadrant centres, three window pixels per image pixel from x 160.
        const uint32_t xs[2] = {160 + 3 * 80, 160 + 3 * 240}, ys[2] = {3 * 60, 3 * 180};
        for (int q = 0; q < 4; ++q) expectColor(picture, xs[q & 1], ys[q >> 1], colors[q], "quadrant");
        expectColor(picture, 100, 360, {0, 0, 0}, "bar");
    };

    // No GPU framebuffer at the VI origin: the image as RDRAM holds it.
    writeQuadrants(kC, 2, kWidth, kHeight, {kRed16, kGreen16, kBlue16, kWhite16});
    {
        SCOPED_TRACE("no GPU framebuffer");
        expectQuadrants(show(pictureRegisters(kC), false));
    }

    // A 32-bit picture over a 16-bit GPU framebuffer: shown from the GPU, unless the RDRAM view
    // is on.
    runFills({{kA, kGreen16}});
    writeQuadrants(kA, 3, kWidth, kHeight, {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF});
    const VIRegisters wide = pictureRegisters(kA, 3);
    const Picture gpu = show(wide);
    expectColor(gpu, 160 + 3 * 80, 3 * 60, {0, 255, 0}, "GPU framebuffer");
    expectColor(gpu, 160 + 3 * 240, 3 * 180, {0, 255, 0}, "GPU framebuffer");
    presentQueue->viewRDRAM = 1;
    {
        SCOPED_TRACE("RDRAM view");
        expectQuadrants(show(wide));
    }
}

TEST_F(PresentWindow, SkipBufferingAndTheDebuggersOverrideChooseTheFramebuffer) {
    startPresenting();
    // A draws first, B last: B is the back buffer the game just finished.
    runFills({{kA, kRed16}, {kB, kGreen16}});
    const VIRegisters atA = pictureRegisters(kA), atB = pictureRegisters(kB);
    const Rgb red = {255, 0, 0}, green = {0, 255, 0};
    struct Step {
        const char *what;
        int32_t mode;
        const VIRegisters &vi;
        int32_t overrideAddress; // -1 none
        Rgb shown;
    };
    const Step steps[] = {
        {"the VI shows B", 1, atB, -1, green},
        {"skip buffering: B, shown recently, over A at the VI origin", 1, atA, -1, green},
        {"console: the VI origin", 0, atA, -1, red},
        {"the override over skip buffering", 1, atB, int32_t(kA), red},
        {"no framebuffer at the override: the VI origin", 1, atA, int32_t(kC), red},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        setPresentationMode(step.mode);
        rig->state->debugger.viewFramebuffer = step.overrideAddress >= 0 ? 0 : -1;
        rig->state->debugger.viewedImageAddress = uint32_t(std::max(step.overrideAddress, 0));
        const Picture picture = show(step.vi);
        expectColor(picture, 640, 360, step.shown, "centre");
    }
}

TEST_F(PresentWindow, ARecordWithANewerOneWaitingIsNotDrawnYetPublished) {
    startPresenting();
    runFills({{kA, kRed16}});
    const VIRegisters vi = pictureRegisters(kA);
    State &state = *rig->state;
    // The first record waits in the hook while two more are published.
    holdFramesAfter(frameCount());
    state.updateScreen(vi, true);
    ASSERT_TRUE(waitFrames(1));
    // The target drawn is kept from the workload thread (which may drop every target) meanwhile.
    const bool unguarded = rig->shared->targetsMutex.try_lock();
    if (unguarded) rig->shared->targetsMutex.unlock();
    EXPECT_FALSE(unguarded);
    state.updateScreen(vi, true);
    state.updateScreen(vi, true);
    ASSERT_EQ(state.presentCounter, 3u);

    // The first goes on; the second is dropped for the third, which waits in the hook.
    holdFramesAfter(1);
    ASSERT_TRUE(waitFrames(2));
    {
        std::lock_guard<std::mutex> lock(presentQueue->idMutex);
        EXPECT_EQ(presentQueue->presentedId, 2u);
    }
    {
        SharedQueueResources &shared = *rig->shared;
        std::lock_guard<std::mutex> lock(shared.interpolationMutex);
        const InterpolationSlot &slot = shared.interpolationSlots[shared.interpolationSlotIndex];
        EXPECT_EQ(slot.presented, slot.total);
    }
    releaseFrames();
    ASSERT_TRUE(waitPresented(3));
    EXPECT_EQ(frameCount(), 2u);

    // Neither side waits on the dropped record: the next frame is processed and presented.
    runFills({{kA, kGreen16}});
    expectColor(show(vi), 640, 360, {0, 255, 0}, "next frame");
    std::lock_guard<std::mutex> lock(sleepMutex);
    EXPECT_TRUE(sleeps.empty()) << "no interpolation, no pacing";
}

TEST_F(PresentWindow, InterpolatedFramesAreShownOneDisplayPeriodApart) {
    // Each present reads the next microsecond; the workload thread's clock stands still, so that
    // no generated frame is late.
    std::atomic<int64_t> now{0};
    window->currentRefreshRate = 120; // Xvfb reports none
    startPresenting([&now] { return now += 1000; }, [] { return int64_t(1000); });
    setUserConfig([](UserConfiguration &u) { u.refreshRate = UserConfiguration::RefreshRate::Display; });
    for (uint32_t &count : rig->state->viHistory.counts) count = 2; // two VI updates a frame: 30 Hz
    const VIRegisters atA = pictureRegisters(kA);

    // The first picture: the display rate is not known yet when the frame is processed.
    runFills({{kA, kRed16}});
    expectColor(show(atA), 640, 360, {255, 0, 0}, "first frame");
    const size_t first = frameCount();

    // 120 Hz over 30 Hz: the frame and three generated ones, each a display period after the last.
    runFills({{kA, kGreen16}});
    rig->state->updateScreen(atA, true);
    ASSERT_TRUE(waitFrames(first + 4));
    ASSERT_TRUE(waitSleeps(4));
    SharedQueueResources &shared = *rig->shared;
    {
        std::unique_lock<std::mutex> lock(shared.interpolationMutex);
        const InterpolationSlot &slot = shared.interpolationSlots[shared.interpolationSlotIndex];
        // Every generated frame was shown, so the workload thread may draw into its target again.
        EXPECT_TRUE(shared.interpolationCondition.wait_for(lock, kBound, [&] { return slot.presented == 3; }));
        EXPECT_EQ(slot.total, 4u);
        EXPECT_EQ(slot.generated, 3u);
    }
    EXPECT_EQ(frameCount(), first + 4);
    {
        std::lock_guard<std::mutex> lock(captures.mutex);
        for (size_t f = first; f < captures.frames.size(); ++f) {
            expectColor(pictureOf(captures.frames[f]), 640, 360, {0, 255, 0}, f == first ? "the frame" : "a generated frame");
        }
    }
    constexpr int64_t kPeriod = 1000000000 / 120;
    std::lock_guard<std::mutex> lock(sleepMutex);
    EXPECT_EQ(sleeps, (std::vector<int64_t>{1000 + kPeriod, 2000 + kPeriod, 3000 + kPeriod, 4000 + kPeriod}));
}

TEST_F(PresentWindow, WindowMovesAreSeenOnce) {
    EXPECT_TRUE(window->detectWindowMoved());
    EXPECT_FALSE(window->detectWindowMoved());
    int x = 0, y = 0;
    SDL_GetWindowPosition(window->sdlWindow, &x, &y);
    SDL_SetWindowPosition(window->sdlWindow, x + 40, y + 30);
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    int nx = x, ny = y;
    while ((nx != x + 40 || ny != y + 30) && std::chrono::steady_clock::now() < deadline) {
        SDL_PumpEvents();
        SDL_GetWindowPosition(window->sdlWindow, &nx, &ny);
        if (nx != x + 40 || ny != y + 30) SDL_Delay(5);
    }
    ASSERT_EQ(nx, x + 40);
    EXPECT_TRUE(window->detectWindowMoved());
    EXPECT_FALSE(window->detectWindowMoved());
}

// The filter installed before ours: drops user events of code 2 and counts what it sees.
int previousCalls = 0;
int previousFilter(void *, SDL_Event *event) {
    ++previousCalls;
    return event->type == SDL_USEREVENT && event->user.code == 2 ? 0 : 1;
}

int pushUserEvent(int32_t code) {
    SDL_Event event = {};
    event.type = SDL_USEREVENT;
    event.user.code = code;
    return SDL_PushEvent(&event);
}

TEST_F(PresentWindow, TheEventFilterIsChainedInFrontOfThePreviousOne) {
    SDL_SetEventFilter(&previousFilter, nullptr);
    SDL_EventFilter filter = nullptr;
    void *data = nullptr;

    // A listener that wants no events gets no filter.
    window->sdlCheckFilterInstallation();
    EXPECT_FALSE(window->filterInstalled);
    ASSERT_TRUE(SDL_GetEventFilter(&filter, &data));
    EXPECT_EQ(filter, &previousFilter);

    {
        QuietListener developer;
        developer.wants = true;
        developer.consumedCode = 1;
        // Another view of the same window (SDL's first window would be taken without one).
        ApplicationWindow attached;
        attached.sdlWindow = window->sdlWindow;
        attached.setupFromHandle(window->windowHandle, &developer, 0);
        attached.sdlCheckFilterInstallation();
        ASSERT_TRUE(SDL_GetEventFilter(&filter, &data));
        EXPECT_EQ(data, &attached);

        struct Case {
            int32_t code;
            int pushed; // 0: dropped
            int previousCalls;
        };
        const Case cases[] = {{1, 0, 0}, {2, 0, 1}, {3, 1, 1}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.code);
            previousCalls = 0;
            EXPECT_EQ(pushUserEvent(c.code), c.pushed);
            EXPECT_EQ(previousCalls, c.previousCalls);
        }
        EXPECT_EQ(developer.seen, (std::vector<int32_t>{1, 2, 3}));
    }
    // Gone with the window: the previous filter is back.
    ASSERT_TRUE(SDL_GetEventFilter(&filter, &data));
    EXPECT_EQ(filter, &previousFilter);
    SDL_SetEventFilter(nullptr, nullptr);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

}  // namespace present_window_test
} // namespace
