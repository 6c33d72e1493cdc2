// The device's factories of resources, descriptor sets, layouts, shaders and pipelines.

#include "renderer/rhi/vulkan/vulkan_interface.h"
#include "renderer/rhi/vulkan/vulkan_pipelines.h"
#include "renderer/rhi/vulkan/vulkan_resources.h"

namespace Vexel {

// As in the other factories here, make_unique never returns null, so a non-null result does not
// show that the Vulkan object was made. The ray-tracing factories of this class differ in that
// they return null.
std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc &desc) {
    return std::make_unique<VulkanDescriptorSet>(this, desc);
}

// Hands data, size and entryPointName on without checking or copying them, so they must be valid
// at least until the constructor returns.
std::unique_ptr<RenderShader> VulkanDevice::createShader(const void *data, uint64_t size, const char *entryPointName,
                                                         RenderShaderFormat format) {
    return std::make_unique<VulkanShader>(this, data, size, entryPointName, format);
}

std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc &desc) {
    return std::make_unique<VulkanSampler>(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc &desc) {
    return std::make_unique<VulkanComputePipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) {
    return std::make_unique<VulkanGraphicsPipeline>(this, desc);
}

// The second constructor argument is null, as in createTexture, leaving the device and desc as the
// only inputs.
std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc &desc) {
    return std::make_unique<VulkanBuffer>(this, nullptr, desc);
}

std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc &desc) {
    return std::make_unique<VulkanTexture>(this, nullptr, desc);
}

// Like its siblings, the pool is given this device as a raw pointer, which conveys no ownership
// and does not extend the device's life.
std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc &desc) {
    return std::make_unique<VulkanPool>(this, desc);
}

std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc &desc) {
    return std::make_unique<VulkanPipelineLayout>(this, desc);
}

std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc &desc) {
    return std::make_unique<VulkanFramebuffer>(this, desc);
}

} // namespace Vexel
