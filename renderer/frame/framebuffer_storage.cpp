/*
 * Moves framebuffer pixels between console memory and GPU textures in both directions. Uploads
 * turn RDRAM or captured bytes into console order in a shared staging vector, copy them to a GPU
 * buffer and let a compute shader decode them into a pooled texture, either in full or by
 * comparing with the previous buffer and counting changed pixels. Write-backs first record an
 * encoding of a render target into a read-back entry; after that work has executed, the entries
 * are consumed in the same order and written to RDRAM. The upload sets form a chain within a pass,
 * and resetting carries the latest one over as the next base.
 */
#include "renderer/frame/framebuffer_storage.h"

#include <algorithm>
#include <cstring>

#include "renderer/rhi/render_utilities.h"
#include "renderer/display/framebuffer_services.h"
#include "renderer/display/rdram_view.h"
#include "renderer/display/workload.h"
#include "renderer/frame/render_target.h"
#include "renderer/rhi/render_report.h"
#include "renderer/shaders/shader_library.h"

namespace Vexel {

namespace {

// The device may hand back an object that exists but reports itself invalid, so both conditions
// are tested here before anything is used.
template <typename T>
bool valid(const std::unique_ptr<T> &object) {
    return object != nullptr && object->isValid();
}

// GPU buffers are allocated in whole words, so that a view of any pixel size covers them.
uint32_t wordRounded(uint32_t bytes) { return (bytes + 3u) & ~3u; }

// Failure is reported once here and turned into null, so callers only have to test the pointer and
// drop out.
std::unique_ptr<RenderBuffer> makeBuffer(RenderDevice *device, uint64_t size, RenderHeapType heap,
                                         RenderBufferFlags flags, const char *what) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = heap;
    desc.flags = flags;
    std::unique_ptr<RenderBuffer> buffer = device->createBuffer(desc);
    if (!valid(buffer)) {
        reportRenderMessagef("Framebuffer storage: the %s (%llu bytes) could not be created.", what,
                             static_cast<unsigned long long>(size));
        return nullptr;
    }
    return buffer;
}

// The view covers the buffer in the format chosen by siz; size serves only the message. The bit
// count there is 4 << siz, so siz 0 gives 4 and siz 3 gives 32.
std::unique_ptr<RenderBufferFormattedView> makeView(RenderBuffer &buffer, uint32_t siz, uint32_t size) {
    std::unique_ptr<RenderBufferFormattedView> view = buffer.createBufferFormattedView(framebufferViewFormat(siz));
    if (!valid(view)) {
        reportRenderMessagef("Framebuffer storage: a view of %u-bit pixels over %u bytes could not be created.",
                             4u << siz, size);
        return nullptr;
    }
    return view;
}

// A wrapper whose underlying set is missing is discarded, so a non-null result can be written to
// without another test.
template <typename Set>
std::unique_ptr<Set> makeSet(RenderDevice *device, const char *what) {
    auto set = std::make_unique<Set>(device);
    if (set->get() == nullptr) {
        reportRenderMessagef("Framebuffer storage: the %s descriptor set could not be created.", what);
        return nullptr;
    }
    return set;
}

// Host bytes of RDRAM addresses [begin, end): data[j] is the byte at host address begin + j.
// Console byte A is host byte A XOR 3.
struct HostBytes {
    const uint8_t *data;
    uint64_t begin;
    uint64_t end;
};

// Reversing the four bytes of a host word gives the same order as applying XOR 3 to each byte
// address, which lets the converters below work on whole words.
uint32_t byteSwapped(uint32_t w) { return __builtin_bswap32(w); }

// Console-order bytes of RDRAM [address, address + length) into out[0, length); bytes that the
// source does not hold are 0.
void toNative(const HostBytes &source, uint64_t address, uint32_t length, std::vector<uint8_t> &out) {
    // The vector only grows, so it can hold stale bytes past length from an earlier, larger
    // conversion; users must pass the length along rather than rely on size().
    if (out.size() < length) {
        out.resize(length, 0);
    }
    uint32_t k = 0;
    // Fast path for word-aligned addresses. Host bytes 11 22 33 44 at 0x100 become 44 33 22 11,
    // since console byte 0x100 lives at host 0x103. The first word that is not wholly inside the
    // source ends this loop, and the byte loop handles everything from there.
    if ((address & 3) == 0 && source.data != nullptr) {
        for (; k + 4 <= length; k += 4) {
            const uint64_t host = address + k;
            if (host < source.begin || host + 4 > source.end) {
                break;
            }
            uint32_t word;
            std::memcpy(&word, source.data + (host - source.begin), 4);
            word = byteSwapped(word);
            std::memcpy(&out[k], &word, 4);
        }
    }
    // Finishes the tail, unaligned addresses and partly covered words. With address 0 and length
    // 6, the word loop does bytes 0 to 3 and this one reads host bytes 7 and 6. Testing the
    // swizzled address, not the console one, keeps the read inside the source.
    for (; k < length; k++) {
        const uint64_t host = (address + k) ^ 3;
        out[k] = source.data != nullptr && host >= source.begin && host < source.end
                     ? source.data[host - source.begin]
                     : 0;
    }
}

// Console-order bytes into RDRAM at `address`; bytes outside the view are not written.
void fromNative(const uint8_t *native, uint32_t length, const RDRAMView &rdram, uint64_t address) {
    uint8_t *base = rdram.base();
    if (base == nullptr) {
        return;
    }
    uint32_t k = 0;
    // Mirror of toNative: whole words while they fit in the view, then single bytes. The swap is
    // its own inverse, so bytes read by one and written by the other return to their original
    // places.
    if ((address & 3) == 0) {
        for (; k + 4 <= length && rdram.contains(address + k, 4); k += 4) {
            uint32_t word;
            std::memcpy(&word, native + k, 4);
            word = byteSwapped(word);
            std::memcpy(base + address + k, &word, 4);
        }
    }
    for (; k < length; k++) {
        const uint64_t host = (address + k) ^ 3;
        if (rdram.contains(host, 1)) {
            base[host] = native[k];
        }
    }
}

} // namespace

// Pixels of siz 0 share the byte format with siz 1, as they are packed two to a byte and no
// narrower view format is used. Callers treat UNKNOWN as a request to do nothing.
RenderFormat framebufferViewFormat(uint32_t siz) {
    switch (siz) {
    case 0:
    case 1: return RenderFormat::R8_UINT;
    case 2: return RenderFormat::R16_UINT;
    case 3: return RenderFormat::R32_UINT;
    default: return RenderFormat::UNKNOWN;
    }
}

// Makes the pixel buffer hold at least the given bytes. A large enough buffer is kept with its
// views and contents; otherwise the contents are lost, and a caller that needs them must copy them
// from another set.
bool UploadBufferSet::reserve(RenderDevice *device, uint32_t bytes) {
    if (size >= bytes) {
        return true;
    }
    // Everything that refers to the old buffer goes before the buffer itself is replaced. The
    // upload buffer goes too, because it is sized to match. Setting size to 0 first means a failed
    // creation leaves a set that the next call will try to fill again.
    compareSet.reset();
    readbackView.reset();
    secondView.reset();
    view.reset();
    uploadBuffer.reset();
    size = 0;
    buffer = makeBuffer(device, wordRounded(bytes), RenderHeapType::DEFAULT,
                        RenderBufferFlags::STORAGE | RenderBufferFlags::FORMATTED | RenderBufferFlags::UNORDERED_ACCESS,
                        "pixel buffer");
    if (buffer == nullptr) {
        return false;
    }
    size = wordRounded(bytes);
    return true;
}

// FramebufferStorage

FramebufferStorage::~FramebufferStorage() = default;

// Each object is created only if it is still missing, so a call after a partial failure retries
// just the absent ones. The counter is never replaced once made, which is why binding it to the
// clearing set a single time is enough.
bool FramebufferStorage::ensureCounter(RenderDevice *device) {
    if (changesCounter == nullptr) {
        changesCounter = makeBuffer(device, 4, RenderHeapType::DEFAULT,
                                    RenderBufferFlags::STORAGE | RenderBufferFlags::UNORDERED_ACCESS,
                                    "changed-pixel counter");
    }
    if (changesCounterReadback == nullptr) {
        changesCounterReadback =
            makeBuffer(device, 4, RenderHeapType::READBACK, RenderBufferFlags::NONE, "counter read-back buffer");
    }
    if (clearChangesSet == nullptr && changesCounter != nullptr) {
        clearChangesSet = makeSet<FramebufferClearChangesDescriptorSet>(device, "counter clearing");
        if (clearChangesSet != nullptr) {
            clearChangesSet->get()->setBuffer(clearChangesSet->gOutputCount, changesCounter.get(), 4, nullptr,
                                              nullptr);
        }
    }
    return changesCounter != nullptr && changesCounterReadback != nullptr && clearChangesSet != nullptr;
}

// Decodes tightly packed console-order rows into the pooled texture and returns the number of
// changed pixels. A full upload returns width * rowCount without submitting. Zero means either
// that nothing changed or that the upload could not be done, so the two cannot be told apart by
// the result.
uint32_t FramebufferStorage::uploadChanges(RenderWorker *worker, PooledTexture &pooled, uint32_t width,
                                           uint32_t rowCount, uint32_t siz, uint32_t fmt, const uint8_t *nativeBytes,
                                           bool forceFull, const ShaderLibrary &lib) {
    const uint32_t len = nativeByteCount(width, rowCount, siz);
    if (len == 0 || framebufferViewFormat(siz) == RenderFormat::UNKNOWN) {
        return 0;
    }
    RenderDevice *device = worker->device();
    if (!ensureCounter(device)) {
        return 0;
    }
    // uploadSetIndex is the number of sets in use, so the set before it holds the latest pixels.
    // At 0 there is nothing to compare with and the upload is full even if the caller did not
    // force it.
    const bool compare = !forceFull && uploadSetIndex != 0;
    const RenderPipeline *pipeline =
        compare ? lib.framebufferCompareChangesPipeline.get() : lib.framebufferFullChangesPipeline.get();
    const RenderPipelineLayout *layout =
        compare ? lib.framebufferCompareChangesLayout.get() : lib.framebufferFullChangesLayout.get();
    if (pipeline == nullptr || layout == nullptr || lib.framebufferClearChangesPipeline == nullptr ||
        pooled.compareOutputSet == nullptr || pooled.compareOutputSet->get() == nullptr) {
        return 0;
    }

    // Growing the vector can move its elements, so the reference and pointer into it are taken
    // only after the resize.
    if (uploadSets.size() <= uploadSetIndex) {
        uploadSets.resize(uploadSetIndex + 1);
    }
    UploadBufferSet &set = uploadSets[uploadSetIndex];
    UploadBufferSet *previous = compare ? &uploadSets[uploadSetIndex - 1] : nullptr;
    if (!set.reserve(device, len)) {
        return 0;
    }
    if (set.uploadBuffer == nullptr) {
        set.uploadBuffer =
            makeBuffer(device, set.size, RenderHeapType::UPLOAD, RenderBufferFlags::NONE, "pixel upload buffer");
    }
    // The view is kept across calls and rebuilt only when the pixel size changes, as the same
    // bytes then have to be read in another format.
    if (set.view == nullptr || set.viewSiz != siz) {
        set.view = makeView(*set.buffer, siz, set.size);
        set.viewSiz = siz;
    }
    if (set.compareSet == nullptr) {
        set.compareSet = makeSet<FramebufferCompareDescriptorSet>(device, "pixel decoding");
    }
    if (set.uploadBuffer == nullptr || set.view == nullptr || set.compareSet == nullptr) {
        return 0;
    }
    RenderDescriptorSet *inputs = set.compareSet->get();
    inputs->setBuffer(set.compareSet->gNewInput, set.buffer.get(), set.size, nullptr, set.view.get());
    inputs->setBuffer(set.compareSet->gOutputCount, changesCounter.get(), 4, nullptr, nullptr);
    if (compare) {
        const RenderBufferFormattedView *currentView = nullptr;
        // The previous set has no view of this kind if a render-target write-back filled it, or
        // has one of another pixel size if the framebuffer format changed. A second view is then
        // made beside the first, because commands already recorded may still use the first one.
        if (previous->view != nullptr && previous->viewSiz == siz) {
            currentView = previous->view.get();
        } else if (previous->buffer != nullptr) {
            if (previous->secondView == nullptr || previous->secondViewSiz != siz) {
                previous->secondView = makeView(*previous->buffer, siz, previous->size);
                previous->secondViewSiz = siz;
            }
            currentView = previous->secondView.get();
        }
        if (currentView == nullptr) {
            return 0;
        }
        inputs->setBuffer(set.compareSet->gCurInput, previous->buffer.get(), previous->size, nullptr, currentView);
    }

    void *mapped = set.uploadBuffer->map(0, nullptr);
    if (mapped == nullptr) {
        reportRenderMessagef("Framebuffer storage: the pixel upload buffer (%u bytes) could not be mapped.", set.size);
        return 0;
    }
    std::memcpy(mapped, nativeBytes, len);
    const RenderRange written = {0, len};
    set.uploadBuffer->unmap(0, &written);
    // Advanced only after the bytes are in the upload buffer, so the failures above leave the
    // former set as the latest. From here on this set is the base for the next comparison.
    uploadSetIndex++;
    noteRecording(worker);

    RenderCommandList *list = worker->commandList();
    const RenderBufferBarrier counterWrite = {changesCounter.get(), RenderBufferAccessBits::WRITE};
    // The counter keeps its value between dispatches, so it is zeroed before each comparison. The
    // second barrier makes the comparing shader wait for that clear; without it, the clear could
    // land late and wipe out counted pixels.
    if (compare) {
        list->barriers(RenderBarrierStages::COMPUTE, &counterWrite, 1, nullptr, 0);
        list->setPipeline(lib.framebufferClearChangesPipeline.get());
        list->setComputePipelineLayout(lib.framebufferClearChangesLayout.get());
        list->setComputeDescriptorSet(clearChangesSet->get(), 0);
        list->dispatch(1, 1, 1);
        list->barriers(RenderBarrierStages::COMPUTE, &counterWrite, 1, nullptr, 0);
    }
    const RenderBufferBarrier bufferWrite = {set.buffer.get(), RenderBufferAccessBits::WRITE};
    // The copy must finish before the shader reads the buffer, hence a write barrier for the copy
    // stage and then a read barrier for compute.
    list->barriers(RenderBarrierStages::COPY, &bufferWrite, 1, nullptr, 0);
    list->copyBufferRegion(set.buffer.get(), set.uploadBuffer.get(), len);
    const RenderBufferBarrier bufferRead = {set.buffer.get(), RenderBufferAccessBits::READ};
    list->barriers(RenderBarrierStages::COMPUTE, &bufferRead, 1, nullptr, 0);

    // Both the colour texture and the mask are written by the shader, which needs the GENERAL
    // layout; they go to SHADER_READ after the dispatch, ready for later sampling.
    const RenderTextureBarrier toGeneral[2] = {{pooled.texture.get(), RenderTextureLayout::GENERAL},
                                               {pooled.maskTexture.get(), RenderTextureLayout::GENERAL}};
    list->barriers(RenderBarrierStages::COMPUTE, &counterWrite, 1, toGeneral, 2);
    list->setPipeline(pipeline);
    list->setComputePipelineLayout(layout);
    list->setComputeDescriptorSet(inputs, 0);
    list->setComputeDescriptorSet(pooled.compareOutputSet->get(), 1);
    // The offset is zero because nativeBytes starts at the first requested row. The two dither
    // values are zero as well; only the write-back direction passes real ones.
    const FbCommonCB constants = {{0, 0}, {width, rowCount}, fmt, siz, 0, 0, lib.usesHDR ? 1u : 0u};
    list->setComputePushConstants(0, &constants);
    // One group covers 8 by 8 pixels, so both counts round up: 320 by 237 pixels take 40 by 30
    // groups, which reach down to row 240.
    list->dispatch((width + 7) / 8, (rowCount + 7) / 8, 1);
    const RenderTextureBarrier toRead[2] = {{pooled.texture.get(), RenderTextureLayout::SHADER_READ},
                                            {pooled.maskTexture.get(), RenderTextureLayout::SHADER_READ}};
    list->barriers(RenderBarrierStages::GRAPHICS | RenderBarrierStages::COMPUTE | RenderBarrierStages::COPY, nullptr, 0,
                   toRead, 2);
    if (!compare) {
        return width * rowCount;
    }

    // The count is needed on the CPU right away, so the list is submitted and waited for in the
    // middle of recording. Commands recorded earlier on this worker run too, and the list is begun
    // anew, so callers must set their pipeline and bindings again afterwards.
    const RenderBufferBarrier counterCopy[2] = {{changesCounter.get(), RenderBufferAccessBits::READ},
                                                {changesCounterReadback.get(), RenderBufferAccessBits::WRITE}};
    list->barriers(RenderBarrierStages::COPY, counterCopy, 2, nullptr, 0);
    list->copyBuffer(changesCounterReadback.get(), changesCounter.get());
    list->end();
    worker->execute();
    worker->wait();
    list->begin();
    // If the read-back buffer cannot be mapped, the result stays 0 and the upload is treated as
    // having changed nothing.
    uint32_t count = 0;
    const RenderRange counterRange = {0, 4};
    const void *counter = changesCounterReadback->map(0, &counterRange);
    if (counter != nullptr) {
        std::memcpy(&count, counter, 4);
        const RenderRange nothingWritten = {0, 0};
        changesCounterReadback->unmap(0, &nothingWritten);
    }
    return count;
}

// Records the encoding of rows [rowStart, rowEnd) of the target into the current pixel buffer and
// a copy of them into a read-back entry. The bytes can be read only once the worker has executed
// the list.
void FramebufferStorage::copyFromRenderTarget(RenderWorker *worker, RenderTarget &target, uint32_t width,
                                              uint32_t rowStart, uint32_t rowEnd, uint32_t siz, uint32_t fmt,
                                              uint32_t ditherPattern, uint32_t ditherRandomSeed,
                                              const ShaderLibrary &lib) {
    // The entry is taken whatever happens, so that the writes into RDRAM stay paired with the
    // read-backs; an entry left unrecorded writes nothing.
    if (readbackEntries.size() <= readbackCount) {
        readbackEntries.resize(readbackCount + 1);
    }
    const uint32_t entryIndex = readbackCount++;
    readbackEntries[entryIndex].recorded = false;
    const uint32_t rowBytes = nativeRowBytes(width, siz);
    // The buffer is laid out from row 0, so its size follows from rowEnd, not from the number of
    // rows. With 640-byte rows, rows 100 to 120 need 76800 bytes although only 12800 are copied
    // out.
    const uint32_t need = rowEnd * rowBytes;
    if (rowEnd <= rowStart || need == 0 || target.isEmpty() || framebufferViewFormat(siz) == RenderFormat::UNKNOWN) {
        return;
    }
    RenderDevice *device = worker->device();
    target.resolveTarget(worker, lib);
    // The set is kept on the target and bound to its readable texture once, when it is created.
    if (target.readbackSet == nullptr) {
        target.readbackSet = makeSet<FramebufferStorageTextureDescriptorSet>(device, "render-target read-back");
        if (target.readbackSet == nullptr) {
            return;
        }
        target.readbackSet->get()->setTexture(target.readbackSet->gInput, target.readableTexture(),
                                              RenderTextureLayout::SHADER_READ, target.readableTextureView());
    }
    const RenderPipeline *pipeline;
    const RenderPipelineLayout *layout;
    // Format 5 is read by the depth pipelines, with a separate one for targets of two or more
    // samples; other formats take the colour pipeline.
    if (fmt != 5) {
        pipeline = lib.framebufferWriteColorPipeline.get();
        layout = lib.framebufferWriteColorLayout.get();
    } else if (target.multisampling.sampleCount < 2) {
        pipeline = lib.framebufferWriteDepthPipeline.get();
        layout = lib.framebufferWriteDepthLayout.get();
    } else {
        pipeline = lib.framebufferWriteDepthMSPipeline.get();
        layout = lib.framebufferWriteDepthMSLayout.get();
    }
    if (pipeline == nullptr || layout == nullptr) {
        return;
    }

    if (uploadSets.empty()) {
        uploadSets.resize(1);
    }
    // A write-back modifies the latest set instead of starting a new one. If nothing has been
    // uploaded yet, set 0 becomes the latest, so that a later upload has something to compare
    // with.
    uploadSetIndex = std::max(uploadSetIndex, 1u);
    int64_t previousIndex = -1;
    // Calling reserve on this set would free a buffer that recorded commands may still use. With
    // one set of 64000 bytes and a need of 76800, the index goes from 1 to 2 and set 1 takes over.
    // A set without a buffer has nothing to keep and is filled in place.
    if (uploadSets[uploadSetIndex - 1].size < need && uploadSets[uploadSetIndex - 1].buffer != nullptr) {
        // Growing within a pass: a new current set, into which the old one is copied below.
        if (uploadSets.size() <= uploadSetIndex) {
            uploadSets.resize(uploadSetIndex + 1);
        }
        previousIndex = uploadSetIndex - 1;
        uploadSetIndex++;
    }
    UploadBufferSet &set = uploadSets[uploadSetIndex - 1];
    if (!set.reserve(device, need)) {
        return;
    }
    if (set.readbackView == nullptr || set.readbackViewSiz != siz) {
        set.readbackView = makeView(*set.buffer, siz, set.size);
        set.readbackViewSiz = siz;
        if (set.readbackView == nullptr) {
            return;
        }
    }
    ReadbackEntry &entry = readbackEntries[entryIndex];
    // An entry's buffer is reused while it is large enough. The size is cleared before a
    // replacement is tried, so a failure does not leave the old size behind.
    if (entry.readbackBuffer == nullptr || entry.size < need) {
        entry.size = 0;
        entry.readbackBuffer =
            makeBuffer(device, need, RenderHeapType::READBACK, RenderBufferFlags::NONE, "read-back buffer");
        if (entry.readbackBuffer == nullptr) {
            return;
        }
        entry.size = need;
    }
    // Each entry has its own descriptor set, because several write-backs can sit in one list and
    // rewriting a shared set would alter the earlier ones.
    if (entry.set == nullptr) {
        entry.set = makeSet<FramebufferStorageBufferDescriptorSet>(device, "pixel encoding");
        if (entry.set == nullptr) {
            return;
        }
    }
    entry.set->get()->setBuffer(entry.set->gOutput, set.buffer.get(), need, nullptr, set.readbackView.get());
    noteRecording(worker);

    RenderCommandList *list = worker->commandList();
    // Carries over the rows outside this write-back, which later comparisons still read. The old
    // size is below need, so the whole old buffer fits into the new one.
    if (previousIndex >= 0) {
        UploadBufferSet &previous = uploadSets[previousIndex];
        const RenderBufferBarrier copyBarriers[2] = {{previous.buffer.get(), RenderBufferAccessBits::READ},
                                                     {set.buffer.get(), RenderBufferAccessBits::WRITE}};
        list->barriers(RenderBarrierStages::COPY, copyBarriers, 2, nullptr, 0);
        list->copyBufferRegion(set.buffer.get(), previous.buffer.get(), previous.size);
    }
    const RenderBufferBarrier bufferWrite = {set.buffer.get(), RenderBufferAccessBits::WRITE};
    const RenderTextureBarrier sourceRead = {target.readableTexture(), RenderTextureLayout::SHADER_READ};
    list->barriers(RenderBarrierStages::COMPUTE, &bufferWrite, 1, &sourceRead, 1);
    list->setPipeline(pipeline);
    list->setComputePipelineLayout(layout);
    const FbCommonCB constants = {
        {0, rowStart}, {width, rowEnd - rowStart}, fmt, siz, ditherPattern, ditherRandomSeed, lib.usesHDR ? 1u : 0u};
    list->setComputePushConstants(0, &constants);
    list->setComputeDescriptorSet(entry.set->get(), 0);
    list->setComputeDescriptorSet(target.readbackSet->get(), 1);
    list->dispatch((width + 7) / 8, (rowEnd - rowStart + 7) / 8, 1);
    const RenderBufferBarrier readbackBarriers[2] = {{set.buffer.get(), RenderBufferAccessBits::READ},
                                                     {entry.readbackBuffer.get(), RenderBufferAccessBits::WRITE}};
    list->barriers(RenderBarrierStages::COPY, readbackBarriers, 2, nullptr, 0);
    // Source and destination use the same offset, which lets readRows find a row by its number
    // alone.
    const uint64_t offset = uint64_t(rowStart) * rowBytes;
    list->copyBufferRegion({entry.readbackBuffer.get(), offset}, {set.buffer.get(), offset},
                           uint64_t(rowEnd - rowStart) * rowBytes);
    // Set last, so that every early return above leaves the entry marked as holding nothing.
    entry.recorded = true;
}

// Copies out the rows of the next entry, in the order in which copyFromRenderTarget took them. The
// caller passes the same rows, width and siz as when recording, and the destination must hold
// (rowEnd - rowStart) rows.
bool FramebufferStorage::readRows(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint32_t siz,
                                  uint8_t *destination) {
    if (readbackIndex >= readbackCount || readbackIndex >= readbackEntries.size()) {
        return false;
    }
    // The index moves on before the entry is checked, so an unusable entry is skipped and does not
    // shift later reads onto the wrong one.
    ReadbackEntry &entry = readbackEntries[readbackIndex++];
    const uint32_t rowBytes = nativeRowBytes(width, siz);
    const uint64_t begin = uint64_t(rowStart) * rowBytes, end = uint64_t(rowEnd) * rowBytes;
    if (!entry.recorded || entry.readbackBuffer == nullptr || end > entry.size || end <= begin) {
        return false;
    }
    const RenderRange range = {begin, end};
    const uint8_t *mapped = static_cast<const uint8_t *>(entry.readbackBuffer->map(0, &range));
    if (mapped == nullptr) {
        reportRenderMessagef("Framebuffer storage: the read-back buffer (%u bytes) could not be mapped.", entry.size);
        return false;
    }
    // The mapped pointer is that of the buffer's start, not of the requested range, so begin is
    // added to it.
    std::memcpy(destination, mapped + begin, end - begin);
    const RenderRange nothingWritten = {0, 0};
    entry.readbackBuffer->unmap(0, &nothingWritten);
    return true;
}

// Remembers which worker took the last commands and its execution count at that time. An unchanged
// count later means that list has not been submitted yet.
void FramebufferStorage::noteRecording(const RenderWorker *worker) {
    recordingWorker = worker;
    recordingExecution = worker->executionCount();
}

void FramebufferStorage::resetUploadBuffers() {
    // Returning here also keeps the counts, so further uploads and write-backs go on to fresh sets
    // and entries.
    if (recordingWorker != nullptr && recordingWorker->executionCount() == recordingExecution) {
        return; // the sets and entries of the pass are still read by an unsubmitted list
    }
    // The latest upload of the pass becomes the base of the next one.
    if (uploadSetIndex > 1) {
        std::swap(uploadSets[0], uploadSets[uploadSetIndex - 1]);
        uploadSetIndex = 1;
    }
    readbackCount = 0;
    readbackIndex = 0;
}

// FramebufferPixels

uint32_t FramebufferPixels::uploadRAMChanges(RenderWorker *worker, const Framebuffer &fb, PooledTexture &pooled,
                                             const RDRAMView &rdram, uint32_t rowStart, uint32_t rowCount,
                                             uint32_t fmt, bool forceFull, const ShaderLibrary &lib) {
    const uint32_t rowBytes = nativeRowBytes(fb.width, fb.siz);
    toNative({rdram.base(), 0, rdram.size()}, uint64_t(fb.addressStart) + uint64_t(rowStart) * rowBytes,
             rowCount * rowBytes, nativeBuffer);
    return storage.uploadChanges(worker, pooled, fb.width, rowCount, fb.siz, fmt, nativeBuffer.data(), forceFull, lib);
}

// Expects nativeBuffer to have been filled by the caller for exactly these rows. The upload is
// forced to be full, since a new texture needs every pixel, so it does not wait for the GPU, and a
// count of 0 can only mean failure.
PooledTexture *FramebufferPixels::uploadFromStaging(RenderWorker *worker, TexturePool &pool, uint32_t kind,
                                                    uint32_t fmt, const Framebuffer &fb, uint32_t rowCount,
                                                    const ShaderLibrary &lib) {
    PooledTexture *pooled = pool.get(worker, kind == 2 ? 1 : 0, fb.width, rowCount, lib.usesHDR);
    if (pooled == nullptr) {
        return nullptr;
    }
    const uint32_t count =
        storage.uploadChanges(worker, *pooled, fb.width, rowCount, fb.siz, fmt, nativeBuffer.data(), true, lib);
    return count != 0 ? pooled : nullptr;
}

PooledTexture *FramebufferPixels::copyRAMToTexture(RenderWorker *worker, const RDRAMCapture &capture,
                                                   TexturePool &pool, uint32_t kind, uint32_t fmt, uint32_t captureId,
                                                   const Framebuffer &fb, uint32_t rowStart, uint32_t rowCount,
                                                   const ShaderLibrary &lib) {
    const uint32_t rowBytes = nativeRowBytes(fb.width, fb.siz);
    const uint32_t address = fb.addressStart + rowStart * rowBytes;
    // The pixels come from the memory saved under this capture id, not from RDRAM as it is now.
    // Without a matching entry there is no texture.
    const RDRAMCaptureEntry *entry = capture.find(captureId, address);
    if (entry == nullptr) {
        return nullptr;
    }
    // The entry's address serves as the start of the host range, so rows that run past the
    // captured length are filled with zeros.
    toNative({capture.data(*entry), entry->address, uint64_t(entry->address) + entry->length}, address,
             rowCount * rowBytes, nativeBuffer);
    return uploadFromStaging(worker, pool, kind, fmt, fb, rowCount, lib);
}

// Same path as copyRAMToTexture, but it reads live RDRAM, whose host range starts at 0.
PooledTexture *FramebufferPixels::copyRDRAMToTexture(RenderWorker *worker, TexturePool &pool, uint32_t kind,
                                                     uint32_t fmt, const RDRAMView &rdram, const Framebuffer &fb,
                                                     uint32_t rowStart, uint32_t rowCount, const ShaderLibrary &lib) {
    const uint32_t rowBytes = nativeRowBytes(fb.width, fb.siz);
    toNative({rdram.base(), 0, rdram.size()}, uint64_t(fb.addressStart) + uint64_t(rowStart) * rowBytes,
             rowCount * rowBytes, nativeBuffer);
    return uploadFromStaging(worker, pool, kind, fmt, fb, rowCount, lib);
}

// Only records GPU work; nativeBuffer is not touched until copyNativeToRAM fetches the result.
// Each call needs one later copyNativeToRAM call with the same rows and width, in the same order.
void FramebufferPixels::copyRenderTargetToNative(RenderWorker *worker, RenderTarget &target, const Framebuffer &fb,
                                                 uint32_t width, uint32_t rowStart, uint32_t rowEnd, uint32_t fmt,
                                                 uint32_t ditherRandomSeed, const ShaderLibrary &lib) {
    storage.copyFromRenderTarget(worker, target, width, rowStart, rowEnd, fb.siz, fmt, fb.dominantDitherPattern(),
                                 ditherRandomSeed, lib);
}

void FramebufferPixels::copyNativeToRAM(const RDRAMView &rdram, const Framebuffer &fb, uint32_t width,
                                        uint32_t rowStart, uint32_t rowEnd) {
    const uint32_t rowBytes = nativeRowBytes(width, fb.siz);
    const uint32_t total = rowEnd > rowStart ? (rowEnd - rowStart) * rowBytes : 0;
    // At least one byte is kept so that data() is a usable pointer even for an empty row range.
    if (nativeBuffer.size() < std::max(total, 1u)) {
        nativeBuffer.resize(std::max(total, 1u), 0);
    }
    // Called for an empty range too, since it has to use up the matching entry. When it fails,
    // RDRAM keeps its contents instead of receiving stale staging bytes.
    if (!storage.readRows(rowStart, rowEnd, width, fb.siz, nativeBuffer.data())) {
        return;
    }
    fromNative(nativeBuffer.data(), total, rdram, uint64_t(fb.addressStart) + uint64_t(rowStart) * rowBytes);
}

} // namespace Vexel
