// The present queue's ring, its "Vexel Present" thread and the drawing of one record into the
// swap chain.
#include "renderer/frame/present_queue.h"

#include <algorithm>
#include <unordered_set>

#include "renderer/rhi/render_utilities.h"
#include "renderer/frame/application_window.h"
#include "renderer/frame/framebuffer_manager.h"
#include "renderer/frame/inspector.h"
#include "renderer/frame/shared_queue_resources.h"
#include "renderer/shaders/shader_library.h"

namespace Vexel {

namespace {

constexpr uint32_t kVendorNVIDIA = 0x10DE;
// The largest uint32_t loses every std::min against a real rate, so an unknown swap chain rate
// leaves the window's own rate in force.
constexpr uint32_t kUnknownRate = 0xFFFFFFFF;

// What the draw needs of the framebuffer chosen, copied out under the shared locks.
struct ChosenFramebuffer {
    // These copies outlive the cache lock. presentFrame has to drop that lock before it takes the
    // targets mutex, because the order is targets first, and so it uses no Framebuffer pointer
    // after the lookup.
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t siz = 0;
    int32_t modifiedKind = Framebuffer::ModifiedNone;
    bool modifiedByOther = false; // another kind of draw changed it since the colour target
    FixedRect modifiedRect;
    bool presented = false;
};

// A recent VI snapshot showed this framebuffer as the record's registers lay the picture out.
bool shownRecently(const VIHistory &history, const Framebuffer &f, const VIRegisters &registers) {
    for (const VIHistoryEntry &entry : history.entries) {
        // Address, width, pixel size and geometry must all agree with one entry. A framebuffer
        // that was reallocated at the same address with another width does not match.
        if (entry.registers.fbAddress() == f.addressStart && entry.width == f.width &&
            entry.registers.fbPixelSize() == f.siz && VIRegisters::sameGeometry(entry.registers, registers)) {
            return true;
        }
    }
    return false;
}

} // namespace

// A missing capability overrides everything else. With the capability present, Vulkan with vendor
// 0x10DE and two monitors gives false, while the same device through another API gives true. A
// monitor count of 0 is treated like a single display.
bool decidePresentWait(int32_t graphicsAPI, uint32_t vendorId, int32_t monitorCount, bool presentWaitCapability) {
    if (!presentWaitCapability) return false;
    if (graphicsAPI == PresentQueueSetup::APIVulkan && vendorId == kVendorNVIDIA) return monitorCount <= 1;
    return true;
}

// With a last present at 1,000,000,000 ns, a target of 120 and a source of 60, the period
// truncates to 8,333,333 ns and the deadline is 1,008,333,333. Target 60 with source 60 gives 0,
// as does the first present, when lastPresentTime is still 0. The zero test on targetRate also
// guards the division.
int64_t pacedPresentDeadline(int64_t lastPresentTime, uint32_t targetRate, uint32_t sourceRate) {
    if (lastPresentTime == 0 || targetRate == 0 || targetRate <= sourceRate) return 0;
    return lastPresentTime + int64_t(uint64_t(1000000000) / targetRate);
}

// An empty clock falls back to steadyClockNow. The default sleep reads the member clock through
// `this`, so a clock handed in by the caller governs both the deadlines and the sleeping, and the
// queue must stay at one address.
PresentQueue::PresentQueue(PreciseClock clock_, PreciseSleep sleepUntil_)
    : clock(clock_ ? std::move(clock_) : PreciseClock(steadyClockNow)), sleepUntil(std::move(sleepUntil_)) {
    if (!sleepUntil) {
        sleepUntil = [this](int64_t deadline) { preciseSleepUntil(deadline, clock); };
    }
}

PresentQueue::~PresentQueue() {
    // The thread uses everything released below, so it has to be joined before the first of these
    // goes.
    stop();
    swapFramebuffers.clear();
    inspector.reset();
    viRenderer.reset();
    acquireSemaphore.reset();
    drawSemaphore.reset();
}

void PresentQueue::start(const PresentQueueSetup &setup_) {
    setup = setup_;
    viRenderer = std::make_unique<VIRenderer>();
    rdramTarget = std::make_unique<RenderTarget>(0, RenderTarget::UsageColor, RenderMultisampling(),
                                                 setup.shaderLibrary->usesHDR);
    // Set before the thread exists: threadLoop tests running on entry and would end at once if it
    // were still 0.
    running.exchange(1);
    thread = std::make_unique<std::thread>(&PresentQueue::threadLoop, this);
}

// The order is flag, wake, join, then drain. The last two steps wait until the callers counted in
// idWaiters and ringWaiters have left their waits, so the mutexes and conditions can be destroyed
// afterwards.
void PresentQueue::stop() {
    running.exchange(0);
    {
        // Taking the mutex after clearing running closes the gap in which the thread has tested
        // its wait condition but is not asleep yet; without it the wake-up could be lost and the
        // join below would hang.
        std::lock_guard<std::mutex> lock(ringMutex);
        ringCondition.notify_all();
    }
    if (thread != nullptr) {
        thread->join();
        thread.reset();
    }
    {
        std::unique_lock<std::mutex> lock(idMutex);
        idCondition.notify_all();
        // The wait gives up idMutex, which lets the woken callers decrement idWaiters.
        // waitForPresentId notifies again on its way out when the queue is stopped, and that ends
        // this wait.
        idCondition.wait(lock, [&] { return idWaiters == 0; });
    }
    std::unique_lock<std::mutex> lock(ringMutex);
    ringCondition.notify_all();
    ringCondition.wait(lock, [&] { return ringWaiters == 0; });
}

void PresentQueue::advanceToNextPresent() {
    std::unique_lock<std::mutex> lock(ringMutex);
    // Indices wrap with & 3 because the ring has four slots: from writeIndex 3 the next is 0. If
    // doneIndex is also 0, that slot is still in use and the producer waits.
    const int32_t next = (writeIndex + 1) & 3;
    ringWaiters++;
    ringCondition.wait(lock, [&] { return next != doneIndex || running.load() == 0; });
    ringWaiters--;
    // After a stop the wait can end with the ring still full. writeIndex then stays put, because
    // moving it onto doneIndex would make a full ring look empty.
    if (next != doneIndex) writeIndex = next;
    // One notification serves two waiters: the present thread looking for a record, and stop()
    // waiting for ringWaiters to reach 0.
    ringCondition.notify_all();
}

void PresentQueue::repeatLastPresent() {
    std::lock_guard<std::mutex> lock(ringMutex);
    // Stepping readIndex back makes it differ from writeIndex, which wakes the thread. With
    // writeIndex 2 the thread takes record 1 again and readIndex returns to 2. The record must
    // have paused set, or doneIndex would advance a second time for the same slot.
    readIndex = previousPresentIndex();
    ringCondition.notify_all();
}

// The thread holds presentMutex while it works on a record, so acquiring it once is enough.
// Records that are published but not yet taken are not waited for.
void PresentQueue::waitForIdle() { std::lock_guard<std::mutex> lock(presentMutex); }

void PresentQueue::waitForPresentId(uint64_t id) {
    std::unique_lock<std::mutex> lock(idMutex);
    idWaiters++;
    // The comparison relies on ids that grow: publishing id 7 also releases a caller waiting for
    // 5, whose record may have been dropped in favour of a newer one.
    idCondition.wait(lock, [&] { return id <= presentedId || running.load() == 0; });
    idWaiters--;
    if (running.load() == 0) idCondition.notify_all();
}

void PresentQueue::notifyPresentId(const PresentRecord &record) {
    std::lock_guard<std::mutex> lock(idMutex);
    presentedId = record.presentId;
    idCondition.notify_all();
}

bool PresentQueue::computeUsesPresentWait() const {
    if (setup.device == nullptr) return false;
    // Without a window the monitor count is taken as 1, so the result then depends on the device's
    // capability alone.
    const int32_t monitors = setup.window != nullptr ? setup.window->monitorCount() : 1;
    return decidePresentWait(setup.graphicsAPI, setup.device->getDescription().vendorId, monitors,
                             setup.device->getCapabilities().presentWait);
}

void PresentQueue::refreshDisplayRate(uint32_t lastSwapRate) {
    if (setup.window == nullptr) return;
    // The window is queried before the shared mutex is taken. With a window rate of 144, an
    // unknown swap rate stores 144 and a swap rate of 60 stores 60.
    setup.window->detectRefreshRate();
    SharedQueueResources &shared = *setup.shared;
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.displayRefreshRate = std::min(lastSwapRate, setup.window->refreshRate());
}

// Used for records that are skipped: presentFrame does not run for them, so nothing else would
// advance the slot's presented count.
void PresentQueue::markSlotPresented() {
    SharedQueueResources &shared = *setup.shared;
    std::lock_guard<std::mutex> lock(shared.interpolationMutex);
    InterpolationSlot &slot = shared.interpolationSlots[shared.interpolationSlotIndex];
    slot.presented = slot.total;
    shared.interpolationCondition.notify_all();
}

// Each pass takes one record, brings the swap chain and display rate up to date, waits for the
// record's Workload, draws or skips, and then frees the slot. The running flag is tested again
// after each wait here, since stop() can end either one.
void PresentQueue::threadLoop() {
    setCurrentThreadName("Vexel Present");
    RenderDevice *device = setup.device;
    RenderSwapChain *swapChain = setup.swapChain;
    RenderWorker *worker = setup.worker;
    SharedQueueResources &shared = *setup.shared;
    acquireSemaphore = device->createCommandSemaphore();
    drawSemaphore = device->createCommandSemaphore();
    usesPresentWait = computeUsesPresentWait();
    const bool displayTiming = device->getCapabilities().displayTiming;
    // swapOk carries the result of the last swap chain operation between passes. presentFrame
    // clears it when an acquire or a present fails, and the next pass then resizes.
    bool swapOk = !swapChain->needsResize();
    uint32_t lastSwapRate = kUnknownRate;

    while (running.load() != 0) {
        int32_t r = 0;
        bool newer = false;
        {
            std::unique_lock<std::mutex> lock(ringMutex);
            ringCondition.wait(lock, [&] { return readIndex != writeIndex || running.load() == 0; });
            if (running.load() == 0) break;
            r = readIndex;
            readIndex = (r + 1) & 3;
            // If readIndex still differs after this record is taken, a later one is already
            // waiting and this one is skipped. With writeIndex 3, record 1 moves readIndex to 2
            // and is skipped; record 2 moves it to 3 and is drawn.
            newer = readIndex != writeIndex;
        }
        std::lock_guard<std::mutex> presenting(presentMutex);
        PresentRecord &record = records[r];

        if (swapChain->needsResize() || !swapOk) {
            // Nothing of ours may still use the old textures.
            worker->commandList()->begin();
            // The list is empty on purpose: submitting it and waiting for it drains the earlier
            // work on this queue.
            worker->commandList()->end();
            worker->execute();
            worker->wait();
            swapOk = swapChain->resize();
            // The framebuffers refer to the old textures. presentFrame builds new ones when it
            // finds this vector empty and swapOk set.
            swapFramebuffers.clear();
            usesPresentWait = computeUsesPresentWait();
            if (swapOk) {
                const uint32_t width = swapChain->getWidth(), height = swapChain->getHeight();
                std::lock_guard<std::mutex> lock(shared.mutex);
                // The flag is raised only for a real change of size, since a resize after a failed
                // present can return the same dimensions.
                if (width != shared.swapChainWidth || height != shared.swapChainHeight) {
                    shared.swapChainWidth = width;
                    shared.swapChainHeight = height;
                    shared.swapChainSizeChanged = true;
                }
            }
            refreshDisplayRate(lastSwapRate);
        } else if (setup.window != nullptr && setup.window->detectWindowMoved()) {
            refreshDisplayRate(lastSwapRate);
        }
        if (displayTiming) {
            uint32_t rate = swapChain->getRefreshRate();
            // A reported 0 means no rate is known. Left as 0 it would win the std::min below and
            // be stored as the display rate.
            if (rate == 0) rate = kUnknownRate;
            if (rate != lastSwapRate) {
                const uint32_t windowRate = setup.window != nullptr ? setup.window->refreshRate() : kUnknownRate;
                std::lock_guard<std::mutex> lock(shared.mutex);
                shared.displayRefreshRate = std::min(rate, windowRate);
                lastSwapRate = rate;
            }
        }

        const bool skip = newer || swapChain->isEmpty();
        // Skipped records wait too, so a present id is not published before the Workload it
        // belongs to has been processed.
        if (setup.workloadQueue != nullptr) setup.workloadQueue->waitForWorkloadId(record.workloadId);
        if (running.load() == 0) break;
        if (skip) {
            markSlotPresented();
            notifyPresentId(record);
        } else {
            presentFrame(record, swapOk);
        }

        // A paused record is shown again from the same slot, so its framebuffer changes are kept
        // and doneIndex does not move.
        if (!record.paused) {
            if (!record.framebufferChanges.empty()) {
                std::lock_guard<std::mutex> lock(framebufferMutex);
                const FramebufferOperation &first = record.framebufferChanges.front();
                if (first.type == FramebufferOperation::WriteChanges) {
                    // The pooled texture goes back before the list is cleared, because the list
                    // holds its id.
                    changePool.release(first.writeChanges.pooledTextureId);
                }
                record.framebufferChanges.clear();
            }
            std::lock_guard<std::mutex> lock(ringMutex);
            // This hands the slot back to the producer, which may refill it at once, so the record
            // must not be touched after this point.
            doneIndex = (doneIndex + 1) & 3;
            ringCondition.notify_all();
        }
    }

    // The image acquired last is left ready to draw into, not presented.
    uint32_t index = 0;
    if (!swapChain->isEmpty() && swapChain->acquireTexture(acquireSemaphore.get(), &index)) {
        RenderCommandList *list = worker->commandList();
        list->begin();
        const RenderTextureBarrier toColor = {swapChain->getTexture(index), RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStages::NONE, nullptr, 0, &toColor, 1);
        list->end();
        RenderCommandSemaphore *acquired = acquireSemaphore.get();
        const RenderCommandList *lists[] = {list};
        // The submission consumes the acquire semaphore's signal, and the wait after it lets the
        // thread end with this work finished.
        worker->commandQueue()->executeCommandLists(lists, 1, &acquired, 1, nullptr, 0, worker->commandFence());
        worker->wait();
    }
}

RenderTarget *PresentQueue::drawRDRAMImage(PresentRecord &record, uint32_t &width) {
    const VIRegisters &vi = record.viRegisters;
    const VIDimensions dimensions = vi.fbDimensions();
    const uint32_t siz = vi.fbPixelSize();
    // Set before the early returns, because presentFrame records the width in the VI history even
    // when there is no image.
    width = dimensions.width;
    if (siz < 2 || dimensions.width == 0 || dimensions.height == 0) return nullptr;
    RenderWorker *worker = setup.worker;
    const ShaderLibrary &library = *setup.shaderLibrary;
    // The low two address bits are the image's offset in its first word: an address ending in
    // 0x402 gives 2, so the pixels start two bytes into the copied data.
    viFramebuffer.addressStart = vi.fbAddress() & 3;
    viFramebuffer.width = dimensions.width;
    viFramebuffer.height = dimensions.height;
    viFramebuffer.siz = uint8_t(siz);
    RenderTarget &target = *rdramTarget;
    target.resize(worker, dimensions.width, dimensions.height);
    target.resolutionScale = {1.0f, 1.0f, 0.0f, 0.0f};
    target.downsampleMultiplier = 1;
    if (target.isEmpty()) return nullptr;
    viFramebufferPixels.storage.resetUploadBuffers();
    {
        RenderWorkerExecution execution(worker);
        target.clearColorTarget(worker);
        // With no copied bytes the target is still returned, and the frame shows its cleared
        // colour.
        if (!record.rdramImage.empty()) {
            // The copy starts at the word holding the VI address: RDRAM address 0 of this view.
            const RDRAMView view(record.rdramImage.data(), record.rdramImage.size());
            PooledTexture *pixels = viFramebufferPixels.copyRDRAMToTexture(
                worker, imagePool, RenderTarget::UsageColor, 0, view, viFramebuffer, 0, dimensions.height, library);
            if (pixels != nullptr) {
                target.copyFromChanges(worker, *pixels, dimensions.width, dimensions.height, 0, library);
            }
        }
    }
    imagePool.resetUsage();
    return &target;
}

// The settings are copied, pending framebuffer uploads performed, the source chosen, and then up
// to n frames drawn and presented. Acquire and present failures are reported through swapOk while
// the interpolation counters and the present id are still published, so other threads do not wait
// on a broken swap chain.
void PresentQueue::presentFrame(PresentRecord &record, bool &swapOk) {
    SharedQueueResources &shared = *setup.shared;
    RenderWorker *worker = setup.worker;
    const ShaderLibrary &library = *setup.shaderLibrary;
    RenderSwapChain *swapChain = setup.swapChain;
    RenderTargetScale resolutionScale;
    int32_t presentationMode = 0;
    uint32_t filtering = 0;
    uint32_t sourceRate = 0;
    uint32_t targetRate = 0;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        resolutionScale = shared.resolutionScale;
        presentationMode = shared.enhancementConfig.presentationMode;
        filtering = uint32_t(shared.userConfig.filtering);
        sourceRate = shared.sourceRate;
        targetRate = shared.targetRate;
    }
    uint32_t slotIndex = 0;
    {
        std::lock_guard<std::mutex> lock(shared.interpolationMutex);
        // Read once and used for the whole record, so the counts written below go to the slot
        // whose frames are being shown.
        slotIndex = shared.interpolationSlotIndex;
    }
    const InterpolationSlot &slot = shared.interpolationSlots[slotIndex];

    // The workload thread changes the framebuffer and target maps while it processes a Workload,
    // under the targets mutex, and the address list and presented flags under the cache mutex.
    std::unique_lock<std::mutex> targetsLock(shared.targetsMutex, std::defer_lock);
    if (!record.framebufferChanges.empty()) {
        // The nesting must stay framebuffer, targets, cache. The lookup further down also takes
        // targets before cache, and reversing the two here could deadlock.
        std::lock_guard<std::mutex> changes(framebufferMutex);
        std::lock_guard<std::mutex> targets(shared.targetsMutex);
        std::lock_guard<std::mutex> cache(shared.cacheMutex);
        const RDRAMCapture noCapture;
        std::unordered_set<RenderTarget *> resized;
        RenderWorkerExecution execution(worker);
        shared.framebufferManager.performOperationList(worker, changePool, noCapture, library, nullptr,
                                                       record.framebufferChanges, shared.renderTargetManager,
                                                       resolutionScale, 0, 0, resized);
    }

    // The source.
    const VIRegisters &vi = record.viRegisters;
    uint32_t n = 1;
    uint32_t sampleCount = 1;
    RenderTarget *target = nullptr;
    if (vi.visible()) {
        ChosenFramebuffer chosen;
        uint32_t viWidth = 0;
        bool framebufferPath = false;
        {
            std::lock_guard<std::mutex> cache(shared.cacheMutex);
            FramebufferManager &framebuffers = shared.framebufferManager;
            sampleCount = shared.renderTargetManager.multisampling.sampleCount;
            // With viewRDRAM set the lookup is bypassed, viFb stays null and the picture comes
            // from the RDRAM image. An override cannot change that, because the framebuffer path
            // needs viFb as well.
            Framebuffer *viFb = viewRDRAM.load() == 0 ? framebuffers.get(vi.fbAddress()) : nullptr;
            Framebuffer *sel = viFb;
            if (record.overrideValid) {
                if (Framebuffer *preferred = framebuffers.get(record.overrideAddress)) sel = preferred;
            }
            if (viFb != nullptr && sel != nullptr) {
                framebufferPath = true;
                for (uint32_t address : shared.framebufferAddresses) {
                    Framebuffer *f = framebuffers.get(address);
                    if (f == nullptr) continue;
                    f->presented = false;
                    // In this mode the first address in the list that matches the VI history wins,
                    // provided it comes before the framebuffer already selected. A valid override
                    // turns the search off.
                    if (!record.overrideValid && presentationMode == 1 && shownRecently(viHistory, *f, vi)) {
                        sel = f;
                        f->presented = true;
                        break;
                    }
                    if (f == sel) {
                        f->presented = true;
                        break;
                    }
                }
                chosen = {sel->addressStart,
                          sel->width,
                          sel->siz,
                          sel->modifiedKind,
                          sel->isModifiedByOther(Framebuffer::ModifiedColor),
                          sel->modifiedRect,
                          sel->presented};
                viWidth = viFb->width;
            }
        }
        if (framebufferPath) {
            if (chosen.presented) {
                // Interpolated frames: the workload thread draws the next ones meanwhile.
                std::lock_guard<std::mutex> lock(shared.interpolationMutex);
                // A framebuffer not marked as presented keeps n at 1. A total of 0 makes the frame
                // loop run no pass at all.
                n = slot.total;
            }
            // The targets stay locked to the end of the first frame's draw, unless that frame has
            // to wait for the workload thread, which needs them to generate it.
            targetsLock.lock();
            RenderTarget *other = nullptr;
            {
                std::lock_guard<std::mutex> cache(shared.cacheMutex);
                RenderTargetManager &targets = shared.renderTargetManager;
                RenderTarget &found = targets.get({chosen.address, chosen.width, chosen.siz, RenderTarget::UsageColor}, true);
                if (!found.isEmpty()) target = &found;
                if (target != nullptr && chosen.modifiedByOther) {
                    RenderTarget &source =
                        targets.get({chosen.address, chosen.width, chosen.siz, uint32_t(chosen.modifiedKind)}, true);
                    if (!source.isEmpty()) other = &source;
                }
            }
            // The cache lock is gone here, but the targets mutex is still held, which keeps both
            // target pointers usable during the copy.
            if (other != nullptr) {
                RenderWorkerExecution execution(worker);
                target->copyFromTarget(worker, other, chosen.modifiedRect, library);
            }
            if (n > 1 && sampleCount > 1) targetsLock.unlock();
            // The history is extended after the search above, so a new layout is not compared with
            // itself. Repeated identical registers add no entry.
            if (!record.paused && VIRegisters::differs(viHistory.newest().registers, vi)) {
                viHistory.pushRegisters(vi, viWidth);
            }
        } else {
            // The RDRAM image is drawn into the present thread's own target.
            uint32_t width = 0;
            target = drawRDRAMImage(record, width);
            if (!record.paused && VIRegisters::differs(viHistory.newest().registers, vi)) {
                viHistory.pushRegisters(vi, width);
            }
        }
    }

    if (swapFramebuffers.empty() && swapOk) {
        for (uint32_t i = 0; i < swapChain->getTextureCount(); ++i) {
            const RenderTexture *texture = swapChain->getTexture(i);
            std::unique_ptr<RenderFramebuffer> framebuffer;
            if (texture != nullptr) {
                RenderFramebufferDesc desc;
                desc.colorAttachments = &texture;
                desc.colorAttachmentsCount = 1;
                framebuffer = setup.device->createFramebuffer(desc);
            }
            // An entry is added even for a null texture, so that positions in this vector match
            // swap chain indices.
            swapFramebuffers.push_back(std::move(framebuffer));
        }
    }

    bool notified = false;
    for (uint32_t i = 0; i < n; ++i) {
        RenderTarget *source = target;
        uint32_t g = 0;
        if (n > 1 && (sampleCount > 1 || i > 0)) {
            // Without multisampling the first frame is the target itself, so n = 3 shows the
            // target, then generated frames 0 and 1. With multisampling each frame comes from the
            // generated ones: 0, 1 and 2.
            const uint32_t h = sampleCount <= 1 ? i - 1 : i;
            std::unique_lock<std::mutex> lock(shared.interpolationMutex);
            shared.interpolationCondition.wait(lock, [&] {
                return slot.generated > h || slot.done || running.load() == 0;
            });
            if (slot.generated > h) {
                g = slot.presented + 1;
            } else if (slot.done) {
                // Generation ended short of the total. Here h has reached generated, so i has too
                // and n becomes at most i: this frame is not drawn and the loop ends. With 2
                // generated, no multisampling and i = 3, n becomes 2. The slot is still counted as
                // fully presented.
                n = std::min(i + 1, slot.generated);
                g = slot.total;
            } else {
                n = i; // stopping
            }
            lock.unlock();
            source = nullptr;
            if (i < n) {
                // The mutex is not recursive, so targetsLock must be free by now. It was released
                // either before the loop, with multisampling, or after the first frame's draw.
                std::lock_guard<std::mutex> targets(shared.targetsMutex);
                if (h < shared.interpolationTargets.size()) source = shared.interpolationTargets[h].get();
            }
        } else {
            std::lock_guard<std::mutex> lock(shared.interpolationMutex);
            // A single frame uses up the whole slot. The first of several is the target itself
            // rather than a generated frame, and 0 leaves the presented count alone.
            g = n == 1 ? slot.total : 0;
        }

        bool attempted = false;
        uint32_t index = 0;
        if (i < n && swapOk) {
            attempted = true;
            // After a failure the remaining passes draw and present nothing, yet they go on
            // updating the counters.
            swapOk = swapChain->acquireTexture(acquireSemaphore.get(), &index);
            if (swapOk) drawFrame(record, source, index, filtering);
        }
        // drawFrame has waited for the GPU, so the target is no longer being read. Releasing here
        // also keeps the lock out of the next pass's wait for generated frames.
        if (targetsLock.owns_lock()) targetsLock.unlock();
        if (g != 0) {
            std::lock_guard<std::mutex> lock(shared.interpolationMutex);
            shared.interpolationSlots[slotIndex].presented = g;
            shared.interpolationCondition.notify_all();
        }
        if (i == 0) {
            notifyPresentId(record);
            notified = true;
        }
        if (attempted && swapOk) {
            const int64_t deadline = pacedPresentDeadline(lastPresentTime, targetRate, sourceRate);
            // Both waits come before the clock is read, so lastPresentTime is the moment just
            // before the present and the next period is measured from there.
            if (deadline != 0) sleepUntil(deadline);
            if (usesPresentWait) swapChain->wait();
            lastPresentTime = clock();
            RenderCommandSemaphore *drawn = drawSemaphore.get();
            swapOk = swapChain->present(index, &drawn, 1);
            presentTimer.logAndRestart();
        }
    }
    // Still held when n was 0 and the loop body did not run.
    if (targetsLock.owns_lock()) targetsLock.unlock();
    // A slot without frames still publishes its present id, so that nobody waits for it.
    if (!notified) notifyPresentId(record);
}

void PresentQueue::drawFrame(const PresentRecord &record, RenderTarget *source, uint32_t index, uint32_t filtering) {
    RenderWorker *worker = setup.worker;
    RenderSwapChain *swapChain = setup.swapChain;
    const ShaderLibrary &library = *setup.shaderLibrary;
    RenderCommandList *list = worker->commandList();
    RenderTexture *swapTexture = swapChain->getTexture(index);
    // Without a framebuffer the clear and the picture are skipped, but the list is still
    // submitted, so drawSemaphore is signalled for the present that waits on it.
    RenderFramebuffer *framebuffer = index < swapFramebuffers.size() ? swapFramebuffers[index].get() : nullptr;
    list->begin();

    VIRenderParams params;
    params.device = setup.device;
    params.commandList = list;
    params.swapChain = swapChain;
    params.shaderLibrary = &library;
    params.filtering = filtering;
    params.registers = &record.viRegisters;
    RenderTexture *texture = nullptr;
    if (source != nullptr && !source->isEmpty()) {
        params.colorFormat = source->format;
        params.resolutionScale = source->resolutionScale;
        if (source->downsampleMultiplier > 1) {
            source->downsampleTarget(worker, library);
            texture = source->downsampledTexture.get();
            // The sizes must describe the texture actually sampled: a 2560 wide target with a
            // multiplier of 2 is passed on as 1280.
            params.textureWidth = source->width / source->downsampleMultiplier;
            params.textureHeight = source->height / source->downsampleMultiplier;
            params.downsampleFactor = source->downsampleMultiplier;
        } else {
            source->resolveTarget(worker, library);
            texture = source->readableTexture();
            params.textureWidth = source->width;
            params.textureHeight = source->height;
            params.downsampleFactor = 1;
        }
        params.texture = texture;
    }
    // The swap texture to colour writes, the picture to shader reads, before the pass begins.
    RenderTextureBarrier barriers[2] = {{swapTexture, RenderTextureLayout::COLOR_WRITE}};
    uint32_t barrierCount = 1;
    if (texture != nullptr) barriers[barrierCount++] = {texture, RenderTextureLayout::SHADER_READ};
    list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, barriers, barrierCount);
    if (framebuffer != nullptr) {
        list->setFramebuffer(framebuffer);
        // The opaque black clear shows wherever the picture does not cover the swap texture, and
        // fills it when there is no source.
        list->clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
        if (texture != nullptr) viRenderer->render(params);
    }

    std::lock_guard<std::recursive_mutex> overlay(inspectorMutex);
    if (inspector != nullptr) inspector->draw(list);
    // The hook records into the open list after the overlay, while the swap texture is still in
    // the colour write layout that the barrier below leaves.
    if (PresentHook hook = getPresentHook()) hook(list, framebuffer, swapTexture);
    const RenderTextureBarrier toPresent = {swapTexture, RenderTextureLayout::PRESENT};
    list->barriers(RenderBarrierStages::NONE, nullptr, 0, &toPresent, 1);
    list->end();
    worker->execute(acquireSemaphore.get(), drawSemaphore.get());
    // One command list and one pair of semaphores serve every frame, so the list must have
    // finished before the next frame begins recording into it.
    worker->wait();
}

} // namespace Vexel
