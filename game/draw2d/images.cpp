// Images, rectangles and the 2-D mode: asset loading into the game arena, the 2-D render modes,
// the seven-command texture-tile load, the scissoring textured rectangle, the tiling image
// drawers with their palette set-up, and frame animations of images.
//
// Products of scales are binary32 in the game's order; the rectangle's clip and texture steps
// are double quotients of the game's constants. Every truncation is trunc.w with the FPU's
// defined result.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unordered_set>

#include "game/draw2d/calls.h"
#include "game/draw2d/draw2d.h"
#include "runtime/threads.h"

using namespace draw2d;
using namespace draw2d::detail;

namespace {

// Null selects the runtime's idle routine.
ResetIdler reset_idler = nullptr;

// A replacement idler can leave only by throwing: if it returns, control falls through to the
// runtime's endless idle. On a throw the Frame destructors of the callers still put sp and ra
// back.
[[noreturn]] void idle_for_reset(uint8_t* rdram) {
  if (reset_idler != nullptr) reset_idler(rdram);
  tessim::idle_forever(rdram);
}

// Each refused record is reported once, not every frame it is drawn.
void log_once(uint32_t record, const char* what, uint32_t bytes) {
  // The set is shared by all callers, hence the lock. The key is the record address alone, so a
  // second refusal of the same record for another reason prints nothing.
  static std::mutex mutex;
  static std::unordered_set<uint32_t> logged;
  std::lock_guard<std::mutex> lock(mutex);
  if (!logged.insert(record).second) return;
  std::fprintf(stderr, "Asset 0x%08X not loaded: %s (%u bytes)\n", record, what, bytes);
}

// The GBI's halfword rectangle coordinate: 0 when negative, else 10.2 with the fraction cut.
inline uint32_t rect_coord(int32_t v) {
  // Narrowed to 16 bits before the sign test, as the clipping in drawTexturedRect does, so both
  // agree on which edges are negative. For example 1283 (320.75 pixels) becomes 1280, and -40
  // becomes 0.
  const int16_t h = static_cast<int16_t>(v);
  return h < 0 ? 0u : static_cast<uint32_t>(static_cast<uint16_t>(h)) & 0xFFCu;
}

// Loads the image when it has no data yet. False when there is nothing to draw.
bool ensure_loaded(uint8_t* rdram, Frame& frame, uint32_t image) {
  // The data address doubles as the loaded flag. A failed load leaves it 0, so the next draw tries
  // again. The call overwrites a0 and a1, so callers must have read their own arguments first.
  if (rd32(rdram, image + kAssetData) != 0) return true;
  if (rd32(rdram, image + kAssetRomStart) == 0) return false;
  frame.a(0, image).a(1, 1).call(kLoadCompressedAsset);
  // A load the arena could not hold leaves the record without data: nothing to draw.
  return rd32(rdram, image + kAssetData) != 0;
}

// Sets the lookup-table mode in both cases, so an image never inherits the mode of the one drawn
// before it. For colour-indexed images the palette is loaded first, between syncs, and the table
// is switched on last.
void append_palette_setup(uint8_t* rdram, uint32_t cursor_word, uint32_t image) {
  if (rd8(rdram, image + kAssetFormat) != kFormatColourIndexed) {
    append(rdram, cursor_word, 0xE3001001, 0x00000000);  // texture lookup table off
    return;
  }
  const uint32_t pal = rd16(rdram, image + kAssetPalette) & 15;
  const bool colours16 = rd8(rdram, image + kAssetSize) == 0;
  append(rdram, cursor_word, 0xFD100000, rd32(rdram, image + kAssetPaletteData));
  append(rdram, cursor_word, 0xE8000000, 0);
  // Only 4-bit images choose a palette slot: each slot is 16 entries, so palette 3 loads at 0x100
  // + 0x30 = 0x130. Larger indices need the whole table and start at 0x100.
  append(rdram, cursor_word, 0xF5000100 | (colours16 ? pal << 4 : 0), 0x07000000);
  append(rdram, cursor_word, 0xE6000000, 0);
  // The count field holds the last entry's index: 15 for 4-bit images, 255 otherwise.
  append(rdram, cursor_word, 0xF0000000, colours16 ? 0x0703C000 : 0x073FC000);
  append(rdram, cursor_word, 0xE7000000, 0);
  append(rdram, cursor_word, 0xE3001001, 0x00008000);  // lookup table, RGBA 16-bit
}

// The tile loops of the image drawers over the part [s0, s1) x [t0, t1) of the image, tiles
// placed at (x0 + s * sx, y0 + t * sy). `whole` takes the plain drawImage bounds.
void draw_tiles(uint8_t* rdram, Frame& frame, uint32_t cursor_word, uint32_t image, int32_t x0, int32_t y0,
                float sx, float sy, int32_t s0, int32_t t0, int32_t s1, int32_t t1, bool whole) {
  const int32_t w = rd16(rdram, image + kAssetWidth);
  const int32_t h = rd16(rdram, image + kAssetHeight);
  const int32_t tw = rd16(rdram, image + kAssetTileWidth);
  const int32_t th = rd16(rdram, image + kAssetTileHeight);
  if (whole) {
    s0 = 0, t0 = 0, s1 = w, t1 = h;
  }
  // End of the tile that starts at pos; a step of 0 takes everything left in one tile. Tiles are
  // counted from the part's start, not from a grid on the image: with tile width 32, image width
  // 128 and part 10 to 100, the ends are 42, 74 and 100.
  auto tile_end = [whole](int32_t pos, int32_t step, int32_t part_end, int32_t size) {
    if (whole) return step != 0 ? std::min(pos + step, size) : size;
    if (step == 0) return std::min(size, part_end);
    return pos + step >= part_end ? part_end : std::min(pos + step, size);
  };
  // The loop conditions keep the start below both limits, so every tile end lies beyond its start
  // and both loops finish.
  for (int32_t t = t0; t < t1 && t < h;) {
    const int32_t te = tile_end(t, th, t1, h);
    for (int32_t s = s0; s < s1 && s < w;) {
      const int32_t se = tile_end(s, tw, s1, w);
      // Each position is computed afresh from the origin, so truncation errors do not add up from
      // tile to tile: with x0 = 10 and sx = 1.5, s = 33 gives 59.5 and lands on 59.
      const int16_t px = static_cast<int16_t>(trunc_s(static_cast<float>(x0) + static_cast<float>(s) * sx));
      const int16_t py = static_cast<int16_t>(trunc_s(static_cast<float>(y0) + static_cast<float>(t) * sy));
      // All arguments are set again for each tile because drawTexturedRect reuses a0 to a3 for its
      // own calls. The scales travel as raw float bits in stack words.
      frame.a(0, cursor_word).a(1, image).a(2, static_cast<uint32_t>(px)).a(3, static_cast<uint32_t>(py));
      frame.stack(0, static_cast<uint32_t>(s)).stack(1, static_cast<uint32_t>(t));
      frame.stack(2, static_cast<uint32_t>(se)).stack(3, static_cast<uint32_t>(te));
      frame.stack(4, float_bits(sx)).stack(5, float_bits(sy));
      frame.call(kDrawTexturedRect);
      s = se;
    }
    t = te;
  }
}

// drawImageExt and drawImagePart: a0 cursor word, a1 image, a2 x, a3 y, then on the stack the
// scales and the part's bounds (signed halfwords).
void draw_image_part(uint8_t* rdram, quorl_context* ctx, bool load_and_mirror) {
  // Everything is read before the Frame exists: once sp is lowered, stack_arg would address this
  // function's own outgoing argument slots.
  const uint32_t cursor_word = arg(ctx, quorl::r_a0);
  const uint32_t image = arg(ctx, quorl::r_a1);
  const int16_t x = arg_s16(ctx, quorl::r_a2);
  const int16_t y = arg_s16(ctx, quorl::r_a3);
  const float sx = bits_float(stack_arg(rdram, ctx, 0));
  const float sy = bits_float(stack_arg(rdram, ctx, 1));
  const int16_t s0 = static_cast<int16_t>(stack_arg(rdram, ctx, 2));
  const int16_t t0 = static_cast<int16_t>(stack_arg(rdram, ctx, 3));
  const int16_t s1 = static_cast<int16_t>(stack_arg(rdram, ctx, 4));
  const int16_t t1 = static_cast<int16_t>(stack_arg(rdram, ctx, 5));
  if (image == 0) return;
  Frame frame(rdram, ctx, 0x58);
  int32_t x0 = x, y0 = y;
  // Without this step, as in drawImagePart, no palette commands are appended and a negative scale
  // draws to the left of or above the point. Loading still happens, tile by tile, in
  // drawTexturedRect.
  if (load_and_mirror) {
    if (!ensure_loaded(rdram, frame, image)) return;
    append_palette_setup(rdram, cursor_word, image);
    // The scale is negative, so subtracting moves the origin right by the drawn width: part 0 to
    // 32 at x = 100 with sx = -1 gets x0 = 132, and the rectangle then spans 100 to 132.
    if (sx < 0.0f) x0 -= trunc_s(static_cast<float>(s1 - s0) * sx);
    if (sy < 0.0f) y0 -= trunc_s(static_cast<float>(t1 - t0) * sy);
  }
  draw_tiles(rdram, frame, cursor_word, image, x0, y0, sx, sy, s0, t0, s1, t1, false);
}

}  // namespace

namespace draw2d {

void set_reset_idler(ResetIdler idler) { reset_idler = idler; }

}  // namespace draw2d

void getLoadBuffer(uint8_t*, quorl_context* ctx) { set_v0(ctx, kLoadBuffer); }

void getLoadBufferSize(uint8_t*, quorl_context* ctx) { set_v0(ctx, kLoadBufferSize); }

// Brings an image from ROM into the arena and fills in the record's addresses only if that
// succeeded. No result is returned; callers such as ensure_loaded look at the record's data
// address instead.
void loadCompressedAsset(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t record = arg(ctx, quorl::r_a0);
  // Only the low halfword counts as the flag.
  const bool compressed = (arg(ctx, quorl::r_a1) & 0xFFFF) != 0;
  Frame frame(rdram, ctx, 0x28);
  const uint32_t start = rd32(rdram, record + kAssetRomStart);
  const uint32_t end = rd32(rdram, record + kAssetRomEnd);
  // The transfer length is rounded up to even, so 5 bytes are read as 6.
  uint32_t size = end - start;
  size += size & 1;

  uint32_t dst = 0;
  if (compressed) {
    // A stored length beyond the load buffer would be read over the memory behind it.
    if (size > kLoadBufferSize) {
      log_once(record, "compressed data larger than the load buffer", size);
    } else {
      frame.a(0, start).a(1, kLoadBuffer).a(2, size).call(kRomDmaRead);
      // The first word of the compressed data is its expanded length, so the ROM read must be
      // complete before the arena block can be sized.
      const uint32_t expanded = rd32(rdram, kLoadBuffer);
      dst = frame.a(0, expanded).call(kGameArenaAlloc);
      if (dst == 0) {
        log_once(record, "the game arena has no room", expanded);
      } else {
        // The decoder gets the exact stored length, without the padding byte the transfer may have
        // added.
        frame.a(0, end - start).a(1, kLoadBuffer).a(2, expanded).a(3, dst).call(kLzariDecode);
      }
    }
  } else {
    dst = frame.a(0, size).call(kGameArenaAlloc);
    if (dst == 0) {
      log_once(record, "the game arena has no room", size);
    } else {
      frame.a(0, start).a(1, dst).a(2, size).call(kRomDmaRead);
    }
  }

  if (dst != 0) {
    // A colour-indexed block starts with its palette of two-byte colours, 16 for 4-bit images and
    // 256 otherwise, and the texels follow. A 4-bit image at 0x80200000 has its texels at
    // 0x80200020.
    if (rd8(rdram, record + kAssetFormat) == kFormatColourIndexed) {
      wr32(rdram, record + kAssetPaletteData, dst);
      wr32(rdram, record + kAssetData, dst + (rd8(rdram, record + kAssetSize) != 0 ? 512 : 32));
    } else {
      wr32(rdram, record + kAssetData, dst);
    }
  }
  // Tested last, after refused loads too, so the record is already up to date when the thread
  // stops here.
  if (rd32(rdram, kPreResetCounter) != 0) idle_for_reset(rdram);
}

void set2DRenderMode(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cursor_word = arg(ctx, quorl::r_a0);
  const uint16_t mode = static_cast<uint16_t>(arg(ctx, quorl::r_a1));
  {
    // The special features are set on every call, even for a mode that appends nothing. The inner
    // scope restores sp and ra before the append.
    Frame frame(rdram, ctx, 0x18);
    frame.a(0, kSpecialFeatures2D).call(kOsViSetSpecialFeatures);
  }
  // Calls the mode's static list from the current one; mode 2 takes kModeLists[1]. The range test
  // also keeps mode 0 from indexing before the array.
  if (mode >= 1 && mode <= 4) append(rdram, cursor_word, 0xDE000000, kModeLists[mode - 1]);
}

// Corners are inclusive texel positions. The texels are loaded through tile 7 and then described
// again as tile 0 for drawing. It calls nothing, so it needs no Frame.
void loadTextureTile(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cursor_word = arg(ctx, quorl::r_a0);
  const uint32_t image = arg(ctx, quorl::r_a1);
  const int32_t uls = arg_s16(ctx, quorl::r_a2);
  const int32_t ult = arg_s16(ctx, quorl::r_a3);
  const int32_t lrs = static_cast<int16_t>(stack_arg(rdram, ctx, 0));
  const int32_t lrt = static_cast<int16_t>(stack_arg(rdram, ctx, 1));

  const uint32_t fmt = rd8(rdram, image + kAssetFormat) & 7;
  const uint32_t z = rd8(rdram, image + kAssetSize);
  const uint32_t w = rd16(rdram, image + kAssetWidth);
  const uint32_t pal = rd16(rdram, image + kAssetPalette) & 15;
  const uint32_t addr = rd32(rdram, image + kAssetData);
  if (z > 3) return;

  // 4-bit texels load as 8-bit ones of half the width.
  uint32_t load_z, load_w, line, s_uls, s_lrs;
  // Doubling is halving the position and then scaling to quarter texels: 4-bit texel 8 is byte 4,
  // or 16 quarters. The line length is in 8-byte words: 32 texels are 16 bytes, so 2.
  if (z == 0) {
    load_z = 1;
    load_w = w >> 1;
    s_uls = static_cast<uint32_t>(2 * uls);
    s_lrs = static_cast<uint32_t>(2 * lrs);
    line = static_cast<uint32_t>((((lrs - uls + 1) >> 1) + 7) >> 3) & 0x1FF;
  } else {
    load_z = z;
    load_w = w;
    s_uls = static_cast<uint32_t>(uls) << 2;
    s_lrs = static_cast<uint32_t>(lrs) << 2;
    // Rounded up to whole 8-byte words: 32 texels take 4 words at 8 bits and 8 at 16 bits. 32-bit
    // texels use the 16-bit count because texture memory splits them across its two halves.
    line = static_cast<uint32_t>(z == 1 ? (lrs - uls + 8) >> 3 : (2 * (lrs - uls) + 9) >> 3) & 0x1FF;
  }
  const uint32_t ult4 = static_cast<uint32_t>(ult) << 2;
  const uint32_t lrt4 = static_cast<uint32_t>(lrt) << 2;
  const uint32_t uls4 = static_cast<uint32_t>(uls) << 2;
  const uint32_t lrs4 = static_cast<uint32_t>(lrs) << 2;

  append(rdram, cursor_word, 0xFD000000 | fmt << 21 | load_z << 19 | ((load_w - 1) & 0xFFF), addr);
  append(rdram, cursor_word, 0xF5000000 | fmt << 21 | load_z << 19 | line << 9, 0x07080200);
  append(rdram, cursor_word, 0xE6000000, 0);
  append(rdram, cursor_word, 0xF4000000 | ((s_uls & 0xFFF) << 12) | (ult4 & 0xFFC),
         0x07000000 | ((s_lrs & 0xFFF) << 12) | (lrt4 & 0xFFF));
  append(rdram, cursor_word, 0xE7000000, 0);
  // The drawing tile has the image's real texel size and palette, unlike the loading tile. Its
  // corners below are in the image's own texels, so drawTexturedRect can use image coordinates
  // unchanged.
  append(rdram, cursor_word, 0xF5000000 | fmt << 21 | z << 19 | line << 9, pal << 20 | 0x00080200);
  append(rdram, cursor_word, 0xF2000000 | ((uls4 & 0xFFF) << 12) | (ult4 & 0xFFC),
         ((lrs4 & 0xFFF) << 12) | (lrt4 & 0xFFF));
}

// Draws texels s0 up to but not including s1, and t0 to t1 likewise, as one rectangle. It loads
// the image if needed but sets no palette; that is left to the caller.
void drawTexturedRect(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cursor_word = arg(ctx, quorl::r_a0);
  const uint32_t image = arg(ctx, quorl::r_a1);
  const int32_t x = arg_s16(ctx, quorl::r_a2);
  const int32_t y = arg_s16(ctx, quorl::r_a3);
  const int32_t s0 = static_cast<int16_t>(stack_arg(rdram, ctx, 0));
  const int32_t t0 = static_cast<int16_t>(stack_arg(rdram, ctx, 1));
  const int32_t s1 = static_cast<int16_t>(stack_arg(rdram, ctx, 2));
  const int32_t t1 = static_cast<int16_t>(stack_arg(rdram, ctx, 3));
  const float sx = bits_float(stack_arg(rdram, ctx, 4));
  const float sy = bits_float(stack_arg(rdram, ctx, 5));
  if (image == 0) return;
  Frame frame(rdram, ctx, 0x40);
  if (!ensure_loaded(rdram, frame, image)) return;

  frame.a(0, cursor_word).a(1, image).a(2, static_cast<uint32_t>(s0)).a(3, static_cast<uint32_t>(t0));
  // loadTextureTile takes inclusive corners, hence the minus one.
  frame.stack(0, static_cast<uint32_t>(s1 - 1)).stack(1, static_cast<uint32_t>(t1 - 1));
  frame.call(kLoadTextureTile);

  // Screen edges in quarter pixels and the first texel in s10.5; a negative scale mirrors the
  // texels into the rectangle to the left of (above) the point.
  const int32_t xs = trunc_s(sx * static_cast<float>(s1 - s0));
  const int32_t ys = trunc_s(sy * static_cast<float>(t1 - t0));
  int32_t ulx, lrx, uly, lry, s, t;
  if (sx >= 0.0f) {
    ulx = 4 * x, lrx = 4 * (x + xs), s = 32 * s0;
  } else {
    ulx = 4 * (x + xs), lrx = 4 * x, s = 32 * (s1 - 1);
  }
  if (sy >= 0.0f) {
    uly = 4 * y, lry = 4 * (y + ys), t = 32 * t0;
  } else {
    uly = 4 * (y + ys), lry = 4 * y, t = 32 * (t1 - 1);
  }
  // First of three commands that together make one textured rectangle; the two at the end carry
  // its texel start and steps, so nothing else may be appended between them.
  append(rdram, cursor_word, 0xE4000000 | (rect_coord(lrx) << 12) | rect_coord(lry),
         (rect_coord(ulx) << 12) | rect_coord(uly));

  // Clipped at the left and top edges: the first texel moves on by the part cut off.
  auto clip = [](int32_t ul, double step_constant, float scale, int32_t& st) {
    const int16_t edge = static_cast<int16_t>(ul);
    if (edge >= 0) return;
    const int16_t d = static_cast<int16_t>(trunc_d(step_constant / static_cast<double>(scale)));
    // Edge has 2 fraction bits and the step is used with 10, so shifting by 7 leaves the 5 of st.
    // With d = 1024, an edge 10 pixels off screen (-40) gives -320, and st moves on by 10 texels.
    // A negative d moves it back, as mirroring needs.
    const int32_t p = (static_cast<int32_t>(edge) * d) >> 7;
    st -= d >= 0 ? std::min(p, 0) : std::max(p, 0);
  };
  clip(ulx, rdd(rdram, kClipStepX), sx, s);
  clip(uly, rdd(rdram, kClipStepY), sy, t);

  const double step = rdd(rdram, kTextureStep);
  // Texel steps per pixel shrink as the scale grows, and are negative when mirrored, which walks
  // back from the last texel. A zero scale relies on trunc_d's defined result.
  const uint32_t dsdx = static_cast<uint32_t>(trunc_d(step / static_cast<double>(sx)));
  const uint32_t dtdy = static_cast<uint32_t>(trunc_d(step / static_cast<double>(sy)));
  // The lower half is masked so that a negative t cannot spill into s.
  append(rdram, cursor_word, 0xE1000000, (static_cast<uint32_t>(s) << 16) | (static_cast<uint32_t>(t) & 0xFFFF));
  append(rdram, cursor_word, 0xF1000000, (dsdx << 16) | (dtdy & 0xFFFF));
}

void drawImagePart(uint8_t* rdram, quorl_context* ctx) { draw_image_part(rdram, ctx, false); }

void drawImage(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cursor_word = arg(ctx, quorl::r_a0);
  const uint32_t image = arg(ctx, quorl::r_a1);
  const int16_t x = arg_s16(ctx, quorl::r_a2);
  const int16_t y = arg_s16(ctx, quorl::r_a3);
  const float sx = bits_float(stack_arg(rdram, ctx, 0));
  const float sy = bits_float(stack_arg(rdram, ctx, 1));
  if (image == 0) return;
  Frame frame(rdram, ctx, 0x58);
  if (!ensure_loaded(rdram, frame, image)) return;
  append_palette_setup(rdram, cursor_word, image);
  // Mirrored, the image covers the same screen area from (x, y) on as unmirrored.
  int32_t x0 = x, y0 = y;
  // With x = 10, width 64 and sx = -0.5 the origin becomes 42, and the tiles run leftwards from
  // there to end at 10.
  if (sx < 0.0f) x0 -= trunc_s(static_cast<float>(rd16(rdram, image + kAssetWidth)) * sx);
  if (sy < 0.0f) y0 -= trunc_s(static_cast<float>(rd16(rdram, image + kAssetHeight)) * sy);
  draw_tiles(rdram, frame, cursor_word, image, x0, y0, sx, sy, 0, 0, 0, 0, true);
}

void drawImageExt(uint8_t* rdram, quorl_context* ctx) { draw_image_part(rdram, ctx, true); }

// Advances at most one frame per call, however large the step. v0 is 1 only on calls where the
// time runs out with no next frame.
void stepAnimationTimer(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t anim = arg(ctx, quorl::r_a0);
  const float step = bits_float(arg(ctx, quorl::r_a1));
  float left = rdf(rdram, anim + kAnimTimeLeft) - step;
  uint32_t result = 0;
  if (left <= 0.0f) {
    // Adding the period keeps the overshoot: 1 left, a step of 1.5 and a period of 4 leave 3.5.
    // The timer restarts on the last frame too.
    left += rdf(rdram, anim + kAnimPeriod);
    const uint16_t frame = rd16(rdram, anim + kAnimFrame);
    const uint16_t next = static_cast<uint16_t>(frame + 1);
    if (next >= rd16(rdram, anim + kAnimFrameCount)) {
      result = 1;  // holds its last frame
    } else {
      wr16(rdram, anim + kAnimFrame, next);
    }
  }
  wrf(rdram, anim + kAnimTimeLeft, left);
  set_v0(ctx, result);
}

void drawAnimationFrame(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cursor_word = arg(ctx, quorl::r_a0);
  const uint32_t anim = arg(ctx, quorl::r_a1);
  const int16_t x = arg_s16(ctx, quorl::r_a2);
  const int16_t y = arg_s16(ctx, quorl::r_a3);
  const uint32_t sx = stack_arg(rdram, ctx, 0);
  const uint32_t sy = stack_arg(rdram, ctx, 1);
  Frame frame(rdram, ctx, 0x38);
  const uint32_t index = rd16(rdram, anim + kAnimFrame);
  const uint32_t images = rd32(rdram, anim + kAnimImages);
  const uint32_t table = rd32(rdram, anim + kAnimFrameTable);
  frame.a(0, cursor_word).a(2, static_cast<uint32_t>(x)).a(3, static_cast<uint32_t>(y));
  // With a frame table all frames are cut from the first image, and drawTexturedRect is called
  // directly, so neither palette set-up nor the mirror shift of drawImage takes place.
  if (table != 0) {
    const uint32_t e = table + 8 * index;
    const uint32_t s = rd16(rdram, e), t = rd16(rdram, e + 2);
    const uint32_t w = rd16(rdram, e + 4), h = rd16(rdram, e + 6);
    frame.a(1, rd32(rdram, images));
    // The table holds sizes but the callee wants end positions: s = 32 and width 16 pass 32 and
    // 48.
    frame.stack(0, s).stack(1, t).stack(2, s + w).stack(3, t + h).stack(4, sx).stack(5, sy);
    frame.call(kDrawTexturedRect);
  } else {
    frame.a(1, rd32(rdram, images + 4 * index)).stack(0, sx).stack(1, sy);
    frame.call(kDrawImage);
  }
}
