/*
 * Implements the Direct3D 12 resource objects: buffers, textures and their views, samplers, memory
 * pools, descriptor sets, framebuffers and acceleration structures, plus the device methods that
 * create them. Buffers and textures get their memory from the device's allocator, optionally
 * inside a pool, and are described to the GPU by descriptors. Render target and depth descriptors
 * belong to the texture and are written when it is created; shader-visible ones belong to a
 * descriptor set and are written by its set methods. Slots for both come from heap allocators on
 * the device, and destructors hand them back, so the device must outlive these objects.
 * Constructors report failure through the render message log, and the object still exists
 * afterwards, which is why many methods test for a null resource or a missing slot.
 */
#include "renderer/rhi/d3d12/d3d12_interface.h"

#include "renderer/rhi/render_format.h"
#include "renderer/rhi/raytracing_layout.h"
#include "renderer/rhi/render_report.h"
#include "renderer/rhi/text_conversion.h"

#include <algorithm>
#include <cstring>

namespace Vexel {

namespace {

// Upload and readback map to their own heaps; every other value falls back to the default heap,
// which is GPU-local and cannot be mapped.
D3D12_HEAP_TYPE toHeapType(RenderHeapType type) {
    switch (type) {
    case RenderHeapType::UPLOAD: return D3D12_HEAP_TYPE_UPLOAD;
    case RenderHeapType::READBACK: return D3D12_HEAP_TYPE_READBACK;
    default: return D3D12_HEAP_TYPE_DEFAULT;
    }
}

// Shared by colour, depth, view and sampler slot allocations. It only reports: the caller then
// carries on with an object that holds no slots in that heap.
void reportNoSlots() { reportRenderMessage("Allocator was unable to find free space for the set."); }

// Direct3D takes names as UTF-16, so the UTF-8 text is converted first. The null test lets a
// buffer or texture without a resource be named without effect.
void setResourceName(ID3D12Resource *resource, const std::string &name) {
    const std::u16string wide = utf8ToUtf16(name);
    if (resource != nullptr) resource->SetName(reinterpret_cast<const WCHAR *>(wide.c_str()));
}

} // namespace

// Buffers.

D3D12Buffer::D3D12Buffer(D3D12Device *device, D3D12Pool *pool, const RenderBufferDesc &desc)
    : device(device), pool(pool), desc(desc) {
    // Direct3D 12 describes a buffer as a one-dimensional resource whose width is its size in
    // bytes. Height, array size, mip count and sample count must all be 1, the format unknown and
    // the layout row-major, or creation fails.
    D3D12_RESOURCE_DESC resourceDesc = {};
    resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    resourceDesc.Width = desc.size;
    resourceDesc.Height = 1;
    resourceDesc.DepthOrArraySize = 1;
    resourceDesc.MipLevels = 1;
    resourceDesc.Format = DXGI_FORMAT_UNKNOWN;
    resourceDesc.SampleDesc.Count = 1;
    resourceDesc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    // Acceleration structures and their scratch memory are written by the GPU through unordered
    // access, so those buffers need the flag even when the caller did not ask for UNORDERED_ACCESS
    // itself.
    if (any(desc.flags & (RenderBufferFlags::ACCELERATION_STRUCTURE | RenderBufferFlags::ACCELERATION_STRUCTURE_SCRATCH |
                          RenderBufferFlags::UNORDERED_ACCESS)))
        resourceDesc.Flags = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;

    // COMMON has the value zero, so combining it with one of the states below gives exactly that
    // state. A default-heap buffer with no special use stays in COMMON.
    resourceStates = D3D12_RESOURCE_STATE_COMMON;
#ifdef _WIN32
    // Direct3D requires a buffer that holds acceleration structures to be created in this state,
    // and it cannot be moved into or out of it by a later barrier.
    if (any(desc.flags & RenderBufferFlags::ACCELERATION_STRUCTURE))
        resourceStates = resourceStates | D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE;
#endif
    // The heap dictates these states: upload memory has to start in GENERIC_READ and readback
    // memory in COPY_DEST, and resources there must stay in them.
    if (desc.heapType == RenderHeapType::UPLOAD)
        resourceStates = resourceStates | D3D12_RESOURCE_STATE_GENERIC_READ;
    else if (desc.heapType == RenderHeapType::READBACK)
        resourceStates = resourceStates | D3D12_RESOURCE_STATE_COPY_DEST;

    // The initial state passed here is also kept in resourceStates, so the tracked state and the
    // real one agree from the start. A null pool means the memory does not come from a caller-made
    // pool.
    const HRESULT hr = device->allocator->createResource(
        resourceDesc, toHeapType(desc.heapType), resourceStates, nullptr, desc.committed,
        pool != nullptr ? pool->memoryPool.get() : nullptr, &resource, &allocation);
    if (FAILED(hr)) reportRenderMessagef("CreateResource failed with error code 0x%lX.", hresultCode(hr));
}

// The resource is released before its allocation, because the allocation stands for the memory the
// resource occupies. Freeing it first could let that memory be reused under a live resource.
D3D12Buffer::~D3D12Buffer() {
    releaseApi(resource);
    D3D12MemoryAllocator::freeAllocation(allocation);
}

// A null readRange tells Direct3D that the CPU may read the whole subresource, while a range with
// equal ends says it will read nothing. The range is only a hint about reads: the returned pointer
// is to the start of the subresource, not to readRange->begin. Returns null when there is no
// resource or the mapping fails.
void *D3D12Buffer::map(uint32_t subresource, const RenderRange *readRange) {
    D3D12_RANGE range = {};
    if (readRange != nullptr) range = {SIZE_T(readRange->begin), SIZE_T(readRange->end)};
    void *data = nullptr;
    if (resource == nullptr || FAILED(resource->Map(subresource, readRange != nullptr ? &range : nullptr, &data)))
        return nullptr;
    return data;
}

// A null writtenRange means that any byte may have been changed. A caller that only read should
// pass a range with equal ends, for example 0 to 0, to say nothing was written.
void D3D12Buffer::unmap(uint32_t subresource, const RenderRange *writtenRange) {
    D3D12_RANGE range = {};
    if (writtenRange != nullptr) range = {SIZE_T(writtenRange->begin), SIZE_T(writtenRange->end)};
    if (resource != nullptr) resource->Unmap(subresource, writtenRange != nullptr ? &range : nullptr);
}

// The view is built over this buffer and carries the format; the descriptor itself is created
// later, when setBuffer receives the view.
std::unique_ptr<RenderBufferFormattedView> D3D12Buffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<D3D12BufferFormattedView>(this, format);
}

void D3D12Buffer::setName(const std::string &name) { setResourceName(resource, name); }

// Textures.

D3D12Texture::D3D12Texture(D3D12Device *device, D3D12Pool *pool, const RenderTextureDesc &desc)
    : device(device), pool(pool), desc(desc) {
    this->desc.optimizedClearValue = nullptr; // the caller's record does not outlive the call
    D3D12_RESOURCE_DESC resourceDesc = {};
    switch (desc.dimension) {
    case RenderTextureDimension::TEXTURE_1D: resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE1D; break;
    case RenderTextureDimension::TEXTURE_2D: resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D; break;
    case RenderTextureDimension::TEXTURE_3D: resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE3D; break;
    default: resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_UNKNOWN; break;
    }
    resourceDesc.Width = desc.width;
    resourceDesc.Height = desc.height;
    resourceDesc.DepthOrArraySize = desc.depthOrArraySize;
    resourceDesc.MipLevels = desc.mipLevels;
    resourceDesc.Format = DXGI_FORMAT(toDXGIFormat(desc.format));
    resourceDesc.SampleDesc.Count = desc.multisampling.sampleCount;
    // The unknown layout leaves the arrangement of texels to the driver; row-major fixes it in
    // rows.
    resourceDesc.Layout = desc.textureArrangement == RenderTextureArrangement::ROW_MAJOR ? D3D12_TEXTURE_LAYOUT_ROW_MAJOR
                                                                                         : D3D12_TEXTURE_LAYOUT_UNKNOWN;
    // These flags fix at creation which kinds of view may be made of the texture. They are added
    // one by one, since a texture can ask for several uses.
    if (any(desc.flags & RenderTextureFlags::RENDER_TARGET)) resourceDesc.Flags = resourceDesc.Flags | D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    if (any(desc.flags & RenderTextureFlags::DEPTH_TARGET)) resourceDesc.Flags = resourceDesc.Flags | D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
    if (any(desc.flags & RenderTextureFlags::UNORDERED_ACCESS))
        resourceDesc.Flags = resourceDesc.Flags | D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;

    D3D12_CLEAR_VALUE clearValue = {};
    // In this body desc names the constructor's parameter, which still has the clear value; the
    // member of the same name had its pointer cleared above. Reading this->desc here would lose
    // the clear value without any error.
    if (desc.optimizedClearValue != nullptr) {
        clearValue.Format = DXGI_FORMAT(toDXGIFormat(desc.optimizedClearValue->format));
        // The copy treats the caller's colour as the raw four floats of the Direct3D colour, so
        // the sizes have to match; a change to either type stops the build here.
        static_assert(sizeof(clearValue.Color) == sizeof(desc.optimizedClearValue->color));
        std::memcpy(clearValue.Color, &desc.optimizedClearValue->color, sizeof(clearValue.Color));
    }
    // Textures start in COMMON with an UNKNOWN layout, so their first real use needs a transition
    // from that state.
    resourceStates = D3D12_RESOURCE_STATE_COMMON;
    layout = RenderTextureLayout::UNKNOWN;
    const HRESULT hr = device->allocator->createResource(
        resourceDesc, D3D12_HEAP_TYPE_DEFAULT, resourceStates, desc.optimizedClearValue != nullptr ? &clearValue : nullptr,
        desc.committed, pool != nullptr ? pool->memoryPool.get() : nullptr, &resource, &allocation);
    // Without a resource there is nothing to make views of, so the constructor leaves before any
    // descriptor slot is taken. The destructor then relies on targetEntryCount being zero.
    if (FAILED(hr)) {
        reportRenderMessagef("CreateResource failed with error code 0x%lX.", hresultCode(hr));
        return;
    }
    createDescriptorSlots();
}

// The descriptor slots are given back first, then the resource is released, and its allocation, if
// it has one, is freed last.
D3D12Texture::~D3D12Texture() {
    releaseDescriptorSlots();
    if (allocation != nullptr) {
        releaseApi(resource);
        D3D12MemoryAllocator::freeAllocation(allocation);
    } else {
        releaseApi(resource);
    }
}

// Gives the texture its own render target or depth descriptors, so that a framebuffer only has to
// look up handles. RENDER_TARGET is tested first: a texture with both target flags gets a colour
// slot and no depth slots. A texture with neither flag takes none.
void D3D12Texture::createDescriptorSlots() {
    const DXGI_FORMAT format = DXGI_FORMAT(toDXGIFormat(desc.format));
    const bool multisampled = desc.multisampling.sampleCount > 1;
    if (any(desc.flags & RenderTextureFlags::RENDER_TARGET)) {
        targetHeapIndex = device->colorTargetHeapAllocator->allocate(1);
        // targetEntryCount is set only after this test, so a failed allocation leaves nothing for
        // releaseDescriptorSlots to free.
        if (targetHeapIndex == D3D12NoSlot) {
            reportNoSlots();
            return;
        }
        targetEntryCount = 1;
        targetHeapDepth = false;
        D3D12_RENDER_TARGET_VIEW_DESC view = {};
        view.Format = format;
        switch (desc.dimension) {
        case RenderTextureDimension::TEXTURE_1D: view.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE1D; break;
        case RenderTextureDimension::TEXTURE_2D:
            view.ViewDimension = multisampled ? D3D12_RTV_DIMENSION_TEXTURE2DMS : D3D12_RTV_DIMENSION_TEXTURE2D;
            break;
        case RenderTextureDimension::TEXTURE_3D:
            view.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE3D;
            // The target view of a 3D texture covers one depth slice, the first, of the top mip
            // level.
            view.Texture3D.FirstWSlice = 0;
            view.Texture3D.WSize = 1;
            break;
        default: break;
        }
        device->d3d->CreateRenderTargetView(resource, &view,
                                            device->colorTargetHeapAllocator->cpuHandleOfSlot(targetHeapIndex));
    } else if (any(desc.flags & RenderTextureFlags::DEPTH_TARGET)) {
        // Two neighbouring slots are taken, the first for a writable depth view and the second for
        // a read-only one. With targetHeapIndex 12, slot 12 is writable and slot 13 read-only;
        // D3D12Framebuffer relies on this order when it adds 1.
        targetHeapIndex = device->depthTargetHeapAllocator->allocate(2);
        if (targetHeapIndex == D3D12NoSlot) {
            reportNoSlots();
            return;
        }
        targetEntryCount = 2;
        targetHeapDepth = true;
        D3D12_DEPTH_STENCIL_VIEW_DESC view = {};
        view.Format = format;
        if (desc.dimension == RenderTextureDimension::TEXTURE_1D)
            view.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE1D;
        else
            view.ViewDimension = multisampled ? D3D12_DSV_DIMENSION_TEXTURE2DMS : D3D12_DSV_DIMENSION_TEXTURE2D;
        view.Flags = D3D12_DSV_FLAG_NONE;
        device->d3d->CreateDepthStencilView(resource, &view,
                                            device->depthTargetHeapAllocator->cpuHandleOfSlot(targetHeapIndex));
        // The same description is reused with only the flag changed. A read-only depth view lets
        // the texture be depth-tested and sampled by shaders at the same time.
        view.Flags = D3D12_DSV_FLAG_READ_ONLY_DEPTH;
        device->d3d->CreateDepthStencilView(resource, &view,
                                            device->depthTargetHeapAllocator->cpuHandleOfSlot(targetHeapIndex + 1));
    }
}

void D3D12Texture::releaseDescriptorSlots() {
    // A count of zero means no slots are held. Because the fields are reset below, a second call
    // does nothing instead of freeing the same slots twice.
    if (targetEntryCount == 0) return;
    // The run must return to the allocator it came from; targetHeapDepth remembers which one, as
    // the slot index alone does not tell.
    auto &heap = targetHeapDepth ? device->depthTargetHeapAllocator : device->colorTargetHeapAllocator;
    heap->free(targetHeapIndex, targetEntryCount);
    targetHeapIndex = D3D12NoSlot;
    targetEntryCount = 0;
}

std::unique_ptr<RenderTextureView> D3D12Texture::createTextureView(const RenderTextureViewDesc &viewDesc) {
    return std::make_unique<D3D12TextureView>(this, viewDesc);
}

void D3D12Texture::setName(const std::string &name) { setResourceName(resource, name); }

// Copies what a descriptor will need and creates nothing in Direct3D. The format goes through
// toDXGIViewFormat, not the toDXGIFormat used to create the texture, so the two can differ.
// D3D12DescriptorSet::setTexture turns these fields into a real view.
D3D12TextureView::D3D12TextureView(D3D12Texture *texture, const RenderTextureViewDesc &desc)
    : format(DXGI_FORMAT(toDXGIViewFormat(desc.format))), texture(texture), dimension(desc.dimension),
      mipLevels(desc.mipLevels), mipSlice(desc.mipSlice),
      shader4ComponentMapping(toShader4ComponentMapping(desc.componentMapping)) {}

// Samplers.

D3D12Sampler::D3D12Sampler(D3D12Device *device, const RenderSamplerDesc &desc)
    : device(device), borderColor(desc.borderColor), shaderVisibility(desc.shaderVisibility) {
    // The whole Direct3D description is prepared once here; setSampler later writes it unchanged
    // into each set that uses the sampler.
    samplerDesc.Filter = D3D12_FILTER(d3d12SamplerFilter(desc));
    samplerDesc.AddressU = D3D12_TEXTURE_ADDRESS_MODE(d3d12AddressMode(desc.addressU));
    samplerDesc.AddressV = D3D12_TEXTURE_ADDRESS_MODE(d3d12AddressMode(desc.addressV));
    samplerDesc.AddressW = D3D12_TEXTURE_ADDRESS_MODE(d3d12AddressMode(desc.addressW));
    samplerDesc.MipLODBias = desc.mipLODBias;
    // With anisotropy off the limit is forced to 1, whatever maxAnisotropy says.
    samplerDesc.MaxAnisotropy = desc.anisotropyEnabled ? desc.maxAnisotropy : 1;
    samplerDesc.ComparisonFunc = D3D12_COMPARISON_FUNC(d3d12ComparisonFunc(desc.comparisonFunc));
    // The colour channels are 1 only for opaque white and alpha is 1 for both opaque colours.
    // Opaque black thus becomes 0, 0, 0, 1, opaque white 1, 1, 1, 1, and any other value 0, 0, 0,
    // 0.
    const float one = desc.borderColor == RenderBorderColor::OPAQUE_WHITE ? 1.0f : 0.0f;
    const bool opaque = desc.borderColor == RenderBorderColor::OPAQUE_BLACK || desc.borderColor == RenderBorderColor::OPAQUE_WHITE;
    samplerDesc.BorderColor[0] = samplerDesc.BorderColor[1] = samplerDesc.BorderColor[2] = one;
    samplerDesc.BorderColor[3] = opaque ? 1.0f : 0.0f;
    samplerDesc.MinLOD = desc.minLOD;
    samplerDesc.MaxLOD = desc.maxLOD;
}

// Pools.

D3D12Pool::D3D12Pool(D3D12Device *device, const RenderPoolDesc &desc) : device(device), desc(desc) {
    // The pool is built in a local and moved into memoryPool only once its reservation succeeded.
    // After a failure memoryPool is not set here, and buffers and textures test the pool pointer
    // itself but pass on whatever memoryPool holds.
    auto pool = std::make_unique<D3D12MemoryPool>(desc, toHeapType(desc.heapType), D3D12MemoryAllocator::kBlockSize);
    const HRESULT hr = pool->reserve(device->d3d);
    if (FAILED(hr)) {
        reportRenderMessagef("CreatePool failed with error code 0x%lX.", hresultCode(hr));
        return;
    }
    memoryPool = std::move(pool);
}

std::unique_ptr<RenderBuffer> D3D12Pool::createBuffer(const RenderBufferDesc &bufferDesc) {
    return std::make_unique<D3D12Buffer>(device, this, bufferDesc);
}

std::unique_ptr<RenderTexture> D3D12Pool::createTexture(const RenderTextureDesc &textureDesc) {
    return std::make_unique<D3D12Texture>(device, this, textureDesc);
}

// Descriptor sets.

void D3D12DescriptorSet::SlotRun::markDirty(uint32_t slot) {
    // Keeps one contiguous range that covers every slot marked so far, including untouched slots
    // in between. Starting from slots 5 to 7 (start 5, count 3), marking 2 gives start 2 and count
    // 6, while marking 10 gives start 5 and count 6. A slot already inside changes nothing.
    if (dirtyCount == 0) {
        dirtyStart = slot;
        dirtyCount = 1;
    } else if (slot < dirtyStart) {
        // The count must grow before dirtyStart is overwritten, since the growth is measured from
        // the old start.
        dirtyCount += dirtyStart - slot;
        dirtyStart = slot;
    } else if (slot >= dirtyStart + dirtyCount) {
        dirtyCount = slot - dirtyStart + 1;
    }
}

D3D12DescriptorSet::D3D12DescriptorSet(D3D12Device *device, const RenderDescriptorSetDesc &desc)
    : device(device), layout(D3D12DescriptorSetSlots::build(desc)) {
    // Views and samplers live in separate heaps, so the set takes one contiguous run from each
    // heap it needs. A run's count is set only when its allocation succeeded; a failed run keeps
    // no count, which the destructor and slotOf use to tell that it owns nothing.
    if (layout.viewCount > 0) {
        views.base = device->viewHeapAllocator->allocate(layout.viewCount);
        if (views.base == D3D12NoSlot)
            reportNoSlots();
        else
            views.count = layout.viewCount;
    }
    if (layout.samplerCount > 0) {
        samplers.base = device->samplerHeapAllocator->allocate(layout.samplerCount);
        if (samplers.base == D3D12NoSlot)
            reportNoSlots();
        else
            samplers.count = layout.samplerCount;
    }
}

D3D12DescriptorSet::~D3D12DescriptorSet() {
    // Tests the count and not the base, because after a failed allocation the base holds
    // D3D12NoSlot and must not be freed.
    if (views.count > 0) device->viewHeapAllocator->free(views.base, views.count);
    if (samplers.count > 0) device->samplerHeapAllocator->free(samplers.base, samplers.count);
}

// Turns a descriptor index of the set into a slot of a device heap. The sampler output says which
// heap the slot belongs to, and callers must check it before choosing an allocator, since the same
// number can be valid in both. Returns D3D12NoSlot when the set cannot hold the descriptor.
uint32_t D3D12DescriptorSet::slotOf(uint32_t descriptorIndex, bool *sampler) const {
    const uint32_t slot = layout.slotOf(descriptorIndex, views.base, samplers.base, sampler);
    if (slot == D3D12NoSlot) {
        reportRenderMessagef("Descriptor index %u is outside the set.", descriptorIndex);
        return D3D12NoSlot;
    }
    // A missing run has no usable base, so a slot computed from it could land on descriptors of
    // another set; the count test below stops that.
    const SlotRun &run = *sampler ? samplers : views;
    if (run.count == 0) return D3D12NoSlot; // the set got no slots of that heap
    return slot;
}

// An index past the last entry takes the type of the last one: with three entries, index 7 reads
// entry 2. Whether such an index really has a slot is decided by slotOf. The empty test is needed
// because size() - 1 would wrap around.
RenderDescriptorRangeType D3D12DescriptorSet::typeOf(uint32_t descriptorIndex) const {
    if (layout.entries.empty()) return RenderDescriptorRangeType::UNKNOWN;
    return layout.entries[std::min<size_t>(descriptorIndex, layout.entries.size() - 1)].type;
}

void D3D12DescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer *buffer, uint64_t bufferSize,
                                   const RenderBufferStructuredView *bufferStructuredView,
                                   const RenderBufferFormattedView *bufferFormattedView) {
    if (buffer == nullptr) return;
    const auto *d3dBuffer = static_cast<const D3D12Buffer *>(buffer);
    const RenderDescriptorRangeType type = typeOf(descriptorIndex);
    bool sampler = false;
    const uint32_t slot = slotOf(descriptorIndex, &sampler);
    // Buffer descriptors belong in the view heap; a sampler slot number used there would overwrite
    // an unrelated view.
    if (slot == D3D12NoSlot || sampler) return;
    const D3D12_CPU_DESCRIPTOR_HANDLE handle = device->viewHeapAllocator->cpuHandleOfSlot(slot);
    ID3D12Resource *resource = d3dBuffer->resource;
    // A bufferSize of zero stands for the whole buffer.
    const uint64_t size = bufferSize != 0 ? bufferSize : d3dBuffer->desc.size;
    const auto *formatted = static_cast<const D3D12BufferFormattedView *>(bufferFormattedView);

    D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
    srv.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    D3D12_UNORDERED_ACCESS_VIEW_DESC uav = {};
    uav.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER: {
        D3D12_CONSTANT_BUFFER_VIEW_DESC cbv = {};
        // A zero address gives a null constant buffer view, so a buffer that failed to be created
        // is not dereferenced.
        cbv.BufferLocation = resource != nullptr ? resource->GetGPUVirtualAddress() : 0;
        // The helper gets the caller's unresolved size, zero included, together with the buffer's
        // own. Direct3D accepts constant buffer views only in multiples of 256 bytes.
        cbv.SizeInBytes = UINT(d3d12ConstantBufferViewSize(bufferSize, d3dBuffer->desc.size));
        device->d3d->CreateConstantBufferView(&cbv, handle);
        break;
    }
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER: {
        // A typed view cannot be described without a format, so the descriptor is left as it was
        // when no formatted view is given.
        if (formatted == nullptr) return;
        const DXGI_FORMAT format = DXGI_FORMAT(toDXGIFormat(formatted->format));
        // Typed views are counted in elements, not bytes, and a partial element at the end is
        // dropped: 10 bytes of a 4-byte format give 2 elements.
        const UINT elements = UINT(size / RenderFormatSize(formatted->format));
        if (type == RenderDescriptorRangeType::FORMATTED_BUFFER) {
            srv.Format = format;
            srv.Buffer.NumElements = elements;
            device->d3d->CreateShaderResourceView(resource, &srv, handle);
        } else {
            uav.Format = format;
            uav.Buffer.NumElements = elements;
            // The null second argument means that the view has no counter buffer for append and
            // consume.
            device->d3d->CreateUnorderedAccessView(resource, nullptr, &uav, handle);
        }
        break;
    }
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER: {
        // The stride divides the size below, so a zero stride has to be refused here.
        if (bufferStructuredView == nullptr || bufferStructuredView->structureByteStride == 0) return;
        const UINT stride = bufferStructuredView->structureByteStride;
        if (type == RenderDescriptorRangeType::STRUCTURED_BUFFER) {
            srv.Format = DXGI_FORMAT_UNKNOWN;
            srv.Buffer.FirstElement = bufferStructuredView->firstElement;
            srv.Buffer.NumElements = UINT(size / stride);
            srv.Buffer.StructureByteStride = stride;
            device->d3d->CreateShaderResourceView(resource, &srv, handle);
        } else {
            uav.Format = DXGI_FORMAT_UNKNOWN;
            uav.Buffer.FirstElement = bufferStructuredView->firstElement;
            uav.Buffer.NumElements = UINT(size / stride);
            uav.Buffer.StructureByteStride = stride;
            device->d3d->CreateUnorderedAccessView(resource, nullptr, &uav, handle);
        }
        break;
    }
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
        // Raw views are addressed in 32-bit words: Direct3D demands the typeless R32 format with
        // the raw flag, and the element count is the size divided by 4. A 256-byte buffer has 64
        // elements.
        srv.Format = DXGI_FORMAT_R32_TYPELESS;
        srv.Buffer.NumElements = UINT(size / 4);
        srv.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_RAW;
        device->d3d->CreateShaderResourceView(resource, &srv, handle);
        break;
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
        uav.Format = DXGI_FORMAT_R32_TYPELESS;
        uav.Buffer.NumElements = UINT(size / 4);
        uav.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
        device->d3d->CreateUnorderedAccessView(resource, nullptr, &uav, handle);
        break;
    default: return; // not a buffer descriptor
    }
    // Reached only after a descriptor was really written; every early return above leaves the set
    // unmarked. The first argument picks the heap, false for views and true for samplers.
    markWritten(false, slot);
}

void D3D12DescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture *texture, RenderTextureLayout,
                                    const RenderTextureView *textureView) {
    if (texture == nullptr) return;
    const auto *d3dTexture = static_cast<const D3D12Texture *>(texture);
    const auto *view = static_cast<const D3D12TextureView *>(textureView);
    const RenderDescriptorRangeType type = typeOf(descriptorIndex);
    // Ranges of other types are refused before slotOf is asked, so a texture sent to, say, a
    // buffer range is ignored without a message.
    if (type != RenderDescriptorRangeType::TEXTURE && type != RenderDescriptorRangeType::READ_WRITE_TEXTURE) return;
    bool sampler = false;
    const uint32_t slot = slotOf(descriptorIndex, &sampler);
    if (slot == D3D12NoSlot || sampler) return;
    const D3D12_CPU_DESCRIPTOR_HANDLE handle = device->viewHeapAllocator->cpuHandleOfSlot(slot);
    if (type == RenderDescriptorRangeType::TEXTURE) {
        if (view == nullptr) {
            // With a null description Direct3D derives the view from the resource: its own format
            // and dimension, with all mip levels.
            device->d3d->CreateShaderResourceView(d3dTexture->resource, nullptr, handle);
        } else {
            D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
            srv.Format = view->format;
            srv.Shader4ComponentMapping = view->shader4ComponentMapping;
            switch (view->dimension) {
            case RenderTextureViewDimension::TEXTURE_1D:
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE1D;
                srv.Texture1D.MipLevels = view->mipLevels;
                break;
            case RenderTextureViewDimension::TEXTURE_2D:
                // Multisampled textures need their own view dimension, which has no mip fields
                // because such textures have a single level.
                if (d3dTexture->desc.multisampling.sampleCount > 1) {
                    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMS;
                } else {
                    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
                    srv.Texture2D.MipLevels = view->mipLevels;
                }
                break;
            case RenderTextureViewDimension::TEXTURE_3D:
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
                srv.Texture3D.MipLevels = view->mipLevels;
                break;
            default: break;
            }
            device->d3d->CreateShaderResourceView(d3dTexture->resource, &srv, handle);
        }
    } else {
        if (view == nullptr) {
            // Here the null description gives an unordered access view of mip level 0 in the
            // resource's own format.
            device->d3d->CreateUnorderedAccessView(d3dTexture->resource, nullptr, nullptr, handle);
        } else {
            D3D12_UNORDERED_ACCESS_VIEW_DESC uav = {};
            uav.Format = view->format;
            switch (view->dimension) {
            case RenderTextureViewDimension::TEXTURE_1D:
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE1D;
                uav.Texture1D.MipSlice = view->mipSlice;
                break;
            case RenderTextureViewDimension::TEXTURE_2D:
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
                uav.Texture2D.MipSlice = view->mipSlice;
                break;
            case RenderTextureViewDimension::TEXTURE_3D:
                // Every depth slice of the level.
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE3D;
                uav.Texture3D.MipSlice = view->mipSlice;
                uav.Texture3D.FirstWSlice = 0;
                uav.Texture3D.WSize = UINT(-1);
                break;
            default: break;
            }
            device->d3d->CreateUnorderedAccessView(d3dTexture->resource, nullptr, &uav, handle);
        }
    }
    markWritten(false, slot);
}

void D3D12DescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler *sampler) {
    if (sampler == nullptr || layout.entries.empty()) return;
    // The same clamp as in typeOf, but the entry's sampler flag is needed here and not its type.
    const auto &entry = layout.entries[std::min<size_t>(descriptorIndex, layout.entries.size() - 1)];
    if (!entry.sampler) return; // immutable samplers live in the layout
    bool inSamplerHeap = false;
    const uint32_t slot = slotOf(descriptorIndex, &inSamplerHeap);
    if (slot == D3D12NoSlot || !inSamplerHeap) return;
    const auto *d3dSampler = static_cast<const D3D12Sampler *>(sampler);
    // Direct3D copies the description into the slot, so the descriptor itself does not refer back
    // to the sampler object.
    device->d3d->CreateSampler(&d3dSampler->samplerDesc, device->samplerHeapAllocator->cpuHandleOfSlot(slot));
    markWritten(true, slot);
}

void D3D12DescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                  const RenderAccelerationStructure *accelerationStructure) {
    if (accelerationStructure == nullptr) return;
#ifdef _WIN32
    bool sampler = false;
    const uint32_t slot = slotOf(descriptorIndex, &sampler);
    if (slot == D3D12NoSlot || sampler) return;
    D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
    srv.ViewDimension = D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE;
    srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    // An acceleration structure is bound by its GPU address inside the description, which is why
    // the resource argument below must be null.
    srv.RaytracingAccelerationStructure.Location =
        static_cast<const D3D12AccelerationStructure *>(accelerationStructure)->gpuAddress();
    device->d3d->CreateShaderResourceView(nullptr, &srv, device->viewHeapAllocator->cpuHandleOfSlot(slot));
    markWritten(false, slot);
#else
    (void)descriptorIndex; // no acceleration-structure views over vkd3d
#endif
}

// Framebuffers and acceleration structures.

D3D12Framebuffer::D3D12Framebuffer(D3D12Device *device, const RenderFramebufferDesc &desc) : device(device) {
    // Handles are looked up once, here, and the texture pointers are kept as well, so the
    // attachments must outlive the framebuffer. Each colour attachment must have been created with
    // RENDER_TARGET, or its slot index means nothing in the colour heap.
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        const auto *texture = static_cast<const D3D12Texture *>(desc.colorAttachments[i]);
        colorTargets.push_back(texture);
        colorHandles.push_back(device->colorTargetHeapAllocator->cpuHandleOfSlot(texture->targetHeapIndex));
        // The first colour attachment sets the size of the framebuffer; sizes of the others are
        // not compared with it.
        if (i == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
    }
    if (desc.depthAttachment != nullptr) {
        depthTarget = static_cast<const D3D12Texture *>(desc.depthAttachment);
        // Picks the second of the texture's two depth slots for read-only use. The texture must
        // hold depth slots, which means DEPTH_TARGET without RENDER_TARGET.
        depthHandle = device->depthTargetHeapAllocator->cpuHandleOfSlot(depthTarget->targetHeapIndex +
                                                                        (desc.depthAttachmentReadOnly ? 1 : 0));
        // Depth supplies the size only when there is no colour attachment, as in a depth-only
        // pass.
        if (colorTargets.empty()) {
            width = depthTarget->desc.width;
            height = depthTarget->desc.height;
        }
    }
}

// The structure is a region inside a buffer that already exists: it allocates nothing, and the
// buffer has to stay alive as long as the structure is used.
D3D12AccelerationStructure::D3D12AccelerationStructure(D3D12Device *device, const RenderAccelerationStructureDesc &desc)
    : device(device), buffer(static_cast<const D3D12Buffer *>(desc.buffer.ref)), offset(desc.buffer.offset),
      size(desc.size), type(desc.type) {}

// The region's offset is added to the buffer's address, and zero is returned when there is no
// buffer or the buffer has no resource. The offset is left out in that case, so callers never see
// a small bogus address.
D3D12_GPU_VIRTUAL_ADDRESS D3D12AccelerationStructure::gpuAddress() const {
    return buffer != nullptr && buffer->resource != nullptr ? buffer->resource->GetGPUVirtualAddress() + offset : 0;
}

// Device factories.

std::unique_ptr<RenderBuffer> D3D12Device::createBuffer(const RenderBufferDesc &desc) {
    // The null pool is what separates this from D3D12Pool::createBuffer, which passes itself; the
    // rest of the construction is shared.
    return std::make_unique<D3D12Buffer>(this, nullptr, desc);
}

std::unique_ptr<RenderTexture> D3D12Device::createTexture(const RenderTextureDesc &desc) {
    return std::make_unique<D3D12Texture>(this, nullptr, desc);
}

std::unique_ptr<RenderSampler> D3D12Device::createSampler(const RenderSamplerDesc &desc) {
    return std::make_unique<D3D12Sampler>(this, desc);
}

std::unique_ptr<RenderPool> D3D12Device::createPool(const RenderPoolDesc &desc) {
    return std::make_unique<D3D12Pool>(this, desc);
}

std::unique_ptr<RenderDescriptorSet> D3D12Device::createDescriptorSet(const RenderDescriptorSetDesc &desc) {
    return std::make_unique<D3D12DescriptorSet>(this, desc);
}

std::unique_ptr<RenderFramebuffer> D3D12Device::createFramebuffer(const RenderFramebufferDesc &desc) {
    return std::make_unique<D3D12Framebuffer>(this, desc);
}

std::unique_ptr<RenderAccelerationStructure> D3D12Device::createAccelerationStructure(
    const RenderAccelerationStructureDesc &desc) {
    // Callers still get an object and not a null pointer. Only the buffer reference is cleared in
    // the copy, so size and type keep the requested values while gpuAddress() returns 0.
    if (!getCapabilities().raytracing) {
        // A structure over no buffer: isValid() is false and nothing can address it.
        reportRenderMessage(RaytracingUnsupportedMessage);
        RenderAccelerationStructureDesc none = desc;
        none.buffer = {};
        return std::make_unique<D3D12AccelerationStructure>(this, none);
    }
    return std::make_unique<D3D12AccelerationStructure>(this, desc);
}

} // namespace Vexel
