// Firing one weapon of a unit with synthetic unit types and constants and recording spawners: the
// spawner each weapon id calls per fire mode with its sound and random draws; ids that fire
// nothing; the twin barrels and the recoil; the muzzle transform with and without a turret pivot;
// the weapon-specific ammunition and state changes; the missile camera, the teleport and the held
// steerable shells.
#include <optional>

#include "game/units/camera.h"
#include "tests/game/units/weapon_world.h"

namespace unittest {
namespace {
namespace unit_fire_test {

using Fire = WeaponTest;

// One row fires weapon `id` once in fire mode `mode` from a fresh unit of `type`. `spawns` counts
// only the recorded calls whose name equals `spawner`, and `draws` is how far the shot moves the
// shared random state. An engaged but empty `sounds` demands silence, while nullopt skips the
// sound check.
struct FireCase {
  uint32_t id, mode;
  int type;
  const char* spawner;  // "" for none
  size_t spawns;
  std::optional<std::vector<uint32_t>> sounds;  // none: decided by a draw
  int draws;
};

TEST_F(Fire, EachWeaponCallsItsSpawnerWithItsSoundAndDraws) {
  // The rows separate what the unit type decides from what the mode decides. Weapon 1 spawns one
  // spawnProjectile37 on type 3 and two on type 10, but a spawnProjectile35 on type 8 and an
  // instant shot on type 9, in the modes listed. Weapon 2 instead changes with the mode: three
  // shells in mode 0, one in mode 3.
  const FireCase cases[] = {
      {1, 0, 3, "spawnProjectile37", 1, {{12}}, 1},       {1, 3, 3, "spawnProjectile37", 1, {{12}}, 1},
      {1, 0, 8, "spawnProjectile35", 1, {{}}, 0},         {1, 1, 8, "spawnProjectile35", 1, {{}}, 0},
      {1, 2, 8, "spawnProjectile35", 1, {{}}, 0},         {1, 0, 9, "fireInstantShot", 1, {{18}}, 0},
      {1, 0, 10, "spawnProjectile37", 2, {{8}}, 0},       {1, 1, 10, "spawnProjectile37", 2, {{8}}, 0},
      {1, 2, 10, "spawnProjectile37", 2, {{8}}, 0},       {1, 3, 10, "spawnProjectile37", 2, {{8}}, 0},
      {2, 0, 3, "spawnProjectile37", 3, {{20}}, 1},       {2, 3, 3, "spawnProjectile37", 1, std::nullopt, 3},
      {3, 0, 3, "fireInstantShot", 1, {{18}}, 0},         {3, 3, 3, "fireInstantShot", 1, {{18}}, 0},
      {4, 0, 3, "spawnProjectile11", 1, {{20}}, 0},       {4, 3, 3, "spawnProjectile11", 1, {{20}}, 0},
      {6, 0, 3, "spawnProjectile34", 1, {{19}}, 0},       {6, 3, 3, "spawnProjectile40", 1, {{}}, 0},
      {7, 0, 3, "spawnProjectile36", 1, {{65}}, 0},       {8, 3, 3, "spawnProjectile44", 1, {{}}, 0},
      {9, 0, 3, "spawnProjectile38", 3, {{58}}, 0},       {9, 3, 3, "spawnProjectile38", 1, {{58}}, 0},
      {10, 0, 3, "", 0, {{47}}, 0},                       {11, 0, 3, "", 0, {{59}}, 0},
      {12, 0, 3, "spawnProjectile35", 1, {{}}, 0},        {12, 3, 3, "spawnProjectile35", 3, {{}}, 0},
      {13, 0, 3, "", 0, {{55}}, 0},                       {13, 3, 3, "", 0, {{55}}, 0},
      {14, 0, 3, "spawnProjectile36", 1, {{46}}, 0},      {14, 3, 3, "spawnProjectile36", 1, {{46}}, 0},
      {15, 0, 3, "spawnProjectile34", 1, {{}}, 0},        {15, 3, 3, "spawnProjectile36", 1, std::nullopt, 2},
      {16, 0, 3, "spawnProjectile41", 1, {{23}}, 0},      {16, 3, 3, "spawnProjectile40", 1, {{}}, 0},
      {17, 0, 3, "func_800A5BD8", 1, {{54}}, 0},
  };
  for (const FireCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "weapon " << c.id << " mode " << c.mode << " type " << c.type);
    const uint32_t u = unit(c.type);
    // Mode 3 can cost several rounds a shot (weapon 3 takes 14), so each row starts with a stock
    // that covers it.
    set_ammo(u, c.id, 40);
    // Cleared after the unit is built and armed, so that calls recorded during setup don't count
    // towards the shot. The random state is read below at the same point for the same reason.
    gametest::calls().clear();
    const uint32_t before = random_state();
    EXPECT_EQ(fire(u, c.id, c.mode), 0u);
    EXPECT_EQ(draws_between(before, random_state(), 100), c.draws);
    size_t spawns = 0;
    for (const Seen& s : gametest::calls()) spawns += s.name == c.spawner ? 1 : 0;
    EXPECT_EQ(spawns, c.spawns);
    // Only weapons 2 and 15 in mode 3 skip this: their cue depends on a random draw, so just the
    // number of draws is pinned.
    if (c.sounds) EXPECT_EQ(cues(), *c.sounds);
    gametest::calls().clear();
    // Takes the unit away from its owner before the next row creates another one for the same test
    // world.
    run(units::kRemoveUnitFromOwner, {u});
  }
}

TEST_F(Fire, IdsOutsideTheWeaponsAndWeaponFiveChangeNothing) {
  const uint32_t u = unit();
  // Gives weapon 5 some rounds before the snapshot, so that a shot which wrongly used one would
  // show up as a changed byte in the record.
  set_ammo(u, 5, 3);
  std::vector<uint8_t> record(ur::kBytes);
  for (uint32_t i = 0; i < ur::kBytes; ++i) record[i] = mem.read_u8(u + i);
  // 0 lies below the first weapon and 18 just above the last, 17; 0xFFFFFFFF is -1 read as
  // unsigned. 5 lies inside the range but has no effect when fired.
  for (uint32_t id : {0u, 5u, 18u, 0xFFFFFFFFu}) {
    gametest::calls().clear();
    const uint32_t before = random_state();
    EXPECT_EQ(fire(u, id, 3), 0u) << id;
    EXPECT_TRUE(gametest::calls().empty()) << id;
    EXPECT_EQ(random_state(), before) << id;
    // ASSERT rather than EXPECT stops at the first differing byte, which names the offset without
    // a failure for each later one.
    for (uint32_t i = 0; i < ur::kBytes; ++i) ASSERT_EQ(mem.read_u8(u + i), record[i]) << id << " byte " << i;
  }
}

TEST_F(Fire, TheCannonShellCarriesItsParameterRecord) {
  // A shot cue of -1 means the type has no sound, so the same weapon that plays cue 12 in the
  // table above must stay silent here.
  mem.write_u32(ut::kTable + ut::kBytes * 3 + ut::kShotCue, static_cast<uint32_t>(-1));
  const uint32_t u = unit();
  mem.write_u8(u + ur::kZone, 1);
  K(game::units::player_address(0) + pr::kFactors, 1.5f);  // damage 16 * 1.5 = 24
  fire(u, 1);
  EXPECT_TRUE(cues().empty());
  const Seen s = calls_of(wp::kSpawnProjectile37).at(0);
  EXPECT_EQ(s.a[1], 1u);
  // The unit stands at (100, 200), so the muzzle lies 4 to the side and 10 forward with hull and
  // turret unturned.
  EXPECT_EQ(vec(s.a[0], 0), 104.0f);
  EXPECT_EQ(vec(s.a[0], 1), 210.0f);
  EXPECT_EQ(vec(s.a[2], 0), 0.0f);
  EXPECT_EQ(vec(s.a[2], 1), 10.0f);
  EXPECT_EQ(vec(s.a[3], 0), 0.0f);
  EXPECT_EQ(vec(s.a[3], 1), 0.0f);
  EXPECT_EQ(stack(s, 8), (std::vector<uint32_t>{0, 24, float_bits(3.0f), 6, mem.read_u32(u + ur::kProcess), 1,
                                                mem.read_u32(u + ur::kOwner), float_bits(10.0f)}));
  EXPECT_EQ(mem.read_u32(u + ur::kSequenceStarts), 1000u);
  EXPECT_EQ(mem.read_u32(u + ur::kSequenceEntries), wd::kFireSequence);
  // A type without the channel's model starts no sequence.
  mem.write_u32(ut::kTable + ut::kBytes * 3 + ut::kSequenceModels, ut::kNoModel);
  // The clock moves on so that a sequence started by the second shot would write 1100; finding
  // 1000 still there proves that none was started.
  set_frame(1100);
  fire(u, 1);
  EXPECT_EQ(mem.read_u32(u + ur::kSequenceStarts), 1000u);
}

TEST_F(Fire, TwinBarrelsAlternateAndTheRecoilPushesAgainstTheTurret) {
  mem.write_u32(ut::kTable + ut::kBytes * 3 + ut::kTypeFlags, ut::kTwinBarrels);
  const uint32_t u = unit();
  // The barrels sit 4 to either side of the unit's x of 100: 100 + 4, 100 - 4, then 100 + 4 again.
  // The side flag flips with each shot, so it is set after shots 0 and 2 and clear after shot 1.
  const float expected_x[] = {104.0f, 96.0f, 104.0f};
  for (int shot = 0; shot < 3; ++shot) {
    gametest::calls().clear();
    fire(u, 1);
    EXPECT_EQ(vec(calls_of(wp::kSpawnProjectile37).at(0).a[0], 0), expected_x[shot]) << shot;
    EXPECT_EQ((flags(u) & ur::kBarrelSide) != 0, shot % 2 == 0) << shot;
  }
  // Turret 0x4000: rel = 0xC000, so spring 1 stays and spring 2 gains s; velocities stop.
  for (uint32_t turret : {0x4000u, 0u}) {
    mem.write_u16(u + ur::kTurret, static_cast<uint16_t>(turret));
    // The four floats are two springs, each a position followed by a velocity. Starting them all
    // at 1 makes an untouched position (still 1) distinguishable from a stopped velocity (0).
    for (uint32_t i = 0; i < 4; ++i) K(u + ur::kSprings + 4 * i, 1.0f);
    // Looks ahead at the draw the shot will make: save the state, draw, then put the state back so
    // that fire() gets the same number. Without the restore the shot would use the next number and
    // the expected recoil would be wrong.
    const uint32_t state = random_state();
    const float r = call(uc::kRandFloat, {.f12 = 1.0f}).f0();
    set_random_state(state);
    fire(u, 1);
    // With r = 0.25 the push is 8 * 0.75 = 6. At turret 0 the first spring then goes from 1 to -5,
    // and at 0x4000 the second goes from 1 to 7.
    const float s = 8.0f * (0.5f + r);
    EXPECT_EQ(vec(u + ur::kSprings, 0), turret == 0 ? 1.0f - s : 1.0f) << turret;
    EXPECT_EQ(vec(u + ur::kSprings, 2), turret == 0 ? 1.0f : 1.0f + s) << turret;
    EXPECT_EQ(vec(u + ur::kSprings, 1), 0.0f);
    EXPECT_EQ(vec(u + ur::kSprings, 3), 0.0f);
  }
}

// Compares the muzzle code with the program's own matrix routines, called directly. Both sides
// round the same way as long as the operations and their order agree, which is why the tests can
// demand exact float equality.
class Muzzle : public WeaponTest {
 protected:
  // The point the real matrix routines give for the yaw and translation, optionally scaled.
  std::array<float, 3> through(uint32_t m, const std::array<float, 3>& p) {
    const uint32_t in = scratch(16), out = scratch(16);
    for (int i = 0; i < 3; ++i) K(in + 4 * static_cast<uint32_t>(i), p[static_cast<size_t>(i)]);
    run(0x8009F288, {m, in, out});
    return {vec(out, 0), vec(out, 1), vec(out, 2)};
  }
  // Builds a 4x4 float matrix: a step of 20 bytes is one row of four floats plus one column, so
  // the loop fills the diagonal. Yaw and translation come next and the scale last; this order
  // matters for exact comparison. The arguments run x, height, y, unlike the unit's position,
  // which stores height third.
  uint32_t yaw(float x, float h, float y, uint32_t angle, float scale = 1.0f) {
    const uint32_t m = scratch(64);
    for (uint32_t i = 0; i < 4; ++i) K(m + 20 * i, 1.0f);
    run(0x8009EFD4, {m, float_bits(x), float_bits(h), float_bits(y)}, {angle});
    if (scale != 1.0f) run(0x8009F824, {m, float_bits(scale), float_bits(scale), float_bits(scale)});
    return m;
  }
  // Runs the muzzle code for the fixed model offset (3, 7, 2). The angle comes back through a
  // pointer passed as fifth argument; a 16-bit angle fits a float exactly, so it can share the
  // array with the point.
  std::array<float, 4> muzzle(uint32_t u, uint32_t turn) {
    const uint32_t offset = scratch(16), out = scratch(16), angle = scratch(4);
    K(offset, 3.0f);
    K(offset + 4, 7.0f);
    K(offset + 8, 2.0f);
    run(units::kComputeMuzzlePoint, {u, offset, turn, out}, {angle});
    return {vec(out, 0), vec(out, 1), vec(out, 2), static_cast<float>(mem.read_u16(angle))};
  }
};

TEST_F(Muzzle, FollowsHullAndTurretWithOrWithoutAPivot) {
  const uint32_t u = unit();
  K(u + ur::kPosition + 8, 5.0f);
  mem.write_u16(u + ur::kHeading, 0x3000);
  mem.write_u16(u + ur::kTurret, 0x1200);
  for (float size : {1.0f, 2.0f}) {
    SCOPED_TRACE(size);
    K(u + ur::kSizeScale, size);
    const auto got = muzzle(u, 0x0100);
    // Without a pivot, hull and turret turn as one: 0x3000 + 0x1200 = 0x4200. The extra turn of
    // 0x0100 is left out of the matrix and appears only in the returned angle, 0x4300, so it
    // changes the direction of fire but not where the muzzle is.
    const auto want = through(yaw(100, 5, 200, 0x4200, size), {3, 7, 2});
    EXPECT_EQ(got[0], want[0]);
    EXPECT_EQ(got[1], want[1]);
    EXPECT_EQ(got[2], want[2]);
    EXPECT_EQ(got[3], static_cast<float>(0x4300));
  }
  // A turret on a pivot: the turret's yaw about the pivot, then the hull's (B times A).
  const uint32_t type = ut::kTable + ut::kBytes * 3;
  mem.write_u32(type + ut::kTypeFlags, ut::kTurretPivot);
  K(type + ut::kPivot, 1.0f);
  K(type + ut::kPivot + 4, -4.0f);
  K(type + ut::kPivot + 8, 6.0f);
  for (float size : {1.0f, 2.0f}) {
    SCOPED_TRACE(size);
    K(u + ur::kSizeScale, size);
    // Only the hull matrix takes the unit's size; the pivot matrix stays unscaled because
    // multiplying by the hull scales it too. The pivot is stored as (1, -4, 6) with height last,
    // hence yaw(1, 6, -4).
    const uint32_t a = yaw(100, 5, 200, 0x3000, size), b = yaw(1, 6, -4, 0x1200), product = scratch(64);
    run(0x8009F4B4, {b, a, product});
    const auto got = muzzle(u, 0);
    const auto want = through(product, {3, 7, 2});
    EXPECT_EQ(got[0], want[0]);
    EXPECT_EQ(got[1], want[1]);
    EXPECT_EQ(got[2], want[2]);
    EXPECT_EQ(got[3], static_cast<float>(0x4200));
  }
}

TEST_F(Fire, WeaponStatesAndAmmunition) {
  const uint32_t u = unit();
  // Weapon 3's heavy shot in mode 3.
  for (auto [before, after] : {std::pair<uint16_t, uint16_t>{15, 1}, {40, 26}}) {
    set_ammo(u, 3, before);
    fire(u, 3, 3);
    EXPECT_EQ(ammo(u, 3), after) << before;
    EXPECT_EQ(calls_of(wp::kFireInstantShot).back().stack[5], 22u);
  }
  // Weapon 10 twice inside its window: +105 frames, one sound.
  gametest::calls().clear();
  fire(u, 10);
  set_frame(1050);
  fire(u, 10);
  // The second shot adds its 105 frames to the running end instead of restarting from frame 1050:
  // 1000 + 105 + 105 = 1210, not 1155.
  EXPECT_EQ(mem.read_u32(u + ur::kBoostEnd), 1000u + 210u);
  EXPECT_EQ(mem.read_u32(u + ur::kBoostEnded), 1000u);
  EXPECT_EQ(cues(), (std::vector<uint32_t>{47}));
  // Weapon 11 five points below the maximum ends at the maximum.
  mem.write_u32(u + ur::kHitPoints, 95);
  fire(u, 11);
  EXPECT_EQ(hit_points(u), 100);
  mem.write_u32(u + ur::kHitPoints, 50);
  fire(u, 11);
  EXPECT_EQ(hit_points(u), 60);
  // Weapon 13: hidden already, only the window grows; otherwise the cloak or, in mode 3, the decoy.
  mem.write_u32(u + ur::kHitFrame, 990);
  mem.write_u32(u + ur::kProtectedUntil, 1200);
  gametest::calls().clear();
  fire(u, 13);
  EXPECT_EQ(mem.read_u32(u + ur::kProtectedUntil), 1650u);
  EXPECT_EQ(mem.read_u32(u + ur::kHitFrame), 990u);
  EXPECT_TRUE(cues().empty());
  mem.write_u32(u + ur::kHitFrame, static_cast<uint32_t>(-1));
  mem.write_u16(u + ur::kHeading, 0x1000);
  mem.write_u16(u + ur::kTurret, 0x0200);
  set_ammo(u, 13, 9);
  fire(u, 13, 3);
  EXPECT_EQ(mem.read_u32(u + ur::kHitFrame), 1050u);
  EXPECT_EQ(mem.read_u32(u + ur::kHideMark), 1u);
  EXPECT_EQ(mem.read_u32(u + ur::kProtectedUntil), 1050u + 1800u);
  EXPECT_NE(flags(u) & ur::kDecoy, 0u);
  // The decoy faces where the turret points in the world, heading plus turret: 0x1000 + 0x0200.
  // Mode 3 also costs 8 rounds, 9 down to 1, and hides the unit for 1800 frames instead of 450.
  EXPECT_EQ(mem.read_u32(u + ur::kDecoyAngle), 0x1200u);
  EXPECT_EQ(ammo(u, 13), 1u);
  // Back to not hidden, so the window starts afresh from frame 1050. Otherwise the shot would
  // extend the decoy's window, which ends at 2850.
  mem.write_u32(u + ur::kHitFrame, static_cast<uint32_t>(-1));
  fire(u, 13, 0);
  EXPECT_EQ(mem.read_u32(u + ur::kProtectedUntil), 1050u + 450u);
}

TEST_F(Fire, WeaponSeventeenBlastsOnceAndTakesTheOwnersExtraWeapon) {
  const uint32_t owner = game::units::player_address(0);
  // The owner's flag has to be set before the unit is created for this test; firing weapon 17 must
  // clear it again.
  mem.write_u8(owner + pr::kFlags, pr::kExtraWeapon);
  mem.write_u32(mode + game::units::mode_definition::kWeapon17, 30);
  fake(ob::kSendAreaMessage).returns(1);
  const uint32_t u = unit();
  fire(u, 17);
  const Seen area = calls_of(ob::kSendAreaMessage).at(0);
  EXPECT_EQ(args(area, 4), (std::vector<uint32_t>{area.a[0], 0, 0, 100}));
  EXPECT_EQ(stack(area, 2), (std::vector<uint32_t>{3, 1}));
  EXPECT_EQ(vec(area.a[0], 2), 5.0f);
  const Seen blast = calls_of(wp::kSpawnEffect).at(0);
  EXPECT_EQ(blast.a[3], float_bits(3.0f));
  EXPECT_EQ(stack(blast, 2), (std::vector<uint32_t>{wd::kBlastRecord, 1}));
  EXPECT_EQ(args(calls_of(fe::kShowHudMessage).at(0), 3), (std::vector<uint32_t>{0, wd::kWeapon17Message, 45}));
  EXPECT_EQ(mem.read_u8(owner + pr::kFlags) & pr::kExtraWeapon, 0);
  // The loss shows in the owner's next unit: it has no round for weapon 17, nor the weapon in its
  // second slot.
  const uint32_t next = create({.owner = 0, .group = 0});
  ASSERT_NE(next, 0u);
  EXPECT_EQ(ammo(next, 17), 0u);
  EXPECT_NE(mem.read_u32(next + ur::kSlotWeapons + 4), 17u);
}

TEST_F(Fire, TheMissileBorrowsTheCameraFollowingTheUnitAndWeaponEightTeleports) {
  const uint32_t owner = game::units::player_address(0);
  fake(units::kUpdateCamera);  // the camera's own step is not under test
  const uint32_t u = unit();
  // The camera is lent only if it currently follows the firing unit, which is recognised by its
  // process. The missile, 0x80620000, then becomes the target.
  mem.write_u32(owner + pr::kCameraTarget, mem.read_u32(u + ur::kProcess));
  set_ammo(u, 4, 7);
  fire(u, 4, 3);
  const Seen s = calls_of(wp::kSpawnProjectile11).at(0);
  EXPECT_EQ(stack(s, 8), (std::vector<uint32_t>{owner, 30, 0, owner + pr::kEye, owner + pr::kLookAt,
                                                mem.read_u32(u + ur::kProcess), 7, 0}));
  EXPECT_EQ(ammo(u, 4), 1u);
  EXPECT_EQ(mem.read_u32(owner + pr::kCameraTarget), 0x80620000u);
  EXPECT_EQ(mem.read_u32(owner + pr::kCamera + game::units::camera_block::kOffsets), wd::kMissileCameraOffsets);
  // The offsets in use before are kept inside the missile's own record, 0x28 bytes in.
  EXPECT_EQ(mem.read_u32(owner + pr::kCamera + game::units::camera_block::kPreviousOffsets), 0x80620028u);
  // Another camera target: no lend.
  mem.write_u32(owner + pr::kCameraTarget, 0x80630000);
  fire(u, 4);
  EXPECT_EQ(mem.read_u32(owner + pr::kCameraTarget), 0x80630000u);

  set_frame(1234);
  fire(u, 8, 0);
  EXPECT_EQ(mem.read_u32(u + ur::kTeleportStart), 1234u);
  EXPECT_TRUE(calls_of(ob::kSpawnProjectile44).empty());
}

TEST_F(Fire, SteerableShellsSpawnAfterTheIntervalAndAreSteeredWhileHeld) {
  // Weapon 1 on type 8 and weapon 12 on type 3 behave alike here, so one sequence of frames checks
  // both.
  for (auto [type, id] : {std::pair<int, uint32_t>{8, 1}, {3, 12}}) {
    SCOPED_TRACE(id);
    const uint32_t u = unit(type);
    mem.write_u16(u + ur::kBody + game::collision::motion_body::kPitch, 0x0010);
    set_ammo(u, 12, 50);
    set_frame(1000);
    gametest::calls().clear();
    fire(u, id);
    ASSERT_EQ(calls_of(ob::kSpawnProjectile35).size(), 1u);
    // The body's pitch is subtracted from the launch angle: 2729 - 16 = 2713. While steering, the
    // same pitch gives -1 - 16 = -17, which is 0xFFEF in 16 bits.
    EXPECT_EQ(calls_of(ob::kSpawnProjectile35)[0].a[3], 2729u - 0x10u);
    EXPECT_EQ(mem.read_u32(u + ur::kHeldShells), 0x80610000u);
    set_frame(1004);  // inside the hold interval: steered
    fire(u, id);
    ASSERT_EQ(calls_of(ob::kSetUpProjectile35).size(), 1u);
    const Seen steer = calls_of(ob::kSetUpProjectile35)[0];
    EXPECT_EQ(steer.a[0], 0x80610000u);
    EXPECT_EQ(steer.a[3], 0xFFEFu);
    EXPECT_EQ(stack(steer, 2), (std::vector<uint32_t>{u + ur::kBody, mem.read_u32(u + ur::kSpeed)}));
    // Steering also stamps the frame. The next two shots come 8 and 11 frames after this stamp;
    // the first does nothing and the second spawns.
    EXPECT_EQ(mem.read_u32(u + ur::kLastShell), 1004u);
    set_frame(1012);  // past the hold, before the next interval: nothing
    fire(u, id);
    EXPECT_EQ(calls_of(ob::kSetUpProjectile35).size(), 1u);
    EXPECT_EQ(calls_of(ob::kSpawnProjectile35).size(), 1u);
    set_frame(1015);  // past the interval: a new shell
    fire(u, id);
    EXPECT_EQ(calls_of(ob::kSpawnProjectile35).size(), 2u);
    run(units::kRemoveUnitFromOwner, {u});
  }
}

TEST_F(Fire, WeaponTwelveInModeThreeHoldsTwoSideShells) {
  const uint32_t u = unit();
  mem.write_u16(u + ur::kTurret, 0x1000);
  set_ammo(u, 12, 10);
  fire(u, 12, 3);
  const auto spawned = calls_of(ob::kSpawnProjectile35);
  ASSERT_EQ(spawned.size(), 3u);
  EXPECT_EQ(spawned[0].a[2], 0x1000u);
  EXPECT_EQ(spawned[1].a[2], 0x1000u + 5462u);
  // Angles wrap at 16 bits: 4096 - 5462 = -1366, which becomes 64170. The middle shell keeps the
  // turret's angle.
  EXPECT_EQ(spawned[2].a[2], (0x1000u - 5462u) & 0xFFFF);
  EXPECT_EQ(ammo(u, 12), 8u);
  set_frame(1003);
  // The state is restored after the look-ahead, so the steering shot draws the same r.
  const uint32_t state = random_state();
  const float r = call(uc::kRandFloat, {.f12 = 100.0f}).f0();
  set_random_state(state);
  fire(u, 12, 3);
  const auto steered = calls_of(ob::kSetUpProjectile35);
  ASSERT_EQ(steered.size(), 3u);
  // The draw is cut to a whole number before 2730 is added, and both side shells share it, so they
  // stay symmetrical. For r = 40.7, t is 2770 and the side angles are 4096 + 2770 = 6866 and 4096
  // - 2770 = 1326, closer to the middle than at launch.
  const uint32_t t = static_cast<uint32_t>(static_cast<int32_t>(r)) + 2730u;
  EXPECT_EQ(steered[0].a[2], 0x1000u);
  EXPECT_EQ(steered[1].a[2], (0x1000u + t) & 0xFFFF);
  EXPECT_EQ(steered[2].a[2], (0x1000u - t) & 0xFFFF);
  EXPECT_EQ(ammo(u, 12), 6u);
  // With one round left the side shells steer but take nothing more.
  set_ammo(u, 12, 1);
  set_frame(1006);
  fire(u, 12, 3);
  EXPECT_EQ(ammo(u, 12), 1u);
}

}  // namespace unit_fire_test
}  // namespace
}  // namespace unittest
