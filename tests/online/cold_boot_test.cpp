// The process's pre-boot relay against a peer the test plays itself, with hand-built frames, on
// the loopback test relay. The handshake's clock is a manual one; every wait on the network is
// bounded (relaytest::eventually).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "online/boot_relay.h"
#include "online/game_frame.h"
#include "online/lockstep_session.h"
#include "online/match_seed.h"
#include "online/online_io.h"
#include "online/relay_link.h"
#include "online/relay_session.h"
#include "runtime/clock.h"
#include "tests/online/cold_boot_fixtures.h"
#include "tests/online/test_relay.h"
#include "tests/support/console_memory.h"
#include "tests/support/manual_clock.h"
#include "tests/support/temp_dir.h"

namespace {
namespace cold_boot_test {

using coldboottest::cold_boot_frame;
using relaytest::Bytes;
using relaytest::eventually;
using relaytest::TestRelay;
using velk::ColdBootMessage;
using velk::kDefaultMatchSeed;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr std::uint64_t kSession = 0x0BADF00D12345678ull;
constexpr std::uint64_t kOtherSession = 0x0BADF00D12345679ull;
const std::uint32_t kNonce = velk::cold_boot_nonce(kSession);
const Bytes kHostToken = {'h', 'o', 's', 't', '-', '1'};
const Bytes kClientToken = {'c', 'l', 'i', 'e', 'n', 't', '-', '1'};
const Bytes kIntruderToken = {'c', 'l', 'i', 'e', 'n', 't', '-', '2'};

constexpr const char* kBinding = "Binding to gameplay relay before boot...";
constexpr const char* kHostBound = "Relay bound; waiting for joining player before boot...";
constexpr const char* kClientBound = "Relay bound; negotiating synchronized cold boot...";
constexpr const char* kJoined = "Player joined; agreeing on cold-boot seed...";
constexpr const char* kAccepted = "Seed accepted; waiting for synchronized start...";
constexpr const char* kStarting = "Synchronized cold boot starting.";
constexpr const char* kBindTimedOut = "The gameplay relay did not answer; the game starts offline.";

struct Received {
  std::uint16_t source = 0;
  velk::GameFrameHeader header;
  ColdBootMessage message;
};

// The other machine: its own relay session, and its socket for datagrams the session would
// refuse to send.
class Peer {
 public:
  Peer(TestRelay& relay, const Bytes& token, bool host) : relay_(relay), io_("127.0.0.1", relay.port()), session_(io_) {
    EXPECT_TRUE(session_.open());
    EXPECT_TRUE(session_.register_token(host, kSession, token));
    EXPECT_TRUE(eventually([&] { return session_.await_bound(); }));
  }

  std::uint16_t seat() const { return session_.bound_seat(); }

  void send(std::uint8_t step, std::uint32_t seed, const velk::SessionSettings& settings = {}) {
    EXPECT_TRUE(session_.send(seat() == 0 ? 1 : 0,
                              cold_boot_frame(kSession, seat(), step, seed, kNonce, velk::kColdBootMessageSize, 1, settings)));
  }
  // A data envelope from this seat, whatever the frame inside holds.
  void send_raw(std::uint16_t destination, const Bytes& frame, std::uint64_t session = kSession) {
    EXPECT_TRUE(io_.send(wiretest::envelope_bytes(velk::kRelayData, session, seat(), destination, frame)));
  }

  // Returns once the relay has forwarded everything sent to it before this call.
  void settle() {
    const std::size_t seen = relay_.received();
    const std::uint8_t junk[] = {0};
    ASSERT_TRUE(io_.send(junk));
    ASSERT_TRUE(eventually([&] { return relay_.received() > seen; }));
  }

  // Everything received so far, after waiting for at least `count` frames.
  const std::vector<Received>& collect(std::size_t count) {
    EXPECT_TRUE(eventually([&] {
      drain();
      return got_.size() >= count;
    })) << got_.size() << " of " << count;
    settle();
    drain();
    return got_;
  }

 private:
  void drain() {
    std::uint8_t frame[1200];
    std::uint16_t source = 0;
    for (std::size_t n; (n = session_.receive(frame, source)) != 0;) {
      const auto h = velk::decode_game_frame(frame, n);
      ASSERT_TRUE(h);
      ASSERT_EQ(n, 50u);
      const auto m = velk::decode_cold_boot_message(frame + 32, n - 32);
      ASSERT_TRUE(m);
      got_.push_back({source, *h, *m});
    }
  }

  TestRelay& relay_;
  velk::UdpOnlineIo io_;
  velk::RelaySession session_;
  std::vector<Received> got_;
};

class ColdBoot : public ::testing::Test {
 protected:
  void SetUp() override {
    velk::reset_boot_relay();
    tessim::set_clock(&clock_);
    ASSERT_TRUE(relay_.ok());
    relay_.add_token(kHostToken, kSession, TestRelay::Role::kHost);
    relay_.add_token(kClientToken, kSession, TestRelay::Role::kClient);
    relay_.add_token(kIntruderToken, kSession, TestRelay::Role::kClient);
  }
  void TearDown() override {
    velk::reset_boot_relay();
    tessim::set_clock(nullptr);
  }

  bool bind(bool host, std::uint64_t session = kSession, const Bytes& token = {}, std::string relay_host = "127.0.0.1",
            const velk::SessionSettings& own = {}) {
    const Bytes& t = !token.empty() ? token : (host ? kHostToken : kClientToken);
    return velk::bind_boot_relay(host, session, {relay_host, relay_.port()}, t, "LOBBY-9", host ? "s3cret" : "", own);
  }
  // One step, remembering each new status text.
  void step() {
    velk::step_cold_boot_negotiation();
    const std::string status = velk::boot_relay_status();
    if (statuses_.empty() || statuses_.back() != status) statuses_.push_back(status);
  }
  bool step_until(const std::function<bool()>& done) {
    return eventually([&] {
      step();
      return done();
    });
  }
  bool step_until_status(const char* status) {
    return step_until([&] { return velk::boot_relay_status() == status; });
  }
  void bind_and_wait(bool host, const velk::SessionSettings& own = {}) {
    ASSERT_TRUE(bind(host, kSession, {}, "127.0.0.1", own));
    statuses_.push_back(velk::boot_relay_status());
    ASSERT_TRUE(step_until_status(host ? kHostBound : kClientBound));
  }

  testsupport::ManualClock clock_{5'000'000'000};
  TestRelay relay_;
  std::vector<std::string> statuses_;
};

// Every frame the boot relay sent: type 7, flags 5, its session and bound seat, numbered from 1.
void expect_frames_of(const std::vector<Received>& got, std::uint16_t sender) {
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].source, sender);
    EXPECT_EQ(got[i].header.type, 7);
    EXPECT_EQ(got[i].header.flags, 5);
    EXPECT_EQ(got[i].header.session_id, kSession);
    EXPECT_EQ(got[i].header.sender_seat, sender);
    EXPECT_EQ(got[i].header.sequence, i + 1);
    EXPECT_EQ(got[i].header.word_a, 0u);
    EXPECT_EQ(got[i].header.word_b, 0u);
    EXPECT_EQ(got[i].message.nonce, kNonce);
  }
}

std::vector<std::uint8_t> steps_of(const std::vector<Received>& got) {
  std::vector<std::uint8_t> steps;
  for (const Received& r : got) steps.push_back(r.message.step);
  return steps;
}

TEST_F(ColdBoot, BindingNeedsASessionATokenAndNoBoundRelay) {
  EXPECT_EQ(velk::boot_relay_status(), "Offline");
  EXPECT_FALSE(bind(true, 0));
  EXPECT_FALSE(velk::bind_boot_relay(true, kSession, {"127.0.0.1", relay_.port()}, {}, "L", "S"));
  EXPECT_FALSE(bind(true, kSession, kHostToken, ""));  // a transport that cannot open
  EXPECT_EQ(velk::boot_relay_status(), "Offline");
  EXPECT_EQ(velk::synchronized_boot_state(), (velk::SynchronizedBootState{0, false}));
  EXPECT_FALSE(velk::boot_display_hold_active());

  // The first binding holds the display; a second one fails and the first goes on.
  ASSERT_TRUE(bind(true));
  EXPECT_EQ(velk::synchronized_boot_state(), (velk::SynchronizedBootState{kDefaultMatchSeed, true}));
  EXPECT_TRUE(velk::boot_display_hold_active());
  EXPECT_FALSE(velk::synchronized_boot_started());
  EXPECT_FALSE(bind(false, kOtherSession, kClientToken));
  EXPECT_FALSE(bind(true));
  ASSERT_TRUE(step_until_status(kHostBound));
  Peer client(relay_, kClientToken, false);
  client.send(velk::kColdBootHello, 0);
  EXPECT_TRUE(step_until_status(kJoined));
  velk::release_boot_display_hold();
  EXPECT_FALSE(velk::boot_display_hold_active());
  EXPECT_TRUE(velk::synchronized_boot_state().active);
}

TEST_F(ColdBoot, HostOffersItsSeedAfterTheHelloAndStartsOnItsAcceptance) {
  bind_and_wait(true);
  Peer client(relay_, kClientToken, false);
  Peer intruder(relay_, kIntruderToken, false);
  ASSERT_EQ(client.seat(), 1);
  ASSERT_EQ(intruder.seat(), 2);

  // Nothing is offered before the hello.
  for (int i = 0; i < 20; ++i) {
    clock_.advance_ms(10);
    step();
  }

  // None of these is a hello the host takes, nor an acceptance.
  const std::uint8_t hello = velk::kColdBootHello;
  Bytes wrong_check = cold_boot_frame(kSession, 1, hello, 0, kNonce);
  wrong_check.back() ^= 1;
  intruder.send(hello, 0);
  client.send(velk::kColdBootSeedOffer, kDefaultMatchSeed);
  client.send(velk::kColdBootSeedAccepted, kDefaultMatchSeed);  // before any hello
  client.send_raw(0, cold_boot_frame(kSession, 1, hello, 0, kNonce ^ 1));
  client.send_raw(0, cold_boot_frame(kOtherSession, 1, hello, 0, velk::cold_boot_nonce(kOtherSession)), kOtherSession);
  client.send_raw(0, cold_boot_frame(kOtherSession, 1, hello, 0, kNonce));
  client.send_raw(0, wrong_check);
  client.send_raw(0, cold_boot_frame(kSession, 2, hello, 0, kNonce));
  client.send_raw(0, cold_boot_frame(kSession, 1, hello, 0, kNonce, 13));
  client.send_raw(0, cold_boot_frame(kSession, 1, hello, 0, kNonce, 15));
  client.settle();
  intruder.settle();
  for (int i = 0; i < 12; ++i) step();
  clock_.advance_ms(50);
  step();
  EXPECT_EQ(velk::boot_relay_status(), kHostBound);
  EXPECT_FALSE(velk::synchronized_boot_started());

  // After the hello: one offer of the host's seed per 50 ms, numbered from the first frame sent.
  client.send(hello, 0);
  ASSERT_TRUE(step_until_status(kJoined));
  for (std::size_t n = 1; n <= 3; ++n) {
    clock_.advance_ms(49);
    step();
    EXPECT_EQ(client.collect(n - 1).size(), n - 1);
    clock_.advance_ms(1);
    step();
    const auto& got = client.collect(n);
    ASSERT_EQ(got.size(), n);
    EXPECT_EQ(got.back().message.step, velk::kColdBootSeedOffer);
    EXPECT_EQ(got.back().message.seed, kDefaultMatchSeed);
  }

  // An acceptance of another seed starts nothing; the right one sends the start 16 times.
  client.send(velk::kColdBootSeedAccepted, kDefaultMatchSeed + 1);
  client.settle();
  step();
  step();
  EXPECT_FALSE(velk::synchronized_boot_started());
  client.send(velk::kColdBootSeedAccepted, kDefaultMatchSeed);
  ASSERT_TRUE(step_until([] { return velk::synchronized_boot_started(); }));
  const auto& got = client.collect(3 + 16);
  ASSERT_EQ(got.size(), 3u + 16u);
  expect_frames_of(got, 0);
  for (std::size_t i = 3; i < got.size(); ++i) {
    EXPECT_EQ(got[i].message.step, velk::kColdBootStart) << i;
    EXPECT_EQ(got[i].message.seed, kDefaultMatchSeed) << i;
  }
  EXPECT_TRUE(intruder.collect(0).empty());

  // Started: stepping sends nothing more.
  clock_.advance_ms(200);
  step();
  EXPECT_EQ(client.collect(0).size(), 3u + 16u);
  EXPECT_EQ(statuses_, (std::vector<std::string>{kBinding, kHostBound, kJoined, kStarting}));
}

TEST_F(ColdBoot, ClientAdoptsTheOfferedSeedAndStartsOnTheStartStep) {
  Peer host(relay_, kHostToken, true);
  bind_and_wait(false);

  // A hello per 50 ms until the offer; a start before it is ignored.
  EXPECT_EQ(host.collect(1).size(), 1u);
  clock_.advance_ms(49);
  step();
  EXPECT_EQ(host.collect(1).size(), 1u);
  clock_.advance_ms(1);
  step();
  EXPECT_EQ(host.collect(2).size(), 2u);
  host.send(velk::kColdBootStart, kDefaultMatchSeed);
  host.settle();
  step();
  EXPECT_FALSE(velk::synchronized_boot_started());
  EXPECT_FALSE(velk::take_boot_relay());

  // Whatever seed is offered is the agreed one, visible before the start, and accepted at once.
  host.send(velk::kColdBootSeedOffer, 0x12345678u);
  ASSERT_TRUE(step_until_status(kAccepted));
  EXPECT_EQ(velk::synchronized_boot_state(), (velk::SynchronizedBootState{0x12345678u, true}));
  EXPECT_EQ(host.collect(3).size(), 3u);
  clock_.advance_ms(50);
  step();
  const auto& got = host.collect(4);
  ASSERT_EQ(got.size(), 4u);
  expect_frames_of(got, 1);
  EXPECT_EQ(steps_of(got), (std::vector<std::uint8_t>{1, 1, 3, 3}));
  EXPECT_EQ(got[2].message.seed, 0x12345678u);
  EXPECT_EQ(got[3].message.seed, 0x12345678u);

  // A start for another seed does not start it; the agreed seed's does.
  host.send(velk::kColdBootStart, kDefaultMatchSeed);
  host.settle();
  step();
  EXPECT_FALSE(velk::synchronized_boot_started());
  EXPECT_FALSE(velk::take_boot_relay());
  host.send(velk::kColdBootStart, 0x12345678u);
  ASSERT_TRUE(step_until([] { return velk::synchronized_boot_started(); }));
  EXPECT_EQ(statuses_, (std::vector<std::string>{kBinding, kClientBound, kAccepted, kStarting}));
}

TEST_F(ColdBoot, TheStartedRelayIsTakenOnceWithItsSessionAndSeed) {
  bind_and_wait(true);
  Peer client(relay_, kClientToken, false);
  client.send(velk::kColdBootHello, 0);
  ASSERT_TRUE(step_until_status(kJoined));
  client.send(velk::kColdBootSeedAccepted, kDefaultMatchSeed);
  ASSERT_TRUE(step_until([] { return velk::synchronized_boot_started(); }));

  auto taken = velk::take_boot_relay();
  ASSERT_TRUE(taken);
  EXPECT_FALSE(velk::take_boot_relay());
  EXPECT_EQ(taken->session_id, kSession);
  EXPECT_EQ(taken->seed, kDefaultMatchSeed);
  EXPECT_TRUE(taken->as_host);
  EXPECT_EQ(taken->lobby_id, "LOBBY-9");
  EXPECT_EQ(taken->host_secret, "s3cret");
  ASSERT_TRUE(taken->transport && taken->session);
  EXPECT_EQ(taken->session->bound_seat(), 0);
  // The boot state stays; the relay itself has gone.
  EXPECT_TRUE(velk::synchronized_boot_started());
  EXPECT_EQ(velk::synchronized_boot_state(), (velk::SynchronizedBootState{kDefaultMatchSeed, true}));
  EXPECT_EQ(velk::boot_relay_status(), "Offline");

  // The taken session is still bound and carries frames both ways.
  client.send(velk::kColdBootHello, 0);
  std::uint8_t frame[1200];
  std::uint16_t source = 0;
  EXPECT_TRUE(eventually([&] { return taken->session->receive(frame, source) == 50 && source == 1; }));
  EXPECT_TRUE(taken->session->send(1, cold_boot_frame(kSession, 0, velk::kColdBootStart, 1, kNonce)));
  EXPECT_EQ(client.collect(17).size(), 17u);
}


// A joiner whose every start message was lost (a burst of loss as the host started) goes on
// sending its acceptance; the host's lockstep session, which has taken the relay over by then,
// answers an acceptance of the agreed seed and settings with the start again, so that the joiner
// starts too instead of waiting for good while the host's session times out.
TEST_F(ColdBoot, AJoinerThatLostTheStartGetsItAgainFromTheHostsSession) {
  const velk::SessionSettings hosts{true};
  bind_and_wait(true, hosts);
  Peer client(relay_, kClientToken, false);
  client.send(velk::kColdBootHello, 0);
  ASSERT_TRUE(step_until_status(kJoined));
  relay_.set_filter([](std::uint16_t source, const std::uint8_t*, std::size_t) { return source == 0; });
  client.send(velk::kColdBootSeedAccepted, kDefaultMatchSeed, hosts);
  ASSERT_TRUE(step_until([] { return velk::synchronized_boot_started(); }));
  ASSERT_TRUE(relay_.settle());
  relay_.set_filter({});
  ASSERT_TRUE(client.collect(0).empty());

  testsupport::ConsoleMemory mem;
  testsupport::TempDir dir;
  std::recursive_mutex mutex;
  velk::LockstepSession session(mutex, mem.rdram(), dir.path(), &clock_);
  ASSERT_TRUE(session.adopt_boot_relay());
  const auto receive = [&] {
    auto held = session.lock();
    session.receive_frames();
  };
  // Acceptances of another seed or other settings are not answered.
  client.send(velk::kColdBootSeedAccepted, kDefaultMatchSeed + 1, hosts);
  client.send(velk::kColdBootSeedAccepted, kDefaultMatchSeed, {false});
  client.settle();
  receive();
  client.settle();
  EXPECT_TRUE(client.collect(0).empty());
  client.send(velk::kColdBootSeedAccepted, kDefaultMatchSeed, hosts);
  ASSERT_TRUE(eventually([&] {
    receive();
    return client.collect(0).size() == 1;
  }));
  const Received& start = client.collect(1).front();
  EXPECT_EQ(start.source, 0);
  EXPECT_EQ(start.message.step, velk::kColdBootStart);
  EXPECT_EQ(start.message.seed, kDefaultMatchSeed);
  EXPECT_EQ(start.message.settings, velk::kColdBootExtendedVisibility);
  EXPECT_EQ(session.local_seat(), 0);
}


// The host's session settings go with its seed: the joiner plays with them (whatever its own),
// echoes them in its acceptance, and starts only on a start that names them.
TEST_F(ColdBoot, TheJoinerTakesTheHostsSettingsWithTheSeed) {
  const velk::SessionSettings hosts{true};
  Peer host(relay_, kHostToken, true);
  bind_and_wait(false, {false});
  EXPECT_EQ(velk::synchronized_boot_state().settings, (velk::SessionSettings{false}));
  host.send(velk::kColdBootSeedOffer, 0x42u, hosts);
  ASSERT_TRUE(step_until_status(kAccepted));
  EXPECT_EQ(velk::synchronized_boot_state(), (velk::SynchronizedBootState{0x42u, true, hosts}));
  const auto& got = host.collect(2);
  ASSERT_EQ(got.back().message.step, velk::kColdBootSeedAccepted);
  EXPECT_EQ(got.back().message.settings, velk::kColdBootExtendedVisibility);
  host.send(velk::kColdBootStart, 0x42u, {false});
  host.settle();
  step();
  EXPECT_FALSE(velk::synchronized_boot_started()) << "a start that names other settings";
  host.send(velk::kColdBootStart, 0x42u, hosts);
  ASSERT_TRUE(step_until([] { return velk::synchronized_boot_started(); }));
}

// The host offers its own settings and starts only on an acceptance that echoes them.
TEST_F(ColdBoot, TheHostOffersItsSettingsAndStartsOnlyWhenTheyComeBack) {
  const velk::SessionSettings hosts{true};
  bind_and_wait(true, hosts);
  Peer client(relay_, kClientToken, false);
  client.send(velk::kColdBootHello, 0, {false});
  ASSERT_TRUE(step_until_status(kJoined));
  clock_.advance_ms(50);
  step();
  const auto& got = client.collect(1);
  EXPECT_EQ(got.back().message.step, velk::kColdBootSeedOffer);
  EXPECT_EQ(got.back().message.settings, velk::kColdBootExtendedVisibility);
  client.send(velk::kColdBootSeedAccepted, kDefaultMatchSeed, {false});
  client.settle();
  step();
  EXPECT_FALSE(velk::synchronized_boot_started()) << "an acceptance of other settings";
  client.send(velk::kColdBootSeedAccepted, kDefaultMatchSeed, hosts);
  ASSERT_TRUE(step_until([] { return velk::synchronized_boot_started(); }));
  EXPECT_EQ(velk::synchronized_boot_state().settings, hosts);
}

// A peer of the handshake's first version (14 bytes, no settings) never boots with this one; the
// status tells the player why.
TEST_F(ColdBoot, APeerOfTheOlderVersionIsToldApart) {
  bind_and_wait(true);
  Peer client(relay_, kClientToken, false);
  Bytes hello = {1, velk::kColdBootHello, 0, 0, 0, 0};
  for (int shift = 24; shift >= 0; shift -= 8) hello.push_back(static_cast<std::uint8_t>(kNonce >> shift));
  const std::uint32_t check = ((kNonce << 7) | (kNonce >> 25)) ^ velk::kColdBootHello ^ velk::kColdBootCheckKey;
  for (int shift = 24; shift >= 0; shift -= 8) hello.push_back(static_cast<std::uint8_t>(check >> shift));
  client.send_raw(0, wiretest::frame_bytes(wiretest::header(velk::kFrameTypeReport, kSession, 1, 5), hello));
  ASSERT_TRUE(step_until_status(
      "The other player runs another version of Velkor; both need the same version to play online."));
  clock_.advance_ms(200);
  step();
  EXPECT_TRUE(client.collect(0).empty()) << "no seed offer";
  EXPECT_FALSE(velk::synchronized_boot_started());
}

// The relay loses the first registration, or its first bound reply: stepping sends the
// registration again once an interval of the handshake's clock has passed, not before, and binds
// with it, host and joiner alike (the joiner's hello then goes out).
TEST_F(ColdBoot, ALostRegistrationOrBoundReplyIsSentAgainUntilBound) {
  struct Case {
    bool host;
    bool reply;  // the bound reply is lost, not the registration
  };
  for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
    SCOPED_TRACE(std::string(c.host ? "host, " : "joiner, ") + (c.reply ? "bound reply lost" : "registration lost"));
    velk::reset_boot_relay();
    statuses_.clear();
    TestRelay lossy;
    ASSERT_TRUE(lossy.ok());
    lossy.add_token(kHostToken, kSession, TestRelay::Role::kHost);
    lossy.add_token(kClientToken, kSession, TestRelay::Role::kClient);
    std::optional<Peer> host;
    if (!c.host) host.emplace(lossy, kHostToken, true);
    std::atomic<int> lost{0};
    lossy.set_binding_filter([&](bool reply, std::uint64_t) { return reply == c.reply && lost++ == 0; });
    ASSERT_TRUE(velk::bind_boot_relay(c.host, kSession, {"127.0.0.1", lossy.port()}, c.host ? kHostToken : kClientToken,
                                      "LOBBY-9", ""));
    ASSERT_TRUE(step_until([&] { return lossy.binding_drops() == 1; }));
    clock_.advance_ns(velk::kRelayRegisterResendNs - 1'000'000);
    for (int i = 0; i < 5; ++i) step();
    ASSERT_TRUE(lossy.settle());
    EXPECT_EQ(lossy.registrations(), c.host ? 1u : 2u) << "the joiner's and the host peer's";
    EXPECT_EQ(velk::boot_relay_status(), kBinding);

    clock_.advance_ms(1);
    ASSERT_TRUE(step_until_status(c.host ? kHostBound : kClientBound));
    EXPECT_EQ(lossy.registrations(), c.host ? 2u : 3u);
    if (host) EXPECT_EQ(host->collect(1).at(0).message.step, velk::kColdBootHello);
  }
}

// A relay that never answers: the registration goes again every interval until the binding's
// time-out, which ends it with a line and a status that says so; nothing is sent after it.
TEST_F(ColdBoot, AnUnansweredRegistrationEndsTheBindingAfterItsTimeOut) {
  relay_.set_silent(true);
  ASSERT_TRUE(bind(true));
  const std::uint64_t bound_at = clock_.now_ns();
  CaptureStderr();
  step();
  while (clock_.now_ns() - bound_at + velk::kRelayRegisterResendNs < velk::kRelayBindWaitNs) {
    clock_.advance_ns(velk::kRelayRegisterResendNs);
    step();
  }
  clock_.set_ns(bound_at + velk::kRelayBindWaitNs - 1);
  step();
  EXPECT_EQ(velk::boot_relay_status(), kBinding);
  ASSERT_TRUE(relay_.settle());
  const std::size_t sent = relay_.registrations();
  EXPECT_EQ(sent, velk::kRelayBindWaitNs / velk::kRelayRegisterResendNs);
  EXPECT_EQ(GetCapturedStderr(), "");

  CaptureStderr();
  clock_.advance_ns(1);
  step();
  EXPECT_EQ(velk::boot_relay_status(), kBindTimedOut);
  EXPECT_EQ(GetCapturedStderr(), "Synchronized cold boot: relay binding timed out after 10 s (" +
                                     std::to_string(sent) + " registrations sent, none answered); the game starts offline\n");
  CaptureStderr();
  for (int i = 0; i < 8; ++i) {
    clock_.advance_ms(500);
    step();
  }
  ASSERT_TRUE(relay_.settle());
  EXPECT_EQ(relay_.registrations(), sent);
  EXPECT_EQ(GetCapturedStderr(), "") << "said once";
  EXPECT_EQ(velk::boot_relay_status(), kBindTimedOut);
  // The game then boots as offline play: no display hold, no seed of a match, no relay to adopt.
  EXPECT_TRUE(velk::synchronized_boot_started());
  EXPECT_FALSE(velk::synchronized_boot_state().active);
  EXPECT_FALSE(velk::boot_display_hold_active());
  EXPECT_FALSE(velk::take_boot_relay());
}

}  // namespace cold_boot_test
}  // namespace
