#pragma once
// Unit generators (kind 13): the spots that create units for a player from a mask of types, at an
// interval, within a budget that two generators of one level entry may share.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

constexpr int32_t kUnitGeneratorKind = 13;

// UnitGeneratorKind13: the per-kind words of a kind-13 ProcessRecord.
namespace unit_generator {
constexpr uint32_t kPosition = 0x0C;   // floats x, y; drawn at height 0
constexpr uint32_t kHeading = 0x14;    // u16, given to the units
constexpr uint32_t kZone = 0x16;       // byte
constexpr uint32_t kPlayer = 0x17;     // byte, 0x7F = none
constexpr uint32_t kBudget = 0x18;     // u16 units still to make, 0xFFFF = no budget, 0 ends it
constexpr uint32_t kType = 0x1A;       // byte, 0..14
constexpr uint32_t kBuildingFlag = 0x1B;  // byte: 1 when a kind-21 building owns it
constexpr uint32_t kTypeMask = 0x1C;   // u16: bit t allows type t
constexpr uint32_t kLastMade = 0x20;   // s32 frame of the last creation, -1000 at spawn
constexpr uint32_t kInterval = 0x24;   // s32 frames between creations
constexpr uint32_t kMode = 0x28;       // byte
constexpr uint32_t kRequestValue = 0x29;  // byte, the request's word +0x18
constexpr uint32_t kLimit = 0x2A;      // byte, 0 given becomes 255
constexpr uint32_t kMade = 0x2B;       // byte
constexpr uint32_t kChain = 0x2C;      // entry address at spawn; the next generator of the budget after relinking
constexpr uint32_t kPadModel = 0x30;   // LevelPartEntry, 0 = not drawn
constexpr uint32_t kBuilding = 0x34;   // the owning kind-21 record, 0 = none
constexpr uint16_t kNoBudget = 0xFFFF;
constexpr int32_t kNeverMade = -1000;
// Modes: 2 and 3 try every update; 3 flags its units; 4 waits for the player's flag.
constexpr uint32_t kModeEveryUpdate = 2, kModeFlagged = 3, kModeNeedsFlag = 4;
}  // namespace unit_generator

void spawnUnitGenerator(uint8_t* rdram, quorl_context* ctx);          // 0x800DE930
void decrementGeneratorChain(uint8_t* rdram, quorl_context* ctx);     // 0x800DEA94
void removeFromGeneratorChain(uint8_t* rdram, quorl_context* ctx);    // 0x800DEAC0
void generatorWaitsForPlayerFlag(uint8_t* rdram, quorl_context* ctx);  // 0x800DEAF8
void unitGeneratorUpdate(uint8_t* rdram, quorl_context* ctx);         // 0x800DEB1C
void relinkUnitGenerators(uint8_t* rdram, quorl_context* ctx);        // 0x800DEDAC
void unlinkFromUnitGenerator(uint8_t* rdram, quorl_context* ctx);     // 0x800DEEDC
void unitGeneratorDraw(uint8_t* rdram, quorl_context* ctx);           // 0x800DEF38

}  // namespace game::weapons
