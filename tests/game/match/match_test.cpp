// A match on the real game: the game boots on the runtime over a synthetic cartridge (the front
// end's windows, lists, scripts and records, the match's windows, the control presets, the level
// package and the sound start-up data at their game-data addresses), and a scripted controller on
// port 0 with a Controller Pak drives it from the title through the pak check, the menus, the team,
// vehicle and arena choice of a match on time to its start, where the players' and teams' own
// set-ups, the HUD and the level introduction run; then the pad player drives and fires until the
// time limit ends the match and the results page opens, and B on it leads back to the main menu;
// from there a campaign's last mission, a delivery in which both pad players pick up a counted
// object and carry it into their goal zone, leads through its won results page to the final
// ranking and back to the title (tests/game/match/match_ending.h). The match has four seats
// (tests/game/match/match_seats.h): a second pad player on port 1 and two computer players, in two
// teams of two, who fight, lose units, respawn and score.
// No game function is replaced: the scenario only watches the front end's frame, the game-mode
// set-up, the gameplay frame and the pak operation. The sound runs through the synthesizer and the
// audio microcode (the host's microcode lookup). Console time follows a ManualClock and the game's
// frame clock and seed are the synchronised-play host's, so the same presses give the same console
// memory: the state digest online play compares is recorded every 60 gameplay frames.
// The runtime's state is process-wide, so each run is a child process and reports a failed check
// through its exit status.
#include <gtest/gtest.h>


#include <algorithm>
#include <array>
#include <bit>
#include <filesystem>
#include <optional>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include "game/audio/audio_manager.h"
#include "game/audio/microcode/aspmain.h"
#include "game/boot/boot.h"
#include "game/devices/devices.h"
#include "game/frontend/arena.h"
#include "game/frontend/controls.h"
#include "game/frontend/hud.h"
#include "game/frontend/results.h"
#include "game/frontend/menus.h"
#include "game/frontend/pak_screens.h"
#include "game/frontend/teams.h"
#include "game/frontend/windows.h"
#include "game/units/contract.h"
#include "game/functions.h"
#include "game/gameplay/clock.h"
#include "game/hooks.h"
#include "runtime/clock.h"
#include "runtime/messages.h"
#include "online/gameplay_state.h"
#include "online/state_digest.h"
#include "runtime/controller_pak.h"
#include "runtime/registration.h"
#include "runtime/startup.h"
#include "runtime/threads.h"
#include "tests/game/frontend/front_end_cartridge.h"
#include "tests/game/match/match_run.h"
#include "tests/game/frontend/window_fixture.h"
#include "tests/runtime/fake_renderer.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/cartridge.h"
#include "tests/support/console_memory.h"
#include "tests/support/manual_clock.h"
#include "tests/support/package_builder.h"
#include "tests/support/runtime_game.h"
#include "tests/support/sound_start.h"
#include "tests/support/temp_dir.h"

namespace {
namespace match_test {

using namespace matchrun;


// ---- what the run saw -------------------------------------------------------------------------------

int kMatchFrames = 0;  // gameplay frames the run plays before it quits

// The state digest online play compares, over the gameplay state of console memory, every
// kDigestEvery gameplay frames.
constexpr int kDigestEvery = 60;
std::vector<uint64_t> g_digests;  // guarded by g_mutex
// The region digests of each record, which show where two runs diverged.
std::vector<velk::GameplayDigests> g_regions;  // guarded by g_mutex
void record_digest(uint8_t* rdram) {
  std::vector<uint8_t> state(velk::kGameplayStateSize);
  BOOT_CHECK(velk::capture_gameplay_state({rdram, velk::kRdramSize}, state));
  const uint64_t digest = velk::state_digest64(state.data(), state.size());
  const velk::GameplayDigests regions = velk::digest_gameplay_regions({rdram, velk::kRdramSize});
  std::lock_guard lock(g_mutex);
  g_digests.push_back(digest);
  g_regions.push_back(regions);
}

// What the match holds 20 seconds in: the game flow's state, the windows open and the units of the
// players' set-ups.
constexpr int kLookAtFrame = 600;
struct InMatch {
  std::vector<uint32_t> windows;
  uint32_t live_units = 0;
  struct Unit {
    uint32_t flags, owner;
  };
  std::vector<Unit> units;
  int audio_tasks = 0;
  uint32_t flow_state = 0, intro_step = 0;
};
constexpr uint32_t kGameplayState = 3;
InMatch g_in_match;  // guarded by g_mutex
void look_at_the_match(const uint8_t* rdram) {
  namespace ur = game::units::unit_record;
  InMatch m;
  for (int n = 0; n < fe::kWindowSlots; ++n) {
    if (slot_flags(rdram, n) != 0) m.windows.push_back(slot_window(rdram, n));
  }
  m.live_units = rd16(rdram, ur::kLiveCount);
  for (int i = 0; i < ur::kCount; ++i) {
    const uint32_t u = ur::kTable + ur::kBytes * static_cast<uint32_t>(i);
    if ((rd(rdram, u + ur::kFlags) & ur::kAlive) != 0) m.units.push_back({rd(rdram, u + ur::kFlags), rd8(rdram, u + ur::kOwnerIndex)});
  }
  m.audio_tasks = g_audio_tasks;
  m.flow_state = rd(rdram, game::flow::kCurrentState);
  m.intro_step = rd16(rdram, game::state::kIntroStep);
  std::lock_guard lock(g_mutex);
  g_in_match = m;
}

// The match on time (kind 7) lasts kTimeLimit frames of the game's clock by the game's own mode
// table; then the rule check ends it and, 60 frames into the results state, the results page of
// the pad player opens with the score and total its player record holds and its team's counts.
constexpr uint32_t kTimeLimit = 5400, kTimedMode = 5, kResultsState = 6;
void the_time_limit_ended_the_match(const uint8_t* rdram) {
  namespace pr = game::units::player_record;
  namespace rs = fe::results;
  BOOT_CHECK(rd(rdram, game::state::kGameMode) == kTimedMode && rd(rdram, game::state::kModeLimit) == kTimeLimit);
  BOOT_CHECK(rd(rdram, game::flow::kCurrentState) == kResultsState);
  BOOT_CHECK(rd(rdram, game::kFrameCounter) > kTimeLimit);
  bool open = false;
  for (int n = 0; n < fe::kWindowSlots; ++n) open |= slot_flags(rdram, n) != 0 && slot_window(rdram, n) == kPlayerResultsWindow;
  BOOT_CHECK(open);
  BOOT_CHECK(rd16(rdram, kPlayerResultsWindow + fe::window_def::kPlayer) == 0);
  const uint32_t p0 = pr::kTable, team = rd(rdram, p0 + pr::kTeam);
  BOOT_CHECK(team != 0);
  BOOT_CHECK(rd(rdram, rs::kScoreTarget) == rd(rdram, p0 + pr::kScore));
  BOOT_CHECK(rd16(rdram, rs::kTallyATarget) == rd16(rdram, team));
  BOOT_CHECK(rd16(rdram, rs::kTallyBTarget) == rd16(rdram, team + 2));
  matchend::check_player_pages(rdram);
  std::fprintf(stderr, "results: score %u, total %u, team counts %u and %u\n", rd(rdram, p0 + pr::kScore), rd(rdram, p0 + pr::kTotal),
               rd16(rdram, team), rd16(rdram, team + 2));
}

std::atomic<bool> g_results_seen{false}, g_back_at_title{false};
// The front end at the title after the ending: its mode and state and the windows open.
uint32_t g_back_mode = 0, g_back_state = 0;  // guarded by g_mutex
std::vector<uint32_t> g_back_windows;        // guarded by g_mutex

void game_frame(uint8_t* rdram, quorl_context* ctx) {
  const int frame = play_game_frame(rdram, ctx);
  if (frame % kDigestEvery == 0 && frame < kMatchFrames) record_digest(rdram);
  if (frame == kLookAtFrame) look_at_the_match(rdram);
  if (frame == matchseats::kLookAtPlayersFrame) matchseats::look_at_the_players(rdram);
  if (frame < static_cast<int>(kTimeLimit)) matchseats::watch_the_players(rdram);
  matchend::watch_mission(rdram);
  if (!g_results_seen && armed(rdram, kPlayerResultsWindow)) {
    the_time_limit_ended_the_match(rdram);
    matchseats::check_the_results(rdram);
    g_results_seen = true;
  }
}


void report_progress() {
  std::lock_guard lock(g_mutex);
  std::fprintf(stderr, "presses made: %zu of %zu", g_next_press, std::size(kPresses));
  if (g_next_press < std::size(kPresses)) std::fprintf(stderr, " (waiting for: %s)", kPresses[g_next_press].what);
  std::fprintf(stderr, "; %d front-end frames, %d gameplay frames, %zu tasks; windows:", g_front_end_frames.load(),
               g_game_frames.load(), fake::tasks_run());
  for (uint32_t w : g_order) std::fprintf(stderr, " 0x%08X", w);
  std::fprintf(stderr, "; pak operation %u started %d times\n", g_pak_operation[0], g_pak_operations);
  matchend::report();
}

void update_slot(void*) {
  static int updates = 0;
  static const auto started = std::chrono::steady_clock::now();
  if (updates++ == 0) quorl::request_game_start(gametest::kBootGameId, "");
  if (std::chrono::steady_clock::now() - started > std::chrono::seconds(150)) {
    std::fprintf(stderr, "the run did not reach the end of its match in time\n");
    report_progress();
    testsupport::end_boot_scenario(4);
  }
  // A match on time goes on from its results back to the front end and through the campaign's
  // last mission and the final ranking to the title, and ends there.
  const bool timed = kMatchFrames > static_cast<int>(kTimeLimit);
  if (timed && !g_back_at_title) {
    const uint8_t* rdram = g_rdram.load();
    std::lock_guard lock(g_mutex);
    if (g_left_results && rdram != nullptr && matchend::back_at_title()) {
      g_back_at_title = true;
      g_back_mode = rd(rdram, game::flow::kCurrentMode);
      g_back_state = rd(rdram, game::flow::kCurrentState);
      for (int n = 0; n < fe::kWindowSlots; ++n) {
        if (slot_flags(rdram, n) != 0) g_back_windows.push_back(slot_window(rdram, n));
      }
    }
    if (!g_back_at_title) return;
  }
  if ((timed || g_game_frames >= kMatchFrames) && fake::tasks_run() >= static_cast<size_t>(g_front_end_frames.load()) &&
      !g_quit_sent.exchange(true)) {
    quorl::request_quit();
  }
}


void write_digests(const std::filesystem::path& file) {
  std::lock_guard lock(g_mutex);
  std::vector<unsigned char> bytes;
  for (uint64_t d : g_digests) {
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<unsigned char>(d >> (8 * k)));
  }
  testsupport::write_file(file, bytes);
  std::vector<unsigned char> regions;
  for (const velk::GameplayDigests& g : g_regions) {
    for (uint32_t w : g.words) {
      for (int k = 0; k < 4; ++k) regions.push_back(static_cast<unsigned char>(w >> (8 * k)));
    }
  }
  testsupport::write_file(file.string() + ".regions", regions);
}

std::vector<uint64_t> read_digests(const std::filesystem::path& file) {
  std::vector<uint64_t> out;
  if (!std::filesystem::exists(file)) return out;
  const std::vector<unsigned char> bytes = testsupport::read_file(file);
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    uint64_t d = 0;
    for (int k = 0; k < 8; ++k) d |= uint64_t{bytes[i + k]} << (8 * k);
    out.push_back(d);
  }
  return out;
}

// The host address of the run's console-memory window, beside its digest records.
void write_window(const std::filesystem::path& digest_file) {
  const auto base = reinterpret_cast<uintptr_t>(g_rdram.load());
  std::vector<unsigned char> bytes;
  for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<unsigned char>(base >> (8 * k)));
  testsupport::write_file(digest_file.string() + ".window", bytes);
}
std::vector<unsigned char> read_window(const std::filesystem::path& digest_file) {
  const std::filesystem::path file = digest_file.string() + ".window";
  return std::filesystem::exists(file) ? testsupport::read_file(file) : std::vector<unsigned char>{};
}

// One run: the presses from the title to the match start, then `frames` gameplay frames with the
// pad script (with its one changed press when asked); the digest records go to `digest_file`. In
// another window, a console-memory window is reserved and held before the runtime starts, so the
// runtime's own window lies at another host address than in a run without it: the game's memory
// may hold no host address and no host state may depend on where the window lies.
enum class Window { kOnly, kAnother };
void boot_scenario(int frames, bool changed_press, const std::filesystem::path& digest_file,
                   Window window = Window::kOnly) {
  matchchecks::join_output_streams();
  kMatchFrames = frames;
  g_changed_press = changed_press;
  std::optional<testsupport::ConsoleMemory> held;
  if (window == Window::kAnother) held.emplace();
  testsupport::TempDir dir;
  testsupport::use_boot_folder(dir.path());
  // The front end's frame, the game-mode set-up, the gameplay frame and the pak operation watched.
  std::map<uint32_t, quorl_func*> watch;
  watch[fe::kFrontEndFrame.vram] = front_end_frame;
  watch[game::kSetupGameMode] = matchend::setup_game_mode;
  watch[game::kGameFrame] = game_frame;
  watch[fe::kStartPakOperation.vram] = start_pak_operation;
  watch[game::weapons::kTakeCountedObject] = matchend::take_counted_object;
  matchchecks::watch_sound(watch);
  matchitems::watch_items(watch);
  matchseats::watch_seats(watch);
  run_match(watch, update_slot, matchchecks::checked);
  report_progress();
  write_digests(digest_file);
  write_window(digest_file);
  matchchecks::the_run_was_clean();
  BOOT_CHECK(!held || held->rdram() != g_rdram.load());
  std::lock_guard lock(g_mutex);
  // The screens in the order the presses reached them.
  BOOT_CHECK(!g_order.empty() && g_order[0] == fe::title::kTitleWindow);
  const uint32_t path[] = {fe::title::kTitleWindow, ps::kBaseWindow, ps::kFileListWindow, mm::kMenuWindow,
                           mm::kTeamSetupWindow,    mm::kVehicleWindow, fe::arena::kWindowA};
  for (size_t i = 0; i + 1 < std::size(path); ++i) BOOT_CHECK(seen_before(path[i], path[i + 1]));
  BOOT_CHECK(g_pak_operations == 1);
  BOOT_CHECK((g_pak_operation == std::array<uint32_t, 3>{1, 0, 2}));
  // Team panels 0 and 1 took their players' input, 2 and 3 player 0's passed focus. Vehicle panels
  // 0 and 1 took input, 2 and 3 were shown for the computers.
  for (int s = 0; s < 4; ++s) BOOT_CHECK(g_windows[fe::teams::kPanels[s]].handler);
  for (int s = 0; s < 4; ++s) BOOT_CHECK(g_windows.count(fe::vehicles::kPanels[s]) == 1 && g_windows[fe::vehicles::kPanels[s]].handler == (s < 2));
  BOOT_CHECK(g_windows.count(fe::arena::kWindowB) == 0);
  BOOT_CHECK(g_next_press == std::size(kPresses));

  // The match set-up record and what the game-mode set-up made of it.
  const AtSetUp& s = g_at_setup;
  BOOT_CHECK(s.ran);
  BOOT_CHECK(s.mode == 1 && s.state == 7);
  BOOT_CHECK(s.kind == 7 && s.players == matchseats::kPlayers);
  BOOT_CHECK((s.teams == std::array<uint32_t, 4>{matchseats::kTeamA, matchseats::kTeamB, matchseats::kTeamA, matchseats::kTeamB}));
  BOOT_CHECK((s.types == std::array<uint32_t, 4>{2, 2, 1, 1}));
  BOOT_CHECK((s.vehicles[0] == kFirstRecord + 1) != g_changed_press);
  for (int seat = 1; seat < 4; ++seat) BOOT_CHECK(s.vehicles[seat] == kFirstRecord);
  BOOT_CHECK(s.selection == matchitems::kMatchLevel);
  BOOT_CHECK(s.active_option_level == s.option_level && s.option_level == 2);
  BOOT_CHECK(s.active_items == s.items && s.items == 1);
  BOOT_CHECK(s.active_ammo == s.ammo && s.ammo == 1);
  BOOT_CHECK(s.active_seat_levels == s.seat_levels);
  BOOT_CHECK(s.level == matchitems::kMatchLevel);
  BOOT_CHECK(s.player_setup0 == s.vehicles[0]);
  BOOT_CHECK(s.stack_empty);

  // The game's file on the pak: the fresh block with its check word and the stored volume steps.
  const std::vector<uint8_t> file = game_file_on_pak();
  uint32_t sum = 0;
  for (size_t k = 4; k < 256; ++k) sum += file[k];
  const uint32_t check = uint32_t{file[0]} << 24 | uint32_t{file[1]} << 16 | uint32_t{file[2]} << 8 | file[3];
  BOOT_CHECK(check == sum && sum != 0);
  BOOT_CHECK(file[fe::save_block::kEffects] == kEffectsStep && file[fe::save_block::kMusic] == kMusicStep);

  // Every front-end frame reached the renderer as a graphics task of the game's frame record.
  BOOT_CHECK(fake::tasks_run() >= static_cast<size_t>(g_front_end_frames.load()));
  BOOT_CHECK(fake::only_graphics_tasks());

  // In the match: the pad player's unit, made by the players' own set-ups, is alive and driven by
  // its pad; the introduction has run and handed over to gameplay, with the HUD's radar and view
// windows open; the sound ran an audio task about every
  // frame through the audio microcode.
  const InMatch& m = g_in_match;
  BOOT_CHECK(m.live_units >= 1);
  BOOT_CHECK(std::any_of(m.units.begin(), m.units.end(), [](const InMatch::Unit& u) {
    return u.owner == 0 && (u.flags & game::units::unit_record::kPadDriven) != 0;
  }));
  for (uint32_t w : {fe::hud::kRadarWindow, fe::hud::kTwoViewWindows[0], fe::hud::kTwoViewWindows[1]}) {
    BOOT_CHECK(std::find(m.windows.begin(), m.windows.end(), w) != m.windows.end());
  }
  BOOT_CHECK(m.flow_state == kGameplayState && m.intro_step == 0);
  matchseats::check_the_players();
  if (frames > static_cast<int>(kTimeLimit)) matchseats::check_losses_and_respawns();
  BOOT_CHECK(m.audio_tasks >= kLookAtFrame);
  BOOT_CHECK(g_digests.size() == static_cast<size_t>((frames + kDigestEvery - 1) / kDigestEvery));
  // The time limit ended the match, its results page opened (checked there) and B on it led back to
  // the front end's main menu; the campaign's last mission then led to the final ranking and to the
  // title: mode 0, state 0, the title window alone.
  const bool timed = frames > static_cast<int>(kTimeLimit);
  BOOT_CHECK(g_results_seen == timed && g_back_at_title == timed);
  if (timed) {
    matchend::check_ending();
    BOOT_CHECK(g_back_mode == 0 && g_back_state == 0);
    BOOT_CHECK(g_back_windows == std::vector<uint32_t>{fe::title::kTitleWindow});
  }
  matchitems::check_items();
  testsupport::end_boot_scenario(0);
}

// The first record at which two runs differ, and the regions that differ in it.
std::string where_they_diverge(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::vector<unsigned char> x = testsupport::read_file(a.string() + ".regions");
  const std::vector<unsigned char> y = testsupport::read_file(b.string() + ".regions");
  constexpr size_t kRecordBytes = 4 * velk::kGameplayDigestCount;
  for (size_t r = 0; (r + 1) * kRecordBytes <= std::min(x.size(), y.size()); ++r) {
    std::string regions;
    for (size_t w = 0; w < velk::kGameplayDigestCount; ++w) {
      const size_t at = r * kRecordBytes + 4 * w;
      if (!std::equal(x.begin() + at, x.begin() + at + 4, y.begin() + at)) regions += " " + std::to_string(w);
    }
    if (!regions.empty()) return "first difference at record " + std::to_string(r) + ", regions" + regions;
  }
  return "the region digests agree";
}

// The folder the runs write their records to: made by the test and handed to the runs' child
// processes (which run the test body again up to their death test) through the environment.
std::filesystem::path records_folder(std::optional<testsupport::TempDir>& dir) {
  constexpr char kVariable[] = "VELK_MATCH_RECORDS";
  if (const char* set = std::getenv(kVariable)) return set;
  dir.emplace();
  setenv(kVariable, dir->path().c_str(), 1);
  return dir->path();
}

// A match on time to its results and back to the main menu, twice with the same presses, once more with them in another
// console-memory window, and 40 seconds of it with one changed press (a second step of the vehicle
// choice): the first three agree at every digest record, the last does not.
TEST(MatchOnTheRealGame, TheTitleLeadsToAMatchWhoseDigestsFollowThePressesAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::optional<testsupport::TempDir> dir;
  const std::filesystem::path folder = records_folder(dir);
  constexpr int kFrames = 5520, kChangedFrames = 1200;
  EXPECT_EXIT(boot_scenario(kFrames, false, folder / "first"), ::testing::ExitedWithCode(0), matchchecks::no_fault_report());
  EXPECT_EXIT(boot_scenario(kFrames, false, folder / "second"), ::testing::ExitedWithCode(0), matchchecks::no_fault_report());
  EXPECT_EXIT(boot_scenario(kFrames, false, folder / "another window", Window::kAnother), ::testing::ExitedWithCode(0), matchchecks::no_fault_report());
  EXPECT_EXIT(boot_scenario(kChangedFrames, true, folder / "changed"), ::testing::ExitedWithCode(0), matchchecks::no_fault_report());
  const std::vector<uint64_t> first = read_digests(folder / "first");
  const std::vector<uint64_t> second = read_digests(folder / "second");
  const std::vector<uint64_t> windowed = read_digests(folder / "another window");
  const std::vector<uint64_t> changed = read_digests(folder / "changed");
  ASSERT_EQ(first.size(), static_cast<size_t>(kFrames / kDigestEvery));
  EXPECT_EQ(first, second) << where_they_diverge(folder / "first", folder / "second");
  ASSERT_EQ(read_window(folder / "first").size(), 8u);
  EXPECT_NE(read_window(folder / "first"), read_window(folder / "another window")) << "the run in another window ran in the same one";
  EXPECT_EQ(first, windowed) << where_they_diverge(folder / "first", folder / "another window");
  ASSERT_EQ(changed.size(), static_cast<size_t>(kChangedFrames / kDigestEvery));
  EXPECT_FALSE(std::equal(changed.begin(), changed.end(), first.begin())) << "the changed press changed no record";
}

// A cue whose note is held for ever never stops: the run fails on it.
TEST(MatchOnTheRealGame, ACueThatNeverStopsFailsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testsupport::TempDir dir;
  matchchecks::g_held_note = true;
  EXPECT_EXIT(boot_scenario(300, false, dir.path() / "held"), ::testing::ExitedWithCode(3), "never stopped");
  matchchecks::g_held_note = false;
}

}  // namespace match_test
}  // namespace
