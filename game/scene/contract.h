#pragma once
// The services of the game arena, the scene lights, the views, the per-view model queues, the level
// set-up and packages and the event scripts that other game subsystems call, with their register
// conventions (game/contract.h), and the scene records they read.
#include <cstdint>

#include "game/contract.h"

namespace game::scene {

// ---- services -----------------------------------------------------------------------------------
// setLightSetAmbient: set index (a0, byte), r (a1), g (a2), b (a3) -> none
inline constexpr Service kSetLightSetAmbient{0x800A9BF0, "setLightSetAmbient"};
// addPointLight: set index (a0, byte), pointer to three floats x, y, height (a1), r (a2), g (a3), b
// (stack word sp+0x10), range (stack word sp+0x14) -> none
inline constexpr Service kAddPointLight{0x800A9CCC, "addPointLight"};
// clearSceneLights: none -> none
inline constexpr Service kClearSceneLights{0x800A9D50, "clearSceneLights"};
// clearPointLights: none -> none
inline constexpr Service kClearPointLights{0x800A9EC0, "clearPointLights"};
// emitZoneLightLists: none -> none
inline constexpr Service kEmitZoneLightLists{0x800A9F10, "emitZoneLightLists"};
// applySceneLights: set index (byte), pointer to the object's position (three floats x, y, height)
// -> console address of a light display list
inline constexpr Service kApplySceneLights{0x800AA058, "applySceneLights"};
// getLightSetParam: set index (byte) -> the set's word +0x104 (its zone light display list)
inline constexpr Service kGetLightSetParam{0x800AA598, "getLightSetParam"};
// viewCircleTest: x (f12), y (f14), radius (float in a2), layer byte (a3), view pointer (stack word
// sp+0x10) -> 1 or 0
inline constexpr Service kViewCircleTest{0x800AA664, "viewCircleTest"};
// updateViewCameras: none -> none
inline constexpr Service kUpdateViewCameras{0x800AC9E8, "updateViewCameras"};
// projectToViewScreen: pointer to a position (a0; x, y, height floats), pointer to a three-float
// result (a1), layer byte (a2), player index (a3) -> 1 when the point is in the player's view and
// was projected, else 0
inline constexpr Service kProjectToViewScreen{0x800ACCB4, "projectToViewScreen"};
// gameArenaReset: none -> none
inline constexpr Service kGameArenaReset{0x800ACE70, "gameArenaReset"};
// gameArenaAlloc: size in bytes (signed 32-bit) -> console address of the block, or 0
inline constexpr Service kGameArenaAlloc{0x800ACEB4, "gameArenaAlloc"};
// entryViewMask: GridEntry index (a0, 16-bit), layer byte (a1) -> view mask (byte)
inline constexpr Service kEntryViewMask{0x800ACF20, "entryViewMask"};
// quadViewMask (also called pointViewMask): pointer to four corners (a0), layer byte (a1) -> view
// mask
inline constexpr Service kQuadViewMask{0x800ACFE0, "quadViewMask"};
// rectViewMask (also called sphereViewMask): x1 (f12), y1 (f14), x2 (float in a2), y2 (float in
// a3), layer byte (stack word sp+0x10) -> view mask
inline constexpr Service kRectViewMask{0x800AD088, "rectViewMask"};
// visibleViewMask: x (f12), y (f14), radius (float in a2), layer byte (a3) -> view mask
inline constexpr Service kVisibleViewMask{0x800AD14C, "visibleViewMask"};
// queueInstancedModelForViews: SceneObject, position pointer, float A, float B; stack: 1 float C, 2
// 16-bit value, 3 word W1, 4 word W2, 5 view mask, 6 copy source, 7 copy count, 8 byte
inline constexpr Service kQueueInstancedModelForViews{0x800AD6A8, "queueInstancedModelForViews"};
// queueModelPartsForViews: SceneObject, light list, MatrixF, render list; stack: 1 draw parameter,
// 2 view mask, 3 copy source, 4 copy count
inline constexpr Service kQueueModelPartsForViews{0x800AD9A8, "queueModelPartsForViews"};
// queueModelForViewsLod3: SceneObject, light list, MatrixF, render list; stack: 1 draw parameter, 2
// view mask, 3 copy source, 4 copy count, 5 number of leading parts that get the copy
inline constexpr Service kQueueModelForViewsLod3{0x800ADCA0, "queueModelForViewsLod3"};
// queueRotatedModelForViews: SceneObject, light list, MatrixF, render list; stack: as
// queueRotatedLevelForViews
inline constexpr Service kQueueRotatedModelForViews{0x800AE184, "queueRotatedModelForViews"};
// queueModelForViews: SceneObject, light list, MatrixF or 0, FixedMatrix; stack: 1 render list, 2
// draw parameter, 3 view mask
inline constexpr Service kQueueModelForViews{0x800AE4D0, "queueModelForViews"};
// queueModelListForViews: ScenePart, light list, MatrixF, render list; stack: 1 draw parameter, 2
// view mask
inline constexpr Service kQueueModelListForViews{0x800AE710, "queueModelListForViews"};
// queueParticleModelForViews: ScenePart, light list, MatrixF, render list; stack: 1 draw parameter,
// 2 view mask, 3 copy source, 4 copy count
inline constexpr Service kQueueParticleModelForViews{0x800AE7F0, "queueParticleModelForViews"};
// queueTrailForViews: SceneObject, not used, position pointer, direction pointer; stack: 1 render
// list, 2 width, 3 length, 4 draw parameter, 5 copy source, 6 copy count, 7 view mask
inline constexpr Service kQueueTrailForViews{0x800AECF0, "queueTrailForViews"};
// queueStretchedModelForViews: SceneObject, point A pointer, point B pointer, float scale; stack: 1
// 16-bit value, 2 render list, 3 draw parameter, 4 copy source, 5 copy count, 6 view mask
inline constexpr Service kQueueStretchedModelForViews{0x800AF13C, "queueStretchedModelForViews"};
// setupLevelScene: none -> none
inline constexpr Service kSetupLevelScene{0x800AF43C, "setupLevelScene"};
// drawWorld: zone index (a0, low byte), view index (a1) -> none
inline constexpr Service kDrawWorld{0x800AF978, "drawWorld"};
// drawWorldForViews: none -> none
inline constexpr Service kDrawWorldForViews{0x800B0268, "drawWorldForViews"};
// pointInZoneBounds: x (float, f12), y (float, f14), zone index (a2, low byte used) -> 1 when
// inside the outer rectangle, else 0
inline constexpr Service kPointInZoneBounds{0x800B02D4, "pointInZoneBounds"};
// levelItemStartSpot (also called levelItemZoneLight): item record (a0), address of the position
// (a1: x, y floats), heading (a2, low 16 bits), zone index (a3, low byte) -> none
inline constexpr Service kLevelItemStartSpot{0x800B03F4, "levelItemStartSpot"};
// applyLightingPreset: address of a 15-byte lighting preset (a0) -> none
inline constexpr Service kApplyLightingPreset{0x800B044C, "applyLightingPreset"};
// applyLevelLighting: none -> none
inline constexpr Service kApplyLevelLighting{0x800B04E0, "applyLevelLighting"};
// levelItemLightingPreset: item record (a0) -> none
inline constexpr Service kLevelItemLightingPreset{0x800B05F4, "levelItemLightingPreset"};
// levelItemZoneAmbient: item record (a0), zone index (a1) -> none
inline constexpr Service kLevelItemZoneAmbient{0x800B06A8, "levelItemZoneAmbient"};
// setModelEnvColour: SceneObject address (a0), player index n (a1) -> none
inline constexpr Service kSetModelEnvColour{0x800B9AB0, "setModelEnvColour"};
// countTextureImages: display list (a0) -> G_SETTIMG count - 1, or 0
inline constexpr Service kCountTextureImages{0x800B9C68, "countTextureImages"};
// loadWorldPackage: address of an array of package start addresses (a0), address of the array of
// their end addresses (a1), package count (a2), work address (a3); stack sp+0x10: bytes available;
// sp+0x14: scratch address; sp+0x18: scratch size (not read); sp+0x1c: directory address; sp+0x20:
// load buffer size (not read) -> size of the level block, or -1
inline constexpr Service kLoadWorldPackage{0x800BA6C0, "loadWorldPackage"};
// loadModelPackage: work address (a0), bytes available at it (a1), scratch address (a2), scratch
// size (a3, not read); stack sp+0x10: directory address (the load buffer); sp+0x14: load buffer
// size (not read) -> bytes used at the work address, or -1
inline constexpr Service kLoadModelPackage{0x800BB53C, "loadModelPackage"};
// getScriptCameraView: a0 = address of a MatrixF to fill; a1 = address of a u16; a2 = address of a
// u32 -> none
inline constexpr Service kGetScriptCameraView{0x800D250C, "getScriptCameraView"};
// func_800D4DE0: none -> none
inline constexpr Service kStartLevelScripts{0x800D4DE0, "func_800D4DE0"};
// func_800D520C: a0 = cartridge start address, a1 = cartridge end address -> none
inline constexpr Service kStartScriptBlock{0x800D520C, "func_800D520C"};
// func_800D5508: none -> v0 = 0 running, 1 ended, 2 skipped with A, 3 skipped with START
inline constexpr Service kRunEventScripts{0x800D5508, "func_800D5508"};
// drawEventScriptOverlay: none -> none
inline constexpr Service kDrawEventScriptOverlay{0x800D56FC, "drawEventScriptOverlay"};

// Every service above.
inline constexpr Service kServices[] = {
    kSetLightSetAmbient, kAddPointLight, kClearSceneLights, kClearPointLights, kEmitZoneLightLists,
    kApplySceneLights, kGetLightSetParam, kViewCircleTest, kUpdateViewCameras, kProjectToViewScreen,
    kGameArenaReset, kGameArenaAlloc, kEntryViewMask, kQuadViewMask, kRectViewMask,
    kVisibleViewMask, kQueueInstancedModelForViews, kQueueModelPartsForViews,
    kQueueModelForViewsLod3, kQueueRotatedModelForViews, kQueueModelForViews,
    kQueueModelListForViews, kQueueParticleModelForViews, kQueueTrailForViews,
    kQueueStretchedModelForViews, kSetupLevelScene, kDrawWorld, kDrawWorldForViews,
    kPointInZoneBounds, kLevelItemStartSpot, kApplyLightingPreset, kApplyLevelLighting,
    kLevelItemLightingPreset, kLevelItemZoneAmbient, kSetModelEnvColour, kCountTextureImages,
    kLoadWorldPackage, kLoadModelPackage, kGetScriptCameraView, kStartLevelScripts,
    kStartScriptBlock, kRunEventScripts, kDrawEventScriptOverlay,
};

// ---- records read across subsystems ------------------------------------------------------------

// LevelEnvironment: the block of the running level, whose address is the word kWord.
namespace level_environment {
constexpr uint32_t kWord = 0x80219498;
constexpr uint32_t kBytes = 644;           // the fixed part
constexpr uint32_t kZones = 4;             // LevelZone z at kZones + kZoneBytes * z
constexpr uint32_t kZoneBytes = 32;
constexpr int kMaxZones = 6;
constexpr uint32_t kZoneCount = 196;       // byte
constexpr uint32_t kStartSpots = 200;      // StartSpot k of group g at + 60 g + 12 k
constexpr uint32_t kTrackSegments = 500;   // five of 24 bytes
constexpr uint32_t kLighting = 620;        // 21 bytes
}  // namespace level_environment

// LevelZone fields.
namespace level_zone {
constexpr uint32_t kOuter = 0;     // s16 min x, min y, max x, max y
constexpr uint32_t kInner = 8;     // the same, inner rectangle
constexpr uint32_t kSlotCount = 16;
constexpr uint32_t kSlots = 20;
constexpr uint32_t kAmbient = 24;  // bytes r, g, b
constexpr uint32_t kHeightSpan = 28;
}  // namespace level_zone

// ViewRecord: view v at kTable + kBytes * v; floats +0 and +4 the camera's x and y.
namespace view_record {
constexpr uint32_t kTable = 0x802194B4;
constexpr uint32_t kBytes = 40;
constexpr uint32_t kLayer = 37;               // byte
constexpr uint32_t kZoneViews = 0x8021957C;  // byte per zone: bit v while view v's player is there
}  // namespace view_record

// The model table: 264 words, model n at kModelTable + 4 n, 0 = not loaded.
constexpr uint32_t kModelTable = 0x803A53A0;
constexpr int kModelCount = 264;

// GameArena: the bump allocator's memory and words.
namespace arena {
constexpr uint32_t kBase = 0x8023A070;
constexpr uint32_t kBytes = 1431000;
constexpr uint32_t kLeft = 0x8023A064;  // bytes left
constexpr uint32_t kNext = 0x8023A068;  // next free address
}  // namespace arena

}  // namespace game::scene
