// Devices without ray tracing: lavapipe (validation on) and vkd3d over it report no raytracing
// capability, and
// every ray-tracing operation answers with one message, makes no API object, leaves its info
// as it was and records nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/rhi/raytracing_layout.h"
#include "renderer/rhi/render_interface.h"
#include "tests/renderer/rhi/vulkan_test_support.h"
#ifdef VELK_TEST_D3D12
#include "tests/renderer/rhi/d3d12_test_support.h"
#endif

namespace {
namespace raytracing_capability_test {

using namespace Vexel;

// Shared by the tests of both back ends, so they are held to the same contract. A failed ASSERT in
// here returns from this helper only; the calling test carries on after it.
void checkUnsupportedOperations(RenderDevice &device) {
    ASSERT_FALSE(device.getCapabilities().raytracing);
    vulkantest::ReportedLines lines;
    lines.install();

    // Ordinary resources must still work on such a device. This real buffer backs every reference
    // below, so a refused call cannot be explained by a null buffer.
    RenderBufferDesc bufferDesc;
    bufferDesc.size = 4096;
    bufferDesc.heapType = RenderHeapType::DEFAULT;
    bufferDesc.flags = RenderBufferFlags::STORAGE;
    std::unique_ptr<RenderBuffer> buffer = device.createBuffer(bufferDesc);
    ASSERT_TRUE(buffer->isValid());

    // A refused creation still returns an object, so callers have to ask isValid() instead of
    // testing the pointer.
    RenderRaytracingPipelineDesc pipelineDesc;
    std::unique_ptr<RenderPipeline> pipeline = device.createRaytracingPipeline(pipelineDesc, nullptr);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_FALSE(pipeline->isValid());

    RenderAccelerationStructureDesc structureDesc;
    structureDesc.type = RenderAccelerationStructureType::BOTTOM_LEVEL;
    structureDesc.buffer = {buffer.get(), 0};
    structureDesc.size = 4096;
    std::unique_ptr<RenderAccelerationStructure> structure = device.createAccelerationStructure(structureDesc);
    ASSERT_NE(structure, nullptr);
    EXPECT_FALSE(structure->isValid());

    RenderBottomLevelASMesh mesh;
    mesh.vertexBuffer = {buffer.get(), 0};
    mesh.vertexFormat = RenderFormat::R32G32B32_FLOAT;
    mesh.vertexCount = 3;
    mesh.vertexStride = 12;
    RenderBottomLevelASBuildInfo bottomInfo;
    // Marker values that a build for the one mesh passed below would overwrite: a meshCount of 1
    // would replace the 7.
    bottomInfo.meshCount = 7;
    bottomInfo.buildData = {1, 2, 3};
    device.setBottomLevelASBuildInfo(bottomInfo, &mesh, 1, true, true);
    EXPECT_EQ(bottomInfo.meshCount, 7u);
    EXPECT_EQ(bottomInfo.buildData, (std::vector<uint8_t>{1, 2, 3}));

    RenderTopLevelASInstance instance;
    instance.bottomLevelAS = {buffer.get(), 0};
    RenderTopLevelASBuildInfo topInfo;
    // One instance is passed, so a count that is still 5 afterwards shows that the call returned
    // before touching the info.
    topInfo.instanceCount = 5;
    device.setTopLevelASBuildInfo(topInfo, &instance, 1, false, true);
    EXPECT_EQ(topInfo.instanceCount, 5u);
    EXPECT_TRUE(topInfo.instancesBufferData.empty());

    const RenderPipelineProgram program = {0};
    RenderShaderBindingGroups groups;
    groups.rayGen = {&program, 1};
    RenderShaderBindingTableInfo tableInfo;
    // 99 is another marker. The pipeline handed over is the invalid one from above, which the call
    // has to accept without crashing.
    tableInfo.groups.miss.size = 99;
    device.setShaderBindingTableInfo(tableInfo, groups, pipeline.get(), nullptr, 0);
    EXPECT_EQ(tableInfo.groups.miss.size, 99u);
    EXPECT_TRUE(tableInfo.tableBufferData.empty());

    // The command-list operations record nothing: the list runs to its fence without a message.
    std::unique_ptr<RenderCommandQueue> queue = device.createCommandQueue(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandList> list = queue->createCommandList(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandFence> fence = device.createCommandFence();
    list->begin();
    // These calls receive the invalid structure and the untouched infos with their marker values,
    // so they must return before using either.
    list->buildBottomLevelAS(structure.get(), {buffer.get(), 0}, bottomInfo);
    list->buildTopLevelAS(structure.get(), {buffer.get(), 0}, {buffer.get(), 256}, topInfo);
    list->traceRays(8, 8, 1, {buffer.get(), 0}, tableInfo.groups);
    list->end();
    const RenderCommandList *lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    // Waiting before the lines are taken lets messages raised during execution be counted too, and
    // keeps the list and buffer alive until the queue is done with them.
    queue->waitForCommandFence(fence.get());

    const std::string unsupported = RaytracingUnsupportedMessage;
    // Five messages: pipeline, structure, bottom-level info, top-level info and table info give
    // one each. The three command-list calls add none, and any other line would break the
    // equality.
    EXPECT_EQ(lines.take(), std::vector<std::string>(5, unsupported));
}

// The back end is pinned before the interface is created. The first recorder proves that setup
// itself is silent, so the helper starts with no earlier messages.
TEST(RaytracingCapability, LavapipeHasNoRayTracingAndEveryOperationSaysSo) {
    vulkantest::pinLavapipe(true);
    vulkantest::ReportedLines setup;
    setup.install();
    std::unique_ptr<RenderInterface> renderInterface = createVulkanInterface();
    ASSERT_NE(renderInterface, nullptr);
    std::unique_ptr<RenderDevice> device = renderInterface->createDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(setup.take(), std::vector<std::string>{});
    checkUnsupportedOperations(*device);
    device.reset();
}

#ifdef VELK_TEST_D3D12
TEST(RaytracingCapability, Vkd3dHasNoRayTracingAndEveryOperationSaysSo) {
    d3d12test::pinLavapipe();
    vulkantest::ReportedLines setup;
    setup.install();
    std::unique_ptr<RenderInterface> renderInterface = d3d12test::createTestInterface();
    ASSERT_NE(renderInterface, nullptr);
    std::unique_ptr<RenderDevice> device = renderInterface->createDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(setup.take(), std::vector<std::string>{});
    checkUnsupportedOperations(*device);
    vulkantest::ReportedLines lines;
    lines.install();
    // Creation accounts for the single message expected below, so looking up a program in the
    // invalid pipeline must return the not-found index silently.
    std::unique_ptr<RenderPipeline> pipeline = device->createRaytracingPipeline(RenderRaytracingPipelineDesc(), nullptr);
    EXPECT_EQ(pipeline->getProgram("anything").programIndex, RaytracingProgramNotFound);
    EXPECT_EQ(lines.take(), std::vector<std::string>{RaytracingUnsupportedMessage});
    device.reset();
}
#endif

}  // namespace raytracing_capability_test
}  // namespace
