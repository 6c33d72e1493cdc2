#pragma once
// The five RenderParams words of raster tests, written by field: combiner cycles (RGB and alpha
// of (A - B) x C + D) with their input codes, blender selectors and other-mode bits.
#include <cstdint>

#include "renderer/shaders/display_records.h"

namespace rasterwords {

// Combiner input codes.
enum : uint32_t { Combined = 0, Texel0 = 1, Texel1 = 2, Prim = 3, Shade = 4, Env = 5 };
constexpr uint32_t AOne = 6, AZero = 8, BZero = 8, CZero = 16, DOne = 6, DZero = 7;
constexpr uint32_t AlphaOne = 6, AlphaZero = 7;
constexpr uint32_t CTexel0Alpha = 8, CLodFraction = 13;

// The eight fields of one combiner cycle: RGB (A - B) x C + D, then alpha.
struct Cycle {
    uint32_t a, b, c, d, aa, ab, ac, ad;
};

inline void setCombiner(Vexel::RenderParams &p, const Cycle &c0, const Cycle &c1) {
    p.ccL = (c0.a << 20) | (c0.c << 15) | (c0.aa << 12) | (c0.ac << 9) | (c1.a << 5) | c1.c;
    p.ccH = (c0.b << 28) | (c1.b << 24) | (c1.aa << 21) | (c1.ac << 18) | (c0.d << 15) | (c0.ab << 12) |
            (c0.ad << 9) | (c1.d << 6) | (c1.ab << 3) | c1.ad;
}

// RGB and alpha of the shade colour.
constexpr Cycle ShadeOnly = {AZero, BZero, CZero, Shade, AlphaZero, AlphaZero, AlphaZero, Shade};

// Blender selectors: P, A, M, B of cycles 0 and 1.
constexpr uint32_t blender(uint32_t p0, uint32_t a0, uint32_t m0, uint32_t b0, uint32_t p1 = 0, uint32_t a1 = 0,
                           uint32_t m1 = 0, uint32_t b1 = 0) {
    return (p0 << 30) | (p1 << 28) | (a0 << 26) | (a1 << 24) | (m0 << 22) | (m1 << 20) | (b0 << 18) | (b1 << 16);
}

// Other-mode bits.
constexpr uint32_t ForceBlend = 1u << 14, ZCompare = 1u << 4, ZUpdate = 1u << 5, ZSourcePrim = 1u << 2,
                   Decal = 3u << 10;
constexpr uint32_t TwoCycles = 1u << 20, CopyMode = 2u << 20, FillMode = 3u << 20;

}  // namespace rasterwords
