// State piece assembly: the dedicated client feeds the payload of every state-piece frame to a
// `StatePieceAssembler`, which collects one transfer (up to 8 MiB) in any order and hands out the
// whole state once every piece is present.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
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

// Whether a whole state, of `tick` with `digest` as its pieces say, is one the authority vouches
// for, is not, or cannot be told yet (the client: whether its bytes are what the digest names and
// the state its own game reached at that tick, on the authority's frames, has that digest).
enum class StateProofResult { kProven, kNotYet, kRefused };
using StateProof = std::function<StateProofResult(std::uint32_t tick, std::uint64_t digest, const std::uint8_t* bytes,
                                                  std::size_t length)>;

// One transfer is in progress at a time: the first one, or one that continues the client's
// numbering (an id within kNearIds after the last transfer taken). A piece of any other id never
// displaces it: it is assembled aside, in one of a few slots (a new one takes the slot that has
// gone longest without a piece), and such a transfer is taken once whole when it continues the
// numbering after all (the transfer in progress lost a piece, and the authority sent a newer
// one), or else only when `proof` proves it (an earlier id: one of the first transfers of a
// restarted authority, which numbers them afresh, or a late piece of a transfer over); a whole
// one that cannot be proven yet waits in its slot. Taking a transfer drops the others of no later
// tick, and the transfer in progress when it is older.
//
// Nothing is allocated for the whole state before it is whole: each piece keeps its own bytes,
// so a piece that begins a transfer of 8 MiB costs no more than itself.
class StatePieceAssembler {
 public:
  // Ids within this distance after the last taken one continue the client's numbering.
  static constexpr std::uint32_t kNearIds = 1u << 16;
  // Transfers assembled aside at once.
  static constexpr std::size_t kAsideSlots = 3;

  // True when the piece was stored (or was an identical duplicate of one stored), in the transfer
  // in progress or aside (`set_aside` then says which).
  bool add_piece(const std::uint8_t* payload, std::size_t length);
  // Every piece of the transfer in progress is present.
  bool complete() const;
  // The transfer in progress when complete (the assembler then has none in progress); else a
  // whole one aside that continues the numbering, or that `proof` proves (one that it refuses is
  // dropped and `refused_unproven` names it); else nothing.
  std::optional<TakenTransfer> take(const StateProof& proof = nullptr);
  // A whole transfer aside waits for its proof.
  bool awaiting_proof() const;

  bool active() const { return main_.active(); }
  std::uint32_t transfer_id() const { return main_.id; }
  std::uint32_t tick() const { return main_.tick; }
  std::uint64_t state_digest() const { return main_.digest; }
  std::uint64_t bytes_received() const { return main_.received; }
  // The size the transfer in progress announces.
  std::size_t buffer_size() const { return main_.active() ? main_.total : 0; }
  // The bytes allocated for pieces, in progress and aside.
  std::size_t bytes_held() const;
  std::optional<std::uint32_t> last_begun_id() const { return last_begun_; }
  std::optional<std::uint32_t> last_taken_id() const { return last_taken_; }
  // The last add_piece stored the piece (or found it there already) in a transfer aside.
  bool set_aside() const { return set_aside_; }
  // The last take dropped a transfer assembled aside, whole but not proven: its id and tick.
  struct Unproven {
    std::uint32_t transfer_id = 0;
    std::uint32_t tick = 0;
  };
  const std::optional<Unproven>& refused_unproven() const { return refused_unproven_; }

 private:
  // One transfer being assembled, piece by piece.
  struct Assembly {
    std::uint32_t id = 0;
    std::uint32_t tick = 0;
    std::uint64_t digest = 0;
    std::size_t total = 0;
    std::size_t piece_count = 0;
    std::map<std::uint32_t, std::vector<std::uint8_t>> pieces;  // by piece index
    std::uint64_t received = 0;
    std::uint64_t last_stored = 0;  // the assembler's piece count when it last stored one
    bool in_use = false;

    bool active() const { return in_use; }
    void begin(const StatePiece& piece);
    bool store(const StatePiece& piece);
    bool whole() const;
    TakenTransfer take();
  };
  bool continues_numbering(std::uint32_t id) const;
  // A free slot aside, else the one that has gone longest without a piece.
  Assembly& aside_slot();
  void settle(const TakenTransfer& taken);

  Assembly main_;
  std::array<Assembly, kAsideSlots> aside_{};
  std::uint64_t stored_ = 0;  // pieces stored so far, the clock of the slots
  std::optional<std::uint32_t> last_begun_;
  std::optional<std::uint32_t> last_taken_;
  bool set_aside_ = false;
  std::optional<Unproven> refused_unproven_;
};

// The authority frame payload as the client reads it.
inline std::optional<AuthorityFrame> read_authority_frame(const std::uint8_t* payload, std::size_t length) {
  return decode_authority_frame(payload, length);
}

}  // namespace velk
