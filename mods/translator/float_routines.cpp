/*
 * Converts floats and doubles to 32-bit and 64-bit integers under four rounding rules, and reads
 * and sets the host's rounding mode as a number from 0 to 3. Each conversion rounds in double,
 * then a range check replaces results that do not fit.
 */
#include "mods/translator/float_routines.h"

#include <cfenv>
#include <cmath>

#include "runtime/float_convert.h"

namespace Mipsforge {
namespace {

// `r` is already an integral value (or NaN / infinite).
int32_t integral_to_s32(double r) {
  // NaN fails both comparisons and gets the constant. The check must precede the cast, which is
  // undefined outside the range: 2147483647.0 passes, 2147483648.0 does not.
  if (r >= -2147483648.0 && r < 2147483648.0) return static_cast<int32_t>(r);
  return quorl::kInvalidConversionWord;
}
int64_t integral_to_s64(double r) {
  // The upper bound is exclusive because 2^63 - 1 has no exact double.
  if (r >= -9223372036854775808.0 && r < 9223372036854775808.0) return static_cast<int64_t>(r);
  return quorl::kInvalidConversionDoubleword;
}

}  // namespace

extern "C" {
int64_t ceil_d_to_s64(double v) { return integral_to_s64(std::ceil(v)); }
// Widening a float to double is exact, so it cannot change the rounding.
int64_t ceil_s_to_s64(float v) { return integral_to_s64(std::ceil(static_cast<double>(v))); }
int32_t ceil_d_to_s32(double v) { return integral_to_s32(std::ceil(v)); }
int32_t ceil_s_to_s32(float v) { return integral_to_s32(std::ceil(static_cast<double>(v))); }
int64_t floor_d_to_s64(double v) { return integral_to_s64(std::floor(v)); }
int64_t floor_s_to_s64(float v) { return integral_to_s64(std::floor(static_cast<double>(v))); }
int32_t floor_d_to_s32(double v) { return integral_to_s32(std::floor(v)); }
int32_t floor_s_to_s32(float v) { return integral_to_s32(std::floor(static_cast<double>(v))); }
// Follows the mode set by set_rounding_mode: 2.5 gives 2 in mode 0 and 3 in mode 2.
int64_t rint_d_to_s64(double v) { return integral_to_s64(std::nearbyint(v)); }
int64_t rint_s_to_s64(float v) { return integral_to_s64(std::nearbyint(static_cast<double>(v))); }
int32_t rint_d_to_s32(double v) { return integral_to_s32(std::nearbyint(v)); }
int32_t rint_s_to_s32(float v) { return integral_to_s32(std::nearbyint(static_cast<double>(v))); }
// Halves go away from zero in every mode: 2.5 gives 3, -2.5 gives -3.
int64_t round_d_to_s64(double v) { return integral_to_s64(std::round(v)); }
int64_t round_s_to_s64(float v) { return integral_to_s64(std::round(static_cast<double>(v))); }
int32_t round_d_to_s32(double v) { return integral_to_s32(std::round(v)); }
int32_t round_s_to_s32(float v) { return integral_to_s32(std::round(static_cast<double>(v))); }

uint32_t get_rounding_mode() {
  switch (std::fegetround()) {
    case FE_TOWARDZERO: return 1;
    case FE_UPWARD: return 2;
    case FE_DOWNWARD: return 3;
    default: return 0;
  }
}

void set_rounding_mode(uint32_t value) {
  static constexpr int kModes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
  // Only the low two bits count, so 7 selects FE_DOWNWARD, as 3 does. The mode belongs to the
  // calling thread.
  std::fesetround(kModes[value & 3]);
}
}

}  // namespace Mipsforge
