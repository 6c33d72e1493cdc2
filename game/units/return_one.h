#pragma once
// The game's one-instruction predicate: v0 = 1. One body serves the three console functions that
// the frame set-up, the scene and the package loaders call (units::kReturnOne, kReturnOneScene,
// kReturnOneLoader).
#include <cstdint>

#include "runtime/quorl.h"

namespace game::units {

void returnOne(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::units
