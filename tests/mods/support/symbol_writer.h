#pragma once
// Builds a code mod's symbol file ("mod_syms.bin") field by field. Every field is written as it
// stands, so a test can make any file: well formed, or with counts, names, indices and offsets
// that do not hold.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modtest {

using Bytes = std::vector<uint8_t>;

// Target-section values of relocation records.
inline constexpr uint32_t kImportTarget = 0xFFFFFFFE;
inline constexpr uint32_t kEventTarget = 0xFFFFFFFD;
constexpr uint32_t local_section(uint32_t index) { return 0x80000000u | index; }

// Section flags.
inline constexpr uint32_t kFixedAddress = 1;
inline constexpr uint32_t kGloballyLoaded = 2;

// A name: a (start, size) range of the string data.
struct Name {
  uint32_t start = 0;
  uint32_t size = 0;
};

struct SymbolFunction {
  uint32_t offset = 0;
  uint32_t size = 0;
};

struct SymbolReloc {
  uint32_t offset = 0;
  uint32_t type = 0;
  uint32_t target = 0;  // offset in the target section, or the import or event index
  uint32_t target_section = 0;
};

struct SymbolSection {
  uint32_t flags = 0;
  uint32_t rom = 0;  // offset of its bytes in the binary
  uint32_t vram = 0;
  uint32_t size = 0;
  uint32_t bss_size = 0;
  std::vector<SymbolFunction> functions = {};
  std::vector<SymbolReloc> relocs = {};
  // Written in place of the records' counts.
  std::optional<uint32_t> function_count = {};
  std::optional<uint32_t> reloc_count = {};
};

struct SymbolDependency {
  uint32_t reserved = 0;
  Name name;
};
struct SymbolImport {
  Name name;
  uint32_t dependency = 0;
};
struct SymbolDependencyEvent {
  Name name;
  uint32_t dependency = 0;
};
// A replacement or a hook of a game function.
struct SymbolGameFunction {
  uint32_t function = 0;
  uint32_t section_rom = 0;
  uint32_t vram = 0;
  uint32_t flags = 0;
};
struct SymbolExport {
  uint32_t function = 0;
  Name name;
};
struct SymbolCallback {
  uint32_t dependency_event = 0;
  uint32_t function = 0;
};

// The header's counts, in file order.
enum SymbolCount { kSections, kDependencies, kImports, kDependencyEvents, kReplacements, kExports, kCallbacks, kEvents, kHooks };

struct SymbolFile {
  std::string magic = "MFRGSYMS";
  uint32_t version = 1;
  std::string strings;
  bool pad_strings = true;  // with zeros up to a multiple of 4
  std::optional<uint32_t> string_size;  // written in place of the string data's size
  std::vector<SymbolSection> sections;
  std::vector<SymbolDependency> dependencies;
  std::vector<SymbolImport> imports;
  std::vector<SymbolDependencyEvent> dependency_events;
  std::vector<SymbolGameFunction> replacements;
  std::vector<SymbolExport> exports;
  std::vector<SymbolCallback> callbacks;
  std::vector<Name> events;
  std::vector<SymbolGameFunction> hooks;
  std::array<std::optional<uint32_t>, 9> counts = {};  // written in place of the tables' sizes
  Bytes trailing;  // after the hooks table

  // Appends `text` to the string data.
  Name name(std::string_view text);
  Bytes bytes() const;
};

// A small file that reads: two sections with three functions, a relocation of each kind, and one
// record in every table.
SymbolFile sample_symbol_file();

}  // namespace modtest
