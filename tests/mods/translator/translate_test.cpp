/*
 * Checks what translate_function asks of a code generator, and in which order, for small MIPS
 * functions encoded by hand. RecordingGenerator writes requests down as lines of text, translate()
 * returns that log together with the success flag and the captured output, and the tests compare
 * it with an expected list, so a changed order fails just like a changed request. CodeBuilder
 * makes f function 0 at 0x80001000, and with_callee places g behind it as function 1, which is why
 * calls to g read "call_to_function 1". The refusal test compares error text instead of logs. When
 * VELK_MIPS_FIXTURES is defined, cross-compiled functions are translated as well and checked for
 * success rather than for exact requests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "mods/translator/decoder.h"
#include "mods/translator/tables.h"
#include "mods/translator/translate.h"
#include "tests/mods/translator/mips_words.h"
#include "tests/support/temp_dir.h"

namespace Mipsforge {
namespace {
namespace translate_test {

using namespace mipstest;
using namespace mipstest::reg;
using Log = std::vector<std::string>;

// Kinds 0 to 2 print as register fields and higher ones as their bare number, so the add.s case
// expects "binary + 3". The names depend on the enumerator order: reordering OperandKind changes
// the expected lists below.
std::string operand(OperandKind kind) {
  static const char* const names[] = {"rd", "rs", "rt"};
  const int k = static_cast<int>(kind);
  return k < 3 ? names[k] : std::to_string(k);
}

// Operations that have a function name are logged by it ("ADD32", "!isgreaterequal"); the rest
// fall back to the infix sign, such as "+" for add.s.
std::string operation(BinaryKind kind) {
  const OperationName& name = operation_name(kind);
  return name.function_name.empty() ? name.infix : name.function_name;
}

// Logs every request, comments apart.
class RecordingGenerator : public Generator {
 public:
  Log log;
  // Kept out of `log` so that the expected lists hold requests alone and a change of comment
  // wording breaks just the test that reads comments.
  Log comments;

  void gen_binary(const BinaryOperation& op, const InstructionFields& f) override {
    add("binary {} {}{}", operation(op.kind), operand(op.output), reloc(f));
  }
  void gen_unary(const UnaryOperation& op, const InstructionFields& f) override {
    add("unary {} {}{}", static_cast<int>(op.kind), operand(op.output), reloc(f));
  }
  void gen_store(const StoreOperation& op, const InstructionFields& f) override {
    add("store {}{}", static_cast<int>(op.kind), reloc(f));
  }
  void gen_function_begin(const std::string& name, size_t index) override { add("function_begin {} {}", name, index); }
  void gen_function_finish() override { add("function_finish"); }
  void gen_call_at_address(uint32_t address) override { add("call_at_address 0x{:08X}", address); }
  void gen_call_through_register(int reg) override { add("call_through_register {}", reg); }
  // The section is printed in hex but symbol and offset in decimal: a relocation to offset 0x30 of
  // game section 0 is logged as "call_to_symbol 0x0000 0 48".
  void gen_call_to_symbol(const Context&, uint16_t section, size_t symbol, uint32_t offset) override {
    add("call_to_symbol 0x{:04X} {} {}", section, symbol, offset);
  }
  void gen_call_to_function(const Context&, size_t index) override { add("call_to_function {}", index); }
  void gen_call_by_name(const std::string& name) override { add("call_by_name {}", name); }
  void gen_jump(const std::string& label) override { add("jump {}", label); }
  void gen_label(const std::string& label) override { add("label {}", label); }
  void gen_table_addend(const JumpTableInfo&, int reg) override { add("table_addend {}", reg); }
  // The condition is not logged. The expected lists therefore pin where a branch opens and closes
  // and what lies inside it, not which registers it compares.
  void gen_branch_begin(const BranchCondition&, const InstructionFields&) override { add("branch_begin"); }
  void gen_branch_end() override { add("branch_end"); }
  void gen_table_dispatch(const Context&, const JumpTableInfo& table, int reg) override {
    add("table_dispatch 0x{:08X} {}", table.address, reg);
  }
  void gen_table_case(size_t index, const std::string& label) override { add("table_case {} {}", index, label); }
  void gen_table_overflow(uint32_t at, uint32_t table) override { add("table_overflow 0x{:08X} 0x{:08X}", at, table); }
  void gen_table_end() override { add("table_end"); }
  void gen_return(const Context&, size_t index) override { add("return {}", index); }
  // The view is printed as a plain number, not through operand(), so "float_mode_check 2 3" means
  // register 2 seen as operand kind 3.
  void gen_float_mode_check(int fpr, OperandKind view) override { add("float_mode_check {} {}", fpr, static_cast<int>(view)); }
  void gen_nan_check(int fpr, bool is_double) override { add("nan_check {} {}", fpr, is_double); }
  void gen_status_read(int reg) override { add("status_read {}", reg); }
  void gen_status_write(int reg) override { add("status_write {}", reg); }
  void gen_fcsr_read(int reg) override { add("fcsr_read {}", reg); }
  void gen_fcsr_write(int reg) override { add("fcsr_write {}", reg); }
  void gen_mul_div(InstrId id, int rs, int rt) override { add("mul_div {} {} {}", instr_mnemonic(id), rs, rt); }
  void gen_syscall(uint32_t at) override { add("syscall 0x{:08X}", at); }
  void gen_break(uint32_t at) override { add("break 0x{:08X}", at); }
  void gen_idle() override { add("idle"); }
  void gen_event(size_t index) override { add("event {}", index); }
  void gen_comment(const std::string& text) override { comments.push_back(text); }

 private:
  // Taking fmt::format_string rather than a plain string lets fmt check the placeholders against
  // the argument types when the test is compiled.
  template <typename... Args>
  void add(fmt::format_string<Args...> format, Args&&... args) {
    log.push_back(fmt::format(format, std::forward<Args>(args)...));
  }
  // Gives an empty suffix when the relocation type is 0, so unrelocated instructions keep short
  // log lines. Otherwise it starts with a space and appends directly to the operand: type 5
  // against section 0 at offset 16 reads " reloc 5 0x0000+16", with " game" added if the
  // relocation is tagged as a reference.
  static std::string reloc(const InstructionFields& f) {
    return f.reloc_type ? fmt::format(" reloc {} 0x{:04X}+{}{}", f.reloc_type, f.reloc_section_index,
                                      f.reloc_target_section_offset, f.reloc_tag_as_reference ? " game" : "")
                        : "";
  }
};

struct Result {
  bool ok = false;
  RecordingGenerator gen;
  std::string out, err;
};

// Translates one function with a fresh generator. The instruction decoder is configured on each
// call, so a test does not depend on another having run first. The null argument is the place
// where a caller can pass its lists of static call targets.
Result translate(const Context& context, size_t function = 0) {
  configure_instruction_decoder();
  Result r;
  std::ostringstream text;
  // GoogleTest allows one capture of each stream at a time, so both must be ended before this
  // returns; otherwise the next case in a loop could not start its own.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.ok = translate_function(r.gen, context, function, text, nullptr, true);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// Because this word logs exactly one recognisable line, the lists show where and how often a delay
// slot is emitted. A nop logs nothing, which is why padding words and the nop behind jr $ra leave
// no trace.
const std::string kD = "binary ADD32 rt";  // the delay slot of every case: addiu $a0, $a0, 1
constexpr uint32_t D = addiu(a0, a0, 1);
constexpr uint32_t kCallee = kVram + 0x40;  // function "g", behind f

// f from `words` at kVram and, at kCallee, a function g (jr $ra; nop).
CodeBuilder with_callee(std::initializer_list<uint32_t> words) {
  // The words of f must fit in the 16 words (0x40 bytes) before kCallee. The loop below pads with
  // nops up to that address; five words, for instance, get 11 nops. With longer input it would not
  // run, and g's code would land behind kCallee while its function entry still pointed there. The
  // padding belongs to the section but not to f.
  CodeBuilder code(words);
  while (kVram + code.context.rom_image.size() < kCallee) code.append({nop});
  code.append({jr(ra), nop});
  code.add_function("g", kCallee, 2);
  return code;
}

// Fits function 0 named "f" alone, since both are written into the first line.
Log framed(Log body) {
  body.insert(body.begin(), "function_begin f 0");
  body.push_back("function_finish");
  return body;
}

TEST(Translate, EmittedShapes) {
  // The table follows the nine code words of the "jr table" case, at 0x80001024. Adding or
  // removing a word there means changing this factor and the two entries, which are word 6
  // (0x80001018) and word 8 (0x80001020). The low half 0x1024 is positive as a signed 16-bit
  // value, so the lui needs no carry correction.
  constexpr uint32_t table = kVram + 4 * 9;
  struct Case {
    const char* name;
    CodeBuilder code;
    Log expected;
  };
  // Branch offsets count words from the delay slot: 2 at 0x80001000 gives 0x80001004 + 8 =
  // 0x8000100C. The delay slot is emitted on the taken path before the jump or call, and again as
  // an ordinary instruction in its own place. A plain branch falls through into that second copy;
  // a branch-likely jumps over it with a skip label, because its delay slot must not run when the
  // branch is not taken. Calls return in front of the second copy and jump over it with an after
  // label, or the slot would run twice. The counter in these labels keeps two calls in one
  // function apart.
  Case cases[] = {
      {"branch",
       with_callee({beq(a0, a1, 2), D, nop, jr(ra), nop}),
       {"branch_begin", kD, "jump L_8000100C", "branch_end", kD, "label L_8000100C", "return 0"}},
      {"branch-likely",
       with_callee({beql(a0, a1, 2), D, nop, jr(ra), nop}),
       {"branch_begin", kD, "jump L_8000100C", "branch_end", "jump skip_0", kD, "label skip_0", "label L_8000100C",
        "return 0"}},
      {"branch-and-link",
       with_callee({bgezal(a0, offset(kVram, kCallee)), D, jr(ra), nop}),
       {"branch_begin", kD, "call_to_function 1", "jump after_0", "branch_end", kD, "label after_0", "return 0"}},
      {"j", with_callee({j(kVram + 12), D, nop, jr(ra), nop}), {kD, "jump L_8000100C", kD, "label L_8000100C", "return 0"}},
      {"jal",
       with_callee({jal(kCallee), D, jr(ra), nop}),
       {kD, "call_to_function 1", "jump after_0", kD, "label after_0", "return 0"}},
      {"jalr",
       with_callee({jalr(ra, 25), D, jr(ra), nop}),
       {kD, "call_through_register 25", "jump after_0", kD, "label after_0", "return 0"}},
      {"two calls",
       with_callee({jal(kCallee), D, jal(kCallee), D, jr(ra), nop}),
       {kD, "call_to_function 1", "jump after_0", kD, "label after_0", kD, "call_to_function 1", "jump after_1", kD,
        "label after_1", "return 0"}},
      {"jr ra", with_callee({jr(ra), D}), {kD, "return 0", kD}},
      // The addu of the index announces the table; the table load becomes an addiu.
      {"jr table",
       CodeBuilder({lui(t0, 0x8000), addiu(t0, t0, int16_t(table & 0xFFFF)), addu(t0, t0, a0), lw(t1, 0, t0), jr(t1),
                    D, jr(ra), nop, nop},
                   {kVram + 24, kVram + 32}),
       {"unary 5 rt", "binary ADD32 rt", "table_addend 4", "binary ADD32 rd", "binary ADD32 rt", kD,
        "table_dispatch 0x80001024 9", "table_case 0 L_80001018", "table_case 1 L_80001020",
        "table_overflow 0x80001010 0x80001024", "table_end", kD, "label L_80001018", "return 0", "label L_80001020"}},
      {"indirect tail call", with_callee({jr(t9), D}), {kD, "call_through_register 25", "return 0", kD}},
      {"tail call", with_callee({j(kCallee), D}), {kD, "call_to_function 1", "return 0", kD}},
      {"j to itself", with_callee({j(kVram), nop}), {"label L_80001000", "idle"}},
      // A branch-likely as the last instruction has no delay slot: no skip label.
      {"last branch-likely", with_callee({nop, beql(a0, a1, -2)}),
       {"label L_80001000", "branch_begin", "jump L_80001000", "branch_end"}},
      // Two labels due at one instruction go on two successive ones.
      {"labels", with_callee({nop, beq(a0, a1, offset(kVram + 4, kVram - 8)), D, beq(a0, a1, offset(kVram + 12, kVram)), nop, jr(ra), nop}),
       {"label L_80000FF8", "label L_80001000", "branch_begin", kD, "jump L_80000FF8", "branch_end", kD, "branch_begin",
        "jump L_80001000", "branch_end", "return 0"}},
      {"hand-handled",
       with_callee({mult(a0, a1), mfc0(t0, 12), mtc0(t1, 12), cfc1(t2, 31), break_, syscall_}),
       {"mul_div mult 4 5", "status_read 8", "status_write 9", "fcsr_read 10", "break 0x80001010",
        "syscall 0x80001014", "return 0"}},
      {"float checks",
       with_callee({add_s(2, 4, 6), jr(ra), nop}),
       {"float_mode_check 2 3", "float_mode_check 4 4", "float_mode_check 6 5", "nan_check 4 false",
        "nan_check 6 false", "binary + 3", "return 0"}},
      // c.nge.d, the signalling form of c.ult.d: true for less or unordered.
      {"unordered compare",
       with_callee({c_cond(13, true, 4, 6), jr(ra), nop}),
       {"float_mode_check 4 7", "float_mode_check 6 8", "binary !isgreaterequal 22", "return 0"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = translate(c.code.context);
    // A non-fatal check, so that the log of a failed case is still compared and the later cases
    // still run.
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.gen.log, framed(c.expected));
  }
}

// The first two indexes are fixed because the branch is the first instruction and its delay slot
// is emitted right after it, inside the branch.
TEST(Translate, CommentsShowTheAddressAndTargetLabels) {
  const Result r = translate(with_callee({beq(a0, a1, 2), D, jal(kCallee), nop, jr(ra), nop}).context);
  ASSERT_TRUE(r.ok);
  ASSERT_GE(r.gen.comments.size(), 3u);
  EXPECT_EQ(r.gen.comments[0], "0x80001000: beq $a0, $a1, L_8000100C");
  EXPECT_EQ(r.gen.comments[1], "0x80001004: addiu $a0, $a0, 1");  // the delay slot's first copy
  // Searched for instead of indexed, because the delay slot before it is emitted twice and so
  // shifts the position. A call target is shown as an address, while the branch target above is
  // shown as a label.
  EXPECT_NE(std::find(r.gen.comments.begin(), r.gen.comments.end(), "0x80001008: jal 0x80001040"),
            r.gen.comments.end());
}

// The jal word targets g in all cases, so the log tells whether the relocation or the encoded
// target decided the call. With an event, import or game section relocation, g is not called; with
// the unknown section the encoded target counts again.
TEST(Translate, CallRelocations) {
  struct Case {
    const char* name;
    Reloc reloc;
    bool lookup_all_calls;
    std::string call;
  };
  const Case cases[] = {
      {"event", {kVram, 0, 2, kEventSection, kRelocMips26, true}, false, "event 2"},
      {"import", {kVram, 0, 1, kImportSection, kRelocMips26, true}, false, "call_to_symbol 0xFFFD 1 0"},
      {"game section", {kVram, 0x30, 0, 0, kRelocMips26, true}, false, "call_to_symbol 0x0000 0 48"},
      {"lookup all calls", {0, 0, 0, 0, 0, false}, true, "call_at_address 0x80001040"},
      // A section the context does not have: dropped, and the target looked up in f's section.
      {"unknown section", {kVram, 0, 0, 0x0123, kRelocMips26, false}, false, "call_to_function 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodeBuilder code = with_callee({jal(kCallee), D, jr(ra), nop});
    // An address of 0 marks the case without a relocation, where lookup_all_calls alone turns the
    // call into a lookup by address.
    if (c.reloc.address) code.context.sections[0].relocs.push_back(c.reloc);
    code.context.lookup_all_calls = c.lookup_all_calls;
    code.context.reference_sections_relocatable = true;
    const Result r = translate(code.context);
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.gen.log, framed({kD, c.call, "jump after_0", kD, "label after_0", "return 0"}));
    EXPECT_EQ(r.err.find("Ambiguous"), std::string::npos) << r.err;
  }
}

// A jal into the section where no function starts goes by name; the caller's list for the
// section collects the target.
TEST(Translate, CallsIntoTheSectionWithoutAFunctionGoByName) {
  // The target is word 8 of the section: f takes words 0 to 3, and the four nops appended next
  // take words 4 to 7. The appended words are never registered with add_function, so no function
  // is known to start at 0x80001020.
  CodeBuilder code({jal(kVram + 0x20), D, jr(ra), nop});
  code.append({nop, nop, nop, nop, jr(ra), nop});
  configure_instruction_decoder();
  RecordingGenerator gen;
  std::ostringstream text;
  // One list per section, and the context has a single section. translate() passes no lists, so
  // this test calls translate_function itself.
  StaticCallTargets targets(1);
  ASSERT_TRUE(translate_function(gen, code.context, 0, text, &targets, true));
  EXPECT_EQ(gen.log, framed({kD, "call_by_name static_0_80001020", "jump after_0", kD, "label after_0", "return 0"}));
  EXPECT_EQ(targets[0], (std::vector<uint32_t>{0x80001020}));
}

// Which relocations of lui/addiu pairs reach the generator, and as what.
TEST(Translate, InstructionRelocations) {
  struct Case {
    const char* name;
    uint16_t section;
    bool reference;
    // Adjusts the context after the relocations are set and before translation. The lambdas
    // capture nothing, so they convert to a plain function pointer.
    void (*prepare)(Context&);
    std::string suffix;  // of both requests; empty: the relocation is dropped
  };
  // Relocations survive here when their target section can move. Those against a fixed, absolute
  // or unknown section are dropped, and the instruction is logged without a suffix. A bss section
  // is reported under its owner: section 1 owned by section 0 comes out as 0x0000, with the offset
  // 16 unchanged.
  const Case cases[] = {
      {"own relocatable section", 0, false, [](Context&) {}, " 0x0000+16"},
      {"own fixed section", 0, false, [](Context& c) { c.sections[0].relocatable = false; }, ""},
      {"absolute", kAbsoluteSection, false, [](Context&) {}, ""},
      {"unknown section", 7, false, [](Context&) {}, ""},
      {"bss owned by section 0", 1, false,
       [](Context& c) {
         c.sections.push_back(Mipsforge::Section{.relocatable = true});
         c.bss_section_owner[1] = 0;
       },
       " 0x0000+16"},
      {"fixed game section", 1, true, [](Context& c) { c.reference_sections.resize(2); }, ""},
      {"relocatable game section", 1, true,
       [](Context& c) {
         c.reference_sections.resize(2);
         c.reference_sections[1].relocatable = true;
       },
       " 0x0001+16 game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodeBuilder code({lui(t0, 0), addiu(t0, t0, 0), jr(ra), nop});
    code.context.sections[0].relocs = {{kVram, 16, 0, c.section, kRelocMipsHi16, c.reference},
                                       {kVram + 4, 16, 0, c.section, kRelocMipsLo16, c.reference}};
    c.prepare(code.context);
    const Result r = translate(code.context);
    ASSERT_TRUE(r.ok) << r.err;
    // The 5 and 6 after "reloc" are the relocation types of the high and low half. The 5 in "unary
    // 5" is an operation kind and has nothing to do with them.
    const std::string hi = c.suffix.empty() ? "" : " reloc 5" + c.suffix;
    const std::string lo = c.suffix.empty() ? "" : " reloc 6" + c.suffix;
    EXPECT_EQ(r.gen.log, framed({"unary 5 rt" + hi, "binary ADD32 rt" + lo, "return 0"}));
  }
}

TEST(Translate, RefusalsFailTheFunction) {
  struct Case {
    uint32_t word;
    std::string message;
  };
  // The messages are compared as whole text, so rewording one in the translator means changing it
  // here too.
  const Case cases[] = {
      {mfc0(t0, 13), "Unhandled cop0 register in mfc0: 13\n"},
      {mtc0(t0, 9), "Unhandled cop0 register in mtc0: 9\n"},
      {cfc1(t0, 30), "Invalid FP control register for cfc1: 30\n"},
      {jalr(t0, t9), "Invalid return address reg for jalr: f8\n"},
      {teq(a0, a1), "Unhandled instruction: teq\n"},
      {ll(t0, 0, a0), "Unhandled instruction: ll\n"},
      {trunc_l_s(2, 4), "Unhandled instruction: trunc.l.s\n"},
      {jal(0x80500000), "No function found for jal target: 0x80500000\n"},
      {j(0x80500000), "Unhandled branch in f at 0x80001000 to 0x80500000\n"},
  };
  for (const Case& c : cases) {
    // Only the first word is refused; the nop and the return behind it are valid, so the message
    // can be traced to that word.
    const Result r = translate(CodeBuilder({c.word, nop, jr(ra), nop}).context);
    EXPECT_FALSE(r.ok) << c.message;
    EXPECT_EQ(r.err, c.message + "Error in recompiling f, clearing output file\n");
  }
  // A long run of branches, each in the delay slot of the one before, fails instead of nesting
  // without end.
  const CodeBuilder branches(std::vector<uint32_t>(50000, beq(a0, a1, 0)), {});
  // With offset 0 each branch targets its own delay slot, which is the next branch. The refusal
  // comes at 0x80001040, word 16 of 50000, so the nesting stops long before the run ends.
  const Result run = translate(branches.context);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.err, "Too many nested delay slots in f at 0x80001040\nError in recompiling f, clearing output file\n");

  CodeBuilder lost({jr(ra), nop});
  // The context has section 0 alone. This refusal is a single line, without the "Error in
  // recompiling" line that follows the ones above.
  lost.context.functions[0].section_index = 3;
  const Result sectionless = translate(lost.context);
  EXPECT_FALSE(sectionless.ok);
  EXPECT_EQ(sectionless.err, "Function f lies in section 3, which does not exist\n");

  // A failed analysis names the function too.
  const Result stack = translate(CodeBuilder({sw(t0, 2, sp), jr(ra), nop}).context);
  EXPECT_FALSE(stack.ok);
  EXPECT_EQ(stack.err, "Invalid alignment on offset for sw to stack: 2\nFailed to analyze f\n");
}

#ifdef VELK_MIPS_FIXTURES
// Every function of the cross-compiled fixtures translates: integer, float in both float modes,
// switches, loops, calls, relocations of every kind and 64-bit code.
TEST(Translate, CompiledFixturesTranslateWithoutRefusal) {
  for (const char* fixture : {"switch_table", "wide_registers", "translate_mix", "translate_mix_o64"}) {
    SCOPED_TRACE(fixture);
    Context context;
    ASSERT_TRUE(read_fixture_context(std::filesystem::path(VELK_MIPS_FIXTURES) / fixture, context));
    context.reference_sections_relocatable = true;
    // Without this, a fixture that was read but holds no functions would pass with the loop below
    // never entered.
    ASSERT_FALSE(context.functions.empty());
    for (size_t n = 0; n < context.functions.size(); ++n) {
      const Result r = translate(context, n);
      EXPECT_TRUE(r.ok) << "function " << n << ": " << r.err;
      // Checked apart from the success flag, so that an "Unhandled" message also fails the test
      // when translation reports success.
      EXPECT_EQ(r.err.find("Unhandled"), std::string::npos) << r.err;
      // Must be fatal: back() on an empty log is undefined behaviour.
      ASSERT_FALSE(r.gen.log.empty());
      EXPECT_EQ(r.gen.log.back(), "function_finish");
    }
  }
}
#endif

}  // namespace translate_test
}  // namespace
}  // namespace Mipsforge
