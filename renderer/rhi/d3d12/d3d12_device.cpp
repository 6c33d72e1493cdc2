/*
 * Implements the D3D12 backend's events, descriptor heaps, interface creation and device setup. An
 * interface owns the adapter layer and builds devices from it; the device constructor walks the
 * layer's adapters, keeps one native device and fills in the capabilities. The memory allocator,
 * raytracing layouts and descriptor heaps are then built on that device, so a constructor that
 * finds no adapter stops before them. Both factory steps check validity after construction and
 * hand back null on failure.
 */
#include "renderer/rhi/d3d12/d3d12_interface.h"

#include "renderer/rhi/render_report.h"
#include "renderer/rhi/text_conversion.h"

namespace Vexel {

// Event.

#ifdef _WIN32
D3D12Event::D3D12Event() { handle_ = CreateEventW(nullptr, FALSE, FALSE, nullptr); }
D3D12Event::~D3D12Event() {
    if (handle_ != nullptr) CloseHandle(handle_);
}
void D3D12Event::set() { SetEvent(handle_); }
// The event is created auto-reset, so a successful wait also clears the signal, and several set()
// calls before one wait collapse into a single wake-up.
void D3D12Event::wait() { WaitForSingleObjectEx(handle_, INFINITE, FALSE); }
// A zero timeout polls without blocking; a true result has consumed the signal.
bool D3D12Event::tryWait() { return WaitForSingleObjectEx(handle_, 0, FALSE) == WAIT_OBJECT_0; }
#else
D3D12Event::D3D12Event() { handle_ = this; }
D3D12Event::~D3D12Event() = default;
// The flag changes under the mutex so a waiter can't miss it between testing the predicate and
// going to sleep. The lock is dropped before notifying, so a woken thread needn't block on it at
// once.
void D3D12Event::set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    changed_.notify_all();
}
void D3D12Event::wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and a set() that came before the wait. Although
    // notify_all wakes every waiter, the first to take the lock clears the flag and the others
    // sleep again, matching the auto-reset behaviour on Windows.
    changed_.wait(lock, [this] { return signalled_; });
    signalled_ = false;
}
bool D3D12Event::tryWait() {
    std::lock_guard lock(mutex_);
    const bool was = signalled_;
    signalled_ = false;
    return was;
}
#endif

// Descriptor heaps.

D3D12DescriptorHeapAllocator::D3D12DescriptorHeapAllocator(D3D12DeviceApi *device, uint32_t type, uint32_t size)
    : ranges_(0), type_(D3D12_DESCRIPTOR_HEAP_TYPE(type)) {
    // Descriptor size depends on the device and heap type, so the stride has to be queried.
    increment_ = device->GetDescriptorHandleIncrementSize(type_);
    D3D12_DESCRIPTOR_HEAP_DESC desc = {};
    desc.Type = type_;
    desc.NumDescriptors = size;
    desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    HRESULT hr = device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, reinterpret_cast<void **>(&cpuHeap_));
    if (SUCCEEDED(hr)) {
        cpuStart_ = cpuHeap_->GetCPUDescriptorHandleForHeapStart().ptr;
        // D3D12 permits shader-visible heaps for these two types only; render target and depth
        // heaps stay CPU-only. The second heap reuses desc, so it has the same type and capacity
        // as the first.
        if (type_ == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV || type_ == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER) {
            desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
            hr = device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, reinterpret_cast<void **>(&shaderHeap_));
            if (SUCCEEDED(hr)) {
                shaderCpuStart_ = shaderHeap_->GetCPUDescriptorHandleForHeapStart().ptr;
                gpuStart_ = shaderHeap_->GetGPUDescriptorHandleForHeapStart().ptr;
            }
        }
    }
    // hr holds the result of the last creation attempted, so a failure of either heap ends up
    // here, even when the CPU heap exists.
    if (FAILED(hr)) {
        reportRenderMessagef("CreateDescriptorHeap failed with error code 0x%lX.", hresultCode(hr));
        return; // no free ranges: every allocation fails
    }
    ranges_.reset(size);
}

D3D12DescriptorHeapAllocator::~D3D12DescriptorHeapAllocator() {
    releaseApi(shaderHeap_);
    releaseApi(cpuHeap_);
}

// Interface.

D3D12Interface::D3D12Interface(std::unique_ptr<D3D12AdapterLayer> layer) : layer_(std::move(layer)) {
    // The DXIL format is announced only when there is a layer to create devices from.
    if (layer_ != nullptr) capabilities_.shaderFormat = RenderShaderFormat::DXIL;
}

std::unique_ptr<RenderDevice> D3D12Interface::createDevice() {
    auto device = std::make_unique<D3D12Device>(this);
    if (!device->isValid()) return nullptr;
    return device;
}

// Takes ownership of the layer; if the interface turns out invalid, both are destroyed on return.
std::unique_ptr<RenderInterface> createD3D12Interface(std::unique_ptr<D3D12AdapterLayer> layer) {
    auto renderInterface = std::make_unique<D3D12Interface>(std::move(layer));
    if (!renderInterface->isValid()) return nullptr;
    return renderInterface;
}

std::unique_ptr<RenderInterface> createD3D12Interface() { return createD3D12Interface(createD3D12AdapterLayer()); }

// Device.

D3D12Device::D3D12Device(D3D12Interface *renderInterface) : renderInterface(renderInterface) {
    // Picks the eligible adapter with the most dedicated video memory. Each candidate is an owned
    // raw pointer until it is stored in d3d, so the paths that reject it must release it.
    D3D12AdapterLayer &layer = renderInterface->adapterLayer();
    const auto &adapters = layer.adapters();
    bool chosen = false;
    try {
        for (size_t i = 0; i < adapters.size(); i++) {
            const D3D12AdapterCandidate &adapter = adapters[i];
            if (adapter.remote || (adapter.software && !layer.allowSoftware)) continue;
            D3D12DeviceApi *candidate = layer.createDevice(i);
            if (candidate == nullptr) continue;

            D3D12_FEATURE_DATA_SHADER_MODEL shaderModelData = {};
            shaderModelData.HighestShaderModel = D3D_SHADER_MODEL_6_0;
            HRESULT hr = candidate->CheckFeatureSupport(D3D12_FEATURE_SHADER_MODEL, &shaderModelData,
                                                        sizeof(shaderModelData));
            // E_INVALIDARG means the runtime doesn't recognise the queried shader model, which is
            // no reason to reject the adapter; it is recorded as shader model 5.1 below. Other
            // failures drop the candidate.
            if (FAILED(hr) && hr != E_INVALIDARG) {
                candidate->Release();
                continue;
            }
            D3D12_FEATURE_DATA_D3D12_OPTIONS2 options2 = {};
            const bool sampleLocations =
                SUCCEEDED(candidate->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS2, &options2, sizeof(options2))) &&
                options2.ProgrammableSamplePositionsTier >= D3D12_PROGRAMMABLE_SAMPLE_POSITIONS_TIER_1;
            // Ties keep the earlier adapter: with 8, 8 and 12 GB, the first is taken, the second
            // released, and the third replaces the first.
            if (chosen && description_.dedicatedVideoMemory >= adapter.dedicatedVideoMemory) {
                candidate->Release();
                continue;
            }
            // OPTIONS5's tier, asked through the layer's raytracing interfaces (none over vkd3d).
            std::unique_ptr<D3D12RaytracingApi> raytracingApi = layer.raytracingApi(candidate);
            const D3D12_RAYTRACING_TIER tier =
                raytracingApi != nullptr ? raytracingApi->tier() : D3D12_RAYTRACING_TIER_NOT_SUPPORTED;
            // Tier 1.0 gives raytracing without state updates, tier 1.1 gives both. Below 1.0 the
            // raytracing object is dropped, so it is kept only alongside the capability.
            const bool supportsRaytracing = tier >= D3D12_RAYTRACING_TIER_1_0;
            const bool supportsStateUpdate = supportsRaytracing && tier >= D3D12RaytracingTier_1_1;
            if (!supportsRaytracing) raytracingApi.reset();
            std::string name;
            // Conversion can throw, so it runs before any member changes, while the candidate
            // still has to be released by hand.
            try {
                name = utf16ToUtf8(adapter.name);
            } catch (...) {
                raytracingApi.reset();
                candidate->Release();
                throw;
            }
            // The previous adapter's raytracing object goes before the device it was made from,
            // then the new pair moves in.
            this->raytracing.reset();
            releaseApi(d3d);
            d3d = candidate;
            this->raytracing = std::move(raytracingApi);
            chosen = true;
            adapterIndex = i;
            shaderModel = SUCCEEDED(hr) ? shaderModelData.HighestShaderModel : D3D_SHADER_MODEL_5_1;
            capabilities_.sampleLocations = sampleLocations;
            capabilities_.raytracing = supportsRaytracing;
            capabilities_.raytracingStateUpdate = supportsStateUpdate;
            description_.name = std::move(name);
            description_.dedicatedVideoMemory = adapter.dedicatedVideoMemory;
            description_.vendorId = adapter.vendorId;
            description_.driverVersion = layer.driverVersion(i);
        }
    } catch (...) {
        raytracing.reset();
        releaseApi(d3d);
        throw;
    }
    if (d3d == nullptr) {
        reportRenderMessage("Unable to create a D3D12 device with the required features.");
        return;
    }

    allocator = std::make_unique<D3D12MemoryAllocator>(d3d);
    // The layouts take this device, so they can only be built once d3d is set.
    if (capabilities_.raytracing) {
        RenderPipelineLayoutDesc global;
        rtDummyGlobalPipelineLayout = std::make_unique<D3D12PipelineLayout>(this, global);
        RenderPipelineLayoutDesc local;
        local.isLocal = true;
        rtDummyLocalPipelineLayout = std::make_unique<D3D12PipelineLayout>(this, local);
    }

#ifdef _WIN32
    capabilities_.descriptorIndexing = true;
#else
    capabilities_.descriptorIndexing = probeDescriptorIndexing();
#endif
    capabilities_.scalarBlockLayout = true;
    capabilities_.presentWait = true;
    capabilities_.displayTiming = false;
    capabilities_.maxTextureSize = 16384;
#ifdef _WIN32
    // A failed query counts as unsupported, as on runtimes that don't know OPTIONS8.
    D3D12_FEATURE_DATA_D3D12_OPTIONS8 options8 = {};
    capabilities_.unalignedBlockTextures =
        SUCCEEDED(d3d->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS8, &options8, sizeof(options8))) &&
        options8.UnalignedBlockTexturesSupported;
#else
    // vkd3d takes block-compressed textures of whole blocks only.
    capabilities_.unalignedBlockTextures = false;
#endif
    capabilities_.preferHDR = d3d12PreferHDR(description_.dedicatedVideoMemory);
    // These limits equal the capacities of the view and sampler heaps created below, so they must
    // change together.
    capabilities_.bindingLimits.sampledImagesPerStage = D3D12ViewHeapSize;
    capabilities_.bindingLimits.sampledImagesPerSet = D3D12ViewHeapSize;
    capabilities_.bindingLimits.resourcesPerStage = D3D12ViewHeapSize;
    capabilities_.bindingLimits.samplersPerStage = D3D12SamplerHeapSize;
    capabilities_.bindingLimits.pushConstantBytes = 256;

    viewHeapAllocator = std::make_unique<D3D12DescriptorHeapAllocator>(d3d, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV,
                                                                       D3D12ViewHeapSize);
    samplerHeapAllocator = std::make_unique<D3D12DescriptorHeapAllocator>(d3d, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER,
                                                                          D3D12SamplerHeapSize);
    colorTargetHeapAllocator = std::make_unique<D3D12DescriptorHeapAllocator>(d3d, D3D12_DESCRIPTOR_HEAP_TYPE_RTV,
                                                                              D3D12TargetHeapSize);
    depthTargetHeapAllocator = std::make_unique<D3D12DescriptorHeapAllocator>(d3d, D3D12_DESCRIPTOR_HEAP_TYPE_DSV,
                                                                              D3D12TargetHeapSize);
}

D3D12Device::~D3D12Device() {
    viewHeapAllocator.reset();
    samplerHeapAllocator.reset();
    rtDummyGlobalPipelineLayout.reset();
    rtDummyLocalPipelineLayout.reset();
    // Goes before d3d, the same order used when the constructor replaces an adapter.
    raytracing.reset();
    allocator.reset();
    releaseApi(d3d);
    colorTargetHeapAllocator.reset();
    depthTargetHeapAllocator.reset();
}

// Whether a root signature with an unbounded range is accepted.
bool D3D12Device::probeDescriptorIndexing() const {
    D3D12_DESCRIPTOR_RANGE range = {};
    range.RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
    // UINT_MAX marks the range as unbounded. Serialization and creation must both succeed, since a
    // driver can still refuse a signature that serialized.
    range.NumDescriptors = UINT_MAX;
    D3D12_ROOT_PARAMETER parameter = {};
    parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameter.DescriptorTable.NumDescriptorRanges = 1;
    parameter.DescriptorTable.pDescriptorRanges = &range;
    parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    D3D12_ROOT_SIGNATURE_DESC desc = {};
    desc.NumParameters = 1;
    desc.pParameters = &parameter;
    ID3DBlob *blob = nullptr;
    ID3DBlob *errors = nullptr;
    const HRESULT hr = serializeRootSignature(&desc, &blob, &errors);
    // Released ahead of the result check so that the failure return doesn't leak the error text.
    releaseApi(errors);
    if (FAILED(hr)) return false;
    ID3D12RootSignature *signature = nullptr;
    const bool created = SUCCEEDED(d3d->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                                            IID_ID3D12RootSignature,
                                                            reinterpret_cast<void **>(&signature)));
    releaseApi(signature);
    releaseApi(blob);
    return created;
}

RenderSampleCounts D3D12Device::getSampleCountsSupported(RenderFormat format) const {
    RenderSampleCounts counts = RenderSampleCounts::NONE;
    // Tries 1, 2, 4 and so on up to 64. Each count is a power of two and doubles as its flag bit,
    // so support for 1, 2, 4 and 8 gives the value 15.
    for (uint32_t count = 1; count <= 64; count *= 2) {
        D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS levels = {};
        levels.Format = DXGI_FORMAT(toDXGIFormat(format));
        levels.SampleCount = count;
        levels.Flags = D3D12_MULTISAMPLE_QUALITY_LEVELS_FLAG_NONE;
        const HRESULT hr = d3d->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels, sizeof(levels));
        // The query can succeed and still report zero quality levels, which means the format
        // doesn't support that count.
        if (SUCCEEDED(hr) && levels.NumQualityLevels > 0) counts |= RenderSampleCounts(count);
    }
    return counts;
}

} // namespace Vexel
