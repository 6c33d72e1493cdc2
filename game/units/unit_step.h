#pragma once
// The update of process kind 4 and a unit's step of one frame (pad or computer control, fire, the
// weapon cycle, self-destruct, the HUD and the tail every unit runs).
//
// Every function is a translated game function at its console address.
#include <cstdint>

#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::units {

void unitProcessUpdate(uint8_t* rdram, quorl_context* ctx);  // 0x80092748: process, verdict word
void func_80091768(uint8_t* rdram, quorl_context* ctx);      // 0x80091768: unit

inline constexpr Service kUnitProcessUpdate{0x80092748, "unitProcessUpdate"};

// The game's constants of the step (floats; a conversion's split constant is the float after the
// last scale of its expression unless named here).
namespace step_data {
constexpr uint32_t kAfterWarpStep = 0x80071EE0;
constexpr uint32_t kRailForward = 0x80071EE4, kRailBackward = 0x80071EE8;
constexpr uint32_t kRailTurretScale = 0x80071EEC, kRailTurretDivisor = 0x80071EF0;
constexpr uint32_t kStickRange = 0x80071EF8, kTurretRate = 0x80071EFC;
constexpr uint32_t kFullTurn = 0x80071F04;
constexpr uint32_t kFollowSplit = 0x80071F08;  // the split of the hull's follow step
constexpr uint32_t kFollowLimit = 0x80071F10;
constexpr uint32_t kHullStickRange = 0x80071F18, kTurretUp = 0x80071F1C, kTurretDown = 0x80071F24;
constexpr uint32_t kHullTurnDivisor = 0x80071F2C;
constexpr uint32_t kBoostThrottle = 0x80071F34;
constexpr uint32_t kStickRecordDivisor = 0x80071F74, kStickRecordScale = 0x80071F78;
constexpr uint32_t kSpringPull = 0x80071F7C, kSpringDamping = 0x80071F80;
constexpr uint32_t kHeightSmoothing = 0x80071F84;
constexpr uint32_t kProjectedStep = 0x80071F88, kProjectedMost = 0x80071F8C;
constexpr uint32_t kHullFollowRate = 0x80114690;
constexpr uint32_t kControlSchemes = 0x80117F14;  // word per player slot
}  // namespace step_data

}  // namespace game::units
