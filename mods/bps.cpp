#include "mods/bps.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quorl::mods {
namespace {

constexpr size_t kFooterSize = 12;

uint32_t crc32(std::span<const uint8_t> data) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (const uint8_t byte : data) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The BPS variable-length number: 7 bits per byte, the last byte has bit 7 set, and each further
// byte adds one unit of its weight. False when it runs past the patch or does not fit in 64 bits.
bool read_number(std::span<const uint8_t> patch, size_t& position, uint64_t& value) {
  uint64_t data = 0;
  uint64_t shift = 1;
  while (true) {
    if (position >= patch.size()) return false;
    const uint8_t byte = patch[position++];
    uint64_t part = 0;
    if (__builtin_mul_overflow(uint64_t{byte & 0x7Fu}, shift, &part)) return false;
    if (__builtin_add_overflow(data, part, &data)) return false;
    if (byte & 0x80) break;
    if (shift > (UINT64_MAX >> 7)) return false;
    shift <<= 7;
    if (__builtin_add_overflow(data, shift, &data)) return false;
  }
  value = data;
  return true;
}

// Moves `offset` (at most `limit`) by the signed number read at `position`; the result must not
// be below 0 nor above `limit`.
bool move_offset(std::span<const uint8_t> patch, size_t& position, uint64_t& offset, uint64_t limit) {
  uint64_t encoded = 0;
  if (!read_number(patch, position, encoded)) return false;
  const uint64_t magnitude = encoded >> 1;
  if (encoded & 1) {
    if (magnitude > offset) return false;
    offset -= magnitude;
  } else {
    if (magnitude > limit - offset) return false;
    offset += magnitude;
  }
  return true;
}

bool room_for(const std::vector<uint8_t>& output, uint64_t length) {
  return output.size() <= kBpsMaxOutputSize && length <= kBpsMaxOutputSize - output.size();
}

void append(std::vector<uint8_t>& output, const uint8_t* bytes, uint64_t length) {
  output.insert(output.end(), bytes, bytes + length);
}

}  // namespace

bool bps_target_copy(std::span<const uint8_t> patch, size_t& position, uint64_t& target_offset,
                     std::vector<uint8_t>& output, uint64_t length) {
  if (!move_offset(patch, position, target_offset, output.size())) return false;
  if (target_offset >= output.size()) return false;
  if (!room_for(output, length)) return false;
  size_t from = static_cast<size_t>(target_offset);
  size_t to = output.size();
  output.resize(output.size() + static_cast<size_t>(length));
  for (uint64_t i = 0; i < length; ++i) output[to++] = output[from++];
  target_offset = from;
  return true;
}

bool read_bps_header(std::span<const uint8_t> patch, BpsHeader& header) {
  if (patch.size() < 4 || std::memcmp(patch.data(), "BPS1", 4) != 0) return false;
  size_t position = 4;
  return read_number(patch, position, header.source_size) && read_number(patch, position, header.target_size);
}

int32_t apply_bps_patch(std::span<const uint8_t> source, std::span<const uint8_t> patch,
                        std::vector<uint8_t>& output, uint64_t accepted_target_size) {
  if (patch.size() < 4 || std::memcmp(patch.data(), "BPS1", 4) != 0) return kBpsMalformed;
  size_t position = 4;
  uint64_t source_size = 0;
  uint64_t target_size = 0;
  uint64_t metadata_size = 0;
  if (!read_number(patch, position, source_size) || !read_number(patch, position, target_size) ||
      !read_number(patch, position, metadata_size)) {
    return kBpsMalformed;
  }
  if (metadata_size >= patch.size() - position) return kBpsMalformed;
  position += static_cast<size_t>(metadata_size);
  if (source_size != source.size()) return kBpsWrongSource;
  if (target_size > kBpsMaxOutputSize) return kBpsMalformed;
  if (accepted_target_size != kBpsAnyTargetSize && target_size != accepted_target_size) {
    return kBpsTargetSizeNotAccepted;
  }

  // Room for what the patch can plausibly produce; a larger output grows only as its bytes come.
  std::vector<uint8_t> target;
  target.reserve(static_cast<size_t>(std::min<uint64_t>(target_size, uint64_t{source.size()} + patch.size())));
  uint64_t source_offset = 0;
  uint64_t target_offset = 0;
  while (patch.size() - position > kFooterSize) {
    uint64_t command = 0;
    if (!read_number(patch, position, command)) return kBpsMalformed;
    const uint64_t length = (command >> 2) + 1;
    // An output past the declared target size is malformed: stop before making it, so that the
    // work done is bounded by the size the patch declares.
    if (length > target_size - target.size()) return kBpsMalformed;
    switch (command & 3) {
      case 0: {  // SourceRead: the source's bytes at the output's position
        const size_t at = target.size();
        if (at > source.size() || length > source.size() - at) return kBpsMalformed;
        if (!room_for(target, length)) return kBpsMalformed;
        append(target, source.data() + at, length);
        break;
      }
      case 1: {  // TargetRead: bytes from the patch itself
        if (length > patch.size() - position) return kBpsMalformed;
        if (!room_for(target, length)) return kBpsMalformed;
        append(target, patch.data() + position, length);
        position += static_cast<size_t>(length);
        break;
      }
      case 2: {  // SourceCopy: from anywhere in the source, relative to the last copy
        if (!move_offset(patch, position, source_offset, source.size())) return kBpsMalformed;
        if (length > source.size() - source_offset) return kBpsMalformed;
        if (!room_for(target, length)) return kBpsMalformed;
        append(target, source.data() + source_offset, length);
        source_offset += length;
        break;
      }
      default:  // TargetCopy
        if (!bps_target_copy(patch, position, target_offset, target, length)) return kBpsMalformed;
        break;
    }
  }
  if (patch.size() - position != kFooterSize) return kBpsMalformed;
  // The footer's first word is the CRC-32 of the source the patch was made from.
  if (crc32(source) != le32(patch.data() + position)) return kBpsWrongSource;
  if (target.size() != target_size || crc32(target) != le32(patch.data() + position + 4)) return kBpsWrongTarget;
  output = std::move(target);
  return kBpsApplied;
}

}  // namespace quorl::mods
