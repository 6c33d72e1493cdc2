#pragma once
// The allocator that hands mods memory inside console memory: power-of-two size classes, constant
// time per operation, all bookkeeping inside the managed region, every link a 32-bit offset from
// the region's start (0 means none). Words are in host order, as every word of console memory.
//
// Region layout: a 160-byte header (32 bin heads, the non-empty-bins mask, a reserved word,
// capacity, used bytes, peak used bytes, largest request, then a 64-bit failed-request count),
// then the fragments. A fragment starts with 16 bytes: next fragment, previous fragment, size
// (a multiple of 32, header included) and a word whose lowest-addressed byte is the in-use flag.
// A free fragment keeps its bin links (next free, previous free) in the two words after its
// header; a block handed out starts 16 bytes after the header.
//
// No lock: the heap is used by one console thread at a time.
#include <cstdint>

namespace quorl {

// The heap is its region; this type only names it.
struct RdramHeap;

inline constexpr uint32_t kRdramHeapHeaderSize = 160;
inline constexpr uint32_t kRdramHeapFragmentHeaderSize = 16;
inline constexpr uint32_t kRdramHeapMinFragment = 32;
inline constexpr uint32_t kRdramHeapMinRegion = kRdramHeapHeaderSize + kRdramHeapMinFragment;
inline constexpr uint32_t kRdramHeapMaxCapacity = 0x80000000u;
inline constexpr int kRdramHeapBinCount = 32;

// Builds an empty heap over [region, region + size): one free fragment over the whole capacity
// (size − 160, at most 0x80000000, lowered to a multiple of 32). Null when `region` is null or not
// 16-byte aligned, or `size` is below 192.
RdramHeap* rdram_heap_init(void* region, uint32_t size);
// A 16-byte aligned block of at least `amount` bytes, or null when the amount is 0, exceeds
// capacity − 16 or no fragment is free for it.
void* rdram_heap_alloc(RdramHeap* heap, uint32_t amount);
// Returns a block that `rdram_heap_alloc` of this heap gave and that was not returned since,
// merging it with free neighbours. Null does nothing. Any other pointer corrupts the heap:
// callers that take blocks from untrusted code check them with `rdram_heap_is_block_in_use`.
void rdram_heap_free(RdramHeap* heap, void* block);
// Bin list operations on the free fragment at `fragment` (offset from the region start).
void rdram_heap_bin_insert(RdramHeap* heap, uint32_t fragment);
void rdram_heap_bin_remove(RdramHeap* heap, uint32_t fragment);

// Constant-time check that `block_offset` (from the region start) names a block in use: inside
// the managed bytes, 16 bytes past a fragment boundary of the 32-byte grid, in-use flag 1, and a
// size that is a multiple of 32 and ends within the capacity.
bool rdram_heap_is_block_in_use(const RdramHeap* heap, uint64_t block_offset);

struct RdramHeapStats {
  uint32_t capacity = 0;
  uint32_t used_bytes = 0;
  uint32_t peak_used_bytes = 0;
  uint32_t largest_request = 0;
  uint64_t failed_requests = 0;
  uint32_t nonempty_bins = 0;
};
RdramHeapStats rdram_heap_stats(const RdramHeap* heap);

// The bin that holds a free fragment of `fragment_size` bytes: floor(log2(size / 32)).
int rdram_heap_bin_of(uint32_t fragment_size);

}  // namespace quorl
