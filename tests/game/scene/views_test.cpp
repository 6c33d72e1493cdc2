// The views: ViewRecords and zone masks rebuilt from the players' cameras (also under the real
// drawGameFrame), the wedge tests on analytic cases, the circle test's distance estimate and
// widened wedge with the host's extended-visibility hook, the masks over the views, and the
// projection to a view's screen.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "game/collision/contract.h"
#include "game/gameplay/services.h"
#include "game/hooks.h"
#include "game/system/math.h"
#include "tests/game/scene/view_world.h"

namespace {
namespace views_test {

using namespace viewtest;
using gametest::Recorder;

constexpr uint32_t kPattern = 0xCCCCCCCC;
constexpr uint32_t kSlotBytes = 0x80219582;  // the game-state bytes right after the zone masks

class Views : public ViewWorld {
 protected:
  void SetUp() override {
    ViewWorld::SetUp();
    // The circle test's distance estimate: the larger coordinate alone.
    K(0x80072DAC, 1.0f);
    K(0x80072DB4, 1.0f);
  }
  // Every view record and the zone masks with the slot bytes after them set to a pattern.
  void pattern_records() {
    for (uint32_t a = vr::kTable; a < vr::kTable + 5 * vr::kBytes; a += 4) mem.write_u32(a, kPattern);
    for (uint32_t i = 0; i < 11; ++i) mem.write_u8(vr::kZoneViews + i, 0xCC);
  }
  float f(uint32_t a) const { return mem.read_f32(a); }
};

TEST_F(Views, RebuildsEachViewFromItsPlayersCamera) {
  struct Camera {
    V3 eye, target;
    uint8_t zone;
    float scale;
    uint8_t height_layer;
  };
  const Camera cameras[4] = {
      {{10, 20, 150}, {13, 24, 150}, 0, 1.0f, 1},
      {{-5, 7, 50}, {-9, 10, 46}, 2, 1.5f, 0},
      {{0, 0, 100}, {0, -2, 100}, 2, 2.0f, 0},  // at the threshold height: layer 0
      {{1, 1, 101}, {6, 13, 99}, 5, 0.25f, 1},
  };
  for (uint8_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE(std::to_string(n) + " views");
    pattern_records();
    views(n);
    for (uint32_t k = 0; k < 4; ++k) camera(k, cameras[k].eye, cameras[k].target, cameras[k].zone, cameras[k].scale);
    run(scene::kUpdateViewCameras);
    uint8_t masks[6] = {};
    for (uint32_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      const uint32_t v = view(k);
      if (k >= n) {
        for (uint32_t i = 0; i < vr::kBytes; i += 4) EXPECT_EQ(mem.read_u32(v + i), kPattern);
        continue;
      }
      const Camera& c = cameras[k];
      masks[c.zone] |= static_cast<uint8_t>(1u << k);
      const float dx = c.target.x - c.eye.x, dy = c.target.y - c.eye.y;
      const float d = std::sqrt(dx * dx + dy * dy);
      EXPECT_EQ(f(v + vr::kEyeX), c.eye.x);
      EXPECT_EQ(f(v + vr::kEyeY), c.eye.y);
      EXPECT_EQ(f(v + vr::kForwardY), dy / d);
      EXPECT_EQ(f(v + vr::kForwardX), dx / d);
      EXPECT_EQ(f(v + vr::kLateralX), dy / d * c.scale);
      EXPECT_EQ(f(v + vr::kLateralY), dx / d * c.scale);
      EXPECT_EQ(f(v + vr::kNegEyeX), -c.eye.x);
      EXPECT_EQ(f(v + vr::kNegEyeY), -c.eye.y);
      EXPECT_EQ(mem.read_u32(v + vr::kIndex), k);
      EXPECT_EQ(mem.read_u8(v + vr::kSteep), 0);
      EXPECT_EQ(mem.read_u8(v + vr::kLayer), c.zone);
      EXPECT_EQ(mem.read_u8(v + vr::kHeightLayer), c.height_layer);
      EXPECT_EQ(mem.read_u8(v + 39), 0xCC) << "the last byte is not used";
    }
    for (uint32_t z = 0; z < 6; ++z) EXPECT_EQ(mem.read_u8(vr::kZoneViews + z), masks[z]) << "zone " << z;
  }
}

TEST_F(Views, ZonesBeyondTheSixSetNoBit) {
  pattern_records();
  views(3);
  camera(0, {0, 0, 0}, {0, 5, 0}, 6);
  camera(1, {0, 0, 0}, {0, 5, 0}, 200);
  camera(2, {0, 0, 0}, {0, 5, 0}, 5);
  run(scene::kUpdateViewCameras);
  for (uint32_t z = 0; z < 5; ++z) EXPECT_EQ(mem.read_u8(vr::kZoneViews + z), 0) << z;
  EXPECT_EQ(mem.read_u8(vr::kZoneViews + 5), 0b100);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(mem.read_u8(kSlotBytes + i), 0xCC) << "slot byte " << i;
  EXPECT_EQ(mem.read_u8(view(0) + vr::kLayer), 6) << "the view keeps its player's zone";
}

TEST_F(Views, SteepCameraKeepsItsDirection) {
  views(1);
  camera(0, {10, 20, 50}, {13, 24, 50}, 3);
  run(scene::kUpdateViewCameras);
  std::vector<uint32_t> before;
  for (uint32_t i = 0; i < vr::kBytes; i += 4) before.push_back(mem.read_u32(view(0) + i));

  // Looking down: the ground distance 5 is less than the height difference.
  camera(0, {40, 40, 200}, {43, 44, 194}, 1);
  run(scene::kUpdateViewCameras);
  EXPECT_EQ(mem.read_u8(view(0) + vr::kSteep), 1);
  EXPECT_EQ(mem.read_u8(view(0) + vr::kHeightLayer), 1);
  EXPECT_EQ(mem.read_u8(vr::kZoneViews + 1), 1) << "the zone mask follows the player";
  EXPECT_EQ(mem.read_u32(view(0) + vr::kEyeX), float_bits(40)) << "the eye is copied";
  for (uint32_t i = 8; i < 36; i += 4) EXPECT_EQ(mem.read_u32(view(0) + i), before[i / 4]) << "offset " << i;
  EXPECT_EQ(mem.read_u8(view(0) + vr::kLayer), 3) << "the view keeps its last zone";

  // A height difference equal to the ground distance is not steep.
  camera(0, {0, 0, 0}, {3, 4, 5}, 1);
  run(scene::kUpdateViewCameras);
  EXPECT_EQ(mem.read_u8(view(0) + vr::kSteep), 0);
  EXPECT_EQ(f(view(0) + vr::kForwardY), 0.8f);
  EXPECT_EQ(mem.read_u8(view(0) + vr::kLayer), 1);
}

TEST_F(Views, CameraOnItsEyeMovesTheTargetAlongX) {
  views(2);
  const uint32_t p = camera(0, {7, 8, 9}, {7, 8, 9}, 0, 2.0f);
  // Only the height differs: no move, and the camera looks straight down.
  const uint32_t q = camera(1, {7, 8, 9}, {7, 8, 3});
  run(scene::kUpdateViewCameras);
  EXPECT_EQ(f(p + pr::kLookAt), 7.5f);
  EXPECT_EQ(f(p + pr::kLookAt + 4), 8.0f);
  EXPECT_EQ(f(view(0) + vr::kForwardX), 1.0f);
  EXPECT_EQ(f(view(0) + vr::kForwardY), 0.0f);
  EXPECT_EQ(f(view(0) + vr::kLateralY), 2.0f);
  EXPECT_EQ(f(q + pr::kLookAt), 7.0f);
  EXPECT_EQ(mem.read_u8(view(1) + vr::kSteep), 1);
}

TEST_F(Views, AnotherLayerIsNeverVisible) {
  struct Case {
    uint8_t steep, layer;
    float y;  // the point or circle at (0, y), the quadrilateral around it
    uint32_t visible;
  };
  const Case cases[] = {
      {0, 2, 10, 1}, {0, 2, -10, 0}, {1, 2, -10, 1},  // the steep flag passes everything of its layer
      {0, 3, 10, 0}, {1, 3, 10, 0},  {1, 3, -10, 0},
  };
  mem.write_u32(kDrawDistance, 1000);
  D(0x80072DB8, 0.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "steep " << int{c.steep} << " layer " << int{c.layer} << " y " << c.y);
    set_view(0, 0, 0, 0, 1, 1, 2, c.steep);
    EXPECT_EQ(point_test(0, c.y, c.layer, view(0)), c.visible);
    EXPECT_EQ(circle_test(0, c.y, 1, c.layer, view(0)), c.visible);
    EXPECT_EQ(quad_test({-1, c.y - 1, -1, c.y + 1, 1, c.y + 1, 1, c.y - 1}, c.layer, view(0)), c.visible);
  }
}

TEST_F(Views, WedgeEdgesAndOutcodes) {
  straight_view();
  // Points: strictly inside only.
  EXPECT_EQ(point_test(10, 10, 0, view(0)), 0u) << "on the right edge";
  EXPECT_EQ(point_test(-10, 10, 0, view(0)), 0u) << "on the left edge";
  EXPECT_EQ(point_test(9.5f, 10, 0, view(0)), 1u);
  EXPECT_EQ(point_test(0, 0, 0, view(0)), 0u) << "at the eye";

  struct Case {
    const char* what;
    std::array<float, 8> corners;
    uint32_t visible;
  };
  const Case cases[] = {
      {"a corner on the right edge, the others outside it", {10, 10, 20, 10, 20, 5, 15, 5}, 0},
      {"the same corner just inside", {9.5f, 10, 20, 10, 20, 5, 15, 5}, 1},
      {"left and right of the wedge in front", {-30, 10, 30, 10, 30, 12, -30, 12}, 1},
      {"entirely behind the eye", {-30, -10, 30, -10, 30, -20, -30, -20}, 0},
      {"entirely left of the wedge", {-30, 10, -40, 10, -40, 20, -30, 20}, 0},
      {"right in front to left behind, crossing in front", {30, 10, -30, -5, -30, -5, 30, 10}, 1},
      {"right in front to left behind, crossing behind", {30, 10, -30, -50, -30, -50, 30, 10}, 0},
      {"left in front to right behind, crossing in front", {-30, 10, 30, -5, 30, -5, -30, 10}, 1},
      {"left in front to right behind, crossing at the eye", {-30, 10, 30, -10, 30, -10, -30, 10}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(quad_test(c.corners, 0, view(0)), c.visible) << c.what;
}

TEST_F(Views, CircleDistanceEstimatePicksItsConstants) {
  // The wedge is widened so far that the distance alone decides; r = 1.
  straight_view();
  D(0x80072DB8, 1000.0);
  K(0x80072DAC, 4.0f);
  K(0x80072DB4, 8.0f);
  K(0x80072DA0, 1.0f);  // |ex| smaller, ex > 0: 1/4
  K(0x80072DA4, 6.0f);  // |ex| smaller, ex <= 0: 6/8
  K(0x80072DA8, 2.0f);  // |ey| smaller, ey > 0: 2/4
  K(0x80072DB0, 8.0f);  // |ey| smaller, ey <= 0: 8/8
  struct Case {
    float ex, ey;  // eye minus centre
    int32_t estimate;
  };
  const Case cases[] = {
      {40, 8, 44}, {40, -8, 48}, {8, 40, 42}, {-8, 40, 46},
      {40, 40, 60},  // a tie counts |ey| as the smaller
      {40, -40, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ex " << c.ex << " ey " << c.ey);
    mem.write_u32(kDrawDistance, static_cast<uint32_t>(c.estimate - 1));
    EXPECT_EQ(circle_test(-c.ex, -c.ey, 1, 0, view(0)), 1u);
    mem.write_u32(kDrawDistance, static_cast<uint32_t>(c.estimate - 2));
    EXPECT_EQ(circle_test(-c.ex, -c.ey, 1, 0, view(0)), 0u);
  }
}

TEST_F(Views, CircleWidensTheWedgeByItsRadius) {
  straight_view();
  mem.write_u32(kDrawDistance, 1000);
  D(0x80072DB8, 0.5);  // r E = 5 for r = 10
  struct Case {
    float x, y;
    uint32_t visible;
  };
  const Case cases[] = {
      {0, -4, 1},   // behind the eye: f + r E > 0 and f > |l| - r E
      {0, -5, 0},   // f + r E = 0
      {0, -6, 0},   //
      {2, -2, 1},   // f = -2 > 2 - 5
      {8, -2, 0},   // f = -2, not above 8 - 5
      {-14, 10, 1}, // outside the narrow wedge, inside the widened one
      {-15, 10, 0}, // on the widened edge
  };
  for (const Case& c : cases) EXPECT_EQ(circle_test(c.x, c.y, 10, 0, view(0)), c.visible) << c.x << ", " << c.y;
}

TEST_F(Views, ExtendedVisibilityHookRunsFirstOnEveryCall) {
  Recorder& hook = fake_hook(game::extended_visibility_range_hook, "extended_visibility_range_hook")
                       .does([](uint8_t* rdram, quorl_context*) { game::wr32(rdram, kDrawDistance, 32767); });
  straight_view();
  D(0x80072DB8, 0.0);
  K(0x80072DAC, 1.0f);
  mem.write_u32(kDrawDistance, 0);
  EXPECT_EQ(circle_test(0, 20000, 1, 0, view(0)), 1u) << "the distance read after the hook";
  EXPECT_EQ(mem.read_u32(kDrawDistance), 32767u);
  mem.write_u32(kDrawDistance, 0);
  EXPECT_EQ(circle_test(0, 20000, 1, 1, view(0)), 0u) << "another layer";
  EXPECT_EQ(mem.read_u32(kDrawDistance), 32767u) << "the hook ran before the layer test";
  EXPECT_EQ(circle_test(0, 40000, 1, 0, view(0)), 0u) << "beyond 32767";
  EXPECT_EQ(hook.count(), 3u);

  // Through the mask: once per view.
  views(3);
  for (uint32_t k = 1; k < 3; ++k) straight_view(k);
  call(scene::kVisibleViewMask, {.a = {0, 0, float_bits(1), 0}, .f12 = 0, .f14 = 100});
  EXPECT_EQ(hook.count(), 6u);
}

TEST_F(Views, MasksStopAtTheViewCount) {
  // Four steep views of layer 3 see everything of that layer; view 1 is in layer 2.
  for (uint32_t k = 0; k < 4; ++k) set_view(k, 0, 0, 0, 1, 1, k == 1 ? 2 : 3, 1);
  const uint32_t quad = corners({0, 1, 0, 2, 1, 2, 1, 1});
  for (uint32_t e = 0; e < 40; e += 4) mem.write_u32(game::collision::grid::kEntries + 40 * 7 + e, 0);
  for (uint8_t n = 0; n <= 4; ++n) {
    SCOPED_TRACE(std::to_string(n) + " views");
    views(n);
    const uint32_t expected = ((1u << n) - 1) & ~0b10u;
    EXPECT_EQ(call(scene::kVisibleViewMask, {.a = {0, 0, float_bits(1), 3}, .f12 = 0, .f14 = 5}).v0(), expected);
    EXPECT_EQ(run(scene::kQuadViewMask, {quad, 3}), expected);
    EXPECT_EQ(call(scene::kRectViewMask, {.a = {0, 0, float_bits(1), float_bits(2)}, .stack = {3}, .f12 = 0, .f14 = 1})
                  .v0(),
              expected);
    EXPECT_EQ(run(scene::kEntryViewMask, {7, 3}), expected);
  }
}

TEST_F(Views, MasksHandTheirCornersToTheFrustumTest) {
  struct Seen {
    std::array<float, 8> corners;
    uint32_t layer, view;
  };
  std::vector<Seen> seen;
  fake(scene::kViewFrustumTest).returns(1).does([&](uint8_t* rdram, quorl_context* ctx) {
    Seen s{};
    const uint32_t at = quorl::arg_u32(ctx, quorl::r_a0);
    for (uint32_t i = 0; i < 8; ++i) s.corners[i] = game::rdf(rdram, at + 4 * i);
    s.layer = quorl::arg_u32(ctx, quorl::r_a1);
    s.view = quorl::arg_u32(ctx, quorl::r_a2);
    seen.push_back(s);
  });
  views(2);
  EXPECT_EQ(call(scene::kRectViewMask, {.a = {0, 0, float_bits(3), float_bits(4)}, .stack = {5}, .f12 = 1, .f14 = 2})
                .v0(),
            0b11u);
  ASSERT_EQ(seen.size(), 2u);
  for (uint32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(seen[k].corners, (std::array<float, 8>{1, 2, 1, 4, 3, 4, 3, 2}));
    EXPECT_EQ(seen[k].layer, 5u);
    EXPECT_EQ(seen[k].view, view(k));
  }

  // A grid entry's corners come from the real gridEntryCorners: centre (100, 200), heading 0.
  namespace ge = game::collision::grid_entry;
  K(game::kSineTable + 4 * 64, 1.0f);
  const uint32_t entry = game::collision::grid::kEntries + game::collision::grid::kEntryBytes * 7;
  halves(entry + ge::kX, {100, 200, 0, static_cast<uint16_t>(-10), 10, static_cast<uint16_t>(-20), 30});
  halves(entry + ge::kHeading, {0});
  seen.clear();
  EXPECT_EQ(run(scene::kEntryViewMask, {0xABCD0007, 4}), 0b11u) << "the index is the low halfword";
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].corners, (std::array<float, 8>{90, 180, 90, 230, 110, 230, 110, 180}));
  EXPECT_EQ(seen[1].layer, 4u);
  EXPECT_EQ(seen[1].view, view(1));
}

TEST_F(Views, ProjectToViewScreen) {
  K(0x8007264C, 1.0f);  // projectPoint's numerator
  K(0x80072E8C, 4.0f);
  const uint32_t p = place_player(0, {.flags = pr::kHasView});
  // The view matrix moves the point 4 along the console's z (the ground y); the projection keeps
  // x and height and divides by that z.
  for (uint32_t e = 0; e < 16; ++e) {
    K(p + pr::kViewMatrix + 4 * e, e % 5 == 0 ? 1.0f : 0.0f);
    K(p + pr::kProjection + 4 * e, e % 5 == 0 && e != 15 ? 1.0f : 0.0f);
  }
  K(p + pr::kViewMatrix + 56, 4.0f);
  K(p + pr::kProjection + 44, 1.0f);
  const uint32_t viewport = scratch(16);
  halves(viewport, {640, 480, 0, 0, 640, 480, 0, 0});
  straight_view(0, 2);

  const uint32_t position = scratch(12), result = scratch(12);
  put(position, {2, 4, 1});
  auto project = [&](uint32_t layer) {
    put(result, {-1, -1, -1});
    return run(scene::kProjectToViewScreen, {position, result, layer, 0});
  };
  EXPECT_EQ(project(2), 0u) << "no viewport";
  mem.write_u32(p + pr::kViewport, viewport);
  EXPECT_EQ(project(1), 0u) << "another layer";
  EXPECT_EQ(f(result), -1.0f);
  put(position, {5, 4, 1});
  EXPECT_EQ(project(2), 0u) << "outside the wedge";
  put(position, {2, 4, 1});
  ASSERT_EQ(project(2), 1u);
  // (x, y, height) = (2, 4, 1) -> z = 8: x 0.25, height 0.125, depth 1.
  EXPECT_EQ(f(result), (640 * 0.25f + 640) / 4);
  EXPECT_EQ(f(result + 4), 1.0f) << "the depth stays";
  EXPECT_EQ(f(result + 8), (480 - 480 * 0.125f) / 4);
}

TEST_F(Views, DrawGameFrameRebuildsTheViewsBeforeTheDrawHandlers) {
  for (uint32_t vram : {game::kResetFrameDrawQueues, game::kFlushModelDrawQueue, game::kFlushInstancedDrawQueue}) {
    fake(vram, "queue");
  }
  views(2);
  place_level(std::vector<gametest::Zone>(6));  // empty zones for the world draw
  camera(0, {10, 20, 0}, {10, 30, 0}, 1);
  camera(1, {-5, -6, 0}, {5, -6, 0}, 4);
  std::vector<uint32_t> eyes;
  std::vector<uint8_t> masks;
  handler(20, gametest::HandlerSlot::kDraw).does([&](uint8_t* rdram, quorl_context*) {
    for (uint32_t k = 0; k < 2; ++k) {
      eyes.push_back(game::rd32(rdram, view(k) + vr::kEyeX));
      eyes.push_back(game::rd32(rdram, view(k) + vr::kNegEyeY));
    }
    for (uint32_t z = 0; z < 6; ++z) masks.push_back(game::rd8(rdram, vr::kZoneViews + z));
  });
  place_process(20);
  run(0x8009B0F0);  // drawGameFrame
  EXPECT_EQ(eyes, (std::vector<uint32_t>{float_bits(10), float_bits(-20), float_bits(-5), float_bits(6)}));
  EXPECT_EQ(masks, (std::vector<uint8_t>{0, 1, 0, 0, 2, 0}));
}

}  // namespace views_test
}  // namespace
