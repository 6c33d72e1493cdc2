// Bitmap text: fonts in four slots, the 81-glyph map, glyphs drawn as textured rectangles,
// strings, signed decimal and hexadecimal numbers, text widths, the word-wrapping text box with
// its character budget, and the two edits of a text-entry string.
#include <cstdio>
#include <mutex>
#include <unordered_set>

#include "game/draw2d/calls.h"
#include "game/draw2d/draw2d.h"

using namespace draw2d;
using namespace draw2d::detail;

namespace {

// Only the low 16 bits of the font number count. It is not checked against the number of slots, so
// callers must pass a valid one.
uint32_t slot_address(uint32_t font) { return kFontSlots + kFontSlotSize * (font & 0xFFFF); }

// One flag for all fonts: while it is set, drawGlyph and measureTextWidth step by the slot's fixed
// advance instead of the character's own width.
bool fixed_advance(const uint8_t* rdram) { return rd16(rdram, kFixedAdvanceFlag) != 0; }

// double to unsigned word as the console's conversion sequence gives it.
uint32_t trunc_unsigned(double v) {
  // From 2^31 up the value does not fit a signed conversion, so 2^31 is taken off first and put
  // back as the top bit: 3000000000 converts as 852516352, and the exclusive or gives 3000000000
  // again.
  if (v >= 2147483648.0) return static_cast<uint32_t>(trunc_d(v - 2147483648.0)) ^ 0x80000000u;
  return static_cast<uint32_t>(trunc_d(v));
}

// Console-memory strings, read a byte at a time.
inline uint8_t ch(const uint8_t* rdram, uint32_t s, uint32_t i) { return rd8(rdram, s + i); }

// The top left corner of a glyph in the font's image and its width in unscaled pixels. The
// default, width 0, stands for a character that has no glyph.
struct Glyph {
  uint16_t u = 0, v = 0, width = 0;
};

// The glyph entry of a character through the game's map; width 0 when it has none.
Glyph glyph_of(uint8_t* rdram, Frame& frame, uint32_t font_data, uint8_t c) {
  // The map is reached by its console address through the caller's frame. The call takes a0, so a
  // caller must have read its own arguments before it looks up a glyph.
  const uint32_t g = frame.a(0, c).call(kGlyphIndex) & 0xFFFF;
  if (g == kNoGlyph) return {};
  // Entries are three halfwords, six bytes in all, so glyph 2 lies 12 bytes into the font data.
  // kNoGlyph is no index and has to be sorted out before this step.
  const uint32_t e = font_data + 6 * g;
  return {rd16(rdram, e), rd16(rdram, e + 2), rd16(rdram, e + 4)};
}

// Calls drawGlyph the console way, four arguments in registers and the other three on the stack,
// and gives back the advance. The low half of the result is sign-extended, so a negative scale
// moves the pen left.
int32_t draw_glyph(Frame& frame, uint32_t cursor_word, uint8_t c, uint32_t font, int32_t x, int32_t y,
                   uint32_t sx, uint32_t sy) {
  frame.a(0, cursor_word).a(1, c).a(2, font).a(3, static_cast<uint32_t>(x));
  frame.stack(0, static_cast<uint32_t>(y)).stack(1, sx).stack(2, sy);
  return static_cast<int16_t>(frame.call(kDrawGlyph));
}

// Where drawNumber and drawHexNumber build their text: 12 bytes in their console frame.
constexpr uint32_t kNumberFrame = 0x38;
// The longest text is "-2147483648", 11 characters and the terminator, which fills the 12 bytes
// exactly. Anything longer would run into the rest of the frame.
constexpr uint32_t kNumberText = 0x20;

// Draws the text built in the frame with the number functions' alignment (1 right, 2 centred,
// anything else left).
void draw_number_text(quorl_context* ctx, Frame& frame, uint32_t text, uint32_t cursor_word,
                      uint32_t font, int16_t x, uint32_t y, uint32_t sx, uint32_t sy, uint16_t align) {
  int32_t offset = 0;
  if (align == 1 || align == 2) {
    // The width is measured with the same horizontal scale the text is drawn with. For x 100 and
    // width 25 the text starts at 75 when right aligned and at 88 when centred, since 25 >> 1 is
    // 12.
    const int16_t width = static_cast<int16_t>(frame.a(0, text).a(1, font).a(2, sx).call(kMeasureTextWidth));
    offset = align == 1 ? width : width >> 1;
  }
  // All the argument registers are filled again here, because the measuring call above took a0 to
  // a2 for its own arguments.
  frame.a(0, cursor_word).a(1, text).a(2, font).a(3, static_cast<uint32_t>(x - offset));
  frame.stack(0, y).stack(1, sx).stack(2, sy);
  set_v0(ctx, frame.call(kDrawText));
}

// Reports a font that found no room once per start address, so a load repeated by the game does
// not flood the output. The set lasts as long as the process, and the mutex lets several threads
// report.
void log_font_once(uint32_t start, uint32_t bytes) {
  static std::mutex mutex;
  static std::unordered_set<uint32_t> logged;
  std::lock_guard<std::mutex> lock(mutex);
  if (!logged.insert(start).second) return;
  std::fprintf(stderr, "Font at 0x%08X not loaded: the game arena has no room (%u bytes)\n", start, bytes);
}

}  // namespace

namespace draw2d {

// Only the low byte of the argument counts. Capitals take 0 to 25, small letters 26 to 51, digits
// 52 to 61 and punctuation 62 to 80, so '?' at position 3 of the string is glyph 65. The order
// must match the order of the entries in the font data; a space has no glyph.
uint16_t glyph_index(uint32_t c) {
  const uint8_t b = static_cast<uint8_t>(c);
  if (b >= 'A' && b <= 'Z') return b - 'A';
  if (b >= 'a' && b <= 'z') return 26 + (b - 'a');
  if (b >= '0' && b <= '9') return 52 + (b - '0');
  static constexpr char kPunctuation[] = ".,!?+-*/=\"'@%()^~#:";
  for (uint16_t i = 0; kPunctuation[i] != 0; ++i) {
    if (static_cast<uint8_t>(kPunctuation[i]) == b) return 62 + i;
  }
  return kNoGlyph;
}

}  // namespace draw2d

// Follows the word at offset 0xC of the given object to its owner and clears three neighbouring
// words there. The owner's address is the result, 0 when there is none, and then nothing is
// written.
void clearOwnerLinkWords(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t owner = rd32(rdram, arg(ctx, quorl::r_a0) + 0xC);
  if (owner != 0) {
    wr32(rdram, owner + 0x290, 0);
    wr32(rdram, owner + 0x294, 0);
    wr32(rdram, owner + 0x298, 0);
  }
  set_v0(ctx, owner);
}

// Takes room from the game arena for the bytes from start up to, but not including, end, reads
// them in and then fills the slot from the font's header. The image address comes from the caller
// and is stored as given.
void loadFont(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t start = arg(ctx, quorl::r_a0);
  const uint32_t end = arg(ctx, quorl::r_a1);
  const uint32_t image = arg(ctx, quorl::r_a2);
  const uint32_t slot = slot_address(arg(ctx, quorl::r_a3));
  const uint32_t size = end - start;
  Frame frame(rdram, ctx, 0x28);
  // The room is asked for before the slot is touched, so a failed load leaves a complete older
  // entry rather than a half-written one.
  const uint32_t buf = frame.a(0, size).call(kGameArenaAlloc);
  if (buf == 0) {
    log_font_once(start, size);  // the slot keeps the font it had
    return;
  }
  // The read has to come before the lines below, which take the height, space width and fixed
  // advance out of the buffer.
  frame.a(0, start).a(1, buf).a(2, size).call(kRomDmaRead);
  // The stored advance is the font's own value times a game constant, cut to a whole number: with
  // a constant of 0.5, a value of 13 would be kept as 6.
  const double advance = static_cast<double>(rd16(rdram, buf + kFontFixedAdvance)) * rdd(rdram, kFixedAdvanceScale);
  wr16(rdram, slot + kSlotHeight, rd16(rdram, buf + kFontHeight));
  wr16(rdram, slot + kSlotSpaceWidth, rd16(rdram, buf + kFontSpaceWidth));
  wr32(rdram, slot + kSlotImage, image);
  wr32(rdram, slot + kSlotFontData, buf);
  wr16(rdram, slot + kSlotFixedAdvance, static_cast<uint16_t>(trunc_unsigned(advance)));
}

void func_80096928(uint8_t*, quorl_context* ctx) { set_v0(ctx, glyph_index(arg(ctx, quorl::r_a0))); }

// Draws one character and returns how far the pen should move, already scaled. drawText and
// drawTextString add that result to their pen, so this function decides the spacing of drawn text.
void drawGlyph(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cursor_word = arg(ctx, quorl::r_a0);
  const uint8_t c = static_cast<uint8_t>(arg(ctx, quorl::r_a1));
  const uint32_t font = arg(ctx, quorl::r_a2) & 0xFFFF;
  const int16_t x = arg_s16(ctx, quorl::r_a3);
  // Stack arguments are read before the Frame is made, because they are found from the caller's
  // stack pointer and the new frame moves it.
  const int16_t y = static_cast<int16_t>(stack_arg(rdram, ctx, 0));
  const uint32_t sx_bits = stack_arg(rdram, ctx, 1);
  const uint32_t sy_bits = stack_arg(rdram, ctx, 2);
  const float sx = bits_float(sx_bits);
  const uint32_t slot = slot_address(font);
  const bool fixed = fixed_advance(rdram);
  // Scales a width horizontally and cuts the fraction: 9 pixels at scale 1.5 advance 13, not 13.5.
  // The result is kept to a signed halfword.
  auto advance = [&](uint32_t pixels) {
    return static_cast<uint32_t>(static_cast<int16_t>(trunc_s(static_cast<float>(pixels) * sx)));
  };
  // A space must be caught before the glyph lookup, which would find nothing and give an advance
  // of 0. It draws nothing and needs no frame.
  if (c == ' ') {
    set_v0(ctx, advance(rd16(rdram, slot + (fixed ? kSlotFixedAdvance : kSlotSpaceWidth))));
    return;
  }
  Frame frame(rdram, ctx, 0x40);
  const Glyph g = glyph_of(rdram, frame, rd32(rdram, slot + kSlotFontData), c);
  // A character outside the map leaves no gap: nothing is drawn and the advance is 0, even with
  // the fixed advance on.
  if (g.width == 0) {
    set_v0(ctx, 0);
    return;
  }
  const uint32_t height = rd16(rdram, slot + kSlotHeight);
  frame.a(0, cursor_word).a(1, rd32(rdram, slot + kSlotImage));
  frame.a(2, static_cast<uint32_t>(x)).a(3, static_cast<uint32_t>(y));
  frame.stack(0, g.u).stack(1, g.v);
  // The opposite corner of the glyph in the image. The width is the glyph's own and the height is
  // shared by the whole font: u 40 with width 9 ends at 49.
  frame.stack(2, static_cast<uint16_t>(g.u + g.width)).stack(3, static_cast<uint16_t>(g.v + height));
  frame.stack(4, sx_bits).stack(5, sy_bits);
  frame.call(kDrawTexturedRect);
  set_v0(ctx, advance(fixed ? rd16(rdram, slot + kSlotFixedAdvance) : g.width));
}

// Writes the decimal digits from the highest down into the frame and draws them from there. The
// text lives in this function's frame, so it has to be drawn before the function returns.
void drawNumber(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cursor_word = arg(ctx, quorl::r_a0);
  const uint32_t value = arg(ctx, quorl::r_a1);
  const uint32_t font = arg(ctx, quorl::r_a2) & 0xFFFF;
  const int16_t x = arg_s16(ctx, quorl::r_a3);
  const uint32_t y = stack_arg(rdram, ctx, 0);
  const uint32_t sx = stack_arg(rdram, ctx, 1);
  const uint32_t sy = stack_arg(rdram, ctx, 2);
  const uint16_t align = static_cast<uint16_t>(stack_arg(rdram, ctx, 3));
  Frame frame(rdram, ctx, kNumberFrame);
  const uint32_t text = frame.sp() + kNumberText;

  // The magnitude as an unsigned word, so that -2147483648 gives its ten digits too.
  uint32_t i = 0;
  uint32_t rest = value;
  if (static_cast<int32_t>(value) < 0) {
    wr8(rdram, text + i++, '-');
    rest = 0u - value;
  }
  // Finds the power of ten of the leading digit: 305 stops at 100 and gives 3, 0, 5. Stopping at 1
  // makes the value 0 come out as "0" rather than as an empty text.
  uint32_t p = 1000000000;
  while (p > 1 && rest / p == 0) p /= 10;
  for (; p != 0; p /= 10) {
    const uint32_t digit = rest / p;
    wr8(rdram, text + i++, static_cast<uint8_t>('0' + digit));
    rest -= digit * p;
  }
  wr8(rdram, text + i, 0);
  draw_number_text(ctx, frame, text, cursor_word, font, x, y, sx, sy, align);
}

// Writes eight digits with no sign or prefix, so 0x1A2B is drawn as "00001A2B" and the width of a
// column does not depend on leading zeros.
void drawHexNumber(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cursor_word = arg(ctx, quorl::r_a0);
  const uint32_t value = arg(ctx, quorl::r_a1);
  const uint32_t font = arg(ctx, quorl::r_a2) & 0xFFFF;
  const int16_t x = arg_s16(ctx, quorl::r_a3);
  const uint32_t y = stack_arg(rdram, ctx, 0);
  const uint32_t sx = stack_arg(rdram, ctx, 1);
  const uint32_t sy = stack_arg(rdram, ctx, 2);
  const uint16_t align = static_cast<uint16_t>(stack_arg(rdram, ctx, 3));
  Frame frame(rdram, ctx, kNumberFrame);
  const uint32_t text = frame.sp() + kNumberText;
  for (uint32_t i = 0; i < 8; ++i) {
    // The highest four bits come first: the shift is 28 for the first digit and 0 for the eighth.
    const uint32_t digit = (value >> (28 - 4 * i)) & 15;
    wr8(rdram, text + i, static_cast<uint8_t>(digit < 10 ? '0' + digit : 'A' + digit - 10));
  }
  wr8(rdram, text + 8, 0);
  draw_number_text(ctx, frame, text, cursor_word, font, x, y, sx, sy, align);
}

// Draws a string on one line and returns its total advance. There is no wrapping here: a line
// break has no glyph, so it draws nothing and takes no room.
void drawText(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cursor_word = arg(ctx, quorl::r_a0);
  const uint32_t s = arg(ctx, quorl::r_a1);
  const uint32_t font = arg(ctx, quorl::r_a2) & 0xFFFF;
  const int16_t x = arg_s16(ctx, quorl::r_a3);
  const uint32_t y = stack_arg(rdram, ctx, 0);
  const uint32_t sx = stack_arg(rdram, ctx, 1);
  const uint32_t sy = stack_arg(rdram, ctx, 2);
  Frame frame(rdram, ctx, 0x30);
  int16_t pen = 0;
  for (uint32_t i = 0; ch(rdram, s, i) != 0; ++i) {
    pen = static_cast<int16_t>(pen + draw_glyph(frame, cursor_word, ch(rdram, s, i), font, x + pen,
                                                static_cast<int16_t>(y), sx, sy));
  }
  set_v0(ctx, static_cast<uint32_t>(static_cast<int32_t>(pen)));
}

// Draws text line by line into a box of the given width. Each pass skips leading spaces, measures
// as far as the line can go, picks the break, draws and moves y down. The result is 1 when the
// text was finished and 0 when it stopped early.
void drawTextString(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cursor_word = arg(ctx, quorl::r_a0);
  const uint32_t s = arg(ctx, quorl::r_a1);
  const uint32_t font = arg(ctx, quorl::r_a2) & 0xFFFF;
  const int16_t x = arg_s16(ctx, quorl::r_a3);
  int32_t y = static_cast<int16_t>(stack_arg(rdram, ctx, 0));
  const uint32_t sx_bits = stack_arg(rdram, ctx, 1);
  const uint32_t sy_bits = stack_arg(rdram, ctx, 2);
  const int32_t box = static_cast<int16_t>(stack_arg(rdram, ctx, 3));
  const uint16_t align = static_cast<uint16_t>(stack_arg(rdram, ctx, 4));
  // A negative budget means no limit. Otherwise it counts characters of the text, including
  // skipped spaces and break characters, not just drawn ones.
  const int32_t budget = static_cast<int32_t>(stack_arg(rdram, ctx, 5));
  const float sx = bits_float(sx_bits);
  const float sy = bits_float(sy_bits);
  const uint32_t slot = slot_address(font);
  const uint32_t font_data = rd32(rdram, slot + kSlotFontData);
  const int32_t space = trunc_s(static_cast<float>(rd16(rdram, slot + kSlotSpaceWidth)) * sx);

  Frame frame(rdram, ctx, 0x58);
  auto done = [&](uint32_t result) { set_v0(ctx, result); };
  if (ch(rdram, s, 0) == 0) return done(1);

  uint32_t pos = 0;       // read position
  int32_t consumed = 0;   // characters consumed before the current line
  for (;;) {
    while (ch(rdram, s, pos) == ' ') ++pos, ++consumed;

    // Scan the line: n characters of w pixels; the last break point b with the width before it.
    int32_t n = 0, w = 0, b = 0, wb = 0, last = 0;
    bool forced = false;
    if (box > 0 && ch(rdram, s, pos) != 0) {
      for (;;) {
        // Reaching the budget ends the line as if a break stood here: with budget 5 and 3
        // characters consumed, the scan stops at n = 2.
        if (budget >= 0 && consumed + n >= budget) {
          b = n, wb = w;
          break;
        }
        const uint8_t c = ch(rdram, s, pos + n);
        if (c == ' ') {
          // The break is noted before the space is added, so a space at the break neither widens
          // the line nor gets drawn.
          b = n, wb = w;
          last = space;
        } else if (c == '<' || c == '\n') {
          b = n, wb = w;
          forced = true;
          break;
        } else {
          last = trunc_s(static_cast<float>(glyph_of(rdram, frame, font_data, c).width) * sx);
        }
        w += last;
        ++n;
        // A line that exactly fills the box counts as too wide. Ten characters of 10 pixels
        // without a space in a box of 100 give a line of nine, and the tenth starts the next.
        if (w >= box) break;
        if (ch(rdram, s, pos + n) == 0) {
          b = n, wb = w;
          break;
        }
      }
    }

    int32_t k, line_width;
    // A noted break wins over the overflow. With 10 pixels per character and a box of 60, "THE
    // CAT" overflows at the A, goes back to b = 3 and puts "CAT" on the next line.
    if (b != 0) {
      k = b, line_width = wb;
    } else if (n == 0) {
      // Nothing was scanned and no break character stands here: the box has no width, the budget
      // is 0 or used up, or only spaces were left.
      if (!forced) return done(0);
      ++pos, ++consumed;  // an empty line: only the break character
      y += trunc_s(static_cast<float>(rd16(rdram, slot + kSlotHeight)) * sy);
      if (ch(rdram, s, pos) == 0) return done(1);
      continue;
    } else {
      // All but the character that overflowed; one wider than the whole box can never be placed.
      k = n - 1, line_width = w - last;
      if (k == 0) return done(0);
    }

    int32_t pen = x;
    // With x 20, a box of 200 and a line of 150, right alignment starts at 70 and centring at 45.
    if (align == 1) pen = x + box - line_width;
    else if (align >= 2) pen = x + ((box - line_width) >> 1);
    for (int32_t i = 0; i < k; ++i) {
      pen += draw_glyph(frame, cursor_word, ch(rdram, s, pos + i), font, static_cast<int16_t>(pen),
                        static_cast<int16_t>(y), sx_bits, sy_bits);
    }

    consumed += k;
    pos += k;
    // The end is tested before the break character is skipped. When the end of the text set b, the
    // terminator stands at pos, and stepping over it would read past the string.
    if (ch(rdram, s, pos) == 0 && w < box) return done(1);
    if (b != 0) ++pos, ++consumed;  // the space or break character at the break point
    // A line cut by the budget always leaves here: the step above has just taken consumed past the
    // limit, from 5 to 6 for a budget of 5.
    if (budget >= 0 && budget < consumed) return done(0);
    y += trunc_s(static_cast<float>(rd16(rdram, slot + kSlotHeight)) * sy);
    // Reached when the break character was the last of the text, so no further line is begun.
    if (ch(rdram, s, pos) == 0) return done(1);
  }
}

// Adds up the unscaled widths, then scales and cuts once and adds 1; an empty string measures 1.
// Three characters of 9 at scale 0.5 give 13 + 1 = 14, while drawing cuts each one to 4 and moves
// the pen 12.
void measureTextWidth(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t s = arg(ctx, quorl::r_a0);
  const uint32_t slot = slot_address(arg(ctx, quorl::r_a1));
  const float scale = bits_float(arg(ctx, quorl::r_a2));
  Frame frame(rdram, ctx, 0x28);
  const bool fixed = fixed_advance(rdram);
  const uint32_t font_data = rd32(rdram, slot + kSlotFontData);
  int32_t sum = 0;
  for (uint32_t i = 0; ch(rdram, s, i) != 0; ++i) {
    const uint8_t c = ch(rdram, s, i);
    if (fixed) sum += rd16(rdram, slot + kSlotFixedAdvance);
    else if (c == ' ') sum += rd16(rdram, slot + kSlotSpaceWidth);
    else sum += glyph_of(rdram, frame, font_data, c).width;
  }
  set_v0(ctx, static_cast<uint32_t>(static_cast<int16_t>(trunc_s(static_cast<float>(sum) * scale) + 1)));
}

// Puts the character over the terminator and a new terminator behind it. The length is not limited
// here, so the caller must make sure there is room; typeKeyCharacter does so with kMaxLength.
void appendChar(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t s = arg(ctx, quorl::r_a0);
  uint32_t i = 0;
  while (ch(rdram, s, i) != 0) ++i;
  wr8(rdram, s + i, static_cast<uint8_t>(arg(ctx, quorl::r_a1)));
  wr8(rdram, s + i + 1, 0);
}

void removeLastChar(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t s = arg(ctx, quorl::r_a0);
  uint32_t i = 0;
  while (ch(rdram, s, i) != 0) ++i;
  // An empty string stays as it is; without the test the write would land on the byte before it.
  if (i != 0) wr8(rdram, s + i - 1, 0);
}
