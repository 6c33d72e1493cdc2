#pragma once
// Synthetic packages for the tests of the package directory, the loaders and the level items.
//
// PackageBuilder writes an expanded package: the header of section offsets, the zone count, the
// zone records with their placements, the item records they reach, the object, model and part
// entries, and for the shared model package the slot map behind placement 0. build() gives the
// bytes with the offsets a test needs to reach or break single fields; compressed() gives the
// package as the cartridge holds it (an LZARI block of the test encoder, size word first).
//
//     PackageBuilder level;
//     level.zone({.corner1 = {-100, 0, -100}, .corner2 = {100, 50, 100}},
//                {{.x = 10, .y = 20, .record = {kItemType, 0, 0, 0}}});
//     level.object({.models = {{{.mesh_key = 0x40, .mesh_size = 24, .state_key = 0x10, .state_size = 16}}}});
//     const Package built = level.build();
//     mem.write_bytes(kScratchArea, built.bytes);
//
// Resource blocks go onto a CartridgeBuilder at their bases with put_block(), packages with
// put_package(); fake_rom_reads() puts a recorder at romDmaRead that copies from that image.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/cartridge.h"
#include "tests/support/game_world.h"

namespace gametest {

struct PackagePlacement {
  int16_t x = 0, height = 0, y = 0;
  uint16_t parameter = 0;
  // The item record in section 3, from its type byte on (padded to 4 bytes there).
  std::vector<uint8_t> record = {0, 0, 0, 0};
  // The section-3 offset of an entry() that this placement reaches in place of a record of its own.
  std::optional<uint32_t> entry = {};
};

struct PackageZone {
  std::array<int16_t, 3> corner1 = {-1000, 0, -1000};  // x, height, y
  std::array<int16_t, 3> corner2 = {1000, 100, 1000};
};

struct PackagePart {
  uint32_t mesh_key = 0, mesh_size = 8;
  uint32_t state_key = 0, state_size = 8;
  uint32_t texture_key = 0xFFFFFFFF, texture_size = 0;  // 0xFFFFFFFF: no texture block
};

// One level of detail: its parts.
using PackageModel = std::vector<PackagePart>;

struct PackageObject {
  // Entry +4..+14: x1, bottom, y1, x2, top, y2 (the loaders read the ground box, the level items
  // all six as the part's box).
  std::array<int16_t, 6> box = {-10, 0, -10, 10, 0, 10};
  std::vector<PackageModel> models = {};
};

// An expanded package and where its fields are.
struct Package {
  std::vector<uint8_t> bytes;
  std::array<uint32_t, 8> offsets{};  // the header: sections 0..6 and the end offset
  std::vector<uint32_t> records;      // per placement, its record's offset in section 3 (the
                                      // slot map's placement first)

  uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
  // Byte offsets (in the package) of entry i of a section.
  uint32_t zone(uint32_t i) const { return offsets[1] + 16 * i; }
  uint32_t placement(uint32_t i) const { return offsets[2] + 12 * i; }
  uint32_t record(uint32_t i) const { return offsets[3] + records.at(i); }
  uint32_t object(uint32_t i) const { return offsets[4] + 16 * i; }
  uint32_t model(uint32_t i) const { return offsets[5] + 4 * i; }
  uint32_t part(uint32_t i) const { return offsets[6] + 24 * i; }
  // Big-endian stores into the bytes, to break single fields.
  void put_u8(uint32_t at, uint8_t v) { bytes.at(at) = v; }
  void put_u16(uint32_t at, uint16_t v);
  void put_u32(uint32_t at, uint32_t v);
  uint32_t u32(uint32_t at) const;

  // The package as the cartridge holds it: the encoder's block, its first word the expanded size.
  std::vector<uint8_t> compressed() const;
};

class PackageBuilder {
 public:
  // A zone record with its placements, which follow those of the zones before it. Returns the
  // zone's number.
  int zone(const PackageZone& box, const std::vector<PackagePlacement>& placements = {});
  // An object with its models and their parts, laid out behind those of earlier objects. Returns
  // the object's index in the package.
  int object(const PackageObject& object);
  // An item record in section 3 that no placement owns (padded to 4 bytes): placements may share
  // it and records may point at it. Such records come first in section 3; returns its offset there.
  uint32_t entry(const std::vector<uint8_t>& record);
  // The model package's slot map: placement 0 (in no zone) reaches a record of one skipped
  // halfword and 263 object indices; slots not given hold 0xFFFF.
  PackageBuilder& slot_map(const std::vector<uint16_t>& objects);
  // Extra zero bytes at the end of a section (0..6), so its size is no multiple of its entries; a
  // multiple of 4 keeps the later sections aligned as the game reads them.
  PackageBuilder& pad(int section, uint32_t bytes);

  Package build() const;

 private:
  std::vector<PackageZone> zones_;
  std::vector<std::vector<PackagePlacement>> placements_;
  std::vector<PackageObject> objects_;
  std::vector<uint8_t> entries_;
  bool has_slot_map_ = false;
  std::vector<uint16_t> slot_map_;
  std::array<uint32_t, 7> pad_{};
};

enum class Block { kTexture, kMesh, kState };

// Cartridge offset of a resource block: its base (0xB0102C70 texture, 0xB03013F0 mesh, 0xB02F8070
// state) + key, less the cartridge bus address 0xB0000000.
uint32_t block_offset(Block kind, uint32_t key);
// Writes the display list (two words per command, big-endian) at the block's place.
void put_block(testsupport::CartridgeBuilder& cart, Block kind, uint32_t key, const std::vector<uint32_t>& words);

// The cartridge bus range of a package put on the image, as the game's tables give it: its first
// byte and the address behind its stream, so that the end less the start is the stream's length,
// which the loaders hand the decoder. The block is padded to an even length, so that the loaders'
// even-length read stays inside it.
struct PackageRange {
  uint32_t start, end;
};
PackageRange put_package(testsupport::CartridgeBuilder& cart, uint32_t offset, const Package& package);

// A recorder at romDmaRead (a0 cartridge bus address, a1 console destination, a2 byte count) that
// copies the bytes from the image, which must outlive the test's calls.
Recorder& fake_rom_reads(const testsupport::CartridgeBuilder& cart);

}  // namespace gametest
