// The vehicle choice: each seat's panel steps through the vehicle choice table, shows the entry's
// five models turning on a stage with its name, images and badge, and is confirmed by its player
// or driven by player 0.
#include "game/frontend/support.h"
#include "game/frontend/teams.h"

namespace game::frontend {

namespace {

namespace ms = match_setup;
namespace vc = vehicles;
namespace el = ui_element;

using namespace panel_screen;

void set_name_style(uint8_t* rdram, uint32_t panel, uint8_t style) {
  wr8(rdram, element_at(rdram, panel, vc::kNameElement) + el::kStyle, style);
}

// The seat of a vehicle panel, -1 for any other window.
int seat_of(uint32_t panel) {
  // The index in kPanels is the seat number, so the order of that table ties panels to seats.
  for (int s = 0; s < 4; ++s) {
    if (vc::kPanels[s] == panel) return s;
  }
  return -1;
}

// The seat's byte is read as signed, so a stored 0xFF comes back as -1. Nothing here checks the
// range; choice() multiplies whatever it gets.
int8_t entry_of(const uint8_t* rdram, uint32_t s) { return static_cast<int8_t>(rd8(rdram, vc::kSeatEntries + s)); }
uint32_t choice(int32_t entry) { return vc::kChoices + vc::kChoiceBytes * static_cast<uint32_t>(entry); }
uint32_t record_number(const uint8_t* rdram, int32_t entry) { return rd32(rdram, choice(entry) + vc::kChoiceRecord); }
// Entries 2 and 3 depend on an unlock byte, where 0 means locked. Any other number, even one
// outside the table, counts as not locked, and this is what ends the stepping loops at either end
// of the table.
bool locked(const uint8_t* rdram, int32_t entry) {
  return (entry == 2 && rd8(rdram, vc::kUnlock2) == 0) || (entry == 3 && rd8(rdram, vc::kUnlock3) == 0);
}

float call_float(uint8_t* rdram, quorl_context* ctx, uint32_t vram, std::initializer_list<uint32_t> args) {
  // The callee leaves its float result in floating-point register 0, so it has to be read before
  // another call can replace it.
  call(rdram, ctx, vram, args);
  return quorl::fpr_f32(ctx, 0);
}

// Steps the panel's seat to the next offered entry and shows it.
void step_choice(uint8_t* rdram, quorl_context* ctx, bool forwards) {
  const uint32_t panel = arg(ctx, 0);
  set_v0(ctx, 0);
  const int seat = seat_of(panel);
  if (seat < 0) return;
  const uint32_t s = static_cast<uint32_t>(seat);
  Frame frame(rdram, ctx, 0x20);
  // The offered entries run from 0 to kFixedChoices + custom - 1: the fixed ones first, then the
  // custom ones.
  const int32_t custom = rd8(rdram, vc::kCustomCount);
  int32_t entry = entry_of(rdram, s);
  if (forwards) {
    // The step is taken before the test, so the entry always moves at least once. From entry 1
    // with 2 and 3 both locked, the loop passes over them and stops at 4; the wrap to 0 is tested
    // after that.
    do ++entry;
    while (locked(rdram, entry));
    if (entry >= vc::kFixedChoices + custom) entry = 0;
  } else {
    // From entry 4 with 3 and 2 locked this stops at 1. From entry 0 it stops at -1, which is not
    // locked, and the line below turns that into the last custom entry, or the last fixed one when
    // there are none.
    do --entry;
    while (locked(rdram, entry));
    if (entry < 0) entry = vc::kFixedChoices - 1 + custom;
  }
  // The byte must be stored before the panel is filled: func_800C3460 receives the seat, not the
  // entry, and looks the entry up here.
  wr8(rdram, vc::kSeatEntries + s, static_cast<uint8_t>(entry));
  call(rdram, ctx, kFillVehiclePanel, {panel, s});
  // The match set-up keeps the record number from the choice table, not the position in that
  // table.
  wr32(rdram, seat_word(ms::kSeatVehicle, s), record_number(rdram, entry_of(rdram, s)));
  set_v0(ctx, 0);
}

// Draws `image` centred on the element in render mode `mode` through the cursor word at `cursor`.
// The caller's frame must hold the two stack words.
void draw_centred(uint8_t* rdram, quorl_context* ctx, uint32_t cursor, uint32_t panel, uint32_t e, uint32_t image,
                  uint32_t scale) {
  // Window and element positions add up to the centre point. Half the image's stored size is then
  // taken off: a centre of 100 and a width of 33 give x = 100 - 16 = 84.
  const int32_t cx = rds16(rdram, panel + window_def::kX) + rds16(rdram, e + el::kX);
  const int32_t cy = rds16(rdram, panel + window_def::kY) + rds16(rdram, e + el::kY);
  const int16_t x = static_cast<int16_t>(cx - (rds16(rdram, image + vc::kImageWidth) >> 1));
  const int16_t y = static_cast<int16_t>(cy - (rds16(rdram, image + vc::kImageHeight) >> 1));
  const uint32_t s = rd32(rdram, scale);
  // The positions are widened as signed values, so an x of -4 is passed as 0xFFFFFFFC and not as
  // 65532. One scale word serves both axes.
  call(rdram, ctx, callee::kDrawImage, {cursor, image, static_cast<uint32_t>(int32_t{x}), static_cast<uint32_t>(int32_t{y})},
       {s, s});
}

}  // namespace

void func_800C30B4(uint8_t* rdram, quorl_context* ctx) {
  (void)rdram;
  const uint32_t code = arg(ctx, 0);
  // Codes count from 1, so code 1 takes the table's first image and code 17 its last. Code 0 and
  // anything above 17 give 0, meaning no image.
  set_v0(ctx, code >= 1 && code <= 17 ? vc::kCodeImages[code - 1] : 0);
}

void func_800C3460(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t panel = arg(ctx, 0), s = arg(ctx, 1) & 0xFFFF;
  Frame frame(rdram, ctx, 0x20);
  // Filling a panel also puts its input back to the choosing state, so a panel filled again does
  // not keep the confirmed handlers.
  set_input(rdram, panel, vc::kChoosingMasks, vc::kChoosingHandlers);
  const int8_t entry = entry_of(rdram, s);
  const uint32_t record = call(rdram, ctx, kPlayerSetupRecord, {record_number(rdram, entry)});
  for (int k = 0; k < vc::kModels; ++k) {
    const uint32_t placement = data_of(rdram, element_at(rdram, panel, vc::kFirstModelElement + k));
    // The record begins with one word per model. Word k lies at record + 4 * k, and its low 16
    // bits become the type in the placement that model element k points to.
    wr16(rdram, placement + vc::kPlacementType, static_cast<uint16_t>(rd32(rdram, record + 4 * static_cast<uint32_t>(k))));
  }
  wr32(rdram, element_at(rdram, panel, vc::kNameElement) + el::kData, rd32(rdram, choice(entry) + vc::kChoiceName));
  // The two image addresses are kept per seat, four bytes apart, so seat 2 uses the word at offset
  // 8 of each table. A code without an image stores 0.
  wr32(rdram, vc::kImagesA + 4 * s, call(rdram, ctx, kCodeImage, {rd32(rdram, record + vc::kRecordImageA)}));
  wr32(rdram, vc::kImagesB + 4 * s, call(rdram, ctx, kCodeImage, {rd32(rdram, record + vc::kRecordImageB)}));
}

void drawChoiceBadge(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cursor_word = arg(ctx, 0), panel = arg(ctx, 1), e = arg(ctx, 2);
  const int seat = seat_of(panel);
  if (seat < 0) return;
  Frame frame(rdram, ctx, 0x28);
  // Drawing goes through a private copy of the cursor, and the caller's word is updated at the
  // very end.
  const uint32_t cursor = frame(0x20);  // the cursor while drawing
  wr32(rdram, cursor, rd32(rdram, cursor_word));
  const int8_t entry = entry_of(rdram, static_cast<uint32_t>(seat));
  const uint32_t k = record_number(rdram, entry);
  // Records 0 to 3 have a badge behind the icon; for higher numbers the icon is drawn alone.
  if (k < 4) {
    call(rdram, ctx, callee::kSet2DRenderMode, {cursor, vc::kBadgeRenderMode});
    // The cursor is read again because setting the render mode may have moved it. The colour
    // command takes two words, hence the advance by 8.
    const uint32_t dl = rd32(rdram, cursor);
    wr32(rdram, dl, vc::kSetPrimColour);
    wr32(rdram, dl + 4, vc::kBadgeColours[k]);
    wr32(rdram, cursor, dl + 8);
    draw_centred(rdram, ctx, cursor, panel, e, vc::kBadgeImage, k == 0 ? vc::kFirstBadgeScale : vc::kBadgeScale);
  }
  call(rdram, ctx, callee::kSet2DRenderMode, {cursor, vc::kIconRenderMode});
  draw_centred(rdram, ctx, cursor, panel, e, rd32(rdram, choice(entry) + vc::kChoiceIcon), vc::kIconScale);
  // Without this write the caller would go on at its old position and overwrite the commands just
  // added.
  wr32(rdram, cursor_word, rd32(rdram, cursor));
}

void nextVehicleChoice(uint8_t* rdram, quorl_context* ctx) { step_choice(rdram, ctx, true); }
void previousVehicleChoice(uint8_t* rdram, quorl_context* ctx) { step_choice(rdram, ctx, false); }

void openVehiclePanels(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t window = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x28);
  // Confirming a panel counts down and taking it back counts up, so the count starts at the number
  // of players.
  wr16(rdram, vc::kPanelsPending, static_cast<uint16_t>(static_cast<int8_t>(rd8(rdram, ms::kPlayerCount))));
  for (uint32_t s = 0; s < ms::kSeats; ++s) {
    const uint32_t panel = vc::kPanels[s];
    // Every seat is filled and given its vehicle record, including the seats whose panel is not
    // opened below.
    call(rdram, ctx, kFillVehiclePanel, {panel, s});
    wr32(rdram, seat_word(ms::kSeatVehicle, s), record_number(rdram, entry_of(rdram, s)));
    const uint32_t type = rd32(rdram, seat_word(ms::kSeatType, s));
    if (type == teams::kHuman) {
      set_name_style(rdram, panel, vc::kActive);
      // A human's panel listens to the player with the seat's own number.
      wr16(rdram, panel + window_def::kPlayer, static_cast<uint16_t>(s));
      call(rdram, ctx, kOpenWindow, {panel, window, open_mode::kKeepParentShown});
    } else if (type == teams::kComputer) {
      set_name_style(rdram, panel, vc::kConfirmed);
      // A computer's panel opens as already confirmed and without a handler. Its player number is
      // 0, so passVehicleControl can find it and hand it to player 0.
      wr16(rdram, panel + window_def::kPlayer, 0);
      call(rdram, ctx, kOpenWindow, {panel, window, open_mode::kWithoutHandler});
    } else {
      // 0xFF matches no seat, which keeps an unused panel out of the search for player 0's panels.
      wr16(rdram, panel + window_def::kPlayer, 0xFF);
    }
  }
  call(rdram, ctx, kShowVehicleColours);
  set_v0(ctx, 1);
}

void showChoiceDetails(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t panel = arg(ctx, 0);
  if (first_element(rdram, panel) == 0) {
    set_v0(ctx, 1);
    return;
  }
  // Gives the eleven elements from the badge on their visible kinds again, after hideChoiceDetails
  // blanked them.
  for (int k = 0; k < 11; ++k) wr8(rdram, element_at(rdram, panel, vc::kBadgeElement + k) + el::kKind, vc::kShownKinds[k]);
  set_v0(ctx, element_kind::kImageVariableCentred);
}

void hideChoiceDetails(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t panel = arg(ctx, 0);
  if (first_element(rdram, panel) == 0) {
    set_v0(ctx, element_kind::kCallback);
    return;
  }
  // The badge element stays a callback while the details are hidden; the elements from the stage
  // up to and including 13 become empty.
  wr8(rdram, element_at(rdram, panel, vc::kBadgeElement) + el::kKind, element_kind::kCallback);
  for (int k = vc::kStageElement; k <= 13; ++k) wr8(rdram, element_at(rdram, panel, k) + el::kKind, element_kind::kNothing);
  set_v0(ctx, element_kind::kNothing);
}

void spinChoiceCarousel(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t panel = arg(ctx, 0), stage = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x28);
  const int seat = seat_of(panel);
  // Each seat has a 16-bit angle of its own. A window that is no vehicle panel shares the fourth
  // seat's angle.
  const uint32_t angle_word = vc::kStageAngles + 2 * static_cast<uint32_t>(seat < 0 ? 3 : seat);
  const uint16_t a = rd16(rdram, angle_word);
  const float radius = rdf(rdram, vc::kStageRadius);
  const float depth_a = rdf(rdram, vc::kStageDepthA), depth_b = rdf(rdram, vc::kStageDepthB);
  for (uint32_t k = 0; k < static_cast<uint32_t>(vc::kModels); ++k) {
    // The models' elements start two records after the stage element and follow one another.
    const uint32_t placement = data_of(rdram, stage + el::kBytes * (2 + k));
    // The sum is cut to 16 bits so that the angle wraps: 0xF000 + 0x2000 becomes 0x1000.
    const uint32_t t = static_cast<uint16_t>(a + k * vc::kModelSpacing);
    wrf(rdram, placement + vc::kPlacementX, radius * call_float(rdram, ctx, callee::kSinAngle16, {t}));
    const float c = call_float(rdram, ctx, callee::kCosAngle16, {t});
    // The depths are added one after the other; adding them together first could round differently
    // in float.
    wrf(rdram, placement + vc::kPlacementZ, (radius * c + depth_a) + depth_b);
  }
  // Scaling by the frame time keeps the turning speed independent of the frame rate. The new angle
  // takes effect with the next call, since the models are already placed.
  const float turn = rdf(rdram, kFrameDelta) * rdf(rdram, vc::kStageSpinRate);
  const uint32_t step = trunc_unsigned(turn, rdf(rdram, vc::kStageSpinSplit));
  wr16(rdram, angle_word, static_cast<uint16_t>(rd16(rdram, angle_word) + step));
  set_v0(ctx, 0);
}

void unconfirmVehicle(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t panel = arg(ctx, 0);
  set_input(rdram, panel, vc::kChoosingMasks, vc::kChoosingHandlers);
  set_name_style(rdram, panel, vc::kActive);
  // Undoes confirmVehicle step by step: choosing input, active style, and one more panel to wait
  // for.
  add_pending(rdram, kVehicles, 1);
  set_v0(ctx, 0);
}

void confirmVehicle(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t panel = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  // With L the press moves control to another panel instead, and neither this panel's input nor
  // the pending count changes.
  if ((pressed_buttons(rdram, ctx, panel) & teams::kButtonL) == 0) {
    set_input(rdram, panel, vc::kConfirmedMasks, vc::kConfirmedHandlers);
    add_pending(rdram, kVehicles, -1);
    set_name_style(rdram, panel, vc::kConfirmed);
  } else {
    call(rdram, ctx, kPassVehicleControl, {panel});
  }
  set_v0(ctx, 0);
}

void passVehicleControl(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t panel = arg(ctx, 0);
  const int seat = seat_of(panel);
  if (seat < 0 || player_of(rdram, panel) != 0) return;
  uint32_t found = 0;
  for (int k = 1; k <= 3 && found == 0; ++k) {
    // The search goes round from the next seat: seat 2 tries 3, 0 and 1. The first other panel
    // that belongs to player 0 wins.
    const uint32_t other = vc::kPanels[(seat + k) % 4];
    if (player_of(rdram, other) == 0) found = other;
  }
  if (found == 0) return;
  Frame frame(rdram, ctx, 0x20);
  // The old panel is suspended before the new one resumes, so player 0 does not drive two panels
  // at once.
  set_name_style(rdram, panel, vc::kConfirmed);
  call(rdram, ctx, kSuspendWindow, {panel});
  set_name_style(rdram, found, vc::kActive);
  call(rdram, ctx, kResumeWindow, {found});
}

void awaitVehiclesReady(uint8_t* rdram, quorl_context* ctx) { await_ready(rdram, ctx, kVehicles); }
void openVehicleNotReadyOverlay(uint8_t* rdram, quorl_context* ctx) { open_not_ready(rdram, ctx, kVehicles); }
void resumeVehiclePanels(uint8_t* rdram, quorl_context* ctx) { resume(rdram, ctx, kVehicles); }

void signalVehicleBack(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t window = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  wr16(rdram, kMenuSignalB, 1);
  // The seats' panels were opened with this window as their parent, so closing its children takes
  // them down with it.
  call(rdram, ctx, kCloseChildWindows, {window});
  set_v0(ctx, 0);
}

}  // namespace game::frontend
