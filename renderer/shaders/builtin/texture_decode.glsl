// One texel of N64 texture data decoded from the 4,096 bytes of TMEM into RGBA, for the decode
// program and for the raster programs' reads of tiles that address more than TMEM holds. The
// includer defines `uint decodeTMEMByte(uint source, uint address)` first: byte `address`
// (0 to 4,095) of the TMEM image `source`.
#ifndef VEXEL_BUILTIN_TEXTURE_DECODE
#define VEXEL_BUILTIN_TEXTURE_DECODE

#include "renderer/shaders/builtin/common.glsl"

struct TextureDecodeTile {
    uint fmt;
    uint siz;
    uint address; // TMEM bytes
    uint stride;  // bytes per row
    uint tlut;    // 0, 0x8000 (RGBA16 palette) or 0xC000 (IA16 palette)
    uint palette;
    uint source;  // handed to decodeTMEMByte
};

// The TMEM address of byte offset o: odd rows swap the 32-bit words of each 64-bit unit.
uint textureDecodeAddress(TextureDecodeTile tile, uint o, bool oddRow, uint mask) {
    uint offset = o;
    if (oddRow && tile.stride > 0u) {
        const uint rowStart = o / tile.stride * tile.stride;
        offset = rowStart + (((o - rowStart) / 4u) ^ 1u) * 4u + (o & 3u);
    }
    return ((tile.address + offset) & mask) & 0xFFFu;
}

uint textureDecodeByte(TextureDecodeTile tile, uint address) {
    return decodeTMEMByte(tile.source, address & 0xFFFu) & 0xFFu;
}

// The colour of texel t of the tile. Four bytes are read whatever the format: the texel's first
// two, then the palette entry it names, or its next two (in the upper half of TMEM for RGBA32).
vec4 textureDecodeTexel(TextureDecodeTile tile, uvec2 t) {
    const uint fmt = tile.fmt, siz = tile.siz;
    const bool rgba32 = fmt == 0u && siz == 3u;
    const bool palette = tile.tlut > 0u;
    const uint mask = (palette || rgba32) ? 0x7FFu : 0xFFFu;
    const uint o = t.y * tile.stride + ((t.x << (rgba32 ? 2u : siz)) >> 1);
    const bool oddRow = (t.y & 1u) != 0u;
    const bool oddColumn = (t.x & 1u) != 0u;

    const uint a0 = textureDecodeAddress(tile, o, oddRow, mask);
    const uint a1 = textureDecodeAddress(tile, o + 1u, oddRow, mask);
    const uint b0 = textureDecodeByte(tile, a0);
    const uint b1 = textureDecodeByte(tile, a1);
    const uint nibble = oddColumn ? b0 & 15u : b0 >> 4;
    const uint entry = siz == 0u ? 0x800u + tile.palette * 128u + nibble * 8u : 0x800u + b0 * 8u;
    uint a2 = entry, a3 = entry + 1u; // a palette entry's two bytes
    if (!palette && rgba32) {
        a2 = a0 | 0x800u;
        a3 = a1 | 0x800u;
    } else if (!palette) {
        a2 = textureDecodeAddress(tile, o + 2u, oddRow, mask);
        a3 = textureDecodeAddress(tile, o + 3u, oddRow, mask);
    }
    const uint b2 = textureDecodeByte(tile, a2);
    const uint b3 = textureDecodeByte(tile, a3);

    vec4 color = vec4(0.0, 0.0, 0.0, 1.0);
    if (palette) {
        const uint word = (b2 << 8) | b3;
        if (tile.tlut == 0x8000u) {
            color = decodeRGBA16(word);
        } else if (tile.tlut == 0xC000u) {
            color = vec4(vec3(float(word >> 8)), float(word & 0xFFu)) / 255.0;
        }
    } else if (siz == 0u) {
        if (fmt == 4u || fmt == 0u) {
            color = vec4(float(nibble * 17u) / 255.0);
        } else if (fmt == 3u) {
            const uint i = nibble & 14u;
            color = vec4(vec3(float((i << 4) | (i << 1) | (i >> 2)) / 255.0), float(nibble & 1u));
        } else if (fmt == 2u) {
            color = vec4(float((tile.palette << 4) | nibble) / 255.0);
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
    return color;
}

#endif
