#pragma once
// Model references by id and the fixed shooters (process kind 33).
//
// A model-reference id 0..11 names a pair of display-list words: one of four fixed words of the
// game data (A0..A3) and one of three words taken from the level's models 251..253 (B0..B2), so
// that the twelve ids are the twelve combinations. The level start fills the three level words.
//
// A shooter (level-item type 41) fires an instant shot every 40 to 79 frames, from frame 40 of the
// match on, at a random point around the first unit of player 0 or 1. Message 2 ends it.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kShooterKind = 33;

constexpr uint32_t kBaseModelRefs = 0x80125EA0;   // A0..A3, words of the game data
constexpr uint32_t kLevelModelRefs = 0x80125EB0;  // B0..B2
constexpr uint32_t kFirstLevelRefModel = 251;     // B k comes from modelTable slot 251 + k
constexpr uint32_t kModelRefCount = 12;

// ItemObjectKind33: the per-kind words of a shooter.
namespace shooter {
constexpr uint32_t kPosition = 0x0C;  // f32 x, y, height: the shots' start point
constexpr uint32_t kZone = 0x18;      // byte
constexpr uint32_t kEnded = 0x19;     // byte: 1 after message 2
constexpr uint32_t kNextShot = 0x1C;  // s32: the frame after which the next shot is due
constexpr int32_t kFirstShot = 40;
constexpr uint32_t kEndCode = 2;
}  // namespace shooter

// Read-only data of the game.
constexpr uint32_t kPointsRangeLimit = 0x80077450;   // f32, squared
constexpr uint32_t kUnitPartDrawLimit = 0x80077488;  // f32, squared
constexpr uint32_t kShooterScatterFactor = 0x80077490;
constexpr uint32_t kShooterScatter = 0x80077494;
constexpr uint32_t kShooterAimHeight = 0x80077498;
constexpr uint32_t kShooterImpact = 0x801155EC;      // EffectDefinition of the shots

void pointsWithinRange(uint8_t* rdram, quorl_context* ctx);    // 0x800F80A0
void func_800F80E8(uint8_t* rdram, quorl_context* ctx);        // 0x800F80E8
void initLevelModelRefs(uint8_t* rdram, quorl_context* ctx);   // 0x800F8208
void drawUnitPartModel(uint8_t* rdram, quorl_context* ctx);    // 0x800F8264
void itemObject33Update(uint8_t* rdram, quorl_context* ctx);   // 0x800F83C0
void itemObject33Message(uint8_t* rdram, quorl_context* ctx);  // 0x800F85D8
void spawnItemType41(uint8_t* rdram, quorl_context* ctx);      // 0x800F85F0

}  // namespace game::objects
