#pragma once
// Shared set-up of the view, occlusion and model-queue tests: ViewRecords written directly or
// rebuilt by the real updateViewCameras from player cameras, and callers of the wedge tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "game/console_call.h"
#include "game/graphics/graphics.h"
#include "game/scene/contract.h"
#include "game/scene/views.h"
#include "game/units/players.h"
#include "tests/support/game_world.h"

namespace viewtest {

namespace scene = game::scene;
namespace vr = game::scene::view_record;
namespace pr = game::units::player_record;
using game::bits_float;
using game::float_bits;

constexpr uint32_t kViews = 0x802194A5;
constexpr uint32_t kDrawDistance = 0x8023A060;
constexpr uint32_t kLayerHeight = 0x80072E88, kRaisedTarget = 0x80072E84;

inline uint32_t view(uint32_t k) { return vr::kTable + vr::kBytes * k; }
inline uint32_t player(uint32_t k) { return pr::kTable + pr::kBytes * k; }

struct V3 {
  float x, y, h;
};

class ViewWorld : public gametest::GameTest {
 protected:
  void SetUp() override {
    fake_unbuilt();
    K(kLayerHeight, 100.0f);
    K(kRaisedTarget, 0.5f);
    mem.write_u8(kViews, 1);
  }

  void views(uint8_t n) { mem.write_u8(kViews, n); }

  // A frame whose FramePool bank 0 is empty and whose matrix area and world list are ready.
  void prepare_frame() {
    namespace fg = game::gfx::frame_gfx;
    mem.write_u32(game::gfx::kFrameGfxWord2, game::gfx::kFrameGfx);
    mem.write_u16(game::gfx::kFrameGfx + fg::kCurrentSet, 0);
    mem.write_u32(game::gfx::kFrameGfx + fg::kListSets + game::gfx::list_set::kMatrices, game::gfx::kMatrixAreas);
    mem.write_u32(game::gfx::kFrameGfx + fg::kListSets + game::gfx::list_set::kWorld, game::gfx::kWorldLists);
    mem.write_u32(game::gfx::kFrameGfx + fg::kMatrixCursor, game::gfx::kMatrixAreas);
    mem.write_u32(game::gfx::kFrameGfx + fg::kWorldCursor, game::gfx::kWorldLists);
    mem.write_u8(game::gfx::kPoolBank, 0);
    mem.write_u16(game::gfx::kPoolUsed, 0);
  }

  // Player k's view and projection matrices (ones on the diagonal) and its viewport display list
  // 0x01000138 + 24 k, which a flush of the model queue calls before the models of view k.
  void flushable_view(uint32_t k) {
    for (uint32_t e = 0; e < 16; e += 5) {
      K(player(k) + pr::kViewMatrix + 4 * e, 1.0f);
      K(player(k) + pr::kProjection + 4 * e, 1.0f);
    }
    mem.write_u32(player(k) + pr::kViewportList, 0x01000138 + 24 * k);
  }
  // The flushed world list's display-list calls to the targets asked for, each with the view whose
  // viewport list was called last before it, sorted.
  std::vector<std::pair<uint32_t, uint32_t>> world_calls(const std::vector<uint32_t>& targets) const {
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    uint32_t current = 99;
    const uint32_t end = mem.read_u32(game::gfx::kFrameGfx + game::gfx::frame_gfx::kWorldCursor);
    for (uint32_t a = game::gfx::kWorldLists; a < end; a += 8) {
      if (mem.read_u32(a) != game::gfx::kGDL) continue;
      const uint32_t target = mem.read_u32(a + 4);
      if (target == 0x01000138 || target == 0x01000150) current = (target - 0x01000138) / 24;
      if (std::find(targets.begin(), targets.end(), target) != targets.end()) seen.push_back({current, target});
    }
    std::sort(seen.begin(), seen.end());
    return seen;
  }

  // The occlusion buffers' depths: every cell's after a reset and the one the collect counts as
  // empty, and the divisor of a short span's middle depth.
  void occlusion_depths(float far) {
    K(scene::occlusion::kResetDepth, far);
    K(scene::occlusion::kEmptyDepth, far);
    K(scene::occlusion::kMiddleDivisor, 2.0f);
  }
  // Every case of the clip maps the wedge onto columns 0 .. 99 (l Ka / Kb / f + Kc with the edges
  // at 0 and Kr).
  void plain_columns() { columns(99, 2, 49.5f, 99); }
  // The same Ka, Kb, Kc and Kr in every case of the clip.
  void columns(float ka, float kb, float kc, float kr) {
    for (uint32_t a : kKa) K(a, ka);
    for (uint32_t a : kKb) K(a, kb);
    for (uint32_t a : kKc) K(a, kc);
    for (uint32_t a : kKr) K(a, kr);
  }
  static constexpr uint32_t kKa[] = {0x80072E08, 0x80072E14, 0x80072E20, 0x80072E2C, 0x80072E34,
                                     0x80072E3C, 0x80072E48, 0x80072E54, 0x80072E64};
  static constexpr uint32_t kKb[] = {0x80072E0C, 0x80072E18, 0x80072E24, 0x80072E30, 0x80072E38,
                                     0x80072E40, 0x80072E4C, 0x80072E58, 0x80072E68};
  static constexpr uint32_t kKc[] = {0x80072E10, 0x80072E1C, 0x80072E28, 0x80072E44, 0x80072E50, 0x80072E5C, 0x80072E6C};
  static constexpr uint32_t kKr[] = {0x80072E60, 0x80072E70, 0x80072E74, 0x80072E78};


  // Player k's camera: eye and target, the zone of its target and the lateral scale of its view.
  uint32_t camera(uint32_t k, V3 eye, V3 target, uint8_t zone = 0, float lateral_scale = 1.0f) {
    const uint32_t p = place_player(static_cast<int>(k), {.flags = pr::kHasView});
    put(p + pr::kEye, eye);
    put(p + pr::kLookAt, target);
    mem.write_u8(p + pr::kCameraZone, zone);
    K(p + pr::kLateralScale, lateral_scale);
    return p;
  }
  void put(uint32_t a, V3 v) {
    K(a, v.x);
    K(a + 4, v.y);
    K(a + 8, v.h);
  }

  // View k's record as updateViewCameras writes it, for an eye (ex, ey) looking along the unit
  // direction (dx, dy) with lateral scale s.
  void set_view(uint32_t k, float ex, float ey, float dx, float dy, float s = 1.0f, uint8_t layer = 0,
                uint8_t steep = 0) {
    const uint32_t v = view(k);
    K(v + vr::kEyeX, ex);
    K(v + vr::kEyeY, ey);
    K(v + vr::kForwardY, dy);
    K(v + vr::kForwardX, dx);
    K(v + vr::kLateralX, dy * s);
    K(v + vr::kLateralY, dx * s);
    K(v + vr::kNegEyeX, -ex);
    K(v + vr::kNegEyeY, -ey);
    mem.write_u32(v + vr::kIndex, k);
    mem.write_u8(v + vr::kSteep, steep);
    mem.write_u8(v + vr::kLayer, layer);
  }
  // The eye at the origin looking along +y with lateral scale 1: f = y and l = x.
  void straight_view(uint32_t k = 0, uint8_t layer = 0) { set_view(k, 0, 0, 0, 1, 1, layer); }

  uint32_t point_test(float x, float y, uint32_t layer, uint32_t v) {
    return static_cast<uint32_t>(call(scene::kViewPointTest, {.a = {0, 0, layer, v}, .f12 = x, .f14 = y}).v0());
  }
  uint32_t circle_test(float x, float y, float r, uint32_t layer, uint32_t v) {
    return static_cast<uint32_t>(
        call(scene::kViewCircleTest, {.a = {0, 0, float_bits(r), layer}, .stack = {v}, .f12 = x, .f14 = y}).v0());
  }
  uint32_t corners(const std::array<float, 8>& c) {
    const uint32_t at = scratch(32);
    for (uint32_t i = 0; i < 8; ++i) K(at + 4 * i, c[i]);
    return at;
  }
  uint32_t quad_test(const std::array<float, 8>& c, uint32_t layer, uint32_t v) {
    return run(scene::kViewFrustumTest, {corners(c), layer, v});
  }
};

}  // namespace viewtest
