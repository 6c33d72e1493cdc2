#pragma once
// Small helpers of the device front ends: console-memory words by 32-bit address, the console
// stack frame a function keeps, and calls of other console functions by address.
#include <cstdint>
#include <initializer_list>

#include "runtime/quorl.h"
#include "runtime/sections.h"

namespace game::devices {

inline uint64_t at(uint32_t address) { return quorl::sign_extend32(address); }

inline uint32_t r32(const uint8_t* rdram, uint32_t a) { return quorl::read_u32(rdram, at(a)); }
inline int32_t rs32(const uint8_t* rdram, uint32_t a) { return quorl::read_s32(rdram, at(a)); }
inline uint16_t r16(const uint8_t* rdram, uint32_t a) { return quorl::read_u16(rdram, at(a)); }
inline int16_t rs16(const uint8_t* rdram, uint32_t a) { return quorl::read_s16(rdram, at(a)); }
inline uint8_t r8(const uint8_t* rdram, uint32_t a) { return quorl::read_u8(rdram, at(a)); }
inline int8_t rs8(const uint8_t* rdram, uint32_t a) { return quorl::read_s8(rdram, at(a)); }
inline float rf32(const uint8_t* rdram, uint32_t a) { return quorl::read_f32(rdram, at(a)); }
inline double rf64(const uint8_t* rdram, uint32_t a) { return quorl::read_f64(rdram, at(a)); }
inline void w32(uint8_t* rdram, uint32_t a, uint32_t v) { quorl::write_u32(rdram, at(a), v); }
inline void w16(uint8_t* rdram, uint32_t a, uint16_t v) { quorl::write_u16(rdram, at(a), v); }
inline void w8(uint8_t* rdram, uint32_t a, uint8_t v) { quorl::write_u8(rdram, at(a), v); }

inline uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
inline void ret(quorl_context* ctx, uint32_t v) { quorl::set_gpr_s32(ctx, quorl::r_v0, v); }

// The function's console stack frame: lowers sp by `size` on entry, keeps ra in the frame's last
// word and gives sp back when it goes (also when a console thread is unwound). Outgoing stack
// arguments lie at sp + 0x10; locals whose address is handed on live above them.
class Frame {
 public:
  Frame(uint8_t* rdram, quorl_context* ctx, uint32_t size) : ctx_(ctx), size_(size) {
    ctx_->gpr[quorl::r_sp] -= size;
    sp_ = static_cast<uint32_t>(ctx_->gpr[quorl::r_sp]);
    w32(rdram, sp_ + size - 4, static_cast<uint32_t>(ctx_->gpr[quorl::r_ra]));
  }
  ~Frame() { ctx_->gpr[quorl::r_sp] += size_; }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  uint32_t sp() const { return sp_; }
  uint32_t local(uint32_t offset) const { return sp_ + offset; }

 private:
  quorl_context* ctx_;
  uint32_t size_;
  uint32_t sp_ = 0;
};

// Calls the console function at `vram` with a0.. from `args` and the stack words from sp + 0x10
// (the caller's frame must have room for them); gives the low 32 bits of v0.
inline uint32_t call(uint8_t* rdram, quorl_context* ctx, uint32_t vram,
                     std::initializer_list<uint32_t> args = {},
                     std::initializer_list<uint32_t> stack = {}) {
  int reg = quorl::r_a0;
  for (uint32_t v : args) ctx->gpr[reg++] = quorl::sign_extend32(v);
  uint32_t slot = static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10;
  for (uint32_t v : stack) {
    w32(rdram, slot, v);
    slot += 4;
  }
  get_function(vram)(rdram, ctx);
  return static_cast<uint32_t>(ctx->gpr[quorl::r_v0]);
}

}  // namespace game::devices
