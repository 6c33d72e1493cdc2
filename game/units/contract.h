#pragma once
// The services of the units, the behaviour controller, the cameras and views and the players and
// teams that other game subsystems call, with their register conventions (game/contract.h), and the
// records that other subsystems read.
//
// Shared beside this contract: players.h (the player and team records) and behaviour.h (the
// behaviour controller's records, which the game-mode set-up fills). The folder's other headers
// are its own.
#include <cstdint>

#include "game/contract.h"
#include "game/units/players.h"
#include "runtime/quorl.h"

namespace game::units {

// ---- services -----------------------------------------------------------------------------------
// returnOne: no arguments -> v0 = 1; one body serves the three addresses kReturnOne,
// kReturnOneScene and kReturnOneLoader
inline constexpr Service kReturnOne{0x8007D498, "returnOne"};  // the fog decision of the frame
inline constexpr Service kReturnOneScene{0x800B0444, "returnOne"};
inline constexpr Service kReturnOneLoader{0x800C0A64, "returnOne"};  // before geometry patches
// initPlayerBehaviour: a0 PlayerRecord -> none; the player's team bit and behaviour parameters,
// then the behaviour controller's player step
inline constexpr Service kInitPlayerBehaviour{0x80086700, "initPlayerBehaviour"};
// func_80087C8C: a0 unit -> none; the behaviour controller's per-frame control (steering, drive,
// fire) of a computer-controlled unit
inline constexpr Service kComputerUnitControl{0x80087C8C, "func_80087C8C"};
// func_80089F40: a0 unit, a1 old group 0..4, a2 new group 0..4, a3 UnitSpawnParams address or 0 ->
// none; the behaviour controller's group-change hook
inline constexpr Service kUnitGroupChangeHook{0x80089F40, "func_80089F40"};
// clearUnits: none -> none
inline constexpr Service kClearUnits{0x8008AD80, "clearUnits"};
// createUnit: address of a UnitSpawnParams -> address of the new UnitRecord, or 0
inline constexpr Service kCreateUnit{0x8008AE04, "createUnit"};
// removeUnitFromOwner: UnitRecord address -> none
inline constexpr Service kRemoveUnitFromOwner{0x8008B6D0, "removeUnitFromOwner"};
// setUnitGroup: UnitRecord address, new group 0..3 -> none; the unit count and flags stay
inline constexpr Service kSetUnitGroup{0x8008B788, "setUnitGroup"};
// destroyUnit: unit, killer's player index (127 = none), mode -> none
inline constexpr Service kDestroyUnit{0x8008B82C, "destroyUnit"};
// damageUnit: unit, attacker PlayerRecord address or 0, amount (signed 32-bit), special flag (low
// 16 bits tested) -> none
inline constexpr Service kDamageUnit{0x8008BD5C, "damageUnit"};
// unitTypeFactor: unit -> f0 the factor of its type
inline constexpr Service kUnitTypeFactor{0x8008BE74, "unitTypeFactor"};
// pushUnitAtAngle: unit, direction (Angle16), strength (float bits in a2) -> none; one randFloat
inline constexpr Service kPushUnitAtAngle{0x8008BEC4, "pushUnitAtAngle"};
// applyHitToUnit: unit, amount, attacker PlayerRecord or 0, a fourth word (not read); sp+0x10 source
// record (floats x at +0, y at +4), sp+0x14 source angle (low half), sp+0x18 a word handed to the
// shield flash, sp+0x1C plain flag (1 = no shield or armour) -> none
inline constexpr Service kApplyHitToUnit{0x8008BF5C, "applyHitToUnit"};
// func_8008ECB4: unit, grant id 1..19 (0 = none), announce (low 16 bits tested) -> none
inline constexpr Service kApplyGrant{0x8008ECB4, "func_8008ECB4"};
// gridEntryBlocked: GridEntry index, kind mask, owner to ignore (0 = none) -> 1 when blocked
inline constexpr Service kGridEntryBlocked{0x8008F3FC, "gridEntryBlocked"};
// computeMuzzlePoint: unit, local offset (Vec3 address), angle offset (Angle16), out position (Vec3
// address); sp+0x10 address of the out angle (u16) -> none
inline constexpr Service kComputeMuzzlePoint{0x8008C3B4, "computeMuzzlePoint"};
// startUnitSequence: unit, colour channel 0 or 1, first 12-byte sequence entry -> none
inline constexpr Service kStartUnitSequence{0x8008C5BC, "startUnitSequence"};
// func_8008C5D8: unit, weapon id, fire mode -> 0
inline constexpr Service kFireUnitWeapon{0x8008C5D8, "func_8008C5D8"};
// weaponReloadTime (also called weaponRefireInterval): unit, weapon id -> reload time in frames
// (integer)
inline constexpr Service kWeaponReloadTime{0x8008E620, "weaponReloadTime"};
// weaponFireableFromSlot: unit, weapon id -> 1 when the id is 1 or its table byte is below 11
inline constexpr Service kWeaponFireableFromSlot{0x8008E6BC, "weaponFireableFromSlot"};
// func_8008E6E0: unit -> 1 when slot 1's weapon has a volley's worth of ammunition, else 0
inline constexpr Service kSlot1HasVolley{0x8008E6E0, "func_8008E6E0"};
// func_8008E780: unit, slot 0 or 1, force (non-zero fires a weapon whose table byte is 11 or more),
// fire mode (passed on) -> 0 when nothing was fired, else the result of func_8008C5D8 (0)
inline constexpr Service kFireWeaponSlot{0x8008E780, "func_8008E780"};
// cycleSlot1Weapon: unit -> none; slot 1 moves to the next loaded weapon of the owner's order
inline constexpr Service kCycleSlot1Weapon{0x8008EB4C, "cycleSlot1Weapon"};
// addUnitAmmo: unit, weapon id, rounds -> none
inline constexpr Service kAddUnitAmmo{0x8008EC40, "addUnitAmmo"};
// isSpawnSpotFree: unit type, x (s16), y (s16), heading; on the stack: zone byte, query-kind byte,
// zone-check byte, owner to ignore (0 = none) -> 1 when free, 0 when not
inline constexpr Service kIsSpawnSpotFree{0x8008F4AC, "isSpawnSpotFree"};
// stepUnitSprings, syncUnitGridEntry: unit -> none (reached through the table only)
inline constexpr Service kStepUnitSprings{0x8008F78C, "stepUnitSprings"};
inline constexpr Service kSyncUnitGridEntry{0x8008F7E8, "syncUnitGridEntry"};
// unitTeleportStep: a vanished unit -> -1 when no spot was found, else 0
inline constexpr Service kUnitTeleportStep{0x8008F874, "unitTeleportStep"};
// unitWarpStep: unit under way to one of the four StartSpots at +0x254 -> none
inline constexpr Service kUnitWarpStep{0x80090040, "unitWarpStep"};
// countdownWarpFlag, advanceUnitSequences: unit -> none (reached through the table only)
inline constexpr Service kCountdownWarpFlag{0x80090218, "countdownWarpFlag"};
inline constexpr Service kAdvanceUnitSequences{0x8009025C, "advanceUnitSequences"};
// func_8009060C: arguments unit, UnitEffectRecord address; no result.
inline constexpr Service kApplyUnitEffect{0x8009060C, "func_8009060C"};
// driveUnit: arguments unit, throttle (float), direction (Angle16), previous heading (Angle16);
// result a word: 9 when the unit was removed or lost its alive flag during the step, else the
// result bits.
inline constexpr Service kDriveUnit{0x800909CC, "driveUnit"};
// func_80091768: argument the unit (pointer to UnitRecord); no result. Called only from
// unitProcessUpdate, once per run of the process updates.
inline constexpr Service kUnitStep{0x80091768, "func_80091768"};
// queueUnitOverlay: arguments type index, MatrixF, red, green, blue (fifth argument, low byte),
// view index (sixth argument).
inline constexpr Service kQueueUnitOverlay{0x800947C4, "queueUnitOverlay"};
// func_80095974: the message handler of kind 4: a0 process record, a1 sender process, a2 message
// id, a3 data address, sp+0x10 reply address -> none
inline constexpr Service kUnitProcessMessage{0x80095974, "func_80095974"};
// isPairTwoOne: two words -> 1 when the first is 2 and the second 1, else 0
inline constexpr Service kIsPairTwoOne{0x80095B50, "isPairTwoOne"};
// unitIsLive (also called unitAliveAndIntact): UnitRecord address or 0 -> 1 when the address is
// non-zero, flag 0x1 is set and flag 0x8 is clear; else 0
inline constexpr Service kUnitIsLive{0x80095B68, "unitIsLive"};
// playUnitCue: unit, sound cue -> the SoundHandle for a pad-driven unit, 0 for any other (played
// at the unit)
inline constexpr Service kPlayUnitCue{0x80095B90, "playUnitCue"};
// stopUnitSounds: unit -> none; stops and clears the unit's three looping sound handles
inline constexpr Service kStopUnitSounds{0x80095BE4, "stopUnitSounds"};
// updateUnitEngineSound: unit -> none; the charge, engine and boost sounds of a pad-driven unit
inline constexpr Service kUpdateUnitEngineSound{0x80095C50, "updateUnitEngineSound"};
// unitHitWindowOpen: unit -> 1 or 0
inline constexpr Service kUnitHitWindowOpen{0x80096250, "unitHitWindowOpen"};
// randomisedImpactAmount: chance percent (byte), amount factor (byte), distance (signed 32-bit),
// radius (a signed word, taken as a float); on the stack the address of a signed 32-bit result ->
// 0 when the roll succeeded and the result word was written, 1 when not
inline constexpr Service kRandomisedImpactAmount{0x80096294, "randomisedImpactAmount"};
// playImpactSound: unit, impact speed (a float passed in an integer argument), the other party's
// ProcessRecord or 0 -> none
inline constexpr Service kPlayImpactSound{0x8009660C, "playImpactSound"};
// startUnitTeleport (also called markUnitDestroyed): unit, extra frames (stored in +0x4c4) -> none
inline constexpr Service kStartUnitTeleport{0x800966D4, "startUnitTeleport"};
// attachCamera: CameraBlock, CameraOffsets, target ProcessRecord, request word -> none
inline constexpr Service kAttachCamera{0x800A61A0, "attachCamera"};
// spawnCameraFollower: x (f12), y (f14), heading, zone byte; sp+0x10 state (0 free look, 1 then
// the kind-6 process, 2 then the main unit), sp+0x14 seat -> the kind-3 ProcessRecord, or 0
inline constexpr Service kSpawnCameraFollower{0x800A6B7C, "spawnCameraFollower"};
// cameraFollowerUpdate: the record, address of the verdict word -> none (verdict 1 frees it)
inline constexpr Service kCameraFollowerUpdate{0x800A6C20, "cameraFollowerUpdate"};
// cameraFollowerPose: the record, two words not read, reply address -> none; the pose reply
inline constexpr Service kCameraFollowerPose{0x800A6FD0, "cameraFollowerPose"};
// cameraFollowerMessage: the message handler of kind 3: a0 record, a1 sender, a2 id, a3 data,
// sp+0x10 reply -> none; answers message 1 (pose) only
inline constexpr Service kCameraFollowerMessage{0x800A702C, "cameraFollowerMessage"};
// updateCamera: CameraBlock -> none; the camera's per-frame pose, obstacle pull-in, shake and view
inline constexpr Service kUpdateCamera{0x800A6588, "updateCamera"};
// setCameraTarget: CameraBlock, target ProcessRecord -> none; then updateCamera
inline constexpr Service kSetCameraTarget{0x800A6ABC, "setCameraTarget"};
// blendCameraOffsets: CameraBlock, CameraOffsets -> none; blends from the current offsets
inline constexpr Service kBlendCameraOffsets{0x800A6ADC, "blendCameraOffsets"};
// setCameraOffsets: CameraBlock, CameraOffsets -> none; no blend
inline constexpr Service kSetCameraOffsets{0x800A6B08, "setCameraOffsets"};
// restartCameraBlend: CameraBlock, CameraOffsets to blend from -> none
inline constexpr Service kRestartCameraBlend{0x800A6B38, "restartCameraBlend"};
// setCameraRequestWord: CameraBlock, word sent with the pose request -> none
inline constexpr Service kSetCameraRequestWord{0x800A6B5C, "setCameraRequestWord"};
// shakeCamerasNear (also called nearestPlayerToPoint): point (Vec3 address; x and y used), a second
// word that is not read, amplitude (float), inner radius (float), outer radius (float, stack) ->
// none
inline constexpr Service kShakeCamerasNear{0x800A7090, "shakeCamerasNear"};
// initTeamRecord: TeamRecord, team number, R, G; sp+0x10 B, sp+0x14 resources -> none
inline constexpr Service kInitTeamRecord{0x800A7290, "initTeamRecord"};
// initPlayerView: P -> none; the view's viewport, lateral scale and first projection
inline constexpr Service kInitPlayerView{0x800A72C0, "initPlayerView"};
// updateViewProjection: none -> none
inline constexpr Service kUpdateViewProjection{0x800A7664, "updateViewProjection"};
// copyPlayerGrantWords: P, UnitSpawnParams -> none; the player's two grant ids into the params
inline constexpr Service kCopyPlayerGrantWords{0x800A7794, "copyPlayerGrantWords"};
// func_800A77A8: P, PlayerStartRow -> none; one start row into a ready player
inline constexpr Service kSetUpPlayer{0x800A77A8, "func_800A77A8"};
// setupPlayersFromModeTable: none -> none
inline constexpr Service kSetupPlayersFromModeTable{0x800A7D70, "setupPlayersFromModeTable"};
// setupPlayersForMode: none -> none
inline constexpr Service kSetupPlayersForMode{0x800A80AC, "setupPlayersForMode"};
// updatePlayerCamera: player index -> none
inline constexpr Service kUpdatePlayerCamera{0x800A8690, "updatePlayerCamera"};
// setupTeamsForMode: none -> none
inline constexpr Service kSetupTeamsForMode{0x800A87BC, "setupTeamsForMode"};
// countPlayerKill: player index, amount -> none
inline constexpr Service kCountPlayerKill{0x800A89B0, "countPlayerKill"};
// lendPlayerCamera: P, target ProcessRecord -> none; the camera follows the target until restored
inline constexpr Service kLendPlayerCamera{0x800A8B14, "lendPlayerCamera"};
// func_800A8B38: P -> none; the camera offsets and HUD bindings of the player's home target
inline constexpr Service kRefreshPlayerCamera{0x800A8B38, "func_800A8B38"};
// setPlayerHomeTarget: P, ProcessRecord -> none
inline constexpr Service kSetPlayerHomeTarget{0x800A8D54, "setPlayerHomeTarget"};
// restorePlayerCamera (also called startPlayerCameraEvent): P -> none
inline constexpr Service kRestorePlayerCamera{0x800A8E3C, "restorePlayerCamera"};
// listAvailableUnitTypes: P, address of a word array for the types, address of a byte array for the
// flags -> number of entries
inline constexpr Service kListAvailableUnitTypes{0x800A8F34, "listAvailableUnitTypes"};
// useUnitChoice: P, choice number 0..4 -> none
inline constexpr Service kUseUnitChoice{0x800A9054, "useUnitChoice"};
// respawnPlayerUnit: P, unit type, no-grants flag -> 0, or -1 when no start spot is free
inline constexpr Service kRespawnPlayerUnit{0x800A9080, "respawnPlayerUnit"};
// onPlayerUnitLost: P (the owner), the destroyed UnitRecord -> none; the camera follower at the
// wreck for a pad-driven unit, the kind-6 process for any other
inline constexpr Service kOnPlayerUnitLost{0x800A929C, "onPlayerUnitLost"};
// updatePlayerCameraTarget: P -> the result of the switch, or -1 when the camera is lent or the
// player has no group-3 unit
inline constexpr Service kUpdatePlayerCameraTarget{0x800A9660, "updatePlayerCameraTarget"};
// updatePlayerStanding: P -> none
inline constexpr Service kUpdatePlayerStanding{0x800A96B8, "updatePlayerStanding"};
// playerCanAddUnit: P -> 1 or 0
inline constexpr Service kPlayerCanAddUnit{0x800A974C, "playerCanAddUnit"};
// playerUnitsTotalCost: P -> total cost
inline constexpr Service kPlayerUnitsTotalCost{0x800A977C, "playerUnitsTotalCost"};
// countComputerGenerators: none -> none; the pending unit generators of the computer players
inline constexpr Service kCountComputerGenerators{0x800A97FC, "countComputerGenerators"};
// nextPlayerUnit (also called nextUnitOfPlayer): P, UnitRecord address or 0 -> next UnitRecord
// address, or 0
inline constexpr Service kNextPlayerUnit{0x800A98B8, "nextPlayerUnit"};
// nextPlayerUnitMatching (also called nextUnitOfPlayerWithMasks): P, UnitRecord address or 0, flags
// that must be set, flags that must be clear, reference UnitRecord or 0 (stack) -> next matching
// UnitRecord address, or 0
inline constexpr Service kNextPlayerUnitMatching{0x800A9928, "nextPlayerUnitMatching"};
// promoteWeaponOrder: P, weapon id 2..17 -> none; the order list's marker 11 and the weapon swap
inline constexpr Service kPromoteWeaponOrder{0x800A9A44, "promoteWeaponOrder"};
// addPlayerScore: P, points (32-bit) -> none
inline constexpr Service kAddPlayerScore{0x800A9A98, "addPlayerScore"};
// notifyPlayer: P or 0, message id 0..12 -> none
inline constexpr Service kNotifyPlayer{0x800A9B64, "notifyPlayer"};
// colourForId: arguments colour id, then the addresses of three bytes R, G, B. No result.
inline constexpr Service kColourForId{0x800D0858, "colourForId"};

// Every service above.
inline constexpr Service kServices[] = {
    kReturnOne, kReturnOneScene, kReturnOneLoader, kInitPlayerBehaviour, kComputerUnitControl,
    kUnitGroupChangeHook, kClearUnits, kCreateUnit, kRemoveUnitFromOwner, kSetUnitGroup, kDestroyUnit,
    kDamageUnit, kUnitTypeFactor, kPushUnitAtAngle, kApplyHitToUnit, kComputeMuzzlePoint, kStartUnitSequence,
    kFireUnitWeapon, kWeaponReloadTime, kWeaponFireableFromSlot, kSlot1HasVolley, kFireWeaponSlot,
    kCycleSlot1Weapon, kAddUnitAmmo, kApplyGrant, kGridEntryBlocked, kIsSpawnSpotFree, kStepUnitSprings,
    kSyncUnitGridEntry, kUnitTeleportStep, kUnitWarpStep, kCountdownWarpFlag, kAdvanceUnitSequences,
    kApplyUnitEffect, kDriveUnit, kUnitStep, kQueueUnitOverlay, kUnitProcessMessage, kIsPairTwoOne,
    kUnitIsLive, kPlayUnitCue, kStopUnitSounds, kUpdateUnitEngineSound, kUnitHitWindowOpen,
    kRandomisedImpactAmount, kPlayImpactSound,
    kStartUnitTeleport, kAttachCamera, kSpawnCameraFollower, kCameraFollowerUpdate, kCameraFollowerPose,
    kCameraFollowerMessage, kUpdateCamera, kSetCameraTarget, kBlendCameraOffsets, kSetCameraOffsets,
    kRestartCameraBlend, kSetCameraRequestWord, kShakeCamerasNear, kInitTeamRecord, kInitPlayerView,
    kUpdateViewProjection, kCopyPlayerGrantWords, kSetUpPlayer, kSetupPlayersFromModeTable,
    kSetupPlayersForMode, kUpdatePlayerCamera, kSetupTeamsForMode, kCountPlayerKill, kLendPlayerCamera,
    kRefreshPlayerCamera, kSetPlayerHomeTarget, kRestorePlayerCamera, kListAvailableUnitTypes,
    kUseUnitChoice, kRespawnPlayerUnit, kOnPlayerUnitLost, kUpdatePlayerCameraTarget, kUpdatePlayerStanding,
    kPlayerCanAddUnit, kPlayerUnitsTotalCost, kCountComputerGenerators, kNextPlayerUnit,
    kNextPlayerUnitMatching, kPromoteWeaponOrder, kAddPlayerScore, kNotifyPlayer, kColourForId,
};

// ---- services without a console address of their own ------------------------------------------
// Slots of the behaviour controller's services that the unit code calls directly. Each starts with
// a body that does nothing; tests put recorders into them (game::HookOverride).

// startBehaviourHold: a0 unit, a1 frames, a2 0 -> none; holds a computer unit: spin halfword
// +0x178 = 6,144, flag 0x100, end frame +0x174 = frameCounter + frames, hold state +0x170 = 3 (1
// after a failed grid probe when a2 is 0). The caller sets the behaviour state word +0x168 to 26.
extern quorl_func* startBehaviourHold;
// updateUnitAimPoint: a0 unit -> none; writes the aim point +0x150/+0x154 of a pad-driven unit: the
// end or the hit point of a segment cast ahead of the unit.
extern quorl_func* updateUnitAimPoint;

// The view matrix (+0x48) of the CameraBlock at `camera` from its eye, look-at point and up vector,
// as the camera's update builds it; for the host, which may draw a view from an eye of its own.
void build_camera_view(uint8_t* rdram, quorl_context* ctx, uint32_t camera);

// ---- records read across subsystems ------------------------------------------------------------

// UnitRecord: the 24 unit records, record i at kTable + kBytes * i.
namespace unit_record {
constexpr uint32_t kTable = 0x801AD128;
constexpr uint32_t kBytes = 1228;
constexpr int kCount = 24;
constexpr uint32_t kLiveCount = 0x801AD120;  // u16: live units
constexpr uint32_t kProcess = 0x000;         // its kind-4 ProcessRecord, whose +0xC points back
constexpr uint32_t kNext = 0x004;            // next unit of the owner's group list, 0 = end
constexpr uint32_t kPosition = 0x008;        // Vec3 x, y, height
constexpr uint32_t kPrevious = 0x014;        // Vec3 at the start of the frame
constexpr uint32_t kHeading = 0x020;         // Angle16
constexpr uint32_t kTurret = 0x024;          // Angle16, relative to the hull
constexpr uint32_t kElevation = 0x026;      // Angle16: gun elevation
constexpr uint32_t kBody = 0x028;            // MotionBody, 108 bytes
constexpr uint32_t kSpeed = 0x030;           // float: the body's speed
constexpr uint32_t kTopSpeed = 0x034;        // float: the body's top speed
constexpr uint32_t kSegment = 0x090;         // the body's TrackSegment, 0 = free
constexpr uint32_t kZone = 0x094;            // byte: zone (grid cell, view and sound group)
constexpr uint32_t kOwnerIndex = 0x095;      // byte: owner's player index, 127 = none
constexpr uint32_t kTrailIndex = 0x096;      // byte 0..7
constexpr uint32_t kTrailCount = 0x097;      // byte, at most 8
constexpr uint32_t kType = 0x098;            // unit type
constexpr uint32_t kGroup = 0x09C;           // 0..3 the owner's list it is in, 4 none
constexpr uint32_t kCarried = 0x0A0;         // first carried counted object (linked through +0x20)
constexpr uint32_t kSlotBit = 0x0A4;         // 1 << record index
constexpr uint32_t kShotBy = 0x0B0;          // the armed object that last shot at the unit
constexpr uint32_t kAimPoint = 0x150;        // floats x, y
constexpr uint32_t kBehaviourState = 0x168;
constexpr uint32_t kOwner = 0x1D0;           // owner's PlayerRecord, 0 for index 127
constexpr uint32_t kMaxHitPoints = 0x1D4;
constexpr uint32_t kHitPoints = 0x1D8;
constexpr uint32_t kShieldPoints = 0x1DC;
constexpr uint32_t kFlags = 0x1E0;
constexpr uint32_t kSprings = 0x1E4;         // two jolt springs {displacement, velocity}, floats
constexpr uint32_t kGridEntry = 0x1F4;       // u16, 0xFFFF = none
constexpr uint32_t kAmmo = 0x1F6;            // u16 per weapon id 0..17
constexpr uint32_t kAmmoBytes = 36;
constexpr uint32_t kSlotWeapons = 0x21C;     // weapon ids of slot 0 and slot 1
constexpr uint32_t kLastShots = 0x224;       // frames of the last shots of slot 0 and slot 1
constexpr uint32_t kLastCycle = 0x22C;       // frame of the last weapon-cycle step
constexpr uint32_t kSequenceStarts = 0x230;  // two channels: start frame of the entry, -1000 idle
constexpr uint32_t kSequenceEntries = 0x238; // two channels: the current 12-byte entry
constexpr uint32_t kBoostEnd = 0x240;        // end frame of the throttle-override window, 0 none
constexpr uint32_t kBoostEnded = 0x244;      // frame that window ended
constexpr uint32_t kTeleportStart = 0x248;   // frame of startUnitTeleport
constexpr uint32_t kTeleportStage = 0x24C;   // 0..3
constexpr uint32_t kWarpProgress = 0x250;    // float: the warp, then the countdown of kAfterWarp
constexpr uint32_t kWarpSpots = 0x254;       // four StartSpots
constexpr uint32_t kTreadOffsets = 0x258;    // floats left, right
constexpr uint32_t kHitFrame = 0x260;        // frame of the last damage; -1 = not stamped
constexpr uint32_t kHideMark = 0x264;
constexpr uint32_t kProtectedUntil = 0x268;  // end frame of the window of kProtected and kDecoy
constexpr uint32_t kSpinAngle = 0x26C;       // u16
constexpr uint32_t kStick = 0x270;           // s16
constexpr uint32_t kRollAngle = 0x272;       // u16
constexpr uint32_t kExtentValue = 0x278;     // float
constexpr uint32_t kRollState = 0x27C;
constexpr uint32_t kEngineSound = 0x280;     // SoundHandles of the looping sounds, 0 = none
constexpr uint32_t kBoostSound = 0x284;
constexpr uint32_t kChargeSound = 0x288;
constexpr uint32_t kLastShell = 0x28C;       // frame of the last steerable shell
constexpr uint32_t kHeldShells = 0x290;      // three processes
constexpr uint32_t kTrailStamp = 0x49C;
constexpr uint32_t kDecoyAngle = 0x4B8;      // Angle16 in a word
constexpr uint32_t kDecoyDistance = 0x4BC;   // float
constexpr uint32_t kGenerator = 0x4A0;       // the generator process that made the unit, 0 = none
constexpr uint32_t kGunCount = 0x4A6;        // byte
constexpr uint32_t kGuns = 0x4A8;            // two armed-object processes
constexpr uint32_t kSizeScale = 0x4C0;       // float
constexpr uint32_t kTeleportFrames = 0x4C4;
constexpr uint32_t kAirborneChange = 0x4C8;  // frame of the last change of kAirborne
// Bits of kFlags.
constexpr uint32_t kAlive = 0x1, kPadDriven = 0x2, kVanished = 0x8, kWarping = 0x10, kAfterWarp = 0x20;
constexpr uint32_t kCountedObject = 0x40, kProtected = 0x80;
constexpr uint32_t kBarrelSide = 0x4;
constexpr uint32_t kBehaviourHold = 0x100, kHudStatus = 0x200, kPathBound = 0x400, kContinuousFire = 0x800;
constexpr uint32_t kDecoy = 0x1000;
constexpr uint32_t kTeleportArrived = 0x4000;  // kind bit of the entry of a unit back from a teleport
// Groups: 0 main units, 1 and 2 expendable, 3 bound to a path segment; kNoGroup in no list.
constexpr int32_t kNoGroup = 4;
constexpr int32_t kNoHitStamp = -1, kProtectedHitFrame = -100;
}  // namespace unit_record

// UnitSpawnParams: the 44-byte creation record of createUnit, built by the caller.
namespace unit_spawn {
constexpr uint32_t kBytes = 44;
constexpr uint32_t kPosition = 0x00;    // floats x, y, height
constexpr uint32_t kHeading = 0x0C;     // u16
constexpr uint32_t kZone = 0x0E;        // byte
constexpr uint32_t kOwner = 0x0F;       // byte: the owner's player index
constexpr uint32_t kType = 0x10;
constexpr uint32_t kGroup = 0x14;       // 0..3, or 4 for none
constexpr uint32_t kBehaviour = 0x18;   // the behaviour controller's start value
constexpr uint32_t kFlags = 0x1C;       // ORed with unit_record::kAlive
constexpr uint32_t kGrants = 0x20;      // two grant ids
constexpr uint32_t kGenerator = 0x28;   // generator process, 0 = none
}  // namespace unit_spawn

// UnitTypeRecord: the 15 unit types of the game's data, type t at kTable + kBytes * t.
namespace unit_type {
constexpr uint32_t kTable = 0x80122E28;
constexpr uint32_t kBytes = 208;
constexpr int kCount = 15;
constexpr uint32_t kName = 0x10;        // name text address, shown by the unit choice
constexpr uint32_t kBox = 0x14;         // six s16: min x, max x, min y, max y, bottom, top
constexpr uint32_t kFirstAmmo = 0x20;   // weapon 1's rounds at creation (low 16 bits)
constexpr uint32_t kShotKind = 0x24;    // s32: weapon 1's integer projectile parameter
constexpr uint32_t kShotSpeed = 0x28;   // float
constexpr uint32_t kShotSize = 0x2C;    // float: weapon 1's float projectile parameter
constexpr uint32_t kReload = 0x30;      // s32: weapon 1's reload time in frames
constexpr uint32_t kShotDamage = 0x34;  // s32: weapon 1's base damage
constexpr uint32_t kShotCue = 0x38;     // s32: weapon 1's sound cue, -1 none
constexpr uint32_t kMuzzle = 0x3C;      // Vec3: the main muzzle offset
constexpr uint32_t kMuzzle2 = 0x48;     // Vec3: the second muzzle offset
constexpr uint32_t kSequenceModels = 0x64;  // two model slots of the colour channels, 263 none
constexpr uint32_t kModels = 0x54;      // seven model slots (263 = none); +0x60 the wreck
constexpr uint32_t kDebrisModel = 0x58;
constexpr uint32_t kWreckModel = 0x60;
constexpr uint32_t kNoModel = 263;
constexpr uint32_t kHitPoints = 0x70;   // u16: base hit points
constexpr uint32_t kMotion = 0x74;      // MotionParams, 28 bytes
constexpr uint32_t kTypeFlags = 0x90;   // 0x1 turret, 0x20 frontal armour, 0x80 two armed objects
constexpr uint32_t kFrontalArmour = 0x20, kArmedObjects = 0x80;
constexpr uint32_t kTwinBarrels = 0x2, kTurretPivot = 0x4;
constexpr uint32_t kPivot = 0x94;       // floats x, y, height: the turret pivot
constexpr uint32_t kCost = 0xA0;
constexpr uint32_t kRadius = 0xB8;      // s16, computed at mode set-up
constexpr uint32_t kHalfExtent = 0xBA;  // s16, computed at mode set-up
constexpr uint32_t kScore = 0xCC;
}  // namespace unit_type

// PlayerRecord, CameraBlock, TeamRecord, StartSpot, PlayerDefinition and PlayerStartRow are in
// game/units/players.h.

// ModeDefinition: the record of the current game mode, whose address is the word kWord.
namespace mode_definition {
constexpr uint32_t kWord = 0x8021958C;
constexpr uint32_t kBytes = 0x64;
constexpr uint32_t kSpotLimits = 0x12;  // byte per start spot
constexpr uint32_t kDefinitions = 0x18;  // PlayerDefinition number per spot
constexpr uint32_t kProfiles = 0x24;     // behaviour profile per spot
constexpr uint32_t kGrants = 0x28;       // two grant ids per spot, 8 bytes apart
constexpr uint32_t kBuyMask = 0x54;      // unit types players may buy
constexpr uint32_t kModelMask = 0x58;    // unit types whose models a level loads
constexpr uint32_t kWeapon17 = 0x5C;     // blast scale of weapon 17 and the extra-weapon switch
constexpr uint32_t kConversion = 0x60;   // two bytes: conversion chances
}  // namespace mode_definition

}  // namespace game::units
