#pragma once
// The services of the front end and the HUD (window engine, screens, HUD windows and results pages)
// that other game subsystems call, with their register conventions (game/contract.h).
#include <cstdint>

#include "game/contract.h"

namespace game::frontend {

// ---- services -----------------------------------------------------------------------------------
// resetWindows: none -> none
inline constexpr Service kResetWindows{0x800BF798, "resetWindows"};
// frontEndFrame: none
inline constexpr Service kFrontEndFrame{0x800BF80C, "frontEndFrame"};
// stepHudWindows: none
inline constexpr Service kStepHudWindows{0x800BFAEC, "stepHudWindows"};
// resetFrontEndForMode: none
inline constexpr Service kResetFrontEndForMode{0x800BFCA4, "resetFrontEndForMode"};
// progressCodeTextTable: a0 = record with a data word at +8 (a UiElement) -> the text address
// stored
inline constexpr Service kProgressCodeTextTable{0x800C0A6C, "progressCodeTextTable"};
// applyModeOptions: none -> none
inline constexpr Service kApplyModeOptions{0x800C180C, "applyModeOptions"};
// playerSetupOption: a0 = player (low 16 bits) -> none
inline constexpr Service kPlayerSetupOption{0x800C1AF8, "playerSetupOption"};
// initFrontEndOptions: none -> none
inline constexpr Service kInitFrontEndOptions{0x800C1BC8, "initFrontEndOptions"};
// openGameHud: none
inline constexpr Service kOpenGameHud{0x800C6D68, "openGameHud"};
// showLevelIntro: none -> opens the pause screen; called by the player camera step when START is
// pressed in play
inline constexpr Service kShowLevelIntro{0x800C726C, "showLevelIntro"};
// objectHudLabel: a0 = world x, a1 = world y, a2 = heading, a3 = zone byte, sp+0x10 = seat key (low
// halfword used), sp+0x14 = style word -> none
inline constexpr Service kObjectHudLabel{0x800C8238, "objectHudLabel"};
// unitHudStatus: a0 = the view's own unit record, a1 = view (player) index, a2 = zone byte of the
// view -> none
inline constexpr Service kUnitHudStatus{0x800C8B74, "unitHudStatus"};
// clearPlayerHudFlag: a0 = view index (low halfword) -> none
inline constexpr Service kClearPlayerHudFlag{0x800C8EDC, "clearPlayerHudFlag"};
// func_800C8F00: a0 = pointer to a u16 counter, a1 = player, a2 = kind
inline constexpr Service kBindSlot0WeaponHud{0x800C8F00, "func_800C8F00"};
// func_800C924C: a0 = pointer to a u16 counter, a1 = player, a2 = weapon id
inline constexpr Service kBindSlot1WeaponHud{0x800C924C, "func_800C924C"};
// setPlayerHudValue: a0 = pointer, a1 = player
inline constexpr Service kSetPlayerHudValue{0x800C95A0, "setPlayerHudValue"};
// setPlayerHudRecord: a0 = pointer to the full value, a1 = pointer to the current value, a2 =
// player
inline constexpr Service kSetPlayerHudRecord{0x800C962C, "setPlayerHudRecord"};
// func_800C975C: a0 = pointer to a u16 counter, a1 = player
inline constexpr Service kBindCounterHud{0x800C975C, "func_800C975C"};
// setHudItemWord: a0 = word
inline constexpr Service kSetHudItemWord{0x800C98D8, "setHudItemWord"};
// hudScoreTable: a0 = player
inline constexpr Service kHudScoreTable{0x800CA1A8, "hudScoreTable"};
// func_800CA620: a0 = view, a1 = text, a2 = duration (low halfword)
inline constexpr Service kShowHudMessage{0x800CA620, "func_800CA620"};
// openHudWindowWithValues: a0 = text pointer, a1 = duration (float bits in an integer register) ->
// word 0x8011E93C = a0, word 0x8011E944 = a1, openWindow (0x8011EA78, 0, 1)
inline constexpr Service kOpenHudWindowWithValues{0x800CAA0C, "openHudWindowWithValues"};
// openLevelIntroWindow: a0 = first text, a1 = second text, a2 = duration (float bits), a3 = form
// (low halfword) -> fills and opens the introduction window
inline constexpr Service kOpenLevelIntroWindow{0x800CAA48, "openLevelIntroWindow"};
// openHudWindowC: none -> openWindow (0x8011EB60, 0, 1)
inline constexpr Service kOpenHudWindowC{0x800CAB44, "openHudWindowC"};
// setViewLayoutValue: a0 = text pointer (the type's name), a1 = player -> sets the name element's
// data word
inline constexpr Service kSetViewLayoutValue{0x800CAD9C, "setViewLayoutValue"};
// viewLayoutOrigin: a0 = pointer to the resources value, a1 = pointer to the cost value, a2 =
// player (low halfword) -> word 0x8011EC04 + 16p = a0, word 0x8011EC0C + 16p = a1
inline constexpr Service kViewLayoutOrigin{0x800CAE10, "viewLayoutOrigin"};
// viewLayoutFieldByMode: a0 = player -> clears the name element's data word and the cost pointer
inline constexpr Service kViewLayoutFieldByMode{0x800CAED0, "viewLayoutFieldByMode"};
// openViewLayoutWindow: a0 = player -> opens the window when its done flag is set
inline constexpr Service kOpenViewLayoutWindow{0x800CAFA8, "openViewLayoutWindow"};
// markViewLayout: a0 = player (low halfword) -> sets the done flag, shows the HUD window again
inline constexpr Service kMarkViewLayout{0x800CB0C0, "markViewLayout"};
// startPakOperation: a0 operation code, a1 mode to request afterwards, a2 state to request
// afterwards -> none
inline constexpr Service kStartPakOperation{0x800CD730, "startPakOperation"};
// resultsPageA: as openResultsSingle -> none
inline constexpr Service kResultsPageA{0x800CE610, "resultsPageA"};
// resultsPageB: a0..a3 and stack +0x10, +0x14 as openResultsSingle -> none
inline constexpr Service kResultsPageB{0x800CE77C, "resultsPageB"};
// resultsPageC: as openResultsDouble -> none
inline constexpr Service kResultsPageC{0x800CE814, "resultsPageC"};
// resultsPageD: a0..a3 and stack +0x10..+0x24 as openResultsDouble -> none
inline constexpr Service kResultsPageD{0x800CE9A0, "resultsPageD"};
// resultsPageE: a0 player 0..3, a1 score start, a2 score target, a3 tally A target; stack +0x10
// tally B target, +0x14 first time, +0x18 time target -> none
inline constexpr Service kResultsPageE{0x800CEA50, "resultsPageE"};
// playerSetupRecord: a0 record number -> v0 = 0x80122384 + 36 * a0
inline constexpr Service kPlayerSetupRecord{0x800D69E0, "playerSetupRecord"};

// ---- MatchSetup -----------------------------------------------------------------------------------
// The front end's match set-up record (initialised game data at 0x80117EB0): what the menus chose,
// read by the game-mode set-up, the player set-up and the game rules, and saved in part with the
// Controller Pak block. Words unless said otherwise; the seat arrays hold a word per seat 0..3 at
// + 4 x seat. The active words are the copies applyModeOptions takes when a match is set up.
namespace match_setup {
constexpr uint32_t kRecord = 0x80117EB0;
constexpr uint32_t kPlayerCount = 0x80117EB0;        // s8: human players, 1 .. connected controllers
constexpr uint32_t kMatchKind = 0x80117EB4;          // 1..8 from the main menu
constexpr uint32_t kOptionLevel = 0x80117EB8;        // 1..3
constexpr uint32_t kActiveOptionLevel = 0x80117EBC;
constexpr uint32_t kItemsOption = 0x80117EC0;        // 0 or 1
constexpr uint32_t kActiveItemsOption = 0x80117EC4;  // random items are placed while it is not 0
constexpr uint32_t kAmmoOption = 0x80117EC8;         // 0 or 1
constexpr uint32_t kActiveAmmoOption = 0x80117ECC;   // 1: shots spend no ammunition
constexpr uint32_t kEffectsLevel = 0x80117ED0;       // u8 volume step 0..91
constexpr uint32_t kMusicLevel = 0x80117ED1;         // u8 volume step 0..91
constexpr uint32_t kSeatTeam = 0x80117ED4;           // 0 none, 1..4, or 5 and 6 in match kind 8
constexpr uint32_t kActiveSeatLevel = 0x80117EE4;
constexpr uint32_t kSeatLevel = 0x80117EF4;          // 1..3 from team set-up
constexpr uint32_t kSeatType = 0x80117F04;           // 0 empty, 1 computer, 2 human
constexpr uint32_t kActiveControlStyle = 0x80117F14;
constexpr uint32_t kControlStyle = 0x80117F24;       // 1..4
constexpr uint32_t kSeatVehicle = 0x80117F34;        // a player set-up record number
constexpr uint32_t kSelection = 0x80117F44;          // the chosen arena entry's value
constexpr uint32_t kArenaChoiceFlag = 0x80117F48;    // s16: match kind 1 lets the player choose the arena
constexpr int kSeats = 4;
constexpr uint32_t kVolumeScale = 360;               // volume step x 360 = sound level, 91 -> 32,760
constexpr int32_t kMaxVolumeStep = 91;
}  // namespace match_setup

// Every service above.
inline constexpr Service kServices[] = {
    kResetWindows, kFrontEndFrame, kStepHudWindows, kResetFrontEndForMode, kProgressCodeTextTable,
    kApplyModeOptions, kPlayerSetupOption, kInitFrontEndOptions, kOpenGameHud, kShowLevelIntro,
    kObjectHudLabel, kUnitHudStatus, kClearPlayerHudFlag, kBindSlot0WeaponHud, kBindSlot1WeaponHud,
    kSetPlayerHudValue, kSetPlayerHudRecord, kBindCounterHud, kSetHudItemWord, kHudScoreTable,
    kShowHudMessage, kOpenHudWindowWithValues, kOpenLevelIntroWindow, kOpenHudWindowC,
    kSetViewLayoutValue, kViewLayoutOrigin, kViewLayoutFieldByMode, kOpenViewLayoutWindow,
    kMarkViewLayout, kStartPakOperation, kResultsPageA, kResultsPageB, kResultsPageC, kResultsPageD,
    kResultsPageE, kPlayerSetupRecord,
};

}  // namespace game::frontend
