#include "game/functions.h"

namespace game {

void stand_in(uint8_t* /*rdram*/, quorl_context* ctx) { ctx->gpr[quorl::r_v0] = 0; }

}  // namespace game
