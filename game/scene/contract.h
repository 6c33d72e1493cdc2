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
// setGlobalLights: count (a0), light 1 r, g, b (a1..a3); stack from sp+0x10: light 1 direction x,
// y, z, light 2 r, g, b, light 2 direction x, y, z (each value the low byte of its word) -> none
inline constexpr Service kSetGlobalLights{0x800A9C24, "setGlobalLights"};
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
// pointInZoneBoundsInner: x (f12), y (f14), zone index (a2, low byte) -> 1 when inside the inner
// rectangle, else 0
inline constexpr Service kPointInZoneBoundsInner{0x800B0364, "pointInZoneBoundsInner"};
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
    kSetLightSetAmbient, kSetGlobalLights, kAddPointLight, kClearSceneLights, kClearPointLights, kEmitZoneLightLists,
    kApplySceneLights, kGetLightSetParam, kViewCircleTest, kUpdateViewCameras, kProjectToViewScreen,
    kGameArenaReset, kGameArenaAlloc, kEntryViewMask, kQuadViewMask, kRectViewMask,
    kVisibleViewMask, kQueueInstancedModelForViews, kQueueModelPartsForViews,
    kQueueModelForViewsLod3, kQueueRotatedModelForViews, kQueueModelForViews,
    kQueueModelListForViews, kQueueParticleModelForViews, kQueueTrailForViews,
    kQueueStretchedModelForViews, kSetupLevelScene, kDrawWorld, kDrawWorldForViews,
    kPointInZoneBounds, kPointInZoneBoundsInner, kLevelItemStartSpot, kApplyLightingPreset, kApplyLevelLighting,
    kLevelItemLightingPreset, kLevelItemZoneAmbient, kSetModelEnvColour, kCountTextureImages,
    kLoadWorldPackage, kLoadModelPackage, kGetScriptCameraView, kStartLevelScripts,
    kStartScriptBlock, kRunEventScripts, kDrawEventScriptOverlay,
};

// ---- records read across subsystems ------------------------------------------------------------

// SceneLights: the directional lights of the scene and one light set per level zone.
namespace scene_lights {
constexpr uint32_t kBlock = 0x80236B20;
constexpr uint32_t kBytes = 1624;
// Header: byte count of directional lights (0..2), then light d (d = 0, 1) at kDirectional + 6 d:
// colour r, g, b and three signed direction bytes.
constexpr uint32_t kCount = 0;
constexpr uint32_t kDirectional = 1;
constexpr uint32_t kDirectionalBytes = 6;
// Light set n at kSets + kSetBytes n.
constexpr uint32_t kSets = kBlock + 16;
constexpr uint32_t kSetBytes = 268;
constexpr int kSetCount = 6;
}  // namespace scene_lights

// Light set fields: the zone's ambient colour, up to 16 point lights added during the frame, and
// this frame's zone light list and ambient record (in the FramePool).
namespace light_set {
constexpr uint32_t kAmbient = 0;     // bytes r, g, b
constexpr uint32_t kPointCount = 3;  // byte
constexpr uint32_t kPoints = 4;      // point light k at kPoints + kPointBytes k
constexpr uint32_t kPointBytes = 16;
constexpr int kMaxPoints = 16;
constexpr uint32_t kZoneList = 0x104;
constexpr uint32_t kAmbientRecord = 0x108;
}  // namespace light_set

// Point light: floats x, y, height, then colour r, g, b and the range byte.
namespace point_light {
constexpr uint32_t kX = 0, kY = 4, kHeight = 8;
constexpr uint32_t kColour = 12;
constexpr uint32_t kRange = 15;
}  // namespace point_light

// LevelEnvironment: the block of the running level, whose address is the word kWord.
namespace level_environment {
constexpr uint32_t kWord = 0x80219498;
constexpr uint32_t kBytes = 644;           // the fixed part
constexpr uint32_t kZones = 4;             // LevelZone z at kZones + kZoneBytes * z
constexpr uint32_t kZoneBytes = 32;
constexpr int kMaxZones = 6;
constexpr uint32_t kZoneCount = 196;       // byte
constexpr uint32_t kStartSpots = 200;      // StartSpot k of group g at + 60 g + 12 k
constexpr uint32_t kStartSpotGroupBytes = 60;
constexpr uint32_t kStartSpotBytes = 12;
constexpr int kStartSpotGroups = 5, kStartSpotsPerGroup = 5;
constexpr uint32_t kTrackSegments = 500;   // five of 24 bytes
constexpr uint32_t kLighting = 620;        // 21 bytes, LevelLighting
}  // namespace level_environment

// StartSpot: floats x and y, the u16 heading, the zone byte.
namespace start_spot {
constexpr uint32_t kX = 0, kY = 4, kHeading = 8, kZone = 10;
}  // namespace start_spot

// LevelLighting, from the LevelEnvironment's start: two directional lights (colour r, g, b and
// three signed direction bytes each), then the clear, environment and primitive colours.
namespace level_lighting {
constexpr uint32_t kLight1 = 620, kLight2 = 626;
constexpr uint32_t kClearColour = 632, kEnvColour = 635, kPrimColour = 638;
}  // namespace level_lighting

// LevelZone fields.
namespace level_zone {
constexpr uint32_t kOuter = 0;     // s16 min x, min y, max x, max y
constexpr uint32_t kInner = 8;     // the same, inner rectangle
constexpr uint32_t kSlotCount = 16;
constexpr uint32_t kSlots = 20;
constexpr uint32_t kAmbient = 24;  // bytes r, g, b
constexpr uint32_t kHeightSpan = 28;
}  // namespace level_zone

// ZoneItemSlot: 80 bytes, the slots of zone z one after another from LevelZone z's +20. Filled by
// allocItemSlot when its item spawns and drawn by the world draw pass. kPart 0 marks an empty slot.
namespace zone_item_slot {
constexpr uint32_t kBytes = 80;
constexpr uint32_t kMatrix = 0;     // FixedMatrix: the placement's yaw and translation
constexpr uint32_t kBox = 64;       // s16 x1, y1, x2, y2 on the ground plane
constexpr uint32_t kPart = 72;      // the SceneObject to draw, 0 = none
constexpr uint32_t kDrawMode = 76;  // byte
constexpr uint32_t kViews = 77;     // byte: bit 4 + v for view v
constexpr uint32_t kClass = 78;     // byte: bit 7 occludes, bits 0..6 the height class
}  // namespace zone_item_slot

// ViewRecord: view v at kTable + kBytes * v, rebuilt from player v's camera every draw pass. With D
// the camera's ground distance to its target (dx, dy) and S the player's lateral scale, a ground
// point (x, y) lies f = (y + kNegEyeY) kForwardY + (x + kNegEyeX) kForwardX in front of the eye
// and l = (x + kNegEyeX) kLateralX - (y + kNegEyeY) kLateralY to its side.
namespace view_record {
constexpr uint32_t kTable = 0x802194B4;
constexpr uint32_t kBytes = 40;
constexpr uint32_t kEyeX = 0, kEyeY = 4;       // floats: the camera's x and y
constexpr uint32_t kForwardY = 8;              // dy / D
constexpr uint32_t kForwardX = 12;             // dx / D
constexpr uint32_t kLateralX = 16;             // dy / D * S
constexpr uint32_t kLateralY = 20;             // dx / D * S
constexpr uint32_t kNegEyeX = 24, kNegEyeY = 28;
constexpr uint32_t kIndex = 32;                // word: the view's own index
constexpr uint32_t kSteep = 36;                // byte: 1 while the camera looks steeply (no culling)
constexpr uint32_t kLayer = 37;                // byte: the zone of the view's player
constexpr uint32_t kHeightLayer = 38;          // byte: 1 while the eye is high
constexpr uint32_t kZoneViews = 0x8021957C;   // byte per zone: bit v while view v's player is there
constexpr uint32_t kZoneViewBytes = 6;
}  // namespace view_record

// The model table (ModelSlotTable): 264 words, slot n at kModelTable + 4 n. During the level set-up
// a slot holds -1 (not wanted), 0 (wanted, not made yet) or the address of the slot's SceneObject.
constexpr uint32_t kModelTable = 0x803A53A0;
constexpr int kModelCount = 264;
constexpr int kModelSlotMapSlots = 263;  // slots 0..262 come from the model package's slot map

// ExternalResourceTable: texture blocks loaded elsewhere, looked up by key. Pair i at kPairs + 8 i
// (+0 value, +4 key), then the count word.
namespace external_resources {
constexpr uint32_t kPairs = 0x803A57C0;
constexpr uint32_t kCount = 0x803A57E0;
constexpr int kCapacity = 4;
}  // namespace external_resources

// ModelPackage, expanded: a header of eight section offsets (from the package's first byte), the
// last one its size, and seven sections.
namespace package {
constexpr uint32_t kHeaderBytes = 32;
constexpr int kSections = 7;
// Sections and their header words (section k's offset at 4 k, the end offset at 4 kSections).
constexpr int kZoneCountSection = 0;  // one word: the number of zone records
constexpr int kZoneSection = 1;       // PackageZoneRecords
constexpr int kPlacementSection = 2;  // ItemPlacements
constexpr int kRecordSection = 3;     // LevelItemRecords, reached by the placements' offsets
constexpr int kObjectSection = 4;
constexpr int kModelSection = 5;
constexpr int kPartSection = 6;
constexpr uint32_t kEndOffset = 4 * kSections;

// PackageZoneRecord: u16 placement count, u16 first placement, then two corners (x, height, y) as
// s16.
constexpr uint32_t kZoneBytes = 16;
constexpr uint32_t kZonePlacementCount = 0, kZoneFirstPlacement = 2, kZoneCorner1 = 4, kZoneCorner2 = 10;
// ItemPlacement: s16 x, height, y; u16 parameter; u32 record offset from section 3's start.
constexpr uint32_t kPlacementBytes = 12;
constexpr uint32_t kPlacementX = 0, kPlacementHeight = 2, kPlacementY = 4, kPlacementParameter = 6,
                   kPlacementRecord = 8;
// Object entry: byte model count, u16 first model at +2, s16 box values at +4..+14 (x1 +4, y1 +8,
// x2 +10, y2 +14).
constexpr uint32_t kObjectBytes = 16;
constexpr uint32_t kObjectModelCount = 0, kObjectFirstModel = 2, kObjectBox = 4;
// Model entry: byte part count, u16 first part at +2.
constexpr uint32_t kModelBytes = 4;
constexpr uint32_t kModelPartCount = 0, kModelFirstPart = 2;
// Part entry: mesh key and size, state key and size, texture key (kNoTexture: none) and size.
constexpr uint32_t kPartBytes = 24;
constexpr uint32_t kPartMeshKey = 0, kPartMeshSize = 4, kPartStateKey = 8, kPartStateSize = 12,
                   kPartTextureKey = 16, kPartTextureSize = 20;
constexpr uint32_t kNoTexture = 0xFFFFFFFF;
// The model package's slot map: the record of placement 0, a halfword the loader skips, then 263
// object indices (kNoObject: none).
constexpr uint32_t kSlotMapSkip = 2;
constexpr uint32_t kSlotMapBytes = kSlotMapSkip + 2 * kModelSlotMapSlots;
constexpr uint16_t kNoObject = 0xFFFF;
// The zones a level has room for.
constexpr int kMaxZones = 6;

// Resource blocks: display lists stored raw on the cartridge at base + key.
constexpr uint32_t kTextureBlockBase = 0xB0102C70;
constexpr uint32_t kMeshBlockBase = 0xB03013F0;
constexpr uint32_t kStateBlockBase = 0xB02F8070;
}  // namespace package

// PackageDirectory: at the start of the load buffer while packages load. A ResourceBlockList is a
// count word, then entries of 12 bytes (key, size, offset in the list's block area), then a total
// word behind the last entry slot.
namespace package_directory {
constexpr uint32_t kBytes = 39852;
constexpr uint32_t kPackageCount = 0x0000;  // s32
constexpr uint32_t kDescriptors = 0x0004;   // address of the PackageDescriptor array
constexpr uint32_t kStateList = 0x0008;
constexpr uint32_t kTextureList = 0x0C10;
constexpr uint32_t kMeshList = 0x1818;
constexpr int kStateCapacity = 256, kTextureCapacity = 256, kMeshCapacity = 2800;
constexpr uint32_t kEntryBytes = 12;
constexpr uint32_t kEntryKey = 0, kEntrySize = 4, kEntryOffset = 8;
constexpr uint32_t kStateTotal = 0x0C0C, kTextureTotal = 0x1814, kMeshTotal = 0x9B5C;
constexpr uint32_t kZoneCount = 0x9B60;       // the largest package zone count
constexpr uint32_t kZoneSlotsNeeded = 0x9B64;  // 6 words: ZoneItemSlots needed per zone
constexpr uint32_t kZoneSlotsTaken = 0x9B7C;   // 6 words: ZoneItemSlots handed out per zone
constexpr uint32_t kItemSlotTotal = 0x9B94;
constexpr uint32_t kObjectTotal = 0x9B98, kModelTotal = 0x9B9C, kPartTotal = 0x9BA0;
constexpr uint32_t kEnvironment = 0x9BA4;  // address of the LevelEnvironment
constexpr uint32_t kFirstObject = 0x9BA8;  // address of the level's first SceneObject
}  // namespace package_directory

// PackageDescriptor: one per package in load order, the package's section addresses, entry counts
// and the entries of all earlier packages.
namespace package_descriptor {
constexpr uint32_t kBytes = 56;
constexpr uint32_t kZoneCountWord = 0x00, kZones = 0x04, kPlacements = 0x08, kPlacementCount = 0x0C,
                   kRecords = 0x10, kObjects = 0x14, kObjectCount = 0x18, kObjectsBefore = 0x1C,
                   kModels = 0x20, kModelCount = 0x24, kModelsBefore = 0x28, kParts = 0x2C,
                   kPartCount = 0x30, kPartsBefore = 0x34;
}  // namespace package_descriptor

// Built records: SceneObject (+0 first SceneModel, +4 s16 x1, y1, x2, y2, +12 byte model count),
// SceneModel (+0 first ScenePart, +4 byte part count) and ScenePart (+0 texture block or 0, +4 state
// block, +8 mesh block).
namespace scene_object {
constexpr uint32_t kBytes = 16;
constexpr uint32_t kFirstModel = 0, kBox = 4, kModelCount = 12;
}  // namespace scene_object
namespace scene_model {
constexpr uint32_t kBytes = 8;
constexpr uint32_t kFirstPart = 0, kPartCount = 4;
}  // namespace scene_model
namespace scene_part {
constexpr uint32_t kBytes = 12;
constexpr uint32_t kTexture = 0, kState = 4, kMesh = 8;
}  // namespace scene_part

// GameArena: the bump allocator's memory and words.
namespace arena {
constexpr uint32_t kBase = 0x8023A070;
constexpr uint32_t kBytes = 1431000;
constexpr uint32_t kLeft = 0x8023A064;  // bytes left
constexpr uint32_t kNext = 0x8023A068;  // next free address
}  // namespace arena

}  // namespace game::scene
