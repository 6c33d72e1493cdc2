/*
 * Tests the relay envelope codec and the RelayLink state machine on raw bytes, with no sockets. A
 * link goes from unset to registering to bound, and only a bound one wraps or accepts data; the
 * helpers registering and bound bring a link to the state a test needs. Most tests are tables in
 * which a case changes one property of a valid input, so a refusal can be tied to one rule. The
 * last test joins a host and a client through FakeRelay, an in-memory relay with one inbox per
 * peer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>

#include "online/game_frame.h"
#include "online/relay_link.h"
#include "tests/online/wire_fixtures.h"

using namespace velk;
using namespace wiretest;

namespace {
namespace relay_link_test {

// Eight different bytes, so an id read or written in the wrong byte order does not compare equal.
constexpr std::uint64_t kSession = 0x0123456789ABCDEFull;

TEST(RelayEnvelope, AcceptsAndRefuses) {
  const Bytes payload(100, 0x5A);
  // Source seat 1 and destination seat 0 differ on purpose: a decoder that swapped the two fields
  // would fail the checks at the end. The size is a 24-byte header plus 100 bytes of payload.
  const Bytes good = envelope_bytes(kRelayData, kSession, 1, 0, payload);
  ASSERT_EQ(good.size(), 124u);

  struct Case {
    const char* name;
    std::function<void(Bytes&)> mutate;
    bool accepted;
  };
  // The offsets used here follow the header: magic up to byte 3, version at 4, kind at 5, reserved
  // bytes at 6 and 22, payload length at 20. The stated length has to match the datagram exactly,
  // and the largest one accepted is 24 + 1,200 = 1,224 bytes. Kinds 0 and 5 lie just outside the
  // accepted range, while kind 4 decodes although a link takes it neither as a bound reply nor as
  // data.
  const Case cases[] = {
      {"well formed", [](Bytes&) {}, true},
      {"23 bytes", [](Bytes& b) { b.resize(23); }, false},
      {"1,225 bytes", [](Bytes& b) { b = envelope_bytes(kRelayData, kSession, 1, 0, Bytes(1200)); b.push_back(0); }, false},
      {"1,224 bytes", [](Bytes& b) { b = envelope_bytes(kRelayData, kSession, 1, 0, Bytes(1200)); }, true},
      {"empty payload", [](Bytes& b) { b = envelope_bytes(kRelayBound, kSession, 0, 0); }, true},
      {"wrong magic", [](Bytes& b) { b[3] = 'M'; }, false},
      {"version 2", [](Bytes& b) { b[4] = 2; }, false},
      {"reserved at 6", [](Bytes& b) { b[7] = 1; }, false},
      {"reserved at 22", [](Bytes& b) { b[22] = 0x80; }, false},
      {"kind 0", [](Bytes& b) { b[5] = 0; }, false},
      {"kind 4", [](Bytes& b) { b[5] = 4; }, true},
      {"kind 5", [](Bytes& b) { b[5] = 5; }, false},
      {"length one short", [](Bytes& b) { b.pop_back(); }, false},
      {"length one long", [](Bytes& b) { b.push_back(0); }, false},
      {"payload length above 1,200", [](Bytes& b) { b.resize(1224); put_u16(b, 20, 1200 + 1); }, false},
  };
  for (const Case& c : cases) {
    // Each case changes its own copy, so no mutation leaks into the next one.
    Bytes b = good;
    c.mutate(b);
    const Exact x(b);
    const auto e = decode_relay_envelope(x.data(), x.size());
    EXPECT_EQ(e.has_value(), c.accepted) << c.name;
    if (e) {
      EXPECT_EQ(e->payload, x.data() + 24) << c.name;  // a view, not a copy
      EXPECT_EQ(e->payload_length + 24u, x.size()) << c.name;
    }
  }
  // The length alone would be enough for a header, so this refusal depends on the pointer check.
  EXPECT_FALSE(decode_relay_envelope(nullptr, 24));

  const auto e = decode_relay_envelope(good.data(), good.size());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, kRelayData);
  EXPECT_EQ(e->session_id, kSession);
  EXPECT_EQ(e->source_seat, 1);
  EXPECT_EQ(e->destination_seat, 0);
  EXPECT_EQ(e->payload_length, 100);
}

TEST(RelayEnvelope, EncoderRefusals) {
  // The extra room lets an oversized envelope of 24 + 1,201 = 1,225 bytes fit, so its refusal
  // below comes from the payload limit and not from a full buffer.
  std::uint8_t out[kRelayMaxDatagram + 8];
  const std::uint8_t payload[1201] = {};
  RelayEnvelope e;
  e.kind = kRelayData;
  e.payload = payload;
  e.payload_length = 10;
  // 24 + 10 bytes fit exactly into 34; with one byte less the encoder returns 0, its only sign of
  // failure.
  EXPECT_EQ(encode_relay_envelope(e, out, 34), 34u);
  EXPECT_EQ(encode_relay_envelope(e, out, 33), 0u);
  e.payload_length = 1201;
  EXPECT_EQ(encode_relay_envelope(e, out, sizeof out), 0u);
  e.payload_length = 10;
  e.payload = nullptr;
  EXPECT_EQ(encode_relay_envelope(e, out, sizeof out), 0u);
  // A null payload is refused only while a length is claimed for it; with length 0 the result is a
  // bare 24-byte header.
  e.payload_length = 0;
  EXPECT_EQ(encode_relay_envelope(e, out, sizeof out), 24u);
  for (std::uint8_t kind : {0, 5}) {
    e.kind = kind;
    EXPECT_EQ(encode_relay_envelope(e, out, sizeof out), 0u) << int(kind);
  }
}

const Bytes kToken = {'t', 'o', 'k', 'e', 'n', '-', '4', '2'};

RelayLink registering(std::uint8_t role) {
  RelayLink link;
  EXPECT_TRUE(link.begin_registration(role, kSession, kToken.data(), kToken.size()));
  return link;
}

// The seat must suit the role, 0 for the host and 1 to 15 for a client, or the reply is refused
// and the expectation fails here. The reply carries the seat as both source and destination.
RelayLink bound(std::uint8_t role, std::uint16_t seat) {
  RelayLink link = registering(role);
  const Bytes reply = envelope_bytes(kRelayBound, kSession, seat, seat);
  EXPECT_TRUE(link.accept_bound_reply(reply.data(), reply.size()));
  return link;
}

bool token_all_zero(const RelayLink& link) {
  // Goes through the whole array and not just the first token_length bytes, so remains of a token
  // behind a length of 0 are found too.
  for (std::uint8_t b : link.token) {
    if (b != 0) return false;
  }
  return link.token_length == 0;
}

TEST(RelayLink, RegistrationAndRegisterDatagram) {
  RelayLink link;
  EXPECT_EQ(link.state, RelayLink::kUnset);
  EXPECT_EQ(link.seat, kRelaySeatUnassigned);

  // One buffer serves both sides of the limit: 1,024 bytes are accepted and 1,025 are not.
  const Bytes big(1025, 1);
  struct Case {
    const char* name;
    std::uint8_t role;
    const std::uint8_t* token;
    std::size_t length;
    bool ok;
  };
  const Case cases[] = {
      {"host", RelayLink::kHost, kToken.data(), kToken.size(), true},
      {"client", RelayLink::kClient, kToken.data(), kToken.size(), true},
      {"1,024-byte token", RelayLink::kHost, big.data(), 1024, true},
      {"1,025-byte token", RelayLink::kHost, big.data(), 1025, false},
      {"empty token", RelayLink::kHost, kToken.data(), 0, false},
      {"missing token", RelayLink::kHost, nullptr, 8, false},
      {"role 0", 0, kToken.data(), kToken.size(), false},
      {"role 3", 3, kToken.data(), kToken.size(), false},
  };
  for (const Case& c : cases) {
    // Begins with a live registration, which shows two things: a valid call may replace it, and a
    // refused call must leave both its session and its 8-byte token in place.
    RelayLink l = registering(RelayLink::kClient);
    l.session_id = 99;  // marks the record so that "untouched" can be seen
    const bool ok = l.begin_registration(c.role, kSession, c.token, c.length);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (ok) {
      EXPECT_EQ(l.state, RelayLink::kRegistering) << c.name;
      EXPECT_EQ(l.role, c.role) << c.name;
      EXPECT_EQ(l.session_id, kSession) << c.name;
      EXPECT_EQ(l.token_length, c.length) << c.name;
    } else {
      EXPECT_EQ(l.session_id, 99u) << c.name;
      EXPECT_EQ(l.token_length, kToken.size()) << c.name;
    }
  }

  // A shorter token over a longer one leaves nothing of the old one behind.
  link = registering(RelayLink::kHost);
  // Only "to" is stored now, so index 2, which held the 'k' of the first token, must have been
  // cleared.
  ASSERT_TRUE(link.begin_registration(RelayLink::kHost, kSession, kToken.data(), 2));
  EXPECT_EQ(link.token[2], 0);

  link = registering(RelayLink::kHost);
  std::uint8_t out[kRelayMaxDatagram];
  const std::size_t n = link.build_register_datagram(out, sizeof out);
  ASSERT_EQ(n, 24 + kToken.size());
  // The datagram is 24 + 8 = 32 bytes long, so a buffer of 31 has to be refused as a whole.
  EXPECT_EQ(link.build_register_datagram(out, n - 1), 0u);
  const auto e = decode_relay_envelope(out, n);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, kRelayRegister);
  EXPECT_EQ(e->session_id, kSession);
  // No seat is known before the relay answers, so a registration goes out with the unassigned
  // value as its source.
  EXPECT_EQ(e->source_seat, kRelaySeatUnassigned);
  EXPECT_EQ(e->destination_seat, 0);
  EXPECT_EQ(Bytes(e->payload, e->payload + e->payload_length), kToken);

  // A link that never began a registration has no token to send and builds nothing.
  EXPECT_EQ(RelayLink().build_register_datagram(out, sizeof out), 0u);

  link.reset();
  EXPECT_EQ(link.state, RelayLink::kUnset);
  EXPECT_EQ(link.seat, kRelaySeatUnassigned);
  EXPECT_EQ(link.session_id, 0u);
  EXPECT_TRUE(token_all_zero(link));
}

TEST(RelayLink, BoundReply) {
  struct Case {
    const char* name;
    std::uint8_t role;
    Bytes reply;
    bool ok;
  };
  // A reply binds only if its kind and session match, it has no payload, both seat fields agree
  // and the seat fits the role. Seats 0, 15 and 16 test the edges of the client range.
  const Case cases[] = {
      {"host, seat 0", RelayLink::kHost, envelope_bytes(kRelayBound, kSession, 0, 0), true},
      {"client, seat 0", RelayLink::kClient, envelope_bytes(kRelayBound, kSession, 0, 0), false},
      {"client, seat 3", RelayLink::kClient, envelope_bytes(kRelayBound, kSession, 3, 3), true},
      {"client, seat 15", RelayLink::kClient, envelope_bytes(kRelayBound, kSession, 15, 15), true},
      {"client, seat 16", RelayLink::kClient, envelope_bytes(kRelayBound, kSession, 16, 16), false},
      {"host, seat 3", RelayLink::kHost, envelope_bytes(kRelayBound, kSession, 3, 3), false},
      {"seats differ", RelayLink::kClient, envelope_bytes(kRelayBound, kSession, 3, 4), false},
      {"unassigned seat", RelayLink::kClient, envelope_bytes(kRelayBound, kSession, 0xFFFF, 0xFFFF), false},
      {"other session", RelayLink::kHost, envelope_bytes(kRelayBound, kSession + 1, 0, 0), false},
      {"with payload", RelayLink::kHost, envelope_bytes(kRelayBound, kSession, 0, 0, Bytes{1}), false},
      {"kind 4", RelayLink::kHost, envelope_bytes(4, kSession, 0, 0), false},
      {"kind 3", RelayLink::kHost, envelope_bytes(kRelayData, kSession, 0, 0), false},
      {"truncated", RelayLink::kHost, truncated(envelope_bytes(kRelayBound, kSession, 0, 0), 1), false},
  };
  for (const Case& c : cases) {
    RelayLink link = registering(c.role);
    const Exact x(c.reply);
    EXPECT_EQ(link.accept_bound_reply(x.data(), x.size()), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(link.state, RelayLink::kBound) << c.name;
      // Byte 17 is the low byte of the source seat, which is stored high byte first; that is
      // enough here because accepted seats are below 16.
      EXPECT_EQ(link.seat, wiretest::Exact(c.reply).data()[17]) << c.name;
      // The token has served its purpose once the link is bound, so it is wiped, and no further
      // register datagram can be built from it.
      EXPECT_TRUE(token_all_zero(link)) << c.name;
      std::uint8_t out[kRelayMaxDatagram];
      EXPECT_EQ(link.build_register_datagram(out, sizeof out), 0u) << c.name;
      // Bound once: a second reply is not a registration answer any more.
      EXPECT_FALSE(link.accept_bound_reply(x.data(), x.size())) << c.name;
    } else {
      // A bad reply must not spoil the registration: the link keeps waiting and still holds its
      // token, so a correct reply can bind it later.
      EXPECT_EQ(link.state, RelayLink::kRegistering) << c.name;
      EXPECT_EQ(link.seat, kRelaySeatUnassigned) << c.name;
      EXPECT_EQ(Bytes(link.token, link.token + link.token_length), kToken) << c.name;
    }
  }
  RelayLink unset;
  // Session 0 is also what a reset link holds, so comparing sessions would not be enough to stop
  // this reply; the state has to.
  const Bytes reply = envelope_bytes(kRelayBound, 0, 0, 0);
  EXPECT_FALSE(unset.accept_bound_reply(reply.data(), reply.size()));
}

TEST(RelayLink, AcceptData) {
  const Bytes input = frame_bytes(header(kFrameTypeInput, kSession, 0), Bytes(12, 3));
  // The envelope's session is set here and the frame's in frame_from, so a case can make just one
  // of them wrong and expect kSession or kFrameSession accordingly.
  auto data = [](std::uint16_t src, std::uint16_t dst, const Bytes& frame, std::uint64_t session = kSession) {
    return envelope_bytes(kRelayData, session, src, dst, frame);
  };
  auto frame_from = [](std::uint8_t type, std::uint16_t seat, std::uint8_t flags = kFrameFlagRelayed,
                       std::uint64_t session = kSession) {
    return frame_bytes(header(type, session, seat, flags));
  };
  using R = RelayRefusal;
  struct Case {
    const char* name;
    std::uint8_t role;
    std::uint16_t seat;
    Bytes datagram;
    bool ok;
    RelayRefusal why;  // kNone for the accepted ones
  };
  // A client hears only seat 0, addressed to itself or to all seats; the host hears only other
  // seats, addressed to seat 0. The frame's sender must equal the envelope's source, except that
  // types 1 and 3 may carry 0xFFFF. Type 5 with that value is refused as a malformed frame, before
  // any comparison of seats.
  const Case cases[] = {
      {"client from host", RelayLink::kClient, 1, data(0, 1, input), true, R::kNone},
      {"client from seat 2", RelayLink::kClient, 1, data(2, 1, frame_from(5, 2)), false, R::kSource},
      {"host from seat 3", RelayLink::kHost, 0, data(3, 0, frame_from(5, 3)), true, R::kNone},
      {"host from seat 0", RelayLink::kHost, 0, data(0, 0, frame_from(5, 0)), false, R::kSource},
      {"host from seat 16", RelayLink::kHost, 0, data(16, 0, frame_from(5, 16)), false, R::kFrame},
      {"not for this seat", RelayLink::kClient, 1, data(0, 2, input), false, R::kDestination},
      {"client, all seats from host", RelayLink::kClient, 1, data(0, 0xFFFF, input), true, R::kNone},
      {"client, all seats from seat 2", RelayLink::kClient, 1, data(2, 0xFFFF, frame_from(5, 2)), false, R::kSource},
      {"host, all seats", RelayLink::kHost, 0, data(3, 0xFFFF, frame_from(5, 3)), false, R::kDestination},
      {"other envelope session", RelayLink::kClient, 1, data(0, 1, input, kSession + 1), false, R::kSession},
      {"other frame session", RelayLink::kClient, 1,
        data(0, 1, frame_from(5, 0, 4, kSession + 1)), false, R::kFrameSession},
      {"kind 4", RelayLink::kClient, 1, envelope_bytes(4, kSession, 0, 1, input), false, R::kNotData},
      {"not relayed", RelayLink::kClient, 1, data(0, 1, frame_from(5, 0, kFrameFlagOrigin)), false, R::kNotRelayed},
      {"sender seat differs", RelayLink::kHost, 0, data(2, 0, frame_from(5, 3)), false, R::kSender},
      {"type 1 seat 0xFFFF", RelayLink::kClient, 1, data(0, 1, frame_from(1, 0xFFFF)), true, R::kNone},
      {"type 3 seat 0xFFFF", RelayLink::kHost, 0, data(2, 0, frame_from(3, 0xFFFF)), true, R::kNone},
      {"type 5 seat 0xFFFF", RelayLink::kClient, 1, data(0, 1, frame_from(5, 0xFFFF)), false, R::kFrame},
      {"payload shorter than a frame", RelayLink::kClient, 1, data(0, 1, Bytes(31, 0)), false, R::kFrame},
      {"frame length short", RelayLink::kClient, 1,
        data(0, 1, Bytes(input.begin(), input.end() - 1)), false, R::kFrame},
  };
  for (const Case& c : cases) {
    const RelayLink link = bound(c.role, c.seat);
    const Exact x(c.datagram);
    // No case expects this value, so an accept_data that forgot to write the reason would be
    // caught, also for accepted datagrams, which must give kNone.
    RelayRefusal why = RelayRefusal::kTooLarge;
    const auto f = link.accept_data(x.data(), x.size(), &why);
    EXPECT_EQ(f.has_value(), c.ok) << c.name;
    EXPECT_EQ(why, c.why) << c.name << ": " << relay_refusal_text(why);
    if (f) {
      EXPECT_EQ(f->frame, x.data() + 24) << c.name;
      EXPECT_EQ(f->length, x.size() - 24) << c.name;
      EXPECT_EQ(f->source_seat, x.data()[17]) << c.name;
    }
  }
  const RelayLink only_registering = registering(RelayLink::kClient);
  // A bound client would accept this datagram, as a case above shows, so the refusals that follow
  // come from the missing binding. The first call also shows that the reason pointer may be left
  // out.
  const Bytes d = data(0, 0xFFFF, input);
  EXPECT_FALSE(only_registering.accept_data(d.data(), d.size()));
  RelayRefusal why = RelayRefusal::kNone;
  EXPECT_FALSE(only_registering.accept_data(d.data(), d.size(), &why));
  EXPECT_EQ(why, R::kUnbound);
  // 23 bytes are one short of a header, so the envelope is refused before any seat is looked at.
  EXPECT_FALSE(bound(RelayLink::kClient, 1).accept_data(d.data(), 23, &why));
  EXPECT_EQ(why, R::kEnvelope);
}

TEST(RelayLink, WrapData) {
  struct Case {
    const char* name;
    std::uint8_t role;
    std::uint16_t seat;
    std::uint16_t destination;
    Bytes frame;
    bool ok;
  };
  // The host may send to seats 1 to 15 or to all, but not to itself; a client may send only to
  // seat 0. The largest frame is a 32-byte header plus 1,168 bytes, 1,200 in total, which fills an
  // envelope completely.
  const Case cases[] = {
      {"host to all", RelayLink::kHost, 0, 0xFFFF, frame_bytes(header(5, kSession, 0)), true},
      {"host to seat 15", RelayLink::kHost, 0, 15, frame_bytes(header(5, kSession, 0)), true},
      {"host to seat 0", RelayLink::kHost, 0, 0, frame_bytes(header(5, kSession, 0)), false},
      {"host to seat 16", RelayLink::kHost, 0, 16, frame_bytes(header(5, kSession, 0)), false},
      {"client to host", RelayLink::kClient, 2, 0, frame_bytes(header(5, kSession, 2)), true},
      {"client to all", RelayLink::kClient, 2, 0xFFFF, frame_bytes(header(5, kSession, 2)), false},
      {"client to seat 1", RelayLink::kClient, 2, 1, frame_bytes(header(5, kSession, 2)), false},
      {"not relayed", RelayLink::kClient, 2, 0, frame_bytes(header(5, kSession, 2, 0)), false},
      {"other session", RelayLink::kClient, 2, 0, frame_bytes(header(5, kSession + 1, 2)), false},
      {"sender is not this seat", RelayLink::kClient, 2, 0, frame_bytes(header(5, kSession, 3)), false},
      {"type 3 seat 0xFFFF", RelayLink::kClient, 2, 0, frame_bytes(header(3, kSession, 0xFFFF)), true},
      {"type 6 seat 0xFFFF", RelayLink::kClient, 2, 0, with_seat(frame_bytes(header(6, kSession, 2)), 0xFFFF), false},
      {"largest frame", RelayLink::kHost, 0, 1, frame_bytes(header(6, kSession, 0), Bytes(1168, 9)), true},
  };
  for (const Case& c : cases) {
    const RelayLink link = bound(c.role, c.seat);
    // An empty frame from the fixtures would let a refusal case pass for the wrong reason.
    ASSERT_EQ(c.frame.empty(), false) << c.name;
    std::uint8_t out[kRelayMaxDatagram];
    const Exact x(c.frame);
    const std::size_t n = link.wrap_data(c.destination, x.data(), x.size(), out, sizeof out);
    EXPECT_EQ(n != 0, c.ok) << c.name;
    if (n != 0) {
      EXPECT_EQ(n, 24 + c.frame.size()) << c.name;
      const auto e = decode_relay_envelope(out, n);
      ASSERT_TRUE(e) << c.name;
      EXPECT_EQ(e->kind, kRelayData) << c.name;
      EXPECT_EQ(e->source_seat, c.seat) << c.name;
      EXPECT_EQ(e->destination_seat, c.destination) << c.name;
      EXPECT_EQ(0, std::memcmp(e->payload, c.frame.data(), c.frame.size())) << c.name;
      EXPECT_EQ(link.wrap_data(c.destination, x.data(), x.size(), out, n - 1), 0u) << c.name;
      // A frame cut by one byte no longer matches the length in its own header, so it must not be
      // sent.
      EXPECT_EQ(link.wrap_data(c.destination, x.data(), x.size() - 1, out, sizeof out), 0u) << c.name;
    }
  }
  const Bytes f = frame_bytes(header(5, kSession, 0));
  std::uint8_t out[kRelayMaxDatagram];
  // Role, destination and frame are all valid here; only the binding is missing.
  EXPECT_EQ(registering(RelayLink::kHost).wrap_data(1, f.data(), f.size(), out, sizeof out), 0u);
  EXPECT_EQ(bound(RelayLink::kHost, 0).wrap_data(1, nullptr, f.size(), out, sizeof out), 0u);
}

// A stand-in for the relay server: it answers registrations with the seat it assigns and passes
// data datagrams on unchanged, as the real relay does. The links talk to it only in bytes.
class FakeRelay {
 public:
  FakeRelay(std::uint64_t session, Bytes host_token, Bytes client_token)
      : session_(session), host_token_(std::move(host_token)), client_token_(std::move(client_token)) {}

  // A datagram from a peer (identified by the test); answers go into that peer's inbox.
  void send(int peer, const std::uint8_t* bytes, std::size_t length) {
    const auto e = decode_relay_envelope(bytes, length);
    if (!e) return;
    if (e->kind == kRelayRegister && e->session_id == session_) {
      const Bytes token(e->payload, e->payload + e->payload_length);
      std::uint16_t seat;
      if (token == host_token_) {
        seat = 0;
      } else if (token == client_token_) {
        // Clients get seats in the order they register, starting at 1, which leaves seat 0 to the
        // host. Registering again would take a further seat.
        seat = next_client_seat_++;
      } else {
        // A wrong token gets no answer at all, so the peer's inbox stays empty and receive returns
        // false.
        return;
      }
      seats_[seat] = peer;
      inbox_[peer].push_back(envelope_bytes(kRelayBound, session_, seat, seat));
    } else if (e->kind == kRelayData) {
      for (const auto& [seat, to] : seats_) {
        // A datagram for all seats is spread only when its source is seat 0, and it skips the
        // host: from 0 to 0xFFFF with seats 0 and 1 taken, it reaches seat 1 alone.
        if (seat == e->destination_seat || (e->destination_seat == kRelaySeatAll && e->source_seat == 0 && seat != 0)) {
          inbox_[to].emplace_back(bytes, bytes + length);
        }
      }
    }
  }

  bool receive(int peer, Bytes& out) {
    auto& q = inbox_[peer];
    // On an empty inbox the caller's buffer keeps its old content, so the result has to be checked
    // before using it.
    if (q.empty()) return false;
    out = std::move(q.front());
    q.pop_front();
    return true;
  }

 private:
  std::uint64_t session_;
  Bytes host_token_, client_token_;
  std::uint16_t next_client_seat_ = 1;
  std::map<std::uint16_t, int> seats_;
  std::map<int, std::deque<Bytes>> inbox_;
};

TEST(RelayLink, HostAndClientThroughARelay) {
  const Bytes host_token = {'h', 'o', 's', 't'};
  FakeRelay relay(kSession, host_token, kToken);
  RelayLink host, client;
  ASSERT_TRUE(host.begin_registration(RelayLink::kHost, kSession, host_token.data(), host_token.size()));
  ASSERT_TRUE(client.begin_registration(RelayLink::kClient, kSession, kToken.data(), kToken.size()));

  std::uint8_t out[kRelayMaxDatagram];
  Bytes in;
  // Each link registers and binds through its own peer number. The register datagrams share one
  // buffer, which works because the relay handles the bytes before send returns.
  for (auto [peer, link] : {std::pair{0, &host}, std::pair{1, &client}}) {
    const std::size_t n = link->build_register_datagram(out, sizeof out);
    relay.send(peer, out, n);
    ASSERT_TRUE(relay.receive(peer, in));
    ASSERT_TRUE(link->accept_bound_reply(in.data(), in.size()));
  }
  EXPECT_EQ(host.seat, 0);
  EXPECT_EQ(client.seat, 1);

  // Host broadcasts, client answers.
  const Bytes to_all = frame_bytes(header(kFrameTypeReport, kSession, 0), Bytes(12, 1));
  // wrap_data fills the buffer while the arguments are evaluated, before send reads it. A refusal
  // would give length 0, which the relay drops, and the receive below would fail.
  relay.send(0, out, host.wrap_data(kRelaySeatAll, to_all.data(), to_all.size(), out, sizeof out));
  ASSERT_TRUE(relay.receive(1, in));
  auto got = client.accept_data(in.data(), in.size());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->source_seat, 0);
  // The frame points into the received buffer, so it has to be compared before the next receive
  // replaces that buffer's content.
  EXPECT_EQ(Bytes(got->frame, got->frame + got->length), to_all);

  const Bytes reply = frame_bytes(header(kFrameTypeReport, kSession, 1), Bytes(12, 2));
  relay.send(1, out, client.wrap_data(0, reply.data(), reply.size(), out, sizeof out));
  ASSERT_TRUE(relay.receive(0, in));
  got = host.accept_data(in.data(), in.size());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->source_seat, 1);
  EXPECT_EQ(Bytes(got->frame, got->frame + got->length), reply);
}

}  // namespace relay_link_test
}  // namespace
