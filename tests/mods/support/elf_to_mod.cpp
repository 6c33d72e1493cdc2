/*
 * Turns a linked MIPS ELF and a short text description into a mod's symbol file and binary.
 * parse_fixture_side reads the description, fixture_link_script gives the linker addresses for
 * names that the mod's code does not define, and convert_fixture then works on the linked result.
 * The converter lays out the sections first, then numbers the functions, converts the relocations
 * and fills the tables, because later steps look up what earlier ones settled. Imports, events and
 * dependencies are referred to by their position in the description's lists, so their order must
 * be kept.
 */
#include "tests/mods/support/elf_to_mod.h"

#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>

#include "tests/mods/support/symbol_writer.h"

namespace modtest {
namespace {

// Imports and events get made-up link addresses from these bases, 8 bytes apart, so that
// references to them link. Relocations to them are matched by name, not address. The bases leave
// room for 0x800000 / 8 = 1048576 imports before the event range begins.
constexpr uint32_t kImportPlaceholders = 0x8F000000;
constexpr uint32_t kEventPlaceholders = 0x8F800000;

// Base 0 lets a number be decimal, 0x hexadecimal or, with a leading 0, octal: 010 is 8. Empty
// text, trailing characters and values above 32 bits are refused, leaving value untouched.
bool number(const std::string& text, uint32_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (*end != '\0' || v > 0xFFFFFFFFul) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// Adds the id once, in order of first mention. That position is the dependency index written to
// the symbol file.
void name_dependency(FixtureSide& side, const std::string& id) {
  if (std::find(side.dependencies.begin(), side.dependencies.end(), id) == side.dependencies.end()) {
    side.dependencies.push_back(id);
  }
}

// One mod section made of one or two ELF sections.
struct ModSection {
  SymbolSection record;
  // A second entry is a zero-initialised section merged behind the first, so symbols and
  // relocations of either lead to the same record.
  std::vector<uint32_t> elf_sections;
};

class Converter {
 public:
  Converter(const MipsElf& elf, const FixtureSide& side) : elf_(elf), side_(side) {}

  // The section records are copied into the file only after functions and relocations have been
  // added to them. On failure symbols is left as it was, while binary may already hold the
  // laid-out bytes.
  bool run(Bytes& symbols, Bytes& binary, std::string& error) {
    lay_out_sections(binary);
    collect_functions();
    for (const ElfRelocations& relocations : elf_.relocations) {
      if (!convert_relocations(relocations, error)) return false;
    }
    if (!fill_tables(error)) return false;
    for (ModSection& section : sections_) file_.sections.push_back(section.record);
    symbols = file_.bytes();
    return true;
  }

 private:
  void lay_out_sections(Bytes& binary) {
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < elf_.sections.size(); ++i) {
      const ElfSection& s = elf_.sections[i];
      if ((s.flags & SHF_ALLOC) && s.size != 0 && (s.type == SHT_PROGBITS || s.type == SHT_NOBITS)) order.push_back(i);
    }
    // Address order puts a .bss right after the data before it, which the merge below relies on.
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return elf_.sections[a].addr < elf_.sections[b].addr; });
    for (uint32_t i : order) {
      const ElfSection& s = elf_.sections[i];
      if (s.type == SHT_NOBITS && !sections_.empty()) {
        SymbolSection& last = sections_.back().record;
        const uint64_t end = uint64_t{last.vram} + last.size;
        // Merges a section without file bytes into the one before it when it starts at most 15
        // bytes past the end and no other was merged there. For data at 0x1000 of size 0x1A and
        // .bss at 0x1020, six zero bytes are appended and the size becomes 0x20. The padding lands
        // in the right place because that section's bytes are the last in binary.
        if (last.bss_size == 0 && s.addr >= end && s.addr - end < 16) {
          binary.resize(binary.size() + (s.addr - end), 0);  // the gap joins the initialised bytes
          last.size = s.addr - last.vram;
          last.bss_size = s.size;
          sections_.back().elf_sections.push_back(i);
          continue;
        }
      }
      binary.resize((binary.size() + 15) & ~size_t{15}, 0);
      ModSection section;
      section.record.rom = static_cast<uint32_t>(binary.size());
      section.record.vram = s.addr;
      if (s.type == SHT_NOBITS) {
        section.record.bss_size = s.size;
      } else {
        section.record.size = s.size;
        binary.insert(binary.end(), s.data.begin(), s.data.end());
      }
      section.elf_sections.push_back(i);
      sections_.push_back(std::move(section));
    }
  }

  std::optional<uint32_t> mod_section_of_elf(uint32_t elf_section) const {
    for (uint32_t i = 0; i < sections_.size(); ++i) {
      const auto& list = sections_[i].elf_sections;
      if (std::find(list.begin(), list.end(), elf_section) != list.end()) return i;
    }
    return std::nullopt;
  }

  // The mod section holding a linked address (its end counts for a section with nothing after).
  std::optional<uint32_t> mod_section_at(uint32_t address) const {
    // Sections that contain the address are tried before those that end at it. If one ends at
    // 0x1020 and the next begins there, 0x1020 belongs to the next. The sums are 64-bit so that a
    // section near the top of the address space does not wrap.
    for (uint32_t i = 0; i < sections_.size(); ++i) {
      const SymbolSection& s = sections_[i].record;
      if (address >= s.vram && uint64_t{address} - s.vram < uint64_t{s.size} + s.bss_size) return i;
    }
    for (uint32_t i = 0; i < sections_.size(); ++i) {
      const SymbolSection& s = sections_[i].record;
      if (uint64_t{address} == uint64_t{s.vram} + s.size + s.bss_size) return i;
    }
    return std::nullopt;
  }

  // Sorts the functions by section and then address before listing them, so the numbers handed out
  // by name follow that order. The stable sort keeps symbols at one address in the symbol table's
  // order. Functions in sections that were not kept are dropped.
  void collect_functions() {
    struct Found {
      uint32_t section, value, size;
      std::string name;
    };
    std::vector<Found> found;
    for (const ElfSymbol& symbol : elf_.symbols) {
      if (symbol.type != STT_FUNC) continue;
      const std::optional<uint32_t> section = mod_section_of_elf(symbol.section);
      if (section) found.push_back({*section, symbol.value, symbol.size, symbol.name});
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
      return a.section != b.section ? a.section < b.section : a.value < b.value;
    });
    for (const Found& f : found) {
      function_index_.try_emplace(f.name, static_cast<uint32_t>(function_index_.size()));
      SymbolSection& section = sections_[f.section].record;
      section.functions.push_back({f.value - section.vram, f.size});
    }
  }

  std::optional<uint32_t> import_index(const std::string& name) const {
    for (uint32_t i = 0; i < side_.imports.size(); ++i) {
      if (side_.imports[i].name == name) return i;
    }
    return std::nullopt;
  }
  std::optional<uint32_t> event_index(const std::string& name) const {
    for (uint32_t i = 0; i < side_.events.size(); ++i) {
      if (side_.events[i] == name) return i;
    }
    return std::nullopt;
  }
  const FixtureSide::GameFunction* game_function(const std::string& name) const {
    for (const FixtureSide::GameFunction& f : side_.game_functions) {
      if (f.name == name) return &f;
    }
    return nullptr;
  }

  static uint32_t immediate(uint32_t word) { return word & 0xFFFF; }
  static uint32_t signed_immediate(uint32_t word) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word & 0xFFFF)));
  }

  // The linked target of a relocation from the relocated word (and its HI16/LO16 partner).
  bool linked_target(const std::vector<ElfReloc>& relocs, size_t k, uint32_t& target, std::string& error) const {
    const ElfReloc& reloc = relocs[k];
    const uint32_t word = elf_.word_at(reloc.offset);
    switch (reloc.type) {
      case R_MIPS_32:
        target = word;
        return true;
      case R_MIPS_26:
        // A jump keeps the top four bits of its delay slot's address and supplies the rest divided
        // by 4. At 0x80400010 a field of 0x0100008 gives 0x80400020.
        target = ((reloc.offset + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
        return true;
      case R_MIPS_HI16:
        // The high half alone is not enough, since the low half is signed: 0x8041 with 0xFFF0
        // means 0x8040FFF0. The first later LO16 of the same symbol supplies it.
        for (size_t j = k + 1; j < relocs.size(); ++j) {
          if (relocs[j].type == R_MIPS_LO16 && relocs[j].symbol == reloc.symbol) {
            target = (immediate(word) << 16) + signed_immediate(elf_.word_at(relocs[j].offset));
            return true;
          }
        }
        error = "R_MIPS_HI16 at " + hex(reloc.offset) + " has no R_MIPS_LO16";
        return false;
      case R_MIPS_LO16:
        // Walks back to the nearest earlier HI16 of the symbol, so several LO16s can share one.
        // The loop counts from k - 1 down to 0 without the unsigned index wrapping.
        for (size_t j = k; j-- > 0;) {
          if (relocs[j].type == R_MIPS_HI16 && relocs[j].symbol == reloc.symbol) {
            target = (immediate(elf_.word_at(relocs[j].offset)) << 16) + signed_immediate(word);
            return true;
          }
        }
        error = "R_MIPS_LO16 at " + hex(reloc.offset) + " has no R_MIPS_HI16";
        return false;
    }
    error = "relocation type " + std::to_string(reloc.type) + " at " + hex(reloc.offset) + " is not converted";
    return false;
  }

  bool convert_relocations(const ElfRelocations& relocations, std::string& error) {
    const std::optional<uint32_t> applies_to = mod_section_of_elf(relocations.section);
    if (!applies_to) return true;  // debugging and bookkeeping sections
    SymbolSection& section = sections_[*applies_to].record;
    // HI16/LO16 partners are found in the file's order (the assembler puts each HI16 before its
    // LO16); the records then go out by address.
    const std::vector<ElfReloc>& relocs = relocations.relocs;
    const size_t first = section.relocs.size();
    for (size_t k = 0; k < relocs.size(); ++k) {
      const ElfReloc& reloc = relocs[k];
      if (reloc.type == R_MIPS_NONE) continue;
      const std::string& name = reloc.symbol < elf_.symbols.size() ? elf_.symbols[reloc.symbol].name : "";
      SymbolReloc out{reloc.offset - section.vram, reloc.type, 0, 0};
      // Names from the description are tried before the linked address, because the addresses they
      // were linked to are not the mod's own.
      if (auto import = import_index(name)) {
        out.target = *import;
        out.target_section = kImportTarget;
      } else if (auto event = event_index(name)) {
        out.target = *event;
        out.target_section = kEventTarget;
      } else if (const FixtureSide::GameFunction* game = game_function(name)) {
        const FixtureSide::GameSection* holder = nullptr;
        for (const FixtureSide::GameSection& s : side_.game_sections) {
          if (game->vram >= s.vram && game->vram - s.vram < s.size) holder = &s;
        }
        if (holder == nullptr) {
          error = "game function " + name + " lies in no game_section";
          return false;
        }
        // The target is stored relative to its game section: a function at 0x80010050 in a section
        // at 0x80010000 gives 0x50, with the section named by its ROM address.
        out.target = game->vram - holder->vram;
        out.target_section = holder->rom;
      } else {
        uint32_t target = 0;
        if (!linked_target(relocs, k, target, error)) return false;
        const std::optional<uint32_t> holder = mod_section_at(target);
        if (!holder) {
          error = "relocation at " + hex(reloc.offset) + " targets " + hex(target) + ", outside every section";
          return false;
        }
        out.target = target - sections_[*holder].record.vram;
        out.target_section = local_section(*holder);
      }
      section.relocs.push_back(out);
    }
    std::stable_sort(section.relocs.begin() + static_cast<std::ptrdiff_t>(first), section.relocs.end(),
                     [](const SymbolReloc& a, const SymbolReloc& b) { return a.offset < b.offset; });
    return true;
  }

  bool function(const std::string& name, uint32_t& index, std::string& error) const {
    auto it = function_index_.find(name);
    if (it == function_index_.end()) {
      error = "no function " + name;
      return false;
    }
    index = it->second;
    return true;
  }

  // The id must be in the list, or the result would be one past the last index. parse_fixture_side
  // ensures this by adding the dependency of each import and callback.
  uint32_t dependency(const std::string& id) const {
    return static_cast<uint32_t>(
        std::find(side_.dependencies.begin(), side_.dependencies.end(), id) - side_.dependencies.begin());
  }

  bool fill_tables(std::string& error) {
    for (const std::string& id : side_.dependencies) file_.dependencies.push_back({0, file_.name(id)});
    for (const FixtureSide::Import& import : side_.imports) {
      file_.imports.push_back({file_.name(import.name), dependency(import.dependency)});
    }
    std::map<std::pair<std::string, std::string>, uint32_t> dependency_events;
    for (const FixtureSide::Callback& callback : side_.callbacks) {
      const auto key = std::make_pair(callback.dependency, callback.event);
      // Callbacks on the same event of the same dependency share one event record. The size is
      // read before the new record is pushed, so it is that record's index: two callbacks on the
      // first event both get 0.
      auto [entry, added] = dependency_events.try_emplace(key, static_cast<uint32_t>(file_.dependency_events.size()));
      if (added) file_.dependency_events.push_back({file_.name(callback.event), dependency(callback.dependency)});
      uint32_t index = 0;
      if (!function(callback.function, index, error)) return false;
      file_.callbacks.push_back({entry->second, index});
    }
    for (const FixtureSide::GameHook& replacement : side_.replacements) {
      uint32_t index = 0;
      if (!function(replacement.function, index, error)) return false;
      file_.replacements.push_back({index, replacement.rom, replacement.vram, replacement.flags});
    }
    for (const std::string& name : side_.exports) {
      uint32_t index = 0;
      if (!function(name, index, error)) return false;
      file_.exports.push_back({index, file_.name(name)});
    }
    for (const std::string& event : side_.events) file_.events.push_back(file_.name(event));
    for (const FixtureSide::GameHook& hook : side_.hooks) {
      uint32_t index = 0;
      if (!function(hook.function, index, error)) return false;
      file_.hooks.push_back({index, hook.rom, hook.vram, hook.flags});
    }
    return true;
  }

  const MipsElf& elf_;
  const FixtureSide& side_;
  std::vector<ModSection> sections_;
  std::map<std::string, uint32_t> function_index_;
  SymbolFile file_;
};

}  // namespace

// Starts from an empty side and reads one entry per line, a keyword followed by its words. On
// failure the error names the line, and side keeps what was read so far, possibly including the
// bad entry.
bool parse_fixture_side(const std::string& text, FixtureSide& side, std::string& error) {
  side = {};
  std::istringstream lines(text);
  std::string line;
  for (int line_number = 1; std::getline(lines, line); ++line_number) {
    line = line.substr(0, line.find('#'));
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) continue;
    const std::string& kind = words[0];
    const size_t n = words.size();
    uint32_t a = 0, b = 0, c = 0;
    // Stays false for an unknown keyword or a wrong word count, so such lines are reported and not
    // skipped.
    bool good = false;
    if (kind == "game_section" && n == 4) {
      good = number(words[1], a) && number(words[2], b) && number(words[3], c);
      side.game_sections.push_back({a, b, c});
    } else if (kind == "game" && n == 3) {
      good = number(words[2], a);
      side.game_functions.push_back({words[1], a});
    } else if (kind == "import" && n == 3) {
      good = true;
      side.imports.push_back({words[1], words[2]});
      name_dependency(side, words[2]);
    } else if (kind == "event" && n == 2) {
      good = true;
      side.events.push_back(words[1]);
    } else if (kind == "export" && n == 2) {
      good = true;
      side.exports.push_back(words[1]);
    } else if (kind == "dependency" && n == 2) {
      good = true;
      name_dependency(side, words[1]);
    } else if (kind == "callback" && n == 4) {
      good = true;
      side.callbacks.push_back({words[1], words[2], words[3]});
      name_dependency(side, words[2]);
    } else if (kind == "hook" && (n == 4 || (n == 5 && words[4] == "return"))) {
      good = number(words[2], a) && number(words[3], b);
      // Flag 1 marks a hook that runs on return, 0 one that runs on entry.
      side.hooks.push_back({words[1], a, b, n == 5 ? 1u : 0u});
    } else if (kind == "replace" && (n == 4 || n == 5)) {
      // The flags word is optional; when it is absent words[4] is not read and c stays 0.
      good = number(words[2], a) && number(words[3], b) && (n == 4 || number(words[4], c));
      side.replacements.push_back({words[1], a, b, c});
    }
    if (!good) {
      error = "line " + std::to_string(line_number) + ": cannot read \"" + line + "\"";
      return false;
    }
  }
  return true;
}

std::string fixture_link_script(const FixtureSide& side, uint32_t link_address) {
  std::string script = "SECTIONS {\n  . = " + hex(link_address) +
                       ";\n"
                       "  .text : { *(.text .text.*) }\n"
                       "  . = ALIGN(16);\n"
                       "  .rodata : { *(.rodata .rodata.*) }\n"
                       "  . = ALIGN(16);\n"
                       "  .data : { *(.data .data.*) }\n"
                       "  .bss : { *(.bss .bss.* COMMON) }\n"
                       "  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.comment) *(.gnu.attributes) "
                       "*(.note*) *(.mdebug*) *(.eh_frame) }\n"
                       "}\n";
  // Each game function, import and event becomes an assigned symbol, so the mod's references to
  // them link without definitions. The import at index 2 is placed at 0x8F000010.
  for (const FixtureSide::GameFunction& f : side.game_functions) script += f.name + " = " + hex(f.vram) + ";\n";
  for (size_t i = 0; i < side.imports.size(); ++i) {
    script += side.imports[i].name + " = " + hex(static_cast<uint32_t>(kImportPlaceholders + 8 * i)) + ";\n";
  }
  for (size_t i = 0; i < side.events.size(); ++i) {
    script += side.events[i] + " = " + hex(static_cast<uint32_t>(kEventPlaceholders + 8 * i)) + ";\n";
  }
  return script;
}

// Both outputs are emptied first, so bytes from an earlier conversion cannot remain. The converter
// refers to elf and side without copying them, which is enough as it lives for one statement.
bool convert_fixture(const MipsElf& elf, const FixtureSide& side, std::vector<uint8_t>& symbols,
                     std::vector<uint8_t>& binary, std::string& error) {
  symbols.clear();
  binary.clear();
  return Converter(elf, side).run(symbols, binary, error);
}

}  // namespace modtest
