#pragma once
// The control set-up screen and the Controller Pak save block.
//
// Every human player has a panel window listing nine actions, each with the icon of the button
// that performs it. A player picks one of four control styles (a preset of the nine rows) and may
// move a button to a row by pressing it there. The panels are filled once at start-up and keep
// their rows for the whole run; at every match set-up a player's panel becomes the 17 button masks
// of the player's ControlBindings, which gameplay tests.
//
// The save block is the game's one 256-byte record on the Controller Pak: progress values, the
// option level, the four players' control configurations (nine button numbers and the style), the
// item and ammunition switches and the two volume steps. fillSaveBlock gathers it from the game's
// state; applySaveBlock puts a loaded block back.
//
// The panels, presets, texts, icons and the action and button tables are game data. Every function
// here is a translated game function at its console address; the functions it reaches, this
// file's own included, are called through the function map.
#include <cstdint>

#include "game/frontend/contract.h"
#include "game/frontend/windows.h"
#include "runtime/quorl.h"

namespace game::frontend {

// ---- the control set-up panels -----------------------------------------------------------------
namespace controls {
// The panels by controller; player set-up takes them in this fixed order.
constexpr uint32_t kPanels[4] = {0x8011AB78, 0x8011AD38, 0x8011AEF8, 0x8011B0B8};
constexpr uint32_t kPanelTable = 0x8011DC60;        // four words by controller, read when the panels open
constexpr uint32_t kPlayerControllers = 0x80219208; // word per player: its controller 0..3
constexpr uint32_t kDoneWindow = 0x8011A5C8;
constexpr uint32_t kOpenPanels = 0x803A5988;        // s16 controlPanelCount
// Panel layout: the first kind-4 element is row 0's label; row r is the label at that element
// + 2r and its button icon right after it. Element 24 of the list shows the style's name.
constexpr int kRows = 9;
constexpr int kStyleNameElement = 24;
constexpr uint32_t kRowZeroLabel = 0x8011A8D4;     // row 0's label text in every preset
// Presets: 18 words, row r's label text at word 2r and its icon at word 2r + 1.
struct Style {
  uint32_t preset, name;
};
constexpr Style kStyle1{0x8011B234, 0x8011A974};
constexpr Style kStyle2{0x8011B1A4, 0x8011A97C};   // also every style value other than 1, 3 and 4
constexpr Style kStyle3{0x8011B1EC, 0x8011A990};
constexpr Style kStyle4{0x8011B27C, 0x8011A984};
constexpr uint32_t kStartStyle = 2;
// Action table: 8-byte entries {label text, u16 slot}; an entry with label 0 ends it.
constexpr uint32_t kActionTable = 0x8011B124;
constexpr uint32_t kActionBytes = 8, kActionSlot = 4;
// Button table: 8-byte entries {mask, icon}; the first nine can be assigned; icon 0 ends a lookup.
constexpr uint32_t kButtonTable = 0x8011B0D4;
constexpr uint32_t kButtonBytes = 8, kButtonIcon = 4;
constexpr int kAssignableButtons = 9;
// ControlBindings: 17 masks at PlayerRecord + 0x16C.
constexpr int kBindingSlots = 17;
constexpr uint32_t kStickUpDown = 0x50000000;     // slots 8 and 9
constexpr uint32_t kStickLeftRight = 0xA0000000;  // slots 10, 11, 14 and 15
constexpr int32_t kFixedControlsKind = 6;         // match kind with fixed bindings and style 4
constexpr uint32_t kFixedStyle = 4;
constexpr uint32_t kCloseButtons = 0xD000;        // A, B, START close a panel
constexpr uint32_t kButtonA = 0x8000, kButtonZ = 0x2000;
// The player's controlStyle word of MatchSetup.
constexpr uint32_t control_style_word(uint32_t player) { return match_setup::kControlStyle + 4 * player; }
}  // namespace controls

// ---- the save block --------------------------------------------------------------------------------
namespace save_block {
constexpr uint32_t kBlock = 0x803A61A0;
constexpr uint32_t kBytes = 256;
// Offsets in the block.
constexpr uint32_t kProgress = 0x04;     // u8
constexpr uint32_t kOptionLevel = 0x05;  // u8: optionLevel 1..3 as 0..2
constexpr uint32_t kValueA = 0x08, kValueB = 0x0C, kValueC = 0x10;
constexpr uint32_t kConfigs = 0x14;      // four 10-byte configurations: nine button numbers, the style
constexpr uint32_t kConfigBytes = 10, kConfigStyle = 9;
constexpr uint32_t kItems = 0x3C, kAmmo = 0x3D, kEffects = 0x3E, kMusic = 0x3F;
constexpr uint32_t kZero = 0x40;
constexpr uint32_t kAfterConfigs = kBlock + kItems;  // what the configuration routines return
// The progress code text fillSaveBlock has encoded.
constexpr uint32_t kProgressText = 0x803A6650;
// Where a loaded block's progress goes: the pending mission index, resources and the two scores.
constexpr uint32_t kPendingMission = 0x80125548;
constexpr uint32_t kPendingResources = 0x8012554C;
constexpr uint32_t kPendingFirstScore = 0x80125550;
constexpr uint32_t kPendingSecondScore = 0x80125554;
constexpr uint32_t kMissions = 34;       // entries of the mission table the pending index selects
// Button numbers 1..9: their controller bits and icons (AssetRecords); 0 is no button.
constexpr uint32_t kButtonBits[9] = {0x8000, 0x4000, 0x2000, 0x0020, 0x0010, 0x0008, 0x0004, 0x0002, 0x0001};
constexpr uint32_t kButtonIcons[9] = {0x80116E9C, 0x80116EB8, 0x80116E80, 0x80116EF0, 0x80116ED4,
                                      0x80116F0C, 0x80116F28, 0x80116F60, 0x80116F44};
// The option window's element list (its word at 0x80119320) and the elements applySaveBlock sets.
constexpr uint32_t kOptionList = 0x80119320;
constexpr uint32_t kLevelValue = 0x230;     // progressCodeTextTable's element
constexpr uint32_t kEffectsBar = 0x1B0, kMusicBar = 0x1F0;
constexpr uint32_t kItemsText = 0x258, kAmmoText = 0x278;  // data words of the switches' value elements
}  // namespace save_block

// ---- console addresses -------------------------------------------------------------------------------
constexpr uint32_t kFillBindingRows = 0x800C15B8;
constexpr uint32_t kOpenControlsDoneOverlay = 0x800C1638;
constexpr uint32_t kOpenControlPanels = 0x800C16B0;
constexpr uint32_t kActionSlotOfLabel = 0x800C1790;
constexpr uint32_t kButtonMaskOfIcon = 0x800C17C8;
constexpr uint32_t kBuildControlBindings = 0x800C1938;
constexpr uint32_t kStepBindingPanel = 0x800C1E48;
constexpr uint32_t kSetControlStyle = 0x800C1F08;
constexpr uint32_t kPreviousControlStyle = 0x800C21AC;
constexpr uint32_t kNextControlStyle = 0x800C2218;
constexpr uint32_t kStepStylePanel = 0x800C2284;
constexpr uint32_t kAssignPressedButton = 0x800C2390;
constexpr uint32_t kAwaitControlPanelsClosed = 0x800C247C;
constexpr uint32_t kResumeControlPanels = 0x800C24A4;
constexpr uint32_t kReadButtonAssignments = 0x800CB1E4;
constexpr uint32_t kGatherControlConfigs = 0x800CB334;
constexpr uint32_t kSetButtonAssignments = 0x800CB824;  // func_800CB824
constexpr uint32_t kApplyControlConfigs = 0x800CB934;   // func_800CB934
constexpr uint32_t kApplySaveBlock = 0x800CBE40;
constexpr uint32_t kFillSaveBlock = 0x800CD85C;

// Row 0's label of a panel: the list's first text element. 0 when the list ends before one, which
// is logged in one line with `consequence`.
uint32_t first_binding_row(const uint8_t* rdram, uint32_t def, const char* consequence);

// ---- the panels (a0 = the panel's WindowDef where given) --------------------------------------------
void initFrontEndOptions(uint8_t* rdram, quorl_context* ctx);      // 0x800C1BC8
void fillBindingRows(uint8_t* rdram, quorl_context* ctx);          // a1 = 18-word preset
void setControlStyle(uint8_t* rdram, quorl_context* ctx);          // a0 player, a1 style, a2 WindowDef
void previousControlStyle(uint8_t* rdram, quorl_context* ctx);     // -> 0
void nextControlStyle(uint8_t* rdram, quorl_context* ctx);         // -> 0
void stepStylePanel(uint8_t* rdram, quorl_context* ctx);           // per-frame handler -> 0
void stepBindingPanel(uint8_t* rdram, quorl_context* ctx);         // per-frame handler -> 1 closes
void assignPressedButton(uint8_t* rdram, quorl_context* ctx);      // a1 = the row's label -> 0
void openControlPanels(uint8_t* rdram, quorl_context* ctx);        // a0 = the calling window -> 1
void openControlsDoneOverlay(uint8_t* rdram, quorl_context* ctx);  // -> 0 with no panel open
void awaitControlPanelsClosed(uint8_t* rdram, quorl_context* ctx); // script call -> 1 once all closed
void resumeControlPanels(uint8_t* rdram, quorl_context* ctx);      // -> 3
void actionSlotOfLabel(uint8_t* rdram, quorl_context* ctx);        // a0 label -> u16 slot
void buttonMaskOfIcon(uint8_t* rdram, quorl_context* ctx);         // a0 icon -> mask
void buildControlBindings(uint8_t* rdram, quorl_context* ctx);     // a0 17 words, a1 WindowDef, a2 player
void playerSetupOption(uint8_t* rdram, quorl_context* ctx);        // a0 player (low 16 bits)

// ---- the save block -------------------------------------------------------------------------------------
void readButtonAssignments(uint8_t* rdram, quorl_context* ctx);    // a0 WindowDef, a1 nine bytes
void gatherControlConfigs(uint8_t* rdram, quorl_context* ctx);     // -> 0x803A61DC
void func_800CB824(uint8_t* rdram, quorl_context* ctx);            // a0 WindowDef, a1 nine button numbers
void func_800CB934(uint8_t* rdram, quorl_context* ctx);            // the block's configurations -> 0x803A61DC
void applySaveBlock(uint8_t* rdram, quorl_context* ctx);
void fillSaveBlock(uint8_t* rdram, quorl_context* ctx);            // a0 progress, a1..a3 the three values

}  // namespace game::frontend
