// The manoeuvre states and the per-frame computer control of a unit, on the route tests' box world
// with recorders at the move, the weapon fire, the refire interval, the grid probe and the slide.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/collision/contract.h"
#include "game/scene/contract.h"
#include "tests/game/units/control_world.h"
#include "tests/game/units/route_world.h"

namespace behaviourtest {
namespace {
namespace unit_control_test {

namespace mc = units::motion_command;
using controltest::kStart;

constexpr uint16_t kHalfTurn = 0x8000;
constexpr uint32_t kFrameCounter = units::behaviour::kFrameCounter;

class UnitControl : public RouteTest {
 protected:
  void SetUp() override {
    RouteTest::SetUp();
    rec = controltest::prepare_control(*this);
    type = units::unit_type::kTable;
    mem.write_u16(type + 0x70, controltest::kTurnRate);
    now(kStart);
  }

  uint32_t computer(float x, float y, uint16_t heading = 0) {
    const uint32_t u = planner(x, y);
    mem.write_u16(u + u::kHeading, heading);
    K(u + bu::kDriveSpeed, controltest::kDriveSpeed);
    return u;
  }
  int32_t frame_now() const { return static_cast<int32_t>(mem.read_u32(kFrameCounter)); }
  void advance() { now(frame_now() + 1); }
  void control(uint32_t unit) { run(units::kComputerUnitControl, {unit}); }
  // One frame: the clock, the behaviour step and computer control.
  void frame(uint32_t unit) {
    advance();
    step(unit);
    control(unit);
  }
  uint16_t heading(uint32_t unit) const { return mem.read_u16(unit + u::kHeading); }
  uint32_t flags(uint32_t unit) const { return mem.read_u32(unit + u::kFlags); }
  uint32_t command(float distance, float speed, uint16_t heading, uint16_t aim = 0, uint32_t valid = 0,
                   uint32_t stop = 0) {
    const uint32_t c = scratch(mc::kBytes);
    K(c + mc::kDistance, distance);
    K(c + mc::kSpeed, speed);
    mem.write_u16(c + mc::kHeading, heading);
    mem.write_u16(c + mc::kAimHeading, aim);
    mem.write_u32(c + mc::kAimValid, valid);
    mem.write_u32(c + mc::kStop, stop);
    return c;
  }
  void aim_at(uint32_t unit, float x, float y) {
    K(unit + bu::kAimBlock + ab::kX, x);
    K(unit + bu::kAimBlock + ab::kY, y);
    mem.write_u8(unit + bu::kAimBlock + ab::kValid, 1);
  }
  float f(uint32_t a) const { return mem.read_f32(a); }

  controltest::ControlRecorders rec;
  uint32_t type = 0;
};

// ---- the spin -------------------------------------------------------------------------------------

TEST_F(UnitControl, ASpinOnABlockedSpotKeepsItsRateUntilTheUnitHunts) {
  const uint32_t unit = computer(0, 0);
  rec.probe->returns(1);
  enter(unit, 26);
  EXPECT_EQ(rec.probe->last().a[1], 0x24700Fu);
  EXPECT_EQ(rec.probe->last().a[3], kHalfExtent);  // the type's smallest half extent
  EXPECT_EQ(sub_step(unit), 3u);
  EXPECT_EQ(param_b(unit), static_cast<uint32_t>(kStart + 120));
  EXPECT_NE(flags(unit) & u::kBehaviourHold, 0u);
  for (int f = 1; f < 120; ++f) {
    frame(unit);
    ASSERT_EQ(state(unit), 26u) << f;
    ASSERT_EQ(heading(unit), static_cast<uint16_t>(-6144 * f)) << f;
  }
  EXPECT_EQ(rec.move->count(), 0u);  // a spinning unit is turned, never driven
  frame(unit);
  EXPECT_EQ(state(unit), 6u);
  EXPECT_EQ(flags(unit) & u::kBehaviourHold, 0u);
}

TEST_F(UnitControl, ASpinOnAFreeSpotSlowsDownRestsAndHunts) {
  const uint32_t unit = computer(0, 0);
  enter(unit, 26);
  EXPECT_EQ(sub_step(unit), 1u);
  std::vector<uint16_t> turns;
  while (state(unit) == 26 && turns.size() < 400) {
    const uint16_t before = heading(unit);
    frame(unit);
    turns.push_back(static_cast<uint16_t>(before - heading(unit)));
  }
  // 120 frames at 6144, then 512 less a behaviour step down to 0, 90 frames at rest, and the
  // frame that enters state 6 (nothing to drive to: no turn).
  std::vector<uint16_t> expected(120, 6144);
  for (int rate = 6144 - 512; rate > 0; rate -= 512) expected.push_back(static_cast<uint16_t>(rate));
  expected.insert(expected.end(), 90 + 1, 0);
  EXPECT_EQ(turns, expected);
  EXPECT_EQ(state(unit), 6u);
}

TEST_F(UnitControl, AShortSpinEndsAtTheNextStepAndATurretTurnsTwiceAsFast) {
  mem.write_u32(type + units::unit_type::kTypeFlags, 1);
  const uint32_t unit = computer(0, 0);
  enter(unit, 27);
  EXPECT_EQ(rec.probe->count(), 0u);
  EXPECT_EQ(sub_step(unit), 3u);
  const uint32_t cmd = command(0, 0, 0, 0, 1);
  native(units::steerSpin, {unit, cmd});
  EXPECT_EQ(heading(unit), static_cast<uint16_t>(-6144));
  EXPECT_EQ(mem.read_u16(unit + u::kTurret), 2 * 6144);
  EXPECT_EQ(mem.read_u32(cmd + mc::kAimValid), 0u);
  step(unit);
  EXPECT_EQ(state(unit), 6u);
}

// ---- the orbit ------------------------------------------------------------------------------------

TEST_F(UnitControl, AnOrbitCirclesTheMidpointOfTheUnitAndTheWallItFaces) {
  box(-100, 900, 100, 1000);  // swept by 300, the cast meets it 600 ahead
  const uint32_t unit = computer(0, 0);
  enter(unit, 10);
  ASSERT_FALSE(route_casts.empty());
  EXPECT_EQ(route_casts.back().margin, 300u);
  EXPECT_EQ(route_casts.back().mask, 0x2C7007u);
  EXPECT_EQ(route_casts.back().to.y, 2000.0f);
  const uint32_t home = unit + 0x17C, active = unit + 0x188;
  EXPECT_EQ(f(home), 0.0f);
  EXPECT_EQ(f(home + 4), 300.0f);
  EXPECT_EQ(f(home + 8), 300.0f);
  EXPECT_EQ(f(active + 4), 300.0f);
  EXPECT_EQ(f(active + 8), 300.0f);
  EXPECT_EQ(aim_kind(unit), ab::kAuto);

  // The unit drives to the point 30 degrees on round the circle from where it stands.
  mem.write_u16(type + 0x70, 0x8000);  // it faces any heading at once
  control(unit);
  const float a = static_cast<float>(kHalfTurn + 0x1556) * static_cast<float>(M_PI) / 32768.0f;
  const float px = 300.0f * std::sin(a), py = 300.0f + 300.0f * std::cos(a);
  ASSERT_EQ(rec.move->count(), 1u);
  EXPECT_NEAR(static_cast<int>(rec.move->last().a[2]), controltest::exact_heading(px, py), 8);
}

// The cast starts inside the wall's box grown by the sweep, so it meets the wall at the unit's own
// position, even with the wall behind: a circle of radius 0 at the unit, which then stands.
TEST_F(UnitControl, AnOrbitStartedWithinTheSweepOfAWallHasNoCircle) {
  box(-100, -250, 100, -200);  // 200 behind the unit
  const uint32_t unit = computer(0, 0);
  enter(unit, 10);
  const uint32_t home = unit + 0x17C;
  EXPECT_EQ(f(home), 0.0f);
  EXPECT_EQ(f(home + 4), 0.0f);
  EXPECT_EQ(f(home + 8), 0.0f);
  control(unit);
  ASSERT_EQ(rec.move->count(), 1u);
  EXPECT_EQ(rec.move->last().a[1], game::float_bits(0.0f));  // no speed
}

TEST_F(UnitControl, OrbitEventsShrinkTheCircleOrRestTheUnit) {
  const uint32_t unit = computer(0, 0);
  enter(unit, 10);  // nothing met: the circle round (0, 1000) through (0, 2000)
  const uint32_t active = unit + 0x188;
  mem.write_u8(unit + bu::kBehaviourFlags, 0x10);
  step(unit);
  EXPECT_EQ(sub_step(unit), 3u);
  EXPECT_EQ(f(active + 4), 100.0f);  // the unit's point moved 100 towards the centre
  EXPECT_EQ(f(active + 8), controltest::kShrunkRadius);
  EXPECT_EQ(param_b(unit), static_cast<uint32_t>(kStart + 90));
  EXPECT_EQ(events(unit) & 0x10, 0);
  EXPECT_EQ(aim_kind(unit), ab::kNone);
  // After 90 frames, once the unit faces within 0x2000 of its heading then, the home circle is back.
  now(kStart + 90);
  step(unit);
  EXPECT_EQ(sub_step(unit), 4u);
  mem.write_u16(unit + u::kHeading, 0x2000);
  step(unit);
  EXPECT_EQ(sub_step(unit), 4u);
  mem.write_u16(unit + u::kHeading, 0x1FFF);
  step(unit);
  EXPECT_EQ(sub_step(unit), 2u);
  EXPECT_EQ(f(active + 8), 1000.0f);

  mem.write_u8(unit + bu::kBehaviourFlags, 0x20);
  step(unit);
  EXPECT_EQ(sub_step(unit), 5u);
  const int32_t rest_from = frame_now();
  const size_t moves = rec.move->count();
  for (int i = 1; i < 60; ++i) {
    frame(unit);
    ASSERT_EQ(sub_step(unit), 5u) << i;
  }
  EXPECT_EQ(rec.move->count(), moves);  // it stands while it rests
  frame(unit);
  EXPECT_EQ(frame_now(), rest_from + 60);
  EXPECT_EQ(sub_step(unit), 2u);
  EXPECT_EQ(aim_kind(unit), ab::kAuto);
}

// ---- the rail patrol ------------------------------------------------------------------------------

TEST_F(UnitControl, ARailPatrolMeetsAUnitInItsGuardZoneAtItsProjection) {
  K(0x80071350, 2);      // strafe speed
  K(0x80071358, 1.5f);   // guard zone: 1.5 rail lengths
  K(0x80071344, 1.0e6f);
  K(0x80071340, 1);
  struct Case {
    float x, y;
    bool enemy;
    float goal_x;
    uint32_t sub_step;
  };
  const Case cases[] = {
      {1200, 100, true, 1200, 4},  // beyond the end
      {-150, 50, true, -150, 4},   // before the start
      {700, 0, false, 0, 3},       // an ally ahead: away from it, to the start
      {300, 0, false, 1000, 3},    // an ally behind: to the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const uint32_t rail = scratch(20);
    K(rail + 8, 1);
    K(rail + 0x10, 1000);  // from (0, 0) along x
    const uint32_t unit = computer(500, 0);
    mem.write_u32(unit + u::kSegment, rail);
    const uint32_t other = BehaviourTest::unit({.owner = c.enemy ? 1 : 0, .x = c.x, .y = c.y});
    mem.write_u32(unit + (c.enemy ? bu::kSightMask : bu::kContactMask), mem.read_u32(other + u::kSlotBit));
    enter(unit, 22);
    EXPECT_EQ(f(unit + 0x174), 1000.0f);
    EXPECT_EQ(f(unit + 0x17C), 500.0f);  // randFloat of the length, at a half
    step(unit);
    EXPECT_EQ(sub_step(unit), 2u);
    now(kStart + 10);
    step(unit);
    EXPECT_EQ(sub_step(unit), c.sub_step);
    step(unit);
    EXPECT_EQ(f(unit + 0x17C), c.goal_x);
    EXPECT_EQ(f(unit + 0x180), 0.0f);
    // It strafes: a quarter turn off its heading for both angles.
    control(unit);
    EXPECT_EQ(rec.move->last().a[2], 0xC000u);
    EXPECT_EQ(rec.move->last().a[3], 0xC000u);
    now(kStart);
  }
}

TEST_F(UnitControl, ARailPatrolWithoutARailHoldsPosition) {
  const uint32_t unit = computer(0, 0);
  enter(unit, 22);
  EXPECT_EQ(state(unit), 4u);
  mem.write_u32(unit + u::kBehaviourState, 22);
  step(unit);
  EXPECT_EQ(state(unit), 4u);
}

// ---- the detour, the emerge and the rectangle patrol ------------------------------------------

TEST_F(UnitControl, ADetourReturnsOnceItsRandomPointIsReachedHoweverFarTheOldTarget) {
  const uint32_t level = place_level();
  halves(level + 12, {static_cast<uint16_t>(-1000), static_cast<uint16_t>(-2000), 3000, 2000});
  K(0x80071364, 1);
  const uint32_t unit = computer(0, 0);
  mem.write_u32(unit + u::kBehaviourState, 24);
  const uint32_t far = scratch(8);
  K(far, 50000);
  native(units::setDetour, {unit, 6, game::float_bits(100), far});
  EXPECT_EQ(aim_kind(unit), ab::kAuto);
  // The first point overlaps something and is retried at the next step.
  rec.overlap->returns({1, 0});
  controltest::random_fractions() = {0.25f, 0.75f, 0.5f, 0.25f};
  step(unit);
  EXPECT_EQ(sub_step(unit), 1u);
  EXPECT_EQ(rec.overlap->last().a[1], 0x104700Fu);
  EXPECT_EQ(rec.box->last().a[1], 0u);       // x = -1000 + 4000 / 4
  EXPECT_EQ(rec.box->last().a[2], 1000u);    // y = -2000 + 4000 * 3 / 4
  EXPECT_EQ(rec.box->last().stack[0], static_cast<uint32_t>(-static_cast<int32_t>(kHalfExtent)));
  EXPECT_EQ(rec.box->last().stack[5], 50u);
  step(unit);
  EXPECT_EQ(sub_step(unit), 2u);
  EXPECT_EQ(target_kind(unit), tb::kPoint);
  EXPECT_EQ(f(unit + bu::kTargetBlock + tb::kTarget), 1000.0f);
  EXPECT_EQ(f(unit + bu::kTargetBlock + tb::kPointY), -1000.0f);
  EXPECT_EQ(target_range(unit), 400.0f);
  step(unit);
  EXPECT_EQ(state(unit), 24u);
  mem.write_u8(unit + bu::kBehaviourFlags, bu::kWithinRange);
  step(unit);
  EXPECT_EQ(state(unit), 6u);

  // Or once it comes within the return radius of the point it was making for.
  mem.write_u32(unit + u::kBehaviourState, 24);
  const uint32_t near = scratch(8);
  K(near, 150);
  K(near + 4, 60);
  native(units::setDetour, {unit, 9, game::float_bits(100), near});
  mem.write_u32(unit + bu::kStep, 2);
  mem.write_u8(unit + bu::kBehaviourFlags, 0);
  step(unit);  // 150 + 60 / 2 = 180 away
  EXPECT_EQ(state(unit), 24u);
  K(unit + u::kPosition, 80);
  step(unit);  // 70 + 30 = 100: not below the radius
  EXPECT_EQ(state(unit), 24u);
  K(unit + u::kPosition, 81);
  step(unit);
  EXPECT_EQ(state(unit), 9u);
}

TEST_F(UnitControl, AnEmergingUnitStepsOutWhileItsWayIsFreeAndTakesItsStateWhenClear) {
  const uint32_t unit = computer(0, 0);
  mem.write_u16(unit + u::kGridEntry, 42);
  native(units::startEmerge, {unit, 6});
  EXPECT_EQ(state(unit), 25u);
  EXPECT_NE(flags(unit) & u::kBehaviourHold, 0u);
  // Blocked for the move and for the exit in the first frame, free for both in the second.
  bool blocked = true;
  rec.probe->does([&blocked](uint8_t*, quorl_context* ctx) { game::set_v0(ctx, blocked ? 1 : 0); });
  frame(unit);
  EXPECT_EQ(f(unit + u::kPosition + 4), 0.0f);
  EXPECT_EQ(state(unit), 25u);
  ASSERT_EQ(rec.slide->count(), 1u);
  EXPECT_EQ(rec.slide->last().a[0], unit + u::kBody);
  EXPECT_EQ(rec.slide->last().a[1], 42u);
  EXPECT_EQ(rec.slide->last().a[2], unit + u::kPosition + 8);
  blocked = false;
  control(unit);
  EXPECT_EQ(f(unit + u::kPosition + 4), 5.0f);
  const std::vector<Seen> probes = rec.probe->calls();
  EXPECT_EQ(probes.back().a[1], 0x201008u);
  step(unit);
  EXPECT_EQ(rec.probe->last().a[1], 0x2C7007u);
  EXPECT_EQ(state(unit), 6u);
}

TEST_F(UnitControl, ARectanglePatrolTargetsItsCornersAsSeenPointsSoItStaysAtTheFirst) {
  const float rect[] = {-100, -50, 100, 50};
  for (int i = 0; i < 4; ++i) K(0x80071290 + 4 * i, rect[i]);
  const uint32_t unit = computer(-100, -50);
  enter(unit, 3);
  EXPECT_EQ(mem.read_u16(unit + 0x176), 4);
  EXPECT_EQ(f(unit + 0x178 + 8 * 2), 100.0f);
  EXPECT_EQ(f(unit + 0x178 + 8 * 2 + 4), 50.0f);
  EXPECT_EQ(target_kind(unit), tb::kPoint);
  EXPECT_EQ(target_mode(unit), 1);
  EXPECT_EQ(target_range(unit), 100.0f);
  track(unit);  // at the corner, but a point of mode 1 is never seen
  step(unit);
  EXPECT_EQ(mem.read_u16(unit + 0x174), 0);
  mem.write_u8(unit + bu::kBehaviourFlags, bu::kWithinRange);
  step(unit);
  EXPECT_EQ(mem.read_u16(unit + 0x174), 1);
  EXPECT_EQ(f(unit + bu::kTargetBlock + tb::kTarget), 100.0f);
}

// ---- the drive -------------------------------------------------------------------------------------

TEST_F(UnitControl, AUnitTurnsInPlaceUntilItFacesWithin183) {
  struct Case {
    uint16_t from;
    uint16_t to;
    float distance;
    std::vector<float> speeds;
  };
  const Case cases[] = {
      {0, 0x3000, 100, {0, 0, 0, 3}},     // three turns of 4096, then on its way
      {0, 182, 100, {3}},
      {0, 183, 100, {0, 3}},
      {0xFFFF - 181, 0, 100, {3}},        // 182 the other way
      {0, 0, 0.5f, {0}},                  // too close to the point to move
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const uint32_t unit = computer(0, 0, c.from);
    const uint32_t cmd = command(c.distance, 3, c.to);
    std::vector<float> speeds;
    for (size_t i = 0; i < c.speeds.size(); ++i) {
      native(units::driveByCommand, {unit, cmd});
      speeds.push_back(game::bits_float(rec.move->last().a[1]));
    }
    EXPECT_EQ(speeds, c.speeds);
    EXPECT_EQ(heading(unit), c.to);
  }
}

TEST_F(UnitControl, ABlockedMoveBacksOffThenEasesBackIn) {
  const uint32_t unit = computer(0, 0, 0x1000);
  const uint32_t cmd = command(100, 3, 0x1000);
  rec.move->returns({0x10, 0});
  struct Move {
    float speed;
    uint32_t first, second;
    bool operator==(const Move&) const = default;
  };
  std::vector<Move> moves;
  for (int i = 0; i < 10; ++i) {
    native(units::driveByCommand, {unit, cmd});
    const Seen s = rec.move->last();
    moves.push_back({game::bits_float(s.a[1]), s.a[2], s.a[3]});
    advance();
  }
  const Move normal{3, 0x1000, 0x1000}, back{-0.3f, 0x1000, 0x1000}, eased{1.5f, 0x1000, 0x1000};
  // Blocked at the first frame: reversing while more than 4 of its 8 frames are left, then eased.
  EXPECT_EQ(moves, (std::vector<Move>{normal, back, back, back, eased, eased, eased, eased, normal, normal}));
  EXPECT_EQ(mem.read_u32(unit + bu::kDriveTimer), static_cast<uint32_t>(kStart + 8));
}

TEST_F(UnitControl, TheBodysSpinTurnsTheHeadingAfterTheCommandedTurn) {
  const uint32_t unit = computer(0, 0, 0);
  rec.body_turn->returns(0x0100);
  native(units::driveByCommand, {unit, command(100, 3, 0x0800)});
  EXPECT_EQ(heading(unit), 0x0900);
  EXPECT_EQ(rec.move->last().a[2], 0x0900u);
  EXPECT_EQ(rec.move->last().a[3], 0u);
  EXPECT_EQ(game::bits_float(rec.move->last().a[1]), 0.0f);  // 0x800 left before the turn
}

// ---- the turret and the fire ---------------------------------------------------------------------

TEST_F(UnitControl, ATurretTurns1024AFrameAndFireWaitsUntilItIsWithinReach) {
  mem.write_u32(type + units::unit_type::kTypeFlags, 1);
  const uint32_t unit = computer(0, 0, 0);
  const uint32_t cmd = command(0, 0, 0, 0x1555, 1);  // 30 degrees off the hull
  std::vector<uint32_t> ready;
  std::vector<uint16_t> turret;
  for (int i = 0; i < 6; ++i) {
    ready.push_back(native(units::canFireAtAim, {unit, cmd}));
    turret.push_back(mem.read_u16(unit + u::kTurret));
  }
  // Remaining 5461, 4437, 3413, 2389, 1365 (within 1024 + 364), 341.
  EXPECT_EQ(ready, (std::vector<uint32_t>{0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(turret, (std::vector<uint16_t>{1024, 2048, 3072, 4096, 5120, 0x1555}));
  EXPECT_EQ(heading(unit), 0);
  mem.write_u32(cmd + mc::kAimValid, 0);
  EXPECT_EQ(native(units::canFireAtAim, {unit, cmd}), 0u);

  // Twice the frame time, twice the step.
  K(0x80219488, 2.0f);
  mem.write_u16(unit + u::kTurret, 0);
  native(units::canFireAtAim, {unit, cmd});
  EXPECT_EQ(mem.read_u16(unit + u::kTurret), 2048);
}

TEST_F(UnitControl, WithoutATurretTheHullMustFaceWithin365) {
  const uint32_t unit = computer(0, 0, 0);
  EXPECT_EQ(native(units::canFireAtAim, {unit, command(0, 0, 0, 364, 1)}), 1u);
  EXPECT_EQ(native(units::canFireAtAim, {unit, command(0, 0, 0, 365, 1)}), 0u);
  EXPECT_EQ(native(units::canFireAtAim, {unit, command(0, 0, 0, static_cast<uint16_t>(-364), 1)}), 1u);
}

TEST_F(UnitControl, WeaponsFireInBurstsOrOncePerDecisionByTheirInterval) {
  struct Case {
    int32_t interval;
    float factor;
    int32_t frames;
    std::vector<int32_t> shots;
    uint8_t repeats;
  };
  const Case cases[] = {
      // Short: l = 50 x 0.5 + 75 = 100, h = 100 x 0.4 = 40, a burst window of 60 frames in which
      // the weapon refires at its interval.
      {9, 1, 100, {0, 10, 20, 30, 40, 50, 100}, 2},
      // Long: every interval x factor frames, one shot a decision.
      {30, 0.5f, 45, {0, 15, 30, 45}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    const uint32_t unit = computer(0, 0);
    K(unit + bu::kEngagementRange, 1000);
    K(unit + bu::kMotionScale, c.factor);
    aim_at(unit, 0, 500);
    rec.refire->returns(static_cast<uint32_t>(c.interval));
    std::vector<int32_t> shots;
    for (int32_t t = 0; t <= c.frames; ++t) {
      now(kStart + t);
      const size_t before = fire->count();
      native(units::fireControl, {unit});
      if (fire->count() != before) shots.push_back(t);
    }
    EXPECT_EQ(shots, c.shots);
    EXPECT_EQ(fire->last().a[1], 1u);
    EXPECT_EQ(mem.read_u8(unit + bu::kAimBlock + ab::kRepeat), c.repeats);
    EXPECT_EQ(mem.read_u32(unit + u::kLastShots), static_cast<uint32_t>(kStart + c.frames));
  }
  // An aim beyond the engagement range: no shot, the next decision after the interval.
  const uint32_t unit = computer(0, 0);
  K(unit + bu::kEngagementRange, 1000);
  K(unit + bu::kMotionScale, 0.5f);
  aim_at(unit, 0, 1500);
  rec.refire->returns(30);
  now(kStart);
  const size_t before = fire->count();
  native(units::fireControl, {unit});
  EXPECT_EQ(fire->count(), before);
  EXPECT_EQ(mem.read_u32(unit + bu::kAimBlock + ab::kNextDecision), static_cast<uint32_t>(kStart + 15));
  EXPECT_EQ(mem.read_u32(unit + bu::kAimBlock + ab::kBurstEnd), static_cast<uint32_t>(kStart));
}

TEST_F(UnitControl, TheWeaponChoiceByRangeChanceAndPickUps) {
  const std::pair<uint32_t, float> limits[] = {{0x800717A4, 100}, {0x800717A8, 200}, {0x80071844, 300},
                                               {0x80071848, 400}, {0x800717F4, 500}, {0x800717F8, 600}};
  for (const auto& [a, v] : limits) K(a, v);
  struct Case {
    float chance, d;
    uint32_t p1, p2, draw, weapon;
  };
  const Case cases[] = {
      {0, 999, 15, 17, 1, 1},    // no special weapon: the main gun within range
      {0, 1001, 1, 1, 1, 0},     // beyond the engagement range: no shot
      {1, 100, 15, 0, 1, 12},    // odd draw: pick-up 1 first, within its limit
      {1, 101, 15, 0, 1, 1},
      {1, 200, 17, 0, 1, 14},
      {1, 201, 17, 0, 1, 1},
      {1, 300, 0, 15, 2, 12},    // even draw: pick-up 2 first, with the other limits
      {1, 301, 1, 15, 2, 2},     // ... beyond them the second pick-up
      {1, 450, 0, 15, 1, 12},    // the second pick-up's limits
      {1, 501, 0, 15, 1, 1},
      {1, 600, 17, 17, 2, 14},
      {1, 50, 10, 3, 1, 9},
      {1, 50, 7, 3, 1, 4},       // an unknown pick-up gives nothing
      {0.5f, 50, 2, 0, 1, 1},    // a draw of 0.5 is not below the chance
      {0.51f, 50, 2, 0, 1, 3},
  };
  const uint32_t player = units::player_address(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    const uint32_t unit = computer(0, 0);
    mem.write_u32(unit + u::kOwner, player);
    K(unit + bu::kEngagementRange, 1000);
    K(unit + bu::kMotionExtra, c.chance);
    mem.write_u32(player + units::player_record::kGrants, c.p1);
    mem.write_u32(player + units::player_record::kGrants + 4, c.p2);
    aim_at(unit, 0, c.d);
    rand->returns(c.draw);
    EXPECT_EQ(run(units::kChooseWeapon, {unit}), c.weapon);
  }
  K(0x80071744, 10);
  K(0x80071748, 20);
  EXPECT_EQ(run(units::kPickupWeapon, {15, game::float_bits(10)}), 12u);
  EXPECT_EQ(run(units::kPickupWeapon, {15, game::float_bits(11)}), 0u);
  EXPECT_EQ(run(units::kPickupWeapon, {17, game::float_bits(20)}), 14u);
  EXPECT_EQ(run(units::kPickupWeapon, {2, game::float_bits(1e9f)}), 3u);
}

// ---- the whole frame ---------------------------------------------------------------------------

TEST_F(UnitControl, AFrameOfControlDrivesAlongTheRouteAndFiresWhenAimed) {
  const uint32_t unit = computer(0, 0, 0);
  K(unit + bu::kEngagementRange, 1000);
  // A route of one waypoint ahead, its gate line across the way there.
  const std::vector<uint32_t> route = make_route(unit, 1, false, 0, 300);
  mem.write_u16(unit + bu::kGateWaypoint, static_cast<uint16_t>(route[0]));
  K(unit + bu::kGatePoint, 100);
  K(unit + bu::kGatePoint + 4, 300);
  control(unit);
  ASSERT_EQ(rec.move->count(), 1u);
  EXPECT_EQ(game::bits_float(rec.move->last().a[1]), controltest::kDriveSpeed);
  EXPECT_EQ(rec.move->last().a[2], 0u);
  EXPECT_EQ(f(unit + u::kAimPoint + 4), 0.0f);  // the aim point others use: where it stands
  EXPECT_EQ(fire->count(), 0u);                 // nothing aimed at
  aim_at(unit, 0, 500);
  control(unit);
  EXPECT_EQ(fire->count(), 1u);
  // A dead unit neither moves nor fires.
  mem.write_u32(unit + u::kHitPoints, 0);
  now(kStart + 500);
  control(unit);
  EXPECT_EQ(rec.move->count(), 2u);
  EXPECT_EQ(fire->count(), 1u);
}

TEST_F(UnitControl, AtItsWaypointAUnitStandsAndTurnsToFaceItsAim) {
  struct Case {
    bool aimed;
    std::vector<uint16_t> headings;
  };
  const Case cases[] = {
      {true, {0x1000, 0x2000, 0x3000, 0x4000, 0x4000}},  // towards (500, 0), 4096 a frame
      {false, {0, 0}},                                   // nothing aimed at: it keeps its heading
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aimed);
    const uint32_t unit = computer(0, 0, 0);
    K(unit + u::kAimPoint, 77);
    if (c.aimed) aim_at(unit, 500, 0);
    std::vector<uint16_t> headings;
    for (size_t i = 0; i < c.headings.size(); ++i) {
      control(unit);
      headings.push_back(heading(unit));
      EXPECT_EQ(game::bits_float(rec.move->last().a[1]), 0.0f);
    }
    EXPECT_EQ(headings, c.headings);
    EXPECT_EQ(f(unit + u::kAimPoint), 0.0f);  // where it stands
  }
}

TEST_F(UnitControl, ADirectDriveUnitInAStateWithoutSteeringStandsStill) {
  const uint32_t unit = computer(0, 0, 0x1234);
  mem.write_u32(unit + u::kFlags, mem.read_u32(unit + u::kFlags) | u::kBehaviourHold);
  mem.write_u32(unit + u::kBehaviourState, 6);
  control(unit);
  EXPECT_EQ(rec.move->count(), 0u);
  EXPECT_EQ(heading(unit), 0x1234);
}

TEST_F(UnitControl, ThePadDrivenUnitsAimPointLiesAheadOrAtWhatIsInTheWay) {
  const uint32_t unit = computer(0, 0, 0);
  K(unit + u::kSpeed, 50);  // 500 ahead
  native(units::updateUnitAimPoint, {unit});
  EXPECT_EQ(f(unit + u::kAimPoint + 4), 500.0f);
  box(-50, 300, 50, 400);
  native(units::updateUnitAimPoint, {unit});
  EXPECT_EQ(route_casts.back().margin, 100u);
  EXPECT_EQ(route_casts.back().mask, 0x2C700Fu);
  EXPECT_EQ(f(unit + u::kAimPoint + 4), 200.0f);  // swept by 100, met at 200
}

}  // namespace unit_control_test
}  // namespace
}  // namespace behaviourtest
