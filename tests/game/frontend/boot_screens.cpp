#include "tests/game/frontend/boot_screens.h"

#include <mutex>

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

constexpr uint32_t kFirstControllerWithPak = 0x80099028;
constexpr uint32_t kPakFileState = 0x800991CC;
constexpr uint32_t kPakCreateFile = 0x800992E0;
constexpr uint32_t kPakWriteSaveBlock = 0x80099534;
constexpr uint32_t kPakFreeBytes = 0x80099784;
constexpr uint32_t kFillSaveBlock = 0x800CD85C;
constexpr uint32_t kCurrentMode = 0x802195DC, kCurrentState = 0x802195CC;
constexpr uint16_t kA = 0x8000, kStart = 0x1000, kL = 0x0020;

std::mutex g_mutex;
Seen g_seen;

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

// ---- the Controller Pak screens --------------------------------------------------------------------

int16_t stack_index(const uint8_t* rdram) { return rds16(rdram, kPakStackIndex); }
uint32_t stack_top(const uint8_t* rdram) { return rd32(rdram, kPakStack + 4 * static_cast<uint32_t>(stack_index(rdram))); }
void set_index(uint8_t* rdram, int16_t index) { wr16(rdram, kPakStackIndex, static_cast<uint16_t>(index)); }
void pop(uint8_t* rdram) { set_index(rdram, static_cast<int16_t>(stack_index(rdram) - 1)); }
void push(uint8_t* rdram, uint32_t code) {
  if (stack_index(rdram) >= 10) return;
  set_index(rdram, static_cast<int16_t>(stack_index(rdram) + 1));
  wr32(rdram, kPakStack + 4 * static_cast<uint32_t>(stack_index(rdram)), code);
}

// The directory entry of the game's file, -1 when it has none (or the directory cannot be read).
int32_t find_game_file(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t pak = rd16(rdram, kPakNumber);
  if (rd16(rdram, kPakScanned) == 0) {
    if (call(rdram, ctx, kPakFileState, {pak, kPakDirectory, kPakEntriesUsed}) != 0) return -1;
    wr16(rdram, kPakScanned, 1);
  }
  for (uint32_t n = 0; n < 16; ++n) {
    const uint32_t entry = kPakDirectory + 32 * n;
    if (rd16(rdram, entry + 8) == rd16(rdram, game::pak::kCompanyCode) &&
        rd32(rdram, entry + 4) == rd32(rdram, game::pak::kGameCode)) {
      return static_cast<int32_t>(n);
    }
  }
  return -1;
}

void request_end_of_operation(uint8_t* rdram) {
  if (rds32(rdram, kPakMode) == 2) {
    wr32(rdram, sd::kRequestedMode, 1);
    return;
  }
  wr32(rdram, sd::kRequestedMode, rd32(rdram, kPakMode));
  wr32(rdram, kCurrentMode, 2);
  wr32(rdram, kCurrentState, 9);
  wr32(rdram, sd::kRequestedState, rd32(rdram, kPakState));
}

// The step: works the stack until the player has to answer. Codes 0 (a screen waits), 1 (make sure
// the file exists) and 2 (write the block) are the ones of this path; any other ends the operation.
void work_pak_stack(uint8_t* rdram, quorl_context* ctx, uint32_t parent) {
  if (stack_index(rdram) < 0) {
    wr16(rdram, fe::kMenuSignalA, 1);
    return;
  }
  wr16(rdram, kPakNumber, static_cast<uint16_t>(call(rdram, ctx, kFirstControllerWithPak)));
  for (;;) {
    const uint32_t code = stack_top(rdram);
    if (code == 1) {
      if (find_game_file(rdram, ctx) >= 0) {
        pop(rdram);
      } else {
        wr32(rdram, kPakScreen, 1);
        wr16(rdram, kPakScreenResult, 0);
        call(rdram, ctx, fe::kOpenWindow, {kPakFileListWindow, parent, fe::open_mode::kKeepParentShown});
        push(rdram, 0);
      }
    } else if (code == 2) {
      const int32_t entry = find_game_file(rdram, ctx);
      const int32_t r = static_cast<int32_t>(call(rdram, ctx, kPakWriteSaveBlock,
                                                  {rd16(rdram, kPakNumber), static_cast<uint32_t>(entry),
                                                   fe::save_block::kBlock}));
      {
        std::lock_guard lock(g_mutex);
        g_seen.written = r;
      }
      wr16(rdram, kPakLastResult, static_cast<uint16_t>(r));
      pop(rdram);
    } else if (code != 0) {
      set_index(rdram, -1);
    }
    if (stack_index(rdram) < 0) {
      wr16(rdram, fe::kMenuSignalA, 1);
      return;
    }
    if (stack_top(rdram) == code) return;
  }
}

void startPakOperation(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t op = arg(ctx, 0), mode = arg(ctx, 1), state = arg(ctx, 2);
  {
    std::lock_guard lock(g_mutex);
    g_seen.pak_operation[0] = op, g_seen.pak_operation[1] = mode, g_seen.pak_operation[2] = state;
  }
  Frame frame(rdram, ctx, 0x20);
  wr8(rdram, kPakToggle, 0);
  wr16(rdram, kPakConfirmed, 0);
  if (op != 1) return;  // the boot's check is the one operation of this path
  wr32(rdram, kPakStack, op);
  set_index(rdram, 0);
  wr16(rdram, kPakScanned, 0);
  wr8(rdram, kPakSilent, 1);
  wr32(rdram, kPakMode, mode);
  wr32(rdram, kPakState, state);
  wr16(rdram, kPakNumber, static_cast<uint16_t>(call(rdram, ctx, kFirstControllerWithPak)));
  if (rd16(rdram, kPakNumber) != 0 && find_game_file(rdram, ctx) >= 0) {
    request_end_of_operation(rdram);
    return;
  }
  wr8(rdram, kPakSilent, 0);
  wr32(rdram, sd::kRequestedMode, 0);
  wr32(rdram, sd::kRequestedState, 1);
}

void openPakScreenSet(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  call(rdram, ctx, fe::kOpenWindow, {kPakBaseWindow, 0, fe::open_mode::kHideParent});
}

// The step: works the stack until the player has to answer. Codes 0 (a screen waits), 1 (make sure
// the file exists) and 2 (write the block) are the ones of this path; any other ends the operation.
void func_800CCEC4(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t parent = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  work_pak_stack(rdram, ctx, parent);
  set_v0(ctx, 0);
}

// The file list's answer: A or START creates the file and a fresh block to write; any other
// button ends the operation.
void func_800CCA6C(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t window = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t pad = call(rdram, ctx, fe::callee::kReadController, {rd16(rdram, window + fe::window_def::kPlayer)});
  const uint32_t held = rd32(rdram, pad + fe::pad_state::kHeld);
  if ((held & (kA | kStart)) != 0 && rd32(rdram, kPakScreen) == 1) {
    const uint32_t pak = rd16(rdram, kPakNumber);
    call(rdram, ctx, kPakFreeBytes, {pak, frame(0x18)});
    const int32_t r = static_cast<int32_t>(call(rdram, ctx, kPakCreateFile, {pak, frame(0x1C)}));
    {
      std::lock_guard lock(g_mutex);
      g_seen.created = r;
    }
    wr16(rdram, kPakLastResult, static_cast<uint16_t>(r));
    wr16(rdram, kPakScanned, 0);
    pop(rdram);
    if (r == 0) {
      call(rdram, ctx, kFillSaveBlock, {0, 0, 0, 50});
      push(rdram, 2);
    }
    wr16(rdram, kPakConfirmed, 1);
  } else {
    set_index(rdram, -1);
  }
  set_v0(ctx, 1);
}

void finishPakOperation(uint8_t* rdram, quorl_context* ctx) {
  request_end_of_operation(rdram);
  set_v0(ctx, 0);
}

// ---- team and vehicle panels ---------------------------------------------------------------------------

int seat_of(const uint32_t (&panels)[4], uint32_t window) {
  for (int s = 0; s < 3; ++s) {
    if (panels[s] == window) return s;
  }
  return 3;
}
uint32_t seat_word(uint32_t base, int s) { return base + 4 * static_cast<uint32_t>(s); }
void set_input(uint8_t* rdram, uint32_t window, uint32_t masks, uint32_t handlers) {
  wr32(rdram, window + fe::window_def::kMasks, masks);
  wr32(rdram, window + fe::window_def::kHandlers, handlers);
}
// A panel opened under the screen's window: a human's with its handler, a computer's without one.
void open_panel(uint8_t* rdram, quorl_context* ctx, uint32_t panel, uint32_t window, uint16_t player, bool human) {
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
    set_input(rdram, panel, kConfirmedMasks, confirmed_handlers);
    wr16(rdram, pending, static_cast<uint16_t>(rds16(rdram, pending) - 1));
  }
  set_v0(ctx, 0);
}
// The ready check of both screens: with nothing pending, menuSignalA 1 and the panels closed.
void await_ready(uint8_t* rdram, quorl_context* ctx, uint32_t pending) {
  const uint32_t window = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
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
  const bool kind8_changed = (kind == 8) != (rd16(rdram, kTeamsKind) == 8);
  if (rd16(rdram, kTeamsPlayerCount) != players || kind8_changed) {
    wr16(rdram, kTeamsPlayerCount, players);
    wr16(rdram, kTeamsKind, static_cast<uint16_t>(kind));
    for (int s = 0; s < 4; ++s) {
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

uint32_t record_of_entry(const uint8_t* rdram, int8_t entry) {
  return rd32(rdram, kVehicleChoices + kVehicleChoiceBytes * static_cast<uint32_t>(entry));
}
int8_t seat_entry(const uint8_t* rdram, int s) {
  return static_cast<int8_t>(rd8(rdram, kSeatEntries + static_cast<uint32_t>(s)));
}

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
      wr16(rdram, panel + fe::window_def::kPlayer, 0xFF);
    }
  }
  set_v0(ctx, 1);
}

void nextVehicleChoice(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t panel = arg(ctx, 0);
  const int s = seat_of(kVehiclePanels, panel);
  int entry = seat_entry(rdram, s) + 1;
  while ((entry == 2 && rd8(rdram, kUnlockEntry2) == 0) || (entry == 3 && rd8(rdram, kUnlockEntry3) == 0)) ++entry;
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
      {kOpenPakScreenSet, openPakScreenSet},   {kPakWindowHandler, func_800CCA6C},
      {kPakStep, func_800CCEC4},               {kFinishPakOperation, finishPakOperation},
      {kStartPakOperation, startPakOperation}, {kNextVehicleChoice, nextVehicleChoice},
      {kOpenVehiclePanels, openVehiclePanels}, {kAwaitVehiclesReady, awaitVehiclesReady},
      {kConfirmVehicle, confirmVehicle},       {kSetUpTeams, func_800C4F98},
      {kConfirmTeamPanel, confirmTeamPanel},   {kAwaitTeamsReady, awaitTeamsReady},
  };
}

Seen seen() {
  std::lock_guard lock(g_mutex);
  return g_seen;
}

}  // namespace boottest::screens
