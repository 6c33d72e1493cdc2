// The script overlay over assembled blocks run by the machine: the text-box set-up with its
// look-ahead loads, the draw list, the animation by frame time and the overlay display list in its
// two buffers, with recording 2-D routines (the text drawers append the most commands a glyph
// takes) and synthetic pictures and fonts.
#include <gtest/gtest.h>

#include <functional>

#include "game/draw2d/draw2d.h"
#include "tests/game/scene/script_world.h"

namespace scripttest {
namespace {
namespace script_overlay_test {

using game::float_bits;
using gametest::Seen;
namespace d2 = ::draw2d;

constexpr uint32_t kCursorWord = 0x803A69E4, kBufferSelect = 0x80121CE6, kPictureTable = 0x80121CE8;
constexpr uint32_t kAppendOverlay = 0x8007AD1C;
constexpr uint32_t kFonts = 0x80116860;
constexpr uint32_t kGlyphCommands = 10;
constexpr uint32_t kPlainScale = 0x80074F48;

uint32_t box(uint32_t i) { return s::kTextBoxes + 88 * i; }

// Appends n commands (w0 = tag, w1 = index) at the cursor in the word at `cursor_word`.
void emit(uint8_t* rdram, uint32_t cursor_word, uint32_t tag, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t c = game::rd32(rdram, cursor_word);
    game::wr32(rdram, c, tag);
    game::wr32(rdram, c + 4, k);
    game::wr32(rdram, cursor_word, c + 8);
  }
}

class Overlay : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    K(0x80074C00, 1.25f);
    K(0x80074C04, 0.5f);
    K(kPlainScale, 2.0f);
    mode = &fake(d2::kSet2DRenderMode, "set2DRenderMode").does([](uint8_t* rdram, quorl_context* ctx) {
      emit(rdram, quorl::arg_u32(ctx, quorl::r_a0), 0xDE000000, 1);
    });
    text = &fake(d2::kDrawText, "drawText").does([](uint8_t* rdram, quorl_context* ctx) {
      const uint32_t t = quorl::arg_u32(ctx, quorl::r_a1);
      uint32_t n = 0;
      while (game::rd8(rdram, t + n) != 0) ++n;
      emit(rdram, quorl::arg_u32(ctx, quorl::r_a0), 0xE4000000, kGlyphCommands * n);
    });
    typed = &fake(d2::kDrawTextString, "drawTextString").returns(0);
    measure = &fake(d2::kMeasureTextWidth, "measureTextWidth").returns(41);
    image = &fake(d2::kDrawImage, "drawImage");
    asset = &fake(d2::kLoadCompressedAsset, "loadCompressedAsset").does([](uint8_t* rdram, quorl_context* ctx) {
      game::wr32(rdram, quorl::arg_u32(ctx, quorl::r_a0) + d2::kAssetData, 0x80500000);
    });
    font = &fake(d2::kLoadFont, "loadFont");
    overlay = &fake(kAppendOverlay, "appendOverlayDisplayListCall");
  }
  void load_scripts(std::vector<Script> scripts) {
    Block b;
    b.scripts = std::move(scripts);
    load(b);
  }
  // A box script of the command at (x, y) in the colour, the given opcodes after, a long wait.
  static Script box_script(uint8_t command, uint16_t x, uint16_t y, std::array<uint8_t, 4> rgba,
                           const std::function<void(Script&)>& more = {}) {
    Script s;
    s.command(command).u8(22).u16(x).u16(y).raw(25, {rgba[0], rgba[1], rgba[2], rgba[3]});
    if (more) more(s);
    s.wait(1000).end();
    return s;
  }
  // The overlay list of the last draw, up to its G_ENDDL.
  std::vector<std::pair<uint32_t, uint32_t>> list() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const uint32_t b = overlay->last().a[0];
    for (uint32_t c = b; c < b + s::kWorkBufferBytes; c += 8) {
      out.emplace_back(mem.read_u32(c), mem.read_u32(c + 4));
      if (out.back().first == 0xDF000000) break;
    }
    return out;
  }
  // The w1 of every G_SETPRIMCOLOR of the last list.
  std::vector<uint32_t> colours() const {
    std::vector<uint32_t> out;
    for (const auto& [w0, w1] : list()) {
      if (w0 == 0xFA000000) out.push_back(w1);
    }
    return out;
  }
  void draw() { run(game::scene::kDrawEventScriptOverlay); }
  uint32_t object(int i) const { return mem.read_u32(slot(i) + s::kObject); }

  Recorder *mode = nullptr, *text = nullptr, *typed = nullptr, *measure = nullptr, *image = nullptr;
  Recorder *asset = nullptr, *font = nullptr, *overlay = nullptr;
};

// ---- the box and its look-ahead ------------------------------------------------------------------

TEST_F(Overlay, NewBoxIsWhiteVisibleLinkedAndItsAssetsAreLoadedAhead) {
  const uint32_t picture = scratch(28), other = scratch(28);
  mem.write_u32(kPictureTable + 4 * 2, picture);
  mem.write_u32(kPictureTable + 4 * 3, other);
  mem.write_u32(picture + d2::kAssetRomStart, 0xB0600000);
  mem.write_u32(other + d2::kAssetData, 0x80510000);  // loaded already
  mem.write_u32(other + d2::kAssetRomStart, 0xB0600000);
  for (uint32_t n = 0; n < 4; ++n) {
    mem.write_u32(kFonts + 28 * n + d2::kAssetData, 0);
    mem.write_u32(kFonts + 28 * n + d2::kAssetRomStart, n == 3 ? 0 : 0xB0700000);
  }
  load_scripts({Script().command(53).wait(1000).end(),
                Script().command(50).byte(31, 2).byte(28, 0).byte(28, 2).byte(31, 3).byte(28, 3).byte(31, 2)
                    .byte(28, 7).wait(1000).end()});
  const uint32_t b = object(1);
  ASSERT_EQ(b, box(1));
  EXPECT_EQ(mem.read_u16(b + 80), 0xC000);
  EXPECT_EQ(mem.read_u32(b + 16), 0xFFFFFFFFu);
  EXPECT_EQ(mem.read_u16(b + 78), 0xFFFF);
  EXPECT_EQ(mem.read_f32(b + 68), 1.25f);
  EXPECT_EQ(mem.read_f32(b + 72), 1.25f);
  EXPECT_EQ(mem.read_u8(b + 83), 1);  // the slot's index
  EXPECT_EQ(mem.read_u8(b + 84), 0);
  EXPECT_EQ(mem.read_u8(box(0) + 82), 1);  // the font of a box whose script names none
  // Both at priority 0: the later one first.
  EXPECT_EQ(mem.read_u8(s::kTextBoxHead), 1);
  EXPECT_EQ(mem.read_u8(b + 85), 0);
  EXPECT_EQ(mem.read_u8(box(0) + 85), 255);
  // The look-ahead: picture 2 once, font 0 by its file then its image, font 2 image then file, font
  // 3 without an image on the cartridge by its file only; font 7 is none.
  std::vector<std::string> loads;
  for (const Seen& c : gametest::calls()) {
    if (c.name == "loadCompressedAsset") loads.push_back("asset " + std::to_string(c.a[0]) + " " + std::to_string(c.a[1]));
    if (c.name == "loadFont") {
      loads.push_back("font " + std::to_string(c.a[0]) + " " + std::to_string(c.a[1]) + " " + std::to_string(c.a[2]) +
                      " " + std::to_string(c.a[3]));
    }
  }
  auto font_record = [](uint32_t n) { return std::to_string(kFonts + 28 * n); };
  auto file = [](uint32_t n) {
    const uint32_t start = 0xB04729C0 + 0x1F0 * n;
    return std::to_string(start) + " " + std::to_string(start + 0x1EC);
  };
  EXPECT_EQ(loads, (std::vector<std::string>{
                       "asset " + std::to_string(picture) + " 1",
                       "font " + file(0) + " " + font_record(0) + " 0",
                       "asset " + font_record(0) + " 1",
                       "asset " + font_record(2) + " 1",
                       "font " + file(2) + " " + font_record(2) + " 2",
                       "font " + file(3) + " " + font_record(3) + " 3",
                   }));
  // Then the script runs on from the instruction after its opcode 8.
  EXPECT_EQ(mem.read_u32(b + 0), picture);
  EXPECT_EQ(mem.read_u8(b + 82), 7);
}

TEST_F(Overlay, SeventeenthBoxLeavesItsSlotWithoutObject) {
  std::vector<Script> scripts;
  for (int i = 0; i < 17; ++i) scripts.push_back(Script().command(53).u8(33).u16(5).u16(5).wait(1000).end());
  load_scripts(scripts);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(object(i), box(static_cast<uint32_t>(i)));
  EXPECT_EQ(object(16), 0u);
  frame();  // its opcodes and animation have no box to act on
  EXPECT_EQ(run(game::scene::kAllocScriptTextBox), 0u);
}

// ---- the draw list -------------------------------------------------------------------------------

TEST_F(Overlay, ListIsSortedByPriorityLaterBoxesFirstAndRelinked) {
  load_scripts({box_script(53, 0, 0, {1, 0, 0, 255}, [](Script& s) { s.byte(32, 5).u8(33).u16(1).u16(1); }),
                box_script(53, 0, 0, {2, 0, 0, 255}, [](Script& s) { s.byte(32, 3).u8(33).u16(1).u16(1); }),
                box_script(53, 0, 0, {3, 0, 0, 255}, [](Script& s) { s.byte(32, 5).u8(33).u16(1).u16(1); }),
                box_script(53, 0, 0, {4, 0, 0, 255}, [](Script& s) { s.u8(33).u16(1).u16(1); })});
  draw();
  EXPECT_EQ(colours(), (std::vector<uint32_t>{0x040000FF, 0x020000FF, 0x030000FF, 0x010000FF}));
  run(game::scene::kLinkScriptTextBox, {box(3), 9});
  run(game::scene::kLinkScriptTextBox, {box(1), 5});
  draw();
  EXPECT_EQ(colours(), (std::vector<uint32_t>{0x020000FF, 0x030000FF, 0x010000FF, 0x040000FF}));
}

// ---- the animation ---------------------------------------------------------------------------------

TEST_F(Overlay, MovesFadesAndTypingFollowFrameTime) {
  K(s::kFrameTimeScale, 2.0f);
  const uint32_t b = box(4);
  auto set = [&](float move, float fade, float typing, float interval) {
    mem.write_u16(b + 4, 10);
    mem.write_u16(b + 6, 0);
    mem.write_u16(b + 12, 20);
    mem.write_u16(b + 14, static_cast<uint16_t>(-5));
    mem.write_u32(b + 16, 0x00204080);
    mem.write_u32(b + 20, 0x10FF0000);
    for (uint32_t k = 36; k < 60; k += 4) K(b + k, 0.0f);
    K(b + 24, move);
    K(b + 28, fade);
    K(b + 32, typing);
    K(b + 64, interval);
    mem.write_u16(b + 78, 3);
  };
  // Exactly one frame's time: on the target that frame.
  set(2.0f, 2.0f, 0.0f, 0.0f);
  run(game::scene::kAnimateScriptTextBox, {b});
  EXPECT_EQ(mem.read_u16(b + 4), 20);
  EXPECT_EQ(static_cast<int16_t>(mem.read_u16(b + 6)), -5);
  EXPECT_EQ(mem.read_f32(b + 24), 0.0f);
  EXPECT_EQ(mem.read_u32(b + 16), 0x10FF0000u);
  EXPECT_EQ(mem.read_f32(b + 28), 0.0f);
  // Three frames' time: a third of the way now, the fractions carried, on the target at the end.
  set(6.0f, 6.0f, 0.0f, 0.0f);
  run(game::scene::kAnimateScriptTextBox, {b});
  EXPECT_EQ(mem.read_u16(b + 4), 13);  // 10 + 3.33
  EXPECT_EQ(static_cast<int16_t>(mem.read_u16(b + 6)), -1);  // -1.67
  EXPECT_NEAR(mem.read_f32(b + 36), 1.0f / 3, 1e-5);
  EXPECT_NEAR(mem.read_f32(b + 40), -2.0f / 3, 1e-5);
  EXPECT_EQ(mem.read_f32(b + 24), 4.0f);
  run(game::scene::kAnimateScriptTextBox, {b});
  EXPECT_EQ(mem.read_u16(b + 4), 16);  // 13 + 3.5 + 0.33
  run(game::scene::kAnimateScriptTextBox, {b});
  EXPECT_EQ(mem.read_u16(b + 4), 20);
  EXPECT_EQ(mem.read_u32(b + 16), 0x10FF0000u);
  // A typing interval below the frame's time shows several characters in one frame.
  set(0.0f, 0.0f, 0.5f, 0.75f);
  run(game::scene::kAnimateScriptTextBox, {b});
  EXPECT_EQ(mem.read_u16(b + 78), 3 + 3);  // -1.5, -0.75, 0, 0.75
  EXPECT_EQ(mem.read_f32(b + 32), 0.75f);
  // No time per character: the whole text at once.
  set(0.0f, 0.0f, 0.5f, 0.0f);
  run(game::scene::kAnimateScriptTextBox, {b});
  EXPECT_EQ(mem.read_u16(b + 78), 0xFFFF);
  EXPECT_EQ(mem.read_f32(b + 32), 0.0f);
}

// ---- the overlay list --------------------------------------------------------------------------------

TEST_F(Overlay, ListDrawsEachKindOfBoxAndEndsInItsBuffer) {
  const uint32_t pictures[3] = {scratch(28), scratch(28), scratch(28)};
  const uint8_t types[3] = {3, 0, 4};
  for (uint32_t k = 0; k < 3; ++k) {
    mem.write_u32(kPictureTable + 4 * k, pictures[k]);
    mem.write_u8(pictures[k] + d2::kAssetFormat, types[k]);
    mem.write_u32(pictures[k] + d2::kAssetData, 0x80500000);
  }
  load_scripts({
      box_script(50, 100, 20, {1, 1, 1, 255}, [](Script& s) { s.text("AB").byte(37, 1); }),
      box_script(50, 100, 20, {2, 2, 2, 255}, [](Script& s) { s.text("AB").byte(37, 2); }),
      box_script(50, 100, 20, {3, 3, 3, 255}, [](Script& s) { s.text("AB").byte(37, 3); }),
      box_script(51, 7, 8, {4, 4, 4, 255}, [](Script& s) { s.text("CD").u8(33).u16(90).u16(0).half(34, 1); }),
      box_script(52, 5, 6, {5, 5, 5, 255}, [](Script& s) { s.byte(31, 0); }),
      box_script(52, 5, 6, {6, 6, 6, 255}, [](Script& s) { s.byte(31, 1); }),
      box_script(52, 5, 6, {7, 7, 7, 128}, [](Script& s) { s.byte(31, 2); }),
      box_script(53, static_cast<uint16_t>(-4), 10, {8, 8, 8, 255}, [](Script& s) { s.u8(33).u16(30).u16(20); }),
  });
  mem.write_u16(kBufferSelect, 0);
  draw();
  const uint32_t first = mem.read_u32(s::kWorkBuffers), second = mem.read_u32(s::kWorkBuffers + 4);
  EXPECT_EQ(overlay->last().a[0], first);
  const auto l = list();
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l.front(), std::make_pair(0xDE000000u, 0x1000138u));
  EXPECT_EQ(l.back().first, 0xDF000000u);
  EXPECT_EQ(colours().size(), 8u);
  // Plain texts: shifted by the width for alignment 1, half of it for 2; 3 draws like 0.
  std::vector<int16_t> xs;
  for (const Seen& c : text->calls()) xs.push_back(static_cast<int16_t>(c.a[3]));
  EXPECT_EQ(xs, (std::vector<int16_t>{100, 100 - 20, 100 - 41}));  // drawn last-linked first
  EXPECT_EQ(text->last().stack[1], float_bits(2.0f));
  EXPECT_EQ(measure->last().a[2], float_bits(1.0f));
  // Typed text with its width, alignment and characters; a whole text stops the typing.
  ASSERT_EQ(typed->count(), 1u);
  const Seen t = typed->last();
  EXPECT_EQ(std::vector<uint32_t>(t.stack, t.stack + 6),
            (std::vector<uint32_t>{8, float_bits(1.25f), float_bits(1.25f), 90, 0, 1}));
  // Pictures: mode 2 for types 3 and 4, 1 otherwise, 4 when not opaque.
  std::vector<uint32_t> modes;
  for (const Seen& c : mode->calls()) modes.push_back(c.a[1]);
  EXPECT_EQ(modes, (std::vector<uint32_t>{3, 4, 1, 2, 2, 2, 2, 2}));
  EXPECT_EQ(image->count(), 3u);
  // The rectangle from (-4, 10) to (26, 30), its left edge clipped to 0.
  bool found = false;
  for (const auto& [w0, w1] : l) {
    if ((w0 >> 24) != 0xF6) continue;
    found = true;
    EXPECT_EQ(w0, 0xF6000000u | (26u << 14) | (30u << 2));
    EXPECT_EQ(w1, (0u << 14) | (10u << 2));
  }
  EXPECT_TRUE(found);
  // The next frame writes the other buffer.
  draw();
  EXPECT_EQ(overlay->last().a[0], second);
  EXPECT_EQ(mem.read_u16(kBufferSelect), 0);
  typed->returns(1);
  K(box(3) + 32, 3.0f);
  draw();
  EXPECT_EQ(mem.read_f32(box(3) + 32), 0.0f);
}

TEST_F(Overlay, BoxesThatAreNotShownAreNotDrawn) {
  load_scripts({box_script(53, 0, 0, {1, 0, 0, 255}, [](Script& s) { s.u8(33).u16(1).u16(1); }),
                box_script(53, 0, 0, {2, 0, 0, 255}, [](Script& s) { s.u8(33).u16(1).u16(1).raw(30); }),
                box_script(53, 0, 0, {3, 0, 0, 0}),
                box_script(50, 0, 0, {4, 0, 0, 255}),  // no text
                box_script(52, 0, 0, {5, 0, 0, 255}),  // no picture
                Script().command(53).raw(25, {6, 0, 0, 255}).tick().end(),
                box_script(53, 0, 0, {7, 0, 0, 255})});
  frame();  // the sixth script ends
  mem.write_u8(box(6) + 83, 255);
  draw();
  EXPECT_EQ(colours(), (std::vector<uint32_t>{0x010000FF}));
}

TEST_F(Overlay, ManyLongTextsNeverWritePastTheBuffer) {
  const std::string long_text(100, 'W');  // 1,000 commands at most each
  std::vector<Script> scripts;
  for (uint8_t i = 0; i < 3; ++i) {
    scripts.push_back(box_script(50, 0, 0, {static_cast<uint8_t>(i + 1), 0, 0, 255}, [&](Script& s) { s.text(long_text); }));
  }
  scripts.push_back(box_script(53, 0, 0, {9, 0, 0, 255}, [](Script& s) { s.u8(33).u16(1).u16(1); }));
  load_scripts(scripts);
  for (uint16_t select : {0, 1}) {
    mem.write_u16(kBufferSelect, select);
    const uint32_t buffer = mem.read_u32(s::kWorkBuffers + 4 * select);
    const uint32_t after = buffer + s::kWorkBufferBytes;
    mem.write_u32(after, 0x5A5A5A5A);
    draw();
    EXPECT_EQ(mem.read_u32(after), 0x5A5A5A5Au);
    EXPECT_LE(mem.read_u32(kCursorWord), after);
    EXPECT_EQ(list().back().first, 0xDF000000u);
    // Two texts fit (1 + 2 x 1,002 + 3 commands), the third is left out, the rectangle drawn.
    EXPECT_EQ(colours(), (std::vector<uint32_t>{0x090000FF, 0x030000FF, 0x020000FF})) << select;
  }
}

}  // namespace script_overlay_test
}  // namespace
}  // namespace scripttest
