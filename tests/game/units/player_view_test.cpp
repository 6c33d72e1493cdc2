// The views' viewports and projections with telling projection constants and a recording
// perspectiveMatrixF: the split-screen layout table, the first projection with the host's
// extended-visibility hooks, the per-frame rebuild, the rebuild the frame clock asks for when it
// moves the draw distance, and the player records by index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/audio/contract.h"
#include "game/console_call.h"
#include "game/gameplay/clock.h"
#include "game/gameplay/services.h"
#include "game/hooks.h"
#include "game/units/contract.h"
#include "runtime/replacements.h"
#include "runtime/sections.h"
#include "tests/support/game_world.h"

namespace {
namespace player_view_test {

namespace pr = game::units::player_record;
using game::float_bits;
using gametest::Recorder;
using gametest::Seen;

constexpr uint32_t kViews = 0x802194A5, kPlayers = 0x802194A6, kDrawDistance = 0x8023A060;
constexpr uint32_t kLateralScales = 0x80072C8C;  // eight floats
constexpr uint32_t kList = 0x01000138, kViewport = 0x803B17B0;
constexpr uint32_t kUnchanged = 0x5EED0000;

uint32_t player(uint32_t i) { return pr::kTable + pr::kBytes * i; }

// The first projection's constants and the rebuilt one's, each a value of its own.
struct Constants {
  uint32_t fov, wide_fov, wide_aspect, aspect, near_plane, scale;
};
constexpr Constants kFirst{0x80072CB8, 0x80072CBC, 0x80072CAC, 0x80072CB0, 0x80072CC0, 0x80072CC4};
constexpr Constants kRebuilt{0x80072CD8, 0x80072CDC, 0x80072CD0, 0x80072CD4, 0x80072CC8, 0x80072CCC};

class PlayerViews : public gametest::GameTest {
 protected:
  void SetUp() override {
    fake_unbuilt();
    perspective_ = &fake(game::audio::kPerspectiveMatrixF);  // recorded in place of the kit's
    for (uint32_t i = 0; i < 8; ++i) K(kLateralScales + 4 * i, 1.5f + static_cast<float>(i));
    float v = 10.0f;
    for (const Constants& c : {kFirst, kRebuilt}) {
      for (uint32_t a : {c.fov, c.wide_fov, c.wide_aspect, c.aspect, c.near_plane, c.scale}) K(a, v += 1.0f);
    }
    K(0x80072CB4, 777.0f);
    mem.write_u32(kDrawDistance, 1850);
  }
  Recorder& perspective() { return *perspective_; }
  Recorder* perspective_ = nullptr;
  // The player's seat and preset view fields, that the tests see which ones change.
  uint32_t seated(uint32_t i, uint8_t seat, uint8_t flags = pr::kHasView) {
    const uint32_t p = place_player(static_cast<int>(i), {.flags = flags});
    mem.write_u8(p + pr::kSeat, seat);
    mem.write_u32(p + pr::kViewportList, kUnchanged);
    mem.write_u32(p + pr::kViewport, kUnchanged + 1);
    mem.write_u32(p + pr::kLateralScale, kUnchanged + 2);
    mem.write_u32(p + pr::kViewChoice, 1);
    return p;
  }
  // A perspectiveMatrixF call as {fov, aspect, near, far, scale} bits, after its matrix and
  // normalisation addresses.
  static void expect_projection(const Seen& s, uint32_t p, uint32_t fov, uint32_t aspect, uint32_t near_plane,
                                float far_plane, uint32_t scale, const std::string& what) {
    EXPECT_EQ(s.a[0], p + pr::kProjection) << what;
    EXPECT_EQ(s.a[1], p + pr::kPerspNorm) << what;
    EXPECT_EQ(s.a[2], fov) << what;
    EXPECT_EQ(s.a[3], aspect) << what;
    EXPECT_EQ(s.stack[0], near_plane) << what;
    EXPECT_EQ(s.stack[1], float_bits(far_plane)) << what;
    EXPECT_EQ(s.stack[2], scale) << what;
  }
  uint32_t w(uint32_t a) const { return mem.read_u32(a); }
};

TEST_F(PlayerViews, LayoutByViewCountAndSeat) {
  struct Case {
    uint8_t views, seat;
    int k;            // -1: no viewport
    int scale;        // lateral-scale constant 0..7, -1: kept
  };
  const Case cases[] = {
      {1, 0, 0, 0}, {2, 0, 1, 1}, {2, 1, 2, 2}, {3, 0, 1, 3}, {3, 1, 5, 4}, {3, 2, 6, 4},
      // Four views: seat 0 shares the lateral scale of the lower seats of three views.
      {4, 0, 3, 4}, {4, 1, 4, 5}, {4, 2, 5, 6}, {4, 3, 6, 7},
      // Seats the layout has no place for.
      {1, 1, -1, -1}, {2, 2, -1, -1}, {3, 3, -1, -1}, {4, 4, -1, -1},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.views) + " views, seat " + std::to_string(c.seat);
    mem.write_u8(kViews, c.views);
    const uint32_t p = seated(0, c.seat);
    run(game::units::kInitPlayerView, {p});
    EXPECT_EQ(w(p + pr::kViewportList), c.k < 0 ? 0 : kList + 24 * static_cast<uint32_t>(c.k)) << what;
    EXPECT_EQ(w(p + pr::kViewport), c.k < 0 ? 0 : kViewport + 16 * static_cast<uint32_t>(c.k)) << what;
    EXPECT_EQ(w(p + pr::kLateralScale), c.scale < 0 ? kUnchanged + 2 : w(kLateralScales + 4 * static_cast<uint32_t>(c.scale)))
        << what;
  }
  // A view count outside the layouts changes none of the three.
  for (uint8_t views : {0, 5}) {
    mem.write_u8(kViews, views);
    const uint32_t p = seated(0, 0);
    run(game::units::kInitPlayerView, {p});
    EXPECT_EQ(w(p + pr::kViewportList), kUnchanged) << int{views};
    EXPECT_EQ(w(p + pr::kViewport), kUnchanged + 1) << int{views};
    EXPECT_EQ(w(p + pr::kLateralScale), kUnchanged + 2) << int{views};
  }
}

TEST_F(PlayerViews, FirstProjectionByLayoutAndWideViewFlag) {
  struct Case {
    uint8_t views, seat, flags;
    uint32_t fov, aspect;
  };
  const Case cases[] = {
      {1, 0, pr::kHasView, kFirst.fov, kFirst.aspect},
      {2, 0, pr::kHasView, kFirst.fov, kFirst.wide_aspect},                       // 0x01000150
      {2, 1, pr::kHasView | pr::kWideView, kFirst.wide_fov, kFirst.wide_aspect},  // 0x01000168
      {3, 0, pr::kHasView, kFirst.fov, kFirst.wide_aspect},
      {3, 2, pr::kHasView | pr::kWideView, kFirst.wide_fov, kFirst.aspect},
      {4, 1, pr::kHasView, kFirst.fov, kFirst.aspect},
      {1, 3, pr::kHasView, kFirst.fov, kFirst.aspect},  // no viewport
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.views) + " views, seat " + std::to_string(c.seat);
    mem.write_u8(kViews, c.views);
    const uint32_t p = seated(c.seat, c.seat, c.flags);
    run(game::units::kInitPlayerView, {p});
    ASSERT_EQ(perspective().count(), 1u) << what;
    expect_projection(perspective().last(), p, w(c.fov), w(c.aspect), w(kFirst.near_plane), 1850.0f, w(kFirst.scale),
                      what);
    EXPECT_EQ(w(p + pr::kViewChoice), 0u) << what;
    gametest::calls().clear();
  }
}

TEST_F(PlayerViews, ExtendedVisibilityPushesTheFirstFarPlaneOut) {
  mem.write_u8(kViews, 1);
  const uint32_t p = seated(0, 0);
  // The host's bodies with the option on.
  fake_hook(game::extended_visibility_range_hook, "range").does([](uint8_t* rdram, quorl_context*) {
    game::wr32(rdram, kDrawDistance, 32767);
  });
  fake_hook(game::extended_visibility_distance_hook, "distance").does([](uint8_t*, quorl_context* ctx) {
    quorl::set_fpr_f32(ctx, 4, 32767.0f);
  });
  run(game::units::kInitPlayerView, {p});
  EXPECT_EQ(w(kDrawDistance), 32767u);
  EXPECT_EQ(perspective().last().stack[1], float_bits(32767.0f));
  EXPECT_EQ(gametest::names().front(), "range");

  // The distance hook gets the prepared far plane in f4 and its f4 is what the projection takes.
  restore_hooks();
  gametest::calls().clear();
  mem.write_u32(kDrawDistance, 1850);
  float seen_f4 = 0;
  fake_hook(game::extended_visibility_distance_hook, "distance").does([&](uint8_t*, quorl_context* ctx) {
    seen_f4 = quorl::fpr_f32(ctx, 4);
    quorl::set_fpr_f32(ctx, 4, 4321.0f);
  });
  run(game::units::kInitPlayerView, {p});
  EXPECT_EQ(seen_f4, 1850.0f);
  EXPECT_EQ(perspective().last().stack[1], float_bits(4321.0f));

  // The far plane is the draw distance only while the game's predicate says so.
  restore_hooks();
  fake(game::units::kReturnOne).returns(0);
  run(game::units::kInitPlayerView, {p});
  EXPECT_EQ(perspective().last().stack[1], float_bits(777.0f));
}

TEST_F(PlayerViews, FrameRebuildUsesItsOwnConstantsForEachViewAndNoDistanceHook) {
  mem.write_u8(kViews, 3);
  mem.write_u8(kPlayers, 4);
  const uint32_t p0 = seated(0, 0, pr::kHasView | pr::kWideView), p1 = seated(1, 1), p2 = seated(2, 2);
  seated(3, 3);
  mem.write_u32(p0 + pr::kViewportList, 0x01000150);
  mem.write_u32(p1 + pr::kViewportList, 0);  // no viewport: the narrow aspect
  mem.write_u32(p2 + pr::kViewportList, 0x01000168);
  Recorder& range = fake_hook(game::extended_visibility_range_hook, "range");
  Recorder& distance = fake_hook(game::extended_visibility_distance_hook, "distance");
  run(game::units::kUpdateViewProjection);
  EXPECT_EQ(range.count(), 1u);
  EXPECT_EQ(distance.count(), 0u);
  EXPECT_EQ(gametest::names().front(), "range");
  const std::vector<Seen> built = perspective().calls();
  ASSERT_EQ(built.size(), 3u);
  const float far_plane = 1850.0f;
  const uint32_t near_plane = w(kRebuilt.near_plane), scale = w(kRebuilt.scale);
  expect_projection(built[0], p0, w(kRebuilt.wide_fov), w(kRebuilt.wide_aspect), near_plane, far_plane, scale, "p0");
  expect_projection(built[1], p1, w(kRebuilt.fov), w(kRebuilt.aspect), near_plane, far_plane, scale, "p1");
  expect_projection(built[2], p2, w(kRebuilt.fov), w(kRebuilt.wide_aspect), near_plane, far_plane, scale, "p2");
}

TEST_F(PlayerViews, FrameClockRebuildsEveryViewWhenItMovesTheDrawDistance) {
  constexpr uint64_t kRate = 46875000;
  static uint64_t now = 0;
  for (const auto& slot : tessim::replacement_slots()) {
    if (slot.vram == game::kDivideU64) add_loaded_function(slot.vram, slot.func);
  }
  fake(game::kOsGetTime, "osGetTime").does([](uint8_t*, quorl_context* ctx) {
    quorl::set_gpr_s32(ctx, quorl::r_v0, static_cast<uint32_t>(now >> 32));
    quorl::set_gpr_s32(ctx, quorl::r_v1, static_cast<uint32_t>(now));
  });
  mem.write_u64(game::kClockRate, kRate);
  K(game::kTimeScaleK1, 3.0f);
  K(game::kTimeScaleK2, 100000.0f);
  mem.write_u32(game::kCurrentState, 3);
  mem.write_u32(game::kSetupKind, 1);
  mem.write_u8(kViews, 2);
  const uint32_t p0 = seated(0, 0), p1 = seated(1, 1);
  now = 7 * kRate - 1000;
  run(0x80099F74);  // resetFrameClock
  mem.write_u32(game::kFramesThisSecond, 19);
  now = 7 * kRate;  // the next second begins below 20 frames a second
  run(0x80099FE8);  // frameTimer
  EXPECT_EQ(w(kDrawDistance), 1800u);
  const std::vector<Seen> built = perspective().calls();
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(built[0].a[0], p0 + pr::kProjection);
  EXPECT_EQ(built[1].a[0], p1 + pr::kProjection);
  for (const Seen& s : built) EXPECT_EQ(s.stack[1], float_bits(1800.0f));
}

TEST(PlayerRecords, IndexGivesTheRecordAndNoneGivesNoPlayer) {
  EXPECT_EQ(game::units::player_address(pr::kNone), 0u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(game::units::player_address(i), 0x80235F00 + 592 * i) << i;
}

}  // namespace player_view_test
}  // namespace
