// The unit type radii and the pair table under the real mode set-up; the octagonal distance; the
// awareness scan's batches, pairs, ranges, casts and masks; forgetting a unit and collecting units
// from a mask.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <utility>
#include <vector>

#include "game/boot/boot.h"
#include "game/collision/contract.h"
#include "tests/game/boot/fixture.h"
#include "tests/game/units/behaviour_world.h"

namespace {
namespace awareness_test {

using namespace behaviourtest;
namespace aw = game::units::awareness;
namespace bu = game::units::behaviour_unit;
namespace ut = game::units::unit_type;
namespace u = game::units::unit_record;

// ---- the mode set-up ------------------------------------------------------------------------

class UnitTypeModeSetUp : public boottest::BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    fake_all();
  }
};

// The limits are two for x and two for y. The radius uses the larger magnitude of each pair, but
// the half extent is the second x limit: the third type has magnitudes 7 and 90 for its radius and
// still a half extent of 3.
TEST_F(UnitTypeModeSetUp, WritesEveryTypesRadiusAndHalfExtentAndThePairTable) {
  struct Type {
    std::array<int16_t, 4> limits;
    uint16_t radius, half_extent;
  };
  // sqrt(40² + 100²) = 107.7 and sqrt(7² + 90²) = 90.3 truncate.
  const Type types[] = {{{-40, 40, -100, 60}, 107, 40}, {{0, 0, 0, 0}, 0, 0}, {{-7, 3, 5, -90}, 90, 3}};
  for (int t = 0; t < 3; ++t) {
    const auto& l = types[t].limits;
    place_unit_type(t, {.box = {l[0], l[1], l[2], l[3], 0, 0}});
  }
  // The cursor and the mask start with values that differ from the expected ones, so the set-up
  // has to write both.
  mem.write_u16(aw::kPairCursor, 12);
  mem.write_u32(aw::kPriorityMask, 0xFFFF);
  mem.write_u32(game::setup::kMatchKind, 2);
  // The second round repeats the set-up over its own results, which must come out the same.
  for (int round = 0; round < 2; ++round) {
    run(game::kSetupGameMode);
    for (int t = 0; t < 3; ++t) {
      const uint32_t r = ut::kTable + ut::kBytes * static_cast<uint32_t>(t);
      EXPECT_EQ(mem.read_u16(r + ut::kRadius), types[t].radius) << "type " << t << ", round " << round;
      EXPECT_EQ(mem.read_u16(r + ut::kHalfExtent), types[t].half_extent) << "type " << t << ", round " << round;
    }
    // 24 units give 24 · 23 / 2 = 276 pairs. Unit 0 with units 1 to 23 fills entries 0 to 22, so
    // entry 23 begins unit 1's pairs and entry 275 is the last, (22, 23).
    const std::array<uint32_t, 3> pairs[] = {{0, 0, 1}, {22, 0, 23}, {23, 1, 2}, {275, 22, 23}};
    for (const auto& p : pairs) {
      EXPECT_EQ(mem.read_u8(aw::kPairs + 2 * p[0]), p[1]) << "pair " << p[0];
      EXPECT_EQ(mem.read_u8(aw::kPairs + 2 * p[0] + 1), p[2]) << "pair " << p[0];
    }
    // The cursor names the pair tested last. Left at 275, it makes the first scan wrap round to
    // pair 0.
    EXPECT_EQ(mem.read_u16(aw::kPairCursor), 275u);
    EXPECT_EQ(mem.read_u32(aw::kPriorityMask), 0u);
  }
}

// ---- the octagonal distance ---------------------------------------------------------------

TEST(OctagonalDistance, LargerPlusSmallerTimesAThenOverB) {
  testsupport::ConsoleMemory mem;
  struct Case {
    float x1, y1, x2, y2, a, b, want;
  };
  // The first two rows are 40 + 30 · 1 / 4 = 47.5. The last two need the product formed before the
  // division to match to the last bit: 7 + 21 / 9 and 20 + 35 / 3.
  const Case cases[] = {
      {0, 0, 30, 40, 1, 4, 47.5f},         // y the larger
      {40, 0, 0, -30, 1, 4, 47.5f},        // x the larger
      {0, 0, 3, 7, 7, 9, 0x1.2aaaaap+3f},  // (3 · 7) / 9, where 3 · (7 / 9) rounds otherwise
      {20, 0, 0, 7, 5, 3, 0x1.faaaacp+4f},
  };
  for (const Case& c : cases) {
    // The function gets the addresses of its coefficients, so the values have to be in console
    // memory before the call.
    mem.write_f32(0x80071000, c.a);
    mem.write_f32(0x80071004, c.b);
    EXPECT_EQ(game::units::octagonal_distance(mem.rdram(), c.x1, c.y1, c.x2, c.y2, {0x80071000, 0x80071004}), c.want)
        << c.x1 << " " << c.y1 << " " << c.x2 << " " << c.y2;
  }
}

// The sign is that of first minus second in the smaller component. A positive one uses 1 / 1,
// giving 10 + 4 = 14; a negative one uses 1 / 2, giving 10 + 4 / 2 = 12.
TEST(OctagonalDistance, OfTwoPairsTheSmallerComponentsSignChooses) {
  testsupport::ConsoleMemory mem;
  const game::units::DistanceCoefficients positive{0x80071000, 0x80071004}, otherwise{0x80071008, 0x8007100C};
  mem.write_f32(positive.a, 1);
  mem.write_f32(positive.b, 1);
  mem.write_f32(otherwise.a, 1);
  mem.write_f32(otherwise.b, 2);
  struct Case {
    float x1, y1, x2, y2, want;
  };
  const Case cases[] = {
      {0, 4, 10, 0, 14},   // smaller y, first minus second = 4
      {10, 0, 0, 4, 12},   // −4
      {5, 0, 0, 5, 10},    // equal magnitudes: y is the larger, the x difference 5 chooses
      {0, 5, 5, 0, 7.5f},  // −5
  };
  for (const Case& c : cases) {
    EXPECT_EQ(game::units::octagonal_distance(mem.rdram(), c.x1, c.y1, c.x2, c.y2, positive, otherwise), c.want)
        << c.x1 << " " << c.y1 << " " << c.x2 << " " << c.y2;
  }
}

// ---- the scan -------------------------------------------------------------------------------

class Awareness : public BehaviourTest {
 protected:
  void SetUp() override {
    BehaviourTest::SetUp();
    // With A / B = 1 / 4 a distance is the larger component plus a quarter of the smaller; for
    // units on the x axis it is simply the difference in x.
    K(aw::kDistanceA, 1.0f);
    K(aw::kDistanceB, 4.0f);
    K(aw::kContactRange, 100.0f);
    K(aw::kAmbushBelow, 60.0f);
    K(aw::kAmbushRange, 100.0f);
    K(aw::kAmbushRangeBusy, 200.0f);
    // The scan takes its pairs from this table, so it has to be built before any test scans.
    native(units::buildUnitPairTable);
  }
  // A unit of `team` (a team word of its own).
  uint32_t on_team(uint32_t team, const UnitPlacement& p) {
    const uint32_t r = unit(p);
    set_team(r, team);
    return r;
  }
  void scan() { native(units::scanUnitAwareness); }
  // Masks hold one bit per unit slot; a partner is recorded by the bit from its own kSlotBit
  // field.
  uint32_t sight(uint32_t unit) const { return mem.read_u32(unit + bu::kSightMask); }
  uint32_t contact(uint32_t unit) const { return mem.read_u32(unit + bu::kContactMask); }
  uint32_t bit(uint32_t unit) const { return mem.read_u32(unit + u::kSlotBit); }
  // One direction only: b's bit in a's mask. The two directions can differ, so tests check both.
  bool sees(uint32_t a, uint32_t b) const { return (sight(a) & bit(b)) != 0; }
  bool touches(uint32_t a, uint32_t b) const { return (contact(a) & bit(b)) != 0; }
  // Replaces both words whole, including bits above the 24 slots, which tests use as markers.
  void set_masks(uint32_t unit, uint32_t sight_mask, uint32_t contact_mask) {
    mem.write_u32(unit + bu::kSightMask, sight_mask);
    mem.write_u32(unit + bu::kContactMask, contact_mask);
  }
  // Writes the whole flag word, so a flag such as kPadDriven is lost unless it is passed in again.
  void set_alive(uint32_t unit, bool alive, uint32_t flags = 0) {
    mem.write_u32(unit + u::kFlags, flags | (alive ? u::kAlive : 0));
  }
};

TEST_F(Awareness, FourBatchesTestEveryPairOnceFromPairZero) {
  // A team for each unit makes every pair hostile, and a range of 1000 covers the widest gap of
  // 230, so each pair tested leads to exactly one cast.
  std::vector<uint32_t> all;
  for (uint32_t n = 0; n < 24; ++n) all.push_back(on_team(0x100 + n, {.x = 10.0f * n, .range = 1000}));
  mem.write_u16(game::collision::grid::kVerticalTestSwitch, 7);
  std::vector<uint16_t> mode_at_cast;
  // Notes the switch and sets it back to 7, so the scan has to clear it again for each cast;
  // clearing it once per batch would leave a 7 in the record.
  cast_script = [&](uint32_t, uint32_t) {
    mode_at_cast.push_back(mem.read_u16(game::collision::grid::kVerticalTestSwitch));
    mem.write_u16(game::collision::grid::kVerticalTestSwitch, 7);
    return CastResult{};
  };
  scan();
  // A batch is a quarter of the table: 276 / 4 = 69 pairs, numbers 0 to 68.
  ASSERT_EQ(casts().size(), 69u);
  EXPECT_EQ(casts()[0], std::make_pair(all[0], all[1]));
  EXPECT_EQ(mem.read_u16(aw::kPairCursor), 68u);
  const Seen first = cast->calls()[0];
  EXPECT_EQ(first.a[2], aw::kCastMask);
  EXPECT_EQ(first.a[3], 0u);  // the first unit's zone
  EXPECT_EQ(first.stack[0], 0u);  // no sweep
  EXPECT_EQ(first.stack[1], mem.read_u32(all[0] + u::kProcess));
  EXPECT_GT(first.stack[2], first.sp);  // the GridContact is on the scan's stack
  EXPECT_LT(first.stack[2], gametest::kStackTop);
  for (int batch = 1; batch < 4; ++batch) scan();
  const auto all_casts = casts();
  const std::set<std::pair<uint32_t, uint32_t>> distinct(all_casts.begin(), all_casts.end());
  EXPECT_EQ(all_casts.size(), 276u);
  // The set drops repeats, so equal sizes mean that no pair was tested twice.
  EXPECT_EQ(distinct.size(), 276u);
  EXPECT_EQ(mem.read_u16(aw::kPairCursor), 275u);
  EXPECT_EQ(std::set<uint16_t>(mode_at_cast.begin(), mode_at_cast.end()), std::set<uint16_t>{0});
  // The low 24 bits without the unit's own: a clear cast sets the bit in both partners.
  for (uint32_t r : all) EXPECT_EQ(sight(r), 0xFFFFFFu & ~bit(r));
  scan();
  EXPECT_EQ(casts()[276], std::make_pair(all[0], all[1]));  // after pair 275, pair 0 again
}

TEST_F(Awareness, TwoPadDrivenUnitsKeepWhateverMasksTheyHad) {
  const uint32_t a = on_team(1, {.flags = u::kPadDriven, .range = 500});
  const uint32_t b = on_team(2, {.x = 10, .flags = u::kPadDriven, .range = 500});
  const uint32_t c = on_team(3, {.x = 20, .range = 500});
  // The masks of a and b disagree on purpose. The two stand 10 apart on different teams, so
  // testing their pair would cast and change them; the difference survives only if the pair is
  // skipped.
  set_masks(a, bit(b) | 1u << 28, bit(b));  // bit 28: past the 24 records, no pair clears it
  set_masks(b, 0, 0);
  scan();
  // Each of them is still tested against c, which is not pad driven.
  EXPECT_EQ(casts(), (std::vector<std::pair<uint32_t, uint32_t>>{{a, c}, {b, c}}));
  EXPECT_EQ(sight(a), bit(b) | bit(c) | 1u << 28);
  EXPECT_EQ(contact(a), bit(b));
  EXPECT_EQ(sight(b), bit(c));
  EXPECT_EQ(contact(b), 0u);
}

TEST_F(Awareness, AmbushersShrinkTheViewRangeByTheBatchFlag) {
  // Units 0 and 1 decide the batch flag at pair 0; the pair (2, 3) comes later in the batch.
  const uint32_t first = on_team(3, {.x = 5000});
  // This unit and the first stand far from the others, so they act only through being alive or
  // not, and they have to be created first to form pair 0.
  const uint32_t second = on_team(3, {.x = -5000});
  const uint32_t pad = on_team(2, {.flags = u::kPadDriven});
  const uint32_t lurker = on_team(3, {.x = 150});
  struct Case {
    bool busy;
    uint32_t pad_state, lurker_state;
    float pad_range;
    bool seen;
  };
  // The pair stands 150 apart. A range of 50 is below 60, so with a unit in state 7 or 8 it is
  // replaced by 200 in a busy batch and by 100 in a quiet one; only 200 reaches.
  const Case cases[] = {
      {true, 0, 7, 50, true},     // the busy batch's range, 200
      {false, 0, 7, 50, false},   // the quiet one's, 100
      {true, 8, 0, 50, true},     // either unit may lie in ambush
      {false, 8, 0, 50, false},
      {true, 3, 0, 50, false},    // no ambush: the engagement range, 50
      {false, 0, 7, 160, true},   // ranges from 60 up stay as they are
  };
  for (const Case& c : cases) {
    set_alive(first, c.busy);
    set_alive(second, c.busy);
    mem.write_u32(pad + u::kBehaviourState, c.pad_state);
    mem.write_u32(lurker + u::kBehaviourState, c.lurker_state);
    mem.write_f32(pad + bu::kEngagementRange, c.pad_range);
    // Kept small so that the pad-driven unit's range, the larger of the two, is the one that
    // counts.
    mem.write_f32(lurker + bu::kEngagementRange, 10);
    set_masks(pad, 0, 0);
    set_masks(lurker, 0, 0);
    // Puts the cursor on the last pair, so this scan begins with pair 0 and works out the batch
    // flag afresh.
    mem.write_u16(aw::kPairCursor, 275);
    scan();
    EXPECT_EQ(sees(pad, lurker), c.seen) << c.busy << " " << c.pad_state << " " << c.lurker_state;
    EXPECT_EQ(sees(lurker, pad), c.seen) << c.busy << " " << c.pad_state << " " << c.lurker_state;
  }
}

TEST_F(Awareness, SightNeedsTheZoneTheRangeAClearLineAndATargetableUnit) {
  // The ranges differ, 100 against 40. The larger serves both directions, so F sees E at distance
  // 100 although its own range is shorter.
  const uint32_t e = on_team(1, {.range = 100});
  const uint32_t f = on_team(2, {.x = 50, .range = 40});
  const uint32_t other = place_process(7);
  const uint32_t f_process = mem.read_u32(f + u::kProcess);
  struct Case {
    const char* label;
    CastResult result;
    uint32_t f_flags;
    uint8_t f_zone;
    float f_x;
    bool cast, e_sees_f, f_sees_e;
  };
  // Only the low 16 bits of the cast's result count as a hit, so 0x10000 leaves the line clear. A
  // hit blocks sight only if its owner is not F. The flag that hides F works one way: F still sees
  // E.
  const Case cases[] = {
      {"clear", {0, 0}, 0, 0, 50, true, true, true},
      {"meets F itself", {1, f_process}, 0, 0, 50, true, true, true},
      {"meets another owner", {1, other}, 0, 0, 50, true, false, false},
      {"a hit only in the high half", {0x10000, other}, 0, 0, 50, true, true, true},
      {"F not to be seen", {0, 0}, bu::kNotSeen, 0, 50, true, false, true},
      {"another zone", {0, 0}, 0, 1, 50, false, false, false},
      {"at the larger range", {0, 0}, 0, 0, 100, true, true, true},
      {"beyond it", {0, 0}, 0, 0, 100.5f, false, false, false},
  };
  for (const Case& c : cases) {
    cast_script = [&](uint32_t, uint32_t) { return c.result; };
    set_alive(f, true, c.f_flags);
    mem.write_u8(f + u::kZone, c.f_zone);
    mem.write_f32(f + u::kPosition, c.f_x);
    // Both units start out seeing each other, so a failed test has to clear the bits actively.
    set_masks(e, bit(f), 0);
    set_masks(f, bit(e), 0);
    const size_t before = cast->count();
    mem.write_u16(aw::kPairCursor, 275);
    scan();
    // Zone and range are checked before the line: a pair that fails either makes no cast.
    EXPECT_EQ(cast->count() - before, c.cast ? 1u : 0u) << c.label;
    EXPECT_EQ(sees(e, f), c.e_sees_f) << c.label;
    EXPECT_EQ(sees(f, e), c.f_sees_e) << c.label;
  }
}

TEST_F(Awareness, ContactNeedsTheSameTeamZoneAndTheContactRange) {
  const uint32_t e = on_team(1, {});
  const uint32_t f = on_team(1, {});
  struct Case {
    float x, y;
    uint8_t zone;
    float range;
    bool touching;
  };
  // The limit is inclusive: a distance of 47.5 passes a range of 47.5 and fails one of 47.25. The
  // last row shows that the sign of the difference does not matter.
  const Case cases[] = {
      {0, 0, 1, 100, false},      // distance 0 in another zone
      {0, 0, 0, 100, true},
      {30, 40, 0, 47.5f, true},   // 40 + 30 · 1 / 4
      {30, 40, 0, 47.25f, false},
      {-100, 0, 0, 100, true},
  };
  for (const Case& c : cases) {
    K(aw::kContactRange, c.range);
    mem.write_f32(f + u::kPosition, c.x);
    mem.write_f32(f + u::kPosition + 4, c.y);
    mem.write_u8(f + u::kZone, c.zone);
    // Bits past the 24 records, which only the masks' own writes change.
    set_masks(e, 0x5u << 24, c.touching ? 0 : bit(f) | 1u << 29);
    // The masks start out opposite to the expected result, so the scan has to change them in every
    // case.
    set_masks(f, 0, c.touching ? 0 : bit(e));
    mem.write_u16(aw::kPairCursor, 275);
    scan();
    EXPECT_EQ(touches(e, f), c.touching) << c.x << " " << c.y << " zone " << int(c.zone);
    EXPECT_EQ(touches(f, e), c.touching) << c.x << " " << c.y << " zone " << int(c.zone);
    // When contact is lost only the partner's bit goes; the marker in bit 29 stays.
    EXPECT_EQ(contact(e) & 1u << 29, c.touching ? 0u : 1u << 29);
    EXPECT_EQ(sight(e), 0x5u << 24);  // allies leave the sight masks alone
  }
  // Units of one team need no line of sight, so none of the cases casts.
  EXPECT_EQ(cast->count(), 0u);
}

TEST_F(Awareness, AUnitNotAliveLeavesBothMasksOfItsPartner) {
  const uint32_t e = on_team(1, {});
  const uint32_t f = on_team(2, {.x = 10, .range = 100});
  set_alive(f, false);
  set_masks(e, bit(f) | 1u << 27, bit(f));  // bit 27: past the 24 records, no pair clears it
  set_masks(f, bit(e), bit(e));
  // The pair is hostile, in range and in one zone, so without the check for being alive it would
  // cast and set sight bits.
  scan();
  EXPECT_EQ(sight(e), 1u << 27);
  EXPECT_EQ(contact(e), 0u);
  EXPECT_EQ(sight(f), 0u);
  EXPECT_EQ(contact(f), 0u);
  EXPECT_EQ(cast->count(), 0u);
}

// ---- forgetting and collecting ---------------------------------------------------------------

TEST_F(Awareness, ForgettingAUnitTakesItOutOfThePartnersItsMasksName) {
  std::vector<uint32_t> r;
  for (int n = 0; n < 5; ++n) r.push_back(on_team(1, {}));
  // The forgotten unit's own masks name units 3, 1 and 2; these decide which partners are visited,
  // so they must still be intact when the call is made.
  set_masks(r[0], bit(r[3]), bit(r[1]) | bit(r[2]));
  set_masks(r[1], bit(r[0]), bit(r[0]) | bit(r[4]));
  set_masks(r[2], 0, bit(r[0]));
  set_masks(r[3], bit(r[0]) | bit(r[4]), 0);
  set_masks(r[4], 0, bit(r[0]));  // not in r[0]'s masks: keeps its bit
  native(units::forgetUnitAwareness, {r[0]});
  EXPECT_EQ(sight(r[0]), 0u);
  EXPECT_EQ(contact(r[0]), 0u);
  // The two kinds of mask are handled apart: unit 1 was named by the contact mask, so its contact
  // bit goes, but its sight bit for the forgotten unit stays.
  EXPECT_EQ(sight(r[1]), bit(r[0]));
  EXPECT_EQ(contact(r[1]), bit(r[4]));
  EXPECT_EQ(contact(r[2]), 0u);
  EXPECT_EQ(sight(r[3]), bit(r[4]));
  EXPECT_EQ(contact(r[4]), bit(r[0]));
}

TEST_F(Awareness, CollectingUnitsFromAMaskByTeam) {
  const uint32_t ally = on_team(0x10, {});
  const uint32_t dead_ally = on_team(0x10, {});
  const uint32_t enemy = on_team(0x20, {});
  on_team(0x10, {});  // alive and of the team, but not in the mask
  set_alive(dead_ally, false);
  const uint32_t mask = bit(ally) | bit(dead_ally) | bit(enemy);
  // Room for a count word and up to 24 unit addresses.
  const uint32_t list = scratch(4 * 25);
  struct Case {
    uint32_t same, others;
    std::vector<uint32_t> want;
  };
  // The two switches choose units of the given team and units of other teams. The dead ally is in
  // the mask but never in a result.
  const Case cases[] = {{1, 0, {ally}}, {0, 1, {enemy}}, {1, 1, {ally, enemy}}, {0, 0, {}}};
  for (const Case& c : cases) {
    // A stale count, so that an empty result has to be written as 0.
    mem.write_u32(list, 7);
    native(units::collectUnitsFromMask, {list, mask, 0x10, c.same}, {c.others});
    std::vector<uint32_t> got;
    // The cap of 24 keeps the reads inside the scratch block even if the count is wrong.
    for (uint32_t i = 0; i < mem.read_u32(list) && i < 24; ++i) got.push_back(mem.read_u32(list + 4 + 4 * i));
    EXPECT_EQ(got, c.want) << c.same << " " << c.others;
  }

  // 0x30 has bits 4 and 5 set, so the answer is 4; an empty mask gives 32, one past the last bit.
  const std::pair<uint32_t, uint32_t> lowest[] = {{1, 0}, {0x30, 4}, {0x80000000u, 31}, {0, 32}};
  for (auto [m, n] : lowest) EXPECT_EQ(native(units::lowestSetBit, {m}), n) << std::hex << m;
  // The lowest bit decides, so the extra bit 20 has no effect. An empty mask gives 0 and not the
  // address of a record.
  EXPECT_EQ(native(units::unitFromMask, {bit(enemy) | 1u << 20}), enemy);
  EXPECT_EQ(native(units::unitFromMask, {0}), 0u);

  // The list routines the game leaves uncalled: the last entry fills the hole.
  words(list, {3, 0xA, 0xB, 0xC});
  // Removing entry 0 returns 0xA and moves the last entry, 0xC, into its place. The list is then
  // {2, 0xC, 0xB}, so its order is not kept, and 0xD goes in behind 0xB.
  EXPECT_EQ(native(units::removeFromUnitList, {list, 0}), 0xAu);
  native(units::appendToUnitList, {list, 0xD});
  const uint32_t want[] = {3, 0xC, 0xB, 0xD};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(mem.read_u32(list + 4 * i), want[i]) << i;
}

}  // namespace awareness_test
}  // namespace
