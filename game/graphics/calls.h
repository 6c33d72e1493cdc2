#pragma once
// Small helpers of the graphics folder's translated functions: console memory by 32-bit console
// address, arguments and results, the console stack frame and calls through the function map.
#include <cstdint>
#include <initializer_list>

#include "runtime/quorl.h"
#include "runtime/sections.h"

namespace game::gfx::detail {

inline uint64_t at(uint32_t addr) { return quorl::sign_extend32(addr); }
inline uint32_t r32(const uint8_t* rdram, uint32_t addr) { return quorl::read_u32(rdram, at(addr)); }
inline int32_t rs32(const uint8_t* rdram, uint32_t addr) { return quorl::read_s32(rdram, at(addr)); }
inline uint16_t r16(const uint8_t* rdram, uint32_t addr) { return quorl::read_u16(rdram, at(addr)); }
inline int16_t rs16(const uint8_t* rdram, uint32_t addr) { return quorl::read_s16(rdram, at(addr)); }
inline uint8_t r8(const uint8_t* rdram, uint32_t addr) { return quorl::read_u8(rdram, at(addr)); }
inline float rf(const uint8_t* rdram, uint32_t addr) { return quorl::read_f32(rdram, at(addr)); }
inline void w32(uint8_t* rdram, uint32_t addr, uint32_t v) { quorl::write_u32(rdram, at(addr), v); }
inline void w16(uint8_t* rdram, uint32_t addr, uint16_t v) { quorl::write_u16(rdram, at(addr), v); }
inline void w8(uint8_t* rdram, uint32_t addr, uint8_t v) { quorl::write_u8(rdram, at(addr), v); }
inline void wf(uint8_t* rdram, uint32_t addr, float v) { quorl::write_f32(rdram, at(addr), v); }

// Appends one command (two words) at `cursor` and gives the cursor after it.
inline uint32_t put_command(uint8_t* rdram, uint32_t cursor, uint32_t w0, uint32_t w1) {
  w32(rdram, cursor, w0);
  w32(rdram, cursor + 4, w1);
  return cursor + 8;
}

// Integer argument n (0 = a0 .. 3 = a3) and stack argument n (0 = sp + 0x10) of the caller.
inline uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
inline uint32_t sp(const quorl_context* ctx) { return static_cast<uint32_t>(ctx->gpr[quorl::r_sp]); }
inline uint32_t stack_arg(const uint8_t* rdram, const quorl_context* ctx, int n) {
  return r32(rdram, sp(ctx) + 0x10 + 4 * static_cast<uint32_t>(n));
}
inline void set_arg(quorl_context* ctx, int n, uint32_t v) {
  ctx->gpr[quorl::r_a0 + n] = quorl::sign_extend32(v);
}
inline void ret(quorl_context* ctx, uint32_t v) { quorl::set_gpr_s32(ctx, quorl::r_v0, v); }
inline uint32_t result(const quorl_context* ctx) { return static_cast<uint32_t>(ctx->gpr[quorl::r_v0]); }

// The function's own console stack frame: sp lowered on entry (ra saved at its top word) and
// restored on every way out. Stack arguments of callees go to slot(0x10 + 4 n).
class StackFrame {
 public:
  StackFrame(uint8_t* rdram, quorl_context* ctx, uint32_t size)
      : rdram_(rdram), ctx_(ctx), size_(size), ra_(ctx->gpr[quorl::r_ra]) {
    ctx_->gpr[quorl::r_sp] -= size_;
    w32(rdram_, base() + size_ - 4, static_cast<uint32_t>(ra_));
  }
  ~StackFrame() {
    ctx_->gpr[quorl::r_sp] += size_;
    ctx_->gpr[quorl::r_ra] = ra_;
  }
  StackFrame(const StackFrame&) = delete;
  StackFrame& operator=(const StackFrame&) = delete;

  uint32_t base() const { return sp(ctx_); }
  uint32_t slot(uint32_t offset) const { return base() + offset; }
  void stack_arg(int n, uint32_t v) { w32(rdram_, base() + 0x10 + 4 * static_cast<uint32_t>(n), v); }

 private:
  uint8_t* rdram_;
  quorl_context* ctx_;
  uint32_t size_;
  uint64_t ra_;
};

// Calls a translated function with a0.. set from `args`; gives v0 (low 32 bits).
inline uint32_t call(uint8_t* rdram, quorl_context* ctx, quorl_func* func,
                     std::initializer_list<uint32_t> args) {
  int n = 0;
  for (uint32_t v : args) set_arg(ctx, n++, v);
  func(rdram, ctx);
  return result(ctx);
}
// The same through the function map, for routines of other folders and of the console SDK.
inline uint32_t call_at(uint8_t* rdram, quorl_context* ctx, uint32_t vram,
                        std::initializer_list<uint32_t> args) {
  return call(rdram, ctx, get_function(vram), args);
}

// The fixed-point copy of the MatrixF at m for the current frame: its cache word when it has one,
// else m converted into the next slot of the matrix area (the slot goes into the cache word);
// 0 when the matrix area is full.
uint32_t frame_matrix(uint8_t* rdram, quorl_context* ctx, uint32_t m);

// The current list set of the frame record at `g`, and the frame record of the emitters.
uint32_t current_list_set(const uint8_t* rdram, uint32_t g);
uint32_t frame_record(const uint8_t* rdram);

}  // namespace game::gfx::detail
