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
  for (uint32_t i = 0; i <= length_register; i++) {
    dmem.set_u8(dmem_addr + i, quorl::read_u8(rdram, console_byte(p + i)));
  }
}

void dma_to_console(uint8_t* rdram, Dmem dmem, uint32_t dmem_addr, uint32_t console_addr,
                    uint32_t length_register) {
  if (length_register & 0x80000000u) return;
  const uint32_t p = console_addr & 0xFFFFF8u;
  for (uint32_t i = 0; i <= length_register; i++) {
    quorl::write_u8(rdram, console_byte(p + i), dmem.u8(dmem_addr + i));
  }
}

}  // namespace game::audio::rsp
