#pragma once

// The Vulkan back end's entry: the interface (loader and instance) and the device (physical
// device choice, optional features, queues, logical device and memory allocator). Every Vulkan
// function is called through volk's process-wide table, filled while the interface is built.
// Only the back end and the renderer's inspector include this header.

#include <volk.h>

#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "renderer/rhi/render_interface.h"
#include "renderer/rhi/vulkan/vulkan_handle.h"
#include "renderer/rhi/vulkan/vulkan_memory_allocator.h"

namespace Vexel {

class VulkanCommandQueue;
class VulkanInterface;

// Loads the Vulkan loader library and volk's global entry points; volkInitialize by default.
using VulkanLoaderFunction = VkResult (*)();

// Replaces the loader used by later interfaces (null restores volkInitialize); returns the
// previous one. Lets tests see the path of a machine without Vulkan.
VulkanLoaderFunction setVulkanLoaderFunction(VulkanLoaderFunction loader);

// One Vulkan queue, shared by every command queue that uses it.
struct VulkanQueue {
    VkQueue vk = VK_NULL_HANDLE;
    std::mutex mutex; // serialises submission and presentation on this queue
    std::unordered_set<VulkanCommandQueue *> commandQueues;
};

class VulkanDevice : public VulkanHandleOwner<RenderDevice, VkDevice> {
public:
    VulkanInterface *renderInterface = nullptr;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties physicalDeviceProperties = {};
    std::unique_ptr<VulkanMemoryAllocator> allocator;
    uint32_t queueFamilyIndices[3] = {}; // direct, compute, copy (see vulkanQueueTypeSlot)
    std::vector<std::vector<VulkanQueue>> queues; // per queue family; empty when unused
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rtPipelineProperties = {};
    VkPhysicalDeviceSampleLocationsPropertiesEXT sampleLocationProperties = {};
    bool loadStoreOpNoneSupported = false;
    bool indexTypeUint8Supported = false; // UINT8 index buffers may be bound
    // The texture that fills texture descriptors nobody wrote, made on first use; destroyed
    // before the allocator.
    std::unique_ptr<RenderTexture> placeholderTexture;
    std::mutex placeholderMutex;

    explicit VulkanDevice(VulkanInterface *renderInterface);
    ~VulkanDevice() override;

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc &desc) override;
    std::unique_ptr<RenderShader> createShader(const void *data, uint64_t size, const char *entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc &desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc &desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc &desc,
                                                             const RenderPipeline *previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) override;
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc &desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc &desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc &desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc &desc) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &buildInfo, const RenderBottomLevelASMesh *meshes,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &buildInfo, const RenderTopLevelASInstance *instances,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo &tableInfo, const RenderShaderBindingGroups &groups,
                                   const RenderPipeline *pipeline, RenderDescriptorSet **descriptorSets,
                                   uint32_t descriptorSetCount) override;
    const RenderDeviceCapabilities &getCapabilities() const override;
    const RenderDeviceDescription &getDescription() const override;
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;
    bool queryReservedA() const override;
    bool queryReservedB() const override;

    // The queue-family index used for a command-list type.
    uint32_t queueFamilyIndex(RenderCommandListType type) const;

private:
    void build();
    void release();
};

class VulkanInterface : public RenderInterface {
public:
    VkInstance instance = VK_NULL_HANDLE;
    VkApplicationInfo appInfo = {};
    RenderInterfaceCapabilities capabilities;
    VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE; // only with validation on

    VulkanInterface();
    ~VulkanInterface() override;
    VulkanInterface(const VulkanInterface &) = delete;
    VulkanInterface &operator=(const VulkanInterface &) = delete;

    std::unique_ptr<RenderDevice> createDevice() override;
    const RenderInterfaceCapabilities &getCapabilities() const override;
    bool isValid() const override;

private:
    void build();
};

} // namespace Vexel
