#pragma once
// Two-stage buildings (process kind 12, level-item type 3) and the marker items (level-item type
// 31) that stand a player's home spot on one of them.
//
// A kind-12 building is a static model of the level, drawn through its ZoneItemSlot and solid on
// the grid, that falls twice: a flash, debris, smoke, a push on what stands in it and a morph into
// its damaged model, which stands again with fresh hit points; then a second fall into remains that
// stay in the slot once the process ends. As a marker's base it shows the marker's label, draws the
// base model in the player's colour, takes deliveries and outlives its second fall (state 7).
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

constexpr int32_t kTwoStageBuildingKind = 12;

// ItemObjectKind12: the per-kind words of a kind-12 ProcessRecord.
namespace two_stage {
constexpr uint32_t kFlags = 0x0A;         // byte: bit 0 overlay shown, bit 1 small, bit 2 wide footprint
constexpr uint32_t kPlainParts = 0x0B;    // byte: standing parts without the marker command
constexpr uint32_t kPosition = 0x0C;      // f32 x, y, height
constexpr uint32_t kHeading = 0x18;       // u16
constexpr uint32_t kZone = 0x1A;          // byte
constexpr uint32_t kHitPoints = 0x1B;     // s8, 15 at spawn and after the first sinking
constexpr uint32_t kFirstMorphA = 0x1C;   // SceneObjects of the entry's halves +4 .. +0x10
constexpr uint32_t kDamaged = 0x20;
constexpr uint32_t kSecondMorphA = 0x24;
constexpr uint32_t kSecondMorphB = 0x28;
constexpr uint32_t kRemains = 0x2C;
constexpr uint32_t kFirstDebris = 0x30;
constexpr uint32_t kSecondDebris = 0x34;
constexpr uint32_t kSlot = 0x38;          // ZoneItemSlot
constexpr uint32_t kWeight = 0x3C;        // byte, the morph weight while sinking
constexpr uint32_t kState = 0x3D;         // byte, below
constexpr uint32_t kDamagedHeight = 0x3E;  // byte
constexpr uint32_t kRemainsHeight = 0x3F;  // byte
constexpr uint32_t kEntry = 0x40;         // u16 GridEntry index, 0xFFFF = none
constexpr uint32_t kMarker = 0x42;        // s16 pool index of its marker, -1 = none
constexpr uint8_t kStanding = 0, kFlash1 = 1, kFlash2 = 2, kFirstFall = 3, kFirstSinking = 4, kDamagedStanding = 5,
                  kSecondSinking = 6, kAtRest = 7;
constexpr uint8_t kOverlay = 1, kSmallFootprint = 2, kWideFootprint = 4;
constexpr int8_t kFullHitPoints = 15;
}  // namespace two_stage

void moveMarkedPartsLast(uint8_t* rdram, quorl_context* ctx);       // 0x800DD290: part entry -> unmarked count
void spawnItemObject12(uint8_t* rdram, quorl_context* ctx);         // 0x800DD3A0: spawn arguments -> record
void itemObject12RollOverlay(uint8_t* rdram, quorl_context* ctx);   // 0x800DD6F4
void itemObject12TouchOverlaps(uint8_t* rdram, quorl_context* ctx);  // 0x800DD75C
void func_800DD82C(uint8_t* rdram, quorl_context* ctx);             // 0x800DD82C, update
void func_800DDF04(uint8_t* rdram, quorl_context* ctx);             // 0x800DDF04, draw
void itemObject12NotifyMarker(uint8_t* rdram, quorl_context* ctx);  // 0x800DE2FC
void func_800DE374(uint8_t* rdram, quorl_context* ctx);             // 0x800DE374, contact
void itemObject12AreaQuery(uint8_t* rdram, quorl_context* ctx);     // 0x800DE4DC
void itemObject12Blast(uint8_t* rdram, quorl_context* ctx);         // 0x800DE52C
void itemObject12Damage(uint8_t* rdram, quorl_context* ctx);        // 0x800DE748
void itemObject12Message(uint8_t* rdram, quorl_context* ctx);       // 0x800DE7E8, message
void spawnItemType31(uint8_t* rdram, quorl_context* ctx);           // 0x800E80F4: spawn arguments

}  // namespace game::weapons
