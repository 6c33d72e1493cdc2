// The control set-up panels on synthetic panels at their game-data addresses: the style presets,
// button reassignment, the panels' opening and closing with the done window, the ControlBindings
// a player's panel gives a match, and the Controller Pak save block filled from and applied to the
// game's state. The presets, texts, icons and the action and button tables are written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "game/frontend/controls.h"
#include "game/frontend/menus.h"
#include "game/hooks.h"
#include "game/objects/contract.h"
#include "tests/game/frontend/window_fixture.h"

namespace wintest {
namespace {
namespace controls_test {

using namespace game::frontend;
using gametest::Seen;
namespace ms = match_setup;
namespace ct = controls;
namespace sb = save_block;
namespace el = ui_element;

constexpr uint16_t kA = 0x8000, kB = 0x4000, kZ = 0x2000, kStart = 0x1000, kL = 0x20;
constexpr uint32_t kStartIcon = 0x80116F7C;  // not in the button table, whose end entry has START's bit
constexpr int kFirstRow = 6;                 // the panels' first text element
constexpr int kPanelElements = 26;

// Row labels: row 0's fixed text, then a text per row.
constexpr uint32_t label_text(int r) { return r == 0 ? ct::kRowZeroLabel : 0x8011A8D8 + 4 * static_cast<uint32_t>(r); }
// Button numbers run from 1 to 9 while the icon table starts at index 0, so icon(1) is entry 0.
// Don't call it with 0, the number a saved configuration uses for a row without a known button;
// tests write a plain 0 word for that.
uint32_t icon(int number) { return sb::kButtonIcons[number - 1]; }

// The presets' icons by button number; style 3's row 7 has no label.
struct Preset {
  const ct::Style& style;
  // Entry r is the button number whose icon the preset puts on row r.
  std::array<int, 9> numbers;
  // The default -1 equals no row index, so a preset that leaves it out has a label on each of its
  // nine rows.
  int empty_row = -1;
};
// Ordered by style number, because preset() indexes it with the style minus one. Each list is a
// permutation of 1 to 9, so every button sits on exactly one row and a reassignment can find a
// single holder to swap with.
const Preset kPresets[] = {{ct::kStyle1, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
                           {ct::kStyle2, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                           {ct::kStyle3, {2, 1, 3, 4, 5, 6, 7, 8, 9}, 7},
                           {ct::kStyle4, {3, 2, 1, 6, 7, 8, 9, 4, 5}}};
// Takes styles 1 to 4 only; the tests that store values such as 0 or 9 in the style word look up
// the style they expect afterwards, not the stored one.
const Preset& preset(uint32_t style) { return kPresets[style - 1]; }

// Action slots of the row labels 0..7; label 8 is not in the table.
constexpr std::array<uint16_t, 8> kSlots = {0, 1, 3, 4, 8, 12, 13, 16};

// Fixture that writes the tables and four binding panels the control functions read, so a test
// only has to set styles, pad buttons and player data before it runs a function. Expected values
// come from kPresets and kSlots, the same constants that fill the tables, so a change to either
// moves both sides together.
class Controls : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    for (const Preset& p : kPresets) {
      for (int r = 0; r < ct::kRows; ++r) {
        const uint32_t at = p.style.preset + 8 * static_cast<uint32_t>(r);
        // A preset row is two words, label then icon. The row without a label still gets its icon,
        // so style 3's row 7 carries button 9 under no text.
        words(at, {r == p.empty_row ? 0 : label_text(r), icon(p.numbers[r])});
      }
    }
    for (uint32_t i = 0; i < kSlots.size(); ++i) {
      words(ct::kActionTable + 8 * i, {label_text(static_cast<int>(i))});
      halves(ct::kActionTable + 8 * i + 4, {kSlots[i], 0});
    }
    // Slot 17 is one past the last of the 17 binding words, so by default a label that isn't in
    // the table binds nothing. A test that wants the end entry to bind calls set_end_slot again.
    set_end_slot(17);
    // Each entry is a word of button bits followed by the icon's address. Button n + 1 is at entry
    // n, which keeps the table in the numbering icon() uses.
    for (uint32_t n = 0; n < 9; ++n) words(ct::kButtonTable + 8 * n, {sb::kButtonBits[n], sb::kButtonIcons[n]});
    words(ct::kButtonTable + 8 * 9, {kStart, 0});  // the end entry, just below the action table
    // The table is indexed by controller, not by player; which player a panel serves is held in
    // its window definition.
    for (uint32_t c = 0; c < 4; ++c) mem.write_u32(ct::kPanelTable + 4 * c, ct::kPanels[c]);
    for (uint32_t panel : ct::kPanels) place_panel(panel);
    place_window_at(ct::kDoneWindow, {});
  }
  // The action table's end entry: label 0 with this slot.
  void set_end_slot(uint16_t slot) {
    // Eight real entries of 8 bytes put the end entry 64 bytes into the table.
    const uint32_t end = ct::kActionTable + 8 * static_cast<uint32_t>(kSlots.size());
    words(end, {0});
    halves(end + 4, {slot, 0});
  }

  // Elements 0..5 and 25 draw nothing, 6..23 are the rows (text labels, image icons), 24 the name.
  void place_panel(uint32_t panel, uint16_t player = 0) {
    std::vector<ElementSpec> elements(kPanelElements);
    for (int r = 0; r < ct::kRows; ++r) {
      // Style 0x12 includes the selectable bit 0x10. Filling a row whose label is 0 must clear it
      // and leave 0x02, which expect_rows checks.
      elements[kFirstRow + 2 * r] = {.kind = element_kind::kText, .style = 0x12};
      elements[kFirstRow + 2 * r + 1].kind = element_kind::kImage;
    }
    elements[ct::kStyleNameElement].kind = element_kind::kText;
    place_window_at(panel, {.elements = elements,
                            .handlers = {.every_frame = kStepBindingPanel},
                            .player = player});
  }
  uint32_t label(uint32_t panel, int r) const { return element(panel, kFirstRow + 2 * r); }
  uint32_t data(uint32_t e) const { return mem.read_u32(e + el::kData); }
  // A row's icon is the element straight after its label, so adding one element size to the
  // label's address reaches it. Tests that plant an icon by hand use the same step.
  uint32_t icon_shown(uint32_t panel, int r) const { return data(label(panel, r) + el::kBytes); }
  uint32_t style_name(uint32_t panel) const { return data(element(panel, ct::kStyleNameElement)); }
  uint32_t control_style(uint32_t p) const { return mem.read_u32(ms::kControlStyle + 4 * p); }

  // The panel's rows are the preset's: labels, icons and the selectable bit of each label.
  void expect_rows(uint32_t panel, const Preset& p) const {
    for (int r = 0; r < ct::kRows; ++r) {
      SCOPED_TRACE(testing::Message() << "row " << r);
      const bool empty = r == p.empty_row;
      EXPECT_EQ(data(label(panel, r)), empty ? 0 : label_text(r));
      EXPECT_EQ(icon_shown(panel, r), icon(p.numbers[r]));
      // Only bit 0x10 differs between the two values, so this also proves that refilling a row
      // sets the bit again after style 3 has cleared it.
      EXPECT_EQ(mem.read_u8(label(panel, r) + el::kStyle), empty ? 0x02 : 0x12);
    }
  }
  // The player argument is 0 whichever panel is filled, so this also sets player 0's style word.
  // Tests that need particular style words write them after calling show.
  void show(uint32_t panel, uint32_t style) { run(kSetControlStyle, {0, style, panel}); }
  // Returns labels and icons alternately: row r's label is at index 2r and its icon at 2r + 1.
  std::vector<uint32_t> row_words(uint32_t panel) const {
    std::vector<uint32_t> out;
    for (int n = kFirstRow; n < kFirstRow + 2 * ct::kRows; ++n) out.push_back(data(element(panel, n)));
    return out;
  }

  uint32_t open_panels() const { return mem.read_u16(ct::kOpenPanels); }
  void press(uint16_t buttons) {
    reset_pad();
    set_pad(buttons);
  }
};

// ---- styles ------------------------------------------------------------------------------------

TEST_F(Controls, StartUpShowsTheSecondStyleOnEveryPanel) {
  // Panels and style words start with values that differ from the expected style 2, so the checks
  // pass only if the start-up call writes both.
  for (uint32_t panel : ct::kPanels) show(panel, 4);
  words(ms::kControlStyle, {9, 9, 9, 9});
  run(kInitFrontEndOptions);
  for (uint32_t p = 0; p < 4; ++p) {
    SCOPED_TRACE(testing::Message() << "panel " << p);
    expect_rows(ct::kPanels[p], preset(2));
    EXPECT_EQ(style_name(ct::kPanels[p]), ct::kStyle2.name);
    EXPECT_EQ(control_style(p), 2u);
  }
}

TEST_F(Controls, StylesCycleBothWaysAndRefillTheRows) {
  const uint32_t panel = ct::kPanels[2];
  place_panel(panel, 2);  // the panel serves player 2
  // Player 2 starts at style 1 and the others hold 7, so a step that reached the wrong player's
  // word would show in the last check.
  words(ms::kControlStyle, {7, 7, 1, 7});
  // Forwards through the style panel's A, backwards through previousControlStyle.
  struct Way {
    const char* label;
    std::vector<uint32_t> styles;
    bool forwards;
  };
  // Each list goes once round and ends at 1, which puts the backwards pass at the same starting
  // point as the forwards one. The order is 1, 2, 4, 3 and not numeric.
  for (const Way& w : {Way{"forwards", {2, 4, 3, 1}, true}, Way{"backwards", {3, 4, 2, 1}, false}}) {
    for (uint32_t want : w.styles) {
      SCOPED_TRACE(testing::Message() << w.label << " to style " << want);
      if (w.forwards) {
        press(kA);
        EXPECT_EQ(run(kStepStylePanel, {panel}), 0u);
        // The pad read is for the panel's player, 2, taken from the window definition.
        EXPECT_EQ(pads->last().a[0], 2u);
      } else {
        EXPECT_EQ(run(kPreviousControlStyle, {panel}), 0u);
      }
      EXPECT_EQ(control_style(2), want);
      EXPECT_EQ(style_name(panel), preset(want).style.name);
      expect_rows(panel, preset(want));
    }
  }
  // Any other value steps as style 1 does.
  for (auto [from, vram, want] : {std::tuple{0u, kNextControlStyle, 2u}, std::tuple{9u, kPreviousControlStyle, 3u}}) {
    // The offset 8 is player 2's word. From 0 forwards gives 2 and from 9 backwards gives 3, the
    // same results as from style 1.
    mem.write_u32(ms::kControlStyle + 8, from);
    run(vram, {panel});
    EXPECT_EQ(control_style(2), want) << "from " << from;
  }
  // No button on the style panel: nothing moves.
  press(kL);
  run(kStepStylePanel, {panel});
  // Style 3 is what the last out-of-range step left behind, so this check depends on the loop
  // above.
  EXPECT_EQ(control_style(2), 3u);
  EXPECT_EQ((std::vector<uint32_t>{control_style(0), control_style(1), control_style(3)}),
            (std::vector<uint32_t>{7, 7, 7}));
}

// ---- panels ------------------------------------------------------------------------------------

TEST_F(Controls, PanelsOpenOnePerPlayerByControllerAndCloseOnABOrStart) {
  struct Case {
    int8_t players;
    std::vector<uint32_t> controllers, panels;
    std::vector<int16_t> xs;
  };
  // Player i gets the panel of the controller listed for it, so with controllers 2 and 0, player 0
  // has panel 2 and player 1 has panel 0. The x positions are 66 apart and centred on 125: two
  // players take 92 and 158, the middle two places of the four-player row.
  const Case cases[] = {
      {2, {2, 0}, {ct::kPanels[2], ct::kPanels[0]}, {92, 158}},
      {4, {3, 1, 0, 2}, {ct::kPanels[3], ct::kPanels[1], ct::kPanels[0], ct::kPanels[2]}, {26, 92, 158, 224}},
  };
  const uint32_t menu = place_window({});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.players} << " players");
    run(kResetWindows);
    open(menu);
    update();
    mem.write_u8(ms::kPlayerCount, static_cast<uint8_t>(c.players));
    for (uint32_t i = 0; i < c.controllers.size(); ++i) mem.write_u32(ct::kPlayerControllers + 4 * i, c.controllers[i]);
    // A stale count of 9 shows that opening sets the count to the number of players and doesn't
    // add to it.
    mem.write_u16(ct::kOpenPanels, 9);
    EXPECT_EQ(run(kOpenControlPanels, {menu}), 1u);
    for (int i = 0; i < c.players; ++i) {
      SCOPED_TRACE(testing::Message() << "player " << i);
      // The menu holds slot 0, so player i's panel is in slot i + 1, in player order and not in
      // controller order.
      EXPECT_EQ(definition(i + 1), c.panels[i]);
      EXPECT_EQ(parent(i + 1), 0);
      EXPECT_EQ(flags(i + 1), 0xC1);  // mode 0: the menu stays shown
      // The definition receives the player's index, which the panel's handlers later use to choose
      // the pad and the style word.
      EXPECT_EQ(mem.read_u16(c.panels[i] + window_def::kPlayer), i);
      EXPECT_EQ(static_cast<int16_t>(mem.read_u16(c.panels[i] + window_def::kX)), c.xs[i]);
    }
    EXPECT_EQ(flags(0), window_flag::kOpen | window_flag::kShown);
    EXPECT_EQ(open_panels(), static_cast<uint32_t>(c.players));
  }

  // One press of A closes the first panel that reads it (the pad is shared here).
  update();
  press(kA);
  update();
  // The four panels of the last case are still open here. The update before the press takes them
  // from 0xC1 to 0x83, with their handlers on; the press then empties slot 1, while slot 2 stays
  // open and the count drops from 4 to 3.
  EXPECT_EQ(flags(1), 0);
  EXPECT_EQ(flags(2), 0x83);
  EXPECT_EQ(open_panels(), 3u);

  for (auto [buttons, closes] : {std::pair{kA, true}, {kB, true}, {kStart, true}, {kL, false}, {uint16_t{0}, false}}) {
    SCOPED_TRACE(testing::Message() << "buttons " << std::hex << buttons);
    // Set afresh for every button, because each closing press takes one from the count.
    mem.write_u16(ct::kOpenPanels, 2);
    press(buttons);
    EXPECT_EQ(run(kStepBindingPanel, {ct::kPanels[1]}), closes ? 1u : 0u);
    EXPECT_EQ(open_panels(), closes ? 1u : 2u);
  }

  // The screen's script waits for the last panel to close, then signals.
  for (uint16_t left : {2, 1}) {
    mem.write_u16(ct::kOpenPanels, left);
    EXPECT_EQ(run(kAwaitControlPanelsClosed), 0u);
    // The signal must stay 0 while any panel is open; it is raised only in the call that finds the
    // count at 0.
    EXPECT_EQ(mem.read_u16(kMenuSignalA), 0u);
  }
  mem.write_u16(ct::kOpenPanels, 0);
  EXPECT_EQ(run(kAwaitControlPanelsClosed), 1u);
  EXPECT_EQ(mem.read_u16(kMenuSignalA), 1u);
}

TEST_F(Controls, ZShowsTheDoneWindowOverSuspendedPanelsUntilItResumesThem) {
  const uint32_t menu = place_window({});
  mem.write_u8(ms::kPlayerCount, 4);
  words(ct::kPlayerControllers, {0, 1, 2, 3});
  for (uint32_t handler : {kStepBindingPanel, kStepStylePanel}) {
    SCOPED_TRACE(testing::Message() << std::hex << handler);
    // Clears the done window and the suspended panels of the former handler, so that the slots are
    // numbered the same for both.
    run(kResetWindows);
    open(menu);
    update();
    run(kOpenControlPanels, {menu});
    update();
    press(kZ);
    // The handler is run directly for one panel, and its 0 result means the panel doesn't close.
    // The loop below shows that this one press suspends all four panels.
    EXPECT_EQ(run(handler, {ct::kPanels[1]}), 0u);
    // Slot 0 is the menu and slots 1 to 4 are the panels, so the done window takes slot 5. Unlike
    // the panels it has no parent.
    EXPECT_EQ(definition(5), ct::kDoneWindow);
    EXPECT_EQ(parent(5), -1);
    EXPECT_EQ(flags(5), 0xC1);
    for (int slot = 1; slot <= 4; ++slot) {
      EXPECT_EQ(flags(slot), 0x81) << "slot " << slot;  // shown, handler off
      // The flags from before the suspension are kept aside: 0x83 has the handler bit 0x02 that
      // 0x81 lacks.
      EXPECT_EQ(saved_flags(slot), 0x83) << "slot " << slot;
    }
    // Suspended panels still count as open, so a script waiting for the count to reach 0 keeps
    // waiting behind the done window.
    EXPECT_EQ(open_panels(), 4u);
    EXPECT_EQ(run(kResumeControlPanels), 3u);
    for (int slot = 1; slot <= 4; ++slot) EXPECT_EQ(flags(slot), 0xC1) << "slot " << slot;  // armed again
  }
  // With no panel open the done window stays closed.
  run(kResetWindows);
  mem.write_u16(ct::kOpenPanels, 0);
  EXPECT_EQ(run(kOpenControlsDoneOverlay), 0u);
  EXPECT_EQ(flags(0), 0);
}

// ---- reassignment ------------------------------------------------------------------------------

TEST_F(Controls, APressedButtonMovesToTheRowAndTheRowsOldButtonToItsHolder) {
  const uint32_t panel = ct::kPanels[1];
  place_panel(panel, 3);
  struct Case {
    const char* label;
    uint16_t buttons;
    int row;
    // An empty list means that the press must leave every row as it was.
    std::vector<std::pair<int, int>> changed;  // rows whose icon changes: (row, new button number)
  };
  // Style 2 shows button r + 1 on row r.
  const Case cases[] = {
      {"C up on row 2 swaps rows 2 and 5", 0x0008, 2, {{2, 6}, {5, 3}}},
      {"the first table entry wins: A with C right on row 4", kA | 0x0001, 4, {{4, 1}, {0, 5}}},
      {"the row's own button", kZ, 2, {}},
      {"START is not among the first nine", kStart, 2, {}},
      {"nothing pressed", 0, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    show(panel, 2);
    std::vector<uint32_t> want = row_words(panel);
    // Expected rows start as a copy of the current ones and only icon words, at odd indices, are
    // replaced. For C up on row 2, button 6 moves from row 5 to row 2 and button 3 goes back to
    // row 5. Comparing all 18 words proves that labels stay put and no third row changes.
    for (auto [row, number] : c.changed) want[2 * row + 1] = icon(number);
    press(c.buttons);
    EXPECT_EQ(run(kAssignPressedButton, {panel, label(panel, c.row)}), 0u);
    EXPECT_EQ(row_words(panel), want);
    // The pad read is that of player 3, whom the panel serves, although it is panel 1.
    EXPECT_EQ(pads->last().a[0], 3u);
  }
}

// ---- bindings ----------------------------------------------------------------------------------

using Bindings = std::array<uint32_t, 17>;

// Reads the 17 binding words of a player; the index is the action slot and the value the button
// bits bound to it.
Bindings bindings_at(const testsupport::ConsoleMemory& mem, uint32_t at) {
  Bindings b{};
  for (uint32_t k = 0; k < 17; ++k) b[k] = mem.read_u32(at + 4 * k);
  return b;
}

TEST_F(Controls, BindingsComeFromThePanelsRowsOrAreFixedInKindSix) {
  constexpr uint32_t kUp = ct::kStickUpDown, kSide = ct::kStickLeftRight;
  struct Case {
    const char* label;
    int32_t kind;
    uint16_t end_slot;
    // Indexed by action slot, not by row. For example, label 3 has slot 4 in kSlots and shows
    // button 4, so want[4] is 0x20. Label 8 shows button 9, whose bit 0x1 is dropped when the end
    // slot is 17 and lands in want[5] when it is 5.
    Bindings want;
    // The style expected in player 1's active word: 3, copied from the player's chosen style, or 4
    // in kind 6 whatever was chosen.
    uint32_t style;
  };
  // Style 2's rows: button r + 1 on label r; label 4 binds slot 8, which the stick takes, and
  // label 8 is missing from the action table, so it takes the end entry's slot.
  const Case cases[] = {
      {"rows, the end entry's slot out of range", 2, 17,
       {0x8000, 0x4000, 0, 0x2000, 0x20, 0, 0, 0, kUp, kUp, kSide, kSide, 0x8, 0x4, kSide, kSide, 0x2}, 3},
      {"rows, the end entry's slot in range", 3, 5,
       {0x8000, 0x4000, 0, 0x2000, 0x20, 0x1, 0, 0, kUp, kUp, kSide, kSide, 0x8, 0x4, kSide, kSide, 0x2}, 3},
      {"kind 6 ignores the panel", 6, 17,
       {0x2000, 0, 0, 0x20, 0x8, 0x4, 0, 0, kUp, kUp, kSide, kSide, 0x1, 0x2, kSide, kSide, 0}, 4},
  };
  const uint32_t out = scratch(4 * 18);  // with the word after the bindings, which stays as it was
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Must come before the style words are written below, since it stores 2 for player 0.
    show(ct::kPanels[0], 2);
    set_end_slot(c.end_slot);
    mem.write_u32(ms::kMatchKind, static_cast<uint32_t>(c.kind));
    words(ms::kControlStyle, {1, 3, 1, 1});
    words(ms::kActiveControlStyle, {9, 9, 9, 9});
    for (uint32_t k = 0; k < 18; ++k) mem.write_u32(out + 4 * k, 0xEEEEEEEE);
    // Panel 0 is passed with player 1, so the rows are seen to come from the panel argument and
    // the active style from the player argument. Player 0's active word has to keep its 9.
    run(kBuildControlBindings, {out, ct::kPanels[0], 1});
    EXPECT_EQ(bindings_at(mem, out), c.want);
    EXPECT_EQ(mem.read_u32(out + 4 * 17), 0xEEEEEEEEu);
    EXPECT_EQ((std::vector<uint32_t>{mem.read_u32(ms::kActiveControlStyle), mem.read_u32(ms::kActiveControlStyle + 4)}),
              (std::vector<uint32_t>{9, c.style}));
  }
}

TEST_F(Controls, PlayerSetupBindsThePanelOfThePlayersControllerForPlayersInTheMatch) {
  namespace pr = game::units::player_record;
  // Panel k shows button k + 1 on row 0, which binds slot 0.
  for (int k = 0; k < 4; ++k) {
    show(ct::kPanels[k], 2);
    // Overwrites row 0's icon after the preset is filled in, since filling would undo it. Slot 0
    // then tells the panels apart: panel 3 shows button 4, so a player on controller 3 gets 0x20.
    mem.write_u32(label(ct::kPanels[k], 0) + el::kBytes + el::kData, icon(k + 1));
  }
  mem.write_u32(ms::kMatchKind, 2);
  mem.write_u8(ms::kPlayerCount, 3);
  struct Case {
    uint32_t player, controller;
    uint32_t slot0;  // 0xEEEEEEEE: the record is not written
  };
  // Controller 7 has no panel and falls back to panel 0, giving 0x8000. Player 0x10000 is cut to
  // its low 16 bits and becomes player 0. Player 3 is outside a match of three, so the record
  // keeps its fill value.
  for (const Case& c : {Case{0, 3, 0x20}, Case{1, 1, 0x4000}, Case{2, 7, 0x8000}, Case{0x10000, 2, 0x2000},
                        Case{3, 2, 0xEEEEEEEE}}) {
    SCOPED_TRACE(testing::Message() << "player " << c.player << " on controller " << c.controller);
    const uint32_t p = c.player & 0xFFFF;
    const uint32_t record = pr::kTable + pr::kBytes * p + pr::kControls;
    for (uint32_t k = 0; k < 17; ++k) mem.write_u32(record + 4 * k, 0xEEEEEEEE);
    mem.write_u32(ct::kPlayerControllers + 4 * p, c.controller);
    run(kPlayerSetupOption, {c.player});
    EXPECT_EQ(mem.read_u32(record), c.slot0);
    // Slot 8 is a fixed stick slot, so it shows that a whole set of bindings was built, or that
    // none was.
    EXPECT_EQ(mem.read_u32(record + 4 * 8), c.slot0 == 0xEEEEEEEE ? 0xEEEEEEEE : ct::kStickUpDown);
  }
}

// ---- lists without rows --------------------------------------------------------------------------

TEST_F(Controls, AListWithoutItsRowsIsLeftAloneAndSaysSo) {
  // Two images and no text element, so a search for the first row finds nothing to start from.
  const uint32_t bare = place_window({.elements = {{.kind = element_kind::kImage, .data = icon(2)},
                                                   {.kind = element_kind::kImage, .data = icon(3)}}});
  mem.write_u32(ms::kMatchKind, 2);
  words(ms::kControlStyle, {4});
  const uint32_t out = scratch(4 * 17), numbers = scratch(16);
  for (uint32_t k = 0; k < 17; ++k) mem.write_u32(out + 4 * k, 0xEEEEEEEE);
  bytes(numbers, {3, 3, 3, 3, 3, 3, 3, 3, 3, 0xAA});
  const uint32_t list = mem.read_u32(bare + window_def::kElements);
  // Covers the two elements and one element's length beyond them, so a write just past the list is
  // caught as well.
  auto list_words = [&] {
    std::vector<uint32_t> w;
    for (uint32_t a = list; a < list + 3 * el::kBytes; a += 4) w.push_back(mem.read_u32(a));
    return w;
  };
  const std::vector<uint32_t> before = list_words();

  // Each function must report the bad list with exactly one line on stderr; counting line ends
  // leaves the wording free to change.
  auto logs_one_line = [&](const char* label, uint32_t vram, uint32_t a0, uint32_t a1, uint32_t a2 = 0) {
    SCOPED_TRACE(label);
    testing::internal::CaptureStderr();
    run(vram, {a0, a1, a2});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  };
  logs_one_line("fillBindingRows", kFillBindingRows, bare, ct::kStyle1.preset);
  logs_one_line("buildControlBindings", kBuildControlBindings, out, bare, 0);
  logs_one_line("readButtonAssignments", kReadButtonAssignments, bare, numbers);
  logs_one_line("func_800CB824", kSetButtonAssignments, bare, numbers);
  EXPECT_EQ(list_words(), before);
  // The threes are still there, so reading the assignments of a list without rows writes nothing
  // over these first four numbers.
  EXPECT_EQ(mem.read_u32(numbers), 0x03030303u);
  // No row bound; the stick slots and the active style as always.
  constexpr uint32_t kUp = ct::kStickUpDown, kSide = ct::kStickLeftRight;
  EXPECT_EQ(bindings_at(mem, out), (Bindings{0, 0, 0, 0, 0, 0, 0, 0, kUp, kUp, kSide, kSide, 0, 0, kSide, kSide, 0}));
  EXPECT_EQ(mem.read_u32(ms::kActiveControlStyle), 4u);
}

// ---- the save block ------------------------------------------------------------------------------

class SaveBlock : public Controls {
 protected:
  void SetUp() override {
    Controls::SetUp();
    // Forty elements are needed because the option window's texts and sliders are addressed by
    // index up to 39.
    std::vector<ElementSpec> elements(40);
    effects_bar = scratch(16);
    music_bar = scratch(16);
    // Elements 27 and 31 point to the records whose right edges follow the effects and music
    // levels, so they need writable memory of their own.
    elements[27].data = effects_bar;
    elements[31].data = music_bar;
    place_window_at(main_menu::kOptionWindow, {.elements = elements});
    encode = &fake(game::objects::kEncodeProgressCode);
    bus = &fake_hook(game::set_bus_volume_hook, "set_bus_volume_hook");
    music = &fake(callee::kSetMusicSetting, "setMusicSetting");
    // Neighbouring bytes get different values, so a field written one byte off, or a byte that
    // should have been left alone, shows up when the whole block is compared.
    for (uint32_t a = 0; a < sb::kBytes; ++a) mem.write_u8(sb::kBlock + a, static_cast<uint8_t>(0xA5 ^ a));
  }
  // The controls, options and levels the tests save: the four styles, two icons moved and one
  // icon standing for START.
  void set_state() {
    for (uint32_t p = 0; p < 4; ++p) run(kSetControlStyle, {p, p + 1, ct::kPanels[p]});
    // Style 2 already has button 9 on row 8, so panel 1 now shows it twice. The save must record
    // the icons as shown, giving 1 2 3 9 5 6 7 8 9.
    mem.write_u32(label(ct::kPanels[1], 3) + el::kBytes + el::kData, icon(9));
    mem.write_u32(label(ct::kPanels[3], 8) + el::kBytes + el::kData, kStartIcon);
    words(ms::kOptionLevel, {3});
    words(ms::kItemsOption, {0x101});
    words(ms::kAmmoOption, {0});
    mem.write_u8(ms::kEffectsLevel, 40);
    mem.write_u8(ms::kMusicLevel, 91);
  }
  std::vector<uint8_t> block() const {
    std::vector<uint8_t> b(sb::kBytes);
    for (uint32_t a = 0; a < sb::kBytes; ++a) b[a] = mem.read_u8(sb::kBlock + a);
    return b;
  }
  // Stores the most significant byte first, as the console does: 123456 is 0x0001E240 and becomes
  // 00 01 E2 40.
  static void put_word(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    for (uint32_t k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
  }
  uint32_t option_element(int n) const { return element(main_menu::kOptionWindow, n); }

  uint32_t effects_bar = 0, music_bar = 0;
  Recorder* encode = nullptr;
  Recorder* bus = nullptr;
  Recorder* music = nullptr;
};

TEST_F(SaveBlock, FillStoresProgressOptionsAndTheFourConfigurations) {
  set_state();
  struct Case {
    uint32_t progress, a, b, c;
    int32_t option_level;
  };
  for (const Case& c : {Case{0, 0, 0, 50, 3}, Case{0x107, 123456, 0x80000000, 1275, 7}}) {
    SCOPED_TRACE(testing::Message() << "progress " << c.progress << " option level " << c.option_level);
    words(ms::kOptionLevel, {static_cast<uint32_t>(c.option_level)});
    // The expected block starts as a copy of the current one, so any byte not set below must be
    // left unchanged by the fill.
    std::vector<uint8_t> want = block();
    want[sb::kProgress] = static_cast<uint8_t>(c.progress);
    // Level 3 is saved as 2. Level 7 has no saved form, so the byte keeps the 2 that the first
    // case stored; the order of the cases matters here.
    if (c.option_level == 3) want[sb::kOptionLevel] = 2;
    put_word(want, sb::kValueA, c.a);
    put_word(want, sb::kValueB, c.b);
    put_word(want, sb::kValueC, c.c);
    // Ten bytes per player: the button numbers of rows 0 to 8, then the style. Player 3's last row
    // shows the START icon, which has no number and is saved as 0.
    const std::array<std::array<uint8_t, 10>, 4> configs = {{{9, 8, 7, 6, 5, 4, 3, 2, 1, 1},
                                                             {1, 2, 3, 9, 5, 6, 7, 8, 9, 2},
                                                             {2, 1, 3, 4, 5, 6, 7, 8, 9, 3},
                                                             {3, 2, 1, 6, 7, 8, 9, 4, 0, 4}}};
    for (uint32_t p = 0; p < 4; ++p) {
      for (uint32_t k = 0; k < 10; ++k) want[sb::kConfigs + 10 * p + k] = configs[p][k];
    }
    want[sb::kItems] = 1;
    want[sb::kAmmo] = 0;
    want[sb::kEffects] = 40;
    want[sb::kMusic] = 91;
    want[sb::kZero] = 0;

    run(kFillSaveBlock, {c.progress, c.a, c.b, c.c});
    EXPECT_EQ(block(), want);
    const Seen e = encode->last();
    // The encoder gets the full progress value, 0x107 in the second case, although the block's own
    // byte holds only 7. The text's address is the fifth argument and so goes on the stack.
    EXPECT_EQ((std::vector<uint32_t>{e.a[0], e.a[1], e.a[2], e.a[3], e.stack[0]}),
              (std::vector<uint32_t>{c.progress, c.a, c.b, c.c, sb::kProgressText}));
  }
}

TEST_F(SaveBlock, ApplyRestoresTheSavedStateUnlessTheMissionIsPastTheTable) {
  set_state();
  run(kFillSaveBlock, {0, 5000, 6000, 50});
  const std::vector<uint8_t> saved = block();
  const gametest::Body real = game::frontend::setControlStyle;
  // Records the calls and still runs the real function, because the checks on rows and style names
  // below need its effect.
  Recorder& style = fake(kSetControlStyle, "setControlStyle").does(real);
  struct Case {
    const char* label;
    uint8_t progress, option_byte, effects;
    bool progress_applied;
    uint32_t option_level;
  };
  // Option bytes 2, 1 and 3 map to levels 3, 2 and 1. Progress 33 is the last value accepted; 34
  // leaves the pending words alone, while the controls, options and sound are still restored.
  const Case cases[] = {
      {"the saved block", 0, 2, 40, true, 3},
      {"the last mission, option byte 1", 33, 1, 40, true, 2},
      {"a mission past the table, option byte 3, a step past 127", 34, 3, 0xC8, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from the same saved bytes and then changes three of them, so nothing
    // carries over from the case before.
    for (uint32_t a = 0; a < sb::kBytes; ++a) mem.write_u8(sb::kBlock + a, saved[a]);
    mem.write_u8(sb::kBlock + sb::kProgress, c.progress);
    mem.write_u8(sb::kBlock + sb::kOptionLevel, c.option_byte);
    mem.write_u8(sb::kBlock + sb::kEffects, c.effects);
    const std::vector<uint8_t> before = block();
    // Everything the block holds changed since it was filled.
    for (uint32_t p = 0; p < 4; ++p) run(kSetControlStyle, {p, 2, ct::kPanels[p]});
    words(sb::kPendingMission, {0x11, 0x22, 0x33, 0x44});
    words(ms::kOptionLevel, {9});
    words(ms::kItemsOption, {7});
    words(ms::kAmmoOption, {7});
    mem.write_u8(ms::kEffectsLevel, 1);
    mem.write_u8(ms::kMusicLevel, 2);
    // The style calls just made to upset the panels were recorded too; without this the count of
    // four below would be wrong.
    gametest::calls().clear();
    testing::internal::CaptureStderr();
    run(kApplySaveBlock);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.progress_applied ? 0 : 1) << log;

    EXPECT_EQ(block(), before);
    const std::vector<uint32_t> pending = {mem.read_u32(sb::kPendingMission), mem.read_u32(sb::kPendingResources),
                                           mem.read_u32(sb::kPendingFirstScore), mem.read_u32(sb::kPendingSecondScore)};
    // The third saved value, 50, goes to the resources word ahead of the two scores, so the
    // pending order isn't the order of the fill's arguments.
    const std::vector<uint32_t> applied = {c.progress, 50, 5000, 6000}, kept = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(pending, c.progress_applied ? applied : kept);
    EXPECT_EQ(mem.read_u32(ms::kOptionLevel), c.option_level);
    // The controls: the style through setControlStyle, the numbers over its preset, START as no icon.
    const std::vector<Seen> styles = style.calls();
    ASSERT_EQ(styles.size(), 4u);
    for (uint32_t p = 0; p < 4; ++p) {
      SCOPED_TRACE(testing::Message() << "player " << p);
      EXPECT_EQ((std::vector<uint32_t>{styles[p].a[0], styles[p].a[1], styles[p].a[2]}),
                (std::vector<uint32_t>{p, p + 1, ct::kPanels[p]}));
      EXPECT_EQ(control_style(p), p + 1);
      EXPECT_EQ(style_name(ct::kPanels[p]), preset(p + 1).style.name);
      for (int r = 0; r < ct::kRows; ++r) {
        // The preset gives the starting icon and the saved number replaces it. Only two rows
        // differ from their preset: player 1's row 3 shows button 9, and player 3's row 8 was
        // saved as 0 and gets no icon.
        uint32_t want = icon(preset(p + 1).numbers[r]);
        if (p == 1 && r == 3) want = icon(9);
        if (p == 3 && r == 8) want = 0;
        EXPECT_EQ(icon_shown(ct::kPanels[p], r), want) << "row " << r;
        EXPECT_EQ(data(label(ct::kPanels[p], r)), r == preset(p + 1).empty_row ? 0 : label_text(r)) << "row " << r;
      }
    }
    // The options, the sliders and the sound.
    EXPECT_EQ(mem.read_u32(ms::kItemsOption), 1u);
    EXPECT_EQ(mem.read_u32(ms::kAmmoOption), 0u);
    EXPECT_EQ(mem.read_u8(ms::kEffectsLevel), c.effects);
    EXPECT_EQ(mem.read_u8(ms::kMusicLevel), 91u);
    // The effects level is a signed byte: 0xC8 is -56, which gives a bar edge of -45, a slider x
    // of -28 and a volume of -20160. A level of 40 gives 51, 68 and 14400.
    const int32_t effects = static_cast<int8_t>(c.effects);
    EXPECT_EQ(data(option_element(35)), options::kLevelTexts[c.option_level - 1]);
    EXPECT_EQ(mem.read_u16(effects_bar + options::kBarRight), static_cast<uint16_t>(effects + 11));
    EXPECT_EQ(x_of(option_element(28)), static_cast<int16_t>(effects + 28));
    EXPECT_EQ(mem.read_u16(music_bar + options::kBarRight), 102u);
    // The music slider is offset by 32 where the effects slider uses 28: 91 + 32 is 123. Both bars
    // add 11.
    EXPECT_EQ(x_of(option_element(33)), 123);
    EXPECT_EQ(bus->last().a[0], 1u);
    EXPECT_EQ(bus->last().a[1], static_cast<uint32_t>(effects * 360));
    EXPECT_EQ(music->last().a[0], 91u * 360u);
    EXPECT_EQ(data(option_element(37)), options::kOnText);
    EXPECT_EQ(data(option_element(39)), options::kOffText);
  }
}

}  // namespace controls_test
}  // namespace
}  // namespace wintest
