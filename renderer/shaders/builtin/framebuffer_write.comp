#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Encodes a colour image (or, with WRITE_DEPTH, a depth image) into RDRAM pixel words, one
// thread per pixel of the resolution rectangle.
#include "common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform FbCommonCB {
    uvec2 offset;
    uvec2 resolution;
    uint fmt;
    uint siz;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint usesHDR;
} gConstants;

layout(set = 0, binding = 1) uniform writeonly uimageBuffer gOutput;
#if defined(WRITE_DEPTH) && defined(MULTISAMPLED)
layout(set = 1, binding = 0) uniform texture2DMS gInput;
#else
layout(set = 1, binding = 0) uniform texture2D gInput;
#endif

void main() {
    const uvec2 thread = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(thread, gConstants.resolution))) return;
    const uvec2 pixel = gConstants.offset + thread;
    const uint index = pixel.y * gConstants.resolution.x + pixel.x;
#ifdef WRITE_DEPTH
#ifdef MULTISAMPLED
    const float depth = texelFetch(gInput, ivec2(pixel), 0).r;
#else
    const float depth = texelFetch(gInput, ivec2(pixel), 0).r;
#endif
    imageStore(gOutput, int(index), uvec4(swap16(encodeDepth(depth))));
#else
    const vec4 color = texelFetch(gInput, ivec2(pixel), 0);
    const uint seed = initRand(gConstants.ditherRandomSeed, index);
    const uint dither = ditherValue(gConstants.ditherPattern, pixel, seed);
    uint word = 0u;
    if (gConstants.siz == 3u && gConstants.fmt == 0u) {
        const uvec4 c = uvec4(nearest(clamp(color, 0.0, 1.0) * 255.0));
        word = (c.r << 24) | (c.g << 16) | (c.b << 8) | c.a;
    } else if (gConstants.siz == 2u && gConstants.fmt == 0u) {
        word = encodeRGBA16(color, dither, gConstants.usesHDR != 0u);
    } else if (gConstants.siz == 1u && (gConstants.fmt == 4u || gConstants.fmt == 2u)) {
        const float channel = (pixel.x & 1u) != 0u ? color.g : color.r;
        word = uint(nearest(clamp(channel, 0.0, 1.0) * 255.0));
    }
    imageStore(gOutput, int(index), uvec4(swapBySize(word, gConstants.siz)));
#endif
}
