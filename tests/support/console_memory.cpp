/*
 * Reserves the whole console window but opens just its first part for access, so a stray access
 * beyond that faults instead of passing unnoticed. Byte runs go through the runtime's copy
 * functions, which keep console byte order whatever the host layout is.
 */
#include "tests/support/console_memory.h"

#include <stdexcept>

#include "platform/memory.h"

namespace testsupport {

ConsoleMemory::ConsoleMemory() {
  base_ = platform::reserve_address_space(kWindowSize);
  if (!base_ || !platform::protect(base_, kReadWriteSize, platform::Access::ReadWrite)) {
    throw std::runtime_error("test console memory could not be reserved");
  }
}

ConsoleMemory::~ConsoleMemory() {
  if (base_) platform::release_address_space(base_, kWindowSize);
}

void ConsoleMemory::write_bytes(uint32_t addr, const std::vector<uint8_t>& bytes) {
  quorl::copy_to_console(base_, quorl::sign_extend32(addr), bytes.data(), bytes.size());
}

std::vector<uint8_t> ConsoleMemory::read_bytes(uint32_t addr, size_t size) const {
  std::vector<uint8_t> out(size);
  quorl::copy_from_console(base_, quorl::sign_extend32(addr), out.data(), size);
  return out;
}

}  // namespace testsupport
