/*
 * Turns relay envelopes to and from bytes and applies one link's role, session and seat rules to
 * what crosses it. A link goes from unset to registering, while it holds the token, and to bound
 * once the relay's reply names a seat; game frames pass in either direction only while it is
 * bound. An incoming datagram is checked first as an envelope and then as a game frame, whose own
 * session and sender must agree with the envelope. Decoded results point into the caller's bytes,
 * so that buffer must outlive them.
 */
#include "online/relay_link.h"

#include <cstring>
#include <string.h>  // explicit_bzero

#include "online/game_frame.h"
#include "online/wire_bytes.h"

namespace velk {

using wire::get_u16;
using wire::get_u32;
using wire::get_u64;
using wire::put_u16;
using wire::put_u32;
using wire::put_u64;

// The length is checked before a field is read, so the fixed offsets below stay inside the 24
// header bytes. The reserved fields at 6 and 22 must be zero.
std::optional<RelayEnvelope> decode_relay_envelope(const std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr || length < kRelayEnvelopeSize || length > kRelayMaxDatagram) return std::nullopt;
  if (get_u32(bytes) != kRelayMagic) return std::nullopt;
  if (bytes[4] != kRelayVersion || get_u16(bytes + 6) != 0 || get_u16(bytes + 22) != 0) return std::nullopt;
  RelayEnvelope e;
  e.kind = bytes[5];
  e.session_id = get_u64(bytes + 8);
  e.source_seat = get_u16(bytes + 16);
  e.destination_seat = get_u16(bytes + 18);
  e.payload_length = get_u16(bytes + 20);
  e.payload = bytes + kRelayEnvelopeSize;
  // The datagram must end exactly where its payload does: with a payload_length of 6 it is 30
  // bytes long, and 29 or 31 are refused. The payload view therefore stays within the bytes given.
  if (length != kRelayEnvelopeSize + static_cast<std::size_t>(e.payload_length)) return std::nullopt;
  if (e.kind < 1 || e.kind > 4 || e.payload_length > kRelayMaxPayload) return std::nullopt;
  return e;
}

// Checks everything before the first write, so a return of 0 leaves the output as it was.
std::size_t encode_relay_envelope(const RelayEnvelope& e, std::uint8_t* out, std::size_t capacity) {
  if (out == nullptr || e.kind < 1 || e.kind > 4 || e.payload_length > kRelayMaxPayload) return 0;
  if (e.payload_length != 0 && e.payload == nullptr) return 0;
  const std::size_t size = kRelayEnvelopeSize + e.payload_length;
  if (capacity < size) return 0;
  put_u32(out, kRelayMagic);
  out[4] = kRelayVersion;
  out[5] = e.kind;
  put_u16(out + 6, 0);
  put_u64(out + 8, e.session_id);
  put_u16(out + 16, e.source_seat);
  put_u16(out + 18, e.destination_seat);
  put_u16(out + 20, e.payload_length);
  put_u16(out + 22, 0);
  // An empty payload may come with a null pointer, which must not reach memmove. A payload that
  // already lies in the output past the header is moved correctly even if it overlaps its new
  // place.
  if (e.payload_length != 0) std::memmove(out + kRelayEnvelopeSize, e.payload, e.payload_length);
  return size;
}

// The switch has no default label, so a compiler that warns about unhandled enumerators points at
// a reason added without a name. A value outside the enum ends at "unknown".
const char* relay_refusal_name(RelayRefusal reason) {
  switch (reason) {
    case RelayRefusal::kNone: return "none";
    case RelayRefusal::kUnbound: return "unbound";
    case RelayRefusal::kEnvelope: return "envelope";
    case RelayRefusal::kNotData: return "kind";
    case RelayRefusal::kSession: return "session";
    case RelayRefusal::kDestination: return "destination";
    case RelayRefusal::kFrame: return "frame";
    case RelayRefusal::kFrameSession: return "frame_session";
    case RelayRefusal::kNotRelayed: return "not_relayed";
    case RelayRefusal::kSender: return "sender";
    case RelayRefusal::kSource: return "source";
    case RelayRefusal::kTooLarge: return "size";
  }
  return "unknown";
}

const char* relay_refusal_text(RelayRefusal reason) {
  switch (reason) {
    case RelayRefusal::kNone: return "accepted";
    case RelayRefusal::kUnbound: return "the relay link is not bound";
    case RelayRefusal::kEnvelope: return "not a relay envelope";
    case RelayRefusal::kNotData: return "not a data envelope";
    case RelayRefusal::kSession: return "an envelope of another session";
    case RelayRefusal::kDestination: return "addressed to another seat";
    case RelayRefusal::kFrame: return "not a whole game frame";
    case RelayRefusal::kFrameSession: return "a game frame of another session";
    case RelayRefusal::kNotRelayed: return "a game frame not marked as relayed";
    case RelayRefusal::kSender: return "a frame whose sender is not the seat the relay names";
    case RelayRefusal::kSource: return "from a seat that sends this seat no data";
    case RelayRefusal::kTooLarge: return "a frame larger than the receive buffer";
  }
  return "unknown";
}

// The host sits at seat 0 and clients at 1 to 15. Role 0, which a reset link has, fits no seat.
bool RelayLink::seat_fits_role(std::uint8_t role, std::uint16_t seat) {
  if (role == kHost) return seat == 0;
  if (role == kClient) return seat >= 1 && seat <= 15;
  return false;
}

bool RelayLink::source_fits_role(std::uint8_t role, std::uint16_t source) {
  if (role == kHost) return source >= 1 && source <= 15;
  if (role == kClient) return source == 0;
  return false;
}

// Mirrors source_fits_role, except that a host may also address all seats at once with 0xFFFF. A
// client can reach the host only.
bool RelayLink::destination_fits_role(std::uint8_t role, std::uint16_t destination) {
  if (role == kHost) return destination == kRelaySeatAll || (destination >= 1 && destination <= 15);
  if (role == kClient) return destination == 0;
  return false;
}

void RelayLink::reset() {
  // explicit_bzero so that the wipe of the token survives optimisation.
  explicit_bzero(token, sizeof token);
  // Together with the zeroed token these values equal those of a newly constructed link, so the
  // defaulted comparison, which covers the whole token array, finds the two equal.
  state = kUnset;
  role = 0;
  session_id = 0;
  seat = kRelaySeatUnassigned;
  token_length = 0;
}

// Works from any state: a link already bound loses its seat and has to be bound again.
bool RelayLink::begin_registration(std::uint8_t new_role, std::uint64_t new_session, const std::uint8_t* new_token,
                                   std::size_t new_length) {
  if (new_token == nullptr || new_length < 1 || new_length > kRelayTokenMax) return false;
  if (new_role != kHost && new_role != kClient) return false;
  // Same result as reset followed by the copy, but safe when the new token lies in the held one.
  std::memmove(token, new_token, new_length);
  // Clears what a longer earlier token left behind: when 10 bytes replace 40, bytes 10 to 39 would
  // otherwise stay in memory.
  explicit_bzero(token + new_length, sizeof token - new_length);
  state = kRegistering;
  role = new_role;
  session_id = new_session;
  seat = kRelaySeatUnassigned;
  token_length = static_cast<std::uint16_t>(new_length);
  return true;
}

// Changes nothing in the link, so it can be called again for a resend. A 32-byte token gives a
// datagram of 56 bytes.
std::size_t RelayLink::build_register_datagram(std::uint8_t* out, std::size_t capacity) const {
  if (state != kRegistering) return 0;
  RelayEnvelope e;
  e.kind = kRelayRegister;
  e.session_id = session_id;
  e.source_seat = kRelaySeatUnassigned;
  e.destination_seat = 0;
  e.payload = token;
  e.payload_length = token_length;
  return encode_relay_envelope(e, out, capacity);
}

// A refused reply leaves the link registering with its token intact, so the caller can go on
// reading.
bool RelayLink::accept_bound_reply(const std::uint8_t* datagram, std::size_t length) {
  if (state != kRegistering) return false;
  const auto e = decode_relay_envelope(datagram, length);
  if (!e || e->kind != kRelayBound || e->session_id != session_id || e->payload_length != 0) return false;
  // The reply must carry the assigned seat in both seat fields. The limit also keeps out 0xFFFF,
  // which would mean no seat.
  if (e->source_seat >= 16 || e->source_seat != e->destination_seat) return false;
  if (!seat_fits_role(role, e->source_seat)) return false;
  state = kBound;
  seat = e->source_seat;
  explicit_bzero(token, sizeof token);
  token_length = 0;
  return true;
}

namespace {

// The sender seat written in a frame header must match the relay's seat, except for the
// broadcast types 1 and 3 sent with seat 0xFFFF.
bool sender_matches(const GameFrameHeader& h, std::uint16_t seat) {
  if (h.sender_seat == kFrameSeatAny && (h.type == 1 || h.type == 3)) return true;
  return h.sender_seat == seat;
}

}  // namespace

// The checks run from the outside in and stop at the first failure, so the reason given is the
// first rule broken, even if the datagram breaks others.
std::optional<RelayFrame> RelayLink::accept_data(const std::uint8_t* datagram, std::size_t length,
                                                 RelayRefusal* refusal) const {
  const auto refuse = [refusal](RelayRefusal why) -> std::optional<RelayFrame> {
    if (refusal != nullptr) *refusal = why;
    return std::nullopt;
  };
  if (state != kBound) return refuse(RelayRefusal::kUnbound);
  const auto e = decode_relay_envelope(datagram, length);
  if (!e) return refuse(RelayRefusal::kEnvelope);
  if (e->kind != kRelayData) return refuse(RelayRefusal::kNotData);
  if (e->session_id != session_id) return refuse(RelayRefusal::kSession);
  // The relay forwards a host's datagram for all seats unchanged, so a client takes 0xFFFF as
  // addressed to it too (the source check below still demands the host).
  const bool to_all = e->destination_seat == kRelaySeatAll && role == kClient;
  if (e->destination_seat != seat && !to_all) return refuse(RelayRefusal::kDestination);
  if (e->payload_length < kGameFrameHeaderSize) return refuse(RelayRefusal::kFrame);
  const auto h = decode_game_frame(e->payload, e->payload_length);
  if (!h) return refuse(RelayRefusal::kFrame);
  if (h->session_id != session_id) return refuse(RelayRefusal::kFrameSession);
  if ((h->flags & kFrameFlagRelayed) == 0) return refuse(RelayRefusal::kNotRelayed);
  // A broadcast frame passes here without naming its sender, so the source check that follows uses
  // the envelope's seat, not the frame's.
  if (!sender_matches(*h, e->source_seat)) return refuse(RelayRefusal::kSender);
  if (!source_fits_role(role, e->source_seat)) return refuse(RelayRefusal::kSource);
  if (refusal != nullptr) *refusal = RelayRefusal::kNone;
  return RelayFrame{e->payload, e->payload_length, e->source_seat};
}

// Applies to an outgoing frame the session, relayed flag and sender rules that accept_data applies
// at the other end, so a frame that would be refused there is not sent.
std::size_t RelayLink::wrap_data(std::uint16_t destination_seat, const std::uint8_t* frame, std::size_t frame_length,
                                 std::uint8_t* out, std::size_t capacity) const {
  if (state != kBound || frame == nullptr) return 0;
  // Must come before the cast to 16 bits below, which would turn a length of 65,576 into 40.
  if (frame_length > kRelayMaxPayload) return 0;
  const auto h = decode_game_frame(frame, frame_length);
  if (!h || h->session_id != session_id || (h->flags & kFrameFlagRelayed) == 0) return 0;
  if (!destination_fits_role(role, destination_seat)) return 0;
  if (!sender_matches(*h, seat)) return 0;
  RelayEnvelope e;
  e.kind = kRelayData;
  e.session_id = session_id;
  e.source_seat = seat;
  e.destination_seat = destination_seat;
  e.payload = frame;
  e.payload_length = static_cast<std::uint16_t>(frame_length);
  return encode_relay_envelope(e, out, capacity);
}

}  // namespace velk
