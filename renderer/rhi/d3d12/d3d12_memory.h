#pragma once

// Resource memory of the Direct3D 12 back end: resources are placed (CreatePlacedResource) into
// ID3D12Heap blocks, their ranges chosen by the range allocator from the size and alignment
// GetResourceAllocationInfo reports. Buffers, plain textures and render or depth targets live in
// heaps of their own kind, which every resource heap tier accepts. A committed request, or one
// above half a block, gets a committed resource. Pools own their own blocks.

#include "renderer/rhi/d3d12/d3d12_api.h"
#include "renderer/rhi/render_types.h"
#include "renderer/rhi/range_allocator.h"

#include <algorithm>

#include <memory>
#include <mutex>
#include <vector>

namespace Vexel {

enum class D3D12ResourceKind : uint32_t { BUFFER = 0, TEXTURE = 1, TARGET = 2 };

class D3D12MemoryBlockSet;

struct D3D12MemoryBlock {
    ID3D12Heap *heap = nullptr;
    RangeAllocator ranges;

    explicit D3D12MemoryBlock(uint64_t size, bool linear) : ranges(size, linear) {}
};

// Where a placed resource lives; committed resources have none.
struct D3D12Allocation {
    D3D12MemoryBlockSet *set = nullptr;
    D3D12MemoryBlock *block = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;
};

// The blocks of one heap type and resource kind.
class D3D12MemoryBlockSet {
public:
    D3D12MemoryBlockSet(D3D12_HEAP_TYPE heapType, D3D12ResourceKind kind, uint64_t blockSize, bool linear,
                        uint32_t minBlockCount, uint32_t maxBlockCount);
    ~D3D12MemoryBlockSet();

    // Creates the first min-block-count blocks.
    HRESULT reserve(D3D12DeviceApi *device);
    HRESULT allocate(D3D12DeviceApi *device, uint64_t size, uint64_t alignment, D3D12Allocation &allocation);
    void free(const D3D12Allocation &allocation);

    uint64_t blockSize() const { return blockSize_; }
    uint32_t blockCount() const;
    D3D12_HEAP_TYPE heapType() const { return heapType_; }
    // True once the first heap of the set could not be made.
    bool unavailable() const {
        std::lock_guard lock(mutex_);
        return unavailable_;
    }

private:
    HRESULT addBlock(D3D12DeviceApi *device);

    D3D12_HEAP_TYPE heapType_;
    D3D12ResourceKind kind_;
    uint64_t blockSize_;
    bool linear_;
    uint32_t minBlockCount_;
    uint32_t maxBlockCount_; // 0: no limit
    bool unavailable_ = false;
    std::vector<std::unique_ptr<D3D12MemoryBlock>> blocks_;
    mutable std::mutex mutex_;
};

// A pool: block sets of its own, one per resource kind.
class D3D12MemoryPool {
public:
    D3D12MemoryPool(const RenderPoolDesc &desc, D3D12_HEAP_TYPE heapType, uint64_t blockSize);
    HRESULT reserve(D3D12DeviceApi *device);
    D3D12MemoryBlockSet &set(D3D12ResourceKind kind) { return *sets_[uint32_t(kind)]; }
    bool allowOnlyBuffers() const { return allowOnlyBuffers_; }

private:
    std::unique_ptr<D3D12MemoryBlockSet> sets_[3];
    bool allowOnlyBuffers_;
};

class D3D12MemoryAllocator {
public:
    static constexpr uint64_t kBlockSize = 64ull << 20;

    explicit D3D12MemoryAllocator(D3D12DeviceApi *device);

    // Creates the resource: committed when asked or when too large for a block, else placed in a
    // block of the pool (when given) or of the allocator. On success *allocation is the placement
    // (null for committed resources).
    HRESULT createResource(const D3D12_RESOURCE_DESC &desc, D3D12_HEAP_TYPE heapType,
                           D3D12_RESOURCE_STATES initialState, const D3D12_CLEAR_VALUE *clearValue, bool committed,
                           D3D12MemoryPool *pool, ID3D12Resource **resource,
                           std::unique_ptr<D3D12Allocation> *allocation);
    static void freeAllocation(std::unique_ptr<D3D12Allocation> &allocation);

    uint32_t blockCount(D3D12_HEAP_TYPE heapType, D3D12ResourceKind kind) const;

private:
    D3D12MemoryBlockSet &set(D3D12_HEAP_TYPE heapType, D3D12ResourceKind kind) const;

    D3D12DeviceApi *device_;
    std::unique_ptr<D3D12MemoryBlockSet> sets_[3][3]; // default, upload, readback x kind
};

D3D12ResourceKind d3d12ResourceKind(const D3D12_RESOURCE_DESC &desc);

} // namespace Vexel
