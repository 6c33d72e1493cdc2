/*
 * Reads a mod's symbol and binary files into its code context and lays its sections out in console
 * memory. Addresses are planned first and the plan is checked, and only then are bytes copied,
 * zero areas cleared and relocations applied, so every refusal leaves console memory untouched.
 * Events, hook slots and the ROM image are extended last, so a refused mod adds nothing to them
 * either.
 */
#include "mods/code_files.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "mods/translator/symbol_file.h"
#include "runtime/quorl.h"

namespace quorl::mods {
namespace {

constexpr uint64_t kSectionGap = 1024;

// Sign-extends a 32-bit address, so 0x80800000 becomes 0xFFFFFFFF80800000, the form handed to the
// memory helpers here.
uint64_t console(uint32_t address) { return sign_extend32(address); }

// Clears memory by copying from one static zero block, so 10,000 bytes go as 4096, 4096 and 1808.
// A size of 0 writes nothing.
void zero_console(uint8_t* rdram, uint32_t address, uint32_t size) {
  static constexpr std::array<uint8_t, 4096> kZeros{};
  while (size != 0) {
    const uint32_t chunk = std::min<uint32_t>(size, kZeros.size());
    copy_to_console(rdram, console(address), kZeros.data(), chunk);
    address += chunk;
    size -= chunk;
  }
}

// Where each section goes, and the end of the placed bytes with the gap behind the last one.
struct Placement {
  std::vector<uint32_t> addresses;
  uint64_t end = 0;
};

// Sections follow one another in index order. With a load address of 0x80800000, a section of
// 0x104 bytes plus 0x20 of bss ends at 0x80800124, is rounded up to 0x80800130, and the next one
// starts at 0x80800530. The running address is 64 bits wide so that a large mod cannot wrap past
// 32 bits and slip under the caller's limit check.
Placement plan_placement(const Mipsforge::Context& code, uint32_t load_address) {
  Placement placement;
  placement.addresses.resize(code.sections.size());
  uint64_t next = load_address;
  for (size_t i = 0; i < code.sections.size(); ++i) {
    const Mipsforge::Section& section = code.sections[i];
    // A fixed section keeps its own address and takes no room in the run of placed sections.
    if (section.fixed_address) {
      placement.addresses[i] = section.ram_addr;
      continue;
    }
    placement.addresses[i] = static_cast<uint32_t>(next);
    const uint64_t end = next + section.size + section.bss_size;
    next = ((end + 15) & ~uint64_t{15}) + kSectionGap;
  }
  placement.end = next;
  return placement;
}

// Only 32-bit relocations against the mod's own sections are applied to console memory; the others
// are skipped here.
bool applies(const Mipsforge::Reloc& reloc) {
  return reloc.type == Mipsforge::kRelocMips32 && !reloc.reference_symbol;
}

// The relocations that placement applies name real sections and lie in placed ones.
bool relocations_placeable(const Mipsforge::Context& code) {
  for (size_t i = 0; i < code.sections.size(); ++i) {
    const Mipsforge::Section& section = code.sections[i];
    for (size_t k = 0; k < section.relocs.size(); ++k) {
      const Mipsforge::Reloc& reloc = section.relocs[k];
      if (!applies(reloc)) continue;
      if (reloc.target_section >= code.sections.size()) return false;
      if (section.fixed_address) {
        std::printf("Reloc %zu in section %zu relocates a word of a fixed address section, which is not placed\n", k,
                    i);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

CodeModLoadError load_mod_code_files(ModContext& context, uint8_t* rdram, const SectionIndexMap& section_index_map,
                                     ModHandle& mod, uint32_t load_address, uint32_t& size) {
  size = 0;
  bool have_symbols = false;
  bool have_binary = false;
  std::vector<uint8_t> symbols;
  std::vector<uint8_t> binary;
  if (mod.manifest.file_handle) {
    symbols = mod.manifest.file_handle->read_file("mod_syms.bin", have_symbols);
    binary = mod.manifest.file_handle->read_file("mod_binary.bin", have_binary);
  }
  // A symbol file that is there but could not be read (not a regular file, say) is a bad one.
  if (!have_symbols && mod.manifest.file_handle && mod.manifest.file_handle->file_exists("mod_syms.bin")) {
    return CodeModLoadError::FailedToParseSyms;
  }
  if (have_symbols && !have_binary) return CodeModLoadError::HasSymsButNoBinary;
  if (!have_symbols && have_binary) return CodeModLoadError::HasBinaryButNoSyms;

  Mipsforge::Context& code = *mod.code_context;
  if (Mipsforge::SymbolFileReader(symbols).read(binary, section_index_map, code) != Mipsforge::SymbolFileResult::Read) {
    return CodeModLoadError::FailedToParseSyms;
  }
  code.reference_sections_relocatable = true;
  code.skip_reference_symbol_checks = true;
  mod.build_exported_functions_by_name();
  mod.build_events_by_name();

  for (const std::string& dependency : code.dependency_names) {
    if (dependency == "*" || dependency == ".") continue;
    if (!mod.manifest.dependencies_by_id.contains(dependency)) return CodeModLoadError::MissingDependencyInManifest;
  }

  // Everything is checked before the first console byte is written.
  Placement placement = plan_placement(code, load_address);
  // The end includes the gap after the last section, so that gap has to fit as well.
  if (placement.end > kConsoleReadWriteEnd) {
    std::printf("The mod's sections would end at 0x%" PRIX64 ", past the end of console memory at 0x%" PRIX64 "\n",
                placement.end, uint64_t{kConsoleReadWriteEnd});
    return CodeModLoadError::FailedToParseSyms;
  }
  if (!relocations_placeable(code)) return CodeModLoadError::FailedToParseSyms;

  for (size_t i = 0; i < code.sections.size(); ++i) {
    const Mipsforge::Section& section = code.sections[i];
    if (section.fixed_address) continue;
    const uint32_t address = placement.addresses[i];
    if (section.size != 0) copy_to_console(rdram, console(address), binary.data() + section.rom_addr, section.size);
    zero_console(rdram, address + section.size, section.bss_size);
  }
  // Runs after the copy because each relocation adds to the word already in console memory.
  for (size_t i = 0; i < code.sections.size(); ++i) {
    const Mipsforge::Section& section = code.sections[i];
    for (const Mipsforge::Reloc& reloc : section.relocs) {
      if (!applies(reloc)) continue;
      const Mipsforge::Section& target = code.sections[reloc.target_section];
      // The subtraction may wrap, and the 32-bit addition below undoes that. A target linked at
      // 0x81000000 and placed at 0x80800530 gives 0xFF800530, which turns the word 0x81000010 into
      // 0x80800540. A fixed target gives 0.
      const uint32_t delta = placement.addresses[reloc.target_section] - target.ram_addr;
      const uint64_t word = console(placement.addresses[i] + (reloc.address - section.ram_addr));
      write_u32(rdram, word, read_u32(rdram, word) + delta);
    }
  }
  // Moved only now, since the relocation loop still reads these addresses.
  mod.section_load_addresses = std::move(placement.addresses);
  size = static_cast<uint32_t>(placement.end - load_address);

  context.event_count += code.event_symbols.size();
  for (const Mipsforge::FunctionHook& hook : code.hooks) {
    const HookTarget target{hook.original_section_vrom, hook.original_vram, (hook.flags & 1) != 0};
    // A new target gets the current count as its slot, so slots run 0, 1, 2 and so on; a target
    // that is already present keeps the slot it has.
    context.hook_slots.try_emplace(target, context.hook_slots.size());
  }
  code.rom_image.insert(code.rom_image.end(), binary.begin(), binary.end());
  return CodeModLoadError::Good;
}

}  // namespace quorl::mods
