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
constexpr uint16_t kA = 0x8000, kStart = 0x1000;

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

// ---- the player set-up records ---------------------------------------------------------------------------

// playerSetupRecord: a0 record number -> the record.
void playerSetupRecord(uint8_t* rdram, quorl_context* ctx) {
  (void)rdram;
  set_v0(ctx, kPlayerSetupRecords + kPlayerSetupRecordBytes * arg(ctx, 0));
}

}  // namespace

std::map<uint32_t, quorl_func*> stand_ins() {
  return {
      {kOpenPakScreenSet, openPakScreenSet},   {kPakWindowHandler, func_800CCA6C},
      {kPakStep, func_800CCEC4},               {kFinishPakOperation, finishPakOperation},
      {kStartPakOperation, startPakOperation}, {fe::kPlayerSetupRecord.vram, playerSetupRecord},
  };
}

Seen seen() {
  std::lock_guard lock(g_mutex);
  return g_seen;
}

}  // namespace boottest::screens
