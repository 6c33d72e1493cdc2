#pragma once
// The Controller Pak screens: the operation machine that finds, creates, writes, reads and deletes
// the game's file (its 256-byte save block) over a stack of operation codes, the step that works
// the stack until the player has to answer, the opener of the message and file-list windows, their
// button handler and the four-row file list.
//
// An operation starts with startPakOperation, which runs one silent step: when nothing has to be
// asked it hands over to the mode and state its caller asked for at once, otherwise it requests
// screen set 1 (openPakScreenSet). The windows of that set reach the step, the handlers and
// finishPakOperation through their definitions in the game data.
//
// Stack: a push happens only while the index is below 10 (index + 1, then the entry written);
// *replace the top* writes the entry at the index; *pop n* subtracts n, unfloored. Any negative
// index is an empty stack. Entries are written only at indices 0..10: a write at any other index
// is dropped, so the state word just below the stack keeps its value.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::frontend {

namespace pak_screen {
// PakScreenState (game data).
constexpr uint32_t kStackIndex = 0x8011F230;   // s16
constexpr uint32_t kLastResult = 0x8011F232;   // s16
constexpr uint32_t kPakNumber = 0x8011F234;    // u16, 1-based, 0 = none
constexpr uint32_t kScanned = 0x8011F236;      // u16
constexpr uint32_t kSelected = 0x8011F238;     // u16, directory entry 0..15
constexpr uint32_t kSilent = 0x8011F23A;       // u8
constexpr uint32_t kNoPakToggle = 0x8011F23B;  // u8
// PakOpStack and the operation words.
constexpr uint32_t kStack = 0x803A62A8;        // 11 words
constexpr int16_t kTopIndex = 10;
constexpr uint32_t kFinishState = 0x803A62A0;  // s32
constexpr uint32_t kFinishMode = 0x803A6354;   // s32
constexpr uint32_t kScreen = 0x803A6358;       // s32: the operation of the screen last opened
constexpr uint32_t kScreenResult = 0x803A6350; // s16
constexpr uint32_t kConfirmed = 0x803A6560;    // u16
constexpr uint32_t kEntriesUsed = 0x803A6564;  // s32
constexpr uint32_t kFreePages = 0x8011F828;    // u16
// PakDirectoryEntry: sixteen file states of 32 bytes.
constexpr uint32_t kDirectory = 0x803A6360;
constexpr uint32_t kEntries = 16, kEntryBytes = 32;
constexpr uint32_t kEntrySize = 0x00, kEntryGameCode = 0x04, kEntryCompany = 0x08;
constexpr uint32_t kEntryExtension = 0x0A, kEntryName = 0x0E;
constexpr uint32_t kNameChars = 16, kExtensionChars = 4;
// The file list's four rows.
constexpr uint32_t kRows = 4;
constexpr uint32_t kRowNumber = 0x803A62D0;    // + 32 x row: 4 bytes
constexpr uint32_t kRowText = 0x803A62D4;      // + 32 x row: 28 bytes
constexpr uint32_t kRowBytes = 32;
constexpr uint32_t kRowPages = 0x8011F820;     // + 2 x row: u16
constexpr uint32_t kRowKind = 0x8011F9EC;      // + 16 x row: the row element's kind byte
constexpr uint8_t kRowShown = 8, kRowHidden = 1;
// Message parameters the pak windows display.
constexpr uint32_t kFirstIcon = 0x8011F82C, kSecondIcon = 0x8011F830, kMessage = 0x8011F834;
constexpr uint32_t kFirstAnswer = 0x8011F83C, kSecondAnswer = 0x8011F844, kThirdAnswer = 0x8011F84C;
constexpr uint32_t kPakIcon = 0x80116EB8, kZIcon = 0x80116E80;
// The delete question and the formats (read-only data).
constexpr uint32_t kDeleteQuestion = 0x803A6160;
constexpr uint32_t kDeleteQuestionBytes = 64;  // the save block follows
constexpr uint32_t kDeleteFormat = 0x8007403C, kNumberFormat = 0x80074034;
// Windows.
constexpr uint32_t kBaseWindow = 0x8011F804, kMessageWindow = 0x8011F900, kFileListWindow = 0x8011FA40;
// Texts (cartridge data).
namespace text {
constexpr uint32_t kCreatePrompt = 0x8011F51C, kNoRoom = 0x8011F2F0, kMakeRoom = 0x8011F37C;
constexpr uint32_t kCheckPak = 0x8011F4D8, kNoPakA = 0x8011F3FC, kNoPakB = 0x8011F434, kNewPak = 0x8011F4A0;
constexpr uint32_t kNoFile = 0x8011F55C, kGeneralError = 0x8011F470;
constexpr uint32_t kLoaded = 0x8011F5BC, kRepaired = 0x8011F5F4, kBeyondRepair = 0x8011F61C;
constexpr uint32_t kConfirmWrite = 0x8011F650;
constexpr uint32_t kCreateAnswer = 0x8011F2C4, kYes = 0x8011F2E8, kCancel = 0x8011F3D8;
constexpr uint32_t kErrorAnswer = 0x8011F2A8, kErrorAnswerForFileCheck = 0x8011F3E0, kCheckAnswer = 0x8011F4F8;
constexpr uint32_t kLoadedAnswer = 0x8011F5DC, kOk = 0x8011F644;
}  // namespace text
// Fonts and images marked unloaded by openPakScreenSet (AssetRecords).
constexpr uint32_t kImages[] = {0x80116E9C, 0x80116EB8, 0x80116E80, 0x80116A58, 0x80116A74,
                                0x80116A90, 0x80116AAC, 0x80116AC8, 0x801172E0, 0x801172FC};
// The game's state words.
constexpr uint32_t kLevel = 0x8021949C;        // s32
constexpr int32_t kNoSaveLevel = 16;           // operation 2 is not started on it
constexpr uint32_t kCurrentMode = 0x802195DC;
constexpr uint32_t kCurrentState = 0x802195CC;

// Operation codes.
namespace op {
constexpr uint32_t kWait = 0, kEnsureFile = 1, kWrite = 2, kNoRoom = 3, kDelete = 4, kRead = 5, kError = 6;
constexpr uint32_t kReadDone = 7, kRepaired = 8, kBeyondRepair = 9, kConfirm = 10;
}  // namespace op
// Result codes beyond the pak wrappers' own.
constexpr int16_t kNoController = 1;
constexpr int16_t kFileMissing = -1;
constexpr int32_t kDirectoryFull = 8;
constexpr int32_t kNeedsIdCheck = 5;
constexpr int32_t kCannotRepair = 10;
constexpr uint32_t kMinimumFreeBytes = 256;

// Buttons the handler reads (held).
constexpr uint32_t kButtonA = 0x8000, kButtonStart = 0x1000, kButtonZ = 0x2000;

// Console addresses.
constexpr uint32_t kOpenPakScreenSet = 0x800CB110;
constexpr uint32_t kPop = 0x800CC03C;
constexpr uint32_t kAbort = 0x800CC058;
constexpr uint32_t kPush = 0x800CC06C;
constexpr uint32_t kScanDirectory = 0x800CC0B0;
constexpr uint32_t kFindGameFile = 0x800CC1D8;
constexpr uint32_t kEntryInUse = 0x800CC270;
constexpr uint32_t kFillFileList = 0x800CC2F8;
constexpr uint32_t kOpenScreen = 0x800CC574;    // func_800CC574
constexpr uint32_t kHandleButtons = 0x800CCA6C; // func_800CCA6C
constexpr uint32_t kStep = 0x800CCEC4;          // func_800CCEC4
constexpr uint32_t kScrollUp = 0x800CD57C;
constexpr uint32_t kScrollDown = 0x800CD628;
constexpr uint32_t kFinish = 0x800CD6D8;
constexpr uint32_t kStart = 0x800CD730;
}  // namespace pak_screen

// ---- the pak wrappers, fonts and save block the screens call ---------------------------------------
namespace pak_callee {
constexpr uint32_t kFirstControllerWithPak = 0x80099028;
constexpr uint32_t kNameToAscii = 0x80099160;    // a0 destination, a1 pak codes, a2 count
constexpr uint32_t kFileState = 0x800991CC;      // a0 pak, a1 16 file states, a2 count word
constexpr uint32_t kCreateFile = 0x800992E0;     // a0 pak, a1 file number word
constexpr uint32_t kDeleteFile = 0x800993B0;     // a0 pak, a1 file state
constexpr uint32_t kLoadSaveBlock = 0x80099464;  // a0 pak, a1 file, a2 block
constexpr uint32_t kWriteSaveBlock = 0x80099534; // a0 pak, a1 file, a2 block
constexpr uint32_t kCheckId = 0x800996C4;        // a0 pak
constexpr uint32_t kFreeBytes = 0x80099784;      // a0 pak, a1 byte count word
constexpr uint32_t kAppendChar = 0x80097508;     // a0 text, a1 character
constexpr uint32_t kApplySaveBlock = 0x800CBE40;
constexpr uint32_t kFillSaveBlock = 0x800CD85C;  // a0..a3: progress and three values
}  // namespace pak_callee

void openPakScreenSet(uint8_t* rdram, quorl_context* ctx);   // 0x800CB110
void pakOpPop(uint8_t* rdram, quorl_context* ctx);           // -> the new index
void pakOpAbort(uint8_t* rdram, quorl_context* ctx);         // -> -1
void pakOpPush(uint8_t* rdram, quorl_context* ctx);          // a0 operation code
void scanPakDirectory(uint8_t* rdram, quorl_context* ctx);   // -> result code (u16), 0 = success
void findGameFile(uint8_t* rdram, quorl_context* ctx);       // -> entry 0..15, -1
void pakEntryInUse(uint8_t* rdram, quorl_context* ctx);      // a0 entry -> 1 / 0
void fillPakFileList(uint8_t* rdram, quorl_context* ctx);    // a0 first entry -> 0 or the scan's result
void func_800CC574(uint8_t* rdram, quorl_context* ctx);      // a0 operation, a1 result, a2 parent -> 0
void func_800CCA6C(uint8_t* rdram, quorl_context* ctx);      // a0 WindowDef -> 1 when it acted
void func_800CCEC4(uint8_t* rdram, quorl_context* ctx);      // a0 parent -> 1 when the silent step needs a screen
void pakListScrollUp(uint8_t* rdram, quorl_context* ctx);    // a0 WindowDef
void pakListScrollDown(uint8_t* rdram, quorl_context* ctx);  // a0 WindowDef
void finishPakOperation(uint8_t* rdram, quorl_context* ctx);
void startPakOperation(uint8_t* rdram, quorl_context* ctx);  // a0 operation, a1 mode, a2 state

}  // namespace game::frontend
