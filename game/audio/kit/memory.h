#pragma once
// The console kit's block copy and block clear of console memory.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::kit {

// a0 source, a1 destination, a2 byte count -> v0 destination. Copies as if through a temporary
// buffer (overlapping ranges allowed), in console byte order.
void blockCopy(uint8_t* rdram, quorl_context* ctx);
// a0 address, a1 byte count -> none. Clears the bytes; a count below 1 does nothing.
void blockZero(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::kit
