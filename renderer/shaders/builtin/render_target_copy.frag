#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Reinterprets a render target between depth and colour through the RGBA16 and N64 depth words:
// DEPTH_TO_COLOR outputs the depth word read as RGBA16; otherwise the colour's RGBA16 word is
// read as a depth word and written as depth. With SAMPLES, the source is multisampled and the
// minimum over its samples (starting from 1) is taken.
#include "common.glsl"

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 SV_Target;

layout(push_constant) uniform RenderTargetCopyCB { uint usesHDR; } gConstants;

#ifdef SAMPLES
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#else
layout(set = 0, binding = 1) uniform texture2D gInput;
#endif

#ifndef DEPTH_TO_COLOR
float colorToDepth(vec4 color) { return decodeDepth(encodeRGBA16(color, 0u, gConstants.usesHDR != 0u)); }
#endif

void main() {
    // The texel is the pixel position. TEXCOORD0 (above -1 everywhere, so the added term is 0) is
    // read so that the full-screen vertex shader's output stays consumed.
    const ivec2 texel = ivec2(gl_FragCoord.xy) + ivec2(min(TEXCOORD0, vec2(0.0)));
#ifdef DEPTH_TO_COLOR
#ifdef SAMPLES
    float depth = 1.0;
    for (int s = 0; s < SAMPLES; s++) depth = min(depth, texelFetch(gInput, texel, s).r);
#else
    const float depth = texelFetch(gInput, texel, 0).r;
#endif
    SV_Target = decodeRGBA16(encodeDepthUnclamped(depth));
#else
#ifdef SAMPLES
    float depth = 1.0;
    for (int s = 0; s < SAMPLES; s++) depth = min(depth, colorToDepth(texelFetch(gInput, texel, s)));
#else
    const float depth = colorToDepth(texelFetch(gInput, texel, 0));
#endif
    SV_Target = vec4(0.0);
    gl_FragDepth = depth;
#endif
}
