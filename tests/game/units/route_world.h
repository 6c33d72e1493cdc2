#pragma once
// The route tests' world: the behaviour step's fixture with a running controller (its node pool),
// the route code's game floats set to telling values, a box world behind the segment cast and the
// side-point service (axis-aligned boxes, each with an owner process, an entry index, side codes
// 1..4 or a code of its own, and the hit point where the swept segment enters it), a scripted
// randInt, a computer unit of a type with radius 20 and smallest half extent 10, and readers of
// its route.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/game/units/states_world.h"

namespace behaviourtest {

namespace r = units::route;

// The route code's constants as the tests set them.
constexpr uint16_t kRadius = 20, kHalfExtent = 10;
constexpr float kEdgeExtra = 5;      // added to the side points' distance
constexpr float kPullBack = 10;      // beyond the clearance, toward the cast's start
constexpr float kReplanFactor = 4;
constexpr float kReachedWithin = 30;  // waypointReached's limits
constexpr float kFlankLength = 300, kAheadDivisor = 2, kRouteEndTolerance = 50;
constexpr float kProbeA = 2, kProbeB = 1, kProbeC = 100, kProbeReach = 40, kProbeReachDivisor = 4;
// Every octagonal distance of the route code: the larger difference plus half the smaller.
float octagonal(float x1, float y1, float x2, float y2);

struct Box {
  float x0, y0, x1, y1;
  uint32_t owner;   // its process
  uint16_t entry;   // its GridEntry index
  uint16_t code;    // 0: the side it is entered by (1 low y, 2 high x, 3 high y, 4 low x)
};

struct Point {
  float x, y;
};

// The route code's constants: every octagonal distance the larger difference plus half the
// smaller, setVec2ApproxLength's length the larger component, and the limits above.
void route_constants(gametest::GameWorld& w);

class RouteTest : public StatesTest {
 protected:
  void SetUp() override;

  // A box owned by a fresh process of the kind; its index in `boxes`.
  size_t box(float x0, float y0, float x1, float y1, uint16_t code = 0, int kind = 30);
  // A computer unit of player 0 (team 1) at the point, its route state reset, in zone 0.
  uint32_t planner(float x, float y);
  void goal(uint32_t unit, float x, float y);  // route goal; start = the unit's position

  // ---- the pool and the route ------------------------------------------------------------------
  uint32_t node(uint32_t index) const { return index == 0 ? 0 : area + r::kNodeBytes * index; }
  uint8_t kind(uint32_t index) const { return mem.read_u8(node(index) + r::kKind); }
  uint16_t next(uint32_t index) const { return mem.read_u16(node(index) + r::kNext); }
  uint16_t parent(uint32_t index) const { return mem.read_u16(node(index) + r::kParent); }
  uint8_t search_state(uint32_t index) const { return mem.read_u8(node(index) + r::kSearchState); }
  Point position(uint32_t index) const {
    return {mem.read_f32(node(index) + r::kX), mem.read_f32(node(index) + r::kY)};
  }
  uint16_t root(uint32_t unit) const { return mem.read_u16(unit + bu::kRouteRoot); }
  uint16_t count(uint32_t unit) const { return mem.read_u16(unit + bu::kRouteCount); }
  uint32_t route_end(uint32_t unit) const { return mem.read_u32(unit + bu::kRouteEnd); }
  uint32_t status(uint32_t unit) const { return mem.read_u32(unit + bu::kRouteStatus); }
  // The waypoints from the root along the next links.
  std::vector<uint32_t> chain(uint32_t unit) const;
  int free_nodes() const;
  // A node taken from the pool with its kind's fields cleared.
  uint32_t take(uint8_t node_kind) { return native(units::allocRouteNode, {0, node_kind}); }
  // A chain of `n` waypoints at (x0 + 10 i, y) made the unit's route, with an end node when asked;
  // the node count set to match. Its indexes, the end node last.
  std::vector<uint32_t> make_route(uint32_t unit, int n, bool with_end, float x0 = 0, float y = 0);
  // No node reachable from the unit's root or its list of complete routes is free or on the free
  // list, none is reached twice, and those nodes, the free ones and `held` make up the pool.
  void expect_sound(uint32_t unit, int held = 0) const;

  // ---- the casts, as the box world saw them ------------------------------------------------------
  struct Cast {
    Point from, to;
    uint32_t mask, zone, margin, ignore;
  };
  std::vector<Cast> route_casts;

  std::vector<Box> boxes;
  uint32_t area = 0;
  Recorder* rand = nullptr;
  Recorder* side_point = nullptr;
};

}  // namespace behaviourtest
