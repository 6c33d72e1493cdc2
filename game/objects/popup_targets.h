#pragma once
// Pop-up targets (process kind 27) of level-item type 28.
//
// A target sinks into the ground, waits, rises, waits and sinks again while it lives, and bobs
// while it is drawn. It has 60 hit points that the missiles, shells, trail projectiles and instant
// shots take off; the hit that destroys it gives its attacker 2,000 points, and the destroyed target
// sinks away and is removed. In the battle modes it carries a kind-16 gun of player 2, which asks
// it for its pose with message 1 and is detached when the target is destroyed.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kPopupTargetKind = 27;

// ItemObjectKind27: the per-kind words of the record.
namespace popup_target {
constexpr uint32_t kTop = 0x0A;        // s16: top of the part box of the second part
constexpr uint32_t kEntry = 0x0C;      // u16 GridEntry of the registered part, 0xFFFF = none
constexpr uint32_t kOffset = 0x10;     // f32 height offset: 0 fully up, negative sunk
constexpr uint32_t kState = 0x14;      // s32, below
constexpr uint32_t kStamp = 0x18;      // s32 frame stamp of the waits
constexpr uint32_t kSlot = 0x1C;       // its ZoneItemSlot, 0 = none
constexpr uint32_t kParts = 0x20;      // SceneObjects of the first, second and destroyed parts
constexpr uint32_t kHitPoints = 0x2C;  // s32
constexpr uint32_t kGun = 0x30;        // the kind-16 ProcessRecord, 0 = none
constexpr uint32_t kPosition = 0x34;   // f32 x, y, then the drawn height
constexpr uint32_t kDrawnHeight = 0x3C;
constexpr uint32_t kHeading = 0x40;    // u16
constexpr uint32_t kZone = 0x42;       // byte

constexpr int32_t kSinking = 0, kDown = 1, kRising = 2, kUp = 3, kDestroyed = 4;
constexpr int32_t kFullHitPoints = 60;
constexpr int32_t kLongAgo = -1000;
constexpr int32_t kWaitFrames = 120, kWaitJitter = 60;
constexpr int32_t kDownDepth = 50, kGoneDepth = 150;  // below the top
constexpr int32_t kScore = 2000;
constexpr uint32_t kPoseCode = 1;

// Game data.
constexpr uint32_t kGunPosition = 0x80077050;  // 12 bytes handed to the gun
constexpr uint32_t kSinkStep = 0x80077074, kRiseStep = 0x80077078, kGoneStep = 0x8007707C;
constexpr uint32_t kMatrixTemplate = 0x80077080;  // MatrixF and its cache word, 68 bytes
constexpr uint32_t kBobAmplitude = 0x800770C4;
}  // namespace popup_target

void spawnItemType28(uint8_t* rdram, quorl_context* ctx);      // 0x800F2BC0
void func_800F2DB4(uint8_t* rdram, quorl_context* ctx);        // 0x800F2DB4, the update
void itemObject27Draw(uint8_t* rdram, quorl_context* ctx);     // 0x800F3098
void itemObject27Anchor(uint8_t* rdram, quorl_context* ctx);   // 0x800F3208: a0 record, a3 reply
void itemObject27Hit(uint8_t* rdram, quorl_context* ctx);      // 0x800F3264: a0 record, a1 sender, a2 data, a3 reply
void itemObject27Message(uint8_t* rdram, quorl_context* ctx);  // 0x800F32EC

}  // namespace game::objects
