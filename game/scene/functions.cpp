/*
 * Pairs the address constant of each scene function with the C++ function that does its work, and
 * hands the whole list out through scene_functions(). The constants come from the included
 * headers, and the scene code also passes such constants to call() when one of these functions
 * needs another, as loadWorldPackage does with kBuildLevelDirectory and kGameArenaAlloc. A
 * constant therefore has to mean the same function here and at its callers. The list is built
 * once, on the first request, and is only read afterwards. Nothing here runs a scene function or
 * touches game memory, so the order of calls between them is kept by the functions themselves.
 */
#include "game/functions.h"
#include "game/scene/contract.h"
#include "game/scene/event_scripts.h"
#include "game/scene/level_load.h"
#include "game/scene/lighting.h"
#include "game/scene/packages.h"
#include "game/scene/views.h"
#include "game/scene/world_draw.h"
#include "game/units/contract.h"

namespace game {

// Translated functions of the game's game arena, scene lights, views, model queues, level set-up,
// packages and event scripts, one row each, sorted by address.
std::span<const GameFunction> scene_functions() {
  using namespace scene;
  // A row holds the start address, the function and the length in bytes of the code at that
  // address. Neighbouring rows can be checked against each other: 0x800D25E0 plus 0x564 is
  // 0x800D2B44, the next row's start, and 0x800D2B44 plus 0x698 is 0x800D31DC, the start after
  // that. A gap is legitimate where a function has no row here, as with the one at 0x800B0444. A
  // row that pairs a constant with the wrong function still compiles, because the functions share
  // one signature, so check both names when adding or moving one. A new row belongs at its
  // address, not at the end.
  static const std::vector<GameFunction> table = {
      // Scene lights.
      {kSetLightSetAmbient.vram, setLightSetAmbient, 0x34},
      {kSetGlobalLights.vram, setGlobalLights, 0xA8},
      {kAddPointLight.vram, addPointLight, 0x84},
      {kClearSceneLights.vram, clearSceneLights, 0x28},
      {kEmitDirectionalLights.vram, emitDirectionalLights, 0x148},
      {kClearPointLights.vram, clearPointLights, 0x50},
      {kEmitZoneLightLists.vram, emitZoneLightLists, 0x148},
      {kApplySceneLights.vram, applySceneLights, 0x540},
      {kGetLightSetParam.vram, getLightSetParam, 0x38},
      // Views and visibility, the occlusion buffers and the per-view model queues (0x800ACE70 ..
      // 0x800ACF1C is the game arena).
      {kViewPointTest.vram, viewPointTest, 0x94},
      {kViewCircleTest.vram, viewCircleTest, 0x244},
      {kViewFrustumTest.vram, viewFrustumTest, 0x238},
      {kResetOcclusionBuffers.vram, resetOcclusionBuffers, 0x88},
      {kOcclusionSetCell.vram, occlusionSetCell, 0x28},
      {kOcclusionInsertColumn.vram, occlusionInsertColumn, 0x84},
      {kOcclusionInsertSpan.vram, occlusionInsertSpan, 0x28C},
      {kClipWallToView.vram, func_800AAEA0, 0x63C},
      {kOcclusionInsertWall.vram, occlusionInsertWall, 0xB0},
      {kOcclusionInsertBox.vram, occlusionInsertBox, 0x3F4},
      {kOcclusionInsertNearBox.vram, occlusionInsertNearBox, 0x4EC},
      {kOcclusionCollectValues.vram, occlusionCollectValues, 0xCC},
      {kOcclusionTestSpan.vram, occlusionTestSpan, 0x1BC},
      {kOcclusionTestWall.vram, occlusionTestWall, 0xA4},
      {kOcclusionTestBox.vram, occlusionTestBox, 0x3A0},
      {kOcclusionTestNearBox.vram, occlusionTestNearBox, 0x4B0},
      {kUpdateViewCameras.vram, updateViewCameras, 0x2CC},
      {kProjectToViewScreen.vram, projectToViewScreen, 0x1BC},
      {kEntryViewMask.vram, entryViewMask, 0xC0},
      {kQuadViewMask.vram, quadViewMask, 0xA8},
      {kRectViewMask.vram, rectViewMask, 0xC4},
      {kVisibleViewMask.vram, visibleViewMask, 0xC8},
      {kChooseDetailLevel.vram, chooseDetailLevel, 0xBC},
      {kQueueModelForView.vram, queueModelForView, 0x1F4},
      {kQueueInstancedModelForView.vram, queueInstancedModelForView, 0x1E4},
      {kQueueInstancedModelForViews.vram, queueInstancedModelForViews, 0x300},
      {kQueueModelPartsForViews.vram, queueModelPartsForViews, 0x2F8},
      {kQueueModelForViewsLod3.vram, queueModelForViewsLod3, 0x328},
      {kQueueRotatedLevelForViews.vram, queueRotatedLevelForViews, 0x1BC},
      {kQueueRotatedModelForViews.vram, queueRotatedModelForViews, 0x34C},
      {kQueueModelForViews.vram, queueModelForViews, 0x240},
      {kQueueModelListForViews.vram, queueModelListForViews, 0xE0},
      {kQueueParticleModelForViews.vram, queueParticleModelForViews, 0xFC},
      {kQueueTrailForView.vram, queueTrailForView, 0x404},
      {kQueueTrailForViews.vram, queueTrailForViews, 0x44C},
      {kQueueStretchedModelForViews.vram, queueStretchedModelForViews, 0x300},
      // The game arena.
      {kGameArenaReset.vram, gameArenaReset, 0x44},
      {kGameArenaAlloc.vram, gameArenaAlloc, 0x48},
      {kGameArenaPeek.vram, gameArenaPeek, 0x24},
      // The world draw pass, and the colour and emblem id of a colour id.
      {kDrawWorld.vram, drawWorld, 0x8F0},
      {kDrawWorldForViews.vram, drawWorldForViews, 0x6C},
      {units::kColourForId.vram, colourForId, 0x108},
      {kExtractFiveBitField.vram, extractFiveBitField, 0xC},
      // The level environment: zones, level items and level lighting (0x800B0444 is returnOne).
      {kPointInZoneBounds.vram, pointInZoneBounds, 0x90},
      {kPointInZoneBoundsInner.vram, pointInZoneBoundsInner, 0x90},
      {kLevelItemStartSpot.vram, levelItemStartSpot, 0x50},
      {kApplyLightingPreset.vram, applyLightingPreset, 0x94},
      {kApplyLevelLighting.vram, applyLevelLighting, 0x114},
      {kLevelItemLightingPreset.vram, levelItemLightingPreset, 0xB4},
      {kLevelItemZoneAmbient.vram, levelItemZoneAmbient, 0x38},
      // Packages: external resources, display-list fixes and the directory.
      {kClearExternalResources.vram, clearExternalResources, 0x14},
      {kAddExternalResource.vram, addExternalResource, 0x38},
      {kFindExternalResource.vram, findExternalResource, 0x54},
      {kSetDisplayListEnvColour.vram, setDisplayListEnvColour, 0x64},
      {kSetModelEnvColour.vram, setModelEnvColour, 0xDC},
      {kPatchGeometryMode.vram, patchGeometryMode, 0xDC},
      {kCountTextureImages.vram, countTextureImages, 0x44},
      {kRelocateVertexCommands.vram, relocateVertexCommands, 0x50},
      {kRelocateTextureImageCommands.vram, relocateTextureImageCommands, 0x50},
      {kFindTextureBlock.vram, findTextureBlock, 0x48},
      {kFindMeshBlock.vram, findMeshBlock, 0x48},
      {kFindStateBlock.vram, findStateBlock, 0x48},
      {kAddMeshBlock.vram, addMeshBlock, 0x90},
      {kAddStateBlock.vram, addStateBlock, 0x90},
      {kAddTextureBlock.vram, addTextureBlock, 0x90},
      {kRegisterModelPart.vram, registerModelPart, 0x1E8},
      {kRegisterModelParts.vram, registerModelParts, 0x90},
      {kRegisterObjectParts.vram, registerObjectParts, 0xE4},
      {kBuildLevelDirectory.vram, buildLevelDirectory, 0x390},
      {kBuildModelDirectory.vram, buildModelDirectory, 0x29C},
      // Loading a level: the unit types' models, the level set-up and the package loaders.
      {kPatchDisplayListCommand.vram, patchDisplayListCommand, 0x8C},
      {kPatchModelDisplayLists.vram, patchModelDisplayLists, 0xD8},
      {kBindUnitTypeModels.vram, bindUnitTypeModels, 0x270},
      {kClearUnitTypeModelSlots.vram, clearUnitTypeModelSlots, 0x1E8},
      {kShuffleModelSlots.vram, shuffleModelSlots, 0xD8},
      {kSetupLevelScene.vram, setupLevelScene, 0x53C},
      {kLoadWorldPackage.vram, loadWorldPackage, 0xBE0},
      {kLoadModelPackage.vram, loadModelPackage, 0x884},
      // The event-script machine, its command handlers and the marker, search and position services.
      {kLinkScriptTextBox.vram, linkScriptTextBox, 0x234},
      {kEventScriptSlotIndex.vram, eventScriptSlotIndex, 0x44},
      {kAllocScriptMarker.vram, allocScriptMarker, 0x74},
      {kAllocScriptTextBox.vram, allocScriptTextBox, 0x94},
      {kAnimateScriptTextBox.vram, animateScriptTextBox, 0x384},
      {kScriptAreaEffect.vram, func_800D0DF8, 0x160},
      {kNearestKind1Process.vram, nearestKind1Process, 0xF4},
      {kNearestKind28Process.vram, nearestKind28Process, 0xF4},
      {kNearestKind31Process.vram, nearestKind31Process, 0xF4},
      {kSaveScriptPosition.vram, saveScriptPosition, 0x40},
      {kRestoreScriptPosition.vram, restoreScriptPosition, 0x3C},
      {kDecodeScriptInstruction.vram, func_800D12B0, 0x9E0},
      {kScriptUnitHandler.vram, func_800D1C90, 0x87C},
      {kGetScriptCameraView.vram, getScriptCameraView, 0x68},
      {kSetScriptViewScale.vram, setScriptViewScale, 0x6C},
      {kScriptCameraHandler.vram, func_800D25E0, 0x564},
      {kScriptArmedHandler.vram, func_800D2B44, 0x698},
      {kScriptMarkerHandler.vram, func_800D31DC, 0x378},
      {kScriptKind59Handler.vram, func_800D3554, 0x27C},
      {kScriptLightHandler.vram, func_800D37D0, 0x228},
      {kScriptKind1Handler.vram, func_800D39F8, 0x26C},
      {kScriptKind28Handler.vram, func_800D3C64, 0x3E8},
      {kScriptKind31Handler.vram, func_800D404C, 0x3D0},
      {kScriptOverlayHandler.vram, func_800D441C, 0x73C},
      {kStartScript.vram, func_800D4B58, 0x1A8},
      {kInitEventScriptBuffers.vram, initEventScriptBuffers, 0xE0},
      {kStartLevelScripts.vram, func_800D4DE0, 0x42C},
      {kStartScriptBlock.vram, func_800D520C, 0x1C8},
      {kStopScriptSlot.vram, func_800D53D4, 0x134},
      {kRunEventScripts.vram, func_800D5508, 0x1F4},
      {kDrawEventScriptOverlay.vram, drawEventScriptOverlay, 0x584},
  };
  // The span is only a pointer and a length into the vector, so the vector has to be static: a
  // local one would be destroyed on return and leave the caller with a dangling span. Later calls
  // return the same rows without building them again, and C++ makes the first initialisation
  // happen once even if several threads arrive together. The elements are const, so a caller
  // cannot change a row through the span. Adding rows needs no change here, since the length is
  // taken from the vector.
  return table;
}

}  // namespace game
