#pragma once

// Pixels between RDRAM and the GPU for one emulated image. Upload: RDRAM rows in console byte
// order go into a GPU buffer and a compute program decodes them into a pooled texture pair (the
// decoded values and a changed-pixel mask), optionally comparing with the previous upload and
// counting the changed pixels. Read-back: a compute program encodes rows of a render target into
// console pixel words in a GPU buffer, the rows are copied into a read-back buffer, and once the
// GPU work has run they are written into RDRAM.
//
// The emulated RDRAM keeps each 32-bit console word in host order (console byte A is host byte
// A XOR 3); the programs work on console order, so whole words are byte-swapped on the way.
//
// A pass (one framebuffer pair of the flush, a workload or a present) starts with
// resetUploadBuffers; within it uploads take consecutive buffer sets and read-backs consecutive
// entries, and copyNativeToRAM calls consume the entries in the order they were recorded, after
// the pass's command list has run. A pass that starts while the previous one's commands wait
// unsubmitted in the worker's list goes on with fresh sets and entries instead (it compares with
// and reads back into the same latest set a reset would make the base), so that nothing a
// recorded command reads is rewritten. Buffers only grow.

#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/rhi/render_interface.h"
#include "renderer/shaders/descriptor_sets.h"

namespace Vexel {

class RDRAMCapture;
class RDRAMView;
class RenderTarget;
class RenderWorker;
class ShaderLibrary;
class TexturePool;
struct Framebuffer;
struct PooledTexture;

// Row bytes and byte counts of native (console-order) pixel data.
inline uint32_t nativeRowBytes(uint32_t width, uint32_t siz) { return (width << siz) >> 1; }
inline uint32_t nativeByteCount(uint32_t width, uint32_t rows, uint32_t siz) {
    return rows * nativeRowBytes(width, siz);
}

// The formatted-view format for a pixel size: R8_UINT for 4 and 8 bits, R16_UINT, R32_UINT; any
// other size UNKNOWN.
RenderFormat framebufferViewFormat(uint32_t siz);

// The "FbCommonCB" push constants of the framebuffer programs.
struct FbCommonCB {
    uint32_t offset[2];
    uint32_t resolution[2];
    uint32_t fmt;
    uint32_t siz;
    uint32_t ditherPattern;
    uint32_t ditherRandomSeed;
    uint32_t usesHDR;
};
static_assert(sizeof(FbCommonCB) == 36);

// One GPU buffer of native pixel words with its upload twin, its views and the compare set.
// Destroyed in reverse order of the fields.
struct UploadBufferSet {
    std::unique_ptr<RenderBuffer> buffer;       // default heap: storage, formatted, unordered access
    std::unique_ptr<RenderBuffer> uploadBuffer; // upload heap, same size
    std::unique_ptr<RenderBufferFormattedView> view;
    std::unique_ptr<RenderBufferFormattedView> secondView; // when a later upload compares with another size
    std::unique_ptr<RenderBufferFormattedView> readbackView;
    std::unique_ptr<FramebufferCompareDescriptorSet> compareSet;
    uint32_t size = 0; // bytes of buffer and uploadBuffer
    uint32_t viewSiz = 0;
    uint32_t secondViewSiz = 0;
    uint32_t readbackViewSiz = 0;

    // Makes sure the buffer holds at least `bytes`; a new buffer drops what was made for the old
    // one (compare set, views, upload buffer). False (reported) when it could not be made.
    bool reserve(RenderDevice *device, uint32_t bytes);
};

// One recorded read-back: the encoding program's output set and the CPU-readable copy.
struct ReadbackEntry {
    std::unique_ptr<FramebufferStorageBufferDescriptorSet> set;
    std::unique_ptr<RenderBuffer> readbackBuffer;
    uint32_t size = 0;
    bool recorded = false; // the copy into readbackBuffer was recorded
};

class FramebufferStorage {
public:
    FramebufferStorage() = default;
    FramebufferStorage(const FramebufferStorage &) = delete;
    FramebufferStorage &operator=(const FramebufferStorage &) = delete;
    FramebufferStorage(FramebufferStorage &&) noexcept = default;
    FramebufferStorage &operator=(FramebufferStorage &&) noexcept = default;
    ~FramebufferStorage();

    // Decodes rowCount rows of native bytes into the pooled pair. The first upload of a pass (or
    // any with forceFull) decodes every pixel and returns width x rowCount; a later one decodes
    // and counts only the pixels that differ from the previous upload, and to read the count it
    // submits and waits for everything recorded on the worker so far (the list is open again
    // afterwards). 0 when nothing could be recorded (the failure is reported).
    uint32_t uploadChanges(RenderWorker *worker, PooledTexture &pooled, uint32_t width, uint32_t rowCount,
                           uint32_t siz, uint32_t fmt, const uint8_t *nativeBytes, bool forceFull,
                           const ShaderLibrary &lib);
    // Records the encoding of rows [rowStart, rowEnd) of the target into native words and their
    // copy into the next read-back entry. The current buffer mirrors the image from its first
    // row; when it must grow, the rows recorded earlier in the pass are copied into the new one.
    void copyFromRenderTarget(RenderWorker *worker, RenderTarget &target, uint32_t width, uint32_t rowStart,
                              uint32_t rowEnd, uint32_t siz, uint32_t fmt, uint32_t ditherPattern,
                              uint32_t ditherRandomSeed, const ShaderLibrary &lib);
    // Copies the native bytes of rows [rowStart, rowEnd) of the next read-back entry into
    // destination (total bytes); false, with nothing copied, when that read-back was not recorded.
    bool readRows(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint32_t siz, uint8_t *destination);
    // Start of a pass: the last upload of the previous pass becomes the first set, the base the
    // next upload compares with; nothing changes while the previous pass is unsubmitted.
    void resetUploadBuffers();

    // Destroyed in reverse order of the fields.
    std::unique_ptr<RenderBuffer> changesCounter;         // "gOutputCount"
    std::unique_ptr<RenderBuffer> changesCounterReadback;
    std::unique_ptr<FramebufferClearChangesDescriptorSet> clearChangesSet;
    std::vector<UploadBufferSet> uploadSets;
    std::vector<ReadbackEntry> readbackEntries;
    uint32_t uploadSetIndex = 0; // sets used in the current pass
    uint32_t readbackCount = 0;  // read-back entries recorded in the current pass
    uint32_t readbackIndex = 0;  // read-back entries written into RDRAM in the current pass
    // The worker the pass last recorded on and its execution count then.
    const RenderWorker *recordingWorker = nullptr;
    uint64_t recordingExecution = 0;

private:
    bool ensureCounter(RenderDevice *device);
    void noteRecording(const RenderWorker *worker);
};

// The GPU side of one Framebuffer record: its storage and the staging bytes in console order.
// RDRAM is reached through the checked view: bytes outside it are read as zeros and never
// written.
struct FramebufferPixels {
    FramebufferStorage storage;
    std::vector<uint8_t> nativeBuffer;

    // Converts rows [rowStart, rowStart + rowCount) of the image and uploads them into `pooled`;
    // the changed pixel count of FramebufferStorage::uploadChanges.
    uint32_t uploadRAMChanges(RenderWorker *worker, const Framebuffer &fb, PooledTexture &pooled,
                              const RDRAMView &rdram, uint32_t rowStart, uint32_t rowCount, uint32_t fmt,
                              bool forceFull, const ShaderLibrary &lib);
    // The same from the bytes captured for the frame (entry at the first row's address, under
    // captureId); kind 2 takes a depth pair, any other a colour pair. Null when nothing was
    // captured, no pair could be had or nothing was decoded. Bytes past the entry count as zero.
    PooledTexture *copyRAMToTexture(RenderWorker *worker, const RDRAMCapture &capture, TexturePool &pool,
                                    uint32_t kind, uint32_t fmt, uint32_t captureId, const Framebuffer &fb,
                                    uint32_t rowStart, uint32_t rowCount, const ShaderLibrary &lib);
    // The same from another image of RDRAM (the present thread's).
    PooledTexture *copyRDRAMToTexture(RenderWorker *worker, TexturePool &pool, uint32_t kind, uint32_t fmt,
                                      const RDRAMView &rdram, const Framebuffer &fb, uint32_t rowStart,
                                      uint32_t rowCount, const ShaderLibrary &lib);
    // Records the read-back of rows [rowStart, rowEnd) in the image's size and dominant dither
    // pattern.
    void copyRenderTargetToNative(RenderWorker *worker, RenderTarget &target, const Framebuffer &fb, uint32_t width,
                                  uint32_t rowStart, uint32_t rowEnd, uint32_t fmt, uint32_t ditherRandomSeed,
                                  const ShaderLibrary &lib);
    // After the pass's GPU work has run: writes the next read-back's rows into RDRAM. Whole words
    // are stored swapped; the bytes of a last partial word go to their console addresses, the
    // other bytes of that word keep their values.
    void copyNativeToRAM(const RDRAMView &rdram, const Framebuffer &fb, uint32_t width, uint32_t rowStart,
                         uint32_t rowEnd);

private:
    PooledTexture *uploadFromStaging(RenderWorker *worker, TexturePool &pool, uint32_t kind, uint32_t fmt,
                                     const Framebuffer &fb, uint32_t rowCount, const ShaderLibrary &lib);
};

} // namespace Vexel
