// The package directory over synthetic packages (expanded by the real LZARI decoder, relocated
// and checked): the resource-block lists with their offsets, the level and model directory
// builders with the item-slot count faked; the display-list fixes of resource blocks; model
// colours with the display-list lookup faked; the external-resource table; and the refusal of
// packages whose fields point outside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/scene/packages.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "tests/support/game_world.h"
#include "tests/support/package_builder.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#endif

namespace {
namespace packages_test {

using namespace gametest;
namespace sc = game::scene;
namespace dir = game::scene::package_directory;
namespace desc = game::scene::package_descriptor;

constexpr uint32_t kDirectory = 0x80168090;  // the load buffer
// The descriptor array begins right behind the directory's own bytes, so writing one can't
// overwrite the other. SetUp stores this address in the directory's descriptor field.
constexpr uint32_t kDescriptors = kDirectory + dir::kBytes;
constexpr uint32_t kExpanded = 0x803DA800;  // the loaders' scratch area
constexpr uint32_t kStreams = 0x80500000;
constexpr uint32_t kLzariDecode = 0x800A0750;
constexpr uint32_t kEndDl = 0xDF000000;

// Item types the faked slot count answers 1 for.
constexpr uint8_t kSlotItem = 1, kPlainItem = 2;
// The type is the record's first byte, the one byte the faked slot count reads; the other three
// stay 0.
PackagePlacement item(uint8_t type, int16_t x = 0) { return {.x = x, .record = {type, 0, 0, 0}}; }
// Leaving out the texture arguments gives an offset of 0xFFFFFFFF, which marks a part without
// texture: registering it lists no texture block, and relocation doesn't look at its texture size.
PackagePart part(uint32_t mesh, uint32_t mesh_size, uint32_t state, uint32_t state_size,
                 uint32_t texture = 0xFFFFFFFF, uint32_t texture_size = 0) {
  return {mesh, mesh_size, state, state_size, texture, texture_size};
}

// Names one of the three block lists by directory offsets. At offset lies the entry count,
// followed by 12-byte entries of key, size and laid-out offset; total is a separate field holding
// the aligned size of the whole list.
struct ListView {
  uint32_t offset, total;
};
constexpr ListView kTextureList{dir::kTextureList, dir::kTextureTotal};
constexpr ListView kMeshList{dir::kMeshList, dir::kMeshTotal};
constexpr ListView kStateList{dir::kStateList, dir::kStateTotal};

// Works on a directory in emulated memory. Tests either load packages and run the builders over
// them, or write list entries directly with fill, then read the results back through the ListView
// accessors.
class Packages : public GameTest {
 protected:
  void SetUp() override {
    mem.write_u32(kDirectory + dir::kDescriptors, kDescriptors);
    // Replaces the per-item slot count by a function of the record's first byte, so the expected
    // totals depend on the test's placements alone. The recorder is kept to let a test check how
    // often and with what arguments it was asked.
    slots = &fake(game::weapons::kItemTakesZoneSlot).does([](uint8_t* rdram, quorl_context* ctx) {
      const uint32_t record = quorl::arg_u32(ctx, quorl::r_a0);
      quorl::set_gpr_s32(ctx, quorl::r_v0, quorl::read_u8(rdram, quorl::sign_extend32(record)) == kSlotItem);
    });
  }

  // Compresses the package, expands it with the game's decoder at `at` and relocates it into
  // descriptor `index`; the package count becomes index + 1.
  void load(const Package& package, uint32_t at, int index, bool slot_map = false) {
    // The package takes the whole route: compressed bytes at kStreams, decoded to the target
    // address, compared with the built image, then relocated in place. The comparison has to come
    // before relocation, which works on the same memory.
    const std::vector<uint8_t> block = package.compressed();
    mem.write_bytes(kStreams, block);
    run(kLzariDecode, {static_cast<uint32_t>(block.size()), kStreams, package.size(), at});
    ASSERT_EQ(mem.read_bytes(at, package.size()), package.bytes);
    ASSERT_EQ(sc::relocate_package(rdram(), at, package.size(), descriptor(index), index, slot_map), 0);
    // Since the count becomes index + 1, packages have to be loaded in rising order from 0. A
    // later load with a lower index would hide the packages above it, and the running totals in a
    // descriptor build on the packages before it.
    mem.write_u32(kDirectory + dir::kPackageCount, static_cast<uint32_t>(index + 1));
  }

  static uint32_t descriptor(int index) { return kDescriptors + desc::kBytes * static_cast<uint32_t>(index); }
  int32_t dword(uint32_t offset) const { return static_cast<int32_t>(mem.read_u32(kDirectory + offset)); }
  int32_t count(const ListView& list) const { return dword(list.offset); }
  // The 4 skips the list's count word. Entry 2's key, for example, is at list.offset + 4 + 24,
  // with its size 4 bytes and its offset 8 bytes further on.
  uint32_t key(const ListView& list, int i) const { return mem.read_u32(kDirectory + list.offset + 4 + 12 * i); }
  int32_t size(const ListView& list, int i) const { return dword(list.offset + 8 + 12 * i); }
  int32_t offset(const ListView& list, int i) const { return dword(list.offset + 12 + 12 * i); }
  std::vector<uint32_t> keys(const ListView& list) const {
    std::vector<uint32_t> out;
    for (int i = 0; i < count(list); ++i) out.push_back(key(list, i));
    return out;
  }
  // Fills a list up to `n` entries with keys from `first` on.
  void fill(const ListView& list, int n, uint32_t first) {
    // Only key and size are written; the offset word keeps its old content until the lists are
    // laid out. Callers choose a first key whose range stays clear of the keys they look for
    // afterwards.
    for (int i = 0; i < n; ++i) {
      mem.write_u32(kDirectory + list.offset + 4 + 12 * i, first + static_cast<uint32_t>(i));
      mem.write_u32(kDirectory + list.offset + 8 + 12 * i, 8);
    }
    mem.write_u32(kDirectory + list.offset, static_cast<uint32_t>(n));
  }
  // A display list of (w0, w1) commands at a scratch address.
  uint32_t list(const std::vector<std::pair<uint32_t, uint32_t>>& commands) {
    // A command takes 8 bytes, so the list is exactly as long as its commands. No end command is
    // appended: a caller that wants one has to pass it.
    const uint32_t at = scratch(8 * static_cast<uint32_t>(commands.size()));
    for (size_t i = 0; i < commands.size(); ++i) {
      mem.write_u32(at + 8 * static_cast<uint32_t>(i), commands[i].first);
      mem.write_u32(at + 8 * static_cast<uint32_t>(i) + 4, commands[i].second);
    }
    return at;
  }
  std::pair<uint32_t, uint32_t> command(uint32_t list, int i) const {
    return {mem.read_u32(list + 8 * i), mem.read_u32(list + 8 * i + 4)};
  }

  Recorder* slots = nullptr;
};

// ---- lists ----------------------------------------------------------------------------------------

TEST_F(Packages, ListsKeepOneEntryPerKeyAndLayOutAlignedOffsets) {
  struct Case {
    const game::Service& add;
    const game::Service& find;
    ListView list;
    int capacity;
  };
  // The capacities are the limits at which adding a new key must fail. The mesh list is the large
  // one with 2800 entries; textures and states have room for 256 each.
  for (const Case& c : {Case{sc::kAddTextureBlock, sc::kFindTextureBlock, kTextureList, 256},
                        Case{sc::kAddMeshBlock, sc::kFindMeshBlock, kMeshList, 2800},
                        Case{sc::kAddStateBlock, sc::kFindStateBlock, kStateList, 256}}) {
    SCOPED_TRACE(c.add.name);
    // All three counts are cleared because the directory outlives the loop pass, and the layout
    // below runs over all three lists, including those filled by the pass before.
    for (uint32_t o : {kTextureList.offset, kMeshList.offset, kStateList.offset}) mem.write_u32(kDirectory + o, 0);
    EXPECT_EQ(run(c.add, {kDirectory, 0x30, 5}), 0u);
    EXPECT_EQ(run(c.add, {kDirectory, 0x10, 16}), 0u);
    EXPECT_EQ(run(c.add, {kDirectory, 0x30, 99}), 0u);  // listed already: unchanged
    EXPECT_EQ(run(c.add, {kDirectory, 0x20, 3}), 0u);
    // The keys were added out of numeric order on purpose: the list keeps the order of arrival and
    // isn't sorted. The size of 5 below shows that the first size given for a key wins over the
    // later 99.
    EXPECT_EQ(keys(c.list), (std::vector<uint32_t>{0x30, 0x10, 0x20}));
    EXPECT_EQ(size(c.list, 0), 5);
    sc::lay_out_block_lists(rdram(), kDirectory);
    // Block sizes round up to a multiple of 8. Size 5 takes 8 bytes, 16 stays 16 and 3 takes 8,
    // which gives the offsets 0, 8 and 24 and a total of 32.
    EXPECT_EQ(offset(c.list, 0), 0);
    EXPECT_EQ(offset(c.list, 1), 8);
    EXPECT_EQ(offset(c.list, 2), 24);
    EXPECT_EQ(dword(c.list.total), 32);
    // The lookup answers with the block's offset in its area, not with its index in the list.
    EXPECT_EQ(run(c.find, {kDirectory, 0x20}), 24u);
    EXPECT_EQ(run(c.find, {kDirectory, 0x40}), 0u);  // missing: the area's start

    // A full list takes no new key but still answers 0 for a listed one.
    fill(c.list, c.capacity, 0x1000);
    EXPECT_EQ(static_cast<int32_t>(run(c.add, {kDirectory, 0x5000, 8})), -1);
    // This is the last key of the full list, so the search for a listed key has to reach the final
    // entry and must come before the test for free room. With 2800 entries from 0x1000 on, it is
    // 0x1AEF.
    EXPECT_EQ(run(c.add, {kDirectory, 0x1000 + static_cast<uint32_t>(c.capacity) - 1, 8}), 0u);
    EXPECT_EQ(count(c.list), c.capacity);
  }
  // The other lists' totals are their own: an empty list totals 0.
  for (uint32_t o : {kTextureList.offset, kMeshList.offset, kStateList.offset}) mem.write_u32(kDirectory + o, 0);
  sc::lay_out_block_lists(rdram(), kDirectory);
  EXPECT_EQ(dword(dir::kTextureTotal), 0);
  EXPECT_EQ(dword(dir::kMeshTotal), 0);
  EXPECT_EQ(dword(dir::kStateTotal), 0);
}

TEST_F(Packages, RegisteringPartsAddsTheirBlocksAndStopsAtAFullList) {
  // Object 0 has two models. Its first model names mesh 0x100 twice with two states, its second
  // brings mesh 0x200 but reuses state 0x10 and texture 0x1000. Object 1 has a mesh, a state and a
  // texture of its own, for the failure at the end.
  PackageBuilder builder;
  builder.object({.models = {{part(0x100, 24, 0x10, 16, 0x1000, 40), part(0x100, 24, 0x20, 8)},
                             {part(0x200, 8, 0x10, 16, 0x1000, 40)}}});
  builder.object({.models = {{part(0x300, 8, 0x30, 8, 0x2000, 8)}}});
  load(builder.build(), kExpanded, 0);
  const uint32_t d = descriptor(0);

  // One model, then one object: keys named twice are listed once, a part without texture adds none.
  EXPECT_EQ(run(sc::kRegisterModelParts, {kDirectory, d, 0}), 0u);
  EXPECT_EQ(keys(kMeshList), std::vector<uint32_t>{0x100});
  EXPECT_EQ(keys(kStateList), (std::vector<uint32_t>{0x10, 0x20}));
  EXPECT_EQ(keys(kTextureList), std::vector<uint32_t>{0x1000});
  EXPECT_EQ(run(sc::kRegisterObjectParts, {kDirectory, d, 0}), 0u);
  // Registering the object goes over model 0 again and then model 1. All keys but mesh 0x200 are
  // listed by then, so the mesh list grows by one.
  EXPECT_EQ(keys(kMeshList), (std::vector<uint32_t>{0x100, 0x200}));

  // A full state list fails the part before its texture is added.
  fill(kStateList, 256, 0x8000);
  EXPECT_EQ(static_cast<int32_t>(run(sc::kRegisterObjectParts, {kDirectory, d, 1})), -1);
  // A part's blocks are added in the order mesh, state, texture. Mesh 0x300 is therefore in the
  // list already when state 0x30 finds no room, and the failure doesn't take it out again.
  EXPECT_EQ(keys(kMeshList), (std::vector<uint32_t>{0x100, 0x200, 0x300}));
  EXPECT_EQ(keys(kTextureList), std::vector<uint32_t>{0x1000});
}

// ---- the directory builders ---------------------------------------------------------------------

// Package 0: three zones, two objects; package 1: two zones, one object.
Package first_level_package() {
  PackageBuilder b;
  // Zone 0 needs two slots, zone 1 one and zone 2 none, while the plain item still costs a call of
  // the slot count.
  b.zone({}, {item(kSlotItem), item(kPlainItem), item(kSlotItem)});
  b.zone({}, {item(kSlotItem)});
  b.zone({}, {});
  b.object({.models = {{part(0x100, 24, 0x10, 16, 0x1000, 40)}, {part(0x100, 24, 0x20, 12)}}});
  b.object({.models = {{part(0x200, 8, 0x10, 16, 0x1000, 40)}}});
  return b.build();
}
Package second_level_package() {
  PackageBuilder b;
  b.zone({}, {item(kPlainItem)});
  b.zone({}, {item(kSlotItem), item(kSlotItem)});
  // Mesh 0x100 and state 0x10 also occur in the first package, to check that keys are shared
  // across packages. Mesh 0x300 has the odd size 5, to make the rounding of the total visible.
  b.object({.models = {{part(0x300, 5, 0x30, 8, 0x3000, 16), part(0x100, 24, 0x10, 16)}}});
  return b.build();
}

TEST_F(Packages, LevelDirectoryCountsZonesSlotsAndEntriesOfAllPackages) {
  const Package a = first_level_package(), b = second_level_package();
  load(a, kExpanded, 0);
  // The second image goes 0x1000 bytes further on, because the descriptors point into the expanded
  // images and both have to stay in memory while the builder runs.
  load(b, kExpanded + 0x1000, 1);
  ASSERT_EQ(run(sc::kBuildLevelDirectory, {kDirectory}), 0u);

  EXPECT_EQ(dword(dir::kZoneCount), 3);  // the larger, not the last
  // Slots are summed per zone number over the packages. Zone 0 gets 2 from package 0 and nothing
  // from package 1's plain item, zone 1 gets 1 + 2, and zone 2 exists in package 0 alone, without
  // placements.
  EXPECT_EQ(dword(dir::kZoneSlotsNeeded + 0), 2);
  EXPECT_EQ(dword(dir::kZoneSlotsNeeded + 4), 1 + 2);
  EXPECT_EQ(dword(dir::kZoneSlotsNeeded + 8), 0);
  EXPECT_EQ(dword(dir::kItemSlotTotal), 5);
  // Totals count entries, not distinct keys. Package 0 has 2 objects, 3 models and 3 parts,
  // package 1 has 1, 1 and 2, which makes 3, 4 and 5 although a mesh and a state are shared.
  EXPECT_EQ(dword(dir::kObjectTotal), 3);
  EXPECT_EQ(dword(dir::kModelTotal), 4);
  EXPECT_EQ(dword(dir::kPartTotal), 5);
  // The slot count was asked per placement with the item's record, the directory and the package.
  ASSERT_EQ(slots->count(), 7u);
  const Seen last = slots->last();
  // Package 1's third placement is the last one asked about, so the builder goes through packages,
  // zones and placements in rising order. Seven calls are the four placements of package 0 and the
  // three of package 1.
  EXPECT_EQ(last.a[0], kExpanded + 0x1000 + b.record(2));
  EXPECT_EQ(last.a[1], kDirectory);
  EXPECT_EQ(last.a[2], 1u);

  EXPECT_EQ(keys(kMeshList), (std::vector<uint32_t>{0x100, 0x200, 0x300}));
  EXPECT_EQ(keys(kStateList), (std::vector<uint32_t>{0x10, 0x20, 0x30}));
  EXPECT_EQ(keys(kTextureList), (std::vector<uint32_t>{0x1000, 0x3000}));
  EXPECT_EQ(offset(kMeshList, 2), 32);  // 24, 8, then 5 bytes
  EXPECT_EQ(dword(dir::kMeshTotal), 40);
  // State 0x20 has 12 bytes and takes 16 after rounding. The three states thus need 16 + 16 + 8 =
  // 40 bytes.
  EXPECT_EQ(dword(dir::kStateTotal), 16 + 16 + 8);
  EXPECT_EQ(dword(dir::kTextureTotal), 40 + 16);
}

TEST_F(Packages, LevelDirectoryStopsAtAFullListBeforeTheLaterTotals) {
  load(first_level_package(), kExpanded, 0);
  load(second_level_package(), kExpanded + 0x1000, 1);
  // Package 0's mesh keys are listed already; package 1's new key finds no room.
  fill(kMeshList, 2800, 0x10000);
  // Entries 0 and 1 get package 0's two mesh keys; the second key is 12 bytes behind the first, at
  // 4 + 12 = 16. The builder doesn't empty the lists first, so this prepared content decides where
  // it fails.
  mem.write_u32(kDirectory + dir::kMeshList + 4, 0x100);
  mem.write_u32(kDirectory + dir::kMeshList + 16, 0x200);
  EXPECT_EQ(static_cast<int32_t>(run(sc::kBuildLevelDirectory, {kDirectory})), -1);
  // The object, model and part totals are those of package 0 alone. Package 1 fails at its first
  // part, whose mesh 0x300 is new, before its own entries are added to the totals.
  EXPECT_EQ(dword(dir::kObjectTotal), 2);
  EXPECT_EQ(dword(dir::kModelTotal), 3);
  EXPECT_EQ(dword(dir::kPartTotal), 3);
  EXPECT_EQ(dword(dir::kItemSlotTotal), 5);  // package 1's zones were counted before its objects
  EXPECT_EQ(dword(dir::kMeshTotal), 0);      // no offsets laid out
}

TEST_F(Packages, ModelDirectoryRegistersWantedSlotsButCountsEveryEntry) {
  PackageBuilder b;
  // Each object gets two one-part models with mesh keys of its own, such as 0x300 and 0x1002 for
  // object 2. The mesh list then shows exactly which objects were registered and in what order.
  for (uint32_t o = 0; o < 4; ++o) {
    b.object({.models = {{part(0x100 * (o + 1), 8, 0x10 * (o + 1), 8)}, {part(0x1000 + o, 16, 0x10, 8)}}});
  }
  // The index is the model table slot and the value the object number, with 0xFFFF for none. Slots
  // 3 and 4 both name object 0, so an unwanted slot and a wanted one can be told apart for the
  // same object.
  std::vector<uint16_t> map = {2, 1, 0xFFFF, 0, 0, 3};
  b.slot_map(map);
  load(b.build(), kExpanded, 0, true);
  auto slot = [](uint32_t s) { return sc::kModelTable + 4 * s; };
  // A table word of 0 asks for the model; 0xFFFFFFFF and an existing address both mean there is
  // nothing to register. Slot 0 isn't written here and still holds 0, which is why object 2 is
  // registered first.
  mem.write_u32(slot(1), 0xFFFFFFFF);  // not wanted
  mem.write_u32(slot(2), 0);           // wanted, but the map names no object
  mem.write_u32(slot(3), 0xFFFFFFFF);
  mem.write_u32(slot(4), 0);           // object 0
  mem.write_u32(slot(5), 0x80400000);  // built already
  ASSERT_EQ(run(sc::kBuildModelDirectory, {kDirectory}), 0u);

  EXPECT_EQ(keys(kMeshList), (std::vector<uint32_t>{0x300, 0x1002, 0x100, 0x1000}));
  EXPECT_EQ(keys(kStateList), (std::vector<uint32_t>{0x30, 0x10}));
  // The totals cover all 4 objects with their 8 models and 8 parts, though just objects 2 and 0
  // were registered. The mesh total follows the list instead: 8 + 16 + 8 + 16 = 48 bytes.
  EXPECT_EQ(dword(dir::kObjectTotal), 4);
  EXPECT_EQ(dword(dir::kModelTotal), 8);
  EXPECT_EQ(dword(dir::kPartTotal), 8);
  EXPECT_EQ(dword(dir::kMeshTotal), 48);
}

TEST_F(Packages, DescriptorsHoldSectionAddressesTruncatedCountsAndRunningTotals) {
  PackageBuilder p0;
  p0.zone({}, {item(kPlainItem), item(kPlainItem)});
  p0.object({.models = {{part(1, 8, 1, 8), part(2, 8, 1, 8)}}});
  p0.object({.models = {{part(3, 8, 1, 8)}, {part(3, 8, 1, 8)}}});
  // The entry counts come from dividing a section's size by the entry size, and the padding checks
  // that the remainder is dropped. A part takes 24 bytes, so 20 extra bytes must leave the count
  // at 4.
  p0.pad(2, 8).pad(4, 12).pad(6, 20);  // short of one more entry each
  PackageBuilder p1;
  p1.object({.models = {{part(4, 8, 1, 8)}}});
  PackageBuilder p2;
  p2.object({.models = {{part(5, 8, 1, 8)}}});
  const Package a = p0.build();
  load(a, kExpanded, 0);
  load(p1.build(), kExpanded + 0x1000, 1);
  load(p2.build(), kExpanded + 0x2000, 2);

  const uint32_t d0 = descriptor(0);
  for (const auto& [field, section] :
       {std::pair{desc::kZoneCountWord, 0}, std::pair{desc::kZones, 1}, std::pair{desc::kPlacements, 2},
        std::pair{desc::kRecords, 3}, std::pair{desc::kObjects, 4}, std::pair{desc::kModels, 5},
        std::pair{desc::kParts, 6}}) {
    // Relocation turns offsets within the package into addresses: the descriptor word must equal
    // the load address plus the section's offset.
    EXPECT_EQ(mem.read_u32(d0 + field), kExpanded + a.offsets[section]) << "section " << section;
  }
  EXPECT_EQ(mem.read_u32(d0 + desc::kPlacementCount), 2u);
  EXPECT_EQ(mem.read_u32(d0 + desc::kObjectCount), 2u);
  EXPECT_EQ(mem.read_u32(d0 + desc::kModelCount), 3u);
  EXPECT_EQ(mem.read_u32(d0 + desc::kPartCount), 4u);
  struct Totals {
    uint32_t objects, models, parts;
  };
  // Each row sums the packages before it, without the package's own entries. Package 0 has 2
  // objects, 3 models and 4 parts, package 1 adds one of each, so package 2 starts at 3, 4 and 5.
  const Totals before[3] = {{0, 0, 0}, {2, 3, 4}, {3, 4, 5}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mem.read_u32(descriptor(i) + desc::kObjectsBefore), before[i].objects);
    EXPECT_EQ(mem.read_u32(descriptor(i) + desc::kModelsBefore), before[i].models);
    EXPECT_EQ(mem.read_u32(descriptor(i) + desc::kPartsBefore), before[i].parts);
  }
}

// ---- refused packages -----------------------------------------------------------------------------

// Poisons the host memory around a package under AddressSanitizer, so that a check reading
// outside it fails the test. Made before the error stream is captured, it sends a report to the
// stream as it was.
class Fence {
 public:
  // Takes the guest address and size of the package and fences 256 bytes of host memory on either
  // side. The end is rounded up to 8 because AddressSanitizer tracks memory in 8-byte granules;
  // poisoning from an unaligned end could not describe the package's last bytes correctly.
  Fence(uint8_t* rdram, uint32_t at, uint32_t size)
      : before_(quorl::host_ptr(rdram, quorl::sign_extend32(at)) - kBytes),
        after_(quorl::host_ptr(rdram, quorl::sign_extend32((at + size + 7) & ~7u))) {
#if defined(__SANITIZE_ADDRESS__)
    // Being static, the descriptor is duplicated once, by the first fence made, and the callback
    // can use it without a capture. A capture started later redirects descriptor 2 but not this
    // duplicate.
    static const int report_fd = dup(2);
    __asan_set_error_report_callback([](const char* report) {
      if (write(report_fd, report, std::strlen(report)) < 0) std::abort();
    });
#endif
    poison(true);
  }
  // The poison must be lifted again, since the surrounding memory is ordinary emulated memory that
  // the next case writes, perhaps with a package of another size.
  ~Fence() { poison(false); }

 private:
  static constexpr size_t kBytes = 256;
  void poison(bool on) {
#if defined(__SANITIZE_ADDRESS__)
    if (on) {
      ASAN_POISON_MEMORY_REGION(before_, kBytes);
      ASAN_POISON_MEMORY_REGION(after_, kBytes);
    } else {
      ASAN_UNPOISON_MEMORY_REGION(before_, kBytes);
      ASAN_UNPOISON_MEMORY_REGION(after_, kBytes);
    }
#else
    (void)on;
#endif
  }
  uint8_t* before_;
  uint8_t* after_;
};

// A model package with two zones, placements with records, two objects and their parts.
Package valid_package() {
  PackageBuilder b;
  b.zone({}, {item(kSlotItem), item(kPlainItem)});
  b.zone({}, {item(kPlainItem)});
  // Object 0 owns models 0 and 1, object 1 owns model 2 with parts 2 and 3. Parts 0 and 2 have
  // textures, parts 1 and 3 have none, and the cases below pick their targets by these numbers.
  b.object({.models = {{part(1, 8, 2, 8, 3, 8)}, {part(1, 8, 2, 8)}}});
  b.object({.models = {{part(4, 16, 2, 8, 5, 32), part(6, 8, 2, 8)}}});
  b.slot_map({0, 1});
  return b.build();
}

TEST_F(Packages, PackagesWithFieldsOutsideThemAreRefusedBeforeAnyRecordIsRead) {
  struct Case {
    const char* field;  // what the line names
    void (*mutate)(Package&);
  };
  // Each change breaks one field of an otherwise valid package. The header is eight words: seven
  // section offsets and, at byte 28, the end offset, so byte 16 is section 4. A count of 10 for
  // object 1, whose models start at 2, gives the range 2..12 where just three models exist.
  const Case cases[] = {
      {"header of 32 bytes", [](Package&) {}},  // handed over as 16 bytes
      {"section 4 offset", [](Package& p) { p.put_u32(16, p.offsets[3] - 4); }},
      {"end offset", [](Package& p) { p.put_u32(28, p.size() + 4); }},
      {"zone count word outside section 0", [](Package& p) { p.put_u32(4, p.offsets[0]); }},
      {"zone count 7 above 6", [](Package& p) { p.put_u32(p.offsets[0], 7); }},
      {"zone count -1 above 6", [](Package& p) { p.put_u32(p.offsets[0], 0xFFFFFFFF); }},
      {"zone count 3 outside section 1", [](Package& p) { p.put_u32(p.offsets[0], 3); }},
      {"zone 1 placements 3..12 outside section 2", [](Package& p) { p.put_u16(p.zone(1), 9); }},
      {"placement 2 record offset", [](Package& p) { p.put_u32(p.placement(2) + 8, p.offsets[4] - p.offsets[3]); }},
      {"model slot map", [](Package& p) { p.put_u32(p.placement(0) + 8, p.records[3]); }},
      {"object 1 models 2..12 outside section 5", [](Package& p) { p.put_u8(p.object(1), 10); }},
      {"model 2 parts", [](Package& p) { p.put_u16(p.model(2) + 2, 40); }},
      {"part 2 mesh block size -16 negative", [](Package& p) { p.put_u32(p.part(2) + 4, 0xFFFFFFF0); }},
      {"part 0 texture block size -1 negative", [](Package& p) { p.put_u32(p.part(0) + 20, 0xFFFFFFFF); }},
  };
  const uint32_t sentinel = 0xA5A5A5A5;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.field);
    Package p = valid_package();
    c.mutate(p);
    // The first case leaves the bytes intact and passes a size smaller than the header. The fence
    // then starts at byte 16, inside the header, so reading the rest of it before checking the
    // size would be reported.
    const uint32_t size = i == 0 ? 16 : p.size();
    mem.write_bytes(kExpanded, p.bytes);
    // Filling the descriptor with a known pattern lets the end of the loop show that a refused
    // package leaves it untouched, with no half-written addresses.
    for (uint32_t w = 0; w < desc::kBytes; w += 4) mem.write_u32(descriptor(1) + w, sentinel);
    int result;
    std::string out;
    {
      // The fence goes up after the package is written, as the first case's bytes reach into the
      // fenced area. The block ends the fence before the checks, which leaves the memory usable
      // for the next case.
      Fence fence(rdram(), kExpanded, size);
      testing::internal::CaptureStderr();
      result = sc::relocate_package(rdram(), kExpanded, size, descriptor(1), 1, true);
      out = testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(result, -1);
    // Searching backwards from position 0 can match at the start only, so this tests for a prefix.
    // One newline in the output means one message: checking ends at the first bad field.
    EXPECT_EQ(out.rfind("package 1: ", 0), 0u) << out;
    EXPECT_NE(out.find(c.field), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    for (uint32_t w = 0; w < desc::kBytes; w += 4) EXPECT_EQ(mem.read_u32(descriptor(1) + w), sentinel);
  }
}

TEST_F(Packages, ValidPackagesAreRelocatedWithEveryCheckAtItsEdge) {
  struct Case {
    const char* what;
    void (*mutate)(Package&);
    bool slot_map;
  };
  // The first changes are counterparts of refused ones. The record offset that failed as a slot
  // map passes when the package is relocated without one, and a texture size of -1 passes on part
  // 1, which has no texture.
  const Case cases[] = {
      {"as built", [](Package&) {}, true},
      {"a level package has no slot map", [](Package& p) { p.put_u32(p.placement(0) + 8, p.records[3]); }, false},
      {"no texture: its size is not read", [](Package& p) { p.put_u32(p.part(1) + 20, 0xFFFFFFFF); }, true},
      {"a zone's placements end at the last one", [](Package& p) { p.put_u16(p.zone(0), 3); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Package p = valid_package();
    c.mutate(p);
    mem.write_bytes(kExpanded, p.bytes);
    // The fence lives for one pass of the loop, so it is gone before the next package is written
    // to the same address.
    Fence fence(rdram(), kExpanded, p.size());
    EXPECT_EQ(sc::relocate_package(rdram(), kExpanded, p.size(), descriptor(0), 0, c.slot_map), 0);
  }
  // Six zones fit the level.
  PackageBuilder six;
  // Six is the largest accepted zone count; the refusal test above uses 7.
  for (int z = 0; z < 6; ++z) six.zone({}, {item(kPlainItem)});
  const Package p = six.build();
  mem.write_bytes(kExpanded, p.bytes);
  Fence fence(rdram(), kExpanded, p.size());
  EXPECT_EQ(sc::relocate_package(rdram(), kExpanded, p.size(), descriptor(0), 0, false), 0);
}

// ---- display-list fixes ---------------------------------------------------------------------------

TEST_F(Packages, GeometryModePatchSetsFogAndCullingThenWalksTheReplacementTable) {
  // Table pairs that match nothing but the commands below; pattern 3 is replaced by pattern 10,
  // which is replaced in turn; pattern 12 is replaced by pattern 2, which is not revisited.
  for (uint32_t k = 0; k < 17; ++k) {
    mem.write_u32(sc::kGeometryPatterns + 8 * k, 0xE3000000 + k);
    mem.write_u32(sc::kGeometryPatterns + 8 * k + 4, k);
    mem.write_u32(sc::kGeometryReplacements + 8 * k, 0xE2000000 + k);
    mem.write_u32(sc::kGeometryReplacements + 8 * k + 4, k);
  }
  auto pattern = [this](uint32_t k) {
    return std::pair{mem.read_u32(sc::kGeometryPatterns + 8 * k), mem.read_u32(sc::kGeometryPatterns + 8 * k + 4)};
  };
  auto set_replacement = [this](uint32_t k, std::pair<uint32_t, uint32_t> c) {
    mem.write_u32(sc::kGeometryReplacements + 8 * k, c.first);
    mem.write_u32(sc::kGeometryReplacements + 8 * k + 4, c.second);
  };
  // The table is walked once in rising order, with the command compared afresh at each entry.
  // Pattern 3 becomes pattern 10, is met again at entry 10 and ends as 0xE200000A. Pattern 12
  // becomes pattern 2, whose entry has already been passed, and stays so.
  set_replacement(3, pattern(10));
  set_replacement(12, pattern(2));
  // A patched geometry mode that equals a pattern is replaced too.
  mem.write_u32(sc::kGeometryPatterns + 8 * 5, 0xD9FFFFFF);
  mem.write_u32(sc::kGeometryPatterns + 8 * 5 + 4, 0x00010405);

  const uint32_t l = list({{0xD9000000, 0x00000200},
                           {0xD9000000, 0},
                           {0xD9FFFFFF, 0x00000205},
                           pattern(3),
                           pattern(12),
                           {0xE7000000, 0},
                           {kEndDl, 0},
                           pattern(3)});
  run(sc::kPatchGeometryMode, {l, 100});
  // A nonzero second word loses the front-culling bit 0x200 and gains fog 0x10000 and back culling
  // 0x400: 0x200 becomes 0x10400. With a zero second word the first word changes instead, to
  // 0xD9FFFBFF, which clears just bit 0x400. The third command turns from 0x205 into 0x10405,
  // matches pattern 5 and is replaced.
  EXPECT_EQ(command(l, 0), (std::pair<uint32_t, uint32_t>{0xD9000000, 0x00010400}));
  EXPECT_EQ(command(l, 1), (std::pair<uint32_t, uint32_t>{0xD9FFFBFF, 0}));
  EXPECT_EQ(command(l, 2), (std::pair<uint32_t, uint32_t>{0xE2000005, 5}));
  EXPECT_EQ(command(l, 3), (std::pair<uint32_t, uint32_t>{0xE200000A, 10}));
  EXPECT_EQ(command(l, 4), pattern(2));
  EXPECT_EQ(command(l, 5), (std::pair<uint32_t, uint32_t>{0xE7000000, 0}));
  EXPECT_EQ(command(l, 7), pattern(3));  // behind G_ENDDL

  // The count bounds the walk; no count, no walk.
  const uint32_t m = list({{0xD9000000, 0}, {0xD9000000, 0}});
  run(sc::kPatchGeometryMode, {m, 0});
  // The count is signed: 0xFFFFFFFF is -1 and ends the walk before it starts, instead of allowing
  // a huge number of commands.
  run(sc::kPatchGeometryMode, {m, 0xFFFFFFFF});
  EXPECT_EQ(command(m, 0), (std::pair<uint32_t, uint32_t>{0xD9000000, 0}));
  run(sc::kPatchGeometryMode, {m, 1});
  EXPECT_EQ(command(m, 0), (std::pair<uint32_t, uint32_t>{0xD9FFFBFF, 0}));
  EXPECT_EQ(command(m, 1), (std::pair<uint32_t, uint32_t>{0xD9000000, 0}));
}

TEST_F(Packages, RelocationAddsTheDeltaToItsCommandsOnly) {
  for (const auto& [service, op] : {std::pair{sc::kRelocateVertexCommands, 0x01u},
                                    std::pair{sc::kRelocateTextureImageCommands, 0xFDu}}) {
    SCOPED_TRACE(service.name);
    // Each service also sees the command the other one relocates, and has to leave it alone.
    const uint32_t other = op == 0x01 ? 0xFD : 0x01;
    // The first command carries 0x1234 in its low bits, so a match must rest on the top byte. The
    // last one lies behind the end command and keeps 0x600 even with a count of 100.
    const std::vector<std::pair<uint32_t, uint32_t>> commands = {
        {op << 24 | 0x1234, 0x100}, {other << 24, 0x200}, {0x06000000, 0x300}, {op << 24, 0x400},
        {kEndDl, 0x500},           {op << 24, 0x600}};
    struct Case {
      int32_t count;
      std::vector<uint32_t> seconds;
    };
    for (const Case& c : {Case{100, {0x1100, 0x200, 0x300, 0x1400, 0x500, 0x600}},
                          Case{3, {0x1100, 0x200, 0x300, 0x400, 0x500, 0x600}},
                          Case{0, {0x100, 0x200, 0x300, 0x400, 0x500, 0x600}},
                          Case{-1, {0x100, 0x200, 0x300, 0x400, 0x500, 0x600}}}) {
      // Relocation changes the list in place, so each count needs a fresh copy; a second run over
      // the same list would add the delta twice.
      const uint32_t l = list(commands);
      run(service, {l, static_cast<uint32_t>(c.count), 0x1000});
      for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(command(l, i).second, c.seconds[i]) << "count " << c.count << ", command " << i;
        EXPECT_EQ(command(l, i).first, commands[i].first);
      }
    }
  }
}

TEST_F(Packages, TextureImagesAreCountedLessOneUpToTheEnd) {
  struct Case {
    std::vector<std::pair<uint32_t, uint32_t>> commands;
    uint32_t want;
  };
  // The result is the number of images minus one, but never below 0: no image and one image both
  // give 0. In the last list three images precede the end and give 2, while the one behind it
  // isn't counted.
  for (const Case& c : {Case{{{kEndDl, 0}, {0xFD000000, 0}}, 0}, Case{{{0xE7000000, 0}, {kEndDl, 0}}, 0},
                        Case{{{0xFD100000, 0}, {kEndDl, 0}}, 0},
                        Case{{{0xFD100000, 0}, {0xF5000000, 0}, {0xFD000000, 0}, {0xFD000000, 0}, {kEndDl, 0},
                              {0xFD000000, 0}},
                             2}}) {
    EXPECT_EQ(run(game::scene::kCountTextureImages, {list(c.commands)}), c.want);
  }
}

TEST_F(Packages, EnvironmentColourIsSetOnExactCommandsOfTheFirstThousand) {
  // The list has no end command, which leaves the built-in limit of 1000 as the only stop: command
  // 999 is coloured, command 1000 is not. Command 1 differs just in its low bits, showing that the
  // whole first word is compared.
  std::vector<std::pair<uint32_t, uint32_t>> commands(1002, {0xFB000000, 0});
  commands[1] = {0xFB000001, 0};
  commands[2] = {0xFA000000, 0};
  const uint32_t l = list(commands);
  const uint32_t colour = scratch(4);
  mem.write_u8(colour, 0x12);
  mem.write_u8(colour + 1, 0x34);
  mem.write_u8(colour + 2, 0x56);
  run(sc::kSetDisplayListEnvColour, {l, colour});
  // The three colour bytes fill the upper part of the word and the alpha is fixed at 0xFF. The
  // fourth byte at the colour address isn't set, as the result doesn't depend on it.
  EXPECT_EQ(command(l, 0).second, 0x123456FFu);
  EXPECT_EQ(command(l, 1).second, 0u);
  EXPECT_EQ(command(l, 2).second, 0u);
  EXPECT_EQ(command(l, 999).second, 0x123456FFu);
  EXPECT_EQ(command(l, 1000).second, 0u);

  const uint32_t ended = list({{0xFB000000, 0}, {kEndDl, 0}, {0xFB000000, 0}});
  run(sc::kSetDisplayListEnvColour, {ended, colour});
  EXPECT_EQ(command(ended, 0).second, 0x123456FFu);
  EXPECT_EQ(command(ended, 2).second, 0u);
}

TEST_F(Packages, LoadedBlocksAreFixedByTheirKind) {
  struct Case {
    const char* what;
    sc::BlockKind kind;
    int32_t size;
    uint32_t predicate;
    uint32_t vertex, image, mode;  // second words of the commands afterwards
  };
  const uint32_t block = scratch(40);
  // Texture blocks get their image addresses moved by the block's address, mesh blocks their
  // vertex addresses, while state blocks have no address changed. The geometry mode is patched in
  // textures and states, if the predicate agrees. Sizes are bytes at 8 per command: 15 allows one
  // command, so the image at command 1 is out of reach, and 7 allows none.
  const Case cases[] = {
      {"texture", sc::BlockKind::kTexture, 32, 1, 0x10, block + 0x20, 0x00010400},
      {"texture, predicate 0", sc::BlockKind::kTexture, 32, 0, 0x10, block + 0x20, 0x200},
      {"mesh", sc::BlockKind::kMesh, 32, 1, block + 0x10, 0x20, 0x200},
      {"state", sc::BlockKind::kState, 32, 1, 0x10, 0x20, 0x00010400},
      {"state, short", sc::BlockKind::kState, 7, 1, 0x10, 0x20, 0x200},
      {"texture, count ends before the image", sc::BlockKind::kTexture, 15, 1, 0x10, 0x20, 0x200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calls().clear();
    // The block is written anew for each case because the fixes change it in place.
    for (auto [i, w0, w1] : {std::tuple{0u, 0x01000000u, 0x10u}, std::tuple{1u, 0xFD100000u, 0x20u},
                             std::tuple{2u, 0xD9000000u, 0x200u}, std::tuple{3u, kEndDl, 0u}}) {
      mem.write_u32(block + 8 * i, w0);
      mem.write_u32(block + 8 * i + 4, w1);
    }
    Recorder& predicate = fake(game::units::kReturnOneLoader).returns(c.predicate);
    testsupport::Call call(mem, kStackTop);
    sc::fix_resource_block(rdram(), &call.ctx(), c.kind, block, c.size);
    // The fix calls guest code through this context and must hand back the stack pointer as it
    // was.
    EXPECT_EQ(call.sp(), kStackTop);
    EXPECT_EQ(mem.read_u32(block + 4), c.vertex);
    EXPECT_EQ(mem.read_u32(block + 12), c.image);
    EXPECT_EQ(mem.read_u32(block + 20), c.mode);
    // A mesh never asks the predicate, nor does a block too short for one command.
    EXPECT_EQ(predicate.count(), c.kind != sc::BlockKind::kMesh && c.size >= 8 ? 1u : 0u);
  }
}

// ---- model colours and external resources ----------------------------------------------------

TEST_F(Packages, ModelColourRecoloursTheFirstStateAndSwapsTheSecondPart) {
  struct Case {
    const char* what;
    uint8_t parts;
    uint32_t first, second;  // the lookup's results
    bool swapped;
  };
  // The second case returns 0 for the first list but a valid second one, so the first result alone
  // decides whether the swap takes place.
  for (const Case& c : {Case{"two parts, found", 2, 0x80450000, 0x80460000, true},
                        Case{"two parts, none", 2, 0, 0x80460000, false},
                        Case{"one part", 1, 0x80450000, 0x80460000, false}}) {
    SCOPED_TRACE(c.what);
    calls().clear();
    // Two colour commands with another command between them check that recolouring goes on to the
    // end of the list instead of stopping at the first match.
    const uint32_t state = list({{0xFB000000, 0}, {0xE7000000, 0}, {0xFB000000, 1}, {kEndDl, 0}});
    // Part entries in memory take 12 bytes here, so the second part starts at parts + 12. The
    // object points to the model, the model to its parts, with the part count in the byte at 4.
    const uint32_t parts = scratch(24), model = scratch(8), object = scratch(16);
    mem.write_u32(parts + 0, 0x80410000);
    mem.write_u32(parts + 4, state);
    mem.write_u32(parts + 12, 0x80420000);
    mem.write_u32(parts + 16, 0x80430000);
    mem.write_u32(model, parts);
    mem.write_u8(model + 4, c.parts);
    mem.write_u32(object, model);
    // Colours take 3 bytes per player and definition numbers 4, so player 2 is found at offsets 6
    // and 8. The number 7 must arrive as the lookup's first argument.
    bytes(sc::kPlayerColours + 6, {0xAA, 0xBB, 0xCC});
    mem.write_u32(sc::kPlayerDefinitionNumbers + 8, 7);
    Recorder& lookup = fake(game::objects::kDisplayListsById).does([c](uint8_t* rdram, quorl_context* ctx) {
      quorl::write_u32(rdram, quorl::sign_extend32(quorl::arg_u32(ctx, quorl::r_a1)), c.first);
      quorl::write_u32(rdram, quorl::sign_extend32(quorl::arg_u32(ctx, quorl::r_a2)), c.second);
    });
    run(sc::kSetModelEnvColour, {object, 2});
    EXPECT_EQ(command(state, 0).second, 0xAABBCCFFu);
    EXPECT_EQ(command(state, 2).second, 0xAABBCCFFu);
    ASSERT_EQ(lookup.count(), c.parts == 2 ? 1u : 0u);
    if (c.parts == 2) {
      EXPECT_EQ(lookup.last().a[0], 7u);
    }
    // The results go in crosswise: the second list replaces the part's first word and the first
    // list its second. The first part's own first word stays as it was.
    EXPECT_EQ(mem.read_u32(parts + 12), c.swapped ? c.second : 0x80420000u);
    EXPECT_EQ(mem.read_u32(parts + 16), c.swapped ? c.first : 0x80430000u);
    EXPECT_EQ(mem.read_u32(parts + 0), 0x80410000u);
  }
}

TEST_F(Packages, ExternalResourcesAnswerTheFirstPairAndKeepFour) {
  namespace ext = game::scene::external_resources;
  // A matching pair is placed in the table while the count is still 0. The search has to go by the
  // count and not by what the table happens to contain.
  mem.write_u32(ext::kPairs, 0x80400000);
  mem.write_u32(ext::kPairs + 4, 0x77);
  EXPECT_EQ(run(sc::kFindExternalResource, {0x77}), 0u);  // count 0
  run(sc::kClearExternalResources);
  run(sc::kAddExternalResource, {0x80410000, 0x10});
  run(sc::kAddExternalResource, {0x80420000, 0x20});
  // A repeated key takes a place of its own and doesn't replace the earlier pair, which the search
  // still finds first. With it the table holds three pairs, so 0x40 is the fourth and last to fit.
  run(sc::kAddExternalResource, {0x80430000, 0x10});
  EXPECT_EQ(run(sc::kFindExternalResource, {0x10}), 0x80410000u);
  EXPECT_EQ(run(sc::kFindExternalResource, {0x20}), 0x80420000u);
  EXPECT_EQ(run(sc::kFindExternalResource, {0x30}), 0u);
  run(sc::kAddExternalResource, {0x80440000, 0x40});
  // Four pairs take 32 bytes; the extra 4 would show a fifth pair being written behind them. A
  // full table drops the new resource and leaves the count at 4.
  const std::vector<uint8_t> full = mem.read_bytes(ext::kPairs, 36);
  run(sc::kAddExternalResource, {0x80450000, 0x50});
  EXPECT_EQ(mem.read_bytes(ext::kPairs, 36), full);
  EXPECT_EQ(mem.read_u32(ext::kCount), 4u);
  EXPECT_EQ(run(sc::kFindExternalResource, {0x50}), 0u);
  EXPECT_EQ(run(sc::kFindExternalResource, {0x40}), 0x80440000u);
}

}  // namespace packages_test
}  // namespace
