#pragma once
// Code sections of the translated game, the map from console address to native function, the
// section load-address table and the registries of functions exported to mods.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/quorl.h"

// One translated function of a section. Size 0 marks a console routine replaced natively.
struct FunctionEntry {
  quorl_func* func;
  uint32_t offset;
  uint32_t size;
};

// A relocation of a section. This game's sections have none; the runtime only hands the lists
// to the mod loader as (pointer, count).
struct Relocation {
  uint32_t offset;
  uint32_t type;
  uint32_t target_section;
  uint32_t target_offset;
};

struct CodeSection {
  uint32_t rom_addr;   // offset of the section's bytes in the cartridge image
  uint32_t ram_addr;   // console address the functions were compiled to run at
  uint32_t size;
  const FunctionEntry* functions;
  size_t function_count;
  const Relocation* relocs;
  size_t reloc_count;
  size_t index;        // slot in the section load-address table
};

struct CodeSectionTable {
  const CodeSection* rows;
  size_t count;
  size_t slot_count;   // slots of the section load-address table
};

// A function exported to mods that also learns the index of the calling mod.
using quorl_mod_func = void(uint8_t* rdram, quorl_context* ctx, size_t mod_index);

// ---- registration and loading -----------------------------------------------------------------
void register_code_sections(CodeSectionTable table, std::span<const CodeSection> second);
void init_code_sections();
void load_code_sections(uint32_t rom, uint32_t vram, uint32_t size);
void load_section_at(size_t position, uint32_t vram);
void add_loaded_function(uint32_t vram, quorl_func* func);
// The function registered at `vram`, or null (no message); for undoing a mod load.
quorl_func* find_loaded_function(uint32_t vram);
// Drops the entry at `vram` (a mod's function whose load was undone).
void remove_loaded_function(uint32_t vram);
quorl_func* get_function(uint32_t vram);

// ---- reading the tables (for the mod loader) ------------------------------------------------
// Rows of the code sections whose native function is `func` (more than one: a shared routine).
size_t count_function_rows(quorl_func* func);
quorl_func* get_section_function(uint16_t section_index, uint32_t offset);
quorl_func* get_function_by_section_rom(uint32_t rom, uint32_t vram);
bool find_section_function_entry(uint16_t section_index, uint32_t offset, FunctionEntry* out);
uint32_t get_section_vram(uint16_t section_index);
std::pair<const Relocation*, size_t> get_section_relocs(uint16_t section_index);
const std::unordered_map<uint32_t, size_t>& get_section_index_map();
bool find_fixed_section_function_entry(uint16_t section_index, uint32_t offset, FunctionEntry* out);
const FunctionEntry* get_fixed_section_function_entry(uint16_t section_index, size_t entry);
uint32_t get_fixed_section_vram(uint16_t section_index);
uint32_t get_fixed_section_rom(uint16_t section_index);
std::pair<const Relocation*, size_t> get_fixed_section_relocs(uint16_t section_index);
const std::unordered_set<uint32_t>& get_section_map();
std::unordered_map<quorl_func*, std::pair<uint16_t, size_t>> build_fixed_function_map();
std::pair<const uint8_t*, size_t> get_patch_data();
size_t copy_patch_data(uint8_t* rdram, uint32_t vram);

// The section load-address table handed to mod code: one u32 per section index.
uint32_t* section_load_addresses();
size_t section_load_address_count();

// ---- exports to mods ------------------------------------------------------------------------
void register_export(const std::string& name, quorl_func* func);
void register_export_with_mod(const std::string& name, quorl_mod_func* func);
quorl_func* find_export(const std::string& name);
quorl_mod_func* find_export_with_mod(const std::string& name);
int32_t find_base_event(const std::string& name);
// The base game's events, each numbered by its position. This game declares none.
void set_base_events(const std::vector<std::string>& names);
// The built-in patch sections (fixed sections) and their MIPS code image. This game has none.
void set_fixed_sections(std::vector<CodeSection> rows, std::vector<uint8_t> patch_data);
size_t get_base_event_count();
