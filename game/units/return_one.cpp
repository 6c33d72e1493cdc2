/*
 * Answers 1 in v0 whatever the arguments, touching no game memory.
 */
#include "game/units/return_one.h"

#include "game/console_call.h"

namespace game::units {

void returnOne(uint8_t* /*rdram*/, quorl_context* ctx) { set_v0(ctx, 1); }

}  // namespace game::units
