#pragma once
// Helpers of the gameplay functions beyond the shared ones of game/console_call.h: their
// arguments are read and set by register number (quorl::r_a0 ...).
#include <cstdint>

#include "game/console_call.h"
#include "runtime/quorl.h"

namespace game::gameplay {

inline uint32_t arg(const quorl_context* ctx, int reg) { return quorl::arg_u32(ctx, reg); }
inline void set_reg(quorl_context* ctx, int reg, uint32_t v) { ctx->gpr[reg] = quorl::sign_extend32(v); }

}  // namespace game::gameplay
