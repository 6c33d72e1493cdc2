#pragma once
// The team set-up and the vehicle choice: the two screens between the main menu and the arena
// choice. Both show one panel per seat. Human seats drive their own panel; the panels of the seats
// beyond the human players are shown without a handler and are driven by the controller of player
// 0, who passes the focus from panel to panel with L. When every human panel is confirmed the
// screen signals 1 in menuSignalA.
//
// The team set-up writes seatTeam, seatLevel and seatType of MatchSetup: human seats choose their
// team and level, player 0 switches computer seats on and off. The rules keep a single human an
// opponent and avoid every active seat on one team. The team colours (style bytes and colour bytes)
// show each seat's team on both screens.
//
// The vehicle choice steps each seat through the vehicle choice table (with the unlocked entries
// and the custom records of code entry) and writes the chosen entry's set-up record number into
// seatVehicle; its panel shows five turning models, a name, two images and a badge.
//
// The windows, element lists, texts, images, tables and constants are game data; the code relies
// on the panels' fixed element layouts below. Every function here is a translated game function at
// its console address; the functions it reaches, this file's own included, are called through the
// function map.
#include <cstdint>

#include "game/console_call.h"
#include "game/frontend/contract.h"
#include "game/frontend/windows.h"
#include "runtime/quorl.h"

namespace game::frontend {

// ---- the team set-up ---------------------------------------------------------------------------
namespace teams {
constexpr uint32_t kWindow = 0x8011D9CC;
constexpr uint32_t kPanels[4] = {0x8011DAE4, 0x8011DB54, 0x8011DBC4, 0x8011DC34};
constexpr uint32_t kNotReadyWindow = 0x8011D3EC;
// Panel layout: element 1 the title, 3 the level (human) or the on/off switch (other seats), 4 the
// team.
constexpr int kTitleElement = 1, kSwitchElement = 3, kTeamElement = 4;
constexpr uint32_t kHumanTitle = 0x8011D9E8, kOtherTitle = 0x8011D9F0;
constexpr uint32_t kOnText = 0x80118EDC, kOffText = 0x80118EE0;
constexpr uint32_t kLevelTexts[3] = {0x8011DA10, 0x8011D9FC, 0x8011DA04};  // levels 1, 2 (and any other), 3
// Team texts of teams 1..6; any other team (0 = none) shows kNoTeamText.
constexpr uint32_t kTeamTexts[6] = {0x8011DA28, 0x8011DA34, 0x8011DA1C, 0x8011DA40, 0x8011DA58, 0x8011DA4C};
constexpr uint32_t kNoTeamText = 0x8011DA64;
constexpr uint32_t kChoosingMasks = 0x8011D408, kChoosingHandlers = 0x8011D424;
constexpr uint32_t kConfirmedMasks = 0x8011C3B8, kConfirmedHandlers = 0x8011D438;
// Styles of the switch and team elements.
constexpr uint8_t kActive = 0x90, kSelectable = 0x10, kPassive = 1;
// Screen state.
constexpr uint32_t kPanelsPending = 0x8011DC80;  // s16: human panels still to confirm
constexpr uint32_t kSetUpPlayers = 0x8011DC82;   // u16: the player count the teams were set up for
constexpr uint32_t kSetUpKind = 0x8011DC84;      // u16: the match kind they were set up for
constexpr int32_t kPairKind = 8;                 // the match kind of teams 5 and 6
constexpr uint32_t kDefaultTeams[4] = {3, 2, 4, 1}, kPairDefaultTeams[4] = {5, 6, 5, 6};
constexpr uint32_t kHuman = 2, kComputer = 1, kEmpty = 0;  // seatType
constexpr uint32_t kButtonL = 0x20;

// Team colours: the team window, the vehicle screen's window and every vehicle panel show a seat's
// team in the first element whose data word is the marker; the two main windows show seats 1, 2, 3
// in the elements 2, 3 and 5 places after it.
constexpr uint32_t kColourMarker = 0x80117190;
constexpr int kMarkerSeatOffsets[4] = {0, 2, 3, 5};
constexpr uint32_t kColourTable = 0x8011C418;  // four {red, green, blue}
constexpr uint32_t kColourTargets[4] = {0x8011CA78, 0x8011CACC, 0x8011CB20, 0x8011CB74};
constexpr uint8_t kNoTeamStyle = 0x10;
// The style of a team: 1..6 -> 1, 2, 3, 4, 1, 2, any other -> no colour.
constexpr uint8_t team_style(uint32_t team) {
  constexpr uint8_t styles[6] = {1, 2, 3, 4, 1, 2};
  return team >= 1 && team <= 6 ? styles[team - 1] : kNoTeamStyle;
}
// The colour table entry of a team: 1, 5 -> 0; 2, 6 -> 1; 4 -> 3; any other -> 2.
constexpr uint32_t team_colour_index(uint32_t team) {
  return team == 1 || team == 5 ? 0 : team == 2 || team == 6 ? 1 : team == 4 ? 3 : 2;
}
// The constants of spinElementModel's yaw step: the step per frame delta, the conversion's split.
constexpr uint32_t kModelSpinRate = 0x80073CE4, kModelSpinSplit = 0x80073CE8;
}  // namespace teams

// ---- the vehicle choice --------------------------------------------------------------------------
namespace vehicles {
constexpr uint32_t kWindow = 0x8011C9A4;
constexpr uint32_t kPanels[4] = {0x8011CD88, 0x8011CEF8, 0x8011D068, 0x8011D1C8};
constexpr uint32_t kNotReadyWindow = 0x8011C33C;
// Panel layout.
constexpr int kBadgeElement = 3, kStageElement = 4, kFirstModelElement = 6, kModels = 5;
constexpr int kNameElement = 16;
// Element kinds while the details are shown, elements 3..13.
constexpr uint8_t kShownKinds[11] = {1, 20, 22, 21, 21, 21, 21, 21, 22, 14, 14};
constexpr uint8_t kActive = 0x90, kConfirmed = 0x10;
constexpr uint32_t kChoosingMasks = 0x8011C388, kChoosingHandlers = 0x8011C3A4;
constexpr uint32_t kConfirmedMasks = 0x8011C3B8, kConfirmedHandlers = 0x8011C3D4;
// VehicleChoice table, 12-byte entries.
constexpr uint32_t kChoices = 0x8011D1E4;
constexpr uint32_t kChoiceBytes = 12;
constexpr uint32_t kChoiceRecord = 0, kChoiceIcon = 4, kChoiceName = 8;
constexpr int kFixedChoices = 12;
constexpr uint32_t kCustomCount = 0x80122380;  // u8: custom set-up records after the fixed entries
constexpr uint32_t kUnlock2 = 0x80125AB5, kUnlock3 = 0x80125AB6;  // u8: entries 2 and 3 offered
// Player set-up record words used here: the five model types, the codes of two images.
constexpr uint32_t kRecordImageA = 0x18, kRecordImageB = 0x1C;
// ModelPlacement fields set here.
constexpr uint32_t kPlacementX = 0, kPlacementZ = 8, kPlacementYaw = 12, kPlacementType = 14;
// Screen state.
constexpr uint32_t kSeatEntries = 0x8011DC70;   // s8 per seat: the current entry
constexpr uint32_t kPanelsPending = 0x8011DC74; // s16
constexpr uint32_t kStageAngles = 0x8011DC78;   // u16 per seat
constexpr uint32_t kImagesA = 0x8011CBC8, kImagesB = 0x8011CBD8;  // a word per seat
// The image of a code 1..17 (0 = none); any other code has none.
constexpr uint32_t kCodeImages[17] = {0x80117468, 0x8011736C, 0x80117334, 0x80117350, 0x801173F8, 0x801173A4,
                                      0x80117388, 0,          0x801174A0, 0x801174BC, 0,          0x80117484,
                                      0x80117510, 0x801173C0, 0x80117430, 0x801174D8, 0x8011744C};
// The badge behind the icon, in the colour of record numbers 0..3.
constexpr uint32_t kBadgeImage = 0x801171C8;
constexpr uint32_t kBadgeColours[4] = {0x0000C8FF, 0x00C800FF, 0xC80000FF, 0xFFC800FF};
constexpr uint32_t kFirstBadgeScale = 0x80073924, kBadgeScale = 0x80073928, kIconScale = 0x8007392C;
constexpr uint32_t kSetPrimColour = 0xFA000000;
constexpr uint16_t kBadgeRenderMode = 2, kIconRenderMode = 1;
constexpr uint32_t kImageWidth = 2, kImageHeight = 4;  // AssetRecord halfwords
// The stage: radius, two depth offsets, the angle step per frame delta and its conversion's split.
constexpr uint32_t kStageRadius = 0x80073AB0, kStageDepthA = 0x80073AB4, kStageDepthB = 0x80073AB8;
constexpr uint32_t kStageSpinRate = 0x80073ABC, kStageSpinSplit = 0x80073AC0;
constexpr uint16_t kModelSpacing = 0x3333;  // a fifth of a turn
}  // namespace vehicles

// ---- console addresses --------------------------------------------------------------------------
constexpr uint32_t kCodeImage = 0x800C30B4;            // func_800C30B4
constexpr uint32_t kDrawChoiceBadge = 0x800C31D4;
constexpr uint32_t kFillVehiclePanel = 0x800C3460;     // func_800C3460
constexpr uint32_t kNextVehicleChoice = 0x800C381C;
constexpr uint32_t kPreviousVehicleChoice = 0x800C3970;
constexpr uint32_t kSetTeamStyle = 0x800C3AC0;         // func_800C3AC0
constexpr uint32_t kShowVehicleColours = 0x800C3B10;   // func_800C3B10
constexpr uint32_t kOpenVehiclePanels = 0x800C402C;
constexpr uint32_t kShowChoiceDetails = 0x800C420C;
constexpr uint32_t kHideChoiceDetails = 0x800C425C;
constexpr uint32_t kAwaitVehiclesReady = 0x800C42A0;
constexpr uint32_t kPassVehicleControl = 0x800C434C;
constexpr uint32_t kUnconfirmVehicle = 0x800C4418;
constexpr uint32_t kConfirmVehicle = 0x800C4458;
constexpr uint32_t kSpinChoiceCarousel = 0x800C4594;
constexpr uint32_t kOpenVehicleNotReadyOverlay = 0x800C47D4;
constexpr uint32_t kResumeVehiclePanels = 0x800C485C;
constexpr uint32_t kSignalVehicleBack = 0x800C48C4;
constexpr uint32_t kShowTeamColours = 0x800C48F0;      // func_800C48F0
constexpr uint32_t kSetSeatLevelText = 0x800C4ABC;
constexpr uint32_t kSetTeamText = 0x800C4B24;          // func_800C4B24
constexpr uint32_t kSetUpHumanPanel = 0x800C4BB4;      // func_800C4BB4
constexpr uint32_t kSetUpOtherPanel = 0x800C4D10;      // func_800C4D10
constexpr uint32_t kPassTeamControl = 0x800C4E24;
constexpr uint32_t kTeamSetupChanged = 0x800C4F50;
constexpr uint32_t kSetUpTeams = 0x800C4F98;           // func_800C4F98
constexpr uint32_t kNextTeam = 0x800C5B3C;             // func_800C5B3C
constexpr uint32_t kPreviousTeam = 0x800C5D80;         // func_800C5D80
constexpr uint32_t kNextSeatSwitch = 0x800C5FB4;       // func_800C5FB4
constexpr uint32_t kPreviousSeatSwitch = 0x800C6280;   // func_800C6280
constexpr uint32_t kUnconfirmTeamPanel = 0x800C6544;
constexpr uint32_t kConfirmTeamPanel = 0x800C65B4;
constexpr uint32_t kAwaitTeamsReady = 0x800C674C;
constexpr uint32_t kOpenTeamNotReadyOverlay = 0x800C67BC;
constexpr uint32_t kResumeTeamPanels = 0x800C6844;
constexpr uint32_t kSpinElementModel = 0x800C68AC;

namespace callee {
constexpr uint32_t kSinAngle16 = 0x8009D4B0;  // a0 angle (low 16 bits) -> f0
constexpr uint32_t kCosAngle16 = 0x8009D510;
}  // namespace callee

// ---- the team set-up (a0 = a team panel unless said otherwise) -------------------------------------
void func_800C4F98(uint8_t* rdram, quorl_context* ctx);       // a0 the team window: opens the panels -> 1
void func_800C4BB4(uint8_t* rdram, quorl_context* ctx);       // a1 seat: a human panel -> the team text
void func_800C4D10(uint8_t* rdram, quorl_context* ctx);       // a1 seat: another seat's panel -> on/off text
// Element actions: a1 = the acting element -> 0.
void func_800C5B3C(uint8_t* rdram, quorl_context* ctx);       // next team
void func_800C5D80(uint8_t* rdram, quorl_context* ctx);       // previous team
void func_800C5FB4(uint8_t* rdram, quorl_context* ctx);       // next level, or the computer switch
void func_800C6280(uint8_t* rdram, quorl_context* ctx);       // previous level, or the computer switch
void unconfirmTeamPanel(uint8_t* rdram, quorl_context* ctx);  // -> 0
void confirmTeamPanel(uint8_t* rdram, quorl_context* ctx);    // -> 0
void passTeamControl(uint8_t* rdram, quorl_context* ctx);
void awaitTeamsReady(uint8_t* rdram, quorl_context* ctx);     // a0 the team window -> 1 when all confirmed
void openTeamNotReadyOverlay(uint8_t* rdram, quorl_context* ctx);  // -> 0 when nothing is pending
void resumeTeamPanels(uint8_t* rdram, quorl_context* ctx);    // -> WindowStatus 3
void teamSetupChanged(uint8_t* rdram, quorl_context* ctx);    // -> 1 when kind 8 came or went
void setSeatLevelText(uint8_t* rdram, quorl_context* ctx);    // a0 UiElement, a1 level -> the text
void func_800C4B24(uint8_t* rdram, quorl_context* ctx);       // a0 UiElement, a1 team -> the text
void func_800C3AC0(uint8_t* rdram, quorl_context* ctx);       // a0 UiElement, a1 team -> the style
void func_800C3B10(uint8_t* rdram, quorl_context* ctx);       // the vehicle screen's team colours
void func_800C48F0(uint8_t* rdram, quorl_context* ctx);       // the team window's team colours
void spinElementModel(uint8_t* rdram, quorl_context* ctx);    // a1 a model element (script call) -> 0

// ---- the vehicle choice (a0 = a vehicle panel unless said otherwise) -------------------------------
void func_800C30B4(uint8_t* rdram, quorl_context* ctx);       // a0 code -> image or 0
void func_800C3460(uint8_t* rdram, quorl_context* ctx);       // a1 seat: fills the panel for its entry
void drawChoiceBadge(uint8_t* rdram, quorl_context* ctx);     // a0 cursor word, a1 panel, a2 element
void nextVehicleChoice(uint8_t* rdram, quorl_context* ctx);   // -> 0
void previousVehicleChoice(uint8_t* rdram, quorl_context* ctx);  // -> 0
void openVehiclePanels(uint8_t* rdram, quorl_context* ctx);   // a0 the vehicle window -> 1
void showChoiceDetails(uint8_t* rdram, quorl_context* ctx);   // -> 14 (1 without a list)
void hideChoiceDetails(uint8_t* rdram, quorl_context* ctx);   // -> 1 (23 without a list)
void spinChoiceCarousel(uint8_t* rdram, quorl_context* ctx);  // a1 the stage element (script call) -> 0
void unconfirmVehicle(uint8_t* rdram, quorl_context* ctx);    // -> 0
void confirmVehicle(uint8_t* rdram, quorl_context* ctx);      // -> 0
void passVehicleControl(uint8_t* rdram, quorl_context* ctx);
void awaitVehiclesReady(uint8_t* rdram, quorl_context* ctx);  // a0 the vehicle window -> 1 when all confirmed
void openVehicleNotReadyOverlay(uint8_t* rdram, quorl_context* ctx);  // -> 0 when nothing is pending
void resumeVehiclePanels(uint8_t* rdram, quorl_context* ctx); // -> WindowStatus 3
void signalVehicleBack(uint8_t* rdram, quorl_context* ctx);   // a0 the vehicle window -> 0

// ---- what both screens share ------------------------------------------------------------------
namespace panel_screen {
// A screen of seat panels: its main window, the panels of seats 0..3, its not-ready window and the
// s16 count of panels still to confirm.
struct Screen {
  uint32_t window;
  const uint32_t (&panels)[4];
  uint32_t not_ready;
  uint32_t pending;
};
inline constexpr Screen kTeams{teams::kWindow, teams::kPanels, teams::kNotReadyWindow, teams::kPanelsPending};
inline constexpr Screen kVehicles{vehicles::kWindow, vehicles::kPanels, vehicles::kNotReadyWindow,
                                  vehicles::kPanelsPending};

inline uint32_t element_at(const uint8_t* rdram, uint32_t def, int n) {
  return rd32(rdram, def + window_def::kElements) + ui_element::kBytes * static_cast<uint32_t>(n);
}
inline uint32_t data_of(const uint8_t* rdram, uint32_t e) { return rd32(rdram, e + ui_element::kData); }
inline uint32_t seat_word(uint32_t base, uint32_t s) { return base + 4 * s; }
inline uint16_t player_of(const uint8_t* rdram, uint32_t def) { return rd16(rdram, def + window_def::kPlayer); }
inline void set_input(uint8_t* rdram, uint32_t panel, uint32_t masks, uint32_t handlers) {
  wr32(rdram, panel + window_def::kMasks, masks);
  wr32(rdram, panel + window_def::kHandlers, handlers);
}
inline void add_pending(uint8_t* rdram, const Screen& screen, int16_t by) {
  wr16(rdram, screen.pending, static_cast<uint16_t>(rds16(rdram, screen.pending) + by));
}
// The buttons pressed on the pad of the panel's player. The caller's frame must exist.
uint32_t pressed_buttons(uint8_t* rdram, quorl_context* ctx, uint32_t panel);

// The screens' script call (a0 = the main window): with nothing pending, menuSignalA 1 and the
// panels closed -> 1, else 0.
void await_ready(uint8_t* rdram, quorl_context* ctx, const Screen& screen);
// With something pending, the not-ready window opened as a root and the panels and the main window
// suspended -> the main window (non-zero, and no status that closes the window it is bound to);
// else 0.
void open_not_ready(uint8_t* rdram, quorl_context* ctx, const Screen& screen);
// The panels and the main window resumed -> WindowStatus 3.
void resume(uint8_t* rdram, quorl_context* ctx, const Screen& screen);
}  // namespace panel_screen

}  // namespace game::frontend
