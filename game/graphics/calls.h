#pragma once
// Helpers of the graphics folder's translated functions beyond the shared ones of
// game/console_call.h: arguments by index, the stack frame that also gives ra back, calls of a
// function pointer, and appending display-list commands.
#include <cstdint>
#include <initializer_list>

#include "game/console_call.h"
#include "runtime/quorl.h"
#include "runtime/sections.h"

namespace game::gfx::detail {

// Appends one command (two words) at `cursor` and gives the cursor after it.
inline uint32_t put_command(uint8_t* rdram, uint32_t cursor, uint32_t w0, uint32_t w1) {
  wr32(rdram, cursor, w0);
  wr32(rdram, cursor + 4, w1);
  return cursor + 8;
}

// Integer argument n (0 = a0 .. 3 = a3) and stack argument n (0 = sp + 0x10) of the caller.
inline uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
inline uint32_t sp(const quorl_context* ctx) { return static_cast<uint32_t>(ctx->gpr[quorl::r_sp]); }
inline uint32_t stack_arg(const uint8_t* rdram, const quorl_context* ctx, int n) {
  return rd32(rdram, sp(ctx) + 0x10 + 4 * static_cast<uint32_t>(n));
}
inline void set_arg(quorl_context* ctx, int n, uint32_t v) {
  ctx->gpr[quorl::r_a0 + n] = quorl::sign_extend32(v);
}

// The function's own console stack frame: sp lowered on entry (ra saved at its top word) and
// restored on every way out. Stack arguments of callees go to slot(0x10 + 4 n).
class StackFrame {
 public:
  StackFrame(uint8_t* rdram, quorl_context* ctx, uint32_t size)
      : rdram_(rdram), ctx_(ctx), size_(size), ra_(ctx->gpr[quorl::r_ra]) {
    ctx_->gpr[quorl::r_sp] -= size_;
    wr32(rdram_, base() + size_ - 4, static_cast<uint32_t>(ra_));
  }
  ~StackFrame() {
    ctx_->gpr[quorl::r_sp] += size_;
    ctx_->gpr[quorl::r_ra] = ra_;
  }
  StackFrame(const StackFrame&) = delete;
  StackFrame& operator=(const StackFrame&) = delete;

  uint32_t base() const { return sp(ctx_); }
  uint32_t slot(uint32_t offset) const { return base() + offset; }
  void stack_arg(int n, uint32_t v) { wr32(rdram_, base() + 0x10 + 4 * static_cast<uint32_t>(n), v); }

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
  return v0(ctx);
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
