// The allocator inside console memory and the runtime's heap behind the mods.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "runtime/heap.h"
#include "runtime/rdram_heap.h"
#include "runtime/sections.h"
#include "tests/support/call.h"
#include "tests/support/console_memory.h"

namespace {
namespace heap_test {

using namespace quorl;

// A 16-byte aligned host buffer for a heap region.
struct Region {
  // The buffer is filled with a nonzero byte, so a heap that relied on fresh memory being zero
  // would be caught.
  explicit Region(size_t size) : size(size), bytes(static_cast<uint8_t*>(::operator new[](size, std::align_val_t(16)))) {
    std::memset(bytes, 0xCD, size);
  }
  ~Region() { ::operator delete[](bytes, std::align_val_t(16)); }
  RdramHeap* init() { return rdram_heap_init(bytes, static_cast<uint32_t>(size)); }
  size_t size;
  uint8_t* bytes;
};

// Reads a word in host order through memcpy, so the tests see the heap's raw layout without its
// own accessors.
uint32_t word_at(const void* base, uint64_t offset) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, 4);
  return v;
}

// A block starts 16 bytes behind its fragment's start and the size word is at byte 8 of the
// fragment, hence 8 bytes before the block.
uint32_t fragment_size_of_block(const void* block) { return word_at(block, -8); }
uint64_t offset_in(const RdramHeap* heap, const void* p) {
  return static_cast<uint64_t>(static_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(heap));
}

// Walks the fragments and the bins from the bytes of the region and checks every invariant;
// gives the number of fragments in memory order.
size_t check_invariants(const RdramHeap* heap) {
  const auto* base = reinterpret_cast<const uint8_t*>(heap);
  const RdramHeapStats stats = rdram_heap_stats(heap);
  size_t fragments = 0, free_fragments = 0;
  uint64_t used = 0;
  // Links are byte offsets from the start of the heap. The first fragment follows the header, and
  // 0 can mark the end of a chain because the header occupies that offset.
  uint32_t f = kRdramHeapHeaderSize, prev = 0;
  bool prev_free = false;
  std::map<uint32_t, int> free_by_offset;
  while (f != 0) {
    const uint32_t size = word_at(base, f + 8);
    // Byte 12 of a fragment is its in-use flag; words 0, 4 and 8 are the next offset, the previous
    // offset and the size.
    const bool free = base[f + 12] == 0;
    EXPECT_EQ(word_at(base, f + 4), prev) << "fragment " << f;
    EXPECT_GE(size, 32u);
    EXPECT_EQ(size % 32, 0u);
    // Freeing joins neighbours at once, so two free fragments side by side mean a missed merge.
    EXPECT_FALSE(free && prev_free) << "two free neighbours at " << f;
    if (free) {
      ++free_fragments;
      // A bin holds the sizes from one power of two up to the next, in units of 32 bytes: 32 goes
      // to bin 0, 64 and 96 to bin 1, 1024 to bin 5.
      free_by_offset[f] = std::bit_width(size / 32) - 1;
    } else {
      used += size;
    }
    const uint32_t next = word_at(base, f);
    if (next == 0) {
      // The last fragment has to reach exactly the end of the capacity; together with the gap
      // check below, this means the fragments cover all of it.
      EXPECT_EQ(uint64_t{f} + size, uint64_t{kRdramHeapHeaderSize} + stats.capacity) << "fragments end early";
    } else {
      EXPECT_EQ(next, f + size) << "gap after " << f;
    }
    ++fragments;
    prev = f;
    prev_free = free;
    f = next;
    // A damaged link could form a cycle, so the walk gives up after about a million fragments.
    if (fragments > (1u << 20)) {
      ADD_FAILURE() << "fragment chain does not end";
      break;
    }
  }
  EXPECT_EQ(used, stats.used_bytes);
  EXPECT_LE(stats.used_bytes, stats.peak_used_bytes);
  size_t in_bins = 0;
  for (int bin = 0; bin < 32; ++bin) {
    // The header begins with the 32 bin heads, one word each. Free fragments keep their bin links
    // in the block area, next at byte 16 and previous at byte 20.
    uint32_t node = word_at(base, 4u * bin), back = 0;
    EXPECT_EQ((stats.nonempty_bins >> bin) & 1u, node != 0 ? 1u : 0u) << "bin " << bin;
    while (node != 0) {
      auto it = free_by_offset.find(node);
      if (it == free_by_offset.end()) {
        // The function returns a value, so gtest's ASSERT macros can't be used here; it records
        // the failure and leaves before following links from a bad node.
        ADD_FAILURE() << "bin " << bin << " holds " << node << ", not a free fragment";
        return fragments;
      }
      EXPECT_EQ(it->second, bin) << "fragment " << node << " in the wrong bin";
      EXPECT_EQ(word_at(base, node + 20), back);
      back = node;
      node = word_at(base, node + 16);
      // More nodes than free fragments means a cycle or a fragment listed twice.
      if (++in_bins > free_fragments) {
        ADD_FAILURE() << "bins hold more fragments than are free";
        return fragments;
      }
    }
  }
  // A free fragment missing from the bins would leave this count short.
  EXPECT_EQ(in_bins, free_fragments);
  return fragments;
}

TEST(RdramHeap, InitLimits) {
  Region region(4096);
  EXPECT_EQ(rdram_heap_init(nullptr, 4096), nullptr);
  EXPECT_EQ(rdram_heap_init(region.bytes + 8, 1024), nullptr);
  // The header takes 160 bytes and the smallest fragment 32, so 192 is the least size accepted and
  // 191 is one byte too few.
  EXPECT_EQ(rdram_heap_init(region.bytes, 191), nullptr);

  struct Case {
    uint32_t size;
    uint32_t capacity;
  };
  // The capacity is what remains behind the header, rounded down to a multiple of 32: 223 - 160 =
  // 63 gives 32, and 4096 - 160 = 3936 is already a multiple.
  for (const Case& c : {Case{192, 32}, Case{223, 32}, Case{224, 64}, Case{4096, 3936}}) {
    RdramHeap* heap = rdram_heap_init(region.bytes, c.size);
    ASSERT_NE(heap, nullptr) << c.size;
    const RdramHeapStats stats = rdram_heap_stats(heap);
    EXPECT_EQ(stats.capacity, c.capacity) << c.size;
    EXPECT_EQ(stats.used_bytes, 0u);
    EXPECT_EQ(stats.failed_requests, 0u);
    EXPECT_EQ(stats.nonempty_bins, 1u << rdram_heap_bin_of(c.capacity)) << c.size;
    EXPECT_EQ(check_invariants(heap), 1u);
  }
  // The smallest heap serves one 16-byte block and nothing larger.
  RdramHeap* tiny = rdram_heap_init(region.bytes, 192);
  // 17 bytes plus the 16-byte fragment header need 33, which takes a 64-byte fragment.
  EXPECT_EQ(rdram_heap_alloc(tiny, 17), nullptr);
  void* block = rdram_heap_alloc(tiny, 16);
  EXPECT_EQ(offset_in(tiny, block), 176u);
  EXPECT_EQ(rdram_heap_alloc(tiny, 1), nullptr);
  // Both the oversized request and the one made while the heap was full are counted.
  EXPECT_EQ(rdram_heap_stats(tiny).failed_requests, 2u);
}

TEST(RdramHeap, RegionAboveTheLargestCapacityIsManagedAsTwoGiB) {
  // The region is 4096 bytes larger than the header and the largest capacity need, and the total
  // still fits the 32-bit size argument. The mapping reserves no swap, and only pages that are
  // touched take memory.
  const size_t size = size_t{0x80000000u} + 160 + 4096;
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  RdramHeap* heap = rdram_heap_init(map, static_cast<uint32_t>(size));
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(rdram_heap_stats(heap).capacity, 0x80000000u);
  EXPECT_EQ(rdram_heap_stats(heap).nonempty_bins, 1u << 26);
  // With its 16-byte header this request needs one byte more than 2 GiB; the next one needs
  // exactly 2 GiB and takes the whole heap.
  EXPECT_EQ(rdram_heap_alloc(heap, 0x80000000u - 15), nullptr);
  void* whole = rdram_heap_alloc(heap, 0x80000000u - 16);
  EXPECT_EQ(offset_in(heap, whole), 176u);
  EXPECT_EQ(rdram_heap_stats(heap).used_bytes, 0x80000000u);
  rdram_heap_free(heap, whole);
  EXPECT_EQ(rdram_heap_stats(heap).used_bytes, 0u);
  munmap(map, size);
}

TEST(RdramHeap, RequestSizesTakePowerOfTwoFragments) {
  struct Case {
    uint32_t amount;
    uint32_t fragment;
  };
  Region region(160 + 8192);
  // The fragment is the request plus 16, rounded up to a power of two and at least 32: 1008 + 16 =
  // 1024 fits exactly, while 1009 + 16 = 1025 takes 2048.
  for (const Case& c : {Case{1, 32}, Case{16, 32}, Case{17, 64}, Case{48, 64}, Case{49, 128}, Case{1000, 1024},
                        Case{1008, 1024}, Case{1009, 2048}}) {
    // Initialising again over the same region discards the previous block, so used_bytes covers
    // this case alone.
    RdramHeap* heap = region.init();
    void* block = rdram_heap_alloc(heap, c.amount);
    ASSERT_NE(block, nullptr) << c.amount;
    EXPECT_EQ(offset_in(heap, block) % 16, 0u);
    EXPECT_EQ(fragment_size_of_block(block), c.fragment) << c.amount;
    EXPECT_EQ(rdram_heap_stats(heap).used_bytes, c.fragment) << c.amount;
    EXPECT_EQ(rdram_heap_stats(heap).largest_request, c.amount);
    check_invariants(heap);
  }
}

TEST(RdramHeap, WholeCapacityOnlyForAPowerOfTwo) {
  struct Case {
    uint32_t capacity;
    bool whole_fits;
  };
  for (const Case& c : {Case{1024, true}, Case{1056, false}, Case{32, true}, Case{96, false}}) {
    Region region(160 + c.capacity);
    RdramHeap* heap = region.init();
    ASSERT_EQ(rdram_heap_stats(heap).capacity, c.capacity);
    EXPECT_EQ(rdram_heap_alloc(heap, c.capacity - 15), nullptr) << c.capacity;
    EXPECT_EQ(rdram_heap_alloc(heap, 0), nullptr);
    // The size is rounded up before a fragment is looked for. With a capacity of 1056 the request
    // is 1040 + 16 = 1056, which rounds to 2048 and fails even though the free fragment has enough
    // bytes.
    EXPECT_EQ(rdram_heap_alloc(heap, c.capacity - 16) != nullptr, c.whole_fits) << c.capacity;
    const RdramHeapStats stats = rdram_heap_stats(heap);
    // A request of 0 gives nothing and is not counted.
    EXPECT_EQ(stats.failed_requests, c.whole_fits ? 1u : 2u) << c.capacity;
    // The largest request is recorded even when it fails; capacity - 15 is the one that could not
    // be served.
    EXPECT_EQ(stats.largest_request, c.capacity - 15);
  }
}

TEST(RdramHeap, SplitsAndMergesBackToOneFragment) {
  Region region(160 + 1024);
  RdramHeap* heap = region.init();
  // The requests take fragments of 32, 64 and 128 bytes, split one after the other from the front,
  // which leaves a free rest of 800.
  void* a = rdram_heap_alloc(heap, 16);
  void* b = rdram_heap_alloc(heap, 40);
  void* c = rdram_heap_alloc(heap, 100);
  EXPECT_EQ(offset_in(heap, a), 176u);
  EXPECT_EQ(offset_in(heap, b), 176u + 32);
  EXPECT_EQ(offset_in(heap, c), 176u + 32 + 64);
  EXPECT_EQ(check_invariants(heap), 4u);  // three blocks and the rest
  EXPECT_EQ(rdram_heap_stats(heap).used_bytes, 32u + 64 + 128);

  rdram_heap_free(heap, b);  // neither neighbour free
  EXPECT_EQ(check_invariants(heap), 4u);
  rdram_heap_free(heap, a);  // joins its successor
  EXPECT_EQ(check_invariants(heap), 3u);
  // The free neighbours are the 96 bytes joined from a and b in front and the rest of 800 behind;
  // with the 128 of c they make 1024 again.
  rdram_heap_free(heap, c);  // joins both
  EXPECT_EQ(check_invariants(heap), 1u);
  const RdramHeapStats stats = rdram_heap_stats(heap);
  EXPECT_EQ(stats.used_bytes, 0u);
  // The peak stays at its highest value after everything has been returned.
  EXPECT_EQ(stats.peak_used_bytes, 32u + 64 + 128);
  EXPECT_EQ(stats.nonempty_bins, 1u << rdram_heap_bin_of(1024));
  EXPECT_EQ(word_at(heap, 160 + 8), 1024u);
  // The whole capacity is one block again.
  EXPECT_NE(rdram_heap_alloc(heap, 1024 - 16), nullptr);
}

TEST(RdramHeap, ReusesTheMostRecentlyFreedFragmentOfABin) {
  Region region(160 + 1024);
  RdramHeap* heap = region.init();
  std::vector<void*> blocks;
  // Six 32-byte fragments lie side by side, so blocks 1 and 3 have neighbours in use on both sides
  // and can't merge when freed.
  for (int i = 0; i < 6; ++i) blocks.push_back(rdram_heap_alloc(heap, 16));
  // Free 1 and 3 (kept apart by blocks in use), then 3 comes back first.
  rdram_heap_free(heap, blocks[1]);
  rdram_heap_free(heap, blocks[3]);
  // A bin works as a stack, and the exact-size fragments are used before the large rest is split.
  EXPECT_EQ(rdram_heap_alloc(heap, 16), blocks[3]);
  EXPECT_EQ(rdram_heap_alloc(heap, 16), blocks[1]);
  check_invariants(heap);
}

TEST(RdramHeap, FreeingNullChangesNothing) {
  Region region(160 + 1024);
  RdramHeap* heap = region.init();
  rdram_heap_alloc(heap, 1 << 20);  // a failed request to count
  rdram_heap_alloc(heap, 30);
  // The snapshot covers the entire region, so a change to the counters in the header would show as
  // well as one to a fragment.
  const std::vector<uint8_t> before(region.bytes, region.bytes + region.size);
  rdram_heap_free(heap, nullptr);
  EXPECT_EQ(std::memcmp(before.data(), region.bytes, region.size), 0);
}

TEST(RdramHeap, RandomRunKeepsTheInvariants) {
  Region region(160 + (64u << 10));
  RdramHeap* heap = region.init();
  std::mt19937 rng(20261215);
  std::vector<std::pair<uint8_t*, uint32_t>> live;
  uint64_t expected_failures = 0;
  for (int step = 0; step < 3000; ++step) {
    if (live.empty() || rng() % 100 < 55) {
      // About a quarter of the requests may reach 6000 bytes and the others 200, so small blocks
      // break up the space the large ones need.
      const uint32_t amount = 1 + rng() % (rng() % 4 == 0 ? 6000 : 200);
      auto* block = static_cast<uint8_t*>(rdram_heap_alloc(heap, amount));
      if (block == nullptr) {
        // A failure is legitimate here, as the heap may be full or too fragmented; the total is
        // compared with the heap's own counter at the end.
        ++expected_failures;
        continue;
      }
      ASSERT_EQ(offset_in(heap, block) % 16, 0u);
      ASSERT_GE(fragment_size_of_block(block), amount + 16);
      // Blocks never overlap: each one is filled with its own tag and checked when freed.
      std::memset(block, static_cast<int>(live.size() & 0xFF), amount);
      // The size goes in the low 24 bits and the tag in the top 8; the largest amount, 6000,
      // leaves the top bits free.
      live.emplace_back(block, amount | (static_cast<uint32_t>(live.size() & 0xFF) << 24));
    } else {
      const size_t pick = rng() % live.size();
      auto [block, packed] = live[pick];
      const uint32_t amount = packed & 0xFFFFFF;
      const uint8_t tag = static_cast<uint8_t>(packed >> 24);
      for (uint32_t i = 0; i < amount; ++i) ASSERT_EQ(block[i], tag) << "block overwritten";
      rdram_heap_free(heap, block);
      // The last entry fills the gap, which keeps removal cheap; the order of live blocks doesn't
      // matter.
      live[pick] = live.back();
      live.pop_back();
    }
    if (step % 50 == 0) check_invariants(heap);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_EQ(rdram_heap_stats(heap).failed_requests, expected_failures);
  // Whatever order the remaining blocks are freed in, merging must end with a single fragment.
  for (auto [block, packed] : live) rdram_heap_free(heap, block);
  EXPECT_EQ(check_invariants(heap), 1u);
  EXPECT_EQ(rdram_heap_stats(heap).used_bytes, 0u);
}

// ---- the runtime's heap in console memory -------------------------------------------------------

class QuorlHeap : public testsupport::ConsoleMemoryTest {
 protected:
  // Places the heap and gives what it printed on (stdout, stderr).
  std::pair<std::string, std::string> place(uint32_t mods_end) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Both streams are captured around the call because success is reported on stdout and refusal
    // on stderr.
    quorl::init_quorl_heap(rdram(), mods_end);
    std::string out = ::testing::internal::GetCapturedStdout();
    return {out, ::testing::internal::GetCapturedStderr()};
  }
  RdramHeapStats stats() { return rdram_heap_stats(reinterpret_cast<RdramHeap*>(rdram() + quorl::quorl_heap_offset())); }
  uint32_t alloc(uint32_t size) {
    testsupport::Call call(mem);
    call.arg(0, size).run(quorl::quorl_alloc);
    // The address comes back sign-extended to 64 bits, as a 32-bit value is held in a 64-bit
    // register; 0 stands for no block.
    EXPECT_EQ(call.v0(), quorl::sign_extend32(static_cast<uint32_t>(call.v0())));
    return static_cast<uint32_t>(call.v0());
  }
  void free(uint32_t address) { testsupport::Call(mem).arg(0, address).run(quorl::quorl_free); }
};

TEST_F(QuorlHeap, PlacedBehindTheMods) {
  struct Case {
    uint32_t mods_end;
    const char* line;
    uint32_t offset;
  };
  // The start is rounded up to 16 bytes and the heap runs to the end of the 512 MiB window:
  // 0x81012345 becomes offset 0x01012350, leaving 0x1EFEDCB0. The last case leaves 0xC0 = 192
  // bytes, the smallest heap possible.
  for (const Case& c : {Case{0x81000000u, "Initializing quorl heap at offset 0x01000000 with size 0x1F000000\n", 0x01000000u},
                        Case{0x81012345u, "Initializing quorl heap at offset 0x01012350 with size 0x1EFEDCB0\n", 0x01012350u},
                        Case{0x9FFFFF40u, "Initializing quorl heap at offset 0x1FFFFF40 with size 0x000000C0\n", 0x1FFFFF40u}}) {
    const auto [out, err] = place(c.mods_end);
    EXPECT_EQ(out, c.line);
    EXPECT_EQ(err, "");
    ASSERT_TRUE(quorl::quorl_heap_present());
    EXPECT_EQ(quorl::quorl_heap_offset(), c.offset);
    EXPECT_EQ(stats().capacity, ((0x20000000u - c.offset) - 160) & ~31u);
  }
}

TEST_F(QuorlHeap, ExportsHandOutConsoleAddresses) {
  quorl::register_heap_exports();
  EXPECT_EQ(find_export("quorl_alloc"), &quorl::quorl_alloc);
  EXPECT_EQ(find_export("quorl_free"), &quorl::quorl_free);

  place(0x81000000u);
  const uint32_t a = alloc(40);
  // The first block lies behind the 160-byte heap header and its own 16-byte fragment header.
  EXPECT_EQ(a, 0x81000000u + 176);
  mem.write_u32(a, 0x12345678u);  // the block is ordinary console memory
  // Whole words are kept in host order, so a direct host read gives the same value as the
  // console's word access.
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(rdram() + (a - 0x80000000u)), 0x12345678u);
  EXPECT_EQ(stats().used_bytes, 64u);

  // Native allocations and frees share the heap with the exports.
  void* native = quorl::alloc_rdram_heap(rdram(), 16);
  ASSERT_NE(native, nullptr);
  // The 40-byte request took a 64-byte fragment, and the native block comes from the fragment
  // right behind it.
  EXPECT_EQ(static_cast<uint8_t*>(native) - rdram(), 0x01000000 + 176 + 64);
  quorl::free_rdram_heap(rdram(), nullptr);
  quorl::free_rdram_heap(rdram(), native);
  free(0);
  EXPECT_EQ(stats().used_bytes, 64u);
  free(a);
  EXPECT_EQ(stats().used_bytes, 0u);
  EXPECT_EQ(alloc(0x20000000u), 0u);  // no block: v0 = 0
  EXPECT_EQ(stats().failed_requests, 1u);
}

TEST_F(QuorlHeap, RefusesWhatIsNotABlockInUse) {
  place(0x81000000u);
  const uint32_t a = alloc(40);
  const uint32_t b = alloc(40);
  free(a);
  const std::vector<uint8_t> header_before = mem.read_bytes(0x81000000u, 160);
  const RdramHeapStats before = stats();
  // Each address must be turned down without its surroundings being taken for a fragment header,
  // including those outside console memory.
  for (uint32_t wild : {a,                   // already returned
                        b + 4, b + 16,       // inside a block, not its start
                        0x81000000u + 16,    // the heap's header
                        0x81000000u,
                        0x80000100u,         // below the heap
                        0x9FFFFFF0u,         // past the last fragment
                        0xA0000010u,         // past the read-write window
                        0x00001000u, 0xFFFFFFF0u}) {
    ::testing::internal::CaptureStderr();
    free(wild);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Refused to free"), std::string::npos) << std::hex << wild;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  // A host pointer outside console memory and one into the middle of a block.
  ::testing::internal::CaptureStderr();
  int host_local = 0;
  quorl::free_rdram_heap(rdram(), &host_local);
  quorl::free_rdram_heap(rdram(), rdram() + (b - 0x80000000u) + 32);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Refused to free"), std::string::npos);

  // The header holds the bin heads and the counters, so equal bytes mean that no refused call
  // changed a free list or a total.
  EXPECT_EQ(mem.read_bytes(0x81000000u, 160), header_before);
  EXPECT_EQ(stats().used_bytes, before.used_bytes);
  EXPECT_EQ(stats().failed_requests, before.failed_requests);
  // The block still in use can be returned normally after all the refusals.
  free(b);
  EXPECT_EQ(stats().used_bytes, 0u);
}

TEST_F(QuorlHeap, NoRoomMeansNoHeap) {
  // 0x9FFFFF41 rounds up to 0x9FFFFF50 and leaves 176 bytes, 16 short of the minimum. 0xFFFFFFF8
  // would wrap to 0 when rounded up in 32 bits, and 0x7FFFFFF0 lies below console memory.
  for (uint32_t mods_end : {0x9FFFFF41u, 0x9FFFFFF0u, 0xA0000000u, 0xFFFFFFF8u, 0x7FFFFFF0u}) {
    const auto [out, err] = place(mods_end);
    EXPECT_EQ(out, "") << std::hex << mods_end;
    EXPECT_NE(err.find("No room for the quorl heap"), std::string::npos) << std::hex << mods_end;
    EXPECT_FALSE(quorl::quorl_heap_present());
    EXPECT_EQ(alloc(16), 0u);
    EXPECT_EQ(quorl::alloc_rdram_heap(rdram(), 16), nullptr);
    ::testing::internal::CaptureStderr();
    free(0x81000000u + 176);
    quorl::free_rdram_heap(rdram(), rdram() + 0x01000000 + 176);
    // Without a heap, frees are ignored silently, unlike the refusals printed when a heap is
    // present.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

}  // namespace heap_test
}  // namespace
