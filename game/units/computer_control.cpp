// The per-frame control of a computer unit: a motion command filled by the route follower or by
// the manoeuvre state that drives the unit, the turn and the move with the back-off after a
// blocked move, the turret, the fire decisions with their bursts and the weapon choice; and the
// aim point ahead of a pad-driven unit.
#include "game/collision/contract.h"
#include "game/hooks.h"
#include "game/units/manoeuvre.h"

namespace game::units {

namespace {

namespace u = unit_record;
namespace bu = behaviour_unit;
namespace ab = aim_block;
namespace mc = motion_command;
namespace ut = unit_type;

// Multiplies the type's turn rate in driveByCommand to give the turn step of one call.
constexpr uint32_t kFrameTimeScale = 0x80219488;
// The unit type's turn rate (u16), and the unit's heading of motion (u16).
constexpr uint32_t kTurnRate = 0x70, kMotionHeading = 0x48;
// The float constants of the game's data.
constexpr DistanceCoefficients kRoutePositive{0x800715E8, 0x800715EC}, kRouteNegative{0x800715F0, 0x800715F4};
// driveByCommand stops the unit when the commanded distance is below kMinimumDistance, and
// multiplies the speed by kEasedSpeed in the last frames after a blocked move.
constexpr uint32_t kTurnSplit = 0x8007160C, kMinimumDistance = 0x80071610, kEasedSpeed = 0x80071614;
constexpr uint32_t kBurstScale = 0x800715E0, kBurstShare = 0x800715E4;
constexpr DistanceCoefficients kAimPositive{0x8007174C, 0x80071750}, kAimNegative{0x80071754, 0x80071758};
constexpr uint32_t kSpecialScale = 0x8007175C;
constexpr uint32_t kLeadScale = 0x80071664;
// The distance limits of pick-ups 15 and 17: the first pick-up's on an odd draw, on an even one,
// the second's, and those of func_8008916C.
struct Limits {
  uint32_t pickup15, pickup17;
};
constexpr Limits kFirstOdd{0x800717A4, 0x800717A8}, kFirstEven{0x80071844, 0x80071848};
constexpr Limits kSecond{0x800717F4, 0x800717F8}, kTable{0x80071744, 0x80071748};
// Kept as float bits because kDriveUnit takes its speed in an integer argument word.
constexpr uint32_t kBackingOff = 0xBE99999A;  // -0.3
constexpr uint32_t kTurnInPlace = 183;        // a turn left at least this large stops the unit
// A move blocked at frame t sets the drive timer to t + 8. Frames t + 1 to t + 3 back off, t + 4
// to t + 7 drive at the eased speed, and from t + 8 the unit drives normally again.
constexpr int32_t kBackOffFrames = 4, kBlockedFrames = 8;
constexpr uint32_t kBlocked = 0x10;           // of driveUnit's result
constexpr uint32_t kTurretStep = 1024, kAimTolerance = 365;
constexpr int32_t kShortInterval = 10, kBurstBase = 75;
constexpr uint32_t kLeadCastMask = 0x2C700F, kLeadSweep = 100;

int32_t now(const uint8_t* rdram) { return rds32(rdram, behaviour::kFrameCounter); }
float fx(const uint8_t* rdram, uint32_t unit) { return rdf(rdram, unit + u::kPosition); }
float fy(const uint8_t* rdram, uint32_t unit) { return rdf(rdram, unit + u::kPosition + 4); }
uint16_t heading(const uint8_t* rdram, uint32_t unit) { return rd16(rdram, unit + u::kHeading); }
uint32_t type_record(const uint8_t* rdram, uint32_t unit) {
  return ut::kTable + ut::kBytes * rd32(rdram, unit + u::kType);
}
bool has_turret(const uint8_t* rdram, uint32_t unit) {
  return (rd32(rdram, type_record(rdram, unit) + ut::kTypeFlags) & 1) != 0;
}
// Both tests are needed: a unit with the alive flag but no hit points left counts as out of play.
bool in_play(const uint8_t* rdram, uint32_t unit) {
  return (rd32(rdram, unit + u::kFlags) & u::kAlive) != 0 && rds32(rdram, unit + u::kHitPoints) > 0;
}

// The heading of the vector from the unit to the point (x, y); `scratch` is 8 bytes of the
// caller's frame beyond the argument words.
uint32_t heading_to(uint8_t* rdram, quorl_context* ctx, uint32_t unit, float x, float y, uint32_t scratch) {
  wrf(rdram, scratch, x - fx(rdram, unit));
  wrf(rdram, scratch + 4, y - fy(rdram, unit));
  return call(rdram, ctx, math_calls::kVec2AngleExact, {scratch}) & 0xFFFF;
}

// The scale goes in f12 and the result comes back in f0, so both bypass the integer arguments and
// result of call().
float rand_float(uint8_t* rdram, quorl_context* ctx, float scale) {
  quorl::set_fpr_f32(ctx, 12, scale);
  call(rdram, ctx, math_calls::kRandFloat);
  return quorl::fpr_f32(ctx, 0);
}

int32_t refire_interval(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t weapon) {
  return static_cast<int32_t>(call(rdram, ctx, kWeaponReloadTime, {unit, weapon}));
}

void fire(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t weapon) {
  // fireControl measures the refire interval of a burst from this stamp, so each shot has to renew
  // it.
  wr32(rdram, unit + u::kLastShots, static_cast<uint32_t>(now(rdram)));
  call(rdram, ctx, kFireUnitWeapon, {unit, weapon, 0});
}

// The weapon of one pick-up at distance d: 0 for none.
uint32_t pickup_weapon(const uint8_t* rdram, uint32_t pickup, float d, Limits limits) {
  switch (pickup) {
    case 1:
      return 2;
    case 2:
      return 3;
    case 3:
      return 4;
    case 10:
      return 9;
    case 15:
      // The limit is inclusive. Beyond it the pick-up counts as no weapon, and the caller falls
      // back to another choice.
      return d <= rdf(rdram, limits.pickup15) ? 12 : 0;
    case 17:
      return d <= rdf(rdram, limits.pickup17) ? 14 : 0;
    default:
      return 0;
  }
}

}  // namespace

// Runs one control step for a unit: route, then steering and driving, then aim and fire. The
// command block in this frame carries the decisions from one step to the next, and nothing in it
// survives the call.
void func_80087C8C(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x30);
  const uint32_t command = frame(0x18);
  // A state without steering leaves the command at zero, so kAimValid stays 0 and canFireAtAim
  // refuses to fire.
  for (uint32_t i = 0; i < mc::kBytes; i += 4) wr32(rdram, command + i, 0);
  if (!in_play(rdram, unit)) return;
  call(rdram, ctx, followUnitRoute, {unit});
  // A held unit is moved by its state's manoeuvre instead of the route; the three route steps
  // below are then skipped.
  if ((rd32(rdram, unit + u::kFlags) & u::kBehaviourHold) != 0) {
    quorl_func* steer = nullptr;
    switch (rd32(rdram, unit + u::kBehaviourState)) {
      case 10:
        steer = steerOrbit;
        break;
      case 22:
        steer = steerRailPatrol;
        break;
      case 25:
        steer = steerEmerge;
        break;
      case 26:
      case 27:
        steer = steerSpin;
        break;
      default:  // no steering: the unit stands
        break;
    }
    if (steer != nullptr) call(rdram, ctx, steer, {unit, command});
  } else {
    call(rdram, ctx, steerAlongRoute, {unit, command});
    // The order matters: setAimHeading reads the stop flag that steerAlongRoute wrote, and may
    // replace the heading that driveByCommand then turns to.
    call(rdram, ctx, setAimHeading, {unit, command});
    call(rdram, ctx, driveByCommand, {unit, command});
  }
  // Tested a second time so that a unit put out of play during the steps above does not go on to
  // fire.
  if (!in_play(rdram, unit)) return;
  call(rdram, ctx, updateProbeEntry, {unit});
  // canFireAtAim also turns the turret, so it has to run even in frames where no shot is due.
  if (call(rdram, ctx, canFireAtAim, {unit, command}) != 0) call(rdram, ctx, fireControl, {unit});
}

// Fills distance, speed, heading and stop flag of the command from the current waypoint; the aim
// fields are left to setAimHeading.
void steerAlongRoute(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), command = arg(ctx, r_a1);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t p = call(rdram, ctx, gateWaypointPosition, {unit});
  // The aim point falls back to the unit's own position on each call, before the waypoint is
  // tested.
  wr32(rdram, unit + u::kAimPoint, rd32(rdram, unit + u::kPosition));
  wr32(rdram, unit + u::kAimPoint + 4, rd32(rdram, unit + u::kPosition + 4));
  if (call(rdram, ctx, waypointReached, {unit, p}) != 0) {
    wrf(rdram, command + mc::kDistance, 0.0f);
    wrf(rdram, command + mc::kSpeed, 0.0f);
    wr32(rdram, command + mc::kStop, 1);
    wr16(rdram, command + mc::kHeading, heading(rdram, unit));
    return;
  }
  const float px = rdf(rdram, p), py = rdf(rdram, p + 4);
  wrf(rdram, command + mc::kDistance,
      octagonal_distance(rdram, fx(rdram, unit), fy(rdram, unit), px, py, kRoutePositive, kRouteNegative));
  wr32(rdram, command + mc::kSpeed, rd32(rdram, unit + bu::kDriveSpeed));
  wr16(rdram, command + mc::kHeading, static_cast<uint16_t>(heading_to(rdram, ctx, unit, px, py, frame(0x18))));
  wr32(rdram, command + mc::kStop, 0);
}

// Turns the aim block's point into a heading. Without a valid point the unit's own heading stands
// in, and kAimValid 0 keeps canFireAtAim from returning 1.
void setAimHeading(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), command = arg(ctx, r_a1);
  const uint32_t aim = unit + bu::kAimBlock;
  if (rd8(rdram, aim + ab::kValid) != 0) {
    Frame frame(rdram, ctx, 0x28);
    const uint32_t h = heading_to(rdram, ctx, unit, rdf(rdram, aim + ab::kX), rdf(rdram, aim + ab::kY), frame(0x18));
    wr16(rdram, command + mc::kAimHeading, static_cast<uint16_t>(h));
    wr32(rdram, command + mc::kAimValid, 1);
  } else {
    wr16(rdram, command + mc::kAimHeading, heading(rdram, unit));
    wr32(rdram, command + mc::kAimValid, 0);
  }
  // A unit that has reached its waypoint has no course to keep, so it turns its hull towards the
  // aim instead.
  if (rd32(rdram, command + mc::kStop) != 0) wr16(rdram, command + mc::kHeading, rd16(rdram, command + mc::kAimHeading));
}

void driveByCommand(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), command = arg(ctx, r_a1);
  // The heading before the turn is kept because kDriveUnit takes it beside the new one; while
  // backing off it is passed for both.
  const uint32_t old = heading(rdram, unit);
  const float rate = static_cast<float>(rd16(rdram, type_record(rdram, unit) + kTurnRate));
  const uint32_t step = trunc_unsigned(rate * rdf(rdram, kFrameTimeScale), rdf(rdram, kTurnSplit)) & 0xFFFF;
  Frame frame(rdram, ctx, 0x20);
  const uint32_t rem =
      call(rdram, ctx, math_calls::kTurnAngleTowards, {unit + u::kHeading, rd16(rdram, command + mc::kHeading), step}) &
      0xFFFF;
  float speed = rdf(rdram, command + mc::kSpeed);
  // With 182 left to turn the unit still moves, with 183 it turns on the spot. A waypoint that is
  // too near also stops it.
  if (rem >= kTurnInPlace || rdf(rdram, command + mc::kDistance) < rdf(rdram, kMinimumDistance)) speed = 0.0f;
  // Spin of the body is added after the commanded turn, so it does not count in the remainder
  // tested above. The sum wraps at 16 bits.
  const uint32_t spin = call(rdram, ctx, collision::kBodyTurnRateFromSpin, {unit + u::kBody});
  wr16(rdram, unit + u::kHeading, static_cast<uint16_t>(heading(rdram, unit) + spin));
  const uint32_t turned = heading(rdram, unit);
  const int32_t t = now(rdram), until = rds32(rdram, unit + bu::kDriveTimer);
  if (t < until && t + kBackOffFrames < until) {
    call(rdram, ctx, kDriveUnit, {unit, kBackingOff, old, old});
  } else if (t < until) {
    // Results of the back-off and eased drives are ignored. A block seen in the normal drive below
    // is what starts a new wait, so the timer cannot be extended while it runs.
    call(rdram, ctx, kDriveUnit, {unit, float_bits(speed * rdf(rdram, kEasedSpeed)), turned, old});
  } else if ((call(rdram, ctx, kDriveUnit, {unit, float_bits(speed), turned, old}) & kBlocked) != 0) {
    wr32(rdram, unit + bu::kDriveTimer, static_cast<uint32_t>(t + kBlockedFrames));
  }
  // Taken after the drive, so that it reflects the motion the drive left in the body, which can
  // differ from the unit's heading.
  wr16(rdram, unit + kMotionHeading, static_cast<uint16_t>(call(rdram, ctx, math_calls::kVec2AngleExact, {unit + u::kBody})));
}

// Turns the turret towards the commanded aim and returns 1 when the remaining error is small
// enough and the aim is valid. A unit without a turret is judged by its hull heading.
void canFireAtAim(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), command = arg(ctx, r_a1);
  const uint32_t aim_heading = rd16(rdram, command + mc::kAimHeading);
  Frame frame(rdram, ctx, 0x18);
  uint32_t error = 0;
  if (has_turret(rdram, unit)) {
    // The turret angle is relative to the hull. The mask handles the wrap: aim 100 with hull
    // heading 65000 gives 636.
    const uint32_t relative = (aim_heading - heading(rdram, unit)) & 0xFFFF;
    frame_fraction_hook(rdram, ctx);
    const uint32_t step = arg(ctx, r_a2) & 0xFFFF;
    const uint32_t rem = call(rdram, ctx, math_calls::kTurnAngleTowards, {unit + u::kTurret, relative, step}) & 0xFFFF;
    // One turret step of error is forgiven before the tolerance applies: 1300 left counts as 276
    // and may fire, 1389 counts as 365 and may not.
    error = rem > kTurretStep ? rem - kTurretStep : 0;
  } else {
    error = call(rdram, ctx, math_calls::kAngleDistance16, {heading(rdram, unit), aim_heading}) & 0xFFFF;
  }
  set_v0(ctx, error < kAimTolerance && rd32(rdram, command + mc::kAimValid) != 0 ? 1 : 0);
}

// Has three phases by the frame counter: within a burst it repeats the stored weapon, until the
// next decision it waits, and then it chooses a weapon, sets both times and fires.
void fireControl(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t aim = unit + bu::kAimBlock;
  const int32_t t = now(rdram);
  Frame frame(rdram, ctx, 0x18);
  if (t < rds32(rdram, aim + ab::kBurstEnd)) {
    const uint32_t weapon = rd8(rdram, aim + ab::kWeapon);
    // The comparison is strict: with an interval of 5 and a last shot at frame 100, the next shot
    // comes at 106 at the earliest.
    if (refire_interval(rdram, ctx, unit, weapon) + rds32(rdram, unit + u::kLastShots) < t) fire(rdram, ctx, unit, weapon);
    return;
  }
  if (t < rds32(rdram, aim + ab::kNextDecision)) return;
  const uint32_t weapon = call(rdram, ctx, func_80089200, {unit});
  const float factor = rdf(rdram, unit + bu::kMotionScale);
  int32_t l = 0, m = 0;
  if (call(rdram, ctx, weaponHasShortInterval, {unit, weapon}) != 0) {
    // Weapons with a short interval fire in bursts. With l = 80 and h = 30 the burst lasts until t
    // + 50 and the next decision falls at t + 80, which leaves a pause of 30 frames.
    l = quorl::trunc_w_s(rand_float(rdram, ctx, rdf(rdram, kBurstScale))) + kBurstBase;
    const int32_t h = quorl::trunc_w_s(static_cast<float>(l) * factor * rdf(rdram, kBurstShare));
    m = l - h;
  } else {
    // Slower weapons get no burst: m stays 0, so the burst ends at t and the next shot waits for
    // the next decision.
    l = quorl::trunc_w_s(static_cast<float>(refire_interval(rdram, ctx, unit, weapon)) * factor);
  }
  wr32(rdram, aim + ab::kNextDecision, static_cast<uint32_t>(t + l));
  wr32(rdram, aim + ab::kBurstEnd, static_cast<uint32_t>(t + m));
  // Both times are already written, so a unit that finds no weapon also waits before it chooses
  // again.
  if (weapon == 0) return;
  if (weapon == rd8(rdram, aim + ab::kWeapon)) {
    wr8(rdram, aim + ab::kRepeat, static_cast<uint8_t>(rd8(rdram, aim + ab::kRepeat) + 1));
  } else {
    wr8(rdram, aim + ab::kWeapon, static_cast<uint8_t>(weapon));
    wr8(rdram, aim + ab::kRepeat, 1);
  }
  fire(rdram, ctx, unit, weapon);
}

// Returns the weapon for the distance to the aim point: 0 beyond the engagement range, otherwise 1
// or the weapon of one of the owner's two pick-ups.
void func_80089200(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t aim = unit + bu::kAimBlock;
  const float d = octagonal_distance(rdram, fx(rdram, unit), fy(rdram, unit), rdf(rdram, aim + ab::kX),
                                     rdf(rdram, aim + ab::kY), kAimPositive, kAimNegative);
  if (d > rdf(rdram, unit + bu::kEngagementRange)) {
    set_v0(ctx, 0);
    return;
  }
  Frame frame(rdram, ctx, 0x18);
  const float r = rand_float(rdram, ctx, rdf(rdram, kSpecialScale));
  // A larger kMotionExtra lets more draws through to the pick-up weapons; the others settle for
  // weapon 1.
  if (!(r < rdf(rdram, unit + bu::kMotionExtra))) {
    set_v0(ctx, 1);
    return;
  }
  const uint32_t owner = player_base(rd32(rdram, unit + u::kOwner));
  const uint32_t p1 = rd32(rdram, owner + player_record::kGrants), p2 = rd32(rdram, owner + player_record::kGrants + 4);
  // The low bit decides which pick-up is tried first. It is drawn after the test above, so a unit
  // that settles for weapon 1 uses one random draw less.
  const bool odd = (call(rdram, ctx, behaviour::kRandInt) & 1) != 0;
  const uint32_t first = pickup_weapon(rdram, odd ? p1 : p2, d, odd ? kFirstOdd : kFirstEven);
  const uint32_t second = pickup_weapon(rdram, odd ? p2 : p1, d, kSecond);
  // On an odd draw with pick-up 15 out of its limit and pick-up 2 second, first is 0 and second is
  // 3, so weapon 3 is chosen.
  set_v0(ctx, first != 0 ? first : second != 0 ? second : 1);
}

// The same choice for a single pick-up under its own limits; the distance arrives as float bits in
// a1.
void func_8008916C(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, pickup_weapon(rdram, arg(ctx, r_a0), bits_float(arg(ctx, r_a1)), kTable));
}

void weaponHasShortInterval(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), weapon = arg(ctx, r_a1);
  Frame frame(rdram, ctx, 0x18);
  // An interval of 9 counts as short, 10 does not.
  set_v0(ctx, refire_interval(rdram, ctx, unit, weapon) < kShortInterval ? 1 : 0);
}

// Places the aim point ahead along the unit's heading, at a distance proportional to its speed, or
// at the hit point if the sweep meets something first.
void updateLeadPoint(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  // The contact record sits at the end of the frame, so the frame size has to grow with kBytes.
  Frame frame(rdram, ctx, 0x30 + collision::grid_contact::kBytes);
  const uint32_t end = frame(0x20), contact = frame(0x28);
  const float length = rdf(rdram, unit + u::kSpeed) * rdf(rdram, kLeadScale);
  call(rdram, ctx, behaviour::kVec2FromAngle, {end, float_bits(length), heading(rdram, unit)});
  // The end point starts as an offset from the unit and becomes a map position in place, since the
  // sweep needs both ends in the same coordinates.
  wrf(rdram, end, fx(rdram, unit) + rdf(rdram, end));
  wrf(rdram, end + 4, fy(rdram, unit) + rdf(rdram, end + 4));
  uint32_t point = end;
  if (swept_segment_hits(rdram, ctx, unit + u::kPosition, end, kLeadCastMask, rd8(rdram, unit + u::kZone), kLeadSweep,
                         rd32(rdram, unit + u::kProcess), contact)) {
    point = contact + collision::grid_contact::kPoint;
  }
  wr32(rdram, unit + u::kAimPoint, rd32(rdram, point));
  wr32(rdram, unit + u::kAimPoint + 4, rd32(rdram, point + 4));
}

}  // namespace game::units
