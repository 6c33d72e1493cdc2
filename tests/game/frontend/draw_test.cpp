// Window drawing: the commands of synthetic windows (set-up calls, palette colours by style, fills,
// text placement, fonts, images, value fields), the walk over the stack with hidden windows and
// sub-windows, the alternating buffers, the 3-D elements, the guards against full buffers and
// stale matrix buffers; the frame steps with their set-up and the window clock; and the real
// callers in the game's frame step and mode set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "game/boot/boot.h"
#include "game/hooks.h"
#include "tests/game/frontend/window_fixture.h"

namespace wintest {
namespace {
namespace draw_test {

using namespace game::frontend;
namespace ds = draw_state;
namespace k = element_kind;
using Words = std::vector<DlCommand>;
using gametest::names;
using gametest::Seen;

// Indexed by render mode. The expected lists ask for mode 1 or 2 by image type, 2 for text, 3 for
// fills and 4 for the mode-4 kinds. Entry 0 only keeps the index equal to the mode number.
constexpr uint32_t kModeList[5] = {0, 0x80114558, 0x801145B0, 0x80114520, 0x80114610};
constexpr DlCommand kWindowStart{dl::kCall, dl::kWindowSetup};
constexpr DlCommand mode(int m) { return {dl::kCall, kModeList[m]}; }
constexpr DlCommand colour(uint32_t rgba) { return {dl::kPrimColour, rgba}; }
// Float arguments reach the recorders as raw words, so expected floats are turned into their bit
// pattern and compared exactly.
uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
// Turns a signed coordinate into a register word: -7 becomes 0xFFFFFFF9.
uint32_t s32(int32_t v) { return static_cast<uint32_t>(v); }

// All six values differ, so a colour taken from the wrong index shows up in the expected list.
// SetUp copies kPaletteEntries of them, so the table must be at least that long.
constexpr uint32_t kPalette[6] = {0x10101010, 0x20202020, 0x30303030, 0x40404040, 0x50505050, 0x60606060};

// A test builds element data in scratch memory, places a window with window(), opens it, runs
// frame() and reads the written commands back with drawn(). The text, width and overlay routines
// are replaced by recorders, so their arguments are checked instead of any output of theirs.
class Draw : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    buffers = place_draw_buffers();
    overlay = &fake(callee::kAppendOverlayDisplayListCall, "appendOverlayDisplayListCall");
    text = &fake(callee::kDrawText, "drawText");
    width = &fake(callee::kMeasureTextWidth, "measureTextWidth");
    // The first test expects this 1.0 as the scale handed to drawText when no text style element
    // came before the text.
    K(kWindowTextScale, 1.0f);
    palette = scratch(4 * kPaletteEntries);
    for (uint32_t i = 0; i < kPaletteEntries; ++i) mem.write_u32(palette + 4 * i, kPalette[i]);
  }
  // The extra byte is room for the terminating zero. The loop stops before it and leaves that byte
  // as scratch() supplied it.
  uint32_t text_data(const char* s) {
    const uint32_t a = scratch(static_cast<uint32_t>(std::strlen(s)) + 1);
    for (size_t i = 0; s[i] != 0; ++i) mem.write_u8(a + static_cast<uint32_t>(i), static_cast<uint8_t>(s[i]));
    return a;
  }
  // Builds a fill record: width and height as two halfwords, then the RGBA colour at its own
  // offset.
  uint32_t fill(uint16_t w, uint16_t h, uint32_t rgba) {
    const uint32_t f = scratch(8);
    halves(f, {w, h});
    mem.write_u32(f + fill_rect::kColour, rgba);
    return f;
  }
  // All windows made here share the fixture's palette. The hide argument is the address of a
  // halfword that hides the window while it is set; 0 gives the window no such halfword.
  uint32_t window(std::vector<ElementSpec> elements, int16_t x = 0, int16_t y = 0, uint32_t hide = 0) {
    return place_window({.elements = std::move(elements), .x = x, .y = y, .hide = hide, .palette = palette});
  }
  void frame() { run(kDrawWindows); }
  // What the frame that used buffer n wrote.
  Words drawn(int n = 0) const { return commands(buffers.display_lists[n]); }

  // Tests that place smaller buffers must assign them here as well, because drawn() looks up its
  // addresses in this member.
  DrawBuffers buffers{};
  uint32_t palette = 0;
  // Called with the address of the finished list, so its call count also tells how many frames had
  // a buffer to draw into.
  Recorder* overlay = nullptr;
  Recorder* text = nullptr;
  Recorder* width = nullptr;
};

// The palette picks that the expected list pins down are 0x10 to entry 0, 0x90 to entry 1, 1 to
// entry 2, 3 to entry 4 and 0x80 to entry 5. Style 0, the default of the first fill, emits no
// palette colour at all.
TEST_F(Draw, StylesPickPaletteColoursOnlyWhenTheyChangeAndFillsAreClipped) {
  const uint32_t ab = text_data("AB");
  // Element positions are relative to the window at (10, 20): the first text at (3, 4) is drawn at
  // (13, 24), and the first fill starts at x = 10 - 15 = -5.
  open(window({{.kind = k::kText, .style = 0x10, .x = 3, .y = 4, .data = ab},
               {.kind = k::kText, .style = 0x10, .data = ab},
               {.kind = k::kFillRect, .x = -15, .y = 4, .data = fill(20, 10, 0x11223344)},  // at x = -5
               {.kind = k::kText, .style = 0x10, .data = ab},
               {.kind = k::kText, .style = 0x90, .data = ab},
               {.kind = k::kNothing, .style = 0x80},
               {.kind = k::kNothing, .style = 1},
               {.kind = k::kFillRect, .style = 3, .data = fill(8, 8, 0x99999900)},  // alpha 0: nothing
               {.kind = k::kNothing, .style = 3}},
              10, 20));
  frame();
  // The fill command holds the lower right corner in its first word and the upper left in its
  // second. The rectangle runs from x = -5 to 15 and from y = 24 to 34, and its left edge is
  // clipped to 0. The last colour appears twice because even the transparent fill, which writes no
  // command of its own, makes the drawing forget the current colour.
  EXPECT_EQ(drawn(), (Words{kWindowStart,
                            colour(kPalette[0]), mode(2),  // two texts of style 0x10: one colour
                            mode(3), colour(0x11223344), {dl::kFill | 15 << 14 | 34 << 2, 0 << 14 | 24 << 2},
                            colour(kPalette[0]), mode(2),  // the fill made it forget the colour
                            colour(kPalette[1]), colour(kPalette[5]), colour(kPalette[2]),
                            colour(kPalette[4]), colour(kPalette[4])}));
  const Seen first = text->calls()[0];
  EXPECT_EQ(first.a[0], ds::kCursor);
  EXPECT_EQ(first.a[1], ab);
  EXPECT_EQ(first.a[3], 13u);
  EXPECT_EQ(first.stack[0], 24u);
  EXPECT_EQ(first.stack[1], bits(1.0f));
  EXPECT_EQ(text->count(), 4u);
}

// One window per text kind, each led by a text style element, so that font, scales and pitch must
// carry over to the text element after it.
TEST_F(Draw, TextKindsAlignByTheMeasuredWidthInTheStyledFont) {
  width->returns(21);
  // The line height of font 2, in a table with 16 bytes per font. At y scale 0.5 the height of 15
  // becomes 7.5, half of that is 3.75, and the vertically centred text moves up by 3, from 40 to
  // 37.
  mem.write_u16(kFontLineHeights + 16 * 2, 15);
  const uint32_t style = scratch(12);
  // A negative font number selects the fixed pitch and stands for its bitwise complement, so -3
  // means font 2, -2 font 1 and -1 font 0.
  halves(style, {static_cast<uint16_t>(-3)});
  K(style + text_style::kScaleX, 2.0f);
  K(style + text_style::kScaleY, 0.5f);
  uint16_t pitch_seen = 0xAAAA;
  // The flag has to be sampled inside the fake, while the text is being drawn, because it is back
  // at 0 by the time frame() returns.
  text->does([&](uint8_t*, quorl_context*) { pitch_seen = mem.read_u16(kFixedPitchFlag); });
  struct Case {
    uint8_t kind;
    int16_t x, y;  // where the text is drawn for an element at (50, 40)
  };
  // With a measured width of 21, right-aligned text starts at 50 - 21 = 29 and centred text at 50
  // - 10 = 40, the half width being rounded down.
  for (const Case& c : {Case{k::kText, 50, 40}, Case{k::kTextRight, 29, 40}, Case{k::kTextCentred, 40, 40},
                        Case{k::kTextCentredXY, 40, 37}}) {
    SCOPED_TRACE(c.kind);
    // Takes the previous case's window off the stack; otherwise it would be drawn again in this
    // frame.
    run(kResetWindows);
    gametest::calls().clear();
    const uint32_t s = text_data("XYZ");
    open(window({{.kind = k::kTextStyle, .data = style}, {.kind = c.kind, .x = 50, .y = 40, .data = s}}));
    frame();
    const Seen t = text->last();
    EXPECT_EQ(t.a[1], s);
    EXPECT_EQ(t.a[2], 2u);  // font -3 is font 2 with the fixed pitch
    EXPECT_EQ(static_cast<int16_t>(t.a[3]), c.x);
    EXPECT_EQ(static_cast<int16_t>(t.stack[0]), c.y);
    EXPECT_EQ(t.stack[1], bits(2.0f));
    EXPECT_EQ(t.stack[2], bits(0.5f));
    EXPECT_EQ(pitch_seen, 1u);
    EXPECT_EQ(mem.read_u16(kFixedPitchFlag), 0u);  // cleared after the window
    if (c.kind != k::kText) {
      EXPECT_EQ(width->last().a[0], s);
      // The x scale goes into the measuring call, so the width it returns is used as it is and not
      // scaled a second time.
      EXPECT_EQ(width->last().a[2], bits(2.0f));
    }
  }
}

TEST_F(Draw, HiddenWindowsDrawNothingButTheirSubWindowsDo) {
  const uint32_t hide = scratch(4);
  mem.write_u16(hide, 1);
  // The data words are only marks. A display list element copies its word into a call command, so
  // each mark in the output names the window that wrote it.
  auto marked = [&](uint32_t m, uint32_t hide_word = 0) {
    return window({{.kind = k::kDisplayList, .data = m}}, 0, 0, hide_word);
  };
  const uint32_t a = marked(0xA), b = marked(0xB, hide), c = marked(0xC), d = marked(0xD), e = marked(0xE);
  open(a);
  // The parent stays shown in this mode, so b is missing from the output only because of its hide
  // halfword. Its child c is drawn all the same.
  open(b, a, open_mode::kKeepParentShown);
  open(c, b, open_mode::kKeepParentShown);
  open(d);
  open(e, d, open_mode::kHideParent);  // d is no longer shown
  frame();
  // The windows come out in the order a, c, e. A window that is not shown leaves no trace, not
  // even its set-up call.
  EXPECT_EQ(drawn(), (Words{kWindowStart, {dl::kCall, 0xA}, kWindowStart, {dl::kCall, 0xC}, kWindowStart,
                            {dl::kCall, 0xE}}));
}

TEST_F(Draw, FramesAlternateBuffersEndAtTheCursorAndCallTheBufferOnce) {
  open(window({{.kind = k::kDisplayList, .data = 0x80345678}}));
  // The third pass goes back to buffer 0, which shows that a used buffer is written again from its
  // start.
  for (int n : {0, 1, 0}) {
    SCOPED_TRACE(n);
    const uint32_t list = buffers.display_lists[n];
    // Spoils the place of the end command. Without this the third pass would find the end that the
    // first pass left there and could not tell whether a new one was written.
    mem.write_u32(list + 16, 0x12345678);
    frame();
    EXPECT_EQ(drawn(n), (Words{kWindowStart, {dl::kCall, 0x80345678}}));
    // Two commands of 8 bytes each were written, so the cursor stands 16 bytes into the list.
    EXPECT_EQ(mem.read_u32(ds::kCursor), list + 16);  // the end command is not counted
    EXPECT_EQ(mem.read_u32(list + 16), dl::kEnd);
    EXPECT_EQ(mem.read_u32(list + 20), 0u);
    // The window has no 3-D elements, so no matrix is taken and the cursor stays at the start of
    // this frame's matrix buffer.
    EXPECT_EQ(mem.read_u32(ds::kMatrixCursor), buffers.matrices[n]);
    EXPECT_EQ(overlay->last().a[0], list);
    EXPECT_EQ(mem.read_u16(kBufferParity), 1 - n);
  }
  EXPECT_EQ(overlay->count(), 3u);
}

TEST_F(Draw, ImagesTakeTheirModeAndPlacementByKind) {
  Recorder& image = fake(callee::kDrawImage, "drawImage");
  Recorder& ext = fake(callee::kDrawImageExt, "drawImageExt");
  Recorder& anim = fake(callee::kDrawAnimationFrame, "drawAnimationFrame");
  // Only the type byte and the size are filled in. The type selects the mode: the expected lists
  // show mode 1 for type 0 and mode 2 for type 3.
  auto asset = [&](uint8_t type, uint16_t w, uint16_t h) {
    const uint32_t a = scratch(28);
    mem.write_u8(a, type);
    halves(a + image_record::kWidth, {w, h});
    return a;
  };
  // The odd sizes show the rounding: centring 21 by 11 at (100, 50) gives 100 - 10 = 90 and 50 - 5
  // = 45.
  const uint32_t rgba = asset(0, 21, 11), indexed = asset(3, 8, 8);
  // A variable image goes through one more pointer: the element's data is the address of a word
  // that holds the image's address.
  const uint32_t variable = scratch(4);
  mem.write_u32(variable, rgba);
  const uint32_t sub = scratch(12);
  mem.write_u32(sub, indexed);
  // The four halfwords are signed: -1 must reach the drawing routine widened to 0xFFFFFFFF.
  halves(sub + sub_image::kLeft, {1, 2, 7, static_cast<uint16_t>(-1)});
  const uint32_t frames = scratch(8);
  words(frames, {rgba, indexed});
  // Frame 1 picks the type 3 image from the two in the table, so the expected mode is 2. Had frame
  // 0 been used, the mode would be 1.
  const uint32_t animated = place_animated_image({.frame = 1});
  mem.write_u32(animated + animated_image::kImages, frames);
  struct Case {
    uint8_t kind;
    uint32_t data;
    Recorder* routine;
    int mode;
    int16_t x, y;  // for an element at (100, 50)
  };
  for (const Case& c : {Case{k::kImage, rgba, &image, 1, 100, 50}, Case{k::kImage, indexed, &image, 2, 100, 50},
                        Case{k::kImageCentred, rgba, &image, 1, 90, 50},
                        Case{k::kImageCentredXY, rgba, &image, 1, 90, 45},
                        Case{k::kImageVariable, variable, &image, 1, 100, 50},
                        Case{k::kImageVariableCentred, variable, &image, 1, 90, 50},
                        Case{k::kImageMode4, indexed, &image, 4, 100, 50}, Case{k::kSubImage, sub, &ext, 2, 100, 50},
                        Case{k::kSubImageMode4, sub, &ext, 4, 100, 50},
                        Case{k::kAnimatedImage, animated, &anim, 2, 100, 50}}) {
    SCOPED_TRACE(c.kind);
    run(kResetWindows);
    gametest::calls().clear();
    open(window({{.kind = c.kind, .x = 100, .y = 50, .data = c.data}}));
    frame();
    EXPECT_EQ(drawn(), (Words{kWindowStart, mode(c.mode)}));
    ASSERT_EQ(c.routine->count(), 1u);
    const Seen s = c.routine->last();
    EXPECT_EQ(static_cast<int16_t>(s.a[2]), c.x);
    EXPECT_EQ(static_cast<int16_t>(s.a[3]), c.y);
    EXPECT_EQ(s.stack[0], bits(1.0f));
    if (c.routine == &ext) {
      EXPECT_EQ(s.a[1], indexed);
      EXPECT_EQ((std::vector<uint32_t>(s.stack + 2, s.stack + 6)), (std::vector<uint32_t>{1, 2, 7, 0xFFFFFFFF}));
    } else if (c.routine == &anim) {
      // The animation routine is given the animation record itself, although the mode was chosen
      // from the image of its current frame.
      EXPECT_EQ(s.a[1], animated);
    } else {
      // For the variable kinds the routine must receive the image found behind the variable and
      // not the variable's address.
      EXPECT_EQ(s.a[1], c.kind == k::kImageVariable || c.kind == k::kImageVariableCentred ? rgba : c.data);
    }
  }
  // No image behind a variable, or none at all: nothing drawn, not even the mode.
  run(kResetWindows);
  mem.write_u32(variable, 0);
  open(window({{.kind = k::kImageVariable, .data = variable}, {.kind = k::kImage}}));
  frame();
  EXPECT_EQ(drawn(), (Words{kWindowStart}));
}

TEST_F(Draw, ValueFieldsReadTheirValueByTypeAndPickTheNumberRoutine) {
  Recorder& decimal = fake(callee::kDrawNumber, "drawNumber");
  Recorder& hex = fake(callee::kDrawHexNumber, "drawHexNumber");
  // The routine is run on its own, outside a window frame, so the test has to provide the cursor.
  mem.write_u32(ds::kCursor, buffers.display_lists[0]);
  const uint32_t value = scratch(4);
  // Four different bytes, so each width and sign gives its own result. The narrow types read from
  // the start of the word: the halfword is 0xFEDC and the byte 0xFE.
  mem.write_u32(value, 0xFEDCBA98);
  struct Case {
    uint16_t format;
    Recorder* routine;
    uint32_t drawn;
  };
  // The top bit of the format selects the hexadecimal routine. The hex digit above the low one
  // gives the type: 0 and 1 read the word, 2 a signed and 3 an unsigned halfword, 4 a signed and 5
  // an unsigned byte. So 0x0022 widens 0xFEDC to 0xFFFFFEDC, while 0x0030 leaves it as 0xFEDC.
  for (const Case& c : {Case{0x8001, &hex, 0xFEDCBA98}, Case{0x0022, &decimal, 0xFFFFFEDC},
                        Case{0x0030, &decimal, 0xFEDC}, Case{0x0041, &decimal, 0xFFFFFFFE},
                        Case{0x0052, &decimal, 0xFE}, Case{0x0010, &decimal, 0xFEDCBA98}}) {
    SCOPED_TRACE(c.format);
    const uint32_t field = scratch(8);
    mem.write_u32(field, value);
    halves(field + value_field::kFormat, {c.format});
    run(kDrawValueField, {field, s32(-7), 9});
    const Seen s = c.routine->last();
    EXPECT_EQ(s.a[0], ds::kCursor);
    EXPECT_EQ(s.a[1], c.drawn);
    EXPECT_EQ(static_cast<int16_t>(s.a[3]), -7);
    EXPECT_EQ(s.stack[0], 9u);
    // The two low bits of the format are passed on to the number routine unchanged.
    EXPECT_EQ(s.stack[3], c.format & 3u);
  }
  EXPECT_EQ(hex.count() + decimal.count(), 6u);
  // A field whose value address is null is skipped, so the total number of calls stays at six.
  const uint32_t none = scratch(8);
  run(kDrawValueField, {none, 0, 0});
  EXPECT_EQ(hex.count() + decimal.count(), 6u);
}

TEST_F(Draw, PaintersDrawOneRecordAtTheirPositionWithTheCurrentState) {
  Recorder& image = fake(callee::kDrawImage, "drawImage");
  const uint32_t list = buffers.display_lists[0];
  mem.write_u32(ds::kCursor, list);
  // Painters compare the mode they need with this stored one and write a mode call only when it
  // differs.
  mem.write_u16(ds::kRenderMode, 3);
  const uint32_t style = scratch(12);
  // The order matters: the loop ends with font 3 and the pitch flag cleared, and the text drawn
  // further down must use that font.
  for (const int16_t f : {int16_t{-2}, int16_t{3}}) {
    halves(style, {static_cast<uint16_t>(f)});
    EXPECT_EQ(run(kSetTextStyle, {style}), f < 0 ? 1u : 3u);
    EXPECT_EQ(mem.read_u16(ds::kFont), f < 0 ? 1u : 3u);
    EXPECT_EQ(mem.read_u16(kFixedPitchFlag), f < 0 ? 1u : 0u);
  }
  run(kDrawFilledRect, {fill(2, 3, 0x0A0B0C0D), 7, 8});  // mode 3 is already set
  run(kDrawImageAt, {0, s32(-4), 5});                       // no image: mode 0, drawn all the same
  const uint32_t block = scratch(8);
  run(kDrawTextBlock, {block, 0, 0});                       // no text
  run(kDrawTextAt, {text_data("A"), 20, 30});
  const uint32_t rgba = scratch(4);
  mem.write_u32(rgba, 0x01020304);
  run(kSetPrimColourFromRecord, {rgba});
  // The fill covers (7, 8) to (7 + 2, 8 + 3) = (9, 11). The image without a record leaves mode 0
  // behind, so the text after it has to set mode 2 again. No frame step ran to write an end
  // command, so just four commands are read.
  EXPECT_EQ(commands(list, 4), (Words{colour(0x0A0B0C0D), {dl::kFill | 9 << 14 | 11 << 2, 7 << 14 | 8 << 2}, mode(2),
                                      colour(0x01020304)}));
  EXPECT_EQ(mem.read_u32(ds::kCursor), list + 32);
  ASSERT_EQ(image.count(), 1u);
  EXPECT_EQ(image.last().a[1], 0u);
  EXPECT_EQ(static_cast<int16_t>(image.last().a[2]), -4);
  EXPECT_EQ(text->count(), 1u);
  EXPECT_EQ(text->last().a[3], 20u);
  EXPECT_EQ(text->last().a[2], 3u);  // the font set before
}

TEST_F(Draw, ViewAndModelElementsTakeMatricesAndCallTheirParts) {
  // The projection doubles, the view moves x by 3: their product in that order moves x by 6.
  auto identity_times = [this](uint32_t m, float scale) {
    for (uint32_t i = 0; i < 16; ++i) K(m + 4 * i, i % 5 == 0 ? (i == 15 ? 1.0f : scale) : 0.0f);
  };
  fake(callee::kPerspectiveMatrixF, "perspectiveMatrixF").does([=, this](uint8_t*, quorl_context* ctx) {
    identity_times(quorl::arg_u32(ctx, quorl::r_a0), 2.0f);
    // The second argument points to the perspective normalisation halfword, which must turn up
    // unchanged in the list's first command after the window set-up.
    mem.write_u16(quorl::arg_u32(ctx, quorl::r_a1), 0x1234);
  });
  Recorder& look = fake(callee::kLookAtMatrixF, "lookAtMatrixF").does([=, this](uint8_t*, quorl_context* ctx) {
    identity_times(quorl::arg_u32(ctx, quorl::r_a0), 1.0f);
    // Element 12 is the x translation. Multiplied as view times projection it becomes 3 * 2 = 6;
    // in the other order it would stay 3, so the result tells the two apart.
    K(quorl::arg_u32(ctx, quorl::r_a0) + 4 * 12, 3.0f);
  });
  K(kViewNear, 10.0f);
  K(kViewFar, 5000.0f);
  K(kViewScale, 1.0f);
  const uint32_t camera = scratch(24);
  // The values 1 to 6 are the eye and the target as the look-at routine receives them, followed
  // there by the up vector (0, 1, 0).
  for (uint32_t i = 0; i < 6; ++i) K(camera + 4 * i, static_cast<float>(i + 1));
  // The middle of the three parts has no display list. It still gets its part set-up call, but no
  // call of a list follows.
  place_unit_model(3, 40, {0x80401000, 0, 0x80403000});
  mem.write_u32(callee::kUnitTypes + callee::kUnitTypeBytes * 4 + kUnitTypeWindowModel, 41);
  mem.write_u32(callee::kModelSlotTable + 4 * 41, 0xFFFFFFFF);
  auto placement = [&](uint16_t type) {
    const uint32_t m = scratch(16);
    K(m, 1.0f);
    halves(m + model_placement::kYaw, {0x4000, type});
    return m;
  };
  open(window({{.kind = k::kView, .data = camera},
               {.kind = k::kModel, .data = placement(3)},
               {.kind = k::kModel, .data = placement(4)},     // slot -1
               {.kind = k::kModel, .data = placement(5)}}));  // slot 0
  frame();
  // Matrix commands carry the address without its top bit, while the cursor keeps the full
  // address.
  const uint32_t m = buffers.matrices[0] & 0x7FFFFFFF;
  // The view takes the first matrix, and each model the next one, 64 bytes further on. The models
  // in slot -1 and slot 0 still load their matrix but draw no parts.
  EXPECT_EQ(drawn(), (Words{kWindowStart,
                            {dl::kPerspNorm, 0x1234}, {dl::kLoadProjection, m}, {dl::kLightCount, 0x18},
                            {dl::kLight1, 0x80116850}, {dl::kLight2, 0x80116848},
                            {dl::kLoadModelView, m + 64},
                            {dl::kCall, dl::kPartSetup}, {dl::kCall, 0x80401000}, {dl::kCall, dl::kPartSetup},
                            {dl::kCall, dl::kPartSetup}, {dl::kCall, 0x80403000},
                            {dl::kLoadModelView, m + 128}, {dl::kLoadModelView, m + 192}}));
  // Four matrices of 64 bytes were taken: one by the view and three by the models.
  EXPECT_EQ(mem.read_u32(ds::kMatrixCursor), buffers.matrices[0] + 256);
  const Seen v = look.last();
  EXPECT_EQ((std::vector<uint32_t>{v.a[1], v.a[2], v.a[3]}), (std::vector<uint32_t>{bits(1), bits(2), bits(3)}));
  EXPECT_EQ((std::vector<uint32_t>(v.stack, v.stack + 6)),
            (std::vector<uint32_t>{bits(4), bits(5), bits(6), 0, bits(1.0f), 0}));
  // The integer halves of element (3, 0): the view's x move, then the model's x position.
  EXPECT_EQ(mem.read_u16(buffers.matrices[0] + 2 * 12), 6u);
  EXPECT_EQ(mem.read_u16(buffers.matrices[0] + 64 + 2 * 12), 1u);

  // Matrix buffers with room for two: the third model ends the frame.
  run(kResetWindows);
  // With no view in the window, both matrices go to models. The third model finds none left, and
  // its load command must not appear.
  buffers = place_draw_buffers(kFrontEndDisplayListBytes, 2 * kFixedMatrixBytes);
  open(window({{.kind = k::kModel, .data = placement(4)},
               {.kind = k::kModel, .data = placement(4)},
               {.kind = k::kModel, .data = placement(4)}}));
  frame();
  const uint32_t m2 = buffers.matrices[0] & 0x7FFFFFFF;
  EXPECT_EQ(drawn(), (Words{kWindowStart, {dl::kLoadModelView, m2}, {dl::kLoadModelView, m2 + 64}}));
}

// A 64-byte buffer holds eight commands. The first window writes seven, 56 bytes, and the end
// takes the last 8. Neither its last element nor the second window may add anything.
TEST_F(Draw, AnElementThatMayNotFitEndsTheFrameBeforeItWithRoomForTheEnd) {
  fake(callee::kResetGameHud, "resetGameHud");
  run(callee::kGameArenaReset);
  const uint32_t style = scratch(12);
  halves(style, {static_cast<uint16_t>(-1)});
  const uint32_t rect = fill(4, 4, 0x112233FF);
  const Native callback = native("callback");
  // In 0xF6010010 the lower right corner is (4, 4): 4 << 14 is 0x10000 and 4 << 2 is 0x10.
  const Words first = {kWindowStart,      mode(3), colour(0x112233FF), {0xF6010010, 0}, colour(0x112233FF),
                       {0xF6010010, 0}, {dl::kCall, 0x80400000}};
  testing::internal::CaptureStderr();
  for (int setup = 0; setup < 2; ++setup) {
    SCOPED_TRACE(setup);
    run(kResetFrontEndForMode);
    // This has to follow the set-up, which installs display list buffers of its own and would
    // replace the small ones.
    buffers = place_draw_buffers(64);
    const uint32_t next = buffers.display_lists[1];
    open(window({{.kind = k::kTextStyle, .data = style},
                 {.kind = k::kFillRect, .data = rect},
                 {.kind = k::kFillRect, .data = rect},
                 {.kind = k::kDisplayList, .data = 0x80400000},     // fills the buffer but for the end
                 {.kind = k::kDisplayList, .data = 0x80400008}}));  // no room left
    open(window({{.kind = k::kDisplayList, .data = 0x80400010}}));
    // A mark at the start of the other buffer; it must survive the frame that fills the first one.
    mem.write_u32(next, 0xAAAAAAAA);
    frame();
    EXPECT_EQ(drawn(0), first);
    EXPECT_EQ(mem.read_u32(buffers.display_lists[0] + 56), dl::kEnd);
    EXPECT_EQ(mem.read_u32(next), 0xAAAAAAAAu);
    // The style with font -1 turned the fixed pitch on, and the flag must be cleared even though
    // the frame was cut short.
    EXPECT_EQ(mem.read_u16(kFixedPitchFlag), 0u);
    // The next frame starts again in the other buffer. A callback is allowed 4 KiB, which it lacks,
    // and nothing after it is drawn although it would fit.
    run(kResetWindows);
    // Steers the draw into buffer 1, the one that drawn(1) reads below.
    mem.write_u16(kBufferParity, 1);
    open(window({{.kind = k::kCallback, .data = callback.vram}, {.kind = k::kDisplayList, .data = 0x80400018}}));
    open(window({{.kind = k::kDisplayList, .data = 0x80400020}}));
    frame();
    EXPECT_EQ(drawn(1), (Words{kWindowStart}));
    EXPECT_EQ(callback.rec.count(), 0u);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  // Two frames are cut short in each of the two passes, four in all, yet only two lines are
  // logged: the report is given once and becomes possible again with the next set-up.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;  // once per set-up
}

TEST_F(Draw, WithoutBuffersNothingIsDrawnAndGameplayWindowsLeaveOutTheirThreeDElements) {
  fake(callee::kResetGameHud, "resetGameHud");
  open(window({{.kind = k::kDisplayList, .data = 0x80400000}}));
  // Without a buffer the frame skips its drawing and the overlay call, but the parity still moves
  // on from 0 to 1.
  words(ds::kDisplayLists, {0, 0});
  frame();
  EXPECT_EQ(overlay->count(), 0u);
  EXPECT_EQ(mem.read_u16(kBufferParity), 1u);

  const uint32_t camera = scratch(24), model = scratch(16);
  run(callee::kGameArenaReset);
  run(kResetFrontEndForMode);
  // The gameplay set-up allocates no matrix buffers, and their null addresses are what makes the
  // view and model elements drop out.
  EXPECT_EQ(mem.read_u32(ds::kMatrixBuffers), 0u);
  EXPECT_EQ(mem.read_u32(ds::kMatrixBuffers + 4), 0u);
  open(window({{.kind = k::kView, .data = camera}, {.kind = k::kModel, .data = model}}));
  frame();
  EXPECT_EQ(commands(mem.read_u32(ds::kDisplayLists)), (Words{kWindowStart}));
  // Called directly, the two 3-D painters must hold back as well: the cursor stays 8 bytes in,
  // just after the window set-up call.
  run(kSetupElementView, {camera});
  run(kDrawModelAt, {model});
  EXPECT_EQ(mem.read_u32(ds::kCursor), mem.read_u32(ds::kDisplayLists) + 8);
}

// ---- the frame steps and the clock ------------------------------------------------------------------

class FrameSteps : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ready = &fake_hook(game::yield_until_ready_hook, "yield_until_ready_hook");
    busy = &fake_hook(game::yield_while_busy_word_hook, "yield_while_busy_word_hook");
    overlay = &fake(callee::kAppendOverlayDisplayListCall, "appendOverlayDisplayListCall");
    poll = &fake(callee::kRequestControllerPoll, "requestControllerPoll");
    for (auto [vram, name] : {std::pair{callee::kOpenPakScreenSet, "openPakScreenSet"},
                              {callee::kOpenMenuScreenSet, "openMenuScreenSet"},
                              {callee::kOpenFinalRankingScreenSet, "openFinalRankingScreenSet"},
                              {callee::kOpenTitleScreenSet, "openTitleScreenSet"},
                              {callee::kResetGameHud, "resetGameHud"}}) {
      fake(vram, name);
    }
    // At this rate 781250 counts are 781250 * 1000000 / 46875000 = 16666.67 microseconds, which
    // the clock steps cut to 16666.
    mem.write_u64(kClockRate, 46875000);
    // Each clock step has its own factor and divisor. With 60 and one million, 16666 microseconds
    // give a delta just under 1, so it counts in sixtieths of a second.
    for (uint32_t a : {kFrontEndClockFactor, kHudClockFactor, kSpareClockFactor}) K(a, 60.0f);
    for (uint32_t a : {kFrontEndClockDivisor, kHudClockDivisor, kSpareClockDivisor}) K(a, 1e6f);
    mem.write_u32(kFramesInMode, 9);
    // Any count other than 0 means the state is already running. A test that wants the set-up must
    // write 0 here.
    mem.write_u32(kFramesInState, 9);
  }
  // The 64-bit write covers the high and the low word of the stored clock together.
  void clock_at(uint64_t t) { mem.write_u64(kFrontEndClockHigh, t); }

  Recorder* ready = nullptr;
  Recorder* busy = nullptr;
  Recorder* overlay = nullptr;
  Recorder* poll = nullptr;
};

TEST_F(FrameSteps, TheClockStepsGiveMicrosecondsTimesTheirOwnScale) {
  struct Case {
    const char* step;
    uint32_t vram, factor;
    int32_t state;
  };
  for (const Case& c : {Case{"frontEndFrame", kFrontEndFrame.vram, kFrontEndClockFactor, 0},
                        Case{"stepHudWindows", kStepHudWindows.vram, kHudClockFactor, 5},
                        Case{"updateFrameDelta", kUpdateFrameDelta, kSpareClockFactor, 3}}) {
    SCOPED_TRACE(c.step);
    mem.write_u32(kCurrentState, static_cast<uint32_t>(c.state));
    K(c.factor, 60.0f);
    clock_at(0x123400000000ull);
    set_time(0x123400000000ull + 781250);
    run(c.vram);
    EXPECT_EQ(mem.read_f32(kFrameDelta), (16666.0f * 60.0f) / 1e6f);
    // The step stores the time it read, so the next delta is measured from here. The second pass
    // therefore again covers 781250 counts, not twice that.
    EXPECT_EQ(mem.read_u64(kFrontEndClockHigh), 0x123400000000ull + 781250);
    K(c.factor, 30.0f);  // the step uses its own pair only
    set_time(0x123400000000ull + 2 * 781250);
    run(c.vram);
    EXPECT_EQ(mem.read_f32(kFrameDelta), (16666.0f * 30.0f) / 1e6f);
  }
  // A count of 2^63 or more is halved with its low bit kept, converted and doubled.
  Recorder& convert = fake(game::audio::kS64ToFloat);
  convert.returns_float(3.0f);
  // With a rate of 1 the division changes nothing, so the product of 10^19 reaches the conversion.
  // It is above 2^63, about 9.22 * 10^18, and would count as negative if taken as signed.
  mem.write_u64(kClockRate, 1);
  clock_at(0);
  set_time(10000000000000ull);  // x 10^6 = 10^19
  run(kUpdateFrameDelta);
  const uint64_t t = 10000000000000000000ull;
  const uint64_t halved = (t >> 1) | (t & 1);
  EXPECT_EQ(convert.last().a[0], static_cast<uint32_t>(halved >> 32));
  EXPECT_EQ(convert.last().a[1], static_cast<uint32_t>(halved));
  // The fake conversion returns 3, doubled to 6. The factor is still the 30 that the last case of
  // the loop left in the spare pair.
  EXPECT_EQ(mem.read_f32(kFrameDelta), (6.0f * 30.0f) / 1e6f);
}

TEST_F(FrameSteps, ANewStateRunsTheSetUpAndOpensItsScreenSet) {
  fake(callee::kGameArenaReset, "gameArenaReset");
  fake(game::scene::kClearSceneLights.vram, "clearSceneLights");
  // The four addresses are handed out in call order: two display lists, then two matrix buffers. A
  // case uses up all four, so the loop supplies them again each time.
  Recorder& alloc = fake(callee::kGameArenaAlloc, "gameArenaAlloc").returns({0x80300000, 0x80310000, 0x80320000, 0x80321000});
  struct Case {
    int32_t state;
    const char* opener;
  };
  // States 1, 2 and 8 have their own opener. States 0 and 5 both lead to the title screen set.
  for (const Case& c : {Case{1, "openPakScreenSet"}, Case{2, "openMenuScreenSet"}, Case{8, "openFinalRankingScreenSet"},
                        Case{0, "openTitleScreenSet"}, Case{5, "openTitleScreenSet"}}) {
    SCOPED_TRACE(c.state);
    gametest::calls().clear();
    alloc.returns({0x80300000, 0x80310000, 0x80320000, 0x80321000});
    // These two windows, the parity and the menu signal are leftovers of an earlier state that the
    // set-up has to clear.
    open(place_window({}));
    open(place_window({}));
    mem.write_u16(kBufferParity, 1);
    mem.write_u16(kMenuSignalA, 4);
    mem.write_u32(kCurrentState, static_cast<uint32_t>(c.state));
    mem.write_u32(kFramesInState, 0);  // a new state in the same mode
    set_time(0x777700000000ull);
    run(kFrontEndFrame);
    // The arena must be reset before the four allocations, and the buffers must exist before the
    // opener runs. Polling, drawing and the clock step then follow in the same frame, so a new
    // state is drawn at once.
    EXPECT_EQ(names(), (std::vector<std::string>{"yield_until_ready_hook", "osGetTime", "gameArenaReset",
                                                 "clearSceneLights", "gameArenaAlloc", "gameArenaAlloc", "gameArenaAlloc",
                                                 "gameArenaAlloc", c.opener, "yield_while_busy_word_hook",
                                                 "requestControllerPoll", "appendOverlayDisplayListCall", "osGetTime",
                                                 "compareS64", "s64ToFloat"}));
    std::vector<uint32_t> sizes;
    for (const Seen& s : alloc.calls()) sizes.push_back(s.a[0]);
    // 60000 bytes for each display list and 1920 for each matrix buffer, which is room for 30
    // matrices of 64 bytes.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{60000, 60000, 1920, 1920}));
    EXPECT_EQ(mem.read_u32(ds::kDisplayLists), 0x80300000u);
    EXPECT_EQ(mem.read_u32(ds::kDisplayLists + 4), 0x80310000u);
    EXPECT_EQ(mem.read_u32(ds::kMatrixBuffers), 0x80320000u);
    EXPECT_EQ(mem.read_u32(ds::kMatrixBuffers + 4), 0x80321000u);
    for (int s = 0; s < kWindowSlots; ++s) EXPECT_EQ(flags(s), 0) << "slot " << s;
    EXPECT_EQ(mem.read_u16(kMenuSignalA), 0u);
    EXPECT_EQ(mem.read_u16(kBufferParity), 1u);  // set to 0, then this frame's draw used buffer 0
    EXPECT_EQ(overlay->last().a[0], 0x80300000u);
    // The openers are fakes and open no windows, so the list consists of nothing but its end
    // command.
    EXPECT_EQ(mem.read_u32(0x80300000), dl::kEnd);
    EXPECT_EQ(mem.read_f32(kFrameDelta), 0.0f);  // measured from the clock the set-up started
  }
  // Later frames of the state only update, poll, draw and step the clock.
  gametest::calls().clear();
  mem.write_u32(kFramesInState, 1);
  const Native every_frame = native("every frame");
  open(place_window({.handlers = {.every_frame = every_frame.vram}}));
  // This first update does not call the every-frame handler: the list below has it just once,
  // after the busy wait of the frame step.
  run(kUpdateWindows);
  run(kFrontEndFrame);
  std::vector<std::string> n = names();
  // Controller reads are dropped from the list, so their number and place are not part of what is
  // checked.
  n.erase(std::remove(n.begin(), n.end(), "readController"), n.end());
  EXPECT_EQ(n, (std::vector<std::string>{"yield_while_busy_word_hook", "every frame", "requestControllerPoll",
                                         "appendOverlayDisplayListCall", "osGetTime", "compareS64", "s64ToFloat"}));
}

TEST_F(FrameSteps, TheGameplaySetUpTakesSmallerBuffersAndARefusedOneIsReported) {
  run(callee::kGameArenaReset);
  // Addresses left over from a front-end state. The gameplay set-up must set them to null, or 3-D
  // elements would write into memory the arena has since handed out again.
  words(ds::kMatrixBuffers, {0x80300000, 0x80301000});
  open(place_window({}));
  set_time(0x5500000000ull);
  run(kResetFrontEndForMode);
  const uint32_t b0 = mem.read_u32(ds::kDisplayLists), b1 = mem.read_u32(ds::kDisplayLists + 4);
  EXPECT_EQ(b0, game::scene::arena::kBase);
  // The two buffers are the first things taken from the fresh arena and lie directly behind each
  // other.
  EXPECT_EQ(b1, b0 + kGameplayDisplayListBytes);
  EXPECT_EQ(mem.read_u32(ds::kMatrixBuffers), 0u);
  EXPECT_EQ(flags(0), 0);
  EXPECT_EQ(mem.read_u64(kFrontEndClockHigh), 0x5500000000ull);
  EXPECT_EQ(names().back(), "resetGameHud");

  // An arena with room for one buffer: the frames of the other draw nothing.
  mem.write_u32(game::scene::arena::kLeft, kGameplayDisplayListBytes + 8);
  testing::internal::CaptureStderr();
  run(kResetFrontEndForMode);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(mem.read_u32(ds::kDisplayLists), 0u);
  EXPECT_EQ(mem.read_u32(ds::kDisplayLists + 4), 0u);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  open(place_window({}));
  // Two draws, one for each parity. Only the one that finds a buffer reaches the overlay call.
  run(kDrawWindows);
  run(kDrawWindows);
  EXPECT_EQ(overlay->count(), 1u);
}

// ---- the real callers ---------------------------------------------------------------------------------

TEST_F(FrameSteps, TheGameFrameStepTakesGameplaysStepInPlayAndTheWindowClockWhilePaused) {
  for (uint32_t vram : {0x800A1D24u, 0x8009B694u, 0x8009B0F0u, 0x800998E8u, 0x80099FE8u,
                        game::scene::kClearPointLights.vram, game::scene::kApplyLevelLighting.vram}) {
    fake(vram, "callee");
  }
  fake_hook(game::begin_game_frame_hook, "begin frame");
  fake_hook(game::end_game_frame_hook, "end frame");
  place_draw_buffers();
  mem.write_f32(kFrameTimeScale, 0.75f);
  struct Case {
    int32_t state;
    float delta;
    uint64_t clock;  // after the frame
  };
  for (const Case& c : {Case{3, 0.75f, 0x4400000000ull}, Case{5, (16666.0f * 60.0f) / 1e6f, 0x4400000000ull + 781250}}) {
    SCOPED_TRACE(c.state);
    mem.write_u32(game::flow::kCurrentState, static_cast<uint32_t>(c.state));
    // The requested state equals the current one, so the frame step sees no change of state to
    // carry out.
    mem.write_u32(game::flow::kRequestedState, static_cast<uint32_t>(c.state));
    clock_at(0x4400000000ull);
    set_time(0x4400000000ull + 781250);
    // Neither case expects 9, so a step that leaves the delta alone fails the check.
    set_delta(9.0f);
    const uint16_t parity = mem.read_u16(kBufferParity);
    run(game::kGameFrame);
    EXPECT_EQ(mem.read_f32(kFrameDelta), c.delta);
    EXPECT_EQ(mem.read_u64(kFrontEndClockHigh), c.clock);
    EXPECT_EQ(mem.read_u16(kBufferParity), 1 - parity);  // the HUD windows were drawn
  }
}

// Runs the real match set-up with its other work faked, so the only arena space used is that of
// the two gameplay display lists.
TEST_F(FrameSteps, TheFreeMatchSetUpReachesTheGameplayWindowSetUp) {
  for (uint32_t vram : {game::kShuffleStartSlots, game::kLoadRandomSoundResource, game::callee::kInitProcessHandlers,
                        game::callee::kSetupLevelScene}) {
    fake(vram, "callee");
  }
  run(callee::kGameArenaReset);
  // Stale addresses again, to show that this path clears the matrix buffers too.
  words(ds::kMatrixBuffers, {0x80300000, 0x80301000});
  mem.write_u32(game::setup::kMatchKind, 2);
  run(game::kFreeMatchSetup);
  const uint32_t b0 = mem.read_u32(ds::kDisplayLists);
  EXPECT_EQ(mem.read_u32(ds::kDisplayLists + 4), b0 + kGameplayDisplayListBytes);
  EXPECT_EQ(mem.read_u32(game::scene::arena::kLeft), game::scene::arena::kBytes - 2 * kGameplayDisplayListBytes);
  EXPECT_EQ(mem.read_u32(ds::kMatrixBuffers), 0u);
  EXPECT_EQ(mem.read_u32(ds::kMatrixBuffers + 4), 0u);
  const std::vector<std::string> n = names();
  EXPECT_EQ(std::count(n.begin(), n.end(), "resetGameHud"), 1);
}

}  // namespace draw_test
}  // namespace
}  // namespace wintest
