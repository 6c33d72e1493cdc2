#pragma once
// Breakable objects (process kinds 22 and 32, level-item type 15): static models of the level in a
// ZoneItemSlot and a box on the grid that break when hit. The sub-type (the entry's byte +8) sets
// what breaks them: units run over the light ones, the solid ones answer units as walls, the sturdy
// ones (1 and 6) break only by an area wave, sub-type 3 wears down and shows a damaged model first,
// sub-type 5 breaks its light neighbours with it and sub-type 7 starts a kind-0 process. Sub-type 4
// is kind 32, whose draw handler steps the slot's texture frame. A break frees the record at once.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kBreakableKind = 22, kAnimatedBreakableKind = 32;

// ItemObjectKind22 and ItemObjectKind32: the per-kind words.
namespace breakable {
constexpr uint32_t kSlot = 0x0C;      // ZoneItemSlot
constexpr uint32_t kDebris = 0x10;    // SceneObject of the entry's half +4
constexpr uint32_t kBroken = 0x14;    // SceneObject of half +6, 0 = nothing remains
constexpr uint32_t kDamaged = 0x18;   // SceneObject of half +0x0A, 0 = none
constexpr uint32_t kPosition = 0x1C;  // f32 x, y, height
constexpr uint32_t kEntry = 0x28;     // u16 GridEntry index, 0xFFFF = none
constexpr uint32_t kHeading = 0x2A;   // u16
constexpr uint32_t kZone = 0x2C;      // byte
constexpr uint32_t kSturdy = 0x2D;    // byte: 1 for sub-types 1 and 6
constexpr uint32_t kEffect = 0x2E;    // byte: 0 smoke puffs, e >= 1 areaBlast e
constexpr uint32_t kSubType = 0x2F;   // byte
constexpr uint32_t kStrength = 0x30;  // s32, 150 at spawn (sub-type 3)
constexpr uint32_t kFrames = 0x34;    // byte: texture frames, at least 1
constexpr int32_t kFullStrength = 150, kDamagedBelow = 75;
// Sub-types.
constexpr uint8_t kSturdyLight = 1, kSolid = 2, kWearing = 3, kAnimated = 4, kChain = 5, kSturdySolid = 6,
                  kStarter = 7;
}  // namespace breakable

// Read-only floats: the height range of the blast point, the base height and height range of the
// smoke puffs.
constexpr uint32_t kBreakableBlastRange = 0x800764F0;
constexpr uint32_t kBreakableSmokeBase = 0x800764F4, kBreakableSmokeRange = 0x800764F8;

void spawnItemType15(uint8_t* rdram, quorl_context* ctx);                 // 0x800EAC30
void itemObject32Draw(uint8_t* rdram, quorl_context* ctx);                // 0x800EAE58
void breakOverlappingItemObjects22(uint8_t* rdram, quorl_context* ctx);   // 0x800EAEB4
void breakItemObject22(uint8_t* rdram, quorl_context* ctx);               // 0x800EAF6C
void func_800EB308(uint8_t* rdram, quorl_context* ctx);                   // 0x800EB308
void itemObject22AreaQuery(uint8_t* rdram, quorl_context* ctx);           // 0x800EB3E8, 0x800EE0B0
void itemObject22Blast(uint8_t* rdram, quorl_context* ctx);               // 0x800EB420
void itemObject22Damage(uint8_t* rdram, quorl_context* ctx);              // 0x800EB45C
void func_800EB4FC(uint8_t* rdram, quorl_context* ctx);                   // 0x800EB4FC

}  // namespace game::objects
