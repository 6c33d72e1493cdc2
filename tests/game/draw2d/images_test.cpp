// Images, rectangles and the 2-D mode: the words of tile loads, palettes and rectangles, the
// tiling of the image drawers, asset loading into a fake arena, the 2-D modes and animations.
#include <stdexcept>

#include "tests/game/draw2d/fixture.h"
#include "tests/support/lzari_codec.h"

namespace d2dtest {
namespace {
namespace images_test {

using namespace draw2d;

constexpr uint32_t kImage = 0x80310000;
// The fixture's arena covers 0x80400000 to 0x80500000, so these texels start just past its end and
// an address from a load cannot be mistaken for them.
constexpr uint32_t kTexels = 0x80500000;
constexpr uint32_t kPalette = 0x80508000;

// The helpers wrap the console calling convention: four arguments in registers, the rest as stack
// words, with floats passed as their bit patterns. Each call appends to the list at kCursorWord,
// so a test that checks several cases must set the cursor back to kList before each one.
class Images : public Draw2dTest {
 protected:
  void tile(uint32_t image, int uls, int ult, int lrs, int lrt) {
    call().args({kCursorWord, image, static_cast<uint32_t>(uls), static_cast<uint32_t>(ult)})
        .stack_arg(0, static_cast<uint32_t>(lrs)).stack_arg(1, static_cast<uint32_t>(lrt))
        .run_at(kLoadTextureTile);
  }
  void rect(uint32_t image, int x, int y, int s0, int t0, int s1, int t1, float sx, float sy) {
    Call c = call();
    c.args({kCursorWord, image, static_cast<uint32_t>(x), static_cast<uint32_t>(y)})
        .stack_arg(0, s0).stack_arg(1, t0).stack_arg(2, s1).stack_arg(3, t1)
        .stack_arg(4, bits(sx)).stack_arg(5, bits(sy)).run_at(kDrawTexturedRect);
    EXPECT_EQ(c.sp(), kStackTop);
  }
  void image(uint32_t vram, uint32_t record, int x, int y, float sx, float sy, int s0 = 0, int t0 = 0, int s1 = 0,
             int t1 = 0) {
    Call c = call();
    c.args({kCursorWord, record, static_cast<uint32_t>(x), static_cast<uint32_t>(y)})
        .stack_arg(0, bits(sx)).stack_arg(1, bits(sy));
    // drawImage takes only the two scales on the stack. The part drawers also take the bounds s0,
    // t0, s1 and t1, which are left out here for drawImage.
    if (vram != kDrawImage) {
      c.stack_arg(2, static_cast<uint32_t>(s0)).stack_arg(3, static_cast<uint32_t>(t0));
      c.stack_arg(4, static_cast<uint32_t>(s1)).stack_arg(5, static_cast<uint32_t>(t1));
    }
    c.run_at(vram);
    EXPECT_EQ(c.sp(), kStackTop);
  }
  // A `compressed` of 0 copies the cartridge bytes straight into the arena; 1 reads them into the
  // load buffer and expands them from there.
  void load(uint32_t record, uint32_t compressed) { call().args({record, compressed}).run_at(kLoadCompressedAsset); }
};

// Tile bounds are in quarter texels, so s 8 to 39 becomes 0x020 to 0x09C. The load goes through
// tile 7 and the rectangle uses tile 0, which alone carries the palette number. A line counts
// 64-bit words: 32 RGBA16 texels are 64 bytes or 8 words, and 33 need 9. For CI4 the load's s
// bounds are doubled instead of multiplied by four, 39 giving 0x4E, and 33 texels halve to 16
// bytes, still 2 words. An unknown texel size emits nothing.
TEST_F(Images, TileLoadWordsForEveryTexelSize) {
  struct Case {
    const char* name;
    uint8_t fmt, size;
    std::vector<Command> words;
    int lrs = 39;
  };
  // Width 64, palette 3, texels [8, lrs] x [4, 19].
  const Case cases[] = {
      {"RGBA16", 0, 2,
       {{0xFD10003F, kTexels}, {0xF5101000, 0x07080200}, {0xE6000000, 0}, {0xF4020010, 0x0709C04C},
        {0xE7000000, 0}, {0xF5101000, 0x00380200}, {0xF2020010, 0x0009C04C}}},
      {"RGBA32", 0, 3,
       {{0xFD18003F, kTexels}, {0xF5181000, 0x07080200}, {0xE6000000, 0}, {0xF4020010, 0x0709C04C},
        {0xE7000000, 0}, {0xF5181000, 0x00380200}, {0xF2020010, 0x0009C04C}}},
      {"CI8", 2, 1,
       {{0xFD48003F, kTexels}, {0xF5480800, 0x07080200}, {0xE6000000, 0}, {0xF4020010, 0x0709C04C},
        {0xE7000000, 0}, {0xF5480800, 0x00380200}, {0xF2020010, 0x0009C04C}}},
      // 4-bit texels load as 8-bit ones of half the width; the render tile keeps 4 bits.
      {"CI4", 2, 0,
       {{0xFD48001F, kTexels}, {0xF5480400, 0x07080200}, {0xE6000000, 0}, {0xF4010010, 0x0704E04C},
        {0xE7000000, 0}, {0xF5400400, 0x00380200}, {0xF2020010, 0x0009C04C}}},
      {"size 4", 0, 4, {}},
      // Line lengths where rounding to 64-bit words differs by one.
      {"RGBA16 of 33", 0, 2,
       {{0xFD10003F, kTexels}, {0xF5101200, 0x07080200}, {0xE6000000, 0}, {0xF4020010, 0x070A004C},
        {0xE7000000, 0}, {0xF5101200, 0x00380200}, {0xF2020010, 0x000A004C}}, 40},
      {"CI8 of 33", 2, 1,
       {{0xFD48003F, kTexels}, {0xF5480A00, 0x07080200}, {0xE6000000, 0}, {0xF4020010, 0x070A004C},
        {0xE7000000, 0}, {0xF5480A00, 0x00380200}, {0xF2020010, 0x000A004C}}, 40},
      {"CI4 of 33", 2, 0,
       {{0xFD48001F, kTexels}, {0xF5480400, 0x07080200}, {0xE6000000, 0}, {0xF4010010, 0x0705004C},
        {0xE7000000, 0}, {0xF5400400, 0x00380200}, {0xF2020010, 0x000A004C}}, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem.write_u32(kCursorWord, kList);
    put_image(kImage, c.fmt, c.size, 64, 32, kTexels, 0, 0, 3);
    tile(kImage, 8, 4, c.lrs, 19);
    EXPECT_EQ(commands(), c.words);
  }
}

// The set-up in front of the tile switches palette lookup off for RGBA16, and for the indexed
// formats loads the palette and switches lookup on. The palette load holds the last colour's index
// times four: 255 gives 0x3FC for CI8 and 15 gives 0x03C for CI4.
TEST_F(Images, PaletteSetUpPerFormat) {
  struct Case {
    const char* name;
    uint8_t fmt, size;
    uint16_t pal;
    std::vector<Command> setup;
    uint32_t render_tile_w1;
  };
  const Case cases[] = {
      {"RGBA16", 0, 2, 3, {{0xE3001001, 0}}, 0x00380200},
      {"CI8", 2, 1, 0,
       {{0xFD100000, kPalette}, {0xE8000000, 0}, {0xF5000100, 0x07000000}, {0xE6000000, 0},
        {0xF0000000, 0x073FC000}, {0xE7000000, 0}, {0xE3001001, 0x00008000}},
       0x00080200},
      // 16 colours at texture-memory word 256 + 16 x 3, rendered with palette 3.
      {"CI4 palette 3", 2, 0, 3,
       {{0xFD100000, kPalette}, {0xE8000000, 0}, {0xF5000130, 0x07000000}, {0xE6000000, 0},
        {0xF0000000, 0x0703C000}, {0xE7000000, 0}, {0xE3001001, 0x00008000}},
       0x00380200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem.write_u32(kCursorWord, kList);
    put_image(kImage, c.fmt, c.size, 16, 16, kTexels, 0, 0, c.pal, kPalette);
    image(kDrawImage, kImage, 0, 0, 1.0f, 1.0f);
    const std::vector<Command> list = commands();
    // A rectangle takes ten commands: seven for the tile load and three for the rectangle with its
    // first texel and steps.
    ASSERT_EQ(list.size(), c.setup.size() + 10);
    EXPECT_EQ(std::vector<Command>(list.begin(), list.begin() + c.setup.size()), c.setup);
    // The sixth command after the set-up describes the render tile, where the palette number sits
    // in bits 20 to 23.
    EXPECT_EQ(list[c.setup.size() + 5].w1, c.render_tile_w1);
  }
}

// Edges are in quarter pixels, the first texel in 1/32 texels and the steps in 1/1024 texels. At x
// 10 and scale 1, 32 texels run from 40 to 4 x 42 = 168. At scale 2 from y -2, 16 texels cover 32
// pixels, so the visible bottom is 4 x 30 = 120, the first texel is 1 (32) and the step is 512.
// Mirrored down from y 50, the rectangle spans 34 to 50 and starts at texel 15, which is 480.
TEST_F(Images, RectangleEdgesClippingAndMirroring) {
  struct Case {
    const char* name;
    int x, y, t1;
    float sx, sy;
    Rect want;  // tile bounds unused here
  };
  const Case cases[] = {
      {"scale 1 at x 10", 10, 20, 16, 1.0f, 1.0f, {0, 0, 0, 0, 40, 80, 168, 144, 0, 0, 1024, 1024}},
      // Cut at the left edge: the first texel moves on by the 4 clipped pixels (s10.5).
      {"scale 1 at x -4", -4, 20, 16, 1.0f, 1.0f, {0, 0, 0, 0, 0, 80, 112, 144, 128, 0, 1024, 1024}},
      // Mirrored: the rectangle lies left of x and starts at texel 31 with a negative step.
      {"scale -1 at x 100", 100, 20, 16, -1.0f, 1.0f, {0, 0, 0, 0, 272, 80, 400, 144, 992, 0, -1024, 1024}},
      // Cut at the top edge at scale 2: two pixels are one texel.
      {"scale 2 at y -2", 10, -2, 16, 1.0f, 2.0f, {0, 0, 0, 0, 40, 0, 168, 120, 0, 32, 1024, 512}},
      {"mirrored down", 10, 50, 16, 1.0f, -1.0f, {0, 0, 0, 0, 40, 136, 168, 200, 0, 480, 1024, -1024}},
  };
  put_image(kImage, 0, 2, 64, 64, kTexels);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem.write_u32(kCursorWord, kList);
    rect(kImage, c.x, c.y, 0, 0, 32, c.t1, c.sx, c.sy);
    const std::vector<Command> list = commands();
    ASSERT_EQ(list.size(), 10u);
    // Clipping and mirroring leave the loaded tile whole; they change only the rectangle, its
    // first texel and the sign of its step.
    EXPECT_EQ(list[3], (Command{0xF4000000, 0x0707C03C}));  // texels [0, 31] x [0, 15]
    const std::vector<Rect> r = rects(list);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].ulx, c.want.ulx);
    EXPECT_EQ(r[0].uly, c.want.uly);
    EXPECT_EQ(r[0].lrx, c.want.lrx);
    EXPECT_EQ(r[0].lry, c.want.lry);
    EXPECT_EQ(r[0].s, c.want.s);
    EXPECT_EQ(r[0].t, c.want.t);
    EXPECT_EQ(r[0].dsdx, c.want.dsdx);
    EXPECT_EQ(r[0].dtdy, c.want.dtdy);
  }
}

TEST_F(Images, RectangleOfAnImageWithoutDataDrawsNothing) {
  put_image(kImage, 0, 2, 64, 64, 0);  // no data, no cartridge address
  rect(kImage, 10, 10, 0, 0, 32, 32, 1.0f, 1.0f);
  // A record address of 0 must be accepted too. The cursor is not set back between the two calls,
  // so the checks below cover both.
  rect(0, 10, 10, 0, 0, 32, 32, 1.0f, 1.0f);
  EXPECT_TRUE(commands().empty());
  EXPECT_TRUE(seen.allocs.empty());
}

// Tiles go out row by row, and the last column and row shrink to what is left: 100 texels give
// three columns of 32 and one of 4, and 20 give rows of 8, 8 and 4. The last column starts at
// pixel 5 + 2 x 96 = 197, so its left edge is 788 in quarter pixels.
TEST_F(Images, TilingOfWholeImages) {
  // 100 x 20 texels in tiles of 32 x 8, drawn at scale 2 from (5, 6).
  put_image(kImage, 0, 2, 100, 20, kTexels, 32, 8);
  image(kDrawImage, kImage, 5, 6, 2.0f, 2.0f);
  const std::vector<Rect> r = rects(commands());
  const int s[] = {0, 32, 64, 96, 100}, t[] = {0, 8, 16, 20};
  ASSERT_EQ(r.size(), 12u);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 4; ++col) {
      SCOPED_TRACE(testing::Message() << "tile " << row << ", " << col);
      const Rect& tile = r[4 * row + col];
      EXPECT_EQ(tile.uls, static_cast<uint32_t>(s[col]));
      EXPECT_EQ(tile.lrs, static_cast<uint32_t>(s[col + 1] - 1));
      EXPECT_EQ(tile.ult, static_cast<uint32_t>(t[row]));
      EXPECT_EQ(tile.lrt, static_cast<uint32_t>(t[row + 1] - 1));
      EXPECT_EQ(tile.ulx, static_cast<uint32_t>(4 * (5 + 2 * s[col])));
      EXPECT_EQ(tile.uly, static_cast<uint32_t>(4 * (6 + 2 * t[row])));
      EXPECT_EQ(tile.lrx, static_cast<uint32_t>(4 * (5 + 2 * s[col + 1])));
    }
  }
}

// x stays the left edge of the whole image even when mirrored, because the drawer moves the origin
// right by the width, to 10 + 100 = 110. The first tile then covers pixels 78 to 110 and starts at
// its last texel, 31, giving s = 992. A tile height of 0 means one row of full height.
TEST_F(Images, MirroredImageCoversTheSameArea) {
  put_image(kImage, 0, 2, 100, 10, kTexels, 32, 0);
  image(kDrawImage, kImage, 10, 0, -1.0f, 1.0f);
  const std::vector<Rect> r = rects(commands());
  ASSERT_EQ(r.size(), 4u);
  // Screen [10, 110): texel s lands at 110 - s, mirrored to the left of it.
  const int s[] = {0, 32, 64, 96, 100};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r[i].lrx, static_cast<uint32_t>(4 * (110 - s[i])));
    EXPECT_EQ(r[i].ulx, static_cast<uint32_t>(4 * (110 - s[i + 1])));
    EXPECT_EQ(r[i].s, 32 * (s[i + 1] - 1));
  }
}

// With the image origin at 100, an unmirrored part starting at s0 = 40 is drawn from 140.
// Mirrored, drawImageExt first adds the part's 50 pixels and then goes back 40, ending at 110,
// while drawImagePart adds nothing and ends at 100 - 40 = 60.
TEST_F(Images, PartsOfImages) {
  struct Case {
    const char* name;
    uint32_t vram;
    uint16_t tw;
    int s0, s1;
    float sx;
    std::vector<std::pair<int, int>> s_tiles;  // [s, se) per tile
    int edge;      // pixel of the first tile's start: its left edge, or its right one when mirrored
    size_t setup;  // palette commands in front
  };
  const Case cases[] = {
      // s1 beyond the width with tile width 0: one tile that stops at the width.
      {"ext, tile width 0", kDrawImageExt, 0, 10, 200, 1.0f, {{10, 100}}, 110, 1},
      // Tiles end at the part's end, not past it; placed where the part lies in the image.
      {"ext, tile width 32", kDrawImageExt, 32, 40, 90, 1.0f, {{40, 72}, {72, 90}}, 140, 1},
      // Mirrored by the part's size.
      {"ext mirrored", kDrawImageExt, 0, 40, 90, -1.0f, {{40, 90}}, 110, 1},
      // drawImagePart: no palette and no mirroring offset.
      {"part mirrored", kDrawImagePart, 32, 40, 90, -1.0f, {{40, 72}, {72, 90}}, 60, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem.write_u32(kCursorWord, kList);
    put_image(kImage, 0, 2, 100, 20, kTexels, c.tw, 0);
    image(c.vram, kImage, 100, 0, c.sx, 1.0f, c.s0, 0, c.s1, 30);
    const std::vector<Command> list = commands();
    // The exact length shows that no empty tile was drawn past the end of the part or the image.
    ASSERT_EQ(list.size(), c.setup + 10 * c.s_tiles.size());
    const std::vector<Rect> r = rects(list);
    for (size_t i = 0; i < c.s_tiles.size(); ++i) {
      EXPECT_EQ(r[i].uls, static_cast<uint32_t>(c.s_tiles[i].first));
      EXPECT_EQ(r[i].lrs, static_cast<uint32_t>(c.s_tiles[i].second - 1));
      EXPECT_EQ(r[i].lrt, 19u);  // t1 beyond the height stops at the height
    }
    // A mirrored tile starts at its right side, so its right edge is the one that follows from s0.
    EXPECT_EQ(c.sx > 0 ? r[0].ulx : r[0].lrx, static_cast<uint32_t>(4 * c.edge));
  }
}

// Cartridge reads need an even length, so 5 bytes are allocated and read as 6. In the indexed
// formats the palette comes first in the data, at two bytes a colour: 512 bytes for CI8 and 32 for
// CI4, with the texels right behind it.
TEST_F(Images, PlainLoadsRoundTheSizeUpAndSetThePalettePointers) {
  struct Case {
    const char* name;
    uint8_t fmt, size;
    uint32_t bytes;
    uint32_t palette_at, data_at;  // offsets from the arena block; palette ~0: not set
  };
  const Case cases[] = {
      {"5-byte RGBA", 0, 2, 5, ~0u, 0},
      {"CI8", 2, 1, 600, 0, 512},
      {"CI4", 2, 0, 64, 0, 32},
  };
  constexpr uint32_t kRom = 0xB0100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen = Seen{};
    // The arena is not wound back between cases, so the expected block is taken just before each
    // load moves the pointer on.
    const uint32_t block = mem.read_u32(kArenaNextWord);
    // One byte more than the image is filled, so the padding byte of an odd length is known and
    // can be compared as well.
    cartridge->pattern(cartridge_offset(kRom), c.bytes + 1);
    // The marker in the palette field shows whether the loader wrote there: it must survive an
    // RGBA load and be replaced for CI8 and CI4.
    put_image(kImage, c.fmt, c.size, 16, 16, 0, 0, 0, 0, 0xDEADBEEF, kRom, kRom + c.bytes);
    load(kImage, 0);
    const uint32_t even = c.bytes + (c.bytes & 1);
    EXPECT_EQ(seen.allocs, std::vector<uint32_t>{even});
    ASSERT_EQ(seen.reads.size(), 1u);
    EXPECT_EQ(seen.reads[0].rom, kRom);
    EXPECT_EQ(seen.reads[0].dest, block);
    EXPECT_EQ(seen.reads[0].count, even);
    EXPECT_EQ(mem.read_u32(kImage + kAssetData), block + c.data_at);
    EXPECT_EQ(mem.read_u32(kImage + kAssetPaletteData), c.palette_at == ~0u ? 0xDEADBEEF : block + c.palette_at);
    const auto& cart = cartridge->bytes();
    const uint32_t o = cartridge_offset(kRom);
    EXPECT_EQ(mem.read_bytes(block, even), std::vector<uint8_t>(cart.begin() + o, cart.begin() + o + even));
  }
}

// The packed block goes to the fixed load buffer and only the expanded data takes arena space, so
// there is one allocation and one read.
TEST_F(Images, CompressedLoadsExpandThroughTheLoadBuffer) {
  const std::vector<uint8_t> texels = lzaritest::mixed_data(3000, 11);
  const std::vector<uint8_t> block = lzaritest::compress(texels);
  constexpr uint32_t kRom = 0xB0200000;
  cartridge->put(cartridge_offset(kRom), block);
  put_image(kImage, 2, 1, 48, 52, 0, 0, 0, 0, 0, kRom, kRom + static_cast<uint32_t>(block.size()));
  const uint32_t dst = mem.read_u32(kArenaNextWord);
  load(kImage, 1);
  ASSERT_EQ(seen.reads.size(), 1u);
  EXPECT_EQ(seen.reads[0].dest, kLoadBuffer);
  EXPECT_EQ(seen.reads[0].count, block.size() + (block.size() & 1));
  // 3000 is the expanded length, not a size worked out from the record: 48 x 52 texels with a
  // 512-byte palette would be 3008.
  EXPECT_EQ(seen.allocs, std::vector<uint32_t>{3000});
  EXPECT_EQ(mem.read_bytes(dst, texels.size()), texels);
  EXPECT_EQ(mem.read_u32(kImage + kAssetPaletteData), dst);
  EXPECT_EQ(mem.read_u32(kImage + kAssetData), dst + 512);
}

TEST_F(Images, ImagesLoadWhenFirstDrawn) {
  const std::vector<uint8_t> texels = lzaritest::text_like(512, 3);
  const std::vector<uint8_t> block = lzaritest::compress(texels);
  constexpr uint32_t kRom = 0xB0210000;
  cartridge->put(cartridge_offset(kRom), block);
  put_image(kImage, 0, 2, 16, 16, 0, 0, 0, 0, 0, kRom, kRom + static_cast<uint32_t>(block.size()));
  const uint32_t dst = mem.read_u32(kArenaNextWord);
  // The record has a cartridge range but no data address, so drawing must load it first, and
  // through the compressed path, since the texels are compared in expanded form.
  rect(kImage, 0, 0, 0, 0, 16, 16, 1.0f, 1.0f);
  EXPECT_EQ(mem.read_u32(kImage + kAssetData), dst);
  // The tile load already uses the address stored a moment before. The word's low bits hold the
  // image width less one, 16 - 1 = 0xF.
  EXPECT_EQ(commands().front(), (Command{0xFD10000F, dst}));
  EXPECT_EQ(mem.read_bytes(dst, texels.size()), texels);
}

TEST_F(Images, RefusedLoadsLeaveTheRecordAndMemoryAsTheyWere) {
  constexpr uint32_t kRom = 0xB0300000;
  const uint32_t next = mem.read_u32(kArenaNextWord);
  // The fill makes a stray write past a refused allocation visible.
  mem.write_bytes(next, std::vector<uint8_t>(64, 0x5A));
  const std::vector<uint8_t> buffer_before = mem.read_bytes(kLoadBuffer, 64);

  // An arena without room: plain and compressed loads give up; nothing is drawn.
  mem.write_u32(kArenaLeftWord, 16);
  cartridge->pattern(cartridge_offset(kRom), 64);
  put_image(kImage, 2, 1, 4, 4, 0, 0, 0, 0, 0, kRom, kRom + 40);
  load(kImage, 0);
  EXPECT_EQ(seen.allocs, std::vector<uint32_t>{40});
  // The allocation has to come before the read: with only 16 bytes left for 40, nothing may be
  // copied and the pointers in the record stay 0.
  EXPECT_TRUE(seen.reads.empty());
  EXPECT_EQ(mem.read_u32(kImage + kAssetData), 0u);
  EXPECT_EQ(mem.read_u32(kImage + kAssetPaletteData), 0u);
  EXPECT_EQ(mem.read_bytes(next, 64), std::vector<uint8_t>(64, 0x5A));
  EXPECT_EQ(mem.read_bytes(kLoadBuffer, 64), buffer_before);

  const std::vector<uint8_t> block = lzaritest::compress(lzaritest::random_bytes(100, 1));
  cartridge->put(cartridge_offset(kRom), block);
  put_image(kImage, 0, 2, 4, 4, 0, 0, 0, 0, 0, kRom, kRom + static_cast<uint32_t>(block.size()));
  seen = Seen{};
  // This time the refusal is met while drawing. The 100 expanded bytes do not fit, the data
  // address stays 0, and so the rectangle is dropped without a command.
  rect(kImage, 0, 0, 0, 0, 4, 4, 1.0f, 1.0f);
  EXPECT_EQ(seen.allocs, std::vector<uint32_t>{100});
  EXPECT_EQ(mem.read_u32(kImage + kAssetData), 0u);
  EXPECT_EQ(mem.read_bytes(next, 64), std::vector<uint8_t>(64, 0x5A));
  EXPECT_TRUE(commands().empty());

  // A compressed length beyond the load buffer is not read at all.
  mem.write_u32(kArenaLeftWord, 0x100000);
  // Two bytes over keeps the length even, so the refusal comes from the limit itself and not from
  // rounding up.
  put_image(kImage, 0, 2, 4, 4, 0, 0, 0, 0, 0, kRom, kRom + kLoadBufferSize + 2);
  seen = Seen{};
  load(kImage, 1);
  EXPECT_TRUE(seen.reads.empty());
  EXPECT_TRUE(seen.allocs.empty());
  EXPECT_EQ(mem.read_u32(kImage + kAssetData), 0u);
  // The largest that fits is read.
  put_image(kImage, 0, 2, 4, 4, 0, 0, 0, 0, 0, kRom, kRom + kLoadBufferSize);
  // The cartridge still holds the 100-byte block stored above, so the decoder finds a valid stream
  // at the start of this much larger range.
  load(kImage, 1);
  ASSERT_EQ(seen.reads.size(), 1u);
  EXPECT_EQ(seen.reads[0].count, kLoadBufferSize);
}

// Thrown in place of an idler that does not return, so that control comes back to the test out of
// the middle of the load.
struct ResetPending : std::runtime_error {
  ResetPending() : std::runtime_error("reset pending") {}
};
[[noreturn]] void throw_reset(uint8_t*) { throw ResetPending(); }

// A nonzero pre-reset counter sends the loading thread to the idler, but only after the record is
// complete; the data address is therefore already set when the exception arrives.
TEST_F(Images, APendingResetStopsTheLoadingThreadAfterTheLoad) {
  constexpr uint32_t kRom = 0xB0400000;
  put_image(kImage, 0, 2, 4, 4, 0, 0, 0, 0, 0, kRom, kRom + 8);
  draw2d::set_reset_idler(throw_reset);
  mem.write_u32(kPreResetCounter, 1);
  const uint32_t dst = mem.read_u32(kArenaNextWord);
  EXPECT_THROW(load(kImage, 0), ResetPending);
  EXPECT_EQ(mem.read_u32(kImage + kAssetData), dst);
  mem.write_u32(kPreResetCounter, 0);
  // Writing the record again clears its data address, so the second load starts from the same
  // state and differs only in the counter.
  put_image(kImage, 0, 2, 4, 4, 0, 0, 0, 0, 0, kRom, kRom + 8);
  EXPECT_NO_THROW(load(kImage, 0));
  // The idler is global state and would otherwise stay in place for later tests.
  draw2d::set_reset_idler(nullptr);
}

TEST_F(Images, LoadBufferAndTwoDimensionalModes) {
  // v0 holds a 32-bit address sign-extended to 64 bits, so the expected value is extended as well.
  EXPECT_EQ(call().run_at(kGetLoadBuffer).v0(), quorl::sign_extend32(0x80168090));
  EXPECT_EQ(call().run_at(kGetLoadBufferSize).v0(), 282192u);

  // Indexed by mode; 0 marks a mode that appends no display list, which holds for 0 and for 5, the
  // first value past the known modes.
  const uint32_t lists[] = {0, 0x80114558, 0x801145B0, 0x80114520, 0x80114610, 0};
  for (uint32_t mode = 0; mode <= 5; ++mode) {
    SCOPED_TRACE(mode);
    seen = Seen{};
    mem.write_u32(kCursorWord, kList);
    call().args({kCursorWord, 0x10000 | mode}).run_at(kSet2DRenderMode);  // the low 16 bits count
    // The video features are set for each mode tried, including those that append nothing.
    EXPECT_EQ(seen.special_features, std::vector<uint32_t>{0x82});
    if (lists[mode] == 0) {
      EXPECT_TRUE(commands().empty());
    } else {
      EXPECT_EQ(commands(), (std::vector<Command>{{0xDE000000, lists[mode]}}));
    }
  }
}

// The step is taken off the time left, and a result of zero or less adds one period and moves to
// the next frame: 0.5 - 0.75 + 1.0 = 0.75. Reaching exactly 0 already counts as run out. On the
// last frame the number stays and the function returns 1, yet the timer is still refilled. The
// values are exact in binary, so they can be compared for equality.
TEST_F(Images, AnimationSteps) {
  constexpr uint32_t kAnim = 0x80320000;
  struct Case {
    const char* name;
    uint16_t frame, count;
    float left, step;
    uint32_t result;
    uint16_t frame_after;
    float left_after;
  };
  const Case cases[] = {
      {"time left", 0, 3, 0.5f, 0.25f, 0, 0, 0.25f},
      {"next frame", 0, 3, 0.5f, 0.75f, 0, 1, 0.75f},
      {"runs out exactly", 1, 3, 0.5f, 0.5f, 0, 2, 1.0f},
      {"holds the last frame", 2, 3, 0.5f, 0.75f, 1, 2, 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem.write_f32(kAnim + kAnimPeriod, 1.0f);
    mem.write_f32(kAnim + kAnimTimeLeft, c.left);
    mem.write_u16(kAnim + kAnimFrame, c.frame);
    mem.write_u16(kAnim + kAnimFrameCount, c.count);
    EXPECT_EQ(call().args({kAnim, bits(c.step)}).run_at(kStepAnimationTimer).v0(), c.result);
    EXPECT_EQ(mem.read_u16(kAnim + kAnimFrame), c.frame_after);
    EXPECT_EQ(mem.read_f32(kAnim + kAnimTimeLeft), c.left_after);
  }
}

TEST_F(Images, AnimationFramesFromASheetOrFromImages) {
  constexpr uint32_t kAnim = 0x80320000, kImages = 0x80320100, kTable = 0x80320200;
  constexpr uint32_t kSecond = 0x80310100;
  put_image(kImage, 0, 2, 64, 64, kTexels);
  // The second image has its own texel address, so the first word of a tile load tells which image
  // was drawn.
  put_image(kSecond, 0, 2, 8, 8, kTexels + 0x1000);
  mem.write_u32(kImages, kImage);
  mem.write_u32(kImages + 4, kSecond);
  mem.write_u16(kAnim + kAnimFrame, 1);
  mem.write_u32(kAnim + kAnimImages, kImages);
  // Each frame takes four halfwords: s, t, width and height. Only s differs between the two rows,
  // so a left bound of 16 can come from frame 1 alone; 16 + 16 - 1 = 31 and 8 + 12 - 1 = 19 give
  // the far bounds.
  for (int i = 0; i < 2; ++i) {
    mem.write_u16(kTable + 8 * i, static_cast<uint16_t>(16 * i));
    mem.write_u16(kTable + 8 * i + 2, 8);
    mem.write_u16(kTable + 8 * i + 4, 16);
    mem.write_u16(kTable + 8 * i + 6, 12);
  }
  auto draw = [&] {
    mem.write_u32(kCursorWord, kList);
    // The coordinates carry stray upper halves, because only their low 16 bits count: 0x10014 is
    // 20 and 0xFFFF0030 is 48.
    call().args({kCursorWord, kAnim, 0x10014, 0xFFFF0030}).stack_arg(0, bits(1.0f)).stack_arg(1, bits(1.0f))
        .run_at(kDrawAnimationFrame);
    return commands();
  };
  // With a frame table: frame 1's rectangle of the sheet, at (20, 48).
  mem.write_u32(kAnim + kAnimFrameTable, kTable);
  std::vector<Command> list = draw();
  // Ten commands mean that the sheet path draws a single rectangle without any palette set-up.
  ASSERT_EQ(list.size(), 10u);
  std::vector<Rect> r = rects(list);
  // With a frame table the image is entry 0 of the list, although the current frame is 1.
  EXPECT_EQ(list[0].w1, kTexels);
  EXPECT_EQ(r[0].uls, 16u);
  EXPECT_EQ(r[0].lrs, 31u);
  EXPECT_EQ(r[0].ult, 8u);
  EXPECT_EQ(r[0].lrt, 19u);
  EXPECT_EQ(r[0].ulx, 80u);
  EXPECT_EQ(r[0].uly, 192u);
  // Without one: the frame's own image, whole, with its palette set-up.
  mem.write_u32(kAnim + kAnimFrameTable, 0);
  list = draw();
  // One palette command and ten for the rectangle: the 8 x 8 image has no tile size, so it is
  // drawn as one tile.
  ASSERT_EQ(list.size(), 11u);
  EXPECT_EQ(list[0], (Command{0xE3001001, 0}));
  EXPECT_EQ(list[1].w1, kTexels + 0x1000);
}

}  // namespace images_test
}  // namespace
}  // namespace d2dtest
