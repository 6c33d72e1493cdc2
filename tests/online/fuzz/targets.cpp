/*
 * Runs the wire decoders and the stateful receivers on arbitrary bytes and reports a broken
 * invariant as false. A refused input passes; an accepted one is encoded again and compared with
 * the input, or its effect on a link, window or assembler is checked. Each call builds its own
 * objects, so a result depends on the input bytes alone. Multi-record targets walk their input
 * through for_each_record, whose callback stops the walk by returning false after clearing the
 * flag that the target returns. Callers reach the functions by name through find_target or as a
 * list through targets().
 */
#include "tests/online/fuzz/targets.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "online/chunked_message.h"
#include "online/epoch_frames.h"
#include "online/game_frame.h"
#include "online/relay_link.h"
#include "online/seat_window.h"
#include "online/state_pieces.h"

namespace wirefuzz {

using namespace velk;
using Bytes = std::vector<std::uint8_t>;

namespace {

const std::uint8_t kToken[] = {'f', 'u', 'z', 'z', '-', 't', 'o', 'k', 'e', 'n'};

// True when the n bytes at `view` lie within the input. n <= size is tested first so that size - n
// can't wrap: for size 100 and n 20 the last valid start is 80. An empty view may sit right at the
// end.
bool inside(const std::uint8_t* view, std::size_t n, const std::uint8_t* data, std::size_t size) {
  return view >= data && n <= size && view - data <= static_cast<std::ptrdiff_t>(size - n);
}

// Calls `f(record, length)` for each length-prefixed record of the input.
template <typename F>
void for_each_record(const std::uint8_t* data, std::size_t size, F f) {
  std::size_t at = 0;
  // `at` never passes `size`, so the subtraction can't wrap. A single leftover byte is too short
  // for a length and is ignored.
  while (size - at >= 2) {
    // The high byte comes first: 01 02 means 258 bytes.
    const std::size_t n = (std::size_t{data[at]} << 8) | data[at + 1];
    at += 2;
    // A record cut off by the end of the input ends the walk without reaching `f`; the records
    // before it have already been handled.
    if (n > size - at) return;
    // A copy of exactly the record's size, so a read past it is caught.
    std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[n == 0 ? 1 : n]);
    if (n != 0) std::memcpy(record.get(), data + at, n);
    // An empty record arrives as a null pointer with length 0, so callbacks must cope with that;
    // the one-byte allocation behind it is unused.
    if (!f(n == 0 ? nullptr : record.get(), n)) return;
    at += n;
  }
}

bool fuzz_envelope(const std::uint8_t* data, std::size_t size) {
  const auto e = decode_relay_envelope(data, size);
  if (!e) return true;
  // The size must match exactly, so an envelope with trailing bytes may not be accepted.
  if (!inside(e->payload, e->payload_length, data, size) || size != 24u + e->payload_length) return false;
  Bytes out(size);
  return encode_relay_envelope(*e, out.data(), out.size()) == size && std::memcmp(out.data(), data, size) == 0;
}

std::uint8_t role_of(std::uint8_t b) { return (b & 1) ? RelayLink::kClient : RelayLink::kHost; }

// The first byte picks the role and the rest is offered as the reply to a fresh registration.
bool fuzz_link_bound(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return true;
  RelayLink link;
  if (!link.begin_registration(role_of(data[0]), kSession, kToken, sizeof kToken)) return false;
  const RelayLink before = link;
  if (!link.accept_bound_reply(data + 1, size - 1)) {
    return before == link;  // a refusal changes nothing
  }
  if (link.state != RelayLink::kBound || !RelayLink::seat_fits_role(link.role, link.seat)) return false;
  // Once bound, the link must no longer hold the token: the length is zero and so is each byte of
  // the array, not just the part that was in use.
  if (link.token_length != 0) return false;
  for (std::uint8_t b : link.token) {
    if (b != 0) return false;
  }
  return true;
}

// Brings a link to the bound state through the same two calls a real registration takes, with a
// reply built by the encoder. False means the setup itself failed, and fuzz_link_data reports that
// as a broken invariant.
bool bind(RelayLink& link, std::uint8_t role, std::uint16_t seat) {
  if (!link.begin_registration(role, kSession, kToken, sizeof kToken)) return false;
  std::uint8_t reply[24];
  RelayEnvelope e;
  e.kind = kRelayBound;
  e.session_id = kSession;
  e.source_seat = e.destination_seat = seat;
  return encode_relay_envelope(e, reply, sizeof reply) == 24 && link.accept_bound_reply(reply, 24);
}

bool fuzz_link_data(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return true;
  const std::uint8_t role = role_of(data[0]);
  // The host has seat 0. A client gets 1 to 15 from the bits above the role bit: byte 0x1D gives 1
  // + 14 % 15 = 15, and 0x1F gives 1 + 15 % 15 = 1.
  const std::uint16_t seat = role == RelayLink::kHost ? 0 : static_cast<std::uint16_t>(1 + (data[0] >> 1) % 15);
  RelayLink link;
  if (!bind(link, role, seat)) return false;
  const std::uint8_t* datagram = data + 1;
  const auto f = link.accept_data(datagram, size - 1);
  if (!f) return true;
  // The view is checked against the datagram without the leading role byte, so a frame starting at
  // that byte would fail.
  if (!inside(f->frame, f->length, datagram, size - 1)) return false;
  const auto h = decode_game_frame(f->frame, f->length);
  // Whatever accept_data lets through must already be a complete frame of this session with the
  // relayed flag, so its callers may rely on that.
  if (!h || h->session_id != kSession || (h->flags & kFrameFlagRelayed) == 0) return false;
  if (!RelayLink::source_fits_role(role, f->source_seat)) return false;
  // A host may send the same frame back out, when it is a broadcast-typed frame of any sender.
  if (role == RelayLink::kHost && h->sender_seat == kFrameSeatAny) {
    std::uint8_t out[kRelayMaxDatagram];
    if (link.wrap_data(f->source_seat, f->frame, f->length, out, sizeof out) != 24 + f->length) return false;
  }
  return true;
}

bool fuzz_game_frame(const std::uint8_t* data, std::size_t size) {
  const auto h = decode_game_frame(data, size);
  if (!h) return true;
  std::uint8_t out[32];
  // Compares just the 32 header bytes, because the encoder doesn't write the payload. The payload
  // is covered by the length check.
  return encode_game_frame(*h, out, 32) == 32 && std::memcmp(out, data, 32) == 0 &&
         size == 32u + h->payload_length;
}

bool fuzz_input_batch(const std::uint8_t* data, std::size_t size) {
  const auto b = decode_input_batch(data, size);
  if (!b) return true;
  Bytes out(size);
  return encode_input_batch(*b, out.data(), out.size()) == size && std::memcmp(out.data(), data, size) == 0;
}

bool fuzz_frame_report(const std::uint8_t* data, std::size_t size) {
  const auto r = decode_frame_report(data, size);
  if (!r) return true;
  std::uint8_t out[12];
  // The size test stands before memcmp, so the comparison can't read past a shorter input. The
  // fixed-size targets below keep the same order.
  return encode_frame_report(r->frame, r->checksum, out, 12) == 12 && size == 12 && std::memcmp(out, data, 12) == 0;
}

bool fuzz_authority_frame(const std::uint8_t* data, std::size_t size) {
  const auto f = decode_authority_frame(data, size);
  if (!f) return true;
  std::uint8_t out[40];
  return encode_authority_frame(*f, out, 40) == 40 && size == 40 && std::memcmp(out, data, 40) == 0;
}

bool fuzz_cold_boot(const std::uint8_t* data, std::size_t size) {
  const auto m = decode_cold_boot_message(data, size);
  if (!m) return true;
  std::uint8_t out[kColdBootMessageSize];
  return size == kColdBootMessageSize && m->step >= kColdBootHello && m->step <= kColdBootStart &&
         encode_cold_boot_message(*m, out, sizeof out) == size && std::memcmp(out, data, size) == 0;
}

bool fuzz_state_piece(const std::uint8_t* data, std::size_t size) {
  const auto p = decode_state_piece(data, size);
  if (!p) return true;
  if (!inside(p->bytes, p->length, data, size)) return false;
  Bytes out(size);
  return encode_state_piece(*p, out.data(), out.size()) == size && std::memcmp(out.data(), data, size) == 0;
}

bool fuzz_session_id(const std::uint8_t* data, std::size_t size) {
  const auto id = parse_session_id(reinterpret_cast<const char*>(data), size);
  if (!id) return true;
  const std::string text = format_session_id(*id);
  if (text.size() != size) return false;
  for (std::size_t i = 0; i < size; ++i) {
    // Parsing takes hex digits of either case while formatting writes lower case, so the input is
    // lowered before it is compared.
    if (std::tolower(static_cast<unsigned char>(data[i])) != static_cast<unsigned char>(text[i])) return false;
  }
  return true;
}

bool fuzz_chunk_header(const std::uint8_t* data, std::size_t size) {
  const auto c = ChunkHeader::parse(data, size);
  if (!c) return true;
  if (!inside(c->bytes, c->byte_count, data, size)) return false;
  Bytes out(size);
  return c->write(out.data(), out.size()) && std::memcmp(out.data(), data, size) == 0;
}

bool fuzz_epoch_chunk(const std::uint8_t* data, std::size_t size) {
  const auto c = decode_epoch_chunk(data, size);
  if (!c) return true;
  // An epoch chunk has a fixed chunk count, so a chunk that is otherwise well formed but has
  // another count must have been refused.
  if (!inside(c->bytes, c->byte_count, data, size) || c->count != kEpochChunkCount) return false;
  Bytes out(size);
  return encode_epoch_chunk(*c, out.data(), out.size()) == size && std::memcmp(out.data(), data, size) == 0;
}

bool fuzz_epoch_ack(const std::uint8_t* data, std::size_t size) {
  const auto a = decode_epoch_ack(data, size);
  if (!a) return true;
  std::uint8_t out[kEpochAckSize];
  return size == kEpochAckSize && encode_epoch_ack(*a, out, sizeof out) == size && std::memcmp(out, data, size) == 0;
}

// Records of [expected seat][datagram] merged into one window.
bool fuzz_window(const std::uint8_t* data, std::size_t size) {
  SeatFrameWindow window;
  bool ok = true;
  for_each_record(data, size, [&](const std::uint8_t* r, std::size_t n) {
    if (n < 1) return true;
    // Yields 0 to 7 although the window is indexed for seats 0 to 3, so seats 4 to 7 test that the
    // decoder refuses them. `before` falls back to an empty slot for those seats to avoid indexing
    // past the array.
    const std::uint16_t seat = r[0] & 7;
    const SeatFrameSlot before = seat < 4 ? window.seats[seat] : SeatFrameSlot{};
    const SeatFrameWindow whole = window;
    if (!decode_input_frame(window, r + 1, n - 1, kSession, seat)) {
      // A refusal must leave the slots of all seats untouched, not just the addressed one.
      ok = whole == window;
      return ok;
    }
    const auto h = decode_game_frame(r + 1, n - 1);
    // The batch follows the 32-byte header. The header is decoded first because its success
    // guarantees n - 1 >= 32, without which the length would wrap.
    const auto b = h ? decode_input_batch(r + 1 + 32, n - 1 - 32) : std::nullopt;
    if (!h || !b || seat >= 4 || b->seat != seat) return ok = false;
    // A frame that is not newer than the last one is still decoded successfully, but it must not
    // change the seat's slot.
    if (before.has_data && !serial_newer(h->sequence, before.last_sequence)) {
      ok = before == window.seats[seat];
      return ok;
    }
    for (std::size_t i = 0; i < b->count; ++i) {
      // Unsigned addition lets a batch run across the tick wrap: the tick after 0xFFFFFFFF is 0.
      const std::uint32_t tick = b->first_tick + static_cast<std::uint32_t>(i);
      if (window.input_at_tick(seat, tick) != pack_input_word(b->entries[i])) return ok = false;
    }
    if (window.seats[seat].last_sequence != h->sequence || !window.latest_tick(seat)) return ok = false;
    return true;
  });
  return ok;
}

// Records of chunk wire bytes fed to one reassembler of the epoch size.
bool fuzz_reassembler(const std::uint8_t* data, std::size_t size) {
  ChunkReassembler r(kReassemblySize);
  bool ok = true;
  for_each_record(data, size, [&](const std::uint8_t* rec, std::size_t n) {
    const auto c = ChunkHeader::parse(rec, n);
    if (!c) return true;
    // The result of add is ignored, since the checks below have to hold whether the chunk was
    // taken or refused.
    r.add(*c);
    // One bit for each expected chunk: a count of 5 gives 0b11111. A count of 64 is handled apart
    // because shifting a 64-bit value by 64 is undefined.
    const std::uint64_t below = r.count() >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << r.count()) - 1;
    if ((r.received_mask() & ~below) != 0) return ok = false;
    if (r.complete() && fnv1a32(r.buffer().data(), r.buffer().size()) != r.hash()) return ok = false;
    if (r.buffer().size() != kReassemblySize) return ok = false;
    return true;
  });
  return ok;
}

// Records of state-piece payloads fed to one assembler.
bool fuzz_assembler(const std::uint8_t* data, std::size_t size) {
  StatePieceAssembler a;
  bool ok = true;
  for_each_record(data, size, [&](const std::uint8_t* rec, std::size_t n) {
    a.add_piece(rec, n);
    if (a.bytes_received() > a.buffer_size()) return ok = false;
    if (a.complete()) {
      // Read before take(), which ends the transfer; afterwards the assembler must no longer be
      // active.
      const std::size_t expected = a.buffer_size();
      const auto t = a.take();
      if (!t || t->bytes.size() != expected || a.active()) return ok = false;
    } else if (a.set_aside()) {
      // A transfer assembled aside is taken when it continues the numbering or the proof (here:
      // an odd digest; a digest ending in 2 waits) holds.
      const auto odd = [](std::uint32_t, std::uint64_t digest, const std::uint8_t*, std::size_t) {
        // The low two bits choose the answer, so inputs can reach all three: 7 is proven, 6 waits
        // and 8 is refused.
        return (digest & 1) != 0 ? StateProofResult::kProven
                                 : (digest & 3) == 2 ? StateProofResult::kNotYet : StateProofResult::kRefused;
      };
      // Must be read before take(), because the check below compares the new id with the one taken
      // earlier.
      const std::optional<std::uint32_t> before = a.last_taken_id();
      const auto t = a.take(odd);
      // The unsigned distance handles id wrap: after 0xFFFFFFFF, id 0 gives 0 and counts as near.
      // A repeated id gives 0xFFFFFFFF and doesn't continue. With nothing taken before, any id
      // does.
      const bool continues = t && (!before || t->transfer_id - *before - 1 < StatePieceAssembler::kNearIds);
      if (t && (((t->state_digest & 1) == 0 && !continues) || t->bytes.size() > kStateTransferMaxBytes)) {
        return ok = false;
      }
    }
    // Bounds memory by one current transfer plus the aside slots, each at the largest transfer
    // size.
    if (a.bytes_held() > (1 + StatePieceAssembler::kAsideSlots) * kStateTransferMaxBytes) return ok = false;
    return true;
  });
  return ok;
}

}  // namespace

const std::vector<NamedTarget>& targets() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. A new target also needs a branch in seeds() under the same name to get seed inputs.
  static const std::vector<NamedTarget> all = {
      {"envelope", fuzz_envelope},
      {"link_bound", fuzz_link_bound},
      {"link_data", fuzz_link_data},
      {"game_frame", fuzz_game_frame},
      {"input_batch", fuzz_input_batch},
      {"frame_report", fuzz_frame_report},
      {"authority_frame", fuzz_authority_frame},
      {"cold_boot", fuzz_cold_boot},
      {"state_piece", fuzz_state_piece},
      {"session_id", fuzz_session_id},
      {"chunk_header", fuzz_chunk_header},
      {"epoch_chunk", fuzz_epoch_chunk},
      {"epoch_ack", fuzz_epoch_ack},
      {"window", fuzz_window},
      {"reassembler", fuzz_reassembler},
      {"assembler", fuzz_assembler},
  };
  return all;
}

// Needs an exact match and returns null for an unknown name, on which the fuzz entry aborts.
Target find_target(const std::string& name) {
  for (const NamedTarget& t : targets()) {
    if (name == t.name) return t.run;
  }
  return nullptr;
}

// The inverse of for_each_record. A record may hold at most 65535 bytes, as just the low 16 bits
// of its size are written; 258 bytes are announced as 01 02.
void append_record(Bytes& input, const Bytes& record) {
  input.push_back(static_cast<std::uint8_t>(record.size() >> 8));
  input.push_back(static_cast<std::uint8_t>(record.size()));
  input.insert(input.end(), record.begin(), record.end());
}

}  // namespace wirefuzz
