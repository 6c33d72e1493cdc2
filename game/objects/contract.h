#pragma once
// The services of the world-object kinds, the per-level lookups, the progress codes and the area
// messages that other game subsystems call, with their register conventions (game/contract.h).
#include <cstdint>

#include "game/contract.h"

namespace game::objects {

// ---- services -----------------------------------------------------------------------------------
// func_800E8380: a0 level id, a1 game-mode flag, a2 start array, a3 end array -> v0 number of
// packages written
inline constexpr Service kLevelPackageRanges{0x800E8380, "func_800E8380"};
// func_800E8C88: a0 level id -> v0 address of the level's title text, or 0
inline constexpr Service kLevelText{0x800E8C88, "func_800E8C88"};
// func_800E8E34: a0 level id -> v0 address of the level's subtitle text for modes 7..14, or 0
inline constexpr Service kLevelSecondText{0x800E8E34, "func_800E8E34"};
// func_800E8F90: a0 set-up kind -> v0 address of the subtitle text for set-up kinds 2..8, or 0
inline constexpr Service kSetupKindText{0x800E8F90, "func_800E8F90"};
// func_800E9030: a0 level id -> v0 address of a further per-level text, or 0
inline constexpr Service kLevelThirdText{0x800E9030, "func_800E9030"};
// func_800E918C: a0 level id -> v0 the level's time limit in frames, or 0
inline constexpr Service kLevelResultsWord{0x800E918C, "func_800E918C"};
// findSelectionEntry: none -> none; sets MissionProgress (0x803A8310: mission index, resources,
// first and second player's score) from the parked progress code, which it uses up, or else from
// the menus' selection
inline constexpr Service kFindSelectionEntry{0x800E92F0, "findSelectionEntry"};
// selectionTableWord: none -> v0 = the word of the mission table (0x801254C0) at the mission index
// of MissionProgress, which is not checked
inline constexpr Service kSelectionTableWord{0x800E9424, "selectionTableWord"};
// decodeProgressCode: a0 console address of the typed text -> v0 1 when the code is valid (its match
// kind stored and its values parked in PendingProgressCode, 0x80125548), else 0 (nothing written)
inline constexpr Service kDecodeProgressCode{0x800E944C, "decodeProgressCode"};
// encodeProgressCode: a0 mission index, a1 first player's score, a2 second player's score, a3
// resources, stack word sp+0x10 console address of the output buffer (at least 11 bytes) -> none
inline constexpr Service kEncodeProgressCode{0x800E96B4, "encodeProgressCode"};
// levelTimeRemaining: none (reads the level id word itself) -> v0 100 times the number of 30-frame
// steps left in the current level, rounded up; 0 when the limit is reached
inline constexpr Service kLevelTimeRemaining{0x800E98F8, "levelTimeRemaining"};
// func_800E9990: a box of a goal zone (level-item type 30, sub-kinds 3 and 4): a0 x, a1 height, a2 y
// (integers), a3 min x, sp+0x10 max x, sp+0x14 min height, sp+0x18 max height, sp+0x1C min y,
// sp+0x20 max y, sp+0x24 heading, sp+0x28 zone, sp+0x2C side flag -> none
inline constexpr Service kSpawnGoalZoneBox{0x800E9990, "func_800E9990"};
// func_800E9B50 (level-item type 16), spawnItemType21, spawnItemType15: the level-item spawn
// arguments (game/weapons/level_items.h) -> none; types 21 and 15 take the item's ZoneItemSlot
inline constexpr Service kSpawnGoalZone{0x800E9B50, "func_800E9B50"};
inline constexpr Service kSpawnItemType21{0x800E9E80, "spawnItemType21"};
inline constexpr Service kSpawnItemType15{0x800EAC30, "spawnItemType15"};
// spawnObjectKind61: a0 address of the position (3 * f32), a1 zone (low byte), a2 rate (f32 bits),
// a3 duration in frames (s32); no result
inline constexpr Service kSpawnObjectKind61{0x800EB720, "spawnObjectKind61"};
// consumeAreaMessageLevel: no arguments, no result
inline constexpr Service kConsumeAreaMessageLevel{0x800EC1C0, "consumeAreaMessageLevel"};
// sendAreaMessage: a0 address of the centre (f32 x at +0, f32 y at +4; a third float is not read),
// a1 zone (low byte), a2 source player index, a3 amount, sp+0x10 level (low byte of the word),
// sp+0x14 flag word -> v0 = 1 when the message started, 0 when it was refused
inline constexpr Service kSendAreaMessage{0x800EC1F8, "sendAreaMessage"};
// sendAreaMessageCode5: a0 current radius (s32 world units); no result
inline constexpr Service kSendAreaMessageCode5{0x800EC4A8, "sendAreaMessageCode5"};
// scaleByFalloff: a0 amount (s32), a1 distance value (s32) -> v0 (s32)
inline constexpr Service kScaleByFalloff{0x800EC72C, "scaleByFalloff"};
// resetAreaMessageLevel: no arguments, no result; called by initProcessHandlers
inline constexpr Service kResetAreaMessageLevel{0x800EC778, "resetAreaMessageLevel"};
// spawnProjectile36: a0 address of the launch position (3 * f32), a1 zone (low byte), a2 angle (low
// 16 bits), a3 strength (low byte), sp+0x10 type, sp+0x14 owner value to skip, sp+0x18 seventh
// argument (low byte), sp+0x1C owner PlayerRecord address, sp+0x20 blast value (f32), sp+0x24 scale
// (f32); no result
inline constexpr Service kSpawnProjectile36{0x800EC790, "spawnProjectile36"};
// spawnObjectKind42: a0 address of the position, a1 zone (low byte), a2 angle (low 16 bits), a3 not
// read, sp+0x10 owner PlayerRecord address -> none
inline constexpr Service kSpawnObjectKind42{0x800ED010, "spawnObjectKind42"};
// spawnItemType10 (level-item type 10), spawnItemType23 (level-item type 24): the level-item spawn
// arguments -> none; each takes the item's ZoneItemSlot
inline constexpr Service kSpawnItemType10{0x800ED320, "spawnItemType10"};
inline constexpr Service kSpawnItemType23{0x800ED990, "spawnItemType23"};
// moveKind1Object: a0 chain record, a1 new head position (f32 bits); no result
inline constexpr Service kMoveKind1Object{0x800EE8C0, "moveKind1Object"};
// func_800EF770, the moving item chain (level-item type 26): the level-item spawn arguments -> none
inline constexpr Service kSpawnItemChain{0x800EF770, "func_800EF770"};
// lastLinkedBody: a0 chain record -> v0 car record
inline constexpr Service kLastLinkedBody{0x800EFC28, "lastLinkedBody"};
// spawnProjectile35: a0 position (three floats), a1 zone (low byte), a2 not read, a3 yaw (low 16
// bits), sp+0x10 address of the shooter velocity (two floats), sp+0x14 velocity factor (float),
// sp+0x18 owner ProcessRecord, sp+0x1C source value, sp+0x20 attacking player index (low byte) ->
// v0 = record, 0 when the pool is full
inline constexpr Service kSpawnProjectile35{0x800EFC70, "spawnProjectile35"};
// setUpProjectile35: a0 record, a1 position (three floats), a2 yaw (low 16 bits), a3 pitch (low 16
// bits), sp+0x10 address of the shooter velocity, sp+0x14 velocity factor (float) -> none
inline constexpr Service kSetUpProjectile35{0x800EFDC8, "setUpProjectile35"};
// spawnObjectKind57: a0 the unit's ProcessRecord, a1 hit point (three floats), a2 hit amount (s32),
// a3 address of a u16 that receives the heading of the hit offset, or 0 -> v0 = 0 (also when the
// unit record is 0), 0xFFFFFFFF when the process pool is full
inline constexpr Service kSpawnObjectKind57{0x800F0ED0, "spawnObjectKind57"};
// spawnModeObject29: none -> none
inline constexpr Service kSpawnModeObject29{0x800F1770, "spawnModeObject29"};
// buildRotatedEffectModel: a0 display list, a1 VertexWave -> v0 = address of the copy, 0 when the
// frame pool is full
inline constexpr Service kBuildRotatedEffectModel{0x800F1900, "buildRotatedEffectModel"};
// spawnProjectile34: a0 position (three floats), a1 zone (low byte), a2 type, a3 player index ->
// none
inline constexpr Service kSpawnProjectile34{0x800F1B30, "spawnProjectile34"};
// spawnProjectile34Burst: a0 position (three floats), a1 zone (low byte), a2 player index -> none;
// a type-1 mine that is already shooting
inline constexpr Service kSpawnProjectile34Burst{0x800F1CC8, "spawnProjectile34Burst"};
// reclaimGridEntryKind34: none -> v0 = 1 when an entry was freed, else 0
inline constexpr Service kReclaimGridEntryKind34{0x800F2810, "reclaimGridEntryKind34"};
// spawnProjectile40: a0 origin (three floats), a1 row step (two floats), a2 column step (two
// floats), a3 player word, sp+0x10 value for kind 41 (low 16 bits), sp+0x14 zone (low byte),
// sp+0x18 mode (low byte) -> none
inline constexpr Service kSpawnProjectile40{0x800F28AC, "spawnProjectile40"};
// spawnItemType28: the level-item spawn arguments (game/weapons/level_items.h) -> none; takes the
// item's ZoneItemSlot
inline constexpr Service kSpawnItemType28{0x800F2BC0, "spawnItemType28"};
// spawnItemType29: the level-item spawn arguments -> none
inline constexpr Service kSpawnItemType29{0x800F33C0, "spawnItemType29"};
// buildWorldDisplayList: a0 RibbonShape, a1 rows, a2 address of the matrices (64-byte MatrixF
// each), a3 start colour (4 bytes), sp+0x10 end colour (4 bytes), sp+0x14 matrix index offset,
// sp+0x18 matrix count, sp+0x1C zone (low byte) -> none
inline constexpr Service kBuildWorldDisplayList{0x800F4698, "buildWorldDisplayList"};
// spawnEffectKind62: a burst of debris pieces (effect kind 9 of func_800A5BD8): a0 address of the
// position (3 * f32), a1 zone (low byte), a2 piece count (s32; 0 or less spawns none), a3 lowest
// polar angle from the vertical, sp+0x10 highest polar angle, exclusive (low 16 bits; it must lie
// above the lowest, or the remainder by the range raises the console break), sp+0x14 speed (f32)
// -> none
inline constexpr Service kSpawnEffectKind62{0x800F50B8, "spawnEffectKind62"};
// resetKind28State: none -> none
inline constexpr Service kResetKind28State{0x800F5270, "resetKind28State"};
// spawnItemType32: the level-item spawn arguments -> none
inline constexpr Service kSpawnItemType32{0x800F5298, "spawnItemType32"};
// scoreKind28Objects: none -> none
inline constexpr Service kScoreKind28Objects{0x800F6578, "scoreKind28Objects"};
// spawnObjectKind49: a0 address of the position, a1 heading (low 16 bits), a2 zone (byte), a3 model
// address, sp+0x14 visibility radius (signed word); the word at sp+0x10 is not read -> none
inline constexpr Service kSpawnObjectKind49{0x800F6650, "spawnObjectKind49"};
// spawnObjectKind60: a0 UnitRecord to attach to (0 = free), a1 float scale, a2 address of the
// position (free halo), a3 zone (byte; free halo) -> none
inline constexpr Service kSpawnObjectKind60{0x800F6ED0, "spawnObjectKind60"};
// applyLevelColours: a0, a1, a2 red, green, blue of colour 1 (low bytes), a3, sp+0x10, sp+0x14 red,
// green, blue of colour 2 -> none
inline constexpr Service kApplyLevelColours{0x800F7150, "applyLevelColours"};
// resetKind29Counter: none -> none
inline constexpr Service kResetKind29Counter{0x800F756C, "resetKind29Counter"};
// spawnItemType34: a0 the first ScenePart of a model (level-item type 34), registered with the level
// texture (its word +4 then points at the texture list in use) -> none
inline constexpr Service kSpawnItemType34{0x800F757C, "spawnItemType34"};
// spawnObjectKind59: a0 address of the position, a1 zone (byte), a2 float rate -> v0 the record, 0
// when none could be had
inline constexpr Service kSpawnObjectKind59{0x800F7BA4, "spawnObjectKind59"};
// spawnItemType36, spawnItemType40: the level-item spawn arguments -> none
inline constexpr Service kSpawnItemType36{0x800F7C30, "spawnItemType36"};
inline constexpr Service kSpawnItemType40{0x800F7EC0, "spawnItemType40"};
// func_800F80E8: a0 id, a1 address of the word that receives A, a2 address of the word that
// receives B -> none
inline constexpr Service kDisplayListsById{0x800F80E8, "func_800F80E8"};
// initLevelModelRefs: none -> none
inline constexpr Service kInitLevelModelRefs{0x800F8208, "initLevelModelRefs"};
// drawUnitPartModel: a0 model address (its word +0 is a ModelPartList address), a1 address of the
// part's MatrixF, a2 id, a3 view mask -> none
inline constexpr Service kDrawUnitPartModel{0x800F8264, "drawUnitPartModel"};
// spawnItemType41: the level-item spawn arguments; only the position and the zone are read -> none
inline constexpr Service kSpawnItemType41{0x800F85F0, "spawnItemType41"};
// spawnProjectile44: a0 address of the position, a1 zone (byte), a2 owner player index (byte, 0x7F
// = none) -> none
inline constexpr Service kSpawnProjectile44{0x800F8660, "spawnProjectile44"};

// Every service above.
inline constexpr Service kServices[] = {
    kLevelPackageRanges, kLevelText, kLevelSecondText, kSetupKindText, kLevelThirdText,
    kLevelResultsWord, kFindSelectionEntry, kSelectionTableWord, kDecodeProgressCode,
    kEncodeProgressCode, kLevelTimeRemaining, kSpawnGoalZoneBox, kSpawnGoalZone, kSpawnItemType21,
    kSpawnItemType15, kSpawnObjectKind61, kConsumeAreaMessageLevel, kSendAreaMessage,
    kSendAreaMessageCode5, kScaleByFalloff, kResetAreaMessageLevel, kSpawnProjectile36, kSpawnObjectKind42,
    kSpawnItemType10, kSpawnItemType23, kMoveKind1Object, kSpawnItemChain, kLastLinkedBody,
    kSpawnProjectile35, kSetUpProjectile35, kSpawnObjectKind57, kSpawnModeObject29,
    kBuildRotatedEffectModel, kSpawnProjectile34, kSpawnProjectile34Burst, kReclaimGridEntryKind34, kSpawnProjectile40,
    kSpawnItemType28, kSpawnItemType29, kBuildWorldDisplayList, kSpawnEffectKind62, kResetKind28State,
    kSpawnItemType32, kScoreKind28Objects, kSpawnObjectKind49, kSpawnObjectKind60,
    kApplyLevelColours, kResetKind29Counter, kSpawnItemType34, kSpawnObjectKind59, kSpawnItemType36,
    kSpawnItemType40, kDisplayListsById, kInitLevelModelRefs, kDrawUnitPartModel, kSpawnItemType41,
    kSpawnProjectile44,
};

}  // namespace game::objects
