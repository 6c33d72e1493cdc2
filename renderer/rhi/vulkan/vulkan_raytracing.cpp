// Ray tracing of the Vulkan back end. Every operation first checks the device's raytracing
// capability: without it the extension's entry points are missing, so the factories hand back
// objects without handles, the info setters leave their infos as they were, and the command-list
// operations record nothing.

#include "renderer/rhi/vulkan/vulkan_raytracing.h"

#include <cstring>

#include "renderer/rhi/render_report.h"
#include "renderer/rhi/vulkan/vulkan_commands.h"
#include "renderer/rhi/vulkan/vulkan_handle.h"
#include "renderer/rhi/vulkan/vulkan_interface.h"
#include "renderer/rhi/vulkan/vulkan_resources.h"
#include "renderer/rhi/vulkan/vulkan_translate.h"

namespace Vexel {

// The result goes straight into a shader stage's create info. A symbol type with no case here
// yields 0, which names no Vulkan stage, so a new symbol type needs a case here before a pipeline
// can use it.
VkShaderStageFlagBits vulkanRaytracingStage(RenderRaytracingPipelineLibrarySymbolType type) {
    using Type = RenderRaytracingPipelineLibrarySymbolType;
    switch (type) {
    case Type::RAYGEN: return VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    case Type::MISS: return VK_SHADER_STAGE_MISS_BIT_KHR;
    case Type::CLOSEST_HIT: return VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    case Type::ANY_HIT: return VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
    case Type::INTERSECTION: return VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
    case Type::CALLABLE: return VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    default: return VkShaderStageFlagBits(0);
    }
}

// Called only for meshes that have an index buffer; meshes without one get VK_INDEX_TYPE_NONE_KHR
// from the caller. A format with no case returns the MAX_ENUM sentinel, which is not an index type
// a build can use.
VkIndexType vulkanRaytracingIndexType(RenderFormat format) {
    switch (format) {
    case RenderFormat::R32_UINT: return VK_INDEX_TYPE_UINT32;
    case RenderFormat::R16_UINT: return VK_INDEX_TYPE_UINT16;
    case RenderFormat::R8_UINT: return VK_INDEX_TYPE_UINT8_EXT;
    default: return VK_INDEX_TYPE_MAX_ENUM;
    }
}

// Shared by the size queries and the recorded builds, so the same two preferences give the same
// flags in both places. That matters because the sizes Vulkan reports hold only for a build with
// matching flags.
VkBuildAccelerationStructureFlagsKHR vulkanBuildFlags(bool preferFastBuild, bool preferFastTrace) {
    VkBuildAccelerationStructureFlagsKHR flags = 0;
    if (preferFastBuild) flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
    if (preferFastTrace) flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    return flags;
}

// Gives the address of the buffer's first byte, or 0 for a null buffer. It takes no offset, so the
// offset of a RenderBufferReference has to be added by the caller. Vulkan requires the buffer to
// have been created with shader device address usage.
uint64_t vulkanBufferAddress(VulkanDevice *device, const RenderBuffer *buffer) {
    if (buffer == nullptr) return 0;
    VkBufferDeviceAddressInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO;
    info.buffer = static_cast<const VulkanBuffer *>(buffer)->vk;
    return vkGetBufferDeviceAddress(device->vk, &info);
}

namespace {

// Returns true when the caller must stop, having reported why. The command-list operations test
// the capability themselves instead, so recording on a device without it stays silent.
bool reportUnsupported(const VulkanDevice *device) {
    if (device->capabilities.raytracing) return false;
    reportRenderMessage(RaytracingUnsupportedMessage);
    return true;
}

// The returned function holds a bare device pointer, so it must not outlive the device. The
// callers here use it only within their own call.
RaytracingBufferAddress deviceAddresses(VulkanDevice *device) {
    return [device](const RenderBuffer *buffer) { return vulkanBufferAddress(device, buffer); };
}

// Wrapping the query lets the fill functions compute sizes without knowing the device. The sizes
// are asked for device builds, matching the vkCmdBuildAccelerationStructuresKHR calls below, and
// `counts` must hold one primitive count per geometry of the build info.
VulkanBuildSizesQuery deviceSizeQuery(VulkanDevice *device) {
    return [device](const VkAccelerationStructureBuildGeometryInfoKHR &buildInfo, const uint32_t *counts) {
        VkAccelerationStructureBuildSizesInfoKHR sizes = {};
        sizes.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR;
        vkGetAccelerationStructureBuildSizesKHR(device->vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR,
                                                &buildInfo, counts, &sizes);
        return sizes;
    };
}

// Per-thread list of group handles, kept between calls.
thread_local std::vector<uint8_t> t_groupHandles;

} // namespace

// Pipelines.

VulkanRaytracingPipeline::VulkanRaytracingPipeline(VulkanDevice *device, const RenderRaytracingPipelineDesc &desc)
    : VulkanPipeline(device, Type::Raytracing) {
    if (reportUnsupported(device)) return;
    // The table's stages refer back to the symbols and libraries of `desc`, so `desc` has to stay
    // alive until the pipeline has been created.
    VulkanRaytracingProgramTable table = buildVulkanRaytracingProgramTable(desc);
    // One record per stage, because each symbol has its own constants. The vector gets its full
    // size up front: the stage infos keep the pointers returned by build(), so no record may move
    // or die before the create call.
    std::vector<VulkanSpecialization> specializations(table.stages.size());
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    stages.reserve(table.stages.size());
    // Stages are appended in table order and none is skipped, because the groups name their
    // shaders by position in this list: a closestHitShader of 2 means stages[2].
    for (size_t i = 0; i < table.stages.size(); i++) {
        const RaytracingStage &stage = table.stages[i];
        VkPipelineShaderStageCreateInfo info = {};
        info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        info.stage = vulkanRaytracingStage(stage.type);
        info.module = static_cast<const VulkanShader *>(desc.libraries[stage.libraryIndex].shader)->vk;
        // Only the pointer is kept. The name must match an entry point in the library's shader
        // module and must stay valid until the create call.
        info.pName = stage.symbol->importName;
        info.pSpecializationInfo =
            specializations[i].build(stage.symbol->specConstants, stage.symbol->specConstantsCount);
        stages.push_back(info);
    }
    std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
    groups.reserve(table.groups.size());
    for (const RaytracingShaderGroup &group : table.groups) {
        VkRayTracingShaderGroupCreateInfoKHR info = {};
        info.sType = VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR;
        // Only two kinds of group are produced: a triangle hit group, or a general group, which
        // Vulkan uses for one ray generation, miss or callable shader.
        info.type = group.triangles ? VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR
                                    : VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
        // The four indices are copied without translation, so a slot with no shader must already
        // hold VK_SHADER_UNUSED_KHR in the table; a 0 would select the first stage.
        info.generalShader = group.generalShader;
        info.closestHitShader = group.closestHitShader;
        info.anyHitShader = group.anyHitShader;
        info.intersectionShader = group.intersectionShader;
        groups.push_back(info);
    }
    VkRayTracingPipelineCreateInfoKHR createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR;
    createInfo.stageCount = uint32_t(stages.size());
    createInfo.pStages = stages.data();
    createInfo.groupCount = uint32_t(groups.size());
    createInfo.pGroups = groups.data();
    // Passed on without clamping; Vulkan requires it to be no more than the device's
    // maxRayRecursionDepth.
    createInfo.maxPipelineRayRecursionDepth = desc.maxRecursionDepth;
    createInfo.layout = static_cast<const VulkanPipelineLayout *>(desc.pipelineLayout)->vk;
    // Moving the programs out is fine at this point because the create info refers only to the
    // local stages and groups. As it happens before creation, getProgram still finds names when
    // the create call fails.
    programs = std::move(table.programs);
    // With no deferred operation the pipeline is compiled during this call, so the result is final
    // and the local arrays can go away afterwards. No pipeline cache is used.
    const VkResult result =
        vkCreateRayTracingPipelinesKHR(device->vk, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        vk = VK_NULL_HANDLE;
        reportRenderMessagef("vkCreateRayTracingPipelinesKHR failed with error code 0x%X.", uint32_t(result));
        return;
    }
    // Set only after success. setShaderBindingTableInfo uses it both to size its handle list and
    // as the number of groups to query, so it must equal the group count the pipeline was created
    // with.
    groupCount = uint32_t(groups.size());
}

// Resolves the name against the programs stored by the constructor; on a device without ray
// tracing that step is not reached, so there are none to find.
RenderPipelineProgram VulkanRaytracingPipeline::getProgram(const std::string &name) const {
    return {findRaytracingProgram(programs, name)};
}

// Acceleration structures.

VulkanAccelerationStructure::VulkanAccelerationStructure(VulkanDevice *device,
                                                         const RenderAccelerationStructureDesc &desc)
    : device(device), type(desc.type) {
    if (reportUnsupported(device)) return;
    VkAccelerationStructureCreateInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR;
    info.buffer = desc.buffer.ref != nullptr ? static_cast<const VulkanBuffer *>(desc.buffer.ref)->vk : VK_NULL_HANDLE;
    // The structure lives inside the caller's buffer, which must outlast it. Vulkan requires the
    // offset to be a multiple of 256, and the size should be at least the
    // accelerationStructureSize reported in the build info.
    info.offset = desc.buffer.offset;
    info.size = desc.size;
    info.type = desc.type == RenderAccelerationStructureType::TOP_LEVEL ? VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR
                                                                         : VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    createVulkanHandle(vkCreateAccelerationStructureKHR, "vkCreateAccelerationStructureKHR", device->vk, info, vk);
}

// Releases the handle only; the buffer that holds the structure's data is left to whoever created
// it.
VulkanAccelerationStructure::~VulkanAccelerationStructure() {
    destroyVulkanHandle(vkDestroyAccelerationStructureKHR, device->vk, vk);
}

// Descriptor sets: a structure without a handle (a device without ray tracing) writes nothing.
void VulkanDescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                   const RenderAccelerationStructure *accelerationStructure) {
    const auto *structure = static_cast<const VulkanAccelerationStructure *>(accelerationStructure);
    // A null structure is skipped as well, so the descriptor keeps whatever was written to it
    // before.
    if (structure == nullptr || structure->vk == VK_NULL_HANDLE) return;
    VkWriteDescriptorSetAccelerationStructureKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR;
    info.accelerationStructureCount = 1;
    // Points at the handle stored in the structure object, so that object must stay alive until
    // write() returns.
    info.pAccelerationStructures = &structure->vk;
    // The buffer, image and texel view arguments are null because Vulkan reads acceleration
    // structure descriptors from the record chained to the write, passed here as the last
    // argument.
    write(descriptorIndex, nullptr, nullptr, nullptr, &info);
}

// Build infos.

void fillVulkanBottomLevelInfo(RenderBottomLevelASBuildInfo &info, const RenderBottomLevelASMesh *meshes,
                               uint32_t meshCount, bool preferFastBuild, bool preferFastTrace,
                               const RaytracingBufferAddress &address, const VulkanBuildSizesQuery &query) {
    // buildData is one block: all geometry records first, then one 32-bit primitive count per
    // mesh. With 96-byte records, as on 64-bit platforms, three meshes put the counts at byte 288
    // and make the block 300 bytes long. vulkanBottomLevelPrimitiveCounts repeats this arithmetic,
    // so the two must change together.
    const size_t geometryBytes = sizeof(VkAccelerationStructureGeometryKHR) * meshCount;
    info.buildData.assign(geometryBytes + sizeof(uint32_t) * meshCount, 0);
    // Both pointers lead into buildData and would dangle if it were resized, so the block gets its
    // final size before they are taken.
    auto *geometries = reinterpret_cast<VkAccelerationStructureGeometryKHR *>(info.buildData.data());
    auto *counts = reinterpret_cast<uint32_t *>(info.buildData.data() + geometryBytes);
    uint32_t total = 0;
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh &mesh = meshes[i];
        VkAccelerationStructureGeometryKHR geometry = {};
        geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
        geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        // Makes Vulkan call the any-hit shader at most once per primitive for a ray. Opaque meshes
        // skip any-hit shaders altogether unless the ray or instance overrides that.
        geometry.flags = VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR;
        if (mesh.isOpaque) geometry.flags |= VK_GEOMETRY_OPAQUE_BIT_KHR;
        VkAccelerationStructureGeometryTrianglesDataKHR &triangles = geometry.geometry.triangles;
        triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
        triangles.vertexFormat = toVk(mesh.vertexFormat);
        triangles.vertexData.deviceAddress = raytracingAddress(address, mesh.vertexBuffer);
        triangles.vertexStride = mesh.vertexStride;
        // Vulkan wants the highest vertex index, not the count: 24 vertices give 23. The test
        // keeps an empty mesh at 0 instead of wrapping to 0xFFFFFFFF.
        triangles.maxVertex = mesh.vertexCount > 0 ? mesh.vertexCount - 1 : 0;
        if (mesh.indexBuffer.ref != nullptr) {
            triangles.indexType = vulkanRaytracingIndexType(mesh.indexFormat);
            triangles.indexData.deviceAddress = raytracingAddress(address, mesh.indexBuffer);
        } else {
            // Without indices, consecutive vertices form the triangles, and the index address
            // stays 0 from the initialisation.
            triangles.indexType = VK_INDEX_TYPE_NONE_KHR;
        }
        std::memcpy(&geometries[i], &geometry, sizeof(geometry));
        const uint32_t count = raytracingPrimitiveCount(mesh);
        std::memcpy(&counts[i], &count, sizeof(count));
        total += count;
    }
    VkAccelerationStructureBuildGeometryInfoKHR buildInfo = {};
    buildInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    buildInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    buildInfo.flags = vulkanBuildFlags(preferFastBuild, preferFastTrace);
    buildInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    buildInfo.geometryCount = meshCount;
    // The query reads the same records that buildBottomLevelAS later records from, so the sizes
    // and the build describe the same geometry. Destination and scratch stay unset because a size
    // query does not need them.
    buildInfo.pGeometries = geometries;
    const VkAccelerationStructureBuildSizesInfoKHR sizes = query(buildInfo, counts);
    info.meshCount = meshCount;
    info.primitiveCount = total;
    // The preferences are stored because buildBottomLevelAS derives its flags from them again;
    // changing them after this point would make the sizes below invalid for the build.
    info.preferFastBuild = preferFastBuild;
    info.preferFastTrace = preferFastTrace;
    info.scratchSize = alignRaytracingSize(sizes.buildScratchSize);
    info.accelerationStructureSize = alignRaytracingSize(sizes.accelerationStructureSize);
}

// Valid only for an info filled by fillVulkanBottomLevelInfo, and only while its buildData is
// unchanged. The records hold device addresses and no pointers into the block, so a copied info
// works from its own data.
const VkAccelerationStructureGeometryKHR *vulkanBottomLevelGeometries(const RenderBottomLevelASBuildInfo &info) {
    return reinterpret_cast<const VkAccelerationStructureGeometryKHR *>(info.buildData.data());
}

// The offset comes from info.meshCount, which must therefore still be the count the block was laid
// out with; another value would read geometry bytes as counts or run past the end.
const uint32_t *vulkanBottomLevelPrimitiveCounts(const RenderBottomLevelASBuildInfo &info) {
    return reinterpret_cast<const uint32_t *>(info.buildData.data() +
                                              sizeof(VkAccelerationStructureGeometryKHR) * info.meshCount);
}

namespace {

// Used with address 0 for the size query and with the real instance buffer for the build. With
// arrayOfPointers false, that buffer must hold the instance records themselves, back to back,
// rather than addresses of them.
VkAccelerationStructureGeometryKHR instancesGeometry(VkDeviceAddress data) {
    VkAccelerationStructureGeometryKHR geometry = {};
    geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    geometry.geometry.instances.data.deviceAddress = data;
    return geometry;
}

} // namespace

// Vulkan reads the instance buffer as an array of its own record type, so a different size would
// shift every instance after the first. Only the size is checked here; the field order must be
// kept in step by hand.
static_assert(sizeof(VkAccelerationStructureInstanceKHR) == sizeof(RaytracingInstanceRecord));

void fillVulkanTopLevelInfo(RenderTopLevelASBuildInfo &info, const RenderTopLevelASInstance *instances,
                            uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace,
                            const RaytracingBufferAddress &address, const VulkanBuildSizesQuery &query) {
    fillTopLevelInstances(info, instances, instanceCount, preferFastBuild, preferFastTrace, address, false);
    // The size depends on the number of instances and not on their contents, so no instance buffer
    // has to exist yet. This geometry is local and serves the query only; buildTopLevelAS makes
    // its own.
    const VkAccelerationStructureGeometryKHR geometry = instancesGeometry(0);
    VkAccelerationStructureBuildGeometryInfoKHR buildInfo = {};
    buildInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    buildInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    buildInfo.flags = vulkanBuildFlags(preferFastBuild, preferFastTrace);
    buildInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    buildInfo.geometryCount = 1;
    buildInfo.pGeometries = &geometry;
    // A top-level structure has a single geometry whose primitives are the instances, so the
    // address of instanceCount serves as the one-element count array.
    const VkAccelerationStructureBuildSizesInfoKHR sizes = query(buildInfo, &instanceCount);
    info.scratchSize = alignRaytracingSize(sizes.buildScratchSize);
    info.accelerationStructureSize = alignRaytracingSize(sizes.accelerationStructureSize);
}

// Device operations.

std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc &desc,
                                                                       const RenderPipeline *) {
    // The base pipeline argument is ignored. The caller gets an object even when creation fails,
    // and failure shows as a null handle inside it.
    return std::make_unique<VulkanRaytracingPipeline>(this, desc);
}

std::unique_ptr<RenderAccelerationStructure> VulkanDevice::createAccelerationStructure(
    const RenderAccelerationStructureDesc &desc) {
    return std::make_unique<VulkanAccelerationStructure>(this, desc);
}

void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &buildInfo,
                                             const RenderBottomLevelASMesh *meshes, uint32_t meshCount,
                                             bool preferFastBuild, bool preferFastTrace) {
    if (reportUnsupported(this)) return;
    // Both helper functions are temporaries that live until the call returns, which suffices
    // because the sizes are computed during it.
    fillVulkanBottomLevelInfo(buildInfo, meshes, meshCount, preferFastBuild, preferFastTrace, deviceAddresses(this),
                              deviceSizeQuery(this));
}

void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &buildInfo,
                                          const RenderTopLevelASInstance *instances, uint32_t instanceCount,
                                          bool preferFastBuild, bool preferFastTrace) {
    if (reportUnsupported(this)) return;
    fillVulkanTopLevelInfo(buildInfo, instances, instanceCount, preferFastBuild, preferFastTrace,
                           deviceAddresses(this), deviceSizeQuery(this));
}

void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo &tableInfo,
                                             const RenderShaderBindingGroups &groups, const RenderPipeline *pipeline,
                                             RenderDescriptorSet **, uint32_t) {
    if (reportUnsupported(this)) return;
    // The cast is unchecked: the pipeline must be non-null and made by createRaytracingPipeline.
    const auto *raytracingPipeline = static_cast<const VulkanRaytracingPipeline *>(pipeline);
    const uint32_t handleSize = rtPipelineProperties.shaderGroupHandleSize;
    // One handle per group, tightly packed: with 32-byte handles and 5 groups the list is 160
    // bytes, and group 3 starts at byte 96. Reusing the thread's list saves an allocation when its
    // capacity is already enough.
    t_groupHandles.assign(size_t(handleSize) * raytracingPipeline->groupCount, 0);
    const VkResult result = vkGetRayTracingShaderGroupHandlesKHR(
        vk, raytracingPipeline->vk, 0, raytracingPipeline->groupCount, t_groupHandles.size(), t_groupHandles.data());
    // On failure tableInfo is left untouched, so it may still describe an earlier table.
    if (result != VK_SUCCESS) {
        reportRenderMessagef("vkGetRayTracingShaderGroupHandlesKHR failed with error code 0x%X.", uint32_t(result));
        return;
    }
    // Size and alignments are separate because Vulkan constrains them separately: the stride
    // between records must be a multiple of the handle alignment, and each region must start at a
    // multiple of the base alignment.
    const VulkanShaderBindingProperties properties = {handleSize, rtPipelineProperties.shaderGroupHandleAlignment,
                                                      rtPipelineProperties.shaderGroupBaseAlignment};
    fillVulkanShaderBindingTable(tableInfo, groups, properties, t_groupHandles);
}

// Command-list operations.

void VulkanCommandList::buildBottomLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
                                           RenderBufferReference scratchBuffer,
                                           const RenderBottomLevelASBuildInfo &buildInfo) {
    if (!device->capabilities.raytracing) return;
    // Vulkan does not allow acceleration structure builds inside a render pass, so an open one is
    // ended first.
    endActiveRenderPass();
    VkAccelerationStructureBuildGeometryInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    info.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    info.flags = vulkanBuildFlags(buildInfo.preferFastBuild, buildInfo.preferFastTrace);
    info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    info.dstAccelerationStructure = static_cast<const VulkanAccelerationStructure *>(dstAccelerationStructure)->vk;
    info.geometryCount = buildInfo.meshCount;
    // Vulkan reads the geometry and range arrays while recording, so buildInfo may go away after
    // this call. The vertex, index and scratch buffers must stay alive until the GPU has run the
    // build.
    info.pGeometries = vulkanBottomLevelGeometries(buildInfo);
    // The scratch buffer must offer at least buildInfo.scratchSize bytes from this offset on.
    info.scratchData.deviceAddress = raytracingAddress(deviceAddresses(device), scratchBuffer);
    // One range per geometry, each with that mesh's primitive count.
    std::vector<VkAccelerationStructureBuildRangeInfoKHR> ranges(buildInfo.meshCount);
    const uint32_t *counts = vulkanBottomLevelPrimitiveCounts(buildInfo);
    for (uint32_t i = 0; i < buildInfo.meshCount; i++) {
        // Only the primitive count is set; the offsets and first vertex stay 0, so each mesh is
        // read from the start of its own addresses.
        std::memcpy(&ranges[i].primitiveCount, &counts[i], sizeof(uint32_t));
    }
    // The command takes an array with one range pointer per build. There is one build, so the
    // address of this single pointer is that array.
    const VkAccelerationStructureBuildRangeInfoKHR *rangePointer = ranges.data();
    vkCmdBuildAccelerationStructuresKHR(vk, 1, &info, &rangePointer);
}

void VulkanCommandList::buildTopLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
                                        RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                        const RenderTopLevelASBuildInfo &buildInfo) {
    if (!device->capabilities.raytracing) return;
    endActiveRenderPass();
    const RaytracingBufferAddress addresses = deviceAddresses(device);
    // The instance records must be in this buffer by the time the GPU runs the build; nothing here
    // uploads them from buildInfo.
    const VkAccelerationStructureGeometryKHR geometry = instancesGeometry(raytracingAddress(addresses, instancesBuffer));
    VkAccelerationStructureBuildGeometryInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    info.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    info.flags = vulkanBuildFlags(buildInfo.preferFastBuild, buildInfo.preferFastTrace);
    info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    info.dstAccelerationStructure = static_cast<const VulkanAccelerationStructure *>(dstAccelerationStructure)->vk;
    info.geometryCount = 1;
    info.pGeometries = &geometry;
    info.scratchData.deviceAddress = raytracingAddress(addresses, scratchBuffer);
    VkAccelerationStructureBuildRangeInfoKHR range = {};
    // Must not exceed the instance count the sizes were queried with, or the structure and scratch
    // buffer may be too small.
    range.primitiveCount = buildInfo.instanceCount;
    const VkAccelerationStructureBuildRangeInfoKHR *rangePointer = &range;
    // No barrier is added at this point, so the caller must make sure that builds of the
    // referenced bottom-level structures have finished first.
    vkCmdBuildAccelerationStructuresKHR(vk, 1, &info, &rangePointer);
}

void VulkanCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
                                  RenderBufferReference shaderBindingTable,
                                  const RenderShaderBindingGroupsInfo &shaderBindingGroupsInfo) {
    if (!device->capabilities.raytracing) return;
    const uint64_t tableAddress = raytracingAddress(deviceAddresses(device), shaderBindingTable);
    // The order of the four regions matters, as they are passed on by position: Vulkan takes them
    // as ray generation, miss, hit and callable.
    const std::array<RaytracingRegion, 4> regions = vulkanTraceRaysRegions(tableAddress, shaderBindingGroupsInfo);
    VkStridedDeviceAddressRegionKHR vkRegions[4] = {};
    // The initialiser follows the member order of the Vulkan struct, address, stride, then size.
    // Stride and size have the same type, so swapping them would still compile.
    for (int i = 0; i < 4; i++) vkRegions[i] = {regions[i].address, regions[i].stride, regions[i].size};
    vkCmdTraceRaysKHR(vk, &vkRegions[0], &vkRegions[1], &vkRegions[2], &vkRegions[3], width, height, depth);
}

} // namespace Vexel
