// The host's native hook bodies, installed as start-up installs them, against the game's own
// callers where they are built (the sound front end's bus-volume call, buildFrameSetupList,
// finishFrame, frameTimer, seedRandom, the gameplay frame) and called through their slots where
// the calling sites are not: volumes from the live settings, extended visibility, screen shake,
// the independent turret, the frame-time helpers, the frame clock and seed of synchronized play,
// the gameplay frame's online work and the replay-equivalence probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/host_services.h"
#include "app/input_callbacks.h"
#include "app/live_settings.h"
#include "app/native_hooks.h"
#include "game/boot/boot.h"
#include "game/devices/devices.h"
#include "game/gameplay/clock.h"
#include "game/gameplay/services.h"
#include "game/graphics/graphics.h"
#include "game/hooks.h"
#include "game/units/contract.h"
#include "game/units/players.h"
#include "online/state_digest.h"
#include "runtime/callbacks.h"
#include "runtime/controllers.h"
#include "runtime/replacements.h"
#include "runtime/sections.h"
#include "tests/game/boot/fixture.h"
#include "tests/support/game_world.h"

namespace {
namespace native_hooks_test {

namespace fg = game::gfx::frame_gfx;

// Synchronized play as the fakes in the services record answer it.
struct Online {
  bool boot = false, authority = false, client = false;
  uint32_t seed = 0;
  app::SessionSettings session;  // the host's, agreed in the synchronized boot
  std::optional<app::SessionSettings> match;  // a dedicated client's: the authority's, once known
  int seat = -1;                 // the lockstep session's local seat
  std::vector<std::string> log;  // the per-frame work, in call order
};
Online g_online;

void play(bool boot, bool authority, bool client, uint32_t seed = 0) {
  g_online = Online{};
  g_online.boot = boot;
  g_online.authority = authority;
  g_online.client = client;
  g_online.seed = seed;
}

// Saves the live settings and the services record, gives the services record fakes of the
// online slots, installs the host's hooks and forgets their state; restores everything after.
class HostSandbox {
 public:
  HostSandbox() : services_(app::host_services()) {
    {
      std::lock_guard lock(app::settings_mutex());
      settings_ = app::live_settings();
    }
    g_online = Online{};
    app::HostServices& s = app::host_services();
    s.synchronized_boot_active = [] { return g_online.boot; };
    s.agreed_boot_seed = [] { return g_online.seed; };
    s.session_settings = [] { return g_online.session; };
    s.dedicated_match_settings = [] { return g_online.match; };
    s.online_local_seat = [] { return g_online.seat; };
    s.dedicated_authority_active = [] { return g_online.authority; };
    s.dedicated_client_active = [] { return g_online.client; };
    s.online_frame_barrier = [] {
      g_online.log.push_back("barrier");
      return true;
    };
    s.await_authority_tick = [](uint8_t*) { g_online.log.push_back("await_authority_tick"); };
    s.apply_live_snapshot = [](uint8_t*) { g_online.log.push_back("apply_live_snapshot"); };
    s.complete_authority_tick = [](uint8_t*) { g_online.log.push_back("complete_authority_tick"); };
    s.check_client_desync = [](uint8_t*) { g_online.log.push_back("check_client_desync"); };
    app::install_native_hooks();
    app::reset_native_hooks();
    app::reset_input_state();
  }
  ~HostSandbox() {
    app::host_services() = services_;
    {
      std::lock_guard lock(app::settings_mutex());
      app::live_settings() = settings_;
    }
    app::reset_native_hooks();
    app::reset_input_state();
    unsetenv("VELK_REPLAY_EQUIVALENCE_PROBE");
  }

  void settings(const std::function<void(app::Settings&)>& change) {
    std::lock_guard lock(app::settings_mutex());
    change(app::live_settings());
  }

 private:
  app::HostServices services_;
  app::Settings settings_;
};

class HostHooks : public gametest::GameTest {
 protected:
  HostSandbox host;

  // A hook through its slot, on a context with the given registers.
  quorl_context hook(quorl_func* slot, std::initializer_list<std::pair<int, uint64_t>> regs = {},
                     std::initializer_list<std::pair<int, float>> floats = {}) {
    quorl_context ctx;
    quorl::init_context(&ctx);
    ctx.gpr[quorl::r_sp] = quorl::sign_extend32(gametest::kStackTop);
    for (auto [r, v] : regs) ctx.gpr[r] = v;
    for (auto [f, v] : floats) quorl::set_fpr_f32(&ctx, f, v);
    slot(rdram(), &ctx);
    return ctx;
  }
  static uint32_t low(const quorl_context& ctx, int r) { return static_cast<uint32_t>(ctx.gpr[r]); }
};

uint64_t sx(uint32_t v) { return quorl::sign_extend32(v); }

// ---- audio bus volumes ------------------------------------------------------------------------------

TEST_F(HostHooks, BusLevelsAreClampedRememberedAndScaledByTheVolumeSettings) {
  using game::player::kEffectsVolume;
  using game::player::kMusicVolume;
  host.settings([](app::Settings& s) {
    s.effects_volume = 0.5f;
    s.music_volume = 0.25f;
  });
  hook(game::set_bus_volume_hook, {{quorl::r_a0, 1}, {quorl::r_a1, 32767}});
  EXPECT_EQ(mem.read_u16(kEffectsVolume), 16383);
  EXPECT_EQ(mem.read_u16(kMusicVolume), 8191);  // the music bus starts at full level

  // setMusicSetting's level: above the range it is stored as 32767, below as 0.
  const uint32_t setMusicSetting = 0x80097C1C;
  run(setMusicSetting, {40000});
  EXPECT_EQ(mem.read_u16(kMusicVolume), 8191);
  run(setMusicSetting, {static_cast<uint32_t>(-5)});
  EXPECT_EQ(mem.read_u16(kMusicVolume), 0);
  run(setMusicSetting, {20000});
  EXPECT_EQ(mem.read_u16(kMusicVolume), 5000);
  EXPECT_EQ(mem.read_u16(kEffectsVolume), 16383);

  // Every frame's set-up list applies the remembered levels under the settings of the moment.
  host.settings([](app::Settings& s) {
    s.effects_volume = 1.0f;
    s.music_volume = 0.1f;
  });
  const uint32_t g = scratch(0x100), list_set = scratch(16), list = scratch(0x200);
  words(game::gfx::kFrameGfxWord, {g});
  words(game::gfx::kFrameGfxWord2, {g});
  mem.write_u16(g + fg::kSlot3, 0);
  fake(game::gfx::kReturnOne, "returnOne").returns(1);
  run(0x8007A250, {list_set, list});
  EXPECT_EQ(mem.read_u16(kEffectsVolume), 32767);
  EXPECT_EQ(mem.read_u16(kMusicVolume), 2000);
}

// ---- settings in the frame's set-up list and the views --------------------------------------------

TEST_F(HostHooks, ExtendedVisibilityDropsTheFogAndLiftsTheDrawDistance) {
  const uint32_t g = scratch(0x100), list_set = scratch(16), list = scratch(0x200);
  words(game::gfx::kFrameGfxWord, {g});
  words(game::gfx::kFrameGfxWord2, {g});
  mem.write_u16(g + fg::kSlot3, 0);
  fake(game::gfx::kReturnOne, "returnOne").returns(1);
  for (bool on : {false, true}) {
    host.settings([on](app::Settings& s) { s.extended_visibility = on; });
    const uint32_t end = run(0x8007A250, {list_set, list});
    EXPECT_EQ((end - list) / 8, on ? 17u : 20u) << on;  // the fog's three commands
    mem.write_u32(game::kDrawDistance, 3000);
    hook(game::extended_visibility_range_hook);
    EXPECT_EQ(mem.read_u32(game::kDrawDistance), on ? 32767u : 3000u);
    const quorl_context far = hook(game::extended_visibility_distance_hook, {}, {{4, 1800.0f}});
    EXPECT_EQ(quorl::fpr_f32(&far, 4), on ? 32767.0f : 1800.0f);
  }
  host.settings([](app::Settings& s) { s.screen_shake = 0.25f; });
  const quorl_context shake = hook(game::scale_screen_shake_hook, {}, {{12, 8.0f}});
  EXPECT_EQ(quorl::fpr_f32(&shake, 12), 2.0f);
}

// Extended visibility changes what the game keeps (the draw distance and the views' projection):
// online one value applies on every machine, whatever each player's own: in a synchronized boot
// the session's, the host's; on a dedicated client the authority's, which its first state carried
// (off until it has come); the authority plays its own.
TEST_F(HostHooks, OnlineTheMatchsVisibilityApplies) {
  struct Case {
    const char* what;
    bool boot, authority, client, own, session;
    std::optional<app::SessionSettings> match;
    uint32_t draw_distance;
  } cases[] = {
      {"offline, off", false, false, false, false, true, app::SessionSettings{true}, 3000},
      {"offline, on", false, false, false, true, false, std::nullopt, 32767},
      {"lockstep, the host's on", true, false, false, false, true, std::nullopt, 32767},
      {"lockstep, the host's off", true, false, false, true, false, std::nullopt, 3000},
      {"dedicated client, the authority's on", false, false, true, false, false, app::SessionSettings{true}, 32767},
      {"dedicated client, the authority's off", false, false, true, true, true, app::SessionSettings{false}, 3000},
      {"dedicated client, before the first state", false, false, true, true, true, std::nullopt, 3000},
      {"dedicated authority, its own on", false, true, false, true, false, app::SessionSettings{false}, 32767},
      {"dedicated authority, its own off", false, true, false, false, true, app::SessionSettings{true}, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.settings([&](app::Settings& s) { s.extended_visibility = c.own; });
    play(c.boot, c.authority, c.client);
    g_online.session = {c.session};
    g_online.match = c.match;
    mem.write_u32(game::kDrawDistance, 3000);
    hook(game::extended_visibility_range_hook);
    EXPECT_EQ(mem.read_u32(game::kDrawDistance), c.draw_distance);
    const quorl_context far = hook(game::extended_visibility_distance_hook, {}, {{4, 1800.0f}});
    EXPECT_EQ(quorl::fpr_f32(&far, 4), c.draw_distance == 32767 ? 32767.0f : 1800.0f);
  }
}

// In synchronized play the game keeps the console's full shake (the camera's eye and view matrix
// are the same on every machine). In lockstep and on a dedicated client each player's own screen
// shake scales only the view its views are drawn from, between the draw hooks, and the game's
// view matrix is back before the frame clock and the frame's end; the dedicated authority, whose
// picture no one sees, draws the whole shake. Offline the setting scales the shake the game keeps.
TEST_F(HostHooks, OnlineTheShakeIsKeptWholeAndScaledOnlyForTheDraw) {
  namespace cb = game::units::camera_block;
  const uint32_t c = game::units::player_record::kTable + game::units::player_record::kCamera;  // view 0
  using Vec = std::array<float, 3>;
  const auto put = [&](uint32_t a, const Vec& v) {
    for (uint32_t k = 0; k < 3; ++k) mem.write_f32(a + 4 * k, v[k]);
  };
  const auto view_matrix = [&] {
    std::array<uint32_t, 16> m{};
    for (uint32_t k = 0; k < 16; ++k) m[k] = mem.read_u32(c + cb::kViewMatrix + 4 * k);
    return m;
  };
  // The camera's view matrix built from `eye`, as its update builds it.
  const auto view_from = [&](const Vec& eye) {
    put(c + cb::kEye, eye);
    quorl_context ctx;
    quorl::init_context(&ctx);
    ctx.gpr[quorl::r_sp] = quorl::sign_extend32(gametest::kStackTop);
    game::units::build_camera_view(rdram(), &ctx, c);
    return view_matrix();
  };
  mem.write_u8(game::state::kViews, 1);
  put(c + cb::kLookAt, {0.0f, 100.0f, 0.0f});
  put(c + cb::kUp, {0.0f, 0.0f, 1.0f});
  const Vec before{10.0f, -20.0f, 30.0f}, shaken{14.0f, -18.0f, 29.0f};
  const std::array<uint32_t, 16> seen = view_from({11.0f, -19.5f, 29.75f});  // a quarter of the shake
  const std::array<uint32_t, 16> kept = view_from(shaken);
  ASSERT_NE(seen, kept);

  struct Mode {
    const char* what;
    bool boot, authority, client;
    bool drawn_scaled;
  } modes[] = {{"lockstep", true, false, false, true},
               {"dedicated client", false, false, true, true},
               {"dedicated authority", false, true, false, false}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.what);
    host.settings([](app::Settings& s) { s.screen_shake = 0.25f; });
    play(m.boot, m.authority, m.client);
    app::reset_native_hooks();
    mem.write_u32(game::kFrameCounter, 77);

    // The shake's first axis notes the eye before it; the amplitude stays whole.
    put(c + cb::kEye, before);
    const quorl_context first = hook(game::scale_screen_shake_hook, {{quorl::r_a0, sx(c)}, {quorl::r_a1, 0}}, {{12, 8.0f}});
    EXPECT_EQ(quorl::fpr_f32(&first, 12), 8.0f);
    put(c + cb::kEye, {12.0f, -20.0f, 30.0f});
    hook(game::scale_screen_shake_hook, {{quorl::r_a0, sx(c)}, {quorl::r_a1, 8}}, {{12, 8.0f}});
    view_from(shaken);  // the update ends with the shaken eye and its view
    hook(game::begin_frame_draw_hook);
    EXPECT_EQ(view_matrix(), m.drawn_scaled ? seen : kept);
    EXPECT_EQ(mem.read_f32(c + cb::kEye), shaken[0]) << "the eye the game keeps";
    hook(game::end_frame_draw_hook);
    EXPECT_EQ(view_matrix(), kept);

    // A frame without a shake, or a player who takes the whole shake, draws the game's own view.
    for (const float own : {0.25f, 1.0f}) {
      host.settings([&](app::Settings& s) { s.screen_shake = own; });
      mem.write_u32(game::kFrameCounter, own == 1.0f ? 77 : 78);
      hook(game::begin_frame_draw_hook);
      EXPECT_EQ(view_matrix(), kept) << own;
      hook(game::end_frame_draw_hook);
    }
  }
  // Offline the setting scales the shake the game keeps.
  play(false, false, false);
  host.settings([](app::Settings& s) { s.screen_shake = 0.25f; });
  const quorl_context offline = hook(game::scale_screen_shake_hook, {{quorl::r_a0, sx(c)}, {quorl::r_a1, 0}}, {{12, 8.0f}});
  EXPECT_EQ(quorl::fpr_f32(&offline, 12), 2.0f);
}

// ---- the independent turret -------------------------------------------------------------------------

TEST_F(HostHooks, TurretInputFollowsTheAxisOfTheUnitsPortOnlyWhenItApplies) {
  struct Case {
    const char* name;
    bool turret, authority, client, mouse;
    uint8_t port;
    float axis;             // of the port (every port for ports 4 and up)
    uint32_t active_v1, positive_v0, negative_v0;  // starting from v1 = 1, v0 = 0
    int seat = -1;          // of a lockstep session: the synchronized turret bits of ports 0 and 1 decide
    uint16_t bits = 0;      // of the port
  } cases[] = {
      {"turning right", true, false, false, false, 1, 0.5f, 0, 1, 0},
      {"turning left", true, false, false, false, 2, -0.25f, 0, 0, 1},
      {"still", true, false, false, false, 3, 0.0f, 1, 0, 0},
      {"mouse held", true, false, false, true, 0, 0.0f, 0, 0, 0},
      {"option off", false, false, false, true, 1, 0.5f, 1, 0, 0},
      {"authority", true, true, false, true, 0, 0.5f, 1, 0, 0},
      {"client", true, false, true, true, 0, 0.5f, 1, 0, 0},
      {"port 4", true, false, false, false, 4, 0.5f, 1, 0, 0},
      {"port 255", true, false, false, false, 255, 0.5f, 1, 0, 0},
      {"lockstep right, own option off", false, false, false, false, 1, 0.0f, 0, 1, 0, 0, app::turret_bits::right},
      {"lockstep left", false, false, false, false, 0, 0.0f, 0, 0, 1, 1, app::turret_bits::left},
      {"lockstep held", false, false, false, false, 1, 0.0f, 0, 0, 0, 0, app::turret_bits::held},
      {"lockstep, local axis only", true, false, false, true, 0, 0.5f, 1, 0, 0, 0, 0},
      {"lockstep port 2", true, false, false, false, 2, 0.5f, 1, 0, 0, 0, app::turret_bits::right},
  };
  const uint32_t unit = scratch(0x100);
  for (const Case& c : cases) {
    host.settings([&](app::Settings& s) { s.independent_turret = c.turret; });
    g_online.authority = c.authority;
    g_online.client = c.client;
    app::mouse_turret_captured = c.mouse;
    for (int p = 0; p < 4; ++p) app::turret_axes[p] = (c.port >= 4 || p == c.port) ? c.axis : 0.0f;
    g_online.seat = c.seat;
    for (int p = 0; p < 2; ++p) app::online_turrets[p] = p == c.port || c.port >= 2 ? c.bits : 0;
    mem.write_u8(unit + 0x95, c.port);
    const std::initializer_list<std::pair<int, uint64_t>> regs = {
        {quorl::r_s0 + 2, sx(unit)}, {quorl::r_v0, 0}, {quorl::r_v1, 1}};
    EXPECT_EQ(low(hook(game::turret_input_active_hook, regs), quorl::r_v1), c.active_v1) << c.name;
    EXPECT_EQ(low(hook(game::turret_turn_positive_hook, regs), quorl::r_v0), c.positive_v0) << c.name;
    EXPECT_EQ(low(hook(game::turret_turn_negative_hook, regs), quorl::r_v0), c.negative_v0) << c.name;
  }
}

// ---- the frame-time helpers ---------------------------------------------------------------------------

TEST_F(HostHooks, FrameFractionIsSixTenFixedPointClampedToItsHalfword) {
  const struct {
    float scale;
    uint32_t fraction;
  } cases[] = {{1.0f, 1024},      {0.5f, 512},      {0.0009f, 0},     {63.999f, 65534},
               {64.0f, 65535},    {1e9f, 65535},    {std::numeric_limits<float>::infinity(), 65535},
               {0.0f, 0},         {-1.0f, 0},       {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (auto c : cases) {
    mem.write_f32(game::kFrameTimeScale, c.scale);
    EXPECT_EQ(hook(game::frame_fraction_hook, {{quorl::r_a2, 0xFFFFFFFFFFFFFFFFull}}).gpr[quorl::r_a2],
              c.fraction)
        << c.scale;
  }
}

TEST_F(HostHooks, WholeFramesAccumulatePerKeyAndSmallLimitsAreRaised) {
  const uint64_t key_a = 0xFFFFFFFF80AB0001ull, key_b = 0x80AB0002;  // only the low word counts
  mem.write_f32(game::kFrameTimeScale, 0.4f);
  std::vector<uint32_t> a, b;
  for (int i = 0; i < 3; ++i) {
    a.push_back(low(hook(game::accumulate_whole_frames_hook, {{quorl::r_s0 + 4, key_a}}), quorl::r_v1));
    if (i == 1) b.push_back(low(hook(game::accumulate_whole_frames_hook, {{quorl::r_s0 + 4, key_b}}), quorl::r_v1));
  }
  EXPECT_EQ(a, (std::vector<uint32_t>{0, 0, 1}));
  EXPECT_EQ(b, (std::vector<uint32_t>{0}));
  EXPECT_EQ(low(hook(game::accumulate_whole_frames_hook, {{quorl::r_s0 + 4, 0x80AB0001}}), quorl::r_v1), 0u);
  mem.write_f32(game::kFrameTimeScale, 2.5f);
  EXPECT_EQ(low(hook(game::accumulate_whole_frames_hook, {{quorl::r_s0 + 4, 0x80AB0001}}), quorl::r_v1), 3u);
  mem.write_f32(game::kFrameTimeScale, -1.0f);
  EXPECT_EQ(low(hook(game::accumulate_whole_frames_hook, {{quorl::r_s0 + 4, 0x80AB0003}}), quorl::r_v1), 0u);

  for (auto [limit, raised] : {std::pair<int32_t, int32_t>{16, 32767}, {17, 17}, {-5, 32767}, {0, 32767}}) {
    EXPECT_EQ(static_cast<int32_t>(low(hook(game::raise_small_limit_hook, {{quorl::r_v1, sx(limit)}}), quorl::r_v1)),
              raised);
  }
}

// ---- the frame clock and the seed ---------------------------------------------------------------------

class FrameClock : public HostHooks {
 protected:
  void SetUp() override {
    for (const auto& slot : tessim::replacement_slots()) {
      if (slot.vram == game::kDivideU64) add_loaded_function(slot.vram, slot.func);
    }
    fake(game::kOsGetTime, "osGetTime").does([](uint8_t*, quorl_context* ctx) {
      quorl::set_gpr_s32(ctx, quorl::r_v0, 0x12);  // far from any synchronized time
      quorl::set_gpr_s32(ctx, quorl::r_v1, 0x3456789A);
    });
    fake(game::kUpdateViewProjection, "updateViewProjection");
    mem.write_u64(game::kClockRate, 46875000);
    mem.write_f32(game::kTimeScaleK1, 3.0f);
    mem.write_f32(game::kTimeScaleK2, 100000.0f);
  }
  void start(uint32_t counter, uint32_t state) {
    mem.write_u32(game::kFrameCounter, counter);
    mem.write_u32(game::kCurrentState, state);
    mem.write_f32(game::kFrameTimeScale, 0.75f);
    mem.write_u32(game::kFramesThisSecond, 0);
    for (uint32_t a : {game::kGameTimeAccumulator, game::kPreviousFrameTime, game::kClockBase}) {
      mem.write_u64(a, 0x1111111122222222ull);
    }
  }
  void frame_timer() { run(0x80099FE8); }
};

TEST_F(FrameClock, SynchronizedPlayCountsEachFrameAsOneThirtiethOfASecond) {
  const struct {
    const char* name;
    bool boot, authority, client;
    uint32_t state, counter_after;
    size_t barriers;
  } cases[] = {
      {"boot, results", true, false, false, 6, 100, 1}, {"boot, gameplay", true, false, false, 3, 101, 1},
      {"boot, paused", true, false, false, 5, 100, 1},  {"boot, intro", true, false, false, 7, 100, 1},
      {"authority", false, true, false, 3, 101, 0},     {"client", false, false, true, 6, 100, 0},
  };
  for (const auto& c : cases) {
    play(c.boot, c.authority, c.client);
    start(100, c.state);
    frame_timer();
    EXPECT_EQ(mem.read_u32(game::kFrameCounter), c.counter_after) << c.name;
    EXPECT_EQ(mem.read_f32(game::kFrameTimeScale), 1.0f) << c.name;
    for (uint32_t a : {game::kGameTimeAccumulator, game::kPreviousFrameTime, game::kClockBase}) {
      EXPECT_EQ(mem.read_u32(a), 0u) << c.name;
      EXPECT_EQ(mem.read_u32(a + 4), 156250000u) << c.name;
    }
    EXPECT_EQ(g_online.log.size(), c.barriers) << c.name;
  }
}

TEST_F(FrameClock, OfflineTheGameMeasuresItsOwnTime) {
  start(100, 3);
  frame_timer();
  const uint64_t with_host = digest();
  {
    game::HookOverride begin(game::begin_frame_clock_hook, game::offline_begin_frame_clock_hook);
    game::HookOverride time(game::set_deterministic_time_hook, game::offline_set_deterministic_time_hook);
    game::HookOverride advance(game::advance_frame_clock_hook, game::offline_advance_frame_clock_hook);
    start(100, 3);
    frame_timer();
  }
  EXPECT_EQ(digest(), with_host);
  EXPECT_NE(mem.read_u64(game::kPreviousFrameTime), 156250000u);
  EXPECT_TRUE(g_online.log.empty());
}

TEST_F(HostHooks, DeterministicTimeAndAnAdvanceWithoutItsBegin) {
  g_online.boot = true;
  for (auto [counter, high, low_word] : {std::tuple<uint32_t, uint64_t, uint64_t>{100, 0, 156250000},
                                         {2000, 0, 0xBA43B740},  // zero-extended, not sign-extended
                                         {0xFFFFFFFF, 0x17D783, 0xFFE8287C}}) {
    mem.write_u32(game::kFrameCounter, counter);
    const quorl_context t = hook(game::set_deterministic_time_hook, {{quorl::r_v0, 7}, {quorl::r_v1, 7}});
    EXPECT_EQ(t.gpr[quorl::r_v0], high) << counter;
    EXPECT_EQ(t.gpr[quorl::r_v1], low_word) << counter;
  }
  // Nothing was noted on this thread for this memory: the advance leaves the clock alone.
  mem.write_u32(game::kFrameCounter, 5);
  mem.write_f32(game::kFrameTimeScale, 0.5f);
  hook(game::advance_frame_clock_hook);
  EXPECT_EQ(mem.read_u32(game::kFrameCounter), 5u);
  EXPECT_EQ(mem.read_f32(game::kFrameTimeScale), 0.5f);
  // Offline the game's time stays.
  g_online.boot = false;
  const quorl_context t = hook(game::set_deterministic_time_hook, {{quorl::r_v0, 7}, {quorl::r_v1, 9}});
  EXPECT_EQ(t.gpr[quorl::r_v0], 7u);
  EXPECT_EQ(t.gpr[quorl::r_v1], 9u);
}

// The window clock (frameDelta of the front end, the HUD and the level introduction) steps one
// frame from its own last time in synchronised play, whatever the console time says; the carry
// reaches the high word. Offline the console time stays.
TEST_F(HostHooks, TheWindowClockStepsOneFrameInSynchronizedPlay) {
  g_online.boot = true;
  for (auto [last, high, low_word] : {std::tuple<uint64_t, uint64_t, uint64_t>{0, 0, 1562500},
                                      {0xFFFFFFFFull, 1, 1562499}}) {
    mem.write_u64(game::kWindowClockTime, last);
    const quorl_context t = hook(game::window_clock_time_hook, {{quorl::r_v0, 7}, {quorl::r_v1, 7}});
    EXPECT_EQ(t.gpr[quorl::r_v0], high) << last;
    EXPECT_EQ(t.gpr[quorl::r_v1], low_word) << last;
  }
  g_online.boot = false;
  const quorl_context t = hook(game::window_clock_time_hook, {{quorl::r_v0, 7}, {quorl::r_v1, 9}});
  EXPECT_EQ(t.gpr[quorl::r_v0], 7u);
  EXPECT_EQ(t.gpr[quorl::r_v1], 9u);
}

TEST_F(HostHooks, SeedRandomTakesTheAgreedSeedOnlyInASynchronizedBoot) {
  const struct {
    bool boot, authority;
    uint32_t stored;
  } cases[] = {{true, false, 0xCAFEF00D}, {false, false, 0x12345678}, {false, true, 0x12345678}};
  for (auto c : cases) {
    play(c.boot, c.authority, false, 0xCAFEF00D);
    run(0x8009DA34, {0x12345678});
    EXPECT_EQ(random_state(), c.stored) << c.boot << c.authority;
  }
}

// ---- waits ----------------------------------------------------------------------------------------------

TEST_F(HostHooks, FrameRecordWaitEndsInDedicatedPlayAndStartsTheCursors) {
  const uint32_t g = scratch(0x100);
  words(game::gfx::kFrameGfxWord, {g});
  mem.write_u16(g + fg::kCurrentSet, 1);
  words(g + 0xA0, {0, 0x80141000, 0x80142000, 0x80143000});
  for (auto [busy, authority, client] : {std::tuple{0u, false, false}, {1u, true, false}, {1u, false, true}}) {
    play(false, authority, client);
    mem.write_u32(g + fg::kPendingTask, busy);
    words(g + fg::kWorldCursor, {0, 0, 0});
    hook(game::await_frame_record_hook);
    EXPECT_EQ(mem.read_u32(g + fg::kWorldCursor), 0x80141000u);
    EXPECT_EQ(mem.read_u32(g + fg::kOverlayCursor), 0x80142000u);
    EXPECT_EQ(mem.read_u32(g + fg::kMatrixCursor), 0x80143040u);
  }
}

// What the host's pad callback answers in the pad-read tests: port p holds buttons 0x1000 + p,
// the stick full right.
bool tick_pad(int port, uint16_t* buttons, float* x, float* y) {
  *buttons = static_cast<uint16_t>(0x1000 + port);
  *x = 1.0f;
  *y = 0.0f;
  return true;
}
uint64_t a_controller(int) { return 1; }

// In dedicated play a frame's wait for its pad read makes the read: the previous pads take the
// current ones, the current ones what the host answers for each port (the tick's inputs), and the
// request is done; offline the frame waits for the controller thread instead.
TEST_F(HostHooks, TheFrameReadsItsOwnPadsInDedicatedPlay) {
  namespace pads = game::pads;
  tessim::InputCallbacks input;
  input.get_n64_input = tick_pad;
  input.get_connected_device_info = a_controller;
  tessim::set_callbacks({}, {}, {}, input, {}, {}, {});
  tessim::init_controllers(rdram(), scratch(16), scratch(16));
  const std::vector<uint8_t> before = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  for (auto [authority, client] : {std::pair{true, false}, {false, true}}) {
    play(false, authority, client);
    mem.write_bytes(pads::kPadsCurrent, before);
    mem.write_bytes(pads::kPadsPrevious, std::vector<uint8_t>(24, 0));
    mem.write_u32(pads::kPollRequest, 1);
    hook(game::yield_while_busy_word_hook);
    EXPECT_EQ(mem.read_bytes(pads::kPadsPrevious, 24), before);
    for (uint32_t port = 0; port < 4; ++port) {
      EXPECT_EQ(mem.read_u16(pads::kPadsCurrent + 6 * port), 0x1000 + port);
      EXPECT_EQ(mem.read_u8(pads::kPadsCurrent + 6 * port + 2), 82);  // the stick, full right
    }
    EXPECT_EQ(mem.read_u32(pads::kPollRequest), 0u);
  }
  play(false, false, false);
  mem.write_bytes(pads::kPadsCurrent, before);
  mem.write_u32(pads::kPollRequest, 0);  // the controller thread has read
  hook(game::yield_while_busy_word_hook);
  EXPECT_EQ(mem.read_bytes(pads::kPadsCurrent, 24), before);
  tessim::set_callbacks({}, {}, {}, {}, {}, {}, {});
}

TEST_F(HostHooks, FinishFramePicksTheLowestFreeFramebuffer) {
  const uint32_t g = scratch(0x100);
  words(game::gfx::kFrameGfxWord, {g});
  words(game::gfx::kFrameGfxWord2, {g});
  mem.write_u32(g + fg::kFramebuffer0, 0x80000400);
  mem.write_u32(g + fg::kPixels, 76800);
  halves(g + fg::kSlot3, {0xFFFF, 0, 1, 0xFFFF});  // slots 3, 2, 1, 0
  words(g + 0x90, {scratch(0x200), scratch(0x100), scratch(0x100), scratch(0x100)});
  words(g + fg::kWorldCursor, {scratch(16), scratch(16)});
  fake(game::gfx::kReturnOne, "returnOne").returns(1);
  fake(game::gfx::kGetScheduler, "getScheduler").returns(0x80222930);
  fake(game::gfx::kOsSendMesg, "osSendMesg");
  EXPECT_EQ(run(0x8007A0A0), 0x8004B400u);
  EXPECT_EQ(mem.read_u16(g + fg::kSlot3), 2);
}

// ---- the gameplay frame --------------------------------------------------------------------------------

class GameFrame : public boottest::BootTest {
 protected:
  HostSandbox host;
  void SetUp() override {
    BootTest::SetUp();
    fake_all();
    restore_hooks();  // the host's bodies, not the recorders
  }
};

// The frame's draw, the HUD and the view overlays sit between the draw hooks, all before the frame
// clock (whose barrier digests the state the draw hooks put back).
TEST_F(GameFrame, OnlineWorkSitsAtTheStartAndTheEndOfEveryGameplayFrame) {
  fake(game::callee::kFrameTimer, "frameTimer", [](uint8_t*, quorl_context*) { g_online.log.push_back("frameTimer"); });
  fake(game::callee::kDrawGameFrame, "drawGameFrame", [](uint8_t*, quorl_context*) { g_online.log.push_back("draw"); });
  fake(game::callee::kDrawViewOverlays, "drawViewOverlays",
       [](uint8_t*, quorl_context*) { g_online.log.push_back("overlays"); });
  const game::HookOverride begin(game::begin_frame_draw_hook, [](uint8_t*, quorl_context*) {
    g_online.log.push_back("begin_frame_draw");
  });
  const game::HookOverride end(game::end_frame_draw_hook, [](uint8_t*, quorl_context*) {
    g_online.log.push_back("end_frame_draw");
  });
  mem.write_u32(game::flow::kFramesInMode, 1);
  mem.write_u32(game::flow::kFramesInState, 1);
  mem.write_u32(game::flow::kCurrentState, 3);
  call(game::kGameFrame);
  EXPECT_EQ(g_online.log,
            (std::vector<std::string>{"await_authority_tick", "apply_live_snapshot", "begin_frame_draw", "draw",
                                      "overlays", "end_frame_draw", "frameTimer", "complete_authority_tick",
                                      "check_client_desync"}));
}

// A dedicated client that holds the authority's frames of the ticks after its own (it is catching
// up on the journal) runs them at the end of the frame, each after the bookkeeping the game's
// loop does before a frame, without drawing in between.
TEST_F(GameFrame, AClientBehindTheAuthorityRunsTheTicksItHoldsAtOnce) {
  static int lagging = 0;
  lagging = 2;
  app::host_services().dedicated_client_lagging = [](uint32_t ticks) {
    g_online.log.push_back("lagging " + std::to_string(ticks));
    return lagging-- > 0;
  };
  fake(game::callee::kFrameTimer, "frameTimer", [](uint8_t*, quorl_context*) { g_online.log.push_back("frameTimer"); });
  const uint32_t g = 0x80300000;
  mem.write_u32(game::gfx::kFrameGfxWord, g);
  mem.write_u32(g + 0x90 + 4, 0x80301000);
  mem.write_u32(game::flow::kFramesInMode, 1);
  mem.write_u32(game::flow::kFramesInState, 1);
  mem.write_u32(game::flow::kCurrentState, 3);
  mem.write_u32(game::flow::kRequestedState, 3);
  call(game::kGameFrame);
  // Two ticks held: two more frames, both run from the first frame's end, which asks again after
  // each (a nested frame's end runs none itself); the third answer ends it.
  std::vector<std::string> expected;
  for (int n = 0; n < 3; ++n) {
    for (const char* work : {"await_authority_tick", "apply_live_snapshot", "frameTimer", "complete_authority_tick",
                             "check_client_desync"}) {
      expected.push_back(work);
    }
    expected.push_back("lagging 3");
  }
  EXPECT_EQ(g_online.log, expected);
  EXPECT_EQ(mem.read_u32(game::flow::kFramesInMode), 3u);  // two more frames in the mode
  EXPECT_EQ(mem.read_u32(g + 0xC8), 0x80301000u);           // the frame's cursors started

  // A client that holds more than one frame's end runs (the journal comes as fast as it plays)
  // lets the frame finish and draw after 600 of them, and goes on at the next frame's end.
  lagging = 1000;
  g_online.log.clear();
  call(game::kGameFrame);
  EXPECT_EQ(std::count(g_online.log.begin(), g_online.log.end(), "frameTimer"), 601);
  EXPECT_EQ(g_online.log.back(), "check_client_desync") << "the last one held is not asked about";
  g_online.log.clear();
  call(game::kGameFrame);
  EXPECT_EQ(std::count(g_online.log.begin(), g_online.log.end(), "frameTimer"), 401) << "the 400 held still";
}

// ---- the replay-equivalence probe ----------------------------------------------------------------------

constexpr uint32_t kFrameWord = 0x80300000;  // what the fake frames change
constexpr uint32_t kCountByte = 0x80300011;
int g_frame_calls = 0;

void frame_begin(uint8_t* rdram, quorl_context* ctx) {
  ++g_frame_calls;
  game::begin_game_frame_hook(rdram, ctx);
  quorl::write_u32(rdram, sx(kFrameWord), quorl::read_u32(rdram, sx(kFrameWord)) * 3 + 1);
}
// Depends on memory only.
void deterministic_frame(uint8_t* rdram, quorl_context* ctx) {
  frame_begin(rdram, ctx);
  ctx->gpr[quorl::r_s0] = quorl::read_u32(rdram, sx(kFrameWord));
  game::end_game_frame_hook(rdram, ctx);
}
// Writes how often it ran into memory.
void counting_frame(uint8_t* rdram, quorl_context* ctx) {
  frame_begin(rdram, ctx);
  quorl::write_u8(rdram, sx(kCountByte), static_cast<uint8_t>(g_frame_calls));
  game::end_game_frame_hook(rdram, ctx);
}
// Leaves how often it ran in a register.
void counting_register_frame(uint8_t* rdram, quorl_context* ctx) {
  frame_begin(rdram, ctx);
  ctx->gpr[quorl::r_s0] = static_cast<uint64_t>(g_frame_calls);
  game::end_game_frame_hook(rdram, ctx);
}

class ReplayProbe : public HostHooks {
 protected:
  void SetUp() override {
    g_frame_calls = 0;
    g_online.boot = true;
    words(0x80219498, {scratch(16)});  // a level
    mem.write_u8(game::state::kHumans, 2);
    mem.write_u32(game::flow::kCurrentState, 3);
    mem.write_u32(kFrameWord, 5);
  }
  void probe_switch(const char* value) {
    setenv("VELK_REPLAY_EQUIVALENCE_PROBE", value, 1);
    app::reset_native_hooks();
  }
  // Runs the frame `frames` times; gives what the error stream received.
  std::string frames(quorl_func* frame, int frames) {
    add_loaded_function(game::kGameFrame, frame);
    testing::internal::CaptureStderr();
    for (int i = 0; i < frames; ++i) call(game::kGameFrame);
    return testing::internal::GetCapturedStderr();
  }
  uint64_t memory_digest() const { return velk::state_digest64(rdram(), 8u << 20); }
  static size_t lines(const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("VELK_REPLAY_PROBE"); at != std::string::npos; at = text.find("VELK_REPLAY_PROBE", at + 1)) ++n;
    return n;
  }
};

std::string hex64(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

TEST_F(ReplayProbe, ADeterministicFramePassesOnce) {
  probe_switch("1");
  const std::string err = frames(deterministic_frame, 3);
  EXPECT_EQ(mem.read_u32(kFrameWord), ((5u * 3 + 1) * 3 + 1) * 3 + 1);  // the replay took the first frame's place
  EXPECT_EQ(g_frame_calls, 4);
  mem.write_u32(kFrameWord, 16);  // memory as the first frame left it
  EXPECT_EQ(err, "VELK_REPLAY_PROBE PASS hash=" + hex64(memory_digest()) + " bytes=8388608\n");
  EXPECT_EQ(lines(err), 1u);
}

TEST_F(ReplayProbe, AFrameThatCountsItsCallsFailsWithBothDigests) {
  probe_switch("yes");
  const std::string err = frames(counting_frame, 2);
  EXPECT_EQ(mem.read_u8(kCountByte), 3);  // real frame 1, replay 2, next frame 3
  mem.write_u32(kFrameWord, 16);
  mem.write_u8(kCountByte, 2);  // as the replay left memory
  const uint64_t actual = memory_digest();
  mem.write_u8(kCountByte, 1);  // as the real frame left it
  const uint64_t expected = memory_digest();
  char offset[16];
  std::snprintf(offset, sizeof offset, "0x%06x", (kCountByte - 0x80000000u) ^ 3u);
  EXPECT_EQ(err, "VELK_REPLAY_PROBE FAIL rdram_differences=1 first=" + std::string(offset) + " expected_hash=" +
                     hex64(expected) + " actual_hash=" + hex64(actual) + " context_equal=1\n");

  // The register context alone.
  app::reset_native_hooks();
  const std::string regs = frames(counting_register_frame, 1);
  EXPECT_NE(regs.find("VELK_REPLAY_PROBE FAIL rdram_differences=0 "), std::string::npos) << regs;
  EXPECT_NE(regs.find(" context_equal=0\nVELK_REPLAY_PROBE FAIL cpu_context_differs=1\n"), std::string::npos) << regs;
}

TEST_F(ReplayProbe, RunsOnlyWhenSwitchedOnInASynchronizedBootDuringGameplay) {
  const struct {
    const char* name;
    const char* value;
    bool boot;
    uint32_t state;
    bool runs;
  } cases[] = {{"\"0\"", "0", true, 3, false},        {"empty", "", true, 3, false},
               {"\"00\"", "00", true, 3, true},       {"\"false\"", "false", true, 3, true},
               {"no boot", "1", false, 3, false},     {"results", "1", true, 6, false}};
  for (const auto& c : cases) {
    probe_switch(c.value);
    g_online.boot = c.boot;
    g_online.authority = !c.boot;  // dedicated play is no synchronized boot
    mem.write_u32(game::flow::kCurrentState, c.state);
    g_frame_calls = 0;
    const std::string err = frames(deterministic_frame, 1);
    EXPECT_EQ(lines(err), c.runs ? 1u : 0u) << c.name << ": " << err;
    EXPECT_EQ(g_frame_calls, c.runs ? 2 : 1) << c.name;
  }
  unsetenv("VELK_REPLAY_EQUIVALENCE_PROBE");
  app::reset_native_hooks();
  EXPECT_EQ(lines(frames(deterministic_frame, 1)), 0u);
  EXPECT_FALSE(app::replay_probe_switch(nullptr));
}

}  // namespace native_hooks_test
}  // namespace
