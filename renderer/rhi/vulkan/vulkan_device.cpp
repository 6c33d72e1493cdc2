/*
 * Chooses a physical device, decides which extensions, features and queues to ask for, and creates
 * the logical device with its queues and memory allocator. The constructor runs all of this
 * through build(), which returns at the first step that cannot go on. Plan helpers make the
 * choices from what the driver reports; build() turns them into Vulkan records, creates the device
 * and finally publishes what was enabled as capabilities. The getters then answer from those
 * stored results without calling Vulkan. release() tears down in dependency order and serves both
 * the destructor and a build whose allocator could not be made.
 */
#include <cstring>
#include <string>
#include <vector>

#include "renderer/rhi/render_report.h"
#include "renderer/rhi/vulkan/vulkan_device_choice.h"
#include "renderer/rhi/vulkan/vulkan_interface.h"

namespace Vexel {

namespace {

// Puts a Vulkan record at the front of a pNext chain.
template <typename Record> void prependToChain(void *&chain, Record &record) {
    // The last record added becomes the head: adding A, then B to an empty chain gives B, A, null.
    // The old link is overwritten, so a record sits in one chain at a time; build() moves feature
    // records from the query chain to the creation chain this way, after the query has run. Only
    // the address is stored, so the record must outlive the chain's last use.
    record.pNext = chain;
    chain = &record;
}

} // namespace

VulkanDevice::VulkanDevice(VulkanInterface *renderInterface) : renderInterface(renderInterface) { build(); }

VulkanDevice::~VulkanDevice() { release(); }

// May run twice on one object, after a failed allocator creation and again from the destructor:
// the second pass finds empty pointers and a null vk.
void VulkanDevice::release() {
    // The allocator goes first: everything placed through it must be gone already.
    placeholderTexture.reset();
    allocator.reset();
    // The allocator frees its memory through the device, so the device is destroyed after it.
    if (vk != VK_NULL_HANDLE) {
        vkDestroyDevice(vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
}

// The description's name and ids are filled before the extension check, so a device turned down
// there still has them. The capabilities are written only once the allocator exists.
void VulkanDevice::build() {
    if (renderInterface == nullptr || !renderInterface->isValid()) {
        return;
    }
    const VkInstance instance = renderInterface->instance;

    // Physical device: the first of the best type.
    uint32_t deviceCount = 0;
    // The first call only asks for the count. If it fails, the list has size 0 and the second call
    // is skipped.
    VkResult result = vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr);
    std::vector<VkPhysicalDevice> physicalDevices(result == VK_SUCCESS ? deviceCount : 0);
    if (!physicalDevices.empty()) {
        result = vkEnumeratePhysicalDevices(instance, &deviceCount, physicalDevices.data());
        // VK_INCOMPLETE means more devices appeared between the two calls. The handles written are
        // still valid and deviceCount now holds their number, so with room for 2 and a third
        // device arriving, the first 2 are used.
        physicalDevices.resize(result == VK_SUCCESS || result == VK_INCOMPLETE ? deviceCount : 0);
    }
    std::vector<VkPhysicalDeviceType> types;
    std::vector<VkPhysicalDeviceProperties> properties(physicalDevices.size());
    for (size_t i = 0; i < physicalDevices.size(); ++i) {
        vkGetPhysicalDeviceProperties(physicalDevices[i], &properties[i]);
        // types, properties and physicalDevices share one index, which lets the chosen index be
        // used on all three.
        types.push_back(properties[i].deviceType);
    }
    const std::optional<uint32_t> chosen = chooseVulkanPhysicalDevice(types);
    if (!chosen) {
        return;
    }
    physicalDevice = physicalDevices[*chosen];
    description.name = properties[*chosen].deviceName;
    description.vendorId = properties[*chosen].vendorID;
    description.driverVersion = properties[*chosen].driverVersion;

    // Extensions.
    uint32_t extensionCount = 0;
    std::vector<std::string> reported;
    if (vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, nullptr) == VK_SUCCESS) {
        std::vector<VkExtensionProperties> extensions(extensionCount);
        if (vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, extensions.data()) ==
            VK_SUCCESS) {
            for (uint32_t i = 0; i < extensionCount; ++i) {
                reported.emplace_back(extensions[i].extensionName);
            }
        }
    }
    // Kept in the object because the limits are needed again for the capabilities below and by
    // getSampleCountsSupported().
    vkGetPhysicalDeviceProperties(physicalDevice, &physicalDeviceProperties);
    const VulkanDeviceExtensionPlan plan = planVulkanDeviceExtensions(reported, physicalDeviceProperties.apiVersion);
    // Every missing name is reported before giving up, so one run shows the full list.
    if (!plan.classification.missing.empty()) {
        for (const std::string &name : plan.classification.missing) {
            reportRenderMessagef("Missing required extension: %s.", name.c_str());
        }
        reportRenderMessage("Unable to create device. Required extensions are missing.");
        return;
    }

    // Feature query.
    VkPhysicalDeviceScalarBlockLayoutFeatures scalarBlockLayoutFeatures = {};
    scalarBlockLayoutFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES;
    VkPhysicalDeviceDescriptorIndexingFeatures descriptorIndexingFeatures = {};
    descriptorIndexingFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES;
    VkPhysicalDevicePresentIdFeaturesKHR presentIdFeatures = {};
    presentIdFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR;
    VkPhysicalDevicePresentWaitFeaturesKHR presentWaitFeatures = {};
    presentWaitFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR;
    VkPhysicalDeviceIndexTypeUint8FeaturesEXT indexTypeUint8Features = {};
    indexTypeUint8Features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_INDEX_TYPE_UINT8_FEATURES_EXT;

    // Records the plan leaves out stay off the chain and keep their zeroed bits. With everything
    // planned, the order is present wait, present id, scalar block layout, descriptor indexing,
    // 8-bit index type.
    void *queryChain = nullptr;
    if (plan.indexTypeUint8) {
        prependToChain(queryChain, indexTypeUint8Features);
    }
    if (plan.queryDescriptorIndexing) {
        prependToChain(queryChain, descriptorIndexingFeatures);
    }
    prependToChain(queryChain, scalarBlockLayoutFeatures);
    if (plan.queryPresentFeatures) {
        prependToChain(queryChain, presentIdFeatures);
        prependToChain(queryChain, presentWaitFeatures);
    }
    VkPhysicalDeviceFeatures2 features = {};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.pNext = queryChain;
    // One call fills the core features and each chained record. The core part is later passed
    // unchanged to vkCreateDevice.
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features);

    // The creation chain, each record put at its front.
    void *createChain = nullptr;
    // These three are declared outside the branch because createChain keeps their addresses until
    // vkCreateDevice has run.
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationStructureFeatures = {};
    accelerationStructureFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR;
    VkPhysicalDeviceBufferDeviceAddressFeatures bufferDeviceAddressFeatures = {};
    bufferDeviceAddressFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES;
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rayTracingPipelineFeatures = {};
    rayTracingPipelineFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR;
    if (plan.rayTracing) {
        rtPipelineProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR;
        VkPhysicalDeviceProperties2 properties2 = {};
        properties2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
        properties2.pNext = &rtPipelineProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
        rtPipelineProperties.pNext = nullptr;

        // Only these three bits are set by hand; the records' other features, such as indirect ray
        // tracing, stay off.
        rayTracingPipelineFeatures.rayTracingPipeline = VK_TRUE;
        bufferDeviceAddressFeatures.bufferDeviceAddress = VK_TRUE;
        accelerationStructureFeatures.accelerationStructure = VK_TRUE;
        prependToChain(createChain, rayTracingPipelineFeatures);
        prependToChain(createChain, bufferDeviceAddressFeatures);
        prependToChain(createChain, accelerationStructureFeatures);
    }
    // Sample locations have properties to read but no feature record, so nothing joins the
    // creation chain here.
    if (plan.sampleLocations) {
        sampleLocationProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT;
        VkPhysicalDeviceProperties2 properties2 = {};
        properties2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
        properties2.pNext = &sampleLocationProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
        sampleLocationProperties.pNext = nullptr;
    }
    // All three bits are needed. If, say, only the variable descriptor count is unsupported, the
    // record stays off the creation chain and the capability is reported as false.
    const bool descriptorIndexing = plan.queryDescriptorIndexing &&
                                    descriptorIndexingFeatures.descriptorBindingPartiallyBound &&
                                    descriptorIndexingFeatures.descriptorBindingVariableDescriptorCount &&
                                    descriptorIndexingFeatures.runtimeDescriptorArray;
    if (descriptorIndexing) {
        prependToChain(createChain, descriptorIndexingFeatures); // every bit as reported
    }
    const bool scalarBlockLayout = scalarBlockLayoutFeatures.scalarBlockLayout;
    if (scalarBlockLayout) {
        prependToChain(createChain, scalarBlockLayoutFeatures);
    }
    // Waiting for a present names it by its id, so either feature without the other is of no use.
    const bool presentWait =
        plan.queryPresentFeatures && presentIdFeatures.presentId && presentWaitFeatures.presentWait;
    if (presentWait) {
        prependToChain(createChain, presentIdFeatures);
        prependToChain(createChain, presentWaitFeatures);
    }
    // The plan tells whether the record was queried, the bit whether the device supports the
    // feature; both must hold.
    indexTypeUint8Supported = plan.indexTypeUint8 && indexTypeUint8Features.indexTypeUint8;
    if (indexTypeUint8Supported) {
        prependToChain(createChain, indexTypeUint8Features);
    }

    // Queue families and requests.
    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, families.data());
    families.resize(familyCount);
    const VulkanQueuePlan queuePlan = planVulkanQueues(families);
    // Copies as many bytes as the destination holds, so the plan's array must have the same
    // element type and length.
    std::memcpy(queueFamilyIndices, queuePlan.familyIndices, sizeof(queueFamilyIndices));
    // Shared by all families; Vulkan reads one float per requested queue, so no count may exceed
    // the array. Raising the constant above four without adding values here would give the extra
    // queues priority 0.
    static const float priorities[VulkanMaxQueuesPerFamily] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<VkDeviceQueueCreateInfo> queueInfos;
    queues.clear();
    // Indexed by Vulkan family index, so unused families keep an empty entry. Counts of 1, 0, 2
    // give entries of 1, 0 and 2 queues, but only two creation records, for families 0 and 2.
    queues.resize(queuePlan.queueCounts.size());
    for (uint32_t family = 0; family < queuePlan.queueCounts.size(); ++family) {
        const uint32_t count = queuePlan.queueCounts[family];
        if (count == 0) {
            continue;
        }
        VkDeviceQueueCreateInfo queueInfo = {};
        queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queueInfo.queueFamilyIndex = family;
        queueInfo.queueCount = count;
        queueInfo.pQueuePriorities = priorities;
        queueInfos.push_back(queueInfo);
        queues[family] = std::vector<VulkanQueue>(count);
    }

    // Logical device.
    std::vector<const char *> extensionNames;
    // These pointers refer to the plan's own strings, so the plan must live until the device is
    // created.
    for (const std::string &name : plan.creationExtensions) {
        extensionNames.push_back(name.c_str());
    }
    VkDeviceCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    createInfo.pNext = createChain;
    createInfo.queueCreateInfoCount = uint32_t(queueInfos.size());
    createInfo.pQueueCreateInfos = queueInfos.data();
    createInfo.enabledExtensionCount = uint32_t(extensionNames.size());
    createInfo.ppEnabledExtensionNames = extensionNames.data();
    // Vulkan forbids combining this pointer with a VkPhysicalDeviceFeatures2 in the pNext chain,
    // so that record must stay out of createChain.
    createInfo.pEnabledFeatures = &features.features; // every core feature the device has
    result = vkCreateDevice(physicalDevice, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        // A failed call need not leave a usable value here; null makes release() skip the destroy.
        vk = VK_NULL_HANDLE;
        reportRenderMessagef("vkCreateDevice failed with error code 0x%X.", uint32_t(result));
        return;
    }
    // Only family and index pairs requested at creation may be fetched, and queues was sized from
    // those same counts.
    for (uint32_t family = 0; family < queues.size(); ++family) {
        for (uint32_t index = 0; index < queues[family].size(); ++index) {
            vkGetDeviceQueue(vk, family, index, &queues[family][index].vk);
        }
    }

    // Memory allocator, with the loader table's entry points.
    VulkanAllocatorCreateInfo allocatorInfo;
    allocatorInfo.physicalDevice = physicalDevice;
    allocatorInfo.device = vk;
    allocatorInfo.instance = instance;
    allocatorInfo.vulkanApiVersion = renderInterface->appInfo.apiVersion;
    // Must match the device: the buffer address feature is enabled only on the ray-tracing path
    // above.
    allocatorInfo.bufferDeviceAddress = plan.rayTracing;
    VulkanAllocatorFunctions &functions = allocatorInfo.functions;
    // With volk these names are function pointer variables filled at run time, so the allocator is
    // handed their current values.
    functions.vkGetInstanceProcAddr = vkGetInstanceProcAddr;
    functions.vkGetDeviceProcAddr = vkGetDeviceProcAddr;
    functions.vkGetPhysicalDeviceProperties = vkGetPhysicalDeviceProperties;
    functions.vkGetPhysicalDeviceMemoryProperties = vkGetPhysicalDeviceMemoryProperties;
    functions.vkAllocateMemory = vkAllocateMemory;
    functions.vkFreeMemory = vkFreeMemory;
    functions.vkMapMemory = vkMapMemory;
    functions.vkUnmapMemory = vkUnmapMemory;
    functions.vkFlushMappedMemoryRanges = vkFlushMappedMemoryRanges;
    functions.vkInvalidateMappedMemoryRanges = vkInvalidateMappedMemoryRanges;
    functions.vkBindBufferMemory = vkBindBufferMemory;
    functions.vkBindImageMemory = vkBindImageMemory;
    functions.vkGetBufferMemoryRequirements = vkGetBufferMemoryRequirements;
    functions.vkGetImageMemoryRequirements = vkGetImageMemoryRequirements;
    functions.vkCreateBuffer = vkCreateBuffer;
    functions.vkDestroyBuffer = vkDestroyBuffer;
    functions.vkCreateImage = vkCreateImage;
    functions.vkDestroyImage = vkDestroyImage;
    functions.vkCmdCopyBuffer = vkCmdCopyBuffer;
    result = createVulkanMemoryAllocator(allocatorInfo, allocator);
    if (result != VK_SUCCESS) {
        reportRenderMessagef("createVulkanMemoryAllocator failed with error code 0x%X.", uint32_t(result));
        // Unlike the earlier returns, a live device exists here and has to be destroyed.
        release();
        return;
    }

    // Description and capabilities.
    VkPhysicalDeviceMemoryProperties memoryProperties = {};
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);
    // Set before the capabilities because preferHDR is worked out from it.
    description.dedicatedVideoMemory = vulkanDedicatedVideoMemory(memoryProperties);
    capabilities.raytracing = plan.rayTracing;
    capabilities.raytracingStateUpdate = false;
    capabilities.sampleLocations = plan.sampleLocations;
    // Tells what was enabled at device creation, which takes all three bits, not just the
    // extension's presence.
    capabilities.descriptorIndexing = descriptorIndexing;
    capabilities.scalarBlockLayout = scalarBlockLayout;
    capabilities.presentWait = presentWait;
    capabilities.displayTiming = plan.displayTiming;
    capabilities.maxTextureSize = physicalDeviceProperties.limits.maxImageDimension2D;
    capabilities.unalignedBlockTextures = true; // Vulkan sizes compressed images in texels
    capabilities.preferHDR = vulkanPrefersHDR(description.dedicatedVideoMemory);
    capabilities.bindingLimits = vulkanBindingLimits(physicalDeviceProperties.limits);
    loadStoreOpNoneSupported = plan.loadStoreOpNone;
}

// Returns a reference into this object, so it must not be kept longer than the device.
const RenderDeviceCapabilities &VulkanDevice::getCapabilities() const { return capabilities; }

const RenderDeviceDescription &VulkanDevice::getDescription() const { return description; }

// Uses the limits stored by build(), so the answer depends only on them and the format.
RenderSampleCounts VulkanDevice::getSampleCountsSupported(RenderFormat format) const {
    return vulkanSampleCounts(physicalDeviceProperties.limits, format);
}

bool VulkanDevice::queryReservedA() const { return false; }

bool VulkanDevice::queryReservedB() const { return false; }

// Two steps: the list type gives a slot, and the slot holds the family that planVulkanQueues()
// picked. Slots must stay within queueFamilyIndices.
uint32_t VulkanDevice::queueFamilyIndex(RenderCommandListType type) const {
    return queueFamilyIndices[vulkanQueueTypeSlot(type)];
}

} // namespace Vexel
