#pragma once

// The Vulkan back end's binding model and pipeline objects: descriptor sets with their layouts
// and pools, pipeline layouts, shader modules, compute and graphics pipelines, and the render
// passes graphics pipelines are built against. Included by the back end and the renderer's
// inspector only.

#include <volk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "renderer/rhi/render_interface.h"
#include "renderer/rhi/vulkan/vulkan_handle.h"

namespace Vexel {

class VulkanDevice;

// What a descriptor-set description becomes in Vulkan. With descriptor indexing a boundless last
// range keeps its own count as the binding's upper bound and is allocated with a variable count;
// without it, the range becomes a fixed binding of max(1, boundless range size) descriptors.
struct VulkanDescriptorSetLayoutPlan {
    struct Range {
        uint32_t firstIndex = 0;   // flat index of its first descriptor
        uint32_t count = 0;        // descriptors the set holds for it
        uint32_t bindingIndex = 0; // position of its binding in the binding list
    };
    std::vector<VkDescriptorSetLayoutBinding> bindings; // immutable-sampler pointers not yet set
    std::vector<uint32_t> immutableSamplerStart;        // per binding, into immutableSamplers; ~0u: none
    std::vector<VkSampler> immutableSamplers;
    std::vector<VkDescriptorBindingFlags> bindingFlags; // empty: no flags are chained
    std::vector<Range> ranges;
    uint32_t descriptorCount = 0;                 // every descriptor the set holds
    std::map<VkDescriptorType, uint32_t> poolSizes;
    uint32_t variableDescriptorCount = 0;         // allocated for the boundless range; 0: none
    bool fillWithPlaceholders = false;            // a fixed boundless TEXTURE range
};

VulkanDescriptorSetLayoutPlan planVulkanDescriptorSetLayout(const RenderDescriptorSetDesc &desc,
                                                            bool descriptorIndexing);

// A set layout and the flat-index map of its descriptors, owned by the set or pipeline layout
// that made it.
struct VulkanDescriptorSetLayout {
    VkDescriptorSetLayout vk = VK_NULL_HANDLE;
    VulkanDescriptorSetLayoutPlan plan;
    VulkanDevice *device = nullptr;

    VulkanDescriptorSetLayout(VulkanDevice *device, const RenderDescriptorSetDesc &desc);
    ~VulkanDescriptorSetLayout();
    VulkanDescriptorSetLayout(const VulkanDescriptorSetLayout &) = delete;
    VulkanDescriptorSetLayout &operator=(const VulkanDescriptorSetLayout &) = delete;
};

class VulkanDescriptorSet : public VulkanHandleOwner<RenderDescriptorSet, VkDescriptorSet> {
public:
    std::unique_ptr<VulkanDescriptorSetLayout> setLayout;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE; // sized for exactly this set
    VulkanDevice *device = nullptr;

    VulkanDescriptorSet(VulkanDevice *device, const RenderDescriptorSetDesc &desc);
    ~VulkanDescriptorSet() override;

    void setBuffer(uint32_t descriptorIndex, const RenderBuffer *buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView *bufferStructuredView,
                   const RenderBufferFormattedView *bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture *texture, RenderTextureLayout textureLayout,
                    const RenderTextureView *textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler *sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure *accelerationStructure) override;

    // Binding and array element of a flat index; false (reported) past the set's descriptors.
    bool locate(uint32_t descriptorIndex, uint32_t &binding, uint32_t &arrayElement,
                VkDescriptorType &type) const;

private:
    void write(uint32_t descriptorIndex, const VkDescriptorBufferInfo *bufferInfo,
               const VkDescriptorImageInfo *imageInfo, const VkBufferView *texelView, const void *next);
};

// The buffer range a setBuffer call binds: a formatted view binds from offset 0, a structured
// view from its first element; a size of 0 binds the rest of the buffer from there.
VkDescriptorBufferInfo vulkanDescriptorBufferInfo(const RenderBuffer *buffer, uint64_t bufferSize,
                                                  const RenderBufferStructuredView *structuredView,
                                                  const RenderBufferFormattedView *formattedView);

class VulkanPipelineLayout : public VulkanHandleOwner<RenderPipelineLayout, VkPipelineLayout> {
public:
    std::vector<VkPushConstantRange> pushConstantRanges;
    std::vector<std::unique_ptr<VulkanDescriptorSetLayout>> descriptorSetLayouts;
    VulkanDevice *device = nullptr;

    VulkanPipelineLayout(VulkanDevice *device, const RenderPipelineLayoutDesc &desc);
    ~VulkanPipelineLayout() override;
};

class VulkanShader : public VulkanHandleOwner<RenderShader, VkShaderModule> {
public:
    std::string entryPointName; // empty when none was given
    VulkanDevice *device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;

    VulkanShader(VulkanDevice *device, const void *data, uint64_t size, const char *entryPointName,
                 RenderShaderFormat format);
    ~VulkanShader() override;
};

class VulkanPipeline : public VulkanHandleOwner<RenderPipeline, VkPipeline> {
public:
    enum class Type : uint32_t { Unknown = 0, Compute = 1, Graphics = 2, Raytracing = 3 };

    VulkanDevice *device = nullptr;
    Type type = Type::Unknown;

    VulkanPipeline(VulkanDevice *device, Type type);
    ~VulkanPipeline() override;
};

class VulkanComputePipeline : public VulkanPipeline {
public:
    VulkanComputePipeline(VulkanDevice *device, const RenderComputePipelineDesc &desc);
    RenderPipelineProgram getProgram(const std::string &name) const override;
};

// One specialisation record for every stage of a pipeline: entry i is constant `index` at
// offset 4*i.
struct VulkanSpecialization {
    std::vector<VkSpecializationMapEntry> entries;
    std::vector<uint32_t> data;
    VkSpecializationInfo info = {};

    // Null when there are no constants.
    const VkSpecializationInfo *build(const RenderSpecConstant *constants, uint32_t count);
};

// A sample-location grid value (-8..7) on one axis of the device's coordinate range.
float vulkanSampleLocationCoordinate(int8_t value, float rangeMin, float rangeMax);

// Every state record of a graphics pipeline, linked to each other; built in place.
struct VulkanGraphicsPipelineState {
    VulkanSpecialization specialization;
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    std::vector<VkVertexInputBindingDescription> vertexBindings;
    std::vector<VkVertexInputAttributeDescription> vertexAttributes;
    VkPipelineVertexInputStateCreateInfo vertexInput = {};
    VkPipelineInputAssemblyStateCreateInfo inputAssembly = {};
    VkPipelineViewportStateCreateInfo viewport = {};
    VkPipelineRasterizationStateCreateInfo rasterization = {};
    std::vector<VkSampleLocationEXT> sampleLocations;
    VkSampleLocationsInfoEXT sampleLocationsInfo = {};
    VkPipelineSampleLocationsStateCreateInfoEXT sampleLocationsState = {};
    VkPipelineMultisampleStateCreateInfo multisample = {};
    std::vector<VkPipelineColorBlendAttachmentState> blendAttachments;
    VkPipelineColorBlendStateCreateInfo colorBlend = {};
    VkPipelineDepthStencilStateCreateInfo depthStencil = {};
    VkDynamicState dynamicStates[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic = {};
    std::vector<VkFormat> colorFormats;
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    VkGraphicsPipelineCreateInfo createInfo = {}; // render pass left to the caller

    // sampleLocationRange: the device's sample-location coordinate range.
    VulkanGraphicsPipelineState(const RenderGraphicsPipelineDesc &desc, const float sampleLocationRange[2]);
    VulkanGraphicsPipelineState(const VulkanGraphicsPipelineState &) = delete;
    VulkanGraphicsPipelineState &operator=(const VulkanGraphicsPipelineState &) = delete;
};

class VulkanGraphicsPipeline : public VulkanPipeline {
public:
    VkRenderPass renderPass = VK_NULL_HANDLE; // owned

    VulkanGraphicsPipeline(VulkanDevice *device, const RenderGraphicsPipelineDesc &desc);
    ~VulkanGraphicsPipeline() override;
    RenderPipelineProgram getProgram(const std::string &name) const override;
};

// A render pass of colour attachments (load, store, COLOR_ATTACHMENT_OPTIMAL) and an optional
// depth attachment (VK_FORMAT_UNDEFINED for none), one subpass; owned by the caller. Null (and
// reported) on failure.
VkRenderPass createVulkanRenderPass(VulkanDevice *device, const VkFormat *colorAttachmentFormats,
                                    uint32_t colorAttachmentFormatsCount, VkFormat depthAttachmentFormat,
                                    VkSampleCountFlagBits sampleCount);

// A descriptor pool of at most one set with one pool size per entry, in the map's order; owned by
// the caller. Null (and reported) on failure.
VkDescriptorPool createVulkanDescriptorPool(VulkanDevice *device,
                                            const std::map<VkDescriptorType, uint32_t> &poolSizes);

} // namespace Vexel
