#pragma once
// Float-to-integer conversions with defined results, one rule for all code that computes as the
// console does.
//
// Every conversion of a float or double to an integer in translated code, library replacements and
// audio microcode goes through these helpers instead of a C++ cast: a cast of a value outside the
// target range is undefined behaviour. A truncation rounds towards zero; a value outside the
// target range, an infinity or not a number gives the lowest value of the target type
// (0x80000000, 0x8000000000000000), so the game, the audio microcode and translated mod code all
// see the same value.
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorl {

// The result of an invalid conversion to a 32-bit and to a 64-bit word.
constexpr int32_t kInvalidConversionWord = std::numeric_limits<int32_t>::min();
constexpr int64_t kInvalidConversionDoubleword = std::numeric_limits<int64_t>::min();

// trunc.w.s: rounds towards zero.
inline int32_t trunc_w_s(float v) {
  if (v >= -2147483648.0f && v < 2147483648.0f) return static_cast<int32_t>(v);
  return kInvalidConversionWord;
}

// trunc.w.d: rounds towards zero.
inline int32_t trunc_w_d(double v) {
  if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int32_t>(v);
  return kInvalidConversionWord;
}

// cvt.w.d: rounds in the current rounding mode (the console's rounding field, as the runtime
// keeps it in the host's mode).
inline int32_t cvt_w_d(double v) {
  const double r = std::nearbyint(v);
  if (r >= -2147483648.0 && r < 2147483648.0) return static_cast<int32_t>(r);
  return kInvalidConversionWord;
}

// trunc.l.s: rounds towards zero.
inline int64_t trunc_l_s(float v) {
  if (v >= -9223372036854775808.0f && v < 9223372036854775808.0f) return static_cast<int64_t>(v);
  return kInvalidConversionDoubleword;
}

// trunc.l.d: rounds towards zero.
inline int64_t trunc_l_d(double v) {
  if (v >= -9223372036854775808.0 && v < 9223372036854775808.0) return static_cast<int64_t>(v);
  return kInvalidConversionDoubleword;
}

}  // namespace quorl
