#pragma once
// The match run on the real game, shared by the match scenario and the frame bench: the synthetic
// cartridge of the front end and the match (windows, control presets, clock constants, sound
// start-up data), the scripted controller on port 0 with a Controller Pak (the presses from the
// title to the match start, then the pad script of the match), console time on a ManualClock paced
// one retrace at a time, and the game's frame clock and seed as the synchronised-play host's.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <filesystem>
#include <optional>
#include <atomic>
#include <chrono>
#include <cmath>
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
#include "game/draw2d/draw2d.h"
#include "game/gameplay/clock.h"
#include "game/graphics/graphics.h"
#include "game/system/math.h"
#include "game/hooks.h"
#include "runtime/clock.h"
#include "runtime/messages.h"
#include "runtime/controller_pak.h"
#include "runtime/registration.h"
#include "runtime/startup.h"
#include "runtime/threads.h"
#include "tests/game/frontend/front_end_cartridge.h"
#include "tests/game/frontend/window_fixture.h"
#include "tests/game/match/match_checks.h"
#include "tests/game/match/match_ending.h"
#include "tests/game/match/match_items.h"
#include "tests/game/match/match_seats.h"
#include "tests/runtime/fake_renderer.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/cartridge.h"
#include "tests/support/manual_clock.h"
#include "tests/support/package_builder.h"
#include "tests/support/runtime_game.h"
#include "tests/support/sound_start.h"
#include "tests/support/temp_dir.h"

namespace matchrun {

using namespace fecart;

constexpr uint32_t d_label_base = 0x80110000;  // the control rows' label texts (empty strings)

// The windows of the match: the radar, the players' views, the messages, the pause screen, the
// level's texts, introduction and briefing, the results pages and the final ranking. Their lists
// are plain elements, long enough for every element the HUD and the results address.
inline void put_match_windows(GameData& d) {
  namespace rs = fe::results;
  std::vector<uint32_t> windows = {fe::hud::kRadarWindow, fe::hud::kOneViewWindow, fe::hud::kPauseWindow, fe::hud::kLevelTextWindow,
                                   fe::hud::kIntroWindow, fe::hud::kBriefingWindow, rs::kSingleWindow, rs::kSingleSecondWindow,
                                   rs::kDoubleWindow, rs::kDoubleSecondWindow, fe::results::ranking::kWindow};
  for (uint32_t w : fe::hud::kTwoViewWindows) windows.push_back(w);
  for (uint32_t w : fe::hud::kFourViewWindows) windows.push_back(w);
  for (uint32_t w : fe::hud::kMessageWindows) windows.push_back(w);
  for (uint32_t w : rs::kSharedWindows) windows.push_back(w);
  for (uint32_t w : windows) d.window(w, plain(32));
  // The players' windows of the page that counts each player's values (by player and count): B
  // leaves the results for the main menu.
  for (uint32_t w : {0x80121290u, 0x80121360u, 0x80121500u, 0x80121430u, 0x801216A0u, 0x801215D0u, 0x80121770u}) {
    d.window(w, plain(32), {.back = kB}, {.back = fe::results::kBackHandler});
  }
}

// The control styles' presets and the tables that turn a preset row into a binding: row r of every
// style labels action slot r with button r + 1, so the players' pads get their bindings.
inline void put_control_tables(GameData& d) {
  namespace ct = fe::controls;
  auto label = [](uint32_t r) { return r == 0 ? ct::kRowZeroLabel : d_label_base + 8 * r; };
  for (const ct::Style& style : {ct::kStyle1, ct::kStyle2, ct::kStyle3, ct::kStyle4}) {
    for (uint32_t r = 0; r < ct::kRows; ++r) d.words(style.preset + 8 * r, {label(r), fe::save_block::kButtonIcons[r]});
  }
  for (uint32_t r = 0; r < ct::kRows; ++r) {
    d.words(ct::kActionTable + ct::kActionBytes * r, {label(r)});
    d.u16(ct::kActionTable + ct::kActionBytes * r + ct::kActionSlot, static_cast<uint16_t>(r));
    d.words(ct::kButtonTable + ct::kButtonBytes * r, {fe::save_block::kButtonBits[r], fe::save_block::kButtonIcons[r]});
  }
}

// The clock's constants: the console's counts per second, and the factor and divisor that turn
// microseconds into the front end's, the HUD's and gameplay's time steps (1.0 a 30th of a second).
inline void put_clock_constants(GameData& d) {
  constexpr uint64_t kCountsPerSecond = 46'875'000;
  d.words(fe::kClockRate, {static_cast<uint32_t>(kCountsPerSecond >> 32), static_cast<uint32_t>(kCountsPerSecond)});
  const uint32_t factor = std::bit_cast<uint32_t>(30.0f), divisor = std::bit_cast<uint32_t>(1'000'000.0f);
  for (auto [f, v] : {std::pair{fe::kFrontEndClockFactor, fe::kFrontEndClockDivisor},
                      std::pair{fe::kHudClockFactor, fe::kHudClockDivisor},
                      std::pair{fe::kSpareClockFactor, fe::kSpareClockDivisor},
                      std::pair{game::kTimeScaleK1, game::kTimeScaleK2}}) {
    d.u32(f, factor);
    d.u32(v, divisor);
  }
  d.u32(game::kResetTimeScale, std::bit_cast<uint32_t>(1.0f));
}

// The math library's constants of the game's data: the sine table (257 floats, a quarter turn in
// 64 steps, exact at the quarter turns), the angle scales, the arc cosine's midpoint, units and
// bias, the random float's bias and divisor, the shortest length a vector is normalised from, and
// the diagonals of the identity and yaw matrices.
inline void put_math_constants(GameData& d) {
  auto f32 = [&](uint32_t a, float v) { d.u32(a, std::bit_cast<uint32_t>(v)); };
  auto f64 = [&](uint32_t a, double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    d.words(a, {static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(bits)});
  };
  for (uint32_t i = 0; i < game::kSineTableEntries; ++i) {
    float v = static_cast<float>(std::sin(static_cast<double>(i) * (M_PI / 128.0)));
    if (i % 64 == 0) v = static_cast<float>(i == 64 ? 1 : i == 192 ? -1 : 0);
    f32(game::kSineTable + 4 * i, v);
  }
  f32(0x80072590, 1.0f / 256.0f);  // the sine's and the cosine's angle scales
  f32(0x80072594, 1.0f / 256.0f);
  f32(0x80072598, -1.0f);  // the arc cosine: midpoint, units, bias
  f64(0x800725A0, 256.0);
  f64(0x800725A8, 2147483648.0);
  f64(0x800725B0, 4294967296.0);  // the random float's bias and divisor
  f32(0x800725B8, 4294967296.0f);
  f32(0x8007262C, 1e-6f);  // the shortest vectors normalised
  f32(0x80072630, 1e-6f);
  f32(0x80072640, 1.0f);  // the identity's and the yaw matrix's diagonals
  f32(0x80072648, 1.0f);
}

// The game's static display lists, each an empty list (its end command): those of the block the
// graphics start-up reads from the cartridge and installs as display-list segment 1 (after its
// eight 16-byte viewport records: the lists the frame, the windows and the model parts call, at
// offsets 0x80, 0x138 + 24 k, 0x348, ...), and the set-up lists of the four 2-D drawing modes.
inline void put_static_display_lists(GameData& d, testsupport::CartridgeBuilder& cart) {
  namespace gfx = game::gfx;
  const uint32_t block = gfx::kStaticBlockCart & 0x0FFFFFFF;
  for (uint32_t at = 0x80; at < gfx::kStaticBlockBytes; at += 8) cart.put_u32(block + at, 0xDF000000).put_u32(block + at + 4, 0);
  for (uint32_t list : ::draw2d::kModeLists) d.words(list, {0xDF000000, 0});
}

// The arena list of kind 7, the match on time, as the front end's cartridge has kind 2's: entry
// kArenaChosen leads to the match's level (matchitems::kMatchLevel).
inline void put_timed_arenas(GameData& d) {
  const fe::arena::Lists& lists = fe::arena::lists_of(7);
  for (uint32_t i = 0; i < lists.a_count; ++i) {
    const uint32_t e = lists.a + fe::arena::entry::kBytes * i;
    d.words(e, {(10 + i) << 16 | (100 + i), 0x80300000 + i, i == 0 ? 2u : 3 + i % 3,
                i == kArenaChosen ? matchitems::kMatchLevel : 0x40 + i});
  }
}

// ---- the scripted controller ------------------------------------------------------------------------

inline std::atomic<uint8_t*> g_rdram{nullptr};

inline bool g_changed_press = false;
// The press the changed run makes and the others leave out: a second step of the vehicle choice.
constexpr size_t kChangedPress = 14;

struct Press {
  const char* what;
  bool (*ready)(const uint8_t* rdram);
  uint16_t button;
};
inline const Press kPresses[] = {
    {"A on the title", [](const uint8_t* r) { return armed(r, fe::title::kTitleWindow); }, kA},
    {"A on the pak's file list", [](const uint8_t* r) { return armed(r, ps::kFileListWindow); }, kA},
    {"C left to kind 8", [](const uint8_t* r) { return armed(r, mm::kMenuWindow); }, kCLeft},
    {"C left to kind 7", [](const uint8_t* r) { return armed(r, mm::kMenuWindow) && rd(r, ms::kMatchKind) == 8; }, kCLeft},
    {"A starts kind 7 (a match on time)",
     [](const uint8_t* r) { return armed(r, mm::kMenuWindow) && rd(r, ms::kMatchKind) == 7; }, kA},
    {"L and A on team panel 0 pass the focus to panel 2", [](const uint8_t* r) { return matchseats::ready::panel(r, 0); },
     kA | matchseats::kL},
    {"C right switches seat 2's computer on", [](const uint8_t* r) { return matchseats::ready::panel(r, 2); }, kCRight},
    {"L and A on team panel 2 pass the focus to panel 3",
     [](const uint8_t* r) { return matchseats::ready::panel(r, 2) && matchseats::ready::seat_on(r, 2); },
     kA | matchseats::kL},
    {"C right switches seat 3's computer on", [](const uint8_t* r) { return matchseats::ready::panel(r, 3); }, kCRight},
    {"down moves panel 3's focus to its team",
     [](const uint8_t* r) { return matchseats::ready::panel(r, 3) && matchseats::ready::seat_on(r, 3); },
     matchseats::kDDown},
    {"C left steps seat 3 to the other team",
     [](const uint8_t* r) { return matchseats::ready::panel(r, 3) && matchseats::ready::team_focused(r, 3); }, kCLeft},
    {"L and A on team panel 3 pass the focus back to panel 0",
     [](const uint8_t* r) {
       return matchseats::ready::panel(r, 3) && matchseats::seat_word(r, ms::kSeatTeam, 3) == matchseats::kTeamB;
     },
     kA | matchseats::kL},
    {"A confirms team panel 0", [](const uint8_t* r) { return armed(r, fe::teams::kPanels[0]); }, kA},
    {"C right on vehicle panel 0", [](const uint8_t* r) { return armed(r, fe::vehicles::kPanels[0]); }, kCRight},
    {"C right again on vehicle panel 0 (the changed run's one changed press)",
     [](const uint8_t* r) { return armed(r, fe::vehicles::kPanels[0]) && rd8(r, fe::vehicles::kSeatEntries) == 1; },
     kCRight},
    {"A confirms vehicle panel 0",
     [](const uint8_t* r) {
       return armed(r, fe::vehicles::kPanels[0]) && (rd8(r, fe::vehicles::kSeatEntries) == 1) != g_changed_press;
     },
     kA},
    {"C right on the arena window", [](const uint8_t* r) { return armed(r, fe::arena::kWindowA); }, kCRight},
    {"A confirms the arena",
     [](const uint8_t* r) { return armed(r, fe::arena::kWindowA) && rd16(r, fe::arena::kIndex) == kArenaChosen; }, kA},
};

// The results page of player 0; once it takes input, B leaves it (once) for the main menu.
constexpr uint32_t kPlayerResultsWindow = matchseats::kPlayerZeroResultsWindow;
inline bool g_left_results = false;  // guarded by g_mutex
inline size_t g_next_press = 0;  // guarded by g_mutex
inline int g_rest = 0;           // reads to stay released after a press

// In the match the pad player drives forward, steers left and right in turns, holds fire (A) for
// half of every 40 frames and presses Z now and then, by the game's frame counter.
inline std::atomic<int> g_game_frames{0}, g_audio_tasks{0};
inline void match_pad(uint32_t frame, uint16_t* buttons, float* x, float* y) {
  *y = 1.0f;
  *x = (frame / 90) % 2 != 0 ? 0.6f : -0.6f;
  if (frame % 40 < 20) *buttons |= kA;
  if (frame % 200 < 4) *buttons |= kZ;
}

// Port 0: each press is held for one read and released for two before the next may come.
inline bool scripted_input(int port, uint16_t* buttons, float* x, float* y) {
  if (port == 1) return matchseats::second_pad(g_rdram.load(), g_game_frames > 0, &g_left_results, buttons, x, y);
  if (port != 0) return false;
  *buttons = 0;
  *x = *y = 0.0f;
  const uint8_t* rdram = g_rdram.load();
  std::lock_guard lock(g_mutex);
  if (g_rest > 0) {
    --g_rest;
    return true;
  }
  if (rdram == nullptr) return true;
  if (g_next_press == std::size(kPresses)) {
    if (!g_left_results && armed(rdram, kPlayerResultsWindow)) {
      *buttons = kB;
      g_left_results = true;
      g_rest = 2;
      return true;
    }
    if (g_left_results && matchend::press(rdram, buttons)) {
      g_rest = 2;
      return true;
    }
    if (g_left_results) matchend::mission_pad(rdram, y);
    if (g_game_frames > 0 && !g_left_results) match_pad(rd(rdram, game::kFrameCounter), buttons, x, y);
    return true;
  }
  const Press& p = kPresses[g_next_press];
  if (!p.ready(rdram)) return true;
  if (g_next_press == kChangedPress && !g_changed_press) {
    ++g_next_press;
    return true;
  }
  *buttons = p.button;
  ++g_next_press;
  g_rest = 2;
  return true;
}

inline uint64_t controller_with_pak(int port) { return port == 0 ? (1 | uint64_t{1} << 32) : port == 1 ? 1 : 0; }

// ---- console time and the frame clock --------------------------------------------------------------

// Console time follows a ManualClock stepped one retrace at a time by the pacer thread: after
// each step it waits for the retrace to be delivered and for the game to finish a frame (briefly:
// while a level loads no frame ends, and then the next retrace simply follows). The game's own
// time comes from its frame counter, as in synchronised online play: the host's frame-clock hooks
// make every frame one 30th of a second long whatever the machine's load, as its window-clock hook
// makes every step of the front end's and the HUD's frameDelta (a slow frame that saw one retrace
// more would otherwise make the level's introduction a frame shorter), and the boot's seed is a
// fixed value. So the same presses give the same console memory.
inline testsupport::ManualClock g_clock;
inline std::mutex g_vi_mutex;
inline std::condition_variable g_vi_cv;
inline uint64_t g_retraces = 0;  // guarded by g_vi_mutex
inline std::atomic<bool> g_pacing{true};
inline std::atomic<long> g_pacer_thread{0};  // its kernel thread id, for a bench that leaves it out
// When not zero: a retrace whose work has not finished after this long is followed by the next
// anyway (online play: a console thread that waits for the peer holds the game's run token while
// it sleeps on console time, so the scheduler cannot take the retrace until time goes on).
inline std::chrono::microseconds g_stalled_step{0};
constexpr uint64_t kTicksPerFrame = 1'562'500;  // 46.875 MHz / 30
constexpr uint32_t kSeed = 0x1234ABCD;
inline uint32_t g_noted_frame = 0;  // the frame counter at the start of the frame clock (game thread only)

inline void count_retrace() {
  {
    std::lock_guard lock(g_vi_mutex);
    ++g_retraces;
  }
  g_vi_cv.notify_all();
}

// Waits (bounded) until the audio thread waits again, for its tick or for its task to be run: the
// scheduler ticks it on every retrace, so retraces that came faster than the game works would pile
// ticks up until the scheduler blocks on the full tick queue while the main thread waits for its
// frame.
inline bool audio_thread_waits(const uint8_t* rdram) {
  const uint32_t thread = game::audio::manager::kThread;
  return rd(rdram, game::sound::kTickQueue + tessim::message_queue::kReceivers) == thread ||
         rd(rdram, game::sound::kDoneQueue + tessim::message_queue::kReceivers) == thread;
}

inline uint32_t scheduled_retraces(const uint8_t* rdram) {
  return rd(rdram, game::sched::kBlock + game::sched::kRetraceCount);
}

inline void pace() {
  using namespace std::chrono_literals;
  g_pacer_thread = syscall(SYS_gettid);
  uint64_t r = 0;
  bool sound_running = false;
  while (g_pacing) {
    const uint8_t* rdram = g_rdram.load();
    const int frames = g_front_end_frames + g_game_frames;
    const uint32_t scheduled = rdram != nullptr ? scheduled_retraces(rdram) : 0;
    {
      std::unique_lock lock(g_vi_mutex);
      const uint64_t seen = g_retraces;
      g_clock.set_ns((++r * 1'000'000'000 / 60 + 999'999) / 1'000'000 * 1'000'000);
      g_vi_cv.wait_for(lock, 50ms, [&] { return g_retraces > seen; });
    }
    // The retrace's work: the scheduler (once it runs) has taken it, the audio thread (once the
    // sound runs) waits again and, unless this retrace ends no frame, the game has finished one.
    // A retrace during a level load (no frame) is followed by the next after a short while; a
    // game that stops taking retraces ends the run.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      const auto waited = std::chrono::steady_clock::now() - start;
      if (waited > 20s) {
        std::fprintf(stderr, "the game stopped taking retraces at retrace %llu\n", static_cast<unsigned long long>(r));
        testsupport::end_boot_scenario(6);
      }
      if (rdram != nullptr && !sound_running && audio_thread_waits(rdram)) sound_running = true;
      const bool taken = scheduled == 0 || scheduled_retraces(rdram) != scheduled;
      const bool audio_settled = !sound_running || audio_thread_waits(rdram);
      const bool frame_done = g_front_end_frames + g_game_frames != frames || waited > 2ms;
      if (taken && audio_settled && frame_done) break;
      if (g_stalled_step.count() > 0 && waited > g_stalled_step) break;
      std::this_thread::yield();
    }
  }
}

inline void note_frame_clock(uint8_t* rdram, quorl_context*) { g_noted_frame = rd(rdram, game::kFrameCounter); }
// osGetTime's result as the game reads it: v0 the high word, v1 the low word.
inline void return_time(quorl_context* ctx, uint64_t t) {
  ctx->gpr[quorl::r_v0] = t >> 32;
  ctx->gpr[quorl::r_v1] = static_cast<uint32_t>(t);
}
inline void deterministic_time(uint8_t* rdram, quorl_context* ctx) {
  return_time(ctx, uint64_t{rd(rdram, game::kFrameCounter)} * kTicksPerFrame);
}
inline void advance_frame_clock(uint8_t* rdram, quorl_context*) {
  const uint32_t f = g_noted_frame;
  const uint32_t state = rd(rdram, game::flow::kCurrentState);
  quorl::write_f32(rdram, quorl::sign_extend32(game::kFrameTimeScale), 1.0f);
  quorl::write_u32(rdram, quorl::sign_extend32(game::kFrameCounter), state >= 5 && state <= 7 ? f : f + 1);
  for (uint32_t a : {game::kGameTimeAccumulator, game::kPreviousFrameTime, game::kClockBase}) {
    quorl::write_u64(rdram, quorl::sign_extend32(a), uint64_t{f} * kTicksPerFrame);
  }
}
inline void fixed_seed(uint8_t*, quorl_context* ctx) { ctx->gpr[quorl::r_a0] = kSeed; }
inline void window_clock_step(uint8_t* rdram, quorl_context* ctx) {
  return_time(ctx, quorl::read_u64(rdram, quorl::sign_extend32(game::kWindowClockTime)) + kTicksPerFrame);
}

// The signal processor's microcode as the host looks it up: the audio tasks (type 2) run the
// game's audio microcode; the graphics tasks go to the renderer.
// The audio microcode the tasks run (a bench wraps it to time it).
inline tessim::RspUcodeFunc* g_audio_task = game::audio::n_aspMain;
inline uint32_t audio_microcode(uint8_t* rdram, uint32_t ucode) {
  g_audio_tasks++;
  return g_audio_task(rdram, ucode);
}
inline tessim::RspUcodeFunc* lookup_microcode(const void* task) {
  uint32_t type = 0;
  std::memcpy(&type, task, sizeof type);
  return type == 2 ? audio_microcode : nullptr;
}

// The gameplay frame under a watcher: the real frame, then (as in the front end) the wait for the
// poll it requested, so every pad state of the script is read by the same frame in every run.
// Returns the number of the gameplay frame that ended.
inline int play_game_frame(uint8_t* rdram, quorl_context* ctx) {
  g_real.at(game::kGameFrame)(rdram, ctx);
  while (rd(rdram, game::kControllerPollRequest) != 0) tessim::yield_game_thread(rdram);
  return g_game_frames++;
}

inline void on_init(uint8_t* rdram, quorl_context*) { g_rdram = rdram; }

// Builds the match's cartridge and registers the game's tables with the watchers of `watch` in
// place of the functions they call through g_real (the tables go into `synthetic`, which must
// outlive the runtime).
inline void register_match_game(testsupport::SyntheticGame& synthetic, const std::map<uint32_t, quorl_func*>& watch,
                                void (*more)(GameData&, testsupport::CartridgeBuilder&) = nullptr) {
  testsupport::CartridgeBuilder cart = gametest::boot_cartridge();
  GameData data(cart);
  put_screens(data);
  put_records(data, cart);
  put_match_windows(data);
  put_control_tables(data);
  put_clock_constants(data);
  put_math_constants(data);
  put_static_display_lists(data, cart);
  put_timed_arenas(data);
  matchend::put_ending(data, cart);
  matchitems::put_item_level(data, cart, matchseats::start_spots());
  matchseats::put_seats(data);
  gametest::put_sound_start(cart);
  matchchecks::put_sound_bank(data, cart);
  if (more != nullptr) more(data, cart);
  BOOT_CHECK(gametest::register_game_boot(cart, on_init));

  g_real = gametest::add_game_tables(synthetic, watch, false).real;
  synthetic.register_sections();
}

// Console time on the ManualClock, stepped by the pacer (started here) on each retrace the
// runtime reports through `config.events.vi`.
inline void pace_console_time(quorl::RuntimeConfig& config) {
  config.events.vi = count_retrace;
  tessim::set_clock(&g_clock);
  std::thread pacer(pace);
  pacer.detach();
}

// Registers the match game (register_match_game), and runs the runtime (headless, the fake
// renderer) with the scripted controller, the pacer and the deterministic frame clock until
// `update` asks it to quit, in the app folder the caller gave the runtime
// (testsupport::use_boot_folder). `adjust` may change the configuration last.
inline void run_match(const std::map<uint32_t, quorl_func*>& watch, void (*update)(void*),
                      void (*adjust)(quorl::RuntimeConfig&) = nullptr) {
  testsupport::SyntheticGame synthetic;
  register_match_game(synthetic, watch);

  quorl::RuntimeConfig config = testsupport::boot_config();
  config.renderer.create_render_context = fake::make_context;
  config.gfx.update_gfx = update;
  config.rsp.get_rsp_microcode = lookup_microcode;
  game::begin_frame_clock_hook = note_frame_clock;
  game::set_deterministic_time_hook = deterministic_time;
  game::advance_frame_clock_hook = advance_frame_clock;
  game::deterministic_seed_hook = fixed_seed;
  game::window_clock_time_hook = window_clock_step;
  pace_console_time(config);
  config.input.get_n64_input = scripted_input;
  config.input.get_connected_device_info = controller_with_pak;
  if (adjust != nullptr) adjust(config);
  quorl::start_runtime(config);
  g_pacing = false;
}

}  // namespace matchrun
