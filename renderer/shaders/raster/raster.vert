#version 450
#extension GL_GOOGLE_include_directive : require
// The raster vertex shader: places a draw call's vertices. Triangles arrive in native
// framebuffer pixels, rectangles in clip space; both get the half-pixel offset, and primitive
// depth replaces z. The ubershader form outputs both colours; the specialisable form outputs the
// flat colour only when built with RASTER_FLAT. RASTER_POSITION_ONLY places the vertices and
// outputs nothing else: the vertex shader of the post-blend passes, which read no attributes.
#include "renderer/shaders/raster/raster_interface.glsl"

layout(location = 0) in vec4 iPosition;
layout(location = 1) in vec2 iUV;
layout(location = 2) in vec4 iColor;

#ifndef RASTER_POSITION_ONLY
layout(location = 0) out vec2 oUV;
layout(location = 1) out vec4 oSmoothColor;
#if !defined(RASTER_SPECIALIZABLE) || defined(RASTER_FLAT)
#define RASTER_FLAT_OUTPUT 1
layout(location = 2) flat out vec4 oFlatColor;
#endif
#endif

void main() {
    const RenderIndices r = instanceRenderIndices[gConstants.renderIndex];
    const RenderParams p = rasterRenderParams(r.instanceIndex);
    vec4 position = iPosition;
    if (!rasterFlag(p, FlagRect)) {
        const vec2 resolution = FramebufferParams.resolution;
        position.xy = (position.xy - resolution * 0.5) / vec2(resolution.x * 0.5, -resolution.y * 0.5);
        position.xyz *= position.w;
    }
    position.xy += vec2(gConstants.halfPixelOffsetX, gConstants.halfPixelOffsetY) * position.w;
    if (rasterCycleType(p) != CycleCopy && rasterPrimitiveDepth(p)) {
        position.z = instanceRDPParams[r.instanceIndex].primDepth.x * position.w;
    }
    // Vulkan's clip-space y points down.
    gl_Position = vec4(position.x, -position.y, position.z, position.w);
#ifndef RASTER_POSITION_ONLY
    oUV = iUV;
    oSmoothColor = iColor;
#endif
#ifdef RASTER_FLAT_OUTPUT
    oFlatColor = iColor;
#endif
}
