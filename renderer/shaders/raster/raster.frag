#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// The raster pixel shader: what the RDP does per pixel of a draw call, in sixteen steps, with the
// blender mapped onto dual-source blending (second output: the weight of the pixel's colour).
// Built as the ubershader (words from "DynamicRenderParams", both colours in, tinted while
// viewUbershaders is set) and as the specialisable form (RASTER_SPECIALIZABLE, the flat colour
// in only with RASTER_FLAT); MULTISAMPLED reads the background depth of every sample.
#define RASTER_PIXEL 1
#include "renderer/shaders/raster/raster_interface.glsl"
#include "renderer/shaders/raster/raster_random.glsl"
#include "renderer/shaders/raster/raster_pixel.glsl"
#include "renderer/shaders/raster/raster_depth.glsl"
#include "renderer/shaders/raster/raster_texture.glsl"
#include "renderer/shaders/raster/raster_combiner.glsl"
#include "renderer/shaders/raster/raster_blender.glsl"

layout(location = 0) in vec2 vertexUV;
layout(location = 1) in vec4 vertexSmoothColor;
#if !defined(RASTER_SPECIALIZABLE) || defined(RASTER_FLAT)
layout(location = 2) flat in vec4 vertexFlatColor;
#endif

layout(location = 0, index = 0) out vec4 pixelColor;
layout(location = 0, index = 1) out vec4 pixelAlpha;

// False when the pixel is discarded.
bool rasterPS(RenderParams p, RasterPixel px, bool ubershader, out vec4 resultColor, out vec4 resultAlpha) {
    const RenderIndices r = instanceRenderIndices[gConstants.renderIndex];
    const RDPParams q = instanceRDPParams[r.instanceIndex];
    const uint cycleType = rasterCycleType(p);

    // 1. Culling of front faces.
    if (cycleType != CycleCopy && rasterFlag(p, FlagCulling) && px.frontFacing) return false;

    // 2. The shade colour.
    const vec4 shade = rasterFlag(p, FlagSmoothShade) ? px.smoothColor : vec4(px.flatColor.rgb, px.smoothColor.a);

    // 3 and 4. Depth range and the decal test.
    if (!rasterDepthInRange(p, px.position.z)) return false;
    if (rasterDecal(p) && !rasterDecalKeeps(p, q, px)) return false;

    // 5 to 9. Texture coordinates, level of detail and texels.
    const RasterTexels texels = rasterTexels(p, r, q, px);

    // Random values: the combiner's noise, then the dithered alpha-compare threshold.
    uint randomState = initRand(FrameParams.frameCount, r.instanceIndex * px.pixel.y * px.pixel.x);
    const float noise = nextRandomFloat(randomState);
    const float threshold = nextRandomFloat(randomState);

    // 10. The colour combiner.
    CombinerInputs inputs;
    inputs.texel0 = texels.texel0;
    inputs.texel1 = texels.texel1;
    inputs.primitive = q.primColor;
    inputs.shade = shade;
    inputs.environment = q.envColor;
    inputs.keyCenter = vec3(q.keyCenter[0], q.keyCenter[1], q.keyCenter[2]);
    inputs.keyScale = vec3(q.keyScale[0], q.keyScale[1], q.keyScale[2]);
    inputs.k4 = float(q.convertK[4]) / 255.0;
    inputs.k5 = float(q.convertK[5]) / 255.0;
    inputs.lodFraction = texels.lodFraction;
    inputs.primLodFraction = q.primLOD.x;
    inputs.noise = noise;
    const CombinerResult combined = rasterCombine(p, inputs);

    // 11. Alpha compare.
    if (!rasterAlphaComparePasses(p, q, combined.alphaCompare, threshold)) return false;

    // 12. Coverage.
    const float coverage = rasterCoverage(p, combined.color.a);
    if (coverage < 1.0 / rasterCoverageRange(p)) return false;

    // 13. The blender.
    BlenderInputs blenderInputs;
    blenderInputs.combinerColor = combined.color.rgb;
    blenderInputs.combinerAlpha = combined.color.a;
    blenderInputs.shadeAlpha = shade.a;
    blenderInputs.blendColor = q.blendColor.rgb;
    blenderInputs.fogColor = q.fogColor.rgb;
    blenderInputs.fogAlpha = q.fogColor.a;
    const BlenderResult blended = rasterBlend(p, blenderInputs);
    resultAlpha = vec4(1.0, 1.0, 1.0, blended.readsMemory ? blended.weight : 1.0);

    // 14. The output alpha by coverage destination.
    resultColor = vec4(blended.color, rasterOutputAlpha(p, coverage));

    // 15. The debugger's highlight.
    if (r.highlightColor != 0u) {
        const uint h = r.highlightColor;
        const vec4 highlight = vec4(float(h >> 24), float((h >> 16) & 0xFFu), float((h >> 8) & 0xFFu), float(h & 0xFFu)) / 255.0;
        resultColor = mix(resultColor, highlight, highlight.a);
    }

    // 16. The ubershader's tint.
    if (ubershader && FrameParams.viewUbershaders != 0u) resultColor.rgb = mix(resultColor.rgb, vec3(1.0, 0.0, 0.0), 0.5);
    return true;
}

void main() {
    const RenderIndices r = instanceRenderIndices[gConstants.renderIndex];
    RasterPixel px;
    px.position = gl_FragCoord;
    px.pixel = uvec2(floor(gl_FragCoord.xy));
    px.frontFacing = gl_FrontFacing;
    px.uv = vertexUV;
    px.uvDx = dFdx(vertexUV);
    px.uvDy = dFdy(vertexUV);
    px.depthDx = dFdx(gl_FragCoord.z);
    px.depthDy = dFdy(gl_FragCoord.z);
    px.smoothColor = vertexSmoothColor;
#if !defined(RASTER_SPECIALIZABLE) || defined(RASTER_FLAT)
    px.flatColor = vertexFlatColor;
#else
    px.flatColor = vertexSmoothColor;
#endif
#ifdef RASTER_SPECIALIZABLE
    const bool ubershader = false;
#else
    const bool ubershader = true;
#endif
    vec4 resultColor;
    vec4 resultAlpha;
    if (!rasterPS(rasterRenderParams(r.instanceIndex), px, ubershader, resultColor, resultAlpha)) discard;
    pixelColor = resultColor;
    pixelAlpha = resultAlpha;
}
