/*
 * Copies between console memory and DMEM for the microcode's DMA: both functions check the length
 * register, align the console address, move whole words while they can and finish byte by byte.
 */
#include "game/audio/microcode/dmem.h"

#include "runtime/quorl.h"

namespace game::audio::rsp {

namespace {

constexpr uint32_t kPhysicalMask = 0xFFFFFF;

uint64_t console_byte(uint32_t physical) {
  return quorl::sign_extend32(0x80000000u | (physical & kPhysicalMask));
}

}  // namespace

void dma_to_dmem(uint8_t* rdram, Dmem dmem, uint32_t dmem_addr, uint32_t console_addr,
                 uint32_t length_register) {
  if (length_register & 0x80000000u) return;
  const uint32_t p = console_addr & 0xFFFFF8u;
  uint32_t i = 0;
  // Both sides word-aligned: whole words (the same bytes, in the same order).
  if ((dmem_addr & 3) == 0) {
    // The register is length - 1, so a word fits while i + 3 is still within it: a register of 9
    // (ten bytes) moves words at 0 and 4, and this loop leaves bytes 8 and 9 to the next.
    for (; i + 3 <= length_register; i += 4) dmem.set_u32(dmem_addr + i, quorl::read_u32(rdram, console_byte(p + i)));
  }
  for (; i <= length_register; i++) dmem.set_u8(dmem_addr + i, quorl::read_u8(rdram, console_byte(p + i)));
}

void dma_to_console(uint8_t* rdram, Dmem dmem, uint32_t dmem_addr, uint32_t console_addr,
                    uint32_t length_register) {
  if (length_register & 0x80000000u) return;
  const uint32_t p = console_addr & 0xFFFFF8u;
  uint32_t i = 0;
  if ((dmem_addr & 3) == 0) {
    // p is a multiple of 8, so the 24-bit wrap can't split a word.
    for (; i + 3 <= length_register; i += 4) quorl::write_u32(rdram, console_byte(p + i), dmem.u32(dmem_addr + i));
  }
  for (; i <= length_register; i++) quorl::write_u8(rdram, console_byte(p + i), dmem.u8(dmem_addr + i));
}

}  // namespace game::audio::rsp
