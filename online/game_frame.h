// Game frames: the 32-byte "VELK" header that every frame between two running games carries,
// and the codecs of the payloads behind it. Pure functions over byte buffers: they read only
// inside the (bytes, length) they are given, allocate nothing and never throw.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "online/session_settings.h"

namespace velk {

inline constexpr std::size_t kGameFrameHeaderSize = 32;
inline constexpr std::size_t kGameFrameMaxPayload = 1168;
inline constexpr std::uint32_t kGameFrameMagic = 0x56454C4Bu;  // "VELK"
inline constexpr std::uint16_t kGameFrameVersion = 1;

// Header flag bits.
inline constexpr std::uint8_t kFrameFlagOrigin = 1;   // words A and B carry an origin pair
inline constexpr std::uint8_t kFrameFlagRelayed = 4;  // required by the relay link

// Frame types in use (1..10 are valid on the wire).
inline constexpr std::uint8_t kFrameTypeInput = 5;
inline constexpr std::uint8_t kFrameTypeState = 6;
inline constexpr std::uint8_t kFrameTypeReport = 7;
inline constexpr std::uint8_t kFrameTypeControl = 8;

// A control frame (type 8) from the authority (sender seat 0) tells the seat it goes to that the
// authority refuses it: word A says why, word B the match's player count. A client of an earlier
// build drops it unread, as it drops every control frame.
inline constexpr std::uint32_t kSeatRefusedBeyondMatch = 1;  // the relay seat plays no seat of the match

// Sender seat of a broadcast frame (types 1 and 3 only).
inline constexpr std::uint16_t kFrameSeatAny = 0xFFFF;

// Ticks with bit 31 set are frame-tagged ticks; all others are poll ticks.
inline constexpr std::uint32_t kFrameTaggedTick = 0x80000000u;

struct GameFrameHeader {
  std::uint16_t version = kGameFrameVersion;
  std::uint8_t type = 0;
  std::uint8_t flags = 0;
  std::uint64_t session_id = 0;
  std::uint32_t sequence = 0;
  std::uint32_t word_a = 0;
  std::uint32_t word_b = 0;
  std::uint16_t payload_length = 0;
  std::uint16_t sender_seat = 0;

  bool operator==(const GameFrameHeader&) const = default;
};

bool game_frame_header_valid(const GameFrameHeader& header);

// Decodes the header of a frame that must be exactly 32 + payload length bytes long.
std::optional<GameFrameHeader> decode_game_frame(const std::uint8_t* bytes, std::size_t length);

// A sender numbers all its frames in one count. A header sequence more than `margin` past the
// last one taken from the sender, and one more for every `growth_ns` since that was taken (more
// than the sender can send), is none of the sender's: its receiver refuses it, so that one
// datagram never makes every genuine one after it look stale. A receiver that knows how fast its
// sender numbers gives a margin of a few bursts; kFarSequences is the widest.
inline constexpr std::uint32_t kFarSequences = 1u << 16;
bool sequence_far_ahead(std::uint32_t last, std::uint32_t sequence, std::uint64_t since_ns, std::uint64_t growth_ns,
                        std::uint32_t margin = kFarSequences);

// Writes the 32 header bytes (the caller copies the payload behind them). 32, or 0 on failure.
std::size_t encode_game_frame(const GameFrameHeader& header, std::uint8_t* out, std::size_t capacity);

// One seat's pad state for one tick. As a 32-bit input word: buttons in bits 0..15, stick x in
// bits 16..23, stick y in bits 24..31.
struct SeatInput {
  std::uint16_t buttons = 0;
  std::int8_t stick_x = 0;
  std::int8_t stick_y = 0;

  bool operator==(const SeatInput&) const = default;
};

std::uint32_t pack_input_word(SeatInput input);
SeatInput unpack_input_word(std::uint32_t word);

// Input batch: the inputs of `count` consecutive ticks from `first_tick` (32-bit wrap-around).
inline constexpr std::size_t kInputBatchMaxEntries = 32;
struct InputBatch {
  std::uint8_t seat = 0;
  std::uint8_t count = 0;
  std::uint32_t first_tick = 0;
  std::array<SeatInput, kInputBatchMaxEntries> entries{};
};

std::optional<InputBatch> decode_input_batch(const std::uint8_t* bytes, std::size_t length);
// 8 + 4 * count, or 0.
std::size_t encode_input_batch(const InputBatch& batch, std::uint8_t* out, std::size_t capacity);

// Frame report: the gameplay checksum of one barrier frame (0 = nothing to compare).
inline constexpr std::size_t kFrameReportSize = 12;
struct FrameReport {
  std::uint32_t frame = 0;
  std::uint32_t checksum = 0;

  bool operator==(const FrameReport&) const = default;
};

std::optional<FrameReport> decode_frame_report(const std::uint8_t* bytes, std::size_t length);
std::size_t encode_frame_report(std::uint32_t frame, std::uint32_t checksum, std::uint8_t* out,
                                std::size_t capacity);

// Cold-boot message: one step of the handshake before a synchronized boot (type 7, flags 5). It
// carries the seed and the host's session settings (online/session_settings.h). Version 2; the
// 14-byte messages of version 1 carried no settings, so peers of the two versions never boot
// together (a receiver tells its player when it sees the other version).
inline constexpr std::uint8_t kColdBootVersion = 2;
inline constexpr std::size_t kColdBootMessageSize = 18;
inline constexpr std::size_t kColdBootVersion1Size = 14;
// The handshake's two protocol constants; every peer shares them.
inline constexpr std::uint32_t kColdBootNonceKey = 0x564B4254u;  // "VKBT", mixed into the nonce
inline constexpr std::uint32_t kColdBootCheckKey = 0x53454544u;  // "SEED", mixed into the check word
// The settings word: bit 0 extended visibility; no other bit is set.
inline constexpr std::uint32_t kColdBootExtendedVisibility = 1;

enum ColdBootStep : std::uint8_t {
  kColdBootHello = 1,
  kColdBootSeedOffer = 2,
  kColdBootSeedAccepted = 3,
  kColdBootStart = 4,
};

struct ColdBootMessage {
  std::uint8_t step = 0;
  std::uint32_t seed = 0;
  std::uint32_t nonce = 0;
  std::uint32_t settings = 0;  // the settings word

  bool operator==(const ColdBootMessage&) const = default;
};

// The session's boot nonce: its low 32 bits XOR its high 32 bits XOR the nonce key.
std::uint32_t cold_boot_nonce(std::uint64_t session_id);
// (nonce rotated left by 7) XOR step XOR seed XOR the check key XOR the settings word.
std::uint32_t cold_boot_check_word(std::uint32_t nonce, std::uint8_t step, std::uint32_t seed, std::uint32_t settings);

// Exactly 18 bytes, big-endian: version 2, a step 1..4, seed, nonce, the settings word (no unknown
// bit) and a check word that fits them all. Whether the nonce is the session's is the receiver's
// check.
std::optional<ColdBootMessage> decode_cold_boot_message(const std::uint8_t* bytes, std::size_t length);
// 18, or 0 for a step outside 1..4, a settings word with an unknown bit, or a short buffer.
std::size_t encode_cold_boot_message(const ColdBootMessage& message, std::uint8_t* out, std::size_t capacity);

// Authority frame: one tick as the dedicated authority ran it. Bit i of M1 covers input i; M2 is
// a subset of M1 and M3 a subset of M2.
inline constexpr std::size_t kAuthorityFrameSize = 40;
struct AuthorityFrame {
  std::uint8_t m1 = 0;
  std::uint8_t m2 = 0;
  std::uint8_t m3 = 0;
  std::uint32_t tick = 0;
  std::uint64_t state_digest = 0;
  std::uint32_t state_word = 0;
  std::array<SeatInput, 4> inputs{};

  bool operator==(const AuthorityFrame&) const = default;
};

std::optional<AuthorityFrame> decode_authority_frame(const std::uint8_t* bytes, std::size_t length);
std::size_t encode_authority_frame(const AuthorityFrame& frame, std::uint8_t* out, std::size_t capacity);

// The match settings word: word B of the dedicated authority's state-piece frames, which carries
// the authority's settings that change what the game keeps (online/session_settings.h); its
// clients play the match with them. Bit 31 says the word carries them: an authority of an
// earlier build leaves word B 0 there, and a client of an earlier build does not read it. Bit 0
// is extended visibility; no other bit is set.
inline constexpr std::uint32_t kMatchSettingsCarried = 0x80000000u;
inline constexpr std::uint32_t kMatchSettingsExtendedVisibility = 1;

std::uint32_t match_settings_word(const SessionSettings& settings);
// The settings a word carries; nothing for a word without bit 31 or with a bit this build does
// not know.
std::optional<SessionSettings> read_match_settings_word(std::uint32_t word);

// State piece: bytes [offset, offset + length) of a transferred state of `total_size` bytes.
inline constexpr std::size_t kStatePieceHeaderSize = 32;
inline constexpr std::size_t kStatePieceMaxBytes = 1136;
struct StatePiece {
  std::uint32_t transfer_id = 0;
  std::uint32_t tick = 0;
  std::uint64_t state_digest = 0;
  std::uint32_t total_size = 0;
  std::uint32_t offset = 0;
  std::uint16_t length = 0;
  const std::uint8_t* bytes = nullptr;  // view into the payload (decode) or the caller's bytes
};

std::optional<StatePiece> decode_state_piece(const std::uint8_t* bytes, std::size_t length);
// 32 + length, or 0.
std::size_t encode_state_piece(const StatePiece& piece, std::uint8_t* out, std::size_t capacity);

// Session ids as the lobby service writes them: exactly 16 hex digits, most significant first,
// in either case.
std::optional<std::uint64_t> parse_session_id(const char* text, std::size_t length);
inline std::optional<std::uint64_t> parse_session_id(std::string_view text) {
  return parse_session_id(text.data(), text.size());
}
// 16 lower-case hex digits.
std::string format_session_id(std::uint64_t session_id);

}  // namespace velk
