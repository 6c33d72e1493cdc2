// MIPS programs loaded as a mod's code, translated by the live handle and run on console memory,
// against the same C compiled for the host.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/code_handle.h"
#include "tests/mods/translator/live_code_fixture.h"
#include "tests/mods/translator/live_code_native.h"
#include "tests/support/console_memory.h"

namespace quorl::mods {
namespace {
namespace live_code_test {

uint64_t sx(int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }

class LiveCode : public testsupport::ConsoleMemoryTest {
 protected:
  void load(const std::string& fixture, bool fr) {
    ASSERT_TRUE(code.load(rdram(), std::filesystem::path(VELK_MIPS_FIXTURES) / fixture));
    handle = code.translate();
    fr_ = fr;
  }
  const quorl_context& call(const std::string& name, std::initializer_list<uint64_t> args) {
    const size_t index = code.function_index(name);
    EXPECT_LT(index, code.code().functions.size()) << name;
    if (index >= code.code().functions.size()) return ctx;
    const quorl_context& after = code.call(*handle, index, args, fr_);
    EXPECT_EQ(after.gpr[r_sp], sign_extend32(modtest::LiveCodeFixture::kStackTop)) << name;
    return after;
  }
  uint64_t call_int(const std::string& name, std::initializer_list<uint64_t> args) {
    return call(name, args).gpr[r_v0];
  }

  modtest::LiveCodeFixture code;
  std::unique_ptr<LiveTranslatorCodeHandle> handle;
  quorl_context ctx{};
  bool fr_ = false;
};

struct IntCase {
  const char* name;
  int a, b;
  int (*native)(int, int);
};

const IntCase kIntCases[] = {
    {"bits", 0x1234, 5, live_native::bits},
    {"bits", -77, 31, live_native::bits},
    {"bits", 0x7FFFFFFF, -3, live_native::bits},
    {"loop_sum", 0, 9, live_native::loop_sum},
    {"loop_sum", 1000, 317, live_native::loop_sum},
    {"classify", 4, -999, live_native::classify},
    {"classify", 8, 12345, live_native::classify},
    {"classify", 9, 1, live_native::classify},
    {"classify", -1, 1, live_native::classify},
    {"call_chain", 11, 0x1F3, live_native::call_chain},
    {"arrays", 0, 3, live_native::arrays},
    {"arrays", 99, -12345, live_native::arrays},
    {"weighted_bits", 0, 7, [](int x, int w) { return live_native::weighted_bits(x, w); }},
    {"weighted_bits", static_cast<int>(0x80000001u), 7,
     [](int x, int w) { return live_native::weighted_bits(x, w); }},
    {"weighted_bits", 0x00F0F0F0, -3, [](int x, int w) { return live_native::weighted_bits(x, w); }},
};

struct FloatCase {
  int a, b;
};
const FloatCase kFloatCases[] = {{0, 0}, {7, 3}, {-12345, 678}, {100000, -3}, {3, 3}, {65535, -65536}};

// The 32-bit and the 64-bit build agree with the host on every integer and float case.
TEST_F(LiveCode, FunctionsComputeAsTheHostCompiledThemInBothFloatModes) {
  for (const auto& [fixture, fr] : {std::pair{"live_code", false}, std::pair{"live_code_o64", true}}) {
    SCOPED_TRACE(fixture);
    load(fixture, fr);
    ASSERT_TRUE(handle->is_usable());
    EXPECT_EQ(handle->api_version(), 1u);
    for (const IntCase& c : kIntCases) {
      EXPECT_EQ(call_int(c.name, {sx(c.a), sx(c.b)}), sx(c.native(c.a, c.b))) << c.name << " " << c.a << " " << c.b;
    }
    for (const FloatCase& c : kFloatCases) {
      EXPECT_EQ(call_int("singles", {sx(c.a), sx(c.b)}), sx(static_cast<int32_t>(live_native::singles(c.a, c.b))))
          << c.a << " " << c.b;
      const quorl_context& after = call("doubles", {sx(c.a), sx(c.b)});
      const uint64_t result = fr ? after.gpr[r_v0] : (after.gpr[r_v0] << 32 | (after.gpr[r_v1] & 0xFFFFFFFFu));
      EXPECT_EQ(result, live_native::doubles(c.a, c.b)) << c.a << " " << c.b;
    }
  }
}

// C's NaN-aware comparisons (isnan, isunordered, isless, ..., islessgreater and a !(x >= y) guard)
// over every pair of the fixture's ten values, ordinary numbers, signed zeros, infinities and NaNs
// (tests/mods/mips/float_compare.c), one bit per predicate: the 32-bit and the 64-bit build agree
// with the host.
TEST_F(LiveCode, NanAwareComparisonsAgreeWithTheHost) {
  constexpr int kValues = 10;  // the length of the fixture's value tables; 8 and 9 are NaNs
  EXPECT_EQ(live_native::compare_singles(8, 9) & 7u, 7u);  // isnan(x), isnan(y), isunordered
  EXPECT_EQ(live_native::compare_doubles(0, 8) & 7u, 6u);
  for (const auto& [fixture, fr] : {std::pair{"live_code", false}, std::pair{"live_code_o64", true}}) {
    SCOPED_TRACE(fixture);
    load(fixture, fr);
    ASSERT_TRUE(handle->is_usable());
    for (int i = 0; i < kValues; ++i) {
      for (int j = 0; j < kValues; ++j) {
        const auto native_singles = static_cast<int32_t>(live_native::compare_singles(i, j));
        const auto native_doubles = static_cast<int32_t>(live_native::compare_doubles(i, j));
        EXPECT_EQ(call_int("compare_singles", {sx(i), sx(j)}), sx(native_singles)) << i << " " << j;
        EXPECT_EQ(call_int("compare_doubles", {sx(i), sx(j)}), sx(native_doubles)) << i << " " << j;
      }
    }
  }
}

TEST_F(LiveCode, SixtyFourBitArithmeticInSixtyFourBitRegisters) {
  load("live_code_o64", true);
  ASSERT_TRUE(handle->is_usable());
  struct Case {
    int64_t a, b;
  };
  const Case cases[] = {{0x123456789ABCDEF, 3},
                        {-0x7000000000000001, 0x10001},
                        {INT64_MIN, -1},
                        {-5, 0x100000000},
                        {0x7FFFFFFFFFFFFFFF, -0x7FFFFFFFFFFFFFFF}};
  for (const Case& c : cases) {
    const auto a = static_cast<uint64_t>(c.a), b = static_cast<uint64_t>(c.b);
    if (!(c.a == INT64_MIN && c.b == -1)) {
      EXPECT_EQ(call_int("wide_arith", {a, b}), static_cast<uint64_t>(live_native::wide_arith(c.a, c.b))) << c.a;
    }
    for (int shift : {0, 1, 31, 32, 33, 63, 70}) {
      EXPECT_EQ(call_int("wide_shifts", {a, sx(shift)}), live_native::wide_shifts(a, shift)) << c.a << " " << shift;
    }
  }
}

// The zero-division trap is not translated: the mod is refused as a whole, with nothing of its
// code kept.
TEST_F(LiveCode, TrapInstructionLeavesAnUnusableHandleAndNoCode) {
  const size_t before = Mipsforge::live_code_bytes_in_use();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  load("checked_divide", false);
  const std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(handle->is_usable());
  EXPECT_NE(output.find("Unhandled instruction: teq"), std::string::npos) << output;
  EXPECT_EQ(Mipsforge::live_code_bytes_in_use(), before);
}

}  // namespace live_code_test
}  // namespace
}  // namespace quorl::mods
