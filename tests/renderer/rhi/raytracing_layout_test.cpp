// Ray-tracing layout arithmetic of both back ends, without a device: program tables from
// descriptions, shader binding tables from fake handles and identifiers, build infos from fake
// device addresses and size queries, the instance record and the ray-dispatch regions.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "renderer/rhi/raytracing_layout.h"
#include "renderer/rhi/render_interface.h"
#include "renderer/rhi/vulkan/vulkan_raytracing.h"
#include "tests/renderer/rhi/vulkan_test_support.h"

namespace {
namespace raytracing_layout_test {

using namespace Vexel;
using Type = RenderRaytracingPipelineLibrarySymbolType;

// Serves only as a key for the fake address lookup. It has no memory behind it: map() returns
// null, so code under test that tried to write through it would fail.
class FakeBuffer : public RenderBuffer {
public:
    void *map(uint32_t, const RenderRange *) override { return nullptr; }
    void unmap(uint32_t, const RenderRange *) override {}
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat) override { return nullptr; }
    void setName(const std::string &) override {}
    bool isValid() const override { return true; }
};

// Compares everything reported during a test with expected_ once the body ends, even after a fatal
// assertion. As expected_ starts empty, a test that does not fill it also asserts that nothing was
// reported.
class RaytracingLayout : public testing::Test {
protected:
    void SetUp() override { lines_.install(); }
    void TearDown() override { EXPECT_EQ(lines_.take(), expected_); }
    vulkantest::ReportedLines lines_;
    std::vector<std::string> expected_;
};

// The binding groups take a pointer and a count, so callers keep the returned vector in a named
// variable for as long as the groups are used.
std::vector<RenderPipelineProgram> programs(std::initializer_list<uint32_t> indices) {
    std::vector<RenderPipelineProgram> out;
    for (uint32_t i : indices) out.push_back({i});
    return out;
}

// Also requires startIndex to be 0: filling a table describes each group from its first record,
// and moving the start is left to whoever traces.
void expectGroup(const RenderShaderBindingGroupInfo &info, uint64_t offset, uint64_t size, uint32_t stride) {
    EXPECT_EQ(info.offset, offset);
    EXPECT_EQ(info.size, size);
    EXPECT_EQ(info.stride, stride);
    EXPECT_EQ(info.startIndex, 0u);
}

// With 32-byte handles and a 64-byte base alignment each record takes 64 bytes. One, two and three
// records give 64 + 128 + 192 = 384 bytes, which the buffer size rounds up to 512.
TEST_F(RaytracingLayout, VulkanTableLaysOutRegionsAndCopiesEachProgramsHandle) {
    // Six groups, handle g filled with byte 0x10 + g.
    std::vector<uint8_t> handles(6 * 32);
    // A distinct byte per handle makes a record copied from the wrong program visible.
    for (size_t g = 0; g < 6; g++) std::memset(handles.data() + g * 32, int(0x10 + g), 32);
    // The indices are deliberately out of order: a record's place follows its position in the
    // group, while its content follows the program index.
    const auto rayGen = programs({0}), miss = programs({2, 1}), hit = programs({3, 5, 4});
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen.data(), 1};
    groups.miss = {miss.data(), 2};
    groups.hitGroup = {hit.data(), 3};
    RenderShaderBindingTableInfo info;
    info.tableBufferData.assign(4096, 0xEE);  // refilled, not appended to
    ASSERT_TRUE(fillVulkanShaderBindingTable(info, groups, {32, 32, 64}, handles));

    expectGroup(info.groups.rayGen, 0, 64, 64);
    expectGroup(info.groups.miss, 64, 128, 64);
    expectGroup(info.groups.hitGroup, 192, 192, 64);
    expectGroup(info.groups.callable, 0, 0, 0);
    ASSERT_EQ(info.tableBufferData.size(), 512u);
    // For example, the first miss record sits at offset 64 and names program 2, so it holds 0x12;
    // the second, at 128, names program 1 and holds 0x11.
    const std::pair<uint64_t, uint8_t> records[] = {{0, 0x10},   {64, 0x12},  {128, 0x11},
                                                    {192, 0x13}, {256, 0x15}, {320, 0x14}};
    // Comparing the whole buffer also checks that the padding behind each handle and the tail are
    // zero, with none of the earlier 0xEE bytes left.
    std::vector<uint8_t> expected(512, 0);
    for (auto [offset, byte] : records) std::memset(expected.data() + offset, byte, 32);
    EXPECT_EQ(info.tableBufferData, expected);

    // Other handle sizes and alignments.
    const std::tuple<VulkanShaderBindingProperties, uint32_t> strides[] = {
        {{32, 32, 32}, 32}, {{20, 8, 32}, 32}, {{32, 64, 128}, 128}, {{48, 16, 32}, 64}};
    // The stride is the handle size rounded up to satisfy both alignments. A 20-byte handle goes
    // to 24 and then to 32; a 48-byte handle stays 48 for its own alignment and becomes 64 for the
    // base. Six records of 64 bytes make 384, so that buffer is 512 bytes.
    for (auto [properties, stride] : strides) {
        std::vector<uint8_t> some(6 * properties.handleSize, 1);
        RenderShaderBindingTableInfo other;
        fillVulkanShaderBindingTable(other, groups, properties, some);
        EXPECT_EQ(other.groups.rayGen.stride, stride) << properties.handleSize;
        EXPECT_EQ(other.tableBufferData.size(), alignRaytracingSize(6ull * stride));
    }
}

// Index 7 lies beyond the two Vulkan handles and the single Direct3D 12 identifier. Both fills
// return false yet still lay out the table and write the valid ray-generation record; with 64-byte
// strides the miss record is at offset 64 in both.
TEST_F(RaytracingLayout, UnknownProgramIsReportedAndItsRecordStaysZero) {
    std::vector<uint8_t> handles(2 * 32, 0xAB);
    const auto rayGen = programs({0}), miss = programs({7});
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen.data(), 1};
    groups.miss = {miss.data(), 1};
    RenderShaderBindingTableInfo vulkanInfo, d3d12Info;
    EXPECT_FALSE(fillVulkanShaderBindingTable(vulkanInfo, groups, {32, 32, 64}, handles));
    EXPECT_EQ(vulkanInfo.tableBufferData[64], 0);
    EXPECT_EQ(vulkanInfo.tableBufferData[0], 0xAB);
    uint8_t identifier[32];
    std::memset(identifier, 0xCD, sizeof identifier);
    const uint8_t *identifiers[] = {identifier};
    EXPECT_FALSE(fillD3D12ShaderBindingTable(d3d12Info, groups, identifiers, {}));
    EXPECT_EQ(d3d12Info.tableBufferData[64], 0);
    EXPECT_EQ(d3d12Info.tableBufferData[0], 0xCD);
    // One line per fill, since each table names one unknown program.
    expected_ = {UnknownRaytracingProgramMessage, UnknownRaytracingProgramMessage};
}

TEST_F(RaytracingLayout, D3D12TableStridesLocalArgumentsAndEmptyGroups) {
    // A record is a 32-byte identifier plus 8 bytes per local argument, rounded up to 64. Four
    // arguments fill 64 exactly, five need 72 and so take 128, and thirteen need 136 and take 192.
    EXPECT_EQ(d3d12ShaderRecordStride(0), 64u);
    EXPECT_EQ(d3d12ShaderRecordStride(2), 64u);
    EXPECT_EQ(d3d12ShaderRecordStride(4), 64u);
    EXPECT_EQ(d3d12ShaderRecordStride(5), 128u);
    EXPECT_EQ(d3d12ShaderRecordStride(13), 192u);

    // Five root parameters; set 0 gives views (table 1) and samplers (table 3), set 1 is not
    // given, set 2 has views only (table 4) and a sampler table index it does not fill.
    const D3D12LocalArgumentSet sets[] = {
        {true, 1, 3, true, true, 0x1000, 0x2000},
        {false, 0, 2, true, true, 0x3000, 0x4000},
        {true, 4, 2, true, false, 0x5000, 0x6000},
    };
    // Old contents that must be replaced: the result has one entry per root parameter, not two
    // plus five.
    std::vector<uint64_t> arguments = {9, 9};
    // Each table address lands at its root parameter index. Set 1 is skipped although it carries
    // addresses, so parameter 0 stays 0, and parameter 2 stays 0 because set 2 has no samplers and
    // its 0x6000 is ignored.
    buildD3D12LocalArguments(arguments, 5, sets);
    EXPECT_EQ(arguments, (std::vector<uint64_t>{0, 0x1000, 0, 0x2000, 0x5000}));

    uint8_t identifierA[32], identifierB[32];
    std::memset(identifierA, 0xA1, 32);
    std::memset(identifierB, 0xB2, 32);
    const uint8_t *identifiers[] = {identifierA, identifierB};
    const auto rayGen = programs({1}), hit = programs({0, 1});
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen.data(), 1};
    groups.hitGroup = {hit.data(), 2};
    RenderShaderBindingTableInfo info;
    ASSERT_TRUE(fillD3D12ShaderBindingTable(info, groups, identifiers, arguments));
    // Five arguments make 72 bytes per record, hence the stride of 128. The empty miss group takes
    // no space, so the hit group follows the ray-generation record directly at 128.
    expectGroup(info.groups.rayGen, 0, 128, 128);
    expectGroup(info.groups.miss, 0, 0, 0);
    expectGroup(info.groups.hitGroup, 128, 256, 128);
    expectGroup(info.groups.callable, 0, 0, 0);
    ASSERT_EQ(info.tableBufferData.size(), 512u);  // 384 rounded up
    const std::pair<uint64_t, uint8_t> records[] = {{0, 0xB2}, {128, 0xA1}, {256, 0xB2}};
    // Every record gets the same argument list straight after its identifier. The arguments end at
    // 32 + 5 * 8 = 72, which is why byte 72 is the first one of padding.
    for (auto [offset, byte] : records) {
        const uint8_t *record = info.tableBufferData.data() + offset;
        EXPECT_EQ(record[0], byte);
        EXPECT_EQ(record[31], byte);
        uint64_t written[5];
        std::memcpy(written, record + 32, sizeof written);
        EXPECT_EQ(std::vector<uint64_t>(written, written + 5), arguments) << offset;
        EXPECT_EQ(record[72], 0);  // padding up to the stride
    }

    // Regions of DispatchRays: the empty miss and callable groups start at 0.
    const auto regions = d3d12DispatchRaysRegions(0x40000, info.groups);
    // The regions come in the order ray generation, miss, hit group, callable.
    EXPECT_EQ(regions[0].address, 0x40000u);
    EXPECT_EQ(regions[0].size, 128u);
    // DispatchRays takes the ray-generation record as an address and a size only, so there is no
    // stride to pass on.
    EXPECT_EQ(regions[0].stride, 0u);
    // An empty group must not yield the table's base address, although its offset is 0 just like
    // that of the ray-generation group.
    EXPECT_EQ(regions[1].address, 0u);
    EXPECT_EQ(regions[1].size, 0u);
    EXPECT_EQ(regions[2].address, 0x40000u + 128);
    EXPECT_EQ(regions[2].size, 256u);
    EXPECT_EQ(regions[2].stride, 128u);
    EXPECT_EQ(regions[3].address, 0u);
}

// The last value of each group is its start index, which moves the region's address by that many
// strides. The hit group starts at 192 + 2 * 64 = 320 bytes into the table.
TEST_F(RaytracingLayout, VulkanTraceRaysRegions) {
    RenderShaderBindingGroupsInfo groups;
    groups.rayGen = {0, 64, 64, 0};
    groups.miss = {64, 128, 64, 1};
    groups.hitGroup = {192, 192, 64, 2};
    const auto regions = vulkanTraceRaysRegions(0x100000, groups);
    EXPECT_EQ(regions[0].address, 0x100000u);
    // Vulkan requires the size of the ray-generation region to equal its stride.
    EXPECT_EQ(regions[0].size, 64u);  // its stride
    EXPECT_EQ(regions[1].address, 0x100000u + 64 + 64);
    EXPECT_EQ(regions[1].size, 128u);
    EXPECT_EQ(regions[2].address, 0x100000u + 192 + 2 * 64);
    EXPECT_EQ(regions[2].stride, 64u);
    // The callable group was left at its defaults, so its region is all zero despite the non-zero
    // table address.
    EXPECT_EQ(regions[3].address, 0u);
    EXPECT_EQ(regions[3].stride, 0u);
    EXPECT_EQ(regions[3].size, 0u);
    // A ray-generation group larger than one record still passes one record.
    groups.rayGen = {0, 192, 64, 0};
    EXPECT_EQ(vulkanTraceRaysRegions(0, groups)[0].size, 64u);
}

// The third field of a symbol is its export name; where it is null the import name is used. Hit
// groups refer to their shaders by that resulting name, so "any" finds the symbol imported as
// "anyMain".
TEST_F(RaytracingLayout, ProgramTablesFromSymbolsAndHitGroups) {
    const RenderRaytracingPipelineLibrarySymbol symbols[] = {
        {"rayGenMain", Type::RAYGEN, nullptr},
        {"missMain", Type::MISS, "miss"},
        {"closestMain", Type::CLOSEST_HIT, nullptr},
        {"anyMain", Type::ANY_HIT, "any"},
        {"callMain", Type::CALLABLE, nullptr},
    };
    const RenderRaytracingPipelineLibrary library = {nullptr, symbols, 5};
    const RenderRaytracingPipelineHitGroup hitGroups[] = {
        {"opaqueHit", "closestMain", nullptr, nullptr},
        {"maskedHit", "closestMain", "any", nullptr},
    };
    RenderRaytracingPipelineDesc desc;
    desc.libraries = &library;
    desc.librariesCount = 1;
    desc.hitGroups = hitGroups;
    desc.hitGroupsCount = 2;

    const VulkanRaytracingProgramTable vulkan = buildVulkanRaytracingProgramTable(desc);
    // Each symbol becomes one stage, in declaration order, and the groups below refer to stages by
    // that index.
    ASSERT_EQ(vulkan.stages.size(), 5u);
    EXPECT_EQ(vulkan.stages[3].type, Type::ANY_HIT);
    EXPECT_STREQ(vulkan.stages[1].symbol->importName, "missMain");  // the entry point
    ASSERT_EQ(vulkan.groups.size(), 5u);
    struct GroupCase {
        bool triangles;
        uint32_t general, closest, any, intersection;
    };
    constexpr uint32_t U = RaytracingShaderUnused;
    // Ray-generation, miss and callable stages get a general group each, in symbol order, which
    // gives stages 0, 1 and 4. The hit groups follow, and both share closest-hit stage 2. Hit
    // shaders get no group of their own.
    const GroupCase expectedGroups[] = {
        {false, 0, U, U, U}, {false, 1, U, U, U}, {false, 4, U, U, U}, {true, U, 2, U, U}, {true, U, 2, 3, U}};
    for (size_t g = 0; g < 5; g++) {
        SCOPED_TRACE(g);
        EXPECT_EQ(vulkan.groups[g].triangles, expectedGroups[g].triangles);
        EXPECT_EQ(vulkan.groups[g].generalShader, expectedGroups[g].general);
        EXPECT_EQ(vulkan.groups[g].closestHitShader, expectedGroups[g].closest);
        EXPECT_EQ(vulkan.groups[g].anyHitShader, expectedGroups[g].any);
        EXPECT_EQ(vulkan.groups[g].intersectionShader, expectedGroups[g].intersection);
    }
    // A program index is a group index, not a stage index: "callMain" is stage 4 but program 2. A
    // renamed symbol is not found by its import name, and a shader used by hit groups is not a
    // program by itself.
    const std::map<std::string, uint32_t> vulkanPrograms = {
        {"rayGenMain", 0}, {"miss", 1}, {"callMain", 2}, {"opaqueHit", 3}, {"maskedHit", 4},
        {"missMain", RaytracingProgramNotFound}, {"closestMain", RaytracingProgramNotFound}};
    for (const auto &[name, index] : vulkanPrograms) {
        EXPECT_EQ(findRaytracingProgram(vulkan.programs, name), index) << name;
    }
    EXPECT_EQ(vulkanRaytracingStage(Type::CALLABLE), VK_SHADER_STAGE_CALLABLE_BIT_KHR);
    // Values without a Vulkan equivalent map to a recognisable result, no stage bits or the
    // MAX_ENUM index type, and report nothing.
    EXPECT_EQ(vulkanRaytracingStage(Type::UNKNOWN), VkShaderStageFlagBits(0));
    EXPECT_EQ(vulkanRaytracingIndexType(RenderFormat::R8_UINT), VK_INDEX_TYPE_UINT8_EXT);
    EXPECT_EQ(vulkanRaytracingIndexType(RenderFormat::R32_FLOAT), VK_INDEX_TYPE_MAX_ENUM);

    // Direct3D 12: the names a hit group imports leave the program list.
    const D3D12RaytracingProgramNames d3d12 = buildD3D12RaytracingProgramNames(desc);
    // The order equals the Vulkan program indices above, so a name resolves to the same index on
    // both back ends.
    EXPECT_EQ(d3d12.programNames, (std::vector<std::string>{"rayGenMain", "miss", "callMain", "opaqueHit", "maskedHit"}));
    ASSERT_EQ(d3d12.libraryExports.size(), 1u);
    EXPECT_EQ(d3d12.libraryExports[0][1].name, "missMain");
    EXPECT_EQ(d3d12.libraryExports[0][1].renameSource, "miss");
    EXPECT_EQ(d3d12.libraryExports[0][0].renameSource, "rayGenMain");
    // Unlike the program list, this one keeps an entry for every symbol, hit shaders included, in
    // declaration order.
    EXPECT_EQ(d3d12.symbolProgramNames,
              (std::vector<std::string>{"rayGenMain", "miss", "closestMain", "any", "callMain"}));

    // Two symbols and one hit group.
    const RenderRaytracingPipelineLibrarySymbol small[] = {
        {"rg", Type::RAYGEN, nullptr}, {"ms", Type::MISS, "missExport"}, {"ch", Type::CLOSEST_HIT, nullptr}};
    const RenderRaytracingPipelineLibrary smallLibrary = {nullptr, small, 3};
    const RenderRaytracingPipelineHitGroup smallHit = {"hit", "ch", nullptr, nullptr};
    // The description is reused with new pointers. librariesCount is still 1 from above, so only
    // the hit group count has to change.
    desc.libraries = &smallLibrary;
    desc.hitGroups = &smallHit;
    desc.hitGroupsCount = 1;
    const VulkanRaytracingProgramTable two = buildVulkanRaytracingProgramTable(desc);
    // "rg" and "missExport" take groups 0 and 1, so the hit group becomes program 2. Its
    // closest-hit shader happens to be stage 2 as well.
    EXPECT_EQ(findRaytracingProgram(two.programs, "hit"), 2u);
    EXPECT_EQ(findRaytracingProgram(two.programs, "missExport"), 1u);
    EXPECT_EQ(two.groups[2].anyHitShader, RaytracingShaderUnused);
    EXPECT_EQ(two.groups[2].intersectionShader, RaytracingShaderUnused);
    EXPECT_EQ(buildD3D12RaytracingProgramNames(desc).programNames,
              (std::vector<std::string>{"rg", "missExport", "hit"}));
}

// The address lookup and the size query are passed in as functions, which lets the real fill code
// run without a device and lets the test inspect what would have reached the driver.
TEST_F(RaytracingLayout, VulkanBuildInfosFromFakeAddressesAndSizeQueries) {
    FakeBuffer indices, vertices, bottom;
    const std::map<const RenderBuffer *, uint64_t> addresses = {
        {&indices, 0x10000}, {&vertices, 0x20000}, {&bottom, 0x30000}};
    // at() throws for a buffer that is not in the map, so asking for the address of the index
    // buffer the second mesh lacks would fail the test.
    const RaytracingBufferAddress address = [&](const RenderBuffer *buffer) { return addresses.at(buffer); };

    RenderBottomLevelASMesh meshes[2];
    meshes[0].indexBuffer = {&indices, 8};
    meshes[0].vertexBuffer = {&vertices, 16};
    meshes[0].indexFormat = RenderFormat::R16_UINT;
    meshes[0].vertexFormat = RenderFormat::R32G32B32_FLOAT;
    meshes[0].indexCount = 300;
    meshes[0].vertexCount = 120;
    meshes[0].vertexStride = 12;
    meshes[1].vertexBuffer = {&vertices, 4096};
    meshes[1].vertexFormat = RenderFormat::R32G32B32_FLOAT;
    meshes[1].vertexCount = 30;
    meshes[1].vertexStride = 16;
    meshes[1].isOpaque = true;
    // An indexed mesh counts indices, 300 / 3 = 100; a mesh without an index buffer counts
    // vertices, 30 / 3 = 10.
    EXPECT_EQ(raytracingPrimitiveCount(meshes[0]), 100u);
    EXPECT_EQ(raytracingPrimitiveCount(meshes[1]), 10u);

    std::vector<uint32_t> queriedCounts;
    VkAccelerationStructureBuildGeometryInfoKHR queried = {};
    std::vector<VkAccelerationStructureGeometryKHR> queriedGeometries;
    // Records the arguments of the latest query and answers with fixed sizes. Returning 1 and 257
    // makes the rounding visible, because the infos must then show 256 and 512.
    const VulkanBuildSizesQuery query = [&](const VkAccelerationStructureBuildGeometryInfoKHR &info,
                                            const uint32_t *counts) {
        queried = info;
        // The geometries are copied while the call is running, since the array behind pGeometries
        // need not outlive it. Later checks read this copy and not the pointer kept in queried.
        queriedGeometries.assign(info.pGeometries, info.pGeometries + info.geometryCount);
        queriedCounts.assign(counts, counts + info.geometryCount);
        VkAccelerationStructureBuildSizesInfoKHR sizes = {};
        sizes.buildScratchSize = 1;
        sizes.accelerationStructureSize = 257;
        return sizes;
    };
    RenderBottomLevelASBuildInfo bottomInfo;
    fillVulkanBottomLevelInfo(bottomInfo, meshes, 2, false, true, address, query);
    EXPECT_EQ(bottomInfo.meshCount, 2u);
    // The sum over both meshes, 100 + 10, whereas the query receives one count per geometry.
    EXPECT_EQ(bottomInfo.primitiveCount, 110u);
    EXPECT_EQ(bottomInfo.scratchSize, 256u);
    EXPECT_EQ(bottomInfo.accelerationStructureSize, 512u);
    EXPECT_FALSE(bottomInfo.preferFastBuild);
    EXPECT_TRUE(bottomInfo.preferFastTrace);
    EXPECT_EQ(queriedCounts, (std::vector<uint32_t>{100, 10}));
    EXPECT_EQ(queried.type, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR);
    // Equality with the single bit also shows that no other build flag is set when fast build is
    // not preferred.
    EXPECT_EQ(queried.flags, VkBuildAccelerationStructureFlagsKHR(VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR));
    // Counts and geometries are read back out of the build info itself, so it has to carry its own
    // copy of both once the fill returns.
    const uint32_t *counts = vulkanBottomLevelPrimitiveCounts(bottomInfo);
    EXPECT_EQ(counts[0], 100u);
    EXPECT_EQ(counts[1], 10u);
    const VkAccelerationStructureGeometryKHR *geometries = vulkanBottomLevelGeometries(bottomInfo);
    const auto &a = geometries[0].geometry.triangles, &b = geometries[1].geometry.triangles;
    // Buffer address plus reference offset: 0x20000 + 16 for the vertices and 0x10000 + 8 for the
    // indices.
    EXPECT_EQ(a.vertexData.deviceAddress, 0x20010u);
    EXPECT_EQ(a.indexData.deviceAddress, 0x10008u);
    EXPECT_EQ(a.indexType, VK_INDEX_TYPE_UINT16);
    EXPECT_EQ(a.vertexFormat, VK_FORMAT_R32G32B32_SFLOAT);
    // Vulkan wants the highest vertex index here, not the count, so 120 vertices give 119.
    EXPECT_EQ(a.maxVertex, 119u);
    EXPECT_EQ(a.vertexStride, 12u);
    EXPECT_EQ(geometries[0].flags, VkGeometryFlagsKHR(VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR));
    EXPECT_EQ(b.vertexData.deviceAddress, 0x21000u);
    // Without an index buffer the type has to be NONE and the address 0, which makes Vulkan read
    // the vertices in sequence.
    EXPECT_EQ(b.indexType, VK_INDEX_TYPE_NONE_KHR);
    EXPECT_EQ(b.indexData.deviceAddress, 0u);
    EXPECT_EQ(geometries[1].flags,
              VkGeometryFlagsKHR(VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR | VK_GEOMETRY_OPAQUE_BIT_KHR));

    // Top level: three instances; Vulkan keeps 3 x 64 bytes, Direct3D 12 rounds to 256.
    RenderTopLevelASInstance instances[3];
    // ID, mask and hit group contribution are all wider than their fields of 24, 8 and 24 bits.
    // The packing must cut them, 0x1ABCDEF to 0xABCDEF, 0x1FF to 0xFF and 0x1000002 to 2, or the
    // extra bits would spill into the neighbouring field.
    for (int i = 0; i < 3; i++) {
        instances[i].bottomLevelAS = {&bottom, uint64_t(i) * 256};
        instances[i].instanceID = 0x1ABCDEF + i;
        instances[i].instanceMask = 0x1FF;
        instances[i].instanceContributionToHitGroupIndex = 0x1000002;
        instances[i].cullDisable = i == 1;
        for (int r = 0; r < 3; r++) {
            // Each matrix element gets its own value, so swapped rows and columns or mixed-up
            // instances would show.
            for (int c = 0; c < 4; c++) instances[i].transform[r][c] = float(i * 100 + r * 10 + c);
        }
    }
    RenderTopLevelASBuildInfo topInfo;
    // The same query function is used again; it overwrites its records, so the checks below see
    // the top-level call only.
    fillVulkanTopLevelInfo(topInfo, instances, 3, true, false, address, query);
    EXPECT_EQ(topInfo.instanceCount, 3u);
    EXPECT_EQ(topInfo.instancesBufferData.size(), 192u);
    EXPECT_EQ(topInfo.scratchSize, 256u);
    EXPECT_EQ(queried.type, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR);
    // A top level is a single geometry whose primitive count is the number of instances.
    EXPECT_EQ(queriedCounts, (std::vector<uint32_t>{3}));
    ASSERT_EQ(queriedGeometries.size(), 1u);
    EXPECT_EQ(queriedGeometries[0].geometryType, VK_GEOMETRY_TYPE_INSTANCES_KHR);
    // The records are packed one after another in the buffer, not reached through an array of
    // pointers.
    EXPECT_EQ(queriedGeometries[0].geometry.instances.arrayOfPointers, VK_FALSE);
    // The packed record read back through Vulkan's own bit fields.
    for (int i = 0; i < 3; i++) {
        VkAccelerationStructureInstanceKHR record;
        // Each record is 64 bytes. Copying it into a local avoids reading the struct through a
        // byte pointer.
        std::memcpy(&record, topInfo.instancesBufferData.data() + i * 64, 64);
        EXPECT_EQ(record.instanceCustomIndex, 0xABCDEFu + i);
        EXPECT_EQ(record.mask, 0xFFu);
        EXPECT_EQ(record.instanceShaderBindingTableRecordOffset, 2u);
        EXPECT_EQ(record.flags, i == 1 ? uint32_t(VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR) : 0u);
        // Buffer address plus the instance's own offset, so instance 2 refers to 0x30000 + 512.
        EXPECT_EQ(record.accelerationStructureReference, 0x30000u + i * 256);
        EXPECT_EQ(record.transform.matrix[2][3], float(i * 100 + 23));
        EXPECT_EQ(record.transform.matrix[0][1], float(i * 100 + 1));
    }
    RenderTopLevelASBuildInfo d3d12Info;
    // The last argument asks for the rounded buffer size, 192 up to 256. Both APIs share the
    // record layout, so the first 192 bytes must match the Vulkan ones and the rest is zero
    // padding.
    fillTopLevelInstances(d3d12Info, instances, 3, false, false, address, true);
    EXPECT_EQ(d3d12Info.instancesBufferData.size(), 256u);
    EXPECT_TRUE(std::equal(d3d12Info.instancesBufferData.begin(), d3d12Info.instancesBufferData.begin() + 192,
                           topInfo.instancesBufferData.begin()));
    EXPECT_EQ(d3d12Info.instancesBufferData[255], 0);
}

TEST_F(RaytracingLayout, HashAndRounding) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
    // The expected hashes are written out as literals, so a change to the hash cannot go unnoticed
    // by altering both sides of the comparison.
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
    // Covers the edges of rounding up to 256: zero stays zero, an exact multiple is unchanged, and
    // one byte more moves to the next multiple.
    const std::pair<uint64_t, uint64_t> sizes[] = {{0, 0}, {1, 256}, {256, 256}, {257, 512}, {1000, 1024}};
    for (auto [size, aligned] : sizes) EXPECT_EQ(alignRaytracingSize(size), aligned) << size;
}

}  // namespace raytracing_layout_test
}  // namespace
