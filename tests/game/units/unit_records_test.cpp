// The unit table on a level with the real collision grid: a full table that makes room only for a
// main unit, hit points and speed from the owner's factors, the unit's grid entry, weapons and
// grants, spawn protection, path binding, group 4, what a new unit inherits, taking units away and
// moving them between groups, the live test, and clearUnits under the real initProcessHandlers.
#include <tuple>

#include "game/boot/boot.h"
#include "tests/game/units/unit_world.h"

namespace unittest {
namespace {
namespace unit_records_test {

// Adds nothing to UnitTest, which supplies the memory, the player and type set-up, create and run.
// The separate name just groups these tests.
class UnitRecords : public UnitTest {};

TEST_F(UnitRecords, AFullTableMakesRoomOnlyForAMainUnitByDestroyingTheFirstExpendableOne) {
  for (int i = 0; i < ur::kCount; ++i) {
    // Record 3 gets group 1, record 9 group 2, record 12 group 3 and the rest group 0, so a search
    // from the start meets record 3 first. A search from the end would pick record 12 and fail the
    // test.
    place_unit({.owner = 0, .type = 3, .group = i == 3 ? 1 : i == 9 ? 2 : i == 12 ? 3 : 0});
  }
  Recorder& destroy = fake(units::kDestroyUnit);

  // A unit of group 1 or 3 is refused with 0 and costs nobody a place, which the destroy count of
  // 0 confirms.
  EXPECT_EQ(create({.group = 1}), 0u);
  EXPECT_EQ(create({.group = 3}), 0u);
  EXPECT_EQ(destroy.count(), 0u);

  EXPECT_EQ(create({.group = 0}), record(3));
  ASSERT_EQ(destroy.count(), 1u);
  EXPECT_EQ(std::make_tuple(destroy.last().a[0], destroy.last().a[1], destroy.last().a[2]),
            std::make_tuple(record(3), 127u, 0u));

  // With no process record to be had the victim stays destroyed and nothing is made.
  fake(uc::kSpawnProcess, "spawnProcess").returns(0);
  // Record 3 now holds the group 0 unit just made, which can't be pushed out. Rewriting its group
  // to 2 makes it expendable again and, lying before record 9, the first choice once more.
  mem.write_u32(record(3) + ur::kGroup, 2);
  EXPECT_EQ(create({.group = 0}), 0u);
  EXPECT_EQ(destroy.count(), 2u);
  EXPECT_EQ(destroy.last().a[0], record(3));
}

TEST_F(UnitRecords, HitPointsAndTopSpeedFollowTheOwnersFactors) {
  struct Case {
    uint16_t base;
    float factor;
    int32_t hit_points;
  };
  // The middle case tells truncation from rounding: 300 x 0.999 is about 299.7, which has to
  // become 299 and not 300.
  for (const Case& c : {Case{300, 1.5f, 450}, Case{300, 0.999f, 299}, Case{100, 1.0f, 100}}) {
    run(units::kClearUnits);
    unit_type(3, {.hit_points = c.base});
    const uint32_t owner = player(0);
    // The float at +4 scales hit points and the one at +8 scales speed, so the type's 10 becomes
    // 10 x 1.5 = 15. Both are set before create, which is when they are applied.
    K(owner + pr::kFactors + 4, c.factor);
    K(owner + pr::kFactors + 8, 1.5f);
    const uint32_t u = create({});
    ASSERT_NE(u, 0u);
    EXPECT_EQ(hit_points(u), c.hit_points) << c.base << " x " << c.factor;
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(u + ur::kMaxHitPoints)), c.hit_points);
    EXPECT_EQ(mem.read_f32(u + ur::kTopSpeed), 15.0f);  // the type's 10 after initMotionBody
  }
}

TEST_F(UnitRecords, TheGridEntryTakesTheScaledTruncatedExtentsHeadingAndLayer) {
  // With the scale of 1.5 the upper z extent is 9 x 1.5 = 13.5, stored as 13. Negative extents are
  // cut toward zero too; rounding down would store -23 and -32.
  unit_type(3, {.box = {-15, 15, -21, 21, 0, 9}});
  K(ud::kSizeScale, 1.5f);
  const uint32_t u = create({.x = 310.75f, .y = -120.5f, .heading = 0x1234, .zone = 1});
  ASSERT_NE(u, 0u);
  const uint32_t e = entry(entry_of(u));
  ASSERT_NE(e, 0u);
  // The entry names the unit's process as its owner, not the address of the unit record. Code that
  // tells an entry to ignore its own unit has to compare against the process.
  EXPECT_EQ(mem.read_u32(e + ge::kOwner), mem.read_u32(u + ur::kProcess));
  EXPECT_EQ(mem.read_u32(e + ge::kKindBits), 8u);
  // The position is truncated like the extents: -120.5 becomes -120, where rounding down would
  // give -121. The cast restores the sign that the unsigned halfword read drops.
  EXPECT_EQ(static_cast<int16_t>(mem.read_u16(e + ge::kX)), 310);
  EXPECT_EQ(static_cast<int16_t>(mem.read_u16(e + ge::kY)), -120);
  const int16_t want[6] = {-22, 22, -31, 31, 0, 13};  // 22.5 and 31.5 toward zero
  const uint32_t fields[6] = {ge::kX0, ge::kX1, ge::kY0, ge::kY1, ge::kZ0, ge::kZ1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<int16_t>(mem.read_u16(e + fields[i])), want[i]) << i;
  EXPECT_EQ(mem.read_u16(e + ge::kHeading), 0x1234u);
  EXPECT_EQ(mem.read_u16(e + ge::kCell), 1u);
  EXPECT_EQ(mem.read_f32(u + ur::kSizeScale), 1.5f);

  // An owner with the wide-view flag takes the other size scale.
  player(1, pr::kWideView);
  // The ordinary scale is still 1.5 here, so the 2.0 has to come from the scale chosen by the
  // owner's flag.
  const uint32_t wide = create({.owner = 1});
  EXPECT_EQ(mem.read_f32(wide + ur::kSizeScale), 2.0f);
}

TEST_F(UnitRecords, WeaponsSwitchAndGrants) {
  const uint32_t type = unit_type(3);
  mem.write_u32(type + ut::kFirstAmmo, 0x12345);
  set_frame(77);
  Recorder& grant = fake(units::kApplyGrant);
  const uint32_t u = create({.grants = {5, 9}});
  // Ammunition is one halfword per weapon, indexed by weapon number. That is why the type's
  // 0x12345 reads back as 0x2345: the upper bits don't fit.
  auto ammo = [&](uint32_t unit, uint32_t w) { return mem.read_u16(unit + ur::kAmmo + 2 * w); };
  EXPECT_EQ(mem.read_u32(u + ur::kSlotWeapons), 1u);
  EXPECT_EQ(mem.read_u32(u + ur::kSlotWeapons + 4), 0u);
  // Both slots start with the current frame as their last shot, even slot 1, which holds no weapon
  // yet.
  EXPECT_EQ(mem.read_u32(u + ur::kLastShots), 77u);
  EXPECT_EQ(mem.read_u32(u + ur::kLastShots + 4), 77u);
  EXPECT_EQ(ammo(u, 1), 0x2345u);
  for (uint32_t w = 2; w < 18; ++w) EXPECT_EQ(ammo(u, w), 0u) << w;
  // Each grant in the parameters becomes one call with the unit, the grant and 0, in the order
  // given.
  ASSERT_EQ(grant.count(), 2u);
  EXPECT_EQ(args(grant.calls()[0], 3), (std::vector<uint32_t>{u, 5, 0}));
  EXPECT_EQ(args(grant.calls()[1], 3), (std::vector<uint32_t>{u, 9, 0}));

  // The all-weapons switch: weapon 3 in slot 1 and full magazines; the HUD mark of a human unit.
  mem.write_u8(ud::kAllWeaponsSwitch, 1);
  player(1, pr::kHuman);
  const uint32_t all = create({.owner = 1, .flags = ur::kPadDriven});
  EXPECT_EQ(mem.read_u32(all + ur::kSlotWeapons + 4), 3u);
  // The index is the weapon number. Weapon 1 keeps the type's own 0x2345 instead of a fixed
  // magazine, and weapon 17 stays at 0 because it comes from the owner's flag, not from this
  // switch.
  const uint16_t want[18] = {0, 0x2345, 30, 30, 30, 0, 100, 0, 0, 30, 0, 30, 1000, 30, 30, 100, 20, 0};
  for (uint32_t w = 0; w < 18; ++w) EXPECT_EQ(ammo(all, w), want[w]) << w;
  EXPECT_EQ(flags(all) & ur::kHudStatus, ur::kHudStatus);
  EXPECT_EQ(mem.read_u16(ud::kAllWeaponsMarks + 2), 1u);

  // Without it, an owner with the extra-weapon flag gives a main unit weapon 17, and the human's
  // HUD mark is cleared.
  mem.write_u8(ud::kAllWeaponsSwitch, 0);
  mem.write_u8(player(0) + pr::kFlags, pr::kExtraWeapon);
  const uint32_t extra = create({});
  EXPECT_EQ(mem.read_u32(extra + ur::kSlotWeapons + 4), 17u);
  EXPECT_EQ(ammo(extra, 17), 1u);
  // The same owner's flag gives a group 1 unit nothing, so the extra weapon depends on the group
  // as well as on the owner.
  const uint32_t expendable = create({.group = 1});
  EXPECT_EQ(mem.read_u32(expendable + ur::kSlotWeapons + 4), 0u);
  EXPECT_EQ(ammo(expendable, 17), 0u);
  // Faked just before the human unit is made, so that the last recorded call belongs to that unit.
  Recorder& slot1 = fake(game::frontend::kBindSlot1WeaponHud);
  const uint32_t human = create({.owner = 1, .flags = ur::kPadDriven});
  EXPECT_EQ(mem.read_u16(ud::kAllWeaponsMarks + 2), 0u);
  EXPECT_EQ(flags(human) & ur::kHudStatus, 0u);
  EXPECT_EQ(slot1.last().a[0], human + ur::kAmmo);  // slot 1 empty: weapon 0's halfword
  EXPECT_EQ(slot1.last().a[1], 1u);
}

TEST_F(UnitRecords, SpawnProtectionOnlyForMainUnitsAfterTheFirstFrameOutsideTheBattleModes) {
  struct Case {
    uint32_t frame, mode;
    int32_t group;
    bool protected_spawn;
  };
  // Against the protected case of frame 500, mode 2, group 0, the others change the frame, the
  // mode or the group. Modes 14 and 15 sit side by side: 14 gives no protection and 15 does.
  for (const Case& c : {Case{0, 2, 0, false}, Case{500, 2, 0, true}, Case{500, 7, 0, false},
                        Case{500, 14, 0, false}, Case{500, 15, 0, true}, Case{500, 2, 1, false}}) {
    run(units::kClearUnits);
    set_frame(c.frame);
    mem.write_u32(kGameMode, c.mode);
    const uint32_t u = create({.group = c.group});
    ASSERT_NE(u, 0u);
    // The hit frame is signed because creation stores negative marks in it: -100 for a protected
    // unit and -1 otherwise. The hit window test finds the window closed for -100 and open for -1.
    const auto hit = static_cast<int32_t>(mem.read_u32(u + ur::kHitFrame));
    if (c.protected_spawn) {
      EXPECT_EQ(hit, -100) << c.frame << " " << c.mode;
      // Protection lasts 90 frames from creation, so a unit made on frame 500 is protected until
      // 590.
      EXPECT_EQ(mem.read_u32(u + ur::kProtectedUntil), c.frame + 90);
      EXPECT_EQ(flags(u) & ur::kProtected, ur::kProtected);
    } else {
      EXPECT_EQ(hit, -1) << c.frame << " " << c.mode << " " << c.group;
      EXPECT_EQ(flags(u) & ur::kProtected, 0u);
    }
  }
}

TEST_F(UnitRecords, PathUnitsBindToTheirSegmentAndGroup4UnitsJoinNoList) {
  Recorder& link = fake(game::collision::kLinkBodyToSegment).returns(0x1000);
  // Owner 1 is mapped to slot 2, so the expected segment is the third 24-byte one, at 24 x 2.
  // Using the owner number directly would give 24 x 1 and fail.
  mem.write_u8(kPlayerToSlot + 1, 2);
  player(1);
  const uint32_t path = create({.heading = 0x7777, .owner = 1, .group = 3});
  ASSERT_EQ(link.count(), 1u);
  EXPECT_EQ(link.last().a[0], path + ur::kBody);
  EXPECT_EQ(link.last().a[1], level + 0x1F4 + 24 * 2);
  EXPECT_EQ(link.last().a[2], path + ur::kPosition);
  // The requested 0x7777 is dropped. The heading is 0x5000, which is 0x4000 above the 0x1000 that
  // the faked link returns.
  EXPECT_EQ(mem.read_u16(path + ur::kHeading), 0x5000u);
  // Flag 0x400 binds a unit of any group.
  const uint32_t bound = create({.owner = 1, .group = 0, .flags = ur::kPathBound});
  EXPECT_EQ(link.count(), 2u);
  EXPECT_EQ(mem.read_u16(bound + ur::kHeading), 0x5000u);

  Recorder& h = hook();
  const uint32_t owner = player(0);
  const uint32_t before = live_count();
  // The hook has already seen the two units above, so the calls for the group 4 unit are counted
  // from here. Owner 0 has no units yet, which is why its four counts must stay at zero.
  const size_t hooked = h.count();
  const uint32_t free_unit = create({.group = 4});
  ASSERT_NE(free_unit, 0u);
  EXPECT_EQ(live_count(), before + 1);
  EXPECT_EQ(flags(free_unit) & ur::kAlive, ur::kAlive);
  EXPECT_EQ(group_counts(owner), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  for (uint32_t g = 0; g < 4; ++g) EXPECT_TRUE(group_list(owner, g).empty());
  ASSERT_EQ(h.count(), hooked + 1);
  // The hook gets the unit, the group it leaves and the group it enters. A group 4 unit comes from
  // no group and joins none, hence 4 twice.
  EXPECT_EQ(args(h.last(), 3), (std::vector<uint32_t>{free_unit, 4, 4}));
  EXPECT_NE(h.last().a[3], 0u);  // the UnitSpawnParams
  // Taking it away changes only the unit count and its own fields.
  run(units::kRemoveUnitFromOwner, {free_unit});
  EXPECT_EQ(live_count(), before);
  EXPECT_EQ(group_counts(owner), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST_F(UnitRecords, TwoArmedObjectsRideOnATypeThatHasThemAndCountedUnitsAreCounted) {
  unit_type(6, {.flags = ut::kArmedObjects});
  K(ud::kArmedOffsetX1, -12.0f);
  K(ud::kArmedOffsetHeight, 9.0f);
  K(ud::kArmedOffsetX2, 12.0f);
  std::vector<std::array<float, 3>> offsets;
  // Both calls pass the same pointer, as the expectations on a[1] show, so the vector has to be
  // copied while the call runs. Read afterwards, it would show the second offset twice.
  Recorder& armed = fake(game::weapons::kSpawnArmedObject16).returns({0x111, 0x222}).does([&](uint8_t*, quorl_context* ctx) {
    const uint32_t v = quorl::arg_u32(ctx, quorl::r_a1);
    offsets.push_back({mem.read_f32(v), mem.read_f32(v + 4), mem.read_f32(v + 8)});
  });
  player(1);
  const uint32_t u = create({.zone = 1, .owner = 1, .type = 6});
  ASSERT_EQ(armed.count(), 2u);
  const uint32_t process = mem.read_u32(u + ur::kProcess);
  // The two objects get the same pair of angles in opposite order, 0xC000 with 0x4000 and then the
  // reverse, so swapping the calls would be noticed.
  EXPECT_EQ(args(armed.calls()[0], 4), (std::vector<uint32_t>{3, armed.calls()[0].a[1], 0xC000, 0x4000}));
  EXPECT_EQ(args(armed.calls()[1], 4), (std::vector<uint32_t>{3, armed.calls()[0].a[1], 0x4000, 0xC000}));
  EXPECT_EQ(stack(armed.calls()[1], 3), (std::vector<uint32_t>{1, 1, process}));
  EXPECT_EQ(offsets, (std::vector<std::array<float, 3>>{{-12, 0, 9}, {12, 0, 9}}));
  EXPECT_EQ(mem.read_u8(u + ur::kGunCount), 2u);
  // The two values returned by the fake are kept in call order, the first object in the first
  // word.
  EXPECT_EQ(mem.read_u32(u + ur::kGuns), 0x111u);
  EXPECT_EQ(mem.read_u32(u + ur::kGuns + 4), 0x222u);
  EXPECT_EQ(mem.read_u8(create({}) + ur::kGunCount), 0u);

  // Starting from 4 shows that creation adds one to the total instead of setting it.
  mem.write_u32(ud::kCountedTotal, 4);
  create({.flags = ur::kCountedObject});
  EXPECT_EQ(mem.read_u32(ud::kCountedTotal), 5u);
}

TEST_F(UnitRecords, ANewUnitInheritsWhatCreationDoesNotNameAndClearUnitsZeroesTheTable) {
  // The table is empty, so the next unit takes record 0. Both words are filled beforehand: the
  // hide mark survives, while the generator is overwritten by the 0 in the parameters. A field
  // that creation leaves alone keeps its old value until the table is cleared.
  mem.write_u32(record(0) + ur::kHideMark, 0x77);
  mem.write_u32(record(0) + ur::kGenerator, 0x55);
  const uint32_t u = create({.generator = 0});
  ASSERT_EQ(u, record(0));
  EXPECT_EQ(mem.read_u32(u + ur::kHideMark), 0x77u);
  EXPECT_EQ(mem.read_u32(u + ur::kGenerator), 0u);
  EXPECT_EQ(mem.read_u32(u + ur::kLastShell), static_cast<uint32_t>(-1000));
  EXPECT_EQ(mem.read_f32(u + ur::kExtentValue), 7.5f);

  run(units::kClearUnits);
  EXPECT_EQ(live_count(), 0u);
  for (int i = 0; i < ur::kCount; ++i) {
    for (uint32_t off = 0; off < ur::kBytes; off += 4) {
      // After clearing, the one nonzero word in a record is its slot bit: 1 for record 0, 2 for
      // record 1, 4 for record 2. The loop stops at a record's first wrong word, so a bad record
      // is reported once.
      const uint32_t want = off == ur::kSlotBit ? 1u << i : 0u;
      if (mem.read_u32(record(i) + off) != want) {
        ADD_FAILURE() << "record " << i << " +0x" << std::hex << off;
        break;
      }
    }
  }
}

TEST_F(UnitRecords, TakingAwayAndRegroupingKeepTheListsAndCounts) {
  const uint32_t owner = player(0);
  const uint32_t a = create({}), b = create({}), c = create({});
  // A new unit goes to the head of its group's list, so the last one made comes first. Taking b
  // out tests unlinking from the middle.
  ASSERT_EQ(group_list(owner, 0), (std::vector<uint32_t>{c, b, a}));
  Recorder& h = hook();
  const size_t hooked = h.count();
  // Read before the removal, so the check of the process record doesn't depend on what removal
  // leaves in the unit.
  const uint32_t process = mem.read_u32(b + ur::kProcess);
  run(units::kRemoveUnitFromOwner, {b});
  EXPECT_EQ(group_list(owner, 0), (std::vector<uint32_t>{c, a}));
  EXPECT_EQ(group_counts(owner)[0], 2u);
  EXPECT_EQ(live_count(), 2u);
  EXPECT_EQ(flags(b) & ur::kAlive, 0u);
  EXPECT_EQ(mem.read_u32(process + game::process_record::kOwned), 0u);
  EXPECT_EQ(mem.read_u32(b + ur::kGroup), 4u);
  ASSERT_EQ(h.count(), hooked + 1);
  // The arguments are the unit, its old group, its new group and 0. Removal is reported as a move
  // from group 0 to group 4.
  EXPECT_EQ(args(h.last(), 4), (std::vector<uint32_t>{b, 0, 4, 0}));

  // Moving between groups touches two lists and two counts but not the number of live units, which
  // stays at 2.
  run(units::kSetUnitGroup, {c, 2});
  EXPECT_EQ(group_list(owner, 0), (std::vector<uint32_t>{a}));
  EXPECT_EQ(group_list(owner, 2), (std::vector<uint32_t>{c}));
  EXPECT_EQ(group_counts(owner), (std::array<uint8_t, 4>{1, 0, 1, 0}));
  EXPECT_EQ(live_count(), 2u);
  EXPECT_EQ(mem.read_u32(c + ur::kGroup), 2u);
  EXPECT_EQ(args(h.last(), 4), (std::vector<uint32_t>{c, 0, 2, 0}));
  // From no group a unit only joins the new list.
  run(units::kSetUnitGroup, {b, 1});
  EXPECT_EQ(group_counts(owner), (std::array<uint8_t, 4>{1, 1, 1, 0}));
  EXPECT_EQ(args(h.last(), 4), (std::vector<uint32_t>{b, 4, 1, 0}));
}

TEST_F(UnitRecords, LiveTestAndAUnitWithoutOwner) {
  const uint32_t u = create({});
  EXPECT_EQ(run(units::kUnitIsLive, {u}), 1u);
  EXPECT_EQ(run(units::kUnitIsLive, {0}), 0u);
  // The alive flag is kept here and the vanished flag added, so being alive isn't enough for the
  // live test.
  mem.write_u32(u + ur::kFlags, flags(u) | ur::kVanished);
  EXPECT_EQ(run(units::kUnitIsLive, {u}), 0u);
  mem.write_u32(u + ur::kFlags, 0);
  EXPECT_EQ(run(units::kUnitIsLive, {u}), 0u);

  run(units::kClearUnits);
  // Taken after the table is cleared. A failed creation must leave the head of the free list as it
  // was, along with the count and the record's flags, or each failure would use up a grid entry.
  const uint32_t free_before = free_head(*this);
  EXPECT_EQ(create({.owner = 127}), 0u);
  EXPECT_EQ(live_count(), 0u);
  EXPECT_EQ(flags(record(0)), 0u);
  EXPECT_EQ(free_head(*this), free_before);
}

TEST_F(UnitRecords, TheProcessManagersResetClearsTheTable) {
  for (int i = 0; i < 3; ++i) ASSERT_NE(create({}), 0u);
  ASSERT_EQ(live_count(), 3u);
  run(game::callee::kInitProcessHandlers);
  EXPECT_EQ(live_count(), 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(flags(record(i)), 0u);
  // Record 5 was not used in this test, yet it has its slot bit, as clearUnits leaves it.
  EXPECT_EQ(mem.read_u32(record(5) + ur::kSlotBit), 1u << 5);
}

}  // namespace unit_records_test
}  // namespace
}  // namespace unittest
