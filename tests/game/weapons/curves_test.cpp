// Subdivided curves (kind 18) on the real process pool, passes, generator and math library, with
// recorders at the view mask, the light set, the matrix routines and the model queue: the point
// rules and the passes on hand-computed chains, the bounds of the counts from the game data, the
// update's random middle points and the draw along the chain.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/system/math.h"
#include "game/weapons/curves.h"
#include "tests/game/objects/kind_world.h"

namespace {
namespace curves_test {

using namespace kindtest;
namespace cv = game::weapons::curve;
namespace cd = game::weapons::curve_data;
using Vec3 = std::array<float, 3>;

constexpr uint32_t kInteriorPoint = 0x800E58D0, kFirstPoint = 0x800E59D0, kLastPoint = 0x800E5AC4;
constexpr uint32_t kPass = 0x800E5BB8, kSpawn = 0x800E6040, kUpdate = 0x800E61E8, kDraw = 0x800E6324;
constexpr uint32_t kYawAndTranslation = 0x8009EFD4, kScale = 0x8009F824;
constexpr uint32_t kModel14 = 0x80530000, kLight = 0x80456000;

class Curves : public KindWorld {
 protected:
  void SetUp() override {
    stood_in.clear();
    KindWorld::SetUp();
    // Every rule with c1 = 3 and c2 = 2.
    for (uint32_t a : {cd::kInterior, cd::kFirst, cd::kLast, cd::kPassInterior, cd::kPassEnds}) {
      K(a, 3.0f);
      K(a + 4, 2.0f);
    }
    counts({4, 7, 13, 25, 49});
    identity_template(cd::kMatrixTemplate);
    K(cd::kModelScale, 0.5f);
    mem.write_u32(cd::kModel, kModel14);
    visible = &fake(game::scene::kVisibleViewMask).returns(0x106);
    light = &fake(game::scene::kGetLightSetParam).returns(kLight);
    queue = &fake(game::scene::kQueueModelForViews);
    placed = &fake(kYawAndTranslation, "setMatrixYawAndTranslation").does(game::setMatrixYawAndTranslation);
    scaled = &fake(kScale, "scaleMatrix").does(game::scaleMatrix);
    calls().clear();
  }
  void counts(std::array<int32_t, 5> c) {
    for (uint32_t i = 0; i < 5; ++i) mem.write_u32(cd::kPointCounts + 4 * i, static_cast<uint32_t>(c[i]));
  }
  uint32_t chain(const std::vector<Vec3>& points, uint32_t room) {
    const uint32_t a = scratch(12 * room);
    for (uint32_t i = 0; i < points.size(); ++i) {
      for (uint32_t k = 0; k < 3; ++k) K(a + 12 * i + 4 * k, points[i][k]);
    }
    return a;
  }
  Vec3 at(uint32_t a, uint32_t i) const {
    return {mem.read_f32(a + 12 * i), mem.read_f32(a + 12 * i + 4), mem.read_f32(a + 12 * i + 8)};
  }
  // A kind-18 record from the start to the end with the middle points given.
  uint32_t curve_record(Vec3 s, Vec3 m1, Vec3 m2, Vec3 e, uint8_t zone = 3) {
    const uint32_t r = place_process(game::weapons::kCurveKind);
    const Vec3 p[4] = {s, m1, m2, e};
    for (uint32_t i = 0; i < 4; ++i) {
      for (uint32_t k = 0; k < 3; ++k) K(r + cv::kStart + 12 * i + 4 * k, p[i][k]);
    }
    mem.write_u8(r + cv::kZone, zone);
    return r;
  }
  // The (x, y, height) of every placed copy, from the translation calls.
  std::vector<Vec3> placements() const {
    std::vector<Vec3> out;
    for (const Seen& s : placed->calls()) out.push_back({game::bits_float(s.a[1]), game::bits_float(s.a[3]),
                                                         game::bits_float(s.a[2])});
    return out;
  }

  Recorder *visible = nullptr, *light = nullptr, *queue = nullptr, *placed = nullptr, *scaled = nullptr;
};

TEST_F(Curves, EvenlySpacedPointsGetTheirMidpointsAndKeepTheirPlaces) {
  const std::vector<Vec3> old = {{0, 0, 0}, {6, 3, 12}, {12, 6, 24}, {18, 9, 36}};
  const uint32_t c = chain(old, 7);
  run(kPass, {c, 0});
  for (uint32_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const Vec3 p = at(c, i);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(p[k], (old[i / 2][k] + old[(i + 1) / 2][k]) / 2.0f);
  }
}

TEST_F(Curves, ThePointRulesWeighTheLengthRatiosInTheirOrder) {
  // Uneven segments 1, 2, 4 on the x axis.
  const uint32_t points = chain({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {7, 0, 0}}, 4);
  const uint32_t lengths = scratch(12), out = scratch(12);
  K(lengths, 1.0f);
  K(lengths + 4, 2.0f);
  K(lengths + 8, 4.0f);
  struct Case {
    const char* what;
    uint32_t rule;
    float x;
  } cases[] = {
      // (P1 + (P1 - P0)(l1 / l0) / 3 + P2 + (P2 - P3)(l1 / l2) / 3) / 2
      {"interior", kInteriorPoint, ((1.0f + 1.0f * ((2.0f / 1.0f) / 3.0f)) + (3.0f + -4.0f * ((2.0f / 4.0f) / 3.0f))) / 2.0f},
      // ((2 P0 + P1) / 3 + P1 + (P1 - P2)(l0 / l1) / 3) / 2
      {"first", kFirstPoint, ((1.0f / 3.0f) + (1.0f + -2.0f * ((1.0f / 2.0f) / 3.0f))) / 2.0f},
      // (P1 + (P1 - P0)(l1 / l0) / 3 + (2 P2 + P1) / 3) / 2
      {"last", kLastPoint, ((1.0f + 1.0f * ((2.0f / 1.0f) / 3.0f)) + (7.0f / 3.0f)) / 2.0f},
  };
  for (const Case& c : cases) {
    run(c.rule, {points, lengths, out});
    EXPECT_EQ(mem.read_f32(out), c.x) << c.what;
    EXPECT_EQ(mem.read_f32(out + 4), 0.0f) << c.what;
  }
}

TEST_F(Curves, TheDrawSubdividesFourTimesAndPlacesTheModelAtEveryPoint) {
  const uint32_t r = curve_record({0, 0, 0}, {16, 8, 32}, {32, 16, 64}, {48, 24, 96});
  run(kDraw, {r});
  ASSERT_EQ(visible->count(), 1u);
  const Seen v = visible->last();
  EXPECT_EQ(v.f12, 0.0f);
  EXPECT_EQ(v.f14, 0.0f);
  EXPECT_EQ(v.a[2], 0x43960000u);
  EXPECT_EQ(v.a[3], 3u);
  EXPECT_EQ(light->last().a[0], 3u);
  const std::vector<Vec3> p = placements();
  ASSERT_EQ(p.size(), 49u);
  for (uint32_t i = 0; i < 49; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(p[i][0], static_cast<float>(i));
    EXPECT_FLOAT_EQ(p[i][1], 0.5f * static_cast<float>(i));
    EXPECT_FLOAT_EQ(p[i][2], 2.0f * static_cast<float>(i));
    EXPECT_EQ(placed->calls()[i].stack[0], 0u) << "heading 0";
  }
  ASSERT_EQ(queue->count(), 49u);
  for (const Seen& q : queue->calls()) {
    EXPECT_EQ((std::vector<uint32_t>{q.a[0], q.a[1], q.a[3], q.stack[0], q.stack[1], q.stack[2]}),
              (std::vector<uint32_t>{kModel14, kLight, 0, 0, 0, 6}));
  }
  // Each copy: the template, placed, then scaled by the game data's factor on all three axes.
  const Seen s = scaled->last();
  EXPECT_EQ((std::vector<uint32_t>{s.a[1], s.a[2], s.a[3]}), (std::vector<uint32_t>(3, bits(0.5f))));
  EXPECT_EQ(s.a[0], queue->last().a[2]);
  EXPECT_EQ(mem.read_f32(s.a[0]), 0.5f);
  EXPECT_EQ(mem.read_f32(s.a[0] + 48), 48.0f);
  // Seen by no view: nothing.
  visible->returns(0x100);
  calls().clear();
  run(kDraw, {r});
  EXPECT_EQ(queue->count(), 0u);
}

TEST_F(Curves, CountsBeyondTheArraysAreHeldToThemAndShortOnesLeaveTheChain) {
  // A pass of fewer than three points changes nothing.
  counts({2, 7, 13, 25, 49});
  const uint32_t c = chain({{0, 0, 0}, {6, 0, 0}}, 3);
  K(c + 24, 99.0f);
  run(kPass, {c, 0});
  EXPECT_EQ(mem.read_f32(c + 12), 6.0f);
  EXPECT_EQ(mem.read_f32(c + 24), 99.0f);
  // Passes of 60 and a draw of 200 stay inside the 49- and 97-point arrays: the stack above the
  // draw's frame and far below it keep their words.
  counts({60, 60, 60, 60, 200});
  const uint32_t r = curve_record({0, 0, 0}, {16, 0, 0}, {32, 0, 0}, {48, 0, 0});
  const uint32_t low = gametest::kStackTop - 0x2000, high = gametest::kStackTop + 0x100;
  for (uint32_t a = low; a < high; a += 4) mem.write_u32(a, 0xA5A5A5A5);
  run(kDraw, {r});
  for (uint32_t a = gametest::kStackTop; a < high; a += 4) ASSERT_EQ(mem.read_u32(a), 0xA5A5A5A5u) << std::hex << a;
  for (uint32_t a = low; a < gametest::kStackTop - 0x1000; a += 4) ASSERT_EQ(mem.read_u32(a), 0xA5A5A5A5u) << std::hex << a;
  EXPECT_EQ(queue->count(), 97u);
  // No points at all: nothing placed.
  counts({4, 7, 13, 25, 0});
  calls().clear();
  run(kDraw, {r});
  EXPECT_EQ(queue->count(), 0u);
}

TEST_F(Curves, SpawnAndUpdatesDrawTheMiddlePointsAroundTheSameSpot) {
  // Spawn: scale a = 10, divisor k = 2, offset b = 4; update: 20, 4, 6.
  for (uint32_t i = 0; i < 3; ++i) {
    K(cd::kSpawnDraws + 4 * i, std::array<float, 3>{10, 2, 4}[i]);
    K(cd::kUpdateDraws + 4 * i, std::array<float, 3>{20, 4, 6}[i]);
  }
  const uint32_t s = chain({{8, 16, 4}}, 1), e = chain({{40, 80, 12}}, 1);
  run(kSpawn, {s, e, 0x105});
  const std::vector<uint32_t> list = pending();
  ASSERT_EQ(list.size(), 1u);
  const uint32_t r = list[0];
  EXPECT_EQ(mem.read_u8(r + cv::kZone), 5u);
  EXPECT_EQ(at(r + cv::kStart, 0), (Vec3{8, 16, 4}));
  EXPECT_EQ(at(r + cv::kEnd, 0), (Vec3{40, 80, 12}));
  const auto check = [&](float a, float k, float b) {
    ASSERT_EQ(draws.size(), 6u);
    EXPECT_EQ(float_ranges(), (std::vector<float>{a, b, a, a, b, a}));
    for (uint32_t m = 0; m < 2; ++m) {
      const Vec3 p = at(r + cv::kFirstMiddle + 12 * m, 0);
      const float ux = draws[3 * m].result(), uh = draws[3 * m + 1].result(), uy = draws[3 * m + 2].result();
      EXPECT_EQ(p[0], (((40.0f - 8.0f) / k + 8.0f) + ux) - b);
      EXPECT_EQ(p[2], ((12.0f - 4.0f) / k + 4.0f) + uh);
      EXPECT_EQ(p[1], (((80.0f - 16.0f) / k + 16.0f) + uy) - b);
      EXPECT_GE(ux - b, -b);
      EXPECT_LT(ux - b, a - b);
      EXPECT_GE(uh, 0.0f);
      EXPECT_LT(uh, b);
    }
  };
  check(10, 2, 4);
  // Through the passes: every update draws six afresh and never ends the process.
  for (int f = 0; f < 3; ++f) {
    draws.clear();
    run(kRunProcessUpdates, {0});
    check(20, 4, 6);
  }
  EXPECT_TRUE(alive(r, game::weapons::kCurveKind));
  calls().clear();
  run(kDrawProcesses);
  EXPECT_EQ(queue->count(), 49u);
}

}  // namespace curves_test
}  // namespace
