// Ground surfaces on fixture levels with the real grid and queries: the heights of flat, ramp and
// bevelled boxes at headings 0 and 0x2000, a body's corners settling (rest, landing velocities,
// contact bits, the first contact in query order, ground below 0, a bound body, the tilts and the
// half slope angle), corners snapped to the ground, the highest ground under a point and a box
// set on the ground.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "game/collision/ground.h"
#include "tests/game/collision/grid_world.h"
#include "tests/game/collision/motion_world.h"

namespace {
namespace ground_test {

using namespace gametest;
using namespace gridtest;
using namespace motiontest;

namespace gm = game::collision;
namespace surface = game::collision::surface;

const Zone kLevel{0, 0, 5000, 3000};
constexpr uint32_t kPattern = 0xA5A5A5A5;

class Ground : public GameTest {
 protected:
  void SetUp() override {
    fake_unbuilt();
    prepare_grid(*this);
    prepare_motion(*this);
    grid_level(*this, {kLevel});
  }
  uint32_t add(const Box& b) { return add_box(*this, b); }
  // A unit's box of 20 x 30 around (x, y).
  uint32_t unit_entry(int16_t x, int16_t y) { return add({.x = x, .y = y, .x0 = -10, .x1 = 10, .y0 = -15, .y1 = 15}); }

  float height(const game::Service& s, uint32_t e, float x, float y) {
    return call(s, Args{.a = {e, vec2(*this, x, y)}}).f0();
  }
  float ground_at(float x, float y, uint32_t c = 0) { return call(gm::kGroundHeightAt, Args{.a = {vec2(*this, x, y), c}}).f0(); }
  uint16_t half_slope(float rise, float run) {
    return static_cast<uint16_t>(call(gm::kHalfSlopeAngle, Args{.f12 = rise, .f14 = run}).v0());
  }

  void corners(uint32_t body, std::array<float, 4> heights, std::array<float, 4> velocities = {}) {
    for (uint32_t i = 0; i < 4; ++i) {
      K(body + mb::kCornerHeights + 4 * i, heights[i]);
      K(body + mb::kCornerVelocities + 4 * i, velocities[i]);
    }
  }
  float corner_height(uint32_t body, uint32_t i) const { return mem.read_f32(body + mb::kCornerHeights + 4 * i); }
  float corner_velocity(uint32_t body, uint32_t i) const { return mem.read_f32(body + mb::kCornerVelocities + 4 * i); }

  // settleBodyOnGround; the height it gives, or the pattern's float when it gives none.
  uint32_t settle(uint32_t body, uint32_t e) {
    const uint32_t out = scratch(4);
    mem.write_u32(out, kPattern);
    run(gm::kSettleBodyOnGround, {body, e, out});
    return mem.read_u32(out);
  }
};

TEST_F(Ground, SurfaceHeightsOfFlatRampAndBevelledBoxes) {
  const uint32_t flat = add({.x = 500, .y = 500, .z = 10, .x0 = -50, .x1 = 50, .y0 = -40, .y1 = 40, .z0 = -30,
                             .z1 = 20, .kind = surface::kFlat});
  const uint32_t tie = add({.x = 500, .y = 1500, .z = 10, .x0 = -50, .x1 = 50, .y0 = -40, .y1 = 40, .z0 = -20,
                            .z1 = 20, .heading = 0x2000, .kind = surface::kFlat});
  const Box ramp{.x = 1500, .y = 500, .z = 10, .x0 = -50, .x1 = 50, .y0 = -40, .y1 = 40, .z0 = 0, .z1 = 40,
                 .kind = surface::kRamp};
  const uint32_t ramp0 = add(ramp);
  Box turned_ramp = ramp;
  turned_ramp.y = 1500, turned_ramp.heading = 0x2000;
  const uint32_t ramp1 = add(turned_ramp);
  // 80 x 60: the bevel is a quarter of the larger side, 20; the plateau is x -20..20, y -10..10.
  const Box bevel{.x = 2500, .y = 500, .z = 0, .x0 = -40, .x1 = 40, .y0 = -30, .y1 = 30, .z0 = 0, .z1 = 30,
                  .kind = surface::kBevelled};
  const uint32_t bevel0 = add(bevel);
  Box turned_bevel = bevel;
  turned_bevel.y = 1500, turned_bevel.heading = 0x2000;
  const uint32_t bevel1 = add(turned_bevel);
  for (uint32_t e : {tie, ramp1, bevel1}) ASSERT_EQ(mem.read_u16(entry(e) + ge::kHeading), 0x2000u) << e;

  // The top height: z and the offset of the larger magnitude, the top one on a tie.
  EXPECT_EQ(call(gm::kBoxTopHeight, Args{.a = {flat}}).f0(), -20.0f);
  EXPECT_EQ(call(gm::kBoxTopHeight, Args{.a = {tie}}).f0(), 30.0f);

  struct Point {
    const game::Service* how;
    uint32_t e;
    float lx, ly, want;
  };
  const Point points[] = {
      {&gm::kBoxTopHeight, flat, 0, 0, -20},       {&gm::kBoxTopHeight, flat, -50, 40, -20},
      {&gm::kBoxTopHeight, tie, 30, -20, 30},      {&gm::kRampSurfaceHeight, ramp0, 0, -40, 10},
      {&gm::kRampSurfaceHeight, ramp0, 0, 40, 50},  {&gm::kRampSurfaceHeight, ramp0, 25, 0, 30},
      {&gm::kRampSurfaceHeight, ramp0, -25, 20, 40}, {&gm::kRampSurfaceHeight, ramp1, 20, 20, 40},
      {&gm::kRampSurfaceHeight, ramp1, 0, -30, 15},
      // The plateau, its corner included; the box edge; the four bevels.
      {&gm::kBevelledSurfaceHeight, bevel0, 0, 0, 30},    {&gm::kBevelledSurfaceHeight, bevel0, 20, 10, 30},
      {&gm::kBevelledSurfaceHeight, bevel0, -40, 0, 0},   {&gm::kBevelledSurfaceHeight, bevel0, -30, 0, 15},
      {&gm::kBevelledSurfaceHeight, bevel0, 30, 5, 15},   {&gm::kBevelledSurfaceHeight, bevel0, 0, 25, 7.5},
      {&gm::kBevelledSurfaceHeight, bevel0, 5, -25, 7.5},
      // Corner cells: the nearer edge, the y edge on the diagonal; the box's corner is 0.
      {&gm::kBevelledSurfaceHeight, bevel0, -35, -25, 7.5}, {&gm::kBevelledSurfaceHeight, bevel0, -38, -25, 3},
      {&gm::kBevelledSurfaceHeight, bevel0, -30, -28, 3},   {&gm::kBevelledSurfaceHeight, bevel0, 38, 20, 3},
      {&gm::kBevelledSurfaceHeight, bevel0, 40, 30, 0},     {&gm::kBevelledSurfaceHeight, bevel1, 0, 0, 30},
      {&gm::kBevelledSurfaceHeight, bevel1, -30, 0, 15},    {&gm::kBevelledSurfaceHeight, bevel1, 10, 25, 7.5},
  };
  for (const Point& p : points) {
    // The world point of the local one, by the box's heading.
    const uint32_t a = entry(p.e);
    const uint16_t h = mem.read_u16(a + ge::kHeading);
    const float s = h == 0 ? 0.0f : mem.read_f32(game::kSineTable + 4 * 32), c = h == 0 ? 1.0f : s;
    const float x = static_cast<float>(static_cast<int16_t>(mem.read_u16(a + ge::kX))) + (p.lx * c + p.ly * s);
    const float y = static_cast<float>(static_cast<int16_t>(mem.read_u16(a + ge::kY))) + (-p.lx * s + p.ly * c);
    const float got = p.how == &gm::kBoxTopHeight ? call(gm::kBoxTopHeight, Args{.a = {p.e}}).f0()
                                                  : height(*p.how, p.e, x, y);
    const float ground = ground_at(x, y);
    if (h == 0) {
      EXPECT_EQ(got, p.want) << p.how->name << " " << p.lx << "," << p.ly;
      EXPECT_EQ(ground, p.want) << "ground at " << p.lx << "," << p.ly;
    } else {
      EXPECT_NEAR(got, p.want, 1e-3) << p.how->name << " turned " << p.lx << "," << p.ly;
      EXPECT_NEAR(ground, p.want, 1e-3) << "ground turned " << p.lx << "," << p.ly;
    }
  }
}

TEST_F(Ground, BodyAtRestReportsExactlyItsRestHeight) {
  const uint32_t e = unit_entry(4000, 2500);
  const uint32_t body = make_body(*this, {.gravity = 1.5f, .rest = 4.0f});
  corners(body, {4, 4, 4, 4});
  mem.write_u16(body + mb::kGroundPitch, 0x1111);
  mem.write_u16(body + mb::kGroundRoll, 0x2222);
  mem.write_u16(body + mb::kContactFlags, 0xABC0);
  set_vertical_test(*this, true);

  EXPECT_EQ(settle(body, e), bits(4.0f));
  EXPECT_EQ(mem.read_u16(body + mb::kGroundPitch), 0u);
  EXPECT_EQ(mem.read_u16(body + mb::kGroundRoll), 0u);
  EXPECT_EQ(mem.read_u16(body + mb::kContactFlags), 0xABCFu);  // fell by the gravity and landed again
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(corner_height(body, i), 4.0f);
    EXPECT_EQ(corner_velocity(body, i), 0.0f);
  }
  EXPECT_EQ(mem.read_u16(g::kVerticalTestSwitch), 0u);
  EXPECT_TRUE(marks_clear(*this));
}

TEST_F(Ground, CornerTakesTheFirstContactWhileTheGroundHeightTakesTheHighest) {
  const uint32_t high = add({.x = 3500, .y = 500, .x0 = -100, .x1 = 100, .y0 = -100, .y1 = 100, .z0 = 0, .z1 = 30,
                             .kind = surface::kFlat});
  const uint32_t low = add({.x = 3500, .y = 500, .x0 = -100, .x1 = 100, .y0 = -100, .y1 = 100, .z0 = 0, .z1 = 10,
                            .kind = surface::kFlat});
  const uint32_t e = unit_entry(3500, 500);
  const uint32_t buf = scratch(gk::kBytes * gk::kMax);
  ASSERT_EQ(run(col::kGridQueryOverlap, {e, surface::kMask, buf, 0}, {0}), 2u);
  ASSERT_EQ(mem.read_u16(buf + gk::kIndex), low) << "the lower surface comes first in query order";
  ASSERT_EQ(mem.read_u16(buf + gk::kBytes + gk::kIndex), high);

  const uint32_t body = make_body(*this);
  corners(body, {0, 0, 0, 0});
  EXPECT_EQ(settle(body, e), bits(10.0f));
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(corner_height(body, i), 10.0f) << i;

  EXPECT_EQ(ground_at(3490.0f, 485.0f), 30.0f);
  // Nothing under the point: the best stays at the start value, which answers 0.
  EXPECT_EQ(ground_at(4500.0f, 2500.0f), 0.0f);
  K(kNoGroundFound, -9999.0f);
  EXPECT_EQ(ground_at(4500.0f, 2500.0f), kNoGroundValue);
}

TEST_F(Ground, LandingCornersBounceOrDampAndSetTheirContactBits) {
  add({.x = 1000, .y = 2000, .x0 = -100, .x1 = 100, .y0 = -100, .y1 = 100, .z0 = 0, .z1 = 10, .kind = surface::kFlat});
  const uint32_t e = unit_entry(1000, 2000);
  const uint32_t body = make_body(*this, {.rest = 4.0f, .bounce = 0.25f});
  K(kFrameTimeScale, 0.5f);
  // Corner 0 pushed up from 0, corner 1 falling from 20 onto ground below it, corner 2 above the
  // ground, corner 3 just on it.
  corners(body, {0, 20, 30, 10}, {0, -15, 0, 0});
  mem.write_u16(body + mb::kContactFlags, 0xABCF);

  EXPECT_EQ(settle(body, e), bits((10.0f + 10.0f + 30.0f + 10.0f) / kCornerCountValue));
  const float heights[] = {10, 10, 30, 10};
  const float velocities[] = {10.0f * 0.25f / 0.5f, -15.0f * kLandingDampingValue, 0, 0};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(corner_height(body, i), heights[i]) << i;
    EXPECT_EQ(corner_velocity(body, i), velocities[i]) << i;
  }
  EXPECT_EQ(mem.read_u16(body + mb::kContactFlags), 0xABC3u);

  // Only corner 2 is off: the pitch from the y edge 3-2 (depth 30), the roll from the x edge 1-2
  // (width 20); a falling slope is the bitwise inverse of the rising one.
  const uint16_t down = half_slope(-20.0f, 30.0f), up = half_slope(20.0f, 20.0f);
  EXPECT_EQ(down, static_cast<uint16_t>(~half_slope(20.0f, 30.0f)));
  EXPECT_EQ(mem.read_u16(body + mb::kGroundPitch), down);
  EXPECT_EQ(mem.read_u16(body + mb::kGroundRoll), up);
  // Half of the 45 degrees of a rise equal to its run, half of asin(20 / 36.06) for the other.
  EXPECT_NEAR(up, 0x1000, 3);
  EXPECT_NEAR(static_cast<uint16_t>(~down), std::asin(20.0 / std::sqrt(1300.0)) / (2 * M_PI) * 65536 / 2, 3);
}

TEST_F(Ground, OverGroundBelowZeroACornerKeepsItsRestClearance) {
  add({.x = 2000, .y = 2000, .x0 = -100, .x1 = 100, .y0 = -100, .y1 = 100, .z0 = -40, .z1 = 0, .kind = surface::kFlat});
  const uint32_t e = unit_entry(2000, 2000);
  const uint32_t body = make_body(*this, {.rest = 4.0f});
  corners(body, {-100, -100, -100, -100});
  EXPECT_EQ(settle(body, e), bits(-36.0f));
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(corner_height(body, i), -36.0f) << i;
  EXPECT_EQ(ground_at(2000.0f, 2000.0f), -40.0f);
}

TEST_F(Ground, BoundBodyOnlyStands) {
  Recorder& query = fake(col::kGridQueryOverlap);
  const uint32_t e = unit_entry(1000, 1000);
  const uint32_t body = make_body(*this, {.gravity = 1.0f});
  mem.write_u32(body + mb::kSegment, scratch(col::track_segment::kBytes));
  corners(body, {1, 2, 3, 4}, {5, 6, 7, 8});
  mem.write_u16(body + mb::kContactFlags, 0x1230);
  EXPECT_EQ(settle(body, e), kPattern);
  EXPECT_EQ(mem.read_u16(body + mb::kContactFlags), 0x123Fu);
  EXPECT_EQ(query.count(), 0u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(corner_height(body, i), static_cast<float>(i + 1));
    EXPECT_EQ(corner_velocity(body, i), static_cast<float>(i + 5));
  }
}

TEST_F(Ground, SnappedCornersRestOnTheirGround) {
  // Under corners 0 and 1 (x 990) only.
  add({.x = 950, .y = 1000, .x0 = -50, .x1 = 50, .y0 = -100, .y1 = 100, .z0 = 0, .z1 = 10, .kind = surface::kFlat});
  const uint32_t e = unit_entry(1000, 1000);
  const uint32_t body = make_body(*this, {.gravity = 1.0f, .rest = 4.0f});
  corners(body, {99, 99, 99, 99}, {7, 7, 7, 7});
  mem.write_u16(body + mb::kContactFlags, 0xFFFF);
  mem.write_u16(body + mb::kGroundPitch, 0x1111);
  mem.write_u16(body + mb::kGroundRoll, 0x2222);
  run(gm::kSnapCornersToGround, {body, e});
  const float heights[] = {10, 10, 4, 4};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(corner_height(body, i), heights[i]) << i;
    EXPECT_EQ(corner_velocity(body, i), 0.0f) << i;
  }
  EXPECT_EQ(mem.read_u16(body + mb::kContactFlags), 0xFFF0u);
  EXPECT_EQ(mem.read_u16(body + mb::kGroundPitch), 0x1111u);
  EXPECT_EQ(mem.read_u16(body + mb::kGroundRoll), 0x2222u);
}

TEST_F(Ground, BoxOnTheGroundTakesTheMeanCornerHeightAndTheTilts) {
  // Ramps rising 1 per unit: along +y at heading 0, along +x at heading 0x4000.
  struct Case {
    uint16_t heading;
    float h[4];
  };
  const Case cases[] = {{0, {85, 115, 115, 85}}, {0x4000, {90, 90, 110, 110}}};
  int16_t x = 1000;
  for (const Case& c : cases) {
    add({.x = x, .y = 2500, .x0 = -100, .x1 = 100, .y0 = -100, .y1 = 100, .z0 = 0, .z1 = 200, .heading = c.heading,
         .kind = surface::kRamp});
    const uint32_t item = unit_entry(x, 2500);
    const uint32_t out = scratch(4);
    mem.write_u32(out, 0xFFFFFFFF);
    const float got = call(gm::kSettleBoxOnGrid, Args{.a = {item, out, out + 2}}).f0();
    EXPECT_EQ(got, (c.h[0] + c.h[1] + c.h[2] + c.h[3]) / kBoxCornerCountValue) << c.heading;
    uint16_t pitch = 0, roll = 0;
    if (c.h[0] != c.h[1]) pitch = half_slope(c.h[0] - c.h[1], 30.0f);
    if (c.h[3] != c.h[2]) pitch = static_cast<uint16_t>(pitch + half_slope(c.h[3] - c.h[2], 30.0f));
    if (c.h[3] != c.h[0]) roll = half_slope(c.h[3] - c.h[0], 20.0f);
    if (c.h[2] != c.h[1]) roll = static_cast<uint16_t>(roll + half_slope(c.h[2] - c.h[1], 20.0f));
    EXPECT_EQ(mem.read_u16(out), pitch) << c.heading;
    EXPECT_EQ(mem.read_u16(out + 2), roll) << c.heading;
    EXPECT_NE(pitch == 0, roll == 0) << "one tilt for each ramp";
    x = static_cast<int16_t>(x + 1000);
  }
}

}  // namespace ground_test
}  // namespace
