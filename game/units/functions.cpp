/*
 * Gives the program its lookup rows for this part of the game: each row ties a console address to
 * the native function that stands in for the routine there. Code that calls by address, as the
 * behaviour controller does with kPlayerOrderStep, depends on such a row, while functions handed
 * to call by name, such as nextScheduleEntry, need none. The table is built once and handed out as
 * a read-only view. All the native functions share one signature, console memory plus a register
 * context, which is what lets them sit in one table.
 */
#include "game/functions.h"
#include "game/units/behaviour.h"
#include "game/units/camera.h"
#include "game/units/contract.h"
#include "game/units/manoeuvre.h"
#include "game/units/player_units.h"
#include "game/units/return_one.h"
#include "game/units/unit_draw.h"
#include "game/units/unit_drive.h"
#include "game/units/unit_messages.h"
#include "game/units/unit_step.h"
#include "game/units/unit_weapons.h"
#include "game/units/units.h"

namespace game {

// Translated functions of the game's units, behaviour controller, cameras, views and players,
// one row each, sorted by address.
std::span<const GameFunction> units_functions() {
  // Built on the first call and kept for later ones. The first column is the routine's console
  // address, given as a plain constant, the vram member of a descriptor or a literal. The third is
  // its length in bytes: kPickupWeapon at 0x8008916C plus 0x94 gives 0x80089200, where
  // kChooseWeapon begins. One native function may serve several addresses, as returnOne does in
  // three rows. Rows are grouped by subject, so addresses can fall back from one group to the
  // next; a search that needs ascending addresses has to sort them itself.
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
      // The computer player's orders, computer control and the behaviour side of group changes.
      {units::kInitPlayerBehaviour.vram, units::initPlayerBehaviour, 0xC4},
      {units::kModeOrder, units::func_800867C4, 0xC0},
      {units::kPlayerOrderStep, units::func_80086A20, 0x158},
      {units::kScoreUnitForRaid, units::scoreUnitForRaid, 0x1A0},
      {units::kSetPlayerOrder, units::func_8008723C, 0x1C0},
      {units::kComputerUnitControl.vram, units::func_80087C8C, 0x168},
      {units::kPickupWeapon, units::func_8008916C, 0x94},
      {units::kChooseWeapon, units::func_80089200, 0x1F4},
      {units::kUnitGroupChangeHook.vram, units::func_80089F40, 0x2A4},
      {0x8008AB48, units::behaviourControllerUpdate, 0x238},
      // The unit table, damage and destruction, spawn spots, teleport, warp and the unit's sounds.
      {units::kClearUnits.vram, units::clearUnits, 0x84},
      {units::kCreateUnit.vram, units::createUnit, 0x8CC},
      {units::kRemoveUnitFromOwner.vram, units::removeUnitFromOwner, 0xB8},
      {units::kSetUnitGroup.vram, units::setUnitGroup, 0xA4},
      {units::kDestroyUnit.vram, units::destroyUnit, 0x530},
      {units::kDamageUnit.vram, units::damageUnit, 0x118},
      {units::kUnitTypeFactor.vram, units::unitTypeFactor, 0x50},
      {units::kPushUnitAtAngle.vram, units::pushUnitAtAngle, 0x98},
      {units::kApplyHitToUnit.vram, units::applyHitToUnit, 0x458},
      // A unit's weapons: firing, the slots, reload, ammunition and grants.
      {units::kComputeMuzzlePoint.vram, units::computeMuzzlePoint, 0x208},
      {units::kStartUnitSequence.vram, units::startUnitSequence, 0x1C},
      {units::kFireUnitWeapon.vram, units::func_8008C5D8, 0x2048},
      {units::kWeaponReloadTime.vram, units::weaponReloadTime, 0x9C},
      {units::kWeaponFireableFromSlot.vram, units::weaponFireableFromSlot, 0x24},
      {units::kSlot1HasVolley.vram, units::func_8008E6E0, 0xA0},
      {units::kFireWeaponSlot.vram, units::func_8008E780, 0x3CC},
      {units::kCycleSlot1Weapon.vram, units::cycleSlot1Weapon, 0xF4},
      {units::kAddUnitAmmo.vram, units::addUnitAmmo, 0x74},
      {units::kApplyGrant.vram, units::func_8008ECB4, 0x748},
      {units::kGridEntryBlocked.vram, units::gridEntryBlocked, 0xB0},
      {units::kIsSpawnSpotFree.vram, units::isSpawnSpotFree, 0x2E0},
      {units::kStepUnitSprings.vram, units::stepUnitSprings, 0x5C},
      {units::kSyncUnitGridEntry.vram, units::syncUnitGridEntry, 0x8C},
      {units::kUnitTeleportStep.vram, units::unitTeleportStep, 0x7CC},
      {units::kUnitWarpStep.vram, units::unitWarpStep, 0x1D8},
      {units::kCountdownWarpFlag.vram, units::countdownWarpFlag, 0x44},
      {units::kAdvanceUnitSequences.vram, units::advanceUnitSequences, 0x64},
      // A unit's drive, contacts and effects, type actions and treads.
      {units::kAdvanceTreadScroll.vram, units::advanceTreadScroll, 0x208},
      {units::kRotatedCornerExtents.vram, units::rotatedCornerExtents, 0x144},
      {units::kApplyUnitEffect.vram, units::func_8009060C, 0x3C0},
      {units::kDriveUnit.vram, units::driveUnit, 0x280},
      {units::kUnitScriptedStep.vram, units::unitScriptedStep, 0x180},
      {units::kUnitTypeAction.vram, units::func_80090DCC, 0x99C},
      {units::kUnitStep.vram, units::func_80091768, 0xFE0},
      {units::kUnitProcessUpdate.vram, units::unitProcessUpdate, 0x34},
      // The unit's draw.
      {units::kSquashMatrix.vram, units::squashMatrix, 0x220},
      {units::kDrawUnitSequences.vram, units::drawUnitSequences, 0x29C},
      {units::kDrawUnit.vram, units::func_80092C38, 0x1B0C},
      {units::kUnitProcessDraw.vram, units::unitProcessDraw, 0x80},
      {units::kQueueUnitOverlay.vram, units::queueUnitOverlay, 0xBC},
      // The unit's messages.
      {units::kResolveUnitCollision.vram, units::resolveUnitCollision, 0x2C0},
      {units::kUnitMountMatrix.vram, units::unitMountMatrix, 0x1A4},
      {units::kUnitContact.vram, units::func_80094CE4, 0x25C},
      {units::kResetBlastMarks.vram, units::resetBlastMarks, 0x38},
      {units::kSuspendUnitBehaviour.vram, units::suspendUnitBehaviour, 0x44},
      {units::kTransferUnitToPlayer.vram, units::transferUnitToPlayer, 0x1AC},
      {units::kTryConvertUnit.vram, units::tryConvertUnit, 0x27C},
      {units::kApplyBlastToUnit.vram, units::applyBlastToUnit, 0x474},
      {units::kApplyAreaDamage.vram, units::applyAreaDamage, 0x11C},
      {units::kUnitProcessMessage.vram, units::func_80095974, 0x1DC},
      {units::kIsPairTwoOne.vram, units::isPairTwoOne, 0x18},
      {units::kUnitIsLive.vram, units::unitIsLive, 0x28},
      {units::kPlayUnitCue.vram, units::playUnitCue, 0x54},
      {units::kStopUnitSounds.vram, units::stopUnitSounds, 0x6C},
      {units::kUpdateUnitEngineSound.vram, units::updateUnitEngineSound, 0x22C},
      {units::kUnitHitWindowOpen.vram, units::unitHitWindowOpen, 0x44},
      {units::kRandomisedImpactAmount.vram, units::randomisedImpactAmount, 0x190},
      {units::kPlayImpactSound.vram, units::playImpactSound, 0xC8},
      {units::kStartUnitTeleport.vram, units::startUnitTeleport, 0x11C},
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
      // The players' set-up, unit loss with the camera follower, respawn and unit choice.
      {units::kSpawnCameraFollower.vram, units::spawnCameraFollower, 0xA4},
      {units::kCameraFollowerUpdate.vram, units::cameraFollowerUpdate, 0x3B0},
      {units::kCameraFollowerPose.vram, units::cameraFollowerPose, 0x5C},
      {units::kCameraFollowerMessage.vram, units::cameraFollowerMessage, 0x64},
      {units::kInitTeamRecord.vram, units::initTeamRecord, 0x30},
      {units::kCopyPlayerGrantWords.vram, units::copyPlayerGrantWords, 0x14},
      {units::kSetUpPlayer.vram, units::func_800A77A8, 0x5C8},
      {units::kSetupPlayersFromModeTable.vram, units::setupPlayersFromModeTable, 0x33C},
      {units::kSetupPlayersForMode.vram, units::setupPlayersForMode, 0x5E4},
      {units::kSetupTeamsForMode.vram, units::setupTeamsForMode, 0x1F4},
      {units::kSetPlayerHomeTarget.vram, units::setPlayerHomeTarget, 0xE8},
      {units::kListAvailableUnitTypes.vram, units::listAvailableUnitTypes, 0x120},
      {units::kUseUnitChoice.vram, units::useUnitChoice, 0x2C},
      {units::kRespawnPlayerUnit.vram, units::respawnPlayerUnit, 0x21C},
      {units::kOnPlayerUnitLost.vram, units::onPlayerUnitLost, 0x134},
      {units::kUpdatePlayerStanding.vram, units::updatePlayerStanding, 0x94},
      {units::kPlayerCanAddUnit.vram, units::playerCanAddUnit, 0x30},
      {units::kPlayerUnitsTotalCost.vram, units::playerUnitsTotalCost, 0x80},
      {units::kCountComputerGenerators.vram, units::countComputerGenerators, 0xBC},
      {units::kNextPlayerUnit.vram, units::nextPlayerUnit, 0x70},
      {units::kNextPlayerUnitMatching.vram, units::nextPlayerUnitMatching, 0x11C},
      {units::kPromoteWeaponOrder.vram, units::promoteWeaponOrder, 0x54},
      {units::kReturnOneScene.vram, units::returnOne, 8},
      {units::kReturnOneLoader.vram, units::returnOne, 8},
  };
  // The span only points at the vector's elements and owns nothing. It stays usable after the
  // return because the table is static, and const keeps the elements from being moved by a later
  // insertion. With a plain local vector the caller would hold a view of freed memory.
  return table;
}

}  // namespace game
