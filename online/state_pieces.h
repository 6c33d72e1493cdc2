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

// Whether a whole state's bytes are what its digest names.
using StateProof = bool (*)(const std::uint8_t* bytes, std::size_t length, std::uint64_t digest);

// Which transfer a piece may begin is judged against the last transfer taken whole (the only id
// the assembler has seen complete): an id far from it is refused while a transfer near it is in
// progress (`refused_far` then says so), so that one stray piece never displaces, nor blocks, the
// transfers that follow. Before any transfer has been taken nothing is known: a piece of another
// id abandons the transfer in progress unless it is shortly before it.
//
// An id at or shortly before the last taken one, or before the transfer in progress, is a late
// piece of a transfer over or abandoned, or one of the first transfers of a restarted authority,
// which numbers them afresh: it is assembled aside, never displacing the transfer in progress,
// and taken only once it is whole and proven (its bytes are what its digest names). Taking it
// abandons the transfer in progress, which the restarted authority's numbering leaves behind.
class StatePieceAssembler {
 public:
  // Ids within this distance after the last taken one are near it.
  static constexpr std::uint32_t kNearIds = 1u << 16;
  // Ids within this distance before the last taken one, or the one in progress, are late pieces.
  static constexpr std::uint32_t kLateIds = 16;

  // True when the piece was stored in the transfer in progress or was an identical duplicate of
  // one there. A piece assembled aside gives false, with `set_aside` true.
  bool add_piece(const std::uint8_t* payload, std::size_t length);
  // Every piece of the active transfer is present.
  bool complete() const;
  // The whole transfer when complete (the assembler becomes inactive); else the one assembled
  // aside once whole, when `proof` proves it (one that it does not is dropped and
  // `refused_unproven` names it); else nothing.
  std::optional<TakenTransfer> take(StateProof proof = nullptr);

  bool active() const { return main_.buffer.has_value(); }
  std::uint32_t transfer_id() const { return main_.id; }
  std::uint32_t tick() const { return main_.tick; }
  std::uint64_t state_digest() const { return main_.digest; }
  std::uint64_t bytes_received() const { return main_.received; }
  std::size_t buffer_size() const { return main_.buffer ? main_.buffer->size() : 0; }
  const std::vector<std::uint8_t>* buffer() const { return main_.buffer ? &*main_.buffer : nullptr; }
  std::optional<std::uint32_t> last_begun_id() const { return last_begun_; }
  std::optional<std::uint32_t> last_taken_id() const { return last_taken_; }
  // The last add_piece refused a piece whose id lies far from the last transfer taken while a
  // transfer near it was in progress; `refused_id` is that piece's id.
  bool refused_far() const { return refused_far_; }
  std::uint32_t refused_id() const { return refused_id_; }
  // The last add_piece stored the piece (or found it there already) in the transfer aside.
  bool set_aside() const { return set_aside_; }
  // The last take dropped the transfer assembled aside, whole but not proven: its id and tick.
  struct Unproven {
    std::uint32_t transfer_id = 0;
    std::uint32_t tick = 0;
  };
  const std::optional<Unproven>& refused_unproven() const { return refused_unproven_; }

 private:
  // One transfer being assembled.
  struct Assembly {
    std::uint32_t id = 0;
    std::uint32_t tick = 0;
    std::uint64_t digest = 0;
    std::optional<std::vector<std::uint8_t>> buffer;
    std::vector<std::uint8_t> piece_flags;
    std::uint64_t received = 0;

    void begin(const StatePiece& piece);
    bool store(const StatePiece& piece);
    bool whole() const;
    TakenTransfer take();
  };
  enum class Placement { kBegin, kAside, kRefused };
  // Where a piece of `id` (neither the active transfer's nor the one aside) goes.
  Placement place(std::uint32_t id);
  bool near_taken(std::uint32_t id) const;

  Assembly main_;
  Assembly aside_;
  std::optional<std::uint32_t> last_begun_;
  std::optional<std::uint32_t> last_taken_;
  bool refused_far_ = false;
  std::uint32_t refused_id_ = 0;
  bool set_aside_ = false;
  std::optional<Unproven> refused_unproven_;
};

// The authority frame payload as the client reads it.
inline std::optional<AuthorityFrame> read_authority_frame(const std::uint8_t* payload, std::size_t length) {
  return decode_authority_frame(payload, length);
}

}  // namespace velk
