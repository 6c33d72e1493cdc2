#pragma once
// The signal processor's data memory (DMEM) as the native audio microcode sees it, and its DMA
// engine between DMEM and console memory.
//
// DMEM is the runtime's one 4 KiB block (tessim::rsp_dmem()), kept like console memory: DMEM byte
// a lies at host byte (a XOR 3). Every address is taken modulo 4096 first, so accesses wrap from
// 0xFFF to 0x000; halfwords and words are big-endian and may start at any byte.
#include <cstdint>
#include <cstring>

namespace game::audio::rsp {

class Dmem {
 public:
  static constexpr uint32_t kSize = 0x1000;
  static constexpr uint32_t kMask = kSize - 1;

  explicit Dmem(uint8_t* bytes) : bytes_(bytes) {}

  uint8_t u8(uint32_t a) const { return bytes_[(a & kMask) ^ 3]; }
  void set_u8(uint32_t a, uint8_t v) { bytes_[(a & kMask) ^ 3] = v; }

  uint16_t u16(uint32_t a) const {
    if ((a & 1) == 0) {
      uint16_t v;
      std::memcpy(&v, bytes_ + ((a & kMask) ^ 2), 2);
      return v;
    }
    return static_cast<uint16_t>(u8(a) << 8 | u8(a + 1));
  }
  void set_u16(uint32_t a, uint16_t v) {
    if ((a & 1) == 0) {
      std::memcpy(bytes_ + ((a & kMask) ^ 2), &v, 2);
      return;
    }
    set_u8(a, static_cast<uint8_t>(v >> 8));
    set_u8(a + 1, static_cast<uint8_t>(v));
  }
  uint32_t u32(uint32_t a) const {
    if ((a & 3) == 0) {
      uint32_t v;
      std::memcpy(&v, bytes_ + (a & kMask), 4);
      return v;
    }
    return static_cast<uint32_t>(u16(a)) << 16 | u16(a + 2);
  }
  void set_u32(uint32_t a, uint32_t v) {
    if ((a & 3) == 0) {
      std::memcpy(bytes_ + (a & kMask), &v, 4);
      return;
    }
    set_u16(a, static_cast<uint16_t>(v >> 16));
    set_u16(a + 2, static_cast<uint16_t>(v));
  }

  // The host block (kSize bytes, XOR-3 placed).
  uint8_t* host() const { return bytes_; }

 private:
  uint8_t* bytes_;
};

// The DMA as the microcode issues it: a DMEM address, a console address and a length register
// holding length - 1. The console address is masked with 0xFFFFF8 (8-byte aligned, 24 bits of
// physical address) and read as physical: byte P is console byte 0x80000000 + P, reached through
// the quorl accessors; the physical address wraps within its 24 bits. Exactly length bytes are
// copied in ascending order (whole words where the DMEM address is word-aligned), and the DMEM
// address wraps modulo 4096. A length register with its top bit set (a requested length of zero,
// or a negative one) copies nothing. The copy is synchronous.
void dma_to_dmem(uint8_t* rdram, Dmem dmem, uint32_t dmem_addr, uint32_t console_addr,
                 uint32_t length_register);
void dma_to_console(uint8_t* rdram, Dmem dmem, uint32_t dmem_addr, uint32_t console_addr,
                    uint32_t length_register);

}  // namespace game::audio::rsp
