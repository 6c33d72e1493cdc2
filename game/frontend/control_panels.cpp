// The control set-up panels: the style presets, button reassignment, the panels' opening and
// closing with the done window, and the ControlBindings a match takes from a player's panel.
#include <cstdio>
#include <utility>

#include "game/frontend/controls.h"
#include "game/frontend/support.h"

namespace game::frontend {

namespace {

namespace ms = match_setup;
namespace ct = controls;
namespace el = ui_element;
using ct::control_style_word;

// Elements lie back to back from the list's first one, so element n starts n element sizes further
// on. No bound is applied here: the caller must pass an index the window's list has.
uint32_t element_at(const uint8_t* rdram, uint32_t def, int n) {
  return first_element(rdram, def) + el::kBytes * static_cast<uint32_t>(n);
}
uint32_t data_of(const uint8_t* rdram, uint32_t e) { return rd32(rdram, e + el::kData); }

const ct::Style& style_of(uint32_t style) {
  switch (style) {
    case 1: return ct::kStyle1;
    case 3: return ct::kStyle3;
    case 4: return ct::kStyle4;
    default: return ct::kStyle2;
  }
}

// openControlPanels stores this halfword when it opens a panel. The handlers rely on it to know
// whose pad to read and whose style to change.
uint32_t player_of(const uint8_t* rdram, uint32_t def) { return rd16(rdram, def + window_def::kPlayer); }

// The buttons pressed on the pad of the window's player. The caller's frame must exist.
uint32_t pressed_buttons(uint8_t* rdram, quorl_context* ctx, uint32_t def) {
  const uint32_t pad = call(rdram, ctx, callee::kReadController, {player_of(rdram, def)});
  return rd32(rdram, pad + pad_state::kPressed);
}

void step_style(uint8_t* rdram, quorl_context* ctx, uint32_t (*step)(int32_t)) {
  const uint32_t def = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  const uint32_t player = player_of(rdram, def);
  call(rdram, ctx, kSetControlStyle, {player, step(rds32(rdram, control_style_word(player))), def});
  set_v0(ctx, 0);
}

// The count is a signed halfword that openControlPanels zeroes and then raises once per panel.
// stepBindingPanel lowers it, and zero is what awaitControlPanelsClosed waits for.
void add_open_panels(uint8_t* rdram, int16_t by) {
  wr16(rdram, ct::kOpenPanels, static_cast<uint16_t>(rds16(rdram, ct::kOpenPanels) + by));
}

}  // namespace

uint32_t first_binding_row(const uint8_t* rdram, uint32_t def, const char* consequence) {
  auto text = [&](uint32_t e) { return rd8(rdram, e + el::kKind) == element_kind::kText; };
  const uint32_t row = find_element(rdram, def, text);
  if (row == 0) std::fprintf(stderr, "Control panel 0x%08X has no binding rows: %s\n", def, consequence);
  return row;
}

void fillBindingRows(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t def = arg(ctx, 0), preset = arg(ctx, 1);
  const uint32_t row = first_binding_row(rdram, def, "its rows are left as they are");
  if (row == 0) return;
  // A row takes two elements and two preset words. Row 2, for example, has its label at element 4
  // and its icon at element 5 counted from row 0's label, filled from preset words 4 and 5.
  for (uint32_t r = 0; r < ct::kRows; ++r) {
    const uint32_t label = row + 2 * r * el::kBytes;
    const uint32_t text = rd32(rdram, preset + 8 * r);
    wr32(rdram, label + el::kData, text);
    const uint8_t style = rd8(rdram, label + el::kStyle);
    // A row without label text loses its selectable bit. The bit is set again for a row with text,
    // because the previous preset may have left that row blank; the other style bits are kept.
    const uint32_t selectable = text != 0 ? style | el::kSelectable : style & ~el::kSelectable;
    wr8(rdram, label + el::kStyle, static_cast<uint8_t>(selectable));
    wr32(rdram, label + el::kBytes + el::kData, rd32(rdram, preset + 8 * r + 4));
  }
}

void initFrontEndOptions(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  // The rows, the style words and the style names are three separate stores of the same choice, so
  // this preset, kStartStyle and the name below must all stand for the same style.
  for (uint32_t panel : ct::kPanels) call(rdram, ctx, kFillBindingRows, {panel, ct::kStyle2.preset});
  for (uint32_t p = 0; p < ms::kSeats; ++p) wr32(rdram, control_style_word(p), ct::kStartStyle);
  for (uint32_t panel : ct::kPanels) {
    wr32(rdram, element_at(rdram, panel, ct::kStyleNameElement) + el::kData, ct::kStyle2.name);
  }
}

// Refilling all nine rows discards any buttons the player had moved with assignPressedButton. The
// style word is stored as given, even when style_of falls back to style 2 for it.
void setControlStyle(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t player = arg(ctx, 0), style = arg(ctx, 1), def = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x18);
  wr32(rdram, control_style_word(player), style);
  const ct::Style& s = style_of(style);
  wr32(rdram, element_at(rdram, def, ct::kStyleNameElement) + el::kData, s.name);
  call(rdram, ctx, kFillBindingRows, {def, s.preset});
}

// Forwards the styles cycle 1, 2, 4, 3; backwards the other way round.
void previousControlStyle(uint8_t* rdram, quorl_context* ctx) {
  // Style 1 has no test of its own: it takes the final value, as would a word outside 1..4, so
  // stepping always lands on a valid style.
  step_style(rdram, ctx, [](int32_t s) -> uint32_t { return s == 2 ? 1 : s == 3 ? 4 : s == 4 ? 2 : 3; });
}
void nextControlStyle(uint8_t* rdram, quorl_context* ctx) {
  step_style(rdram, ctx, [](int32_t s) -> uint32_t { return s == 2 ? 4 : s == 3 ? 1 : s == 4 ? 3 : 2; });
}

void stepStylePanel(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t def = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  const uint32_t pressed = pressed_buttons(rdram, ctx, def);
  // A wins when A and Z are pressed in the same frame: the style advances and the done window
  // stays shut.
  if ((pressed & ct::kButtonA) != 0) {
    call(rdram, ctx, kNextControlStyle, {def});
  } else if ((pressed & ct::kButtonZ) != 0) {
    call(rdram, ctx, kOpenControlsDoneOverlay);
  }
  // Set last because openControlsDoneOverlay leaves a panel address in v0, which must not become
  // this handler's result.
  set_v0(ctx, 0);
}

void stepBindingPanel(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t def = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  const uint32_t pressed = pressed_buttons(rdram, ctx, def);
  if ((pressed & ct::kCloseButtons) != 0) {
    // The count drops in the same step that returns the closing status, so the script call waiting
    // on it sees one panel fewer.
    add_open_panels(rdram, -1);
    set_v0(ctx, window_status::kClose);
    return;
  }
  // Reached only when A, B and START are all up, so closing takes precedence over the done window.
  if ((pressed & ct::kButtonZ) != 0) call(rdram, ctx, kOpenControlsDoneOverlay);
  set_v0(ctx, window_status::kStay);
}

// The pressed button moves to the acting row; the row that showed it takes the row's old icon.
void assignPressedButton(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t def = arg(ctx, 0), label = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x18);
  const uint32_t pressed = pressed_buttons(rdram, ctx, def);
  set_v0(ctx, 0);
  // With several buttons pressed at once, the first match in table order is used and the rest are
  // ignored.
  for (uint32_t i = 0; i < ct::kAssignableButtons; ++i) {
    const uint32_t entry = ct::kButtonTable + ct::kButtonBytes * i;
    if ((rd32(rdram, entry) & pressed) == 0) continue;
    const uint32_t icon = rd32(rdram, entry + ct::kButtonIcon);
    const uint32_t shown = label + el::kBytes;
    const uint32_t holder = find_element(rdram, def, [&](uint32_t e) { return data_of(rdram, e) == icon; });
    // This must come before the write below, while the acting row still has its old icon. If the
    // acting row shows A and another shows B, pressing B gives the other row A and the acting row
    // B. When the pressed button is already on the acting row, nothing changes.
    if (holder != 0) wr32(rdram, holder + el::kData, data_of(rdram, shown));
    wr32(rdram, shown + el::kData, icon);
    return;
  }
}

// One panel per human player, from the panel table by the player's controller, 66 pixels apart
// with their origins centred on x = 125.
void openControlPanels(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t caller = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x28);
  wr16(rdram, ct::kOpenPanels, 0);
  const int32_t players = static_cast<int8_t>(rd8(rdram, ms::kPlayerCount));
  // One player gives x = 125; two give 92 and 158; four give 26, 92, 158 and 224.
  int32_t x = 158 - 33 * players;
  for (int32_t i = 0; i < players; ++i) {
    // The controller selects which panel opens, while the player's index decides its place on
    // screen and is stored in it.
    const uint32_t controller = rd32(rdram, ct::kPlayerControllers + 4 * static_cast<uint32_t>(i));
    const uint32_t panel = rd32(rdram, ct::kPanelTable + 4 * controller);
    wr16(rdram, panel + window_def::kX, static_cast<uint16_t>(x));
    wr16(rdram, panel + window_def::kPlayer, static_cast<uint16_t>(i));
    call(rdram, ctx, kOpenWindow, {panel, caller, open_mode::kKeepParentShown});
    add_open_panels(rdram, 1);
    x += 66;
  }
  set_v0(ctx, 1);
}

// v0 = the last panel suspended: non-zero, and no status that closes the window it is bound to.
void openControlsDoneOverlay(uint8_t* rdram, quorl_context* ctx) {
  if (rds16(rdram, ct::kOpenPanels) == 0) {
    set_v0(ctx, 0);
    return;
  }
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kOpenWindow, {ct::kDoneWindow, 0, open_mode::kKeepParentShown});
  // All four panels are suspended, however many players there are; resumeControlPanels mirrors
  // this. The open count is left alone, so suspended panels still count as open.
  for (uint32_t panel : ct::kPanels) call(rdram, ctx, kSuspendWindow, {panel});
  set_v0(ctx, ct::kPanels[3]);
}

void awaitControlPanelsClosed(uint8_t* rdram, quorl_context* ctx) {
  if (rds16(rdram, ct::kOpenPanels) != 0) {
    set_v0(ctx, 0);
    return;
  }
  wr16(rdram, kMenuSignalA, 1);
  set_v0(ctx, 1);
}

void resumeControlPanels(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  for (uint32_t panel : ct::kPanels) call(rdram, ctx, kResumeWindow, {panel});
  set_v0(ctx, window_status::kCloseChain);
}

void actionSlotOfLabel(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t label = arg(ctx, 0);
  uint32_t entry = ct::kActionTable;
  for (;; entry += ct::kActionBytes) {
    const uint32_t l = rd32(rdram, entry);
    // A label not in the table ends at the closing entry, and that entry's slot halfword is
    // returned like any other.
    if (l == label || l == 0) break;
  }
  set_v0(ctx, rd16(rdram, entry + ct::kActionSlot));
}

void buttonMaskOfIcon(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t icon = arg(ctx, 0);
  uint32_t entry = ct::kButtonTable;
  for (;; entry += ct::kButtonBytes) {
    const uint32_t i = rd32(rdram, entry + ct::kButtonIcon);
    // An unknown icon likewise yields the mask word of the closing entry.
    if (i == icon || i == 0) break;
  }
  set_v0(ctx, rd32(rdram, entry));
}

void buildControlBindings(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t bindings = arg(ctx, 0), def = arg(ctx, 1), player = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x20);
  auto slot = [&](uint32_t k) { return bindings + 4 * k; };
  // Slots that no row or stick mask fills stay 0, so nothing from an earlier match remains.
  for (uint32_t k = 0; k < ct::kBindingSlots; ++k) wr32(rdram, slot(k), 0);
  const uint32_t active = ms::kActiveControlStyle + 4 * player;
  auto write_stick = [&] {
    for (uint32_t k : {8u, 9u}) wr32(rdram, slot(k), ct::kStickUpDown);
    for (uint32_t k : {10u, 11u, 14u, 15u}) wr32(rdram, slot(k), ct::kStickLeftRight);
  };
  if (rds32(rdram, ms::kMatchKind) == ct::kFixedControlsKind) {
    // Pairs of slot and button mask. The panel's rows are not read for this match kind, and the
    // player's chosen style word is kept: only the active copy becomes style 4.
    const std::pair<uint32_t, uint32_t> fixed[] = {{0, 0x2000}, {3, 0x20}, {4, 0x8}, {5, 0x4}, {12, 0x1}, {13, 0x2}};
    for (auto [k, mask] : fixed) wr32(rdram, slot(k), mask);
    write_stick();
    wr32(rdram, active, ct::kFixedStyle);
    return;
  }
  // Row 0 is found by its label text, not by element kind as in fillBindingRows, so every preset
  // must begin with that text.
  const uint32_t row = find_element(rdram, def, [&](uint32_t e) { return data_of(rdram, e) == ct::kRowZeroLabel; });
  if (row == 0) {
    std::fprintf(stderr, "Control panel 0x%08X has no binding rows: player %u gets no button bindings\n", def, player);
  } else {
    for (uint32_t r = 0; r < ct::kRows; ++r) {
      const uint32_t label = row + 2 * r * el::kBytes;
      const uint32_t k = call(rdram, ctx, kActionSlotOfLabel, {data_of(rdram, label)}) & 0xFFFF;
      // A slot of 17 or more would write beyond the bindings, so the row is skipped. If two rows
      // name the same slot, the later one wins.
      if (k >= ct::kBindingSlots) continue;
      wr32(rdram, slot(k), call(rdram, ctx, kButtonMaskOfIcon, {data_of(rdram, label + el::kBytes)}));
    }
  }
  // Written after the rows, so the stick masks replace any button a row put in those slots. This
  // and the style copy also happen when no rows were found.
  write_stick();
  wr32(rdram, active, rd32(rdram, control_style_word(player)));
}

// The panel of the player's controller, by the panels' fixed order.
void playerSetupOption(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t player = arg(ctx, 0) & 0xFFFF;
  // A player number at or above the human count leaves its bindings untouched.
  if (static_cast<int32_t>(player) >= static_cast<int8_t>(rd8(rdram, ms::kPlayerCount))) return;
  Frame frame(rdram, ctx, 0x18);
  const uint32_t controller = rd32(rdram, ct::kPlayerControllers + 4 * player);
  // Any controller value outside 1..3 takes the first panel, which keeps the index inside the
  // array.
  const uint32_t panel = controller >= 1 && controller <= 3 ? ct::kPanels[controller] : ct::kPanels[0];
  const uint32_t bindings = units::player_record::kTable + units::player_record::kBytes * player +
                            units::player_record::kControls;
  call(rdram, ctx, kBuildControlBindings, {bindings, panel, player});
}

}  // namespace game::frontend
