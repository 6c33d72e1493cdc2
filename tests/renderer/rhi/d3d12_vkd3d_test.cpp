// The Direct3D 12 back end over vkd3d on lavapipe.
#include "renderer/rhi/d3d12/d3d12_vkd3d.h"
#include "renderer/rhi/text_conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>

#define NOMINMAX
#include <vkd3d.h>

using namespace Vexel;

namespace {

class D3D12Vkd3d : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
        setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
        setenv("VKD3D_DEBUG", "none", 1);
    }

    void SetUp() override {
        layer = Vkd3dAdapterLayer::create();
        ASSERT_NE(layer, nullptr);
        ASSERT_FALSE(layer->adapters().empty());
    }

    std::unique_ptr<Vkd3dAdapterLayer> layer;
};

} // namespace

TEST_F(D3D12Vkd3d, LavapipeIsASoftwareAdapterLetThroughOnlyOnRequest) {
    EXPECT_FALSE(chooseD3D12Adapter(layer->adapters()).has_value());
    const auto chosen = chooseD3D12Adapter(layer->adapters(), true);
    ASSERT_TRUE(chosen.has_value());
    const auto &adapter = layer->adapters()[*chosen];
    EXPECT_TRUE(adapter.software);
    EXPECT_NE(utf16ToUtf8(adapter.name).find("llvmpipe"), std::string::npos);
    EXPECT_GT(adapter.dedicatedVideoMemory, 0u);
}

TEST_F(D3D12Vkd3d, DeviceHeapsAndRootSignature) {
    const auto chosen = chooseD3D12Adapter(layer->adapters(), true);
    ASSERT_TRUE(chosen.has_value());
    ID3D12Device *device = layer->createDevice(*chosen);
    ASSERT_NE(device, nullptr);
    {
        struct Heap { D3D12_DESCRIPTOR_HEAP_TYPE type; uint32_t size; bool shaderVisible; } heaps[] = {
            {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 65536, true},
            {D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 1024, true},
            {D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 16384, false},
            {D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 16384, false},
        };
        for (const auto &h : heaps) {
            D3D12DescriptorHeapAllocator heap(device, h.type, h.size);
            EXPECT_EQ(heap.capacity(), h.size);
            EXPECT_EQ(heap.shaderVisible(), h.shaderVisible);
            const uint32_t first = heap.allocate(3);
            const uint32_t second = heap.allocate(1);
            EXPECT_EQ(first, 0u);
            EXPECT_EQ(second, 3u);
            EXPECT_EQ(heap.freeCount(), h.size - 4);
            EXPECT_EQ(heap.cpuHandleOfSlot(2) - heap.cpuHandleOfSlot(0),
                      2ull * device->GetDescriptorHandleIncrementSize(h.type));
            if (h.shaderVisible) {
                EXPECT_NE(heap.getGPUHandleAt(0), 0u);
            }
            heap.free(first, 3);
            heap.free(second, 1);
            EXPECT_EQ(heap.freeCount(), h.size);
            EXPECT_EQ(heap.allocate(h.size + 1), D3D12NoSlot);
        }

        // Two constants then a view table and a sampler table is a signature vkd3d takes.
        D3D12_DESCRIPTOR_RANGE ranges[2] = {};
        ranges[0].RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
        ranges[0].NumDescriptors = 1;
        ranges[1].RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
        ranges[1].NumDescriptors = 1;
        D3D12_ROOT_PARAMETER parameters[4] = {};
        for (int i = 0; i < 2; i++) {
            parameters[i].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
            parameters[i].Constants.ShaderRegister = i;
            parameters[i].Constants.Num32BitValues = 4;
        }
        for (int i = 0; i < 2; i++) {
            parameters[2 + i].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
            parameters[2 + i].DescriptorTable.NumDescriptorRanges = 1;
            parameters[2 + i].DescriptorTable.pDescriptorRanges = &ranges[i];
        }
        D3D12_ROOT_SIGNATURE_DESC desc = {};
        desc.NumParameters = 4;
        desc.pParameters = parameters;
        desc.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
        ID3DBlob *blob = nullptr;
        ASSERT_EQ(vkd3d_serialize_root_signature(&desc, D3D_ROOT_SIGNATURE_VERSION_1_0, &blob, nullptr), S_OK);
        ID3D12RootSignature *signature = nullptr;
        EXPECT_EQ(device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                              IID_ID3D12RootSignature, reinterpret_cast<void **>(&signature)),
                  S_OK);
        if (signature != nullptr) signature->Release();
        blob->Release();
    }
    device->Release();
}
