#pragma once
// Small helpers of translated game functions: console memory by 32-bit console address, the
// result register, the console stack frame, calls through the function map, the game's
// float-to-unsigned conversion and its checked integer divisions.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "game/contract.h"
#include "runtime/float_convert.h"
#include "runtime/quorl.h"
#include "runtime/sections.h"

namespace game {

// A 32-bit console address as the 64-bit address the memory accessors take.
inline uint64_t at(uint32_t a) { return quorl::sign_extend32(a); }

inline uint8_t rd8(const uint8_t* rdram, uint32_t a) { return quorl::read_u8(rdram, at(a)); }
inline uint16_t rd16(const uint8_t* rdram, uint32_t a) { return quorl::read_u16(rdram, at(a)); }
inline int16_t rds16(const uint8_t* rdram, uint32_t a) { return quorl::read_s16(rdram, at(a)); }
inline uint32_t rd32(const uint8_t* rdram, uint32_t a) { return quorl::read_u32(rdram, at(a)); }
inline int32_t rds32(const uint8_t* rdram, uint32_t a) { return quorl::read_s32(rdram, at(a)); }
inline uint64_t rd64(const uint8_t* rdram, uint32_t a) { return quorl::read_u64(rdram, at(a)); }
inline float rdf(const uint8_t* rdram, uint32_t a) { return quorl::read_f32(rdram, at(a)); }
inline double rdd(const uint8_t* rdram, uint32_t a) { return quorl::read_f64(rdram, at(a)); }
inline void wr8(uint8_t* rdram, uint32_t a, uint8_t v) { quorl::write_u8(rdram, at(a), v); }
inline void wr16(uint8_t* rdram, uint32_t a, uint16_t v) { quorl::write_u16(rdram, at(a), v); }
inline void wr32(uint8_t* rdram, uint32_t a, uint32_t v) { quorl::write_u32(rdram, at(a), v); }
inline void wr64(uint8_t* rdram, uint32_t a, uint64_t v) { quorl::write_u64(rdram, at(a), v); }
inline void wrf(uint8_t* rdram, uint32_t a, float v) { quorl::write_f32(rdram, at(a), v); }

// v0's low word, and a 32-bit result stored sign-extended in v0.
inline uint32_t v0(const quorl_context* ctx) { return quorl::arg_u32(ctx, quorl::r_v0); }
inline void set_v0(quorl_context* ctx, uint32_t v) { quorl::set_gpr_s32(ctx, quorl::r_v0, v); }

// The bits of a float as a word, and back.
inline uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline float bits_float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// The console stack frame of a function: lowers sp on entry, keeps ra in the frame's last word and
// gives the caller's sp back on return (ra is left as the function's callees left it). Outgoing
// stack arguments go to sp + 0x10 upward.
class Frame {
 public:
  Frame(uint8_t* rdram, quorl_context* ctx, uint32_t size) : ctx_(ctx), saved_sp_(ctx->gpr[quorl::r_sp]) {
    sp_ = static_cast<uint32_t>(saved_sp_) - size;
    ctx->gpr[quorl::r_sp] = quorl::sign_extend32(sp_);
    wr32(rdram, sp_ + size - 4, static_cast<uint32_t>(ctx->gpr[quorl::r_ra]));
  }
  ~Frame() { ctx_->gpr[quorl::r_sp] = saved_sp_; }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  uint32_t sp() const { return sp_; }
  // Console address of byte `offset` of the frame.
  uint32_t operator()(uint32_t offset) const { return sp_ + offset; }

 private:
  quorl_context* ctx_;
  uint64_t saved_sp_;
  uint32_t sp_;
};

// Calls a function with a0.. from `args` and the words `stack` from sp + 0x10 (the caller's frame
// must have room for them); gives v0's low word.
inline uint32_t call(uint8_t* rdram, quorl_context* ctx, quorl_func* func, std::initializer_list<uint32_t> args = {},
                     std::initializer_list<uint32_t> stack = {}) {
  int reg = quorl::r_a0;
  for (uint32_t a : args) ctx->gpr[reg++] = quorl::sign_extend32(a);
  uint32_t slot = static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10;
  for (uint32_t w : stack) {
    wr32(rdram, slot, w);
    slot += 4;
  }
  func(rdram, ctx);
  return v0(ctx);
}

// The same for the console function at `vram`, through the function map.
inline uint32_t call(uint8_t* rdram, quorl_context* ctx, uint32_t vram, std::initializer_list<uint32_t> args = {},
                     std::initializer_list<uint32_t> stack = {}) {
  return call(rdram, ctx, get_function(vram), args, stack);
}

// The same for a service of another subsystem (game/contract.h).
inline uint32_t call(uint8_t* rdram, quorl_context* ctx, const Service& service,
                     std::initializer_list<uint32_t> args = {}, std::initializer_list<uint32_t> stack = {}) {
  return call(rdram, ctx, service.vram, args, stack);
}

// The game's conversion of a float to an unsigned word. It compares with a split constant (a
// float of the game's data, next to each use) first: below it, x truncates toward zero as a signed
// word (a negative x gives its two's-complement word); at or above it, x minus the split
// truncates and bit 31 is set. The truncations have the defined results of runtime/float_convert.h.
inline uint32_t trunc_unsigned(float x, float split) {
  if (x >= split) return static_cast<uint32_t>(quorl::trunc_w_s(x - split)) | 0x80000000u;
  return static_cast<uint32_t>(quorl::trunc_w_s(x));
}
inline uint32_t trunc_unsigned(double x, double split) {
  if (x >= split) return static_cast<uint32_t>(quorl::trunc_w_d(x - split)) | 0x80000000u;
  return static_cast<uint32_t>(quorl::trunc_w_d(x));
}

// Integer division and remainder with the checks the game's code makes: a divisor of 0, and for
// signed operands 0x80000000 divided by -1, raise the console break at `check`, the console address
// of the check, which ends the program.
inline int32_t div_s32(int32_t a, int32_t b, uint32_t check) {
  if (b == 0 || (a == INT32_MIN && b == -1)) do_break(check);
  return a / b;
}
inline int32_t rem_s32(int32_t a, int32_t b, uint32_t check) {
  if (b == 0 || (a == INT32_MIN && b == -1)) do_break(check);
  return a % b;
}
inline uint32_t div_u32(uint32_t a, uint32_t b, uint32_t check) {
  if (b == 0) do_break(check);
  return a / b;
}
inline uint32_t rem_u32(uint32_t a, uint32_t b, uint32_t check) {
  if (b == 0) do_break(check);
  return a % b;
}

}  // namespace game
