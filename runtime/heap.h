#pragma once
// The heap inside console memory that mods allocate from: placed behind the loaded mods up to the
// end of the read-write 512 MiB, reached by native code with a host pointer and by mod code
// through the exports `quorl_alloc` and `quorl_free` with console addresses.
#include <cstdint>

#include "runtime/quorl.h"

namespace quorl {

// End of the read-write part of console memory, as an offset from its base.
inline constexpr uint32_t kHeapRegionEnd = 0x20000000u;

// Places the heap at the first 16-byte boundary at or after console address `mods_end` and
// starts it, printing "Initializing quorl heap at offset 0x%08X with size 0x%08X\n" on the
// standard output. When fewer than 192 bytes are left there is no heap: an error line goes to
// the standard error stream, allocations fail and frees do nothing.
void init_quorl_heap(uint8_t* rdram, uint32_t mods_end);
// Whether a heap was placed, and its offset from the base of console memory.
bool quorl_heap_present();
uint32_t quorl_heap_offset();

// A block of at least `size` bytes for native code, or null.
void* alloc_rdram_heap(uint8_t* rdram, uint32_t size);
// Returns a block of `alloc_rdram_heap` or `quorl_alloc`; null is ignored. A pointer that is not
// a block in use is refused with one line on the standard error stream and changes nothing.
void free_rdram_heap(uint8_t* rdram, void* block);

// Exports: a0 = size -> v0 = console address of the block (sign-extended), 0 when none.
void quorl_alloc(uint8_t* rdram, quorl_context* ctx);
// Export: a0 = console address of a block; 0 is ignored, anything but a block in use refused.
void quorl_free(uint8_t* rdram, quorl_context* ctx);
// Enters both exports in the registry of exports to mods.
void register_heap_exports();

}  // namespace quorl
