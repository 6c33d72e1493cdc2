#pragma once
// Helpers of the boot, main loop, frame step and mode set-up beyond the shared ones of
// game/console_call.h: their arguments are read by index (0 = a0 .. 3 = a3).
#include <cstdint>

#include "game/console_call.h"
#include "runtime/quorl.h"

namespace game::boot {

inline uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

}  // namespace game::boot
