#pragma once
// Small helpers of the 2-D drawing code: console stack frames, arguments and calls by console
// address, and appending commands at a display-list cursor held in a console word.
#include <cstdint>
#include <cstring>

#include "runtime/float_convert.h"
#include "runtime/quorl.h"
#include "runtime/sections.h"

namespace draw2d::detail {

inline uint32_t ld32(const uint8_t* rdram, uint32_t a) { return quorl::read_u32(rdram, quorl::sign_extend32(a)); }
inline uint16_t ld16(const uint8_t* rdram, uint32_t a) { return quorl::read_u16(rdram, quorl::sign_extend32(a)); }
inline uint8_t ld8(const uint8_t* rdram, uint32_t a) { return quorl::read_u8(rdram, quorl::sign_extend32(a)); }
inline float ldf(const uint8_t* rdram, uint32_t a) { return quorl::read_f32(rdram, quorl::sign_extend32(a)); }
inline double ldd(const uint8_t* rdram, uint32_t a) { return quorl::read_f64(rdram, quorl::sign_extend32(a)); }
inline void st32(uint8_t* rdram, uint32_t a, uint32_t v) { quorl::write_u32(rdram, quorl::sign_extend32(a), v); }
inline void st16(uint8_t* rdram, uint32_t a, uint16_t v) { quorl::write_u16(rdram, quorl::sign_extend32(a), v); }
inline void st8(uint8_t* rdram, uint32_t a, uint8_t v) { quorl::write_u8(rdram, quorl::sign_extend32(a), v); }
inline void stf(uint8_t* rdram, uint32_t a, float v) { quorl::write_f32(rdram, quorl::sign_extend32(a), v); }

inline float bits_to_float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline uint32_t float_to_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

inline uint32_t arg(const quorl_context* ctx, int reg) { return quorl::arg_u32(ctx, reg); }
inline int16_t arg_s16(const quorl_context* ctx, int reg) { return static_cast<int16_t>(arg(ctx, reg)); }
// Stack argument n of the running function (n = 0 at sp + 0x10), read before its frame is made.
inline uint32_t stack_arg(const uint8_t* rdram, const quorl_context* ctx, int n) {
  return ld32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10 + 4 * n);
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
    st32(rdram, sp() + size - 4, static_cast<uint32_t>(ra_));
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
    st32(rdram_, sp() + 0x10 + 4 * n, v);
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
  const uint32_t cursor = ld32(rdram, cursor_word);
  st32(rdram, cursor, w0);
  st32(rdram, cursor + 4, w1);
  st32(rdram, cursor_word, cursor + 8);
}

inline void set_v0(quorl_context* ctx, uint32_t v) { quorl::set_gpr_s32(ctx, quorl::r_v0, v); }

}  // namespace draw2d::detail
