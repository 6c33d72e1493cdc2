#pragma once
// Helpers of the device front ends beyond the shared ones of game/console_call.h: signed bytes,
// arguments by index (0 = a0 .. 3 = a3) and the console stack frame that lowers and raises sp by
// its size.
#include <cstdint>

#include "game/console_call.h"
#include "runtime/quorl.h"

namespace game::devices {

inline int8_t rds8(const uint8_t* rdram, uint32_t a) { return quorl::read_s8(rdram, at(a)); }

inline uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

// The function's console stack frame: lowers sp by `size` on entry, keeps ra in the frame's last
// word and raises sp by `size` again when it goes (also when a console thread is unwound).
// Outgoing stack arguments lie at sp + 0x10; locals whose address is handed on live above them.
class DeviceFrame {
 public:
  DeviceFrame(uint8_t* rdram, quorl_context* ctx, uint32_t size) : ctx_(ctx), size_(size) {
    ctx_->gpr[quorl::r_sp] -= size;
    sp_ = static_cast<uint32_t>(ctx_->gpr[quorl::r_sp]);
    wr32(rdram, sp_ + size - 4, static_cast<uint32_t>(ctx_->gpr[quorl::r_ra]));
  }
  ~DeviceFrame() { ctx_->gpr[quorl::r_sp] += size_; }
  DeviceFrame(const DeviceFrame&) = delete;
  DeviceFrame& operator=(const DeviceFrame&) = delete;

  uint32_t sp() const { return sp_; }
  uint32_t local(uint32_t offset) const { return sp_ + offset; }

 private:
  quorl_context* ctx_;
  uint32_t size_;
  uint32_t sp_ = 0;
};

}  // namespace game::devices
