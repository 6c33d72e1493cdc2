// The arena choice on synthetic map windows and entry lists at their game-data addresses: the
// lists and index clamps by match kind, the marker over arena and page entries, the signals of the
// confirm and page calls with the window swap and the match start, and the real callers: the main
// menu's dispatcher, the vehicle screen's window, and presses on the map windows through the
// window engine that page from one window to the other and start the match.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/frontend/arena.h"
#include "game/frontend/menus.h"
#include "game/objects/contract.h"
#include "tests/game/frontend/window_fixture.h"

namespace wintest {
namespace {
namespace arena_test {

using namespace game::frontend;
using gametest::names;
namespace ms = match_setup;
namespace mm = main_menu;
namespace sd = screen_data;
namespace el = ui_element;

// Checks the map choice by running its routines on windows and entry lists that the fixture builds
// in game memory. Choosing a list sets the list pointer, the entry count and the clamped index;
// the step routines move that index and show the entry under the marker, which stores the
// selection and, on a page entry, a pending page. The page script turns the pending page into
// menuSignalB, and the swap routine reads that signal to replace the window or to start the match.
// All of this state is global, so a list has to be chosen before its entries are looked up or the
// marker is moved.
constexpr uint16_t kA = 0x8000, kCLeft = 0x0002, kCRight = 0x0001;
constexpr uint32_t kSetElementOpaqueCall = 0x800BFD40, kMenuSignalBValueCall = 0x800BFD94;
constexpr uint32_t kOpenVehicleScreen = 0x800C6790;

// The map windows' element layout used here: 0 clears the signals as the window starts, 1 is the
// marker, 3 the name, 6 and 7 the icons of window B and A, 8 waits for menuSignalB, calls
// func_800C2D7C and, when that is done (the match starts), closes the chain.
constexpr int kMarker = 1, kName = 3, kIconB = 6, kIconA = 7, kElements = 9;

// Gives each entry a name address of its own. The list's low half is shifted by four bits, so an
// index below 16 cannot run into another list's values: entry 3 of the list at 0x8011BD78 gets
// 0x803BD783.
uint32_t name_text(uint32_t list, int i) { return 0x80300000u + (list & 0xFFFF) * 0x10 + static_cast<uint32_t>(i); }
// Starts at 0x100, so that a selection word cleared to 0 can be told from a stored one.
uint32_t selection_of(int i) { return 0x100u + static_cast<uint32_t>(i); }
// The kinds repeat every four entries, so entry 3 and entry 7 are both of kind 7, and entry 4 is
// the first of kind 3 after entry 0.
int32_t arena_kind(int i) { return i % 4 == 3 ? 7 : 3 + i % 4; }  // 3, 4, 5, and 7 (drawn as 5)

class Arena : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    palette = scratch(4 * kPaletteEntries);
    place_map_window(arena::kWindowA);
    // The marker's page script has to lie at the fixed address the game code uses, so it is built
    // in scratch memory and copied there. The operand is a pointer, and the writes that follow it
    // reach the repeat count.
    place_map_window(arena::kWindowB);
    // The page script: the marker's animation played once, then signalArenaPage.
    const uint32_t script = place_script({animate(1), call_function(kSignalArenaPage)});
    for (uint32_t k = 0; k < element_command::kBytes; k += 4) {
      mem.write_u32(arena::kPageScript + k, mem.read_u32(script + k));
    }
    // One repeat keeps the animation short, so the page signal comes within a few frames.
    mem.write_u16(mem.read_u32(arena::kPageScript + element_command::kOperand), 1);
    K(arena::kPageAnimation + animated_image::kPeriod, 1.0f);
    halves(arena::kPageAnimation + animated_image::kFrame, {0, 2});
    D(kAnimateRepeatStep, 1.0);
    mem.write_u32(arena::kCurrentWindow, arena::kWindowA);
  }

  void place_map_window(uint32_t window) {
    std::vector<ElementSpec> elements(kElements);
    elements[0] = {.kind = element_kind::kFillRect, .data = scratch(8),
                   .behaviour = scripted({call_function(kSetElementOpaqueCall)})};
    // The three routines match the window's masks in order: A confirms, C left steps back and C
    // right steps forward.
    elements[kMarker] = {.kind = element_kind::kImage,
                         .style = el::kFocused | el::kSelectable,
                         .behaviour = place_behaviour(0, {kConfirmArenaEntry, kPreviousArenaEntry, kNextArenaEntry})};
    elements[8].behaviour =
        scripted({call_function(kMenuSignalBValueCall), call_function(kSwapArenaWindow), stop_close_chain()});
    place_window_at(window, {.elements = elements,
                             .masks = {.action0 = kA, .action1 = kCLeft, .action2 = kCRight},
                             .palette = palette});
  }

  // The lists of a match kind: arenas, with a page entry to window B first in window A's list and
  // one to window A last in window B's.
  void place_lists(int32_t kind) {
    // Page entries sit at the outer ends: window A's list begins with the one to B, and window B's
    // ends with the one to A. Stepping past the arenas on that side therefore leads to the other
    // window.
    const arena::Lists& l = arena::lists_of(kind);
    place_entries(l.a, l.a_count, arena::kPageToB, 0);
    place_entries(l.b, l.b_count, 0, arena::kPageToA);
  }
  void place_entries(uint32_t list, int count, int32_t first_kind, int32_t last_kind) {
    for (int i = 0; i < count; ++i) {
      // A page kind replaces the arena kind only at the ends, and 0 leaves the end an ordinary
      // arena.
      int32_t kind = arena_kind(i);
      if (i == 0 && first_kind != 0) kind = first_kind;
      if (i == count - 1 && last_kind != 0) kind = last_kind;
      const uint32_t e = list + arena::entry::kBytes * static_cast<uint32_t>(i);
      // Position, name and selection all depend on the index, so a check on any of them shows
      // which entry was used: entry 4 lies at x 14, y 204.
      halves(e, {static_cast<uint16_t>(10 + i), static_cast<uint16_t>(200 + i)});
      words(e + arena::entry::kName, {name_text(list, i), static_cast<uint32_t>(kind), selection_of(i)});
    }
  }

  void set_kind(int32_t kind) { mem.write_u32(ms::kMatchKind, static_cast<uint32_t>(kind)); }
  void set_index(uint16_t index) { mem.write_u16(arena::kIndex, index); }
  uint16_t index() const { return mem.read_u16(arena::kIndex); }
  uint16_t pending() const { return mem.read_u16(arena::kPendingPage); }
  int16_t signal_b() const { return static_cast<int16_t>(mem.read_u16(kMenuSignalB)); }
  uint32_t marker(uint32_t window) const { return element(window, kMarker); }
  uint32_t data(uint32_t window, int n) const { return mem.read_u32(element(window, n) + el::kData); }
  // Reads the list pointer that the last choice left, so a list has to be chosen before this is
  // used.
  uint32_t entry(int i) const { return mem.read_u32(arena::kList) + arena::entry::kBytes * static_cast<uint32_t>(i); }
  int32_t entry_kind(int i) const { return static_cast<int32_t>(mem.read_u32(entry(i) + arena::entry::kKind)); }

  // Drives the window engine one frame with `held` pressed, then one with nothing held.
  void press(uint16_t held) {
    set_pad(held);
    update();
    // The frame with nothing held separates this press from the next one, so the same button can
    // be pressed twice in a row.
    set_pad(0);
    update();
  }

  uint32_t palette = 0;
};

// ---- lists and clamps -----------------------------------------------------------------------------

TEST_F(Arena, TheListOfTheKindIsChosenAndTheIndexClampedToIt) {
  struct Case {
    const char* label;
    int32_t kind;
    uint32_t window;
    uint16_t index;
    uint32_t list;
    uint16_t count;
    uint16_t want_index;
    // The routine returns the limit and not the index: kind 8 in window B returns 2 even when the
    // index stays at 1.
    uint32_t result;
  };
  const Case cases[] = {
      {"kind 8, window B: 3 is its last entry", 8, arena::kWindowB, 3, 0x8011BAE8, 4, 2, 2},
      {"kind 8, window B below the clamp", 8, arena::kWindowB, 1, 0x8011BAE8, 4, 1, 2},
      {"kind 8, window A: 11 is past its end", 8, arena::kWindowA, 11, 0x8011C1B8, 5, 4, 4},
      {"kind 8, window A: 4 is its last entry and stays", 8, arena::kWindowA, 4, 0x8011C1B8, 5, 4, 4},
      {"kind 2, window A keeps 11", 2, arena::kWindowA, 11, 0x8011BD78, 12, 11, 11},
      {"kind 1, window B steps back from 10", 1, arena::kWindowB, 10, 0x8011B6A8, 11, 9, 9},
      {"kind 0 takes kind 2's list of A", 0, arena::kWindowA, 12, 0x8011BD78, 12, 11, 11},
      {"kind 9 takes kind 2's list of B", 9, arena::kWindowB, 9, 0x8011B758, 10, 8, 8},
      {"kind -1 takes kind 2's list of B", -1, arena::kWindowB, 0, 0x8011B758, 10, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    set_kind(c.kind);
    set_index(c.index);
    mem.write_u32(arena::kCurrentWindow, c.window);
    EXPECT_EQ(run(kChooseArenaList), c.result);
    EXPECT_EQ(mem.read_u32(arena::kList), c.list);
    EXPECT_EQ(mem.read_u16(arena::kListCount), c.count);
    EXPECT_EQ(index(), c.want_index);
    // The window's own choice does the same, whatever the current window.
    mem.write_u32(arena::kCurrentWindow, c.window == arena::kWindowA ? arena::kWindowB : arena::kWindowA);
    // The first call may have lowered the index, so it is set again; otherwise the second call
    // would have nothing left to clamp.
    set_index(c.index);
    EXPECT_EQ(run(c.window == arena::kWindowA ? kChooseListA : kChooseListB), c.result);
    EXPECT_EQ(mem.read_u32(arena::kList), c.list);
    EXPECT_EQ(index(), c.want_index);
  }
}

// The limit applies when a list is chosen, not when the marker steps, so the page entry of window
// B can be reached by stepping only.
TEST_F(Arena, TheMarkerStepsToEveryEntryOfItsListAndNoFurther) {
  // Kind 8, window B: entering on its last entry steps back to 2, and the marker still reaches 3.
  set_kind(8);
  place_lists(8);
  set_index(3);
  mem.write_u32(arena::kCurrentWindow, arena::kWindowB);
  const uint32_t m = marker(arena::kWindowB);
  run(kChooseArenaList);
  ASSERT_EQ(index(), 2);
  EXPECT_EQ(run(kNextArenaEntry, {arena::kWindowB, m}), 0u);
  EXPECT_EQ(index(), 3);
  EXPECT_EQ(pending(), arena::kPageToA);  // the last entry leads to window A
  // A pending page holds the marker, so it has to be cleared before any further step can be tried.
  mem.write_u16(arena::kPendingPage, 0);
  // At the end of the list the step does nothing and does not set the pending page again, or the
  // steps back that follow would be held.
  EXPECT_EQ(run(kNextArenaEntry, {arena::kWindowB, m}), 0u);
  EXPECT_EQ(index(), 3);
  for (int want = 2; want >= 0; --want) {
    EXPECT_EQ(run(kPreviousArenaEntry, {arena::kWindowB, m}), 0u);
    EXPECT_EQ(index(), want);
    EXPECT_EQ(x_of(m), 10 + want);
  }
  EXPECT_EQ(run(kPreviousArenaEntry, {arena::kWindowB, m}), 0u);
  EXPECT_EQ(index(), 0);

  // Window A at 11 after a change from kind 2 to kind 8.
  place_lists(2);
  mem.write_u32(arena::kCurrentWindow, arena::kWindowA);
  set_kind(2);
  set_index(11);
  run(kChooseArenaList);
  EXPECT_EQ(index(), 11);
  // A change of kind leaves the old index 11 standing, which is past the 5 entries of the new
  // list. Choosing the list again is what brings it down to 4.
  set_kind(8);
  run(kChooseArenaList);
  EXPECT_EQ(index(), 4);
}

// ---- the marker ------------------------------------------------------------------------------------

TEST_F(Arena, AnArenaEntryShowsAPlainMarkerItsNameItsIconAndStoresItsSelection) {
  set_kind(2);
  place_lists(2);
  struct Case {
    uint32_t window;
    int index;
    uint32_t icon;
  };
  // The icon follows the entry's kind: 3, 4 and 5 take icons 0, 1 and 2, and 7 shares icon 2.
  // Window A's entry 0 is a page, so its kind 3 case is entry 4.
  const Case cases[] = {
      {arena::kWindowA, 1, arena::kIconsA[1]},  // kind 4
      {arena::kWindowA, 2, arena::kIconsA[2]},  // kind 5
      {arena::kWindowA, 3, arena::kIconsA[2]},  // kind 7 draws as 5
      {arena::kWindowA, 4, arena::kIconsA[0]},  // kind 3
      {arena::kWindowB, 0, arena::kIconsB[0]},
      {arena::kWindowB, 1, arena::kIconsB[1]},
      {arena::kWindowB, 3, arena::kIconsB[2]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.window << std::dec << " entry " << c.index);
    const bool a = c.window == arena::kWindowA;
    mem.write_u32(arena::kCurrentWindow, c.window);
    run(kChooseArenaList);
    // The index is set after the list is chosen, so the case's value is not clamped.
    set_index(static_cast<uint16_t>(c.index));
    const uint32_t m = marker(c.window);
    // The marker as a page entry left it.
    mem.write_u8(m + el::kKind, element_kind::kAnimatedImage);
    mem.write_u32(mem.read_u32(m + el::kBehaviour) + element_behaviour::kCurrent, arena::kPageScript);
    // The value 0x5555 marks both icons as untouched. Showing an entry may change only the icon
    // that belongs to the current window, number 7 in window A and 6 in window B.
    for (int n : {kIconA, kIconB}) mem.write_u32(element(c.window, n) + el::kData, 0x5555);
    mem.write_u16(arena::kPendingPage, 0);

    run(kShowArenaEntry, {c.window, m});
    EXPECT_EQ(x_of(m), 10 + c.index);
    EXPECT_EQ(y_of(m), 200 + c.index);
    EXPECT_EQ(mem.read_u8(m + el::kKind), element_kind::kImage);
    EXPECT_EQ(mem.read_u32(m + el::kData), arena::kArenaMarkerImage);
    // The page script has to be taken off the marker, or it would go on and signal a page although
    // an arena is shown.
    EXPECT_EQ(current(m), 0u);
    EXPECT_EQ(data(c.window, kName), name_text(mem.read_u32(arena::kList), c.index));
    // Showing an entry already stores its selection, so confirming has nothing more to store.
    EXPECT_EQ(mem.read_u32(ms::kSelection), selection_of(c.index));
    EXPECT_EQ(data(c.window, a ? kIconA : kIconB), c.icon);
    EXPECT_EQ(data(c.window, a ? kIconB : kIconA), 0x5555u);
    EXPECT_EQ(pending(), 0);
  }
}

TEST_F(Arena, APageEntryStartsTheMarkersAnimationAndHoldsTheMarker) {
  set_kind(2);
  place_lists(2);
  struct Case {
    uint32_t window;
    int index;
    int32_t page;
    uint32_t image;
  };
  // The image is picked by the page number less one: page 2, to window B, takes image 1, and page
  // 1, to window A, takes image 0.
  for (const Case& c : {Case{arena::kWindowA, 0, arena::kPageToB, arena::kPageImages[1]},
                        Case{arena::kWindowB, 9, arena::kPageToA, arena::kPageImages[0]}}) {
    SCOPED_TRACE(c.page);
    mem.write_u32(arena::kCurrentWindow, c.window);
    run(kChooseArenaList);
    // Entry 9 lies beyond window B's limit of 8, so it has to be set after the choice, which would
    // have lowered it.
    set_index(static_cast<uint16_t>(c.index));
    const uint32_t m = marker(c.window);
    for (int n : {kIconA, kIconB}) mem.write_u32(element(c.window, n) + el::kData, 0x5555);
    mem.write_u32(ms::kSelection, 0);
    // The unusual count 7 shows that starting the script loads its operand: the script's value
    // must then read 7.0.
    mem.write_u16(mem.read_u32(arena::kPageScript + element_command::kOperand), 7);

    run(kShowArenaEntry, {c.window, m});
    EXPECT_EQ(x_of(m), 10 + c.index);
    EXPECT_EQ(mem.read_u8(m + el::kKind), element_kind::kAnimatedImage);
    EXPECT_EQ(mem.read_u32(m + el::kData), arena::kPageAnimation);
    EXPECT_EQ(mem.read_u32(arena::kPageImageWord), c.image);
    EXPECT_EQ(current(m), arena::kPageScript);
    EXPECT_EQ(value(arena::kPageScript), 7.0f);
    EXPECT_EQ(pending(), c.page);
    EXPECT_EQ(data(c.window, kName), name_text(mem.read_u32(arena::kList), c.index));
    // A page entry stores its selection too, so the selection word alone does not prove that an
    // arena is under the marker.
    EXPECT_EQ(mem.read_u32(ms::kSelection), selection_of(c.index));
    for (int n : {kIconA, kIconB}) EXPECT_EQ(data(c.window, n), 0x5555u) << "element " << n;

    // While the page is pending the marker stays.
    for (uint32_t step : {kNextArenaEntry, kPreviousArenaEntry}) {
      EXPECT_EQ(run(step, {c.window, m}), 0u);
      EXPECT_EQ(index(), c.index);
    }
  }
}

// ---- signals, the window swap and the match start -------------------------------------------------

TEST_F(Arena, ConfirmingAnArenaRaisesSignalThreeAndAPageEntryNothing) {
  set_kind(2);
  place_lists(2);
  mem.write_u32(arena::kCurrentWindow, arena::kWindowA);
  run(kChooseArenaList);
  // Entry 0 of window A is the page to B. Confirming it must leave the signal at 0, because its
  // own script signals the page once the animation has played.
  for (int i : {0, 1, 3}) {
    SCOPED_TRACE(i);
    set_index(static_cast<uint16_t>(i));
    words(kMenuSignalA, {0});
    EXPECT_EQ(run(kConfirmArenaEntry), 0u);
    EXPECT_EQ(signal_b(), entry_kind(i) == arena::kPageToB ? 0 : arena::kConfirmed);
  }
  // The call copies the pending page into menuSignalB as it is, 0 included, and does not clear it.
  // The swap does that later.
  for (uint16_t page : {0, 1, 2}) {
    words(kMenuSignalA, {0});
    mem.write_u16(arena::kPendingPage, page);
    EXPECT_EQ(run(kSignalArenaPage), 1u);
    EXPECT_EQ(signal_b(), page);
    EXPECT_EQ(pending(), page);
  }
}

TEST_F(Arena, ThePageSignalSwapsTheWindowsInTheCallersSlotAndAnyOtherStartsTheMatch) {
  set_kind(2);
  place_lists(2);
  Recorder& selection_lookup = fake(game::objects::kFindSelectionEntry);
  struct Case {
    const char* label;
    int32_t kind;
    int16_t signal;
    uint32_t from;
    uint32_t to;       // the window replacing the caller, 0 for the match start
    uint16_t want_index;
    bool lookup;       // findSelectionEntry
  };
  // Paging lands on the arena next to the page entry just used: going to B gives index 8, the last
  // arena of its 10 entries, and going to A gives 1, the first after its page entry. A match start
  // leaves the index at 5.
  const Case cases[] = {
      {"2 from window A", 2, 2, arena::kWindowA, arena::kWindowB, 8, false},
      {"1 from window B", 2, 1, arena::kWindowB, arena::kWindowA, 1, false},
      {"3 starts the match", 2, 3, arena::kWindowA, 0, 5, false},
      {"0 starts the match", 2, 0, arena::kWindowB, 0, 5, false},
      {"kind 1 looks its selection up", 1, 3, arena::kWindowA, 0, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    run(kResetWindows);
    const uint32_t root = place_window({.palette = palette});
    open(root);
    // The caller goes into slot 1 under a root in slot 0, so the checks can tell a window replaced
    // in place from one opened on top in slot 2.
    open(c.from, root);
    update();
    place_lists(c.kind);
    set_kind(c.kind);
    mem.write_u32(arena::kCurrentWindow, c.from);
    set_index(5);
    // A leftover pending page shows that the swap clears it. If it stayed, the marker in the new
    // window could not move.
    mem.write_u16(arena::kPendingPage, 1);
    mem.write_u16(kMenuSignalB, static_cast<uint16_t>(c.signal));
    words(sd::kRequestedMode, {0});
    words(sd::kRequestedState, {0});
    const size_t lookups = selection_lookup.count();

    const uint32_t result = run(kSwapArenaWindow, {c.from});
    EXPECT_EQ(selection_lookup.count(), lookups + (c.lookup ? 1 : 0));
    EXPECT_EQ(index(), c.want_index);
    if (c.to == 0) {
      EXPECT_EQ(result, static_cast<uint32_t>(window_status::kCloseChain));
      EXPECT_EQ(mem.read_u32(sd::kRequestedMode), 1u);
      EXPECT_EQ(mem.read_u32(sd::kRequestedState), 7u);
      EXPECT_EQ(mem.read_u32(arena::kCurrentWindow), c.from);
      EXPECT_EQ(definition(1), c.from);
      continue;
    }
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(mem.read_u32(sd::kRequestedMode), 0u);
    EXPECT_EQ(mem.read_u32(arena::kCurrentWindow), c.to);
    EXPECT_EQ(mem.read_u32(arena::kList), c.to == arena::kWindowA ? 0x8011BD78u : 0x8011B758u);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(x_of(marker(c.to)), 10 + c.want_index);  // the new window shows its entry
    EXPECT_EQ(definition(1), c.to);                      // in the caller's slot
    EXPECT_EQ(parent(1), 0);
    EXPECT_EQ(flags(1), window_flag::kOpen | window_flag::kPending | window_flag::kShown);
    EXPECT_EQ(flags(2), 0);
  }
  // The match is requested before the selection is looked up.
  uint32_t mode_at_lookup = 0;
  // The last case left kind 1 set, the kind that looks its selection up, so the call below reaches
  // this fake, and the fake notes the requested mode at that moment.
  selection_lookup.does([&](uint8_t*, quorl_context*) { mode_at_lookup = mem.read_u32(sd::kRequestedMode); });
  words(sd::kRequestedMode, {0});
  mem.write_u16(kMenuSignalB, 3);
  run(kSwapArenaWindow, {arena::kWindowA});
  EXPECT_EQ(mode_at_lookup, 1u);
}

// ---- the real callers ----------------------------------------------------------------------------

TEST_F(Arena, TheMenusDispatcherAndTheVehicleScreenOpenTheCurrentArenaWindowUnderThem) {
  place_lists(1);
  const uint32_t menu = place_window_at(mm::kMenuWindow, {.palette = palette});
  place_window_at(mm::kVehicleWindow, {.palette = palette});
  struct Case {
    const char* label;
    bool from_vehicle_screen;
    uint32_t window;
    uint16_t index;
    uint16_t want_index;
  };
  const Case cases[] = {
      {"dispatcher, window A past its end", false, arena::kWindowA, 11, 9},
      {"dispatcher, window B on its last entry", false, arena::kWindowB, 10, 9},
      {"vehicle screen, window B", true, arena::kWindowB, 3, 3},
      {"vehicle screen, window A past its end", true, arena::kWindowA, 12, 9},
  };
  // Opening the arena window from either caller chooses the list, clamps the index, clears the
  // pending page and shows the entry straight away, without a further frame. For kind 1 both
  // windows have the limit 9, with 10 entries in A and 11 in B.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    run(kResetWindows);
    open(menu, 0);
    update();
    set_kind(1);
    mem.write_u16(ms::kArenaChoiceFlag, 1);
    mem.write_u32(arena::kCurrentWindow, c.window);
    set_index(c.index);
    mem.write_u16(arena::kPendingPage, 2);
    uint32_t caller = menu;
    int caller_slot = 0;
    // The vehicle screen is itself opened from the menu, so it takes slot 1 and the arena window
    // slot 2. From the dispatcher the arena window comes directly after the menu, in slot 1.
    if (c.from_vehicle_screen) {
      EXPECT_EQ(run(kOpenVehicleScreen, {menu}), 1u);
      update();
      caller = mm::kVehicleWindow;
      caller_slot = 1;
      EXPECT_EQ(run(kOpenArenaWindow, {caller}), 1u);
    } else {
      mem.write_u16(kMenuSignalA, 4);
      EXPECT_EQ(run(kDispatchMenuChoice, {menu}), 1u);
    }
    const int slot = caller_slot + 1;
    EXPECT_EQ(definition(slot), c.window);
    EXPECT_EQ(parent(slot), caller_slot);
    EXPECT_EQ(flags(slot), window_flag::kOpen | window_flag::kPending | window_flag::kShown);
    EXPECT_EQ(flags(caller_slot), window_flag::kOpen);  // mode 1 hides the caller
    EXPECT_EQ(flags(slot + 1), 0);
    EXPECT_EQ(index(), c.want_index);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(x_of(marker(c.window)), 10 + c.want_index);
    EXPECT_EQ(mem.read_u32(ms::kSelection), selection_of(c.want_index));
    EXPECT_EQ(mem.read_u32(sd::kRequestedMode), 0u);
  }
}

TEST_F(Arena, PressesPageFromWindowAToWindowBAndConfirmAnArenaThatStartsTheMatch) {
  set_kind(2);
  place_lists(2);
  Recorder& selection_lookup = fake(game::objects::kFindSelectionEntry);
  const uint32_t menu = place_window_at(mm::kMenuWindow, {.palette = palette});
  open(menu, 0);
  update();
  mem.write_u32(arena::kCurrentWindow, arena::kWindowA);
  set_index(2);
  run(kOpenArenaWindow, {menu});
  update();
  ASSERT_EQ(definition(1), arena::kWindowA);

  // C left twice: to entry 1, then onto the page entry 0, whose animation leads to window B.
  press(kCLeft);
  EXPECT_EQ(index(), 1);
  EXPECT_EQ(mem.read_u32(ms::kSelection), selection_of(1));
  // This press is driven by hand: press() would run a second frame, and the pending page and its
  // script have to be seen right after the step.
  set_pad(kCLeft);
  update();
  EXPECT_EQ(index(), 0);
  EXPECT_EQ(pending(), arena::kPageToB);
  EXPECT_EQ(current(marker(arena::kWindowA)), arena::kPageScript);
  set_pad(0);
  // The swap comes from the script once the animation has played. The bound of 10 frames makes the
  // check below fail if it does not come, where an open loop would hang.
  for (int i = 0; i < 10 && definition(1) != arena::kWindowB; ++i) update();
  ASSERT_EQ(definition(1), arena::kWindowB);
  EXPECT_EQ(parent(1), 0);
  EXPECT_EQ(mem.read_u32(arena::kCurrentWindow), arena::kWindowB);
  EXPECT_EQ(index(), 8);
  EXPECT_EQ(pending(), 0);
  update();
  EXPECT_EQ(signal_b(), 0);  // the new window's start cleared the page signal
  EXPECT_EQ(definition(1), arena::kWindowB);

  // C left and A confirm entry 7.
  press(kCLeft);
  EXPECT_EQ(index(), 7);
  press(kA);
  // Confirming only raises the signal. Element 8 then has to see it, request the match and close
  // the chain, so a few frames may pass until the root in slot 0 is gone.
  for (int i = 0; i < 5 && flags(0) != 0; ++i) update();
  EXPECT_EQ(mem.read_u32(sd::kRequestedMode), 1u);
  EXPECT_EQ(mem.read_u32(sd::kRequestedState), 7u);
  EXPECT_EQ(mem.read_u32(ms::kSelection), selection_of(7));
  EXPECT_EQ(selection_lookup.count(), 0u);  // kind 2 keeps its selection
  for (int s = 0; s < kWindowSlots; ++s) EXPECT_EQ(flags(s), 0) << "slot " << s;  // the whole chain closed
}

}  // namespace arena_test
}  // namespace
}  // namespace wintest
