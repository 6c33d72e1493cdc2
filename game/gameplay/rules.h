#pragma once
// Match rules: the per-mode check whether a match is over, the results fixed when a decided
// match settles, the mission series' totals and next entry, and the rule routines nothing calls.
//
// Player status (+0x74 of a player record): 0 playing, 1 won, 2 lost or out. A player stands when,
// after updatePlayerStanding, its status is not 2. Players are on one team when their team words
// (+0x10, the address of the team record) are equal. Human players are the first `humans` records
// wherever the rules walk the humans by index; elsewhere a player is human by its flags bit 0x2.
#include <cstdint>

#include "game/units/contract.h"
#include "runtime/quorl.h"

namespace game {

constexpr uint32_t kGameMode = 0x802194A0;
constexpr uint32_t kHumanCount = 0x802194A4;   // byte
constexpr uint32_t kPlayerCount = 0x802194A6;  // byte
constexpr uint32_t kTeamCount = 0x802194A7;    // byte
constexpr uint32_t kModeLimit = 0x802194B0;
constexpr uint32_t kMode12Start = 0x802195B4;
constexpr uint32_t kPlayerRecords = units::player_record::kTable;
constexpr uint32_t kPlayerRecordSize = units::player_record::kBytes;
constexpr uint32_t kTeamRecords = units::team_record::kTable;
constexpr uint32_t kTeamRecordSize = units::team_record::kBytes;
constexpr uint32_t kTeamFlagsInit = 0x8007250C;  // 5 bytes of game data
constexpr uint32_t kMissionIndex = 0x803A8310;
constexpr uint32_t kMissionTable = 0x801254C0;   // 34 entry addresses
constexpr uint32_t kMissionCount = 34;
constexpr uint32_t kMissionSkipOff = 0x80125AB2;  // byte
constexpr uint32_t kMissionTotal = 0x803A8314;
constexpr uint32_t kMissionScores = 0x803A8318;
constexpr uint32_t kRequestedState = 0x802195C8;
constexpr uint32_t kFramesInMode = 0x802195D4;
constexpr uint32_t kRequestedMode = 0x802195D8;

void markHumanPlayersLost(uint8_t* rdram, quorl_context* ctx);  // 0x8009B35C
void markHumanPlayersWon(uint8_t* rdram, quorl_context* ctx);   // 0x8009B3C8
void standingTeamsRule(uint8_t* rdram, quorl_context* ctx);     // 0x8009B434
void standingSidesRule(uint8_t* rdram, quorl_context* ctx);     // 0x8009B534
void teamScoreSum(uint8_t* rdram, quorl_context* ctx);          // 0x8009B62C
void func_8009B694(uint8_t* rdram, quorl_context* ctx);         // 0x8009B694, the rule check
void settleRoundResults(uint8_t* rdram, quorl_context* ctx);    // 0x8009C098
void emptyPlayerLoop(uint8_t* rdram, quorl_context* ctx);       // 0x8009C284
void anyHumanWon(uint8_t* rdram, quorl_context* ctx);           // 0x8009C2B4
void finishMission(uint8_t* rdram, quorl_context* ctx);         // 0x8009C31C

}  // namespace game
