#pragma once
// The display-list side's one view of console memory (RDRAM). Every command read, every jump,
// call and return target and every RDRAM read or write of the handlers goes through it: an access
// outside [0, size) is refused instead of reaching past the read-write part of console memory.
//
// RDRAM address A (the physical address a graphics task carries) is byte A of the region; words
// lie in host byte order, so a byte is at A XOR 3 and a halfword at A XOR 2 (runtime/quorl.h).
#include <cstddef>
#include <cstdint>

#include "runtime/quorl.h"

namespace Vexel {

// Size of the read-write part of console memory (mods keep data above the console's 8 MiB).
constexpr uint64_t kRDRAMViewSize = uint64_t{512} << 20;

class RDRAMView {
 public:
  RDRAMView() = default;
  RDRAMView(uint8_t* base, uint64_t size) : base_(base), size_(base != nullptr ? size : 0) {}

  uint8_t* base() const { return base_; }
  uint64_t size() const { return size_; }

  // True when the bytes [address, address + bytes) lie inside the view.
  bool contains(uint64_t address, uint64_t bytes) const {
    return address <= size_ && bytes <= size_ - address;
  }
  // True when [pointer, pointer + bytes) lies inside the view (any pointer value may be asked).
  bool containsPointer(const void* pointer, uint64_t bytes) const {
    return contains(offsetOf(pointer), bytes);
  }
  // RDRAM address of a host pointer (wraps for pointers below the base; see containsPointer).
  uint64_t offsetOf(const void* pointer) const {
    return reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(base_);
  }
  uint32_t addressOf(const void* pointer) const { return static_cast<uint32_t>(offsetOf(pointer)); }

  // Host pointer of RDRAM `address` when `bytes` bytes from there lie inside the view, else null.
  uint8_t* pointer(uint64_t address, uint64_t bytes) const {
    return contains(address, bytes) ? base_ + address : nullptr;
  }
  const uint32_t* words(uint64_t address, uint64_t bytes) const {
    return reinterpret_cast<const uint32_t*>(pointer(address, bytes));
  }

  // Checked reads; outside the view they give 0. Writes outside the view are dropped.
  uint32_t readU32(uint64_t address) const {
    return contains(address, 4) ? quorl::read_u32(base_, console(address)) : 0;
  }
  uint16_t readU16(uint64_t address) const {
    return contains(address, 2) ? quorl::read_u16(base_, console(address)) : 0;
  }
  uint8_t readU8(uint64_t address) const {
    return contains(address, 1) ? quorl::read_u8(base_, console(address)) : 0;
  }
  bool writeU32(uint64_t address, uint32_t value) const {
    if (!contains(address, 4)) return false;
    quorl::write_u32(base_, console(address), value);
    return true;
  }

  // Console (register-form) address of RDRAM address `address`.
  static uint64_t console(uint64_t address) { return quorl::sign_extend32(0x80000000u) + address; }

 private:
  uint8_t* base_ = nullptr;
  uint64_t size_ = 0;
};

// Word `index` of a command in host memory (RDRAM, or a copy of RDRAM words such as the carry of a
// raw RDP list): words are kept in host order, read in place through the console-memory accessor.
inline uint32_t commandWord(const uint32_t* command, unsigned index) {
  return quorl::read_u32(reinterpret_cast<const uint8_t*>(command), RDRAMView::console(4u * index));
}

}  // namespace Vexel
