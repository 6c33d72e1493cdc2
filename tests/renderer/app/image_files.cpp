/*
 * Turns plain descriptions of DDS and low-mip cache files, and raw pixels for PNG, into complete
 * files in memory. Helpers fill a DDSFile or LowMipRecord with consistent values, a test may then
 * change fields, and build() writes the fields out in file order without checking them against
 * each other. Size helpers compute what a level should occupy, so expected values need not come
 * from the reader under test. Content left unspecified in a low-mip record comes from pattern().
 */
#include "tests/renderer/app/image_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace imagefiles {

namespace {

// Lowest byte first, the order of DDS and low-mip fields, whatever the host's own order is.
void put32(Bytes &out, uint32_t value) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(value >> (8 * i)));
}

// PNG stores its integers highest byte first.
void putBig32(Bytes &out, uint32_t value) {
    for (int i = 3; i >= 0; i--) out.push_back(uint8_t(value >> (8 * i)));
}

uint32_t crc32(const uint8_t *data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// The length counts the data alone, while the checksum covers type and data; start is therefore
// taken after the length is written.
void pngChunk(Bytes &out, const char (&type)[5], const Bytes &data) {
    putBig32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBig32(out, crc32(&out[start], out.size() - start));
}

} // namespace

Bytes pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    // The factor 7 alone would repeat every 256 bytes, making rows at a 256-byte pitch identical.
    // The second term shifts each such run: with seed 0, byte 0 is 0 and byte 256 is 13.
    for (size_t i = 0; i < size; i++) bytes[i] = uint8_t(seed + i * 7 + (i >> 8) * 13);
    return bytes;
}

DDSFile ddsWithCode(uint32_t code, uint32_t width, uint32_t height, uint32_t mips, Bytes data) {
    DDSFile file;
    file.width = width;
    file.height = height;
    file.mipCount = mips;
    file.pixelFormat.flags = 0x4;
    file.pixelFormat.fourCC = code;
    file.data = std::move(data);
    return file;
}

DDSFile ddsDX10(uint32_t dxgiFormat, uint32_t width, uint32_t height, uint32_t mips, Bytes data) {
    DDSFile file = ddsWithCode(fourCC("DX10"), width, height, mips, std::move(data));
    file.dxgiFormat = dxgiFormat;
    return file;
}

// Image data starts at byte 128, or at 148 when the extended header is written.
Bytes build(const DDSFile &file) {
    Bytes out;
    put32(out, fourCC("DDS "));
    // The header size leaves out the four magic bytes before it.
    put32(out, 124);
    put32(out, file.flags | (file.mipCount > 1 ? 0x20000 : 0));
    put32(out, file.height);
    put32(out, file.width);
    put32(out, 0); // pitch or linear size
    put32(out, file.depth);
    put32(out, file.mipCount);
    for (int i = 0; i < 11; i++) put32(out, 0);
    put32(out, 32);
    put32(out, file.pixelFormat.flags);
    put32(out, file.pixelFormat.fourCC);
    put32(out, file.pixelFormat.bits);
    for (uint32_t mask : file.pixelFormat.masks) put32(out, mask);
    put32(out, 0x1000 | (file.mipCount > 1 ? 0x400008 : 0)); // texture, mip map, complex
    put32(out, file.caps2);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    // Both the flag and the code are needed, so clearing the flag drops the extended header even
    // if the code stays.
    if ((file.pixelFormat.flags & 0x4) != 0 && file.pixelFormat.fourCC == fourCC("DX10")) {
        put32(out, file.dxgiFormat);
        put32(out, file.dimension);
        put32(out, file.misc);
        put32(out, file.arraySize);
        put32(out, 0);
    }
    out.insert(out.end(), file.data.begin(), file.data.end());
    return out;
}

// Four-byte texels at 8 x 4 with 2 mips give 128 + 32 = 160. The shifts need mips to be at most
// 32.
size_t chainBytes(size_t unitBytes, uint32_t units, uint32_t rows, uint32_t mips) {
    size_t total = 0;
    for (uint32_t i = 0; i < mips; i++) {
        total += unitBytes * std::max<uint32_t>(units >> i, 1) * std::max<uint32_t>(rows >> i, 1);
    }
    return total;
}

std::vector<size_t> ddsMipBytes(uint32_t width, uint32_t height, uint32_t mips, size_t unitBytes, uint32_t block) {
    std::vector<size_t> sizes;
    for (uint32_t i = 0; i < mips; i++) {
        // Texels are halved first and rounded to blocks afterwards: 6 x 6 in 4 x 4 blocks of 8
        // bytes gives 2 x 2 blocks (32 bytes), then 3 x 3 texels in one block (8 bytes).
        const size_t blocksWide = std::max<size_t>(1, (std::max<uint32_t>(width >> i, 1) + block - 1) / block);
        const size_t blocksHigh = std::max<size_t>(1, (std::max<uint32_t>(height >> i, 1) + block - 1) / block);
        sizes.push_back(blocksWide * blocksHigh * unitBytes);
    }
    return sizes;
}

size_t ddsChainBytes(uint32_t width, uint32_t height, uint32_t mips, size_t unitBytes, uint32_t block) {
    size_t total = 0;
    for (size_t size : ddsMipBytes(width, height, mips, unitBytes, block)) total += size;
    return total;
}

// The header and the sizes together must fit in the file, as the ranges are not checked.
std::vector<Bytes> ddsLevels(const Bytes &file, size_t headerSize, const std::vector<size_t> &sizes) {
    std::vector<Bytes> levels;
    size_t at = headerSize;
    for (size_t size : sizes) {
        levels.emplace_back(file.begin() + ptrdiff_t(at), file.begin() + ptrdiff_t(at + size));
        at += size;
    }
    return levels;
}

Bytes encodePNG(const Bytes &pixels, uint32_t width, uint32_t height, uint32_t channels) {
    int length = 0;
    // Rows are tightly packed, so pixels must hold width x height x channels bytes. The encoder's
    // buffer is malloc'd and is freed here after the copy.
    unsigned char *png = stbi_write_png_to_mem(pixels.data(), int(width * channels), int(width), int(height),
                                               int(channels), &length);
    Bytes out(png, png + length);
    std::free(png);
    return out;
}

// Lets a header claim a huge image without allocating its pixels; the chunk checksums still match.
Bytes pngHeaderOnly(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    putBig32(header, width);
    putBig32(header, height);
    header.insert(header.end(), {bitDepth, colourType, 0, 0, 0});
    pngChunk(out, "IHDR", header);
    pngChunk(out, "IDAT", {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01}); // an empty zlib stream
    pngChunk(out, "IEND", {});
    return out;
}

// The mip count stays unset, so it follows the sizes if a test changes them. A 16 x 16 image in 4
// x 4 blocks of 8 bytes has rows of 32, 16 and 8 bytes, each padded to 256, giving sizes 1024, 512
// and 256.
LowMipRecord lowMipRecord(const std::string &path, uint32_t dxgiFormat, uint32_t unitBytes, uint32_t block,
                          uint32_t width, uint32_t height, uint32_t mips) {
    LowMipRecord record;
    record.width = width;
    record.height = height;
    record.dxgiFormat = dxgiFormat;
    record.path = path;
    for (uint32_t i = 0; i < mips; i++) {
        const uint32_t rowBytes = (std::max<uint32_t>(width >> i, 1) + block - 1) / block * unitBytes;
        const uint32_t rows = (std::max<uint32_t>(height >> i, 1) + block - 1) / block;
        const uint32_t pitch = (rowBytes + 255) / 256 * 256;
        record.pitches.push_back(pitch);
        record.sizes.push_back(pitch * rows);
    }
    return record;
}

Bytes build(const std::vector<LowMipRecord> &records, std::vector<uint64_t> *mipStarts) {
    Bytes out;
    // Runs on across records, so neighbouring generated mips differ.
    uint8_t seed = 1;
    for (const LowMipRecord &record : records) {
        put32(out, record.magic);
        put32(out, record.version);
        put32(out, record.width);
        put32(out, record.height);
        put32(out, record.dxgiFormat);
        // An explicit count may disagree with the sizes and pitches that follow it.
        put32(out, record.mipCount.value_or(uint32_t(record.sizes.size())));
        put32(out, uint32_t(record.path.size()));
        for (uint32_t size : record.sizes) put32(out, size);
        for (uint32_t pitch : record.pitches) put32(out, pitch);
        out.insert(out.end(), record.path.begin(), record.path.end());
        for (size_t i = 0; i < record.sizes.size(); i++) {
            // Alignment counts from the start of the file, not of the record. A 67-byte header,
            // tables and path pad to 512; a record after one ending at 2304 starts right there.
            out.resize((out.size() + 511) / 512 * 512);
            if (mipStarts != nullptr) mipStarts->push_back(out.size());
            Bytes mip = i < record.mips.size() ? record.mips[i] : pattern(record.sizes[i], seed++);
            mip.resize(record.sizes[i]);
            out.insert(out.end(), mip.begin(), mip.end());
        }
    }
    return out;
}

} // namespace imagefiles
