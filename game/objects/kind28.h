#pragma once
// Kind-28 objects (level-item type 32): heavy objects that belong to a player, drive forward along
// their heading and stop in front of what blocks the strip ahead. They exist in game modes 4 and
// 10 and in set-up kind 10, where they stay where the level put them. Each player's objects are
// counted; when a player's last one is destroyed every player of that team is out (status 2), and
// at the end of a match every surviving object earns its owner 2,500 points.
//
// They lose hit points to projectiles (message 0), box damage (message 3), area waves (message 5)
// and to the fatal boxes their update meets; at 0 they burst into debris in the owner's colour,
// start a destruction effect and give 1,000 points to the destroyer. Every message 0 that asks for
// a reply is answered 1, so the probes of other kind-28 objects and projectiles find them in their
// way. They draw as a body in the owner's colour, running gear whose texture scrolls with the
// distance driven and one unlit part; body and gear change to their damaged models at half hit
// points.
//
// Owner 0x7F (a level slot without a player) has no PlayerRecord: such an object has no team and
// no colour (0, 0, 0), its notices name no player (0), it is not counted and earns nothing at the
// match end. Only owners 0..4 have a count byte. An object without a grid entry (0xFFFF) makes no
// grid call, answers its own probes as blocked (so it never drives), draws nothing and is reached
// by area waves as if its radius were 0.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kKind28 = 28;

// ItemObjectKind28: the per-kind words of the record (all 68 bytes are asked for).
namespace kind28 {
constexpr uint32_t kEntry = 0x0A;        // u16 GridEntry index, 0xFFFF = none
constexpr uint32_t kPosition = 0x0C;     // f32 x, y, height
constexpr uint32_t kHeading = 0x18;      // u16 Angle16: the object drives along it
constexpr uint32_t kZone = 0x1A;         // byte
constexpr uint32_t kOwner = 0x1B;        // byte: player index 0..3, 0x7F = none
constexpr uint32_t kHitPoints = 0x1C;    // s16
constexpr uint32_t kFullPoints = 0x1E;   // s16
constexpr uint32_t kBody = 0x20;         // LevelPartEntry: body above half hit points
constexpr uint32_t kDebris = 0x24;       // LevelPartEntry: the parts thrown out at destruction
constexpr uint32_t kBodyDamaged = 0x28;  // LevelPartEntry: body at half hit points or less
constexpr uint32_t kGear = 0x2C;         // LevelPartEntry: running gear above half hit points
constexpr uint32_t kGearDamaged = 0x30;  // LevelPartEntry: running gear at half or less
constexpr uint32_t kUnlit = 0x34;        // LevelPartEntry: drawn without the scene lights
constexpr uint32_t kSpeed = 0x38;        // f32 world units per frame step
constexpr uint32_t kTopSpeed = 0x3C;     // f32
constexpr uint32_t kStamp = 0x40;        // s32 frameCounter of the last stop
constexpr uint32_t kColourId = 0x42;     // s16, the stamp's low half: the colour id in set-up kind 10

// kind28OwnerCounts: living objects of owners 0..4, one byte each.
constexpr uint32_t kOwnerCounts = 0x803AD950;
constexpr uint32_t kCountedOwners = 5;
constexpr uint8_t kNoOwner = 0x7F;

// Hit points by game mode, and what the update's own destruction deals.
constexpr int16_t kBattlePoints = 50, kOtherPoints = 250;
constexpr int32_t kFatalDamage = 10000;
constexpr int32_t kDestroyScore = 1000, kSurvivorScore = 2500;
constexpr uint32_t kOutStatus = 2;

// Grid types: what destroys the object, what its probes stop at, what it touches.
constexpr uint32_t kFatalMask = 0x200000, kProbeMask = 0xF4D50F, kTouchMask = 0x10000;
constexpr uint32_t kRegisterFlags = 0x40000;

// A stopped object probes again after more than kRetryFrames frames, this far ahead.
constexpr int32_t kRetryFrames = 90;
constexpr float kRetryReach = 50.0f;

// Floats and blocks of the game's data.
constexpr uint32_t kStartSpeed = 0x8007721C;
constexpr uint32_t kAcceleration = 0x80077220;
constexpr uint32_t kProbeLead = 0x80077224;    // added to the next step's length when probing
constexpr uint32_t kBlockedLoss = 0x80077228;  // speed lost per blocked probe
constexpr uint32_t kReplyTemplate = 0x80077200;  // 28 bytes: prefill of a probe's reply
constexpr uint32_t kMatrixTemplate = 0x8007722C;  // MatrixF and its cache word, 68 bytes
constexpr uint32_t kScrollFactor = 0x80077270;
constexpr uint32_t kDestroyEffect = 0x80115BC8;  // EffectDefinition

// The list head of the kind in the process pool.
constexpr uint32_t kListHead = 0x80224EA0;
}  // namespace kind28

// The update, probes, spawn, reset and score.
void resetKind28State(uint8_t* rdram, quorl_context* ctx);        // 0x800F5270
void spawnItemType32(uint8_t* rdram, quorl_context* ctx);         // 0x800F5298
void itemObject28TouchOthers(uint8_t* rdram, quorl_context* ctx); // 0x800F5470
void itemObject28PathClear(uint8_t* rdram, quorl_context* ctx);   // 0x800F5548
void itemObject28Update(uint8_t* rdram, quorl_context* ctx);      // 0x800F577C
void scoreKind28Objects(uint8_t* rdram, quorl_context* ctx);      // 0x800F6578
// Damage, messages and the draw.
void itemObject28Draw(uint8_t* rdram, quorl_context* ctx);           // 0x800F5B3C
void itemObject28Damage(uint8_t* rdram, quorl_context* ctx);         // 0x800F5E18
void itemObject28Contact(uint8_t* rdram, quorl_context* ctx);        // 0x800F5F10
void itemObject28AreaQuery(uint8_t* rdram, quorl_context* ctx);      // 0x800F6100
void itemObject28FalloffDamage(uint8_t* rdram, quorl_context* ctx);  // 0x800F6144
void itemObject28DirectDamage(uint8_t* rdram, quorl_context* ctx);   // 0x800F6344
void itemObject28Message(uint8_t* rdram, quorl_context* ctx);        // 0x800F64B8

constexpr uint32_t kItemObject28TouchOthers = 0x800F5470;
constexpr uint32_t kItemObject28PathClear = 0x800F5548;
constexpr uint32_t kItemObject28Damage = 0x800F5E18;
constexpr uint32_t kItemObject28Contact = 0x800F5F10;
constexpr uint32_t kItemObject28FalloffDamage = 0x800F6144;
constexpr uint32_t kItemObject28DirectDamage = 0x800F6344;

}  // namespace game::objects
