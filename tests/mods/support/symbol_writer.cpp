/*
 * Serialises a SymbolFile into bytes: magic, version, counts, string size, string data, then the
 * tables in the order of their counts. name() has to be called before bytes(), as records hold
 * only ranges of the string data. Nothing is checked on the way, and a given count or size changes
 * the number written but not the records that follow.
 */
#include "tests/mods/support/symbol_writer.h"

namespace modtest {
namespace {

// Lowest byte first, whatever the host's order: 0x80400000 is written as 00 00 40 80.
void put(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

template <typename T>
uint32_t count_of(const std::optional<uint32_t>& given, const std::vector<T>& records) {
  // A given 0 counts as given, so a table can claim to be empty while its records are still
  // written.
  return given ? *given : static_cast<uint32_t>(records.size());
}

}  // namespace

Name SymbolFile::name(std::string_view text) {
  // The start is taken before the text is appended. On an empty string data, "helper" becomes {0,
  // 6} and "scale" after it {6, 5}; repeated texts are stored again.
  const Name name{static_cast<uint32_t>(strings.size()), static_cast<uint32_t>(text.size())};
  strings.append(text);
  return name;
}

Bytes SymbolFile::bytes() const {
  std::string data = strings;
  // Rounds up to a multiple of 4, so 29 bytes become 32 and 28 stay 28. The padding goes into a
  // copy, which leaves `strings` and the names' ranges alone, and the size written below includes
  // it.
  if (pad_strings) data.resize((data.size() + 3) & ~size_t{3}, '\0');

  Bytes out(magic.begin(), magic.end());
  put(out, version);
  put(out, count_of(counts[kSections], sections));
  put(out, count_of(counts[kDependencies], dependencies));
  put(out, count_of(counts[kImports], imports));
  put(out, count_of(counts[kDependencyEvents], dependency_events));
  put(out, count_of(counts[kReplacements], replacements));
  put(out, count_of(counts[kExports], exports));
  put(out, count_of(counts[kCallbacks], callbacks));
  put(out, count_of(counts[kEvents], events));
  put(out, count_of(counts[kHooks], hooks));
  put(out, string_size ? *string_size : static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());

  // Each section's functions and relocations follow its own seven header words directly, before
  // the next section starts.
  for (const SymbolSection& s : sections) {
    for (uint32_t v : {s.flags, s.rom, s.vram, s.size, s.bss_size}) put(out, v);
    put(out, count_of(s.function_count, s.functions));
    put(out, count_of(s.reloc_count, s.relocs));
    for (const SymbolFunction& f : s.functions) {
      put(out, f.offset);
      put(out, f.size);
    }
    for (const SymbolReloc& r : s.relocs) {
      for (uint32_t v : {r.offset, r.type, r.target, r.target_section}) put(out, v);
    }
  }
  for (const SymbolDependency& d : dependencies) {
    for (uint32_t v : {d.reserved, d.name.start, d.name.size}) put(out, v);
  }
  for (const SymbolImport& i : imports) {
    for (uint32_t v : {i.name.start, i.name.size, i.dependency}) put(out, v);
  }
  for (const SymbolDependencyEvent& e : dependency_events) {
    for (uint32_t v : {e.name.start, e.name.size, e.dependency}) put(out, v);
  }
  for (const SymbolGameFunction& r : replacements) {
    for (uint32_t v : {r.function, r.section_rom, r.vram, r.flags}) put(out, v);
  }
  for (const SymbolExport& e : exports) {
    for (uint32_t v : {e.function, e.name.start, e.name.size}) put(out, v);
  }
  // The event index comes before the function index, and it counts records of the
  // dependency_events table, not the mod's own events.
  for (const SymbolCallback& c : callbacks) {
    put(out, c.dependency_event);
    put(out, c.function);
  }
  for (const Name& e : events) {
    put(out, e.start);
    put(out, e.size);
  }
  for (const SymbolGameFunction& h : hooks) {
    for (uint32_t v : {h.function, h.section_rom, h.vram, h.flags}) put(out, v);
  }
  out.insert(out.end(), trailing.begin(), trailing.end());
  return out;
}

SymbolFile sample_symbol_file() {
  SymbolFile f;
  // The two functions fill the 0x20 bytes exactly. In the relocations, local_section(1) is
  // 0x80000001, the second section, while the plain 0x1000 is the same section_rom that the
  // replacement and the hook below use.
  f.sections.push_back({.rom = 0, .vram = 0x80400000, .size = 0x20, .bss_size = 0x10,
                        .functions = {{0, 8}, {8, 0x18}},
                        .relocs = {{0, 4, 0, kImportTarget},
                                   {4, 5, 0x10, local_section(1)},
                                   {8, 6, 0x10, local_section(1)},
                                   {0xC, 4, 0x234, 0x1000},
                                   {0x10, 4, 0, kEventTarget},
                                   {0x1C, 2, 0x4, local_section(0)}}});
  // Its bytes start at 0x20, right after the first section's; that section's bss takes no room in
  // the binary.
  f.sections.push_back({.rom = 0x20, .vram = 0x80500000, .size = 0x10, .functions = {{0, 0x10}}});
  f.dependencies.push_back({0, f.name("helper")});
  f.imports.push_back({f.name("scale"), 0});
  f.dependency_events.push_back({f.name("ready"), 0});
  f.replacements.push_back({0, 0x1000, 0x80001230, 1});
  f.exports.push_back({1, f.name("pick")});
  // Function indices run on across sections: 0 and 1 lie in the first, so 2 is the only function
  // of the second.
  f.callbacks.push_back({0, 2});
  f.events.push_back(f.name("on_score"));
  f.hooks.push_back({2, 0x1000, 0x80001400, 1});
  return f;
}

}  // namespace modtest
