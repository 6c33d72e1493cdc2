#pragma once
// The players and teams of a match: the five PlayerRecords with their CameraBlocks, the five
// TeamRecords, the start spots, the game data's player definitions, the start row a player set-up
// hands over, and the table of player colours. Online play captures and digests the player and
// team tables byte for byte, so every offset and width here is part of the game state.
//
// The game-state bytes beside them (humans 0x802194A4, views 0x802194A5, players 0x802194A6, the
// start-spot number of player i at 0x80219587 + i, its team number at 0x802194A8 + i and its
// PlayerDefinition number at 0x802195A0 + 4 i) are in game/boot/boot.h (game::state).
#include <cstdint>

namespace game::units {

// CameraBlock: a player's third-person camera (148 bytes at PlayerRecord +0x78). Offsets from the
// block's start.
namespace camera_block {
constexpr uint32_t kBytes = 148;
constexpr uint32_t kKindWord = 0x04;         // 66, where a ProcessRecord keeps its kind
constexpr uint32_t kOffsets = 0x0C;          // the current CameraOffsets
constexpr uint32_t kPreviousOffsets = 0x10;  // the CameraOffsets a blend starts from
constexpr uint32_t kBlendStep = 0x14;        // byte 0..64; kBlendDone ends the blend
constexpr uint32_t kTarget = 0x18;           // the ProcessRecord the camera follows
constexpr uint32_t kRequestWord = 0x1C;      // sent with the pose request
constexpr uint32_t kReach = 0x20;            // float: scale of the eye offset
constexpr uint32_t kLookAt = 0x24;           // Vec3: the point looked at
constexpr uint32_t kEye = 0x30;              // Vec3
constexpr uint32_t kUp = 0x3C;               // Vec3
constexpr uint32_t kViewMatrix = 0x48;       // MatrixF from lookAtMatrixF
constexpr uint32_t kZone = 0x8C;             // byte: the target's grid cell, from its pose reply
constexpr uint32_t kShake = 0x90;            // float: shake amplitude
constexpr uint32_t kKind = 66;
constexpr uint8_t kBlendDone = 64;
constexpr uint8_t kBlendStepSize = 4;
}  // namespace camera_block

// CameraOffsets: 24 bytes of game data, both vectors in the target's own frame.
namespace camera_offsets {
constexpr uint32_t kBytes = 24;
constexpr uint32_t kEye = 0;      // Vec3
constexpr uint32_t kTarget = 12;  // Vec3
}  // namespace camera_offsets

// PlayerRecord: the five player records, player i at kTable + kBytes * i; index 127 is no player.
namespace player_record {
constexpr uint32_t kTable = 0x80235F00;
constexpr uint32_t kBytes = 592;
constexpr int kCount = 5;
constexpr uint8_t kNone = 127;
constexpr uint32_t kCleared = 0x000;        // 0 after set-up
constexpr uint32_t kHeaderKind = 0x004;     // 67, where a ProcessRecord keeps its kind
constexpr uint32_t kClearedHalf = 0x008;    // u16, 0 after set-up
constexpr uint32_t kFlags = 0x00A;          // byte, bits below
constexpr uint32_t kSeat = 0x00B;           // byte: the player's index, view and controller
constexpr uint32_t kChoiceMask = 0x00C;     // byte: five unit-choice bits, 31 after set-up
constexpr uint32_t kTeam = 0x010;           // its TeamRecord; allies share it
constexpr uint32_t kBehaviour = 0x014;      // 84 bytes: the behaviour controller's player block
constexpr uint32_t kBehaviourBytes = 84;
constexpr uint32_t kTeamBit = 0x014;        // 0x08000000 << team number (0xF8000000: none)
constexpr uint32_t kBehaviourParams = 0x050;  // six floats from the game data
constexpr uint32_t kDefinition = 0x070;     // PlayerDefinition number
constexpr uint32_t kStatus = 0x074;         // standing: 0 in play, 1 won, 2 out
constexpr uint32_t kCamera = 0x078;         // CameraBlock; all zero for a player without a view
constexpr uint32_t kCameraTarget = kCamera + camera_block::kTarget;
constexpr uint32_t kLookAt = kCamera + camera_block::kLookAt;
constexpr uint32_t kEye = kCamera + camera_block::kEye;
constexpr uint32_t kViewMatrix = kCamera + camera_block::kViewMatrix;
constexpr uint32_t kCameraZone = kCamera + camera_block::kZone;
constexpr uint32_t kShake = kCamera + camera_block::kShake;
constexpr uint32_t kHomeTarget = 0x10C;     // the process the camera follows when not lent
constexpr uint32_t kFollowHome = 0x110;     // byte: 1 while following the home target, 0 lent
constexpr uint32_t kViewChoice = 0x114;     // s32 0 or 1: which CameraOffsets of a unit type
constexpr uint32_t kViewportList = 0x118;   // segment address of the viewport display list, 0 none
constexpr uint32_t kViewport = 0x11C;       // the 16-byte viewport record, 0 none
constexpr uint32_t kPerspNorm = 0x120;      // u16 from perspectiveMatrixF
constexpr uint32_t kProjection = 0x124;     // MatrixF
constexpr uint32_t kLateralScale = 0x168;   // float, read by the view culling
constexpr uint32_t kControls = 0x16C;       // 17 button masks, one per control action
constexpr uint32_t kViewToggleMask = kControls + 4 * 3;  // action 3: toggles the view choice
constexpr uint32_t kUnitSwitchMask = kControls + 4 * 4;  // action 4: switches the controlled unit
constexpr uint32_t kScore = 0x1B0;          // unsigned arithmetic
constexpr uint32_t kTotal = 0x1B4;          // the start row's carried value
constexpr uint32_t kGroupHeads = 0x1B8;     // first UnitRecord of groups 0..3
constexpr uint32_t kGroupCounts = 0x1C8;    // bytes: units in groups 0..3
constexpr uint32_t kFactors = 0x1CC;        // six floats; +0x1D0 hit points, +0x1D4 speed
constexpr uint32_t kColour = 0x1E4;         // bytes r, g, b
constexpr uint32_t kStartSpots = 0x1E8;     // address of five StartSpots
constexpr uint32_t kChooser = 0x1EC;        // the player's kind-6 process, 0 = none
constexpr uint32_t kProfile = 0x1F0;        // behaviour profile number
constexpr uint32_t kGrants = 0x1F4;         // two grant ids
constexpr uint32_t kGenerators = 0x1FC;     // byte
constexpr uint32_t kUnitLimit = 0x1FD;      // byte
constexpr uint32_t kWeaponOrder = 0x1FE;    // 18 bytes: 1..17, then 2, after set-up
constexpr uint32_t kWeaponOrderBytes = 18;
constexpr uint32_t kKills = 0x210;          // u16
constexpr uint32_t kLosses = 0x212;         // u16: group-0 units lost
constexpr uint32_t kThirdCounter = 0x214;   // u16, shown by the HUD in game mode 14
constexpr uint32_t kChooserStamp = 0x218;   // frame; -1000 after set-up
constexpr uint32_t kMessageStamps = 0x21C;  // 13 frames, one per message id; -1000 after set-up
constexpr int kMessageCount = 13;
// Bits of kFlags.
constexpr uint8_t kHasView = 0x01, kHuman = 0x02, kGeneratorsMode4 = 0x04, kExtraWeapon = 0x08;
constexpr uint8_t kWideView = 0x10;
constexpr uint32_t kNoStamp = static_cast<uint32_t>(-1000);
}  // namespace player_record

// The record of player `index`, 0 for player_record::kNone.
constexpr uint32_t player_address(uint32_t index) {
  return index == player_record::kNone ? 0 : player_record::kTable + player_record::kBytes * index;
}

// TeamRecord: the five team records, team t at kTable + kBytes * t; the set-ups use teams 0..3.
namespace team_record {
constexpr uint32_t kTable = 0x80236A90;
constexpr uint32_t kBytes = 28;
constexpr int kCount = 5;
constexpr uint32_t kKills = 0x00;           // u16: kills by the team's players
constexpr uint32_t kLosses = 0x02;          // u16: group-0 units lost
constexpr uint32_t kCounted = 0x04;         // u16: the third counter, counted objects the team holds
constexpr uint32_t kHoldTime = 0x08;        // float
constexpr uint32_t kResources = 0x0C;       // s32: compared with unit costs
constexpr uint32_t kStartResources = 0x10;  // s32: copy of kResources at player set-up
constexpr uint32_t kBonus = 0x14;           // s32: +5 per 10,000 points scored
constexpr uint32_t kNumber = 0x18;          // byte
constexpr uint32_t kColour = 0x19;          // bytes r, g, b
}  // namespace team_record

// StartSpot: 12 bytes, five per player in a row of the level package. Spot 0 places the player's
// group-0 unit, spot 1 its group-3 unit.
namespace start_spot {
constexpr uint32_t kBytes = 12;
constexpr int kCount = 5;
constexpr uint32_t kX = 0, kY = 4;  // floats
constexpr uint32_t kHeading = 8;    // Angle16
constexpr uint32_t kZone = 10;      // byte: grid cell index
}  // namespace start_spot

// PlayerDefinition: the game data's 36-byte player definitions, n at kTable + kBytes * n.
namespace player_definition {
constexpr uint32_t kTable = 0x80122384;
constexpr uint32_t kBytes = 36;
constexpr uint32_t kUnitTypes = 0x00;  // five words
constexpr uint32_t kColour = 0x14;     // bytes r, g, b
constexpr uint32_t kGrants = 0x18;     // two words
constexpr uint32_t kProfile = 0x20;
}  // namespace player_definition

// PlayerStartRow: 68 bytes a player set-up builds on its stack for one player.
namespace player_start_row {
constexpr uint32_t kBytes = 68;
constexpr uint32_t kFlags = 0x00;       // byte -> PlayerRecord flags
constexpr uint32_t kSeat = 0x01;        // byte -> seat; also indexes the seat option bytes
constexpr uint32_t kTeam = 0x04;        // TeamRecord address
constexpr uint32_t kScore = 0x08;
constexpr uint32_t kTotal = 0x0C;       // the carried value
constexpr uint32_t kDefinition = 0x10;  // PlayerDefinition number
constexpr uint32_t kFactors = 0x14;     // six floats
constexpr uint32_t kStartSpots = 0x2C;  // address of five StartSpots
constexpr uint32_t kUnitLimit = 0x30;   // byte
constexpr uint32_t kStartKind = 0x34;   // s32, start_kind below
constexpr uint32_t kProfile = 0x38;
constexpr uint32_t kGrants = 0x3C;      // two words
}  // namespace player_start_row

// Start kinds of a PlayerStartRow: the units a player starts with and what its camera follows.
namespace start_kind {
constexpr int32_t kMainUnit = 0;          // a group-0 unit at spot 0
constexpr int32_t kPathUnit = 1;          // a group-3 unit at spot 1
constexpr int32_t kPathAndMainUnit = 2;   // a group-3 unit at spot 1, then a group-0 unit at spot 0
constexpr int32_t kChooserOnly = 3;       // none; the kind-6 process is the home target
constexpr int32_t kPathUnitChooser = 4;   // a group-3 unit; the kind-6 process is the home target
constexpr int32_t kMainUnitGenerators = 5;  // a group-0 unit, unit generators, limit 4
constexpr int32_t kGeneratorsOnly = 6;    // none; unit generators, limit 5, 4 or 3
constexpr int32_t kType2MainUnit = 7;     // a group-0 unit of type 2 at spot 1
constexpr int32_t kCount = 8;             // kinds from here on start with nothing
}  // namespace start_kind

// PlayerColourTable: the RGB triplet of player i at kTable + kBytes * i.
namespace player_colours {
constexpr uint32_t kTable = 0x80219590;
constexpr uint32_t kBytes = 3;
}  // namespace player_colours

}  // namespace game::units
