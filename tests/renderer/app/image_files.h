#pragma once

// Replacement image files built in tests: DDS files with every header field settable, PNG files
// encoded from RGBA or grey pixels, and low-mip cache files record by record, so that files with
// wrong sizes, formats or offsets can be built on purpose.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace imagefiles {

using Bytes = std::vector<uint8_t>;

// Bytes that differ from position to position (and from seed to seed).
Bytes pattern(size_t size, uint8_t seed = 0);

constexpr uint32_t fourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

struct DDSPixelFormat {
    uint32_t flags = 0;
    uint32_t fourCC = 0;
    uint32_t bits = 0;
    uint32_t masks[4] = {}; // red, green, blue, alpha
};

struct DDSFile {
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 0;
    uint32_t mipCount = 1;
    uint32_t flags = 0x1007; // caps, height, width, pixel format
    DDSPixelFormat pixelFormat;
    uint32_t caps2 = 0;
    // The extended header, written when the pixel format's code is "DX10".
    uint32_t dxgiFormat = 0;
    uint32_t dimension = 3; // two-dimensional
    uint32_t misc = 0;
    uint32_t arraySize = 1;
    Bytes data; // everything after the headers
};

// A legacy header with a four-character (or numeric) code, or one of DX10 with that DXGI format.
DDSFile ddsWithCode(uint32_t code, uint32_t width, uint32_t height, uint32_t mips, Bytes data);
DDSFile ddsDX10(uint32_t dxgiFormat, uint32_t width, uint32_t height, uint32_t mips, Bytes data);
Bytes build(const DDSFile &file);

// Bytes of a mip chain of `units` x `rows` texels of `unitBytes` each at mip 0, halving both (at
// least 1) per mip: the layout of an uncompressed image.
size_t chainBytes(size_t unitBytes, uint32_t units, uint32_t rows, uint32_t mips);

// The bytes of each mip level of a DDS image as the format stores them: level i is max(1, width
// >> i) by max(1, height >> i) texels, stored in whole blocks of `block` x `block` texels of
// `unitBytes` each, every level rounded up to whole blocks on its own.
std::vector<size_t> ddsMipBytes(uint32_t width, uint32_t height, uint32_t mips, size_t unitBytes, uint32_t block);
// Their sum: the data of the whole chain.
size_t ddsChainBytes(uint32_t width, uint32_t height, uint32_t mips, size_t unitBytes, uint32_t block);
// A DDS file's level bytes, after its header of `headerSize` bytes.
std::vector<Bytes> ddsLevels(const Bytes &file, size_t headerSize, const std::vector<size_t> &sizes);

// A PNG file of 1 (grey), 3 (RGB) or 4 (RGBA) channels per texel.
Bytes encodePNG(const Bytes &pixels, uint32_t width, uint32_t height, uint32_t channels);
// A PNG file whose header says what it holds (colour type 6: RGBA) and whose data is empty.
Bytes pngHeaderOnly(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType);

struct LowMipRecord {
    uint32_t magic = 0x434D4F4C; // "LOMC"
    uint32_t version = 3;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t dxgiFormat = 0;
    std::optional<uint32_t> mipCount; // the number of sizes when not set
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> pitches;
    std::string path;
    std::vector<Bytes> mips; // each padded or cut to its size; a missing one is a pattern
};

// A record of tightly packed mips of a format of `unitBytes` per texel (block of `block` x
// `block` texels): rows at the next multiple of 256 bytes, each mip pitch x rows.
LowMipRecord lowMipRecord(const std::string &path, uint32_t dxgiFormat, uint32_t unitBytes, uint32_t block,
                          uint32_t width, uint32_t height, uint32_t mips);
// The records one after the other, each mip starting at the next file offset that is a multiple
// of 512 (zero bytes between). `mipStarts` receives those offsets when given.
Bytes build(const std::vector<LowMipRecord> &records, std::vector<uint64_t> *mipStarts = nullptr);

} // namespace imagefiles
