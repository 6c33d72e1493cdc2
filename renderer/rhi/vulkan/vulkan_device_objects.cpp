// The device's object factories that the back end does not make yet: they hand out no object
// (callers check for null before use) and the build-info operations leave the info unchanged.

#include "renderer/rhi/vulkan/vulkan_interface.h"

namespace Vexel {

std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc &,
                                                                       const RenderPipeline *) {
    return nullptr;
}

std::unique_ptr<RenderAccelerationStructure> VulkanDevice::createAccelerationStructure(
    const RenderAccelerationStructureDesc &) {
    return nullptr;
}

void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &, const RenderBottomLevelASMesh *, uint32_t,
                                             bool, bool) {}

void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &, const RenderTopLevelASInstance *, uint32_t,
                                          bool, bool) {}

void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo &, const RenderShaderBindingGroups &,
                                             const RenderPipeline *, RenderDescriptorSet **, uint32_t) {}

} // namespace Vexel
