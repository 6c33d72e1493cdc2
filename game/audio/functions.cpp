#include "game/audio/contract.h"
#include "game/audio/heap.h"
#include "game/audio/kit/matrix.h"
#include "game/audio/kit/memory.h"
#include "game/audio/library.h"
#include "game/functions.h"

namespace game {

// Translated functions of the game's music player, synthesizer and audio thread and of the console
// kit's routines linked into the game, one row each, sorted by address.
std::span<const GameFunction> audio_functions() {
  static const std::vector<GameFunction> table = {
      {audio::kBlockCopy.vram, kit::blockCopy, 0x310},
      {audio::kBlockZero.vram, kit::blockZero, 0xA0},
      {audio::kCopyAudioBytes.vram, audio::copyAudioBytes, 0x80},
      {audio::kInitLowPassFilter.vram, audio::initLowPassFilter, 0xA0},
      {audio::kAlFxNew.vram, audio::alFxNew, 0x440},
      {audio::kAudioFilterInit.vram, audio::audioFilterInit, 0x20},
      {audio::kAudioHeapAlloc.vram, audio::audioHeapAlloc, 0x60},
      {audio::kAudioHeapInit.vram, audio::audioHeapInit, 0x40},
      {audio::kModulateDelay.vram, audio::modulateDelay, 0xA8},
      {audio::kAlFxParamHdl.vram, audio::alFxParamHdl, 0x25C},
      {audio::kSetEffectSource.vram, audio::setEffectSource, 0x18},
      {audio::kUnlinkAudioNode.vram, audio::unlinkAudioNode, 0x30},
      {audio::kLinkAudioNode.vram, audio::linkAudioNode, 0x24},
      {audio::kMatrixFloatToFixed.vram, kit::matrixFloatToFixed, 0x100},
      {audio::kIdentityMatrixF.vram, kit::identityMatrixF, 0x88},
      {audio::kIdentityMatrix.vram, kit::identityMatrix, 0x30},
  };
  return table;
}

}  // namespace game
