// The frame barrier, the checksum comparison with its desync stop and the gameplay epochs in the
// test process: two sessions over the test relay, each with its own console memory, or one
// session against a peer the test plays by hand; the clock is the test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "online/epoch_frames.h"
#include "online/game_frame.h"
#include "online/gameplay_state.h"
#include "tests/online/cold_boot_fixtures.h"
#include "tests/online/fake_match.h"
#include "tests/online/lockstep_fixtures.h"
#include "tests/online/lockstep_processes.h"
#include "tests/online/wire_fixtures.h"

namespace {
namespace lockstep_barrier_test {

using namespace lockstepstest;
using authoritytest::kSession;
using authoritytest::step_until;
using authoritytest::wait_for;

constexpr std::uint32_t kGameFlowState = 0x802195CC;
constexpr std::uint32_t kUnitWord = 0x801AD128 + 0x40;  // inside the first unit, in the state
constexpr std::uint32_t kFrameCounter = 0x8021945C;

Bytes capture(const Machine& m) {
  Bytes state(velk::kGameplayStateSize);
  EXPECT_TRUE(velk::capture_gameplay_state({m.mem.rdram(), velk::kRdramSize}, state));
  return state;
}

// Marks console memory so that two machines' gameplay states differ by `salt`.
void mark_units(Machine& m, std::uint32_t salt) {
  for (std::uint32_t i = 0; i < 24; ++i) m.mem.write_u32(0x801AD128 + i * 1228 + 0x20, salt * 0x01010101u + i);
}

// One frame of a small fake game: the barrier, one controller poll, then, in gameplay, a step that
// folds both ports into the gameplay state and counts the frame.
void fake_frame(Machine& m, std::uint16_t seat, std::uint32_t k) {
  m.session.frame_barrier();
  const Pad own = pad_of(seat, k);
  m.session.exchange_input(own.buttons, own.x, own.y);
  if (!velk::RdramView{m.mem.rdram(), velk::kRdramSize}.in_gameplay()) return;
  std::uint32_t fold = m.mem.read_u32(kUnitWord);
  for (int port = 0; port < 2; ++port) {
    Pad p;
    if (m.session.port_input(port, p.buttons, p.x, p.y)) {
      fold = fold * 31 + velk::LockstepSession::pack_pad(p.buttons, p.x, p.y) + static_cast<std::uint32_t>(port);
    }
  }
  m.mem.write_u32(kUnitWord, fold);
  m.mem.write_u32(kFrameCounter, m.mem.read_u32(kFrameCounter) + 1);
}

void set_gameplay(Machine& m, bool on) {
  if (on) {
    authoritytest::enter_fake_gameplay(m.mem.rdram());
  } else {
    m.mem.write_u32(kGameFlowState, 2);
  }
}

TEST(LockstepBarrierUnbound, ReturnsTrueAtOnceAndSendsNothing) {
  StepClock clock;
  Machine m(clock);
  EXPECT_TRUE(m.session.frame_barrier());
  EXPECT_EQ(m.locked([](velk::LockstepState& s) { return s.barrier_frame; }), 0u);
}

using LockstepBarrier = LockstepTest;

TEST_F(LockstepBarrier, AClosedSessionRunsEveryFrameAndSendsNothing) {
  auto peer = adopt_against_peer(host_, true);
  host_.close();
  const std::size_t seen = relay_->received();
  EXPECT_TRUE(host_.session.frame_barrier());
  peer->drain();
  EXPECT_EQ(relay_->received(), seen);
  EXPECT_TRUE(peer->received.empty());
}

// The hand-played client reports frame 0 and sends its frame inputs up to tick 12.
TEST_F(LockstepBarrier, APeerFourFramesBehindLetsTheFrameRunFiveBlocksIt) {
  auto peer = adopt_against_peer(host_, true);
  std::vector<std::uint32_t> words;
  for (std::uint32_t tick = 4; tick <= 12; ++tick) words.push_back(word_of(1, tick));
  ASSERT_TRUE(peer->send(input_frame(*peer, 4 | velk::kFrameTaggedTick, words)));
  ASSERT_TRUE(peer->send(report_frame(*peer, 0, 0)));
  ASSERT_TRUE(wait_for([&] {
    return host_.locked([&](velk::LockstepState& s) {
      host_.session.receive_frames();
      return s.peer_frame_known && s.frame_window.input_at_tick(1, 12 | velk::kFrameTaggedTick).has_value();
    });
  }));

  clock_.set_mode(StepClock::Mode::kBlock);
  std::vector<bool> results;
  std::atomic<std::size_t> count{0};
  GameThread game(host_, clock_, [&] {
    for (int f = 0; f < 7; ++f) {
      results.push_back(host_.session.frame_barrier());
      count = results.size();
    }
  });
  ASSERT_TRUE(clock_.next_sleeper()) << "frame 5 waits";
  EXPECT_EQ(count, 5u) << "frames 0..4 ran with the peer at frame 0";
  ASSERT_TRUE(peer->send(report_frame(*peer, 1, 0)));
  ASSERT_TRUE(step_until(clock_, [&] { return count == 6; }));
  const std::uint64_t began = clock_.now_ns();
  clock_.set_mode(StepClock::Mode::kJump);
  ASSERT_TRUE(game.finish());
  EXPECT_GE(clock_.now_ns() - began, 9'990 * kMs);
  EXPECT_EQ(results, (std::vector<bool>{true, true, true, true, true, true, false}));
  EXPECT_EQ(host_.trace_lines("FRAME_BARRIER_TIMEOUT"), (std::vector<std::string>{"FRAME_BARRIER_TIMEOUT frame=6"}));
  EXPECT_EQ(host_.session.status(), "Peer frame synchronization timed out; continuing offline.");
  EXPECT_EQ(host_.session.local_seat(), -1);
  // Each report went out before its wait; the one of frame 6 again on every pass.
  std::vector<std::uint32_t> reported;
  ASSERT_TRUE(wait_for([&] {
    peer->drain();
    reported.clear();
    for (const authoritytest::Received& r : peer->of_type(velk::kFrameTypeReport)) {
      const auto report = velk::decode_frame_report(r.payload.data(), r.payload.size());
      EXPECT_TRUE(report);
      if (!report) return true;
      EXPECT_EQ(report->checksum, 0u) << "outside gameplay";
      if (reported.empty() || reported.back() != report->frame) reported.push_back(report->frame);
    }
    return reported.size() == 7;
  }));
  EXPECT_EQ(reported, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(LockstepBarrier, ThreeMismatchingFramesInARowStopPlay) {
  struct Case {
    std::vector<std::uint32_t> mismatching;  // of frames 10..12
    std::vector<std::uint32_t> runs;         // of the DIGEST_MISMATCH lines
    bool stops;
  };
  const Case cases[] = {{{10, 12}, {1, 1}, false}, {{10, 11, 12}, {1, 2, 3}, true}, {{}, {}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mismatching.size());
    Machine m(clock_);
    ASSERT_TRUE(m.bind(relay_->port(), true));
    ASSERT_TRUE(m.adopt());
    authoritytest::enter_fake_gameplay(m.mem.rdram());
    mark_units(m, 3);
    const velk::GameplayDigests digests = velk::digest_gameplay_regions({m.mem.rdram(), velk::kRdramSize});
    m.locked([&](velk::LockstepState& s) {
      for (std::uint32_t f = 10; f <= 12; ++f) {
        const bool differs = std::find(c.mismatching.begin(), c.mismatching.end(), f) != c.mismatching.end();
        s.local_digests[f] = {f, digests, true};
        s.remote_digests[f] = {f, {}, true};
        s.remote_digests[f].digests.words[velk::kDigestGameplayChecksum] =
            digests.words[velk::kDigestGameplayChecksum] ^ (differs ? 1u : 0u);
        m.session.report_digest_mismatch(f);
        m.session.report_digest_mismatch(f);  // a second look at a checked frame changes nothing
      }
    });
    const std::vector<std::string> mismatches = m.trace_lines("DIGEST_MISMATCH");
    ASSERT_EQ(mismatches.size(), c.runs.size());
    std::vector<std::string> want_slots;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      const std::uint32_t f = c.mismatching[i];
      const auto& w = digests.words;
      const std::string u = std::to_string(w[velk::kDigestGameplayChecksum]);
      EXPECT_EQ(mismatches[i],
                "DIGEST_MISMATCH frame=" + std::to_string(f) + " run=" + std::to_string(c.runs[i]) + " local=" + u +
                    " remote=" + std::to_string(w[velk::kDigestGameplayChecksum] ^ 1u) +
                    " objects=" + std::to_string(w[0]) + " object_core=" + std::to_string(w[1]) +
                    " object_tail=" + std::to_string(w[2]) + " player_headers=" + std::to_string(w[27]) +
                    " player_gameplay=" + std::to_string(w[28]) + " team_info=" + std::to_string(w[29]) +
                    " seed=" + std::to_string(w[30]) + " game_frame=" + std::to_string(w[31]) +
                    " mode=" + std::to_string(w[32]) + " match_time=" + std::to_string(w[33]));
      if (c.runs[i] == 1) {
        std::string slots = "OBJECT_SLOTS frame=" + std::to_string(f) + " ";
        for (std::size_t u2 = 0; u2 < 24; ++u2) slots += (u2 ? "," : "") + std::to_string(w[3 + u2]);
        want_slots.push_back(slots);
      }
    }
    EXPECT_EQ(m.trace_lines("OBJECT_SLOTS"), want_slots);
    // Each OBJECT_SLOTS line follows its DIGEST_MISMATCH line directly.
    const std::vector<std::string> all = m.trace();
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
      if (all[i + 1].rfind("OBJECT_SLOTS", 0) == 0) {
        EXPECT_EQ(all[i].find("run=1 "), all[i].find("run=")) << all[i];
      }
    }
    if (c.stops) {
      EXPECT_EQ(m.trace_lines("DESYNC_ABORT"), (std::vector<std::string>{"DESYNC_ABORT frame=10"}));
      EXPECT_EQ(m.session.status(),
                "Persistent state divergence detected from simulation frame 10; online play stopped.");
      EXPECT_EQ(m.session.local_seat(), -1);
    } else {
      EXPECT_TRUE(m.trace_lines("DESYNC_ABORT").empty());
      EXPECT_EQ(m.session.local_seat(), 0);
    }
  }
}

// The frame whose mismatch completes the run still sends its report before play stops, so the
// peer sees the same third mismatch (and stops with the same status) instead of waiting for it.
TEST_F(LockstepBarrier, TheFrameThatStopsPlaySendsItsReportFirst) {
  auto peer = adopt_against_peer(host_, true);
  authoritytest::enter_fake_gameplay(host_.mem.rdram());
  mark_units(host_, 5);
  const velk::GameplayDigests digests = velk::digest_gameplay_regions({host_.mem.rdram(), velk::kRdramSize});
  const std::uint32_t local = digests.words[velk::kDigestGameplayChecksum];
  host_.locked([&](velk::LockstepState& s) {
    s.frame_mode = true;
    for (std::uint32_t f = 10; f <= 12; ++f) {
      s.remote_digests[f] = {f, {}, true};
      s.remote_digests[f].digests.words[velk::kDigestGameplayChecksum] = local ^ 1u;
      if (f == 12) continue;
      s.local_digests[f] = {f, digests, true};
      host_.session.report_digest_mismatch(f);
    }
    s.barrier_frame = 12;
  });
  EXPECT_FALSE(host_.session.frame_barrier());
  EXPECT_EQ(host_.trace_lines("DESYNC_ABORT"), (std::vector<std::string>{"DESYNC_ABORT frame=10"}));
  EXPECT_EQ(host_.session.local_seat(), -1);
  std::vector<velk::FrameReport> reports;
  ASSERT_TRUE(wait_for([&] {
    peer->drain();
    reports.clear();
    for (const authoritytest::Received& r : peer->of_type(velk::kFrameTypeReport)) {
      if (auto report = velk::decode_frame_report(r.payload.data(), r.payload.size())) reports.push_back(*report);
    }
    return !reports.empty();
  }));
  EXPECT_EQ(reports.back().frame, 12u);
  EXPECT_EQ(reports.back().checksum, local);
}

TEST_F(LockstepBarrier, APeerReportWithChecksumZeroIsNeverCompared) {
  auto peer = adopt_against_peer(host_, true);
  host_.locked([](velk::LockstepState& s) {
    s.local_digests[20] = {20, {}, true};
    s.local_digests[20].digests.words[velk::kDigestGameplayChecksum] = 0x1234u;
  });
  ASSERT_TRUE(peer->send(report_frame(*peer, 20, 0)));
  ASSERT_TRUE(wait_for([&] {
    return host_.locked([&](velk::LockstepState& s) {
      host_.session.receive_frames();
      return s.peer_frame_known;
    });
  }));
  EXPECT_FALSE(host_.locked([](velk::LockstepState& s) { return s.checked; }));
  EXPECT_TRUE(host_.trace_lines("DIGEST_MISMATCH").empty());
}

}  // namespace lockstep_barrier_test
}  // namespace

namespace {
namespace lockstep_barrier_test {

// Both machines play the fake game on threads of their own up to barrier frame `frames`; a
// machine's game is in gameplay at its barrier frame f while `gameplay(seat, f)` holds (the
// frame numbers are what both machines share: an epoch can move a joiner's on).
class LockstepEpochs : public LockstepTest {
 protected:
  using Gameplay = std::function<bool(std::uint16_t, std::uint32_t)>;

  void play(std::uint32_t frames, const Gameplay& gameplay) {
    GameThread host(host_, clock_, game(host_, 0, frames, gameplay));
    GameThread client(client_, clock_, game(client_, 1, frames, gameplay));
    ASSERT_TRUE(host.finish());
    ASSERT_TRUE(client.finish());
  }
  // The same with the clock moved only while both machines wait (run_stepped); `each_step` runs
  // before each move.
  void play_stepped(std::uint32_t frames, const Gameplay& gameplay, const std::function<void()>& each_step = {}) {
    GameThread host(host_, clock_, game(host_, 0, frames, gameplay));
    GameThread client(client_, clock_, game(client_, 1, frames, gameplay));
    ASSERT_TRUE(run_stepped({&host, &client}, each_step));
  }

  // One machine's game up to barrier frame `frames`; `before`, when given, runs at each frame's
  // start (on the game's thread).
  std::function<void()> game(Machine& m, std::uint16_t seat, std::uint32_t frames, const Gameplay& gameplay,
                             std::function<void()> before = {}) {
    return [&m, seat, frames, gameplay, before] {
      for (std::uint32_t k = 0; k < 4 * frames; ++k) {
        const std::uint32_t f = m.locked([](velk::LockstepState& s) { return s.barrier_frame; });
        if (f >= frames) return;
        if (before) before();
        set_gameplay(m, gameplay(seat, f));
        fake_frame(m, seat, k);
      }
      ADD_FAILURE() << "seat " << seat << " did not reach frame " << frames;
    };
  }

  // Both went on in step to the end: bound, no time-out and no mismatch in either trace, the same
  // state, checksums and inputs.
  void expect_in_step(std::uint32_t frames) {
    EXPECT_EQ(host_.session.local_seat(), 0);
    EXPECT_EQ(client_.session.local_seat(), 1);
    EXPECT_EQ(capture(host_), capture(client_));
    for (Machine* m : {&host_, &client_}) {
      EXPECT_EQ(m->locked([](velk::LockstepState& s) { return s.barrier_frame; }), frames);
      for (const std::string& line : m->trace()) {
        EXPECT_EQ(line.find("TIMEOUT"), std::string::npos) << line;
        EXPECT_EQ(line.find("DIGEST_MISMATCH"), std::string::npos) << line;
      }
    }
    EXPECT_EQ(host_.trace_lines("SIM_FRAME"), client_.trace_lines("SIM_FRAME"));
    EXPECT_EQ(host_.trace_lines("FRAME_INPUT "), client_.trace_lines("FRAME_INPUT "));
  }

  static std::string checksum_of(const std::string& line) { return line.substr(line.find(" checksum=")); }

  // Whether the machine, reading what came, takes the peer's report of `frame` (bounded).
  static bool hears_report_of(Machine& m, std::uint32_t frame) {
    return wait_for([&] {
      return m.locked([&](velk::LockstepState& s) {
        m.session.receive_frames();
        return s.peer_frame_known && s.peer_frame == frame;
      });
    });
  }
};

TEST_F(LockstepEpochs, EveryEntryIntoGameplayStartsBothMachinesFromTheHostsState) {
  adopt_pair();
  mark_units(host_, 1);
  mark_units(client_, 2);
  // Gameplay from frame 6, a break at frames 30..32, gameplay again from frame 33.
  play(70, [](std::uint16_t, std::uint32_t f) { return f >= 6 && (f < 30 || f >= 33); });

  const std::vector<std::string> host_epochs = host_.trace_lines("GAMEPLAY_EPOCH_SYNC");
  const std::vector<std::string> client_epochs = client_.trace_lines("GAMEPLAY_EPOCH_SYNC");
  ASSERT_EQ(host_epochs.size(), 2u);
  ASSERT_EQ(client_epochs.size(), 2u);
  EXPECT_EQ(host_epochs[0].rfind("GAMEPLAY_EPOCH_SYNC frame=6 role=host checksum=", 0), 0u) << host_epochs[0];
  EXPECT_EQ(client_epochs[0].rfind("GAMEPLAY_EPOCH_SYNC frame=6 role=client checksum=", 0), 0u) << client_epochs[0];
  EXPECT_EQ(host_epochs[1].rfind("GAMEPLAY_EPOCH_SYNC frame=33 role=host ", 0), 0u) << host_epochs[1];
  // The joiner takes the new epoch at its entry, or up to four frames earlier when the chunks
  // reach it while it still plays the old period.
  const std::uint32_t joined = static_cast<std::uint32_t>(std::stoul(client_epochs[1].substr(26)));
  EXPECT_TRUE(joined >= 29 && joined <= 33) << client_epochs[1];
  EXPECT_NE(client_epochs[1].find(" role=client "), std::string::npos) << client_epochs[1];
  for (int i = 0; i < 2; ++i) EXPECT_EQ(checksum_of(host_epochs[i]), checksum_of(client_epochs[i]));
  EXPECT_NE(checksum_of(host_epochs[0]), checksum_of(host_epochs[1]));

  // Both went on from the host's state and numbering, comparing equal checksums every frame.
  EXPECT_EQ(capture(host_), capture(client_));
  for (Machine* m : {&host_, &client_}) {
    m->locked([](velk::LockstepState& s) {
      EXPECT_EQ(s.barrier_frame, 70u);
      EXPECT_TRUE(s.checked);
      EXPECT_GE(s.last_checked, 65u);
      EXPECT_EQ(s.last_epoch_id, 33u);
    });
    EXPECT_TRUE(m->trace_lines("DIGEST_MISMATCH").empty());
    for (const std::string& line : m->trace()) EXPECT_EQ(line.find("TIMEOUT"), std::string::npos) << line;
  }
  const std::vector<std::string> sim = host_.trace_lines("SIM_FRAME");
  EXPECT_EQ(sim, client_.trace_lines("SIM_FRAME"));
  ASSERT_EQ(sim.size(), 2u);
  EXPECT_EQ(sim[0], "SIM_FRAME frame=0 gameplay_checksum=0");
  EXPECT_EQ(sim[1].rfind("SIM_FRAME frame=60 gameplay_checksum=", 0), 0u);
  EXPECT_NE(sim[1], "SIM_FRAME frame=60 gameplay_checksum=0");
  EXPECT_EQ(host_.trace_lines("FRAME_INPUT frame=60"), client_.trace_lines("FRAME_INPUT frame=60"));
  EXPECT_EQ(host_.trace_lines("FRAME_INPUT ").size(), 1u);

  // Mode lines: at frame 0, at every change and at frame 60; each frame's INPUT_MODE before its
  // SIM_FRAME.
  std::vector<std::string> modes;
  for (const std::string& line : host_.trace_lines("INPUT_MODE")) modes.push_back(line.substr(0, line.find(" world=")));
  EXPECT_EQ(modes, (std::vector<std::string>{"INPUT_MODE frame=0 mode=poll", "INPUT_MODE frame=6 mode=frame",
                                             "INPUT_MODE frame=30 mode=poll", "INPUT_MODE frame=33 mode=frame",
                                             "INPUT_MODE frame=60 mode=frame"}));
  EXPECT_NE(host_.trace_lines("INPUT_MODE frame=60 mode=frame world=2150105088 humans=2 state=3").size(), 0u);
  const std::vector<std::string> all = host_.trace();
  for (const char* frame : {"frame=0", "frame=60"}) {
    const auto mode = std::find_if(all.begin(), all.end(), [&](const std::string& l) {
      return l.rfind(std::string("INPUT_MODE ") + frame + " ", 0) == 0;
    });
    ASSERT_NE(mode, all.end());
    ASSERT_NE(mode + 1, all.end());
    EXPECT_EQ((mode + 1)->rfind(std::string("SIM_FRAME ") + frame + " ", 0), 0u) << *(mode + 1);
  }
}

// The host alone leaves gameplay for three frames: its new epoch reaches a joiner still in
// gameplay, which synchronises again.
TEST_F(LockstepEpochs, ChunksOfANewerEpochDuringGameplayResynchroniseTheJoiner) {
  adopt_pair();
  mark_units(host_, 1);
  mark_units(client_, 2);
  play(40, [](std::uint16_t seat, std::uint32_t f) { return f >= 6 && (seat == 1 || f < 20 || f >= 23); });
  const std::vector<std::string> host_epochs = host_.trace_lines("GAMEPLAY_EPOCH_SYNC");
  const std::vector<std::string> client_epochs = client_.trace_lines("GAMEPLAY_EPOCH_SYNC");
  ASSERT_EQ(host_epochs.size(), 2u);
  ASSERT_EQ(client_epochs.size(), 2u);
  EXPECT_EQ(checksum_of(host_epochs[1]), checksum_of(client_epochs[1]));
  EXPECT_EQ(host_epochs[1].rfind("GAMEPLAY_EPOCH_SYNC frame=23 role=host ", 0), 0u) << host_epochs[1];
  // From the new epoch on both compare equal checksums.
  for (Machine* m : {&host_, &client_}) {
    EXPECT_TRUE(m->trace_lines("DIGEST_MISMATCH").empty());
    m->locked([](velk::LockstepState& s) {
      EXPECT_EQ(s.last_epoch_id, 23u);
      EXPECT_TRUE(s.checked);
      EXPECT_GE(s.last_checked, 30u);
    });
  }
  EXPECT_EQ(client_.session.local_seat(), 1);
}

// The host keeps resending all chunks until the acknowledgement comes.
TEST_F(LockstepEpochs, TheHostResendsTheEpochUntilItIsAcknowledged) {
  auto peer = adopt_against_peer(host_, true);
  ASSERT_TRUE(peer->send(report_frame(*peer, 0, 0)));
  ASSERT_TRUE(wait_for([&] {
    return host_.locked([&](velk::LockstepState& s) {
      host_.session.receive_frames();
      return s.peer_frame_known;
    });
  }));
  set_gameplay(host_, true);
  mark_units(host_, 5);
  const Bytes state = capture(host_);
  bool passed = false;
  GameThread game(host_, clock_, [&] { passed = host_.session.frame_barrier(); });
  const auto chunks = [&] {
    peer->drain();
    std::vector<velk::ChunkHeader> out;
    for (const authoritytest::Received& r : peer->received) {
      if (r.header.type != velk::kFrameTypeState) continue;
      const auto c = velk::decode_epoch_chunk(r.payload.data(), r.payload.size());
      EXPECT_TRUE(c);
      if (c) out.push_back(*c);
    }
    return out;
  };
  // Two whole rounds without an answer (the first acknowledgement lost).
  ASSERT_TRUE(wait_for([&] { return chunks().size() >= 66; }));
  const std::uint32_t checksum = velk::fnv1a32(state.data(), state.size());
  for (const velk::ChunkHeader& c : chunks()) {
    EXPECT_EQ(c.message_id, 0u);
    EXPECT_EQ(c.hash, checksum);
  }
  EXPECT_FALSE(game.done());
  ASSERT_TRUE(peer->send(epoch_ack_frame(*peer, 0, checksum)));
  ASSERT_TRUE(game.finish());
  EXPECT_TRUE(passed);
  EXPECT_EQ(host_.trace_lines("GAMEPLAY_EPOCH_SYNC"),
            (std::vector<std::string>{"GAMEPLAY_EPOCH_SYNC frame=0 role=host checksum=" + std::to_string(checksum)}));
  host_.locked([](velk::LockstepState& s) {
    EXPECT_EQ(s.barrier_frame, 1u);
    EXPECT_TRUE(s.frame_mode);
    EXPECT_TRUE(s.frame_inputs_valid);
    EXPECT_EQ(s.frame_port_inputs, (std::array<std::uint32_t, 2>{0, 0}));
  });
}

// The peer's reports from before an epoch number the frames the epoch replaced: one that comes
// after it (late, or the same datagram again from the relay's address) is not taken. A cold-boot
// acceptance that comes late is numbered by the peer's boot relay, not as its lockstep frames, and
// keeps none of them out.
TEST_F(LockstepEpochs, APeersReportFromBeforeTheEpochIsNotTakenAfterIt) {
  auto peer = adopt_against_peer(host_, true);
  ASSERT_TRUE(peer->send(coldboottest::cold_boot_frame(kSession, 1, velk::kColdBootSeedAccepted, kSeed,
                                                       velk::cold_boot_nonce(kSession), velk::kColdBootMessageSize,
                                                       1000)));
  std::vector<Bytes> before;
  for (std::uint32_t f = 30; f <= 32; ++f) before.push_back(report_frame(*peer, f, 0xBAD00000u + f));
  for (const Bytes& r : before) ASSERT_TRUE(peer->send(r));
  ASSERT_TRUE(wait_for([&] {
    return host_.locked([&](velk::LockstepState& s) {
      host_.session.receive_frames();
      return s.peer_frame_known && s.peer_frame == 32;
    });
  }));
  // The epoch of frame 0.
  set_gameplay(host_, true);
  mark_units(host_, 5);
  const Bytes state = capture(host_);
  bool passed = false;
  {
    GameThread game(host_, clock_, [&] { passed = host_.session.frame_barrier(); });
    ASSERT_TRUE(peer->await_frames(velk::kFrameTypeState, velk::kEpochChunkCount));  // the host is in the epoch
    ASSERT_TRUE(peer->send(epoch_ack_frame(*peer, 0, velk::fnv1a32(state.data(), state.size()))));
    ASSERT_TRUE(game.finish());
  }
  ASSERT_TRUE(passed);

  // The host's checksums of frames 30..32 of the new period, then the old reports again.
  const velk::GameplayDigests digests = velk::digest_gameplay_regions({host_.mem.rdram(), velk::kRdramSize});
  host_.locked([&](velk::LockstepState& s) {
    for (std::uint32_t f = 30; f <= 32; ++f) s.local_digests[f] = {f, digests, true};
  });
  for (const Bytes& r : before) ASSERT_TRUE(peer->send(r));
  ASSERT_TRUE(peer->send(report_frame(*peer, 2, 0)));
  ASSERT_TRUE(wait_for([&] {
    return host_.locked([&](velk::LockstepState& s) {
      host_.session.receive_frames();
      return s.peer_frame_known;
    });
  }));
  EXPECT_EQ(host_.session.local_seat(), 0);
  EXPECT_TRUE(host_.trace_lines("DIGEST_MISMATCH").empty());
  host_.locked([](velk::LockstepState& s) {
    EXPECT_EQ(s.peer_frame, 2u);
    for (std::uint32_t f = 30; f <= 32; ++f) EXPECT_FALSE(s.remote_digests[f].valid) << f;
  });
}

// An epoch that does not complete within 10 s (the host hears no acknowledgement, the joiner
// gets no chunk) ends online play; the parameter says whether the machine is the host.
class LockstepEpochTimeout : public LockstepEpochs, public ::testing::WithParamInterface<bool> {};

TEST_P(LockstepEpochTimeout, EndsOnlinePlayAfterTenSeconds) {
  const bool host = GetParam();
  Machine& m = host ? host_ : client_;
  auto peer = adopt_against_peer(m, host);
  ASSERT_TRUE(peer->send_to(host ? 0 : 1, report_frame(*peer, 0, 0)));
  ASSERT_TRUE(wait_for([&] {
    return m.locked([&](velk::LockstepState& s) {
      m.session.receive_frames();
      return s.peer_frame_known;
    });
  }));
  set_gameplay(m, true);
  clock_.set_mode(StepClock::Mode::kJump);
  const std::uint64_t began = clock_.now_ns();
  bool passed = true;
  GameThread game(m, clock_, [&] { passed = m.session.frame_barrier(); });
  ASSERT_TRUE(game.finish());
  EXPECT_FALSE(passed);
  EXPECT_GT(clock_.now_ns() - began, 10'000 * kMs);
  EXPECT_LT(clock_.now_ns() - began, 10'003 * kMs);
  EXPECT_EQ(m.trace_lines("GAMEPLAY_EPOCH"), (std::vector<std::string>{"GAMEPLAY_EPOCH_TIMEOUT frame=0"}));
  EXPECT_EQ(m.session.status(), "Gameplay state synchronization timed out; continuing offline.");
  EXPECT_EQ(m.session.local_seat(), -1);
}

INSTANTIATE_TEST_SUITE_P(HostAndJoiner, LockstepEpochTimeout, ::testing::Bool());

// A joiner against a hand-played host: it applies the host's state, acknowledges it, and
// acknowledges again when a resent chunk completes the epoch it already applied. A state that
// fails its checksum is refused without ending the session, and taken at the next try.
TEST_F(LockstepEpochs, TheJoinerAppliesAcknowledgesAgainAndRefusesABadState) {
  auto peer = adopt_against_peer(client_, false);
  set_gameplay(client_, true);
  Machine source(clock_);
  set_gameplay(source, true);
  mark_units(source, 9);
  const Bytes state = capture(source);
  ASSERT_NE(capture(client_), state);
  for (std::uint16_t i = 0; i < velk::kEpochChunkCount; ++i) {
    ASSERT_TRUE(peer->send_to(1, epoch_chunk_frame(*peer, 12, state, i)));
  }
  ASSERT_TRUE(wait_for([&] {
    return client_.locked([&](velk::LockstepState& s) {
      client_.session.receive_frames();
      return s.epoch_reassembler.complete();
    });
  }));

  // A corrupted copy is refused; the session stays.
  client_.locked([&](velk::LockstepState& s) {
    s.epoch_state[100] ^= 1;
    EXPECT_FALSE(client_.session.sync_gameplay_epoch(12));
  });
  EXPECT_EQ(client_.session.local_seat(), 1);
  EXPECT_NE(capture(client_), state);

  // The chunk again: the copy is whole again, and the epoch is taken.
  ASSERT_TRUE(peer->send_to(1, epoch_chunk_frame(*peer, 12, state, 3)));
  ASSERT_TRUE(wait_for([&] {
    return client_.locked([&](velk::LockstepState& s) {
      client_.session.receive_frames();
      return velk::fnv1a32(s.epoch_state.data(), s.epoch_state.size()) == s.epoch_checksum;
    });
  }));
  client_.locked([&](velk::LockstepState&) { EXPECT_TRUE(client_.session.sync_gameplay_epoch(12)); });
  EXPECT_EQ(capture(client_), state);
  ASSERT_TRUE(wait_for([&] {
    peer->drain();
    return acks_of(*peer).size() == 1;
  }));
  const std::uint32_t checksum = velk::fnv1a32(state.data(), state.size());
  EXPECT_EQ(acks_of(*peer)[0], (velk::EpochAck{12, checksum}));

  // The acknowledgement was lost: a resent chunk brings another.
  ASSERT_TRUE(peer->send_to(1, epoch_chunk_frame(*peer, 12, state, 32)));
  ASSERT_TRUE(wait_for([&] {
    client_.locked([&](velk::LockstepState&) { client_.session.receive_frames(); });
    peer->drain();
    return acks_of(*peer).size() == 2;
  }));
  EXPECT_EQ(client_.trace_lines("GAMEPLAY_EPOCH_SYNC"),
            (std::vector<std::string>{"GAMEPLAY_EPOCH_SYNC frame=12 role=client checksum=" + std::to_string(checksum)}));
}

}  // namespace lockstep_barrier_test
}  // namespace

namespace {
namespace lockstep_barrier_test {

using lockstepprocess::Game;

TEST(LockstepBarrierProcess, DISABLED_Child) {
  if (std::getenv(lockstepprocess::kChildVariable) == nullptr) GTEST_SKIP();
  lockstepprocess::run_child(Game::kGameplay);
}

// Different console memory on the two machines, gameplay from frame 30 and 600 frames of it:
// after the epoch both report the same checksums every frame and take the same inputs.
TEST(LockstepBarrierProcesses, HostAndClientPlayTheSameGameplayThroughAFaultyRelay) {
  const lockstepprocess::Traces traces =
      lockstepprocess::run_pair("online_lockstep_barrier", "LockstepBarrierProcess.DISABLED_Child", Game::kGameplay);
  const auto epoch = [](const std::vector<std::string>& trace) {
    std::vector<std::string> out;
    for (const std::string& line : trace) {
      if (line.rfind("GAMEPLAY_EPOCH_SYNC ", 0) == 0) out.push_back(line.substr(line.find(" checksum=")));
    }
    return out;
  };
  ASSERT_EQ(epoch(traces.host).size(), 1u);
  EXPECT_EQ(epoch(traces.host), epoch(traces.client));
  for (const char* prefix : {"SIM_FRAME ", "FRAME_INPUT "}) {
    const std::vector<std::string> host = lockstepprocess::lines_up_to(traces.host, prefix, "frame=", 600);
    EXPECT_EQ(host, lockstepprocess::lines_up_to(traces.client, prefix, "frame=", 600)) << prefix;
    EXPECT_GE(host.size(), 10u) << prefix;
  }
  EXPECT_EQ(lockstepprocess::lines_up_to(traces.host, "SIM_FRAME frame=600 gameplay_checksum=0", "frame=", 600).size(),
            0u)
      << "frame 600 is in gameplay";
  for (const auto* trace : {&traces.host, &traces.client}) {
    for (const std::string& line : *trace) {
      EXPECT_EQ(line.find("TIMEOUT"), std::string::npos) << line;
      EXPECT_EQ(line.find("DIGEST_MISMATCH"), std::string::npos) << line;
    }
  }
}

}  // namespace lockstep_barrier_test
}  // namespace

namespace {
namespace lockstep_barrier_test {

// An input frame the host sent before its epoch, arriving after the joiner applied it, stays
// stale: the frames after the epoch keep their neutral inputs. The late frame is either older
// than one that came before the epoch, or the newest input the host sent before it (the relay
// held it back, or delivered it again), which only the epoch's own frames tell from a new one.
class LockstepLateInput : public LockstepEpochs, public ::testing::WithParamInterface<bool> {};

TEST_P(LockstepLateInput, FramesSentBeforeTheEpochDoNotReachTheFramesAfterIt) {
  const bool newest = GetParam();
  auto peer = adopt_against_peer(client_, false);
  set_gameplay(client_, true);
  constexpr std::uint32_t kEpoch = 10;
  Bytes late;
  if (!newest) late = input_frame(*peer, 13 | velk::kFrameTaggedTick, {word_of(0, 13)});
  ASSERT_TRUE(peer->send_to(1, input_frame(*peer, 4 | velk::kFrameTaggedTick, {word_of(0, 4)})));
  if (newest) late = input_frame(*peer, 13 | velk::kFrameTaggedTick, {word_of(0, 13)});
  ASSERT_TRUE(peer->send_to(1, report_frame(*peer, 0, 0)));
  const Bytes state = capture(client_);
  for (std::uint16_t i = 0; i < velk::kEpochChunkCount; ++i) {
    ASSERT_TRUE(peer->send_to(1, epoch_chunk_frame(*peer, kEpoch, state, i)));
  }
  ASSERT_TRUE(client_.session.frame_barrier());
  ASSERT_EQ(client_.locked([](velk::LockstepState& s) { return s.barrier_frame; }), kEpoch + 1);

  ASSERT_TRUE(peer->send_to(1, late));
  ASSERT_TRUE(peer->send_to(1, report_frame(*peer, 1, 0)));
  ASSERT_TRUE(hears_report_of(client_, 1));
  client_.locked([](velk::LockstepState& s) {
    EXPECT_EQ(s.frame_window.input_at_tick(0, 13 | velk::kFrameTaggedTick), 0u);
  });
}

INSTANTIATE_TEST_SUITE_P(OlderOrNewest, LockstepLateInput, ::testing::Bool());

// The same on the host: the joiner's last input before its acknowledgement, arriving after the
// host took the acknowledgement, does not reach the host's neutral frames after the epoch.
TEST_F(LockstepEpochs, TheJoinersLastInputBeforeItsAcknowledgementStaysBeforeTheEpoch) {
  auto peer = adopt_against_peer(host_, true);
  ASSERT_TRUE(peer->send(input_frame(*peer, 2 | velk::kFrameTaggedTick, {word_of(1, 2)})));
  ASSERT_TRUE(peer->send(report_frame(*peer, 0, 0)));
  set_gameplay(host_, true);
  mark_units(host_, 5);
  const Bytes state = capture(host_);
  const Bytes late = input_frame(*peer, 4 | velk::kFrameTaggedTick, {word_of(1, 4)});
  bool passed = false;
  {
    GameThread game(host_, clock_, [&] { passed = host_.session.frame_barrier(); });
    ASSERT_TRUE(peer->await_frames(velk::kFrameTypeState, velk::kEpochChunkCount));
    ASSERT_TRUE(peer->send(epoch_ack_frame(*peer, 0, velk::fnv1a32(state.data(), state.size()))));
    ASSERT_TRUE(game.finish());
  }
  ASSERT_TRUE(passed);
  ASSERT_TRUE(peer->send(late));
  ASSERT_TRUE(peer->send(report_frame(*peer, 1, 0)));
  ASSERT_TRUE(hears_report_of(host_, 1));
  host_.locked([](velk::LockstepState& s) {
    EXPECT_EQ(s.frame_window.input_at_tick(1, 4 | velk::kFrameTaggedTick), 0u);
  });
}

}  // namespace lockstep_barrier_test
}  // namespace

namespace {
namespace lockstep_barrier_test {

// Gameplay from frame 6 on, for both.
bool from_six(std::uint16_t, std::uint32_t f) { return f >= 6; }

constexpr std::uint64_t kTickNs = 33'333'000;  // a game frame at 30 per second

// One side's outgoing datagrams are lost from its frame-tagged input of frame 20 on (the report
// of frame 20 went out before it), for 30, 100 or 300 ms of the machines' clock, which moves only
// while both wait, so that the loss covers the same frames on every run: the other side passes
// its barrier on that report and waits for the input that was lost, while this side runs ahead
// into its barrier on the input it has. Once the loss ends, both go on in step.
class LockstepBurstLoss : public LockstepEpochs,
                          public ::testing::WithParamInterface<std::tuple<std::uint16_t, std::uint64_t>> {};

TEST_P(LockstepBurstLoss, NeverEndsLockstepOnEitherSide) {
  const auto [seat, ms] = GetParam();
  adopt_pair();
  mark_units(host_, 1);
  mark_units(client_, 2);
  std::uint64_t until = 0;  // on the relay's thread
  relay_->set_filter([&, seat = seat, ms = ms](std::uint16_t source, const std::uint8_t* frame, std::size_t length) {
    if (source != seat) return false;
    if (until == 0) {
      const std::optional<velk::GameFrameHeader> h = velk::decode_game_frame(frame, length);
      if (!h || h->type != velk::kFrameTypeInput) return false;
      const auto batch = velk::decode_input_batch(frame + velk::kGameFrameHeaderSize, h->payload_length);
      if (!batch || batch->first_tick + batch->count - 1 != (24 | velk::kFrameTaggedTick)) return false;
      until = clock_.now_ns() + ms * kMs;
    }
    return clock_.now_ns() < until;
  });
  play_stepped(80, from_six);
  EXPECT_GT(relay_->filter_drops(), 0u);
  expect_in_step(80);
}

INSTANTIATE_TEST_SUITE_P(HostAndJoiner, LockstepBurstLoss,
                         ::testing::Combine(::testing::Values(std::uint16_t{0}, std::uint16_t{1}),
                                            ::testing::Values(std::uint64_t{30}, std::uint64_t{100},
                                                              std::uint64_t{300})));

// A single well-formed chunk of a newer epoch, as from the host's seat, proves nothing: the
// joiner plays on in the epoch it has, and the host's next epoch (the host alone leaves gameplay
// at frame 40 and enters it again at 43, so that its epoch reaches a joiner still in gameplay)
// still comes through whole.
TEST_F(LockstepEpochs, ASingleChunkOfANewerEpochLeavesBothPlaying) {
  adopt_pair();
  mark_units(host_, 1);
  mark_units(client_, 2);
  const auto gameplay = [](std::uint16_t seat, std::uint32_t f) {
    return f >= 6 && (seat == 1 || f < 40 || f >= 43);
  };
  play_stepped(20, gameplay);
  const Bytes state = capture(client_);
  velk::ChunkHeader c;
  c.message_id = 1000;
  c.index = 5;
  c.count = velk::kEpochChunkCount;
  c.length = static_cast<std::uint16_t>(velk::epoch_chunk_length(5));
  c.hash = velk::fnv1a32(state.data(), state.size());
  c.bytes = state.data() + 5 * velk::kChunkMaxBytes;
  c.byte_count = c.length;
  Bytes payload(velk::kEpochChunkMaxPayload);
  payload.resize(velk::encode_epoch_chunk(c, payload.data(), payload.size()));
  const Bytes frame = wiretest::frame_bytes(wiretest::header(velk::kFrameTypeState, kSession, 0, 5), payload);
  ASSERT_TRUE(relay_->send_raw(kSession, 1, wiretest::envelope_bytes(velk::kRelayData, kSession, 0, 1, frame)));

  play_stepped(70, gameplay);
  expect_in_step(70);
  const std::vector<std::string> host_epochs = host_.trace_lines("GAMEPLAY_EPOCH_SYNC");
  const std::vector<std::string> client_epochs = client_.trace_lines("GAMEPLAY_EPOCH_SYNC");
  ASSERT_EQ(host_epochs.size(), 2u);
  ASSERT_EQ(client_epochs.size(), 2u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(checksum_of(host_epochs[i]), checksum_of(client_epochs[i]));
  for (Machine* m : {&host_, &client_}) {
    EXPECT_EQ(m->locked([](velk::LockstepState& s) { return s.last_epoch_id; }), 43u);
  }
}

// Frames in each machine's peer's name from the relay's address, numbered far from the peer's own
// (0x7FFFFFF0, and 0x80000000 past that, which reads as shortly before it), or more ahead of the
// peer's last than its sending allows since (5,000 and 60,000 past it, within the 65,536 a sender
// of any kind could be allowed), prove nothing: a report, a poll and a frame-tagged input of a far
// number are refused with one trace line, those of the second are stale, and neither machine's
// peer sequence, input windows nor report floor move past its peer's frames, through the epoch
// the host starts when it alone leaves gameplay at frame 40 and enters it again at 43.
TEST_F(LockstepEpochs, FramesNumberedFarFromThePeersOwnLeaveBothPlaying) {
  adopt_pair();
  mark_units(host_, 1);
  mark_units(client_, 2);
  const auto gameplay = [](std::uint16_t seat, std::uint32_t f) {
    return f >= 6 && (seat == 1 || f < 40 || f >= 43);
  };
  play_stepped(20, gameplay);
  for (const std::uint16_t seat : {std::uint16_t{0}, std::uint16_t{1}}) {
    const std::uint16_t to = seat == 0 ? 1 : 0;
    const std::uint32_t next = (seat == 0 ? host_ : client_).locked([](velk::LockstepState& s) { return s.sequence; });
    for (const std::uint32_t sequence : {0x7FFFFFF0u, 0xFFFFFFF0u, next + 5'000u, next + 60'000u}) {
      velk::GameFrameHeader h = wiretest::header(velk::kFrameTypeReport, kSession, seat);
      h.sequence = sequence;
      Bytes report(velk::kFrameReportSize);
      velk::encode_frame_report(0, 0, report.data(), report.size());
      std::vector<Bytes> frames = {wiretest::frame_bytes(h, report)};
      for (const std::uint32_t tick : {30u, 30u | velk::kFrameTaggedTick}) {
        const std::uint32_t word = 0xBAD;
        Bytes input(velk::kGameFrameHeaderSize + 12);
        input.resize(velk::encode_input_frame(input.data(), input.size(), kSession, seat, sequence, tick,
                                              static_cast<std::uint8_t>(seat), &word, 1));
        frames.push_back(input);
      }
      for (const Bytes& frame : frames) {
        const Bytes datagram = wiretest::envelope_bytes(velk::kRelayData, kSession, seat, to, frame);
        ASSERT_TRUE(relay_->send_raw(kSession, to, datagram));
      }
    }
  }

  play_stepped(70, gameplay);
  expect_in_step(70);
  for (Machine* m : {&host_, &client_}) {
    EXPECT_EQ(m->trace_lines("GAMEPLAY_EPOCH_SYNC").size(), 2u);
    EXPECT_EQ(m->trace_lines("SEQUENCE_REFUSED ").size(), 1u);
    const std::uint32_t peer_next = (m == &host_ ? client_ : host_).locked([](velk::LockstepState& s) { return s.sequence; });
    m->locked([&](velk::LockstepState& s) {
      EXPECT_LT(s.peer_sequence, peer_next);
      EXPECT_LT(s.report_floor, peer_next);
    });
  }
}

// Refused datagrams flood both machines from the relay's address while they play, 3,000 each,
// 33 before each of its frames (1,000 a second at 30 frames a second): neither stops reading its
// peer, so no frame waits longer than five ticks would last, and each machine's trace says the
// refusals a line per reason at most every 5 s of its clock, with the count.
TEST_F(LockstepEpochs, AFloodOfRefusedDatagramsNeitherStallsNorEndsLockstep) {
  adopt_pair();
  mark_units(host_, 1);
  mark_units(client_, 2);
  constexpr std::size_t kFlood = 3000;
  struct Side {
    std::uint16_t seat;
    std::vector<Bytes> junk;
    std::size_t sent = 0;
    std::vector<std::uint64_t> started;  // the clock at each frame's start
  };
  Side sides[2] = {{0, relaytest::refused_datagrams(kSession, 0), 0, {}},
                   {1, relaytest::refused_datagrams(kSession, 1), 0, {}}};
  const auto flood = [this](Side* side) {
    return [this, side] {
      side->started.push_back(clock_.now_ns());
      for (int i = 0; i < 33 && side->sent < kFlood; ++i, ++side->sent) {
        ASSERT_TRUE(relay_->send_raw(kSession, side->seat, side->junk[side->sent % side->junk.size()]));
      }
    };
  };
  const std::uint64_t began = clock_.now_ns();
  {
    GameThread host(host_, clock_, game(host_, 0, 120, from_six, flood(&sides[0])));
    GameThread client(client_, clock_, game(client_, 1, 120, from_six, flood(&sides[1])));
    ASSERT_TRUE(run_stepped({&host, &client}));
  }
  expect_in_step(120);
  const std::uint64_t span_s = (clock_.now_ns() - began) / 1'000'000'000;
  for (const Side& side : sides) {
    SCOPED_TRACE(side.seat);
    EXPECT_EQ(side.sent, kFlood) << "the flood lasted as long as the play";
    std::uint64_t longest = 0;
    for (std::size_t i = 1; i < side.started.size(); ++i) {
      longest = std::max(longest, side.started[i] - side.started[i - 1]);
    }
    EXPECT_LE(longest, 5 * kTickNs);
    std::map<std::string, std::uint64_t> counts;
    std::map<std::string, std::size_t> lines;
    for (const std::string& line : (side.seat == 0 ? host_ : client_).trace_lines("RELAY_REFUSED ")) {
      const std::string reason = line.substr(21, line.find(' ', 21) - 21);
      ++lines[reason];
      counts[reason] += std::stoull(line.substr(line.find(" count=") + 7));
    }
    EXPECT_EQ(lines.size(), side.junk.size());
    std::uint64_t said = 0;
    for (const auto& [reason, n] : lines) {
      EXPECT_LE(n, 2 + span_s / 5) << reason;
      said += counts[reason];
    }
    EXPECT_LE(said, kFlood);
    EXPECT_GE(said, side.junk.size());
  }
}

}  // namespace lockstep_barrier_test
}  // namespace
