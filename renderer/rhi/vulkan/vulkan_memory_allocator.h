#pragma once

// The Vulkan back end's device-memory allocator, which places every buffer and image in device
// memory. The device creates it after the logical device and destroys it before; it reaches
// Vulkan only through the entry points it is handed.

#include <volk.h>

#include <cstdint>
#include <memory>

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

class VulkanMemoryAllocator {
public:
    explicit VulkanMemoryAllocator(const VulkanAllocatorCreateInfo &createInfo);
    ~VulkanMemoryAllocator();
    VulkanMemoryAllocator(const VulkanMemoryAllocator &) = delete;
    VulkanMemoryAllocator &operator=(const VulkanMemoryAllocator &) = delete;

    const VulkanAllocatorCreateInfo &createInfo() const { return createInfo_; }

private:
    VulkanAllocatorCreateInfo createInfo_;
};

// Creates the allocator; VK_SUCCESS and the allocator, or the failure code and null.
VkResult createVulkanMemoryAllocator(const VulkanAllocatorCreateInfo &createInfo,
                                     std::unique_ptr<VulkanMemoryAllocator> &allocator);

} // namespace Vexel
