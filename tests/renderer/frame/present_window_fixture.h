#pragma once
// Lavapipe tests in a real SDL window: the renderer rig with its present queue drawing into the
// window's swap chain, every drawn frame copied out through the present hook, and readers of the
// copies. Without a display the programs run on a private Xvfb; they fail when no window can be
// made.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "renderer/frame/application_window.h"
#include "renderer/frame/inspector.h"
#include "tests/renderer/frame/present_fixture.h"
#include "tests/renderer/support/frame_builder.h"
#include "tests/renderer/support/pixel_reference.h"

namespace frametest {

using namespace Vexel;

// Image addresses and RGBA16 words of the pictures the window tests draw.
constexpr uint32_t kA = 0x100000, kDepth = 0x140000, kB = 0x180000, kC = 0x200000;
constexpr uint16_t kRed16 = 0xF801, kGreen16 = 0x07C1, kBlue16 = 0x003F, kWhite16 = 0xFFFF;

// Copies every drawn frame out of the swap texture; a frame waits in the hook while more frames
// were drawn than `allowed`.
struct Captures {
    struct Frame {
        std::unique_ptr<RenderBuffer> buffer;
        uint32_t width = 0, height = 0;
    };
    std::mutex mutex;
    std::condition_variable changed;
    RenderDevice *device = nullptr;
    std::vector<Frame> frames;
    size_t allowed = std::numeric_limits<size_t>::max();
};
inline Captures captures;

inline void captureFrame(RenderCommandList *list, RenderFramebuffer *framebuffer, RenderTexture *texture) {
    Captures::Frame frame;
    frame.width = framebuffer->getWidth();
    frame.height = framebuffer->getHeight();
    RenderBufferDesc desc;
    desc.size = uint64_t(frame.width) * frame.height * 4;
    desc.heapType = RenderHeapType::READBACK;
    std::unique_lock<std::mutex> lock(captures.mutex);
    frame.buffer = captures.device->createBuffer(desc);
    vulkantest::copyTextureOut(list, texture, RenderFormat::B8G8R8A8_UNORM, frame.width, frame.height,
                              frame.buffer.get());
    captures.frames.push_back(std::move(frame));
    captures.changed.notify_all();
    captures.changed.wait_for(lock, kBound, [] { return captures.frames.size() <= captures.allowed; });
}

struct Rgb {
    int r, g, b;
};
inline std::ostream &operator<<(std::ostream &out, const Rgb &c) { return out << c.r << "," << c.g << "," << c.b; }

// A picture read back from the swap chain (B8G8R8A8).
struct Picture {
    std::vector<uint32_t> pixels;
    uint32_t width = 0, height = 0;

    Rgb at(uint32_t x, uint32_t y) const {
        const uint32_t p = pixels[size_t(y) * width + x];
        return {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
    }
};

inline Rgb rgbOf16(uint16_t word) {
    const pixelref::Color c = pixelref::decodeRGBA16(word);
    return {int(std::lround(c[0] * 255)), int(std::lround(c[1] * 255)), int(std::lround(c[2] * 255))};
}

inline void expectColor(const Picture &picture, uint32_t x, uint32_t y, const Rgb &color, const char *what) {
    const Rgb got = picture.at(x, y);
    EXPECT_NEAR(got.r, color.r, 1) << what << " at " << x << "," << y << ": " << got;
    EXPECT_NEAR(got.g, color.g, 1) << what << " at " << x << "," << y << ": " << got;
    EXPECT_NEAR(got.b, color.b, 1) << what << " at " << x << "," << y << ": " << got;
}

// Wants no events, consumes none.
class QuietListener : public ApplicationWindow::Listener {
public:
    bool wantsWindowEvents() override { return wants; }
    bool sdlEventFilter(SDL_Event *event) override {
        seen.push_back(event->type == SDL_USEREVENT ? event->user.code : -1);
        return event->type == SDL_USEREVENT && event->user.code == consumedCode;
    }
    bool windowMessageFilter(uint32_t, uint64_t, int64_t) override { return false; }

    bool wants = false;
    int32_t consumedCode = -1;
    std::vector<int32_t> seen;
};

class PresentWindow : public frametest::PresentRigTest {
protected:
    static void SetUpTestSuite() {
        sdlReady_ = SDL_Init(SDL_INIT_VIDEO) == 0;
        if (!sdlReady_) sdlError_ = SDL_GetError();
        PresentRigTest::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        PresentRigTest::TearDownTestSuite();
        SDL_Quit();
    }
    void SetUp() override {
        PresentRigTest::SetUp();
        ASSERT_TRUE(sdlReady_) << "no display server: " << sdlError_;
        window = std::make_unique<ApplicationWindow>();
        ASSERT_TRUE(window->setupWithTitle("Velkor present test", &listener));
        presentWorker = std::make_unique<RenderWorker>(device(), "Present Graphics", RenderCommandListType::DIRECT);
        swapChain = presentWorker->commandQueue()->createSwapChain(window->windowHandle, 2, RenderFormat::B8G8R8A8_UNORM);
        ASSERT_TRUE(swapChain->isValid());
        {
            std::lock_guard<std::mutex> lock(captures.mutex);
            captures.device = device();
            captures.frames.clear();
            captures.allowed = std::numeric_limits<size_t>::max();
        }
        setPresentHook(&captureFrame);
    }
    void TearDown() override {
        releaseFrames();
        if (presentQueue != nullptr) presentQueue->stop();
        rig.reset();
        presentQueue.reset();
        setPresentHook(nullptr);
        {
            std::lock_guard<std::mutex> lock(captures.mutex);
            captures.frames.clear();
        }
        swapChain.reset();
        presentWorker.reset();
        window.reset();
        LavapipeTest::TearDown();
    }

    // The rig with the present queue running over the window; the resolution is the game's.
    // Pacing only records its deadlines.
    void startPresenting(PreciseClock presentClock = steadyClockNow, WorkloadQueue::Clock workloadClock = {}) {
        startPresentRig(
            [this](int64_t deadline) {
                std::lock_guard<std::mutex> lock(sleepMutex);
                sleeps.push_back(deadline);
                slept.notify_all();
            },
            std::move(presentClock), std::move(workloadClock));
        setUserConfig([](UserConfiguration &u) { u.resolution = UserConfiguration::Resolution::Original; });
        PresentQueueSetup setup;
        setup.window = window.get();
        setup.device = device();
        setup.swapChain = swapChain.get();
        setup.worker = presentWorker.get();
        setup.workloadQueue = rig->queue.get();
        setup.shared = rig->shared.get();
        setup.shaderLibrary = shaders_->library.get();
        setup.graphicsAPI = PresentQueueSetup::APIVulkan;
        presentQueue->start(setup);
    }
    void setPresentationMode(int32_t mode) {
        EnhancementConfiguration enhancement = rig->enhancement;
        enhancement.presentationMode = mode;
        rig->shared->setEnhancementConfig(enhancement);
    }

    // Until the present of that id was taken up (bounded).
    bool waitPresented(uint64_t id) {
        std::unique_lock<std::mutex> lock(presentQueue->idMutex);
        return presentQueue->idCondition.wait_for(lock, kBound, [&] { return presentQueue->presentedId >= id; });
    }
    size_t frameCount() {
        std::lock_guard<std::mutex> lock(captures.mutex);
        return captures.frames.size();
    }
    bool waitFrames(size_t count) {
        std::unique_lock<std::mutex> lock(captures.mutex);
        return captures.changed.wait_for(lock, kBound, [&] { return captures.frames.size() >= count; });
    }
    void holdFramesAfter(size_t count) {
        std::lock_guard<std::mutex> lock(captures.mutex);
        captures.allowed = count;
        captures.changed.notify_all();
    }
    void releaseFrames() { holdFramesAfter(std::numeric_limits<size_t>::max()); }
    bool waitSleeps(size_t count) {
        std::unique_lock<std::mutex> lock(sleepMutex);
        return slept.wait_for(lock, kBound, [&] { return sleeps.size() >= count; });
    }

    // A screen update, then the picture it drew.
    Picture show(const VIRegisters &vi, bool force = true) {
        const size_t before = frameCount();
        rig->state->updateScreen(vi, force);
        if (!waitPresented(rig->state->presentCounter)) {
            ADD_FAILURE() << "present " << rig->state->presentCounter << " was not taken up";
            return {};
        }
        std::lock_guard<std::mutex> lock(captures.mutex);
        if (captures.frames.size() <= before) {
            ADD_FAILURE() << "nothing was drawn";
            return {};
        }
        return pictureOf(captures.frames.back());
    }
    Picture pictureOf(const Captures::Frame &frame) {
        Picture picture;
        picture.width = frame.width;
        picture.height = frame.height;
        picture.pixels = readBack<uint32_t>(frame.buffer.get(), size_t(frame.width) * frame.height);
        return picture;
    }

    // A frame that fills each image in turn with one RGBA16 word, run as a graphics task and
    // processed by the workload thread.
    void runFills(std::initializer_list<std::pair<uint32_t, uint16_t>> fills) {
        PresentRigTest::runFills(fills);
        ASSERT_TRUE(waitProcessed(rig->state->workloadCounter));
    }

    static inline bool sdlReady_ = false;
    static inline const char *sdlError_ = "";
    QuietListener listener;
    std::unique_ptr<ApplicationWindow> window;
    std::unique_ptr<RenderWorker> presentWorker;
    std::unique_ptr<RenderSwapChain> swapChain;
    std::mutex sleepMutex;
    std::condition_variable slept;
    std::vector<int64_t> sleeps;
};

// The window tests with an inspector, made for the window's swap chain, installed in the present
// queue under its inspector mutex as the application does, and removed before the queue stops.
class InspectorWindowTest : public PresentWindow {
protected:
    void TearDown() override {
        if (presentQueue != nullptr) {
            std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
            presentQueue->inspector.reset();
        }
        PresentWindow::TearDown();
    }

    std::unique_ptr<Inspector> makeInspector() {
        return Inspector::create(device(), swapChain.get(), Inspector::APIVulkan, window->sdlWindow);
    }
    // The installed inspector; null when none could be made.
    Inspector *install() {
        std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
        presentQueue->inspector = makeInspector();
        return presentQueue->inspector.get();
    }
};

} // namespace frametest
