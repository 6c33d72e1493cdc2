/*
 * Decodes a binary symbol table into a Context and then cuts each function's instruction words out
 * of a companion binary. SymbolFileReader::read checks the magic and version, lets BodyParser read
 * the rest, and finally applies the checks that need the binary. BodyParser moves one Cursor
 * forward through the header, the string data and the tables, so its parse steps must run in file
 * order, and later tables are checked against indices gathered by earlier ones. A step reports
 * failure by returning false, which stops the parse, and read hands back an empty context whenever
 * it doesn't succeed.
 */
#include "mods/translator/symbol_file.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace Mipsforge {
namespace {

constexpr char kMagic[8] = {'M', 'F', 'R', 'G', 'S', 'Y', 'M', 'S'};
// 8 bytes of magic, 4 of version, nine 4-byte table counts and the 4-byte string data size: 8 + 4
// + 36 + 4 = 52.
constexpr size_t kHeaderSize = 52;
// Seven 32-bit fields. A section's function and relocation records follow its own record directly,
// so they are not part of this size.
constexpr size_t kSectionRecord = 28;
constexpr size_t kFunctionRecord = 8;
constexpr size_t kRelocRecord = 16;
// How many times over the functions together may hold the binary's bytes.
constexpr uint64_t kMaxCodeCopies = 2;

// Target-section values of a relocation record.
constexpr uint32_t kImportTarget = 0xFFFFFFFE;
constexpr uint32_t kEventTarget = 0xFFFFFFFD;
// The low 16 bits then hold the section index, so 0x80000002 means section 2 of this file. The
// import and event values also have this bit set and must be tested first.
constexpr uint32_t kLocalTargetBit = 0x80000000;

// A position whose record the reader did not keep.
constexpr size_t kNotKept = ~size_t{0};

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters: bytes 01 02 00 00 give 0x201. Each byte is widened before the shift, which keeps the
// top byte out of a signed int's sign bit.
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The header's table counts, in file order, with the size of one record of each.
enum Table { Sections, Dependencies, Imports, DependencyEvents, Replacements, Exports, Callbacks, Events, Hooks };
// Indexed by Table, as is kTableNames; a new table needs an entry at the same position in the enum
// and in both arrays. Each size must equal the bytes its parse method consumes per record, or the
// cursor drifts and the following tables are misread.
constexpr std::array<size_t, 9> kRecordSizes = {kSectionRecord, 12, 12, 12, 16, 12, 8, 8, 16};
constexpr std::array<const char*, 9> kTableNames = {"sections",     "dependencies", "imports",
                                                    "dependency events", "replacements", "exports",
                                                    "callbacks",    "events",       "hooks"};

// A forward reader over the file. Reads and skips do no bounds check of their own, so a caller
// must have asked fits() for at least that many bytes first; this keeps pos_ at or below the file
// size, and the subtractions in fits() and left() rely on that.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> file) : file_(file) {}
  // The next `bytes` lie inside the file (64-bit, so no product of counts wraps).
  bool fits(uint64_t bytes) const { return bytes <= file_.size() - pos_; }
  uint32_t u32() {
    const uint32_t v = le32(file_.data() + pos_);
    pos_ += 4;
    return v;
  }
  void skip(size_t bytes) { pos_ += bytes; }
  size_t pos() const { return pos_; }
  size_t left() const { return file_.size() - pos_; }
  const uint8_t* at(size_t pos) const { return file_.data() + pos; }

 private:
  std::span<const uint8_t> file_;
  size_t pos_ = 0;
};

// Fills the context from one file, in a single pass. Functions are appended across all sections,
// so a function index in a later table counts through the whole file and does not restart per
// section.
class BodyParser {
 public:
  BodyParser(std::span<const uint8_t> file, const SectionIndexMap& game_sections, Context& context,
             std::vector<uint32_t>* function_sizes)
      : in_(file), game_sections_(game_sections), context_(context), function_sizes_(function_sizes) {}

  // The sections come first because patches, exports and callbacks check their function indices
  // against the functions collected there. Dependencies precede the imports and dependency events
  // that name them, and callbacks come after dependency events. The && chain stops at the first
  // failure.
  bool parse() {
    if (!in_.fits(kHeaderSize)) return false;
    // Skips the magic and version, which read() has already compared.
    in_.skip(12);
    for (uint32_t& count : counts_) count = in_.u32();
    string_size_ = in_.u32();
    if (string_size_ % 4 != 0) {
      std::printf("String data size of %zu is not a multiple of 4\n", size_t{string_size_});
      return false;
    }
    if (!in_.fits(string_size_)) return false;
    strings_ = in_.pos();
    in_.skip(string_size_);
    // Must pass before the resize and reserve calls below, since those take their sizes straight
    // from the header.
    if (!counts_fit()) return false;

    context_.sections.resize(counts_[Sections]);
    context_.replacements.reserve(counts_[Replacements]);
    context_.exported_functions.reserve(counts_[Exports]);
    context_.dependency_names.reserve(counts_[Dependencies]);
    context_.import_symbols.reserve(counts_[Imports]);
    context_.dependency_events.reserve(counts_[DependencyEvents]);
    context_.callbacks.reserve(counts_[Callbacks]);
    context_.event_symbols.reserve(counts_[Events]);
    context_.hooks.reserve(counts_[Hooks]);

    // The section list already has its final size here, so a relocation may name a local section
    // whose record comes later in the file.
    for (size_t i = 0; i < context_.sections.size(); ++i) {
      if (!parse_section(i)) return false;
    }
    // Bytes left over after the last table also fail the parse, so the counts must describe the
    // file exactly.
    return parse_dependencies() && parse_imports() && parse_dependency_events() &&
           parse_game_function_patches(Replacements, "Replacement", context_.replacements) && parse_exports() &&
           parse_callbacks() && parse_events() && parse_game_function_patches(Hooks, "Hook", context_.hooks) &&
           in_.left() == 0 && symbol_relocs_in_range();
  }

 private:
  // Every table the header declares must be able to fit in what follows the string data, so no
  // list is sized from a count the file cannot hold.
  bool counts_fit() {
    // A running sum of the minimum sizes. Nine products of a 32-bit count and a record size of at
    // most 28 stay far below the 64-bit limit. Functions and relocations are not included, as
    // their counts are only known once each section record is read.
    uint64_t needed = 0;
    for (size_t t = 0; t < counts_.size(); ++t) {
      needed += uint64_t{counts_[t]} * kRecordSizes[t];
      if (!in_.fits(needed)) {
        std::printf("The symbol file declares %u %s, more than the remaining %zu bytes can hold\n", counts_[t],
                    kTableNames[t], in_.left());
        return false;
      }
    }
    return true;
  }

  // The name of record i of a table lies in the string data (else says so).
  bool name_fits(const char* what, size_t i, uint32_t start, uint32_t size) const {
    // The sum is taken in 64 bits, so a start of 0xFFFFFFFF with a size of 2 is refused instead of
    // wrapping to 1. An empty name may start exactly at the end of the string data.
    if (uint64_t{start} + size <= string_size_) return true;
    std::printf("%s %zu has a name start of %u and size of %u, which extend beyond the string data's total size of "
                "%zu\n",
                what, i, start, size, size_t{string_size_});
    return false;
  }
  std::string name(uint32_t start, uint32_t size) const {
    return std::string(reinterpret_cast<const char*>(in_.at(strings_ + start)), size);
  }
  size_t function_count() const { return context_.functions.size(); }

  // Reads one section record followed by its functions and then its relocations. Leaves the cursor
  // at the next section's record, or at the dependency table after the last section.
  bool parse_section(size_t i) {
    if (!in_.fits(kSectionRecord)) return false;
    Section& section = context_.sections[i];
    const uint32_t flags = in_.u32();
    section.rom_addr = in_.u32();
    section.ram_addr = in_.u32();
    section.size = in_.u32();
    section.bss_size = in_.u32();
    const uint32_t num_funcs = in_.u32();
    const uint32_t num_relocs = in_.u32();
    section.name = "mod_section_" + std::to_string(i);
    section.relocatable = true;
    section.fixed_address = (flags & 1) != 0;
    section.globally_loaded = (flags & 2) != 0;
    // Together with the next test this leaves two legal states of the low flag bits: both clear or
    // both set.
    if (section.fixed_address && !section.globally_loaded) {
      std::printf("Fixed address sections that aren't globally loaded aren't currently supported\n");
      return false;
    }
    if (section.globally_loaded && !section.fixed_address) {
      std::printf("A globally loaded section must have a fixed address\n");
      return false;
    }
    if (!in_.fits(uint64_t{num_funcs} * kFunctionRecord)) {
      std::printf("Failed to read funcs (count: %d)\n", static_cast<int>(num_funcs));
      return false;
    }
    // Checks functions and relocations together before either loop starts, so the reads in both
    // loops stay inside the file and the relocs reserve is bounded by the file's size.
    if (!in_.fits(uint64_t{num_funcs} * kFunctionRecord + uint64_t{num_relocs} * kRelocRecord)) {
      std::printf("Failed to read relocs (count: %d)\n", static_cast<int>(num_relocs));
      return false;
    }

    for (size_t j = 0; j < num_funcs; ++j) {
      const uint32_t offset = in_.u32();
      const uint32_t size = in_.u32();
      // The alignment rule applies to the position in the binary, not to the offset alone: a
      // section at 0x1002 with a function at offset 2 passes, as the sum is 0x1004.
      if ((uint64_t{section.rom_addr} + offset) % 4 != 0) {
        std::printf("Function %zu in section %zu file offset is not a multiple of 4\n", j, i);
        return false;
      }
      if (size % 4 != 0) {
        std::printf("Function %zu in section %zu size is not a multiple of 4\n", j, i);
        return false;
      }
      Function& function = context_.functions.emplace_back();
      function.vram = section.ram_addr + offset;
      function.rom = section.rom_addr + offset;
      function.section_index = static_cast<uint16_t>(i);
      // Pushed in step with context_.functions, so entry i is the size in bytes of function i;
      // read() depends on that pairing.
      if (function_sizes_) function_sizes_->push_back(size);
      // Several functions may share one address, so each address maps to a list of function
      // indices.
      context_.functions_by_vram[function.vram].push_back(context_.functions.size() - 1);
    }

    section.relocs.reserve(num_relocs);
    for (size_t k = 0; k < num_relocs; ++k) {
      const uint32_t offset = in_.u32();
      const uint32_t type = in_.u32();
      const uint32_t target = in_.u32();
      const uint32_t target_section = in_.u32();
      // Placement and translation both take the word at the offset.
      if (offset % 4 != 0 || uint64_t{offset} + 4 > section.size) {
        std::printf("Reloc %zu in section %zu is at offset %u, which is not a word of the section's %u bytes\n", k,
                    i, offset, section.size);
        return false;
      }
      Reloc reloc;
      reloc.address = section.ram_addr + offset;
      reloc.type = static_cast<uint8_t>(type & 0xFF);
      // Has to come before the local bit test, which would otherwise read 0xFFFFFFFE as local
      // section 0xFFFE. The symbol index can't be checked yet because the import and event tables
      // come later; symbol_relocs_in_range does it at the end.
      if (target_section == kImportTarget || target_section == kEventTarget) {
        reloc.target_section = target_section == kImportTarget ? kImportSection : kEventSection;
        reloc.symbol_index = target;
        reloc.reference_symbol = true;
      } else if (target_section & kLocalTargetBit) {
        const uint32_t local = target_section & 0xFFFF;
        if (local >= context_.sections.size()) {
          std::printf("Reloc %zu in section %zu references local section %u, but only %zu exist\n", k, i, local,
                      context_.sections.size());
          return false;
        }
        reloc.target_section = static_cast<uint16_t>(local);
        reloc.target_section_offset = target;
      } else {
        // Without the local bit the value is the vrom of a game section, which the map turns into
        // that section's index. An unknown vrom fails the whole file.
        auto game = game_sections_.find(target_section);
        if (game == game_sections_.end()) {
          std::printf("Reloc %zu in section %zu has a target section vrom (%08X) that doesn't match any original "
                      "section\n",
                      k, i, target_section);
          return false;
        }
        reloc.target_section = static_cast<uint16_t>(game->second);
        reloc.target_section_offset = target;
        reloc.reference_symbol = true;
      }
      section.relocs.push_back(reloc);
    }
    return true;
  }

  // counts_fit ran before the sections' functions and relocations had used up their bytes, so each
  // table is checked again against what is really left.
  bool table_fits(Table table) {
    if (in_.fits(uint64_t{counts_[table]} * kRecordSizes[table])) return true;
    std::printf("Failed to read %s (count: %zu)\n", kTableNames[table], size_t{counts_[table]});
    return false;
  }

  // Merges dependencies of the same name. Records A, B, A leave dependency_names as {A, B} and
  // dependency_kept_ as {0, 1, 0}, through which later tables translate the record position they
  // name.
  bool parse_dependencies() {
    if (!table_fits(Dependencies)) return false;
    dependency_kept_.reserve(counts_[Dependencies]);
    for (size_t i = 0; i < counts_[Dependencies]; ++i) {
      in_.u32();  // not interpreted
      const uint32_t start = in_.u32();
      const uint32_t size = in_.u32();
      if (!name_fits("Dependency", i, start, size)) return false;
      std::string dependency = name(start, size);
      auto [entry, added] = context_.dependency_indices.try_emplace(dependency, context_.dependency_names.size());
      // The two per-dependency maps grow together with dependency_names, so one index serves all
      // three lists.
      if (added) {
        context_.dependency_names.push_back(std::move(dependency));
        context_.dependency_events_by_name.emplace_back();
        context_.imports_by_name.emplace_back();
      }
      dependency_kept_.push_back(entry->second);
    }
    return true;
  }

  // Keeps one import_symbols entry per record, even for repeated names, because relocations name
  // imports by record position. In the lookup by name, a repeat under the same dependency replaces
  // the earlier index.
  bool parse_imports() {
    if (!table_fits(Imports)) return false;
    for (size_t i = 0; i < counts_[Imports]; ++i) {
      const uint32_t start = in_.u32();
      const uint32_t size = in_.u32();
      const uint32_t dependency = in_.u32();
      if (!name_fits("Import", i, start, size)) return false;
      if (dependency >= counts_[Dependencies]) {
        std::printf("Import %zu belongs to dependency %u, but only %zu dependencies were specified\n", i, dependency,
                    size_t{counts_[Dependencies]});
        return false;
      }
      const size_t kept = dependency_kept_[dependency];
      std::string import = name(start, size);
      // The index is the list's size before the push on the next line, so these two statements
      // can't be swapped.
      context_.imports_by_name[kept][import] = context_.import_symbols.size();
      context_.import_symbols.push_back({{std::move(import), kImportSection, 0, true}, kept});
    }
    return true;
  }

  // Merges events that have the same dependency and name, and notes for each record which entry it
  // ended up as.
  bool parse_dependency_events() {
    if (!table_fits(DependencyEvents)) return false;
    dependency_event_kept_.reserve(counts_[DependencyEvents]);
    for (size_t i = 0; i < counts_[DependencyEvents]; ++i) {
      const uint32_t start = in_.u32();
      const uint32_t size = in_.u32();
      const uint32_t dependency = in_.u32();
      if (!name_fits("Dependency event", i, start, size)) return false;
      if (dependency >= counts_[Dependencies]) {
        // An unknown dependency is not an error by itself. The marker keeps the list aligned with
        // the record positions, and the file fails only if a callback uses this event.
        dependency_event_kept_.push_back(kNotKept);
        continue;
      }
      const size_t kept_dependency = dependency_kept_[dependency];
      std::string event = name(start, size);
      auto [entry, added] =
          context_.dependency_events_by_name[kept_dependency].try_emplace(event, context_.dependency_events.size());
      if (added) context_.dependency_events.push_back({kept_dependency, std::move(event)});
      dependency_event_kept_.push_back(entry->second);
    }
    return true;
  }

  // Replacements and hooks: game functions patched by a function of the mod.
  bool parse_game_function_patches(Table table, const char* what, std::vector<GameFunctionPatch>& patches) {
    if (!table_fits(table)) return false;
    for (size_t i = 0; i < counts_[table]; ++i) {
      GameFunctionPatch patch;
      patch.func_index = in_.u32();
      patch.original_section_vrom = in_.u32();
      patch.original_vram = in_.u32();
      patch.flags = in_.u32();
      // func_index names a function of the mod. The game address it patches is stored as read,
      // without a lookup here.
      if (patch.func_index >= function_count()) {
        std::printf("%s %zu has a function index of %u, but the symbol file only has %zu functions\n", what, i,
                    patch.func_index, function_count());
        return false;
      }
      patches.push_back(patch);
    }
    return true;
  }

  bool parse_exports() {
    if (!table_fits(Exports)) return false;
    for (size_t i = 0; i < counts_[Exports]; ++i) {
      const uint32_t func_index = in_.u32();
      const uint32_t start = in_.u32();
      const uint32_t size = in_.u32();
      if (func_index >= function_count()) {
        std::printf("Export %zu has a function index of %u, but the symbol file only has %zu functions\n", i,
                    func_index, function_count());
        return false;
      }
      if (!name_fits("Export", i, start, size)) return false;
      Function& function = context_.functions[func_index];
      std::string export_name = name(start, size);
      // No earlier step sets a function's name, so a non-empty one means a previous export record
      // has claimed it.
      if (!function.name.empty()) {
        std::printf("Function %u is exported twice (%s and %s)\n", func_index, function.name.c_str(),
                    export_name.c_str());
        return false;
      }
      context_.exported_functions.push_back(func_index);
      function.name = std::move(export_name);
    }
    return true;
  }

  bool parse_callbacks() {
    if (!table_fits(Callbacks)) return false;
    for (size_t i = 0; i < counts_[Callbacks]; ++i) {
      const uint32_t event = in_.u32();
      const uint32_t func_index = in_.u32();
      // The bound is the record count, not the length of the merged list. With three records kept
      // as {0, 0, 1}, event 2 is valid and becomes entry 1.
      if (event >= counts_[DependencyEvents]) {
        std::printf("Callback %zu is connected to dependency event %u, but only %zu dependency events were "
                    "specified\n",
                    i, event, size_t{counts_[DependencyEvents]});
        return false;
      }
      if (func_index >= function_count()) {
        std::printf("Callback %zu uses function %u, but only %zu functions were specified\n", i, func_index,
                    function_count());
        return false;
      }
      const size_t kept = dependency_event_kept_[event];
      if (kept == kNotKept) {
        std::printf("Callback %zu is connected to dependency event %u, whose dependency was not specified\n", i,
                    event);
        return false;
      }
      context_.callbacks.push_back({func_index, static_cast<uint32_t>(kept)});
    }
    return true;
  }

  bool parse_events() {
    if (!table_fits(Events)) return false;
    for (size_t i = 0; i < counts_[Events]; ++i) {
      const uint32_t start = in_.u32();
      const uint32_t size = in_.u32();
      if (!name_fits("Event", i, start, size)) return false;
      std::string event = name(start, size);
      // The index is the record position i, which is also the entry's place in event_symbols and
      // what event relocations use. If a name repeats, the lookup holds the last one.
      context_.symbols_by_name[event] = {kEventSection, i};
      context_.event_symbols.push_back({std::move(event), kEventSection, 0, true});
    }
    return true;
  }

  // Import and event relocations name a symbol by its index, known once both tables are read.
  bool symbol_relocs_in_range() const {
    for (size_t i = 0; i < context_.sections.size(); ++i) {
      const std::vector<Reloc>& relocs = context_.sections[i].relocs;
      for (size_t k = 0; k < relocs.size(); ++k) {
        const Reloc& reloc = relocs[k];
        if (!reloc.reference_symbol) continue;
        if (reloc.target_section == kImportSection && reloc.symbol_index >= context_.import_symbols.size()) {
          std::printf("Reloc %zu in section %zu references import %u, but only %zu imports were specified\n", k, i,
                      reloc.symbol_index, context_.import_symbols.size());
          return false;
        }
        if (reloc.target_section == kEventSection && reloc.symbol_index >= context_.event_symbols.size()) {
          std::printf("Reloc %zu in section %zu references event %u, but only %zu events were specified\n", k, i,
                      reloc.symbol_index, context_.event_symbols.size());
          return false;
        }
      }
    }
    return true;
  }

  Cursor in_;
  const SectionIndexMap& game_sections_;
  Context& context_;
  std::vector<uint32_t>* function_sizes_;
  std::array<uint32_t, 9> counts_{};
  uint32_t string_size_ = 0;
  size_t strings_ = 0;
  // Position of each dependency and dependency-event record -> the entry kept for it.
  std::vector<size_t> dependency_kept_;
  std::vector<size_t> dependency_event_kept_;
};

}  // namespace

// Expects the magic and version to have been checked and the context to be fresh, since functions
// are appended and indices count from its start. On failure the context may be partly filled.
// function_sizes may be null; otherwise it receives one size per function.
bool parse_symbol_file(std::span<const uint8_t> file, const SectionIndexMap& game_sections, Context& context,
                       std::vector<uint32_t>* function_sizes) {
  return BodyParser(file, game_sections, context, function_sizes).parse();
}

// Function sizes live only in a side list during the checks; the words are copied once every range
// has passed. The context is cleared up front, so results from an earlier read don't survive an
// early return.
SymbolFileResult SymbolFileReader::read(std::span<const uint8_t> binary, const SectionIndexMap& game_sections,
                                        Context& context) const {
  context = Context{};
  if (file_.size() < 12 || std::memcmp(file_.data(), kMagic, sizeof kMagic) != 0) {
    return SymbolFileResult::NotASymbolFile;
  }
  if (le32(file_.data() + 8) != 1) return SymbolFileResult::UnknownVersion;

  std::vector<uint32_t> function_sizes;
  if (!parse_symbol_file(file_, game_sections, context, &function_sizes)) {
    context = Context{};
    return SymbolFileResult::InvalidBody;
  }
  // Placement copies a section's initialised bytes from the binary.
  for (size_t i = 0; i < context.sections.size(); ++i) {
    const Section& section = context.sections[i];
    // Fixed-address sections are exempt from this test, but their functions are still checked one
    // by one below.
    if (!section.fixed_address && uint64_t{section.rom_addr} + section.size > binary.size()) {
      std::printf("Section %zu has %u bytes at offset %u, which extend beyond the binary's size of %zu\n", i,
                  section.size, section.rom_addr, binary.size());
      context = Context{};
      return SymbolFileResult::CodePastBinary;
    }
  }
  uint64_t total = 0;
  for (size_t i = 0; i < context.functions.size(); ++i) {
    if (uint64_t{context.functions[i].rom} + function_sizes[i] > binary.size()) {
      context = Context{};
      return SymbolFileResult::CodePastBinary;
    }
    total += function_sizes[i];
  }
  // Each function gets its own copy of its words, and each is translated: real code has no more
  // than the binary holds (a name for the same code aside), while records that each span the
  // whole binary would multiply it by their count.
  if (total > kMaxCodeCopies * uint64_t{binary.size()}) {
    // With a binary of 1000 bytes, a total of 2000 still passes and 2004 does not. Testing before
    // the copy loop limits the memory taken for words to twice the binary's size.
    std::printf("The functions' code adds up to %llu bytes, more than %llu times the binary's %zu bytes\n",
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(kMaxCodeCopies),
                binary.size());
    context = Context{};
    return SymbolFileResult::CodePastBinary;
  }
  for (size_t i = 0; i < context.functions.size(); ++i) {
    Function& function = context.functions[i];
    const uint32_t size = function_sizes[i];
    function.words.resize(size / 4);
    // The bytes are copied unchanged, so the words keep the binary's byte order. An empty function
    // is skipped because its vector may have a null data pointer, which memcpy should not be
    // given.
    if (size != 0) std::memcpy(function.words.data(), binary.data() + function.rom, size);
  }
  return SymbolFileResult::Read;
}

}  // namespace Mipsforge
