#pragma once

// Moves arrays that the CPU built for one frame into GPU buffers. The submitting thread hands
// over a list of uploads; the uploader grows the buffers where needed and wakes its thread
// ("Vexel Buffer"), which copies the CPU bytes into the mapped upload buffers while the submitter
// records the barriers and buffer copies. Per command list:
//   1. submit;
//   2. begin the worker's command list;
//   3. commandListBeforeBarriers, commandListCopyResources, commandListAfterBarriers (with several
//      uploaders: every uploader's first step, then every second step, then every third);
//   4. further recording, then end the list;
//   5. wait on every uploader involved;
//   6. execute the list and wait for its fence.
// Each uploader serves one submitting thread at a time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "renderer/rhi/render_utilities.h"
#include "renderer/display/workload.h"
#include "renderer/rhi/render_interface.h"

namespace Vexel {

struct BufferUpload {
    const void *data = nullptr; // element 0 of the CPU array; null: nothing to copy this time
    uint64_t begin = 0;         // first element still to copy
    uint64_t end = 0;           // one past the last element to copy; the destination holds [0, end)
    uint64_t stride = 0;        // bytes per element
    RenderBufferFlags bufferFlags = RenderBufferFlags::NONE; // of the destination buffer
    std::vector<RenderFormat> formats; // one formatted view of the destination per entry
    BufferPair *pair = nullptr;        // owned by the submitter
};

class BufferUploader {
public:
    explicit BufferUploader(RenderDevice *device);
    BufferUploader(const BufferUploader &) = delete;
    BufferUploader &operator=(const BufferUploader &) = delete;
    // Stops and joins the thread; the buffer pairs belong to the submitters.
    ~BufferUploader();

    // Takes a copy of the list (unless it is this uploader's own), grows the buffers that need it
    // and starts the copy. Blocks while a previous copy is still running. False when a buffer or
    // view could not be created: that entry's pair is left without buffers and is skipped.
    bool submit(RenderWorker *worker, const std::vector<BufferUpload> &uploads);
    void commandListBeforeBarriers(RenderWorker *worker);
    void commandListCopyResources(RenderWorker *worker);
    void commandListAfterBarriers(RenderWorker *worker);
    // Returns once the thread has copied the last submission.
    void wait();

    // The byte size both buffers of a pair get for `need` bytes: 1.5 times, at least 256, rounded
    // up to a multiple of 256.
    static uint64_t capacityFor(uint64_t need);
    // Copied and transferred this time: data given, a non-empty range and buffers present.
    static bool isPending(const BufferUpload &upload);

    // The last submitted list.
    std::vector<BufferUpload> uploads;

private:
    bool updateBuffers(RenderDevice *device, std::vector<BufferUpload> &list);
    void recordBarriers(RenderWorker *worker, RenderBarrierStages stages, RenderBufferAccessBits access);
    void threadLoop();

    std::unique_ptr<std::thread> thread;
    std::atomic<bool> running{false};
    bool pending = false;
    std::mutex copyMutex;
    std::mutex completionMutex;
    std::condition_variable workAvailable;
    std::condition_variable copyDone;
    RenderDevice *device = nullptr;
};

} // namespace Vexel
