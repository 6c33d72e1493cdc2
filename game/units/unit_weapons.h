#pragma once
// A unit's weapons: firing one of the seventeen weapon ids (the muzzle point, the parameter record
// of what it launches, sound, recoil and colour sequence), the two weapon slots with their reload
// times and ammunition, the grants that fill the magazines, and the small slot operations.
//
// Every function is a translated game function at its console address.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::units {

// ---- constants of the game's data (floats unless said otherwise) --------------------------------
namespace weapon_data {
constexpr uint32_t kMuzzleMatrix = 0x8007192C;  // MatrixF the muzzle transform starts from
constexpr uint32_t kPivotUnitScale = 0x8007196C, kUnitScale = 0x80071970;
constexpr uint32_t kWeapon17Message = 0x80071974;
// Weapon 1: the cannon's recoil, the steerable shell's intervals, the curving bullets' drifts.
constexpr uint32_t kCannonRecoilFactor = 0x80071A10, kCannonRecoilDivisor = 0x80071A14;
constexpr uint32_t kCannonRecoilRandom = 0x80071A18, kCannonRecoilBase = 0x80071A1C;
constexpr uint32_t kCurve = 0x80071A00;  // + 0x20 .. 0x48: the kNN of the curving bullets
constexpr uint32_t kShellInterval = 0x80071A54, kShellHold = 0x80071A58;
// Weapon 2.
constexpr uint32_t kBurstDamage = 0x80071A5C, kBurstSpeed = 0x80071A64;
constexpr uint32_t kSpreadRandom = 0x80071A68, kSpreadCentre = 0x80071A6C;
constexpr uint32_t kSpreadTurn = 0x80071A70, kSpreadDrift = 0x80071A74, kSpreadSize = 0x80071A78;
constexpr uint32_t kBurstSize = 0x80071A7C, kBurstTurn = 0x80071A80, kBurstDrift = 0x80071A84;
constexpr uint32_t kBurstTurn3 = 0x80071A88;
constexpr uint32_t kBurstRecoilRandom = 0x80071A8C, kBurstRecoilBase = 0x80071A90, kBurstRecoil = 0x80071A94;
// Weapons 3 to 17.
constexpr uint32_t kWeapon9Damage = 0x80071A98, kWeapon9Speed = 0x80071AA0;
constexpr uint32_t kMissileSpeed = 0x80071AA4, kMissileDamage = 0x80071AA8, kMissileSmall = 0x80071AB0;
constexpr uint32_t kWeapon3Damage = 0x80071AB4, kWeapon14Damage = 0x80071ABC;
constexpr uint32_t kRepair2 = 0x80071AC4, kRepair6 = 0x80071AC8, kRepairOther = 0x80071ACC;
constexpr uint32_t kRepairFactor = 0x80071AD0;
constexpr uint32_t kWeapon6Spacing = 0x80071AD4, kWeapon15Value = 0x80071AD8, kWeapon16Spacing = 0x80071ADC;
constexpr uint32_t kHeldInterval = 0x80071AE0, kHeldHold = 0x80071AE4, kHeldSpread = 0x80071AE8;
constexpr uint32_t kBlastHeight = 0x80071AEC, kBlastDivisor = 0x80071AF0;
// Records.
constexpr uint32_t kInstantShotRecord = 0x801155EC;  // EffectDefinition of the instant shots' impact
constexpr uint32_t kBlastRecord = 0x801151A4;        // EffectDefinition of weapon 17's blast
constexpr uint32_t kMissileCameraOffsets = 0x80122360;
constexpr uint32_t kFireSequence = 0x80123A58, kFlashSequence = 0x80123A7C;  // colour sequences
// The slots.
constexpr uint32_t kWeaponTable = 0x801146D4;      // byte per weapon id: reload time in frames
constexpr uint32_t kPathReloadDivisor = 0x80071B34;
constexpr uint32_t kGrantRepair2 = 0x80071D84, kGrantRepair6 = 0x80071D88, kGrantRepairOther = 0x80071D8C;
constexpr uint32_t kGrantRepairFactor = 0x80071D90;
constexpr uint32_t kSupplyRepair2 = 0x80071D94, kSupplyRepair6 = 0x80071D98, kSupplyRepairOther = 0x80071D9C;
constexpr uint32_t kSupplyRepairFactor = 0x80071DA0;
constexpr uint32_t kFrameTick = 0x802195D4;
constexpr uint8_t kForcedOnly = 11;  // a table byte of this or more fires only when forced
}  // namespace weapon_data

// ---- firing -------------------------------------------------------------------------------------
void computeMuzzlePoint(uint8_t* rdram, quorl_context* ctx);  // 0x8008C3B4
void startUnitSequence(uint8_t* rdram, quorl_context* ctx);   // 0x8008C5BC
void func_8008C5D8(uint8_t* rdram, quorl_context* ctx);       // fires a weapon id of a unit

// ---- slots, reload and grants -------------------------------------------------------------------
void weaponReloadTime(uint8_t* rdram, quorl_context* ctx);        // 0x8008E620
void weaponFireableFromSlot(uint8_t* rdram, quorl_context* ctx);  // 0x8008E6BC
void func_8008E6E0(uint8_t* rdram, quorl_context* ctx);           // slot 1 holds a volley
void func_8008E780(uint8_t* rdram, quorl_context* ctx);           // fires a slot
void cycleSlot1Weapon(uint8_t* rdram, quorl_context* ctx);        // 0x8008EB4C
void addUnitAmmo(uint8_t* rdram, quorl_context* ctx);             // 0x8008EC40
void func_8008ECB4(uint8_t* rdram, quorl_context* ctx);           // a grant

}  // namespace game::units
