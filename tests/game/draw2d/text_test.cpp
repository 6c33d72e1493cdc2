// Text drawing against a synthetic FontFile and glyph image: the glyph map, advances with and
// without the fixed advance, numbers in every alignment, widths, the word-wrapping text box with
// forced breaks and its character budget, and the two string edits.
#include <string>

#include "tests/game/draw2d/fixture.h"

namespace d2dtest {
namespace {
namespace text_test {

using namespace draw2d;

constexpr uint32_t kFontImage = 0x80310000;
constexpr uint32_t kString = 0x80320000;
constexpr uint32_t kFontRom = 0xB0472000;
constexpr uint32_t kFont = 1;
constexpr uint16_t kHeight = 12, kSpace = 4;
// The glyphs in index order, as the font files lay them out.
const std::string kGlyphs = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,!?+-*/=\"'@%()^~#:";

// Glyph g sits at (16 (g mod 16), 16 (g div 16)) of the image and is 5..8 texels wide.
uint16_t glyph_width(size_t g) { return static_cast<uint16_t>(5 + g % 4); }
// Meant for characters in kGlyphs. For others find() gives npos, and npos % 4 is 3, so the result
// is 8: a space would come out as 8 here, not as kSpace.
uint16_t width_of(char c) { return glyph_width(kGlyphs.find(c)); }

// One glyph as drawn, with its position in whole pixels.
struct Drawn {
  char c;
  int x, y;
};

// Each test starts with the font already loaded in slot 1. The helpers share one string buffer at
// kString, so a later text(), measure() or box() replaces the string of the one before.
class Text : public Draw2dTest {
 protected:
  // Builds the font file, then runs the game's own loader on it, so the tests read a slot and
  // glyph table that the loader wrote. The 81 records of 6 bytes take 486 of the 0x1EC (492)
  // bytes; the metrics are put in afterwards.
  void SetUp() override {
    Draw2dTest::SetUp();
    ASSERT_EQ(kGlyphs.size(), 81u);
    std::vector<uint8_t> file(0x1EC, 0);
    // Stores the high byte first, the order in which the console reads a halfword.
    auto put16 = [&](size_t at, uint16_t v) {
      file[at] = static_cast<uint8_t>(v >> 8);
      file[at + 1] = static_cast<uint8_t>(v);
    };
    // Each record holds x, y and width as halfwords at +0, +2 and +4. Glyph 43, for example, gets
    // x 16 * 11 = 176, y 16 * 2 = 32 and width 5 + 3 = 8.
    for (size_t g = 0; g < 81; ++g) {
      put16(6 * g, static_cast<uint16_t>(16 * (g % 16)));
      put16(6 * g + 2, static_cast<uint16_t>(16 * (g / 16)));
      put16(6 * g + 4, glyph_width(g));
    }
    put16(kFontHeight, kHeight);
    put16(kFontFixedAdvance, 6);
    put16(kFontSpaceWidth, kSpace);
    cartridge->put(cartridge_offset(kFontRom), file);
    // Has to be in memory before kLoadFont runs, because the slot keeps the product: 6 from the
    // file times 1.5 is 9.
    quorl::write_f64(rdram(), quorl::sign_extend32(kFixedAdvanceScale), 1.5);  // fixed advance 9
    put_image(kFontImage, 0, 2, 256, 128, 0x80500000);
    // The slot number carries an extra bit above its low half. The font must still land in slot
    // kFont, so only the low halfword may count.
    call().args({kFontRom, kFontRom + 0x1EC, kFontImage, 0x10000 | kFont}).run_at(kLoadFont);
  }

  void text(const std::string& s) {
    std::vector<uint8_t> bytes(s.begin(), s.end());
    bytes.push_back(0);
    mem.write_bytes(kString, bytes);
  }
  std::string read_text() {
    std::string out;
    for (uint32_t a = kString; mem.read_u8(a) != 0; ++a) out += static_cast<char>(mem.read_u8(a));
    return out;
  }

  // The glyphs drawn since the list start, from their tile loads and rectangles.
  std::vector<Drawn> drawn() {
    std::vector<Drawn> out;
    for (const Rect& r : rects(commands())) {
      // Inverts the glyph layout: the tile's top left texel gives row and column. A tile at (176,
      // 32) is 16 * 2 + 11 = 43, which is 'r'. Screen coordinates are in quarter pixels, hence the
      // division by 4 below.
      const size_t g = 16 * (r.ult / 16) + r.uls / 16;
      out.push_back({g < kGlyphs.size() ? kGlyphs[g] : '?', static_cast<int>(r.ulx / 4), static_cast<int>(r.uly / 4)});
    }
    return out;
  }
  std::string drawn_chars() {
    std::string out;
    for (const Drawn& d : drawn()) out += d.c;
    return out;
  }

  // Draws one character and returns its advance, signed because a negative scale gives a negative
  // one. The fifth and later arguments go on the stack; the vertical scale stays 1.
  int32_t glyph(char c, int x, int y, float sx) {
    return call().args({kCursorWord, static_cast<uint8_t>(c), kFont, static_cast<uint32_t>(x)})
        .stack_arg(0, static_cast<uint32_t>(y)).stack_arg(1, bits(sx)).stack_arg(2, bits(1.0f))
        .run_at(kDrawGlyph).v0_s32();
  }
  // Serves both number routines, which take the same arguments; y is fixed at 30. The Call is kept
  // in a variable so that the stack pointer can be checked after the run as well as the result.
  int32_t number(uint32_t vram, uint32_t value, int x, uint32_t align, float sx = 1.0f) {
    Call c = call();
    c.args({kCursorWord, value, kFont, static_cast<uint32_t>(x)})
        .stack_arg(0, 30).stack_arg(1, bits(sx)).stack_arg(2, bits(1.0f)).stack_arg(3, align).run_at(vram);
    EXPECT_EQ(c.sp(), kStackTop);
    return c.v0_s32();
  }
  int32_t measure(const std::string& s, float scale) {
    text(s);
    return call().args({kString, kFont, bits(scale)}).run_at(kMeasureTextWidth).v0_s32();
  }
  // The result is 1 when the text was finished and 0 when the box stopped early. A budget of -1
  // means no limit on characters.
  int32_t box(const std::string& s, int x, int y, int width, uint32_t align, int32_t budget) {
    text(s);
    Call c = call();
    c.args({kCursorWord, kString, kFont, static_cast<uint32_t>(x)})
        .stack_arg(0, static_cast<uint32_t>(y)).stack_arg(1, bits(1.0f)).stack_arg(2, bits(1.0f))
        .stack_arg(3, static_cast<uint32_t>(width)).stack_arg(4, align).stack_arg(5, static_cast<uint32_t>(budget))
        .run_at(kDrawTextString);
    EXPECT_EQ(c.sp(), kStackTop);
    return c.v0_s32();
  }
  void fixed_advance(bool on) { mem.write_u16(kFixedAdvanceFlag, on ? 1 : 0); }
};

TEST_F(Text, GlyphMap) {
  // The bits above the low byte are filled with 0xABCD to show that only the byte selects the
  // glyph. The answer for no glyph is 0xFFFF without sign extension.
  for (uint32_t c = 0; c < 256; ++c) {
    const size_t at = c == 0 ? std::string::npos : kGlyphs.find(static_cast<char>(c));
    const uint32_t want = at == std::string::npos ? 0xFFFF : static_cast<uint32_t>(at);
    EXPECT_EQ(call().args({0xABCD00 | c}).run_at(kGlyphIndex).v0(), want) << "character " << c;
  }
  for (char c : {'$', '&', ' '}) EXPECT_EQ(call().args({static_cast<uint8_t>(c)}).run_at(kGlyphIndex).v0(), 0xFFFFu);
}

TEST_F(Text, FontSlotFromTheFontFile) {
  const uint32_t slot = kFontSlots + 16 * kFont;
  EXPECT_EQ(mem.read_u16(slot + kSlotHeight), kHeight);
  EXPECT_EQ(mem.read_u16(slot + kSlotFixedAdvance), 9);
  EXPECT_EQ(mem.read_u16(slot + kSlotSpaceWidth), kSpace);
  EXPECT_EQ(mem.read_u32(slot + kSlotImage), kFontImage);
  EXPECT_EQ(mem.read_u32(slot + kSlotFontData), kArenaBase);
  ASSERT_EQ(seen.allocs, std::vector<uint32_t>{0x1EC});
  // Reads the width of the last glyph, so a copy that stopped short of the table's end would show.
  EXPECT_EQ(mem.read_u16(kArenaBase + 6 * 80 + 4), glyph_width(80));

  // An arena without room leaves the slot as it was.
  mem.write_u32(kArenaLeftWord, 8);
  seen = Seen{};
  call().args({kFontRom, kFontRom + 0x1EC, 0x80310100, kFont}).run_at(kLoadFont);
  EXPECT_TRUE(seen.reads.empty());
  EXPECT_EQ(mem.read_u32(slot + kSlotImage), kFontImage);
  EXPECT_EQ(mem.read_u32(slot + kSlotFontData), kArenaBase);
}

TEST_F(Text, GlyphAdvancesUnderBothFixedAdvanceSettings) {
  struct Case {
    char c;
    bool fixed;
    float sx;
    int32_t advance;
    bool draws;
  };
  // Advances are scaled, then truncated: 5 x 1.5 = 7.5 gives 7, and the fixed 9 x 1.5 = 13.5 gives
  // 13. A space advances without drawing. '$' has no glyph and advances 0 even under the fixed
  // advance. A negative scale still draws.
  const Case cases[] = {
      {'A', false, 1.0f, 5, true},  {'A', false, 1.5f, 7, true},  {'A', true, 1.5f, 13, true},
      {'D', false, 2.0f, 16, true}, {' ', false, 1.5f, 6, false}, {' ', true, 1.0f, 9, false},
      {'$', false, 1.0f, 0, false}, {'$', true, 1.0f, 0, false},  {'z', false, -1.0f, -(int)width_of('z'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.c << "' fixed " << c.fixed << " scale " << c.sx);
    // Winds the display list back to its start, so that drawn() sees the glyphs of this case
    // alone.
    mem.write_u32(kCursorWord, kList);
    fixed_advance(c.fixed);
    EXPECT_EQ(glyph(c.c, 50, 7, c.sx), c.advance);
    const std::vector<Drawn> d = drawn();
    ASSERT_EQ(d.size(), c.draws ? 1u : 0u);
    if (c.draws) {
      EXPECT_EQ(d[0].c, c.c);
    }
  }
  // A glyph of width 0 is empty.
  fixed_advance(false);
  // Patches the width in the loaded copy of the table: glyph 1 is 'B' and its width is at +4. The
  // slot needs no reload, since drawing reads the table each time.
  mem.write_u16(kArenaBase + 6 * 1 + 4, 0);
  mem.write_u32(kCursorWord, kList);
  EXPECT_EQ(glyph('B', 50, 7, 1.0f), 0);
  EXPECT_TRUE(commands().empty());
}

TEST_F(Text, GlyphRectangleCoversTheGlyph) {
  glyph('r', 50, 7, 1.0f);  // glyph 43 at (176, 32)
  const std::vector<Rect> r = rects(commands());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].uls, 176u);
  // The lower right texel is inclusive, hence the -1: 'r' is 8 wide and spans 176 to 183. The
  // screen corner is in quarter pixels, 50 * 4 = 200 and 7 * 4 = 28.
  EXPECT_EQ(r[0].lrs, 176u + width_of('r') - 1);
  EXPECT_EQ(r[0].ult, 32u);
  EXPECT_EQ(r[0].lrt, 32u + kHeight - 1);
  EXPECT_EQ(r[0].ulx, 200u);
  EXPECT_EQ(r[0].uly, 28u);
}

TEST_F(Text, StringsAdvanceByEachGlyph) {
  text("A B");
  const int32_t pen = call().args({kCursorWord, kString, kFont, 10}).stack_arg(0, 20).stack_arg(1, bits(1.5f))
                          .stack_arg(2, bits(1.0f)).run_at(kDrawText).v0_s32();
  // The result is the distance advanced, without the starting x of 10.
  EXPECT_EQ(pen, 7 + 6 + 9);  // 5, 4 and 6 at scale 1.5, each truncated
  const std::vector<Drawn> d = drawn();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].c, 'A');
  EXPECT_EQ(d[0].x, 10);
  EXPECT_EQ(d[1].c, 'B');
  EXPECT_EQ(d[1].x, 10 + 7 + 6);
  EXPECT_EQ(d[1].y, 20);
}

TEST_F(Text, NumbersInEveryAlignment) {
  struct Case {
    uint32_t vram, value;
    std::string text;
  };
  // 0x80000000 is the one value whose negation does not fit in 32 bits, so its digits need their
  // own check. Hex numbers are padded to eight digits.
  const Case cases[] = {
      {kDrawNumber, 0, "0"},
      {kDrawNumber, static_cast<uint32_t>(-405), "-405"},
      {kDrawNumber, 1000000000, "1000000000"},
      {kDrawNumber, 2147483647, "2147483647"},
      {kDrawNumber, 0x80000000u, "-2147483648"},
      {kDrawNumber, 90210, "90210"},
      {kDrawHexNumber, 255, "000000FF"},
      {kDrawHexNumber, 0xDEADBEEF, "DEADBEEF"},
  };
  for (const Case& c : cases) {
    int width = 0;
    for (char ch : c.text) width += width_of(ch);
    const int measured = width + 1;  // measureTextWidth at scale 1
    // Alignment 3 behaves like 0, and 0x10001 like 1, because only the low halfword is looked at.
    for (uint32_t align : {0u, 1u, 2u, 3u, 0x10001u}) {
      SCOPED_TRACE(testing::Message() << c.text << " align " << align);
      mem.write_u32(kCursorWord, kList);
      EXPECT_EQ(number(c.vram, c.value, 100, align), width);
      const int a = static_cast<int>(align & 0xFFFF);
      // Right and centre alignment use the measured width, which is one more than the advances.
      // For "0", 5 wide and measured as 6, right alignment starts at 94 and centring at 97.
      const int start = a == 1 ? 100 - measured : a == 2 ? 100 - (measured >> 1) : 100;
      EXPECT_EQ(drawn_chars(), c.text);
      ASSERT_FALSE(drawn().empty());
      EXPECT_EQ(drawn()[0].x, start);
      EXPECT_EQ(drawn()[0].y, 30);
    }
  }
}

TEST_F(Text, MeasuredWidths) {
  // The extra 1 is added after scaling, so an empty string measures 1 at any scale.
  EXPECT_EQ(measure("", 1.0f), 1);
  EXPECT_EQ(measure("", 3.0f), 1);
  EXPECT_EQ(measure("A B", 1.0f), 5 + 4 + 6 + 1);
  EXPECT_EQ(measure("A B", 1.5f), 22 + 1);  // the sum is scaled once: 15 x 1.5 = 22.5
  EXPECT_EQ(measure("A$&", 1.0f), 5 + 1);   // characters without a glyph add nothing
  fixed_advance(true);
  // Under the fixed advance the measuring counts every character, '$' included, although drawing a
  // '$' advances 0.
  EXPECT_EQ(measure("A$ ", 1.0f), 3 * 9 + 1);
  EXPECT_EQ(measure("A$ ", 0.5f), 13 + 1);
}

TEST_F(Text, TextBoxLinesBreaksAndBudget) {
  // 'A' 5, 'B' 6, 'C' 7, 'D' 8, 'E' 5, 'F' 6 texels wide; the space 4.
  struct Case {
    const char* name;
    std::string s;
    int width;
    int32_t budget;
    int32_t result;
    std::vector<std::pair<std::string, int>> lines;  // text and y of each drawn line
  };
  // Lines are 12 apart, the font height, so two breaks move from 40 to 64. In "long word", "ABC"
  // is 18 wide and 'D' would make 26, over 20. In "budget across lines" the space uses up one of
  // the five characters, which leaves only 'D' for the second line.
  const Case cases[] = {
      {"empty", "", 100, -1, 1, {}},
      {"spaces only", "   ", 100, -1, 0, {}},
      {"one line", "ABC", 100, -1, 1, {{"ABC", 40}}},
      // Fits "ABC DE" is 36 wide; the box of 30 takes the first word only.
      {"two words", "ABC DEF", 30, -1, 1, {{"ABC", 40}, {"DEF", 52}}},
      {"forced break", "AB<CD", 100, -1, 1, {{"AB", 40}, {"CD", 52}}},
      {"line feed", "AB\nCD", 100, -1, 1, {{"AB", 40}, {"CD", 52}}},
      {"two empty lines", "<<AB", 100, -1, 1, {{"AB", 64}}},
      {"leading spaces", "  AB  CD", 16, -1, 1, {{"AB", 40}, {"CD", 52}}},
      // A word longer than the line is cut before the character that overflows.
      {"long word", "ABCDEF", 20, -1, 1, {{"ABC", 40}, {"DEF", 52}}},
      {"budget 3", "ABCDE", 100, 3, 0, {{"ABC", 40}}},
      {"budget -1", "ABCDE", 100, -1, 1, {{"ABCDE", 40}}},
      {"budget of the length", "ABCDE", 100, 5, 1, {{"ABCDE", 40}}},
      {"budget 0", "ABCDE", 100, 0, 0, {}},
      {"budget across lines", "ABC DEF", 30, 5, 0, {{"ABC", 40}, {"D", 52}}},
      // A box narrower than a glyph can place nothing: it ends at once.
      {"narrow box", "ABC", 4, -1, 0, {}},
      {"narrow box, second line", "A D", 7, -1, 0, {{"A", 40}}},
      {"no width", "ABC", 0, -1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem.write_u32(kCursorWord, kList);
    EXPECT_EQ(box(c.s, 10, 40, c.width, 0, c.budget), c.result);
    std::vector<std::pair<std::string, int>> lines;
    // Glyphs arrive in drawing order, so a change of y starts a new line. Empty lines draw nothing
    // and leave no entry.
    for (const Drawn& d : drawn()) {
      if (lines.empty() || lines.back().second != d.y) lines.push_back({"", d.y});
      lines.back().first += d.c;
    }
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(Text, TextBoxAlignment) {
  // "AB CD" in a box of 16: lines "AB" (11 wide) and "CD" (15 wide).
  struct Case {
    uint32_t align;
    int first, second;
  };
  // Here the free space comes from the plain advances, without the extra 1: 16 - 11 = 5 to the
  // right, or 5 halved and truncated to 2 when centred. Alignment 7 centres too, whereas the
  // number routines treat 3 as left.
  const Case cases[] = {{0, 10, 10}, {1, 10 + 16 - 11, 10 + 16 - 15}, {2, 10 + 2, 10 + 0}, {7, 12, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    mem.write_u32(kCursorWord, kList);
    EXPECT_EQ(box("AB CD", 10, 40, 16, c.align, -1), 1);
    const std::vector<Drawn> d = drawn();
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].x, c.first);
    EXPECT_EQ(d[1].x, c.first + 5);
    EXPECT_EQ(d[2].x, c.second);
    EXPECT_EQ(d[2].y, 52);
  }
  // The box measures by the glyphs; the fixed advance only spaces what is drawn.
  fixed_advance(true);
  mem.write_u32(kCursorWord, kList);
  // At 9 per glyph "AB" would take 18 and overflow the 16, yet the lines break as before. Only the
  // second glyph moves, to 10 + 9 = 19.
  EXPECT_EQ(box("AB CD", 10, 40, 16, 0, -1), 1);
  const std::vector<Drawn> d = drawn();
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[1].x, 19);
  EXPECT_EQ(d[2].y, 52);
}

TEST_F(Text, StringEditsAndOwnerLinks) {
  text("AB");
  call().args({kString, 'C'}).run_at(kAppendChar);
  EXPECT_EQ(read_text(), "ABC");
  call().args({kString}).run_at(kRemoveLastChar);
  call().args({kString}).run_at(kRemoveLastChar);
  EXPECT_EQ(read_text(), "A");
  // The first of these empties the string and the second finds it empty already, which must leave
  // it as it is.
  call().args({kString}).run_at(kRemoveLastChar);
  call().args({kString}).run_at(kRemoveLastChar);
  EXPECT_EQ(read_text(), "");
  EXPECT_EQ(mem.read_u8(kString + 1), 0);
  call().args({kString, 'x'}).run_at(kAppendChar);
  EXPECT_EQ(read_text(), "x");

  constexpr uint32_t kProcess = 0x80330000, kOwner = 0x80340000;
  // Five neighbouring words are filled, but only the middle three may be cleared. The outer two,
  // at 0x28C and 0x29C, guard against writing too far on either side.
  for (uint32_t off : {0x28Cu, 0x290u, 0x294u, 0x298u, 0x29Cu}) mem.write_u32(kOwner + off, 0x11111111);
  mem.write_u32(kProcess + 0xC, kOwner);
  // The owner is found through the pointer at +0xC of the process and returned as a sign-extended
  // address. With a null owner, tried last, the result is 0.
  EXPECT_EQ(call().args({kProcess}).run_at(kClearOwnerLinkWords).v0(), quorl::sign_extend32(kOwner));
  EXPECT_EQ(mem.read_u32(kOwner + 0x28C), 0x11111111u);
  EXPECT_EQ(mem.read_u32(kOwner + 0x290), 0u);
  EXPECT_EQ(mem.read_u32(kOwner + 0x294), 0u);
  EXPECT_EQ(mem.read_u32(kOwner + 0x298), 0u);
  EXPECT_EQ(mem.read_u32(kOwner + 0x29C), 0x11111111u);
  mem.write_u32(kProcess + 0xC, 0);
  EXPECT_EQ(call().args({kProcess}).run_at(kClearOwnerLinkWords).v0(), 0u);
}

}  // namespace text_test
}  // namespace
}  // namespace d2dtest
