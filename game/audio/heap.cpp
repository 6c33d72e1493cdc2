#include "game/audio/heap.h"

#include "game/console_call.h"

namespace game::audio {

void audioHeapAlloc(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
  wr32(rdram, sp + 0x0, quorl::arg_u32(ctx, quorl::r_a0));
  wr32(rdram, sp + 0x4, quorl::arg_u32(ctx, quorl::r_a1));
  const uint32_t h = quorl::arg_u32(ctx, quorl::r_a2);
  const uint32_t count = quorl::arg_u32(ctx, quorl::r_a3);
  const uint32_t size = rd32(rdram, sp + 0x10);
  const uint32_t bytes = (count * size + (heap::kAlign - 1)) & ~(heap::kAlign - 1);
  const uint32_t current = rd32(rdram, h + heap::kCurrent);
  const uint32_t end = rd32(rdram, h + heap::kBase) + rd32(rdram, h + heap::kLength);
  if (current + bytes > end) {
    set_v0(ctx, 0);
    return;
  }
  wr32(rdram, h + heap::kCurrent, current + bytes);
  set_v0(ctx, current);
}

void audioHeapInit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t h = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t start = quorl::arg_u32(ctx, quorl::r_a1);
  uint32_t length = quorl::arg_u32(ctx, quorl::r_a2);
  uint32_t base = start;
  const uint32_t skip = heap::kAlign - (start & (heap::kAlign - 1));
  if (skip != heap::kAlign) {
    base = start + skip;
    // The console kept the full length here, so the last block could end up to 15 bytes past the
    // region (8 for the game's region, into the sound-bank buffer that follows it). The length
    // loses the skip: base + length is the region's end.
    length -= skip;
  }
  wr32(rdram, h + heap::kBase, base);
  wr32(rdram, h + heap::kCurrent, base);
  wr32(rdram, h + heap::kLength, length);
  wr32(rdram, h + heap::kCount, 0);
}

}  // namespace game::audio
