// The Controller Pak screens: the operation stack, the step that works it, the screen opener, the
// button handler of the pak windows, the directory scan and the file list.
#include "game/frontend/pak_screens.h"

#include "game/audio/kit/print.h"
#include "game/frontend/controls.h"
#include "game/frontend/menus.h"
#include "game/frontend/support.h"
#include "game/devices/devices.h"

namespace game::frontend {

namespace {

namespace ps = pak_screen;
namespace pc = pak_callee;
namespace sd = screen_data;
namespace op = pak_screen::op;

// ---- the stack ----------------------------------------------------------------------------------

int16_t index_of(const uint8_t* rdram) { return rds16(rdram, ps::kStackIndex); }
// The index is stored as a halfword and read back signed, so -1 goes in as 0xFFFF and comes out as
// -1. A negative index means that no operation is left; func_800CCEC4 tests it to end the work.
void set_index(uint8_t* rdram, int32_t index) { wr16(rdram, ps::kStackIndex, static_cast<uint16_t>(index)); }
uint32_t entry_at(int32_t index) { return ps::kStack + 4 * static_cast<uint32_t>(index); }
// Needs an index of 0 or more: with -1 this would read the word just below the stack. The step
// therefore checks the index before it asks for the top.
uint32_t top(const uint8_t* rdram) { return rd32(rdram, entry_at(index_of(rdram))); }
// Writes outside 0..kTopIndex are dropped, so replacing the top of an empty stack leaves the
// memory around it alone.
void write_entry(uint8_t* rdram, int32_t index, uint32_t code) {
  if (index >= 0 && index <= ps::kTopIndex) wr32(rdram, entry_at(index), code);
}
// On a full stack the code is dropped and the top stays as it was, with no sign to the caller.
void push(uint8_t* rdram, uint32_t code) {
  const int16_t index = index_of(rdram);
  if (index >= ps::kTopIndex) return;
  set_index(rdram, index + 1);
  write_entry(rdram, index + 1, code);
}
// There is no lower bound. Popping 2 from index 0 gives -2, which counts as empty just as -1 does.
void pop(uint8_t* rdram, int n) { set_index(rdram, index_of(rdram) - n); }
void replace_top(uint8_t* rdram, uint32_t code) { write_entry(rdram, index_of(rdram), code); }
void abort_operation(uint8_t* rdram) { set_index(rdram, -1); }

// Results are kept as halfwords, so a negative one such as kFileMissing has to be cast to uint16_t
// wherever it is compared with the stored value.
void set_last(uint8_t* rdram, uint32_t result) { wr16(rdram, ps::kLastResult, static_cast<uint16_t>(result)); }
uint16_t pak_number(const uint8_t* rdram) { return rd16(rdram, ps::kPakNumber); }
bool scanned(const uint8_t* rdram) { return rd16(rdram, ps::kScanned) != 0; }
bool silent(const uint8_t* rdram) { return rd8(rdram, ps::kSilent) != 0; }

uint32_t directory_entry(uint32_t n) { return ps::kDirectory + ps::kEntryBytes * n; }
// An entry counts as used when at least one of game code, company and size is nonzero.
// scanPakDirectory zeroes exactly these three before its query, so a slot the query leaves
// untouched reads as free.
bool in_use(const uint8_t* rdram, uint32_t entry) {
  return rd32(rdram, entry + ps::kEntryGameCode) != 0 || rd16(rdram, entry + ps::kEntryCompany) != 0 ||
         rd32(rdram, entry + ps::kEntrySize) != 0;
}
uint32_t row_text(uint32_t row) { return ps::kRowText + ps::kRowBytes * row; }

// ---- calls of the folder's functions (the caller's frame must exist) -------------------------------

// The directory scanned unless the flag says it is; true when it is.
bool ensure_scanned(uint8_t* rdram, quorl_context* ctx) {
  // A directory already scanned costs no pak access. After a false return the scan has set the
  // last result and pushed the error code, so callers need not report the failure again.
  return scanned(rdram) || call(rdram, ctx, ps::kScanDirectory) == 0;
}
int32_t find_game_file(uint8_t* rdram, quorl_context* ctx) {
  return static_cast<int32_t>(call(rdram, ctx, ps::kFindGameFile));
}
uint32_t open_screen(uint8_t* rdram, quorl_context* ctx, uint32_t code, uint32_t result, uint32_t parent) {
  return call(rdram, ctx, ps::kOpenScreen, {code, result, parent});
}
// Opens the screen of `code` with result 0; its result becomes the last result, and the error
// screen follows a failure, a wait a success.
void show(uint8_t* rdram, quorl_context* ctx, uint32_t code, uint32_t parent) {
  // The wait pushed on success keeps the screen's code below it: the wait's rule does nothing,
  // which ends the step until an answer pops it. When opening fails, the error code lands there
  // instead and the step's loop handles it at once.
  const uint32_t r = open_screen(rdram, ctx, code, 0, parent);
  set_last(rdram, r);
  push(rdram, r != 0 ? op::kError : op::kWait);
}

// Finish mode 2 asks for mode 1 and leaves the state words alone. Other modes are passed on as the
// requested mode together with the finish state, and the current mode and state are set to 2 and
// 9.
void finish(uint8_t* rdram) {
  if (rds32(rdram, ps::kFinishMode) == 2) {
    wr32(rdram, sd::kRequestedMode, 1);
    return;
  }
  wr32(rdram, sd::kRequestedMode, rd32(rdram, ps::kFinishMode));
  wr32(rdram, ps::kCurrentMode, 2);
  wr32(rdram, ps::kCurrentState, 9);
  wr32(rdram, sd::kRequestedState, rd32(rdram, ps::kFinishState));
}

// ---- the step's rules ----------------------------------------------------------------------------

// What a rule asks of the loop: go on with the new top, or return from the step with v0.
struct RuleEnd {
  bool returns = false;
  uint32_t v0 = 0;
};
constexpr RuleEnd kGoOn{};
// startPakOperation takes the nonzero v0 as the sign that the operation cannot end without a
// screen, and switches to the pak screens.
constexpr RuleEnd kNeedsScreen{true, 1};
constexpr RuleEnd kDone{true, 0};

// Works the code on top of the stack once. A rule advances the operation by changing the stack,
// and the step's loop runs again while the top differs. In the silent pass a rule that would have
// to ask or tell the player something returns kNeedsScreen and leaves the stack as it stands, so
// the later, visible step resumes from the same point.
RuleEnd apply_rule(uint8_t* rdram, quorl_context* ctx, uint32_t code, uint32_t parent) {
  const bool quiet = silent(rdram);
  switch (code) {
    case op::kEnsureFile:
      if (find_game_file(rdram, ctx) >= 0) {
        if (quiet) return kDone;
        // The file exists, so this requirement is met. If a write pushed it, the write is on top
        // again; if it was the started operation, the stack is now empty and the step ends.
        pop(rdram, 1);
      } else {
        if (quiet) return kNeedsScreen;
        show(rdram, ctx, op::kEnsureFile, parent);
      }
      return kGoOn;
    case op::kWrite: {
      // The file is looked up on each pass, because it may have been created since the last one
      // and its directory entry number is needed for the write.
      const int32_t entry = find_game_file(rdram, ctx);
      if (entry < 0) {
        if (quiet) return kNeedsScreen;
        push(rdram, op::kEnsureFile);
      } else if (rd16(rdram, ps::kConfirmed) != 0) {
        const uint32_t r = call(rdram, ctx, pc::kWriteSaveBlock,
                                {pak_number(rdram), static_cast<uint32_t>(entry), save_block::kBlock});
        set_last(rdram, r);
        if (r == 0) {
          pop(rdram, 1);
        } else {
          push(rdram, op::kError);
        }
      } else {
        // The confirmation is cleared by startPakOperation before its silent pass, so that pass
        // stops here and the save block is not written without a question.
        if (quiet) return kNeedsScreen;
        // The flag is set before the question is answered. With the write at index 0, the confirm
        // code goes to 1 and its wait to 2; a yes pops both, and the next step finds the write on
        // top with the flag set and writes. A no aborts the whole stack, so the flag is not used.
        wr16(rdram, ps::kConfirmed, 1);
        push(rdram, op::kConfirm);
      }
      return kGoOn;
    }
    case op::kNoRoom:
      if (quiet) return kNeedsScreen;
      show(rdram, ctx, op::kNoRoom, parent);
      return kGoOn;
    case op::kDelete:
      // A failing scan has pushed the error screen; the pop takes it off again.
      if (!ensure_scanned(rdram, ctx)) {
        pop(rdram, 1);
      } else if (call(rdram, ctx, ps::kEntryInUse, {rd16(rdram, ps::kSelected)}) != 0) {
        show(rdram, ctx, op::kDelete, parent);
      } else {
        pop(rdram, 1);
      }
      return kGoOn;
    case op::kRead: {
      const int32_t entry = find_game_file(rdram, ctx);
      if (entry < 0) {
        // This replaces whatever a failing scan stored, so the error screen shows the missing-file
        // message in both cases.
        set_last(rdram, static_cast<uint16_t>(ps::kFileMissing));
        push(rdram, op::kError);
        return kGoOn;
      }
      const uint32_t r = call(rdram, ctx, pc::kLoadSaveBlock,
                              {pak_number(rdram), static_cast<uint32_t>(entry), save_block::kBlock});
      set_last(rdram, r);
      if (r != 0) {
        push(rdram, op::kError);
      } else {
        call(rdram, ctx, pc::kApplySaveBlock);
        // Applying the block comes first, then the read turns into its done code in the same stack
        // slot. In the silent pass the data is thus already loaded when kReadDone asks for a
        // screen, and the visible step has just the message left to show.
        replace_top(rdram, op::kReadDone);
      }
      return kGoOn;
    }
    case op::kError:
      // With no failure recorded there is nothing to show. The top stays kError, so the loop sees
      // no change and the step ends.
      if (rd16(rdram, ps::kLastResult) == 0) return kGoOn;
      if (quiet) return kNeedsScreen;
      // The stack keeps only the started operation and a wait above it.
      set_index(rdram, 1);
      write_entry(rdram, 1, op::kWait);
      open_screen(rdram, ctx, op::kError, static_cast<uint32_t>(static_cast<int32_t>(rds16(rdram, ps::kLastResult))),
                  parent);
      return kGoOn;
    case op::kReadDone:
      if (quiet) return kNeedsScreen;
      // No wait is pushed here: the code itself stays on top, which ends the step's loop. The
      // answer handler allows for this in the number of entries it pops.
      set_last(rdram, open_screen(rdram, ctx, op::kReadDone, 0, parent));
      return kGoOn;
    case op::kRepaired:
    case op::kBeyondRepair:
      set_last(rdram, open_screen(rdram, ctx, code, 0, parent));
      return kGoOn;
    case op::kConfirm:
      show(rdram, ctx, op::kConfirm, parent);
      return kGoOn;
    default:  // a wait, or a code without a rule
      return kGoOn;
  }
}

// ---- the screens ---------------------------------------------------------------------------------

void set_message(uint8_t* rdram, uint32_t message, uint32_t first, uint32_t second) {
  wr32(rdram, ps::kMessage, message);
  wr32(rdram, ps::kFirstAnswer, first);
  wr32(rdram, ps::kSecondAnswer, second);
}
void open_child(uint8_t* rdram, quorl_context* ctx, uint32_t window, uint32_t parent) {
  call(rdram, ctx, kOpenWindow, {window, parent, open_mode::kKeepParentShown});
}

// The error screen's message for a result (as an unsigned halfword).
uint32_t error_message(uint8_t* rdram, uint16_t result) {
  switch (result) {
    case ps::kNeedsIdCheck:
    case ps::kCannotRepair:
      // These two words must be written after func_800CC574 has cleared them for the new screen,
      // which is why the message is looked up after that clearing. They offer the extra Z answer
      // that answer_check handles.
      wr32(rdram, ps::kThirdAnswer, ps::text::kCheckAnswer);
      wr32(rdram, ps::kSecondIcon, ps::kZIcon);
      return ps::text::kCheckPak;
    case ps::kNoController: {
      // Repeated tries without a pak alternate between two texts: toggle 0 gives kNoPakA, the next
      // one kNoPakB. startPakOperation resets the toggle, so a new operation begins with the first
      // text.
      const uint8_t toggle = rd8(rdram, ps::kNoPakToggle);
      wr8(rdram, ps::kNoPakToggle, toggle == 0 ? 1 : 0);
      return toggle == 0 ? ps::text::kNoPakA : ps::text::kNoPakB;
    }
    case game::pak::kNewPak: return ps::text::kNewPak;
    case static_cast<uint16_t>(ps::kFileMissing): return ps::text::kNoFile;
    default: return ps::text::kGeneralError;
  }
}

// The first entry selected and the list filled from it; 0, or the failing scan's result. The
// caller's frame must exist.
uint32_t list_from_top(uint8_t* rdram, quorl_context* ctx) {
  wr16(rdram, ps::kSelected, 0);
  return call(rdram, ctx, ps::kFillFileList, {0});
}

// Fills the rows from directory entry `first` on; 0, or the failing scan's result.
uint32_t fill_list(uint8_t* rdram, quorl_context* ctx, int32_t first, uint32_t extension) {
  if (!scanned(rdram)) {
    const uint32_t r = call(rdram, ctx, ps::kScanDirectory);
    if (r != 0) return r;
  }
  for (uint32_t row = 0; row < ps::kRows; ++row) {
    // The row shows entry first + row, so row 0 holds the selected entry when the list is filled
    // from the selection. `first` must not be negative, as just the upper end is tested below.
    const int32_t n = first + static_cast<int32_t>(row);
    const uint32_t number = ps::kRowNumber + ps::kRowBytes * row, text = row_text(row);
    const uint32_t kind = ps::kRowKind + ui_element::kBytes * row;
    // Rows past the last entry are hidden and their number text emptied; the name text keeps its
    // old bytes.
    if (n >= static_cast<int32_t>(ps::kEntries)) {
      wr8(rdram, number, 0);
      wr8(rdram, kind, ps::kRowHidden);
      continue;
    }
    wr8(rdram, kind, ps::kRowShown);
    // Entries count from 0 but are shown from 1: with first = 3, row 0 shows 4.
    call(rdram, ctx, kit::kSprintf, {number, ps::kNumberFormat, static_cast<uint32_t>(n + 1)});
    const uint32_t entry = directory_entry(static_cast<uint32_t>(n));
    const uint32_t pages = ps::kRowPages + 2 * row;
    if (!in_use(rdram, entry)) {
      const char empty[] = "empty";
      // sizeof includes the terminating zero, so six bytes are written and an older, longer name
      // in the row ends here.
      for (uint32_t k = 0; k < sizeof empty; ++k) wr8(rdram, text + k, static_cast<uint8_t>(empty[k]));
      wr16(rdram, pages, 0);
      continue;
    }
    call(rdram, ctx, pc::kNameToAscii, {text, entry + ps::kEntryName, ps::kNameChars});
    call(rdram, ctx, pc::kNameToAscii, {extension, entry + ps::kEntryExtension, ps::kExtensionChars});
    // The dot is added just when there is an extension. The loop stops at the first zero or after
    // kExtensionChars characters, so it does not depend on a terminator after a full-length
    // extension.
    if (rd8(rdram, extension) != 0) {
      call(rdram, ctx, pc::kAppendChar, {text, '.'});
      for (uint32_t k = 0; k < ps::kExtensionChars; ++k) {
        const uint8_t c = rd8(rdram, extension + k);
        if (c == 0) break;
        call(rdram, ctx, pc::kAppendChar, {text, c});
      }
    }
    // Sizes are in bytes and a page is 256 of them: 0x500 bytes show as 5 pages.
    wr16(rdram, pages, static_cast<uint16_t>(rd32(rdram, entry + ps::kEntrySize) >> 8));
  }
  return 0;
}

void scroll(uint8_t* rdram, quorl_context* ctx, int step) {
  const uint32_t window = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  // The selection is frozen while the delete question is up, because that question names the entry
  // in row 0 and the answer deletes the selected one. Scrolling in between would make the two
  // differ.
  if (window == ps::kFileListWindow && rds32(rdram, ps::kScreen) != static_cast<int32_t>(op::kDelete)) {
    int32_t selected = static_cast<int32_t>(rd16(rdram, ps::kSelected)) + step;
    // The selection stops at both ends instead of wrapping, so entry 0 stays 0 on a scroll up.
    if (selected < 0) selected = 0;
    if (selected > static_cast<int32_t>(ps::kEntries) - 1) selected = ps::kEntries - 1;
    wr16(rdram, ps::kSelected, static_cast<uint16_t>(selected));
    const uint32_t r = call(rdram, ctx, ps::kFillFileList, {static_cast<uint32_t>(selected)});
    if (r != 0) {
      set_last(rdram, r);
      push(rdram, op::kError);
    }
  }
  set_v0(ctx, 0);
}

// A or START on the screen last opened.
void answer_yes(uint8_t* rdram, quorl_context* ctx, const Frame& frame, uint32_t screen) {
  const uint16_t pak = pak_number(rdram);
  switch (screen) {
    // The out words at +0x18 and +0x1C lie in the 0x28-byte frame of func_800CCA6C, which must
    // still be open here. The stack top at this point is the wait above kEnsureFile; the branches
    // below replace it, pop it or push an error on it.
    case op::kEnsureFile: {
      uint32_t r = call(rdram, ctx, pc::kFreeBytes, {pak, frame(0x18)});
      if (r != 0) {
        set_last(rdram, r);
        push(rdram, op::kError);
        return;
      }
      if (rds32(rdram, frame(0x18)) < static_cast<int32_t>(ps::kMinimumFreeBytes)) {
        replace_top(rdram, op::kNoRoom);
        return;
      }
      r = call(rdram, ctx, pc::kCreateFile, {pak, frame(0x1C)});
      set_last(rdram, r);
      // Creating a file changes the directory, so the scanned copy is dropped whatever the result.
      // The next lookup then reads the pak again and can find the new file.
      wr16(rdram, ps::kScanned, 0);
      if (r == static_cast<uint32_t>(ps::kDirectoryFull)) {
        replace_top(rdram, op::kNoRoom);
      } else if (r != 0) {
        push(rdram, op::kError);
      } else {
        pop(rdram, 1);
        // A started write is already at the bottom: after the pop the stack is write, ensure file,
        // and the next step finds the file, pops and writes. For an operation started as the file
        // check, the block is filled and a write is pushed to go with the new file.
        if (rd32(rdram, ps::kStack) != op::kWrite) {
          call(rdram, ctx, pc::kFillSaveBlock, {0, 0, 0, 50});
          push(rdram, op::kWrite);
        }
      }
      // Agreeing to create the file stands for the write confirmation too, so the write that
      // follows does not ask again.
      wr16(rdram, ps::kConfirmed, 1);
      return;
    }
    // The wait turns into kDelete above the no-room code. The next step then puts the delete
    // question on screen with a new wait on top.
    case op::kNoRoom: replace_top(rdram, op::kDelete); return;
    case op::kDelete: {
      if (!ensure_scanned(rdram, ctx)) {
        // The scan has pushed an error above the wait. Popping both leaves kDelete on top, and its
        // rule tries the scan again in the next step.
        pop(rdram, 2);
        return;
      }
      const uint16_t selected = rd16(rdram, ps::kSelected);
      if (call(rdram, ctx, ps::kEntryInUse, {selected}) != 0) {
        const uint32_t r = call(rdram, ctx, pc::kDeleteFile, {pak, directory_entry(selected)});
        set_last(rdram, r);
        if (r != 0) {
          push(rdram, op::kError);
          return;
        }
        // The deleted entry is still in the scanned copy, so the copy is dropped to make the next
        // use read the pak again.
        wr16(rdram, ps::kScanned, 0);
      }
      // Takes off the wait and kDelete, which brings back the no-room code below them; its screen
      // then lists the directory anew from the first entry.
      pop(rdram, 2);
      return;
    }
    case op::kError:
      // The pak or controller may have been changed while the error was on screen. The pop then
      // uncovers the started operation, which the next step tries again.
      call(rdram, ctx, callee::kDetectControllers);
      pop(rdram, 1);
      return;
    case op::kReadDone:
    // For kConfirm this removes the wait and the question, leaving the write on top. kReadDone has
    // no wait above it, so from index 0 the pop gives -2 and the operation is over.
    case op::kConfirm: pop(rdram, 2); return;
    default: pop(rdram, 1); return;
  }
}

// Z on the error screen of results 5 and 10: the pak's identity check. False when Z does nothing.
bool answer_check(uint8_t* rdram, quorl_context* ctx, uint32_t screen) {
  // The test uses the result stored when the screen was opened, not the last result, so it matches
  // the message the player is looking at.
  const uint16_t result = rd16(rdram, ps::kScreenResult);
  if (screen != op::kError || (result != ps::kNeedsIdCheck && result != ps::kCannotRepair)) return false;
  const uint32_t r = call(rdram, ctx, pc::kCheckId, {pak_number(rdram)});
  set_last(rdram, r);
  if (r == 0) {
    call(rdram, ctx, callee::kDetectControllers);
    // The wait above the started operation becomes the repaired code. Its screen opens in the next
    // step, and a yes there pops it so that the operation is tried again.
    replace_top(rdram, op::kRepaired);
  } else if (r == static_cast<uint32_t>(ps::kCannotRepair)) {
    replace_top(rdram, op::kBeyondRepair);
  } else {
    replace_top(rdram, op::kError);
  }
  return true;
}

// Any other button.
void answer_no(uint8_t* rdram, uint32_t screen) {
  // For kNoRoom and kDelete a no goes one question back: the wait and the code are popped and the
  // entry below is on top again. The repaired and beyond-repair screens ignore it. On other
  // screens a no gives up the operation, and the next step signals the end through kMenuSignalA.
  switch (screen) {
    case op::kNoRoom:
    case op::kDelete: pop(rdram, 2); return;
    case op::kRepaired:
    case op::kBeyondRepair: return;
    default: abort_operation(rdram); return;
  }
}

}  // namespace

// Returns the new index sign-extended, so a caller sees a negative value once the stack is empty.
void pakOpPop(uint8_t* rdram, quorl_context* ctx) {
  pop(rdram, 1);
  set_v0(ctx, static_cast<uint32_t>(static_cast<int32_t>(index_of(rdram))));
}

void pakOpAbort(uint8_t* rdram, quorl_context* ctx) {
  abort_operation(rdram);
  set_v0(ctx, 0xFFFFFFFF);
}

void pakOpPush(uint8_t* rdram, quorl_context* ctx) { push(rdram, arg(ctx, 0)); }

// The directory's query runs first; the free space is asked only when it succeeded, so that the
// last result always holds the failure the error screen reports.
void scanPakDirectory(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  // The size, game code and company are cleared before the query, so entries from an earlier scan
  // or another pak cannot be taken for used ones.
  for (uint32_t n = 0; n < ps::kEntries; ++n) {
    const uint32_t entry = directory_entry(n);
    wr32(rdram, entry + ps::kEntrySize, 0);
    wr32(rdram, entry + ps::kEntryGameCode, 0);
    wr16(rdram, entry + ps::kEntryCompany, 0);
  }
  const uint16_t pak = pak_number(rdram);
  uint32_t r = call(rdram, ctx, pc::kFileState, {pak, ps::kDirectory, ps::kEntriesUsed});
  set_last(rdram, r);
  if (r == 0) {
    r = call(rdram, ctx, pc::kFreeBytes, {pak, frame(0x18)});
    set_last(rdram, r);
  }
  if (r == 0) {
    wr16(rdram, ps::kScanned, 1);
    // Kept in 256-byte pages like the sizes in the list; a remainder below one page is lost, so
    // 0x1FF free bytes count as 1 page.
    wr16(rdram, ps::kFreePages, static_cast<uint16_t>(rd32(rdram, frame(0x18)) >> 8));
    set_v0(ctx, 0);
    return;
  }
  // The error is pushed even in the silent pass, where its rule then asks for a screen. The
  // scanned flag is not set, so the next use scans again.
  push(rdram, op::kError);
  set_v0(ctx, r & 0xFFFF);
}

// Returns the first entry whose company and game code both match this game's, or -1. A failed scan
// gives -1 too, but then the error code has been pushed and the last result says why.
void findGameFile(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  int32_t found = -1;
  if (ensure_scanned(rdram, ctx)) {
    const uint16_t company = rd16(rdram, game::pak::kCompanyCode);
    const uint32_t game_code = rd32(rdram, game::pak::kGameCode);
    for (uint32_t n = 0; n < ps::kEntries && found < 0; ++n) {
      const uint32_t entry = directory_entry(n);
      if (rd16(rdram, entry + ps::kEntryCompany) == company && rd32(rdram, entry + ps::kEntryGameCode) == game_code) {
        found = static_cast<int32_t>(n);
      }
    }
  }
  set_v0(ctx, static_cast<uint32_t>(found));
}

void pakEntryInUse(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t n = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  // A failed scan also reads as 0, not in use; callers that must tell the two apart scan first.
  set_v0(ctx, ensure_scanned(rdram, ctx) && in_use(rdram, directory_entry(n)) ? 1 : 0);
}

void fillPakFileList(uint8_t* rdram, quorl_context* ctx) {
  const int32_t first = static_cast<int32_t>(arg(ctx, 0));
  Frame frame(rdram, ctx, 0x30);
  // The extension is converted into the frame at +0x20, which leaves 16 bytes up to the end of
  // this 0x30-byte frame.
  set_v0(ctx, fill_list(rdram, ctx, first, frame(0x20)));
}

// Sets up the texts and icons for `code`, opens its window and records what is on screen for the
// button handler. The result is 0, or that of a failed scan; in that case no window opens and
// kScreen and kScreenResult still describe the previous screen.
void func_800CC574(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t code = arg(ctx, 0), result = arg(ctx, 1), parent = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x28);
  // Defaults for every screen: the pak icon, no second icon and no third answer. The cases below
  // change them where needed, so an extra answer from an earlier error does not stay on.
  wr32(rdram, ps::kFirstIcon, ps::kPakIcon);
  wr32(rdram, ps::kSecondIcon, 0);
  wr32(rdram, ps::kThirdAnswer, 0);
  switch (code) {
    case op::kEnsureFile: {
      const uint32_t r = list_from_top(rdram, ctx);
      if (r != 0) {
        set_v0(ctx, r);
        return;
      }
      set_message(rdram, ps::text::kCreatePrompt, ps::text::kCreateAnswer, ps::text::kCancel);
      open_child(rdram, ctx, ps::kFileListWindow, parent);
      break;
    }
    case op::kNoRoom: {
      const uint32_t r = list_from_top(rdram, ctx);
      if (r != 0) {
        set_v0(ctx, r);
        return;
      }
      uint32_t free_entries = 0;
      for (uint32_t n = 0; n < ps::kEntries; ++n) {
        // A free slot is recognised here by an empty first name byte, not by the three fields
        // in_use tests.
        if (rd8(rdram, directory_entry(n) + ps::kEntryName) == 0) ++free_entries;
      }
      const bool no_file = find_game_file(rdram, ctx) < 0;
      // Free slots matter just when the game has no file yet, since an existing file needs no new
      // slot. With 0 free entries and the file present, the pak counts as full when no free page
      // is left.
      const bool full = rd16(rdram, ps::kFreePages) == 0 || (free_entries == 0 && no_file);
      set_message(rdram, full ? ps::text::kNoRoom : ps::text::kMakeRoom, ps::text::kYes, ps::text::kCancel);
      open_child(rdram, ctx, ps::kFileListWindow, parent);
      break;
    }
    case op::kDelete:
      // The question has the 64 bytes below the save block.
      kit::boundedSprintf(rdram, ctx, ps::kDeleteQuestionBytes, {ps::kDeleteQuestion, ps::kDeleteFormat, row_text(0)});
      set_message(rdram, ps::kDeleteQuestion, ps::text::kYes, ps::text::kCancel);
      open_child(rdram, ctx, ps::kFileListWindow, parent);
      break;
    case op::kError: {
      const uint32_t message = error_message(rdram, static_cast<uint16_t>(result));
      const uint32_t second =
          rd32(rdram, ps::kStack) == op::kEnsureFile ? ps::text::kErrorAnswerForFileCheck : ps::text::kCancel;
      set_message(rdram, message, ps::text::kErrorAnswer, second);
      open_child(rdram, ctx, ps::kMessageWindow, parent);
      // Forces a new scan after the error, as the pak may be a different one when the player
      // answers.
      wr16(rdram, ps::kScanned, 0);
      break;
    }
    case op::kReadDone:
    case op::kRepaired:
    case op::kBeyondRepair: {
      const uint32_t message = code == op::kReadDone   ? ps::text::kLoaded
                               : code == op::kRepaired ? ps::text::kRepaired
                                                       : ps::text::kBeyondRepair;
      const uint32_t answer = code == op::kReadDone   ? ps::text::kLoadedAnswer
                              : code == op::kRepaired ? ps::text::kOk
                                                      : ps::text::kCancel;
      wr32(rdram, ps::kFirstIcon, 0);
      set_message(rdram, message, answer, 0);
      open_child(rdram, ctx, ps::kMessageWindow, parent);
      break;
    }
    case op::kConfirm:
      set_message(rdram, ps::text::kConfirmWrite, ps::text::kOk, ps::text::kCancel);
      open_child(rdram, ctx, ps::kMessageWindow, parent);
      break;
    default:  // the write and the read have no screen of their own
      break;
  }
  wr32(rdram, ps::kScreen, code);
  wr16(rdram, ps::kScreenResult, static_cast<uint16_t>(result));
  set_v0(ctx, 0);
}

// Button handler of the pak windows; it changes the stack and leaves the next screen to the step.
// A and START win over Z, and whatever else is in the held word, even zero, counts as a no, so it
// must run when a button is down. v0 is 0 just when Z has no meaning on this screen, otherwise 1.
void func_800CCA6C(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t window = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t pad = call(rdram, ctx, callee::kReadController, {rd16(rdram, window + window_def::kPlayer)});
  const uint32_t held = rd32(rdram, pad + pad_state::kHeld);
  const uint32_t screen = rd32(rdram, ps::kScreen);
  if ((held & (ps::kButtonA | ps::kButtonStart)) != 0) {
    answer_yes(rdram, ctx, frame, screen);
  } else if ((held & ps::kButtonZ) != 0) {
    if (!answer_check(rdram, ctx, screen)) {
      set_v0(ctx, 0);
      return;
    }
  } else {
    answer_no(rdram, screen);
  }
  set_v0(ctx, 1);
}

// The step: works the stack until it is empty, until a rule returns, or until the top no longer
// changes because a screen waits for its answer. It is run again after an answer has changed the
// stack. An empty stack raises kMenuSignalA.
void func_800CCEC4(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t parent = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x28);
  if (index_of(rdram) < 0) {
    wr16(rdram, kMenuSignalA, 1);
    set_v0(ctx, 0);
    return;
  }
  // The pak is looked up anew in each step, so a pak moved to another controller is found. Number
  // 0 means none, and the error pushed then goes ahead of the operation.
  const uint32_t pak = call(rdram, ctx, pc::kFirstControllerWithPak);
  wr16(rdram, ps::kPakNumber, static_cast<uint16_t>(pak));
  if (static_cast<uint16_t>(pak) == 0) {
    set_last(rdram, static_cast<uint16_t>(ps::kNoController));
    push(rdram, op::kError);
  }
  for (;;) {
    const uint32_t code = top(rdram);
    const RuleEnd end = apply_rule(rdram, ctx, code, parent);
    if (end.returns) {
      set_v0(ctx, end.v0);
      return;
    }
    if (index_of(rdram) < 0) {
      wr16(rdram, kMenuSignalA, 1);
      break;
    }
    // An unchanged top means that the rule had nothing more to do. For a confirm the loop sees
    // kConfirm, then the new kWait, runs the wait's empty rule and stops here.
    if (top(rdram) == code) break;
  }
  set_v0(ctx, 0);
}

void pakListScrollUp(uint8_t* rdram, quorl_context* ctx) { scroll(rdram, ctx, -1); }
void pakListScrollDown(uint8_t* rdram, quorl_context* ctx) { scroll(rdram, ctx, 1); }

void finishPakOperation(uint8_t* rdram, quorl_context* ctx) {
  finish(rdram);
  set_v0(ctx, 0);
}

// Starts an operation and first runs the step silently, so that one needing no question ends
// without a screen. Otherwise the stack stays as the silent pass left it and the pak screens are
// requested to go on from there. `mode` and `state` are what finish requests at the end.
void startPakOperation(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t code = arg(ctx, 0), mode = arg(ctx, 1), state = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x20);
  wr8(rdram, ps::kNoPakToggle, 0);
  wr16(rdram, ps::kConfirmed, 0);
  const bool known = code == op::kEnsureFile || code == op::kWrite || code == op::kNoRoom || code == op::kRead;
  // Other codes are follow-ups that need an operation below them, so they cannot start one. A
  // refused start leaves the stack and the requested mode and state untouched.
  if (!known || (code == op::kWrite && rds32(rdram, ps::kLevel) == ps::kNoSaveLevel)) return;
  wr32(rdram, ps::kStack, code);
  set_index(rdram, 0);
  wr16(rdram, ps::kScanned, 0);
  wr8(rdram, ps::kSilent, 1);
  wr32(rdram, ps::kFinishMode, mode);
  wr32(rdram, ps::kFinishState, state);
  if ((call(rdram, ctx, ps::kStep, {0}) & 0xFFFF) == 0) {
    finish(rdram);
    return;
  }
  // Must be cleared before the screens run their own steps, or the rules would keep returning
  // kNeedsScreen instead of opening windows.
  wr8(rdram, ps::kSilent, 0);
  wr32(rdram, sd::kRequestedMode, 0);
  wr32(rdram, sd::kRequestedState, 1);
}

void openPakScreenSet(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  load_screen_font(rdram, ctx, 0);
  load_screen_font(rdram, ctx, 1);
  // A zero loaded word makes the image load again on first use, so pictures left from another
  // screen set are not relied on.
  for (uint32_t image : ps::kImages) wr32(rdram, image + sd::kAssetLoaded, 0);
  call(rdram, ctx, kOpenWindow, {ps::kBaseWindow, 0, open_mode::kHideParent});
}

}  // namespace game::frontend
