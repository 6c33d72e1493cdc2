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

class StatePieceAssembler {
 public:
  // True when the piece was stored or was an identical duplicate. A piece of a newer transfer id
  // abandons the transfer in progress; an id not newer than the last begun one is refused.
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

 private:
  std::uint32_t transfer_id_ = 0;
  std::uint32_t tick_ = 0;
  std::uint64_t digest_ = 0;
  std::optional<std::vector<std::uint8_t>> buffer_;
  std::vector<std::uint8_t> piece_flags_;
  std::uint64_t bytes_received_ = 0;
  std::optional<std::uint32_t> last_begun_;
};

// The authority frame payload as the client reads it.
inline std::optional<AuthorityFrame> read_authority_frame(const std::uint8_t* payload, std::size_t length) {
  return decode_authority_frame(payload, length);
}

}  // namespace velk
