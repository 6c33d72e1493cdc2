// Lockstep adoption, frame dispatch and the input exchange in the test process: two sessions over
// the test relay, each with its own console memory, or one session against a peer the test plays
// by hand; the clock is the test's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "online/game_frame.h"
#include "online/relay_link.h"
#include "tests/online/lockstep_fixtures.h"
#include "tests/online/lockstep_processes.h"
#include "tests/online/wire_fixtures.h"

namespace {
namespace lockstep_input_test {

using namespace lockstepstest;
using authoritytest::kSession;
using authoritytest::step_until;
using authoritytest::wait_for;
using velk::kFrameTaggedTick;

constexpr const char* kWaiting = "Waiting for a confirmed synchronized input frame...";
constexpr const char* kPollTimedOut = "Online input synchronization timed out; continuing offline.";

// What one machine's game read in one poll: both ports.
struct PollRead {
  Pad port[2];
};

PollRead poll(Machine& m, std::uint32_t tick) {
  const Pad own = pad_of(m.locked([](velk::LockstepState& s) { return s.hosting; }) ? 0 : 1, tick);
  m.session.exchange_input(own.buttons, own.x, own.y);
  PollRead read;
  for (int port = 0; port < 2; ++port) {
    EXPECT_TRUE(m.session.port_input(port, read.port[port].buttons, read.port[port].x, read.port[port].y));
  }
  return read;
}

void expect_pad(const Pad& got, std::uint32_t word, const std::string& where) {
  Pad want;
  velk::LockstepSession::unpack_pad(word, want.buttons, want.x, want.y);
  EXPECT_EQ(got.buttons, want.buttons) << where;
  EXPECT_EQ(got.x, want.x) << where;
  EXPECT_EQ(got.y, want.y) << where;
}

TEST(LockstepPad, AxesAreClampedAndTruncatedWithNaNAsZero) {
  struct Case {
    float in;
    std::int8_t out;
  };
  const Case cases[] = {{0.0f, 0},    {0.5f, 63},   {-0.5f, -63}, {1.0f, 127},  {2.5f, 127},
                        {-7.0f, -127}, {std::numeric_limits<float>::quiet_NaN(), 0},
                        {std::numeric_limits<float>::infinity(), 127}, {-0.004f, 0}};
  for (const Case& c : cases) {
    const velk::SeatInput in = velk::unpack_input_word(velk::LockstepSession::pack_pad(0xA001, c.in, -c.in));
    EXPECT_EQ(in.buttons, 0xA001);
    EXPECT_EQ(in.stick_x, c.out) << c.in;
    EXPECT_EQ(in.stick_y, std::isnan(c.in) ? 0 : -c.out) << c.in;
  }
  std::uint16_t b = 0;
  float x = 0, y = 0;
  velk::LockstepSession::unpack_pad(velk::pack_input_word({7, -127, 64}), b, x, y);
  EXPECT_EQ(b, 7);
  EXPECT_FLOAT_EQ(x, -1.0f);
  EXPECT_FLOAT_EQ(y, 64 / 127.0f);
}

using LockstepAdoption = LockstepTest;

TEST_F(LockstepAdoption, NothingHappensWithoutAStartedRelayThenTheTraceBeginsAndThePeerCounts) {
  ASSERT_TRUE(relay_->ok());
  EXPECT_FALSE(host_.adopt());
  EXPECT_FALSE(host_.trace_exists());
  EXPECT_EQ(host_.session.local_seat(), -1);
  EXPECT_TRUE(host_.session.frame_barrier()) << "no lockstep: the frame runs";
  EXPECT_FALSE(host_.session.take_window_title());

  adopt_pair();
  EXPECT_EQ(host_.trace(), (std::vector<std::string>{"VELK net synchronization trace v2",
                                                     "PREBOOT slot=0 seed=" + std::to_string(kSeed),
                                                     "ORIGIN slot=0 local=0 remote=0"}));
  EXPECT_EQ(client_.trace(), (std::vector<std::string>{"VELK net synchronization trace v2",
                                                       "PREBOOT slot=1 seed=" + std::to_string(kSeed),
                                                       "ORIGIN slot=1 local=0 remote=0"}));
  EXPECT_EQ(host_.session.local_seat(), 0);
  EXPECT_EQ(client_.session.local_seat(), 1);
  EXPECT_EQ(host_.session.status(), "Cold-boot multiplayer synchronized.");
  EXPECT_EQ(host_.session.take_window_title(), "Velkor - HOST");
  EXPECT_EQ(client_.session.take_window_title(), "Velkor - CLIENT");
  EXPECT_FALSE(host_.session.take_window_title()) << "taken once";
  host_.locked([](velk::LockstepState& s) {
    EXPECT_EQ(s.seats_seen, (std::array<bool, 4>{false, true, false, false}));
    EXPECT_TRUE(s.origin_set);
    EXPECT_EQ(s.lobby_id, "LOBBY-5");
  });
  client_.locked([](velk::LockstepState& s) {
    EXPECT_EQ(s.seats_seen, (std::array<bool, 4>{true, false, false, false}));
  });
  for (const std::string& line : host_.trace()) EXPECT_EQ(line.find("lobby-secret"), std::string::npos) << line;
  EXPECT_FALSE(host_.adopt()) << "a second adoption while a session is held";
}

// A trace file that cannot be written is named, never waited on, and the session goes on without
// it. A FIFO that is waited on is given a reader after a bound, so that the failure ends.
TEST_F(LockstepAdoption, ATraceThatIsNoRegularFileIsNamedAndTheSessionGoesOn) {
  ASSERT_TRUE(relay_->ok());
  ASSERT_TRUE(host_.bind(relay_->port(), true));
  ASSERT_TRUE(client_.bind(relay_->port(), false));
  const std::filesystem::path trace = host_.dir.path() / velk::kNetSyncTraceName;
  ASSERT_EQ(::mkfifo(trace.c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  auto adopted = std::async(std::launch::async, [&] { return host_.adopt(); });
  const bool at_once = adopted.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  const int reader = at_once ? -1 : ::open(trace.c_str(), O_RDONLY | O_NONBLOCK);
  EXPECT_TRUE(at_once) << "the trace was waited on";
  EXPECT_TRUE(adopted.get());
  ASSERT_TRUE(client_.adopt());
  if (reader >= 0) ::close(reader);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string line =
      "The net synchronization trace " + trace.string() + " is not written (it is a FIFO, not a regular file)\n";
  EXPECT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(host_.session.local_seat(), 0);
  EXPECT_EQ(host_.session.status(), "Cold-boot multiplayer synchronized.");
}

using LockstepPolls = LockstepTest;

// Both machines poll on their own threads; each applies the pair recorded four polls before.
TEST_F(LockstepPolls, BothSidesApplyThePairRecordedFourPollsEarlierWithEqualApplyLines) {
  adopt_pair();
  constexpr std::uint32_t kPolls = 66;
  std::vector<PollRead> host_reads, client_reads;
  {
    GameThread host(host_, clock_, [&] {
      for (std::uint32_t t = 0; t < kPolls; ++t) host_reads.push_back(poll(host_, t));
    });
    GameThread client(client_, clock_, [&] {
      for (std::uint32_t t = 0; t < kPolls; ++t) {
        client_reads.push_back(poll(client_, t));
        // The same pair read again writes no second APPLY line.
        PollRead again;
        EXPECT_TRUE(client_.session.port_input(1, again.port[1].buttons, again.port[1].x, again.port[1].y));
      }
    });
    ASSERT_TRUE(host.finish());
    ASSERT_TRUE(client.finish());
  }
  ASSERT_EQ(host_reads.size(), kPolls);
  ASSERT_EQ(client_reads.size(), kPolls);
  for (std::uint32_t t = 0; t < kPolls; ++t) {
    for (std::uint16_t port = 0; port < 2; ++port) {
      const std::uint32_t want = t < 4 ? 0 : word_of(port, t - 4);
      expect_pad(host_reads[t].port[port], want, "host poll " + std::to_string(t) + " port " + std::to_string(port));
      expect_pad(client_reads[t].port[port], want, "client poll " + std::to_string(t) + " port " + std::to_string(port));
    }
  }
  const std::vector<std::string> applied = host_.trace_lines("APPLY ");
  EXPECT_EQ(applied, client_.trace_lines("APPLY "));
  ASSERT_EQ(applied.size(), kPolls - 4) << "each rel once";
  const velk::SeatInput p0 = velk::unpack_input_word(word_of(0, 0));
  const velk::SeatInput p1 = velk::unpack_input_word(word_of(1, 0));
  EXPECT_EQ(applied[0], "APPLY rel=4 local_tick=0 remote_tick=0 p0=" + std::to_string(p0.buttons) + "," +
                            std::to_string(p0.stick_x) + "," + std::to_string(p0.stick_y) + " p1=" +
                            std::to_string(p1.buttons) + "," + std::to_string(p1.stick_x) + "," +
                            std::to_string(p1.stick_y));
  EXPECT_EQ(applied[56].rfind("APPLY rel=60 local_tick=56 remote_tick=56 ", 0), 0u) << applied[56];
  EXPECT_NE(applied[56].find(" rdram_fnv64="), std::string::npos) << applied[56];
  EXPECT_NE(applied[56].find(" seed=0 frame=0"), std::string::npos) << applied[56];
  EXPECT_EQ(applied[55].find("rdram_fnv64"), std::string::npos) << applied[55];
}

// The host against a hand-played client: a lost frame costs nothing, since every frame repeats
// the sender's last sixteen ticks, both ways.
TEST_F(LockstepPolls, ALostInputFrameIsCoveredByTheNextThatRepeatsTheLastTicks) {
  auto peer = adopt_against_peer(host_, true);
  // The first four polls need nothing from the peer.
  constexpr std::uint32_t kPolls = 22;
  for (std::uint32_t t = 0; t < kPolls; ++t) {
    if (t >= 4) {
      // The peer's frame of its ticks up to t-4, as if every earlier one had been lost.
      std::vector<std::uint32_t> words;
      for (std::uint32_t k = (t >= 19 ? t - 19 : 0); k <= t - 4; ++k) words.push_back(word_of(1, k));
      ASSERT_TRUE(peer->send(input_frame(*peer, t >= 19 ? t - 19 : 0, words)));
    }
    const Pad own = pad_of(0, t);
    host_.session.exchange_input(own.buttons, own.x, own.y);
    ASSERT_EQ(host_.session.local_seat(), 0) << "poll " << t;
  }
  // Of the host's frames only the last one arrives: it holds ticks 6..21 and the origin pair.
  const auto ends_last = [](const authoritytest::Received& r) {
    const auto batch = velk::decode_input_batch(r.payload.data(), r.payload.size());
    return batch && batch->first_tick + batch->count == kPolls;
  };
  ASSERT_TRUE(wait_for([&] {
    peer->drain();
    const auto frames = peer->of_type(velk::kFrameTypeInput);
    return std::any_of(frames.begin(), frames.end(), ends_last);
  }));
  const auto frames = peer->of_type(velk::kFrameTypeInput);
  const authoritytest::Received last = *std::find_if(frames.begin(), frames.end(), ends_last);
  velk::SeatFrameWindow window;
  const Bytes frame = wiretest::frame_bytes(last.header, last.payload);
  ASSERT_TRUE(velk::decode_input_frame(window, frame.data(), frame.size(), kSession, 0));
  for (std::uint32_t t = 0; t < kPolls; ++t) {
    if (t < 6) {
      EXPECT_FALSE(window.input_at_tick(0, t)) << t;
    } else {
      EXPECT_EQ(window.input_at_tick(0, t), word_of(0, t)) << t;
    }
  }
  EXPECT_EQ(window.origin_pair(0), (velk::OriginPair{0, 0}));
  host_.locked([](velk::LockstepState& s) {
    EXPECT_EQ(s.poll_port_inputs, (std::array<std::uint32_t, 2>{word_of(0, kPolls - 5), word_of(1, kPolls - 5)}));
  });
}

// The peer has reported its first frame barrier (in this game it comes while the level's
// introduction still polls) and its input of poll tick 4 comes late: the host's poll 8 waits for
// that input and applies it, as the peer does, never the peer's latest one in its place.
TEST_F(LockstepPolls, APeerPastItsFirstBarrierHasItsOwnInputOfEveryPollApplied) {
  auto peer = adopt_against_peer(host_, true);
  ASSERT_TRUE(peer->send(input_frame(*peer, 0, {word_of(1, 0), word_of(1, 1), word_of(1, 2), word_of(1, 3)})));
  ASSERT_TRUE(peer->send(report_frame(*peer, 0, 0)));
  ASSERT_TRUE(wait_for([&] {
    return host_.locked([&](velk::LockstepState& s) {
      host_.session.receive_frames();
      return s.peer_frame_known && s.poll_window.input_at_tick(1, 3).has_value();
    });
  }));
  for (std::uint32_t t = 0; t < 8; ++t) {
    const PollRead read = poll(host_, t);
    expect_pad(read.port[1], t < 4 ? 0 : word_of(1, t - 4), "poll " + std::to_string(t));
  }
  PollRead late;
  GameThread game(host_, clock_, [&] { late = poll(host_, 8); });
  ASSERT_TRUE(wait_for([&] { return host_.session.status() == kWaiting; })) << "poll 8 waits for tick 4";
  ASSERT_TRUE(peer->send(input_frame(*peer, 0, {word_of(1, 0), word_of(1, 1), word_of(1, 2), word_of(1, 3),
                                                 word_of(1, 4)})));
  ASSERT_TRUE(game.finish());
  expect_pad(late.port[1], word_of(1, 4), "poll 8");
  const std::vector<std::string> applied = host_.trace_lines("APPLY rel=8 ");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].rfind("APPLY rel=8 local_tick=4 remote_tick=4 ", 0), 0u) << applied[0];
  EXPECT_TRUE(host_.trace_lines("BOOT_INPUT_BRIDGE").empty());
}

// A machine whose polls have ended (its game went on to the frame barrier) keeps resending its
// last poll frame while its barrier waits, for a peer still at its last polls that lost it.
TEST_F(LockstepPolls, TheFrameBarrierResendsTheLastPollFrameWhileItWaits) {
  auto peer = adopt_against_peer(host_, true);
  ASSERT_TRUE(peer->send(input_frame(*peer, 0, {word_of(1, 0), word_of(1, 1)})));
  for (std::uint32_t t = 0; t < 6; ++t) poll(host_, t);
  const auto ends_at = [](const authoritytest::Received& r, std::uint32_t tick) {
    const auto batch = velk::decode_input_batch(r.payload.data(), r.payload.size());
    return batch && (batch->first_tick & kFrameTaggedTick) == 0 && batch->first_tick + batch->count == tick + 1;
  };
  peer->drain();
  peer->received.clear();
  GameThread game(host_, clock_, [&] { host_.session.frame_barrier(); });
  ASSERT_TRUE(wait_for([&] {
    peer->drain();
    const auto frames = peer->of_type(velk::kFrameTypeInput);
    return std::count_if(frames.begin(), frames.end(), [&](const auto& r) { return ends_at(r, 5); }) >= 3;
  })) << "the poll frame of tick 5, again and again while the barrier waits for the peer's report";
  ASSERT_TRUE(peer->send(report_frame(*peer, 0, 0)));
  ASSERT_TRUE(game.finish());
}

// The peer stays silent: after 250 ms the status and one WAIT line, after 10 s the time-out, and
// the polls after it return at once with nothing synchronized.
TEST_F(LockstepPolls, ASilentPeerEndsOnlinePlayAfterTenSeconds) {
  auto peer = adopt_against_peer(host_, true);
  clock_.set_mode(StepClock::Mode::kBlock);
  const std::uint64_t began = clock_.now_ns();
  GameThread game(host_, clock_, [&] {
    for (std::uint32_t t = 0; t < 5; ++t) {
      const Pad own = pad_of(0, t);
      host_.session.exchange_input(own.buttons, own.x, own.y);
    }
  });
  ASSERT_TRUE(step_until(clock_, [&] { return host_.session.status() == kWaiting; }));
  EXPECT_GE(clock_.now_ns() - began, 250 * kMs) << "the first four polls did not wait";
  EXPECT_LT(clock_.now_ns() - began, 252 * kMs);
  EXPECT_EQ(host_.trace_lines("WAIT "), (std::vector<std::string>{"WAIT local_tick=4"}));
  clock_.set_mode(StepClock::Mode::kJump);
  ASSERT_TRUE(game.finish());
  EXPECT_GE(clock_.now_ns() - began, 10'000 * kMs);
  EXPECT_LT(clock_.now_ns() - began, 10'002 * kMs);
  EXPECT_EQ(host_.trace_lines("WAIT "), (std::vector<std::string>{"WAIT local_tick=4"}));
  EXPECT_EQ(host_.trace_lines("POLL_INPUT_TIMEOUT"), (std::vector<std::string>{"POLL_INPUT_TIMEOUT tick=4"}));
  EXPECT_EQ(host_.session.status(), kPollTimedOut);
  EXPECT_EQ(host_.session.local_seat(), -1);

  // Later polls: no wait (the clock stands still), no synchronized input.
  clock_.set_mode(StepClock::Mode::kBlock);
  const std::uint64_t after = clock_.now_ns();
  host_.session.exchange_input(1, 0, 0);
  Pad read;
  EXPECT_FALSE(host_.session.port_input(0, read.buttons, read.x, read.y));
  EXPECT_TRUE(host_.session.frame_barrier()) << "no lockstep any more: the frame runs";
  EXPECT_EQ(clock_.now_ns(), after);
}

// A machine that is not scheduled for 11 s in the middle of a wait (its clock jumps past one pass)
// does not take that time for its peer's silence: the pass counts at most 100 ms, the wait goes
// on, and the peer's input that comes after it is applied.
TEST_F(LockstepPolls, AWaitThatWasNotScheduledForElevenSecondsGoesOn) {
  auto peer = adopt_against_peer(host_, true);
  for (std::uint32_t t = 0; t < 4; ++t) host_.session.exchange_input(0, 0, 0);  // neutral, no wait
  clock_.set_mode(StepClock::Mode::kBlock);
  GameThread game(host_, clock_, [&] { host_.session.exchange_input(0, 0, 0); });
  ASSERT_TRUE(clock_.next_sleeper(1, std::chrono::milliseconds(5000)));
  clock_.set_ns(clock_.now_ns() + 11'000 * kMs);
  ASSERT_TRUE(clock_.next_sleeper(1, std::chrono::milliseconds(5000))) << "still waiting after the jump";
  EXPECT_EQ(host_.session.local_seat(), 0);
  ASSERT_TRUE(peer->send(input_frame(*peer, 0, {word_of(1, 0)})));
  ASSERT_TRUE(step_until(clock_, [&] { return game.done(); }));
  EXPECT_EQ(host_.session.local_seat(), 0);
  EXPECT_TRUE(host_.trace_lines("POLL_INPUT_TIMEOUT").empty());
  host_.locked([](velk::LockstepState& s) { EXPECT_EQ(s.poll_port_inputs[1], word_of(1, 0)); });
}

// A machine as the program runs it (the steady clock) waits on a silent peer: over half a second
// of its wait, its waiting thread sleeps on its socket between its resends (one every 10 ms)
// instead of waking and resending a thousand times a second. Counted in sleeps, not in CPU time:
// a busy machine only makes a waiting thread wake less often.
TEST_F(LockstepPolls, AMachineWaitingOnASilentPeerIsNearlyIdle) {
  Machine program(tessim::steady_clock());
  auto peer = adopt_against_peer(program, true);
  std::atomic<bool> waiting{false};
  GameThread game(program, clock_, [&] {
    for (std::uint32_t t = 0; t < 4; ++t) program.session.exchange_input(0, 0, 0);  // neutral, no wait
    waiting = true;
    program.session.exchange_input(0, 0, 0);
  });
  ASSERT_TRUE(wait_for([&] { return waiting.load(); }));
  ASSERT_TRUE(wait_for([&] { return program.session.wait_sleeps() > 0; }));
  peer->drain();
  peer->received.clear();
  const auto began = std::chrono::steady_clock::now();
  const std::uint64_t sleeps_began = program.session.wait_sleeps();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::uint64_t sleeps = program.session.wait_sleeps() - sleeps_began;
  const auto wall = std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now() - began)
                                      .count());
  peer->drain();
  EXPECT_LE(peer->received.size(), wall / (10 * kMs) + 5) << "resends";
  EXPECT_EQ(program.session.local_seat(), 0) << "still waiting";
  EXPECT_GT(sleeps, 0u);
  EXPECT_LE(sleeps, wall / (5 * kMs) + 10) << "times the waiting thread slept in " << wall / kMs << " ms";
  program.close();
  ASSERT_TRUE(game.finish());
}

using LockstepDispatch = LockstepTest;

TEST_F(LockstepDispatch, FrameReportsStoreChecksumsAndOnlyRaiseThePeerFrame) {
  auto peer = adopt_against_peer(host_, true);
  struct Step {
    std::uint32_t frame;
    std::uint32_t checksum;
    std::uint32_t peer_frame_after;
  };
  const Step steps[] = {{10, 0xAAAA0001u, 10}, {7, 0xBBBB0002u, 10}, {12, 0, 12}, {11, 0xCCCC0003u, 12}};
  for (const Step& step : steps) {
    ASSERT_TRUE(peer->send(report_frame(*peer, step.frame, step.checksum)));
    ASSERT_TRUE(wait_for([&] {
      return host_.locked([&](velk::LockstepState& s) {
        host_.session.receive_frames();
        return s.peer_frame_known && s.peer_frame == step.peer_frame_after &&
               (step.checksum == 0 || s.remote_digests[step.frame % 128].frame == step.frame);
      });
    })) << "report of frame " << step.frame;
  }
  host_.locked([](velk::LockstepState& s) {
    for (std::uint32_t f : {10u, 7u, 11u}) EXPECT_TRUE(s.remote_digests[f].valid) << f;
    EXPECT_EQ(s.remote_digests[7].digests.words[velk::kDigestGameplayChecksum], 0xBBBB0002u);
    EXPECT_EQ(s.remote_digests[7].digests.words[0], 0u) << "only the checksum";
    EXPECT_FALSE(s.remote_digests[12].valid) << "checksum 0 is nothing to compare";
  });
}

TEST_F(LockstepDispatch, InputFramesGoToTheirWindowAndOnlyThePeerMarksItsSeat) {
  auto peer = adopt_against_peer(host_, true);
  ASSERT_TRUE(peer->send(input_frame(*peer, 3, {word_of(1, 3)})));
  ASSERT_TRUE(peer->send(input_frame(*peer, 9 | kFrameTaggedTick, {word_of(1, 9)})));
  // Frames from seats 2 and 5 as the relay would deliver them: only the peer speaks for a seat.
  for (std::uint16_t seat : {2, 5}) {
    velk::InputBatch batch;
    batch.seat = static_cast<std::uint8_t>(seat);
    batch.count = 1;
    batch.first_tick = 20;
    Bytes payload(12);
    velk::encode_input_batch(batch, payload.data(), payload.size());
    velk::GameFrameHeader h = wiretest::header(velk::kFrameTypeInput, kSession, seat);
    const Bytes frame = wiretest::frame_bytes(h, payload);
    ASSERT_TRUE(relay_->send_raw(kSession, 0, wiretest::envelope_bytes(velk::kRelayData, kSession, seat, 0, frame)));
  }
  ASSERT_TRUE(wait_for([&] {
    return host_.locked([&](velk::LockstepState& s) {
      host_.session.receive_frames();
      // The raw frames were waiting before the first look, so they are read by then.
      return s.frame_window.input_at_tick(1, 9 | kFrameTaggedTick).has_value() &&
             s.poll_window.input_at_tick(1, 3).has_value();
    });
  }));
  host_.locked([](velk::LockstepState& s) {
    EXPECT_FALSE(s.poll_window.input_at_tick(1, 9 | kFrameTaggedTick));
    EXPECT_FALSE(s.frame_window.input_at_tick(1, 3));
    EXPECT_FALSE(s.poll_window.input_at_tick(2, 20));
    EXPECT_EQ(s.seats_seen, (std::array<bool, 4>{false, true, false, false})) << "seats 2 and 5 mark nothing";
  });
}

// A third client of the relay session (the host's relay link admits seats 1..15) speaks for no
// one: its reports, sprayed blind over frames 0..399 with checksums that differ from the host's,
// its inputs and its epoch frames change nothing, and the peer's report still counts.
TEST_F(LockstepDispatch, AThirdSeatsReportsInputsAndEpochFramesChangeNothing) {
  auto peer = adopt_against_peer(host_, true);
  SeatClient third(relay_->port(), kSession, authoritytest::kClientToken);
  ASSERT_TRUE(third.bind());
  ASSERT_EQ(third.seat(), 2);
  authoritytest::enter_fake_gameplay(host_.mem.rdram());
  const velk::GameplayDigests digests = velk::digest_gameplay_regions({host_.mem.rdram(), velk::kRdramSize});
  host_.locked([&](velk::LockstepState& s) {
    s.frame_mode = true;
    for (std::uint32_t f = 10; f <= 12; ++f) s.local_digests[f] = {f, digests, true};
    s.epoch_id = 6;
    s.epoch_checksum = 0x6E0C4u;
  });
  const Bytes state(velk::kGameplayStateSize, 0x33);
  std::vector<Bytes> forged;
  for (std::uint32_t f = 0; f < 400; ++f) forged.push_back(report_frame(third, f, 0xBAD00000u + f));
  forged.push_back(input_frame(third, 3, {word_of(2, 3)}));
  forged.push_back(input_frame(third, 10 | kFrameTaggedTick, {word_of(2, 10), word_of(2, 11), word_of(2, 12)}));
  forged.push_back(epoch_ack_frame(third, 6, 0x6E0C4u));
  forged.push_back(epoch_chunk_frame(third, 50, state, 0));
  // In batches the host's socket holds, each read before the next.
  for (std::size_t at = 0; at < forged.size(); at += 50) {
    const std::size_t before = relay_->forwarded_to(0);
    const std::size_t n = std::min<std::size_t>(50, forged.size() - at);
    for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(third.send(forged[at + i]));
    ASSERT_TRUE(wait_for([&] { return relay_->forwarded_to(0) >= before + n; }));
    host_.locked([&](velk::LockstepState&) { host_.session.receive_frames(); });
  }
  ASSERT_TRUE(peer->send(report_frame(*peer, 3, 0)));
  ASSERT_TRUE(wait_for([&] {
    return host_.locked([&](velk::LockstepState& s) {
      host_.session.receive_frames();
      return s.peer_frame_known;
    });
  }));
  EXPECT_EQ(host_.session.local_seat(), 0);
  EXPECT_TRUE(host_.trace_lines("DIGEST_MISMATCH").empty());
  host_.locked([](velk::LockstepState& s) {
    EXPECT_EQ(s.peer_frame, 3u);
    EXPECT_FALSE(s.checked);
    EXPECT_FALSE(s.epoch_done);
    for (const velk::LockstepDigestEntry& e : s.remote_digests) EXPECT_FALSE(e.valid);
    EXPECT_FALSE(s.poll_window.latest_input(2));
    EXPECT_FALSE(s.frame_window.latest_input(2));
    EXPECT_FALSE(s.seats_seen[2]);
  });
}

TEST_F(LockstepDispatch, OnlyTheAcknowledgementOfThisEpochCompletesIt) {
  auto peer = adopt_against_peer(host_, true);
  host_.locked([](velk::LockstepState& s) {
    s.epoch_id = 40;
    s.epoch_checksum = 0x5150DEADu;
  });
  ASSERT_TRUE(peer->send(epoch_ack_frame(*peer, 41, 0x5150DEADu)));
  ASSERT_TRUE(peer->send(epoch_ack_frame(*peer, 40, 0x5150DEAEu)));
  ASSERT_TRUE(peer->send(report_frame(*peer, 3, 0)));  // marks the end of the two
  ASSERT_TRUE(wait_for([&] {
    return host_.locked([&](velk::LockstepState& s) {
      host_.session.receive_frames();
      return s.peer_frame_known;
    });
  }));
  EXPECT_FALSE(host_.locked([](velk::LockstepState& s) { return s.epoch_done; }));
  ASSERT_TRUE(peer->send(epoch_ack_frame(*peer, 40, 0x5150DEADu)));
  ASSERT_TRUE(wait_for([&] {
    return host_.locked([&](velk::LockstepState& s) {
      host_.session.receive_frames();
      return s.epoch_done;
    });
  }));
}

using LockstepFrameInput = LockstepTest;

TEST_F(LockstepFrameInput, BothSidesApplyTheFrameTaggedPairOfFourFramesBefore) {
  adopt_pair();
  constexpr std::uint32_t kFrames = 12;
  std::vector<std::array<std::uint32_t, 2>> host_pairs, client_pairs;
  const auto run = [&](Machine& m, std::uint16_t seat, std::vector<std::array<std::uint32_t, 2>>& pairs) {
    return [&m, seat, &pairs] {
      for (std::uint32_t f = 0; f < kFrames; ++f) {
        auto held = m.session.lock();
        velk::LockstepState& s = m.session.state();
        s.local_pad = word_of(seat, f);
        EXPECT_TRUE(m.session.exchange_frame_input(f)) << f;
        EXPECT_TRUE(s.frame_inputs_valid);
        pairs.push_back(s.frame_port_inputs);
      }
    };
  };
  {
    GameThread host(host_, clock_, run(host_, 0, host_pairs));
    GameThread client(client_, clock_, run(client_, 1, client_pairs));
    ASSERT_TRUE(host.finish());
    ASSERT_TRUE(client.finish());
  }
  ASSERT_EQ(host_pairs.size(), kFrames);
  EXPECT_EQ(host_pairs, client_pairs);
  for (std::uint32_t f = 0; f < kFrames; ++f) {
    const std::array<std::uint32_t, 2> want =
        f < 4 ? std::array<std::uint32_t, 2>{0, 0} : std::array<std::uint32_t, 2>{word_of(0, f - 4), word_of(1, f - 4)};
    EXPECT_EQ(host_pairs[f], want) << f;
  }
}

TEST_F(LockstepFrameInput, FramesBelowFourAreNeutralAtOnceAndFrameFourTimesOut) {
  auto peer = adopt_against_peer(host_, true);
  clock_.set_mode(StepClock::Mode::kBlock);
  const std::uint64_t began = clock_.now_ns();
  std::vector<bool> results;
  GameThread game(host_, clock_, [&] {
    for (std::uint32_t f = 0; f < 5; ++f) {
      auto held = host_.session.lock();
      host_.session.state().local_pad = word_of(0, f);
      results.push_back(host_.session.exchange_frame_input(f));
    }
  });
  ASSERT_TRUE(step_until(clock_, [&] {
    return host_.session.status() == "Waiting for frame-tagged multiplayer input...";
  }));
  EXPECT_EQ(results, (std::vector<bool>{true, true, true, true})) << "frames 0..3 did not wait";
  EXPECT_GE(clock_.now_ns() - began, 250 * kMs);
  clock_.set_mode(StepClock::Mode::kJump);
  ASSERT_TRUE(game.finish());
  EXPECT_EQ(results, (std::vector<bool>{true, true, true, true, false}));
  EXPECT_GE(clock_.now_ns() - began, 10'000 * kMs);
  EXPECT_EQ(host_.trace_lines("FRAME_INPUT_TIMEOUT"), (std::vector<std::string>{"FRAME_INPUT_TIMEOUT frame=4"}));
  EXPECT_EQ(host_.session.status(), "Frame input synchronization timed out; continuing offline.");
  EXPECT_EQ(host_.session.local_seat(), -1);
  // What the peer got: every frame repeats the host's own inputs from tick 4 on, tagged.
  ASSERT_TRUE(peer->await_frames(velk::kFrameTypeInput, 5));
  const authoritytest::Received first = peer->of_type(velk::kFrameTypeInput)[0];
  const auto batch = velk::decode_input_batch(first.payload.data(), first.payload.size());
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->first_tick, 4 | kFrameTaggedTick);
  EXPECT_EQ(batch->count, 1);
  EXPECT_EQ(velk::pack_input_word(batch->entries[0]), word_of(0, 0));
}

}  // namespace lockstep_input_test
}  // namespace

namespace {
namespace lockstep_input_test {

using lockstepprocess::Game;

TEST(LockstepInputProcess, DISABLED_Child) {
  if (std::getenv(lockstepprocess::kChildVariable) == nullptr) GTEST_SKIP();
  lockstepprocess::run_child(Game::kPolls);
}

// 600 polls of the fake game on both machines: every applied pair, with the console memory's
// digest, seed and frame every 60 polls, is the same on both.
TEST(LockstepInputProcesses, HostAndClientApplyTheSamePairsThroughAFaultyRelay) {
  const lockstepprocess::Traces traces =
      lockstepprocess::run_pair("online_lockstep_input", "LockstepInputProcess.DISABLED_Child", Game::kPolls);
  const std::vector<std::string> host = lockstepprocess::lines_up_to(traces.host, "APPLY ", "rel=", 599);
  const std::vector<std::string> client = lockstepprocess::lines_up_to(traces.client, "APPLY ", "rel=", 599);
  ASSERT_EQ(host.size(), 596u);
  EXPECT_EQ(host, client);
  std::size_t digests = 0;
  for (const std::string& line : host) digests += line.find(" rdram_fnv64=") != std::string::npos;
  EXPECT_EQ(digests, 9u) << "rel 60, 120, ..., 540";
  // The pairs are the machines' own keys, not neutral input.
  std::set<std::string> pairs;
  for (const std::string& line : host) pairs.insert(line.substr(line.find(" p0="), line.find(" rdram") - line.find(" p0=")));
  EXPECT_GT(pairs.size(), 100u);
  for (const auto* trace : {&traces.host, &traces.client}) {
    for (const std::string& line : *trace) EXPECT_EQ(line.find("TIMEOUT"), std::string::npos) << line;
  }
}

}  // namespace lockstep_input_test
}  // namespace
