// State piece assembly: the dedicated client feeds the payload of every state-piece frame to a
// `StatePieceAssembler`, which collects one transfer (up to 8 MiB) in any order and hands out the
// whole state once every piece is present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "online/game_frame.h"

namespace velk {

inline constexpr std::size_t kStateTransferMaxBytes = 8388608;

struct TakenTransfer {
  std::uint32_t transfer_id = 0;
  std::uint32_t tick = 0;
  std::uint64_t state_digest = 0;
  std::vector<std::uint8_t> bytes;
};

// Which transfer a piece may begin is judged against the last transfer taken whole (the only id
// the assembler has seen complete): an id shortly before it, or shortly before the transfer in
// progress, is a late piece and is refused; an id far from it is refused while a transfer near it
// is in progress (`refused_far` then says so), so that one stray piece never displaces, nor
// blocks, the transfers that follow. Before any transfer has been taken nothing is known: a piece
// of another id abandons the transfer in progress unless it is shortly before it.
class StatePieceAssembler {
 public:
  // Ids within this distance after the last taken one are near it.
  static constexpr std::uint32_t kNearIds = 1u << 16;
  // Ids within this distance before the last taken one, or the one in progress, are late pieces.
  static constexpr std::uint32_t kLateIds = 16;

  // True when the piece was stored or was an identical duplicate.
  bool add_piece(const std::uint8_t* payload, std::size_t length);
  // Every piece of the active transfer is present.
  bool complete() const;
  // The whole transfer when complete (the assembler becomes inactive), else nothing.
  std::optional<TakenTransfer> take();

  bool active() const { return buffer_.has_value(); }
  std::uint32_t transfer_id() const { return transfer_id_; }
  std::uint32_t tick() const { return tick_; }
  std::uint64_t state_digest() const { return digest_; }
  std::uint64_t bytes_received() const { return bytes_received_; }
  std::size_t buffer_size() const { return buffer_ ? buffer_->size() : 0; }
  const std::vector<std::uint8_t>* buffer() const { return buffer_ ? &*buffer_ : nullptr; }
  std::optional<std::uint32_t> last_begun_id() const { return last_begun_; }
  std::optional<std::uint32_t> last_taken_id() const { return last_taken_; }
  // The last add_piece refused a piece whose id lies far from the last transfer taken while a
  // transfer near it was in progress; `refused_id` is that piece's id.
  bool refused_far() const { return refused_far_; }
  std::uint32_t refused_id() const { return refused_id_; }

 private:
  // Whether a piece of `id` (not the active transfer's) may begin a transfer.
  bool may_begin(std::uint32_t id);
  bool near_taken(std::uint32_t id) const;

  std::uint32_t transfer_id_ = 0;
  std::uint32_t tick_ = 0;
  std::uint64_t digest_ = 0;
  std::optional<std::vector<std::uint8_t>> buffer_;
  std::vector<std::uint8_t> piece_flags_;
  std::uint64_t bytes_received_ = 0;
  std::optional<std::uint32_t> last_begun_;
  std::optional<std::uint32_t> last_taken_;
  bool refused_far_ = false;
  std::uint32_t refused_id_ = 0;
};

// The authority frame payload as the client reads it.
inline std::optional<AuthorityFrame> read_authority_frame(const std::uint8_t* payload, std::size_t length) {
  return decode_authority_frame(payload, length);
}

}  // namespace velk
