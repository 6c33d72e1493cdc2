#pragma once

// The five words that fix what a raster shader does for a draw call (RenderParams, in
// renderer/shaders/display_records.h): the names of the renderer's flag bits, and the record's
// use as the key of a specialised shader.

#include <cstdint>
#include <string>

#include "renderer/shaders/display_records.h"

namespace Vexel {

// Bits of RenderParams::flags.
namespace RenderFlags {
constexpr uint32_t rect = 1u << 0;                // the draw call belongs to a rectangle projection
constexpr uint32_t noN = 1u << 1;                 // no near clipping
constexpr uint32_t culling = 1u << 2;             // cull (front faces)
constexpr uint32_t smoothShade = 1u << 3;         // interpolated shade colour, else the provoking vertex's
constexpr uint32_t linearFiltering = 1u << 4;     // the host's bilinear filter instead of the three-point one
constexpr uint32_t blenderApproximationShift = 5; // 2 bits: 0 none, 1 and 2 the two approximations
constexpr uint32_t dynamicTiles = 1u << 7;
constexpr uint32_t exceedsTMEM = 1u << 8;
constexpr uint32_t tile0CmsShift = 9; // 2 bits each: bit 0 mirror, bit 1 clamp
constexpr uint32_t tile0CmtShift = 11;
constexpr uint32_t tile1CmsShift = 13;
constexpr uint32_t tile1CmtShift = 15;
constexpr uint32_t usesTexture0 = 1u << 17;
constexpr uint32_t usesTexture1 = 1u << 18;
constexpr uint32_t tile0NativeSamplerShift = 19; // 4 bits each
constexpr uint32_t tile1NativeSamplerShift = 23;
constexpr uint32_t upscale = 1u << 27;
constexpr uint32_t upscaleLOD = 1u << 28;
constexpr uint32_t usesHDR = 1u << 29;
constexpr uint32_t sampleCountLog2Shift = 30; // 2 bits: 1, 2, 4 or 8 samples
} // namespace RenderFlags

// The key of a specialised raster shader: two draw calls share one exactly when their 20 bytes
// are equal, and equal hashes count as equal keys.
struct ShaderDescription : RenderParams {
    ShaderDescription() : RenderParams{} {}
    ShaderDescription(const RenderParams &params) : RenderParams(params) {}

    // XXH3-64 (seed 0) of the 20 bytes in field order.
    uint64_t hash() const;
    // The statements that build the record in a generated shader:
    // "RenderParams rp;rp.omL = <omL>U;rp.omH = <omH>U;rp.ccL = <ccL>U;rp.ccH = <ccH>U;rp.flags = <flags>;"
    // with every number in unsigned decimal.
    std::string toHLSL() const;
};
static_assert(sizeof(ShaderDescription) == 20);

} // namespace Vexel
