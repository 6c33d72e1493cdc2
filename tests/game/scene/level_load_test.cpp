// The package loaders over synthetic packages on a synthetic cartridge: the real arena, decoder,
// directory builders and collision grid, with the cartridge read, the item-slot count and the
// item spawner faked. The model block and its wanted slots; the level block with its merged zones,
// item slots, records, blocks, grid cells and one spawn per placement; the arena bounds; and the
// refusal of malformed cartridges before anything is taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "game/collision/contract.h"
#include "game/scene/contract.h"
#include "game/scene/level_load.h"
#include "game/scene/packages.h"
#include "game/weapons/contract.h"
#include "game/system/lzari.h"
#include "tests/game/scene/level_cartridge.h"

namespace {
namespace level_load_test {

using namespace gametest;
using namespace leveltest;
namespace sc = game::scene;
namespace dir = game::scene::package_directory;
namespace env = game::scene::level_environment;
namespace zone = game::scene::level_zone;
namespace ext = game::scene::external_resources;
namespace grid = game::collision::grid;
namespace cell = game::collision::grid_cell;

// Runs the two package loaders as game functions and compares the game memory they leave with
// offsets worked out by hand. A test composes packages, puts them and their blocks on a
// LevelCartridge, installs it as the source of cartridge reads and then calls load_model or
// load_level of the fixture. The cartridge read, the decoder and the item spawner record their
// calls, so order, sources and sizes are checked along with the results. Both loaders return the
// size of the block they build, or -1 for a refusal, and Untouched snapshots the memory that a
// refusal has to leave as it was.
constexpr uint32_t kScratchArea = sc::kScratchArea;
constexpr uint32_t kScratchEnd = sc::kScratchArea + sc::kScratchBytes;
constexpr uint32_t kLzariDecode = 0x800A0750;
// A slot holding this value before a model load is skipped, while a slot holding 0 asks for its
// model.
constexpr uint32_t kNotWanted = 0xFFFFFFFF;
// Item types: the faked slot count answers 1 for kSlotItem.
constexpr uint8_t kSlotItem = 1, kPlainItem = 2;

// The arguments follow the package's order of x, height, y, but the spawner receives x, y, height:
// place(10, 3, 20, ...) is expected as a spawn at 10, 20, 3. The type becomes the record's first
// byte, which is the byte the faked slot count reads.
PackagePlacement place(int16_t x, int16_t height, int16_t y, uint16_t parameter, uint8_t type) {
  return {.x = x, .height = height, .y = y, .parameter = parameter, .record = {type, 0, 0, 0}};
}

// One spawn as the spawner saw it.
struct Spawn {
  // The floats are compared exactly, which works because the placements use small integers that a
  // float holds without rounding.
  uint32_t item, directory;
  float x, y, height;
  uint32_t parameter, zone, package;
  bool operator==(const Spawn&) const = default;
};

class LevelLoad : public GameTest {
 protected:
  // The order matters at the end: the arena reset has to run before a test asks for arena_next()
  // or arena_left().
  void SetUp() override {
    fake_unbuilt();
    fake(game::weapons::kItemTakesZoneSlot).does([](uint8_t* rdram, quorl_context* ctx) {
      const uint32_t record = quorl::arg_u32(ctx, quorl::r_a0);
      quorl::set_gpr_s32(ctx, quorl::r_v0, quorl::read_u8(rdram, quorl::sign_extend32(record)) == kSlotItem);
    });
    // The first four arguments arrive in registers and the fifth and sixth on the stack at sp +
    // 0x10 and sp + 0x14. Register a2 is only a pointer to the position, so the three floats are
    // copied out during the call, before the caller can reuse that memory.
    spawner = &fake(game::weapons::kSpawnLevelItem).does([this](uint8_t*, quorl_context* ctx) {
      const uint32_t at = quorl::arg_u32(ctx, quorl::r_a2);
      const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
      spawns.push_back({quorl::arg_u32(ctx, quorl::r_a0), quorl::arg_u32(ctx, quorl::r_a1), mem.read_f32(at),
                        mem.read_f32(at + 4), mem.read_f32(at + 8), quorl::arg_u32(ctx, quorl::r_a3),
                        mem.read_u32(sp + 0x10), mem.read_u32(sp + 0x14)});
    });
    // The fake passes each call on to the real decoder; it is there so that tests can see the
    // arguments.
    decoder = &fake(kLzariDecode, "lzariDecode").does(lzariDecode);
    run(sc::kGameArenaReset);
    // Fills the 64 bytes behind the scratch area with 0xC0 to 0xFF. Untouched compares them, so a
    // decoder running past its limit shows up as a changed byte.
    for (uint32_t i = 0; i < 64; ++i) mem.write_u8(kScratchEnd + i, static_cast<uint8_t>(0xC0 + i));
  }

  uint32_t slot(uint32_t s) const { return sc::kModelTable + 4 * s; }
  void set_slots(uint32_t value) {
    for (uint32_t s = 0; s < 264; ++s) mem.write_u32(slot(s), value);
  }
  uint32_t arena_next() const { return mem.read_u32(sc::arena::kNext); }
  uint32_t arena_left() const { return mem.read_u32(sc::arena::kLeft); }

  // `available` is passed apart from the arena's own count, so a test can offer one byte too few
  // without changing the arena. The block is built at the arena's next free address, which the
  // model loader does not move; a second load in the same test therefore lands on the same
  // address.
  int32_t load_model(uint32_t available) {
    return static_cast<int32_t>(run(sc::kLoadModelPackage, {arena_next(), available, kScratchArea, sc::kScratchBytes},
                                    {kDirectory, 282192}));
  }
  // Loads the level from the ranges, with `available` bytes at the arena's next free address.
  int32_t load_level(const std::vector<PackageRange>& ranges, uint32_t available) {
    // Each array has 64 bytes, room for 16 ranges of one word each; a longer list would write past
    // them.
    const uint32_t starts = scratch(64), ends = scratch(64);
    for (uint32_t i = 0; i < ranges.size(); ++i) {
      mem.write_u32(starts + 4 * i, ranges[i].start);
      mem.write_u32(ends + 4 * i, ranges[i].end);
    }
    return static_cast<int32_t>(
        run(sc::kLoadWorldPackage, {starts, ends, static_cast<uint32_t>(ranges.size()), arena_next()},
            {available, kScratchArea, sc::kScratchBytes, kDirectory, 282192}));
  }
  int32_t load_level(const std::vector<PackageRange>& ranges) { return load_level(ranges, arena_left()); }

  // The records of a zone of the LevelEnvironment at `level`.
  std::vector<int32_t> rectangle(uint32_t level, uint32_t z, uint32_t which) const {
    // `which` is the offset of the outer or inner rectangle within the zone. Its four halfwords
    // are least x, least y, greatest x, greatest y, and the cast to int16_t keeps the sign, so
    // 0xFF6A reads as -150 and not as 65386.
    const uint32_t r = level + env::kZones + env::kZoneBytes * z + which;
    std::vector<int32_t> out;
    for (uint32_t k = 0; k < 4; ++k) out.push_back(static_cast<int16_t>(mem.read_u16(r + 2 * k)));
    return out;
  }

  LevelCartridge cartridge;
  Recorder* spawner = nullptr;
  Recorder* decoder = nullptr;
  std::vector<Spawn> spawns;
};

// ---- the model package ----------------------------------------------------------------------------

TEST_F(LevelLoad, ModelPackageBuildsTheWantedSlotsAndReadsEachBlockOnce) {
  // The objects overlap on purpose: mesh 0x200, states 0x100 and 0x300 and texture 0x1000 are each
  // named by more than one part, so a block that was not merged would change both the size and the
  // list of reads.
  PackageBuilder b;
  b.object({.box = {-11, 99, -12, 13, 99, 14},
            .models = {{part(0x100, 24, 0x100, 16, 0x1000, 16)}, {part(0x100, 24, 0x200, 8)}}});          // o0
  b.object({.models = {{part(0x200, 8, 0x100, 16, 0x1000, 16), part(0x300, 5, 0x300, 8, 0x1100, 8)}}});  // o1
  b.object({.models = {{part(0x400, 8, 0x400, 8)}}});                                              // o2
  b.object({.models = {{part(0x200, 8, 0x300, 8, 0x1200, 24)}}});                                    // o3
  // Slots 0, 1, 2, 4 and 21 are wanted below. Slot 4 keeps 0xFFFF here, which means no object, so
  // it is wanted but stays 0. Slot 3 has an object but is not wanted, so it keeps its mark and
  // object 2 is not built.
  std::vector<uint16_t> map(22, 0xFFFF);
  map[0] = 1;
  map[1] = map[2] = 0;  // one object, two slots
  map[3] = 2;           // not wanted
  map[21] = 3;
  b.slot_map(map);
  cartridge.model_package(b.build());
  // The words are display list commands in pairs. Opcode 0x01 loads vertices and 0xFD sets a
  // texture image; their second word is an offset from the start of the block, which the loader
  // turns into an address. Mesh 0x200 has no end command, so its walk has to stop at the block's 8
  // bytes.
  cartridge.block(Block::kMesh, 0x100, {0x01020030, 0x100, 0x01020030, 0x200, kEndDl, 0});
  cartridge.block(Block::kMesh, 0x200, {0x01010010, 0x40});
  cartridge.block(Block::kMesh, 0x300, {0x01010010, 0x40});
  cartridge.block(Block::kTexture, 0x1000, {0xFD100000, 0x80, kEndDl, 0});
  cartridge.block(Block::kTexture, 0x1200, {0xE7000000, 0, 0xFD100000, 0x20, kEndDl, 0});
  cartridge.block(Block::kState, 0x100, {0xD9000000, 0x200, kEndDl, 0});
  Recorder& reads = cartridge.install();
  set_slots(kNotWanted);
  for (uint32_t s : {0, 1, 2, 4, 21}) mem.write_u32(slot(s), 0);
  const uint32_t w = arena_next();

  ASSERT_EQ(load_model(arena_left()), 64 + 16 * 4 + 8 * 5 + 12 * 6 + 48 + 40 + 32);
  // Layout: objects, models at +64, parts at +104, textures at +176, meshes at +224, states at +264.
  const uint32_t models = w + 64, parts = w + 104, textures = w + 176, meshes = w + 224, states = w + 264;
  // Counts sit in the top byte of a big-endian word, so two models read as 0x02000000. The box
  // {-11, 99, -12, 13, 99, 14} becomes 0xFFF5FFF4 and 0x000D000E, with both 99s dropped. Object 2
  // still occupies its entry, its model and its part, all zero, which keeps the package's indices
  // valid for object 3. The state block's 0x200 is expected as 0x00010400.
  const std::pair<uint32_t, uint32_t> words[] = {
      {slot(0), w + 16}, {slot(1), w}, {slot(2), w}, {slot(3), kNotWanted}, {slot(4), 0}, {slot(21), w + 48},
      // SceneObject 0: two models from model 0; the entry's box without its unused values.
      {w + 0, models}, {w + 4, 0xFFF5FFF4}, {w + 8, 0x000D000E}, {w + 12, 0x02000000},
      // SceneObject 1: model 2 of two parts from part 2; SceneObject 2 not built; SceneObject 3.
      {w + 16, models + 16}, {w + 32, 0}, {w + 40, 0}, {w + 44, 0}, {w + 48, models + 32},
      {models + 0, parts + 0}, {models + 4, 0x01000000}, {models + 8, parts + 12}, {models + 16, parts + 24},
      {models + 20, 0x02000000}, {models + 24, 0}, {models + 32, parts + 60},
      // ScenePart: texture, state, mesh; block offsets: textures 0x1000 0, 0x1100 16, 0x1200 24; meshes
      // 0x200 0, 0x300 8, 0x100 16; states 0x100 0, 0x300 16, 0x200 24.
      {parts + 0, textures}, {parts + 4, states}, {parts + 8, meshes + 16},
      {parts + 12, 0}, {parts + 16, states + 24}, {parts + 20, meshes + 16},
      {parts + 24, textures}, {parts + 28, states}, {parts + 32, meshes},
      {parts + 36, textures + 16}, {parts + 40, states + 16}, {parts + 44, meshes + 8},
      {parts + 48, 0}, {parts + 52, 0}, {parts + 56, 0},
      {parts + 60, textures + 24}, {parts + 64, states + 16}, {parts + 68, meshes},
      // The blocks, fixed: vertex and image addresses made absolute, the geometry mode patched.
      {meshes + 16 + 4, meshes + 16 + 0x100}, {meshes + 16 + 12, meshes + 16 + 0x200}, {meshes + 4, meshes + 0x40},
      {textures + 4, textures + 0x80}, {textures + 24 + 12, textures + 24 + 0x20}, {states + 4, 0x00010400},
      // Slot 21's first texture block is shared with the level.
      {ext::kCount, 1}, {ext::kPairs, textures + 24}, {ext::kPairs + 4, 0x1200},
  };
  for (const auto& [address, value] : words) {
    EXPECT_EQ(mem.read_u32(address), value) << std::hex << "at 0x" << address << " (work + 0x" << address - w << ")";
  }
  // Only the bytes 01 01 00 10 00 of this block are read, so its second word is 0. Had the
  // incomplete command been fixed like the others, the word would hold meshes + 8 + 0x40. In the
  // layout the 5 bytes still take up 8, which is why mesh 0x100 starts at 16.
  EXPECT_EQ(mem.read_u32(meshes + 8 + 4), 0u) << "a block of 5 bytes is read but not walked";

  // The package's stream first, then each listed block once: textures, meshes, states.
  const std::vector<Seen> seen = reads.calls();
  // One read for the compressed stream and nine for the blocks: three textures, three meshes and
  // three states.
  ASSERT_EQ(seen.size(), 10u);
  EXPECT_EQ(seen[0].a[0], sc::kModelPackageStart);
  // The stream is read into the very memory where the block will be built, then decoded from there
  // into the scratch area. The available bytes therefore have to hold the stream as well as the
  // finished block.
  EXPECT_EQ(seen[0].a[1], w);
  EXPECT_EQ(seen[0].a[2], kModelStreamBytes);
  ASSERT_EQ(decoder->count(), 1u);
  EXPECT_EQ(decoder->last().a[0], kModelStreamBytes);
  EXPECT_EQ(decoder->last().a[1], w);
  EXPECT_EQ(decoder->last().a[2], sc::kScratchBytes);
  EXPECT_EQ(decoder->last().a[3], kScratchArea);
  const std::vector<std::tuple<Block, uint32_t, uint32_t, uint32_t>> blocks = {
      {Block::kTexture, 0x1000, textures, 16}, {Block::kTexture, 0x1100, textures + 16, 8},
      {Block::kTexture, 0x1200, textures + 24, 24}, {Block::kMesh, 0x200, meshes, 8},
      {Block::kMesh, 0x300, meshes + 8, 5},        {Block::kMesh, 0x100, meshes + 16, 24},
      {Block::kState, 0x100, states, 16},          {Block::kState, 0x300, states + 16, 8},
      {Block::kState, 0x200, states + 24, 8}};
  // Index i + 1 skips the stream's read. Within a kind the blocks follow the slots, not the
  // objects: slot 0 names object 1, so meshes 0x200 and 0x300 come before object 0's mesh 0x100.
  // Sizes are the listed ones, so the 5-byte mesh is read as 5 bytes.
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto& [kind, key, at, size] = blocks[i];
    EXPECT_EQ(seen[i + 1].a[0], kCartridgeBus + block_offset(kind, key)) << i;
    EXPECT_EQ(seen[i + 1].a[1], at) << i;
    EXPECT_EQ(seen[i + 1].a[2], size) << i;
  }
  // The caller advances the arena.
  EXPECT_EQ(arena_next(), w);
}

// Slot 21 decides what the model package shares with a level. If it is loaded, the table gets one
// pair even when its part has no texture; if it is not wanted, the count drops to 0.
TEST_F(LevelLoad, SharedSlotPairFollowsSlot21) {
  struct Case {
    const char* what;
    uint32_t slot21;      // before loading
    uint32_t texture;     // key of slot 21's part
    uint32_t count, key;  // the table afterwards
  };
  for (const Case& c : {Case{"no texture: the key is missing, the area's start", 0, 0xFFFFFFFF, 1, 0xFFFFFFFF},
                        Case{"slot 21 not wanted: the table is emptied", kNotWanted, 0x30, 0, 0}}) {
    SCOPED_TRACE(c.what);
    // Both cases run in one test, so the calls recorded by the first are dropped before the
    // second.
    calls().clear();
    PackageBuilder b;
    b.object({.models = {{part(0x10, 8, 0x20, 8, 0x40, 8)}}});
    b.object({.models = {{part(0x10, 8, 0x20, 8, c.texture, 8)}}});
    std::vector<uint16_t> map(22, 0xFFFF);
    map[0] = 0;
    map[21] = 1;
    b.slot_map(map);
    LevelCartridge cart;
    cart.model_package(b.build());
    cart.install();
    set_slots(kNotWanted);
    mem.write_u32(slot(0), 0);
    mem.write_u32(slot(21), c.slot21);
    // A stale count of 3 shows that the loader sets the count itself in both cases and does not
    // add to what was there.
    mem.write_u32(ext::kCount, 3);
    const uint32_t w = arena_next();
    ASSERT_GT(load_model(arena_left()), 0);
    EXPECT_EQ(mem.read_u32(ext::kCount), c.count);
    if (c.count == 1) {
      // Two objects, two models and two parts take 2 * 16 + 2 * 8 + 2 * 12 = 72 bytes. The second
      // part starts at 48 + 12 = 60, and its first word is the texture address checked below.
      EXPECT_EQ(mem.read_u32(ext::kPairs), w + 72);  // the texture area's start
      EXPECT_EQ(mem.read_u32(ext::kPairs + 4), c.key);
      EXPECT_EQ(mem.read_u32(w + 60), 0u);  // the part without texture
    }
  }
}

// ---- a level ---------------------------------------------------------------------------------------

// Package 0: three zones, two objects; package 1: two zones, one object. Zone 1 has no width in
// package 0 alone, zone 2 none at all.
Package level_package_0() {
  // Corners are given as x, height, y. Item slots are counted per zone: one of the two items in
  // zone 0, the one in zone 1 and none in zone 2. The two objects share mesh 0x400 and state 0x500
  // but differ in texture.
  PackageBuilder b;
  b.zone({.corner1 = {-100, 5, -200}, .corner2 = {300, 25, 400}},
         {place(10, 3, 20, 7, kSlotItem), place(-5, 0, -6, 8, kPlainItem)});
  b.zone({.corner1 = {50, 0, 60}, .corner2 = {50, 10, 90}}, {place(1, 2, 3, 9, kSlotItem)});
  b.zone({.corner1 = {7, 0, -30}, .corner2 = {7, 12, 30}});
  b.object({.models = {{part(0x400, 16, 0x500, 8, 0x600, 8)}}});
  b.object({.models = {{part(0x400, 16, 0x500, 8, 0x700, 8)}, {part(0x410, 8, 0x510, 8)}}});
  return b.build();
}
Package level_package_1() {
  PackageBuilder b;
  // This zone reaches past package 0's on the low x and high y sides and falls short on the other
  // two, so each edge of the merged rectangle is taken from the package that reaches further: -150
  // and 500 from here, 300 and -200 from package 0.
  b.zone({.corner1 = {-150, 0, -100}, .corner2 = {200, 40, 500}}, {place(100, 50, -100, 0xFFFF, kSlotItem)});
  b.zone({.corner1 = {40, 0, 10}, .corner2 = {50, 5, 70}});
  // State 0x500 and texture 0x600 also occur in package 0, so the level has to merge blocks across
  // its packages and not just within one.
  b.object({.models = {{part(0x420, 8, 0x500, 8, 0x600, 8)}}});
  return b.build();
}

TEST_F(LevelLoad, LevelMergesZonesBuildsRecordsSetsUpTheGridAndSpawnsEveryPlacement) {
  const Package p0 = level_package_0(), p1 = level_package_1();
  const std::vector<PackageRange> ranges = {cartridge.level_package(p0), cartridge.level_package(p1)};
  cartridge.block(Block::kMesh, 0x400, {0x01010010, 0x8, kEndDl, 0});
  cartridge.block(Block::kTexture, 0x700, {0xFD100000, 0x4});
  Recorder& reads = cartridge.install();
  // The model package's shared texture block.
  mem.write_u32(ext::kCount, 1);
  // An address well away from the level block stands for the model package's texture, so a part
  // pointing at it cannot be confused with one pointing at the level's own copy of 0x700.
  mem.write_u32(ext::kPairs, 0x80450000);
  mem.write_u32(ext::kPairs + 4, 0x700);
  const uint32_t w = arena_next();

  // 3 item slots, 3 objects, 4 models, 4 parts; textures 16, meshes 32, states 16 bytes.
  const int32_t size = 772 + 80 * 3 + 16 * 3 + 8 * 4 + 12 * 4 + 16 + 32 + 16;
  // The sum is 1204. The item slots start at 648 and the states end at 1064 + 16 = 1080, so the
  // size returned is larger than the end of the last block.
  ASSERT_EQ(load_level(ranges), size);
  const uint32_t slots = w + 648, objects = w + 888, models = w + 936, parts = w + 968, textures = w + 1016,
                 meshes = w + 1032, states = w + 1064;
  EXPECT_EQ(mem.read_u32(env::kWord), w);
  EXPECT_EQ(mem.read_u32(kDirectory + dir::kEnvironment), w);
  EXPECT_EQ(mem.read_u32(kDirectory + dir::kFirstObject), objects);
  EXPECT_EQ(mem.read_u32(w), 0u);
  EXPECT_EQ(mem.read_u8(w + env::kZoneCount), 3u);

  struct ZoneWant {
    std::vector<int32_t> rectangle;
    uint32_t count, slots;
    int32_t span;
  };
  // In zone 1 package 0 has x from 50 to 50, and package 1 widens it to 40 to 50. Zone 2 keeps a
  // width of 0 after merging and is given the range -9000 to 9000 both ways, while its height span
  // stays 12. Slots are 80 bytes each: zone 0 takes two, so zone 1 starts at 160, and zone 2 with
  // none points at the end, 240.
  const ZoneWant zones[] = {{{-150, -200, 300, 500}, 2, slots, 40},
                            {{40, 10, 50, 90}, 1, slots + 160, 10},
                            {{-9000, -9000, 9000, 9000}, 0, slots + 240, 12}};
  for (uint32_t z = 0; z < 3; ++z) {
    SCOPED_TRACE(z);
    const uint32_t r = w + env::kZones + env::kZoneBytes * z;
    EXPECT_EQ(rectangle(w, z, zone::kOuter), zones[z].rectangle);
    EXPECT_EQ(rectangle(w, z, zone::kInner), zones[z].rectangle);
    EXPECT_EQ(mem.read_u32(r + zone::kSlotCount), zones[z].count);
    EXPECT_EQ(mem.read_u32(r + zone::kSlots), zones[z].slots);
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + zone::kHeightSpan)), zones[z].span);
    // One grid cell per zone, over its outer rectangle.
    const uint32_t c = grid::kCells + grid::kCellBytes * z;
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(c + cell::kMinX)), zones[z].rectangle[0]);
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(c + cell::kMinY)), zones[z].rectangle[1]);
    // The cell stores an extent and not a second corner: zone 0 gives 300 - (-150) = 450.
    EXPECT_EQ(mem.read_u16(c + cell::kWidth), zones[z].rectangle[2] - zones[z].rectangle[0]);
    EXPECT_EQ(mem.read_u16(c + cell::kDepth), zones[z].rectangle[3] - zones[z].rectangle[1]);
    EXPECT_NE(mem.read_u32(c + cell::kHeads), 0u);
  }

  // Package 1's indices follow package 0's three models and parts; a part whose texture key is the
  // shared pair's takes the model package's block.
  const std::pair<uint32_t, uint32_t> words[] = {
      {objects + 0, models}, {objects + 16, models + 8}, {objects + 28, 0x02000000}, {objects + 32, models + 24},
      {models + 0, parts}, {models + 8, parts + 12}, {models + 16, parts + 24}, {models + 24, parts + 36},
      {parts + 0, textures}, {parts + 4, states}, {parts + 8, meshes},
      {parts + 12, 0x80450000}, {parts + 24, 0}, {parts + 28, states + 8}, {parts + 32, meshes + 16},
      {parts + 36, textures}, {parts + 44, meshes + 24},
      {meshes + 4, meshes + 0x8}, {textures + 8 + 4, textures + 8 + 0x4},
  };
  for (const auto& [address, value] : words) {
    EXPECT_EQ(mem.read_u32(address), value) << std::hex << "at work + 0x" << address - w;
  }
  // The level's copy of the shared key is read all the same.
  bool shared_read = false;
  // Both the source and the destination have to match, so a read of the same key to some other
  // place would not count.
  for (const Seen& s : reads.calls()) {
    shared_read |= s.a[0] == kCartridgeBus + block_offset(Block::kTexture, 0x700) && s.a[1] == textures + 8;
  }
  EXPECT_TRUE(shared_read);

  // Each package expands behind the one before, with what is left of the scratch area.
  const uint32_t second = kScratchArea + ((p0.size() + 7) & ~7u);
  ASSERT_EQ(decoder->count(), 2u);
  // Package 0's size is rounded up to 8 before package 1 is placed, and the decoder's limit
  // shrinks by the same amount, so the second package cannot run over the end of the scratch area.
  EXPECT_EQ(decoder->calls()[1].a[2], kScratchEnd - second);
  EXPECT_EQ(decoder->calls()[1].a[3], second);
  const std::vector<Spawn> want = {
      {kScratchArea + p0.record(0), kDirectory, 10, 20, 3, 7, 0, 0},
      {kScratchArea + p0.record(1), kDirectory, -5, -6, 0, 8, 0, 0},
      {kScratchArea + p0.record(2), kDirectory, 1, 3, 2, 9, 1, 0},
      {second + p1.record(0), kDirectory, 100, -100, 50, 0xFFFF, 0, 1},
  };
  // The order is part of the check: package by package, then zone by zone, then placement by
  // placement. The record addresses lie in the scratch area, so the expanded packages have to stay
  // there until the spawner has run.
  EXPECT_EQ(spawns, want);
  // The block, then the grid's bucket heads, from the arena.
  EXPECT_GT(arena_next(), w + static_cast<uint32_t>(size));
}

TEST_F(LevelLoad, OnePackageLevelWithAnOddRangeReadsOneByteLess) {
  const Package p = level_package_1();
  PackageRange range = cartridge.level_package(p);
  // The end of a range counts as part of it, so the length is end - start + 1. An odd difference
  // is made even here, which makes the length odd: a difference of 100 means 101 bytes, of which
  // 100 are read and decoded.
  if ((range.end - range.start) % 2 != 0) ++range.end;  // a zero byte more for the decoder
  ASSERT_EQ((range.end - range.start + 1) % 2, 1u);
  Recorder& reads = cartridge.install();
  ASSERT_GT(load_level({range}), 0);
  EXPECT_EQ(reads.calls().at(0).a[2], range.end - range.start);
  EXPECT_EQ(decoder->calls().at(0).a[0], range.end - range.start);
  const uint32_t d = kDirectory + dir::kBytes;
  for (uint32_t before : {0x1Cu, 0x28u, 0x34u}) EXPECT_EQ(mem.read_u32(d + before), 0u);
  const uint32_t level = mem.read_u32(env::kWord);
  // With a single package there is nothing to merge, so the rectangles are package 1's own
  // corners.
  EXPECT_EQ(rectangle(level, 0, zone::kOuter), (std::vector<int32_t>{-150, -100, 200, 500}));
  EXPECT_EQ(rectangle(level, 1, zone::kOuter), (std::vector<int32_t>{40, 10, 50, 70}));
  EXPECT_EQ(spawns.size(), 1u);
}

// ---- bounds ------------------------------------------------------------------------------------------

// What a refused load must have left alone.
class Untouched {
 public:
  // Build it after the test has prepared memory and right before the load, since it takes its
  // copies in the constructor.
  explicit Untouched(const GameWorld& world)
      : world_(world), arena_(snapshot(sc::arena::kLeft, 8)), level_(snapshot(env::kWord, 4)),
        cells_(snapshot(grid::kCells, grid::kCellBytes * grid::kCellCount)), slots_(snapshot(sc::kModelTable, 4 * 264)),
        resources_(snapshot(ext::kPairs, 36)), guard_(snapshot(kScratchEnd, 64)) {}
  // The free arena memory and the scratch area itself are not compared, because a loader may
  // already have read and decoded a stream there before it refuses.
  void check() const {
    EXPECT_EQ(snapshot(sc::arena::kLeft, 8), arena_) << "arena words";
    EXPECT_EQ(snapshot(env::kWord, 4), level_) << "LevelEnvironment word";
    EXPECT_EQ(snapshot(grid::kCells, grid::kCellBytes * grid::kCellCount), cells_) << "grid cells";
    EXPECT_EQ(snapshot(sc::kModelTable, 4 * 264), slots_) << "model slots";
    EXPECT_EQ(snapshot(ext::kPairs, 36), resources_) << "external resources";
    EXPECT_EQ(snapshot(kScratchEnd, 64), guard_) << "bytes behind the scratch area";
  }

 private:
  std::vector<uint8_t> snapshot(uint32_t at, uint32_t n) const { return world_.mem.read_bytes(at, n); }
  // It has to stay declared before the vectors. Members are initialised in the order of
  // declaration, and snapshot() reads through this reference while the vectors are being filled.
  const GameWorld& world_;
  std::vector<uint8_t> arena_, level_, cells_, slots_, resources_, guard_;
};

// One zone with one item slot, one object: 772 + 80 + 16 + 8 + 12 + 8 + 8 = 904 bytes.
Package small_level() {
  PackageBuilder b;
  b.zone({}, {place(0, 0, 0, 0, kSlotItem)});
  b.object({.models = {{part(0x40, 8, 0x50, 8)}}});
  return b.build();
}

TEST_F(LevelLoad, ArenaHoldingExactlyTheBlockLoadsAndOneByteLessOrAFullListLoadsNothing) {
  const PackageRange range = cartridge.level_package(small_level());
  PackageBuilder many;
  many.zone({});
  PackageObject states;  // 300 state blocks, 256 fit the list
  // Three models of 100 parts give 300 different state keys, 0x1000 to 0x112B, while the mesh is
  // the same throughout, so the state list is the one that fills up. The parts are split over
  // models because a model's part count is a single byte.
  for (uint32_t m = 0; m < 3; ++m) {
    states.models.emplace_back();
    for (uint32_t k = 0; k < 100; ++k) states.models.back().push_back(part(0x40, 8, 0x1000 + 100 * m + k, 8));
  }
  many.object(states);
  const PackageRange full = cartridge.level_package(many.build());
  // The model block is larger than the model package's stream, which the loader reads whole.
  PackageBuilder model;
  model.object({.models = {{part(0x40, 8, 0x50, 16384)}}});
  model.slot_map({0});
  cartridge.model_package(model.build());
  cartridge.install();
  constexpr int32_t kLevelBytes = 904, kModelBytes = 64 + 16 + 8 + 12 + 8 + 16384;
  set_slots(0);
  // With a pattern in the cells, and a made-up address in the level word, a refused load that
  // merely cleared them would be noticed too.
  for (uint32_t i = 0; i < grid::kCellBytes * grid::kCellCount; i += 4) mem.write_u32(grid::kCells + i, 0x5A5A5A5A);
  mem.write_u32(env::kWord, 0x80500000);

  struct Case {
    const char* what;
    std::function<int32_t()> load;
  };
  // The snapshot comes before the load and the comparison after it. The list of spawns is not
  // emptied here, so refusals have to run before the load that succeeds in spawning an item.
  auto refused = [&](const Case& c) {
    SCOPED_TRACE(c.what);
    const Untouched untouched(*this);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.load(), -1);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    untouched.check();
    EXPECT_TRUE(spawns.empty());
  };
  // The limit is 64 + 16 + 8 + 12 + 8 + 16384 = 16492 bytes; 16491 are refused, and the same
  // package then loads with exactly 16492.
  refused({"model, one byte short", [&] { return load_model(kModelBytes - 1); }});
  refused({"level, a full state list", [&] { return load_level({full}, sc::arena::kBytes); }});
  EXPECT_EQ(load_model(kModelBytes), kModelBytes);
  EXPECT_EQ(mem.read_u32(slot(0)), arena_next());

  // The arena's last 904 bytes.
  mem.write_u32(sc::arena::kNext, sc::arena::kBase + sc::arena::kBytes - kLevelBytes);
  mem.write_u32(sc::arena::kLeft, kLevelBytes);
  refused({"level, one byte short", [&] { return load_level({range}, kLevelBytes - 1); }});
  EXPECT_EQ(load_level({range}), kLevelBytes);
  // The block takes the last byte, leaving nothing for the bucket heads that otherwise follow it,
  // yet the level still loads and the cell gets its width.
  EXPECT_EQ(arena_left(), 0u);
  EXPECT_EQ(mem.read_u32(env::kWord), sc::arena::kBase + sc::arena::kBytes - kLevelBytes);
  EXPECT_EQ(mem.read_u16(grid::kCells + cell::kWidth), 2000u);
  EXPECT_EQ(spawns.size(), 1u);
}

TEST_F(LevelLoad, MalformedCartridgesAreRefusedWithOneLineBeforeAnythingIsTaken) {
  // A case gets its own cartridge and by default the whole arena, so that a refusal comes from the
  // fault it plants and not from a lack of room.
  struct Level {
    LevelCartridge cart;
    std::vector<PackageRange> ranges;
    uint32_t available = sc::arena::kBytes;
  };
  struct Case {
    const char* line;  // a part of the line
    std::function<void(Level&)> make;
  };
  // `bytes` is a lower bound for the expanded size, since zones and headers come on top. That is
  // why the first expected line stops at "60,0".
  auto padded = [](uint32_t bytes, int zones) {
    PackageBuilder b;
    for (int z = 0; z < zones; ++z) b.zone({});
    b.pad(3, bytes);
    return b.build();
  };
  // In the first case each package would fit alone, but 100,000 and 60,000 bytes together exceed
  // the scratch area. In the case with a raw range, the image of 0x800000 bytes starts at
  // 0xB0000000 and so ends at 0xB0800000, which the range passes by 0x100.
  const Case cases[] = {
      {"package 1 expands to 60,0",
       [&](Level& l) {
         l.ranges = {l.cart.level_package(padded(100000, 1)), l.cart.level_package(padded(60000, 1))};
       }},
      {"package 0: its compressed stream of ",
       [&](Level& l) {
         l.ranges = {l.cart.level_package(small_level())};
         // Sixteen bytes cannot hold even the compressed stream, so the refusal comes before
         // anything is decoded.
         l.available = 16;
       }},
      {"package 0: zone count 7 above 6",
       [&](Level& l) { l.ranges = {l.cart.level_package(padded(0, 7))}; }},
      {"package 0 has 1 zones and package 1 has 2",
       [&](Level& l) { l.ranges = {l.cart.level_package(padded(0, 1)), l.cart.level_package(padded(0, 2))}; }},
      {"package 0: placement 0 record offset",
       [&](Level& l) {
         Package p = small_level();
         // The record offset of the first placement is moved to 0x1000, beyond the end of this
         // small package.
         p.put_u32(p.placement(0) + 8, 0x1000);
         l.ranges = {l.cart.level_package(p)};
       }},
      {"ends before it starts",
       [&](Level& l) {
         l.ranges = {l.cart.level_package(small_level())};
         std::swap(l.ranges[0].start, l.ranges[0].end);
       }},
      {"lies outside the 8,388,608-byte cartridge image",
       [&](Level& l) { l.ranges = {{0xB07FFF00, 0xB0800100}}; }},
      {"mesh block 0x600000 of 8 bytes lies outside the cartridge image",
       [&](Level& l) {
         PackageBuilder b;
         b.zone({});
         // The key is an offset within the mesh area and not within the image: 0x600000 alone is
         // below 0x800000, but with the area's own start added it lies past the end.
         b.object({.models = {{part(0x600000, 8, 0x50, 8)}}});
         l.ranges = {l.cart.level_package(b.build())};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    calls().clear();
    spawns.clear();
    Level level;
    c.make(level);
    // The cartridge is installed after the case has filled it, and the snapshot follows, so
    // preparing a case is not mistaken for a change made by the loader.
    level.cart.install();
    const Untouched untouched(*this);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_level(level.ranges, level.available), -1);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    // The reason is also kept for the caller, as the same text without the line break.
    EXPECT_EQ(sc::last_load_refusal() + "\n", out);
    untouched.check();
    EXPECT_TRUE(spawns.empty());
  }
}

}  // namespace level_load_test
}  // namespace
