/*
 * Runs the team and vehicle panel screens directly on the console's memory: opening a screen
 * stores how many players still have to confirm, confirming a panel lowers that count, and the
 * ready check closes the panels once it is 0. Both screens share these steps and differ in their
 * tables and pending halfword. Team set-up has to come first, because opening the vehicle panels
 * reads the seat types it wrote. Results go back in v0, and the exported map gives the functions
 * by console address.
 */
#include "tests/game/frontend/boot_screens.h"

#include "game/console_call.h"
#include "game/devices/devices.h"
#include "game/frontend/contract.h"
#include "game/frontend/controls.h"
#include "game/frontend/menus.h"
#include "game/frontend/windows.h"

namespace boottest::screens {

namespace {

using game::call;
using game::Frame;
using game::rd16;
using game::rd32;
using game::rd8;
using game::rds16;
using game::rds32;
using game::set_v0;
using game::wr16;
using game::wr32;
using game::wr8;
namespace fe = game::frontend;
namespace ms = fe::match_setup;
namespace sd = fe::screen_data;

constexpr uint16_t kL = 0x0020;

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

// ---- team and vehicle panels ---------------------------------------------------------------------------

int seat_of(const uint32_t (&panels)[4], uint32_t window) {
  // Three panels are compared and the rest falls through, so panel 3 and an address found in none
  // of the slots both give seat 3.
  for (int s = 0; s < 3; ++s) {
    if (panels[s] == window) return s;
  }
  return 3;
}
uint32_t seat_word(uint32_t base, int s) { return base + 4 * static_cast<uint32_t>(s); }
// Replacing these two table pointers is how a panel goes from choosing to confirmed while its
// window stays open.
void set_input(uint8_t* rdram, uint32_t window, uint32_t masks, uint32_t handlers) {
  wr32(rdram, window + fe::window_def::kMasks, masks);
  wr32(rdram, window + fe::window_def::kHandlers, handlers);
}
// A panel opened under the screen's window: a human's with its handler, a computer's without one.
void open_panel(uint8_t* rdram, quorl_context* ctx, uint32_t panel, uint32_t window, uint16_t player, bool human) {
  // Stored before the window opens; confirm_panel reads it back to pick whose pad to test for L.
  wr16(rdram, panel + fe::window_def::kPlayer, player);
  call(rdram, ctx, fe::kOpenWindow,
       {panel, window, human ? fe::open_mode::kKeepParentShown : fe::open_mode::kWithoutHandler});
}
// a0 = the panel: unless L is pressed on its player's pad, the confirmed input and one fewer
// pending.
void confirm_panel(uint8_t* rdram, quorl_context* ctx, uint32_t confirmed_handlers, uint32_t pending) {
  const uint32_t panel = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t pad = call(rdram, ctx, fe::callee::kReadController, {rd16(rdram, panel + fe::window_def::kPlayer)});
  if ((rd32(rdram, pad + fe::pad_state::kPressed) & kL) == 0) {
    // Tables and count change in the same call: with two players the count goes 2, 1, 0, one step
    // per confirmed panel.
    set_input(rdram, panel, kConfirmedMasks, confirmed_handlers);
    wr16(rdram, pending, static_cast<uint16_t>(rds16(rdram, pending) - 1));
  }
  set_v0(ctx, 0);
}
// The ready check of both screens: with nothing pending, menuSignalA 1 and the panels closed.
void await_ready(uint8_t* rdram, quorl_context* ctx, uint32_t pending) {
  const uint32_t window = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  // The count is read as signed, and a negative value waits just as a positive one does.
  if (rds16(rdram, pending) != 0) {
    set_v0(ctx, 0);
    return;
  }
  wr16(rdram, fe::kMenuSignalA, 1);
  call(rdram, ctx, fe::kCloseChildWindows, {window});
  set_v0(ctx, 1);
}

void func_800C4F98(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t window = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  const uint8_t players = rd8(rdram, ms::kPlayerCount);
  const int32_t kind = rds32(rdram, ms::kMatchKind);
  wr16(rdram, kTeamPanelsPending, players);
  // Teams picked earlier survive unless the player count differs or the kind moves into or out of
  // 8: from kind 2 to 3 they are kept, from 2 to 8 cleared.
  const bool kind8_changed = (kind == 8) != (rd16(rdram, kTeamsKind) == 8);
  if (rd16(rdram, kTeamsPlayerCount) != players || kind8_changed) {
    wr16(rdram, kTeamsPlayerCount, players);
    wr16(rdram, kTeamsKind, static_cast<uint16_t>(kind));
    for (int s = 0; s < 4; ++s) {
      // 0 marks a seat without a team, which lets the loop below fill in a default.
      wr32(rdram, seat_word(ms::kSeatTeam, s), 0);
      wr32(rdram, seat_word(ms::kSeatType, s), 0);
    }
  }
  static constexpr uint32_t kDefaultTeams[4] = {3, 2, 4, 1}, kDefaultTeams8[4] = {5, 6, 5, 6};
  for (int s = 0; s < 4; ++s) {
    const uint32_t panel = kTeamPanels[s];
    set_input(rdram, panel, kTeamMasks, kTeamHandlers);
    if (s < players) {
      if (rd32(rdram, seat_word(ms::kSeatTeam, s)) == 0) {
        wr32(rdram, seat_word(ms::kSeatTeam, s), kind == 8 ? kDefaultTeams8[s] : kDefaultTeams[s]);
      }
      wr32(rdram, seat_word(ms::kSeatType, s), 2);
      open_panel(rdram, ctx, panel, window, static_cast<uint16_t>(s), true);
    } else {
      // A lone player meets the computer in seat 1. Its default team is one below seat 0's, which
      // the previous pass has already filled: 3 gives 2, while kind 8 gives 6.
      if (s == 1 && players == 1) {
        wr32(rdram, seat_word(ms::kSeatType, 1), 1);
        if (rd32(rdram, seat_word(ms::kSeatTeam, 1)) == 0) {
          wr32(rdram, seat_word(ms::kSeatTeam, 1), kind == 8 ? 6 : rd32(rdram, ms::kSeatTeam) - 1);
        }
      }
      open_panel(rdram, ctx, panel, window, 0, false);
    }
  }
  set_v0(ctx, 1);
}

void confirmTeamPanel(uint8_t* rdram, quorl_context* ctx) {
  confirm_panel(rdram, ctx, kTeamConfirmedHandlers, kTeamPanelsPending);
}

void awaitTeamsReady(uint8_t* rdram, quorl_context* ctx) { await_ready(rdram, ctx, kTeamPanelsPending); }

// The record number is the first word of the 12-byte entry, so entry 2 is read at offset 24.
uint32_t record_of_entry(const uint8_t* rdram, int8_t entry) {
  return rd32(rdram, kVehicleChoices + kVehicleChoiceBytes * static_cast<uint32_t>(entry));
}
int8_t seat_entry(const uint8_t* rdram, int s) {
  return static_cast<int8_t>(rd8(rdram, kSeatEntries + static_cast<uint32_t>(s)));
}

// The vehicle record is written for all four seats, but the seat type decides what opens: 2 a
// human's panel, 1 the computer's on player 0, otherwise none.
void openVehiclePanels(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t window = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  wr16(rdram, kVehiclePanelsPending, rd8(rdram, ms::kPlayerCount));
  for (int s = 0; s < 4; ++s) {
    const uint32_t panel = kVehiclePanels[s];
    set_input(rdram, panel, kVehicleMasks, kVehicleHandlers);
    wr32(rdram, seat_word(ms::kSeatVehicle, s), record_of_entry(rdram, seat_entry(rdram, s)));
    const uint32_t type = rd32(rdram, seat_word(ms::kSeatType, s));
    if (type == 2 || type == 1) {
      open_panel(rdram, ctx, panel, window, type == 2 ? static_cast<uint16_t>(s) : 0, type == 2);
    } else {
      // 0xFF lies outside seats 0 to 3, so a closed panel keeps no player from an earlier opening.
      wr16(rdram, panel + fe::window_def::kPlayer, 0xFF);
    }
  }
  set_v0(ctx, 1);
}

void nextVehicleChoice(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t panel = arg(ctx, 0);
  const int s = seat_of(kVehiclePanels, panel);
  // Entries 2 and 3 are passed over while their unlock bytes are 0: from entry 1 with both locked
  // the step goes 2, 3, 4.
  int entry = seat_entry(rdram, s) + 1;
  while ((entry == 2 && rd8(rdram, kUnlockEntry2) == 0) || (entry == 3 && rd8(rdram, kUnlockEntry3) == 0)) ++entry;
  // Custom entries follow the first twelve. With 2 of them the last is 13, and stepping on gives
  // 14, which wraps to 0.
  if (entry >= 12 + rd8(rdram, kCustomRecords)) entry = 0;
  wr8(rdram, kSeatEntries + static_cast<uint32_t>(s), static_cast<uint8_t>(entry));
  wr32(rdram, seat_word(ms::kSeatVehicle, s), record_of_entry(rdram, static_cast<int8_t>(entry)));
  set_v0(ctx, 0);
}

void confirmVehicle(uint8_t* rdram, quorl_context* ctx) {
  confirm_panel(rdram, ctx, kVehicleConfirmedHandlers, kVehiclePanelsPending);
}

void awaitVehiclesReady(uint8_t* rdram, quorl_context* ctx) { await_ready(rdram, ctx, kVehiclePanelsPending); }

}  // namespace

std::map<uint32_t, quorl_func*> stand_ins() {
  return {
      {kNextVehicleChoice, nextVehicleChoice},
      {kOpenVehiclePanels, openVehiclePanels}, {kAwaitVehiclesReady, awaitVehiclesReady},
      {kConfirmVehicle, confirmVehicle},       {kSetUpTeams, func_800C4F98},
      {kConfirmTeamPanel, confirmTeamPanel},   {kAwaitTeamsReady, awaitTeamsReady},
  };
}

}  // namespace boottest::screens
