#pragma once
// The translator's view of one body of MIPS code: its sections with their functions and
// relocations, and, for a mod, what the mod depends on, imports, replaces, hooks, exports and
// declares. A mod's context is filled from its symbol file (mods/translator/symbol_file.h).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Mipsforge {

// Section indices with a meaning of their own in relocations and symbols.
inline constexpr uint16_t kEventSection = 0xFFFC;
inline constexpr uint16_t kImportSection = 0xFFFD;
inline constexpr uint16_t kAbsoluteSection = 0xFFFE;

// MIPS ELF relocation types.
inline constexpr uint8_t kRelocMips32 = 2;
inline constexpr uint8_t kRelocMips26 = 4;
inline constexpr uint8_t kRelocMipsHi16 = 5;
inline constexpr uint8_t kRelocMipsLo16 = 6;

struct Reloc {
  uint32_t address = 0;  // console address of the relocated word
  uint32_t target_section_offset = 0;
  uint32_t symbol_index = 0;  // of an import or an event target
  uint16_t target_section = 0;
  uint8_t type = 0;
  bool reference_symbol = false;  // the target is a game section, an import or an event
};

struct Section {
  uint32_t rom_addr = 0;  // offset of its bytes in the code image
  uint32_t ram_addr = 0;  // console address
  uint32_t size = 0;      // initialised bytes
  uint32_t bss_size = 0;  // zero-filled bytes that follow them
  std::vector<Reloc> relocs;
  std::string name;
  bool relocatable = false;
  bool fixed_address = false;
  bool globally_loaded = false;
  std::optional<uint32_t> got_address;
};

struct Function {
  uint32_t vram = 0;
  uint32_t rom = 0;  // offset of its code in the code image
  std::vector<uint32_t> words;  // big-endian MIPS words, as in the code image
  std::string name;
  uint16_t section_index = 0;
  bool stubbed = false;
  // Text lines written before instruction n (-1: before the first) of the translated text.
  std::unordered_map<int32_t, std::string> hook_texts;
};

struct ReferenceSection {
  bool relocatable = false;
};

struct ReferenceSymbol {
  std::string name;
  uint16_t section_index = 0;
  uint32_t section_offset = 0;
  bool is_function = false;
};

// A function imported from a dependency (section kImportSection).
struct ImportSymbol {
  ReferenceSymbol base;
  size_t dependency_index = 0;
};

// An event of a dependency that the code listens to.
struct DependencyEvent {
  size_t dependency_index = 0;
  std::string event_name;
};

// A symbol found by name: a section index (kEventSection for an event) and its index there.
struct SymbolReference {
  uint16_t section_index = 0;
  size_t symbol_index = 0;
};

// A game function that a function of the code replaces or hooks (for a hook, flags bit 0: on its
// return).
struct GameFunctionPatch {
  uint32_t func_index = 0;
  uint32_t original_section_vrom = 0;
  uint32_t original_vram = 0;
  uint32_t flags = 0;
};
using FunctionReplacement = GameFunctionPatch;
using FunctionHook = GameFunctionPatch;

struct Callback {
  uint64_t function_index = 0;
  uint32_t dependency_event_index = 0;
};

// Moving a context moves every list and map and copies the options.
struct Context {
  std::vector<ReferenceSection> reference_sections;
  std::vector<ReferenceSymbol> reference_symbols;
  std::unordered_map<std::string, SymbolReference> symbols_by_name;
  bool reference_sections_relocatable = false;
  std::vector<Section> sections;
  std::vector<Function> functions;
  std::unordered_map<uint32_t, std::vector<size_t>> functions_by_vram;
  std::unordered_map<uint16_t, uint16_t> bss_section_owner;
  std::vector<uint8_t> rom_image;
  bool skip_reference_symbol_checks = true;
  bool lookup_all_calls = false;
  std::vector<std::string> dependency_names;
  std::unordered_map<std::string, size_t> dependency_indices;
  std::vector<ImportSymbol> import_symbols;
  std::vector<DependencyEvent> dependency_events;
  // One map per dependency: event name -> index in dependency_events.
  std::vector<std::unordered_map<std::string, size_t>> dependency_events_by_name;
  // One map per dependency: import name -> index in import_symbols.
  std::vector<std::unordered_map<std::string, size_t>> imports_by_name;
  std::vector<FunctionReplacement> replacements;
  std::vector<size_t> exported_functions;
  std::vector<Callback> callbacks;
  std::vector<ReferenceSymbol> event_symbols;  // by event index
  std::vector<FunctionHook> hooks;
  bool trace_mode = false;
};

}  // namespace Mipsforge
