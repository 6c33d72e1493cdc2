#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Decodes N64 texture data from the 4,096 bytes of TMEM into RGBA32.
#include "common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform TextureDecodeCB {
    uvec2 Resolution;
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut;
    uint palette;
} gConstants;

// TMEM: a 4,096 x 1 texture of one byte per texel.
layout(set = 0, binding = 1) uniform utexture2D TMEM;
layout(set = 0, binding = 2) uniform writeonly image2D RGBA32;

uint tmem(uint address) { return texelFetch(TMEM, ivec2(int(address & 0xFFFu), 0), 0).r & 0xFFu; }

// The TMEM address of byte offset o: odd rows swap the 32-bit words of each 64-bit unit.
uint byteAddress(uint o, bool oddRow, uint mask) {
    uint offset = o;
    if (oddRow && gConstants.stride > 0u) {
        const uint rowStart = o / gConstants.stride * gConstants.stride;
        offset = rowStart + (((o - rowStart) / 4u) ^ 1u) * 4u + (o & 3u);
    }
    return ((gConstants.address + offset) & mask) & 0xFFFu;
}

vec4 paletteEntry(uint entry) {
    const uint word = (tmem(entry) << 8) | tmem(entry + 1u);
    if (gConstants.tlut == 0x8000u) return decodeRGBA16(word);
    if (gConstants.tlut == 0xC000u) return vec4(vec3(float(word >> 8)), float(word & 0xFFu)) / 255.0;
    return vec4(0.0, 0.0, 0.0, 1.0);
}

void main() {
    const uvec2 t = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(t, gConstants.Resolution))) return;
    const uint fmt = gConstants.fmt, siz = gConstants.siz;
    const bool rgba32 = fmt == 0u && siz == 3u;
    const bool palette = gConstants.tlut > 0u;
    const uint mask = (palette || rgba32) ? 0x7FFu : 0xFFFu;
    const uint o = t.y * gConstants.stride + ((t.x << (rgba32 ? 2u : siz)) >> 1);
    const bool oddRow = (t.y & 1u) != 0u;
    const bool oddColumn = (t.x & 1u) != 0u;

    const uint b0 = tmem(byteAddress(o, oddRow, mask));
    const uint b1 = tmem(byteAddress(o + 1u, oddRow, mask));
    uint b2 = 0u, b3 = 0u;
    if (rgba32) {
        b2 = tmem(byteAddress(o, oddRow, mask) | 0x800u);
        b3 = tmem(byteAddress(o + 1u, oddRow, mask) | 0x800u);
    } else if (!palette) {
        b2 = tmem(byteAddress(o + 2u, oddRow, mask));
        b3 = tmem(byteAddress(o + 3u, oddRow, mask));
    }
    const uint nibble = oddColumn ? b0 & 15u : b0 >> 4;

    vec4 color = vec4(0.0, 0.0, 0.0, 1.0);
    if (palette) {
        const uint entry = siz == 0u ? 0x800u + gConstants.palette * 128u + nibble * 8u : 0x800u + b0 * 8u;
        color = paletteEntry(entry);
    } else if (siz == 0u) {
        if (fmt == 4u || fmt == 0u) {
            color = vec4(float(nibble * 17u) / 255.0);
        } else if (fmt == 3u) {
            const uint i = nibble & 14u;
            color = vec4(vec3(float((i << 4) | (i << 1) | (i >> 2)) / 255.0), float(nibble & 1u));
        } else if (fmt == 2u) {
            color = vec4(float((gConstants.palette << 4) | nibble) / 255.0);
        }
    } else if (siz == 1u) {
        if (fmt == 3u) {
            color = vec4(vec3(float((b0 >> 4) * 17u)), float((b0 & 15u) * 17u)) / 255.0;
        } else if (fmt == 4u || fmt == 0u || fmt == 2u) {
            color = vec4(float(b0) / 255.0);
        }
    } else if (siz == 2u) {
        if (fmt == 0u) {
            color = decodeRGBA16((b0 << 8) | b1);
        } else if (fmt == 3u) {
            color = vec4(float(b0), float(b0), float(b0), float(b1)) / 255.0;
        } else if (fmt == 4u || fmt == 2u) {
            color = vec4(float(b0), float(b1), float(b0), float(b1)) / 255.0;
        }
    } else if (siz == 3u) {
        if (fmt == 0u) {
            color = vec4(float(b0), float(b1), float(b2), float(b3)) / 255.0;
        } else if (fmt == 3u || fmt == 4u || fmt == 2u) {
            color = oddColumn ? vec4(float(b0), float(b1), float(b0), float(b1)) / 255.0
                              : vec4(float(b2), float(b3), float(b2), float(b3)) / 255.0;
        }
    }
    imageStore(RGBA32, ivec2(t), color);
}
