#pragma once

// The present queue: VI screen updates on their way from the display-list State to the window.
// The producer (the screen update, on the game's graphics thread) fills records[writeIndex] and
// publishes it with advanceToNextPresent. The "Vexel Present" thread takes each record, waits
// until the Workload it names has been processed, chooses the picture the VI registers select (the
// GPU render target of the framebuffer at the VI origin, a more recent framebuffer in Skip
// Buffering, or the raw RDRAM image the producer copied) and draws it with the VIRenderer into the
// swap chain, with the overlay on top; when frames are interpolated above the game's rate it
// shows every generated frame and paces the presents. It keeps the swap chain sized to the window
// and tells the shared record the display's refresh rate.
//
// Ring: readIndex is the next record the thread takes, doneIndex counts the records it finished
// (paused repeats excepted); the producer waits while the slot after the one it fills is
// doneIndex, so at most three records wait while a fourth is filled.
//
// Lock order in the present thread: presentMutex, then one of the shared mutex, the framebuffer
// mutex, the interpolation mutex; presentMutex, framebufferMutex, then the shared targets mutex
// and the shared cache mutex; presentMutex, the shared targets mutex, then the shared cache
// mutex, the interpolation mutex (never waited on there) or the inspector mutex. The targets
// mutex is held from the lookup of the shown target to the end of the first frame's draw, and
// never while waiting on the interpolation condition. ringMutex and idMutex are taken alone.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "renderer/shaders/display_records.h"
#include "renderer/display/framebuffer_services.h"
#include "renderer/display/state.h"
#include "renderer/display/workload.h"
#include "renderer/frame/framebuffer_storage.h"
#include "renderer/frame/precise_clock.h"
#include "renderer/frame/render_target.h"
#include "renderer/display/vi_registers.h"
#include "renderer/frame/vi_renderer.h"
#include "renderer/frame/workload_queue.h"

namespace Vexel {

class ApplicationWindow;
class Inspector;
class SharedQueueResources;
class ShaderLibrary;

struct PresentQueueSetup {
    static constexpr int32_t APID3D12 = 0;
    static constexpr int32_t APIVulkan = 1;
    static constexpr int32_t APINone = 4;

    ApplicationWindow *window = nullptr;
    RenderDevice *device = nullptr;
    RenderSwapChain *swapChain = nullptr; // made on the worker's queue
    RenderWorker *worker = nullptr;       // "Present Graphics"
    WorkloadQueue *workloadQueue = nullptr;
    SharedQueueResources *shared = nullptr;
    const ShaderLibrary *shaderLibrary = nullptr;
    int32_t graphicsAPI = APINone;
};

struct PresentRecord {
    VIRegisters viRegisters;
    // The shown image's bytes as RDRAM holds them (host word order), from the word that holds the
    // VI address to the word that holds its last byte; empty when there is no image to copy.
    std::vector<uint8_t> rdramImage;
    // RDRAM-to-GPU uploads of a framebuffer the CPU wrote, performed before drawing.
    std::vector<FramebufferOperation> framebufferChanges;
    uint32_t overrideAddress = 0; // a framebuffer preferred to the one at the VI origin
    bool overrideValid = false;
    bool paused = false; // repeats the last present while the debugger holds the game
    uint64_t presentId = 0;
    uint64_t workloadId = 0; // the Workload that must be processed before this present
};

// Whether presents wait for the previous one to reach the display: when the device can, except
// that Vulkan on an NVIDIA device (vendor 0x10DE) does only on a single display.
bool decidePresentWait(int32_t graphicsAPI, uint32_t vendorId, int32_t monitorCount, bool presentWaitCapability);

// The time (steady nanoseconds) before which a present must not go out: one target-rate period
// after the last present, while interpolation raises the rate above the game's; 0 when the
// present is not paced.
int64_t pacedPresentDeadline(int64_t lastPresentTime, uint32_t targetRate, uint32_t sourceRate);

class PresentQueue : public PresentProgress {
public:
    // Constructed idle; `clock` and `sleepUntil` (steady nanoseconds) pace the presents.
    explicit PresentQueue(PreciseClock clock = steadyClockNow, PreciseSleep sleepUntil = {});
    PresentQueue(const PresentQueue &) = delete;
    PresentQueue &operator=(const PresentQueue &) = delete;
    ~PresentQueue() override;

    // Copies the set-up, replaces the VIRenderer with a fresh one and starts "Vexel Present".
    void start(const PresentQueueSetup &setup);
    // Stops the thread after the record in hand and lets every caller waiting in
    // advanceToNextPresent or waitForPresentId return; afterwards both return at once. The
    // destructor stops first; an application stops the present queue before destroying the
    // workload queue the thread waits on.
    void stop();

    // Producer: publishes records[writeIndex] and moves on, waiting while the ring is full. A
    // stopped queue whose ring is full drops the record.
    void advanceToNextPresent();
    int32_t previousPresentIndex() const { return writeIndex <= 0 ? 3 : writeIndex - 1; }
    // The debugger's pause: the last published record is shown again (the producer rewrote its ids).
    void repeatLastPresent();
    // Returns once the thread is between records.
    void waitForIdle();
    // Returns once the record of that id was taken up, or at once while the queue is not running.
    void waitForPresentId(uint64_t id) override;
    void notifyPresentId(const PresentRecord &record);
    bool computeUsesPresentWait() const;

    PresentQueueSetup setup;
    std::array<PresentRecord, 4> records;
    int32_t readIndex = 0;
    int32_t writeIndex = 0;
    int32_t doneIndex = 0;
    uint32_t ringWaiters = 0; // callers inside advanceToNextPresent
    std::mutex ringMutex;
    std::condition_variable ringCondition;
    uint64_t presentedId = 0;
    uint32_t idWaiters = 0; // callers inside waitForPresentId
    std::mutex idMutex;
    std::condition_variable idCondition;
    std::unique_ptr<std::thread> thread;
    std::mutex presentMutex;
    std::atomic<uint8_t> running{0};
    // Guards `inspector`; held while it draws and the frame is submitted, by the thread that
    // builds an inspector frame for the whole frame, and while the inspector is made or destroyed.
    std::recursive_mutex inspectorMutex;
    // Guards framebufferChanges work and changePool.
    std::mutex framebufferMutex;
    // The RDRAM image being converted: its record (address = the image's offset in its first word)
    // and its pixel storage.
    Framebuffer viFramebuffer;
    FramebufferPixels viFramebufferPixels;
    // The RDRAM image at output scale 1, the present thread's own.
    std::unique_ptr<RenderTarget> rdramTarget;
    TexturePool imagePool;
    TexturePool changePool;
    std::atomic<uint8_t> viewRDRAM{0}; // F3
    std::vector<std::unique_ptr<RenderFramebuffer>> swapFramebuffers;
    std::unique_ptr<RenderCommandSemaphore> acquireSemaphore;
    std::unique_ptr<RenderCommandSemaphore> drawSemaphore;
    std::unique_ptr<VIRenderer> viRenderer;
    std::unique_ptr<Inspector> inspector; // drawn over every frame; may be absent
    ProfilingTimer presentTimer{120};
    int64_t lastPresentTime = 0; // steady nanoseconds; 0 until the first present
    VIHistory viHistory;
    bool usesPresentWait = false;

private:
    void threadLoop();
    // The refresh rate of the window's display, capped by the swap chain's.
    void refreshDisplayRate(uint32_t lastSwapRate);
    void presentFrame(PresentRecord &record, bool &swapOk);
    // The interpolation slot being shown gets every frame counted as presented.
    void markSlotPresented();
    // Draws one frame from `source` (none: only the clear and the overlay) into swap texture
    // `index` and submits it.
    void drawFrame(const PresentRecord &record, RenderTarget *source, uint32_t index, uint32_t filtering);
    // The RDRAM image of the record in rdramTarget; null when there is none to show.
    RenderTarget *drawRDRAMImage(PresentRecord &record, uint32_t &width);

    PreciseClock clock;
    PreciseSleep sleepUntil;
};

} // namespace Vexel
