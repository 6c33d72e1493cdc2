// The behaviour side of a unit's group changes (set-up of computer control when the unit comes
// into play, clean-up when it leaves, the probe entry of groups 1 and 2 and the priority unit
// mask), and the computer player: its order from the game mode and the counted objects, the role
// list of each order and the hand-out of the roles to its units.
#include <cmath>

#include "game/gameplay/processes.h"
#include "game/units/manoeuvre.h"
#include "game/weapons/contract.h"

namespace game::units {

namespace {

namespace u = unit_record;
namespace bu = behaviour_unit;
namespace bp = behaviour_player;
namespace po = player_orders;
namespace pr = player_record;
namespace wo = world_object;

// The behaviour parameter rows of the players' profiles, 24 bytes each.
constexpr uint32_t kParameterRows = 0x80125C30;
constexpr uint32_t kParameterRowBytes = 24;
constexpr uint32_t kSpawnState = unit_spawn::kBehaviour;
constexpr uint32_t kOrbitType = 11;
constexpr uint8_t kJoinedEvent = 0x20;
// The rally points every player starts with.
constexpr uint32_t kRallyDefaults = 0x800714F0;
// The team bits.
constexpr uint32_t kFirstTeamBit = 0x08000000, kNoTeamBit = 0xF8000000;
// The raid scorer's floats.
constexpr uint32_t kAlreadyRaiding = 0x80071598, kNoTargetScore = 0x8007159C;
constexpr uint32_t kRaidXWeight = 0x800715A0, kRaidYWeight = 0x800715A4, kRaidNegativeWeight = 0x800715A8;
constexpr uint32_t kRaidDivisor = 0x800715AC, kRaidReach = 0x800715B0;
constexpr uint32_t kOtherStatesFactor = 0x800715B4, kObjectStatesFactor = 0x800715B8;
// Counted-object fields (kind 7).
constexpr uint32_t kStash = 0x18, kCarrier = 0x1C;
constexpr uint32_t kStashOwner = 0x1D;  // byte of the stash record: its player's index
// Values of the kCountedState word that chooseOrderFromObjects tells apart, next to
// wo::kLyingFree.
constexpr uint32_t kCarried = 2, kStashed = 0;
// Orders and the states of their roles.
constexpr uint32_t kUndecided = 0, kHold = 1, kFight = 2, kChase = 3, kRaid = 4, kFetch = 5, kEscort = 6, kCapture = 7;
// Used as the quota of open-ended roles. assignRoles counts it down by one for each unit it
// places, so such a role takes at most 24 units in one pass.
constexpr uint32_t kAllUnits = 24;
constexpr int32_t kCaptureFrames = 150;
constexpr int32_t kNoCaptureRolesMode = 10;

int32_t now(const uint8_t* rdram) { return rds32(rdram, behaviour::kFrameCounter); }
int32_t game_mode(const uint8_t* rdram) { return rds32(rdram, behaviour::kGameMode); }
uint32_t state_of(const uint8_t* rdram, uint32_t unit) { return rd32(rdram, unit + u::kBehaviourState); }

// Unit 0 is given flags of 0 and so fails the test without a read through a null address.
bool live(const uint8_t* rdram, uint32_t unit) {
  const uint32_t flags = unit == 0 ? 0 : rd32(rdram, unit + u::kFlags);
  return (flags & u::kAlive) != 0 && (flags & u::kVanished) == 0;
}

// The states that the role lists hand out (6, 9, 17, 18 and 19) are all accepted here, so a unit
// that already has a role can get another on a later pass. State 27, given on leaving group 4
// without a spawn, is not accepted.
bool available(const uint8_t* rdram, uint32_t unit) {
  if (!live(rdram, unit) || rd8(rdram, unit + u::kZone) != 0) return false;
  const uint32_t s = state_of(rdram, unit);
  return s == 6 || s == 9 || (s >= 17 && s <= 21);
}

// Finds the team by comparing record addresses, then shifts the first bit by its index: team 2
// gives 0x08000000 << 2 = 0x20000000. An address outside the table, such as 0, gives 0xF8000000,
// which is bits 27 to 31 together.
uint32_t team_bit(uint32_t team) {
  for (uint32_t i = 0; i < team_record::kCount; ++i) {
    if (team == team_record::kTable + team_record::kBytes * i) return kFirstTeamBit << i;
  }
  return kNoTeamBit;
}

// The order decides how the kOrderTarget word is read, since each kind of target keeps its
// position at a different offset. Capture stores a frame number in that word, so it must fall to
// the default and never be used as an address. A result of 0 means that there is no point.
uint32_t target_point(const uint8_t* rdram, uint32_t player) {
  const uint32_t target = player_word(rdram, player, bp::kOrderTarget);
  switch (player_word(rdram, player, bp::kOrder)) {
    case kRaid:
      return target + 16;
    case kFetch:
      return target + 36;
    case kChase:
    case kEscort:
      return target + 8;
    default:
      return 0;
  }
}

// Appends at the current count and then raises it, without a capacity test. func_8008723C resets
// the count first and adds at most two roles for an order.
void add_role(uint8_t* rdram, uint32_t player, uint32_t state, uint32_t quota, uint32_t scorer) {
  const uint32_t count = rd16(rdram, player + po::kRoleCount);
  const uint32_t role = player + po::kRoles + po::kRoleBytes * count;
  wr32(rdram, role + po::kRoleState, state);
  wr32(rdram, role + po::kRoleScorer, scorer);
  wr16(rdram, role + po::kRoleQuota, static_cast<uint16_t>(quota));
  wr16(rdram, player + po::kRoleCount, static_cast<uint16_t>(count + 1));
}

// The order the game mode gives a player that has none; kUndecided in mode 9.
uint32_t mode_order(const uint8_t* rdram, uint32_t player) {
  switch (game_mode(rdram)) {
    case 1:
    case 2:
    case 3:
    case 11:
      return kFight;
    case 4:
    case 10:
      // In modes 4 and 10 the team named by the census defends what it has, and the others go to
      // capture.
      return rd32(rdram, work_area(rdram) + behaviour::kCensusTeam) == rd32(rdram, player + pr::kTeam) ? kHold
                                                                                                       : kCapture;
    case 9:
      return kUndecided;
    default:
      return kHold;
  }
}

// Every call below needs the caller's frame (Frame) for its argument words.
uint32_t set_order(uint8_t* rdram, quorl_context* ctx, uint32_t player, uint32_t order, uint32_t target = 0,
                   uint32_t has_target = 0) {
  return call(rdram, ctx, kSetPlayerOrder, {player, order, target, has_target});
}

void give_state(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t state) {
  // A unit already in the state is left alone, so repeated passes of assignRoles do not set the
  // same state again.
  if (state_of(rdram, unit) != state) call(rdram, ctx, kSetBehaviourState, {unit, state});
}

void mark(uint8_t* rdram, uint32_t mask_word, uint32_t bit, bool set) {
  const uint32_t mask = rd32(rdram, mask_word);
  wr32(rdram, mask_word, set ? mask | bit : mask & ~bit);
}

}  // namespace

// ---- group changes ------------------------------------------------------------------------------

void clearBehaviourState(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t block = arg(ctx, r_a0);
  wr32(rdram, block, 0);
  // The block passed in starts at kBehaviourState, so the flag byte is reached by the difference
  // of the two unit offsets.
  wr8(rdram, block + (bu::kBehaviourFlags - u::kBehaviourState), 0);
}

// Undoes what the old group gave the unit and sets up what the new one needs. Probe and priority
// are first noted as old and new values and only the net change is applied at the end: a move from
// group 1 to 2 leaves the probe entry alone.
void func_80089F40(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), from = arg(ctx, r_a1), to = arg(ctx, r_a2), spawn = arg(ctx, r_a3);
  if (from == to) return;
  // Group 3 gives priority only to a pad-driven unit. Moving such a unit from group 0 to 3 keeps
  // its mask bit, while one not driven by the pad loses it.
  const bool pad_driven = (rd32(rdram, unit + u::kFlags) & u::kPadDriven) != 0;
  bool priority_old = false, priority_new = false, probe_old = false, probe_new = false;
  Frame frame(rdram, ctx, 0x18);
  switch (from) {
    case 0:
      priority_old = true;
      break;
    case 1:
    case 2:
      probe_old = true;
      break;
    case 3:
      priority_old = pad_driven;
      break;
    case 4: {
      // These resets apply to each unit leaving group 4, with or without spawn parameters. They
      // come before the branch below, which may write the flag byte again.
      wr32(rdram, unit + u::kShotBy, 0);
      call(rdram, ctx, resetTargetBlock, {unit + bu::kTargetBlock});
      call(rdram, ctx, resetAimBlock, {unit + bu::kAimBlock});
      call(rdram, ctx, resetBehaviourTimerBlock, {unit + bu::kTimer});
      wr8(rdram, unit + bu::kBehaviourFlags, 0);
      if (spawn != 0) {
        call(rdram, ctx, clearBehaviourState, {unit + u::kBehaviourState});
        // Profile 1 gives 0x80125C30 + 24 = 0x80125C48.
        const uint32_t row = kParameterRows + kParameterRowBytes * player_word(rdram, rd32(rdram, unit + u::kOwner), pr::kProfile);
        call(rdram, ctx, applyUnitMotionParams, {unit, row});
        call(rdram, ctx, resetUnitRouteState, {unit});
        call(rdram, ctx, resetFollowState, {unit});
        // Aims the unit at its own x and y, so that the aim point holds no leftover value.
        wr32(rdram, unit + u::kAimPoint, rd32(rdram, unit + u::kPosition));
        wr32(rdram, unit + u::kAimPoint + 4, rd32(rdram, unit + u::kPosition + 4));
        const uint32_t s = rd32(rdram, spawn + kSpawnState);
        // These five states are entered at once. For all others startEmerge is called with the
        // state as its argument.
        if (s == 7 || s == 8 || s == 14 || s == 15 || s == 16) {
          call(rdram, ctx, kSetBehaviourState, {unit, s});
        } else {
          call(rdram, ctx, startEmerge, {unit, s});
        }
      } else if (rd32(rdram, unit + u::kType) == kOrbitType) {
        // Replaces the 0 written above. A unit of this type keeps its state word, unlike the
        // others, which go to state 27.
        wr8(rdram, unit + bu::kBehaviourFlags, kJoinedEvent);
      } else {
        call(rdram, ctx, kSetBehaviourState, {unit, 27});
      }
      break;
    }
    default:
      break;
  }
  switch (to) {
    case 0:
      priority_new = true;
      break;
    case 1:
    case 2:
      probe_new = true;
      break;
    case 3:
      priority_new = pad_driven;
      break;
    case 4:
      call(rdram, ctx, forgetUnitAwareness, {unit});
      // The route is cleared only when the work area pointer is set.
      if (work_area(rdram) != 0) call(rdram, ctx, clearUnitRoute, {unit});
      break;
    default:
      break;
  }
  // Exactly one of the two flags is true here, so the old one alone tells whether to release or to
  // register.
  if (probe_old != probe_new) call(rdram, ctx, probe_old ? releaseProbeEntry : registerProbeEntry, {unit});
  if (priority_old != priority_new) {
    mark(rdram, awareness::kPriorityMask, rd32(rdram, unit + u::kSlotBit), priority_new);
  }
}

// ---- the computer player --------------------------------------------------------------------

void teamBitOf(uint8_t* rdram, quorl_context* ctx) {
  (void)rdram;
  set_v0(ctx, team_bit(arg(ctx, r_a0)));
}

// Only the count is reset. The old entries stay in memory until add_role writes over them.
void clearRoles(uint8_t* rdram, quorl_context* ctx) { wr16(rdram, arg(ctx, r_a0) + po::kRoleCount, 0); }

void addRole(uint8_t* rdram, quorl_context* ctx) {
  add_role(rdram, arg(ctx, r_a0), arg(ctx, r_a1), arg(ctx, r_a2), arg(ctx, r_a3));
}

void initPlayerBehaviour(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t player = arg(ctx, r_a0);
  wr32(rdram, player + bp::kTeamBit, team_bit(rd32(rdram, player + pr::kTeam)));
  for (uint32_t i = 0; i < 24; i += 4) wr32(rdram, player + bp::kRallyPoints + i, rd32(rdram, kRallyDefaults + i));
  Frame frame(rdram, ctx, 0x18);
  // Starting undecided makes func_80086A20 wait for the census before it picks an order from the
  // game mode.
  set_order(rdram, ctx, player, kUndecided);
}

// Gives the mode's order at once, without the census test that func_80086A20 makes.
void func_800867C4(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t player = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x18);
  set_order(rdram, ctx, player, mode_order(rdram, player));
}

// Rebuilds the role list on each call, even for the same order. The result is 1 only when the
// order number differs: the same order with a new target stores that target but returns 0.
void func_8008723C(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t player = arg(ctx, r_a0), order = arg(ctx, r_a1), target = arg(ctx, r_a2), has_target = arg(ctx, r_a3);
  const bool changed = order != rd32(rdram, player + bp::kOrder);
  wr32(rdram, player + bp::kOrder, order);
  wr16(rdram, player + po::kRoleCount, 0);
  // The argument is the address of a word that holds the target, hence the read through it.
  // Without has_target, orders 3 to 6 keep the target word they find.
  if (order >= kChase && order <= kEscort && has_target != 0) {
    wr32(rdram, player + bp::kOrderTarget, rd32(rdram, target));
  }
  switch (order) {
    case kFight:
      add_role(rdram, player, 6, kAllUnits, 0);
      break;
    case kChase:
      add_role(rdram, player, 18, kAllUnits, 0);
      break;
    case kRaid:
      // The order of the two roles matters. assignRoles works down the list, so the scored raider
      // is picked before the rest are offered state 6.
      add_role(rdram, player, 19, 1, kScoreUnitForRaid);
      add_role(rdram, player, 6, kAllUnits, 0);
      break;
    case kFetch:
      add_role(rdram, player, 17, kAllUnits, 0);
      break;
    case kCapture:
      // For this order the target word is a deadline: set at frame 1000, it holds 1150.
      wr32(rdram, player + bp::kOrderTarget, static_cast<uint32_t>(now(rdram) + kCaptureFrames));
      wr8(rdram, player + bp::kCaptureFlag, 0);
      wr16(rdram, player + po::kCensusCopy, rd16(rdram, work_area(rdram) + behaviour::kCensusCount));
      if (game_mode(rdram) != kNoCaptureRolesMode) {
        add_role(rdram, player, 9, 1, 0);
        add_role(rdram, player, 6, kAllUnits, 0);
      }
      break;
    default:  // 0, 1, 6 and 8 on have no roles
      break;
  }
  set_v0(ctx, changed ? 1 : 0);
}

// Regular step of a computer player, which acts according to its current order. Orders 1 and 8 on
// stay as they are here.
void func_80086A20(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t player = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x18);
  switch (rd32(rdram, player + bp::kOrder)) {
    case kUndecided: {
      // No order is chosen until the census is done. In mode 9 the player stays undecided even
      // then.
      if (rd8(rdram, work_area(rdram) + behaviour::kCensusDone) == 0) break;
      const uint32_t order = mode_order(rdram, player);
      if (order != kUndecided) set_order(rdram, ctx, player, order);
      break;
    }
    case kFight:
    case kChase:
    case kRaid:
    case kFetch:
      // Roles are handed out only when the order stayed the same. After a change the new list is
      // first used on a later step.
      if (call(rdram, ctx, chooseOrderFromObjects, {player}) == 0) call(rdram, ctx, assignRoles, {player});
      break;
    case kEscort:
      // Escort has no roles, so the only thing to do is to look for a better order.
      call(rdram, ctx, chooseOrderFromObjects, {player});
      break;
    case kCapture:
      // Each expiry flips the flag and sets a new deadline 150 frames on. The census is copied
      // only when the flag turns to 1: an order given at frame 0 and stepped every frame copies at
      // 0, 150 and 450, but not at 300.
      if (now(rdram) >= rds32(rdram, player + bp::kOrderTarget)) {
        const uint8_t flag = rd8(rdram, player + bp::kCaptureFlag) == 0 ? 1 : 0;
        wr8(rdram, player + bp::kCaptureFlag, flag);
        wr32(rdram, player + bp::kOrderTarget, static_cast<uint32_t>(now(rdram) + kCaptureFrames));
        if (flag != 0) {
          wr16(rdram, player + po::kCensusCopy, rd16(rdram, work_area(rdram) + behaviour::kCensusCount));
        }
      }
      if (game_mode(rdram) != kNoCaptureRolesMode) call(rdram, ctx, assignRoles, {player});
      break;
    default:  // 1 and 8 on
      break;
  }
}

// Scans the counted objects once, keeping one candidate of each sort, and then gives the order for
// the first sort found: own carrier, enemy carrier, free object, stash, and else a plain fight. An
// own carrier therefore wins over a free object. The result is that of kSetPlayerOrder.
void chooseOrderFromObjects(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t player = arg(ctx, r_a0);
  const uint32_t team = rd32(rdram, player + pr::kTeam);
  const uint8_t index = rd8(rdram, player + pr::kSeat);
  Frame frame(rdram, ctx, 0x30);
  // The targets, in the frame: the order takes the address of the one it names.
  const uint32_t own_carrier = frame(0x18), enemy_carrier = frame(0x1C), free = frame(0x20), best_stash = frame(0x24);
  // A slot still 0 after the scan means that nothing of that sort was found, so all four must be
  // cleared first.
  for (uint32_t a : {own_carrier, enemy_carrier, free, best_stash}) wr32(rdram, a, 0);
  uint16_t best_count = 0;
  for (uint32_t object = call(rdram, ctx, behaviour::kNextProcessOfKind, {0, wo::kCountedKind}); object != 0;
       object = call(rdram, ctx, behaviour::kNextProcessOfKind, {object, wo::kCountedKind})) {
    switch (rd32(rdram, object + wo::kCountedState)) {
      case wo::kLyingFree:
        wr32(rdram, free, object);
        break;
      case kCarried: {
        const uint32_t carrier = rd32(rdram, object + kCarrier);
        // The carrier must be a unit process before kOwned can be read as a unit. The break leaves
        // only the switch, and the scan goes on.
        if (rd32(rdram, carrier + process_record::kKind) != behaviour::kUnitKind) break;
        const uint32_t unit = rd32(rdram, carrier + process_record::kOwned);
        if (!live(rdram, unit)) break;
        if (unit_team(rdram, unit) != team) {
          wr32(rdram, enemy_carrier, unit);
        } else if (rd32(rdram, unit + u::kOwner) == player) {
          wr32(rdram, own_carrier, unit);
        }
        break;
      }
      case kStashed: {
        const uint32_t stash = rd32(rdram, object + kStash);
        const uint16_t n = static_cast<uint16_t>(call(rdram, ctx, weapons::kCountChainedProcesses, {stash}));
        // best_count starts at 0 and the test is strict, so an empty stash is never chosen and the
        // first of equals stays: counts 3, 5, 5 pick the second stash.
        if (n > best_count && rd8(rdram, stash + kStashOwner) != index) {
          wr32(rdram, best_stash, stash);
          best_count = n;
        }
        break;
      }
      default:
        break;
    }
  }
  uint32_t changed;
  if (rd32(rdram, own_carrier) != 0) {
    changed = set_order(rdram, ctx, player, kEscort, own_carrier, 1);
  } else if (rd32(rdram, enemy_carrier) != 0) {
    changed = set_order(rdram, ctx, player, kChase, enemy_carrier, 1);
  } else if (rd32(rdram, free) != 0) {
    changed = set_order(rdram, ctx, player, kFetch, free, 1);
  } else if (rd32(rdram, best_stash) != 0) {
    changed = set_order(rdram, ctx, player, kRaid, best_stash, 1);
  } else {
    changed = set_order(rdram, ctx, player, kFight);
  }
  set_v0(ctx, changed);
}

// Goes through the roles in list order and, for each, through the player's units. The taken mask
// carries over from role to role, so a unit that was placed or ruled out earlier is not looked at
// again in this pass.
void assignRoles(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t player = arg(ctx, r_a0);
  const uint32_t roles = rd16(rdram, player + po::kRoleCount);
  Frame frame(rdram, ctx, 0x18);
  uint32_t taken = 0;
  for (uint32_t i = 0; i < roles; ++i) {
    const uint32_t role = player + po::kRoles + po::kRoleBytes * i;
    const uint32_t state = rd32(rdram, role + po::kRoleState), scorer = rd32(rdram, role + po::kRoleScorer);
    // The quota is counted down in a local copy, so the stored list can be used again on the next
    // step.
    uint16_t quota = rd16(rdram, role + po::kRoleQuota);
    uint32_t best = 0;
    float best_score = 0.0f;
    bool stopped = false;
    for (uint32_t unit = call(rdram, ctx, kNextPlayerUnit, {player, 0}); unit != 0;
         unit = call(rdram, ctx, kNextPlayerUnit, {player, unit})) {
      // Tested before the unit is looked at, so this unit stays open for the next role.
      if (quota == 0) {
        stopped = true;
        break;
      }
      const uint32_t bit = rd32(rdram, unit + u::kSlotBit);
      if ((taken & bit) != 0) continue;
      if (scorer != 0) {
        call(rdram, ctx, scorer, {unit, state});
        // The scorer leaves its result in floating-point register 0, so it must be read before any
        // other call.
        const float x = quorl::fpr_f32(ctx, 0);
        // Written as a negated test so that NaN is refused too. A refused unit counts as taken and
        // is passed over by the later roles as well.
        if (!(x > 0.0f)) {
          taken |= bit;
          continue;
        }
        uint32_t candidate = unit;
        // A new best pushes the former one into candidate, while a unit that does not beat the
        // best is itself the candidate. An equal score does not replace the best.
        if (x > best_score) {
          candidate = best;
          best = unit;
          best_score = x;
        }
        // The last place is kept for the best unit. With quota 2 and scores 0.3, 0.7, 0.5, the
        // second unit displaces the first, which takes a place; the third finds quota 1 and is
        // left for later roles; the second is placed after the loop.
        if (candidate != 0 && quota >= 2) {
          give_state(rdram, ctx, candidate, state);
          --quota;
          taken |= rd32(rdram, candidate + u::kSlotBit);
        }
      } else {
        // An unavailable unit uses up no quota, but it is still marked as taken.
        if (available(rdram, unit)) {
          give_state(rdram, ctx, unit, state);
          --quota;
        }
        taken |= bit;
      }
    }
    // Only a scored role can have a best unit, so roles without a scorer skip this step.
    if (!stopped && quota > 0 && best != 0) {
      give_state(rdram, ctx, best, state);
      taken |= rd32(rdram, best + u::kSlotBit);
    }
  }
}

void unitAvailableForRole(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, available(rdram, arg(ctx, r_a0)) ? 1 : 0); }

void orderTargetPoint(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, target_point(rdram, arg(ctx, r_a0))); }

// Returns the score in floating-point register 0. An unavailable unit scores 0, which assignRoles
// refuses.
void scoreUnitForRaid(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), state = arg(ctx, r_a1);
  float score = 0.0f;
  if (available(rdram, unit)) {
    const uint32_t current = state_of(rdram, unit);
    // A unit already in the state asked for gets a fixed score, whatever its distance from the
    // target.
    if (current == state) {
      score = rdf(rdram, kAlreadyRaiding);
    } else {
      const uint32_t p = target_point(rdram, rd32(rdram, unit + u::kOwner));
      float f = rdf(rdram, kNoTargetScore);
      if (p != 0) {
        const float dx = rdf(rdram, unit + u::kPosition) - rdf(rdram, p);
        const float dy = rdf(rdram, unit + u::kPosition + 4) - rdf(rdram, p + 4);
        // When both differences are equally large, x counts as the smaller one.
        const bool x_smaller = !(std::fabs(dx) > std::fabs(dy));
        const uint32_t weight = smaller_difference(dx, dy) > 0.0f ? (x_smaller ? kRaidXWeight : kRaidYWeight)
                                                                  : kRaidNegativeWeight;
        const float d = octagonal_distance(dx, dy, rdf(rdram, weight), rdf(rdram, kRaidDivisor));
        const float k = rdf(rdram, kRaidReach);
        // Falls in a straight line from 1 at the target to 0 at distance k and is negative beyond
        // it: k = 100 and d = 25 give 0.75.
        f = (k - d) / k;
      }
      // States 17 to 20 use one factor; the other available states, 6, 9 and 21, use the other.
      score = f * rdf(rdram, current >= 17 && current <= 20 ? kObjectStatesFactor : kOtherStatesFactor);
    }
  }
  quorl::set_fpr_f32(ctx, 0, score);
}

}  // namespace game::units
