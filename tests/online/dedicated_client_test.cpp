// The dedicated client in the test process: the client against the test relay on 127.0.0.1, an
// authority the test plays with hand-built frames through its own relay session as the session's
// host, a clock the test moves, and a console image in gameplay.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "game/boot/boot.h"
#include "online/dedicated_authority.h"
#include "online/dedicated_client_state.h"
#include "online/gameplay_state.h"
#include "online/state_digest.h"
#include "tests/online/authority_fixtures.h"
#include "tests/online/fake_match.h"
#include "tests/online/net_fixtures.h"
#include "tests/online/wire_fixtures.h"
#include "tests/support/console_memory.h"

namespace {
namespace dedicated_client_test {

using namespace authoritytest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using velk::DedicatedClientState;
using velk::SeatInput;

constexpr std::uint32_t kUnitByte = 0x801AD128 + 0x300;  // inside the first unit, in the state
constexpr std::uint32_t kRandomWord = 0x80114C80;

template <typename F>
auto with_client(F f) {
  DedicatedClientState& s = velk::dedicated_client_state();
  std::lock_guard guard(s.lock);
  return f(s);
}

std::string hex16(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

Bytes capture(const testsupport::ConsoleMemory& mem) {
  Bytes state(velk::kGameplayStateSize);
  EXPECT_TRUE(velk::capture_gameplay_state({mem.rdram(), velk::kRdramSize}, state));
  return state;
}

std::uint64_t digest_of(const Bytes& state) { return velk::state_digest64(state.data(), state.size()); }

// The digest of a state once its random-generator word is `word`.
std::uint64_t digest_with_word(Bytes state, std::uint32_t word) {
  std::memcpy(state.data(), &word, 4);
  return digest_of(state);
}

std::array<SeatInput, 4> inputs_of(std::uint32_t tick) {
  std::array<SeatInput, 4> inputs;
  for (std::uint32_t p = 0; p < 4; ++p) {
    inputs[p] = SeatInput{static_cast<std::uint16_t>(0x1000 * (p + 1) + tick), static_cast<std::int8_t>(p * 40 - 60),
                          static_cast<std::int8_t>(127 - p)};
  }
  return inputs;
}

// The frame start on a game thread of its own, for the cases in which it waits. A thread still
// waiting at the end is released by ending the client.
class GameThread {
 public:
  GameThread(std::uint8_t* rdram, StepClock& clock) : clock_(clock), thread_([this, rdram] {
      velk::apply_live_snapshot(rdram);
      done_ = true;
    }) {}
  ~GameThread() {
    if (!done_) {
      velk::reset_dedicated_client();
      clock_.set_mode(StepClock::Mode::kJump);
    }
    thread_.join();
  }
  bool done() const { return done_; }
  bool finish() { return wait_for([&] { return done(); }); }

 private:
  StepClock& clock_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class DedicatedClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(relay_->ok());
    velk::set_dedicated_client_clock(&clock_);
    clock_.set_mode(StepClock::Mode::kReal);
    prepare_fake_console(mem_.rdram());
    enter_fake_gameplay(mem_.rdram());
    mem_.write_u32(kRandomWord, 0x2468ACE1u);
  }
  void TearDown() override {
    velk::reset_dedicated_client();
    velk::set_dedicated_client_clock(nullptr);
  }

  // The authority bound as the session's host, then the client joined.
  void join() {
    ASSERT_TRUE(authority_.bind());
    std::string error;
    ASSERT_TRUE(velk::join_dedicated_authority(kSession, "127.0.0.1", relay_->port(), token(), error)) << error;
  }
  static Bytes token() { return Bytes(kClientToken.begin(), kClientToken.end()); }
  static std::uint32_t last_sequence() {
    return with_client([](DedicatedClientState& s) { return s.packet_sequence; });
  }
  static std::uint16_t client_relay_seat() {
    return with_client([](DedicatedClientState& s) { return static_cast<std::uint16_t>(s.seat_index + 1); });
  }

  // A frame of the authority to the client: header fields as the client expects them.
  static Bytes authority_frame(std::uint8_t type, std::uint32_t word_a, const Bytes& payload,
                               std::uint8_t flags = velk::kFrameFlagRelayed, std::uint32_t word_b = 0) {
    velk::GameFrameHeader h = wiretest::header(type, kSession, 0, flags);
    h.word_a = word_a;
    h.word_b = word_b;
    return wiretest::frame_bytes(h, payload);
  }
  static Bytes canonical(std::uint32_t tick, std::uint64_t digest, std::uint32_t word, std::uint32_t head,
                         std::uint32_t answer_end = 0) {
    velk::AuthorityFrame f;
    f.m1 = 15;
    f.m2 = 1;
    f.m3 = 1;
    f.tick = tick;
    f.state_digest = digest;
    f.state_word = word;
    f.inputs = inputs_of(tick);
    Bytes payload(velk::kAuthorityFrameSize);
    EXPECT_EQ(velk::encode_authority_frame(f, payload.data(), payload.size()), payload.size());
    return authority_frame(velk::kFrameTypeReport, head, payload, velk::kFrameFlagRelayed, answer_end);
  }
  // A state as the authority sends it: pieces of one transfer, with the match settings word (an
  // authority whose settings are all off, unless given).
  static std::vector<Bytes> snapshot(std::uint32_t transfer, std::uint32_t tick, const Bytes& state,
                                     std::uint32_t settings_word = velk::kMatchSettingsCarried) {
    std::vector<Bytes> frames;
    for (std::size_t offset = 0; offset < state.size(); offset += velk::kStatePieceMaxBytes) {
      velk::StatePiece piece;
      piece.transfer_id = transfer;
      piece.tick = tick;
      piece.state_digest = digest_of(state);
      piece.total_size = static_cast<std::uint32_t>(state.size());
      piece.offset = static_cast<std::uint32_t>(offset);
      piece.length = static_cast<std::uint16_t>(std::min(velk::kStatePieceMaxBytes, state.size() - offset));
      piece.bytes = state.data() + offset;
      Bytes payload(velk::kStatePieceHeaderSize + piece.length);
      EXPECT_EQ(velk::encode_state_piece(piece, payload.data(), payload.size()), payload.size());
      frames.push_back(authority_frame(velk::kFrameTypeState, 0, payload, 5, settings_word));
    }
    return frames;
  }

  // Sends frames to the client and waits until the relay has passed them on.
  void send(const std::vector<Bytes>& frames) {
    const std::uint16_t seat = client_relay_seat();
    const std::size_t before = relay_->forwarded_to(seat);
    for (const Bytes& f : frames) ASSERT_TRUE(authority_.send_to(seat, f));
    ASSERT_TRUE(wait_for([&] { return relay_->forwarded_to(seat) >= before + frames.size(); }));
  }
  // Sends, then pumps the client (no other thread may send meanwhile).
  void deliver(const std::vector<Bytes>& frames) {
    send(frames);
    velk::pump_dedicated_client();
  }

  // The tick-0 snapshot of the present memory (confirmed), then tick 0 played on a matching frame.
  void bootstrap_and_play_tick_zero() {
    authority_state_ = capture(mem_);
    {
      GameThread game(mem_.rdram(), clock_);
      send(snapshot(1, 0, authority_state_));
      ASSERT_TRUE(wait_for([] { return with_client([](DedicatedClientState& s) { return s.bootstrapped; }); }));
      send({canonical(0, digest_with_word(authority_state_, 0x1111u), 0x1111u, 1)});
      ASSERT_TRUE(game.finish());
    }
    velk::check_client_desync(mem_.rdram());
    ASSERT_EQ(with_client([](DedicatedClientState& s) { return s.client_tick; }), 1u);
  }

  // One tick on a frame that is there before the frame starts; `during` runs between start and end.
  void play(std::uint32_t tick, std::uint64_t digest, std::uint32_t word, const std::function<void()>& during = {}) {
    deliver({canonical(tick, digest, word, tick + 1)});
    velk::apply_live_snapshot(mem_.rdram());
    ASSERT_TRUE(with_client([](DedicatedClientState& s) { return s.confirmed; }));
    if (during) during();
    velk::check_client_desync(mem_.rdram());
  }

  std::unique_ptr<relaytest::TestRelay> relay_ = make_relay();
  SeatClient authority_{relay_->port(), kSession, kHostToken, true};
  StepClock clock_;
  testsupport::ConsoleMemory mem_;
  Bytes authority_state_;
};

TEST_F(DedicatedClient, BadRegistrationsAreRefusedBeforeTheRelayIsAsked) {
  struct Case {
    const char* what;
    std::uint64_t session;
    std::string host;
    std::uint16_t port;
    Bytes token;
  };
  const Bytes good = token();
  const Case cases[] = {{"session 0", 0, "127.0.0.1", relay_->port(), good},
                        {"empty host", kSession, "", relay_->port(), good},
                        {"port 0", kSession, "127.0.0.1", 0, good},
                        {"empty token", kSession, "127.0.0.1", relay_->port(), {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(velk::join_dedicated_authority(c.session, c.host, c.port, c.token, error));
    EXPECT_EQ(error, "invalid dedicated-client registration");
    EXPECT_FALSE(velk::dedicated_client_active());
    EXPECT_EQ(velk::dedicated_client_seat(), -1);
  }
  EXPECT_EQ(relay_->received(), 0u) << "nothing reached the relay";

  join();
  EXPECT_TRUE(velk::dedicated_client_active());
  std::string error;
  EXPECT_FALSE(velk::join_dedicated_authority(kSession, "127.0.0.1", relay_->port(), good, error));
  EXPECT_EQ(error, "invalid dedicated-client registration") << "a second join";
  EXPECT_TRUE(velk::dedicated_client_active()) << "the first join stands";
  EXPECT_FALSE(relay_->has_seat(kSession, 2)) << "no second registration";
}

TEST_F(DedicatedClient, ABoundSeatOutsideOneToFourFailsTheJoinAndClosesTheSocket) {
  const std::size_t descriptors = relaytest::open_descriptors();
  const std::string expected = "dedicated relay binding timed out or assigned an invalid seat";
  {
    // Seats 1..4 taken: the relay binds the client at seat 5.
    std::vector<std::unique_ptr<SeatClient>> others;
    for (int i = 0; i < 4; ++i) {
      others.push_back(std::make_unique<SeatClient>(relay_->port(), kSession, kClientToken));
      ASSERT_TRUE(others.back()->bind());
    }
    std::string error;
    EXPECT_FALSE(velk::join_dedicated_authority(kSession, "127.0.0.1", relay_->port(), token(), error));
    EXPECT_EQ(error, expected);
    EXPECT_TRUE(relay_->has_seat(kSession, 5));
  }
  EXPECT_EQ(relaytest::open_descriptors(), descriptors);

  // The host's token binds seat 0, which no client takes: the wait runs its 10 s on the clock.
  clock_.set_mode(StepClock::Mode::kJump);
  const std::uint64_t began = clock_.now_ns();
  std::string error;
  EXPECT_FALSE(velk::join_dedicated_authority(kSession, "127.0.0.1", relay_->port(),
                                              Bytes(kHostToken.begin(), kHostToken.end()), error));
  EXPECT_EQ(error, expected);
  EXPECT_GE(clock_.now_ns() - began, 10'000 * kMs);
  EXPECT_LT(clock_.now_ns() - began, 10'010 * kMs);
  EXPECT_FALSE(velk::dedicated_client_active());
  EXPECT_EQ(relaytest::open_descriptors(), descriptors);
}

// The relay loses the client's first registration, or its first bound reply: the join sends the
// registration again one interval of the client's clock later, within its wait, and binds.
TEST_F(DedicatedClient, ALostRegistrationOrBoundReplyIsSentAgainWithinTheJoin) {
  ASSERT_TRUE(authority_.bind());
  for (const bool reply : {false, true}) {
    SCOPED_TRACE(reply ? "bound reply lost" : "registration lost");
    velk::reset_dedicated_client();
    std::atomic<int> seen{0};
    relay_->set_binding_filter([&](bool is_reply, std::uint64_t) { return is_reply == reply && seen++ == 0; });
    const std::uint64_t began = clock_.now_ns();
    std::string error;
    EXPECT_TRUE(velk::join_dedicated_authority(kSession, "127.0.0.1", relay_->port(), token(), error)) << error;
    relay_->set_binding_filter(nullptr);
    EXPECT_GE(seen.load(), 2) << "the lost one and the one sent again";
    EXPECT_GE(clock_.now_ns() - began, velk::kRelayRegisterResendNs);
    EXPECT_LT(clock_.now_ns() - began, velk::kClientBindWaitNs);
    EXPECT_TRUE(velk::dedicated_client_active());
  }
}

// What the authority received from the client, in order: control frames (tick field) and input
// frames (first tick and the eight inputs).
struct Sent {
  std::uint8_t type = 0;
  std::uint32_t sequence = 0;
  std::uint32_t tick = 0;  // control: the tick field; input: the first tick
  std::vector<SeatInput> inputs;
};

// Everything the authority has received, once the client's frame of sequence `last` is there.
std::vector<Sent> sent_by_client(SeatClient& authority, std::uint32_t last) {
  const bool arrived = wait_for([&] {
    authority.drain();
    return !authority.received.empty() && authority.received.back().header.sequence >= last;
  });
  EXPECT_TRUE(arrived) << "frame " << last;
  std::vector<Sent> out;
  for (const Received& r : authority.received) {
    EXPECT_EQ(r.header.session_id, kSession);
    EXPECT_EQ(r.header.flags, velk::kFrameFlagRelayed);
    EXPECT_EQ(r.header.sender_seat, 1) << "the bound relay seat";
    Sent s{r.header.type, r.header.sequence, r.header.word_a, {}};
    if (r.header.type == velk::kFrameTypeInput) {
      const auto batch = velk::decode_input_batch(r.payload.data(), r.payload.size());
      EXPECT_TRUE(batch);
      if (!batch) continue;
      EXPECT_EQ(batch->seat, 0);
      EXPECT_EQ(batch->count, 8);
      EXPECT_EQ(r.header.word_a, 0u);
      s.tick = batch->first_tick;
      s.inputs.assign(batch->entries.begin(), batch->entries.begin() + batch->count);
    } else {
      EXPECT_EQ(r.header.type, velk::kFrameTypeControl);
      EXPECT_TRUE(r.payload.empty());
    }
    out.push_back(std::move(s));
  }
  return out;
}

TEST_F(DedicatedClient, JoinAnnouncesTheSeatAndHeartbeatsCarryTheTickTheClientHolds) {
  CaptureStderr();
  join();
  const std::string joined = GetCapturedStderr();
  EXPECT_EQ(joined, "VELK_CLIENT bound authoritative seat=0\n");
  EXPECT_EQ(velk::dedicated_client_seat(), 0);

  // The announcement, then a heartbeat at once and one every 250 ms.
  velk::pump_dedicated_client();
  velk::pump_dedicated_client();
  clock_.advance_ms(249);
  velk::pump_dedicated_client();
  clock_.advance_ms(1);
  velk::pump_dedicated_client();
  const std::vector<SeatInput> idle(8);
  std::vector<Sent> sent = sent_by_client(authority_, 6);
  ASSERT_EQ(sent.size(), 6u);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i].sequence, i + 1);
    EXPECT_EQ(sent[i].type, i % 2 == 0 ? velk::kFrameTypeControl : velk::kFrameTypeInput);
    EXPECT_EQ(sent[i].tick, 0u) << "no start state yet; input from tick 0";
    if (sent[i].type == velk::kFrameTypeInput) {
      EXPECT_EQ(sent[i].inputs, idle);
    }
  }

  // Started and one tick played: the control frame says tick 1's start is held.
  bootstrap_and_play_tick_zero();
  authority_.received.clear();
  clock_.advance_ms(250);
  velk::pump_dedicated_client();
  sent = sent_by_client(authority_, last_sequence());
  ASSERT_GE(sent.size(), 2u);
  const Sent& control = sent[sent.size() - 2];
  const Sent& input = sent.back();
  EXPECT_EQ(control.type, velk::kFrameTypeControl);
  EXPECT_EQ(control.tick, 2u);
  EXPECT_EQ(input.tick, 1u);
  EXPECT_EQ(input.inputs, idle);
  EXPECT_EQ(input.sequence, control.sequence + 1);

  // The tick-0 state sent again to a client past it: the authority still takes the client for a
  // starting one, and is told that tick 0's start is held.
  CaptureStderr();
  deliver(snapshot(2, 0, authority_state_));
  play(1, digest_with_word(authority_state_, 9), 9);
  EXPECT_EQ(GetCapturedStderr(), "");
  sent = sent_by_client(authority_, last_sequence());
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().type, velk::kFrameTypeControl);
  EXPECT_EQ(sent.back().tick, 1u);
  EXPECT_EQ(with_client([](DedicatedClientState& s) { return s.client_tick; }), 2u);
}

// The inputs a frame for ticks first .. first + 7 must carry: the value the earliest of `earlier`
// declared for a tick, `fresh` for a tick none declared.
std::vector<SeatInput> declared_or(const std::vector<Sent>& earlier, std::uint32_t first, SeatInput fresh) {
  std::vector<SeatInput> want(8, fresh);
  std::vector<bool> found(8, false);
  for (const Sent& e : earlier) {
    if (e.type != velk::kFrameTypeInput) continue;
    for (std::uint32_t i = 0; i < e.inputs.size(); ++i) {
      const std::uint32_t k = e.tick + i - first;
      if (k < 8 && !found[k]) want[k] = e.inputs[i], found[k] = true;
    }
  }
  return want;
}

TEST_F(DedicatedClient, LocalInputGoesOutForTheTickAfterNextWithTheStickInWholeSteps) {
  join();
  struct Case {
    float x, y;
    std::int8_t sent_x, sent_y;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {{1.0f, -1.0f, 127, -127}, {2.5f, -7.0f, 127, -127}, {inf, -inf, 127, -127},
                        {nan, 0.5f, 0, 64},       {0.003f, -0.004f, 0, -1}};
  // A tick an earlier frame declared keeps that value (the authority refuses a frame that
  // contradicts one); the ticks no frame declared carry the new input.
  for (std::uint32_t played = 0; played < 2; ++played) {
    if (played == 1) bootstrap_and_play_tick_zero();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + " after " + std::to_string(played));
      velk::send_dedicated_client_input(0x9001, c.x, c.y);
      std::vector<Sent> sent = sent_by_client(authority_, last_sequence());
      ASSERT_FALSE(sent.empty());
      const Sent input = sent.back();
      sent.pop_back();
      EXPECT_EQ(input.type, velk::kFrameTypeInput);
      EXPECT_EQ(input.tick, played + 2);
      EXPECT_EQ(input.inputs, declared_or(sent, played + 2, SeatInput{0x9001, c.sent_x, c.sent_y}));
    }
  }
  // Each case on ticks no frame declared yet: eight copies of the converted stick.
  for (std::uint32_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    const std::uint32_t tick = 20 * (k + 1);
    with_client([tick](DedicatedClientState& s) { return s.client_tick = tick; });
    velk::send_dedicated_client_input(0x9001, c.x, c.y);
    const std::vector<Sent> sent = sent_by_client(authority_, last_sequence());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().tick, tick + 2);
    EXPECT_EQ(sent.back().inputs, std::vector<SeatInput>(8, SeatInput{0x9001, c.sent_x, c.sent_y}));
  }
  // A change one tick later takes effect on the one tick no earlier frame declared.
  const SeatInput first{0x0100, 127, 0}, changed{0x0200, -127, 0};
  with_client([](DedicatedClientState& s) { return s.client_tick = 200; });
  velk::send_dedicated_client_input(0x0100, 1.0f, 0.0f);
  with_client([](DedicatedClientState& s) { return s.client_tick = 201; });
  velk::send_dedicated_client_input(0x0200, -1.0f, 0.0f);
  const std::vector<Sent> sent = sent_by_client(authority_, last_sequence());
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2].inputs, std::vector<SeatInput>(8, first));
  std::vector<SeatInput> want(7, first);
  want.push_back(changed);
  EXPECT_EQ(sent.back().tick, 203u);
  EXPECT_EQ(sent.back().inputs, want);
}

TEST_F(DedicatedClient, OnlyTheTickZeroSnapshotStartsTheClientAppliedOrConfirmed) {
  join();
  Bytes started = capture(mem_);
  started[100] ^= 0x5A;  // the authority's state differs in one unit byte
  CaptureStderr();
  {
    // Neither a canonical frame nor a snapshot of another tick starts a client.
    GameThread game(mem_.rdram(), clock_);
    send({canonical(0, digest_with_word(started, 7), 7, 1)});
    send(snapshot(1, 120, capture(mem_)));
    ASSERT_TRUE(wait_for([] {
      return with_client([](DedicatedClientState& s) {
        return s.assembler.last_begun_id() == 1u && !s.assembler.active() && !s.pending;
      });
    }));
    EXPECT_FALSE(game.done());
    EXPECT_TRUE(with_client([](DedicatedClientState& s) { return s.frames[0].valid; })) << "kept, not played";
    send(snapshot(2, 0, started));
    ASSERT_TRUE(wait_for([] { return with_client([](DedicatedClientState& s) { return s.bootstrapped; }); }));
    send({canonical(0, digest_with_word(started, 7), 7, 1)});
    ASSERT_TRUE(game.finish());
  }
  EXPECT_EQ(capture(mem_), started);
  velk::check_client_desync(mem_.rdram());
  EXPECT_EQ(GetCapturedStderr(),
            "VELK_CLIENT rejected pre-bootstrap live snapshot tick=120\nVELK_CLIENT authority plays a 2-player match\n"
            "VELK_CLIENT applied snapshot tick=0\n");
  EXPECT_EQ(with_client([](DedicatedClientState& s) { return s.client_tick; }), 1u);

  // A client that already holds the state confirms it.
  velk::reset_dedicated_client();
  std::string error;
  ASSERT_TRUE(velk::join_dedicated_authority(kSession, "127.0.0.1", relay_->port(), token(), error)) << error;
  const Bytes same = capture(mem_);
  CaptureStderr();
  {
    GameThread game(mem_.rdram(), clock_);
    send(snapshot(1, 0, same));
    ASSERT_TRUE(wait_for([] { return with_client([](DedicatedClientState& s) { return s.bootstrapped; }); }));
    send({canonical(0, digest_of(same), velk::gameplay_state_seed(same).value(), 1)});
    ASSERT_TRUE(game.finish());
  }
  EXPECT_EQ(GetCapturedStderr(), "VELK_CLIENT authority plays a 2-player match\nVELK_CLIENT confirmed snapshot tick=0\n");
  EXPECT_EQ(capture(mem_), same);
}

// A canonical frame is kept up to the table's size less one ahead of the client (two of the
// largest journal answers), and one a whole table ahead is dropped.
TEST_F(DedicatedClient, CanonicalFramesAreKeptUpToATableAheadAndForeignFramesAreDropped) {
  static constexpr std::uint32_t kLast = velk::kClientFrameTable - 1;
  join();
  CaptureStderr();
  deliver({canonical(kLast, 0xA5, 1, 8), canonical(kLast + 1, 0xA6, 2, 9), canonical(40, 0xA7, 3, 300)});

  // Frames for tick 5 that are not the authority's of this session, put straight into relay
  // envelopes to the client (the authority's own relay link would not send them).
  const Bytes frame = canonical(5, 1, 1, 1);
  const Bytes payload(frame.begin() + velk::kGameFrameHeaderSize, frame.end());
  Bytes longer = frame;
  longer.push_back(0);
  Bytes short_payload = frame;
  short_payload.pop_back();
  wiretest::put_u16(short_payload, 28, static_cast<std::uint16_t>(velk::kAuthorityFrameSize - 1));
  Bytes version_2 = frame;
  wiretest::put_u16(version_2, 4, 2);
  const std::pair<std::uint16_t, Bytes> foreign[] = {
      {0, wiretest::frame_bytes(wiretest::header(velk::kFrameTypeReport, kSession + 1, 0), payload)},
      {0, wiretest::frame_bytes(wiretest::header(velk::kFrameTypeReport, kSession, 2), payload)},
      {0, wiretest::frame_bytes(wiretest::header(velk::kFrameTypeControl, kSession, 0), payload)},
      {0, longer},
      {0, short_payload},
      {0, version_2},
      {2, frame},  // from another relay seat
  };
  const std::uint16_t seat = client_relay_seat();
  for (const auto& [source, bytes] : foreign) {
    ASSERT_TRUE(relay_->send_raw(kSession, seat, wiretest::envelope_bytes(velk::kRelayData, kSession, source, seat, bytes)));
  }
  // A good frame behind them: once it is taken, everything before it was read.
  send({canonical(6, 0xA8, 4, 300)});
  ASSERT_TRUE(wait_for([] {
    velk::pump_dedicated_client();
    return with_client([](DedicatedClientState& s) { return s.frames[6].valid; });
  }));

  // The relay link's refusals are counted and said, a line per reason; the rest is dropped
  // without a line.
  const std::string log = GetCapturedStderr();
  EXPECT_EQ(count_of(log, "VELK_CLIENT journal replay active next=0 authority=9\n"), 1u)
      << "printed once, when the journal head passes the client tick + 8";
  EXPECT_EQ(count_of(log, "\n"), 1u + count_of(log, "VELK_CLIENT refused 1 datagram from the relay: ")) << log;
  EXPECT_EQ(count_of(log, "VELK_CLIENT refused "), 3u) << log;
  with_client([](DedicatedClientState& s) {
    EXPECT_TRUE(s.frames[kLast].valid);
    EXPECT_EQ(s.frames[kLast].frame.tick, kLast);
    EXPECT_EQ(s.frames[kLast].frame.state_digest, 0xA5u);
    EXPECT_EQ(s.frames[kLast].frame.inputs, inputs_of(kLast));
    EXPECT_FALSE(s.frames[0].valid) << "a whole table ahead";
    EXPECT_TRUE(s.frames[40].valid);
    EXPECT_FALSE(s.frames[5].valid) << "no foreign frame was taken";
  });
}

// A datagram from the relay's address that no authority sent leaves the client playing: a state
// piece of a transfer far from the authority's (before its first state came, and while a state
// near the last one taken comes in) is assembled aside and never taken, and a canonical frame
// naming a journal head far past the authority's is refused, said once in a while, not once a
// datagram.
TEST_F(DedicatedClient, AStrayDatagramFromTheRelaysAddressLeavesTheClientPlaying) {
  constexpr std::uint32_t kStray = 0x7FFFFFF0u;
  join();
  const std::uint16_t seat = client_relay_seat();
  const auto from_relay = [&](const Bytes& frame) {
    ASSERT_TRUE(relay_->send_raw(kSession, seat, wiretest::envelope_bytes(velk::kRelayData, kSession, 0, seat, frame)));
  };
  from_relay(snapshot(kStray, 0, capture(mem_))[0]);
  velk::pump_dedicated_client();
  EXPECT_EQ(velk::dedicated_client_status(), "waiting for the other players");
  bootstrap_and_play_tick_zero();  // the authority's transfer 1
  EXPECT_EQ(velk::dedicated_client_status(), "");

  CaptureStderr();
  const std::vector<Bytes> pieces = snapshot(2, 1, capture(mem_));
  deliver({pieces.begin(), pieces.begin() + 10});
  for (int i = 0; i < 3; ++i) from_relay(snapshot(kStray, 1, authority_state_)[3]);
  velk::pump_dedicated_client();
  deliver({pieces.begin() + 10, pieces.end()});
  EXPECT_TRUE(with_client([](DedicatedClientState& s) { return s.pending && s.pending->tick == 1; }));
  for (int i = 0; i < 3; ++i) from_relay(canonical(1, digest_with_word(authority_state_, 0x22), 0x22, kStray));
  velk::pump_dedicated_client();
  EXPECT_EQ(velk::dedicated_client_status(), "");
  play(1, digest_with_word(authority_state_, 0x22), 0x22);
  play(2, digest_with_word(authority_state_, 0x33), 0x33);
  const std::string log = GetCapturedStderr();
  EXPECT_EQ(with_client([](DedicatedClientState& s) { return s.client_tick; }), 3u);
  EXPECT_EQ(velk::dedicated_client_status(), "");
  EXPECT_EQ(log,
            "VELK_CLIENT refused a canonical frame of tick 1: its journal head 2147483632 lies far past the "
            "authority's 1\n");
}

// An authority that restarts numbers its states afresh from 1, before the last transfer the client
// took (3) and while the old authority's last one, cut short, is in progress. Such a state is not
// of the client's numbering: it is taken only when it is the state the authority's frames led the
// client to at its tick (proven at the start of that tick's frame, where the client's own state is
// read), and then leaves the cut transfer behind; the restarted authority's next ones follow. One
// that is not that state (its bytes are self-consistent, it names its own digest) is refused with
// a line and displaces nothing.
TEST_F(DedicatedClient, ARestartedAuthoritysFirstStatesAreTakenOnceProvenAgainstTheAuthoritysFrames) {
  join();
  bootstrap_and_play_tick_zero();  // transfer 1
  const Bytes own = capture(mem_);  // the client's state at the start of tick 1
  deliver(snapshot(2, 1, own));
  deliver(snapshot(3, 1, own));
  const std::vector<Bytes> cut = snapshot(4, 1, own);
  deliver({cut.begin(), cut.begin() + 10});
  const auto taken = [] {
    return with_client([](DedicatedClientState& s) {
      return std::pair{s.assembler.last_taken_id().value_or(0), s.pending ? s.pending->tick : 0u};
    });
  };
  ASSERT_EQ(taken(), (std::pair{3u, 1u}));

  CaptureStderr();
  Bytes other = own;
  other[100] ^= 0x5A;
  deliver(snapshot(1, 1, other));
  deliver(snapshot(2, 1, own));
  EXPECT_EQ(taken(), (std::pair{3u, 1u})) << "both wait for the client to reach tick 1";
  EXPECT_TRUE(with_client([](DedicatedClientState& s) { return s.assembler.active(); })) << "the cut one";
  play(1, digest_with_word(authority_state_, 0x22), 0x22);
  EXPECT_EQ(taken(), (std::pair{2u, 0u})) << "the restarted authority's state of tick 1, taken and confirmed";
  EXPECT_FALSE(with_client([](DedicatedClientState& s) { return s.assembler.active(); }));
  deliver(snapshot(3, 2, capture(mem_)));
  EXPECT_EQ(taken(), (std::pair{3u, 2u})) << "its next one";
  const std::string log = GetCapturedStderr();
  EXPECT_EQ(log, "VELK_CLIENT refused the state of transfer 1 (tick 1): it is not the state the authority's frames "
                 "lead to\n");
}

// A flood of datagrams the relay link refuses, 3,000 from the relay's address among the
// authority's frames of 180 ticks (17 a tick, some before and some after the frame), with one
// pump a frame: the client reads on past them and keeps every frame, and says the refusals a
// line per reason at most every 5 s of its clock, with the count.
TEST_F(DedicatedClient, RefusedDatagramsAmongTheAuthoritysFramesKeepNoneOfThemOut) {
  join();
  const std::uint16_t seat = client_relay_seat();
  const std::vector<Bytes> junk = relaytest::refused_datagrams(kSession, seat);
  std::size_t sent = 0;
  const auto flood = [&](int n) {
    for (int i = 0; i < n; ++i, ++sent) ASSERT_TRUE(relay_->send_raw(kSession, seat, junk[sent % junk.size()]));
  };
  constexpr std::uint32_t kTicks = 180;
  CaptureStderr();
  for (std::uint32_t t = 0; t < kTicks; ++t) {
    flood(8);
    send({canonical(t, 0xC000 + t, t, t + 1)});
    flood(t % 3 == 2 ? 8 : 9);
    velk::pump_dedicated_client();
  }
  clock_.advance_ms(5000);
  velk::pump_dedicated_client();
  const std::string log = GetCapturedStderr();
  ASSERT_EQ(sent, 3000u);
  with_client([&](DedicatedClientState& s) {
    std::uint32_t kept = 0;
    for (std::uint32_t t = 0; t < kTicks; ++t) kept += s.frames[t].valid && s.frames[t].frame.tick == t ? 1 : 0;
    EXPECT_EQ(kept, kTicks);
  });
  EXPECT_EQ(count_of(log, "VELK_CLIENT refused "), 2 * junk.size()) << "each reason at once, then its count";
  std::uint64_t said = 0;
  for (std::size_t at = log.find("VELK_CLIENT refused "); at != std::string::npos;
       at = log.find("VELK_CLIENT refused ", at + 1)) {
    said += std::stoull(log.substr(at + 20));
  }
  EXPECT_EQ(said, sent) << log;
}

// Between frames the client lies `ticks` behind when it holds the canonical frames of its next
// `ticks` ticks; not before it has started, nor during a frame.
TEST_F(DedicatedClient, TheClientLagsWhileItHoldsTheFramesOfItsNextTicks) {
  join();
  const auto hold = [](std::initializer_list<std::uint32_t> ticks) {
    with_client([&](DedicatedClientState& s) {
      for (velk::ClientFrameEntry& e : s.frames) e.valid = false;
      for (std::uint32_t t : ticks) {
        s.frames[t % velk::kClientFrameTable].valid = true;
        s.frames[t % velk::kClientFrameTable].frame.tick = t;
      }
    });
  };
  static constexpr std::uint32_t kTable = velk::kClientFrameTable;
  with_client([](DedicatedClientState& s) { s.client_tick = kTable - 2; });
  hold({kTable - 2, kTable - 1, kTable});
  EXPECT_FALSE(velk::dedicated_client_lagging(3)) << "not started";
  with_client([](DedicatedClientState& s) { s.bootstrapped = true; });
  EXPECT_TRUE(velk::dedicated_client_lagging(3)) << "across the table's wrap";
  EXPECT_FALSE(velk::dedicated_client_lagging(4));
  EXPECT_FALSE(velk::dedicated_client_lagging(0));
  with_client([](DedicatedClientState& s) { s.confirmed = true; });
  EXPECT_FALSE(velk::dedicated_client_lagging(1)) << "during a frame";
  with_client([](DedicatedClientState& s) { s.confirmed = false; });
  hold({kTable - 2, kTable - 1, 2 * kTable});  // the entry of kTable holds another tick
  EXPECT_FALSE(velk::dedicated_client_lagging(3));
  EXPECT_TRUE(velk::dedicated_client_lagging(2));
}

// A native match of one seat has one human player, and its frames play the authority's ticks.
TEST_F(DedicatedClient, AMatchOfOneHumanPlaysTheAuthoritysTicks) {
  mem_.write_u8(game::state::kHumans, 1);
  join();
  bootstrap_and_play_tick_zero();
}

TEST_F(DedicatedClient, ADesyncIsReportedOnceAtItsTickAndPlayGoesOn) {
  join();
  bootstrap_and_play_tick_zero();
  // Move to tick 500 by a snapshot that confirms the present state.
  CaptureStderr();
  {
    GameThread game(mem_.rdram(), clock_);
    send(snapshot(2, 500, capture(mem_)));
    ASSERT_TRUE(wait_for([] { return with_client([](DedicatedClientState& s) { return s.client_tick == 500; }); }));
    send({canonical(500, digest_with_word(authority_state_, 0x500u), 0x500u, 501)});
    ASSERT_TRUE(game.finish());
  }
  std::uint64_t corrupted = 0;
  std::vector<std::array<std::uint16_t, 4>> seen_buttons;
  // The client's memory differs from the authority's from tick 500 on; the ports play the
  // authority's inputs, which the port input answers only inside a frame.
  const auto read_ports = [&] {
    std::array<std::uint16_t, 4> buttons{};
    for (int p = 0; p < 4; ++p) {
      float x = 0, y = 0;
      EXPECT_TRUE(velk::dedicated_client_port_input(p, buttons[p], x, y));
      if (p == 3) {
        EXPECT_FLOAT_EQ(x, 60.0f / 127.0f);
        EXPECT_FLOAT_EQ(y, 124.0f / 127.0f);
      }
    }
    seen_buttons.push_back(buttons);
  };
  mem_.write_u8(kUnitByte, static_cast<std::uint8_t>(mem_.read_u8(kUnitByte) ^ 0x40));
  read_ports();
  velk::check_client_desync(mem_.rdram());
  corrupted = digest_with_word(capture(mem_), 0x500u);
  for (std::uint32_t tick = 501; tick < 504; ++tick) {
    play(tick, digest_with_word(authority_state_, tick), tick, read_ports);
  }
  const std::string text = GetCapturedStderr();
  EXPECT_EQ(text, "VELK_CLIENT confirmed snapshot tick=500\nVELK_CLIENT DESYNC tick=500 authority=" +
                      hex16(digest_with_word(authority_state_, 0x500u)) + " local=" + hex16(corrupted) + "\n");
  EXPECT_EQ(with_client([](DedicatedClientState& s) { return s.client_tick; }), 504u);
  ASSERT_EQ(seen_buttons.size(), 4u);
  EXPECT_EQ(seen_buttons[0][2], 0x3000 + 500);
  EXPECT_EQ(seen_buttons[3][0], 0x1000 + 503);
  std::uint16_t b = 0;
  float x = 0, y = 0;
  EXPECT_FALSE(velk::dedicated_client_port_input(0, b, x, y)) << "between frames";
  EXPECT_EQ(mem_.read_u32(kRandomWord), 503u) << "the authority's word after the last frame";
}

TEST_F(DedicatedClient, ASilentAuthorityIsReportedAfterTenSecondsAndTheClientWaitsOn) {
  join();
  bootstrap_and_play_tick_zero();
  clock_.set_mode(StepClock::Mode::kBlock);
  const std::uint64_t began = clock_.now_ns();
  // The clock jumps; the frame start wakes, takes one look and sleeps again.
  const auto step_to = [&](std::uint64_t ms) {
    clock_.set_ns(began + ms * kMs);
    ASSERT_TRUE(clock_.next_sleeper()) << "the frame start sleeps again";
  };
  GameThread game(mem_.rdram(), clock_);
  ASSERT_TRUE(clock_.next_sleeper());
  CaptureStderr();
  step_to(9'999);
  EXPECT_EQ(GetCapturedStderr(), "");
  CaptureStderr();
  step_to(10'001);
  EXPECT_EQ(GetCapturedStderr(), "VELK_CLIENT authority timeout at tick=1\n");
  CaptureStderr();
  step_to(25'000);
  EXPECT_EQ(GetCapturedStderr(), "") << "once per waiting frame";
  EXPECT_FALSE(game.done());

  // The relay has sent the frame on, but on a busy machine it can reach the client's socket a
  // look or two later: the clock moves from look to look until it ends the wait.
  send({canonical(1, 0, 0, 2)});
  ASSERT_TRUE(step_until(clock_, [&] { return game.done(); })) << "the frame, once there, ends the wait";
  ASSERT_TRUE(game.finish());
  EXPECT_TRUE(with_client([](DedicatedClientState& s) { return s.confirmed; }));
}

// A client sets up the match of its authority's first state (the tick-0 snapshot): its game starts
// once that state has come (or its set-up waits for it), with the state's human-player count as
// the match's and the settings its pieces carried (the match settings word) as the game's; that
// state is kept for the first frame to start from. An authority of an earlier build carries no
// settings, and a word with a bit this build does not know is not taken: all off, said.
TEST_F(DedicatedClient, AJoinedClientSetsUpTheMatchOfItsAuthoritysFirstState) {
  CaptureStderr();
  velk::configure_native_match(mem_.rdram());
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(mem_.read_u32(game::flow::kRequestedMode), 0u) << "nothing while no client runs";
  EXPECT_TRUE(velk::dedicated_client_match_known());
  EXPECT_EQ(velk::dedicated_client_status(), "");
  EXPECT_FALSE(velk::dedicated_client_match_settings());
  ASSERT_TRUE(authority_.bind());
  const struct {
    std::uint32_t players;
    std::uint32_t settings_word;  // of the first state's pieces
    bool extended_visibility;
    const char* line;             // what the client says of the settings
  } cases[] = {
      {3, velk::kMatchSettingsCarried | velk::kMatchSettingsExtendedVisibility, true,
       "VELK_CLIENT authority plays with extended visibility\n"},
      {1, 0, false,
       "VELK_CLIENT authority's first state names no match settings this build reads (word=00000000): extended "
       "visibility off\n"},
      {4, velk::kMatchSettingsCarried, false, ""},
      {2, velk::kMatchSettingsCarried | 0x100 | velk::kMatchSettingsExtendedVisibility, false,
       "VELK_CLIENT authority's first state names no match settings this build reads (word=80000101): extended "
       "visibility off\n"},
  };
  for (const auto& c : cases) {
    const std::uint32_t players = c.players;
    SCOPED_TRACE(players);
    velk::reset_dedicated_client();
    clock_.set_mode(StepClock::Mode::kReal);
    std::string error;
    ASSERT_TRUE(velk::join_dedicated_authority(kSession, "127.0.0.1", relay_->port(), token(), error)) << error;
    clock_.set_mode(StepClock::Mode::kBlock);
    mem_.write_u8(game::state::kHumans, 2);
    const Bytes later = capture(mem_);
    mem_.write_u8(game::state::kHumans, static_cast<std::uint8_t>(players));
    const Bytes first = capture(mem_);
    mem_.write_u8(game::state::kHumans, 0);
    mem_.write_u32(game::flow::kRequestedMode, 0);
    EXPECT_EQ(velk::dedicated_client_status(), "waiting for the other players");
    CaptureStderr();
    EXPECT_FALSE(velk::dedicated_client_match_known()) << "the game does not start yet";
    std::atomic<bool> done{false};
    std::thread setup([&] {
      velk::configure_native_match(mem_.rdram());
      done = true;
    });
    EXPECT_TRUE(clock_.next_sleeper()) << "the set-up waits";
    // A state of a later tick tells nothing; the first state does.
    send(snapshot(1, 120, later, velk::kMatchSettingsCarried | velk::kMatchSettingsExtendedVisibility));
    ASSERT_TRUE(step_until(clock_, [] {
      return with_client([](DedicatedClientState& s) { return s.pending && s.pending->tick == 120; });
    }));
    EXPECT_FALSE(done.load());
    EXPECT_FALSE(velk::dedicated_client_match_settings());
    send(snapshot(2, 0, first, c.settings_word));
    // The set-up's last sleep may end just before it returns: short looks for a sleeper.
    const bool finished = wait_for([&] {
      if (const std::optional<std::uint64_t> asleep = clock_.next_sleeper(std::chrono::milliseconds(5))) {
        clock_.set_ns(*asleep);
      }
      return done.load();
    });
    if (!finished) velk::reset_dedicated_client();
    setup.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(GetCapturedStderr(), "VELK_CLIENT waiting for the authority's first state\n"
                                   "VELK_CLIENT authority plays a " + std::to_string(players) + "-player match\n" +
                                   c.line + "VELK_AUTHORITY configured native " + std::to_string(players) +
                                   "-player match\n");
    EXPECT_EQ(velk::dedicated_client_match_settings(), velk::SessionSettings{c.extended_visibility});
    EXPECT_EQ(mem_.read_u8(0x80117EB0), players);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(mem_.read_u32(0x80117F04 + 4 * i), i < players ? 2u : 0u) << i;
    EXPECT_EQ(mem_.read_u32(game::flow::kRequestedMode), 1u);
    EXPECT_EQ(mem_.read_u32(game::flow::kRequestedState), 3u);
    EXPECT_TRUE(with_client([](DedicatedClientState& s) { return s.pending && s.pending->tick == 0; }))
        << "kept for the first frame";
    EXPECT_TRUE(velk::dedicated_client_match_known());
    EXPECT_EQ(velk::dedicated_client_status(), "");
  }
}

// A client far behind the authority's journal head, on a link of 150 ms each way (the test answers
// its requests 300 ms of the client's clock later): it takes answers as large as the authority
// sends (each record names the answer's end) and asks for the next as soon as one has come, not a
// round trip of 32 records at a time; while an answer is on its way it repeats the request only
// after twice the round trip it saw (at first, before it knows one, after 50 ms), and an answer
// with a hole is asked for again from the hole once nothing has come for as long. No more is asked
// for than the client's table holds.
TEST_F(DedicatedClient, AClientBehindTakesLargeAnswersAndAsksAgainOnceOneHasComeOverALongLink) {
  constexpr std::uint32_t kHead = 20000;
  join();
  bootstrap_and_play_tick_zero();
  std::uint32_t sequence = last_sequence();
  // The control frames the client sent since the last look (their tick fields).
  const auto requests = [&] {
    std::vector<std::uint32_t> fields;
    if (last_sequence() == sequence) return fields;
    for (const Sent& sent : sent_by_client(authority_, last_sequence())) {
      if (sent.sequence > sequence && sent.type == velk::kFrameTypeControl) fields.push_back(sent.tick);
    }
    sequence = last_sequence();
    authority_.received.clear();
    return fields;
  };
  // The records first .. end - 1 of an answer ending at `answer_end`, a pump after every 200.
  const auto answer = [&](std::uint32_t first, std::uint32_t end, std::uint32_t answer_end) {
    for (std::uint32_t t = first; t < end;) {
      std::vector<Bytes> out;
      for (; t < end && out.size() < 200; ++t) out.push_back(canonical(t, t, t, kHead, answer_end));
      deliver(out);
    }
  };
  // The client's clock moves on `ms` in steps of 10 ms, the client pumping at each.
  const auto wait = [&](std::uint32_t ms) {
    for (std::uint32_t i = 0; i < ms; i += 10) {
      clock_.advance_ms(10);
      velk::pump_dedicated_client();
    }
  };
  // The control frames since the last look, each asking from `field`: how many (the heartbeat's,
  // every 250 ms, repeat the request too).
  const auto asked = [&](std::uint32_t field) {
    const std::vector<std::uint32_t> fields = requests();
    EXPECT_EQ(std::count(fields.begin(), fields.end(), field), static_cast<std::ptrdiff_t>(fields.size())) << testing::PrintToString(fields);
    return fields.size();
  };
  deliver({canonical(1, 1, 1, kHead)});  // the authority's head is far ahead; the client holds tick 1
  EXPECT_EQ(requests(), std::vector<std::uint32_t>{3}) << "from tick 2 on";
  wait(300);
  EXPECT_GE(asked(3), 6u) << "no round trip known yet: again every 50 ms";
  answer(2, 3002, 3002);  // the answer to the first request, 300 ms after it
  EXPECT_EQ(requests(), std::vector<std::uint32_t>{3003}) << "the whole answer came: the next, at once";
  wait(300);
  EXPECT_LE(asked(3003), 2u) << "the answer on its way: the heartbeat's alone";
  answer(3002, 3500, 7098);
  answer(3501, 4200, 7098);  // tick 3500 lost on the way
  wait(590);
  EXPECT_LE(asked(3003), 3u) << "within twice the 300 ms round trip: no retry";
  wait(10);
  const std::vector<std::uint32_t> retry = requests();
  EXPECT_NE(std::find(retry.begin(), retry.end(), 3501), retry.end()) << "from the hole, after twice the round trip";
  EXPECT_EQ(velk::dedicated_client_status(), "catching up 0%");
  // The rest of the table filled: no room for another answer until the client has played.
  answer(3500, 3501, 7597);
  answer(4200, 7597, 7597);
  EXPECT_EQ(requests(), std::vector<std::uint32_t>{}) << "7,596 ticks held ahead: no room for a whole answer";
  for (std::uint32_t t = 1; t <= 3500; ++t) {
    velk::apply_live_snapshot(mem_.rdram());
    velk::check_client_desync(mem_.rdram());
  }
  velk::pump_dedicated_client();
  EXPECT_EQ(requests(), std::vector<std::uint32_t>{7598});
  EXPECT_EQ(velk::dedicated_client_status(), "catching up 17%");
}

// The periodic states reach a client that is a tick or two behind: each is compared once the
// client is at its tick, where only a real difference is reported, and a state that confirms the
// client's own tick says nothing.
TEST_F(DedicatedClient, AStateOfATickAheadIsComparedOnceTheClientIsThere) {
  join();
  bootstrap_and_play_tick_zero();
  Bytes differing = capture(mem_);
  differing[100] ^= 0x5A;
  std::memcpy(differing.data(), "\x22\0\0\0", 4);
  CaptureStderr();
  deliver(snapshot(2, 2, differing));
  play(1, digest_with_word(authority_state_, 0x22), 0x22);
  const std::string behind = GetCapturedStderr();
  EXPECT_EQ(behind, "") << "held while the client is behind";
  CaptureStderr();
  play(2, digest_with_word(authority_state_, 0x33), 0x33);
  deliver(snapshot(3, 3, capture(mem_)));
  play(3, digest_with_word(authority_state_, 0x44), 0x44);
  const std::string text = GetCapturedStderr();
  EXPECT_EQ(text.rfind("VELK_CLIENT ignored nonportable live snapshot tick=2 snapshot=" + hex16(digest_of(differing)) +
                           " current=" + hex16(digest_with_word(authority_state_, 0x22)) + " ",
                       0),
            0u)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(with_client([](DedicatedClientState& s) { return s.client_tick; }), 4u);
}

// The client against the authority itself, both on the test's clock.
class ClientOfAnAuthority : public AuthorityTest {
 protected:
  void TearDown() override {
    velk::reset_dedicated_client();
    velk::set_dedicated_client_clock(nullptr);
    AuthorityTest::TearDown();
  }
};

// A client the relay seats beyond the authority's player count is told so by the authority and
// says so, once, and shows why it waits; before, it waited for a first state that never came.
TEST_F(ClientOfAnAuthority, AClientSeatedBeyondTheMatchIsToldSoAndSaysWhy) {
  env_.set("VELK_DEDICATED_PLAYERS", "2");
  std::string error;
  ASSERT_TRUE(start(error, StepClock::Mode::kReal)) << error;
  auto a = client(), b = client();
  velk::set_dedicated_client_clock(&clock_);
  const Bytes token(kClientToken.begin(), kClientToken.end());
  CaptureStderr();
  ASSERT_TRUE(velk::join_dedicated_authority(kSession, "127.0.0.1", relay_->port(), token, error)) << error;
  ASSERT_EQ(velk::dedicated_client_seat(), 2);
  clock_.set_mode(StepClock::Mode::kJump);
  const std::string why = "relay seat 3 plays no seat of the authority's 2-player match";
  const bool told = wait_for([&] {
    velk::pump_dedicated_authority();
    velk::pump_dedicated_client();
    return velk::dedicated_client_status() == "refused: " + why;
  });
  // Its heartbeats go on being refused and answered.
  for (int i = 0; i < 12; ++i) {
    clock_.advance_ms(250);
    velk::pump_dedicated_client();
    velk::pump_dedicated_authority();
  }
  EXPECT_TRUE(wait_for([&] {
    velk::pump_dedicated_client();
    return relay_->forwarded_to(3) >= 3;
  }));
  const std::string log = GetCapturedStderr();
  EXPECT_TRUE(told) << velk::dedicated_client_status() << "\n" << log;
  EXPECT_EQ(count_of(log, "VELK_CLIENT the authority refused this client: " + why + "\n"), 1u) << log;
  EXPECT_EQ(velk::dedicated_client_status(), "refused: " + why);
  EXPECT_TRUE(velk::dedicated_client_active()) << "it waits with the reason shown";
}

}  // namespace dedicated_client_test
}  // namespace
