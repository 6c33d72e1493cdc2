// Each manoeuvre state, driven by its behaviour steps and computer control for a while, leaves the
// same console memory in two windows: nothing of the host side leaks into the game state.
#include <gtest/gtest.h>

#include "game/collision/contract.h"
#include "game/scene/contract.h"
#include "tests/game/units/behaviour_world.h"
#include "tests/game/units/control_world.h"

namespace controltest {
namespace {
namespace manoeuvre_windows_test {

namespace units = game::units;
namespace u = units::unit_record;
namespace bu = units::behaviour_unit;

uint32_t native(GameWorld& w, quorl_func* func, std::initializer_list<uint32_t> a) {
  testsupport::Call c(w.mem, gametest::kStackTop);
  int i = 0;
  for (uint32_t v : a) c.arg(i++, v);
  c.run(func);
  return static_cast<uint32_t>(c.v0());
}

// A computer unit of player 0 with an enemy of player 1 in sight, a wall ahead, a rail under it
// and a level to draw random points from; the state entered, then 150 frames of behaviour steps
// and control, with a hit on the grid probe now and then.
void run_state(GameWorld& w, uint32_t state) {
  GameWorld::fake_unbuilt();
  behaviourtest::walk_unit_lists(w);
  w.start_processes();
  ControlRecorders rec = prepare_control(w);
  w.run(game::scene::kGameArenaReset);
  native(w, units::createBehaviourController, {});
  w.run(0x800A1B44);  // the pending processes linked
  const uint32_t wall = w.place_process(30);
  GameWorld::fake(game::collision::kGridSegmentCast).does([wall](uint8_t* rdram, quorl_context* ctx) {
    const uint32_t contact = game::rd32(rdram, quorl::arg_u32(ctx, quorl::r_sp) + 0x18);
    game::set_v0(ctx, 1);
    game::wr32(rdram, contact + game::collision::grid_contact::kOwner, wall);
    game::wrf(rdram, contact + game::collision::grid_contact::kPoint, 40);
    game::wrf(rdram, contact + game::collision::grid_contact::kPoint + 4, 700);
  });
  rec.probe->does([](uint8_t* rdram, quorl_context* ctx) {
    game::set_v0(ctx, (game::rd32(rdram, units::behaviour::kFrameCounter) / 7) % 2);
  });
  rec.overlap->does([](uint8_t* rdram, quorl_context* ctx) {
    game::set_v0(ctx, game::rd32(rdram, units::behaviour::kFrameCounter) % 3 == 0 ? 1 : 0);
  });
  random_fractions() = {0.1f, 0.7f, 0.3f, 0.9f};
  const uint32_t level = w.place_level();
  w.halves(level + 12, {static_cast<uint16_t>(-2000), static_cast<uint16_t>(-2000), 2000, 2000});
  w.K(0x80071364, 1);
  w.K(0x80071350, 2);
  w.K(0x80071358, 1.5f);
  w.K(0x80071344, 1.0e6f);
  const uint32_t type = w.place_unit_type(0);
  w.mem.write_u16(type + 0x70, kTurnRate);
  w.mem.write_u32(type + units::unit_type::kTypeFlags, 1);
  w.place_player(0, {.team = 1});
  w.place_player(1, {.team = 2});
  const uint32_t unit = w.place_unit({.owner = 0, .x = 100, .y = 50, .heading = 0x2000});
  const uint32_t enemy = w.place_unit({.owner = 1, .x = 600, .y = 300});
  native(w, units::resetUnitRouteState, {unit});
  w.K(unit + bu::kDriveSpeed, kDriveSpeed);
  w.K(unit + bu::kEngagementRange, 2000);
  w.K(unit + bu::kMotionScale, 1);
  w.mem.write_u32(unit + bu::kSightMask, w.mem.read_u32(enemy + u::kSlotBit));
  const uint32_t rail = w.scratch(20);
  w.K(rail + 8, 0.6f);
  w.K(rail + 12, 0.8f);
  w.K(rail + 16, 1000);
  w.mem.write_u32(unit + u::kSegment, rail);
  if (state == 24) {
    w.mem.write_u32(unit + u::kBehaviourState, 24);
    const uint32_t point = w.scratch(8);
    w.K(point, 3000);
    native(w, units::setDetour, {unit, 6, game::float_bits(50), point});
  } else if (state == 25) {
    native(w, units::startEmerge, {unit, 22});
  } else {
    w.run(units::kSetBehaviourState, {unit, state});
  }
  for (int f = 0; f < 150; ++f) {
    w.mem.write_u32(units::behaviour::kFrameCounter, static_cast<uint32_t>(kStart + f + 1));
    if (f % 5 == 0) w.run(units::kBehaviourStateStep, {unit});
    if (f % 11 == 0) w.mem.write_u8(unit + bu::kBehaviourFlags, f % 2 == 0 ? 0x11 : 0x20);
    w.run(units::kAimUpdate, {unit});
    w.run(units::kComputerUnitControl, {unit});
  }
}

class ManoeuvreWindows : public testing::TestWithParam<uint32_t> {};

TEST_P(ManoeuvreWindows, TheSameStateRunLeavesTheSameMemoryInTwoWindows) {
  EXPECT_TRUE(gametest::same_in_two_windows([](GameWorld& w) { run_state(w, GetParam()); }));
}

INSTANTIATE_TEST_SUITE_P(States, ManoeuvreWindows, testing::Values(2u, 3u, 10u, 22u, 24u, 25u, 26u, 27u));

}  // namespace manoeuvre_windows_test
}  // namespace
}  // namespace controltest
