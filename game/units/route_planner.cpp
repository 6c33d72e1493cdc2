// The route planner of a computer unit: a best-first search from the unit's route start to its
// goal over waypoints placed at the corners of the obstacle boxes that a swept segment meets. The
// search runs in the behaviour step, a bounded number of expansions at a time, and leaves one chain
// of waypoints from the route root to an end node (or toward the fork it took last) for the route
// follower to consume.
#include <cmath>

#include "game/collision/contract.h"
#include "game/units/behaviour.h"

namespace game::units {

namespace {

namespace u = unit_record;
namespace bu = behaviour_unit;
namespace r = route;
namespace gc = collision::grid_contact;

constexpr uint32_t kCastMask = 0x87007;
constexpr uint16_t kStopsPlanning = 7;  // the hit code of an obstacle that stops route planning
// A search step adds at most one node, so one planning call grows the tree by no more than 100
// nodes beyond its root.
constexpr int kStepsPerCall = 100;
// Search states of a waypoint.
constexpr uint8_t kContact = 0, kRoundOne = 1, kRoundTwo = 2, kGoalInSight = 3, kBlockedOne = 17, kBlockedTwo = 18;

// The float constants of the game's data.
constexpr DistanceCoefficients kFromStartPositive{0x800710E0, 0x800710E4}, kFromStartOther{0x800710E8, 0x800710EC};
constexpr DistanceCoefficients kFromGoalPositive{0x800710F0, 0x800710F4}, kFromGoalOther{0x800710F8, 0x800710FC};
constexpr uint32_t kReplanFactor = 0x80071100;
constexpr uint32_t kStartPullBack = 0x80071104;
constexpr uint32_t kExpandPullBack = 0x80071120;
constexpr DistanceCoefficients kLegCost{0x8007119C, 0x800711A0};
constexpr uint32_t kEstimateXLarger = 0x800711A4, kEstimateYLarger = 0x800711A8, kEstimateNegative = 0x800711AC;
constexpr uint32_t kEstimateB = 0x800711B0;

// The straight line's length: its own pair when the smaller difference is positive, else one by
// the larger component, ties to x.
DistanceCoefficients straight_pick(float dx, float dy) {
  if (smaller_difference(dx, dy) > 0.0f) return {0x80071110, 0x80071114};
  if (std::fabs(dx) < std::fabs(dy)) return {0x80071108, 0x8007110C};
  return {0x80071118, 0x8007111C};
}
// The goal's distance to a fork's side end points.
DistanceCoefficients side_a_pick(float dx, float dy) {
  // Equal magnitudes count as x being larger. So dx = 2, dy = -5 takes the first pair, dx = 4, dy
  // = 4 the second, and dx = -2, dy = 5 falls through to the last.
  const bool y_larger = std::fabs(dx) < std::fabs(dy);
  if (y_larger && dx > 0.0f) return {0x80071134, 0x80071138};
  if (!y_larger && dy > 0.0f) return {0x8007113C, 0x80071140};
  return {0x80071144, 0x80071148};
}
DistanceCoefficients side_b_pick(float dx, float dy) {
  if (smaller_difference(dx, dy) > 0.0f) return {0x80071124, 0x80071128};
  return {0x8007112C, 0x80071130};
}
// Just the first coefficient depends on the case. Once the smaller difference is positive, a tie
// takes the y constant, unlike the fallback of straight_pick, which gives ties to x.
DistanceCoefficients estimate_pick(float dx, float dy) {
  if (smaller_difference(dx, dy) <= 0.0f) return {kEstimateNegative, kEstimateB};
  return {std::fabs(dx) > std::fabs(dy) ? kEstimateXLarger : kEstimateYLarger, kEstimateB};
}

uint8_t kind_of(const uint8_t* rdram, uint32_t node) { return rd8(rdram, node + r::kKind); }
uint16_t parent_of(const uint8_t* rdram, uint32_t node) { return rd16(rdram, node + r::kParent); }
void set_parent(uint8_t* rdram, uint32_t node, uint32_t parent) {
  wr16(rdram, node + r::kParent, static_cast<uint16_t>(parent));
}
uint16_t field16(const uint8_t* rdram, uint32_t unit, uint32_t field) { return rd16(rdram, unit + field); }
void set16(uint8_t* rdram, uint32_t unit, uint32_t field, uint32_t v) {
  wr16(rdram, unit + field, static_cast<uint16_t>(v));
}
// The node count moves in halfword steps.
void add_count(uint8_t* rdram, uint32_t unit, uint32_t n) {
  set16(rdram, unit, bu::kRouteCount, field16(rdram, unit, bu::kRouteCount) + n);
}
// The subtraction is cut to 16 bits, so n must not exceed the nodes still counted; 1 - 2 would
// store 65535 and make the route look far over its length cap.
void sub_count(uint8_t* rdram, uint32_t unit, uint32_t n) {
  set16(rdram, unit, bu::kRouteCount, field16(rdram, unit, bu::kRouteCount) - n);
}
uint8_t flags_of(const uint8_t* rdram, uint32_t unit) { return rd8(rdram, unit + bu::kBehaviourFlags); }
void copy_point(uint8_t* rdram, uint32_t from, uint32_t to) {
  wr32(rdram, to, rd32(rdram, from));
  wr32(rdram, to + 4, rd32(rdram, from + 4));
}

// The search fields: cursor, open list, last fork and its direction.
void clear_search(uint8_t* rdram, uint32_t unit) {
  set16(rdram, unit, bu::kSearchCursor, 0);
  set16(rdram, unit, bu::kOpenHead, 0);
  set16(rdram, unit, bu::kLastFork, 0);
  wr32(rdram, unit + bu::kLastDirection, 0);
}

// Every call below needs the caller's frame (Frame) for its argument words.
uint32_t alloc(uint8_t* rdram, quorl_context* ctx, uint8_t kind) { return call(rdram, ctx, allocRouteNode, {0, kind}); }

// Frees the tree through the address of the root link, not through the root's index. The end
// pointer is zeroed as well because it holds the address of a node inside that tree.
void clear_route(uint8_t* rdram, quorl_context* ctx, uint32_t unit) {
  set16(rdram, unit, bu::kLookAhead, 0);
  call(rdram, ctx, freeRouteSubtree, {unit + bu::kRouteRoot});
  set16(rdram, unit, bu::kRouteCount, 0);
  wr32(rdram, unit + bu::kRouteEnd, 0);
  clear_search(rdram, unit);
}

// The clearance of the unit's casts, and the step of a pull-back: the clearance float plus the
// game's extra at `extra`, less that clearance.
uint32_t clearance(uint8_t* rdram, quorl_context* ctx, uint32_t unit) { return call(rdram, ctx, unitClearance, {unit}); }
// The cast takes a whole-number clearance while the unit stores a float, so the difference carries
// the fraction the cast left out. With a stored clearance of 20.5, a cast clearance of 20 and an
// extra of 2, the step is 2.5.
float pull_back(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t extra) {
  const float sweep = static_cast<float>(static_cast<int32_t>(clearance(rdram, ctx, unit)));
  return rdf(rdram, unit + bu::kClearance) + rdf(rdram, extra) - sweep;
}
bool blocked(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t from, uint32_t to, uint32_t contact) {
  return route_blocked(rdram, ctx, unit, from, to, kCastMask, clearance(rdram, ctx, unit), contact);
}

// A waypoint at the cast's hit point, pulled back toward `toward`, with the hit's reference.
void place_at_hit(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t waypoint, uint32_t contact,
                  uint32_t toward, uint32_t extra) {
  copy_point(rdram, contact + gc::kPoint, waypoint + r::kX);
  call(rdram, ctx, behaviour::kMoveTowardsPoint2D,
       {waypoint + r::kX, toward, float_bits(pull_back(rdram, ctx, unit, extra))});
  call(rdram, ctx, sideRefFromCastHit, {waypoint + r::kSideRef, contact});
}

// The first waypoint at or above the node: its x/y address (the route start when none).
uint32_t position_above(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t node) {
  return call(rdram, ctx, waypointPositionAbove, {unit, node});
}

}  // namespace

// ---- the behaviour step's entry ---------------------------------------------------------------

void updateUnitRoute(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  if (rd32(rdram, unit + bu::kRouteStatus) == bu::kBlockedAtStart) return;
  Frame frame(rdram, ctx, 0x20);
  // The serial is stored before the replan test, so it follows the target even on calls that keep
  // the old route.
  const uint32_t target = call(rdram, ctx, targetPoint, {unit});
  if (target == 0) return;
  wr32(rdram, unit + bu::kGoalSerial, rd32(rdram, unit + bu::kTargetBlock + target_block::kSerial));
  if (call(rdram, ctx, routeNeedsReplan, {unit, target}) == 0) return;
  // Start and goal are overwritten only once a replan is decided: routeNeedsReplan measures the
  // target against the old pair, and startRouteSearch reads the new one.
  copy_point(rdram, unit + u::kPosition, unit + bu::kRouteStart);
  copy_point(rdram, target, unit + bu::kRouteGoal);
  call(rdram, ctx, startRouteSearch, {unit});
  // A start that is blocked at once is turned into the kNarrow flag and the status goes back to 0,
  // as the test at the top would otherwise end the next call. This exit skips finishRouteSearch,
  // the stored count and the kNoCompleteRoute update.
  if (rd32(rdram, unit + bu::kRouteStatus) == bu::kBlockedAtStart) {
    wr32(rdram, unit + bu::kRouteStatus, 0);
    wr8(rdram, unit + bu::kBehaviourFlags, static_cast<uint8_t>(flags_of(rdram, unit) | bu::kNarrow));
    return;
  }
  // The first complete route ends the search, even if an open fork might still lead to a cheaper
  // one. A step result of 0 means there is no cursor, no free node, or an expansion that gave no
  // waypoint.
  for (int i = 0; i < kStepsPerCall; ++i) {
    if (call(rdram, ctx, routeSearchStep, {unit}) == 0 || rd32(rdram, unit + bu::kRouteEnd) != 0) break;
  }
  if (field16(rdram, unit, bu::kRouteRoot) != 0) wr32(rdram, unit + bu::kRouteStatus, 0);
  call(rdram, ctx, finishRouteSearch, {unit});
  // Both the stored count and the flag are taken after finishRouteSearch, because it frees side
  // branches and may cut the tail that holds the end node.
  set16(rdram, unit, bu::kRouteCountAfter, field16(rdram, unit, bu::kRouteCount));
  const uint8_t flags = static_cast<uint8_t>(flags_of(rdram, unit) & ~bu::kNoCompleteRoute);
  wr8(rdram, unit + bu::kBehaviourFlags,
      static_cast<uint8_t>(flags | (rd32(rdram, unit + bu::kRouteEnd) == 0 ? bu::kNoCompleteRoute : 0)));
}

// Returns 1 when updateUnitRoute should plan again. A missing target or a unit within range
// answers 0 before anything else; a unit with no root answers 1 without measuring distances.
void routeNeedsReplan(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), target = arg(ctx, r_a1);
  if (target == 0 || (flags_of(rdram, unit) & bu::kWithinRange) != 0) {
    set_v0(ctx, 0);
    return;
  }
  if (field16(rdram, unit, bu::kRouteRoot) == 0) {
    set_v0(ctx, 1);
    return;
  }
  const float from_start =
      octagonal_distance(rdram, unit + bu::kRouteStart, target, kFromStartPositive, kFromStartOther);
  const float from_goal = octagonal_distance(rdram, unit + bu::kRouteGoal, target, kFromGoalPositive, kFromGoalOther);
  // The target's drift from the old goal is weighed against its distance from the route start, so
  // a far target may move more before the route is dropped. With a factor of 2 and a drift of 30,
  // a target 50 from the start replans (60 > 50) and one 100 away does not. popRouteWaypoint moves
  // the route start to each consumed waypoint, which tightens the test as the unit advances.
  if (from_goal * rdf(rdram, kReplanFactor) > from_start) {
    set_v0(ctx, 1);
    return;
  }
  // A route that planning left without an end carries kNoCompleteRoute and so is kept here even
  // when short. This case catches a route of one or two nodes that has neither the flag nor an
  // end.
  const bool unfinished = (flags_of(rdram, unit) & bu::kNoCompleteRoute) == 0 &&
                          rd32(rdram, unit + bu::kRouteEnd) == 0 && field16(rdram, unit, bu::kRouteCount) < 3;
  set_v0(ctx, unfinished ? 1 : 0);
}

// ---- the search -------------------------------------------------------------------------------

void startRouteSearch(uint8_t* rdram, quorl_context* ctx) {
  // Discards the old tree and places the root. A clear line gives one waypoint on the goal; a hit
  // gives a waypoint in front of the obstacle, under which the next step hangs a fork.
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x48);
  const uint32_t contact = frame(0x20);
  clear_route(rdram, ctx, unit);
  const uint32_t start = unit + bu::kRouteStart, goal = unit + bu::kRouteGoal;
  if (!blocked(rdram, ctx, unit, start, goal, contact)) {
    const float length = octagonal_distance(rdram, start, goal, straight_pick);
    // A goal no farther away than the unit's clearance needs no travel, so no root is made and the
    // cursor stays 0, which makes the first search step stop.
    if (!(length > rdf(rdram, unit + bu::kClearance))) return;
    const uint32_t root = alloc(rdram, ctx, r::kWaypoint);
    // An empty pool leaves the unit without a route.
    if (root == 0) return;
    const uint32_t node = route_node(rdram, root);
    copy_point(rdram, goal, node + r::kX);
    // This state makes the next step hang an end node below the root, so a straight route counts
    // two nodes.
    wr8(rdram, node + r::kSearchState, kGoalInSight);
    set_parent(rdram, node, 0);
    set16(rdram, unit, bu::kRouteRoot, root);
    add_count(rdram, unit, 1);
    set16(rdram, unit, bu::kSearchCursor, root);
    return;
  }
  if (rd16(rdram, contact + gc::kSide) == kStopsPlanning) {
    set16(rdram, unit, bu::kRouteRoot, 0);
    wr32(rdram, unit + bu::kRouteStatus, bu::kBlockedAtStart);
    return;
  }
  const uint32_t root = alloc(rdram, ctx, r::kWaypoint);
  if (root == 0) return;
  const uint32_t node = route_node(rdram, root);
  set16(rdram, unit, bu::kRouteRoot, root);
  add_count(rdram, unit, 1);
  // The root is drawn back toward the route start so that later casts from it begin off the
  // obstacle's surface. The contact state then asks for a fork, as neither way round has been
  // chosen yet.
  place_at_hit(rdram, ctx, unit, node, contact, start, kStartPullBack);
  wr8(rdram, node + r::kSearchState, kContact);
  set_parent(rdram, node, 0);
  set16(rdram, unit, bu::kSearchCursor, root);
}

void routeSearchStep(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t cursor = field16(rdram, unit, bu::kSearchCursor);
  // One free node is required up front because a step allocates at most one. That is why
  // hang_below can use the index from alloc without testing it for 0.
  if (cursor == 0 || rd32(rdram, work_area(rdram) + r::kFreeHead) == 0) {
    set_v0(ctx, 0);
    return;
  }
  Frame frame(rdram, ctx, 0x20);
  const uint32_t node = route_node(rdram, cursor);
  // The new waypoint becomes the cursor, so the search follows one branch in depth until it meets
  // a contact or sees the goal. A failed expansion stores 0 and thereby ends the search.
  auto expand = [&](uint32_t direction) {
    const uint32_t added = call(rdram, ctx, expandRouteWaypoint, {unit, cursor, direction});
    set16(rdram, unit, bu::kSearchCursor, added);
    return added != 0 ? 1u : 0u;
  };
  uint32_t result = 1;
  if (kind_of(rdram, node) == r::kFork) {
    result = expand(rd32(rdram, unit + bu::kLastDirection));
  } else if (kind_of(rdram, node) == r::kWaypoint) {
    const uint8_t state = rd8(rdram, node + r::kSearchState);
    // A new node of the kind as the waypoint's next; the step began with a node free.
    auto hang_below = [&](uint8_t node_kind) {
      const uint32_t index = alloc(rdram, ctx, node_kind);
      wr16(rdram, node + r::kNext, static_cast<uint16_t>(index));
      set_parent(rdram, route_node(rdram, index), cursor);
      add_count(rdram, unit, 1);
      return index;
    };
    if (state == kContact) {
      // The order matters: the cost walk needs the parent link that hang_below sets, the open list
      // sorts by the key that scoreFork writes, and the fork must be listed before selecting. The
      // selection may well pop a different, cheaper fork.
      const uint32_t fork = hang_below(r::kFork);
      call(rdram, ctx, scoreFork, {unit, route_node(rdram, fork)});
      call(rdram, ctx, openListInsert, {unit, fork});
      call(rdram, ctx, selectNextFork, {unit});
    } else if (state == kRoundOne || state == kRoundTwo || state == kBlockedOne || state == kBlockedTwo) {
      // The state doubles as the direction: 1 and 17 go on round side one, 2 and 18 round side
      // two. A waypoint that hit another obstacle while rounding thus keeps its turning sense and
      // opens no new fork.
      result = expand(state);
    } else if (state == kGoalInSight) {
      const uint32_t e = route_node(rdram, hang_below(r::kEnd));
      call(rdram, ctx, routeCostTo, {unit, e});
      const float cost = quorl::fpr_f32(ctx, 0);
      // Into the list of complete routes by cost, after the equal ones.
      uint32_t link = unit + bu::kRouteEnd;
      while (rd32(rdram, link) != 0 && !(rdf(rdram, rd32(rdram, link) + r::kRouteCost) > cost)) {
        link = rd32(rdram, link) + r::kNextEnd;
      }
      wr32(rdram, e + r::kNextEnd, rd32(rdram, link));
      wr32(rdram, link, e);
      wrf(rdram, e + r::kRouteCost, cost);
      call(rdram, ctx, selectNextFork, {unit});
    }
  }
  set_v0(ctx, result);
}

// Adds one waypoint below the given fork or waypoint and returns its index, or 0 when no node is
// free or the hit stops planning. The aim is either the next corner of the obstacle on the chosen
// side or, once that side is passed, the goal itself.
void expandRouteWaypoint(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), parent = arg(ctx, r_a1) & 0xFFFF, direction = arg(ctx, r_a2);
  const bool one = direction == 1 || direction == kBlockedOne;
  Frame frame(rdram, ctx, 0x80);
  const uint32_t contact = frame(0x20), ref = frame(0x48), ref2 = frame(0x50), a = frame(0x58), b = frame(0x60);
  const uint32_t added = alloc(rdram, ctx, r::kWaypoint);
  if (added == 0) {
    set_v0(ctx, 0);
    return;
  }
  const uint32_t node = route_node(rdram, added), p = route_node(rdram, parent);
  const uint32_t from = position_above(rdram, ctx, unit, p);
  const uint32_t goal = unit + bu::kRouteGoal;
  call(rdram, ctx, nodeSideRef, {p, ref});
  // The edge points come out with b before a. Direction one aims at a and direction two at b, so
  // swapping the two outputs would reverse every turn.
  call(rdram, ctx, sideRefEdgePoints, {ref, rd32(rdram, unit + bu::kClearance), b, a});
  bool aim_at_side = true;
  if (kind_of(rdram, p) == r::kFork) {
    // The node is linked and counted before the cast, in both arms. If the cast then stops
    // planning, clear_route frees from the root and must be able to reach this node.
    wr16(rdram, p + (one ? r::kBranch1 : r::kBranch2), static_cast<uint16_t>(added));
    set_parent(rdram, node, parent);
    add_count(rdram, unit, 1);
  } else {
    wr16(rdram, p + r::kNext, static_cast<uint16_t>(added));
    set_parent(rdram, node, parent);
    add_count(rdram, unit, 1);
    const uint32_t grand = route_node(rdram, parent_of(rdram, p));
    // With no grandparent, or one on another side reference, the corner stays the aim. Turning to
    // the goal is considered only while parent and grandparent share the same side reference.
    if (grand != 0) {
      call(rdram, ctx, nodeSideRef, {grand, ref2});
      if (call(rdram, ctx, sameSideRef, {ref, ref2}) != 0) {
        const uint32_t before = position_above(rdram, ctx, unit, grand);
        const uint32_t s1 = call(rdram, ctx, pointSideOfLine, {before, goal, from});
        const uint32_t s2 = call(rdram, ctx, pointSideOfLine, {from, goal, one ? a : b});
        // Direction one leaves the obstacle for the goal only on the codes 2 then 1, direction two
        // only on 1 then 2. For direction one, s1 = 2 and s2 = 2 still aims at corner a.
        aim_at_side = !((one && s1 == 2 && s2 == 1) || (!one && s1 == 1 && s2 == 2));
      }
    }
  }
  const uint32_t aim = aim_at_side ? (one ? a : b) : goal;
  if (!blocked(rdram, ctx, unit, from, aim, contact)) {
    copy_point(rdram, aim, node + r::kX);
    // A reached corner stores the side reference turned by its direction, so the next expansion
    // from it asks for the edge points of the following side. A reached goal needs no reference,
    // only the state that brings the end node.
    if (aim_at_side) {
      const uint8_t state = one ? kRoundOne : kRoundTwo;
      wr8(rdram, node + r::kSearchState, state);
      call(rdram, ctx, copySideRefTurned, {ref, state, node + r::kSideRef});
    } else {
      wr8(rdram, node + r::kSearchState, kGoalInSight);
    }
    set_v0(ctx, added);
    return;
  }
  if (rd16(rdram, contact + gc::kSide) == kStopsPlanning) {
    // The whole tree goes, not just this branch. The 0 returned is then written into the cursor by
    // routeSearchStep, which agrees with the search fields cleared here.
    wr32(rdram, unit + bu::kRouteStatus, bu::kBlockedWhileSearching);
    clear_route(rdram, ctx, unit);
    set_v0(ctx, 0);
    return;
  }
  place_at_hit(rdram, ctx, unit, node, contact, from, kExpandPullBack);
  // A leg aimed at a corner remembers its direction in the state, so rounding continues on the
  // same side. A leg aimed at the goal writes no state here and keeps the one it had from
  // allocation.
  if (aim_at_side) wr8(rdram, node + r::kSearchState, one ? kBlockedOne : kBlockedTwo);
  set_v0(ctx, added);
}

// Chooses the fork to grow next and the side to take, leaving them in the cursor, kLastFork and
// kLastDirection for the next step. With no open fork all three become 0 and the search has
// nothing left to expand.
void selectNextFork(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x40);
  const uint32_t ref = frame(0x20), a = frame(0x28), b = frame(0x30);
  const uint32_t last_direction = rd32(rdram, unit + bu::kLastDirection);
  const uint32_t last = field16(rdram, unit, bu::kLastFork);
  if (last != 0) {
    const uint32_t l = route_node(rdram, last);
    // The fork left last goes back on the list while its other branch is still unused, so it can
    // be taken once per side. Its key is unchanged, and openListInsert puts it behind forks of
    // equal key.
    if ((last_direction == 1 && rd16(rdram, l + r::kBranch2) == 0) ||
        (last_direction == 2 && rd16(rdram, l + r::kBranch1) == 0)) {
      call(rdram, ctx, openListInsert, {unit, last});
    }
  }
  const uint32_t fork = call(rdram, ctx, openListPop, {unit, 0});
  set16(rdram, unit, bu::kSearchCursor, fork);
  set16(rdram, unit, bu::kLastFork, fork);
  uint32_t direction = 0;
  if (fork != 0) {
    const uint32_t f = route_node(rdram, fork);
    // A filled branch forces the other direction; only a fork with both branches empty gets a free
    // choice.
    if (rd16(rdram, f + r::kBranch2) != 0) {
      direction = 1;
    } else if (rd16(rdram, f + r::kBranch1) != 0) {
      direction = 2;
    } else {
      const uint32_t random = call(rdram, ctx, behaviour::kRandInt);
      // When the low two bits are both set, the side is drawn from the next bit instead of the
      // geometry: 7 gives direction 1, 3 gives direction 2, and 6 goes on to the distance test.
      if ((random & 3) == 3) {
        direction = (random & 4) != 0 ? 1 : 2;
      } else {
        call(rdram, ctx, nodeSideRef, {f, ref});
        // The edge points are taken with zero clearance here, whereas expandRouteWaypoint uses the
        // unit's own. Equal distances choose direction 1.
        call(rdram, ctx, sideRefEdgePoints, {ref, float_bits(0.0f), b, a});
        const uint32_t goal = unit + bu::kRouteGoal;
        const float to_a = octagonal_distance(rdram, goal, a, side_a_pick);
        const float to_b = octagonal_distance(rdram, goal, b, side_b_pick);
        direction = to_a > to_b ? 2 : 1;
      }
    }
  }
  wr32(rdram, unit + bu::kLastDirection, direction);
}

// Sums the legs from the node upward and returns the total in float register 0, so a caller has to
// read it before its next call. The walk begins at the parent, which lets scoreFork use it on a
// fork whose own cost is not yet written.
void routeCostTo(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), node = arg(ctx, r_a1);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t here = position_above(rdram, ctx, unit, node);
  float x = rdf(rdram, here), y = rdf(rdram, here + 4);
  float cost = 0.0f;
  for (uint32_t n = route_node(rdram, parent_of(rdram, node)); n != 0; n = route_node(rdram, parent_of(rdram, n))) {
    if (kind_of(rdram, n) == r::kWaypoint) {
      const float nx = rdf(rdram, n + r::kX), ny = rdf(rdram, n + r::kY);
      cost = cost + octagonal_distance(rdram, x, y, nx, ny, kLegCost);
      x = nx;
      y = ny;
    } else if (kind_of(rdram, n) == r::kFork) {
      // A fork already holds the cost from the route start to the waypoint above it, so the walk
      // ends at the nearest one. With legs of 5 and 10 below a fork of cost 50 the result is 65.
      // This relies on each fork being scored before anything hangs below it and on the waypoint
      // above staying where it is.
      const uint32_t at = position_above(rdram, ctx, unit, n);
      cost = cost + octagonal_distance(rdram, x, y, rdf(rdram, at), rdf(rdram, at + 4), kLegCost);
      quorl::set_fpr_f32(ctx, 0, cost + rdf(rdram, n + r::kCost));
      return;
    }
  }
  const uint32_t start = unit + bu::kRouteStart;
  quorl::set_fpr_f32(ctx, 0, cost + octagonal_distance(rdram, x, y, rdf(rdram, start), rdf(rdram, start + 4), kLegCost));
}

void scoreFork(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), fork = arg(ctx, r_a1);
  Frame frame(rdram, ctx, 0x20);
  call(rdram, ctx, routeCostTo, {unit, fork});
  wrf(rdram, fork + r::kCost, quorl::fpr_f32(ctx, 0));
  const uint32_t at = position_above(rdram, ctx, unit, fork);
  const float estimate = octagonal_distance(rdram, at, unit + bu::kRouteGoal, estimate_pick);
  // The key is the cost so far plus the estimated rest: 40 travelled and 25 estimated sort as 65.
  // The cost is kept apart because routeCostTo adds it for nodes further down, where the estimate
  // must not be included.
  wrf(rdram, fork + r::kKey, rdf(rdram, fork + r::kCost) + estimate);
}

// Keeps the list in ascending key order. Putting 20 into 10, 20, 30 places it after the existing
// 20, so equal forks leave in the order they came. The index must name a real fork, since its key
// is read untested.
void openListInsert(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), index = arg(ctx, r_a1) & 0xFFFF;
  const uint32_t fork = route_node(rdram, index);
  const float key = rdf(rdram, fork + r::kKey);
  uint32_t link = unit + bu::kOpenHead;
  for (uint32_t n = route_node(rdram, rd16(rdram, link)); n != 0 && !(rdf(rdram, n + r::kKey) > key);
       n = route_node(rdram, rd16(rdram, link))) {
    link = n + r::kNextOpen;
  }
  wr16(rdram, fork + r::kNextOpen, rd16(rdram, link));
  wr16(rdram, link, static_cast<uint16_t>(index));
}

void openListPop(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), out = arg(ctx, r_a1);
  const uint32_t head = field16(rdram, unit, bu::kOpenHead);
  if (head == 0) {
    set_v0(ctx, 0);
    return;
  }
  const uint32_t node = route_node(rdram, head);
  set16(rdram, unit, bu::kOpenHead, rd16(rdram, node + r::kNextOpen));
  // The link is cleared so that a popped fork no longer points into the list. The return value is
  // the node's index, while the optional output receives its address.
  wr16(rdram, node + r::kNextOpen, 0);
  if (out != 0) wr32(rdram, out, node);
  set_v0(ctx, head);
}

// Turns the search tree into a single chain. With an end node the chain leads to it; otherwise it
// leads to the waypoint above the fork taken last. With neither, nothing is spliced and only the
// length cap applies.
void finishRouteSearch(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t slot = frame(0x18);
  set16(rdram, unit, bu::kLookAhead, 0);
  uint32_t last = 0;
  const uint32_t end = rd32(rdram, unit + bu::kRouteEnd);
  const uint32_t fork = field16(rdram, unit, bu::kLastFork);
  if (end != 0) {
    last = parent_of(rdram, end);
    // Later entries in the list of ends sit on branches that the loop below frees, so the kept end
    // must not go on pointing at them.
    wr32(rdram, end + r::kNextEnd, 0);
  } else if (fork != 0) {
    last = parent_of(rdram, route_node(rdram, fork));
    sub_count(rdram, unit, call(rdram, ctx, collapseForksAlong, {route_node(rdram, last) + r::kNext}));
  }
  clear_search(rdram, unit);
  // Up to the root, every fork on the way goes with its other branch.
  for (uint32_t current = last; current != 0;) {
    const uint32_t node = route_node(rdram, current);
    const uint32_t up = parent_of(rdram, node);
    if (up == 0) break;
    const uint32_t p = route_node(rdram, up);
    if (kind_of(rdram, p) != r::kFork) {
      current = up;
      continue;
    }
    const uint32_t above = parent_of(rdram, p);
    // The node is joined to the waypoint above the fork, and its own branch link is zeroed before
    // the fork is freed, or the free would take the kept branch too. For W, fork F with branches A
    // and B, and current B, the result is W to B with F and A freed. The current node stays the
    // same, so the next pass looks at its new parent.
    set_parent(rdram, node, above);
    wr16(rdram, route_node(rdram, above) + r::kNext, static_cast<uint16_t>(current));
    wr16(rdram, p + (rd16(rdram, p + r::kBranch2) == current ? r::kBranch2 : r::kBranch1), 0);
    // freeRouteSubtree takes the address of a link, so the fork's index is put in a halfword of
    // the frame to serve as one.
    wr16(rdram, slot, static_cast<uint16_t>(up));
    sub_count(rdram, unit, call(rdram, ctx, freeRouteSubtree, {slot}));
  }
  // The length cap.
  const uint32_t limit = rd16(rdram, work_area(rdram) + r::kLengthLimit);
  // A limit of 0 means no cap. The count includes the end node, so a route of five waypoints and
  // an end is over a limit of 5.
  if (field16(rdram, unit, bu::kRouteCount) <= limit || limit == 0) return;
  uint32_t node = route_node(rdram, field16(rdram, unit, bu::kRouteRoot));
  // The root counts as the first kept node, so a limit of 4 moves three links down and frees what
  // hangs below the fourth. Reaching the end node or the chain's end sooner leaves nothing to cut.
  for (uint32_t kept = 1; kept < limit && node != 0 && kind_of(rdram, node) == r::kWaypoint; ++kept) {
    node = route_node(rdram, rd16(rdram, node + r::kNext));
  }
  if (node != 0 && kind_of(rdram, node) == r::kWaypoint) {
    sub_count(rdram, unit, call(rdram, ctx, freeRouteSubtree, {node + r::kNext}));
  }
  // The end pointer is an address and may refer to a node in the tail just cut.
  forget_freed_end(rdram, unit);
}

// ---- the finished route -----------------------------------------------------------------------

void popRouteWaypoint(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t root = field16(rdram, unit, bu::kRouteRoot);
  if (root == 0) return;
  Frame frame(rdram, ctx, 0x20);
  const uint32_t node = route_node(rdram, root);
  set16(rdram, unit, bu::kLookAhead, 0);
  copy_point(rdram, node + r::kX, unit + bu::kRouteStart);
  clear_search(rdram, unit);
  const uint32_t next = rd16(rdram, node + r::kNext);
  const uint32_t n = route_node(rdram, next);
  const uint8_t kind = n == 0 ? 0 : kind_of(rdram, n);
  if (kind == r::kWaypoint) {
    set16(rdram, unit, bu::kRouteRoot, next);
    // The new root must have no parent, because upward walks such as the one in routeCostTo stop
    // at parent 0 and would otherwise run into the freed node.
    set_parent(rdram, n, 0);
    sub_count(rdram, unit, 1);
  } else if (kind == r::kEnd) {
    // With the end next, the route is used up: root and end are both released, hence the 2, and
    // the end pointer is dropped before its node is freed.
    wr32(rdram, unit + bu::kRouteEnd, 0);
    set16(rdram, unit, bu::kRouteRoot, 0);
    call(rdram, ctx, freeRouteNode, {next});
    sub_count(rdram, unit, 2);
  } else if (kind == r::kFork) {
    const uint32_t freed = call(rdram, ctx, freeRouteSubtree, {node + r::kNext});
    set16(rdram, unit, bu::kRouteRoot, 0);
    sub_count(rdram, unit, freed);
  } else {
    set16(rdram, unit, bu::kRouteRoot, 0);
    sub_count(rdram, unit, 1);
  }
  call(rdram, ctx, freeRouteNode, {root});
}

void clearUnitRoute(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  clear_route(rdram, ctx, arg(ctx, r_a0));
}

// Frees trail nodes from the tail until the length is below the limit less the reserve. Returns 0
// without touching the trail when the two are equal, otherwise 1, even if nothing had to be freed.
void trimTrail(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const int32_t limit = rd16(rdram, work_area(rdram) + r::kTrailLimit);
  const int32_t reserve = field16(rdram, unit, bu::kTrailReserve);
  if (reserve == limit) {
    set_v0(ctx, 0);
    return;
  }
  Frame frame(rdram, ctx, 0x18);
  // An empty trail ends the trim whatever the length says: node 0 is never freed.
  while (static_cast<int32_t>(field16(rdram, unit, bu::kTrailLength)) >= limit - reserve) {
    const uint32_t tail = field16(rdram, unit, bu::kTrailTail);
    if (tail == 0) break;
    // The parent is read before the node is freed, and its next link is cleared afterwards so that
    // the new tail does not point at a released node.
    const uint32_t up = parent_of(rdram, route_node(rdram, tail));
    call(rdram, ctx, freeRouteNode, {tail});
    set16(rdram, unit, bu::kTrailTail, up);
    if (up != 0) wr16(rdram, route_node(rdram, up) + r::kNext, 0);
    set16(rdram, unit, bu::kTrailLength, field16(rdram, unit, bu::kTrailLength) - 1);
  }
  set_v0(ctx, 1);
}

}  // namespace game::units
