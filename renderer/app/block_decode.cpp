/*
 * Decodes BC1 to BC7 texture blocks on the CPU into plain texels. decodeBlockLevel walks a mip
 * level block by block, decodeBlock picks the decoder for the format and writes 16 packed texels,
 * and the level walk copies those that lie inside the image. decodedBlockFormat names the layout
 * decodeBlock writes; the two must change together, since the copy takes its texel size from the
 * first. The shared data is constant tables, one of them built on first use, so different blocks
 * can be decoded on several threads at once.
 */
#include "renderer/app/block_decode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "renderer/rhi/render_format.h"

namespace Vexel {

namespace {

// The bits of a block, read from its first bit (bit 0 of byte 0) on.
class BlockBits {
public:
    // Copies 16 bytes, so the block must be that long; memcpy allows any alignment.
    explicit BlockBits(const uint8_t *block) {
        std::memcpy(&low_, block, 8);
        std::memcpy(&high_, block + 8, 8);
    }
    // The first bit read becomes bit 0 of the result. From a first byte of 0b0110, read(2) gives 2
    // and the next read(2) gives 1. A count of 0 returns 0 and does not move, which decodeBC7
    // relies on for fields a mode lacks.
    uint32_t read(uint32_t count) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < count; i++, at_++) {
            const uint64_t word = at_ < 64 ? low_ : high_;
            value |= uint32_t((word >> (at_ & 63)) & 1) << i;
        }
        return value;
    }
    void skip(uint32_t count) { at_ += count; }

private:
    uint64_t low_ = 0, high_ = 0; // little-endian words
    uint32_t at_ = 0;
};

uint32_t le16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// Stores the low 16 bits of the value, low byte first. `channel` counts 16-bit units from the
// start of the texel.
void put16(uint8_t *texel, uint32_t channel, uint32_t value) {
    texel[2 * channel] = uint8_t(value);
    texel[2 * channel + 1] = uint8_t(value >> 8);
}

// BC1 to BC3 colours: two RGB565 endpoints and 2-bit indices. `threeColours` for a BC1 block whose
// first endpoint is not above the second: the third colour is their mean, the fourth transparent
// black. Out: 16 RGBA texels.
void decodeColours(const uint8_t *block, bool bc1, uint8_t (*rgba)[4]) {
    const uint32_t c0 = le16(block), c1 = le16(block + 2);
    uint8_t colours[4][4];
    // Widens 5 or 6 bits to 8 by repeating the top bits at the bottom, so that 0 stays 0 and full
    // scale becomes 255: a 5-bit 31 gives 255 and 16 gives 128 | 4 = 132.
    auto expand = [](uint32_t colour, uint8_t *out) {
        const uint32_t r = colour >> 11, g = (colour >> 5) & 63, b = colour & 31;
        out[0] = uint8_t(r << 3 | r >> 2);
        out[1] = uint8_t(g << 2 | g >> 4);
        out[2] = uint8_t(b << 3 | b >> 2);
        out[3] = 255;
    };
    expand(c0, colours[0]);
    expand(c1, colours[1]);
    // The order of the endpoints is the mode switch, and it counts for BC1 alone: the colour half
    // of a BC2 or BC3 block has four colours in either order.
    const bool threeColours = bc1 && c0 <= c1;
    for (int c = 0; c < 3; c++) {
        const uint32_t a = colours[0][c], b = colours[1][c];
        if (threeColours) {
            colours[2][c] = uint8_t((a + b + 1) / 2);
            colours[3][c] = 0;
        } else {
            // The added 1 rounds to nearest. Endpoints 255 and 0 give 170 and 85.
            colours[2][c] = uint8_t((2 * a + b + 1) / 3);
            colours[3][c] = uint8_t((a + 2 * b + 1) / 3);
        }
    }
    colours[2][3] = 255;
    colours[3][3] = threeColours ? 0 : 255;
    // Two bits per texel, row by row from the lowest bit: a byte 4 of 0b11100100 gives the first
    // row the colours 0, 1, 2 and 3.
    const uint32_t indices = uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 |
                             uint32_t(block[7]) << 24;
    for (int t = 0; t < 16; t++) {
        std::memcpy(rgba[t], colours[(indices >> (2 * t)) & 3], 4);
    }
}

// A BC4 channel (the alpha of BC3, each channel of BC5): two endpoints and 3-bit indices, as
// 16-bit UNORM or SNORM values.
void decodeChannel(const uint8_t *block, bool isSigned, uint32_t *values) {
    // The palette stays unrounded, so that a value is rounded once, when it is scaled to 16 bits.
    double palette[8];
    double e0, e1, lowest, highest;
    if (isSigned) {
        // -128 and -127 both stand for -1.0 in SNORM, so the lower one is clamped.
        e0 = std::max(-127, int(int8_t(block[0])));
        e1 = std::max(-127, int(int8_t(block[1])));
        lowest = -127, highest = 127;
    } else {
        e0 = block[0], e1 = block[1];
        lowest = 0, highest = 255;
    }
    palette[0] = e0, palette[1] = e1;
    // Here too the endpoint order selects the mode: six values between the endpoints, or four plus
    // the two ends of the range. Endpoints 255 and 0 put 1530 / 7, about 218.57, at index 2;
    // endpoints 0 and 255 put 51 there.
    if (e0 > e1) {
        for (int i = 1; i < 7; i++) palette[i + 1] = ((7 - i) * e0 + i * e1) / 7;
    } else {
        for (int i = 1; i < 5; i++) palette[i + 1] = ((5 - i) * e0 + i * e1) / 5;
        palette[6] = lowest, palette[7] = highest;
    }
    uint64_t indices = 0;
    // Bytes 2 to 7 hold 48 bits, three for each of the 16 texels.
    for (int i = 0; i < 6; i++) indices |= uint64_t(block[2 + i]) << (8 * i);
    for (int t = 0; t < 16; t++) {
        const double value = palette[(indices >> (3 * t)) & 7];
        if (isSigned) {
            // 127 becomes 32767 and -127 becomes -32767. The casts through 16 bits keep a negative
            // value's two's complement pattern without sign bits above it.
            values[t] = uint32_t(uint16_t(int16_t(std::lround(value * 32767.0 / 127.0))));
        } else {
            // 257 is 65535 / 255, so 255 becomes 65535; the 218.57 above becomes 56173.
            values[t] = uint32_t(std::lround(value * 257.0));
        }
    }
}

// The 2-subset partitions of BC6H and BC7 (bit t set: texel t is in subset 1) and the anchor
// texel of subset 1.
constexpr uint16_t Partitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22};
// An entry has to lie in subset 1 of the partition with the same number. Partition 17 is 0x008E
// with bits 1, 2, 3 and 7 set, and its anchor is texel 2.
constexpr uint8_t Anchors2[64] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                  15, 2,  8,  2,  2,  8,  8,  15, 2,  8,  2,  2,  8,  8,  2,  2,
                                  15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6,
                                  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2,  15};
// The 3-subset partitions of BC7, texel by texel, and the anchors of subsets 1 and 2.
constexpr uint8_t Partitions3[64][16] = {
    {0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 2, 0, 0, 1, 2, 2, 1, 1, 2, 2, 1, 1}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 1, 0, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 2, 2},
    {0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2},
    {0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2}, {0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2},
    {0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0, 2, 2, 2, 0},
    {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2}, {0, 1, 1, 1, 0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0},
    {0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1},
    {0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2, 0, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 2, 2, 2, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2}, {0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 1, 0, 2, 2, 1, 0},
    {0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1, 0, 0, 0, 0}, {0, 0, 1, 2, 0, 0, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2},
    {0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1},
    {0, 0, 2, 2, 1, 1, 0, 2, 1, 1, 0, 2, 0, 0, 2, 2}, {0, 1, 1, 0, 0, 1, 1, 0, 2, 0, 0, 2, 2, 2, 2, 2},
    {0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1}, {0, 0, 0, 0, 2, 0, 0, 0, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 2, 2, 0, 2, 2, 2}, {0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0}, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
    {0, 1, 2, 0, 2, 0, 1, 2, 1, 2, 0, 1, 0, 1, 2, 0}, {0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1}, {0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1}, {0, 0, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2, 1, 1, 2, 2},
    {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 1, 1}, {0, 2, 2, 0, 1, 2, 2, 1, 0, 2, 2, 0, 1, 2, 2, 1},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 0, 1}, {0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1},
    {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2}, {0, 2, 2, 2, 0, 1, 1, 1, 0, 2, 2, 2, 0, 1, 1, 1},
    {0, 0, 0, 2, 1, 1, 1, 2, 0, 0, 0, 2, 1, 1, 1, 2}, {0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 2, 2, 2, 0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2}, {0, 0, 0, 2, 1, 1, 1, 2, 1, 1, 1, 2, 0, 0, 0, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2},
    {0, 0, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2},
    {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1}, {0, 2, 2, 2, 1, 2, 2, 2, 0, 2, 2, 2, 1, 2, 2, 2},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 1, 1, 2, 0, 1, 1, 2, 2, 0, 1, 2, 2, 2, 0}};
// Partition 0 has its anchors at texel 3, which is in subset 1, and texel 15, which is in subset
// 2. A wrong entry here shifts the index bits of the texels that follow.
constexpr uint8_t Anchors3Second[64] = {3,  3,  15, 15, 8,  3,  15, 15, 8,  8,  6,  6,  6,  5,  3,  3,
                                        3,  3,  8,  15, 3,  3,  6,  10, 5,  8,  8,  6,  8,  5,  15, 15,
                                        8,  15, 3,  5,  6,  10, 8,  15, 15, 3,  15, 5,  15, 15, 15, 15,
                                        3,  15, 5,  5,  5,  8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3};
constexpr uint8_t Anchors3Third[64] = {15, 8,  8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,
                                       15, 8,  15, 3,  15, 8,  15, 8,  3,  15, 6,  10, 15, 15, 10, 8,
                                       15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15, 3,  6,  6,  8,
                                       15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8};

// The second endpoint's share in 64ths. Each table is symmetric, with entries i and last - i
// adding up to 64, so swapping the endpoints and inverting the indices gives the same colours.
constexpr uint8_t Weights2[4] = {0, 21, 43, 64};
constexpr uint8_t Weights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t Weights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Expects 2, 3 or 4 index bits; the index must be below 2 to that power.
const uint8_t *weights(uint32_t bits) { return bits == 2 ? Weights2 : bits == 3 ? Weights3 : Weights4; }

// A block with one subset has no partition and puts every texel in subset 0.
uint32_t subsetOf(uint32_t subsets, uint32_t partition, uint32_t texel) {
    if (subsets == 2) return (Partitions2[partition] >> texel) & 1;
    if (subsets == 3) return Partitions3[partition][texel];
    return 0;
}

// An anchor's index is stored without its top bit, which is 0 by definition; an encoder gets there
// by swapping the endpoints. The readers therefore take one bit less for it, and a wrong answer
// here would misplace all later indices. Texel 0 is the anchor of subset 0.
bool isAnchor(uint32_t subsets, uint32_t partition, uint32_t texel) {
    if (texel == 0) return true;
    if (subsets == 2) return texel == Anchors2[partition];
    if (subsets == 3) return texel == Anchors3Second[partition] || texel == Anchors3Third[partition];
    return false;
}

// BC7: eight modes of one to three subsets, colour and alpha endpoints of their own precisions,
// optional p-bits, a channel rotation and separate alpha indices for modes 4 and 5.
void decodeBC7(const uint8_t *block, uint8_t (*rgba)[4]) {
    struct Mode {
        uint8_t subsets, partitionBits, rotationBits, selectionBits, colourBits, alphaBits, endpointPBits,
            sharedPBits, indexBits, secondIndexBits;
    };
    // The field widths of a mode, its code and its indices fill the 128 bits exactly. Mode 6: 7
    // code bits, 42 of colour, 14 of alpha, 2 p-bits and 63 of indices. This sum is a quick check
    // after a change to a row.
    static constexpr Mode Modes[8] = {
        {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
        {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
        {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0}};
    BlockBits bits(block);
    // The mode is the number of 0 bits before the first 1: a first byte of 0x40 is mode 6.
    uint32_t mode = 0;
    while (mode < 8 && bits.read(1) == 0) mode++;
    // Eight 0 bits are a reserved code with no fields to read; such a block becomes transparent
    // black.
    if (mode == 8) {
        std::memset(rgba, 0, 16 * 4);
        return;
    }
    const Mode &m = Modes[mode];
    const uint32_t partition = bits.read(m.partitionBits);
    const uint32_t rotation = bits.read(m.rotationBits);
    const uint32_t selection = bits.read(m.selectionBits);
    uint32_t endpoints[3][2][4] = {}; // subset, endpoint, channel
    // The block stores all reds, then the greens, then the blues, each by subset and endpoint. The
    // loop nesting is this bit order and cannot be rearranged.
    for (uint32_t c = 0; c < 3; c++) {
        for (uint32_t s = 0; s < m.subsets; s++) {
            for (uint32_t e = 0; e < 2; e++) endpoints[s][e][c] = bits.read(m.colourBits);
        }
    }
    // The alpha endpoints follow the colours; modes 0 to 3 have none.
    for (uint32_t s = 0; s < m.subsets && m.alphaBits > 0; s++) {
        for (uint32_t e = 0; e < 2; e++) endpoints[s][e][3] = bits.read(m.alphaBits);
    }
    uint32_t pbits[3][2] = {};
    for (uint32_t s = 0; s < m.subsets; s++) {
        // Either each endpoint has a p-bit of its own, or, in mode 1, both endpoints of a subset
        // share one.
        if (m.endpointPBits != 0) {
            pbits[s][0] = bits.read(1);
            pbits[s][1] = bits.read(1);
        } else if (m.sharedPBits != 0) {
            pbits[s][0] = pbits[s][1] = bits.read(1);
        }
    }
    const bool hasPBits = m.endpointPBits != 0 || m.sharedPBits != 0;
    for (uint32_t s = 0; s < m.subsets; s++) {
        for (uint32_t e = 0; e < 2; e++) {
            for (uint32_t c = 0; c < 4; c++) {
                uint32_t precision = c < 3 ? m.colourBits : m.alphaBits;
                // Comes before the p-bit is added: a mode without alpha is opaque, whatever its
                // p-bits are.
                if (precision == 0) {
                    endpoints[s][e][c] = 255;
                    continue;
                }
                uint32_t value = endpoints[s][e][c];
                if (hasPBits) {
                    // The p-bit becomes a new lowest bit of all the stored channels, alpha
                    // included.
                    value = value << 1 | pbits[s][e];
                    precision++;
                }
                // Moves the value to the top of 8 bits and fills the gap with its own top bits. In
                // mode 0, a stored 9 with p-bit 1 is the 5-bit value 19, then 152, then 152 | 4 =
                // 156. At 8 bits nothing changes.
                value <<= 8 - precision;
                endpoints[s][e][c] = value | value >> precision;
            }
        }
    }
    uint32_t indices[16], secondIndices[16] = {};
    for (uint32_t t = 0; t < 16; t++) {
        indices[t] = bits.read(m.indexBits - (isAnchor(m.subsets, partition, t) ? 1 : 0));
    }
    if (m.secondIndexBits != 0) {
        // Texel 0 is the sole anchor, since the modes with a second index set have one subset.
        for (uint32_t t = 0; t < 16; t++) secondIndices[t] = bits.read(m.secondIndexBits - (t == 0 ? 1 : 0));
    }
    for (uint32_t t = 0; t < 16; t++) {
        const uint32_t s = subsetOf(m.subsets, partition, t);
        uint32_t colourIndex = indices[t], colourBits = m.indexBits;
        uint32_t alphaIndex = indices[t], alphaBits = m.indexBits;
        if (m.secondIndexBits != 0) {
            alphaIndex = secondIndices[t], alphaBits = m.secondIndexBits;
            // Mode 4 has 2-bit and 3-bit indices, and the selection bit gives the finer set to the
            // colour instead of the alpha. The widths are swapped along with the indices, because
            // they choose the weight table.
            if (selection != 0) {
                std::swap(colourIndex, alphaIndex);
                std::swap(colourBits, alphaBits);
            }
        }
        for (uint32_t c = 0; c < 4; c++) {
            const uint32_t w = c < 3 ? weights(colourBits)[colourIndex] : weights(alphaBits)[alphaIndex];
            // 32 is half of 64 and rounds to nearest: endpoints 0 and 255 at weight 21 give (5355
            // + 32) >> 6 = 84.
            rgba[t][c] = uint8_t(((64 - w) * endpoints[s][0][c] + w * endpoints[s][1][c] + 32) >> 6);
        }
        // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. This has to follow the
        // interpolation, in which the stored alpha channel uses its own indices.
        if (rotation != 0) std::swap(rgba[t][3], rgba[t][rotation - 1]);
    }
}

// BC6H: fourteen modes of one or two regions whose endpoints are stored at a precision and, in
// most modes, as a base and differences; the bits of each mode's fields lie in its own order.
// Out: 16 texels of four half floats (alpha 1).
void decodeBC6H(const uint8_t *block, bool isSigned, uint8_t *texels) {
    // A run of a field's bits in the block's order, after the mode's code: the first bit read goes
    // to bit `first`, the next ones towards `last`. Fields 0 to 11 are the red, green and blue of
    // endpoints 0 to 3 (red 0..3, green 4..7, blue 8..11), the two of region 0 then the two of
    // region 1; 12 is the partition.
    struct Run {
        // `last` may lie below `first`: some modes store the upper bits of a base from the top
        // down.
        uint8_t field, first, last;
    };
    // The values are channel * 4 + endpoint; the copy from `fields` to `endpoints` below depends
    // on that.
    enum : uint8_t { R0, R1, R2, R3, G0, G1, G2, G3, B0, B1, B2, B3, D };
    struct Mode {
        uint8_t code, codeBits, regions, endpointBits, deltaBits[3];
        bool transformed;
        // Rows with fewer runs leave the rest zero, and the reading loop takes the first zero run
        // as the end.
        Run runs[28];
    };
    static constexpr Mode Modes[] = {
        {0, 2, 2, 10, {5, 5, 5}, true,
         {{G2, 4, 4}, {B2, 4, 4}, {B3, 4, 4}, {R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 4}, {G3, 4, 4},
          {G2, 0, 3}, {G1, 0, 4}, {B3, 0, 0}, {G3, 0, 3}, {B1, 0, 4}, {B3, 1, 1}, {B2, 0, 3}, {R2, 0, 4},
          {B3, 2, 2}, {R3, 0, 4}, {B3, 3, 3}, {D, 0, 4}}},
        {1, 2, 2, 7, {6, 6, 6}, true,
         {{G2, 5, 5}, {G3, 4, 4}, {G3, 5, 5}, {R0, 0, 6}, {B3, 0, 0}, {B3, 1, 1}, {B2, 4, 4}, {G0, 0, 6},
          {B2, 5, 5}, {B3, 2, 2}, {G2, 4, 4}, {B0, 0, 6}, {B3, 3, 3}, {B3, 5, 5}, {B3, 4, 4}, {R1, 0, 5},
          {G2, 0, 3}, {G1, 0, 5}, {G3, 0, 3}, {B1, 0, 5}, {B2, 0, 3}, {R2, 0, 5}, {R3, 0, 5}, {D, 0, 4}}},
        {2, 5, 2, 11, {5, 4, 4}, true,
         {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 4}, {R0, 10, 10}, {G2, 0, 3}, {G1, 0, 3}, {G0, 10, 10},
          {B3, 0, 0}, {G3, 0, 3}, {B1, 0, 3}, {B0, 10, 10}, {B3, 1, 1}, {B2, 0, 3}, {R2, 0, 4}, {B3, 2, 2},
          {R3, 0, 4}, {B3, 3, 3}, {D, 0, 4}}},
        {6, 5, 2, 11, {4, 5, 4}, true,
         {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 3}, {R0, 10, 10}, {G3, 4, 4}, {G2, 0, 3}, {G1, 0, 4},
          {G0, 10, 10}, {G3, 0, 3}, {B1, 0, 3}, {B0, 10, 10}, {B3, 1, 1}, {B2, 0, 3}, {R2, 0, 3}, {B3, 0, 0},
          {B3, 2, 2}, {R3, 0, 3}, {G2, 4, 4}, {B3, 3, 3}, {D, 0, 4}}},
        {10, 5, 2, 11, {4, 4, 5}, true,
         {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 3}, {R0, 10, 10}, {B2, 4, 4}, {G2, 0, 3}, {G1, 0, 3},
          {G0, 10, 10}, {B3, 0, 0}, {G3, 0, 3}, {B1, 0, 4}, {B0, 10, 10}, {B2, 0, 3}, {R2, 0, 3}, {B3, 1, 1},
          {B3, 2, 2}, {R3, 0, 3}, {B3, 4, 4}, {B3, 3, 3}, {D, 0, 4}}},
        {14, 5, 2, 9, {5, 5, 5}, true,
         {{R0, 0, 8}, {B2, 4, 4}, {G0, 0, 8}, {G2, 4, 4}, {B0, 0, 8}, {B3, 4, 4}, {R1, 0, 4}, {G3, 4, 4},
          {G2, 0, 3}, {G1, 0, 4}, {B3, 0, 0}, {G3, 0, 3}, {B1, 0, 4}, {B3, 1, 1}, {B2, 0, 3}, {R2, 0, 4},
          {B3, 2, 2}, {R3, 0, 4}, {B3, 3, 3}, {D, 0, 4}}},
        {18, 5, 2, 8, {6, 5, 5}, true,
         {{R0, 0, 7}, {G3, 4, 4}, {B2, 4, 4}, {G0, 0, 7}, {B3, 2, 2}, {G2, 4, 4}, {B0, 0, 7}, {B3, 3, 3},
          {B3, 4, 4}, {R1, 0, 5}, {G2, 0, 3}, {G1, 0, 4}, {B3, 0, 0}, {G3, 0, 3}, {B1, 0, 4}, {B3, 1, 1},
          {B2, 0, 3}, {R2, 0, 5}, {R3, 0, 5}, {D, 0, 4}}},
        {22, 5, 2, 8, {5, 6, 5}, true,
         {{R0, 0, 7}, {B3, 0, 0}, {B2, 4, 4}, {G0, 0, 7}, {G2, 5, 5}, {G2, 4, 4}, {B0, 0, 7}, {G3, 5, 5},
          {B3, 4, 4}, {R1, 0, 4}, {G3, 4, 4}, {G2, 0, 3}, {G1, 0, 5}, {G3, 0, 3}, {B1, 0, 4}, {B3, 1, 1},
          {B2, 0, 3}, {R2, 0, 4}, {B3, 2, 2}, {R3, 0, 4}, {B3, 3, 3}, {D, 0, 4}}},
        {26, 5, 2, 8, {5, 5, 6}, true,
         {{R0, 0, 7}, {B3, 1, 1}, {B2, 4, 4}, {G0, 0, 7}, {B2, 5, 5}, {G2, 4, 4}, {B0, 0, 7}, {B3, 5, 5},
          {B3, 4, 4}, {R1, 0, 4}, {G3, 4, 4}, {G2, 0, 3}, {G1, 0, 4}, {B3, 0, 0}, {G3, 0, 3}, {B1, 0, 5},
          {B2, 0, 3}, {R2, 0, 4}, {B3, 2, 2}, {R3, 0, 4}, {B3, 3, 3}, {D, 0, 4}}},
        {30, 5, 2, 6, {6, 6, 6}, false,
         {{R0, 0, 5}, {G3, 4, 4}, {B3, 0, 0}, {B3, 1, 1}, {B2, 4, 4}, {G0, 0, 5}, {G2, 5, 5}, {B2, 5, 5},
          {B3, 2, 2}, {G2, 4, 4}, {B0, 0, 5}, {G3, 5, 5}, {B3, 3, 3}, {B3, 5, 5}, {B3, 4, 4}, {R1, 0, 5},
          {G2, 0, 3}, {G1, 0, 5}, {G3, 0, 3}, {B1, 0, 5}, {B2, 0, 3}, {R2, 0, 5}, {R3, 0, 5}, {D, 0, 4}}},
        {3, 5, 1, 10, {10, 10, 10}, false,
         {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 9}, {G1, 0, 9}, {B1, 0, 9}}},
        {7, 5, 1, 11, {9, 9, 9}, true,
         {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 8}, {R0, 10, 10}, {G1, 0, 8}, {G0, 10, 10}, {B1, 0, 8},
          {B0, 10, 10}}},
        {11, 5, 1, 12, {8, 8, 8}, true,
         {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 7}, {R0, 11, 10}, {G1, 0, 7}, {G0, 11, 10}, {B1, 0, 7},
          {B0, 11, 10}}},
        {15, 5, 1, 16, {4, 4, 4}, true,
         {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 3}, {R0, 15, 10}, {G1, 0, 3}, {G0, 15, 10}, {B1, 0, 3},
          {B0, 15, 10}}},
    };
    BlockBits bits(block);
    uint32_t code = bits.read(2);
    // The codes 0 and 1 are complete in two bits; 2 and 3 announce three more. Low bits 00111 read
    // as 3, then 1 << 2 is added, giving code 7.
    if (code >= 2) code |= bits.read(3) << 2;
    const Mode *mode = nullptr;
    for (const Mode &m : Modes) {
        if (m.code == code && (m.codeBits == 2) == (code < 2)) mode = &m;
    }
    // The codes 19, 23, 27 and 31 are in no row. Their blocks become black with alpha 1, which is
    // 0x3C00 as a half float.
    if (mode == nullptr) {
        for (uint32_t t = 0; t < 16; t++) {
            std::memset(texels + 8 * t, 0, 6);
            put16(texels + 8 * t, 3, 0x3C00);
        }
        return;
    }
    int32_t fields[13] = {};
    for (const Run &run : mode->runs) {
        // No real run looks like this: a red base that starts at bit 0 goes on to bit 5 or higher
        // in each row.
        if (run.field == R0 && run.first == 0 && run.last == 0) break; // an unused run: past the mode's

        // For a run from 15 to 10 the first bit read lands in bit 15 and the sixth in bit 10. Bits
        // are combined with OR, as a field may be spread over several runs.
        const int step = run.last >= run.first ? 1 : -1;
        for (int bit = run.first;; bit += step) {
            fields[run.field] |= int32_t(bits.read(1)) << bit;
            if (bit == run.last) break;
        }
    }
    const uint32_t regions = mode->regions;
    const uint32_t partition = regions == 2 ? uint32_t(fields[D]) : 0;
    // Repeats the top bit of a `width`-bit value upwards: at width 5, 31 becomes -1 and 15 stays
    // 15. The left shift is done unsigned to avoid overflow of a signed value.
    auto signExtend = [](int32_t value, uint32_t width) {
        const int32_t shift = 32 - int32_t(width);
        return int32_t(uint32_t(value) << shift) >> shift;
    };
    // endpoints[endpoint][channel], endpoint 0 and 1 of region 0, 2 and 3 of region 1.
    int32_t endpoints[4][3];
    for (uint32_t e = 0; e < 4; e++) {
        for (uint32_t c = 0; c < 3; c++) endpoints[e][c] = fields[c * 4 + e];
    }
    const uint32_t width = mode->endpointBits;
    for (uint32_t c = 0; c < 3; c++) {
        if (isSigned) endpoints[0][c] = signExtend(endpoints[0][c], width);
        for (uint32_t e = 1; e < 2 * regions; e++) {
            if (mode->transformed) {
                // Differences are signed in the unsigned format too. The sum is cut to the
                // endpoint width and may wrap: at width 10, base 5 with a stored 31 gives 4, and
                // base 0 with the same difference gives 1023.
                const int32_t delta = signExtend(endpoints[e][c], mode->deltaBits[c]);
                endpoints[e][c] = (endpoints[0][c] + delta) & int32_t((1u << width) - 1);
            }
            if (isSigned) endpoints[e][c] = signExtend(endpoints[e][c], width);
        }
    }
    // Stretches an endpoint from its stored width to the 16-bit range, with 0 and the largest
    // value mapped exactly. Unsigned at width 10: 0 stays 0, 1023 becomes 0xFFFF and 512 becomes
    // 32800. In the 16-bit mode values pass unchanged.
    auto unquantize = [&](int32_t value) -> int32_t {
        if (!isSigned) {
            if (width >= 15) return value;
            if (value == 0) return 0;
            if (value == int32_t((1u << width) - 1)) return 0xFFFF;
            return int32_t(((uint32_t(value) << 16) + 0x8000) >> width);
        }
        if (width >= 16) return value;
        const bool negative = value < 0;
        int32_t magnitude = negative ? -value : value;
        int32_t result;
        if (magnitude == 0) {
            result = 0;
        } else if (magnitude >= int32_t((1u << (width - 1)) - 1)) {
            result = 0x7FFF;
        } else {
            result = int32_t(((uint32_t(magnitude) << 15) + 0x4000) >> (width - 1));
        }
        return negative ? -result : result;
    };
    // With one region, endpoints 2 and 3 were never filled from the block and stay 0.
    for (auto &endpoint : endpoints) {
        for (int32_t &channel : endpoint) channel = unquantize(channel);
    }
    const uint32_t indexBits = regions == 2 ? 3 : 4;
    // Starts again from the beginning, because the index bits have a fixed place whatever the
    // mode: 46 bits after bit 82, which is 16 * 3 less two anchors, or 63 after bit 65, which is
    // 16 * 4 less one. The runs and code of a mode must add up to that start.
    bits = BlockBits(block);
    bits.skip(regions == 2 ? 82 : 65); // the mode, endpoints and partition

    for (uint32_t t = 0; t < 16; t++) {
        const bool anchor = t == 0 || (regions == 2 && t == Anchors2[partition]);
        const uint32_t index = bits.read(indexBits - (anchor ? 1 : 0));
        const uint32_t region = regions == 2 ? (Partitions2[partition] >> t) & 1 : 0;
        const uint32_t w = weights(indexBits)[index];
        uint8_t *texel = texels + 8 * t;
        for (uint32_t c = 0; c < 3; c++) {
            const int32_t a = endpoints[2 * region][c], b = endpoints[2 * region + 1][c];
            const int32_t value = (a * int32_t(64 - w) + b * int32_t(w) + 32) >> 6;
            uint32_t half;
            if (!isSigned) {
                // Scales the interpolated value to the bits of a half float: 0xFFFF gives 0x7BFF,
                // the largest finite one.
                half = uint32_t(value * 31) >> 6;
            } else if (value < 0) {
                // Half floats keep sign and magnitude apart, so the value is negated, scaled and
                // given the sign bit. 0x7FFF scales to 0x7BFF here as well.
                half = 0x8000 | uint32_t(((-value) * 31) >> 5);
            } else {
                half = uint32_t((value * 31) >> 5);
            }
            put16(texel, c, half);
        }
        put16(texel, 3, 0x3C00);
    }
}

// The linear value of an sRGB-encoded byte, as 16-bit UNORM.
const std::array<uint16_t, 256> &linearFromSRGB() {
    // Built on the first call; the language makes other threads wait until it is complete.
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> values{};
        for (int i = 0; i < 256; i++) {
            const double c = i / 255.0;
            const double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            // 16 bits keep dark shades apart: byte 1 becomes 20 and byte 10 becomes 199, while at
            // 8 bits byte 1 would round to 0.
            values[size_t(i)] = uint16_t(std::lround(linear * 65535.0));
        }
        return values;
    }();
    return table;
}

} // namespace

// UNKNOWN marks a format for which decodeBlock writes nothing. The sRGB formats widen to 16 bits a
// channel because they are decoded to linear values.
RenderFormat decodedBlockFormat(RenderFormat compressed) {
    switch (compressed) {
    case RenderFormat::BC1_TYPELESS:
    case RenderFormat::BC1_UNORM:
    case RenderFormat::BC2_TYPELESS:
    case RenderFormat::BC2_UNORM:
    case RenderFormat::BC3_TYPELESS:
    case RenderFormat::BC3_UNORM:
    case RenderFormat::BC7_UNORM: return RenderFormat::R8G8B8A8_UNORM;
    case RenderFormat::BC1_UNORM_SRGB:
    case RenderFormat::BC2_UNORM_SRGB:
    case RenderFormat::BC3_UNORM_SRGB:
    case RenderFormat::BC7_UNORM_SRGB: return RenderFormat::R16G16B16A16_UNORM;
    case RenderFormat::BC4_TYPELESS:
    case RenderFormat::BC4_UNORM: return RenderFormat::R16_UNORM;
    case RenderFormat::BC4_SNORM: return RenderFormat::R16_SNORM;
    case RenderFormat::BC5_UNORM: return RenderFormat::R16G16_UNORM;
    case RenderFormat::BC5_SNORM: return RenderFormat::R16G16_SNORM;
    case RenderFormat::BC6H_UF16:
    case RenderFormat::BC6H_SF16: return RenderFormat::R16G16B16A16_FLOAT;
    default: return RenderFormat::UNKNOWN;
    }
}

// Reads 8 bytes for BC1 and BC4 and 16 for the others. `texels` receives 16 texels row by row
// without gaps, up to 128 bytes. The sRGB cases set a flag and share the decoding of their plain
// format; the conversion comes at the end.
void decodeBlock(RenderFormat compressed, const uint8_t *block, uint8_t *texels) {
    uint8_t rgba[16][4];
    bool srgb = false;
    switch (compressed) {
    case RenderFormat::BC1_UNORM_SRGB: srgb = true; [[fallthrough]];
    case RenderFormat::BC1_TYPELESS:
    case RenderFormat::BC1_UNORM: decodeColours(block, true, rgba); break;
    case RenderFormat::BC2_UNORM_SRGB: srgb = true; [[fallthrough]];
    case RenderFormat::BC2_TYPELESS:
    case RenderFormat::BC2_UNORM:
        // In BC2 and BC3 the colours are the second half of the block. The alpha in the first half
        // must be written afterwards, as decodeColours sets alpha to 255.
        decodeColours(block + 8, false, rgba);
        for (int t = 0; t < 16; t++) {
            // Two texels per byte, low half first; times 17 spreads 0 to 15 over 0 to 255, so 8
            // becomes 136.
            const uint32_t alpha = (block[t / 2] >> (4 * (t % 2))) & 15;
            rgba[t][3] = uint8_t(alpha * 17);
        }
        break;
    case RenderFormat::BC3_UNORM_SRGB: srgb = true; [[fallthrough]];
    case RenderFormat::BC3_TYPELESS:
    case RenderFormat::BC3_UNORM: {
        decodeColours(block + 8, false, rgba);
        uint32_t alpha[16];
        decodeChannel(block, false, alpha);
        // Back from 16 to 8 bits with rounding: 56173 becomes 219.
        for (int t = 0; t < 16; t++) rgba[t][3] = uint8_t((alpha[t] + 128) / 257);
        break;
    }
    case RenderFormat::BC7_UNORM_SRGB: srgb = true; [[fallthrough]];
    case RenderFormat::BC7_UNORM: decodeBC7(block, rgba); break;
    case RenderFormat::BC4_TYPELESS:
    case RenderFormat::BC4_UNORM:
    case RenderFormat::BC4_SNORM: {
        uint32_t values[16];
        decodeChannel(block, compressed == RenderFormat::BC4_SNORM, values);
        for (int t = 0; t < 16; t++) put16(texels + 2 * t, 0, values[t]);
        return;
    }
    case RenderFormat::BC5_UNORM:
    case RenderFormat::BC5_SNORM: {
        uint32_t red[16], green[16];
        // Two independent channel blocks of 8 bytes, red before green.
        decodeChannel(block, compressed == RenderFormat::BC5_SNORM, red);
        decodeChannel(block + 8, compressed == RenderFormat::BC5_SNORM, green);
        for (int t = 0; t < 16; t++) {
            put16(texels + 4 * t, 0, red[t]);
            put16(texels + 4 * t, 1, green[t]);
        }
        return;
    }
    case RenderFormat::BC6H_UF16:
    case RenderFormat::BC6H_SF16: decodeBC6H(block, compressed == RenderFormat::BC6H_SF16, texels); return;
    default: return;
    }
    if (!srgb) {
        std::memcpy(texels, rgba, sizeof rgba);
        return;
    }
    // Sampling an sRGB format gives linear colour; alpha is linear already.
    const std::array<uint16_t, 256> &linear = linearFromSRGB();
    for (int t = 0; t < 16; t++) {
        for (uint32_t c = 0; c < 3; c++) put16(texels + 8 * t, c, linear[rgba[t][c]]);
        put16(texels + 8 * t, 3, uint32_t(rgba[t][3]) * 257);
    }
}

// The format must be one that decodedBlockFormat knows, and `destinationPitch` at least a row of
// decoded texels, or the padding length below would wrap. The source needs whole blocks even where
// the image ends inside one.
void decodeBlockLevel(RenderFormat compressed, const uint8_t *source, uint64_t sourcePitch, uint32_t width,
                      uint32_t height, uint8_t *destination, uint64_t destinationPitch) {
    const uint64_t texelBytes = RenderFormatSize(decodedBlockFormat(compressed));
    const uint64_t blockBytes = RenderFormatSize(compressed);
    const uint64_t rowBytes = width * texelBytes;
    for (uint64_t row = 0; row < height; row++) {
        // Clears the bytes between the end of a row and the next, which the block copies do not
        // reach.
        std::memset(destination + row * destinationPitch + rowBytes, 0, destinationPitch - rowBytes);
    }
    // Room for the largest decoded texel, four 16-bit channels.
    uint8_t texels[16 * 8];
    // Rounds up to whole blocks: a height of 5 takes two block rows, and a 1 x 1 level still
    // decodes one block.
    for (uint64_t by = 0; by * 4 < height; by++) {
        for (uint64_t bx = 0; bx * 4 < width; bx++) {
            decodeBlock(compressed, source + by * sourcePitch + bx * blockBytes, texels);
            // Cuts the last block at the image's edge: at width 6 the second block supplies 2
            // columns. The row loop's second condition does the same at the bottom.
            const uint64_t columns = std::min<uint64_t>(4, width - bx * 4);
            for (uint64_t y = 0; y < 4 && by * 4 + y < height; y++) {
                std::memcpy(destination + (by * 4 + y) * destinationPitch + bx * 4 * texelBytes,
                            texels + y * 4 * texelBytes, columns * texelBytes);
            }
        }
    }
}

} // namespace Vexel
