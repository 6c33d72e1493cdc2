// Allocator speed: nanoseconds per allocate-and-free pair over a mixed-size workload (256 B to
// 1 MiB, mostly small) with 4096 allocations alive, on made-up memory entry points so only the
// allocator's own work is measured.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "renderer/rhi/range_allocator.h"
#include "renderer/rhi/vulkan/vulkan_memory_allocator.h"

namespace {

using namespace Vexel;

// Handles only have to be non-null and distinct, so a running counter is enough. It starts at 1
// because 0 would read as VK_NULL_HANDLE.
uint64_t nextMemory = 1;

VKAPI_ATTR void VKAPI_CALL getProperties(VkPhysicalDevice, VkPhysicalDeviceProperties *properties) {
    *properties = {};
    properties->limits.bufferImageGranularity = 1024;
}
VKAPI_ATTR void VKAPI_CALL getMemoryProperties(VkPhysicalDevice, VkPhysicalDeviceMemoryProperties *properties) {
    *properties = {};
    properties->memoryTypeCount = 2;
    properties->memoryTypes[0] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
    properties->memoryTypes[1] = {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 1};
    properties->memoryHeapCount = 2;
    properties->memoryHeaps[0] = {VkDeviceSize(8) << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    properties->memoryHeaps[1] = {VkDeviceSize(16) << 30, 0};
}
VKAPI_ATTR VkResult VKAPI_CALL allocateMemory(VkDevice, const VkMemoryAllocateInfo *, const VkAllocationCallbacks *,
                                              VkDeviceMemory *memory) {
    *memory = reinterpret_cast<VkDeviceMemory>(nextMemory++);
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL freeMemory(VkDevice, VkDeviceMemory, const VkAllocationCallbacks *) {}
VKAPI_ATTR VkResult VKAPI_CALL mapMemory(VkDevice, VkDeviceMemory, VkDeviceSize, VkDeviceSize, VkMemoryMapFlags,
                                         void **) {
    // Nothing in the benchmarks maps memory, so failing here costs nothing and would expose an
    // allocator that mapped unasked.
    return VK_ERROR_MEMORY_MAP_FAILED;
}
VKAPI_ATTR void VKAPI_CALL unmapMemory(VkDevice, VkDeviceMemory) {}
VKAPI_ATTR VkResult VKAPI_CALL bindBuffer(VkDevice, VkBuffer, VkDeviceMemory, VkDeviceSize) { return VK_SUCCESS; }
VKAPI_ATTR VkResult VKAPI_CALL bindImage(VkDevice, VkImage, VkDeviceMemory, VkDeviceSize) { return VK_SUCCESS; }
// The output stays untouched because the benchmark fills in its own VkMemoryRequirements and never
// creates a buffer or image; createBuffer and createImage fail for the same reason.
VKAPI_ATTR void VKAPI_CALL bufferRequirements(VkDevice, VkBuffer, VkMemoryRequirements *) {}
VKAPI_ATTR void VKAPI_CALL imageRequirements(VkDevice, VkImage, VkMemoryRequirements *) {}
VKAPI_ATTR VkResult VKAPI_CALL createBuffer(VkDevice, const VkBufferCreateInfo *, const VkAllocationCallbacks *,
                                            VkBuffer *) {
    return VK_ERROR_OUT_OF_HOST_MEMORY;
}
VKAPI_ATTR void VKAPI_CALL destroyBuffer(VkDevice, VkBuffer, const VkAllocationCallbacks *) {}
VKAPI_ATTR VkResult VKAPI_CALL createImage(VkDevice, const VkImageCreateInfo *, const VkAllocationCallbacks *, VkImage *) {
    return VK_ERROR_OUT_OF_HOST_MEMORY;
}
VKAPI_ATTR void VKAPI_CALL destroyImage(VkDevice, VkImage, const VkAllocationCallbacks *) {}

std::unique_ptr<VulkanMemoryAllocator> makeAllocator() {
    VulkanAllocatorCreateInfo info;
    // Any non-null values do, since the entry points above ignore the device arguments.
    info.physicalDevice = reinterpret_cast<VkPhysicalDevice>(0x1000);
    info.device = reinterpret_cast<VkDevice>(0x2000);
    VulkanAllocatorFunctions &f = info.functions;
    f.vkGetPhysicalDeviceProperties = getProperties;
    f.vkGetPhysicalDeviceMemoryProperties = getMemoryProperties;
    f.vkAllocateMemory = allocateMemory;
    f.vkFreeMemory = freeMemory;
    f.vkMapMemory = mapMemory;
    f.vkUnmapMemory = unmapMemory;
    f.vkBindBufferMemory = bindBuffer;
    f.vkBindImageMemory = bindImage;
    f.vkGetBufferMemoryRequirements = bufferRequirements;
    f.vkGetImageMemoryRequirements = imageRequirements;
    f.vkCreateBuffer = createBuffer;
    f.vkDestroyBuffer = destroyBuffer;
    f.vkCreateImage = createImage;
    f.vkDestroyImage = destroyImage;
    std::unique_ptr<VulkanMemoryAllocator> allocator;
    createVulkanMemoryAllocator(info, allocator);
    return allocator;
}

// Sizes of the workload: mostly constant buffers and small textures, some large ones.
VkDeviceSize mixedSize(std::mt19937 &random) {
    // The weights add up to 100, so each one reads as a percentage: 30% of requests are 256 B and
    // 3% are 1 MiB. The mean is about 53 KiB, so 4096 live allocations hold roughly 212 MiB.
    static const VkDeviceSize sizes[] = {256, 1024, 4096, 16384, 65536, 262144, 1048576};
    static const int weights[] = {30, 20, 20, 12, 10, 5, 3};
    std::discrete_distribution<int> pick(std::begin(weights), std::end(weights));
    return sizes[pick(random)];
}

void BM_allocateAndFree(benchmark::State &state) {
    std::unique_ptr<VulkanMemoryAllocator> allocator = makeAllocator();
    // The fixed seed repeats the same sequence of sizes and victims, which keeps runs comparable.
    std::mt19937 random(2026);
    const size_t live = size_t(state.range(0));
    std::vector<VulkanAllocation *> allocations(live, nullptr);
    VkMemoryRequirements requirements = {};
    requirements.alignment = 256;
    requirements.memoryTypeBits = ~0u;
    const VulkanAllocationCreateInfo create = vulkanDeviceLocalAllocation();
    // Every slot is filled before timing starts, so the loop measures a steady state with a
    // constant number of live allocations.
    for (VulkanAllocation *&allocation : allocations) {
        requirements.size = mixedSize(random);
        allocator->allocateMemory(requirements, create, (random() & 1) != 0, &allocation, nullptr);
    }
    // Sizes and victims are drawn ahead of time to keep the random generator out of the
    // measurement. The loop wraps around both tables every 4096 steps.
    std::vector<VkDeviceSize> sizes(4096);
    std::vector<size_t> victims(4096);
    for (size_t i = 0; i < sizes.size(); ++i) {
        sizes[i] = mixedSize(random);
        victims[i] = random() % live;
    }
    size_t step = 0;
    for (auto _ : state) {
        const size_t victim = victims[step % victims.size()];
        // Freeing first and refilling the same slot keeps the live count at `live` after each
        // step.
        allocator->freeMemory(allocations[victim]);
        requirements.size = sizes[step % sizes.size()];
        allocator->allocateMemory(requirements, create, (step & 1) != 0, &allocations[victim], nullptr);
        ++step;
    }
    // The allocator is still alive here; it is destroyed only when the function returns.
    for (VulkanAllocation *allocation : allocations) {
        allocator->freeMemory(allocation);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
// The two arguments show how the cost of a pair grows with the number of live allocations.
BENCHMARK(BM_allocateAndFree)->Arg(256)->Arg(4096);

// The range allocator alone, inside one 64 MiB block.
void BM_rangeAllocateAndFree(benchmark::State &state) {
    RangeAllocator ranges(VkDeviceSize(64) << 20);
    std::mt19937 random(7);
    std::vector<std::pair<uint64_t, uint64_t>> live;
    for (int i = 0; i < 1024; ++i) {
        // The cap guarantees that the fill succeeds: even 1024 ranges of 65536 bytes come to
        // exactly 64 MiB, and sizes that are multiples of 256 need no padding at alignment 256.
        const uint64_t size = std::min<VkDeviceSize>(mixedSize(random), 65536);
        live.emplace_back(*ranges.allocate(size, 256), size);
    }
    size_t step = 0;
    for (auto _ : state) {
        // 7919 is odd and so shares no factor with 1024: each run of 1024 steps visits every slot
        // once, in scattered order. The binding is by reference, so the new offset and size are
        // stored back into the slot.
        auto &[offset, size] = live[(step * 7919) % live.size()];
        ranges.free(offset, size);
        // Sizes cycle from 256 to 32768 bytes. Because 1024 is a multiple of 8, a slot gets the
        // same size on each visit, and after the first 1024 steps the live total settles at 128 *
        // 65280 bytes, about 8 MiB.
        size = 256u << (step % 8);
        offset = *ranges.allocate(size, 256);
        ++step;
    }
}
BENCHMARK(BM_rangeAllocateAndFree);

} // namespace

BENCHMARK_MAIN();
