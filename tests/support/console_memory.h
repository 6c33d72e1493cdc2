#pragma once
// A console-memory window for tests: 4 GiB of reserved address space whose first 512 MiB
// (console 0x80000000..0x9FFFFFFF) are read-write and committed lazily.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/quorl.h"

namespace testsupport {

constexpr size_t kWindowSize = size_t{1} << 32;
constexpr size_t kReadWriteSize = size_t{512} << 20;

class ConsoleMemory {
 public:
  ConsoleMemory();
  ~ConsoleMemory();
  ConsoleMemory(const ConsoleMemory&) = delete;
  ConsoleMemory& operator=(const ConsoleMemory&) = delete;

  uint8_t* rdram() const { return base_; }

  // Values at console addresses (32-bit addresses are sign-extended as registers carry them).
  void write_u8(uint32_t addr, uint8_t v) { quorl::write_u8(base_, quorl::sign_extend32(addr), v); }
  void write_u16(uint32_t addr, uint16_t v) { quorl::write_u16(base_, quorl::sign_extend32(addr), v); }
  void write_u32(uint32_t addr, uint32_t v) { quorl::write_u32(base_, quorl::sign_extend32(addr), v); }
  void write_u64(uint32_t addr, uint64_t v) { quorl::write_u64(base_, quorl::sign_extend32(addr), v); }
  void write_f32(uint32_t addr, float v) { quorl::write_f32(base_, quorl::sign_extend32(addr), v); }
  uint8_t read_u8(uint32_t addr) const { return quorl::read_u8(base_, quorl::sign_extend32(addr)); }
  uint16_t read_u16(uint32_t addr) const { return quorl::read_u16(base_, quorl::sign_extend32(addr)); }
  uint32_t read_u32(uint32_t addr) const { return quorl::read_u32(base_, quorl::sign_extend32(addr)); }
  uint64_t read_u64(uint32_t addr) const { return quorl::read_u64(base_, quorl::sign_extend32(addr)); }
  float read_f32(uint32_t addr) const { return quorl::read_f32(base_, quorl::sign_extend32(addr)); }

  // Bytes in console order.
  void write_bytes(uint32_t addr, const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> read_bytes(uint32_t addr, size_t size) const;

 private:
  uint8_t* base_ = nullptr;
};

// A fixture holding one window per test.
class ConsoleMemoryTest : public ::testing::Test {
 protected:
  ConsoleMemory mem;
  uint8_t* rdram() const { return mem.rdram(); }
};

}  // namespace testsupport
