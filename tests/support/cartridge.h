#pragma once
// A synthetic cartridge image: 8 MiB, big-endian (.z64 order), zero unless set.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace testsupport {

constexpr size_t kCartridgeSize = 8u << 20;
constexpr uint32_t kCodeSegmentOffset = 0x1000;
constexpr uint32_t kCodeSegmentSize = 0x100000;

class CartridgeBuilder {
 public:
  CartridgeBuilder() : bytes_(kCartridgeSize, 0) {}

  CartridgeBuilder& put(uint32_t offset, const std::vector<uint8_t>& data);
  CartridgeBuilder& put_u8(uint32_t offset, uint8_t v);
  CartridgeBuilder& put_u16(uint32_t offset, uint16_t v);  // big-endian
  CartridgeBuilder& put_u32(uint32_t offset, uint32_t v);  // big-endian
  // The code segment the game start copies to 0x80071000.
  CartridgeBuilder& code(const std::vector<uint8_t>& data) { return put(kCodeSegmentOffset, data); }
  // Fills [offset, offset + size) with a byte pattern derived from the offset.
  CartridgeBuilder& pattern(uint32_t offset, uint32_t size);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& bytes() { return bytes_; }

  // The image with every 16-bit pair swapped (.v64) or every 32-bit word reversed (.n64).
  std::vector<uint8_t> byteswapped() const;
  std::vector<uint8_t> word_reversed() const;

  void write(const std::filesystem::path& path) const;

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace testsupport
