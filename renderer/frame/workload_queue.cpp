// The workload queue's ring, its two threads, the per-Workload configuration snapshot and the
// pacing of generated frames.
#include "renderer/frame/workload_queue.h"

#include <algorithm>
#include <cmath>

#include "renderer/rhi/render_utilities.h"
#include "renderer/frame/precise_clock.h"
#include "renderer/shaders/shader_library.h"

namespace Vexel {

namespace {

constexpr float kGameAspectRatio = 4.0f / 3.0f;

PresentHook presentHook = nullptr;

} // namespace

ShutdownHook getShutdownHook() { return nullptr; }
DeviceCreatedHook getDeviceCreatedHook() { return nullptr; }
PresentHook getPresentHook() { return presentHook; }
void setPresentHook(PresentHook hook) { presentHook = hook; }

// Configuration

void computeWorkloadConfiguration(const UserConfiguration &user, uint32_t swapChainWidth, uint32_t swapChainHeight,
                                  uint32_t displayRefreshRate, WorkloadConfiguration &config) {
    using AspectRatio = UserConfiguration::AspectRatio;
    using Resolution = UserConfiguration::Resolution;
    using RefreshRate = UserConfiguration::RefreshRate;
    const bool sized = swapChainWidth != 0 && swapChainHeight != 0;
    config.gameAspectRatio = kGameAspectRatio;
    switch (user.aspectRatio) {
    case AspectRatio::Expand:
        // Expand widens but never narrows: 1920x1080 gives 1.778, while 1080x1920 gives 0.5625 and
        // is raised to 1.333.
        config.targetAspectRatio =
            sized ? std::max(kGameAspectRatio, float(swapChainWidth) / float(swapChainHeight)) : kGameAspectRatio;
        break;
    case AspectRatio::Manual: config.targetAspectRatio = float(user.aspectTarget); break;
    default: config.targetAspectRatio = kGameAspectRatio; break;
    }
    switch (user.extAspectRatio) {
    case AspectRatio::Expand: config.extendedAspectPercentage = 1.0f; break;
    case AspectRatio::Manual: {
        config.extendedAspectPercentage = 0.0f;
        const float t = float(user.extAspectTarget) - kGameAspectRatio;
        const float u = config.targetAspectRatio - kGameAspectRatio;
        // The part of the target's width beyond 4:3 that is used: a 16:9 target with an extended
        // aspect of 14:9 has t = 0.222 and u = 0.444, giving 0.5. A target no wider than 4:3
        // leaves the 0 set above, so u is never a zero divisor.
        if (sized && t > 0.0f && u > 0.0f) config.extendedAspectPercentage = std::clamp(t / u, 0.0f, 1.0f);
        break;
    }
    default: config.extendedAspectPercentage = 0.0f; break;
    }
    float scale = 1.0f;
    switch (user.resolution) {
    case Resolution::WindowIntegerScale:
        // Rounds up to whole multiples of 240 lines: 1080 gives 1319 / 240 = 5, and 720 gives 3.
        if (swapChainHeight != 0) scale = float(std::max(1u, (swapChainHeight + 239) / 240));
        break;
    case Resolution::Manual: scale = float(user.resolutionMultiplier); break;
    default: break;
    }
    config.aspectRatioScale = config.targetAspectRatio / kGameAspectRatio;
    config.resolutionScale = {config.aspectRatioScale * scale, scale, 0.0f, 0.0f};
    config.downsampleMultiplier = user.downsampleMultiplier;
    switch (user.refreshRate) {
    case RefreshRate::Display: config.targetRate = displayRefreshRate; break;
    case RefreshRate::Manual: {
        const uint32_t manual = uint32_t(std::max(0, user.refreshRateTarget));
        // A manual 144 on a 60 Hz display gives 60. Negative values have become 0, which turns off
        // frame matching and generation as in the default case.
        config.targetRate = displayRefreshRate != 0 ? std::min(manual, displayRefreshRate) : manual;
        break;
    }
    default: config.targetRate = 0; break;
    }
}

// Takes one consistent snapshot of the settings under the shared mutex, then acts on it with that
// mutex released. threadLoop calls it before working on the Workload's targets, so a rebuild
// doesn't fall into the middle of a frame.
void WorkloadQueue::applyConfiguration(WorkloadConfiguration &config) {
    SharedQueueResources &shared = *setup.shared;
    bool rebuild = false;
    bool changed = false;
    bool idleWork = false;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        const bool sizeChanged = shared.swapChainSizeChanged;
        shared.swapChainSizeChanged = false;
        computeWorkloadConfiguration(shared.userConfig, shared.swapChainWidth, shared.swapChainHeight,
                                     shared.displayRefreshRate, config);
        shared.resolutionScale = config.resolutionScale;
        shared.targetRate = config.targetRate;
        config.fixRectangleEdges = shared.enhancementConfig.fixLRWithScissor != 0;
        config.postBlendNoise = shared.emulatorConfig.postBlendNoise != 0;
        config.postBlendNoiseNegative = shared.emulatorConfig.postBlendNoiseNegative != 0;
        // The request is taken now: one made while the targets are being dropped is met by it.
        rebuild = shared.rebuildTargets || sizeChanged;
        shared.rebuildTargets = false;
        changed = shared.userConfigChanged;
        configurationSeen = changed;
        configurationVersion = shared.userConfigVersion;
        idleWork = shared.userConfig.idleWorkActive;
    }
    if (rebuild) {
        // The present thread may still show generated frames; the wait runs without the shared
        // mutex, which the present thread takes on its way to show them.
        {
            std::unique_lock<std::mutex> lock(shared.interpolationMutex);
            shared.interpolationCondition.wait(lock, [&] {
                const InterpolationSlot &slot = shared.interpolationSlots[shared.interpolationSlotIndex];
                return slot.presented >= slot.generated || running.load() == 0;
            });
        }
        // The present thread draws from the targets under the targets mutex.
        std::lock_guard<std::mutex> targets(shared.targetsMutex);
        {
            std::lock_guard<std::mutex> lock(shared.cacheMutex);
            // Cached framebuffers are built on the targets and so go first. targetsMutex is taken
            // before cacheMutex here; code that needs both has to keep that order.
            if (framebufferCache != nullptr) framebufferCache->reset();
            shared.renderTargetManager.destroyAll();
            shared.framebufferManager.clearTileCopies();
        }
        shared.interpolationTargets.clear();
    }
    if (changed) {
        std::lock_guard<std::mutex> lock(idleMutex);
        idleActive = idleWork;
        idleCondition.notify_all();
    }
}

// Pacing

int64_t InterpolationPacer::beginWorkload(bool interpolate, uint32_t sourceRate, uint32_t targetRate) {
    // Tells how many output frames a Workload gets. Each Workload adds targetRate to accumulated
    // and each output frame adds sourceRate to consumed, so fractions carry over. From 24 to 60,
    // 60 / 24 gives 2 frames with 12 left, then 72 / 24 gives 3 with 0 left. A change of rate or a
    // Workload without interpolation starts again from zero.
    if (!interpolate || sourceRate != lastSourceRate || targetRate != lastTargetRate) {
        accumulated = 0;
        consumed = 0;
        lastSourceRate = sourceRate;
        lastTargetRate = targetRate;
    }
    if (!interpolate) return 1;
    accumulated += targetRate;
    int64_t frames = (accumulated - consumed) / int64_t(sourceRate);
    // Generation ran ahead of the display in an earlier Workload, so one frame is dropped. Its
    // share is consumed all the same, which moves the other frames' weights on. A single frame
    // isn't dropped, and the flag then stays set.
    if (frames > 1 && skipNext) {
        consumed += sourceRate;
        frames -= 1;
        skipNext = false;
    }
    return frames;
}

// Gives the start and end of an output frame between the previous game frame at 0 and the current
// one at 1. From 24 to 60, the first Workload has 0 to 0.4 and 0.4 to 0.8; the second has 0
// (clamped from -0.2) to 0.2, then 0.2 to 0.6 and 0.6 to 1. It advances consumed, so it is called
// once per drawn frame.
void InterpolationPacer::nextWeights(uint32_t sourceRate, uint32_t targetRate, float &previous, float &current) {
    auto weight = [&] {
        return std::clamp(float(consumed + int64_t(targetRate) - accumulated) / float(targetRate), 0.0f, 1.0f);
    };
    previous = weight();
    consumed += sourceRate;
    current = weight();
}

// A frame is late if its turn has passed or an average frame no longer fits. With 40000 remaining
// and 20000 per frame, frame 1 is late at 25000, and also at 19000 if frames take 22000 on
// average, since 41000 exceeds 40000.
bool InterpolationPacer::isLate(uint32_t i, int64_t elapsed, int64_t perFrame, int64_t averageProcessing,
                                int64_t remaining) {
    return elapsed > int64_t(i) * perFrame || averageProcessing + elapsed > remaining;
}

// The queue

WorkloadQueue::WorkloadQueue(Clock clock_) : clock(std::move(clock_)) {
    for (Workload &workload : workloads) workload.reset();
}

// Clears running, wakes and joins both threads, then lets outside callers leave. The notifications
// are sent with the mutex held, because a thread that has tested running but isn't asleep yet
// would otherwise miss them.
WorkloadQueue::~WorkloadQueue() {
    running.exchange(0);
    {
        std::lock_guard<std::mutex> lock(ringMutex);
        ringCondition.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(idleMutex);
        idleCondition.notify_all();
    }
    if (setup.shared != nullptr) {
        std::lock_guard<std::mutex> lock(setup.shared->interpolationMutex);
        setup.shared->interpolationCondition.notify_all();
    }
    if (thread != nullptr) thread->join();
    if (idleThread != nullptr) idleThread->join();
    {
        std::unique_lock<std::mutex> lock(idMutex);
        idCondition.notify_all();
        // The mutex and condition can't go away while a caller is still inside waitForWorkloadId;
        // the ring wait below does the same for advanceToNextWorkload.
        idCondition.wait(lock, [&] { return idWaiters == 0; });
    }
    std::unique_lock<std::mutex> lock(ringMutex);
    ringCondition.wait(lock, [&] { return ringWaiters == 0; });
}

// In microseconds, which the frame budget in threadLoop counts in; an injected clock has to use
// the same unit.
int64_t WorkloadQueue::now() const { return clock ? clock() : steadyClockNow() / 1000; }

void WorkloadQueue::start(const WorkloadQueueSetup &setup_) {
    setup = setup_;
    RenderDevice *device = setup.worker->device();
    rendererDescriptorSets = std::make_unique<RendererDescriptorSets>(device);
    framebufferRenderer = std::make_unique<FramebufferRenderer>(setup.worker, *setup.shaderLibrary);
    framebufferCache = std::make_unique<RenderFramebufferCache>(device);
    projectionUploadPass.setup(setup.worker);
    worldUploadPass.setup(setup.worker);
    tileUploadPass.setup(setup.worker);
    worldTransformPass = std::make_unique<WorldTransformPass>(device);
    // Comes after the members are built and before the threads start: the loops use those members
    // and end at once if running is 0.
    running.exchange(1);
    thread = std::make_unique<std::thread>(&WorkloadQueue::threadLoop, this);
    idleThread = std::make_unique<std::thread>(&WorkloadQueue::idleThreadLoop, this);
}

// Hands the filled slot over and moves to the next of four. With doneIndex 0 and writeIndex 3,
// next is 0 and the call blocks until slot 0 has been processed; otherwise that Workload would be
// overwritten and a full ring would look empty. At shutdown writeIndex stays put.
void WorkloadQueue::advanceToNextWorkload() {
    std::unique_lock<std::mutex> lock(ringMutex);
    const int32_t next = (writeIndex + 1) & 3;
    ringWaiters++;
    ringCondition.wait(lock, [&] { return next != doneIndex || running.load() == 0; });
    ringWaiters--;
    if (running.load() == 0) {
        ringCondition.notify_all();
        return;
    }
    writeIndex = next;
    ringCondition.notify_all();
}

void WorkloadQueue::repeatLastWorkload() {
    std::lock_guard<std::mutex> lock(ringMutex);
    // readIndex differs from writeIndex again, so threadLoop takes the slot once more. The slot
    // was released already, so the Workload needs paused set, or doneIndex would advance twice for
    // it.
    readIndex = previousWorkloadIndex();
    ringCondition.notify_all();
}

// threadLoop holds this mutex while it processes a Workload, so the one in progress is finished
// when the lock is gained. Workloads still in the ring aren't waited for.
void WorkloadQueue::waitForIdle() { std::lock_guard<std::mutex> lock(processingMutex); }

// Returns once the Workload's first output frame is done, though generated ones may follow, or at
// shutdown. The test is for at least id, so ids have to increase.
void WorkloadQueue::waitForWorkloadId(uint64_t id) {
    std::unique_lock<std::mutex> lock(idMutex);
    idWaiters++;
    idCondition.wait(lock, [&] { return lastProcessedId >= id || running.load() == 0; });
    idWaiters--;
    if (running.load() == 0) idCondition.notify_all();
}

// Drops what was made for the old sample count; growPairTargets creates the spare depth target
// again. It takes no lock, so no frame may be in progress.
void WorkloadQueue::updateMultisampling() {
    if (framebufferCache != nullptr) framebufferCache->reset();
    spareDepthTarget.reset();
    if (framebufferRenderer != nullptr) framebufferRenderer->releaseDummyTargets();
}

void WorkloadQueue::threadLoop() {
    setCurrentThreadName("Vexel Workload");
    SharedQueueResources &shared = *setup.shared;
    InterpolationPacer pacer;
    while (running.load() != 0) {
        int32_t b = 0;
        {
            std::unique_lock<std::mutex> lock(ringMutex);
            ringCondition.wait(lock, [&] { return readIndex != writeIndex || running.load() == 0; });
            if (running.load() == 0) break;
            b = readIndex;
            // The slot stays reserved after this, since the writer is held back by doneIndex,
            // which moves at the end of the loop.
            readIndex = (b + 1) & 3;
        }
        std::unique_lock<std::mutex> processing(processingMutex);
        Workload &w = workloads[b];
        if (setup.presentQueue != nullptr) setup.presentQueue->waitForPresentId(w.presentId);
        if (running.load() == 0) break;

        const int64_t startTime = now();
        workloadTimer.start();
        WorkloadConfiguration config;
        applyConfiguration(config);

        // A paused Workload processed again keeps the maps as they are.
        FrameMap &current = frameMaps[currentFrameMapIndex];
        const uint32_t slot = uint32_t(b);
        // Swapping for a repeated Workload would make it its own previous frame and lose the real
        // one for matching.
        if (w.paused == 0 || !(current.empty() || current.workloadIndices.front() == slot)) {
            previousFrameMapIndex = currentFrameMapIndex;
            currentFrameMapIndex ^= 1;
        }
        frameMaps[currentFrameMapIndex].build(*this, &slot, 1);

        // The image the present thread showed last, among the pairs that may be shown.
        PresentedFramebuffer presented;
        int32_t presentedPairIndex = -1;
        {
            std::lock_guard<std::mutex> lock(shared.cacheMutex);
            shared.framebufferAddresses.clear();
            shared.framebufferAddressSet.clear();
            // Runs from the last pair back, and an address is entered before the blending test, so
            // only the latest pair drawn to an image counts, even if it then fails that test.
            for (int32_t p = int32_t(w.framebufferPairCount) - 1; p >= 0; --p) {
                const FramebufferPair &pair = w.framebufferPairs[p];
                if (pair.colorDrawn.isEmpty() || !shared.framebufferAddressSet.insert(pair.colorAddress).second) {
                    continue;
                }
                if (!pair.checkMemoryAlphaBlending()) continue;
                shared.framebufferAddresses.push_back(pair.colorAddress);
                if (!presented.isEmpty()) continue;
                const Framebuffer *fb = shared.framebufferManager.get(pair.colorAddress);
                if (fb != nullptr && fb->presented) {
                    presented = {pair.colorAddress, pair.colorWidth, pair.colorSiz, 1};
                    presentedPairIndex = p;
                }
            }
        }

        // Pairing with the previous frame, which generated frames and vertex deltas build on;
        // not done when the display follows the game.
        bool uploadsSubmitted = false;
        bool tilesChanged = false;
        if (config.targetRate != 0) {
            interpolationTimer.clear();
            interpolationTimer.start();
            frameMaps[currentFrameMapIndex].matchFrames(setup.worker, *this, frameMaps[previousFrameMapIndex],
                                                        setup.uploaders[1], uploadsSubmitted, tilesChanged);
            interpolationTimer.end();
            interpolationTimer.log();
        }

        const uint32_t sourceRate = w.gameFrameRate;
        const bool needed = sourceRate != 0 && config.targetRate > sourceRate;
        const bool interpolate = needed && w.paused == 0 && !presented.isEmpty();
        const int64_t n = pacer.beginWorkload(interpolate, sourceRate, config.targetRate);
        const float deltaTime = interpolate        ? 1.0f / float(config.targetRate)
                                : sourceRate != 0 ? 1.0f / float(sourceRate)
                                                  : 1.0f / 30.0f;
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            shared.sourceRate = sourceRate;
        }

        // The slot of this present id.
        bool newSlot = false;
        {
            std::unique_lock<std::mutex> lock(shared.interpolationMutex);
            // Two slots alternate by present id, so the present thread can go on showing the
            // previous one while this one fills. The same id again reuses its slot, and the wait
            // keeps the counters from being reset while its frames are being shown.
            if (w.presentId != lastPresentId) {
                shared.interpolationSlotIndex ^= 1;
                lastPresentId = w.presentId;
                newSlot = true;
            } else if (interpolate) {
                shared.interpolationCondition.wait(lock, [&] {
                    const InterpolationSlot &s = shared.interpolationSlots[shared.interpolationSlotIndex];
                    return s.presented == 0 || s.presented >= s.generated || running.load() == 0;
                });
            }
            shared.interpolationSlots[shared.interpolationSlotIndex] = {0, 0, uint32_t(std::max<int64_t>(n, 0)), false};
        }
        const uint32_t slotIndex = shared.interpolationSlotIndex; // only this thread changes it
        InterpolationSlot &generatedSlot = shared.interpolationSlots[slotIndex];
        const InterpolationSlot &previousSlot = shared.interpolationSlots[slotIndex ^ 1];

        // One interpolation target per extra frame; with multisampled targets the first frame is
        // resolved into one too.
        const bool multisampled = shared.renderTargetManager.multisampling.sampleCount > 1;
        // For n = 3 that makes 2 targets, or 3 with multisampling; they are kept for later
        // Workloads.
        const int64_t extraTargets = multisampled && interpolate ? n : n - 1;
        if (extraTargets > 0) {
            std::lock_guard<std::mutex> lock(shared.targetsMutex);
            while (int64_t(shared.interpolationTargets.size()) < extraTargets) {
                shared.interpolationTargets.push_back(std::make_unique<RenderTarget>(
                    presented.colorAddress, RenderTarget::UsageColor, RenderMultisampling(),
                    shared.renderTargetManager.usesHDR));
            }
        }

        // At a source rate of 30 the budget is 33333 microseconds; if preparation took 3333, 30000
        // remain, or 15000 for each of 2 frames. An unknown rate gives 0, which turns the lateness
        // test off.
        const int64_t budget = sourceRate != 0 ? 1000000 / int64_t(sourceRate) : 0;
        const int64_t t0 = now() - startTime;
        const int64_t remaining = budget - t0;
        const int64_t perFrame = n > 0 ? remaining / n : 0;
        frameDurations.clear();
        bool skipped = false;
        bool stopped = false;
        uint32_t j = 0;
        for (int64_t i = 0; i < n; ++i) {
            if (i > 0 && budget != 0) {
                int64_t average = 0;
                for (int64_t duration : frameDurations) average += duration;
                if (!frameDurations.empty()) average /= int64_t(frameDurations.size());
                if (InterpolationPacer::isLate(uint32_t(i), now() - startTime - t0, perFrame, average, remaining)) {
                    // The pacer still counts a skipped frame, so the weights of the next one fit
                    // its time.
                    pacer.consume(sourceRate, 1);
                    skipped = true;
                    continue;
                }
            }
            ProcessedFrame frame;
            frame.current = &frameMaps[currentFrameMapIndex];
            frame.previous = &frameMaps[previousFrameMapIndex];
            frame.configuration = &config;
            frame.lastPair = w.debuggerLimits[1];
            frame.lastDrawCall = w.debuggerLimits[3];
            if (interpolate) {
                pacer.nextWeights(sourceRate, config.targetRate, frame.weightPrevious, frame.weightCurrent);
            } else if (w.paused != 0) {
                frame.weightCurrent = w.interpolationWeight;
                frame.weightPrevious = 1.0f - w.interpolationWeight;
            }
            frame.deltaTime = deltaTime;
            frame.presented = presented;
            frame.presentedPairIndex = presentedPairIndex;
            frame.uploadsSubmitted = uploadsSubmitted;
            frame.tilesChanged = tilesChanged;
            // Frames after the first go to the interpolation targets, which the present thread
            // must be done showing from the previous slot.
            const bool extraFrame = interpolate && (multisampled || i > 0);
            if (extraFrame) {
                // j counts the targets filled and not the frames planned, so skipped frames leave
                // no gaps.
                frame.extraTarget = shared.interpolationTargets[j].get();
                if (newSlot) {
                    std::unique_lock<std::mutex> lock(shared.interpolationMutex);
                    // Both slots draw into the same targets, so target j must have been shown for
                    // the previous slot before it is drawn over. Having to wait means generation
                    // is ahead of the display, and skipNext makes a later Workload drop a frame.
                    if (previousSlot.generated > j) {
                        if (previousSlot.presented > j) {
                            pacer.skipNext = false;
                        } else {
                            pacer.skipNext = true;
                            shared.interpolationCondition.wait(
                                lock, [&] { return previousSlot.presented > j || running.load() == 0; });
                        }
                    }
                }
                j++;
                frame.frameIndex = int32_t(j);
            }
            const int64_t began = now();
            processWorkload(frame);
            frameDurations.push_back(now() - began);
            if (i == 0) {
                std::lock_guard<std::mutex> lock(idMutex);
                lastProcessedId = w.workloadId;
                idCondition.notify_all();
            }
            if (extraFrame) {
                bool stop = false;
                {
                    std::lock_guard<std::mutex> lock(ringMutex);
                    stop = i + 1 < n && readIndex != writeIndex;
                }
                {
                    std::lock_guard<std::mutex> lock(shared.interpolationMutex);
                    // done and generated change under one lock, so a reader holding it can't see
                    // the new count without the decision to stop.
                    generatedSlot.done = stop;
                    generatedSlot.generated++;
                    shared.interpolationCondition.notify_all();
                }
                if (stop) {
                    // A newer Workload waits: the frames left are given up.
                    pacer.consume(sourceRate, n - i - 1);
                    stopped = true;
                    break;
                }
            }
        }
        if (skipped && !stopped) {
            std::lock_guard<std::mutex> lock(shared.interpolationMutex);
            generatedSlot.done = true;
            shared.interpolationCondition.notify_all();
        }

        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            // Settings changed while the Workload was processed have another version;
            // userConfigChanged then stays set for the next Workload.
            if (shared.userConfigChanged && configurationSeen && shared.userConfigVersion == configurationVersion) {
                shared.userConfigApplied = true;
                shared.userConfigChanged = false;
            }
        }
        if (w.paused == 0) {
            std::lock_guard<std::mutex> lock(ringMutex);
            // Frees the slot for advanceToNextWorkload. A paused Workload is left out because a
            // repeat takes no new slot.
            doneIndex = (doneIndex + 1) & 3;
            ringCondition.notify_all();
        }
        workloadTimer.end();
        workloadTimer.log();
        workloadTimer.clear();
    }
}

void WorkloadQueue::idleThreadLoop() {
    setCurrentThreadName("Vexel Idle");
    const ShaderLibrary &library = *setup.shaderLibrary;
    while (running.load() != 0) {
        {
            std::unique_lock<std::mutex> lock(idleMutex);
            idleCondition.wait(lock, [&] { return idleActive || running.load() == 0; });
        }
        if (running.load() == 0) break;
        // Doesn't block: while a frame is being recorded or run, this round's dispatch is left out
        // and tried again after the sleep.
        std::unique_lock<std::mutex> worker(workerMutex, std::try_to_lock);
        if (worker.owns_lock() && library.idlePipeline != nullptr && library.idleLayout != nullptr) {
            RenderCommandList *list = setup.worker->commandList();
            list->begin();
            list->setPipeline(library.idlePipeline.get());
            list->setComputePipelineLayout(library.idleLayout.get());
            list->dispatch(1, 1, 1);
            list->end();
            setup.worker->execute();
            setup.worker->wait();
            idleDispatches++;
        }
        // Released before the sleep, so that a frame isn't held up by it.
        worker = {};
        sleep_milliseconds(1);
    }
}

} // namespace Vexel
