/*
 * Keeps the tables that turn a console address into the native function to run there. A game
 * registers its table first; init_code_sections then sorts the rows by cartridge address and
 * rebuilds the lookups, and load_code_sections or load_section_at enter functions at the addresses
 * where their code now lies, which get_function reads. The queries by section and offset search
 * the rows themselves, so they answer the same whether or not a section is loaded. Everything
 * shares one SectionState, in which a code section is numbered by its position in the sorted rows,
 * not by CodeSection::index.
 */
#include "runtime/sections.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/process.h"

namespace {

constexpr uint16_t kWindowSectionIndex = 0xFFFE;
constexpr uint32_t kWindowStart = 0x8F000000u;
constexpr uint32_t kWindowEnd = 0x8FFFFFFFu;

// Rows are copied in, but their `functions` and `relocs` pointers still lead into the registering
// side's arrays, which must stay alive as long as lookups happen.
struct SectionState {
  CodeSectionTable registered{nullptr, 0, 0};
  std::vector<CodeSection> second;          // kept, not consulted
  std::vector<CodeSection> sorted;          // the code-section rows by cartridge address
  std::unordered_map<uint32_t, quorl_func*> function_map;
  // Slot CodeSection::index holds the compiled address after init, then the address of the latest
  // load.
  std::vector<uint32_t> load_addresses;
  // Cartridge address of a section's start to its position in `sorted`; a new sort makes the
  // positions stale, so init rebuilds both together.
  std::unordered_map<uint32_t, size_t> index_map;
  // Tables a game may register beside its code sections; this game leaves them empty.
  std::vector<CodeSection> fixed_sections;
  std::unordered_map<uint32_t, quorl_func*> window_map;
  std::unordered_set<uint32_t> section_map;
  std::vector<uint8_t> patch_data;
  std::map<std::string, int32_t> base_events;
  std::unordered_map<std::string, quorl_func*> exports;
  std::unordered_map<std::string, quorl_mod_func*> mod_exports;
};

SectionState& state() {
  // Never destroyed: threads that outlive the host's return may still look functions up.
  static SectionState* s = new SectionState;
  return *s;
}

const CodeSection* find_entry_section(uint16_t section_index) {
  auto& s = state();
  if (section_index >= s.sorted.size()) return nullptr;
  return &s.sorted[section_index];
}

}  // namespace

// Only remembers the table: the rows are read at init_code_sections, so their array must still
// exist then.
void register_code_sections(CodeSectionTable table, std::span<const CodeSection> second) {
  auto& s = state();
  s.registered = table;
  s.second.assign(second.begin(), second.end());
}

// Starts over from the registered table. Functions entered by earlier loads or add_loaded_function
// are dropped, so this has to run before load_code_sections, as start_game does.
void init_code_sections() {
  auto& s = state();
  s.function_map.clear();
  s.load_addresses.assign(s.registered.slot_count, 0);
  s.sorted.assign(s.registered.rows, s.registered.rows + s.registered.count);
  // Both the range search in load_code_sections and the positions in `index_map` rest on this
  // order. Rows with equal cartridge addresses keep their registered order, and `index_map` ends
  // up with the last of them.
  std::stable_sort(s.sorted.begin(), s.sorted.end(),
                   [](const CodeSection& a, const CodeSection& b) { return a.rom_addr < b.rom_addr; });
  s.index_map.clear();
  for (size_t i = 0; i < s.sorted.size(); i++) {
    const CodeSection& row = s.sorted[i];
    if (row.index < s.load_addresses.size()) s.load_addresses[row.index] = row.ram_addr;
    s.index_map[row.rom_addr] = i;
  }
  // Fixed sections go in at their compiled addresses right here, so set_fixed_sections has to come
  // before init for their functions to be found by address.
  for (const CodeSection& fixed : s.fixed_sections) {
    for (size_t i = 0; i < fixed.function_count; i++) {
      s.function_map[fixed.ram_addr + fixed.functions[i].offset] = fixed.functions[i].func;
    }
  }
}

// Enters the sections that lie wholly inside the copied cartridge range, each shifted by the same
// distance as its bytes. With rom 0x1000, vram 0x80000400 and size 0x2000, a section at 0x1800
// loads at 0x80000C00.
void load_code_sections(uint32_t rom, uint32_t vram, uint32_t size) {
  auto& s = state();
  const uint32_t end_rom = rom + size;
  auto first = std::find_if(s.sorted.begin(), s.sorted.end(),
                            [&](const CodeSection& r) { return r.rom_addr >= rom; });
  // The first section that ends past the range stops the load: with the range ending at 0x3000,
  // one at 0x2C00 of size 0x800 ends at 0x3400 and is left out.
  auto last = std::find_if(s.sorted.begin(), s.sorted.end(), [&](const CodeSection& r) {
    return static_cast<uint32_t>(r.rom_addr + r.size) > end_rom;
  });
  // `last` can lie before `first`, when a section starting below `rom` reaches past the end;
  // comparing with < then loads nothing, where != would run off the rows.
  for (auto it = first; it < last; ++it) {
    load_section_at(static_cast<size_t>(it - s.sorted.begin()),
                    static_cast<uint32_t>(it->rom_addr - rom + vram));
  }
}

// Entries are added or overwritten, not cleared: functions entered by a load at another address
// stay reachable there.
void load_section_at(size_t position, uint32_t vram) {
  auto& s = state();
  if (position >= s.sorted.size()) return;
  const CodeSection& row = s.sorted[position];
  for (size_t i = 0; i < row.function_count; i++) {
    s.function_map[vram + row.functions[i].offset] = row.functions[i].func;
  }
  // The table slot is the row's own `index`, which need not equal `position`.
  if (row.index < s.load_addresses.size()) s.load_addresses[row.index] = vram;
}

void add_loaded_function(uint32_t vram, quorl_func* func) { state().function_map[vram] = func; }

quorl_func* find_loaded_function(uint32_t vram) {
  auto& map = state().function_map;
  auto it = map.find(vram);
  return it == map.end() ? nullptr : it->second;
}

void remove_loaded_function(uint32_t vram) { state().function_map.erase(vram); }

// For callers that cannot go on without a function: a miss is printed and ends the process with
// status 1. find_loaded_function is the lookup that reports a miss as null.
quorl_func* get_function(uint32_t vram) {
  auto& map = state().function_map;
  auto it = map.find(vram);
  if (it == map.end()) {
    std::fprintf(stderr, "Failed to find function at 0x%08X\n", vram);
    platform::quick_exit(1);
  }
  return it->second;
}

// Matches only the exact start of a function; an offset into the middle of one gives null.
quorl_func* get_section_function(uint16_t section_index, uint32_t offset) {
  if (section_index == kWindowSectionIndex) {
    // Under this index `offset` is a whole console address, not a distance from a section start,
    // and both ends of the window count as inside.
    if (offset < kWindowStart || offset > kWindowEnd) return nullptr;
    auto& wm = state().window_map;
    auto it = wm.find(offset);
    return it == wm.end() ? nullptr : it->second;
  }
  const CodeSection* row = find_entry_section(section_index);
  if (!row || offset >= row->size) return nullptr;
  for (size_t i = 0; i < row->function_count; i++) {
    if (row->functions[i].offset == offset) return row->functions[i].func;
  }
  return nullptr;
}

// `rom` must be the exact start of a section, and `vram` is an address as compiled, not where the
// section is loaded now.
quorl_func* get_function_by_section_rom(uint32_t rom, uint32_t vram) {
  auto& s = state();
  auto it = s.index_map.find(rom);
  if (it == s.index_map.end()) return nullptr;
  const CodeSection& row = s.sorted[it->second];
  // A `vram` below the section wraps to a huge offset, which the size check turns into null:
  // 0x80000FF0 against 0x80001000 gives 0xFFFFFFF0.
  return get_section_function(static_cast<uint16_t>(it->second), vram - row.ram_addr);
}

// `*out` is written only on a match, so it keeps its old value when this returns false.
bool find_section_function_entry(uint16_t section_index, uint32_t offset, FunctionEntry* out) {
  const CodeSection* row = find_entry_section(section_index);
  if (!row || offset >= row->size) return false;
  for (size_t i = 0; i < row->function_count; i++) {
    if (row->functions[i].offset == offset) {
      *out = row->functions[i];
      return true;
    }
  }
  return false;
}

// The compiled address; the current one is in the section load-address table.
uint32_t get_section_vram(uint16_t section_index) { return state().sorted[section_index].ram_addr; }

std::pair<const Relocation*, size_t> get_section_relocs(uint16_t section_index) {
  const CodeSection* row = find_entry_section(section_index);
  if (!row) return {nullptr, 0};
  return {row->relocs, row->reloc_count};
}

size_t count_function_rows(quorl_func* func) {
  size_t count = 0;
  for (const CodeSection& row : state().sorted) {
    for (size_t i = 0; i < row.function_count; i++) count += row.functions[i].func == func ? 1 : 0;
  }
  return count;
}

const std::unordered_map<uint32_t, size_t>& get_section_index_map() { return state().index_map; }

// Fixed sections are numbered in the order set_fixed_sections received them, without the sort the
// code sections get.
bool find_fixed_section_function_entry(uint16_t section_index, uint32_t offset, FunctionEntry* out) {
  auto& fixed = state().fixed_sections;
  if (section_index >= fixed.size()) return false;
  const CodeSection& row = fixed[section_index];
  if (offset >= row.size) return false;
  for (size_t i = 0; i < row.function_count; i++) {
    if (row.functions[i].offset == offset) {
      *out = row.functions[i];
      return true;
    }
  }
  return false;
}

const FunctionEntry* get_fixed_section_function_entry(uint16_t section_index, size_t entry) {
  auto& fixed = state().fixed_sections;
  if (section_index >= fixed.size() || entry >= fixed[section_index].function_count) return nullptr;
  return &fixed[section_index].functions[entry];
}

// An unknown section gives 0xFFFFFFFF, as 0 could be taken for an address.
uint32_t get_fixed_section_vram(uint16_t section_index) {
  auto& fixed = state().fixed_sections;
  return section_index < fixed.size() ? fixed[section_index].ram_addr : static_cast<uint32_t>(-1);
}

uint32_t get_fixed_section_rom(uint16_t section_index) {
  auto& fixed = state().fixed_sections;
  return section_index < fixed.size() ? fixed[section_index].rom_addr : static_cast<uint32_t>(-1);
}

std::pair<const Relocation*, size_t> get_fixed_section_relocs(uint16_t section_index) {
  auto& fixed = state().fixed_sections;
  if (section_index >= fixed.size()) return {nullptr, 0};
  return {fixed[section_index].relocs, fixed[section_index].reloc_count};
}

const std::unordered_set<uint32_t>& get_section_map() { return state().section_map; }

// Maps each native function that appears in both a fixed section and a code section to its place
// (fixed section, entry) among the fixed ones.
std::unordered_map<quorl_func*, std::pair<uint16_t, size_t>> build_fixed_function_map() {
  auto& s = state();
  std::unordered_map<quorl_func*, std::pair<uint16_t, size_t>> in_fixed;
  for (size_t f = 0; f < s.fixed_sections.size(); f++) {
    const CodeSection& row = s.fixed_sections[f];
    for (size_t i = 0; i < row.function_count; i++) {
      // emplace keeps the first place when a function is listed in several fixed sections.
      in_fixed.emplace(row.functions[i].func, std::make_pair(static_cast<uint16_t>(f), i));
    }
  }
  std::unordered_map<quorl_func*, std::pair<uint16_t, size_t>> result;
  for (const CodeSection& row : s.sorted) {
    for (size_t i = 0; i < row.function_count; i++) {
      auto it = in_fixed.find(row.functions[i].func);
      if (it != in_fixed.end()) result.emplace(it->first, it->second);
    }
  }
  return result;
}

// The pointer is good until set_fixed_sections replaces the image.
std::pair<const uint8_t*, size_t> get_patch_data() {
  auto& p = state().patch_data;
  return {p.data(), p.size()};
}

size_t copy_patch_data(uint8_t* rdram, uint32_t vram) {
  auto& p = state().patch_data;
  quorl::copy_to_console(rdram, quorl::sign_extend32(vram), p.data(), p.size());
  return p.size();
}

// The storage load_section_at writes to, so a holder of the pointer sees later loads;
// init_code_sections may move it, and the pointer must then be fetched again.
uint32_t* section_load_addresses() { return state().load_addresses.data(); }
size_t section_load_address_count() { return state().load_addresses.size(); }

// The first registration of a name wins; a later one under the same name is ignored.
void register_export(const std::string& name, quorl_func* func) {
  state().exports.emplace(name, func);
}

void register_export_with_mod(const std::string& name, quorl_mod_func* func) {
  state().mod_exports.emplace(name, func);
}

quorl_func* find_export(const std::string& name) {
  auto& e = state().exports;
  auto it = e.find(name);
  return it == e.end() ? nullptr : it->second;
}

quorl_mod_func* find_export_with_mod(const std::string& name) {
  auto& e = state().mod_exports;
  auto it = e.find(name);
  return it == e.end() ? nullptr : it->second;
}

// -1 means unknown, since 0 is the number of the first event.
int32_t find_base_event(const std::string& name) {
  auto& ev = state().base_events;
  auto it = ev.find(name);
  return it == ev.end() ? -1 : it->second;
}

size_t get_base_event_count() { return state().base_events.size(); }

void set_base_events(const std::vector<std::string>& names) {
  auto& events = state().base_events;
  events.clear();
  // A repeated name keeps its first number: "a", "b", "a" gives a = 0, b = 1 and a count of 2.
  for (size_t i = 0; i < names.size(); i++) events.emplace(names[i], static_cast<int32_t>(i));
}

// Replaces both tables at once; the address map picks up the new rows only at the next
// init_code_sections.
void set_fixed_sections(std::vector<CodeSection> rows, std::vector<uint8_t> patch_data) {
  state().fixed_sections = std::move(rows);
  state().patch_data = std::move(patch_data);
}
