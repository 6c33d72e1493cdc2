#pragma once
// The players and their units: the team colours and the two player set-ups of a mode with the
// routine that turns one start row into a ready player; what happens when a player loses a unit
// (the camera follower at the wreck, the kind-6 process or the main unit after it, the free-look
// camera); the home target with the split-screen unit-choice layout; the unit choice and respawn;
// the standing in the battle modes; the unit limit and total cost; the walks over a player's unit
// lists; and the weapon order list.
//
// Every function is a translated game function at its console address (game/units/contract.h).
#include <cstdint>

#include "runtime/quorl.h"

namespace game::units {

// ---- records and constants ---------------------------------------------------------------------

// The camera follower: a kind-3 ProcessRecord.
namespace camera_follower {
constexpr uint32_t kKind = 3;
constexpr uint32_t kParameterBytes = 36;
constexpr uint32_t kState = 0x0A;    // byte: 0 free look, 1 then the kind-6 process, 2 then the main unit
constexpr uint32_t kHeading = 0x0C;  // u16
constexpr uint32_t kX = 0x10, kY = 0x14;  // floats
constexpr uint32_t kSeat = 0x18;     // byte: the owning player, 127 = none
constexpr uint32_t kZone = 0x19;     // byte
constexpr uint32_t kFrames = 0x20;   // s32: frames held in states 1 and 2
constexpr uint8_t kFreeLook = 0, kThenChooser = 1, kThenMainUnit = 2, kIdle = 3;
constexpr int32_t kHoldFrames = 46;
constexpr uint32_t kTurnSplit = 0x80072B88;  // float: 2^31, the split of the float-to-unsigned turn
constexpr uint32_t kSpeed = 0x80072B8C;      // float: forward speed per stick unit
}  // namespace camera_follower

// The game's data and state words of the player set-ups.
namespace player_setup {
constexpr uint32_t kTeamColours = 0x80116580;       // 3 bytes per team 0..3
constexpr uint32_t kComputerFactorRows = 0x80116594;  // option 1, 2, 3 at + 24 (option - 1)
constexpr uint32_t kHumanFactorRows = 0x801165DC;
constexpr uint32_t kTableFactorRows = 0x80116624;     // setupPlayersFromModeTable: row r at + 24 r
constexpr uint32_t kTableComputerRow = 0x8011663C;
constexpr uint32_t kFactorRowBytes = 24;
constexpr uint32_t kWideSeats = 0x80125AB8;         // byte per seat: non-zero gives the wide-view flag
constexpr uint32_t kCarriedResources = 0x803A8314;  // team 0's resources carried into a mission
constexpr uint32_t kCarriedValues = 0x803A8318;     // word per human player: its score and value
constexpr uint32_t kStartOffsets = 0x80122330;      // the CameraOffsets every set-up camera starts with
constexpr uint32_t kScriptedSequence = 10;
constexpr uint32_t kLevelWithType2Start = 15;
constexpr uint32_t kMissionMode = 11;
constexpr uint32_t kPathUnitType = 2;
constexpr uint32_t kMainBehaviour = 4, kPathBehaviour = 22;
constexpr uint32_t kGeneratorInterval = 6;
}  // namespace player_setup

// ---- the set-ups of a mode ------------------------------------------------------------------------
void initTeamRecord(uint8_t* rdram, quorl_context* ctx);             // 0x800A7290
void copyPlayerGrantWords(uint8_t* rdram, quorl_context* ctx);       // 0x800A7794
void func_800A77A8(uint8_t* rdram, quorl_context* ctx);              // one start row into a player
void setupPlayersFromModeTable(uint8_t* rdram, quorl_context* ctx);  // 0x800A7D70
void setupPlayersForMode(uint8_t* rdram, quorl_context* ctx);        // 0x800A80AC
void setupTeamsForMode(uint8_t* rdram, quorl_context* ctx);          // 0x800A87BC
void countComputerGenerators(uint8_t* rdram, quorl_context* ctx);    // 0x800A97FC

// ---- unit loss, the camera follower and the home target ---------------------------------------------
void spawnCameraFollower(uint8_t* rdram, quorl_context* ctx);     // 0x800A6B7C
void cameraFollowerUpdate(uint8_t* rdram, quorl_context* ctx);    // 0x800A6C20
void cameraFollowerPose(uint8_t* rdram, quorl_context* ctx);      // 0x800A6FD0
void cameraFollowerMessage(uint8_t* rdram, quorl_context* ctx);   // 0x800A702C
void setPlayerHomeTarget(uint8_t* rdram, quorl_context* ctx);     // 0x800A8D54
void listAvailableUnitTypes(uint8_t* rdram, quorl_context* ctx);  // 0x800A8F34
void useUnitChoice(uint8_t* rdram, quorl_context* ctx);           // 0x800A9054
void respawnPlayerUnit(uint8_t* rdram, quorl_context* ctx);       // 0x800A9080
void onPlayerUnitLost(uint8_t* rdram, quorl_context* ctx);        // 0x800A929C

// ---- standing, limits and the walks over a player's units -------------------------------------------
void updatePlayerStanding(uint8_t* rdram, quorl_context* ctx);    // 0x800A96B8
void playerCanAddUnit(uint8_t* rdram, quorl_context* ctx);        // 0x800A974C
void playerUnitsTotalCost(uint8_t* rdram, quorl_context* ctx);    // 0x800A977C
void nextPlayerUnit(uint8_t* rdram, quorl_context* ctx);          // 0x800A98B8
void nextPlayerUnitMatching(uint8_t* rdram, quorl_context* ctx);  // 0x800A9928
void promoteWeaponOrder(uint8_t* rdram, quorl_context* ctx);      // 0x800A9A44

}  // namespace game::units
