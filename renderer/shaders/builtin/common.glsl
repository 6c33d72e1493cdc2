// Steps shared by the built-in programs: rounding, the TEA random seed, dither values and the
// N64 pixel and depth words. Every definition here is part of what the programs compute.
#ifndef VEXEL_BUILTIN_COMMON
#define VEXEL_BUILTIN_COMMON

#extension GL_EXT_control_flow_attributes : enable

// x rounded to the nearest integer, ties to even.
float nearest(float x) { return roundEven(x); }
vec2 nearest(vec2 x) { return roundEven(x); }
vec3 nearest(vec3 x) { return roundEven(x); }
vec4 nearest(vec4 x) { return roundEven(x); }

// 16 rounds of TEA on (seed, index); the first word is the seed. Unrolled: the raster
// programs that include it must stay loop-free.
uint initRand(uint val0, uint val1) {
    uint v0 = val0, v1 = val1, s0 = 0u;
    [[unroll]] for (int n = 0; n < 16; n++) {
        s0 += 0x9e3779b9u;
        v0 += ((v1 << 4) + 0xa341316cu) ^ (v1 + s0) ^ ((v1 >> 5) + 0xc8013ea4u);
        v1 += ((v0 << 4) + 0xad90777du) ^ (v0 + s0) ^ ((v0 >> 5) + 0x7e95761eu);
    }
    return v0;
}

const uint DitherPatternMagicSquare[16] = uint[16](0u, 6u, 1u, 7u, 4u, 2u, 5u, 3u, 3u, 5u, 2u, 4u, 7u, 1u, 6u, 0u);
const uint DitherPatternBayer[16] = uint[16](0u, 4u, 1u, 5u, 4u, 0u, 5u, 1u, 3u, 7u, 2u, 6u, 7u, 3u, 6u, 2u);

uint ditherValue(uint pattern, uvec2 pixel, uint seed) {
    const uint index = (pixel.y & 3u) * 4u + (pixel.x & 3u);
    if (pattern == 0u) return DitherPatternMagicSquare[index];
    if (pattern == 1u) return DitherPatternBayer[index];
    if (pattern == 2u) return seed & 7u;
    return 0u;
}

uint encodeRGBA16(vec4 c, uint dither, bool usesHDR) {
    const uvec3 rgb = uvec3(nearest(clamp(c.rgb * 255.0, 0.0, 255.0)));
    const float range = usesHDR ? 65535.0 : 255.0;
    const uint alpha = uint(nearest(max(c.a, 0.0) * range));
    const uint alphaBit = ((alpha % 8u) >> 2) & 1u;
    const uvec3 channels = min(rgb + uvec3(dither), uvec3(255u)) >> 3;
    return (channels.r << 11) | (channels.g << 6) | (channels.b << 1) | alphaBit;
}

vec4 decodeRGBA16(uint w) {
    const uvec3 c = uvec3((w >> 11) & 31u, (w >> 6) & 31u, (w >> 1) & 31u);
    return vec4(vec3((c << 3) | (c >> 2)) / 255.0, float(w & 1u));
}

vec4 decodeRGBA32(uint w) {
    return vec4(float((w >> 24) & 0xFFu), float((w >> 16) & 0xFFu), float((w >> 8) & 0xFFu), float(w & 0xFFu)) / 255.0;
}

vec4 decodeI8(uint v) { return vec4(float(v & 0xFFu) / 255.0); }

// The 18-bit depth u, as the depth word.
uint encodeDepthBits(uint u) {
    const int highestZero = findMSB(~u & 0x3FFFFu);
    const uint leadingOnes = highestZero < 0 ? 18u : uint(17 - highestZero);
    const uint e = min(leadingOnes, 7u);
    const uint mantissa = (u >> (6u - min(6u, e))) & 0x7FFu;
    return (e << 13) | (mantissa << 2);
}

uint encodeDepth(float z) { return encodeDepthBits(uint(nearest(clamp(z, 0.0, 1.0) * 262143.0))); }

// Depth encode without clamping (render-target reinterpretation).
uint encodeDepthUnclamped(float z) { return encodeDepthBits(uint(nearest(z * 262143.0))); }

float decodeDepth(uint w) {
    const uint e = (w >> 13) & 7u;
    const uint m = (w >> 2) & 0x7FFu;
    const uint value = (m << (6u - min(6u, e))) + (0x40000u - (0x40000u >> e));
    return float(value) / 262143.0;
}

uint swap16(uint w) { return ((w & 0xFFu) << 8) | ((w >> 8) & 0xFFu); }
uint swap32(uint w) {
    return ((w & 0xFFu) << 24) | ((w & 0xFF00u) << 8) | ((w >> 8) & 0xFF00u) | ((w >> 24) & 0xFFu);
}

// By the RDP size code: 16- and 32-bit words are swapped, 4- and 8-bit values are not.
uint swapBySize(uint w, uint siz) {
    if (siz == 2u) return swap16(w);
    if (siz == 3u) return swap32(w);
    return w;
}

#endif
