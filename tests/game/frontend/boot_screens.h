#pragma once
// Stand-ins for the front end's screens that are not built yet, for the boot scenario: the
// Controller Pak screens on the path of a pak without the game's file, and the player set-up
// records' lookup. Each one does, at its console address and in its register convention, what the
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

// ---- the player set-up records ----------------------------------------------------------------------
constexpr uint32_t kPlayerSetupRecords = 0x80122384, kPlayerSetupRecordBytes = 36;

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
