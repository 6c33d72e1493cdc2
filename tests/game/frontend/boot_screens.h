#pragma once
// Stand-ins for the front end's screens that are not built yet, for the boot scenario: the team
// panels and the vehicle panels. Each one does, at its console address and in its register
// convention, what the screen does on that path: the same records of the game's data and state,
// the same windows opened with the same modes, and the window stack called through the function
// map. The boot scenario adds them only at addresses the game's tables do not hold (or
// hold a stand-in row at), so that the screens' translations take over as they land.
#include <cstdint>
#include <map>

#include "runtime/quorl.h"

namespace boottest::screens {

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

}  // namespace boottest::screens
