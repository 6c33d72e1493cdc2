// Seed inputs of the fuzz targets, made by the encoders so that every target starts from
// well-formed wire bytes.
#include <algorithm>

#include "online/chunked_message.h"
#include "online/epoch_frames.h"
#include "online/game_frame.h"
#include "online/relay_link.h"
#include "online/seat_window.h"
#include "tests/online/fuzz/targets.h"

namespace wirefuzz {

using namespace velk;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The buffer starts as the 24-byte header plus payload and is cut to the count the encoder
// returns, so a return of 0 would leave an empty seed. The envelope borrows the payload pointer,
// which has to stay valid until the encode call is done.
Bytes envelope(std::uint8_t kind, std::uint16_t src, std::uint16_t dst, const Bytes& payload) {
  RelayEnvelope e;
  e.kind = kind;
  e.session_id = kSession;
  e.source_seat = src;
  e.destination_seat = dst;
  e.payload = payload.data();
  e.payload_length = static_cast<std::uint16_t>(payload.size());
  Bytes out(24 + payload.size());
  out.resize(encode_relay_envelope(e, out.data(), out.size()));
  return out;
}

// The encoder writes just the 32-byte header; the payload is appended afterwards. payload_length
// has to equal the appended size, because the decoder refuses a frame one byte short or long. The
// relayed flag is on by default since the link_data target demands it on each frame the link
// accepts.
Bytes frame(std::uint8_t type, std::uint16_t seat, const Bytes& payload, std::uint8_t flags = kFrameFlagRelayed) {
  GameFrameHeader h;
  h.type = type;
  h.flags = flags;
  h.session_id = kSession;
  h.sequence = 3;
  h.payload_length = static_cast<std::uint16_t>(payload.size());
  h.sender_seat = seat;
  Bytes out(32);
  out.resize(encode_game_frame(h, out.data(), out.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The buffer holds the largest input frame: a 32-byte header, 8 bytes of batch header and 32
// entries of 4 bytes, 168 in all. It is then cut to the encoded length.
Bytes input_frame(std::uint16_t seat, std::uint32_t sequence, std::uint32_t first, std::size_t count,
                  std::optional<OriginPair> origin = std::nullopt) {
  std::vector<std::uint32_t> inputs(count);
  // Gives each tick its own word, so entries that were swapped or shifted can be told apart: i = 1
  // yields 0x20406080.
  for (std::size_t i = 0; i < count; ++i) inputs[i] = 0x10203040u * static_cast<std::uint32_t>(i + 1);
  Bytes out(32 + 8 + 4 * 32);
  out.resize(encode_input_frame(out.data(), out.size(), kSession, seat, sequence, first,
                                static_cast<std::uint8_t>(seat), inputs.data(), count, origin));
  return out;
}

Bytes batch(std::uint8_t seat, std::uint8_t count) {
  InputBatch b;
  b.seat = seat;
  b.count = count;
  // The top bit is set, so the tick numbers lie beyond the range of a signed 32-bit integer.
  b.first_tick = 0x80000010u;
  for (std::size_t i = 0; i < count; ++i) b.entries[i] = SeatInput{static_cast<std::uint16_t>(i), -3, 4};
  Bytes out(8 + 4 * 32);
  out.resize(encode_input_batch(b, out.data(), out.size()));
  return out;
}

Bytes authority() {
  AuthorityFrame f;
  // The masks are nested, M3 within M2 within M1, and inputs are set for seats 0 and 2, whose M1
  // bits are on. The encoder refuses a mask outside its parent or a non-zero input of a seat
  // missing from M1.
  f.m1 = 0b0111;
  f.m2 = 0b0011;
  f.m3 = 0b0001;
  f.tick = 30;
  f.state_digest = 0x0123456789ABCDEFull;
  f.state_word = 0xFEED;
  f.inputs[0] = {1, 2, 3};
  f.inputs[2] = {4, -5, 6};
  Bytes out(40);
  out.resize(encode_authority_frame(f, out.data(), out.size()));
  return out;
}

// Cuts one piece out of `state`, which the piece points into until it is encoded. The offset must
// not exceed the state size, or the unsigned subtraction for the length wraps. With 3000 bytes,
// offset 2272 leaves a last piece of 728.
Bytes piece(std::uint32_t id, const Bytes& state, std::uint32_t offset) {
  StatePiece p;
  p.transfer_id = id;
  p.tick = 90;
  // A fixed number, not computed from the state. It is odd, which the assembler target's proof
  // callback reads as proven.
  p.state_digest = 0xD16E57ull;
  p.total_size = static_cast<std::uint32_t>(state.size());
  p.offset = offset;
  p.length = static_cast<std::uint16_t>(std::min<std::size_t>(kStatePieceMaxBytes, state.size() - offset));
  p.bytes = state.data() + offset;
  Bytes out(32 + p.length);
  out.resize(encode_state_piece(p, out.data(), out.size()));
  return out;
}

// Splits a patterned message into encoded chunks in index order. Each chunk carries the hash of
// the whole message, so it is computed before the loop. The count rounds up, which gives the
// remainder a shorter last chunk; size 0 yields no chunks.
std::vector<Bytes> chunks(std::uint32_t id, std::size_t size, std::uint8_t seed) {
  Bytes message(size);
  for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<std::uint8_t>(i * 31 + seed);
  const std::uint32_t hash = fnv1a32(message.data(), size);
  const std::size_t count = (size + kChunkMaxBytes - 1) / kChunkMaxBytes;
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < count; ++i) {
    ChunkHeader c;
    c.message_id = id;
    c.index = static_cast<std::uint16_t>(i);
    c.count = static_cast<std::uint16_t>(count);
    c.length = static_cast<std::uint16_t>(std::min(kChunkMaxBytes, size - i * kChunkMaxBytes));
    c.hash = hash;
    c.bytes = message.data() + i * kChunkMaxBytes;
    c.byte_count = c.length;
    Bytes wire(kChunkHeaderSize + c.length);
    // A failed write leaves an empty entry instead of dropping it, so the position in the result
    // still equals the chunk index.
    if (!c.write(wire.data(), wire.size())) wire.clear();
    out.push_back(wire);
  }
  return out;
}

// Puts one byte in front of the wire bytes. What it means depends on the target: the role and seat
// choice of a link, the expected seat of a window record, or the tag of an epoch chunk.
Bytes prefixed(std::uint8_t first, const Bytes& rest) {
  Bytes out{first};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

}  // namespace

// The names compared here have to match those in targets(); an unknown name yields an empty list.
std::vector<Bytes> seeds(const std::string& name) {
  const Bytes token = {'s', 'e', 'e', 'd'};
  if (name == "envelope") {
    return {envelope(kRelayRegister, kRelaySeatUnassigned, 0, token), envelope(kRelayBound, 2, 2, {}),
            envelope(kRelayData, 0, 1, frame(kFrameTypeReport, 0, Bytes(12, 1))), envelope(4, 1, 0, Bytes(5, 9))};
  }
  if (name == "link_bound") {
    // An even first byte makes the target a host and an odd one a client, so the replies bind seat
    // 0 and seat 3 respectively.
    return {prefixed(0, envelope(kRelayBound, 0, 0, {})), prefixed(1, envelope(kRelayBound, 3, 3, {}))};
  }
  if (name == "link_data") {
    // First byte 1 means a client at seat 1, hence destination 1 or all seats; first byte 0 means
    // the host at seat 0. The last seed has no specific sender seat, which aims it at the target's
    // re-wrapping branch.
    return {prefixed(1, envelope(kRelayData, 0, 1, input_frame(0, 1, 5, 3))),
            prefixed(1, envelope(kRelayData, 0, kRelaySeatAll, frame(kFrameTypeReport, 0, Bytes(40, 0)))),
            prefixed(0, envelope(kRelayData, 2, 0, input_frame(2, 1, 5, 3))),
            prefixed(0, envelope(kRelayData, 2, 0, frame(3, kFrameSeatAny, Bytes(7, 7))))};
  }
  if (name == "game_frame") {
    return {input_frame(1, 9, 100, 4, OriginPair{1, 2}), frame(kFrameTypeReport, 0, Bytes(12, 1)),
            frame(kFrameTypeControl, 2, {}), frame(1, kFrameSeatAny, Bytes(3, 3))};
  }
  if (name == "input_batch") return {batch(0, 1), batch(3, 32), batch(15, 5)};
  if (name == "frame_report") {
    Bytes out(12);
    encode_frame_report(1234, 0xABCD, out.data(), out.size());
    return {out};
  }
  if (name == "authority_frame") return {authority()};
  if (name == "cold_boot") {
    std::vector<Bytes> out;
    for (std::uint8_t step = kColdBootHello; step <= kColdBootStart; ++step) {
      Bytes m(kColdBootMessageSize);
      // The last field is the settings word: odd steps carry 1 and even steps 0, so both values
      // are seeded.
      m.resize(encode_cold_boot_message({step, 0x1D5E4A27u * step, cold_boot_nonce(kSession), step & 1u}, m.data(),
                                        m.size()));
      out.push_back(m);
    }
    return out;
  }

  if (name == "state_piece") {
    const Bytes state(3000, 0x42);
    return {piece(1, state, 0), piece(1, state, 2272)};
  }
  if (name == "session_id") {
    const std::string a = "0123456789abcdef", b = "FEDCBA9876543210";
    return {Bytes(a.begin(), a.end()), Bytes(b.begin(), b.end())};
  }
  if (name == "chunk_header") {
    auto c = chunks(7, kReassemblySize, 1);
    return {c[0], c[32]};
  }
  if (name == "epoch_chunk") {
    auto c = chunks(300, kReassemblySize, 3);
    return {prefixed(kEpochChunkTag, c[0]), prefixed(kEpochChunkTag, c[32])};
  }
  if (name == "epoch_ack") {
    Bytes out(kEpochAckSize);
    encode_epoch_ack({300, 0xC0FFEE11u}, out.data(), out.size());
    return {out};
  }
  if (name == "window") {
    Bytes in;
    // The second record repeats sequence 1 and aims at the path for frames that are not newer. The
    // third covers ticks 62 to 69 and overlaps 62 to 65 of the first. The last uses another seat
    // and ticks above 0x80000000.
    append_record(in, prefixed(1, input_frame(1, 1, 60, 6, OriginPair{10, 20})));
    append_record(in, prefixed(1, input_frame(1, 1, 60, 6)));
    append_record(in, prefixed(1, input_frame(1, 2, 62, 8)));
    append_record(in, prefixed(3, input_frame(3, 1, 0x80000004u, 2)));
    return {in};
  }
  if (name == "reassembler") {
    Bytes in;
    auto first = chunks(100, kReassemblySize, 1);
    // Feeds the message from its last chunk to its first, so completion can't depend on arrival
    // order. One chunk of a message with the next id and other content follows.
    std::reverse(first.begin(), first.end());
    for (const Bytes& c : first) append_record(in, c);
    append_record(in, chunks(101, kReassemblySize, 2)[4]);
    return {in};
  }
  if (name == "assembler") {
    Bytes in;
    const Bytes state(3000, 0x42), next(1136, 0x43);
    // The first three pieces cover all 3000 bytes out of order (728 + 1136 + 1136). The second
    // offset 0 is then a late duplicate of a transfer the target has already taken, and transfer 2
    // fits in a single piece.
    for (std::uint32_t offset : {2272u, 0u, 1136u, 0u}) append_record(in, piece(1, state, offset));
    append_record(in, piece(2, next, 0));
    return {in};
  }
  return {};
}

}  // namespace wirefuzz
