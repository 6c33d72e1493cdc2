/*
 * Places buffers and images in device memory. createBuffer and createImage make the handle, ask
 * Vulkan what memory it needs and hand that to allocateFor, which goes to the caller's pool or
 * picks a memory type and uses that type's blocks. The VulkanAllocation returned points at its
 * block, and freeing, mapping and unmapping all start from that pointer. A block's ranges and map
 * count are shared by its allocations, so they are changed under the lock lockOf finds: the pool's
 * mutex or the memory type's. The placing helpers release that lock before returning, so callers
 * can take it again to bind.
 */
#include "renderer/rhi/vulkan/vulkan_memory_allocator.h"

#include <algorithm>
#include <bit>

#include "renderer/rhi/range_allocator.h"

namespace Vexel {

namespace {

constexpr VkDeviceSize LargeHeapBlockSize = VkDeviceSize(64) << 20;
constexpr VkDeviceSize SmallHeapLimit = VkDeviceSize(1) << 30;

// Shared blocks of buffers and linear images (0) and of optimal-tiling images (1).
constexpr int BufferBlocks = 0;
constexpr int OptimalImageBlocks = 1;

// Rounds up by adding alignment - 1 and clearing the low bits, which works only for a power of
// two: 100 aligned to 64 is 163 with the low six bits cleared, 128. Alignments of 0 and 1 leave
// the value alone.
VkDeviceSize alignUp(VkDeviceSize value, VkDeviceSize alignment) {
    return alignment <= 1 ? value : (value + alignment - 1) & ~(alignment - 1);
}

} // namespace

// One VkDeviceMemory and the record of what is placed in it. Blocks are held by unique_ptr because
// allocations keep raw pointers to them, which must stay good when the vector of blocks grows.
struct VulkanMemoryAllocator::Block {
    Block(VkDeviceSize size, bool linear) : ranges(size, linear) {}

    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    uint32_t memoryType = 0;
    bool dedicated = false;
    // Null for blocks that belong to a memory type; it decides which mutex guards the block and
    // which rule freeMemory uses to keep or release it.
    VulkanMemoryPool *pool = nullptr;
    RangeAllocator ranges;
    // Address of the block's first byte, not of an allocation; mapMemory adds the offset.
    void *mapped = nullptr;
    uint32_t mapCount = 0; // maps of every allocation in the block
};

// Held through unique_ptr in types_, since a mutex cannot be moved when the vector grows.
struct VulkanMemoryAllocator::TypeState {
    std::mutex mutex;
    // Set in the allocator's constructor and not changed afterwards, so blockSize() and createPool
    // read it without the lock.
    VkDeviceSize blockSize = 0;
    std::vector<std::unique_ptr<Block>> blocks[2];
    // Dedicated blocks are owned by their allocations and appear in no list, so these two totals
    // are how statistics() learns of them.
    uint32_t dedicatedCount = 0;
    VkDeviceSize dedicatedBytes = 0;
};

// Blocks of one memory type set aside for callers that name the pool. The allocator's pools_ holds
// a plain pointer to it; destroyPool deletes it, or the allocator's destructor if it is still
// there.
class VulkanMemoryPool {
public:
    VulkanPoolCreateInfo info;
    VkDeviceSize blockSize = 0;
    std::mutex mutex;
    std::vector<std::unique_ptr<VulkanMemoryAllocator::Block>> blocks;
};

// The caller's handle to a placed range. For dedicated memory, block and ownBlock refer to the
// same Block and the offset stays 0; otherwise ownBlock is null and the type or pool owns the
// block.
struct VulkanAllocation {
    VulkanMemoryAllocator::Block *block = nullptr;
    std::unique_ptr<VulkanMemoryAllocator::Block> ownBlock; // dedicated memory
    VkDeviceSize offset = 0;
    // In a pool this is the size rounded up to the granularity, so it can exceed what the resource
    // asked for. freeMemory must give back this same figure.
    VkDeviceSize size = 0; // as placed in the block
    // This allocation's share of the block's map count, which lets freeMemory undo maps the caller
    // left open.
    uint32_t mapCount = 0;
};

// Device-local is preferred and not required, so a resource whose type bits allow no such memory
// still gets a type.
VulkanAllocationCreateInfo vulkanDeviceLocalAllocation() {
    VulkanAllocationCreateInfo info;
    info.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    return info;
}

// Coherent memory makes CPU writes visible to the device without vkFlushMappedMemoryRanges, which
// this allocator does not call.
VulkanAllocationCreateInfo vulkanHostSequentialWriteAllocation() {
    VulkanAllocationCreateInfo info;
    info.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    return info;
}

// Cached memory makes CPU reads fast; being only preferred, its absence costs speed and does not
// fail the request.
VulkanAllocationCreateInfo vulkanHostRandomAccessAllocation() {
    VulkanAllocationCreateInfo info;
    info.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    info.preferredFlags = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    return info;
}

VulkanMemoryAllocator::VulkanMemoryAllocator(const VulkanAllocatorCreateInfo &createInfo) : createInfo_(createInfo) {
    const VulkanAllocatorFunctions &vk = createInfo_.functions;
    if (vk.vkGetPhysicalDeviceMemoryProperties != nullptr) {
        vk.vkGetPhysicalDeviceMemoryProperties(createInfo_.physicalDevice, &memoryProperties_);
    }
    if (vk.vkGetPhysicalDeviceProperties != nullptr) {
        VkPhysicalDeviceProperties properties = {};
        vk.vkGetPhysicalDeviceProperties(createInfo_.physicalDevice, &properties);
        // A floor of 1 stands for no extra alignment in allocateInPool.
        bufferImageGranularity_ = std::max<VkDeviceSize>(1, properties.limits.bufferImageGranularity);
    }
    for (uint32_t i = 0; i < memoryProperties_.memoryTypeCount; ++i) {
        auto state = std::make_unique<TypeState>();
        const uint32_t heap = memoryProperties_.memoryTypes[i].heapIndex;
        const VkDeviceSize heapSize = heap < memoryProperties_.memoryHeapCount ? memoryProperties_.memoryHeaps[heap].size : 0;
        // A 256 MiB heap gets 32 MiB blocks and a heap of exactly 1 GiB gets 128 MiB ones, while
        // anything larger gets 64 MiB. The floor of 1 keeps the block size from being zero.
        state->blockSize = heapSize <= SmallHeapLimit ? std::max<VkDeviceSize>(heapSize / 8, 1) : LargeHeapBlockSize;
        types_.push_back(std::move(state));
    }
}

// Takes no locks, so no other thread may still be using the allocator. Pools that were not
// destroyed are deleted here too, which leaves pointers to them or their blocks dangling.
VulkanMemoryAllocator::~VulkanMemoryAllocator() {
    // Whatever is left (the owner should have destroyed everything) is given back to Vulkan.
    for (auto &type : types_) {
        for (auto &list : type->blocks) {
            for (auto &block : list) {
                freeBlock(*block);
            }
        }
    }
    for (VulkanMemoryPool *pool : pools_) {
        for (auto &block : pool->blocks) {
            freeBlock(*block);
        }
        delete pool;
    }
}

// An index past the last memory type gives 0.
VkDeviceSize VulkanMemoryAllocator::blockSize(uint32_t memoryTypeIndex) const {
    return memoryTypeIndex < types_.size() ? types_[memoryTypeIndex]->blockSize : 0;
}

// Scores each allowed type by cost and keeps the cheapest. For host random access, a visible,
// coherent and cached type costs 0, the same with device-local added costs 1, and one without
// cached costs 64. On failure *memoryTypeIndex is left unwritten.
VkResult VulkanMemoryAllocator::findMemoryTypeIndex(uint32_t memoryTypeBits, const VulkanAllocationCreateInfo &info,
                                                    uint32_t *memoryTypeIndex) const {
    int bestCost = -1;
    for (uint32_t i = 0; i < memoryProperties_.memoryTypeCount; ++i) {
        const VkMemoryPropertyFlags flags = memoryProperties_.memoryTypes[i].propertyFlags;
        if ((memoryTypeBits & (1u << i)) == 0 || (flags & info.requiredFlags) != info.requiredFlags) {
            continue;
        }
        const int missingPreferred = std::popcount(info.preferredFlags & ~flags);
        const int others = std::popcount(flags & ~(info.requiredFlags | info.preferredFlags));
        // Property flags fit in 32 bits, so the extra flags can add at most 32 and never outweigh
        // one missing preferred flag at 64.
        const int cost = missingPreferred * 64 + others;
        // The strict comparison keeps the earlier type on a tie; Vulkan lists types so that the
        // earlier of otherwise equal ones is the better choice.
        if (bestCost < 0 || cost < bestCost) {
            bestCost = cost;
            *memoryTypeIndex = i;
        }
    }
    return bestCost < 0 ? VK_ERROR_FEATURE_NOT_PRESENT : VK_SUCCESS;
}

// Allocates one memory object and wraps it in a Block; block is untouched on failure. It takes no
// lock itself: callers hold the type's or pool's mutex, or are building a pool nobody else can see
// yet.
VkResult VulkanMemoryAllocator::allocateBlock(uint32_t memoryTypeIndex, VkDeviceSize size,
                                              const VkMemoryDedicatedAllocateInfo *dedicated,
                                              std::unique_ptr<Block> &block) {
    VkMemoryAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocateInfo.allocationSize = size;
    allocateInfo.memoryTypeIndex = memoryTypeIndex;
    VkMemoryAllocateFlagsInfo flagsInfo = {};
    flagsInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO;
    flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    VkMemoryDedicatedAllocateInfo dedicatedInfo = {};
    const void *chain = nullptr;
    // The device-address flag belongs to the memory object, and a shared block cannot know which
    // buffers will land in it later, so with the feature on each block carries it.
    if (createInfo_.bufferDeviceAddress) {
        chain = &flagsInfo;
    }
    if (dedicated != nullptr) {
        dedicatedInfo = *dedicated;
        // Callers fill in only the buffer or image, so the structure type and chain are set on
        // this copy. With both extensions the chain runs from the dedicated info to the flags.
        dedicatedInfo.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO;
        dedicatedInfo.pNext = chain;
        chain = &dedicatedInfo;
    }
    allocateInfo.pNext = chain;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    const VkResult result =
        createInfo_.functions.vkAllocateMemory(createInfo_.device, &allocateInfo, nullptr, &memory);
    if (result != VK_SUCCESS) {
        return result;
    }
    // Ranges start out non-linear; pool code replaces them with the pool's own setting.
    block = std::make_unique<Block>(size, false);
    block->memory = memory;
    block->size = size;
    block->memoryType = memoryTypeIndex;
    return VK_SUCCESS;
}

// Returns the memory to Vulkan but leaves the Block object to its owner. Clearing the handle makes
// a second call do nothing.
void VulkanMemoryAllocator::freeBlock(Block &block) {
    if (block.memory == VK_NULL_HANDLE) {
        return;
    }
    if (block.mapped != nullptr) {
        createInfo_.functions.vkUnmapMemory(createInfo_.device, block.memory);
        block.mapped = nullptr;
        block.mapCount = 0;
    }
    createInfo_.functions.vkFreeMemory(createInfo_.device, block.memory, nullptr);
    block.memory = VK_NULL_HANDLE;
}

// Holds the type's lock throughout, including the vkAllocateMemory call, so two threads that both
// find the blocks full do not each add one.
VkResult VulkanMemoryAllocator::allocateInType(uint32_t memoryTypeIndex, const VkMemoryRequirements &requirements,
                                               bool dedicated, bool optimalImage,
                                               const VkMemoryDedicatedAllocateInfo *dedicatedInfo,
                                               VulkanAllocation **allocation) {
    TypeState &type = *types_[memoryTypeIndex];
    std::lock_guard lock(type.mutex);
    // With 64 MiB blocks, a 32 MiB request still shares a block, while one byte more gets its own
    // memory object of exactly the requested size.
    if (dedicated || requirements.size > type.blockSize / 2) {
        std::unique_ptr<Block> block;
        const VkResult result = allocateBlock(memoryTypeIndex, requirements.size, dedicatedInfo, block);
        if (result != VK_SUCCESS) {
            return result;
        }
        block->dedicated = true;
        auto *placed = new VulkanAllocation;
        // The raw pointer must be taken before the next line moves the block away.
        placed->block = block.get();
        placed->ownBlock = std::move(block);
        placed->size = requirements.size;
        ++type.dedicatedCount;
        type.dedicatedBytes += requirements.size;
        *allocation = placed;
        return VK_SUCCESS;
    }

    auto &blocks = type.blocks[optimalImage ? OptimalImageBlocks : BufferBlocks];
    Block *target = nullptr;
    std::optional<uint64_t> offset;
    // Blocks are tried in list order and the first with room wins; the fit inside it is up to its
    // RangeAllocator.
    for (auto &block : blocks) {
        offset = block->ranges.allocate(requirements.size, requirements.alignment);
        if (offset) {
            target = block.get();
            break;
        }
    }
    if (target == nullptr) {
        // A shared block passes no dedicated info, because Vulkan ties memory allocated that way
        // to the single resource it names.
        std::unique_ptr<Block> block;
        const VkResult result = allocateBlock(memoryTypeIndex, type.blockSize, nullptr, block);
        if (result != VK_SUCCESS) {
            return result;
        }
        offset = block->ranges.allocate(requirements.size, requirements.alignment);
        target = block.get();
        blocks.push_back(std::move(block));
        if (!offset) {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
    }
    auto *placed = new VulkanAllocation;
    placed->block = target;
    placed->offset = *offset;
    placed->size = requirements.size;
    *allocation = placed;
    return VK_SUCCESS;
}

// Only the pool's own memory type is considered, so the resource's type bits must allow it.
VkResult VulkanMemoryAllocator::allocateInPool(VulkanMemoryPool &pool, const VkMemoryRequirements &requirements,
                                               bool, VulkanAllocation **allocation) {
    if ((requirements.memoryTypeBits & (1u << pool.info.memoryTypeIndex)) == 0) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    // Buffers, linear and optimal images may share a pool's blocks: whole granularity pages keep
    // them apart.
    const VkDeviceSize alignment = std::max(requirements.alignment, bufferImageGranularity_);
    // With a granularity of 1024, a 1500-byte request takes 2048 bytes starting on a multiple of
    // 1024, so no neighbour can share its last page.
    const VkDeviceSize size = alignUp(requirements.size, bufferImageGranularity_);
    // Such a request would not fit even an empty block, so it fails before one is allocated.
    if (size > pool.blockSize) {
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    std::lock_guard lock(pool.mutex);
    Block *target = nullptr;
    std::optional<uint64_t> offset;
    for (auto &block : pool.blocks) {
        offset = block->ranges.allocate(size, alignment);
        if (offset) {
            target = block.get();
            break;
        }
    }
    if (target == nullptr) {
        // A limit of 0 means the pool may keep growing. At the limit the request fails and does
        // not fall back to the memory type's shared blocks.
        if (pool.info.maxBlockCount != 0 && pool.blocks.size() >= pool.info.maxBlockCount) {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        std::unique_ptr<Block> block;
        const VkResult result = allocateBlock(pool.info.memoryTypeIndex, pool.blockSize, nullptr, block);
        if (result != VK_SUCCESS) {
            return result;
        }
        // Swaps in ranges that follow the pool's linear setting; this has to happen before the
        // first placement, as it discards the block's record.
        block->ranges = RangeAllocator(pool.blockSize, pool.info.linear);
        block->pool = &pool;
        offset = block->ranges.allocate(size, alignment);
        target = block.get();
        pool.blocks.push_back(std::move(block));
    }
    auto *placed = new VulkanAllocation;
    placed->block = target;
    placed->offset = *offset;
    placed->size = size;
    *allocation = placed;
    return VK_SUCCESS;
}

// Common path of buffers, images and bare memory. On failure *allocation is null, which the create
// methods rely on when they clean up.
VkResult VulkanMemoryAllocator::allocateFor(const VkMemoryRequirements &requirements,
                                            const VulkanAllocationCreateInfo &info, bool optimalImage,
                                            const VkMemoryDedicatedAllocateInfo *dedicatedInfo,
                                            VulkanAllocation **allocation, VulkanAllocationInfo *allocationInfo) {
    *allocation = nullptr;
    VkResult result;
    // A pool overrides the rest of the request: the property flags and the dedicated setting are
    // not looked at.
    if (info.pool != nullptr) {
        result = allocateInPool(*info.pool, requirements, optimalImage, allocation);
    } else {
        uint32_t memoryType = 0;
        // The type is chosen once; if allocating from it fails, that result goes to the caller and
        // no other type is tried.
        result = findMemoryTypeIndex(requirements.memoryTypeBits, info, &memoryType);
        if (result == VK_SUCCESS) {
            result = allocateInType(memoryType, requirements, info.dedicated, optimalImage, dedicatedInfo, allocation);
        }
    }
    if (result != VK_SUCCESS) {
        *allocation = nullptr;
        return result;
    }
    // The info is optional. Reading the block without its lock works because the new allocation
    // occupies it, which keeps it from being released.
    if (allocationInfo != nullptr) {
        allocationInfo->memoryType = (*allocation)->block->memoryType;
        allocationInfo->deviceMemory = (*allocation)->block->memory;
        allocationInfo->offset = (*allocation)->offset;
        allocationInfo->size = (*allocation)->size;
    }
    return VK_SUCCESS;
}

VkResult VulkanMemoryAllocator::allocateMemory(const VkMemoryRequirements &requirements,
                                               const VulkanAllocationCreateInfo &info, bool optimalImage,
                                               VulkanAllocation **allocation, VulkanAllocationInfo *allocationInfo) {
    return allocateFor(requirements, info, optimalImage, nullptr, allocation, allocationInfo);
}

// The fields read here are set before an allocation is handed out and stay fixed, so the lock can
// be found without holding one.
std::mutex &VulkanMemoryAllocator::lockOf(const VulkanAllocation &allocation) {
    return allocation.block->pool != nullptr ? allocation.block->pool->mutex
                                             : types_[allocation.block->memoryType]->mutex;
}

// Gives the range back, then decides whether the block itself should go. Null is accepted.
void VulkanMemoryAllocator::freeMemory(VulkanAllocation *allocation) {
    if (allocation == nullptr) {
        return;
    }
    // Declared before the lock, so the allocation is deleted after the mutex is released. The
    // mutex lives in the type or pool and outlasts both.
    std::unique_ptr<VulkanAllocation> owned(allocation);
    std::lock_guard lock(lockOf(*allocation));
    Block *block = allocation->block;
    if (allocation->ownBlock) {
        TypeState &type = *types_[block->memoryType];
        --type.dedicatedCount;
        type.dedicatedBytes -= allocation->size;
        freeBlock(*block);
        return;
    }
    // Maps the caller never undid are dropped here; otherwise the block's count could not reach
    // zero and it would stay mapped. With 3 maps on the block and 2 from this allocation, 1
    // remains and the mapping stays.
    if (allocation->mapCount > 0) {
        block->mapCount -= allocation->mapCount;
        if (block->mapCount == 0 && block->mapped != nullptr) {
            createInfo_.functions.vkUnmapMemory(createInfo_.device, block->memory);
            block->mapped = nullptr;
        }
    }
    block->ranges.free(allocation->offset, allocation->size);
    if (!block->ranges.empty()) {
        return;
    }
    // Searches by pointer, so calling it on a list that does not hold the block does nothing.
    auto release = [&](std::vector<std::unique_ptr<Block>> &blocks) {
        for (auto it = blocks.begin(); it != blocks.end(); ++it) {
            if (it->get() == block) {
                freeBlock(*block);
                blocks.erase(it);
                return;
            }
        }
    };
    if (VulkanMemoryPool *pool = block->pool) {
        // An empty block goes only while the pool has more than its minimum: with a minimum of 2,
        // the third block is freed and the second is kept.
        if (pool->blocks.size() > pool->info.minBlockCount) {
            release(pool->blocks);
        }
        return;
    }
    // Keep one empty block per memory type for the next request.
    TypeState &type = *types_[block->memoryType];
    // Both lists are searched, so an empty image block is enough for an empty buffer block to be
    // freed. If no other block is empty, this one stays.
    for (auto &list : type.blocks) {
        for (auto &other : list) {
            if (other.get() != block && other->ranges.empty()) {
                for (auto &candidates : type.blocks) {
                    release(candidates);
                }
                // Must leave at once: release has erased from one of the vectors being walked,
                // which invalidates the loop's iterators.
                return;
            }
        }
    }
}

VkResult VulkanMemoryAllocator::createBuffer(const VkBufferCreateInfo &bufferInfo,
                                             const VulkanAllocationCreateInfo &info, VkDeviceSize minAlignment,
                                             VkBuffer *buffer, VulkanAllocation **allocation,
                                             VulkanAllocationInfo *allocationInfo) {
    const VulkanAllocatorFunctions &vk = createInfo_.functions;
    *buffer = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult result = vk.vkCreateBuffer(createInfo_.device, &bufferInfo, nullptr, buffer);
    if (result != VK_SUCCESS) {
        *buffer = VK_NULL_HANDLE;
        return result;
    }
    VkMemoryRequirements requirements = {};
    vk.vkGetBufferMemoryRequirements(createInfo_.device, *buffer, &requirements);
    // Taking the larger of two powers of two satisfies both alignments.
    requirements.alignment = std::max(requirements.alignment, minAlignment);
    // Reaches Vulkan only if the buffer ends up with memory of its own.
    VkMemoryDedicatedAllocateInfo dedicated = {};
    dedicated.buffer = *buffer;
    result = allocateFor(requirements, info, false, &dedicated, allocation, allocationInfo);
    if (result == VK_SUCCESS) {
        // Binding uses the memory object, which another thread may be mapping: under its lock.
        std::lock_guard lock(lockOf(**allocation));
        result = vk.vkBindBufferMemory(createInfo_.device, *buffer, (*allocation)->block->memory, (*allocation)->offset);
    }
    // Covers failed placement, where the allocation is null and freeMemory ignores it, and failed
    // binding, where the range is returned. The lock taken for binding is already released, so
    // freeMemory can take it.
    if (result != VK_SUCCESS) {
        freeMemory(*allocation);
        vk.vkDestroyBuffer(createInfo_.device, *buffer, nullptr);
        *buffer = VK_NULL_HANDLE;
        *allocation = nullptr;
    }
    return result;
}

// Follows createBuffer's steps and cleanup, without an extra alignment.
VkResult VulkanMemoryAllocator::createImage(const VkImageCreateInfo &imageInfo, const VulkanAllocationCreateInfo &info,
                                            VkImage *image, VulkanAllocation **allocation,
                                            VulkanAllocationInfo *allocationInfo) {
    const VulkanAllocatorFunctions &vk = createInfo_.functions;
    *image = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult result = vk.vkCreateImage(createInfo_.device, &imageInfo, nullptr, image);
    if (result != VK_SUCCESS) {
        *image = VK_NULL_HANDLE;
        return result;
    }
    VkMemoryRequirements requirements = {};
    vk.vkGetImageMemoryRequirements(createInfo_.device, *image, &requirements);
    VkMemoryDedicatedAllocateInfo dedicated = {};
    dedicated.image = *image;
    // Linear images count as buffers when placed, so they go into the same blocks.
    const bool optimal = imageInfo.tiling == VK_IMAGE_TILING_OPTIMAL;
    result = allocateFor(requirements, info, optimal, &dedicated, allocation, allocationInfo);
    if (result == VK_SUCCESS) {
        std::lock_guard lock(lockOf(**allocation));
        result = vk.vkBindImageMemory(createInfo_.device, *image, (*allocation)->block->memory, (*allocation)->offset);
    }
    if (result != VK_SUCCESS) {
        freeMemory(*allocation);
        vk.vkDestroyImage(createInfo_.device, *image, nullptr);
        *image = VK_NULL_HANDLE;
        *allocation = nullptr;
    }
    return result;
}

// The buffer goes first, so nothing is still bound to the range when another thread is given it.
// As Vulkan requires, the device must have finished using it.
void VulkanMemoryAllocator::destroyBuffer(VkBuffer buffer, VulkanAllocation *allocation) {
    if (buffer != VK_NULL_HANDLE) {
        createInfo_.functions.vkDestroyBuffer(createInfo_.device, buffer, nullptr);
    }
    freeMemory(allocation);
}

void VulkanMemoryAllocator::destroyImage(VkImage image, VulkanAllocation *allocation) {
    if (image != VK_NULL_HANDLE) {
        createInfo_.functions.vkDestroyImage(createInfo_.device, image, nullptr);
    }
    freeMemory(allocation);
}

// Repeated maps of one allocation give the same address, and each needs its own unmapMemory or a
// final freeMemory.
VkResult VulkanMemoryAllocator::mapMemory(VulkanAllocation *allocation, void **data) {
    *data = nullptr;
    if (allocation == nullptr) {
        return VK_ERROR_MEMORY_MAP_FAILED;
    }
    std::lock_guard lock(lockOf(*allocation));
    Block *block = allocation->block;
    const VkMemoryPropertyFlags flags = memoryProperties_.memoryTypes[block->memoryType].propertyFlags;
    // Checked up front because Vulkan does not allow mapping memory that is not host-visible.
    if ((flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) == 0) {
        return VK_ERROR_MEMORY_MAP_FAILED;
    }
    if (block->mapCount == 0) {
        // Vulkan maps a memory object once: the whole block, shared by every allocation in it.
        const VkResult result =
            createInfo_.functions.vkMapMemory(createInfo_.device, block->memory, 0, VK_WHOLE_SIZE, 0, &block->mapped);
        if (result != VK_SUCCESS) {
            block->mapped = nullptr;
            return result;
        }
    }
    // Counted only after the mapping exists. Two allocations mapped twice and once bring the block
    // to 3, and vkUnmapMemory runs when the third is undone.
    ++block->mapCount;
    ++allocation->mapCount;
    *data = static_cast<uint8_t *>(block->mapped) + allocation->offset;
    return VK_SUCCESS;
}

// An unmap without a matching map is ignored, so it cannot take away a mapping another allocation
// in the block still uses.
void VulkanMemoryAllocator::unmapMemory(VulkanAllocation *allocation) {
    if (allocation == nullptr) {
        return;
    }
    std::lock_guard lock(lockOf(*allocation));
    if (allocation->mapCount == 0) {
        return;
    }
    Block *block = allocation->block;
    --allocation->mapCount;
    if (--block->mapCount == 0) {
        createInfo_.functions.vkUnmapMemory(createInfo_.device, block->memory);
        block->mapped = nullptr;
    }
}

// Rejects an unknown memory type, or a minimum above a non-zero maximum, before allocating
// anything.
VkResult VulkanMemoryAllocator::createPool(const VulkanPoolCreateInfo &poolInfo, VulkanMemoryPool **pool) {
    *pool = nullptr;
    if (poolInfo.memoryTypeIndex >= types_.size() ||
        (poolInfo.maxBlockCount != 0 && poolInfo.minBlockCount > poolInfo.maxBlockCount)) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    auto created = std::make_unique<VulkanMemoryPool>();
    created->info = poolInfo;
    created->blockSize = poolInfo.blockSize != 0 ? poolInfo.blockSize : types_[poolInfo.memoryTypeIndex]->blockSize;
    for (uint32_t i = 0; i < poolInfo.minBlockCount; ++i) {
        std::unique_ptr<Block> block;
        const VkResult result = allocateBlock(poolInfo.memoryTypeIndex, created->blockSize, nullptr, block);
        if (result != VK_SUCCESS) {
            // Block has no destructor that returns memory to Vulkan, so the blocks made so far
            // must be freed by hand before the pool object goes.
            for (auto &made : created->blocks) {
                freeBlock(*made);
            }
            return result;
        }
        block->ranges = RangeAllocator(created->blockSize, poolInfo.linear);
        block->pool = created.get();
        created->blocks.push_back(std::move(block));
    }
    // The pool is listed only once it is complete, so statistics() cannot meet one half built.
    std::lock_guard lock(poolsMutex_);
    pools_.push_back(created.get());
    *pool = created.release();
    return VK_SUCCESS;
}

void VulkanMemoryAllocator::destroyPool(VulkanMemoryPool *pool) {
    if (pool == nullptr) {
        return;
    }
    {
        // statistics() holds this mutex while it walks the pools, so taking the pool off the list
        // waits for a running walk and hides it from later ones.
        std::lock_guard lock(poolsMutex_);
        pools_.erase(std::remove(pools_.begin(), pools_.end(), pool), pools_.end());
    }
    for (auto &block : pool->blocks) {
        freeBlock(*block);
    }
    delete pool;
}

// Locks one memory type at a time, then the pool list with each pool inside it. The totals are
// therefore not a single snapshot if other threads allocate meanwhile.
VulkanAllocatorStatistics VulkanMemoryAllocator::statistics() const {
    VulkanAllocatorStatistics stats;
    auto count = [&stats](const Block &block) {
        ++stats.blockCount;
        stats.allocationCount += block.ranges.allocationCount();
        stats.bytesInUse += block.ranges.usedBytes();
        stats.bytesAllocated += block.size;
        stats.freeRangeCount += uint32_t(block.ranges.freeRanges().size());
    };
    for (const auto &type : types_) {
        std::lock_guard lock(type->mutex);
        for (const auto &list : type->blocks) {
            for (const auto &block : list) {
                count(*block);
            }
        }
        // Each dedicated allocation is a memory object of exactly its own size, so the same bytes
        // count as both used and allocated. They do not add to blockCount.
        stats.dedicatedAllocationCount += type->dedicatedCount;
        stats.allocationCount += type->dedicatedCount;
        stats.bytesInUse += type->dedicatedBytes;
        stats.bytesAllocated += type->dedicatedBytes;
    }
    std::lock_guard poolsLock(poolsMutex_);
    for (VulkanMemoryPool *pool : pools_) {
        std::lock_guard lock(pool->mutex);
        for (const auto &block : pool->blocks) {
            count(*block);
        }
    }
    return stats;
}

// Refuses null device handles and checks each entry point the allocator calls, so its methods can
// use them without testing. An allocator already held in the argument is destroyed first, even if
// the call then fails.
VkResult createVulkanMemoryAllocator(const VulkanAllocatorCreateInfo &createInfo,
                                     std::unique_ptr<VulkanMemoryAllocator> &allocator) {
    allocator.reset();
    const VulkanAllocatorFunctions &vk = createInfo.functions;
    if (createInfo.device == VK_NULL_HANDLE || createInfo.physicalDevice == VK_NULL_HANDLE ||
        vk.vkAllocateMemory == nullptr || vk.vkFreeMemory == nullptr || vk.vkMapMemory == nullptr ||
        vk.vkUnmapMemory == nullptr || vk.vkGetPhysicalDeviceMemoryProperties == nullptr ||
        vk.vkGetPhysicalDeviceProperties == nullptr || vk.vkCreateBuffer == nullptr || vk.vkDestroyBuffer == nullptr ||
        vk.vkCreateImage == nullptr || vk.vkDestroyImage == nullptr || vk.vkBindBufferMemory == nullptr ||
        vk.vkBindImageMemory == nullptr || vk.vkGetBufferMemoryRequirements == nullptr ||
        vk.vkGetImageMemoryRequirements == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    allocator = std::make_unique<VulkanMemoryAllocator>(createInfo);
    return VK_SUCCESS;
}

} // namespace Vexel
