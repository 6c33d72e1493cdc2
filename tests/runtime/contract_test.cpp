// Console memory addressing, the register context's float modes, the status register and the
// fatal reports of translated code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>

#include "runtime/hook_stack.h"
#include "runtime/quorl.h"
#include "tests/support/call.h"
#include "tests/support/console_memory.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/temp_dir.h"

#include <thread>

// Stands outside the unnamed namespace because a declaration inside it would name a different
// function with internal linkage, and the link would fail.
float fp_probe_multiply_add(float a, float b, float c);

namespace {
namespace contract_test {

using testsupport::ConsoleMemoryTest;

// Console memory is big-endian but kept as little-endian host words, so a byte sits at its offset
// ^ 3 and a halfword at its offset ^ 2: byte 0 lands in host byte 3, halfword 2 in host bytes
// 0..1.
TEST_F(ConsoleMemoryTest, BytesHalfwordsWordsAndDoublewordsFollowTheXorRules) {
  mem.write_u8(0x80000000u, 0x12);
  EXPECT_EQ(rdram()[3], 0x12);
  EXPECT_EQ(mem.read_u32(0x80000000u) >> 24, 0x12u);

  mem.write_u16(0x80000002u, 0xBEEF);
  uint16_t host_low;
  std::memcpy(&host_low, rdram(), 2);
  EXPECT_EQ(host_low, 0xBEEF);  // host bytes 0..1: the low half of the host word

  // The word at the lower address is the high half. A plain 8-byte load on a little-endian host
  // would give 0x89ABCDEF01234567 instead.
  mem.write_u32(0x80000008u, 0x01234567u);
  mem.write_u32(0x8000000Cu, 0x89ABCDEFu);
  EXPECT_EQ(mem.read_u64(0x80000008u), 0x0123456789ABCDEFull);

  // Addresses are 64-bit and sign-extended, and the base stands for 0xFFFFFFFF80000000.
  // Subtracting that from 0 wraps to 0x80000000, hence the second result.
  EXPECT_EQ(quorl::host_ptr(rdram(), 0xFFFFFFFF80000000ull), rdram());
  EXPECT_EQ(quorl::host_ptr(rdram(), 0), rdram() + 0x80000000ull);
}

TEST_F(ConsoleMemoryTest, ByteStreamsCopyInConsoleOrder) {
  std::vector<uint8_t> stream = {1, 2, 3, 4, 5, 6};
  // The odd start and six bytes make the copy cross a word boundary and leave 0x80000100 and
  // 0x80000107 untouched, which must still read as zero.
  mem.write_bytes(0x80000101u, stream);
  EXPECT_EQ(mem.read_u32(0x80000100u), 0x00010203u);
  EXPECT_EQ(mem.read_u32(0x80000104u), 0x04050600u);
  EXPECT_EQ(mem.read_bytes(0x80000101u, 6), stream);
  // Signed reads extend from their own width.
  mem.write_u16(0x80000200u, 0x8001);
  EXPECT_EQ(quorl::read_s16(rdram(), quorl::sign_extend32(0x80000200u)), -32767);
  EXPECT_EQ(quorl::read_s8(rdram(), quorl::sign_extend32(0x80000100u)), 0);
}

TEST(Context, FloatModesPlaceOddRegisters) {
  quorl_context ctx;
  quorl::init_context(&ctx);
  // The two halves of 1/3 differ (0x3FD55555 and 0x55555555), so swapped halves would show.
  const double d = 1.0 / 3.0;
  uint64_t bits;
  std::memcpy(&bits, &d, 8);

  quorl::set_fpr_f64(&ctx, 2, d);
  EXPECT_EQ(quorl::fpr_u32(&ctx, 3), static_cast<uint32_t>(bits >> 32));  // FR=0: high half
  EXPECT_EQ(quorl::fpr_u32(&ctx, 2), static_cast<uint32_t>(bits));

  cop0_status_write(&ctx, quorl::kFrBit);
  EXPECT_EQ(ctx.float_mode, 1);
  // The view of odd registers moves by four bytes with the mode: 260 reaches the high half of the
  // even register's slot, 264 the low half of the odd register's own.
  EXPECT_EQ(ctx.odd_float_view, reinterpret_cast<uint8_t*>(&ctx) + 264);
  std::memcpy(&ctx.fpr[3], "\x11\x22\x33\x44\x55\x66\x77\x88", 8);
  EXPECT_EQ(quorl::fpr_u32(&ctx, 3), 0x44332211u);  // FR=1: low half of its own slot
  EXPECT_EQ(cop0_status_read(&ctx), 0x04000000ull);

  quorl_context before = ctx;
  cop0_status_write(&ctx, quorl::kFrBit);  // the value already held
  EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);

  cop0_status_write(&ctx, 0);
  EXPECT_EQ(ctx.float_mode, 0);
  EXPECT_EQ(ctx.odd_float_view, reinterpret_cast<uint8_t*>(&ctx) + 260);
}

TEST(Context, StatusReadSignExtends) {
  quorl_context ctx;
  quorl::init_context(&ctx);
  // Set directly, because cop0_status_write ends the process on a changed bit it does not handle.
  ctx.status = 0x84000000u;
  EXPECT_EQ(cop0_status_read(&ctx), 0xFFFFFFFF84000000ull);
}

TEST(Context, HookContextStackStartsWithOneZeroContext) {
  // Fresh threads show that the stack is per thread: the second still finds one context after the
  // first pushed another.
  std::thread([] {
    auto& stack = hook_context_stack();
    ASSERT_EQ(stack.size(), 1u);
    quorl_context zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&stack[0], &zero, sizeof zero), 0);
    stack.push_back(stack[0]);
  }).join();
  std::thread([] { EXPECT_EQ(hook_context_stack().size(), 1u); }).join();
}

// Each report goes to the standard output alone: the child's standard output is caught in a
// file, its error stream must stay empty.
void expect_stdout_report(void (*report)(), const std::string& text) {
  testsupport::TempDir dir;
  const std::string out = (dir / "stdout.txt").string();
  // The redirection happens in the child, so the parent's own output stays intact. A failed
  // freopen aborts, which cannot pass for exit code 1.
  EXPECT_EXIT(
      {
        if (!std::freopen(out.c_str(), "w", stdout)) std::abort();
        report();
      },
      testing::ExitedWithCode(1), "^$");
  EXPECT_EQ(testsupport::read_text(out), text);
}

TEST(FatalReports, EndTheProcessWithTheirTextOnTheStandardOutput) {
  // The FR bit changes too but is handled, so only bit 0 appears in the report.
  expect_stdout_report(
      [] {
        quorl_context ctx;
        quorl::init_context(&ctx);
        cop0_status_write(&ctx, quorl::kFrBit | 1u);
      },
      "Unhandled status register bits changed: 0x00000001\n");
  expect_stdout_report([] { do_break(0x8009A960u); },
                       "Encountered break at original vram 0x8009A960\n");
  expect_stdout_report(
      [] { switch_error("func_8009A95C", 0x8009A9A0u, 0x80110040u); },
      "Switch-case out of bounds in func_8009A95C at 0x8009A9A0 for jump table at 0x80110040\n");
}

TEST(FloatingPointFlags, TranslatedCodeDoesNotFuseMultiplyAdd) {
  // a*a is exactly 1 + 2^-11 + 2^-24. Rounding to float drops the last term (a tie, to even), so
  // adding c gives 0, while a fused operation keeps 2^-24. The volatile keeps the compiler from
  // folding the inputs.
  volatile float a = 1.0f + std::ldexp(1.0f, -12);
  volatile float c = -(1.0f + std::ldexp(1.0f, -11));
  float r = fp_probe_multiply_add(a, a, c);
  EXPECT_NE(r, std::ldexp(1.0f, -24)) << "a*b + c was fused: -ffp-contract=off is missing";
  EXPECT_EQ(r, 0.0f);
}

}  // namespace contract_test
}  // namespace
