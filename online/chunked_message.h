// Chunked messages: a message larger than one datagram is cut into chunks of at most 1,000
// bytes, each behind a 14-byte `ChunkHeader` that names the message, the chunk's place and the
// FNV-1a-32 hash of the whole message. `ChunkReassembler` collects one fixed-size message in any
// order and proves it against the hash before it counts as complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velk {

inline constexpr std::size_t kChunkHeaderSize = 14;
inline constexpr std::size_t kChunkMaxBytes = 1000;
inline constexpr std::uint16_t kChunkMaxCount = 64;

inline constexpr std::uint32_t kFnv1a32Basis = 0x811C9DC5u;

std::uint32_t fnv1a32(const std::uint8_t* bytes, std::size_t length);
// Continues a hash over more bytes: fnv1a32(a + b) == fnv1a32_continue(fnv1a32(a), b).
std::uint32_t fnv1a32_continue(std::uint32_t hash, const std::uint8_t* bytes, std::size_t length);

// True when the 32-bit difference a - b, read as a signed number, is positive.
bool serial_newer(std::uint32_t a, std::uint32_t b);

// A parsed chunk: the header fields and a view of the chunk's bytes.
struct ChunkHeader {
  std::uint32_t message_id = 0;
  std::uint16_t index = 0;
  std::uint16_t count = 0;
  std::uint16_t length = 0;
  std::uint32_t hash = 0;
  const std::uint8_t* bytes = nullptr;
  std::size_t byte_count = 0;

  static std::optional<ChunkHeader> parse(const std::uint8_t* bytes, std::size_t length);
  // Writes header and bytes; the capacity must be exactly 14 + length.
  bool write(std::uint8_t* out, std::size_t capacity) const;
};

class ChunkReassembler {
 public:
  explicit ChunkReassembler(std::size_t size);

  bool add(const ChunkHeader& chunk);
  // The held message is whole and its bytes hash to the announced value.
  bool complete() const;
  void reset();

  const std::vector<std::uint8_t>& buffer() const { return buffer_; }
  std::uint64_t received_mask() const { return mask_; }
  std::uint32_t message_id() const { return id_; }
  std::uint32_t hash() const { return hash_; }
  std::uint16_t count() const { return count_; }
  // The chunk count every message of this size has: ceil(size / 1,000).
  std::size_t expected_count() const { return (buffer_.size() + kChunkMaxBytes - 1) / kChunkMaxBytes; }

 private:
  bool all_received() const;

  std::vector<std::uint8_t> buffer_;
  std::uint64_t mask_ = 0;
  std::uint32_t id_ = 0;
  std::uint32_t hash_ = 0;
  std::uint16_t count_ = 0;
};

}  // namespace velk
