// The live generator: single requests through the Generator interface built into one function
// and run on console memory with a fresh register context.
#include "mods/translator/live_generator.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cfenv>
#include <cstdio>
#include <cstring>
#include <functional>

#include "mods/translator/float_routines.h"
#include "tests/support/console_memory.h"

namespace {
namespace live_generator_test {

using namespace Mipsforge;

// Requests such as gen_return and gen_table_dispatch take a context. An empty one serves here
// because the tests pass section numbers, symbol indices and tables directly.
const Context kContext;

// Every test starts from a zeroed register context in FR=0. The context then lives through all the
// runs of that test, so a test with several cases must set again whatever register an earlier run
// may have changed.
class LiveGeneratorTest : public testsupport::ConsoleMemoryTest {
 protected:
  void SetUp() override {
    std::memset(&ctx, 0, sizeof(ctx));
    set_fr(false);
  }
  // The view pointer and the mode number describe the same choice and must change together. The
  // pointer leads into ctx itself, so clearing ctx also clears it, which is why SetUp calls this
  // after the memset.
  void set_fr(bool fr) {
    ctx.odd_float_view = reinterpret_cast<uint8_t*>(&ctx) + (fr ? quorl::kOddViewFr1 : quorl::kOddViewFr0);
    ctx.float_mode = fr ? 1 : 0;
  }

  // One function whose body `body` requests; its output is kept until the next build.
  quorl_func* build(const std::function<void(LiveGenerator&)>& body, LiveGeneratorInputs inputs = {}) {
    LiveGenerator generator(1, std::move(inputs));
    generator.gen_function_begin("func_80001000", 0);
    body(generator);
    // A return always follows the body, so a body can simply run off its end. One that has already
    // returned gets a second, unreached return.
    generator.gen_return(kContext, 0);
    generator.gen_function_finish();
    out = build_live_code_handle(generator);
    // A failed build gives null, which run treats as a test failure and the fault test expects.
    return out.good ? reinterpret_cast<quorl_func*>(out.functions[0]) : nullptr;
  }
  void run(const std::function<void(LiveGenerator&)>& body, LiveGeneratorInputs inputs = {}) {
    quorl_func* fn = build(body, std::move(inputs));
    // A failed ASSERT leaves only run, not the test that called it. The checks after run then
    // still execute, on registers the function never touched.
    ASSERT_NE(fn, nullptr);
    fn(rdram(), &ctx);
  }

  quorl_context ctx{};
  LiveCodeOutput out;
};

// The order is rd, rs, rt, then the immediate. Fields not named here, such as sa, fs, ft and fd,
// keep their defaults until the caller sets them.
InstructionFields regs(int rd, int rs, int rt, int16_t imm = 0) {
  InstructionFields f;
  f.rd = rd;
  f.rs = rs;
  f.rt = rt;
  f.imm16 = imm;
  return f;
}

// Negative literals work too: sx(-5) first becomes 0xFFFFFFFB and then 0xFFFFFFFFFFFFFFFB, the way
// a 64-bit register holds a 32-bit value.
uint64_t sx(uint32_t v) { return quorl::sign_extend32(v); }

// mfhi / mflo into v0 / v1 after the operation.
void mul_div_then_read(LiveGenerator& g, InstrId id) {
  // The operation and both reads stand in one generated function, so the test does not depend on
  // HI and LO lasting from one call to the next.
  g.gen_mul_div(id, quorl::r_a0, quorl::r_a1);
  g.gen_unary({UnaryKind::none, OperandKind::rd, OperandKind::hi}, regs(quorl::r_v0, 0, 0));
  g.gen_unary({UnaryKind::none, OperandKind::rd, OperandKind::lo}, regs(quorl::r_v1, 0, 0));
}

// Division puts the remainder in HI and the quotient in LO: -7 / 2 gives -1 and -3. Division by
// zero has a defined result here: HI is the dividend, and LO is all ones, except for a negative
// signed dividend, where it is 1. The most negative number divided by -1 gives itself with
// remainder 0, a case in which a plain x86 division would fault.
TEST_F(LiveGeneratorTest, MultiplyAndDivideGiveTheConsoleHiAndLo) {
  struct Case {
    InstrId id;
    uint64_t a, b, hi, lo;
  };
  // The 32-bit forms sign-extend both halves, even the unsigned ones: 0xFFFFFFFF squared is
  // 0xFFFFFFFE00000001, so multu leaves sx(0xFFFFFFFE) in HI and 1 in LO. The 64-bit forms split a
  // 128-bit product: dmultu of all ones by 2 is 2^65 - 2, so HI is 1 and LO is 0xFFFFFFFFFFFFFFFE.
  const Case cases[] = {
      {InstrId::div, 5, 0, 5, ~0ull},
      {InstrId::div, sx(-5), 0, sx(-5), 1},
      {InstrId::div, sx(-7), 2, sx(-1), sx(-3)},
      {InstrId::div, sx(0x80000000), sx(-1), 0, sx(0x80000000)},
      {InstrId::divu, 5, 0, 5, ~0ull},
      {InstrId::divu, sx(0xFFFFFFFE), 2, 0, sx(0x7FFFFFFF)},
      {InstrId::ddiv, 0x8000000000000000ull, ~0ull, 0, 0x8000000000000000ull},
      {InstrId::ddiv, sx(-5), 0, sx(-5), 1},
      {InstrId::ddivu, ~0ull, 0, ~0ull, ~0ull},
      {InstrId::ddivu, ~0ull, 2, 1, 0x7FFFFFFFFFFFFFFFull},
      {InstrId::mult, sx(0x80000000), 2, ~0ull, 0},
      {InstrId::multu, sx(0xFFFFFFFF), sx(0xFFFFFFFF), sx(0xFFFFFFFE), 1},
      {InstrId::dmult, ~0ull, 2, ~0ull, sx(-2)},
      {InstrId::dmultu, ~0ull, 2, 1, sx(-2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << instr_mnemonic(c.id) << " " << std::hex << c.a << " " << c.b);
    ctx.gpr[quorl::r_a0] = c.a;
    ctx.gpr[quorl::r_a1] = c.b;
    run([&](LiveGenerator& g) { mul_div_then_read(g, c.id); });
    EXPECT_EQ(ctx.gpr[quorl::r_v0], c.hi);
    EXPECT_EQ(ctx.gpr[quorl::r_v1], c.lo);
  }
}

// A byte-wise reference of the unaligned accesses, in console byte order (byte 0 most significant).
uint64_t reference_load(const uint8_t* bytes, int offset, bool left, bool word, uint64_t old) {
  const int size = word ? 4 : 8;
  // The access never leaves the aligned unit that holds the address; k is the position inside it.
  // A word access at offset 6 would have base 4 and k 2.
  const int base = offset & ~(size - 1);
  const int k = offset - base;
  uint64_t value = word ? (old & 0xFFFFFFFFull) : old;
  if (left) {
    // The left form takes bytes k to the end of the unit and places them from the register's top
    // down. For a word with k = 1, bytes 1, 2 and 3 go to shifts 24, 16 and 8, and the lowest
    // register byte stays.
    for (int i = k; i < size; ++i) {
      const int shift = 8 * (size - 1 - (i - k));
      value = (value & ~(0xFFull << shift)) | (uint64_t{bytes[base + i]} << shift);
    }
  } else {
    // The right form takes bytes 0 to k and places them so that byte k lands lowest. With k = 1,
    // byte 0 goes to shift 8 and byte 1 to shift 0, and the bytes above stay.
    for (int i = 0; i <= k; ++i) {
      const int shift = 8 * (k - i);
      value = (value & ~(0xFFull << shift)) | (uint64_t{bytes[base + i]} << shift);
    }
  }
  if (!word) return value;
  // A word load sign-extends only when it has loaded bit 31. The left form always does, as its
  // first byte goes to the top; the right form does so only when k is 3. Otherwise the register's
  // upper half stays as it was.
  if (left || k == 3) return sx(static_cast<uint32_t>(value));
  return (old & 0xFFFFFFFF00000000ull) | (value & 0xFFFFFFFFull);
}

// The mirror of reference_load: the same bytes move the other way, and the rest of the unit is
// left alone. Storing the word 0xB5A69788 with k = 1, the left form writes B5 A6 97 to bytes 1 to
// 3, and the right form writes 97 88 to bytes 0 and 1.
void reference_store(uint8_t* bytes, int offset, bool left, bool word, uint64_t value) {
  const int size = word ? 4 : 8;
  const int base = offset & ~(size - 1);
  const int k = offset - base;
  if (left) {
    for (int i = k; i < size; ++i) bytes[base + i] = static_cast<uint8_t>(value >> (8 * (size - 1 - (i - k))));
  } else {
    for (int i = 0; i <= k; ++i) bytes[base + i] = static_cast<uint8_t>(value >> (8 * (k - i)));
  }
}

// The address is a multiple of eight, so a small offset from it is also the position inside the
// aligned word or doubleword.
constexpr uint32_t kData = 0x80100000;

void write_bytes(testsupport::ConsoleMemory& mem, const uint8_t* bytes, size_t n) {
  // Bytes go in one at a time by console address, so bytes[0] is the byte at kData, the order that
  // the two references assume.
  for (size_t i = 0; i < n; ++i) mem.write_u8(kData + i, bytes[i]);
}

TEST_F(LiveGeneratorTest, UnalignedLoadsMatchAByteWiseReference) {
  // Every byte has its top bit set, while the old register value has a clear one. A word that is
  // wrongly sign-extended, or wrongly not, therefore differs from the reference in the upper half.
  const uint8_t bytes[8] = {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8};
  write_bytes(mem, bytes, 8);
  struct Form {
    BinaryKind kind;
    bool left, word;
  };
  const Form forms[] = {{BinaryKind::load_wl, true, true}, {BinaryKind::load_wr, false, true},
                        {BinaryKind::load_dl, true, false}, {BinaryKind::load_dr, false, false}};
  const uint64_t old = 0x0123456789ABCDEFull;
  for (const Form& form : forms) {
    for (int offset = 0; offset < (form.word ? 4 : 8); ++offset) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(form.kind) << " at " << offset);
      ctx.gpr[quorl::r_a0] = sx(kData);
      // The target is refilled before each run because a partial load merges into it; the bytes
      // that must survive are part of the comparison.
      ctx.gpr[quorl::r_t0] = old;
      run([&](LiveGenerator& g) {
        g.gen_binary({form.kind, OperandKind::rt, UnaryKind::none, UnaryKind::none, OperandKind::rs, OperandKind::imm_s16},
                     regs(0, quorl::r_a0, quorl::r_t0, static_cast<int16_t>(offset)));
      });
      EXPECT_EQ(ctx.gpr[quorl::r_t0], reference_load(bytes, offset, form.left, form.word, old));
    }
  }
  // The named cases: lwl at 0 and lwr at 3 load the whole word sign-extended; lwr at 0 only the low byte.
  EXPECT_EQ(reference_load(bytes, 0, true, true, old), 0xFFFFFFFF8192A3B4ull);
  EXPECT_EQ(reference_load(bytes, 3, false, true, old), 0xFFFFFFFF8192A3B4ull);
  EXPECT_EQ(reference_load(bytes, 0, false, true, old), 0x0123456789ABCD81ull);
}

TEST_F(LiveGeneratorTest, UnalignedStoresMatchAByteWiseReference) {
  struct Form {
    StoreKind kind;
    bool left, word;
  };
  const Form forms[] = {{StoreKind::store_wl, true, true}, {StoreKind::store_wr, false, true},
                        {StoreKind::store_dl, true, false}, {StoreKind::store_dr, false, false}};
  const uint8_t initial[8] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};
  const uint64_t value = 0xF1E2D3C4B5A69788ull;
  for (const Form& form : forms) {
    for (int offset = 0; offset < (form.word ? 4 : 8); ++offset) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(form.kind) << " at " << offset);
      // Memory is reset for each offset, so bytes written by the previous store cannot pass for
      // those of this one.
      write_bytes(mem, initial, 8);
      uint8_t expected[8];
      std::memcpy(expected, initial, 8);
      // A word store uses only the low half of the register, so the reference gets 0xB5A69788 and
      // not the upper bits.
      reference_store(expected, offset, form.left, form.word, form.word ? (value & 0xFFFFFFFF) : value);
      ctx.gpr[quorl::r_a0] = sx(kData);
      ctx.gpr[quorl::r_t0] = value;
      run([&](LiveGenerator& g) {
        g.gen_store({form.kind, OperandKind::rt}, regs(0, quorl::r_a0, quorl::r_t0, static_cast<int16_t>(offset)));
      });
      // All eight bytes are compared, also for the word forms, so a store that spills into the
      // neighbouring word is caught.
      for (int i = 0; i < 8; ++i) EXPECT_EQ(mem.read_u8(kData + i), expected[i]) << "byte " << i;
    }
  }
}

float as_float(uint64_t slot) {
  float f;
  // A single lies in the low 32 bits of its slot; the upper half is ignored here and left zero by
  // float_slot.
  const uint32_t u = static_cast<uint32_t>(slot);
  std::memcpy(&f, &u, 4);
  return f;
}
uint64_t float_slot(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

TEST_F(LiveGeneratorTest, RegisterZeroAndShiftsAndWordViews) {
  // sra32 shifts the 64-bit value and sign-extends the low word.
  ctx.gpr[quorl::r_a0] = 0xFFFFFFFF80000000ull;
  run([](LiveGenerator& g) {
    g.gen_binary({BinaryKind::sra32, OperandKind::rd, UnaryKind::none, UnaryKind::none, OperandKind::rt, OperandKind::sa},
                 [] { auto f = regs(quorl::r_v0, 0, quorl::r_a0); f.sa = 4; return f; }());
  });
  EXPECT_EQ(ctx.gpr[quorl::r_v0], 0xFFFFFFFFF8000000ull);

  // A result into register 0 emits nothing: the build of an empty body has the same size.
  build([](LiveGenerator&) {});
  const size_t empty_size = out.code_size;
  build([](LiveGenerator& g) { g.gen_binary({}, regs(0, quorl::r_a0, quorl::r_a1)); g.gen_unary({}, regs(0, 1, 0)); });
  EXPECT_EQ(out.code_size, empty_size);

  // Storing register 0 stores 0.
  mem.write_u32(kData, 0xDEADBEEF);
  ctx.gpr[quorl::r_a0] = sx(kData);
  run([](LiveGenerator& g) { g.gen_store({StoreKind::store_w, OperandKind::rt}, regs(0, quorl::r_a0, 0)); });
  // The word was 0xDEADBEEF before the run, so a zero shows that the store really took place.
  EXPECT_EQ(mem.read_u32(kData), 0u);

  // A word into f1, loaded (lwc1) or the result of a rounding routine (round.w.s of f4 = 1.0):
  // FR=0 changes only the upper half of f0's slot, FR=1 only f1's slot.
  mem.write_u32(kData, 0x1);
  const std::function<void(LiveGenerator&)> into_f1[] = {
      [](LiveGenerator& g) {
        InstructionFields f = regs(0, quorl::r_a0, 0);
        f.ft = 1;
        g.gen_binary({BinaryKind::load_w, OperandKind::ft_w, UnaryKind::none, UnaryKind::none, OperandKind::rs, OperandKind::imm_s16}, f);
      },
      [](LiveGenerator& g) {
        InstructionFields f;
        f.fd = 1;
        f.fs = 4;
        g.gen_unary({UnaryKind::round_w_s, OperandKind::fd_w, OperandKind::fs_s}, f);
      },
  };
  for (size_t request = 0; request < std::size(into_f1); ++request) {
    for (bool fr : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "request " << request << (fr ? " FR=1" : " FR=0"));
      set_fr(fr);
      // The four halves of the two slots are told apart by their contents, so a word written to
      // the wrong half shows up. In FR=0 the 1 replaces 0x11111111 in f0's slot; in FR=1 it
      // replaces 0x44444444 in f1's.
      ctx.fpr[0] = 0x1111111122222222ull;
      ctx.fpr[1] = 0x3333333344444444ull;
      ctx.fpr[4] = float_slot(1.0f);
      run(into_f1[request]);
      EXPECT_EQ(ctx.fpr[0], fr ? 0x1111111122222222ull : 0x0000000122222222ull);
      EXPECT_EQ(ctx.fpr[1], fr ? 0x3333333300000001ull : 0x3333333344444444ull);
    }
  }
}

TEST_F(LiveGeneratorTest, RoundingModesAndFloatToIntegerConversions) {
  // set_rounding_mode changes the host's own rounding mode, as the fegetround check shows, so the
  // mode found here is put back at the end.
  const int saved = std::fegetround();
  set_rounding_mode(7);
  // Only the low two bits of the argument count: 7 becomes 3, which is rounding down.
  EXPECT_EQ(get_rounding_mode(), 3u);
  EXPECT_EQ(std::fegetround(), FE_DOWNWARD);

  // cfc1 / ctc1 through generated code.
  ctx.gpr[quorl::r_a0] = 0xFFFFFF02;  // only the mode bits count
  run([](LiveGenerator& g) {
    g.gen_fcsr_write(quorl::r_a0);
    g.gen_fcsr_read(quorl::r_v0);
  });
  EXPECT_EQ(ctx.gpr[quorl::r_v0], 2u);

  // Each case is run with the given rounding mode set first. cvt follows that mode: 2.5 becomes 2
  // in mode 0 and 3 in mode 2. NaN and values out of range give the lowest integer of the target
  // width, so 3e9 yields 0x80000000 as a word.
  struct Case {
    UnaryKind kind;
    uint32_t mode;
    float in;
    uint64_t want;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {UnaryKind::round_w_s, 0, 2.5f, 3},
      {UnaryKind::round_w_s, 0, -2.5f, sx(-3)},
      {UnaryKind::cvt_w_s, 0, 2.5f, 2},
      {UnaryKind::cvt_w_s, 2, 2.5f, 3},
      {UnaryKind::cvt_w_s, 3, -2.5f, sx(-3)},
      {UnaryKind::trunc_w_s, 0, -2.7f, sx(-2)},
      {UnaryKind::trunc_w_s, 0, nan, sx(0x80000000)},
      {UnaryKind::trunc_w_s, 0, 3e9f, sx(0x80000000)},
      {UnaryKind::ceil_w_s, 0, 3e9f, sx(0x80000000)},
      {UnaryKind::floor_w_s, 0, -1.5f, sx(-2)},
      {UnaryKind::ceil_w_s, 0, -1.5f, sx(-1)},
      {UnaryKind::trunc_l_s, 0, nan, 0x8000000000000000ull},
      {UnaryKind::round_l_s, 0, 1e20f, 0x8000000000000000ull},
      {UnaryKind::floor_l_s, 0, -3e9f, static_cast<uint64_t>(int64_t{-3000000000})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " mode " << c.mode << " of " << c.in);
    set_rounding_mode(c.mode);
    ctx.fpr[2] = float_slot(c.in);
    // These three kinds give a 64-bit integer that takes the whole slot. -3e9 is exact as a float
    // and does not fit 32 bits, so its case would fail if the result were cut to a word.
    const bool wide = c.kind == UnaryKind::trunc_l_s || c.kind == UnaryKind::round_l_s || c.kind == UnaryKind::floor_l_s;
    run([&](LiveGenerator& g) {
      InstructionFields f;
      f.fs = 2;
      f.fd = 4;
      g.gen_unary({c.kind, wide ? OperandKind::fd_l : OperandKind::fd_w, OperandKind::fs_s}, f);
    });
    // A word result is only the low half of the slot, so that half alone is taken and
    // sign-extended to match the wanted value.
    EXPECT_EQ(wide ? ctx.fpr[4] : sx(static_cast<uint32_t>(ctx.fpr[4])), c.want);
  }

  // Float arithmetic uses the thread's rounding mode: 1/3 upward and downward differ in the last bit.
  float results[2];
  for (uint32_t mode : {2u, 3u}) {
    set_rounding_mode(mode);
    ctx.fpr[2] = float_slot(1.0f);
    ctx.fpr[4] = float_slot(3.0f);
    run([](LiveGenerator& g) {
      InstructionFields f;
      f.fd = 6; f.fs = 2; f.ft = 4;
      g.gen_binary({BinaryKind::fdiv_s, OperandKind::fd_s, UnaryKind::none, UnaryKind::none, OperandKind::fs_s, OperandKind::ft_s}, f);
    });
    // Mode 2 rounds up and lands in results[0], mode 3 rounds down and lands in results[1].
    results[mode - 2] = as_float(ctx.fpr[6]);
  }
  EXPECT_GT(results[0], results[1]);
  // This line is reached even when a build fails, since the ASSERT in run does not end the test.
  // Without it, later tests on this thread would compute with rounding down.
  std::fesetround(saved);
}

// c.eq, c.lt and c.le into the compare flag, read back through a move into v0: ordered
// conditions, so a NaN operand makes each false.
TEST_F(LiveGeneratorTest, FloatComparesAreOrdered) {
  const double nan = std::nan("");
  struct Case {
    double a, b;
    uint64_t eq, lt, le;
  };
  // The last two rows put the NaN on each side in turn, since a compare built with swapped
  // operands could treat only one side correctly.
  const Case cases[] = {{1, 2, 0, 1, 1}, {2, 1, 0, 0, 0}, {2, 2, 1, 0, 1}, {nan, 1, 0, 0, 0}, {1, nan, 0, 0, 0}};
  const BinaryKind singles[] = {BinaryKind::equal_s, BinaryKind::less_s, BinaryKind::less_equal_s};
  const BinaryKind doubles[] = {BinaryKind::equal_d, BinaryKind::less_d, BinaryKind::less_equal_d};
  for (const Case& c : cases) {
    for (bool dbl : {false, true}) {
      for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << (dbl ? " d " : " s ") << which);
        // A double fills the whole slot, a single only its low half, so each format is written in
        // its own way.
        if (dbl) {
          std::memcpy(&ctx.fpr[2], &c.a, 8);
          std::memcpy(&ctx.fpr[4], &c.b, 8);
        } else {
          ctx.fpr[2] = float_slot(static_cast<float>(c.a));
          ctx.fpr[4] = float_slot(static_cast<float>(c.b));
        }
        // The flag reads back as 0 or 1, so a 7 left in v0 means that the move never wrote it.
        ctx.gpr[quorl::r_v0] = 7;
        run([&](LiveGenerator& g) {
          InstructionFields f;
          f.fs = 2;
          f.ft = 4;
          const OperandKind fs = dbl ? OperandKind::fs_d : OperandKind::fs_s;
          const OperandKind ft = dbl ? OperandKind::ft_d : OperandKind::ft_s;
          g.gen_binary({(dbl ? doubles : singles)[which], OperandKind::fpu_flag, UnaryKind::none, UnaryKind::none, fs, ft}, f);
          g.gen_unary({UnaryKind::none, OperandKind::rd, OperandKind::fpu_flag}, regs(quorl::r_v0, 0, 0));
        });
        EXPECT_EQ(ctx.gpr[quorl::r_v0], (which == 0 ? c.eq : which == 1 ? c.lt : c.le));
      }
    }
  }
}

// Each body makes one request the generator cannot honour, and the fault is looked for in the
// build's result. The cases include a branch opened inside another, an end without a beginning, a
// jump to a label that is never placed, and a call to a name that the default inputs do not
// supply.
TEST_F(LiveGeneratorTest, BranchLabelAndJumpFaultsMakeTheOutputNotGood) {
  const BranchCondition eq{};
  const std::function<void(LiveGenerator&)> faults[] = {
      [&](LiveGenerator& g) { g.gen_branch_begin(eq, regs(0, 4, 5)); g.gen_branch_begin(eq, regs(0, 4, 5)); g.gen_branch_end(); },
      [](LiveGenerator& g) { g.gen_branch_end(); },
      [](LiveGenerator& g) { g.gen_jump("L_80001010"); },
      [](LiveGenerator& g) { g.gen_call_by_name("osNothing"); },
      [](LiveGenerator& g) { g.gen_syscall(0x80001000); },
      [](LiveGenerator& g) { g.gen_unary({UnaryKind::to_u64, OperandKind::rd, OperandKind::rs}, regs(2, 4, 0)); },
      [](LiveGenerator& g) { auto f = regs(2, 4, 0); f.reloc_type = kRelocMipsLo16; f.reloc_section_index = 9;
                             g.gen_binary({BinaryKind::add32, OperandKind::rd, UnaryKind::none, UnaryKind::none, OperandKind::rs, OperandKind::imm_s16}, f); },
  };
  for (size_t i = 0; i < std::size(faults); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(build(faults[i]), nullptr);
    // A failed build must also leave no code behind in the output, not just report failure.
    EXPECT_EQ(out.code, nullptr);
  }

  // A direct call to a function never begun.
  LiveGenerator g(2, {});
  g.gen_function_begin("a", 0);
  // The generator is made for two functions but only function 0 is begun, so index 1 is in range
  // and still has no code to call.
  g.gen_call_to_function(kContext, 1);
  g.gen_return(kContext, 0);
  g.gen_function_finish();
  EXPECT_FALSE(build_live_code_handle(g).good);
}

TEST_F(LiveGeneratorTest, BranchesAndALabelPlacedTwiceBindToItsFirstPlace) {
  // if (a0 < a1 signed) v0 = 1; then jump to L, which is placed twice: first before v1 = 7.
  for (const auto& [a0, a1, v0] : {std::tuple<uint64_t, uint64_t, uint64_t>{sx(0xFFFFFFFF), 1, 1}, {3, 1, 0}}) {
    ctx.gpr[quorl::r_a0] = a0;
    ctx.gpr[quorl::r_a1] = a1;
    ctx.gpr[quorl::r_v0] = 0;
    ctx.gpr[quorl::r_v1] = 0;
    run([](LiveGenerator& g) {
      g.gen_branch_begin({BinaryKind::less, UnaryKind::to_s64}, regs(0, quorl::r_a0, quorl::r_a1));
      g.gen_unary({UnaryKind::none, OperandKind::rt, OperandKind::imm_s16}, regs(0, 0, quorl::r_v0, 1));
      g.gen_branch_end();
      // The jump must skip the next request, which would set v1 to 5. A 9 in v1 would mean that
      // the jump went to the label's second place.
      g.gen_jump("L_1");
      g.gen_unary({UnaryKind::none, OperandKind::rt, OperandKind::imm_s16}, regs(0, 0, quorl::r_v1, 5));
      g.gen_label("L_1");
      g.gen_unary({UnaryKind::none, OperandKind::rt, OperandKind::imm_s16}, regs(0, 0, quorl::r_v1, 7));
      // Without this return the code would run on past the second label and overwrite the 7 with
      // 9.
      g.gen_return(kContext, 0);
      g.gen_label("L_1");
      g.gen_unary({UnaryKind::none, OperandKind::rt, OperandKind::imm_s16}, regs(0, 0, quorl::r_v1, 9));
    });
    EXPECT_EQ(ctx.gpr[quorl::r_v0], v0);
    EXPECT_EQ(ctx.gpr[quorl::r_v1], 7u);
  }
}

// The targets are plain function pointers that cannot capture test state, so what the bound one
// receives is kept in this global.
uint64_t g_seen[3];
void record_import(uint8_t*, quorl_context* ctx) { ctx->gpr[quorl::r_v0] = 0x111; }
void record_reference(uint8_t*, quorl_context* ctx) { ctx->gpr[quorl::r_v1] = 0x222; }
void record_bound(uint8_t* rdram, quorl_context* ctx, uint64_t value) {
  g_seen[0] = reinterpret_cast<uint64_t>(rdram);
  g_seen[1] = reinterpret_cast<uint64_t>(ctx);
  g_seen[2] = value;
}

// Calls to imports and reference symbols get their targets after the build, so fn is run only once
// both are patched. The two targets write different registers, so each result shows which call
// reached which function.
TEST_F(LiveGeneratorTest, PatchedCallsAndTrampolinesReachTheirTargets) {
  quorl_func* fn = build([](LiveGenerator& g) {
    g.gen_call_to_symbol(kContext, kImportSection, 3, 0);
    g.gen_call_to_symbol(kContext, 2, 0, 0x1c0);
  });
  ASSERT_NE(fn, nullptr);
  ASSERT_EQ(out.reference_call_count(), 1u);
  // The key holds the section in its low 32 bits and the offset in its high 32: section 2 and
  // offset 0x1c0 here. The call to import 3 is not counted among the reference calls.
  EXPECT_EQ(out.reference_call_key(0), 2u | (uint64_t{0x1c0} << 32));
  out.patch_import_calls(3, &record_import);
  out.patch_import_calls(4, &record_reference);  // no call site: nothing changes
  out.patch_reference_call(0, &record_reference);
  fn(rdram(), &ctx);
  EXPECT_EQ(ctx.gpr[quorl::r_v0], 0x111u);
  EXPECT_EQ(ctx.gpr[quorl::r_v1], 0x222u);

  // The trampoline turns a function of three arguments into one called with two: the value given
  // here is passed as the third. Its bits are distinct throughout, so a value cut to 32 bits would
  // be noticed.
  BoundTrampoline trampoline = make_bound_trampoline(&record_bound, 0xABCDEF0123456789ull);
  ASSERT_NE(trampoline.entry, nullptr);
  trampoline.entry(rdram(), &ctx);
  EXPECT_EQ(g_seen[0], reinterpret_cast<uint64_t>(rdram()));
  EXPECT_EQ(g_seen[1], reinterpret_cast<uint64_t>(&ctx));
  EXPECT_EQ(g_seen[2], 0xABCDEF0123456789ull);
  // Freeing also clears the code pointer in the caller's own struct, as the next check shows.
  free_bound_trampoline(trampoline);
  EXPECT_EQ(trampoline.code, nullptr);
}

// The register given to the dispatch holds the address of a table slot, not the target read from
// it. The test writes no table to console memory: the targets come from the entries, each matched
// to the label spelled L_ and its address in hex.
TEST_F(LiveGeneratorTest, JumpTableDispatchAndItsOutOfRangeStub) {
  JumpTableInfo table;
  table.address = 0x80200000;
  table.jr_address = 0x80001234;
  table.entries = {0x80001010, 0x80001020};
  LiveGeneratorInputs inputs;
  inputs.switch_error = &switch_error;
  auto body = [&](LiveGenerator& g) {
    g.gen_table_dispatch(kContext, table, quorl::r_t0);
    g.gen_label("L_80001010");
    g.gen_unary({UnaryKind::none, OperandKind::rt, OperandKind::imm_s16}, regs(0, 0, quorl::r_v0, 10));
    g.gen_return(kContext, 0);
    g.gen_label("L_80001020");
    // This last case needs no return of its own, because build adds one after the body.
    g.gen_unary({UnaryKind::none, OperandKind::rt, OperandKind::imm_s16}, regs(0, 0, quorl::r_v0, 20));
  };
  quorl_func* fn = build(body, inputs);
  ASSERT_NE(fn, nullptr);
  for (uint32_t index : {0u, 1u}) {
    // Slots are four bytes apart, so index 1 is 0x80200004 and leads to the label that sets 20.
    ctx.gpr[quorl::r_t0] = sx(table.address + 4 * index);
    fn(rdram(), &ctx);
    EXPECT_EQ(ctx.gpr[quorl::r_v0], 10u + 10 * index);
  }
  // The table has two entries, so offset 8 is the first slot past its end. The stub reports the
  // function, the jump and the table, then ends the process, which is why the call is made in a
  // death test's child process.
  ctx.gpr[quorl::r_t0] = sx(table.address + 8);
  // The report goes to the standard output; the death test reads the error stream.
  EXPECT_EXIT((std::fflush(stdout), dup2(2, 1), fn(rdram(), &ctx)), ::testing::ExitedWithCode(1),
              "Switch-case out of bounds in func_80001000 at 0x80001234 for jump table at 0x80200000");
}

}  // namespace live_generator_test
}  // namespace
