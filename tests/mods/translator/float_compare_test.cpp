// The R4300's sixteen float compare conditions, single and double: each compare word decoded,
// looked up in the instruction tables, translated through the live generator and run, and the
// compare flag it sets checked against the processor's definition of the condition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mods/translator/decoder.h"
#include "mods/translator/live_generator.h"
#include "mods/translator/tables.h"
#include "mods/translator/translate.h"
#include "tests/mods/translator/mips_words.h"
#include "tests/support/console_memory.h"

namespace {
namespace float_compare_test {

using namespace Mipsforge;
using namespace mipstest;
using namespace mipstest::reg;

// The conditions' names in the order of the 4-bit condition field.
const char* const kConditions[16] = {"f",  "un",   "eq",  "ueq", "olt", "ult", "ole", "ule",
                                     "sf", "ngle", "seq", "ngl", "lt",  "nge", "le",  "ngt"};

// The R4300's definition: condition bit 0 admits an unordered pair, bit 1 an equal one, bit 2 a
// pair whose first is less; bit 3 asks for an invalid-operation exception on an unordered pair,
// which does not change the flag.
bool console_flag(int condition, double a, double b) {
  const bool unordered = std::isnan(a) || std::isnan(b);
  return ((condition & 1) && unordered) || ((condition & 2) && !unordered && a == b) ||
         ((condition & 4) && !unordered && a < b);
}

// An operand in both formats, and its value for the definition.
struct Value {
  uint32_t single_bits = 0;
  uint64_t double_bits = 0;
  double value = 0;
};

Value number(double v) {
  Value out;
  const float f = static_cast<float>(v);
  std::memcpy(&out.single_bits, &f, 4);
  std::memcpy(&out.double_bits, &v, 8);
  out.value = v;
  return out;
}

const double kNan = std::nan("");
const double kInf = INFINITY;
// The NaN the console's own arithmetic gives: quiet on the R4300, signalling by the host's rule.
const Value kConsoleNan{0x7FBFFFFF, 0x7FF7FFFFFFFFFFFFull, kNan};

struct Pair {
  Value a, b;
};

// c.cond fs=f2, ft=f4; v0 = 1 when bc1t branches, else 0.
std::vector<uint32_t> compare_and_read_flag(int condition, bool is_double) {
  return {c_cond(condition, is_double, 2, 4),
          addiu(v0, zero, 1),
          bc1t(offset(kVram + 8, kVram + 20)),
          nop,
          addiu(v0, zero, 0),
          jr(ra),
          nop};
}

class FloatCompare : public testsupport::ConsoleMemoryTest {
 protected:
  // The translated function, kept in `out` until the next build; null when a step fails.
  quorl_func* translate(const std::vector<uint32_t>& words) {
    const CodeBuilder code(words, {});
    LiveGenerator generator(1, {});
    std::ostringstream text;
    if (!translate_function(generator, code.context, 0, text, nullptr, false)) return nullptr;
    out = build_live_code_handle(generator);
    return out.good ? reinterpret_cast<quorl_func*>(out.functions[0]) : nullptr;
  }

  LiveCodeOutput out;
};

TEST_F(FloatCompare, EveryConditionSetsTheFlagAsTheConsoleDefinesIt) {
  configure_instruction_decoder();
  const Pair pairs[] = {
      {number(1), number(2)},       {number(2), number(1)},     {number(2), number(2)},
      {number(kNan), number(1)},    {number(1), number(kNan)},  {number(kNan), number(kNan)},
      {number(0.0), number(-0.0)},  {number(-kInf), number(kInf)}, {kConsoleNan, number(1)},
      {number(-kNan), number(-kInf)},
  };
  for (bool is_double : {false, true}) {
    std::set<BinaryKind> kinds;
    for (int condition = 0; condition < 16; ++condition) {
      const std::string mnemonic = std::string("c.") + kConditions[condition] + (is_double ? ".d" : ".s");
      SCOPED_TRACE(mnemonic);
      // The decoder names the word, and the tables give it a compare of fs and ft into the flag;
      // a signalling form shares the row of its quiet sister.
      const Instruction instr(c_cond(condition, is_double, 2, 4), kVram);
      EXPECT_EQ(instr.mnemonic(), mnemonic);
      const BinaryRow* row = find_binary_operation(instr.id());
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->op.output, OperandKind::fpu_flag);
      EXPECT_EQ(row->op.operand1, is_double ? OperandKind::fs_d : OperandKind::fs_s);
      EXPECT_EQ(row->op.operand2, is_double ? OperandKind::ft_d : OperandKind::ft_s);
      EXPECT_TRUE(row->float_mode_check);
      const BinaryRow* sister = find_binary_operation(Instruction(c_cond(condition ^ 8, is_double, 2, 4), kVram).id());
      ASSERT_NE(sister, nullptr);
      EXPECT_EQ(sister->op, row->op);
      kinds.insert(row->op.kind);

      quorl_func* fn = translate(compare_and_read_flag(condition, is_double));
      ASSERT_NE(fn, nullptr);
      for (const Pair& p : pairs) {
        SCOPED_TRACE(::testing::Message() << p.a.value << " " << p.b.value << std::hex << " (0x" << p.a.double_bits
                                          << ", 0x" << p.b.double_bits << ")");
        quorl_context ctx{};
        ctx.odd_float_view = reinterpret_cast<uint8_t*>(&ctx) + quorl::kOddViewFr1;
        ctx.float_mode = 1;
        ctx.fpr[2] = is_double ? p.a.double_bits : p.a.single_bits;
        ctx.fpr[4] = is_double ? p.b.double_bits : p.b.single_bits;
        ctx.gpr[quorl::r_v0] = 7;
        fn(rdram(), &ctx);
        EXPECT_EQ(ctx.gpr[quorl::r_v0], console_flag(condition, p.a.value, p.b.value) ? 1u : 0u);
      }
    }
    // Eight conditions apart from the signalling bit, eight operations.
    EXPECT_EQ(kinds.size(), 8u);
  }
}

}  // namespace float_compare_test
}  // namespace
