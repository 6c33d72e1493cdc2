/*
 * Manages a region through two sets of links: a list of all fragments in address order, used for
 * merging, and one list of free fragments per size class, used for finding space. Allocation takes
 * the head of the lowest suitable bin and returns the unused tail to a bin; freeing joins the
 * block with free neighbours and files the result again. Two neighbouring fragments are therefore
 * never both free. A fragment's bin follows from its size, so a free fragment must leave its bin
 * before its size changes and enter one only after the size is written.
 */
#include "runtime/rdram_heap.h"

#include <bit>
#include <cstring>

namespace quorl {
namespace {

// Header fields (byte offsets from the region start).
constexpr uint32_t kBinHeads = 0;
// Bit b is set exactly while the list of bin b has an entry; the insert and remove functions keep
// the two in step.
constexpr uint32_t kNonemptyBins = 128;
constexpr uint32_t kCapacity = 136;
constexpr uint32_t kUsedBytes = 140;
constexpr uint32_t kPeakUsedBytes = 144;
constexpr uint32_t kLargestRequest = 148;
constexpr uint32_t kFailedRequests = 152;

// Fragment fields (byte offsets from the fragment start).
constexpr uint32_t kNextFragment = 0;
constexpr uint32_t kPrevFragment = 4;
constexpr uint32_t kFragmentSize = 8;
constexpr uint32_t kInUse = 12;
// These two words overlap the first 8 bytes of a block handed out, so they hold links only while
// the fragment is free.
constexpr uint32_t kNextFree = 16;
constexpr uint32_t kPrevFree = 20;

uint8_t* base(RdramHeap* heap) { return reinterpret_cast<uint8_t*>(heap); }
const uint8_t* base(const RdramHeap* heap) { return reinterpret_cast<const uint8_t*>(heap); }

// Copying through memcpy lets a word be read at any offset without aliasing or alignment
// conditions.
uint32_t word(const RdramHeap* heap, uint64_t offset) {
  uint32_t v;
  std::memcpy(&v, base(heap) + offset, 4);
  return v;
}
void set_word(RdramHeap* heap, uint64_t offset, uint32_t v) { std::memcpy(base(heap) + offset, &v, 4); }

uint64_t failed(const RdramHeap* heap) {
  uint64_t v;
  std::memcpy(&v, base(heap) + kFailedRequests, 8);
  return v;
}
void set_failed(RdramHeap* heap, uint64_t v) { std::memcpy(base(heap) + kFailedRequests, &v, 8); }

uint32_t fragment_size(const RdramHeap* heap, uint32_t f) { return word(heap, f + kFragmentSize); }
bool in_use(const RdramHeap* heap, uint32_t f) { return base(heap)[f + kInUse] != 0; }

}  // namespace

// Bin b holds sizes from 32 << b up to, but not including, 64 << b: 32 gives 0, 96 gives 1 and 128
// gives 2. A size below 32 would give -1, which must not reach the shifts and head offsets built
// on it.
int rdram_heap_bin_of(uint32_t size) { return std::bit_width(size / kRdramHeapMinFragment) - 1; }

RdramHeap* rdram_heap_init(void* region, uint32_t size) {
  if (region == nullptr || (reinterpret_cast<uintptr_t>(region) & 15) != 0 || size < kRdramHeapMinRegion) {
    return nullptr;
  }
  RdramHeap* heap = static_cast<RdramHeap*>(region);
  // Empties all bin heads and the mask, which the insertion below relies on.
  std::memset(base(heap), 0, kRdramHeapHeaderSize);
  uint32_t capacity = size - kRdramHeapHeaderSize;
  // The maximum is already a multiple of 32, so only a smaller capacity needs rounding: a region
  // of 1000 bytes leaves 840, lowered to 832.
  if (capacity > kRdramHeapMaxCapacity) {
    capacity = kRdramHeapMaxCapacity;
  } else {
    capacity &= ~(kRdramHeapMinFragment - 1);
  }
  // The first fragment follows the header, so no fragment has offset 0 and 0 can mean "none" in
  // every link.
  const uint32_t first = kRdramHeapHeaderSize;
  set_word(heap, first + kNextFragment, 0);
  set_word(heap, first + kPrevFragment, 0);
  set_word(heap, first + kFragmentSize, capacity);
  set_word(heap, first + kInUse, 0);
  set_word(heap, first + kNextFree, 0);
  set_word(heap, first + kPrevFree, 0);
  rdram_heap_bin_insert(heap, first);
  set_word(heap, kCapacity, capacity);
  set_word(heap, kUsedBytes, 0);
  set_word(heap, kPeakUsedBytes, 0);
  set_word(heap, kLargestRequest, 0);
  set_failed(heap, 0);
  return heap;
}

// Pushes the fragment onto the front of its list. Its size must already be final, since the bin is
// worked out from it.
void rdram_heap_bin_insert(RdramHeap* heap, uint32_t f) {
  const int bin = rdram_heap_bin_of(fragment_size(heap, f));
  const uint32_t head_slot = kBinHeads + 4u * static_cast<uint32_t>(bin);
  const uint32_t old_head = word(heap, head_slot);
  set_word(heap, f + kNextFree, old_head);
  set_word(heap, f + kPrevFree, 0);
  if (old_head != 0) set_word(heap, old_head + kPrevFree, f);
  set_word(heap, head_slot, f);
  set_word(heap, kNonemptyBins, word(heap, kNonemptyBins) | (1u << bin));
}

// Unlinks in constant time through the fragment's own links. The size must be the one it was
// inserted with, or the wrong bin's head and mask bit would be examined.
void rdram_heap_bin_remove(RdramHeap* heap, uint32_t f) {
  const int bin = rdram_heap_bin_of(fragment_size(heap, f));
  const uint32_t head_slot = kBinHeads + 4u * static_cast<uint32_t>(bin);
  const uint32_t next = word(heap, f + kNextFree);
  const uint32_t prev = word(heap, f + kPrevFree);
  if (next != 0) set_word(heap, next + kPrevFree, prev);
  if (prev != 0) set_word(heap, prev + kNextFree, next);
  if (word(heap, head_slot) == f) {
    set_word(heap, head_slot, next);
    // A bit left set over an empty list would make the allocator take offset 0, the region header,
    // as a fragment.
    if (next == 0) set_word(heap, kNonemptyBins, word(heap, kNonemptyBins) & ~(1u << bin));
  }
}

void* rdram_heap_alloc(RdramHeap* heap, uint32_t amount) {
  const uint32_t capacity = word(heap, kCapacity);
  void* block = nullptr;
  // The capacity is at least 32, so the subtraction cannot wrap.
  if (amount != 0 && amount <= capacity - kRdramHeapFragmentHeaderSize) {
    // amount + 16 <= capacity <= 2^31, so the power of two fits.
    // amount >= 1, so the smallest power of two is 32.
    const uint32_t s = std::bit_ceil(amount + kRdramHeapFragmentHeaderSize);
    // As s is a power of two, every fragment in this bin or a higher one is large enough and no
    // list is searched. For 100 bytes, 116 rounds up to 128, which is bin 2. The price is that 500
    // bytes need 1024, so a lone free fragment of 832 bytes in bin 4 is passed over.
    const int first_bin = rdram_heap_bin_of(s);
    const uint32_t candidates = word(heap, kNonemptyBins) & ~((1u << first_bin) - 1u);
    if (candidates != 0) {
      // The lowest set bit is the smallest suitable class, which spares larger fragments.
      const int bin = std::countr_zero(candidates);
      const uint32_t f = word(heap, kBinHeads + 4u * static_cast<uint32_t>(bin));
      rdram_heap_bin_remove(heap, f);
      const uint32_t size = fragment_size(heap, f);
      // Both sizes are multiples of 32, so the remainder is either 0 or a full fragment. Either
      // way the fragment ends up exactly s bytes long, the amount added to the used bytes here and
      // subtracted again on free.
      if (size - s >= kRdramHeapMinFragment) {
        const uint32_t rest = f + s;
        const uint32_t old_next = word(heap, f + kNextFragment);
        set_word(heap, rest + kNextFragment, old_next);
        set_word(heap, rest + kPrevFragment, f);
        set_word(heap, rest + kFragmentSize, size - s);
        set_word(heap, rest + kInUse, 0);
        // The old neighbour must point back to the tail, or freeing that neighbour later would
        // look at the wrong fragment.
        if (old_next != 0) set_word(heap, old_next + kPrevFragment, rest);
        set_word(heap, f + kNextFragment, rest);
        rdram_heap_bin_insert(heap, rest);
        set_word(heap, f + kFragmentSize, s);
      }
      const uint32_t used = word(heap, kUsedBytes) + s;
      set_word(heap, kUsedBytes, used);
      if (used > word(heap, kPeakUsedBytes)) set_word(heap, kPeakUsedBytes, used);
      base(heap)[f + kInUse] = 1;
      block = base(heap) + f + kRdramHeapFragmentHeaderSize;
    }
  }
  // Refused requests count here too.
  if (amount > word(heap, kLargestRequest)) set_word(heap, kLargestRequest, amount);
  if (block == nullptr && amount != 0) set_failed(heap, failed(heap) + 1);
  return block;
}

void rdram_heap_free(RdramHeap* heap, void* block) {
  if (block == nullptr) return;
  const uint32_t f =
      static_cast<uint32_t>(static_cast<uint8_t*>(block) - base(heap)) - kRdramHeapFragmentHeaderSize;
  base(heap)[f + kInUse] = 0;
  const uint32_t size = fragment_size(heap, f);
  set_word(heap, kUsedBytes, word(heap, kUsedBytes) - size);

  // Both neighbours are read before any link is rewritten.
  const uint32_t prev = word(heap, f + kPrevFragment);
  const uint32_t next = word(heap, f + kNextFragment);
  const bool join_prev = prev != 0 && !in_use(heap, prev);
  const bool join_next = next != 0 && !in_use(heap, next);

  // Free neighbours leave their bins while their old sizes still name the right lists: 64 bytes
  // from bin 1 joined with 64 more make 128, which belongs in bin 2.
  if (join_prev && join_next) {
    rdram_heap_bin_remove(heap, prev);
    rdram_heap_bin_remove(heap, next);
    set_word(heap, prev + kFragmentSize, fragment_size(heap, prev) + size + fragment_size(heap, next));
    // Absorbed headers get size 0, which rdram_heap_is_block_in_use refuses, so an old offset to
    // one fails there until the bytes are reused.
    set_word(heap, f + kFragmentSize, 0);
    set_word(heap, next + kFragmentSize, 0);
    const uint32_t after = word(heap, next + kNextFragment);
    set_word(heap, prev + kNextFragment, after);
    if (after != 0) set_word(heap, after + kPrevFragment, prev);
    rdram_heap_bin_insert(heap, prev);
  } else if (join_prev) {
    rdram_heap_bin_remove(heap, prev);
    set_word(heap, prev + kFragmentSize, fragment_size(heap, prev) + size);
    set_word(heap, f + kFragmentSize, 0);
    set_word(heap, prev + kNextFragment, next);
    if (next != 0) set_word(heap, next + kPrevFragment, prev);
    rdram_heap_bin_insert(heap, prev);
  } else if (join_next) {
    // The block keeps its offset and swallows the following fragment, so only the fragment after
    // that needs its back link changed.
    rdram_heap_bin_remove(heap, next);
    set_word(heap, f + kFragmentSize, size + fragment_size(heap, next));
    set_word(heap, next + kFragmentSize, 0);
    const uint32_t after = word(heap, next + kNextFragment);
    set_word(heap, f + kNextFragment, after);
    if (after != 0) set_word(heap, after + kPrevFragment, f);
    rdram_heap_bin_insert(heap, f);
  } else {
    rdram_heap_bin_insert(heap, f);
  }
}

bool rdram_heap_is_block_in_use(const RdramHeap* heap, uint64_t block_offset) {
  // Widened to 64 bits so that the sums below cannot wrap.
  const uint64_t capacity = word(heap, kCapacity);
  // The range and grid tests come before the header is read, which keeps the reads inside the
  // region. The lowest block offset is 176, whose fragment starts at 160; the next possible one is
  // 208.
  if (block_offset < kRdramHeapHeaderSize + kRdramHeapFragmentHeaderSize) return false;
  const uint64_t f = block_offset - kRdramHeapFragmentHeaderSize;
  if (f >= kRdramHeapHeaderSize + capacity) return false;
  if ((f - kRdramHeapHeaderSize) % kRdramHeapMinFragment != 0) return false;
  if (base(heap)[f + kInUse] != 1) return false;
  const uint64_t size = word(heap, f + kFragmentSize);
  return size >= kRdramHeapMinFragment && size % kRdramHeapMinFragment == 0 &&
         f + size <= kRdramHeapHeaderSize + capacity;
}

RdramHeapStats rdram_heap_stats(const RdramHeap* heap) {
  return RdramHeapStats{word(heap, kCapacity),      word(heap, kUsedBytes),
                        word(heap, kPeakUsedBytes), word(heap, kLargestRequest),
                        failed(heap),               word(heap, kNonemptyBins)};
}

}  // namespace quorl
