// Random and map items through their real callers: a synthetic level whose placements of types 7
// and 45 the real loader and dispatcher spawn onto the real grid, in and out of the battle modes,
// and the weights that initProcessHandlers sets up.
#include <gtest/gtest.h>

#include <vector>

#include "game/collision/contract.h"
#include "game/frontend/contract.h"
#include "game/gameplay/processes.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "game/weapons/map_items.h"
#include "game/weapons/random_items.h"
#include "tests/game/weapons/item_world.h"

namespace {
namespace pickups_level_test {

using namespace itemtest;
namespace w = game::weapons;
namespace mi = game::weapons::map_item;
namespace ri = game::weapons::random_item;
namespace pr = game::units::player_record;
namespace grid = game::collision::grid;

constexpr uint32_t kGameMode = 0x802194A0;
constexpr uint32_t kInitProcessHandlers = 0x800A22CC;
constexpr int kType = 6;

// Each test loads a synthetic package and then reads the resulting process records straight from
// memory. The level member owns the loaded level until the test ends; a second load builds the new
// level before the assignment destroys the old one.
class PickupLevel : public gametest::GameTest {
 protected:
  void SetUp() override {
    prepare(*this);
    start_processes();
    // The 240 hit points belong to the type; the map item placed with it is expected to hold 60, a
    // quarter of them.
    place_unit_type(kType, {.hit_points = 240});
    // With the option on, random items may spawn in mode 2. The battle mode test switches it off
    // to show which modes depend on it.
    mem.write_u32(game::frontend::match_setup::kActiveItemsOption, 1);
  }

  // One package whose zone 0 places a random item (drawn index, kept) and a map item of type 6 of
  // level slot 1.
  bool load() {
    PackageBuilder p;
    // The four numbers before the braces are x, height, y and heading, so the random item at (100,
    // 12, -50) is expected in its record as (100, -50, 12). In the braces the placement's type
    // comes first; the 20 after the 7 asks for a drawn index instead of naming one.
    p.zone({}, {place(100, 12, -50, 0, {7, 20, 1}), place(200, 0, 300, 0x4000, {45, kType, 1})});
    level = std::make_unique<ItemLevel>(std::vector<Package>{p.build()});
    return level->load(*this);
  }
  // The live records of a kind, in pool order.
  std::vector<uint32_t> records_of(int kind) const {
    std::vector<uint32_t> out;
    for (uint32_t r = game::kProcessPool; r < game::kProcessPoolEnd; r += game::kProcessRecordSize) {
      // A record whose first word is zero is free and is skipped, whatever its kind word still
      // holds.
      if (mem.read_u32(r) != 0 && mem.read_u32(r + game::process_record::kKind) == static_cast<uint32_t>(kind)) {
        out.push_back(r);
      }
    }
    return out;
  }
  uint32_t entry_owner(uint32_t e) const { return mem.read_u32(grid::kEntries + grid::kEntryBytes * e + 4); }

  std::unique_ptr<ItemLevel> level;
};

TEST_F(PickupLevel, ALevelsPlacementsOfTypes7And45SpawnARandomItemAndAMapItemOnTheGrid) {
  mem.write_u32(kGameMode, 2);
  ASSERT_TRUE(load());
  const std::vector<uint32_t> items = records_of(w::kRandomItemKind), vehicles = records_of(w::kMapItemKind);
  // The sizes are asserted, not just expected, because the first elements are read next.
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(vehicles.size(), 1u);

  const uint32_t item = items[0];
  EXPECT_EQ((std::vector<float>{mem.read_f32(item + ri::kPosition), mem.read_f32(item + ri::kPosition + 4),
                                mem.read_f32(item + ri::kPosition + 8)}),
            (std::vector<float>{100, -50, 12}));
  EXPECT_EQ(mem.read_u8(item + ri::kDrawn), 1u);
  // No draw is scripted here, so the index can only be bounded.
  EXPECT_LT(mem.read_u32(item + ri::kIndex), 20u);
  EXPECT_EQ(mem.read_u32(item + ri::kKeep), 1u);
  EXPECT_EQ(mem.read_u32(item + ri::kExpiryTime), 0u);
  const uint32_t item_entry = mem.read_u16(item + ri::kGridEntry);
  // The entry number is used to address the grid's table below, so the value for no entry has to
  // end the test first.
  ASSERT_NE(item_entry, grid::kNoEntry);
  EXPECT_EQ(entry_owner(item_entry), item);

  const uint32_t vehicle = vehicles[0];
  EXPECT_EQ(mem.read_u32(vehicle + mi::kType), static_cast<uint32_t>(kType));
  EXPECT_EQ(mem.read_u32(vehicle + mi::kOwner), pr::kTable + pr::kBytes);
  EXPECT_EQ(mem.read_u16(vehicle + mi::kHeading), 0x4000u);
  EXPECT_EQ(mem.read_u32(vehicle + mi::kHitPoints), 60u);
  EXPECT_EQ(mem.read_u32(vehicle + mi::kSpawnTime), static_cast<uint32_t>(-1000)) << "a level item, at frame 0";
  const uint32_t vehicle_entry = mem.read_u16(vehicle + mi::kGridEntry);
  ASSERT_NE(vehicle_entry, grid::kNoEntry);
  EXPECT_NE(vehicle_entry, item_entry);
  EXPECT_EQ(entry_owner(vehicle_entry), vehicle);
}

TEST_F(PickupLevel, InABattleModeAMapItemNeedsItsTypesBitAndRandomItemsNeedNoOption) {
  mem.write_u32(game::frontend::match_setup::kActiveItemsOption, 0);
  mem.write_u32(kGameMode, 8);
  const uint32_t definition = place_mode_definition();
  // The first mask has all bits but 6 set and the second has bit 6 alone, so the map item's
  // presence hangs on that one bit: (mask >> 6) & 1 gives 0, then 1.
  for (uint32_t mask : {~(1u << kType), 1u << kType}) {
    SCOPED_TRACE(mask);
    // The counts below are exact, so items of the previous pass must be gone before the level
    // loads again. The mask is written before the load because the spawning happens during it.
    run(kInitProcessHandlers);
    mem.write_u32(definition + game::units::mode_definition::kModelMask, mask);
    ASSERT_TRUE(load());
    EXPECT_EQ(records_of(w::kRandomItemKind).size(), 1u);
    EXPECT_EQ(records_of(w::kMapItemKind).size(), (mask >> kType) & 1);
  }
  // Outside them, without the option, no random item.
  run(kInitProcessHandlers);
  mem.write_u32(kGameMode, 2);
  ASSERT_TRUE(load());
  EXPECT_TRUE(records_of(w::kRandomItemKind).empty());
  EXPECT_EQ(records_of(w::kMapItemKind).size(), 1u);
}

// The 9 at index 5 makes its replacement visible: summed as written, the table would give 38. The
// total starts at 12345 so that one left unwritten cannot pass.
TEST_F(PickupLevel, ProcessSetUpGivesIndexFiveTheWeightOneAndTheTotalTheSum) {
  for (uint32_t i = 0; i < 20; ++i) mem.write_u8(w::kRandomItemWeights + i, static_cast<uint8_t>(i == 5 ? 9 : i % 4));
  mem.write_u32(w::kRandomItemWeightTotal, 12345);
  run(kInitProcessHandlers);
  EXPECT_EQ(mem.read_u8(w::kRandomItemWeights + 5), 1u);
  EXPECT_EQ(mem.read_u8(w::kRandomItemWeights + 4), 0u);
  // i mod 4 everywhere once index 5's 9 is 1: (0 + 1 + 2 + 3) x 5 = 30.
  EXPECT_EQ(mem.read_u32(w::kRandomItemWeightTotal), 30u);
}

}  // namespace pickups_level_test
}  // namespace
