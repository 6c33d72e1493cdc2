#pragma once
// The manoeuvre states of a computer unit (rectangle patrol, orbit, rail patrol, detour, emerge,
// spin), the per-frame computer control that drives, aims and fires a unit with a motion command,
// the behaviour side of a unit's group changes and the computer player's orders and roles.
//
// Every operation is a native function over console memory with the console's calling convention
// (a0..a3, then the stack words from sp + 0x10; floats as their bits in the integer registers; a
// float result in f0). Those with a console address have rows in units/functions.cpp.
#include <cstdint>

#include "game/units/behaviour.h"

namespace game::units {

// The math library's routines the manoeuvre and control code calls.
namespace math_calls {
constexpr uint32_t kTurnAngleTowards = 0x8009D75C;  // a0 address of the angle, a1 target, a2 step -> distance
constexpr uint32_t kAngleDistance16 = 0x8009D81C;   // a0, a1 -> the distance of the two angles
constexpr uint32_t kRandFloat = 0x8009D8A0;         // f12 scale -> f0
constexpr uint32_t kApproxHeading = 0x8009DDF0;     // a0 vector -> Angle16
constexpr uint32_t kVec2AngleExact = 0x8009DFAC;    // a0 vector -> Angle16
}  // namespace math_calls

// ---- the motion command -----------------------------------------------------------------------
// 20 bytes in the frame of func_80087C8C, zeroed each frame.
namespace motion_command {
constexpr uint32_t kBytes = 20;
constexpr uint32_t kDistance = 0x00;    // float: to the point driven to
constexpr uint32_t kSpeed = 0x04;       // float
constexpr uint32_t kHeading = 0x08;     // u16: the heading to drive towards
constexpr uint32_t kAimHeading = 0x0A;  // u16
constexpr uint32_t kAimValid = 0x0C;    // word
constexpr uint32_t kStop = 0x10;        // word: 1 when the route's waypoint is reached
}  // namespace motion_command

// ---- the manoeuvre states ---------------------------------------------------------------------
// The bodies of the behaviour controller's manoeuvre slots (behaviour.h); the slots hold them.
namespace manoeuvre {
void enterRectanglePatrol(uint8_t* rdram, quorl_context* ctx);  // a0 unit, a1 rectangle 0 or 1
void stepRectanglePatrol(uint8_t* rdram, quorl_context* ctx);
void enterOrbit(uint8_t* rdram, quorl_context* ctx);
void stepOrbit(uint8_t* rdram, quorl_context* ctx);
void enterRailPatrol(uint8_t* rdram, quorl_context* ctx);
void stepRailPatrol(uint8_t* rdram, quorl_context* ctx);
// a0 unit, a1 state to return to, a2 return radius (float), a3 address of the point's x/y.
void setDetour(uint8_t* rdram, quorl_context* ctx);
void stepDetour(uint8_t* rdram, quorl_context* ctx);
void stepEmerge(uint8_t* rdram, quorl_context* ctx);
void stepSpin(uint8_t* rdram, quorl_context* ctx);
}  // namespace manoeuvre

// appendWaypoint: a0 the patrol list (UnitRecord + 0x170), a1 x, a2 y (floats) -> none.
void appendWaypoint(uint8_t* rdram, quorl_context* ctx);
// Each a0 unit, a1 the motion command -> none: the steering of the states that drive themselves.
void steerOrbit(uint8_t* rdram, quorl_context* ctx);
void steerRailPatrol(uint8_t* rdram, quorl_context* ctx);
void steerEmerge(uint8_t* rdram, quorl_context* ctx);
void steerSpin(uint8_t* rdram, quorl_context* ctx);
// railGoalReached: a0 unit -> 1 when the goal on the rail is reached or the side changed, else 0.
void railGoalReached(uint8_t* rdram, quorl_context* ctx);
// nearestUnitInGuardZone: a0 unit, a1 unit mask -> the nearest unit of the mask in the rail's
// guard zone, 0 when none.
void nearestUnitInGuardZone(uint8_t* rdram, quorl_context* ctx);
// pickRandomFreePoint: a0 unit -> 1 when a free random point of the level became the target.
void pickRandomFreePoint(uint8_t* rdram, quorl_context* ctx);
// startEmerge, enterEmerge: a0 unit, a1 the state to take afterwards -> none.
void startEmerge(uint8_t* rdram, quorl_context* ctx);
void enterEmerge(uint8_t* rdram, quorl_context* ctx);
// enterSpin: a0 unit, a1 frames, a2 skip the spot test -> none (the body of startBehaviourHold).
void enterSpin(uint8_t* rdram, quorl_context* ctx);
// The rail routines the game keeps without calling them. Each a0 unit.
void randomRailGoal(uint8_t* rdram, quorl_context* ctx);
void railStrafeSpeed(uint8_t* rdram, quorl_context* ctx);  // a1 command
void strafeMove(uint8_t* rdram, quorl_context* ctx);       // a1 command
void nearestUnitInGuardZoneEither(uint8_t* rdram, quorl_context* ctx);  // -> unit or 0
void railGoalAwayFrom(uint8_t* rdram, quorl_context* ctx);  // a1 point x/y
void railGoalAt(uint8_t* rdram, quorl_context* ctx);        // a1 point x/y

// ---- computer control -------------------------------------------------------------------------
void func_80087C8C(uint8_t* rdram, quorl_context* ctx);  // kComputerUnitControl
// Each a0 unit, a1 the motion command.
void steerAlongRoute(uint8_t* rdram, quorl_context* ctx);
void setAimHeading(uint8_t* rdram, quorl_context* ctx);
// driveByCommand: turns the unit towards the command's heading and moves it, backing off after a
// blocked move.
void driveByCommand(uint8_t* rdram, quorl_context* ctx);
void canFireAtAim(uint8_t* rdram, quorl_context* ctx);  // -> 1 or 0; turns the turret
// fireControl: a0 unit -> none.
void fireControl(uint8_t* rdram, quorl_context* ctx);
// func_80089200: a0 unit -> the weapon to fire, 0 for none.
constexpr uint32_t kChooseWeapon = 0x80089200;
void func_80089200(uint8_t* rdram, quorl_context* ctx);
// func_8008916C: a0 pick-up, a1 distance (float) -> its weapon, 0 for none.
constexpr uint32_t kPickupWeapon = 0x8008916C;
void func_8008916C(uint8_t* rdram, quorl_context* ctx);
// weaponHasShortInterval: a0 unit, a1 weapon -> 1 when its refire interval is below 10 frames.
void weaponHasShortInterval(uint8_t* rdram, quorl_context* ctx);
// updateLeadPoint: a0 a pad-driven unit -> none (the body of updateUnitAimPoint).
void updateLeadPoint(uint8_t* rdram, quorl_context* ctx);

// ---- group changes ------------------------------------------------------------------------------
void func_80089F40(uint8_t* rdram, quorl_context* ctx);  // kUnitGroupChangeHook
// clearBehaviourState: a0 UnitRecord + 0x168 -> none; the state word and the event byte.
void clearBehaviourState(uint8_t* rdram, quorl_context* ctx);

// ---- the computer player's orders ---------------------------------------------------------------
// PlayerRecord fields of the orders beyond behaviour_player's.
namespace player_orders {
constexpr uint32_t kRoles = 0x1C;      // role entries, 12 bytes each
constexpr uint32_t kRoleBytes = 12;
constexpr uint32_t kRoleState = 0, kRoleScorer = 4, kRoleQuota = 8;
constexpr uint32_t kRoleCount = 0x4C;  // u16
constexpr uint32_t kCensusCopy = 0x6C; // u16
}  // namespace player_orders

// func_8008723C: a0 player, a1 order, a2 address of the target word, a3 has target -> 1 when the
// order changed.
constexpr uint32_t kSetPlayerOrder = 0x8008723C;
void func_8008723C(uint8_t* rdram, quorl_context* ctx);
// func_800867C4: a0 player -> none; the order of the game mode without waiting for the census.
constexpr uint32_t kModeOrder = 0x800867C4;
void func_800867C4(uint8_t* rdram, quorl_context* ctx);
// scoreUnitForRaid: a0 unit, a1 state -> f0 the unit's score for the raid role.
constexpr uint32_t kScoreUnitForRaid = 0x80086CEC;
void scoreUnitForRaid(uint8_t* rdram, quorl_context* ctx);
void initPlayerBehaviour(uint8_t* rdram, quorl_context* ctx);  // kInitPlayerBehaviour
void chooseOrderFromObjects(uint8_t* rdram, quorl_context* ctx);  // a0 player -> changed
void assignRoles(uint8_t* rdram, quorl_context* ctx);             // a0 player
void unitAvailableForRole(uint8_t* rdram, quorl_context* ctx);    // a0 unit -> 1 or 0
void orderTargetPoint(uint8_t* rdram, quorl_context* ctx);        // a0 player -> x/y address or 0
void teamBitOf(uint8_t* rdram, quorl_context* ctx);               // a0 TeamRecord -> bit
void clearRoles(uint8_t* rdram, quorl_context* ctx);              // a0 player
void addRole(uint8_t* rdram, quorl_context* ctx);  // a0 player, a1 state, a2 quota, a3 scorer

}  // namespace game::units
