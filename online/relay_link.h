// The relay protocol on the client side: the 24-byte "VKRL" envelope every datagram to and from
// the relay begins with, and `RelayLink`, which holds one session's registration and applies the
// seat and session rules to every datagram in and out. No I/O here: the relay session moves the
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velk {

inline constexpr std::size_t kRelayEnvelopeSize = 24;
inline constexpr std::size_t kRelayMaxPayload = 1200;
inline constexpr std::size_t kRelayMaxDatagram = kRelayEnvelopeSize + kRelayMaxPayload;  // 1,224
inline constexpr std::uint32_t kRelayMagic = 0x564B524Cu;  // "VKRL"
inline constexpr std::uint8_t kRelayVersion = 1;

// Envelope kinds. Kind 4 is valid on the wire, but this program never sends it nor acts on it.
inline constexpr std::uint8_t kRelayRegister = 1;
inline constexpr std::uint8_t kRelayBound = 2;
inline constexpr std::uint8_t kRelayData = 3;

inline constexpr std::uint16_t kRelaySeatUnassigned = 0xFFFF;  // as a source seat
inline constexpr std::uint16_t kRelaySeatAll = 0xFFFF;         // as a destination seat

inline constexpr std::size_t kRelayTokenMax = 1024;

// A decoded envelope; the payload is a view into the datagram, never a copy.
struct RelayEnvelope {
  std::uint8_t kind = 0;
  std::uint64_t session_id = 0;
  std::uint16_t source_seat = 0;
  std::uint16_t destination_seat = 0;
  const std::uint8_t* payload = nullptr;
  std::uint16_t payload_length = 0;
};

std::optional<RelayEnvelope> decode_relay_envelope(const std::uint8_t* bytes, std::size_t length);
// 24 + payload length, or 0 on failure.
std::size_t encode_relay_envelope(const RelayEnvelope& envelope, std::uint8_t* out, std::size_t capacity);

// Why a datagram read from the relay was not taken as a game frame for this seat.
enum class RelayRefusal : std::uint8_t {
  kNone = 0,
  kUnbound,           // the link is not bound
  kEnvelope,          // not a relay envelope (length, magic, version, reserved fields, kind)
  kNotData,           // an envelope of another kind than data
  kSession,           // an envelope of another session
  kDestination,       // addressed to another seat
  kFrame,             // its payload is not one whole game frame
  kFrameSession,      // a game frame of another session
  kNotRelayed,        // a game frame without the relayed flag
  kSender,            // the frame's sender seat is not the seat the relay names
  kSource,            // from a seat this role takes no data from
  kTooLarge,          // the frame does not fit the receiver's buffer
};
inline constexpr std::size_t kRelayRefusalKinds = 12;

// A short name of the reason (one word, for logs that are read by machines) and its text.
const char* relay_refusal_name(RelayRefusal reason);
const char* relay_refusal_text(RelayRefusal reason);

// A game frame accepted from the relay: header and payload as they stand in the datagram.
struct RelayFrame {
  const std::uint8_t* frame = nullptr;
  std::size_t length = 0;
  std::uint16_t source_seat = 0;
};

struct RelayLink {
  enum : std::uint8_t { kUnset = 0, kRegistering = 1, kBound = 2 };
  enum : std::uint8_t { kHost = 1, kClient = 2 };

  std::uint8_t state = kUnset;
  std::uint8_t role = 0;
  std::uint64_t session_id = 0;
  std::uint16_t seat = kRelaySeatUnassigned;
  std::uint16_t token_length = 0;
  // The relay token is a credential: it is wiped once the relay has answered, at reset and when
  // the link goes away, and never printed.
  std::uint8_t token[kRelayTokenMax] = {};

  RelayLink() = default;
  RelayLink(const RelayLink&) = default;
  RelayLink& operator=(const RelayLink&) = default;
  ~RelayLink() { reset(); }

  bool operator==(const RelayLink&) const = default;

  // Clears the link and holds the token for registration (state registering). Fails, leaving the
  // link untouched, on a missing token, a token length outside 1..1,024 or an unknown role.
  bool begin_registration(std::uint8_t role, std::uint64_t session_id, const std::uint8_t* token,
                          std::size_t token_length);
  // Zeroes the whole record; seat unassigned.
  void reset();
  // The register datagram (kind 1, source unassigned, destination 0, the token); registering only.
  std::size_t build_register_datagram(std::uint8_t* out, std::size_t capacity) const;
  // On success the link is bound to the seat the relay assigned and the token is wiped.
  bool accept_bound_reply(const std::uint8_t* datagram, std::size_t length);
  // A data datagram that passes the seat and session rules, as a view of its game frame; for one
  // that does not, `refusal` (when given) says which rule it broke.
  std::optional<RelayFrame> accept_data(const std::uint8_t* datagram, std::size_t length,
                                        RelayRefusal* refusal = nullptr) const;
  // Wraps a game frame for a destination seat; bytes written, or 0.
  std::size_t wrap_data(std::uint16_t destination_seat, const std::uint8_t* frame, std::size_t frame_length,
                        std::uint8_t* out, std::size_t capacity) const;

  // The role's rule for the seat the relay assigns.
  static bool seat_fits_role(std::uint8_t role, std::uint16_t seat);
  // The role's rule for the seat data comes from.
  static bool source_fits_role(std::uint8_t role, std::uint16_t source);
  // The role's rule for the seat data goes to.
  static bool destination_fits_role(std::uint8_t role, std::uint16_t destination);
};

}  // namespace velk
