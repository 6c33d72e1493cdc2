/*
 * Fills a fixed-size image in memory and gives it out in three byte orders or as a file. The
 * number writers split their value into big-endian bytes and go through put, which holds the
 * bounds check.
 */
#include "tests/support/cartridge.h"

#include <fstream>
#include <stdexcept>

namespace testsupport {

CartridgeBuilder& CartridgeBuilder::put(uint32_t offset, const std::vector<uint8_t>& data) {
  // The check comes before the copy, so a write that does not fit changes nothing.
  if (offset + data.size() > bytes_.size()) throw std::out_of_range("cartridge write past the end");
  std::copy(data.begin(), data.end(), bytes_.begin() + offset);
  return *this;
}

CartridgeBuilder& CartridgeBuilder::put_u8(uint32_t offset, uint8_t v) { return put(offset, {v}); }

CartridgeBuilder& CartridgeBuilder::put_u16(uint32_t offset, uint16_t v) {
  return put(offset, {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}

CartridgeBuilder& CartridgeBuilder::put_u32(uint32_t offset, uint32_t v) {
  return put(offset, {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                      static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}

CartridgeBuilder& CartridgeBuilder::pattern(uint32_t offset, uint32_t size) {
  if (offset + size > bytes_.size()) throw std::out_of_range("cartridge pattern past the end");
  for (uint32_t i = 0; i < size; i++) {
    uint32_t at = offset + i;
    // The product wraps at 32 bits and its top byte is kept: offset 1 gives 0x9E and offset 2
    // gives 0x3C. It depends on the absolute offset, so misplaced data does not match.
    bytes_[at] = static_cast<uint8_t>((at * 2654435761u) >> 24);
  }
  return *this;
}

std::vector<uint8_t> CartridgeBuilder::byteswapped() const {
  std::vector<uint8_t> out(bytes_);
  for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  return out;
}

std::vector<uint8_t> CartridgeBuilder::word_reversed() const {
  std::vector<uint8_t> out(bytes_);
  for (size_t i = 0; i + 3 < out.size(); i += 4) {
    std::swap(out[i], out[i + 3]);
    std::swap(out[i + 1], out[i + 2]);
  }
  return out;
}

void CartridgeBuilder::write(const std::filesystem::path& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  // A failed open also leaves the stream failed, so this one check covers opening and writing.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace testsupport
