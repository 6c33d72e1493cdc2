// The screen update: what a VI update of the console shows, published on the present queue.
#include <xxhash.h>

#include <unordered_set>

#include "renderer/frame/present_queue.h"
#include "renderer/frame/state_gpu.h"
#include "renderer/frame/workload_queue.h"

namespace Vexel {

namespace {

// Copies the VI image's bytes as RDRAM stores them, from the word holding its first byte to the
// word holding its last; false when it has no bytes or leaves the view.
bool copyRDRAMImage(const RDRAMView &view, uint32_t address, VIDimensions dimensions, uint32_t pixelSize,
                    std::vector<uint8_t> &image) {
    const uint64_t bytes = uint64_t(dimensions.width) * dimensions.height * (pixelSize == 2 ? 2 : 4);
    if (bytes == 0) return false;
    const uint64_t begin = address & ~uint64_t{3};
    const uint64_t end = (uint64_t(address) + bytes + 3) & ~uint64_t{3};
    const uint8_t *source = view.pointer(begin, end - begin);
    if (source == nullptr) return false;
    image.assign(source, source + (end - begin));
    return true;
}

} // namespace

void State::updateScreen(const VIRegisters &vi, bool force) {
    PresentQueue *present = external.presentQueue;
    WorkloadQueue *queue = external.workloadQueue;

    // The debugger holds the frame: the editor stays usable, and the last Workload and present
    // are shown again with its current settings.
    if (debugger.paused && !force) {
        if (wantsGameEditor()) drawGameEditor();
        if (queue != nullptr) queue->waitForWorkloadId(workloadCounter);
        if (present != nullptr) present->waitForPresentId(presentCounter);
        if (queue != nullptr) queue->waitForIdle();
        if (present != nullptr) present->waitForIdle();
        if (queue != nullptr) fillWorkloadInfo(queue->workloads[queue->previousWorkloadIndex()], true);
        if (present != nullptr) {
            PresentRecord &last = present->records[present->previousPresentIndex()];
            last.presentId = ++presentCounter;
            last.workloadId = workloadCounter;
            last.paused = true;
            last.overrideAddress = debugger.viewedImageAddress;
            last.overrideValid = debugger.viewFramebuffer >= 0;
        }
        if (queue != nullptr) queue->repeatLastWorkload();
        if (present != nullptr) present->repeatLastPresent();
        if (debugger.paused) return;
    }

    // The editor frame, with the host's overlay in it, is drawn at each flush. Lists the renderer
    // does not recognise, or a game that stops drawing, flush nothing: then each screen update
    // draws it and presents the picture again, so that the overlay still shows and takes input.
    bool editorDrawn = false;
    if (!force) {
        if (frameCounter != screenFrameCounter) {
            screenFrameCounter = frameCounter;
            screensWithoutFrame = 0;
        } else if (screensWithoutFrame < kScreensWithoutFrame) {
            screensWithoutFrame++;
        }
        if (screensWithoutFrame >= kScreensWithoutFrame && present != nullptr && wantsGameEditor()) {
            drawGameEditor();
            editorDrawn = true;
        }
    }

    PresentRecord *record = present != nullptr ? &present->records[present->writeIndex] : nullptr;
    if (record != nullptr) {
        record->framebufferChanges.clear();
        record->rdramImage.clear();
    }
    const bool presentEarly =
        present != nullptr && present->viewRDRAM.load() == 0 && enhancementConfigurationOf(*this).presentationMode == 2;
    const uint32_t address = vi.fbAddress();
    const VIDimensions dimensions = vi.fbDimensions();
    const uint32_t pixelSize = vi.fbPixelSize();
    const bool visible = vi.visible();

    bool viChanged = false;
    if (!force) {
        viChanged = VIRegisters::differs(vi, lastVI);
        lastVI = vi;
        if (visible) {
            if (viChanged) {
                viChangedTimer.logAndRestart();
                viHistory.pushRegisters(vi, dimensions.width);
                viHistory.pushCount(viCountSinceChange + 1);
                viCountSinceChange = 0;
            } else {
                viCountSinceChange++;
            }
        }
        if (presentEarly && !editorDrawn) return; // the flush presents
    }
    if (record == nullptr) return;

    updateScreenTimer.start();
    bool framebufferChanged = false;
    bool imageChanged = false;
    if (visible) {
        // The CPU wrote into the GPU framebuffer shown: its pixels go to the targets first.
        Framebuffer *fb = framebufferManager().get(address);
        StateGPUMembers *members = stateGPU(*this);
        RenderWorker *worker = external.worker;
        if (fb != nullptr && fb->width == dimensions.width && fb->siz == pixelSize && members != nullptr &&
            worker != nullptr && external.shaderLibrary != nullptr) {
            const uint64_t hash = framebufferRAMHash(rdramView(), *fb);
            if (hash != fb->ramHash) {
                std::lock_guard<std::mutex> lock(present->framebufferMutex);
                std::vector<FramebufferOperation> &changes = record->framebufferChanges;
                {
                    const std::vector<uint32_t> changed = {address};
                    std::vector<uint32_t> discards;
                    const RDRAMCapture noCapture;
                    std::unordered_set<RenderTarget *> resized;
                    RenderWorkerExecution execution(worker);
                    members->framebufferManager.uploadRAM(worker, changed, present->changePool, rdramView(), false,
                                                          changes, discards, external.shaderLibrary);
                    members->framebufferManager.performOperationList(
                        worker, present->changePool, noCapture, *external.shaderLibrary, nullptr, changes,
                        members->renderTargetManager, {1.0f, 1.0f, 0.0f, 0.0f}, 0, frameCounter, resized);
                }
                if (!changes.empty() && changes.front().type == FramebufferOperation::WriteChanges) {
                    fb->ramHash = hash;
                    framebufferChanged = true;
                } else {
                    for (const FramebufferOperation &change : changes) {
                        if (change.type == FramebufferOperation::WriteChanges) {
                            present->changePool.release(change.writeChanges.pooledTextureId);
                        }
                    }
                    changes.clear();
                }
            }
        }
        // The image as RDRAM holds it, for the present thread when no GPU framebuffer is there. An
        // image that leaves console memory is not copied.
        if (pixelSize >= 2 && copyRDRAMImage(rdramView(), address, dimensions, pixelSize, record->rdramImage)) {
            const uint64_t hash = XXH3_64bits(record->rdramImage.data(), record->rdramImage.size());
            imageChanged = hash != lastFramebufferHash;
            lastFramebufferHash = hash;
        }
    }

    if (viChanged || framebufferChanged || force || imageChanged || editorDrawn) {
        record->viRegisters = vi;
        record->presentId = ++presentCounter;
        record->workloadId = workloadCounter;
        record->paused = false;
        record->overrideAddress = debugger.viewedImageAddress;
        record->overrideValid = debugger.viewFramebuffer >= 0;
        present->advanceToNextPresent();
        // A new picture without a VI change counts as a frame.
        if (!viChanged && !framebufferChanged && !force && imageChanged) {
            viHistory.pushCount(viCountSinceChange);
            viCountSinceChange = 0;
        }
    }
    updateScreenTimer.end();
}

} // namespace Vexel
