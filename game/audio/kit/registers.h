#pragma once
// Argument helpers the console kit's routines share: stack words, 64-bit register pairs (high word
// first), calls of the runtime's 64-bit arithmetic and the saved registers a routine sets for its
// callees.
#include <cstdint>

#include "game/console_call.h"

namespace game::kit {

// The caller's stack word n (n = 0 is sp + 0x10), read before the routine lowers sp.
inline uint32_t stack_word(const uint8_t* rdram, const quorl_context* ctx, uint32_t n) {
  return rd32(rdram, quorl::arg_u32(ctx, quorl::r_sp) + 0x10 + 4 * n);
}
// A float argument in an integer register.
inline float arg_float(const quorl_context* ctx, int reg) { return bits_float(quorl::arg_u32(ctx, reg)); }

// The 64-bit value in the pair of registers from `high` on (a0:a1, a2:a3, v0:v1).
inline uint64_t pair(const quorl_context* ctx, int high) {
  return uint64_t{quorl::arg_u32(ctx, high)} << 32 | quorl::arg_u32(ctx, high + 1);
}
inline void set_v0v1(quorl_context* ctx, uint64_t v) {
  quorl::set_gpr_s32(ctx, quorl::r_v0, static_cast<uint32_t>(v >> 32));
  quorl::set_gpr_s32(ctx, quorl::r_v1, static_cast<uint32_t>(v));
}

// The runtime's 64-bit operation at `vram` on a0:a1 = a and a2:a3 = b; its v0:v1.
inline uint64_t call64(uint8_t* rdram, quorl_context* ctx, uint32_t vram, uint64_t a, uint64_t b) {
  call(rdram, ctx, vram,
       {static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(a), static_cast<uint32_t>(b >> 32),
        static_cast<uint32_t>(b)});
  return pair(ctx, quorl::r_v0);
}

// Saved registers (s0..s7) a routine changes for its callees, given back to the caller on return.
class SavedRegs {
 public:
  SavedRegs(quorl_context* ctx, int first, int count) : ctx_(ctx), first_(first), count_(count) {
    for (int i = 0; i < count; ++i) saved_[i] = ctx->gpr[first + i];
  }
  ~SavedRegs() {
    for (int i = 0; i < count_; ++i) ctx_->gpr[first_ + i] = saved_[i];
  }
  SavedRegs(const SavedRegs&) = delete;
  SavedRegs& operator=(const SavedRegs&) = delete;

 private:
  quorl_context* ctx_;
  int first_, count_;
  uint64_t saved_[8] = {};
};

}  // namespace game::kit
