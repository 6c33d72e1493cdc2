// Seed inputs of the texture-pack fuzz targets, made by the test file builders so that every
// target starts from well-formed files.
#include <algorithm>
#include <string>

#include "renderer/app/texture_images.h"
#include "tests/renderer/app/fuzz/targets.h"
#include "tests/renderer/app/image_files.h"
#include "tests/renderer/app/zip_writer.h"

namespace packfuzz {

using namespace imagefiles;

namespace {

std::vector<Bytes> ddsSeeds() {
    // The code 0 is a placeholder, since the pixel format is replaced on the next line. The first
    // argument of chainBytes follows the bit count: 4 for 32 bits, 3 for 24 and 2 for 16.
    DDSFile rgba = ddsWithCode(0, 8, 4, 2, pattern(chainBytes(4, 8, 4, 2)));
    rgba.pixelFormat = {0x40, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}};
    // 24-bit RGB as ImageMagick writes an opaque image, with and without mips.
    auto rgb24 = [](uint32_t width, uint32_t height, uint32_t mips) {
        DDSFile file = ddsWithCode(0, width, height, mips, pattern(chainBytes(3, width, height, mips)));
        file.pixelFormat = {0x40, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}};
        return build(file);
    };
    // Block-compressed chains of sizes that are not whole blocks, every level down to 1 x 1.
    auto chain = [](uint32_t dxgi, size_t blockBytes, uint32_t width, uint32_t height) {
        // The level count comes from the longer side, because the chain ends when both sides are
        // 1. For 257 x 3 that is 257, 128, 64 and so on down to 1, nine levels.
        const uint32_t mips = Vexel::maxMipLevels(std::max(width, height));
        return build(ddsDX10(dxgi, width, height, mips, pattern(ddsChainBytes(width, height, mips, blockBytes, 4))));
    };
    DDSFile a1r5g5b5 = ddsWithCode(0, 5, 3, 2, pattern(chainBytes(2, 5, 3, 2)));
    // The masks split 16 bits into 1 of alpha and 5 for each colour; flag 0x41 is the RGB flag
    // 0x40 with the alpha bit 0x1 added.
    a1r5g5b5.pixelFormat = {0x41, 0, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}};
    DDSFile luminance = ddsWithCode(0, 3, 3, 1, pattern(chainBytes(2, 3, 3, 1)));
    luminance.pixelFormat = {0x20001, 0, 16, {0xFF, 0, 0, 0xFF00}};
    // Full and partial chains are both present: 30 x 30 with 5 levels goes 30, 15, 7, 3, 1, while
    // 16 x 8 with 3 levels stops at 4 x 2.
    return {
        build(ddsDX10(71, 30, 30, 5, pattern(ddsChainBytes(30, 30, 5, 8, 4)))),
        build(ddsWithCode(fourCC("DXT5"), 16, 8, 3, pattern(ddsChainBytes(16, 8, 3, 16, 4)))),
        build(rgba),
        build(ddsDX10(98, 4, 4, 1, pattern(16))),
        chain(71, 8, 9, 9),
        chain(74, 16, 18, 18),
        chain(77, 16, 257, 3),
        rgb24(7, 5, 1),
        rgb24(7, 5, 3),
        build(a1r5g5b5),
        build(luminance),
    };
}

// Three small images with 4, 1 and 3 channels, and a header for 16384 x 16384 at 16 bits. With
// four channels that would be 2^31 bytes of pixels, which tests how a reader treats a large
// claimed size.
std::vector<Bytes> pngSeeds() {
    return {
        encodePNG(pattern(5 * 3 * 4), 5, 3, 4),
        encodePNG(pattern(7 * 2), 7, 2, 1),
        encodePNG(pattern(4 * 4 * 3), 4, 4, 3),
        pngHeaderOnly(16384, 16384, 16, 6),
    };
}

std::vector<Bytes> lowMipSeeds() {
    LowMipRecord plain = lowMipRecord("walls\\plain.png", 28, 4, 1, 8, 4, 2);
    // Changes the version of this one record, so the file below mixes it with records that keep
    // the version lowMipRecord gave them.
    plain.version = 0;
    // One record, three records and an empty input.
    return {
        build({lowMipRecord("walls/brick.dds", 71, 8, 4, 16, 16, 3)}),
        build({plain, lowMipRecord(KnownLowMipPath, 71, 8, 4, 8, 8, 2), lowMipRecord("skip/565.dds", 85, 2, 1, 4, 4, 1)}),
        Bytes(),
    };
}

std::vector<Bytes> zipSeeds() {
    using namespace testzip;
    const Bytes image(300, 7);
    std::vector<Bytes> out = {
        testzip::build({stored("vexel.json", bytesOf("{}")), deflated("a/b.png", image),
                        zstd("c.dds", bytesOf("DDS zstandard"))}),
        testzip::build({stored("only.txt", bytesOf("stored"))}),
    };
    // Methods other than these three: decoded by libzip where it can (bzip2 as libzip writes
    // it), refused by name where it cannot (LZMA, Deflate64 and PPMd as tools mark them).
    if (libzipWrites(12)) {
        // This seed exists only where libzip can write bzip2, so the number of seeds may differ
        // between machines.
        out.push_back(writtenByLibzip({{"vexel.json", bytesOf("{}")}, {"a/b.png", image}}, 12));
    }
    for (const uint16_t method : {uint16_t(14), uint16_t(9), uint16_t(98)}) {
        out.push_back(testzip::build({stored("vexel.json", bytesOf("{}")), undecodable("a/b.png", method, image)}));
    }
    // Zstandard entries of two data frames, and of a skippable frame before the data frame.
    {
        const Bytes content = bytesOf("DDS zstandard in two frames");
        // The split falls after "DDS zstandard", 13 bytes, and leaves " in two frames" for the
        // second frame.
        const Bytes first(content.begin(), content.begin() + 13), second(content.begin() + 13, content.end());
        // The magic 0x184D2A50 and the length 2 are both little-endian, followed by the two bytes
        // to skip.
        const Bytes skippable = {0x50, 0x2A, 0x4D, 0x18, 2, 0, 0, 0, 's', 'k'};
        Entry twoFrames = zstd("two.dds", content);
        twoFrames.data = zstdFrame(first);
        // Kept in a variable because insert needs begin and end of the same vector; two calls to
        // zstdFrame would give iterators into two different temporaries.
        const Bytes rest = zstdFrame(second);
        twoFrames.data.insert(twoFrames.data.end(), rest.begin(), rest.end());
        twoFrames.compressedSize = twoFrames.data.size();
        Entry skipped = zstd("skipped.dds", content);
        // The skippable frame adds compressed bytes but no content, so compressedSize is updated
        // and the uncompressed size and CRC stay as they were.
        skipped.data.insert(skipped.data.begin(), skippable.begin(), skippable.end());
        skipped.compressedSize = skipped.data.size();
        out.push_back(testzip::build({stored("vexel.json", bytesOf("{}")), twoFrames, skipped}));
    }
    // Encrypted entries, refused by name, as the format marks them.
    for (const Encryption encryption : {Encryption::Traditional, Encryption::AES}) {
        out.push_back(testzip::build({stored("vexel.json", bytesOf("{}")), encrypted("a/b.png", encryption, image)}));
    }
    return out;
}

std::vector<Bytes> databaseSeeds() {
    // These are raw strings, so both backslashes in the wildcard reach the JSON parser, which
    // reads them as one. The second texture has no path, operation or shift, and the second text
    // has no configuration.
    const std::string texts[] = {
        R"({"configuration": {"autoPath": "rice", "configurationVersion": 2, "defaultOperation": "preload",
            "defaultShift": "none", "hashVersion": 4},
           "textures": [{"path": "walls/brick", "hashes": {"vexel": "0123456789abcdef", "rice": "1A2B3C4D#0#2"},
                         "operation": "stall", "shift": "half"},
                        {"hashes": {"vexelv1": "fedcba9876543210"}}],
           "operationFilters": [{"wildcard": "ui\\*", "operation": "stream"}],
           "shiftFilters": [{"wildcard": "*.png", "shift": "none"}],
           "extraFiles": ["readme.txt"]})",
        R"({"textures": []})",
    };
    std::vector<Bytes> out;
    // Copies the characters without a terminating zero, so a reader has to go by the size.
    for (const std::string &text : texts) out.emplace_back(text.begin(), text.end());
    return out;
}

} // namespace

// An unknown name gives an empty list and no error, so a misspelled target would simply have no
// seeds.
std::vector<std::vector<uint8_t>> seeds(const std::string &name) {
    if (name == "dds") return ddsSeeds();
    if (name == "png") return pngSeeds();
    if (name == "low_mip_cache") return lowMipSeeds();
    if (name == "zip_pack") return zipSeeds();
    if (name == "pack_database") return databaseSeeds();
    return {};
}

} // namespace packfuzz
