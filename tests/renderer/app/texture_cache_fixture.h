#pragma once

// The texture cache on the recording fake of the render hardware interface: the two workers it
// is made with, a shader library holding the decode pipeline its passes bind, and bounded waits
// for the cache's threads.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "renderer/app/texture_cache.h"
#include "renderer/shaders/shader_library.h"
#include "tests/renderer/support/fake_rhi.h"

namespace cachetest {

using namespace std::chrono_literals;
inline constexpr auto Bound = 20s; // for events that come at once unless the code under test is broken

// Runs f on a thread and waits for it; a hang cannot be recovered from, so it ends the program.
template <typename F> void finishes(F f, const char *what) {
    std::future<void> done = std::async(std::launch::async, f);
    if (done.wait_for(Bound) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return\n", what);
        std::abort();
    }
    done.get();
}

// Polls, for at most Bound, until the cache's stream queue is empty (a drop of the queue that
// signals nothing the caller could wait on).
inline bool streamQueueEmptied(Vexel::GPUTextureCache &cache) {
    const auto deadline = std::chrono::steady_clock::now() + Bound;
    for (;;) {
        {
            std::lock_guard lock(cache.streamMutex);
            if (cache.streamQueue.empty()) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
}

class TextureCacheFixture : public testing::Test {
protected:
    void SetUp() override {
        library.textureDecodePipeline = device.createComputePipeline({});
        Vexel::RenderPushConstantRange range;
        range.size = sizeof(Vexel::TextureDecodeCB);
        range.stageFlags = Vexel::RenderShaderStageFlags::COMPUTE;
        Vexel::RenderPipelineLayoutDesc desc;
        desc.pushConstantRanges = &range;
        desc.pushConstantRangesCount = 1;
        library.textureDecodeLayout = device.createPipelineLayout(desc);
    }

    void make(uint32_t streamWorkers = 1) {
        cache = std::make_unique<Vexel::GPUTextureCache>(&direct, &copy, streamWorkers, &library);
    }

    // A pass over a throwaway request: everything queued before it has been through the upload thread.
    void settle(uint64_t frame = 0) {
        cache->queueGPUUploadTMEM(++settleHash, frame, nullptr, 0, 1, 1, 0, {}, false);
        cache->waitForGPUUploads();
    }

    fakerhi::Recorder recorder;
    fakerhi::FakeDevice device{recorder};
    Vexel::RenderWorker direct{&device, "Texture Direct", Vexel::RenderCommandListType::DIRECT};
    Vexel::RenderWorker copy{&device, "Texture Copy", Vexel::RenderCommandListType::COPY};
    Vexel::ShaderLibrary library{false, false};
    uint64_t settleHash = 0xF000'0000'0000'0000ull;
    std::unique_ptr<Vexel::GPUTextureCache> cache;
};

} // namespace cachetest
