/*
 * Decodes a big-endian ELF file byte by byte, so neither the host's byte order nor the alignment
 * of the data matters. read_mips_elf loads the section headers and bytes first, then the names,
 * then turns symbol and REL tables into records. The lookups scan those records in file order and
 * return pointers into the MipsElf's own vectors, which hold only while these vectors stay
 * unchanged.
 */
#include "tests/mods/support/mips_elf.h"

#include <elf.h>

#include <cstring>

namespace modtest {
namespace {

uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The subtraction runs only once `offset` is known to lie within the file, so it cannot wrap. In a
// 100-byte file, offset 96 with size 4 passes and size 5 does not.
bool inside(const std::vector<uint8_t>& file, uint64_t offset, uint64_t size) {
  return offset <= file.size() && size <= file.size() - offset;
}

// A missing table or an offset past its end gives an empty name, and strnlen stops at the table's
// end when the last string has no terminator.
std::string string_at(const ElfSection* strtab, uint32_t offset) {
  if (strtab == nullptr || offset >= strtab->data.size()) return {};
  const char* start = reinterpret_cast<const char*>(strtab->data.data()) + offset;
  return std::string(start, strnlen(start, strtab->data.size() - offset));
}

}  // namespace

const ElfSection* MipsElf::section_at(uint32_t address) const {
  for (const ElfSection& s : sections) {
    // Comparing the distance from the start avoids addr + size, which could wrap at the top of the
    // address space. A section at 0x80400000 of size 0x20 holds 0x8040001F but not 0x80400020.
    if ((s.flags & SHF_ALLOC) && s.type == SHT_PROGBITS && address >= s.addr && address - s.addr < s.size) return &s;
  }
  return nullptr;
}

uint32_t MipsElf::word_at(uint32_t address) const {
  const ElfSection* s = section_at(address);
  // Zero also stands for an address outside the sections' bytes or with fewer than four bytes
  // left, so a caller cannot tell it from a stored zero.
  if (s == nullptr || address - s->addr + 4 > s->data.size()) return 0;
  return be32(s->data.data() + (address - s->addr));
}

const ElfSymbol* MipsElf::symbol(const std::string& name) const {
  for (const ElfSymbol& s : symbols) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

bool read_mips_elf(const std::vector<uint8_t>& file, MipsElf& elf, std::string& error) {
  elf = {};
  // The size test comes first because the reads after it, up to byte 51 of the header, rely on it.
  if (!inside(file, 0, sizeof(Elf32_Ehdr)) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
      file[EI_CLASS] != ELFCLASS32 || file[EI_DATA] != ELFDATA2MSB || be16(&file[18]) != EM_MIPS) {
    error = "not a big-endian 32-bit MIPS ELF file";
    return false;
  }
  const uint32_t shoff = be32(&file[32]);
  const uint16_t shentsize = be16(&file[46]);
  const uint16_t shnum = be16(&file[48]);
  const uint16_t shstrndx = be16(&file[50]);
  if (shentsize != sizeof(Elf32_Shdr) || !inside(file, shoff, uint64_t{shnum} * shentsize)) {
    error = "section headers outside the file";
    return false;
  }
  std::vector<uint32_t> name_offsets(shnum), links(shnum), offsets(shnum);
  for (uint16_t i = 0; i < shnum; ++i) {
    const uint8_t* h = &file[shoff + size_t{i} * shentsize];
    ElfSection s;
    name_offsets[i] = be32(h);
    s.type = be32(h + 4);
    s.flags = be32(h + 8);
    s.addr = be32(h + 12);
    offsets[i] = be32(h + 16);
    s.size = be32(h + 20);
    links[i] = be32(h + 24);
    s.info = be32(h + 28);
    // A NOBITS section takes no room in the file, so its offset and size are not checked against
    // it and its data stays empty.
    if (s.type != SHT_NOBITS && s.type != SHT_NULL) {
      if (!inside(file, offsets[i], s.size)) {
        error = "section " + std::to_string(i) + " outside the file";
        return false;
      }
      s.data.assign(file.begin() + offsets[i], file.begin() + offsets[i] + s.size);
    }
    elf.sections.push_back(std::move(s));
  }
  const ElfSection* shstrtab = shstrndx < shnum ? &elf.sections[shstrndx] : nullptr;
  // Names need a pass of their own, since the name table may come after the sections that use it.
  for (uint16_t i = 0; i < shnum; ++i) elf.sections[i].name = string_at(shstrtab, name_offsets[i]);

  for (uint16_t i = 0; i < shnum; ++i) {
    const ElfSection& s = elf.sections[i];
    if (s.type == SHT_SYMTAB) {
      const ElfSection* strtab = links[i] < shnum ? &elf.sections[links[i]] : nullptr;
      // The null symbol at entry 0 is kept, so with a single symbol table a relocation's symbol
      // number is also its position in elf.symbols.
      for (size_t at = 0; at + sizeof(Elf32_Sym) <= s.data.size(); at += sizeof(Elf32_Sym)) {
        const uint8_t* p = s.data.data() + at;
        ElfSymbol symbol;
        symbol.name = string_at(strtab, be32(p));
        symbol.value = be32(p + 4);
        symbol.size = be32(p + 8);
        // One byte packs the binding in its high four bits and the type in the low four: 0x12 is a
        // global (1) function (2).
        symbol.type = ELF32_ST_TYPE(p[12]);
        symbol.bind = ELF32_ST_BIND(p[12]);
        symbol.section = be16(p + 14);
        elf.symbols.push_back(std::move(symbol));
      }
    } else if (s.type == SHT_REL) {
      ElfRelocations relocations{s.info, {}};
      for (size_t at = 0; at + sizeof(Elf32_Rel) <= s.data.size(); at += sizeof(Elf32_Rel)) {
        // The symbol number fills the upper 24 bits and the type the low 8: 0x00000504 is symbol 5
        // with type 4.
        const uint32_t info = be32(s.data.data() + at + 4);
        relocations.relocs.push_back(
            {be32(s.data.data() + at), static_cast<uint8_t>(ELF32_R_TYPE(info)), ELF32_R_SYM(info)});
      }
      elf.relocations.push_back(std::move(relocations));
    } else if (s.type == SHT_RELA) {
      error = "RELA relocations are not read";
      return false;
    }
  }
  return true;
}

}  // namespace modtest
