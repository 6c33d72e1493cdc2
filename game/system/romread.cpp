// romDmaRead: every loader of the game copies cartridge bytes into console memory through it.
// The PI routine carries the transfer out; the completion message arrives on the main queue.
#include "game/system/romread.h"

#include "runtime/sections.h"

using namespace romread;

namespace {

inline void set_arg(quorl_context* ctx, int reg, uint32_t v) {
  ctx->gpr[reg] = quorl::sign_extend32(v);
}

}  // namespace

void romDmaRead(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t offset = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t dest = quorl::arg_u32(ctx, quorl::r_a1);
  const uint32_t count = quorl::arg_u32(ctx, quorl::r_a2);
  if (count == 0) return;

  ctx->gpr[quorl::r_sp] -= kFrameSize;
  const uint64_t sp = ctx->gpr[quorl::r_sp];
  quorl::write_u32(rdram, sp + kFrameSize - 4, static_cast<uint32_t>(ctx->gpr[quorl::r_ra]));
  for (uint32_t k = 0; k < kIoMessageSize; k += 4) quorl::write_u32(rdram, sp + kIoMessageOffset + k, 0);
  quorl::write_u32(rdram, sp + kMessageSlotOffset, 0);

  set_arg(ctx, quorl::r_a0, dest);
  set_arg(ctx, quorl::r_a1, count);
  get_function(kOsInvalDCache)(rdram, ctx);

  set_arg(ctx, quorl::r_a0, static_cast<uint32_t>(sp + kIoMessageOffset));
  set_arg(ctx, quorl::r_a1, 0);  // priority
  set_arg(ctx, quorl::r_a2, 0);  // direction: cartridge to memory
  set_arg(ctx, quorl::r_a3, offset);
  quorl::write_u32(rdram, sp + 0x10, dest);
  quorl::write_u32(rdram, sp + 0x14, count);
  quorl::write_u32(rdram, sp + 0x18, kMainMessageQueue);
  get_function(kOsPiStartDma)(rdram, ctx);

  set_arg(ctx, quorl::r_a0, kMainMessageQueue);
  set_arg(ctx, quorl::r_a1, 0);  // the message itself is not kept
  set_arg(ctx, quorl::r_a2, 1);  // block until it arrives
  get_function(kOsRecvMesg)(rdram, ctx);

  ctx->gpr[quorl::r_sp] += kFrameSize;
}
