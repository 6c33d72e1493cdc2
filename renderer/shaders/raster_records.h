#pragma once

// The records the raster shaders read besides the Workload's draw buffers (RDPParams, RDPTile,
// GPUTile and RenderParams of renderer/shaders/display_records.h). Their byte layouts are those
// of the GLSL declarations in renderer/shaders/raster/raster_interface.glsl.

#include <cstdint>

namespace Vexel {

// Push constants of every raster pipeline (binding 0, set 0, vertex and pixel stages).
struct RasterParams {
    uint32_t renderIndex;      // the draw's element of "instanceRenderIndices"
    float halfPixelOffset[2];  // 1 / viewport width, -1 / viewport height
};
static_assert(sizeof(RasterParams) == 12);

// One per draw call, in draw order ("instanceRenderIndices").
struct RenderIndices {
    uint32_t instanceIndex;    // the draw call's element of the per-draw buffers
    uint32_t faceIndicesStart;
    uint32_t rdpTileIndex;
    uint32_t rdpTileCount;
    uint32_t highlightColor;   // RGBA8, red in the top byte; 0 = none
};
static_assert(sizeof(RenderIndices) == 20);

// Constant buffer "FrParams".
struct FrameParams {
    uint32_t frameCount;
    uint32_t viewUbershaders;  // 1: pixels drawn by the ubershader are tinted red
    float ditherNoiseStrength;
};
static_assert(sizeof(FrameParams) == 12);

// Constant buffer "FbParams" (a 256-byte buffer per framebuffer).
struct FramebufferParams {
    float resolution[2];       // target size / resolution scale: native pixels
    float resolutionScale[2];
    float horizontalMisalignment;
};
static_assert(sizeof(FramebufferParams) == 20);

} // namespace Vexel
