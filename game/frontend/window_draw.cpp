// Window drawing: the walk over the window stack once a frame, the element renderer that turns one
// window's elements into display-list commands, and the painters that draw one element kind's
// record at a given position.
//
// The renderer checks before every element that the rest of the frame's buffer holds the most the
// element can write (and the end command after it). An element that may not fit is not drawn, nor
// is anything after it in the frame, so a screen with too much on it loses its last elements
// instead of writing past the buffer.
#include <algorithm>
#include <cstdio>

#include "game/frontend/support.h"
#include "game/frontend/windows.h"
#include "runtime/float_convert.h"

namespace game::frontend {

namespace {

namespace ds = draw_state;
namespace el = ui_element;
namespace kind = element_kind;
namespace slot = window_slot_field;

// The most display-list bytes a piece of drawing can take: a glyph or an image tile is one
// seven-command texture load and a three-command rectangle; an image's palette set-up is seven
// commands; a draw callback is allowed 4 KiB.
constexpr uint64_t kCommand = 8;
// Seven load commands and three rectangle commands of 8 bytes each make 80.
constexpr uint64_t kGlyph = 80;
constexpr uint64_t kTile = 80;
constexpr uint64_t kPaletteSetup = 56;
constexpr uint64_t kCallback = 4096;
constexpr uint64_t kView = 5 * kCommand;
// The longest signed decimal has a sign and ten digits. A 32-bit value in hexadecimal needs at
// most eight digits, so the same bound covers both.
constexpr uint64_t kNumberGlyphs = 11;  // "-2147483648"
// Larger than any need, so a buffer whose end is not known never blocks drawing.
constexpr uint64_t kUnlimited = ~uint64_t{0};

// Set while the rest of the frame's windows are skipped; only ever set inside drawWindows.
bool frame_full = false;
// Keeps the overflow message to one until rearm_draw_reports clears it; otherwise a crowded screen
// would print it every frame.
bool overflow_reported = false;

// A pair is two buffer addresses side by side. Parity 0 picks the first and any other value the
// second, and drawWindows changes the parity after each frame.
uint32_t current(const uint8_t* rdram, uint32_t pair) {
  return rd32(rdram, pair + (rd16(rdram, kBufferParity) != 0 ? 4 : 0));
}
uint32_t matrix_buffer(const uint8_t* rdram) { return current(rdram, ds::kMatrixBuffers); }
// The console address as the signal processor sees it.
uint32_t physical(uint32_t a) { return a + 0x80000000u; }

// Adds one 8-byte command and moves the shared cursor. There is no bounds check here, so the room
// must have been checked by the caller, as func_800BC9F4 does through fits().
void emit(uint8_t* rdram, uint32_t w0, uint32_t w1) {
  const uint32_t at = rd32(rdram, ds::kCursor);
  wr32(rdram, at, w0);
  wr32(rdram, at + 4, w1);
  wr32(rdram, ds::kCursor, at + 8);
}

void ensure_mode(uint8_t* rdram, quorl_context* ctx, uint16_t mode) {
  // The mode word remembers what the list has set so far, which saves repeated mode commands. Code
  // that changes the mode behind its back must store kNoRenderMode, or a later element would be
  // drawn in the wrong mode.
  if (rd16(rdram, ds::kRenderMode) == mode) return;
  call(rdram, ctx, callee::kSet2DRenderMode, {ds::kCursor, mode});
  wr16(rdram, ds::kRenderMode, mode);
}

uint32_t font(const uint8_t* rdram) { return rd16(rdram, ds::kFont); }
uint32_t scale_x(const uint8_t* rdram) { return rd32(rdram, ds::kScaleX); }
uint32_t scale_y(const uint8_t* rdram) { return rd32(rdram, ds::kScaleY); }
uint32_t word(int32_t v) { return static_cast<uint32_t>(v); }

// Half of a size times a scale, as the renderer centres images and texts.
int16_t half_extent(uint32_t size, uint32_t scale_bits) {
  // The scaled size is truncated before it is halved: 33 at scale 1.5 is 49.5, then 49, then 24.
  const int16_t v = static_cast<int16_t>(quorl::trunc_w_s(static_cast<float>(size) * bits_float(scale_bits)));
  return static_cast<int16_t>(v >> 1);
}

uint16_t image_mode(const uint8_t* rdram, uint32_t image) {
  // Mode 0 stands for no image, types 3 and 4 use mode 2, and the other types use mode 1.
  if (image == 0) return 0;
  const uint8_t type = rd8(rdram, image + image_record::kType);
  return type == 3 || type == 4 ? 2 : 1;
}

// ---- the drawing of each kind, shared by the renderer and the painters ---------------------------

uint16_t set_text_style(uint8_t* rdram, uint32_t style) {
  const int16_t f = rds16(rdram, style + text_style::kFont);
  // A negative font number asks for fixed pitch and holds the font as its complement: -1 is font 0
  // and -3 is font 2. The result is 1 for fixed pitch and the font number otherwise.
  const bool fixed = f < 0;
  wr16(rdram, ds::kFont, static_cast<uint16_t>(fixed ? ~f : f));
  wr16(rdram, kFixedPitchFlag, fixed ? 1 : 0);
  wr32(rdram, ds::kScaleX, rd32(rdram, style + text_style::kScaleX));
  wr32(rdram, ds::kScaleY, rd32(rdram, style + text_style::kScaleY));
  return fixed ? 1 : static_cast<uint16_t>(f);
}

void draw_fill(uint8_t* rdram, quorl_context* ctx, uint32_t f, int16_t x, int16_t y) {
  const uint32_t colour = rd32(rdram, f + fill_rect::kColour);
  // The low byte of the colour is its alpha, so a fully transparent rectangle writes nothing.
  // element_need makes the same test and reserves nothing for it.
  if ((colour & 0xFF) == 0) return;
  ensure_mode(rdram, ctx, 3);
  const int32_t lx = x + static_cast<int32_t>(rd16(rdram, f + fill_rect::kWidth));
  const int32_t ly = y + static_cast<int32_t>(rd16(rdram, f + fill_rect::kHeight));
  // A negative edge is moved to 0, so x = -5 with width 20 fills from 0 to 15. The mask keeps ten
  // bits, so edges have to stay below 1024.
  auto c = [](int32_t v) { return static_cast<uint32_t>(std::max(v, 0)) & 0x3FF; };
  emit(rdram, dl::kPrimColour, colour);
  // Rectangle corners have two fraction bits, hence the shift by 2 for y and by 12 + 2 for x. The
  // lower right corner goes into the first word and the upper left into the second.
  emit(rdram, dl::kFill | c(lx) << 14 | c(ly) << 2, c(x) << 14 | c(y) << 2);
}

// Kinds 4 to 7: the text placed by its kind's alignment.
void draw_aligned_text(uint8_t* rdram, quorl_context* ctx, uint8_t k, uint32_t text, int16_t x, int16_t y) {
  ensure_mode(rdram, ctx, 2);
  const uint32_t f = font(rdram);
  if (k != kind::kText) {
    // The width is measured at the current font and scale, so a text style element has to come
    // before the text it applies to. With x = 160 and a width of 51, right alignment starts at 109
    // and centring at 135.
    const int16_t w = static_cast<int16_t>(call(rdram, ctx, callee::kMeasureTextWidth, {text, f, scale_x(rdram)}));
    x = static_cast<int16_t>(x - (k == kind::kTextRight ? w : static_cast<int16_t>(w >> 1)));
  }
  if (k == kind::kTextCentredXY) {
    // The line height table has 16 bytes per font, and the height is its first halfword.
    const uint16_t line = rd16(rdram, kFontLineHeights + 16 * f);
    y = static_cast<int16_t>(y - half_extent(line, scale_y(rdram)));
  }
  call(rdram, ctx, callee::kDrawText, {ds::kCursor, text, f, word(x)}, {word(y), scale_x(rdram), scale_y(rdram)});
}

void draw_value_field(uint8_t* rdram, quorl_context* ctx, uint32_t f, int16_t x, int16_t y) {
  const uint32_t at = rd32(rdram, f + value_field::kValue);
  // A field without a value address draws nothing, and element_need reserves nothing for it.
  if (at == 0) return;
  ensure_mode(rdram, ctx, 2);
  const uint16_t format = rd16(rdram, f + value_field::kFormat);
  uint32_t value;
  // Narrow values are widened by their type, so the byte 0xFF is drawn as -1 when signed and as
  // 255 when unsigned. A type not listed is read as a full word.
  switch (format & value_field::kType) {
    case value_field::kSigned16: value = word(rds16(rdram, at)); break;
    case value_field::kUnsigned16: value = rd16(rdram, at); break;
    case value_field::kSigned8: value = word(static_cast<int8_t>(rd8(rdram, at))); break;
    case value_field::kUnsigned8: value = rd8(rdram, at); break;
    default: value = rd32(rdram, at); break;
  }
  const uint32_t routine = (format & value_field::kHexWord) != 0 ? callee::kDrawHexNumber : callee::kDrawNumber;
  call(rdram, ctx, routine, {ds::kCursor, value, font(rdram), word(x)},
       {word(y), scale_x(rdram), scale_y(rdram), static_cast<uint32_t>(format & value_field::kAlignment)});
}

void draw_text_block(uint8_t* rdram, quorl_context* ctx, uint32_t b, int16_t x, int16_t y) {
  const uint32_t text = rd32(rdram, b + text_block::kText);
  if (text == 0) return;
  ensure_mode(rdram, ctx, 2);
  call(rdram, ctx, callee::kDrawTextString, {ds::kCursor, text, font(rdram), word(x)},
       {word(y), scale_x(rdram), scale_y(rdram), word(rds16(rdram, b + text_block::kBoxWidth)),
        word(rds16(rdram, b + text_block::kAlignment)), 0xFFFFFFFFu});
}

void draw_image(uint8_t* rdram, quorl_context* ctx, uint32_t image, int16_t x, int16_t y, uint16_t mode) {
  ensure_mode(rdram, ctx, mode);
  call(rdram, ctx, callee::kDrawImage, {ds::kCursor, image, word(x), word(y)}, {scale_x(rdram), scale_y(rdram)});
}

void draw_sub_image(uint8_t* rdram, quorl_context* ctx, uint32_t r, int16_t x, int16_t y, bool mode4) {
  const uint32_t image = rd32(rdram, r + sub_image::kImage);
  // The mode comes from the image itself unless the caller asks for mode 4.
  ensure_mode(rdram, ctx, mode4 ? 4 : image_mode(rdram, image));
  call(rdram, ctx, callee::kDrawImageExt, {ds::kCursor, image, word(x), word(y)},
       {scale_x(rdram), scale_y(rdram), word(rds16(rdram, r + sub_image::kLeft)), word(rds16(rdram, r + sub_image::kTop)),
        word(rds16(rdram, r + sub_image::kRight)), word(rds16(rdram, r + sub_image::kBottom))});
}

uint32_t frame_image(const uint8_t* rdram, uint32_t anim) {
  // The record points to a table of image addresses, and frame 3 is the word at offset 12. The
  // frame number is not checked against the table's length.
  return rd32(rdram, rd32(rdram, anim + animated_image::kImages) + 4 * rd16(rdram, anim + animated_image::kFrame));
}

void draw_animated_image(uint8_t* rdram, quorl_context* ctx, uint32_t anim, int16_t x, int16_t y) {
  ensure_mode(rdram, ctx, image_mode(rdram, frame_image(rdram, anim)));
  call(rdram, ctx, callee::kDrawAnimationFrame, {ds::kCursor, anim, word(x), word(y)}, {scale_x(rdram), scale_y(rdram)});
}

// The SceneObject a unit type shows, 0 when its slot holds none.
uint32_t unit_type_model(const uint8_t* rdram, uint32_t placement) {
  const uint32_t type = rd16(rdram, placement + model_placement::kUnitType);
  // Two look-ups: the unit type's entry gives a model slot number, and the slot table gives the
  // object. An empty slot holds 0xFFFFFFFF, which is turned into 0 so that callers have one value
  // to test.
  const uint32_t slot_number = rd32(rdram, callee::kUnitTypes + callee::kUnitTypeBytes * type + kUnitTypeWindowModel);
  const uint32_t object = rd32(rdram, callee::kModelSlotTable + 4 * slot_number);
  return object == 0xFFFFFFFFu ? 0 : object;
}

// A loaded SceneObject's first SceneModel: its ScenePart array and part count.
struct Parts {
  uint32_t array = 0, count = 0;
};
Parts first_model_parts(const uint8_t* rdram, uint32_t object) {
  // No object gives a part count of 0, so the loops and size estimates built on it need no test of
  // their own.
  if (object == 0) return {};
  const uint32_t model = rd32(rdram, object);
  return {rd32(rdram, model), rd8(rdram, model + 4)};
}

// Converts the float matrix into the next matrix of the buffer; gives the fixed matrix.
uint32_t take_matrix(uint8_t* rdram, quorl_context* ctx, uint32_t m) {
  // The display list stores just the address of a matrix, so each one gets its own place in the
  // frame's buffer and must stay there until the list has run.
  const uint32_t fixed = rd32(rdram, ds::kMatrixCursor);
  call(rdram, ctx, callee::kMatrixFloatToFixed, {m, fixed});
  wr32(rdram, ds::kMatrixCursor, fixed + kFixedMatrixBytes);
  return fixed;
}

void setup_view(uint8_t* rdram, quorl_context* ctx, uint32_t c) {
  if (matrix_buffer(rdram) == 0) return;  // none taken since the last gameplay set-up
  Frame frame(rdram, ctx, 0x100);
  // Three 4 by 4 float matrices of 0x40 bytes each, then the halfword for the perspective scale.
  // They start at 0x28 to leave the space below to the stack arguments of the calls.
  const uint32_t p = frame(0x28), v = frame(0x68), m = frame(0xA8), n = frame(0xE8);
  const uint32_t scale = rd32(rdram, kViewScale);
  call(rdram, ctx, callee::kPerspectiveMatrixF, {p, n, float_bits(kViewFieldOfView), kViewAspect},
       {rd32(rdram, kViewNear), rd32(rdram, kViewFar), scale});
  const uint32_t eye = c + view_camera::kEye, target = c + view_camera::kTarget;
  // The arguments are the eye, the target and the up vector, which points along y with the view
  // scale as its length.
  call(rdram, ctx, callee::kLookAtMatrixF, {v, rd32(rdram, eye), rd32(rdram, eye + 4), rd32(rdram, eye + 8)},
       {rd32(rdram, target), rd32(rdram, target + 4), rd32(rdram, target + 8), float_bits(0.0f), scale, float_bits(0.0f)});
  // View and projection are combined into one matrix and loaded as the projection, so draw_model
  // has to load no more than the model's own placement.
  call(rdram, ctx, callee::kMultiplyMatrices, {v, p, m});
  const uint32_t fixed = take_matrix(rdram, ctx, m);
  // This halfword was filled in by the perspective call above. The five commands from here on are
  // the ones kView reserves; adding another means raising that constant.
  emit(rdram, dl::kPerspNorm, rd16(rdram, n));
  emit(rdram, dl::kLoadProjection, physical(fixed));
  emit(rdram, dl::kLightCount, dl::kOneLight);
  emit(rdram, dl::kLight1, kDirectionalLight);
  emit(rdram, dl::kLight2, kAmbientLight);
}

void draw_model(uint8_t* rdram, quorl_context* ctx, uint32_t m) {
  if (matrix_buffer(rdram) == 0) return;  // none taken since the last gameplay set-up
  // A model's display lists set their own state, so the remembered mode is dropped and the next 2D
  // element sets its mode again.
  wr16(rdram, ds::kRenderMode, kNoRenderMode);
  Frame frame(rdram, ctx, 0x60);
  const uint32_t local = frame(0x18);
  call(rdram, ctx, callee::kSetIdentityMatrix, {local});
  call(rdram, ctx, callee::kSetMatrixYawAndTranslation,
       {local, rd32(rdram, m + model_placement::kX), rd32(rdram, m + model_placement::kHeight),
        rd32(rdram, m + model_placement::kZ)},
       {rd16(rdram, m + model_placement::kYaw)});
  emit(rdram, dl::kLoadModelView, physical(take_matrix(rdram, ctx, local)));
  const Parts parts = first_model_parts(rdram, unit_type_model(rdram, m));
  for (uint32_t i = 0; i < parts.count; ++i) {
    emit(rdram, dl::kCall, dl::kPartSetup);
    // Parts are 12 bytes long with the mesh list in the third word, so part 2 has it at offset 32.
    // A part without a mesh still gets its set-up call. Together with the matrix load this is at
    // most 1 + 2 * count commands, as element_need assumes.
    const uint32_t mesh = rd32(rdram, parts.array + 12 * i + 8);
    if (mesh != 0) emit(rdram, dl::kCall, mesh);
  }
}

// ---- room ------------------------------------------------------------------------------------------

// The bytes of each buffer of a pair. The two buffers of a set-up lie one after the other and are
// of one size; buffers laid out otherwise are taken to be of the smallest size a set-up takes.
uint32_t buffer_bytes(const uint8_t* rdram, uint32_t pair, uint32_t largest, uint32_t smallest) {
  const uint32_t b0 = rd32(rdram, pair), b1 = rd32(rdram, pair + 4);
  // The distance between the two buffers is the size of the first. It is believed only when it is
  // positive and no larger than a set-up can take.
  if (b0 != 0 && b1 > b0 && b1 - b0 <= largest) return b1 - b0;
  return smallest;
}
uint32_t display_list_bytes(const uint8_t* rdram) {
  return buffer_bytes(rdram, ds::kDisplayLists, kFrontEndDisplayListBytes, kGameplayDisplayListBytes);
}
uint32_t matrix_bytes(const uint8_t* rdram) {
  return buffer_bytes(rdram, ds::kMatrixBuffers, kMatrixBufferBytes, kMatrixBufferBytes);
}

// What is left of a buffer from its cursor on; unlimited for a cursor outside it (a caller's own).
uint64_t room(uint32_t start, uint32_t bytes, uint32_t cursor, uint64_t keep) {
  // A cursor exactly at the end still belongs to the buffer and has no room left. The end is
  // computed in 64 bits so that a buffer high in the address range cannot wrap.
  if (start == 0 || cursor < start || cursor > uint64_t{start} + bytes) return kUnlimited;
  const uint64_t left = uint64_t{start} + bytes - cursor;
  // Never below zero: with 100 bytes left and 8 to keep the answer is 92, and with 5 left it is 0.
  return left > keep ? left - keep : 0;
}

struct Need {
  uint64_t bytes = 0, matrices = 0;
};

// A text's glyphs, counted up to `limit` (beyond it the text cannot fit anyway).
uint64_t text_length(const uint8_t* rdram, uint32_t text, uint64_t limit) {
  // Stops at limit + 1 at the latest, so a text without an end cannot keep the scan running, and
  // its size still comes out as too large.
  uint64_t n = 0;
  while (n <= limit && rd8(rdram, text + static_cast<uint32_t>(n)) != 0) ++n;
  return n;
}

// Tiles of one axis of an image over [begin, end) with the image's tile size (0 = one tile).
uint64_t axis_tiles(int32_t begin, int32_t end, uint32_t size, uint32_t step) {
  const int32_t last = std::min(end, static_cast<int32_t>(size));
  if (begin >= last) return 0;
  if (step == 0) return 1;
  // Rounds up to whole tiles: a width of 100 in tiles of 32 needs (100 + 31) / 32 = 4.
  return (static_cast<uint64_t>(last - begin) + step - 1) / step;
}

// Larger than any 16-bit image size, so by default the image's own size is the limit.
constexpr int32_t kWhole = 0x7FFFFFFF;
uint64_t image_bytes(const uint8_t* rdram, uint32_t image, int32_t left = 0, int32_t top = 0, int32_t right = kWhole,
                     int32_t bottom = kWhole) {
  if (image == 0) return 0;
  const uint64_t tiles = axis_tiles(left, right, rd16(rdram, image + image_record::kWidth),
                                    rd16(rdram, image + image_record::kTileWidth)) *
                         axis_tiles(top, bottom, rd16(rdram, image + image_record::kHeight),
                                    rd16(rdram, image + image_record::kTileHeight));
  // One mode command, the palette set-up and the tiles. A 64 by 64 image in 32 by 32 tiles comes
  // to 8 + 56 + 4 * 80 = 384 bytes. The palette is counted for every image, which keeps this an
  // upper bound.
  return kCommand + kPaletteSetup + kTile * tiles;
}

// The most an element writes, its colour command aside; `limit` bounds the texts' scan.
Need element_need(const uint8_t* rdram, uint8_t k, uint32_t data, uint64_t limit) {
  if (k == kind::kFillRect) return {(rd32(rdram, data + fill_rect::kColour) & 0xFF) == 0 ? 0 : 3 * kCommand};
  // The same test as in func_800BC9F4, so what is not drawn also reserves nothing.
  if (k < kind::kText || k > kind::kCallback || data == 0) return {};
  // One glyph more than the whole buffer could hold; with 800 bytes that is 11 glyphs or 880
  // bytes, already too many.
  const uint64_t glyphs = limit / kGlyph + 1;
  switch (k) {
    case kind::kText:
    case kind::kTextRight:
    case kind::kTextCentred:
    case kind::kTextCentredXY:
      return {kCommand + kGlyph * text_length(rdram, data, glyphs)};
    case kind::kValueField:
      return {rd32(rdram, data + value_field::kValue) == 0 ? 0 : kCommand + kGlyph * kNumberGlyphs};
    case kind::kTextBlock: {
      const uint32_t text = rd32(rdram, data + text_block::kText);
      return {text == 0 ? 0 : kCommand + kGlyph * text_length(rdram, text, glyphs)};
    }
    case kind::kImage:
    case kind::kImageCentred:
    case kind::kImageCentredXY:
    case kind::kImageMode4:
      return {image_bytes(rdram, data)};
    case kind::kImageVariable:
    case kind::kImageVariableCentred:
      return {image_bytes(rdram, rd32(rdram, data))};
    case kind::kSubImage:
    case kind::kSubImageMode4:
      return {image_bytes(rdram, rd32(rdram, data + sub_image::kImage), rds16(rdram, data + sub_image::kLeft),
                          rds16(rdram, data + sub_image::kTop), rds16(rdram, data + sub_image::kRight),
                          rds16(rdram, data + sub_image::kBottom))};
    case kind::kAnimatedImage:
      // With a rectangle table a frame is counted as one tile; without one it is a whole image.
      if (rd32(rdram, data + animated_image::kRectangles) != 0) return {kCommand + kTile};
      return {image_bytes(rdram, frame_image(rdram, data))};
    case kind::kView:
      if (matrix_buffer(rdram) == 0) return {};
      return {kView, kFixedMatrixBytes};
    case kind::kModel:
      if (matrix_buffer(rdram) == 0) return {};
      // One command loads the matrix and each part adds two, so three parts need 8 + 48 = 56 bytes
      // and one matrix.
      return {kCommand + 2 * kCommand * first_model_parts(rdram, unit_type_model(rdram, data)).count, kFixedMatrixBytes};
    case kind::kCallback:
      // A callback's output cannot be measured beforehand, so this is a fixed allowance. A
      // callback that may write more has to check display_list_room itself.
      return {kCallback};
    default:  // a colour or a display-list call
      return {kCommand};
  }
}

// Whether `need` fits the rest of the frame's buffers, the end command kept free; when it does not,
// the rest of the frame is skipped and the first time after a set-up says so.
bool fits(const uint8_t* rdram, const Need& need, uint32_t element) {
  const uint32_t cursor = rd32(rdram, ds::kCursor);
  const uint64_t bytes = room(current(rdram, ds::kDisplayLists), display_list_bytes(rdram), cursor, kCommand);
  const uint64_t matrices = room(matrix_buffer(rdram), matrix_bytes(rdram), rd32(rdram, ds::kMatrixCursor), 0);
  if (need.bytes <= bytes && need.matrices <= matrices) return true;
  // Stops this window and, through the test at the top of func_800BC9F4, the windows after it in
  // the same frame.
  frame_full = true;
  if (!overflow_reported) {
    overflow_reported = true;
    std::fprintf(stderr,
                 "Window drawing stopped for this frame: the element at 0x%08X may need %llu display-list bytes "
                 "and %llu matrix bytes, %llu and %llu are left\n",
                 element, static_cast<unsigned long long>(need.bytes), static_cast<unsigned long long>(need.matrices),
                 static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(matrices));
  }
  return false;
}

uint32_t palette_entry(uint8_t style) {
  // Exact matches only: a selectable element takes colour 0, or 1 with the focus, and plain styles
  // 1 to 3 take colours 2 to 4. Any other combination of bits falls to colour 5.
  switch (style) {
    case el::kSelectable: return 0;
    case el::kSelectable | el::kFocused: return 1;
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    default: return 5;
  }
}

void draw_slot_children(uint8_t* rdram, quorl_context* ctx, uint32_t s) {
  for (uint32_t k = 0; k < static_cast<uint32_t>(slot::kChildCount); ++k) {
    const int8_t c = static_cast<int8_t>(rd8(rdram, s + slot::kChildren + k));
    // Zero and negative entries are passed over, so slot 0 cannot be drawn as a child.
    if (c > 0) call(rdram, ctx, kDrawWindowTree, {static_cast<uint32_t>(c)});
  }
}

void draw_slot(uint8_t* rdram, quorl_context* ctx, uint32_t s) {
  // A window that is not shown still has its children drawn. They come after its own elements and
  // so lie on top of them.
  if ((rd16(rdram, s + slot::kFlags) & window_flag::kShown) != 0) {
    call(rdram, ctx, kDrawWindowElements, {rd32(rdram, s + slot::kDefinition)});
  }
  draw_slot_children(rdram, ctx, s);
}

}  // namespace

void rearm_draw_reports() { overflow_reported = false; }

// For code that writes commands on its own: the bytes left after `cursor` with the end command
// already taken off, or the unlimited value when the cursor lies outside this frame's buffer.
uint64_t display_list_room(const uint8_t* rdram, uint32_t cursor) {
  return room(current(rdram, ds::kDisplayLists), display_list_bytes(rdram), cursor, kCommand);
}
uint64_t image_draw_bytes(const uint8_t* rdram, uint32_t image) { return image_bytes(rdram, image); }

void drawWindows(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  // Read before anything is drawn, since the buffers chosen by it must stay the same for the whole
  // frame.
  const uint16_t parity = rd16(rdram, kBufferParity);
  const uint32_t start = current(rdram, ds::kDisplayLists);
  wr32(rdram, ds::kCursor, start);
  wr32(rdram, ds::kMatrixCursor, matrix_buffer(rdram));
  frame_full = false;
  // Without a buffer (the arena had no room for it) nothing is drawn this frame.
  if (start != 0) {
    for (uint32_t i = 0; i < static_cast<uint32_t>(kWindowSlots); ++i) {
      const uint32_t s = window_slot(i);
      // Unused slots have no flags. A slot with a parent is skipped here because its parent draws
      // it; otherwise it would appear twice.
      if (rd16(rdram, s + slot::kFlags) == 0 || static_cast<int8_t>(rd8(rdram, s + slot::kParent)) >= 0) continue;
      draw_slot(rdram, ctx, s);
    }
    const uint32_t end = rd32(rdram, ds::kCursor);
    // This always has room inside the buffer, because fits() keeps one command free.
    wr32(rdram, end, dl::kEnd);
    wr32(rdram, end + 4, 0);
    call(rdram, ctx, callee::kAppendOverlayDisplayListCall, {start});
  }
  frame_full = false;
  // Swaps the buffers even when nothing was drawn, so the next frame does not write over the list
  // just handed on.
  wr16(rdram, kBufferParity, static_cast<uint16_t>(1 - parity));
}

void drawWindowTree(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  // Reached again through draw_slot_children, so one call draws a slot and everything below it.
  draw_slot(rdram, ctx, window_slot(arg(ctx, 0) & 0xFFFF));
}

void func_800BC9F4(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t d = arg(ctx, 0);
  const uint32_t hide = rd32(rdram, d + window_def::kHide);
  // The definition may point to a halfword that hides the window while it is not 0; a null pointer
  // means the window has no such switch.
  if (hide != 0 && rd16(rdram, hide) != 0) return;
  if (frame_full || !fits(rdram, {kCommand}, d)) return;
  Frame frame(rdram, ctx, 0x48);
  emit(rdram, dl::kCall, dl::kWindowSetup);
  // Each window starts from font 0, the standard scale and an unknown render mode, so nothing
  // carries over from the window before.
  wr16(rdram, ds::kFont, 0);
  wr16(rdram, kFixedPitchFlag, 0);
  wr16(rdram, ds::kRenderMode, kNoRenderMode);
  wr32(rdram, ds::kScaleX, rd32(rdram, kWindowTextScale));
  wr32(rdram, ds::kScaleY, rd32(rdram, kWindowTextScale));
  const uint32_t palette = rd32(rdram, d + window_def::kPalette);
  const int16_t wx = rds16(rdram, d + window_def::kX), wy = rds16(rdram, d + window_def::kY);
  // No 8-bit style equals 0xFFFF, so it means that the current colour is unknown and the next
  // styled element must set it.
  uint16_t remembered = 0xFFFF;

  for (uint32_t e = first_element(rdram, d); !list_end(rdram, e); e += el::kBytes) {
    const uint8_t k = rd8(rdram, e + el::kKind);
    const uint8_t style = rd8(rdram, e + el::kStyle);
    const uint32_t data = rd32(rdram, e + el::kData);
    const int16_t x = static_cast<int16_t>(wx + rds16(rdram, e + el::kX));
    const int16_t y = static_cast<int16_t>(wy + rds16(rdram, e + el::kY));
    // Style 0 keeps whatever colour is current, and a repeated style needs no new command.
    const bool colour = style != 0 && style != remembered;

    const uint64_t limit = display_list_bytes(rdram);
    Need need = element_need(rdram, k, data, limit);
    // The colour command is counted before anything is written, so an element is either drawn
    // completely or leaves no trace in the list.
    if (colour) need.bytes += kCommand;
    if (!fits(rdram, need, e)) break;

    if (colour) {
      emit(rdram, dl::kPrimColour, rd32(rdram, palette + 4 * palette_entry(style)));
      remembered = style;
    }
    if (k == kind::kTextStyle) {
      set_text_style(rdram, data);
      continue;
    }
    if (k == kind::kFillRect) {
      draw_fill(rdram, ctx, data, x, y);
      // The rectangle has put its own colour in place, so the style's colour has to be sent again.
      remembered = 0xFFFF;
      continue;
    }
    if (k < kind::kText || k > kind::kCallback || data == 0) continue;
    switch (k) {
      case kind::kText:
      case kind::kTextRight:
      case kind::kTextCentred:
      case kind::kTextCentredXY:
        draw_aligned_text(rdram, ctx, k, data, x, y);
        break;
      case kind::kValueField:
        call(rdram, ctx, kDrawValueField, {data, word(x), word(y)});
        break;
      case kind::kTextBlock:
        draw_text_block(rdram, ctx, data, x, y);
        break;
      case kind::kImage:
        draw_image(rdram, ctx, data, x, y, image_mode(rdram, data));
        break;
      case kind::kImageMode4:
        draw_image(rdram, ctx, data, x, y, 4);
        break;
      case kind::kImageCentred:
      case kind::kImageCentredXY:
      case kind::kImageVariable:
      case kind::kImageVariableCentred: {
        const bool variable = k == kind::kImageVariable || k == kind::kImageVariableCentred;
        // The variable kinds point to a word that holds the image address. It is read at drawing
        // time, so a screen changes the picture by writing that word, and 0 shows nothing.
        const uint32_t image = variable ? rd32(rdram, data) : data;
        if (image == 0) break;
        int16_t ix = x, iy = y;
        // Three of these four kinds are centred across; the plain variable image keeps its left
        // edge at x. Only kImageCentredXY is centred in height as well.
        if (k != kind::kImageVariable) ix = static_cast<int16_t>(x - half_extent(rd16(rdram, image + image_record::kWidth), scale_x(rdram)));
        if (k == kind::kImageCentredXY) iy = static_cast<int16_t>(y - half_extent(rd16(rdram, image + image_record::kHeight), scale_y(rdram)));
        draw_image(rdram, ctx, image, ix, iy, image_mode(rdram, image));
        break;
      }
      case kind::kSubImage:
      case kind::kSubImageMode4:
        draw_sub_image(rdram, ctx, data, x, y, k == kind::kSubImageMode4);
        break;
      case kind::kAnimatedImage:
        draw_animated_image(rdram, ctx, data, x, y);
        break;
      case kind::kPrimColour:
        emit(rdram, dl::kPrimColour, rd32(rdram, data));
        remembered = 0xFFFF;
        break;
      case kind::kView:
        call(rdram, ctx, kSetupElementView, {data});
        break;
      case kind::kModel:
        // Done here as well because draw_model returns before its own reset when there is no
        // matrix buffer.
        wr16(rdram, ds::kRenderMode, kNoRenderMode);
        draw_model(rdram, ctx, data);
        break;
      case kind::kDisplayList:
        // Neither the mode nor the colour is forgotten here, so a list called this way must leave
        // both as it found them.
        emit(rdram, dl::kCall, data);
        break;
      default:  // the draw callback, which may change any of the state
        // The callback gets the address of the cursor word, not its value, and must store its new
        // end there. The window definition and the element follow, the order in which
        // drawChoiceBadge takes them.
        call(rdram, ctx, data, {ds::kCursor, d, e});
        wr16(rdram, ds::kRenderMode, kNoRenderMode);
        remembered = 0xFFFF;
        break;
    }
  }
  // Also reached after a break, so fixed pitch never stays on for text drawn outside the windows.
  wr16(rdram, kFixedPitchFlag, 0);
}

// ---- painters --------------------------------------------------------------------------------------

namespace {
// Runs `draw` with the painter's record and position (a0, a1, a2) in a frame of its own.
template <typename Draw>
void paint(uint8_t* rdram, quorl_context* ctx, Draw draw) {
  // The painters do not check the room and write at the shared cursor with the font, scale and
  // mode currently set, so the caller has to prepare those. The position is cut to signed 16 bits,
  // so 0xFFFF means -1.
  const uint32_t record = arg(ctx, 0);
  const int16_t x = static_cast<int16_t>(arg(ctx, 1)), y = static_cast<int16_t>(arg(ctx, 2));
  Frame frame(rdram, ctx, 0x38);
  draw(record, x, y);
}
}  // namespace

void setTextStyle(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, set_text_style(rdram, arg(ctx, 0))); }

void drawFilledRect(uint8_t* rdram, quorl_context* ctx) {
  paint(rdram, ctx, [&](uint32_t r, int16_t x, int16_t y) { draw_fill(rdram, ctx, r, x, y); });
}

void drawTextAt(uint8_t* rdram, quorl_context* ctx) {
  // Always plain left-aligned text; the centring kinds exist only for window elements.
  paint(rdram, ctx, [&](uint32_t r, int16_t x, int16_t y) { draw_aligned_text(rdram, ctx, kind::kText, r, x, y); });
}

void drawValueField(uint8_t* rdram, quorl_context* ctx) {
  paint(rdram, ctx, [&](uint32_t r, int16_t x, int16_t y) { draw_value_field(rdram, ctx, r, x, y); });
}

void drawTextBlock(uint8_t* rdram, quorl_context* ctx) {
  paint(rdram, ctx, [&](uint32_t r, int16_t x, int16_t y) {
    // A null record is tested here because the renderer has already filtered it out before it
    // calls draw_text_block.
    if (r != 0) draw_text_block(rdram, ctx, r, x, y);
  });
}

void drawImageAt(uint8_t* rdram, quorl_context* ctx) {
  paint(rdram, ctx, [&](uint32_t r, int16_t x, int16_t y) { draw_image(rdram, ctx, r, x, y, image_mode(rdram, r)); });
}

void drawImageMode4(uint8_t* rdram, quorl_context* ctx) {
  paint(rdram, ctx, [&](uint32_t r, int16_t x, int16_t y) { draw_image(rdram, ctx, r, x, y, 4); });
}

void drawSubImageAt(uint8_t* rdram, quorl_context* ctx) {
  paint(rdram, ctx, [&](uint32_t r, int16_t x, int16_t y) { draw_sub_image(rdram, ctx, r, x, y, false); });
}

void drawSubImageMode4(uint8_t* rdram, quorl_context* ctx) {
  paint(rdram, ctx, [&](uint32_t r, int16_t x, int16_t y) { draw_sub_image(rdram, ctx, r, x, y, true); });
}

void drawAnimatedImageAt(uint8_t* rdram, quorl_context* ctx) {
  paint(rdram, ctx, [&](uint32_t r, int16_t x, int16_t y) { draw_animated_image(rdram, ctx, r, x, y); });
}

void setPrimColourFromRecord(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  // The record is a single colour word. A null record writes nothing and leaves the colour as it
  // is.
  if (r != 0) emit(rdram, dl::kPrimColour, rd32(rdram, r));
}

void setupElementView(uint8_t* rdram, quorl_context* ctx) { setup_view(rdram, ctx, arg(ctx, 0)); }

void drawModelAt(uint8_t* rdram, quorl_context* ctx) { draw_model(rdram, ctx, arg(ctx, 0)); }

}  // namespace game::frontend
