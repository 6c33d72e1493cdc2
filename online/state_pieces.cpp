/*
 * Collects pieces by index, so they may arrive in any order, and joins them into one buffer once a
 * transfer is whole. add_piece checks a payload's shape, finds the assembly with its id or begins
 * one, and stores the bytes there. take prefers the transfer in progress, then goes through the
 * slots aside in order, and passes what it hands out to settle, which moves the numbering base
 * last_taken_ and clears transfers left behind. Through continues_numbering, that base decides
 * whether a new id may become the transfer in progress and whether a whole one aside needs proof.
 */
#include "online/state_pieces.h"

#include <algorithm>
#include <cstring>

#include "online/chunked_message.h"

namespace velk {

void StatePieceAssembler::Assembly::begin(const StatePiece& piece) {
  id = piece.transfer_id;
  tick = piece.tick;
  digest = piece.state_digest;
  total = piece.total_size;
  // Rounds up: a total of exactly one maximum piece gives 1, one byte more gives 2.
  piece_count = (total + kStatePieceMaxBytes - 1) / kStatePieceMaxBytes;
  pieces.clear();
  received = 0;
  in_use = true;
}

bool StatePieceAssembler::Assembly::store(const StatePiece& piece) {
  if (piece.tick != tick || piece.state_digest != digest || total != piece.total_size) return false;
  const std::size_t index = piece.offset / kStatePieceMaxBytes;
  if (index >= piece_count) return false;
  // A repeated index keeps its first bytes and leaves received alone; it succeeds only when the
  // new bytes are identical.
  const auto [at, added] = pieces.try_emplace(static_cast<std::uint32_t>(index));
  if (!added) return at->second.size() == piece.length && std::memcmp(at->second.data(), piece.bytes, piece.length) == 0;
  at->second.assign(piece.bytes, piece.bytes + piece.length);
  received += piece.length;
  return true;
}

// An unused assembly holds zero of zero pieces and zero of zero bytes, so only in_use keeps it
// from counting as whole.
bool StatePieceAssembler::Assembly::whole() const {
  return in_use && pieces.size() == piece_count && received == total;
}

TakenTransfer StatePieceAssembler::Assembly::take() {
  TakenTransfer t;
  t.transfer_id = id;
  t.tick = tick;
  t.state_digest = digest;
  // The only allocation of the whole state: once every piece is there.
  t.bytes.resize(total);
  for (const auto& [index, bytes] : pieces) {
    std::memcpy(t.bytes.data() + std::size_t{index} * kStatePieceMaxBytes, bytes.data(), bytes.size());
  }
  *this = Assembly{};
  return t;
}

std::size_t StatePieceAssembler::bytes_held() const {
  std::size_t held = 0;
  const auto count = [&](const Assembly& a) {
    for (const auto& entry : a.pieces) held += entry.second.capacity();
  };
  count(main_);
  for (const Assembly& a : aside_) count(a);
  return held;
}

bool StatePieceAssembler::continues_numbering(std::uint32_t id) const {
  // Unsigned wraparound refuses the last id itself and those just before it: after 10, id 11 gives
  // 0 and 65546 gives 65535, both accepted, while 10 gives 4294967295.
  return !last_taken_ || id - *last_taken_ - 1 < kNearIds;
}

StatePieceAssembler::Assembly& StatePieceAssembler::aside_slot() {
  Assembly* slot = &aside_[0];
  for (Assembly& a : aside_) {
    if (!a.active()) return a;
    if (a.last_stored < slot->last_stored) slot = &a;
  }
  return *slot;
}

bool StatePieceAssembler::add_piece(const std::uint8_t* payload, std::size_t length) {
  set_aside_ = false;
  const auto piece = decode_state_piece(payload, length);
  if (!piece) return false;
  if (piece->total_size > kStateTransferMaxBytes || piece->offset % kStatePieceMaxBytes != 0) return false;
  // Every piece but the last must be full-sized, so offset divided by the maximum is an exact
  // index and pieces cannot overlap.
  const std::size_t expected =
      std::min<std::size_t>(kStatePieceMaxBytes, static_cast<std::size_t>(piece->total_size) - piece->offset);
  if (piece->length != expected) return false;

  Assembly* target = nullptr;
  if (main_.active() && piece->transfer_id == main_.id) target = &main_;
  for (Assembly& a : aside_) {
    if (target == nullptr && a.active() && piece->transfer_id == a.id) target = &a;
  }
  if (target == nullptr) {
    if (!main_.active() && continues_numbering(piece->transfer_id)) {
      target = &main_;
      last_begun_ = piece->transfer_id;
    } else {
      target = &aside_slot();
    }
    target->begin(*piece);
  }
  if (!target->store(*piece)) return false;
  target->last_stored = ++stored_;
  set_aside_ = target != &main_;
  return true;
}

bool StatePieceAssembler::complete() const { return main_.whole(); }

void StatePieceAssembler::settle(const TakenTransfer& t) {
  last_taken_ = t.transfer_id;
  // What the client now holds leaves behind every transfer of no later tick, and the one in
  // progress when the authority numbered it before this one (it lost a piece on the way).
  if (main_.active() && (main_.tick <= t.tick || serial_newer(t.transfer_id, main_.id))) main_ = Assembly{};
  for (Assembly& a : aside_) {
    if (a.active() && a.tick <= t.tick) a = Assembly{};
  }
}

std::optional<TakenTransfer> StatePieceAssembler::take(const StateProof& proof) {
  refused_unproven_.reset();
  std::optional<TakenTransfer> t;
  if (main_.whole()) t = main_.take();
  for (std::size_t i = 0; !t && i < aside_.size(); ++i) {
    Assembly& a = aside_[i];
    if (!a.whole()) continue;
    if (continues_numbering(a.id)) {
      t = a.take();
      break;
    }
    if (!proof) continue;
    // The whole state is put together for its proof; one that must wait keeps its pieces.
    std::vector<std::uint8_t> bytes(a.total);
    for (const auto& [index, piece] : a.pieces) {
      std::memcpy(bytes.data() + std::size_t{index} * kStatePieceMaxBytes, piece.data(), piece.size());
    }
    const StateProofResult result = proof(a.tick, a.digest, bytes.data(), bytes.size());
    // The slot stays whole, so this copy is built again on each take until the proof decides.
    if (result == StateProofResult::kNotYet) continue;
    if (result == StateProofResult::kRefused) {
      refused_unproven_ = Unproven{a.id, a.tick};
      a = Assembly{};
      continue;
    }
    t = TakenTransfer{a.id, a.tick, a.digest, std::move(bytes)};
    a = Assembly{};
  }
  // A proven earlier id moves the base back: with 500 last taken, taking 3 makes 4 continue the
  // numbering.
  if (t) settle(*t);
  return t;
}

bool StatePieceAssembler::awaiting_proof() const {
  return std::any_of(aside_.begin(), aside_.end(), [&](const Assembly& a) { return a.whole() && !continues_numbering(a.id); });
}

}  // namespace velk
