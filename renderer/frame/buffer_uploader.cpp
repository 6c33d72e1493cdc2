/*
 * Moves arrays from CPU memory into GPU buffers by way of an upload-heap twin of each buffer.
 * submit sizes the buffers and wakes a thread that fills the upload side, while the caller records
 * the barriers and copy commands for the same list. The order is submit, before barriers, copies,
 * after barriers; wait must have returned before the recorded commands execute, since they read
 * what the thread writes. The uploads list is shared, and copyMutex keeps submit and the thread
 * from using it at once.
 */
#include "renderer/frame/buffer_uploader.h"

#include <algorithm>
#include <cstring>

#include "renderer/rhi/render_report.h"

namespace Vexel {

BufferUploader::BufferUploader(RenderDevice *device) : device(device) {
    // Set before the thread starts, or its loop could see false and end at once.
    running = true;
    thread = std::make_unique<std::thread>(&BufferUploader::threadLoop, this);
}

BufferUploader::~BufferUploader() {
    {
        // Under the copy mutex, so the thread cannot miss the wake-up between its check and its wait.
        std::lock_guard lock(copyMutex);
        running.exchange(false);
    }
    workAvailable.notify_all();
    // The thread reads uploads, so the list is cleared only after the join.
    thread->join();
    thread.reset();
    uploads.clear();
}

// Adds half as much again so that a slowly growing array does not need new buffers each time, then
// rounds up to a multiple of 256: 1000 bytes become 1500, then 1536; a need of 0 still gives 256.
uint64_t BufferUploader::capacityFor(uint64_t need) {
    const uint64_t grown = std::max<uint64_t>(256, need * 3 / 2);
    return (grown + 255) / 256 * 256;
}

// The barriers, the copy commands and the thread share this test, so they agree on which uploads
// take part. Empty ranges and pairs whose creation failed drop out here.
bool BufferUploader::isPending(const BufferUpload &upload) {
    return upload.data != nullptr && upload.begin < upload.end && upload.pair != nullptr &&
           upload.pair->buffer != nullptr && upload.pair->uploadBuffer != nullptr;
}

// Blocks while the thread is still copying an earlier list. Only pointers to the source data are
// held, so that data must stay alive and unchanged until wait returns. False means at least one
// pair could not be created.
bool BufferUploader::submit(RenderWorker *worker, const std::vector<BufferUpload> &list) {
    bool created;
    {
        std::lock_guard lock(copyMutex);
        // The caller may pass the member list itself, which then needs no copy.
        if (&list != &uploads) {
            uploads = list;
        }
        created = updateBuffers(worker->device(), uploads);
        pending = true;
    }
    workAvailable.notify_all();
    return created;
}

bool BufferUploader::updateBuffers(RenderDevice *renderDevice, std::vector<BufferUpload> &list) {
    bool created = true;
    for (BufferUpload &upload : list) {
        BufferPair &pair = *upload.pair;
        const uint64_t need = upload.end * upload.stride;
        // A pair without a buffer gets one even when there is nothing to upload; an existing one
        // is replaced only when a real upload does not fit.
        if (pair.buffer != nullptr &&
            (upload.data == nullptr || upload.begin >= upload.end || pair.capacity >= need)) {
            continue;
        }
        // The views belong to the old buffer, so they go before it is replaced.
        pair.formattedViews.clear();
        pair.capacity = capacityFor(need);
        RenderBufferDesc uploadDesc;
        uploadDesc.size = pair.capacity;
        uploadDesc.heapType = RenderHeapType::UPLOAD;
        pair.uploadBuffer = renderDevice->createBuffer(uploadDesc);
        RenderBufferDesc bufferDesc;
        bufferDesc.size = pair.capacity;
        bufferDesc.heapType = RenderHeapType::DEFAULT;
        bufferDesc.flags = upload.bufferFlags;
        pair.buffer = renderDevice->createBuffer(bufferDesc);
        bool valid = pair.uploadBuffer != nullptr && pair.uploadBuffer->isValid() && pair.buffer != nullptr &&
                     pair.buffer->isValid();
        if (valid) {
            pair.formattedViews.reserve(upload.formats.size());
            for (RenderFormat format : upload.formats) {
                pair.formattedViews.push_back(pair.buffer->createBufferFormattedView(format));
                valid = valid && pair.formattedViews.back() != nullptr && pair.formattedViews.back()->isValid();
            }
        }
        if (!valid) {
            reportRenderMessagef("Buffer uploader could not create buffers of %llu bytes (flags 0x%X, %zu views) "
                                 "for %llu elements of %llu bytes.",
                                 (unsigned long long)pair.capacity, uint32_t(upload.bufferFlags),
                                 upload.formats.size(), (unsigned long long)upload.end,
                                 (unsigned long long)upload.stride);
            // An emptied pair is skipped by isPending and, having no buffer, is tried again at the
            // next submit.
            pair.formattedViews.clear();
            pair.buffer.reset();
            pair.uploadBuffer.reset();
            pair.capacity = 0;
            created = false;
            continue;
        }
        // A new buffer holds none of the old elements, so the whole array is sent. With stride 16,
        // range 10 to 20 and capacity 256, the need of 320 gives a 512-byte buffer and the range
        // becomes 0 to 20; data must therefore point at element 0, not at begin.
        upload.begin = 0;
    }
    return created;
}

void BufferUploader::recordBarriers(RenderWorker *worker, RenderBarrierStages stages, RenderBufferAccessBits access) {
    // Kept per thread so its storage is reused between calls. The uploads are read without the
    // lock, which works beside the thread because that only reads the list too, but not beside a
    // submit.
    thread_local std::vector<RenderBufferBarrier> barriers;
    barriers.clear();
    for (const BufferUpload &upload : uploads) {
        if (isPending(upload)) {
            barriers.push_back({upload.pair->buffer.get(), access});
        }
    }
    if (!barriers.empty()) {
        worker->commandList()->barriers(stages, barriers.data(), uint32_t(barriers.size()), nullptr, 0);
    }
}

void BufferUploader::commandListBeforeBarriers(RenderWorker *worker) {
    recordBarriers(worker, RenderBarrierStages::COPY, RenderBufferAccessBits::WRITE);
}

void BufferUploader::commandListCopyResources(RenderWorker *worker) {
    RenderCommandList *list = worker->commandList();
    for (const BufferUpload &upload : uploads) {
        if (isPending(upload)) {
            // Both buffers share one layout, so one offset serves for both: elements 4 to 10 of
            // stride 16 are 96 bytes at offset 64.
            const uint64_t offset = upload.begin * upload.stride;
            list->copyBufferRegion({upload.pair->buffer.get(), offset}, {upload.pair->uploadBuffer.get(), offset},
                                   (upload.end - upload.begin) * upload.stride);
        }
    }
}

// Makes the copied data readable by shaders and by later copies.
void BufferUploader::commandListAfterBarriers(RenderWorker *worker) {
    recordBarriers(worker, RenderBarrierStages::GRAPHICS_AND_COMPUTE | RenderBarrierStages::COPY,
                   RenderBufferAccessBits::READ);
}

void BufferUploader::wait() {
    std::unique_lock lock(completionMutex);
    copyDone.wait(lock, [this] { return !pending; });
}

// Holds copyMutex for a whole pass, from waking until pending is cleared. The predicate covers a
// submit made before the thread began to wait.
void BufferUploader::threadLoop() {
    setCurrentThreadName("Vexel Buffer");
    while (running) {
        std::unique_lock copyLock(copyMutex);
        workAvailable.wait(copyLock, [this] { return !running || pending; });
        // On shutdown the copying is skipped, but pending is still cleared below so that a waiter
        // is released.
        if (running) {
            for (const BufferUpload &upload : uploads) {
                if (!isPending(upload)) {
                    continue;
                }
                const uint64_t begin = upload.begin * upload.stride;
                const uint64_t end = upload.end * upload.stride;
                RenderBuffer *target = upload.pair->uploadBuffer.get();
                auto *mapped = static_cast<uint8_t *>(target->map(0, nullptr));
                if (mapped == nullptr) {
                    continue;
                }
                std::memcpy(mapped + begin, static_cast<const uint8_t *>(upload.data) + begin, end - begin);
                // Only the bytes written are reported to unmap, not the whole buffer.
                const RenderRange written = {begin, end};
                target->unmap(0, &written);
            }
        }
        {
            // Under the mutex that wait uses, so the change cannot fall between its check and its
            // sleep and leave it waiting for a notice already sent.
            std::lock_guard completionLock(completionMutex);
            pending = false;
        }
        copyDone.notify_all();
    }
}

} // namespace Vexel
