#include "game/hooks.h"

namespace game {

void offline_deterministic_seed_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}

quorl_func* deterministic_seed_hook = &offline_deterministic_seed_hook;

}  // namespace game
