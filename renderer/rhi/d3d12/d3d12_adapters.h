#pragma once

// What the back end needs of DXGI, as an interface of our own: the adapters with their device
// creation, the window's client size, and the presentation engine behind a swap chain. DXGI
// implements it on Windows, vkd3d (Direct3D 12 on Vulkan) elsewhere; tests wrap either.

#include "renderer/rhi/d3d12/d3d12_api.h"
#include "renderer/rhi/d3d12/d3d12_helpers.h"
#include "renderer/rhi/d3d12/d3d12_raytracing_api.h"

#include <memory>
#include <vector>

namespace Vexel {

// The buffers a swap chain presents from, in the present state when handed out.
class D3D12PresentEngine {
public:
    virtual ~D3D12PresentEngine() = default;
    // The number of buffers (at least the count asked for).
    virtual uint32_t bufferCount() const = 0;
    // A new reference to buffer `index`, or null.
    virtual ID3D12Resource *getBuffer(uint32_t index) = 0;
    // Shows the current buffer: sync interval 1 waits for the vertical blank, 0 does not.
    virtual HRESULT present(uint32_t syncInterval) = 0;
    virtual uint32_t currentBufferIndex() = 0;
    // Every buffer reference must have been released; sizes of 0 keep the window's.
    virtual HRESULT resizeBuffers(uint32_t width, uint32_t height) = 0;
    // True once a frame may be queued (the frame-latency object, polled without waiting).
    virtual bool pollFrameLatency() = 0;
    // True when a present asked for what the buffers cannot give (another sync interval): the
    // owner releases its buffer references and resizes to the same size.
    virtual bool buffersNeedRebuild() const { return false; }
};

class D3D12AdapterLayer {
public:
    virtual ~D3D12AdapterLayer() = default;

    // The adapters in enumeration order.
    virtual const std::vector<D3D12AdapterCandidate> &adapters() const = 0;
    // The user-mode driver version of adapter `index`; 0 when unknown.
    virtual uint64_t driverVersion(size_t index) const = 0;
    // A device at feature level 11_0 on adapter `index`, or null.
    virtual D3D12DeviceApi *createDevice(size_t index) = 0;
    // The client size of the window.
    virtual void windowSize(RenderWindow window, uint32_t *width, uint32_t *height) const = 0;
    // A flip-model swap chain with a frame-latency object of at most one queued frame. A failure
    // is reported here ("CreateSwapChainForHwnd failed with error code 0x%lX." and the like).
    virtual HRESULT createPresentEngine(D3D12DeviceApi *device, ID3D12CommandQueue *queue, RenderWindow window,
                                        uint32_t bufferCount, DXGI_FORMAT format, uint32_t width, uint32_t height,
                                        std::unique_ptr<D3D12PresentEngine> *engine) = 0;

    // The raytracing interfaces of a device this layer made, or null when it has none (vkd3d's
    // devices have none).
    virtual std::unique_ptr<D3D12RaytracingApi> raytracingApi(D3D12DeviceApi *device) {
        (void)device;
        return nullptr;
    }

    // Software adapters are skipped unless this is set (tests on software rasterisers).
    bool allowSoftware = false;
};

// The platform's adapter layer; null (after the CreateDXGIFactory2 line) when it cannot be made.
std::unique_ptr<D3D12AdapterLayer> createD3D12AdapterLayer();

} // namespace Vexel
