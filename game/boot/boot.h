#pragma once
// The game's spine: the entry at 0x80071000, the boot chain through the idle and main threads,
// the start-up routine and the main loop with its flow words, one gameplay frame with its states,
// and the set-up of a game mode from the front end's choices.
#include <cstdint>

#include "game/frontend/contract.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "runtime/quorl.h"

namespace game {

// ---- boot chain ---------------------------------------------------------------------------------
constexpr uint32_t kBootStack = 0x8021E0B8;
constexpr uint32_t kClearStart = 0x80127E30;  // cleared word by word up to (not including) kClearEnd
constexpr uint32_t kClearEnd = 0x803B17B0;
constexpr uint32_t kIdleStackTop = 0x8021B5E0;
constexpr uint32_t kIdleThreadRecord = 0x8021B9E0;  // also the main thread's stack top
constexpr uint32_t kMainThreadRecord = 0x8021BB90;
constexpr uint32_t kPiMessages = 0x8021BD40;
constexpr uint32_t kPiQueue = 0x8021C060;
constexpr uint32_t kMainMessages = 0x8021C080;
constexpr uint32_t kMainMessageQueue = 0x8021C0A0;
constexpr uint32_t kTvType = 0x80000300;

// GameFlow: the main loop copies the requested words into the current ones at each iteration.
namespace flow {
constexpr uint32_t kPreviousState = 0x802195C0;
constexpr uint32_t kFramesInState = 0x802195C4;
constexpr uint32_t kRequestedState = 0x802195C8;
constexpr uint32_t kCurrentState = 0x802195CC;
constexpr uint32_t kPreviousMode = 0x802195D0;
constexpr uint32_t kFramesInMode = 0x802195D4;
constexpr uint32_t kRequestedMode = 0x802195D8;
constexpr uint32_t kCurrentMode = 0x802195DC;
}  // namespace flow

constexpr uint32_t kControllerPollRequest = 0x80219230;

// ---- GameState ----------------------------------------------------------------------------------
namespace state {
constexpr uint32_t kResultsShown = 0x80219458;  // s16
constexpr uint32_t kFrameCounter = 0x8021945C;
constexpr uint32_t kViewOverlayColors = 0x80219460;  // 4 bytes per view: R, G, B, A
constexpr uint32_t kIntroTimer = 0x80219470;         // f32
constexpr uint32_t kOverlayCursor = 0x80219490;
constexpr uint32_t kLevelId = 0x8021949C;
constexpr uint32_t kGameMode = 0x802194A0;
constexpr uint32_t kHumans = 0x802194A4;   // byte
constexpr uint32_t kViews = 0x802194A5;    // byte
constexpr uint32_t kPlayers = 0x802194A6;  // byte
constexpr uint32_t kAlwaysFour = 0x802194A7;
constexpr uint32_t kTeams = 0x802194A8;          // byte per player 0..4
constexpr uint32_t kModeLimit = 0x802194B0;      // s32
constexpr uint32_t kSlotToPlayer = 0x80219582;   // 5 bytes
constexpr uint32_t kPlayerToSlot = 0x80219587;   // 5 bytes
constexpr uint32_t kMissionEntry = units::mode_definition::kWord;  // the ModeDefinition
constexpr uint32_t kPlayerSetups = 0x802195A0;   // word per player: a player set-up record number
constexpr uint32_t kMode12Word = 0x802195B4;
constexpr uint32_t kRestartCount = 0x802195B8;   // byte
constexpr uint32_t kRestartFlag = 0x802195B9;    // byte
constexpr uint32_t kDrawDistance = 0x8023A060;
constexpr uint32_t kOverlayParity = 0x80114860;
constexpr uint32_t kIntroStep = 0x80114864;      // u16
constexpr uint32_t kOverlayLists = 0x80219258;   // two 256-byte lists
constexpr uint32_t kCutsceneAction = 0x80121CE0;  // byte
constexpr uint32_t kCutsceneFollows = 0x80121CE1; // byte
constexpr uint32_t kPlayerRecords = units::player_record::kTable;
constexpr uint32_t kPlayerBytes = units::player_record::kBytes;
constexpr uint32_t kMissionIndex = 0x803A8310;
constexpr uint32_t kFrameDelta = 0x803A5948;      // f32, the front end's frame time
constexpr uint32_t kBehaviourController = 0x80114680;
}  // namespace state

// PlayerRecord and TeamRecord fields read here.
namespace player {
constexpr uint32_t kTeam = units::player_record::kTeam, kStatus = units::player_record::kStatus;
constexpr uint32_t kScore = units::player_record::kScore, kTotal = units::player_record::kTotal;
constexpr uint32_t kHalfA = units::player_record::kKills, kHalfB = units::player_record::kLosses;
}

// MatchSetup, the front end's set-up record.
namespace setup = frontend::match_setup;

// Floats of the game's data.
constexpr uint32_t kIntroTextTime = 0x80072534;
constexpr uint32_t kIntroWindowTime = 0x80072538;
constexpr uint32_t kSetupClockScale1 = 0x800724C8;
constexpr uint32_t kSetupClockScale2 = 0x800724CC;
constexpr uint32_t kSoundRandomScale = 0x80072558;
constexpr uint32_t kMissionFactorBase = 0x8007255C;
constexpr uint32_t kMissionFactors = 0x80072578;  // restart counts 2..6: 0x80072578 + 4 (n - 2)

// ---- the translated functions of this folder -----------------------------------------------------
constexpr uint32_t kGameEntryPoint = 0x80071000;
constexpr uint32_t kLoadRecordRomResource = 0x80099830;
constexpr uint32_t kShuffleStartSlots = 0x8009A4C8;
constexpr uint32_t kSetFixedStartSlots = 0x8009A650;
constexpr uint32_t kSetupMissionMode = 0x8009A6F8;
constexpr uint32_t kFreeMatchSetup = 0x8009A95C;
constexpr uint32_t kActiveSeatOption = 0x8009ACDC;
constexpr uint32_t kSetupCutsceneMode = 0x8009AD7C;
constexpr uint32_t kSetupGameMode = 0x8009AE38;
constexpr uint32_t kGameFrame = 0x8009C524;
constexpr uint32_t kGameModeRangeTest = 0x8009D144;
constexpr uint32_t kLoadRandomSoundResource = 0x8009D168;
constexpr uint32_t kMissionFactor = 0x8009D1CC;
constexpr uint32_t kGameInit = 0x8009D270;
constexpr uint32_t kGameMainLoop = 0x8009D3A4;
constexpr uint32_t kBootGame = 0x8009ED9C;
constexpr uint32_t kIdleThread = 0x8009EE08;
constexpr uint32_t kMainThread = 0x8009EEA0;

void gameEntryPoint(uint8_t* rdram, quorl_context* ctx);
void bootGame(uint8_t* rdram, quorl_context* ctx);
void idleThread(uint8_t* rdram, quorl_context* ctx);
void mainThread(uint8_t* rdram, quorl_context* ctx);
void gameInit(uint8_t* rdram, quorl_context* ctx);
void gameMainLoop(uint8_t* rdram, quorl_context* ctx);
// The main loop's GameFlow bookkeeping of one iteration: a requested mode (state) that differs
// from the current one becomes current, else the current one counts one more frame.
void advance_game_flow(uint8_t* rdram);

void func_8009C524(uint8_t* rdram, quorl_context* ctx);
void gameModeRangeTest(uint8_t* rdram, quorl_context* ctx);
void loadRecordRomResource(uint8_t* rdram, quorl_context* ctx);

void setupGameMode(uint8_t* rdram, quorl_context* ctx);
void setupMissionMode(uint8_t* rdram, quorl_context* ctx);
void func_8009A95C(uint8_t* rdram, quorl_context* ctx);
void setupCutsceneMode(uint8_t* rdram, quorl_context* ctx);
void shuffleStartSlots(uint8_t* rdram, quorl_context* ctx);
void setFixedStartSlots(uint8_t* rdram, quorl_context* ctx);
void activeSeatOption(uint8_t* rdram, quorl_context* ctx);
void loadRandomSoundResource(uint8_t* rdram, quorl_context* ctx);
void func_8009D1CC(uint8_t* rdram, quorl_context* ctx);

// ---- callees in other folders and subsystems, by console address ----------------------------------
namespace callee {
// Console library.
constexpr uint32_t kOsCreateMesgQueue = 0x80103830;
constexpr uint32_t kOsCreateThread = 0x80103860;
constexpr uint32_t kOsGetTime = 0x801059D0;
constexpr uint32_t kOsInitialize = 0x80105B10;
constexpr uint32_t kOsSetThreadPri = 0x8010F9A0;
constexpr uint32_t kOsStartThread = 0x80110560;
// Graphics, devices, math, gameplay.
constexpr uint32_t kGraphicsInit = 0x80079CB8;
constexpr uint32_t kFinishFrame = 0x8007A0A0;
constexpr uint32_t kSoundInit = 0x80097560;
constexpr uint32_t kPlaySoundCue = 0x800979F4;
constexpr uint32_t kFadeOutEffects = 0x80097B20;
constexpr uint32_t kFadeOutMusic = 0x80097B44;
constexpr uint32_t kLoadRomResource = 0x80097D14;
constexpr uint32_t kReadControllerMerged = 0x80098250;
constexpr uint32_t kStartControllerThread = 0x800985A0;
constexpr uint32_t kRequestControllerPoll = 0x80098B2C;
constexpr uint32_t kStopAllRumble = 0x80098BF8;
constexpr uint32_t kCheckRumblePaks = 0x80098F24;
constexpr uint32_t kAcceptRumblePaks = 0x80098FBC;
constexpr uint32_t kDrawViewOverlays = 0x800998E8;
constexpr uint32_t kFrameTimer = 0x80099FE8;
constexpr uint32_t kDrawGameFrame = 0x8009B0F0;
constexpr uint32_t kRuleCheck = 0x8009B694;  // func_8009B694
constexpr uint32_t kSettleRoundResults = 0x8009C098;
constexpr uint32_t kFinishMission = 0x8009C31C;
constexpr uint32_t kRandFloat = 0x8009D8A0;
constexpr uint32_t kRandInt = 0x8009D914;
constexpr uint32_t kSeedRandom = 0x8009DA34;
constexpr uint32_t kCreateScheduler = 0x800A1150;
constexpr uint32_t kRunProcessUpdates = 0x800A1D24;
constexpr uint32_t kInitProcessHandlers = 0x800A22CC;
// Units, behaviour, camera and players.
constexpr uint32_t kSetupPlayersFromModeTable = units::kSetupPlayersFromModeTable.vram;
constexpr uint32_t kSetupPlayersForMode = units::kSetupPlayersForMode.vram;
constexpr uint32_t kUpdatePlayerCamera = units::kUpdatePlayerCamera.vram;
constexpr uint32_t kSetupTeamsForMode = units::kSetupTeamsForMode.vram;
constexpr uint32_t kPlayerUnitsTotalCost = units::kPlayerUnitsTotalCost.vram;
constexpr uint32_t kAddPlayerScore = units::kAddPlayerScore.vram;
// Scene, levels and event scripts.
constexpr uint32_t kClearSceneLights = scene::kClearSceneLights.vram;
constexpr uint32_t kClearPointLights = scene::kClearPointLights.vram;
constexpr uint32_t kSetupLevelScene = scene::kSetupLevelScene.vram;
constexpr uint32_t kApplyLevelLighting = scene::kApplyLevelLighting.vram;
constexpr uint32_t kStartLevelScripts = scene::kStartLevelScripts.vram;   // func_800D4DE0
constexpr uint32_t kStartScriptBlock = scene::kStartScriptBlock.vram;    // func_800D520C
constexpr uint32_t kRunEventScripts = scene::kRunEventScripts.vram;     // func_800D5508
constexpr uint32_t kDrawEventScriptOverlay = scene::kDrawEventScriptOverlay.vram;
// Front end and HUD.
constexpr uint32_t kResetWindows = frontend::kResetWindows.vram;
constexpr uint32_t kFrontEndFrame = frontend::kFrontEndFrame.vram;
constexpr uint32_t kStepHudWindows = frontend::kStepHudWindows.vram;
constexpr uint32_t kResetFrontEndForMode = frontend::kResetFrontEndForMode.vram;
constexpr uint32_t kApplyModeOptions = frontend::kApplyModeOptions.vram;
constexpr uint32_t kInitFrontEndOptions = frontend::kInitFrontEndOptions.vram;
constexpr uint32_t kOpenGameHud = frontend::kOpenGameHud.vram;
constexpr uint32_t kClearPlayerHudFlag = frontend::kClearPlayerHudFlag.vram;
constexpr uint32_t kOpenHudWindowWithValues = frontend::kOpenHudWindowWithValues.vram;
constexpr uint32_t kOpenLevelIntroWindow = frontend::kOpenLevelIntroWindow.vram;
constexpr uint32_t kOpenHudWindowC = frontend::kOpenHudWindowC.vram;
constexpr uint32_t kStartPakOperation = frontend::kStartPakOperation.vram;
constexpr uint32_t kResultsPageA = frontend::kResultsPageA.vram;
constexpr uint32_t kResultsPageB = frontend::kResultsPageB.vram;
constexpr uint32_t kResultsPageC = frontend::kResultsPageC.vram;
constexpr uint32_t kResultsPageD = frontend::kResultsPageD.vram;
constexpr uint32_t kResultsPageE = frontend::kResultsPageE.vram;
// Weapons, effects, level items and world-object kinds.
constexpr uint32_t kRelinkUnitGenerators = weapons::kRelinkUnitGenerators.vram;
constexpr uint32_t kPlaceCountedObjects = weapons::kPlaceCountedObjects.vram;
constexpr uint32_t kTallyCountedObjectsByPlayer = weapons::kTallyCountedObjectsByPlayer.vram;
constexpr uint32_t kCountCountedObjects = weapons::kCountCountedObjects.vram;
constexpr uint32_t kLevelText = objects::kLevelText.vram;        // func_800E8C88
constexpr uint32_t kLevelSecondText = objects::kLevelSecondText.vram;  // func_800E8E34
constexpr uint32_t kSetupKindText = objects::kSetupKindText.vram;    // func_800E8F90
constexpr uint32_t kLevelThirdText = objects::kLevelThirdText.vram;   // func_800E9030
constexpr uint32_t kLevelResultsWord = objects::kLevelResultsWord.vram; // func_800E918C
constexpr uint32_t kSelectionTableWord = objects::kSelectionTableWord.vram;
constexpr uint32_t kLevelTimeRemaining = objects::kLevelTimeRemaining.vram;
constexpr uint32_t kSpawnModeObject29 = objects::kSpawnModeObject29.vram;
constexpr uint32_t kScoreKind28Objects = objects::kScoreKind28Objects.vram;
}  // namespace callee

}  // namespace game
