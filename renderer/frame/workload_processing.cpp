// Processing of one output frame on the workload thread: the render targets of every framebuffer
// pair are set up and grown, brought up to date with RDRAM and with each other (reinterpretation
// between colour and depth, rows the target lacks), and the pairs are drawn by the framebuffer
// renderer into them, all on the "Workload Graphics" worker.
#include <algorithm>
#include <cmath>

#include "renderer/display/texture_cache.h"
#include "renderer/frame/buffer_uploader.h"
#include "renderer/frame/workload_queue.h"
#include "renderer/shaders/shader_library.h"

namespace Vexel {

namespace {

constexpr uint32_t kGpuTilesSlot = 17; // of Workload::drawBuffers
constexpr uint32_t kDepthFormat = 5;

// Usage is part of the key, so one RDRAM image can have a colour and a depth target side by side;
// refreshTarget finds the other kind's target this way.
RenderTargetKey targetKey(const Framebuffer &fb, uint32_t usage) { return {fb.addressStart, fb.width, fb.siz, usage}; }

// lastPair is inclusive and negative for no limit: with 5 pairs, 2 gives 3, while -1 and 9 both
// give 5.
uint32_t pairLimit(int32_t lastPair, uint32_t pairCount) {
    return lastPair >= 0 ? std::min<uint32_t>(uint32_t(lastPair) + 1, pairCount) : pairCount;
}

} // namespace

// Looks up the pair's framebuffers and targets and works out the scale and size they need, without
// resizing anything. processWorkload calls it before growing the targets, when registering the
// draws and again when recording. It returns false if the pair drew nothing, and then t holds only
// a valid scale, its other fields being left over from before.
bool WorkloadQueue::setupPairTargets(const Workload &workload, uint32_t pairIndex, const ProcessedFrame &frame,
                                     PairTargets &t) {
    const FramebufferPair &pair = workload.framebufferPairs[pairIndex];
    // Set ahead of the early return because the operations of a pair that drew nothing still take
    // t.scale.
    t.scale = frame.configuration->resolutionScale;
    if (pair.colorDrawn.isEmpty()) return false;
    SharedQueueResources &shared = *setup.shared;
    FramebufferManager &framebuffers = shared.framebufferManager;
    RenderTargetManager &targets = shared.renderTargetManager;
    t.color = nullptr;
    t.depth = nullptr;
    t.colorTarget = nullptr;
    t.depthTarget = nullptr;
    t.width = pair.colorWidth;
    t.height = uint32_t(std::max(0, pair.colorDrawn.bottom(true)));

    // Tall images at twice the resolution or more are drawn at half the scale.
    uint32_t downsample = uint32_t(std::max(1, frame.configuration->downsampleMultiplier));
    // At height 480, scale 4 by 4 and downsampling 2 become 2 by 2 and 1. The lower bound of 1
    // matters when the horizontal scale is the smaller one: 1.5 by 2 becomes 1 by 1.
    if (t.height >= 360 && t.scale[1] >= 2.0f) {
        t.scale[0] = std::max(t.scale[0] / 2.0f, 1.0f);
        t.scale[1] = std::max(t.scale[1] / 2.0f, 1.0f);
        downsample = std::max(downsample / 2, 1u);
    }

    const bool depthOnly = (pair.flags & 1) != 0;
    // A depth-only pair has its depth image at the colour address and gets no colour framebuffer.
    if (pair.usesDepthCompare != 0 || pair.usesDepthUpdate != 0 || depthOnly) {
        t.depth = &framebuffers.setupFramebuffer(depthOnly ? pair.colorAddress : pair.depthAddress, 2, t.width,
                                                 t.height);
        t.depth->usedAsDepth = true;
    }
    t.key = RenderFramebufferKey();
    if (!depthOnly) t.color = &framebuffers.setupFramebuffer(pair.colorAddress, pair.colorSiz, t.width, t.height);
    if (t.color != nullptr) {
        t.key.colorTargetKey = targetKey(*t.color, RenderTarget::UsageColor);
        t.colorTarget = &targets.get(t.key.colorTargetKey);
        // The override makes one colour key stand for a different interpolation target in
        // successive generated frames, so the frame index keeps their cached framebuffers apart.
        if (t.colorTarget == frame.extraTarget) t.key.modifierKey = uint32_t(frame.frameIndex);
    }

    t.scale = RenderTarget::alignScaleToEvenWidth(t.width, t.scale);
    RenderTarget::computeScaledSize(t.width, t.height, t.scale, t.targetWidth, t.targetHeight, t.alignment);
    if (t.depth != nullptr) {
        t.key.depthTargetKey = targetKey(*t.depth, RenderTarget::UsageDepth);
        t.depthTarget = &targets.get(t.key.depthTargetKey);
        t.depthTarget->resolutionScale = t.scale;
        // Existing dimensions are a lower bound, so a small image doesn't shrink a target that
        // other pairs use. A wanted 640x480 with a depth target of 1280x960 gives 1280x960 for
        // colour and depth alike.
        t.targetWidth = std::max(t.targetWidth, t.depthTarget->width);
        t.targetHeight = std::max(t.targetHeight, t.depthTarget->height);
    }
    if (t.colorTarget != nullptr) {
        t.targetWidth = std::max(t.targetWidth, t.colorTarget->width);
        t.targetHeight = std::max(t.targetHeight, t.colorTarget->height);
    }
    // Without a colour target the pair is depth-only, and then a depth target was set above.
    RenderTarget &main = t.colorTarget != nullptr ? *t.colorTarget : *t.depthTarget;
    main.downsampleMultiplier = downsample;
    main.resolutionScale = t.scale;
    main.misalignmentX = t.alignment;
    // At a vertical scale of 4, an alignment of 1 gives 3; an alignment of 0 stays 0 instead of
    // becoming 4.
    main.downsampleMisalignmentX = t.alignment != 0 ? uint32_t(lroundf(t.scale[1]) - t.alignment) : 0;
    return true;
}

// Applies the size found by setupPairTargets. Targets that got new textures are collected in
// resizedTargets, so that processWorkload can drop the cached framebuffers built on the old ones,
// and the rowsLoaded of their images goes to 0, which makes refreshTarget load them in full.
void WorkloadQueue::growPairTargets(PairTargets &t) {
    SharedQueueResources &shared = *setup.shared;
    RenderWorker *worker = setup.worker;
    FramebufferManager &framebuffers = shared.framebufferManager;
    if (t.color != nullptr) framebuffers.pixels(*t.color).storage.resetUploadBuffers();
    if (t.depth != nullptr) framebuffers.pixels(*t.depth).storage.resetUploadBuffers();
    // New textures hold nothing: the image's rows come from RDRAM again.
    if (t.colorTarget != nullptr && t.colorTarget->resize(worker, t.targetWidth, t.targetHeight)) {
        resizedTargets.insert(t.colorTarget);
        if (t.color != nullptr) t.color->rowsLoaded = 0;
    }
    if (t.depth == nullptr) {
        const RenderTargetManager &targets = shared.renderTargetManager;
        // One spare depth target serves the pairs that use no depth, so that their framebuffers
        // still get a depth target. It is created on first use and kept until updateMultisampling
        // drops it.
        if (spareDepthTarget == nullptr) {
            spareDepthTarget = std::make_unique<RenderTarget>(0, RenderTarget::UsageDepth, targets.multisampling,
                                                              targets.usesHDR);
            spareDepthTarget->setupDepth(worker, t.targetWidth, t.targetHeight);
            resizedTargets.insert(spareDepthTarget.get());
        }
        if (spareDepthTarget->resize(worker, t.targetWidth, t.targetHeight)) resizedTargets.insert(spareDepthTarget.get());
        if (t.colorTarget != nullptr) targetPairs.push_back({t.colorTarget, spareDepthTarget.get(), nullptr});
    } else {
        if (t.colorTarget != nullptr) targetPairs.push_back({t.colorTarget, t.depthTarget, t.depth});
        if (t.depthTarget->resize(worker, t.targetWidth, t.targetHeight)) {
            resizedTargets.insert(t.depthTarget);
            t.depth->rowsLoaded = 0;
        }
    }
}

// Brings one target up to date before the pair is drawn and returns whether rows were taken from
// RDRAM. A changed image is cleared, otherwise pixels last drawn as the other kind are copied
// over; loading comes last because clearing resets the row count it goes by.
bool WorkloadQueue::refreshTarget(Workload &workload, uint32_t pairIndex, PairTargets &t, bool depth) {
    const FramebufferPair &pair = workload.framebufferPairs[pairIndex];
    SharedQueueResources &shared = *setup.shared;
    RenderWorker *worker = setup.worker;
    const ShaderLibrary &library = *setup.shaderLibrary;
    Framebuffer &fb = depth ? *t.depth : *t.color;
    RenderTarget &target = depth ? *t.depthTarget : *t.colorTarget;
    // A depth image drawn without a colour image goes by the pair's colour flag.
    const bool changed = (depth && t.color != nullptr ? pair.depthChanged : pair.colorChanged) != 0;
    if (changed) {
        fb.clearModifiedRegion();
        if (depth) {
            target.clearDepthTarget(worker);
        } else {
            target.clearColorTarget(worker);
        }
        fb.rowsLoaded = 0;
    } else if (fb.isModifiedByOther(depth ? Framebuffer::ModifiedDepth : Framebuffer::ModifiedColor)) {
        // Last drawn as the other kind: that target's pixels are read as this kind.
        RenderTarget &other =
            shared.renderTargetManager.get({fb.addressStart, fb.width, fb.siz, uint32_t(fb.modifiedKind)});
        // modifiedKind also serves as the usage in the key above, so its values have to match the
        // target usages. The region is cleared afterwards so that the same pixels aren't copied
        // again for the next pair.
        target.copyFromTarget(worker, &other, fb.modifiedRect, library);
        fb.clearModifiedRegion();
    }
    if (fb.height <= fb.rowsLoaded) return false;
    // The rows the target lacks, as RDRAM held them when the frame was recorded.
    const uint32_t rowStart = fb.rowsLoaded, rowCount = fb.height - fb.rowsLoaded;
    PooledTexture *changes = shared.framebufferManager.pixels(fb).copyRAMToTexture(
        worker, workload.rdramCapture, texturePool, depth ? RenderTarget::UsageDepth : RenderTarget::UsageColor,
        depth ? kDepthFormat : uint32_t(pair.colorFormat), pairIndex, fb, rowStart, rowCount, library);
    if (changes != nullptr) target.copyFromChanges(worker, *changes, fb.width, rowCount, rowStart, library);
    fb.rowsLoaded = fb.height;
    return true;
}

// Records one pair into the open command list: refresh, draw, make the targets readable, then note
// what they now hold. slot is the pair's place among the framebuffers passed to addFramebuffer,
// which falls behind pairIndex once a pair was skipped.
void WorkloadQueue::recordPair(Workload &workload, uint32_t pairIndex, const ProcessedFrame &frame, PairTargets &t,
                               uint32_t slot) {
    const FramebufferPair &pair = workload.framebufferPairs[pairIndex];
    SharedQueueResources &shared = *setup.shared;
    RenderWorker *worker = setup.worker;
    const ShaderLibrary &library = *setup.shaderLibrary;
    if (t.color != nullptr) refreshTarget(workload, pairIndex, t, false);
    bool depthFromRAM = false;
    bool depthWasColor = false;
    if (t.depth != nullptr) {
        // Has to be read before refreshTarget, which copies the colour pixels over and then clears
        // the modified region.
        depthWasColor = t.depth->modifiedKind == Framebuffer::ModifiedColor;
        depthFromRAM = refreshTarget(workload, pairIndex, t, true);
    }
    framebufferRenderer->recordFramebuffer(worker, slot);

    RenderTarget *depthTarget = t.depthTarget != nullptr ? t.depthTarget : spareDepthTarget.get();
    RenderTextureBarrier barriers[2];
    uint32_t barrierCount = 0;
    if (t.colorTarget != nullptr && t.colorTarget->texture != nullptr) {
        barriers[barrierCount++] = {t.colorTarget->texture.get(), RenderTextureLayout::SHADER_READ};
    }
    if (depthTarget != nullptr && depthTarget->texture != nullptr) {
        barriers[barrierCount++] = {depthTarget->texture.get(), RenderTextureLayout::SHADER_READ};
    }
    if (barrierCount > 0) {
        worker->commandList()->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, barriers, barrierCount);
    }
    const bool multisampled = shared.renderTargetManager.multisampling.sampleCount > 1;
    if (multisampled && frame.extraTarget != nullptr && int32_t(pairIndex) == frame.presentedPairIndex &&
        t.colorTarget != nullptr) {
        // With multisampling no override is set, so the presented pair is drawn into its ordinary
        // target and copied out at once, before a later pair can draw over it.
        frame.extraTarget->resize(worker, t.colorTarget->width, t.colorTarget->height);
        frame.extraTarget->copyFromSameFormat(worker, t.colorTarget, library);
    }

    // What the GPU targets now hold that RDRAM does not.
    const uint64_t order = shared.framebufferManager.incrementCounter();
    if (t.color != nullptr) {
        // Scaled before merging because modifiedRect is kept in target pixels and refreshTarget
        // hands it straight to the copy between targets.
        t.color->modifiedRect.merge(pair.colorDrawn.scaled(t.scale[0], t.scale[1]));
        t.color->modifiedKind = Framebuffer::ModifiedColor;
        t.color->format = pair.colorFormat;
        t.color->drawOrder = order;
    }
    // A depth-only pair keeps its drawn area in colorDrawn.
    const FixedRect &depthRect = t.color != nullptr ? pair.depthDrawn : pair.colorDrawn;
    // A pair that merely tests against depth doesn't take over the depth image. If its target was
    // just filled from RDRAM or colour pixels, it is marked as drawn all the same.
    const bool depthUnchanged = t.color != nullptr && !depthFromRAM && !depthWasColor && pair.usesDepthUpdate == 0;
    if (!depthUnchanged && t.depth != nullptr && !depthRect.isNull()) {
        t.depth->modifiedRect.merge(depthRect.scaled(t.scale[0], t.scale[1]));
        t.depth->modifiedKind = Framebuffer::ModifiedDepth;
        t.depth->format = kDepthFormat;
        t.depth->drawOrder = order;
    }
}

// Produces one output frame and returns after the GPU has finished it. Sizes are settled for all
// pairs first, then framebuffers and draws are registered, then the list is recorded; a resize
// after registration would leave a framebuffer on old textures. The targets mutex is held
// throughout, which keeps the present thread off the targets meanwhile.
void WorkloadQueue::processWorkload(const ProcessedFrame &frame) {
    SharedQueueResources &shared = *setup.shared;
    std::lock_guard<std::mutex> targetsLock(shared.targetsMutex);
    processTimer.start();
    RenderWorker *worker = setup.worker;
    const ShaderLibrary &library = *setup.shaderLibrary;
    TextureCache *cache = setup.textureCache;
    FramebufferManager &framebuffers = shared.framebufferManager;
    RenderTargetManager &targets = shared.renderTargetManager;
    const WorkloadConfiguration &config = *frame.configuration;

    // Interpolation and aspect correction of the transforms; each pass's copies are recorded and
    // waited for by the first command list below.
    const TransformPassContext passContext = {worker, this, frame.current, frame.previous, frame.weightCurrent,
                                              frame.weightPrevious, config.aspectRatioScale};
    const bool previousMatched = frame.previous != nullptr && frame.previous->matched;
    bool projectionsUploaded = false, worldsUploaded = false, tilesUploaded = false;
    if (std::fabs(config.aspectRatioScale - 1.0f) > 1e-6f || previousMatched || frame.current->hasFreeCamera(*this)) {
        projectionUploadPass.computeProjections(passContext);
        projectionsUploaded = projectionUploadPass.uploadProjections(passContext);
    }
    if (previousMatched) {
        worldUploadPass.computeWorldTransforms(passContext);
        worldsUploaded = worldUploadPass.uploadWorldTransforms(passContext);
    }
    if (frame.tilesChanged) {
        tileUploadPass.computeTileCoordinates(passContext);
        tilesUploaded = tileUploadPass.uploadTileCoordinates(passContext);
    }

    framebuffers.resetFrameState();
    // The presented image of a generated frame is drawn straight into its interpolation target.
    const bool overridePresented = frame.extraTarget != nullptr && targets.multisampling.sampleCount <= 1;
    const RenderTargetKey presentedKey = {frame.presented.colorAddress, frame.presented.width, frame.presented.siz,
                                          RenderTarget::UsageColor};
    if (overridePresented) targets.setOverride(presentedKey, frame.extraTarget);

    bool firstWorkload = true;
    PairTargets t;
    for (uint32_t b : frame.current->workloadIndices) {
        Workload &w = workloads[b];
        w.clearOutputState();
        rendererDescriptorSets->update(w, frame.weightPrevious, frame.weightCurrent);
        // Matched frames also get their vertices in world space, through the world pass's matrices.
        WorldTransformPass *worldPass = previousMatched ? worldTransformPass.get() : nullptr;
        if (worldPass != nullptr) {
            w.clearOutputState2();
            worldPass->setup(w, frame.weightCurrent, frame.weightPrevious);
        }

        // Targets at their sizes before the tile operations, so that a tile copy of an image
        // drawn in this frame finds its target grown already.
        resizedTargets.clear();
        targetPairs.clear();
        const uint32_t pairCount = pairLimit(frame.lastPair, w.framebufferPairCount);
        for (uint32_t k = 0; k < pairCount; ++k) {
            const FramebufferPair &pair = w.framebufferPairs[k];
            if (setupPairTargets(w, k, frame, t)) growPairTargets(t);
            framebuffers.performTileOperations(worker, pair.operationsBefore, t.scale, targets, resizedTargets);
            framebuffers.performTileOperations(worker, pair.operationsAfter, t.scale, targets, resizedTargets);
        }
        // A depth target drawn with a larger colour target grows to it.
        for (const TargetPair &p : targetPairs) {
            // Say a colour target is drawn with depth A at 640x480 and then grown to 1280x960 by a
            // pair with depth B: A is still at the smaller size until this second pass.
            if (p.depth->resize(worker, p.color->width, p.color->height)) {
                resizedTargets.insert(p.depth);
                if (p.depthFramebuffer != nullptr) p.depthFramebuffer->rowsLoaded = 0;
            }
        }
        // Runs after the last resize and before the lookups below, which then build framebuffers
        // on the new textures.
        for (RenderTarget *target : resizedTargets) framebufferCache->removeTarget(target);

        // lastDrawCall is inclusive and negative for no limit; 9 allows 10 draw calls.
        const uint32_t drawLimit =
            frame.lastDrawCall >= 0 ? uint32_t(frame.lastDrawCall) + 1 : w.drawCallCounter;
        pendingUploaders.clear();

        if (cache != nullptr) cache->incrementLock();
        framebufferRenderer->updateTextureCache(cache);
        for (uint32_t k = 0; k < pairCount; ++k) framebuffers.discard(w.framebufferPairs[k].discardAddresses);
        // The pool's textures can be handed out again because the previous submission was waited
        // for.
        texturePool.resetUsage();
        framebuffers.resetCounter();
        framebufferRenderer->resetFramebuffers(worker, ubershadersVisible.load() != 0, w.extendedScale,
                                               targets.multisampling);

        // The pairs' draws, the draw calls of all pairs together up to the limit.
        uint32_t drawn = 0;
        for (uint32_t k = 0; k < pairCount; ++k) {
            const FramebufferPair &pair = w.framebufferPairs[k];
            // Looked up again because pairs visited later in the first loop may have grown a
            // shared target; the size is final now.
            if (!setupPairTargets(w, k, frame, t)) continue;
            FramebufferDrawParams params;
            params.worker = worker;
            params.framebuffer =
                framebufferCache->get(t.key, t.colorTarget, t.depthTarget != nullptr ? t.depthTarget : spareDepthTarget.get());
            params.workload = &w;
            params.pairIndex = k;
            params.nativeWidth = t.width;
            params.targetWidth = t.targetWidth;
            params.targetHeight = t.targetHeight;
            params.compiler = setup.shaderCompiler;
            params.resolutionScale[0] = t.scale[0];
            params.resolutionScale[1] = t.scale[1];
            params.gameAspectRatio = config.gameAspectRatio;
            params.targetAspectRatio = config.targetAspectRatio;
            params.extendedAspectPercentage = config.extendedAspectPercentage;
            params.horizontalMisalignment = float(t.alignment);
            params.ubershadersOnly = ubershadersOnly.load() != 0;
            params.fixRectangleEdges = config.fixRectangleEdges;
            params.postBlendNoise = config.postBlendNoise;
            params.postBlendNoiseNegative = config.postBlendNoiseNegative;
            // With a limit of 10, pairs of 6, 8 and 5 calls get 6, 4 and 0. Comparing first keeps
            // the unsigned subtraction from wrapping once drawn passes the limit. A pair left with
            // 0 is still added, so that slots stay in step with the recording loop.
            params.drawCallLimit = std::min(pair.drawCallCount, drawLimit > drawn ? drawLimit - drawn : 0u);
            framebufferRenderer->addFramebuffer(params);
            drawn += pair.drawCallCount;
        }

        if (!w.gpuTiles.empty()) {
            framebufferRenderer->useTextures(w.drawCallTiles.data(), uint32_t(w.gpuTiles.size()), w.gpuTiles.data(),
                                             framebuffers, cache, w.id);
            if (BufferUploader *tiles = setup.uploaders[2]) {
                tileUploads.clear();
                tileUploads.push_back({w.gpuTiles.data(), 0, w.gpuTiles.size(), sizeof(GPUTile),
                                       RenderBufferFlags::STORAGE, {}, &w.drawBuffers[kGpuTilesSlot]});
                tiles->submit(worker, tileUploads);
                pendingUploaders.push_back(tiles);
            }
        }
        // The frame-wide uploads are waited for once, by the first Workload's list; later lists
        // find the buffers filled.
        if (firstWorkload) {
            if (frame.uploadsSubmitted && setup.uploaders[1] != nullptr) pendingUploaders.push_back(setup.uploaders[1]);
            if (projectionsUploaded) pendingUploaders.push_back(projectionUploadPass.uploader.get());
            if (worldsUploaded) pendingUploaders.push_back(worldUploadPass.uploader.get());
            if (tilesUploaded) pendingUploaders.push_back(tileUploadPass.uploader.get());
        }
        firstWorkload = false;

        // The idle thread records on the same worker, so the mutex covers everything from begin()
        // to the end of the GPU wait.
        std::unique_lock<std::mutex> workerLock(workerMutex);
        worker->commandList()->begin();
        framebufferRenderer->upload(worker, w);
        framebufferRenderer->recordSetup(worker, pendingUploaders, rendererDescriptorSets.get(), worldPass);
        uint32_t slot = 0;
        for (uint32_t k = 0; k < pairCount; ++k) {
            const FramebufferPair &pair = w.framebufferPairs[k];
            // The pair's scale serves its operations too.
            const bool hasTargets = setupPairTargets(w, k, frame, t);
            framebuffers.performOperations(worker, w.texturePool, w.rdramCapture, library, cache, pair.operationsBefore,
                                           targets, t.scale, k, w.id);
            // slot goes up just for pairs with targets, as in the registration loop: if pair 1 of
            // three drew nothing, pairs 0 and 2 have slots 0 and 1.
            if (hasTargets) recordPair(w, k, frame, t, slot++);
            framebuffers.performOperations(worker, w.texturePool, w.rdramCapture, library, cache, pair.operationsAfter,
                                           targets, t.scale, k, w.id);
        }
        worker->commandList()->end();
        // Comes before execute() because the list reads the buffers that these uploads fill.
        framebufferRenderer->waitForUploaders();
        worker->execute();
        // Blocking here lets the next Workload or generated frame reuse the command list, buffers
        // and pool textures.
        worker->wait();
        workerLock.unlock();
        if (cache != nullptr) cache->decrementLock();
    }

    if (overridePresented) targets.removeOverride(presentedKey);
    framebufferRenderer->incrementCount();
    processTimer.end();
    processTimer.log();
    processTimer.clear();
}

} // namespace Vexel
