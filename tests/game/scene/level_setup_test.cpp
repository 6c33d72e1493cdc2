// The level set-up: the model slots it marks for the mode, the unit-type passes, the arena after
// the real loaders over a synthetic cartridge, the shuffle of the models with the game's random
// numbers, the end of the program when a level cannot be loaded, and the set-up under the game-mode
// set-up of a cut-scene. The per-level package table, the item spawner and the level's model
// references are faked.
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "game/collision/contract.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/scene/level_load.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "tests/game/boot/fixture.h"
#include "tests/game/scene/level_cartridge.h"

namespace {
namespace level_setup_test {

using namespace gametest;
using namespace leveltest;
namespace sc = game::scene;
namespace ut = game::units::unit_type;
namespace env = game::scene::level_environment;
namespace grid = game::collision::grid;
namespace cell = game::collision::grid_cell;

constexpr uint32_t kLevelId = 0x8021949C;
constexpr uint32_t kGameMode = 0x802194A0;
constexpr uint32_t kSetupKind = 0x80117EB4;
constexpr uint32_t kRandInt = 0x8009D914;
constexpr uint32_t kNotWanted = 0xFFFFFFFF;
constexpr uint32_t kArenaEnd = sc::arena::kBase + sc::arena::kBytes;

uint32_t slot(uint32_t s) { return sc::kModelTable + 4 * s; }

// Objects 0, 1 and 2 in slots 21, 4 and 14, 0 (the zeroed unit types name it), 34 and 36; five parts,
// so that the block is no multiple of 8 bytes: 64 + 48 + 24 + 60 + 8 + 8 + 8 = 220.
Package model_package() {
  PackageBuilder b;
  b.object({.models = {{part(0x100, 8, 0x100, 8, 0x1000, 8)}}});
  b.object({.models = {{part(0x100, 8, 0x100, 8), part(0x100, 8, 0x100, 8), part(0x100, 8, 0x100, 8)}}});
  b.object({.models = {{part(0x100, 8, 0x100, 8)}}});
  std::vector<uint16_t> map(37, 0xFFFF);
  map[0] = 2;
  map[4] = map[14] = 1;
  map[21] = 0;
  map[34] = map[36] = 2;
  b.slot_map(map);
  return b.build();
}
constexpr uint32_t kModelBlock = 220;

// One zone with one item, one object: 772 + 80 + 16 + 8 + 12 + 8 + 8 = 904 bytes.
Package level_package() {
  PackageBuilder b;
  b.zone({}, {{.x = 5, .y = 6}});
  b.object({.models = {{part(0x200, 8, 0x200, 8)}}});
  return b.build();
}
constexpr uint32_t kLevelBlock = 904;

class LevelSetup : public boottest::BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    fake_unbuilt();
    GameWorld::fake(game::weapons::kItemTakesZoneSlot).returns(1);
    spawner = &GameWorld::fake(game::weapons::kSpawnLevelItem);
    texture_images = &GameWorld::fake(game::weapons::kStartTextureImageProcesses);
    model_refs = &GameWorld::fake(game::objects::kInitLevelModelRefs);
    GameWorld::fake(game::objects::kLevelPackageRanges).does([this](uint8_t*, quorl_context* ctx) {
      const uint32_t starts = quorl::arg_u32(ctx, quorl::r_a2), ends = quorl::arg_u32(ctx, quorl::r_a3);
      for (uint32_t i = 0; i < ranges.size() && i < 8; ++i) {
        mem.write_u32(starts + 4 * i, ranges[i].start);
        mem.write_u32(ends + 4 * i, ranges[i].end);
      }
      quorl::set_gpr_s32(ctx, quorl::r_v0, packages >= 0 ? static_cast<uint32_t>(packages) : ranges.size());
    });
    mem.write_u32(kLevelId, 7);
  }

  // The model package and the level on the cartridge.
  void put_level(const Package& model = model_package(), const Package& level = level_package()) {
    cartridge.model_package(model);
    ranges = {cartridge.level_package(level)};
    cartridge.install();
  }

  // Unit type t names slot 42 + t and slot 263 for its own models, 60 + t in list A and 80 + t in
  // list B.
  void name_unit_type_slots() {
    const uint32_t parts = scratch(8 * 2 * ut::kCount);
    for (uint32_t t = 0; t < static_cast<uint32_t>(ut::kCount); ++t) {
      const uint32_t type = ut::kTable + ut::kBytes * t;
      mem.write_u32(type + ut::kModels, 42 + t);
      for (uint32_t k = 1; k < 7; ++k) mem.write_u32(type + ut::kModels + 4 * k, 263);
      const uint32_t a = parts + 16 * t;
      mem.write_u32(a + 4, 60 + t);
      mem.write_u32(a + 12, 80 + t);
      words(type, {1, a, 1, a + 8});
    }
  }

  std::vector<uint32_t> slot_table() const {
    std::vector<uint32_t> out;
    for (uint32_t s = 0; s < 264; ++s) out.push_back(mem.read_u32(slot(s)));
    return out;
  }

  LevelCartridge cartridge;
  std::vector<PackageRange> ranges;
  int32_t packages = -1;  // the table's answer; -1: as many as `ranges`
  Recorder* spawner = nullptr;
  Recorder* texture_images = nullptr;
  Recorder* model_refs = nullptr;
};

// ---- the model slots ---------------------------------------------------------------------------------

TEST_F(LevelSetup, SlotsOfTheAlwaysWantedListAndOfTheModesUnitTypesAreMarked) {
  // The list as the game's data has it, in ranges.
  std::set<uint32_t> always;
  for (auto [first, last] : std::vector<std::pair<uint32_t, uint32_t>>{
           {4, 4}, {14, 14}, {21, 21}, {34, 41}, {106, 115}, {152, 171}, {174, 174}, {179, 187}, {189, 190},
           {199, 200}, {202, 203}, {205, 206}, {251, 262}}) {
    for (uint32_t s = first; s <= last; ++s) always.insert(s);
  }
  ASSERT_EQ(always.size(), 71u);
  const auto listed = sc::always_wanted_model_slots();
  EXPECT_EQ(std::set<uint32_t>(listed.begin(), listed.end()), always);
  EXPECT_EQ(listed.size(), 71u);

  std::vector<uint32_t> marked;
  GameWorld::fake(sc::kLoadModelPackage).does([&](uint8_t*, quorl_context*) { marked = slot_table(); });
  GameWorld::fake(sc::kLoadWorldPackage);
  name_unit_type_slots();
  const uint32_t mode = place_mode_definition();

  struct Case {
    uint32_t game_mode, kind, mask;
    std::vector<uint32_t> types;
  };
  const std::vector<uint32_t> usual = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<uint32_t> cutscene = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const Case cases[] = {
      {0, 2, 0x4008, usual},  {6, 10, 0, cutscene}, {15, 10, 0, cutscene}, {7, 2, 0x4008, {3, 14}},
      {14, 10, 0x7FFF, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}}, {10, 2, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.game_mode << ", kind " << c.kind << ", mask 0x" << std::hex
                                    << c.mask);
    mem.write_u32(kGameMode, c.game_mode);
    mem.write_u32(kSetupKind, c.kind);
    mem.write_u32(mode + game::units::mode_definition::kModelMask, c.mask);
    run(sc::kSetupLevelScene);
    std::set<uint32_t> wanted = always;
    for (uint32_t t : c.types) wanted.insert({42 + t, 60 + t, 80 + t});
    ASSERT_EQ(marked.size(), 264u);
    for (uint32_t s = 0; s < 264; ++s) {
      EXPECT_EQ(marked[s], wanted.count(s) != 0 ? 0u : kNotWanted) << "slot " << s;
    }
    // Afterwards nothing is left unwanted, slot 263 included.
    const std::vector<uint32_t> after = slot_table();
    EXPECT_EQ(std::count(after.begin(), after.end(), kNotWanted), 0);
    EXPECT_EQ(after[263], 0u);
  }
}

TEST_F(LevelSetup, ClearingAUnitTypeWantsItsSlotsAndNoneForSlot263) {
  for (uint32_t s = 0; s < 264; ++s) mem.write_u32(slot(s), 0x11111111);
  const uint32_t type = ut::kTable + ut::kBytes * 3;
  const uint32_t a = scratch(16), b = scratch(8);
  words(type, {2, a, 1, b});
  words(type + ut::kModels, {5, 6, 7, 8, 9, 10, 11});
  words(a, {0, 12, 0, 13});
  words(b, {0, 263});  // a part without a model
  run(sc::kClearUnitTypeModelSlots, {3});
  for (uint32_t s = 0; s < 264; ++s) {
    const uint32_t want = s >= 5 && s <= 13 ? 0 : s == 263 ? kNotWanted : 0x11111111;
    EXPECT_EQ(mem.read_u32(slot(s)), want) << "slot " << s;
  }
}

// ---- the arena and the loaders -------------------------------------------------------------------

TEST_F(LevelSetup, ArenaHoldsTheModelBlockThenTheLevelBlock) {
  put_level();
  mem.write_u32(sc::arena::kNext, 0x80300000);  // a previous mode's
  mem.write_u32(sc::arena::kBase + 0x100000, 0xDEADBEEF);
  const uint32_t random = random_state();
  run(sc::kSetupLevelScene);

  // The model block at the arena's start, advanced past by its size rounded up to 8; the level
  // block behind it, then the grid cell's 65 bucket heads.
  constexpr uint32_t kModelTaken = (kModelBlock + 7) & ~7u;
  EXPECT_EQ(mem.read_u32(slot(21)), sc::arena::kBase);
  EXPECT_EQ(mem.read_u32(slot(4)), sc::arena::kBase + 16);
  EXPECT_EQ(mem.read_u32(env::kWord), sc::arena::kBase + kModelTaken);
  EXPECT_EQ(mem.read_u32(sc::arena::kNext), sc::arena::kBase + kModelTaken + kLevelBlock + 136);
  EXPECT_EQ(mem.read_u32(sc::arena::kNext) + mem.read_u32(sc::arena::kLeft), kArenaEnd);
  EXPECT_EQ(mem.read_u32(sc::arena::kBase + 0x100000), 0u) << "the arena is zeroed";
  EXPECT_EQ(mem.read_u16(grid::kCells + cell::kWidth), 2000u);
  EXPECT_EQ(spawner->count(), 1u);
  ASSERT_EQ(texture_images->count(), 1u);
  EXPECT_EQ(texture_images->last().a[0], sc::arena::kBase);
  EXPECT_EQ(model_refs->count(), 1u);
  // No shuffle, no draw.
  EXPECT_EQ(random_state(), random);
}

// ---- the shuffle -------------------------------------------------------------------------------

TEST_F(LevelSetup, ShuffleDrawsModulo263AgainOn21AndOnEmptySlots) {
  for (uint32_t s = 0; s < 264; ++s) mem.write_u32(slot(s), 0);
  const uint32_t a = 0x80500000, b = 0x80510000, shared = 0x80520000, c = 0x80530000, d = 0x80540000,
                 none = 0x80550000;
  for (auto [s, v] : {std::pair{0u, a}, {5u, b}, {21u, shared}, {30u, c}, {262u, d}, {263u, none}}) {
    mem.write_u32(slot(s), v);
  }
  static_assert(0xFFFFFFFFu % 263 == 33);
  // Slot 0: 21 and the empty slot 1 are drawn again, then 293 % 263 = 30. Slot 5: itself. Slot 30
  // (now a): 0xFFFFFFFF % 263 = 33 is empty, then 262. Slot 262 (now a): slot 0.
  Recorder& draws = GameWorld::fake(kRandInt, "randInt").returns({21, 1, 293, 5, 0xFFFFFFFF, 262, 0});
  run(sc::kShuffleModelSlots);
  EXPECT_EQ(draws.count(), 7u);
  for (auto [s, v] : {std::pair{0u, a}, {5u, b}, {21u, shared}, {30u, d}, {262u, c}, {263u, none}}) {
    EXPECT_EQ(mem.read_u32(slot(s)), v) << "slot " << s;
  }
}

TEST_F(LevelSetup, SetUpShufflesTheLoadedModelsAsShuffleModelSlotsDoes) {
  put_level();
  mem.write_u8(sc::kShuffleModelSlotsOption, 1);
  set_random_state(0x2468ACE1);
  // The table and the random state right before the shuffle.
  std::vector<uint32_t> before;
  uint32_t state = 0;
  model_refs->does([&](uint8_t*, quorl_context*) {
    before = slot_table();
    state = random_state();
  });
  run(sc::kSetupLevelScene);
  const std::vector<uint32_t> after = slot_table();
  ASSERT_EQ(before.size(), 264u);
  EXPECT_GT(draws_between(state, random_state()), 0);
  EXPECT_EQ(after[21], before[21]);
  EXPECT_EQ(after[263], before[263]);
  std::multiset<uint32_t> loaded_before, loaded_after;
  for (uint32_t s = 0; s < 263; ++s) {
    EXPECT_EQ(after[s] == 0, before[s] == 0) << "slot " << s;
    if (before[s] != 0) loaded_before.insert(before[s]);
    if (after[s] != 0) loaded_after.insert(after[s]);
  }
  EXPECT_EQ(loaded_after, loaded_before);

  // The registered shuffle on the same table and random state does the same.
  const uint32_t end_state = random_state();
  for (uint32_t s = 0; s < 264; ++s) mem.write_u32(slot(s), before[s]);
  set_random_state(state);
  run(sc::kShuffleModelSlots);
  EXPECT_EQ(slot_table(), after);
  EXPECT_EQ(random_state(), end_state);
}

// ---- the unit types' models ------------------------------------------------------------------------

TEST_F(LevelSetup, BindingReplacesThePatternInTheUnitTypesNearestModels) {
  words(sc::kUnitModelPattern, {0xFC123456, 0x789ABCDE, 0xFC000000, 0x11111111});
  const uint32_t p0 = 0xFC123456, p1 = 0x789ABCDE;
  auto list = [&](std::vector<uint32_t> ws) {
    const uint32_t at = scratch(4 * static_cast<uint32_t>(ws.size()));
    for (uint32_t i = 0; i < ws.size(); ++i) mem.write_u32(at + 4 * i, ws[i]);
    return at;
  };
  // An object of models, each a list of state blocks (0: none).
  auto object = [&](std::vector<std::vector<uint32_t>> models) {
    const uint32_t o = scratch(16), m = scratch(8 * static_cast<uint32_t>(models.size()));
    mem.write_u32(o, m);
    for (uint32_t j = 0; j < models.size(); ++j) {
      const uint32_t parts = scratch(12 * static_cast<uint32_t>(models[j].size()));
      for (uint32_t k = 0; k < models[j].size(); ++k) mem.write_u32(parts + 12 * k + 4, models[j][k]);
      mem.write_u32(m + 8 * j, parts);
      mem.write_u8(m + 8 * j + 4, static_cast<uint8_t>(models[j].size()));
    }
    return o;
  };
  const uint32_t first = list({p0, p1, p0, 0x12345678, p0, p1, kEndDl, 0, p0, p1});
  const uint32_t far = list({p0, p1, kEndDl, 0});
  const uint32_t other = list({p0, p1, kEndDl, 0});
  const uint32_t loose = list({p0, p1, kEndDl, 0});
  mem.write_u32(slot(50), object({{first, 0}, {far}}));
  mem.write_u32(slot(51), 0);
  mem.write_u32(slot(52), object({{other}}));
  mem.write_u32(slot(53), object({{loose}}));
  const uint32_t type = ut::kTable + ut::kBytes * 2;
  const uint32_t a = scratch(8), b = scratch(16);
  words(type, {1, a, 2, b});
  words(a, {0, 50});
  words(b, {0, 51, 0, 52});
  run(sc::kBindUnitTypeModels);

  const std::vector<std::pair<uint32_t, uint32_t>> want = {
      {first + 0, 0xFC000000}, {first + 4, 0x11111111}, {first + 8, p0},         {first + 12, 0x12345678},
      {first + 16, 0xFC000000}, {first + 20, 0x11111111}, {first + 32, p0},       {first + 36, p1},
      {far, p0},               {other, 0xFC000000},      {other + 4, 0x11111111}, {loose, p0}};
  for (const auto& [at, value] : want) EXPECT_EQ(mem.read_u32(at), value) << std::hex << at;

  // Without G_ENDDL the walk stops after 1,000 commands; no object, no walk.
  std::vector<uint32_t> endless;
  for (int i = 0; i < 1001; ++i) endless.insert(endless.end(), {p0, p1});
  const uint32_t l = list(endless);
  run(sc::kPatchDisplayListCommand, {l});
  EXPECT_EQ(mem.read_u32(l + 8 * 999), 0xFC000000u);
  EXPECT_EQ(mem.read_u32(l + 8 * 1000), p0);
  run(sc::kPatchModelDisplayLists, {0});
}

// ---- a level that cannot be set up -------------------------------------------------------------

TEST_F(LevelSetup, ALevelThatCannotBeLoadedEndsTheProgramWithTheReason) {
  // Were the level's texture process started, the status would tell.
  texture_images->does([](uint8_t*, quorl_context*) { _exit(3); });
  struct Case {
    const char* message;
    Package model, level;
    int32_t packages;
  };
  PackageBuilder big;
  big.slot_map({});
  big.pad(3, 160000);
  PackageBuilder zones;
  for (int z = 0; z < 7; ++z) zones.zone({});
  const Case cases[] = {
      {"Level 7 cannot be set up: the model package expands to 160,5[0-9][0-9] bytes, 153,600 left in the scratch "
       "area",
       big.build(), level_package(), -1},
      {"Level 7 cannot be set up: package 0: zone count 7 above 6", model_package(), zones.build(), -1},
      {"Level 7 cannot be set up: the level table gives 9 packages, room for 8", model_package(), level_package(), 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    put_level(c.model, c.level);
    packages = c.packages;
    EXPECT_EXIT(run(sc::kSetupLevelScene), testing::ExitedWithCode(1), c.message);
  }
}

// ---- under the game-mode set-up ------------------------------------------------------------------

TEST_F(LevelSetup, CutsceneSetUpStandsThePlayersOnTheLoadedLevel) {
  fake_all();
  GameWorld::fake(sc::kSetupLevelScene).does(sc::setupLevelScene);
  put_level();
  mem.write_u32(game::setup::kMatchKind, 10);
  mem.write_u32(game::setup::kSelection, 7);
  uint32_t level = 0, cell_width = 0;
  GameWorld::fake(game::callee::kSetupPlayersFromModeTable, "setupPlayersFromModeTable")
      .does([&](uint8_t*, quorl_context*) {
        level = mem.read_u32(env::kWord);
        cell_width = mem.read_u16(grid::kCells + cell::kWidth);
      });
  run(game::kSetupGameMode);
  EXPECT_EQ(level, sc::arena::kBase + ((kModelBlock + 7) & ~7u));
  EXPECT_EQ(cell_width, 2000u);
  EXPECT_EQ(spawner->count(), 1u);
  const std::vector<std::string> n = names();
  const auto at = [&](const std::string& name) { return std::find(n.begin(), n.end(), name) - n.begin(); };
  EXPECT_LT(at("setupTeamsForMode"), at("startTextureImageProcesses"));
  EXPECT_LT(at("startTextureImageProcesses"), at("setupPlayersFromModeTable"));
}

}  // namespace level_setup_test
}  // namespace
