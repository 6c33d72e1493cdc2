#pragma once
// Writing the audio microcode's command lists: one command appended at the list pointer, and the
// physical address of a console address for a command's word.
#include <cstdint>

#include "game/audio/synth.h"
#include "game/console_call.h"

namespace game::audio::commands {

// Appends the command (w0, w1) at p; the pointer after it.
inline uint32_t put(uint8_t* rdram, uint32_t p, uint32_t w0, uint32_t w1) {
  wr32(rdram, p, w0);
  wr32(rdram, p + 4, w1);
  return p + acmd::kSize;
}

// A console address as the microcode's DMA takes it, through osVirtualToPhysical.
inline uint32_t physical(uint8_t* rdram, quorl_context* ctx, uint32_t a) {
  return call(rdram, ctx, kVirtualToPhysical, {a});
}

}  // namespace game::audio::commands
