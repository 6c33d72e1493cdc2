#include "game/audio/contract.h"
#include "game/audio/kit/matrix.h"
#include "game/audio/kit/memory.h"
#include "game/functions.h"

namespace game {

// Translated functions of the game's music player, synthesizer and audio thread and of the console
// kit's routines linked into the game, one row each, sorted by address.
std::span<const GameFunction> audio_functions() {
  static const std::vector<GameFunction> table = {
      {audio::kBlockCopy.vram, kit::blockCopy, 0x310},
      {audio::kBlockZero.vram, kit::blockZero, 0xA0},
      {audio::kMatrixFloatToFixed.vram, kit::matrixFloatToFixed, 0x100},
      {audio::kIdentityMatrixF.vram, kit::identityMatrixF, 0x88},
      {audio::kIdentityMatrix.vram, kit::identityMatrix, 0x30},
  };
  return table;
}

}  // namespace game
