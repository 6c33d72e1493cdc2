#pragma once

// The workload queue: a ring of 4 Workloads between the display-list State (the producer, on the
// game's graphics thread) and the GPU. The "Vexel Workload" thread takes each published
// Workload, snapshots the display settings for it, processes its framebuffer pairs into the
// shared render targets on the "Workload Graphics" worker and publishes the id it finished;
// when the display runs faster than the game it draws several frames per Workload into the
// interpolation targets. The "Vexel Idle" thread keeps the GPU busy with an empty compute job
// while the user asks for idle work.
//
// Ring: the producer fills workloads[writeIndex] and publishes it with advanceToNextWorkload;
// the thread processes from readIndex; doneIndex is the slot processed last, which the producer
// never enters, so that it can be processed again (repeatLastWorkload) and matched against the
// next one. At most two published Workloads wait while a third is filled.
//
// Lock order in the workload thread: processingMutex, then the shared mutex, then one of the
// interpolation, shared cache and idle mutexes; processingMutex, then the shared cache mutex;
// processingMutex, then the shared targets mutex, then workerMutex. ringMutex, idMutex and the
// interpolation mutex are also taken alone for short updates.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "renderer/display/state.h"
#include "renderer/display/workload.h"
#include "renderer/frame/frame_map.h"
#include "renderer/frame/framebuffer_renderer.h"
#include "renderer/frame/render_target.h"
#include "renderer/frame/shared_queue_resources.h"
#include "renderer/frame/transform_passes.h"

namespace Vexel {

class RasterShaderCompiler;
class RenderCommandList;
class RenderDevice;
class RenderFramebuffer;
class RenderInterface;
class RenderTexture;
class ShaderLibrary;
class TextureCache;

// The present side as the workload thread waits on it: returns once the present record of that
// id was taken up, or at once when the present side has stopped.
class PresentProgress {
public:
    virtual ~PresentProgress() = default;
    virtual void waitForPresentId(uint64_t id) = 0;
};

// Hooks of the renderer's host; nothing in the program sets the first two, so they stay null.
using ShutdownHook = void (*)();
using DeviceCreatedHook = void (*)(RenderInterface *, RenderDevice *);
// The present hook runs on the present thread after the overlay is drawn and before the swap
// texture goes to the present layout: the command list, the swap chain's framebuffer and texture.
using PresentHook = void (*)(RenderCommandList *, RenderFramebuffer *, RenderTexture *);
ShutdownHook getShutdownHook();
DeviceCreatedHook getDeviceCreatedHook();
PresentHook getPresentHook();
void setPresentHook(PresentHook hook);

struct WorkloadQueueSetup {
    RenderDevice *device = nullptr;
    RenderWorker *worker = nullptr;             // "Workload Graphics"
    BufferUploader *uploaders[3] = {};          // 2: vertex deltas, 3: the GPU tiles
    PresentProgress *presentQueue = nullptr;    // may be absent: nothing is waited for
    SharedQueueResources *shared = nullptr;
    RasterShaderCompiler *shaderCompiler = nullptr;
    TextureCache *textureCache = nullptr;
    const ShaderLibrary *shaderLibrary = nullptr;
    int32_t graphicsAPI = 1;
};

// The display settings of one Workload, snapshot by applyConfiguration.
struct WorkloadConfiguration {
    std::array<float, 4> resolutionScale = {1.0f, 1.0f, 0.0f, 0.0f}; // x = y x aspectRatioScale
    int32_t downsampleMultiplier = 1;
    float gameAspectRatio = 4.0f / 3.0f;
    float targetAspectRatio = 4.0f / 3.0f;
    float aspectRatioScale = 1.0f;
    float extendedAspectPercentage = 0.0f;
    uint32_t targetRate = 0; // Hz; 0 = follow the game
    bool fixRectangleEdges = true;
    bool postBlendNoise = true;
    bool postBlendNoiseNegative = false;
};

// Steps 2 to 7 of the snapshot: what the user configuration gives on a swap chain of that size
// and a display of that refresh rate (0 = unknown). The three flags are not touched.
void computeWorkloadConfiguration(const UserConfiguration &user, uint32_t swapChainWidth, uint32_t swapChainHeight,
                                  uint32_t displayRefreshRate, WorkloadConfiguration &config);

// The colour image the present thread showed last, among a Workload's pairs; empty when width or
// valid is 0.
struct PresentedFramebuffer {
    uint32_t colorAddress = 0;
    uint32_t width = 0;
    uint32_t siz = 0;
    uint32_t valid = 0;

    bool isEmpty() const { return width == 0 || valid == 0; }
};

// How many frames a Workload gets when the display runs faster than the game, and their
// interpolation weights. Time runs in units of 1 / (source rate x target rate) seconds: each
// Workload adds the target rate to `accumulated`, each frame drawn or skipped adds the source
// rate to `consumed`.
struct InterpolationPacer {
    // The frame count of a Workload: 1 unless interpolating. Both accumulators restart when not
    // interpolating or when either rate changed. A Workload after one that had to wait for the
    // present thread (skipNext) gives up a frame when it has more than one.
    int64_t beginWorkload(bool interpolate, uint32_t sourceRate, uint32_t targetRate);
    // The weights of the previous and the current transforms of the next frame; consumes it.
    void nextWeights(uint32_t sourceRate, uint32_t targetRate, float &previous, float &current);
    void consume(uint32_t sourceRate, int64_t frames) { consumed += int64_t(sourceRate) * frames; }
    // Frame i (> 0) would start late: more than i frames' share of the remaining budget has
    // passed, or it would not finish in the budget at the average processing time so far.
    static bool isLate(uint32_t i, int64_t elapsed, int64_t perFrame, int64_t averageProcessing, int64_t remaining);

    int64_t accumulated = 0;
    int64_t consumed = 0;
    uint32_t lastSourceRate = 0;
    uint32_t lastTargetRate = 0;
    bool skipNext = false;
};

// One output frame of processWorkload.
struct ProcessedFrame {
    const FrameMap *current = nullptr;
    const FrameMap *previous = nullptr;
    const WorkloadConfiguration *configuration = nullptr;
    int32_t lastPair = -1;     // the debugger's limits; -1 draws all
    int32_t lastDrawCall = -1;
    float weightCurrent = 1.0f;
    float weightPrevious = 0.0f;
    float deltaTime = 1.0f / 30.0f;
    PresentedFramebuffer presented;
    int32_t presentedPairIndex = -1;
    RenderTarget *extraTarget = nullptr; // the interpolation target the presented image goes to
    int32_t frameIndex = 0;
    bool uploadsSubmitted = false;
    bool tilesChanged = false;
};

class WorkloadQueue {
public:
    // Microseconds of a monotonic clock; pacing of generated frames reads it.
    using Clock = std::function<int64_t()>;

    explicit WorkloadQueue(Clock clock = {});
    WorkloadQueue(const WorkloadQueue &) = delete;
    WorkloadQueue &operator=(const WorkloadQueue &) = delete;
    // Stops both threads and lets every caller waiting in advanceToNextWorkload or
    // waitForWorkloadId return before anything is destroyed.
    ~WorkloadQueue();

    // Makes the workload thread's GPU objects and starts "Vexel Workload", then "Vexel Idle".
    void start(const WorkloadQueueSetup &setup);
    // Producer: publishes workloads[writeIndex] and moves on to the next slot, waiting while that
    // is the slot processed last. Returns without publishing once the queue stops.
    void advanceToNextWorkload();
    int32_t previousWorkloadIndex() const { return writeIndex == 0 ? 3 : writeIndex - 1; }
    // The debugger's pause: the last published Workload is processed again.
    void repeatLastWorkload();
    // Returns once the workload thread is between Workloads.
    void waitForIdle();
    // Returns once the Workload of that id was processed, or the queue stopped.
    void waitForWorkloadId(uint64_t id);
    // After an antialiasing change (threads idle): drops what depends on the sample count.
    void updateMultisampling();
    // The display settings for the next Workload; drops every render target when asked to, once
    // the present thread has shown what was generated.
    void applyConfiguration(WorkloadConfiguration &config);
    void processWorkload(const ProcessedFrame &frame);

    WorkloadQueueSetup setup;
    std::array<Workload, 4> workloads;
    int32_t readIndex = 0;
    int32_t writeIndex = 0;
    int32_t doneIndex = 3;
    // Callers inside advanceToNextWorkload (under ringMutex) and waitForWorkloadId (under
    // idMutex), which the destructor lets out first.
    uint32_t ringWaiters = 0;
    uint32_t idWaiters = 0;
    std::mutex ringMutex;
    std::condition_variable ringCondition;
    uint64_t lastProcessedId = 0;
    uint64_t lastPresentId = 0;
    std::mutex idMutex;
    std::condition_variable idCondition;
    std::unique_ptr<std::thread> thread;
    std::unique_ptr<std::thread> idleThread;
    bool idleActive = false;
    std::mutex idleMutex;
    std::condition_variable idleCondition;
    std::mutex workerMutex;
    std::mutex processingMutex;
    std::atomic<uint8_t> running{0};
    std::atomic<uint8_t> debugFlag{0};
    std::atomic<uint8_t> ubershadersOnly{0};
    std::atomic<uint8_t> ubershadersVisible{0};
    // Idle jobs run so far.
    std::atomic<uint64_t> idleDispatches{0};
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
    std::unique_ptr<RenderFramebufferCache> framebufferCache;
    std::unique_ptr<RendererDescriptorSets> rendererDescriptorSets;
    std::unique_ptr<RenderTarget> spareDepthTarget; // of pairs without a depth image
    // The interpolation and aspect-correction passes of processWorkload.
    TransformUploadPass projectionUploadPass;
    TransformUploadPass worldUploadPass;
    TransformUploadPass tileUploadPass;
    std::unique_ptr<WorldTransformPass> worldTransformPass;
    TexturePool texturePool;
    ProfilingTimer processTimer{120};
    ProfilingTimer interpolationTimer{120};
    ProfilingTimer workloadTimer{120};
    std::array<FrameMap, 2> frameMaps;
    int32_t previousFrameMapIndex = 1;
    int32_t currentFrameMapIndex = 0;

private:
    // The targets of one framebuffer pair, as setupPairTargets finds them.
    struct PairTargets {
        RenderTargetScale scale = {1.0f, 1.0f, 0.0f, 0.0f};
        Framebuffer *color = nullptr;
        Framebuffer *depth = nullptr;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t targetWidth = 0;
        uint32_t targetHeight = 0;
        int32_t alignment = 0;
        RenderFramebufferKey key;
        RenderTarget *colorTarget = nullptr;
        RenderTarget *depthTarget = nullptr;
    };
    struct TargetPair {
        RenderTarget *color;
        RenderTarget *depth;
        Framebuffer *depthFramebuffer; // null for the spare depth target
    };

    void threadLoop();
    void idleThreadLoop();
    int64_t now() const;
    // False when the pair drew nothing.
    bool setupPairTargets(const Workload &workload, uint32_t pairIndex, const ProcessedFrame &frame,
                          PairTargets &targets);
    void growPairTargets(PairTargets &targets);
    // Brings the pair's colour or depth target up to date; true when rows came from RDRAM.
    bool refreshTarget(Workload &workload, uint32_t pairIndex, PairTargets &targets, bool depth);
    void recordPair(Workload &workload, uint32_t pairIndex, const ProcessedFrame &frame, PairTargets &targets,
                    uint32_t slot);

    Clock clock;
    // The user configuration version the snapshot of the Workload being processed took.
    uint64_t configurationVersion = 0;
    bool configurationSeen = false;
    // Scratch of a processing pass, kept between passes.
    std::unordered_set<RenderTarget *> resizedTargets;
    std::vector<TargetPair> targetPairs;
    std::vector<BufferUploader *> pendingUploaders;
    std::vector<BufferUpload> tileUploads;
    std::vector<int64_t> frameDurations;
};

} // namespace Vexel
