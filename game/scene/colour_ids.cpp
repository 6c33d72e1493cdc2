// The colour of a colour id, and the emblem id field of a scripted unit's colour halfword.
#include "game/console_call.h"
#include "game/frontend/contract.h"
#include "game/scene/world_draw.h"

namespace game::scene {

namespace ci = colour_ids;

void colourForId(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t id = quorl::arg_u32(ctx, quorl::r_a0) & 0x3F;
  const uint32_t out[3] = {quorl::arg_u32(ctx, quorl::r_a1), quorl::arg_u32(ctx, quorl::r_a2),
                           quorl::arg_u32(ctx, quorl::r_a3)};
  uint32_t from = 0;
  if (id < 12) {
    Frame frame(rdram, ctx, 0x18);
    from = call(rdram, ctx, frontend::kPlayerSetupRecord, {id}) + ci::kDefinitionColour;
  } else if (id < 16) {
    from = ci::kTeamColours + 3 * (id - 12);
  } else if (id < 18) {
    from = ci::kExtraColours + 3 * (id - 16);
  }
  for (uint32_t k = 0; k < 3; ++k) wr8(rdram, out[k], from != 0 ? rd8(rdram, from + k) : 0);
}

void extractFiveBitField(uint8_t*, quorl_context* ctx) {
  set_v0(ctx, (quorl::arg_u32(ctx, quorl::r_a0) & 0x7C0) >> 6);
}

}  // namespace game::scene
