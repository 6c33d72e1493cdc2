#pragma once
// Reads the parts of a big-endian 32-bit MIPS ELF file that mod fixtures need: sections with their
// bytes, symbols, and REL relocations.
#include <cstdint>
#include <string>
#include <vector>

namespace modtest {

struct ElfSection {
  std::string name;
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t addr = 0;
  uint32_t size = 0;
  uint32_t info = 0;
  std::vector<uint8_t> data;  // empty for NOBITS
};

struct ElfSymbol {
  std::string name;
  uint32_t value = 0;
  uint32_t size = 0;
  uint8_t type = 0;
  uint8_t bind = 0;
  uint16_t section = 0;
};

struct ElfReloc {
  uint32_t offset = 0;  // the relocated word's address (a linked file) or section offset
  uint8_t type = 0;
  uint32_t symbol = 0;
};

// The relocations that apply to one section.
struct ElfRelocations {
  uint32_t section = 0;
  std::vector<ElfReloc> relocs;
};

struct MipsElf {
  std::vector<ElfSection> sections;
  std::vector<ElfSymbol> symbols;
  std::vector<ElfRelocations> relocations;

  // The allocated section whose bytes hold `address`, or null.
  const ElfSection* section_at(uint32_t address) const;
  // The big-endian word at a linked address inside a section's bytes.
  uint32_t word_at(uint32_t address) const;
  // The first symbol of that name, or null.
  const ElfSymbol* symbol(const std::string& name) const;
};

// False, with the reason in `error`, when `file` is not such an ELF file or a table lies outside it.
bool read_mips_elf(const std::vector<uint8_t>& file, MipsElf& elf, std::string& error);

}  // namespace modtest
