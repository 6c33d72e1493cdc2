#pragma once
// What the level-item tests share: a world ready for a level (recorders at what is not built, the
// math library's constants, an empty game arena, one human and two players holding level slots 0
// and 1, the class limits of the game data), and a level of synthetic packages loaded through the
// real loadWorldPackage from a synthetic cartridge, with readers of its directory, zones and
// slots.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/scene/level_load.h"
#include "game/weapons/contract.h"
#include "game/weapons/level_item_support.h"
#include "tests/game/objects/ribbon_world.h"
#include "tests/game/scene/level_cartridge.h"
#include "tests/support/game_world.h"
#include "tests/support/package_builder.h"

namespace itemtest {

using gametest::GameWorld;
using gametest::Package;
using gametest::PackageBuilder;
using gametest::PackagePlacement;
using gametest::Recorder;
using gametest::Seen;
using gametest::calls;

namespace dir = game::scene::package_directory;
namespace env = game::scene::level_environment;
namespace zone_f = game::scene::level_zone;
namespace slot_f = game::scene::zone_item_slot;

constexpr uint32_t kDirectory = leveltest::kDirectory;
constexpr uint32_t kLevelSlotPlayers = 0x80219582;
constexpr uint32_t kEndDl = leveltest::kEndDl;
constexpr double kClassLimit = 300.0;

// A placement of an entry given by its bytes.
inline PackagePlacement place(int16_t x, int16_t height, int16_t y, uint16_t heading, std::vector<uint8_t> entry) {
  return {.x = x, .height = height, .y = y, .parameter = heading, .record = std::move(entry)};
}
inline PackagePlacement place_entry(int16_t x, int16_t height, int16_t y, uint16_t heading, uint32_t entry) {
  return {.x = x, .height = height, .y = y, .parameter = heading, .entry = entry};
}
// Appends the word to an entry's bytes as the package holds it (big-endian).
inline void append_word(std::vector<uint8_t>& entry, uint32_t w) {
  for (int shift = 24; shift >= 0; shift -= 8) entry.push_back(static_cast<uint8_t>(w >> shift));
}

// A type-21 entry: the parts of halves +2 .. +0x0A, the offset of its generator's entry in the item
// data (word +0x10) and the variant byte (+0x14).
inline std::vector<uint8_t> building21_entry(std::array<uint8_t, 5> parts, uint32_t generator, uint8_t variant) {
  std::vector<uint8_t> e = {21, 0};
  for (uint8_t p : parts) e.insert(e.end(), {0, p});
  e.insert(e.end(), {0, 0, 0, 0});
  for (int shift : {24, 16, 8, 0}) e.push_back(static_cast<uint8_t>(generator >> shift));
  e.insert(e.end(), {variant, 0, 0, 0});
  return e;
}

// An object of `parts` parts (one model) with the box x1, bottom, y1, x2, top, y2.
inline gametest::PackageObject object(std::array<int16_t, 6> box, int parts = 1) {
  return {.box = box, .models = {gametest::PackageModel(static_cast<size_t>(parts), gametest::PackagePart{})}};
}

inline void prepare(GameWorld& w) {
  w.fake_unbuilt();
  ribbontest::math_constants(w);
  w.run(game::scene::kGameArenaReset);
  w.D(game::weapons::kItemClassLimit, kClassLimit);
  w.D(game::weapons::kDispatchClassLimit, kClassLimit);
  w.set_counts({.humans = 1, .views = 1, .players = 2, .mode = 2});
  for (uint32_t s = 0; s < 5; ++s) w.mem.write_u8(kLevelSlotPlayers + s, s < 2 ? static_cast<uint8_t>(s) : 0x7F);
}

// A level of packages on a synthetic cartridge whose every part draws from the mesh and state
// blocks of key 0 (each an empty display list).
class ItemLevel {
 public:
  std::vector<Package> packages;

  explicit ItemLevel(std::vector<Package> built) : packages(std::move(built)) {
    cartridge_.block(gametest::Block::kMesh, 0, {kEndDl, 0});
    cartridge_.block(gametest::Block::kState, 0, {kEndDl, 0});
    for (const Package& p : packages) ranges_.push_back(cartridge_.level_package(p));
  }

  // Loads the level through loadWorldPackage (the loader's count pass and spawn pass included);
  // false after a failure.
  bool load(GameWorld& w) {
    cartridge_.install();
    const uint32_t starts = w.scratch(32), ends = w.scratch(32);
    for (uint32_t i = 0; i < ranges_.size(); ++i) {
      w.mem.write_u32(starts + 4 * i, ranges_[i].start);
      w.mem.write_u32(ends + 4 * i, ranges_[i].end);
    }
    const uint32_t next = w.mem.read_u32(game::scene::arena::kNext);
    const uint32_t left = w.mem.read_u32(game::scene::arena::kLeft);
    const int32_t size = static_cast<int32_t>(
        w.run(game::scene::kLoadWorldPackage, {starts, ends, static_cast<uint32_t>(ranges_.size()), next},
              {left, game::scene::kScratchArea, game::scene::kScratchBytes, kDirectory, 282192}));
    EXPECT_GT(size, 0) << "the level did not load";
    return size > 0;
  }

  // The console address of the entry that placement `i` (in section order) of package `p` reaches.
  uint32_t entry(const GameWorld& w, uint32_t p, uint32_t i) const {
    return records(w, p) + packages.at(p).records.at(i);
  }
  // The console address of the package's item data area.
  static uint32_t records(const GameWorld& w, uint32_t p) {
    return w.mem.read_u32(descriptor(w, p) + game::scene::package_descriptor::kRecords);
  }
  static uint32_t descriptor(const GameWorld& w, uint32_t p) {
    return w.mem.read_u32(kDirectory + dir::kDescriptors) + game::scene::package_descriptor::kBytes * p;
  }

 private:
  leveltest::LevelCartridge cartridge_;
  std::vector<gametest::PackageRange> ranges_;
};

// Readers of the loaded level.
inline uint32_t level_block(const GameWorld& w) { return w.mem.read_u32(env::kWord); }
inline uint32_t zone_record(const GameWorld& w, uint32_t z) {
  return level_block(w) + env::kZones + env::kZoneBytes * z;
}
inline uint32_t zone_slot(const GameWorld& w, uint32_t z, uint32_t i) {
  return w.mem.read_u32(zone_record(w, z) + zone_f::kSlots) + slot_f::kBytes * i;
}
inline int32_t counted(const GameWorld& w, uint32_t z) {
  return static_cast<int32_t>(w.mem.read_u32(kDirectory + dir::kZoneSlotsNeeded + 4 * z));
}
inline int32_t taken(const GameWorld& w, uint32_t z) {
  return static_cast<int32_t>(w.mem.read_u32(kDirectory + dir::kZoneSlotsTaken + 4 * z));
}
// The SceneObject of part `part` of package `p`.
inline uint32_t part_object(const GameWorld& w, uint32_t p, uint32_t part) {
  const uint32_t before = w.mem.read_u32(ItemLevel::descriptor(w, p) + game::scene::package_descriptor::kObjectsBefore);
  return w.mem.read_u32(kDirectory + dir::kFirstObject) + game::scene::scene_object::kBytes * (before + part);
}

// The records of the kind that the level's spawns left on the pending list, oldest first.
inline std::vector<uint32_t> spawned(const GameWorld& w, uint32_t kind) {
  std::vector<uint32_t> out;
  for (int16_t i = static_cast<int16_t>(w.mem.read_u16(game::kProcessPendingHead)); i != -1;) {
    const uint32_t r = game::kProcessPool + game::kProcessRecordSize * static_cast<uint32_t>(i);
    if (w.mem.read_u32(r + 4) == kind) out.insert(out.begin(), r);
    i = static_cast<int16_t>(w.mem.read_u16(r + 8));
  }
  return out;
}

// A recorder at gridRegister that answers the entries first, first + 1, ... call by call.
inline Recorder& numbered_grid_entries(GameWorld& w, int32_t first = 100) {
  Recorder* grid = &w.fake(game::collision::kGridRegister);
  grid->does([grid, first](uint8_t*, quorl_context* ctx) {
    quorl::set_gpr_s32(ctx, quorl::r_v0, first - 1 + static_cast<int32_t>(grid->count()));
  });
  return *grid;
}

// Three floats x, y, height in test memory.
inline uint32_t position(GameWorld& w, float x, float y, float height) {
  const uint32_t at = w.scratch(12);
  w.K(at + 0, x);
  w.K(at + 4, y);
  w.K(at + 8, height);
  return at;
}

}  // namespace itemtest
