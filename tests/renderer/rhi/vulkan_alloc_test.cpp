/*
 * Checks the range allocator on its own and then the Vulkan memory allocator on top of a simulated
 * device. The fixture owns a FakeDevice and publishes it through the global `fake`, which the
 * replacement Vulkan entry points read and update; tests then compare the allocator's answers with
 * what the device recorded. The allocator is built on first use, so a test that needs other memory
 * types must set them before calling allocator(), or reset allocator_ afterwards. Resources have
 * to be destroyed before the test ends, because teardown destroys the allocator and expects no
 * device memory to remain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "renderer/rhi/range_allocator.h"
#include "renderer/rhi/vulkan/vulkan_memory_allocator.h"

namespace {
namespace vulkan_alloc_test {

using namespace Vexel;

constexpr VkMemoryPropertyFlags DL = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags HV = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags HC = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags CACHED = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
constexpr VkDeviceSize MiB = VkDeviceSize(1) << 20;
constexpr VkDeviceSize GiB = VkDeviceSize(1) << 30;

// A made-up device behind the allocator's entry points: a memory-property table, resources whose
// requirements are their size with a fixed alignment, and a record of every memory call.
struct FakeDevice {
    VkPhysicalDeviceMemoryProperties memory = {};
    VkDeviceSize granularity = 1024;
    VkDeviceSize alignment = 256;
    // One bit per memory type index, reported for every resource; all bits set means that any type
    // will do.
    uint32_t typeBits = ~0u;
    // Any value other than VK_SUCCESS makes allocateMemory fail with that value until it is
    // changed back.
    VkResult allocateResult = VK_SUCCESS;

    // Memory, buffers and images draw from this one counter, so a value names a single object. It
    // starts at 1 because 0 is the null handle.
    uint64_t nextHandle = 1;
    // Holds an entry from creation to destruction of a buffer or image, so its size is also the
    // number of resources alive.
    std::map<uint64_t, VkDeviceSize> resourceSizes;
    std::set<uint64_t> liveMemory;
    // Counts failed calls too, because allocateMemory increments it before looking at
    // allocateResult.
    uint32_t allocateCalls = 0;
    uint32_t mapCalls = 0;
    uint32_t unmapCalls = 0;
    std::vector<uint64_t> dedicatedResources; // the resource named by each dedicated allocation

    // Each type is a pair of property flags and heap index. The table is cleared first so that a
    // shorter list leaves no entries from the previous one.
    void setTypes(std::vector<std::pair<VkMemoryPropertyFlags, uint32_t>> types, std::vector<VkMemoryHeap> heaps) {
        memory = {};
        memory.memoryTypeCount = uint32_t(types.size());
        for (size_t i = 0; i < types.size(); ++i) {
            memory.memoryTypes[i] = {types[i].first, types[i].second};
        }
        memory.memoryHeapCount = uint32_t(heaps.size());
        for (size_t i = 0; i < heaps.size(); ++i) {
            memory.memoryHeaps[i] = heaps[i];
        }
    }
};

// The Vulkan entry points have no user-data argument, so they reach the current test's device
// through this pointer. It is valid only between SetUp and TearDown.
FakeDevice *fake = nullptr;

// Fake handles are counter values stored in the handle's own bits; they are compared and looked
// up, never followed.
template <typename Handle> Handle handleOf(uint64_t value) { return reinterpret_cast<Handle>(value); }
template <typename Handle> uint64_t valueOf(Handle handle) { return reinterpret_cast<uint64_t>(handle); }

VKAPI_ATTR void VKAPI_CALL getProperties(VkPhysicalDevice, VkPhysicalDeviceProperties *properties) {
    *properties = {};
    properties->limits.bufferImageGranularity = fake->granularity;
}
VKAPI_ATTR void VKAPI_CALL getMemoryProperties(VkPhysicalDevice, VkPhysicalDeviceMemoryProperties *properties) {
    *properties = fake->memory;
}
VKAPI_ATTR VkResult VKAPI_CALL allocateMemory(VkDevice, const VkMemoryAllocateInfo *info, const VkAllocationCallbacks *,
                                              VkDeviceMemory *memory) {
    ++fake->allocateCalls;
    if (fake->allocateResult != VK_SUCCESS) {
        return fake->allocateResult;
    }
    // Extension structures hang off pNext and all begin with sType and pNext, so the chain can be
    // walked without knowing every type in it.
    for (auto *next = static_cast<const VkBaseInStructure *>(info->pNext); next != nullptr; next = next->pNext) {
        if (next->sType == VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO) {
            const auto *dedicated = reinterpret_cast<const VkMemoryDedicatedAllocateInfo *>(next);
            // A dedicated allocation names either a buffer or an image and leaves the other null,
            // so the non-null one is recorded.
            fake->dedicatedResources.push_back(dedicated->buffer != VK_NULL_HANDLE ? valueOf(dedicated->buffer)
                                                                                   : valueOf(dedicated->image));
        }
    }
    const uint64_t value = fake->nextHandle++;
    fake->liveMemory.insert(value);
    *memory = handleOf<VkDeviceMemory>(value);
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL freeMemory(VkDevice, VkDeviceMemory memory, const VkAllocationCallbacks *) {
    // erase returns the number of entries removed, so freeing a memory object twice, or one that
    // was never handed out, fails the test.
    EXPECT_EQ(fake->liveMemory.erase(valueOf(memory)), 1u);
}
// Accepts only a mapping of the whole memory object, so the allocator has to add an allocation's
// offset itself. Shifting the handle by 32 bits gives each object its own 4 GiB of made-up
// addresses: object 1 starts at 0x100000000, object 2 at 0x200000000.
VKAPI_ATTR VkResult VKAPI_CALL mapMemory(VkDevice, VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size,
                                         VkMemoryMapFlags, void **data) {
    ++fake->mapCalls;
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(size, VK_WHOLE_SIZE);
    *data = reinterpret_cast<void *>(valueOf(memory) << 32); // never dereferenced
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL unmapMemory(VkDevice, VkDeviceMemory) { ++fake->unmapCalls; }
VKAPI_ATTR VkResult VKAPI_CALL bindBufferMemory(VkDevice, VkBuffer, VkDeviceMemory, VkDeviceSize) { return VK_SUCCESS; }
VKAPI_ATTR VkResult VKAPI_CALL bindImageMemory(VkDevice, VkImage, VkDeviceMemory, VkDeviceSize) { return VK_SUCCESS; }
void requirements(uint64_t handle, VkMemoryRequirements *requirements) {
    // at() throws for a handle that was never created or is already destroyed.
    requirements->size = fake->resourceSizes.at(handle);
    requirements->alignment = fake->alignment;
    requirements->memoryTypeBits = fake->typeBits;
}
VKAPI_ATTR void VKAPI_CALL bufferRequirements(VkDevice, VkBuffer buffer, VkMemoryRequirements *out) {
    requirements(valueOf(buffer), out);
}
VKAPI_ATTR void VKAPI_CALL imageRequirements(VkDevice, VkImage image, VkMemoryRequirements *out) {
    requirements(valueOf(image), out);
}
VKAPI_ATTR VkResult VKAPI_CALL createBuffer(VkDevice, const VkBufferCreateInfo *info, const VkAllocationCallbacks *,
                                            VkBuffer *buffer) {
    const uint64_t value = fake->nextHandle++;
    fake->resourceSizes[value] = info->size;
    *buffer = handleOf<VkBuffer>(value);
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL destroyBuffer(VkDevice, VkBuffer buffer, const VkAllocationCallbacks *) {
    fake->resourceSizes.erase(valueOf(buffer));
}
VKAPI_ATTR VkResult VKAPI_CALL createImage(VkDevice, const VkImageCreateInfo *info, const VkAllocationCallbacks *,
                                           VkImage *image) {
    const uint64_t value = fake->nextHandle++;
    // Four bytes per texel with no row padding, so a 16x16 image takes 1024 bytes and a 4096x2560
    // one 40 MiB.
    fake->resourceSizes[value] = VkDeviceSize(info->extent.width) * info->extent.height * 4;
    *image = handleOf<VkImage>(value);
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL destroyImage(VkDevice, VkImage image, const VkAllocationCallbacks *) {
    fake->resourceSizes.erase(valueOf(image));
}

class VulkanAlloc : public testing::Test {
protected:
    void SetUp() override {
        // Must be set before the allocator is created, since the entry points dereference it.
        fake = &device_;
        // A split device: device-local memory, host-visible memory, host-visible cached memory.
        device_.setTypes({{DL, 0}, {HV | HC, 1}, {HV | HC | CACHED, 1}}, {{8 * GiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT},
                                                                             {16 * GiB, 0}});
    }

    void TearDown() override {
        // The allocator goes first, while `fake` is still set, because giving back its blocks runs
        // freeMemory. Only then can the live set be expected to be empty.
        allocator_.reset();
        EXPECT_TRUE(device_.liveMemory.empty()) << "memory left after the allocator";
        fake = nullptr;
    }

    // Creates the allocator on the first call and returns the same one afterwards, which leaves a
    // test time to change device_ beforehand.
    VulkanMemoryAllocator &allocator() {
        if (!allocator_) {
            VulkanAllocatorCreateInfo info;
            info.physicalDevice = handleOf<VkPhysicalDevice>(0x1000);
            info.device = handleOf<VkDevice>(0x2000);
            VulkanAllocatorFunctions &f = info.functions;
            f.vkGetPhysicalDeviceProperties = getProperties;
            f.vkGetPhysicalDeviceMemoryProperties = getMemoryProperties;
            f.vkAllocateMemory = allocateMemory;
            f.vkFreeMemory = freeMemory;
            f.vkMapMemory = mapMemory;
            f.vkUnmapMemory = unmapMemory;
            f.vkBindBufferMemory = bindBufferMemory;
            f.vkBindImageMemory = bindImageMemory;
            f.vkGetBufferMemoryRequirements = bufferRequirements;
            f.vkGetImageMemoryRequirements = imageRequirements;
            f.vkCreateBuffer = createBuffer;
            f.vkDestroyBuffer = destroyBuffer;
            f.vkCreateImage = createImage;
            f.vkDestroyImage = destroyImage;
            EXPECT_EQ(createVulkanMemoryAllocator(info, allocator_), VK_SUCCESS);
        }
        return *allocator_;
    }

    // The result of one creation. Either buffer or image is set, and destroy() uses that to pick
    // the matching call.
    struct Placed {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkImage image = VK_NULL_HANDLE;
        VulkanAllocation *allocation = nullptr;
        VulkanAllocationInfo info;
    };

    // Expects success, so it suits tests where the buffer is only a means; image() returns its
    // result instead, so that failures can be tested.
    Placed buffer(VkDeviceSize size, const VulkanAllocationCreateInfo &create, VkDeviceSize minAlignment = 0) {
        Placed placed;
        VkBufferCreateInfo bufferInfo = {};
        bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        bufferInfo.size = size;
        EXPECT_EQ(allocator().createBuffer(bufferInfo, create, minAlignment, &placed.buffer, &placed.allocation,
                                           &placed.info),
                  VK_SUCCESS);
        return placed;
    }

    VkResult image(uint32_t width, uint32_t height, VkImageTiling tiling, const VulkanAllocationCreateInfo &create,
                   Placed &placed) {
        VkImageCreateInfo imageInfo = {};
        imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        imageInfo.extent = {width, height, 1};
        imageInfo.tiling = tiling;
        return allocator().createImage(imageInfo, create, &placed.image, &placed.allocation, &placed.info);
    }

    // Clearing the record afterwards drops the dangling handles and lets the variable be used
    // again.
    void destroy(Placed &placed) {
        if (placed.buffer != VK_NULL_HANDLE) {
            allocator().destroyBuffer(placed.buffer, placed.allocation);
        } else {
            allocator().destroyImage(placed.image, placed.allocation);
        }
        placed = {};
    }

    // Declared before allocator_, so that member destruction also takes the allocator down before
    // the device it calls into.
    FakeDevice device_;
    std::unique_ptr<VulkanMemoryAllocator> allocator_;
};

TEST(RangeAllocator, BestFitAlignmentAndMerging) {
    RangeAllocator ranges(1000);
    std::vector<uint64_t> offsets;
    for (int i = 0; i < 4; ++i) {
        offsets.push_back(*ranges.allocate(100, 1));
    }
    EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 100, 200, 300}));
    ranges.free(100, 100);
    // The range at 300 ends where the free tail at 400 begins, so the two become one. The range at
    // 100 has used neighbours on both sides and stays separate.
    ranges.free(300, 100); // merges with the free tail: {100: 100, 300: 700}
    EXPECT_EQ(ranges.freeRanges(), (std::map<uint64_t, uint64_t>{{100, 100}, {300, 700}}));
    // Both free ranges could hold 90 bytes; the one of 100 wins over the one of 700 and keeps
    // {190, 10}.
    EXPECT_EQ(ranges.allocate(90, 1), 100u); // the smallest range that holds it
    // {190, 10} is too small, so the tail is used: 300 rounds up to 320, which leaves 20 bytes in
    // front and 660 behind.
    EXPECT_EQ(ranges.allocate(20, 64), 320u); // aligned inside the tail; the padding stays free
    EXPECT_EQ(ranges.freeRanges(), (std::map<uint64_t, uint64_t>{{190, 10}, {300, 20}, {340, 660}}));
    // 690 bytes are free in total, but the largest single range is 660.
    EXPECT_FALSE(ranges.allocate(661, 1).has_value());
    EXPECT_EQ(ranges.usedBytes(), 100u + 90u + 100u + 20u);

    // Freed in an interleaved order, everything merges back into one range.
    for (auto [offset, size] : std::vector<std::pair<uint64_t, uint64_t>>{{100, 90}, {320, 20}, {0, 100}, {200, 100}}) {
        // {100, 90} joins the 10 bytes after it, {320, 20} closes the gap between 300 and 340, {0,
        // 100} joins the range at 100, and {200, 100} finally bridges the two halves.
        ranges.free(offset, size);
    }
    EXPECT_EQ(ranges.freeRanges(), (std::map<uint64_t, uint64_t>{{0, 1000}}));
    EXPECT_TRUE(ranges.empty());
}

TEST(RangeAllocator, LinearPlacementAppendsAndIsReclaimedWhenEmpty) {
    RangeAllocator ranges(256, true);
    EXPECT_EQ(ranges.allocate(100, 1), 0u);
    // The first range ends at 100, which rounds up to 128; the next append position is then 138.
    EXPECT_EQ(ranges.allocate(10, 64), 128u);
    ranges.free(0, 100); // not reused while the block holds anything
    // Only 256 - 138 = 118 bytes are left behind the append position.
    EXPECT_FALSE(ranges.allocate(120, 1).has_value());
    // 50 bytes would fit in the freed range at 0, yet they are appended, which shows that the hole
    // is not reused.
    EXPECT_EQ(ranges.allocate(50, 1), 138u);
    ranges.free(128, 10);
    ranges.free(138, 50);
    // Freeing the last live range moves the append position back to 0, so the full 256 bytes are
    // available again.
    EXPECT_EQ(ranges.allocate(256, 1), 0u);
}

TEST_F(VulkanAlloc, MemoryTypeChoice) {
    struct Case {
        const char *name;
        std::vector<std::pair<VkMemoryPropertyFlags, uint32_t>> types;
        uint32_t typeBits;
        VulkanAllocationCreateInfo create;
        int chosen; // -1: none
    };
    // Type 3 is both device-local and host-visible. It is there as a tempting wrong answer:
    // default memory must still pick type 0 and uploads type 1.
    const auto split = std::vector<std::pair<VkMemoryPropertyFlags, uint32_t>>{
        {DL, 0}, {HV | HC, 1}, {HV | HC | CACHED, 1}, {DL | HV | HC, 0}};
    const auto allInOne = std::vector<std::pair<VkMemoryPropertyFlags, uint32_t>>{{DL | HV | HC | CACHED, 0}};
    // The narrowed type bits separate preferences from requirements. 0b0110 removes both
    // device-local types and the default request still settles for type 1, whereas 0b0001 leaves
    // no host-visible type and the upload request fails.
    const Case cases[] = {
        {"default prefers device-local", split, ~0u, vulkanDeviceLocalAllocation(), 0},
        {"upload takes plain host memory", split, ~0u, vulkanHostSequentialWriteAllocation(), 1},
        {"readback prefers cached memory", split, ~0u, vulkanHostRandomAccessAllocation(), 2},
        {"readback without cached memory", split, 0b1011, vulkanHostRandomAccessAllocation(), 1},
        {"default within the type bits", split, 0b0110, vulkanDeviceLocalAllocation(), 1},
        {"upload with no host-visible type", split, 0b0001, vulkanHostSequentialWriteAllocation(), -1},
        {"one type for everything: default", allInOne, ~0u, vulkanDeviceLocalAllocation(), 0},
        {"one type for everything: upload", allInOne, ~0u, vulkanHostSequentialWriteAllocation(), 0},
        {"one type for everything: readback", allInOne, ~0u, vulkanHostRandomAccessAllocation(), 0},
    };
    for (const Case &c : cases) {
        device_.setTypes(c.types, {{8 * GiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}, {16 * GiB, 0}});
        // Drops the previous case's allocator so that the next allocator() call builds one from
        // the new table.
        allocator_.reset();
        // 99 is no valid type index, so a successful call that forgot to write its result would be
        // noticed.
        uint32_t index = 99;
        const VkResult result = allocator().findMemoryTypeIndex(c.typeBits, c.create, &index);
        if (c.chosen < 0) {
            EXPECT_EQ(result, VK_ERROR_FEATURE_NOT_PRESENT) << c.name;
        } else {
            EXPECT_EQ(result, VK_SUCCESS) << c.name;
            EXPECT_EQ(index, uint32_t(c.chosen)) << c.name;
        }
    }
}

TEST_F(VulkanAlloc, BlockSizeFollowsTheHeap) {
    // Type i lives on heap i, so each query below reads off the rule for one heap size.
    device_.setTypes({{DL, 0}, {HV | HC, 1}, {DL, 2}}, {{8 * GiB, 0}, {256 * MiB, 0}, {GiB, 0}});
    EXPECT_EQ(allocator().blockSize(0), 64 * MiB);
    EXPECT_EQ(allocator().blockSize(1), 32 * MiB); // an eighth of a small heap
    // An eighth of 1 GiB, which is more than the 64 MiB used for the far larger 8 GiB heap.
    EXPECT_EQ(allocator().blockSize(2), 128 * MiB);
}

TEST_F(VulkanAlloc, ThousandSmallBuffersShareOneBlockAndMergeBack) {
    std::vector<Placed> buffers;
    for (int i = 0; i < 1000; ++i) {
        // 1000 * 4096 bytes is just under 4 MiB, well within one 64 MiB block.
        buffers.push_back(buffer(4096, vulkanDeviceLocalAllocation()));
    }
    std::set<VkDeviceMemory> memories;
    std::set<VkDeviceSize> offsets;
    for (const Placed &placed : buffers) {
        memories.insert(placed.info.deviceMemory);
        offsets.insert(placed.info.offset);
        EXPECT_EQ(placed.info.memoryType, 0u);
        EXPECT_EQ(placed.info.offset % 256, 0u);
    }
    EXPECT_EQ(memories.size(), 1u);
    EXPECT_EQ(offsets.size(), 1000u);
    EXPECT_EQ(device_.allocateCalls, 1u);
    EXPECT_EQ(allocator().statistics().bytesInUse, 1000u * 4096u);

    // Odd ones first, then every other even one, then the rest.
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t i = 0; i < buffers.size(); ++i) {
            // The first pass frees ranges whose neighbours are mostly still in use, leaving many
            // holes; the second joins pairs of holes into longer ones; the third fills the last
            // gaps. Merging is thus exercised with free space on neither, one and both sides.
            const bool take = pass == 0 ? i % 2 == 1 : pass == 1 ? i % 4 == 0 : i % 4 == 2;
            if (take) {
                destroy(buffers[i]);
            }
        }
    }
    const VulkanAllocatorStatistics stats = allocator().statistics();
    EXPECT_EQ(stats.blockCount, 1u); // the one empty block of the type is kept
    EXPECT_EQ(stats.allocationCount, 0u);
    EXPECT_EQ(stats.bytesInUse, 0u);
    // A single free range means that no split from the 1000 allocations was left unmerged.
    EXPECT_EQ(stats.freeRangeCount, 1u);
}

TEST_F(VulkanAlloc, BlocksAreAddedAndEmptyOnesReleasedButOne) {
    // 24 MiB each: two fit in a 64 MiB block, the third needs a second block.
    std::vector<Placed> buffers;
    for (int i = 0; i < 3; ++i) {
        buffers.push_back(buffer(24 * MiB, vulkanDeviceLocalAllocation()));
    }
    EXPECT_EQ(buffers[0].info.deviceMemory, buffers[1].info.deviceMemory);
    EXPECT_NE(buffers[2].info.deviceMemory, buffers[0].info.deviceMemory);
    EXPECT_EQ(allocator().statistics().blockCount, 2u);
    destroy(buffers[2]);
    // The first block still holds two buffers, so the block just emptied is the spare that is kept
    // for the next request.
    EXPECT_EQ(allocator().statistics().blockCount, 2u); // the only empty block stays
    destroy(buffers[0]);
    // This empties the first block as well. With two empty blocks of the same type, one goes back
    // to the device.
    destroy(buffers[1]);
    EXPECT_EQ(allocator().statistics().blockCount, 1u);
    EXPECT_EQ(device_.liveMemory.size(), 1u);

    // Another memory type keeps its own empty block.
    Placed upload = buffer(MiB, vulkanHostSequentialWriteAllocation());
    EXPECT_EQ(upload.info.memoryType, 1u);
    destroy(upload);
    EXPECT_EQ(allocator().statistics().blockCount, 2u);

    // A failing allocation leaves nothing behind.
    device_.allocateResult = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    Placed failed;
    // 8192 * 8192 * 4 bytes is 256 MiB, more than a block holds, so the empty block that was kept
    // cannot serve it and the device has to be asked.
    EXPECT_EQ(image(8192, 8192, VK_IMAGE_TILING_OPTIMAL, vulkanDeviceLocalAllocation(), failed),
              VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_EQ(failed.image, VK_NULL_HANDLE);
    EXPECT_EQ(failed.allocation, nullptr);
    // The image is created before its memory is requested, so a failure has to destroy it again.
    EXPECT_EQ(device_.resourceSizes.size(), 0u);
}

TEST_F(VulkanAlloc, BuffersAndLinearImagesKeepApartFromOptimalImages) {
    Placed first = buffer(4096, vulkanDeviceLocalAllocation());
    Placed linear, optimal;
    ASSERT_EQ(image(16, 16, VK_IMAGE_TILING_LINEAR, vulkanDeviceLocalAllocation(), linear), VK_SUCCESS);
    ASSERT_EQ(image(16, 16, VK_IMAGE_TILING_OPTIMAL, vulkanDeviceLocalAllocation(), optimal), VK_SUCCESS);
    EXPECT_EQ(linear.info.deviceMemory, first.info.deviceMemory);
    // Vulkan requires linear and optimal resources in one memory object to stay
    // bufferImageGranularity apart. Giving them separate blocks meets that without padding, even
    // though 64 MiB would have room for all three.
    EXPECT_NE(optimal.info.deviceMemory, first.info.deviceMemory);
    EXPECT_EQ(allocator().statistics().blockCount, 2u);
    destroy(first);
    destroy(linear);
    destroy(optimal);
}

TEST_F(VulkanAlloc, DedicatedAllocations) {
    VulkanAllocationCreateInfo committed = vulkanDeviceLocalAllocation();
    committed.dedicated = true;
    Placed own = buffer(4096, committed);
    // Blocks here are 64 MiB, so the limit for sharing is 32 MiB.
    Placed large = buffer(33 * MiB, vulkanDeviceLocalAllocation()); // above half a block
    Placed half = buffer(32 * MiB, vulkanDeviceLocalAllocation());  // exactly half: shared
    // Listed in creation order; `half` is absent because it was placed in a shared block.
    EXPECT_EQ(device_.dedicatedResources,
              (std::vector<uint64_t>{reinterpret_cast<uint64_t>(own.buffer), reinterpret_cast<uint64_t>(large.buffer)}));
    EXPECT_EQ(own.info.offset, 0u);
    EXPECT_EQ(own.info.size, 4096u);
    VulkanAllocatorStatistics stats = allocator().statistics();
    EXPECT_EQ(stats.dedicatedAllocationCount, 2u);
    EXPECT_EQ(stats.blockCount, 1u);
    EXPECT_EQ(stats.bytesInUse, 4096u + 33 * MiB + 32 * MiB);
    destroy(own);
    destroy(large);
    EXPECT_EQ(allocator().statistics().dedicatedAllocationCount, 0u);
    // Both dedicated memory objects were freed at once with their buffers, leaving only the block
    // that holds `half`.
    EXPECT_EQ(device_.liveMemory.size(), 1u);
    destroy(half);
}

TEST_F(VulkanAlloc, MinimumAlignmentRaisesTheResourceAlignment) {
    Placed small = buffer(100, vulkanDeviceLocalAllocation());
    Placed aligned = buffer(100, vulkanDeviceLocalAllocation(), 4096);
    EXPECT_EQ(small.info.offset, 0u);
    // With the resource's own alignment of 256 the second buffer would have landed at offset 256.
    EXPECT_EQ(aligned.info.offset, 4096u);
    destroy(small);
    destroy(aligned);
}

TEST_F(VulkanAlloc, OneMapPerBlockAndNestedMapsAreCounted) {
    Placed first = buffer(4096, vulkanHostSequentialWriteAllocation());
    Placed second = buffer(4096, vulkanHostSequentialWriteAllocation());
    ASSERT_EQ(first.info.deviceMemory, second.info.deviceMemory);
    void *a = nullptr, *b = nullptr, *again = nullptr;
    ASSERT_EQ(allocator().mapMemory(first.allocation, &a), VK_SUCCESS);
    ASSERT_EQ(allocator().mapMemory(second.allocation, &b), VK_SUCCESS);
    ASSERT_EQ(allocator().mapMemory(first.allocation, &again), VK_SUCCESS);
    // Vulkan forbids mapping a memory object that is already mapped, so both allocations have to
    // share the block's one mapping.
    EXPECT_EQ(device_.mapCalls, 1u);
    // Rebuilds the address that mapMemory makes up for this block.
    const auto base = reinterpret_cast<uintptr_t>(first.info.deviceMemory) << 32;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a), base + first.info.offset);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b), base + second.info.offset);
    EXPECT_EQ(again, a);

    allocator().unmapMemory(first.allocation);
    allocator().unmapMemory(second.allocation);
    // Three maps were made and two undone; `first` still holds one, so the block must stay mapped.
    EXPECT_EQ(device_.unmapCalls, 0u);
    allocator().unmapMemory(first.allocation);
    EXPECT_EQ(device_.unmapCalls, 1u);
    allocator().unmapMemory(first.allocation); // one unmap too many changes nothing
    EXPECT_EQ(device_.unmapCalls, 1u);

    // Destroying a mapped allocation gives its maps back to the block.
    ASSERT_EQ(allocator().mapMemory(first.allocation, &a), VK_SUCCESS);
    // `first` still holds the map made just above. Were it not given back, the block would stay
    // mapped with no allocation left to unmap it.
    destroy(first);
    EXPECT_EQ(device_.unmapCalls, 2u);
    destroy(second);

    // Device-local memory of a split device cannot be mapped.
    Placed local = buffer(4096, vulkanDeviceLocalAllocation());
    EXPECT_EQ(allocator().mapMemory(local.allocation, &a), VK_ERROR_MEMORY_MAP_FAILED);
    // `a` still held the address of the earlier map, so this shows that a failed call clears the
    // output.
    EXPECT_EQ(a, nullptr);
    destroy(local);
}

TEST_F(VulkanAlloc, PoolsAllocateTheirMinimumAndStopAtTheirMaximum) {
    VulkanPoolCreateInfo poolInfo;
    poolInfo.memoryTypeIndex = 0;
    poolInfo.minBlockCount = 2;
    VulkanMemoryPool *two = nullptr;
    ASSERT_EQ(allocator().createPool(poolInfo, &two), VK_SUCCESS);
    // The minimum blocks are allocated when the pool is created, before anything is placed in it.
    EXPECT_EQ(device_.allocateCalls, 2u);
    EXPECT_EQ(allocator().statistics().blockCount, 2u);
    allocator().destroyPool(two);
    // The minimum protects blocks only while the pool exists; destroying the pool frees them all.
    EXPECT_TRUE(device_.liveMemory.empty());

    poolInfo.minBlockCount = 1;
    poolInfo.maxBlockCount = 1;
    VulkanMemoryPool *one = nullptr;
    ASSERT_EQ(allocator().createPool(poolInfo, &one), VK_SUCCESS);
    VulkanAllocationCreateInfo inPool;
    inPool.pool = one;
    Placed first, second;
    // 40 MiB is above half a block and would be dedicated outside a pool; here it has to come from
    // the pool's single 64 MiB block.
    ASSERT_EQ(image(4096, 2560, VK_IMAGE_TILING_OPTIMAL, inPool, first), VK_SUCCESS); // 40 MiB
    // Only 24 MiB remain in the block, and the maximum of one forbids a second.
    EXPECT_EQ(image(4096, 2560, VK_IMAGE_TILING_OPTIMAL, inPool, second), VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_EQ(second.allocation, nullptr);
    EXPECT_EQ(allocator().statistics().dedicatedAllocationCount, 0u); // pool memory is never dedicated
    destroy(first);
    EXPECT_EQ(allocator().statistics().blockCount, 1u); // the minimum stays
    allocator().destroyPool(one);

    // Linear placement: appended, reclaimed when empty.
    poolInfo.maxBlockCount = 0;
    poolInfo.linear = true;
    VulkanMemoryPool *linear = nullptr;
    ASSERT_EQ(allocator().createPool(poolInfo, &linear), VK_SUCCESS);
    inPool.pool = linear;
    Placed a, b;
    ASSERT_EQ(image(64, 64, VK_IMAGE_TILING_OPTIMAL, inPool, a), VK_SUCCESS);
    // Linear and optimal images share a block in this pool. The first ends at 16384, which is a
    // multiple of the granularity of 1024, so the second follows without a gap.
    ASSERT_EQ(image(64, 64, VK_IMAGE_TILING_LINEAR, inPool, b), VK_SUCCESS);
    EXPECT_EQ(a.info.offset, 0u);
    EXPECT_EQ(b.info.offset, 64u * 64u * 4u);
    destroy(a);
    destroy(b);
    ASSERT_EQ(image(64, 64, VK_IMAGE_TILING_OPTIMAL, inPool, a), VK_SUCCESS);
    // Both images had to be gone before offset 0 could be handed out again.
    EXPECT_EQ(a.info.offset, 0u);
    destroy(a);
    allocator().destroyPool(linear);

    // A pool whose memory type is outside the resource's type bits gives nothing.
    VulkanMemoryPool *other = nullptr;
    poolInfo.memoryTypeIndex = 1;
    ASSERT_EQ(allocator().createPool(poolInfo, &other), VK_SUCCESS);
    // Resources now accept type 0 only, while the pool's blocks are of type 1.
    device_.typeBits = 0b001;
    inPool.pool = other;
    EXPECT_EQ(image(8, 8, VK_IMAGE_TILING_OPTIMAL, inPool, a), VK_ERROR_FEATURE_NOT_PRESENT);
    allocator().destroyPool(other);
}

TEST_F(VulkanAlloc, PoolCreationFailureFreesItsBlocks) {
    VulkanPoolCreateInfo poolInfo;
    poolInfo.minBlockCount = 3;
    VulkanMemoryPool *pool = nullptr;
    // A first run with the ordinary entry point shows that three blocks can be had, so the failure
    // below comes from the replaced function alone.
    ASSERT_EQ(allocator().createPool(poolInfo, &pool), VK_SUCCESS);
    allocator().destroyPool(pool);
    // Failing::allocate decides by this count, so it has to start from zero.
    device_.allocateCalls = 0;
    // The third block fails.
    struct Failing {
        // Static, so that it converts to the plain function pointer the allocator's table takes.
        static VKAPI_ATTR VkResult VKAPI_CALL allocate(VkDevice device, const VkMemoryAllocateInfo *info,
                                                       const VkAllocationCallbacks *callbacks, VkDeviceMemory *memory) {
            // Two calls have already succeeded when the count is 2, so this is the third. Counting
            // it as well lets later calls go through again.
            if (fake->allocateCalls == 2) {
                ++fake->allocateCalls;
                return VK_ERROR_OUT_OF_DEVICE_MEMORY;
            }
            return allocateMemory(device, info, callbacks, memory);
        }
    };
    // Takes over the fixture's handles and entry points, so the second allocator works on the same
    // fake device and differs only in how it allocates.
    VulkanAllocatorCreateInfo info = allocator().createInfo();
    info.functions.vkAllocateMemory = Failing::allocate;
    std::unique_ptr<VulkanMemoryAllocator> failing;
    ASSERT_EQ(createVulkanMemoryAllocator(info, failing), VK_SUCCESS);
    EXPECT_EQ(failing->createPool(poolInfo, &pool), VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_EQ(pool, nullptr);
    // `failing` is still alive here, so the two blocks already granted were freed by createPool
    // itself and not by the allocator's destructor.
    EXPECT_TRUE(device_.liveMemory.empty());
}

}  // namespace vulkan_alloc_test
} // namespace
