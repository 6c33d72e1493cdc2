#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Reinterprets a colour image written in one N64 pixel format and size as another.
#include "common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform FbReinterpretCB {
    uvec2 resolution;
    float sampleScale;
    uint srcSiz;
    uint srcFmt;
    uint dstSiz;
    uint dstFmt;
    uint tlutFormat;
    uint ditherPattern;
    uint ditherRandomSeed;
    uvec2 ditherOffset;
    uint usesHDR;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInputColor;
layout(set = 0, binding = 2) uniform utexture2D gInputTLUT;
layout(set = 0, binding = 3) uniform writeonly image2D gOutput;

// One byte of the 4,096-byte TLUT image (one byte per texel, 4,096 texels wide).
uint tlutByte(uint address) { return texelFetch(gInputTLUT, ivec2(int(address & 0xFFFu), 0), 0).r & 0xFFu; }

vec4 paletteColor(uint index) {
    const uint entry = 0x800u + index * 8u;
    const uint word = (tlutByte(entry) << 8) | tlutByte(entry + 1u);
    const uint format = gConstants.tlutFormat - 1u;
    if (format == 0x8000u) return decodeRGBA16(word);
    if (format == 0xC000u) {
        return vec4(vec3(float(word >> 8)), float(word & 0xFFu)) / 255.0;
    }
    return vec4(0.0, 0.0, 0.0, 1.0);
}

void main() {
    const uvec2 t = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(t, gConstants.resolution))) return;
    const ivec2 s = ivec2(int(floor(float(t.x) * gConstants.sampleScale)), int(t.y));
    const vec4 color = texelFetch(gInputColor, s, 0);
    vec4 result;
    if (gConstants.srcFmt == 0u && gConstants.srcSiz == 2u && gConstants.dstSiz == 1u && gConstants.tlutFormat > 0u) {
        const uvec2 d = uvec2(s) + gConstants.ditherOffset;
        const uint seed = initRand(gConstants.ditherRandomSeed, d.y * gConstants.resolution.x + d.x);
        const uint word = encodeRGBA16(color, ditherValue(gConstants.ditherPattern, d, seed), gConstants.usesHDR != 0u);
        const uint index = (t.x & 1u) == 0u ? (word >> 8) & 0xFFu : word & 0xFFu;
        result = paletteColor(index);
    } else if (gConstants.srcSiz == 1u && gConstants.dstSiz == 1u && (gConstants.dstFmt == 2u || gConstants.dstFmt == 4u)) {
        const float channel = (s.x & 1) != 0 ? color.g : color.r;
        result = vec4(nearest(clamp(channel, 0.0, 1.0) * 255.0) / 255.0);
    } else if (gConstants.srcSiz == 1u && gConstants.dstSiz == 1u && gConstants.dstFmt == 3u) {
        const float channel = (s.x & 1) != 0 ? color.g : color.r;
        const uint byteValue = uint(nearest(clamp(channel, 0.0, 1.0) * 255.0));
        const float intensity = float((byteValue >> 4) * 17u) / 255.0, alpha = float((byteValue & 15u) * 17u) / 255.0;
        result = vec4(vec3(intensity), alpha);
    } else if (gConstants.srcFmt == 0u && gConstants.srcSiz == 2u && gConstants.dstFmt == 3u && gConstants.dstSiz == 2u) {
        const uvec3 c = uvec3(clamp(color.rgb * 1023.0, 0.0, 1023.0));
        const uint packed = (c.r << 22) | (c.g << 12) | (c.b << 2) | (color.a > 0.0 ? 3u : 0u);
        const float high = float(packed >> 16) / 65535.0, low = float(packed & 0xFFFFu) / 65535.0;
        result = vec4(high, high, high, low);
    } else {
        result = color;
    }
    imageStore(gOutput, ivec2(t), result);
}
