#pragma once
// A small MIPS encoder for translator tests, and a context of one code section built from
// host-order words.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "mods/translator/context.h"
#include "mods/translator/symbol_file.h"
#include "tests/support/temp_dir.h"

namespace mipstest {

inline constexpr uint32_t kVram = 0x80001000;  // the section and its first function

namespace reg {
inline constexpr int zero = 0, at = 1, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, a3 = 7, t0 = 8, t1 = 9, t2 = 10,
                     t3 = 11, t9 = 25, gp = 28, sp = 29, ra = 31;
}

constexpr uint32_t r_type(uint32_t fn, int rs, int rt, int rd, int sa = 0) {
  return uint32_t(rs) << 21 | uint32_t(rt) << 16 | uint32_t(rd) << 11 | uint32_t(sa) << 6 | fn;
}
constexpr uint32_t i_type(uint32_t op, int rs, int rt, int32_t imm) {
  return op << 26 | uint32_t(rs) << 21 | uint32_t(rt) << 16 | (uint32_t(imm) & 0xFFFF);
}
// A branch at `from` to `to`.
constexpr int32_t offset(uint32_t from, uint32_t to) { return int32_t(to - from - 4) / 4; }

constexpr uint32_t nop = 0;
constexpr uint32_t addu(int rd, int rs, int rt) { return r_type(33, rs, rt, rd); }
constexpr uint32_t or_(int rd, int rs, int rt) { return r_type(37, rs, rt, rd); }
constexpr uint32_t jr(int rs) { return r_type(8, rs, 0, 0); }
constexpr uint32_t jalr(int rd, int rs) { return r_type(9, rs, 0, rd); }
constexpr uint32_t teq(int rs, int rt) { return r_type(52, rs, rt, 0); }
constexpr uint32_t mult(int rs, int rt) { return r_type(24, rs, rt, 0); }
constexpr uint32_t syscall_ = 12, break_ = 13;
constexpr uint32_t addiu(int rt, int rs, int32_t imm) { return i_type(9, rs, rt, imm); }
constexpr uint32_t lui(int rt, uint16_t imm) { return i_type(15, 0, rt, imm); }
constexpr uint32_t lw(int rt, int32_t off, int base) { return i_type(35, base, rt, off); }
constexpr uint32_t sw(int rt, int32_t off, int base) { return i_type(43, base, rt, off); }
constexpr uint32_t ll(int rt, int32_t off, int base) { return i_type(48, base, rt, off); }
constexpr uint32_t beq(int rs, int rt, int32_t off) { return i_type(4, rs, rt, off); }
constexpr uint32_t beql(int rs, int rt, int32_t off) { return i_type(20, rs, rt, off); }
constexpr uint32_t bgezal(int rs, int32_t off) { return i_type(1, rs, 17, off); }
constexpr uint32_t j(uint32_t target) { return 2u << 26 | (target >> 2 & 0x03FFFFFF); }
constexpr uint32_t jal(uint32_t target) { return 3u << 26 | (target >> 2 & 0x03FFFFFF); }
constexpr uint32_t mfc0(int rt, int rd) { return 0x40000000 | uint32_t(rt) << 16 | uint32_t(rd) << 11; }
constexpr uint32_t mtc0(int rt, int rd) { return 0x40800000 | uint32_t(rt) << 16 | uint32_t(rd) << 11; }
constexpr uint32_t cfc1(int rt, int rd) { return 0x44400000 | uint32_t(rt) << 16 | uint32_t(rd) << 11; }
constexpr uint32_t trunc_l_s(int fd, int fs) { return 0x46000009 | uint32_t(fs) << 11 | uint32_t(fd) << 6; }
constexpr uint32_t add_s(int fd, int fs, int ft) {
  return 0x46000000 | uint32_t(ft) << 16 | uint32_t(fs) << 11 | uint32_t(fd) << 6;
}
// c.cond.s or c.cond.d fs, ft: `condition` is the 4-bit condition field (0 c.f .. 15 c.ngt).
constexpr uint32_t c_cond(int condition, bool is_double, int fs, int ft) {
  return (is_double ? 0x46200030u : 0x46000030u) | uint32_t(ft) << 16 | uint32_t(fs) << 11 | uint32_t(condition & 15);
}
constexpr uint32_t bc1f(int32_t off) { return 0x45000000 | (uint32_t(off) & 0xFFFF); }
constexpr uint32_t bc1t(int32_t off) { return 0x45010000 | (uint32_t(off) & 0xFFFF); }

// A context whose section 0 (relocatable, at kVram, image offset 0) holds `words` followed by
// `data` (host order), and whose function 0 ("f") is `words`. Further functions are added with
// add_function.
struct CodeBuilder {
  Mipsforge::Context context;

  CodeBuilder(std::initializer_list<uint32_t> words, std::initializer_list<uint32_t> data = {})
      : CodeBuilder(std::vector<uint32_t>(words), std::vector<uint32_t>(data)) {}

  CodeBuilder(const std::vector<uint32_t>& words, const std::vector<uint32_t>& data) {
    Mipsforge::Section section;
    section.ram_addr = kVram;
    section.relocatable = true;
    context.sections.push_back(section);
    append(words);
    add_function("f", kVram, words.size());
    append(data);
  }

  // Appends words to the section and the image; returns the address of the first.
  uint32_t append(const std::vector<uint32_t>& words) {
    const uint32_t address = kVram + static_cast<uint32_t>(context.rom_image.size());
    for (uint32_t w : words)
      for (int shift = 24; shift >= 0; shift -= 8) context.rom_image.push_back(uint8_t(w >> shift));
    context.sections[0].size = static_cast<uint32_t>(context.rom_image.size());
    return address;
  }

  // A function of `count` words of section 0 at `vram` (whose words are already appended).
  size_t add_function(const std::string& name, uint32_t vram, size_t count) {
    Mipsforge::Function f;
    f.vram = vram;
    f.rom = vram - kVram;
    f.name = name;
    for (size_t n = 0; n < count; ++n) {
      const uint8_t* p = context.rom_image.data() + f.rom + 4 * n;
      uint32_t raw;
      std::memcpy(&raw, p, 4);  // the words keep the image's byte order
      f.words.push_back(raw);
    }
    context.functions.push_back(f);
    context.functions_by_vram[vram].push_back(context.functions.size() - 1);
    return context.functions.size() - 1;
  }
};

// The context of a mod fixture made by the cross toolchain (cmake/VelkMipsFixtures.cmake), its
// code image set. The game section at 0x1000 is game section 0.
inline bool read_fixture_context(const std::filesystem::path& dir, Mipsforge::Context& context) {
  const auto symbols = testsupport::read_file(dir / "mod_syms.bin");
  const auto binary = testsupport::read_file(dir / "mod_binary.bin");
  if (Mipsforge::SymbolFileReader(symbols).read(binary, {{0x1000, 0}}, context) != Mipsforge::SymbolFileResult::Read)
    return false;
  context.rom_image = binary;
  return true;
}

}  // namespace mipstest
