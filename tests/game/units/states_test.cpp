// The behaviour state machine: every state's entry action and step handler (the manoeuvre states
// through their recorders), the patrol choice and the rally points by the owner's index, the
// ambush waits, the hunt and its retreat, the special abilities and their weapons, capture, fetch,
// chase, raid and retreat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/units/states_world.h"

namespace {
namespace states_test {

using namespace behaviourtest;
namespace pr = game::process_record;
namespace bp = units::behaviour_player;

// The value lies outside the sub-steps, frames and state numbers that the tables below expect, so
// a word still holding it shows that the entry action did not write there.
constexpr uint32_t X = 0xDEAD;  // a parameter the action leaves alone

// Fixture with two owners on different teams and one unit, me, that belongs to the first. The
// tests put me into a state with enter, run its handler with step, and read the result back from
// the unit's record in emulated memory.
class Machine : public StatesTest {
 protected:
  void SetUp() override {
    StatesTest::SetUp();
    owner = place_player(0, {.team = 1});
    enemy_owner = place_player(1, {.team = 2});
    place_unit_type(0);  // 100 hit points
    // The raid test depends on this range: a marker 400 away is too far, and one 250 away is near
    // enough to aim at.
    me = unit({.owner = 0, .range = 300});
  }
  // What the recorders named in `names` saw since `from`, as "name(a1,a2)".
  std::vector<std::string> seen_since(size_t from, std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (size_t i = from; i < gametest::calls().size(); ++i) {
      const Seen& s = gametest::calls()[i];
      for (const char* n : names) {
        // The first argument is left out of the text. The caller compares prefixes, so an expected
        // string may stop after the first printed argument when the second does not matter.
        if (s.name == n) out.push_back(s.name + "(" + std::to_string(s.a[1]) + "," + std::to_string(s.a[2]) + ")");
      }
    }
    return out;
  }
  // A nonzero word makes the unit a carrier and zero makes it empty-handed. The tests use this on
  // me and on the enemy being chased.
  void carry(uint32_t unit, bool yes) { mem.write_u32(unit + u::kCarried, yes ? 0x80601000 : 0); }
  uint32_t flags(uint32_t unit) { return mem.read_u32(unit + u::kFlags); }

  uint32_t owner = 0, enemy_owner = 0, me = 0;
};

// ---- entries and steps ------------------------------------------------------------------------

TEST_F(Machine, EveryEntryActionSetsItsParametersTargetAimAndDirectDrive) {
  // With these four routines recorded, a manoeuvre's entry is judged by the call it makes. That is
  // why the rows for states 2, 3, 10 and 22 expect the parameter words to stay untouched.
  fake_hook(units::enterRectanglePatrol, "enterRectanglePatrol");
  fake_hook(units::enterOrbit, "enterOrbit");
  fake_hook(units::enterRailPatrol, "enterRailPatrol");
  fake_hook(units::startBehaviourHold, "startBehaviourHold");
  // Three different points, eight bytes apart with x before y, so that picking the wrong index or
  // swapping the coordinates shows up in the checks on states 28 to 30.
  for (int i = 0; i < 3; ++i) {
    K(owner + bp::kRallyPoints + 8 * i, 10.0f + i);
    K(owner + bp::kRallyPoints + 8 * i + 4, 20.0f + i);
  }
  // One row per state: whether the entry clears the hold flag, the four words from kStep on
  // afterwards, the kinds of target and aim left behind, and the start of the one recorded call,
  // or an empty string for none.
  struct Case {
    uint32_t state;
    bool clears;
    uint32_t step, b, c, d;
    uint8_t target, aim;
    const char* call;
    uint32_t end = 0;  // the state it ends in, when not its own
  };
  const uint32_t k = kStart;
  // In the waiting states 7, 8 and 14 to 16 the step word is a set of conditions, 1 for sight and
  // 2 for damage, and the second word is the state to go to: state 14 holds 3 and 11, so either
  // event leads to state 11. In the timed states the second word is a frame, such as kStart + 600
  // for state 11.
  const Case cases[] = {
      {0, false, X, X, X, X, tb::kNone, 3, ""},
      {1, true, X, k + 120, X, X, tb::kNone, ab::kNone, ""},
      {2, false, X, X, X, X, tb::kPoint, 3, "enterRectanglePatrol(0,"},
      {3, false, X, X, X, X, tb::kPoint, 3, "enterRectanglePatrol(1,"},
      {4, true, 1, X, X, X, tb::kNone, ab::kAuto, ""},
      {5, true, X, X, X, X, tb::kNone, ab::kNone, ""},
      {6, true, 0, X, X, X, tb::kNone, ab::kAuto, ""},
      {7, true, 1, 6, X, X, tb::kNone, ab::kNone, ""},
      {8, true, 3, 6, X, X, tb::kNone, ab::kNone, ""},
      {9, true, 1, X, X, X, tb::kNone, ab::kAuto, ""},
      {10, false, X, X, X, X, tb::kPoint, 3, "enterOrbit("},
      {11, true, 2, k + 600, X, X, tb::kNone, ab::kAuto, ""},
      {12, true, 1, k, X, X, tb::kNone, ab::kAuto, ""},
      {13, true, 4, k + 300, X, X, tb::kNone, ab::kAuto, ""},
      {14, true, 3, 11, X, X, tb::kNone, ab::kNone, ""},
      {15, true, 3, 12, X, X, tb::kNone, ab::kNone, ""},
      {16, true, 3, 13, X, X, tb::kNone, ab::kNone, ""},
      {17, true, 1, 0, 0, X, tb::kNone, ab::kAuto, ""},
      {18, true, 1, X, X, X, tb::kNone, ab::kAuto, ""},
      {19, true, 1, 0, 0, 0, tb::kNone, ab::kAuto, ""},
      {20, false, X, X, X, X, tb::kPoint, 3, ""},
      {21, true, 1, X, X, X, tb::kNone, ab::kAuto, ""},
      {22, false, X, X, X, X, tb::kPoint, 3, "enterRailPatrol("},
      {23, false, X, X, X, X, tb::kPoint, 3, "enterRectanglePatrol(1,", 3},
      {24, false, X, X, X, X, tb::kPoint, 3, ""},
      {25, false, X, X, X, X, tb::kPoint, 3, ""},
      {26, false, X, X, X, X, tb::kPoint, 3, "startBehaviourHold(120,0)"},
      {27, false, X, X, X, X, tb::kPoint, 3, "startBehaviourHold(0,1)"},
      {28, false, X, X, X, X, tb::kPoint, ab::kNone, ""},
      {29, false, X, X, X, X, tb::kPoint, ab::kNone, ""},
      {30, false, X, X, X, X, tb::kPoint, ab::kNone, ""},
      {31, false, X, X, X, X, tb::kPoint, 3, ""},
      {45, false, X, X, X, X, tb::kPoint, 3, ""},
  };
  for (const Case& c : cases) {
    // The unit starts with the hold flag, marked words, a point target and aim kind 3, so an entry
    // that resets something can be told from one that leaves it alone. Setting this up again for
    // each row keeps one state's leftovers out of the next.
    mem.write_u32(me + u::kFlags, u::kAlive | u::kBehaviourHold);
    words(me + bu::kStep, {X, X, X, X});
    point_target(me, 7, 8, 1, 0);
    mem.write_u8(me + bu::kAimBlock + ab::kKind, 3);
    const size_t before = gametest::calls().size();
    enter(me, c.state);
    const std::string label = "state " + std::to_string(c.state);
    // State 23 is the row with a different end: its entry chooses a patrol and passes straight on,
    // here to state 3 because the class counts have not been set to favour state 2.
    EXPECT_EQ(state(me), c.end != 0 ? c.end : c.state) << label;
    EXPECT_EQ(flags(me) & u::kBehaviourHold, c.clears ? 0u : u::kBehaviourHold) << label;
    EXPECT_EQ(sub_step(me), c.step) << label;
    EXPECT_EQ(param_b(me), c.b) << label;
    EXPECT_EQ(mem.read_u32(me + bu::kParamC), c.c) << label;
    EXPECT_EQ(mem.read_u32(me + bu::kParamD), c.d) << label;
    EXPECT_EQ(target_kind(me), c.target) << label;
    EXPECT_EQ(aim_kind(me), c.aim) << label;
    const std::vector<std::string> calls =
        seen_since(before, {"enterRectanglePatrol", "enterOrbit", "enterRailPatrol", "startBehaviourHold"});
    if (std::string(c.call).empty()) {
      EXPECT_TRUE(calls.empty()) << label;
    } else {
      ASSERT_EQ(calls.size(), 1u) << label;
      // rfind with position 0 succeeds only at the start of the string, so this is a prefix test.
      // "enterRectanglePatrol(1," leaves the second printed argument open, while
      // "startBehaviourHold(120,0)" fixes both.
      EXPECT_EQ(calls[0].rfind(c.call, 0), 0u) << label << ": " << calls[0];
    }
    // States 28 to 30 go to rally points 0 to 2. State 29, for example, gives index 1 and so the
    // point (11, 21).
    if (c.state >= 28 && c.state <= 30) {
      const uint32_t i = c.state - 28;
      EXPECT_EQ(target(me), game::float_bits(10.0f + i)) << label;
      EXPECT_EQ(mem.read_f32(me + bu::kTargetBlock + tb::kPointY), 20.0f + i) << label;
      EXPECT_EQ(target_range(me), 400) << label;
      EXPECT_EQ(target_mode(me), 1) << label;
    }
  }
}

TEST_F(Machine, TheManoeuvreStatesStepThroughTheirOwnHandlersAndTheIdleStatesDoNothing) {
  // The slot is a reference to the hook pointer itself, so fake_hook replaces the handler that the
  // state machine will call, not a copy of the pointer.
  struct Slot {
    quorl_func*& slot;
    const char* name;
  };
  const Slot slots[] = {{units::stepRectanglePatrol, "stepRectanglePatrol"}, {units::stepOrbit, "stepOrbit"},
                        {units::stepRailPatrol, "stepRailPatrol"},           {units::stepDetour, "stepDetour"},
                        {units::stepEmerge, "stepEmerge"},                   {units::stepSpin, "stepSpin"}};
  for (const Slot& s : slots) fake_hook(s.slot, s.name);
  struct Case {
    uint32_t state;
    const char* step;
  };
  // State 23 has no step of its own because its entry moves on to state 2 or 3. State 1000 checks
  // that a number far beyond the known states is ignored.
  const Case cases[] = {{2, "stepRectanglePatrol"}, {3, "stepRectanglePatrol"}, {10, "stepOrbit"},
                        {22, "stepRailPatrol"},     {24, "stepDetour"},          {25, "stepEmerge"},
                        {26, "stepSpin"},           {27, "stepSpin"},            {0, ""},
                        {1, ""},                    {4, ""},                     {20, ""},
                        {23, ""},                   {28, ""},                    {30, ""},
                        {31, ""},                   {1000, ""}};
  for (const Case& c : cases) {
    // The state is written directly instead of through enter, because an entry action could make
    // recorded calls of its own or, as with 23, change the state before the step runs.
    mem.write_u32(me + u::kBehaviourState, c.state);
    const size_t before = gametest::calls().size();
    step(me);
    // The names are not filtered here, so an idle state fails on any recorded call, not just on
    // one of the six handlers.
    const std::vector<std::string> names = [&] {
      std::vector<std::string> out;
      for (size_t i = before; i < gametest::calls().size(); ++i) out.push_back(gametest::calls()[i].name);
      return out;
    }();
    if (std::string(c.step).empty()) {
      EXPECT_TRUE(names.empty()) << c.state;
    } else {
      EXPECT_EQ(names, std::vector<std::string>{c.step}) << c.state;
      EXPECT_EQ(gametest::calls().back().a[0], me);
    }
    EXPECT_EQ(state(me), c.state);
  }
}

TEST_F(Machine, ThePatrolChoiceAndTheRallyPointsReadTheOwnerByIndexANullOneFromLowMemory) {
  Recorder& patrol = fake_hook(units::enterRectanglePatrol, "enterRectanglePatrol");
  struct Case {
    uint8_t index;
    uint8_t class1, class2;
    uint32_t end;
  };
  // State 2 is chosen when the first class count is greater than the second, and state 3
  // otherwise, ties included: counts 2 and 1 give state 2, while 1 and 1 give state 3.
  const Case cases[] = {{0, 1, 0, 2}, {0, 0, 0, 3}, {0, 1, 1, 3}, {0, 2, 1, 2}, {127, 1, 0, 2}, {127, 0, 2, 3}};
  for (const Case& c : cases) {
    // Index 127 stands for no owner. Its record address is null, which the emulated memory maps to
    // the start of RAM, so the counts are planted there.
    const uint32_t record = c.index == 127 ? 0x80000000 : owner;
    mem.write_u8(me + u::kOwnerIndex, c.index);
    mem.write_u8(record + bp::kClassCounts + 1, c.class1);
    mem.write_u8(record + bp::kClassCounts + 2, c.class2);
    enter(me, 23);
    EXPECT_EQ(state(me), c.end) << +c.index << " " << +c.class1 << " " << +c.class2;
    // The patrol variant is passed as the first printed argument elsewhere: 0 for state 2 and 1
    // for state 3, hence the subtraction.
    EXPECT_EQ(patrol.last().a[1], c.end - 2);
  }
  // The unit still has owner index 127 from the last row, so state 29 must take its x coordinate
  // from this low address.
  K(0x80000058, 123);  // the null player's second rally point
  enter(me, 29);
  EXPECT_EQ(target(me), game::float_bits(123));
}

// ---- waiting, hunting ---------------------------------------------------------------------

TEST_F(Machine, AWaitEndsOnSightOrDamageAsItsConditionsSay) {
  const uint32_t enemy = unit({.owner = 1});
  struct Case {
    uint32_t state;
    bool sight, damaged;
    uint32_t end;
  };
  // State 7 waits for sight alone, so damage leaves it waiting. States 8, 14, 15 and 16 accept
  // either event, and each goes on to the state its entry stored.
  const Case cases[] = {{7, true, false, 6},   {7, false, true, 7},  {8, false, true, 6}, {8, false, false, 8},
                        {14, false, true, 11}, {15, true, false, 12}, {16, true, true, 13}};
  for (const Case& c : cases) {
    enter(me, c.state);
    // Read before the step, because the word must survive a step in which the wait goes on.
    const uint32_t conditions = sub_step(me);
    mem.write_u32(me + bu::kSightMask, c.sight ? mem.read_u32(enemy + u::kSlotBit) : 0);
    // One hit point below the maximum is enough to count as damage, and full hit points mean none.
    mem.write_u32(me + u::kHitPoints, mem.read_u32(me + u::kMaxHitPoints) - (c.damaged ? 1 : 0));
    step(me);
    const std::string label = std::to_string(c.state) + (c.sight ? " sight" : "") + (c.damaged ? " damaged" : "");
    EXPECT_EQ(state(me), c.end) << label;
    if (c.end == c.state) {
      EXPECT_EQ(sub_step(me), conditions) << label;
    } else if (c.end == 6) {
      // The step word changes meaning with the state: it held the wait's conditions and has to be
      // reset to 0 for the hunt.
      EXPECT_EQ(sub_step(me), 0u) << label;
      EXPECT_EQ(target(me), enemy) << label;  // the hunt's entry acquired it
    }
  }
}

TEST_F(Machine, AHunterCarryingRaidsAndOneAtItsRetreatHitPointsRetreatsOnlyWithATurret) {
  const uint32_t enemy = unit({.owner = 1});
  struct Case {
    bool carrying;
    int32_t hit_points, retreat;
    uint32_t type_flags;
    uint32_t end;
  };
  // Without a load, a unit retreats when its hit points are at or below the limit and type flag 1
  // is set: 40 against 40 retreats, 41 against 40 does not. The row with -5 needs a signed
  // comparison, and the row with 0x80 shows that another type flag does not count.
  const Case cases[] = {{true, 100, 0, 0, 19}, {false, 40, 40, 1, 21}, {false, 40, 40, 0, 6},
                        {false, 41, 40, 1, 6}, {false, -5, 40, 1, 21}, {false, 40, 40, 0x80, 6}};
  for (const Case& c : cases) {
    place_unit_type(0, {.flags = c.type_flags});
    enter(me, 6);
    // Entering the hunt already acquires the enemy, so the target is cleared to prove that the
    // step finds it again by itself.
    native(units::clearUnitTarget, {me});
    carry(me, c.carrying);
    mem.write_u32(me + u::kHitPoints, static_cast<uint32_t>(c.hit_points));
    mem.write_u32(me + bu::kRetreatHitPoints, static_cast<uint32_t>(c.retreat));
    step(me);
    const std::string label = std::to_string(c.hit_points) + "/" + std::to_string(c.retreat) + " flags " +
                              std::to_string(c.type_flags) + (c.carrying ? " carrying" : "");
    EXPECT_EQ(state(me), c.end) << label;
    if (c.end == 6) {
      EXPECT_EQ(target(me), enemy) << label;
    } else {
      // Raid and retreat both begin at sub-step 1, which shows that their entry actions ran and
      // the state number was not merely overwritten.
      EXPECT_EQ(sub_step(me), 1u) << label;
    }
  }
}

TEST_F(Machine, AFollowerTakesItsOwnersFirstUnitUnlessItFollowsALivePadDrivenUnit) {
  const uint32_t leader = unit({.owner = 0, .flags = u::kPadDriven});  // the head of the owner's list
  enter(me, 5);
  step(me);
  EXPECT_EQ(target(me), leader);
  EXPECT_EQ(target_range(me), 400);
  EXPECT_EQ(target_mode(me), 0);
  // The first step set the deadline to kStart + 300. Ten frames later an unchanged deadline means
  // the leader was kept, while taking it anew would give kStart + 310.
  now(kStart + 10);
  step(me);
  EXPECT_EQ(deadline(me), kStart + 300) << "a live pad-driven leader is kept";
  // This drops the pad-driven flag and leaves the leader alive, so the next step looks for a
  // leader again and renews the deadline.
  mem.write_u32(leader + u::kFlags, u::kAlive);
  step(me);
  EXPECT_EQ(deadline(me), kStart + 310) << "a computer unit is no leader to keep";
  // A point target is not a unit to follow, and the step must leave it in place.
  point_target(me, 1, 2, 3, 0);
  step(me);
  EXPECT_EQ(target_kind(me), tb::kPoint);
  // With the owner's list empty there is nobody to follow: the unit stays in state 5 without a
  // target.
  mem.write_u32(owner + units::player_record::kGroupHeads, 0);
  native(units::clearUnitTarget, {me});
  step(me);
  EXPECT_EQ(target_kind(me), tb::kNone);
  EXPECT_EQ(state(me), 5u);
}

// ---- special abilities --------------------------------------------------------------------

TEST_F(Machine, TheSpecialAbilitiesFireTheirWeaponsOnTimeAndWaitForTheUnitToRecover) {
  // Lists the weapon numbers fired since the test began, in order. The list is not reset between
  // the abilities, so later checks count the earlier shots too.
  auto fired = [&] {
    std::vector<uint32_t> out;
    for (const Seen& s : fire->calls()) {
      EXPECT_EQ(s.a[0], me);
      EXPECT_EQ(s.a[2], 0u);
      out.push_back(s.a[1]);
    }
    return out;
  };
  auto step_at = [&](int32_t frame) {
    now(frame);
    step(me);
  };
  // Weapon 13: 300 frames after the entry, again 150 frames after flag 0x80 clears.
  enter(me, 13);
  step_at(kStart + 299);
  EXPECT_TRUE(fired().empty());
  step_at(kStart + 300);
  EXPECT_EQ(fired(), std::vector<uint32_t>{13});
  // The flag is set after the first shot and holds the unit at sub-step 5. The steps at 400 and
  // 500 must not start the 150-frame wait.
  mem.write_u32(me + u::kFlags, u::kAlive | bu::kNotSeen);
  step_at(kStart + 400);
  step_at(kStart + 500);
  EXPECT_EQ(sub_step(me), 5u);
  mem.write_u32(me + u::kFlags, u::kAlive);
  // This is the first step that finds the flag clear, so the next shot falls due at 600 + 150 =
  // 750, and the step at 749 must still hold fire.
  step_at(kStart + 600);
  step_at(kStart + 749);
  EXPECT_EQ(fired(), std::vector<uint32_t>{13});
  step_at(kStart + 750);
  EXPECT_EQ(fired(), (std::vector<uint32_t>{13, 13}));

  // Weapon 8: 600 frames after the entry, the target and aim dropped first; the fight goes on
  // once flag 0x8 is clear, with the next shot 300 frames later.
  const uint32_t enemy = unit({.owner = 1});
  // The clock is set back before the entry, because the entry computes its first deadline from the
  // current frame: kStart + 600.
  now(kStart);
  enter(me, 11);
  EXPECT_EQ(target(me), enemy);
  step_at(kStart + 599);
  EXPECT_EQ(fired().size(), 2u);
  step_at(kStart + 600);
  EXPECT_EQ(fired().back(), 8u);
  EXPECT_EQ(target_kind(me), tb::kNone);
  EXPECT_EQ(aim_kind(me), ab::kNone);
  // While this flag is set the unit stays at sub-step 3. It takes up its target and aim again in
  // the step that first finds the flag clear.
  mem.write_u32(me + u::kFlags, u::kAlive | u::kVanished);
  step_at(kStart + 650);
  EXPECT_EQ(sub_step(me), 3u);
  mem.write_u32(me + u::kFlags, u::kAlive);
  step_at(kStart + 700);
  EXPECT_EQ(sub_step(me), 2u);
  // The deadline counts from the step that resumed the fight, 700 + 300, and not from the shot at
  // 600.
  EXPECT_EQ(param_b(me), static_cast<uint32_t>(kStart + 1000));
  EXPECT_EQ(target(me), enemy);
  EXPECT_EQ(aim_kind(me), ab::kAuto);

  // State 12 only fights.
  enter(me, 12);
  // The frame stored on entry is long past at the second step, yet the count of shots stays at the
  // three fired earlier.
  for (int32_t t : {kStart, kStart + 5000}) step_at(t);
  EXPECT_EQ(fired().size(), 3u);
  EXPECT_EQ(state(me), 12u);
}

// ---- objectives -------------------------------------------------------------------------------

TEST_F(Machine, ACapturerTakesTheNearestAvailableItemWhileOrderedAndHuntsOtherwise) {
  mem.write_u32(owner + bp::kOrder, bp::kOrderCapture);
  mem.write_u8(owner + bp::kCaptureFlag, 1);
  item(500, 0);
  item(100, 0, 0);  // taken
  item(-200, 0);
  item(200, 0);
  // Of the two at 200 the first in the list is kept.
  uint32_t first_near = 0;
  // The test walks the list with the game's own iterator, since creation order need not be list
  // order. Passing 0 starts the walk, passing a process continues it, and a result of 0 ends it.
  for (uint32_t p = run(units::behaviour::kNextProcessOfKind, {0, wo::kItemKind}); p != 0 && first_near == 0;
       p = run(units::behaviour::kNextProcessOfKind, {p, wo::kItemKind})) {
    if (mem.read_f32(p + wo::kItemPoint) == 200 || mem.read_f32(p + wo::kItemPoint) == -200) first_near = p;
  }
  enter(me, 9);
  step(me);
  EXPECT_EQ(sub_step(me), 2u);
  EXPECT_EQ(target_kind(me), tb::kItem);
  EXPECT_EQ(target(me), first_near);
  EXPECT_EQ(target_range(me), 400);
  EXPECT_EQ(aim_kind(me), ab::kItem);
  EXPECT_EQ(aimed(me), first_near);
  step(me);
  EXPECT_EQ(sub_step(me), 2u);
  // The order still stands, but clearing the flag makes the unit give up the item and return to
  // sub-step 1, with its aim back on automatic.
  mem.write_u8(owner + bp::kCaptureFlag, 0);
  step(me);
  EXPECT_EQ(sub_step(me), 1u);
  EXPECT_EQ(target_kind(me), tb::kNone);
  EXPECT_EQ(aim_kind(me), ab::kAuto);
  // The order changes while the unit goes for an item: it hunts from the next step.
  mem.write_u8(owner + bp::kCaptureFlag, 1);
  // This step picks an item again, so the change of order below reaches the unit in the middle of
  // its approach.
  step(me);
  mem.write_u32(owner + bp::kOrder, bp::kOrderChase);
  step(me);
  EXPECT_EQ(state(me), 6u);
  EXPECT_EQ(sub_step(me), 0u);
}

TEST_F(Machine, AFetcherGoesForTheFirstCountedObjectAndChoosesAgainWhenItChanges) {
  enter(me, 17);
  // With no counted object in the world the fetcher stays at sub-step 1 and keeps looking.
  step(me);
  EXPECT_EQ(sub_step(me), 1u);
  EXPECT_EQ(param_b(me), 0u);
  const uint32_t object = counted(1, 30, 40);
  step(me);
  EXPECT_EQ(sub_step(me), 2u);
  EXPECT_EQ(param_b(me), object);
  // The serial is stored beside the address, because the address alone cannot tell whether the
  // record still belongs to the same process.
  EXPECT_EQ(mem.read_u32(me + bu::kParamC), mem.read_u32(object + pr::kSerial));
  EXPECT_EQ(target_kind(me), tb::kPoint);
  EXPECT_EQ(target(me), game::float_bits(30));
  EXPECT_EQ(target_mode(me), 1);
  step(me);
  EXPECT_EQ(sub_step(me), 2u);
  // A changed serial at the same address looks like a record that was used again for another
  // process. The fetcher must drop its target and choose anew.
  mem.write_u32(object + pr::kSerial, mem.read_u32(object + pr::kSerial) + 1);
  step(me);
  EXPECT_EQ(sub_step(me), 1u);
  EXPECT_EQ(target_kind(me), tb::kNone);
  // Once the unit carries something the fetch is over, and the next step turns it into a raider.
  carry(me, true);
  step(me);
  EXPECT_EQ(state(me), 19u);
}

TEST_F(Machine, AChaserFollowsTheOrdersTargetUntilItCarriesNothingThenFetchesOrHunts) {
  const uint32_t carrier = unit({.owner = 1});
  // An unusual number, so the range check below proves that a chase uses the unit's attack range
  // and not the 400 seen in other states.
  K(me + bu::kAttackRange, 222);
  const uint32_t object = counted(1, 0, 0);
  mem.write_u32(owner + bp::kOrder, bp::kOrderChase);
  mem.write_u32(owner + bp::kOrderTarget, carrier);
  struct Case {
    bool carrier_carries;
    uint32_t object_state;
    uint32_t order;
    uint32_t end;
  };
  // The chase lasts while the target carries. When it no longer does, object state 1 leads to a
  // fetch and object state 2 to a hunt. Under another order the unit hunts, even though the object
  // is in state 1.
  const Case cases[] = {{true, 1, bp::kOrderChase, 18}, {false, 1, bp::kOrderChase, 17},
                        {false, 2, bp::kOrderChase, 6}, {false, 1, bp::kOrderCapture, 6}};
  for (const Case& c : cases) {
    carry(carrier, c.carrier_carries);
    mem.write_u32(object + wo::kCountedState, c.object_state);
    mem.write_u32(owner + bp::kOrder, c.order);
    enter(me, 18);
    step(me);
    EXPECT_EQ(state(me), c.end) << c.carrier_carries << " " << c.object_state << " " << c.order;
    if (c.end == 18) {
      EXPECT_EQ(target(me), carrier);
      EXPECT_EQ(target_range(me), 222);
      EXPECT_EQ(target_mode(me), 1);
    }
  }
  enter(me, 18);
  // The last row left a capture order and a carrier with empty hands, which would mean a hunt. The
  // unit's own load takes precedence and sends it raiding.
  carry(me, true);
  step(me);
  EXPECT_EQ(state(me), 19u);
}

TEST_F(Machine, ARaiderGoesToAnEnemyMarkerAimsAtItWhenClearAndInRangeThenCarriesHome) {
  // Neither marker qualifies, one being its own and the other inactive, so the raid has nowhere to
  // go.
  marker(0, -500, 0);                 // its own
  marker(1, 900, 0, /*active=*/false);  // not active
  enter(me, 19);
  step(me);
  EXPECT_EQ(state(me), 6u) << "no enemy marker: hunting in the same step";
  EXPECT_EQ(sub_step(me), 0u);

  const uint32_t target_marker = marker(1, 400, 0);
  enter(me, 19);
  step(me);
  EXPECT_EQ(sub_step(me), 2u);
  EXPECT_EQ(param_b(me), target_marker);
  EXPECT_EQ(target(me), game::float_bits(400));
  EXPECT_EQ(target_mode(me), 1);

  // The line is cast even though the marker is out of range, and that look sets the time of the
  // next one, 30 frames on.
  const size_t casts = cast->count();
  step(me);  // out of range (400 > 300): looks again in 30 frames
  ASSERT_EQ(cast->count(), casts + 1);
  EXPECT_EQ(cast->last().a[0], me + u::kPosition);
  EXPECT_EQ(cast->last().a[1], target_marker + wo::kMarkerPoint);
  EXPECT_EQ(cast->last().a[2], 0x241009u);
  // From 150 the marker is 250 away and within the range of 300, so what holds the unit back at
  // frame 29 is the timer alone.
  K(me + u::kPosition, 150);
  now(kStart + 29);
  step(me);
  EXPECT_EQ(cast->count(), casts + 1);
  EXPECT_EQ(sub_step(me), 2u);
  // The scripted cast reports a hit. The unit is in range and the look is due, so the blocked line
  // is the one reason left for staying at sub-step 2.
  segment_script = [](uint32_t, uint32_t, uint32_t) { return CastResult{1}; };
  now(kStart + 30);
  step(me);
  EXPECT_EQ(sub_step(me), 2u) << "a blocked line";
  segment_script = nullptr;
  // The blocked look at frame 30 also set the timer, so the next one is due at frame 60.
  now(kStart + 60);
  step(me);
  EXPECT_EQ(sub_step(me), 3u);
  EXPECT_EQ(aim_kind(me), ab::kMarker);
  EXPECT_EQ(aimed(me), target_marker);

  carry(me, true);
  step(me);
  EXPECT_EQ(sub_step(me), 4u);
  step(me);  // the enemy marker is not held: home to its own marker
  EXPECT_EQ(sub_step(me), 5u);
  EXPECT_EQ(target(me), game::float_bits(-500));
  step(me);
  EXPECT_EQ(sub_step(me), 5u);
  // Losing the load on the way home ends the raid in two steps: first sub-step 6, then the hunt.
  carry(me, false);
  step(me);
  EXPECT_EQ(sub_step(me), 6u);
  step(me);
  EXPECT_EQ(state(me), 6u);

  // At a held enemy marker within reach the carrier stays; a held marker is not cast at.
  mem.write_u8(mem.read_u32(target_marker + wo::kMarkerRecord) + wo::kMarkerRecordMode, 7);
  // From 360 the marker at 400 is 40 away, which counts as within reach.
  K(me + u::kPosition, 360);
  enter(me, 19);
  // The entry resets the parameters, so the marker and the sub-step must be written after it to
  // place the unit in the middle of a raid.
  mem.write_u32(me + bu::kParamB, target_marker);
  mem.write_u32(me + bu::kStep, 4);
  step(me);
  EXPECT_EQ(sub_step(me), 4u);
  K(me + u::kPosition, 300);  // 100 away: out of reach
  step(me);
  EXPECT_EQ(sub_step(me), 5u);
  mem.write_u32(me + bu::kStep, 2);
  // Zero is what the entry leaves here, and the first look followed at once from it. The timer
  // therefore cannot explain why no cast is made at the held marker.
  mem.write_u32(me + bu::kParamD, 0);
  const size_t casts_held = cast->count();
  step(me);
  EXPECT_EQ(cast->count(), casts_held);
  mem.write_u32(target_marker + wo::kMarkerActive, 0);
  step(me);
  EXPECT_EQ(sub_step(me), 1u) << "the marker is gone";
}

TEST_F(Machine, ARetreaterGoesForRepairsAndIsMendedByTheGameMode) {
  const uint32_t repair = scratch(8);
  K(repair, 250);
  // The owner's record holds the address of the repair point, not its coordinates.
  mem.write_u32(owner + bp::kRepairPoint, repair);
  enter(me, 21);
  step(me);
  EXPECT_EQ(sub_step(me), 2u);
  EXPECT_EQ(target(me), game::float_bits(250));
  EXPECT_EQ(target_range(me), 100);
  EXPECT_EQ(target_mode(me), 1);

  const uint32_t threat = unit({.owner = 1});
  // The enemy's bit is set both in the shared priority mask and in the unit's own contact mask,
  // which together make it a threat to the retreater.
  mem.write_u32(units::awareness::kPriorityMask, mem.read_u32(threat + u::kSlotBit));
  mem.write_u32(me + bu::kContactMask, mem.read_u32(threat + u::kSlotBit));
  step(me);
  EXPECT_EQ(sub_step(me), 2u) << "a threat, not yet there";
  // On arrival with a threat present the unit skips sub-step 3, where the mending happens, and
  // goes straight to 4. Without contacts the same arrival leads to 3.
  mem.write_u8(me + bu::kBehaviourFlags, bu::kWithinRange);
  step(me);
  EXPECT_EQ(sub_step(me), 4u);
  mem.write_u32(me + bu::kStep, 2);
  mem.write_u32(me + bu::kContactMask, 0);
  step(me);
  EXPECT_EQ(sub_step(me), 3u);

  struct Case {
    int32_t mode, retreat, hit_points;
    int32_t want_retreat, want_hit_points;
  };
  // Modes 3 and -1 halve the retreat limit and leave the hit points: 41 becomes 20, and -3 becomes
  // -1, so the division rounds towards zero where an arithmetic shift would give -2. Modes 7 and
  // 14 restore the full 100 hit points and keep the limit. Mode 15 changes neither.
  const Case cases[] = {{3, 41, 30, 20, 30},  {-1, -3, 30, -1, 30}, {7, 41, 30, 41, 100},
                        {14, 41, 30, 41, 100}, {15, 41, 30, 41, 30}};
  for (const Case& c : cases) {
    mem.write_u32(units::behaviour::kGameMode, static_cast<uint32_t>(c.mode));
    mem.write_u32(me + bu::kRetreatHitPoints, static_cast<uint32_t>(c.retreat));
    mem.write_u32(me + u::kHitPoints, static_cast<uint32_t>(c.hit_points));
    // Sub-step 3 is forced for each row because mending runs once and moves the unit on to
    // sub-step 4.
    mem.write_u32(me + bu::kStep, 3);
    step(me);
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(me + bu::kRetreatHitPoints)), c.want_retreat) << c.mode;
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(me + u::kHitPoints)), c.want_hit_points) << c.mode;
    EXPECT_EQ(sub_step(me), 4u);
  }
  // The unit is still at sub-step 4 from the last row, and one more step sends it back to the
  // hunt.
  step(me);
  EXPECT_EQ(state(me), 6u);
}

}  // namespace states_test
}  // namespace
