// The data-movement commands: DMA between console memory and DMEM, SETLOOP, CLEARBUFF, DMEMMOVE.
#include "game/audio/microcode/aspmain.h"

namespace game::audio::rsp {

namespace {

// The register that moves DMEMMOVE's blocks.
constexpr int kMoveRegister = 1;

}  // namespace

void load_block(AudioTask& t, int vr, uint32_t dmem_addr) {
  if ((dmem_addr & 15) == 0) {
    t.vu.lqv(vr, dmem_addr, 0);
    return;
  }
  t.vu.ldv(vr, 0, dmem_addr, 0);
  t.vu.ldv(vr, 8, dmem_addr, 1);
}

void store_block(AudioTask& t, int vr, uint32_t dmem_addr) {
  if ((dmem_addr & 15) == 0) {
    t.vu.sqv(vr, dmem_addr, 0);
    return;
  }
  t.vu.sdv(vr, 0, dmem_addr, 0);
  t.vu.sdv(vr, 8, dmem_addr, 1);
}

// count = w0 bits 12..23, DMEM = w0 bits 0..11 + 0x4F0, console address = w1's low 24 bits.
void loadbuff(AudioTask& t, uint32_t w0, uint32_t w1) {
  const uint32_t count = (w0 >> 12) & 0xFFF;
  dma_to_dmem(t.rdram, t.dmem, (w0 & 0xFFF) + asp::kWorkArea, w1 & kConsoleAddressMask, count - 1);
}

void savebuff(AudioTask& t, uint32_t w0, uint32_t w1) {
  const uint32_t count = (w0 >> 12) & 0xFFF;
  dma_to_console(t.rdram, t.dmem, (w0 & 0xFFF) + asp::kWorkArea, w1 & kConsoleAddressMask, count - 1);
}

void loadadpcm(AudioTask& t, uint32_t w0, uint32_t w1) {
  dma_to_dmem(t.rdram, t.dmem, asp::kCodebook, w1 & kConsoleAddressMask, (w0 & 0xFFFF) - 1);
}

void setloop(AudioTask& t, uint32_t, uint32_t w1) { t.dmem.set_u32(asp::kLoopAddress, w1 & kConsoleAddressMask); }

// 16 zero bytes at (w0 + 0x4F0) mod 4096, then 16 more while the signed count w1 stays above 16
// after taking 16 off: counts up to 16 clear 16 bytes, others are rounded up to a multiple of 16.
void clearbuff(AudioTask& t, uint32_t w0, uint32_t w1) {
  uint32_t d = w0 + asp::kWorkArea;
  int32_t n = static_cast<int16_t>(w1);
  for (;;) {
    for (uint32_t i = 0; i < 16; i++) t.dmem.set_u8(d + i, 0);
    if (n <= 16) break;
    n -= 16;
    d += 16;
  }
}

// Source w0 bits 0..15, destination w1 bits 16..31 (both + 0x4F0), count w1 bits 0..15, moved in
// blocks of 16 bytes each loaded whole before it is stored; at least one block.
void dmemmove(AudioTask& t, uint32_t w0, uint32_t w1) {
  uint32_t source = (w0 & 0xFFFF) + asp::kWorkArea;
  uint32_t destination = (w1 >> 16) + asp::kWorkArea;
  int32_t n = static_cast<int32_t>(w1 & 0xFFFF);
  do {
    load_block(t, kMoveRegister, source);
    store_block(t, kMoveRegister, destination);
    source += 16;
    destination += 16;
    n -= 16;
  } while (n > 0);
}

}  // namespace game::audio::rsp
