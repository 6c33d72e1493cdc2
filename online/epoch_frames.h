// The payloads of a gameplay epoch: the host sends its gameplay state in 33 epoch chunks (first
// byte 16, then a `ChunkHeader`, then the chunk's bytes) and the joiner answers with one epoch
// acknowledgement (17, epoch frame, state checksum). Pure codecs over byte buffers, strict in
// every field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "online/chunked_message.h"

namespace velk {

inline constexpr std::uint8_t kEpochChunkTag = 16;
inline constexpr std::uint8_t kEpochAckTag = 17;
// The transferred state: the gameplay state (online/gameplay_state.h), in 33 chunks.
inline constexpr std::size_t kEpochStateSize = 32328;
inline constexpr std::uint16_t kEpochChunkCount = 33;
inline constexpr std::size_t kEpochChunkMaxPayload = 1 + kChunkHeaderSize + kChunkMaxBytes;
inline constexpr std::size_t kEpochAckSize = 9;

// The length chunk `index` of an epoch carries: 1,000, the last one 328; 0 past the last.
std::size_t epoch_chunk_length(std::uint16_t index);

// A chunk of count 33 whose length fits its index, with its bytes in the payload.
std::optional<ChunkHeader> decode_epoch_chunk(const std::uint8_t* bytes, std::size_t length);
// 15 + length, or 0 when the chunk breaks those rules or the capacity is short.
std::size_t encode_epoch_chunk(const ChunkHeader& chunk, std::uint8_t* out, std::size_t capacity);

struct EpochAck {
  std::uint32_t epoch = 0;
  std::uint32_t checksum = 0;

  bool operator==(const EpochAck&) const = default;
};

// Exactly 9 bytes beginning with 17.
std::optional<EpochAck> decode_epoch_ack(const std::uint8_t* bytes, std::size_t length);
// 9, or 0 for a short buffer.
std::size_t encode_epoch_ack(const EpochAck& ack, std::uint8_t* out, std::size_t capacity);

}  // namespace velk
