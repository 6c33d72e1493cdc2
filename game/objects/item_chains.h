#pragma once
// Moving item chains (process kind 1, level-item type 26): up to six cars (process kind 2) laid end
// to end on a straight track between two marker placements. The chain runs back and forth with
// easing near both ends (mode 0) or one way and restarts (mode 1), moves its cars' grid boxes,
// gives up the boxes of cars outside a window around the track and plays a running sound whose
// level follows its speed. Cars take projectile hits and meet their fate by type when their hit
// points reach 0: dead, destroyed, damaged, or dropping off as a toppling part (kind 49), which
// ends the chain together with all its cars. Destroyed cars set their neighbours off at random.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kItemChainKind = 1, kChainCarKind = 2;

// LevelItemEntry of type 26.
namespace chain_entry {
constexpr uint32_t kMode = 0x01;     // byte
constexpr uint32_t kStart = 0x04;    // item-data offset of the start marker's entry
constexpr uint32_t kEnd = 0x08;      // item-data offset of the end marker's entry
constexpr uint32_t kSpeed = 0x0C;    // u16
constexpr uint32_t kWait = 0x0E;     // u16 frames
constexpr uint32_t kCars = 0x10;     // s32 item-data offset of ChainCarEntry s at +4 s, -1 = none
constexpr uint32_t kMaxCars = 6;
}  // namespace chain_entry

// ChainCarEntry, in the package's item data area.
namespace car_entry {
constexpr uint32_t kBytes = 12;
constexpr uint32_t kType = 0x01, kLength = 0x02, kPart = 0x04, kDamageBurst = 0x06, kDestructionBurst = 0x08,
                   kDamagedPart = 0x0A;
}  // namespace car_entry

// ItemObjectKind1: the per-kind words of the chain.
namespace item_chain {
constexpr uint32_t kStart = 0x0C;        // f32 x, y
constexpr uint32_t kTrackLength = 0x14;  // f32
constexpr uint32_t kHeight = 0x18;       // f32 of the boxes and models
constexpr uint32_t kWindowStart = 0x1C, kWindowEnd = 0x20;  // f32
constexpr uint32_t kHeading = 0x24;      // u16
constexpr uint32_t kZone = 0x26;         // byte
constexpr uint32_t kCarsLength = 0x28;   // f32
constexpr uint32_t kHead = 0x2C;         // f32 head position along the track
constexpr uint32_t kFirstCar = 0x30;     // ItemPartKind2 record, 0 = none
constexpr uint32_t kSpeed = 0x34, kWait = 0x36;  // u16
constexpr uint32_t kStamp = 0x38;        // frameCounter at the last arrival
constexpr uint32_t kMode = 0x3C;         // byte
constexpr uint32_t kState = 0x3D;        // byte
constexpr uint32_t kStep = 0x3E;         // s16
constexpr uint32_t kSound = 0x40;        // SoundHandle, 0 = none
constexpr uint8_t kForward = 0, kBackward = 1, kWaitingAtStart = 2, kWaitingAtEnd = 3;
}  // namespace item_chain

// ItemPartKind2: the per-kind words of a car.
namespace chain_car {
constexpr uint32_t kType = 0x0C;        // s32
constexpr uint32_t kChain = 0x10;       // ItemObjectKind1 record
constexpr uint32_t kNext = 0x14;        // next car, 0 = last
constexpr uint32_t kPosition = 0x18;    // f32 track position of the rear end
constexpr uint32_t kWidth = 0x1C, kLength = 0x1E, kTop = 0x20;  // s16
constexpr uint32_t kEntry = 0x22;       // u16 GridEntry, 0xFFFF = none
constexpr uint32_t kDrawn = 0x24, kDamageBurst = 0x28, kDamagedPart = 0x2C, kDestructionBurst = 0x30;
constexpr uint32_t kHitPoints = 0x34, kSpawnHitPoints = 0x38;  // s32
constexpr uint32_t kDamagedHeight = 0x3C;  // s16
constexpr int32_t kDead = -1, kDestroyed = -100;
}  // namespace chain_car

// Game data read by the chains.
namespace chain_data {
constexpr uint32_t kEaseForward = 0x80076AD0, kEaseStartFactor = 0x80076AD4, kEaseEndFactor = 0x80076AD8;
constexpr uint32_t kEaseBackward = 0x80076ADC, kEaseBackwardFactor = 0x80076AE0, kEaseDivisor = 0x80076AE4;
constexpr uint32_t kForwardMargin = 0x80076AE8, kBackwardThreshold = 0x80076AEC, kRestartMargin = 0x80076AF0;
constexpr uint32_t kSoundPointDivisor = 0x80076AF4, kSilence = 0x80076AF8;  // the latter a double
constexpr uint32_t kNewCueFactor = 0x80076B00, kRunningCueFactor = 0x80076B04;
constexpr uint32_t kDrawMatrixTemplate = 0x80076B24;  // MatrixF and cache word, 68 bytes
constexpr uint32_t kWindowEndMargin = 0x80076B68, kWindowStart = 0x80076B6C;
constexpr uint32_t kCarBlast = 0x80115BC8;  // EffectDefinition of a destroyed or damaged car
constexpr uint32_t kRunningCue = 44;
}  // namespace chain_data

void itemChainSpeed(uint8_t* rdram, quorl_context* ctx);     // 0x800EE490
void registerChainPart(uint8_t* rdram, quorl_context* ctx);  // 0x800EE688
void moveChainPartBox(uint8_t* rdram, quorl_context* ctx);   // 0x800EE7F8
void moveKind1Object(uint8_t* rdram, quorl_context* ctx);    // 0x800EE8C0
void destroyChainPart(uint8_t* rdram, quorl_context* ctx);   // 0x800EEADC
void damageChainPart(uint8_t* rdram, quorl_context* ctx);    // 0x800EEC2C
void itemObject1Update(uint8_t* rdram, quorl_context* ctx);  // 0x800EED90
void func_800EF400(uint8_t* rdram, quorl_context* ctx);      // 0x800EF400, add one car
void itemObject1Draw(uint8_t* rdram, quorl_context* ctx);    // 0x800EF578
void func_800EF770(uint8_t* rdram, quorl_context* ctx);      // 0x800EF770, spawner of type 26
void func_800EFB30(uint8_t* rdram, quorl_context* ctx);      // 0x800EFB30, a car's contact
void func_800EFB90(uint8_t* rdram, quorl_context* ctx);      // 0x800EFB90, message handler of kind 2
void itemObject1Message(uint8_t* rdram, quorl_context* ctx); // 0x800EFBFC
void lastLinkedBody(uint8_t* rdram, quorl_context* ctx);     // 0x800EFC28

}  // namespace game::objects
