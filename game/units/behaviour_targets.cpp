// The behaviour step of one computer unit, and the two small records every state works through:
// the target block (what the unit goes to, with its within-range and visible events and the
// progress that sends a stuck unit on a detour) and the aim block (what it shoots at).
#include "game/collision/contract.h"
#include "game/gameplay/processes.h"
#include "game/hooks.h"
#include "game/units/behaviour.h"

namespace game::units {

namespace {

namespace u = unit_record;
namespace bu = behaviour_unit;
namespace tb = target_block;
namespace ab = aim_block;
namespace wo = world_object;

// The float constants of the game's data.
constexpr uint32_t kResetBest = 0x80071670;
constexpr uint32_t kNoPointBest = 0x80071674;
// Addresses of the a and b floats for octagonal_distance: the first pair serves a smaller
// difference above zero, the second the rest.
constexpr DistanceCoefficients kTrackPositive{0x80071678, 0x8007167C}, kTrackNegative{0x80071680, 0x80071684};
constexpr uint32_t kVisibleBest = 0x80071688;
constexpr DistanceCoefficients kPreviousPositive{0x8007168C, 0x80071690}, kPreviousNegative{0x80071694, 0x80071698};
constexpr uint32_t kClearBest = 0x8007169C;
constexpr uint32_t kNoEnemyBest = 0x800716A0;
constexpr uint32_t kUnitBest = 0x800716A4, kItemBest = 0x800716A8, kPointBest = 0x800716AC;
constexpr uint32_t kResetAimConstant = 0x800716B0;
constexpr uint32_t kNoAimConstant = 0x800716F0, kAutoAimConstant = 0x800716F4;
constexpr uint32_t kMarkerAimConstant = 0x800716F8, kItemAimConstant = 0x800716FC;
// Segment cast masks.
constexpr uint32_t kPointObstacleMask = 0x87007;
// The two masks differ only in bit 0x40000, which the cast towards an item leaves out.
constexpr uint32_t kSightMask = 0x2C7007, kItemSightMask = 0x287007;
constexpr uint16_t kStopsPlanning = 7;  // the hit code of an obstacle that stops route planning

constexpr uint32_t kPriorityUnits = awareness::kPriorityMask;

int32_t now(const uint8_t* rdram) { return rds32(rdram, behaviour::kFrameCounter); }
// The frame by which a unit has to get closer to its target, counted from the current frame.
uint32_t progress_deadline(const uint8_t* rdram) {
  return static_cast<uint32_t>(now(rdram) + tb::kProgressFrames);
}

// A null unit reads as having no flags, so live() and targetable() refuse it without touching
// memory at address 0.
uint32_t flags_of(const uint8_t* rdram, uint32_t unit) { return unit == 0 ? 0 : rd32(rdram, unit + u::kFlags); }
bool live(const uint8_t* rdram, uint32_t unit) {
  const uint32_t f = flags_of(rdram, unit);
  return (f & u::kAlive) != 0 && (f & u::kVanished) == 0;
}
bool targetable(const uint8_t* rdram, uint32_t unit) {
  return live(rdram, unit) && (flags_of(rdram, unit) & bu::kNotSeen) == 0;
}
// The serial is kept in the unit's process record, so it takes two reads; a null unit gives 0.
uint32_t unit_serial(const uint8_t* rdram, uint32_t unit) {
  return unit == 0 ? 0 : rd32(rdram, rd32(rdram, unit + u::kProcess) + process_record::kSerial);
}
// The kind is checked before the availability count, since that offset only has this meaning in an
// item record.
bool item_available(const uint8_t* rdram, uint32_t item) {
  return item != 0 && rd32(rdram, item + process_record::kKind) == wo::kItemKind &&
         rds16(rdram, item + wo::kItemAvailable) > 0;
}

// Only the given bits are dropped; the rest of the flag byte is shared with other uses and stays.
void clear_events(uint8_t* rdram, uint32_t unit, uint8_t bits) {
  wr8(rdram, unit + bu::kBehaviourFlags, static_cast<uint8_t>(rd8(rdram, unit + bu::kBehaviourFlags) & ~bits));
}

// ---- the target block ---------------------------------------------------------------------

void reset_block(uint8_t* rdram, uint32_t block, uint32_t best) {
  wrf(rdram, block + tb::kRange, 0.0f);
  wr32(rdram, block + tb::kSerial, 0);
  wr8(rdram, block + tb::kMode, 0);
  // The target word itself is not cleared. It has a meaning only together with the kind, so
  // readers must look at the kind first.
  wr8(rdram, block + tb::kKind, tb::kNone);
  // `best` is the address of a float constant, not the distance itself.
  wrf(rdram, block + tb::kBest, rdf(rdram, best));
  wr32(rdram, block + tb::kDeadline, progress_deadline(rdram));
}

// The unit's block reset with the best distance at `best`, event 0x01 cleared.
uint32_t reset_unit_block(uint8_t* rdram, uint32_t unit, uint32_t best) {
  const uint32_t block = unit + bu::kTargetBlock;
  reset_block(rdram, block, best);
  // Only the within-range event is dropped at once; the visible event keeps its old value until
  // trackUnitTarget runs next.
  clear_events(rdram, unit, bu::kWithinRange);
  return block;
}

void set_reach(uint8_t* rdram, uint32_t block, uint32_t range, uint32_t mode, uint8_t kind) {
  // The range arrives as raw float bits in an integer register and is stored as a word, so it must
  // not be converted.
  wr32(rdram, block + tb::kRange, range);
  wr8(rdram, block + tb::kMode, static_cast<uint8_t>(mode));
  wr8(rdram, block + tb::kKind, kind);
}

void set_unit_target(uint8_t* rdram, uint32_t unit, uint32_t target, uint32_t range, uint32_t mode) {
  // The reset has to come first, as it zeroes the range, mode, kind and serial that the next lines
  // fill in.
  const uint32_t block = reset_unit_block(rdram, unit, kUnitBest);
  set_reach(rdram, block, range, mode, tb::kUnit);
  wr32(rdram, block + tb::kTarget, target);
  wr32(rdram, block + tb::kSerial, unit_serial(rdram, target));
}

void clear_target(uint8_t* rdram, uint32_t unit) { reset_unit_block(rdram, unit, kClearBest); }

// ---- the aim block ------------------------------------------------------------------------

void set_aim(uint8_t* rdram, uint32_t block, uint8_t kind, uint8_t valid, uint32_t constant, float x, float y) {
  // Rewrites the whole aim state except the aimed address. Callers that aim at something store
  // that address themselves after this call.
  wrf(rdram, block + ab::kX, x);
  wrf(rdram, block + ab::kY, y);
  wr32(rdram, block + ab::kBurstEnd, 0);
  wr32(rdram, block + ab::kNextDecision, 0);
  // Like the best distance of the target block, the constant is passed by address and read here.
  wrf(rdram, block + ab::kConstant, rdf(rdram, constant));
  wr16(rdram, block + ab::kCleared, 0);
  wr8(rdram, block + ab::kWeapon, 0);
  wr8(rdram, block + ab::kRepeat, 0);
  wr8(rdram, block + ab::kValid, valid);
  wr8(rdram, block + ab::kKind, kind);
}

// Moves only the coordinates. The burst end, next decision, weapon and repeat fields stay, so
// following a moving target does not restart them.
void aim_at(uint8_t* rdram, uint32_t unit, uint32_t point) {
  wrf(rdram, unit + bu::kAimBlock + ab::kX, rdf(rdram, point));
  wrf(rdram, unit + bu::kAimBlock + ab::kY, rdf(rdram, point + 4));
}

// An armed object qualifies only with a nonzero serial, no tied unit and a state other than 1 and
// 3. The kind is tested first because the other fields belong to that kind of record.
bool attackable(const uint8_t* rdram, uint32_t object) {
  if (object == 0 || rd32(rdram, object + process_record::kKind) != wo::kArmedKind) return false;
  const uint8_t state = rd8(rdram, object + wo::kArmedState);
  return rd32(rdram, object + process_record::kSerial) != 0 && rd32(rdram, object + wo::kArmedTiedUnit) == 0 &&
         state != 1 && state != 3;
}

// The active word is tested before the marker's record pointer is followed.
bool marker_usable(const uint8_t* rdram, uint32_t marker) {
  return marker != 0 && rd32(rdram, marker + wo::kMarkerActive) != 0 &&
         rd8(rdram, rd32(rdram, marker + wo::kMarkerRecord) + wo::kMarkerRecordMode) != wo::kMarkerHeld;
}

// The zero test is needed because __builtin_ctz is undefined for 0. A mask of binary 10100 gives
// slot 2, the lowest set bit.
uint32_t lowest_unit(uint32_t mask) { return mask == 0 ? 0 : unit_address(static_cast<uint32_t>(__builtin_ctz(mask))); }

}  // namespace

// ---- the step -------------------------------------------------------------------------------

void stepUnitBehaviour(uint8_t* rdram, quorl_context* ctx) {
  // The argument is the unit's process; the steps below all take the unit it owns.
  const uint32_t unit = rd32(rdram, arg(ctx, r_a0) + process_record::kOwned);
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kBehaviourStateStep, {unit});
  // Tracking follows the state step, so a target set by the state gets its distance and events in
  // the same step, before the route and the aim are handled.
  call(rdram, ctx, trackUnitTarget, {unit});
  call(rdram, ctx, updateUnitRoute, {unit});
  call(rdram, ctx, advanceRouteGate, {unit});
  call(rdram, ctx, updateUnitBehaviourTimer, {unit});
  call(rdram, ctx, kAimUpdate, {unit});
}

quorl_func* behaviourStep = &stepUnitBehaviour;

// ---- the target block -----------------------------------------------------------------------

void resetTargetBlock(uint8_t* rdram, quorl_context* ctx) { reset_block(rdram, arg(ctx, r_a0), kResetBest); }

void clearUnitTarget(uint8_t* rdram, quorl_context* ctx) { clear_target(rdram, arg(ctx, r_a0)); }

void setUnitTarget(uint8_t* rdram, quorl_context* ctx) {
  set_unit_target(rdram, arg(ctx, r_a0), arg(ctx, r_a1), arg(ctx, r_a2), arg(ctx, r_a3));
}

void setItemTarget(uint8_t* rdram, quorl_context* ctx) {
  // No serial is stored for an item; whether it can still be a target is asked through
  // item_available each time.
  const uint32_t block = reset_unit_block(rdram, arg(ctx, r_a0), kItemBest);
  set_reach(rdram, block, arg(ctx, r_a2), arg(ctx, r_a3), tb::kItem);
  wr32(rdram, block + tb::kTarget, arg(ctx, r_a1));
}

void setPointTarget(uint8_t* rdram, quorl_context* ctx) {
  // All four arguments are taken out of the registers first, since the cast below passes its own
  // arguments in the same registers.
  const uint32_t unit = arg(ctx, r_a0), point = arg(ctx, r_a1), range = arg(ctx, r_a2), mode = arg(ctx, r_a3);
  const uint32_t block = reset_unit_block(rdram, unit, kPointBest);
  wr32(rdram, block + tb::kRange, range);
  wr8(rdram, block + tb::kMode, static_cast<uint8_t>(mode));
  Frame frame(rdram, ctx, 0x48);
  const uint32_t contact = frame(0x20);
  // The cast runs from the point back to the unit, with the unit's own process ignored. If it
  // meets an obstacle with the hit code that stops planning, the owner's serial is kept in the
  // block; otherwise the serial stays 0 from the reset.
  if (segment_hits(rdram, ctx, point, unit + u::kPosition, kPointObstacleMask, rd8(rdram, unit + u::kZone),
                   rd32(rdram, unit + u::kProcess), contact) &&
      rd16(rdram, contact + collision::grid_contact::kSide) == kStopsPlanning) {
    const uint32_t owner = rd32(rdram, contact + collision::grid_contact::kOwner);
    // An entry without an owner has no serial to remember.
    wr32(rdram, block + tb::kSerial, owner == 0 ? 0 : rd32(rdram, owner + process_record::kSerial));
  }
  wr8(rdram, block + tb::kKind, tb::kPoint);
  // For a point the target word holds the x coordinate itself, not an address, with y in the word
  // after it. The block can therefore be handed out as a pair of floats like any other point.
  wr32(rdram, block + tb::kTarget, rd32(rdram, point));
  wr32(rdram, block + tb::kPointY, rd32(rdram, point + 4));
}

// Returns the address of an x, y pair, or 0 when there is no target or it can no longer be used.
// The pair is live memory: for a unit or an item it lies in that object's record, so it follows
// the object.
void targetPoint(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t target = rd32(rdram, unit + bu::kTargetBlock + tb::kTarget);
  uint32_t point = 0;
  switch (rd8(rdram, unit + bu::kTargetBlock + tb::kKind)) {
    case tb::kUnit:
      if (targetable(rdram, target)) point = target + u::kAimPoint;
      break;
    case tb::kPoint:
      // The address of the target word, not its content, since the coordinates are stored in
      // place.
      point = unit + bu::kTargetBlock + tb::kTarget;
      break;
    case tb::kItem:
      if (item_available(rdram, target)) point = target + wo::kItemPoint;
      break;
    default:
      break;
  }
  set_v0(ctx, point);
}

// Goes through the players in index order, skipping those of the unit's own team, and stops at the
// first match. The pad-driven preference holds only within one player: a unit without a pad from
// player 0 is taken before a pad-driven one from player 1.
void findEnemyUnit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t team = unit_team(rdram, unit);
  Frame frame(rdram, ctx, 0x20);
  uint32_t found = 0;
  for (uint32_t i = 0; i < static_cast<uint32_t>(player_record::kCount) && found == 0; ++i) {
    const uint32_t player = player_address(i);
    if (player_word(rdram, player, player_record::kTeam) == team) continue;
    found = call(rdram, ctx, kNextPlayerUnitMatching, {player, 0, u::kAlive | u::kPadDriven, bu::kNotSeen}, {unit});
    if (found == 0) found = call(rdram, ctx, kNextPlayerUnitMatching, {player, 0, u::kAlive, bu::kNotSeen}, {unit});
  }
  set_v0(ctx, found);
}

void acquireEnemyTarget(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t block = unit + bu::kTargetBlock;
  // The target word holds a unit only for unit targets.
  const uint32_t target = rd8(rdram, block + tb::kKind) == tb::kUnit ? rd32(rdram, block + tb::kTarget) : 0;
  // With target 0 the flags are 0, so the test below fails on its first term and never reads a
  // zone or team through a null address.
  const uint32_t flags = flags_of(rdram, target);
  Frame frame(rdram, ctx, 0x18);
  // The present target is worth keeping only while it is alive, not marked kNotSeen, in the same
  // zone and on another team.
  if ((flags & u::kAlive) != 0 && (flags & bu::kNotSeen) == 0 && rd8(rdram, target + u::kZone) == rd8(rdram, unit + u::kZone) &&
      unit_team(rdram, target) != unit_team(rdram, unit)) {
    // A pad-driven target is kept as it is. Returning here also leaves the best distance and the
    // deadline alone, so progress towards it goes on being measured.
    if ((flags & u::kPadDriven) != 0) return;
    const uint32_t found = call(rdram, ctx, findEnemyUnit, {unit});
    // A target that is not pad-driven gives way to whatever the search finds, and stays if the
    // search finds nothing. Setting it restarts the block even when the same unit is found again.
    // Mode 1 makes trackUnitTarget require sight for the within-range event.
    if (found != 0) set_unit_target(rdram, unit, found, rd32(rdram, unit + bu::kAttackRange), 1);
    return;
  }
  const uint32_t found = call(rdram, ctx, findEnemyUnit, {unit});
  if (found != 0) {
    set_unit_target(rdram, unit, found, rd32(rdram, unit + bu::kAttackRange), 1);
  } else {
    // Without any enemy the old target is dropped, so the block ends with kind kNone.
    reset_unit_block(rdram, unit, kNoEnemyBest);
  }
}

// Turns the target into a point, decides whether it is in sight, sets the within-range and visible
// events, and then checks progress. Progress is checked only while the target is not visible:
// moving away extends the deadline, a new best distance restarts it, and reaching it without
// either calls kNoProgress.
void trackUnitTarget(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t block = unit + bu::kTargetBlock;
  const uint32_t target = rd32(rdram, block + tb::kTarget);
  uint32_t point = 0;
  uint32_t mask = kSightMask;
  // If both stay false the question is open, and the segment cast further down answers it.
  bool seen = false, unseen = false;
  switch (rd8(rdram, block + tb::kKind)) {
    case tb::kNone:
      unseen = true;
      break;
    case tb::kUnit:
      if (!targetable(rdram, target)) {
        // The point stays 0, so the branch below also clears both events for the lost target.
        clear_target(rdram, unit);
        break;
      }
      point = target + u::kAimPoint;
      // The sight mask has one bit per unit slot, so a target found in it needs no cast.
      if ((rd32(rdram, unit + bu::kSightMask) & rd32(rdram, target + u::kSlotBit)) != 0) {
        seen = true;
      } else if (unit_team(rdram, target) != unit_team(rdram, unit)) {
        // An enemy missing from the mask counts as unseen at once; only a target on the unit's own
        // team is left to the cast.
        unseen = true;
      }
      break;
    case tb::kPoint:
      point = block + tb::kTarget;
      if (rd8(rdram, unit + bu::kAimBlock + ab::kKind) == ab::kMarker) {
        // When the aim is on a marker, the aim block's valid byte stands for sight of the point.
        // With any other aim a point counts as unseen, without a cast.
        seen = rd8(rdram, unit + bu::kAimBlock + ab::kValid) != 0;
        unseen = !seen;
      } else {
        unseen = true;
      }
      break;
    case tb::kItem:
      if (item_available(rdram, target)) {
        point = target + wo::kItemPoint;
        mask = kItemSightMask;
      } else {
        clear_target(rdram, unit);
      }
      break;
    default:
      break;
  }
  const uint32_t events = unit + bu::kBehaviourFlags;
  if (point == 0) {
    // The best distance is put back to a constant so that a distance measured to the old target is
    // not held against the next one.
    wrf(rdram, block + tb::kBest, rdf(rdram, kNoPointBest));
    clear_events(rdram, unit, bu::kWithinRange | bu::kVisible);
    return;
  }
  Frame frame(rdram, ctx, 0x48);
  const float d = octagonal_distance(rdram, unit + u::kPosition, point, kTrackPositive, kTrackNegative);
  const bool needs_sight = rd8(rdram, block + tb::kMode) == 1;
  // The cast runs in the unit's zone and ignores its own process, which would otherwise be able to
  // block the line from its own position.
  if (!seen && !unseen) {
    unseen = segment_hits(rdram, ctx, unit + u::kPosition, point, mask, rd8(rdram, unit + u::kZone),
                          rd32(rdram, unit + u::kProcess), frame(0x20));
    seen = !unseen;
  }
  // Mode 1 holds back the within-range event while the target is hidden; in other modes distance
  // alone decides it.
  if (unseen && needs_sight) {
    clear_events(rdram, unit, bu::kWithinRange | bu::kVisible);
  } else {
    uint8_t bits = static_cast<uint8_t>(rd8(rdram, events) & ~(bu::kWithinRange | bu::kVisible));
    // The comparison is strict: with a range of 500, a distance of 500 is still out of range.
    if (rdf(rdram, block + tb::kRange) > d) bits |= bu::kWithinRange;
    if (seen) bits |= bu::kVisible;
    wr8(rdram, events, bits);
  }

  // A target in sight restarts both the best distance and the deadline, so a unit that stands
  // still and sees its target is not treated as stuck.
  if ((rd8(rdram, events) & bu::kVisible) != 0) {
    wrf(rdram, block + tb::kBest, rdf(rdram, kVisibleBest));
    wr32(rdram, block + tb::kDeadline, progress_deadline(rdram));
    return;
  }
  // Measures from the unit's previous position to the target's present point, so the comparison
  // shows the unit's own movement and not the target's.
  const float before = octagonal_distance(rdram, unit + u::kPrevious, point, kPreviousPositive, kPreviousNegative);
  if (before < d) {
    // Moving away: the frames spent so count against no deadline. The hook keeps each block's
    // fraction of a frame under the block's address, given in s4.
    const uint64_t saved_s4 = ctx->gpr[quorl::r_s0 + 4];
    // The register is borrowed only for the hook and put back afterwards, because the caller may
    // still hold a value in s4. A 32-bit address is kept sign-extended in the 64-bit register.
    ctx->gpr[quorl::r_s0 + 4] = quorl::sign_extend32(block);
    accumulate_whole_frames_hook(rdram, ctx);
    const uint32_t whole = quorl::arg_u32(ctx, quorl::r_v1);
    ctx->gpr[quorl::r_s0 + 4] = saved_s4;
    // The whole frames that the hook returns in v1 push the deadline back by the same amount.
    wr32(rdram, block + tb::kDeadline, rd32(rdram, block + tb::kDeadline) + whole);
  } else if (d < rdf(rdram, block + tb::kBest)) {
    // Only a distance below the best so far counts as progress. With a best of 300, coming back
    // from 350 to 320 does not restart the deadline.
    wrf(rdram, block + tb::kBest, d);
    wr32(rdram, block + tb::kDeadline, progress_deadline(rdram));
  } else if (now(rdram) >= rds32(rdram, block + tb::kDeadline)) {
    // The deadline is renewed before the call, so kNoProgress is not called again on the very next
    // frame if the unit remains stuck.
    wr32(rdram, block + tb::kDeadline, progress_deadline(rdram));
    call(rdram, ctx, kNoProgress, {unit, point});
  }
}

// Starts or ends a detour by the current state. States 6, 17, 18, 19 and 21 enter state 24 with 6
// as the state to go back to; 9, 11, 12 and 13 enter it with themselves. So state 18 passes 6 to
// setDetour and state 11 passes 11. Other states do nothing.
void func_80086190(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), point = arg(ctx, r_a1);
  const uint32_t state = rd32(rdram, unit + u::kBehaviourState);
  Frame frame(rdram, ctx, 0x18);
  uint32_t back = state;
  switch (state) {
    case 6:
    case 17:
    case 18:
    case 19:
    case 21:
      back = 6;
      [[fallthrough]];
    case 9:
    case 11:
    case 12:
    case 13:
      // State 24 is written before setDetour is called, so that call already finds the unit in the
      // detour state.
      wr32(rdram, unit + u::kBehaviourState, 24);
      call(rdram, ctx, setDetour, {unit, back, rd32(rdram, unit + bu::kTargetBlock + tb::kBest), point});
      // The best distance is handed over as raw float bits, read as a word.
      break;
    case 24:
      // A unit already on a detour leaves it for the state held in kParamB instead of starting
      // another.
      call(rdram, ctx, kSetBehaviourState, {unit, rd32(rdram, unit + bu::kParamB)});
      break;
    default:
      break;
  }
}

// ---- the aim block --------------------------------------------------------------------------

void resetAimBlock(uint8_t* rdram, quorl_context* ctx) {
  // Takes the address of the block itself, whereas the functions below take the unit and add the
  // block's offset.
  set_aim(rdram, arg(ctx, r_a0), ab::kNone, 0, kResetAimConstant, 0.0f, 0.0f);
}

void aimNone(uint8_t* rdram, quorl_context* ctx) {
  set_aim(rdram, arg(ctx, r_a0) + bu::kAimBlock, ab::kNone, 0, kNoAimConstant, 0.0f, 0.0f);
}

void aimAuto(uint8_t* rdram, quorl_context* ctx) {
  // Starts without a valid point; func_80088CA8 later fills in a target and changes the kind.
  set_aim(rdram, arg(ctx, r_a0) + bu::kAimBlock, ab::kAuto, 0, kAutoAimConstant, 0.0f, 0.0f);
}

void aimAtObject(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), object = arg(ctx, r_a1);
  set_aim(rdram, unit + bu::kAimBlock, ab::kMarker, 1, kMarkerAimConstant, rdf(rdram, object + wo::kMarkerPoint),
          rdf(rdram, object + wo::kMarkerPoint + 4));
  // Stored after set_aim, which does not touch this word. The marker's coordinates are copied
  // once, here.
  wr32(rdram, unit + bu::kAimBlock + ab::kAimed, object);
}

void aimAtItem(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), item = arg(ctx, r_a1);
  set_aim(rdram, unit + bu::kAimBlock, ab::kItem, 1, kItemAimConstant, rdf(rdram, item + wo::kItemPoint),
          rdf(rdram, item + wo::kItemPoint + 4));
  wr32(rdram, unit + bu::kAimBlock + ab::kAimed, item);
}

// Returns the address of the x, y pair inside the aim block, or 0 while the aim is not valid.
void aimPoint(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t aim = arg(ctx, r_a0) + bu::kAimBlock;
  set_v0(ctx, rd8(rdram, aim + ab::kValid) != 0 ? aim + ab::kX : 0);
}

void armedObjectAttackable(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, attackable(rdram, arg(ctx, r_a0)) ? 1 : 0);
}

// Checks the aim again and picks a new target if the old one is gone. The order is: a usable
// marker or item, the present enemy or armed object, a unit in sight with priority units first,
// then the armed object in kShotBy. If none serves, the aim goes back to kAuto.
void func_80088CA8(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t aim = unit + bu::kAimBlock;
  const uint32_t aimed = rd32(rdram, aim + ab::kAimed);
  uint8_t kind = rd8(rdram, aim + ab::kKind);
  bool valid = false;
  // Cleared first, so a path that finds no target leaves the aim not valid.
  wr8(rdram, aim + ab::kValid, 0);
  if (kind == ab::kNone) return;
  if (kind == ab::kMarker && marker_usable(rdram, aimed)) valid = true;
  if (kind == ab::kItem && item_available(rdram, aimed)) {
    // An item's coordinates are copied again on each pass; a marker keeps those stored when it was
    // set.
    aim_at(rdram, unit, aimed + wo::kItemPoint);
    valid = true;
  }
  if (valid) {
    wr8(rdram, aim + ab::kValid, 1);
    // Leaves before the search, so a usable marker or item is not given up for an enemy in sight.
    return;
  }
  const uint32_t sight = rd32(rdram, unit + bu::kSightMask);
  const uint32_t noticed = rd32(rdram, unit + u::kShotBy);
  // A unit that is not live itself, or that has neither a sight mask nor a kShotBy object, does
  // not search.
  if (live(rdram, unit) && (sight != 0 || noticed != 0)) {
    if (kind == ab::kEnemy || kind == ab::kPriorityEnemy) {
      // The present enemy is kept while it is live and its slot bit is in the sight mask, even if
      // a priority unit has come into sight.
      if (live(rdram, aimed) && (sight & rd32(rdram, aimed + u::kSlotBit)) != 0) {
        aim_at(rdram, unit, aimed + u::kAimPoint);
        valid = true;
      }
    } else if (kind == ab::kArmedObject && attackable(rdram, aimed)) {
      // An armed object is kept without asking the sight mask.
      aim_at(rdram, unit, aimed + wo::kArmedX);
      valid = true;
    }
    if (!valid && sight != 0) {
      const uint32_t priority = rd32(rdram, kPriorityUnits);
      // Takes the lowest priority slot in sight, and the lowest other slot if that unit is not
      // live. With sight 1100 and priority 1000 in binary, slot 3 is chosen before slot 2. An
      // empty set gives 0, which live() refuses.
      uint32_t chosen = lowest_unit(sight & priority);
      uint8_t chosen_kind = ab::kPriorityEnemy;
      if (!live(rdram, chosen)) {
        chosen = lowest_unit(sight & ~priority);
        chosen_kind = ab::kEnemy;
      }
      if (live(rdram, chosen)) {
        kind = chosen_kind;
        wr8(rdram, aim + ab::kKind, kind);
        wr32(rdram, aim + ab::kAimed, chosen);
        // Only the kind, the aimed address and the coordinates change, so the burst and decision
        // frames carry over to the new target.
        aim_at(rdram, unit, chosen + u::kAimPoint);
        valid = true;
      }
    }
    if (!valid) {
      if (attackable(rdram, noticed)) {
        kind = ab::kArmedObject;
        wr8(rdram, aim + ab::kKind, kind);
        wr32(rdram, aim + ab::kAimed, noticed);
        aim_at(rdram, unit, noticed + wo::kArmedX);
        valid = true;
      } else {
        // An object that cannot be attacked is forgotten, so later passes do not search on its
        // account.
        wr32(rdram, unit + u::kShotBy, 0);
      }
    }
  }
  if (valid) {
    wr8(rdram, aim + ab::kValid, 1);
  } else if (kind != ab::kAuto) {
    // Done only when the kind changes: an aim already on kAuto keeps its timing and weapon fields
    // instead of having them zeroed on each pass.
    set_aim(rdram, aim, ab::kAuto, 0, kAutoAimConstant, 0.0f, 0.0f);
  }
}

}  // namespace game::units
