/*
 * Builds the address map that ties console routines of the sound code and the linked kit code to
 * the C++ functions that stand in for them. Each row pairs a console address with a host function
 * and the byte length of the console routine. The functions work on console memory and the
 * register context: pullAuxBusWithEffect, for instance, reads its arguments from a0 and a1 and
 * leaves its result in v0. audio_functions is the single entry point; it takes no input, and its
 * first call builds the table that later calls hand out again. The address constants come from the
 * included headers, so an address is changed there and not in the row.
 */
#include "game/audio/contract.h"
#include "game/audio/heap.h"
#include "game/audio/kit/arith64.h"
#include "game/audio/kit/libc.h"
#include "game/audio/kit/libultra.h"
#include "game/audio/kit/matrix.h"
#include "game/audio/kit/memory.h"
#include "game/audio/kit/print.h"
#include "game/audio/kit/trig.h"
#include "game/audio/library.h"
#include "game/audio/reverb.h"
#include "game/audio/synth.h"
#include "game/functions.h"

namespace game {

// Translated functions of the game's music player, synthesizer and audio thread and of the console
// kit's routines linked into the game, one row each, sorted by address within each block.
std::span<const GameFunction> audio_functions() {
  // The table is a function-local static, so it is built once, on the first call, and C++ makes
  // that initialisation safe when several threads arrive together. Address constants of type
  // Service are structs, hence the .vram; the kit's constants and kPullAuxBusWithEffect are plain
  // addresses and stand alone. The third value is a length in bytes: matrixFloatToFixed at
  // 0x80108DC0 with 0x100 ends at 0x80108EC0, where identityMatrixF begins, and its 0x88 leads on
  // to identityMatrix at 0x80108F48. The blocks overlap in address, since lookAtMatrixF at
  // 0x80107A30 comes after identityMatrix, so the rows can't be binary-searched as a whole without
  // sorting them first.
  static const std::vector<GameFunction> table = {
      {audio::kStartSynthesizer.vram, audio::startSynthesizer, 0x68},
      {audio::kBuildSynthesizer.vram, audio::buildSynthesizer, 0x270},
      {audio::kCreateBusEffect.vram, audio::createBusEffect, 0x50},
      {audio::kPullVoicesToAuxBus.vram, audio::pullVoicesToAuxBus, 0xA0},
      {audio::kSetUpPhysicalVoice.vram, audio::setUpPhysicalVoice, 0x134},
      {audio::kEnvmixerPull.vram, audio::n_alEnvmixerPull, 0x578},
      {audio::kHandleEnvelopeMessage.vram, audio::handleEnvelopeMessage, 0xA4},
      {audio::kMixVoiceSubFrame.vram, audio::mixVoiceSubFrame, 0x220},
      {audio::kComputeEnvelopeRate.vram, audio::computeEnvelopeRate, 0x140},
      {audio::kEstimateEnvelopeVolume.vram, audio::estimateEnvelopeVolume, 0x54},
      {audio::kPullAdpcmSamples.vram, audio::pullAdpcmSamples, 0x448},
      {audio::kHandleSourceMessage.vram, audio::handleSourceMessage, 0x18C},
      {audio::kQueueAdpcmDecode.vram, audio::queueAdpcmDecode, 0x14C},
      {audio::kPullResampledSamples.vram, audio::pullResampledSamples, 0x1BC},
      {audio::kForwardSourceMessage.vram, audio::forwardSourceMessage, 0x24},
      {audio::kStartSynthesizerSpare.vram, audio::startSynthesizerSpare, 0x44},
      {audio::kShutDownSynthesizer.vram, audio::shutDownSynthesizer, 0x3C},
      {audio::kClearSynthesizerHead.vram, audio::clearSynthesizerHead, 0x10},
      {audio::kBuildSynthesizerSpare.vram, audio::buildSynthesizerSpare, 0x270},
      {audio::kTakeSynthUpdate.vram, audio::takeSynthUpdate, 0x2C},
      {audio::kReturnSynthUpdate.vram, audio::returnSynthUpdate, 0x18},
      // The effect bus and the music player's reverb presets.
      {audio::kCreateReverbEffect.vram, audio::createReverbEffect, 0x148},
      {audio::kApplyReverbPreset.vram, audio::applyReverbPreset, 0x2E0},
      {audio::kForceCustomReverb.vram, audio::forceCustomReverb, 0x18},
      {audio::kMaxReverbSections.vram, audio::maxReverbSections, 0x44},
      {audio::kMaxReverbLength.vram, audio::maxReverbLength, 0x44},
      {audio::kSelectReverbPreset.vram, audio::selectReverbPreset, 0x60},
      {audio::kSynthFxNew.vram, audio::n_alFxNew, 0x3EC},
      {audio::kPullAuxBusWithEffect, audio::pullAuxBusWithEffect, 0x310},
      {audio::kSynthFxParam.vram, audio::func_80101630, 0x1F0},
      {audio::kQueueDelayTapRead.vram, audio::queueDelayTapRead, 0x210},
      {audio::kQueueDelayLoad.vram, audio::queueDelayLoad, 0x128},
      {audio::kQueueDelayStore.vram, audio::queueDelayStore, 0x118},
      {audio::kQueueDelayFilter.vram, audio::queueDelayFilter, 0xA0},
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
      // The console kit's other routines: 64-bit helpers, C library, formatted output, matrices,
      // cosine, sine and square root, Controller Pak and libultra remainders (sizes up to the next
      // known routine).
      {kit::kDestroyCurrentThread, kit::destroyCurrentThread, 0x10},
      {kit::kDestroyThread, kit::destroyThread, 0x100},
      {audio::kLookAtMatrixF.vram, kit::lookAtMatrixF, 0x2B8},
      {kit::kLookAtMatrix, kit::lookAtMatrix, 0x78},
      {kit::kPackRumbleCommand, kit::packRumbleCommand, 0x17C},
      {kit::kPackPakWriteCommand, kit::packPakWriteCommand, 0x398},
      {kit::kPackPakReadCommand, kit::packPakReadCommand, 0x2F4},
      {kit::kMatrixFixedToFloat, kit::matrixFixedToFloat, 0x118},
      {audio::kPerspectiveMatrixF.vram, kit::perspectiveMatrixF, 0x230},
      {kit::kPerspectiveMatrix, kit::perspectiveMatrix, 0x60},
      {kit::kCosf, kit::cosf, 0x170},
      {kit::kPakClaimPages, kit::pakClaimPages, 0x264},
      {kit::kPakPageClear, kit::pakPageClear, 0xC8},
      {kit::kPakByteSum, kit::pakByteSum, 0x5C},
      {kit::kPakIdChecksum, kit::pakIdChecksum, 0xD04},
      {kit::kPakReleasePages, kit::pakReleasePages, 0x238},
      {kit::kPakPageSum, kit::pakPageSum, 0xF8},
      {kit::kPakNextPage, kit::pakNextPage, 0xFC},
      {kit::kPakRawAccess, kit::pakRawAccess, 0x260},
      {audio::kRotationMatrixF.vram, kit::rotationMatrixF, 0x194},
      {kit::kRotationMatrix, kit::rotationMatrix, 0x5C},
      {kit::kNormalizeVector, kit::normalizeVector, 0x90},
      {kit::kSiGetAccess, kit::siGetAccess, 0x44},
      {kit::kSiReleaseAccess, kit::siReleaseAccess, 0x2C},
      {kit::kSinf, kit::sinf, 0x340},
      {kit::kCopyToBuffer, kit::copyToBuffer, 0x24},
      {kit::kSprintf, kit::sprintf, 0x5C},
      {kit::kCopyTaskToPhysical, kit::copyTaskToPhysical, 0x11C},
      {kit::kSqrtf, kit::sqrtf, 0x10},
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
  // The vector converts to a span here, which is only a pointer and a length and owns nothing. The
  // rows therefore have to outlive the call: with an automatic vector the caller would be left
  // with a dangling view. Because the vector is static and const, its storage never moves or
  // grows, so spans from different calls refer to the same rows and stay valid until static
  // objects are destroyed at program exit. Callers get const rows; one that needs another order or
  // extra entries has to copy them into a container of its own.
  return table;
}

}  // namespace game
