#pragma once
// Lavapipe tests of the workload queue: a renderer rig with the queue started, a present side
// the test drives, bounded waits on what the workload thread publishes, and read-backs of the
// shared render targets.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "renderer/frame/shared_queue_resources.h"
#include "renderer/frame/workload_queue.h"
#include "tests/renderer/frame/raster_shaders_fixture.h"
#include "tests/renderer/support/renderer_rig.h"

namespace frametest {

using namespace std::chrono_literals;

// What a test waits for at most.
constexpr auto kBound = 20s;

// The present side as the test plays it. Every wait is recorded; `onWait` runs in it (on the
// workload thread); while closed it blocks until opened or the queue stops.
class PresentStandIn : public PresentProgress {
public:
    void waitForPresentId(uint64_t id) override {
        std::unique_lock<std::mutex> lock(mutex);
        ids.push_back(id);
        changed.notify_all();
        while (closed && !(queue != nullptr && queue->running.load() == 0)) changed.wait_for(lock, 1ms);
        if (onWait) onWait();
    }
    void close() {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex);
        closed = false;
        changed.notify_all();
    }
    // Until `count` waits have begun (bounded).
    bool waitForWaits(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kBound, [&] { return ids.size() >= count; });
    }
    std::vector<uint64_t> recorded() {
        std::lock_guard<std::mutex> lock(mutex);
        return ids;
    }

    const WorkloadQueue *queue = nullptr;
    std::function<void()> onWait;

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint64_t> ids;
    bool closed = false;
};

class QueueTest : public RasterShadersTest {
protected:
    void TearDown() override {
        rig.reset();
        LavapipeTest::TearDown();
    }

    // The rig with a started queue; with the stand-in as its present side when asked.
    void startRig(bool withPresent = false, WorkloadQueue::Clock clock = {}) {
        rendertest::RendererRig::QueueSetup setup;
        setup.present = withPresent ? &present : nullptr;
        setup.clock = std::move(clock);
        rig = std::make_unique<rendertest::RendererRig>(device(), *shaders_, setup);
        present.queue = rig->queue.get();
    }
    WorkloadQueue &queue() { return *rig->queue; }
    SharedQueueResources &shared() { return *rig->shared; }

    // Until the Workload of that id was processed (bounded), then until the round has ended.
    bool waitProcessed(uint64_t id) {
        {
            std::unique_lock<std::mutex> lock(queue().idMutex);
            if (!queue().idCondition.wait_for(lock, kBound, [&] { return queue().lastProcessedId >= id; })) {
                return false;
            }
        }
        queue().waitForIdle();
        return true;
    }
    uint64_t lastProcessedId() {
        std::lock_guard<std::mutex> lock(queue().idMutex);
        return queue().lastProcessedId;
    }
    void setUserConfig(const std::function<void(UserConfiguration &)> &change) {
        UserConfiguration user;
        {
            std::lock_guard<std::mutex> lock(shared().mutex);
            user = shared().userConfig;
        }
        change(user);
        shared().setUserConfig(user, false);
    }

    // A target of the shared manager, or null when the workload thread made none of that key.
    RenderTarget *sharedTarget(uint32_t address, uint32_t width, uint32_t siz, uint32_t usage) {
        std::lock_guard<std::mutex> lock(shared().cacheMutex);
        const RenderTargetKey key = {address, width, siz, usage};
        auto found = shared().renderTargetManager.targets.find(key.hash());
        return found != shared().renderTargetManager.targets.end() ? found->second.get() : nullptr;
    }
    // The RGBA8 pixels of a colour target, row by row; empty when there is none. The queue must
    // be idle.
    std::vector<uint32_t> readColorTarget(uint32_t address, uint32_t width, uint32_t siz, uint32_t &outWidth,
                                          uint32_t &outHeight) {
        std::lock_guard<std::mutex> targets(shared().targetsMutex);
        RenderTarget *target = sharedTarget(address, width, siz, RenderTarget::UsageColor);
        if (target == nullptr || target->isEmpty()) return {};
        outWidth = target->width;
        outHeight = target->height;
        std::unique_ptr<RenderBuffer> buffer = readbackBuffer(uint64_t(outWidth) * outHeight * 4);
        {
            RenderWorkerExecution execution(worker());
            copyTextureOut(execution.commandList(), target->readableTexture(), RenderFormat::R8G8B8A8_UNORM, outWidth,
                           outHeight, buffer.get());
        }
        return readBack<uint32_t>(buffer.get(), size_t(outWidth) * outHeight);
    }

    PresentStandIn present;
    std::unique_ptr<rendertest::RendererRig> rig;
};

} // namespace frametest
