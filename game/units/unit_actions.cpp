// What each unit type does with its two action buttons, the per-frame scroll of the tread
// textures, and the rotated measure of the roll box.
#include <cmath>

#include "game/collision/contract.h"
#include "game/gameplay/clock.h"
#include "game/units/unit_drive.h"
#include "game/units/units.h"

namespace game::units {

using namespace unit_calls;
namespace ur = unit_record;
namespace dd = drive_data;
namespace mb = collision::motion_body;

namespace {

constexpr uint32_t kRotateVec2 = 0x8009FF1C;
constexpr uint32_t kTreadScroll = 0xB0, kTreadHalfGap = 0xB4;  // type floats
constexpr uint32_t kPreviousHeading = 0x22;
constexpr uint32_t kTurnTime = 0x274;      // spin-turn time (types 1, 5), extent across (type 3)
constexpr uint32_t kCornerContacts = ur::kBody + mb::kContactFlags;
constexpr uint32_t kBodyRoll = ur::kBody + mb::kRoll;
constexpr uint32_t kRollCue = 51, kRollDoneCue = 50;
// Angles are 16 bits for a full turn, so these are about 12 and 9 degrees for each call.
constexpr uint16_t kSpinRate1 = 0x888, kSpinRate5 = 0x666;
constexpr uint32_t kRollIdle = 0, kRollBack = 1, kRollForward = 2;
// As signed angles these are -0x4000 and 0x4000, a quarter turn to either side of level.
constexpr uint16_t kBarrelLowest = 0xC000, kBarrelHighest = 0x4000;

float time_scale(const uint8_t* rdram) { return rdf(rdram, kFrameTimeScale); }
float sin16(uint8_t* rdram, quorl_context* ctx, uint32_t a) { return call_angle(rdram, ctx, kSinAngle16, a); }
float cos16(uint8_t* rdram, quorl_context* ctx, uint32_t a) { return call_angle(rdram, ctx, kCosAngle16, a); }

// x converted with the split constant after the scale it was made with; the low 16 bits.
uint16_t step16(const uint8_t* rdram, float x, uint32_t scale) {
  // Each scale constant used here must have its split constant in the next word; passing any other
  // address would convert with the wrong split.
  return static_cast<uint16_t>(trunc_unsigned(x, rdf(rdram, scale + 4)));
}

// Works on any 16-bit angle field, not just the heading. The sum wraps, so a delta of 0xFFFF takes
// one off.
void add_heading(uint8_t* rdram, uint32_t unit, uint32_t field, uint32_t delta) {
  wr16(rdram, unit + field, static_cast<uint16_t>(rd16(rdram, unit + field) + delta));
}

// The roll box turned by the angle: the largest |x c + y s| (along) and |y c - x s| (across).
struct Extents {
  float along, across;
};
Extents roll_box_extents(uint8_t* rdram, quorl_context* ctx, uint32_t angle) {
  // At angle 0 the results are simply the largest |x| and |y| of the four corners; after a quarter
  // turn the two have changed places.
  const float c = cos16(rdram, ctx, angle), s = sin16(rdram, ctx, angle);
  Extents e = {0.0f, 0.0f};
  for (uint32_t i = 0; i < 4; ++i) {
    const float x = rdf(rdram, dd::kRollBox + 8 * i), y = rdf(rdram, dd::kRollBox + 8 * i + 4);
    const float along = std::fabs(x * c + y * s), across = std::fabs(y * c - x * s);
    if (along > e.along) e.along = along;
    if (across > e.across) e.across = across;
  }
  return e;
}

void spin_turn(uint8_t* rdram, uint32_t unit, int32_t sign, uint16_t rate, uint32_t time) {
  // All the corner contact bits must be set. With one corner in the air the unit neither turns nor
  // gets its turn time back.
  if ((rd16(rdram, unit + kCornerContacts) & mb::kCornersOnGround) != mb::kCornersOnGround) return;
  // Releasing the buttons refills the time, so a new spin needs a release after the old one ran
  // out.
  if (sign == 0) return wrf(rdram, unit + kTurnTime, rdf(rdram, time));
  const float left = rdf(rdram, unit + kTurnTime);
  if (!(left > 0.0f)) return;
  // The last step may take the time below 0: with 0.5 left and a scale of 1 the unit still turns
  // once, and the next call stops at the test above.
  wrf(rdram, unit + kTurnTime, left - time_scale(rdram));
  add_heading(rdram, unit, ur::kHeading, sign == -1 ? rate : static_cast<uint16_t>(-rate));
}

// The step of one frame's roll in a state, slower over the part of the turn the state names.
uint16_t roll_step(const uint8_t* rdram, uint32_t state, uint16_t angle) {
  const bool back = state == kRollBack;
  const uint32_t rate = back ? dd::kRollBackRate : dd::kRollForwardRate;
  const uint32_t scale = back ? dd::kRollBackScale : dd::kRollForwardScale;
  const uint32_t slow = back ? dd::kRollBackSlow : dd::kRollForwardSlow;
  uint16_t step = step16(rdram, time_scale(rdram) * rdf(rdram, rate) * rdf(rdram, scale), scale);
  // Both tests cover the first quarter of a half turn as seen in the direction of the roll: low 15
  // bits from 0x7FFF down to 0x6001 going back, from 0 up to 0x1FFF going forward. Bit 15 is
  // ignored, so either rest position starts alike.
  const bool slower = back ? (angle & 0x7FFF) >= 0x6001 : (angle & 0x6000) == 0;
  if (slower) step = step16(rdram, static_cast<float>(step) * rdf(rdram, slow), slow);
  return step;
}

void roll_over(uint8_t* rdram, quorl_context* ctx, uint32_t unit, int32_t sign) {
  if (sign == -1) {
    call(rdram, ctx, kPlayUnitCue, {unit, kRollCue});
    wr32(rdram, unit + ur::kRollState, kRollBack);
    // Moves the angle just off its rest position. From 0 a backward step would flip bit 15 at once
    // and end the roll below; from 0xFFFF it does not. A forward roll needs no such nudge.
    add_heading(rdram, unit, ur::kRollAngle, 0xFFFF);
  } else if (sign == 1) {
    call(rdram, ctx, kPlayUnitCue, {unit, kRollCue});
    wr32(rdram, unit + ur::kRollState, kRollForward);
  }
  const uint32_t state = rd32(rdram, unit + ur::kRollState);
  // With sign 0 a roll already begun goes on, so this has to be called each frame until the state
  // is idle again.
  if (state != kRollBack && state != kRollForward) return;
  const bool back = state == kRollBack;
  const uint16_t old = rd16(rdram, unit + ur::kRollAngle);
  const uint16_t step = roll_step(rdram, state, old);
  const uint16_t next = static_cast<uint16_t>(back ? old - step : old + step);
  // The rest positions are 0 and 0x8000, and passing either one flips bit 15. This relies on a
  // step smaller than half a turn.
  if (((next ^ old) & 0x8000) == 0) {
    wr16(rdram, unit + ur::kRollAngle, next);
  } else {
    // Over a rest position: the roll stops on it.
    const uint16_t from = back ? old : next;
    // Keeps bit 15 alone. Forward, 0x7F00 + 0x200 = 0x8100 stops at 0x8000; backward, 0x8050 -
    // 0x100 = 0x7F50 is taken from the old angle and also stops at 0x8000.
    wr16(rdram, unit + ur::kRollAngle, static_cast<uint16_t>(from - (from & 0x7FFF)));
    // The local direction flag keeps its value, so this last frame still updates the extents and
    // moves the unit.
    wr32(rdram, unit + ur::kRollState, kRollIdle);
    call(rdram, ctx, kPlayUnitCue, {unit, kRollDoneCue});
  }
  // Measured after the angle has been updated, so the stored extents match the angle now in the
  // record.
  const Extents e = roll_box_extents(rdram, ctx, rd16(rdram, unit + ur::kRollAngle));
  wrf(rdram, unit + ur::kExtentValue, e.along / rdf(rdram, back ? dd::kRollBackExtent : dd::kRollForwardExtent));
  wrf(rdram, unit + kTurnTime, e.across);
  // The unit rolls along the ground by the step, backward or forward.
  const uint32_t heading = rd16(rdram, unit + ur::kHeading);
  const float k = rdf(rdram, back ? dd::kRollBackTravel : dd::kRollForwardTravel), s = static_cast<float>(step);
  float x = rdf(rdram, unit + ur::kPosition), y = rdf(rdram, unit + ur::kPosition + 4);
  if (back) {
    x += s * cos16(rdram, ctx, heading) * k;
    y += -sin16(rdram, ctx, heading) * s * k;
  } else {
    x += s * -cos16(rdram, ctx, heading) * k;
    y += sin16(rdram, ctx, heading) * s * k;
  }
  wrf(rdram, unit + ur::kPosition, x);
  wrf(rdram, unit + ur::kPosition + 4, y);
  // The grid takes whole signed 16-bit coordinates. The call comes after the position is stored,
  // so that the unit's grid entry follows it to the new place.
  const auto s16 = [](float v) { return static_cast<uint32_t>(static_cast<int16_t>(quorl::trunc_w_s(v))); };
  call(rdram, ctx, collision::kGridMoveEntry, {rd16(rdram, unit + ur::kGridEntry), s16(x), s16(y)});
}

void strafe(uint8_t* rdram, quorl_context* ctx, uint32_t unit, int32_t sign) {
  if (sign == 0) return;
  const uint32_t body = unit + ur::kBody;
  // The limit also divides the speed below, so the unit's top speed must not be 0.
  const float limit = rdf(rdram, unit + ur::kTopSpeed) * rdf(rdram, dd::kStrafeLimit);
  // A quarter turn to one side of the heading, or to the other with half a turn added. For heading
  // 0x1000, sign 1 gives 0xD000 and sign -1 gives 0x5000 after the mask.
  const uint32_t angle = rd16(rdram, unit + ur::kHeading) - 0x4000 + (sign == -1 ? 0x8000 : 0);
  call(rdram, ctx, collision::kApplyForceAtAngle,
       {body, float_bits(rdf(rdram, dd::kStrafeForce) * time_scale(rdram)), angle & 0xFFFF});
  // Capped after the push, so the force cannot carry the speed over the limit. Speed the unit
  // already had is cut down as well.
  if (rdf(rdram, unit + ur::kSpeed) > limit) wrf(rdram, unit + ur::kSpeed, limit);
  // The body leans in proportion to the speed, by the full amount at the limit, and the lean adds
  // up from frame to frame.
  const uint16_t roll =
      step16(rdram, rdf(rdram, unit + ur::kSpeed) / limit * rdf(rdram, dd::kStrafeRoll) * time_scale(rdram), dd::kStrafeRoll);
  add_heading(rdram, unit, kBodyRoll, sign == 1 ? roll : static_cast<uint16_t>(-roll));
}

// The barrel within -0x4000..0x4000: lowered by +1, raised by -1, back to 0 when released.
void barrel(uint8_t* rdram, uint32_t unit, int32_t sign) {
  const uint16_t a = rd16(rdram, unit + ur::kElevation);
  const float at = static_cast<float>(a), ts = time_scale(rdram);
  uint16_t next;
  if (sign == 1) {
    next = step16(rdram, at - ts * rdf(rdram, dd::kBarrelLower), dd::kBarrelLower);
    // The window just past the lowest position catches any step up to 0x3FFF: 0xC010 less 0x40 is
    // 0xBFD0 and becomes 0xC000. The raised side mirrors this above 0x4000.
    if (next >= 0x8001 && next <= 0xBFFF) next = kBarrelLowest;
  } else if (sign == -1) {
    next = step16(rdram, at + ts * rdf(rdram, dd::kBarrelRaise), dd::kBarrelRaise);
    if (next >= 0x4001 && next <= 0x7FFF) next = kBarrelHighest;
  } else if (a > 0x7FFF) {
    const float r = ts * rdf(rdram, dd::kBarrelFromLowered);
    // The distance left to 0 is 0x10000 - a. With r = 32, 0xFFF0 is 16 away and goes to 0, while
    // 0xFF00 moves to 0xFF20. Testing first keeps the barrel from swinging past level.
    next = static_cast<float>(0x10000 - a) < r ? 0 : step16(rdram, at + r, dd::kBarrelFromLowered);
  } else {
    const float r = ts * rdf(rdram, dd::kBarrelFromRaised);
    next = at < r ? 0 : step16(rdram, at - r, dd::kBarrelFromRaised);
  }
  wr16(rdram, unit + ur::kElevation, next);
}

// One wrap into [0, period) at most.
float wrap_once(float v, float period) {
  // With a period of 32, 33 becomes 1 and -1 becomes 31. One frame's scroll must stay below a
  // period for the result to be in range.
  if (v >= period) return v - period;
  if (v < 0.0f) return v + period;
  return v;
}

}  // namespace

void func_80090DCC(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, quorl::r_a0);
  // The two buttons arrive as one value: -1, 1, or 0 for neither. Zero matters too, since it
  // refills the spin time, carries on a roll and lets the barrel return.
  const int32_t sign = static_cast<int32_t>(arg(ctx, quorl::r_a1));
  Frame frame(rdram, ctx, 0x40);
  switch (rd32(rdram, unit + ur::kType)) {
    case 1:
      return spin_turn(rdram, unit, sign, kSpinRate1, dd::kSpinTime1);
    case 3:
      return roll_over(rdram, ctx, unit, sign);
    case 4:
      return strafe(rdram, ctx, unit, sign);
    case 5:
      return spin_turn(rdram, unit, sign, kSpinRate5, dd::kSpinTime5);
    case 6:
      return barrel(rdram, unit, sign);
    default:  // type 2 has no action; the jump table covers 1..6 only
      return;
  }
}

void advanceTreadScroll(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x38);
  const uint32_t d = frame(0x18), local = frame(0x20);
  // The previous position and heading must still be those of the last frame at this call, or the
  // treads would stand still.
  wrf(rdram, d, rdf(rdram, unit + ur::kPosition) - rdf(rdram, unit + ur::kPrevious));
  wrf(rdram, d + 4, rdf(rdram, unit + ur::kPosition + 4) - rdf(rdram, unit + ur::kPrevious + 4));
  const uint32_t heading = rd16(rdram, unit + ur::kHeading);
  // The 16-bit mask keeps the turn small across the wrap: from 0xFFF0 to 0x0010 it is 0x20.
  const uint32_t turn = (heading - rd16(rdram, unit + kPreviousHeading)) & 0xFFFF;
  // Turns the movement back by the heading, to within one angle unit, so that the second component
  // is the travel along the unit.
  call(rdram, ctx, kRotateVec2, {d, local, (0xFFFF - heading) & 0xFFFF});
  const uint32_t type = unit_type_record(rdram, unit);
  const float ly = rdf(rdram, local + 4);
  // Turning moves the two treads in opposite ways. With 5 units of travel and t = 2 the left tread
  // runs 3 and the right one 7.
  const float t = rdf(rdram, type + kTreadHalfGap) * sin16(rdram, ctx, turn);
  float left = ly - t, right = ly + t;
  const uint16_t roll = rd16(rdram, unit + ur::kRollAngle);
  if (roll != 0 && roll >= 0x8000 && roll <= 0xBFFF) {  // upside down
    left = -left;
    right = -right;
  }
  const float scroll = rdf(rdram, type + kTreadScroll);
  // Left and right keep separate offsets, and each wraps at its own period.
  wrf(rdram, unit + ur::kTreadOffsets,
      wrap_once(rdf(rdram, unit + ur::kTreadOffsets) - scroll * left, rdf(rdram, dd::kTreadPeriodLeft)));
  wrf(rdram, unit + ur::kTreadOffsets + 4,
      wrap_once(rdf(rdram, unit + ur::kTreadOffsets + 4) - scroll * right, rdf(rdram, dd::kTreadPeriodRight)));
}

void rotatedCornerExtents(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t angle = arg(ctx, quorl::r_a0) & 0xFFFF, out = arg(ctx, quorl::r_a1);
  Frame frame(rdram, ctx, 0x30);
  const Extents e = roll_box_extents(rdram, ctx, angle);
  wrf(rdram, out, e.along / rdf(rdram, dd::kExtentDivisor));
  // The caller gets two results: the divided extent along through the pointer, and the undivided
  // one across in floating-point register 0.
  quorl::set_fpr_f32(ctx, 0, e.across);
}

}  // namespace game::units
