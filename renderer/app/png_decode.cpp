#include "renderer/app/png_decode.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

// The decoder's functions stay private to this file, and only its PNG reader is built.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace Vexel::png {

namespace {

bool fitsDecoder(std::span<const uint8_t> file, std::string *reason) {
    if (file.size() > size_t(INT_MAX)) {
        if (reason != nullptr) {
            *reason = "PNG file of " + std::to_string(file.size()) + " bytes is too large to decode";
        }
        return false;
    }
    return true;
}

// Every chunk's declared length must fit in what is left of the file: the decoder grows its
// compressed-data buffer to the declared length before it reads, so one forged length would
// have it allocate gigabytes for a file of a few bytes. The walk ends at IEND or where fewer
// than a chunk's length and type remain (the decoder reports a truncated file itself).
bool chunksFit(std::span<const uint8_t> file, std::string *reason) {
    size_t at = 8; // past the signature
    while (at <= file.size() && file.size() - at >= 8) {
        const uint64_t length = (uint64_t(file[at]) << 24) | (uint64_t(file[at + 1]) << 16) |
                                (uint64_t(file[at + 2]) << 8) | uint64_t(file[at + 3]);
        const size_t left = file.size() - at - 8; // after the length and type fields
        if (length > left) {
            if (reason != nullptr) {
                *reason = "PNG does not decode: its chunk at byte " + std::to_string(at) + " declares " +
                          std::to_string(length) + " bytes, more than the file holds";
            }
            return false;
        }
        if (file[at + 4] == 'I' && file[at + 5] == 'E' && file[at + 6] == 'N' && file[at + 7] == 'D') {
            break;
        }
        at += 12 + size_t(length); // length, type, data and CRC
    }
    return true;
}

void failed(const char *what, std::string *reason) {
    if (reason != nullptr) {
        const char *cause = stbi_failure_reason();
        *reason = std::string(what) + (cause != nullptr ? std::string(": ") + cause : std::string());
    }
}

} // namespace

void PixelsFree::operator()(uint8_t *pixels) const { stbi_image_free(pixels); }

bool readSize(std::span<const uint8_t> file, uint32_t &width, uint32_t &height, std::string *reason, bool *sixteenBit) {
    if (!fitsDecoder(file, reason)) {
        return false;
    }
    int w = 0, h = 0, channels = 0;
    if (stbi_info_from_memory(file.data(), int(file.size()), &w, &h, &channels) == 0 || w <= 0 || h <= 0) {
        failed("unreadable PNG header", reason);
        return false;
    }
    width = uint32_t(w);
    height = uint32_t(h);
    if (sixteenBit != nullptr) {
        *sixteenBit = stbi_is_16_bit_from_memory(file.data(), int(file.size())) != 0;
    }
    return true;
}

Pixels decodeRGBA8(std::span<const uint8_t> file, uint32_t &width, uint32_t &height, std::string *reason) {
    if (!fitsDecoder(file, reason) || !chunksFit(file, reason)) {
        return nullptr;
    }
    int w = 0, h = 0, channels = 0;
    // The decoder sizes its buffers (rows of four channels of up to 2 bytes and a filter byte) in
    // int arithmetic; a larger image would overflow it.
    if (stbi_info_from_memory(file.data(), int(file.size()), &w, &h, &channels) != 0 && w > 0 && h > 0) {
        const uint64_t channelBytes = stbi_is_16_bit_from_memory(file.data(), int(file.size())) != 0 ? 2 : 1;
        const uint64_t rowBytes = uint64_t(w) * 4 * channelBytes + 1;
        if (rowBytes * uint64_t(h) > uint64_t(INT_MAX)) {
            if (reason != nullptr) {
                *reason = "PNG image of " + std::to_string(w) + " x " + std::to_string(h) + " texels of " +
                          std::to_string(8 * channelBytes) + "-bit channels is too large to decode";
            }
            return nullptr;
        }
    }
    Pixels pixels(stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &channels, 4));
    if (pixels == nullptr || w <= 0 || h <= 0) {
        failed("PNG does not decode", reason);
        return nullptr;
    }
    width = uint32_t(w);
    height = uint32_t(h);
    return pixels;
}

} // namespace Vexel::png
