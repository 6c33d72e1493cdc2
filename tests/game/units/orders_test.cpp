// The behaviour side of a unit's group changes and the computer player's orders and roles, on the
// shared behaviour fixture's placed players, units and processes, with recorders at the grid and
// process services and a scripted role scorer where a case needs one.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/collision/contract.h"
#include "game/weapons/contract.h"
#include "tests/game/units/control_world.h"
#include "tests/game/units/states_world.h"

namespace behaviourtest {
namespace {
namespace orders_test {

namespace po = units::player_orders;
namespace bp = units::behaviour_player;
namespace pr = units::player_record;
namespace b = units::behaviour;

// The mask holds one slot bit for each priority unit, so these tests read it with a unit's own bit
// and check that foreign bits survive.
constexpr uint32_t kPriority = units::awareness::kPriorityMask;
// A table of 24-byte rows, six floats each. The spawn test puts 2 in the player's profile word and
// expects the unit's parameters from row 2, at this base + 48.
constexpr uint32_t kRows = 0x80125C30;
// Record 3 of the 28-byte team records. The tests use it as a census team that differs from the
// team of p0.
constexpr uint32_t kOtherTeam = units::team_record::kTable + 28 * 3;

// Calls the group-change hook, the order functions and the role functions directly on placed
// units, so each case controls the state it starts from. The helpers write raw fields of the
// players, the counted objects and the controller's work area instead of playing the game up to
// that point.
class Orders : public StatesTest {
 protected:
  // The controller has to start before a test uses census() or route nodes, because both live in
  // the work area whose address is kept in `area`. The grid register and release services are
  // recorders, so a probe index such as 55 can be invented without a real grid entry behind it.
  void SetUp() override {
    StatesTest::SetUp();
    rec = controltest::prepare_control(*this);
    now(kStart);
    registered = &fake(game::collision::kGridRegister).returns(321);
    released = &fake(game::collision::kGridRelease);
    area = start_controller();
    ASSERT_NE(area, 0u);
    p0 = place_player(0, {.team = 1});
    p1 = place_player(1, {.team = 2});
  }

  // Takes the player's record address, as the order functions do, and divides it back to the index
  // that unit() wants. State 6 is the default, so a test that expects 6 afterwards must start its
  // unit in another state to prove a change.
  uint32_t player_unit(uint32_t player, float x = 0, float y = 0, uint32_t s = 6) {
    return unit({.owner = static_cast<int>((player - pr::kTable) / pr::kBytes), .x = x, .y = y, .state = s});
  }
  uint32_t priority() const { return mem.read_u32(kPriority); }
  uint32_t bit(uint32_t unit) const { return mem.read_u32(unit + u::kSlotBit); }
  // The groups are only arguments here; the helper itself moves the unit into no list. Group 4
  // stands for out of play in these tests: 1 to 4 leaves play, 4 to 0 enters it. A spawn of 0
  // means no spawn record.
  void change(uint32_t unit, uint32_t from, uint32_t to, uint32_t spawn = 0) {
    run(units::kUnitGroupChangeHook, {unit, from, to, spawn});
  }
  uint32_t spawn_record(uint32_t behaviour) {
    const uint32_t s = scratch(units::unit_spawn::kBytes);
    mem.write_u32(s + units::unit_spawn::kBehaviour, behaviour);
    return s;
  }

  // ---- the player --------------------------------------------------------------------------------
  uint32_t order(uint32_t player) const { return mem.read_u32(player + bp::kOrder); }
  uint32_t roles(uint32_t player) const { return mem.read_u16(player + po::kRoleCount); }
  // One entry of a player's role list: the state a chosen unit enters, the address of the function
  // that scores candidates (0 for none), and how many units may take the role.
  struct Role {
    uint32_t state, scorer, quota;
    bool operator==(const Role&) const = default;
  };
  // Reads the state word, the scorer word and the quota halfword at +8 of each role. The limit of
  // 4 keeps a wrong count from running on through the memory behind the list.
  std::vector<Role> role_list(uint32_t player) const {
    std::vector<Role> out;
    for (uint32_t i = 0; i < roles(player) && i < 4; ++i) {
      const uint32_t r = player + po::kRoles + po::kRoleBytes * i;
      out.push_back({mem.read_u32(r), mem.read_u32(r + 4), mem.read_u16(r + 8)});
    }
    return out;
  }
  // The order function takes its target through a pointer plus a count, so the target goes into a
  // scratch word. With target 0 the pointer is still valid but the count is 0, which makes it an
  // order without a target.
  uint32_t set_order(uint32_t player, uint32_t o, uint32_t target = 0) {
    const uint32_t t = scratch(4);
    mem.write_u32(t, target);
    return run(units::kSetPlayerOrder, {player, o, t, target != 0 ? 1u : 0u});
  }
  void order_step(uint32_t player) { run(units::kPlayerOrderStep, {player}); }
  // Writes the census result straight into the work area, so an order test need not run the
  // controller to the frame where it would count for itself.
  void census(bool done, uint32_t team, uint16_t count = 0) {
    mem.write_u8(area + b::kCensusDone, done ? 1 : 0);
    mem.write_u32(area + b::kCensusTeam, team);
    mem.write_u16(area + b::kCensusCount, count);
  }
  void mode(uint32_t m) { mem.write_u32(b::kGameMode, m); }

  // ---- counted objects (kind 7) ----------------------------------------------------------------
  uint32_t free_object() { return counted(1, 0, 0); }
  // The carried object (status 2) refers to its carrier by process at +0x1C, whereas the order's
  // target is later expected to be the unit itself.
  uint32_t carried_by(uint32_t unit) {
    const uint32_t c = counted(2, 0, 0);
    mem.write_u32(c + 0x1C, mem.read_u32(unit + u::kProcess));
    return c;
  }
  // A stashed object in a stash of the player index `owner` holding `count` objects.
  uint32_t stashed(uint8_t owner, uint16_t count) {
    // The object's word at +0x18 points to the stash, and the stash names its owner by player
    // index in the byte at +0x1D. The stash address is returned, not the object, because that is
    // what an order targets.
    const uint32_t c = counted(0, 0, 0);
    const uint32_t stash = scratch(0x20);
    mem.write_u8(stash + 0x1D, owner);
    mem.write_u32(c + 0x18, stash);
    stash_counts[stash] = count;
    return stash;
  }
  // The kind-7 objects in the order the game walks them.
  std::vector<uint32_t> walk_order() {
    // Each call takes the previous process and gives the next, starting from 0. The cap of 64 ends
    // the loop even if the list were circular. Tests derive their expected target from this walk,
    // since ties are settled by walk order and not by creation order.
    std::vector<uint32_t> out;
    for (uint32_t p = run(b::kNextProcessOfKind, {0, 7}); p != 0 && out.size() < 64;
         p = run(b::kNextProcessOfKind, {p, 7})) {
      out.push_back(p);
    }
    return out;
  }
  // Needed before any order step that weighs stashes: the fake answers from stash_counts, and a
  // stash that is not in the map counts as 0.
  void count_stashes() {
    fake(game::weapons::kCountChainedProcesses).does([this](uint8_t*, quorl_context* ctx) {
      game::set_v0(ctx, stash_counts[quorl::arg_u32(ctx, quorl::r_a0)]);
    });
  }

  controltest::ControlRecorders rec;
  Recorder* registered = nullptr;
  Recorder* released = nullptr;
  uint32_t area = 0, p0 = 0, p1 = 0;
  std::map<uint32_t, uint16_t> stash_counts;
};

// ---- group changes --------------------------------------------------------------------------------

TEST_F(Orders, TheProbeEntryFollowsGroupsOneAndTwoAndThePriorityBitGroupZeroAndPadDrivenThree) {
  struct Case {
    uint32_t from, to;
    bool pad;
    bool bit_before, bit_after;
    const char* probe;  // "", "register" or "release"
  };
  // The probe is held in groups 1 and 2, so 2 to 1 calls nothing while 0 to 1 and 5 to 1 register.
  // The priority bit is held in group 0, and in group 3 only by a pad-driven unit: 0 to 3 clears
  // it without the pad and keeps it with the pad.
  const Case cases[] = {
      {2, 1, false, false, false, ""},     {0, 1, false, true, false, "register"},
      {1, 0, false, false, true, "release"}, {3, 0, true, true, true, ""},
      {3, 0, false, false, true, ""},      {0, 3, false, true, false, ""},
      {0, 3, true, true, true, ""},        {2, 3, true, false, true, "release"},
      {1, 1, false, false, false, ""},     {5, 1, false, false, false, "register"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << (c.pad ? " pad" : ""));
    const uint32_t unit = player_unit(p0);
    if (c.pad) mem.write_u32(unit + u::kFlags, mem.read_u32(unit + u::kFlags) | u::kPadDriven);
    // 0x40000000 plays another unit's bit: the hook must change only the bit of the unit it is
    // given.
    mem.write_u32(kPriority, c.bit_before ? bit(unit) | 0x40000000 : 0x40000000);
    const uint32_t target_best = mem.read_u32(unit + bu::kTargetBlock + tb::kBest);
    // The recorders count over the whole loop, so each case compares against the totals taken just
    // before its change.
    const size_t regs = registered->count(), rels = released->count();
    mem.write_u16(unit + bu::kProbe, std::string(c.probe) == "release" ? 55 : 0xFFFF);
    change(unit, c.from, c.to);
    EXPECT_EQ((priority() & bit(unit)) != 0, c.bit_after);
    EXPECT_NE(priority() & 0x40000000, 0u);
    EXPECT_EQ(registered->count() - regs, std::string(c.probe) == "register" ? 1u : 0u);
    EXPECT_EQ(released->count() - rels, std::string(c.probe) == "release" ? 1u : 0u);
    // Moving between groups in play must not restart the behaviour; state and best target stay as
    // they were.
    EXPECT_EQ(state(unit), 6u);  // no set-up
    EXPECT_EQ(mem.read_u32(unit + bu::kTargetBlock + tb::kBest), target_best);
  }
}

TEST_F(Orders, AUnitLeavingPlayIsForgottenAndItsRouteFreed) {
  const uint32_t unit = player_unit(p0), other = player_unit(p1, 100);
  // The two units see each other, so leaving play has to clear both directions: the leaver's own
  // mask, and its bit in the mask of the other. The extra 0x1000 there must remain.
  mem.write_u32(unit + bu::kSightMask, bit(other));
  mem.write_u32(other + bu::kSightMask, bit(unit) | 0x1000);
  mem.write_u16(unit + bu::kProbe, 55);
  native(units::resetUnitRouteState, {unit});
  // Written again after the route reset, so the release is expected with 55 whatever the reset
  // leaves in this field.
  mem.write_u16(unit + bu::kProbe, 55);
  // A real node from the work area's pool, linked as the whole route. Unlinking it from the unit
  // is not enough: the node's kind must also return to free, or the pool would lose a node with
  // each unit that leaves.
  const uint32_t w = native(units::allocRouteNode, {0, units::route::kWaypoint});
  mem.write_u16(unit + bu::kRouteRoot, static_cast<uint16_t>(w));
  mem.write_u16(unit + bu::kRouteCount, 1);
  mem.write_u32(kPriority, 0);
  change(unit, 1, 4);
  EXPECT_EQ(mem.read_u32(other + bu::kSightMask), 0x1000u);
  EXPECT_EQ(mem.read_u32(unit + bu::kSightMask), 0u);
  EXPECT_EQ(mem.read_u16(unit + bu::kRouteRoot), 0);
  EXPECT_EQ(mem.read_u8(area + units::route::kNodeBytes * w + units::route::kKind), units::route::kFree);
  ASSERT_EQ(released->count(), 1u);
  EXPECT_EQ(released->last().a[0], 55u);
  EXPECT_EQ(priority(), 0u);
}

TEST_F(Orders, AUnitComingIntoPlayEmergesTowardsItsSpawnStateWithItsOwnersParameters) {
  mem.write_u32(p0 + pr::kProfile, 2);
  K(p0 + bp::kMotionDivisor, 1);
  // Row 2 holds 10 to 15. The unit is expected to get entry 0 as its motion scale (10, with 1 in
  // the player's divisor), entry 3 as its drive speed (13) and entry 5 as its extra (15).
  const uint32_t row = kRows + 24 * 2;
  for (uint32_t i = 0; i < 6; ++i) K(row + 4 * i, 10.0f + static_cast<float>(i));
  const uint32_t unit = player_unit(p0, 40, 60, 9);
  const uint32_t rail = scratch(20);
  K(rail + 8, 1);
  K(rail + 16, 100);
  mem.write_u32(unit + u::kSegment, rail);
  // This word and the flags byte below hold stale values from an earlier life of the slot, so the
  // zeros expected later prove that entering play clears them.
  mem.write_u32(unit + u::kShotBy, 0x80345678);
  mem.write_u8(unit + bu::kBehaviourFlags, 0xFF);
  mem.write_u32(kPriority, 0);
  // The spawn state 22 is not entered yet: the unit goes to state 25 and keeps 22 at +0x18C until
  // the way out is free.
  change(unit, 4, 0, spawn_record(22));
  EXPECT_EQ(state(unit), 25u);
  EXPECT_EQ(mem.read_u32(unit + 0x18C), 22u);
  EXPECT_EQ(mem.read_u32(unit + u::kShotBy), 0u);
  EXPECT_EQ(events(unit), 0);
  EXPECT_EQ(priority(), bit(unit));
  EXPECT_EQ(mem.read_f32(unit + bu::kMotionScale), 10.0f);
  EXPECT_EQ(mem.read_f32(unit + bu::kDriveSpeed), 13.0f);
  EXPECT_EQ(mem.read_f32(unit + bu::kMotionExtra), 15.0f);
  EXPECT_EQ(mem.read_f32(unit + u::kAimPoint), 40.0f);
  EXPECT_EQ(mem.read_f32(unit + u::kAimPoint + 4), 60.0f);
  EXPECT_EQ(aim_kind(unit), ab::kAuto);
  // It waits in the bay while its grid entry overlaps something, then patrols its rail.
  rec.probe->returns(1);
  step(unit);
  EXPECT_EQ(state(unit), 25u);
  rec.probe->returns(0);
  step(unit);
  EXPECT_EQ(state(unit), 22u);

  // A waiting state is entered at once.
  const uint32_t waiter = player_unit(p0, 0, 0, 9);
  change(waiter, 4, 1, spawn_record(8));
  EXPECT_EQ(state(waiter), 8u);
  EXPECT_EQ(sub_step(waiter), 3u);
  // Only the second unit registered a probe, as it entered group 1; the first entered group 0 and
  // got the priority bit instead.
  EXPECT_EQ(registered->count(), 1u);
}

TEST_F(Orders, AUnitComingIntoPlayWithoutASpawnRecordSpinsBrieflyUnlessItOrbits) {
  const uint32_t spinner = player_unit(p0, 0, 0, 9);
  change(spinner, 4, 0);
  EXPECT_EQ(state(spinner), 27u);
  EXPECT_EQ(sub_step(spinner), 3u);

  // The exempt unit keeps state 10 and its sub-step 4, where a fresh start would have changed
  // both. Its flags do not survive: 0x13 becomes 0x20.
  const uint32_t orbiter = player_unit(p0, 0, 0, 10);
  mem.write_u32(orbiter + u::kType, 11);
  mem.write_u32(orbiter + bu::kStep, 4);
  mem.write_u8(orbiter + bu::kBehaviourFlags, 0x13);
  change(orbiter, 4, 0);
  EXPECT_EQ(state(orbiter), 10u);
  EXPECT_EQ(sub_step(orbiter), 4u);
  EXPECT_EQ(events(orbiter), 0x20);
}

// ---- the order step -----------------------------------------------------------------------------

TEST_F(Orders, AnUndecidedPlayerTakesTheOrderOfTheGameModeOnceTheCensusIsDone) {
  struct Case {
    uint32_t mode;
    bool census_done, census_is_own_team;
    uint32_t order;
    size_t roles;
  };
  // Nothing is decided before the census is done. Modes 1, 2 and 11 then fight (order 2). Modes 4
  // and 10 give order 1 if the census team is the player's own and order 7 otherwise, with roles
  // only in mode 4. Mode 9 leaves the player undecided, and the other modes tried give order 1.
  const Case cases[] = {
      {2, false, false, 0, 0}, {1, true, false, 2, 1}, {11, true, false, 2, 1}, {4, true, true, 1, 0},
      {4, true, false, 7, 2},  {10, true, false, 7, 0}, {10, true, true, 1, 0}, {9, true, false, 0, 0},
      {0, true, false, 1, 0},  {12, true, false, 1, 0}, {15, true, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    mode(c.mode);
    census(c.census_done, c.census_is_own_team ? mem.read_u32(p0 + pr::kTeam) : kOtherTeam);
    // Order 0 means undecided. The cases share one player, so the order and roles of the previous
    // case must be wiped first.
    mem.write_u32(p0 + bp::kOrder, 0);
    mem.write_u16(p0 + po::kRoleCount, 0);
    order_step(p0);
    EXPECT_EQ(order(p0), c.order);
    EXPECT_EQ(roles(p0), c.roles);
  }
  mode(2);
  census(true, 0);
  mem.write_u32(p0 + bp::kOrder, 0);
  EXPECT_EQ(run(units::kModeOrder, {p0}), 1u);
  EXPECT_EQ(order(p0), 2u);
  EXPECT_EQ(role_list(p0), (std::vector<Role>{{6, 0, 24}}));
}

TEST_F(Orders, TheCaptureOrderTogglesItsFlagEvery150FramesAndCopiesTheCensusWhenItRises) {
  mode(4);
  census(true, kOtherTeam, 3);
  order_step(p0);
  ASSERT_EQ(order(p0), 7u);
  EXPECT_EQ(role_list(p0), (std::vector<Role>{{9, 0, 1}, {6, 0, 24}}));
  EXPECT_EQ(mem.read_u16(p0 + po::kCensusCopy), 3);
  std::vector<uint8_t> flags;
  std::vector<uint16_t> copies;
  // The census count is set to the frame offset, so a copy tells when it was made. The flag rises
  // at 150 and copies 150, falls at 300 without copying, and rises at 450 and copies 450. The 3
  // seen at 149 dates from the moment the order was given.
  for (int32_t t : {149, 150, 299, 300, 450}) {
    now(kStart + t);
    mem.write_u16(area + b::kCensusCount, static_cast<uint16_t>(t));
    order_step(p0);
    flags.push_back(mem.read_u8(p0 + bp::kCaptureFlag));
    copies.push_back(mem.read_u16(p0 + po::kCensusCopy));
  }
  EXPECT_EQ(flags, (std::vector<uint8_t>{0, 1, 1, 0, 1}));
  EXPECT_EQ(copies, (std::vector<uint16_t>{3, 150, 150, 150, 450}));
}

TEST_F(Orders, TheControllersScheduleRunsThePlayersOrderStep) {
  mode(2);
  census(true, 0);
  mem.write_u8(b::kPlayerCount, 1);
  // One update is enough, because the first turn of a fresh schedule is player 0's order step.
  update();
  EXPECT_EQ(order(p0), 2u);
  EXPECT_EQ(roles(p0), 1u);
}

TEST_F(Orders, TheRaidRoleGoesToTheBestScoredUnitAndTheRestFight) {
  count_stashes();
  const uint32_t a = player_unit(p0, 0, 0, 17), b2 = player_unit(p0, 0, 0, 17), c = player_unit(p0, 0, 0, 17);
  const std::map<uint32_t, float> scores = {{a, 0.3f}, {b2, 0.8f}, {c, 0.5f}};  // walked c, b2, a
  Recorder& scorer = fake(units::kScoreUnitForRaid, "scoreUnitForRaid").does([&scores](uint8_t*, quorl_context* ctx) {
    quorl::set_fpr_f32(ctx, 0, scores.at(quorl::arg_u32(ctx, quorl::r_a0)));
  });
  const uint32_t stash = stashed(1, 4);
  // In this mode an undecided player would fight, so the raid order is set by hand first.
  mode(2);
  EXPECT_EQ(set_order(p0, 4, stash), 1u);
  EXPECT_EQ(role_list(p0), (std::vector<Role>{{19, units::kScoreUnitForRaid, 1}, {6, 0, 24}}));
  EXPECT_EQ(mem.read_u32(p0 + bp::kOrderTarget), stash);
  order_step(p0);  // the stash is still the best: no change, the roles are handed out
  EXPECT_EQ(order(p0), 4u);
  // One call for each unit: only the raid role has a scorer, and the fight role takes the
  // remaining units without scoring them.
  EXPECT_EQ(scorer.count(), 3u);
  EXPECT_EQ(scorer.last().a[1], 19u);
  EXPECT_EQ(state(b2), 19u);
  EXPECT_EQ(state(a), 6u);
  EXPECT_EQ(state(c), 6u);

  // With a quota of two the runner-up gets it as soon as a better one is seen.
  for (uint32_t unit : {a, b2, c}) mem.write_u32(unit + u::kBehaviourState, 17);
  // The list must be emptied first, or the old raid role with its quota of 1 would still stand
  // before the new one.
  native(units::clearRoles, {p0});
  native(units::addRole, {p0, 19, 2, units::kScoreUnitForRaid});
  native(units::assignRoles, {p0});
  // c (0.5) is walked first and leads until b2 (0.8) overtakes it, which gives c a place; b2 leads
  // at the end and takes the other. a (0.3) never leads and, with no fight role in the list, stays
  // in state 17.
  EXPECT_EQ(state(c), 19u);
  EXPECT_EQ(state(b2), 19u);
  EXPECT_EQ(state(a), 17u);
}

TEST_F(Orders, AFightRoleTakesOnlyAvailableUnits) {
  // Three reasons to be passed over: a waiting state, another zone, and the vanished flag. State
  // 21 is no such reason, so that unit alone ends in state 6.
  const uint32_t waiting = player_unit(p0, 0, 0, 7), elsewhere = player_unit(p0, 0, 0, 17),
                 busy = player_unit(p0, 0, 0, 21), dead = player_unit(p0, 0, 0, 9);
  mem.write_u8(elsewhere + u::kZone, 1);
  mem.write_u32(dead + u::kFlags, u::kAlive | u::kVanished);
  set_order(p0, 2);
  native(units::assignRoles, {p0});
  EXPECT_EQ(state(waiting), 7u);
  EXPECT_EQ(state(elsewhere), 17u);
  EXPECT_EQ(state(busy), 6u);
  EXPECT_EQ(state(dead), 9u);
}

TEST_F(Orders, TheOrderFromTheCountedObjects) {
  count_stashes();
  // On the team of p0, so that a team-mate's carrier can be told from an enemy's.
  place_player(2, {.team = 1});
  const uint32_t own = player_unit(p0), mate = unit({.owner = 2}), enemy = player_unit(p1);
  // Stashes: the player's own (never raided), then two of equal count (the first kept).
  const uint32_t mine = stashed(0, 9), first = stashed(1, 5), second = stashed(2, 5);
  (void)mine;
  (void)second;
  mode(2);
  // Gives the player a decided order, so the step below weighs the objects instead of first taking
  // the order of the game mode. Objects are only added from here on, so each new order must win
  // over everything placed before it.
  set_order(p0, 2);
  order_step(p0);
  EXPECT_EQ(order(p0), 4u);
  const std::vector<uint32_t> objects = walk_order();
  // The walk's first stash of count 5 is the one kept.
  uint32_t first_found = 0;
  // Repeats the choice by hand: stashed objects only (status 0), first match kept. The player's
  // own stash holds 9, more than the 5 of the others, and still must not be chosen.
  for (uint32_t o : objects) {
    const uint32_t s = mem.read_u32(o + 0x18);
    if (mem.read_u32(o + 0x10) == 0 && stash_counts[s] == 5 && first_found == 0) first_found = s;
  }
  EXPECT_NE(first_found, 0u);
  EXPECT_EQ(mem.read_u32(p0 + bp::kOrderTarget), first_found);
  (void)first;

  // Two free objects: the last walked is the target; they win over the stashes.
  free_object();
  free_object();
  order_step(p0);
  EXPECT_EQ(order(p0), 5u);
  uint32_t last_free = 0;
  // Overwritten at each free object (status 1), so the last one walked remains, the opposite of
  // the tie rule for stashes.
  for (uint32_t o : walk_order()) {
    if (mem.read_u32(o + 0x10) == 1) last_free = o;
  }
  EXPECT_EQ(mem.read_u32(p0 + bp::kOrderTarget), last_free);
  // A team-mate's carrier changes nothing; an enemy carrier wins over free objects; an own carrier
  // over all.
  carried_by(mate);
  order_step(p0);
  EXPECT_EQ(order(p0), 5u);
  carried_by(enemy);
  order_step(p0);
  EXPECT_EQ(order(p0), 3u);
  EXPECT_EQ(mem.read_u32(p0 + bp::kOrderTarget), enemy);
  EXPECT_EQ(role_list(p0), (std::vector<Role>{{18, 0, 24}}));
  carried_by(own);
  order_step(p0);
  EXPECT_EQ(order(p0), 6u);
  EXPECT_EQ(mem.read_u32(p0 + bp::kOrderTarget), own);
  EXPECT_EQ(roles(p0), 0u);
  // An escorting player reconsiders but hands out nothing.
  const uint32_t sightseer = player_unit(p0, 0, 0, 17);
  order_step(p0);
  EXPECT_EQ(state(sightseer), 17u);
}

TEST_F(Orders, TheRaidScoreOfAUnit) {
  // Placed so that each step of the score shows in the result: 0.9 for a unit already raiding,
  // weights 1, 3 and 0 for the smaller difference, divisor 4, range 1000, and factors 2 and 4.
  const std::pair<uint32_t, float> floats[] = {
      {0x80071598, 0.9f}, {0x8007159C, 0.25f}, {0x800715A0, 1},   {0x800715A4, 3}, {0x800715A8, 0},
      {0x800715AC, 4},    {0x800715B0, 1000},  {0x800715B4, 2},   {0x800715B8, 4},
  };
  for (const auto& [a, v] : floats) K(a, v);
  const uint32_t stash = scratch(0x20);
  // The raid's point is (100, 300); the distances in the cases below are measured from it.
  K(stash + 16, 100);
  K(stash + 20, 300);  // the raid's point: stash + 16
  set_order(p0, 4, stash);
  struct Case {
    float x, y;
    uint32_t state;
    uint8_t zone;
    float score;
  };
  // The distance is the larger difference plus a weighted part of the smaller. At (500, 400) the
  // differences are 400 and 100, so d = 400 + 100 x 3 / 4 = 475, the share is (1000 - 475) / 1000
  // = 0.525, and doubled it is 1.05.
  const Case cases[] = {
      {0, 0, 7, 0, 0},              // not available
      {0, 0, 6, 1, 0},              // in another zone
      {0, 0, 19, 0, 0.9f},          // already raiding
      {500, 300, 6, 0, 1.2f},       // d = 400 + 0: (1000 - 400) / 1000, times 2
      {100, 700, 18, 0, 2.4f},      // d = 400, a state of 17..20: times 4
      {300, 500, 6, 0, 1.5f},       // d = 200 + 200 x 1 / 4: x the smaller, positive
      {500, 400, 6, 0, 1.05f},      // d = 400 + 100 x 3 / 4: y the smaller, positive
      {0, 250, 21, 0, 1.8f},        // d = 100 + 50 x 0 / 4: a negative smaller difference
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const uint32_t unit = player_unit(p0, c.x, c.y, c.state);
    mem.write_u8(unit + u::kZone, c.zone);
    // The score comes back in the float register f0, so this uses call() and not run(), whose
    // result is an integer.
    EXPECT_FLOAT_EQ(call(units::kScoreUnitForRaid, {.a = {unit, 19}}).f0(), c.score);
  }
  // With no point there is no distance to measure, yet an available unit still scores above 0 and
  // can be given the role.
  set_order(p0, 2);  // an order without a point
  EXPECT_FLOAT_EQ(call(units::kScoreUnitForRaid, {.a = {player_unit(p0), 19}}).f0(), 0.5f);
}

TEST_F(Orders, APlayersBehaviourStartsWithItsTeamBitRallyPointsAndNoOrder) {
  for (uint32_t i = 0; i < 6; ++i) K(0x800714F0 + 4 * i, 100.0f + static_cast<float>(i));
  struct Case {
    uint32_t team;
    uint32_t bit;
  };
  // Team i gets 0x08000000 shifted left by i, so team 4 gets 0x80000000. An address that is no
  // record of teams 0 to 4 (one past them, the middle of a record, or null) gives all five bits
  // together, 0xF8000000.
  const Case cases[] = {{units::team_record::kTable, 0x08000000},
                        {units::team_record::kTable + 28 * 4, 0x80000000},
                        {units::team_record::kTable + 28 * 5, 0xF8000000},
                        {units::team_record::kTable + 14, 0xF8000000},
                        {0, 0xF8000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.team);
    mem.write_u32(p0 + pr::kTeam, c.team);
    // A leftover order and role, so the zeros expected below come from the start of the behaviour
    // and not from fresh memory.
    mem.write_u32(p0 + bp::kOrder, 5);
    mem.write_u16(p0 + po::kRoleCount, 1);
    run(units::kInitPlayerBehaviour, {p0});
    EXPECT_EQ(mem.read_u32(p0 + bp::kTeamBit), c.bit);
    EXPECT_EQ(order(p0), 0u);
    EXPECT_EQ(roles(p0), 0u);
    EXPECT_EQ(mem.read_f32(p0 + bp::kRallyPoints + 20), 105.0f);
  }
}

}  // namespace orders_test
}  // namespace
}  // namespace behaviourtest
