// The behaviour step through the real controller; the target setters and the target point; the
// tracking's within-range and visible events and its casts; the enemy choice; the no-progress
// detour with the frames spent moving away; the aim update.
#include <gtest/gtest.h>

#include <vector>

#include "game/hooks.h"
#include "tests/game/units/states_world.h"

namespace {
namespace targets_test {

using namespace behaviourtest;
namespace pr = game::process_record;

// Places players, units and objects in emulated memory, calls the routine under test on one unit,
// and reads back its target block, aim block, event bits and state. Lines of sight are scripted:
// segment_script answers the casts and the cast recorder shows whether one was made and with which
// arguments. Since the fixture gives the setters different constants, the best distance or aim
// constant left behind tells which routine wrote the block last. The tables run on one unit from
// top to bottom, and in the target point test and the enemy choice a step builds on what the step
// before it left, so reordering those changes their meaning.
uint32_t serial_of_unit(gametest::GameWorld& w, uint32_t unit) {
  return w.mem.read_u32(w.mem.read_u32(unit + u::kProcess) + pr::kSerial);
}

// ---- through the controller -------------------------------------------------------------------

TEST_F(StatesTest, TheControllersTurnRunsTheStepAndAnAmbusherTurnsOnTheEnemyItSees) {
  // The order step is replaced by a fake, so the change of state checked below cannot come from
  // orders.
  fake(units::kPlayerOrderStep, "func_80086A20");
  native(units::buildUnitPairTable);
  K(units::awareness::kContactRange, 100);
  place_player(0, {.team = 1});
  place_player(1, {.team = 2});
  mem.write_u8(units::behaviour::kPlayerCount, 2);
  const uint32_t ambusher = unit({.owner = 0, .x = 0, .range = 800});
  const uint32_t enemy = unit({.owner = 1, .x = 600, .flags = u::kPadDriven, .range = 800});
  // The aim takes its position from the enemy's aim point, so this 600 is what aim_x has to return
  // at the end.
  aim_point_at(enemy, 600, 0);
  enter(ambusher, 7);
  ASSERT_NE(start_controller(), 0u);

  // Player 0's entry, player 1's, the controller's slot, then player 0's first unit.
  for (int frame = 0; frame < 4; ++frame) update();
  EXPECT_EQ(mem.read_u32(ambusher + bu::kSightMask), mem.read_u32(enemy + u::kSlotBit));  // the scan saw it
  // The ambusher entered state 7, and its own turn in the controller moves it to state 6 at
  // sub-step 0. Nothing in the test calls the step directly, so this also shows that the
  // controller reaches it.
  EXPECT_EQ(state(ambusher), 6u);
  EXPECT_EQ(sub_step(ambusher), 0u);
  EXPECT_EQ(target_kind(ambusher), tb::kUnit);
  EXPECT_EQ(target(ambusher), enemy);
  // Only the visible bit is checked. The mask leaves the other event bits open.
  EXPECT_EQ(events(ambusher) & bu::kVisible, bu::kVisible);
  EXPECT_EQ(aim_kind(ambusher), ab::kEnemy);
  EXPECT_EQ(aimed(ambusher), enemy);
  EXPECT_EQ(aim_valid(ambusher), 1);
  EXPECT_FLOAT_EQ(aim_x(ambusher), 600);
}

// ---- the target block -------------------------------------------------------------------------

TEST_F(StatesTest, EverySetterStartsTheProgressAfreshWithItsOwnBestDistance) {
  place_player(0, {.team = 1});
  const uint32_t me = unit({.owner = 0});
  const uint32_t other = unit({.owner = 0, .x = 50});
  const uint32_t thing = item(10, 20);
  const uint32_t p = scratch(8);
  K(p, 30);
  K(p + 4, 40);
  struct Case {
    const char* label;
    std::function<void()> set;
    float best;
    uint8_t kind;
    uint32_t target, serial;
  };
  // Clearing a target sets the kind to none and zeroes the serial but leaves the old target word,
  // so the 0xAAAA of the fill must survive. A unit target stores the serial of the unit's process,
  // while the item and the unobstructed point store 0. A point has no object to refer to: its x
  // goes into the target word itself as float bits, hence the bits of 30 there.
  const Case cases[] = {
      {"clearUnitTarget", [&] { native(units::clearUnitTarget, {me}); }, kClearBest, tb::kNone, 0xAAAA, 0},
      {"setUnitTarget", [&] { unit_target(me, other, 250, 1); }, kUnitBest, tb::kUnit, other, serial_of_unit(*this, other)},
      {"setItemTarget", [&] { native(units::setItemTarget, {me, thing, game::float_bits(250), 1}); }, kItemBest, tb::kItem,
       thing, 0},
      {"setPointTarget", [&] { native(units::setPointTarget, {me, p, game::float_bits(250), 1}); }, kPointBest,
       tb::kPoint, game::float_bits(30), 0},
  };
  for (const Case& c : cases) {
    now(kStart + 7);
    const uint32_t block = me + bu::kTargetBlock;
    // The block is filled with values that no setter writes, so a field that a setter forgets
    // cannot pass by still holding the previous case's result.
    words(block, {0x1234, 0x5555, 0x1234, 0, 0x09090000, 0xAAAA});  // range, serial, best, deadline, mode+kind, target
    mem.write_u8(me + bu::kBehaviourFlags, 0x0F);
    c.set();
    EXPECT_EQ(best(me), c.best) << c.label;
    // The deadline counts from the current frame: set at 1007, it must read 1307.
    EXPECT_EQ(deadline(me), kStart + 7 + 300) << c.label;
    EXPECT_EQ(events(me), 0x0E) << c.label;  // within range cleared, the rest kept
    EXPECT_EQ(target_kind(me), c.kind) << c.label;
    EXPECT_EQ(target(me), c.target) << c.label;
    EXPECT_EQ(mem.read_u32(block + tb::kSerial), c.serial) << c.label;
    // Range and mode are checked only where the setter takes them as arguments, which
    // clearUnitTarget does not.
    if (c.kind != tb::kNone) {
      EXPECT_EQ(target_range(me), 250) << c.label;
      EXPECT_EQ(target_mode(me), 1) << c.label;
    }
  }
  // This relies on the point setter being the last case: its y of 40 is still in the block, next
  // to the x kept in the target word.
  EXPECT_FLOAT_EQ(mem.read_f32(me + bu::kTargetBlock + tb::kPointY), 40);
  // resetTargetBlock works on any block and leaves the events alone.
  const uint32_t block = scratch(0x20);
  native(units::resetTargetBlock, {block});
  EXPECT_EQ(mem.read_f32(block + tb::kBest), kResetBest);
  EXPECT_EQ(mem.read_u32(block + tb::kDeadline), static_cast<uint32_t>(kStart + 7 + 300));
}

// Setting a point target casts once from the point to the unit and may keep the serial of the
// object in the way. The cleanup of an old serial matters as much: the rows that expect 0 follow
// one that stored 0x77, so the setter has to write the zero itself.
TEST_F(StatesTest, APointTargetRemembersTheOwnerOfAnObstacleThatStopsPlanning) {
  place_player(0, {.team = 1});
  const uint32_t me = unit({.owner = 0, .zone = 2});
  const uint32_t wall = place_process(30);
  mem.write_u32(wall + pr::kSerial, 0x77);
  struct Case {
    CastResult cast;
    uint32_t serial;
  };
  // The serial is kept only if all three cast values agree: the first is nonzero, the second names
  // an object and the third is 7. The first row meets all three and yields 0x77; each later row
  // changes exactly one of them and must yield 0.
  const Case cases[] = {{{1, wall, 7}, 0x77}, {{1, wall, 3}, 0}, {{0, wall, 7}, 0}, {{1, 0, 7}, 0}};
  for (const Case& c : cases) {
    segment_script = [&](uint32_t, uint32_t, uint32_t) { return c.cast; };
    point_target(me, 5, 6, 100, 0);
    EXPECT_EQ(mem.read_u32(me + bu::kTargetBlock + tb::kSerial), c.serial) << c.cast.side << " " << c.cast.hit;
    const Seen s = cast->last();
    EXPECT_EQ(s.a[1], me + u::kPosition);  // from the point to the unit
    EXPECT_EQ(s.a[2], 0x87007u);
    // This is the zone the unit was created with, so the cast runs in the unit's own zone.
    EXPECT_EQ(s.a[3], 2u);
    EXPECT_EQ(s.stack[1], mem.read_u32(me + u::kProcess));
  }
}

// targetPoint returns the address of the position to go for, or 0 when the target no longer
// counts. Callers therefore get live memory, such as the other unit's aim point, and have to be
// ready for 0.
TEST_F(StatesTest, TheTargetPointIsThereOnlyWhileTheTargetIsAlive) {
  place_player(0, {.team = 1});
  const uint32_t me = unit({.owner = 0});
  const uint32_t other = unit({.owner = 0});
  const uint32_t thing = item(1, 2);
  const uint32_t not_an_item = place_process(27);
  struct Case {
    const char* label;
    std::function<void()> set;
    uint32_t point;
  };
  // The rows depend on their order. The three after the live unit keep its target and only
  // overwrite that unit's flags, and the taken item is the item of the row before. For a point the
  // result is the address of the target word, because the coordinates are stored in the block
  // itself. An object of another kind is accepted by setItemTarget but gives no point.
  const Case cases[] = {
      {"live unit", [&] { unit_target(me, other, 1, 0); }, other + u::kAimPoint},
      {"unseen unit", [&] { mem.write_u32(other + u::kFlags, u::kAlive | bu::kNotSeen); }, 0},
      {"destroyed unit", [&] { mem.write_u32(other + u::kFlags, u::kAlive | u::kVanished); }, 0},
      {"dead unit", [&] { mem.write_u32(other + u::kFlags, 0); }, 0},
      {"point", [&] { point_target(me, 1, 1, 1, 0); }, me + bu::kTargetBlock + tb::kTarget},
      {"item", [&] { native(units::setItemTarget, {me, thing, 0, 0}); }, thing + wo::kItemPoint},
      {"taken item", [&] { mem.write_u16(thing + wo::kItemAvailable, 0); }, 0},
      {"not an item", [&] { native(units::setItemTarget, {me, not_an_item, 0, 0}); }, 0},
      {"none", [&] { native(units::clearUnitTarget, {me}); }, 0},
  };
  for (const Case& c : cases) {
    c.set();
    EXPECT_EQ(native(units::targetPoint, {me}), c.point) << c.label;
  }
}

// ---- tracking -------------------------------------------------------------------------------

TEST_F(StatesTest, APointTargetNeedingSightIsNeverReachedWithoutAMarkerAim) {
  place_player(0, {.team = 1});
  const uint32_t me = unit({.owner = 0});
  const uint32_t flag = marker(0, 0, 0);
  enum Aim { kAuto, kNone, kMarkerValid, kMarkerInvalid };
  struct Case {
    uint32_t mode;
    Aim aim;
    float distance;
    uint8_t events;
  };
  // Bit 0x01 is within range and 0x02 is visible, with a range of 500. In mode 1 being near is not
  // enough, the point must be visible too, and only a valid marker aim makes it so: at 100 that
  // gives 0x03, at 1000 just 0x02. In mode 0 distance alone decides, so 100 gives 0x01 with an
  // automatic aim.
  const Case cases[] = {
      {1, kAuto, 100, 0},   {1, kAuto, 1000, 0},  {1, kNone, 100, 0},          {1, kMarkerInvalid, 100, 0},
      {0, kAuto, 100, 0x01}, {0, kAuto, 1000, 0}, {1, kMarkerValid, 100, 0x03}, {1, kMarkerValid, 1000, 0x02},
  };
  for (const Case& c : cases) {
    point_target(me, c.distance, 0, 500, c.mode);
    if (c.aim == kNone) native(units::aimNone, {me});
    if (c.aim == kAuto) native(units::aimAuto, {me});
    if (c.aim != kAuto && c.aim != kNone) native(units::aimAtObject, {me, flag});
    // aimAtObject marks the aim valid for an active marker, so the invalid case has to clear the
    // byte afterwards.
    if (c.aim == kMarkerInvalid) mem.write_u8(me + bu::kAimBlock + ab::kValid, 0);
    // Counted after point_target, because that setter makes a cast of its own which must not be
    // charged to the tracking.
    const size_t casts_before = cast->count();
    for (int i = 0; i < 3; ++i) {
      // Both tracked bits are set before every pass, so tracking has to clear them itself when
      // they do not apply. Bit 0x04 is not its business and must stay. Three passes show that the
      // answer does not change with repetition.
      mem.write_u8(me + bu::kBehaviourFlags, 0x07);
      track(me);
      EXPECT_EQ(events(me), 0x04 | c.events) << c.mode << " " << c.aim << " " << c.distance;
    }
    EXPECT_EQ(cast->count(), casts_before) << "no cast decides a point's sight";
  }
}

// The sight mask is asked first: a target whose slot bit is in it is visible without a cast,
// whichever team it is on. Outside the mask a teammate gets one cast and an enemy gets none, so an
// enemy cannot become visible here even with a clear line.
TEST_F(StatesTest, AUnitTargetOutOfSightIsSeenByTheCastOnlyWhenItIsOnTheOwnTeam) {
  place_player(0, {.team = 1});
  place_player(1, {.team = 1});
  place_player(2, {.team = 2});
  const uint32_t me = unit({.owner = 0, .zone = 3});
  const uint32_t friend_unit = unit({.owner = 1, .zone = 3});
  const uint32_t enemy = unit({.owner = 2, .zone = 3});
  struct Case {
    const char* label;
    uint32_t target;
    bool in_sight;
    uint32_t mode;
    uint32_t hit;
    float distance;
    uint8_t events;
    bool casts;
  };
  // In these rows a hit of 1 blocks the line and 0 leaves it clear. The blocked friend in mode 0
  // is still within range (0x01), since that mode does not need sight. The clear friend at 1000
  // lies beyond the range of 500, so it is visible only (0x02). The enemy in sight has a blocked
  // line on purpose: the mask wins and the script is not consulted.
  const Case cases[] = {
      {"friend, blocked, mode 1", friend_unit, false, 1, 1, 100, 0, true},
      {"friend, blocked, mode 0", friend_unit, false, 0, 1, 100, 0x01, true},
      {"friend, clear, near", friend_unit, false, 1, 0, 100, 0x03, true},
      {"friend, clear, far", friend_unit, false, 1, 0, 1000, 0x02, true},
      {"friend in the sight mask", friend_unit, true, 1, 1, 100, 0x03, false},
      {"enemy out of sight, mode 1", enemy, false, 1, 0, 100, 0, false},
      {"enemy out of sight, mode 0", enemy, false, 0, 0, 100, 0x01, false},
      {"enemy in sight", enemy, true, 1, 1, 1000, 0x02, false},
  };
  for (const Case& c : cases) {
    aim_point_at(c.target, c.distance, 0);
    unit_target(me, c.target, 500, c.mode);
    mem.write_u32(me + bu::kSightMask, c.in_sight ? mem.read_u32(c.target + u::kSlotBit) : 0);
    segment_script = [&](uint32_t, uint32_t, uint32_t) { return CastResult{c.hit}; };
    const size_t casts_before = cast->count();
    track(me);
    EXPECT_EQ(events(me), c.events) << c.label;
    // The test stops here on a mismatch, because last() below would otherwise describe the cast of
    // an earlier case.
    ASSERT_EQ(cast->count(), casts_before + (c.casts ? 1 : 0)) << c.label;
    if (!c.casts) continue;
    const Seen s = cast->last();
    EXPECT_EQ(s.a[0], me + u::kPosition) << c.label;
    EXPECT_EQ(s.a[1], c.target + u::kAimPoint) << c.label;
    EXPECT_EQ(s.a[2], 0x2C7007u) << c.label;
    EXPECT_EQ(s.a[3], 3u) << c.label;
  }
  // A target that is gone is dropped.
  mem.write_u32(enemy + u::kFlags, u::kAlive | u::kVanished);
  unit_target(me, enemy, 500, 0);
  mem.write_u8(me + bu::kBehaviourFlags, 0x03);
  track(me);
  EXPECT_EQ(target_kind(me), tb::kNone);
  // Tracking leaves 2.0e6 when it drops a target, not the 4.0e6 of clearUnitTarget, so the two
  // ways of losing a target can be told apart.
  EXPECT_EQ(best(me), kNoPointBest);
  EXPECT_EQ(events(me), 0);
}

// Unlike an enemy unit, an item is cast at, and with a different mask from those used for units
// and points. At 100 with a range of 500 and a clear line both events are set. Once the item's
// available count is 0, the next tracking pass drops the target and clears them.
TEST_F(StatesTest, AnItemTargetIsCastAtWithTheItemMaskAndDroppedOnceTaken) {
  place_player(0, {.team = 1});
  const uint32_t me = unit({.owner = 0});
  const uint32_t thing = item(100, 0);
  native(units::setItemTarget, {me, thing, game::float_bits(500), 1});
  track(me);
  EXPECT_EQ(cast->last().a[2], 0x287007u);
  EXPECT_EQ(cast->last().a[1], thing + wo::kItemPoint);
  EXPECT_EQ(events(me), 0x03);
  mem.write_u16(thing + wo::kItemAvailable, 0);
  track(me);
  EXPECT_EQ(target_kind(me), tb::kNone);
  EXPECT_EQ(events(me), 0);
}

// ---- the enemy choice -------------------------------------------------------------------------

TEST_F(StatesTest, AnEnemyTargetIsKeptWhenPadDrivenElseTheFirstOtherTeamPlayerDecides) {
  place_player(0, {.team = 1});
  place_player(1, {.team = 1});
  place_player(2, {.team = 2});
  place_player(3, {.team = 3});
  place_player(4, {.team = 4});
  const uint32_t me = unit({.owner = 0, .zone = 1});
  // An acquired target takes its range from this field, so the odd value 321 can be recognised in
  // the target block.
  K(me + bu::kAttackRange, 321);
  const uint32_t ally = unit({.owner = 1, .zone = 1});
  const uint32_t far_away = unit({.owner = 2, .zone = 2});
  const uint32_t computer3 = unit({.owner = 3, .zone = 1});
  const uint32_t pad3 = unit({.owner = 3, .zone = 1, .flags = u::kPadDriven});
  const uint32_t last = unit({.owner = 4, .zone = 1});
  // Every call gets a frame of its own, so the deadline tells whether that call set the target
  // afresh or left it alone.
  auto acquire = [&](int32_t frame) {
    now(frame);
    native(units::acquireEnemyTarget, {me});
  };

  // The starting target is an enemy that is not pad-driven, so it is not kept and the search has
  // to run.
  unit_target(me, last, 1, 0);
  const size_t before = gametest::calls().size();
  acquire(kStart + 1);
  EXPECT_EQ(target(me), pad3);  // player 2's only unit is in another zone
  EXPECT_EQ(target_range(me), 321);
  EXPECT_EQ(target_mode(me), 1);
  std::vector<std::pair<uint32_t, uint32_t>> asked;  // player index, required flags
  for (size_t i = before; i < gametest::calls().size(); ++i) {
    const Seen& s = gametest::calls()[i];
    // The call log is shared by the recorders, so only the unit searches are picked out.
    if (s.name != units::kNextPlayerUnitMatching.name) continue;
    asked.emplace_back((s.a[0] - units::player_record::kTable) / units::player_record::kBytes, s.a[2]);
    EXPECT_EQ(s.a[3], bu::kNotSeen);
    EXPECT_EQ(s.stack[0], me);
  }
  // Each player of another team is asked first for a unit with flags 3, alive and pad-driven, and
  // then for one that is merely alive. Player 1 is skipped as a teammate, player 2 fails both
  // searches because of the zone, and player 3 answers the first one. The search ends there, so
  // player 4 is not asked.
  EXPECT_EQ(asked, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 3}, {2, 1}, {3, 3}}));

  acquire(kStart + 2);  // pad-driven: kept as it is
  EXPECT_EQ(target(me), pad3);
  // The frame is 1002 but the deadline is still 1301 from the call before, which proves that the
  // kept target was not set again.
  EXPECT_EQ(deadline(me), kStart + 1 + 300);

  mem.write_u32(pad3 + u::kFlags, u::kAlive | u::kPadDriven | bu::kNotSeen);
  acquire(kStart + 3);
  // With the pad-driven unit unseen, player 3's first search finds nothing and the second returns
  // the computer's unit.
  EXPECT_EQ(target(me), computer3);

  // Now that player 2 has a unit in the zone, it comes before player 3: the order of the players
  // decides, and the current target gets no preference because it is not pad-driven.
  mem.write_u8(far_away + u::kZone, 1);
  acquire(kStart + 4);
  EXPECT_EQ(target(me), far_away);

  // The same unit will be found again, so the target word cannot show a fresh start. The spoiled
  // best distance can, as it must return to 6.0e6.
  K(me + bu::kTargetBlock + tb::kBest, 9);
  acquire(kStart + 5);  // found again: set afresh
  EXPECT_EQ(target(me), far_away);
  EXPECT_EQ(deadline(me), kStart + 5 + 300);
  EXPECT_EQ(best(me), kUnitBest);

  unit_target(me, ally, 1, 0);  // an ally is no enemy target
  acquire(kStart + 6);
  EXPECT_EQ(target(me), far_away);

  // The pad-driven unit is still marked unseen, so these three were the last candidates. Finding
  // no one clears the target and the within-range bit but keeps the visible bit, hence 0x02 below.
  for (uint32_t e : {far_away, computer3, last}) mem.write_u32(e + u::kFlags, 0);
  mem.write_u8(me + bu::kBehaviourFlags, 0x03);
  acquire(kStart + 7);
  EXPECT_EQ(target_kind(me), tb::kNone);
  EXPECT_EQ(best(me), kNoEnemyBest);
  EXPECT_EQ(deadline(me), kStart + 7 + 300);
  EXPECT_EQ(events(me), 0x02);
}

// ---- no progress ------------------------------------------------------------------------------

TEST_F(StatesTest, NoProgressFor300FramesSendsTheUnitOnADetourAndMovingAwayPostponesIt) {
  Recorder& detour = fake_hook(units::setDetour, "setDetour");
  uint32_t whole_frames_key = 0;
  // Stands in for the frame counting: it notes the key it was given and answers 5 in v1, so a
  // single call postpones the deadline by exactly 5 frames.
  fake_hook(game::accumulate_whole_frames_hook, "accumulate").does([&](uint8_t*, quorl_context* ctx) {
    whole_frames_key = quorl::arg_u32(ctx, quorl::r_s0 + 4);
    quorl::set_gpr_s32(ctx, quorl::r_v1, 5);
  });
  place_player(0, {.team = 1});
  const uint32_t me = unit({.owner = 0});
  struct Case {
    uint32_t state, back;  // back 0: no detour
  };
  // States 6, 17 and 21 detour and come back to 6, while 12 and 9 come back to themselves. States
  // 5 and 20 do not detour, though their deadline is renewed all the same.
  const Case cases[] = {{6, 6}, {17, 6}, {21, 6}, {12, 12}, {9, 9}, {5, 0}, {20, 0}};
  for (const Case& c : cases) {
    // The state is written straight into the record, as enter() would run its entry action. The
    // 0xCAFE in the sub-step then shows whether the later switch to state 24 ran one.
    mem.write_u32(me + u::kBehaviourState, c.state);
    mem.write_u32(me + bu::kStep, 0xCAFE);
    K(me + u::kPrevious, 0);
    now(kStart);
    point_target(me, 1000, 0, 10, 1);  // needs sight it never gets
    track(me);
    EXPECT_EQ(best(me), 1000);
    const size_t detours = detour.count();
    // The deadline is 1300, so standing still at frames 1100 and 1299 must have no effect yet.
    for (int32_t t : {kStart + 100, kStart + 299}) {
      now(t);
      track(me);
    }
    // With a previous x of 900 the unit was 100 from the target and is now 1000 away. At frame
    // 1300, when the deadline falls due, that moves it to 1305 instead of starting a detour.
    K(me + u::kPrevious, 900);  // was nearer: moving away
    now(kStart + 300);
    track(me);
    EXPECT_EQ(deadline(me), kStart + 305) << c.state;
    EXPECT_EQ(whole_frames_key, me + bu::kTargetBlock);
    K(me + u::kPrevious, 0);
    // One frame before the postponed deadline nothing may happen. At 1305 it is reached, and the
    // next one is 1305 + 300 = 1605.
    now(kStart + 304);
    track(me);
    EXPECT_EQ(detour.count(), detours) << c.state;
    now(kStart + 305);
    track(me);
    EXPECT_EQ(deadline(me), kStart + 605) << c.state;
    if (c.back == 0) {
      EXPECT_EQ(detour.count(), detours) << c.state;
      EXPECT_EQ(state(me), c.state);
      continue;
    }
    ASSERT_EQ(detour.count(), detours + 1) << c.state;
    EXPECT_EQ(state(me), 24u) << c.state;
    EXPECT_EQ(sub_step(me), 0xCAFEu) << "no entry action runs";
    const Seen s = detour.last();
    EXPECT_EQ(s.a[0], me);
    EXPECT_EQ(s.a[1], c.back) << c.state;
    EXPECT_EQ(game::bits_float(s.a[2]), 1000.0f);
    EXPECT_EQ(s.a[3], me + bu::kTargetBlock + tb::kTarget);
  }
  // Any step nearer is progress.
  now(kStart + 400);
  // The distance falls from 1000 to 990, below the best so far, so the best distance follows and
  // the deadline restarts at 1400 + 300 = 1700. The target is still the one from the last case.
  K(me + u::kPosition, 10);
  track(me);
  EXPECT_EQ(best(me), 990);
  EXPECT_EQ(deadline(me), kStart + 700);
  // A stuck detour goes back to the state it saved.
  mem.write_u32(me + u::kBehaviourState, 24);
  // setDetour is a fake in this test, so the state to return to is put in place by hand.
  mem.write_u32(me + bu::kParamB, 9);
  native(units::func_80086190, {me, me + bu::kTargetBlock + tb::kTarget});
  EXPECT_EQ(state(me), 9u);
  EXPECT_EQ(sub_step(me), 1u);  // state 9's entry ran
}

// ---- the aim update ---------------------------------------------------------------------------

TEST_F(StatesTest, TheAimFollowsWhatTheUnitSeesPriorityUnitsFirst) {
  place_player(0, {.team = 1});
  place_player(1, {.team = 2});
  const uint32_t me = unit({.owner = 0});
  uint32_t e[4] = {};
  for (int i = 1; i <= 3; ++i) {
    e[i] = unit({.owner = 1, .x = 100.0f * i});
    aim_point_at(e[i], 100.0f * i, 0);
  }
  auto bit = [&](int i) { return mem.read_u32(e[i] + u::kSlotBit); };
  // Only the third unit has priority. It is also the farthest, so choosing it cannot be mistaken
  // for choosing the nearest.
  mem.write_u32(units::awareness::kPriorityMask, bit(3));
  const uint32_t gun = place_process(wo::kArmedKind);
  mem.write_u32(gun + pr::kSerial, 5);
  K(gun + wo::kArmedX, 77);
  const uint32_t flag = marker(1, 44, 0);
  const uint32_t thing = item(55, 0);
  enum Setup { kPlain, kThirdDead, kTiedGun, kMeDestroyed, kHeldMarker };
  struct Case {
    const char* label;
    uint8_t kind;
    uint32_t aimed, sight, noticed;
    Setup setup;
    uint8_t want_kind;
    uint32_t want_aimed;
    uint8_t valid;
    float x;  // 0: not checked
  };
  // An aimed enemy still in the sight mask is kept even with a priority unit in view; once it
  // leaves, unit 3 is chosen before unit 2. A set bit is not enough, as a dead priority unit is
  // passed over for unit 2. Marker and item aims hold while enemies are in sight, but a marker
  // whose record mode is 7 gives way to them. Falling back to automatic changes the kind and
  // leaves the old aimed word, hence e[1] in those rows.
  const Case cases[] = {
      {"automatic, nothing to see", ab::kAuto, 0, 0, 0, kPlain, ab::kAuto, 0, 0, 0},
      {"aimed unit left the mask", ab::kEnemy, e[1], bit(2) | bit(3), 0, kPlain, ab::kPriorityEnemy, e[3], 1, 300},
      {"aimed unit still seen", ab::kEnemy, e[1], bit(1) | bit(3), 0, kPlain, ab::kEnemy, e[1], 1, 100},
      {"dead priority unit", ab::kPriorityEnemy, e[3], bit(3) | bit(2), 0, kThirdDead, ab::kEnemy, e[2], 1, 200},
      {"noticed armed object", ab::kAuto, 0, 0, gun, kPlain, ab::kArmedObject, gun, 1, 77},
      {"armed object tied to a unit", ab::kAuto, 0, 0, gun, kTiedGun, ab::kAuto, 0, 0, 0},
      {"enemy gone, nothing seen", ab::kEnemy, e[1], 0, 0, kPlain, ab::kAuto, e[1], 0, 0},
      {"the unit itself destroyed", ab::kEnemy, e[1], bit(1), 0, kMeDestroyed, ab::kAuto, e[1], 0, 0},
      {"marker", ab::kMarker, flag, bit(1), 0, kPlain, ab::kMarker, flag, 1, 44},
      {"held marker", ab::kMarker, flag, bit(2), 0, kHeldMarker, ab::kEnemy, e[2], 1, 200},
      {"item", ab::kItem, thing, bit(1), 0, kPlain, ab::kItem, thing, 1, 55},
      {"no aim", ab::kNone, 0, bit(1), 0, kPlain, ab::kNone, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Everything a setup can change is rewritten for every case, so these rows do not depend on
    // each other.
    mem.write_u32(e[3] + u::kFlags, c.setup == kThirdDead ? 0 : u::kAlive);
    mem.write_u32(gun + wo::kArmedTiedUnit, c.setup == kTiedGun ? e[1] : 0);
    mem.write_u32(me + u::kFlags, c.setup == kMeDestroyed ? u::kAlive | u::kVanished : u::kAlive);
    mem.write_u8(mem.read_u32(flag + wo::kMarkerRecord) + wo::kMarkerRecordMode, c.setup == kHeldMarker ? 7 : 0);
    if (c.kind == ab::kMarker) native(units::aimAtObject, {me, flag});
    if (c.kind == ab::kItem) native(units::aimAtItem, {me, thing});
    if (c.kind == ab::kAuto) native(units::aimAuto, {me});
    if (c.kind == ab::kNone) native(units::aimNone, {me});
    // No setter is used for the enemy kinds: aimAuto cleans the block and the kind is then forced.
    // The aimed word follows below for all kinds.
    if (c.kind == ab::kEnemy || c.kind == ab::kPriorityEnemy) {
      native(units::aimAuto, {me});
      mem.write_u8(me + bu::kAimBlock + ab::kKind, c.kind);
    }
    mem.write_u32(me + bu::kAimBlock + ab::kAimed, c.aimed);
    K(me + bu::kAimBlock + ab::kConstant, 99);  // rewritten only when the aim falls back to automatic
    mem.write_u32(me + bu::kSightMask, c.sight);
    mem.write_u32(me + u::kShotBy, c.noticed);
    update_aim(me);
    EXPECT_EQ(aim_kind(me), c.want_kind) << c.label;
    EXPECT_EQ(aimed(me), c.want_aimed) << c.label;
    EXPECT_EQ(aim_valid(me), c.valid) << c.label;
    if (c.x != 0) {
      EXPECT_FLOAT_EQ(aim_x(me), c.x) << c.label;
    }
    // A valid aim hands out the address of the aim block, an invalid one 0, so aimPoint must agree
    // with the valid byte.
    EXPECT_EQ(native(units::aimPoint, {me}), c.valid ? me + bu::kAimBlock : 0) << c.label;
    const bool fell_back = c.want_kind == ab::kAuto && c.kind != ab::kAuto;
    EXPECT_EQ(aim_constant(me), fell_back ? kAutoAim : 99.0f) << c.label;
    // This applies to the row with the tied object: it was noticed but gives no aim, so the update
    // has to clear the field that named it.
    if (c.noticed != 0 && !c.valid) {
      EXPECT_EQ(mem.read_u32(me + u::kShotBy), 0u) << "an armed object that cannot be shot is forgotten";
    }
  }
}

TEST_F(StatesTest, AnArmedObjectIsAttackableOnlyWhenFreeAndNotInStatesOneOrThree) {
  const uint32_t gun = place_process(wo::kArmedKind);
  const uint32_t other = place_process(15);
  struct Case {
    uint32_t object, serial, tied;
    uint8_t state;
    uint32_t want;
  };
  // The first two rows are the accepted ones, in states 0 and 2. The others each break one
  // condition: state 1, state 3, a serial of 0, a tied unit, another kind of object, and no object
  // at all, which must answer 0.
  const Case cases[] = {{gun, 5, 0, 0, 1}, {gun, 5, 0, 2, 1}, {gun, 5, 0, 1, 0}, {gun, 5, 0, 3, 0},
                        {gun, 0, 0, 0, 0}, {gun, 5, 0x801AD128, 0, 0}, {other, 5, 0, 0, 0}, {0, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    // The null row has no object to prepare; writing its fields would land at bare offsets from
    // address 0.
    if (c.object != 0) {
      mem.write_u32(c.object + pr::kSerial, c.serial);
      mem.write_u32(c.object + wo::kArmedTiedUnit, c.tied);
      mem.write_u8(c.object + wo::kArmedState, c.state);
    }
    // The plus sign prints the state as a number, since a uint8_t would be written as a character.
    EXPECT_EQ(native(units::armedObjectAttackable, {c.object}), c.want) << c.serial << " " << c.tied << " " << +c.state;
  }
}

TEST_F(StatesTest, TheAimSettersClearTheBurstAndSetTheirConstants) {
  const uint32_t me = unit({.owner = 0});
  const uint32_t flag = marker(0, 1, 2);
  const uint32_t thing = item(3, 4);
  const uint32_t aim = me + bu::kAimBlock;
  struct Case {
    const char* label;
    std::function<void()> set;
    uint8_t kind, valid;
    float constant, x, y;
  };
  // The marker and the item are both available, so their setters fill in the position at once and
  // mark the aim valid, without waiting for an aim update. resetAimBlock takes the address of the
  // block, the others that of the unit.
  const Case cases[] = {
      {"aimNone", [&] { native(units::aimNone, {me}); }, ab::kNone, 0, kNoAim, 0, 0},
      {"aimAuto", [&] { native(units::aimAuto, {me}); }, ab::kAuto, 0, kAutoAim, 0, 0},
      {"aimAtObject", [&] { native(units::aimAtObject, {me, flag}); }, ab::kMarker, 1, kMarkerAim, 1, 2},
      {"aimAtItem", [&] { native(units::aimAtItem, {me, thing}); }, ab::kItem, 1, kItemAim, 3, 4},
      {"resetAimBlock", [&] { native(units::resetAimBlock, {aim}); }, ab::kNone, 0, kResetAim, 0, 0},
  };
  for (const Case& c : cases) {
    // Seven nonzero words cover the fields checked below, so any that a setter fails to write
    // shows up as a leftover.
    words(aim, {1, 1, 1, 1, 1, 0xFFFFFFFF, 0xFFFFFFFF});
    c.set();
    EXPECT_EQ(aim_kind(me), c.kind) << c.label;
    EXPECT_EQ(aim_valid(me), c.valid) << c.label;
    EXPECT_EQ(aim_constant(me), c.constant) << c.label;
    EXPECT_EQ(mem.read_f32(aim + ab::kX), c.x) << c.label;
    EXPECT_EQ(mem.read_f32(aim + ab::kY), c.y) << c.label;
    EXPECT_EQ(mem.read_u32(aim + ab::kBurstEnd), 0u) << c.label;
    EXPECT_EQ(mem.read_u32(aim + ab::kNextDecision), 0u) << c.label;
    EXPECT_EQ(mem.read_u16(aim + ab::kCleared), 0u) << c.label;
    EXPECT_EQ(mem.read_u8(aim + ab::kWeapon), 0u) << c.label;
    EXPECT_EQ(mem.read_u8(aim + ab::kRepeat), 0u) << c.label;
  }
}

}  // namespace targets_test
}  // namespace
