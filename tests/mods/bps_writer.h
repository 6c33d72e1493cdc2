/*
 * Collects a patch in one byte buffer: the constructor puts down the header, each chained call
 * appends in call order, and finish adds checksums to a copy, so the writer itself stays
 * unchanged. Declared sizes are not compared with the actions, which lets a test state a mismatch.
 */
#pragma once
// Writes BPS patches for tests: header, actions and footer, also malformed ones.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class BpsWriter {
 public:
  BpsWriter(uint64_t source_size, uint64_t target_size, const std::string& metadata = {}) {
    bytes_ = {'B', 'P', 'S', '1'};
    number(source_size);
    number(target_size);
    number(metadata.size());
    bytes_.insert(bytes_.end(), metadata.begin(), metadata.end());
  }

  // The BPS variable-length number.
  BpsWriter& number(uint64_t value) {
    while (true) {
      // For 300 the low seven bits are 0x2C and 2 remains; less one that is 1, written as 0x81.
      // Reading back gives 44 + 128 + 128 = 300.
      const uint8_t low = value & 0x7F;
      value >>= 7;
      if (value == 0) {
        bytes_.push_back(0x80 | low);
        return *this;
      }
      bytes_.push_back(low);
      --value;
    }
  }
  BpsWriter& signed_number(int64_t value) {
    // Negating as unsigned avoids signed overflow. The sign goes into the lowest bit, so -7
    // becomes 15.
    const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    return number((magnitude << 1) | (value < 0 ? 1 : 0));
  }

  // The low two bits name the action and the rest is the length less one, so a length must be at
  // least 1.
  BpsWriter& source_read(uint64_t length) { return number(((length - 1) << 2) | 0); }
  BpsWriter& target_read(const std::vector<uint8_t>& data) {
    number(((data.size() - 1) << 2) | 1);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  BpsWriter& source_copy(uint64_t length, int64_t offset_change) {
    number(((length - 1) << 2) | 2);
    return signed_number(offset_change);
  }
  BpsWriter& target_copy(uint64_t length, int64_t offset_change) {
    number(((length - 1) << 2) | 3);
    return signed_number(offset_change);
  }
  BpsWriter& raw(const std::vector<uint8_t>& data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }

  // The footer: source, target and patch CRC-32 (right ones unless `corrupt`), `size` bytes of it.
  std::vector<uint8_t> finish(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target,
                              size_t size = 12, bool corrupt = false) const {
    std::vector<uint8_t> out = bytes_;
    std::vector<uint8_t> footer;
    put32(footer, crc32(source) ^ (corrupt ? 1u : 0u));
    put32(footer, crc32(target) ^ (corrupt ? 1u : 0u));
    std::vector<uint8_t> head = out;
    head.insert(head.end(), footer.begin(), footer.end());
    // The patch checksum covers everything before it, so the other two must already be in place.
    put32(footer, crc32(head) ^ (corrupt ? 1u : 0u));
    // A size of 11 drops the last checksum byte; 13 adds a zero.
    footer.resize(size, 0);
    out.insert(out.end(), footer.begin(), footer.end());
    return out;
  }

  static uint32_t crc32(const std::vector<uint8_t>& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : data) {
      crc ^= byte;
      // The subtraction gives an all-ones mask when the low bit is set, and zero otherwise.
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
  }

 private:
  static void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  std::vector<uint8_t> bytes_;
};

}  // namespace testsupport
