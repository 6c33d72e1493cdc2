#include "renderer/app/render_utilities.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "renderer/rhi/text_conversion.h"
#include "tests/renderer/support/null_device.h"

using namespace Vexel;

namespace {

// A recording fake of the classes a render worker uses: every call lands in one shared log.
using Log = std::vector<std::string>;

class FakeFence : public RenderCommandFence {
public:
    explicit FakeFence(Log &log) : log_(log) {}
    ~FakeFence() override { log_.push_back("release fence"); }
    bool isValid() const override { return true; }

private:
    Log &log_;
};

class FakeList : public RenderCommandList {
public:
    FakeList(Log &log, RenderCommandListType type) : log_(log), type(type) {}
    ~FakeList() override { log_.push_back("release list"); }
    void begin() override { log_.push_back("begin"); }
    void end() override { log_.push_back("end"); }
    void barriers(RenderBarrierStages, const RenderBufferBarrier *, uint32_t, const RenderTextureBarrier *,
                  uint32_t) override {}
    void dispatch(uint32_t, uint32_t, uint32_t) override { log_.push_back("dispatch"); }
    void traceRays(uint32_t, uint32_t, uint32_t, RenderBufferReference, const RenderShaderBindingGroupsInfo &) override {}
    void drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void drawIndexedInstanced(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) override {}
    void setPipeline(const RenderPipeline *) override {}
    void setComputePipelineLayout(const RenderPipelineLayout *) override {}
    void setComputePushConstants(uint32_t, const void *) override {}
    void setComputeDescriptorSet(RenderDescriptorSet *, uint32_t) override {}
    void setGraphicsPipelineLayout(const RenderPipelineLayout *) override {}
    void setGraphicsPushConstants(uint32_t, const void *) override {}
    void setGraphicsDescriptorSet(RenderDescriptorSet *, uint32_t) override {}
    void setRaytracingPipelineLayout(const RenderPipelineLayout *) override {}
    void setRaytracingPushConstants(uint32_t, const void *) override {}
    void setRaytracingDescriptorSet(RenderDescriptorSet *, uint32_t) override {}
    void setIndexBuffer(const RenderIndexBufferView *) override {}
    void setVertexBuffers(uint32_t, const RenderVertexBufferView *, uint32_t, const RenderInputSlot *) override {}
    void setViewports(const RenderViewport *, uint32_t) override {}
    void setScissors(const RenderRect *, uint32_t) override {}
    void setFramebuffer(const RenderFramebuffer *) override {}
    void clearColor(uint32_t, RenderColor, const RenderRect *, uint32_t) override {}
    void clearDepth(bool, float, const RenderRect *, uint32_t) override {}
    void copyBufferRegion(RenderBufferReference, RenderBufferReference, uint64_t) override {}
    void copyTextureRegion(const RenderTextureCopyLocation &, const RenderTextureCopyLocation &, uint32_t, uint32_t,
                           uint32_t, const RenderBox *) override {}
    void copyBuffer(const RenderBuffer *, const RenderBuffer *) override {}
    void copyTexture(const RenderTexture *, const RenderTexture *) override {}
    void resolveTexture(const RenderTexture *, const RenderTexture *) override {}
    void resolveTextureRegion(const RenderTexture *, uint32_t, uint32_t, const RenderTexture *,
                              const RenderRect *) override {}
    void buildBottomLevelAS(const RenderAccelerationStructure *, RenderBufferReference,
                            const RenderBottomLevelASBuildInfo &) override {}
    void buildTopLevelAS(const RenderAccelerationStructure *, RenderBufferReference, RenderBufferReference,
                         const RenderTopLevelASBuildInfo &) override {}
    bool isValid() const override { return true; }

private:
    Log &log_;

public:
    RenderCommandListType type;
};

class FakeQueue : public RenderCommandQueue {
public:
    FakeQueue(Log &log, RenderCommandListType type) : log_(log), type(type) {}
    ~FakeQueue() override { log_.push_back("release queue"); }
    std::unique_ptr<RenderCommandList> createCommandList(RenderCommandListType listType) override {
        auto list = std::make_unique<FakeList>(log_, listType);
        createdList = list.get();
        return list;
    }
    std::unique_ptr<RenderSwapChain> createSwapChain(RenderWindow, uint32_t, RenderFormat) override { return nullptr; }
    void executeCommandLists(const RenderCommandList **commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore **waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore **signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence *signalFence) override {
        log_.push_back("execute");
        executedLists.assign(commandLists, commandLists + commandListCount);
        semaphores = waitSemaphoreCount + signalSemaphoreCount + (waitSemaphores ? 1 : 0) + (signalSemaphores ? 1 : 0);
        signalledFence = signalFence;
    }
    void waitForCommandFence(RenderCommandFence *fence) override {
        log_.push_back("wait");
        waitedFence = fence;
    }
    bool isValid() const override { return true; }

private:
    Log &log_;

public:
    RenderCommandListType type;
    FakeList *createdList = nullptr;
    std::vector<const RenderCommandList *> executedLists;
    uint32_t semaphores = 99;
    RenderCommandFence *signalledFence = nullptr;
    RenderCommandFence *waitedFence = nullptr;
};

class FakeDevice : public rendertest::NullRenderDevice {
public:
    explicit FakeDevice(Log &log) : log_(log) {}
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override {
        log_.push_back("create queue");
        auto queue = std::make_unique<FakeQueue>(log_, type);
        createdQueue = queue.get();
        return queue;
    }
    std::unique_ptr<RenderCommandFence> createCommandFence() override {
        log_.push_back("create fence");
        auto fence = std::make_unique<FakeFence>(log_);
        createdFence = fence.get();
        return fence;
    }

    FakeQueue *createdQueue = nullptr;
    FakeFence *createdFence = nullptr;

private:
    Log &log_;
};

template <typename F> auto onFreshThread(F function) {
    decltype(function()) result{};
    std::thread thread([&] { result = function(); });
    thread.join();
    return result;
}

int currentNice() {
    errno = 0;
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
}

} // namespace

TEST(RenderUtilities, Utf8ConversionTexts) {
    try {
        utf8ToUtf16("\xC3\x28");
        FAIL() << "no exception";
    } catch (const win32::Utf8ConversionException &error) {
        EXPECT_STREQ(error.what(), "Invalid UTF-8 sequence found in input string.");
        EXPECT_EQ(error.errorCode(), 1113u);
    }
    // Overlong, truncated, surrogate and beyond U+10FFFF: the same text and code.
    for (const char *bad : {"\xC0\xAF", "ab\xE2\x82", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"}) {
        try {
            utf8ToUtf16(bad);
            ADD_FAILURE() << "accepted";
        } catch (const win32::Utf8ConversionException &error) {
            EXPECT_STREQ(error.what(), "Invalid UTF-8 sequence found in input string.");
            EXPECT_EQ(error.errorCode(), 1113u);
        }
    }
    EXPECT_EQ(utf8ToUtf16(""), u"");
    EXPECT_EQ(utf8ToUtf16("Vexel \xC3\xA9\xF0\x9F\x98\x80"), u"Vexel \u00E9\U0001F600");
}

TEST(RenderUtilities, ThreadNamesAreValidatedAndCutAtACharacterBoundary) {
    struct Case {
        std::string name;
        std::string kept;
    };
    const Case cases[] = {
        {"Vexel Stream", "Vexel Stream"},
        {"Vexel Stream Worker", "Vexel Stream Wo"},
        // 14 ASCII bytes and a two-byte character: the character does not fit.
        {"Vexel Texture \xC3\xA9", "Vexel Texture "},
        {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
    };
    for (const Case &c : cases) {
        const std::string shown = onFreshThread([&] {
            setCurrentThreadName(c.name);
            return platform::current_thread_name();
        });
        EXPECT_EQ(shown, c.kept);
    }
    const bool threw = onFreshThread([] {
        try {
            setCurrentThreadName("bad \xC3\x28");
        } catch (const win32::Utf8ConversionException &) {
            return true;
        }
        return false;
    });
    EXPECT_TRUE(threw);
}

TEST(RenderUtilities, PriorityCodesSetTheThreadsNiceValue) {
    struct Case {
        int32_t code;
        int nice;
    };
    const Case cases[] = {{0, 19}, {1, 10}, {2, 5}, {3, 0}, {4, -5}, {5, -10}, {6, 0}, {-1, 0}};
    const bool privileged = geteuid() == 0;
    for (const Case &c : cases) {
        EXPECT_EQ(threadNiceValue(c.code), c.nice);
        const int before = currentNice();
        const int after = onFreshThread([&] {
            setCurrentThreadPriority(c.code);
            return currentNice();
        });
        if (c.nice >= before || privileged) {
            EXPECT_EQ(after, c.nice) << "code " << c.code;
        } else {
            EXPECT_EQ(after, before) << "code " << c.code; // raising needs rights; the failure is ignored
        }
        // The calling thread is untouched.
        EXPECT_EQ(currentNice(), before);
    }
}

TEST(RenderUtilities, TimestampElapsedTruncatesTowardZero) {
    const Timestamp::TimePoint start{std::chrono::nanoseconds(5'000'000)};
    using std::chrono::nanoseconds;
    EXPECT_EQ(Timestamp::elapsedMicroseconds(start, start + nanoseconds(2'999)), 2);
    EXPECT_EQ(Timestamp::elapsedMicroseconds(start, start + nanoseconds(1'000'000)), 1000);
    EXPECT_EQ(Timestamp::elapsedMicroseconds(start, start - nanoseconds(2'999)), -2);
    const Timestamp::TimePoint now = Timestamp::now();
    EXPECT_GE(Timestamp::elapsedMicroseconds(now), 0);
    EXPECT_LE(now, Timestamp::now());
}

TEST(RenderUtilities, WorkerExecutionSubmitsOneListAndWaitsOnItsFence) {
    for (RenderCommandListType type : {RenderCommandListType::DIRECT, RenderCommandListType::COPY}) {
        Log log;
        FakeDevice device(log);
        {
            RenderWorker worker(&device, "Texture Copy", type);
            EXPECT_EQ(worker.name(), "Texture Copy");
            FakeQueue *queue = device.createdQueue;
            ASSERT_NE(queue, nullptr);
            EXPECT_EQ(queue->type, type);
            ASSERT_NE(queue->createdList, nullptr);
            EXPECT_EQ(queue->createdList->type, type);
            EXPECT_EQ(worker.commandList(), queue->createdList);
            EXPECT_EQ(worker.commandFence(), device.createdFence);
            {
                RenderWorkerExecution execution(&worker);
                execution.commandList()->dispatch(1, 1, 1);
            }
            // A scope that records nothing still submits its empty list and waits for it.
            { RenderWorkerExecution empty(&worker); }
            ASSERT_EQ(queue->executedLists.size(), 1u);
            EXPECT_EQ(queue->executedLists[0], queue->createdList);
            EXPECT_EQ(queue->semaphores, 0u);
            EXPECT_EQ(queue->signalledFence, device.createdFence);
            EXPECT_EQ(queue->waitedFence, device.createdFence);
        }
        const Log expected = {"create queue", "create fence", "begin", "dispatch", "end", "execute", "wait",
                              "begin", "end", "execute", "wait", "release fence", "release list", "release queue"};
        EXPECT_EQ(log, expected);
    }
}
