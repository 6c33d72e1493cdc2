// The game test fixture: recorders at contract addresses and the rows they leave alone, messages
// through the handler table, the unit placer's lists, the random generator's draw count and the
// comparison of one scenario in two windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "game/functions.h"
#include "game/gameplay/processes.h"
#include "game/frontend/contract.h"
#include "game/gameplay/services.h"
#include "game/objects/contract.h"
#include "game/objects/progress_codes.h"
#include "game/system/math.h"
#include "game/units/contract.h"
#include "game/units/return_one.h"
#include "game/weapons/contract.h"
#include "runtime/sections.h"
#include "tests/support/game_world.h"

namespace {
namespace fixture_test {

using namespace gametest;
namespace u = game::units::unit_record;
namespace p = game::units::player_record;

constexpr uint32_t kRandInt = 0x8009D914;
constexpr uint32_t kNextProcessOfKind = 0x800A1A28;
constexpr uint32_t kBroadcastAreaMessage = 0x800A2C6C;

class Fixture : public GameTest {};

TEST_F(Fixture, RecorderAtAContractAddressLogsTheCallAndAnswers) {
  // The recorder is what the function map gives for the address; the test scripts its answer.
  Recorder& shot = fake(game::weapons::kSpawnProjectile37).returns({0x80224EF0, 0});
  const uint32_t muzzle = scratch(12), velocity = scratch(8), drift = scratch(8);
  const testsupport::Call c = call(game::weapons::kSpawnProjectile37,
                                   {.a = {muzzle, 2, velocity, drift},
                                    .stack = {0x4000, 30, 0x3F800000, 5, 0x80225000, 1, 0x80235F00, 0x42C80000},
                                    .f12 = 2.5f});
  EXPECT_EQ(c.v0_s32(), static_cast<int32_t>(0x80224EF0));
  EXPECT_EQ(run(game::weapons::kSpawnProjectile37), 0u);  // the last answer repeats
  EXPECT_EQ(run(game::weapons::kSpawnProjectile37), 0u);
  ASSERT_EQ(shot.count(), 3u);
  const Seen first = shot.calls()[0];
  EXPECT_EQ(first.name, "spawnProjectile37");
  EXPECT_EQ(first.vram, game::weapons::kSpawnProjectile37.vram);
  EXPECT_EQ(std::vector<uint32_t>(first.a, first.a + 4), (std::vector<uint32_t>{muzzle, 2, velocity, drift}));
  EXPECT_EQ(std::vector<uint32_t>(first.stack, first.stack + 8),
            (std::vector<uint32_t>{0x4000, 30, 0x3F800000, 5, 0x80225000, 1, 0x80235F00, 0x42C80000}));
  EXPECT_EQ(first.f12, 2.5f);
  EXPECT_EQ(first.sp, kStackTop);
}

TEST_F(Fixture, FakeUnbuiltKeepsRealRowsAndTheRecordersInPlace) {
  fake_unbuilt();
  // Real rows stay: the game's own random numbers and the routines of the contracts' folders,
  // every contract service that a table registers among them.
  EXPECT_EQ(get_function(kRandInt), &game::randInt);
  EXPECT_EQ(get_function(game::units::kReturnOne.vram), &game::units::returnOne);
  EXPECT_EQ(get_function(game::objects::kSelectionTableWord.vram), &game::objects::selectionTableWord);
  std::map<uint32_t, quorl_func*> rows;
  for (auto table : game::game_function_tables()) {
    for (const GameFunction& f : table) rows[f.vram] = f.func;
  }
  for (const game::Service& s : contract_services()) {
    auto row = rows.find(s.vram);
    if (row == rows.end()) continue;
    EXPECT_EQ(get_function(s.vram), row->second) << s.name;
  }
  EXPECT_EQ(run(game::units::kReturnOneLoader), 1u);
  // A recorder already in place keeps its script.
  fake(game::objects::kSelectionTableWord).returns(7);
  fake_unbuilt();
  EXPECT_EQ(run(game::objects::kSelectionTableWord), 7u);
}

TEST_F(Fixture, AreaMessageReachesAFakeKindHandlerAndAReplyComesBack) {
  const uint32_t target = place_process(21);
  Recorder& message = handler(21).replies({0x11, 0x22});
  // The grid gives a probe entry and finds the target in it.
  fake(game::kGridRegisterBox, "gridRegisterBox").returns(9);
  fake(game::kGridQueryOverlap, "gridQueryOverlap").returns(1).does([target](uint8_t* rdram, quorl_context* ctx) {
    quorl::write_u32(rdram, quorl::sign_extend32(quorl::arg_u32(ctx, quorl::r_a2)), target);
  });
  const uint32_t point = scratch(12);
  mem.write_f32(point, 10.0f);
  mem.write_f32(point + 4, 20.0f);
  mem.write_f32(point + 8, 5.0f);
  run(kBroadcastAreaMessage, {2, point, 172, 50}, {0x7F, 0x00E4540F});
  ASSERT_EQ(message.count(), 1u);
  const Seen m = message.last();
  EXPECT_EQ(std::vector<uint32_t>(m.a, m.a + 3), (std::vector<uint32_t>{target, 0, 3}));
  EXPECT_EQ(mem.read_f32(m.a[3]), 10.0f);
  EXPECT_EQ(mem.read_u32(m.a[3] + 12), 50u);
  EXPECT_EQ(mem.read_u32(m.a[3] + 16), 0x7Fu);
  EXPECT_EQ(m.stack[0], 0u);  // no answer expected: nothing is written

  // A sender that expects an answer reads the handler's reply back.
  const uint32_t sender = place_process(4), data = scratch(16), reply = scratch(8);
  send(target, sender, 0, data, reply);
  const Seen s = message.last();
  EXPECT_EQ(std::vector<uint32_t>(s.a, s.a + 4), (std::vector<uint32_t>{target, sender, 0, data}));
  EXPECT_EQ(s.stack[0], reply);
  EXPECT_EQ(mem.read_u32(reply), 0x11u);
  EXPECT_EQ(mem.read_u32(reply + 4), 0x22u);
}

TEST_F(Fixture, PlacedUnitsAreInTheirOwnersListsWithTheirProcesses) {
  place_player(0, {.flags = p::kHuman | p::kHasView, .team = 0});
  place_player(1, {.team = 1});
  place_unit_type(2, {.hit_points = 300});
  const uint32_t a = place_unit({.owner = 0, .type = 2, .group = 0, .x = 100.0f});
  const uint32_t b = place_unit({.owner = 0, .type = 2, .group = 0, .flags = u::kPadDriven});
  const uint32_t c = place_unit({.owner = 0, .type = 2, .group = 2});
  const uint32_t d = place_unit({.owner = 1, .type = 2, .group = 4});
  const uint32_t owner = p::kTable;
  // Pushed on the group lists, counted; group 4 is in no list and counts nothing.
  EXPECT_EQ(mem.read_u32(owner + p::kGroupHeads), b);
  EXPECT_EQ(mem.read_u32(b + u::kNext), a);
  EXPECT_EQ(mem.read_u32(a + u::kNext), 0u);
  EXPECT_EQ(mem.read_u32(owner + p::kGroupHeads + 8), c);
  const uint8_t counts[4] = {2, 0, 1, 0};
  for (uint32_t g = 0; g < 4; ++g) EXPECT_EQ(mem.read_u8(owner + p::kGroupCounts + g), counts[g]) << g;
  for (uint32_t g = 0; g < 4; ++g) EXPECT_EQ(mem.read_u8(owner + p::kBytes + p::kGroupCounts + g), 0) << g;
  EXPECT_EQ(mem.read_u16(u::kLiveCount), 4);
  // Each unit and its kind-4 process point at each other, and the processes are linked.
  std::vector<uint32_t> listed;
  for (uint32_t r = run(kNextProcessOfKind, {0, 4}); r != 0; r = run(kNextProcessOfKind, {r, 4})) listed.push_back(r);
  int slot = 0;
  for (uint32_t unit : {a, b, c, d}) {
    EXPECT_EQ(unit, u::kTable + u::kBytes * static_cast<uint32_t>(slot));
    const uint32_t process = mem.read_u32(unit + u::kProcess);
    EXPECT_EQ(mem.read_u32(process + game::process_record::kOwned), unit);
    EXPECT_EQ(mem.read_u32(process + game::process_record::kKind), 4u);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), process), 1) << slot;
    EXPECT_EQ(mem.read_u32(unit + u::kSlotBit), 1u << slot);
    EXPECT_EQ(mem.read_u32(unit + u::kMaxHitPoints), 300u);
    ++slot;
  }
  EXPECT_EQ(mem.read_u32(b + u::kFlags), u::kAlive | u::kPadDriven);
  EXPECT_EQ(mem.read_u32(d + u::kOwner), owner + p::kBytes);
  EXPECT_EQ(mem.read_f32(a + u::kPrevious), 100.0f);
  EXPECT_EQ(mem.read_u32(owner + p::kTeam), game::units::team_record::kTable);
}

TEST_F(Fixture, DrawsBetweenTwoRandomStatesCountTheGamesCalls) {
  set_random_state(0x12345678);
  for (int i = 0; i < 3; ++i) run(kRandInt);
  EXPECT_EQ(draws_between(0x12345678, random_state()), 3);
  EXPECT_EQ(draws_between(random_state(), random_state()), 0);
  EXPECT_EQ(draws_between(random_state(), 0x12345678, 1000), -1);
}

TEST(FixtureWindows, OneScenarioInTwoWindowsGivesOneDigestUnlessItDependsOnTheHost) {
  auto scenario = [](GameWorld& w) {
    w.place_player(0, {.team = 0});
    w.place_unit_type(1);
    w.place_unit({.owner = 0, .type = 1, .x = 3.0f});
    w.set_random_state(99);
    w.run(kRandInt);
  };
  EXPECT_TRUE(same_in_two_windows(scenario));
  // State kept outside console memory between the runs shows up as a difference.
  int run_number = 0;
  EXPECT_FALSE(same_in_two_windows([&](GameWorld& w) {
    scenario(w);
    w.words(kScratch, {static_cast<uint32_t>(++run_number)});
  }));
}

}  // namespace fixture_test
}  // namespace
