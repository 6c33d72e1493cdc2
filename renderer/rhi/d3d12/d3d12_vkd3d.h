#pragma once

// Direct3D 12 off Windows: the adapter layer over vkd3d, in place of DXGI. Adapters are the
// Vulkan devices of one vkd3d instance; the swap chain is a Vulkan swap chain on an SDL surface
// whose images vkd3d wraps as resources. Only the back end includes this header.

#include "renderer/rhi/d3d12/d3d12_adapters.h"

#include <memory>
#include <vector>

namespace Vexel {

// The Vulkan entry points of the layer, from the loader opened at run time.
struct Vkd3dVulkanTable;

class Vkd3dAdapterLayer final : public D3D12AdapterLayer {
public:
    ~Vkd3dAdapterLayer() override;

    // Null (after the CreateDXGIFactory2 line) when the instance cannot be made.
    static std::unique_ptr<Vkd3dAdapterLayer> create();

    const std::vector<D3D12AdapterCandidate> &adapters() const override { return adapters_; }
    uint64_t driverVersion(size_t index) const override { return driverVersions_[index]; }
    D3D12DeviceApi *createDevice(size_t index) override;
    void windowSize(RenderWindow window, uint32_t *width, uint32_t *height) const override;
    HRESULT createPresentEngine(D3D12DeviceApi *device, ID3D12CommandQueue *queue, RenderWindow window,
                                uint32_t bufferCount, DXGI_FORMAT format, uint32_t width, uint32_t height,
                                std::unique_ptr<D3D12PresentEngine> *engine) override;

    const Vkd3dVulkanTable &vulkan() const { return *vulkan_; }

private:
    Vkd3dAdapterLayer();

    void *vulkanLibrary_ = nullptr;
    ::vkd3d_instance *instance_ = nullptr;
    std::unique_ptr<Vkd3dVulkanTable> vulkan_;
    std::vector<VkPhysicalDevice> physicalDevices_;
    std::vector<D3D12AdapterCandidate> adapters_;
    std::vector<uint64_t> driverVersions_;
};

// The event handles vkd3d signals: ours (see D3D12Event).
HRESULT vkd3dSignalEvent(HANDLE event);

} // namespace Vexel
