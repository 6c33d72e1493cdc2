#pragma once

// PNG files decoded with stb_image, which is built into this library for PNG alone.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace Vexel::png {

struct PixelsFree {
    void operator()(uint8_t *pixels) const;
};
using Pixels = std::unique_ptr<uint8_t, PixelsFree>;

// The image's size from its header, without decoding, and whether its channels are 16-bit; false
// (reason set) when the file is not a PNG file stb_image can read.
bool readSize(std::span<const uint8_t> file, uint32_t &width, uint32_t &height, std::string *reason,
              bool *sixteenBit = nullptr);

// The whole image as 8-bit RGBA rows of width x 4 bytes; null (reason set) when it does not decode.
Pixels decodeRGBA8(std::span<const uint8_t> file, uint32_t &width, uint32_t &height, std::string *reason);

} // namespace Vexel::png
