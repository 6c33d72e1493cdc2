#pragma once
// The services of the effects, projectiles, particles, map and random items, the level-item spawn
// dispatcher, unit generators, armed objects and counted objects that other game subsystems call,
// with their register conventions (game/contract.h).
//
// Shared beside this contract, with the world objects of game/objects, which are effect and
// level-item processes too: effect_definitions.h, effect_spawner.h and effect_support.h (what the
// effect processes share), level_items.h and level_item_support.h (what every level-item spawner
// shares), breakables.h (what the breakable kinds share), counted_objects.h (the counted objects
// the goal zones take in) and projectile_hits.h (the hit protocol of projectiles and shots). The
// folder's other headers are its own.
#include <cstdint>

#include "game/contract.h"
#include "game/weapons/effect_definitions.h"

namespace game::weapons {

// ---- services -----------------------------------------------------------------------------------
// func_800A5BD8, the effect spawner: a0 position address (x, y, height; copied, not kept), a1
// angle (Angle16, low 16 bits), a2 zone (low byte), a3 scale (f32 bits; 1.0 at most call sites),
// sp+0x10 EffectDefinition address (game/weapons/effect_definitions.h), sp+0x14 extra -> none.
// Every caller passes all six. The extra by effect kind: 1 the sequence's default sub-effect extra;
// 2 the address of an end point (three floats) or 0; 4 its low byte the reverse flag; 5 not 0 while
// an area message runs; 10 the address of three base floats (size, height, rise speed); 0 for the
// other kinds. Kinds outside 1..12 do nothing; when the pool has no record the effect is dropped
// without a random draw.
inline constexpr Service kSpawnEffect{0x800A5BD8, "func_800A5BD8"};
// areaBlast: a0 position address, a1 angle, a2 zone, a3 blast index (areaBlastEffects, 0x80114E94;
// index 3 also starts an area message), sp+0x10 extra -> none
inline constexpr Service kAreaBlast{0x800A60E0, "areaBlast"};
// spawnProjectile37: a0 position address, a1 zone, a2 velocity address (two floats), a3
// acceleration address (two floats), sp+0x10 heading (low halfword), sp+0x14 strength (byte),
// sp+0x18 float size, sp+0x1c type (byte), sp+0x20 object to pass through, sp+0x24 further hit
// parameter (byte), sp+0x28 source word, sp+0x2c float glow growth -> none
inline constexpr Service kSpawnProjectile37{0x800D5C80, "spawnProjectile37"};
// spawnPlayerAttached: a0 PlayerRecord -> v0 = the new record, 0 when the pool is full
inline constexpr Service kSpawnPlayerAttached{0x800D6E40, "spawnPlayerAttached"};
// spawnMapItem: a0 unit-type index, a1 position (Vec3 address), a2 zone (byte), a3 heading
// (16-bit), sp+0x10 owner (PlayerRecord address or 0), sp+0x14 GridEntry index to take over or
// 0xFFFF for a new one, sp+0x18 wreck flag (byte) -> v0 record address, 0 when no record could be
// had
inline constexpr Service kSpawnMapItem{0x800D7DE0, "spawnMapItem"};
// initRandomItemWeights: none; called by the process set-up
inline constexpr Service kInitRandomItemWeights{0x800D88F0, "initRandomItemWeights"};
// spawnRandomItem: a0 position (Vec3 address), a1 zone (byte), a2 item index 0..19, or 20 for a
// weighted draw, a3 lifetime in frames (0 or less = no expiry), sp+0x10 barred team (word), sp+0x14
// keep flag (word) -> v0 0 when spawned, -1 otherwise
inline constexpr Service kSpawnRandomItem{0x800D8C60, "spawnRandomItem"};
// startTextureImageProcesses: a0 model record address
inline constexpr Service kStartTextureImageProcesses{0x800D9AE0, "startTextureImageProcesses"};
// emitParticles: one particle (process kind 64; nothing, not even a random draw, when the pool has
// no record): a0 position (Vec3 address), a1 zone (byte), a2 angle A, a3 angle B (16-bit); stack:
// angle C, spin A, spin B, heading (16-bit each), elevation end (exclusive) and start (16-bit,
// distinct), speed (f32 bits), ModelPart address or 0, draw parameter (word), flags, red, green,
// blue (bytes) -> none
inline constexpr Service kEmitParticles{0x800D9D50, "emitParticles"};
// particleBurstOverParts: as particleBurst: a0 model record, a1 position, a2 angle (16-bit), a3
// zone (byte); stack: heading (16-bit), draw parameter (word) -> none
inline constexpr Service kParticleBurstOverParts{0x800DA4F0, "particleBurstOverParts"};
// particleBurstOverPartsTinted: as particleBurstOverParts; stack: heading, draw parameter, red,
// green, blue -> none
inline constexpr Service kParticleBurstOverPartsTinted{0x800DA65C, "particleBurstOverPartsTinted"};
// particleBurst: a0 model record address (its first word is the ModelPartList), a1 position (Vec3
// address), a2 angle (16-bit), a3 zone (byte); stack: draw parameter (word), flags (byte), red,
// green, blue -> none
inline constexpr Service kParticleBurst{0x800DA7D0, "particleBurst"};
// trailParticleBurst: a0 position (Vec3 address), a1 zone (byte), a2 count (s32) -> none; that many
// invisible particles that start the trail effect every frame
inline constexpr Service kTrailParticleBurst{0x800DA984, "trailParticleBurst"};
// spawnProjectile38: a0 position (Vec3 address), a1 zone (byte), a2 velocity (Vec3 address), a3
// heading (16-bit), sp+0x10 strength (byte), sp+0x14 further hit parameter (byte), sp+0x18 object
// to pass through (word), sp+0x1C source word; no result
inline constexpr Service kSpawnProjectile38{0x800DAAE0, "spawnProjectile38"};
// spawnProjectile11: a0 position (Vec3 address), a1 zone (byte), a2 speed (float), a3 heading
// (16-bit), sp+0x10 owner's PlayerRecord address, sp+0x14 strength (byte), sp+0x18 steered (byte, 0
// or not), sp+0x1C address of the first camera point (Vec3), sp+0x20 address of the second camera
// point (Vec3), sp+0x24 object to pass through (word), sp+0x28 shots (byte), sp+0x2C small flag
// (byte) -> v0 the record, 0 when none could be had
inline constexpr Service kSpawnProjectile11{0x800DC3A8, "spawnProjectile11"};
// fireInstantShot: a0 start point address (x, y, height; changed in place), a1 zone (byte), a2
// direction address (x, y, height; a unit vector), a3 heading (16-bit), sp+0x10 shooter's player
// index (byte, 0x7F = none), sp+0x14 impact EffectDefinition address, sp+0x18 strength (word),
// sp+0x1C object to pass through (word), sp+0x20 further hit parameter (byte), sp+0x24 count budget
// (word) -> v0 0 when a shot was made, -1 when no record could be had or the budget is not above 0
inline constexpr Service kFireInstantShot{0x800DC968, "fireInstantShot"};
// spawnItemObject12: the level-item spawn arguments -> v0 the kind-12 record, 0 when none could be
// had; takes the item's ZoneItemSlot (level-item type 3, and the base of type 31)
inline constexpr Service kSpawnItemObject12{0x800DD3A0, "spawnItemObject12"};
// spawnUnitGenerator: a0 position address (x at +0, y at +4), a1 heading, a2 zone, a3 player
// number, sp+0x10 budget, sp+0x14 type mask, sp+0x18 interval, sp+0x1C mode, sp+0x20 request value
// (+0x29), sp+0x24 chain key (the entry address), sp+0x28 pad model, sp+0x2C owning building,
// sp+0x30 limit, sp+0x34 building flag (low halves or bytes of the words as the fields' widths) ->
// v0 the record, 0 when none could be had
inline constexpr Service kSpawnUnitGenerator{0x800DE930, "spawnUnitGenerator"};
// relinkUnitGenerators: no arguments -> none; called once by the game-mode set-up after the level
// is populated
inline constexpr Service kRelinkUnitGenerators{0x800DEDAC, "relinkUnitGenerators"};
// unlinkFromUnitGenerator: a0 a record (any kind) -> none; called by the kind-21 update and message
// handler
inline constexpr Service kUnlinkFromUnitGenerator{0x800DEEDC, "unlinkFromUnitGenerator"};
// placeItemSlot: a0 address of a SceneObject's box (four s16), a1 address of the slot's box
// (ZoneItemSlot +0x40), a2 x, a3 height (float bits), sp+0x10 y (float bits), sp+0x14 heading (low
// half), sp+0x18 the slot (its fixed-point matrix) -> none
inline constexpr Service kPlaceItemSlot{0x800DF0D0, "placeItemSlot"};
// levelItemAllowedWithPlayers: a0 item entry -> v0 1 when it spawns with the current number of
// human players, else 0
inline constexpr Service kLevelItemAllowedWithPlayers{0x800DF33C, "levelItemAllowedWithPlayers"};
// func_800DF3B8, the count pass: a0 item entry, a1 PackageDirectory, a2 package index -> v0 1 when
// the entry will take one ZoneItemSlot, else 0
inline constexpr Service kItemTakesZoneSlot{0x800DF3B8, "func_800DF3B8"};
// allocItemSlot: a0 PackageDirectory, a1 SceneObject (0 = none), a2 position address (x, y,
// height), a3 heading (u16), sp+0x10 zone, sp+0x14 byte for +0x4C, sp+0x18 byte for +0x4D, sp+0x1C
// byte for +0x4E (low bytes of the words) -> v0 the slot, 0 when the zone has no slot left
inline constexpr Service kAllocItemSlot{0x800DF558, "allocItemSlot"};
// itemPartAngleClass: a0 PackageDirectory, a1 package index, a2 part index (u16), a3 flag (byte),
// sp+0x10 placement height (float bits), sp+0x14 zone (low byte) -> v0 class 1, 2, 3, 129, 130 or
// 131
inline constexpr Service kItemPartAngleClass{0x800DF63C, "itemPartAngleClass"};
// levelItemPartEntry: a0 PackageDirectory, a1 package index, a2 part index (u16) -> v0 the part's
// SceneObject, 0 when a2 is 0xFFFF
inline constexpr Service kLevelItemPartEntry{0x800DF758, "levelItemPartEntry"};
// collectItemPartPositions: a0 PackageDirectory, a1 package index, a2 item entry offset (in the
// descriptor's item data area), a3 output address (collected_position records), sp+0x10 maximum
// count -> v0 number of records written
inline constexpr Service kCollectItemPartPositions{0x800DF7A0, "collectItemPartPositions"};
// registerItemParts: a0 PackageDirectory, a1 position address, a2 heading (u16), a3 zone (byte),
// sp+0x10 package index, sp+0x14 part index (low half), sp+0x18 flags word, sp+0x1C owner address
// -> v0 GridEntry index (u16; 0xFFFF when none could be had or the part is 0xFFFF)
inline constexpr Service kRegisterItemParts{0x800DF89C, "registerItemParts"};
// registerItemPartsTall: as registerItemParts, the box's top at 5000
inline constexpr Service kRegisterItemPartsTall{0x800DF988, "registerItemPartsTall"};
// func_800DFA5C, the level-item spawn dispatcher: the level-item spawn arguments
// (game/weapons/level_items.h) -> no result
inline constexpr Service kSpawnLevelItem{0x800DFA5C, "func_800DFA5C"};
// spawnItemType5, spawnItemType4: the level-item spawn arguments -> none; each takes the item's
// ZoneItemSlot
inline constexpr Service kSpawnItemType5{0x800E1540, "spawnItemType5"};
inline constexpr Service kSpawnItemType4{0x800E2308, "spawnItemType4"};
// pickUnitTarget: a0 address of a point (f32 x, y), a1 zone (low byte), a2 TeamRecord address to
// exclude, a3 limit of the squared distance (s32), sp+0x10 unit-type exclusion mask -> v0 the
// chosen UnitRecord, 0 when none
inline constexpr Service kPickUnitTarget{0x800E2810, "pickUnitTarget"};
// spawnArmedObject16: a0 type (low byte), a1 position address (Vec3), a2 base angle (low half), a3
// heading offset (low half), sp+0x10 zone (low byte), sp+0x14 owner player index (low byte),
// sp+0x18 host ProcessRecord (0 = free-standing) -> v0 the record, 0 when none was made
inline constexpr Service kSpawnArmedObject16{0x800E2AEC, "spawnArmedObject16"};
// fireProjectile37: a0 record, a1 world position address, a2 world heading (low half), a3 zone (low
// byte) -> no result
inline constexpr Service kFireProjectile37{0x800E2F9C, "fireProjectile37"};
// damageObject: a0 record, a1 strength (s32), a2 attacker's PlayerRecord address (0 = none) -> no
// result
inline constexpr Service kDamageObject{0x800E4530, "damageObject"};
// armedObjectCapture: a0 record, a1 world position address, a2 zone (low byte), a3 not read,
// sp+0x10 source player index, sp+0x14 squared distance (s32), sp+0x18 squared radius (s32) -> no
// result
inline constexpr Service kArmedObjectCapture{0x800E462C, "armedObjectCapture"};
// isArmedObjectOf: a0 record, a1 host ProcessRecord -> v0 1 or 0
inline constexpr Service kIsArmedObjectOf{0x800E4ECC, "isArmedObjectOf"};
// detachArmedObject: a0 record, a1 host ProcessRecord -> v0 1 or 0
inline constexpr Service kDetachArmedObject{0x800E4F00, "detachArmedObject"};
// spawnProjectile41: a0 armed-object type (low byte), a1 position address (Vec3), a2 heading (low
// half), a3 zone (low byte), sp+0x10 owner player index (low byte) -> v0: type 1: the armed
// object's record or 0; other types: 1 when a kind-41 process was made, 0 otherwise
inline constexpr Service kSpawnProjectile41{0x800E4F3C, "spawnProjectile41"};
// reclaimGridEntryKind16: no arguments -> v0 1 when an entry was freed, 0 otherwise
inline constexpr Service kReclaimGridEntryKind16{0x800E562C, "reclaimGridEntryKind16"};
// spawnItemType8: the level-item spawn arguments -> none
inline constexpr Service kSpawnItemType8{0x800E56D0, "spawnItemType8"};
// spawnItemType20: the level-item spawn arguments -> none
inline constexpr Service kSpawnItemType20{0x800E6E5C, "spawnItemType20"};
// placeCountedObjects: none -> none
inline constexpr Service kPlaceCountedObjects{0x800E713C, "placeCountedObjects"};
// dropCarriedObjects: a0 unit -> none
inline constexpr Service kDropCarriedObjects{0x800E75F4, "dropCarriedObjects"};
// drawUnitOverlayEffect: a0 first object of the chain (0 = none), a1 address of the centre (3
// floats), a2 zone, a3 base angle (Angle16), sp+0x10 view mask (low byte) -> none
inline constexpr Service kDrawUnitOverlayEffect{0x800E7768, "drawUnitOverlayEffect"};
// tallyCountedObjectsByPlayer: none -> none
inline constexpr Service kTallyCountedObjectsByPlayer{0x800E7E24, "tallyCountedObjectsByPlayer"};
// countCountedObjects: none -> none
inline constexpr Service kCountCountedObjects{0x800E7EE0, "countCountedObjects"};
// levelItemSlotActive: a0 level slot index -> v0 1 or 0
inline constexpr Service kLevelItemSlotActive{0x800E8090, "levelItemSlotActive"};
// spawnItemType31: the level-item spawn arguments -> none; its base (spawnItemObject12) takes one
// ZoneItemSlot when levelItemSlotActive(entry byte +1) answers 1
inline constexpr Service kSpawnItemType31{0x800E80F4, "spawnItemType31"};
// countChainedProcesses: a0 holder -> v0 number of objects in its chain (16-bit)
inline constexpr Service kCountChainedProcesses{0x800E8358, "countChainedProcesses"};

// Every service above.
inline constexpr Service kServices[] = {
    kSpawnEffect, kAreaBlast, kSpawnProjectile37, kSpawnPlayerAttached, kSpawnMapItem,
    kInitRandomItemWeights, kSpawnRandomItem, kStartTextureImageProcesses, kEmitParticles,
    kParticleBurstOverParts, kParticleBurstOverPartsTinted, kParticleBurst, kTrailParticleBurst,
    kSpawnProjectile38, kSpawnProjectile11, kFireInstantShot, kSpawnItemObject12, kSpawnUnitGenerator,
    kRelinkUnitGenerators, kUnlinkFromUnitGenerator, kPlaceItemSlot, kLevelItemAllowedWithPlayers,
    kItemTakesZoneSlot, kAllocItemSlot, kItemPartAngleClass, kLevelItemPartEntry,
    kCollectItemPartPositions, kRegisterItemParts, kRegisterItemPartsTall, kSpawnLevelItem,
    kSpawnItemType5, kSpawnItemType4, kPickUnitTarget, kSpawnArmedObject16, kFireProjectile37,
    kDamageObject, kArmedObjectCapture, kIsArmedObjectOf, kDetachArmedObject, kSpawnProjectile41,
    kReclaimGridEntryKind16, kSpawnItemType8, kSpawnItemType20, kPlaceCountedObjects,
    kDropCarriedObjects, kDrawUnitOverlayEffect, kTallyCountedObjectsByPlayer, kCountCountedObjects,
    kLevelItemSlotActive, kSpawnItemType31, kCountChainedProcesses,
};

// ---- records read across subsystems ------------------------------------------------------------

// The box of a level item's part: the package's object entry of the part (the PackageDescriptor's
// +0x14 array, game/scene/contract.h). s16 values relative to the placement: x and y before the
// heading turns them, heights above the placement's height.
namespace part_box {
constexpr uint32_t kMinX = 4, kBottom = 6, kMinY = 8, kMaxX = 10, kTop = 12, kMaxY = 14;
}  // namespace part_box

// A record of collectItemPartPositions: floats x and y, the heading, the zone; byte +11 is not
// written.
namespace collected_position {
constexpr uint32_t kBytes = 12;
constexpr uint32_t kX = 0, kY = 4, kHeading = 8, kZone = 10;
}  // namespace collected_position

}  // namespace game::weapons
