#pragma once
// CPU reference of what the raster pixel shader computes from the combiner on: the one- and
// two-cycle combiner with its wraps, alpha compare, coverage, the blender with its weight and
// the output alpha, and the dual-source blend that puts the result into the framebuffer. In
// 32-bit floats, step by step as the shader does it.
#include <cstdint>

#include "renderer/shaders/display_records.h"
#include "tests/renderer/support/pixel_reference.h"

namespace rasterref {

using pixelref::Color;

// What the combiner and the blender of one pixel read.
struct PixelInputs {
    Vexel::RenderParams params{};
    Vexel::RDPParams rdp{};
    Color shade{};
    Color texel0{0, 0, 0, 1};
    Color texel1{0, 0, 0, 1};
    float lodFraction = 1.0f;
    float noise = 0.0f;          // the first random value
    float alphaThreshold = 0.0f; // the second
};

struct CombinerOutput {
    Color color;
    float alphaCompare;
};
CombinerOutput combine(const PixelInputs &inputs);

struct PixelOutput {
    bool discarded = false;
    Color color{};  // the first output
    Color factor{}; // the second output: (1, 1, 1, W)
};
// Steps 10 to 14; without highlight or tint.
PixelOutput shadePixel(const PixelInputs &inputs);

// The framebuffer after the raster pipeline's dual-source blend of the pixel over memory; with
// coverageAlphaAdd the alpha is added to memory's.
Color blendOver(const PixelOutput &pixel, const Color &memory, bool coverageAlphaAdd);

// The random values of a raster pixel: the noise and the alpha-compare threshold.
void rasterRandom(uint32_t frameCount, uint32_t instanceIndex, uint32_t x, uint32_t y, float &noise,
                  float &alphaThreshold);

}  // namespace rasterref
