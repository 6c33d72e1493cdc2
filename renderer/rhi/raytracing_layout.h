#pragma once

// The arithmetic of ray tracing that both back ends share: program tables built from pipeline
// descriptions, shader binding table layouts and fills, acceleration-structure build sizes,
// the 64-byte instance record and the ray-dispatch regions. Nothing here calls a graphics API;
// device addresses, group handles, shader identifiers and device properties come in as values.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "renderer/rhi/render_types.h"

namespace Vexel {

// The message of every ray-tracing operation on a device without ray tracing.
inline constexpr char RaytracingUnsupportedMessage[] = "Raytracing is not supported by this device.";
// setShaderBindingTableInfo given a program index the pipeline does not have.
inline constexpr char UnknownRaytracingProgramMessage[] = "Unknown raytracing program.";

// getProgram of a name the pipeline lacks.
inline constexpr uint32_t RaytracingProgramNotFound = 0xFFFFFFFFu;
// A shader slot of a group that names no shader (equal to VK_SHADER_UNUSED_KHR).
inline constexpr uint32_t RaytracingShaderUnused = 0xFFFFFFFFu;

inline constexpr uint64_t RaytracingSizeAlignment = 256;

constexpr uint64_t alignRaytracingSize(uint64_t size) {
    return (size + RaytracingSizeAlignment - 1) / RaytracingSizeAlignment * RaytracingSizeAlignment;
}

constexpr uint64_t roundUpTo(uint64_t value, uint64_t alignment) {
    return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

// FNV-1a 64 over the bytes of a text (offset basis 0xcbf29ce484222325, prime 0x100000001b3).
constexpr uint64_t fnv1a64(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        hash ^= uint8_t(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

struct Fnv1a64Hash {
    size_t operator()(std::string_view text) const { return size_t(fnv1a64(text)); }
};

// A map from program name to program index, hashed as the pipelines hash names.
using RaytracingProgramMap = std::unordered_map<std::string, uint32_t, Fnv1a64Hash>;

// The index a name maps to, or RaytracingProgramNotFound.
uint32_t findRaytracingProgram(const RaytracingProgramMap &programs, const std::string &name);

// ---- Vulkan program table --------------------------------------------------------------------------

struct RaytracingStage {
    RenderRaytracingPipelineLibrarySymbolType type = RenderRaytracingPipelineLibrarySymbolType::UNKNOWN;
    uint32_t libraryIndex = 0;
    const RenderRaytracingPipelineLibrarySymbol *symbol = nullptr; // import name = entry point
};

struct RaytracingShaderGroup {
    bool triangles = false; // a triangles hit group; else a general group
    uint32_t generalShader = RaytracingShaderUnused;
    uint32_t closestHitShader = RaytracingShaderUnused;
    uint32_t anyHitShader = RaytracingShaderUnused;
    uint32_t intersectionShader = RaytracingShaderUnused;
};

// Stages in library and symbol order; a general group for every ray-generation, miss and
// callable symbol; a triangles group for every hit group; program index = group index.
struct VulkanRaytracingProgramTable {
    std::vector<RaytracingStage> stages;
    std::vector<RaytracingShaderGroup> groups;
    RaytracingProgramMap programs;
};

VulkanRaytracingProgramTable buildVulkanRaytracingProgramTable(const RenderRaytracingPipelineDesc &desc);

// ---- Direct3D 12 program names ------------------------------------------------------------------

struct D3D12RaytracingExport {
    std::string name;         // the import name
    std::string renameSource; // the export name when given, else the import name
};

struct D3D12RaytracingProgramNames {
    std::vector<std::vector<D3D12RaytracingExport>> libraryExports; // one list per library
    // The program-name set in iteration order: library rename sources and hit-group names,
    // without the names a hit group imports. A name's position is its program index.
    std::vector<std::string> programNames;
    std::vector<std::string> symbolProgramNames; // export, else import name, of every symbol
};

D3D12RaytracingProgramNames buildD3D12RaytracingProgramNames(const RenderRaytracingPipelineDesc &desc);

// ---- Shader binding tables -----------------------------------------------------------------------

struct VulkanShaderBindingProperties {
    uint32_t handleSize = 0;
    uint32_t handleAlignment = 0;
    uint32_t baseAlignment = 0;
};

// Lays out and fills a table from the handles of every group (handleSize bytes each, group 0
// first). Returns false, after reporting "Unknown raytracing program.", when a program index has
// no handle; that record stays zero.
bool fillVulkanShaderBindingTable(RenderShaderBindingTableInfo &info, const RenderShaderBindingGroups &groups,
                                  const VulkanShaderBindingProperties &properties,
                                  std::span<const uint8_t> groupHandles);

inline constexpr uint32_t D3D12ShaderIdentifierSize = 32;

// The record stride of a pipeline layout with that many root parameters.
constexpr uint32_t d3d12ShaderRecordStride(uint32_t rootParameterCount) {
    return uint32_t(roundUpTo(D3D12ShaderIdentifierSize + 8ull * rootParameterCount, 64));
}

// What a descriptor set given for one set index of the layout contributes to the local arguments.
struct D3D12LocalArgumentSet {
    bool given = false;
    uint32_t viewTableIndex = 0;    // root-parameter index of the set's view table
    uint32_t samplerTableIndex = 0; // root-parameter index of the set's sampler table
    bool hasViews = false;
    bool hasSamplers = false;
    uint64_t firstViewHandle = 0;    // GPU handle of the set's first view slot
    uint64_t firstSamplerHandle = 0; // GPU handle of the set's first sampler slot
};

// n local arguments; an argument no given set fills is 0.
void buildD3D12LocalArguments(std::vector<uint64_t> &arguments, uint32_t rootParameterCount,
                              std::span<const D3D12LocalArgumentSet> sets);

// Lays out and fills a table from the shader identifiers (32 bytes each, in program-index
// order) and the local arguments written behind each of them.
bool fillD3D12ShaderBindingTable(RenderShaderBindingTableInfo &info, const RenderShaderBindingGroups &groups,
                                 std::span<const uint8_t *const> identifiers,
                                 std::span<const uint64_t> localArguments);

// ---- Acceleration structures ----------------------------------------------------------------------

// Triangles of one mesh: index count / 3 with an index buffer, else vertex count / 3.
constexpr uint32_t raytracingPrimitiveCount(const RenderBottomLevelASMesh &mesh) {
    return mesh.indexBuffer.ref != nullptr ? mesh.indexCount / 3 : mesh.vertexCount / 3;
}

// The device address of a buffer reference: its buffer's address plus the reference's offset,
// or 0 without a buffer.
using RaytracingBufferAddress = std::function<uint64_t(const RenderBuffer *buffer)>;
uint64_t raytracingAddress(const RaytracingBufferAddress &address, const RenderBufferReference &reference);

// The 64-byte instance record that Direct3D 12 and Vulkan share.
struct RaytracingInstanceRecord {
    float transform[3][4];
    uint32_t instanceIdAndMask;       // id in the low 24 bits, mask in the high 8
    uint32_t hitGroupOffsetAndFlags;  // hit-group contribution in the low 24 bits, flags in the high 8
    uint64_t accelerationStructure;   // address of the bottom-level structure
};
static_assert(sizeof(RaytracingInstanceRecord) == 64, "the instance record is 64 bytes");

// TRIANGLE_CULL_DISABLE in both APIs.
inline constexpr uint32_t RaytracingInstanceCullDisable = 0x1;

RaytracingInstanceRecord packRaytracingInstance(const RenderTopLevelASInstance &instance,
                                                uint64_t bottomLevelAddress);

// Fills the info's instance bytes with count records (their size rounded up to 256 when asked)
// and keeps the count and preferences.
void fillTopLevelInstances(RenderTopLevelASBuildInfo &info, const RenderTopLevelASInstance *instances,
                           uint32_t count, bool preferFastBuild, bool preferFastTrace,
                           const RaytracingBufferAddress &address, bool roundBytesTo256);

// ---- Ray dispatch ---------------------------------------------------------------------------------

struct RaytracingRegion {
    uint64_t address = 0;
    uint64_t stride = 0;
    uint64_t size = 0;
};

// Ray generation, miss, hit group, callable. tableAddress is the table buffer's address plus the
// reference's offset. Vulkan gives the ray-generation region its stride as size; Direct3D 12
// has no ray-generation stride.
std::array<RaytracingRegion, 4> vulkanTraceRaysRegions(uint64_t tableAddress,
                                                       const RenderShaderBindingGroupsInfo &groups);
std::array<RaytracingRegion, 4> d3d12DispatchRaysRegions(uint64_t tableAddress,
                                                         const RenderShaderBindingGroupsInfo &groups);

} // namespace Vexel
