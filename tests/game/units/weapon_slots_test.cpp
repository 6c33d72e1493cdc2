// The weapon slots with a synthetic weapon table and unit types, the real firing and recording
// spawners: the forced-only weapons and reload over the rate factor, continuous fire, slot 1
// moving on along the owner's weapon order, slot 0's ammunition and the main gun's push, the hit
// frame, the volley thresholds, the grants (also through createUnit) and the weapon cycle.
#include "tests/game/units/weapon_world.h"

namespace unittest {
namespace {
namespace weapon_slots_test {

// The order bytes are used as successors, so byte 9 names the weapon that follows 9. SetUp closes
// them into a ring over weapons 2 to 17 and gives the weapons one short reload, which lets a test
// overwrite just the bytes it is about.
class Slots : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    // The table byte is a reload in frames. With 5, a shot at frame 100 after a stamp of 0 is well
    // past its reload.
    for (uint32_t id = 0; id < 18; ++id) mem.write_u8(wd::kWeaponTable + id, 5);
    const uint32_t owner = game::units::player_address(0);
    // Byte i names weapon i + 1, so without the next line byte 17 would lead to 18, outside the
    // ids 0 to 17 used here.
    for (uint32_t i = 0; i < 18; ++i) mem.write_u8(owner + pr::kWeaponOrder + i, static_cast<uint8_t>(i + 1));
    // Closing the ring at 2 instead of 1 keeps slot 0's weapon out of the walk. Its 50 rounds
    // therefore cannot stop an emptied slot 1 from ending at 0.
    mem.write_u8(owner + pr::kWeaponOrder + 17, 2);
    // The reload is divided by this factor; 1 leaves it as it stands in the table.
    K(owner + pr::kFactors + 16, 1.0f);
    fake(game::collision::kApplyForceAtAngle);
    fake(uc::kStartRumble, "startRumble");
  }
  uint32_t slot(uint32_t u, uint32_t s, uint32_t force = 0, uint32_t fire_mode = 0) {
    return run(units::kFireWeaponSlot, {u, s, force, fire_mode});
  }
  // Loads the weapon into slot 1 and 50 rounds of weapon 1 for slot 0. Weapon 1 is loaded last, so
  // an id of 1 would end with 50 rounds whatever count was asked for; an id of 0 leaves slot 1
  // empty. Both last-shot stamps go back to frame 0.
  uint32_t armed(uint32_t id, uint16_t rounds, int type = 3, uint32_t flags = 0) {
    const uint32_t u = unit(type, flags);
    mem.write_u32(u + ur::kSlotWeapons + 4, id);
    set_ammo(u, id, rounds);
    set_ammo(u, 1, 50);
    mem.write_u32(u + ur::kLastShots, 0);
    mem.write_u32(u + ur::kLastShots + 4, 0);
    return u;
  }
  // Counts recorded calls, so it means something only after the test has put a recorder in place
  // of kFireUnitWeapon.
  size_t fired() const { return calls_of(units::kFireUnitWeapon).size(); }
};

// Weapon 10 reloads in 30 frames, and the factor of 2 makes that 15: after the shot at frame 100,
// frame 114 is one too early and 115 fires again.
TEST_F(Slots, ForcedOnlyWeaponsAndReloadOverTheRateFactor) {
  mem.write_u8(wd::kWeaponTable + 10, 30);
  K(game::units::player_address(0) + pr::kFactors + 16, 2.0f);  // 30 frames / 2
  const uint32_t u = armed(10, 9);
  // With the firing itself replaced, the round still goes from 9 to 8 below, which shows that the
  // slot routine spends the ammunition and the firing routine does not.
  fake(units::kFireUnitWeapon);
  set_frame(100);
  // The slot routine returns 0 for a refusal and for a shot alike, so the recorder's count is what
  // tells them apart.
  EXPECT_EQ(slot(u, 1), 0u);
  EXPECT_EQ(fired(), 0u);
  EXPECT_EQ(slot(u, 1, 1), 0u);
  EXPECT_EQ(fired(), 1u);
  EXPECT_EQ(ammo(u, 10), 8u);
  set_frame(114);
  slot(u, 1, 1);
  EXPECT_EQ(fired(), 1u);
  set_frame(115);
  slot(u, 1, 1);
  EXPECT_EQ(fired(), 2u);
  // Weapon 1 takes its type's 20 frames, halved and truncated while path-bound (divisor 2 ... 3).
  const auto reload = [&](uint32_t segment, float divisor) {
    // Both words are written on each call because they stay in memory and would otherwise carry
    // over from the reload before.
    K(wd::kPathReloadDivisor, divisor);
    mem.write_u32(u + ur::kSegment, segment);
    return static_cast<int32_t>(run(units::kWeaponReloadTime, {u, 1}));
  };
  // With no segment the divisor of 3 plays no part and the type's 20 frames come back whole.
  EXPECT_EQ(reload(0, 3.0f), 20);
  // 20 / 3 is 6.67, cut to 6.
  EXPECT_EQ(reload(0x80640000, 3.0f), 6);
  // The unit still has its segment and the owner's factor is still 2, yet the table's 30 comes
  // back. The path divisor does not touch this weapon, and the rate factor is applied later, by
  // the slot routine.
  EXPECT_EQ(run(units::kWeaponReloadTime, {u, 10}), 30u);
  EXPECT_EQ(run(units::kWeaponFireableFromSlot, {u, 10}), 0u);
  EXPECT_EQ(run(units::kWeaponFireableFromSlot, {u, 1}), 1u);
  EXPECT_EQ(run(units::kWeaponFireableFromSlot, {u, 9}), 1u);
  // No ammunition: nothing.
  set_ammo(u, 10, 0);
  // Frame 500 lies far beyond the last shot at 115, so the empty magazine alone holds the forced
  // shot back.
  set_frame(500);
  slot(u, 1, 1);
  EXPECT_EQ(fired(), 2u);
}

// The firing routine is real here, since the shots are counted by their random draws. The frame
// stays at 100 while the tick runs, so spending must follow the tick: of ticks 1 to 5 only 3 is a
// multiple of three, and 2 rounds become 1.
TEST_F(Slots, ContinuousFireSpendsOnEveryThirdTickAndEndsWithTheMagazine) {
  const uint32_t u = armed(2, 2, 3, ur::kContinuousFire);
  set_frame(100);
  mem.write_u32(u + ur::kLastShots + 4, 100);  // the reload has not passed: it fires all the same
  const uint32_t before = random_state();
  for (uint32_t tick : {1u, 2u, 3u, 4u, 5u}) {
    mem.write_u32(wd::kFrameTick, tick);
    slot(u, 1);
  }
  EXPECT_EQ(draws_between(before, random_state(), 100), 15);  // five shots of three draws each
  EXPECT_EQ(ammo(u, 2), 1u);
  // Tick 9 is the next multiple of three used and takes the last round. That clears the
  // continuous-fire flag, and as weapons 2 to 17 are all empty, slot 1 falls to 0.
  mem.write_u32(wd::kFrameTick, 9);
  slot(u, 1);
  EXPECT_EQ(ammo(u, 2), 0u);
  EXPECT_EQ(flags(u) & ur::kContinuousFire, 0u);
  EXPECT_EQ(mem.read_u32(u + ur::kSlotWeapons + 4), 0u);
}

TEST_F(Slots, AnEmptiedSlotOneMovesAlongTheOwnersOrder) {
  // With byte 9 changed the walk goes from 9 straight to 14, then 15, 16, 17, 2 and upwards. Under
  // the order from SetUp it would have met 12 first, and 12 is loaded too, so finding 14 proves
  // that the owner's bytes are followed.
  const uint32_t owner = game::units::player_address(0);
  // Order 9 -> 14 -> 3 -> 12 -> ...: 14 follows 9 first.
  mem.write_u8(owner + pr::kWeaponOrder + 9, 14);
  // The switch is the same for both kinds of unit, but the HUD is bound again only for a
  // pad-driven one.
  for (bool human : {false, true}) {
    SCOPED_TRACE(human);
    const uint32_t u = armed(9, 1, 3, human ? ur::kPadDriven : 0);
    set_ammo(u, 12, 4);
    set_ammo(u, 14, 3);
    gametest::calls().clear();
    set_frame(100);
    slot(u, 1);
    EXPECT_EQ(mem.read_u32(u + ur::kSlotWeapons + 4), 14u);
    const auto hud = calls_of(fe::kBindSlot1WeaponHud);
    ASSERT_EQ(hud.size(), human ? 1u : 0u);
    // Magazines are 16-bit counts, so weapon 14's lies 2 * 14 = 28 bytes into the ammunition.
    if (human) EXPECT_EQ(args(hud[0], 3), (std::vector<uint32_t>{u + ur::kAmmo + 28, 0, 14}));
    // Nothing else loaded: slot 1 becomes 0.
    set_ammo(u, 12, 0);
    set_ammo(u, 14, 1);
    // Weapon 14 now sits in slot 1 with a single round, and frame 200 is past its reload from
    // frame 100, so this shot empties it as well.
    set_frame(200);
    gametest::calls().clear();
    slot(u, 1);
    EXPECT_EQ(mem.read_u32(u + ur::kSlotWeapons + 4), 0u);
    // An empty slot is shown by binding address 0 and weapon 0.
    if (human) EXPECT_EQ(args(calls_of(fe::kBindSlot1WeaponHud).at(0), 3), (std::vector<uint32_t>{0, 0, 0}));
    run(units::kRemoveUnitFromOwner, {u});
  }
}

TEST_F(Slots, SlotZeroAmmunitionAndTheMainGunPush) {
  // The push is given per unit of mass. A negative value drives the body against the direction of
  // the gun, and 0 marks the types for which neither push nor rumble is expected.
  struct Push {
    int type;
    float a;
    uint32_t rumble;
  };
  const Push pushes[] = {{1, -7, 2}, {5, -3, 2}, {3, -10, 5}, {14, -10, 5}, {8, 0, 0}, {9, 0, 0}, {11, 0, 0}};
  for (const Push& p : pushes) {
    SCOPED_TRACE(p.type);
    // Id 0 leaves slot 1 empty, so nothing but the main gun in slot 0 can cause the push.
    const uint32_t u = armed(0, 0, p.type, ur::kPadDriven);
    mem.write_u16(u + ur::kBody + game::collision::motion_body::kMass, 3);
    // Distinct heading and turret angles show that the push follows their sum, 0x1000 + 0x0300 =
    // 0x1300.
    mem.write_u16(u + ur::kHeading, 0x1000);
    mem.write_u16(u + ur::kTurret, 0x0300);
    gametest::calls().clear();
    set_frame(100);
    EXPECT_EQ(slot(u, 0), 0u);
    EXPECT_EQ(ammo(u, 1), 49u);
    const auto force = calls_of(game::collision::kApplyForceAtAngle);
    const auto rumble = calls_of(game::Service{uc::kStartRumble, ""});
    if (p.a == 0) {
      EXPECT_TRUE(force.empty());
      EXPECT_TRUE(rumble.empty());
    } else {
      ASSERT_EQ(force.size(), 1u);
      // The force grows with the mass: type 1 gives -7 * 3 = -21.
      EXPECT_EQ(args(force[0], 3), (std::vector<uint32_t>{u + ur::kBody, float_bits(p.a * 3), 0x1300}));
      EXPECT_EQ(args(rumble.at(0), 4), (std::vector<uint32_t>{0, p.rumble, 10, 0}));
    }
    run(units::kRemoveUnitFromOwner, {u});
  }
  // Game mode 6, or the free-ammunition word, spares slot 0's rounds (not slot 1's).
  for (auto [game_mode, free] : {std::pair<uint32_t, uint32_t>{6, 0}, {0, 1}}) {
    // Each pass writes both words, so the second one sees the free-ammunition word without mode 6
    // left over from the first.
    mem.write_u32(kGameMode, game_mode);
    mem.write_u32(fe::match_setup::kActiveAmmoOption, free);
    const uint32_t u = armed(2, 5);
    set_frame(300);
    slot(u, 0);
    slot(u, 1);
    EXPECT_EQ(ammo(u, 1), 50u);
    EXPECT_EQ(ammo(u, 2), 4u);
    run(units::kRemoveUnitFromOwner, {u});
  }
}

TEST_F(Slots, AShotStampsASetHitFrame) {
  fake(units::kFireUnitWeapon);
  for (uint32_t id = 2; id <= 17; ++id) {
    // A shot by one of these weapons moves an existing hit frame to the current frame; the others
    // leave it alone.
    const bool stamps = id <= 4 || id == 7 || id == 9 || id == 12 || id == 14;
    for (int32_t hit : {-1, 40}) {
      const uint32_t u = armed(id, 3);
      mem.write_u32(u + ur::kHitFrame, static_cast<uint32_t>(hit));
      set_frame(500);
      // Forced, because weapon 10 does not fire from the slot otherwise.
      EXPECT_EQ(slot(u, 1, 1), 0u);
      // -1 stands for no hit frame and survives a shot of a stamping weapon, while 40 becomes 500.
      const int32_t want = hit == -1 ? -1 : stamps ? 500 : 40;
      EXPECT_EQ(static_cast<int32_t>(mem.read_u32(u + ur::kHitFrame)), want) << id;
      run(units::kRemoveUnitFromOwner, {u});
    }
  }
}

// The limit itself counts as a volley and one round less does not: weapon 12 passes at 300 and
// fails at 299.
TEST_F(Slots, VolleyThresholds) {
  const std::pair<uint32_t, uint16_t> thresholds[] = {{2, 15}, {3, 15}, {4, 15}, {6, 60}, {8, 15}, {9, 15}, {12, 300},
                                                       {13, 6}, {14, 15}, {15, 60}, {16, 6}};
  const uint32_t u = unit();
  for (auto [id, n] : thresholds) {
    mem.write_u32(u + ur::kSlotWeapons + 4, id);
    set_ammo(u, id, n);
    EXPECT_EQ(run(units::kSlot1HasVolley, {u}), 1u) << id;
    set_ammo(u, id, static_cast<uint16_t>(n - 1));
    EXPECT_EQ(run(units::kSlot1HasVolley, {u}), 0u) << id;
  }
  // These ids have no volley at all, which is why even 1000 rounds give 0.
  for (uint32_t id : {0u, 1u, 5u, 7u, 10u, 11u, 17u}) {
    mem.write_u32(u + ur::kSlotWeapons + 4, id);
    set_ammo(u, id, 1000);
    EXPECT_EQ(run(units::kSlot1HasVolley, {u}), 0u) << id;
  }
}

// The rounds are those of an unannounced grant; grant 4 gives a different number when it is
// announced.
struct GrantCase {
  uint32_t grant, weapon;
  uint16_t rounds;
};

TEST_F(Slots, GrantsGiveWeaponsAndAnnounceThem) {
  const GrantCase gives[] = {{1, 2, 5},  {2, 3, 5},  {3, 4, 5},   {4, 16, 1},  {6, 6, 20},  {9, 8, 5},
                             {10, 9, 5}, {12, 10, 5}, {14, 15, 20}, {15, 12, 100}, {16, 13, 2}, {17, 14, 5}};
  for (const GrantCase& g : gives) {
    SCOPED_TRACE(g.grant);
    const uint32_t u = unit(3, ur::kPadDriven);
    // One round beforehand shows that a grant adds to the magazine instead of setting it: grant 1
    // ends at 1 + 5 = 6.
    set_ammo(u, g.weapon, 1);
    gametest::calls().clear();
    run(units::kApplyGrant, {u, g.grant, 0});
    EXPECT_EQ(ammo(u, g.weapon), 1u + g.rounds);
    EXPECT_EQ(mem.read_u32(u + ur::kSlotWeapons + 4), g.weapon);
    EXPECT_EQ(args(calls_of(fe::kBindSlot1WeaponHud).at(0), 3),
              (std::vector<uint32_t>{u + ur::kAmmo + 2 * g.weapon, 0, g.weapon}));
    EXPECT_TRUE(calls_of(fe::kShowHudMessage).empty());
    // A filled slot 1 stays; announcing shows the message.
    run(units::kApplyGrant, {u, g.grant == 1 ? 2u : 1u, 0x10001});
    // The second grant is chosen to bring a weapon other than the one in the slot, so a replaced
    // slot 1 would show here. The low half of 0x10001 is set, which is what lets the message
    // through.
    EXPECT_EQ(mem.read_u32(u + ur::kSlotWeapons + 4), g.weapon);
    EXPECT_EQ(calls_of(fe::kShowHudMessage).at(0).a[2], 45u);
    run(units::kRemoveUnitFromOwner, {u});
  }
  const uint32_t u = unit();
  gametest::calls().clear();
  // Grant 4 announced gives two rounds; ids 0 and 20 do nothing, announced or not.
  run(units::kApplyGrant, {u, 4, 1});
  // Unannounced, the same grant gave one round in the table above.
  EXPECT_EQ(ammo(u, 16), 2u);
  EXPECT_EQ(args(calls_of(fe::kShowHudMessage).at(0), 3), (std::vector<uint32_t>{0, 0x80071C20, 45}));
  gametest::calls().clear();
  for (uint32_t g : {0u, 20u}) run(units::kApplyGrant, {u, g, 1});
  EXPECT_TRUE(gametest::calls().empty());
  // No message during a scripted sequence, nor with the announce's low half clear.
  mem.write_u32(kMatchKind, 10);
  run(units::kApplyGrant, {u, 1, 1});
  // Away from kind 10, the clear low half of 0x10000 is the one thing left to hold the message
  // back.
  mem.write_u32(kMatchKind, 2);
  run(units::kApplyGrant, {u, 1, 0x10000});
  EXPECT_TRUE(calls_of(fe::kShowHudMessage).empty());
}

TEST_F(Slots, GrantsOfRepairShieldResourcesAndTheAllWeaponsMark) {
  const uint32_t u = unit();
  // unit() makes a unit of type 3, so its first ammunition is set in that type's record.
  mem.write_u32(ut::kTable + ut::kBytes * 3 + ut::kFirstAmmo, 30);
  mem.write_u32(u + ur::kHitPoints, 95);
  // Below full hit points this grant repairs and gives no weapon; at full it gives a round of
  // weapon 11 instead.
  run(units::kApplyGrant, {u, 7, 0});
  EXPECT_EQ(hit_points(u), 100);
  EXPECT_EQ(ammo(u, 11), 0u);
  EXPECT_EQ(cues(), (std::vector<uint32_t>{59}));
  run(units::kApplyGrant, {u, 7, 0});  // at full hit points: weapon 11
  EXPECT_EQ(ammo(u, 11), 1u);
  gametest::calls().clear();
  set_ammo(u, 1, 10);
  run(units::kApplyGrant, {u, 8, 0});  // full: still a sixth of 30 and the cue
  // A sixth of 30 is 5, added to the 10 rounds set above.
  EXPECT_EQ(ammo(u, 1), 15u);
  EXPECT_EQ(hit_points(u), 100);
  EXPECT_EQ(cues(), (std::vector<uint32_t>{59}));
  mem.write_u32(u + ur::kHitPoints, 90);
  run(units::kApplyGrant, {u, 8, 0});
  // The supply grant repairs a type-3 unit by the 3 points set in the fixture, taking 90 to 93.
  EXPECT_EQ(hit_points(u), 93);
  run(units::kApplyGrant, {u, 11, 0});
  // The magazine is brought to the type's full first ammunition of 30.
  EXPECT_EQ(ammo(u, 1), 30u);
  run(units::kApplyGrant, {u, 13, 0});
  EXPECT_EQ(mem.read_u32(u + ur::kShieldPoints), 100u);
  const uint32_t team = mem.read_u32(game::units::player_address(0) + pr::kTeam);
  mem.write_u32(team + tr::kResources, 7);
  mem.write_u32(team + tr::kBonus, 1);
  run(units::kApplyGrant, {u, 18, 0});
  // Resources and bonus both gain 5, from 7 to 12 and from 1 to 6.
  EXPECT_EQ(mem.read_u32(team + tr::kResources), 12u);
  EXPECT_EQ(mem.read_u32(team + tr::kBonus), 6u);
  run(units::kApplyGrant, {u, 19, 0});  // a group-0 unit
  EXPECT_EQ(mem.read_u16(ud::kAllWeaponsMarks), 1u);
  EXPECT_NE(flags(u) & ur::kHudStatus, 0u);
}

TEST_F(Slots, GrantFiveWithoutAnnounceDependsOnOneDraw) {
  const uint32_t u = unit();
  int given = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    set_random_state(seed * 7919u);
    // A second generator starts from the same state and predicts the draw, so the test knows
    // beforehand whether the weapon will be given.
    Rng rng{random_state()};
    // The remainder is taken from a signed value; negative multiples of ten give the weapon too.
    const bool expect = static_cast<int32_t>(rng.next()) % 10 == 0;
    set_ammo(u, 7, 0);
    run(units::kApplyGrant, {u, 5, 0});
    // Equal states afterwards prove that exactly one draw was made, whether or not it won.
    EXPECT_EQ(random_state(), rng.state) << seed;
    EXPECT_EQ(ammo(u, 7), expect ? 1u : 0u) << seed;
    given += expect ? 1 : 0;
  }
  // Without at least one win among the 40 seeds, the loop would have checked nothing but refusals.
  EXPECT_GT(given, 0);
  const uint32_t before = random_state();
  run(units::kApplyGrant, {u, 5, 1});
  EXPECT_EQ(random_state(), before);
}

TEST_F(Slots, CreateUnitFillsTheMagazinesWithoutAMessage) {
  // Grants run in the order given: 15 finds slot 1 empty and puts weapon 12 there, then 1 merely
  // fills weapon 2's magazine.
  const uint32_t u = create({.owner = 0, .grants = {15, 1}});
  ASSERT_NE(u, 0u);
  EXPECT_EQ(ammo(u, 12), 100u);
  EXPECT_EQ(ammo(u, 2), 5u);
  EXPECT_EQ(mem.read_u32(u + ur::kSlotWeapons + 4), 12u);
  EXPECT_TRUE(calls_of(fe::kShowHudMessage).empty());
}

TEST_F(Slots, CyclingSlotOne) {
  const uint32_t owner = game::units::player_address(0);
  const uint32_t u = armed(3, 2, 3, ur::kPadDriven);
  set_ammo(u, 6, 4);
  // With the promotion replaced the owner's order stays as SetUp wrote it, and the second cycle
  // below depends on that.
  Recorder& promote = fake(units::kPromoteWeaponOrder);
  // Continuous fire, or all three held shells, block the cycle.
  mem.write_u32(u + ur::kFlags, flags(u) | ur::kContinuousFire);
  run(units::kCycleSlot1Weapon, {u});
  mem.write_u32(u + ur::kFlags, flags(u) & ~ur::kContinuousFire);
  for (uint32_t i = 0; i < 3; ++i) mem.write_u32(u + ur::kHeldShells + 4 * i, 0x80650000);
  run(units::kCycleSlot1Weapon, {u});
  EXPECT_EQ(mem.read_u32(u + ur::kSlotWeapons + 4), 3u);
  EXPECT_EQ(promote.count(), 0u);
  // Freeing one of the three held shells is enough to let the cycle through again.
  mem.write_u32(u + ur::kHeldShells + 8, 0);
  mem.write_u32(u + ur::kLastCycle, 800);
  // 200 frames after the last cycle, past the limit of 120, so the weapon being left, 3, is
  // promoted.
  set_frame(1000);
  run(units::kCycleSlot1Weapon, {u});
  // From 3 the ring passes the empty 4 and 5 and stops at 6.
  EXPECT_EQ(mem.read_u32(u + ur::kSlotWeapons + 4), 6u);
  EXPECT_EQ(args(promote.last(), 2), (std::vector<uint32_t>{owner, 3}));
  EXPECT_EQ(args(calls_of(fe::kBindSlot1WeaponHud).back(), 3), (std::vector<uint32_t>{u + ur::kAmmo + 12, 0, 6}));
  EXPECT_EQ(mem.read_u32(u + ur::kLastCycle), 1000u);
  set_frame(1100);  // within 120 frames: no promotion
  run(units::kCycleSlot1Weapon, {u});
  EXPECT_EQ(promote.count(), 1u);
  // From 6 the walk runs up to 17, wraps to 2, which is empty, and comes back to 3. The switch
  // itself has no waiting time, unlike the promotion.
  EXPECT_EQ(mem.read_u32(u + ur::kSlotWeapons + 4), 3u);
  // addUnitAmmo fills an empty slot 1 with any weapon but 1.
  mem.write_u32(u + ur::kSlotWeapons + 4, 0);
  run(units::kAddUnitAmmo, {u, 1, 5});
  EXPECT_EQ(mem.read_u32(u + ur::kSlotWeapons + 4), 0u);
  run(units::kAddUnitAmmo, {u, 9, 5});
  EXPECT_EQ(mem.read_u32(u + ur::kSlotWeapons + 4), 9u);
  EXPECT_EQ(ammo(u, 9), 5u);
}

}  // namespace weapon_slots_test
}  // namespace
}  // namespace unittest
