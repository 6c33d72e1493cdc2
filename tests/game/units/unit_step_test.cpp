// The unit's step of one frame on a fixture level: the process update through the real process
// pass, the windows and colour sequences, teleport, scripted scenes, the steering schemes with the
// host's turret hooks, rail mode, fire with volleys and type-bound fire, the weapon cycle,
// self-destruct, and the tail every unit runs.
#include <algorithm>
#include <cmath>

#include "tests/game/units/skirmish.h"

namespace steptest {
namespace {
namespace unit_step_test {

constexpr uint32_t kRunProcessUpdates = 0x800A1D24;

TEST_F(StepTest, TheProcessPassFreesAProcessWithoutAUnitAndStepsALiveOneOncePerPass) {
  const uint32_t u = unit(0, 0);
  const uint32_t orphan = place_process(4);
  mem.write_u32(orphan + game::process_record::kOwned, 0);
  for (int pass = 1; pass <= 2; ++pass) {
    run(kRunProcessUpdates, {0});
    EXPECT_EQ(computer->count(), static_cast<size_t>(pass));
    EXPECT_EQ(computer->last().a[0], u);
  }
  EXPECT_EQ(mem.read_u32(orphan + game::process_record::kSerial), 0u);  // freed
  EXPECT_NE(mem.read_u32(process(u) + game::process_record::kSerial), 0u);
}

TEST_F(StepTest, WindowsEndEveryFrameOnceTheirFrameIsPastOrAtOnceForACarrierInModeOne) {
  const struct {
    int32_t until;
    uint32_t mode, carried;
    bool ended;
  } cases[] = {{999, 0, 0, true}, {1000, 0, 0, false}, {5000, 1, 0x80601000, true}, {5000, 2, 0x80601000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.until << " mode " << c.mode);
    const uint32_t u = unit(0, 0);
    mem.write_u32(kGameMode, c.mode);
    mem.write_u32(u + ur::kCarried, c.carried);
    mem.write_u32(u + ur::kProtectedUntil, static_cast<uint32_t>(c.until));
    for (int frame = 0; frame < 2; ++frame) {
      mem.write_u32(u + ur::kFlags, flags(u) | ur::kProtected | ur::kDecoy);
      mem.write_u32(u + ur::kHitFrame, 5);
      step(u);
      EXPECT_EQ(flags(u) & (ur::kProtected | ur::kDecoy), c.ended ? 0u : ur::kProtected | ur::kDecoy);
      EXPECT_EQ(mem.read_u32(u + ur::kHitFrame), c.ended ? 0xFFFFFFFFu : 5u);
    }
    mem.write_u32(u + ur::kCarried, 0);
    run(col::kGridRelease, {entry_of(u)});
  }
}

TEST_F(StepTest, AColourChannelWhoseNextEntryLastsNoTimeGoesIdle) {
  const uint32_t u = unit(0, 0);
  const uint32_t entries = scratch(36);
  words(entries, {0, 0, 10, 0, 0, 0, 0, 0, 5});  // 10 frames, then the end
  mem.write_u32(u + ur::kSequenceStarts, 991);
  mem.write_u32(u + ur::kSequenceEntries, entries);
  mem.write_u32(u + ur::kSequenceStarts + 4, static_cast<uint32_t>(-1000));
  step(u);  // 9 frames in
  EXPECT_EQ(mem.read_u32(u + ur::kSequenceStarts), 991u);
  set_frame(1001);
  step(u);
  EXPECT_EQ(mem.read_u32(u + ur::kSequenceEntries), entries + 12);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(u + ur::kSequenceStarts)), -1000);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(u + ur::kSequenceStarts + 4)), -1000);
}

TEST_F(StepTest, AVanishedUnitOnlyTeleportsAndIsDestroyedWhenNoSpotIsFound) {
  Recorder& teleport = fake(units::kUnitTeleportStep);
  for (const uint32_t answer : {0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(answer);
    const uint32_t u = pad_unit();
    mem.write_u32(u + ur::kFlags, flags(u) | ur::kVanished);
    teleport.returns(answer);
    const size_t destroyed = destroy->count();
    step(u);
    EXPECT_EQ(teleport.last().a[0], u);
    EXPECT_EQ(destroy->count(), destroyed + (answer == 0 ? 0 : 1));
    if (answer != 0) {
      EXPECT_EQ(args(destroy->last(), 3), (std::vector<uint32_t>{u, 127, 2}));
    }
    EXPECT_EQ(engine->count(), 0u);  // no tail
    EXPECT_EQ(fire->count(), 0u);
    run(col::kGridRelease, {entry_of(u)});
  }
}

TEST_F(StepTest, InAScriptedSequenceNeitherThePadNorTheBehaviourMovesTheUnitButTheTailRuns) {
  mem.write_u32(kMatchKind, 10);
  const uint32_t pad_driven = pad_unit(0), computer_driven = unit(500, 0);
  input(80, 80, kPrimary, kPrimary);
  for (const uint32_t u : {pad_driven, computer_driven}) {
    mem.write_u16(u + ur::kHeading, 0x1234);
    const float x0 = x(u), y0 = y(u);
    step(u);
    EXPECT_EQ(x(u), x0);
    EXPECT_EQ(y(u), y0);
    EXPECT_EQ(heading(u), 0x1234u);
    EXPECT_EQ(mem.read_u16(entry(entry_of(u)) + ge::kHeading), 0x1234u);  // the tail's grid step
  }
  EXPECT_EQ(computer->count(), 0u);
  EXPECT_EQ(fire->count(), 0u);
  EXPECT_EQ(engine->count(), 2u);
}

// ---- steering -----------------------------------------------------------------------------------

TEST_F(StepTest, SteeringSchemes) {
  const struct {
    const char* what;
    uint32_t scheme;
    int8_t x, y;
    uint32_t held;
    bool veto, rail;
    uint16_t heading, turret;  // after one frame from 0, 0
  } cases[] = {
      // Scheme 2: the stick turns the turret by 800 per full stick; under throttle the hull
      // follows by |throttle| r^2 / 1024, at most the turn rate, and the turret keeps its world
      // direction.
      {"turret only without throttle", 2, 40, 0, 0, false, false, 0, static_cast<uint16_t>(-400)},
      {"the hull follows", 2, 40, 80, 0, false, false, static_cast<uint16_t>(-156), static_cast<uint16_t>(-244)},
      {"by the limit at most", 2, 80, 80, 0, false, false, static_cast<uint16_t>(-256), static_cast<uint16_t>(-544)},
      {"held turret", 2, 80, 80, kHoldTurret, false, false, 0, static_cast<uint16_t>(-800)},
      // Vetoed by the host, or another scheme: the stick turns the hull, the masks the turret.
      {"vetoed", 2, 40, 0, 0, true, false, static_cast<uint16_t>(-128), 0},
      {"hull", 0, 40, 0, 0, false, false, static_cast<uint16_t>(-128), 0},
      {"turret up", 0, 0, 0, kTurretNegative, false, false, 0, 300},
      {"turret down", 0, 0, 0, kTurretPositive, false, false, 0, static_cast<uint16_t>(-200)},
      // On a rail the stick turns the turret by stick x 4 / 2; the heading stays.
      {"rail", 0, 40, 80, 0, false, true, 0, static_cast<uint16_t>(-80)},
      {"rail under scheme 2", 2, 40, 80, 0, false, true, 0, static_cast<uint16_t>(-80)},
  };
  const uint32_t segment = scratch(game::collision::track_segment::kBytes);
  int16_t cx = -3000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cx = static_cast<int16_t>(cx + 500);
    const uint32_t u = pad_unit(cx);
    if (c.rail) {
      run(col::kMakeTrackSegment, {segment, float_bits(cx - 500.0f), float_bits(0), float_bits(cx + 500.0f)},
          {float_bits(0)});
      mem.write_u32(u + ur::kSegment, segment);
    }
    scheme(c.scheme);
    input(c.x, c.y, c.held);
    input_active->does([&c](uint8_t*, quorl_context* ctx) {
      if (c.veto) quorl::set_gpr_s32(ctx, quorl::r_v1, 0);
    });
    step(u);
    EXPECT_EQ(heading(u), c.heading);
    EXPECT_EQ(turret(u), c.turret);
    EXPECT_EQ(input_active->count(), c.rail ? 0u : 1u);  // a rail unit has no steering scheme
    run(col::kGridRelease, {entry_of(u)});
    input_active = &fake_hook(game::turret_input_active_hook, "turret_input_active_hook");
  }
}

TEST_F(StepTest, WhileTheCameraIsLentThePadReadsAsIdle) {
  const uint32_t u = pad_unit(0, kPlainType);
  mem.write_u8(owner + pr::kFollowHome, 0);
  input(80, 80, kPrimary | kActionA, kPrimary);
  step(u);
  EXPECT_EQ(heading(u), 0u);
  EXPECT_EQ(fire->count(), 0u);
  for (uint32_t i = 0; i < 16; i += 4) EXPECT_EQ(mem.read_u32(pad + i), 0u) << i;
  EXPECT_EQ(engine->count(), 1u);  // the steps still run
}

TEST_F(StepTest, TheTurretHooksSeeTheUnitAndCanForceATurn) {
  const uint32_t u = pad_unit();
  scheme(2);
  uint64_t seen_unit = 0, seen_v1 = 0;
  input_active->does([&](uint8_t*, quorl_context* ctx) {
    seen_unit = ctx->gpr[quorl::r_s0 + 2];
    seen_v1 = quorl::arg_u32(ctx, quorl::r_v1);
  });
  input(0, 0);
  step(u);
  EXPECT_EQ(static_cast<uint32_t>(seen_unit), u);
  EXPECT_EQ(seen_v1, 1u);
  // Under hull steering a hook that reports its axis turns the turret without the mask.
  scheme(0);
  Recorder& turn_negative = fake_hook(game::turret_turn_negative_hook, "turret_turn_negative_hook");
  Recorder& turn_positive = fake_hook(game::turret_turn_positive_hook, "turret_turn_positive_hook");
  turn_negative.does([](uint8_t*, quorl_context* ctx) { quorl::set_gpr_s32(ctx, quorl::r_v0, 1); });
  step(u);
  EXPECT_EQ(turret(u), 300u);
  EXPECT_EQ(turn_positive.count(), 0u);  // the first test held
  turn_negative.does({});  // answers v0 = 0: the mask is not held either
  turn_positive.does([](uint8_t*, quorl_context* ctx) { quorl::set_gpr_s32(ctx, quorl::r_v0, 1); });
  step(u);
  EXPECT_EQ(turret(u), 100u);
}

// ---- fire and the weapon cycle --------------------------------------------------------------------

TEST_F(StepTest, FireAndVolleys) {
  const struct {
    const char* what;
    int type;
    uint32_t weapon, rounds, held, pressed, unit_flags;
    std::vector<std::array<uint32_t, 3>> shots;  // slot, trigger, mode
  } cases[] = {
      {"primary", kPlainType, 12, 0, kPrimary, kPrimary, 0, {{0, kPrimary, 0}}},
      {"299 rounds of 12", kPlainType, 12, 299, kSecondary | kVolley, kSecondary, 0, {{1, kSecondary, 0}}},
      {"300 rounds of 12", kPlainType, 12, 300, kSecondary | kVolley, kSecondary, 0, {{1, kSecondary, 3}}},
      {"300 without the volley button", kPlainType, 12, 300, kSecondary, 0, 0, {{1, 0, 0}}},
      {"weapon 10 has no volley", kPlainType, 10, 1000, kSecondary | kVolley, kSecondary, 0, {{1, kSecondary, 0}}},
      {"forced secondary", kPlainType, 12, 0, 0, 0, ur::kContinuousFire, {{1, 1, 0}}},
      {"type 10", 10, 0, 0, kActionA | kActionB, kActionB, 0, {{0, kActionB, 1}, {0, 0, 2}}},
      {"type 8", 8, 0, 0, kActionA | kActionB, 0x3, 0, {{0, 0x2, 1}, {0, 0x1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t u = pad_unit(0, c.type);
    mem.write_u32(u + ur::kSlotWeapons + 4, c.weapon);
    mem.write_u16(u + ur::kAmmo + 2 * c.weapon, static_cast<uint16_t>(c.rounds));
    mem.write_u32(u + ur::kFlags, flags(u) | c.unit_flags);
    input(0, 0, c.held, c.pressed);
    const size_t before = fire->count();
    step(u);
    const std::vector<Seen> all = fire->calls();
    std::vector<std::array<uint32_t, 3>> shots;
    for (size_t i = before; i < all.size(); ++i) {
      EXPECT_EQ(all[i].a[0], u);
      shots.push_back({all[i].a[1], all[i].a[2], all[i].a[3]});
    }
    EXPECT_EQ(shots, c.shots);
    run(col::kGridRelease, {entry_of(u)});
  }
}

TEST_F(StepTest, TheWeaponCycleStopsAtTheNextLoadedWeaponOrKeepsItsOwn) {
  Recorder& promote = fake(units::kPromoteWeaponOrder);
  bytes(owner + pr::kWeaponOrder + 2, {3});
  bytes(owner + pr::kWeaponOrder + 3, {4});
  bytes(owner + pr::kWeaponOrder + 4, {2});
  const uint32_t u = pad_unit(0, kPlainType);
  mem.write_u32(u + ur::kSlotWeapons + 4, 2);
  mem.write_u32(u + ur::kLastCycle, 800);
  input(0, 0, kVolley, kVolley);
  step(u);  // 3 and 4 empty: back at 2
  EXPECT_EQ(mem.read_u32(u + ur::kSlotWeapons + 4), 2u);
  EXPECT_EQ(mem.read_u32(u + ur::kLastCycle), 1000u);
  EXPECT_EQ(args(promote.last(), 2), (std::vector<uint32_t>{owner, 2}));
  mem.write_u16(u + ur::kAmmo + 2 * 4, 7);
  set_frame(1100);  // within 120 frames: no promotion
  step(u);
  EXPECT_EQ(mem.read_u32(u + ur::kSlotWeapons + 4), 4u);
  EXPECT_EQ(mem.read_u32(u + ur::kLastCycle), 1100u);
  EXPECT_EQ(promote.count(), 1u);
  EXPECT_EQ(args(weapon_hud->last(), 3), (std::vector<uint32_t>{u + ur::kAmmo + 8, 0, 4}));
}

TEST_F(StepTest, SelfDestructTwiceWithinSixtyFramesTakesItsDamageOnce) {
  const uint32_t u = pad_unit(0, kPlainType);
  c_buttons->returns(1);
  for (uint32_t frame : {1000u, 1060u, 1061u}) {
    set_frame(frame);
    step(u);
  }
  ASSERT_EQ(destroy->count(), 2u);  // at 1000 and 1061
  EXPECT_EQ(mem.read_u16(ud::kSelfDestruct), 0u);
  EXPECT_EQ(mem.read_u32(owner + pr::kChooserStamp), 1061u);
  EXPECT_EQ(engine->count(), 1u);  // the frame at 1060 only: self-destruct ends the frame
}

// ---- the tail ---------------------------------------------------------------------------------------

TEST_F(StepTest, TheTailMovesTheEntryRelaxesTheSpringsAndSmoothsTheHeight) {
  const uint32_t u = unit(0, 0);
  K(u + ur::kPosition, 300.0f);
  K(u + ur::kPosition + 4, 400.0f);
  K(u + ur::kPosition + 8, 12.75f);
  K(u + 0x1C, 3.25f);
  mem.write_u16(u + ur::kHeading, 0x1234);
  const float springs[4] = {4, 6, -2, 0};
  for (uint32_t i = 0; i < 4; ++i) K(u + ur::kSprings + 4 * i, springs[i]);
  mem.write_u32(u + ur::kFlags, flags(u) | ur::kDecoy);
  mem.write_u16(u + 0x4B8, 0x4000);
  K(u + ur::kDecoyDistance, 20.0f);
  step(u);
  const uint32_t e = entry(entry_of(u));
  EXPECT_EQ(mem.read_u16(e + ge::kX), 300u);
  EXPECT_EQ(mem.read_u16(e + ge::kY), 400u);
  EXPECT_EQ(mem.read_u16(e + ge::kZ), 12u);
  EXPECT_EQ(mem.read_u16(e + ge::kHeading), 0x1234u);
  // V = 0.5 (-0.5 P + V), P += V: from 4, 6 and -2, 0.
  EXPECT_EQ(mem.read_f32(u + ur::kSprings + 4), 2.0f);
  EXPECT_EQ(mem.read_f32(u + ur::kSprings), 6.0f);
  EXPECT_EQ(mem.read_f32(u + ur::kSprings + 12), 0.5f);
  EXPECT_EQ(mem.read_f32(u + ur::kSprings + 8), -1.5f);
  EXPECT_EQ(mem.read_f32(u + 0x1C), 8.0f);
  // The projected point 25 (at most) along 0x4000.
  EXPECT_EQ(mem.read_f32(u + ur::kDecoyDistance), 25.0f);
  EXPECT_NEAR(mem.read_f32(u + ur::kAimPoint), 325.0f, 1e-3f);
  EXPECT_NEAR(mem.read_f32(u + ur::kAimPoint + 4), 400.0f, 1e-3f);
  EXPECT_EQ(engine->last().a[0], u);
}

TEST_F(StepTest, AUnitWithoutAnEntryLeavesTheGridPoolAlone) {
  const uint32_t u = unit(0, 0);
  run(col::kGridRelease, {entry_of(u)});
  mem.write_u16(u + ur::kGridEntry, 0xFFFF);
  const uint32_t beyond = gridtest::entry(0xFFFF);
  gridtest::fill(*this, beyond, 40);
  K(u + ur::kPosition, 300.0f);
  step(u);
  for (uint32_t i = 0; i < 40; i += 4) EXPECT_EQ(mem.read_u32(beyond + i), 0xA5A5A5A5u) << i;
}

TEST_F(StepTest, TheSpinningPartRunsAfterAShotAndSlowsDown) {
  unit_type(kPlainType, {.flags = 0x10});
  const uint32_t u = unit(0, 0, 0, 0, kPlainType);
  mem.write_u32(u + ur::kLastShots, 980);
  step(u);  // 20 frames after the shot
  EXPECT_EQ(mem.read_u16(u + 0x26E), 5462u);
  EXPECT_EQ(mem.read_u16(u + 0x26C), 5462u);
  set_frame(1010);
  step(u);
  EXPECT_EQ(mem.read_u16(u + 0x26E), 5462u - 170u);
  mem.write_u16(u + 0x26E, 100);
  step(u);
  EXPECT_EQ(mem.read_u16(u + 0x26E), 0u);
}

}  // namespace unit_step_test
}  // namespace
}  // namespace steptest

namespace steptest {
namespace {
namespace unit_step_test {

// Two players' pad units on scripted input and computer units among walls, 300 frames of the real
// process pass and camera steps, run twice in two windows from one image: the same memory at the
// end and the same random state after every frame. The computer units drive in arcs by a fake of
// their control, or emerge, then hunt or orbit under the real behaviour controller and computer
// control: a hunter drives off after an enemy, and an orbiting unit goes most of the way round its
// home circle, keeping near its radius.
TEST(UnitStepDeterminism, ASkirmishRunsTheSameInTwoWindows) {
  constexpr uint32_t kHomeCircle = 0x17C;  // x, y, radius of an orbiting unit
  for (bool real_behaviour : {false, true}) {
    SCOPED_TRACE(real_behaviour ? "real behaviour" : "behaviour fake");
    std::vector<std::vector<uint32_t>> states;
    std::vector<float> travelled, computer_travelled, hunter_travelled;
    std::vector<uint32_t> computer_state;
    double swept = 0;  // radians round the home circle, in each window
    float nearest = 0, farthest = 0, radius = 0;
    EXPECT_TRUE(gametest::same_in_two_windows([&](gametest::GameWorld& w) {
      Skirmish skirmish(w, {.real_behaviour = real_behaviour});
      swept = 0, nearest = 1e9f, farthest = 0;
      // The last unit orbits, the first computer unit hunts.
      const uint32_t first = skirmish.units().front(), computer = skirmish.units().back();
      const uint32_t hunter = skirmish.units()[2];
      auto at = [&w](uint32_t u) {
        return std::array<float, 2>{w.mem.read_f32(u + ur::kPosition), w.mem.read_f32(u + ur::kPosition + 4)};
      };
      const auto first0 = at(first), computer0 = at(computer), hunter0 = at(hunter);
      states.emplace_back();
      double bearing = 0;
      bool orbiting = false;
      for (int f = 0; f < 300; ++f) {
        skirmish.frame();
        states.back().push_back(w.random_state());
        if (!real_behaviour || w.mem.read_u32(computer + ur::kBehaviourState) != 10u) continue;
        const float dx = at(computer)[0] - w.mem.read_f32(computer + kHomeCircle);
        const float dy = at(computer)[1] - w.mem.read_f32(computer + kHomeCircle + 4);
        const double b = std::atan2(dx, dy);
        if (orbiting) swept += std::remainder(b - bearing, 2 * M_PI);
        bearing = b, orbiting = true;
        nearest = std::min(nearest, std::hypot(dx, dy)), farthest = std::max(farthest, std::hypot(dx, dy));
        radius = w.mem.read_f32(computer + kHomeCircle + 8);
      }
      EXPECT_NE(w.mem.read_u32(game::units::player_address(0) + pr::kEye + 4), 0u);  // the camera followed
      travelled.push_back(std::hypot(at(first)[0] - first0[0], at(first)[1] - first0[1]));
      computer_travelled.push_back(std::hypot(at(computer)[0] - computer0[0], at(computer)[1] - computer0[1]));
      hunter_travelled.push_back(std::hypot(at(hunter)[0] - hunter0[0], at(hunter)[1] - hunter0[1]));
      computer_state.push_back(w.mem.read_u32(computer + ur::kBehaviourState));
    }));
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], states[1]);
    EXPECT_NE(states[0].front(), states[0].back());  // the contacts drew from the sequence
    EXPECT_GT(travelled[0], 10.0f);
    EXPECT_GT(computer_travelled[0], 10.0f);
    // The controller's steps took the computer unit out of its emerge into its spawn state.
    if (!real_behaviour) continue;
    EXPECT_EQ(computer_state[0], 10u);
    EXPECT_GT(hunter_travelled[0], 200.0f);  // far beyond its emerge
    EXPECT_GT(radius, 150.0f);
    EXPECT_GT(std::fabs(swept), 1.5 * M_PI);
    EXPECT_GT(nearest, 0.75f * radius);
    EXPECT_LT(farthest, 1.25f * radius);
  }
}

}  // namespace unit_step_test
}  // namespace
}  // namespace steptest
