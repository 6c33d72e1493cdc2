// The behaviour state machine of a computer unit: the setter that stores a state and runs its entry
// action, the dispatcher that runs the state's step, and the steps of the combat and objective
// states (follow, hunt, the ambush waits, capture, the special abilities, fetch, chase, raid and
// retreat). The manoeuvre states keep their entries and steps apart.
#include <cmath>

#include "game/gameplay/processes.h"
#include "game/units/behaviour.h"

namespace game::units {

namespace {

namespace u = unit_record;
namespace bu = behaviour_unit;
namespace tb = target_block;
namespace bp = behaviour_player;
namespace wo = world_object;

constexpr uint32_t kStates = 31;  // states from here on are stored and do nothing
// Ranges the states give their targets.
constexpr float kLeaderRange = 400.0f, kItemRange = 400.0f, kRallyRange = 400.0f, kRepairRange = 100.0f;
// The float constants of the game's data.
constexpr DistanceCoefficients kItemDistance{0x800712A0, 0x800712A4};
constexpr DistanceCoefficients kRaidNegative{0x80071308, 0x8007130C}, kRaidPositive{0x80071310, 0x80071314},
    kRaidNegativeY{0x80071318, 0x8007131C};
constexpr DistanceCoefficients kReachPositive{0x800712D0, 0x800712D4}, kReachNegative{0x800712E0, 0x800712E4};
// These are addresses in console memory, not values; in_reach reads the limit behind one of them
// at each test.
constexpr uint32_t kReachPositiveLimit = 0x800712DC, kReachNegativeLimit = 0x800712E8;
constexpr uint32_t kRaidCastMask = 0x241009;
constexpr uint32_t kWeaponAfterDelay = 8, kWeaponCycle = 13;

int32_t now(const uint8_t* rdram) { return rds32(rdram, behaviour::kFrameCounter); }
// Deadlines are absolute frame numbers compared as signed values, and the deadline frame itself
// counts as expired. A deadline of 0 has therefore passed from frame 0 on, which lets an entry ask
// for no delay by storing 0.
bool expired(const uint8_t* rdram, uint32_t unit, uint32_t field) { return now(rdram) >= rds32(rdram, unit + field); }
uint32_t frames_from_now(const uint8_t* rdram, int32_t frames) { return static_cast<uint32_t>(now(rdram) + frames); }

// The step and parameter words are shared by the states, and their meaning depends on the state
// stored. kParamB, for example, holds the next state in a wait, a deadline in a special ability,
// an object address in a fetch and a marker address in a raid. An entry must set what its step
// reads, because the words may still hold values from the previous state.
uint32_t param(const uint8_t* rdram, uint32_t unit, uint32_t field) { return rd32(rdram, unit + field); }
void set_param(uint8_t* rdram, uint32_t unit, uint32_t field, uint32_t v) { wr32(rdram, unit + field, v); }

void end_direct_drive(uint8_t* rdram, uint32_t unit) {
  wr32(rdram, unit + u::kFlags, rd32(rdram, unit + u::kFlags) & ~u::kBehaviourHold);
}

bool carrying(const uint8_t* rdram, uint32_t unit) { return rd32(rdram, unit + u::kCarried) != 0; }

// The owner by its address (+0x1D0) and by its index (+0x95); a null owner reads from the start
// of console memory.
uint32_t owner(const uint8_t* rdram, uint32_t unit) { return player_base(rd32(rdram, unit + u::kOwner)); }
uint32_t indexed_owner(const uint8_t* rdram, uint32_t unit) {
  return player_base(player_address(rd8(rdram, unit + u::kOwnerIndex)));
}

// A previous process of 0 starts the walk; passing the last result back in continues it, until 0
// comes back.
uint32_t first_process(uint8_t* rdram, quorl_context* ctx, uint32_t kind) {
  return call(rdram, ctx, behaviour::kNextProcessOfKind, {0, kind});
}

// Every call below needs the caller's frame (Frame) for its argument words.
void set_state(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t state) {
  call(rdram, ctx, kSetBehaviourState, {unit, state});
}
void unit_call(uint8_t* rdram, quorl_context* ctx, quorl_func* func, uint32_t unit) { call(rdram, ctx, func, {unit}); }
void point_target(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t point, float range, uint32_t mode) {
  call(rdram, ctx, setPointTarget, {unit, point, float_bits(range), mode});
}
// The target is acquired before the automatic aim is chosen; clear_and_aim keeps the same order of
// target first, aim second.
void hunt(uint8_t* rdram, quorl_context* ctx, uint32_t unit) {
  unit_call(rdram, ctx, acquireEnemyTarget, unit);
  unit_call(rdram, ctx, aimAuto, unit);
}
void clear_and_aim(uint8_t* rdram, quorl_context* ctx, uint32_t unit, quorl_func* aim) {
  unit_call(rdram, ctx, clearUnitTarget, unit);
  unit_call(rdram, ctx, aim, unit);
}

// The null test must come first, since the active word is read through the marker's address.
bool marker_gone(const uint8_t* rdram, uint32_t marker) {
  return marker == 0 || rd32(rdram, marker + wo::kMarkerActive) == 0;
}
uint8_t marker_mode(const uint8_t* rdram, uint32_t marker) {
  return rd8(rdram, rd32(rdram, marker + wo::kMarkerRecord) + wo::kMarkerRecordMode);
}

// Returns the first match in process order, not the nearest. The test is on the holder's team, so
// a teammate's marker is passed over as well as the unit's own, and inactive markers are skipped.
// Returns 0 when nothing matches.
uint32_t enemy_marker(uint8_t* rdram, quorl_context* ctx, uint32_t unit) {
  const uint32_t team = unit_team(rdram, unit);
  for (uint32_t m = first_process(rdram, ctx, wo::kMarkerKind); m != 0;
       m = call(rdram, ctx, behaviour::kNextProcessOfKind, {m, wo::kMarkerKind})) {
    const uint32_t holder = player_address(rd8(rdram, m + wo::kMarkerOwner));
    if (player_word(rdram, holder, player_record::kTeam) != team && rd32(rdram, m + wo::kMarkerActive) != 0) return m;
  }
  return 0;
}

// Unlike enemy_marker, this compares the owner's index rather than the team, so a teammate's
// marker does not count, and it does not look at whether the marker is active.
uint32_t own_marker(uint8_t* rdram, quorl_context* ctx, uint32_t unit) {
  const uint8_t index = rd8(rdram, unit + u::kOwnerIndex);
  for (uint32_t m = first_process(rdram, ctx, wo::kMarkerKind); m != 0;
       m = call(rdram, ctx, behaviour::kNextProcessOfKind, {m, wo::kMarkerKind})) {
    if (rd8(rdram, m + wo::kMarkerOwner) == index) return m;
  }
  return 0;
}

// `contact` is 36 bytes of the caller's frame beyond the argument words.
bool line_clear(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t marker, uint32_t contact) {
  return !segment_hits(rdram, ctx, unit + u::kPosition, marker + wo::kMarkerPoint, kRaidCastMask,
                       rd8(rdram, unit + u::kZone), rd32(rdram, unit + u::kProcess), contact);
}

// A marker in any mode but kMarkerHeld is out of reach at whatever distance. The marker must not
// be null, because its mode is read through its record. Only the first two coordinates are
// measured.
bool in_reach(const uint8_t* rdram, uint32_t unit, uint32_t marker) {
  if (marker_mode(rdram, marker) != wo::kMarkerHeld) return false;
  const float ux = rdf(rdram, unit + u::kPosition), uy = rdf(rdram, unit + u::kPosition + 4);
  const float mx = rdf(rdram, marker + wo::kMarkerPoint), my = rdf(rdram, marker + wo::kMarkerPoint + 4);
  const float dx = ux - mx, dy = uy - my;
  // The sign of the smaller offset picks the limit. With dx = 10 and dy = -3 the choice falls on
  // dy, which is negative, so the negative limit applies. Equal magnitudes fall to dx, and an
  // offset of exactly zero counts as negative.
  const bool positive = (std::fabs(dx) > std::fabs(dy) ? dy : dx) > 0.0f;
  const float d = octagonal_distance(rdram, ux, uy, mx, my, kReachPositive, kReachNegative);
  return d <= rdf(rdram, positive ? kReachPositiveLimit : kReachNegativeLimit);
}

}  // namespace

// ---- the setter and the dispatcher ----------------------------------------------------------

void func_80086208(uint8_t* rdram, quorl_context* ctx) {
  // Both arguments are copied out before any nested call, since those calls pass their own
  // arguments through the same registers.
  const uint32_t unit = arg(ctx, r_a0), state = arg(ctx, r_a1);
  wr32(rdram, unit + u::kBehaviourState, state);
  // The state is already stored at this point, so the dispatcher will see it. The comparison is
  // unsigned, so a negative number passed as a state also ends here without an entry action.
  if (state >= kStates) return;
  Frame frame(rdram, ctx, 0x18);
  switch (state) {
    case 0:
      unit_call(rdram, ctx, clearUnitTarget, unit);
      break;
    case 1:
      end_direct_drive(rdram, unit);
      set_param(rdram, unit, bu::kParamB, frames_from_now(rdram, 120));
      clear_and_aim(rdram, ctx, unit, aimNone);
      break;
    case 2:
    case 3:
      call(rdram, ctx, enterRectanglePatrol, {unit, state - 2});
      break;
    case 4:
      set_param(rdram, unit, bu::kStep, 1);
      end_direct_drive(rdram, unit);
      clear_and_aim(rdram, ctx, unit, aimAuto);
      break;
    case 5:
      end_direct_drive(rdram, unit);
      clear_and_aim(rdram, ctx, unit, aimNone);
      break;
    case 6:
    case 9:
      // Step 1 is the search phase of stepCaptureItem. stepHunt does not read the step word, so
      // state 6 just leaves it at 0.
      set_param(rdram, unit, bu::kStep, state == 6 ? 0 : 1);
      end_direct_drive(rdram, unit);
      hunt(rdram, ctx, unit);
      break;
    case 7:
    case 8:
      // State 7 wakes on sight alone (condition 1), state 8 on sight or damage (1 + 2 = 3), and
      // both go on to the hunt, state 6.
      call(rdram, ctx, enterWait, {unit, state == 7 ? 1u : 3u, 6});
      break;
    case 10:
      unit_call(rdram, ctx, enterOrbit, unit);
      break;
    case 11:
      call(rdram, ctx, enterSpecialAbility, {unit, 2});
      break;
    case 12:
      call(rdram, ctx, enterSpecialAbility, {unit, 1});
      break;
    case 13:
      call(rdram, ctx, enterSpecialAbility, {unit, 4});
      break;
    case 14:
    case 15:
    case 16:
      // Each of these ambushes leads to the special ability three states below it: 14 to 11, 15 to
      // 12 and 16 to 13. Renumbering either group would break this subtraction.
      call(rdram, ctx, enterWait, {unit, 3, state - 3});
      break;
    case 17:
    case 18:
    case 19:
    case 21:
      // The steps of these states begin their phases at 1; a 0 here would match no phase and leave
      // the unit idle.
      set_param(rdram, unit, bu::kStep, 1);
      if (state == 17 || state == 19) {
        set_param(rdram, unit, bu::kParamB, 0);
        set_param(rdram, unit, bu::kParamC, 0);
      }
      // A zero deadline makes the first line-of-sight check of the raid due at once instead of
      // after a 30-frame wait.
      if (state == 19) set_param(rdram, unit, bu::kParamD, 0);
      end_direct_drive(rdram, unit);
      clear_and_aim(rdram, ctx, unit, aimAuto);
      break;
    case 22:
      unit_call(rdram, ctx, enterRailPatrol, unit);
      break;
    case 23: {
      // State 23 is a choice rather than a lasting state: the nested setter replaces it with a
      // patrol. An odd sum of the two class counts gives state 2 and an even one state 3, so
      // counts of 2 and 1 give 2, while 1 and 1 give 3.
      const uint32_t player = indexed_owner(rdram, unit);
      const uint32_t classes = rd8(rdram, player + bp::kClassCounts + 1) + rd8(rdram, player + bp::kClassCounts + 2);
      set_state(rdram, ctx, unit, (classes & 1) != 0 ? 2 : 3);
      break;
    }
    case 26:
      // The slot is a function pointer that starts out as enterSpin, which pairs with stepSpin in
      // the dispatcher for states 26 and 27. Replacing the slot's function means checking that
      // stepSpin still fits what it sets up.
      call(rdram, ctx, startBehaviourHold, {unit, 120, 0});
      break;
    case 27:
      call(rdram, ctx, startBehaviourHold, {unit, 0, 1});
      break;
    case 28:
    case 29:
    case 30:
      // Rally points lie inside the player record, 8 bytes each, so states 28, 29 and 30 use
      // offsets 0, 8 and 16. These states have no step, so the target set here is not revisited by
      // the dispatcher.
      point_target(rdram, ctx, unit, indexed_owner(rdram, unit) + bp::kRallyPoints + 8 * (state - 28), kRallyRange, 1);
      unit_call(rdram, ctx, aimNone, unit);
      break;
    default:  // 20, and 24 and 25, which are entered through their own set-ups
      break;
  }
}

void func_80086560(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  quorl_func* step = nullptr;
  uint32_t vram = 0;
  // The state is read once per dispatch. If the step changes it, the new state's entry runs at
  // once inside the setter, but its step waits for the next dispatch.
  switch (rd32(rdram, unit + u::kBehaviourState)) {
    case 2:
    case 3:
      step = stepRectanglePatrol;
      break;
    case 5:
      step = stepFollowLeader;
      break;
    case 6:
      step = stepHunt;
      break;
    case 7:
    case 8:
    case 14:
    case 15:
    case 16:
      step = stepWait;
      break;
    case 9:
      step = stepCaptureItem;
      break;
    case 10:
      step = stepOrbit;
      break;
    case 11:
    case 12:
    case 13:
      // The special ability and raid steps are called by console address, the others through a
      // function pointer. Exactly one of vram and step is set when the switch falls through to the
      // call.
      vram = kSpecialAbilityStep;
      break;
    case 17:
      step = stepFetchObject;
      break;
    case 18:
      step = stepChaseCarrier;
      break;
    case 19:
      vram = kRaidStep;
      break;
    case 21:
      step = stepRetreat;
      break;
    case 22:
      step = stepRailPatrol;
      break;
    case 24:
      step = stepDetour;
      break;
    case 25:
      step = stepEmerge;
      break;
    case 26:
    case 27:
      step = stepSpin;
      break;
    default:  // 0, 1, 4, 20, 23, 28 to 30 and 31 on have no step
      return;
  }
  Frame frame(rdram, ctx, 0x18);
  if (vram != 0) {
    call(rdram, ctx, vram, {unit});
  } else {
    call(rdram, ctx, step, {unit});
  }
}

// ---- entries ----------------------------------------------------------------------------------

void enterWait(uint8_t* rdram, quorl_context* ctx) {
  // The condition bits are 1 for an enemy in sight and 2 for damage; stepWait tests them
  // separately, so either is enough when both are set. With neither bit set the wait has no way to
  // end by itself.
  const uint32_t unit = arg(ctx, r_a0), conditions = arg(ctx, r_a1), next = arg(ctx, r_a2);
  set_param(rdram, unit, bu::kStep, conditions);
  set_param(rdram, unit, bu::kParamB, next);
  end_direct_drive(rdram, unit);
  Frame frame(rdram, ctx, 0x18);
  clear_and_aim(rdram, ctx, unit, aimNone);
}

void enterSpecialAbility(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), mode = arg(ctx, r_a1);
  end_direct_drive(rdram, unit);
  // The mode doubles as the first step of the special ability, so these numbers must match the
  // cases there. Mode 2 waits 600 frames before its first use and mode 4 waits 300, both longer
  // than the 300 and 150 frames between later uses. Mode 1 has no timed phase.
  const int32_t delay = mode == 2 ? 600 : mode == 4 ? 300 : 0;
  // An unknown mode leaves the step and deadline as they were, yet the unit still starts hunting
  // below.
  if (mode == 1 || mode == 2 || mode == 4) {
    set_param(rdram, unit, bu::kStep, mode);
    set_param(rdram, unit, bu::kParamB, frames_from_now(rdram, delay));
  }
  Frame frame(rdram, ctx, 0x18);
  hunt(rdram, ctx, unit);
}

// ---- steps ------------------------------------------------------------------------------------

void stepFollowLeader(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint8_t kind = rd8(rdram, unit + bu::kTargetBlock + tb::kKind);
  const uint32_t target = rd32(rdram, unit + bu::kTargetBlock + tb::kTarget);
  constexpr uint32_t kLivePadDriven = u::kAlive | u::kPadDriven;
  // Point and item targets stay, and so does a live pad-driven unit to follow.
  if (kind != tb::kNone && kind != tb::kUnit) return;
  // Both flags must be set to keep the current unit. Once the followed unit dies or is no longer
  // pad-driven, the code below turns to the owner's first group head.
  if (kind == tb::kUnit && target != 0 && (rd32(rdram, target + u::kFlags) & kLivePadDriven) == kLivePadDriven) return;
  const uint32_t leader = rd32(rdram, owner(rdram, unit) + player_record::kGroupHeads);
  // Without a leader the old target stays as it is and the search is repeated on the next step.
  if (leader == 0) return;
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, setUnitTarget, {unit, leader, float_bits(kLeaderRange), 0});
}

void stepHunt(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t type = unit_type::kTable + unit_type::kBytes * rd32(rdram, unit + u::kType);
  Frame frame(rdram, ctx, 0x18);
  // Carrying is tested before hit points, so a badly damaged carrier still goes on to the raid
  // instead of retreating.
  if (carrying(rdram, unit)) {
    set_state(rdram, ctx, unit, 19);
  } else if (rds32(rdram, unit + u::kHitPoints) <= rds32(rdram, unit + bu::kRetreatHitPoints) &&
             (rd32(rdram, type + unit_type::kTypeFlags) & 1) != 0) {
    set_state(rdram, ctx, unit, 21);
  } else {
    unit_call(rdram, ctx, acquireEnemyTarget, unit);
  }
}

void stepWait(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t conditions = param(rdram, unit, bu::kStep);
  const bool sighted = (conditions & 1) != 0 && rd32(rdram, unit + bu::kSightMask) != 0;
  // Damage means being below the maximum, not losing points since the wait began, so a unit that
  // enters the wait already hurt wakes on its first step.
  const bool damaged = (conditions & 2) != 0 && rds32(rdram, unit + u::kHitPoints) < rds32(rdram, unit + u::kMaxHitPoints);
  if (!sighted && !damaged) return;
  // The conditions must be cleared before the state changes, because the next state's entry may
  // use the same word. State 14, for instance, goes to 11, whose entry stores step 2; clearing
  // afterwards would wipe it out.
  set_param(rdram, unit, bu::kStep, 0);
  Frame frame(rdram, ctx, 0x18);
  set_state(rdram, ctx, unit, param(rdram, unit, bu::kParamB));
}

void stepCaptureItem(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t player = owner(rdram, unit);
  // The order and the flag are read from the player record at each use, so the calls made between
  // the tests cannot leave a stale answer.
  auto ordered = [&] { return rd32(rdram, player + bp::kOrder) == bp::kOrderCapture; };
  auto capturing = [&] { return rd8(rdram, player + bp::kCaptureFlag) != 0; };
  Frame frame(rdram, ctx, 0x18);
  switch (param(rdram, unit, bu::kStep)) {
    case 1:
      if (ordered() && capturing()) {
        const uint32_t item = call(rdram, ctx, nearestCaptureItem, {unit});
        // With no available item the step stays at 1 and the search runs again next time, without
        // looking for an enemy meanwhile.
        if (item != 0) {
          call(rdram, ctx, setItemTarget, {unit, item, float_bits(kItemRange), 0});
          call(rdram, ctx, aimAtItem, {unit, item});
          set_param(rdram, unit, bu::kStep, 2);
        }
      } else {
        unit_call(rdram, ctx, acquireEnemyTarget, unit);
      }
      break;
    case 2:
      // Losing the order ends the capture for the hunt, while losing just the capture flag sends
      // the unit back to step 1 to fight until capturing resumes. The second test runs even after
      // the first has changed the state.
      if (!ordered()) set_state(rdram, ctx, unit, 6);
      if (!capturing()) {
        hunt(rdram, ctx, unit);
        set_param(rdram, unit, bu::kStep, 1);
      }
      break;
    default:
      break;
  }
}

void nearestCaptureItem(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x18);
  uint32_t best = 0;
  float best_distance = 0.0f;
  for (uint32_t item = first_process(rdram, ctx, wo::kItemKind); item != 0;
       item = call(rdram, ctx, behaviour::kNextProcessOfKind, {item, wo::kItemKind})) {
    // The count is signed, so zero and negative values both mean the item cannot be taken.
    if (rds16(rdram, item + wo::kItemAvailable) <= 0) continue;
    const float d = octagonal_distance(rdram, unit + u::kPosition, item + wo::kItemPoint, kItemDistance);
    // Testing best for 0 lets the first candidate in whatever its distance. The strict comparison
    // keeps the earlier item on a tie: distances 90, 60 and 60 select the second. The result is 0
    // if no item qualifies.
    if (best == 0 || d < best_distance) {
      best = item;
      best_distance = d;
    }
  }
  set_v0(ctx, best);
}

void func_80086034(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t flags = rd32(rdram, unit + u::kFlags);
  Frame frame(rdram, ctx, 0x18);
  // Steps 2 and 3 form one cycle and steps 4 and 5 another: the even step waits for the deadline
  // and fires, and the odd one waits for a unit flag to clear before setting the next deadline.
  // The rest period thus counts from the end of the effect, not from the shot.
  switch (param(rdram, unit, bu::kStep)) {
    case 2:
      if (!expired(rdram, unit, bu::kParamB)) break;
      // In this cycle the unit drops its target and aim before firing and takes them up again in
      // step 3, once kVanished is clear. If entered at frame 1000, it fires on the first step at
      // or after 1600; if the flag is clear at 1900, the next use is due at 2200.
      clear_and_aim(rdram, ctx, unit, aimNone);
      set_param(rdram, unit, bu::kStep, 3);
      call(rdram, ctx, kFireUnitWeapon, {unit, kWeaponAfterDelay, 0});
      break;
    case 3:
      if ((flags & u::kVanished) != 0) break;
      set_param(rdram, unit, bu::kStep, 2);
      set_param(rdram, unit, bu::kParamB, frames_from_now(rdram, 300));
      hunt(rdram, ctx, unit);
      break;
    case 4:
      if (!expired(rdram, unit, bu::kParamB)) break;
      set_param(rdram, unit, bu::kStep, 5);
      call(rdram, ctx, kFireUnitWeapon, {unit, kWeaponCycle, 0});
      break;
    case 5:
      // The target and aim are left alone throughout this cycle, so the unit keeps fighting
      // between uses.
      if ((flags & bu::kNotSeen) != 0) break;
      set_param(rdram, unit, bu::kStep, 4);
      set_param(rdram, unit, bu::kParamB, frames_from_now(rdram, 150));
      break;
    default:  // 1: the unit fights the target it acquired
      break;
  }
}

void stepFetchObject(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x18);
  if (carrying(rdram, unit)) {
    set_state(rdram, ctx, unit, 19);
    return;
  }
  const uint32_t object = first_process(rdram, ctx, wo::kCountedKind);
  // The serial is kept beside the address because an address may be reused: a new object in the
  // same place would otherwise pass for the old one.
  const uint32_t serial = object == 0 ? 0 : rd32(rdram, object + process_record::kSerial);
  switch (param(rdram, unit, bu::kStep)) {
    case 1:
      set_param(rdram, unit, bu::kParamB, object);
      set_param(rdram, unit, bu::kParamC, serial);
      // With no object present the unit remains in step 1 and looks again on the next step.
      if (object == 0) break;
      point_target(rdram, ctx, unit, object + wo::kCountedPoint, 0.0f, 1);
      set_param(rdram, unit, bu::kStep, 2);
      break;
    case 2:
      // A vanished or replaced object invalidates the point target, which refers to a place inside
      // that object. The unit clears it and picks up the new object on the following step.
      if (object == 0 || object != param(rdram, unit, bu::kParamB) || serial != param(rdram, unit, bu::kParamC)) {
        unit_call(rdram, ctx, clearUnitTarget, unit);
        set_param(rdram, unit, bu::kStep, 1);
      }
      break;
    default:
      break;
  }
}

void stepChaseCarrier(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x18);
  if (carrying(rdram, unit)) {
    set_state(rdram, ctx, unit, 19);
    return;
  }
  const uint32_t block = unit + bu::kTargetBlock;
  // A point or item target counts as no target here, since the word would not be the address of a
  // unit that can carry anything.
  uint32_t target = rd8(rdram, block + tb::kKind) == tb::kUnit ? rd32(rdram, block + tb::kTarget) : 0;
  const uint32_t player = owner(rdram, unit);
  if (target == 0 && rd32(rdram, player + bp::kOrder) == bp::kOrderChase) {
    target = rd32(rdram, player + bp::kOrderTarget);
    // The attack range is passed as the raw word from the unit, because it is already stored as
    // float bits; converting it again would spoil it.
    call(rdram, ctx, setUnitTarget, {unit, target, rd32(rdram, unit + bu::kAttackRange), 1});
  }
  if (target == 0) {
    set_state(rdram, ctx, unit, 6);
    return;
  }
  // The chase goes on for as long as the target still carries. After that, a dropped object that
  // lies free is fetched (17), and in other cases the unit returns to the hunt (6).
  if (carrying(rdram, target)) return;
  const uint32_t object = first_process(rdram, ctx, wo::kCountedKind);
  const bool lying_free = object != 0 && rd32(rdram, object + wo::kCountedState) == wo::kLyingFree;
  set_state(rdram, ctx, unit, lying_free ? 17 : 6);
}

void func_80084278(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  // This is the marker kept by an earlier step. Step 1 replaces the stored word, so it works with
  // its own result instead of this copy.
  const uint32_t marker = param(rdram, unit, bu::kParamB);
  // The larger frame makes room for the contact record of the line test: 36 bytes from 0x20 end at
  // 0x44, inside the 0x48 reserved.
  Frame frame(rdram, ctx, 0x48);
  switch (param(rdram, unit, bu::kStep)) {
    case 1: {
      const uint32_t m = enemy_marker(rdram, ctx, unit);
      // The marker is stored before the carrying test because step 4 reads it to judge whether the
      // unit is still in reach.
      set_param(rdram, unit, bu::kParamB, m);
      if (carrying(rdram, unit)) {
        set_param(rdram, unit, bu::kStep, 4);
      } else if (m != 0) {
        point_target(rdram, ctx, unit, m + wo::kMarkerPoint, 0.0f, 1);
        set_param(rdram, unit, bu::kStep, 2);
      } else {
        set_state(rdram, ctx, unit, 6);
      }
      break;
    }
    case 2:
      if (carrying(rdram, unit)) {
        set_param(rdram, unit, bu::kStep, 4);
      } else if (marker_gone(rdram, marker)) {
        set_param(rdram, unit, bu::kStep, 1);
      } else if (expired(rdram, unit, bu::kParamD)) {
        // The next check is scheduled before the tests, so a failed one also waits 30 frames. This
        // limits how often the line is cast; a marker being held skips the cast altogether.
        set_param(rdram, unit, bu::kParamD, frames_from_now(rdram, 30));
        if (marker_mode(rdram, marker) != wo::kMarkerHeld && line_clear(rdram, ctx, unit, marker, frame(0x20))) {
          const float d = octagonal_distance(rdram, rdf(rdram, unit + u::kPosition), rdf(rdram, unit + u::kPosition + 4),
                                             rdf(rdram, marker + wo::kMarkerPoint),
                                             rdf(rdram, marker + wo::kMarkerPoint + 4), kRaidPositive, kRaidNegative,
                                             kRaidNegativeY);
          // Only a clear line within the engagement range moves the unit from approaching to
          // aiming at the marker. The point target from step 1 is left in place.
          if (d <= rdf(rdram, unit + bu::kEngagementRange)) {
            call(rdram, ctx, aimAtObject, {unit, marker});
            set_param(rdram, unit, bu::kStep, 3);
          }
        }
      }
      break;
    case 3:
      if (carrying(rdram, unit)) {
        set_param(rdram, unit, bu::kStep, 4);
      } else if (marker_gone(rdram, marker)) {
        set_param(rdram, unit, bu::kStep, 1);
      }
      break;
    case 4: {
      // The unit waits here while the marker is held and within reach. The test for a missing
      // marker must come first, as in_reach reads through the address, which is 0 when step 1
      // found none.
      if (!marker_gone(rdram, marker) && in_reach(rdram, unit, marker)) break;
      const uint32_t own = own_marker(rdram, ctx, unit);
      if (own != 0) {
        // The carrier now heads for its own marker. Step 5 ends when it no longer carries
        // anything, and step 6 returns it to the hunt one step later.
        point_target(rdram, ctx, unit, own + wo::kMarkerPoint, 0.0f, 1);
        set_param(rdram, unit, bu::kStep, 5);
      } else {
        set_state(rdram, ctx, unit, 6);
      }
      break;
    }
    case 5:
      if (!carrying(rdram, unit)) set_param(rdram, unit, bu::kStep, 6);
      break;
    case 6:
      set_state(rdram, ctx, unit, 6);
      break;
    default:
      break;
  }
}

void findEnemyMarker(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x18);
  set_v0(ctx, enemy_marker(rdram, ctx, unit));
}

void findOwnMarker(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x18);
  set_v0(ctx, own_marker(rdram, ctx, unit));
}

void markerLineClear(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), marker = arg(ctx, r_a1);
  Frame frame(rdram, ctx, 0x48);
  set_v0(ctx, line_clear(rdram, ctx, unit, marker, frame(0x20)) ? 1 : 0);
}

// No frame is opened because in_reach reads memory without making nested calls.
void markerInReach(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, in_reach(rdram, arg(ctx, r_a0), arg(ctx, r_a1)) ? 1 : 0);
}

void stepRetreat(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x18);
  switch (param(rdram, unit, bu::kStep)) {
    case 1:
      // The repair point is held as an address in the player record, so it is loaded first, unlike
      // the rally points, which lie in the record itself.
      point_target(rdram, ctx, unit, rd32(rdram, owner(rdram, unit) + bp::kRepairPoint), kRepairRange, 1);
      set_param(rdram, unit, bu::kStep, 2);
      break;
    case 2: {
      // Units seen and units in contact are joined, then cut down to those in the priority mask.
      // With none left the unit goes on to recover, wherever it is; if threats remain once it is
      // within range, it skips recovery and goes straight back to fighting.
      const uint32_t threats = (rd32(rdram, unit + bu::kSightMask) | rd32(rdram, unit + bu::kContactMask)) &
                               rd32(rdram, awareness::kPriorityMask);
      if (threats == 0) {
        set_param(rdram, unit, bu::kStep, 3);
      } else if ((rd8(rdram, unit + bu::kBehaviourFlags) & bu::kWithinRange) != 0) {
        set_param(rdram, unit, bu::kStep, 4);
      }
      break;
    }
    case 3: {
      const int32_t mode = rds32(rdram, behaviour::kGameMode);
      // Below mode 7 the threshold is halved instead of healing, so a unit with 40 points and a
      // threshold of 50 gets 25 and can hunt on without retreating at once. Modes 7 to 14 restore
      // full hit points and keep the threshold; higher modes change neither.
      if (mode < 7) {
        wr32(rdram, unit + bu::kRetreatHitPoints, static_cast<uint32_t>(rds32(rdram, unit + bu::kRetreatHitPoints) / 2));
      } else if (mode <= 14) {
        wr32(rdram, unit + u::kHitPoints, rd32(rdram, unit + u::kMaxHitPoints));
      }
      set_param(rdram, unit, bu::kStep, 4);
      break;
    }
    case 4:
      set_state(rdram, ctx, unit, 6);
      break;
    default:
      break;
  }
}

}  // namespace game::units
