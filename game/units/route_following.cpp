// Route following: keeps a computer unit's first waypoint current while the computer control
// steers toward it. A waypoint counts as reached when the unit crosses the gate line through it; a
// later waypoint in clear sight is taken at once; a unit in the way is passed by a detour
// waypoint, anything else in the way drops the route so that the planner plans again; and in
// pursuit the unit goes for a flank point of its enemy instead of planning.
#include <cmath>

#include "game/collision/contract.h"
#include "game/gameplay/processes.h"
#include "game/units/behaviour.h"

namespace game::units {

namespace {

namespace u = unit_record;
namespace bu = behaviour_unit;
namespace r = route;
namespace tb = target_block;
namespace gc = collision::grid_contact;

constexpr uint32_t kCastMask = 0x2C700F;
// With 0x10000 to a full turn this is about 106 degrees (19296 / 65536 x 360), so each flank point
// lies a little behind square to the direction it is measured from.
constexpr uint16_t kFlankTurn = 0x4B60;
constexpr uint8_t kGoalInSight = 3, kRoundTwo = 2;

// The float constants of the game's data.
constexpr DistanceCoefficients kShortcutPositive{0x8007120C, 0x80071210}, kShortcutOther{0x80071214, 0x80071218};
// These pairs hold addresses in rdram, not the factors themselves, which are loaded when a
// distance is worked out.
constexpr DistanceCoefficients kApproach{0x80071200, 0x80071204};
constexpr uint32_t kRouteEndTolerance = 0x80071208;
constexpr uint32_t kFlankLength = 0x800711C0;
constexpr uint32_t kAheadDivisor = 0x800711D4;

// How far the unit is from its target, for the point ahead of it.
DistanceCoefficients ahead_pick(float dx, float dy) {
  // The cases share the second factor at 0x800711D0 and differ in the first: a smaller difference
  // of zero or less takes 0x800711CC, otherwise the longer axis decides.
  if (smaller_difference(dx, dy) <= 0.0f) return {0x800711CC, 0x800711D0};
  return {std::fabs(dx) < std::fabs(dy) ? 0x800711C4u : 0x800711C8u, 0x800711D0};
}
// The flank points' distances to the point ahead.
DistanceCoefficients first_flank_pick(float dx, float dy) {
  if (smaller_difference(dx, dy) > 0.0f) return {0x800711D8, 0x800711DC};
  return {0x800711E0, 0x800711E4};
}
// Unlike first_flank_pick this splits the not-positive case by the longer axis, so the two cannot
// be merged without changing which words are read.
DistanceCoefficients second_flank_pick(float dx, float dy) {
  if (smaller_difference(dx, dy) > 0.0f) return {0x800711F0, 0x800711F4};
  if (std::fabs(dx) < std::fabs(dy)) return {0x800711E8, 0x800711EC};
  return {0x800711F8, 0x800711FC};
}

uint16_t field16(const uint8_t* rdram, uint32_t unit, uint32_t field) { return rd16(rdram, unit + field); }
// The value is cut to its low 16 bits, so sums and differences of counts can be worked out in 32
// bits by the callers.
void set16(uint8_t* rdram, uint32_t unit, uint32_t field, uint32_t v) {
  wr16(rdram, unit + field, static_cast<uint16_t>(v));
}
uint8_t flags_of(const uint8_t* rdram, uint32_t unit) { return rd8(rdram, unit + bu::kBehaviourFlags); }
void clear_flags(uint8_t* rdram, uint32_t unit, uint8_t bits) {
  wr8(rdram, unit + bu::kBehaviourFlags, static_cast<uint8_t>(flags_of(rdram, unit) & ~bits));
}
void copy_point(uint8_t* rdram, uint32_t from, uint32_t to) {
  wr32(rdram, to, rd32(rdram, from));
  wr32(rdram, to + 4, rd32(rdram, from + 4));
}
uint32_t type_of(const uint8_t* rdram, uint32_t unit) {
  return unit_type::kTable + unit_type::kBytes * rd32(rdram, unit + u::kType);
}
uint32_t cast_mask(const uint8_t* rdram, uint32_t unit) {
  // The owner's team bit joins the fixed mask: for team 1 it is 0x08000000 << 1 = 0x10000000,
  // which makes the mask 0x102C700F.
  return kCastMask | player_word(rdram, rd32(rdram, unit + u::kOwner), behaviour_player::kTeamBit);
}

// Every call below needs the caller's frame (Frame) for its argument words.
uint32_t clearance(uint8_t* rdram, quorl_context* ctx, uint32_t unit) { return call(rdram, ctx, unitClearance, {unit}); }
bool blocked(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t to, uint32_t contact) {
  return route_blocked(rdram, ctx, unit, unit + u::kPosition, to, cast_mask(rdram, unit), clearance(rdram, ctx, unit),
                       contact);
}
void unit_call(uint8_t* rdram, quorl_context* ctx, quorl_func* func, uint32_t unit) { call(rdram, ctx, func, {unit}); }

// The gate for the waypoint at `p`: the line through p square to the unit's approach, with the
// unit on side 1 of it. `scratch` is 16 bytes of the caller's frame.
void set_gate(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t p, uint32_t scratch) {
  // Turning the offset between unit and waypoint by a quarter gives the gate's direction. With p
  // at (100, 50) and the unit at (100, 40) the two possible gate points are (90, 50) and (110,
  // 50), both on the line through p square to the approach.
  const uint32_t v = scratch, g = scratch + 8;
  call(rdram, ctx, behaviour::kSubtractVec2, {v, unit + u::kPosition, p});
  const float px = rdf(rdram, p), py = rdf(rdram, p + 4), vx = rdf(rdram, v), vy = rdf(rdram, v + 4);
  wrf(rdram, g, px + vy);
  wrf(rdram, g + 4, py - vx);
  // The argument order must match waypointReached, which takes any answer but 1 as crossed. When g
  // leaves the unit on the other side, its mirror image through p reverses the line's direction
  // and so puts the unit on side 1.
  if (call(rdram, ctx, pointSideOfLine, {unit + u::kPosition, g, p}) == 1) {
    copy_point(rdram, g, unit + bu::kGatePoint);
  } else {
    wrf(rdram, unit + bu::kGatePoint, px - vy);
    wrf(rdram, unit + bu::kGatePoint + 4, py + vx);
  }
}

// Points the gate at the route root when the root changed; the gate's waypoint x/y or 0.
uint32_t sync_gate(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t scratch) {
  // A result of 0 means that the gate belongs to another waypoint than the root, or that the route
  // is empty. The gate is laid only on such a change; laying it on each call would turn it with
  // the unit's movement, and the unit could never be seen to cross it.
  uint32_t p = call(rdram, ctx, gateWaypointPosition, {unit});
  if (p == 0) {
    set16(rdram, unit, bu::kLookAhead, 0);
    set16(rdram, unit, bu::kGateWaypoint, field16(rdram, unit, bu::kRouteRoot));
    p = call(rdram, ctx, gateWaypointPosition, {unit});
    if (p != 0) set_gate(rdram, ctx, unit, p, scratch);
  }
  return p;
}

// Replaces the route by a direct one to the x/y at `point` (outside the route's nodes): a waypoint
// with the goal in sight and an end node of the cost.
void direct_route(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t point, float cost) {
  // The old route goes first, so a failed allocation below leaves the unit with no route rather
  // than the old one.
  unit_call(rdram, ctx, clearUnitRoute, unit);
  const uint32_t waypoint = call(rdram, ctx, allocRouteNode, {0, r::kWaypoint});
  if (waypoint == 0) return;
  const uint32_t end = call(rdram, ctx, allocRouteNode, {0, r::kEnd});
  // Without an end node the route stays empty.
  if (end == 0) {
    call(rdram, ctx, freeRouteNode, {waypoint});
    return;
  }
  const uint32_t w = route_node(rdram, waypoint), e = route_node(rdram, end);
  copy_point(rdram, point, w + r::kX);
  wr8(rdram, w + r::kSearchState, kGoalInSight);
  wr16(rdram, w + r::kParent, 0);
  // The two nodes are linked by node number in both directions, while kRouteEnd below takes the
  // end node's address. The count of 2 covers the waypoint and the end node.
  wr16(rdram, w + r::kNext, static_cast<uint16_t>(end));
  wr16(rdram, e + r::kParent, static_cast<uint16_t>(waypoint));
  wrf(rdram, e + r::kRouteCost, cost);
  wr32(rdram, e + r::kNextEnd, 0);
  set16(rdram, unit, bu::kRouteRoot, waypoint);
  set16(rdram, unit, bu::kRouteCount, 2);
  wr32(rdram, unit + bu::kRouteEnd, e);
}

// A flank point of the target: its position plus `length` along `angle`.
void flank_point(uint8_t* rdram, quorl_context* ctx, uint32_t target, uint32_t length, uint32_t angle, uint32_t out) {
  // The mask wraps the angle into 16 bits, so callers may go below zero: 0x1000 - 0x4B60 becomes
  // 0xC4A0. The length is passed as the raw bits of a float.
  call(rdram, ctx, behaviour::kVec2FromAngle, {out, length, angle & 0xFFFF});
  wrf(rdram, out, rdf(rdram, target + u::kPosition) + rdf(rdram, out));
  wrf(rdram, out + 4, rdf(rdram, target + u::kPosition + 4) + rdf(rdram, out + 4));
}

}  // namespace

// ---- per frame of computer control ------------------------------------------------------------

void followUnitRoute(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  // With no gate waypoint, gateWaypointPosition answers 0 until a later sync, and the route itself
  // is left alone.
  if (rd32(rdram, unit + bu::kRouteStatus) == bu::kBlockedAtStart) {
    set16(rdram, unit, bu::kGateWaypoint, 0);
    return;
  }
  Frame frame(rdram, ctx, 0x18);
  // Within range the flank approach replaces route following altogether: if it finds no point, the
  // gate is dropped and the route is not followed in this call.
  if ((flags_of(rdram, unit) & bu::kWithinRange) != 0) {
    clear_flags(rdram, unit, bu::kNoCompleteRoute);
    if (call(rdram, ctx, approachTargetUnit, {unit}) == 0) set16(rdram, unit, bu::kGateWaypoint, 0);
    return;
  }
  unit_call(rdram, ctx, followRouteStep, unit);
}

void followRouteStep(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x18);
  // The shortcut comes first, so a blocked first waypoint does not cost the route when a later one
  // can be reached directly. Only when both steps answer 0 is the route cleared; advanceRouteGate
  // then brings the gate into line with the empty route.
  if (call(rdram, ctx, tryRouteShortcut, {unit}) != 0) return;
  if (call(rdram, ctx, checkWayToWaypoint, {unit}) != 0) return;
  unit_call(rdram, ctx, clearUnitRoute, unit);
  unit_call(rdram, ctx, advanceRouteGate, unit);
}

void tryRouteShortcut(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x70);
  const uint32_t contact = frame(0x20), index = frame(0x48), aim_copy = frame(0x50);
  const uint32_t mask = cast_mask(rdram, unit);
  const uint32_t position = unit + u::kPosition;
  uint32_t look = 0, result = 0;
  if ((flags_of(rdram, unit) & bu::kNarrow) != 0) {
    // Back to the full clearance once the unit's whole footprint is free.
    const uint32_t radius = rd16(rdram, type_of(rdram, unit) + unit_type::kRadius);
    // Start and end are the same point, so this tests the ground the unit stands on, with the
    // type's full radius instead of its present clearance. The route laid for the narrow unit is
    // dropped along with the flag.
    if (!route_blocked(rdram, ctx, unit, position, position, mask, radius, contact)) {
      unit_call(rdram, ctx, clearUnitRoute, unit);
      clear_flags(rdram, unit, bu::kNarrow);
    }
  } else {
    set16(rdram, unit, bu::kLookAhead, 0);
    const uint32_t root = call(rdram, ctx, routeRootNode, {unit});
    const uint32_t next = call(rdram, ctx, firstWaypointBelow, {root, index});
    look = rd16(rdram, index);
    uint32_t aim = 0;
    if (next != 0) {
      // When the candidate is the last waypoint before the end node and the goal is a unit or an
      // item, the line is cast to the target's own point, as a target can move after the route was
      // laid. A targetPoint answer of 0 skips the shortcut.
      const uint32_t after = route_node(rdram, rd16(rdram, next + r::kNext));
      const uint8_t kind = rd8(rdram, unit + bu::kTargetBlock + tb::kKind);
      if (after != 0 && rd8(rdram, after + r::kKind) == r::kEnd && (kind == tb::kUnit || kind == tb::kItem)) {
        aim = call(rdram, ctx, targetPoint, {unit});
      } else {
        aim = next + r::kX;
      }
    }
    if (aim != 0) {
      const bool hit = swept_segment_hits(rdram, ctx, position, aim, mask, rd8(rdram, unit + u::kZone),
                                          clearance(rdram, ctx, unit), rd32(rdram, unit + u::kProcess), contact);
      if (!hit) {
        // Waypoints are popped until the candidate is the root. The test for 0 ends the loop if
        // the route runs out before the candidate turns up.
        for (uint32_t at = field16(rdram, unit, bu::kRouteRoot); at != look && at != 0;
             at = field16(rdram, unit, bu::kRouteRoot)) {
          unit_call(rdram, ctx, popRouteWaypoint, unit);
        }
        unit_call(rdram, ctx, advanceRouteGate, unit);
        result = 1;
      } else if (hit_goal(rdram, unit, contact)) {
        // aim may point into a route node, and direct_route clears the route before it reads its
        // point, so the x/y must be copied to the frame first. The result stays 0 here, so
        // followRouteStep still checks the way to the new waypoint.
        copy_point(rdram, aim, aim_copy);
        const float cost = octagonal_distance(rdram, position, aim_copy, kShortcutPositive, kShortcutOther);
        direct_route(rdram, ctx, unit, aim_copy, cost);
        unit_call(rdram, ctx, advanceRouteGate, unit);
      }
    }
  }
  // Stored last because advanceRouteGate may set the look-ahead to 0 on its way.
  set16(rdram, unit, bu::kLookAhead, look);
  set_v0(ctx, result);
}

void checkWayToWaypoint(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x58);
  const uint32_t contact = frame(0x20), ref = frame(0x48);
  const uint32_t p = call(rdram, ctx, gateWaypointPosition, {unit});
  uint32_t result = 0;
  // Without a current gate waypoint the answer is 0, which makes followRouteStep drop the route.
  if (p != 0) {
    if (!blocked(rdram, ctx, unit, p, contact)) {
      result = 1;
    } else {
      const uint32_t owner = rd32(rdram, contact + gc::kOwner);
      // Only the side of a box that belongs to a unit gets a detour. The owner is tested for 0
      // before its kind is read through it.
      if (call(rdram, ctx, isBoxSideCode, {rd16(rdram, contact + gc::kSide)}) != 0 && owner != 0 &&
          rd32(rdram, owner + process_record::kKind) == behaviour::kUnitKind) {
        call(rdram, ctx, sideRefFromCastHit, {ref, contact});
        result = call(rdram, ctx, addDetourAroundUnit, {unit, ref});
      }
    }
  }
  set_v0(ctx, result);
}

void addDetourAroundUnit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), ref = arg(ctx, r_a1);
  Frame frame(rdram, ctx, 0x68);
  const uint32_t contact = frame(0x20), turned = frame(0x48), a = frame(0x50), b = frame(0x58);
  // Two steps round a box lead to the side opposite the one that was hit, so the candidate points
  // a and b are taken at the blocking unit's far side, with the unit's clearance as margin.
  call(rdram, ctx, copySideRefTurned, {ref, 2, turned});
  call(rdram, ctx, sideRefEdgePoints, {turned, rd32(rdram, unit + bu::kClearance), b, a});
  uint32_t point = 0;
  // On side 1 only a is tried; otherwise b comes first and a is the fallback. If the way to each
  // point tried is blocked, no node is allocated and the answer is 0.
  if (call(rdram, ctx, pointSideOfLine, {unit + u::kPosition, a, b}) == 1) {
    if (!blocked(rdram, ctx, unit, a, contact)) point = a;
  } else if (!blocked(rdram, ctx, unit, b, contact)) {
    point = b;
  } else if (!blocked(rdram, ctx, unit, a, contact)) {
    point = a;
  }
  const uint32_t added = point == 0 ? 0 : call(rdram, ctx, allocRouteNode, {0, r::kWaypoint});
  if (added == 0) {
    set_v0(ctx, 0);
    return;
  }
  const uint32_t w = route_node(rdram, added);
  copy_point(rdram, point, w + r::kX);
  wr8(rdram, w + r::kSearchState, kRoundTwo);
  call(rdram, ctx, copySideRef, {ref, w + r::kSideRef});
  unit_call(rdram, ctx, trimTrail, unit);
  // The address of the root field is passed so that the detour can become the new root. The
  // function answers how many nodes it added, which keeps the route count in step.
  const uint32_t inserted = call(rdram, ctx, insertRouteChain, {0, unit + bu::kRouteRoot, added});
  set16(rdram, unit, bu::kRouteCount, field16(rdram, unit, bu::kRouteCount) + inserted);
  const uint32_t limit = rd16(rdram, work_area(rdram) + r::kLengthLimit);
  // Reaching the limit is already enough to cut the route. The cut can free the end node, and
  // kRouteEnd holds an address, so forget_freed_end must follow before anything reads it.
  if (field16(rdram, unit, bu::kRouteCount) >= limit) {
    const uint32_t freed = call(rdram, ctx, truncateRoute, {unit + bu::kRouteRoot, limit});
    set16(rdram, unit, bu::kRouteCount, field16(rdram, unit, bu::kRouteCount) - freed);
    forget_freed_end(rdram, unit);
  }
  unit_call(rdram, ctx, advanceRouteGate, unit);
  set_v0(ctx, 1);
}

void approachTargetUnit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t target = rd32(rdram, unit + bu::kTargetBlock + tb::kTarget);
  // The order of the tests matters: target is compared with 0 before its flags, zone and team are
  // read. The unit must also see its target, share its zone and be on another team.
  const bool eligible =
      (flags_of(rdram, unit) & bu::kVisible) != 0 && rd8(rdram, unit + bu::kTargetBlock + tb::kKind) == tb::kUnit &&
      (rd32(rdram, type_of(rdram, unit) + unit_type::kTypeFlags) & 0x100) == 0 && target != 0 &&
      (rd32(rdram, target + u::kFlags) & u::kAlive) != 0 && rd8(rdram, target + u::kZone) == rd8(rdram, unit + u::kZone) &&
      unit_team(rdram, target) != unit_team(rdram, unit);
  if (!eligible) {
    set_v0(ctx, 0);
    return;
  }
  Frame frame(rdram, ctx, 0x80);
  const uint32_t contact = frame(0x20), f1 = frame(0x48), f2 = frame(0x50), ahead = frame(0x58);
  // Heading and turret angle add up to the direction the turret points, so the flank points follow
  // the turret and not just the hull.
  const uint32_t base = rd16(rdram, target + u::kHeading) + rd16(rdram, target + u::kTurret);
  const uint32_t length = rd32(rdram, kFlankLength);
  flank_point(rdram, ctx, target, length, base - kFlankTurn, f1);
  flank_point(rdram, ctx, target, length, base + kFlankTurn, f2);
  const uint32_t position = unit + u::kPosition;
  // The point ahead lies on the unit's own heading, at a distance that grows with the distance to
  // the target. Measuring the flanks from it favours the one that suits the way the unit is
  // already going.
  const float away = octagonal_distance(rdram, position, target + u::kPosition, ahead_pick);
  call(rdram, ctx, behaviour::kVec2FromAngle,
       {ahead, float_bits(away / rdf(rdram, kAheadDivisor)), rd16(rdram, unit + u::kHeading)});
  wrf(rdram, ahead, rdf(rdram, position) + rdf(rdram, ahead));
  wrf(rdram, ahead + 4, rdf(rdram, position + 4) + rdf(rdram, ahead + 4));
  const float to_f1 = octagonal_distance(rdram, f1, ahead, first_flank_pick);
  const float to_f2 = octagonal_distance(rdram, f2, ahead, second_flank_pick);
  // On equal distances f2 is tried first, because the comparison is strict.
  const uint32_t first = to_f1 < to_f2 ? f1 : f2, second = first == f1 ? f2 : f1;
  const uint32_t margin = rd16(rdram, type_of(rdram, unit) + unit_type::kHalfExtent);
  const uint32_t mask = cast_mask(rdram, unit);
  uint32_t point = 0;
  if (!route_blocked(rdram, ctx, unit, position, first, mask, margin, contact)) {
    point = first;
  } else if (!route_blocked(rdram, ctx, unit, position, second, mask, margin, contact)) {
    point = second;
  }
  if (point == 0) {
    set_v0(ctx, 0);
    return;
  }
  const uint32_t end = rd32(rdram, unit + bu::kRouteEnd);
  if (end != 0) {
    // The end node's parent is the last waypoint. If it already lies within the tolerance of the
    // chosen point, the present route is kept, which saves clearing and rebuilding it for small
    // movements of the target.
    const uint32_t last = route_node(rdram, rd16(rdram, end + r::kParent));
    if (last != 0 && octagonal_distance(rdram, last + r::kX, point, kApproach) <= rdf(rdram, kRouteEndTolerance)) {
      set_v0(ctx, 1);
      return;
    }
  }
  direct_route(rdram, ctx, unit, point, octagonal_distance(rdram, position, point, kApproach));
  unit_call(rdram, ctx, advanceRouteGate, unit);
  set_v0(ctx, 1);
}

// ---- the gate ---------------------------------------------------------------------------------

void gateWaypointPosition(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t root = field16(rdram, unit, bu::kRouteRoot);
  // The answer is the address of the x/y inside the root node, not a copy, so it must not be used
  // after that node is freed. A gate waypoint of 0 does not count as current even when the root is
  // 0 too.
  const bool current = field16(rdram, unit, bu::kGateWaypoint) == root && root != 0;
  set_v0(ctx, current ? route_node(rdram, root) + r::kX : 0);
}

void waypointReached(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), p = arg(ctx, r_a1);
  // No waypoint counts as reached, which lets advanceRouteGate go on to the next root.
  if (p == 0) {
    set_v0(ctx, 1);
    return;
  }
  Frame frame(rdram, ctx, 0x18);
  const uint32_t position = unit + u::kPosition;
  if (call(rdram, ctx, pointSideOfLine, {position, unit + bu::kGatePoint, p}) != 1) {
    set_v0(ctx, 1);
    return;
  }
  // A unit that has not crossed the gate can still be near enough. The octant picks the factors
  // and the tolerance: dx = 3, dy = -8 keeps the defaults, while dx = 8, dy = -3 takes the three
  // words from 0x80071274 on.
  const float dx = rdf(rdram, position) - rdf(rdram, p), dy = rdf(rdram, position + 4) - rdf(rdram, p + 4);
  uint32_t a = 0x80071268, b = 0x8007126C, k = 0x80071270;
  if (std::fabs(dx) < std::fabs(dy)) {
    if (!(dx > 0.0f)) a = 0x80071264;
  } else if (!(dy > 0.0f)) {
    a = 0x80071274;
    b = 0x80071278;
    k = 0x8007127C;
  }
  set_v0(ctx, octagonal_distance(dx, dy, rdf(rdram, a), rdf(rdram, b)) <= rdf(rdram, k) ? 1 : 0);
}

void advanceRouteGate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x30);
  const uint32_t scratch = frame(0x18);
  const uint32_t p = sync_gate(rdram, ctx, unit, scratch);
  // At most one waypoint is popped per call, and the new root is not itself tested until the next
  // one.
  if (call(rdram, ctx, waypointReached, {unit, p}) == 0) return;
  unit_call(rdram, ctx, popRouteWaypoint, unit);
  if (call(rdram, ctx, gateWaypointPosition, {unit}) != 0) return;
  set16(rdram, unit, bu::kLookAhead, 0);
  const uint32_t root = field16(rdram, unit, bu::kRouteRoot);
  // The gate must be laid from the unit's present position for the new root, since the old line
  // says nothing about crossing this waypoint.
  set16(rdram, unit, bu::kGateWaypoint, root);
  if (root != 0) set_gate(rdram, ctx, unit, route_node(rdram, root) + r::kX, scratch);
}

void syncRouteGate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x30);
  // Gives callers the gate's waypoint without testing whether it was reached, so nothing is
  // popped.
  set_v0(ctx, sync_gate(rdram, ctx, unit, frame(0x18)));
}

void resetFollowState(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  // The route itself stays. As 0 never matches a root in use, the next sync lays a fresh gate, so
  // the zeroed gate point is not tested against a waypoint.
  set16(rdram, unit, bu::kGateWaypoint, 0);
  set16(rdram, unit, bu::kLookAhead, 0);
  wrf(rdram, unit + bu::kGatePoint, 0.0f);
  wrf(rdram, unit + bu::kGatePoint + 4, 0.0f);
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, resetProbeEntryBlock, {unit + bu::kProbe});
  wr32(rdram, unit + bu::kDriveTimer, 0);
}

}  // namespace game::units
