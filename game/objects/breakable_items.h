#pragma once
// Breakable items (process kinds 24 and 25, level-item type 10) and shattering items (process kind
// 26, level-item type 24): scenery in a ZoneItemSlot and a box on the grid.
//
// A breakable item has 50 hit points that projectiles wear down; objects of kinds 12 and 21, grid
// broadcasts and area waves break it at once. It bursts into the parts of its burst model, its slot
// shows the broken part or nothing, and it either stays as a low wreck box or releases its box and
// ends. Kind 25 steps the slot's texture frame in its draw handler.
//
// A shattering item draws itself. Any contact of a unit or a projectile, any broadcast or wave
// shatters it (a burst and a sound); on its next update it hands its place to its slot, which
// draws the broken part from then on, leaves its box as an owner-less obstacle and ends.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kBreakableItemKind = 24, kAnimatedItemKind = 25, kShatteringItemKind = 26;

// ItemObjectKind24 and ItemObjectKind25: the per-kind words.
namespace breakable_item {
constexpr uint32_t kSlot = 0x0C;       // ZoneItemSlot
constexpr uint32_t kBurst = 0x10;      // SceneObject of the entry's half +4, 0 = none
constexpr uint32_t kBroken = 0x14;     // SceneObject of half +6, 0 = none
constexpr uint32_t kPosition = 0x18;   // f32 x, y, height
constexpr uint32_t kHitPoints = 0x24;  // s32, 50 at spawn
constexpr uint32_t kEntry = 0x28;      // u16 GridEntry index, 0xFFFF = none
constexpr uint32_t kHeading = 0x2A;    // u16
constexpr uint32_t kZone = 0x2C;       // byte
constexpr uint32_t kBrokenFlag = 0x2D;  // byte
constexpr uint32_t kWreck = 0x2E;      // byte: the box stays when it breaks
constexpr uint32_t kFrames = 0x2F;     // byte: texture frames of kind 25, 0 for kind 24
constexpr int32_t kFullHitPoints = 50;
}  // namespace breakable_item

// ItemObjectKind26: the per-kind words.
namespace shattering_item {
constexpr uint32_t kSlot = 0x0C;       // ZoneItemSlot
constexpr uint32_t kIntact = 0x10;     // SceneObject of the entry's half +2
constexpr uint32_t kBurst = 0x14;      // SceneObject of half +6
constexpr uint32_t kBroken = 0x18;     // SceneObject of half +4
constexpr uint32_t kPosition = 0x1C;   // f32 x, y, height
constexpr uint32_t kEntry = 0x28;      // u16 GridEntry index, 0xFFFF = none
constexpr uint32_t kHeading = 0x2A;    // u16
constexpr uint32_t kZone = 0x2C;       // byte
constexpr uint32_t kFrame = 0x2D;      // byte: the texture frame, kAnimated = frameCounter's
constexpr uint32_t kFrames = 0x2E;     // byte: texture frames, at least 1
constexpr uint32_t kShattered = 0x2F;  // byte
constexpr uint32_t kWreckTop = 0x30;   // u32: the box's top offset once shattered
constexpr uint8_t kAnimated = 0xFE, kRandomFrame = 0xFF;
}  // namespace shattering_item

// Kind 26's draw: the MatrixF template with its cache word (68 bytes).
constexpr uint32_t kShatteringMatrixTemplate = 0x800769C0;

void spawnItemType10(uint8_t* rdram, quorl_context* ctx);      // 0x800ED320
void destroyItemObject24(uint8_t* rdram, quorl_context* ctx);  // 0x800ED4F4
void itemObject25Draw(uint8_t* rdram, quorl_context* ctx);     // 0x800ED63C
void func_800ED698(uint8_t* rdram, quorl_context* ctx);        // 0x800ED698
void itemObject24AreaQuery(uint8_t* rdram, quorl_context* ctx);  // 0x800ED730
void itemObject24Blast(uint8_t* rdram, quorl_context* ctx);    // 0x800ED774, 0x800ED7BC
void func_800ED804(uint8_t* rdram, quorl_context* ctx);        // 0x800ED804

void spawnItemType23(uint8_t* rdram, quorl_context* ctx);      // 0x800ED990
void shatterItemObject26(uint8_t* rdram, quorl_context* ctx);  // 0x800EDC00
void itemObject26Update(uint8_t* rdram, quorl_context* ctx);   // 0x800EDCEC
void itemObject26Draw(uint8_t* rdram, quorl_context* ctx);     // 0x800EDDCC
void func_800EDF14(uint8_t* rdram, quorl_context* ctx);        // 0x800EDF14
void itemObject26Blast(uint8_t* rdram, quorl_context* ctx);    // 0x800EE0E8, 0x800EE1B8
void itemObject26Message(uint8_t* rdram, quorl_context* ctx);  // 0x800EE288

}  // namespace game::objects
