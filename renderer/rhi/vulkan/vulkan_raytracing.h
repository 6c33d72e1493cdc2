#pragma once

// Ray tracing on Vulkan: pipelines with their program tables, acceleration structures, and the
// build-info fills, which take the device's size query as a function so they run without one.

#include <volk.h>

#include <functional>

#include "renderer/rhi/raytracing_layout.h"
#include "renderer/rhi/vulkan/vulkan_handle.h"
#include "renderer/rhi/vulkan/vulkan_pipelines.h"

namespace Vexel {

class VulkanRaytracingPipeline : public VulkanPipeline {
public:
    RaytracingProgramMap programs; // program name -> shader-group index
    uint32_t groupCount = 0;

    // A device without ray tracing gets a pipeline without a handle.
    VulkanRaytracingPipeline(VulkanDevice *device, const RenderRaytracingPipelineDesc &desc);
    RenderPipelineProgram getProgram(const std::string &name) const override;
};

class VulkanAccelerationStructure : public VulkanHandleOwner<RenderAccelerationStructure, VkAccelerationStructureKHR> {
public:
    VulkanDevice *device = nullptr;
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;

    VulkanAccelerationStructure(VulkanDevice *device, const RenderAccelerationStructureDesc &desc);
    ~VulkanAccelerationStructure() override;
};

VkShaderStageFlagBits vulkanRaytracingStage(RenderRaytracingPipelineLibrarySymbolType type); // 0 when none
VkIndexType vulkanRaytracingIndexType(RenderFormat format);                                  // MAX_ENUM when none

// The device's build-size query: the build geometry info and one maximum primitive count per
// geometry.
using VulkanBuildSizesQuery = std::function<VkAccelerationStructureBuildSizesInfoKHR(
    const VkAccelerationStructureBuildGeometryInfoKHR &buildInfo, const uint32_t *maxPrimitiveCounts)>;

// The bottom-level info's bytes: meshCount geometry records followed by each mesh's primitive
// count, so a build passes one range per geometry.
void fillVulkanBottomLevelInfo(RenderBottomLevelASBuildInfo &info, const RenderBottomLevelASMesh *meshes,
                               uint32_t meshCount, bool preferFastBuild, bool preferFastTrace,
                               const RaytracingBufferAddress &address, const VulkanBuildSizesQuery &query);
const VkAccelerationStructureGeometryKHR *vulkanBottomLevelGeometries(const RenderBottomLevelASBuildInfo &info);
const uint32_t *vulkanBottomLevelPrimitiveCounts(const RenderBottomLevelASBuildInfo &info);

void fillVulkanTopLevelInfo(RenderTopLevelASBuildInfo &info, const RenderTopLevelASInstance *instances,
                            uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace,
                            const RaytracingBufferAddress &address, const VulkanBuildSizesQuery &query);

VkBuildAccelerationStructureFlagsKHR vulkanBuildFlags(bool preferFastBuild, bool preferFastTrace);

// The device address of a buffer (0 for none).
uint64_t vulkanBufferAddress(VulkanDevice *device, const RenderBuffer *buffer);

} // namespace Vexel
