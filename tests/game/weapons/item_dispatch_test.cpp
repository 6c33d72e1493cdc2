// The level-item spawn dispatcher and its count pass, through the real loader on synthetic
// packages and called directly in the loader's order: what each type takes (a ZoneItemSlot, a box
// on the grid) and calls (spawners and level settings), the player-count gate, the alias of type
// 39, the writes of types 17 and 30, map items by game mode, the refusals of data that would read
// or write out of place, and a whole level of every type that takes exactly the slots it counted,
// the same in two windows.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "game/weapons/level_items.h"
#include "tests/game/weapons/item_world.h"

namespace {
namespace item_dispatch_test {

using namespace itemtest;
namespace w = game::weapons;
namespace o = game::objects;
namespace sc = game::scene;
namespace pr = game::units::player_record;

constexpr uint32_t kSinAngle16 = 0x8009D4B0, kCosAngle16 = 0x8009D510;
constexpr uint32_t kPattern = 0xA5A5A5A5;
constexpr uint32_t kNo = 0xFF;  // a part half of 0xFFFF, byte by byte
// The placement of the spawn under test: package 1, zone 1.
constexpr int16_t kX = 100, kY = -50, kHeight = 12;
constexpr uint16_t kHeading = 0x4000;
constexpr uint32_t kZone = 1, kPackage = 1;

// Package 1's parts (x1, bottom, y1, x2, top, y2). At height 12 their tops stand at 52, 13, 14,
// 105 and 212: classes 1, 1, 1, 1 (129 with the flag) and 3 (130 with the flag).
const std::array<int16_t, 6> kParts[] = {{-10, -16, -20, 30, 40, 40},
                                         {0, 0, 0, 100, 1, 50},
                                         {-5, 0, -5, 5, 2, 5},
                                         {-6, 0, -7, 8, 93, 9},
                                         {-1, 3, -2, 4, 200, 5}};
constexpr int kPartModels[] = {1, 2, 1, 1, 1};  // parts per model: part 1 has a two-part model

// What the gridRegister of a part's box at the placement is given (registerItemParts): the box
// with the bottom and top above the height 12.
std::vector<uint32_t> part_on_grid(uint32_t part, uint32_t flags) {
  // The order follows gridRegister's arguments: no owner, x, y and a height of 0, then x, y and
  // height ranges, heading, flags and zone. The height argument is 0 because the placement's 12 is
  // already in bottom and top.
  const auto& b = kParts[part];
  // Cuts to 16 bits and extends the sign, which is how a negative coordinate looks in a 32-bit
  // register. Part 0's bottom is 12 - 16 = -4, so 0xFFFFFFFC is expected.
  auto s = [](int32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); };
  const uint32_t bottom = s(12 + static_cast<uint16_t>(b[1])), top = s(12 + static_cast<uint16_t>(b[4]));
  return {0, s(kX), s(kY), 0, s(b[0]), s(b[3]), s(b[2]), s(b[5]), bottom, top, kHeading, flags, kZone};
}

// Stand-ins in expected arguments for the values of the run.
constexpr uint32_t kEntryArg = 0xEE000001, kPositionArg = 0xEE000002, kDirectoryArg = 0xEE000003;
// The low byte holds the part's index; resolve() turns the value into the address of that part's
// object once a package is loaded.
constexpr uint32_t object_arg(uint32_t part) { return 0xEE000100 | part; }
// Resolves to the first part of the model that the object points to, two reads further on than
// object_arg.
constexpr uint32_t first_part_arg(uint32_t part) { return 0xEE000200 | part; }
// The arguments shared by most spawners: entry, directory, position and heading in registers, then
// zone and package on the stack. Rows that differ spell out their own.
const std::vector<uint32_t> kStandardA = {kEntryArg, kDirectoryArg, kPositionArg, kHeading};
const std::vector<uint32_t> kStandardStack = {kZone, kPackage};

// The routines the dispatcher hands entries to, as recorders.
const game::Service kCallees[] = {
    w::kSpawnItemObject12, w::kSpawnItemType4,  w::kSpawnItemType5,  w::kSpawnItemType8,   w::kSpawnItemType20,
    w::kSpawnItemType31,   w::kSpawnRandomItem, w::kSpawnArmedObject16, w::kSpawnUnitGenerator, w::kSpawnMapItem,
    o::kSpawnItemType10,   o::kSpawnItemType15, o::kSpawnGoalZone,  o::kSpawnGoalZoneBox,  o::kSpawnItemType21,
    o::kSpawnItemType23,   o::kSpawnItemChain,  o::kSpawnProjectile34, o::kSpawnItemType28, o::kSpawnItemType29,
    o::kSpawnItemType32,   o::kSpawnItemType34, o::kSpawnItemType36, o::kSpawnItemType40,  o::kSpawnItemType41,
    sc::kLevelItemStartSpot, sc::kLevelItemLightingPreset, sc::kLevelItemZoneAmbient, sc::kSetModelEnvColour,
};

class ItemDispatch : public gametest::GameTest {
 protected:
  // The spawners are replaced by recorders, so a test sees what the dispatcher itself does. Slots
  // that a spawner would take are therefore not taken here, although the count pass still counts
  // them.
  void SetUp() override {
    prepare(*this);
    for (const game::Service& s : kCallees) fake(s);
    grid = &fake(game::collision::kGridRegister).returns(0xFFFF);
    // Kept so that each case can choose whether a level slot is active, which decides the count of
    // type 31 and which aliases stand for their target.
    active = &fake(w::kLevelItemSlotActive);
  }

  // Package 0: two zones without placements and two parts; package 1: zones 0 and 1, the five
  // parts, the placements given in zone 1 and the entries given that no placement owns.
  bool load(const std::vector<PackagePlacement>& zone1, const std::vector<std::vector<uint8_t>>& entries = {}) {
    PackageBuilder p0;
    p0.zone({});
    p0.zone({});
    p0.object(object({-1, 0, -1, 1, 1, 1}));
    p0.object(object({-1, 0, -1, 1, 1, 1}));
    PackageBuilder p1;
    free_entries.clear();
    // The free entries go in before the zones, so the first of them sits at offset 0 of the
    // records. The alias test relies on that for its target.
    for (const auto& e : entries) free_entries.push_back(p1.entry(e));
    p1.zone({});
    p1.zone({}, zone1);
    for (int i = 0; i < 5; ++i) p1.object(object(kParts[i], kPartModels[i]));
    // Tests load many times in one run, and each load has to start from an empty arena.
    run(sc::kGameArenaReset);
    // Drops the calls of the set-up, so that the log afterwards holds what the loader and its two
    // passes called.
    calls().clear();
    level = std::make_unique<ItemLevel>(std::vector<Package>{p0.build(), p1.build()});
    return level->load(*this);
  }
  uint32_t placed(uint32_t i) const { return level->entry(*this, kPackage, i); }
  // The builder gave offsets into the package's records; adding the base gives the console address
  // after loading.
  uint32_t free_entry(uint32_t i) const { return ItemLevel::records(*this, kPackage) + free_entries.at(i); }

  // The zone's slots and counters as before the spawn pass.
  void clear_zone(uint32_t z) {
    // The counter of taken slots goes back to 0 and the counted slots are zeroed, while the
    // counted number stays. A direct spawn then starts again at slot 0, and has room just where
    // the loader counted a slot.
    mem.write_u32(kDirectory + dir::kZoneSlotsTaken + 4 * z, 0);
    for (int32_t i = 0; i < counted(*this, z); ++i) {
      const uint32_t slot = zone_slot(*this, z, static_cast<uint32_t>(i));
      for (uint32_t k = 0; k < slot_f::kBytes; k += 4) mem.write_u32(slot + k, 0);
    }
  }
  // Both passes on one entry as the loader runs them; the count pass's answer.
  uint32_t both_passes(uint32_t entry, uint32_t position, uint32_t zone = kZone, uint16_t heading = kHeading) {
    // Count first, then spawn, with the same entry, directory and package. The count pass is not
    // told the zone, so its answer can't depend on it.
    const uint32_t n = run(w::kItemTakesZoneSlot, {entry, kDirectory, kPackage});
    run(w::kSpawnLevelItem, {entry, kDirectory, position, heading}, {zone, kPackage});
    return n;
  }
  uint32_t placement_position() { return position(*this, kX, kY, kHeight); }

  // The calls the dispatcher made of the routines it hands entries to.
  std::vector<Seen> callee_calls() const {
    // Filters the log down to the routines in kCallees and keeps the order of the calls. Grid
    // registrations and level slot queries are left out and checked through their own recorders.
    std::vector<Seen> out;
    for (const Seen& s : calls()) {
      for (const game::Service& c : kCallees) {
        if (s.vram == c.vram) out.push_back(s);
      }
    }
    return out;
  }
  uint32_t resolve(uint32_t v, uint32_t entry, uint32_t at) const {
    if (v == kEntryArg) return entry;
    if (v == kPositionArg) return at;
    if (v == kDirectoryArg) return kDirectory;
    if ((v & 0xFFFFFF00) == 0xEE000100) return part_object(*this, kPackage, v & 0xFF);
    if ((v & 0xFFFFFF00) == 0xEE000200) {
      return mem.read_u32(mem.read_u32(part_object(*this, kPackage, v & 0xFF)) + sc::scene_model::kFirstPart);
    }
    return v;
  }
  std::vector<uint32_t> resolve(const std::vector<uint32_t>& values, uint32_t entry, uint32_t at) const {
    std::vector<uint32_t> out;
    for (uint32_t v : values) out.push_back(resolve(v, entry, at));
    return out;
  }

  std::unique_ptr<ItemLevel> level;
  std::vector<uint32_t> free_entries;
  Recorder* grid = nullptr;
  Recorder* active = nullptr;
};

// ---- every type, through the loader and then directly ----------------------------------------------

struct TypeCase {
  // One row describes an entry and the whole of its expected effect. Fields left out mean nothing
  // happens: no box, no call, and a level slot that is not active.
  const char* what;
  std::vector<uint8_t> entry;
  uint32_t counted;
  int slot;  // kNoSlot, kEmptySlot, or the part the slot draws
  uint8_t mode = 0, cls = 0;
  // Thirteen values when present, four from registers and nine from the stack, as part_on_grid
  // lists them.
  std::vector<uint32_t> grid = {};  // the gridRegister arguments, empty for none
  // Compared with the recorder's name, which need not carry the entry's type: type 24 goes to
  // spawnItemType23.
  const char* callee = nullptr;     // the one routine called, with these arguments
  std::vector<uint32_t> a = {}, stack = {};
  uint32_t active = 0;  // levelItemSlotActive's answer
};
// Both lie below every part index, so a slot value of 0 or more means a slot that draws that part.
constexpr int kNoSlot = -2, kEmptySlot = -1;

// Multi-byte values in an entry run high byte first: {1, 0, 0, 3, 1} is type 1 with part 3 at +2
// and a flag at +4 that adds 128 to the class, 1 + 128 = 129. A part of 0xFFFF still costs types
// such as 1, 2, 11 and 14 a slot, left empty, so that taken matches counted. Types 12 and 42
// differ: without a part, 12 counts none, and 42 has no slot in either case.
const TypeCase kTypeCases[] = {
    {"0: scenery", {0, 0, 0, 4}, 1, 4, 0, 3},
    {"1: solid, class with the flag", {1, 0, 0, 3, 1}, 1, 3, 0, 129, part_on_grid(3, 0x1)},
    {"1 without a part: an empty slot, no box", {1, 0, kNo, kNo, 1}, 1, kEmptySlot},
    {"2: a top of 1 stays off the grid", {2, 0, 0, 1}, 1, 1, 1, 1},
    {"2: a top of 2 is on the grid", {2, 0, 0, 2}, 1, 2, 1, 1, part_on_grid(2, 0x20)},
    {"2 without a part", {2, 0, kNo, kNo}, 1, kEmptySlot},
    {"3", {3}, 1, kNoSlot, 0, 0, {}, "spawnItemObject12", kStandardA, kStandardStack},
    {"4", {4}, 1, kNoSlot, 0, 0, {}, "spawnItemType4", kStandardA, kStandardStack},
    {"5", {5}, 1, kNoSlot, 0, 0, {}, "spawnItemType5", kStandardA, kStandardStack},
    {"6: a start spot", {6, 2, 3}, 0, kNoSlot, 0, 0, {}, "levelItemStartSpot",
     {kEntryArg, kPositionArg, kHeading, kZone}},
    {"7: a random item", {7, 9, 4}, 0, kNoSlot, 0, 0, {}, "spawnRandomItem", {kPositionArg, kZone, 9, 0}, {0, 4}},
    {"8", {8}, 0, kNoSlot, 0, 0, {}, "spawnItemType8", kStandardA, kStandardStack},
    {"9: nothing", {9, 1, 2, 3}, 0, kNoSlot},
    {"10", {10}, 1, kNoSlot, 0, 0, {}, "spawnItemType10", kStandardA, kStandardStack},
    {"11: a wall", {11, 0, 0, 0}, 1, 0, 1, 1, part_on_grid(0, 0x40)},
    {"11 without a part", {11, 0, kNo, kNo}, 1, kEmptySlot},
    {"12: an armed object of the slot's player", {12, 5, 1, 0, 0, 0}, 1, 0, 0, 1, {}, "spawnArmedObject16",
     {5, kPositionArg, kHeading, 0}, {kZone, 1, 0}},
    {"12 without a part: no slot", {12, 5, 1, 0, kNo, kNo}, 0, kNoSlot, 0, 0, {}, "spawnArmedObject16",
     {5, kPositionArg, kHeading, 0}, {kZone, 1, 0}},
    {"12 of an empty level slot: nothing", {12, 5, 2, 0, 0, 0}, 0, kNoSlot},
    {"13: a unit generator",
     {13, 3, 4, 1, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0, 0, 7, 0}, 0, kNoSlot, 0, 0, {},
     "spawnUnitGenerator", {kPositionArg, kHeading, kZone, 1},
     {0x1111, 0x2222, 0x33334444, 3, 4, kEntryArg, object_arg(0), 0, 7, 0}},
    {"13 without a pad", {13, 3, 4, 2, 0, 1, 0, 2, 0, 0, 0, 3, kNo, kNo, 8, 0}, 0, kNoSlot, 0, 0, {},
     "spawnUnitGenerator", {kPositionArg, kHeading, kZone, 0x7F}, {1, 2, 3, 3, 4, kEntryArg, 0, 0, 8, 0}},
    {"14: soft solid", {14, 0, 0, 4, 1}, 1, 4, 0, 130, part_on_grid(4, 0x4000)},
    {"14 without a part", {14, 0, kNo, kNo, 1}, 1, kEmptySlot},
    {"15", {15, 0, 0, 0, 0, 0, 0, 0, 2}, 1, kNoSlot, 0, 0, {}, "spawnItemType15", kStandardA, kStandardStack},
    {"16", {16}, 0, kNoSlot, 0, 0, {}, "func_800E9B50", kStandardA, kStandardStack},
    {"18: nothing", {18}, 0, kNoSlot},
    {"19: nothing", {19}, 0, kNoSlot},
    {"20", {20}, 0, kNoSlot, 0, 0, {}, "spawnItemType20", kStandardA, kStandardStack},
    {"21", {21}, 1, kNoSlot, 0, 0, {}, "spawnItemType21", kStandardA, kStandardStack},
    {"22: a fence", {22, 0, 0, 2}, 1, 2, 1, 1, part_on_grid(2, 0x80)},
    {"22 without a part", {22, 0, kNo, kNo}, 1, kEmptySlot},
    {"23: the empty routine", {23}, 0, kNoSlot},
    {"24", {24}, 1, kNoSlot, 0, 0, {}, "spawnItemType23", kStandardA, kStandardStack},
    {"25: nothing", {25}, 0, kNoSlot},
    {"26", {26}, 0, kNoSlot, 0, 0, {}, "func_800EF770", kStandardA, kStandardStack},
    {"27: a mine", {27, 9}, 0, kNoSlot, 0, 0, {}, "spawnProjectile34", {kPositionArg, kZone, 1, 0x7F}},
    {"27: a mine of type 0", {27, 0}, 0, kNoSlot, 0, 0, {}, "spawnProjectile34", {kPositionArg, kZone, 0, 0x7F}},
    {"28", {28}, 1, kNoSlot, 0, 0, {}, "spawnItemType28", kStandardA, kStandardStack},
    {"29", {29}, 0, kNoSlot, 0, 0, {}, "spawnItemType29", kStandardA, kStandardStack},
    {"31, its slot not active", {31, 1}, 0, kNoSlot, 0, 0, {}, "spawnItemType31", kStandardA, kStandardStack},
    {"31, its slot active", {31, 1}, 1, kNoSlot, 0, 0, {}, "spawnItemType31", kStandardA, kStandardStack, 1},
    {"32", {32}, 0, kNoSlot, 0, 0, {}, "spawnItemType32", kStandardA, kStandardStack},
    {"33: nothing", {33}, 0, kNoSlot},
    {"34: the model's parts", {34, 0, 0, 1}, 1, 1, 1, 1, {}, "spawnItemType34", {first_part_arg(1)}},
    {"34 without a part", {34, 0, kNo, kNo}, 1, kEmptySlot},
    {"35: a two-part building", {35, 0, 0, 1, 0, 1, 0}, 1, 1, 3, 1, part_on_grid(1, 0x1), "setModelEnvColour",
     {object_arg(1), 1}},
    {"35: a one-part building, byte +6 set", {35, 0, 0, 4, 0, 0, 1}, 1, 4, 0, 3, part_on_grid(4, 0x20),
     "setModelEnvColour", {object_arg(4), 0}},
    {"35 without a part: no box, no colour", {35, 0, kNo, kNo, 0, 1, 0}, 1, kEmptySlot},
    {"36", {36}, 0, kNoSlot, 0, 0, {}, "spawnItemType36", kStandardA, kStandardStack},
    {"37: lighting", {37, 1, 2, 3}, 0, kNoSlot, 0, 0, {}, "levelItemLightingPreset", {kEntryArg}},
    {"38: zone ambient", {38, 1, 2, 3}, 0, kNoSlot, 0, 0, {}, "levelItemZoneAmbient", {kEntryArg, kZone}},
    {"40", {40}, 0, kNoSlot, 0, 0, {}, "spawnItemType40", kStandardA, kStandardStack},
    {"41", {41}, 0, kNoSlot, 0, 0, {}, "spawnItemType41", kStandardA, kStandardStack},
    {"42: a box without a slot", {42, 0, 0, 0}, 0, kNoSlot, 0, 0, part_on_grid(0, 0x1)},
    {"42 without a part: nothing", {42, 0, kNo, kNo}, 0, kNoSlot},
    {"43: solid by byte +5 0", {43, 0, 0, 3, 1, 0}, 1, 3, 0, 129, part_on_grid(3, 0x1)},
    {"43: soft by byte +5 1", {43, 0, 0, 3, 0, 1}, 1, 3, 0, 1, part_on_grid(3, 0x4000)},
    {"43 without a part", {43, 0, kNo, kNo, 0, 1}, 1, kEmptySlot},
    {"44", {44, 0, 0, 2}, 1, 2, 4, 1},
    {"45: a map item of the slot's player", {45, 6, 1}, 0, kNoSlot, 0, 0, {}, "spawnMapItem",
     {6, kPositionArg, kZone, kHeading}, {pr::kTable + pr::kBytes, 0xFFFF, 0}},
    {"45 of no player", {45, 6, 3}, 0, kNoSlot, 0, 0, {}, "spawnMapItem", {6, kPositionArg, kZone, kHeading},
     {0, 0xFFFF, 0}},
    {"46: nothing", {46, 0, 0, 0}, 0, kNoSlot},
    {"255: nothing", {255, 0, 0, 0}, 0, kNoSlot},
};

TEST_F(ItemDispatch, EachTypeTakesItsSlotBoxAndCallsAsCountedThroughTheLoaderAndDirectly) {
  // Every row runs twice, first as the loader drives the passes and then by direct calls, and both
  // rounds must pass the same checks.
  for (const TypeCase& c : kTypeCases) {
    SCOPED_TRACE(c.what);
    // Set before the load, because the loader's count pass already asks for it: type 31 counts a
    // slot when the answer is 1 and none when it is 0.
    active->returns(c.active);
    ASSERT_TRUE(load({place(kX, kHeight, kY, kHeading, c.entry)}));
    const uint32_t entry = placed(0);
    // Holds for spawners that are recorders too: type 3 counts 1 here although nobody takes the
    // slot.
    EXPECT_EQ(counted(*this, kZone), static_cast<int32_t>(c.counted)) << "the count pass of the loader";
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "through loadWorldPackage" : "both passes called directly");
      uint32_t at = 0;  // the position block: the loader's own, or the test's
      if (round == 1) {
        // Without this the second round would take slot 1 instead of slot 0 and find the first
        // round's calls in the log.
        clear_zone(kZone);
        calls().clear();
        at = placement_position();
        EXPECT_EQ(both_passes(entry, at), c.counted);
      }
      const std::vector<Seen> called = callee_calls();
      // What the dispatcher took by itself. For types whose spawner takes the slot this is 0 even
      // though one was counted.
      EXPECT_EQ(taken(*this, kZone), c.slot == kNoSlot ? 0 : 1);
      if (c.slot == kEmptySlot) {
        // The counter has moved on, but all 80 bytes of the slot stay zero.
        EXPECT_EQ(mem.read_bytes(zone_slot(*this, kZone, 0), 80), std::vector<uint8_t>(80, 0));
      } else if (c.slot >= 0) {
        const uint32_t s = zone_slot(*this, kZone, 0);
        EXPECT_EQ(mem.read_u32(s + slot_f::kPart), part_object(*this, kPackage, static_cast<uint32_t>(c.slot)));
        EXPECT_EQ(mem.read_u8(s + slot_f::kDrawMode), c.mode);
        // The same value for every slot that draws a part, whatever its type.
        EXPECT_EQ(mem.read_u8(s + slot_f::kViews), 240);
        EXPECT_EQ(mem.read_u8(s + slot_f::kClass), c.cls);
      }
      if (c.grid.empty()) {
        EXPECT_EQ(grid->count(), 0u);
      } else if (grid->count() != 1) {
        // Reports and goes on, so that the routine called is still checked for this row.
        ADD_FAILURE() << grid->count() << " grid registrations";
      } else {
        const Seen g = grid->last();
        // The four register arguments and the nine on the stack are joined into one list in the
        // order part_on_grid gives.
        std::vector<uint32_t> args(g.a, g.a + 4);
        args.insert(args.end(), g.stack, g.stack + 9);
        EXPECT_EQ(args, c.grid);
      }
      if (c.callee == nullptr) {
        // The message is built just when the check fails, so front() is not reached with an empty
        // list.
        EXPECT_TRUE(called.empty()) << called.front().name;
        continue;
      }
      ASSERT_EQ(called.size(), 1u);
      EXPECT_EQ(called[0].name, c.callee);
      for (size_t k = 0; k < c.a.size(); ++k) {
        // In the first round the position block belongs to the loader, so its address is learnt
        // from the call itself and its contents are checked below. In the second round the address
        // is known, and the argument must match it.
        if (c.a[k] == kPositionArg && round == 0) at = called[0].a[k];
      }
      // As many arguments are compared as the row lists; the rest of the recorded ones are
      // ignored.
      EXPECT_EQ(std::vector<uint32_t>(called[0].a, called[0].a + c.a.size()), resolve(c.a, entry, at));
      EXPECT_EQ(std::vector<uint32_t>(called[0].stack, called[0].stack + c.stack.size()), resolve(c.stack, entry, at));
      // Stays 0 in the first round for routines that are given no position, such as
      // setModelEnvColour, and there is then no block to read.
      if (at != 0) {
        EXPECT_EQ((std::vector<float>{mem.read_f32(at), mem.read_f32(at + 4), mem.read_f32(at + 8)}),
                  (std::vector<float>{kX, kY, kHeight}));
      }
    }
  }
}

// ---- the gate, the alias, the settings and map items ---------------------------------------------

TEST_F(ItemDispatch, WithTwoHumansTypes4_10_24StayOutAndType15UnlessItsByte8Is1Or6) {
  struct Case {
    uint8_t humans;
    std::vector<uint8_t> entry;
    uint32_t allowed;
    const char* spawner;
  };
  // With two humans type 15 depends on its byte at +8: 2 is kept out, 1 and 6 are let in. Type 5
  // with three humans shows that a type outside the gate is not held back by the number of
  // players.
  const Case cases[] = {
      {1, {4}, 1, "spawnItemType4"},      {2, {4}, 0, "spawnItemType4"},
      {1, {10}, 1, "spawnItemType10"},    {2, {10}, 0, "spawnItemType10"},
      {2, {24}, 0, "spawnItemType23"},    {1, {15, 0, 0, 0, 0, 0, 0, 0, 2}, 1, "spawnItemType15"},
      {2, {15, 0, 0, 0, 0, 0, 0, 0, 2}, 0, "spawnItemType15"}, {2, {15, 0, 0, 0, 0, 0, 0, 0, 1}, 1, "spawnItemType15"},
      {2, {15, 0, 0, 0, 0, 0, 0, 0, 6}, 1, "spawnItemType15"}, {3, {5}, 1, "spawnItemType5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.humans} << " humans, type " << int{c.entry[0]});
    // Written before the load, since both passes must see the same number of humans. If one of
    // them skipped an entry that the other let through, counted and taken would no longer agree.
    mem.write_u8(0x802194A4, c.humans);
    // Through the loader: counted and spawned, or neither.
    ASSERT_TRUE(load({place(kX, kHeight, kY, kHeading, c.entry)}));
    // The count and the number of spawner calls are both compared with the same 0 or 1.
    EXPECT_EQ(counted(*this, kZone), static_cast<int32_t>(c.allowed));
    EXPECT_EQ(callee_calls().size(), c.allowed);
    if (!callee_calls().empty()) {
      EXPECT_EQ(callee_calls()[0].name, c.spawner);
    }
    EXPECT_EQ(run(w::kLevelItemAllowedWithPlayers, {placed(0)}), c.allowed);
  }
}

TEST_F(ItemDispatch, Type39StandsForItsTargetByItsSlotAndModeAndNeverForItself) {
  // Entries: 0 the target (scenery of part 4), 1 mode 1, 2 mode 0, 3 mode 2, all aliases of slot 3.
  const uint32_t target_offset = 0;
  // An alias holds its mode at +1, its level slot at +2 and the target's offset in the package's
  // records at +4, high byte first.
  auto alias = [](uint8_t mode, uint32_t target) {
    return std::vector<uint8_t>{39, mode, 0, 3, static_cast<uint8_t>(target >> 24), static_cast<uint8_t>(target >> 16),
                                static_cast<uint8_t>(target >> 8), static_cast<uint8_t>(target)};
  };
  // The two placed pieces of scenery make the loader count two slots in the zone, which gives the
  // direct spawns below somewhere to go.
  ASSERT_TRUE(load({place(0, 0, 0, 0, {0}), place(0, 0, 0, 0, {0})},
                   {{0, 0, 0, 4}, alias(1, target_offset), alias(0, target_offset), alias(2, target_offset)}));
  struct Case {
    uint32_t entry;
    uint32_t active;
    uint32_t want;
  };
  // Mode 1 stands for its target while the level slot is not active, mode 0 while it is, and mode
  // 2 in neither case.
  for (const Case& c : {Case{1, 1, 0}, Case{1, 0, 1}, Case{2, 1, 1}, Case{2, 0, 0}, Case{3, 0, 0}, Case{3, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << "entry " << c.entry << ", slot active " << c.active);
    clear_zone(kZone);
    calls().clear();
    active->returns(c.active);
    EXPECT_EQ(both_passes(free_entry(c.entry), placement_position()), c.want);
    EXPECT_EQ(taken(*this, kZone), static_cast<int32_t>(c.want));
    if (c.want == 1) {
      // The slot draws the target's part 4 with its class 3, as if the scenery had been placed
      // itself.
      EXPECT_EQ(mem.read_u32(zone_slot(*this, kZone, 0) + slot_f::kPart), part_object(*this, kPackage, 4));
      EXPECT_EQ(mem.read_u8(zone_slot(*this, kZone, 0) + slot_f::kClass), 3);
    }
    // Mode 2 has the same result either way, so the test doesn't ask whether it looked at the
    // slot.
    if (c.entry != 3) {
      EXPECT_EQ(active->last().a[0], 3u) << "the alias's level slot";
    }
  }

  // An alias of itself, a chain of 8 aliases ending at the target and one of 9, and a target
  // outside console memory: only the chain of 8 counts and spawns.
  const uint32_t records = ItemLevel::records(*this, kPackage);
  // An offset from the records to test memory. The subtraction may wrap, but adding the base again
  // wraps back modulo 2^32, so records + chain is the scratch address.
  const uint32_t chain = scratch(16 * 10) - records;  // entries 16 bytes apart in test memory
  // Nine aliases, each pointing to the next and the last to the target. Starting at index 1 passes
  // through 8 of them, and starting at index 0 passes through 9, one too many.
  for (uint32_t k = 0; k < 9; ++k) {
    const uint32_t e = records + chain + 16 * k;
    for (uint8_t b = 0; b < 8; ++b) mem.write_u8(e + b, alias(1, 0)[b]);
    mem.write_u32(e + 4, k == 8 ? target_offset : chain + 16 * (k + 1));
  }
  const uint32_t self = free_entry(3);
  mem.write_u8(self + 1, 1);
  // Entry 3 is turned into a mode 1 alias whose target is its own offset, so following it leads
  // nowhere else.
  mem.write_u32(self + 4, free_entries.at(3));
  const uint32_t outside = free_entry(1) + 8;
  for (uint8_t b = 0; b < 8; ++b) mem.write_u8(outside + b, alias(1, 0)[b]);
  // Added to the records' base this gives 0x7FFFFF00, just below console memory, which begins at
  // 0x80000000.
  mem.write_u32(outside + 4, 0x7FFFFF00u - records);
  // Not active, so each mode 1 alias would stand for its target; a count of 0 then comes from the
  // chain or the address, not from the mode.
  active->returns(0);
  struct Chain {
    const char* what;
    uint32_t entry, want;
  };
  testing::internal::CaptureStderr();
  for (const Chain& c : {Chain{"itself", self, 0}, Chain{"8 aliases", records + chain + 16, 1},
                         Chain{"9 aliases", records + chain, 0}, Chain{"outside", outside, 0}}) {
    SCOPED_TRACE(c.what);
    clear_zone(kZone);
    calls().clear();
    // Both passes must refuse the same entries, or the zone would end up with a slot counted and
    // not taken, or the other way round.
    EXPECT_EQ(both_passes(c.entry, placement_position()), c.want);
    EXPECT_EQ(taken(*this, kZone), static_cast<int32_t>(c.want));
    EXPECT_TRUE(callee_calls().empty());
    EXPECT_EQ(grid->count(), 0u);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  char line[96];
  // The line names the entry's address. The chain of 9 starts at another entry, so its report is
  // not mistaken for a repeat of this one.
  std::snprintf(line, sizeof line, "Level item at 0x%08X not spawned: its chain of aliases is too long", self);
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "logged once for both passes";
  EXPECT_NE(log.find("its alias points outside console memory"), std::string::npos) << log;
}

TEST_F(ItemDispatch, Type17WritesStartPointsZeroToFourSineBeforeCosine) {
  // The entry asks for start point 2 with the value 0x01F4 = 500. Heading 0x1000 is used because
  // its sine and cosine differ, so swapping them would show.
  ASSERT_TRUE(load({place(kX, kHeight, kY, 0x1000, {17, 2, 0x01, 0xF4})}));
  const uint32_t e = level_block(*this);
  const float sine = call(kSinAngle16, {.a = {0x1000}}).f0();
  const float cosine = call(kCosAngle16, {.a = {0x1000}}).f0();
  ASSERT_NE(sine, cosine);
  EXPECT_EQ((std::vector<float>{mem.read_f32(e + 0x224), mem.read_f32(e + 0x228), mem.read_f32(e + 0x22C),
                                mem.read_f32(e + 0x230), mem.read_f32(e + 0x234)}),
            (std::vector<float>{kX, kY, sine, cosine, 500.0f}));
  // The zone is the first byte of this word, so it appears shifted up by 24 bits, and the other
  // three bytes must stay 0.
  EXPECT_EQ(mem.read_u32(e + 0x238), uint32_t{kZone} << 24) << "the zone byte, nothing behind it";
  // A start point takes 0x18 bytes: point 2 begins at 0x224 and point 1 at 0x20C. Point 5 would
  // begin at 0x26C, past the last one.
  EXPECT_EQ(mem.read_u32(e + 0x20C), 0u) << "start point 1 untouched";
  // Start point 5 would be the lighting; zone 6 is no zone.
  const std::vector<uint8_t> before = mem.read_bytes(e, env::kBytes);
  mem.write_u8(placed(0) + 1, 5);
  run(w::kSpawnLevelItem, {placed(0), kDirectory, placement_position(), 0x1000}, {kZone, kPackage});
  // Back to a valid start point, so that zone 6 is the one reason left for the second spawn to
  // write nothing.
  mem.write_u8(placed(0) + 1, 0);
  run(w::kSpawnLevelItem, {placed(0), kDirectory, placement_position(), 0x1000}, {6, kPackage});
  // Compares the whole level block, so a write to a wrong place inside it would show as well.
  EXPECT_EQ(mem.read_bytes(e, env::kBytes), before);
}

TEST_F(ItemDispatch, Type30SetsTheZonesSecondRectangleOrRegistersItsBoxBySubKind) {
  // The box, relative to the position: min x 3, min height -2, min y -40, max x 30, max height 9,
  // max y 5.
  auto zone_box = [](uint8_t s) {
    // Type and sub-kind, then six signed 16-bit values, high byte first: 0xFFFE is -2 and 0xFFD8
    // is -40.
    return std::vector<uint8_t>{30, s, 0, 3, 0xFF, 0xFE, 0xFF, 0xD8, 0, 30, 0, 9, 0, 5, 0, 0};
  };
  ASSERT_TRUE(load({}, {zone_box(0), zone_box(1), zone_box(2), zone_box(3), zone_box(4), zone_box(5)}));
  // The fractions and the negative x tell cutting toward zero from rounding down, and adding
  // before the cut from adding after it.
  const uint32_t at = position(*this, -10.5f, 20.25f, 7.9f);
  const uint32_t r = zone_record(*this, kZone);
  // Kept to show that sub-kind 0 writes the inner rectangle and leaves the outer one alone.
  const std::vector<uint8_t> outer = mem.read_bytes(r + zone_f::kOuter, 8);
  auto neg = [](int32_t v) { return static_cast<uint32_t>(v); };

  // Sub-kind 0: each sum in float, cut toward zero: -7.5, 20.25 - 40, 19.5, 25.25.
  EXPECT_EQ(both_passes(free_entry(0), at, kZone, 0x2345), 0u);
  std::vector<int16_t> inner;
  for (uint32_t k = 0; k < 4; ++k) inner.push_back(static_cast<int16_t>(mem.read_u16(r + zone_f::kInner + 2 * k)));
  // -7.5 becomes -7, where rounding down would give -8. 20.25 - 40 = -19.75 becomes -19, while
  // cutting 20.25 to 20 first would give -20.
  EXPECT_EQ(inner, (std::vector<int16_t>{-7, -19, 19, 25}));
  EXPECT_EQ(mem.read_bytes(r + zone_f::kOuter, 8), outer);

  // Sub-kinds 1 and 2: a grid box of no owner at the truncated centre.
  for (uint32_t sub : {1u, 2u}) {
    SCOPED_TRACE(sub);
    both_passes(free_entry(sub), at, kZone, 0x2345);
    const Seen g = grid->last();
    // Here the height is passed as the centre's third coordinate, so the box's own -2 and 9 go in
    // unchanged, unlike the part boxes, where the height is already added.
    EXPECT_EQ(std::vector<uint32_t>(g.a, g.a + 4), (std::vector<uint32_t>{0, neg(-10), 20, 7}));
    // The two sub-kinds give the same box and differ in the flag word alone.
    EXPECT_EQ(std::vector<uint32_t>(g.stack, g.stack + 9),
              (std::vector<uint32_t>{3, 30, neg(-40), 5, neg(-2), 9, 0x2345, sub == 1 ? 0x1000000u : 0x80000u, kZone}));
  }
  // Sub-kinds 3 and 4: a goal zone's box, side flag 1 for sub-kind 4.
  for (uint32_t sub : {3u, 4u}) {
    SCOPED_TRACE(sub);
    calls().clear();
    both_passes(free_entry(sub), at, kZone, 0x2345);
    ASSERT_EQ(callee_calls().size(), 1u);
    const Seen c = callee_calls()[0];
    EXPECT_EQ(c.name, "func_800E9990");
    // This routine takes height before y, both in the centre (-10, 7, 20) and in the ranges, where
    // -2 and 9 come before -40 and 5. That is the opposite of gridRegister's order.
    EXPECT_EQ(std::vector<uint32_t>(c.a, c.a + 4), (std::vector<uint32_t>{neg(-10), 7, 20, 3}));
    EXPECT_EQ(std::vector<uint32_t>(c.stack, c.stack + 8),
              (std::vector<uint32_t>{30, neg(-2), 9, neg(-40), 5, 0x2345, kZone, sub == 4 ? 1u : 0u}));
  }
  // Sub-kind 5, and any sub-kind in zone 6: nothing.
  calls().clear();
  // The number of boxes so far; the spawns below must not raise it.
  const size_t boxes = grid->count();
  const std::vector<uint8_t> level = mem.read_bytes(level_block(*this), env::kBytes);
  both_passes(free_entry(5), at);
  // Zone 6 does not exist, so sub-kinds that work in zone 1 must be refused here before they write
  // a rectangle or register a box.
  for (uint32_t sub = 0; sub < 5; ++sub) both_passes(free_entry(sub), at, 6);
  EXPECT_TRUE(callee_calls().empty());
  EXPECT_EQ(grid->count(), boxes);
  EXPECT_EQ(mem.read_bytes(level_block(*this), env::kBytes), level);
}

TEST_F(ItemDispatch, MapItemsInBattleModesNeedTheirTypesBitInTheModesMask) {
  const uint32_t definition = place_mode_definition();
  // Sets bits 20 and 2. The bit is the unit type modulo 32, so type 34 gets in through bit 2,
  // while type 3, whose bit is clear, stays out.
  mem.write_u32(definition + 0x58, 1u << 20 | 1u << 2);
  // Unit type 20 is bit 20, type 3 bit 3, type 34 bit 2 (34 & 31).
  ASSERT_TRUE(load({}, {{45, 20, 0}, {45, 3, 1}, {45, 34, 0}}));
  struct Case {
    uint32_t mode, entry;
    bool spawned;
  };
  // Modes 7, 8 and 14 look at the mask and keep type 3 out; in modes 2, 6 and 15 the same entry
  // spawns without it.
  for (const Case& c : {Case{8, 0, true}, Case{8, 1, false}, Case{8, 2, true}, Case{7, 1, false},
                        Case{14, 1, false}, Case{2, 1, true}, Case{6, 1, true}, Case{15, 1, true}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", entry " << c.entry);
    mem.write_u32(0x802194A0, c.mode);
    calls().clear();
    // A map item is not counted for a zone slot, whether or not the mask lets it spawn.
    EXPECT_EQ(both_passes(free_entry(c.entry), placement_position()), 0u);
    ASSERT_EQ(callee_calls().size(), c.spawned ? 1u : 0u);
    if (!c.spawned) continue;
    const Seen m = callee_calls()[0];
    // The full unit type is passed on, 34 and not the 2 used to find its bit.
    EXPECT_EQ(m.a[0], (std::array<uint32_t, 3>{20, 3, 34})[c.entry]);
    EXPECT_EQ(m.stack[0], pr::kTable + pr::kBytes * (c.entry == 1 ? 1 : 0)) << "the PlayerRecord of the slot's player";
  }
}

TEST_F(ItemDispatch, ArmedObjectOfAnEmptyLevelSlotSpawnsInNoGameMode) {
  ASSERT_TRUE(load({}, {{12, 5, 4, 0, 0, 0}}));
  // 0x7F as the slot's player marks it as empty. Type 12 then does nothing at all, whereas a map
  // item of type 45 still spawns, with 0 in place of its player's record.
  mem.write_u8(kLevelSlotPlayers + 4, 0x7F);
  // Goes through every mode from 0 to 14, so the refusal can't hang on the game mode.
  for (uint32_t mode = 0; mode <= 14; ++mode) {
    SCOPED_TRACE(mode);
    mem.write_u32(0x802194A0, mode);
    calls().clear();
    EXPECT_EQ(both_passes(free_entry(0), placement_position()), 0u);
    EXPECT_EQ(taken(*this, kZone), 0);
    EXPECT_TRUE(callee_calls().empty());
  }
}

TEST_F(ItemDispatch, Types9And23LeaveThePackageTheGridAndThePoolAsTheyWere) {
  ASSERT_TRUE(load({place(kX, kHeight, kY, kHeading, {9, 1, 2, 3}), place(kX, kHeight, kY, kHeading, {23, 1, 2, 3})}));
  // Sets the pool up before the copies are taken, so that its records can be compared as well.
  start_processes();
  calls().clear();
  struct Area {
    uint32_t start, bytes;
  };
  // Everything a spawn could write to here. Comparing raw bytes finds a stray write even in a
  // field that no other test reads.
  const Area areas[] = {{sc::kScratchArea, sc::kScratchBytes},   // the expanded packages
                        {kDirectory, dir::kBytes + 2 * 56},        // the directory and descriptors
                        {level_block(*this), 4096},                // the level block
                        {0x803977E8, 8 + 24 * 10 + 40 * 1400},     // the grid
                        {0x80224B50, 0x80235EF4 - 0x80224B50}};    // the process pool
  std::vector<std::vector<uint8_t>> before;
  for (const Area& a : areas) before.push_back(mem.read_bytes(a.start, a.bytes));
  for (uint32_t i : {0u, 1u}) {
    // Calls the spawn pass alone; the loader has already run both passes on these entries, before
    // the copies were made.
    run(w::kSpawnLevelItem, {placed(i), kDirectory, placement_position(), kHeading}, {kZone, kPackage});
  }
  for (size_t k = 0; k < std::size(areas); ++k) {
    EXPECT_EQ(mem.read_bytes(areas[k].start, areas[k].bytes), before[k]) << "area " << k;
  }
  // Covers all recorders, not just the spawners: neither type may ask for a level slot or register
  // a box either.
  EXPECT_TRUE(calls().empty());
}

TEST_F(ItemDispatch, SlotRowsInZone6AndModelsOutsideMemoryTakeNothingOrAnEmptySlot) {
  // One entry for each type that writes to the zone by itself, a slot, a start point or a box. The
  // placed scenery gives zone 1 one counted slot, which the second half of the test uses.
  ASSERT_TRUE(load({place(0, 0, 0, 0, {0})},
                   {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 2}, {11, 0, 0, 0}, {12, 5, 1, 0, 0, 0}, {14, 0, 0, 0},
                    {17, 1}, {22, 0, 0, 0}, {34, 0, 0, 1}, {35, 0, 0, 1, 0, 1}, {42, 0, 0, 0}, {43, 0, 0, 0},
                    {44, 0, 0, 0}}));
  // Zone 6: none of them takes, registers or calls anything.
  const std::vector<uint8_t> counters = mem.read_bytes(kDirectory + dir::kZoneSlotsNeeded, 48);
  // Type 17 in the list would write its start point here if the zone were not checked first.
  const std::vector<uint8_t> level = mem.read_bytes(level_block(*this), env::kBytes);
  calls().clear();
  for (uint32_t i = 0; i < free_entries.size(); ++i) {
    // A counter takes four bytes per zone, so one for zone 6 would lie beyond the six zones' own
    // and change whatever follows them.
    run(w::kSpawnLevelItem, {free_entry(i), kDirectory, placement_position(), kHeading}, {6, kPackage});
  }
  EXPECT_EQ(mem.read_bytes(kDirectory + dir::kZoneSlotsNeeded, 48), counters);
  EXPECT_EQ(mem.read_bytes(level_block(*this), env::kBytes), level);
  EXPECT_EQ(grid->count(), 0u);
  EXPECT_TRUE(callee_calls().empty());

  // A part whose model lies outside console memory: the counted slot is taken empty, nothing else.
  mem.write_u32(part_object(*this, kPackage, 1) + sc::scene_object::kFirstModel, 0x7FFFFFF8);
  testing::internal::CaptureStderr();
  // Entries 8 and 9 are types 34 and 35, both drawing part 1, whose model pointer now lies below
  // console memory.
  for (uint32_t i : {8u, 9u}) {
    SCOPED_TRACE(i);
    clear_zone(kZone);
    calls().clear();
    // The count pass still counts the slot, so the spawn pass has to take it, empty, to keep the
    // two numbers equal.
    EXPECT_EQ(both_passes(free_entry(i), placement_position()), 1u);
    EXPECT_EQ(taken(*this, kZone), 1);
    EXPECT_EQ(mem.read_bytes(zone_slot(*this, kZone, 0), 80), std::vector<uint8_t>(80, 0));
    EXPECT_EQ(grid->count(), 0u);
    // Type 34 hands on an address read from the model and type 35 sets the model's colour, so both
    // calls must be left out here.
    EXPECT_TRUE(callee_calls().empty());
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("its part's model lies outside console memory"), std::string::npos) << log;
}

// ---- a level of every type ------------------------------------------------------------------------

// One package, three zones: type t in zone t % 3, the other sub-kinds of type 30 in zone 0, and an
// alias (type 39, mode 1, level slot 0) of an entry of scenery that no placement owns.
Package every_type_package() {
  // Builds entries that are valid for types 0 to 45 and spreads them so that each zone mixes types
  // that take a slot with types that don't. A new type in the loop, or a changed entry, alters the
  // counts that the tests below list by zone.
  PackageBuilder b;
  // Added to the package without a placement, so its slot is counted just when the alias of type
  // 39 stands for it.
  const uint32_t target = b.entry({0, 0, 0, 4});
  auto entry = [target](uint8_t t) -> std::vector<uint8_t> {
    switch (t) {
      case 0: return {0, 0, 0, 4};
      case 1: return {1, 0, 0, 3, 1};
      case 2: return {2, 0, 0, 2};
      case 6: return {6, 0, 1};
      case 7: return {7, 3, 5};
      case 12: return {12, 5, 0, 0, 0, 0};
      case 13: return {13, 3, 4, 0, 0, 1, 0, 2, 0, 0, 0, 3, 0, 0, 8, 0};
      case 17: return {17, 1, 0, 7};
      case 27: return {27, 1};
      case 30: return {30, 0, 0, 3, 0xFF, 0xFE, 0xFF, 0xD8, 0, 30, 0, 9, 0, 5};
      case 34: return {34, 0, 0, 1};
      case 35: return {35, 0, 0, 1, 0, 1, 0};
      case 37: return {37, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
      case 38: return {38, 9, 8, 7};
      case 39: return {39, 1, 0, 0, static_cast<uint8_t>(target >> 24), static_cast<uint8_t>(target >> 16),
                       static_cast<uint8_t>(target >> 8), static_cast<uint8_t>(target)};
      case 45: return {45, 2, 0};
      // The other types make do with zeros, so those that name a part at +2 get part 0.
      default: return {t, 0, 0, 0};
    }
  };
  std::vector<PackagePlacement> zones[3];
  for (uint8_t t = 0; t < 46; ++t) {
    // x runs from -200 to 250 and y from 0 to 225, so no two of these share a position. The
    // heading, 0x800 * t, is cut to 16 bits and starts over at type 32.
    const int16_t x = static_cast<int16_t>(10 * t - 200), y = static_cast<int16_t>(5 * t);
    zones[t % 3].push_back(place(x, 4, y, static_cast<uint16_t>(0x800 * t), entry(t)));
  }
  // Sub-kind 0 already comes from the loop above, where type 30 falls into zone 0 as well.
  for (uint8_t sub = 1; sub < 5; ++sub) {
    std::vector<uint8_t> e = entry(30);
    e[1] = sub;
    zones[0].push_back(place(-300, 0, 40 * sub, 0, e));
  }
  for (const auto& z : zones) b.zone({}, z);
  for (int i = 0; i < 5; ++i) b.object(object(kParts[i], kPartModels[i]));
  return b.build();
}

// Takes the world as an argument and does its own set-up, so it can run on the fixture as well as
// on the worlds that the comparison of two windows hands it.
void load_every_type(GameWorld& world) {
  prepare(world);
  ItemLevel level({every_type_package()});
  level.load(world);
}

TEST_F(ItemDispatch, ALevelOfEveryTypeTakesInEachZoneTheSlotsItCounted) {
  // With the real spawners.
  reload();
  load_every_type(*this);
  for (uint32_t z = 0; z < 3; ++z) {
    SCOPED_TRACE(z);
    // Zone 0 counts types 0, 3, 12, 15, 21, 24 and the alias 39; zone 1 counts 1, 4, 10, 22, 28,
    // 34 and 43; zone 2 counts 2, 5, 11, 14, 35 and 44.
    EXPECT_EQ(counted(*this, z), (std::array<int32_t, 3>{7, 7, 6})[z]);
    // The rule behind the two passes: the slots are counted before any is taken, so a spawn that
    // takes more or fewer than its count breaks the zone's table.
    EXPECT_EQ(taken(*this, z), counted(*this, z));
  }

  // With recorders standing for the spawners: those of types 3, 4, 5, 10, 15, 21, 24, 28 and 31
  // take one slot of their part 0 as the real ones do, and every level slot is active (type 31
  // counts, the alias of mode 1 does not).
  reload();
  prepare(*this);
  // Turns two types round against the first half: type 31 now counts a slot and the mode 1 alias
  // counts none.
  fake(w::kLevelItemSlotActive).returns(1);
  for (const game::Service& s : {w::kSpawnItemObject12, w::kSpawnItemType4, w::kSpawnItemType5, o::kSpawnItemType10,
                                 o::kSpawnItemType15, o::kSpawnItemType21, o::kSpawnItemType23, o::kSpawnItemType28,
                                 w::kSpawnItemType31}) {
    // A plain recorder would take no slot, and taken would fall short of counted. The body takes
    // one for part 0 through the same helpers the spawners' arguments are read with.
    fake(s).does([](uint8_t* rdram, quorl_context* ctx) {
      const w::level_items::SpawnArgs a = w::level_items::spawn_args(rdram, ctx);
      game::Frame frame(rdram, ctx, 0x30);
      w::level_items::take_slot(rdram, ctx, a, w::level_items::part_entry(rdram, ctx, a, 0), 0, 240, 1);
    });
  }
  ItemLevel level({every_type_package()});
  ASSERT_TRUE(level.load(*this));
  for (uint32_t z = 0; z < 3; ++z) {
    SCOPED_TRACE(z);
    // Against the first half, zone 0 loses the alias and goes from 7 to 6, zone 1 gains type 31
    // and goes from 7 to 8, and zone 2 stays at 6.
    EXPECT_EQ(counted(*this, z), (std::array<int32_t, 3>{6, 8, 6})[z]);
    EXPECT_EQ(taken(*this, z), counted(*this, z));
    for (int32_t i = 0; i < counted(*this, z); ++i) {
      // Every entry here names a part that exists, so no slot may be left empty, which the equal
      // counters alone would not show.
      EXPECT_NE(mem.read_u32(zone_slot(*this, z, static_cast<uint32_t>(i)) + slot_f::kPart), 0u) << "slot " << i;
    }
  }
}

TEST_F(ItemDispatch, ALevelOfEveryTypeIsTheSameInTwoWindows) {
  // The function is handed over instead of being run here, because the comparison has to load the
  // level once for each window.
  EXPECT_TRUE(gametest::same_in_two_windows(load_every_type));
}

}  // namespace item_dispatch_test
}  // namespace
