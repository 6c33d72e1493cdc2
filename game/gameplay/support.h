#pragma once
// Small helpers shared by the gameplay functions: console-memory access by 32-bit console
// address, argument registers, the console stack frame and calls through the function map.
#include <cstdint>
#include <initializer_list>

#include "runtime/quorl.h"
#include "runtime/sections.h"

namespace game::gameplay {

inline uint64_t at(uint32_t a) { return quorl::sign_extend32(a); }

inline uint8_t rd8(const uint8_t* rdram, uint32_t a) { return quorl::read_u8(rdram, at(a)); }
inline int16_t rds16(const uint8_t* rdram, uint32_t a) { return quorl::read_s16(rdram, at(a)); }
inline uint16_t rd16(const uint8_t* rdram, uint32_t a) { return quorl::read_u16(rdram, at(a)); }
inline uint32_t rd32(const uint8_t* rdram, uint32_t a) { return quorl::read_u32(rdram, at(a)); }
inline int32_t rds32(const uint8_t* rdram, uint32_t a) { return quorl::read_s32(rdram, at(a)); }
inline uint64_t rd64(const uint8_t* rdram, uint32_t a) { return quorl::read_u64(rdram, at(a)); }
inline float rdf(const uint8_t* rdram, uint32_t a) { return quorl::read_f32(rdram, at(a)); }
inline void wr8(uint8_t* rdram, uint32_t a, uint8_t v) { quorl::write_u8(rdram, at(a), v); }
inline void wr16(uint8_t* rdram, uint32_t a, uint16_t v) { quorl::write_u16(rdram, at(a), v); }
inline void wr32(uint8_t* rdram, uint32_t a, uint32_t v) { quorl::write_u32(rdram, at(a), v); }
inline void wr64(uint8_t* rdram, uint32_t a, uint64_t v) { quorl::write_u64(rdram, at(a), v); }
inline void wrf(uint8_t* rdram, uint32_t a, float v) { quorl::write_f32(rdram, at(a), v); }

inline uint32_t arg(const quorl_context* ctx, int reg) { return quorl::arg_u32(ctx, reg); }
inline void set_reg(quorl_context* ctx, int reg, uint32_t v) { ctx->gpr[reg] = quorl::sign_extend32(v); }
inline uint32_t v0(const quorl_context* ctx) { return quorl::arg_u32(ctx, quorl::r_v0); }

// The console stack frame of a function: lowers sp on entry (saving ra in the frame's last word
// when the function calls others) and raises it again when the function returns.
class Frame {
 public:
  Frame(uint8_t* rdram, quorl_context* ctx, uint32_t size)
      : ctx_(ctx), saved_sp_(ctx->gpr[quorl::r_sp]) {
    sp_ = static_cast<uint32_t>(saved_sp_) - size;
    ctx->gpr[quorl::r_sp] = quorl::sign_extend32(sp_);
    wr32(rdram, sp_ + size - 4, static_cast<uint32_t>(ctx->gpr[quorl::r_ra]));
  }
  ~Frame() { ctx_->gpr[quorl::r_sp] = saved_sp_; }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Console address of byte `offset` of the frame.
  uint32_t operator()(uint32_t offset) const { return sp_ + offset; }

 private:
  quorl_context* ctx_;
  uint64_t saved_sp_;
  uint32_t sp_;
};

// Calls the game function at `vram` through the function map with a0.. from `args`; stack
// arguments are written by the caller into its frame from sp + 0x10. Returns v0's low word.
inline uint32_t call(uint8_t* rdram, quorl_context* ctx, uint32_t vram,
                     std::initializer_list<uint32_t> args = {}) {
  int reg = quorl::r_a0;
  for (uint32_t a : args) set_reg(ctx, reg++, a);
  get_function(vram)(rdram, ctx);
  return v0(ctx);
}

}  // namespace game::gameplay
