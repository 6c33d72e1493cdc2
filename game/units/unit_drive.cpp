// A unit's drive for one frame with its contact scan, the effects of the contact replies, and the
// reduced step of scripted scenes.
#include "game/units/unit_drive.h"

#include "game/boot/boot.h"
#include "game/collision/contract.h"
#include "game/collision/grid.h"
#include "game/gameplay/clock.h"
#include "game/units/units.h"

namespace game::units {

using namespace unit_calls;
namespace ur = unit_record;
namespace ue = unit_effect;
namespace uk = unit_contact;
namespace dd = drive_data;
namespace mb = collision::motion_body;
namespace gk = collision::grid_contact;

namespace {

constexpr uint32_t kHeadingBetweenPoints = 0x8009E9C8;
constexpr uint32_t kDriveMask = 0x0203AB10, kScriptedMask = 0x00C08F00;
constexpr uint32_t kNoSlide = 0x2000;      // halfword +0x4a4: a scripted unit keeps its height
constexpr uint32_t kNoSlideField = 0x4A4;
constexpr uint32_t kGrantCue = 24;
constexpr int32_t kGrantScore = 25;
constexpr int32_t kExplosionAmount = 500;  // a hit above this much blows the unit apart
constexpr uint32_t kBehind = 0x8000;
constexpr uint32_t kGone = 9;
constexpr uint32_t kMoved = 3, kStill = 5;
constexpr uint32_t kSpeedFactor = ur::kBody + mb::kSpeedFactor;
constexpr uint32_t kCornerVelocities = ur::kBody + mb::kCornerVelocities;

uint32_t entry_of(const uint8_t* rdram, uint32_t unit) { return rd16(rdram, unit + ur::kGridEntry); }
uint32_t process_of(const uint8_t* rdram, uint32_t unit) { return rd32(rdram, unit + ur::kProcess); }

// The overlap query of the unit's entry with the mask into the buffer; the number of contacts.
uint32_t touching(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t mask, uint32_t buffer) {
  // The switch is a global word that the grid queries share: free_look in unit_loss.cpp clears it
  // before its cast, so this query sets it again each time instead of relying on the last value.
  wr16(rdram, collision::grid::kVerticalTestSwitch, 1);
  return call(rdram, ctx, collision::kGridQueryOverlap, {entry_of(rdram, unit), mask, buffer, 0}, {0}) & 0xFFFF;
}

// Message 0 to the owner of one contact and its reply applied to the unit. The record's +0x1c is
// left as the frame held it.
void ask_contact(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t contact, uint32_t message,
                 uint32_t reply) {
  // The reply buffer is reused for each contact of a scan. Without this preset, an owner that has
  // no handler, or whose handler writes nothing, would have the previous contact's effect applied
  // a second time.
  wr32(rdram, reply + ue::kType, ue::kNone);
  for (uint32_t i = 0; i < 12; i += 4) wr32(rdram, message + uk::kPoint + i, rd32(rdram, contact + gk::kPoint + i));
  wr16(rdram, message + uk::kHeading, rd16(rdram, unit + ur::kHeading));
  wr32(rdram, message + uk::kZero, 0);
  wr32(rdram, message + uk::kOwner, owner_of(rdram, unit));
  wr32(rdram, message + uk::kPadFlag, unit_flags(rdram, unit) & ur::kPadDriven);
  wr32(rdram, message + uk::kBody, 0);
  const uint32_t owner = rd32(rdram, contact + gk::kOwner);
  const uint32_t kind = rd32(rdram, owner + process_record::kKind);
  // The table holds 12-byte records indexed by process kind, and the message handler is the second
  // word. For kind 4 that is byte 12 * 4 + 4 = 52.
  const uint32_t handler = rd32(rdram, kProcessHandlerTable + 12 * kind + 4);
  // The handler takes the asked process, the asking process, the message number 0 and the data in
  // registers, with the reply as the fifth argument on the stack. cameraFollowerMessage reads the
  // same layout.
  if (handler != 0) call(rdram, ctx, handler, {owner, process_of(rdram, unit), 0, message}, {reply});
  call(rdram, ctx, kApplyUnitEffect, {unit, reply});
}

// A jolt of (base + randFloat(random)) x scale at the angle relative to the hull.
void jolt(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t angle, uint32_t random, uint32_t base,
          uint32_t scale) {
  const float r = rand_float(rdram, ctx, rdf(rdram, random));
  // Callers may pass a plain difference of two headings. The mask wraps it into the 16-bit circle:
  // 0x1000 - 0x3000 becomes 0xE000.
  push_springs(rdram, ctx, unit, angle & 0xFFFF, (rdf(rdram, base) + r) * rdf(rdram, scale));
}

// The hit of types 12 and 13: a jolt away from the point and the damage rule.
void hit(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t effect) {
  // The heading runs from the point of the hit to the unit, so the push leads away from the hit.
  // Subtracting the unit's own heading makes it relative to the hull, as jolt expects.
  const uint32_t from = call(rdram, ctx, kHeadingBetweenPoints, {effect + ue::kPoint, unit + ur::kPosition});
  jolt(rdram, ctx, unit, from - rd16(rdram, unit + ur::kHeading), dd::kHitRandom, dd::kHitBase, dd::kHitScale);
  const int32_t amount = rds32(rdram, effect + ue::kValue);
  // The last argument changes only above the limit: a hit of 500 still passes 0, one of 501 passes
  // 2.
  damage_rule(rdram, ctx, unit, amount, player_address(rd32(rdram, effect + ue::kAttacker)),
              amount > kExplosionAmount ? 2 : 0);
}

// Type 13's kick: the corners near the point rise, up to the kick at most.
void kick_corners(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t effect, uint32_t corners) {
  // The buffer receives four x, y pairs of floats, 32 bytes, in the same order as the four corner
  // velocities changed below.
  call(rdram, ctx, collision::kGridEntryCorners, {collision::grid_entry_address(entry_of(rdram, unit)), corners});
  const float px = rdf(rdram, effect + ue::kPoint), py = rdf(rdram, effect + ue::kPoint + 4);
  for (uint32_t i = 0; i < 4; ++i) {
    const float dx = rdf(rdram, corners + 8 * i) - px, dy = rdf(rdram, corners + 8 * i + 4) - py;
    // The distance stays squared, so kKickReach is compared as a squared radius. The negated test
    // also skips a corner whose distance is not a number.
    if (!(dx * dx + dy * dy < rdf(rdram, dd::kKickReach))) continue;
    const float most = rdf(rdram, dd::kKick);
    // The kick is added to the present velocity and then capped. With a kick of 4, a corner at -1
    // goes to 3, while one at 2 would reach 6 and is held at 4.
    float v = rdf(rdram, unit + kCornerVelocities + 4 * i) + most;
    if (v > most) v = most;
    wrf(rdram, unit + kCornerVelocities + 4 * i, v);
  }
}

}  // namespace

// Applies one reply to the unit, chosen by its type. A type without a case, such as the kNone that
// the scans preset, changes nothing.
void func_8009060C(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, quorl::r_a0), effect = arg(ctx, quorl::r_a1);
  Frame frame(rdram, ctx, 0x40);
  switch (rd32(rdram, effect + ue::kType)) {
    case ue::kGrant:
      call(rdram, ctx, kApplyGrant, {unit, rd32(rdram, effect + ue::kValue), 1});
      call(rdram, ctx, kPlayUnitCue, {unit, kGrantCue});
      // The grant and its cue come in every mode; the score is added only when the mode test
      // answers 1.
      if (call(rdram, ctx, kGameModeRangeTest) == 1) {
        call(rdram, ctx, kAddPlayerScore, {owner_of(rdram, unit), static_cast<uint32_t>(kGrantScore)});
      }
      break;
    case ue::kJoltBack7:
    case ue::kJoltBack10:
      // The factor is written after driveUnit has put back the normal one for this frame, so it is
      // still in the body when the scan ends.
      wrf(rdram, unit + kSpeedFactor, rdf(rdram, dd::kSlowFactor));
      jolt(rdram, ctx, unit, kBehind, dd::kSlowRandom, dd::kSlowBase, dd::kSlowScale);
      break;
    case ue::kWarp:
      // A unit still touching the warp gets this reply again on later frames. Ignoring it while
      // either flag is set keeps the progress from restarting at 0.
      if ((unit_flags(rdram, unit) & (ur::kWarping | ur::kAfterWarp)) != 0) break;
      wr32(rdram, unit + ur::kFlags, unit_flags(rdram, unit) | ur::kWarping);
      wrf(rdram, unit + ur::kWarpProgress, 0.0f);
      wr32(rdram, unit + ur::kWarpSpots, rd32(rdram, effect + ue::kValue));
      break;
    case ue::kJoltBack:
      jolt(rdram, ctx, unit, kBehind, dd::kBackRandom, dd::kBackBase, dd::kBackScale);
      break;
    case ue::kStop:
      wrf(rdram, unit + kSpeedFactor, 0.0f);
      jolt(rdram, ctx, unit, kBehind, dd::kStopRandom, dd::kStopBase, dd::kStopScale);
      break;
    case ue::kHit:
      hit(rdram, ctx, unit, effect);
      break;
    case ue::kHitKick:
      hit(rdram, ctx, unit, effect);
      kick_corners(rdram, ctx, unit, effect, frame(0x18));
      break;
    default:
      break;
  }
}

// Moves the unit, settles its body, then asks everything it touches. The result is the move's own
// bits joined with kMoved and kStill, or kGone alone once the unit is lost. Since the codes are
// ORed, a blocked unit that stayed in place has at least 3 | 5 = 7.
void driveUnit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, quorl::r_a0), throttle = arg(ctx, quorl::r_a1);
  const uint32_t direction = arg(ctx, quorl::r_a2) & 0xFFFF, previous = arg(ctx, quorl::r_a3) & 0xFFFF;
  Frame frame(rdram, ctx, 0x4F8);
  const uint32_t bits = frame(0x20), message = frame(0x28), reply = frame(0x50), contacts = frame(0x68);
  // The start point is kept because the move writes the new position over it, and the stillness
  // test below needs both.
  const float x = rdf(rdram, unit + ur::kPosition), y = rdf(rdram, unit + ur::kPosition + 4);
  // The move reports through this halfword by address, so it starts at 0 and is read only after
  // the call.
  wr16(rdram, bits, 0);
  const uint32_t body = unit + ur::kBody;
  const uint32_t blocked =
      call(rdram, ctx, collision::kMoveWithCollision, {body, throttle, direction, unit + ur::kPosition},
           {unit + ur::kPrevious, entry_of(rdram, unit), process_of(rdram, unit), bits}) &
      0xFFFF;
  // A free move turns the unit to the wanted direction and a blocked one puts the previous heading
  // back. While kSegment is set the heading is left alone here.
  if (rd32(rdram, unit + ur::kSegment) == 0) wr16(rdram, unit + ur::kHeading, static_cast<uint16_t>(blocked == 0 ? direction : previous));
  uint32_t result = rd16(rdram, bits);
  if (blocked != 0) result |= kMoved;
  // The comparison is exact and covers x and y only: the smallest step counts as movement, and a
  // change of height does not.
  if (rdf(rdram, unit + ur::kPosition) == x && rdf(rdram, unit + ur::kPosition + 4) == y) result |= kStill;
  // The process is checked again after the move, before the body is touched. With its owned word
  // at 0, the tilt, the settling and the scan are all skipped.
  if (rd32(rdram, process_of(rdram, unit) + process_record::kOwned) == 0) return set_v0(ctx, kGone);

  // The tilt takes both the previous heading and the one just stored, so it has to come after the
  // heading rule.
  call(rdram, ctx, collision::kStepBodyTilt, {body, throttle, previous, rd16(rdram, unit + ur::kHeading)});
  call(rdram, ctx, collision::kSettleBodyOnGround, {body, entry_of(rdram, unit), unit + ur::kPosition + 8});
  // The normal factor goes back in before the scan. Done after it, this would wipe out the slowing
  // or the stop that a contact has just applied.
  wrf(rdram, unit + kSpeedFactor, rdf(rdram, dd::kDriveSpeedFactor));
  const uint32_t n = touching(rdram, ctx, unit, kDriveMask, contacts);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t contact = contacts + gk::kBytes * i;
    // A contact without an owner has no process to ask, and ask_contact would read the kind
    // through a null address.
    if (rd32(rdram, contact + gk::kOwner) == 0) continue;
    ask_contact(rdram, ctx, unit, contact, message, reply);
    // A reply can end the unit, so the flag is read again after each one and the remaining
    // contacts are not asked.
    if ((unit_flags(rdram, unit) & ur::kAlive) == 0) return set_v0(ctx, kGone);
  }
  set_v0(ctx, result);
}

// Unlike driveUnit, this makes no move and leaves heading and tilt alone; it only settles the
// height and scans with its own mask. It sets no result.
void unitScriptedStep(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x4E0);
  const uint32_t message = frame(0x18), reply = frame(0x40), contacts = frame(0x58);
  if ((rd16(rdram, unit + kNoSlideField) & kNoSlide) == 0) {
    call(rdram, ctx, collision::kSettleBodyOnGround, {unit + ur::kBody, entry_of(rdram, unit), unit + ur::kPosition + 8});
  }
  const uint32_t n = touching(rdram, ctx, unit, kScriptedMask, contacts);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t contact = contacts + gk::kBytes * i;
    if (rd32(rdram, contact + gk::kOwner) != 0) ask_contact(rdram, ctx, unit, contact, message, reply);
  }
}

}  // namespace game::units
