/*
 * Gives route tests a plane of axis-aligned boxes in place of real collision data, along with
 * builders and checkers for routes held in the game's memory. SetUp writes the constants and the
 * unit type, installs fakes that answer from the shared `boxes` list, and starts the controller,
 * whose node pool `area` underlies the route helpers. A cast picks the first box hit through
 * `enters` and reports its entry index; the side-point fake finds the same box again by that
 * index. Boxes can therefore be added after SetUp, since both fakes read the list at call time.
 */
#include "tests/game/units/route_world.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "game/collision/contract.h"

namespace behaviourtest {

namespace {

namespace gc = game::collision::grid_contact;

uint32_t reg(const quorl_context* ctx, int r) { return quorl::arg_u32(ctx, r); }

// The pairs {A, B} of every octagonal distance of the route code, each set to {1, 2}.
constexpr uint32_t kPairs[] = {
    0x800710E0, 0x800710E8, 0x800710F0, 0x800710F8, 0x80071108, 0x80071110, 0x80071118, 0x80071124,
    0x8007112C, 0x80071134, 0x8007113C, 0x80071144, 0x8007119C, 0x800711D8, 0x800711E0, 0x800711E8,
    0x800711F0, 0x800711F8, 0x80071200, 0x8007120C, 0x80071214, 0x8007123C, 0x80071244, 0x8007124C,
};
// Distances whose A is picked per case and whose B is shared.
constexpr uint32_t kSingleA[] = {0x800711A4, 0x800711A8, 0x800711AC, 0x800711C4, 0x800711C8, 0x800711CC,
                                 0x80071264, 0x80071268, 0x80071274};
constexpr uint32_t kSharedB[] = {0x800711B0, 0x800711D0, 0x8007126C, 0x80071278};
// setVec2ApproxLength's pairs: the length is the larger component.
constexpr uint32_t kLengthPairs[] = {0x800725DC, 0x800725E4, 0x800725EC, 0x800725F4};

// Where the segment from a to b, swept by `margin`, enters the box: the fraction along it and the
// side entered by; none when it misses.
struct Entry {
  float t;
  uint16_t side;
};
// Clips the segment against the grown box one axis at a time, keeping the latest entry and the
// earliest exit. With a box from 0 to 10 on both axes and margin 5, a segment from (-25, 5) to
// (25, 5) enters at 20/50 = 0.4 and leaves at 40/50 = 0.8, so it hits at 0.4 by side 4. `out` is
// written on a hit only.
bool enters(const Box& box, Point a, Point b, float margin, Entry& out) {
  const float lo[2] = {box.x0 - margin, box.y0 - margin}, hi[2] = {box.x1 + margin, box.y1 + margin};
  const float start[2] = {a.x, a.y}, delta[2] = {b.x - a.x, b.y - a.y};
  // Infinite bounds let the first moving axis set both limits. A zero-length segment inside the
  // box never changes them, and so counts as a hit at fraction 0 with side 1.
  float t_in = -std::numeric_limits<float>::infinity(), t_out = std::numeric_limits<float>::infinity();
  uint16_t side = 1;
  for (int axis = 0; axis < 2; ++axis) {
    // A segment that does not move along this axis would divide by zero below; it either stays
    // within the box's range on that axis or misses altogether. Touching the edge counts as
    // within.
    if (delta[axis] == 0.0f) {
      if (start[axis] < lo[axis] || start[axis] > hi[axis]) return false;
      continue;
    }
    float t0 = (lo[axis] - start[axis]) / delta[axis], t1 = (hi[axis] - start[axis]) / delta[axis];
    // Entered by the low side when moving up the axis.
    uint16_t entered = axis == 0 ? 4 : 1;
    // Moving down the axis reaches the high face first, so the fractions swap and the high side
    // becomes the one entered.
    if (t0 > t1) {
      std::swap(t0, t1);
      entered = axis == 0 ? 2 : 3;
    }
    // The comparison is strict, so a segment through an exact corner keeps the x side, which was
    // tested first.
    if (t0 > t_in) {
      t_in = t0;
      side = entered;
    }
    t_out = std::min(t_out, t1);
  }
  // Rejects, in order, ranges that do not overlap, a box wholly behind the start and a box beyond
  // the end. A start already inside the box gives a negative entry, which is raised to 0 on the
  // next line.
  if (t_in > t_out || t_out < 0.0f || t_in > 1.0f) return false;
  out = {std::max(t_in, 0.0f), side};
  return true;
}

}  // namespace

float octagonal(float x1, float y1, float x2, float y2) {
  return units::octagonal_distance(x1 - x2, y1 - y2, 1.0f, 2.0f);
}

void route_constants(gametest::GameWorld& w) {
  for (uint32_t a : kPairs) {
    w.K(a, 1);
    w.K(a + 4, 2);
  }
  for (uint32_t a : kSingleA) w.K(a, 1);
  for (uint32_t a : kSharedB) w.K(a, 2);
  for (uint32_t a : kLengthPairs) {
    w.K(a, 0);
    w.K(a + 4, 1);
  }
  w.K(0x80071270, kReachedWithin);
  w.K(0x8007127C, kReachedWithin);
  w.K(units::route::kEdgeOffset, kEdgeExtra);
  w.K(units::route::kEdgeSplit, 2147483648.0f);
  w.K(0x80071100, kReplanFactor);
  w.K(0x80071104, kPullBack);
  w.K(0x80071120, kPullBack);
  w.K(0x800711C0, kFlankLength);
  w.K(0x800711D4, kAheadDivisor);
  w.K(0x80071208, kRouteEndTolerance);
  // Three separate groups of consecutive floats receive the same three probe values.
  for (uint32_t g : {0x8007121Cu, 0x80071228u, 0x80071254u}) {
    w.K(g, kProbeA);
    w.K(g + 4, kProbeB);
    w.K(g + 8, kProbeC);
  }
  w.K(0x80071234, kProbeReach);
  w.K(0x80071260, kProbeReach);
  w.K(0x80071238, kProbeReachDivisor);
  // The side-turn table: round a box one way by sides 1, 2, 3, 4, the other way back.
  w.bytes(units::route::kSideTurns, {0, 4, 1, 2, 3, 0, 0, 0, 0, 2, 3, 4, 1, 0, 0, 0});
}

void RouteTest::SetUp() {
  StatesTest::SetUp();
  route_constants(*this);

  // Written to the type record before a test creates its units, so that planners of this type find
  // these sizes.
  const uint32_t type = place_unit_type(0);
  mem.write_u16(type + units::unit_type::kRadius, kRadius);
  mem.write_u16(type + units::unit_type::kHalfExtent, kHalfExtent);
  place_player(0, {.team = 1});
  place_player(1, {.team = 2});

  // Stands in for the segment cast: a0 and a1 point to the end points, while margin, ignored
  // process and contact record come from the stack, starting at sp + 0x10, where the fifth
  // argument lies.
  cast->does([this](uint8_t* rdram, quorl_context* ctx) {
    const uint32_t from = reg(ctx, quorl::r_a0), to = reg(ctx, quorl::r_a1);
    const uint32_t sp = reg(ctx, quorl::r_sp);
    const Point a{game::rdf(rdram, from), game::rdf(rdram, from + 4)};
    const Point b{game::rdf(rdram, to), game::rdf(rdram, to + 4)};
    const uint32_t margin = game::rd32(rdram, sp + 0x10) & 0xFFFF, ignore = game::rd32(rdram, sp + 0x14);
    const uint32_t contact = game::rd32(rdram, sp + 0x18);
    // Recorded before the boxes are tried, so misses show up in `route_casts` too.
    route_casts.push_back({a, b, reg(ctx, quorl::r_a2), reg(ctx, quorl::r_a3), margin, ignore});
    const Box* met = nullptr;
    // Entry fractions never exceed 1, so 2 loses to the first box hit. On equal fractions the box
    // added earlier is kept.
    Entry best{2.0f, 0};
    for (const Box& box : boxes) {
      Entry e{};
      if (box.owner != ignore && enters(box, a, b, static_cast<float>(margin), e) && e.t < best.t) {
        best = e;
        met = &box;
      }
    }
    // A miss leaves the contact record untouched, so whatever the caller had there remains.
    if (met == nullptr) return;
    game::set_v0(ctx, 1);
    game::wr32(rdram, contact + gc::kOwner, met->owner);
    game::wr16(rdram, contact + gc::kIndex, met->entry);
    // The point lies on the segment itself, not on the box's face. In the example at `enters` it
    // is (-5, 5), 5 units short of the box.
    game::wrf(rdram, contact + gc::kPoint, a.x + best.t * (b.x - a.x));
    game::wrf(rdram, contact + gc::kPoint + 4, a.y + best.t * (b.y - a.y));
    game::wr16(rdram, contact + gc::kSide, met->code != 0 ? met->code : best.side);
  });
  // The two end points of a side, pushed out from the box by the offset: A then B as the box is
  // rounded the first way (sides 1, 2, 3, 4).
  side_point = &fake(game::collision::kGridEntrySidePoint).does([this](uint8_t* rdram, quorl_context* ctx) {
    // The entry index selects the box, so it must be one that `box` handed out. The second output
    // pointer is the fifth argument and comes from the stack.
    const uint32_t entry = reg(ctx, quorl::r_a0), side = reg(ctx, quorl::r_a1);
    const float o = static_cast<float>(reg(ctx, quorl::r_a2) & 0xFFFF);
    const uint32_t out_a = reg(ctx, quorl::r_a3), out_b = game::rd32(rdram, reg(ctx, quorl::r_sp) + 0x10);
    for (const Box& box : boxes) {
      if (box.entry != entry) continue;
      const Point bl{box.x0 - o, box.y0 - o}, br{box.x1 + o, box.y0 - o}, tr{box.x1 + o, box.y1 + o},
          tl{box.x0 - o, box.y1 + o};
      // Indexed by side, with row 0 only a filler. For a box from 0 to 10 and offset 5, side 1
      // gives A (15, -5) and B (-5, -5). A of one side is B of the following side, which lets a
      // walk round the box join up.
      const Point ends[5][2] = {{}, {br, bl}, {tr, br}, {tl, tr}, {bl, tl}};
      if (side < 1 || side > 4) break;
      game::wrf(rdram, out_a, ends[side][0].x);
      game::wrf(rdram, out_a + 4, ends[side][0].y);
      game::wrf(rdram, out_b, ends[side][1].x);
      game::wrf(rdram, out_b + 4, ends[side][1].y);
      return;
    }
    // Reached for an unknown entry or a side outside 1 to 4: the result is 1 and neither output
    // point is written.
    game::set_v0(ctx, 1);
  });
  rand = &fake(units::behaviour::kRandInt, "randInt");
  // The node helpers compute addresses from `area`, so SetUp stops here if the controller gave
  // none.
  area = start_controller();
  ASSERT_NE(area, 0u);
}

size_t RouteTest::box(float x0, float y0, float x1, float y1, uint16_t code, int kind) {
  const uint32_t owner = place_process(kind);
  // Entry indexes run from 100 in the order of adding, so the third box has entry 102. They are
  // unique only while no box is removed from the list.
  boxes.push_back({x0, y0, x1, y1, owner, static_cast<uint16_t>(100 + boxes.size()), code});
  return boxes.size() - 1;
}

uint32_t RouteTest::planner(float x, float y) {
  const uint32_t u = unit({.owner = 0, .x = x, .y = y});
  native(units::resetUnitRouteState, {u});
  return u;
}

// The start is copied at the time of the call; moving the unit afterwards does not move it.
void RouteTest::goal(uint32_t unit, float x, float y) {
  K(unit + bu::kRouteStart, mem.read_f32(unit + u::kPosition));
  K(unit + bu::kRouteStart + 4, mem.read_f32(unit + u::kPosition + 4));
  K(unit + bu::kRouteGoal, x);
  K(unit + bu::kRouteGoal + 4, y);
}

std::vector<uint32_t> RouteTest::chain(uint32_t unit) const {
  std::vector<uint32_t> out;
  // Stops at index 0 or at the first node that is not a waypoint, such as a fork or an end node.
  // The size limit ends the walk when damaged links form a loop.
  for (uint32_t i = root(unit); i != 0 && kind(i) == r::kWaypoint && out.size() <= r::kNodes; i = next(i)) {
    out.push_back(i);
  }
  return out;
}

int RouteTest::free_nodes() const {
  int n = 0;
  // A free list that loops yields kNodes + 1, more than the pool can hold, instead of hanging the
  // test.
  for (uint32_t a = mem.read_u32(area + r::kFreeHead); a != 0 && n <= static_cast<int>(r::kNodes);
       a = mem.read_u32(a + r::kNextFree)) {
    ++n;
  }
  return n;
}

// Takes the nodes from the pool first and links them both ways afterwards, so the pool's own
// bookkeeping stays true. With n = 3, x0 = 0 and an end node, the waypoints stand at x = 0, 10 and
// 20 and the count is 4. The end node gets no position.
std::vector<uint32_t> RouteTest::make_route(uint32_t unit, int n, bool with_end, float x0, float y) {
  std::vector<uint32_t> nodes;
  for (int i = 0; i < n; ++i) {
    const uint32_t w = take(r::kWaypoint);
    K(node(w) + r::kX, x0 + 10.0f * static_cast<float>(i));
    K(node(w) + r::kY, y);
    nodes.push_back(w);
  }
  if (with_end) nodes.push_back(take(r::kEnd));
  for (size_t i = 1; i < nodes.size(); ++i) {
    mem.write_u16(node(nodes[i - 1]) + r::kNext, static_cast<uint16_t>(nodes[i]));
    mem.write_u16(node(nodes[i]) + r::kParent, static_cast<uint16_t>(nodes[i - 1]));
  }
  mem.write_u16(unit + bu::kRouteRoot, static_cast<uint16_t>(nodes.empty() ? 0 : nodes[0]));
  mem.write_u16(unit + bu::kRouteCount, static_cast<uint16_t>(nodes.size()));
  // The root is stored as a 16-bit index, but the end as a full address.
  mem.write_u32(unit + bu::kRouteEnd, with_end ? node(nodes.back()) : 0);
  return nodes;
}

// Accounts for the whole pool: gathers the free list, then the complete routes' end nodes, then
// the tree below the root. A failed ASSERT leaves only this function, so the calling test goes on.
void RouteTest::expect_sound(uint32_t unit, int held) const {
  std::set<uint32_t> free_list;
  for (uint32_t a = mem.read_u32(area + r::kFreeHead); a != 0; a = mem.read_u32(a + r::kNextFree)) {
    const uint32_t index = (a - area) / r::kNodeBytes;
    ASSERT_TRUE(free_list.insert(index).second) << "node " << index << " twice on the free list";
  }
  std::set<uint32_t> reached;
  // The complete routes' end nodes hang in the tree as well.
  for (uint32_t e = route_end(unit); e != 0 && reached.size() <= r::kNodes; e = mem.read_u32(e + r::kNextEnd)) {
    const uint32_t i = (e - area) / r::kNodeBytes;
    ASSERT_EQ(free_list.count(i), 0u) << "end node " << i << " is on the free list";
    ASSERT_EQ(kind(i), r::kEnd) << "end node " << i;
    reached.insert(i);
  }
  // Kept apart from `reached` because an end node may already be there through the end list; only
  // a second visit within the tree itself is an error.
  std::set<uint32_t> tree;
  std::vector<uint32_t> pending = {root(unit)};
  while (!pending.empty()) {
    const uint32_t i = pending.back();
    pending.pop_back();
    if (i == 0) continue;
    ASSERT_TRUE(tree.insert(i).second) << "node " << i << " reached twice";
    reached.insert(i);
    ASSERT_EQ(free_list.count(i), 0u) << "node " << i << " is in the route and on the free list";
    ASSERT_NE(kind(i), r::kFree) << "node " << i;
    // A waypoint leads to one node and a fork to two; other kinds close their branch.
    if (kind(i) == r::kWaypoint) pending.push_back(next(i));
    if (kind(i) == r::kFork) {
      pending.push_back(mem.read_u16(node(i) + r::kBranch1));
      pending.push_back(mem.read_u16(node(i) + r::kBranch2));
    }
  }
  // One less than kNodes, because index 0 means no node and is never handed out. `held` covers
  // nodes a test has taken but not linked into the route.
  EXPECT_EQ(static_cast<int>(free_list.size() + reached.size()) + held, static_cast<int>(r::kNodes) - 1);
}

}  // namespace behaviourtest
