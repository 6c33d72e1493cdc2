/*
 * Builds the table that ties addresses of the game's own routines to the C++ functions that do
 * their work, and hands it out as a read-only span. A call by address finds its function through
 * such rows, so a constant that names an address has to agree with the row: kSpawnFragmentShot in
 * instant_shots.cpp is 0x800DD0D8, which leads here to weapons::spawnProjectile39. The functions
 * listed share one signature, so they take the emulated memory and the register context, and
 * arguments and results travel through those two. No listed function runs here; the work is done
 * once, on the first call, when the table is built.
 */
#include "game/functions.h"
#include "game/weapons/armed_objects.h"
#include "game/weapons/counted_objects.h"
#include "game/weapons/curves.h"
#include "game/weapons/breakables.h"
#include "game/weapons/contact_boxes.h"
#include "game/weapons/effect_sequences.h"
#include "game/weapons/effect_spawner.h"
#include "game/weapons/instant_shots.h"
#include "game/weapons/keyframed_effects.h"
#include "game/weapons/unit_generators.h"
#include "game/weapons/level_items.h"
#include "game/weapons/shells.h"
#include "game/weapons/texture_image.h"
#include "game/weapons/light_effects.h"
#include "game/weapons/map_items.h"
#include "game/weapons/missiles.h"
#include "game/weapons/particles.h"
#include "game/weapons/random_items.h"
#include "game/weapons/timed_effects.h"
#include "game/weapons/toppling.h"
#include "game/weapons/trail_projectiles.h"
#include "game/weapons/trail_sparks.h"
#include "game/weapons/two_stage_buildings.h"
#include "game/weapons/unit_chooser.h"

namespace game {

// Translated functions of the game's effects, projectiles, particles, items, the level-item spawner
// and its object kinds, one row each, sorted by address.
std::span<const GameFunction> weapons_functions() {
  // A row is the routine's start address, the function and the routine's length in bytes. The
  // length can be checked against a neighbour: 0x800A3248 + 0x120 = 0x800A3368, the start of the
  // next row. Some lengths are written in decimal: 172 is 0xAC and takes 0x800D6E40 to 0x800D6EEC.
  // Gaps occur too, since 0x800D7D60 + 116 ends at 0x800D7DD4 and the next row starts at
  // 0x800D7DE0. One function may serve two addresses, as itemObject14HitFromPoint and
  // itemObject15Blast do, so a function does not identify its row; the address does.
  static const std::vector<GameFunction> table = {
      {0x800A3248, weapons::spawnTrailSpark, 0x120},
      {0x800A3368, weapons::trailSparkUpdate, 0x1F8},
      {0x800A3560, weapons::trailSparkDraw, 0x1F8},
      {0x800A3758, weapons::spawnTrailSparkSpray, 0x214},
      // The effect spawner, sequences, emitters and keyframed sprites.
      {0x800A2EF0, weapons::flipEffectSide, 0x1C},
      {0x800A2F0C, weapons::spawnEffectSequence, 0xB0},
      {0x800A2FBC, weapons::effectSequenceUpdate, 0x28C},
      {0x800A396C, weapons::spawnEffectEmitter, 0x90},
      {0x800A39FC, weapons::effectEmitterUpdate, 0x16C},
      {0x800A3B68, weapons::spawnTimedModelEffect, 0x124},
      {0x800A3C8C, weapons::spawnRisingPuff, 0x13C},
      {0x800A3DC8, weapons::spawnShockwaveEffect, 0x108},
      {0x800A3ED0, weapons::spawnLightingFlash, 0x5C},
      {0x800A3F2C, weapons::spawnScreenFlash, 0x4C},
      {0x800A3F78, weapons::spawnKeyframedEffect, 0xA0},
      {0x800A4018, weapons::spawnPointLightEffect, 0x80},
      {0x800A4098, weapons::keyframedEffectUpdate, 0x34},
      {0x800A40CC, weapons::drawFadeKey, 0x1FC},
      {0x800A42C8, weapons::drawGrowKey, 0x1A0},
      {0x800A4468, weapons::keyframedEffectDraw, 0x314},
      {0x800A5BD8, weapons::func_800A5BD8, 0x508},
      {0x800A60E0, weapons::areaBlast, 0xBC},
      // Timed model effects, light and flash effects.
      {0x800A477C, weapons::pointLightEffectUpdate, 0x1A8},
      {0x800A4924, weapons::timedModelEffectUpdate, 0xAC},
      {0x800A49D0, weapons::risingPuffUpdate, 0xAC},
      {0x800A4A7C, weapons::timedModelEffectDraw, 0x308},
      {0x800A4D84, weapons::risingPuffDraw, 0x2A8},
      {0x800A502C, weapons::lightingFlashUpdate, 0x5E8},
      {0x800A5614, weapons::screenFlashUpdate, 0x130},
      {0x800A5744, weapons::shockwaveEffectUpdate, 0x114},
      {0x800A5858, weapons::shockwaveEffectDraw, 0x380},
      // Flying shells.
      {0x800D5C80, weapons::spawnProjectile37, 0x1AC},
      {0x800D5E2C, weapons::projectile37Update, 0x6DC},
      {0x800D6508, weapons::drawProjectile37Glow, 0x2E8},
      {0x800D67F0, weapons::projectile37Draw, 0x1F0},
      // The unit-type chooser, map items and random items.
      {0x800D6E40, weapons::spawnPlayerAttached, 172},
      {0x800D6EEC, weapons::playerAttachedUpdate, 1624},
      {0x800D7544, weapons::playerAttachedRingAngles, 244},
      {0x800D7638, weapons::playerAttachedDraw, 1724},
      {0x800D7CF4, weapons::playerAttachedTransform, 108},
      {0x800D7D60, weapons::playerAttachedMessage, 116},
      {0x800D7DE0, weapons::spawnMapItem, 624},
      {0x800D8050, weapons::removeMapItem, 56},
      {0x800D8088, weapons::mapItemDraw, 760},
      {0x800D8380, weapons::damageMapItem, 348},
      {0x800D84DC, weapons::func_800D84DC, 408},
      {0x800D8674, weapons::mapItemAreaQuery, 80},
      {0x800D86C4, weapons::mapItemFalloffDamage, 88},
      {0x800D871C, weapons::mapItemDirectDamage, 60},
      {0x800D8758, weapons::func_800D8758, 400},
      {0x800D88F0, weapons::initRandomItemWeights, 80},
      {0x800D8940, weapons::pickRandomItemIndex, 184},
      {0x800D89F8, weapons::pickAllowedItemIndex, 136},
      {0x800D8A80, weapons::randomItemDraw, 480},
      {0x800D8C60, weapons::spawnRandomItem, 712},
      {0x800D8F28, weapons::isOutsideModeRange, 32},
      {0x800D8F48, weapons::randomItemUpdate, 632},
      {0x800D91C0, weapons::randomItemPickUp, 132},
      {0x800D9244, weapons::randomItemMessage, 144},
      // The animated texture image.
      {0x800D92E0, weapons::seedTextureDot, 332},
      {0x800D942C, weapons::advanceTextureDot, 960},
      {0x800D97EC, weapons::textureImageUpdate, 276},
      {0x800D9900, weapons::startTextureImageProcess, 392},
      {0x800D9A88, weapons::startTextureImageFromDisplayList, 88},
      {0x800D9AE0, weapons::startTextureImageProcesses, 104},
      // Particles and bursts.
      {0x800D9B50, weapons::expandVertexBounds, 0xE8},
      {0x800D9C38, weapons::modelPartCentre, 0x118},
      {0x800D9D50, weapons::emitParticles, 0x488},
      {0x800DA1D8, weapons::burstParticleUpdate, 0x168},
      {0x800DA340, weapons::burstParticleDraw, 0x1B0},
      {0x800DA4F0, weapons::particleBurstOverParts, 0x16C},
      {0x800DA65C, weapons::particleBurstOverPartsTinted, 0x174},
      {0x800DA7D0, weapons::particleBurst, 0x1B4},
      {0x800DA984, weapons::trailParticleBurst, 0x15C},
      // Trailed projectiles and steerable missiles.
      {0x800DAAE0, weapons::spawnProjectile38, 0x154},
      {0x800DAC34, weapons::projectile38Update, 0x57C},
      {0x800DB1B0, weapons::drawTrailSegment, 0x338},
      {0x800DB4E8, weapons::projectile38Draw, 0x200},
      {0x800DB6F0, weapons::maxFlightPitch, 0xB4},
      {0x800DB7A4, weapons::minFlightPitch, 0xAC},
      {0x800DB850, weapons::func_800DB850, 0x9C4},
      {0x800DC214, weapons::projectile11Draw, 0x194},
      {0x800DC3A8, weapons::spawnProjectile11, 0x28C},
      {0x800DC634, weapons::projectile11Transform, 0xB8},
      {0x800DC6EC, weapons::projectile11Message, 0xB8},
      // Instant shots, their fragments and tracers.
      {0x800DC7B0, weapons::shotTracerUpdate, 0x54},
      {0x800DC804, weapons::shotTracerDraw, 0x164},
      {0x800DC968, weapons::fireInstantShot, 0x770},
      {0x800DD0D8, weapons::spawnProjectile39, 0xE8},
      {0x800DD1C0, weapons::projectile39Update, 0xD0},
      // Level items: the shared slot, part and grid routines, the count pass and the dispatcher.
      {0x800DF0D0, weapons::placeItemSlot, 620},
      {0x800DF33C, weapons::levelItemAllowedWithPlayers, 124},
      {0x800DF3B8, weapons::func_800DF3B8, 416},
      {0x800DF558, weapons::allocItemSlot, 228},
      {0x800DF63C, weapons::itemPartAngleClass, 284},
      {0x800DF758, weapons::levelItemPartEntry, 72},
      {0x800DF7A0, weapons::collectItemPartPositions, 252},
      {0x800DF89C, weapons::registerItemParts, 236},
      {0x800DF988, weapons::registerItemPartsTall, 212},
      {0x800DFA5C, weapons::func_800DFA5C, 6884},
      // Counted objects and their markers: records, spawners, slots, chains, set-up counts, the
      // kind-7 handlers, carrying and delivery.
      {0x800E64F0, weapons::chooseCountedObjectModel, 80},
      {0x800E6540, weapons::spawnCountedObject, 360},
      {0x800E66A8, weapons::returnCountedObjectToMarker, 532},
      {0x800E68BC, weapons::updateCountedObject, 584},
      {0x800E6B04, weapons::drawCountedObject, 244},
      {0x800E6BF8, weapons::dropCountedObjectAt, 236},
      {0x800E6CE4, weapons::spawnLooseCountedObject, 376},
      {0x800E6E5C, weapons::spawnItemType20, 736},
      {0x800E713C, weapons::placeCountedObjects, 628},
      {0x800E73B0, weapons::takeCountedObject, 492},
      {0x800E759C, weapons::releaseCarriedObjects, 88},
      {0x800E75F4, weapons::dropCarriedObjects, 372},
      {0x800E7768, weapons::drawUnitOverlayEffect, 512},
      {0x800E7968, weapons::flagPlayersForCountedObject, 168},
      {0x800E7A10, weapons::touchCountedObject, 1000},
      {0x800E7DF8, weapons::countedObjectMessage, 44},
      {0x800E7E24, weapons::tallyCountedObjectsByPlayer, 188},
      {0x800E7EE0, weapons::countCountedObjects, 124},
      {0x800E7F60, weapons::layoutPlacedObjects, 236},
      {0x800E804C, weapons::markerModeTest, 68},
      {0x800E8090, weapons::levelItemSlotActive, 100},
      {0x800E82AC, weapons::deliverCarriedObjects, 108},
      {0x800E8318, weapons::unlinkChainedProcess, 64},
      {0x800E8358, weapons::countChainedProcesses, 40},
      // Breakable props (kind 14).
      {0x800E1540, weapons::spawnItemType5, 408},
      {0x800E16D8, weapons::breakItemObject14, 512},
      {0x800E18D8, weapons::func_800E18D8, 168},
      {0x800E1980, weapons::itemObject14AreaQuery, 68},
      {0x800E19C4, weapons::itemObject14HitFromPoint, 68},
      {0x800E1A08, weapons::itemObject14HitFromPoint, 68},
      {0x800E1A4C, weapons::func_800E1A4C, 344},
      // Armed objects (kind 16) and the deploying guns of kind 41.
      {0x800E2810, weapons::pickUnitTarget, 404},
      {0x800E29A4, weapons::isArmedObjectSpotFree, 328},
      {0x800E2AEC, weapons::spawnArmedObject16, 648},
      {0x800E2D74, weapons::armedObjectLineOfSight, 152},
      {0x800E2E0C, weapons::armedObjectPose, 400},
      {0x800E2F9C, weapons::fireProjectile37, 1128},
      {0x800E3404, weapons::armedObjectTargetRange, 92},
      {0x800E3460, weapons::armedObjectUpdate, 2940},
      {0x800E3FDC, weapons::armedObjectDraw, 1260},
      {0x800E44C8, weapons::func_800E44C8, 104},
      {0x800E4530, weapons::damageObject, 252},
      {0x800E462C, weapons::armedObjectCapture, 636},
      {0x800E48A8, weapons::armedObjectAreaQuery, 56},
      {0x800E48E0, weapons::armedObjectWaveHit, 676},
      {0x800E4B84, weapons::armedObjectBlastHit, 540},
      {0x800E4DA0, weapons::func_800E4DA0, 300},
      {0x800E4ECC, weapons::isArmedObjectOf, 52},
      {0x800E4F00, weapons::detachArmedObject, 60},
      {0x800E4F3C, weapons::spawnProjectile41, 552},
      {0x800E5164, weapons::projectile41Update, 132},
      {0x800E51E8, weapons::projectile41Draw, 1092},
      {0x800E562C, weapons::reclaimGridEntryKind16, 164},
      // Toppling level objects (kind 15).
      {0x800E1BB0, weapons::itemObject15Update, 1128},
      {0x800E2018, weapons::toppleItemObject15, 392},
      {0x800E21A0, weapons::itemObject15Draw, 360},
      {0x800E2308, weapons::spawnItemType4, 536},
      {0x800E2520, weapons::itemObject15Contact, 172},
      {0x800E25CC, weapons::itemObject15AreaQuery, 68},
      {0x800E2610, weapons::itemObject15Blast, 76},
      {0x800E265C, weapons::itemObject15Blast, 76},
      {0x800E26A8, weapons::itemObject15Message, 360},
      // Contact boxes (kind 17).
      {0x800E56D0, weapons::spawnItemType8, 308},
      {0x800E5804, weapons::itemObject17Contact, 92},
      {0x800E5860, weapons::itemObject17Message, 100},
      // Subdivided curves (kind 18).
      {0x800E58D0, weapons::curveInteriorPoint, 256},
      {0x800E59D0, weapons::curveFirstPoint, 244},
      {0x800E5AC4, weapons::curveLastPoint, 244},
      {0x800E5BB8, weapons::subdivideCurvePass, 1156},
      {0x800E6040, weapons::spawnObjectKind18, 424},
      {0x800E61E8, weapons::objectKind18Update, 316},
      {0x800E6324, weapons::objectKind18Draw, 456},
      {0x800DE930, weapons::spawnUnitGenerator, 356},
      {0x800DEA94, weapons::decrementGeneratorChain, 44},
      {0x800DEAC0, weapons::removeFromGeneratorChain, 56},
      {0x800DEAF8, weapons::generatorWaitsForPlayerFlag, 36},
      {0x800DEB1C, weapons::unitGeneratorUpdate, 656},
      {0x800DEDAC, weapons::relinkUnitGenerators, 304},
      {0x800DEEDC, weapons::unlinkFromUnitGenerator, 92},
      {0x800DEF38, weapons::unitGeneratorDraw, 396},
      {0x800DD290, weapons::moveMarkedPartsLast, 272},
      {0x800DD3A0, weapons::spawnItemObject12, 852},
      {0x800DD6F4, weapons::itemObject12RollOverlay, 104},
      {0x800DD75C, weapons::itemObject12TouchOverlaps, 208},
      {0x800DD82C, weapons::func_800DD82C, 1752},
      {0x800DDF04, weapons::func_800DDF04, 1016},
      {0x800DE2FC, weapons::itemObject12NotifyMarker, 120},
      {0x800DE374, weapons::func_800DE374, 360},
      {0x800DE4DC, weapons::itemObject12AreaQuery, 80},
      {0x800DE52C, weapons::itemObject12Blast, 540},
      {0x800DE748, weapons::itemObject12Damage, 160},
      {0x800DE7E8, weapons::itemObject12Message, 328},
      {0x800E80F4, weapons::spawnItemType31, 440},
  };
  // The return value converts to a span, which holds a pointer and a count and owns nothing. It
  // stays valid after the return because the vector is a static local, built once on the first
  // call, even with several threads arriving together, and kept until the program exits. Its being
  // const also rules out growth, which could move the rows and leave earlier spans dangling. With
  // an automatic vector the caller would get a span over freed memory.
  return table;
}

}  // namespace game
