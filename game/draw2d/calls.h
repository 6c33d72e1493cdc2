#pragma once
// Helpers of the 2-D drawing code beyond the shared ones of game/console_call.h: arguments by
// register number, the console stack frame that also gives ra back and calls by console address,
// and appending commands at a display-list cursor held in a console word.
#include <cstdint>

#include "game/console_call.h"
#include "runtime/float_convert.h"
#include "runtime/quorl.h"
#include "runtime/sections.h"

namespace draw2d::detail {

// The shared memory accessors, result register and float bits of game/console_call.h.
using game::float_bits;
using game::bits_float;
using game::rd16;
using game::rd32;
using game::rd8;
using game::rdd;
using game::rdf;
using game::set_v0;
using game::wr16;
using game::wr32;
using game::wr8;
using game::wrf;

inline uint32_t arg(const quorl_context* ctx, int reg) { return quorl::arg_u32(ctx, reg); }
inline int16_t arg_s16(const quorl_context* ctx, int reg) { return static_cast<int16_t>(arg(ctx, reg)); }
// Stack argument n of the running function (n = 0 at sp + 0x10), read before its frame is made.
inline uint32_t stack_arg(const uint8_t* rdram, const quorl_context* ctx, int n) {
  return rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10 + 4 * n);
}

// trunc.w.s and trunc.w.d with the FPU's defined result for values that do not fit.
inline int32_t trunc_s(float v) { return quorl::trunc_w_s(v); }
inline int32_t trunc_d(double v) { return quorl::trunc_w_d(v); }

// The console frame of a function: sp lowered on entry with ra saved in its top word, both
// restored on return. Outgoing arguments are set through it.
class Frame {
 public:
  Frame(uint8_t* rdram, quorl_context* ctx, uint32_t size) : rdram_(rdram), ctx_(ctx), size_(size) {
    ra_ = ctx->gpr[quorl::r_ra];
    ctx->gpr[quorl::r_sp] -= size;
    wr32(rdram, sp() + size - 4, static_cast<uint32_t>(ra_));
  }
  ~Frame() {
    ctx_->gpr[quorl::r_sp] += size_;
    ctx_->gpr[quorl::r_ra] = ra_;
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  uint32_t sp() const { return static_cast<uint32_t>(ctx_->gpr[quorl::r_sp]); }
  Frame& a(int index, uint32_t v) {
    ctx_->gpr[quorl::r_a0 + index] = quorl::sign_extend32(v);
    return *this;
  }
  Frame& stack(int n, uint32_t v) {
    wr32(rdram_, sp() + 0x10 + 4 * n, v);
    return *this;
  }
  // Calls the function at a console address; gives v0's low 32 bits.
  uint32_t call(uint32_t vram) {
    get_function(vram)(rdram_, ctx_);
    return static_cast<uint32_t>(ctx_->gpr[quorl::r_v0]);
  }

 private:
  uint8_t* rdram_;
  quorl_context* ctx_;
  uint32_t size_;
  uint64_t ra_;
};

// Appends one command (two words) at the cursor held in the word `cursor_word`.
inline void append(uint8_t* rdram, uint32_t cursor_word, uint32_t w0, uint32_t w1) {
  const uint32_t cursor = rd32(rdram, cursor_word);
  wr32(rdram, cursor, w0);
  wr32(rdram, cursor + 4, w1);
  wr32(rdram, cursor_word, cursor + 8);
}

}  // namespace draw2d::detail
