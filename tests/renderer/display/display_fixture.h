#pragma once
// Shared pieces of the display-list tests: synthetic microcode segments in console memory and an
// injected microcode database whose hashes are computed from them.
#include <xxhash.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "renderer/display/gbi.h"
#include "tests/support/console_memory.h"

namespace displaytest {

constexpr uint32_t kConsole = 0x80000000u;

// Writes `size` bytes of a pattern, distinct per seed, at RDRAM `address`.
inline void fillSegment(testsupport::ConsoleMemory& mem, uint32_t address, uint32_t size, uint32_t seed) {
  for (uint32_t i = 0; i < size; i += 4) {
    mem.write_u32(kConsole | (address + i), (seed * 0x9E3779B1u) ^ (i * 0x85EBCA77u) ^ 0x1234567u);
  }
}

// XXH3-64 of the segment as it lies in host memory.
inline uint64_t hashOf(const testsupport::ConsoleMemory& mem, uint32_t address, uint32_t size) {
  return XXH3_64bits(mem.rdram() + address, size);
}

// An injected database; descriptors are kept at stable addresses.
class TestDatabase {
 public:
  TestDatabase() { db.descriptors.reserve(64); }

  const Vexel::MicrocodeDescriptor* build(uint32_t family, uint32_t flags = 0, uint8_t pointLighting = 0) {
    db.descriptors.push_back({"test build", family, flags, pointLighting});
    return &db.descriptors.back();
  }
  void text(uint32_t size, uint64_t hash, std::initializer_list<const Vexel::MicrocodeDescriptor*> builds) {
    db.textEntries.push_back({size, hash, builds});
  }
  void data(uint32_t size, uint64_t hash, std::initializer_list<const Vexel::MicrocodeDescriptor*> builds) {
    db.dataEntries.push_back({size, hash, builds});
  }

  Vexel::MicrocodeDatabase db;
};

}  // namespace displaytest
