#pragma once
// The front end's first screens: the title screen set with its small handlers, the main menu with
// its selectors, choice signals and choice dispatcher, the match options applied at match set-up,
// and the option screen with its level, switches and volume sliders.
//
// What the player chooses lands in MatchSetup (contract.h). The windows, element lists, scripts
// and texts are game data; the data binds the handlers here to windows, elements and script call
// commands by their console addresses, and the window engine reaches them through the function
// map. Handlers bound as window handlers get a0 = the WindowDef; element actions and script calls
// get a0 = the WindowDef and a1 = the UiElement.
#include <cstdint>

#include "game/frontend/arena.h"
#include "game/frontend/contract.h"
#include "game/frontend/windows.h"
#include "runtime/quorl.h"

namespace game::frontend {

// ---- the title screen set ---------------------------------------------------------------------
namespace title {
constexpr uint32_t kTvType = 0x80000300;          // s32 boot word, 0 selects the TV-type window
constexpr uint32_t kTitleWindow = 0x8011FC30;
constexpr uint32_t kNoControllerWindow = 0x8011FB40;
constexpr uint32_t kTvTypeWindow = 0x8012008C;
constexpr uint32_t kAckWindow = 0x8011FE9C;
constexpr uint32_t kChildWindow = 0x8011FFB4;
constexpr uint32_t kAckFlag = 0x803A6570;         // u16: 0 while the ack window waits
constexpr uint32_t kImages[2] = {0x801168EC, 0x80116908};  // AssetRecords reloaded on entry
constexpr uint32_t kScriptBankStart = 0xB0514720, kScriptBankEnd = 0xB0529426;
constexpr uint8_t kScriptBankMode = 1;
}  // namespace title

// ---- fonts, sound and the event-script bank shared by the screen sets --------------------------
namespace screen_data {
constexpr uint32_t kFontImage[3] = {0x80116860, 0x8011687C, 0x80116898};  // AssetRecords of fonts 0..2
constexpr uint32_t kFontStart[3] = {0xB04729C0, 0xB0472BB0, 0xB0472DA0};  // cartridge bus addresses
constexpr uint32_t kFontEnd[3] = {0xB0472BAC, 0xB0472D9C, 0xB0472F8C};
constexpr uint32_t kAssetLoaded = 0xC;               // AssetRecord word: 0 = load again on first use
constexpr uint32_t kAssetBytes = 28;
constexpr uint32_t kScreenSound = 5;                 // loadRomResource entry of the screen sets
constexpr uint32_t kScriptBankMode = 0x80121CE0;     // u8, read by the event-script bank loader
constexpr uint32_t kConnectedControllers = 0x80114804;  // s32, after detectControllers
constexpr uint32_t kRequestedState = 0x802195C8;
constexpr uint32_t kRequestedMode = 0x802195D8;
}  // namespace screen_data

// ---- the main menu ------------------------------------------------------------------------------
namespace main_menu {
constexpr uint32_t kMenuWindow = 0x801189A8;
constexpr uint32_t kOptionWindow = 0x8011931C;
constexpr uint32_t kCodeEntryWindow = 0x8011A3D4;
constexpr uint32_t kTeamSetupWindow = 0x8011D9CC;
constexpr uint32_t kVehicleWindow = 0x8011C9A4;
// Windows of the other menu screens that their openers open.
constexpr uint32_t kOverlayWindowA = 0x80118124, kOverlayWindowB = 0x80118AAC, kOverlayWindowC = 0x801194BC;
constexpr uint32_t kOverlayWindowD = 0x8011B3E0, kChildWindowE = 0x8011A898;
constexpr uint32_t kCurrentArenaWindow = arena::kCurrentWindow;  // word: the arena window to open
constexpr uint32_t kFirstChoiceCue = 0x8011DC5A;      // u16: 1 once signalMenuChoice4 sounded its cue
constexpr uint32_t kFirstChoiceSound = 1;
// Match-kind name texts of kinds 1..8.
constexpr uint32_t kKindNames[8] = {0x80118590, 0x801185A8, 0x8011859C, 0x801185B4,
                                    0x801185BC, 0x801185C4, 0x801185D0, 0x801185DC};
constexpr int32_t kKindCount = 8;
constexpr int32_t kFixedOptionsKind = 6;   // fixed options, selection 0x11
constexpr uint32_t kFixedOptionsSelection = 0x11;
// Cleared before code entry opens: a word of its screen, the entry text's first byte and length.
constexpr uint32_t kCodeEntryMarker = 0x80121CC0;  // u16
constexpr uint32_t kCodeEntryText = 0x80119C20;
constexpr uint32_t kCodeEntryLength = 0x8011DC58;  // u16
constexpr uint32_t kScriptBankStart = 0xB0581C00, kScriptBankEnd = 0xB058FAD1;
constexpr uint8_t kScriptBankMode = 2;
constexpr uint32_t kPakOperation = 5;           // startPakOperation of choice 3
// The menus' images, runs of consecutive AssetRecords {first, count}: 108 in all.
struct ImageRun {
  uint32_t first, count;
};
constexpr ImageRun kImages[] = {{0x80116924, 89}, {0x80117334, 6}, {0x801173F8, 1},
                                {0x80117430, 7},  {0x80117510, 1}, {0x80117874, 4}};
// The model-package loader's state, reset before the menus' package loads.
constexpr uint32_t kLoaderSlots = 0x803A53A0;   // 264 words, -1 = empty
constexpr int kLoaderSlotCount = 264;
constexpr uint32_t kLoaderWords = 0x803A56DC;   // 11 words, 0
constexpr int kLoaderWordCount = 11;
constexpr uint32_t kPackageScratch = 0x803DA800;
constexpr uint32_t kPackageScratchBytes = 0x25800;
}  // namespace main_menu

// ---- the option screen ----------------------------------------------------------------------------
namespace options {
// Elements of the option window's list (the game data's fixed layout).
constexpr uint32_t kEffectsBar = 27 * ui_element::kBytes;  // offset in the list: bar, knob, knob part
constexpr uint32_t kMusicBar = 31 * ui_element::kBytes;
constexpr uint32_t kEffectsLabel = 0x80118E6C;  // data words of the slider labels
constexpr uint32_t kMusicLabel = 0x80118E78;
constexpr uint32_t kHiddenMark = 0x80118E44;    // data word of the two elements drawn as nothing
constexpr int kHiddenMarks = 2;
constexpr uint32_t kLevelTexts[3] = {0x80118EC4, 0x80118ECC, 0x80118ED4};  // optionLevel 1..3
constexpr uint32_t kOnText = 0x80118EDC, kOffText = 0x80118EE0;
constexpr uint32_t kTickCountdown = 0x8011DC5C;  // f32
constexpr uint32_t kTickCue = 0x2D;
// Floats of the game's read-only data.
constexpr uint32_t kLeftFactor = 0x8007367C;      // readSliderStep's left-mask step per frame delta
constexpr uint32_t kEffectsLeftFactor = 0x80073680;
constexpr uint32_t kTickInterval = 0x80073684;
constexpr uint32_t kMusicLeftFactor = 0x80073688;
constexpr int8_t kStickDeadZone = 10;
// Where a slider shows its step s: the bar record's halfword +8 = s + 11, the knob's x = s + 28 and
// the knob part's x = s + 32.
constexpr uint32_t kBarRight = 8;
constexpr int kBarOffset = 11, kKnobOffset = 28, kKnobPartOffset = 32;
}  // namespace options

// ---- console addresses -----------------------------------------------------------------------------
constexpr uint32_t kKindNameText = 0x800C041C;        // func_800C041C
constexpr uint32_t kDispatchMenuChoice = 0x800C08E0;  // func_800C08E0
constexpr uint32_t kPlaceVolumeSlider = 0x800C0C18;
constexpr uint32_t kReadSliderStep = 0x800C0C38;

namespace callee {
constexpr uint32_t kLoadFont = 0x80096810;          // a0 start, a1 end, a2 AssetRecord, a3 slot
constexpr uint32_t kSetMusicSetting = 0x80097C1C;   // a0 level
constexpr uint32_t kLoadRomResource = 0x80097D14;   // a0 entry, a1 0
constexpr uint32_t kStopAllRumble = 0x80098BF8;
constexpr uint32_t kDetectControllers = 0x80098CC8;
constexpr uint32_t kGetLoadBuffer = 0x8007B020;
constexpr uint32_t kGetLoadBufferSize = 0x8007B030;
}  // namespace callee

// ---- the title screen set (a0 WindowDef where given) -----------------------------------------------
void openTitleScreenSet(uint8_t* rdram, quorl_context* ctx);      // 0x800CD970
void signalUnlessAckPending(uint8_t* rdram, quorl_context* ctx);  // 0x800CDA78 -> 0
void openAckWindow(uint8_t* rdram, quorl_context* ctx);           // 0x800CDAC0 -> 0
void openChildWindow(uint8_t* rdram, quorl_context* ctx);         // 0x800CDAF4 -> 0
void startBootPakCheck(uint8_t* rdram, quorl_context* ctx);       // 0x800CDB20 -> 0
void loadTitleScriptBank(uint8_t* rdram, quorl_context* ctx);     // 0x800CDB48 -> 1
void ackWindowDone(uint8_t* rdram, quorl_context* ctx);           // 0x800CDB84 -> 1
void waitForController(uint8_t* rdram, quorl_context* ctx);       // 0x800CDB98 -> 1 with a controller

// ---- the main menu ---------------------------------------------------------------------------------
void openMenuScreenSet(uint8_t* rdram, quorl_context* ctx);       // 0x800BFEA0
void func_800C041C(uint8_t* rdram, quorl_context* ctx);           // a0 UiElement -> the kind's name text
// Selectors: a1 = the acting element -> 0.
void decreasePlayerCount(uint8_t* rdram, quorl_context* ctx);     // 0x800C04C8
void increasePlayerCount(uint8_t* rdram, quorl_context* ctx);     // 0x800C0564
void func_800C0608(uint8_t* rdram, quorl_context* ctx);           // previous match kind
void func_800C0704(uint8_t* rdram, quorl_context* ctx);           // next match kind
// Choice signals -> 0.
void signalMenuChoice1(uint8_t* rdram, quorl_context* ctx);
void signalMenuChoice2(uint8_t* rdram, quorl_context* ctx);
void signalMenuChoice3(uint8_t* rdram, quorl_context* ctx);
void signalMenuChoice4(uint8_t* rdram, quorl_context* ctx);
void signalMenuChoice5(uint8_t* rdram, quorl_context* ctx);
void signalMenuChoiceB1(uint8_t* rdram, quorl_context* ctx);
void func_800C08E0(uint8_t* rdram, quorl_context* ctx);           // a0 WindowDef -> 1
void applyModeOptions(uint8_t* rdram, quorl_context* ctx);        // 0x800C180C
// Window openers: a0 = the calling window.
void openOverlayWindowA(uint8_t* rdram, quorl_context* ctx);      // 0x800C03F0 -> 0xC1
void openOverlayWindowB(uint8_t* rdram, quorl_context* ctx);      // 0x800C1138 -> 0xC1
void openChildWindowE(uint8_t* rdram, quorl_context* ctx);        // 0x800C1164 -> 1
void openOverlayWindowC(uint8_t* rdram, quorl_context* ctx);      // 0x800C1578 -> 0xC1
void openOverlayWindowD(uint8_t* rdram, quorl_context* ctx);      // 0x800C24FC -> 0xC1
void openVehicleScreen(uint8_t* rdram, quorl_context* ctx);       // 0x800C6790 -> 1

// ---- the option screen -----------------------------------------------------------------------------
void progressCodeTextTable(uint8_t* rdram, quorl_context* ctx);   // 0x800C0A6C: a0 record -> the text
// Actions: a1 = the acting (label) element; the value shows in the element after it -> 0.
void previousOptionLevel(uint8_t* rdram, quorl_context* ctx);     // 0x800C0ADC
void nextOptionLevel(uint8_t* rdram, quorl_context* ctx);         // 0x800C0B78
void toggleItemsOption(uint8_t* rdram, quorl_context* ctx);       // 0x800C1094
void toggleAmmoOption(uint8_t* rdram, quorl_context* ctx);        // 0x800C10DC
void placeVolumeSlider(uint8_t* rdram, quorl_context* ctx);       // 0x800C0C18: a0 bar element, a1 step
void readSliderStep(uint8_t* rdram, quorl_context* ctx);          // 0x800C0C38: a0 WindowDef -> s16 step
void handleVolumeSliders(uint8_t* rdram, quorl_context* ctx);     // 0x800C0D00: a0 WindowDef -> 0

// Font `slot` (0..2) of the screen sets loaded again from the cartridge (its image reloads on first
// use). The caller's frame must exist.
void load_screen_font(uint8_t* rdram, quorl_context* ctx, int slot);

}  // namespace game::frontend
