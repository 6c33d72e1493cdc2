#include "renderer/rhi/vulkan/vulkan_memory_allocator.h"

namespace Vexel {

// The allocator holds no memory yet: it keeps what it was created with until buffers and
// images are placed through it.
VulkanMemoryAllocator::VulkanMemoryAllocator(const VulkanAllocatorCreateInfo &createInfo) : createInfo_(createInfo) {}

VulkanMemoryAllocator::~VulkanMemoryAllocator() = default;

VkResult createVulkanMemoryAllocator(const VulkanAllocatorCreateInfo &createInfo,
                                     std::unique_ptr<VulkanMemoryAllocator> &allocator) {
    allocator.reset();
    if (createInfo.device == VK_NULL_HANDLE || createInfo.physicalDevice == VK_NULL_HANDLE ||
        createInfo.functions.vkAllocateMemory == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    allocator = std::make_unique<VulkanMemoryAllocator>(createInfo);
    return VK_SUCCESS;
}

} // namespace Vexel
