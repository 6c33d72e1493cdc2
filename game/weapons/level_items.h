#pragma once
// Level items: the routines that turn the item placements of a loaded level into what stands in the
// level, and that every level-item spawner shares.
//
// The records are the package loader's (game/scene/contract.h): the PackageDirectory with one
// PackageDescriptor per package, whose index is the "package index" of the spawn arguments; the
// descriptor's item data area (+0x10) holds the item entries that the placements reach, its
// object entries (+0x14) are the part boxes of the package's parts, and part i of package p is the
// SceneObject at (directory +0x9BA8) + 16 (descriptor p's objects before + i). Each zone has an
// array of ZoneItemSlots (LevelZone +20) that the world draw pass draws from; the directory counts
// the slots each zone needs (+0x9B64 + 4 z, the count pass) and those taken so far (+0x9B7C + 4 z).
//
// The level-item spawn arguments, with which the loader calls the dispatcher and the dispatcher
// calls most spawners: a0 the item entry, a1 the PackageDirectory, a2 the address of the position
// (floats x, y, height), a3 the heading (low half), sp+0x10 the zone (low byte), sp+0x14 the
// package index.
//
// The count pass and the spawn pass must agree entry for entry: every spawner takes exactly one
// ZoneItemSlot (through allocItemSlot) in the case that func_800DF3B8 answers 1 for its entry, and
// none otherwise. allocItemSlot refuses a slot beyond a zone's count (answer 0, nothing written),
// and every caller then writes nothing through it.
//
// Every function taking (rdram, ctx) is a translated game function at its console address
// (game/weapons/contract.h); the helpers below them are for the spawners' own translations.
#include <cstdint>

#include "game/console_call.h"
#include "runtime/quorl.h"

namespace game::weapons {

// ---- the shared routines ----------------------------------------------------------------------
void levelItemPartEntry(uint8_t* rdram, quorl_context* ctx);        // a0 directory, a1 package, a2 part
void allocItemSlot(uint8_t* rdram, quorl_context* ctx);             // -> slot, 0 when refused
void placeItemSlot(uint8_t* rdram, quorl_context* ctx);             // box, slot box, x, height, y, ...
void itemPartAngleClass(uint8_t* rdram, quorl_context* ctx);        // -> 1, 2, 3, 129, 130, 131
void registerItemParts(uint8_t* rdram, quorl_context* ctx);         // -> GridEntry index or 0xFFFF
void registerItemPartsTall(uint8_t* rdram, quorl_context* ctx);     // the same with the top at 5000
void collectItemPartPositions(uint8_t* rdram, quorl_context* ctx);  // -> number of entries written

// ---- the count pass and the spawn dispatcher ---------------------------------------------------
void levelItemAllowedWithPlayers(uint8_t* rdram, quorl_context* ctx);  // a0 entry -> 1 or 0
void func_800DF3B8(uint8_t* rdram, quorl_context* ctx);  // a0 entry, a1 directory, a2 package -> 1 or 0
void func_800DFA5C(uint8_t* rdram, quorl_context* ctx);  // the level-item spawn arguments

namespace level_items {

// The ZoneItemSlot byte values every spawner gives: the view bits of the four views.
constexpr uint8_t kAllViews = 240;
// Zones a level has: allocItemSlot and the dispatcher do nothing for a zone beyond them.
constexpr uint32_t kZones = 6;

// The level-item spawn arguments as a spawner receives them.
struct SpawnArgs {
  uint32_t entry, directory, position, heading, zone, package;
};

// Reads them on entry (before the spawner lowers sp): heading and zone as their low half and byte.
inline SpawnArgs spawn_args(const uint8_t* rdram, const quorl_context* ctx) {
  const uint32_t sp = static_cast<uint32_t>(ctx->gpr[quorl::r_sp]);
  return {quorl::arg_u32(ctx, quorl::r_a0), quorl::arg_u32(ctx, quorl::r_a1), quorl::arg_u32(ctx, quorl::r_a2),
          quorl::arg_u32(ctx, quorl::r_a3) & 0xFFFF, rd32(rdram, sp + 0x10) & 0xFF, rd32(rdram, sp + 0x14)};
}

// Calls the function at `vram` with the spawn arguments (its caller's frame has room for them).
inline void call_spawner(uint8_t* rdram, quorl_context* ctx, uint32_t vram, const SpawnArgs& a) {
  call(rdram, ctx, vram, {a.entry, a.directory, a.position, a.heading}, {a.zone, a.package});
}

// levelItemPartEntry through the function map: the SceneObject of part `part` of the package, 0
// for 0xFFFF.
uint32_t part_entry(uint8_t* rdram, quorl_context* ctx, const SpawnArgs& a, uint32_t part);
// allocItemSlot through the function map at the spawn's position, heading and zone: the slot, 0
// when the zone has no slot left (nothing may then be written through it).
uint32_t take_slot(uint8_t* rdram, quorl_context* ctx, const SpawnArgs& a, uint32_t part_entry, uint8_t mode,
                   uint8_t views, uint8_t height_class);
// registerItemParts through the function map: part `part`'s box at the spawn's position, heading
// and zone, with the flags and owner given; the GridEntry index, 0xFFFF for none.
uint32_t register_parts(uint8_t* rdram, quorl_context* ctx, const SpawnArgs& a, uint32_t part, uint32_t flags,
                        uint32_t owner);

}  // namespace level_items

}  // namespace game::weapons
