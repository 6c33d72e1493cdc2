// Contact boxes (kind 17): the spawn's positions and box through a level loaded by the real
// loadWorldPackage, and the contact answers through the real message dispatch.
#include <gtest/gtest.h>

#include <vector>

#include "game/weapons/contact_boxes.h"
#include "tests/game/objects/breakables_world.h"
#include "tests/game/weapons/item_world.h"

namespace {
namespace contact_boxes_test {

using namespace breakabletest;
namespace cb = game::weapons::contact_box;

class ContactBoxes : public BreakablesWorld {
 protected:
  void SetUp() override {
    BreakablesWorld::SetUp();
    itemtest::prepare(*this);
    grid_register = &fake(game::collision::kGridRegister).returns(21);
  }

  // A fresh pool and call log, then a level with a type-8 entry in the zone given, whose word +4 names a marker placed once and
  // word +8 a marker placed twice (in zone 1); the pool's records hold the pattern.
  uint32_t box_in_zone(int zone) {
    fresh_pool();
    gametest::PackageBuilder p;
    const uint32_t first = p.entry({9, 0, 0, 0}), other = p.entry({9, 1, 0, 0});
    std::vector<uint8_t> e = {8, 0, 0, 0};
    for (uint32_t w : {first, other}) itemtest::append_word(e, w);
    std::vector<gametest::PackagePlacement> z0, z1 = {itemtest::place_entry(30, 0, 40, 0x111, other),
                                                      itemtest::place_entry(50, 0, 60, 0x222, other)};
    z0.push_back(itemtest::place_entry(-70, 0, 80, 0x333, first));
    (zone == 0 ? z0 : z1).push_back(itemtest::place(100, 5, -200, 0x4321, e));
    p.zone({}, z0);
    p.zone({}, z1);
    itemtest::ItemLevel level({p.build()});
    EXPECT_TRUE(level.load(*this));
    const std::vector<uint32_t> boxes = pending_of(game::weapons::kContactBoxKind);
    return boxes.size() == 1 ? boxes[0] : 0;
  }

  Recorder* grid_register = nullptr;
};

TEST_F(ContactBoxes, ALoadedLevelSpawnsTheBoxWithItsPositionsAndZoneWidth) {
  struct Case {
    int zone;
    uint32_t half_width;
  } cases[] = {{0, 90}, {1, 140}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    const uint32_t r = box_in_zone(c.zone);
    ASSERT_NE(r, 0u);
    ASSERT_EQ(grid_register->count(), 1u);
    const Seen g = grid_register->last();
    const auto s = [](int32_t v) { return static_cast<uint32_t>(v); };
    EXPECT_EQ((std::vector<uint32_t>{g.a[0], g.a[1], g.a[2], g.a[3]}), (std::vector<uint32_t>{r, 100, s(-200), 0}));
    EXPECT_EQ((std::vector<uint32_t>(g.stack, g.stack + 9)),
              (std::vector<uint32_t>{s(-static_cast<int32_t>(c.half_width)), c.half_width, s(-60), 60, 0, 300, 0x4321,
                                     0x2000, static_cast<uint32_t>(c.zone)}));
    // Entry 0 from the first marker (at most one), entries 1 and 2 from the other; entry 3 was
    // never filled and keeps the record's old words.
    const uint32_t e0 = r + cb::kFirstPosition, e1 = r + cb::kOtherPositions;
    EXPECT_EQ(mem.read_f32(e0), -70.0f);
    EXPECT_EQ(mem.read_f32(e0 + 4), 80.0f);
    EXPECT_EQ(mem.read_u16(e0 + 8), 0x333u);
    EXPECT_EQ(mem.read_u8(e0 + 10), 0u);
    EXPECT_EQ(mem.read_f32(e1), 30.0f);
    EXPECT_EQ(mem.read_f32(e1 + 12 + 4), 60.0f);
    EXPECT_EQ(mem.read_u16(e1 + 12 + 8), 0x222u);
    EXPECT_EQ(mem.read_u8(e1 + 12 + 10), 1u);
    EXPECT_EQ(mem.read_u32(e1 + 24), kPattern);
    EXPECT_EQ(mem.read_u32(e1 + 32), kPattern);
  }
}

TEST_F(ContactBoxes, UnitsOfGroupZeroOrThreeGetTheListOthersGetTwo) {
  const uint32_t r = place_process(game::weapons::kContactBoxKind);
  struct Case {
    const char* what;
    uint32_t kind, group, code, word0, word8;
  } cases[] = {
      {"unit of group 0", 4, 0, 0, 8, r + cb::kFirstPosition},
      {"unit of group 3", 4, 3, 0, 8, r + cb::kFirstPosition},
      {"unit of group 1", 4, 1, 0, 2, kPattern},
      {"unit of group 2", 4, 2, 0, 2, kPattern},
      {"a projectile", 11, 0, 0, 2, kPattern},
      {"a kind-28 object", 28, 3, 0, 2, kPattern},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t from = sender(c.kind), unit = scratch(0x100);
    mem.write_u32(from + 0x0C, unit);
    mem.write_u32(unit + game::units::unit_record::kGroup, c.group);
    const uint32_t at = answer();
    // The data block is not read: an address outside console memory.
    message(r, from, 0, 0xDEADBEEF, at);
    EXPECT_EQ(mem.read_u32(at), c.word0);
    EXPECT_EQ(mem.read_u32(at + 8), c.word8);
  }
  // Codes 1 to 5 are ignored, even from a unit that a contact would answer.
  const uint32_t unit_sender = sender(4), unit = scratch(0x100);
  mem.write_u32(unit_sender + 0x0C, unit);
  mem.write_u32(unit + game::units::unit_record::kGroup, 0);
  for (uint32_t code = 1; code <= 5; ++code) {
    const uint32_t at = answer();
    message(r, unit_sender, code, query_data(0), at);
    EXPECT_EQ(mem.read_u32(at), kPattern) << code;
  }
  // The separate contact body answers the same with the answer address in a3.
  const uint32_t at = answer();
  run(0x800E5804, {r, unit_sender, 0, at});
  EXPECT_EQ(mem.read_u32(at), 8u);
  EXPECT_EQ(mem.read_u32(at + 8), r + cb::kFirstPosition);
}

}  // namespace contact_boxes_test
}  // namespace
