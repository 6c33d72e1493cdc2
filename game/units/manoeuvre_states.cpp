// The manoeuvre states of a computer unit: the rectangle patrol (2, 3), the orbit (10), the rail
// patrol (22), the detour (24), the emerge from a spawn bay (25) and the spin (26, 27), each with
// its entry, its behaviour step and, for those that drive the unit themselves (flag 0x100), the
// steering that computer control calls every frame.
#include <utility>

#include "game/collision/contract.h"
#include "game/scene/contract.h"
#include "game/units/manoeuvre.h"

namespace game::units {

namespace {

namespace u = unit_record;
namespace bu = behaviour_unit;
namespace mc = motion_command;
namespace ut = unit_type;

// The state parameters, from UnitRecord + 0x170.
namespace patrol {
// The list begins at the state parameters themselves, so kList and kMode share one offset.
// appendWaypoint gets just the list's address and subtracts kList from these unit offsets to find
// its fields. The other states lay their own fields over the same words from 0x170, so an entry
// must write what its step will read and cannot count on old contents.
constexpr uint32_t kList = 0x170, kMode = 0x170, kCursor = 0x174, kCount = 0x176, kCorners = 0x178;
constexpr uint32_t kListMode = 2;
constexpr float kCornerRange = 100.0f;
constexpr uint32_t kRectangles[2] = {0x80071280, 0x80071290};  // x1, y1, x2, y2
}  // namespace patrol
namespace orbit {
// Two circles of three floats each sit back to back: 0x17C + 12 = 0x188. The home circle is the
// one worked out on entry, and the active circle is the one being followed.
constexpr uint32_t kStep = 0x170, kFrame = 0x174, kSavedHeading = 0x178, kHome = 0x17C, kActive = 0x188;
constexpr uint32_t kX = 0, kY = 4, kRadius = 8;  // in a circle
constexpr float kReach = 2000.0f;
constexpr uint32_t kSweep = 300;
// The 0x8007.... constants here and in the blocks below are addresses of floats in rdram, read at
// the point of use. Using one directly as a number would give nonsense.
constexpr uint32_t kHalving = 0x800712A8, kShrunkRadius = 0x800712CC;
constexpr DistanceCoefficients kRadiusPositive{0x800712AC, 0x800712B0}, kRadiusNegative{0x800712B4, 0x800712B8};
constexpr DistanceCoefficients kAheadPositive{0x800712BC, 0x800712C0}, kAheadNegative{0x800712C4, 0x800712C8};
// A full turn is 0x10000, so a twelfth of it is 5461.33, rounded up here to 5462.
constexpr uint32_t kAhead = 0x1556;  // 30 degrees
constexpr uint8_t kShrink = 0x10, kRest = 0x20;
}  // namespace orbit
namespace rail {
constexpr uint32_t kStep = 0x170, kEnd = 0x174, kGoal = 0x17C, kSide = 0x184, kStrafe = 0x188, kNextScan = 0x18C;
constexpr uint32_t kSpan = 0x190, kGuardSize = 0x194;
// The rail record.
constexpr uint32_t kStart = 0x00, kDirection = 0x08, kLength = 0x10;
constexpr int32_t kScanFrames = 10;
constexpr uint32_t kStrafeSpeed = 0x80071350, kSpanFactor = 0x80071354, kGuardFactor = 0x80071358;
constexpr uint32_t kQuietSpeed = 0x8007135C, kAlertSpeed = 0x80071360;
constexpr DistanceCoefficients kUnitPositive{0x80071320, 0x80071324}, kUnitNegative{0x80071328, 0x8007132C};
constexpr DistanceCoefficients kGoalPositive{0x80071330, 0x80071334}, kGoalNegative{0x80071338, 0x8007133C};
constexpr uint32_t kGoalTolerance = 0x80071340, kGuardBound = 0x80071344;
constexpr DistanceCoefficients kGuard{0x80071348, 0x8007134C};
constexpr uint32_t kQuarterTurn = 0x4000;
}  // namespace rail
namespace detour {
constexpr uint32_t kStep = 0x170, kReturnState = 0x174, kRadius = 0x178, kPoint = 0x17C;
constexpr uint32_t kScale = 0x80071364;
constexpr DistanceCoefficients kPositive{0x80071370, 0x80071374}, kXLarger{0x80071368, 0x8007136C},
    kYLarger{0x80071378, 0x8007137C};
constexpr float kPointRange = 400.0f;
constexpr uint32_t kFreeMask = 0x104700F;
constexpr int32_t kBoxHeight = 50;
// LevelEnvironment: the level rectangle the random points are drawn from (signed halfwords).
constexpr uint32_t kMinX = 12, kMinY = 14, kMaxX = 16, kMaxY = 18;
}  // namespace detour
namespace emerge {
constexpr uint32_t kStep = 0x170, kFrame = 0x174, kValue = 0x178, kStart = 0x17C, kStepVector = 0x184;
constexpr uint32_t kNextState = 0x18C;
constexpr int32_t kFrames = 60;
// The length of the step that steerEmerge adds on each unblocked call, so ten such calls carry the
// unit 50 units.
constexpr float kStepLength = 5.0f;
constexpr uint32_t kValueConstant = 0x80071380, kSpeed = 0x80071384;
constexpr uint32_t kMoveMask = 0x201008, kClearMask = 0x2C7007;
}  // namespace emerge
namespace spin {
constexpr uint32_t kStep = 0x170, kDeadline = 0x174, kRate = 0x178;
// stepSpin takes kSlowing off the rate once per call. From 0x1800 = 6144, eleven calls bring it to
// 512 and the twelfth sets it to 0.
constexpr uint16_t kStartRate = 0x1800, kSlowing = 512;
constexpr int32_t kRestFrames = 90;
constexpr uint32_t kSpotMask = 0x24700F;
}  // namespace spin
constexpr uint32_t kOrbitCastMask = 0x2C7007;

// The frame counter is read as signed, and deadlines are stored as counter plus delay. reached
// compares the two as signed values and stays true on every later frame, so a step that misses the
// exact frame still moves on.
int32_t now(const uint8_t* rdram) { return rds32(rdram, behaviour::kFrameCounter); }
uint32_t frames_from_now(const uint8_t* rdram, int32_t frames) { return static_cast<uint32_t>(now(rdram) + frames); }
bool reached(const uint8_t* rdram, uint32_t unit, uint32_t field) { return now(rdram) >= rds32(rdram, unit + field); }

float fx(const uint8_t* rdram, uint32_t unit) { return rdf(rdram, unit + u::kPosition); }
float fy(const uint8_t* rdram, uint32_t unit) { return rdf(rdram, unit + u::kPosition + 4); }
uint16_t heading(const uint8_t* rdram, uint32_t unit) { return rd16(rdram, unit + u::kHeading); }
uint32_t type_record(const uint8_t* rdram, uint32_t unit) {
  return ut::kTable + ut::kBytes * rd32(rdram, unit + u::kType);
}
uint32_t grid_entry(const uint8_t* rdram, uint32_t unit) { return rd16(rdram, unit + u::kGridEntry); }

void set_flags(uint8_t* rdram, uint32_t unit, uint32_t bits) {
  wr32(rdram, unit + u::kFlags, rd32(rdram, unit + u::kFlags) | bits);
}
void clear_flags(uint8_t* rdram, uint32_t unit, uint32_t bits) {
  wr32(rdram, unit + u::kFlags, rd32(rdram, unit + u::kFlags) & ~bits);
}
// Reads and clears an event bit of the unit's event byte.
bool take_event(uint8_t* rdram, uint32_t unit, uint8_t bit) {
  // The byte is written back with the bit cleared whether or not it was set, so a second call in
  // the same frame returns false. The other event bits are kept.
  const uint8_t events = rd8(rdram, unit + bu::kBehaviourFlags);
  wr8(rdram, unit + bu::kBehaviourFlags, static_cast<uint8_t>(events & ~bit));
  return (events & bit) != 0;
}

// Every call below needs the caller's frame (Frame) for its argument words.
void unit_call(uint8_t* rdram, quorl_context* ctx, quorl_func* func, uint32_t unit) { call(rdram, ctx, func, {unit}); }
void set_state(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t state) {
  call(rdram, ctx, kSetBehaviourState, {unit, state});
}
void point_target(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t point, float range, uint32_t mode) {
  // The range travels as the bit pattern of the float in an integer argument word, not as a
  // converted integer.
  call(rdram, ctx, setPointTarget, {unit, point, float_bits(range), mode});
}
void clear_and_aim(uint8_t* rdram, quorl_context* ctx, uint32_t unit, quorl_func* aim) {
  unit_call(rdram, ctx, clearUnitTarget, unit);
  unit_call(rdram, ctx, aim, unit);
}
float rand_float(uint8_t* rdram, quorl_context* ctx, float scale) {
  // The scale goes in f12 and the result comes back in f0, the float argument and return registers
  // of the MIPS calling convention, so it is not part of the argument word list.
  quorl::set_fpr_f32(ctx, 12, scale);
  call(rdram, ctx, math_calls::kRandFloat);
  return quorl::fpr_f32(ctx, 0);
}
// vec2FromAngle into `out` (8 bytes the caller owns beyond the argument words).
void from_angle(uint8_t* rdram, quorl_context* ctx, uint32_t out, float length, uint32_t angle) {
  // Masking to 16 bits lets callers add angles freely: 0xF000 + 0x1556 = 0x10556 wraps to 0x0556.
  call(rdram, ctx, behaviour::kVec2FromAngle, {out, float_bits(length), angle & 0xFFFF});
}
// The heading of the vector at `v` by one of the math library's two routines.
uint32_t heading_of(uint8_t* rdram, quorl_context* ctx, uint32_t routine, uint32_t v) {
  return call(rdram, ctx, routine, {v}) & 0xFFFF;
}
void write_point(uint8_t* rdram, uint32_t a, float x, float y) {
  wrf(rdram, a, x);
  wrf(rdram, a + 4, y);
}
bool entry_blocked(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t mask, uint32_t margin = 0) {
  return call(rdram, ctx, kGridEntryBlocked, {grid_entry(rdram, unit), mask, 0, margin}) != 0;
}
void aim_and_drive(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t command) {
  // Both calls get the same command record, so the caller must have filled in its fields before
  // coming here.
  call(rdram, ctx, setAimHeading, {unit, command});
  call(rdram, ctx, driveByCommand, {unit, command});
}

// ---- the rail ------------------------------------------------------------------------------

uint32_t rail_of(const uint8_t* rdram, uint32_t unit) { return rd32(rdram, unit + u::kSegment); }

// A rail is the start point A, a direction and a length, and a point on it is A + t * direction.
// The distances along it are true lengths just as long as the direction has length 1.
struct Rail {
  float ax, ay, dx, dy, length;
};
Rail read_rail(const uint8_t* rdram, uint32_t record) {
  return {rdf(rdram, record + rail::kStart), rdf(rdram, record + rail::kStart + 4),
          rdf(rdram, record + rail::kDirection), rdf(rdram, record + rail::kDirection + 4),
          rdf(rdram, record + rail::kLength)};
}
// The distance along the rail of the point (x, y) from A.
float along(const Rail& r, float x, float y) { return (x - r.ax) * r.dx + (y - r.ay) * r.dy; }
// The inverse of along: t = 0 gives A and t = length gives the far end. The value is used as it
// comes, without clamping. kSide is not touched, so the callers that steer by it follow up with
// goal_reached.
void set_goal_at(uint8_t* rdram, uint32_t unit, const Rail& r, float t) {
  write_point(rdram, unit + rail::kGoal, r.ax + r.dx * t, r.ay + r.dy * t);
}
void set_goal_point(uint8_t* rdram, uint32_t unit, float x, float y) { write_point(rdram, unit + rail::kGoal, x, y); }

// Compares how far the unit and the goal lie from A, and counts the goal as reached when the unit
// is within tolerance or has crossed it since the last call. Crossing shows as a change of side:
// with the goal at 500 and the unit at 300 the side is 1; at 510 it becomes 0, which is stored and
// returned as true. This keeps a fast unit from stepping over the tolerance band unnoticed.
bool goal_reached(uint8_t* rdram, uint32_t unit) {
  const uint32_t record = rail_of(rdram, unit);
  if (record == 0) return false;
  const Rail r = read_rail(rdram, record);
  const float du = octagonal_distance(rdram, r.ax, r.ay, fx(rdram, unit), fy(rdram, unit), rail::kUnitPositive,
                                      rail::kUnitNegative);
  const float dg = octagonal_distance(rdram, r.ax, r.ay, rdf(rdram, unit + rail::kGoal),
                                      rdf(rdram, unit + rail::kGoal + 4), rail::kGoalPositive, rail::kGoalNegative);
  const uint32_t side = dg > du ? 1 : 0;
  // An unchanged side leaves just the tolerance test. Equal distances count as side 0.
  if (side == rd32(rdram, unit + rail::kSide)) {
    const float gap = dg - du;
    return (gap < 0.0f ? -gap : gap) <= rdf(rdram, rail::kGoalTolerance);
  }
  // The new side must be stored here, because set_strafe_speed takes the direction of travel from
  // it. For the same reason callers run this function after moving the goal and drop the result.
  wr32(rdram, unit + rail::kSide, side);
  return true;
}

// Picks a new goal by a random distance scaled by the rail's length. Without a rail the old goal
// stays. kSide still belongs to the old goal until goal_reached runs.
void random_goal(uint8_t* rdram, quorl_context* ctx, uint32_t unit) {
  const uint32_t record = rail_of(rdram, unit);
  if (record == 0) return;
  const Rail r = read_rail(rdram, record);
  set_goal_at(rdram, unit, r, rand_float(rdram, ctx, r.length));
}

// Finds the nearest unit of the mask inside an ellipse whose foci are the two ends of the rail:
// the distances to both ends must add up to no more than the guard size. With exact distances, a
// rail from (0, 0) to (100, 0) and a size of 150, a unit at (120, 0) gives 120 + 20 = 140 and is
// inside, while (130, 0) gives 160 and is outside. Returns 0 when there is no rail or nobody
// qualifies.
uint32_t guard_zone_unit(const uint8_t* rdram, uint32_t unit, uint32_t mask) {
  const uint32_t record = rail_of(rdram, unit);
  if (record == 0) return 0;
  const Rail r = read_rail(rdram, record);
  const float ex = rdf(rdram, unit + rail::kEnd), ey = rdf(rdram, unit + rail::kEnd + 4);
  const float size = rdf(rdram, unit + rail::kGuardSize);
  // The search starts from a fixed bound, not from infinity, so a unit in the zone at that
  // distance or further is passed over as well.
  float bound = rdf(rdram, rail::kGuardBound);
  uint32_t best = 0;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    // Bit n of the mask stands for the unit that unit_address(n) gives.
    if ((mask & (1u << bit)) == 0) continue;
    const uint32_t other = unit_address(bit);
    const float ox = fx(rdram, other), oy = fy(rdram, other);
    const float zone = octagonal_distance(rdram, ox, oy, r.ax, r.ay, rail::kGuard) +
                       octagonal_distance(rdram, ox, oy, ex, ey, rail::kGuard);
    // Written as a negated comparison, so a NaN sum also skips the unit.
    if (!(zone <= size)) continue;
    const float d = octagonal_distance(rdram, fx(rdram, unit), fy(rdram, unit), ox, oy, rail::kGuard);
    // The strict comparison means that of two units at equal distance the one with the lower bit
    // is kept.
    if (d < bound) {
      bound = d;
      best = other;
    }
  }
  return best;
}

// The unit in the guard zone: of the allies in contact first, else of the enemies in sight.
uint32_t guard_zone_either(const uint8_t* rdram, uint32_t unit) {
  const uint32_t ally = guard_zone_unit(rdram, unit, rd32(rdram, unit + bu::kContactMask));
  return ally != 0 ? ally : guard_zone_unit(rdram, unit, rd32(rdram, unit + bu::kSightMask));
}

// The command's speed: the strafe speed towards the side of the goal.
void set_strafe_speed(uint8_t* rdram, uint32_t unit, uint32_t command) {
  // A side of 1 means the goal is further from A than the unit, which gives a positive speed.
  // strafeMove applies the speed along the heading less a quarter turn, so the sign fits when that
  // direction runs from A towards the far end.
  const float strafe = rdf(rdram, unit + rail::kStrafe);
  wrf(rdram, command + mc::kSpeed, rd32(rdram, unit + rail::kSide) != 0 ? strafe : -strafe);
}

bool same_team(const uint8_t* rdram, uint32_t a, uint32_t b) { return unit_team(rdram, a) == unit_team(rdram, b); }

// ---- the orbit -------------------------------------------------------------------------------

void copy_circle(uint8_t* rdram, uint32_t from, uint32_t to) {
  // Copies the three floats as raw words, so the copy is bit for bit the same.
  for (uint32_t i = 0; i < 12; i += 4) wr32(rdram, to + i, rd32(rdram, from + i));
}

// Puts the orbit into its pause, step 5, for 60 frames. steerOrbit gives no command in step 5, and
// stepOrbit goes back to step 2 when the time is up. The active circle is left as it is.
void rest_orbit(uint8_t* rdram, quorl_context* ctx, uint32_t unit) {
  wr32(rdram, unit + orbit::kStep, 5);
  wr32(rdram, unit + orbit::kFrame, frames_from_now(rdram, 60));
  unit_call(rdram, ctx, aimNone, unit);
}

}  // namespace

// ---- the rectangle patrol ---------------------------------------------------------------------

void appendWaypoint(uint8_t* rdram, quorl_context* ctx) {
  // Adds one point to the end of a waypoint list. The coordinates are copied as raw words, so
  // floats pass through unchanged. The caller must have zeroed the count before the first point,
  // and the list must have room for the new one.
  const uint32_t list = arg(ctx, r_a0);
  const uint32_t count = rd16(rdram, list + (patrol::kCount - patrol::kList));
  wr32(rdram, list + (patrol::kMode - patrol::kList), patrol::kListMode);
  // Corners follow the 8 byte header at 8 bytes each: with a count of 2 the new corner goes to
  // list + 8 + 16 = list + 24.
  const uint32_t corner = list + (patrol::kCorners - patrol::kList) + 8 * count;
  wr32(rdram, corner, arg(ctx, r_a1));
  wr32(rdram, corner + 4, arg(ctx, r_a2));
  wr16(rdram, list + (patrol::kCount - patrol::kList), static_cast<uint16_t>(count + 1));
}

namespace manoeuvre {

// Builds a four corner list from one of two fixed rectangles and heads for the first corner. A
// second argument of 0 picks the first rectangle and any other value the second. Unlike the other
// entries here that touch the hold flag, this one clears it, since the patrol has no steering
// function of its own and works by setting point targets.
void enterRectanglePatrol(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), which = arg(ctx, r_a1);
  wr32(rdram, unit + patrol::kMode, patrol::kListMode);
  wr16(rdram, unit + patrol::kCursor, 0);
  // appendWaypoint continues from the stored count, so it has to be zero before the loop below for
  // the corners to land in slots 0 to 3.
  wr16(rdram, unit + patrol::kCount, 0);
  clear_flags(rdram, unit, u::kBehaviourHold);
  const uint32_t r = patrol::kRectangles[which == 0 ? 0 : 1];
  const uint32_t x1 = rd32(rdram, r), y1 = rd32(rdram, r + 4), x2 = rd32(rdram, r + 8), y2 = rd32(rdram, r + 12);
  Frame frame(rdram, ctx, 0x18);
  const uint32_t list = unit + patrol::kList;
  // The order walks round the edge: each leg changes just one coordinate. Swapping two entries
  // would send the unit across a diagonal.
  for (const auto& [x, y] : {std::pair{x1, y1}, std::pair{x2, y1}, std::pair{x2, y2}, std::pair{x1, y2}}) {
    call(rdram, ctx, appendWaypoint, {list, x, y});
  }
  point_target(rdram, ctx, unit, unit + patrol::kCorners, patrol::kCornerRange, 1);
  unit_call(rdram, ctx, aimNone, unit);
}

// Does nothing until the unit is flagged as within range of its corner, then makes the next corner
// the target.
void stepRectanglePatrol(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  if ((rd8(rdram, unit + bu::kBehaviourFlags) & bu::kWithinRange) == 0) return;
  // The entry leaves four corners; an empty list has no corner to move on to.
  const uint32_t count = rd16(rdram, unit + patrol::kCount);
  if (count == 0) return;
  // The cursor wraps at the count: with four corners, 3 goes to (3 + 1) % 4 = 0.
  const uint32_t cursor = (rd16(rdram, unit + patrol::kCursor) + 1u) % count;
  wr16(rdram, unit + patrol::kCursor, static_cast<uint16_t>(cursor));
  Frame frame(rdram, ctx, 0x18);
  point_target(rdram, ctx, unit, unit + patrol::kCorners + 8 * cursor, patrol::kCornerRange, 1);
}

// ---- the orbit --------------------------------------------------------------------------------

void enterOrbit(uint8_t* rdram, quorl_context* ctx) {
  // Looks up to 2000 units ahead, takes the first obstacle or else the end of the reach, and lays
  // a circle whose centre is midway between that point and the unit. Open ground gives a wide
  // orbit and a near wall a small one.
  const uint32_t unit = arg(ctx, r_a0);
  wr32(rdram, unit + orbit::kStep, 2);
  wr16(rdram, unit + orbit::kSavedHeading, 0);
  set_flags(rdram, unit, u::kBehaviourHold);
  wr32(rdram, unit + orbit::kFrame, static_cast<uint32_t>(now(rdram)));
  // The scratch points start at 0x20, above the argument words that the nested calls write at the
  // bottom of the frame. The contact record comes last, which is why its size is added to the
  // frame.
  Frame frame(rdram, ctx, 0x30 + collision::grid_contact::kBytes);
  const uint32_t far = frame(0x20), contact = frame(0x28);
  from_angle(rdram, ctx, far, orbit::kReach, heading(rdram, unit));
  const float x = fx(rdram, unit), y = fy(rdram, unit);
  // from_angle leaves an offset in far. Adding the position turns it into the world point that the
  // sweep needs as its end.
  write_point(rdram, far, x + rdf(rdram, far), y + rdf(rdram, far + 4));
  if (swept_segment_hits(rdram, ctx, unit + u::kPosition, far, kOrbitCastMask, rd8(rdram, unit + u::kZone),
                         orbit::kSweep, rd32(rdram, unit + u::kProcess), contact)) {
    write_point(rdram, far, rdf(rdram, contact + collision::grid_contact::kPoint),
                rdf(rdram, contact + collision::grid_contact::kPoint + 4));
  }
  // The divisor is shared by both coordinates. With a divisor of 2, a unit at (0, 0) and a far
  // point at (600, 0) give a centre at (300, 0).
  const float k = rdf(rdram, orbit::kHalving);
  const float fx_ = rdf(rdram, far), fy_ = rdf(rdram, far + 4);
  const float cx = (x + fx_) / k, cy = (y + fy_) / k;
  const uint32_t home = unit + orbit::kHome;
  write_point(rdram, home, cx, cy);
  // The radius is the approximate distance from the centre to the far point, so the circle passes
  // close to both that point and the unit.
  wrf(rdram, home + orbit::kRadius,
      octagonal_distance(rdram, cx, cy, fx_, fy_, orbit::kRadiusPositive, orbit::kRadiusNegative));
  // Following starts on the home circle. The home copy is kept apart because step 3 works on a
  // smaller active circle, and step 4 needs the original to go back to.
  copy_circle(rdram, home, unit + orbit::kActive);
  clear_and_aim(rdram, ctx, unit, aimAuto);
}

// Step 2 follows the circle and listens for events. A shrink event leads to step 3, a timed run on
// a small circle, then to step 4, which waits for the unit to come round to its old heading and
// restores the home circle. Step 5 is a timed pause that returns to step 2.
void stepOrbit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t active = unit + orbit::kActive;
  Frame frame(rdram, ctx, 0x30);
  switch (rd32(rdram, unit + orbit::kStep)) {
    case 2: {
      // The event is consumed even if the circle is already small; control then goes on to the
      // rest event. When the shrink is acted on, the function returns first, so a rest bit raised
      // at the same time stays in the event byte.
      if (take_event(rdram, unit, orbit::kShrink)) {
        const float shrunk = rdf(rdram, orbit::kShrunkRadius);
        if (rdf(rdram, active + orbit::kRadius) > shrunk) {
          const uint32_t point = frame(0x20);
          // The call below moves the point it is given, so it works on a copy and the unit's own
          // position stays put.
          write_point(rdram, point, fx(rdram, unit), fy(rdram, unit));
          // Starting from the unit, the point goes the shrunk radius towards the old centre and
          // becomes the new centre. The unit is then on the rim of the smaller circle and can
          // carry on without a jump. A zero result means no new centre, and the unit pauses
          // instead.
          if (call(rdram, ctx, behaviour::kMoveTowardsPoint2D, {point, active, float_bits(shrunk)}) != 0) {
            write_point(rdram, active, rdf(rdram, point), rdf(rdram, point + 4));
            wrf(rdram, active + orbit::kRadius, shrunk);
            // The wait is needed because the heading saved next is the current one: without it,
            // step 4 would find the headings equal at once and end the small circle before it
            // began.
            wr32(rdram, unit + orbit::kFrame, frames_from_now(rdram, 90));
            wr16(rdram, unit + orbit::kSavedHeading, heading(rdram, unit));
            wr32(rdram, unit + orbit::kStep, 3);
            unit_call(rdram, ctx, aimNone, unit);
          } else {
            rest_orbit(rdram, ctx, unit);
          }
          return;
        }
      }
      if (take_event(rdram, unit, orbit::kRest)) rest_orbit(rdram, ctx, unit);
      break;
    }
    case 3:
      if (reached(rdram, unit, orbit::kFrame)) wr32(rdram, unit + orbit::kStep, 4);
      break;
    case 4: {
      const uint32_t apart =
          call(rdram, ctx, math_calls::kAngleDistance16, {heading(rdram, unit), rd16(rdram, unit + orbit::kSavedHeading)});
      // Keeps just the top three bits, so the test passes for a difference below 0x2000, an eighth
      // of a turn or 45 degrees: 0x1FFF passes and 0x2000 does not.
      if ((apart & 0xE000) == 0) {
        // The home circle goes back in before step 2 resumes, so a later shrink event is measured
        // against the full radius again.
        copy_circle(rdram, unit + orbit::kHome, active);
        wr32(rdram, unit + orbit::kStep, 2);
        unit_call(rdram, ctx, aimAuto, unit);
      }
      break;
    }
    case 5:
      if (reached(rdram, unit, orbit::kFrame)) {
        wr32(rdram, unit + orbit::kStep, 2);
        unit_call(rdram, ctx, aimAuto, unit);
      }
      break;
    default:
      break;
  }
}

}  // namespace manoeuvre

// Steers along the active circle by aiming at a point on its rim 30 degrees ahead of the unit, as
// seen from the centre. A unit at bearing 0x2000 heads for the rim point at 0x3556. Since that
// point lies on the rim whatever the unit's own distance from the centre, a unit that has drifted
// in or out is drawn back.
void steerOrbit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), command = arg(ctx, r_a1);
  const uint32_t step = rd32(rdram, unit + orbit::kStep);
  // In step 5 the command is left untouched and nothing is driven, which is what makes the pause a
  // pause.
  if (step < 2 || step > 4) return;
  const uint32_t active = unit + orbit::kActive;
  Frame frame(rdram, ctx, 0x30);
  const uint32_t v = frame(0x18), p = frame(0x20);
  const float x = fx(rdram, unit), y = fy(rdram, unit);
  const float cx = rdf(rdram, active), cy = rdf(rdram, active + 4);
  write_point(rdram, v, x - cx, y - cy);
  const uint32_t a = heading_of(rdram, ctx, math_calls::kApproxHeading, v) + orbit::kAhead;
  from_angle(rdram, ctx, p, rdf(rdram, active + orbit::kRadius), a);
  const float px = cx + rdf(rdram, p), py = cy + rdf(rdram, p + 4);
  wrf(rdram, command + mc::kDistance,
      octagonal_distance(rdram, x, y, px, py, orbit::kAheadPositive, orbit::kAheadNegative));
  // The vector is reused: it held the line from the centre to the unit, and now holds the line
  // from the unit to the aim point, whose heading becomes the command's.
  write_point(rdram, v, px - x, py - y);
  wr16(rdram, command + mc::kHeading, static_cast<uint16_t>(heading_of(rdram, ctx, math_calls::kApproxHeading, v)));
  // The drive speed is copied as a raw word, so it keeps the exact float bits.
  wr32(rdram, command + mc::kSpeed, rd32(rdram, unit + bu::kDriveSpeed));
  wr32(rdram, command + mc::kStop, 0);
  aim_and_drive(rdram, ctx, unit, command);
}

// ---- the rail patrol ----------------------------------------------------------------------------

namespace manoeuvre {

// Prepares the patrol along the unit's rail: the far end, a first random goal, the scan timer and
// the size of the guard zone. A unit without a rail is sent to state 4 before any rail field is
// written.
void enterRailPatrol(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t record = rail_of(rdram, unit);
  Frame frame(rdram, ctx, 0x18);
  if (record == 0) {
    set_state(rdram, ctx, unit, 4);
    return;
  }
  set_flags(rdram, unit, u::kBehaviourHold);
  wr32(rdram, unit + rail::kStep, 1);
  const Rail r = read_rail(rdram, record);
  write_point(rdram, unit + rail::kEnd, r.ax + r.dx * r.length, r.ay + r.dy * r.length);
  random_goal(rdram, ctx, unit);
  // The result is dropped on purpose. The call sets kSide for the new goal, which until then holds
  // whatever was in that word, and the steering would otherwise set off in a chance direction.
  goal_reached(rdram, unit);
  wr32(rdram, unit + rail::kStrafe, rd32(rdram, rail::kStrafeSpeed));
  wr32(rdram, unit + rail::kNextScan, frames_from_now(rdram, rail::kScanFrames));
  wrf(rdram, unit + rail::kSpan, rdf(rdram, rail::kSpanFactor) * r.length);
  // The zone grows with the rail. Even a point on the rail has distances to the two ends that add
  // up to about its length, so a factor below 1 would leave the zone practically empty.
  wrf(rdram, unit + rail::kGuardSize, rdf(rdram, rail::kGuardFactor) * r.length);
  clear_and_aim(rdram, ctx, unit, aimAuto);
}

// Step 1 passes one call, then step 2 wanders between random goals and looks for units in the
// guard zone. A unit of the same team there leads to step 3, which moves away from it, and another
// team's unit to step 4, which keeps level with it. Both fall back to step 2 when the zone no
// longer gives such a unit.
void stepRailPatrol(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t record = rail_of(rdram, unit);
  Frame frame(rdram, ctx, 0x18);
  if (record == 0) {
    set_state(rdram, ctx, unit, 4);
    return;
  }
  const Rail r = read_rail(rdram, record);
  switch (rd32(rdram, unit + rail::kStep)) {
    case 1:
      wr32(rdram, unit + rail::kStep, 2);
      break;
    case 2: {
      // Wandering scans every 10 frames, as a scan measures distances for each unit in the masks.
      // Steps 3 and 4 search on every call, because their goal follows a moving unit.
      if (reached(rdram, unit, rail::kNextScan)) {
        wr32(rdram, unit + rail::kNextScan, frames_from_now(rdram, rail::kScanFrames));
        const uint32_t other = guard_zone_either(rdram, unit);
        if (other != 0) {
          // The choice goes by the team of the unit found, not by the mask it came from. Breaking
          // here leaves the goal and strafe speed as they were for this frame.
          wr32(rdram, unit + rail::kStep, same_team(rdram, other, unit) ? 3 : 4);
          break;
        }
      }
      // The alert speed depends on having anyone in sight, inside the guard zone or not. Steps 3
      // and 4 do not set a speed, so they keep the one last chosen here.
      const bool alert = rd32(rdram, unit + bu::kSightMask) != 0;
      wr32(rdram, unit + rail::kStrafe, rd32(rdram, alert ? rail::kAlertSpeed : rail::kQuietSpeed));
      if (goal_reached(rdram, unit)) {
        random_goal(rdram, ctx, unit);
        // Stores the side of the new goal, so that the steering turns towards it straight away and
        // the next call does not take the changed side for a crossing.
        goal_reached(rdram, unit);
      }
      break;
    }
    case 3: {
      const uint32_t other = guard_zone_either(rdram, unit);
      if (other != 0 && same_team(rdram, other, unit)) {
        const float t = along(r, fx(rdram, other), fy(rdram, other));
        const float s = along(r, fx(rdram, unit), fy(rdram, unit));
        // Heads for whichever end leaves the other unit behind. With the ally at 200 along the
        // rail and this unit at 350, the goal is the far end; at 150, or exactly level, it is A.
        if (s > t) {
          set_goal_point(rdram, unit, rdf(rdram, unit + rail::kEnd), rdf(rdram, unit + rail::kEnd + 4));
        } else {
          set_goal_point(rdram, unit, r.ax, r.ay);
        }
        goal_reached(rdram, unit);
      } else {
        wr32(rdram, unit + rail::kStep, 2);
      }
      break;
    }
    case 4: {
      const uint32_t other = guard_zone_either(rdram, unit);
      if (other != 0 && !same_team(rdram, other, unit)) {
        // The goal is the foot of the perpendicular from the enemy to the rail line, so the unit
        // slides sideways to stay opposite it.
        set_goal_at(rdram, unit, r, along(r, fx(rdram, other), fy(rdram, other)));
        goal_reached(rdram, unit);
      } else {
        // The last goal stays in force, and step 2 carries on towards it until it is reached.
        wr32(rdram, unit + rail::kStep, 2);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace manoeuvre

void steerRailPatrol(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), command = arg(ctx, r_a1);
  if (rail_of(rdram, unit) == 0) return;
  // The speed has to be in the command before strafeMove, which reads it from there. Its sign
  // comes from the side that the behaviour step last stored.
  set_strafe_speed(rdram, unit, command);
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, setAimHeading, {unit, command});
  call(rdram, ctx, strafeMove, {unit, command});
}

// This is more than a query: a crossing is reported once, because the call also stores the new
// side. An extra call elsewhere could swallow the event that stepRailPatrol waits for.
void railGoalReached(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, goal_reached(rdram, arg(ctx, r_a0)) ? 1 : 0); }

void nearestUnitInGuardZone(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, guard_zone_unit(rdram, arg(ctx, r_a0), arg(ctx, r_a1)));
}

void nearestUnitInGuardZoneEither(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, guard_zone_either(rdram, arg(ctx, r_a0)));
}

void randomRailGoal(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x18);
  random_goal(rdram, ctx, unit);
}

void railStrafeSpeed(uint8_t* rdram, quorl_context* ctx) { set_strafe_speed(rdram, arg(ctx, r_a0), arg(ctx, r_a1)); }

// Moves the unit at right angles to its heading, which itself stays as it is here. A heading of
// 0x1000 gives 0x1000 - 0x4000, wrapped to 0xD000; a negative speed means the opposite side.
void strafeMove(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), command = arg(ctx, r_a1);
  const uint32_t sideways = (heading(rdram, unit) - rail::kQuarterTurn) & 0xFFFF;
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kDriveUnit, {unit, rd32(rdram, command + mc::kSpeed), sideways, sideways});
}

// The rule of step 3 for any point: the goal becomes the end of the rail on the unit's side of the
// point. kEnd must already be filled in by the entry. kSide keeps its old value until goal_reached
// next runs.
void railGoalAwayFrom(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), point = arg(ctx, r_a1);
  const uint32_t record = rail_of(rdram, unit);
  if (record == 0) return;
  const Rail r = read_rail(rdram, record);
  if (along(r, fx(rdram, unit), fy(rdram, unit)) > along(r, rdf(rdram, point), rdf(rdram, point + 4))) {
    set_goal_point(rdram, unit, rdf(rdram, unit + rail::kEnd), rdf(rdram, unit + rail::kEnd + 4));
  } else {
    set_goal_point(rdram, unit, r.ax, r.ay);
  }
}

// The rule of step 4 for any point: the goal becomes the point's projection on the rail. Here too
// kSide waits for the next goal_reached call.
void railGoalAt(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), point = arg(ctx, r_a1);
  const uint32_t record = rail_of(rdram, unit);
  if (record == 0) return;
  const Rail r = read_rail(rdram, record);
  set_goal_at(rdram, unit, r, along(r, rdf(rdram, point), rdf(rdram, point + 4)));
}

// ---- the detour -------------------------------------------------------------------------------

namespace manoeuvre {

// Takes the unit, the state to return to, a radius as float bits and the address of a point. The
// point is copied into the unit, so the caller's memory need not outlive the call. The behaviour
// state word is not changed here.
void setDetour(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), point = arg(ctx, r_a3);
  wr32(rdram, unit + detour::kStep, 1);
  wr32(rdram, unit + detour::kReturnState, arg(ctx, r_a1));
  wr32(rdram, unit + detour::kRadius, arg(ctx, r_a2));
  write_point(rdram, unit + detour::kPoint, rdf(rdram, point), rdf(rdram, point + 4));
  Frame frame(rdram, ctx, 0x18);
  unit_call(rdram, ctx, aimAuto, unit);
}

void stepDetour(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x18);
  switch (rd32(rdram, unit + detour::kStep)) {
    case 1:
      // One random point is tried per call. A blocked one leaves the step at 1, so the search goes
      // on next time instead of looping within a single frame.
      if (call(rdram, ctx, pickRandomFreePoint, {unit}) == 1) wr32(rdram, unit + detour::kStep, 2);
      break;
    case 2: {
      // There are two ways out: reaching the random target, or coming closer than kRadius to the
      // point given to setDetour. That point and the random target are separate places.
      const bool within = (rd8(rdram, unit + bu::kBehaviourFlags) & bu::kWithinRange) != 0;
      if (within || octagonal_distance(rdram, fx(rdram, unit), fy(rdram, unit), rdf(rdram, unit + detour::kPoint),
                                       rdf(rdram, unit + detour::kPoint + 4), detour::kPositive, detour::kXLarger,
                                       detour::kYLarger) < rdf(rdram, unit + detour::kRadius)) {
        set_state(rdram, ctx, unit, rd32(rdram, unit + detour::kReturnState));
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace manoeuvre

// Draws a random point in the level rectangle, tests a box of the unit's size there against the
// collision grid and, if nothing overlaps, makes it the unit's target. Returns 1 on success; on an
// overlap it returns 0 and leaves the target alone.
void pickRandomFreePoint(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t level = rd32(rdram, scene::level_environment::kWord);
  const int32_t min_x = rds16(rdram, level + detour::kMinX), min_y = rds16(rdram, level + detour::kMinY);
  const int32_t max_x = rds16(rdram, level + detour::kMaxX), max_y = rds16(rdram, level + detour::kMaxY);
  constexpr uint32_t kResults = 0x48;
  // The box call below takes 13 argument words, up to 0x34. The point at 0x40 and the contact
  // results from 0x48 therefore lie clear of them.
  Frame frame(rdram, ctx, kResults + collision::grid_contact::kBytes * collision::grid_contact::kMax + 8);
  const float scale = rdf(rdram, detour::kScale);
  // The span is added to the lower bound: from -1000 to 3000, a draw of 0.25 gives -1000 + 4000 *
  // 0.25 = 0. x is drawn before y, and swapping them would change which random number goes to
  // which axis.
  const float x = static_cast<float>(min_x) + static_cast<float>(max_x - min_x) * rand_float(rdram, ctx, scale);
  const float y = static_cast<float>(min_y) + static_cast<float>(max_y - min_y) * rand_float(rdram, ctx, scale);
  const uint32_t h = static_cast<uint32_t>(static_cast<int32_t>(rds16(rdram, type_record(rdram, unit) + ut::kHalfExtent)));
  // The grid takes whole numbers cut to signed halfwords, while the target further down keeps the
  // float values.
  const uint32_t ix = static_cast<uint32_t>(static_cast<int16_t>(quorl::trunc_w_s(x)));
  const uint32_t iy = static_cast<uint32_t>(static_cast<int16_t>(quorl::trunc_w_s(y)));
  const uint32_t probe =
      call(rdram, ctx, collision::kGridRegisterBox, {0, ix, iy, 0},
           {0u - h, h, 0u - h, h, 0, static_cast<uint32_t>(detour::kBoxHeight), 0, 0, rd8(rdram, unit + u::kZone)}) &
      0xFFFF;
  wr16(rdram, collision::grid::kVerticalTestSwitch, 0);
  const bool overlap =
      (call(rdram, ctx, collision::kGridQueryOverlap, {probe, detour::kFreeMask, frame(kResults), 0}, {1}) & 0xFFFF) != 0;
  if (overlap) {
    set_v0(ctx, 0);
    return;
  }
  const uint32_t point = frame(0x40);
  write_point(rdram, point, x, y);
  point_target(rdram, ctx, unit, point, detour::kPointRange, 0);
  set_v0(ctx, 1);
}

// ---- the emerge -------------------------------------------------------------------------------

void startEmerge(uint8_t* rdram, quorl_context* ctx) {
  // The state word is written directly and the entry called by hand, because the usual state
  // change passes just the unit and the state, and enterEmerge also needs the state to follow.
  const uint32_t unit = arg(ctx, r_a0), next = arg(ctx, r_a1);
  wr32(rdram, unit + u::kBehaviourState, 25);
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, enterEmerge, {unit, next});
}

void enterEmerge(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), next = arg(ctx, r_a1);
  wr32(rdram, unit + emerge::kStep, 1);
  set_flags(rdram, unit, u::kBehaviourHold);
  wr32(rdram, unit + emerge::kFrame, frames_from_now(rdram, emerge::kFrames));
  wr32(rdram, unit + emerge::kValue, rd32(rdram, emerge::kValueConstant));
  write_point(rdram, unit + emerge::kStart, fx(rdram, unit), fy(rdram, unit));
  Frame frame(rdram, ctx, 0x18);
  // The step is worked out once from the heading on entry, so the unit leaves in a straight line
  // even if its heading changes on the way.
  from_angle(rdram, ctx, unit + emerge::kStepVector, emerge::kStepLength, heading(rdram, unit));
  wr32(rdram, unit + emerge::kNextState, next);
  clear_and_aim(rdram, ctx, unit, aimAuto);
}

// Moves the unit by adding the stored step to its position instead of driving it. The command is
// still filled in, since setAimHeading reads from it.
void steerEmerge(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), command = arg(ctx, r_a1);
  wrf(rdram, command + mc::kDistance, 0.0f);
  wr32(rdram, command + mc::kStop, 0);
  wr16(rdram, command + mc::kHeading, heading(rdram, unit));
  wr32(rdram, command + mc::kSpeed, rd32(rdram, emerge::kSpeed));
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, setAimHeading, {unit, command});
  // The position advances just while the grid entry is free of the kMoveMask kinds. A blocked unit
  // waits in place and tries again on the next call.
  if (!entry_blocked(rdram, ctx, unit, emerge::kMoveMask)) {
    wrf(rdram, unit + u::kPosition, fx(rdram, unit) + rdf(rdram, unit + emerge::kStepVector));
    wrf(rdram, unit + u::kPosition + 4, fy(rdram, unit) + rdf(rdram, unit + emerge::kStepVector + 4));
  }
  // Runs whether or not the unit moved. It is given the address of the height, the third float of
  // the position, after the other two have been updated.
  call(rdram, ctx, collision::kSettleBodyOnGround, {unit + u::kBody, grid_entry(rdram, unit), unit + u::kPosition + 8});
}

namespace manoeuvre {

void stepEmerge(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x18);
  // Leaving depends on the grid entry being clear of kClearMask, a different mask from the one
  // that stops movement, so a unit can be free to move and still not be done.
  if (!entry_blocked(rdram, ctx, unit, emerge::kClearMask)) set_state(rdram, ctx, unit, rd32(rdram, unit + emerge::kNextState));
}

}  // namespace manoeuvre

// ---- the spin ---------------------------------------------------------------------------------

void enterSpin(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), delay = arg(ctx, r_a1), skip = arg(ctx, r_a2);
  set_flags(rdram, unit, u::kBehaviourHold);
  wr16(rdram, unit + spin::kRate, spin::kStartRate);
  wr32(rdram, unit + spin::kDeadline, frames_from_now(rdram, static_cast<int32_t>(delay)));
  Frame frame(rdram, ctx, 0x18);
  uint32_t step = 3;
  if (skip == 0) {
    const uint32_t margin = rd16(rdram, type_record(rdram, unit) + ut::kHalfExtent);
    step = entry_blocked(rdram, ctx, unit, spin::kSpotMask, margin) ? 3 : 1;
  }
  wr32(rdram, unit + spin::kStep, step);
  clear_and_aim(rdram, ctx, unit, aimNone);
}

// Turns the unit by the current rate each call, without looking at the step. At the start that is
// 0x1800, or 33.75 degrees: a heading of 0x1000 wraps to 0xF800.
void steerSpin(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), command = arg(ctx, r_a1);
  const uint16_t rate = rd16(rdram, unit + spin::kRate);
  // Marks the command as carrying no aim, since the turret is set directly below.
  wr32(rdram, command + mc::kAimValid, 0);
  wr16(rdram, unit + u::kHeading, static_cast<uint16_t>(heading(rdram, unit) - rate));
  if ((rd32(rdram, type_record(rdram, unit) + ut::kTypeFlags) & 1) != 0) {
    // The turret angle goes the other way by twice the rate, and just for types with the lowest
    // flag bit set. At 0x1800 that is 0x3000 per call.
    wr16(rdram, unit + u::kTurret, static_cast<uint16_t>(rd16(rdram, unit + u::kTurret) + 2 * rate));
  }
}

namespace manoeuvre {

// Step 1 holds the full rate until the deadline, step 2 slows down, and step 3 waits for a
// deadline and then goes to state 6.
void stepSpin(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  switch (rd32(rdram, unit + spin::kStep)) {
    case 1:
      if (reached(rdram, unit, spin::kDeadline)) wr32(rdram, unit + spin::kStep, 2);
      break;
    case 2: {
      const uint16_t rate = rd16(rdram, unit + spin::kRate);
      if (rate > spin::kSlowing) {
        wr16(rdram, unit + spin::kRate, static_cast<uint16_t>(rate - spin::kSlowing));
      } else {
        // The last piece is set to exactly 0, because subtracting from a rate below kSlowing would
        // wrap the unsigned halfword to a very fast spin. The deadline field is then reused for
        // the 90 frame rest.
        wr16(rdram, unit + spin::kRate, 0);
        wr32(rdram, unit + spin::kStep, 3);
        wr32(rdram, unit + spin::kDeadline, frames_from_now(rdram, spin::kRestFrames));
      }
      break;
    }
    case 3:
      if (reached(rdram, unit, spin::kDeadline)) {
        // The frame is made just here because this is the one branch that makes a call.
        Frame frame(rdram, ctx, 0x18);
        set_state(rdram, ctx, unit, 6);
      }
      break;
    default:
      break;
  }
}

}  // namespace manoeuvre

// The manoeuvre slots of the state machine hold the bodies above.
quorl_func* enterRectanglePatrol = &manoeuvre::enterRectanglePatrol;
// These pointers carry the same names as the functions, which is why the bodies live in the nested
// manoeuvre namespace: one namespace cannot hold a function and a variable of the same name. They
// are initialised with constant addresses, so they are valid before any start-up code runs.
quorl_func* stepRectanglePatrol = &manoeuvre::stepRectanglePatrol;
quorl_func* enterOrbit = &manoeuvre::enterOrbit;
quorl_func* stepOrbit = &manoeuvre::stepOrbit;
quorl_func* enterRailPatrol = &manoeuvre::enterRailPatrol;
quorl_func* stepRailPatrol = &manoeuvre::stepRailPatrol;
quorl_func* setDetour = &manoeuvre::setDetour;
quorl_func* stepDetour = &manoeuvre::stepDetour;
quorl_func* stepEmerge = &manoeuvre::stepEmerge;
quorl_func* stepSpin = &manoeuvre::stepSpin;

}  // namespace game::units
