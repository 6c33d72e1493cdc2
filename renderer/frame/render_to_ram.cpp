// "Render to RAM": the flush draws the whole frame on the display-list thread's worker at the
// native resolution and writes every drawn framebuffer back into RDRAM, so that the game's own
// images hold its picture when the game or the next pair reads them.
#include <algorithm>

#include "renderer/rhi/render_utilities.h"
#include "renderer/display/rdram_view.h"
#include "renderer/display/texture_cache.h"
#include "renderer/frame/buffer_uploader.h"
#include "renderer/frame/state_gpu.h"
#include "renderer/shaders/shader_library.h"

namespace Vexel {

namespace {

// One target pixel per framebuffer pixel on both axes: every tile and framebuffer operation of
// this path runs at this scale.
constexpr RenderTargetScale kNativeScale = {1.0f, 1.0f, 0.0f, 0.0f};
constexpr uint32_t kGpuTilesSlot = 17; // of Workload::drawBuffers

// The rows a drawn rectangle covers, top row to the bottom one rounded up, inside the image.
void drawnRows(const FixedRect &drawn, uint32_t height, uint32_t (&rows)[2]) {
    // An empty rectangle gives the range 0 to 0, so a depth image that was bound but never written
    // is read back as no rows.
    if (drawn.isEmpty()) {
        rows[0] = rows[1] = 0;
        return;
    }
    // The top is raised to 0 before the unsigned cast, because a negative row would turn into a
    // huge one and land on the height. With a height of 240, rows -4 to 250 become 0 to 240.
    rows[0] = std::min<uint32_t>(uint32_t(std::max(0, drawn.top(false))), height);
    // The top row is the lower bound, already limited to the height, so std::clamp gets ordered
    // bounds. A rectangle wholly below the image, say 300 to 310 of 240 rows, gives 240 to 240.
    rows[1] = std::clamp<uint32_t>(uint32_t(std::max(0, drawn.bottom(true))), rows[0], height);
}

// Only the usage tells an image's colour target from its depth target, which is how refreshTarget
// finds the other kind for the same framebuffer.
RenderTargetKey targetKey(const Framebuffer &fb, uint32_t usage) {
    return {fb.addressStart, fb.width, fb.siz, usage};
}

} // namespace

// Opens the command list that renderBatch ends and runs, so the two calls must alternate. The
// resets rely on renderBatch having waited for the GPU before it returned.
void StateGPUMembers::beginBatch(State &state, Workload &workload) {
    RenderWorker *worker = state.external.worker;
    state.texturePool.resetUsage();
    worker->commandList()->begin();
    framebufferManager.resetCounter();
    framebufferRenderer->resetFramebuffers(worker, false, workload.extendedScale, renderTargetManager.multisampling);
}

// Cuts the frame's pairs into batches. A batch ends before a pair that needs RDRAM as the earlier
// pairs leave it, since renderBatch writes its images back only after the GPU has finished. With
// four pairs of which only pair 2 requires a sync, the batches are pairs 0 to 1 and 2 to 3.
void StateGPUMembers::renderToRAM(State &state, Workload &workload, uint32_t &loadCursor, uint32_t &tileCursor) {
    if (TextureCache *cache = state.external.textureCache) cache->incrementLock();
    firstBatch = true;
    beginBatch(state, workload);
    const bool copyWithGPU = emulatorConfigurationOf(state).copyWithGPU != 0;
    uint32_t first = 0;
    for (uint32_t i = 0; i < workload.framebufferPairCount; ++i) {
        FramebufferPair &pair = workload.framebufferPairs[i];
        // Without GPU copies the flag is overwritten, so that each pair after the first starts a
        // batch of its own and finds the earlier results in RDRAM.
        if (!copyWithGPU) pair.syncRequired = i > 0 ? 1 : 0;
        // The pair reads what the pairs before it leave in RDRAM: they go to the GPU first.
        if (pair.syncRequired != 0 && i > first) {
            // The tile cursor does not yet count this pair's tiles, so the batch gets only those
            // of the pairs replayed before it.
            renderBatch(state, workload, first, i, tileCursor);
            first = i;
            beginBatch(state, workload);
        }
        // Replayed after any flush above, so that the loads find the images the previous batch
        // wrote back.
        state.replayLoads(workload, pair, loadCursor, tileCursor);
    }
    // The last batch also carries the frame's uploads when it is the only one, even without pairs.
    renderBatch(state, workload, first, workload.framebufferPairCount, tileCursor);
}

// Finds or creates the framebuffers and targets of one drawn pair and grows the targets. A pair
// that drew no colour gets no entry, but renderBatch still runs its operations.
void StateGPUMembers::preparePair(State &state, Workload &workload, uint32_t index) {
    FramebufferPair &pair = workload.framebufferPairs[index];
    if (pair.colorDrawn.isEmpty()) return;
    RenderWorker *worker = state.external.worker;
    uint32_t width = 0, height = 0;
    framebufferDrawnSize(pair.colorDrawn, pair.colorWidth, width, height);
    PreparedPair &prepared = preparedPairs.emplace_back();
    prepared.index = index;
    prepared.color = &framebufferManager.setupFramebuffer(pair.colorAddress, pair.colorSiz, width, height);
    prepared.colorTarget = &renderTargetManager.get(targetKey(*prepared.color, RenderTarget::UsageColor));
    uint32_t targetWidth = std::max(prepared.color->width, prepared.colorTarget->width);
    uint32_t targetHeight = std::max(prepared.color->height, prepared.colorTarget->height);
    if (pair.usesDepthCompare != 0 || pair.usesDepthUpdate != 0) {
        // The depth image takes the colour image's width and the height worked out from the drawn
        // colour.
        prepared.depth = &framebufferManager.setupFramebuffer(pair.depthAddress, 2, pair.colorWidth, height);
        prepared.depth->usedAsDepth = true;
        prepared.depthTarget = &renderTargetManager.get(targetKey(*prepared.depth, RenderTarget::UsageDepth));
        targetWidth = std::max(targetWidth, prepared.depth->width);
        targetHeight = std::max(targetHeight, prepared.depth->height);
    } else {
        // Pairs without depth share one dummy target, created on first use and kept for later
        // frames.
        if (depthDummyTarget == nullptr) {
            depthDummyTarget = std::make_unique<RenderTarget>(0, RenderTarget::UsageDepth,
                                                              renderTargetManager.multisampling,
                                                              renderTargetManager.usesHDR);
        }
        prepared.depthTarget = depthDummyTarget.get();
    }
    // Colour and depth target at one size: the framebuffers' and at least what either has.
    targetWidth = std::max(targetWidth, prepared.depthTarget->width);
    // If the colour image needs 320 by 240 and the depth target already has 640 by 480, both are
    // resized to 640 by 480. Neither target shrinks here.
    targetHeight = std::max(targetHeight, prepared.depthTarget->height);
    prepared.colorResized = prepared.colorTarget->resize(worker, targetWidth, targetHeight);
    prepared.depthResized = prepared.depthTarget->resize(worker, targetWidth, targetHeight);
    // A target with new textures holds nothing: the rows of its image come from RDRAM again.
    if (prepared.colorResized) {
        // renderBatch uses this set to drop the cached framebuffers that still refer to the
        // target's old textures.
        resizedTargets.insert(prepared.colorTarget);
        prepared.color->rowsLoaded = 0;
    }
    if (prepared.depthResized) {
        resizedTargets.insert(prepared.depthTarget);
        // The dummy has no framebuffer whose rows could be loaded; recordPair clears it instead.
        if (prepared.depth != nullptr) prepared.depth->rowsLoaded = 0;
    }
}

// Draws the pairs from first up to but not including last and returns once their images are in
// RDRAM. All targets get their sizes first, then the framebuffers and uploads are set up, then the
// pairs are recorded in order, and the list is run and waited for. With first equal to last the
// loops do nothing, but the uploads still run.
void StateGPUMembers::renderBatch(State &state, Workload &workload, uint32_t first, uint32_t last,
                                  uint32_t tileCount) {
    RenderWorker *worker = state.external.worker;
    const ShaderLibrary &library = *state.external.shaderLibrary;
    TextureCache *cache = state.external.textureCache;
    const EmulatorConfiguration &emulator = emulatorConfigurationOf(state);

    // The drawn pairs' targets at their framebuffers' sizes, before the tile operations, so that a
    // tile copy of an image drawn in this batch finds its target grown already and copies what the
    // batch drew into it. Cached framebuffers are taken only once every target has its size.
    preparedPairs.clear();
    resizedTargets.clear();
    for (uint32_t i = first; i < last; ++i) preparePair(state, workload, i);
    for (uint32_t i = first; i < last; ++i) {
        const FramebufferPair &pair = workload.framebufferPairs[i];
        framebufferManager.performTileOperations(worker, pair.operationsBefore, kNativeScale, renderTargetManager,
                                                 resizedTargets);
        framebufferManager.performTileOperations(worker, pair.operationsAfter, kNativeScale, renderTargetManager,
                                                 resizedTargets);
    }
    // Must come after the tile operations, which can add targets to the set, and before the get
    // calls below, which could otherwise return a framebuffer built on replaced textures.
    for (RenderTarget *target : resizedTargets) framebufferCache->removeTarget(target);
    for (PreparedPair &prepared : preparedPairs) {
        const FramebufferPair &pair = workload.framebufferPairs[prepared.index];
        RenderFramebufferKey key;
        key.colorTargetKey = targetKey(*prepared.color, RenderTarget::UsageColor);
        if (prepared.depth != nullptr) {
            key.depthTargetKey = targetKey(*prepared.depth, RenderTarget::UsageDepth);
        } else {
            // The other key fields keep their defaults, so all pairs without depth share one depth
            // key.
            key.depthTargetKey.usage = RenderTarget::UsageDepth; // the dummy
        }
        FramebufferDrawParams params;
        params.worker = worker;
        params.framebuffer = framebufferCache->get(key, prepared.colorTarget, prepared.depthTarget);
        params.workload = &workload;
        params.pairIndex = prepared.index;
        params.nativeWidth = pair.colorWidth;
        // Read from the target and not from the pair's own needs, since a later pair of the batch
        // may have grown the same target.
        params.targetWidth = prepared.colorTarget->width;
        params.targetHeight = prepared.colorTarget->height;
        params.compiler = state.external.rasterShaderCompiler;
        params.fixRectangleEdges = enhancementConfigurationOf(state).fixLRWithScissor != 0;
        params.postBlendNoise = emulator.postBlendNoise != 0;
        params.postBlendNoiseNegative = emulator.postBlendNoiseNegative != 0;
        // Taken before the add: the count at this point is the slot that recordPair later draws.
        prepared.slot = framebufferRenderer->framebufferCount;
        framebufferRenderer->addFramebuffer(params);
    }

    if (cache != nullptr) cache->waitForGPUUploads();
    framebufferRenderer->updateTextureCache(cache);
    setupUploaders.clear();
    // Draw data and transforms are submitted for the setup once per frame; later batches use what
    // the first one uploaded.
    if (firstBatch) {
        setupUploaders.push_back(state.external.drawDataUploader);
        setupUploaders.push_back(state.external.transformUploader);
    }
    // The GPU tiles of every pair replayed so far (their texture indices are taken again in the
    // same order each batch).
    BufferUploader *tiles = state.external.tileUploader;
    // The count must stay within gpuTiles, as both calls read that many entries from its start. If
    // one batch ends at tile 40 and the next at 65, the second passes tiles 0 to 64 again.
    if (tileCount > 0 && tileCount <= workload.gpuTiles.size()) {
        framebufferRenderer->useTextures(workload.drawCallTiles.data(), tileCount, workload.gpuTiles.data(),
                                         framebufferManager, cache, workload.id);
        if (tiles != nullptr) {
            tileUploads.clear();
            tileUploads.push_back({workload.gpuTiles.data(), 0, tileCount, sizeof(GPUTile), RenderBufferFlags::STORAGE,
                                   {}, &workload.drawBuffers[kGpuTilesSlot]});
            tiles->submit(worker, tileUploads);
            setupUploaders.push_back(tiles);
        }
    }
    // The draw data and transform uploaders were added without a null check, so empty entries are
    // taken out before recordSetup sees them.
    setupUploaders.erase(std::remove(setupUploaders.begin(), setupUploaders.end(), nullptr), setupUploaders.end());
    framebufferRenderer->upload(worker, workload);
    framebufferRenderer->recordSetup(worker, setupUploaders, firstBatch ? descriptorSets.get() : nullptr);
    firstBatch = false;

    // A pass of every drawn framebuffer's storage: its read-backs are written into RDRAM below.
    for (const PreparedPair &prepared : preparedPairs) {
        // Reset for the whole batch before anything is recorded: two pairs can draw the same
        // image, and a reset between them would hit the first one's read-back.
        framebufferManager.pixels(*prepared.color).storage.resetUploadBuffers();
        if (prepared.depth != nullptr) framebufferManager.pixels(*prepared.depth).storage.resetUploadBuffers();
    }
    // preparedPairs is in rising index order, so looking at its next entry is enough. If pair 5 of
    // 4 to 6 drew nothing, the entries are 4 and 6, and at 5 only the operations run.
    auto next = preparedPairs.begin();
    for (uint32_t i = first; i < last; ++i) {
        const FramebufferPair &pair = workload.framebufferPairs[i];
        framebufferManager.performOperations(worker, workload.texturePool, workload.rdramCapture, library, cache,
                                             pair.operationsBefore, renderTargetManager, kNativeScale, i, workload.id);
        if (next != preparedPairs.end() && next->index == i) recordPair(state, workload, *next++);
        framebufferManager.performOperations(worker, workload.texturePool, workload.rdramCapture, library, cache,
                                             pair.operationsAfter, renderTargetManager, kNativeScale, i, workload.id);
    }
    worker->commandList()->end();
    // The uploaders have to be done before the GPU runs the commands that use their data.
    framebufferRenderer->waitForUploaders();
    worker->execute();
    // The read-backs can be read by the CPU only once the GPU has finished, and the next
    // beginBatch resets resources this batch used.
    worker->wait();

    // The read-backs, in the order they were recorded.
    const RDRAMView &rdram = state.rdramView();
    // Where pairs overlap in RDRAM, the later one's rows must be written last, as in the game's
    // drawing order.
    for (const PreparedPair &prepared : preparedPairs) {
        framebufferManager.pixels(*prepared.color)
            .copyNativeToRAM(rdram, *prepared.color, prepared.color->width, prepared.colorRows[0],
                             prepared.colorRows[1]);
        if (prepared.depth != nullptr) {
            framebufferManager.pixels(*prepared.depth)
                .copyNativeToRAM(rdram, *prepared.depth, prepared.depth->width, prepared.depthRows[0],
                                 prepared.depthRows[1]);
        }
    }
}

// Brings one target up to the image's current contents before the pair draws on it: cleared if
// changed or resized, then filled from the other kind of target if that drew last, then from RDRAM
// for the rows still missing.
void StateGPUMembers::refreshTarget(State &state, Workload &workload, const PreparedPair &prepared, bool depth) {
    RenderWorker *worker = state.external.worker;
    const ShaderLibrary &library = *state.external.shaderLibrary;
    const FramebufferPair &pair = workload.framebufferPairs[prepared.index];
    Framebuffer &fb = depth ? *prepared.depth : *prepared.color;
    RenderTarget &target = depth ? *prepared.depthTarget : *prepared.colorTarget;
    const bool changed = (depth ? pair.depthChanged : pair.colorChanged) != 0;
    if (changed || (depth ? prepared.depthResized : prepared.colorResized)) {
        if (depth) {
            target.clearDepthTarget(worker);
        } else {
            target.clearColorTarget(worker);
        }
    }
    // Tested before the other-kind case: once the image has changed, what either target drew into
    // it is out of date and must not be copied.
    if (changed) {
        // The image is not what the target holds: it comes from RDRAM again.
        fb.clearModifiedRegion();
        fb.rowsLoaded = 0;
    } else if (fb.isModifiedByOther(depth ? Framebuffer::ModifiedDepth : Framebuffer::ModifiedColor)) {
        // Last drawn as the other kind: that target's pixels are reinterpreted into this one.
        RenderTarget &other = renderTargetManager.get(targetKey(fb, uint32_t(fb.modifiedKind)));
        // The framebuffer's modified kind was used as the usage in the other target's key, so the
        // values of the two enumerations must match.
        target.copyFromTarget(worker, &other, fb.modifiedRect, library);
        fb.clearModifiedRegion();
    }
    if (fb.rowsLoaded < fb.height) {
        // The rows the target lacks, as RDRAM holds them now.
        const uint32_t rowBytes = fb.imageRowBytes(fb.width);
        // An image that grew loads only its new rows. With 200 of 240 rows loaded and 640 bytes a
        // row, it reads 40 rows, 25600 bytes, starting 128000 bytes into the image.
        const uint32_t rowStart = fb.rowsLoaded, rowCount = fb.height - fb.rowsLoaded;
        const uint32_t address = fb.addressStart + rowStart * rowBytes;
        const RDRAMView &rdram = state.rdramView();
        // The bytes that lie inside RDRAM, multiplied in 64 bits so that the product cannot wrap.
        // An image starting 4096 bytes before the end gets at most 4096; one starting at or past
        // the end gets 0 and a null pointer.
        const uint32_t inside =
            address < rdram.size() ? uint32_t(std::min<uint64_t>(uint64_t(rowCount) * rowBytes, rdram.size() - address))
                                   : 0;
        // Added before copyRAMToTexture, which gets the capture and the same pair index. The bytes
        // are those of recording time, without the drawing of this batch, which is why a pair that
        // depends on it needs a new batch.
        workload.rdramCapture.add(prepared.index, address, inside != 0 ? rdram.pointer(address, inside) : nullptr,
                                  inside);
        PooledTexture *changes = framebufferManager.pixels(fb).copyRAMToTexture(
            worker, workload.rdramCapture, state.texturePool, depth ? RenderTarget::UsageDepth : RenderTarget::UsageColor,
            depth ? 5u : uint32_t(pair.colorFormat), prepared.index, fb, rowStart, rowCount, library);
        if (changes != nullptr) target.copyFromChanges(worker, *changes, fb.width, rowCount, rowStart, library);
        fb.rowsLoaded = fb.height;
    }
}

// Records one pair: refresh the targets, draw, note what was modified, then copy the drawn rows
// out. The row ranges stay in the prepared pair, because renderBatch needs them again after the
// GPU has run.
void StateGPUMembers::recordPair(State &state, Workload &workload, PreparedPair &prepared) {
    RenderWorker *worker = state.external.worker;
    const ShaderLibrary &library = *state.external.shaderLibrary;
    const FramebufferPair &pair = workload.framebufferPairs[prepared.index];
    refreshTarget(state, workload, prepared, false);
    if (prepared.depth != nullptr) {
        refreshTarget(state, workload, prepared, true);
    } else if (prepared.depthResized) {
        // No image ever fills the dummy, so a clear is needed only when its textures are new.
        prepared.depthTarget->clearDepthTarget(worker);
    }
    framebufferRenderer->recordFramebuffer(worker, prepared.slot);
    framebufferManager.incrementCounter();
    // Must follow refreshTarget, which decides from the previous modified kind whether the pixels
    // have to come from the other target.
    prepared.color->modifiedRect.merge(pair.colorDrawn);
    prepared.color->modifiedKind = Framebuffer::ModifiedColor;
    // A pair that only compares depth leaves the depth image's modified state as it was.
    if (prepared.depth != nullptr && pair.usesDepthUpdate != 0) {
        prepared.depth->modifiedRect.merge(pair.depthDrawn);
        prepared.depth->modifiedKind = Framebuffer::ModifiedDepth;
    }
    // The read-backs, each dithered with a seed of its own.
    drawnRows(pair.colorDrawn, prepared.color->height, prepared.colorRows);
    framebufferManager.pixels(*prepared.color)
        .copyRenderTargetToNative(worker, *prepared.colorTarget, *prepared.color, prepared.color->width,
                                  prepared.colorRows[0], prepared.colorRows[1], pair.colorFormat,
                                  ++state.readbackCounter, library);
    // Also runs for a pair that only compares depth; an empty depthDrawn then gives no rows. The
    // format number 5 is the one refreshTarget uses to load depth, and the two must agree.
    if (prepared.depth != nullptr) {
        drawnRows(pair.depthDrawn, prepared.depth->height, prepared.depthRows);
        framebufferManager.pixels(*prepared.depth)
            .copyRenderTargetToNative(worker, *prepared.depthTarget, *prepared.depth, prepared.depth->width,
                                      prepared.depthRows[0], prepared.depthRows[1], 5, ++state.readbackCounter,
                                      library);
    }
}

} // namespace Vexel
