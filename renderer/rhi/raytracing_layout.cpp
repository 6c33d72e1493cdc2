/*
 * Turns pipeline descriptions into program indices, and those indices into shader binding tables,
 * instance records and dispatch regions. The two program builders fix the numbering: a program
 * index is a position in groups for Vulkan and in programNames for Direct3D 12. The table fills
 * take handles or identifiers in that same order, lay the groups out through layOutGroups and copy
 * one record per program. The region functions then read the offsets, strides and sizes stored in
 * the info, so a table has to be filled before its regions are computed.
 */
#include "renderer/rhi/raytracing_layout.h"

#include <algorithm>
#include <cstring>

#include "renderer/rhi/render_report.h"

namespace Vexel {

uint32_t findRaytracingProgram(const RaytracingProgramMap &programs, const std::string &name) {
    auto found = programs.find(name);
    return found != programs.end() ? found->second : RaytracingProgramNotFound;
}

namespace {

const char *programName(const RenderRaytracingPipelineLibrarySymbol &symbol) {
    return symbol.exportName != nullptr ? symbol.exportName : symbol.importName;
}

} // namespace

// Works in two passes, because a hit group may name a shader from any library: stageOfName has to
// be complete before the hit groups are resolved. General groups therefore come first in the
// numbering. Symbols raygen, miss and chit plus one hit group over chit give stages 0, 1 and 2,
// general groups 0 and 1, and hit group 2 with closestHitShader 2.
VulkanRaytracingProgramTable buildVulkanRaytracingProgramTable(const RenderRaytracingPipelineDesc &desc) {
    using Type = RenderRaytracingPipelineLibrarySymbolType;
    VulkanRaytracingProgramTable table;
    std::unordered_map<std::string, uint32_t> stageOfName;
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary &library = desc.libraries[l];
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            const RenderRaytracingPipelineLibrarySymbol &symbol = library.symbols[s];
            const std::string name = programName(symbol) != nullptr ? programName(symbol) : "";
            const uint32_t stageIndex = uint32_t(table.stages.size());
            // The stage keeps a pointer into the description's symbol array, so that array must
            // outlive the use of the table.
            table.stages.push_back({symbol.type, l, &symbol});
            // When two symbols share a name, the later one wins the lookup, while both keep their
            // stages.
            stageOfName[name] = stageIndex;
            if (symbol.type == Type::RAYGEN || symbol.type == Type::MISS || symbol.type == Type::CALLABLE) {
                RaytracingShaderGroup group;
                group.generalShader = stageIndex;
                table.programs[name] = uint32_t(table.groups.size());
                table.groups.push_back(group);
            }
        }
    }
    auto stageOf = [&](const char *name) {
        if (name == nullptr) return RaytracingShaderUnused;
        auto found = stageOfName.find(name);
        // A name that no library declares leaves the slot unused, just as a null name does.
        return found != stageOfName.end() ? found->second : RaytracingShaderUnused;
    };
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup &hitGroup = desc.hitGroups[h];
        RaytracingShaderGroup group;
        group.triangles = true;
        group.closestHitShader = stageOf(hitGroup.closestHitName);
        group.anyHitShader = stageOf(hitGroup.anyHitName);
        group.intersectionShader = stageOf(hitGroup.intersectionName);
        table.programs[hitGroup.hitGroupName != nullptr ? hitGroup.hitGroupName : ""] = uint32_t(table.groups.size());
        table.groups.push_back(group);
    }
    return table;
}

// Builds the set as a vector, so that insertion order decides the program index. Symbols raygen,
// miss and chit with a hit group HG that imports chit first give raygen, miss, chit, HG; removing
// chit leaves raygen 0, miss 1 and HG 2.
D3D12RaytracingProgramNames buildD3D12RaytracingProgramNames(const RenderRaytracingPipelineDesc &desc) {
    D3D12RaytracingProgramNames names;
    std::vector<std::string> set;
    auto insert = [&](const std::string &name) {
        if (std::find(set.begin(), set.end(), name) == set.end()) set.push_back(name);
    };
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary &library = desc.libraries[l];
        std::vector<D3D12RaytracingExport> exports;
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            const RenderRaytracingPipelineLibrarySymbol &symbol = library.symbols[s];
            const std::string import = symbol.importName != nullptr ? symbol.importName : "";
            const std::string rename = symbol.exportName != nullptr ? symbol.exportName : import;
            exports.push_back({import, rename});
            insert(rename);
            // Unlike the set, this list keeps repeated names and the names that hit groups import.
            names.symbolProgramNames.push_back(rename);
        }
        names.libraryExports.push_back(std::move(exports));
    }
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup &hitGroup = desc.hitGroups[h];
        insert(hitGroup.hitGroupName != nullptr ? hitGroup.hitGroupName : "");
        for (const char *import : {hitGroup.anyHitName, hitGroup.closestHitName, hitGroup.intersectionName}) {
            if (import == nullptr) continue;
            auto found = std::find(set.begin(), set.end(), std::string(import));
            // Erasing moves the later names down by one, so positions count as program indices
            // only once the last hit group is done.
            if (found != set.end()) set.erase(found);
        }
    }
    names.programNames = std::move(set);
    return names;
}

namespace {

// The four groups in table order.
std::array<const RenderShaderBindingGroup *, 4> groupsInOrder(const RenderShaderBindingGroups &groups) {
    // Index g means the same group in each of these arrays, and the region functions rely on 0
    // being ray generation.
    return {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
}

std::array<RenderShaderBindingGroupInfo *, 4> infosInOrder(RenderShaderBindingGroupsInfo &infos) {
    return {&infos.rayGen, &infos.miss, &infos.hitGroup, &infos.callable};
}

std::array<const RenderShaderBindingGroupInfo *, 4> infosInOrder(const RenderShaderBindingGroupsInfo &infos) {
    return {&infos.rayGen, &infos.miss, &infos.hitGroup, &infos.callable};
}

// Offsets, sizes and strides of the four groups at one record stride; returns the bytes placed.
uint64_t layOutGroups(RenderShaderBindingGroupsInfo &infos, const RenderShaderBindingGroups &groups,
                      uint32_t stride) {
    uint64_t placed = 0;
    auto in = groupsInOrder(groups);
    auto out = infosInOrder(infos);
    // Groups are packed back to back, and an empty one takes no space. At stride 64, one
    // ray-generation, two miss, no hit and one callable program get offsets 0, 64, none and 192,
    // with 256 bytes placed.
    for (size_t g = 0; g < 4; g++) {
        RenderShaderBindingGroupInfo &info = *out[g];
        // Cleared before the empty test, so that a group without programs keeps nothing from an
        // earlier fill.
        info = {};
        if (in[g]->pipelineProgramsCount == 0) continue;
        info.offset = placed;
        info.stride = stride;
        info.size = uint64_t(stride) * in[g]->pipelineProgramsCount;
        placed += info.size;
    }
    return placed;
}

} // namespace

bool fillVulkanShaderBindingTable(RenderShaderBindingTableInfo &info, const RenderShaderBindingGroups &groups,
                                  const VulkanShaderBindingProperties &properties,
                                  std::span<const uint8_t> groupHandles) {
    const uint32_t handleSize = properties.handleSize;
    // Rounding to the base alignment lets any record begin a region, which both the packed groups
    // and startIndex need. A handle of 32 bytes with handle alignment 32 and base alignment 64
    // gives a stride of 64.
    const uint32_t stride =
        uint32_t(roundUpTo(roundUpTo(handleSize, properties.handleAlignment), properties.baseAlignment));
    const uint64_t total = layOutGroups(info.groups, groups, stride);
    info.tableBufferData.assign(alignRaytracingSize(total), 0);
    // A handle size of 0 would divide by zero; it counts as no handles, which makes each program
    // index unknown.
    const uint64_t handleCount = handleSize == 0 ? 0 : groupHandles.size() / handleSize;
    bool known = true;
    auto in = groupsInOrder(groups);
    auto out = infosInOrder(info.groups);
    for (size_t g = 0; g < 4; g++) {
        for (uint32_t j = 0; j < in[g]->pipelineProgramsCount; j++) {
            const uint32_t program = in[g]->pipelinePrograms[j].programIndex;
            // An unknown index skips just its own record, so the rest of the table is still filled
            // and the message is reported once at the end.
            if (program >= handleCount) {
                known = false;
                continue;
            }
            // The source handles are packed at handleSize, while the records they go to are stride
            // bytes apart.
            std::memcpy(info.tableBufferData.data() + out[g]->offset + uint64_t(j) * stride,
                        groupHandles.data() + uint64_t(program) * handleSize, handleSize);
        }
    }
    if (!known) reportRenderMessage(UnknownRaytracingProgramMessage);
    return known;
}

void buildD3D12LocalArguments(std::vector<uint64_t> &arguments, uint32_t rootParameterCount,
                              std::span<const D3D12LocalArgumentSet> sets) {
    // The vector is resized and zeroed on each call, so a reused one carries over no handles from
    // earlier sets.
    arguments.assign(rootParameterCount, 0);
    for (const D3D12LocalArgumentSet &set : sets) {
        if (!set.given) continue;
        // An index beyond the root parameters is skipped rather than written past the end. If two
        // sets name the same index, the later one wins.
        if (set.hasViews && set.viewTableIndex < rootParameterCount) {
            arguments[set.viewTableIndex] = set.firstViewHandle;
        }
        if (set.hasSamplers && set.samplerTableIndex < rootParameterCount) {
            arguments[set.samplerTableIndex] = set.firstSamplerHandle;
        }
    }
}

bool fillD3D12ShaderBindingTable(RenderShaderBindingTableInfo &info, const RenderShaderBindingGroups &groups,
                                 std::span<const uint8_t *const> identifiers,
                                 std::span<const uint64_t> localArguments) {
    // Each record holds the identifier and 8 bytes per local argument, rounded up to 64. Three
    // arguments need 56 bytes and get 64; five need 72 and get 128.
    const uint32_t stride = d3d12ShaderRecordStride(uint32_t(localArguments.size()));
    const uint64_t total = layOutGroups(info.groups, groups, stride);
    info.tableBufferData.assign(alignRaytracingSize(total), 0);
    bool known = true;
    auto in = groupsInOrder(groups);
    auto out = infosInOrder(info.groups);
    for (size_t g = 0; g < 4; g++) {
        for (uint32_t j = 0; j < in[g]->pipelineProgramsCount; j++) {
            const uint32_t program = in[g]->pipelinePrograms[j].programIndex;
            // A null identifier counts as unknown, like an index past the end, and its record
            // stays zero.
            if (program >= identifiers.size() || identifiers[program] == nullptr) {
                known = false;
                continue;
            }
            uint8_t *record = info.tableBufferData.data() + out[g]->offset + uint64_t(j) * stride;
            std::memcpy(record, identifiers[program], D3D12ShaderIdentifierSize);
            if (!localArguments.empty()) {
                // Each record gets the same arguments, directly behind its identifier; they are
                // not chosen per program.
                std::memcpy(record + D3D12ShaderIdentifierSize, localArguments.data(),
                            localArguments.size() * sizeof(uint64_t));
            }
        }
    }
    if (!known) reportRenderMessage(UnknownRaytracingProgramMessage);
    return known;
}

uint64_t raytracingAddress(const RaytracingBufferAddress &address, const RenderBufferReference &reference) {
    return reference.ref != nullptr ? address(reference.ref) + reference.offset : 0;
}

RaytracingInstanceRecord packRaytracingInstance(const RenderTopLevelASInstance &instance,
                                                uint64_t bottomLevelAddress) {
    RaytracingInstanceRecord record = {};
    std::memcpy(record.transform, instance.transform, sizeof(record.transform));
    // The masks keep an oversized id from spilling into the instance mask, and the reverse. Id 5
    // with mask 0xFF packs to 0xFF000005.
    record.instanceIdAndMask = (instance.instanceID & 0xFFFFFFu) | ((instance.instanceMask & 0xFFu) << 24);
    const uint32_t flags = instance.cullDisable ? RaytracingInstanceCullDisable : 0;
    // Contribution 2 with culling disabled packs to 0x01000002.
    record.hitGroupOffsetAndFlags = (instance.instanceContributionToHitGroupIndex & 0xFFFFFFu) | (flags << 24);
    record.accelerationStructure = bottomLevelAddress;
    return record;
}

void fillTopLevelInstances(RenderTopLevelASBuildInfo &info, const RenderTopLevelASInstance *instances,
                           uint32_t count, bool preferFastBuild, bool preferFastTrace,
                           const RaytracingBufferAddress &address, bool roundBytesTo256) {
    const uint64_t bytes = uint64_t(count) * sizeof(RaytracingInstanceRecord);
    // Rounding pads the end with zero bytes: three instances take 192 bytes and get 256.
    // instanceCount still says three, so the padding is not counted as instances.
    info.instancesBufferData.assign(roundBytesTo256 ? alignRaytracingSize(bytes) : bytes, 0);
    for (uint32_t i = 0; i < count; i++) {
        const RaytracingInstanceRecord record =
            packRaytracingInstance(instances[i], raytracingAddress(address, instances[i].bottomLevelAS));
        // Copied as bytes, since the destination is a plain byte buffer.
        std::memcpy(info.instancesBufferData.data() + uint64_t(i) * sizeof(record), &record, sizeof(record));
    }
    info.instanceCount = count;
    info.preferFastBuild = preferFastBuild;
    info.preferFastTrace = preferFastTrace;
}

std::array<RaytracingRegion, 4> vulkanTraceRaysRegions(uint64_t tableAddress,
                                                       const RenderShaderBindingGroupsInfo &groups) {
    std::array<RaytracingRegion, 4> regions = {};
    auto in = infosInOrder(groups);
    for (size_t g = 0; g < 4; g++) {
        const RenderShaderBindingGroupInfo &info = *in[g];
        RaytracingRegion &region = regions[g];
        // An empty group gets address 0 instead of pointing at its neighbour's records. For the
        // others, startIndex moves the start by whole records: offset 64, stride 64 and startIndex
        // 1 begin 128 bytes into the table.
        region.address = info.size != 0 ? tableAddress + info.offset + uint64_t(info.startIndex) * info.stride : 0;
        region.stride = info.stride;
        // Vulkan requires the ray-generation region's size to equal its stride, because a trace
        // launches a single ray-generation record; startIndex selects which one when the group
        // holds several.
        region.size = g == 0 ? info.stride : info.size;
    }
    return regions;
}

std::array<RaytracingRegion, 4> d3d12DispatchRaysRegions(uint64_t tableAddress,
                                                         const RenderShaderBindingGroupsInfo &groups) {
    std::array<RaytracingRegion, 4> regions = {};
    auto in = infosInOrder(groups);
    for (size_t g = 0; g < 4; g++) {
        const RenderShaderBindingGroupInfo &info = *in[g];
        RaytracingRegion &region = regions[g];
        region.address = info.size != 0 ? tableAddress + info.offset + uint64_t(info.startIndex) * info.stride : 0;
        // Direct3D 12 describes the ray-generation record by address and size alone, so its stride
        // is left at 0.
        region.stride = g == 0 ? 0 : info.stride;
        region.size = info.size;
    }
    return regions;
}

} // namespace Vexel
