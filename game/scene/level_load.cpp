// The package loaders. Each compressed package is read from the cartridge to the work address,
// expanded into the scratch area and relocated into its descriptor; the directory collects the
// resource blocks its parts name; then one block is built at the work address: the SceneObject,
// SceneModel and ScenePart records and every listed block, read once and fixed in place (for a
// level also the LevelEnvironment and its item slots first). The level loader then sets up the
// collision grid and spawns the level's items.
//
// Cartridge data (mod-patched data included) becomes game state here, so a package that would make
// the loaders read or write outside their areas is refused before anything is taken from the
// arena: the loader writes one line naming the fault and returns -1, as it does when a resource
// list is full or the arena is too small.
#include <algorithm>
#include <cstdio>
#include <string>

#include "game/audio/contract.h"
#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/scene/contract.h"
#include "game/scene/level_load.h"
#include "game/scene/packages.h"
#include "game/weapons/contract.h"
#include "runtime/rom_image.h"

namespace game::scene {

namespace {

namespace dir = package_directory;
namespace desc = package_descriptor;
namespace pkg = package;
namespace env = level_environment;
namespace zone = level_zone;

constexpr uint32_t kRomDmaRead = 0x8009ED00;   // a0 cartridge address, a1 destination, a2 bytes
constexpr uint32_t kLzariDecode = 0x800A0750;  // a0 length, a1 stream, a2 capacity, a3 destination
constexpr uint32_t kCartridgeBus = 0xB0000000;

// The model block's first 64 bytes cover its alignment; the level block's 128 bytes (772 - 644)
// likewise.
constexpr int64_t kModelBlockSlack = 64;
constexpr int64_t kLevelBlockSlack = 128;
constexpr uint32_t kZoneItemSlotBytes = 80;
// A zone whose merged rectangle has no width becomes this square.
constexpr int16_t kWholeLevel = 9000;

uint32_t arg(const quorl_context* ctx, int reg) { return quorl::arg_u32(ctx, reg); }
uint32_t stack_arg(const uint8_t* rdram, const quorl_context* ctx, uint32_t n) {
  return rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10 + 4 * n);
}
uint32_t word(int32_t v) { return static_cast<uint32_t>(v); }
uint32_t round_up(uint32_t v, uint32_t to) { return (v + to - 1) & ~(to - 1); }

// A byte count with its thousands grouped: 160,012.
std::string grouped(int64_t v) {
  std::string s = std::to_string(v);
  for (int i = static_cast<int>(s.size()) - 3; i > (v < 0 ? 1 : 0); i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

template <typename... A>
int32_t refuse(const char* format, A... values) {
  char line[240];
  std::snprintf(line, sizeof line, format, values...);
  refuse_load(line);
  return -1;
}

// Whether `count` bytes from the cartridge bus address lie inside the cartridge image.
bool on_cartridge(uint64_t bus, uint64_t count) {
  const uint64_t image = quorl::get_rom_image().size();
  return bus >= kCartridgeBus && bus - kCartridgeBus <= image && count <= image - (bus - kCartridgeBus);
}

struct Source {
  uint32_t start, end;  // cartridge bus addresses: the stream's first byte and its end address
};

// Reads a package's compressed stream to the work address (`available` bytes there), expands it
// at `destination` (`left` bytes of scratch area from there) and relocates it into `descriptor`.
// The expanded size, or -1 after one line.
int64_t expand_package(uint8_t* rdram, quorl_context* ctx, const std::string& name, int index, Source source,
                       uint32_t work, int32_t available, uint32_t destination, int64_t left, uint32_t descriptor,
                       bool slot_map) {
  if (source.end < source.start) {
    return refuse("%s: its cartridge range 0x%08X..0x%08X ends before it starts", name.c_str(), source.start,
                  source.end);
  }
  // The read is of an even length; the decoder is told the length without the end byte.
  const uint32_t length = source.end - source.start;
  const uint32_t read = static_cast<uint32_t>((uint64_t{length} + 1) & ~uint64_t{1});
  if (!on_cartridge(source.start, read) || read < length) {
    return refuse("%s: its cartridge range 0x%08X..0x%08X lies outside the %s-byte cartridge image", name.c_str(),
                  source.start, source.end, grouped(static_cast<int64_t>(quorl::get_rom_image().size())).c_str());
  }
  if (static_cast<int64_t>(read) > available) {
    return refuse("%s: its compressed stream of %s bytes does not fit the %s bytes at the work address",
                  name.c_str(), grouped(read).c_str(), grouped(available).c_str());
  }
  call(rdram, ctx, kRomDmaRead, {source.start, work, read});
  uint32_t size = 0;
  for (uint32_t k = 0; k < 4; ++k) size = size << 8 | (k < length ? rd8(rdram, work + k) : 0u);
  left = std::max<int64_t>(left, 0);
  if (size > left) {
    return refuse("%s expands to %s bytes, %s left in the scratch area", name.c_str(), grouped(size).c_str(),
                  grouped(left).c_str());
  }
  if (static_cast<int32_t>(call(rdram, ctx, kLzariDecode, {length, work, static_cast<uint32_t>(left), destination})) <
      0) {
    return refuse("%s: its compressed stream expands to nothing", name.c_str());
  }
  if (relocate_package(rdram, destination, size, descriptor, index, slot_map) != 0) return -1;
  return size;
}

// Zeroes the directory and its descriptors for `packages` packages.
void start_directory(uint8_t* rdram, quorl_context* ctx, uint32_t directory, int32_t packages) {
  call(rdram, ctx, audio::kBlockZero, {directory, dir::kBytes});
  wr32(rdram, directory + dir::kPackageCount, word(packages));
  wr32(rdram, directory + dir::kDescriptors, directory + dir::kBytes);
  call(rdram, ctx, audio::kBlockZero, {directory + dir::kBytes, desc::kBytes * word(packages)});
}

uint32_t descriptor_of(const uint8_t* rdram, uint32_t directory, uint32_t p) {
  return rd32(rdram, directory + dir::kDescriptors) + desc::kBytes * p;
}

struct BlockKindInfo {
  BlockKind kind;
  uint32_t base;  // cartridge bus address of key 0
  const char* name;
};
constexpr BlockKindInfo kBlockKinds[] = {{BlockKind::kTexture, pkg::kTextureBlockBase, "texture"},
                                         {BlockKind::kMesh, pkg::kMeshBlockBase, "mesh"},
                                         {BlockKind::kState, pkg::kStateBlockBase, "state"}};

// Every listed block on the cartridge; -1 after one line for the first that is not.
int32_t check_blocks(const uint8_t* rdram, uint32_t directory) {
  for (const BlockKindInfo& k : kBlockKinds) {
    for (int32_t i = 0; i < block_count(rdram, directory, k.kind); ++i) {
      const BlockEntry e = block_entry(rdram, directory, k.kind, i);
      if (!on_cartridge(uint64_t{k.base} + e.key, static_cast<uint64_t>(e.size))) {
        return refuse("%s block 0x%X of %s bytes lies outside the cartridge image", k.name, e.key,
                      grouped(e.size).c_str());
      }
    }
  }
  return 0;
}

// Where a loader's records and blocks go in its block.
struct Areas {
  uint32_t objects, models, parts, textures, meshes, states;
};

struct Counts {
  int64_t objects, models, parts;  // the directory's totals
  int64_t textures, meshes, states;  // the lists' block bytes
};

Counts counts_of(uint8_t* rdram, uint32_t directory) {
  return {rds32(rdram, directory + dir::kObjectTotal),
          rds32(rdram, directory + dir::kModelTotal),
          rds32(rdram, directory + dir::kPartTotal),
          block_area_bytes(rdram, directory, BlockKind::kTexture),
          block_area_bytes(rdram, directory, BlockKind::kMesh),
          block_area_bytes(rdram, directory, BlockKind::kState)};
}

int64_t record_bytes(const Counts& n) {
  return 16 * n.objects + 8 * n.models + 12 * n.parts + n.textures + n.meshes + n.states;
}

// The block areas behind the SceneObject array at `objects`; the record arrays are aligned to
// `record_alignment`, the block areas to 8.
Areas lay_out_areas(uint32_t objects, const Counts& n, uint32_t record_alignment) {
  Areas a{};
  a.objects = objects;
  a.models = round_up(objects + 16 * static_cast<uint32_t>(n.objects), record_alignment);
  a.parts = round_up(a.models + 8 * static_cast<uint32_t>(n.models), record_alignment);
  a.textures = round_up(a.parts + 12 * static_cast<uint32_t>(n.parts), 8);
  a.meshes = round_up(a.textures + static_cast<uint32_t>(n.textures), 8);
  a.states = round_up(a.meshes + static_cast<uint32_t>(n.meshes), 8);
  return a;
}

// SceneObject from an object entry; its first SceneModel is given.
void build_object(uint8_t* rdram, uint32_t entry, uint32_t object, uint32_t first_model) {
  wr32(rdram, object + scene_object::kFirstModel, first_model);
  for (uint32_t k = 0; k < 4; ++k) {
    static constexpr uint32_t kFromEntry[4] = {0, 4, 6, 10};  // x1, y1, x2, y2 of the entry's box
    wr16(rdram, object + scene_object::kBox + 2 * k, rd16(rdram, entry + pkg::kObjectBox + kFromEntry[k]));
  }
  wr8(rdram, object + scene_object::kModelCount, rd8(rdram, entry + pkg::kObjectModelCount));
}

void build_model(uint8_t* rdram, uint32_t entry, uint32_t model, uint32_t first_part) {
  wr32(rdram, model + scene_model::kFirstPart, first_part);
  wr8(rdram, model + scene_model::kPartCount, rd8(rdram, entry + pkg::kModelPartCount));
}

// ScenePart from a part entry: each block by key in its area; a level part first takes a texture
// block loaded elsewhere.
void build_part(uint8_t* rdram, uint32_t directory, const Areas& a, uint32_t entry, uint32_t part,
                bool external_textures) {
  const uint32_t texture_key = rd32(rdram, entry + pkg::kPartTextureKey);
  uint32_t texture = 0;
  if (texture_key != pkg::kNoTexture) {
    texture = external_textures ? find_external_resource(rdram, texture_key) : 0;
    if (texture == 0) texture = a.textures + find_block(rdram, directory, BlockKind::kTexture, texture_key);
  }
  wr32(rdram, part + scene_part::kTexture, texture);
  wr32(rdram, part + scene_part::kState,
       a.states + find_block(rdram, directory, BlockKind::kState, rd32(rdram, entry + pkg::kPartStateKey)));
  wr32(rdram, part + scene_part::kMesh,
       a.meshes + find_block(rdram, directory, BlockKind::kMesh, rd32(rdram, entry + pkg::kPartMeshKey)));
}

// Reads every listed block into its area and fixes it: textures, then meshes, then states.
void read_blocks(uint8_t* rdram, quorl_context* ctx, uint32_t directory, const Areas& a) {
  for (const BlockKindInfo& k : kBlockKinds) {
    const uint32_t area = k.kind == BlockKind::kTexture ? a.textures : k.kind == BlockKind::kMesh ? a.meshes : a.states;
    for (int32_t i = 0; i < block_count(rdram, directory, k.kind); ++i) {
      const BlockEntry e = block_entry(rdram, directory, k.kind, i);
      const uint32_t block = area + e.offset;
      call(rdram, ctx, kRomDmaRead, {k.base + e.key, block, word(e.size)});
      fix_resource_block(rdram, ctx, k.kind, block, e.size);
    }
  }
}

uint32_t entry_of(const uint8_t* rdram, uint32_t descriptor, uint32_t section, uint32_t bytes, uint32_t i) {
  return rd32(rdram, descriptor + section) + bytes * i;
}

uint32_t package_zones(const uint8_t* rdram, uint32_t descriptor) {
  return rd32(rdram, rd32(rdram, descriptor + desc::kZoneCountWord));
}

// ---- the model package --------------------------------------------------------------------------

uint32_t model_slot(uint32_t s) { return kModelTable + 4 * s; }

int32_t load_model_package(uint8_t* rdram, quorl_context* ctx, uint32_t work, int32_t available, uint32_t scratch,
                           uint32_t directory) {
  start_directory(rdram, ctx, directory, 1);
  const uint32_t d = descriptor_of(rdram, directory, 0);
  if (expand_package(rdram, ctx, "the model package", 0, {kModelPackageStart, kModelPackageEnd}, work, available,
                     scratch, kScratchBytes, d, true) < 0) {
    return -1;
  }
  const uint32_t map = rd32(rdram, d + desc::kRecords) +
                       rd32(rdram, rd32(rdram, d + desc::kPlacements) + pkg::kPlacementRecord) + pkg::kSlotMapSkip;
  const uint32_t objects = rd32(rdram, d + desc::kObjectCount);
  for (uint32_t s = 0; s < static_cast<uint32_t>(kModelSlotMapSlots); ++s) {
    const uint16_t o = rd16(rdram, map + 2 * s);
    if (rds32(rdram, model_slot(s)) == 0 && o != pkg::kNoObject && o >= objects) {
      return refuse("the model package: model slot %u names object %u of %u", s, o, objects);
    }
  }
  if (static_cast<int32_t>(call(rdram, ctx, kBuildModelDirectory, {directory})) < 0) {
    return refuse("the model package: its resource blocks do not fit the directory's lists");
  }
  if (check_blocks(rdram, directory) < 0) return -1;

  const Counts n = counts_of(rdram, directory);
  const int64_t size = kModelBlockSlack + record_bytes(n);
  if (available < size) {
    return refuse("the model package needs %s bytes, %s available at the work address", grouped(size).c_str(),
                  grouped(available).c_str());
  }
  call(rdram, ctx, audio::kBlockZero, {work, static_cast<uint32_t>(size)});
  const Areas a = lay_out_areas(work, n, 4);

  for (uint32_t s = 0; s < static_cast<uint32_t>(kModelSlotMapSlots); ++s) {
    const uint16_t o = rd16(rdram, map + 2 * s);
    if (rds32(rdram, model_slot(s)) != 0 || o == pkg::kNoObject) continue;
    const uint32_t object = a.objects + scene_object::kBytes * o;
    wr32(rdram, model_slot(s), object);
    const uint32_t object_entry = entry_of(rdram, d, desc::kObjects, pkg::kObjectBytes, o);
    const uint32_t f = rd16(rdram, object_entry + pkg::kObjectFirstModel);
    build_object(rdram, object_entry, object, a.models + scene_model::kBytes * f);
    for (uint32_t j = 0; j < rd8(rdram, object_entry + pkg::kObjectModelCount); ++j) {
      const uint32_t model_entry = entry_of(rdram, d, desc::kModels, pkg::kModelBytes, f + j);
      const uint32_t q = rd16(rdram, model_entry + pkg::kModelFirstPart);
      build_model(rdram, model_entry, a.models + scene_model::kBytes * (f + j), a.parts + scene_part::kBytes * q);
      for (uint32_t k = 0; k < rd8(rdram, model_entry + pkg::kModelPartCount); ++k) {
        build_part(rdram, directory, a, entry_of(rdram, d, desc::kParts, pkg::kPartBytes, q + k),
                   a.parts + scene_part::kBytes * (q + k), false);
      }
    }
  }
  read_blocks(rdram, ctx, directory, a);

  // The first texture block of the shared slot's object, for the level packages.
  wr32(rdram, external_resources::kCount, 0);
  const int32_t shared = rds32(rdram, model_slot(kSharedTextureSlot));
  if (shared != 0 && shared != -1) {
    const uint32_t object_entry =
        entry_of(rdram, d, desc::kObjects, pkg::kObjectBytes, rd16(rdram, map + 2 * kSharedTextureSlot));
    const uint32_t model_entry =
        entry_of(rdram, d, desc::kModels, pkg::kModelBytes, rd16(rdram, object_entry + pkg::kObjectFirstModel));
    const uint32_t part_entry =
        entry_of(rdram, d, desc::kParts, pkg::kPartBytes, rd16(rdram, model_entry + pkg::kModelFirstPart));
    const uint32_t key = rd32(rdram, part_entry + pkg::kPartTextureKey);
    wr32(rdram, external_resources::kPairs, a.textures + find_block(rdram, directory, BlockKind::kTexture, key));
    wr32(rdram, external_resources::kPairs + 4, key);
    wr32(rdram, external_resources::kCount, 1);
  }
  return static_cast<int32_t>(size);
}

// ---- the level packages -------------------------------------------------------------------------

int32_t expand_level_packages(uint8_t* rdram, quorl_context* ctx, uint32_t starts, uint32_t ends, int32_t packages,
                              uint32_t work, int32_t available, uint32_t scratch, uint32_t directory) {
  uint32_t at = scratch;
  for (int32_t i = 0; i < packages; ++i) {
    const uint32_t p = word(i);
    const Source source{rd32(rdram, starts + 4 * p), rd32(rdram, ends + 4 * p)};
    const int64_t left = int64_t{scratch} + kScratchBytes - at;
    const uint32_t d = descriptor_of(rdram, directory, p);
    if (expand_package(rdram, ctx, "package " + std::to_string(i), i, source, work, available, at, left, d, false) <
        0) {
      return -1;
    }
    at += round_up(rd32(rdram, at + pkg::kEndOffset), 8);
  }
  // Every zone of the level is merged from package 0's record of it.
  const uint32_t first_zones = packages > 0 ? package_zones(rdram, descriptor_of(rdram, directory, 0)) : 0;
  for (int32_t i = 1; i < packages; ++i) {
    const uint32_t zones = package_zones(rdram, descriptor_of(rdram, directory, word(i)));
    if (zones > first_zones) {
      return refuse("package 0 has %u zones and package %d has %u: every zone needs package 0's record of it",
                    first_zones, i, zones);
    }
  }
  return 0;
}

// The zones of the LevelEnvironment at `level`, merged over the packages' records; the item slot
// arrays from `slots` on.
void merge_zones(uint8_t* rdram, uint32_t directory, int32_t packages, uint32_t level, uint32_t slots) {
  const uint32_t zones = rd32(rdram, directory + dir::kZoneCount);
  uint32_t slot_array = slots;
  for (uint32_t z = 0; z < zones; ++z) {
    auto record = [&](int32_t p) {
      return entry_of(rdram, descriptor_of(rdram, directory, word(p)), desc::kZones, pkg::kZoneBytes, z);
    };
    auto value = [&](uint32_t r, uint32_t offset) { return static_cast<int32_t>(rds16(rdram, r + offset)); };
    constexpr uint32_t kX = 0, kHeight = 2, kY = 4;
    const uint32_t r0 = record(0);
    int32_t min_x = value(r0, pkg::kZoneCorner1 + kX), max_x = value(r0, pkg::kZoneCorner2 + kX);
    int32_t min_y = value(r0, pkg::kZoneCorner1 + kY), max_y = value(r0, pkg::kZoneCorner2 + kY);
    int32_t span = value(r0, pkg::kZoneCorner2 + kHeight) - value(r0, pkg::kZoneCorner1 + kHeight);
    for (int32_t p = 1; p < packages; ++p) {
      if (package_zones(rdram, descriptor_of(rdram, directory, word(p))) <= z) continue;
      const uint32_t r = record(p);
      span = std::max(span, value(r, pkg::kZoneCorner2 + kHeight) - value(r, pkg::kZoneCorner1 + kHeight));
      min_x = std::min(min_x, value(r, pkg::kZoneCorner1 + kX));
      min_y = std::min(min_y, value(r, pkg::kZoneCorner1 + kY));
      max_x = std::max(max_x, value(r, pkg::kZoneCorner2 + kX));
      max_y = std::max(max_y, value(r, pkg::kZoneCorner2 + kY));
    }
    if (max_x == min_x) {
      min_x = min_y = -kWholeLevel;
      max_x = max_y = kWholeLevel;
    }
    const uint32_t zr = level + env::kZones + env::kZoneBytes * z;
    for (uint32_t rect : {zone::kOuter, zone::kInner}) {
      wr16(rdram, zr + rect + 0, static_cast<uint16_t>(min_x));
      wr16(rdram, zr + rect + 2, static_cast<uint16_t>(min_y));
      wr16(rdram, zr + rect + 4, static_cast<uint16_t>(max_x));
      wr16(rdram, zr + rect + 6, static_cast<uint16_t>(max_y));
    }
    wr32(rdram, zr + zone::kHeightSpan, word(span));
    const uint32_t count = rd32(rdram, directory + dir::kZoneSlotsNeeded + 4 * z);
    if (z > 0) {
      const uint32_t previous = zr - env::kZoneBytes;
      slot_array = rd32(rdram, previous + zone::kSlots) + kZoneItemSlotBytes * rd32(rdram, previous + zone::kSlotCount);
    }
    wr32(rdram, zr + zone::kSlotCount, count);
    wr32(rdram, zr + zone::kSlots, slot_array);
  }
}

// The records of every package, each package's indices moved on by the entries of those before it.
void build_level_records(uint8_t* rdram, uint32_t directory, int32_t packages, const Areas& a) {
  for (int32_t p = 0; p < packages; ++p) {
    const uint32_t d = descriptor_of(rdram, directory, word(p));
    const uint32_t objects_before = rd32(rdram, d + desc::kObjectsBefore);
    const uint32_t models_before = rd32(rdram, d + desc::kModelsBefore);
    const uint32_t parts_before = rd32(rdram, d + desc::kPartsBefore);
    for (uint32_t k = 0; k < rd32(rdram, d + desc::kObjectCount); ++k) {
      const uint32_t e = entry_of(rdram, d, desc::kObjects, pkg::kObjectBytes, k);
      build_object(rdram, e, a.objects + scene_object::kBytes * (objects_before + k),
                   a.models + scene_model::kBytes * (rd16(rdram, e + pkg::kObjectFirstModel) + models_before));
    }
    for (uint32_t k = 0; k < rd32(rdram, d + desc::kModelCount); ++k) {
      const uint32_t e = entry_of(rdram, d, desc::kModels, pkg::kModelBytes, k);
      build_model(rdram, e, a.models + scene_model::kBytes * (models_before + k),
                  a.parts + scene_part::kBytes * (rd16(rdram, e + pkg::kModelFirstPart) + parts_before));
    }
    for (uint32_t k = 0; k < rd32(rdram, d + desc::kPartCount); ++k) {
      build_part(rdram, directory, a, entry_of(rdram, d, desc::kParts, pkg::kPartBytes, k),
                 a.parts + scene_part::kBytes * (parts_before + k), true);
    }
  }
}

// One spawn per placement, in package, zone and placement order. `position` is three floats of the
// loader's frame.
void spawn_level_items(uint8_t* rdram, quorl_context* ctx, uint32_t directory, int32_t packages, uint32_t position) {
  for (int32_t p = 0; p < packages; ++p) {
    const uint32_t d = descriptor_of(rdram, directory, word(p));
    for (uint32_t z = 0; (z & 0xFF) < package_zones(rdram, d); ++z) {
      const uint32_t r = entry_of(rdram, d, desc::kZones, pkg::kZoneBytes, z & 0xFF);
      const uint32_t first = rd16(rdram, r + pkg::kZoneFirstPlacement);
      const uint32_t count = rd16(rdram, r + pkg::kZonePlacementCount);
      for (uint32_t k = first; k < first + count; ++k) {
        const uint32_t placement = entry_of(rdram, d, desc::kPlacements, pkg::kPlacementBytes, k);
        wrf(rdram, position + 0, static_cast<float>(rds16(rdram, placement + pkg::kPlacementX)));
        wrf(rdram, position + 4, static_cast<float>(rds16(rdram, placement + pkg::kPlacementY)));
        wrf(rdram, position + 8, static_cast<float>(rds16(rdram, placement + pkg::kPlacementHeight)));
        const uint32_t item = rd32(rdram, d + desc::kRecords) + rd32(rdram, placement + pkg::kPlacementRecord);
        call(rdram, ctx, weapons::kSpawnLevelItem,
             {item, directory, position, rd16(rdram, placement + pkg::kPlacementParameter)}, {z & 0xFF, word(p)});
      }
    }
  }
}

int32_t load_world_package(uint8_t* rdram, quorl_context* ctx, uint32_t starts, uint32_t ends, int32_t packages,
                           uint32_t work, int32_t available, uint32_t scratch, uint32_t directory, uint32_t position) {
  start_directory(rdram, ctx, directory, packages);
  if (expand_level_packages(rdram, ctx, starts, ends, packages, work, available, scratch, directory) < 0) return -1;
  if (static_cast<int32_t>(call(rdram, ctx, kBuildLevelDirectory, {directory})) < 0) {
    return refuse("the level's resource blocks do not fit the directory's lists");
  }
  if (check_blocks(rdram, directory) < 0) return -1;

  const Counts n = counts_of(rdram, directory);
  const int64_t slots = rds32(rdram, directory + dir::kItemSlotTotal);
  const int64_t size = env::kBytes + kLevelBlockSlack + kZoneItemSlotBytes * slots + record_bytes(n);
  if (available < size) {
    return refuse("the level needs %s bytes, %s available at the work address", grouped(size).c_str(),
                  grouped(available).c_str());
  }
  call(rdram, ctx, kGameArenaAlloc, {static_cast<uint32_t>(size)});
  call(rdram, ctx, audio::kBlockZero, {work, static_cast<uint32_t>(size)});
  wr32(rdram, env::kWord, work);

  wr32(rdram, work, 0);
  wr8(rdram, work + env::kZoneCount, static_cast<uint8_t>(rd32(rdram, directory + dir::kZoneCount)));
  const uint32_t slot_arrays = round_up(work + env::kBytes, 8);
  const uint32_t objects = round_up(slot_arrays + kZoneItemSlotBytes * static_cast<uint32_t>(slots), 8);
  const Areas a = lay_out_areas(objects, n, 8);
  merge_zones(rdram, directory, packages, work, slot_arrays);
  build_level_records(rdram, directory, packages, a);
  read_blocks(rdram, ctx, directory, a);
  wr32(rdram, directory + dir::kEnvironment, work);
  wr32(rdram, directory + dir::kFirstObject, a.objects);
  call(rdram, ctx, collision::kInitCollisionGrid);
  spawn_level_items(rdram, ctx, directory, packages, position);
  return static_cast<int32_t>(size);
}

}  // namespace

void loadModelPackage(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t work = arg(ctx, quorl::r_a0), available = arg(ctx, quorl::r_a1), scratch = arg(ctx, quorl::r_a2);
  const uint32_t directory = stack_arg(rdram, ctx, 0);
  Frame frame(rdram, ctx, 0x30);
  set_v0(ctx, word(load_model_package(rdram, ctx, work, static_cast<int32_t>(available), scratch, directory)));
}

void loadWorldPackage(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t starts = arg(ctx, quorl::r_a0), ends = arg(ctx, quorl::r_a1), work = arg(ctx, quorl::r_a3);
  const int32_t packages = static_cast<int32_t>(arg(ctx, quorl::r_a2));
  const int32_t available = static_cast<int32_t>(stack_arg(rdram, ctx, 0));
  const uint32_t scratch = stack_arg(rdram, ctx, 1), directory = stack_arg(rdram, ctx, 3);
  Frame frame(rdram, ctx, 0x40);
  set_v0(ctx, word(load_world_package(rdram, ctx, starts, ends, packages, work, available, scratch, directory,
                                      frame(0x18))));
}

}  // namespace game::scene
