/*
 * Places D3D12 resources into shared heap blocks and gives them committed resources of their own
 * when placement does not apply. A creation request is classified by resource kind, sized by the
 * device and routed to one block set, either from the caller's pool or from the allocator's table
 * of heap type by kind. The set tries its blocks in order and adds a heap when none has room. The
 * resulting allocation records its set, block and range, and must be handed back through
 * freeAllocation to make the range reusable. Each set guards its blocks with its own mutex.
 */
#include "renderer/rhi/d3d12/d3d12_memory.h"

namespace Vexel {

namespace {

D3D12_HEAP_FLAGS heapFlagsOf(D3D12ResourceKind kind) {
    switch (kind) {
    case D3D12ResourceKind::BUFFER: return D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS;
    case D3D12ResourceKind::TEXTURE: return D3D12_HEAP_FLAG_ALLOW_ONLY_NON_RT_DS_TEXTURES;
    default: return D3D12_HEAP_FLAG_ALLOW_ONLY_RT_DS_TEXTURES;
    }
}

// The result is the first index of the allocator's sets_ table, so it must match the order of the
// types array in the allocator's constructor.
uint32_t heapTypeIndex(D3D12_HEAP_TYPE type) {
    switch (type) {
    case D3D12_HEAP_TYPE_UPLOAD: return 1;
    case D3D12_HEAP_TYPE_READBACK: return 2;
    default: return 0;
    }
}

} // namespace

D3D12ResourceKind d3d12ResourceKind(const D3D12_RESOURCE_DESC &desc) {
    // Buffers are decided by dimension before the flags are looked at; a texture with either
    // target flag becomes TARGET, because a heap limited to non-RT/DS textures cannot hold it.
    if (desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) return D3D12ResourceKind::BUFFER;
    if (desc.Flags & (D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL))
        return D3D12ResourceKind::TARGET;
    return D3D12ResourceKind::TEXTURE;
}

D3D12MemoryBlockSet::D3D12MemoryBlockSet(D3D12_HEAP_TYPE heapType, D3D12ResourceKind kind, uint64_t blockSize,
                                         bool linear, uint32_t minBlockCount, uint32_t maxBlockCount)
    : heapType_(heapType), kind_(kind), blockSize_(blockSize), linear_(linear), minBlockCount_(minBlockCount),
      maxBlockCount_(maxBlockCount) {}

D3D12MemoryBlockSet::~D3D12MemoryBlockSet() {
    for (auto &block : blocks_) releaseApi(block->heap);
}

// Takes no lock itself: reserve and allocate call it with mutex_ already held, and std::mutex
// cannot be locked twice by one thread.
HRESULT D3D12MemoryBlockSet::addBlock(D3D12DeviceApi *device) {
    if (maxBlockCount_ != 0 && blocks_.size() >= maxBlockCount_) return E_OUTOFMEMORY;
    D3D12_HEAP_DESC desc = {};
    desc.SizeInBytes = blockSize_;
    desc.Properties.Type = heapType_;
    desc.Properties.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_UNKNOWN;
    desc.Properties.MemoryPoolPreference = D3D12_MEMORY_POOL_UNKNOWN;
    // A heap needs the larger MSAA alignment to hold multisampled textures, which can only be
    // render or depth targets.
    desc.Alignment = kind_ == D3D12ResourceKind::TARGET ? D3D12_DEFAULT_MSAA_RESOURCE_PLACEMENT_ALIGNMENT
                                                        : D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT;
    desc.Flags = heapFlagsOf(kind_);
    auto block = std::make_unique<D3D12MemoryBlock>(blockSize_, linear_);
    const HRESULT hr = device->CreateHeap(&desc, IID_ID3D12Heap, reinterpret_cast<void **>(&block->heap));
    if (FAILED(hr)) {
        // A heap of this kind that cannot be made at all sends later requests to committed
        // resources at once.
        if (blocks_.empty() && hr != E_OUTOFMEMORY) unavailable_ = true;
        return hr;
    }
    // Stored only after CreateHeap has succeeded, so every block in the list has a heap.
    blocks_.push_back(std::move(block));
    return S_OK;
}

HRESULT D3D12MemoryBlockSet::reserve(D3D12DeviceApi *device) {
    std::lock_guard lock(mutex_);
    // An unavailable set counts as reserved, since createResource falls back to committed
    // resources for it.
    if (unavailable_) return S_OK;
    while (blocks_.size() < minBlockCount_) {
        const HRESULT hr = addBlock(device);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT D3D12MemoryBlockSet::allocate(D3D12DeviceApi *device, uint64_t size, uint64_t alignment,
                                      D3D12Allocation &allocation) {
    // Rejected before the search, as otherwise a new heap would be created that could never hold
    // the request.
    if (size > blockSize_) return E_OUTOFMEMORY;
    std::lock_guard lock(mutex_);
    if (unavailable_) return E_NOTIMPL;
    for (auto &block : blocks_) {
        if (auto offset = block->ranges.allocate(size, alignment)) {
            // The raw block pointer stays valid while blocks_ grows, because the vector moves only
            // the unique_ptrs and not the blocks.
            allocation = {this, block.get(), *offset, size};
            return S_OK;
        }
    }
    const HRESULT hr = addBlock(device);
    if (FAILED(hr)) return hr;
    auto &block = blocks_.back();
    auto offset = block->ranges.allocate(size, alignment);
    if (!offset) return E_OUTOFMEMORY;
    allocation = {this, block.get(), *offset, size};
    return S_OK;
}

// The range can be handed out again as soon as this returns, so the resource placed there must no
// longer be in use.
void D3D12MemoryBlockSet::free(const D3D12Allocation &allocation) {
    std::lock_guard lock(mutex_);
    allocation.block->ranges.free(allocation.offset, allocation.size);
    // An empty block is released only while more than max(minBlockCount_, 1) blocks exist. With a
    // minimum of 0 and two blocks, the first to empty goes and the last stays, so repeated create
    // and free of one resource does not rebuild a heap each time.
    if (!allocation.block->ranges.empty() || blocks_.size() <= std::max<uint32_t>(minBlockCount_, 1)) return;
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
        if (it->get() == allocation.block) {
            // The block has no destructor that releases its heap, so this must come before the
            // erase.
            releaseApi((*it)->heap);
            blocks_.erase(it);
            break;
        }
    }
}

uint32_t D3D12MemoryBlockSet::blockCount() const {
    std::lock_guard lock(mutex_);
    return uint32_t(blocks_.size());
}

D3D12MemoryPool::D3D12MemoryPool(const RenderPoolDesc &desc, D3D12_HEAP_TYPE heapType, uint64_t blockSize)
    : allowOnlyBuffers_(desc.allowOnlyBuffers) {
    for (uint32_t k = 0; k < 3; k++) {
        // The minimum block count is kept for buffers, and for every kind when the pool takes
        // textures too.
        const uint32_t minimum = (k == 0 || !desc.allowOnlyBuffers) ? desc.minBlockCount : 0;
        // The maximum applies to each set separately: a limit of 2 allows up to 2 blocks per kind,
        // not 2 for the whole pool.
        sets_[k] = std::make_unique<D3D12MemoryBlockSet>(heapType, D3D12ResourceKind(k), blockSize,
                                                          desc.useLinearAlgorithm, minimum, desc.maxBlockCount);
    }
}

HRESULT D3D12MemoryPool::reserve(D3D12DeviceApi *device) {
    const uint32_t kinds = allowOnlyBuffers_ ? 1 : 3;
    for (uint32_t k = 0; k < kinds; k++) {
        const HRESULT hr = sets_[k]->reserve(device);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

D3D12MemoryAllocator::D3D12MemoryAllocator(D3D12DeviceApi *device) : device_(device) {
    const D3D12_HEAP_TYPE types[3] = {D3D12_HEAP_TYPE_DEFAULT, D3D12_HEAP_TYPE_UPLOAD, D3D12_HEAP_TYPE_READBACK};
    // With a minimum of 0 no heap is created here; the first placement in a set creates its first
    // block. The maximum of 0 leaves the count unlimited.
    for (uint32_t t = 0; t < 3; t++) {
        for (uint32_t k = 0; k < 3; k++)
            sets_[t][k] = std::make_unique<D3D12MemoryBlockSet>(types[t], D3D12ResourceKind(k), kBlockSize, false, 0, 0);
    }

}

D3D12MemoryBlockSet &D3D12MemoryAllocator::set(D3D12_HEAP_TYPE heapType, D3D12ResourceKind kind) const {
    return *sets_[heapTypeIndex(heapType)][uint32_t(kind)];
}

uint32_t D3D12MemoryAllocator::blockCount(D3D12_HEAP_TYPE heapType, D3D12ResourceKind kind) const {
    return set(heapType, kind).blockCount();
}

HRESULT D3D12MemoryAllocator::createResource(const D3D12_RESOURCE_DESC &desc, D3D12_HEAP_TYPE heapType,
                                             D3D12_RESOURCE_STATES initialState, const D3D12_CLEAR_VALUE *clearValue,
                                             bool committed, D3D12MemoryPool *pool, ID3D12Resource **resource,
                                             std::unique_ptr<D3D12Allocation> *allocation) {
    *resource = nullptr;
    allocation->reset();
    const D3D12ResourceKind kind = d3d12ResourceKind(desc);
    const D3D12_RESOURCE_ALLOCATION_INFO info = device_->GetResourceAllocationInfo(0, 1, &desc);
    // GetResourceAllocationInfo returns no HRESULT and reports an invalid description through this
    // size.
    if (info.SizeInBytes == UINT64_MAX) return E_INVALIDARG;
    D3D12MemoryBlockSet *blocks = pool != nullptr ? &pool->set(kind) : &set(heapType, kind);
    // With 64 MiB blocks, a resource of exactly 32 MiB is still placed and a larger one is
    // committed. A pool skips this test, so there the committed flag has no effect and sizes up to
    // a whole block are tried.
    if (pool == nullptr && (committed || info.SizeInBytes > blocks->blockSize() / 2)) {
        D3D12_HEAP_PROPERTIES properties = {};
        properties.Type = heapType;
        return device_->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &desc, initialState, clearValue,
                                                IID_ID3D12Resource, reinterpret_cast<void **>(resource));
    }
    auto placement = std::make_unique<D3D12Allocation>();
    HRESULT hr = blocks->allocate(device_, info.SizeInBytes, info.Alignment, *placement);
    // Covers both the call whose heap creation just failed and later calls that get E_NOTIMPL.
    // Other failures, such as a pool at its block limit, go back to the caller.
    if (FAILED(hr) && blocks->unavailable()) {
        D3D12_HEAP_PROPERTIES properties = {};
        properties.Type = heapType;
        return device_->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &desc, initialState, clearValue,
                                                IID_ID3D12Resource, reinterpret_cast<void **>(resource));
    }
    if (FAILED(hr)) return hr;
    hr = device_->CreatePlacedResource(placement->block->heap, placement->offset, &desc, initialState, clearValue,
                                       IID_ID3D12Resource, reinterpret_cast<void **>(resource));
    if (FAILED(hr)) {
        // D3D12Allocation does not free its range on destruction, so it is returned by hand here.
        blocks->free(*placement);
        return hr;
    }
    *allocation = std::move(placement);
    return S_OK;
}

void D3D12MemoryAllocator::freeAllocation(std::unique_ptr<D3D12Allocation> &allocation) {
    if (allocation == nullptr) return;
    // The allocation names its own set, so one static function serves pool and allocator
    // placements alike; that set must still be alive. Null, as committed resources have, is
    // ignored above.
    allocation->set->free(*allocation);
    allocation.reset();
}

} // namespace Vexel
