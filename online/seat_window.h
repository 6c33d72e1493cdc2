// Seat input windows: for each of up to four seats the most recent 64 ticks of controller input,
// the machine's own as it records them and the peers' as their input frames (type 5) arrive.
// Every input frame repeats the sender's last ticks, so a lost datagram costs nothing as long as
// a later one arrives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace velk {

inline constexpr std::size_t kWindowSeats = 4;
inline constexpr std::size_t kWindowTicks = 64;

struct SeatFrameEntry {
  std::uint32_t input = 0;  // input word (buttons, stick x, stick y)
  std::uint32_t tick = 0;
  std::uint32_t sequence = 0;  // of the frame that delivered it
  bool valid = false;
  std::uint8_t reserved[3] = {};

  bool operator==(const SeatFrameEntry&) const = default;
};

struct SeatFrameSlot {
  std::array<SeatFrameEntry, kWindowTicks> entries{};  // tick t at index t mod 64
  std::uint32_t latest_input = 0;
  std::uint32_t latest_tick = 0;
  std::uint32_t last_sequence = 0;
  std::uint32_t origin_local = 0;
  std::uint32_t origin_remote = 0;
  bool origin_valid = false;
  bool has_data = false;

  bool operator==(const SeatFrameSlot&) const = default;
};

struct OriginPair {
  std::uint32_t local = 0;
  std::uint32_t remote = 0;

  bool operator==(const OriginPair&) const = default;
};

struct SeatFrameWindow {
  std::array<SeatFrameSlot, kWindowSeats> seats{};

  bool operator==(const SeatFrameWindow&) const = default;

  // Look-ups give nothing for a seat outside 0..3.
  std::optional<std::uint32_t> input_at_tick(std::size_t seat, std::uint32_t tick) const;
  std::optional<std::uint32_t> latest_input(std::size_t seat) const;
  std::optional<std::uint32_t> latest_tick(std::size_t seat) const;
  std::optional<OriginPair> origin_pair(std::size_t seat) const;

  void record_own_input(std::size_t seat, std::uint32_t tick, std::uint32_t sequence, std::uint32_t input);
  // Neutral frame-tagged entries around tick T for the first min(n, 4) seats.
  void prefill_neutral(std::uint32_t tick, std::size_t seat_count);
};

// Merges one received datagram payload (a game frame) into the window. True when it was a valid
// input frame of the expected seat, applied or stale (a sequence not after the last one, as
// 32-bit serial numbers).
bool decode_input_frame(SeatFrameWindow& window, const std::uint8_t* bytes, std::size_t length,
                        std::uint64_t session_id, std::uint16_t expected_seat);

// Builds an input frame (type 5) of `count` inputs from `first_tick`. Bytes written
// (32 + 8 + 4 * count), or 0.
std::size_t encode_input_frame(std::uint8_t* out, std::size_t capacity, std::uint64_t session_id,
                               std::uint16_t header_seat, std::uint32_t sequence, std::uint32_t first_tick,
                               std::uint8_t batch_seat, const std::uint32_t* inputs, std::size_t count,
                               std::optional<OriginPair> origin = std::nullopt);

}  // namespace velk
