// Texturing in the raster program on lavapipe: each tile's clamp, mirror and mask with the copy's
// mask and shift, taps through the host sampler, the three N64 filters and bilinear filtering,
// the tiles the level of detail picks, mip levels with and without a host sampler, tiles read
// from texture memory, the texel coordinate's corrections and snapping, and the alpha of
// framebuffer tile copies. One rectangle per case through the raster harness, with textures and
// texture memory written by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "renderer/shaders/render_params.h"
#include "tests/renderer/support/pixel_reference.h"
#include "tests/renderer/support/raster_fixture.h"
#include "tests/renderer/support/raster_words.h"

namespace {
namespace gpu_raster_texturing_test {

using namespace Vexel;
using namespace rastertest;
using namespace rasterwords;

constexpr uint32_t Perspective = 1u << 19, Bilerp = 2u << 12, Average = 3u << 12;
constexpr uint32_t Lod = 1u << 16, Detail = 1u << 18;
constexpr uint32_t MirrorBit = 1, ClampBit = 2;

// RGB and alpha of one input.
constexpr Cycle outputOf(uint32_t input) {
    return {AZero, BZero, CZero, input, AlphaZero, AlphaZero, AlphaZero, input};
}
// RGB: texel 0's alpha.
constexpr Cycle Texel0Alpha = {AOne, BZero, CTexel0Alpha, DZero, AlphaZero, AlphaZero, AlphaZero, AlphaOne};

Color rgb(float r, float g, float b) { return {r * Unit, g * Unit, b * Unit, 1.0f}; }

// The colour a pixel was given; its alpha is the coverage.
void expectRGB(const Color &actual, const Color &expected, float tolerance, const std::string &what) {
    for (int k = 0; k < 3; k++) EXPECT_NEAR(actual[k], expected[k], tolerance) << what << ", channel " << k;
}

// The coordinate texture: texel (s, t) is (8 s, 8 t, 0).
std::vector<Color> coordinateTexels(uint32_t size) {
    std::vector<Color> texels;
    for (uint32_t t = 0; t < size; ++t) {
        for (uint32_t s = 0; s < size; ++s) texels.push_back(rgb(8.0f * float(s), 8.0f * float(t), 0));
    }
    return texels;
}

// A tile that reads its texture one to one.
RDPTile plainTile() {
    RDPTile tile{};
    tile.siz = 2;
    tile.shifts = tile.shiftt = 1.0f;
    return tile;
}

GPUTile plainGPUTile(uint32_t textureIndex, float width, float height, float levels = 1.0f) {
    GPUTile gpu{};
    gpu.ulScale[0] = gpu.ulScale[1] = 1.0f;
    gpu.tcScale[0] = gpu.tcScale[1] = 1.0f;
    gpu.texelMask[0] = gpu.texelMask[1] = UINT32_MAX;
    gpu.textureIndex = textureIndex;
    gpu.textureDimensions[0] = width;
    gpu.textureDimensions[1] = height;
    gpu.textureDimensions[2] = levels;
    return gpu;
}

// A one-cycle, perspective-corrected rectangle over native pixels [x0, x0 + w) x [y0, y0 + h)
// that outputs texel 0 of one tile; its pixel (x0 + i, y0 + j) is at texel coordinate
// (s0 + i ds, t0 + j dt).
RasterPrimitive texturedRect(float x0, float y0, float w, float h, float s0, float t0, float ds, float dt) {
    RasterPrimitive primitive;
    primitive.params.flags = RenderFlags::usesTexture0;
    primitive.params.omH = Perspective;
    setCombiner(primitive.params, outputOf(Texel0), outputOf(Texel0));
    primitive.vertices = pixelRectangle(x0, y0, x0 + w, y0 + h, 0.5f, {1, 1, 1, 1});
    for (RasterVertex &v : primitive.vertices) {
        v.uv[0] = s0 + v.uv[0] * w * ds;
        v.uv[1] = t0 + v.uv[1] * h * dt;
    }
    primitive.tiles = {plainTile()};
    primitive.gpuTiles = {plainGPUTile(0, 1, 1)};
    return primitive;
}

class RasterTexturing : public RasterTest {
protected:
    RasterImage drawOne(const RasterPrimitive &primitive, uint32_t width, uint32_t height, float scale = 1.0f) {
        RasterFrame frame;
        frame.width = width;
        frame.height = height;
        frame.resolutionScale = scale;
        return harness().draw(frame, {&primitive, 1});
    }
};

TEST_F(RasterTexturing, TilesClampMirrorAndMaskPerAxisBeforeTheCopysMaskAndShift) {
    // Pixel (c + 1, c + 1) samples the texel coordinate (c, c), c from -1 to 18, of the 32 x 32
    // coordinate texture at index 0 or of an 8 x 8 one at index 1.
    struct Axis {
        uint32_t cm, mask;
        float ul, lr;  // 10.2
        uint32_t texelMask = UINT32_MAX;
        int32_t texelShift = 0;
    };
    struct Probe {
        int32_t c;
        uint32_t s, t;  // the texel read
    };
    struct Case {
        const char *name;
        Axis s, t;
        bool dynamic;      // the clamp and mirror bits and the sampler code from the tile, else from flags
        uint32_t sampler;  // host sampler code
        float tcScale;
        std::vector<Probe> probes;
    };
    const Axis mirror8 = {MirrorBit, 8, 0, 0};
    const Case cases[] = {
        {"mirror with mask 8", mirror8, mirror8, true, 0, 1, {{-1, 0, 0}, {5, 5, 5}, {9, 6, 6}, {17, 1, 1}}},
        {"wrap in s, mirror in t, from the flags", {0, 8, 0, 0}, mirror8, false, 0, 1,
         {{-1, 7, 0}, {3, 3, 3}, {9, 1, 6}, {17, 1, 1}}},
        // The limit is 25 / 4 - 2 / 4 = 6 in whole texels; the coordinate is half a texel off.
        {"clamp at the tile's corners", {ClampBit, 0, 2, 25}, {ClampBit, 0, 2, 25}, true, 0, 1,
         {{-1, 0, 0}, {3, 2, 2}, {7, 6, 6}, {12, 6, 6}}},
        {"clamp, then mirror by the mask", {ClampBit | MirrorBit, 4, 0, 40}, {ClampBit | MirrorBit, 4, 0, 40}, true, 0,
         1, {{-1, 0, 0}, {6, 1, 1}, {13, 2, 2}}},
        // Twice the tile's texels: the limit is 40 / 4 - 0 + 1 = 11.
        {"clamp of a texture twice the tile's size", {ClampBit, 0, 0, 20}, {ClampBit, 0, 0, 20}, true, 0, 2,
         {{-1, 0, 0}, {3, 6, 6}, {5, 10, 10}, {6, 11, 11}}},
        {"the copy's mask and shift after the mirror", {MirrorBit, 8, 0, 0, 3, 4}, {MirrorBit, 8, 0, 0, 3, 4}, true, 0,
         1, {{-1, 4, 4}, {3, 7, 7}, {5, 5, 5}, {9, 6, 6}}},
        // Code 4 mirrors in s and wraps in t over the 8 x 8 texture; the tile would clamp.
        {"the host sampler's addressing", {ClampBit, 0, 0, 0}, {ClampBit, 0, 0, 0}, false, 4, 1,
         {{-1, 0, 7}, {9, 6, 1}, {17, 1, 1}}},
        {"the host sampler's code from the tile", {ClampBit, 0, 0, 0}, {ClampBit, 0, 0, 0}, true, 4, 1,
         {{-1, 0, 7}, {9, 6, 1}}},
    };
    const std::vector<Color> large = coordinateTexels(32), small = coordinateTexels(8);
    harness().bindTexture(1, 32, 32, large);
    harness().bindTexture(0, 8, 8, small);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RasterPrimitive primitive = texturedRect(0, 0, 20, 20, -1, -1, 1, 1);
        RDPTile &tile = primitive.tiles[0];
        GPUTile &gpu = primitive.gpuTiles[0];
        tile.masks = c.s.mask;
        tile.maskt = c.t.mask;
        tile.uls = c.s.ul;
        tile.lrs = c.s.lr;
        tile.ult = c.t.ul;
        tile.lrt = c.t.lr;
        const bool host = c.sampler != 0;
        gpu = plainGPUTile(host ? 0 : 1, host ? 8.0f : 32.0f, host ? 8.0f : 32.0f);
        gpu.tcScale[0] = gpu.tcScale[1] = c.tcScale;
        gpu.texelMask[0] = c.s.texelMask;
        gpu.texelMask[1] = c.t.texelMask;
        gpu.texelShift[0] = c.s.texelShift;
        gpu.texelShift[1] = c.t.texelShift;
        if (c.dynamic) {
            primitive.params.flags |= RenderFlags::dynamicTiles;
            tile.cms = c.s.cm;
            tile.cmt = c.t.cm;
            tile.nativeSampler = c.sampler;
        } else {
            primitive.params.flags |= (c.s.cm << RenderFlags::tile0CmsShift) | (c.t.cm << RenderFlags::tile0CmtShift) |
                                      (c.sampler << RenderFlags::tile0NativeSamplerShift);
        }
        const RasterImage image = drawOne(primitive, 20, 20);
        for (const Probe &p : c.probes) {
            const uint32_t at = uint32_t(p.c + 1);
            expectRGB(image.pixel(at, at), rgb(8.0f * float(p.s), 8.0f * float(p.t), 0), 0.5f * Unit,
                        "coordinate " + std::to_string(p.c));
        }
    }
}

TEST_F(RasterTexturing, TheN64FiltersAndBilinearFilteringOfFourTaps) {
    // Taps 0 (s, t), 1 (s, t + 1), 2 (s + 1, t) and 3 (s + 1, t + 1) of a 2 x 2 texture, sampled
    // at one point with the fractions given.
    const Color tap0 = rgb(16, 32, 48), tap1 = rgb(240, 16, 128), tap2 = rgb(80, 160, 240), tap3 = rgb(48, 200, 8);
    harness().bindTexture(0, 2, 2, std::vector<Color>{tap0, tap2, tap1, tap3});
    auto combine = [&](float k0, float k1, float k2, float k3) {
        Color out{};
        for (int i = 0; i < 3; ++i) out[i] = k0 * tap0[i] + k1 * tap1[i] + k2 * tap2[i] + k3 * tap3[i];
        out[3] = 1;
        return out;
    };
    struct Case {
        const char *name;
        uint32_t omH;
        bool linear;
        float fs, ft;
        Color expected;
    };
    const Case cases[] = {
        // tap0 + 0.25 (tap2 - tap0) + 0.25 (tap1 - tap0)
        {"three-point below the diagonal", Bilerp, false, 0.25f, 0.25f, combine(0.5f, 0.25f, 0.25f, 0)},
        // tap3 + 0.25 (tap1 - tap3) + 0.25 (tap2 - tap3)
        {"three-point above the diagonal", Bilerp, false, 0.75f, 0.75f, combine(0, 0.25f, 0.25f, 0.5f)},
        // tap0 + 0.25 (tap2 - tap0) + 0.5 (tap1 - tap0); tap3 + 0.25 (tap1 - tap3) + 0.5 (tap2 - tap3)
        {"three-point, s and t apart, below", Bilerp, false, 0.25f, 0.5f, combine(0.25f, 0.5f, 0.25f, 0)},
        {"three-point, s and t apart, above", Bilerp, false, 0.75f, 0.5f, combine(0, 0.25f, 0.5f, 0.25f)},
        {"average at the centre", Average, false, 0.5f, 0.5f, combine(0.25f, 0.25f, 0.25f, 0.25f)},
        // tap3 + 0.5 (tap1 - tap3) + 0.375 (tap2 - tap3)
        {"average off the centre is three-point", Average, false, 0.5f, 0.625f, combine(0, 0.5f, 0.375f, 0.125f)},
        {"bilinear", Bilerp, true, 0.25f, 0.75f, combine(0.1875f, 0.5625f, 0.0625f, 0.1875f)},
        {"bilinear without the N64's filter", 0, true, 0.25f, 0.75f, combine(0.1875f, 0.5625f, 0.0625f, 0.1875f)},
        {"point sampling", 0, false, 0.75f, 0.75f, tap0},
        {"filtering asked in copy mode", Bilerp | CopyMode, false, 0.75f, 0.75f, tap0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RasterPrimitive primitive = texturedRect(0, 0, 4, 4, c.fs, c.ft, 0, 0);
        primitive.params.omH |= c.omH;
        if (c.linear) primitive.params.flags |= RenderFlags::linearFiltering;
        primitive.gpuTiles[0] = plainGPUTile(0, 2, 2);
        expectRGB(drawOne(primitive, 4, 4).pixel(1, 1), c.expected, 0.6f * Unit, c.name);
    }
}

TEST_F(RasterTexturing, TheLevelOfDetailPicksTheTilesOfBothTexels) {
    // Tiles 0, 1 and 2 read one-texel textures of half red, green and blue. Two cycles: pass 1
    // gives texel 0 x LOD fraction, pass 2 adds texel 1 (its texel 0 input).
    const Color texels[] = {rgb(128, 0, 0), rgb(0, 128, 0), rgb(0, 0, 128)};
    for (uint32_t i = 0; i < 3; ++i) harness().bindTexture(i, 1, 1, std::vector<Color>{texels[i]});
    struct Case {
        const char *name;
        uint32_t omH;
        float step;
        uint32_t tiles;
        Color expected;
    };
    const Case cases[] = {
        {"no LOD: tiles 0 and 1, fraction 1", 0, 1.5f, 3, rgb(128, 128, 0)},
        {"1.5 texels: tiles 0 and 1, fraction 0.5", Lod, 1.5f, 2, rgb(64, 128, 0)},
        {"3 texels over two tiles: tile 1 for both, fraction 1", Lod, 3.0f, 2, rgb(0, 255, 0)},
        {"3 texels over three tiles: tiles 1 and 2, fraction 0.5", Lod, 3.0f, 3, rgb(0, 64, 128)},
        {"detail: one tile further", Lod | Detail, 3.0f, 3, rgb(0, 0, 192)},
    };
    const Cycle pass1 = {Texel0, BZero, CLodFraction, DZero, AlphaZero, AlphaZero, AlphaZero, AlphaOne};
    const Cycle pass2 = {Texel0, BZero, Prim, Combined, AlphaZero, AlphaZero, AlphaZero, AlphaOne};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RasterPrimitive primitive = texturedRect(0, 0, 8, 8, 0, 0, c.step, c.step);
        primitive.params.omH |= TwoCycles | c.omH;
        primitive.params.flags |= RenderFlags::usesTexture1 | RenderFlags::dynamicTiles;
        setCombiner(primitive.params, pass1, pass2);
        for (float &k : primitive.rdp.primColor) k = 1.0f;
        primitive.tiles.clear();
        primitive.gpuTiles.clear();
        for (uint32_t i = 0; i < c.tiles; ++i) {
            RDPTile tile = plainTile();
            tile.cms = tile.cmt = ClampBit;  // every coordinate reads the one texel
            primitive.tiles.push_back(tile);
            primitive.gpuTiles.push_back(plainGPUTile(i, 1, 1));
        }
        expectRGB(drawOne(primitive, 8, 8).pixel(4, 4), c.expected, 0.6f * Unit, c.name);
    }
}

TEST_F(RasterTexturing, MipLevelsOfAReplacementWithAndWithoutAHostSampler) {
    // An 8 x 8 replacement of four levels: red, green, green, blue; the coordinates step by
    // `step` texels per pixel in s and in t. Without a host sampler the levels are mixed by
    // fract(m), m = log2(step x 8 / size) - 0.25 for the size the tile gives; the host
    // sampler's hardware sample takes the texture's own size, and is checked where its filter
    // may pick or mix the levels as it likes.
    std::vector<Color> levels;
    const Color colors[] = {rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 255, 0), rgb(0, 0, 255)};
    for (uint32_t level = 0; level < 4; ++level) {
        levels.insert(levels.end(), (8u >> level) * (8u >> level), colors[level]);
    }
    harness().bindTexture(0, 8, 8, levels, 4);
    struct Case {
        float step, size;
        std::optional<Color> computed, sampled;
    };
    const Case cases[] = {
        {1.0f, 8, rgb(255, 0, 0), rgb(255, 0, 0)},
        {2.0f, 8, rgb(63.75f, 191.25f, 0), std::nullopt},
        {std::exp2(1.75f), 8, rgb(0, 255, 0), rgb(0, 255, 0)},
        {std::exp2(2.5f), 8, rgb(0, 191.25f, 63.75f), std::nullopt},
        {16.0f, 8, rgb(0, 0, 255), rgb(0, 0, 255)},
        // A tile that calls the texture half its size: m = 0.5, the hardware's level 1.5.
        {std::exp2(0.75f), 4, rgb(127.5f, 127.5f, 0), rgb(0, 255, 0)},
    };
    for (bool hostSampler : {false, true}) {
        for (const Case &c : cases) {
            const std::optional<Color> &expected = hostSampler ? c.sampled : c.computed;
            if (!expected) continue;
            SCOPED_TRACE(testing::Message() << "step " << c.step << (hostSampler ? ", host sampler" : ""));
            RasterPrimitive primitive = texturedRect(0, 0, 8, 8, 0, 0, c.step, c.step);
            primitive.tiles[0].masks = primitive.tiles[0].maskt = 8;  // wrapped within every level
            primitive.gpuTiles[0] = plainGPUTile(0, c.size, c.size, 4);
            primitive.gpuTiles[0].flags = (1u << 1) | (1u << 4);  // a replacement with mip levels
            if (hostSampler) primitive.params.flags |= 1u << RenderFlags::tile0NativeSamplerShift;  // wrap, wrap
            expectRGB(drawOne(primitive, 8, 8).pixel(4, 4), *expected, 0.6f * Unit, "");
        }
    }
}

TEST_F(RasterTexturing, TilesPastTextureMemoryAreDecodedFromItAsTheDecodeProgramDoes) {
    // Texture memory of seeded bytes, and the 8 x 8 texels of the tile decoded from it by the
    // reference at index 0 of the texture set. For every format, size and palette: rectangle A
    // (past TMEM by its flags and its tile's) decodes texture memory; B (by its flags only) reads
    // the texture; A' and B' (by its tile only) show their texels' alpha. All four have a host
    // sampler (clamping) and a tile that wraps s by 4: past TMEM the tile's own addressing holds,
    // else the sampler's.
    std::array<uint8_t, 4096> tmem;
    std::mt19937 random(50);
    for (uint8_t &byte : tmem) byte = uint8_t(random());
    harness().bindTMEM(0, tmem);
    struct Format {
        uint32_t fmt, siz, tlut;
    };
    std::vector<Format> formats;
    for (uint32_t tlut : {0u, 0x8000u, 0xC000u}) {
        for (uint32_t fmt = 0; fmt < 5; ++fmt) {
            for (uint32_t siz = 0; siz < 4; ++siz) formats.push_back({fmt, siz, tlut});
        }
    }
    for (const Format &f : formats) {
        SCOPED_TRACE(testing::Message() << "format " << f.fmt << ", size " << f.siz << ", palette type " << f.tlut);
        const pixelref::TextureDecodeParams decode = {f.fmt, f.siz, 0x128, 24, f.tlut, 5};
        std::vector<Color> texels;
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 8; ++x) texels.push_back(pixelref::decodeTexel(tmem, decode, x, y));
        }
        harness().bindTexture(0, 8, 8, texels);
        std::vector<RasterPrimitive> primitives;
        for (uint32_t k = 0; k < 4; ++k) {
            RasterPrimitive primitive = texturedRect(8.0f * float(k), 0, 8, 8, 0, 0, 1, 1);
            primitive.params.omH |= f.tlut;
            primitive.params.flags |= 9u << RenderFlags::tile0NativeSamplerShift;
            if (k != 3) primitive.params.flags |= RenderFlags::exceedsTMEM;
            if (k >= 2) setCombiner(primitive.params, Texel0Alpha, Texel0Alpha);
            RDPTile &tile = primitive.tiles[0];
            tile.fmt = f.fmt;
            tile.siz = f.siz;
            tile.address = decode.address;
            tile.stride = decode.stride;
            tile.palette = decode.palette;
            tile.masks = 4;
            primitive.gpuTiles[0] = plainGPUTile(0, 8, 8);
            if (k != 1) primitive.gpuTiles[0].flags = 1u << 3;
            primitives.push_back(primitive);
        }
        RasterFrame frame;
        frame.width = 32;
        const RasterImage image = harness().draw(frame, primitives);
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                const Color &wrapped = texels[y * 8 + (x & 3)], &texel = texels[y * 8 + x];
                const Color wrappedAlpha = {wrapped[3], wrapped[3], wrapped[3]};
                const Color alpha = {texel[3], texel[3], texel[3]};
                const std::string at = std::to_string(x) + ", " + std::to_string(y);
                expectRGB(image.pixel(x, y), wrapped, 0.5f * Unit, "A at " + at);
                expectRGB(image.pixel(8 + x, y), texel, 0.5f * Unit, "B at " + at);
                expectRGB(image.pixel(16 + x, y), wrappedAlpha, 0.5f * Unit, "A' at " + at);
                expectRGB(image.pixel(24 + x, y), alpha, 0.5f * Unit, "B' at " + at);
            }
        }
        if (HasFailure()) break;
    }
}

TEST_F(RasterTexturing, TheTexelCoordinateOfATile) {
    // Pixel 3 of a rectangle whose s runs s0 + 2 x over the 32 x 32 coordinate texture.
    struct Case {
        const char *name;
        bool rect;
        uint32_t omH;       // beside the one-cycle default
        float s0;
        float shifts, uls, ulScale, tcScale;
        uint32_t gpuFlags;
        bool texel1;
        uint32_t expected;  // the s read
    };
    constexpr uint32_t Scaled = 1u << 1, HalfShift = 1u << 5;
    const Case cases[] = {
        {"triangles with perspective correction", false, Perspective, 0, 1, 0, 1, 1, 0, false, 6},
        {"triangles without it: halved", false, 0, 0, 1, 0, 1, 1, 0, false, 3},
        {"a rectangle without it", true, 0, 0, 1, 0, 1, 1, 0, false, 6},
        {"shift", false, Perspective, 0, 0.5f, 0, 1, 1, 0, false, 3},
        {"upper-left corner", false, Perspective, 0, 1, 8, 1, 1, 0, false, 4},
        {"upper-left corner scaled", false, Perspective, 0, 1, 8, 2, 1, 0, false, 2},
        {"texel 1 of a one-cycle rectangle: one texel on", true, 0, 0, 1, 0, 1, 1, 0, true, 7},
        {"texel 1 of a two-cycle rectangle", true, TwoCycles, 0, 1, 0, 1, 1, 0, true, 6},
        // (6.25 + 0.5) x 2 = 13.5; without the half texel 12.5.
        {"a replacement twice the size, half a texel off", false, Perspective, 0.25f, 1, 0, 1, 2, Scaled | HalfShift,
         false, 13},
        {"a replacement twice the size", false, Perspective, 0.25f, 1, 0, 1, 2, Scaled, false, 12},
        // 6.953125 to eighths is 7; to 1/128, as other tiles are, it stays below.
        {"a replacement without filtering: eighths", false, Perspective, 0.953125f, 1, 0, 1, 1, Scaled, false, 7},
        {"a tile without filtering: 1/128", false, Perspective, 0.953125f, 1, 0, 1, 1, 0, false, 6},
    };
    harness().bindTexture(0, 32, 32, coordinateTexels(32));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RasterPrimitive primitive = texturedRect(0, 0, 8, 1, c.s0, 0, 2, 0);
        primitive.params.omH = c.omH;
        if (c.rect) {
            const std::vector<RasterVertex> triangles = primitive.vertices;
            primitive.vertices = clipRectangle(0, 0, 8, 1, 0.5f, {1, 1, 1, 1}, 8, 1);
            for (size_t v = 0; v < triangles.size(); ++v) {
                std::copy(std::begin(triangles[v].uv), std::end(triangles[v].uv), primitive.vertices[v].uv);
            }
            primitive.params.flags |= RenderFlags::rect;
        }
        if (c.texel1) {
            primitive.params.flags = (primitive.params.flags & ~RenderFlags::usesTexture0) | RenderFlags::usesTexture1;
            // Two cycles: pass 1 outputs texel 1, pass 2 the combined colour.
            setCombiner(primitive.params, outputOf(Texel1), c.omH == TwoCycles ? outputOf(Combined) : outputOf(Texel1));
            primitive.tiles.push_back(primitive.tiles[0]);
            primitive.gpuTiles.push_back(primitive.gpuTiles[0]);
        }
        for (RDPTile &tile : primitive.tiles) {
            tile.shifts = c.shifts;
            tile.uls = c.uls;
        }
        for (GPUTile &gpu : primitive.gpuTiles) {
            gpu = plainGPUTile(0, 32, 32);
            gpu.ulScale[0] = c.ulScale;
            gpu.tcScale[0] = c.tcScale;
            gpu.flags = c.gpuFlags;
        }
        expectRGB(drawOne(primitive, 8, 1).pixel(3, 0), rgb(8.0f * float(c.expected), 0, 0), 0.5f * Unit, c.name);
    }
}

TEST_F(RasterTexturing, UpscaledPixelsSampleTheirNativePixelsPointUnlessTheDrawIsUpscaled) {
    // Scale 2: output pixels 6 and 7 are native pixel 3; s runs one texel per native pixel,
    // filtered, so that a sample between texels 3 and 4 shows.
    harness().bindTexture(0, 32, 32, coordinateTexels(32));
    for (bool upscale : {false, true}) {
        SCOPED_TRACE(upscale ? "upscaled" : "snapped");
        RasterPrimitive primitive = texturedRect(0, 0, 8, 1, 0, 0, 1, 0);
        primitive.params.omH |= Bilerp;
        if (upscale) primitive.params.flags |= RenderFlags::upscale;
        primitive.gpuTiles[0] = plainGPUTile(0, 32, 32);
        const RasterImage image = drawOne(primitive, 8, 1, 2.0f);
        expectRGB(image.pixel(6, 0), rgb(24, 0, 0), 0.6f * Unit, "first output pixel");
        expectRGB(image.pixel(7, 0), rgb(upscale ? 28 : 24, 0, 0), 0.6f * Unit, "second output pixel");
    }
}

TEST_F(RasterTexturing, TileCopiesKeepCoverageInAlphaAndCopyModeWritesTexel0) {
    // Texels of alpha 4/255 and 3/255; the combiner shows texel 0's alpha.
    harness().bindTexture(0, 2, 1, std::vector<Color>{{10 * Unit, 20 * Unit, 30 * Unit, 4 * Unit},
                                                     {10 * Unit, 20 * Unit, 30 * Unit, 3 * Unit}});
    for (bool directCopy : {false, true}) {
        SCOPED_TRACE(directCopy ? "a tile copy" : "a texture");
        RasterPrimitive primitive = texturedRect(0, 0, 2, 1, 0, 0, 1, 0);
        setCombiner(primitive.params, Texel0Alpha, Texel0Alpha);
        primitive.gpuTiles[0] = plainGPUTile(0, 2, 1);
        // As the framebuffer renderer marks a copy sampled as drawn.
        if (directCopy) primitive.gpuTiles[0].flags = (1u << 0) | (1u << 1) | (1u << 2);
        const RasterImage image = drawOne(primitive, 2, 1);
        EXPECT_NEAR(image.pixel(0, 0)[0], directCopy ? 1.0f : 4 * Unit, 0.5f * Unit);
        EXPECT_NEAR(image.pixel(1, 0)[0], directCopy ? 0.0f : 3 * Unit, 0.5f * Unit);
    }
    // Copy mode: no combiner, texel 0 as it is.
    RasterPrimitive copy = texturedRect(0, 0, 2, 1, 0, 0, 1, 0);
    copy.params.omH |= CopyMode;
    setCombiner(copy.params, Texel0Alpha, Texel0Alpha);
    copy.gpuTiles[0] = plainGPUTile(0, 2, 1);
    const Color written = drawOne(copy, 2, 1).pixel(0, 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(written[k], float(10 * (k + 1)) * Unit, 0.5f * Unit) << k;
}

}  // namespace gpu_raster_texturing_test
}  // namespace
