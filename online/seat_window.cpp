/*
 * Keeps recent inputs of each seat in a ring indexed by tick, and converts batches of inputs to
 * and from game frames. Entries come from the local player, from decoded frames or from a neutral
 * prefill, and all three also move the seat's latest input, tick and sequence, which the queries
 * read. Received frames are filtered by sequence, so one that arrives late or twice cannot
 * overwrite newer input. There is no lock here, so callers must serialise access to a window.
 */
#include "online/seat_window.h"

#include <algorithm>
#include <cstring>

#include "online/chunked_message.h"
#include "online/game_frame.h"

namespace velk {

std::optional<std::uint32_t> SeatFrameWindow::input_at_tick(std::size_t seat, std::uint32_t tick) const {
  if (seat >= kWindowSeats) return std::nullopt;
  // Ticks that lie kWindowTicks apart share an entry, so the stored tick is compared to tell the
  // wanted input from one that replaced it or was there before.
  const SeatFrameEntry& e = seats[seat].entries[tick % kWindowTicks];
  if (!e.valid || e.tick != tick) return std::nullopt;
  return e.input;
}

std::optional<std::uint32_t> SeatFrameWindow::latest_input(std::size_t seat) const {
  if (seat >= kWindowSeats || !seats[seat].has_data) return std::nullopt;
  return seats[seat].latest_input;
}

std::optional<std::uint32_t> SeatFrameWindow::latest_tick(std::size_t seat) const {
  if (seat >= kWindowSeats || !seats[seat].has_data) return std::nullopt;
  return seats[seat].latest_tick;
}

std::optional<OriginPair> SeatFrameWindow::origin_pair(std::size_t seat) const {
  if (seat >= kWindowSeats || !seats[seat].origin_valid) return std::nullopt;
  return OriginPair{seats[seat].origin_local, seats[seat].origin_remote};
}

// Unlike decode_input_frame, this compares neither sequence nor tick with what is held: the latest
// values become those of this call, even if they are older.
void SeatFrameWindow::record_own_input(std::size_t seat, std::uint32_t tick, std::uint32_t sequence,
                                       std::uint32_t input) {
  if (seat >= kWindowSeats) return;
  SeatFrameSlot& s = seats[seat];
  SeatFrameEntry& e = s.entries[tick % kWindowTicks];
  e.input = input;
  e.tick = tick;
  e.sequence = sequence;
  e.valid = true;
  s.latest_input = input;
  s.latest_tick = tick;
  s.last_sequence = sequence;
  s.has_data = true;
}

void SeatFrameWindow::prefill_neutral(std::uint32_t tick, std::size_t seat_count) {
  const std::uint32_t end = tick + 5;
  // Covers two ticks before the given one to four after it, but nothing below 4: tick 10 fills 8
  // to 14, and tick 0 fills only 4. The test on end catches ticks 0 and 1, for which tick - 2
  // would wrap round.
  const std::uint32_t start = end < 7 ? 4u : std::max<std::uint32_t>(4u, tick - 2);
  const std::size_t n = std::min(seat_count, kWindowSeats);
  for (std::size_t seat = 0; seat < n; ++seat) {
    SeatFrameSlot& s = seats[seat];
    for (std::uint32_t j = start; j < end; ++j) {
      SeatFrameEntry& e = s.entries[j % kWindowTicks];
      e.input = 0;
      // The entry's place comes from the plain tick but the stored value carries the tag, so
      // input_at_tick does not take a prefilled entry for real input of the plain tick.
      e.tick = j | kFrameTaggedTick;
      e.sequence = 0;
      e.valid = true;
      s.latest_input = 0;
      s.latest_tick = j | kFrameTaggedTick;
      s.last_sequence = 0;
      s.has_data = true;
    }
  }
}

// False means the frame is malformed or not from the expected session and seat. The seat is
// checked in both the frame header and the batch, and the window is untouched until these checks
// have passed.
bool decode_input_frame(SeatFrameWindow& window, const std::uint8_t* bytes, std::size_t length,
                        std::uint64_t session_id, std::uint16_t expected_seat) {
  const auto h = decode_game_frame(bytes, length);
  if (!h || h->type != kFrameTypeInput || h->session_id != session_id || h->sender_seat != expected_seat) {
    return false;
  }
  if (h->payload_length != length - kGameFrameHeaderSize) return false;
  const auto batch = decode_input_batch(bytes + kGameFrameHeaderSize, h->payload_length);
  if (!batch || batch->seat != expected_seat || batch->seat >= kWindowSeats) return false;

  SeatFrameSlot& s = window.seats[batch->seat];
  if (s.has_data && !serial_newer(h->sequence, s.last_sequence)) return true;  // stale: valid, ignored

  const bool had_data = s.has_data;
  for (std::size_t i = 0; i < batch->count; ++i) {
    const std::uint32_t tick = batch->first_tick + static_cast<std::uint32_t>(i);
    const std::uint32_t input = pack_input_word(batch->entries[i]);
    SeatFrameEntry& e = s.entries[tick % kWindowTicks];
    e.input = input;
    e.tick = tick;
    e.sequence = h->sequence;
    e.valid = true;
    // A newer frame may repeat old ticks. With latest_tick at 101, a batch of ticks 100 to 102
    // stores all three, but only 101 and 102 move the latest input. For a seat without data each
    // entry moves it, ending on the last.
    if (!had_data || tick >= s.latest_tick) {
      s.latest_tick = tick;
      s.latest_input = input;
    }
  }
  s.last_sequence = h->sequence;
  if (h->flags & kFrameFlagOrigin) {
    s.origin_local = h->word_a;
    s.origin_remote = h->word_b;
    s.origin_valid = true;
  }
  s.has_data = true;
  return true;
}

// decode_input_frame takes the result only if header_seat and batch_seat both equal the seat it
// expects.
std::size_t encode_input_frame(std::uint8_t* out, std::size_t capacity, std::uint64_t session_id,
                               std::uint16_t header_seat, std::uint32_t sequence, std::uint32_t first_tick,
                               std::uint8_t batch_seat, const std::uint32_t* inputs, std::size_t count,
                               std::optional<OriginPair> origin) {
  if (out == nullptr || batch_seat >= kWindowSeats || count < 1 || count > kInputBatchMaxEntries) return 0;
  if (inputs == nullptr || capacity < kGameFrameHeaderSize) return 0;

  InputBatch batch;
  batch.seat = batch_seat;
  batch.count = static_cast<std::uint8_t>(count);
  batch.first_tick = first_tick;
  for (std::size_t i = 0; i < count; ++i) batch.entries[i] = unpack_input_word(inputs[i]);
  std::uint8_t scratch[kGameFrameMaxPayload];
  const std::size_t batch_length = encode_input_batch(batch, scratch, sizeof scratch);
  // The capacity was already found to hold the header, so this subtraction cannot wrap. The batch
  // is built in scratch first because the header needs its length.
  if (batch_length == 0 || capacity - kGameFrameHeaderSize < batch_length) return 0;

  GameFrameHeader h;
  h.type = kFrameTypeInput;
  // The relayed flag is set with or without an origin, since RelayLink refuses frames that lack
  // it.
  h.flags = origin ? (kFrameFlagOrigin | kFrameFlagRelayed) : kFrameFlagRelayed;
  h.session_id = session_id;
  h.sequence = sequence;
  h.word_a = origin ? origin->local : 0;
  h.word_b = origin ? origin->remote : 0;
  h.payload_length = static_cast<std::uint16_t>(batch_length);
  h.sender_seat = header_seat;
  if (encode_game_frame(h, out, capacity) == 0) return 0;
  std::memcpy(out + kGameFrameHeaderSize, scratch, batch_length);
  return kGameFrameHeaderSize + batch_length;
}

}  // namespace velk
