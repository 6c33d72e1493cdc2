#pragma once
// The in-game HUD: the radar with its blips, the per-view marker lists, the block of HUD words the
// per-player windows show, the energy bar and objective panel callbacks, the four message queues,
// the unit choice windows, the pause screen with its item handlers and the briefing windows.
//
// Gameplay code feeds the HUD through calls (blips, markers, the setters of the HUD words and the
// messages); the windows themselves, their elements, texts, images and the float constants are
// game data. Every function here is a translated game function at its console address; the
// functions it reaches, this file's own included, are called through the function map.
#include <cstdint>

#include "game/frontend/contract.h"
#include "runtime/quorl.h"

namespace game::frontend {

namespace hud {
// ---- radar -------------------------------------------------------------------------------------
// RadarBlip: 8 bytes, s16 x, s16 y, u16 heading, u16 flags. The space up to the next record holds
// kMaxBlips; further blips of a frame are dropped.
constexpr uint32_t kBlips = 0x803A6060;
constexpr uint32_t kBlipCount = 0x8011F1F4;  // u16
constexpr uint32_t kMaxBlips = 32;
namespace blip {
constexpr uint32_t kX = 0, kY = 2, kHeading = 4, kFlags = 6, kBytes = 8;
constexpr uint16_t kColour = 0x000F, kBlink = 0x0100, kLargeDot = 0x4000, kArrow = 0x8000;
}  // namespace blip
constexpr uint32_t kColourTable = 0x8011F21C;  // HudColourTable: 16 x {r, g, b}
constexpr uint32_t kBlinkTimer = 0x8011F214;   // f32
constexpr uint32_t kRadarSwitches = 0x8011F218;  // two u16, read in set-up kind 1
constexpr uint32_t kGridCell = 0x803977F0;     // the first GridCell of the collision grid
namespace grid_cell {
constexpr uint32_t kOriginX = 0, kOriginY = 2;  // s16
constexpr uint32_t kScale = 0x10;               // f32
constexpr uint32_t kMap = 0x14;                 // the level's map image
}  // namespace grid_cell
constexpr uint32_t kRadarWindow = 0x8011DDAC;
constexpr uint32_t kArrowAsset = 0x801168D0;
constexpr uint32_t kArrowImageWord = 0x801168DC;  // the asset's loaded-address word
constexpr uint32_t kArrowVertical = 0x8011DC90, kArrowHorizontal = 0x8011DCC8, kArrowDiagonal = 0x8011DD00;
// Map frame edges (top, bottom, left, right) and corners (top left, top right, bottom left,
// bottom right).
constexpr uint32_t kFrameTop = 0x801175B8, kFrameBottom = 0x801175D4, kFrameLeft = 0x801175F0,
                   kFrameRight = 0x8011760C;
constexpr uint32_t kCornerTopLeft = 0x80117660, kCornerTopRight = 0x80117628, kCornerBottomLeft = 0x8011767C,
                   kCornerBottomRight = 0x80117644;
// Float constants of the game's data.
constexpr uint32_t kMapScale = 0x80073D3C;
constexpr uint32_t kFrameScales = 0x80073CF0;   // five floats, 4 apart
constexpr uint32_t kArrowScales = 0x80073D40;   // the sector table's words (see hud_radar.cpp)

// ---- view markers ------------------------------------------------------------------------------
// ViewMarker: 8 bytes, s16 x, s16 y, u16 flags, byte alpha; kMaxMarkers per view.
constexpr uint32_t kMarkers = 0x803A5990;
constexpr uint32_t kMarkerViewBytes = 256;
constexpr uint32_t kMaxMarkers = 32;
constexpr uint32_t kMarkerCounts = 0x8011F210;  // byte per view
constexpr uint32_t kViews = 4;
namespace marker {
constexpr uint32_t kX = 0, kY = 2, kFlags = 4, kAlpha = 6, kBytes = 8;
constexpr uint16_t kColour = 0x000F, kKind = 0x00F0, kBlink = 0x0100;
}  // namespace marker
constexpr uint32_t kMarkerImages[3] = {0x80117698, 0x801176B4, 0x801176D0};  // kinds 0x00, 0x10, 0x20

// ---- HUD words ---------------------------------------------------------------------------------
constexpr uint32_t kSlotW = 0x8011DDF8;  // + 8p: pointer, u16 50
constexpr uint32_t kSlotV = 0x8011DE18;  // + 8p: pointer, u16 50
constexpr uint32_t kSlotS = 0x8011DE38;  // + 8p: pointer, u16 17
constexpr uint32_t kImageI = 0x8011DE58;  // + 4p
constexpr uint32_t kImageJ = 0x8011DE68;  // + 4p
constexpr uint32_t kObjectiveCounter = 0x8011DE78;  // + 4p
constexpr uint32_t kObjectiveIcon = 0x8011DE88;     // + 4p
constexpr uint32_t kItemWord = 0x8011DE98;
constexpr uint32_t kGaugeData = 0x8011DEAC;  // + 12p; +8 the u16 bar length
constexpr uint32_t kGaugeDataBytes = 12, kGaugeLength = 8;
constexpr uint16_t kSlotWidth = 50, kScoreWidth = 17;
// HudGaugeRecord: 16 bytes per player {full pointer, current pointer, full seen, current seen}.
constexpr uint32_t kGauges = 0x803A5FF0;
constexpr uint32_t kHideFlags = 0x8011F1F8;  // nine u16
constexpr int kHideFlagCount = 9;
constexpr uint32_t kHudOpened = 0x803A6030;  // u16
constexpr uint32_t kChoiceDone = 0x8011F20A;  // four bytes
constexpr uint32_t kObjectiveText = 0x803A6038;  // 10 bytes per view
constexpr uint32_t kObjectiveTextBytes = 10;

// HudMessageQueue: 152 bytes per view.
constexpr uint32_t kQueues = 0x803A5D90;
constexpr uint32_t kQueueBytes = 152;
constexpr uint32_t kQueueTimes = 4;   // four f32
constexpr uint32_t kQueueText = 0x14;
constexpr uint16_t kMaxMessages = 4;
constexpr int kMaxMessageCharacters = 128;
constexpr uint8_t kLineEnd = '<';
constexpr uint32_t kPlacements = 0x8011E678;  // + 16p
// Message windows 0..6 and the element data word that takes the text.
constexpr uint32_t kMessageWindows[7] = {0x8011E75C, 0x8011E79C, 0x8011E7DC, 0x8011E81C,
                                         0x8011E85C, 0x8011E89C, 0x8011E8DC};
constexpr uint32_t kMessageTextWords[7] = {0x8011E6B8, 0x8011E6B8, 0x8011E6C0, 0x8011E6C8,
                                           0x8011E6D0, 0x8011E6D8, 0x8011E6E0};

// Per-player HUD windows.
constexpr uint32_t kOneViewWindow = 0x8011DFE4;
constexpr uint32_t kTwoViewWindows[2] = {0x8011E0E4, 0x8011E1E4};
constexpr uint32_t kThreeViewWindows[3] = {0x8011E384, 0x8011E454, 0x8011E524};
constexpr uint32_t kFourViewWindows[4] = {0x8011E2B4, 0x8011E384, 0x8011E454, 0x8011E524};

// ---- unit choice -------------------------------------------------------------------------------
constexpr uint32_t kChoiceResources = 0x8011EC04;  // + 16p
constexpr uint32_t kChoiceCost = 0x8011EC0C;       // + 16p

// ---- pause and briefing ------------------------------------------------------------------------
constexpr uint32_t kPauseWindow = 0x8011E634;
constexpr uint32_t kPauseStartItem = 0x8011E578;  // the start item's data word
constexpr uint32_t kLevelTextWindow = 0x8011EA78;
constexpr uint32_t kLevelTextWord = 0x8011E93C, kLevelTextDuration = 0x8011E944;
constexpr uint32_t kBriefingWindow = 0x8011EB60;
constexpr uint32_t kIntroWindow = 0x8011EAF0;
constexpr uint32_t kIntroFirstText = 0x8011E95C, kIntroSecondText = 0x8011E964;
constexpr uint32_t kIntroDuration = 0x8011E96C, kIntroShortDuration = 0x8011E9B4;
constexpr uint32_t kIntroDurationCut = 0x80073F6C;  // f32
constexpr uint32_t kIntroImageWord = 0x8011EAC4;
constexpr uint32_t kIntroTextKinds[2] = {0x8011EACC, 0x8011EADC};
constexpr uint32_t kIntroTextY[2] = {0x8011EAD0, 0x8011EAE0};
constexpr uint32_t kIntroTextWords[2] = {0x8011EAD8, 0x8011EAE8};
constexpr uint32_t kIntroTextValues[2] = {0x8011E9A4, 0x8011EA04};
constexpr uint32_t kIntroImageBefore = 0x80117E30, kIntroImagePause = 0x80117E3C;
constexpr uint32_t kPauseDurationBits = 0x501502F9;  // 1.0e10

// GameFlow and game words.
constexpr uint32_t kRequestedState = 0x802195C8;
constexpr uint32_t kRequestedMode = 0x802195D8;
constexpr uint32_t kFrameCounter = 0x8021945C;
constexpr uint32_t kLevelId = 0x8021949C;
constexpr uint32_t kGameMode = 0x802194A0;
constexpr uint32_t kViewCount = 0x802194A5;   // byte
constexpr uint32_t kCountedObjects = 0x802194B0;  // s32
constexpr uint32_t kPlayerZeroTeam = 0x80235F10;  // player 0's TeamRecord

// The longest node chain the objective panel follows.
constexpr int kMaxChainNodes = 1024;

// Console addresses of this file's functions.
constexpr uint32_t kResumeGameHandler = 0x800C73A8;
constexpr uint32_t kRestartModeHandler = 0x800C74AC;
constexpr uint32_t kQuitToFrontEndHandler = 0x800C7514;
constexpr uint32_t kHudWindowViewIndex = 0x800C7594;
constexpr uint32_t kDrawMapFrame = 0x800C7650;
constexpr uint32_t kSeatColour = 0x800C7AA0;  // func_800C7AA0
constexpr uint32_t kDrawRadar = 0x800C7C10;
constexpr uint32_t kOpenRadarWindow = 0x800C8350;
constexpr uint32_t kDrawViewMarkers = 0x800C8484;
constexpr uint32_t kAddViewMarker = 0x800C877C;
constexpr uint32_t kWeaponIcon = 0x800C9010;  // func_800C9010
constexpr uint32_t kPlayerHudWindow = 0x800C9130;
constexpr uint32_t kObjectiveIconOfMode = 0x800C9680;  // func_800C9680
constexpr uint32_t kUpdateHudGauge = 0x800C98E8;
constexpr uint32_t kDrawObjectivePanel = 0x800C9A3C;
constexpr uint32_t kAgeMessageQueue = 0x800CA2BC;
constexpr uint32_t kAgeMessageQueues[4] = {0x800CA3F0, 0x800CA41C, 0x800CA448, 0x800CA474};
constexpr uint32_t kOpenMessageWindow = 0x800CA4A0;  // func_800CA4A0
constexpr uint32_t kQueueMessage = 0x800CA620;       // func_800CA620
constexpr uint32_t kReturnThree[2] = {0x800CAB70, 0x800CAB78};
constexpr uint32_t kUnitChoiceFlags[4] = {0x800CAB80, 0x800CAB90, 0x800CABA0, 0x800CABB0};
constexpr uint32_t kUnitChoiceWindow = 0x800CABC0;

// Game code called from here.
namespace calls {
constexpr uint32_t kGameModeRangeTest = 0x8009D144;
constexpr uint32_t kNextProcessOfKind = 0x800A1A28;  // a0 previous (0 = first), a1 kind
constexpr uint32_t kLoadCompressedAsset = 0x8007BCF0;
constexpr uint32_t kLoadFont = 0x80096810;
constexpr uint32_t kStopAllRumble = 0x80098BF8;
constexpr uint32_t kClearPadEdges = 0x80098534;
constexpr uint32_t kLoadRomResource = 0x80097D14;
}  // namespace calls
}  // namespace hud

// ---- radar and view markers ---------------------------------------------------------------------
void hudWindowViewIndex(uint8_t* rdram, quorl_context* ctx);  // 0x800C7594: a0 window -> v0 view
void drawMapFrame(uint8_t* rdram, quorl_context* ctx);        // 0x800C7650
void func_800C7AA0(uint8_t* rdram, quorl_context* ctx);       // a0 seat key -> v0 colour index
void drawRadar(uint8_t* rdram, quorl_context* ctx);           // 0x800C7C10
void objectHudLabel(uint8_t* rdram, quorl_context* ctx);      // 0x800C8238
void openRadarWindow(uint8_t* rdram, quorl_context* ctx);     // 0x800C8350
void drawViewMarkers(uint8_t* rdram, quorl_context* ctx);     // 0x800C8484
void addViewMarker(uint8_t* rdram, quorl_context* ctx);       // 0x800C877C
void unitHudStatus(uint8_t* rdram, quorl_context* ctx);       // 0x800C8B74
void clearPlayerHudFlag(uint8_t* rdram, quorl_context* ctx);  // 0x800C8EDC

// ---- HUD words, windows and messages ------------------------------------------------------------
void resetGameHud(uint8_t* rdram, quorl_context* ctx);        // 0x800C6920
void openGameHud(uint8_t* rdram, quorl_context* ctx);         // 0x800C6D68
void func_800C8F00(uint8_t* rdram, quorl_context* ctx);
void func_800C9010(uint8_t* rdram, quorl_context* ctx);
void playerHudWindow(uint8_t* rdram, quorl_context* ctx);     // 0x800C9130
void func_800C924C(uint8_t* rdram, quorl_context* ctx);
void setPlayerHudValue(uint8_t* rdram, quorl_context* ctx);   // 0x800C95A0
void setPlayerHudRecord(uint8_t* rdram, quorl_context* ctx);  // 0x800C962C
void func_800C9680(uint8_t* rdram, quorl_context* ctx);
void func_800C975C(uint8_t* rdram, quorl_context* ctx);
void setHudItemWord(uint8_t* rdram, quorl_context* ctx);      // 0x800C98D8
void updateHudGauge(uint8_t* rdram, quorl_context* ctx);      // 0x800C98E8
void drawObjectivePanel(uint8_t* rdram, quorl_context* ctx);  // 0x800C9A3C
void hudScoreTable(uint8_t* rdram, quorl_context* ctx);       // 0x800CA1A8
void ageMessageQueue(uint8_t* rdram, quorl_context* ctx);     // 0x800CA2BC
void ageMessageQueue0(uint8_t* rdram, quorl_context* ctx);    // 0x800CA3F0
void ageMessageQueue1(uint8_t* rdram, quorl_context* ctx);    // 0x800CA41C
void ageMessageQueue2(uint8_t* rdram, quorl_context* ctx);    // 0x800CA448
void ageMessageQueue3(uint8_t* rdram, quorl_context* ctx);    // 0x800CA474
void func_800CA4A0(uint8_t* rdram, quorl_context* ctx);
void func_800CA620(uint8_t* rdram, quorl_context* ctx);

// ---- unit choice windows ------------------------------------------------------------------------
void unitChoiceFlag0(uint8_t* rdram, quorl_context* ctx);     // 0x800CAB80
void unitChoiceFlag1(uint8_t* rdram, quorl_context* ctx);     // 0x800CAB90
void unitChoiceFlag2(uint8_t* rdram, quorl_context* ctx);     // 0x800CABA0
void unitChoiceFlag3(uint8_t* rdram, quorl_context* ctx);     // 0x800CABB0
void unitChoiceWindow(uint8_t* rdram, quorl_context* ctx);    // 0x800CABC0
void setViewLayoutValue(uint8_t* rdram, quorl_context* ctx);  // 0x800CAD9C
void viewLayoutOrigin(uint8_t* rdram, quorl_context* ctx);    // 0x800CAE10
void viewLayoutFieldByMode(uint8_t* rdram, quorl_context* ctx);  // 0x800CAED0
void openViewLayoutWindow(uint8_t* rdram, quorl_context* ctx);   // 0x800CAFA8
void markViewLayout(uint8_t* rdram, quorl_context* ctx);      // 0x800CB0C0

// ---- pause screen and briefing windows ----------------------------------------------------------
void showLevelIntro(uint8_t* rdram, quorl_context* ctx);      // 0x800C726C
void resumeGameHandler(uint8_t* rdram, quorl_context* ctx);   // 0x800C73A8
void restartModeHandler(uint8_t* rdram, quorl_context* ctx);  // 0x800C74AC
void quitToFrontEndHandler(uint8_t* rdram, quorl_context* ctx);  // 0x800C7514
void returnThree(uint8_t* rdram, quorl_context* ctx);         // 0x800CAB70, 0x800CAB78
void openHudWindowWithValues(uint8_t* rdram, quorl_context* ctx);  // 0x800CAA0C
void openLevelIntroWindow(uint8_t* rdram, quorl_context* ctx);     // 0x800CAA48
void openHudWindowC(uint8_t* rdram, quorl_context* ctx);           // 0x800CAB44

// Helpers shared by the HUD sources.
namespace hud {
// A console pointer taken from records that peers may write: followed only when word-aligned
// inside console RAM.
inline bool followable(uint32_t p) { return p >= 0x80000000u && p <= 0x807FFFFCu && (p & 3) == 0; }
// Player index (low halfword) below the MatchSetup player count.
bool player_in_count(const uint8_t* rdram, uint32_t p);
// The view index of a per-player HUD window for the player count.
uint32_t view_of_window(const uint8_t* rdram, uint32_t window);
void clear_hide_flags(uint8_t* rdram);
// Writes one display-list command at the cursor the word at `cursor_word` holds and advances it.
void emit(uint8_t* rdram, uint32_t cursor_word, uint32_t w0, uint32_t w1);
// A signed halfword as the word a callee takes.
inline uint32_t s16_word(int32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
}  // namespace hud

}  // namespace game::frontend
