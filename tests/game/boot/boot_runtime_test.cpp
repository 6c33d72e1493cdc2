// The game boots on the real runtime over a synthetic cartridge: the entry clears its range, the
// idle, main, controller and scheduler threads start with their ids and priorities, gameInit
// makes its calls in order (its real initFrontEndOptions leaving the four control panels of the
// synthetic image on the second style), and the game's own front-end frames (the first opening the title
// screen set's first window, an empty window of the synthetic image; each drawing the window
// system's buffer) reach a fake renderer context as graphics tasks through the game's scheduler
// until request_quit ends the run. The runtime's state is
// process-wide, so the scenario runs in a child process and reports a failed check through its
// exit status.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "game/boot/boot.h"
#include "game/frontend/controls.h"
#include "game/frontend/menus.h"
#include "game/frontend/windows.h"
#include "game/functions.h"
#include "runtime/registration.h"
#include "runtime/sections.h"
#include "runtime/startup.h"
#include "runtime/threads.h"
#include "tests/runtime/fake_renderer.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/cartridge.h"
#include "tests/support/runtime_game.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/temp_dir.h"

namespace {
namespace boot_runtime_test {

namespace fe = game::frontend;

constexpr int kFrames = 6;

uint32_t rd(uint8_t* rdram, uint32_t a) { return quorl::read_u32(rdram, quorl::sign_extend32(a)); }

std::mutex g_mutex;
std::vector<std::pair<int32_t, int32_t>> g_threads;  // (id, priority) in creation order
std::vector<std::string> g_init_calls;                // gameInit's callees, as they ran
std::map<uint32_t, quorl_func*> g_real;               // the real functions behind the wrappers
std::atomic<int> g_front_end_frames{0};
std::atomic<bool> g_front_end_started{false};          // gameInit is over
std::atomic<bool> g_quit_sent{false};
int32_t g_idle_priority = -1;
bool g_range_checked = false;

void name_thread(std::string& out, const tessim::ThreadRecord* record) {
  std::lock_guard lock(g_mutex);
  g_threads.emplace_back(record->id, record->priority);
  out = "VELK-" + std::to_string(record->id);
}

// A wrapper notes its name and runs the real function.
template <uint32_t Vram>
void logged(uint8_t* rdram, quorl_context* ctx);

const std::map<uint32_t, const char*> kLogged = {
    {0x80079CB8, "graphicsInit"},   {0x800985A0, "startControllerThread"}, {0x800A1150, "createScheduler"},
    {0x8009DA34, "seedRandom"},     {0x80098B2C, "requestControllerPoll"}, {0x80098250, "readControllerMerged"},
    {0x800C1BC8, "initFrontEndOptions"},
};

template <uint32_t Vram>
void logged(uint8_t* rdram, quorl_context* ctx) {
  {
    std::lock_guard lock(g_mutex);
    if (!g_front_end_started) g_init_calls.push_back(kLogged.at(Vram));
  }
  g_real.at(Vram)(rdram, ctx);
}

// gameInit's first callee: nothing has written the range or past it since the entry.
void sound_init(uint8_t* rdram, quorl_context*) {
  BOOT_CHECK(rd(rdram, 0x80127E30) == 0);
  BOOT_CHECK(rd(rdram, 0x803B17AC) == 0);
  BOOT_CHECK(rd(rdram, 0x803B17B0) == 0xC0FFEE11u);
  g_range_checked = true;
  std::lock_guard lock(g_mutex);
  g_init_calls.push_back("soundInit");
}
void no_audio(uint8_t*, quorl_context* ctx) { quorl::set_gpr_s32(ctx, quorl::r_v0, 0); }
void check_control_panels(uint8_t* rdram) {
  for (int p = 0; p < 4; ++p) {
    const uint32_t list = rd(rdram, fe::controls::kPanels[p] + fe::window_def::kElements);
    BOOT_CHECK(list == gametest::panel_list(p));
    for (int k = 0; k < 18; ++k) {
      BOOT_CHECK(rd(rdram, gametest::list_element(list, gametest::kPanelRow + k) + 8) == gametest::panel_preset_word(k));
    }
    BOOT_CHECK(rd(rdram, gametest::list_element(list, gametest::kPanelStyleName) + 8) == fe::controls::kStyle2.name);
    BOOT_CHECK(rd(rdram, fe::controls::control_style_word(static_cast<uint32_t>(p))) == 2);
  }
}

// The front end's frame, counted: the first one looks at the idle thread and the flow words; each
// one draws into one of the window system's two buffers, ends it and switches to the other.
void front_end_frame(uint8_t* rdram, quorl_context* ctx) {
  if (!g_front_end_started.exchange(true)) {
    quorl_context c = *ctx;
    c.gpr[quorl::r_a0] = quorl::sign_extend32(game::kIdleThreadRecord);
    get_function(0x8010D660)(rdram, &c);  // osGetThreadPri
    g_idle_priority = static_cast<int32_t>(c.gpr[quorl::r_v0]);
    BOOT_CHECK(rd(rdram, game::flow::kCurrentMode) == 0);
    BOOT_CHECK(rd(rdram, game::flow::kPreviousMode) == 2);
    check_control_panels(rdram);
  }
  const uint16_t parity = quorl::read_u16(rdram, quorl::sign_extend32(fe::kBufferParity));
  g_real.at(fe::kFrontEndFrame.vram)(rdram, ctx);
  if (g_front_end_frames == 0) {
    // The title screen set's choice: a TV type word of 0, no controller, or the title itself.
    uint32_t first = fe::title::kTitleWindow;
    if (rd(rdram, fe::title::kTvType) == 0) {
      first = fe::title::kTvTypeWindow;
    } else if (static_cast<int32_t>(rd(rdram, fe::screen_data::kConnectedControllers)) < 1) {
      first = fe::title::kNoControllerWindow;
    }
    BOOT_CHECK(rd(rdram, fe::window_slot(0) + fe::window_slot_field::kDefinition) == first);
    BOOT_CHECK(quorl::read_u16(rdram, quorl::sign_extend32(fe::window_slot(0))) != 0);
  }
  const uint16_t used = quorl::read_u16(rdram, quorl::sign_extend32(fe::kBufferParity)) ^ 1;
  BOOT_CHECK(g_front_end_frames == 0 || used == parity);
  const uint32_t list = rd(rdram, fe::draw_state::kDisplayLists + 4 * used);
  const uint32_t end = rd(rdram, fe::draw_state::kCursor);
  BOOT_CHECK(list != 0 && end >= list && end < list + fe::kFrontEndDisplayListBytes);
  BOOT_CHECK(rd(rdram, end) == fe::dl::kEnd);
  g_front_end_frames++;
}

// After the code copy and before the entry: marks the range's edges.
void on_init(uint8_t* rdram, quorl_context*) {
  quorl::write_u32(rdram, quorl::sign_extend32(0x80127E30), 0x11111111);
  quorl::write_u32(rdram, quorl::sign_extend32(0x803B17AC), 0x22222222);
  quorl::write_u32(rdram, quorl::sign_extend32(0x803B17B0), 0xC0FFEE11u);
}

void update_slot(void*) {
  static int updates = 0;
  static const auto started = std::chrono::steady_clock::now();
  if (updates++ == 0) quorl::request_game_start(gametest::kBootGameId, "");
  if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) {
    std::fprintf(stderr, "boot stalled: %d front-end frames, %zu tasks\n", g_front_end_frames.load(), fake::tasks_run());
    testsupport::end_boot_scenario(4);
  }
  if (g_front_end_frames >= kFrames && fake::tasks_run() >= static_cast<size_t>(kFrames) && !g_quit_sent.exchange(true)) {
    quorl::request_quit();
  }
}

template <uint32_t... V>
void add_logged(std::map<uint32_t, quorl_func*>& replace, std::integer_sequence<uint32_t, V...>) {
  ((replace[V] = logged<V>), ...);
}

void runtime_scenario() {
  testsupport::TempDir dir;
  testsupport::use_boot_folder(dir.path());
  testsupport::CartridgeBuilder cart = gametest::boot_cartridge();
  gametest::put_front_end_start(cart);
  BOOT_CHECK(gametest::register_game_boot(cart, on_init));

  // The game's own tables, with the sound and the audio frame stubbed, the front end's frame
  // checked and gameInit's callees logged; then the runtime's replacements.
  std::map<uint32_t, quorl_func*> replace = {
      {0x80097560, sound_init}, {0x80097660, no_audio}, {0x800BF80C, front_end_frame}};
  add_logged(replace, std::integer_sequence<uint32_t, 0x80079CB8, 0x800985A0, 0x800A1150, 0x8009DA34, 0x80098B2C,
                                            0x80098250, 0x800C1BC8>{});
  testsupport::SyntheticGame synthetic;
  g_real = gametest::add_game_tables(synthetic, replace).real;
  synthetic.register_sections();

  quorl::RuntimeConfig config = testsupport::boot_config();
  config.renderer.create_render_context = fake::make_context;
  config.gfx.update_gfx = update_slot;
  config.threads.name_game_thread = name_thread;
  quorl::start_runtime(config);

  BOOT_CHECK(g_range_checked);
  BOOT_CHECK(g_front_end_frames >= kFrames);
  const std::vector<std::pair<int32_t, int32_t>> threads = {{1, 15}, {2, 10}, {5, 16}, {3, 30}};
  BOOT_CHECK(g_threads.size() >= threads.size());
  BOOT_CHECK((std::vector<std::pair<int32_t, int32_t>>(g_threads.begin(), g_threads.begin() + 4) == threads));
  BOOT_CHECK(g_idle_priority == 0);
  const std::vector<std::string> init = {"soundInit",  "graphicsInit",          "startControllerThread",
                                         "createScheduler", "seedRandom", "requestControllerPoll",
                                         "readControllerMerged", "initFrontEndOptions"};
  for (size_t i = 0; i < g_init_calls.size(); ++i) std::fprintf(stderr, "init call %s\n", g_init_calls[i].c_str());
  BOOT_CHECK(g_init_calls == init);
  // Every frame reached the renderer as a graphics task of the game's frame record.
  BOOT_CHECK(fake::tasks_run() >= static_cast<size_t>(kFrames));
  BOOT_CHECK(fake::only_graphics_tasks());
  testsupport::end_boot_scenario(0);
}

TEST(GameBootOnTheRuntime, FrontEndFramesReachTheRendererThroughTheScheduler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runtime_scenario(), ::testing::ExitedWithCode(0), "");
}

}  // namespace boot_runtime_test
}  // namespace
