#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "mods/translator/analysis.h"
#include "mods/translator/decoder.h"
#include "tests/mods/support/mips_elf.h"
#include "tests/mods/translator/mips_words.h"
#include "tests/support/temp_dir.h"

namespace Mipsforge {
namespace {
namespace analysis_test {

using namespace mipstest;
using namespace mipstest::reg;

std::vector<Instruction> decode(const Function& f) {
  std::vector<Instruction> out;
  for (size_t n = 0; n < f.words.size(); ++n)
    out.emplace_back(__builtin_bswap32(f.words[n]), f.vram + 4 * static_cast<uint32_t>(n));
  return out;
}

struct Analysis {
  bool ok = false;
  std::vector<JumpTableInfo> tables;
  std::string out, err;
};

Analysis analyze(const Context& context, size_t function = 0) {
  configure_instruction_decoder();
  Analysis a;
  const Function& f = context.functions[function];
  const auto instructions = decode(f);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  a.ok = analyze_jump_tables(context, f, instructions, a.tables);
  a.out = testing::internal::GetCapturedStdout();
  a.err = testing::internal::GetCapturedStderr();
  return a;
}

constexpr uint16_t hi(uint32_t address) { return uint16_t((address + 0x8000) >> 16); }
constexpr int16_t lo(uint32_t address) { return int16_t(address & 0xFFFF); }

// A dispatch through a table just behind the 12-word function; the table's two entries are
// followed by a word that is no address of the function.
TEST(JumpTables, AbsolutePatternInEveryForm) {
  constexpr uint32_t table = kVram + 4 * 12;
  struct Case {
    const char* name;
    bool with_addiu;
    bool index_first;
  };
  for (const Case c : {Case{"lui addiu addu", true, false}, Case{"lui addu", false, false},
                       Case{"lui addiu addu (index first)", true, true}, Case{"lui addu (index first)", false, true}}) {
    SCOPED_TRACE(c.name);
    CodeBuilder code({lui(t0, hi(table)), c.with_addiu ? addiu(t0, t0, lo(table)) : nop,
                      c.index_first ? addu(t0, a0, t0) : addu(t0, t0, a0), lw(t1, c.with_addiu ? 0 : lo(table), t0),
                      jr(t1), nop, addiu(v0, zero, 1), jr(ra), nop, addiu(v0, zero, 2), jr(ra), nop},
                     {kVram + 24, kVram + 36, 0x12345678});
    const Analysis a = analyze(code.context);
    ASSERT_TRUE(a.ok) << a.out << a.err;
    ASSERT_EQ(a.tables.size(), 1u);
    const JumpTableInfo& t = a.tables[0];
    EXPECT_EQ(t.address, table);
    EXPECT_EQ(t.entries, (std::vector<uint32_t>{kVram + 24, kVram + 36}));
    EXPECT_EQ(t.index_register, uint32_t{a0});
    EXPECT_EQ(t.add_address, kVram + 8);
    EXPECT_EQ(t.load_address, kVram + 12);
    EXPECT_EQ(t.jr_address, kVram + 16);
    EXPECT_EQ(t.rom, table - kVram);
    EXPECT_FALSE(t.via_got);
  }
}

// lw r, off(gp) · addu r, r, index · lw x, 0(r) · addu x, x, gp · jr x, with the table's
// address in the GOT relative to the section and its entries relative to the GOT.
TEST(JumpTables, GotPatternIsOffsetByTheSectionGot) {
  constexpr uint32_t got = kVram + 0x40;
  constexpr uint32_t table = kVram + 0x28;
  CodeBuilder code({lw(t0, 8, gp), addu(t0, t0, a0), lw(t1, 0, t0), addu(t1, t1, gp), jr(t1), nop, jr(ra), nop,
                    jr(ra), nop},
                   {kVram + 24 - got, kVram + 32 - got, 0, 0, 0, 0, 0, 0, table - kVram, 0});
  code.context.sections[0].got_address = got;
  const Analysis a = analyze(code.context);
  ASSERT_TRUE(a.ok) << a.out << a.err;
  ASSERT_EQ(a.tables.size(), 1u);
  EXPECT_TRUE(a.tables[0].via_got);
  EXPECT_EQ(a.tables[0].got_offset, 8u);
  EXPECT_EQ(a.tables[0].address, table);
  EXPECT_EQ(a.tables[0].entries, (std::vector<uint32_t>{kVram + 24, kVram + 32}));

  // A GOT beyond the image gives the table no address and no entries; nothing past the image is
  // read.
  code.context.sections[0].got_address = kVram + 0x100000;
  const Analysis outside = analyze(code.context);
  EXPECT_FALSE(outside.ok);
  EXPECT_EQ(outside.out, "Failed to determine size of jump table at 0x00000000 for instruction at 0x80001010\n");

  // Without a GOT in the section, loads through gp are not tracked.
  code.context.sections[0].got_address.reset();
  const Analysis untracked = analyze(code.context);
  EXPECT_TRUE(untracked.ok);
  EXPECT_TRUE(untracked.tables.empty());
}

// Two tables back to back: the first ends where the second starts, though the second's words
// are addresses inside the function too.
TEST(JumpTables, TablesEndAtTheNextTableOrTheImage) {
  constexpr uint32_t first = kVram + 4 * 12, second = first + 8;
  CodeBuilder code({lui(t0, hi(first)), addu(t0, t0, a0), lw(t1, lo(first), t0), jr(t1), nop,  //
                    lui(t2, hi(second)), addu(t2, t2, a1), lw(t3, lo(second), t2), jr(t3), nop,  //
                    jr(ra), nop},
                   {kVram + 20, kVram + 40, kVram + 40, kVram + 44, kVram + 20});
  const Analysis a = analyze(code.context);
  ASSERT_TRUE(a.ok) << a.out << a.err;
  ASSERT_EQ(a.tables.size(), 2u);
  EXPECT_EQ(a.tables[0].address, first);
  EXPECT_EQ(a.tables[0].entries, (std::vector<uint32_t>{kVram + 20, kVram + 40}));
  EXPECT_EQ(a.tables[1].address, second);
  EXPECT_EQ(a.tables[1].index_register, uint32_t{a1});
  // The last table runs to the end of the image: no word past it is read.
  EXPECT_EQ(a.tables[1].entries, (std::vector<uint32_t>{kVram + 40, kVram + 44, kVram + 20}));
}

TEST(JumpTables, TwoDispatchesThroughOneTableFail) {
  constexpr uint32_t table = kVram + 4 * 10;
  CodeBuilder code({lui(t0, hi(table)), addu(t0, t0, a0), lw(t1, lo(table), t0), jr(t1), nop,  //
                    lui(t2, hi(table)), addu(t2, t2, a1), lw(t3, lo(table), t2), jr(t3), nop},
                   {kVram + 16, kVram + 36});
  const Analysis a = analyze(code.context);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.out, "Failed to determine size of jump table at 0x80001028 for instruction at 0x8000100C\n");
}

TEST(JumpTables, TrackingRules) {
  constexpr uint32_t table = kVram + 4 * 10;
  struct Case {
    const char* name;
    std::array<uint32_t, 5> body;  // after lui, addiu of the table's address
    bool dispatch;
  };
  const Case cases[] = {
      // A register spilled and reloaded through the stack keeps its record.
      {"spill", {addu(t0, t0, a0), lw(t2, 0, t0), sw(t2, 16, sp), lw(t1, 16, sp), jr(t1)}, true},
      // A copy with register 0 keeps the record, through or and addu alike.
      {"move", {addu(t0, t0, a0), lw(t2, 0, t0), or_(t1, t2, zero), nop, jr(t1)}, true},
      {"move through addu", {addu(t0, t0, a0), lw(t2, 0, t0), addu(t1, zero, t2), nop, jr(t1)}, true},
      // A second addiu clears the register.
      {"second addiu", {addiu(t0, t0, 0), addu(t0, t0, a0), lw(t1, 0, t0), nop, jr(t1)}, false},
      // A non-zero offset on a base that has a low part too is no table load.
      {"two low parts", {addu(t0, t0, a0), lw(t1, 4, t0), nop, nop, jr(t1)}, false},
      // An instruction that writes the register forgets it.
      {"overwritten", {addu(t0, t0, a0), lw(t1, 0, t0), addu(t1, a2, a3), nop, jr(t1)}, false},
      // jr $ra is never a dispatch, whatever $ra holds.
      {"through ra", {addu(t0, t0, a0), lw(ra, 0, t0), nop, nop, jr(ra)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodeBuilder code({lui(t0, hi(table)), addiu(t0, t0, lo(table)), c.body[0], c.body[1], c.body[2], c.body[3],
                      c.body[4], nop, jr(ra), nop},
                     {kVram + 32, kVram + 32});
    const Analysis a = analyze(code.context);
    ASSERT_TRUE(a.ok) << a.out << a.err;
    ASSERT_EQ(a.tables.size(), c.dispatch ? 1u : 0u);
    if (c.dispatch) {
      EXPECT_EQ(a.tables[0].entries, (std::vector<uint32_t>{kVram + 32, kVram + 32}));
    }
  }
}

TEST(JumpTables, InvalidStackAccessesFail) {
  struct Case {
    uint32_t word;
    const char* message;
  };
  const Case cases[] = {
      {sw(t0, 2, sp), "Invalid alignment on offset for sw to stack: 2\n"},
      {sw(t0, -4, sp), "Negative offset for sw to stack: -4\n"},
      {lw(t0, 6, sp), "Invalid alignment on offset for lw from stack: 6\n"},
      {lw(t0, -8, sp), "Negative offset for lw from stack: -8\n"},
  };
  for (const Case& c : cases) {
    CodeBuilder code({nop, c.word, jr(ra), nop});
    const Analysis a = analyze(code.context);
    EXPECT_FALSE(a.ok) << c.message;
    EXPECT_EQ(a.err, c.message);
  }
  // The largest positive offset is fine; other bases are not the stack.
  CodeBuilder fine({sw(t0, 0x7FFC, sp), lw(t1, 0x7FFC, sp), sw(t0, 2, a0), lw(t0, -3, a0), jr(ra), nop});
  EXPECT_TRUE(analyze(fine.context).ok);
}

#ifdef VELK_MIPS_FIXTURES

// The index of the function that the fixture's program names `name` (only exports carry names
// in a mod).
size_t fixture_function(const std::string& fixture, const Context& context, const std::string& name) {
  modtest::MipsElf elf;
  std::string error;
  const auto dir = std::filesystem::path(VELK_MIPS_FIXTURES) / fixture;
  EXPECT_TRUE(modtest::read_mips_elf(testsupport::read_file(dir / (fixture + ".elf")), elf, error)) << error;
  const modtest::ElfSymbol* symbol = elf.symbol(name);
  if (!symbol) return context.functions.size();
  for (size_t n = 0; n < context.functions.size(); ++n)
    if (context.functions[n].vram == symbol->value) return n;
  return context.functions.size();
}

// Every compiled switch of the fixtures gives its table: as many entries as the ELF's .rodata
// holds words that are addresses inside the function.
TEST(JumpTables, CompiledSwitchesGiveTheirTables) {
  struct Case {
    const char* fixture;
    const char* function;
    size_t cases;
  };
  for (const Case c : {Case{"switch_table", "pick", 7}, Case{"translate_mix", "classify", 9},
                       Case{"translate_mix_o64", "classify", 9}}) {
    SCOPED_TRACE(c.fixture);
    Context context;
    ASSERT_TRUE(read_fixture_context(std::filesystem::path(VELK_MIPS_FIXTURES) / c.fixture, context));
    const size_t index = fixture_function(c.fixture, context, c.function);
    ASSERT_LT(index, context.functions.size());
    const Function& f = context.functions[index];
    const Analysis a = analyze(context, index);
    ASSERT_TRUE(a.ok) << a.out << a.err;
    ASSERT_EQ(a.tables.size(), 1u);
    EXPECT_EQ(a.tables[0].entries.size(), c.cases);
    for (uint32_t entry : a.tables[0].entries) {
      EXPECT_GE(entry, f.vram);
      EXPECT_LT(entry, f.vram + 4 * f.words.size());
    }
    // The table lies in the mod's read-only data, outside the function.
    EXPECT_TRUE(a.tables[0].address >= f.vram + 4 * f.words.size() || a.tables[0].address < f.vram);
  }
}
#endif

}  // namespace analysis_test
}  // namespace
}  // namespace Mipsforge
