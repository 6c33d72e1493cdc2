// The routines level items share, on a level loaded through the real loader (its spawn pass
// faked, so that no slot is taken before the test): the SceneObject of a part, taking a zone's
// ZoneItemSlots up to the counted number, the box and fixed-point matrix of a slot, the height
// class of a part, a part's box on the grid and the placements of one entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/weapons/contract.h"
#include "tests/game/weapons/item_world.h"

namespace {
namespace item_slots_test {

using namespace itemtest;
namespace w = game::weapons;

constexpr uint8_t kScenery = 0;  // item type 0: one slot each
// A nonzero filler whose four bytes are all 0xA5, so a byte that a routine leaves alone reads back
// as 0xA5 at whatever offset it is checked.
constexpr uint32_t kPattern = 0xA5A5A5A5;
// Part 0: x1 -10, bottom 0xFFF0, y1 -20, x2 30, top 40, y2 40. Part 1: 0..100 x 0..50, top 100.
constexpr std::array<int16_t, 6> kBox0 = {-10, -16, -20, 30, 40, 40};
constexpr std::array<int16_t, 6> kBox1 = {0, 0, 0, 100, 100, 50};

// SetUp loads no level. Tests that work on the common zones and parts call load_slot_level first,
// the collect test builds a level of its own, and the place test needs none because its routine
// gets its box and slot by address.
class ItemSlots : public gametest::GameTest {
 protected:
  void SetUp() override {
    prepare(*this);
    // Must stand before the level is loaded, since the loader's spawn pass calls this routine.
    // With the fake in place the zones are counted but their slots stay free.
    fake(w::kSpawnLevelItem);
  }

  // Package 0: zones of 2, 1 and 1 scenery placements, parts 0 and 1; package 1: one placement in
  // zone 0 and three parts. Zone counts 3, 1, 1.
  void load_slot_level() {
    // Counting adds up over the packages: zone 0 gets two placements here and one from package 1,
    // which makes 3, while zones 1 and 2 have one each.
    PackageBuilder p0;
    p0.zone({}, {place(0, 0, 0, 0, {kScenery}), place(0, 0, 0, 0, {kScenery})});
    p0.zone({}, {place(0, 0, 0, 0, {kScenery})});
    p0.zone({}, {place(0, 0, 0, 0, {kScenery})});
    p0.object(object(kBox0));
    p0.object(object(kBox1));
    PackageBuilder p1;
    p1.zone({}, {place(0, 0, 0, 0, {kScenery})});
    // Three parts make index 2 valid in this package although package 0 has only two, so an index
    // taken without the package's own offset would land elsewhere.
    for (int i = 0; i < 3; ++i) p1.object(object(kBox1));
    level_ = std::make_unique<ItemLevel>(std::vector<Package>{p0.build(), p1.build()});
    ASSERT_TRUE(level_->load(*this));
  }

  std::vector<uint8_t> slot_bytes(uint32_t slot) const { return mem.read_bytes(slot, slot_f::kBytes); }

  std::unique_ptr<ItemLevel> level_;
};

TEST_F(ItemSlots, PartEntryIsThePackagesSceneObjectAndNoneForFFFFWithoutAnyRead) {
  load_slot_level();
  // The words after the directory are the package and the part index.
  EXPECT_EQ(run(w::kLevelItemPartEntry, {kDirectory, 0, 1}), part_object(*this, 0, 1));
  // Package 1's parts stand behind package 0's two; only the low half is the index.
  EXPECT_EQ(run(w::kLevelItemPartEntry, {kDirectory, 1, 0x10002}),
            mem.read_u32(kDirectory + dir::kFirstObject) + 16 * 4);
  // Checks the helper part_object against the same hand-worked address: 2 objects before the
  // package plus index 2 is object 4, at 16 bytes an object. Later tests rely on the helper.
  EXPECT_EQ(part_object(*this, 1, 2), mem.read_u32(kDirectory + dir::kFirstObject) + 16 * 4);
  // With both table words zeroed, a lookup that still worked out an address from index 0xFFFF
  // would give something other than 0.
  mem.write_u32(kDirectory + dir::kDescriptors, 0);
  mem.write_u32(kDirectory + dir::kFirstObject, 0);
  EXPECT_EQ(run(w::kLevelItemPartEntry, {kDirectory, 1, 0xFFFF}), 0u);
}

TEST_F(ItemSlots, AllocTakesEachZonesNextSlotUpToItsCountAndRefusesTheRest) {
  load_slot_level();
  // The refusals below depend on these counts, so the test stops here if the count pass gave
  // others.
  ASSERT_EQ((std::vector<int32_t>{counted(*this, 0), counted(*this, 1), counted(*this, 2)}),
            (std::vector<int32_t>{3, 1, 1}));
  // Fills five slots from zone 0's first, as many as the three counts add up to. Without the
  // filler, a cleared slot could not be told from memory that was zero already, nor an unwritten
  // byte from a written zero.
  for (uint32_t a = zone_slot(*this, 0, 0); a < zone_slot(*this, 0, 5); a += 4) mem.write_u32(a, kPattern);
  const uint32_t at = position(*this, 10.5f, -2.25f, 3.0f);

  // No part: the slot is taken and cleared whole, flag bytes included.
  EXPECT_EQ(run(w::kAllocItemSlot, {kDirectory, 0, at, 0x1234}, {1, 0x105, 0x206, 0x307}), zone_slot(*this, 1, 0));
  EXPECT_EQ(taken(*this, 1), 1);
  // 80 bytes is the whole slot, so this also shows that the position and the words passed for the
  // three bytes leave no trace when there is no part.
  EXPECT_EQ(slot_bytes(zone_slot(*this, 1, 0)), std::vector<uint8_t>(80, 0));

  // A part: its object, the three bytes (low bytes of the words), the box at the position; +0x4F
  // is not written.
  const uint32_t object0 = part_object(*this, 0, 0);
  // The stack words are zone, draw mode, views and class. Each has a high bit set beyond its low
  // byte: zone 0x100 must act as zone 0, and 0x1F0 must be stored as 0xF0.
  const uint32_t s0 = run(w::kAllocItemSlot, {kDirectory, object0, at, 0}, {0x100, 0x101, 0x1F0, 0x181});
  ASSERT_EQ(s0, zone_slot(*this, 0, 0));
  EXPECT_EQ(taken(*this, 0), 1);
  EXPECT_EQ(mem.read_u32(s0 + slot_f::kPart), object0);
  EXPECT_EQ(mem.read_u8(s0 + slot_f::kDrawMode), 0x01);
  EXPECT_EQ(mem.read_u8(s0 + slot_f::kViews), 0xF0);
  EXPECT_EQ(mem.read_u8(s0 + slot_f::kClass), 0x81);
  EXPECT_EQ(mem.read_u8(s0 + 0x4F), 0xA5);
  // Part 0's box moved by (10.5, -2.25) and cut toward zero: -10 + 10.5 = 0.5 gives 0, -20 - 2.25
  // = -22.25 gives -22, 30 + 10.5 gives 40, and 40 - 2.25 = 37.75 gives 37.
  EXPECT_EQ((std::vector<uint16_t>{mem.read_u16(s0 + 64), mem.read_u16(s0 + 66), mem.read_u16(s0 + 68),
                                   mem.read_u16(s0 + 70)}),
            (std::vector<uint16_t>{0, static_cast<uint16_t>(-22), 40, 37}));
  // The translation's integer halves: x 10, height 3, y -3 (of -2.25).
  EXPECT_EQ((std::vector<uint16_t>{mem.read_u16(s0 + 24), mem.read_u16(s0 + 26), mem.read_u16(s0 + 28)}),
            (std::vector<uint16_t>{10, 3, 0xFFFD}));

  // Two more calls take the neighbouring slots, 80 bytes apart, and bring zone 0 to its count of
  // 3. The next call for this zone is the first to be refused.
  EXPECT_EQ(run(w::kAllocItemSlot, {kDirectory, object0, at, 0}, {0, 0, 240, 1}), s0 + 80);
  EXPECT_EQ(run(w::kAllocItemSlot, {kDirectory, object0, at, 0}, {0, 0, 240, 1}), s0 + 160);
  EXPECT_EQ(taken(*this, 0), 3);

  // Past the count, and in zone 6: nothing taken, nothing written, answer 0, one line each.
  const std::vector<uint8_t> slots_before = mem.read_bytes(zone_slot(*this, 0, 0), 80 * 6);
  // Taken after the last successful call, so the comparisons below cover just the three refused
  // ones.
  const std::vector<uint8_t> counters_before = mem.read_bytes(kDirectory + dir::kZoneSlotsNeeded, 48);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(w::kAllocItemSlot, {kDirectory, object0, at, 0}, {0, 0, 240, 1}), 0u);
  EXPECT_EQ(run(w::kAllocItemSlot, {kDirectory, object0, at, 0}, {0, 0, 240, 1}), 0u);
  EXPECT_EQ(run(w::kAllocItemSlot, {kDirectory, 0, at, 0}, {6, 0, 240, 1}), 0u);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(mem.read_bytes(zone_slot(*this, 0, 0), 80 * 6), slots_before);
  EXPECT_EQ(mem.read_bytes(kDirectory + dir::kZoneSlotsNeeded, 48), counters_before);
  // This must hold for the repeat check further down to mean anything, since that one looks for a
  // second "zone 0" after the first.
  EXPECT_NE(log.find("zone 0 not given a slot: 3 of the 3 counted slots are taken"), std::string::npos) << log;
  EXPECT_NE(log.find("zone 6"), std::string::npos) << log;
  // The search resumes one character past the first hit. Zone 0 was refused twice, so a message on
  // each refusal would be found here.
  EXPECT_EQ(log.find("zone 0", log.find("zone 0") + 1), std::string::npos) << "logged twice: " << log;
}

TEST_F(ItemSlots, PlaceTurnsTheBoxByTheHeadingAndWritesTheFixedMatrix) {
  struct Case {
    const char* what;
    uint16_t heading;
    float x, y, height;
    std::array<int16_t, 4> box;   // x0, y0, x1, y1
    std::array<int16_t, 4> want;  // min x, min y, max x, max y
    // The two halves of the 16 matrix elements, held apart as in the slot: integer halves in its
    // first 32 bytes, fractions in the next 32. Elements 12 to 14 are the translation in the order
    // x, height, y.
    std::array<uint16_t, 16> whole, fraction;
  };
  // At 0x4000 a point (x, y) goes to (y, -x), so x 0..100 becomes y -100..0 and the corners must
  // be sorted again into minimum and maximum. At 0x8000 both signs flip: x -10..30 becomes
  // -30..10, and plus 5 gives -25..15. The matrix rounds differently from the box: -0.5 is held as
  // 0xFFFF with fraction 0x8000, that is -1 + 0.5, while the box value -10.5 is cut to -10.
  const Case cases[] = {
      {"heading 0: moved by the position, each value cut toward zero", 0, 10.5f, -2.25f, 3.0f, {-10, -20, 30, 40},
       {0, -22, 40, 37}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 3, 0xFFFD, 1},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8000, 0, 0xC000, 0}},
      {"heading 0x4000: 100 by 50 becomes 50 by 100", 0x4000, 0, 0, 0, {0, 0, 100, 50}, {0, -100, 50, 0},
       {0, 0, 0xFFFF, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}, {}},
      {"heading 0: a minimum moved to a smaller value is cut toward zero", 0, -0.5f, -0.25f, 0, {-10, -20, 30, 40},
       {-10, -20, 29, 39}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0xFFFF, 0, 0xFFFF, 1},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8000, 0, 0xC000, 0}},
      {"heading 0x8000: turned half round", 0x8000, 5, 7, 0, {-10, -20, 30, 40}, {-25, -33, 15, 27},
       {0xFFFF, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0xFFFF, 0, 5, 0, 7, 1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t box = scratch(8), slot = scratch(80);
    for (uint32_t k = 0; k < 4; ++k) mem.write_u16(box + 2 * k, static_cast<uint16_t>(c.box[k]));
    for (uint32_t a = slot; a < slot + 80; a += 4) mem.write_u32(a, kPattern);
    // The height comes before y here, unlike in the position triple. The box is written inside the
    // same slot as the matrix, and the heading word carries an extra bit 16 that must not affect
    // the turn.
    run(w::kPlaceItemSlot,
        {box, slot + slot_f::kBox, game::float_bits(c.x), game::float_bits(c.height)},
        {game::float_bits(c.y), 0x10000u | c.heading, slot});
    for (uint32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(static_cast<int16_t>(mem.read_u16(slot + slot_f::kBox + 2 * k)), c.want[k]) << "box value " << k;
    }
    for (uint32_t e = 0; e < 16; ++e) {
      EXPECT_EQ(mem.read_u16(slot + 2 * e), c.whole[e]) << "integer half of element " << e;
      EXPECT_EQ(mem.read_u16(slot + 32 + 2 * e), c.fraction[e]) << "fraction half of element " << e;
    }
    // Placing fills in the box and matrix but leaves the part word alone; setting that is the
    // allocation's work.
    EXPECT_EQ(mem.read_u32(slot + slot_f::kPart), kPattern);
  }
}

TEST_F(ItemSlots, AngleClassOfThePartsTopAtThePlacementHeight) {
  load_slot_level();
  // Part 1's top is 100, so u = 100 + the height cut toward zero; the limit of class 131 is 300.
  struct Row {
    float height;
    // Flag and zone both count by their low byte: flag 0x100 acts as 0 and zone 0x101 as 1, as the
    // last two rows show.
    uint32_t flag, zone, want;
  };
  // With flag 0 the rows bracket the steps: u = 105 is class 1, 106 and 210 are class 2, and 211
  // is class 3. With flag 1 in zone 0, u from 96 to 114 gives 129 and from 201 to 219 gives 130,
  // with the values just outside (95, 115, 200, 220) back on the plain classes. Zone 1 gives 130
  // at u = 150, where zone 0 gives 2. The limit itself is excluded: 300 is class 3, 301 is 131.
  const Row rows[] = {
      {5.9f, 0, 0, 1},    {6.0f, 0, 0, 2},    {110.0f, 0, 0, 2},  {111.0f, 0, 0, 3},  {-0.9f, 0, 0, 1},
      {-4.0f, 1, 0, 129}, {14.0f, 1, 0, 129}, {-5.0f, 1, 0, 1},   {15.0f, 1, 0, 2},   {50.0f, 1, 1, 130},
      {50.0f, 1, 0, 2},   {101.0f, 1, 0, 130}, {119.0f, 1, 0, 130}, {100.0f, 1, 0, 2}, {120.0f, 1, 0, 3},
      {201.0f, 1, 0, 131}, {200.0f, 1, 0, 3},  {201.0f, 0, 0, 3},  {-4.0f, 0x100, 0, 1}, {50.0f, 1, 0x101, 130},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "height " << r.height << ", flag " << r.flag << ", zone " << r.zone);
    EXPECT_EQ(run(w::kItemPartAngleClass, {kDirectory, 0, 1, r.flag}, {game::float_bits(r.height), r.zone}), r.want);
  }
  // No part: class 1 without reading a box.
  mem.write_u32(ItemLevel::descriptor(*this, 0) + game::scene::package_descriptor::kObjects, 0);
  // The package's object pointer was just cleared, so the answer cannot come from a part's box.
  EXPECT_EQ(run(w::kItemPartAngleClass, {kDirectory, 0, 0xFFFF, 1}, {game::float_bits(5.0f), 0}), 1u);
}

TEST_F(ItemSlots, RegisterPassesThePartsBoxAtThePlacementToTheGrid) {
  load_slot_level();
  // The answer has a bit above the low 16, so the 7 expected below shows that the routines pass on
  // only the low half.
  Recorder& grid = fake(game::collision::kGridRegister).returns(0x10007);
  struct Case {
    const char* what;
    game::Service routine;
    float x, y, height;
    std::vector<uint32_t> a, stack;
  };
  const uint32_t owner = 0x80225000;
  // Bottom: 12 + 0xFFF0 cut to 16 bits is -4; top 12 + 40.
  const Case cases[] = {
      {"registerItemParts", w::kRegisterItemParts, -33.9f, 77.5f, 12.7f, {owner, static_cast<uint32_t>(-33), 77, 0},
       {static_cast<uint32_t>(-10), 30, static_cast<uint32_t>(-20), 40, static_cast<uint32_t>(-4), 52, 0x1234, 0x4000,
        2}},
      {"a centre beyond 16 bits is cut", w::kRegisterItemParts, 40000.0f, -0.5f, -3.0f, {owner, 0xFFFF9C40, 0, 0},
       {static_cast<uint32_t>(-10), 30, static_cast<uint32_t>(-20), 40, static_cast<uint32_t>(-19), 37, 0x1234,
        0x4000, 2}},
      {"registerItemPartsTall: the top at 5000", w::kRegisterItemPartsTall, -33.9f, 77.5f, 12.7f,
       {owner, static_cast<uint32_t>(-33), 77, 0},
       {static_cast<uint32_t>(-10), 30, static_cast<uint32_t>(-20), 40, static_cast<uint32_t>(-4), 5000, 0x1234,
        0x4000, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t at = position(*this, c.x, c.y, c.height);
    // 0x51234 must reach the grid as 0x1234, 0x102 as 2, and the part word 0x10000 must select
    // part 0, so these inputs also test the narrowing.
    EXPECT_EQ(run(c.routine, {kDirectory, at, 0x51234, 0x102}, {0, 0x10000, 0x4000, owner}), 7u);
    const Seen s = grid.last();
    EXPECT_EQ(std::vector<uint32_t>(s.a, s.a + 4), c.a);
    EXPECT_EQ(std::vector<uint32_t>(s.stack, s.stack + 9), c.stack);
  }
  // No part: nothing registered.
  const size_t before = grid.count();
  // Part 0xFFFF gives the answer 0xFFFF, which tells the caller that there is no grid entry; the
  // unchanged count shows that the grid was not asked.
  EXPECT_EQ(run(w::kRegisterItemParts, {kDirectory, position(*this, 0, 0, 0), 0, 0}, {0, 0xFFFF, 1, 0}), 0xFFFFu);
  EXPECT_EQ(grid.count(), before);
}

TEST_F(ItemSlots, CollectGathersThePlacementsOfOneEntryOverTheZonesUpToTheMaximum) {
  PackageBuilder b;
  // One entry reached by three placements. The placement at (7, 8) has the same bytes but its own
  // entry, so a match on contents instead of the offset would count it too.
  const uint32_t shared = b.entry({kScenery});
  b.zone({}, {place_entry(1, 9, 2, 0x10, shared), place(7, 0, 8, 0x11, {kScenery})});
  // An empty zone between the two with matches: the walk has to go on past it to reach zone 2.
  b.zone({});
  b.zone({}, {place_entry(-3, 9, 4, 0x20, shared), place_entry(5, 9, -6, 0x30, shared)});
  ItemLevel level({b.build()});
  ASSERT_TRUE(level.load(*this));

  struct Case {
    uint32_t offset;
    int32_t maximum;
    uint32_t want;
  };
  // The maximum is tried above, below and at nothing: 10 leaves all 3 matches, 2 stops after the
  // second, 0 writes no record. The last case looks for the entry of the second placement, which
  // has a single match.
  for (const Case& c : {Case{shared, 10, 3}, Case{shared, 2, 2}, Case{shared, 0, 0},
                        Case{level.packages[0].records.at(1), 10, 1}}) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", maximum " << c.maximum);
    // Room for four records of 12 bytes, one more than the largest expected count, so a record
    // written too many would show.
    const uint32_t out = scratch(48);
    for (uint32_t a = out; a < out + 48; a += 4) mem.write_u32(a, kPattern);
    EXPECT_EQ(run(w::kCollectItemPartPositions, {kDirectory, 0, c.offset, out}, {static_cast<uint32_t>(c.maximum)}),
              c.want);
    struct Want {
      float x, y;
      uint16_t heading;
      uint8_t zone;
    };
    // Records come in zone order, then in placement order within the zone. The height (9 in the
    // shared placements) is not part of a record.
    const std::vector<Want> all = c.offset == shared
                                      ? std::vector<Want>{{1, 2, 0x10, 0}, {-3, 4, 0x20, 2}, {5, -6, 0x30, 2}}
                                      : std::vector<Want>{{7, 8, 0x11, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t e = out + 12 * i;
      // Records from the returned count on must still hold the filler, which for a maximum of 2
      // includes the third match.
      if (i >= c.want) {
        EXPECT_EQ(mem.read_bytes(e, 12), std::vector<uint8_t>(12, 0xA5)) << "record " << i;
        continue;
      }
      EXPECT_EQ(mem.read_f32(e + 0), all[i].x);
      EXPECT_EQ(mem.read_f32(e + 4), all[i].y);
      EXPECT_EQ(mem.read_u16(e + 8), all[i].heading);
      EXPECT_EQ(mem.read_u8(e + 10), all[i].zone);
      EXPECT_EQ(mem.read_u8(e + 11), 0xA5) << "byte +11 is not written";
    }
  }
}

}  // namespace item_slots_test
}  // namespace
