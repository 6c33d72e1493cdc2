#include "online/state_pieces.h"

#include <algorithm>
#include <cstring>

#include "online/chunked_message.h"

namespace velk {

bool StatePieceAssembler::add_piece(const std::uint8_t* payload, std::size_t length) {
  const auto piece = decode_state_piece(payload, length);
  if (!piece) return false;
  if (piece->total_size > kStateTransferMaxBytes || piece->offset % kStatePieceMaxBytes != 0) return false;
  const std::size_t expected =
      std::min<std::size_t>(kStatePieceMaxBytes, static_cast<std::size_t>(piece->total_size) - piece->offset);
  if (piece->length != expected) return false;

  if (!buffer_ || piece->transfer_id != transfer_id_) {
    if (last_begun_ && !serial_newer(piece->transfer_id, *last_begun_)) return false;
    transfer_id_ = piece->transfer_id;
    tick_ = piece->tick;
    digest_ = piece->state_digest;
    // The only allocation: when a newer transfer begins. The one in progress is dropped.
    buffer_.emplace(piece->total_size, 0);
    piece_flags_.assign((piece->total_size + kStatePieceMaxBytes - 1) / kStatePieceMaxBytes, 0);
    bytes_received_ = 0;
    last_begun_ = piece->transfer_id;
  }
  if (piece->tick != tick_ || piece->state_digest != digest_ || buffer_->size() != piece->total_size) return false;
  const std::size_t index = piece->offset / kStatePieceMaxBytes;
  if (index >= piece_flags_.size()) return false;
  std::uint8_t* target = buffer_->data() + piece->offset;
  if (piece_flags_[index] != 0) return std::memcmp(target, piece->bytes, piece->length) == 0;
  std::memcpy(target, piece->bytes, piece->length);
  piece_flags_[index] = 1;
  bytes_received_ += piece->length;
  return true;
}

bool StatePieceAssembler::complete() const {
  if (!buffer_ || bytes_received_ != buffer_->size()) return false;
  return std::all_of(piece_flags_.begin(), piece_flags_.end(), [](std::uint8_t f) { return f != 0; });
}

std::optional<TakenTransfer> StatePieceAssembler::take() {
  if (!complete()) return std::nullopt;
  TakenTransfer t;
  t.transfer_id = transfer_id_;
  t.tick = tick_;
  t.state_digest = digest_;
  t.bytes = std::move(*buffer_);
  buffer_.reset();
  piece_flags_.clear();
  bytes_received_ = 0;
  return t;
}

}  // namespace velk
