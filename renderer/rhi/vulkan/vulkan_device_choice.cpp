/*
 * Turns the lists and limits that a Vulkan implementation reports into the choices needed to
 * create an instance and a device, without calling Vulkan itself. The extension functions hand out
 * fixed sets, the classifier compares them with the reported names, and the device plan builds
 * creation names and feature flags on that result. Device choice rests on the type score, and the
 * queue plan runs the family choice once for each of its three slots. Apart from the constant
 * sets, nothing is kept between calls, so they can come in any order.
 */
#include "renderer/rhi/vulkan/vulkan_device_choice.h"

#include <algorithm>
#include <bit>

#include "renderer/rhi/render_report.h"

namespace Vexel {

const VulkanExtensionSet &vulkanRequiredInstanceExtensions() {
    // Built on the first call and never changed afterwards. VulkanInterface::build holds c_str
    // pointers into these strings until the instance is made, so the set has to stay static and
    // constant.
    static const VulkanExtensionSet set = {
        VK_KHR_SURFACE_EXTENSION_NAME,
#if defined(_WIN32)
        "VK_KHR_win32_surface",
#endif
    };
    return set;
}

// Empty on Windows, where the platform's surface extension is a required one instead.
const VulkanExtensionSet &vulkanOptionalInstanceExtensions() {
    // The window system's surface extensions; the swap chain checks SDL's list against them.
    static const VulkanExtensionSet set = {
#if !defined(_WIN32)
        "VK_KHR_xlib_surface",
        "VK_KHR_xcb_surface",
        "VK_KHR_wayland_surface",
#endif
    };
    return set;
}

const VulkanExtensionSet &vulkanRequiredDeviceExtensions() {
    static const VulkanExtensionSet set = {
        "VK_KHR_swapchain",
        "VK_EXT_scalar_block_layout",
    };
    return set;
}

const VulkanExtensionSet &vulkanOptionalDeviceExtensions() {
    // A name listed here is enabled whenever the device reports it, even if no flag in the plan
    // tells of it, as with VK_KHR_acceleration_structure.
    static const VulkanExtensionSet set = {
        "VK_KHR_acceleration_structure",
        "VK_KHR_ray_tracing_pipeline",
        "VK_KHR_pipeline_library",
        "VK_KHR_deferred_host_operations",
        "VK_EXT_sample_locations",
        "VK_EXT_load_store_op_none",
        "VK_KHR_present_id",
        "VK_KHR_present_wait",
        "VK_GOOGLE_display_timing",
        "VK_EXT_layer_settings",
        "VK_EXT_descriptor_indexing",
        "VK_EXT_index_type_uint8",
    };
    return set;
}

VulkanExtensionClassification classifyVulkanExtensions(const std::vector<std::string> &reported,
                                                       const VulkanExtensionSet &required,
                                                       const VulkanExtensionSet &optional) {
    VulkanExtensionClassification result;
    // Starts from the full required set, so whatever no reported name erases is missing. With
    // required {A, B}, optional {C} and reported C, B, C, D, missing ends as {A} and
    // enabledOptional as {C}: the repeat changes nothing, and D is dropped because it is in
    // neither set.
    result.missing = required;
    for (const std::string &name : reported) {
        result.missing.erase(name);
        if (optional.count(name) != 0) {
            result.enabledOptional.insert(name);
        }
    }
    return result;
}

VulkanDeviceExtensionPlan planVulkanDeviceExtensions(const std::vector<std::string> &reported,
                                                     uint32_t deviceApiVersion) {
    VulkanDeviceExtensionPlan plan;
    plan.classification =
        classifyVulkanExtensions(reported, vulkanRequiredDeviceExtensions(), vulkanOptionalDeviceExtensions());
    const VulkanExtensionSet &enabled = plan.classification.enabledOptional;
    // Sees enabled optional names only; asking it for a required extension gives false even when
    // the device has it.
    auto has = [&](const char *name) { return enabled.count(name) != 0; };
    // Required names go in even when classification.missing holds them, so that set must be
    // checked before a device is created from this list. The order inside each group is that of
    // the hash set, which is unspecified.
    for (const std::string &name : vulkanRequiredDeviceExtensions()) {
        plan.creationExtensions.push_back(name);
    }
    for (const std::string &name : enabled) {
        plan.creationExtensions.push_back(name);
    }
    plan.rayTracing = has("VK_KHR_ray_tracing_pipeline");
    plan.sampleLocations = has("VK_EXT_sample_locations");
    plan.loadStoreOpNone = has("VK_EXT_load_store_op_none");
    // One of the two alone still reaches creationExtensions but leaves this flag false.
    plan.queryPresentFeatures = has("VK_KHR_present_id") && has("VK_KHR_present_wait");
    // Packed versions compare as integers because major and minor sit above the patch number:
    // 1.1.300 is 0x40112C, below 0x402000 for 1.2.0, so that device needs the extension.
    plan.queryDescriptorIndexing =
        deviceApiVersion >= VK_API_VERSION_1_2 || has("VK_EXT_descriptor_indexing");
    plan.displayTiming = has("VK_GOOGLE_display_timing");
    plan.indexTypeUint8 = has("VK_EXT_index_type_uint8");
    return plan;
}

// The enum's own values cannot serve as the ranking, since Vulkan numbers virtual GPUs and CPUs
// above discrete GPUs.
int vulkanDeviceTypeScore(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_OTHER:
        return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return 3;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return 4;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return 1;
    default:
        return -1;
    }
}

std::optional<uint32_t> chooseVulkanPhysicalDevice(const std::vector<VkPhysicalDeviceType> &types) {
    if (types.empty()) {
        reportRenderMessage("Unable to find devices that support Vulkan.");
        return std::nullopt;
    }
    std::optional<uint32_t> chosen;
    // Starting at 0 with a strict comparison shuts out OTHER (0) and unknown types (-1), and keeps
    // the earlier device on a tie. For integrated, discrete, discrete the scores 3, 4, 4 choose
    // index 0, then 1, and the last 4 does not replace it.
    int bestScore = 0;
    for (uint32_t i = 0; i < types.size(); ++i) {
        const int score = vulkanDeviceTypeScore(types[i]);
        if (score > bestScore) {
            bestScore = score;
            chosen = i;
        }
    }
    if (!chosen) {
        reportRenderMessage("Unable to find a device with the required features.");
    }
    return chosen;
}

uint32_t chooseVulkanQueueFamily(const std::vector<VkQueueFamilyProperties> &families, VkQueueFlags needed) {
    // Left empty until a family qualifies: bestBits starts at 0, which no bit count can undercut,
    // so the first match has to be taken through the !chosen test.
    std::optional<uint32_t> chosen;
    int bestBits = 0;
    uint32_t bestQueues = 0;
    for (uint32_t i = 0; i < families.size(); ++i) {
        const VkQueueFlags flags = families[i].queueFlags;
        if ((flags & needed) != needed) {
            continue;
        }
        // Fewer capabilities mean a more specialised family. For a transfer need, a family with
        // graphics, compute and transfer counts 3 bits and one with transfer alone counts 1, so
        // copies go to the latter.
        const int bits = std::popcount(uint32_t(flags));
        const uint32_t queues = families[i].queueCount;
        if (!chosen || bits < bestBits || (bits == bestBits && queues > bestQueues)) {
            chosen = i;
            bestBits = bits;
            bestQueues = queues;
        }
    }
    // The fallback looks the same as a real choice of family 0, and for an empty list it is not a
    // valid index into families.
    return chosen.value_or(0);
}

VulkanQueuePlan planVulkanQueues(const std::vector<VkQueueFamilyProperties> &families) {
    static constexpr VkQueueFlags Needed[3] = {
        VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, // direct
        VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT,                         // compute
        VK_QUEUE_TRANSFER_BIT,                                                // copy
    };
    VulkanQueuePlan plan;
    // At least one entry, so that the fallback family 0 can be indexed below even when no families
    // were reported.
    plan.queueCounts.assign(std::max<size_t>(families.size(), 1), 0);
    for (uint32_t slot = 0; slot < 3; ++slot) {
        const uint32_t family = chooseVulkanQueueFamily(families, Needed[slot]);
        plan.familyIndices[slot] = family;
        const uint32_t available = family < families.size() ? families[family].queueCount : 1;
        // Assigned, not added: slots that share a family write the same capped number again. A
        // single family with all three bits and 16 queues gives familyIndices {0, 0, 0} and
        // queueCounts {4}.
        plan.queueCounts[family] = std::min(available, VulkanMaxQueuesPerFamily);
    }
    return plan;
}

uint64_t vulkanDedicatedVideoMemory(const VkPhysicalDeviceMemoryProperties &memoryProperties) {
    uint64_t largest = 0;
    // The second bound keeps the index inside the fixed-size memoryHeaps array whatever count is
    // passed in.
    for (uint32_t i = 0; i < memoryProperties.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i) {
        const VkMemoryHeap &heap = memoryProperties.memoryHeaps[i];
        if ((heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0) {
            // Takes the maximum, not the sum: device-local heaps of 256 MiB and 8 GiB give 8 GiB.
            largest = std::max<uint64_t>(largest, heap.size);
        }
    }
    return largest;
}

RenderDeviceBindingLimits vulkanBindingLimits(const VkPhysicalDeviceLimits &limits) {
    RenderDeviceBindingLimits result;
    result.sampledImagesPerStage = limits.maxPerStageDescriptorSampledImages;
    result.sampledImagesPerSet = limits.maxDescriptorSetSampledImages;
    result.samplersPerStage = limits.maxPerStageDescriptorSamplers;
    result.resourcesPerStage = limits.maxPerStageResources;
    result.pushConstantBytes = limits.maxPushConstantsSize;
    return result;
}

RenderSampleCounts vulkanSampleCounts(const VkPhysicalDeviceLimits &limits, RenderFormat format) {
    const bool depth = format == RenderFormat::D32_FLOAT || format == RenderFormat::D16_UNORM;
    // The mask applied below keeps the seven bits for 1 to 64 samples; support for 1, 2, 4 and 8
    // samples comes out as 0xF.
    const VkSampleCountFlags counts = depth ? limits.framebufferDepthSampleCounts : limits.framebufferColorSampleCounts;
    // Vulkan's sample-count bits have the value of their count, as RenderSampleCounts does.
    return RenderSampleCounts(uint32_t(counts) & 0x7F);
}

} // namespace Vexel
