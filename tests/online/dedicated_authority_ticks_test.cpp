// The dedicated authority's tick loop in the test process: the landed main loop runs a fake match
// on a game thread, the authority paces it on a clock the test moves, seat clients are played
// through the test relay; recovery failures end the process (death tests).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "game/boot/boot.h"
#include "game/hooks.h"
#include "game/console_call.h"
#include "online/authority_state.h"
#include "online/dedicated_authority.h"
#include "online/gameplay_state.h"
#include "online/match_seed.h"
#include "runtime/sections.h"
#include "tests/online/authority_fixtures.h"
#include "tests/online/fake_match.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"

namespace {
namespace dedicated_authority_ticks_test {

namespace fs = std::filesystem;
using namespace authoritytest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using velk::AuthorityState;
using velk::SeatInput;

// A death test's pattern for `text` as it is.
std::string pattern_of(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

class TickLoop : public AuthorityTest {
 protected:
  void SetUp() override {
    AuthorityTest::SetUp();
    install_fake_match();
    velk::install_authority_game_slots();
    fake_match().on_frame = [this](std::uint8_t*) {
      std::lock_guard guard(frames_lock_);
      frames_.push_back(clock_.now_ns());
    };
  }

  void TearDown() override {
    stop_game();
    AuthorityTest::TearDown();
    fake_match() = FakeMatch{};
  }

  void start() {
    std::string error;
    ASSERT_TRUE(AuthorityTest::start(error, StepClock::Mode::kBlock)) << error;
  }

  // The game's main thread: the landed main loop, which hands over to the authority's.
  void start_game() {
    game_ = std::thread([this] {
      quorl_context ctx = fake_context();
      game::gameMainLoop(mem_.rdram(), &ctx);
    });
  }
  // Ends the authority so that its loop returns, then joins the game thread. The game thread can
  // be asleep in a snapshot's piece pause, which holds the authority's lock that the reset takes:
  // such pauses are let through first, one sleep at a time, so that no further frame runs.
  void stop_game() {
    if (!game_.joinable()) return;
    AuthorityState& s = velk::authority_state();
    for (int i = 0; i < 10000; ++i) {
      const std::optional<std::uint64_t> asleep = clock_.next_sleeper(std::chrono::milliseconds(500));
      if (!asleep || !held_while_asleep(s.lock)) break;
      clock_.set_ns(*asleep);
    }
    velk::reset_dedicated_authority();
    clock_.set_mode(StepClock::Mode::kJump);
    game_.join();
  }

  // Whether `lock` stays taken while the game thread sleeps (another holder lets it go soon).
  static bool held_while_asleep(std::mutex& lock) {
    for (int i = 0; i < 100; ++i) {
      if (lock.try_lock()) {
        lock.unlock();
        return false;
      }
      std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::vector<std::uint64_t> frames() {
    std::lock_guard guard(frames_lock_);
    return frames_;
  }
  // Moves the clock by `steps` sleeps of the game thread.
  void step(int steps) {
    int n = 0;
    ASSERT_TRUE(step_until(clock_, [&] { return n++ >= steps; }));
  }

  std::thread game_;
  std::mutex frames_lock_;
  std::vector<std::uint64_t> frames_;  // clock time at the entry of each gameplay frame
};

TEST_F(TickLoop, TheNativeMatchIsWrittenOnlyWhileAnAuthorityRuns) {
  const std::vector<std::uint32_t> words = {0x80117EB0, 0x80117EB4, 0x80117F44, 0x80117ED4, 0x80117EE0,
                                            0x80117F34, 0x80117F40, 0x80117F04, 0x80117F10, 0x802195D8,
                                            0x802195C8, kRandomState};
  for (std::uint32_t w : words) mem_.write_u32(w, 0xA5A5A5A5);
  quorl_context ctx = fake_context();
  game::configure_native_match(mem_.rdram(), &ctx);
  for (std::uint32_t w : words) EXPECT_EQ(mem_.read_u32(w), 0xA5A5A5A5u) << std::hex << w;

  env_.set("VELK_DEDICATED_PLAYERS", "2");
  start();
  CaptureStderr();
  game::configure_native_match(mem_.rdram(), &ctx);
  EXPECT_EQ(GetCapturedStderr(), "VELK_AUTHORITY configured native 2-player match\n");
  EXPECT_EQ(mem_.read_u8(0x80117EB0), 2);
  EXPECT_EQ(mem_.read_u32(0x80117EB4), 2u);
  EXPECT_EQ(mem_.read_u32(0x80117F44), 20u);
  for (std::uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mem_.read_u32(0x80117ED4 + 4 * i), i + 1);
    EXPECT_EQ(mem_.read_u32(0x80117F34 + 4 * i), i);
    EXPECT_EQ(mem_.read_u32(0x80117F04 + 4 * i), i < 2 ? 2u : 0u);
  }
  EXPECT_EQ(mem_.read_u32(game::flow::kRequestedMode), 1u);
  EXPECT_EQ(mem_.read_u32(game::flow::kRequestedState), 3u);
  EXPECT_EQ(mem_.read_u32(kRandomState), velk::kDefaultMatchSeed);
}

TEST_F(TickLoop, TwoSeatsStartTheMatchWhichThenRunsOnePacedTickPerFrame) {
  env_.set("VELK_DEDICATED_PLAYERS", "2");
  start();
  auto a = client(), b = client();
  CaptureStderr();
  start_game();

  // Until seats 0 and 1 are both active, no frame runs after the game's own first one.
  step(60);
  forward([&] { a->send_control(0); });
  step(30);
  EXPECT_EQ(frames().size(), 1u);
  forward([&] { b->send_control(0); });
  const std::uint64_t joined = clock_.now_ns();
  ASSERT_TRUE(step_until(clock_, [&] { return frames().size() >= 2; }));

  // Through tick 60, with one stall of 200 ms on the way. The seats keep talking (input frames
  // for a tick long done) so that they do not time out.
  std::uint64_t spoke = clock_.now_ns(), stall_end = 0;
  for (int i = 0; i < 200000 && frames().size() < 64; ++i) {
    a->drain();  // what the seats get would overflow their sockets otherwise
    b->drain();
    if (clock_.now_ns() - spoke > 500 * kMs) {
      forward([&] { a->send_inputs(0, {SeatInput{}}), b->send_inputs(0, {SeatInput{}}); }, 2);
      spoke = clock_.now_ns();
    }
    const std::optional<std::uint64_t> deadline = clock_.next_sleeper();
    ASSERT_TRUE(deadline);
    const std::uint64_t now = clock_.now_ns();
    // The pacing sleep after frame n - 1, when the passes of frames n..n+2 send no periodic
    // snapshot (the pass of frame k sends one when k - 1 is 9, 17, 25, ...).
    const std::size_t n = frames().size();
    const bool quiet = (n - 1) % 8 != 1 && n % 8 != 1 && (n + 1) % 8 != 1;
    if (stall_end == 0 && n >= 41 && quiet && *deadline - now > 20 * kMs) {
      stall_end = *deadline + 200 * kMs;
      clock_.set_ns(stall_end);
    } else {
      clock_.set_ns(*deadline);
    }
  }
  const std::vector<std::uint64_t> times = frames();
  ASSERT_GE(times.size(), 64u);
  ASSERT_TRUE(a->await_frames(velk::kFrameTypeReport, 61));
  stop_game();
  const std::string log = GetCapturedStderr();

  EXPECT_GE(times[1], joined);
  EXPECT_EQ(count_of(log, "VELK_AUTHORITY configured native 2-player match\n"), 1u) << log;
  EXPECT_EQ(count_of(log, "VELK_AUTHORITY all 2 seats ready\n"), 1u) << log;
  EXPECT_EQ(count_of(log, "VELK_AUTHORITY initial snapshot published\n"), 1u) << log;
  EXPECT_EQ(count_of(log, "VELK_AUTHORITY recovered"), 0u) << "an empty journal needs no recovery";
  // Ticks 0, 30 and 60 are logged with the digest the seats got, and none between.
  std::map<std::uint32_t, std::uint64_t> digests;
  for (const Received& r : a->of_type(velk::kFrameTypeReport)) {
    const auto f = velk::decode_authority_frame(r.payload.data(), r.payload.size());
    ASSERT_TRUE(f);
    digests[f->tick] = f->state_digest;
  }
  EXPECT_EQ(count_of(log, "VELK_AUTHORITY tick="), 3u) << log;
  for (std::uint32_t t : {0u, 30u, 60u}) {
    char line[96];
    std::snprintf(line, sizeof line, "VELK_AUTHORITY tick=%u digest=%016llx connected=03\n", t,
                  static_cast<unsigned long long>(digests[t]));
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }
  // After the stall the next frame runs at once, and the one after it a whole frame later.
  const auto at = std::find(times.begin(), times.end(), stall_end);
  ASSERT_NE(at, times.end());
  ASSERT_LT(at + 2, times.end());
  EXPECT_GE(at[1] - at[0], velk::kAuthorityFrameNs);
  EXPECT_GE(at[2] - at[1], velk::kAuthorityFrameNs);
  EXPECT_GT(at[0] - at[-1], 200 * kMs);
}

TEST_F(TickLoop, FramesOutsideGameplayRunWithoutATickAndOnlyFiveOfThemAreReported) {
  fake_match().setup_frames = 8;
  std::vector<std::uint32_t> heads;  // the journal head as each frame begins
  fake_match().on_frame = [&](std::uint8_t*) {
    AuthorityState& s = velk::authority_state();
    std::lock_guard guard(s.lock);
    heads.push_back(s.store->journal_head());
  };
  env_.set("VELK_DEDICATED_PLAYERS", "1");
  start();
  auto a = client();
  CaptureStderr();
  start_game();
  forward([&] { a->send_control(0); });
  ASSERT_TRUE(step_until(clock_, [&] { return a->drain(), a->of_type(velk::kFrameTypeReport).size() >= 4; }));
  stop_game();
  const std::string log = GetCapturedStderr();

  EXPECT_EQ(count_of(log, "VELK_AUTHORITY waiting world="), 5u) << log;
  EXPECT_NE(log.find("VELK_AUTHORITY waiting world=00000000 humans=0 update=3\n"), std::string::npos) << log;
  // Frames 0..7 load the world without a tick; from frame 8 on each frame runs the next tick.
  ASSERT_GE(heads.size(), 12u);
  for (std::size_t i = 0; i < heads.size(); ++i) EXPECT_EQ(heads[i], i < 8 ? 0 : i - 8) << i;
}

// ---- ends of the process ------------------------------------------------------------------------

class AuthorityEnd : public TickLoop {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TickLoop::SetUp();
    enter_fake_gameplay(mem_.rdram());
    env_.set("VELK_DEDICATED_STATE_DIR", (tmp_ / "state").string());
  }
  void start() {
    std::string error;
    ASSERT_TRUE(AuthorityTest::start(error, StepClock::Mode::kJump)) << error;
  }
  // Ticks as the main loop runs them, without the loop: no seat is active, so each is released
  // at once.
  void play(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      game::advance_game_flow(mem_.rdram());
      velk::await_authority_tick(mem_.rdram());
      step_fake_gameplay(mem_.rdram());
      velk::complete_authority_tick(mem_.rdram());
    }
  }
  fs::path journal() const {
    char name[64];
    std::snprintf(name, sizeof name, "authority-%016llx.journal", static_cast<unsigned long long>(kSession));
    return tmp_ / "state" / name;
  }
  void recover() {
    quorl_context ctx = fake_context();
    velk::prepare_authority_tick(mem_.rdram(), &ctx);
  }
  // The journal's path as a death test's pattern (the child that runs the test has a temporary
  // folder of its own).
  std::string journal_pattern() const {
    return "/[^ ]*" + pattern_of(journal().string().substr(tmp_.path().string().size()));
  }
};

// A restarted process replays the journal from its first tick on the memory it booted with; a
// record that does not replay to its digest ends the recovery, the first one as any other (no
// checkpoint is restored in its place: a game restored from one goes on otherwise), and so does a
// journal whose first records cannot be read back.
TEST_F(AuthorityEnd, AJournalThatDoesNotReplayFromItsFirstTickEndsTheRecovery) {
  struct Case {
    const char* what;
    std::size_t record;
    std::size_t offset;  // in the record
    bool after_open;     // changed once the restarted process has opened the journal
    std::string line;    // a pattern: what ends the recovery, naming the journal and the record
  };
  const std::string file = journal_pattern();
  const Case cases[] = {
      {"a later record's digest", 35, 20, false,
       "VELK_AUTHORITY persistent replay diverged at tick=35\nVELK_AUTHORITY the journal " + file +
           " does not replay \\(its record of tick 35 holds digest [0-9a-f]{16}, the replay gave [0-9a-f]{16}\\): "
           "the match cannot be resumed\n"},
      {"the first record's digest", 0, 20, false,
       "VELK_AUTHORITY persistent replay diverged at tick=0\nVELK_AUTHORITY the journal " + file +
           " does not replay \\(its record of tick 0 holds digest [0-9a-f]{16}, the replay gave [0-9a-f]{16}\\): "
           "the match cannot be resumed\n"},
      {"the first record's input", 0, 4, false, "VELK_AUTHORITY persistent replay diverged at tick=0\n"},
      {"the first record's tick, read back from the disk", 0, 3, true,
       "VELK_AUTHORITY persistent journal cannot be read from its first tick \\(" + file +
           ": record 0 \\(at byte 32\\) holds tick 90\\); the match cannot be resumed\n"},
  };
  env_.set("VELK_DEDICATED_JOURNAL_MEMORY_FRAMES", "32");  // records 0..7 are read from the disk
  const std::vector<std::uint8_t> boot(mem_.rdram(), mem_.rdram() + velk::kRdramSize);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memcpy(mem_.rdram(), boot.data(), boot.size());
    fs::remove_all(tmp_ / "state");
    start();
    play(40);
    velk::reset_dedicated_authority();
    const auto change = [&] {
      std::fstream file(journal(), std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(velk::kJournalHeaderSize + velk::kTickRecordSize * c.record + c.offset));
      file.put('\x5A');
    };
    if (!c.after_open) change();
    std::memcpy(mem_.rdram(), boot.data(), boot.size());  // the restarted process's own boot
    start();
    if (c.after_open) change();
    // (A recovery that goes on would wait for seats for ever: the alarm ends it.)
    EXPECT_DEATH(
        {
          ::alarm(20);
          recover();
        },
        c.line);
    velk::reset_dedicated_authority();
  }
}

// A native match of one seat has one human player, and it is a match: its ticks run.
TEST_F(AuthorityEnd, AMatchOfOneHumanRunsItsTicks) {
  env_.set("VELK_DEDICATED_PLAYERS", "1");
  mem_.write_u8(game::state::kHumans, 1);
  start();
  play(3);
  EXPECT_EQ(with_authority([](AuthorityState& s) { return s.store->journal_head(); }), 3u);
}

// The journal alone resumes a match: a restart replays it from its first tick and opens nothing
// beside it, whatever an earlier build's snapshot files there hold (damaged, or a FIFO, which
// once held the start for good).
TEST_F(AuthorityEnd, ARestartWithoutAUsableSnapshotResumesTheJournal) {
  const std::vector<std::uint8_t> boot(mem_.rdram(), mem_.rdram() + velk::kRdramSize);
  const auto state_now = [&] {
    std::vector<std::uint8_t> state(velk::kGameplayStateSize);
    EXPECT_TRUE(velk::capture_gameplay_state({mem_.rdram(), velk::kRdramSize}, state));
    return state;
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;  // of one snapshot file
  };
  const Case cases[] = {
      {"both missing", [](const fs::path& file) { fs::remove(file); }},
      {"both damaged", [](const fs::path& file) { testsupport::write_text(file, "VELKSNP1 but nothing more"); }},
      {"both FIFOs",
       [](const fs::path& file) {
         fs::remove(file);
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memcpy(mem_.rdram(), boot.data(), boot.size());
    fs::remove_all(tmp_ / "state");
    start();
    play(40);
    const std::vector<std::uint8_t> played = state_now();
    velk::reset_dedicated_authority();
    for (const char* n : {".snapshot.0", ".snapshot.1"}) c.damage(journal().string() + n);

    std::memcpy(mem_.rdram(), boot.data(), boot.size());  // the restarted process's own boot
    start();
    CaptureStderr();
    std::thread loop([&] { recover(); });
    EXPECT_TRUE(wait_for([] { return with_authority([](AuthorityState& s) { return !s.recovering; }); }));
    velk::reset_dedicated_authority();
    loop.join();
    const std::string log = GetCapturedStderr();
    EXPECT_NE(log.find("VELK_AUTHORITY recovered from tick=0 journal_head=40\n"), std::string::npos) << log;
    EXPECT_TRUE(state_now() == played);
  }
}

TEST_F(AuthorityEnd, ATickThatCannotBeJournaledEndsTheProcessForARestart) {
  start();
  play(1);
  // The journal's descriptor now refuses writes.
  int journal_fd = -1;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) == journal()) journal_fd = std::stoi(entry.path().filename().string());
  }
  ASSERT_GE(journal_fd, 0);
  const int read_only = ::open(journal().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(::dup2(read_only, journal_fd), 0);
  EXPECT_DEATH(play(1),
               "Dedicated authority rejected translated tick completion\n"
               "VELK_AUTHORITY ending so a restart can recover tick=1\n");
}

// A tick writes its journal record and nothing else: no state goes to the disk on the tick's way
// (every 30 ticks a snapshot with two file syncs once did, under the authority's lock).
TEST_F(AuthorityEnd, TicksWriteNothingButTheJournal) {
  start();
  play(100);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(tmp_ / "state")) files.push_back(entry.path());
  EXPECT_EQ(files, std::vector<fs::path>{journal()});
  EXPECT_EQ(with_authority([](AuthorityState& s) { return s.store->journal_head(); }), 100u);
}

// A resumed match goes on as its journal recorded it: a restart whose own settings (the player
// count it is given, the extended visibility of its settings file) differ from the journal's plays
// the journal's, with one line; a journal of an earlier build records none, and the start's own
// are played.
TEST_F(AuthorityEnd, ARestartPlaysTheMatchItsJournalRecorded) {
  start();
  play(3);
  velk::reset_dedicated_authority();
  const auto restart_with_other_settings = [&] {
    env_.set("VELK_DEDICATED_PLAYERS", "2");
    velk::set_authority_match_settings({.extended_visibility = true});
    CaptureStderr();
    start();
    return GetCapturedStderr();
  };
  std::string log = restart_with_other_settings();
  EXPECT_EQ(log, "VELK_AUTHORITY the journal " + journal().string() +
                     " records a 4-player match with extended visibility off, where this start's own give 2 players "
                     "and extended visibility on: the match goes on as recorded\n");
  EXPECT_EQ(velk::authority_match_settings(), velk::SessionSettings{});
  EXPECT_EQ(with_authority([](AuthorityState& s) { return s.player_count; }), 4u);
  velk::reset_dedicated_authority();

  // The same journal as an earlier build wrote it.
  auto bytes = testsupport::read_file(journal());
  bytes.erase(bytes.begin() + velk::kJournalHeaderSizeV1, bytes.begin() + velk::kJournalHeaderSize);
  bytes[11] = 1;
  testsupport::write_file(journal(), bytes);
  log = restart_with_other_settings();
  EXPECT_EQ(log, "");
  EXPECT_EQ(velk::authority_match_settings(), velk::SessionSettings{true});
  EXPECT_EQ(with_authority([](AuthorityState& s) { return s.player_count; }), 2u);
  EXPECT_EQ(with_authority([](AuthorityState& s) { return s.store->journal_head(); }), 3u);
}

// A game keeps more than its gameplay state: here a word outside it that every frame adds into a
// player word inside it (as shots in flight change the units they reach), so a game restored from
// a checkpoint alone goes on otherwise. A restarted process boots the match afresh: it replays
// the journal from its first tick, and its game then goes on as the first process's did. The
// state from before that tick is kept as the snapshot clients start from.
TEST_F(AuthorityEnd, ARestartedProcessReplaysTheWholeJournalAndKeepsTheFirstState) {
  constexpr std::uint32_t kOutside = 0x80300010, kInside = 0x80235F00 + 0x1B8;
  fake_match().on_frame = [](std::uint8_t* rdram) {
    const std::uint32_t hidden = game::rd32(rdram, kOutside) + 1 + (game::rd32(rdram, kRandomState) & 7);
    game::wr32(rdram, kOutside, hidden);
    game::wr32(rdram, kInside, game::rd32(rdram, kInside) + hidden);
  };
  const std::vector<std::uint8_t> boot(mem_.rdram(), mem_.rdram() + velk::kRdramSize);
  const auto state_now = [&] {
    std::vector<std::uint8_t> state(velk::kGameplayStateSize);
    EXPECT_TRUE(velk::capture_gameplay_state({mem_.rdram(), velk::kRdramSize}, state));
    return state;
  };
  start();
  quorl_context ctx = fake_context();
  std::vector<std::uint8_t> first_state;
  for (int i = 0; i < 45; ++i) {  // as the main loop runs them, with the frame's own hooks
    game::advance_game_flow(mem_.rdram());
    if (i == 0) first_state = state_now();
    get_function(game::kGameFrame)(mem_.rdram(), &ctx);
  }
  const std::vector<std::uint8_t> played = state_now();
  const std::uint32_t hidden = mem_.read_u32(kOutside);
  velk::reset_dedicated_authority();

  std::memcpy(mem_.rdram(), boot.data(), boot.size());  // the restarted process's own boot
  start();
  CaptureStderr();
  std::thread loop([&] { recover(); });
  EXPECT_TRUE(wait_for([] { return with_authority([](AuthorityState& s) { return !s.recovering; }); }));
  EXPECT_TRUE(with_authority([&](AuthorityState& s) { return s.seats.initial_snapshot == first_state; }));
  velk::reset_dedicated_authority();
  loop.join();
  const std::string log = GetCapturedStderr();
  EXPECT_NE(log.find("VELK_AUTHORITY recovered from tick=0 journal_head=45\n"), std::string::npos) << log;
  EXPECT_TRUE(state_now() == played);
  EXPECT_EQ(mem_.read_u32(kOutside), hidden);
}
}  // namespace dedicated_authority_ticks_test
}  // namespace
