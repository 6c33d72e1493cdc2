#pragma once

// The Vulkan back end's device-memory allocator, which places every buffer and image in device
// memory. The device creates it after the logical device and destroys it before; it reaches
// Vulkan only through the entry points it is handed, so tests can give it fake ones.
//
// Memory comes in blocks, one VkDeviceMemory each, per memory type: 64 MiB, or an eighth of the
// heap for heaps of 1 GiB or less. Resources are placed inside blocks (best fit, see
// RangeAllocator); buffers and linear images use other blocks than optimal-tiling images, so the
// buffer-image granularity never applies between neighbours. A dedicated request, or a size above
// half a block, gets memory of its own. A host-visible block is mapped once, on the first map of
// any allocation in it, and unmapped when the last map is undone. Empty blocks are freed, except
// one per memory type. Each memory type has its own lock; pools have theirs.

#include <volk.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Vexel {

struct VulkanAllocatorFunctions {
    PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
    PFN_vkGetDeviceProcAddr vkGetDeviceProcAddr = nullptr;
    PFN_vkGetPhysicalDeviceProperties vkGetPhysicalDeviceProperties = nullptr;
    PFN_vkGetPhysicalDeviceMemoryProperties vkGetPhysicalDeviceMemoryProperties = nullptr;
    PFN_vkAllocateMemory vkAllocateMemory = nullptr;
    PFN_vkFreeMemory vkFreeMemory = nullptr;
    PFN_vkMapMemory vkMapMemory = nullptr;
    PFN_vkUnmapMemory vkUnmapMemory = nullptr;
    PFN_vkFlushMappedMemoryRanges vkFlushMappedMemoryRanges = nullptr;
    PFN_vkInvalidateMappedMemoryRanges vkInvalidateMappedMemoryRanges = nullptr;
    PFN_vkBindBufferMemory vkBindBufferMemory = nullptr;
    PFN_vkBindImageMemory vkBindImageMemory = nullptr;
    PFN_vkGetBufferMemoryRequirements vkGetBufferMemoryRequirements = nullptr;
    PFN_vkGetImageMemoryRequirements vkGetImageMemoryRequirements = nullptr;
    PFN_vkCreateBuffer vkCreateBuffer = nullptr;
    PFN_vkDestroyBuffer vkDestroyBuffer = nullptr;
    PFN_vkCreateImage vkCreateImage = nullptr;
    PFN_vkDestroyImage vkDestroyImage = nullptr;
    PFN_vkCmdCopyBuffer vkCmdCopyBuffer = nullptr;
};

struct VulkanAllocatorCreateInfo {
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkInstance instance = VK_NULL_HANDLE;
    uint32_t vulkanApiVersion = 0;
    bool bufferDeviceAddress = false; // allocations may carry buffer device addresses
    VulkanAllocatorFunctions functions;
};

class VulkanMemoryPool;
struct VulkanAllocation;

// What an allocation asks of its memory.
struct VulkanAllocationCreateInfo {
    VkMemoryPropertyFlags requiredFlags = 0;  // the memory type must have all of these
    VkMemoryPropertyFlags preferredFlags = 0; // the type with most of these wins
    bool dedicated = false;                   // memory of its own
    VulkanMemoryPool *pool = nullptr;         // place inside this pool's blocks
};

// The three kinds of request of the back end: DEFAULT prefers device-local memory; host
// sequential writes need host-visible coherent memory; host random access needs the same and
// prefers cached memory.
VulkanAllocationCreateInfo vulkanDeviceLocalAllocation();
VulkanAllocationCreateInfo vulkanHostSequentialWriteAllocation();
VulkanAllocationCreateInfo vulkanHostRandomAccessAllocation();

struct VulkanAllocationInfo {
    uint32_t memoryType = 0;
    VkDeviceMemory deviceMemory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0; // inside deviceMemory
    VkDeviceSize size = 0;
};

struct VulkanPoolCreateInfo {
    uint32_t memoryTypeIndex = 0;
    VkDeviceSize blockSize = 0; // 0: the allocator's block size for that memory type
    uint32_t minBlockCount = 0; // allocated when the pool is created
    uint32_t maxBlockCount = 0; // 0: no limit
    bool linear = false;        // append inside the block; reclaimed when empty
};

struct VulkanAllocatorStatistics {
    uint32_t blockCount = 0;               // shared blocks, pools' blocks included
    uint32_t dedicatedAllocationCount = 0; // allocations with memory of their own
    uint32_t allocationCount = 0;          // every live allocation
    VkDeviceSize bytesInUse = 0;           // the sizes of every live allocation
    VkDeviceSize bytesAllocated = 0;       // the sizes of every VkDeviceMemory
    uint32_t freeRangeCount = 0;           // free ranges inside shared and pool blocks
};

class VulkanMemoryAllocator {
public:
    explicit VulkanMemoryAllocator(const VulkanAllocatorCreateInfo &createInfo);
    ~VulkanMemoryAllocator();
    VulkanMemoryAllocator(const VulkanMemoryAllocator &) = delete;
    VulkanMemoryAllocator &operator=(const VulkanMemoryAllocator &) = delete;

    const VulkanAllocatorCreateInfo &createInfo() const { return createInfo_; }
    const VkPhysicalDeviceMemoryProperties &memoryProperties() const { return memoryProperties_; }

    // The memory type for a resource of these type bits: every required flag, then the most
    // preferred flags, then the fewest other flags, then the lowest index.
    VkResult findMemoryTypeIndex(uint32_t memoryTypeBits, const VulkanAllocationCreateInfo &info,
                                 uint32_t *memoryTypeIndex) const;

    // The size of the shared blocks of a memory type.
    VkDeviceSize blockSize(uint32_t memoryTypeIndex) const;

    // Creates the buffer, places it and binds it; on failure nothing is left and the handle and
    // allocation are null. A minimum alignment of 0 keeps the buffer's own.
    VkResult createBuffer(const VkBufferCreateInfo &bufferInfo, const VulkanAllocationCreateInfo &info,
                          VkDeviceSize minAlignment, VkBuffer *buffer, VulkanAllocation **allocation,
                          VulkanAllocationInfo *allocationInfo);
    VkResult createImage(const VkImageCreateInfo &imageInfo, const VulkanAllocationCreateInfo &info, VkImage *image,
                         VulkanAllocation **allocation, VulkanAllocationInfo *allocationInfo);
    void destroyBuffer(VkBuffer buffer, VulkanAllocation *allocation);
    void destroyImage(VkImage image, VulkanAllocation *allocation);

    // Places memory for given requirements (the resource is bound by the caller).
    VkResult allocateMemory(const VkMemoryRequirements &requirements, const VulkanAllocationCreateInfo &info,
                            bool optimalImage, VulkanAllocation **allocation, VulkanAllocationInfo *allocationInfo);
    void freeMemory(VulkanAllocation *allocation);

    // The CPU address of the allocation: its block's mapping plus its offset. Maps nest.
    VkResult mapMemory(VulkanAllocation *allocation, void **data);
    void unmapMemory(VulkanAllocation *allocation);

    VkResult createPool(const VulkanPoolCreateInfo &poolInfo, VulkanMemoryPool **pool);
    void destroyPool(VulkanMemoryPool *pool); // its allocations must be gone

    VulkanAllocatorStatistics statistics() const;

    struct Block;

private:
    struct TypeState;

    VkResult allocateBlock(uint32_t memoryTypeIndex, VkDeviceSize size, const VkMemoryDedicatedAllocateInfo *dedicated,
                           std::unique_ptr<Block> &block);
    void freeBlock(Block &block);
    VkResult allocateInType(uint32_t memoryTypeIndex, const VkMemoryRequirements &requirements, bool dedicated,
                            bool optimalImage, const VkMemoryDedicatedAllocateInfo *dedicatedInfo,
                            VulkanAllocation **allocation);
    VkResult allocateInPool(VulkanMemoryPool &pool, const VkMemoryRequirements &requirements, bool optimalImage,
                            VulkanAllocation **allocation);
    VkResult allocateFor(const VkMemoryRequirements &requirements, const VulkanAllocationCreateInfo &info,
                         bool optimalImage, const VkMemoryDedicatedAllocateInfo *dedicatedInfo,
                         VulkanAllocation **allocation, VulkanAllocationInfo *allocationInfo);
    std::mutex &lockOf(const VulkanAllocation &allocation);

    VulkanAllocatorCreateInfo createInfo_;
    VkPhysicalDeviceMemoryProperties memoryProperties_ = {};
    VkDeviceSize bufferImageGranularity_ = 1;
    std::vector<std::unique_ptr<TypeState>> types_;
    mutable std::mutex poolsMutex_;
    std::vector<VulkanMemoryPool *> pools_;
};

// Creates the allocator; VK_SUCCESS and the allocator, or the failure code and null.
VkResult createVulkanMemoryAllocator(const VulkanAllocatorCreateInfo &createInfo,
                                     std::unique_ptr<VulkanMemoryAllocator> &allocator);

} // namespace Vexel
