#pragma once

// Small pieces the whole renderer uses: naming and prioritising the calling thread, a monotonic
// timestamp, and render workers (one queue, one command list and one fence through which a thread
// records and submits short pieces of GPU work synchronously).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "renderer/rhi/render_interface.h"

namespace Vexel {

// Names the calling thread. The name must be valid UTF-8 (win32::Utf8ConversionException
// otherwise); the system keeps its first 15 bytes, cut at a character boundary.
void setCurrentThreadName(const std::string &name);

// Thread priority codes: 0 idle, 1 lowest, 2 below normal, 3 normal, 4 above normal, 5 highest;
// any other code is normal. The system's answer is ignored (raising a priority needs rights).
void setCurrentThreadPriority(int32_t code);

// The nice value a priority code gives the calling thread.
int threadNiceValue(int32_t code);

// A point of the steady clock with nanosecond resolution.
struct Timestamp {
    using Clock = std::chrono::steady_clock;
    using TimePoint = std::chrono::time_point<Clock, std::chrono::nanoseconds>;

    static TimePoint now();

    // Microseconds from the point to now, truncated toward zero.
    static int64_t elapsedMicroseconds(TimePoint point);
    static int64_t elapsedMicroseconds(TimePoint point, TimePoint now);
};

class RenderWorker {
public:
    // A queue of the given type on the device, a command list of that type on the queue and a
    // fence. The name is a label.
    RenderWorker(RenderDevice *device, const std::string &name, RenderCommandListType commandListType);
    RenderWorker(const RenderWorker &) = delete;
    RenderWorker &operator=(const RenderWorker &) = delete;
    // Releases the fence, the command list and the queue, in that order.
    ~RenderWorker() = default;

    // Submits the command list on the queue, signalling the fence.
    void execute();
    // The same after waiting for one semaphore and signalling another before the fence (either
    // may be null).
    void execute(RenderCommandSemaphore *waitSemaphore, RenderCommandSemaphore *signalSemaphore);
    // Blocks until the fence is signalled.
    void wait();
    // How many times the command list was executed: what was recorded after the count was read
    // is still unsubmitted while the count stays the same.
    uint64_t executionCount() const { return executions_; }

    RenderDevice *device() const { return device_; }
    const std::string &name() const { return name_; }
    RenderCommandQueue *commandQueue() const { return commandQueue_.get(); }
    RenderCommandList *commandList() const { return commandList_.get(); }
    RenderCommandFence *commandFence() const { return commandFence_.get(); }

private:
    // Declaration order is the reverse of the release order.
    RenderDevice *device_;
    std::string name_;
    std::unique_ptr<RenderCommandQueue> commandQueue_;
    std::unique_ptr<RenderCommandList> commandList_;
    std::unique_ptr<RenderCommandFence> commandFence_;
    uint64_t executions_ = 0;
};

// Begins the worker's command list; leaving the scope ends it, submits it and waits, so the GPU
// work is complete afterwards.
class RenderWorkerExecution {
public:
    explicit RenderWorkerExecution(RenderWorker *worker);
    RenderWorkerExecution(const RenderWorkerExecution &) = delete;
    RenderWorkerExecution &operator=(const RenderWorkerExecution &) = delete;
    ~RenderWorkerExecution();

    RenderCommandList *commandList() const { return worker_->commandList(); }

private:
    RenderWorker *worker_;
};

} // namespace Vexel
