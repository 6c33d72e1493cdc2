/*
 * Runs the cache's threads, guards the lookups in the texture map and loads replacement images in
 * the background. A stream request goes from the queue to a worker, which reads the file, decodes
 * it on its own copy queue, waits for the GPU and passes the finished texture to the upload thread
 * through streamResults. busyStreamWorkers, kept under streamMutex together with the queue, tells
 * others when the workers are idle. The workers read the pack tables without textureMapMutex, so
 * those tables may change only after waitForStreamWorkers has returned.
 */
#include "renderer/app/texture_cache.h"

#include <algorithm>

#include "platform/process.h"
#include "renderer/app/texture_images.h"

namespace Vexel {

MachineMemory readMachineMemory() {
    MachineMemory machine;
    machine.addressSpaceLimit = platform::address_space_limit();
    machine.addressSpaceInUse = platform::address_space_in_use();
    machine.availableMemory = platform::available_memory();
    return machine;
}

std::atomic<uint64_t> GPUTextureCache::tmemTextureCount{0};
std::atomic<uint64_t> GPUTextureCache::rgbaTextureCount{0};

StreamWorker::StreamWorker(GPUTextureCache *cache, RenderDevice *device) : cache(cache) {
    worker = std::make_unique<RenderWorker>(device, "Vexel Stream Worker", RenderCommandListType::COPY);
    // Started last, because the thread uses the render worker at once. It keeps this object's
    // address, so a StreamWorker must stay where it was built; the cache holds each through a
    // unique_ptr for that.
    thread = std::thread(&GPUTextureCache::streamThread, cache, this);
}

StreamWorker::~StreamWorker() {
    {
        // Under the mutex, so that the store cannot fall between the worker's test and its wait.
        std::lock_guard lock(cache->streamMutex);
        running.exchange(false);
    }
    // Every worker sleeps on this one condition, so waking a single one might reach a worker that
    // is not the one to stop.
    cache->streamCondition.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
    uploadBuffer.reset();
    worker.reset();
}

// busyStreamWorkers starts at the full worker count and each thread takes itself off when it first
// reaches its wait. Until then waitForStreamWorkers does not take a worker that is still starting
// for an idle one.
GPUTextureCache::GPUTextureCache(RenderWorker *directWorker, RenderWorker *copyWorker, uint32_t streamWorkerCount,
                                 const ShaderLibrary *shaderLibrary)
    : shaderLibrary(shaderLibrary), busyStreamWorkers(int32_t(streamWorkerCount)), directWorker(directWorker),
      copyWorker(copyWorker) {
    copyCommandList = copyWorker->commandQueue()->createCommandList(RenderCommandListType::COPY);
    copyFence = copyWorker->device()->createCommandFence();
    copySemaphore = directWorker->device()->createCommandSemaphore();
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    poolDesc.minBlockCount = 0;
    poolDesc.maxBlockCount = 0;
    poolDesc.useLinearAlgorithm = true;
    poolDesc.allowOnlyBuffers = true;
    uploadPool = directWorker->device()->createPool(poolDesc);
    streamWorkers.reserve(streamWorkerCount);
    // Set before the thread starts, so that a destruction right after construction stops it.
    uploadThreadRunning.exchange(true);
    // The destructor does not run for a constructor that throws, and destroying a joinable
    // std::thread ends the process, so the threads already running are stopped here.
    try {
        uploadThread = std::thread(&GPUTextureCache::textureUploadThread, this);
        for (uint32_t i = 0; i < streamWorkerCount; i++) {
            streamWorkers.push_back(std::make_unique<StreamWorker>(this, directWorker->device()));
        }
    } catch (...) {
        {
            // Workers that were never started are not waited for.
            std::lock_guard lock(streamMutex);
            // Example: of 4 workers the third fails to start, so 2 are in the vector and 4 - 2 = 2
            // are taken off, leaving just the two that will count themselves down.
            busyStreamWorkers -= int32_t(streamWorkerCount - streamWorkers.size());
        }
        stopThreads();
        throw;
    }
}

GPUTextureCache::~GPUTextureCache() {
    // The pack load goes first, since its thread can still queue preloads and change the map; the
    // GPU objects follow once no thread is left to use them.
    stopTexturePackLoad();
    stopThreads();
    decodeDescriptorSets.clear();
    uploadBuffers.clear();
    transientBuffers.clear();
    uploadPool.reset();
    copySemaphore.reset();
    copyFence.reset();
    copyCommandList.reset();
    // The map's textures, its pending deletions, then the replacement images.
    textureMap.textures.clear();
    textureMap.pendingDeletion.clear();
    textureMap.replacementMap.clear(textureMap.pendingDeletion);
    // The replacement map was handed this list while clearing, so it is emptied a second time.
    textureMap.pendingDeletion.clear();
    streamResults.clear();
}

// The wait has to come before the workers are destroyed: a worker that leaves its loop stays
// counted in busyStreamWorkers, so a wait afterwards would not end. An upload thread that never
// started is not joinable and is passed over.
void GPUTextureCache::stopThreads() {
    waitForStreamWorkers(true);
    streamWorkers.clear();
    {
        std::lock_guard lock(uploadMutex);
        uploadThreadRunning.exchange(false);
    }
    uploadCondition.notify_all();
    if (uploadThread.joinable()) {
        uploadThread.join();
    }
}

bool GPUTextureCache::useTexture(uint64_t hash, uint64_t frame, TextureUse &use) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.use(hash, frame, use);
}

bool GPUTextureCache::useTextureIndex(uint64_t hash, uint64_t frame, uint32_t &slot) {
    std::lock_guard lock(textureMapMutex);
    TextureUse use;
    const bool found = textureMap.use(hash, frame, use);
    // Written even when the hash is not found, so the return value has to be tested before the
    // slot is used.
    slot = use.slot;
    return found;
}

// The mutex is released on return, so it does not protect the pointer afterwards; the caller's
// lock count does, by keeping evicted textures in pendingDeletion.
RenderTexture *GPUTextureCache::getTexture(uint32_t slot) {
    std::lock_guard lock(textureMapMutex);
    const CachedTexture *texture = textureMap.get(slot);
    return texture != nullptr ? texture->tmem.get() : nullptr;
}

CachedTexture *GPUTextureCache::getCachedTexture(uint32_t slot) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.get(slot);
}

bool GPUTextureCache::hasHash(uint64_t hash) const {
    std::lock_guard lock(textureMapMutex);
    // Only the resolved maps count here, so the answer can be true for an image not loaded yet or
    // while replacements are switched off.
    const std::vector<ReplacementResolvedMap> &maps = textureMap.replacementMap.resolvedMaps;
    return std::any_of(maps.rbegin(), maps.rend(), [hash](const ReplacementResolvedMap &map) { return map.count(hash) != 0; });
}

bool GPUTextureCache::evict(uint64_t frame, std::vector<uint64_t> &evictedHashes) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.evict(frame, evictedHashes);
}

void GPUTextureCache::incrementLock() {
    std::lock_guard lock(textureMapMutex);
    lockCount++;
}

void GPUTextureCache::decrementLock() {
    std::lock_guard lock(textureMapMutex);
    // Tests the value before the decrement: 1 going to 0 releases the evicted textures, 3 going to
    // 2 does not. Each call needs an earlier incrementLock, as the unsigned count would wrap below
    // zero.
    if (lockCount-- == 1) {
        textureMap.pendingDeletion.clear();
    }
}

void GPUTextureCache::copyLists(TextureCacheLists &lists) const {
    std::lock_guard lock(textureMapMutex);
    textureMap.copyLists(lists);
}

void GPUTextureCache::setTexturePoolLimit(uint64_t bytes) {
    std::lock_guard lock(textureMapMutex);
    // Only stores the limit; nothing is released by this call itself.
    textureMap.replacementMap.limitBytes = bytes;
}

TexturePoolStatistics GPUTextureCache::getMemoryStatistics() const {
    std::lock_guard lock(textureMapMutex);
    const ReplacementMap &map = textureMap.replacementMap;
    return {map.usedBytes, map.cachedBytes, map.limitBytes};
}

void GPUTextureCache::setReplacementsEnabled(bool enabled) {
    std::lock_guard lock(textureMapMutex);
    textureMap.replacementsEnabled = enabled;
}

bool GPUTextureCache::areReplacementsEnabled() const {
    std::lock_guard lock(textureMapMutex);
    return textureMap.replacementsEnabled;
}

// Streaming.

void GPUTextureCache::queueStreamRequest(StreamRequest request) {
    {
        std::lock_guard lock(streamMutex);
        streamQueue.push_back(std::move(request));
    }
    // Notified after the mutex is released, so that a woken worker does not block on it at once.
    streamCondition.notify_all();
}

void GPUTextureCache::queueStreamResult(StreamResult result) {
    {
        std::lock_guard lock(uploadMutex);
        streamResults.push_back(std::move(result));
    }
    uploadCondition.notify_all();
}

uint64_t GPUTextureCache::getAverageStreamLoadTime() const {
    std::lock_guard lock(statsMutex);
    // The sum and the count grow together under statsMutex, so a sum above zero means a count of
    // at least one. Loads of 300 and 500 give 400.
    return streamLoadTimeSum == 0 ? 0 : streamLoadTimeSum / streamLoadCount;
}

void GPUTextureCache::waitForStreamWorkers(bool clearQueue) {
    std::unique_lock lock(streamMutex);
    if (clearQueue) {
        streamQueue.clear();
    }
    // Both conditions are needed: the queue can be empty while a worker still handles the request
    // it took from it.
    streamIdleCondition.wait(lock, [this] { return streamQueue.empty() && busyStreamWorkers <= 0; });
}

void GPUTextureCache::streamThread(StreamWorker *worker) {
    setCurrentThreadName("Vexel Stream");
    setCurrentThreadPriority(2);
    while (worker->running.load()) {
        StreamRequest request;
        {
            std::unique_lock lock(streamMutex);
            // Takes off the count held since the last wake-up, or the one the constructor set for
            // this thread.
            busyStreamWorkers--;
            streamIdleCondition.notify_all();
            streamCondition.wait(lock, [&] { return !worker->running.load() || !streamQueue.empty(); });
            // Counted busy under the same hold of the mutex that takes the request, so no waiter
            // sees an empty queue and an idle worker in between.
            busyStreamWorkers++;
            if (!streamQueue.empty()) {
                request = std::move(streamQueue.back());
                streamQueue.pop_back();
            }
        }
        // No request was taken, as happens when the worker is woken to stop; the loop test then
        // ends the thread.
        if (request.relativePath.empty()) {
            continue;
        }
        // The packs' file systems do not change while a worker is busy: loading and unloading
        // packs wait for the workers first.
        const Timestamp::TimePoint start = Timestamp::now();
        const bool loaded = readPackImage(request.packIndex, request.relativePath, worker->bytes);
        {
            std::lock_guard lock(statsMutex);
            // Covers the file read alone, failed reads included, not the decode or upload. The
            // clamp keeps a negative interval from turning into a huge unsigned number.
            streamLoadTimeSum += uint64_t(std::max<int64_t>(Timestamp::elapsedMicroseconds(start), 0));
            streamLoadCount++;
        }
        const bool uploaded = loaded && uploadStreamedImage(*worker, request);
        // Failures are reported as well, so that the preload's done count can reach its total.
        if (request.preload) {
            finishPreload(uploaded);
        }
    }
}

bool GPUTextureCache::uploadStreamedImage(StreamWorker &worker, const StreamRequest &request) {
    // A file that does not decode is dropped: its checks stay pending and its path stays listed
    // as streamed. The worker holds nothing of the image budget for an upload of its own here, so
    // an image that fits once the other uploads under way are done waits for them.
    RenderWorker &copy = *worker.worker;
    RenderCommandList *list = copy.commandList();
    list->begin();
    std::unique_ptr<CachedTexture> texture = decodePackImage(copy.device(), list, request.packIndex,
                                                             request.relativePath, worker.bytes, worker.uploadBuffer, true);
    // Closed before the result is looked at, so the list is ready for the next begin even when the
    // image failed and nothing is executed.
    list->end();
    if (texture == nullptr) {
        worker.uploadBuffer.reset();
        return false;
    }
    copy.execute();
    // The GPU reads the upload buffer until the copies finish. The wait holds up this worker only,
    // and the upload thread receives nothing but completed textures.
    copy.wait();
    // The copies are done: the upload buffer and its part of the budget go.
    worker.uploadBuffer.reset();
    texture->uploadCharge.release();
    queueStreamResult({std::move(texture), request.packIndex, request.relativePath, request.preload});
    return true;
}

bool GPUTextureCache::readPackImage(uint32_t packIndex, const std::string &path, std::vector<uint8_t> &bytes) {
    // The packs' file systems do not change while a worker or a pass reads them.
    const ReplacementMap &map = textureMap.replacementMap;
    FileSystem *fileSystem = packIndex < map.fileSystems.size() ? map.fileSystems[packIndex].get() : nullptr;
    if (fileSystem == nullptr) {
        return false;
    }
    std::string reason = "the file cannot be read";
    try {
        if (readPackFile(*fileSystem, path, bytes, &reason)) {
            return true;
        }
    } catch (const std::exception &error) {
        // Turned into a reported failure, because an exception that left a stream thread's
        // function would end the process.
        reason = error.what();
    }
    reportImageFailure(packIndex, path, reason);
    return false;
}

std::unique_ptr<CachedTexture> GPUTextureCache::decodePackImage(RenderDevice *device, RenderCommandList *list,
                                                                uint32_t packIndex, const std::string &path,
                                                                std::span<const uint8_t> bytes,
                                                                std::unique_ptr<RenderBuffer> &uploadBuffer,
                                                                bool waitForUploads) {
    ImageLimits limits;
    limits.maxSide = maxImageSide;
    limits.budget = imageBudget;
    limits.waitForUploads = waitForUploads;
    std::string reason;
    std::unique_ptr<CachedTexture> texture;
    try {
        texture = loadTextureFromBytes(device, list, bytes, uploadBuffer, &reason, limits);
    } catch (const std::exception &error) {
        // The assignment did not take place, so texture is still null and the failure takes the
        // same way out as an undecodable file.
        reason = std::string("the image cannot be allocated: ") + error.what();
    }
    // A budget of nothing was told once, when the packs loaded.
    if (texture == nullptr && reason != NoImageBudgetReason) {
        reportImageFailure(packIndex, path, reason);
    }
    return texture;
}

void GPUTextureCache::reportImageFailure(uint32_t packIndex, const std::string &path, const std::string &reason) {
    {
        std::lock_guard lock(reportMutex);
        // Stream workers and the upload thread can both come here; the first to insert the pair of
        // pack and path reports it, and the mutex is released before the line is written.
        if (!reportedImages.emplace(packIndex, path).second) {
            return;
        }
    }
    const std::vector<TexturePackEntry> &packs = textureMap.replacementMap.packEntries;
    // An index past the list still gets a printable name, such as "pack 3".
    const TexturePackEntry pack =
        packIndex < packs.size() ? packs[packIndex] : TexturePackEntry{"pack " + std::to_string(packIndex), ""};
    reportPackProblem("Failed to load replacement image \"" + path + "\".", pack, reason);
}

} // namespace Vexel
