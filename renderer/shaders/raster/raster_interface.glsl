// What every raster program reads: the push constants, the per-draw records and the frame and
// framebuffer constants, and where a draw call's five RenderParams words come from. The
// ubershader reads them from "DynamicRenderParams"; the specialisable form (RASTER_SPECIALIZABLE)
// takes them from specialization constants, so that fixing the constants removes every branch
// the words rule out. The vertex modules declare only the words they read (0, 1 and 4).
//
// The specialisable form must stay loop-free and use only plain constants: the words are copied
// into a RenderParams variable before any arithmetic, so that no specialization-constant
// operation is ever emitted, and every loop is unrolled ([[unroll]] or RASTER_LOOP).
#ifndef VEXEL_RASTER_INTERFACE
#define VEXEL_RASTER_INTERFACE

#extension GL_EXT_control_flow_attributes : require

// The loops over texels and taps: unrolled in the specialisable form; kept as loops in the
// ubershader, so that it holds one copy of each fetch.
#ifdef RASTER_SPECIALIZABLE
#define RASTER_LOOP [[unroll]]
#else
#define RASTER_LOOP [[dont_unroll]]
#endif

struct RenderParams {
    uint ccL;
    uint ccH;
    uint omL;
    uint omH;
    uint flags;
};

struct RDPParams {
    vec4 primColor;
    vec2 primLOD;
    vec2 primDepth;
    vec4 envColor;
    vec4 fogColor;
    vec4 blendColor;
    float keyCenter[3];
    float keyScale[3];
    int convertK[6];
};

struct RenderIndices {
    uint instanceIndex;
    uint faceIndicesStart;
    uint rdpTileIndex;
    uint rdpTileCount;
    uint highlightColor;
};

layout(push_constant) uniform RasterParams {
    uint renderIndex;
    float halfPixelOffsetX;
    float halfPixelOffsetY;
} gConstants;

layout(set = 0, binding = 1, std140) uniform FrParams {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
} FrameParams;

layout(set = 0, binding = 2, std430) readonly buffer InstanceRDPParams { RDPParams instanceRDPParams[]; };
layout(set = 0, binding = 5, std430) readonly buffer InstanceRenderIndices { RenderIndices instanceRenderIndices[]; };

layout(set = 3, binding = 0, std140) uniform FbParams {
    vec2 resolution;
    vec2 resolutionScale;
    float horizontalMisalignment;
} FramebufferParams;

#ifdef RASTER_SPECIALIZABLE
layout(constant_id = 0) const uint rpOtherModeL = 0u;
layout(constant_id = 1) const uint rpOtherModeH = 0u;
#ifdef RASTER_PIXEL
layout(constant_id = 2) const uint rpColorCombinerL = 0u;
layout(constant_id = 3) const uint rpColorCombinerH = 0u;
#endif
layout(constant_id = 4) const uint rpFlagsValue = 0u;

RenderParams rasterRenderParams(uint instanceIndex) {
    RenderParams p;
    p.omL = rpOtherModeL;
    p.omH = rpOtherModeH;
#ifdef RASTER_PIXEL
    p.ccL = rpColorCombinerL;
    p.ccH = rpColorCombinerH;
#else
    p.ccL = 0u;
    p.ccH = 0u;
#endif
    p.flags = rpFlagsValue;
    return p;
}
#else
layout(set = 0, binding = 6, std430) readonly buffer DynamicRenderParamsBuffer { RenderParams DynamicRenderParams[]; };

RenderParams rasterRenderParams(uint instanceIndex) { return DynamicRenderParams[instanceIndex]; }
#endif

// Cycle types (other mode high bits 20-21).
const uint CycleOne = 0u;
const uint CycleTwo = 1u;
const uint CycleCopy = 2u;
const uint CycleFill = 3u;

uint rasterCycleType(RenderParams p) { return (p.omH >> 20) & 3u; }

// RenderFlags bits.
const uint FlagRect = 1u << 0;
const uint FlagNoN = 1u << 1;
const uint FlagCulling = 1u << 2;
const uint FlagSmoothShade = 1u << 3;
const uint FlagUsesHDR = 1u << 29;

bool rasterFlag(RenderParams p, uint flag) { return (p.flags & flag) != 0u; }
uint rasterBlenderApproximation(RenderParams p) { return (p.flags >> 5) & 3u; }
uint rasterSampleCount(RenderParams p) { return 1u << ((p.flags >> 30) & 3u); }

// Other mode low bits.
const uint OtherModeDepthSourcePrimitive = 1u << 2;
const uint OtherModeCoverageTimesAlpha = 1u << 12;
const uint OtherModeForceBlend = 1u << 14;

uint rasterAlphaCompare(RenderParams p) { return p.omL & 3u; }
uint rasterCoverageDestination(RenderParams p) { return (p.omL >> 8) & 3u; }
bool rasterDecal(RenderParams p) { return ((p.omL >> 10) & 3u) == 3u; }
bool rasterPrimitiveDepth(RenderParams p) { return (p.omL & OtherModeDepthSourcePrimitive) != 0u; }

#endif
