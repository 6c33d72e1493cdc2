#include "game/functions.h"
#include "game/scene/contract.h"
#include "game/scene/lighting.h"
#include "game/scene/packages.h"

namespace game {

// Translated functions of the game's game arena, scene lights, views, model queues, level set-up,
// packages and event scripts, one row each, sorted by address.
std::span<const GameFunction> scene_functions() {
  using namespace scene;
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
      // The game arena.
      {kGameArenaReset.vram, gameArenaReset, 0x44},
      {kGameArenaAlloc.vram, gameArenaAlloc, 0x48},
      {kGameArenaPeek.vram, gameArenaPeek, 0x24},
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
  };
  return table;
}

}  // namespace game
