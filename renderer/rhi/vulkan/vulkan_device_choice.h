#pragma once

// The choices the Vulkan device makes while it is built, as pure functions over what the
// physical device reports: device type, extension classification, queue families, memory and
// limits. The device calls them with the real lists; tests call them with made-up ones.

#include <volk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "renderer/rhi/render_types.h"

namespace Vexel {

using VulkanExtensionSet = std::unordered_set<std::string>;

// The extension lists of the back end.
const VulkanExtensionSet &vulkanRequiredInstanceExtensions();
const VulkanExtensionSet &vulkanOptionalInstanceExtensions();
const VulkanExtensionSet &vulkanRequiredDeviceExtensions();
const VulkanExtensionSet &vulkanOptionalDeviceExtensions();

struct VulkanExtensionClassification {
    VulkanExtensionSet missing;         // required names the list lacks
    VulkanExtensionSet enabledOptional; // optional names the list has
};

// Removes every reported name from a copy of the required set; collects the reported names that
// are in the optional set.
VulkanExtensionClassification classifyVulkanExtensions(const std::vector<std::string> &reported,
                                                       const VulkanExtensionSet &required,
                                                       const VulkanExtensionSet &optional);

// What the device's reported extensions switch on, and the names passed to device creation.
struct VulkanDeviceExtensionPlan {
    VulkanExtensionClassification classification;
    std::vector<std::string> creationExtensions; // required, then enabled optional
    bool rayTracing = false;                     // the ray-tracing pipeline extension
    bool sampleLocations = false;
    bool loadStoreOpNone = false;
    bool queryPresentFeatures = false;      // both present id and present wait are enabled
    bool queryDescriptorIndexing = false;   // core at 1.2, or the extension is reported
    bool displayTiming = false;
    bool indexTypeUint8 = false;
};

VulkanDeviceExtensionPlan planVulkanDeviceExtensions(const std::vector<std::string> &reported,
                                                     uint32_t deviceApiVersion);

// Score of a device type: OTHER 0, INTEGRATED 3, DISCRETE 4, VIRTUAL 2, CPU 1; -1 for others.
int vulkanDeviceTypeScore(VkPhysicalDeviceType type);

// The first device of the highest-scoring type; a device of type OTHER is never taken. Reports
// "Unable to find devices that support Vulkan." for an empty list and "Unable to find a device
// with the required features." when nothing is taken.
std::optional<uint32_t> chooseVulkanPhysicalDevice(const std::vector<VkPhysicalDeviceType> &types);

// Among the families whose flags hold every needed bit: the fewest bits set in the whole flags
// word, then strictly more queues, then the first. Family 0 when none qualifies.
uint32_t chooseVulkanQueueFamily(const std::vector<VkQueueFamilyProperties> &families, VkQueueFlags needed);

// The most queues asked of one family.
constexpr uint32_t VulkanMaxQueuesPerFamily = 4;

struct VulkanQueuePlan {
    uint32_t familyIndices[3] = {}; // per command-list type: direct, compute, copy
    std::vector<uint32_t> queueCounts; // per family; 0 for a family no type uses
};

VulkanQueuePlan planVulkanQueues(const std::vector<VkQueueFamilyProperties> &families);

// The index of a command-list type in VulkanQueuePlan::familyIndices.
constexpr uint32_t vulkanQueueTypeSlot(RenderCommandListType type) { return uint32_t(type) - 1; }

// The size of the largest device-local heap (0 when there is none).
uint64_t vulkanDedicatedVideoMemory(const VkPhysicalDeviceMemoryProperties &memoryProperties);

// More than 512 MiB of dedicated video memory.
constexpr uint64_t VulkanPreferHDRMemory = 0x20000000;
constexpr bool vulkanPrefersHDR(uint64_t dedicatedVideoMemory) { return dedicatedVideoMemory > VulkanPreferHDRMemory; }

RenderDeviceBindingLimits vulkanBindingLimits(const VkPhysicalDeviceLimits &limits);

// Depth sample counts for D32_FLOAT and D16_UNORM, colour sample counts for every other format.
RenderSampleCounts vulkanSampleCounts(const VkPhysicalDeviceLimits &limits, RenderFormat format);

} // namespace Vexel
