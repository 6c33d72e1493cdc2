#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "online/online_io.h"
#include "online/relay_link.h"
#include "online/relay_session.h"
#include "tests/online/net_fixtures.h"
#include "tests/online/test_relay.h"

namespace {
namespace relay_session_test {

using relaytest::Bytes;
using relaytest::eventually;
using relaytest::game_frame;
using relaytest::TestRelay;
using velk::RelaySession;
using velk::UdpOnlineIo;

constexpr std::uint64_t kSession = 0x1122334455667788ull;
constexpr std::uint16_t kAll = 0xFFFF;

// A transport that records what the session does with it.
class FakeIo : public velk::OnlineIo {
 public:
  bool open_result = true;
  bool send_result = true;
  int opens = 0, closes = 0, receives = 0;
  std::vector<Bytes> sent;
  std::deque<Bytes> incoming;

  bool open() override { return ++opens, open_result; }
  void close() override { ++closes; }
  bool send(std::span<const std::uint8_t> d) override {
    sent.emplace_back(d.begin(), d.end());
    return send_result;
  }
  std::size_t receive(std::span<std::uint8_t> buffer) override {
    ++receives;
    if (incoming.empty()) return 0;
    const Bytes d = incoming.front();
    incoming.pop_front();
    const std::size_t n = std::min(d.size(), buffer.size());
    std::copy_n(d.begin(), n, buffer.begin());
    return n;
  }
};

const Bytes kToken = {'h', 'o', 's', 't', '-', 't', 'o', 'k'};

TEST(RelaySessionStates, OpenAndRegisterPreconditions) {
  FakeIo io;
  RelaySession s(io);
  EXPECT_EQ(s.state(), RelaySession::kIdle);
  EXPECT_EQ(s.bound_seat(), 0xFFFF);
  EXPECT_FALSE(s.register_token(true, kSession, kToken));  // before open
  EXPECT_EQ(s.state(), RelaySession::kIdle);
  EXPECT_TRUE(io.sent.empty());

  ASSERT_TRUE(s.open());
  EXPECT_FALSE(s.open());
  EXPECT_EQ(s.state(), RelaySession::kOpened);
  EXPECT_EQ(io.opens, 1);

  const Bytes too_long(velk::kRelayTokenMax + 1, 'x');
  for (const Bytes& bad : {Bytes{}, too_long}) {
    SCOPED_TRACE(bad.size());
    EXPECT_FALSE(s.register_token(false, kSession, bad));
    EXPECT_EQ(s.state(), RelaySession::kOpened);
  }
  EXPECT_TRUE(io.sent.empty());

  // Reading is not the business of these states.
  std::uint8_t buffer[64];
  std::uint16_t seat = 77;
  io.incoming.push_back(wiretest::envelope_bytes(velk::kRelayBound, kSession, 0, 0));
  EXPECT_FALSE(s.await_bound());
  EXPECT_EQ(s.receive(buffer, seat), 0u);
  EXPECT_EQ(io.receives, 0);
  EXPECT_FALSE(s.send(0, game_frame(kSession, 0, 4)));

  ASSERT_TRUE(s.register_token(true, kSession, kToken));
  EXPECT_EQ(s.state(), RelaySession::kRegistrationSent);
  ASSERT_EQ(io.sent.size(), 1u);
  EXPECT_EQ(io.sent[0], wiretest::envelope_bytes(velk::kRelayRegister, kSession, 0xFFFF, 0, kToken));
  EXPECT_FALSE(s.register_token(true, kSession, kToken));  // no second registration
  EXPECT_EQ(s.receive(buffer, seat), 0u);                  // receive before binding reads nothing
  EXPECT_EQ(io.receives, 0);
  EXPECT_EQ(s.bound_seat(), 0xFFFF);

  ASSERT_TRUE(s.await_bound());
  EXPECT_EQ(s.state(), RelaySession::kBound);
  EXPECT_EQ(s.bound_seat(), 0);
  EXPECT_FALSE(s.register_token(true, kSession, kToken));
  EXPECT_FALSE(s.await_bound());
  EXPECT_EQ(io.closes, 0);
}

TEST(RelaySessionStates, FailuresLeaveTheSessionFailedUntilClose) {
  {
    FakeIo io;
    io.open_result = false;
    RelaySession s(io);
    EXPECT_FALSE(s.open());
    EXPECT_EQ(s.state(), RelaySession::kFailed);
    EXPECT_FALSE(s.open());  // only close leads back
    EXPECT_FALSE(s.register_token(true, kSession, kToken));
    s.close();
    EXPECT_EQ(s.state(), RelaySession::kIdle);
    EXPECT_EQ(io.closes, 0);  // the session never opened it
    io.open_result = true;
    EXPECT_TRUE(s.open());
  }
  {
    FakeIo io;
    io.send_result = false;
    {
      RelaySession s(io);
      ASSERT_TRUE(s.open());
      EXPECT_FALSE(s.register_token(false, kSession, kToken));
      EXPECT_EQ(s.state(), RelaySession::kFailed);
      EXPECT_EQ(s.bound_seat(), 0xFFFF);
      io.incoming.push_back(wiretest::envelope_bytes(velk::kRelayBound, kSession, 1, 1));
      EXPECT_FALSE(s.await_bound());
      EXPECT_EQ(io.closes, 0);
    }
    EXPECT_EQ(io.closes, 1);  // the destructor closes what the session opened
  }
  {
    // A bound session that is closed sends nothing more.
    FakeIo io;
    RelaySession s(io);
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.register_token(false, kSession, kToken));
    io.incoming.push_back(wiretest::envelope_bytes(velk::kRelayBound, kSession, 4, 4));
    ASSERT_TRUE(s.await_bound());
    EXPECT_EQ(s.bound_seat(), 4);
    ASSERT_TRUE(s.send(0, game_frame(kSession, 4, 8)));
    s.close();
    EXPECT_EQ(io.closes, 1);
    EXPECT_EQ(s.state(), RelaySession::kIdle);
    EXPECT_EQ(s.bound_seat(), 0xFFFF);
    EXPECT_FALSE(s.send(0, game_frame(kSession, 4, 8)));
    EXPECT_EQ(io.sent.size(), 2u);
    s.close();
    EXPECT_EQ(io.closes, 1);
  }
}

// The bound reply is read behind whatever came before it (junk from the relay's address, data that
// overtook it), within one call and a bounded number of datagrams; what follows it stays waiting.
TEST(RelaySessionStates, TheBoundReplyIsFoundBehindOtherDatagramsInOneCall) {
  FakeIo io;
  RelaySession s(io);
  ASSERT_TRUE(s.open());
  ASSERT_TRUE(s.register_token(false, kSession, kToken));
  const std::vector<Bytes> before = {
      Bytes{0},
      Bytes(60, 0xA5),
      wiretest::envelope_bytes(velk::kRelayBound, kSession + 1, 1, 1),
      wiretest::envelope_bytes(velk::kRelayBound, kSession, 1, 2),
      wiretest::envelope_bytes(velk::kRelayData, kSession, 0, 1, game_frame(kSession, 0, 8)),
  };
  io.incoming.assign(before.begin(), before.end());
  io.incoming.push_back(wiretest::envelope_bytes(velk::kRelayBound, kSession, 1, 1));
  const Bytes after = wiretest::envelope_bytes(velk::kRelayData, kSession, 0, 1, game_frame(kSession, 0, 8, 7, 3));
  io.incoming.push_back(after);
  EXPECT_TRUE(s.await_bound());
  EXPECT_EQ(s.bound_seat(), 1);
  ASSERT_EQ(io.incoming.size(), 1u);
  EXPECT_EQ(io.incoming.front(), after);

  // A flood longer than a drain's bound ends the call; the next one goes on.
  RelaySession t(io);
  ASSERT_TRUE(t.open());
  ASSERT_TRUE(t.register_token(false, kSession, kToken));
  io.incoming.clear();
  io.incoming.resize(velk::kRelayDrainDatagrams, Bytes{0});
  io.incoming.push_back(wiretest::envelope_bytes(velk::kRelayBound, kSession, 2, 2));
  EXPECT_FALSE(t.await_bound());
  EXPECT_TRUE(t.await_bound());
  EXPECT_EQ(t.bound_seat(), 2);
}

// A wait for the bound reply sends the registration again at a bounded interval of the caller's
// clock, the same bytes each time, until the reply binds; a resend the transport refuses is tried
// again an interval later and leaves the wait going.
TEST(RelaySessionStates, AnUnansweredRegistrationIsSentAgainAtABoundedIntervalUntilBound) {
  constexpr std::uint64_t kMs = 1'000'000;
  const std::uint64_t t0 = 5'000 * kMs;
  FakeIo io;
  RelaySession s(io);
  ASSERT_TRUE(s.open());
  ASSERT_TRUE(s.register_token(false, kSession, kToken));
  const Bytes registration = io.sent.at(0);
  EXPECT_EQ(s.registrations_sent(), 1u);
  EXPECT_FALSE(s.await_bound(t0));
  EXPECT_FALSE(s.await_bound(t0 + velk::kRelayRegisterResendNs - 1));
  EXPECT_EQ(io.sent.size(), 1u) << "not before the interval";
  EXPECT_FALSE(s.await_bound(t0 + velk::kRelayRegisterResendNs));
  ASSERT_EQ(io.sent.size(), 2u);
  EXPECT_EQ(io.sent[1], registration);
  EXPECT_EQ(s.registrations_sent(), 2u);

  io.send_result = false;
  const std::uint64_t t1 = t0 + 2 * velk::kRelayRegisterResendNs;
  EXPECT_FALSE(s.await_bound(t1));
  EXPECT_EQ(io.sent.size(), 3u);
  EXPECT_EQ(s.state(), RelaySession::kRegistrationSent);
  EXPECT_EQ(s.registrations_sent(), 2u);
  io.send_result = true;
  EXPECT_FALSE(s.await_bound(t1 + 10 * kMs));
  EXPECT_EQ(io.sent.size(), 3u) << "a refused resend waits its interval too";
  EXPECT_FALSE(s.await_bound(t1 + velk::kRelayRegisterResendNs));
  ASSERT_EQ(io.sent.size(), 4u);
  EXPECT_EQ(io.sent[3], registration);

  io.incoming.push_back(wiretest::envelope_bytes(velk::kRelayBound, kSession, 3, 3));
  EXPECT_TRUE(s.await_bound(t1 + velk::kRelayRegisterResendNs + 1));
  EXPECT_EQ(s.bound_seat(), 3);
  EXPECT_FALSE(s.await_bound(t1 + 100 * velk::kRelayRegisterResendNs));
  EXPECT_EQ(io.sent.size(), 4u) << "nothing once bound";
  EXPECT_EQ(s.registrations_sent(), 3u);
}

// A drain reads on past every datagram the link refuses, within one call: each frame behind the
// refused ones is taken in order, each refusal counted by its reason and said at once for a
// reason's first, then at most once per period with the count since its last line.
TEST(RelaySessionDrain, ReadsPastRefusedDatagramsCountsThemAndSaysThemAtABoundedRate) {
  FakeIo io;
  RelaySession s(io);
  ASSERT_TRUE(s.open());
  ASSERT_TRUE(s.register_token(false, kSession, kToken));
  io.incoming.push_back(wiretest::envelope_bytes(velk::kRelayBound, kSession, 1, 1));
  ASSERT_TRUE(s.await_bound());

  const std::vector<Bytes> refused = relaytest::refused_datagrams(kSession, 1);
  const std::vector<velk::RelayRefusal> reasons = {
      velk::RelayRefusal::kEnvelope,     velk::RelayRefusal::kNotData,    velk::RelayRefusal::kSession,
      velk::RelayRefusal::kDestination,  velk::RelayRefusal::kFrame,      velk::RelayRefusal::kFrameSession,
      velk::RelayRefusal::kNotRelayed,   velk::RelayRefusal::kSender,     velk::RelayRefusal::kSource};
  ASSERT_EQ(refused.size(), reasons.size());
  const auto frame = [](std::uint8_t salt) {
    return wiretest::envelope_bytes(velk::kRelayData, kSession, 0, 1, game_frame(kSession, 0, 8, 7, salt));
  };
  struct Line {
    velk::RelayRefusal reason;
    std::uint64_t count, over_ns;
  };
  std::vector<Line> lines;
  const velk::RelayRefusalLog log = [&](velk::RelayRefusal r, std::uint64_t n, std::uint64_t over) {
    lines.push_back({r, n, over});
  };
  std::vector<std::uint8_t> taken;
  const auto take = [&](const std::uint8_t* bytes, std::size_t n, std::uint16_t source) {
    EXPECT_EQ(source, 0);
    ASSERT_EQ(n, velk::kGameFrameHeaderSize + 8);
    taken.push_back(bytes[velk::kGameFrameHeaderSize]);
  };
  std::uint8_t buffer[1200];
  constexpr std::uint64_t kSecond = 1'000'000'000;

  // Three rounds of every refusal with a frame after each; the first drain says each reason once.
  for (std::uint8_t round = 0; round < 3; ++round) {
    for (const Bytes& d : refused) io.incoming.push_back(d);
    io.incoming.push_back(frame(round));
  }
  EXPECT_EQ(s.drain(buffer, 10 * kSecond, log, take), 3u);
  EXPECT_EQ(taken, (std::vector<std::uint8_t>{0, 1, 2}));
  EXPECT_TRUE(io.incoming.empty());
  ASSERT_EQ(lines.size(), reasons.size());
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    SCOPED_TRACE(velk::relay_refusal_name(reasons[i]));
    EXPECT_EQ(lines[i].reason, reasons[i]);
    EXPECT_EQ(lines[i].count, 1u);
    EXPECT_EQ(lines[i].over_ns, 0u);
    EXPECT_EQ(s.refusals().of(reasons[i]), 3u);
  }
  EXPECT_EQ(s.refusals().all(), 27u);

  // A flood of one reason within the period says nothing more; the first drain a period after
  // the last lines says each reason's count since, once, and a quiet drain then says nothing.
  lines.clear();
  for (int i = 0; i < 1000; ++i) io.incoming.push_back(refused[3]);
  EXPECT_EQ(s.drain(buffer, 12 * kSecond, log, take), 0u);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(s.drain(buffer, 15 * kSecond, log, take), 0u);
  ASSERT_EQ(lines.size(), reasons.size());
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    EXPECT_EQ(lines[i].reason, reasons[i]);
    EXPECT_EQ(lines[i].count, i == 3 ? 1002u : 2u);
    EXPECT_EQ(lines[i].over_ns, 5 * kSecond);
  }
  EXPECT_EQ(velk::describe_relay_refusals(lines[3].reason, lines[3].count, lines[3].over_ns),
            "refused 1002 datagrams from the relay in the last 5000 ms: addressed to another seat");
  EXPECT_EQ(velk::describe_relay_refusals(velk::RelayRefusal::kSource, 1, 0),
            "refused 1 datagram from the relay: from a seat that sends this seat no data");
  lines.clear();
  EXPECT_EQ(s.drain(buffer, 60 * kSecond, log, take), 0u);
  EXPECT_TRUE(lines.empty());

  // One call reads a bounded number of datagrams; the rest waits for the next. A frame limit
  // stops it after that many frames.
  for (std::size_t i = 0; i < velk::kRelayDrainDatagrams; ++i) io.incoming.push_back(refused[i % refused.size()]);
  io.incoming.push_back(frame(1));
  io.incoming.push_back(frame(2));
  taken.clear();
  EXPECT_EQ(s.drain(buffer, 61 * kSecond, log, take), 0u);
  EXPECT_EQ(io.incoming.size(), 2u);
  EXPECT_EQ(s.drain(buffer, 61 * kSecond, log, take, 1), 1u);
  EXPECT_EQ(io.incoming.size(), 1u);
  EXPECT_EQ(s.drain(buffer, 61 * kSecond, {}, take), 1u);
  EXPECT_EQ(taken.size(), 2u);
  // A frame the caller's buffer cannot hold is refused as such.
  io.incoming.push_back(frame(3));
  std::uint8_t small[16];
  EXPECT_EQ(s.drain(small, 61 * kSecond, {}, take), 0u);
  EXPECT_EQ(s.refusals().of(velk::RelayRefusal::kTooLarge), 1u);
}

// A session bound through the test relay, with its own transport.
struct Peer {
  UdpOnlineIo io;
  RelaySession session;
  explicit Peer(std::uint16_t port) : io("127.0.0.1", port), session(io) {}
};

bool bind(Peer& p, bool as_host, const Bytes& token, std::uint64_t session = kSession) {
  if (!p.session.open() || !p.session.register_token(as_host, session, token)) return false;
  return eventually([&] { return p.session.await_bound(); });
}

// The next frame that arrives, or an empty result after the bounded wait.
Bytes next_frame(RelaySession& s, std::uint16_t& seat, std::size_t capacity = velk::kRelayMaxDatagram) {
  std::vector<std::uint8_t> buffer(capacity);
  std::size_t got = 0;
  if (!eventually([&] { return (got = s.receive(buffer, seat)) != 0; })) return {};
  buffer.resize(got);
  return buffer;
}

class RelaySessionTraffic : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(relay.ok());
    relay.add_token(host_token, kSession, TestRelay::Role::kHost);
    relay.add_token(client_token, kSession, TestRelay::Role::kClient);
  }
  TestRelay relay;
  const Bytes host_token = {'H', 1, 2, 3};
  const Bytes client_token = {'C', 9, 8, 7, 6};
};

TEST_F(RelaySessionTraffic, HostAndClientsBindAndFramesGoBothWaysByteForByte) {
  Peer host(relay.port()), one(relay.port()), two(relay.port());
  ASSERT_TRUE(bind(host, true, host_token));
  ASSERT_TRUE(bind(one, false, client_token));
  ASSERT_TRUE(bind(two, false, client_token));
  EXPECT_EQ(host.session.bound_seat(), 0);
  EXPECT_EQ(one.session.bound_seat(), 1);
  EXPECT_EQ(two.session.bound_seat(), 2);

  std::uint16_t seat = 99;
  const Bytes to_one = game_frame(kSession, 0, 300, 6, 1);
  ASSERT_TRUE(host.session.send(1, to_one));
  EXPECT_EQ(next_frame(one.session, seat), to_one);
  EXPECT_EQ(seat, 0);

  const Bytes from_one = game_frame(kSession, 1, velk::kRelayMaxPayload - velk::kGameFrameHeaderSize, 5, 2);
  ASSERT_TRUE(one.session.send(0, from_one));
  EXPECT_EQ(next_frame(host.session, seat), from_one);
  EXPECT_EQ(seat, 1);

  const Bytes to_all = game_frame(kSession, 0, 12, 7, 3);
  ASSERT_TRUE(host.session.send(kAll, to_all));
  EXPECT_EQ(next_frame(one.session, seat), to_all);
  EXPECT_EQ(next_frame(two.session, seat), to_all);
  EXPECT_EQ(seat, 0);

  // A frame for seat 2 does not reach seat 1.
  const Bytes to_two = game_frame(kSession, 0, 20, 7, 4);
  ASSERT_TRUE(host.session.send(2, to_two));
  EXPECT_EQ(next_frame(two.session, seat), to_two);
  std::uint8_t buffer[velk::kRelayMaxDatagram];
  EXPECT_EQ(one.session.receive(buffer, seat), 0u);
  // A client cannot address another client or everybody.
  EXPECT_FALSE(one.session.send(2, from_one));
  EXPECT_FALSE(one.session.send(kAll, from_one));
}

TEST_F(RelaySessionTraffic, BoundReplyForAnotherSessionIsDroppedUntilTheRealOneBinds) {
  relay.set_silent(true);
  Peer client(relay.port());
  ASSERT_TRUE(client.session.open());
  ASSERT_TRUE(client.session.register_token(false, kSession, client_token));
  ASSERT_TRUE(eventually([&] { return relay.has_seat(kSession, 1); }));

  const std::vector<Bytes> crafted = {
      wiretest::envelope_bytes(velk::kRelayBound, kSession + 1, 1, 1),  // another session
      wiretest::envelope_bytes(velk::kRelayBound, kSession, 0, 0),      // the host's seat
      wiretest::envelope_bytes(velk::kRelayBound, kSession, 1, 2),      // seats that differ
      game_frame(kSession, 0, 8),                                        // no envelope at all
  };
  for (const Bytes& d : crafted) ASSERT_TRUE(relay.send_raw(kSession, 1, d));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 8 && std::chrono::steady_clock::now() - start < std::chrono::seconds(2); ++i) {
    EXPECT_FALSE(client.session.await_bound());
    EXPECT_EQ(client.session.state(), RelaySession::kRegistrationSent);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  ASSERT_TRUE(relay.send_bound_reply(kSession, 1));
  EXPECT_TRUE(eventually([&] { return client.session.await_bound(); }));
  EXPECT_EQ(client.session.state(), RelaySession::kBound);
  EXPECT_EQ(client.session.bound_seat(), 1);
}

// The relay loses the first register datagram, or its first bound reply: the wait binds with the
// registration sent again one interval later, at the seat the relay gave (a repeated registration
// from the same address keeps it), and not before that interval.
TEST_F(RelaySessionTraffic, ALostRegistrationOrBoundReplyBindsWithTheNextRegistration) {
  for (const bool reply : {false, true}) {
    SCOPED_TRACE(reply ? "bound reply lost" : "registration lost");
    TestRelay lossy;
    ASSERT_TRUE(lossy.ok());
    lossy.add_token(client_token, kSession, TestRelay::Role::kClient);
    std::atomic<int> lost{0};
    lossy.set_binding_filter([&](bool is_reply, std::uint64_t) { return is_reply == reply && lost++ == 0; });
    Peer client(lossy.port());
    ASSERT_TRUE(client.session.open());
    ASSERT_TRUE(client.session.register_token(false, kSession, client_token));
    const std::uint64_t t0 = 7'000'000'000ull;
    ASSERT_TRUE(eventually([&] { return lossy.binding_drops() == 1; }));
    EXPECT_FALSE(client.session.await_bound(t0));
    EXPECT_FALSE(client.session.await_bound(t0 + velk::kRelayRegisterResendNs - 1));
    ASSERT_TRUE(lossy.settle());
    EXPECT_EQ(lossy.registrations(), 1u);
    EXPECT_FALSE(client.session.await_bound());

    EXPECT_TRUE(eventually([&] { return client.session.await_bound(t0 + velk::kRelayRegisterResendNs); }));
    EXPECT_EQ(client.session.bound_seat(), 1);
    EXPECT_EQ(lossy.registrations(), 2u);
    EXPECT_FALSE(lossy.has_seat(kSession, 2)) << "one seat for the one client";
  }
}

TEST_F(RelaySessionTraffic, ReceiveBeforeBindingLeavesTheBoundReplyWaiting) {
  Peer host(relay.port());
  ASSERT_TRUE(host.session.open());
  ASSERT_TRUE(host.session.register_token(true, kSession, host_token));
  ASSERT_TRUE(eventually([&] { return relay.replies() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::uint8_t buffer[velk::kRelayMaxDatagram];
  std::uint16_t seat = 42;
  EXPECT_EQ(host.session.receive(buffer, seat), 0u);
  EXPECT_EQ(seat, 42);
  EXPECT_TRUE(host.session.await_bound());
  EXPECT_EQ(host.session.bound_seat(), 0);
}

TEST_F(RelaySessionTraffic, DatagramsThatDoNotFitAreConsumedAndTheNextFrameArrives) {
  Peer host(relay.port()), client(relay.port());
  ASSERT_TRUE(bind(host, true, host_token));
  ASSERT_TRUE(bind(client, false, client_token));
  std::uint16_t seat = 0;

  // A frame larger than the caller's buffer.
  const Bytes large = game_frame(kSession, 0, 200, 7, 5);
  ASSERT_TRUE(host.session.send(1, large));
  ASSERT_TRUE(eventually([&] { return relay.forwarded() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::uint8_t small[64];
  EXPECT_EQ(client.session.receive(small, seat), 0u);

  // A datagram over the largest relay datagram, truncated by the transport.
  Bytes oversize = wiretest::envelope_bytes(velk::kRelayData, kSession, 0, 1, game_frame(kSession, 0, 1000));
  oversize.resize(velk::kRelayMaxDatagram + 40, 0);
  oversize[20] = 0x04;  // payload length 1,240 (too long for any envelope)
  oversize[21] = 0xD8;
  ASSERT_TRUE(relay.send_raw(kSession, 1, oversize));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(client.session.receive(small, seat), 0u);

  const Bytes next = game_frame(kSession, 0, 16, 7, 6);
  ASSERT_TRUE(host.session.send(1, next));
  EXPECT_EQ(next_frame(client.session, seat, sizeof small), next);
  EXPECT_EQ(seat, 0);
}

TEST_F(RelaySessionTraffic, FailedOpenThenCloseThenOpenAgain) {
  int lookups = 0;
  const std::uint16_t port = relay.port();
  UdpOnlineIo io("127.0.0.1", port, [&](const std::string&, const std::string&) {
    // The first lookup finds nothing; later ones find the relay.
    return ++lookups == 1 ? std::vector<velk::ResolvedAddress>{}
                          : std::vector<velk::ResolvedAddress>{relaytest::loopback_address(port)};
  });
  RelaySession s(io);
  EXPECT_FALSE(s.open());
  EXPECT_EQ(s.state(), RelaySession::kFailed);
  s.close();
  EXPECT_EQ(s.state(), RelaySession::kIdle);
  ASSERT_TRUE(s.open());
  ASSERT_TRUE(s.register_token(true, kSession, host_token));
  ASSERT_TRUE(eventually([&] { return s.await_bound(); }));
  EXPECT_EQ(s.bound_seat(), 0);

  s.close();
  EXPECT_EQ(s.state(), RelaySession::kIdle);
  EXPECT_EQ(s.bound_seat(), 0xFFFF);
  EXPECT_FALSE(io.is_open());
  const std::size_t before = relay.received();
  EXPECT_FALSE(s.send(1, game_frame(kSession, 0, 8)));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(relay.received(), before);
}

TEST_F(RelaySessionTraffic, TheTestRelayDropsWhatItCannotPlace) {
  Peer host(relay.port());
  ASSERT_TRUE(bind(host, true, host_token));
  UdpOnlineIo stranger("127.0.0.1", relay.port());
  ASSERT_TRUE(stranger.open());
  const Bytes frame = game_frame(kSession, 0, 8);
  const std::vector<Bytes> refused = {
      wiretest::envelope_bytes(velk::kRelayRegister, kSession, 0xFFFF, 0, {'n', 'o'}),         // unknown token
      wiretest::envelope_bytes(velk::kRelayRegister, kSession + 1, 0xFFFF, 0, client_token),  // token of another session
      wiretest::envelope_bytes(velk::kRelayData, kSession, 0, 1, frame),    // seat 0 is not the stranger's
      wiretest::envelope_bytes(4, kSession, 0xFFFF, 0),                     // kind 4
      Bytes{'V', 'K', 'R', 'L'},                                            // no envelope
  };
  for (const Bytes& d : refused) ASSERT_TRUE(stranger.send(d));
  ASSERT_TRUE(host.session.send(3, frame));  // nobody holds seat 3
  ASSERT_TRUE(eventually([&] { return relay.dropped() == refused.size() + 1; }));
  EXPECT_EQ(relay.replies(), 1u);  // the host's own
  EXPECT_EQ(relay.forwarded(), 0u);
  std::uint8_t buffer[velk::kRelayMaxDatagram];
  EXPECT_EQ(stranger.receive(buffer), 0u);
}

TEST_F(RelaySessionTraffic, AFaultPlanLosesDuplicatesAndReordersOnlyForwardedData) {
  relay.set_faults({20260101, 0.2, 0.1, 0.1});
  Peer host(relay.port()), client(relay.port());
  ASSERT_TRUE(bind(host, true, host_token));  // registrations and bound replies are never faulted
  ASSERT_TRUE(bind(client, false, client_token));
  constexpr std::uint32_t kFrames = 300;
  std::vector<std::uint32_t> got;
  std::uint8_t buffer[velk::kRelayMaxDatagram];
  std::uint16_t seat = 0;
  auto drain = [&] {
    for (std::size_t n; (n = client.session.receive(buffer, seat)) != 0;)
      got.push_back(velk::decode_game_frame(buffer, n)->sequence);
  };
  // In batches the sockets' buffers hold.
  for (std::uint32_t n = 1; n <= kFrames; ++n) {
    velk::GameFrameHeader h = wiretest::header(7, kSession, 0);
    h.sequence = n;
    ASSERT_TRUE(host.session.send(1, wiretest::frame_bytes(h, Bytes(4, 0))));
    if (n % 10 == 0) {
      ASSERT_TRUE(eventually([&] { return relay.received() == 2 + n; }));
      drain();
    }
  }
  ASSERT_TRUE(eventually([&] {
    drain();
    return got.size() == kFrames - relay.fault_drops() + relay.fault_duplicates();
  })) << got.size() << " arrived";
  EXPECT_GT(relay.fault_drops(), 0u);
  EXPECT_GT(relay.fault_duplicates(), 0u);
  EXPECT_GT(relay.fault_holds(), 0u);
  EXPECT_FALSE(std::is_sorted(got.begin(), got.end()));
  for (std::uint32_t n : got) EXPECT_TRUE(n >= 1 && n <= kFrames) << n;
}

}  // namespace relay_session_test
}  // namespace
