#pragma once
// What the Direct3D 12 test programs share: an adapter layer over vkd3d on lavapipe that lets
// the software adapter through, and that a test can rename adapters in, shrink windows of or
// hand raytracing interfaces to.
#include "renderer/rhi/d3d12/d3d12_interface.h"
#include "renderer/rhi/d3d12/d3d12_vkd3d.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace d3d12test {

inline void pinLavapipe() {
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    setenv("VKD3D_DEBUG", "none", 1);
    setenv("VKD3D_SHADER_DEBUG", "none", 1);
}

class TestLayer final : public Vexel::D3D12AdapterLayer {
public:
    explicit TestLayer(std::unique_ptr<Vexel::Vkd3dAdapterLayer> inner) : inner_(std::move(inner)) {
        adapters_ = inner_->adapters();
        allowSoftware = true;
    }
    const std::vector<Vexel::D3D12AdapterCandidate> &adapters() const override { return adapters_; }
    uint64_t driverVersion(size_t index) const override { return inner_->driverVersion(index); }
    Vexel::D3D12DeviceApi *createDevice(size_t index) override { return inner_->createDevice(index); }
    void windowSize(Vexel::RenderWindow window, uint32_t *width, uint32_t *height) const override {
        if (windowSizeOverride) {
            windowSizeOverride(width, height);
            return;
        }
        inner_->windowSize(window, width, height);
    }
    HRESULT createPresentEngine(Vexel::D3D12DeviceApi *device, ID3D12CommandQueue *queue, Vexel::RenderWindow window,
                                uint32_t bufferCount, DXGI_FORMAT format, uint32_t width, uint32_t height,
                                std::unique_ptr<Vexel::D3D12PresentEngine> *engine) override {
        return inner_->createPresentEngine(device, queue, window, bufferCount, format, width, height, engine);
    }

    std::unique_ptr<Vexel::D3D12RaytracingApi> raytracingApi(Vexel::D3D12DeviceApi *device) override {
        return raytracingApiFactory ? raytracingApiFactory(device) : inner_->raytracingApi(device);
    }

    std::vector<Vexel::D3D12AdapterCandidate> adapters_;
    std::function<void(uint32_t *, uint32_t *)> windowSizeOverride;
    // Hands devices raytracing interfaces of the test's own (vkd3d has none).
    std::function<std::unique_ptr<Vexel::D3D12RaytracingApi>(Vexel::D3D12DeviceApi *)> raytracingApiFactory;

private:
    std::unique_ptr<Vexel::Vkd3dAdapterLayer> inner_;
};

// The interface over lavapipe; `layer` (when given) receives the test layer inside it.
inline std::unique_ptr<Vexel::RenderInterface> createTestInterface(TestLayer **layer = nullptr) {
    auto inner = Vexel::Vkd3dAdapterLayer::create();
    if (inner == nullptr) return nullptr;
    auto test = std::make_unique<TestLayer>(std::move(inner));
    if (layer != nullptr) *layer = test.get();
    return Vexel::createD3D12Interface(std::move(test));
}

} // namespace d3d12test
