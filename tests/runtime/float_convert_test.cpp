// Float-to-integer conversions: truncation inside the target range, the lowest value of the target
// (0x80000000, 0x8000000000000000) for everything outside it and for not a number; the conversion
// in the current rounding mode.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "runtime/float_convert.h"

namespace {
namespace float_convert_test {

constexpr int32_t kInvalidWord = INT32_MIN;         // 0x80000000
constexpr int64_t kInvalidDoubleword = INT64_MIN;   // 0x8000000000000000

TEST(FloatConvert, TruncatesTowardsZeroAndGivesTheLowestValueOutsideTheWordRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float v;
    int32_t expected;
  } singles[] = {
      {2.99f, 2},           {-2.99f, -2},          {-0.0f, 0},
      {-2147483648.0f, INT32_MIN},  // exactly -2^31 fits
      {2147483520.0f, 2147483520},  // the largest float below 2^31
      {2147483648.0f, kInvalidWord},  {-2147483904.0f, kInvalidWord},
      {inf, kInvalidWord},    {-inf, kInvalidWord},    {std::nanf(""), kInvalidWord},
  };
  for (const auto& c : singles) EXPECT_EQ(quorl::trunc_w_s(c.v), c.expected) << c.v;

  const struct {
    double v;
    int32_t expected;
  } doubles[] = {
      {2147483647.9, 2147483647}, {-2147483648.9, INT32_MIN}, {-7.5, -7},
      {2147483648.0, kInvalidWord}, {-2147483649.0, kInvalidWord}, {1e300, kInvalidWord},
      {std::nan(""), kInvalidWord},
  };
  for (const auto& c : doubles) EXPECT_EQ(quorl::trunc_w_d(c.v), c.expected) << c.v;
}

TEST(FloatConvert, DoublewordTruncationsFollowTheSameRule) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    int64_t expected;
  } doubles[] = {
      {-7.9, -7},
      {4294967296.5, 4294967296},                    // beyond the word range, inside the doubleword's
      {-9223372036854775808.0, INT64_MIN},           // exactly -2^63 fits
      {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
      {9223372036854775808.0, kInvalidDoubleword}, {-9223372036854777856.0, kInvalidDoubleword},
      {inf, kInvalidDoubleword},                   {-inf, kInvalidDoubleword},
      {std::nan(""), kInvalidDoubleword},
  };
  for (const auto& c : doubles) EXPECT_EQ(quorl::trunc_l_d(c.v), c.expected) << c.v;

  const struct {
    float v;
    int64_t expected;
  } singles[] = {
      {-7.9f, -7},
      {-9223372036854775808.0f, INT64_MIN},
      {9223371487098961920.0f, 9223371487098961920},  // the largest float below 2^63
      {9223372036854775808.0f, kInvalidDoubleword}, {-9223373136366403584.0f, kInvalidDoubleword},
      {std::numeric_limits<float>::infinity(), kInvalidDoubleword}, {std::nanf(""), kInvalidDoubleword},
  };
  for (const auto& c : singles) EXPECT_EQ(quorl::trunc_l_s(c.v), c.expected) << c.v;
}

TEST(FloatConvert, TheWordConversionRoundsInTheCurrentMode) {
  const struct {
    int mode;
    int32_t of_13_09, of_13_9, of_2_5, of_minus_2_5;
  } modes[] = {{FE_TONEAREST, 13, 14, 2, -2},
               {FE_TOWARDZERO, 13, 13, 2, -2},
               {FE_UPWARD, 14, 14, 3, -2},
               {FE_DOWNWARD, 13, 13, 2, -3}};
  // Through volatile values, so that nothing is folded in the compiler's own mode.
  volatile double a = 13.09, b = 13.9, c = 2.5, d = -2.5, big = 2147483648.0, nan = std::nan("");
  const int saved = std::fegetround();
  for (const auto& m : modes) {
    std::fesetround(m.mode);
    const int32_t got[] = {quorl::cvt_w_d(a), quorl::cvt_w_d(b), quorl::cvt_w_d(c), quorl::cvt_w_d(d),
                           quorl::cvt_w_d(big), quorl::cvt_w_d(nan)};
    std::fesetround(saved);
    const int32_t expected[] = {m.of_13_09, m.of_13_9, m.of_2_5, m.of_minus_2_5, kInvalidWord, kInvalidWord};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], expected[i]) << "mode " << m.mode << ", value " << i;
  }
}

}  // namespace float_convert_test
}  // namespace
