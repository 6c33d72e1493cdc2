/*
 * Names and prioritises the calling thread, measures elapsed time, and runs GPU work
 * synchronously. A RenderWorkerExecution opens its worker's single command list on construction;
 * its destructor closes the list, submits it and waits on the worker's fence. List and fence are
 * reused by each submission, so scopes on one worker must not overlap.
 */
#include "renderer/rhi/render_utilities.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/thread.h"
#include "renderer/rhi/text_conversion.h"

namespace Vexel {

namespace {

// Linux keeps 15 bytes of a thread name.
constexpr size_t ThreadNameLimit = 15;

bool isContinuationByte(char byte) { return (uint8_t(byte) & 0xC0) == 0x80; }

} // namespace

void setCurrentThreadName(const std::string &name) {
    utf8ToUtf16(name); // rejects malformed names
    size_t length = name.size();
    if (length > ThreadNameLimit) {
        length = ThreadNameLimit;
        // name[length] is the first byte dropped; if it continues a character, the cut moves back
        // to that character's lead byte. With 14 ASCII letters and a two-byte character, length
        // goes from 15 to 14.
        while (length > 0 && isContinuationByte(name[length])) {
            --length;
        }
    }
    platform::set_current_thread_name(name.substr(0, length));
}

// A higher nice value means less CPU time, so the results fall as the code rises; code 3 lands in
// default and gets 0.
int threadNiceValue(int32_t code) {
    switch (code) {
    case 0:
        return 19;
    case 1:
        return 10;
    case 2:
        return 5;
    case 4:
        return -5;
    case 5:
        return -10;
    default:
        return 0;
    }
}

void setCurrentThreadPriority(int32_t code) {
    // On Linux a nice value set for a thread id applies to that thread alone.
    const id_t thread = id_t(syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, thread, threadNiceValue(code));
}

Timestamp::TimePoint Timestamp::now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(Clock::now()); }

int64_t Timestamp::elapsedMicroseconds(TimePoint point) { return elapsedMicroseconds(point, now()); }

int64_t Timestamp::elapsedMicroseconds(TimePoint point, TimePoint now) {
    return (now - point).count() / 1000; // integer division truncates toward zero
}

RenderWorker::RenderWorker(RenderDevice *device, const std::string &name, RenderCommandListType commandListType)
    : device_(device), name_(name) {
    commandQueue_ = device_->createCommandQueue(commandListType);
    commandList_ = commandQueue_->createCommandList(commandListType);
    commandFence_ = device_->createCommandFence();
}

void RenderWorker::execute() { execute(nullptr, nullptr); }

void RenderWorker::execute(RenderCommandSemaphore *waitSemaphore, RenderCommandSemaphore *signalSemaphore) {
    const RenderCommandList *lists[] = {commandList_.get()};
    // Each semaphore goes in as an array of one, with count 0 when it is null, so the null entry
    // is not counted.
    commandQueue_->executeCommandLists(lists, 1, &waitSemaphore, waitSemaphore != nullptr ? 1 : 0, &signalSemaphore,
                                       signalSemaphore != nullptr ? 1 : 0, commandFence_.get());
    executions_++;
}

void RenderWorker::wait() { commandQueue_->waitForCommandFence(commandFence_.get()); }

RenderWorkerExecution::RenderWorkerExecution(RenderWorker *worker) : worker_(worker) { worker_->commandList()->begin(); }

RenderWorkerExecution::~RenderWorkerExecution() {
    worker_->commandList()->end();
    worker_->execute();
    worker_->wait();
}

} // namespace Vexel
