// The route planner in a small box world: straight lines, rounding a box by the nearer corner or
// the random one, the open list's order, the length cap, the obstacles that stop planning, when a
// new search starts, a pool that runs dry, the search budget of one behaviour step, dropping the
// route's first waypoint, trimming the trail, and planning from the controller's own turn.
#include <gtest/gtest.h>

#include <vector>

#include "tests/game/units/route_world.h"

namespace {
namespace route_planner_test {

using namespace behaviourtest;

class RoutePlanner : public RouteTest {
 protected:
  // The search of updateUnitRoute step by step from the route start and goal in place, the pool
  // checked after every step.
  void search(uint32_t unit) {
    native(units::startRouteSearch, {unit});
    expect_sound(unit);
    for (int i = 0; i < 100 && mem.read_u32(unit + bu::kRouteEnd) == 0; ++i) {
      const uint32_t more = native(units::routeSearchStep, {unit});
      expect_sound(unit);
      if (more == 0) break;
    }
    native(units::finishRouteSearch, {unit});
    expect_sound(unit);
  }
  void plan(uint32_t unit) { native(units::updateUnitRoute, {unit}); }
  void expect_at(uint32_t index, Point p, const char* label) {
    EXPECT_NEAR(position(index).x, p.x, 1e-3) << label;
    EXPECT_NEAR(position(index).y, p.y, 1e-3) << label;
  }
};

TEST_F(RoutePlanner, AClearLineGivesNoRouteWithinTheClearanceAndOneWaypointToTheGoalBeyondIt) {
  const uint32_t me = planner(0, -500);
  const int free_before = free_nodes();
  // Within the clearance of a clear line: nothing.
  point_target(me, 0, -485, 10, 1);
  plan(me);
  EXPECT_EQ(root(me), 0u);
  EXPECT_EQ(free_nodes(), free_before);
  EXPECT_EQ(events(me) & bu::kNoCompleteRoute, bu::kNoCompleteRoute);
  ASSERT_EQ(route_casts.size(), 2u);  // the point target's own cast, then the route's
  EXPECT_EQ(route_casts[1].mask, 0x87007u);
  EXPECT_EQ(route_casts[1].margin, kRadius);
  EXPECT_EQ(route_casts[1].ignore, mem.read_u32(me + u::kProcess));

  // Beyond it, to an enemy whose own box is on the line: a hit on the goal object is no obstacle.
  const uint32_t enemy = unit({.owner = 1, .x = 0, .y = -300});
  aim_point_at(enemy, 0, -300);
  boxes.push_back({-30, -330, 30, -270, mem.read_u32(enemy + u::kProcess), 7, 0});
  unit_target(me, enemy, 10, 1);
  goal(me, 0, -300);
  const uint32_t serial = mem.read_u32(mem.read_u32(enemy + u::kProcess));
  mem.write_u32(me + bu::kGoalSerial, serial);
  native(units::startRouteSearch, {me});
  ASSERT_NE(root(me), 0u);
  EXPECT_EQ(search_state(root(me)), 3u);
  expect_at(root(me), {0, -300}, "the waypoint");
  EXPECT_EQ(count(me), 1u);
  EXPECT_EQ(route_end(me), 0u);

  native(units::clearUnitRoute, {me});
  mem.write_u32(me + bu::kGoalSerial, 0);
  plan(me);
  EXPECT_EQ(mem.read_u32(me + bu::kGoalSerial), serial);
  const std::vector<uint32_t> nodes = chain(me);
  ASSERT_EQ(nodes.size(), 1u);
  const uint32_t end = next(nodes[0]);
  ASSERT_EQ(kind(end), r::kEnd);
  EXPECT_EQ(route_end(me), node(end));
  EXPECT_EQ(parent(end), nodes[0]);
  EXPECT_FLOAT_EQ(mem.read_f32(node(end) + r::kRouteCost), 200);
  EXPECT_EQ(count(me), 2u);
  EXPECT_EQ(mem.read_u16(me + bu::kRouteCountAfter), 2u);
  EXPECT_EQ(events(me) & bu::kNoCompleteRoute, 0);
  EXPECT_EQ(status(me), 0u);
  expect_sound(me);
}

TEST_F(RoutePlanner, ABoxIsRoundedByTheCornerNearerTheGoalUnlessTheDrawSaysOtherwise) {
  box(-100, -100, 100, 100);
  const float c = 100 + kRadius + kEdgeExtra;  // the corners, pushed out by the clearance
  struct Case {
    float goal_x;
    uint32_t draw;
    bool right;  // round by the corners of high x
  } const cases[] = {
      {-50, 0x10, false}, {50, 0x10, true},  // (r & 3) is not 3: the nearer corner
      {-50, 0x7, true},   {50, 0x3, false},  // (r & 3) is 3: bit 0x4 sends it round the high-x side
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "goal x " << k.goal_x << ", draw " << k.draw);
    const uint32_t me = planner(0, -500);
    rand->returns(k.draw);
    const size_t draws = rand->count();
    goal(me, k.goal_x, 500);
    search(me);
    EXPECT_EQ(rand->count(), draws + 1);
    const float side = k.right ? c : -c;
    const std::vector<uint32_t> nodes = chain(me);
    ASSERT_EQ(nodes.size(), 4u);
    // The contact point on the box's low side, pulled back toward the start.
    const float t = (-100.0f - kRadius + 500.0f) / 1000.0f;
    const float hit_x = k.goal_x * t;
    expect_at(nodes[0], {hit_x - hit_x * kPullBack / (500.0f - 100.0f - kRadius), -100.0f - kRadius - kPullBack},
              "contact");
    EXPECT_EQ(search_state(nodes[0]), 0u);
    expect_at(nodes[1], {side, -c}, "first corner");
    expect_at(nodes[2], {side, c}, "second corner");
    expect_at(nodes[3], {k.goal_x, 500}, "goal");
    const uint8_t way = k.right ? 1 : 2;
    EXPECT_EQ(search_state(nodes[1]), way);
    EXPECT_EQ(search_state(nodes[2]), way);
    EXPECT_EQ(search_state(nodes[3]), 3u);
    const uint32_t end = next(nodes[3]);
    ASSERT_EQ(kind(end), r::kEnd);
    EXPECT_EQ(route_end(me), node(end));
    EXPECT_EQ(count(me), 5u);
    for (size_t i = 1; i < nodes.size(); ++i) EXPECT_EQ(parent(nodes[i]), nodes[i - 1]);
    // The cost is the path's length, leg by leg from the start.
    const Point p0 = position(nodes[0]);
    const float legs = octagonal(p0.x, p0.y, 0, -500) + octagonal(side, -c, p0.x, p0.y) +
                       octagonal(side, c, side, -c) + octagonal(k.goal_x, 500, side, c);
    EXPECT_NEAR(mem.read_f32(node(end) + r::kRouteCost), legs, 1e-2);
    native(units::clearUnitRoute, {me});
    expect_sound(me);
  }
}

TEST_F(RoutePlanner, TheOpenListTakesTheLowestKeyFirstAndEqualKeysInTheOrderTheyCameIn) {
  const uint32_t me = planner(0, 0);
  const float keys[] = {5, 3, 5, 3, 7, 5};
  std::vector<uint32_t> forks;
  for (float k : keys) {
    const uint32_t f = take(r::kFork);
    K(node(f) + r::kKey, k);
    native(units::openListInsert, {me, f});
    forks.push_back(f);
  }
  const uint32_t out = scratch(4);
  std::vector<uint32_t> popped;
  for (size_t i = 0; i < forks.size(); ++i) {
    const uint32_t f = native(units::openListPop, {me, out});
    EXPECT_EQ(mem.read_u32(out), node(f));
    EXPECT_EQ(mem.read_u16(node(f) + r::kNextOpen), 0u);
    popped.push_back(f);
  }
  EXPECT_EQ(popped, (std::vector<uint32_t>{forks[1], forks[3], forks[0], forks[2], forks[5], forks[4]}));
  mem.write_u32(out, 0xAAAA);
  EXPECT_EQ(native(units::openListPop, {me, out}), 0u);
  EXPECT_EQ(mem.read_u32(out), 0xAAAAu);
  EXPECT_EQ(native(units::openListPop, {me, 0}), 0u);
}

TEST_F(RoutePlanner, AFinishedRouteKeepsItsFirst64Nodes) {
  const uint32_t me = planner(0, 0);
  make_route(me, 64, false);
  native(units::finishRouteSearch, {me});
  EXPECT_EQ(chain(me).size(), 64u);  // at the limit nothing goes
  EXPECT_EQ(count(me), 64u);

  for (int waypoints : {64, 70}) {
    native(units::clearUnitRoute, {me});
    const std::vector<uint32_t> nodes = make_route(me, waypoints, true);
    native(units::finishRouteSearch, {me});
    const std::vector<uint32_t> kept = chain(me);
    EXPECT_EQ(kept, std::vector<uint32_t>(nodes.begin(), nodes.begin() + 64)) << waypoints;
    EXPECT_EQ(next(kept.back()), 0u) << waypoints;
    EXPECT_EQ(count(me), 64u) << waypoints;
    // Its end node went with the cut, so the route is not complete any more.
    EXPECT_EQ(route_end(me), 0u) << waypoints;
    expect_sound(me);
  }
}

TEST_F(RoutePlanner, AForksKeyIsItsCostFromTheStartPlusItsEstimateToTheGoal) {
  // The estimate's A by case: x the larger with a positive difference, y the larger, negative.
  K(0x800711A4, 2);
  K(0x800711A8, 4);
  K(0x800711AC, 0);
  const uint32_t me = planner(0, -500);
  goal(me, 0, 0);
  // The start, a contact at (0, -300) with a fork below, a branch to (-200, -300), a fork below it.
  const uint32_t contact = make_route(me, 1, false, 0, -300)[0];
  const uint32_t f1 = take(r::kFork), w = take(r::kWaypoint), f2 = take(r::kFork);
  mem.write_u16(node(contact) + r::kNext, static_cast<uint16_t>(f1));
  mem.write_u16(node(f1) + r::kParent, static_cast<uint16_t>(contact));
  mem.write_u16(node(f1) + r::kBranch2, static_cast<uint16_t>(w));
  mem.write_u16(node(w) + r::kParent, static_cast<uint16_t>(f1));
  mem.write_u16(node(w) + r::kNext, static_cast<uint16_t>(f2));
  mem.write_u16(node(f2) + r::kParent, static_cast<uint16_t>(w));
  K(node(w) + r::kX, -200);
  K(node(w) + r::kY, -300);
  struct Case {
    Point goal;
    float estimate_a;  // applies to the fork's waypoint at (-200, -300)
  } const cases[] = {
      {{-400, -350}, 2},  // x larger (200 > 50), the smaller difference 50 positive
      {{-250, -600}, 4},  // y larger, positive
      {{0, -250}, 0},     // x larger, the smaller difference -50 negative
  };
  for (const Case& c : cases) {
    goal(me, c.goal.x, c.goal.y);
    native(units::scoreFork, {me, node(f1)});
    EXPECT_FLOAT_EQ(mem.read_f32(node(f1) + r::kCost), 200);  // the start to the contact
    native(units::scoreFork, {me, node(f2)});
    EXPECT_FLOAT_EQ(mem.read_f32(node(f2) + r::kCost), 400);  // on from the first fork's cost
    const float dx = -200 - c.goal.x, dy = -300 - c.goal.y;
    const float estimate = units::octagonal_distance(dx, dy, c.estimate_a, 2);
    EXPECT_FLOAT_EQ(mem.read_f32(node(f2) + r::kKey), 400 + estimate) << c.goal.x << ", " << c.goal.y;
  }
}

TEST_F(RoutePlanner, AnotherBoxOnTheWayRoundIsRoundedFromWhereTheWayMeetsIt) {
  K(0x80071120, 15);  // the pull-back of a corner's way, apart from the first cast's
  box(-100, -100, 100, 100);
  box(-160, -20, -140, 20);  // beside the first box's low-x side
  const uint32_t me = planner(0, -500);
  rand->returns(0);
  goal(me, -50, 500);
  search(me);
  const std::vector<uint32_t> nodes = chain(me);
  ASSERT_EQ(nodes.size(), 6u);
  const float c1 = 100 + kRadius + kEdgeExtra, c2x = 140 + kRadius + kEdgeExtra, c2y = 20 + kRadius + kEdgeExtra;
  expect_at(nodes[1], {-c1, -c1}, "the first box's corner");
  expect_at(nodes[2], {-c1, -20 - kRadius - 15}, "where the way meets the second box, pulled back");
  expect_at(nodes[3], {-c2x - 20, -c2y}, "the second box's corners");
  expect_at(nodes[4], {-c2x - 20, c2y}, "the second box's corners");
  expect_at(nodes[5], {-50, 500}, "goal");
  const std::vector<uint8_t> states = {0, 2, 18, 2, 2, 3};
  for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(search_state(nodes[i]), states[i]) << i;
  EXPECT_EQ(mem.read_u16(node(nodes[2]) + r::kSideRef + units::side_ref::kEntry), boxes[1].entry);
  EXPECT_NE(route_end(me), 0u);
}

TEST_F(RoutePlanner, AnObstacleThatStopsPlanningNarrowsTheClearanceAtTheStartAndDropsTheRouteLater) {
  // Across the line for the full clearance only.
  const size_t wall = box(15, -300, 100, -250, 7);
  const uint32_t me = planner(0, -500);
  const int free_before = free_nodes();
  goal(me, 0, 0);
  native(units::startRouteSearch, {me});
  EXPECT_EQ(status(me), 2u);
  EXPECT_EQ(root(me), 0u);
  EXPECT_EQ(free_nodes(), free_before);

  // Blocked at the start: nothing until the status goes.
  const size_t casts = route_casts.size();
  point_target(me, 0, 0, 10, 1);
  const size_t target_casts = route_casts.size() - casts;
  plan(me);
  EXPECT_EQ(route_casts.size(), casts + target_casts);
  EXPECT_EQ(status(me), 2u);

  // The behaviour step meets it itself: narrow clearance from now on, and no route.
  mem.write_u32(me + bu::kRouteStatus, 0);
  plan(me);
  EXPECT_EQ(status(me), 0u);
  EXPECT_EQ(events(me) & bu::kNarrow, bu::kNarrow);
  EXPECT_EQ(root(me), 0u);
  EXPECT_EQ(route_casts.back().margin, kRadius);
  plan(me);
  EXPECT_EQ(route_casts.back().margin, kHalfExtent);
  ASSERT_NE(root(me), 0u);
  EXPECT_NE(route_end(me), 0u);

  // Met while rounding a box: the whole route goes and the status says so.
  native(units::clearUnitRoute, {me});
  boxes.erase(boxes.begin() + static_cast<long>(wall));
  box(-100, -100, 100, 100);
  const size_t stop = box(-90, -200, -60, -140, 7);  // on the way to the low-x corner
  const uint32_t other = planner(0, -500);
  rand->returns(0);
  point_target(other, -50, 500, 10, 1);
  const int free_now = free_nodes();
  plan(other);
  EXPECT_EQ(status(other), 1u);
  EXPECT_EQ(root(other), 0u);
  EXPECT_EQ(count(other), 0u);
  EXPECT_EQ(free_nodes(), free_now);
  // A later search that leaves a root clears it.
  boxes.erase(boxes.begin() + static_cast<long>(stop));
  plan(other);
  EXPECT_NE(root(other), 0u);
  EXPECT_EQ(status(other), 0u);
  expect_sound(other);
}

TEST_F(RoutePlanner, ANewSearchStartsWhenTheTargetMovedAwayOrTheLastOneIsStillShort) {
  const uint32_t me = planner(0, -500);
  const uint32_t target = scratch(8);
  struct Case {
    const char* label;
    float target_y;
    uint8_t flags;
    int waypoints;  // 0: no route
    bool end;
    uint32_t expected;
  } const cases[] = {
      {"no route", 10, 0, 0, false, 1},
      {"pursuit mode", 10, bu::kWithinRange, 0, false, 0},
      {"near the old goal", 10, 0, 3, true, 0},
      {"moved off by a quarter of the way", 200, 0, 3, true, 1},
      {"no end and only two nodes", 10, 0, 2, false, 1},
      {"no end and three nodes", 10, 0, 3, false, 0},
      {"no end, two nodes, nothing to be found", 10, bu::kNoCompleteRoute, 2, false, 0},
      {"pursuit mode with a route", 800, bu::kWithinRange, 3, true, 0},
  };
  for (const Case& c : cases) {
    native(units::clearUnitRoute, {me});
    if (c.waypoints != 0) make_route(me, c.waypoints, c.end);
    goal(me, 0, 0);
    K(target, 0);
    K(target + 4, c.target_y);
    mem.write_u8(me + bu::kBehaviourFlags, c.flags);
    EXPECT_EQ(native(units::routeNeedsReplan, {me, target}), c.expected) << c.label;
    EXPECT_EQ(native(units::routeNeedsReplan, {me, 0}), 0u) << c.label;
  }
  // In pursuit mode the behaviour step leaves the route as it is wherever the target goes.
  const std::vector<uint32_t> before = chain(me);
  point_target(me, 900, 900, 10, 1);
  mem.write_u8(me + bu::kBehaviourFlags, bu::kWithinRange);
  const size_t casts = route_casts.size();
  plan(me);
  EXPECT_EQ(route_casts.size(), casts);
  EXPECT_EQ(chain(me), before);
  EXPECT_FLOAT_EQ(mem.read_f32(me + bu::kRouteGoal + 4), 0);
}

TEST_F(RoutePlanner, ARunDryPoolEndsTheSearchWithAChainTowardTheLastFork) {
  box(-100, -100, 100, 100);
  const uint32_t me = planner(0, -500);
  int held = 0;
  while (free_nodes() > 3) {
    take(r::kWaypoint);
    ++held;
  }
  rand->returns(0);
  point_target(me, -50, 500, 10, 1);
  plan(me);
  // The contact, the fork and the first corner took the three; the fork went at the finish.
  const std::vector<uint32_t> nodes = chain(me);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(search_state(nodes[0]), 0u);
  EXPECT_EQ(search_state(nodes[1]), 2u);
  EXPECT_EQ(next(nodes[1]), 0u);
  EXPECT_EQ(count(me), 2u);
  EXPECT_EQ(route_end(me), 0u);
  EXPECT_EQ(events(me) & bu::kNoCompleteRoute, bu::kNoCompleteRoute);
  EXPECT_EQ(free_nodes(), 1);
  expect_sound(me, held);
  EXPECT_EQ(mem.read_u16(me + bu::kSearchCursor), 0u);
  EXPECT_EQ(mem.read_u16(me + bu::kLastFork), 0u);
  EXPECT_EQ(mem.read_u16(me + bu::kOpenHead), 0u);
}

TEST_F(RoutePlanner, OneBehaviourStepSearchesAHundredStepsAtMostAndKeepsWhatItHas) {
  // The goal inside the box: the search goes round it until its budget is spent.
  box(-100, -100, 100, 100);
  const uint32_t me = planner(0, -500);
  rand->returns(0);
  point_target(me, 0, 0, 10, 1);
  const size_t casts = route_casts.size();
  plan(me);
  // The first cast, then one per corner: every step but the fork's.
  EXPECT_EQ(route_casts.size() - casts, 100u);
  EXPECT_EQ(rand->count(), 1u);
  EXPECT_EQ(route_end(me), 0u);
  EXPECT_EQ(chain(me).size(), 64u);
  EXPECT_EQ(count(me), 64u);
  expect_sound(me);
}

TEST_F(RoutePlanner, DroppingTheFirstWaypointMovesTheStartAndCountsByTheKindThatFollows) {
  const uint32_t me = planner(0, 0);
  struct Case {
    const char* label;
    uint8_t next_kind;  // 0: none
    int count_change;
    int freed;
  } const cases[] = {
      {"none", 0, -1, 1},
      {"a waypoint", r::kWaypoint, -1, 1},
      {"an end node", r::kEnd, -2, 2},
      {"a fork", r::kFork, -4, 5},  // the fork and its three: the old root is freed uncounted
  };
  for (const Case& c : cases) {
    native(units::clearUnitRoute, {me});
    const uint32_t first = make_route(me, 1, false, 40, 60)[0];
    uint32_t after = 0;
    if (c.next_kind == r::kFork) {
      after = take(r::kFork);
      const uint32_t one = take(r::kWaypoint), two = take(r::kWaypoint), three = take(r::kWaypoint);
      mem.write_u16(node(after) + r::kBranch1, static_cast<uint16_t>(one));
      mem.write_u16(node(after) + r::kBranch2, static_cast<uint16_t>(two));
      mem.write_u16(node(two) + r::kNext, static_cast<uint16_t>(three));
      for (uint32_t w : {one, two}) mem.write_u16(node(w) + r::kParent, static_cast<uint16_t>(after));
      mem.write_u16(node(three) + r::kParent, static_cast<uint16_t>(two));
    } else if (c.next_kind != 0) {
      after = take(c.next_kind);
    }
    if (after != 0) {
      mem.write_u16(node(first) + r::kNext, static_cast<uint16_t>(after));
      mem.write_u16(node(after) + r::kParent, static_cast<uint16_t>(first));
    }
    if (c.next_kind == r::kEnd) mem.write_u32(me + bu::kRouteEnd, node(after));
    mem.write_u16(me + bu::kRouteCount, 10);
    mem.write_u16(me + bu::kLookAhead, 9);
    mem.write_u16(me + bu::kSearchCursor, 9);
    const int free_before = free_nodes();
    native(units::popRouteWaypoint, {me});
    EXPECT_FLOAT_EQ(mem.read_f32(me + bu::kRouteStart), 40) << c.label;
    EXPECT_FLOAT_EQ(mem.read_f32(me + bu::kRouteStart + 4), 60) << c.label;
    EXPECT_EQ(count(me), 10 + c.count_change) << c.label;
    EXPECT_EQ(free_nodes(), free_before + c.freed) << c.label;
    EXPECT_EQ(kind(first), r::kFree) << c.label;
    EXPECT_EQ(root(me), c.next_kind == r::kWaypoint ? after : 0u) << c.label;
    if (c.next_kind == r::kWaypoint) {
      EXPECT_EQ(parent(after), 0u) << c.label;
    }
    EXPECT_EQ(route_end(me), 0u) << c.label;
    EXPECT_EQ(mem.read_u16(me + bu::kLookAhead), 0u) << c.label;
    EXPECT_EQ(mem.read_u16(me + bu::kSearchCursor), 0u) << c.label;
  }
  // An empty route stays as it is.
  native(units::clearUnitRoute, {me});
  K(me + bu::kRouteStart, 1);
  native(units::popRouteWaypoint, {me});
  EXPECT_FLOAT_EQ(mem.read_f32(me + bu::kRouteStart), 1);
}

TEST_F(RoutePlanner, TheTrailIsTrimmedFromItsTailUntilTheReserveFits) {
  const uint32_t me = planner(0, 0);
  // A trail of 17 nodes, the tail the last.
  const std::vector<uint32_t> trail = make_route(me, 17, false);
  mem.write_u16(me + bu::kRouteRoot, 0);
  mem.write_u16(me + bu::kTrailTail, static_cast<uint16_t>(trail.back()));
  mem.write_u16(me + bu::kTrailLength, 17);
  mem.write_u16(me + bu::kTrailReserve, 4);
  EXPECT_EQ(native(units::trimTrail, {me}), 1u);
  EXPECT_EQ(mem.read_u16(me + bu::kTrailLength), 11u);  // below 16 - 4
  EXPECT_EQ(mem.read_u16(me + bu::kTrailTail), trail[10]);
  EXPECT_EQ(next(trail[10]), 0u);
  EXPECT_EQ(kind(trail[11]), r::kFree);
  EXPECT_EQ(kind(trail[10]), r::kWaypoint);
  mem.write_u16(me + bu::kTrailReserve, 16);
  EXPECT_EQ(native(units::trimTrail, {me}), 0u);
  EXPECT_EQ(mem.read_u16(me + bu::kTrailLength), 11u);
}

TEST_F(RoutePlanner, TheControllersTurnPlansTheRouteRoundABoxTowardTheStatesTarget) {
  fake(units::kPlayerOrderStep, "func_80086A20");
  mem.write_u8(units::behaviour::kPlayerCount, 2);
  native(units::buildUnitPairTable);
  box(-100, -100, 100, 100);
  const uint32_t me = planner(0, -500);
  // Rally point 0 of its owner, which state 28 heads for.
  const uint32_t owner = units::player_record::kTable;
  K(owner + units::behaviour_player::kRallyPoints, 50);
  K(owner + units::behaviour_player::kRallyPoints + 4, 500);
  enter(me, 28);
  rand->returns(0);
  // Player 0's entry, player 1's, the controller's slot, then player 0's first unit.
  for (int frame = 0; frame < 4; ++frame) update();
  const std::vector<uint32_t> nodes = chain(me);
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_FLOAT_EQ(position(nodes[1]).x, 100 + kRadius + kEdgeExtra);
  EXPECT_FLOAT_EQ(position(nodes[3]).x, 50);
  EXPECT_FLOAT_EQ(position(nodes[3]).y, 500);
  EXPECT_NE(route_end(me), 0u);
  expect_sound(me);
}

}  // namespace route_planner_test
}  // namespace
