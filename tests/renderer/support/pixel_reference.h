#pragma once
// CPU references of the N64 pixel arithmetic the renderer's GPU programs compute: rounding,
// the TEA seed, dither values, RGBA16/RGBA32/I8 and depth words, and TMEM texture decoding.
// Every step is done in 32-bit floats as the shaders do it.
#include <array>
#include <cstdint>
#include <span>

namespace pixelref {

using Color = std::array<float, 4>;

float nearest(float x);  // ties to even
uint32_t initRand(uint32_t val0, uint32_t val1);
uint32_t ditherValue(uint32_t pattern, uint32_t x, uint32_t y, uint32_t seed);

uint32_t encodeRGBA16(const Color &c, uint32_t dither, bool usesHDR);
Color decodeRGBA16(uint32_t word);
Color decodeRGBA32(uint32_t word);
Color decodeI8(uint32_t value);

uint32_t encodeDepth(float z);           // clamped to 0..1 first
uint32_t encodeDepthUnclamped(float z);
float decodeDepth(uint32_t word);

uint32_t swap16(uint32_t w);
uint32_t swap32(uint32_t w);

struct TextureDecodeParams {
    uint32_t fmt, siz, address, stride, tlut, palette;
};
// The colour textureDecode writes at texel (x, y) from the 4,096 TMEM bytes.
Color decodeTexel(std::span<const uint8_t, 4096> tmem, const TextureDecodeParams &params, uint32_t x, uint32_t y);

}  // namespace pixelref
