// One upload pass of 64 decoded 32x32 tiles against the same 64 uploads made one at a time, each
// with its own copy submission, graphics submission and wait (the RHI calls a pass makes for one
// request). On lavapipe without validation; the batched pass should take at most half as long.
// Lavapipe runs compute in its queue thread (LP_NUM_THREADS=0 unless set otherwise): with its
// worker pool, waking the pool for every dispatch costs more than the submissions being compared.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "renderer/app/texture_cache.h"
#include "renderer/shaders/shader_library.h"
#include "tests/renderer/rhi/vulkan_test_support.h"

namespace {

using namespace Vexel;

// Both benchmarks decode this many tiles in each iteration, so their times can be compared
// directly.
constexpr uint32_t Tiles = 64;
constexpr uint32_t Size = 32;

// Members are destroyed in reverse order, so the workers go before the library, device and
// interface they depend on. Keep the interface first and the device second when adding fields.
struct Gpu {
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RenderWorker> direct;
    std::unique_ptr<RenderWorker> copy;
    std::vector<uint8_t> tmem = std::vector<uint8_t>(4096);
    TileDescriptor tile{}; // RGBA16, 32 texels (8 words) a row

    // The direct worker is the last object created, after every early return in gpu(), so a
    // non-null pointer means the others were created too.
    bool ready() const { return direct != nullptr; }
};

// Set up once, on the first call, and shared by both benchmarks. A failed setup is kept as well:
// later calls return the same partly filled object, and each benchmark skips itself.
Gpu &gpu() {
    static Gpu g = [] {
        Gpu made;
        vulkantest::pinLavapipe(false);
        // The final 0 keeps a value already in the environment. This has to come before the Vulkan
        // interface and device are created, since the driver reads the variable while starting up.
        setenv("LP_NUM_THREADS", "0", 0);
        made.renderInterface = createVulkanInterface();
        if (made.renderInterface == nullptr) return made;
        made.device = made.renderInterface->createDevice();
        if (made.device == nullptr) return made;
        made.library = std::make_unique<ShaderLibrary>(false, false);
        if (!made.library->setupCommonShaders(made.renderInterface.get(), made.device.get())) return made;
        made.copy = std::make_unique<RenderWorker>(made.device.get(), "Texture Copy", RenderCommandListType::COPY);
        made.direct = std::make_unique<RenderWorker>(made.device.get(), "Texture Direct", RenderCommandListType::DIRECT);
        // The fixed seed gives the same texture bytes on every run, and both benchmarks upload the
        // same copy of them.
        std::mt19937 rng(64);
        for (uint8_t &b : made.tmem) b = uint8_t(rng());
        made.tile.siz = 2;
        made.tile.line = 8;
        return made;
    }();
    return g;
}

void BatchedPass(benchmark::State &state) {
    Gpu &g = gpu();
    if (!g.ready()) {
        state.SkipWithError("no lavapipe device");
        return;
    }
    GPUTextureCache cache(g.direct.get(), g.copy.get(), 1, g.library.get());
    // The hash goes up before each use and is not reset between iterations, so no two requests to
    // this cache share one: the first iteration uses 1 to 64, the second 65 to 128.
    uint64_t frame = 0, hash = 0;
    std::vector<uint64_t> evicted;
    for (auto _ : state) {
        for (uint32_t i = 0; i < Tiles; i++) {
            cache.queueGPUUploadTMEM(++hash, frame, g.tmem.data(), 4096, Size, Size, 0, g.tile, true);
        }
        // Waiting inside the timed part makes the measurement cover finished uploads, not just the
        // cost of queueing them.
        cache.waitForGPUUploads();
        state.PauseTiming();
        // Moving the frame far ahead lets evict() see this iteration's textures as old. The
        // cleanup stays outside the timing, as made.clear() does in OneAtATime.
        frame += 1000;
        cache.evict(frame, evicted);
        cache.incrementLock();
        cache.decrementLock();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Tiles);
}

// What one pass does for one request, with a submission pair and a wait of its own.
void OneAtATime(benchmark::State &state) {
    Gpu &g = gpu();
    if (!g.ready()) {
        state.SkipWithError("no lavapipe device");
        return;
    }
    RenderDevice *device = g.device.get();
    // One semaphore is enough because each copy submission signals it and the following graphics
    // submission waits on it before the next request begins.
    std::unique_ptr<RenderCommandSemaphore> semaphore = device->createCommandSemaphore();
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    poolDesc.useLinearAlgorithm = true;
    poolDesc.allowOnlyBuffers = true;
    std::unique_ptr<RenderPool> pool = device->createPool(poolDesc);
    RenderBufferDesc bufferDesc;
    bufferDesc.size = 4096;
    bufferDesc.heapType = RenderHeapType::UPLOAD;
    // One buffer serves every request. It may be overwritten only because the wait at the end of
    // each request ensures that the GPU has finished reading it; the descriptor set and command
    // lists rely on the same wait.
    std::unique_ptr<RenderBuffer> upload = pool->createBuffer(bufferDesc);
    TextureCopyDescriptorSet set(device);
    uint64_t counter = 0;
    for (auto _ : state) {
        // Keeps both textures of each request, 128 in all, until the timer is paused, so
        // destroying them is not measured.
        std::vector<std::unique_ptr<RenderTexture>> made;
        for (uint32_t i = 0; i < Tiles; i++) {
            RenderTextureDesc desc;
            desc.dimension = RenderTextureDimension::TEXTURE_2D;
            // The texture memory becomes a single row with one texel per byte, hence 4096 by 1 in
            // an 8-bit format.
            desc.width = 4096;
            desc.height = 1;
            desc.depthOrArraySize = 1;
            desc.mipLevels = 1;
            desc.format = RenderFormat::R8_UINT;
            std::unique_ptr<RenderTexture> tmem = device->createTexture(desc);
            tmem->setName("Reference TMEM #" + std::to_string(counter++));
            std::memcpy(upload->map(0, nullptr), g.tmem.data(), 4096);
            upload->unmap(0, nullptr);
            RenderCommandList *copyList = g.copy->commandList();
            copyList->begin();
            const RenderTextureBarrier toCopy = {tmem.get(), RenderTextureLayout::COPY_DEST};
            copyList->barriers(RenderBarrierStages::COPY, nullptr, 0, &toCopy, 1);
            RenderTextureCopyLocation dst;
            dst.texture = tmem.get();
            dst.type = RenderTextureCopyType::SUBRESOURCE;
            dst.subresource.index = 0;
            RenderTextureCopyLocation src;
            src.buffer = upload.get();
            src.type = RenderTextureCopyType::PLACED_FOOTPRINT;
            src.placedFootprint.format = RenderFormat::R8_UINT;
            src.placedFootprint.width = 4096;
            src.placedFootprint.height = 1;
            src.placedFootprint.depth = 1;
            src.placedFootprint.rowWidth = 4096;
            copyList->copyTextureRegion(dst, src, 0, 0, 0, nullptr);
            copyList->end();
            const RenderCommandList *copyLists[] = {copyList};
            RenderCommandSemaphore *signal = semaphore.get();
            // No fence is passed here. The graphics submission waits on the semaphore, so its own
            // fence also implies that this copy has completed.
            g.copy->commandQueue()->executeCommandLists(copyLists, 1, nullptr, 0, &signal, 1, nullptr);

            // The description is reused: dimension, depth and mip count carry over from the
            // texture above, and only what differs is set.
            desc.width = Size;
            desc.height = Size;
            desc.format = RenderFormat::R8G8B8A8_UNORM;
            desc.flags = RenderTextureFlags::STORAGE | RenderTextureFlags::UNORDERED_ACCESS;
            std::unique_ptr<RenderTexture> rgba = device->createTexture(desc);
            rgba->setName("Reference RGBA32 #" + std::to_string(counter++));
            // The layouts named here must match the ones the barriers below move the textures into
            // before the dispatch.
            set.get()->setTexture(set.gInput, tmem.get(), RenderTextureLayout::SHADER_READ, nullptr);
            set.get()->setTexture(set.gOutput, rgba.get(), RenderTextureLayout::GENERAL, nullptr);
            RenderCommandList *list = g.direct->commandList();
            list->begin();
            const RenderTextureBarrier before[] = {{tmem.get(), RenderTextureLayout::SHADER_READ},
                                                   {rgba.get(), RenderTextureLayout::GENERAL}};
            list->barriers(RenderBarrierStages::GRAPHICS_AND_COMPUTE, nullptr, 0, before, 2);
            list->setPipeline(g.library->textureDecodePipeline.get());
            list->setComputePipelineLayout(g.library->textureDecodeLayout.get());
            // The values are positional, so a change to the field order of TextureDecodeCB would
            // shift them without necessarily failing to compile.
            const TextureDecodeCB constants = {{Size, Size}, 0, 2, 0, 64, 0, 0};
            list->setComputePushConstants(0, &constants);
            list->setComputeDescriptorSet(set.get(), 0);
            // 32 / 8 gives 4 by 4 groups. The division drops any remainder, so Size should stay a
            // multiple of 8.
            list->dispatch(Size / 8, Size / 8, 1);
            const RenderTextureBarrier after = {rgba.get(), RenderTextureLayout::SHADER_READ};
            list->barriers(RenderBarrierStages::GRAPHICS_AND_COMPUTE, nullptr, 0, &after, 1);
            list->end();
            const RenderCommandList *lists[] = {list};
            g.direct->commandQueue()->executeCommandLists(lists, 1, &signal, 1, nullptr, 0, g.direct->commandFence());
            // Blocks until the fence of this submission is signalled, which is the per-request
            // cost the batched pass avoids. Only after it may the textures be released or the
            // shared objects reused.
            g.direct->wait();
            made.push_back(std::move(tmem));
            made.push_back(std::move(rgba));
        }
        state.PauseTiming();
        made.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Tiles);
}

// Wall-clock time is needed because the calling thread mostly waits while the driver's queue
// thread does the work, which the CPU time of the calling thread would leave out.
BENCHMARK(BatchedPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OneAtATime)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
