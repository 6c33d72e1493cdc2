// Float-to-integer conversions: truncation inside the word range, the FPU's default result
// 0x7FFFFFFF for everything an FPU reports as an invalid conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/float_convert.h"

namespace {

TEST(FloatConvert, TruncatesTowardsZeroAndGivesTheDefaultResultOutsideTheWordRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float v;
    int32_t expected;
  } singles[] = {
      {2.99f, 2},           {-2.99f, -2},          {-0.0f, 0},
      {-2147483648.0f, INT32_MIN},  // exactly -2^31 fits
      {2147483520.0f, 2147483520},  // the largest float below 2^31
      {2147483648.0f, 0x7FFFFFFF},  {-2147483904.0f, 0x7FFFFFFF},
      {inf, 0x7FFFFFFF},    {-inf, 0x7FFFFFFF},    {std::nanf(""), 0x7FFFFFFF},
  };
  for (const auto& c : singles) EXPECT_EQ(quorl::trunc_w_s(c.v), c.expected) << c.v;

  const struct {
    double v;
    int32_t expected;
  } doubles[] = {
      {2147483647.9, 2147483647}, {-2147483648.9, INT32_MIN}, {-7.5, -7},
      {2147483648.0, 0x7FFFFFFF}, {-2147483649.0, 0x7FFFFFFF}, {1e300, 0x7FFFFFFF},
      {std::nan(""), 0x7FFFFFFF},
  };
  for (const auto& c : doubles) EXPECT_EQ(quorl::trunc_w_d(c.v), c.expected) << c.v;
}

}  // namespace
