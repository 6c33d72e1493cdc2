// The game arena: a bump allocator over one zeroed stretch of console memory. Blocks are handed
// out in address order, each a multiple of 8 bytes; only a reset gives them back, all at once.
#include "game/audio/contract.h"
#include "game/console_call.h"
#include "game/scene/contract.h"
#include "game/scene/event_scripts.h"
#include "game/scene/packages.h"

namespace game::scene {

void gameArenaReset(uint8_t* rdram, quorl_context* ctx) {
  wr32(rdram, arena::kNext, arena::kBase);
  wr32(rdram, arena::kLeft, arena::kBytes);
  forget_script_memory(rdram);
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, audio::kBlockZero, {arena::kBase, arena::kBytes});
}

void gameArenaAlloc(uint8_t* rdram, quorl_context* ctx) {
  const int32_t rounded = static_cast<int32_t>((quorl::arg_u32(ctx, quorl::r_a0) + 7) & ~7u);
  const int32_t left = rds32(rdram, arena::kLeft);
  if (left < rounded) {
    set_v0(ctx, 0);
    return;
  }
  const uint32_t next = rd32(rdram, arena::kNext);
  wr32(rdram, arena::kLeft, static_cast<uint32_t>(left - rounded));
  wr32(rdram, arena::kNext, next + static_cast<uint32_t>(rounded));
  set_v0(ctx, next);
}

void gameArenaPeek(uint8_t* rdram, quorl_context* ctx) {
  const int32_t size = static_cast<int32_t>(quorl::arg_u32(ctx, quorl::r_a0));
  set_v0(ctx, rds32(rdram, arena::kLeft) < size ? 0 : rd32(rdram, arena::kNext));
}

}  // namespace game::scene
