// The adapter layer on Windows: DXGI's factory, adapters and flip-model swap chains.
#include "renderer/rhi/d3d12/d3d12_adapters.h"

#include "renderer/rhi/render_report.h"

#include <string>
#include <vector>

namespace Vexel {

namespace {

// One window's swap chain. create() must succeed before getBuffer(), present(),
// currentBufferIndex() or resizeBuffers() is called, because they use swapChain_ without a null
// check.
class DxgiPresentEngine final : public D3D12PresentEngine {
public:
    ~DxgiPresentEngine() override {
        // The waitable handle belongs to whoever asked for it, so releasing the swap chain would
        // not close it.
        if (latency_ != nullptr) CloseHandle(latency_);
        releaseApi(swapChain_);
    }

    HRESULT create(IDXGIFactory4 *factory, ID3D12CommandQueue *queue, HWND window, uint32_t bufferCount,
                   DXGI_FORMAT format, uint32_t width, uint32_t height) {
        DXGI_SWAP_CHAIN_DESC1 desc = {};
        desc.Width = width;
        desc.Height = height;
        desc.Format = format;
        desc.Stereo = FALSE;
        // Flip-model buffers cannot be multisampled; a multisampled image has to be resolved into
        // one of them.
        desc.SampleDesc.Count = 1;
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        // The flip model takes 2 to 16 buffers. The count is not checked here, so a value outside
        // that range surfaces as a failed creation below.
        desc.BufferCount = bufferCount;
        desc.Scaling = DXGI_SCALING_STRETCH;
        desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
        desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
        // Without this flag at creation, SetMaximumFrameLatency and GetFrameLatencyWaitableObject
        // below would fail; resizeBuffers() has to repeat it as well.
        desc.Flags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
        IDXGISwapChain1 *swapChain1 = nullptr;
        // Under Direct3D 12 the first argument is the command queue, not the device, because
        // presents are queued on it.
        HRESULT hr = factory->CreateSwapChainForHwnd(queue, window, &desc, nullptr, nullptr, &swapChain1);
        if (FAILED(hr)) {
            reportRenderMessagef("CreateSwapChainForHwnd failed with error code 0x%lX.", hresultCode(hr));
            return hr;
        }
        hr = factory->MakeWindowAssociation(window, DXGI_MWA_NO_ALT_ENTER);
        if (FAILED(hr)) {
            reportRenderMessagef("MakeWindowAssociation failed with error code 0x%lX.", hresultCode(hr));
            swapChain1->Release();
            return hr;
        }
        // IDXGISwapChain3 brings GetCurrentBackBufferIndex. The query takes its own reference, so
        // swapChain1 is released whether or not it succeeds.
        hr = swapChain1->QueryInterface(IID_PPV_ARGS(&swapChain_));
        swapChain1->Release();
        if (FAILED(hr)) {
            reportRenderMessagef("CreateSwapChainForHwnd failed with error code 0x%lX.", hresultCode(hr));
            return hr;
        }
        swapChain_->SetMaximumFrameLatency(1);
        latency_ = swapChain_->GetFrameLatencyWaitableObject();
        bufferCount_ = bufferCount;
        return S_OK;
    }

    uint32_t bufferCount() const override { return bufferCount_; }

    // The returned buffer carries a reference that the caller must release; null means that DXGI
    // refused the index.
    ID3D12Resource *getBuffer(uint32_t index) override {
        ID3D12Resource *resource = nullptr;
        if (FAILED(swapChain_->GetBuffer(index, IID_PPV_ARGS(&resource)))) return nullptr;
        return resource;
    }

    HRESULT present(uint32_t syncInterval) override { return swapChain_->Present(syncInterval, 0); }

    uint32_t currentBufferIndex() override { return swapChain_->GetCurrentBackBufferIndex(); }

    // DXGI refuses to resize while references from getBuffer() are still held, so the caller
    // releases them first and fetches the buffers again afterwards.
    HRESULT resizeBuffers(uint32_t, uint32_t) override {
        // Count, size and format are kept from the window and the current set-up.
        return swapChain_->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT);
    }

    bool pollFrameLatency() override {
        // The zero timeout makes this a poll. A successful wait uses up the signal, so ask once
        // per frame and keep the answer.
        return latency_ == nullptr || WaitForSingleObjectEx(latency_, 0, FALSE) == WAIT_OBJECT_0;
    }

private:
    IDXGISwapChain3 *swapChain_ = nullptr;
    HANDLE latency_ = nullptr;
    uint32_t bufferCount_ = 0;
};

// Lists the adapters once in create() and answers from that list. candidates_, driverVersions_ and
// dxgiAdapters_ grow together, so one index means the same adapter in all three; callers must pass
// an index below adapters().size().
class DxgiAdapterLayer final : public D3D12AdapterLayer {
public:
    ~DxgiAdapterLayer() override {
        for (IDXGIAdapter1 *adapter : dxgiAdapters_) adapter->Release();
        releaseApi(factory_);
    }

    bool create() {
        const HRESULT hr = CreateDXGIFactory2(0, IID_PPV_ARGS(&factory_));
        if (FAILED(hr)) {
            reportRenderMessagef("CreateDXGIFactory2 failed with error code 0x%lX.", hresultCode(hr));
            return false;
        }
        IDXGIAdapter1 *adapter = nullptr;
        // Each enumerated adapter comes with a reference, which dxgiAdapters_ keeps until the
        // destructor releases it.
        for (UINT i = 0; factory_->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; i++) {
            DXGI_ADAPTER_DESC1 desc = {};
            adapter->GetDesc1(&desc);
            D3D12AdapterCandidate candidate;
            // WCHAR is 16 bits wide on Windows, so the text can be read as char16_t; the copy
            // stops at the terminating zero.
            candidate.name.assign(reinterpret_cast<const char16_t *>(desc.Description));
            candidate.vendorId = desc.VendorId;
            candidate.dedicatedVideoMemory = desc.DedicatedVideoMemory;
            candidate.software = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
            candidate.remote = (desc.Flags & DXGI_ADAPTER_FLAG_REMOTE) != 0;
            LARGE_INTEGER umd = {};
            uint64_t driverVersion = 0;
            // The version is one packed 64-bit number and stays 0 when the query fails, which
            // keeps the vectors the same length.
            if (SUCCEEDED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &umd))) driverVersion = uint64_t(umd.QuadPart);
            candidates_.push_back(std::move(candidate));
            driverVersions_.push_back(driverVersion);
            dxgiAdapters_.push_back(adapter);
        }
        return true;
    }

    const std::vector<D3D12AdapterCandidate> &adapters() const override { return candidates_; }
    uint64_t driverVersion(size_t index) const override { return driverVersions_[index]; }

    std::unique_ptr<D3D12RaytracingApi> raytracingApi(D3D12DeviceApi *device) override {
        return createD3D12DeviceRaytracingApi(device);
    }
    D3D12DeviceApi *createDevice(size_t index) override {
        D3D12DeviceApi *device = nullptr;
        // 11_0 is the least the adapter must support, not a ceiling on what the device can do.
        if (FAILED(D3D12CreateDevice(dxgiAdapters_[index], D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)))) return nullptr;
        return device;
    }

    void windowSize(RenderWindow window, uint32_t *width, uint32_t *height) const override {
        RECT rect = {};
        // A null window or a failed query reports 0 by 0 instead of leaving the outputs unset.
        if (window == nullptr || !GetClientRect(window, &rect)) {
            *width = *height = 0;
            return;
        }
        *width = uint32_t(rect.right - rect.left);
        *height = uint32_t(rect.bottom - rect.top);
    }

    HRESULT createPresentEngine(D3D12DeviceApi *, ID3D12CommandQueue *queue, RenderWindow window, uint32_t bufferCount,
                                DXGI_FORMAT format, uint32_t width, uint32_t height,
                                std::unique_ptr<D3D12PresentEngine> *engine) override {
        auto created = std::make_unique<DxgiPresentEngine>();
        const HRESULT hr = created->create(factory_, queue, window, bufferCount, format, width, height);
        // *engine is written on success alone; after a failure the half-built engine is destroyed
        // on return and the caller's pointer is unchanged.
        if (SUCCEEDED(hr)) *engine = std::move(created);
        return hr;
    }

private:
    IDXGIFactory4 *factory_ = nullptr;
    std::vector<IDXGIAdapter1 *> dxgiAdapters_;
    std::vector<D3D12AdapterCandidate> candidates_;
    std::vector<uint64_t> driverVersions_;
};

} // namespace

std::unique_ptr<D3D12AdapterLayer> createD3D12AdapterLayer() {
    auto layer = std::make_unique<DxgiAdapterLayer>();
    if (!layer->create()) return nullptr;
    return layer;
}

} // namespace Vexel
