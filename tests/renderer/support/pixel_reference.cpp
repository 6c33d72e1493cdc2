/*
 * Computes pixel values on the CPU with explicit integer and float steps, for comparison with what
 * the GPU programs write. The encoders scale a float, round it through nearest and pack the bits;
 * the decoders unpack a word and divide by its largest value. decodeTexel turns a texel position
 * into TMEM byte addresses, then picks a format and reuses decodeRGBA16 for 16-bit colours and
 * palette entries. The functions keep no state between calls.
 */
#include "tests/renderer/support/pixel_reference.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace pixelref {

// nearbyint follows the current rounding mode, by default to nearest with ties to even: 2.5 gives
// 2 and 3.5 gives 4.
float nearest(float x) { return std::nearbyint(x); }

uint32_t initRand(uint32_t val0, uint32_t val1) {
    uint32_t v0 = val0, v1 = val1, s0 = 0;
    for (int n = 0; n < 16; n++) {
        s0 += 0x9e3779b9u;
        // Order matters: s0 grows before its first use, and the v1 step below reads the v0 just
        // updated here. The sums wrap modulo 2^32.
        v0 += ((v1 << 4) + 0xa341316cu) ^ (v1 + s0) ^ ((v1 >> 5) + 0xc8013ea4u);
        v1 += ((v0 << 4) + 0xad90777du) ^ (v0 + s0) ^ ((v0 >> 5) + 0x7e95761eu);
    }
    return v0;
}

uint32_t ditherValue(uint32_t pattern, uint32_t x, uint32_t y, uint32_t seed) {
    static const uint32_t magic[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
    static const uint32_t bayer[16] = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};
    // The tables repeat every 4 pixels both ways: x = 5, y = 2 gives index 2 * 4 + 1 = 9, so 5
    // from the first table and 7 from the second.
    const uint32_t index = (y & 3) * 4 + (x & 3);
    if (pattern == 0) return magic[index];
    if (pattern == 1) return bayer[index];
    if (pattern == 2) return seed & 7;
    return 0;
}

uint32_t encodeRGBA16(const Color &c, uint32_t dither, bool usesHDR) {
    uint32_t rgb[3];
    for (int i = 0; i < 3; i++) rgb[i] = uint32_t(nearest(std::clamp(c[i] * 255.0f, 0.0f, 255.0f)));
    const float range = usesHDR ? 65535.0f : 255.0f;
    const uint32_t alpha = uint32_t(nearest(std::max(c[3], 0.0f) * range));
    // The alpha bit is bit 2 of the rounded alpha, not a threshold: 1.0 gives 255, whose low three
    // bits are 7, so 1; 0.5 gives 127.5, rounds to 128 and yields 0.
    const uint32_t alphaBit = ((alpha % 8) >> 2) & 1;
    // Dither goes in before the low three bits are cut. Without the cap, 255 + 7 = 262 would shift
    // to 32 and spill into the neighbouring channel.
    for (uint32_t &channel : rgb) channel = std::min(channel + dither, 255u) >> 3;
    return (rgb[0] << 11) | (rgb[1] << 6) | (rgb[2] << 1) | alphaBit;
}

Color decodeRGBA16(uint32_t w) {
    // Repeating the top three bits at the bottom makes 31 reach 255 exactly, where a plain shift
    // would stop at 248.
    auto expand = [](uint32_t c) { return float((c << 3) | (c >> 2)) / 255.0f; };
    return {expand((w >> 11) & 31), expand((w >> 6) & 31), expand((w >> 1) & 31), float(w & 1)};
}

Color decodeRGBA32(uint32_t w) {
    return {float((w >> 24) & 0xFF) / 255.0f, float((w >> 16) & 0xFF) / 255.0f, float((w >> 8) & 0xFF) / 255.0f,
            float(w & 0xFF) / 255.0f};
}

Color decodeI8(uint32_t v) {
    const float f = float(v & 0xFF) / 255.0f;
    return {f, f, f, f};
}

namespace {
// Packs an 18-bit depth: the exponent counts its leading ones, up to 7, and the mantissa is the 11
// bits after the first zero, or the lowest 11 once the exponent is 6 or 7. For 0x30000 the
// exponent is 2 and the mantissa 0, which gives 0x4000.
uint32_t encodeDepthBits(uint32_t u) {
    const uint32_t zeros = ~u & 0x3FFFFu;
    const uint32_t leadingOnes = zeros == 0 ? 18 : uint32_t(std::countl_zero(zeros) - 14);
    const uint32_t e = std::min(leadingOnes, 7u);
    const uint32_t mantissa = (u >> (6 - std::min(6u, e))) & 0x7FF;
    return (e << 13) | (mantissa << 2);
}
}  // namespace

uint32_t encodeDepth(float z) { return encodeDepthBits(uint32_t(nearest(std::clamp(z, 0.0f, 1.0f) * 262143.0f))); }
// Above 1 the scaled value outgrows 18 bits and the packing sees just the low 18: z = 2 gives
// 0x7FFFE and encodes like 0x3FFFE.
uint32_t encodeDepthUnclamped(float z) { return encodeDepthBits(uint32_t(nearest(z * 262143.0f))); }

float decodeDepth(uint32_t w) {
    const uint32_t e = (w >> 13) & 7, m = (w >> 2) & 0x7FF;
    // The second term restores the leading ones: exponent 2 gives 0x40000 - 0x10000 = 0x30000.
    // Bits dropped in encoding come back as zero.
    const uint32_t value = (m << (6 - std::min(6u, e))) + (0x40000u - (0x40000u >> e));
    return float(value) / 262143.0f;
}

uint32_t swap16(uint32_t w) { return ((w & 0xFF) << 8) | ((w >> 8) & 0xFF); }
uint32_t swap32(uint32_t w) { return __builtin_bswap32(w); }

Color decodeTexel(std::span<const uint8_t, 4096> tmem, const TextureDecodeParams &p, uint32_t x, uint32_t y) {
    auto byteAt = [&](uint32_t address) { return uint32_t(tmem[address & 0xFFF]); };
    const bool rgba32 = p.fmt == 0 && p.siz == 3;
    const bool palette = p.tlut > 0;
    // Palette and 32-bit RGBA texels wrap within the lower 2 KB, because the upper half holds the
    // palette or the blue and alpha bytes.
    const uint32_t mask = (palette || rgba32) ? 0x7FF : 0xFFF;
    // Byte offset of the texel: x = 5 gives 2 at siz 0 and 10 at siz 2. 32-bit RGBA also steps 2
    // bytes, as each half of TMEM holds two of its four.
    const uint32_t o = y * p.stride + ((x << (rgba32 ? 2 : p.siz)) >> 1);
    const bool oddRow = (y & 1) != 0, oddColumn = (x & 1) != 0;
    auto address = [&](uint32_t offset) {
        // Odd rows have the two 4-byte words of each 8-byte pair swapped: with stride 16, offset
        // 18 becomes 22. The stride test also keeps the division from a zero divisor.
        if (oddRow && p.stride > 0) {
            const uint32_t rowStart = offset / p.stride * p.stride;
            offset = rowStart + (((offset - rowStart) / 4) ^ 1) * 4 + (offset & 3);
        }
        return ((p.address + offset) & mask) & 0xFFF;
    };
    const uint32_t b0 = byteAt(address(o)), b1 = byteAt(address(o + 1));
    uint32_t b2 = 0, b3 = 0;
    if (rgba32) {
        b2 = byteAt(address(o) | 0x800);
        b3 = byteAt(address(o + 1) | 0x800);
    } else if (!palette) {
        b2 = byteAt(address(o + 2));
        b3 = byteAt(address(o + 3));
    }
    const uint32_t nibble = oddColumn ? b0 & 15 : b0 >> 4;
    auto grey = [](float v) { return Color{v, v, v, v}; };
    auto bytes = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return Color{float(a) / 255.0f, float(b) / 255.0f, float(c) / 255.0f, float(d) / 255.0f};
    };
    if (palette) {
        // Entries lie 8 bytes apart and the first two bytes are read, so a 16-entry palette takes
        // 128 bytes: palette 2, nibble 3 is at 0x800 + 256 + 24 = 0x918.
        const uint32_t entry = p.siz == 0 ? 0x800 + p.palette * 128 + nibble * 8 : 0x800 + b0 * 8;
        const uint32_t word = (byteAt(entry) << 8) | byteAt(entry + 1);
        if (p.tlut == 0x8000) return decodeRGBA16(word);
        if (p.tlut == 0xC000) return bytes(word >> 8, word >> 8, word >> 8, word & 0xFF);
        return {0, 0, 0, 1};
    }
    switch (p.siz) {
    case 0:
        if (p.fmt == 4 || p.fmt == 0) return grey(float(nibble * 17) / 255.0f);
        if (p.fmt == 3) {
            const uint32_t i = nibble & 14;
            // Spreads the upper three bits over eight: nibble 13 gives i = 12 and 192 | 24 | 3 =
            // 219, with the lowest bit as alpha 1.
            const float v = float((i << 4) | (i << 1) | (i >> 2)) / 255.0f;
            return {v, v, v, float(nibble & 1)};
        }
        // Without a lookup table the palette number serves as the high nibble: palette 2, nibble 3
        // gives 0x23.
        if (p.fmt == 2) return grey(float((p.palette << 4) | nibble) / 255.0f);
        break;
    case 1:
        if (p.fmt == 3) return bytes((b0 >> 4) * 17, (b0 >> 4) * 17, (b0 >> 4) * 17, (b0 & 15) * 17);
        if (p.fmt == 4 || p.fmt == 0 || p.fmt == 2) return grey(float(b0) / 255.0f);
        break;
    case 2:
        if (p.fmt == 0) return decodeRGBA16((b0 << 8) | b1);
        if (p.fmt == 3) return bytes(b0, b0, b0, b1);
        if (p.fmt == 4 || p.fmt == 2) return bytes(b0, b1, b0, b1);
        break;
    case 3:
        if (p.fmt == 0) return bytes(b0, b1, b2, b3);
        if (p.fmt == 3 || p.fmt == 4 || p.fmt == 2) return oddColumn ? bytes(b0, b1, b0, b1) : bytes(b2, b3, b2, b3);
        break;
    default: break;
    }
    // Format and size pairs without a case above, such as fmt 1, end as opaque black.
    return {0, 0, 0, 1};
}

}  // namespace pixelref
