// The arena choice: the two map windows' lists, the marker over the entry, the element actions
// that step and confirm, the page swap between the windows and the match start.
#include "game/frontend/arena.h"
#include "game/frontend/menus.h"
#include "game/frontend/support.h"
#include "game/objects/contract.h"

namespace game::frontend {

namespace {

namespace ms = match_setup;
namespace sd = screen_data;
namespace el = ui_element;

uint16_t index_of(const uint8_t* rdram) { return rd16(rdram, arena::kIndex); }
// The match kind is read again on each use, so a change of kind takes effect the next time a list
// is chosen.
const arena::Lists& lists(const uint8_t* rdram) { return arena::lists_of(rds32(rdram, ms::kMatchKind)); }
// Entry 3 lies 48 bytes past the first. The list address and index must belong together, so one of
// the list choices has to run after the window or the match kind changes.
uint32_t entry_under_marker(const uint8_t* rdram) {
  return rd32(rdram, arena::kList) + arena::entry::kBytes * index_of(rdram);
}
bool page_entry(int32_t kind) { return kind == arena::kPageToA || kind == arena::kPageToB; }

// The address and the count are written as a pair: step_entry limits the index by the count, and
// entry_under_marker applies that index to the address.
void set_list(uint8_t* rdram, uint32_t list, uint16_t count) {
  wr32(rdram, arena::kList, list);
  wr16(rdram, arena::kListCount, count);
}

// Window A's list: the index stays below the count. Gives count - 1.
uint32_t choose_list_a(uint8_t* rdram) {
  // For match kind 1 window A has 10 entries, so an index of 10 left over from window B becomes 9,
  // and 9 is also the result.
  const arena::Lists& l = lists(rdram);
  set_list(rdram, l.a, l.a_count);
  if (index_of(rdram) >= l.a_count) wr16(rdram, arena::kIndex, static_cast<uint16_t>(l.a_count - 1));
  return static_cast<uint32_t>(l.a_count - 1);
}

// Window B's list: its last entry is stepped back from on entry as well. Gives count - 2.
uint32_t choose_list_b(uint8_t* rdram) {
  const arena::Lists& l = lists(rdram);
  set_list(rdram, l.b, l.b_count);
  // For match kind 1 window B has 11 entries: an index of 10 is moved to 9, while 9 stays. The
  // value returned is the one func_800C2D7C lands on.
  if (index_of(rdram) >= l.b_count - 1) wr16(rdram, arena::kIndex, static_cast<uint16_t>(l.b_count - 2));
  return static_cast<uint32_t>(l.b_count - 2);
}

uint32_t choose_current_list(uint8_t* rdram) {
  return rd32(rdram, arena::kCurrentWindow) == arena::kWindowA ? choose_list_a(rdram) : choose_list_b(rdram);
}

// func_800C2528 for the current window and its focused element, with no page pending. The
// caller's frame must exist.
void show_current(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t window = rd32(rdram, arena::kCurrentWindow);
  const uint32_t marker = call(rdram, ctx, kFindFocusedElement, {window});
  call(rdram, ctx, kShowArenaEntry, {window, marker});
  // Showing a page entry marks its page as pending. Clearing that has to follow the call, or
  // step_entry would refuse to move the marker off the entry.
  wr16(rdram, arena::kPendingPage, 0);
}

// Moves the marker by `by` when no page swap is pending and the step stays inside the list.
void step_entry(uint8_t* rdram, quorl_context* ctx, int by) {
  const uint32_t window = arg(ctx, 0), marker = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x18);
  const int index = index_of(rdram);
  const bool moves = by > 0 ? index < rd16(rdram, arena::kListCount) - 1 : index != 0;
  if (rd16(rdram, arena::kPendingPage) == 0 && moves) {
    // The new index is stored before the call, because func_800C2528 reads the entry through it
    // rather than taking it as an argument.
    wr16(rdram, arena::kIndex, static_cast<uint16_t>(index + by));
    call(rdram, ctx, kShowArenaEntry, {window, marker});
  }
  set_v0(ctx, 0);
}

uint32_t arena_icon(int32_t kind, const uint32_t (&icons)[3]) {
  return kind == 3 ? icons[0] : kind == 4 ? icons[1] : icons[2];
}

}  // namespace

void func_800C2924(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, choose_list_a(rdram)); }
void func_800C2A38(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, choose_list_b(rdram)); }
void func_800C2B48(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, choose_current_list(rdram)); }

// Makes the screen agree with the index: it moves the marker to the entry's place, stores the
// selection, gives the marker the look of a page or an arena entry and sets the name text. For an
// arena it also sets the icon of the window; a page entry leaves the icon as it was.
void func_800C2528(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t window = arg(ctx, 0), marker = arg(ctx, 1);
  const uint32_t e = entry_under_marker(rdram);
  const int32_t kind = rds32(rdram, e + arena::entry::kKind);
  const uint32_t behaviour = rd32(rdram, marker + el::kBehaviour);
  const uint32_t name_element = marker + arena::kNameAfterMarker * el::kBytes;
  wr16(rdram, marker + el::kX, rd16(rdram, e + arena::entry::kX));
  wr16(rdram, marker + el::kY, rd16(rdram, e + arena::entry::kY));
  wr32(rdram, ms::kSelection, rd32(rdram, e + arena::entry::kSelection));
  if (page_entry(kind)) {
    wr8(rdram, marker + el::kKind, element_kind::kAnimatedImage);
    // The kind is 1 or 2 here, as page_entry has checked, so kind - 1 stays inside the two images.
    wr32(rdram, arena::kPageImageWord, arena::kPageImages[kind - 1]);
    wr32(rdram, marker + el::kData, arena::kPageAnimation);
    // The marker's script starts over from its first command on each landing on a page entry.
    wr32(rdram, behaviour + element_behaviour::kCurrent, arena::kPageScript);
    const uint32_t operand = rd32(rdram, arena::kPageScript + element_command::kOperand);
    // The command's value is filled again from the halfword its operand points to, so a run does
    // not depend on what an earlier one left there.
    wrf(rdram, arena::kPageScript + element_command::kValue, static_cast<float>(rd16(rdram, operand)));
    // From here step_entry holds the marker still, and signalArenaPage later hands this kind on to
    // the window's script.
    wr16(rdram, arena::kPendingPage, static_cast<uint16_t>(kind));
    wr32(rdram, name_element + el::kData, rd32(rdram, e + arena::entry::kName));
    return;
  }
  wr8(rdram, marker + el::kKind, element_kind::kImage);
  wr32(rdram, marker + el::kData, arena::kArenaMarkerImage);
  // Without a current command the marker runs no script, so a page animation begun earlier cannot
  // go on over an arena.
  wr32(rdram, behaviour + element_behaviour::kCurrent, 0);
  wr32(rdram, name_element + el::kData, rd32(rdram, e + arena::entry::kName));
  // The two windows keep their icon at different places in their element lists and use different
  // images, so both are chosen by window.
  if (window == arena::kWindowB) {
    const uint32_t icon = first_element(rdram, arena::kWindowB) + arena::kIconElementB * el::kBytes;
    wr32(rdram, icon + el::kData, arena_icon(kind, arena::kIconsB));
  } else {
    const uint32_t icon = first_element(rdram, window) + arena::kIconElementA * el::kBytes;
    wr32(rdram, icon + el::kData, arena_icon(kind, arena::kIconsA));
  }
}

void refreshArenaMarker(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  show_current(rdram, ctx);
}

void nextArenaEntry(uint8_t* rdram, quorl_context* ctx) { step_entry(rdram, ctx, +1); }
void previousArenaEntry(uint8_t* rdram, quorl_context* ctx) { step_entry(rdram, ctx, -1); }

// On a page entry confirming does nothing, since landing there has already started the swap. On an
// arena it raises the signal that func_800C2D7C takes as the start of the match.
void confirmArenaEntry(uint8_t* rdram, quorl_context* ctx) {
  if (!page_entry(rds32(rdram, entry_under_marker(rdram) + arena::entry::kKind))) {
    wr16(rdram, kMenuSignalB, static_cast<uint16_t>(arena::kConfirmed));
  }
  set_v0(ctx, 0);
}

void signalArenaPage(uint8_t* rdram, quorl_context* ctx) {
  wr16(rdram, kMenuSignalB, rd16(rdram, arena::kPendingPage));
  set_v0(ctx, 1);
}

// Acts on menuSignalB: 1 and 2 swap to window A or B, and any other value, such as kConfirmed,
// requests the match.
void func_800C2D7C(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t caller = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  const int16_t signal = rds16(rdram, kMenuSignalB);
  if (signal == arena::kPageToB) {
    wr32(rdram, arena::kCurrentWindow, arena::kWindowB);
    // The index is overwritten with the list's result, so the marker enters window B on the last
    // entry but one: 9 of 0 to 10 for match kind 1.
    wr16(rdram, arena::kIndex, static_cast<uint16_t>(choose_list_b(rdram)));
  } else if (signal == arena::kPageToA) {
    wr32(rdram, arena::kCurrentWindow, arena::kWindowA);
    choose_list_a(rdram);
    // This has to follow choose_list_a, which may write the index itself. The marker enters window
    // A on its second entry.
    wr16(rdram, arena::kIndex, 1);
  } else {
    wr32(rdram, sd::kRequestedMode, arena::kMatchMode);
    wr32(rdram, sd::kRequestedState, arena::kMatchState);
    if (rds32(rdram, ms::kMatchKind) == 1) call(rdram, ctx, objects::kFindSelectionEntry);
    set_v0(ctx, static_cast<uint32_t>(window_status::kCloseChain));
    return;
  }
  // The marker is brought up to date before the window opens, and after the list and index are
  // set.
  show_current(rdram, ctx);
  call(rdram, ctx, kOpenWindow, {rd32(rdram, arena::kCurrentWindow), caller, open_mode::kReplace});
  set_v0(ctx, 0);
}

// Unlike a swap, opening keeps the index from the last visit and only pulls it inside the list, so
// the marker returns to the same entry where the list still has it.
void openArenaWindow(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t caller = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  choose_current_list(rdram);
  show_current(rdram, ctx);
  call(rdram, ctx, kOpenWindow, {rd32(rdram, arena::kCurrentWindow), caller, open_mode::kHideParent});
  set_v0(ctx, 1);
}

}  // namespace game::frontend
