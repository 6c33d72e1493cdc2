// The front end's first screens on synthetic windows at their game-data addresses: the main menu's
// selectors and choice dispatcher, the menus' screen-set start, the match options, the title
// screen set and its handlers, the option screen's level, switches and volume sliders, and the
// real callers: the front end's frame step opening the screen sets, and scripted presses on the
// menu that start a match whose mode set-up applies the chosen options.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/boot/boot.h"
#include "game/frontend/menus.h"
#include "game/hooks.h"
#include "game/objects/contract.h"
#include "tests/game/frontend/window_fixture.h"

namespace wintest {
namespace {
namespace menus_test {

using namespace game::frontend;
using gametest::names;
using gametest::Seen;
namespace ms = match_setup;
namespace mm = main_menu;
namespace op = options;
namespace sd = screen_data;

// Handlers by their console addresses, as the game data binds them.
constexpr uint32_t kDecreasePlayerCount = 0x800C04C8, kIncreasePlayerCount = 0x800C0564;
constexpr uint32_t kPreviousKind = 0x800C0608, kNextKind = 0x800C0704;
constexpr uint32_t kSignalMenuChoice4 = 0x800C0850;
constexpr uint32_t kPreviousOptionLevel = 0x800C0ADC, kNextOptionLevel = 0x800C0B78;
constexpr uint32_t kToggleItems = 0x800C1094, kToggleAmmo = 0x800C10DC;
constexpr uint32_t kHandleVolumeSliders = 0x800C0D00;
constexpr uint32_t kSignalUnlessAckPending = 0x800CDA78, kOpenAckWindow = 0x800CDAC0;
constexpr uint32_t kOpenChildWindow = 0x800CDAF4, kStartBootPakCheck = 0x800CDB20;
constexpr uint32_t kLoadTitleScriptBank = 0x800CDB48, kAckWindowDone = 0x800CDB84;
constexpr uint32_t kWaitForController = 0x800CDB98;
constexpr uint32_t kMenuSignalAValueCall = 0x800BFD84;

constexpr uint16_t kA = 0x8000, kCLeft = 0x0002, kCRight = 0x0001;
constexpr uint16_t kRootHandled = 0x83;  // open, shown, handler armed

// Kinds outside 1 to 8 fall back to the first name, so kind_name(-1) equals kind_name(1). The
// selector table relies on this for its row that ends at kind -1.
uint32_t kind_name(int32_t kind) { return kind >= 1 && kind <= 8 ? mm::kKindNames[kind - 1] : mm::kKindNames[0]; }

// Shared base of the tests below. It supplies a controller count the tests can set, one palette
// for the windows, and a 40-element option window that the slider and switch handlers address by
// element number.
class Menus : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The fake reads the member at call time, so a test changes the detected count by assigning
    // connected. The count reaches the game's word when the code under test actually asks for
    // detection.
    fake(callee::kDetectControllers, "detectControllers").does([this](uint8_t*, quorl_context*) {
      mem.write_u32(sd::kConnectedControllers, static_cast<uint32_t>(connected));
    });
    palette = scratch(4 * kPaletteEntries);
  }
  // The option window at its address, with the list layout the option screen relies on: the two
  // slider labels, bars (with their bar records), knobs and knob parts, and the option texts.
  void place_option_window(uint16_t player = 0) {
    // The handlers find elements by position, so the list must reach past element 35 and keep the
    // indices below. focus_option loops over the same 40, and the two numbers have to change
    // together.
    std::vector<ElementSpec> elements(40);
    // The bar records are allocated before the window is placed because elements 27 and 31 store
    // their addresses as data.
    effects_bar_record = scratch(16);
    music_bar_record = scratch(16);
    elements[26].data = op::kEffectsLabel;
    // Exactly one label starts focused, the effects one. The music label is selectable but
    // unfocused until focus_option moves the focus.
    elements[26].style = ui_element::kFocused | ui_element::kSelectable;
    elements[27].data = effects_bar_record;
    elements[30].data = op::kMusicLabel;
    elements[30].style = ui_element::kSelectable;
    elements[31].data = music_bar_record;
    place_window_at(mm::kOptionWindow, {.elements = elements,
                                        .masks = {.action1 = kCLeft, .action2 = kCRight},
                                        .player = player,
                                        .palette = palette});
  }
  uint32_t option_element(int n) const { return element(mm::kOptionWindow, n); }
  void focus_option(int n) {
    // All styles are cleared first so that one element at most carries the focus flag. A focus
    // left on another slider label would send the handler to the wrong level.
    for (int i = 0; i < 40; ++i) mem.write_u8(option_element(i) + ui_element::kStyle, 0);
    mem.write_u8(option_element(n) + ui_element::kStyle, ui_element::kFocused | ui_element::kSelectable);
  }
  uint32_t empty_window_at(uint32_t address) { return place_window_at(address, {.palette = palette}); }

  // One controller by default. A test that needs none, or several, assigns this before running the
  // handler.
  int32_t connected = 1;
  uint32_t palette = 0;
  // Both stay 0 until place_option_window has run, and each call allocates new records, so read
  // them after the last placement.
  uint32_t effects_bar_record = 0, music_bar_record = 0;
};

// ---- the main menu -----------------------------------------------------------------------------

TEST_F(Menus, SelectorsWrapTheCountAndTheKindAndKeepKindOneFromThreePlayers) {
  // One press on a selector: the state before it, the number of controllers detection will report,
  // and the count, kind and name element expected afterwards.
  struct Case {
    const char* label;
    uint32_t action;
    int8_t players;
    int32_t kind;
    int32_t controllers;
    int8_t want_players;
    int32_t want_kind;
    int name_at;  // the element (after the acting one) that shows the kind's name, -1 none
  };
  // Both values wrap, and kind 1 is skipped from three players up. From kind 8 with four players,
  // next wraps to 1, which is not allowed, and so lands on 2; with one player it stops at 1.
  // Lowering the count from 1 gives 0, which becomes the 3 connected controllers; raising 3 to 4
  // passes those 3 and becomes 1. Stepping back from 0 gives -1, which is neither wrapped nor
  // clamped.
  const Case cases[] = {
      {"a third player leaves kind 1", kIncreasePlayerCount, 2, 1, 3, 3, 2, 3},
      {"previous from 2 with three players skips kind 1", kPreviousKind, 3, 2, 4, 3, 8, 1},
      {"previous from 2 with two players", kPreviousKind, 2, 2, 4, 2, 1, 1},
      {"next from 8 with four players", kNextKind, 4, 8, 4, 4, 2, 1},
      {"next from 8 with one player", kNextKind, 1, 8, 4, 1, 1, 1},
      {"next from 1", kNextKind, 1, 1, 4, 1, 2, 1},
      {"lowering one player gives the connected controllers", kDecreasePlayerCount, 1, 2, 3, 3, 2, -1},
      {"raising past the connected controllers gives 1", kIncreasePlayerCount, 3, 2, 3, 1, 2, -1},
      {"previous from 0 stays out of range and shows kind 1", kPreviousKind, 2, 0, 2, 2, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new window for each row starts with zero data words, so a name written for an earlier row
    // cannot satisfy the check for this one.
    const uint32_t menu = place_window({.elements = std::vector<ElementSpec>(5)});
    mem.write_u8(ms::kPlayerCount, static_cast<uint8_t>(c.players));
    mem.write_u32(ms::kMatchKind, static_cast<uint32_t>(c.kind));
    // The stored count is zeroed while the fake holds the real one. The rows that expect 3
    // controllers therefore pass only if the action runs detection before it uses the count.
    mem.write_u32(sd::kConnectedControllers, 0);
    connected = c.controllers;
    EXPECT_EQ(run(c.action, {menu, element(menu, 0)}), 0u);
    EXPECT_EQ(static_cast<int8_t>(mem.read_u8(ms::kPlayerCount)), c.want_players);
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(ms::kMatchKind)), c.want_kind);
    // All five elements are checked, so a name written to the wrong neighbour fails as well. The
    // count selector shows a changed kind three elements on, the kind selectors one element on.
    for (int n = 0; n < 5; ++n) {
      const uint32_t want = n == c.name_at ? kind_name(c.want_kind) : 0;
      EXPECT_EQ(mem.read_u32(element(menu, n) + ui_element::kData), want) << "element " << n;
    }
  }
}

TEST_F(Menus, TheDispatcherOpensTheChosenScreenOrStartsTheMatch) {
  const uint32_t menu = empty_window_at(mm::kMenuWindow);
  for (uint32_t w : {mm::kOptionWindow, mm::kCodeEntryWindow, mm::kTeamSetupWindow}) empty_window_at(w);
  // The arena window is reached through a pointer word and not at a fixed address, so any placed
  // window will do here.
  const uint32_t arena = place_window({.palette = palette});
  mem.write_u32(mm::kCurrentArenaWindow, arena);
  Recorder& pak = fake(kStartPakOperation);
  Recorder& bank = fake(game::scene::kStartScriptBlock);
  // Filled from inside the fake, which makes the order of two writes visible: the mode word is
  // sampled at the moment the lookup is called.
  uint32_t mode_when_selected = 0;
  fake(game::objects::kFindSelectionEntry).does([&](uint8_t*, quorl_context*) {
    mode_when_selected = mem.read_u32(sd::kRequestedMode);
  });
  fake(kChooseArenaList, "func_800C2B48");
  fake(kRefreshArenaMarker, "refreshArenaMarker");

  // One choice: the signal, kind and arena flag going in, then the window opened, the recorded
  // calls and whether a match is requested.
  struct Case {
    int16_t signal;
    int32_t kind;
    int16_t arena_choice;
    uint32_t opened;  // the sub-window opened under the menu, 0 none
    std::vector<std::string> calls;
    bool match;       // requested mode 1 and state 7
  };
  // Signals 1, 2, 3 and 5 each have a fixed result. Signal 4 goes on to the kind: 6 starts a match
  // at once, 2 opens the team set-up, and 1 depends on the arena flag, where 0 looks up the
  // selection and starts, and 1 opens the current arena window. The row with signal 0 and kind 6
  // behaves like signal 4.
  const Case cases[] = {
      {1, 2, 0, mm::kOptionWindow, {}, false},
      {2, 2, 0, mm::kCodeEntryWindow, {}, false},
      {3, 2, 0, 0, {"startPakOperation"}, false},
      {5, 2, 0, 0, {"func_800D520C"}, false},
      {4, 6, 0, 0, {}, true},
      {0, 6, 0, 0, {}, true},
      {4, 2, 0, mm::kTeamSetupWindow, {}, false},
      {4, 1, 0, 0, {"findSelectionEntry"}, true},
      {4, 1, 1, arena, {"func_800C2B48", "refreshArenaMarker"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "signal " << c.signal << " kind " << c.kind << " arena " << c.arena_choice);
    // Each row starts from an empty window stack, so the menu is always slot 0 and anything it
    // opens is slot 1. The checks below use those slot numbers directly.
    run(kResetWindows);
    open(menu);
    // A newly opened window has flags 0xC1. One update brings it to 0x83, the value expected below
    // when the choice opens nothing.
    update();
    mem.write_u16(kMenuSignalA, static_cast<uint16_t>(c.signal));
    mem.write_u32(ms::kMatchKind, static_cast<uint32_t>(c.kind));
    mem.write_u16(ms::kArenaChoiceFlag, static_cast<uint16_t>(c.arena_choice));
    // 0x22 stands for a selection the player already made. Kind 6 replaces it with 0x11 and the
    // other kinds must leave it alone.
    mem.write_u32(ms::kSelection, 0x22);
    mem.write_u16(mm::kFirstChoiceCue, 1);
    words(sd::kRequestedMode, {0});
    words(sd::kRequestedState, {0});
    // The three code entry words get nonzero values in each row, so the checks can tell that
    // signal 2 clears them and that the other signals leave them as they are.
    mem.write_u16(mm::kCodeEntryMarker, 0x1111);
    mem.write_u8(mm::kCodeEntryText, 'A');
    mem.write_u16(mm::kCodeEntryLength, 3);
    mem.write_u8(sd::kScriptBankMode, 0);
    // Opening and updating the menu may have recorded calls of their own. Clearing here leaves
    // just the dispatcher's calls in names().
    gametest::calls().clear();

    EXPECT_EQ(run(0x800C08E0, {menu}), 1u);
    EXPECT_EQ(names(), c.calls);
    if (c.opened != 0) {
      // Slot 1 holds the opened window, and its parent 0 is the menu's slot number, not an empty
      // value; a root has parent -1.
      EXPECT_EQ(definition(1), c.opened);
      EXPECT_EQ(parent(1), 0);
      EXPECT_EQ(flags(0), window_flag::kOpen);  // mode 1 hides the menu
    } else {
      EXPECT_EQ(flags(1), 0);
      EXPECT_EQ(flags(0), kRootHandled);
    }
    EXPECT_EQ(mem.read_u32(sd::kRequestedMode), c.match ? 1u : 0u);
    EXPECT_EQ(mem.read_u32(sd::kRequestedState), c.match ? 7u : 0u);
    EXPECT_EQ(mem.read_u32(ms::kSelection), c.kind == 6 ? 0x11u : 0x22u);
    // The cue flag is cleared for each kind of choice, so the first choice on the next visit to
    // the menu can sound again.
    EXPECT_EQ(mem.read_u16(mm::kFirstChoiceCue), 0u);
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(kMenuSignalA)), c.signal);  // the next window's scripts clear it
    const bool code_entry = c.signal == 2;
    EXPECT_EQ(mem.read_u16(mm::kCodeEntryMarker), code_entry ? 0u : 0x1111u);
    EXPECT_EQ(mem.read_u8(mm::kCodeEntryText), code_entry ? 0u : 'A');
    EXPECT_EQ(mem.read_u16(mm::kCodeEntryLength), code_entry ? 0u : 3u);
    EXPECT_EQ(mem.read_u8(sd::kScriptBankMode), c.signal == 5 ? 2u : 0u);
    if (c.signal == 3) {
      const Seen p = pak.last();
      EXPECT_EQ((std::vector<uint32_t>{p.a[0], p.a[1], p.a[2]}), (std::vector<uint32_t>{5, 0, 2}));
    }
    if (c.signal == 5) {
      EXPECT_EQ(bank.last().a[0], 0xB0581C00u);
      EXPECT_EQ(bank.last().a[1], 0xB058FAD1u);
    }
  }
  // The row with signal 4, kind 1 and arena flag 0 is the one that reaches the lookup, so the
  // sample taken there is still held after the loop.
  EXPECT_EQ(mode_when_selected, 1u);  // the match is requested before the selection is looked up
}

TEST_F(Menus, TheWindowOpenersOpenTheirWindowUnderTheCaller) {
  const uint32_t menu = empty_window_at(mm::kMenuWindow);
  // The return value goes with the caller's visibility: 0xC1 where the caller stays shown, 1 where
  // it is hidden.
  struct Opener {
    uint32_t vram, window;
    bool caller_shown;
    uint32_t result;
  };
  const Opener openers[] = {
      {0x800C03F0, mm::kOverlayWindowA, true, 0xC1}, {0x800C1138, mm::kOverlayWindowB, true, 0xC1},
      {0x800C1164, mm::kChildWindowE, false, 1},     {0x800C1578, mm::kOverlayWindowC, true, 0xC1},
      {0x800C24FC, mm::kOverlayWindowD, true, 0xC1}, {0x800C6790, mm::kVehicleWindow, false, 1},
  };
  for (const Opener& o : openers) {
    SCOPED_TRACE(testing::Message() << std::hex << o.vram);
    // The target has to exist at its address before the opener runs, since the opener takes no
    // window argument except the caller.
    empty_window_at(o.window);
    run(kResetWindows);
    open(menu);
    update();
    EXPECT_EQ(run(o.vram, {menu}), o.result);
    EXPECT_EQ(definition(1), o.window);
    EXPECT_EQ(parent(1), 0);
    // The opened window has the same flags in all six rows; what differs between the openers is
    // what happens to the caller, checked next.
    EXPECT_EQ(flags(1), 0xC1);
    EXPECT_EQ(flags(0), o.caller_shown ? window_flag::kOpen | window_flag::kShown : window_flag::kOpen);
  }
}

TEST_F(Menus, TheFirstChoiceOfAVisitSoundsItsCueOnce) {
  // Both functions send signal 4 and share one cue flag, so the flag is reset before each of them.
  for (uint32_t vram : {kSignalMenuChoice4, 0x800C0898u}) {
    SCOPED_TRACE(vram);
    mem.write_u16(mm::kFirstChoiceCue, 0);
    const size_t before = cue->count();
    EXPECT_EQ(run(vram), 0u);
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(kMenuSignalA)), 4);
    // The second run finds the flag already 1 and stays silent. The count is compared with the one
    // taken before the first run, so the two runs together add one cue.
    run(vram);
    EXPECT_EQ(cue->count(), before + 1);
    EXPECT_EQ(cue->last().a[0], mm::kFirstChoiceSound);
    EXPECT_EQ(mem.read_u16(mm::kFirstChoiceCue), 1u);
  }
  struct Signal {
    uint32_t vram, signal_at;
    int16_t code;
  };
  // These functions take no window and only leave a code. Several of them send the same code 1,
  // and one writes to the second signal word, which is why the address is part of the row.
  for (const Signal s : {Signal{0x800C0800, kMenuSignalA, 1}, Signal{0x800C1190, kMenuSignalA, 1},
                         Signal{0x800C11A4, kMenuSignalA, 1}, Signal{0x800C15A4, kMenuSignalA, 1},
                         Signal{0x800C30A0, kMenuSignalA, 1}, Signal{0x800CDAAC, kMenuSignalA, 1},
                         Signal{0x800C0828, kMenuSignalA, 2}, Signal{0x800C083C, kMenuSignalA, 3},
                         Signal{0x800C0814, kMenuSignalA, 5}, Signal{0x800C1124, kMenuSignalB, 1}}) {
    words(kMenuSignalA, {0});
    EXPECT_EQ(run(s.vram), 0u);
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(s.signal_at)), s.code) << std::hex << s.vram;
  }
}

TEST_F(Menus, TheMenusStartReloadsTheirImagesResetsTheLoaderAndOpensTheMainMenuAsARoot) {
  fake(callee::kStopAllRumble, "stopAllRumble");
  Recorder& sound = fake(callee::kLoadRomResource, "loadRomResource");
  Recorder& font = fake(callee::kLoadFont, "loadFont");
  // The loader's return value is the number of bytes it used. An unaligned 0x2345 makes the
  // rounding visible in the arena check further down.
  Recorder& load = fake(game::scene::kLoadModelPackage).returns(0x2345);
  run(game::scene::kGameArenaReset);
  // Taking 0x100 bytes first moves the arena's next address away from its start, so the
  // destination check shows that the package goes after what is already allocated.
  run(game::scene::kGameArenaAlloc, {0x100});
  // These are read before the start runs because a successful load moves the arena on, and the
  // loader must have been given the earlier values.
  const uint32_t destination = mem.read_u32(game::scene::arena::kNext);
  const uint32_t room = mem.read_u32(game::scene::arena::kLeft);
  const uint32_t buffer = run(callee::kGetLoadBuffer), buffer_bytes = run(callee::kGetLoadBufferSize);
  empty_window_at(mm::kMenuWindow);
  // The menus' start redraws both sliders in the option window although it opens only the main
  // menu, so that window has to be in place too.
  place_option_window();
  mem.write_u8(ms::kEffectsLevel, 40);
  mem.write_u8(ms::kMusicLevel, 70);
  mem.write_u16(mm::kFirstChoiceCue, 1);
  // 10 is past the highest kind the start keeps, so it must come back as 1. The second half of the
  // test covers 9, which is kept.
  mem.write_u32(ms::kMatchKind, 10);
  // Every word around the images marked, so that only the 108 loaded-address words change.
  constexpr uint32_t kImagesFrom = 0x80116900, kImagesTo = 0x80117900;
  for (uint32_t a = kImagesFrom; a < kImagesTo; a += 4) mem.write_u32(a, 0xAAAAAAAA);
  constexpr uint32_t kLoaderWordsChecked = 268;  // the slots and the words after them, below the window stack
  // 0x5555 differs from both values the reset writes, 0 and -1, so a word that was skipped and a
  // word written by mistake both show up.
  for (uint32_t i = 0; i < kLoaderWordsChecked; ++i) mem.write_u32(mm::kLoaderSlots + 4 * i, 0x5555);
  // The arena and buffer calls above are part of the preparation and must not appear in the
  // ordered list compared next.
  gametest::calls().clear();

  run(callee::kOpenMenuScreenSet);
  EXPECT_EQ(names(), (std::vector<std::string>{"stopAllRumble", "loadRomResource", "loadFont", "loadFont",
                                               "loadModelPackage"}));
  EXPECT_EQ(sound.last().a[0], sd::kScreenSound);
  EXPECT_EQ(sound.last().a[1], 0u);
  const std::vector<Seen> fonts = font.calls();
  for (uint32_t slot = 0; slot < 2; ++slot) {
    const Seen& f = fonts[slot];
    EXPECT_EQ((std::vector<uint32_t>{f.a[0], f.a[1], f.a[2], f.a[3]}),
              (std::vector<uint32_t>{sd::kFontStart[slot], sd::kFontEnd[slot], sd::kFontImage[slot], slot}));
    EXPECT_EQ(mem.read_u32(sd::kFontImage[slot] + sd::kAssetLoaded), 0u);
  }
  EXPECT_EQ(mem.read_u32(ms::kMatchKind), 1u);

  std::vector<uint32_t> unloaded;
  for (uint32_t a = kImagesFrom; a < kImagesTo; a += 4) {
    // Each word in the range is either cleared or still holds the marker. A cleared word is
    // collected, so that one outside the expected list fails the comparison below.
    if (mem.read_u32(a) == 0) unloaded.push_back(a);
    else EXPECT_EQ(mem.read_u32(a), 0xAAAAAAAAu) << std::hex << a;
  }
  // The addresses above were collected in ascending order, and the lists are compared element by
  // element, so the runs in kImages must be in ascending address order too.
  std::vector<uint32_t> want;
  for (const mm::ImageRun& r : mm::kImages) {
    // Image records are 28 bytes apart and the cleared word lies 0xC into each one.
    for (uint32_t i = 0; i < r.count; ++i) want.push_back(r.first + 28 * i + 0xC);
  }
  EXPECT_EQ(want.size(), 108u);
  EXPECT_EQ(unloaded, want);
  // The 264 slot words become -1, then the 11 words inside them 0; what follows is untouched.
  for (uint32_t i = 0; i < kLoaderWordsChecked; ++i) {
    const uint32_t a = mm::kLoaderSlots + 4 * i;
    // 44 bytes are the 11 words. They lie inside the 264 slot words, so they must be zeroed after
    // the slots are filled with -1; in the other order they would end as -1.
    const uint32_t expected = i >= 264 ? 0x5555 : (a >= mm::kLoaderWords && a < mm::kLoaderWords + 44) ? 0 : 0xFFFFFFFF;
    EXPECT_EQ(mem.read_u32(a), expected) << "word " << i;
  }

  const Seen l = load.last();
  // The first four arguments are passed in registers and the last two on the stack. The
  // destination and the room left come from the arena, the buffer pair from the load buffer
  // functions.
  EXPECT_EQ((std::vector<uint32_t>{l.a[0], l.a[1], l.a[2], l.a[3], l.stack[0], l.stack[1]}),
            (std::vector<uint32_t>{destination, room, 0x803DA800, 0x25800, buffer, buffer_bytes}));
  // 0x2345 bytes used are rounded up to 0x2348. Rounding to 4 and to 8 give the same result here.
  EXPECT_EQ(mem.read_u32(game::scene::arena::kNext), destination + 0x2348);  // the bytes used, taken
  EXPECT_EQ(definition(0), mm::kMenuWindow);
  EXPECT_EQ(parent(0), -1);
  EXPECT_EQ(flags(0), 0xC1);
  EXPECT_EQ(flags(1), 0);
  // The positions follow from the level plus fixed offsets: level 40 gives a right edge of 40 + 11
  // = 51 and knob parts at 40 + 28 = 68 and 40 + 32 = 72. Level 70 gives 81, 98 and 102 for the
  // music slider.
  EXPECT_EQ(mem.read_u16(effects_bar_record + op::kBarRight), 51u);
  EXPECT_EQ(x_of(option_element(28)), 68);
  EXPECT_EQ(x_of(option_element(29)), 72);
  EXPECT_EQ(mem.read_u16(music_bar_record + op::kBarRight), 81u);
  EXPECT_EQ(x_of(option_element(32)), 98);
  EXPECT_EQ(x_of(option_element(33)), 102);
  EXPECT_EQ(mem.read_u16(mm::kFirstChoiceCue), 0u);

  // Kind 9 is kept; a failed load opens nothing and says so in one line.
  run(kResetWindows);
  mem.write_u32(ms::kMatchKind, 9);
  mem.write_u16(mm::kFirstChoiceCue, 1);
  // This is -1, the loader's failure value. It must not be treated as a byte count, so the arena's
  // next address is compared with the one read just below.
  load.returns(0xFFFFFFFF);
  const uint32_t next = mem.read_u32(game::scene::arena::kNext);
  testing::internal::CaptureStderr();
  run(callee::kOpenMenuScreenSet);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(mem.read_u32(ms::kMatchKind), 9u);
  EXPECT_EQ(flags(0), 0);
  EXPECT_EQ(mem.read_u32(game::scene::arena::kNext), next);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(Menus, TheModeOptionsAreFixedInKindSixAndCopiedOtherwise) {
  struct Case {
    int32_t kind;
    int8_t players;
    std::array<uint32_t, 4> seat_types;
  };
  // Kind 6 sets seat 1 to type 1 with one player and to type 2 with two, and the other seats to
  // type 2. Kind 3 leaves the seat types as they were written.
  for (const Case& c : {Case{6, 1, {2, 1, 2, 2}}, Case{6, 2, {2, 2, 2, 2}}, Case{3, 1, {0, 1, 0, 1}}}) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " players " << int{c.players});
    mem.write_u32(ms::kMatchKind, static_cast<uint32_t>(c.kind));
    mem.write_u8(ms::kPlayerCount, static_cast<uint8_t>(c.players));
    words(ms::kOptionLevel, {3, 7});
    words(ms::kItemsOption, {0, 7});
    words(ms::kAmmoOption, {0, 7});
    // 7 is not an expected result for any seat, so an active level that was never written fails in
    // both the fixed and the copied case.
    words(ms::kActiveSeatLevel, {7, 7, 7, 7});
    words(ms::kSeatLevel, {3, 2, 1, 3});
    words(ms::kSeatType, {0, 1, 0, 1});
    run(kApplyModeOptions);
    const bool fixed = c.kind == 6;
    EXPECT_EQ(mem.read_u32(ms::kActiveOptionLevel), fixed ? 1u : 3u);
    EXPECT_EQ(mem.read_u32(ms::kActiveItemsOption), fixed ? 1u : 0u);
    EXPECT_EQ(mem.read_u32(ms::kActiveAmmoOption), fixed ? 1u : 0u);
    using Seats = std::array<uint32_t, 4>;
    // Kind 6 puts all four seats at level 1, whatever was chosen. In other kinds each seat gets
    // its own chosen level, and the mixed values 3, 2, 1, 3 would reveal a swapped seat.
    const Seats levels = fixed ? Seats{1, 1, 1, 1} : Seats{3, 2, 1, 3};
    for (uint32_t s = 0; s < 4; ++s) {
      EXPECT_EQ(mem.read_u32(ms::kActiveSeatLevel + 4 * s), levels[s]) << "seat " << s;
      EXPECT_EQ(mem.read_u32(ms::kSeatType + 4 * s), c.seat_types[s]) << "seat " << s;
    }
    EXPECT_EQ(mem.read_u32(ms::kOptionLevel), 3u);  // the choices themselves stay
  }
}

// ---- the title screen set ------------------------------------------------------------------------

TEST_F(Menus, TheTitleOpensTheTvTypeWindowTheNoControllerWindowOrTheTitle) {
  Recorder& sound = fake(callee::kLoadRomResource, "loadRomResource");
  Recorder& font = fake(callee::kLoadFont, "loadFont");
  for (uint32_t w : {title::kTitleWindow, title::kNoControllerWindow, title::kTvTypeWindow}) empty_window_at(w);
  struct Case {
    int32_t tv_type, controllers;
    uint32_t opened;
    uint32_t fonts;
  };
  // The order of the tests matters: TV type 0 wins whether or not a controller is connected, and
  // the controller count matters only after that. The window for no controller needs a third font.
  for (const Case& c : {Case{0, 0, title::kTvTypeWindow, 2}, Case{0, 2, title::kTvTypeWindow, 2},
                        Case{1, 0, title::kNoControllerWindow, 3}, Case{2, 1, title::kTitleWindow, 2}}) {
    SCOPED_TRACE(testing::Message() << "TV type " << c.tv_type << ", " << c.controllers << " controllers");
    run(kResetWindows);
    mem.write_u32(title::kTvType, static_cast<uint32_t>(c.tv_type));
    // The count is written directly while the detection fake would report 1. The row with no
    // controllers thus also shows that the choice uses the stored count as it stands.
    mem.write_u32(sd::kConnectedControllers, static_cast<uint32_t>(c.controllers));
    // Nonzero loaded addresses are planted for each row so that the zeros checked below must have
    // been written by the start itself.
    for (uint32_t a : {sd::kFontImage[0], sd::kFontImage[1], sd::kFontImage[2], title::kImages[0], title::kImages[1]}) {
      mem.write_u32(a + sd::kAssetLoaded, 0x80400000);
    }
    gametest::calls().clear();
    run(callee::kOpenTitleScreenSet);
    EXPECT_EQ(sound.last().a[0], sd::kScreenSound);
    EXPECT_EQ(sound.last().a[1], 0u);
    const std::vector<Seen> fonts = font.calls();
    // A hard stop, because the loop below indexes the recorded calls up to this count.
    ASSERT_EQ(fonts.size(), c.fonts);
    for (uint32_t slot = 0; slot < c.fonts; ++slot) {
      const Seen& f = fonts[slot];
      EXPECT_EQ((std::vector<uint32_t>{f.a[0], f.a[1], f.a[2], f.a[3]}),
                (std::vector<uint32_t>{sd::kFontStart[slot], sd::kFontEnd[slot], sd::kFontImage[slot], slot}));
      EXPECT_EQ(mem.read_u32(sd::kFontImage[slot] + sd::kAssetLoaded), 0u);
    }
    // Both title images are cleared whichever of the three windows is opened.
    for (uint32_t image : title::kImages) EXPECT_EQ(mem.read_u32(image + sd::kAssetLoaded), 0u);
    EXPECT_EQ(definition(0), c.opened);
    EXPECT_EQ(parent(0), -1);
    EXPECT_EQ(flags(0), 0xC1);
    EXPECT_EQ(flags(1), 0);
  }
}

TEST_F(Menus, TheTitleHandlersSignalAcknowledgeOpenTheirWindowsAndWaitForAController) {
  const uint32_t caller = empty_window_at(title::kTitleWindow);
  const uint32_t other = place_window({.palette = palette});
  empty_window_at(title::kAckWindow);
  empty_window_at(title::kChildWindow);
  struct Ack {
    uint32_t window;
    uint16_t flag;
    int16_t signal;
  };
  // The signal is held back in one case: the caller is the acknowledge window and its flag is
  // still 0. With the flag at 1, or from another window, it is sent.
  for (const Ack a : {Ack{title::kAckWindow, 0, 0}, Ack{title::kAckWindow, 1, 1}, Ack{other, 0, 1}}) {
    words(kMenuSignalA, {0});
    mem.write_u16(title::kAckFlag, a.flag);
    EXPECT_EQ(run(kSignalUnlessAckPending, {a.window}), 0u);
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(kMenuSignalA)), a.signal) << std::hex << a.window << " flag " << a.flag;
  }

  // From here on the window stack is not reset: the caller is slot 0, the acknowledge window
  // becomes slot 1 and its child slot 2, as the parent numbers below expect.
  open(caller);
  update();
  // The flag starts at 1 so that clearing it on opening can be seen. kAckWindowDone then sets it
  // back to 1, the state in which the acknowledge window may signal.
  mem.write_u16(title::kAckFlag, 1);
  EXPECT_EQ(run(kOpenAckWindow, {caller}), 0u);
  EXPECT_EQ(mem.read_u16(title::kAckFlag), 0u);
  EXPECT_EQ(definition(1), title::kAckWindow);
  EXPECT_EQ(parent(1), 0);
  EXPECT_EQ(flags(0), window_flag::kOpen);
  EXPECT_EQ(run(kAckWindowDone), 1u);
  EXPECT_EQ(mem.read_u16(title::kAckFlag), 1u);
  EXPECT_EQ(run(kOpenChildWindow, {title::kAckWindow}), 0u);
  EXPECT_EQ(definition(2), title::kChildWindow);
  EXPECT_EQ(parent(2), 1);

  Recorder& pak = fake(kStartPakOperation);
  EXPECT_EQ(run(kStartBootPakCheck), 0u);
  const Seen p = pak.last();
  // Same operation as the menu's signal 3, but with 1 as its first argument where the menu passes
  // 5.
  EXPECT_EQ((std::vector<uint32_t>{p.a[0], p.a[1], p.a[2]}), (std::vector<uint32_t>{1, 0, 2}));
  Recorder& bank = fake(game::scene::kStartScriptBlock);
  EXPECT_EQ(run(kLoadTitleScriptBank), 1u);
  EXPECT_EQ(mem.read_u8(sd::kScriptBankMode), 1u);
  EXPECT_EQ(bank.last().a[0], 0xB0514720u);
  EXPECT_EQ(bank.last().a[1], 0xB0529426u);

  // Without a controller the screen set keeps waiting; with one it starts again.
  mem.write_u32(kFramesInMode, 40);
  connected = 0;
  EXPECT_EQ(run(kWaitForController), 0u);
  EXPECT_EQ(mem.read_u32(kFramesInMode), 40u);
  connected = 1;
  EXPECT_EQ(run(kWaitForController), 1u);
  // The counter is read as signed: the restart leaves it at -1, where waiting left it at 40.
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(kFramesInMode)), -1);
}

// ---- the option screen ------------------------------------------------------------------------------

class Options : public Menus {
 protected:
  void SetUp() override {
    // The base set-up must come first because it allocates the palette that place_option_window
    // uses.
    Menus::SetUp();
    // Player 2 instead of the default 0, so the pad check fails if a handler reads the first
    // player's pad regardless of the window.
    place_option_window(2);
    K(op::kLeftFactor, -1.5f);
    K(op::kEffectsLeftFactor, -2.0f);
    K(op::kMusicLeftFactor, -3.0f);
    K(op::kTickInterval, 4.0f);
    bus = &fake_hook(game::set_bus_volume_hook, "set_bus_volume_hook");
    music = &fake(callee::kSetMusicSetting, "setMusicSetting");
  }
  // Both point to recorders created in SetUp. They keep counting across the rows of a test, so the
  // tests compare against counts taken just before a run.
  Recorder* bus = nullptr;
  Recorder* music = nullptr;
};

TEST_F(Options, ReadSliderStepTakesTheStickOutsideItsDeadZoneElseTheButtons) {
  struct Case {
    int8_t x;
    uint16_t held;
    float delta;
    int16_t step;
  };
  // The buttons count while the stick is within 10 of centre. Outside that, the results fit x
  // divided by 16 rounded down, times delta, cut toward zero: 127 gives 7, then 17.5, then 17, and
  // -128 gives -8, then -20. Rounding down makes the two sides uneven: 11 gives 0 but -11 gives
  // -1. The left button uses -1.5, so 3.0 frames give -4.5 and a step of -4.
  const Case cases[] = {
      {0, 0, 1.0f, 0},           {10, kCRight, 1.0f, 2},    {-10, kCLeft, 1.0f, -1},  {11, kCRight, 1.0f, 0},
      {15, kCRight, 1.0f, 0},    {16, 0, 1.0f, 1},          {-11, 0, 1.0f, -1},       {127, 0, 2.5f, 17},
      {-128, 0, 2.5f, -20},      {0, kCRight, 0.4f, 0},     {0, kCLeft, 3.0f, -4},    {0, kA, 1.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << int{c.x} << " held " << c.held << " delta " << c.delta);
    set_pad(c.held, c.x);
    set_delta(c.delta);
    // The step is a signed 16-bit value in a 32-bit register, so it is narrowed before the
    // comparison with negative steps.
    EXPECT_EQ(static_cast<int16_t>(run(kReadSliderStep, {mm::kOptionWindow})), c.step);
    EXPECT_EQ(pads->last().a[0], 2u);  // the window's player
  }
}

TEST_F(Options, TheSlidersMoveTheirLevelsAndTheSoundAtOnce) {
  struct Case {
    const char* label;
    bool effects;
    uint8_t level;
    int8_t x;
    uint16_t held;
    float delta, countdown;
    uint8_t want;       // the level afterwards
    bool moved;         // the step was not 0: sound level set and the slider redrawn
    bool tick;
    float want_countdown;
  };
  // Levels stay within 0 and 91. A step that is not 0 counts as a move even when the clamp leaves
  // the level where it was, so full right at 91 still sets the sound and lowers the countdown. For
  // the tick, 0.5 - 1.0 = -0.5 is below 0, so the cue sounds and the interval 4.0 is added, giving
  // 3.5. A zero step or the music slider leaves the countdown alone.
  const Case cases[] = {
      {"stick x 11 moves nothing, the buttons unread", true, 50, 11, kCRight, 1.0f, 2.0f, 50, false, false, 2.0f},
      {"stick x -11 steps by -1 x delta", true, 50, -11, 0, 3.0f, 10.0f, 47, true, false, 7.0f},
      {"full right at the top stays there", true, 91, 127, 0, 1.0f, 10.0f, 91, true, false, 9.0f},
      {"the tick sounds once the countdown passes below 0", true, 50, 127, 0, 1.0f, 0.5f, 57, true, true, 3.5f},
      {"a countdown reaching exactly 0 stays silent", true, 50, 127, 0, 1.0f, 1.0f, 57, true, false, 0.0f},
      {"a step truncating to 0 changes nothing", true, 50, -11, 0, 0.5f, 0.25f, 50, false, false, 0.25f},
      {"the left button steps by the effects factor", true, 50, 0, kCLeft, 1.0f, 10.0f, 48, true, false, 9.0f},
      {"the bottom holds", true, 1, -128, 0, 1.0f, 10.0f, 0, true, false, 9.0f},
      // A long frame: the sum leaves the byte range; it clamps instead of wrapping to the far end.
      {"a long frame at the top stays at the top", true, 91, 127, 0, 10.0f, 100.0f, 91, true, false, 90.0f},
      {"the music slider steps by its own factor, without a tick", false, 50, 0, kCLeft, 1.0f, 0.5f, 47, true, false,
       0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    focus_option(c.effects ? 26 : 30);
    const uint32_t level_at = c.effects ? ms::kEffectsLevel : ms::kMusicLevel;
    const uint32_t bar = option_element(c.effects ? 27 : 31);
    const uint32_t record = c.effects ? effects_bar_record : music_bar_record;
    // Both levels are set to 33 before the tested one is overwritten, so the order matters. The
    // other slider must still read 33 afterwards.
    mem.write_u8(ms::kEffectsLevel, 33);
    mem.write_u8(ms::kMusicLevel, 33);
    mem.write_u8(level_at, c.level);
    // 0x777 is far outside the positions a slider can reach, so it survives only where nothing was
    // redrawn.
    mem.write_u16(record + op::kBarRight, 0x777);
    for (int k = 1; k <= 2; ++k) {
      // Elements are 16 bytes apart, so k = 1 and 2 are the two knob parts after the bar. Kind 1
      // is a placeholder that the redraw replaces for the first part.
      mem.write_u8(bar + 16 * k, 1);
      mem.write_u16(bar + 16 * k + ui_element::kX, 0x777);
    }
    K(op::kTickCountdown, c.countdown);
    set_pad(c.held, c.x);
    set_delta(c.delta);
    const size_t bus_calls = bus->count(), music_calls = music->count(), cues = cue->count();

    EXPECT_EQ(run(kHandleVolumeSliders, {mm::kOptionWindow}), 0u);
    EXPECT_EQ(mem.read_u8(level_at), c.want);
    EXPECT_EQ(mem.read_u8(c.effects ? ms::kMusicLevel : ms::kEffectsLevel), 33u);
    // Exact comparison is fine here: the countdowns, deltas and interval are all sums of powers of
    // two and lose nothing in a float.
    EXPECT_EQ(mem.read_f32(op::kTickCountdown), c.want_countdown);
    EXPECT_EQ(cue->count(), cues + (c.tick ? 1 : 0));
    if (c.tick) {
      EXPECT_EQ(cue->last().a[0], op::kTickCue);
    }
    EXPECT_EQ(bus->count(), bus_calls + (c.moved && c.effects ? 1 : 0));
    EXPECT_EQ(music->count(), music_calls + (c.moved && !c.effects ? 1 : 0));
    if (c.moved && c.effects) {
      EXPECT_EQ(bus->last().a[0], 1u);
      // The level is scaled by 360: 57 becomes 20520, and the top level 91 becomes 32760, which
      // still fits a signed 16-bit value.
      EXPECT_EQ(bus->last().a[1], c.want * 360u);
    }
    if (c.moved && !c.effects) {
      EXPECT_EQ(music->last().a[0], c.want * 360u);
    }
    // The same offsets as in the menus' start apply here: level 57 puts the right edge at 68 and
    // the knob parts at 85 and 89.
    EXPECT_EQ(mem.read_u16(record + op::kBarRight), c.moved ? c.want + 11u : 0x777u);
    EXPECT_EQ(x_of(bar + 16), c.moved ? c.want + 28 : 0x777);
    EXPECT_EQ(x_of(bar + 32), c.moved ? c.want + 32 : 0x777);
    EXPECT_EQ(mem.read_u8(bar + 16), c.moved ? element_kind::kAnimatedImage : 1u);
  }
}

TEST_F(Options, OnlyTheFirstTwoMarkedElementsAreHiddenAndOnlyASliderLabelMoves) {
  // Three elements carry the mark although two are to be hidden, so the third shows where the
  // handler stops.
  for (int n : {3, 5, 7}) {
    mem.write_u8(option_element(n), element_kind::kImage);
    mem.write_u32(option_element(n) + ui_element::kData, op::kHiddenMark);
  }
  mem.write_u8(ms::kEffectsLevel, 50);
  mem.write_u8(ms::kMusicLevel, 50);
  // The stick is held fully right, so a slider that was wrongly taken as focused would change its
  // level.
  set_pad(0, 127);
  // Element 35 is focused but is not a slider label, and -1 stands for no focus at all.
  for (int focus : {35, -1}) {
    SCOPED_TRACE(focus);
    if (focus >= 0) focus_option(focus);
    else for (int i = 0; i < 40; ++i) mem.write_u8(option_element(i) + ui_element::kStyle, 0);
    const size_t reads = pads->count();
    EXPECT_EQ(run(kHandleVolumeSliders, {mm::kOptionWindow}), 0u);
    EXPECT_EQ(pads->count(), reads);  // nothing to move, so the pad is not read
  }
  EXPECT_EQ(mem.read_u8(option_element(3)), element_kind::kNothing);
  EXPECT_EQ(mem.read_u8(option_element(5)), element_kind::kNothing);
  // The handler has run twice by now. Element 7 is still shown, so the two elements hidden on the
  // first run still use up the limit on the second.
  EXPECT_EQ(mem.read_u8(option_element(7)), element_kind::kImage);
  EXPECT_EQ(mem.read_u8(ms::kEffectsLevel), 50u);
  EXPECT_EQ(mem.read_u8(ms::kMusicLevel), 50u);
  EXPECT_EQ(bus->count() + music->count(), 0u);
}

TEST_F(Options, TheOptionLevelAndTheSwitchesShowTheirTextInTheNextElement) {
  struct Case {
    uint32_t action, option;
    int32_t before, after;
    uint32_t text;
  };
  // The level wraps between 1 and 3: back from 1 gives 0, which becomes 3, and on from 3 gives 1.
  // Other values are stepped without correction, so 0 goes to -1 and -1 to 0, and both show the
  // middle text. A switch goes to 0 only from exactly 1; any other value, such as 5, becomes 1.
  const Case cases[] = {
      {kPreviousOptionLevel, ms::kOptionLevel, 2, 1, op::kLevelTexts[0]},
      {kPreviousOptionLevel, ms::kOptionLevel, 1, 3, op::kLevelTexts[2]},
      {kPreviousOptionLevel, ms::kOptionLevel, 0, -1, op::kLevelTexts[1]},
      {kNextOptionLevel, ms::kOptionLevel, 3, 1, op::kLevelTexts[0]},
      {kNextOptionLevel, ms::kOptionLevel, 0, 1, op::kLevelTexts[0]},
      {kNextOptionLevel, ms::kOptionLevel, 2, 3, op::kLevelTexts[2]},
      {kNextOptionLevel, ms::kOptionLevel, -1, 0, op::kLevelTexts[1]},
      {kToggleItems, ms::kItemsOption, 1, 0, op::kOffText},
      {kToggleItems, ms::kItemsOption, 0, 1, op::kOnText},
      {kToggleItems, ms::kItemsOption, 5, 1, op::kOnText},
      {kToggleAmmo, ms::kAmmoOption, 5, 1, op::kOnText},
      {kToggleAmmo, ms::kAmmoOption, 1, 0, op::kOffText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.action << std::dec << " from " << c.before);
    // 9 marks the two options the action must not touch. The tested one is overwritten on the next
    // line, so this loop has to come first.
    for (uint32_t w : {ms::kOptionLevel, ms::kItemsOption, ms::kAmmoOption}) mem.write_u32(w, 9);
    mem.write_u32(c.option, static_cast<uint32_t>(c.before));
    mem.write_u32(option_element(35) + ui_element::kData, 0);
    // Element 34 is the acting element, and its text is expected in the one after it, element 35.
    EXPECT_EQ(run(c.action, {mm::kOptionWindow, option_element(34)}), 0u);
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(c.option)), c.after);
    EXPECT_EQ(mem.read_u32(option_element(35) + ui_element::kData), c.text);
    for (uint32_t w : {ms::kOptionLevel, ms::kItemsOption, ms::kAmmoOption}) {
      if (w != c.option) {
        EXPECT_EQ(mem.read_u32(w), 9u);
      }
    }
  }
  struct Shown {
    int32_t level;
    uint32_t text;
  };
  for (const Shown s : {Shown{1, op::kLevelTexts[0]}, Shown{3, op::kLevelTexts[2]}, Shown{0, op::kLevelTexts[1]}}) {
    mem.write_u32(ms::kOptionLevel, static_cast<uint32_t>(s.level));
    const uint32_t record = scratch(16);
    // Unlike the selectors above, this function writes the text into the very record it is given
    // and also returns it.
    EXPECT_EQ(run(kProgressCodeTextTable, {record}), s.text);
    EXPECT_EQ(mem.read_u32(record + ui_element::kData), s.text);
  }
}

// ---- the real callers ----------------------------------------------------------------------------------

class FrontEnd : public Options {
 protected:
  void SetUp() override {
    Options::SetUp();
    fake_hook(game::yield_until_ready_hook, "yield_until_ready_hook");
    fake_hook(game::yield_while_busy_word_hook, "yield_while_busy_word_hook");
    fake(game::scene::kClearSceneLights.vram, "clearSceneLights");
    fake(callee::kAppendOverlayDisplayListCall, "appendOverlayDisplayListCall");
    fake(callee::kStopAllRumble, "stopAllRumble");
    fake(callee::kLoadRomResource, "loadRomResource");
    fake(callee::kLoadFont, "loadFont");
    // Any ordinary size lets the menus' start go on to open its window; the failure value
    // 0xFFFFFFFF would open nothing.
    fake(game::scene::kLoadModelPackage).returns(0x100);
    for (uint32_t w : {title::kTitleWindow, title::kNoControllerWindow, title::kTvTypeWindow}) empty_window_at(w);
    // TV type 1 with one controller makes the title start choose the title window and not one of
    // the other two placed above.
    mem.write_u32(title::kTvType, 1);
    mem.write_u32(sd::kConnectedControllers, 1);
  }
  // A count of 0 makes the frame open the screen set for the current state. The default of 1 just
  // runs the windows already open, so call frame(0) once and frame() after that.
  void frame(uint32_t frames_in_state = 1) {
    mem.write_u32(kFramesInState, frames_in_state);
    mem.write_u32(kFramesInMode, 5);
    run(kFrontEndFrame);
  }
};

TEST_F(FrontEnd, TheFrontEndFrameOpensTheMenusInStateTwoAndTheTitleOtherwise) {
  empty_window_at(mm::kMenuWindow);
  struct Case {
    int32_t state;
    uint32_t opened;
  };
  // State 2 is the one that leads to the menus; 0 and 5 stand for states on either side of it that
  // lead to the title.
  for (const Case& c : {Case{2, mm::kMenuWindow}, Case{0, title::kTitleWindow}, Case{5, title::kTitleWindow}}) {
    SCOPED_TRACE(c.state);
    mem.write_u32(kCurrentState, static_cast<uint32_t>(c.state));
    frame(0);
    EXPECT_EQ(definition(0), c.opened);
    // The flags are already 0x83 and not the 0xC1 of a newly opened window, so the same frame that
    // opens the set also updates it.
    EXPECT_EQ(flags(0), kRootHandled);
    EXPECT_EQ(flags(1), 0);
  }
}

TEST_F(FrontEnd, PressesOnTheMenuStartAFixedOptionsMatchWhoseModeSetUpAppliesThem) {
  // The kind selector (A chooses, C left and C right step the kind), the kind's name, and an
  // element whose script waits for a choice signal and then calls the dispatcher.
  const uint32_t waits_for_choice =
      scripted({call_function(kMenuSignalAValueCall), call_function(0x800C08E0)});
  // The three handlers correspond in order to the masks action0, action1 and action2: A, C left, C
  // right. The empty second element is where the kind selector writes the name.
  place_window_at(mm::kMenuWindow,
                  {.elements = {{.style = ui_element::kFocused | ui_element::kSelectable,
                                 .behaviour = place_behaviour(0, {kSignalMenuChoice4, kPreviousKind, kNextKind})},
                                {},
                                {.behaviour = waits_for_choice}},
                   .masks = {.action0 = kA, .action1 = kCLeft, .action2 = kCRight},
                   .palette = palette});
  mem.write_u32(kCurrentState, 2);
  mem.write_u32(ms::kMatchKind, 2);
  mem.write_u8(ms::kPlayerCount, 1);
  // Seat 0 already has its final type, while seats 1 to 3 are 0 and must be changed by the mode
  // set-up. The active levels of 3 on the next line must likewise all become 1.
  words(ms::kSeatType, {2, 0, 0, 0});
  words(ms::kActiveSeatLevel, {3, 3, 3, 3});
  words(sd::kRequestedMode, {0});
  frame(0);
  ASSERT_EQ(definition(0), mm::kMenuWindow);

  // A press is one frame with the button down and one with it released, so four calls in a row
  // count as four separate presses.
  auto press = [&](uint16_t button) {
    set_pad(button);
    frame();
    set_pad(0);
    frame();
  };
  // Four steps from kind 2 reach kind 6, the kind with fixed options. The checks below also
  // confirm that changing the kind does not request a match.
  for (int i = 0; i < 4; ++i) press(kCRight);
  EXPECT_EQ(mem.read_u32(ms::kMatchKind), 6u);
  EXPECT_EQ(mem.read_u32(element(mm::kMenuWindow, 1) + ui_element::kData), kind_name(6));
  EXPECT_EQ(mem.read_u32(sd::kRequestedMode), 0u);
  // Taken before A is pressed, so sounds made while stepping through the kinds are left out of the
  // count below.
  const size_t cues = cue->count();
  press(kA);
  // The waiting script may need a few frames to see the signal and call the dispatcher. The limit
  // of five keeps a lost signal from looping forever, and the assertion after it then reports the
  // failure.
  for (int i = 0; i < 5 && mem.read_u32(sd::kRequestedMode) == 0; ++i) frame();
  ASSERT_EQ(mem.read_u32(sd::kRequestedMode), 1u);
  EXPECT_EQ(mem.read_u32(sd::kRequestedState), 7u);
  EXPECT_EQ(mem.read_u32(ms::kSelection), 0x11u);
  EXPECT_EQ(flags(1), 0);  // no further screen
  std::vector<uint32_t> sounded;
  for (const Seen& s : cue->calls()) sounded.push_back(s.a[0]);
  // Other cues may sound during these frames, so the first-choice sound alone is counted, from the
  // position recorded before the press.
  EXPECT_EQ(std::count(sounded.begin() + static_cast<long>(cues), sounded.end(), mm::kFirstChoiceSound), 1);

  // The main loop takes the request over; the first gameplay frame's mode set-up applies the kind's
  // fixed options before the players are built.
  game::advance_game_flow(rdram());
  // The set-up below is meant for the first frame of mode 1, so the test stops here if the request
  // was not taken over.
  ASSERT_EQ(mem.read_u32(game::flow::kCurrentMode), 1u);
  ASSERT_EQ(mem.read_u32(game::flow::kFramesInMode), 0u);
  // Sampled inside the faked set-up call. Seat 1 was 0 on the menu, so reading 1 there shows that
  // the fixed options were already applied when that call was made.
  uint32_t seat_one_at_set_up = 0;
  fake(game::kFreeMatchSetup, "func_8009A95C").does([&](uint8_t*, quorl_context*) {
    seat_one_at_set_up = mem.read_u32(ms::kSeatType + 4);
  });
  // The level set-up does not run here, so the model slots keep the front end's -1: the hit marks'
  // model is not registered.
  for (uint32_t vram : {game::callee::kRequestControllerPoll, game::callee::kApplyLevelLighting,
                        game::callee::kSpawnModeObject29}) {
    fake(vram, "callee");
  }
  run(game::kSetupGameMode);
  EXPECT_EQ(seat_one_at_set_up, 1u);
  EXPECT_EQ(mem.read_u32(ms::kActiveOptionLevel), 1u);
  EXPECT_EQ(mem.read_u32(ms::kActiveItemsOption), 1u);
  EXPECT_EQ(mem.read_u32(ms::kActiveAmmoOption), 1u);
  for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(mem.read_u32(ms::kActiveSeatLevel + 4 * s), 1u) << "seat " << s;
  // Seat 1 has type 1 and the others type 2, the same result as the row for kind 6 with one player
  // in the mode options test, here reached through real presses.
  for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(mem.read_u32(ms::kSeatType + 4 * s), s == 1 ? 1u : 2u) << "seat " << s;
}

}  // namespace menus_test
}  // namespace
}  // namespace wintest
