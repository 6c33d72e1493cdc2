#pragma once
// Command tables of the microcode families (GBI) and the microcode database that identifies the
// family of a graphics task's microcode from its text and data segments in RDRAM.
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "renderer/display/command.h"
#include "renderer/display/rdram_view.h"

namespace Vexel {

class State;

// Keys of GBI::constants: bits that moved between microcode generations.
enum GBIConstant : int {
  MatrixModelView = 0,
  MatrixProjection = 1,
  MatrixMultiply = 2,
  MatrixLoad = 3,
  MatrixNoPush = 4,
  MatrixPush = 5,
  TextureEnable = 6,
  ShadingSmooth = 7,
  CullFront = 8,
  CullBack = 9,
  CullBoth = 10,
};

// Family codes: the index of a family's table inside the GBIManager.
enum GBIFamily : uint32_t {
  FamilyNone = 0,
  FamilyRDPList = 1,
  FamilyF3D = 2,
  FamilyF3DFamily3 = 3,
  FamilyF3DFamily4 = 4,
  FamilyF3DFamily5 = 5,
  FamilyF3DEX = 6,
  FamilyF3DEX2 = 7,
  FamilyF3DZEX2 = 8,
  FamilyS2DEX = 9,
  FamilyS2DEX2 = 10,
  FamilyL3DEX2 = 11,
};
constexpr uint32_t kGBIFamilyCount = 12;

// Variant flag bits of a microcode build.
constexpr uint32_t kVariantLX = 0x1;              // LX and LP builds
constexpr uint32_t kVariantNoNearClip = 0x100;    // NoN builds
constexpr uint32_t kVariantRej = 0x10000;         // Rej builds
constexpr uint32_t kVariantRevisionH = 0x1000000; // revision H builds

using GBIHook = void (*)(State& state);

// The command table of one microcode family.
struct GBI {
  uint32_t family = FamilyNone;   // 0 = not set up
  GBIHook taskStartHook = nullptr; // at the start of every task that uses this table
  GBIHook reloadHook = nullptr;    // when a display list switches to this microcode
  std::array<CommandHandler, 256> handlers{};  // by opcode; null = ignore
  std::unordered_map<int, uint32_t> constants;  // GBIConstant -> bits; missing keys read as 0
  uint32_t variantFlags = 0;
  uint8_t pointLighting = 0;
  // Names of the handlers (for traces); parallel to `handlers`, null where unnamed.
  std::array<const char*, 256> handlerNames{};

  void setHandler(uint32_t opcode, CommandHandler handler, const char* name) {
    handlers[opcode & 0xff] = handler;
    handlerNames[opcode & 0xff] = handler != nullptr ? name : nullptr;
  }
  uint32_t constant(int key) const {
    auto it = constants.find(key);
    return it != constants.end() ? it->second : 0;
  }
};

// One known microcode build.
struct MicrocodeDescriptor {
  const char* name;   // label for people; nothing at run time reads it
  uint32_t family;
  uint32_t variantFlags;
  uint8_t pointLighting;
};

// One distinct segment (text or data) of the known builds, and the builds that have it.
struct MicrocodeHashEntry {
  uint32_t size;  // bytes hashed
  uint64_t hash;  // XXH3-64, seed 0, of the first `size` bytes as they lie in host RDRAM
  std::vector<const MicrocodeDescriptor*> descriptors;
};

// A microcode database: the descriptors and the two hash tables over them. The tables are used
// sorted by size, ascending.
struct MicrocodeDatabase {
  std::vector<MicrocodeDescriptor> descriptors;  // may stay empty when the entries point elsewhere
  std::vector<MicrocodeHashEntry> textEntries;
  std::vector<MicrocodeHashEntry> dataEntries;

  void sortBySize();
};

// Family set-ups. The RDP set-up fills opcodes 0xC0 to 0xFF (microcode layout) or 0 to 63 (RDP-list
// layout); a family set-up then fills the family's own commands and may override RDP entries.
using RDPHandlerSetup = void (*)(GBI& table, bool microcodeLayout);
using GBIFamilySetup = void (*)(GBI& table);
struct GBISetupTable {
  RDPHandlerSetup rdpHandlers = nullptr;
  std::array<GBIFamilySetup, kGBIFamilyCount> families{};  // codes 2 to 11; null = none yet
};

// The built-in database (110 builds, sorted once per process) and the built-in set-ups.
MicrocodeDatabase& builtinMicrocodeDatabase();
const GBISetupTable& builtinGBISetups();

// The twelve family tables and the database they are identified from.
class GBIManager {
 public:
  // The built-in database and set-ups.
  GBIManager();
  // An injected database (sorted here) and set-up table; both must outlive the manager.
  GBIManager(MicrocodeDatabase& database, const GBISetupTable& setups);
  ~GBIManager() = default;

  GBIManager(const GBIManager&) = delete;
  GBIManager& operator=(const GBIManager&) = delete;

  // The table for the microcode at these RDRAM addresses (already masked), or null. Diagnostics on
  // standard output (unknown hashes in the database) and standard error (no match).
  GBI* identify(const RDRAMView& rdram, uint32_t textAddress, uint32_t dataAddress);

  // The table of a microcode family, filled on first use as identification does, with the build's
  // variant flags and point lighting (a code outside the twelve gives family 0). Identification
  // ends here; tools that name a family directly call it themselves.
  GBI& familyTable(uint32_t family, uint32_t variantFlags, uint8_t pointLighting);

  // The table of raw RDP lists (family 1), filled on first use.
  GBI& getRDPListGBI();

  GBI& table(uint32_t family) { return records_[family]; }
  const MicrocodeDatabase& database() const { return *database_; }

 private:
  const MicrocodeHashEntry* lookup(const std::vector<MicrocodeHashEntry>& entries,
                                   const RDRAMView& rdram, uint32_t address) const;

  std::array<GBI, kGBIFamilyCount> records_;
  MicrocodeDatabase* database_;
  const GBISetupTable* setups_;
};

// Diagnostics after a failed identification: the microcode's own name line in its data segment and
// the sizes it implies (standard error).
void detectMicrocodeName(const RDRAMView& rdram, uint32_t dataAddress);

}  // namespace Vexel
