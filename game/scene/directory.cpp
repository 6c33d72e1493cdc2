// The package directory: the descriptors of the expanded packages and the three lists that
// collect each resource block once, with its size and its offset in the list's block area.
#include <cstdio>
#include <string>

#include "game/console_call.h"
#include "game/scene/contract.h"
#include "game/scene/packages.h"
#include "game/weapons/contract.h"

namespace game::scene {

namespace {

namespace dir = package_directory;
namespace desc = package_descriptor;
namespace pkg = package;

uint32_t arg(const quorl_context* ctx, int reg) { return quorl::arg_u32(ctx, reg); }
uint32_t word(int32_t v) { return static_cast<uint32_t>(v); }

// The count word sits at `offset` and the entries start 4 bytes after it, so one set of helpers
// serves all three lists.
struct List {
  uint32_t offset;  // in the directory
  // Counted in entries, not bytes; add compares the count with it before it writes.
  int32_t capacity;
  uint32_t total;  // the total word's offset
};
constexpr List kStates{dir::kStateList, dir::kStateCapacity, dir::kStateTotal};
constexpr List kTextures{dir::kTextureList, dir::kTextureCapacity, dir::kTextureTotal};
constexpr List kMeshes{dir::kMeshList, dir::kMeshCapacity, dir::kMeshTotal};

// The 4 steps over the count word. The index is not checked here: readers keep it below the count,
// and add uses the count itself to reach the slot after the last entry.
uint32_t entry(uint32_t directory, const List& list, int32_t i) {
  return directory + list.offset + 4 + dir::kEntryBytes * static_cast<uint32_t>(i);
}

// The entry with the key, or -1.
int32_t find(const uint8_t* rdram, uint32_t directory, const List& list, uint32_t key) {
  // Read as signed, so a zero or negative count runs no iteration and gives -1.
  const int32_t count = rds32(rdram, directory + list.offset);
  for (int32_t i = 0; i < count; ++i) {
    if (rd32(rdram, entry(directory, list, i) + dir::kEntryKey) == key) return i;
  }
  return -1;
}

// A missing key gives 0, which is also the offset of the list's first block, so the result alone
// does not tell the two apart. The offset word means something only after lay_out has stored it.
uint32_t find_offset(const uint8_t* rdram, uint32_t directory, const List& list, uint32_t key) {
  const int32_t i = find(rdram, directory, list, key);
  return i < 0 ? 0 : rd32(rdram, entry(directory, list, i) + dir::kEntryOffset);
}

// 0, or -1 when the key is new and the list is full.
int32_t add(uint8_t* rdram, uint32_t directory, const List& list, uint32_t key, uint32_t size) {
  // Tested before the capacity, so a key already listed succeeds even when the list is full. The
  // entry keeps the size it was first added with; the new size is ignored.
  if (find(rdram, directory, list, key) >= 0) return 0;
  const int32_t count = rds32(rdram, directory + list.offset);
  if (count >= list.capacity) return -1;
  const uint32_t e = entry(directory, list, count);
  wr32(rdram, e + dir::kEntryKey, key);
  wr32(rdram, e + dir::kEntrySize, size);
  // The old count named the slot just filled, so the count grows by one only now. The entry's
  // offset word is left alone until lay_out runs.
  wr32(rdram, directory + list.offset, word(count + 1));
  return 0;
}

// The offsets of the list's blocks and their total. Worked in 64 bits: the stored words are the
// low halves, as the game's 32-bit sums leave them, and the result is the true total.
int64_t lay_out(uint8_t* rdram, uint32_t directory, const List& list, bool store) {
  const int32_t count = rds32(rdram, directory + list.offset);
  int64_t total = 0;
  // An empty list has no entry 0 to read or mark, and its total is 0.
  if (count > 0) {
    if (store) wr32(rdram, entry(directory, list, 0) + dir::kEntryOffset, 0);
    // The running sum is the end of the last placed block, before rounding.
    int64_t sum = rds32(rdram, entry(directory, list, 0) + dir::kEntrySize);
    for (int32_t i = 1; i < count; ++i) {
      // Each block starts at the next multiple of 8. Sizes 13, 8 and 3 get offsets 0, 16 and 24;
      // the sum ends at 27 and the total rounds up to 32.
      const int64_t offset = (sum + 7) & ~int64_t{7};
      if (store) wr32(rdram, entry(directory, list, i) + dir::kEntryOffset, static_cast<uint32_t>(offset));
      sum = offset + rds32(rdram, entry(directory, list, i) + dir::kEntrySize);
    }
    total = (sum + 7) & ~int64_t{7};
  }
  // Without `store` the directory is left untouched and only the 64-bit total comes back.
  if (store) wr32(rdram, directory + list.total, static_cast<uint32_t>(total));
  return total;
}

// A kind that is neither texture nor mesh selects the state list.
const List& list_of(BlockKind kind) {
  return kind == BlockKind::kTexture ? kTextures : kind == BlockKind::kMesh ? kMeshes : kStates;
}

// Register form of the search: directory in a0, key in a1, offset or 0 in v0.
void find_block(uint8_t* rdram, quorl_context* ctx, const List& list) {
  set_v0(ctx, find_offset(rdram, arg(ctx, quorl::r_a0), list, arg(ctx, quorl::r_a1)));
}

// Register form of add: directory in a0, key in a1, size in a2. A full list puts 0xFFFFFFFF, the
// word form of -1, in v0.
void add_block(uint8_t* rdram, quorl_context* ctx, const List& list) {
  set_v0(ctx, word(add(rdram, arg(ctx, quorl::r_a0), list, arg(ctx, quorl::r_a1), arg(ctx, quorl::r_a2))));
}

// The parts of one model of the package through registerModelPart; 0, or -1 at the first failure.
int32_t register_model(uint8_t* rdram, quorl_context* ctx, uint32_t directory, uint32_t descriptor, uint32_t m) {
  const uint32_t model = rd32(rdram, descriptor + desc::kModels) + pkg::kModelBytes * m;
  const uint32_t parts = rd8(rdram, model + pkg::kModelPartCount);
  const uint32_t first = rd16(rdram, model + pkg::kModelFirstPart);
  // Part numbers count through the whole package, not within the model: first part 10 with 3 parts
  // registers 10, 11 and 12. A model with no parts succeeds.
  for (uint32_t k = 0; k < parts; ++k) {
    // The call returns an unsigned word, so it is cast before the comparison with -1. Blocks
    // registered before a failure stay in their lists.
    if (static_cast<int32_t>(call(rdram, ctx, kRegisterModelPart, {directory, descriptor, first + k})) == -1) {
      return -1;
    }
  }
  return 0;
}

// The same walk one level up: the object holds a first model number and a count, both indexing the
// package's model table. The first failing part ends the whole walk with -1.
int32_t register_object(uint8_t* rdram, quorl_context* ctx, uint32_t directory, uint32_t descriptor, uint32_t o) {
  const uint32_t object = rd32(rdram, descriptor + desc::kObjects) + pkg::kObjectBytes * o;
  const uint32_t models = rd8(rdram, object + pkg::kObjectModelCount);
  const uint32_t first = rd16(rdram, object + pkg::kObjectFirstModel);
  for (uint32_t j = 0; j < models; ++j) {
    if (register_model(rdram, ctx, directory, descriptor, first + j) == -1) return -1;
  }
  return 0;
}

void add_to(uint8_t* rdram, uint32_t a, int32_t v) { wr32(rdram, a, word(rds32(rdram, a) + v)); }

// The package's object, model and part counts added to the directory's totals.
void add_totals(uint8_t* rdram, uint32_t directory, uint32_t descriptor) {
  add_to(rdram, directory + dir::kObjectTotal, rds32(rdram, descriptor + desc::kObjectCount));
  add_to(rdram, directory + dir::kModelTotal, rds32(rdram, descriptor + desc::kModelCount));
  add_to(rdram, directory + dir::kPartTotal, rds32(rdram, descriptor + desc::kPartCount));
}

}  // namespace

// Run this after the last add: an entry added later would have no offset and would be missing from
// the total. Each list has its own block area, so each starts again at offset 0.
void lay_out_block_lists(uint8_t* rdram, uint32_t directory) {
  lay_out(rdram, directory, kTextures, true);
  lay_out(rdram, directory, kMeshes, true);
  lay_out(rdram, directory, kStates, true);
}

// Measures the area without storing anything. The result is not cut to 32 bits, so a caller can
// compare it with the room it has even when the stored total would have wrapped.
int64_t block_area_bytes(uint8_t* rdram, uint32_t directory, BlockKind kind) {
  return lay_out(rdram, directory, list_of(kind), false);
}

int32_t block_count(const uint8_t* rdram, uint32_t directory, BlockKind kind) {
  return rds32(rdram, directory + list_of(kind).offset);
}

// The index is not checked: keep it from 0 to block_count - 1. The offset is meaningful only once
// the lists have been laid out.
BlockEntry block_entry(const uint8_t* rdram, uint32_t directory, BlockKind kind, int32_t i) {
  const uint32_t e = entry(directory, list_of(kind), i);
  return {rd32(rdram, e + dir::kEntryKey), rds32(rdram, e + dir::kEntrySize), rd32(rdram, e + dir::kEntryOffset)};
}

uint32_t find_block(const uint8_t* rdram, uint32_t directory, BlockKind kind, uint32_t key) {
  return find_offset(rdram, directory, list_of(kind), key);
}

namespace {
// Holds one line only: a new refusal replaces the last, and relocate_package does not clear it
// when a package passes.
std::string g_refusal;
}  // namespace

void refuse_load(const std::string& line) {
  g_refusal = line;
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Empty until the first refusal. The reference follows later refusals, so copy the string to keep
// a particular one.
const std::string& last_load_refusal() { return g_refusal; }

void findTextureBlock(uint8_t* rdram, quorl_context* ctx) { find_block(rdram, ctx, kTextures); }
void findMeshBlock(uint8_t* rdram, quorl_context* ctx) { find_block(rdram, ctx, kMeshes); }
void findStateBlock(uint8_t* rdram, quorl_context* ctx) { find_block(rdram, ctx, kStates); }
void addMeshBlock(uint8_t* rdram, quorl_context* ctx) { add_block(rdram, ctx, kMeshes); }
void addStateBlock(uint8_t* rdram, quorl_context* ctx) { add_block(rdram, ctx, kStates); }
void addTextureBlock(uint8_t* rdram, quorl_context* ctx) { add_block(rdram, ctx, kTextures); }

// Takes the directory, the descriptor and a package-wide part number in a0 to a2. It adds the
// part's mesh, state and texture blocks in that order and returns 0, or -1 once one of the lists
// is full.
void registerModelPart(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t directory = arg(ctx, quorl::r_a0);
  const uint32_t part = rd32(rdram, arg(ctx, quorl::r_a1) + desc::kParts) + pkg::kPartBytes * arg(ctx, quorl::r_a2);
  int32_t result = add(rdram, directory, kMeshes, rd32(rdram, part + pkg::kPartMeshKey),
                       rd32(rdram, part + pkg::kPartMeshSize));
  // A later list is tried only if the earlier add succeeded. When the state list is full, the mesh
  // entry just added remains.
  if (result == 0) {
    result = add(rdram, directory, kStates, rd32(rdram, part + pkg::kPartStateKey),
                 rd32(rdram, part + pkg::kPartStateSize));
  }
  const uint32_t texture = rd32(rdram, part + pkg::kPartTextureKey);
  // The no-texture marker must not enter the list as a key, or it would take an entry and space in
  // the texture area.
  if (result == 0 && texture != pkg::kNoTexture) {
    result = add(rdram, directory, kTextures, texture, rd32(rdram, part + pkg::kPartTextureSize));
  }
  set_v0(ctx, word(result));
}

void registerModelParts(uint8_t* rdram, quorl_context* ctx) {
  // Read before the nested calls, which pass their own arguments through the same registers.
  const uint32_t directory = arg(ctx, quorl::r_a0), descriptor = arg(ctx, quorl::r_a1), m = arg(ctx, quorl::r_a2);
  Frame frame(rdram, ctx, 0x28);
  set_v0(ctx, word(register_model(rdram, ctx, directory, descriptor, m)));
}

void registerObjectParts(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t directory = arg(ctx, quorl::r_a0), descriptor = arg(ctx, quorl::r_a1), o = arg(ctx, quorl::r_a2);
  Frame frame(rdram, ctx, 0x30);
  set_v0(ctx, word(register_object(rdram, ctx, directory, descriptor, o)));
}

// Package by package, this sums the item slots the zones need, registers every object's blocks and
// adds the counts to the totals; the lists are laid out once at the end. A full list ends the
// build with -1 in v0, before any layout.
void buildLevelDirectory(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t directory = arg(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x48);
  const int32_t packages = rds32(rdram, directory + dir::kPackageCount);
  const uint32_t descriptors = rd32(rdram, directory + dir::kDescriptors);
  for (int32_t p = 0; p < packages; ++p) {
    const uint32_t descriptor = descriptors + desc::kBytes * static_cast<uint32_t>(p);
    // The descriptor holds the address of the zone count, not the count, hence the two reads.
    const int32_t zones = rds32(rdram, rd32(rdram, descriptor + desc::kZoneCountWord));
    // The directory keeps the largest zone count of its packages: starting from 0, packages with
    // 3, 7 and 5 zones leave 7.
    if (rds32(rdram, directory + dir::kZoneCount) < zones) wr32(rdram, directory + dir::kZoneCount, word(zones));
    for (int32_t z = 0; z < zones; ++z) {
      const uint32_t zone = rd32(rdram, descriptor + desc::kZones) + pkg::kZoneBytes * static_cast<uint32_t>(z);
      const uint32_t first = rd16(rdram, zone + pkg::kZoneFirstPlacement);
      // The end is exclusive: first placement 4 with a count of 3 visits 4, 5 and 6.
      const uint32_t end = first + rd16(rdram, zone + pkg::kZonePlacementCount);
      for (uint32_t k = first; k < end; ++k) {
        const uint32_t placement = rd32(rdram, descriptor + desc::kPlacements) + pkg::kPlacementBytes * k;
        // A placement stores its record as an offset into the record section, so the section's
        // address is added.
        const uint32_t item = rd32(rdram, descriptor + desc::kRecords) + rd32(rdram, placement + pkg::kPlacementRecord);
        const int32_t needed =
            static_cast<int32_t>(call(rdram, ctx, weapons::kItemTakesZoneSlot, {item, directory, word(p)}));
        // Zone z of every package adds to the same word, while the item slot total below sums over
        // all zones.
        add_to(rdram, directory + dir::kZoneSlotsNeeded + 4 * static_cast<uint32_t>(z), needed);
        add_to(rdram, directory + dir::kItemSlotTotal, needed);
      }
    }
    const int32_t objects = rds32(rdram, descriptor + desc::kObjectCount);
    for (int32_t o = 0; o < objects; ++o) {
      if (register_object(rdram, ctx, directory, descriptor, word(o)) == -1) {
        set_v0(ctx, word(-1));
        return;
      }
    }
    // Reached only when all the package's objects are registered, so a package that fails is not
    // in the totals.
    add_totals(rdram, directory, descriptor);
  }
  // This waits for the last package because the packages share the lists, and a block's offset
  // depends on the sizes of all entries before it.
  lay_out_block_lists(rdram, directory);
  set_v0(ctx, 0);
}

// Uses the first descriptor only, and registers the objects named by the package's slot map
// instead of all its objects.
void buildModelDirectory(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t directory = arg(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x38);
  const uint32_t descriptor = rd32(rdram, directory + dir::kDescriptors);
  // The map lies in the record of placement 0, kSlotMapSkip bytes in. The has_slot_map check in
  // relocate_package makes sure that this placement exists and that kSlotMapBytes fit after its
  // record offset.
  const uint32_t map = rd32(rdram, descriptor + desc::kRecords) +
                       rd32(rdram, rd32(rdram, descriptor + desc::kPlacements) + pkg::kPlacementRecord) +
                       pkg::kSlotMapSkip;
  for (uint32_t s = 0; s < static_cast<uint32_t>(kModelSlotMapSlots); ++s) {
    const uint16_t object = rd16(rdram, map + 2 * s);
    // A slot is passed over when its word in the model table is already non-zero or when the map
    // names no object for it.
    if (rds32(rdram, kModelTable + 4 * s) != 0 || object == pkg::kNoObject) continue;
    if (register_object(rdram, ctx, directory, descriptor, object) == -1) {
      set_v0(ctx, word(-1));
      return;
    }
  }
  // These are the package's full counts, including objects that the loop skipped.
  add_totals(rdram, directory, descriptor);
  lay_out_block_lists(rdram, directory);
  set_v0(ctx, 0);
}

// ---- relocation ---------------------------------------------------------------------------------

namespace {

// The fields of an expanded package that readers rely on, each checked against the package.
class PackageCheck {
 public:
  // Call header() first: it fills offsets_, which the other checks use to find their sections.
  // Each check returns false after reporting the first problem it meets.
  PackageCheck(const uint8_t* rdram, uint32_t package, uint32_t size, int index)
      : rdram_(rdram), package_(package), size_(size), index_(index) {}

  bool header() {
    // Tested before the offset words are read from the header.
    if (size_ < pkg::kHeaderBytes) {
      return refuse("header of %u bytes outside the expanded size 0x%X", pkg::kHeaderBytes, size_);
    }
    // There is one more offset than there are sections; the last one is the end, so section k runs
    // from offset k up to offset k + 1.
    for (int k = 0; k <= pkg::kSections; ++k) offsets_[k] = rd32(rdram_, package_ + 4 * static_cast<uint32_t>(k));
    for (int k = 1; k <= pkg::kSections; ++k) {
      // Ascending offsets keep the unsigned subtraction in bytes() from wrapping. Equal offsets
      // pass and make an empty section.
      if (offsets_[k] < offsets_[k - 1]) {
        return refuse("section %d offset 0x%X below section %d offset 0x%X", k, offsets_[k], k - 1, offsets_[k - 1]);
      }
    }
    // With the offsets in ascending order, testing the last one bounds them all.
    if (offsets_[pkg::kSections] > size_) {
      return refuse("end offset 0x%X outside the expanded size 0x%X", offsets_[pkg::kSections], size_);
    }
    return true;
  }

  bool zones() {
    if (bytes(pkg::kZoneCountSection) < 4) return refuse("zone count word outside section 0");
    const uint32_t zones = rd32(rdram_, section(pkg::kZoneCountSection));
    // The unsigned comparison also catches negative counts: 0xFFFFFFFF is above the limit and is
    // reported as -1.
    if (zones > static_cast<uint32_t>(pkg::kMaxZones)) {
      return refuse("zone count %d above %d", static_cast<int32_t>(zones), pkg::kMaxZones);
    }
    // The division rounds down, so a partial record at the end of the section does not count.
    if (zones > bytes(pkg::kZoneSection) / pkg::kZoneBytes) {
      return refuse("zone count %u outside section 1 (%u zone records)", zones, bytes(pkg::kZoneSection) / pkg::kZoneBytes);
    }
    const uint32_t placements = count(pkg::kPlacementSection, pkg::kPlacementBytes);
    for (uint32_t z = 0; z < zones; ++z) {
      const uint32_t zone = section(pkg::kZoneSection) + pkg::kZoneBytes * z;
      const uint32_t first = rd16(rdram_, zone + pkg::kZoneFirstPlacement);
      // Both values are 16-bit, so the sum is at most 131070 and cannot wrap.
      const uint32_t end = first + rd16(rdram_, zone + pkg::kZonePlacementCount);
      // The end is exclusive and may equal the placement count: first 5 with 3 placements needs at
      // least 8 in the section. buildLevelDirectory walks the same range without checking it
      // again.
      if (end > placements) {
        return refuse("zone %u placements %u..%u outside section 2 (%u placements)", z, first, end, placements);
      }
    }
    return true;
  }

  bool placements(bool has_slot_map) {
    const uint32_t placements = count(pkg::kPlacementSection, pkg::kPlacementBytes);
    const uint32_t records = bytes(pkg::kRecordSection);
    for (uint32_t k = 0; k < placements; ++k) {
      const uint32_t offset = record_offset(k);
      // An offset equal to the section's size is already outside. An empty record section
      // therefore refuses any placement.
      if (offset >= records) return refuse("placement %u record offset 0x%X outside section 3", k, offset);
    }
    if (!has_slot_map) return true;
    if (placements == 0) return refuse("no placement 0 for the model slot map");
    const uint32_t map = record_offset(0);
    // The loop above has shown that the map offset is below the section size, so the subtraction
    // cannot wrap. A map at 0x100 in a section of 0x180 bytes has 0x80 bytes left.
    if (pkg::kSlotMapBytes > records - map) return refuse("model slot map at record offset 0x%X outside section 3", map);
    return true;
  }

  bool objects_and_models() {
    const uint32_t models = count(pkg::kModelSection, pkg::kModelBytes);
    for (uint32_t o = 0; o < count(pkg::kObjectSection, pkg::kObjectBytes); ++o) {
      const uint32_t object = section(pkg::kObjectSection) + pkg::kObjectBytes * o;
      const uint32_t first = rd16(rdram_, object + pkg::kObjectFirstModel);
      const uint32_t end = first + rd8(rdram_, object + pkg::kObjectModelCount);
      // An object with no models still needs a first model number no higher than the model count.
      if (end > models) return refuse("object %u models %u..%u outside section 5 (%u models)", o, first, end, models);
    }
    const uint32_t parts = count(pkg::kPartSection, pkg::kPartBytes);
    // Covers every model in the section, including those no object refers to, so register_model
    // can walk a model's parts without a range check.
    for (uint32_t m = 0; m < models; ++m) {
      const uint32_t model = section(pkg::kModelSection) + pkg::kModelBytes * m;
      const uint32_t first = rd16(rdram_, model + pkg::kModelFirstPart);
      const uint32_t end = first + rd8(rdram_, model + pkg::kModelPartCount);
      if (end > parts) return refuse("model %u parts %u..%u outside section 6 (%u parts)", m, first, end, parts);
    }
    return true;
  }

  bool parts() {
    for (uint32_t q = 0; q < count(pkg::kPartSection, pkg::kPartBytes); ++q) {
      const uint32_t part = section(pkg::kPartSection) + pkg::kPartBytes * q;
      const bool textured = rd32(rdram_, part + pkg::kPartTextureKey) != pkg::kNoTexture;
      for (const auto& [field, name] : {std::pair{pkg::kPartMeshSize, "mesh"}, std::pair{pkg::kPartStateSize, "state"},
                                        std::pair{pkg::kPartTextureSize, "texture"}}) {
        // A part without a texture never enters the texture list, so its texture size is not
        // judged.
        if (field == pkg::kPartTextureSize && !textured) continue;
        const int32_t size = rds32(rdram_, part + field);
        // lay_out reads sizes as signed, so a negative one would pull the following offsets back
        // over earlier blocks. Zero is accepted.
        if (size < 0) return refuse("part %u %s block size %d negative", q, name, size);
      }
    }
    return true;
  }

  uint32_t offset(int k) const { return offsets_[k]; }

 private:
  uint32_t section(int k) const { return package_ + offsets_[k]; }
  // Reads the next offset as well, so k must stay below kSections; offset() can also take
  // kSections itself, for the end.
  uint32_t bytes(int k) const { return offsets_[k + 1] - offsets_[k]; }
  uint32_t count(int k, uint32_t entry_bytes) const { return bytes(k) / entry_bytes; }
  uint32_t record_offset(uint32_t k) const {
    return rd32(rdram_, section(pkg::kPlacementSection) + pkg::kPlacementBytes * k + pkg::kPlacementRecord);
  }

  // Returns false so that a check can report and fail in one statement. Text longer than the
  // buffer is cut off by snprintf.
  template <typename... A>
  bool refuse(const char* format, A... values) const {
    char what[160];
    std::snprintf(what, sizeof what, format, values...);
    refuse_load("package " + std::to_string(index_) + ": " + what + "; the package is not loaded");
    return false;
  }
  // A message without values picks this overload ahead of the template and is passed as data, so a
  // percent sign in it is not read as a format.
  bool refuse(const char* what) const { return refuse("%s", what); }

  const uint8_t* rdram_;
  uint32_t package_, size_;
  int index_;
  uint32_t offsets_[pkg::kSections + 1] = {};
};

}  // namespace

int relocate_package(uint8_t* rdram, uint32_t package, uint32_t expanded_size, uint32_t descriptor, int index,
                     bool has_slot_map) {
  PackageCheck check(rdram, package, expanded_size, index);
  // The header check comes first because the others depend on it. The chain stops at the first
  // failure, so one line is reported and the descriptor is not written at all.
  if (!check.header() || !check.zones() || !check.placements(has_slot_map) || !check.objects_and_models() ||
      !check.parts()) {
    return -1;
  }
  auto at_section = [&](int k) { return package + check.offset(k); };
  auto entries = [&](int k, uint32_t entry_bytes) { return (check.offset(k + 1) - check.offset(k)) / entry_bytes; };
  // Stores the address of the zone count, which buildLevelDirectory then reads through.
  wr32(rdram, descriptor + desc::kZoneCountWord, at_section(pkg::kZoneCountSection));
  wr32(rdram, descriptor + desc::kZones, at_section(pkg::kZoneSection));
  wr32(rdram, descriptor + desc::kPlacements, at_section(pkg::kPlacementSection));
  wr32(rdram, descriptor + desc::kPlacementCount, entries(pkg::kPlacementSection, pkg::kPlacementBytes));
  wr32(rdram, descriptor + desc::kRecords, at_section(pkg::kRecordSection));
  wr32(rdram, descriptor + desc::kObjects, at_section(pkg::kObjectSection));
  wr32(rdram, descriptor + desc::kObjectCount, entries(pkg::kObjectSection, pkg::kObjectBytes));
  wr32(rdram, descriptor + desc::kModels, at_section(pkg::kModelSection));
  wr32(rdram, descriptor + desc::kModelCount, entries(pkg::kModelSection, pkg::kModelBytes));
  wr32(rdram, descriptor + desc::kParts, at_section(pkg::kPartSection));
  wr32(rdram, descriptor + desc::kPartCount, entries(pkg::kPartSection, pkg::kPartBytes));
  // Each running total: the previous package's running total plus its count.
  const uint32_t previous = descriptor - desc::kBytes;
  // If packages 0 and 1 have 12 and 5 objects, the object words of packages 0, 1 and 2 become 0,
  // 12 and 17. The descriptors must lie next to each other and be filled in index order, because
  // each reads the one below it.
  for (const auto& [before, count] : {std::pair{desc::kObjectsBefore, desc::kObjectCount},
                                      std::pair{desc::kModelsBefore, desc::kModelCount},
                                      std::pair{desc::kPartsBefore, desc::kPartCount}}) {
    // Index 0 has no descriptor below it, so its running totals start at 0 without a read.
    wr32(rdram, descriptor + before,
         index == 0 ? 0 : rd32(rdram, previous + before) + rd32(rdram, previous + count));
  }
  return 0;
}

}  // namespace game::scene
