// The front end from the title screen to the start of a match, on the real boot: the game boots on
// the runtime over a synthetic cartridge (windows, lists, scripts, records and packages at their
// game-data addresses) and a scripted controller on port 0 with a Controller Pak drives it. Each
// press waits for the screen it is meant for (its window open with its handler armed, no menu
// signal pending), so the run follows the game's frames whatever the machine's load. The screens
// reached are read from the window stack after every front-end frame; at the match start the
// match set-up record, the game-mode set-up's results and the window stack are checked, and after
// the run the Controller Pak image holds the game's file with the block written at its creation.
// The runtime's state is process-wide, so the scenario runs in a child process and reports a failed check
// through its exit status.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "game/boot/boot.h"
#include "game/devices/devices.h"
#include "game/frontend/arena.h"
#include "game/frontend/controls.h"
#include "game/frontend/menus.h"
#include "game/frontend/pak_screens.h"
#include "game/frontend/teams.h"
#include "game/frontend/windows.h"
#include "game/units/contract.h"
#include "game/functions.h"
#include "runtime/controller_pak.h"
#include "runtime/registration.h"
#include "runtime/startup.h"
#include "runtime/threads.h"
#include "tests/game/frontend/front_end_cartridge.h"
#include "tests/game/frontend/window_fixture.h"
#include "tests/runtime/fake_renderer.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/cartridge.h"
#include "tests/support/package_builder.h"
#include "tests/support/runtime_game.h"
#include "tests/support/temp_dir.h"

namespace {
namespace boot_test {

using namespace fecart;

// The game's functions the scenario stubs (sound is not part of it) or watches.
constexpr uint32_t kSoundInit = 0x80097560, kAudioFrame = 0x80097660, kPlaySoundCue = 0x800979F4;

// ---- the scripted controller ------------------------------------------------------------------------

std::atomic<uint8_t*> g_rdram{nullptr};

struct Press {
  const char* what;
  bool (*ready)(const uint8_t* rdram);
  uint16_t button;
};
const Press kPresses[] = {
    {"A on the title", [](const uint8_t* r) { return armed(r, fe::title::kTitleWindow); }, kA},
    {"A on the pak's file list", [](const uint8_t* r) { return armed(r, ps::kFileListWindow); }, kA},
    {"C right to kind 2", [](const uint8_t* r) { return armed(r, mm::kMenuWindow); }, kCRight},
    {"A starts kind 2",
     [](const uint8_t* r) { return armed(r, mm::kMenuWindow) && rd(r, ms::kMatchKind) == 2; }, kA},
    {"A confirms team panel 0", [](const uint8_t* r) { return armed(r, fe::teams::kPanels[0]); }, kA},
    {"C right on vehicle panel 0", [](const uint8_t* r) { return armed(r, fe::vehicles::kPanels[0]); }, kCRight},
    {"A confirms vehicle panel 0",
     [](const uint8_t* r) { return armed(r, fe::vehicles::kPanels[0]) && rd8(r, fe::vehicles::kSeatEntries) == 1; }, kA},
    {"C right on the arena window", [](const uint8_t* r) { return armed(r, fe::arena::kWindowA); }, kCRight},
    {"A confirms the arena",
     [](const uint8_t* r) { return armed(r, fe::arena::kWindowA) && rd16(r, fe::arena::kIndex) == kArenaChosen; }, kA},
};

size_t g_next_press = 0;  // guarded by g_mutex
int g_rest = 0;           // reads to stay released after a press

// Port 0: each press is held for one read and released for two before the next may come.
bool scripted_input(int port, uint16_t* buttons, float* x, float* y) {
  if (port != 0) return false;
  *buttons = 0;
  *x = *y = 0.0f;
  const uint8_t* rdram = g_rdram.load();
  std::lock_guard lock(g_mutex);
  if (g_rest > 0) {
    --g_rest;
    return true;
  }
  if (rdram == nullptr || g_next_press == std::size(kPresses)) return true;
  const Press& p = kPresses[g_next_press];
  if (!p.ready(rdram)) return true;
  *buttons = p.button;
  ++g_next_press;
  g_rest = 2;
  return true;
}

uint64_t controller_with_pak(int port) { return port == 0 ? (1 | uint64_t{1} << 32) : 0; }

// ---- what the run saw -------------------------------------------------------------------------------

std::atomic<int> g_game_frames{0};

void game_frame(uint8_t* rdram, quorl_context* ctx) {
  g_real.at(game::kGameFrame)(rdram, ctx);
  g_game_frames++;
}

void no_sound(uint8_t*, quorl_context* ctx) { quorl::set_gpr_s32(ctx, quorl::r_v0, 0); }
// The players' and teams' own set-ups: the match after the front end is not this scenario's
// (their tests run them over synthetic levels).
void no_players(uint8_t*, quorl_context*) {}
// The in-game HUD and the level introduction's windows: game data the synthetic image does not
// hold (their tests write it).
void no_hud(uint8_t*, quorl_context*) {}
void on_init(uint8_t* rdram, quorl_context*) { g_rdram = rdram; }

void report_progress() {
  std::lock_guard lock(g_mutex);
  std::fprintf(stderr, "presses made: %zu of %zu", g_next_press, std::size(kPresses));
  if (g_next_press < std::size(kPresses)) std::fprintf(stderr, " (waiting for: %s)", kPresses[g_next_press].what);
  std::fprintf(stderr, "; %d front-end frames, %d gameplay frames, %zu tasks; windows:", g_front_end_frames.load(),
               g_game_frames.load(), fake::tasks_run());
  for (uint32_t w : g_order) std::fprintf(stderr, " 0x%08X", w);
  std::fprintf(stderr, "; pak operation %u started %d times\n", g_pak_operation[0], g_pak_operations);
}

void update_slot(void*) {
  static int updates = 0;
  static const auto started = std::chrono::steady_clock::now();
  if (updates++ == 0) quorl::request_game_start(gametest::kBootGameId, "");
  if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) {
    std::fprintf(stderr, "the run did not reach the match in time\n");
    report_progress();
    testsupport::end_boot_scenario(4);
  }
  if (g_game_frames >= 2 && fake::tasks_run() >= static_cast<size_t>(g_front_end_frames.load()) &&
      !g_quit_sent.exchange(true)) {
    quorl::request_quit();
  }
}

void boot_scenario() {
  testsupport::TempDir dir;
  testsupport::use_boot_folder(dir.path());
  testsupport::CartridgeBuilder cart = gametest::boot_cartridge();
  GameData data(cart);
  put_screens(data);
  put_records(data, cart);
  BOOT_CHECK(gametest::register_game_boot(cart, on_init));

  // The sound stubbed (it is not part of the scenario); the front end's frame, the game-mode
  // set-up and the gameplay frame watched.
  std::map<uint32_t, quorl_func*> replace;
  replace[kSoundInit] = no_sound;
  replace[kAudioFrame] = no_sound;
  replace[kPlaySoundCue] = no_sound;
  for (const game::Service& s : {game::units::kSetupTeamsForMode, game::units::kSetupPlayersFromModeTable,
                                 game::units::kSetupPlayersForMode}) {
    replace[s.vram] = no_players;
  }
  for (const game::Service& s : {fe::kOpenGameHud, fe::kShowLevelIntro, fe::kOpenHudWindowWithValues,
                                 fe::kOpenLevelIntroWindow, fe::kOpenHudWindowC}) {
    replace[s.vram] = no_hud;
  }
  replace[fe::kFrontEndFrame.vram] = front_end_frame;
  replace[game::kSetupGameMode] = setup_game_mode;
  replace[game::kGameFrame] = game_frame;
  replace[fe::kStartPakOperation.vram] = start_pak_operation;
  testsupport::SyntheticGame synthetic;
  g_real = gametest::add_game_tables(synthetic, replace, true).real;
  synthetic.register_sections();

  quorl::RuntimeConfig config = testsupport::boot_config();
  config.renderer.create_render_context = fake::make_context;
  config.gfx.update_gfx = update_slot;
  config.input.get_n64_input = scripted_input;
  config.input.get_connected_device_info = controller_with_pak;
  quorl::start_runtime(config);
  report_progress();

  std::lock_guard lock(g_mutex);
  // The screens in the order the presses reached them.
  BOOT_CHECK(!g_order.empty() && g_order[0] == fe::title::kTitleWindow);
  const uint32_t path[] = {fe::title::kTitleWindow, ps::kBaseWindow, ps::kFileListWindow, mm::kMenuWindow,
                           mm::kTeamSetupWindow,    mm::kVehicleWindow, fe::arena::kWindowA};
  for (size_t i = 0; i + 1 < std::size(path); ++i) BOOT_CHECK(seen_before(path[i], path[i + 1]));
  BOOT_CHECK(g_pak_operations == 1);
  BOOT_CHECK((g_pak_operation == std::array<uint32_t, 3>{1, 0, 2}));
  // Team panel 0 took input; 1..3 were shown without a handler. Vehicle panel 0 took input, panel 1
  // was shown for the computer, 2 and 3 stayed closed.
  BOOT_CHECK(g_windows[fe::teams::kPanels[0]].handler);
  for (int s = 1; s < 4; ++s) BOOT_CHECK(g_windows.count(fe::teams::kPanels[s]) == 1 && !g_windows[fe::teams::kPanels[s]].handler);
  BOOT_CHECK(g_windows[fe::vehicles::kPanels[0]].handler);
  BOOT_CHECK(g_windows.count(fe::vehicles::kPanels[1]) == 1 && !g_windows[fe::vehicles::kPanels[1]].handler);
  BOOT_CHECK(g_windows.count(fe::vehicles::kPanels[2]) == 0 && g_windows.count(fe::vehicles::kPanels[3]) == 0);
  BOOT_CHECK(g_windows.count(fe::arena::kWindowB) == 0);
  BOOT_CHECK(g_next_press == std::size(kPresses));

  // The match set-up record and what the game-mode set-up made of it.
  const AtSetUp& s = g_at_setup;
  BOOT_CHECK(s.ran);
  BOOT_CHECK(s.mode == 1 && s.state == 7);
  BOOT_CHECK(s.kind == 2 && s.players == 1);
  BOOT_CHECK((s.teams == std::array<uint32_t, 4>{3, 2, 0, 0}));
  BOOT_CHECK((s.types == std::array<uint32_t, 4>{2, 1, 0, 0}));
  BOOT_CHECK(s.vehicles[0] == kFirstRecord + 1 && s.vehicles[1] == kFirstRecord);
  BOOT_CHECK(s.selection == kChosenLevel);
  BOOT_CHECK(s.active_option_level == s.option_level && s.option_level == 2);
  BOOT_CHECK(s.active_items == s.items && s.items == 1);
  BOOT_CHECK(s.active_ammo == s.ammo && s.ammo == 1);
  BOOT_CHECK(s.active_seat_levels == s.seat_levels);
  BOOT_CHECK(s.level == kChosenLevel);
  BOOT_CHECK(s.player_setup0 == kFirstRecord + 1);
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
  testsupport::end_boot_scenario(0);
}

TEST(FrontEndOnTheBoot, TheTitleLeadsThroughThePakCheckTheMenusAndTheArenaToAMatchStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(boot_scenario(), ::testing::ExitedWithCode(0), "");
}

}  // namespace boot_test
}  // namespace
