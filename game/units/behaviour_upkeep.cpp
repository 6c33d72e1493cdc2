// The per-unit upkeep of the behaviour code beside route planning: the reset of the route fields
// when a unit's behaviour mode is set, the probe entry that a moving computer unit keeps in the
// collision grid ahead of itself (so that other units' casts see where it is going), the scaling
// of its drive and fire parameters, and the behaviour timer with its two timed phases.
#include <cmath>

#include "game/collision/contract.h"
#include "game/units/behaviour.h"

namespace game::units {

namespace {

namespace u = unit_record;
namespace bu = behaviour_unit;
namespace pb = probe_block;
namespace tm = timer_block;

// The probe's box: across, behind and its reach beyond the length; the kinds it stands for (all
// five team bits).
constexpr int32_t kProbeSide = 150, kProbeBack = -100;
constexpr uint32_t kProbeKinds = 0xF8000000;
// Angles are 16-bit with 65536 to the full circle, so 512 is about 2.8 degrees to either side.
constexpr uint32_t kTurnLimit = 512;  // a turn this far from the probe heading refreshes it
// UnitTypeRecord fields of the motion parameters.
constexpr uint32_t kTypeRangeFactor = 0xC0;     // u16
constexpr uint32_t kTypeHitPointFactor = 0xC4;  // float
constexpr uint32_t kSpeed = 0x30;                // UnitRecord float
constexpr uint32_t kMovementHeading = 0x48;      // UnitRecord Angle16

// The float constants of the game's data: the probe geometry's A, B and C per caller, the probe
// box's reach, the refresh test's divisor.
struct Geometry {
  // Addresses of three floats, used as length = speed * a / b + c.
  uint32_t a, b, c;
};
constexpr Geometry kComputeGeometry{0x8007121C, 0x80071220, 0x80071224};
constexpr Geometry kRegisterGeometry{0x80071228, 0x8007122C, 0x80071230};
constexpr Geometry kUpdateGeometry{0x80071254, 0x80071258, 0x8007125C};
constexpr uint32_t kRegisterReach = 0x80071234, kUpdateReach = 0x80071260;
constexpr uint32_t kReachDivisor = 0x80071238;

// Chooses by the sign of the smaller difference, with a separate pair for each axis when it is
// above zero and a common pair for the rest. Equal absolute differences count as x larger, so dy
// decides.
DistanceCoefficients anchor_pick(float dx, float dy) {
  const bool y_larger = std::fabs(dx) < std::fabs(dy);
  if (y_larger && dx > 0.0f) return {0x8007123C, 0x80071240};
  if (!y_larger && dy > 0.0f) return {0x80071244, 0x80071248};
  return {0x8007124C, 0x80071250};
}

int32_t now(const uint8_t* rdram) { return rds32(rdram, behaviour::kFrameCounter); }
uint32_t frames_from_now(const uint8_t* rdram, int32_t frames) { return static_cast<uint32_t>(now(rdram) + frames); }
// The type records lie in one table, indexed by the unit's type number.
uint32_t type_of(const uint8_t* rdram, uint32_t unit) {
  return unit_type::kTable + unit_type::kBytes * rd32(rdram, unit + u::kType);
}

void set_geometry(uint8_t* rdram, uint32_t unit, const Geometry& g) {
  const uint32_t probe = unit + bu::kProbe;
  const float speed = rdf(rdram, unit + kSpeed);
  // Written as a negated test so that a speed that is not a number also takes the standing branch.
  // A standing unit gets length 0 and its facing direction; a moving one gets the direction of its
  // movement.
  if (!(speed > 0.0f)) {
    wrf(rdram, probe + pb::kLength, 0.0f);
    wr16(rdram, probe + pb::kHeading, rd16(rdram, unit + u::kHeading));
  } else {
    // With a = 3, b = 2 and c = 100, a speed of 20 gives a length of 20 * 3 / 2 + 100 = 130.
    wrf(rdram, probe + pb::kLength, speed * rdf(rdram, g.a) / rdf(rdram, g.b) + rdf(rdram, g.c));
    wr16(rdram, probe + pb::kHeading, rd16(rdram, unit + kMovementHeading));
  }
  // The anchor remembers where the unit stood when the geometry was set; updateProbeEntry measures
  // from it how far the unit has gone since.
  wr32(rdram, probe + pb::kAnchor, rd32(rdram, unit + u::kPosition));
  wr32(rdram, probe + pb::kAnchor + 4, rd32(rdram, unit + u::kPosition + 4));
}

// A grid coordinate: the float truncated to a signed halfword.
uint32_t grid_coordinate(float v) {
  // The fraction is cut towards zero, then the low 16 bits are kept and sign-extended: -12.7
  // becomes -12, and 70000.5 becomes 70000 - 65536 = 4464.
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(quorl::trunc_w_s(v))));
}
uint32_t word(int32_t v) { return static_cast<uint32_t>(v); }
uint32_t reach(const uint8_t* rdram, uint32_t unit, uint32_t extra) {
  // The sum is made in floats and truncated once, so the fractions of both parts count.
  return word(quorl::trunc_w_s(rdf(rdram, unit + bu::kProbe + pb::kLength) + rdf(rdram, extra)));
}

uint32_t phase_of(const uint8_t* rdram, uint32_t unit) { return rd32(rdram, unit + bu::kTimer + tm::kPhase); }
void set_phase(uint8_t* rdram, uint32_t unit, uint32_t phase) {
  // Going idle leaves the end frame as it was; it is not read while the phase is idle.
  wr32(rdram, unit + bu::kTimer + tm::kPhase, phase);
  if (phase == tm::kFirst) wr32(rdram, unit + bu::kTimer + tm::kEnd, frames_from_now(rdram, tm::kFirstFrames));
  if (phase == tm::kSecond) wr32(rdram, unit + bu::kTimer + tm::kEnd, frames_from_now(rdram, tm::kSecondFrames));
}

}  // namespace

// ---- the route fields -------------------------------------------------------------------------

void resetUnitRouteState(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  wr32(rdram, unit + bu::kRouteEnd, 0);
  for (uint32_t field : {bu::kRouteRoot, bu::kRouteCount, bu::kRouteCountAfter, bu::kRouteSpare, bu::kTrailTail,
                         bu::kTrailLength, bu::kTrailReserve}) {
    wr16(rdram, unit + field, 0);
  }
  wr32(rdram, unit + bu::kRouteStatus, 0);
  // Clears each word from kRouteStart up to and including kGoalSerial, so any field placed between
  // these two is zeroed too.
  for (uint32_t at = bu::kRouteStart; at <= bu::kGoalSerial; at += 4) wr32(rdram, unit + at, 0);
  // The clearance is not zeroed but taken from the radius of the unit's type.
  wrf(rdram, unit + bu::kClearance, static_cast<float>(rd16(rdram, type_of(rdram, unit) + unit_type::kRadius)));
  Frame frame(rdram, ctx, 0x18);
  // The cursor fields are addressed from kRouteEnd, so the address of that field is what the
  // function expects.
  call(rdram, ctx, clearRouteCursor, {unit + bu::kRouteEnd});
}

void clearRouteCursor(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t block = arg(ctx, r_a0);
  // The argument points at kRouteEnd within the unit, so that offset is taken off each field's own
  // offset.
  wr16(rdram, block + (bu::kSearchCursor - bu::kRouteEnd), 0);
  wr16(rdram, block + (bu::kOpenHead - bu::kRouteEnd), 0);
  wr16(rdram, block + (bu::kLastFork - bu::kRouteEnd), 0);
  wr32(rdram, block + (bu::kLastDirection - bu::kRouteEnd), 0);
}

// ---- the probe entry --------------------------------------------------------------------------

void resetProbeEntryBlock(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t probe = arg(ctx, r_a0);
  // This only marks the block as having no entry and releases nothing, so an entry still held must
  // go through releaseProbeEntry first.
  wr16(rdram, probe + pb::kEntry, collision::grid::kNoEntry);
  wr16(rdram, probe + pb::kHeading, 0);
  wrf(rdram, probe + pb::kLength, 0.0f);
  wrf(rdram, probe + pb::kAnchor, 0.0f);
  wrf(rdram, probe + pb::kAnchor + 4, 0.0f);
  // Set to the present frame, so the next updateProbeEntry finds the time already up and refreshes
  // without testing course or distance.
  wr32(rdram, probe + pb::kRefresh, static_cast<uint32_t>(now(rdram)));
}

void computeProbeGeometry(uint8_t* rdram, quorl_context* ctx) { set_geometry(rdram, arg(ctx, r_a0), kComputeGeometry); }

void registerProbeEntry(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t probe = unit + bu::kProbe;
  set_geometry(rdram, unit, kRegisterGeometry);
  // The geometry is brought up to date even when an entry exists, but a second entry is not
  // registered; its index would overwrite the first, which could then no longer be released.
  if (rd16(rdram, probe + pb::kEntry) != collision::grid::kNoEntry) return;
  Frame frame(rdram, ctx, 0x40);
  // Whatever the grid gives back is kept, its no-entry answer included.
  const uint32_t entry = call(
      rdram, ctx, collision::kGridRegister,
      {rd32(rdram, unit + u::kProcess), grid_coordinate(rdf(rdram, probe + pb::kAnchor)),
       grid_coordinate(rdf(rdram, probe + pb::kAnchor + 4)), 0},
      {word(-kProbeSide), word(kProbeSide), word(kProbeBack), reach(rdram, unit, kRegisterReach), 0, 0,
       rd16(rdram, probe + pb::kHeading), kProbeKinds, rd8(rdram, unit + u::kZone)});
  wr16(rdram, probe + pb::kEntry, static_cast<uint16_t>(entry));
}

// Refreshes the probe when its time is up, or earlier if the unit has turned or moved too far from
// what the entry shows. Otherwise it returns without touching the grid.
void updateProbeEntry(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t probe = unit + bu::kProbe;
  Frame frame(rdram, ctx, 0x38);
  if (now(rdram) < rds32(rdram, probe + pb::kRefresh)) {
    const uint32_t heading = rd16(rdram, probe + pb::kHeading);
    // The arc's ends are masked to 16 bits so that it works across zero: a heading of 100 gives
    // 612 and 65124.
    const bool on_course = call(rdram, ctx, behaviour::kAngleInArc,
                                {(heading + kTurnLimit) & 0xFFFF, rd16(rdram, unit + kMovementHeading),
                                 (heading - kTurnLimit) & 0xFFFF}) != 0;
    if (on_course) {
      const float away = octagonal_distance(rdram, unit + u::kPosition, probe + pb::kAnchor, anchor_pick);
      // Still fresh if the unit has moved no more than a fraction of the probe's length since the
      // anchor was set. With a length of 600 and a divisor of 3 that is 200 units.
      if (!(away > rdf(rdram, probe + pb::kLength) / rdf(rdram, kReachDivisor))) return;
    }
  }
  // Must come before the box is set, which uses the new anchor, heading and length.
  set_geometry(rdram, unit, kUpdateGeometry);
  const uint32_t entry = rd16(rdram, probe + pb::kEntry);
  if (entry != collision::grid::kNoEntry) {
    const uint32_t x = grid_coordinate(rdf(rdram, probe + pb::kAnchor));
    const uint32_t y = grid_coordinate(rdf(rdram, probe + pb::kAnchor + 4));
    const uint32_t heading = rd16(rdram, probe + pb::kHeading), zone = rd8(rdram, unit + u::kZone);
    if (rdf(rdram, unit + kSpeed) > 0.0f) {
      call(rdram, ctx, collision::kGridSetEntryBox, {entry, x, y, 0},
           {word(-kProbeSide), word(kProbeSide), word(kProbeBack), reach(rdram, unit, kUpdateReach), 0, 0, heading,
            zone});
    } else {
      // A standing unit keeps its entry with an empty box, so it need not be registered again when
      // it moves on.
      call(rdram, ctx, collision::kGridSetEntryBox, {entry, x, y, 0}, {0, 0, 0, 0, 0, 0, heading, zone});
    }
  }
  // Reached without an entry as well, so the geometry of an unregistered probe follows the same
  // refresh interval.
  wr32(rdram, probe + pb::kRefresh, frames_from_now(rdram, pb::kRefreshFrames));
}

void releaseProbeEntry(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t probe = unit + bu::kProbe;
  const uint32_t entry = rd16(rdram, probe + pb::kEntry);
  // Makes a second call harmless: once released, the block holds kNoEntry and nothing is released
  // twice.
  if (entry == collision::grid::kNoEntry) return;
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, collision::kGridRelease, {entry});
  wr16(rdram, probe + pb::kEntry, collision::grid::kNoEntry);
}

// ---- the motion parameters --------------------------------------------------------------------

void applyUnitMotionParams(uint8_t* rdram, quorl_context* ctx) {
  // The second argument points at six words: a motion scale, two range factors, the drive speed, a
  // hit point factor and one extra word.
  const uint32_t unit = arg(ctx, r_a0), p = arg(ctx, r_a1);
  const uint32_t type = type_of(rdram, unit);
  const uint32_t owner = player_base(rd32(rdram, unit + u::kOwner));
  // The scale is divided by a value of the player who owns the unit, so the same parameters can
  // act differently per player.
  wrf(rdram, unit + bu::kMotionScale, rdf(rdram, p) / rdf(rdram, owner + behaviour_player::kMotionDivisor));
  const float factor = static_cast<float>(rd16(rdram, type + kTypeRangeFactor));
  // Both ranges are multiples of the type's range factor: a factor of 20 and a parameter of 1.5
  // give 30.
  wrf(rdram, unit + bu::kEngagementRange, factor * rdf(rdram, p + 4));
  wrf(rdram, unit + bu::kAttackRange, factor * rdf(rdram, p + 8));
  // Copied as a raw word, so the value passes through without conversion.
  wr32(rdram, unit + bu::kDriveSpeed, rd32(rdram, p + 12));
  const float hit_points = static_cast<float>(rds32(rdram, unit + u::kMaxHitPoints));
  // The fraction is cut off: 150 maximum hit points with factors of 0.5 and 0.25 make 18.75,
  // stored as 18.
  wr32(rdram, unit + bu::kRetreatHitPoints,
       word(quorl::trunc_w_s(hit_points * rdf(rdram, type + kTypeHitPointFactor) * rdf(rdram, p + 16))));
  wr32(rdram, unit + bu::kMotionExtra, rd32(rdram, p + 20));
}

// ---- the behaviour timer ------------------------------------------------------------------------

void resetBehaviourTimerBlock(uint8_t* rdram, quorl_context* ctx) {
  // Takes the timer block itself, not the unit.
  const uint32_t block = arg(ctx, r_a0);
  wr32(rdram, block + tm::kPhase, tm::kIdle);
  wr32(rdram, block + tm::kEnd, static_cast<uint32_t>(now(rdram)));
  wr32(rdram, block + tm::kSpare, 0);
  wr16(rdram, block + tm::kSpareHalf, 0);
}

void setUnitBehaviourTimer(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), phase = arg(ctx, r_a1);
  // Any other phase number is ignored and leaves a running timer as it is.
  if (phase >= tm::kIdle && phase <= tm::kSecond) set_phase(rdram, unit, phase);
}

void updateUnitBehaviourTimer(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t phase = phase_of(rdram, unit);
  // The end frame itself already counts as expired, since only earlier frames return here.
  if (phase == tm::kIdle || now(rdram) < rds32(rdram, unit + bu::kTimer + tm::kEnd)) return;
  // One call makes one step at most. The second phase is timed from the present frame, so a late
  // call moves its end back too; after it the timer is idle.
  if (phase == tm::kFirst) set_phase(rdram, unit, tm::kSecond);
  else if (phase == tm::kSecond) set_phase(rdram, unit, tm::kIdle);
}

// Returns 1 if the unit's first phase was started and 0 if it was refused, either because its own
// timer is running or because a collected unit is in its first phase.
void startGroupBehaviourTimer(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  if (phase_of(rdram, unit) != tm::kIdle) {
    set_v0(ctx, 0);
    return;
  }
  Frame frame(rdram, ctx, 0x88);
  // The count and 24 addresses take 100 bytes, from 0x18 to 0x7C, which fits the 0x88 bytes of the
  // frame.
  const uint32_t list = frame(0x18);  // a count and up to 24 units
  call(rdram, ctx, collectUnitsFromMask,
       {list, rd32(rdram, unit + bu::kContactMask), unit_team(rdram, unit), 1}, {0});
  const uint32_t count = rd32(rdram, list);
  for (uint32_t i = 0; i < count; ++i) {
    // Only the first phase of another unit refuses the start; one in its second phase does not
    // stand in the way.
    if (phase_of(rdram, rd32(rdram, list + 4 + 4 * i)) == tm::kFirst) {
      set_v0(ctx, 0);
      return;
    }
  }
  set_phase(rdram, unit, tm::kFirst);
  set_v0(ctx, 1);
}

}  // namespace game::units
