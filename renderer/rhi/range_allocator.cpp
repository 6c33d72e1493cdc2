/*
 * Hands out offsets within a block of size_ bytes and never touches the memory itself. Best-fit
 * placement records each free range twice: freeBySize_ finds the smallest fit, freeByOffset_ finds
 * the neighbours to merge with. insertFree and eraseFree change both maps together, so they must
 * stay the sole writers. Linear placement leaves both maps empty and just moves linearEnd_.
 */
#include "renderer/rhi/range_allocator.h"

namespace Vexel {

namespace {

uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return alignment <= 1 ? value : (value + alignment - 1) & ~(alignment - 1);
}

} // namespace

RangeAllocator::RangeAllocator(uint64_t size, bool linear) : size_(size), linear_(linear) {
    if (!linear_ && size_ > 0) {
        insertFree(0, size_);
    }
}

void RangeAllocator::insertFree(uint64_t offset, uint64_t size) {
    freeByOffset_.emplace(offset, size);
    freeBySize_.emplace(size, offset);
}

void RangeAllocator::eraseFree(std::map<uint64_t, uint64_t>::iterator it) {
    // Free ranges can share a size, so the entry is also matched on its offset; erasing by size
    // alone would drop other ranges.
    auto [first, last] = freeBySize_.equal_range(it->second);
    for (auto bySize = first; bySize != last; ++bySize) {
        if (bySize->second == it->first) {
            freeBySize_.erase(bySize);
            break;
        }
    }
    freeByOffset_.erase(it);
}

std::optional<uint64_t> RangeAllocator::allocate(uint64_t size, uint64_t alignment) {
    if (size == 0 || size > size_) {
        return std::nullopt;
    }
    if (linear_) {
        const uint64_t offset = alignUp(linearEnd_, alignment);
        // The first test catches an alignUp that wrapped past 64 bits; the second keeps the
        // subtraction from underflowing.
        if (offset < linearEnd_ || offset > size_ || size_ - offset < size) {
            return std::nullopt;
        }
        linearEnd_ = offset + size;
        used_ += size;
        ++allocationCount_;
        return offset;
    }

    // The smallest free range that still holds the aligned size.
    for (auto bySize = freeBySize_.lower_bound(size); bySize != freeBySize_.end(); ++bySize) {
        const uint64_t rangeOffset = bySize->second;
        const uint64_t rangeSize = bySize->first;
        const uint64_t offset = alignUp(rangeOffset, alignment);
        // A free range of 400 bytes at 100, asked for 200 aligned to 256, gives offset 256: 156
        // bytes of padding and a tail of 44 at 456 go back as free ranges.
        const uint64_t padding = offset - rangeOffset;
        if (padding > rangeSize || rangeSize - padding < size) {
            continue;
        }
        eraseFree(freeByOffset_.find(rangeOffset));
        if (padding > 0) {
            insertFree(rangeOffset, padding);
        }
        const uint64_t tail = rangeSize - padding - size;
        if (tail > 0) {
            insertFree(offset + size, tail);
        }
        used_ += size;
        ++allocationCount_;
        return offset;
    }
    return std::nullopt;
}

void RangeAllocator::free(uint64_t offset, uint64_t size) {
    if (allocationCount_ == 0 || size == 0) {
        return;
    }
    used_ -= size;
    --allocationCount_;
    if (linear_) {
        if (allocationCount_ == 0) {
            linearEnd_ = 0; // the whole block is free again
        }
        return;
    }
    // With 0 to 64 and 128 to 256 free, freeing 64 bytes at 64 leaves one range of 256 bytes at 0.
    uint64_t start = offset;
    uint64_t end = offset + size;
    auto next = freeByOffset_.lower_bound(offset);
    if (next != freeByOffset_.begin()) {
        auto previous = std::prev(next);
        if (previous->first + previous->second == start) {
            start = previous->first;
            eraseFree(previous);
        }
    }
    next = freeByOffset_.lower_bound(offset);
    if (next != freeByOffset_.end() && next->first == end) {
        end += next->second;
        eraseFree(next);
    }
    insertFree(start, end - start);
}

} // namespace Vexel
