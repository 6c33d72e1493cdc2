/*
 * Ties the addresses of the original program to the C++ functions that stand in for them, for one
 * part of the game. The headers supply the declarations, and the one function here puts a pointer
 * to each listed function in a row with its address and its size in bytes. The list is built on
 * the first call and handed out as a read-only view, so later calls cost nothing and share the
 * same rows. Code elsewhere in this directory calls by address, as the goal zone's message handler
 * does with 0x800E9CAC, and the row with that address names the function meant.
 */
#include "game/functions.h"
#include "game/objects/ribbons.h"
#include "game/objects/area_messages.h"
#include "game/objects/breakable_items.h"
#include "game/objects/bouncing.h"
#include "game/objects/breakable_objects.h"
#include "game/objects/debris.h"
#include "game/objects/flame_stream.h"
#include "game/objects/flashes.h"
#include "game/objects/goal_zones.h"
#include "game/objects/halos.h"
#include "game/objects/hit_marks.h"
#include "game/objects/homing.h"
#include "game/objects/falling.h"
#include "game/objects/kind28.h"
#include "game/objects/mines.h"
#include "game/objects/placed_models.h"
#include "game/objects/popup_targets.h"
#include "game/objects/model_refs.h"
#include "game/objects/puffs.h"
#include "game/objects/level_lookups.h"
#include "game/objects/progress_codes.h"
#include "game/objects/destructible_buildings.h"
#include "game/objects/item_chains.h"
#include "game/objects/scorch_marks.h"

namespace game {

// Translated functions of the game's world-object kinds, per-level lookups, progress codes and area
// messages, one row each, sorted by address.
std::span<const GameFunction> objects_functions() {
  using namespace objects;
  // A row is the address, the function and the length in bytes: findSelectionEntry at 0x800E92F0
  // is 308 (0x134) long and ends at 0x800E9424, where the next row starts. Some lengths stop short
  // of the next row, so a length can't be taken from the neighbouring address. Rows stand in
  // groups by subject, and a later group can go back to lower addresses: 0x800EAC30 follows
  // 0x800F50B8. A reader that needs rising addresses over the whole list has to order them itself.
  // The using-directive lets a row name its function with or without objects::.
  static const std::vector<GameFunction> table = {
      {0x800E8380, func_800E8380, 0x908},
      {0x800E8C88, func_800E8C88, 0x1AC},
      {0x800E8E34, func_800E8E34, 0x15C},
      {0x800E8F90, func_800E8F90, 0xA0},
      {0x800E9030, func_800E9030, 0x15C},
      {0x800E918C, func_800E918C, 0x15C},
      // Progress codes and the mission table.
      {0x800E92F0, findSelectionEntry, 308},
      {0x800E9424, selectionTableWord, 32},
      {0x800E944C, decodeProgressCode, 616},
      {0x800E96B4, encodeProgressCode, 580},
      {0x800E98F8, levelTimeRemaining, 0x98},
      // Goal zones.
      {0x800E9990, objects::func_800E9990, 448},
      {0x800E9B50, objects::func_800E9B50, 348},
      {0x800E9CAC, objects::func_800E9CAC, 416},
      {0x800E9E4C, objects::goalZoneMessage, 44},
      {0x800EBF80, sortAreaHits, 0x240},
      {0x800EC1C0, consumeAreaMessageLevel, 0x38},
      {0x800EC1F8, sendAreaMessage, 0x2B0},
      {0x800EC4A8, sendAreaMessageCode5, 0x284},
      {0x800EC72C, scaleByFalloff, 0x4C},
      {0x800EC778, resetAreaMessageLevel, 0x10},
      // The bouncing projectile (kind 36) and the growing blast (kind 42).
      {0x800EC790, spawnProjectile36, 344},
      {0x800EC8E8, projectile36Update, 1492},
      {0x800ECEBC, projectile36Draw, 340},
      {0x800ED010, spawnObjectKind42, 156},
      {0x800ED0AC, objectKind42Update, 260},
      {0x800ED1B0, objectKind42Draw, 368},
      // The flame stream.
      {0x800EFC70, spawnProjectile35, 0x104},
      {0x800EFD74, projectile35Update, 0x34},
      {0x800EFDA8, projectile35Draw, 0x20},
      {0x800EFDC8, setUpProjectile35, 0x48},
      {0x800EFE10, initStreamSegmentPool, 0x50},
      {0x800EFE60, fillStreamSegment, 0x64},
      {0x800EFEC4, startProjectile35, 0x1A0},
      {0x800F0064, stepProjectile35, 0x18C},
      {0x800F01F0, func_800F01F0, 0x428},
      {0x800F0618, popStreamSegment, 0x2C},
      {0x800F0644, pushStreamSegment, 0x14},
      {0x800F0658, stepStreamSegment, 0x2D8},
      {0x800F0930, insertStreamSegment, 0x48},
      {0x800F0978, removeStreamSegment, 0x48},
      {0x800F09C0, loadStreamTextures, 0x60},
      {0x800F0A20, rotateQuadTexCoords, 0xE8},
      {0x800F0B08, testStreamSegmentHits, 0x3C8},
      {0x800F17B0, objects::applyVertexWave, 0x150},
      {0x800F1900, objects::buildRotatedEffectModel, 0x224},
      // Scorch marks.
      {0x800F38C0, spawnObjectKind63, 0x108},
      {0x800F39C8, objectKind63Draw, 0x18C},
      {0x800F3B54, objectKind63Update, 0x28},
      {0x800F3B80, objects::lerpColourBytes, 0x144},
      {0x800F3CC4, objects::alphaRampStep, 0x40},
      {0x800F3D04, objects::writeTransformedVertices, 0x154},
      {0x800F3E58, objects::writeTranslatedVertices, 0x120},
      {0x800F3F78, objects::buildSweptDisplayList, 0x720},
      {0x800F4698, objects::buildWorldDisplayList, 0x6DC},
      // Debris pieces.
      {0x800F4D80, objects::effectKind62Update, 0x270},
      {0x800F4FF0, objects::spawnEffectKind62Piece, 0xC8},
      {0x800F50B8, objects::spawnEffectKind62, 0x1AC},
      // Breakable objects (kinds 22 and 32), breakable items (kinds 24 and 25) and shattering
      // items (kind 26).
      {0x800EAC30, spawnItemType15, 552},
      {0x800EAE58, itemObject32Draw, 92},
      {0x800EAEB4, breakOverlappingItemObjects22, 184},
      {0x800EAF6C, breakItemObject22, 924},
      {0x800EB308, func_800EB308, 224},
      {0x800EB3E8, itemObject22AreaQuery, 56},
      {0x800EB420, itemObject22Blast, 60},
      {0x800EB45C, itemObject22Damage, 160},
      {0x800EB4FC, func_800EB4FC, 536},
      {0x800ED320, spawnItemType10, 468},
      {0x800ED4F4, destroyItemObject24, 328},
      {0x800ED63C, itemObject25Draw, 92},
      {0x800ED698, func_800ED698, 152},
      {0x800ED730, itemObject24AreaQuery, 68},
      {0x800ED774, itemObject24Blast, 72},
      {0x800ED7BC, itemObject24Blast, 72},
      {0x800ED804, func_800ED804, 392},
      {0x800ED990, spawnItemType23, 624},
      {0x800EDC00, shatterItemObject26, 236},
      {0x800EDCEC, itemObject26Update, 224},
      {0x800EDDCC, itemObject26Draw, 328},
      {0x800EDF14, func_800EDF14, 412},
      {0x800EE0B0, itemObject22AreaQuery, 56},
      {0x800EE0E8, itemObject26Blast, 208},
      {0x800EE1B8, itemObject26Blast, 208},
      {0x800EE288, itemObject26Message, 512},
      // Kind-28 objects.
      {0x800F5270, resetKind28State, 40},
      {0x800F5298, spawnItemType32, 472},
      {0x800F5470, itemObject28TouchOthers, 216},
      {0x800F5548, itemObject28PathClear, 564},
      {0x800F577C, itemObject28Update, 960},
      {0x800F5B3C, itemObject28Draw, 732},
      {0x800F5E18, itemObject28Damage, 248},
      {0x800F5F10, itemObject28Contact, 496},
      {0x800F6100, itemObject28AreaQuery, 68},
      {0x800F6144, itemObject28FalloffDamage, 512},
      {0x800F6344, itemObject28DirectDamage, 372},
      {0x800F64B8, itemObject28Message, 192},
      {0x800F6578, scoreKind28Objects, 208},
      // Flashes, hit marks, halos, the level texture and grey puffs.
      {0x800EB720, objects::spawnObjectKind61, 156},
      {0x800EB7BC, objects::objectKind61Update, 124},
      {0x800EB838, objects::spawnObjectKind47, 252},
      {0x800EB934, objects::objectKind47Update, 40},
      {0x800EB95C, objects::offsetVertexRows, 316},
      {0x800EBA98, objects::copyDisplayListWithRowOffsets, 528},
      {0x800EBCA8, objects::drawObjectKind47ForView, 248},
      {0x800EBDA0, objects::objectKind47Draw, 480},
      {0x800F0ED0, objects::spawnObjectKind57, 768},
      {0x800F11D0, objects::objectKind57Update, 168},
      {0x800F1278, objects::objectKind57Draw, 1272},
      {0x800F1770, objects::spawnModeObject29, 60},
      {0x800F6C70, objects::objectKind60Draw, 608},
      {0x800F6ED0, objects::spawnObjectKind60, 444},
      {0x800F708C, objects::objectKind60Update, 196},
      {0x800F7150, objects::applyLevelColours, 172},
      {0x800F71FC, objects::spawnObjectKind29, 52},
      {0x800F7230, objects::objectKind29Update, 828},
      {0x800F756C, objects::resetKind29Counter, 16},
      {0x800F757C, objects::spawnItemType34, 204},
      {0x800F7650, objects::objectKind58Update, 544},
      {0x800F7870, objects::objectKind58Draw, 300},
      {0x800F799C, objects::spawnObjectKind58, 228},
      {0x800F7A80, objects::objectKind59Update, 292},
      {0x800F7BA4, objects::spawnObjectKind59, 128},
      // Mines (kind 34) and drop patterns (kind 40).
      {0x800F1B30, spawnProjectile34, 408},
      {0x800F1CC8, spawnProjectile34Burst, 204},
      {0x800F1D94, func_800F1D94, 700},
      {0x800F2050, projectile34Draw, 308},
      {0x800F2184, triggerProjectile34, 260},
      {0x800F2288, projectile34Contact, 624},
      {0x800F24F8, projectile34AreaQuery, 68},
      {0x800F253C, projectile34AreaWave, 28},
      {0x800F2558, triggerProjectile34Alt, 260},
      {0x800F265C, projectile34Message, 436},
      {0x800F2810, reclaimGridEntryKind34, 156},
      {0x800F28AC, spawnProjectile40, 212},
      {0x800F2980, projectile40Update, 568},
      // Flickering objects (kind 30) and placed models (kind 31).
      {0x800F7C30, objects::spawnItemType36, 244},
      {0x800F7D24, objects::itemObject30Draw, 240},
      {0x800F7E14, objects::itemObject30Contact, 80},
      {0x800F7E64, objects::itemObject30Message, 92},
      {0x800F7EC0, objects::spawnItemType40, 172},
      {0x800F7F6C, objects::itemObject31Update, 24},
      {0x800F7F84, objects::itemObject31Draw, 280},
      // Model references by id and the fixed shooters (kind 33).
      {0x800F80A0, pointsWithinRange, 72},
      {0x800F80E8, func_800F80E8, 288},
      {0x800F8208, initLevelModelRefs, 92},
      {0x800F8264, drawUnitPartModel, 348},
      {0x800F83C0, itemObject33Update, 536},
      {0x800F85D8, itemObject33Message, 24},
      {0x800F85F0, spawnItemType41, 108},
      // The homing projectile (kind 44).
      {0x800F8660, spawnProjectile44, 204},
      {0x800F872C, projectile44Update, 896},
      {0x800F8AAC, projectile44Draw, 760},
      // Pop-up targets (kind 27).
      {0x800F2BC0, spawnItemType28, 500},
      {0x800F2DB4, func_800F2DB4, 740},
      {0x800F3098, itemObject27Draw, 368},
      {0x800F3208, itemObject27Anchor, 92},
      {0x800F3264, itemObject27Hit, 136},
      {0x800F32EC, itemObject27Message, 212},
      // Moving item chains (kind 1) and their cars (kind 2).
      {0x800EE490, itemChainSpeed, 504},
      {0x800EE688, registerChainPart, 368},
      {0x800EE7F8, moveChainPartBox, 200},
      {0x800EE8C0, moveKind1Object, 540},
      {0x800EEADC, destroyChainPart, 336},
      {0x800EEC2C, damageChainPart, 356},
      {0x800EED90, itemObject1Update, 1648},
      {0x800EF400, func_800EF400, 376},
      {0x800EF578, itemObject1Draw, 504},
      {0x800EF770, func_800EF770, 960},
      {0x800EFB30, func_800EFB30, 96},
      {0x800EFB90, func_800EFB90, 108},
      {0x800EFBFC, itemObject1Message, 44},
      {0x800EFC28, lastLinkedBody, 64},
      // Falling objects (kind 48) and toppling parts (kind 49).
      {0x800F33C0, spawnItemType29, 364},
      {0x800F352C, itemObject48Draw, 420},
      {0x800F36D0, itemObject48Update, 140},
      {0x800F375C, itemObject48AreaQuery, 56},
      {0x800F3794, itemObject48AreaWave, 108},
      {0x800F3800, itemObject48Message, 192},
      {0x800F6650, spawnObjectKind49, 376},
      {0x800F67C8, objectKind49Update, 40},
      {0x800F67F0, objectKind49Draw, 1140},
      {0x800E9E80, objects::spawnItemType21, 716},
      {0x800EA14C, objects::itemObject21TouchOverlaps, 216},
      {0x800EA224, objects::func_800EA224, 1264},
      {0x800EA714, objects::func_800EA714, 480},
      {0x800EA8F4, objects::func_800EA8F4, 112},
      {0x800EA964, objects::itemObject21AreaQuery, 92},
      {0x800EA9C0, objects::itemObject21Blast, 168},
      {0x800EAA68, objects::itemObject21Damage, 20},
      {0x800EAA7C, objects::func_800EAA7C, 432},
  };
  // The span holds a pointer and a length, not a copy, so it stays valid because the vector is
  // static; with a plain local it would dangle on return. The vector is const, so its rows don't
  // move. The address is what tells rows apart, not the function pointer: itemObject24Blast,
  // itemObject26Blast and itemObject22AreaQuery each stand in two rows, since one translation
  // serves two addresses. A map keyed by function would lose one of each pair.
  return table;
}

}  // namespace game
