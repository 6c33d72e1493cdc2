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

void StatePieceAssembler::Assembly::begin(const StatePiece& piece) {
  id = piece.transfer_id;
  tick = piece.tick;
  digest = piece.state_digest;
  // The only allocation: when a transfer begins. The one it replaces is dropped.
  buffer.emplace(piece.total_size, 0);
  piece_flags.assign((piece.total_size + kStatePieceMaxBytes - 1) / kStatePieceMaxBytes, 0);
  received = 0;
}

bool StatePieceAssembler::Assembly::store(const StatePiece& piece) {
  if (piece.tick != tick || piece.state_digest != digest || buffer->size() != piece.total_size) return false;
  const std::size_t index = piece.offset / kStatePieceMaxBytes;
  if (index >= piece_flags.size()) return false;
  std::uint8_t* target = buffer->data() + piece.offset;
  if (piece_flags[index] != 0) return std::memcmp(target, piece.bytes, piece.length) == 0;
  std::memcpy(target, piece.bytes, piece.length);
  piece_flags[index] = 1;
  received += piece.length;
  return true;
}

bool StatePieceAssembler::Assembly::whole() const {
  if (!buffer || received != buffer->size()) return false;
  return std::all_of(piece_flags.begin(), piece_flags.end(), [](std::uint8_t f) { return f != 0; });
}

TakenTransfer StatePieceAssembler::Assembly::take() {
  TakenTransfer t;
  t.transfer_id = id;
  t.tick = tick;
  t.state_digest = digest;
  t.bytes = std::move(*buffer);
  buffer.reset();
  piece_flags.clear();
  received = 0;
  return t;
}

bool StatePieceAssembler::near_taken(std::uint32_t id) const {
  return last_taken_ && id - *last_taken_ - 1 < kNearIds;
}

StatePieceAssembler::Placement StatePieceAssembler::place(std::uint32_t id) {
  if (last_taken_ && shortly_before(id, *last_taken_, kLateIds)) return Placement::kAside;
  if (!last_taken_) {
    // Nothing known: only a late piece of the transfer in progress goes aside.
    return main_.buffer && shortly_before(id, main_.id, kLateIds) ? Placement::kAside : Placement::kBegin;
  }
  const bool active_near = main_.buffer && near_taken(main_.id);
  if (near_taken(id)) return !active_near || serial_newer(id, main_.id) ? Placement::kBegin : Placement::kAside;
  // Far from what was taken: a restarted authority numbers its transfers afresh, and its first
  // one begins while nothing near the last taken one is in progress; a stray piece never
  // displaces a transfer that is.
  if (!active_near) return Placement::kBegin;
  refused_far_ = true;
  refused_id_ = id;
  return Placement::kRefused;
}

bool StatePieceAssembler::add_piece(const std::uint8_t* payload, std::size_t length) {
  refused_far_ = false;
  set_aside_ = false;
  const auto piece = decode_state_piece(payload, length);
  if (!piece) return false;
  if (piece->total_size > kStateTransferMaxBytes || piece->offset % kStatePieceMaxBytes != 0) return false;
  const std::size_t expected =
      std::min<std::size_t>(kStatePieceMaxBytes, static_cast<std::size_t>(piece->total_size) - piece->offset);
  if (piece->length != expected) return false;

  if (main_.buffer && piece->transfer_id == main_.id) return main_.store(*piece);
  if (aside_.buffer && piece->transfer_id == aside_.id) {
    set_aside_ = aside_.store(*piece);
    return false;
  }
  switch (place(piece->transfer_id)) {
    case Placement::kBegin:
      main_.begin(*piece);
      last_begun_ = piece->transfer_id;
      return main_.store(*piece);
    case Placement::kAside:
      aside_.begin(*piece);
      set_aside_ = aside_.store(*piece);
      return false;
    case Placement::kRefused:
      break;
  }
  return false;
}

bool StatePieceAssembler::complete() const { return main_.whole(); }

std::optional<TakenTransfer> StatePieceAssembler::take(StateProof proof) {
  refused_unproven_.reset();
  if (main_.whole()) {
    last_taken_ = main_.id;
    return main_.take();
  }
  if (!aside_.whole() || proof == nullptr) return std::nullopt;
  if (!proof(aside_.buffer->data(), aside_.buffer->size(), aside_.digest)) {
    refused_unproven_ = Unproven{aside_.id, aside_.tick};
    aside_.take();
    return std::nullopt;
  }
  last_taken_ = aside_.id;
  main_ = Assembly{};
  return aside_.take();
}

}  // namespace velk
