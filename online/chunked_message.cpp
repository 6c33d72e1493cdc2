/*
 * Computes FNV-1a hashes, converts chunks to and from datagram bytes, and rebuilds one fixed-size
 * message from them. A parsed chunk only points into the caller's datagram, which must stay alive
 * until the reassembler has copied the bytes. The first accepted chunk sets the id, hash and count
 * that later ones must match, and a bit mask records which places are filled.
 */
#include "online/chunked_message.h"

#include <algorithm>
#include <cstring>

#include "online/wire_bytes.h"

namespace velk {

std::uint32_t fnv1a32_continue(std::uint32_t hash, const std::uint8_t* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= bytes[i];
    hash *= 0x01000193u;
  }
  return hash;
}

std::uint32_t fnv1a32(const std::uint8_t* bytes, std::size_t length) {
  return fnv1a32_continue(kFnv1a32Basis, bytes, length);
}

// The unsigned subtraction wraps, so the order survives a counter overflow: a = 2 and b =
// 0xFFFFFFFF differ by 3, so a is newer. Equal values give false.
bool serial_newer(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(a - b) > 0;
}

std::optional<ChunkHeader> ChunkHeader::parse(const std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr || length < kChunkHeaderSize) return std::nullopt;
  ChunkHeader c;
  c.message_id = wire::get_u32(bytes);
  c.index = wire::get_u16(bytes + 4);
  c.count = wire::get_u16(bytes + 6);
  c.length = wire::get_u16(bytes + 8);
  c.hash = wire::get_u32(bytes + 10);
  if (c.count < 1 || c.count > kChunkMaxCount || c.index >= c.count) return std::nullopt;
  // The datagram must end exactly where the chunk does, so both truncated and trailing bytes are
  // refused.
  if (c.length > kChunkMaxBytes || length != kChunkHeaderSize + static_cast<std::size_t>(c.length)) {
    return std::nullopt;
  }
  c.bytes = bytes + kChunkHeaderSize;
  c.byte_count = c.length;
  return c;
}

bool ChunkHeader::write(std::uint8_t* out, std::size_t capacity) const {
  if (out == nullptr || count < 1 || count > kChunkMaxCount || index >= count) return false;
  if (length > kChunkMaxBytes || byte_count != length || (length != 0 && bytes == nullptr)) return false;
  if (capacity != kChunkHeaderSize + static_cast<std::size_t>(length)) return false;
  wire::put_u32(out, message_id);
  wire::put_u16(out + 4, index);
  wire::put_u16(out + 6, count);
  wire::put_u16(out + 8, length);
  wire::put_u32(out + 10, hash);
  if (length != 0) std::memmove(out + kChunkHeaderSize, bytes, length);
  return true;
}

ChunkReassembler::ChunkReassembler(std::size_t size) : buffer_(size, 0) {}

void ChunkReassembler::reset() {
  std::fill(buffer_.begin(), buffer_.end(), 0);
  mask_ = 0;
  id_ = 0;
  hash_ = 0;
  count_ = 0;
}

bool ChunkReassembler::all_received() const {
  if (count_ == 0 || count_ > 64) return false;
  // Shifting a 64-bit value by 64 is undefined, hence the separate case; a count of 3 gives the
  // mask 0b111.
  const std::uint64_t full = count_ == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count_) - 1;
  return mask_ == full;
}

bool ChunkReassembler::add(const ChunkHeader& chunk) {
  if (mask_ != 0 && chunk.message_id != id_) {
    // A newer message replaces the held one only once that one is whole and proven; until then
    // it blocks every other id.
    if (count_ == 0 || !all_received()) return false;
    if (fnv1a32(buffer_.data(), buffer_.size()) != hash_ || chunk.message_id <= id_) return false;
    reset();
  }
  if (chunk.count != expected_count() || chunk.count > 64) return false;
  if (chunk.index >= chunk.count) return false;
  const std::size_t position = static_cast<std::size_t>(chunk.index) * kChunkMaxBytes;
  if (position >= buffer_.size()) return false;
  // Only the last chunk may be short: in a 2,500-byte buffer, chunk 2 starts at 2,000 and must
  // hold 500 bytes.
  const std::size_t expected = std::min(kChunkMaxBytes, buffer_.size() - position);
  if (chunk.length != expected || chunk.byte_count != expected || chunk.bytes == nullptr) return false;
  // An empty mask, not an id of 0, means that no message is held.
  if (mask_ == 0) {
    id_ = chunk.message_id;
    hash_ = chunk.hash;
    count_ = chunk.count;
  }
  if (chunk.message_id != id_ || chunk.hash != hash_ || chunk.count != count_) return false;
  std::memcpy(buffer_.data() + position, chunk.bytes, expected);
  // A repeated chunk is copied again and sets the same bit, so duplicates are accepted.
  mask_ |= std::uint64_t{1} << chunk.index;
  return true;
}

bool ChunkReassembler::complete() const {
  // The mask is tested first, so a partial message is never hashed; a whole one is rehashed on
  // each call.
  return all_received() && fnv1a32(buffer_.data(), buffer_.size()) == hash_;
}

}  // namespace velk
