#pragma once
// The results pages at the end of a round, their time texts and handlers, the final ranking
// screen set, and the counters the results windows' scripts and draw callbacks step.
//
// The pages write what the windows show into ResultsState (console BSS words, s = side or player
// 0..3); the element scripts then count each value up to its target frame by frame. Windows,
// element lists, texts, formats and rates are game data at the addresses below.
#include <cstdint>

#include "game/frontend/windows.h"
#include "runtime/quorl.h"

namespace game::frontend {

namespace results {
// ResultsState.
constexpr uint32_t kScoreShown = 0x803A65E0;    // u32 + 4 s
constexpr uint32_t kScoreTarget = 0x803A6588;   // u32 + 4 s
constexpr uint32_t kScoreDone = 0x803A6638;     // u8 + s
constexpr uint32_t kTallyAShown = 0x803A65F0;   // u16 + 2 s
constexpr uint32_t kTallyATarget = 0x803A6598;  // u16 + 2 s
constexpr uint32_t kTallyADone = 0x803A65FC;    // u8 + s
constexpr uint32_t kTallyBShown = 0x803A65B8;   // u16 + 2 s
constexpr uint32_t kTallyBTarget = 0x803A6648;  // u16 + 2 s
constexpr uint32_t kTallyBDone = 0x803A65B4;    // u8 + s
constexpr uint32_t kTimeShown = 0x803A65A0;     // s32 + 4 s, ticks of 1/30 s
constexpr uint32_t kTimeTarget = 0x803A6628;    // s32 + 4 s
constexpr uint32_t kTimeText = 0x803A6600;      // 10 bytes + 10 s
constexpr uint32_t kTimeTextBytes = 10;
constexpr uint32_t kFirstTimeText = 0x803A65C8; // 12 bytes, shared by the sides
constexpr uint32_t kFirstTimeTextBytes = 12;
constexpr uint32_t kSideFlag = 0x803A65D4;      // u8 + s
constexpr uint32_t kTimeSpeed = 0x803A6640;     // s32: time target / 120, at least 100
constexpr int32_t kMinTimeSpeed = 100;
constexpr uint32_t kIconValue = 0x803A65D8;     // s16
constexpr uint32_t kIconStart = 0x803A65C4;     // s16
constexpr uint32_t kIconCountDown = 0x803A6580; // s16
constexpr uint32_t kIconTarget = 0x803A663C;    // s16
constexpr uint32_t kIconsDrawn = 0x803A663E;    // u16
constexpr uint32_t kIconColumnStep = 0x803A65C0;// u16 pixels
constexpr uint32_t kIconRowStep = 0x803A65B0;   // u16 pixels
constexpr uint32_t kIconStage = 0x803A65C2;     // u8
constexpr uint32_t kIconStageEnabled = 0x803A665C;  // u8
constexpr uint32_t kResultsFlag = 0x803A65F8;   // u8

// Game data.
constexpr uint32_t kMinutesFormat = 0x800740E0;      // minutes, seconds
constexpr uint32_t kHoursFormat = 0x800740EC;        // hours, minutes, seconds
constexpr uint32_t kTitleText = 0x80120184;          // its first four bytes name the page
constexpr uint32_t kSingleWindow = 0x80120660, kSingleSecondWindow = 0x80121030;
constexpr uint32_t kDoubleWindow = 0x80120760, kDoubleSecondWindow = 0x801211C0;
constexpr uint32_t kSharedWindows[4] = {0x80120840, 0x80120940, 0x80120A60, 0x80120B90};  // 1 (other), 2, 3, 4 players
constexpr uint32_t kValueFields[3] = {0x80120528, 0x80120548, 0x80120568};  // ValueField + 8 p
constexpr uint32_t kAssets[7] = {0x801177CC, 0x801177E8, 0x80117804, 0x80116EB8,
                                 0x80117858, 0x8011783C, 0x80117820};
constexpr uint32_t kIconImage = 0x80117858;
// Texts.
constexpr uint32_t kWonText = 0x801201A8, kWonBackText = 0x8012019C, kWonTitle = 0x8012012C;
constexpr uint32_t kLostText = 0x801201BC, kLostBackText = 0x801201CC, kLostTitle = 0x80120134;
// Counter rates and the thresholds of their unsigned conversions (floats).
constexpr uint32_t kScoreRate[2] = {0x800740FC, 0x80074104};
constexpr uint32_t kScoreSplit[2] = {0x80074100, 0x80074108};
constexpr uint32_t kTallyASplit[2] = {0x8007410C, 0x80074110};
constexpr uint32_t kTallyBSplit[2] = {0x80074114, 0x80074118};
constexpr uint32_t kTimeSplit = 0x8007411C;
constexpr uint32_t kIconDownRate = 0x80074120, kIconDownSplit = 0x80074124;
constexpr uint32_t kIconUpRate = 0x80074128, kIconUpSplit = 0x8007412C;
constexpr uint32_t kIconScale = 0x80074130;
constexpr uint32_t kTickCue = 0x2D;
constexpr int16_t kIconRowRight = 260;
constexpr int16_t kIconUnit = 25;              // icon value per icon drawn

// Game words.
constexpr int32_t kNoSaveLevel = 16;
constexpr uint32_t kMissionCounter = 0x803A8310;
constexpr uint32_t kMissionTotals = 0x803A8318;   // s32 + 4 p
constexpr uint32_t kHumans = 0x802194A4;           // u8
constexpr uint32_t kLevel = 0x8021949C;            // s32
constexpr uint32_t kResultsDone = 0x802195B9;      // u8
constexpr uint32_t kRequestedState = 0x802195C8;
constexpr uint32_t kRequestedMode = 0x802195D8;
constexpr int32_t kResultsNextState = 3;

// The final ranking screen set.
namespace ranking {
constexpr uint32_t kWindow = 0x801219E4;
constexpr uint32_t kFontImages[2] = {0x80116898, 0x801168B4};
constexpr uint32_t kFontStart[2] = {0xB0472DA0, 0xB0472F90}, kFontEnd[2] = {0xB0472F8C, 0xB047317C};
constexpr uint32_t kFontSlot[2] = {2, 3};
constexpr uint32_t kReloaded[4] = {0x801177CC, 0x801177E8, 0x80117804, 0x80116E9C};
constexpr uint32_t kTitleWord = 0x80121918;
constexpr uint32_t kOnePlayerTitle = 0x8012013C, kPlayersTitle = 0x80120144;
constexpr uint32_t kKinds[5] = {0x801218A0, 0x80121950, 0x80121960, 0x80121970, 0x80121980};
constexpr uint8_t kPlayersKinds[5] = {10, 4, 8, 4, 5};
constexpr uint32_t kGradeWords[2] = {0x80121948, 0x80121988};
// Grades by total: below each bound its text, beyond the last the last text.
constexpr int32_t kGradeBounds[4] = {70000, 90000, 120000, 150000};
constexpr uint32_t kGradeTexts[5] = {0x80121810, 0x80121820, 0x80121830, 0x8012183C, 0x8012184C};
}  // namespace ranking

// Console addresses of this file's functions.
constexpr uint32_t kFormatTicks = 0x800CDBE0;
constexpr uint32_t kResetResultsAssets = 0x800CDCCC;
constexpr uint32_t kSetIconSpacing = 0x800CDD0C;
constexpr uint32_t kOpenResultsSingle = 0x800CDD70;
constexpr uint32_t kOpenResultsDouble = 0x800CE188;
constexpr uint32_t kContinueHandler = 0x800CF0CC;
constexpr uint32_t kBackHandler = 0x800CF198;
constexpr uint32_t kSetGradeText = 0x800CFD18;
constexpr uint32_t kReturnToTitle = 0x800D0058;
constexpr uint32_t kDrawIconRow = 0x800CFBD8;

// Game code called from here.
namespace calls {
constexpr uint32_t kFinishMission = 0x8009C31C;
constexpr uint32_t kGameModeRangeTest = 0x8009D144;  // v0 non-zero in the battle modes
constexpr uint32_t kLoadCompressedAsset = 0x8007BCF0;
constexpr uint32_t kLoadFont = 0x80096810;
constexpr uint32_t kFillSaveBlock = 0x800CD85C;
constexpr uint32_t kStartPakOperation = 0x800CD730;
constexpr uint32_t kSaveOperation = 2;
constexpr uint32_t kSaveMode = 1;
constexpr uint32_t kSaveStateNext = 7, kSaveStateScripted = 3;
}  // namespace calls
}  // namespace results

// ---- pages, times and the final ranking (arguments as the pages' callers pass them) ---------------
void formatTicks(uint8_t* rdram, quorl_context* ctx);          // a0 ticks, a1 text
void resetResultsAssets(uint8_t* rdram, quorl_context* ctx);
void setIconSpacing(uint8_t* rdram, quorl_context* ctx);       // a0 maximum (u16)
void openResultsSingle(uint8_t* rdram, quorl_context* ctx);
void openResultsDouble(uint8_t* rdram, quorl_context* ctx);
void resultsPageA(uint8_t* rdram, quorl_context* ctx);
void resultsPageB(uint8_t* rdram, quorl_context* ctx);
void resultsPageC(uint8_t* rdram, quorl_context* ctx);
void resultsPageD(uint8_t* rdram, quorl_context* ctx);
void resultsPageE(uint8_t* rdram, quorl_context* ctx);
void resultsContinueHandler(uint8_t* rdram, quorl_context* ctx);  // a0 WindowDef
void resultsBackHandler(uint8_t* rdram, quorl_context* ctx);      // a0 WindowDef
void setGradeText(uint8_t* rdram, quorl_context* ctx);         // a0 player, a1 side (u16)
void openFinalRankingScreenSet(uint8_t* rdram, quorl_context* ctx);
void returnToTitle(uint8_t* rdram, quorl_context* ctx);

// ---- counters: a0 WindowDef (its player halfword is the side), a1 UiElement -> v0 ----------------
void setElementKind4(uint8_t* rdram, quorl_context* ctx);
void setElementKind8(uint8_t* rdram, quorl_context* ctx);
void setElementKind5(uint8_t* rdram, quorl_context* ctx);
void setElementKind1(uint8_t* rdram, quorl_context* ctx);
void stepScoreCounter(uint8_t* rdram, quorl_context* ctx);
void stepScoreCounter2(uint8_t* rdram, quorl_context* ctx);
void scoreCounterDone(uint8_t* rdram, quorl_context* ctx);
void bothScoreCountersDone(uint8_t* rdram, quorl_context* ctx);
void stepTallyA(uint8_t* rdram, quorl_context* ctx);
void stepTallyA2(uint8_t* rdram, quorl_context* ctx);
void tallyADone(uint8_t* rdram, quorl_context* ctx);
void bothTallyADone(uint8_t* rdram, quorl_context* ctx);
void stepTallyB(uint8_t* rdram, quorl_context* ctx);
void stepTallyB2(uint8_t* rdram, quorl_context* ctx);
void tallyBDone(uint8_t* rdram, quorl_context* ctx);
void bothTallyBDone(uint8_t* rdram, quorl_context* ctx);
void setSideFlag(uint8_t* rdram, quorl_context* ctx);
void stepTimeCounter(uint8_t* rdram, quorl_context* ctx);
void iconStageDone(uint8_t* rdram, quorl_context* ctx);
void setResultsFlag(uint8_t* rdram, quorl_context* ctx);
void resultsFlag(uint8_t* rdram, quorl_context* ctx);
void stepIconCountDown(uint8_t* rdram, quorl_context* ctx);
void stepIconCountUp(uint8_t* rdram, quorl_context* ctx);
void drawIconRow(uint8_t* rdram, quorl_context* ctx);          // a0 cursor word, a2 UiElement

// The text of a time in ticks ("m:ss" or "h:mm:ss" as the game data's formats give) into a text of
// `bytes` bytes; the caller's frame must have room for one stack word.
void write_time_text(uint8_t* rdram, quorl_context* ctx, int32_t ticks, uint32_t text, uint32_t bytes);

}  // namespace game::frontend
