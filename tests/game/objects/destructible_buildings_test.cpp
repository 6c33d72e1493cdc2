// Destructible buildings (kind 21) on the real pool and handler table: a building placed as the
// spawner leaves it, run by the real update pass, messaged through its handler and drawn by its
// draw handler, with recorders at the grid, the sound, the effects and the model queues.
#include <cstdint>
#include <vector>

#include "game/gameplay/clock.h"
#include "game/objects/contract.h"
#include "game/objects/destructible_buildings.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/unit_generators.h"
#include "tests/game/objects/breakables_world.h"
#include "tests/game/weapons/item_world.h"

namespace {
namespace destructible_buildings_test {

using namespace breakabletest;
namespace bd = game::objects::building;

constexpr uint32_t kRunProcessUpdates = 0x800A1D24;
constexpr uint32_t kObjectiveTotal = 0x802194B0;
constexpr uint32_t kModelA = 0x80500100, kModelB = 0x80500200, kRuin = 0x80500300, kDebris = 0x80500400;
constexpr uint32_t kStanding = 0x80500000, kGenerator = 0x80225000 + 68 * 3;
constexpr uint32_t kEntryIndex = 5;
constexpr uint8_t kZone = 1, kRuinHeight = 12;

class Buildings : public BreakablesWorld {
 protected:
  void SetUp() override {
    BreakablesWorld::SetUp();
    K(game::kFrameTimeScale, 1.0f);
    K(0x80076280, 100.0f);  // sinking rate
    K(0x80076284, 1.0f);
    K(0x80076274, 0.5f);  // corner spread
    K(0x80076278, 0.25f);  // smoke range
    K(0x8007627C, 0.5f);   // smoke base
    corners = &fake(game::collision::kGridEntryCorners).does([this](uint8_t*, quorl_context* ctx) {
      const uint32_t out = quorl::arg_u32(ctx, quorl::r_a1);
      const float c[8] = {80, 180, 120, 180, 120, 220, 80, 220};
      for (uint32_t k = 0; k < 8; ++k) K(out + 4 * k, c[k]);
    });
    area = &fake(game::objects::kSendAreaMessage).returns(0x77);
    unlink = &fake(game::weapons::kUnlinkFromUnitGenerator);
    cue = &fake(0x800979F4, "playSoundCue");
    queue = &fake(game::scene::kQueueModelForViews);
    parts = &fake(game::scene::kQueueModelPartsForViews);
    morph = &fake(0x80079968, "drawMorphedModel");
    fake(game::scene::kApplySceneLights).returns(0x4444);
    mem.write_u8(game::scene::view_record::kZoneViews + kZone, 0x3);
    mem.write_u32(kObjectiveTotal, 4);
  }

  uint32_t building(uint8_t variant, uint32_t generator = 0, uint16_t grid = kEntryIndex) {
    const uint32_t r = place_process(game::objects::kBuildingKind);
    K(r + bd::kPosition, 100.0f);
    K(r + bd::kPosition + 4, 200.0f);
    K(r + bd::kPosition + 8, 0.0f);
    mem.write_u16(r + bd::kHeading, 0x4000);
    bytes(r + bd::kZone, {kZone, 15});
    words(r + bd::kModelA, {kModelA, kModelB, kRuin, kDebris, slot({80, 180, 120, 220}, kStanding, 2, 0xF0, 0x81),
                            generator});
    bytes(r + bd::kWeight, {0, 0, kRuinHeight, variant});
    mem.write_u16(r + bd::kEntry, grid);
    mem.write_u8(r + bd::kImages, 0);
    entry(kEntryIndex, 2, r, 10, 40);
    return r;
  }
  void update() { run(kRunProcessUpdates, {0}); }
  uint8_t st(uint32_t r) { return mem.read_u8(r + bd::kState); }
  int8_t hp(uint32_t r) { return static_cast<int8_t>(mem.read_u8(r + bd::kHitPoints)); }
  uint32_t slot_of(uint32_t r) { return mem.read_u32(r + bd::kSlot); }

  Recorder *corners, *area, *unlink, *cue, *queue, *parts, *morph;
};

// Contacts and damage wrap as a signed byte; the answers by sender kind.
TEST_F(Buildings, ContactsAndDamage) {
  struct Case {
    uint32_t kind;
    int32_t strength;
    uint32_t answer;
    int8_t left;
  };
  const Case cases[] = {{11, 20, 1, -5}, {35, 3, 1, 12}, {37, 200, 1, 71}, {50, 1, 1, 14}, {4, 20, 1, 15},
                        {28, 20, 1, 15}, {66, 20, 1, 15}, {38, 20, 5, 15}, {12, 20, kPattern, 15}, {70, 20, kPattern, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const uint32_t r = building(0), at = answer();
    message(r, sender(c.kind), 0, contact(0, c.strength), at);
    EXPECT_EQ(mem.read_u32(at), c.answer);
    EXPECT_EQ(hp(r), c.left);
  }
  const uint32_t r = building(0);
  message(r, 0, 3, from_point(0, 0, 200));
  EXPECT_EQ(hp(r), 71);
}

// Hit points gone: two flash frames, the fall with sound, debris, touches, smoke and the ruin
// height, then sinking until the weight would reach 256; the ruin stays in the slot and the grid.
TEST_F(Buildings, FallsInStagesAndSinksIntoItsRuin) {
  const uint32_t r = building(2, kGenerator);
  const uint32_t toucher = place_process(14);
  Recorder& touched = handler(14);
  overlapping = {{toucher, 9}};
  message(r, sender(11), 0, contact(0, 20), answer());
  EXPECT_EQ(st(r), 0);
  update();
  EXPECT_EQ(st(r), 1);
  EXPECT_EQ(unlink->last().a[0], kGenerator);
  EXPECT_EQ(mem.read_u32(r + bd::kGenerator), 0u);
  update();
  EXPECT_EQ(st(r), 2);
  update();
  EXPECT_EQ(st(r), 3);
  EXPECT_EQ(sound->count(), 0u);
  update();  // the fall
  EXPECT_EQ(st(r), 4);
  EXPECT_EQ(sound->count(), 1u);
  EXPECT_EQ(burst->last().a[0], kDebris);
  EXPECT_EQ(touched.last().a[1], r);
  EXPECT_EQ(touched.last().a[2], 0u);
  EXPECT_EQ(top_of(kEntryIndex), kRuinHeight);
  EXPECT_EQ(mem.read_u8(slot_of(r) + slot_f::kClass), 0x01);
  ASSERT_EQ(effect_points.size(), 4u);
  // Corner (80, 180) halfway from the centre (100, 200); heights 0.5 top + randFloat(0.25 top), top 22.
  const float xs[4] = {90, 110, 110, 90}, ys[4] = {190, 190, 210, 210};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(effect_points[k].x, xs[k]);
    EXPECT_EQ(effect_points[k].y, ys[k]);
  }
  EXPECT_GE(effect_points[0].height, 11.0f);
  EXPECT_LT(effect_points[0].height, 16.5f);
  EXPECT_EQ(mem.read_u32(kObjectiveTotal), 3u);
  update();
  EXPECT_EQ(mem.read_u8(r + bd::kWeight), 100);
  update();
  EXPECT_EQ(mem.read_u8(r + bd::kWeight), 200);
  update();  // 300 would pass 255: the end
  EXPECT_EQ(mem.read_u32(r), 0u);
  EXPECT_EQ(mem.read_u8(r + bd::kWeight), 200);
  EXPECT_EQ(mem.read_u32(slot_of(r) + slot_f::kPart), kRuin);
  EXPECT_EQ(mem.read_u8(slot_of(r) + slot_f::kDrawMode), 1);
  EXPECT_EQ(mem.read_u8(slot_of(r) + slot_f::kClass), 1);
  EXPECT_EQ(mem.read_u32(grid_entry(kEntryIndex) + 4), 0u);
  EXPECT_EQ(flags_of(kEntryIndex), 0x40u);
  EXPECT_EQ(mem.read_u8(slot_of(r) + slot_f::kViews), 0xF0);
}

// A variant-1 building announces its fall with the level-99 area message and its blast effect.
TEST_F(Buildings, AnnouncedFallSendsTheAreaMessage) {
  const uint32_t r = building(1);
  mem.write_u8(r + bd::kState, 3);
  update();
  EXPECT_EQ(cue->last().a[0], 21u);
  const Seen m = area->last();
  EXPECT_EQ(std::vector<uint32_t>(m.a, m.a + 4), (std::vector<uint32_t>{r + bd::kPosition, kZone, 127, 100}));
  EXPECT_EQ(m.stack[0], 99u);
  const Seen e = effect->last();
  EXPECT_EQ(e.stack[0], 0x80115444u);
  EXPECT_EQ(e.stack[1], 0x77u);
  EXPECT_EQ(mem.read_u32(kObjectiveTotal), 4u);
  // Without a grid entry a building waits in state 3.
  const uint32_t lone = building(0, 0, 0xFFFF);
  mem.write_u8(lone + bd::kState, 3);
  const size_t sounds = sound->count();
  update();
  EXPECT_EQ(st(lone), 3);
  EXPECT_EQ(sound->count(), sounds);
}

// A wave brings a standing building down at once; area queries by variant and state.
TEST_F(Buildings, WavesAndQueries) {
  const uint32_t r = building(0, kGenerator);
  message(r, 0, 5, from_point(0, 0));
  EXPECT_EQ(st(r), 4);
  EXPECT_EQ(mem.read_u8(r + bd::kWeight), 255);
  EXPECT_EQ(unlink->count(), 1u);
  EXPECT_EQ(burst_over->last().a[0], kDebris);
  EXPECT_EQ(sound->count(), 0u);
  EXPECT_TRUE(effect_points.empty());
  update();
  EXPECT_EQ(mem.read_u32(r), 0u);
  EXPECT_EQ(mem.read_u32(slot_of(r) + slot_f::kPart), kRuin);
  struct Case {
    uint8_t variant, state;
    uint32_t flags;
    bool answers;
  };
  for (const Case c : {Case{0, 0, 0, true}, Case{2, 3, 0, true}, Case{1, 0, 0, false}, Case{0, 4, 0, false},
                       Case{0, 0, 1, false}}) {
    const uint32_t b = building(c.variant), at = answer();
    mem.write_u8(b + bd::kState, c.state);
    message(b, 0, 4, query_data(kZone, c.flags), at);
    EXPECT_EQ(mem.read_u8(at), c.answers ? 1 : (kPattern >> 24)) << int{c.variant} << " " << int{c.state};
  }
}

// The draw per state: the slot model, the flash, the morph with the ruin.
TEST_F(Buildings, DrawPerState) {
  const uint32_t r = building(0);
  for (uint8_t s : {0, 1, 2, 3, 4}) {
    mem.write_u8(r + bd::kState, s);
    mem.write_u8(r + bd::kWeight, 100);
    run(0x800EA714, {r});
  }
  ASSERT_EQ(queue->count(), 3u);  // states 0, 2 and the ruin of 4
  EXPECT_EQ(queue->calls()[0].a[0], kStanding);
  EXPECT_EQ(queue->calls()[0].stack[2], 3u);
  EXPECT_EQ(queue->calls()[2].a[0], kRuin);
  ASSERT_EQ(parts->count(), 2u);
  const uint32_t c = parts->last().stack[2];
  std::vector<uint32_t> flash;
  for (uint32_t k = 0; k < 6; ++k) flash.push_back(mem.read_u32(c + 4 * k));
  EXPECT_EQ(flash, (std::vector<uint32_t>{0xFB000000, 0xFAFA00FF, 0xFC147E04, 0x5FFEFDFE, 0xE200001C, 0xC8112078}));
  EXPECT_EQ(morph->last().a[0], kModelA);
  EXPECT_EQ(morph->last().a[2], 100u);
  // Weight 255 draws the ruin alone; views not in the slot's bits draw nothing.
  mem.write_u8(r + bd::kWeight, 255);
  run(0x800EA714, {r});
  EXPECT_EQ(morph->count(), 1u);
  mem.write_u8(slot_of(r) + slot_f::kViews, 0x40);
  run(0x800EA714, {r});
  EXPECT_EQ(queue->count(), 4u);
}

class BuildingLevel : public Buildings {
 protected:
  void SetUp() override {
    Buildings::SetUp();
    itemtest::prepare(*this);
    start_processes();
    grid_register = &itemtest::numbered_grid_entries(*this);
  }
  std::vector<uint32_t> spawned(uint32_t kind) const { return itemtest::spawned(*this, kind); }
  Recorder* grid_register = nullptr;
};

// A level with two placements of a generator entry and a counted building that owns a generator
// of the same entry: the slots taken equal those counted, the building's fields and its generator.
TEST_F(BuildingLevel, LevelBuildingsAndGeneratorsSpawnFromTheirEntries) {
  namespace ug = game::weapons::unit_generator;
  using itemtest::place;
  gametest::PackageBuilder p;
  // Generator entry: type 13, mode 1, value 7, level slot 1, budget 6, mask 0x10, interval 300,
  // pad part 4, limit 9.
  const uint32_t gen = p.entry({13, 1, 7, 1, 0, 6, 0, 0x10, 0, 0, 0x01, 0x2C, 0, 4, 9, 0});
  const std::vector<uint8_t> b = itemtest::building21_entry({0, 1, 2, 3, 5}, gen, 2);
  p.zone({}, {itemtest::place_entry(10, 0, 20, 0x100, gen), itemtest::place_entry(30, 0, 40, 0x200, gen),
              place(50, 0, 60, 0x300, b)});
  for (int16_t top : {40, 30, 30, 12, 5, 1}) p.object(itemtest::object({-10, 0, -20, 30, top, 40}));
  itemtest::ItemLevel level({p.build()});
  ASSERT_TRUE(level.load(*this));
  EXPECT_EQ(itemtest::taken(*this, 0), itemtest::counted(*this, 0));
  EXPECT_EQ(itemtest::counted(*this, 0), 1);
  const std::vector<uint32_t> buildings = spawned(21), generators = spawned(13);
  ASSERT_EQ(buildings.size(), 1u);
  ASSERT_EQ(generators.size(), 3u);
  const uint32_t r = buildings[0];
  EXPECT_EQ(mem.read_u32(r + bd::kModelA), itemtest::part_object(*this, 0, 1));
  EXPECT_EQ(mem.read_u32(r + bd::kModelB), itemtest::part_object(*this, 0, 2));
  EXPECT_EQ(mem.read_u32(r + bd::kRuin), itemtest::part_object(*this, 0, 3));
  EXPECT_EQ(mem.read_u32(r + bd::kDebris), itemtest::part_object(*this, 0, 5));
  EXPECT_EQ(mem.read_u32(r + bd::kSlot), itemtest::zone_slot(*this, 0, 0));
  EXPECT_EQ(mem.read_u32(itemtest::zone_slot(*this, 0, 0) + slot_f::kPart), itemtest::part_object(*this, 0, 0));
  EXPECT_EQ(mem.read_u8(itemtest::zone_slot(*this, 0, 0) + slot_f::kDrawMode), 2);
  EXPECT_EQ(mem.read_u8(r + bd::kRuinHeight), 12);
  EXPECT_EQ(mem.read_u8(r + bd::kVariant), 2);
  EXPECT_EQ(hp(r), 15);
  EXPECT_EQ(mem.read_u32(kObjectiveTotal), 5u);
  ASSERT_EQ(grid_register->count(), 1u);
  EXPECT_EQ(mem.read_u16(r + bd::kEntry), 100);
  const uint32_t entry = level.entry(*this, 0, 0);
  const uint32_t own = mem.read_u32(r + bd::kGenerator);
  ASSERT_EQ(own, generators[2]);
  for (uint32_t g : generators) {
    const bool building_owned = g == own;
    SCOPED_TRACE(building_owned);
    EXPECT_EQ(mem.read_u32(g + ug::kChain), entry);
    EXPECT_EQ(mem.read_u16(g + ug::kBudget), 6);
    EXPECT_EQ(mem.read_u16(g + ug::kTypeMask), 0x10);
    EXPECT_EQ(mem.read_u32(g + ug::kInterval), 300u);
    EXPECT_EQ(mem.read_u8(g + ug::kPlayer), 1);
    EXPECT_EQ(mem.read_u8(g + ug::kLimit), 9);
    EXPECT_EQ(mem.read_u32(g + ug::kPadModel), itemtest::part_object(*this, 0, 4));
    EXPECT_EQ(mem.read_u8(g + ug::kBuildingFlag), building_owned ? 1 : 0);
    EXPECT_EQ(mem.read_u32(g + ug::kBuilding), building_owned ? r : 0u);
  }
  // The set-up's relinking meets the newest first: the building's generator shares with the
  // second placement, the first placement has a budget of its own.
  run(game::weapons::kRelinkUnitGenerators);
  EXPECT_EQ(mem.read_u32(generators[2] + ug::kChain), generators[1]);
  EXPECT_EQ(mem.read_u32(generators[1] + ug::kChain), generators[2]);
  EXPECT_EQ(mem.read_u32(generators[0] + ug::kChain), generators[0]);
}

}  // namespace destructible_buildings_test
}  // namespace
