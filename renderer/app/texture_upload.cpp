// The upload queue and the "Vexel Texture" thread of the texture cache.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "renderer/app/texture_cache.h"
#include "renderer/app/texture_images.h"
#include "renderer/display/tmem_hasher.h"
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

void GPUTextureCache::checkReplacements(uint64_t hash, uint32_t width, uint32_t height, int32_t tlut,
                                        const TileDescriptor &tileDescriptor, const std::vector<uint8_t> &bytes,
                                        bool decodeTMEM, std::vector<ReplacementResolvedPath> &checks,
                                        uint64_t onlyHash) {
    const ReplacementMap &map = textureMap.replacementMap;
    if (map.resolvedMaps.empty()) {
        return;
    }
    // The texture's hash under each declared version. Older versions can only be computed from the
    // texture memory a decoded texture was made from; a range of texture memory, or a texture
    // requested before its bytes were known, is matched by its own hash.
    std::array<uint64_t, TMEMHasher::CurrentHashVersion + 1> hashes;
    hashes.fill(hash);
    for (uint32_t version : map.hashVersions) {
        if (decodeTMEM && version < TMEMHasher::CurrentHashVersion && bytes.size() >= TMEMHasher::TMEMBytes) {
            hashes[version] = TMEMHasher::hash(bytes.data(), tileDescriptor, uint16_t(width), uint16_t(height),
                                               uint32_t(tlut), version);
        }
    }
    for (size_t pack = map.resolvedMaps.size(); pack-- > 0;) {
        const uint32_t version = pack < map.packHashVersions.size() ? map.packHashVersions[pack] : 0;
        const uint64_t packHash = hashes[std::min<size_t>(version, hashes.size() - 1)];
        if (onlyHash != 0 && onlyHash != packHash) {
            continue;
        }
        auto found = map.resolvedMaps[pack].find(packHash);
        if (found != map.resolvedMaps[pack].end()) {
            // Bound under the hash the texture map knows the texture by.
            checks.push_back(found->second);
            checks.back().hash = hash;
            return;
        }
    }
}

void GPUTextureCache::refreshReplacements(bool clearPending, uint64_t onlyHash) {
    {
        std::lock_guard lock(uploadMutex);
        if (clearPending) {
            replacementChecks.clear();
        }
        for (uint32_t slot = 0; slot < textureMap.slotCount(); slot++) {
            const CachedTexture *texture = textureMap.textures[slot].get();
            if (texture != nullptr) {
                checkReplacements(textureMap.hashes[slot], texture->width, texture->height, texture->tlut,
                                  texture->tileDescriptor, texture->bytes, texture->decodeTMEM, replacementChecks,
                                  onlyHash);
            }
        }
    }
    uploadCondition.notify_all();
}

CachedTexture *GPUTextureCache::loadInPass(const ReplacementResolvedPath &check, RenderCommandList *copyList,
                                           std::vector<RenderTextureBarrier> &finalBarriers) {
    // The pack's file system does not change during a pass (passMutex); reading without the
    // texture map's lock keeps lookups going meanwhile.
    ReplacementMap &map = textureMap.replacementMap;
    // One that cannot be read or decoded is shown without replacement.
    std::vector<uint8_t> bytes;
    if (!readPackImage(check.packIndex, check.relativePath, bytes)) {
        return nullptr;
    }
    transientBuffers.emplace_back();
    std::unique_ptr<CachedTexture> texture = decodePackImage(copyWorker->device(), copyList, check.packIndex,
                                                             check.relativePath, bytes, transientBuffers.back());
    if (texture == nullptr) {
        return nullptr;
    }
    // Its upload buffer's part of the budget goes with the buffer, at the end of the pass.
    transientCharges.push_back(std::move(texture->uploadCharge));
    CachedTexture *image = texture.get();
    // A preloaded image that did not arrive from the pack load is pinned like the others.
    const bool preload = check.resolvedOperation == ReplacementOperation::Preload;
    std::lock_guard lock(textureMapMutex);
    if (map.addLoaded(std::move(texture), check.packIndex, check.relativePath, !preload, textureMap.pendingDeletion)) {
        if (preload) {
            map.usedBytes += image->memorySize;
            map.cachedBytes += image->memorySize;
        }
        finalBarriers.push_back({image->texture.get(), RenderTextureLayout::SHADER_READ});
    }
    return map.findLoaded(check.packIndex, check.relativePath);
}

void GPUTextureCache::resolveReplacementChecks(const std::vector<ReplacementResolvedPath> &checks,
                                               RenderCommandList *copyList, std::vector<ReplacementBinding> &bindings,
                                               std::vector<RenderTextureBarrier> &finalBarriers) {
    ReplacementMap &map = textureMap.replacementMap;
    // A slot counts every image that may be trimmed, also one that a preloading entry shares with
    // a streamed or stalled one, so that no image goes while a slot shows it.
    auto counted = [&](const ReplacementResolvedPath &check, const CachedTexture *texture) {
        return check.resolvedOperation != ReplacementOperation::Preload || map.byTexture.count(texture) != 0;
    };
    for (const ReplacementResolvedPath &check : checks) {
        std::unique_lock lock(textureMapMutex);
        CachedTexture *texture = map.findLoaded(check.packIndex, check.relativePath);
        if (texture != nullptr) {
            bindings.push_back({check.hash, texture, check.resolvedShift, counted(check, texture)});
            continue;
        }
        // A preloaded image still with the stream workers (its path is listed as streamed from the
        // pack load on) is waited for as a streamed one is: reading it here as well would hold the
        // pass, and with it the frame, for an image that is on its way.
        const bool preloading = check.resolvedOperation == ReplacementOperation::Preload &&
                                check.packIndex < map.streamedPaths.size() &&
                                map.streamedPaths[check.packIndex].count(check.relativePath) != 0;
        if (check.resolvedOperation != ReplacementOperation::Stream && !preloading) {
            lock.unlock();
            texture = loadInPass(check, copyList, finalBarriers);
            if (texture != nullptr) {
                lock.lock();
                bindings.push_back({check.hash, texture, check.resolvedShift, counted(check, texture)});
            }
            continue;
        }
        if (check.packIndex >= map.streamedPaths.size() || check.packIndex >= map.pendingChecks.size()) {
            continue;
        }
        CachedTexture *lowMip = nullptr;
        auto low = map.lowMips.find(check.relativePath);
        if (low != map.lowMips.end() && low->second.texture != nullptr) {
            lowMip = low->second.texture.get();
            if (!low->second.used) {
                finalBarriers.push_back({lowMip->texture.get(), RenderTextureLayout::SHADER_READ});
                low->second.used = true;
            }
        }
        if (map.streamedPaths[check.packIndex].insert(check.relativePath).second) {
            queueStreamRequest({check.packIndex, check.relativePath, false});
        }
        // The check waits for the file; the same check waiting already is not filed twice.
        auto &pending = map.pendingChecks[check.packIndex];
        auto [first, last] = pending.equal_range(check.relativePath);
        if (std::none_of(first, last, [&](const auto &entry) { return entry.second == check; })) {
            pending.emplace(check.relativePath, check);
        }
        if (lowMip != nullptr) {
            bindings.push_back({check.hash, lowMip, check.resolvedShift, false});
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
    }
    // Taken before the work, so that a change of the loaded packs either drops the checks and
    // stream results meant for the old packs before this pass sees them, or waits for it.
    std::unique_lock pass(passMutex);
    {
        std::lock_guard lock(uploadMutex);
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
        resolveReplacementChecks(checks, copyList, bindings, finalBarriers);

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
        transientCharges.clear();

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
    pass.unlock();

    {
        std::lock_guard lock(uploadMutex);
        uploadRequests.erase(uploadRequests.begin(), uploadRequests.begin() + ptrdiff_t(count));
    }
    uploadsDoneCondition.notify_all();
    return uploadThreadRunning.load();
}

} // namespace Vexel
