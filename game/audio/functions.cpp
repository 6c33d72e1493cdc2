#include "game/audio/contract.h"
#include "game/audio/kit/arith64.h"
#include "game/audio/kit/libc.h"
#include "game/audio/kit/matrix.h"
#include "game/audio/kit/memory.h"
#include "game/audio/kit/print.h"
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
      // The console kit's C library, formatted output and 64-bit helpers (sizes up to the next
      // known routine).
      {kit::kCopyToBuffer, kit::copyToBuffer, 0x24},
      {kit::kSprintf, kit::sprintf, 0x5C},
      {kit::kMemcpy, kit::memcpy, 0x2C},
      {kit::kStrlen, kit::strlen, 0x28},
      {kit::kStrchr, kit::strchr, 0x4C},
      {kit::kPutfld, kit::_Putfld, 0x670},
      {kit::kPrintFormatted, kit::printFormatted, 0x650},
      {kit::kLayoutFloat, kit::layoutFloat, 0x568},
      {kit::kFormatFloat, kit::formatFloat, 0x550},
      {kit::kLldiv, kit::lldiv, 0x100},
      {kit::kLdiv, kit::ldiv, 0x90},
      {kit::kFormatInteger, kit::formatInteger, 0x2F0},
      {audio::kCompareS64.vram, kit::compareS64, 0x40},
      {audio::kS64ToFloat.vram, kit::s64ToFloat, 0xE0},
      {kit::kDivideU64WithRemainder, kit::divideU64WithRemainder, 0x670},
  };
  return table;
}

}  // namespace game
