#pragma once
// Float-to-integer conversions with defined results, as the console's FPU gives them.
//
// Every conversion of a float or double to an integer in translated code, library replacements and
// audio microcode goes through these helpers instead of a C++ cast: a cast of a value outside the
// target range is undefined behaviour, while the FPU answers an invalid conversion (not a number,
// an infinity or a value whose integer part does not fit) with its default result 0x7FFFFFFF.
#include <cstdint>

namespace quorl {

// The FPU's default result of an invalid conversion to a 32-bit word.
constexpr int32_t kInvalidConversionWord = 0x7FFFFFFF;

// trunc.w.s: rounds towards zero. `invalid` is the result of an invalid conversion: the FPU's
// default, or what a routine that checks the range itself gives instead.
inline int32_t trunc_w_s(float v, int32_t invalid = kInvalidConversionWord) {
  if (v >= -2147483648.0f && v < 2147483648.0f) return static_cast<int32_t>(v);
  return invalid;
}

// trunc.w.d: rounds towards zero.
inline int32_t trunc_w_d(double v) {
  if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int32_t>(v);
  return kInvalidConversionWord;
}

}  // namespace quorl
