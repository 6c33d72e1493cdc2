#pragma once
// Routines that generated mod code calls for float-to-integer rounding and for the FPU control
// register's rounding mode. A NaN, an infinity or a result outside the target type gives the one
// invalid conversion result of runtime/float_convert.h (0x80000000, 0x8000000000000000).
#include <cstdint>

namespace Mipsforge {

extern "C" {
int64_t ceil_d_to_s64(double v);
int64_t ceil_s_to_s64(float v);
int32_t ceil_d_to_s32(double v);
int32_t ceil_s_to_s32(float v);
int64_t floor_d_to_s64(double v);
int64_t floor_s_to_s64(float v);
int32_t floor_d_to_s32(double v);
int32_t floor_s_to_s32(float v);
// Nearest in the calling thread's rounding mode.
int64_t rint_d_to_s64(double v);
int64_t rint_s_to_s64(float v);
int32_t rint_d_to_s32(double v);
int32_t rint_s_to_s32(float v);
// Nearest, halfway cases away from zero.
int64_t round_d_to_s64(double v);
int64_t round_s_to_s64(float v);
int32_t round_d_to_s32(double v);
int32_t round_s_to_s32(float v);

// The MIPS rounding-mode field (0 nearest, 1 toward zero, 2 upward, 3 downward) of the calling
// thread's host rounding direction, and the reverse (only the low two bits of `value` count).
uint32_t get_rounding_mode();
void set_rounding_mode(uint32_t value);
}

}  // namespace Mipsforge
