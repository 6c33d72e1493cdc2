#pragma once
// One frame's F3DEX2 display list as the renderer's GPU tests write it: a pixel-space projection
// and viewport over a 320 x 240 image at fixed console addresses, then fill rectangles, flat and
// shaded triangles, combiners of one input, texture loads and rectangles and extended commands,
// ended by a full sync and put into a renderer rig's console memory.
#include <cstdint>

#include "renderer/shaders/display_records.h"
#include "tests/renderer/support/dl_builder.h"
#include "tests/renderer/support/raster_words.h"
#include "tests/renderer/support/renderer_rig.h"

namespace rendertest {

namespace frames {

constexpr uint32_t kList = 0x10000, kProjection = 0x41000, kPerspective = 0x41080, kIdentity = 0x41100;
constexpr uint32_t kViewport = 0x41200, kVertices = 0x42000;
constexpr uint32_t kWidth = 320, kHeight = 240;
constexpr uint32_t kExtendedOpcode = 0x30;

// Other-mode words: RGB dither off, so that a read-back is exact.
constexpr uint32_t kNoDither = 0xC0;
constexpr uint32_t kFillCycle = rasterwords::FillMode, kTwoCycles = rasterwords::TwoCycles, kLOD = 1u << 16;
constexpr uint32_t kZCompare = rasterwords::ZCompare, kZUpdate = rasterwords::ZUpdate, kDecal = rasterwords::Decal;

// A combiner whose both cycles output one input (RGB and alpha).
struct Combiner {
  uint32_t w0, w1;
};
inline Combiner combinerOf(uint32_t input) {
  using namespace rasterwords;
  const Cycle cycle = {AZero, BZero, CZero, input, AlphaZero, AlphaZero, AlphaZero, input};
  Vexel::RenderParams params{};
  setCombiner(params, cycle, cycle);
  return {params.ccL, params.ccH};
}
using rasterwords::Shade;
using rasterwords::Texel0;

// The depth a vertex at z reaches through the viewport (0..1).
inline float depthOf(int16_t z) { return float(z) / 1024.0f * (511.0f / 1024.0f) + 511.0f / 1024.0f; }

}  // namespace frames

class Frame {
 public:
  Frame() : image(RendererRig::kMemorySize), list(image, frames::kList) {
    using namespace frames;
    image.matrix(kProjection, {2.0f / kWidth, 0, 0, 0, 0, -2.0f / kHeight, 0, 0, 0, 0, 1.0f / 1024, 0, -1, 1, 0, 1});
    image.matrix(kPerspective, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 1, 0});
    image.identity(kIdentity);
    image.viewport(kViewport, kWidth * 2, kHeight * 2, 511, kWidth * 2, kHeight * 2, 511);
    list.projection(kProjection).modelView(kIdentity).viewport(kViewport);
    list.geometryMode(0xFFFFFFFF, 0);
    list.scissor(0, 0, kWidth * 4, kHeight * 4);
  }

  void mode(uint32_t low, uint32_t high = 0) { list.rdpOtherMode(high | frames::kNoDither, low); }
  void combine(uint32_t input) {
    const frames::Combiner c = frames::combinerOf(input);
    list.combine(c.w0, c.w1);
  }
  // A fill rectangle over pixels [x0, x1) x [y0, y1).
  void fill(uint32_t color, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    mode(0, frames::kFillCycle);
    list.fillColor(color).fillRect(x0 * 4, y0 * 4, (x1 - 1) * 4, (y1 - 1) * 4);
  }
  // The depth image cleared as a colour image, then the colour image cleared with the depth
  // image bound to it (both over the whole image, in RGBA16 words).
  void clearImages(uint32_t depthImage, uint16_t depthWord, uint32_t colorImage, uint16_t colorWord) {
    list.colorImage(0, 2, frames::kWidth, depthImage);
    fill(uint32_t(depthWord) << 16 | depthWord, 0, 0, frames::kWidth, frames::kHeight);
    list.colorImage(0, 2, frames::kWidth, colorImage).depthImage(depthImage);
    fill(uint32_t(colorWord) << 16 | colorWord, 0, 0, frames::kWidth, frames::kHeight);
  }
  // A flat triangle of one colour at depth z.
  void triangle(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t z, uint32_t rgba) {
    shadedTriangle(x0, y0, rgba, x1, y1, rgba, x2, y2, rgba, z);
  }
  // A triangle with a colour per vertex (RGBA8888) at depth z.
  void shadedTriangle(int16_t x0, int16_t y0, uint32_t rgba0, int16_t x1, int16_t y1, uint32_t rgba1, int16_t x2,
                      int16_t y2, uint32_t rgba2, int16_t z) {
    const uint32_t address = frames::kVertices + 16 * vertexCount;
    image.vertex(address, x0, y0, z, 0, 0, rgba0);
    image.vertex(address + 16, x1, y1, z, 0, 0, rgba1);
    image.vertex(address + 32, x2, y2, z, 0, 0, rgba2);
    vertexCount += 3;
    list.vertices(address, 3, 0).triangle(0, 1, 2);
  }
  void extended(uint32_t command, uint32_t w1) {
    list.extension(1, frames::kExtendedOpcode);
    list.extended(frames::kExtendedOpcode, command, w1);
  }
  // 16 texels of 16 bits from `address` into TMEM word 0 by a block load.
  void loadBlock(uint32_t address) { list.textureImage(0, 2, 1, address).tile(0, 2, 0, 0, 7).loadBlock(7, 15, 0); }
  // Tile 0 over [uls, lrs] x [ult, lrt] (10.2).
  void tileSize(uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    list.raw(0xF2000000 | (uls << 12) | ult, (lrs << 12) | lrt);
  }
  // A texture rectangle of tile 0 over pixels [x0, x1) x [y0, y1) from texel (s, t) (s10.5)
  // with steps in s5.10.
  void textureRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t s, uint32_t t, uint32_t dsdx,
                   uint32_t dtdy = 0x400) {
    list.textureRect(0, x0 * 4, y0 * 4, x1 * 4, y1 * 4, s, t, dsdx, dtdy);
  }

  // Two block loads of 32 different bytes (from `texels` and `texels` + 0x100, put into the rig's
  // memory too) into the same TMEM, each drawn at once as a 16 x 1 rectangle of 16-bit texels
  // (rows 0 and 4) into the colour image at `colorImage`.
  void twoLoadedTextures(RendererRig& rig, uint32_t texels, uint32_t colorImage) {
    for (uint32_t i = 0; i < 32; ++i) {
      image.u8(texels + i, uint8_t(i * 3 + 1));
      image.u8(texels + 0x100 + i, uint8_t(0xF0 - i));
    }
    rig.load(image, texels, texels + 0x200);
    list.colorImage(0, 2, frames::kWidth, colorImage);
    combine(frames::Texel0);
    mode(0);
    list.tile(0, 2, 4, 0, 0);
    tileSize(0, 0, 15 * 4, 0);
    loadBlock(texels);
    textureRect(0, 0, 16, 1, 0, 0, 0x400);
    list.pipeSync();
    loadBlock(texels + 0x100);
    textureRect(0, 4, 16, 5, 0, 0, 0x400);
  }

  // Ends the list with a full sync (once) and puts it into the rig's console memory.
  void finish(RendererRig& rig) {
    if (!finished) list.fullSync().end();
    finished = true;
    rig.load(image, frames::kList, frames::kList + 0x40000);
  }

  dltest::Image image;
  dltest::List list;
  uint32_t vertexCount = 0;
  bool finished = false;
};

}  // namespace rendertest
