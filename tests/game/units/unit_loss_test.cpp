// Unit loss, the camera follower, respawn and unit choice with fixture players and units on a
// level with the real collision grid: the follower at the wreck under the real process updates and
// destroyUnit, its hand-over to the kind-6 process or the main unit, a failing follower spawn, free
// look with its cast and obstacle query and its pose answer, the respawn's spot search, the unit
// choice, the standing, limits and walks over a player's units, the weapon order list, and the real
// rule check, round settlement and mission end over them.
#include <tuple>

#include "game/boot/boot.h"
#include "game/gameplay/rules.h"
#include "game/units/camera.h"
#include "tests/game/units/player_world.h"

namespace unittest {
namespace {
namespace unit_loss_test {

constexpr uint32_t kRunProcessUpdates = 0x800A1D24;

class UnitLoss : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    camera_target = &fake(units::kSetCameraTarget);
    refresh = &fake(units::kRefreshPlayerCamera);
    for (const game::Service& s : {game::weapons::kSpawnRandomItem, game::weapons::kSpawnMapItem}) fake(s);
    fake(uc::kPlaySoundAt, "playSoundAt");
    mem.write_u8(game::kProcessRunFlags + cf::kKind, 1);  // phase 0 runs the followers only
    human = player(0, pr::kHuman | pr::kHasView);
    mem.write_u8(human + pr::kFollowHome, 1);
    mem.write_u32(human + pr::kStartSpots, spots_of(0));
    fake(game::collision::kLinkBodyToSegment);
    // The unit-choice window's routines: the chooser is checked by what it asks of them.
    for (const game::Service& s : {game::frontend::kSetViewLayoutValue, game::frontend::kViewLayoutOrigin,
                                   game::frontend::kOpenViewLayoutWindow, game::frontend::kMarkViewLayout}) {
      fake(s);
    }
  }
  uint32_t pad_unit(int32_t group, float x = 300, float y = 400) {
    return create({.x = x, .y = y, .heading = 0x1234, .zone = 1, .group = group, .flags = ur::kPadDriven});
  }
  void updates(int n = 1) {
    for (int i = 0; i < n; ++i) run(kRunProcessUpdates, {0});
  }
  uint32_t follower_at(float x, float y, uint16_t heading, uint8_t state, uint8_t zone = 0) {
    return static_cast<uint32_t>(call(units::kSpawnCameraFollower, {{0, 0, heading, zone}, {state, 0}, x, y}).v0());
  }

  Recorder *camera_target, *refresh;
  uint32_t human = 0;
};

TEST_F(UnitLoss, AFollowerHoldsTheWreckFor46UpdatesThenTheKind6ProcessTakesOver) {
  const uint32_t u = pad_unit(0);
  const uint32_t chooser = choosers_left.front();
  mem.write_u32(pd::kTable, 7);  // definition 0's first type, under the chooser's first choice
  mem.write_u32(ut::kTable + ut::kBytes * 7 + ut::kName, 0x80400010);
  run(units::kDestroyUnit, {u, 127, 3});
  const uint32_t f = home(human);
  ASSERT_NE(f, 0u);
  EXPECT_EQ(kind_of(f), cf::kKind);
  EXPECT_EQ(mem.read_u8(f + cf::kState), cf::kThenChooser);
  EXPECT_EQ(mem.read_f32(f + cf::kX), 300.0f);
  EXPECT_EQ(mem.read_f32(f + cf::kY), 400.0f);
  EXPECT_EQ(mem.read_u16(f + cf::kHeading), 0x1234u);
  EXPECT_EQ(mem.read_u8(f + cf::kZone), 1u);
  EXPECT_EQ(mem.read_u8(f + cf::kSeat), 0u);
  EXPECT_EQ(args(camera_target->last(), 2), (std::vector<uint32_t>{human + pr::kCamera, f}));
  EXPECT_EQ(spawn_chooser->count(), 0u);

  for (int i = 1; i < 46; ++i) {
    updates();
    ASSERT_EQ(home(human), f) << i;
    ASSERT_TRUE(alive(f)) << i;
  }
  EXPECT_EQ(mem.read_u32(f + cf::kFrames), 45u);
  updates();
  EXPECT_FALSE(alive(f));  // verdict 1
  EXPECT_EQ(home(human), chooser);
  ASSERT_EQ(spawn_chooser->count(), 1u);
  EXPECT_EQ(spawn_chooser->last().a[0], human);
  EXPECT_EQ(args(camera_target->last(), 2), (std::vector<uint32_t>{human + pr::kCamera, chooser}));
  // The unit-choice layout opens with the name of the type under the choice.
  const Seen value = fake(game::frontend::kSetViewLayoutValue).last();
  EXPECT_EQ(args(value, 2), (std::vector<uint32_t>{0x80400010, 0}));
}

TEST_F(UnitLoss, AFollowerWhoseKind6ProcessCannotBeSpawnedHoldsTheViewAndTriesAgain) {
  const uint32_t u = pad_unit(0);
  run(units::kDestroyUnit, {u, 127, 3});
  const uint32_t f = home(human);
  const std::vector<uint32_t> later = choosers_left;
  choosers_left.clear();
  updates(50);
  EXPECT_TRUE(alive(f));
  EXPECT_EQ(home(human), f);  // the camera stays on the wreck, not on nothing
  EXPECT_EQ(spawn_chooser->count(), 5u);
  choosers_left = later;
  updates();
  EXPECT_FALSE(alive(f));
  EXPECT_EQ(home(human), later[0]);
}

TEST_F(UnitLoss, APathUnitsFollowerHandsBackToTheMainUnitAndWaitsWhileThereIsNone) {
  const uint32_t path = pad_unit(3);
  run(units::kDestroyUnit, {path, 127, 3});
  const uint32_t f = home(human);
  EXPECT_EQ(mem.read_u8(f + cf::kState), cf::kThenMainUnit);
  updates(60);  // no main unit and no kind-6 process: controlMainUnit fails and the follower stays
  EXPECT_TRUE(alive(f));
  EXPECT_EQ(home(human), f);
  EXPECT_EQ(mem.read_u32(f + cf::kFrames), 60u);
  const uint32_t main_unit = create({.flags = 0});
  updates();
  EXPECT_FALSE(alive(f));
  EXPECT_EQ(home(human), mem.read_u32(main_unit + ur::kProcess));
  EXPECT_EQ(flags(main_unit) & ur::kPadDriven, ur::kPadDriven);
  EXPECT_EQ(spawn_chooser->count(), 0u);
}

TEST_F(UnitLoss, AComputerUnitOnlySpawnsTheKind6ProcessAndAMissingFollowerHandsOnAtOnce) {
  const uint32_t before = home(human);
  const uint32_t computer = create({.group = 0});
  run(units::kOnPlayerUnitLost, {human, computer});
  EXPECT_EQ(spawn_chooser->count(), 1u);
  EXPECT_EQ(home(human), before);
  EXPECT_EQ(camera_target->count(), 0u);

  // No process record for the follower: state 1 goes to the kind-6 process at once, state 2 back to
  // the main unit, and with no kind-6 process either the home target stays.
  const uint32_t main_unit = pad_unit(0), path = pad_unit(3, 10, 10);
  Recorder& spawn = fake(uc::kSpawnProcess, "spawnProcess").returns(0);
  const uint32_t second = choosers_left.front();
  run(units::kOnPlayerUnitLost, {human, main_unit});
  EXPECT_EQ(spawn.last().a[0], cf::kKind);
  EXPECT_EQ(home(human), second);
  EXPECT_EQ(spawn_chooser->count(), 2u);
  run(units::kOnPlayerUnitLost, {human, path});
  EXPECT_EQ(home(human), mem.read_u32(main_unit + ur::kProcess));
  ASSERT_TRUE(choosers_left.empty());
  const uint32_t kept = home(human);
  run(units::kOnPlayerUnitLost, {human, main_unit});
  EXPECT_EQ(home(human), kept);
}

TEST_F(UnitLoss, FreeLookTurnsAndDrivesUnderTheStickUpToWhatStandsInTheWay) {
  const uint32_t pad = scratch(12);
  fake(game::callee::kReadControllerMerged, "readControllerMerged").returns(pad);
  K(cf::kSpeed, 1.0f);
  K(cf::kTurnSplit, 2147483648.0f);
  K(kFrameTimeScale, 0.5f);
  const uint32_t f = follower_at(0, 10, 0, cf::kFreeLook);
  auto stick = [&](int8_t x, int8_t y) { bytes(pad, {static_cast<uint8_t>(x), static_cast<uint8_t>(y)}); };
  auto step = [&] { run(units::kCameraFollowerUpdate, {f, scratch(4)}); };
  auto at = [&] { return std::make_pair(mem.read_f32(f + cf::kX), mem.read_f32(f + cf::kY)); };

  stick(0, 0);
  step();
  EXPECT_EQ(at(), std::make_pair(0.0f, 10.0f));
  EXPECT_EQ(mem.read_u16(f + cf::kHeading), 0u);
  stick(-16, 0);  // 16 x 10 x 0.5 = 80 to the left: the heading grows
  step();
  EXPECT_EQ(mem.read_u16(f + cf::kHeading), 80u);
  stick(16, 8);
  step();
  EXPECT_EQ(mem.read_u16(f + cf::kHeading), 0u);
  EXPECT_EQ(at(), std::make_pair(0.0f, 14.0f));  // 8 x 1 x 0.5 along +y

  // An owner-less box from y = 20 stops it one unit short of the hit point.
  gridtest::add_box(*this, {.x = 0, .y = 30, .kind = 0x1, .owner = 0});
  stick(0, 100);
  step();
  EXPECT_EQ(at(), std::make_pair(0.0f, 19.0f));
  // Backing into it from the far side puts it one unit beyond the hit point on its own side.
  K(f + cf::kY, 50.0f);
  stick(0, -100);
  step();
  EXPECT_EQ(at(), std::make_pair(0.0f, 41.0f));
}

TEST_F(UnitLoss, AnOwnedObstacleBlocksOnlyWhenItAnswersTheQuery) {
  const uint32_t pad = scratch(12);
  fake(game::callee::kReadControllerMerged, "readControllerMerged").returns(pad);
  K(cf::kSpeed, 1.0f);
  bytes(pad, {0, 30});
  for (uint32_t i = 0; i < 7; ++i) mem.write_u32(game::units::camera::kObstacleTemplate + 4 * i, 0);
  const uint32_t object = place_process(30);
  Recorder& answer = handler(30);
  gridtest::add_box(*this, {.x = 0, .y = 30, .kind = 0x1, .owner = object});
  for (const auto& [reply, y] : {std::tuple{0u, 40.0f}, std::tuple{1u, 19.0f}}) {
    const uint32_t f = follower_at(0, 10, 0, cf::kFreeLook);
    answer.replies({reply});
    run(units::kCameraFollowerUpdate, {f, scratch(4)});
    EXPECT_EQ(mem.read_f32(f + cf::kY), y) << reply;
    ASSERT_GE(answer.count(), 1u);
    const Seen q = answer.last();
    EXPECT_EQ(q.a[0], object);
    EXPECT_EQ(q.a[1], f);
    EXPECT_EQ(q.a[2], 0u);
    EXPECT_EQ(mem.read_f32(q.a[3] + 4), 20.0f);  // the hit point
    EXPECT_EQ(mem.read_u16(q.a[3] + 0x0C), 0u);
  }
}

TEST_F(UnitLoss, TheFollowerAnswersThePoseWithAYawMatrixAtItsPointAndZone) {
  const uint32_t f = follower_at(120.5f, -40.25f, 0x4000, cf::kThenChooser, 3);
  const uint32_t reply = scratch(68), data = scratch(8);
  for (uint32_t id : {0u, 2u}) {
    send(f, 0, id, data, reply);
    EXPECT_EQ(mem.read_u32(reply), 0u) << id;
  }
  send(f, 0, 1, data, reply);
  const float want[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 120.5f, 0, -40.25f, 1};
  for (uint32_t e = 0; e < 16; ++e) EXPECT_FLOAT_EQ(mem.read_f32(reply + 4 * e), want[e]) << e;
  EXPECT_EQ(mem.read_u8(reply + 64), 3u);
  // The pose routine beside it answers the same into its fourth argument.
  const uint32_t other = scratch(68);
  run(units::kCameraFollowerPose, {f, 0, 0, other});
  for (uint32_t e = 0; e < 17; ++e) EXPECT_EQ(mem.read_u32(other + 4 * e), mem.read_u32(reply + 4 * e)) << e;
  // A follower of state 3 or more holds nothing.
  const uint32_t idle = follower_at(1, 2, 3, 5);
  EXPECT_EQ(mem.read_u8(idle + cf::kState), 5u);
  EXPECT_EQ(mem.read_u32(idle + cf::kX), 0u);
}

TEST_F(UnitLoss, RespawnTakesTheFirstFreeOfTheFiveSpots) {
  Recorder& grant = fake(units::kApplyGrant);
  uint32_t behaviour = 0;
  hook().does([&](uint8_t*, quorl_context* ctx) {
    const uint32_t params = quorl::arg_u32(ctx, quorl::r_a3);
    if (params != 0) behaviour = mem.read_u32(params + us::kBehaviour);
  });
  for (uint32_t k = 0; k < 5; ++k) spot(0, k, {.x = 1000.0f + 200 * k, .y = -600.75f, .heading = static_cast<uint16_t>(k), .zone = 0});
  mem.write_u32(human + pr::kGrants, 4);
  mem.write_u32(human + pr::kGrants + 4, 6);
  gridtest::add_box(*this, {.x = 1000, .y = -600, .kind = 0x8});
  gridtest::add_box(*this, {.x = 1200, .y = -600, .kind = 0x8});
  EXPECT_EQ(run(units::kRespawnPlayerUnit, {human, 3, 0}), 0u);
  const uint32_t u = mem.read_u32(human + pr::kGroupHeads);
  ASSERT_NE(u, 0u);
  EXPECT_EQ(mem.read_f32(u + ur::kPosition), 1400.0f);
  EXPECT_EQ(mem.read_f32(u + ur::kPosition + 4), -600.75f);
  EXPECT_EQ(mem.read_f32(u + ur::kPosition + 8), 0.0f);
  EXPECT_EQ(mem.read_u16(u + ur::kHeading), 2u);
  EXPECT_EQ(mem.read_u32(u + ur::kType), 3u);
  EXPECT_EQ(flags(u) & (ur::kAlive | ur::kPadDriven), ur::kAlive | ur::kPadDriven);
  EXPECT_EQ(behaviour, 4u);
  EXPECT_EQ(args(grant.calls()[0], 3), (std::vector<uint32_t>{u, 4, 0}));
  EXPECT_EQ(args(grant.calls()[1], 3), (std::vector<uint32_t>{u, 6, 0}));
  EXPECT_EQ(home(human), mem.read_u32(u + ur::kProcess));
  EXPECT_EQ(camera_target->last().a[1], home(human));

  // Without grants; then with every spot taken nothing changes.
  EXPECT_EQ(run(units::kRespawnPlayerUnit, {human, 3, 1}), 0u);
  EXPECT_EQ(args(grant.last(), 2), (std::vector<uint32_t>{mem.read_u32(human + pr::kGroupHeads), 0}));
  for (int16_t x : {1600, 1800}) gridtest::add_box(*this, {.x = x, .y = -600, .kind = 0x8});
  const uint32_t live = live_count(), target = home(human), grants = static_cast<uint32_t>(grant.count());
  EXPECT_EQ(run(units::kRespawnPlayerUnit, {human, 3, 0}), static_cast<uint32_t>(-1));
  EXPECT_EQ(live_count(), live);
  EXPECT_EQ(home(human), target);
  EXPECT_EQ(grant.count(), grants);
}

TEST_F(UnitLoss, UnitChoiceListsAndUses) {
  const uint32_t mode = place_mode_definition();
  mem.write_u32(mode + game::units::mode_definition::kBuyMask, (1u << 1) | (1u << 4) | (1u << 9) | (1u << 20));
  unit_type(1, {.cost = 50});
  unit_type(4, {.cost = 51});
  unit_type(9, {.cost = 10});
  mem.write_u32(mem.read_u32(human + pr::kTeam) + tr::kResources, 50);
  const uint32_t types = scratch(64), flag_bytes = scratch(16);
  mem.write_u32(kGameMode, 8);
  ASSERT_EQ(run(units::kListAvailableUnitTypes, {human, types, flag_bytes}), 3u);
  EXPECT_EQ((std::vector<uint32_t>{mem.read_u32(types), mem.read_u32(types + 4), mem.read_u32(types + 8)}),
            (std::vector<uint32_t>{1, 4, 9}));
  EXPECT_EQ((std::vector<uint32_t>{mem.read_u8(flag_bytes), mem.read_u8(flag_bytes + 1), mem.read_u8(flag_bytes + 2)}),
            (std::vector<uint32_t>{1, 0, 1}));  // an exactly affordable type is available

  mem.write_u32(kGameMode, 2);
  mem.write_u32(human + pr::kDefinition, 2);
  place_player_definition(2, {.unit_types = {5, 6, 7, 8, 9}});
  mem.write_u8(human + pr::kChoiceMask, 0x15);
  ASSERT_EQ(run(units::kListAvailableUnitTypes, {human, types, flag_bytes}), 5u);
  for (uint32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(mem.read_u32(types + 4 * k), 5 + k);
    EXPECT_EQ(mem.read_u8(flag_bytes + k), (0x15u >> k) & 1) << k;
  }
  run(units::kUseUnitChoice, {human, 2});
  EXPECT_EQ(mem.read_u8(human + pr::kChoiceMask), 0x11u);
  run(units::kUseUnitChoice, {human, 0});
  run(units::kUseUnitChoice, {human, 4});
  EXPECT_EQ(mem.read_u8(human + pr::kChoiceMask), 31u);  // the last choice used: all five again
}

TEST_F(UnitLoss, StandingInTheBattleModes) {
  struct Case {
    bool human;
    std::array<int, 4> units;  // per group
    int32_t resources;
    uint8_t generators;
    uint32_t before, after;
  };
  const Case cases[] = {
      {true, {1, 0, 0, 0}, 0, 0, 2, 0},  {true, {0, 0, 0, 1}, 0, 0, 2, 0}, {true, {0, 1, 1, 0}, 5, 0, 2, 0},
      {true, {0, 1, 1, 0}, 4, 0, 0, 2},  {false, {0, 0, 1, 0}, 0, 0, 0, 2}, {false, {0, 1, 0, 0}, 0, 0, 1, 1},
      {false, {0, 0, 0, 1}, 0, 0, 1, 1}, {false, {1, 0, 0, 0}, 0, 1, 0, 0},
  };
  mem.write_u32(kGameMode, 9);
  for (const Case& c : cases) {
    const uint32_t p = player(1, c.human ? pr::kHuman : 0);
    for (uint32_t g = 0; g < 4; ++g) mem.write_u8(p + pr::kGroupCounts + g, static_cast<uint8_t>(c.units[g]));
    mem.write_u32(mem.read_u32(p + pr::kTeam) + tr::kResources, static_cast<uint32_t>(c.resources));
    mem.write_u8(p + pr::kGenerators, c.generators);
    mem.write_u32(p + pr::kStatus, c.before);
    run(units::kUpdatePlayerStanding, {p});
    EXPECT_EQ(mem.read_u32(p + pr::kStatus), c.after)
        << c.human << " " << c.units[0] << c.units[1] << c.units[2] << c.units[3] << " " << c.resources;
  }
  mem.write_u32(kGameMode, 2);
  const uint32_t p = player(1, pr::kHuman);
  mem.write_u32(p + pr::kStatus, 1);
  run(units::kUpdatePlayerStanding, {p});
  EXPECT_EQ(mem.read_u32(p + pr::kStatus), 1u);
}

TEST_F(UnitLoss, LimitsCostsAndTheWalksOverAPlayersUnits) {
  const uint32_t computer = player(1);
  mem.write_u8(computer + pr::kUnitLimit, 2);
  mem.write_u8(human + pr::kUnitLimit, 1);
  EXPECT_EQ(run(units::kPlayerCanAddUnit, {computer}), 1u);
  create({.owner = 1, .group = 1});
  create({.owner = 1, .group = 2});
  EXPECT_EQ(run(units::kPlayerCanAddUnit, {computer}), 1u);  // group 1 counts for a computer
  create({.owner = 1, .group = 1});
  EXPECT_EQ(run(units::kPlayerCanAddUnit, {computer}), 0u);
  EXPECT_EQ(run(units::kPlayerCanAddUnit, {human}), 1u);
  create({.owner = 0, .group = 2});
  EXPECT_EQ(run(units::kPlayerCanAddUnit, {human}), 0u);

  // Units of player 0: group 0 {a}, group 1 {b, c} (c first), group 3 {d}; types of costs 1, 10, 100.
  run(units::kClearUnits);
  for (uint32_t g = 0; g < 4; ++g) mem.write_u32(human + pr::kGroupHeads + 4 * g, 0);
  unit_type(5, {.cost = 1});
  unit_type(6, {.cost = 10});
  unit_type(7, {.cost = 100});
  const uint32_t a = create({.type = 5, .group = 0, .flags = ur::kPadDriven});
  const uint32_t b = create({.zone = 1, .type = 6, .group = 1});
  const uint32_t c = create({.type = 6, .group = 1, .flags = ur::kDecoy});
  const uint32_t d = create({.zone = 1, .type = 7, .group = 3});
  EXPECT_EQ(run(units::kPlayerUnitsTotalCost, {human}), 101u);  // groups 3 and 0 only

  std::vector<uint32_t> walk;
  for (uint32_t u = run(units::kNextPlayerUnit, {human, 0}); u != 0 && walk.size() < 10;
       u = run(units::kNextPlayerUnit, {human, u})) {
    walk.push_back(u);
  }
  EXPECT_EQ(walk, (std::vector<uint32_t>{a, c, b, d}));
  mem.write_u32(b + ur::kFlags, 0);  // a unit no longer alive starts the walk again
  EXPECT_EQ(run(units::kNextPlayerUnit, {human, b}), a);
  mem.write_u32(b + ur::kFlags, ur::kAlive);

  auto matching = [&](uint32_t from, uint32_t must, uint32_t must_not, uint32_t ref) {
    return run(units::kNextPlayerUnitMatching, {human, from, must, must_not}, {ref});
  };
  EXPECT_EQ(matching(0, ur::kAlive, 0, 0), a);
  EXPECT_EQ(matching(0, ur::kAlive, ur::kPadDriven, 0), c);
  EXPECT_EQ(matching(c, ur::kAlive, ur::kPadDriven, 0), b);
  EXPECT_EQ(matching(0, ur::kDecoy, 0, 0), c);
  EXPECT_EQ(matching(0, ur::kAlive, 0, d), b);  // the reference's zone 1
  EXPECT_EQ(matching(b, ur::kAlive, 0, d), d);
  EXPECT_EQ(matching(d, ur::kAlive, 0, 0), 0u);
}

TEST_F(UnitLoss, PromotingAWeaponSwapsItWithTheMarker) {
  run(units::kSetUpPlayer, {human, [&] {
        const uint32_t row = scratch(68);
        mem.write_u8(row + 1, 0);
        mem.write_u32(row + game::units::player_start_row::kTeam, tr::kTable);
        mem.write_u32(row + game::units::player_start_row::kStartKind, 8);
        mem.write_u32(row + game::units::player_start_row::kStartSpots, spots_of(0));
        return row;
      }()});
  auto order = [&] { return weapon_order(human); };
  const std::vector<uint32_t> set_up = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 2};
  ASSERT_EQ(order(), set_up);
  for (uint32_t w : {11u, 1u, 0u, 18u}) {
    run(units::kPromoteWeaponOrder, {human, w});
    EXPECT_EQ(order(), set_up) << w;
  }
  // The marker 11 at index 10: L[10] = L[11], L[11] = L[5], L[5] = 11.
  run(units::kPromoteWeaponOrder, {human, 5});
  EXPECT_EQ(order(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 11, 7, 8, 9, 10, 12, 6, 13, 14, 15, 16, 17, 2}));
  run(units::kPromoteWeaponOrder, {human, 14});
  EXPECT_EQ(order(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 13, 14, 11, 16, 17, 2}));
}

TEST_F(UnitLoss, TheRuleCheckRoundSettlementAndMissionEndGoByTheRealStandingAndCost) {
  mem.write_u32(kGameMode, 8);
  mem.write_u8(kHumans, 1);
  mem.write_u8(kPlayers, 2);
  const uint32_t computer = player(1);
  create({.owner = 1, .group = 1});
  mem.write_u32(mem.read_u32(human + pr::kTeam) + tr::kResources, 4);
  // The human has no unit and too few resources: out, and the computer side wins.
  EXPECT_EQ(run(game::callee::kRuleCheck), 2u);
  EXPECT_EQ(mem.read_u32(human + pr::kStatus), 2u);
  EXPECT_EQ(mem.read_u32(computer + pr::kStatus), 0u);
  run(game::callee::kSettleRoundResults);
  EXPECT_EQ(mem.read_u32(human + pr::kStatus), 2u);
  EXPECT_EQ(mem.read_u32(computer + pr::kStatus), 1u);
  // A path unit keeps the human in.
  unit_type(7, {.cost = 40});
  create({.type = 7, .group = 3});
  mem.write_u32(human + pr::kStatus, 0);
  EXPECT_EQ(run(game::callee::kRuleCheck), 0u);
  EXPECT_EQ(mem.read_u32(human + pr::kStatus), 0u);

  // The mission's total: team 0's resources and the worth of the humans' units.
  const uint32_t entry = scratch(0x70);
  mem.write_u32(game::kMissionTable, entry);
  mem.write_u32(game::kMissionTable + 4, entry);
  mem.write_u8(game::kMissionSkipOff, 1);
  mem.write_u32(game::kMissionIndex, 0);
  run(game::callee::kFinishMission);
  EXPECT_EQ(mem.read_u32(game::kMissionTotal), 4u + 40u);
}

}  // namespace unit_loss_test
}  // namespace
}  // namespace unittest
