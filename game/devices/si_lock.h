#pragma once
// The serial-interface lock: SiAccessQueue holds one token; a blocking receive takes it and a
// non-blocking send of the token gives it back.
#include <cstdint>

#include "game/devices/console_call.h"
#include "game/devices/devices.h"

namespace game::devices {

// `message` is a word of the caller's frame that receives the token.
inline void take_si_lock(uint8_t* rdram, quorl_context* ctx, uint32_t message) {
  call(rdram, ctx, os::kRecvMesg, {pads::kSiAccessQueue, message, os::kMesgBlock});
}
inline void release_si_lock(uint8_t* rdram, quorl_context* ctx) {
  call(rdram, ctx, os::kSendMesg, {pads::kSiAccessQueue, pads::kSiToken, os::kMesgNoBlock});
}

}  // namespace game::devices
