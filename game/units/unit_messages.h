#pragma once
// The messages of process kind 4 (ids 0 contact, 1 mount matrix, 2 stop sounds, 3 area damage,
// 4 blast start, 5 blast progress), the collision of two units, the blast on a unit with its
// corner kicks, push, spin and damage, and the conversion of a unit to another player.
//
// Every function is a translated game function at its console address.
#include <cstdint>

#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::units {

void resolveUnitCollision(uint8_t* rdram, quorl_context* ctx);  // receiving unit, sender unit, contact, reply
void unitMountMatrix(uint8_t* rdram, quorl_context* ctx);       // unit, sender, data, MatrixF reply
void func_80094CE4(uint8_t* rdram, quorl_context* ctx);         // unit, sender process, contact, reply
void resetBlastMarks(uint8_t* rdram, quorl_context* ctx);       // unit, data, reply
void suspendUnitBehaviour(uint8_t* rdram, quorl_context* ctx);  // unit, frames
void transferUnitToPlayer(uint8_t* rdram, quorl_context* ctx);  // unit, new owner PlayerRecord
void tryConvertUnit(uint8_t* rdram, quorl_context* ctx);        // unit, amount, attacker, D, then radius
void applyBlastToUnit(uint8_t* rdram, quorl_context* ctx);      // unit, sender, BlastRecord, reply byte
void applyAreaDamage(uint8_t* rdram, quorl_context* ctx);       // unit, AreaDamageRecord
void func_80095974(uint8_t* rdram, quorl_context* ctx);         // process, sender, id, data, then reply

inline constexpr Service kResolveUnitCollision{0x80094880, "resolveUnitCollision"};
inline constexpr Service kUnitMountMatrix{0x80094B40, "unitMountMatrix"};
inline constexpr Service kUnitContact{0x80094CE4, "func_80094CE4"};
inline constexpr Service kResetBlastMarks{0x80094F40, "resetBlastMarks"};
inline constexpr Service kSuspendUnitBehaviour{0x80094F78, "suspendUnitBehaviour"};
inline constexpr Service kTransferUnitToPlayer{0x80094FBC, "transferUnitToPlayer"};
inline constexpr Service kTryConvertUnit{0x80095168, "tryConvertUnit"};
inline constexpr Service kApplyBlastToUnit{0x800953E4, "applyBlastToUnit"};
inline constexpr Service kApplyAreaDamage{0x80095858, "applyAreaDamage"};

// The message records and the game's constants of the messages (floats unless said otherwise).
namespace message_data {
// AreaDamageRecord (message 3).
constexpr uint32_t kAreaDamage = 0x0C, kAreaAttacker = 0x10;
// BlastRecord (message 5).
constexpr uint32_t kBlastX = 0x00, kBlastY = 0x04, kBlastRadius = 0x08, kBlastAttacker = 0x0C;
constexpr uint32_t kBlastType = 0x10, kBlastAmount = 0x14;
constexpr uint32_t kConversionBlast = 1;
// The pose reply (message 1): the MatrixF, then the zone byte.
constexpr uint32_t kPoseZone = 0x40;
constexpr uint32_t kMountHeightScale = 0x8007215C, kPlainSizeScale = 0x80072160;
constexpr uint32_t kFullSizeScale = 0x80072224, kHaloScale = 0x80072228;
constexpr uint32_t kGroundKick = 0x8007222C, kFalloffReach = 0x80072230, kSpin = 0x80072234;
constexpr uint32_t kAirKick = 0x80072238, kFalloffFar = 0x8007223C, kFalloffSlope = 0x80072240;
constexpr uint32_t kFalloffNear = 0x80072244, kPushRandom = 0x80072248, kPushBase = 0x8007224C;
constexpr uint32_t kResistEffect = 0x801155EC;  // EffectDefinition of a resisted conversion
}  // namespace message_data

}  // namespace game::units
