#version 450
#extension GL_GOOGLE_include_directive : require
// Decodes new RDRAM pixel words into the change images; with COMPARE only the words that differ
// from the current ones, counting them.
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

layout(set = 0, binding = 1) uniform utextureBuffer gNewInput;
layout(set = 0, binding = 2) uniform utextureBuffer gCurInput;
layout(set = 0, binding = 3) buffer OutputCount { uint gOutputCount; };
layout(set = 1, binding = 0) uniform writeonly image2D gOutputChangeColor;
layout(set = 1, binding = 1) uniform writeonly image2D gOutputChangeDepth;
layout(set = 1, binding = 2) uniform writeonly uimage2D gOutputChangeBoolean;

void main() {
    const uvec2 thread = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(thread, gConstants.resolution))) return;
    const int index = int(thread.y * gConstants.resolution.x + thread.x);
    const ivec2 pixel = ivec2(gConstants.offset + thread);
    const uint newWord = texelFetch(gNewInput, index).r;
#ifdef COMPARE
    if (newWord == texelFetch(gCurInput, index).r) {
        imageStore(gOutputChangeBoolean, pixel, uvec4(0u));
        return;
    }
#endif
    const uint word = swapBySize(newWord, gConstants.siz);
    if (gConstants.fmt == 5u) {
        imageStore(gOutputChangeDepth, pixel, vec4(decodeDepth(word)));
    } else {
        vec4 color = vec4(0.0);
        if (gConstants.siz == 1u) {
            color = decodeI8(word);
        } else if (gConstants.siz == 2u && gConstants.fmt == 0u) {
            color = decodeRGBA16(word);
        } else if (gConstants.siz == 3u && gConstants.fmt == 0u) {
            color = decodeRGBA32(word);
        }
        imageStore(gOutputChangeColor, pixel, color);
    }
    imageStore(gOutputChangeBoolean, pixel, uvec4(1u));
#ifdef COMPARE
    atomicAdd(gOutputCount, 1u);
#endif
}
