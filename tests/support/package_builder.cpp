/*
 * Gathers zones, placements, objects and shared item records in vectors, then turns them into a
 * package image: seven big-endian section buffers joined behind a header of offsets. Entries refer
 * to one another by index or section offset, so build() numbers the placements, models and parts
 * while it walks the builder's lists in the order they were added. The resulting bytes can be
 * altered in place, or compressed and put on a cartridge image. The functions at the end place
 * that data on the image and answer the game's cartridge reads from it.
 */
#include "tests/support/package_builder.h"

#include <stdexcept>

#include "runtime/quorl.h"
#include "tests/support/lzari_codec.h"

namespace gametest {

namespace {

constexpr uint32_t kRomDmaRead = 0x8009ED00;
constexpr uint32_t kCartridgeBus = 0xB0000000;
constexpr uint32_t kSlotMapSlots = 263;

void u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void u32(std::vector<uint8_t>& out, uint32_t v) {
  u16(out, static_cast<uint16_t>(v >> 16));
  u16(out, static_cast<uint16_t>(v));
}
void s16(std::vector<uint8_t>& out, int16_t v) { u16(out, static_cast<uint16_t>(v)); }
// Counts and indices are checked rather than cut: 65,536 would otherwise be stored as 0, and the
// entry would silently point at the wrong place.
uint16_t narrow16(size_t v) {
  if (v > 0xFFFF) throw std::length_error("package index beyond 16 bits");
  return static_cast<uint16_t>(v);
}
uint8_t narrow8(size_t v) {
  if (v > 0xFF) throw std::length_error("package count beyond 8 bits");
  return static_cast<uint8_t>(v);
}

}  // namespace

// Overwrites bytes already present and never grows the package; at() throws std::out_of_range for
// an offset past the end.
void Package::put_u16(uint32_t at, uint16_t v) {
  bytes.at(at) = static_cast<uint8_t>(v >> 8);
  bytes.at(at + 1) = static_cast<uint8_t>(v);
}

void Package::put_u32(uint32_t at, uint32_t v) {
  put_u16(at, static_cast<uint16_t>(v >> 16));
  put_u16(at + 2, static_cast<uint16_t>(v));
}

uint32_t Package::u32(uint32_t at) const {
  return static_cast<uint32_t>(bytes.at(at)) << 24 | static_cast<uint32_t>(bytes.at(at + 1)) << 16 |
         static_cast<uint32_t>(bytes.at(at + 2)) << 8 | bytes.at(at + 3);
}

std::vector<uint8_t> Package::compressed() const { return lzaritest::compress(bytes); }

// Both vectors grow together, so index z names the same zone in each; build() relies on that.
int PackageBuilder::zone(const PackageZone& box, const std::vector<PackagePlacement>& placements) {
  zones_.push_back(box);
  placements_.push_back(placements);
  return static_cast<int>(zones_.size()) - 1;
}

int PackageBuilder::object(const PackageObject& object) {
  objects_.push_back(object);
  return static_cast<int>(objects_.size()) - 1;
}

uint32_t PackageBuilder::entry(const std::vector<uint8_t>& record) {
  const uint32_t at = static_cast<uint32_t>(entries_.size());
  entries_.insert(entries_.end(), record.begin(), record.end());
  while (entries_.size() % 4 != 0) entries_.push_back(0);
  return at;
}

// Calling this again replaces the earlier map rather than adding to it.
PackageBuilder& PackageBuilder::slot_map(const std::vector<uint16_t>& objects) {
  if (objects.size() > kSlotMapSlots) throw std::length_error("the slot map has 263 slots");
  has_slot_map_ = true;
  slot_map_ = objects;
  slot_map_.resize(kSlotMapSlots, 0xFFFF);
  return *this;
}

PackageBuilder& PackageBuilder::pad(int section, uint32_t bytes) {
  pad_.at(static_cast<size_t>(section)) = bytes;
  return *this;
}

Package PackageBuilder::build() const {
  // Placements in section order: the slot map's first, then each zone's.
  std::vector<PackagePlacement> placements;
  // The map has to go in before the zones' placements to be number 0, which moves the first zone's
  // placements on to 1. Its record is 2 + 263 * 2 = 528 bytes, already a multiple of 4.
  if (has_slot_map_) {
    PackagePlacement map;
    map.record.clear();
    u16(map.record, 0);
    for (uint16_t o : slot_map_) u16(map.record, o);
    placements.push_back(map);
  }
  std::vector<std::pair<uint16_t, uint16_t>> zone_ranges;  // count, first
  for (const auto& list : placements_) {
    // The first index is the list's size before this zone's placements are appended, so this line
    // must precede the insert. With a slot map and zones of two and three placements, the pairs
    // are (2, 1) and (3, 3).
    zone_ranges.emplace_back(narrow16(list.size()), narrow16(placements.size()));
    placements.insert(placements.end(), list.begin(), list.end());
  }

  std::array<std::vector<uint8_t>, 7> sections;
  u32(sections[0], static_cast<uint32_t>(zones_.size()));
  for (size_t z = 0; z < zones_.size(); ++z) {
    u16(sections[1], zone_ranges[z].first);
    u16(sections[1], zone_ranges[z].second);
    for (int16_t v : zones_[z].corner1) s16(sections[1], v);
    for (int16_t v : zones_[z].corner2) s16(sections[1], v);
  }
  Package out;
  // The shared records are copied in ahead of the placements' own, so the offsets entry() handed
  // out hold in the finished section without adjustment.
  sections[3] = entries_;
  for (const PackagePlacement& p : placements) {
    uint32_t at = static_cast<uint32_t>(sections[3].size());
    if (p.entry) {
      // An offset equal to the shared records' total size is refused too, since the first
      // placement-owned record would start there.
      if (*p.entry >= entries_.size()) throw std::out_of_range("placement of an entry the builder has not got");
      at = *p.entry;
    } else {
      sections[3].insert(sections[3].end(), p.record.begin(), p.record.end());
      while (sections[3].size() % 4 != 0) sections[3].push_back(0);
    }
    out.records.push_back(at);
    s16(sections[2], p.x);
    s16(sections[2], p.height);
    s16(sections[2], p.y);
    u16(sections[2], p.parameter);
    u32(sections[2], at);
  }
  // Both counters run across all objects, not per object. Each entry stores the counter before its
  // own children are counted, which makes it the index of the first child: objects with two models
  // and one model store 0 and 2.
  size_t models = 0, parts = 0;
  for (const PackageObject& object : objects_) {
    sections[4].push_back(narrow8(object.models.size()));
    sections[4].push_back(0);
    u16(sections[4], narrow16(models));
    for (int16_t v : object.box) s16(sections[4], v);
    for (const PackageModel& model : object.models) {
      sections[5].push_back(narrow8(model.size()));
      sections[5].push_back(0);
      u16(sections[5], narrow16(parts));
      ++models;
      for (const PackagePart& part : model) {
        for (uint32_t v : {part.mesh_key, part.mesh_size, part.state_key, part.state_size, part.texture_key,
                           part.texture_size}) {
          u32(sections[6], v);
        }
        ++parts;
      }
    }
  }

  // The header's eight 4-byte offsets take the first 32 bytes. A builder with nothing added has
  // only the zone count after them, so the offsets are 32 and then seven times 36.
  uint32_t offset = 32;
  for (size_t k = 0; k < sections.size(); ++k) {
    // Padding is added before the offset moves on, so the sections behind it shift with it and the
    // header stays consistent with the bytes.
    sections[k].resize(sections[k].size() + pad_[k], 0);
    out.offsets[k] = offset;
    offset += static_cast<uint32_t>(sections[k].size());
  }
  out.offsets[7] = offset;
  for (uint32_t o : out.offsets) u32(out.bytes, o);
  for (const auto& s : sections) out.bytes.insert(out.bytes.end(), s.begin(), s.end());
  return out;
}

// A mesh key of 0x40 gives 0xB0301430 on the bus and so offset 0x301430 in the image.
uint32_t block_offset(Block kind, uint32_t key) {
  const uint32_t base = kind == Block::kTexture ? 0xB0102C70 : kind == Block::kMesh ? 0xB03013F0 : 0xB02F8070;
  return base + key - kCartridgeBus;
}

void put_block(testsupport::CartridgeBuilder& cart, Block kind, uint32_t key, const std::vector<uint32_t>& words) {
  uint32_t at = block_offset(kind, key);
  for (uint32_t w : words) {
    cart.put_u32(at, w);
    at += 4;
  }
}

PackageRange put_package(testsupport::CartridgeBuilder& cart, uint32_t offset, const Package& package) {
  std::vector<uint8_t> block = package.compressed();
  // The end is taken before the padding byte is added. A block of 101 bytes at offset 0x1000 ends
  // at 0xB0001065, though 102 bytes are stored.
  const uint32_t end = kCartridgeBus + offset + static_cast<uint32_t>(block.size());
  if (block.size() % 2 != 0) block.push_back(0);  // the loaders read an even number of bytes
  cart.put(offset, block);
  return {kCartridgeBus + offset, end};
}

Recorder& fake_rom_reads(const testsupport::CartridgeBuilder& cart) {
  return GameWorld::fake(kRomDmaRead, "romDmaRead").does([&cart](uint8_t* rdram, quorl_context* ctx) {
    const uint32_t rom = quorl::arg_u32(ctx, quorl::r_a0) - kCartridgeBus;
    const uint32_t count = quorl::arg_u32(ctx, quorl::r_a2);
    // An address below the bus base wraps to a huge offset and fails the first test. Comparing the
    // count with what remains avoids a sum that could overflow. A bad read marks the test as
    // failed and copies nothing, but the game code carries on.
    if (rom > cart.bytes().size() || count > cart.bytes().size() - rom) {
      ADD_FAILURE() << "romDmaRead outside the cartridge: offset 0x" << std::hex << rom << ", 0x" << count
                    << " bytes";
      return;
    }
    quorl::copy_to_console(rdram, quorl::sign_extend32(quorl::arg_u32(ctx, quorl::r_a1)), cart.bytes().data() + rom,
                           count);
  });
}

}  // namespace gametest
