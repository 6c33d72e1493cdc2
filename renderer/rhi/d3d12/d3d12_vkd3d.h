#pragma once

// Direct3D 12 off Windows: adapters and devices over vkd3d, in place of DXGI, and the descriptor
// heaps the device owns. Only the back end includes this header.

#include "renderer/rhi/d3d12/d3d12_helpers.h"

#include <memory>
#include <vector>

struct ID3D12Device;
struct ID3D12DescriptorHeap;
struct vkd3d_instance;

namespace Vexel {

// The Vulkan devices of one vkd3d instance as Direct3D 12 adapters.
class Vkd3dAdapterLayer {
public:
    ~Vkd3dAdapterLayer();

    // Null (after a message on the error stream) when the instance cannot be made.
    static std::unique_ptr<Vkd3dAdapterLayer> create();

    // The adapters in the instance's device order.
    const std::vector<D3D12AdapterCandidate> &adapters() const { return adapters_; }
    uint32_t driverVersion(size_t index) const { return driverVersions_[index]; }

    // A Direct3D 12 device on adapter `index`, or null.
    ID3D12Device *createDevice(size_t index) const;

    // Software adapters are skipped unless this is set (tests on software rasterisers).
    bool allowSoftware = false;

private:
    Vkd3dAdapterLayer() = default;

    void *vulkanLibrary_ = nullptr;
    ::vkd3d_instance *instance_ = nullptr;
    std::vector<void *> physicalDevices_;
    std::vector<D3D12AdapterCandidate> adapters_;
    std::vector<uint32_t> driverVersions_;
};

// One descriptor heap type: a CPU heap every descriptor is written to first, for views and
// samplers also a shader-visible twin, and the slot ranges over both.
class D3D12DescriptorHeapAllocator {
public:
    // `type` is a D3D12_DESCRIPTOR_HEAP_TYPE.
    D3D12DescriptorHeapAllocator(ID3D12Device *device, uint32_t type, uint32_t size);
    ~D3D12DescriptorHeapAllocator();

    uint32_t allocate(uint32_t count) { return ranges_.allocate(count); }
    void free(uint32_t first, uint32_t count) { ranges_.free(first, count); }
    uint32_t capacity() const { return ranges_.capacity(); }
    uint32_t freeCount() const { return ranges_.freeCount(); }

    uint64_t cpuHandleOfSlot(uint32_t index) const { return cpuStart_ + uint64_t(index) * increment_; }
    uint64_t getCPUHandleAt(uint32_t index) const { return shaderCpuStart_ + uint64_t(index) * increment_; }
    uint64_t getGPUHandleAt(uint32_t index) const { return gpuStart_ + uint64_t(index) * increment_; }
    bool shaderVisible() const { return shaderHeap_ != nullptr; }

private:
    D3D12DescriptorSlotRanges ranges_;
    ID3D12DescriptorHeap *cpuHeap_ = nullptr;
    ID3D12DescriptorHeap *shaderHeap_ = nullptr;
    uint64_t cpuStart_ = 0, shaderCpuStart_ = 0, gpuStart_ = 0;
    uint32_t increment_ = 0;
};

} // namespace Vexel
