#pragma once
// A unit's drive for one frame: the move against the grid, the heading rule, tilt and ground
// settling, and the contact scan that asks every touched object what happens to the unit; the
// effects those answers carry (pick-ups, jolts, the warp, damage with the corner kick); the reduced
// step of scripted scenes; what each unit type does with its two action buttons (spin turn, roll
// over, strafe, barrel elevation); the tread scroll; and the rotated measure of the roll box.
//
// Every function is a translated game function at its console address; floats that follow an
// address arrive as their bits in the next integer register.
#include <cstdint>

#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::units {

void advanceTreadScroll(uint8_t* rdram, quorl_context* ctx);    // 0x800902C0: unit
void rotatedCornerExtents(uint8_t* rdram, quorl_context* ctx);  // 0x800904C8: Angle16, float out -> f0
void func_8009060C(uint8_t* rdram, quorl_context* ctx);         // 0x8009060C: unit, UnitEffectRecord
void driveUnit(uint8_t* rdram, quorl_context* ctx);             // 0x800909CC: see the contract
void unitScriptedStep(uint8_t* rdram, quorl_context* ctx);      // 0x80090C4C: unit
void func_80090DCC(uint8_t* rdram, quorl_context* ctx);         // 0x80090DCC: unit, action sign

// Console addresses of the functions above that no contract names.
inline constexpr Service kAdvanceTreadScroll{0x800902C0, "advanceTreadScroll"};
inline constexpr Service kRotatedCornerExtents{0x800904C8, "rotatedCornerExtents"};
inline constexpr Service kUnitScriptedStep{0x80090C4C, "unitScriptedStep"};
inline constexpr Service kUnitTypeAction{0x80090DCC, "func_80090DCC"};

// UnitEffectRecord: the reply of the contact message and what func_8009060C applies.
namespace unit_effect {
constexpr uint32_t kType = 0x00;      // 6..13 act; the scans preset 2 (nothing)
constexpr uint32_t kValue = 0x08;     // grant id (6), StartSpots (8), damage (12, 13)
constexpr uint32_t kAttacker = 0x0C;  // player index (12, 13), 127 = none
constexpr uint32_t kPoint = 0x10;     // floats x, y (12, 13)
constexpr uint32_t kBytes = 0x18;
constexpr uint32_t kNone = 2, kGrant = 6, kJoltBack7 = 7, kWarp = 8, kJoltBack = 9, kJoltBack10 = 10;
constexpr uint32_t kStop = 11, kHit = 12, kHitKick = 13;
}  // namespace unit_effect

// UnitContactRecord: the data of the contact message (36 bytes).
namespace unit_contact {
constexpr uint32_t kPoint = 0x00;    // floats x, y, height
constexpr uint32_t kHeading = 0x0C;  // u16
constexpr uint32_t kZero = 0x10;
constexpr uint32_t kOwner = 0x14;    // the sender's owner PlayerRecord
constexpr uint32_t kPadFlag = 0x18;  // the sender's flags & 0x2
constexpr uint32_t kSide = 0x1C;     // u16 side code (movement only)
constexpr uint32_t kBody = 0x20;     // the sender's MotionBody, 0 from the contact scans
constexpr uint32_t kBytes = 36;
}  // namespace unit_contact

// The game's constants of the drive and the type actions (floats; a conversion's split constant
// is the float after its scale).
namespace drive_data {
constexpr uint32_t kTreadPeriodLeft = 0x80071DCC, kTreadPeriodRight = 0x80071DD0;
constexpr uint32_t kRollBox = 0x80071DD4;  // four corner points x, y
constexpr uint32_t kExtentDivisor = 0x80071DF4;
constexpr uint32_t kHitRandom = 0x80071E18, kHitBase = 0x80071E1C, kHitScale = 0x80071E20;
constexpr uint32_t kKickReach = 0x80071E24, kKick = 0x80071E28;
constexpr uint32_t kStopRandom = 0x80071E2C, kStopBase = 0x80071E30, kStopScale = 0x80071E34;
constexpr uint32_t kSlowRandom = 0x80071E38, kSlowFactor = 0x80071E3C, kSlowBase = 0x80071E40;
constexpr uint32_t kSlowScale = 0x80071E44;
constexpr uint32_t kBackRandom = 0x80071E48, kBackBase = 0x80071E4C, kBackScale = 0x80071E50;
constexpr uint32_t kDriveSpeedFactor = 0x80071E54;
constexpr uint32_t kRollForwardRate = 0x80071E70, kRollForwardScale = 0x80071E74;  // split 0x80071E78
constexpr uint32_t kRollForwardSlow = 0x80071E7C;                                   // split 0x80071E80
constexpr uint32_t kRollForwardExtent = 0x80071E84, kRollForwardTravel = 0x80071E88;
constexpr uint32_t kRollBackRate = 0x80071E8C, kRollBackScale = 0x80071E90;  // split 0x80071E94
constexpr uint32_t kRollBackSlow = 0x80071E98;                               // split 0x80071E9C
constexpr uint32_t kRollBackExtent = 0x80071EA0, kRollBackTravel = 0x80071EA4;
constexpr uint32_t kSpinTime1 = 0x80071EA8, kSpinTime5 = 0x80071EAC;
constexpr uint32_t kStrafeLimit = 0x80071EB0, kStrafeForce = 0x80071EB4;
constexpr uint32_t kStrafeRoll = 0x80071EB8;  // split 0x80071EBC
constexpr uint32_t kBarrelLower = 0x80071EC0, kBarrelRaise = 0x80071EC8;  // splits after each
constexpr uint32_t kBarrelFromRaised = 0x80071ED0, kBarrelFromLowered = 0x80071ED8;  // splits after each
}  // namespace drive_data

}  // namespace game::units
