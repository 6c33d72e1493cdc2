#pragma once

// Places ranges inside one block of memory: best fit over the free ranges with the required
// alignment, a freed range merged with its free neighbours; or, for linear placement, ranges
// appended one after the other and the block reclaimed once every range is freed. Knows no
// graphics API, so any back end can sub-allocate its memory blocks with it. Not thread-safe:
// the owner of the block serialises the calls.

#include <cstdint>
#include <map>
#include <optional>

namespace Vexel {

class RangeAllocator {
public:
    explicit RangeAllocator(uint64_t size, bool linear = false);

    // The offset of a new range of `size` bytes aligned to `alignment` (a power of two, 0 or 1
    // for none), or nothing when no free range holds it.
    std::optional<uint64_t> allocate(uint64_t size, uint64_t alignment);

    // Gives back a range made by allocate (its offset and size as allocated).
    void free(uint64_t offset, uint64_t size);

    uint64_t size() const { return size_; }
    uint64_t usedBytes() const { return used_; }
    uint32_t allocationCount() const { return allocationCount_; }
    bool empty() const { return allocationCount_ == 0; }
    bool linear() const { return linear_; }

    // The free ranges, offset to size, in offset order (best-fit placement only).
    const std::map<uint64_t, uint64_t> &freeRanges() const { return freeByOffset_; }

private:
    void insertFree(uint64_t offset, uint64_t size);
    void eraseFree(std::map<uint64_t, uint64_t>::iterator it);

    uint64_t size_;
    bool linear_;
    uint64_t used_ = 0;
    uint32_t allocationCount_ = 0;
    uint64_t linearEnd_ = 0;                       // linear: the end of the last range
    std::map<uint64_t, uint64_t> freeByOffset_;    // offset -> size
    std::multimap<uint64_t, uint64_t> freeBySize_; // size -> offset
};

} // namespace Vexel
