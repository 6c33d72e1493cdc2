#pragma once
// Stand-ins for the front end's screens that are not built yet, for the boot scenario: the
// Controller Pak screens on the path of a pak without the game's file, the team panels and the
// vehicle panels. Each one does, at its console address and in its register convention, what the
// screen does on that path: the same records of the game's data and state, the same windows opened
// with the same modes, and the real pak wrappers, save block and window stack called through the
// function map. The boot scenario adds them only at addresses the game's tables do not hold (or
// hold a stand-in row at), so that the screens' translations take over as they land.
#include <cstdint>
#include <map>

#include "runtime/quorl.h"

namespace boottest::screens {

// ---- the Controller Pak screens ---------------------------------------------------------------------
constexpr uint32_t kPakBaseWindow = 0x8011F804;
constexpr uint32_t kPakFileListWindow = 0x8011FA40;
constexpr uint32_t kOpenPakScreenSet = 0x800CB110;
constexpr uint32_t kPakStep = 0x800CCEC4;          // func_800CCEC4: a0 the parent of its windows
constexpr uint32_t kPakWindowHandler = 0x800CCA6C; // func_800CCA6C: a0 WindowDef -> 1 when it acted
constexpr uint32_t kFinishPakOperation = 0x800CD6D8;
constexpr uint32_t kStartPakOperation = 0x800CD730;
// PakScreenState and the operation words.
constexpr uint32_t kPakStackIndex = 0x8011F230;    // s16, negative: empty
constexpr uint32_t kPakLastResult = 0x8011F232;    // s16
constexpr uint32_t kPakNumber = 0x8011F234;        // u16, 1-based
constexpr uint32_t kPakScanned = 0x8011F236;       // u16
constexpr uint32_t kPakSilent = 0x8011F23A;        // u8
constexpr uint32_t kPakToggle = 0x8011F23B;        // u8
constexpr uint32_t kPakStack = 0x803A62A8;         // 11 words
constexpr uint32_t kPakState = 0x803A62A0;         // the state requested when the operation ends
constexpr uint32_t kPakMode = 0x803A6354;          // the mode requested when the operation ends
constexpr uint32_t kPakScreen = 0x803A6358;        // the operation of the screen last opened
constexpr uint32_t kPakScreenResult = 0x803A6350;  // s16
constexpr uint32_t kPakConfirmed = 0x803A6560;     // u16
constexpr uint32_t kPakEntriesUsed = 0x803A6564;
constexpr uint32_t kPakDirectory = 0x803A6360;     // 16 file states of 32 bytes

// ---- the team panels ---------------------------------------------------------------------------------
constexpr uint32_t kTeamPanels[4] = {0x8011DAE4, 0x8011DB54, 0x8011DBC4, 0x8011DC34};
constexpr uint32_t kTeamMasks = 0x8011D408, kTeamHandlers = 0x8011D424;            // while choosing
constexpr uint32_t kConfirmedMasks = 0x8011C3B8, kTeamConfirmedHandlers = 0x8011D438;
constexpr uint32_t kTeamPanelsPending = 0x8011DC80;  // s16
constexpr uint32_t kTeamsPlayerCount = 0x8011DC82;   // u16: the count the teams were set up for
constexpr uint32_t kTeamsKind = 0x8011DC84;          // u16: the match kind they were set up for
constexpr uint32_t kSetUpTeams = 0x800C4F98;         // func_800C4F98: a0 the team window -> 1
constexpr uint32_t kUnconfirmTeamPanel = 0x800C6544;
constexpr uint32_t kConfirmTeamPanel = 0x800C65B4;
constexpr uint32_t kAwaitTeamsReady = 0x800C674C;

// ---- the vehicle panels ------------------------------------------------------------------------------
constexpr uint32_t kVehiclePanels[4] = {0x8011CD88, 0x8011CEF8, 0x8011D068, 0x8011D1C8};
constexpr uint32_t kVehicleMasks = 0x8011C388, kVehicleHandlers = 0x8011C3A4;      // while choosing
constexpr uint32_t kVehicleConfirmedHandlers = 0x8011C3D4;
constexpr uint32_t kVehicleChoices = 0x8011D1E4;     // 12-byte entries: record number, icon, name
constexpr uint32_t kVehicleChoiceBytes = 12;
constexpr uint32_t kSeatEntries = 0x8011DC70;        // s8 per seat
constexpr uint32_t kVehiclePanelsPending = 0x8011DC74;  // s16
constexpr uint32_t kCustomRecords = 0x80122380;      // u8
constexpr uint32_t kUnlockEntry2 = 0x80125AB5, kUnlockEntry3 = 0x80125AB6;
constexpr uint32_t kNextVehicleChoice = 0x800C381C;
constexpr uint32_t kOpenVehiclePanels = 0x800C402C;
constexpr uint32_t kAwaitVehiclesReady = 0x800C42A0;
constexpr uint32_t kUnconfirmVehicle = 0x800C4418;
constexpr uint32_t kConfirmVehicle = 0x800C4458;

// The stand-ins by console address.
std::map<uint32_t, quorl_func*> stand_ins();

// What the stand-ins saw: startPakOperation's arguments, the pak results of the file creation and
// the block's write (-1000 while not made).
struct Seen {
  uint32_t pak_operation[3] = {};
  int32_t created = -1000, written = -1000;
};
Seen seen();

}  // namespace boottest::screens
