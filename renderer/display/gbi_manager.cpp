/*
 * Finds the command table a graphics task needs by hashing its text and data segments in RDRAM and
 * picking a build that both hashes lead to. The build's family selects one of twelve records,
 * filled with handlers on first use and shared by the builds of that family. The hash search
 * relies on entries sorted by size, so the constructor settles that order before a lookup can run.
 * When either segment has no match, the data segment is scanned for a readable name to report.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "renderer/display/extended_commands.h"
#include "renderer/display/gbi.h"

namespace Vexel {

void MicrocodeDatabase::sortBySize() {
  // Entries of equal size keep their relative order, which matters because lookup lets the last
  // match win.
  auto bySize = [](const MicrocodeHashEntry& a, const MicrocodeHashEntry& b) { return a.size < b.size; };
  std::stable_sort(textEntries.begin(), textEntries.end(), bySize);
  std::stable_sort(dataEntries.begin(), dataEntries.end(), bySize);
}

GBIManager::GBIManager() : GBIManager(builtinMicrocodeDatabase(), builtinGBISetups()) {}

GBIManager::GBIManager(MicrocodeDatabase& database, const GBISetupTable& setups)
    : database_(&database), setups_(&setups) {
  ExtendedCommandTable::fill();
  // The built-in database comes sorted; an injected one is sorted here.
  if (&database != &builtinMicrocodeDatabase()) {
    database.sortBySize();
  }
}

// Streams the segment through one XXH3-64 state in the table's size order, so every byte is hashed
// once; the last entry whose hash matches wins.
const MicrocodeHashEntry* GBIManager::lookup(const std::vector<MicrocodeHashEntry>& entries,
                                             const RDRAMView& rdram, uint32_t address) const {
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  uint64_t count = 0;
  uint64_t digest = XXH3_64bits_digest(&state);
  const MicrocodeHashEntry* match = nullptr;
  for (const MicrocodeHashEntry& entry : entries) {
    // An entry no longer than what is already hashed reuses the digest: with sizes 0x800, 0x800
    // and 0x1000, the second hashes nothing and the third adds only the next 0x800 bytes. Out of
    // order, a shorter entry would be compared with the digest of a longer run.
    if (entry.size > count) {
      // A segment that would run past the end of console memory cannot be any longer build.
      if (!rdram.contains(address, entry.size)) {
        break;
      }
      const uint8_t* bytes = rdram.pointer(uint64_t{address} + count, entry.size - count);
      XXH3_64bits_update(&state, bytes, entry.size - count);
      digest = XXH3_64bits_digest(&state);
      count = entry.size;
    }
    // The search goes on after a hit, so a longer build that begins with the same bytes as a
    // shorter one replaces it.
    if (digest == entry.hash) {
      match = &entry;
    }
    if (entry.hash == 0xffffffffffffffffull) {
      std::printf("HASH: 0x%016llXULL SIZE: 0x%X\n", static_cast<unsigned long long>(digest), entry.size);
    }
  }
  return match;
}

GBI* GBIManager::identify(const RDRAMView& rdram, uint32_t textAddress, uint32_t dataAddress) {
  const MicrocodeHashEntry* text = lookup(database_->textEntries, rdram, textAddress);
  const MicrocodeHashEntry* data = lookup(database_->dataEntries, rdram, dataAddress);
  if (text == nullptr || data == nullptr) {
    std::fprintf(stderr,
                 "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n");
    detectMicrocodeName(rdram, dataAddress);
    return nullptr;
  }

  const MicrocodeDescriptor* descriptor = nullptr;
  // Descriptors are compared by pointer, so both tables must refer to the same object, not to
  // equal copies. If the text lists A and B and the data lists B and C, B is chosen; with several
  // in common, the last in the text's order.
  for (const MicrocodeDescriptor* candidate : text->descriptors) {
    if (std::find(data->descriptors.begin(), data->descriptors.end(), candidate) != data->descriptors.end()) {
      descriptor = candidate;
    }
  }
  if (descriptor == nullptr) {
    std::fprintf(stderr,
                 "Unable to find a GBI that is shared between the text and data segment. Is the GBI database "
                 "configured incorrectly?\n");
    return nullptr;
  }
  if (descriptor->family >= kGBIFamilyCount) {
    return nullptr;  // only an injected database can name a family that has no table
  }

  return &familyTable(descriptor->family, descriptor->variantFlags, descriptor->pointLighting);
}

GBI& GBIManager::familyTable(uint32_t family, uint32_t variantFlags, uint8_t pointLighting) {
  if (family >= kGBIFamilyCount) family = FamilyNone;
  GBI& gbi = records_[family];
  // Handlers are filled only while the record still reads as family 0, so later calls change just
  // the flags below.
  if (gbi.family == FamilyNone) {
    gbi.family = family;
    if (setups_->rdpHandlers != nullptr) {
      setups_->rdpHandlers(gbi, true);
    }
    if (family >= FamilyF3D && setups_->families[family] != nullptr) {
      setups_->families[family](gbi);
    }
  }
  // Builds of one family share the record: the last identified build's flags hold.
  gbi.variantFlags = variantFlags;
  gbi.pointLighting = pointLighting;
  return gbi;
}

GBI& GBIManager::getRDPListGBI() {
  GBI& gbi = records_[FamilyRDPList];
  // familyTable with code 1 uses this same record, so whichever call comes first decides the
  // opcode layout.
  if (gbi.family == FamilyNone) {
    gbi.family = FamilyRDPList;
    if (setups_->rdpHandlers != nullptr) {
      setups_->rdpHandlers(gbi, false);
    }
  }
  return gbi;
}

namespace {

// The name as printable text: bytes outside 0x20..0x7E (the name comes from console memory, which
// mods can write) are shown as \xNN.
std::string printable(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    if (c >= 0x20 && c <= 0x7e) {
      out.push_back(static_cast<char>(c));
    } else {
      char buffer[5];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    }
  }
  return out;
}

}  // namespace

void detectMicrocodeName(const RDRAMView& rdram, uint32_t dataAddress) {
  constexpr size_t kScan = 2048;
  char bytes[kScan];
  size_t available = 0;
  // Each byte is checked on its own, so a segment near the end of memory gives a shorter scan
  // instead of a read past it.
  while (available < kScan && rdram.contains(uint64_t{dataAddress} + available, 1)) {
    bytes[available] = static_cast<char>(rdram.readU8(uint64_t{dataAddress} + available));
    ++available;
  }
  std::string_view scan(bytes, available);
  size_t start = scan.find("RSP");
  if (start == std::string_view::npos) {
    return;
  }
  size_t end = start;
  // A newline, a zero or any other byte up to 10 ends the name; the cast keeps bytes from 0x80 up
  // from turning negative and ending it early.
  while (end < available && static_cast<unsigned char>(bytes[end]) > 10) {
    ++end;
  }
  std::string_view name = scan.substr(start, end - start);
  std::string text = printable(name);
  std::fprintf(stderr, "Detected name in data: %.*s\n", static_cast<int>(text.size()), text.data());
  if (name.size() < 5) {
    return;
  }
  bool version2 = name.find("2.") != std::string_view::npos;
  if (version2 && name.find("F3DEX") != std::string_view::npos) {
    // The size is the sum of both fields plus one: 0x80 and 0xF7F give 0x1000. Offsets count from
    // the segment's start, not from the name.
    uint32_t textSize = rdram.readU32(uint64_t{dataAddress} + 0x410) + rdram.readU16(uint64_t{dataAddress} + 0x414) + 1;
    std::fprintf(stderr, "Detected text size is 0x%X\n", textSize);
    std::fprintf(stderr, "Estimated data size is 0x%X\n", rdram.readU16(uint64_t{dataAddress} + 0x380));
  }
  if (version2 && name.find("S2DEX") != std::string_view::npos) {
    uint32_t textSize = rdram.readU32(uint64_t{dataAddress} + 0x31C) + rdram.readU16(uint64_t{dataAddress} + 0x320) + 1;
    std::fprintf(stderr, "Detected text size is 0x%X\n", textSize);
  }
}

}  // namespace Vexel
