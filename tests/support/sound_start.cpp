#include "tests/support/sound_start.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "game/audio/audio_manager.h"
#include "game/audio/microcode/aspmain.h"
#include "game/audio/synth.h"
#include "game/devices/devices.h"
#include "game/functions.h"

namespace gametest {

namespace {

uint32_t rom_of(uint32_t vram) { return vram - game::kCodeVram + game::kCodeRom; }

// The address a game table registers `func` at.
uint32_t vram_of(quorl_func* func) {
  for (auto table : game::game_function_tables()) {
    for (const GameFunction& f : table) {
      if (f.func == func) return f.vram;
    }
  }
  throw std::logic_error("a sound start-up routine is in no table of the game");
}

void put_double(testsupport::CartridgeBuilder& cart, uint32_t vram, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  cart.put_u32(rom_of(vram), static_cast<uint32_t>(bits >> 32)).put_u32(rom_of(vram) + 4, static_cast<uint32_t>(bits));
}

}  // namespace

void put_sound_start(testsupport::CartridgeBuilder& cart) {
  namespace audio = game::audio;
  namespace entry = audio::rsp::entry;

  // The audio thread's hooks: set up, wait for the frame's tick, run the frame's task.
  quorl_func* const hooks[] = {game::audioHookInit, game::audioHookWaitFrame, game::audioHookRunTask};
  for (uint32_t k = 0; k < 3; ++k) {
    cart.put_u32(rom_of(game::sound::kHookTable + 4 * k), vram_of(hooks[k]));
  }

  // The microcode's jump table: opcode n's entry point at 2n (0 and POLEF do nothing, 7 is SETVOL's
  // last store alone, 8 skips a command).
  const uint32_t entries[16] = {
      entry::kNoOp,     entry::kAdpcm,     entry::kClearBuff, entry::kEnvMixer,    // 0x00-0x03
      entry::kLoadBuff, entry::kResample,  entry::kSaveBuff,  entry::kSetVolTail,  // 0x04-0x07
      entry::kSkip,     entry::kSetVol,    entry::kDmemMove,  entry::kLoadAdpcm,   // 0x08-0x0B
      entry::kMixer,    entry::kInterleave, entry::kNoOp,     entry::kSetLoop,     // 0x0C-0x0F
  };
  const uint32_t table = rom_of(audio::manager::kMicrocodeData + audio::rsp::asp::kJumpTable);
  for (uint32_t op = 0; op < 16; ++op) cart.put_u16(table + 2 * op, static_cast<uint16_t>(entries[op]));

  // Microseconds to samples at the output rate, rounded to nearest.
  for (auto [divisor, rounding] : {std::pair{audio::kMicrosDivisor, audio::kMicrosRounding},
                                   std::pair{audio::kAlignedMicrosDivisor, audio::kAlignedMicrosRounding}}) {
    put_double(cart, divisor, 1e6);
    put_double(cart, rounding, 0.5);
  }
}

}  // namespace gametest
