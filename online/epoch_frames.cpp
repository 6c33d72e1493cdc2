/*
 * Converts the chunks and acknowledgement of an epoch transfer to and from bytes, keeping no
 * state. Both chunk directions pass through one check, which ties a chunk's length to its index,
 * so sender and receiver agree on how the state is cut. A payload that breaks a rule decodes to
 * nothing, and a refused encode returns 0.
 */
#include "online/epoch_frames.h"

#include <algorithm>

#include "online/wire_bytes.h"

namespace velk {

namespace {

bool fits_epoch(const ChunkHeader& c) {
  // The index is tested before its length is looked up; chunk 32, for example, must carry 32,328 -
  // 32,000 = 328 bytes.
  return c.count == kEpochChunkCount && c.index < kEpochChunkCount && c.length == epoch_chunk_length(c.index) &&
         c.byte_count == c.length && c.bytes != nullptr;
}

}  // namespace

std::size_t epoch_chunk_length(std::uint16_t index) {
  const std::size_t start = std::size_t{index} * kChunkMaxBytes;
  // Testing the start first keeps the unsigned subtraction below from wrapping to a huge length.
  if (index >= kEpochChunkCount || start >= kEpochStateSize) return 0;
  return std::min(kChunkMaxBytes, kEpochStateSize - start);
}

std::optional<ChunkHeader> decode_epoch_chunk(const std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr || length < 1 + kChunkHeaderSize || bytes[0] != kEpochChunkTag) return std::nullopt;
  const std::optional<ChunkHeader> c = ChunkHeader::parse(bytes + 1, length - 1);
  if (!c || !fits_epoch(*c)) return std::nullopt;
  return c;
}

std::size_t encode_epoch_chunk(const ChunkHeader& chunk, std::uint8_t* out, std::size_t capacity) {
  if (out == nullptr || !fits_epoch(chunk)) return 0;
  const std::size_t size = 1 + kChunkHeaderSize + chunk.length;
  if (capacity < size) return 0;
  out[0] = kEpochChunkTag;
  return chunk.write(out + 1, size - 1) ? size : 0;
}

std::optional<EpochAck> decode_epoch_ack(const std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr || length != kEpochAckSize || bytes[0] != kEpochAckTag) return std::nullopt;
  return EpochAck{wire::get_u32(bytes + 1), wire::get_u32(bytes + 5)};
}

std::size_t encode_epoch_ack(const EpochAck& ack, std::uint8_t* out, std::size_t capacity) {
  if (out == nullptr || capacity < kEpochAckSize) return 0;
  out[0] = kEpochAckTag;
  wire::put_u32(out + 1, ack.epoch);
  wire::put_u32(out + 5, ack.checksum);
  return kEpochAckSize;
}

}  // namespace velk
