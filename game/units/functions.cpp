#include "game/functions.h"
#include "game/units/behaviour.h"
#include "game/units/camera.h"
#include "game/units/contract.h"
#include "game/units/return_one.h"

namespace game {

// Translated functions of the game's units, behaviour controller, cameras, views and players,
// one row each, sorted by address.
std::span<const GameFunction> units_functions() {
  static const std::vector<GameFunction> table = {
      {units::kReturnOne.vram, units::returnOne, 8},
      // The behaviour controller.
      {0x8007D7C4, units::func_8007D7C4, 0x7C},
      // The behaviour step and state machine.
      {units::kRaidStep, units::func_80084278, 0x388},
      {units::kSpecialAbilityStep, units::func_80086034, 0x15C},
      {units::kNoProgress, units::func_80086190, 0x78},
      {units::kSetBehaviourState, units::func_80086208, 0x358},
      {units::kBehaviourStateStep, units::func_80086560, 0x1A0},
      {units::kAimUpdate, units::func_80088CA8, 0x2F8},
      {units::kPlayerOrderStep, units::func_80086A20, 8},  // no effect until the order step lands
      {0x8008AB48, units::behaviourControllerUpdate, 0x238},
      // The players' cameras, views and scores.
      {units::kAttachCamera.vram, units::attachCamera, 0x180},
      {0x800A6320, units::clipCameraEye, 0x268},
      {units::kUpdateCamera.vram, units::updateCamera, 0x534},
      {units::kSetCameraTarget.vram, units::setCameraTarget, 0x20},
      {units::kBlendCameraOffsets.vram, units::blendCameraOffsets, 0x2C},
      {units::kSetCameraOffsets.vram, units::setCameraOffsets, 0x30},
      {units::kRestartCameraBlend.vram, units::restartCameraBlend, 0x24},
      {units::kSetCameraRequestWord.vram, units::setCameraRequestWord, 0x20},
      {units::kShakeCamerasNear.vram, units::shakeCamerasNear, 0x230},
      {units::kInitPlayerView.vram, units::initPlayerView, 0x3A4},
      {units::kUpdateViewProjection.vram, units::updateViewProjection, 0x144},
      {units::kUpdatePlayerCamera.vram, units::updatePlayerCamera, 0x12C},
      {units::kCountPlayerKill.vram, units::countPlayerKill, 0xC8},
      {0x800A8A78, units::cameraToUnitView, 0x9C},
      {units::kLendPlayerCamera.vram, units::lendPlayerCamera, 0x24},
      {units::kRefreshPlayerCamera.vram, units::func_800A8B38, 0x21C},
      {units::kRestorePlayerCamera.vram, units::restorePlayerCamera, 0x48},
      {0x800A8E84, units::togglePlayerView, 0xB0},
      {0x800A93D0, units::controlGroup3Unit, 0x12C},
      {0x800A94FC, units::controlMainUnit, 0x164},
      {units::kUpdatePlayerCameraTarget.vram, units::updatePlayerCameraTarget, 0x58},
      {units::kAddPlayerScore.vram, units::addPlayerScore, 0xCC},
      {units::kNotifyPlayer.vram, units::notifyPlayer, 0xA0},
      {units::kReturnOneScene.vram, units::returnOne, 8},
      {units::kReturnOneLoader.vram, units::returnOne, 8},
  };
  return table;
}

}  // namespace game
