#include "online/state_pieces.h"

#include <algorithm>
#include <cstring>

#include "online/chunked_message.h"

namespace velk {

namespace {

// `id` lies less than `distance` ids before `reference` (or is it).
bool shortly_before(std::uint32_t id, std::uint32_t reference, std::uint32_t distance) {
  return reference - id < distance;
}

}  // namespace

bool StatePieceAssembler::near_taken(std::uint32_t id) const {
  return last_taken_ && id - *last_taken_ - 1 < kNearIds;
}

bool StatePieceAssembler::may_begin(std::uint32_t id) {
  if (last_taken_ && shortly_before(id, *last_taken_, kLateIds)) return false;
  if (!last_taken_) {
    // Nothing known: only a late piece of the transfer in progress is refused.
    return !buffer_ || !shortly_before(id, transfer_id_, kLateIds);
  }
  const bool active_near = buffer_ && near_taken(transfer_id_);
  if (near_taken(id)) return !active_near || serial_newer(id, transfer_id_);
  // Far from what was taken: a restarted authority numbers its transfers afresh, and its first
  // one begins while nothing near the last taken one is in progress; a stray piece never
  // displaces a transfer that is.
  if (!active_near) return true;
  refused_far_ = true;
  refused_id_ = id;
  return false;
}

bool StatePieceAssembler::add_piece(const std::uint8_t* payload, std::size_t length) {
  refused_far_ = false;
  const auto piece = decode_state_piece(payload, length);
  if (!piece) return false;
  if (piece->total_size > kStateTransferMaxBytes || piece->offset % kStatePieceMaxBytes != 0) return false;
  const std::size_t expected =
      std::min<std::size_t>(kStatePieceMaxBytes, static_cast<std::size_t>(piece->total_size) - piece->offset);
  if (piece->length != expected) return false;

  if (!buffer_ || piece->transfer_id != transfer_id_) {
    if (!may_begin(piece->transfer_id)) return false;
    transfer_id_ = piece->transfer_id;
    tick_ = piece->tick;
    digest_ = piece->state_digest;
    // The only allocation: when a transfer begins. The one in progress is dropped.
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
  last_taken_ = transfer_id_;
  buffer_.reset();
  piece_flags_.clear();
  bytes_received_ = 0;
  return t;
}

}  // namespace velk
