// Offline bodies of the host hooks that the frame code calls. Outside online play and without a
// host these are all the game needs: the framebuffer choice waits by yielding to the scheduler.
#include "game/graphics/calls.h"
#include "game/graphics/graphics.h"
#include "game/hooks.h"
#include "runtime/threads.h"

namespace game {

void offline_pick_free_buffer_hook(uint8_t* rdram, quorl_context* /*ctx*/) {
  namespace fg = gfx::frame_gfx;
  const uint32_t g = rd32(rdram, gfx::kFrameGfxWord2);
  while (rds16(rdram, g + fg::kSlot3) != -1) tessim::yield_game_thread(rdram);
  for (;;) {
    const int16_t s2 = rds16(rdram, g + fg::kSlot2), s1 = rds16(rdram, g + fg::kSlot1);
    const int16_t s0 = rds16(rdram, g + fg::kSlot0);
    for (int16_t j = 0; j < 3; ++j) {
      if (j != s2 && j != s1 && j != s0) {
        wr16(rdram, g + fg::kSlot3, static_cast<uint16_t>(j));
        return;
      }
    }
    tessim::yield_game_thread(rdram);
  }
}

void offline_reapply_volumes_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}

void offline_extended_visibility_cull_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}

quorl_func* pick_free_buffer_hook = &offline_pick_free_buffer_hook;
quorl_func* reapply_volumes_hook = &offline_reapply_volumes_hook;
quorl_func* extended_visibility_cull_hook = &offline_extended_visibility_cull_hook;

}  // namespace game
