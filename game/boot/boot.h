#pragma once
// The game's spine: the entry at 0x80071000, the boot chain through the idle and main threads,
// the start-up routine and the main loop with its flow words, one gameplay frame with its states,
// and the set-up of a game mode from the front end's choices.
#include <cstdint>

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
constexpr uint32_t kMissionEntry = 0x8021958C;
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
constexpr uint32_t kPlayerRecords = 0x80235F00;   // 592 bytes each
constexpr uint32_t kPlayerBytes = 592;
constexpr uint32_t kMissionIndex = 0x803A8310;
constexpr uint32_t kFrameDelta = 0x803A5948;      // f32, the front end's frame time
constexpr uint32_t kBehaviourController = 0x80114680;
}  // namespace state

// PlayerRecord and TeamRecord fields read here.
namespace player {
constexpr uint32_t kTeam = 0x10, kStatus = 0x74, kScore = 0x1B0, kTotal = 0x1B4, kHalfA = 0x210, kHalfB = 0x212;
}

// MatchSetup, the front end's set-up record.
namespace setup {
constexpr uint32_t kHumanCount = 0x80117EB0;  // byte
constexpr uint32_t kKind = 0x80117EB4;
constexpr uint32_t kRestartFactor = 0x80117EBC;
constexpr uint32_t kTeamChoice = 0x80117ED4;  // + 4s
constexpr uint32_t kOption = 0x80117EE4;      // + 4s
constexpr uint32_t kSeatType = 0x80117F04;    // + 4s
constexpr uint32_t kSeatSetup = 0x80117F34;   // + 4s, a player set-up record number
constexpr uint32_t kSelection = 0x80117F44;
}  // namespace setup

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
constexpr uint32_t kSetupPlayersFromModeTable = 0x800A7D70;
constexpr uint32_t kSetupPlayersForMode = 0x800A80AC;
constexpr uint32_t kUpdatePlayerCamera = 0x800A8690;
constexpr uint32_t kSetupTeamsForMode = 0x800A87BC;
constexpr uint32_t kPlayerUnitsTotalCost = 0x800A977C;
constexpr uint32_t kAddPlayerScore = 0x800A9A98;
// Scene, levels and event scripts.
constexpr uint32_t kClearSceneLights = 0x800A9D50;
constexpr uint32_t kClearPointLights = 0x800A9EC0;
constexpr uint32_t kSetupLevelScene = 0x800AF43C;
constexpr uint32_t kApplyLevelLighting = 0x800B04E0;
constexpr uint32_t kStartLevelScripts = 0x800D4DE0;   // func_800D4DE0
constexpr uint32_t kStartScriptBlock = 0x800D520C;    // func_800D520C
constexpr uint32_t kRunEventScripts = 0x800D5508;     // func_800D5508
constexpr uint32_t kDrawEventScriptOverlay = 0x800D56FC;
// Front end and HUD.
constexpr uint32_t kResetWindows = 0x800BF798;
constexpr uint32_t kFrontEndFrame = 0x800BF80C;
constexpr uint32_t kStepHudWindows = 0x800BFAEC;
constexpr uint32_t kResetFrontEndForMode = 0x800BFCA4;
constexpr uint32_t kApplyModeOptions = 0x800C180C;
constexpr uint32_t kInitFrontEndOptions = 0x800C1BC8;
constexpr uint32_t kOpenGameHud = 0x800C6D68;
constexpr uint32_t kClearPlayerHudFlag = 0x800C8EDC;
constexpr uint32_t kOpenHudWindowWithValues = 0x800CAA0C;
constexpr uint32_t kOpenLevelIntroWindow = 0x800CAA48;
constexpr uint32_t kOpenHudWindowC = 0x800CAB44;
constexpr uint32_t kStartPakOperation = 0x800CD730;
constexpr uint32_t kResultsPageA = 0x800CE610;
constexpr uint32_t kResultsPageB = 0x800CE77C;
constexpr uint32_t kResultsPageC = 0x800CE814;
constexpr uint32_t kResultsPageD = 0x800CE9A0;
constexpr uint32_t kResultsPageE = 0x800CEA50;
// Weapons, effects, level items and world-object kinds.
constexpr uint32_t kRelinkUnitGenerators = 0x800DEDAC;
constexpr uint32_t kPlaceCountedObjects = 0x800E713C;
constexpr uint32_t kTallyCountedObjectsByPlayer = 0x800E7E24;
constexpr uint32_t kCountCountedObjects = 0x800E7EE0;
constexpr uint32_t kLevelText = 0x800E8C88;        // func_800E8C88
constexpr uint32_t kLevelSecondText = 0x800E8E34;  // func_800E8E34
constexpr uint32_t kSetupKindText = 0x800E8F90;    // func_800E8F90
constexpr uint32_t kLevelThirdText = 0x800E9030;   // func_800E9030
constexpr uint32_t kLevelResultsWord = 0x800E918C; // func_800E918C
constexpr uint32_t kSelectionTableWord = 0x800E9424;
constexpr uint32_t kLevelTimeRemaining = 0x800E98F8;
constexpr uint32_t kSpawnModeObject29 = 0x800F1770;
constexpr uint32_t kScoreKind28Objects = 0x800F6578;
}  // namespace callee

}  // namespace game
