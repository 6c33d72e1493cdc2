/*
 * Translates game frame headers, their payloads and session ids between structs and bytes or text,
 * with no state between calls. A receiver decodes the header first, then hands the bytes behind it
 * to the decoder for that payload; a sender encodes the two parts separately. Decoders demand
 * exact lengths and fixed bytes and return nothing on any mismatch. Encoders test their arguments
 * before the first write, so a result of 0 leaves the output buffer as it was.
 */
#include "online/game_frame.h"

#include <cstring>

#include "online/wire_bytes.h"

namespace velk {

using wire::get_u16;
using wire::get_u32;
using wire::get_u64;
using wire::put_u16;
using wire::put_u32;
using wire::put_u64;

// Shared by the decoder and the encoder, so neither lets through a header the other would refuse.
// Flags may use the three low bits.
bool game_frame_header_valid(const GameFrameHeader& h) {
  if (h.version != kGameFrameVersion) return false;
  if (h.type < 1 || h.type > 10) return false;
  if (h.flags >= 8) return false;
  if (h.payload_length > kGameFrameMaxPayload) return false;
  if (h.sender_seat < 16) return true;
  // Seats 16 to 0xFFFE are refused for every type; 0xFFFF passes for the two broadcast types
  // alone.
  return h.sender_seat == kFrameSeatAny && (h.type == 1 || h.type == 3);
}

std::optional<GameFrameHeader> decode_game_frame(const std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr || length < kGameFrameHeaderSize) return std::nullopt;
  if (get_u32(bytes) != kGameFrameMagic) return std::nullopt;
  GameFrameHeader h;
  h.version = get_u16(bytes + 4);
  h.type = bytes[6];
  h.flags = bytes[7];
  h.session_id = get_u64(bytes + 8);
  h.sequence = get_u32(bytes + 16);
  h.word_a = get_u32(bytes + 20);
  h.word_b = get_u32(bytes + 24);
  h.payload_length = get_u16(bytes + 28);
  h.sender_seat = get_u16(bytes + 30);
  if (!game_frame_header_valid(h)) return std::nullopt;
  // The payload length has passed its limit by now, and it must account for every byte received: a
  // payload of 12 needs a frame of exactly 44 bytes, so neither a truncated frame nor one with
  // trailing bytes is accepted.
  if (length != kGameFrameHeaderSize + static_cast<std::size_t>(h.payload_length)) return std::nullopt;
  return h;
}

bool sequence_far_ahead(std::uint32_t last, std::uint32_t sequence, std::uint64_t since_ns, std::uint64_t growth_ns,
                        std::uint32_t margin) {
  // Unsigned subtraction carries the distance across the 32-bit wrap: from 0xFFFFFFFE to 3 is 5
  // ahead.
  const std::uint32_t ahead = sequence - last;
  // Read as signed, a repeated or older sequence is not positive and gives false, so staleness is
  // left to the caller. With a margin of 65,536 and 1,000 growth periods elapsed, 66,536 ahead
  // still passes and 66,537 is too far. growth_ns must not be zero, since it divides.
  return static_cast<std::int32_t>(ahead) > 0 && ahead > std::uint64_t{margin} + since_ns / growth_ns;
}

std::size_t encode_game_frame(const GameFrameHeader& h, std::uint8_t* out, std::size_t capacity) {
  // The capacity test covers the header alone; room for the payload is the caller's to check.
  if (out == nullptr || capacity < kGameFrameHeaderSize || !game_frame_header_valid(h)) return 0;
  put_u32(out, kGameFrameMagic);
  put_u16(out + 4, h.version);
  out[6] = h.type;
  out[7] = h.flags;
  put_u64(out + 8, h.session_id);
  put_u32(out + 16, h.sequence);
  put_u32(out + 20, h.word_a);
  put_u32(out + 24, h.word_b);
  put_u16(out + 28, h.payload_length);
  put_u16(out + 30, h.sender_seat);
  return kGameFrameHeaderSize;
}

std::uint32_t pack_input_word(SeatInput input) {
  // Each stick goes through an unsigned byte first, because widening a negative value directly
  // would set the bits above it. Buttons 1, x -1 and y 2 give 0x02FF0001.
  return static_cast<std::uint32_t>(input.buttons) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(input.stick_x)) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(input.stick_y)) << 24);
}

SeatInput unpack_input_word(std::uint32_t word) {
  SeatInput input;
  input.buttons = static_cast<std::uint16_t>(word);
  // Narrowing to eight bits drops the y stick above, and the signed cast restores the sign: 0xFF
  // becomes -1.
  input.stick_x = static_cast<std::int8_t>(static_cast<std::uint8_t>(word >> 16));
  input.stick_y = static_cast<std::int8_t>(static_cast<std::uint8_t>(word >> 24));
  return input;
}

namespace {

// Wire form of one input: buttons (2), stick x (1), stick y (1).
SeatInput read_input(const std::uint8_t* p) {
  SeatInput input;
  input.buttons = get_u16(p);
  input.stick_x = static_cast<std::int8_t>(p[2]);
  input.stick_y = static_cast<std::int8_t>(p[3]);
  return input;
}

void write_input(std::uint8_t* p, SeatInput input) {
  put_u16(p, input.buttons);
  p[2] = static_cast<std::uint8_t>(input.stick_x);
  p[3] = static_cast<std::uint8_t>(input.stick_y);
}

bool masks_valid(std::uint8_t m1, std::uint8_t m2, std::uint8_t m3) {
  // Each mask may only drop bits from the one before. 7, 3, 1 passes, while 7, 8, 0 fails because
  // bit 3 is not in the first mask. The second and third may be 0, the first may not.
  return m1 >= 1 && m1 <= 15 && (m2 & ~m1) == 0 && (m3 & ~m2) == 0;
}

}  // namespace

std::optional<InputBatch> decode_input_batch(const std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr || length < 8) return std::nullopt;
  if (bytes[0] != 1 || bytes[1] > 15 || bytes[3] != 0) return std::nullopt;
  const std::size_t count = bytes[2];
  if (count < 1 || count > kInputBatchMaxEntries) return std::nullopt;
  // The count fixes the length, so three entries need exactly 20 bytes and the loop below stays
  // inside the buffer. Entries past the count keep their zero defaults.
  if (length != 8 + 4 * count) return std::nullopt;
  InputBatch batch;
  batch.seat = bytes[1];
  batch.count = static_cast<std::uint8_t>(count);
  batch.first_tick = get_u32(bytes + 4);
  for (std::size_t i = 0; i < count; ++i) batch.entries[i] = read_input(bytes + 8 + 4 * i);
  return batch;
}

std::size_t encode_input_batch(const InputBatch& batch, std::uint8_t* out, std::size_t capacity) {
  if (out == nullptr || batch.seat >= 16) return 0;
  // This bound also protects the read side: a count above 32 would run the loop past the end of
  // the entries array.
  if (batch.count < 1 || batch.count > kInputBatchMaxEntries) return 0;
  const std::size_t size = 8 + 4 * static_cast<std::size_t>(batch.count);
  if (capacity < size) return 0;
  out[0] = 1;
  out[1] = batch.seat;
  out[2] = batch.count;
  out[3] = 0;
  put_u32(out + 4, batch.first_tick);
  for (std::size_t i = 0; i < batch.count; ++i) write_input(out + 8 + 4 * i, batch.entries[i]);
  return size;
}

std::optional<FrameReport> decode_frame_report(const std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr || length != kFrameReportSize) return std::nullopt;
  if (bytes[0] != 1 || bytes[1] != 1 || bytes[2] != 0 || bytes[3] != 0) return std::nullopt;
  return FrameReport{get_u32(bytes + 4), get_u32(bytes + 8)};
}

std::size_t encode_frame_report(std::uint32_t frame, std::uint32_t checksum, std::uint8_t* out,
                                std::size_t capacity) {
  if (out == nullptr || capacity < kFrameReportSize) return 0;
  out[0] = 1;
  out[1] = 1;
  out[2] = 0;
  out[3] = 0;
  put_u32(out + 4, frame);
  put_u32(out + 8, checksum);
  return kFrameReportSize;
}

std::uint32_t cold_boot_nonce(std::uint64_t session_id) {
  // Folding the two halves lets both ends derive the same nonce from the session id alone. Id
  // 0x0000000100000002 gives 1 XOR 2 XOR the key, 0x564B4257.
  return static_cast<std::uint32_t>(session_id) ^ static_cast<std::uint32_t>(session_id >> 32) ^ kColdBootNonceKey;
}

std::uint32_t cold_boot_check_word(std::uint32_t nonce, std::uint8_t step, std::uint32_t seed, std::uint32_t settings) {
  // The two shifts together rotate by 7, so no nonce bit is lost: 0x80000001 becomes 0x80 | 0x40 =
  // 0xC0.
  const std::uint32_t rotated = (nonce << 7) | (nonce >> 25);
  return rotated ^ step ^ seed ^ kColdBootCheckKey ^ settings;
}

std::optional<ColdBootMessage> decode_cold_boot_message(const std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr || length != kColdBootMessageSize || bytes[0] != kColdBootVersion) return std::nullopt;
  ColdBootMessage m;
  m.step = bytes[1];
  if (m.step < kColdBootHello || m.step > kColdBootStart) return std::nullopt;
  m.seed = get_u32(bytes + 2);
  m.nonce = get_u32(bytes + 6);
  m.settings = get_u32(bytes + 10);
  if ((m.settings & ~kColdBootExtendedVisibility) != 0) return std::nullopt;
  // The check word is recomputed from the fields just read, so a single flipped bit in any of
  // them, or in the word itself, makes the message fail.
  if (get_u32(bytes + 14) != cold_boot_check_word(m.nonce, m.step, m.seed, m.settings)) return std::nullopt;
  return m;
}

std::size_t encode_cold_boot_message(const ColdBootMessage& m, std::uint8_t* out, std::size_t capacity) {
  if (out == nullptr || capacity < kColdBootMessageSize) return 0;
  if (m.step < kColdBootHello || m.step > kColdBootStart || (m.settings & ~kColdBootExtendedVisibility) != 0) return 0;
  out[0] = kColdBootVersion;
  out[1] = m.step;
  put_u32(out + 2, m.seed);
  put_u32(out + 6, m.nonce);
  put_u32(out + 10, m.settings);
  put_u32(out + 14, cold_boot_check_word(m.nonce, m.step, m.seed, m.settings));
  return kColdBootMessageSize;
}

std::optional<AuthorityFrame> decode_authority_frame(const std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr || length != kAuthorityFrameSize) return std::nullopt;
  if (bytes[0] != 2 || bytes[1] != 2) return std::nullopt;
  AuthorityFrame f;
  f.m1 = bytes[2];
  f.m2 = bytes[3];
  f.m3 = bytes[4];
  if (!masks_valid(f.m1, f.m2, f.m3)) return std::nullopt;
  if (bytes[5] != 0 || bytes[6] != 0 || bytes[7] != 0) return std::nullopt;
  f.tick = get_u32(bytes + 8);
  f.state_digest = get_u64(bytes + 12);
  f.state_word = get_u32(bytes + 20);
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t* entry = bytes + 24 + 4 * i;
    // An input outside the first mask must be zero on the wire and stays at its default in the
    // result. With a mask of 5, the entries at bytes 24 and 32 are read, and those at 28 and 36
    // must be zero.
    if ((f.m1 & (1u << i)) == 0) {
      if (get_u32(entry) != 0) return std::nullopt;
      continue;
    }
    f.inputs[i] = read_input(entry);
  }
  return f;
}

std::size_t encode_authority_frame(const AuthorityFrame& f, std::uint8_t* out, std::size_t capacity) {
  if (out == nullptr || capacity < kAuthorityFrameSize) return 0;
  if (!masks_valid(f.m1, f.m2, f.m3)) return 0;
  for (int i = 0; i < 4; ++i) {
    // Mirrors the decoder's rule, so a leftover input in an uncovered slot refuses the frame
    // instead of being silently dropped. The packed word serves only as a test for zero here.
    if ((f.m1 & (1u << i)) == 0 && pack_input_word(f.inputs[i]) != 0) return 0;
  }
  out[0] = 2;
  out[1] = 2;
  out[2] = f.m1;
  out[3] = f.m2;
  out[4] = f.m3;
  out[5] = out[6] = out[7] = 0;
  put_u32(out + 8, f.tick);
  put_u64(out + 12, f.state_digest);
  put_u32(out + 20, f.state_word);
  for (int i = 0; i < 4; ++i) write_input(out + 24 + 4 * i, f.inputs[i]);
  return kAuthorityFrameSize;
}

std::uint32_t match_settings_word(const SessionSettings& settings) {
  return kMatchSettingsCarried | (settings.extended_visibility ? kMatchSettingsExtendedVisibility : 0u);
}

std::optional<SessionSettings> read_match_settings_word(std::uint32_t word) {
  // 0x80000000 reads as extended visibility off and 0x80000001 as on; 0 and 0x80000002 both yield
  // nothing, so a caller can tell absent settings from settings that are off.
  if ((word & kMatchSettingsCarried) == 0 ||
      (word & ~(kMatchSettingsCarried | kMatchSettingsExtendedVisibility)) != 0) {
    return std::nullopt;
  }
  return SessionSettings{(word & kMatchSettingsExtendedVisibility) != 0};
}

namespace {

bool piece_fields_valid(std::uint32_t total, std::uint32_t offset, std::size_t n) {
  if (n < 1 || n > kStatePieceMaxBytes) return false;
  if (total == 0 || offset >= total) return false;
  // The sum is taken in 64 bits because it could wrap in 32: offset 0xFFFFFFF0 plus 32 would
  // become 16 and pass. A piece may end exactly at the total.
  return static_cast<std::uint64_t>(offset) + n <= total;
}

}  // namespace

std::optional<StatePiece> decode_state_piece(const std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr || length < kStatePieceHeaderSize) return std::nullopt;
  if (bytes[0] != 1 || bytes[1] != 3 || bytes[2] != 0 || bytes[3] != 0) return std::nullopt;
  if (bytes[30] != 0 || bytes[31] != 0) return std::nullopt;
  StatePiece piece;
  piece.transfer_id = get_u32(bytes + 4);
  piece.tick = get_u32(bytes + 8);
  piece.state_digest = get_u64(bytes + 12);
  piece.total_size = get_u32(bytes + 20);
  piece.offset = get_u32(bytes + 24);
  piece.length = get_u16(bytes + 28);
  if (length != kStatePieceHeaderSize + static_cast<std::size_t>(piece.length)) return std::nullopt;
  if (!piece_fields_valid(piece.total_size, piece.offset, piece.length)) return std::nullopt;
  // No bytes are copied, so the piece is usable only while the caller's buffer lives and stays
  // unchanged.
  piece.bytes = bytes + kStatePieceHeaderSize;
  return piece;
}

std::size_t encode_state_piece(const StatePiece& piece, std::uint8_t* out, std::size_t capacity) {
  if (out == nullptr || piece.bytes == nullptr) return 0;
  if (!piece_fields_valid(piece.total_size, piece.offset, piece.length)) return 0;
  // The largest piece, 32 + 1,136 bytes, exactly fills the 1,168-byte payload limit of a game
  // frame.
  const std::size_t size = kStatePieceHeaderSize + piece.length;
  if (capacity < size) return 0;
  out[0] = 1;
  out[1] = 3;
  out[2] = 0;
  out[3] = 0;
  put_u32(out + 4, piece.transfer_id);
  put_u32(out + 8, piece.tick);
  put_u64(out + 12, piece.state_digest);
  put_u32(out + 20, piece.total_size);
  put_u32(out + 24, piece.offset);
  put_u16(out + 28, piece.length);
  out[30] = 0;
  out[31] = 0;
  // The source may overlap the destination, for instance when the bytes already sit behind the
  // header. It must not lie in the first 32 bytes of the output, which have been overwritten by
  // now.
  std::memmove(out + kStatePieceHeaderSize, piece.bytes, piece.length);
  return size;
}

std::optional<std::uint64_t> parse_session_id(const char* text, std::size_t length) {
  // Sixteen digits of four bits fill the 64-bit value exactly, so it cannot overflow. Prefixes,
  // spaces and shorter ids are refused.
  if (text == nullptr || length != 16) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a') + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A') + 10;
    } else {
      return std::nullopt;
    }
    // Each digit moves the earlier ones up four bits: "a" then "3" gives 10 * 16 + 3 = 163.
    value = (value << 4) | digit;
  }
  return value;
}

std::string format_session_id(std::uint64_t session_id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  // Filling from the right takes the lowest digit first and keeps leading zeros, so 0x1F ends in
  // "1f" after fourteen zeros and parses back to the same id.
  for (int i = 15; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[session_id & 0xF];
    session_id >>= 4;
  }
  return text;
}

}  // namespace velk
