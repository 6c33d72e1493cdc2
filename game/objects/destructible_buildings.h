#pragma once
// Destructible buildings (process kind 21, level-item type 21): static models of the level that
// flash, fall, sink into their ruin and may count for the objective or own a unit generator.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kBuildingKind = 21;

// ItemObjectKind21: the per-kind words of a kind-21 ProcessRecord.
namespace building {
constexpr uint32_t kPosition = 0x0C;    // f32 x, y, height
constexpr uint32_t kHeading = 0x18;     // u16
constexpr uint32_t kZone = 0x1A;        // byte
constexpr uint32_t kHitPoints = 0x1B;   // s8, 15 at spawn
constexpr uint32_t kModelA = 0x1C;      // SceneObjects: the two morph models, the ruin, the debris
constexpr uint32_t kModelB = 0x20;
constexpr uint32_t kRuin = 0x24;
constexpr uint32_t kDebris = 0x28;
constexpr uint32_t kSlot = 0x2C;        // ZoneItemSlot
constexpr uint32_t kGenerator = 0x30;   // its kind-13 record, 0 = none
constexpr uint32_t kWeight = 0x34;      // byte, the morph weight while sinking
constexpr uint32_t kState = 0x35;       // byte, below
constexpr uint32_t kRuinHeight = 0x36;  // byte
constexpr uint32_t kVariant = 0x37;     // byte, below
constexpr uint32_t kEntry = 0x38;       // u16 GridEntry index, 0xFFFF = none
constexpr uint32_t kImages = 0x3A;      // byte: texture images of the standing model (variant 3), else 0
constexpr uint8_t kStanding = 0, kHit1 = 1, kHit2 = 2, kFalling = 3, kSinking = 4;
constexpr uint8_t kPlain = 0, kAnnounced = 1, kCounted = 2, kAnimated = 3;
constexpr int8_t kFullHitPoints = 15;
}  // namespace building

void spawnItemType21(uint8_t* rdram, quorl_context* ctx);            // 0x800E9E80
void itemObject21TouchOverlaps(uint8_t* rdram, quorl_context* ctx);  // 0x800EA14C
void func_800EA224(uint8_t* rdram, quorl_context* ctx);              // 0x800EA224, update
void func_800EA714(uint8_t* rdram, quorl_context* ctx);              // 0x800EA714, draw
void func_800EA8F4(uint8_t* rdram, quorl_context* ctx);              // 0x800EA8F4, contact
void itemObject21AreaQuery(uint8_t* rdram, quorl_context* ctx);      // 0x800EA964
void itemObject21Blast(uint8_t* rdram, quorl_context* ctx);          // 0x800EA9C0
void itemObject21Damage(uint8_t* rdram, quorl_context* ctx);         // 0x800EAA68
void func_800EAA7C(uint8_t* rdram, quorl_context* ctx);              // 0x800EAA7C, message

}  // namespace game::objects
