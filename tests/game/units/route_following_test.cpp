// Route following in the box world: the gate and when a waypoint counts as reached, shortcuts to a
// waypoint or a target in sight, detours round a unit in the way and the route dropped for
// anything else, the pursuit of an enemy by its flank points, and the gate and the timer from the
// controller's own turn.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "tests/game/units/route_world.h"

namespace {
namespace route_following_test {

using namespace behaviourtest;

constexpr uint32_t kTeamBit = 0x20000000;
constexpr uint32_t kFollowMask = 0x2C700F | kTeamBit;

class RouteFollowing : public RouteTest {
 protected:
  void SetUp() override {
    RouteTest::SetUp();
    mem.write_u32(units::player_record::kTable + units::behaviour_player::kTeamBit, kTeamBit);
  }
  void place(uint32_t index, float x, float y) {
    K(node(index) + r::kX, x);
    K(node(index) + r::kY, y);
  }
  void move(uint32_t unit, float x, float y) {
    K(unit + u::kPosition, x);
    K(unit + u::kPosition + 4, y);
  }
  uint16_t gate_of(uint32_t unit) { return mem.read_u16(unit + bu::kGateWaypoint); }
  Point gate_point(uint32_t unit) {
    return {mem.read_f32(unit + bu::kGatePoint), mem.read_f32(unit + bu::kGatePoint + 4)};
  }
  uint16_t look_ahead(uint32_t unit) { return mem.read_u16(unit + bu::kLookAhead); }
  void expect_cast_to(size_t i, Point to, const char* label) {
    ASSERT_LT(i, route_casts.size()) << label;
    EXPECT_NEAR(route_casts[i].to.x, to.x, 1e-3) << label;
    EXPECT_NEAR(route_casts[i].to.y, to.y, 1e-3) << label;
  }
  // The direct route the follower builds: one waypoint in sight of the goal, then its end node.
  void expect_direct(uint32_t unit, Point p, float cost) {
    const std::vector<uint32_t> nodes = chain(unit);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_NEAR(position(nodes[0]).x, p.x, 1e-3);
    EXPECT_NEAR(position(nodes[0]).y, p.y, 1e-3);
    EXPECT_EQ(search_state(nodes[0]), 3u);
    const uint32_t end = next(nodes[0]);
    ASSERT_EQ(kind(end), r::kEnd);
    EXPECT_EQ(route_end(unit), node(end));
    EXPECT_NEAR(mem.read_f32(node(end) + r::kRouteCost), cost, 1e-2);
    EXPECT_EQ(count(unit), 2u);
    EXPECT_EQ(gate_of(unit), nodes[0]);
    expect_sound(unit);
  }
};

TEST_F(RouteFollowing, AWaypointIsReachedOnceTheUnitCrossesItsGateOrComesNearIt) {
  // Apart per case: A of the low-x case and K of the last one.
  K(0x80071264, 0);
  K(0x8007127C, 60);
  const uint32_t me = planner(0, -200);
  const std::vector<uint32_t> route = make_route(me, 2, true);  // (0, 0), (10, 0), the end
  EXPECT_EQ(native(units::gateWaypointPosition, {me}), 0u);      // the gate is someone else's
  native(units::advanceRouteGate, {me});
  EXPECT_EQ(gate_of(me), route[0]);
  EXPECT_EQ(native(units::gateWaypointPosition, {me}), node(route[0]) + r::kX);
  // Square to the approach, the unit on side 1: the line y = 0.
  EXPECT_FLOAT_EQ(gate_point(me).x, 200);
  EXPECT_FLOAT_EQ(gate_point(me).y, 0);

  struct Case {
    float x, y;
    uint32_t reached;
  } const cases[] = {
      {500, 1, 1},   {500, 0, 1},  {500, -1, 0},  // past or on the line however far; before it not
      {10, -25, 1},  {12, -25, 0},                // 25 + 10 / 2, 25 + 12 / 2 against 30
      {-12, -25, 1}, {-12, -31, 0},               // the low-x case: no share of the smaller
      {50, -10, 1},  {58, -10, 0},                // x the larger: 50 + 5, 58 + 5 against 60
  };
  const uint32_t p = node(route[0]) + r::kX;
  for (const Case& c : cases) {
    move(me, c.x, c.y);
    EXPECT_EQ(native(units::waypointReached, {me, p}), c.reached) << c.x << ", " << c.y;
  }
  EXPECT_EQ(native(units::waypointReached, {me, 0}), 1u);

  // Reached: the route moves on and the gate follows.
  move(me, 500, 1);
  native(units::advanceRouteGate, {me});
  EXPECT_EQ(root(me), route[1]);
  EXPECT_EQ(gate_of(me), route[1]);
  EXPECT_FLOAT_EQ(mem.read_f32(me + bu::kRouteStart), 0);
  EXPECT_FLOAT_EQ(gate_point(me).x, 9);
  EXPECT_FLOAT_EQ(gate_point(me).y, 490);
  EXPECT_EQ(native(units::syncRouteGate, {me}), node(route[1]) + r::kX);
  expect_sound(me);
  // Blocked at the start: the gate is let go.
  mem.write_u32(me + bu::kRouteStatus, 2);
  native(units::followUnitRoute, {me});
  EXPECT_EQ(gate_of(me), 0u);
}

TEST_F(RouteFollowing, ASecondWaypointInSightIsTakenAtOnceAndAShortcutToTheTargetAimsAtItLive) {
  const uint32_t me = planner(0, -200);
  auto route_of_two = [&] {
    native(units::clearUnitRoute, {me});
    const std::vector<uint32_t> nodes = make_route(me, 2, true);
    place(nodes[0], -150, 0);
    place(nodes[1], 0, 300);
    native(units::advanceRouteGate, {me});
    return nodes;
  };
  // Clear: the first waypoint goes in this frame.
  std::vector<uint32_t> nodes = route_of_two();
  EXPECT_EQ(native(units::tryRouteShortcut, {me}), 1u);
  EXPECT_EQ(route_casts.back().mask, kFollowMask);
  EXPECT_EQ(route_casts.back().margin, kRadius);
  expect_cast_to(route_casts.size() - 1, {0, 300}, "the second waypoint");
  EXPECT_EQ(root(me), nodes[1]);
  EXPECT_EQ(gate_of(me), nodes[1]);
  EXPECT_EQ(look_ahead(me), nodes[1]);
  EXPECT_EQ(kind(nodes[0]), r::kFree);
  EXPECT_EQ(count(me), 2u);
  expect_sound(me);

  // Blocked by something else: the route stays, its second waypoint looked at.
  nodes = route_of_two();
  const size_t wall = box(-40, 0, 40, 40);
  EXPECT_EQ(native(units::tryRouteShortcut, {me}), 0u);
  EXPECT_EQ(root(me), nodes[0]);
  EXPECT_EQ(look_ahead(me), nodes[1]);
  boxes.erase(boxes.begin() + static_cast<long>(wall));

  // Before the end node with a unit target: the live target point.
  const uint32_t enemy = unit({.owner = 1, .x = 50, .y = 400});
  aim_point_at(enemy, 50, 400);
  unit_target(me, enemy, 10, 1);
  nodes = route_of_two();
  EXPECT_EQ(native(units::tryRouteShortcut, {me}), 1u);
  expect_cast_to(route_casts.size() - 1, {50, 400}, "the target");
  EXPECT_EQ(root(me), nodes[1]);

  // An item target likewise.
  const uint32_t thing = item(-60, 420);
  native(units::setItemTarget, {me, thing, game::float_bits(10), 1});
  nodes = route_of_two();
  EXPECT_EQ(native(units::tryRouteShortcut, {me}), 1u);
  expect_cast_to(route_casts.size() - 1, {-60, 420}, "the item");
  unit_target(me, enemy, 10, 1);

  // Blocked by the target alone: a direct route to it.
  nodes = route_of_two();
  const uint32_t serial = mem.read_u32(mem.read_u32(enemy + u::kProcess));
  mem.write_u32(me + bu::kGoalSerial, serial);
  boxes.push_back({30, 380, 70, 420, mem.read_u32(enemy + u::kProcess), 9, 0});
  EXPECT_EQ(native(units::tryRouteShortcut, {me}), 0u);
  expect_direct(me, {50, 400}, octagonal(0, -200, 50, 400));

  // Narrow clearance: back to the full one once the unit's footprint is free.
  mem.write_u8(me + bu::kBehaviourFlags, bu::kNarrow);
  const size_t crowd = box(-30, -230, 30, -170);  // round the unit itself
  EXPECT_EQ(native(units::tryRouteShortcut, {me}), 0u);
  EXPECT_EQ(route_casts.back().margin, kRadius);
  EXPECT_NE(root(me), 0u);
  EXPECT_EQ(events(me) & bu::kNarrow, bu::kNarrow);
  boxes.erase(boxes.begin() + static_cast<long>(crowd));
  EXPECT_EQ(native(units::tryRouteShortcut, {me}), 0u);
  EXPECT_EQ(root(me), 0u);
  EXPECT_EQ(events(me) & bu::kNarrow, 0);
  expect_sound(me);
}

TEST_F(RouteFollowing, AUnitInTheWayIsPassedByADetourOnItsNearSideAndAnythingElseDropsTheRoute) {
  box(-50, -50, 50, 50, 0, units::behaviour::kUnitKind);  // a unit's box
  const float o = 50 + kRadius + kEdgeExtra;
  struct Case {
    const char* label;
    Point unit, waypoint;
    std::vector<Point> tried;  // after the cast to the waypoint
  } const cases[] = {
      // On side 1 of the low-x side's A -> B: A at once.
      {"side 1", {-100, -300}, {60, 300}, {{-o, -o}}},
      // Otherwise B first, which the box blocks, then A.
      {"side 2", {0, -300}, {0, 300}, {{-o, o}, {-o, -o}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const uint32_t me = planner(c.unit.x, c.unit.y);
    const std::vector<uint32_t> nodes = make_route(me, 1, true);
    place(nodes[0], c.waypoint.x, c.waypoint.y);
    native(units::advanceRouteGate, {me});
    const size_t first = route_casts.size();
    EXPECT_EQ(native(units::checkWayToWaypoint, {me}), 1u);
    ASSERT_EQ(route_casts.size(), first + 1 + c.tried.size());
    expect_cast_to(first, c.waypoint, "the way");
    for (size_t i = 0; i < c.tried.size(); ++i) expect_cast_to(first + 1 + i, c.tried[i], "a detour point");
    const uint32_t detour = root(me);
    EXPECT_NEAR(position(detour).x, -o, 1e-3);
    EXPECT_NEAR(position(detour).y, -o, 1e-3);
    EXPECT_EQ(search_state(detour), 2u);
    EXPECT_EQ(mem.read_u8(node(detour) + r::kSideRef + units::side_ref::kSide), 1u);  // the side met
    EXPECT_EQ(mem.read_u16(node(detour) + r::kSideRef + units::side_ref::kEntry), boxes[0].entry);
    EXPECT_EQ(next(detour), nodes[0]);
    EXPECT_EQ(count(me), 3u);
    EXPECT_EQ(gate_of(me), detour);
    expect_sound(me);
    native(units::clearUnitRoute, {me});
  }

  // A route at the length limit keeps its first 64 with the detour in front.
  const uint32_t me = planner(0, -300);
  const std::vector<uint32_t> nodes = make_route(me, 63, true, 0, 300);
  native(units::advanceRouteGate, {me});
  EXPECT_EQ(native(units::checkWayToWaypoint, {me}), 1u);
  const std::vector<uint32_t> kept = chain(me);
  ASSERT_EQ(kept.size(), 64u);
  EXPECT_EQ(std::vector<uint32_t>(kept.begin() + 1, kept.end()), std::vector<uint32_t>(nodes.begin(), nodes.end() - 1));
  EXPECT_EQ(next(kept.back()), 0u);
  EXPECT_EQ(count(me), 64u);
  EXPECT_EQ(route_end(me), 0u);
  expect_sound(me);

  // Something else in the way: the route goes, and the next behaviour step plans again.
  native(units::clearUnitRoute, {me});
  boxes.clear();
  box(-50, -50, 50, 50);
  make_route(me, 1, true, 0, 300);
  native(units::advanceRouteGate, {me});
  native(units::followRouteStep, {me});
  EXPECT_EQ(root(me), 0u);
  expect_sound(me);
  rand->returns(0);
  point_target(me, 0, 300, 10, 1);
  native(units::updateUnitRoute, {me});
  EXPECT_GE(chain(me).size(), 3u);
  expect_sound(me);
}

class Pursuit : public RouteFollowing {
 protected:
  void SetUp() override {
    RouteFollowing::SetUp();
    vec = &fake(units::behaviour::kVec2FromAngle, "vec2FromAngle").does([](uint8_t* rdram, quorl_context* ctx) {
      const uint32_t out = quorl::arg_u32(ctx, quorl::r_a0);
      const float length = game::bits_float(quorl::arg_u32(ctx, quorl::r_a1));
      const double a = static_cast<int16_t>(quorl::arg_u32(ctx, quorl::r_a2)) * (2 * M_PI / 65536.0);
      game::wrf(rdram, out, length * static_cast<float>(std::sin(a)));
      game::wrf(rdram, out + 4, length * static_cast<float>(std::cos(a)));
    });
    enemy = unit({.owner = 1, .x = 0, .y = 0});
    // Heading and turret add up to a whole turn.
    mem.write_u16(enemy + u::kHeading, 0x0100);
    mem.write_u16(enemy + u::kTurret, 0xFF00);
  }
  uint32_t hunter(float x, float y) {
    const uint32_t me = planner(x, y);
    unit_target(me, enemy, 10, 1);
    mem.write_u8(me + bu::kBehaviourFlags, bu::kWithinRange | bu::kVisible);
    return me;
  }
  static Point flank(int16_t turn) {
    const double a = turn * (2 * M_PI / 65536.0);
    return {kFlankLength * static_cast<float>(std::sin(a)), kFlankLength * static_cast<float>(std::cos(a))};
  }
  Recorder* vec = nullptr;
  uint32_t enemy = 0;
  const Point left = flank(-0x4B60), right = flank(0x4B60);  // round the enemy's heading
};

TEST_F(Pursuit, TheUnitGoesForTheClearFlankPointNearerItsWayAhead) {
  // From low x the left flank point is the nearer; from straight below they tie and the right goes
  // first.
  struct Case {
    const char* label;
    Point at;
    bool block_left, block_right;
    std::vector<Point> tried;
    bool right;
  } const cases[] = {
      {"nearer", {-100, -400}, false, false, {left}, false},
      {"nearer blocked", {-100, -400}, true, false, {left, right}, true},
      {"tie", {0, -400}, false, false, {right}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    boxes.clear();
    if (c.block_left) box(left.x - 5, left.y - 5, left.x + 5, left.y + 5);
    if (c.block_right) box(right.x - 5, right.y - 5, right.x + 5, right.y + 5);
    const uint32_t me = hunter(c.at.x, c.at.y);
    const size_t first = route_casts.size(), angles = vec->count();
    EXPECT_EQ(native(units::approachTargetUnit, {me}), 1u);
    ASSERT_EQ(route_casts.size(), first + c.tried.size());
    for (size_t i = 0; i < c.tried.size(); ++i) {
      expect_cast_to(first + i, c.tried[i], "a flank point");
      EXPECT_EQ(route_casts[first + i].margin, kHalfExtent);
      EXPECT_EQ(route_casts[first + i].mask, kFollowMask);
    }
    const std::vector<Seen> v = vec->calls();
    ASSERT_EQ(v.size(), angles + 3);
    EXPECT_EQ(v[angles].a[2], 0x10000u - 0x4B60);
    EXPECT_EQ(v[angles + 1].a[2], 0x4B60u);
    const Point p = c.right ? right : left;
    expect_direct(me, p, octagonal(c.at.x, c.at.y, p.x, p.y));
    native(units::clearUnitRoute, {me});
  }
}

TEST_F(Pursuit, ARouteEndingNearTheFlankPointStaysAndNoClearFlankPointLetsTheGateGo) {
  uint32_t me = hunter(-100, -400);
  // A complete route whose last waypoint is within reach of the point: kept.
  const std::vector<uint32_t> nodes = make_route(me, 2, true, left.x - 40 - 10, left.y);
  EXPECT_EQ(native(units::approachTargetUnit, {me}), 1u);
  EXPECT_EQ(chain(me), std::vector<uint32_t>(nodes.begin(), nodes.end() - 1));
  // Farther off: replaced.
  K(node(nodes[1]) + r::kX, left.x - 60);
  EXPECT_EQ(native(units::approachTargetUnit, {me}), 1u);
  expect_direct(me, left, octagonal(-100, -400, left.x, left.y));

  // Both flank points blocked: the gate goes, and so does the no-route flag.
  box(left.x - 5, left.y - 5, left.x + 5, left.y + 5);
  box(right.x - 5, right.y - 5, right.x + 5, right.y + 5);
  mem.write_u8(me + bu::kBehaviourFlags, bu::kWithinRange | bu::kVisible | bu::kNoCompleteRoute);
  EXPECT_EQ(native(units::approachTargetUnit, {me}), 0u);
  native(units::followUnitRoute, {me});
  EXPECT_EQ(gate_of(me), 0u);
  EXPECT_EQ(events(me), bu::kWithinRange | bu::kVisible);

  // Not a pursuit: no flank point is even looked at.
  boxes.clear();
  struct Case {
    const char* label;
    std::function<void()> spoil;
  } const cases[] = {
      {"not visible", [&] { mem.write_u8(me + bu::kBehaviourFlags, bu::kWithinRange); }},
      {"a point target", [&] { point_target(me, 0, 0, 10, 1); }},
      {"a type that never flanks",
       [&] { mem.write_u32(units::unit_type::kTable + units::unit_type::kTypeFlags, 0x100); }},
      {"a dead target", [&] { mem.write_u32(enemy + u::kFlags, 0); }},
      {"another zone", [&] { mem.write_u8(enemy + u::kZone, 2); }},
      {"an ally", [&] { mem.write_u32(enemy + u::kOwner, units::player_record::kTable); }},
  };
  for (const Case& c : cases) {
    me = hunter(-100, -400);
    c.spoil();
    const size_t casts = route_casts.size();
    EXPECT_EQ(native(units::approachTargetUnit, {me}), 0u) << c.label;
    EXPECT_EQ(route_casts.size(), casts) << c.label;
    mem.write_u32(units::unit_type::kTable + units::unit_type::kTypeFlags, 0);
    mem.write_u32(enemy + u::kFlags, u::kAlive);
    mem.write_u8(enemy + u::kZone, 0);
    mem.write_u32(enemy + u::kOwner, units::player_record::kTable + units::player_record::kBytes);
  }
}

TEST_F(RouteFollowing, TheControllersTurnPointsTheGateAtTheNewRouteAndRunsTheTimer) {
  fake(units::kPlayerOrderStep, "func_80086A20");
  mem.write_u8(units::behaviour::kPlayerCount, 2);
  native(units::buildUnitPairTable);
  const uint32_t me = planner(0, -500);
  K(units::player_record::kTable + units::behaviour_player::kRallyPoints, 0);
  K(units::player_record::kTable + units::behaviour_player::kRallyPoints + 4, 300);
  enter(me, 28);
  native(units::setUnitBehaviourTimer, {me, 2});
  now(kStart + 120);
  for (int frame = 0; frame < 4; ++frame) update();
  const std::vector<uint32_t> nodes = chain(me);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(gate_of(me), nodes[0]);
  EXPECT_FLOAT_EQ(gate_point(me).x, 800);  // square to the way up from the unit
  EXPECT_FLOAT_EQ(gate_point(me).y, 300);
  EXPECT_EQ(mem.read_u32(me + bu::kTimer), 3u);
  EXPECT_EQ(mem.read_u32(me + bu::kTimer + 4), static_cast<uint32_t>(kStart + 150));
}

}  // namespace route_following_test
}  // namespace
