#pragma once
// Toppling level objects (process kind 15, level-item type 4): a tall standing part kept in a
// ZoneItemSlot with a thin box on the collision grid. A unit or kind-28 object touching it, a grid
// broadcast or an area wave topples it: bursts and a cue, the box released, and a fall in eight
// updates in the direction of the push, during which the object draws the falling part itself and
// leans on an obstacle that its segment casts meet. Lying flat, it hands the fallen part and a new
// transform to its slot, strikes the grid around its tip and ends. A kind-35 contact marks a
// standing object instead. A standing part with three or more texture images animates them.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

constexpr int32_t kTopplingKind = 15;

// ItemObjectKind15: the per-kind words.
namespace toppling {
constexpr uint32_t kEntry = 0x0A;        // u16 GridEntry of the standing box
constexpr uint32_t kSlot = 0x0C;         // ZoneItemSlot, 0 when none was given
constexpr uint32_t kMarked = 0x10;       // LevelPartEntry of the marked part, also drawn while falling
constexpr uint32_t kFallen = 0x14;       // LevelPartEntry handed to the slot at the end
constexpr uint32_t kBurst = 0x18;        // LevelPartEntry of the bursts, 0 = none
constexpr uint32_t kMarkModel = 0x1C;    // LevelPartEntry of the mark model, 0 = none
constexpr uint32_t kHeight = 0x20;       // f32 top of the standing part
constexpr uint32_t kPosition = 0x24;     // f32 x, y, height
constexpr uint32_t kHeading = 0x30;      // u16 placement heading
constexpr uint32_t kFallHeading = 0x32;  // u16
constexpr uint32_t kFallAngle = 0x34;    // u16: 0 standing, 1 at the topple, above 0x3FFF flat
constexpr uint32_t kZone = 0x36;         // byte
constexpr uint32_t kSwing = 0x37;        // byte: 0 not chosen, 1 +0x400 per hit, 2 -0x400 per hit
constexpr uint32_t kState = 0x38;        // byte
constexpr uint32_t kFrames = 0x39;       // byte: texture frames of the standing part, 0 = none
constexpr uint8_t kStanding = 0, kMarkedState = 1, kFalling = 2;
constexpr uint32_t kStandingAnswer = 11;
}  // namespace toppling

// Game data of the lean on an obstacle.
namespace toppling_data {
constexpr uint32_t kFactorXPositive = 0x80075C40, kFactorXOther = 0x80075C44;
constexpr uint32_t kFactorYPositive = 0x80075C48, kFactorYOther = 0x80075C50;
constexpr uint32_t kDivisorPositive = 0x80075C4C, kDivisorOther = 0x80075C54;
}  // namespace toppling_data

void itemObject15Update(uint8_t* rdram, quorl_context* ctx);     // 0x800E1BB0
void toppleItemObject15(uint8_t* rdram, quorl_context* ctx);     // 0x800E2018
void itemObject15Draw(uint8_t* rdram, quorl_context* ctx);       // 0x800E21A0
void spawnItemType4(uint8_t* rdram, quorl_context* ctx);         // 0x800E2308
void itemObject15Contact(uint8_t* rdram, quorl_context* ctx);    // 0x800E2520
void itemObject15AreaQuery(uint8_t* rdram, quorl_context* ctx);  // 0x800E25CC
void itemObject15Blast(uint8_t* rdram, quorl_context* ctx);      // 0x800E2610 and 0x800E265C
void itemObject15Message(uint8_t* rdram, quorl_context* ctx);    // 0x800E26A8

}  // namespace game::weapons
