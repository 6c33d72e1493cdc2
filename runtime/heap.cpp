#include "runtime/heap.h"

#include <atomic>
#include <cstdio>

#include "runtime/rdram_heap.h"
#include "runtime/sections.h"

namespace quorl {
namespace {

constexpr uint64_t kConsoleBase = 0x80000000u;

// Written by the game start before the game's entry runs, read by game threads afterwards.
std::atomic<bool> g_present{false};
std::atomic<uint32_t> g_offset{0};

RdramHeap* heap_of(uint8_t* rdram) { return reinterpret_cast<RdramHeap*>(rdram + g_offset.load()); }

// Returns the block at `offset` from the base of console memory after checking it.
void free_at_offset(uint8_t* rdram, uint64_t offset, uint32_t shown_address) {
  if (!g_present.load()) return;
  const uint64_t heap_start = g_offset.load();
  RdramHeap* heap = heap_of(rdram);
  if (offset < heap_start || !rdram_heap_is_block_in_use(heap, offset - heap_start)) {
    std::fprintf(stderr, "Refused to free 0x%08X: not a block of the quorl heap in use\n", shown_address);
    return;
  }
  rdram_heap_free(heap, rdram + offset);
}

}  // namespace

void init_quorl_heap(uint8_t* rdram, uint32_t mods_end) {
  // Computed in 64 bits: an end near the top of the address space must not wrap to a small heap.
  const uint64_t start = (static_cast<uint64_t>(mods_end) + 15) & ~uint64_t{15};
  const uint64_t offset = start - kConsoleBase;
  if (start < kConsoleBase || offset > kHeapRegionEnd ||
      kHeapRegionEnd - offset < kRdramHeapMinRegion) {
    g_present = false;
    std::fprintf(stderr, "No room for the quorl heap: the mods end at 0x%08X\n", mods_end);
    return;
  }
  const uint32_t size = kHeapRegionEnd - static_cast<uint32_t>(offset);
  std::printf("Initializing quorl heap at offset 0x%08X with size 0x%08X\n", static_cast<uint32_t>(offset), size);
  std::fflush(stdout);
  g_offset = static_cast<uint32_t>(offset);
  g_present = rdram_heap_init(rdram + offset, size) != nullptr;
}

bool quorl_heap_present() { return g_present.load(); }
uint32_t quorl_heap_offset() { return g_offset.load(); }

void* alloc_rdram_heap(uint8_t* rdram, uint32_t size) {
  if (!g_present.load()) return nullptr;
  return rdram_heap_alloc(heap_of(rdram), size);
}

void free_rdram_heap(uint8_t* rdram, void* block) {
  if (block == nullptr) return;
  const auto address = reinterpret_cast<uintptr_t>(block);
  const auto start = reinterpret_cast<uintptr_t>(rdram);
  // Outside console memory: shown by its distance below the base, which no block can have.
  const uint64_t offset = address >= start ? address - start : UINT64_MAX;
  free_at_offset(rdram, offset, static_cast<uint32_t>(offset + kConsoleBase));
}

void quorl_alloc(uint8_t* rdram, quorl_context* ctx) {
  void* block = alloc_rdram_heap(rdram, arg_u32(ctx, r_a0));
  uint32_t address = 0;
  if (block != nullptr) {
    address = static_cast<uint32_t>(static_cast<uint8_t*>(block) - rdram + kConsoleBase);
  }
  set_gpr_s32(ctx, r_v0, address);
}

void quorl_free(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t address = arg_u32(ctx, r_a0);
  if (address == 0) return;
  const uint64_t offset = address >= kConsoleBase ? address - kConsoleBase : UINT64_MAX;
  free_at_offset(rdram, offset, address);
}

void register_heap_exports() {
  register_export("quorl_alloc", quorl_alloc);
  register_export("quorl_free", quorl_free);
}

}  // namespace quorl
