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
  namespace acmd = audio::acmd;
  namespace entry = audio::rsp::entry;

  // The audio thread's hooks: set up, wait for the frame's tick, run the frame's task.
  quorl_func* const hooks[] = {game::audioHookInit, game::audioHookWaitFrame, game::audioHookRunTask};
  for (uint32_t k = 0; k < 3; ++k) {
    cart.put_u32(rom_of(game::sound::kHookTable + 4 * k), vram_of(hooks[k]));
  }

  // The microcode's jump table: opcode n's entry point at 2n.
  const std::pair<uint32_t, uint32_t> entries[] = {
      {0x00, entry::kNoOp},
      {acmd::kAdpcm, entry::kAdpcm},
      {acmd::kClearBuff, entry::kClearBuff},
      {acmd::kEnvMixer, entry::kEnvMixer},
      {acmd::kLoadBuff, entry::kLoadBuff},
      {acmd::kResample, entry::kResample},
      {acmd::kSaveBuff, entry::kSaveBuff},
      {0x07, entry::kSetVolTail},
      {0x08, entry::kSkip},
      {acmd::kSetVol, entry::kSetVol},
      {acmd::kDmemMove, entry::kDmemMove},
      {acmd::kLoadAdpcm, entry::kLoadAdpcm},
      {acmd::kMixer, entry::kMixer},
      {acmd::kInterleave, entry::kInterleave},
      {acmd::kPolef, entry::kNoOp},
      {acmd::kSetLoop, entry::kSetLoop},
  };
  const uint32_t table = rom_of(audio::manager::kMicrocodeData + audio::rsp::asp::kJumpTable);
  for (auto [op, at] : entries) cart.put_u16(table + 2 * op, static_cast<uint16_t>(at));

  // Microseconds to samples at the output rate, rounded to nearest.
  for (auto [divisor, rounding] : {std::pair{audio::kMicrosDivisor, audio::kMicrosRounding},
                                   std::pair{audio::kAlignedMicrosDivisor, audio::kAlignedMicrosRounding}}) {
    put_double(cart, divisor, 1e6);
    put_double(cart, rounding, 0.5);
  }
}

}  // namespace gametest
