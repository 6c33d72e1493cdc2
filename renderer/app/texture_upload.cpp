// The upload queue and the "Vexel Texture" thread of the texture cache.

#include <algorithm>
#include <cstring>
#include <string>

#include "renderer/app/texture_cache.h"
#include "renderer/shaders/shader_library.h"

namespace Vexel {

void GPUTextureCache::queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t *bytes,
                                         uint32_t byteCount, uint32_t width, uint32_t height, int32_t tlut,
                                         const TileDescriptor &tileDescriptor, bool decodeTMEM) {
    TextureUploadRequest request;
    request.hash = hash;
    request.creationFrame = creationFrame;
    request.width = width;
    request.height = height;
    request.tlut = tlut;
    request.tileDescriptor = tileDescriptor;
    if (bytes != nullptr && byteCount > 0) {
        // An upload buffer holds texture memory and no more.
        request.bytes.assign(bytes, bytes + std::min(byteCount, TMEMBytes));
    }
    request.decodeTMEM = decodeTMEM;
    {
        std::lock_guard lock(uploadMutex);
        uploadRequests.push_back(std::move(request));
    }
    uploadCondition.notify_all();
}

void GPUTextureCache::waitForGPUUploads() {
    std::unique_lock lock(uploadMutex);
    uploadsDoneCondition.wait(lock, [this] { return uploadRequests.empty(); });
}

void GPUTextureCache::textureUploadThread() {
    setCurrentThreadName("Vexel Texture");
    while (uploadPass()) {
    }
}

void GPUTextureCache::checkReplacements(uint64_t, uint32_t, uint32_t, int32_t, const TileDescriptor &,
                                        const std::vector<uint8_t> &, bool, std::vector<ReplacementResolvedPath> &,
                                        uint64_t) {
    // No pack has a resolved map the request could match until packs are loaded into the cache.
}

void GPUTextureCache::resolveReplacementChecks(const std::vector<ReplacementResolvedPath> &checks,
                                               std::vector<ReplacementBinding> &bindings) {
    if (checks.empty()) {
        return;
    }
    std::lock_guard lock(textureMapMutex);
    for (const ReplacementResolvedPath &check : checks) {
        CachedTexture *texture = textureMap.replacementMap.findLoaded(check.packIndex, check.relativePath);
        if (texture != nullptr) {
            bindings.push_back({check.hash, texture, check.resolvedShift,
                                check.resolvedOperation != ReplacementOperation::Preload});
        }
    }
}

namespace {

void recordBarriers(RenderCommandList *list, RenderBarrierStages stages, const std::vector<RenderTextureBarrier> &barriers) {
    if (!barriers.empty()) {
        list->barriers(stages, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    }
}

} // namespace

bool GPUTextureCache::uploadPass() {
    std::vector<TextureUploadRequest> requests;
    std::vector<ReplacementResolvedPath> checks;
    std::vector<StreamResult> results;
    {
        std::unique_lock lock(uploadMutex);
        uploadCondition.wait(lock, [this] {
            return !uploadThreadRunning.load() || !uploadRequests.empty() || !replacementChecks.empty() ||
                   !streamResults.empty();
        });
        // The requests stay queued until they are in the map, which is what waitForGPUUploads waits for.
        requests = uploadRequests;
        checks = std::move(replacementChecks);
        replacementChecks.clear();
        results = std::move(streamResults);
        streamResults.clear();
    }
    const size_t count = requests.size();
    std::vector<RenderTextureBarrier> finalBarriers;

    // Finished replacement files enter the replacement map; the checks that waited for them are
    // resolved in this pass.
    if (!results.empty()) {
        std::lock_guard lock(textureMapMutex);
        ReplacementMap &map = textureMap.replacementMap;
        for (StreamResult &result : results) {
            CachedTexture *texture = result.texture.get();
            if (map.addLoaded(std::move(result.texture), result.packIndex, result.relativePath, !result.preload,
                              textureMap.pendingDeletion)) {
                if (result.preload) {
                    map.usedBytes += texture->memorySize;
                    map.cachedBytes += texture->memorySize;
                }
                if (texture->texture != nullptr) {
                    finalBarriers.push_back({texture->texture.get(), RenderTextureLayout::SHADER_READ});
                }
            }
            if (result.packIndex < map.pendingChecks.size()) {
                auto &pending = map.pendingChecks[result.packIndex];
                auto [first, last] = pending.equal_range(result.relativePath);
                for (auto it = first; it != last; ++it) {
                    checks.push_back(it->second);
                }
                pending.erase(first, last);
            }
        }
    }

    if (count > 0 || !checks.empty() || !finalBarriers.empty()) {
        {
            std::lock_guard lock(poolMutex);
            while (uploadBuffers.size() < count) {
                RenderBufferDesc desc;
                desc.size = TMEMBytes;
                desc.heapType = RenderHeapType::UPLOAD;
                desc.flags = RenderBufferFlags::NONE;
                uploadBuffers.push_back(uploadPool->createBuffer(desc));
            }
        }
        while (decodeDescriptorSets.size() < count) {
            decodeDescriptorSets.push_back(std::make_unique<TextureCopyDescriptorSet>(directWorker->device()));
        }

        // Raw bytes into one TMEM texture per request, on the copy queue.
        RenderCommandList *copyList = copyWorker->commandList();
        copyList->begin();
        std::vector<std::unique_ptr<CachedTexture>> records(count);
        std::vector<RenderTextureBarrier> copyBarriers;
        for (size_t i = 0; i < count; i++) {
            TextureUploadRequest &request = requests[i];
            auto record = std::make_unique<CachedTexture>();
            record->creationFrame = request.creationFrame;
            record->width = request.width;
            record->height = request.height;
            record->format = RenderFormat::R8_UINT;
            // One row of one byte per texel, two-dimensional: the decode and reinterpretation
            // programs read texture memory through a 2-D binding.
            RenderTextureDesc desc;
            desc.dimension = RenderTextureDimension::TEXTURE_2D;
            desc.width = std::max<uint32_t>(1, uint32_t(request.bytes.size()));
            desc.height = 1;
            desc.depthOrArraySize = 1;
            desc.mipLevels = 1;
            desc.multisampling.sampleCount = 1;
            desc.format = RenderFormat::R8_UINT;
            desc.flags = RenderTextureFlags::NONE;
            record->tmem = copyWorker->device()->createTexture(desc);
            record->tmem->setName("Texture Cache TMEM #" + std::to_string(tmemTextureCount.fetch_add(1)));
            record->bytes = std::move(request.bytes);
            record->tlut = request.tlut;
            record->tileDescriptor = request.tileDescriptor;
            record->decodeTMEM = request.decodeTMEM;
            if (!record->bytes.empty()) {
                void *mapped = uploadBuffers[i]->map(0, nullptr);
                std::memcpy(mapped, record->bytes.data(), record->bytes.size());
                uploadBuffers[i]->unmap(0, nullptr);
            }
            copyBarriers.push_back({record->tmem.get(), RenderTextureLayout::COPY_DEST});
            records[i] = std::move(record);
        }
        recordBarriers(copyList, RenderBarrierStages::COPY, copyBarriers);

        std::vector<RenderTextureBarrier> decodeBarriers;
        std::vector<size_t> decoded;
        for (size_t i = 0; i < count; i++) {
            CachedTexture &record = *records[i];
            const uint32_t byteCount = uint32_t(record.bytes.size());
            if (byteCount > 0) {
                RenderTextureCopyLocation destination;
                destination.texture = record.tmem.get();
                destination.type = RenderTextureCopyType::SUBRESOURCE;
                destination.subresource.index = 0;
                RenderTextureCopyLocation source;
                source.buffer = uploadBuffers[i].get();
                source.type = RenderTextureCopyType::PLACED_FOOTPRINT;
                source.placedFootprint.format = RenderFormat::R8_UINT;
                source.placedFootprint.width = byteCount;
                source.placedFootprint.height = 1;
                source.placedFootprint.depth = 1;
                source.placedFootprint.rowWidth = byteCount;
                source.placedFootprint.offset = 0;
                copyList->copyTextureRegion(destination, source, 0, 0, 0, nullptr);
            }
            // Also without bytes, so that every TMEM texture the frame may bind is readable.
            decodeBarriers.push_back({record.tmem.get(), RenderTextureLayout::SHADER_READ});
            // Nothing to decode without bytes or texels.
            TextureCopyDescriptorSet &set = *decodeDescriptorSets[i];
            if (record.decodeTMEM && byteCount > 0 && record.width > 0 && record.height > 0 && set.get() != nullptr) {
                RenderTextureDesc desc;
                desc.dimension = RenderTextureDimension::TEXTURE_2D;
                desc.width = record.width;
                desc.height = record.height;
                desc.depthOrArraySize = 1;
                desc.mipLevels = 1;
                desc.multisampling.sampleCount = 1;
                desc.format = RenderFormat::R8G8B8A8_UNORM;
                desc.flags = RenderTextureFlags::STORAGE | RenderTextureFlags::UNORDERED_ACCESS;
                record.texture = directWorker->device()->createTexture(desc);
                record.texture->setName("Texture Cache RGBA32 #" + std::to_string(rgbaTextureCount.fetch_add(1)));
                record.format = RenderFormat::R8G8B8A8_UNORM;
                set.get()->setTexture(set.gInput, record.tmem.get(), RenderTextureLayout::SHADER_READ, nullptr);
                set.get()->setTexture(set.gOutput, record.texture.get(), RenderTextureLayout::GENERAL, nullptr);
                decodeBarriers.push_back({record.texture.get(), RenderTextureLayout::GENERAL});
                decoded.push_back(i);
            }
            checkReplacements(requests[i].hash, record.width, record.height, record.tlut, record.tileDescriptor,
                              record.bytes, record.decodeTMEM, checks, 0);
        }

        std::vector<ReplacementBinding> bindings;
        resolveReplacementChecks(checks, bindings);

        copyList->end();
        const RenderCommandList *copyLists[] = {copyList};
        RenderCommandSemaphore *semaphore = copySemaphore.get();
        copyWorker->commandQueue()->executeCommandLists(copyLists, 1, nullptr, 0, &semaphore, 1, nullptr);

        // Decoding on the graphics queue once the copies are done.
        RenderCommandList *directList = directWorker->commandList();
        directList->begin();
        recordBarriers(directList, RenderBarrierStages::GRAPHICS_AND_COMPUTE, decodeBarriers);
        for (size_t i : decoded) {
            const CachedTexture &record = *records[i];
            const TileDescriptor &tile = record.tileDescriptor;
            directList->setPipeline(shaderLibrary->textureDecodePipeline.get());
            directList->setComputePipelineLayout(shaderLibrary->textureDecodeLayout.get());
            const TextureDecodeCB constants = {{record.width, record.height},
                                               tile.fmt,
                                               tile.siz,
                                               uint32_t(tile.tmem) * 8,
                                               uint32_t(tile.line) * 8,
                                               uint32_t(record.tlut),
                                               tile.palette};
            directList->setComputePushConstants(0, &constants);
            directList->setComputeDescriptorSet(decodeDescriptorSets[i]->get(), 0);
            directList->dispatch((record.width + 7) / 8, (record.height + 7) / 8, 1);
            finalBarriers.push_back({record.texture.get(), RenderTextureLayout::SHADER_READ});
        }
        recordBarriers(directList, RenderBarrierStages::GRAPHICS_AND_COMPUTE, finalBarriers);
        directList->end();
        const RenderCommandList *directLists[] = {directList};
        directWorker->commandQueue()->executeCommandLists(directLists, 1, &semaphore, 1, nullptr, 0,
                                                          directWorker->commandFence());
        directWorker->wait();
        transientBuffers.clear();

        std::lock_guard lock(textureMapMutex);
        for (size_t i = 0; i < count; i++) {
            textureMap.add(requests[i].hash, requests[i].creationFrame, std::move(records[i]));
        }
        for (const ReplacementBinding &binding : bindings) {
            textureMap.setReplacement(binding.hash, binding.texture, binding.shift == ReplacementShift::Half,
                                      binding.counted);
        }
        textureMap.replacementMap.trimToLimit(textureMap.pendingDeletion);
    }

    {
        std::lock_guard lock(uploadMutex);
        uploadRequests.erase(uploadRequests.begin(), uploadRequests.begin() + ptrdiff_t(count));
    }
    uploadsDoneCondition.notify_all();
    return uploadThreadRunning.load();
}

} // namespace Vexel
