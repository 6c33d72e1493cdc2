// DDS and PNG replacement images on the recording fake of the RHI: the format tables, the header
// reader, the upload layouts (textures, buffers, copy footprints and the bytes placed) and the
// files refused.
#include "renderer/app/texture_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/rhi/render_format.h"
#include "tests/renderer/app/fake_copy.h"
#include "tests/renderer/app/image_files.h"

using namespace Vexel;
using namespace imagefiles;
using fakerhi::Command;
using imagetest::FakeCopy;
using imagetest::fake;

namespace {
namespace texture_images_test {

DDSFile legacy(DDSPixelFormat format, uint32_t width, uint32_t height, uint32_t mips, Bytes data) {
    DDSFile file = ddsWithCode(0, width, height, mips, std::move(data));
    file.pixelFormat = format;
    return file;
}

const DDSPixelFormat RGBA32 = {0x40, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}};

TEST(ReplacementImageFormats, DXGICodesMapByTheTableAndStepByTheirRenderFormatSizes) {
    struct Row {
        uint32_t first, last, render;
    };
    const Row rows[] = {{1, 18, 1},   {27, 28, 19}, {30, 32, 21}, {33, 43, 25},
                        {48, 64, 36}, {70, 84, 53}, {87, 87, 24}, {94, 99, 68}};
    for (uint32_t code = 0; code < 256; code++) {
        uint32_t expected = 0;
        for (const Row &row : rows) {
            if (code >= row.first && code <= row.last) expected = row.render + (code - row.first);
        }
        ASSERT_EQ(uint32_t(ddsFormatToRenderFormat(code)), expected) << "DXGI " << code;
        if (expected == 0) continue;
        // The bytes a file gives each texel or block are the bytes the copy footprint steps by.
        EXPECT_EQ(dxgiBitsPerPixelOrBlock(code) / 8, RenderFormatSize(RenderFormat(expected))) << "DXGI " << code;
        uint32_t blockWidth = 0, blockHeight = 0;
        dxgiBlockSize(code, blockWidth, blockHeight);
        EXPECT_EQ(blockWidth == 4 && blockHeight == 4, expected >= 53) << "DXGI " << code;
    }
    // The codes land on the formats of the same names.
    const std::pair<uint32_t, RenderFormat> named[] = {
        {2, RenderFormat::R32G32B32A32_FLOAT}, {28, RenderFormat::R8G8B8A8_UNORM}, {41, RenderFormat::R32_FLOAT},
        {49, RenderFormat::R8G8_UNORM},        {61, RenderFormat::R8_UNORM},       {71, RenderFormat::BC1_UNORM},
        {72, RenderFormat::BC1_UNORM_SRGB},    {84, RenderFormat::BC5_SNORM},      {87, RenderFormat::B8G8R8A8_UNORM},
        {95, RenderFormat::BC6H_UF16},         {99, RenderFormat::BC7_UNORM_SRGB},
    };
    for (const auto &[code, format] : named) EXPECT_EQ(ddsFormatToRenderFormat(code), format) << "DXGI " << code;
}

TEST(ReplacementImageFormats, LegacyPixelFormatsGiveTheirDXGICodes) {
    constexpr uint32_t Code = 0x4, RGB = 0x40, Luminance = 0x20000, Alpha = 0x2, Bump = 0x80000;
    struct Case {
        DDSPixelFormat format;
        uint32_t dxgi;
    };
    const Case cases[] = {
        {{Code, 23}, 85},  {{Code, 25}, 86},  {{Code, 26}, 115}, {{Code, 28}, 61},  {{Code, 31}, 24},
        {{Code, 36}, 11},  {{Code, 110}, 13}, {{Code, 111}, 54}, {{Code, 112}, 34}, {{Code, 113}, 10},
        {{Code, 114}, 41}, {{Code, 115}, 16}, {{Code, 116}, 2},
        {{Code, fourCC("DXT1")}, 71}, {{Code, fourCC("DXT2")}, 74}, {{Code, fourCC("DXT3")}, 74},
        {{Code, fourCC("DXT4")}, 77}, {{Code, fourCC("DXT5")}, 77}, {{Code, fourCC("ATI1")}, 80},
        {{Code, fourCC("BC4U")}, 80}, {{Code, fourCC("BC4S")}, 81}, {{Code, fourCC("ATI2")}, 83},
        {{Code, fourCC("BC5U")}, 83}, {{Code, fourCC("BC5S")}, 84}, {{Code, fourCC("RGBG")}, 68},
        {{Code, fourCC("GRGB")}, 69}, {{Code, fourCC("YUY2")}, 107}, {{Code, fourCC("ABCD")}, 0},
        {{RGB, 0, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}}, 86},
        {{RGB, 0, 16, {0xF800, 0x7E0, 0x1F, 0}}, 85},
        {{RGB, 0, 16, {0xF00, 0xF0, 0xF, 0xF000}}, 115},
        {{RGB, 0, 16, {0xF800, 0x7E0, 0x1F, 0x1}}, 0},
        {{RGB, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}}, 88},
        {{RGB, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}}, 28},
        {{RGB, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}, 87},
        {{RGB, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0}}, 88},
        {{RGB, 0, 32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}}, 24},
        {{RGB, 0, 32, {0xFFFF, 0xFFFF0000, 0, 0}}, 35},
        {{RGB, 0, 32, {0xFFFFFFFF, 0, 0, 0}}, 41},
        {{RGB, 0, 8, {0xFF, 0, 0, 0}}, 0},
        {{Luminance, 0, 8, {0xFF, 0, 0, 0}}, 61},
        {{Luminance, 0, 8, {0xFF, 0, 0, 0xFF00}}, 49},
        {{Luminance, 0, 16, {0xFF, 0, 0, 0xFF00}}, 49},
        {{Luminance, 0, 16, {0xFFFF, 0, 0, 0}}, 56},
        {{Alpha, 0, 8}, 65},
        {{Alpha, 0, 16}, 0},
        {{Bump, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}}, 31},
        {{Bump, 0, 32, {0xFFFF, 0xFFFF0000, 0, 0}}, 37},
        {{Bump, 0, 16, {0xFF, 0xFF00, 0, 0}}, 51},
        {{0, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.format.flags << " code " << c.format.fourCC << " bits "
                                        << c.format.bits << " mask " << c.format.masks[0]);
        DDSDescriptor descriptor;
        ASSERT_FALSE(parseDDSHeader(build(legacy(c.format, 4, 4, 1, {})), descriptor));
        EXPECT_EQ(descriptor.format, c.dxgi);
        EXPECT_EQ(descriptor.headerSize, 128u);
    }
}

TEST(ReplacementImageFormats, HeadersDescribeTheirImages) {
    DDSDescriptor d;
    ASSERT_FALSE(parseDDSHeader(build(ddsDX10(72, 30, 30, 5, {})), d));
    EXPECT_EQ(d.format, 72u);
    EXPECT_EQ(d.type, DDSTextureType::TwoDimensional);
    EXPECT_EQ((std::vector<uint32_t>{d.width, d.height, d.depth, d.mipCount, d.arraySize}),
              (std::vector<uint32_t>{30, 30, 1, 5, 1}));
    EXPECT_EQ(d.rowPitch, 64u); // 8 blocks of 8 bytes
    EXPECT_EQ(d.depthPitch, 512u);
    EXPECT_EQ((std::vector<uint32_t>{d.bitsPerPixelOrBlock, d.blockWidth, d.blockHeight}),
              (std::vector<uint32_t>{64, 4, 4}));
    EXPECT_TRUE(d.compressed);
    EXPECT_TRUE(d.srgb);
    EXPECT_EQ(d.headerSize, 148u);

    // Fields read as 0 count as 1.
    DDSFile zeros = ddsWithCode(fourCC("DXT1"), 0, 0, 0, {});
    ASSERT_FALSE(parseDDSHeader(build(zeros), d));
    EXPECT_EQ((std::vector<uint32_t>{d.width, d.height, d.depth, d.mipCount, d.rowPitch}),
              (std::vector<uint32_t>{1, 1, 1, 1, 8}));
    EXPECT_FALSE(d.srgb);

    ASSERT_FALSE(parseDDSHeader(build(legacy(RGBA32, 10, 3, 1, {})), d));
    EXPECT_EQ((std::vector<uint32_t>{d.format, d.rowPitch, uint32_t(d.depthPitch), d.blockWidth}),
              (std::vector<uint32_t>{28, 40, 120, 1}));
    EXPECT_FALSE(d.compressed);

    struct Kind {
        const char *name;
        DDSFile file;
        DDSTextureType type;
        uint32_t depth, arraySize;
    };
    auto dx10 = [](uint32_t dimension, uint32_t misc, uint32_t arraySize) {
        DDSFile file = ddsDX10(28, 4, 4, 1, {});
        file.depth = 6;
        file.dimension = dimension;
        file.misc = misc;
        file.arraySize = arraySize;
        return file;
    };
    auto legacyCaps = [](uint32_t flags, uint32_t caps2) {
        DDSFile file = legacy(RGBA32, 4, 4, 1, {});
        file.depth = 6;
        file.flags |= flags;
        file.caps2 = caps2;
        return file;
    };
    const Kind kinds[] = {
        {"DX10 one-dimensional", dx10(2, 0, 1), DDSTextureType::OneDimensional, 1, 1},
        {"DX10 two-dimensional array", dx10(3, 0, 3), DDSTextureType::TwoDimensional, 1, 3},
        {"DX10 cube map", dx10(3, 0x4, 1), DDSTextureType::CubeMap, 1, 1},
        {"DX10 volume", dx10(4, 0, 5), DDSTextureType::Volume, 6, 1},
        {"legacy depth flag", legacyCaps(0x800000, 0), DDSTextureType::Volume, 6, 1},
        {"legacy volume capability", legacyCaps(0, 0x200000), DDSTextureType::Volume, 6, 1},
        {"legacy cube map", legacyCaps(0, 0xFE00), DDSTextureType::CubeMap, 1, 1},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.name);
        ASSERT_FALSE(parseDDSHeader(build(k.file), d));
        EXPECT_EQ(d.type, k.type);
        EXPECT_EQ(d.depth, k.depth);
        EXPECT_EQ(d.arraySize, k.arraySize);
    }
}

// The texture, the buffer, the copy footprints and the bytes placed for each mip; then the
// texture's mips hold the file's.
TEST(ReplacementImageUpload, DDSFilesAreLaidOutByThePlacementRules) {
    struct Mip {
        uint64_t offset;
        uint32_t width, height, rowWidth;
        uint64_t rowBytes, pitch, rows;
    };
    struct Case {
        const char *name;
        DDSFile file;
        RenderTextureDimension dimension;
        uint32_t width, height;
        RenderFormat format;
        std::vector<Mip> mips;
        uint64_t bufferSize;
    };
    DDSFile oneDimensional = ddsDX10(28, 16, 1, 1, pattern(64));
    oneDimensional.dimension = 2;
    const Case cases[] = {
        {"30 x 30 BC1 with its 5 mips makes a 32 x 32 texture",
         ddsDX10(71, 30, 30, 5, pattern(chainBytes(8, 8, 8, 5))), RenderTextureDimension::TEXTURE_2D, 32, 32,
         RenderFormat::BC1_UNORM,
         {{0, 32, 32, 128, 64, 256, 8},
          {2048, 16, 16, 128, 32, 256, 4},
          {3072, 8, 8, 128, 16, 256, 2},
          {3584, 4, 4, 128, 8, 256, 1},
          {4096, 2, 2, 128, 8, 256, 1}},
         4352},
        {"legacy DXT5 is BC3", ddsWithCode(fourCC("DXT5"), 16, 8, 3, pattern(chainBytes(16, 4, 2, 3))),
         RenderTextureDimension::TEXTURE_2D, 16, 8, RenderFormat::BC3_UNORM,
         {{0, 16, 8, 64, 64, 256, 2}, {512, 8, 4, 64, 32, 256, 1}, {1024, 4, 2, 64, 16, 256, 1}}, 1280},
        {"the sRGB BC1 code", ddsDX10(72, 8, 8, 1, pattern(32)), RenderTextureDimension::TEXTURE_2D, 8, 8,
         RenderFormat::BC1_UNORM_SRGB, {{0, 8, 8, 128, 16, 256, 2}}, 512},
        {"RGBA8 rows of 256 bytes and padded ones", legacy(RGBA32, 64, 4, 3, pattern(chainBytes(4, 64, 4, 3))),
         RenderTextureDimension::TEXTURE_2D, 64, 4, RenderFormat::R8G8B8A8_UNORM,
         {{0, 64, 4, 64, 256, 256, 4}, {1024, 32, 2, 64, 128, 256, 2}, {1536, 16, 1, 64, 64, 256, 1}}, 1792},
        // 12-byte texels: pitches and offsets are whole texels too, or the copy's rows would drift.
        {"R32G32B32 rows and mips at whole texels", ddsDX10(6, 4, 1, 2, pattern(chainBytes(12, 4, 1, 2))),
         RenderTextureDimension::TEXTURE_2D, 4, 1, RenderFormat::R32G32B32_FLOAT,
         {{0, 4, 1, 64, 48, 768, 1}, {1536, 2, 1, 64, 24, 768, 1}}, 2304},
        {"one-dimensional", oneDimensional, RenderTextureDimension::TEXTURE_1D, 16, 1, RenderFormat::R8G8B8A8_UNORM,
         {{0, 16, 1, 64, 64, 256, 1}}, 256},
        // Rows follow the texture's (rounded) mips: 130 texels of mip 1 are 33 blocks, more than
        // the 32 of the file's unrounded 128, and need the longer pitch.
        {"BC1 257 texels wide", ddsDX10(71, 257, 4, 2, pattern(520 + 264)), RenderTextureDimension::TEXTURE_2D, 260,
         4, RenderFormat::BC1_UNORM, {{0, 260, 4, 384, 520, 768, 1}, {1024, 130, 2, 256, 264, 512, 1}}, 1536},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = build(c.file);
        FakeCopy copy;
        std::unique_ptr<RenderBuffer> upload;
        std::string reason;
        const std::unique_ptr<CachedTexture> record = loadTextureFromBytes(&copy.device, copy.list.get(), file, upload, &reason);
        ASSERT_NE(record, nullptr) << reason;
        const RenderTextureDesc &desc = fake(record->texture.get())->desc;
        EXPECT_EQ(desc.dimension, c.dimension);
        EXPECT_EQ((std::vector<uint32_t>{desc.width, desc.height, desc.depthOrArraySize, desc.mipLevels,
                                         desc.multisampling.sampleCount}),
                  (std::vector<uint32_t>{c.width, c.height, 1, uint32_t(c.mips.size()), 1}));
        EXPECT_EQ(desc.format, c.format);
        EXPECT_EQ(desc.flags, RenderTextureFlags::NONE);
        EXPECT_EQ((std::vector<uint64_t>{record->width, record->height, record->mipLevels, record->memorySize}),
                  (std::vector<uint64_t>{c.width, c.height, c.mips.size(), c.bufferSize}));
        EXPECT_EQ(record->format, c.format);
        ASSERT_NE(upload, nullptr);
        EXPECT_EQ(fake(upload.get())->desc.heapType, RenderHeapType::UPLOAD);

        // The file's rows at each mip's offset and pitch; zeros everywhere else.
        Bytes placed(c.bufferSize, 0);
        size_t at = c.file.dxgiFormat == 0 ? 128 : 148;
        std::vector<Bytes> mipBytes;
        for (const Mip &mip : c.mips) {
            mipBytes.emplace_back(file.begin() + ptrdiff_t(at), file.begin() + ptrdiff_t(at + mip.rowBytes * mip.rows));
            for (uint64_t row = 0; row < mip.rows; row++, at += mip.rowBytes) {
                std::memcpy(&placed[mip.offset + row * mip.pitch], &file[at], mip.rowBytes);
            }
        }
        EXPECT_EQ(at, file.size());
        EXPECT_EQ(fake(upload.get())->bytes, placed);

        const std::vector<Command> &commands = copy.commands();
        ASSERT_EQ(commands.size(), 1 + c.mips.size());
        EXPECT_EQ(commands[0].kind, Command::Kind::Barriers);
        EXPECT_EQ(commands[0].stages, RenderBarrierStages::COPY);
        ASSERT_EQ(commands[0].textureBarriers.size(), 1u);
        EXPECT_EQ(commands[0].textureBarriers[0].texture, record->texture.get());
        EXPECT_EQ(commands[0].textureBarriers[0].layout, RenderTextureLayout::COPY_DEST);
        for (uint32_t i = 0; i < c.mips.size(); i++) {
            SCOPED_TRACE(testing::Message() << "mip " << i);
            const Command &command = commands[1 + i];
            const Mip &mip = c.mips[i];
            EXPECT_EQ(command.kind, Command::Kind::CopyTextureRegion);
            EXPECT_EQ(command.destination.texture, record->texture.get());
            EXPECT_EQ(command.destination.type, RenderTextureCopyType::SUBRESOURCE);
            EXPECT_EQ(command.destination.subresource.index, i);
            EXPECT_EQ(command.source.buffer, upload.get());
            EXPECT_EQ(command.source.type, RenderTextureCopyType::PLACED_FOOTPRINT);
            const auto &f = command.source.placedFootprint;
            EXPECT_EQ(f.format, c.format);
            EXPECT_EQ((std::vector<uint64_t>{f.offset, f.width, f.height, f.depth, f.rowWidth}),
                      (std::vector<uint64_t>{mip.offset, mip.width, mip.height, 1, mip.rowWidth}));
            EXPECT_EQ(f.offset % 512, 0u);
            EXPECT_EQ(mip.pitch % 256, 0u);
        }
        ASSERT_TRUE(copy.execute());
        for (uint32_t i = 0; i < c.mips.size(); i++) {
            EXPECT_EQ(*const_cast<fakerhi::FakeTexture *>(fake(record->texture.get()))->level(i), mipBytes[i]) << "mip " << i;
        }
    }
}

TEST(ReplacementImageUpload, ImagesAtTheSizeLimitsAreTaken) {
    struct Case {
        const char *name;
        Bytes file;
        uint32_t width, height, mips;
    };
    const Case cases[] = {
        {"DDS 16384 wide", build(ddsDX10(61, 16384, 1, 1, pattern(16384))), 16384, 1, 1},
        {"DDS 16384 high with all 15 mips", build(ddsDX10(61, 1, 16384, 15, pattern(chainBytes(1, 1, 16384, 15)))), 1,
         16384, 15},
        {"PNG 16384 wide", encodePNG(pattern(16384), 16384, 1, 1), 16384, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeCopy copy;
        std::unique_ptr<RenderBuffer> upload;
        std::string reason;
        const std::unique_ptr<CachedTexture> record = loadTextureFromBytes(&copy.device, copy.list.get(), c.file, upload, &reason);
        ASSERT_NE(record, nullptr) << reason;
        EXPECT_EQ((std::vector<uint32_t>{record->width, record->height, record->mipLevels}),
                  (std::vector<uint32_t>{c.width, c.height, c.mips}));
        EXPECT_TRUE(copy.execute());
    }
}

TEST(ReplacementImageUpload, PNGRowsAreCopiedWholeOrToA256BytePitch) {
    struct Case {
        const char *name;
        uint32_t width, height, channels;
        uint32_t pitch;
    };
    const Case cases[] = {
        {"RGBA 64 wide: rows of 256 bytes in one piece", 64, 3, 4, 256},
        {"RGBA 65 wide: row by row to a 512-byte pitch", 65, 3, 4, 512},
        {"grey", 5, 2, 1, 256},
        {"RGB", 3, 2, 3, 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes source = pattern(size_t(c.width) * c.height * c.channels, 3);
        // What the file decodes to: RGBA, grey spread to R, G and B, opaque where it had no alpha.
        Bytes rgba;
        for (size_t t = 0; t < size_t(c.width) * c.height; t++) {
            const uint8_t *texel = &source[t * c.channels];
            const uint8_t r = texel[0], g = c.channels >= 3 ? texel[1] : r, b = c.channels >= 3 ? texel[2] : r;
            rgba.insert(rgba.end(), {r, g, b, c.channels == 4 ? texel[3] : uint8_t(255)});
        }
        FakeCopy copy;
        std::unique_ptr<RenderBuffer> upload;
        std::string reason;
        const std::unique_ptr<CachedTexture> record =
            loadTextureFromBytes(&copy.device, copy.list.get(), encodePNG(source, c.width, c.height, c.channels), upload, &reason);
        ASSERT_NE(record, nullptr) << reason;
        const RenderTextureDesc &desc = fake(record->texture.get())->desc;
        EXPECT_EQ(desc.dimension, RenderTextureDimension::TEXTURE_2D);
        EXPECT_EQ((std::vector<uint32_t>{desc.width, desc.height, desc.mipLevels, record->width, record->height,
                                         record->mipLevels}),
                  (std::vector<uint32_t>{c.width, c.height, 1, c.width, c.height, 1}));
        EXPECT_EQ(desc.format, RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(record->format, RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(record->memorySize, uint64_t(c.pitch) * c.height);

        Bytes placed(size_t(c.pitch) * c.height, 0);
        for (uint32_t row = 0; row < c.height; row++) {
            std::memcpy(&placed[row * c.pitch], &rgba[row * c.width * 4], c.width * 4);
        }
        ASSERT_NE(upload, nullptr);
        EXPECT_EQ(fake(upload.get())->bytes, placed);
        const std::vector<Command> &commands = copy.commands();
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(commands[0].kind, Command::Kind::Barriers);
        ASSERT_EQ(commands[0].textureBarriers.size(), 1u);
        EXPECT_EQ(commands[0].textureBarriers[0].layout, RenderTextureLayout::COPY_DEST);
        const auto &f = commands[1].source.placedFootprint;
        EXPECT_EQ(commands[1].destination.subresource.index, 0u);
        EXPECT_EQ((std::vector<uint64_t>{f.offset, f.width, f.height, f.depth, f.rowWidth}),
                  (std::vector<uint64_t>{0, c.width, c.height, 1, c.pitch / 4}));
        EXPECT_EQ(f.format, RenderFormat::R8G8B8A8_UNORM);
        ASSERT_TRUE(copy.execute());
        EXPECT_EQ(fake(record->texture.get())->texels, rgba);
    }
}

// Refused files make nothing and record nothing, and say why.
TEST(ReplacementImageUpload, RefusedFilesGiveNullAtOnce) {
    auto dx10 = [](uint32_t format, uint32_t dimension, uint32_t misc, uint32_t arraySize) {
        DDSFile file = ddsDX10(format, 4, 4, 1, pattern(64));
        file.dimension = dimension;
        file.misc = misc;
        file.arraySize = arraySize;
        return build(file);
    };
    auto legacyCaps = [](uint32_t flags, uint32_t caps2) {
        DDSFile file = legacy(RGBA32, 4, 4, 1, pattern(64 * 6));
        file.flags |= flags;
        file.caps2 = caps2;
        return build(file);
    };
    auto cut = [](Bytes bytes, size_t size) {
        bytes.resize(size);
        return bytes;
    };
    const Bytes bc1 = build(ddsDX10(71, 30, 30, 5, pattern(chainBytes(8, 8, 8, 5))));
    const Bytes png = encodePNG(pattern(4 * 4 * 4), 4, 4, 4);
    struct Case {
        const char *name;
        Bytes file;
        const char *why;
    };
    const Case cases[] = {
        {"DXGI 29, the sRGB R8G8B8A8", dx10(29, 3, 0, 1), "format 29"},
        {"DXGI 85, B5G6R5", dx10(85, 3, 0, 1), "format 85"},
        {"typeless BC5", dx10(82, 3, 0, 1), "format 82"},
        {"typeless BC6H", dx10(94, 3, 0, 1), "format 94"},
        {"typeless BC7", dx10(97, 3, 0, 1), "format 97"},
        {"a legacy code without a format", build(ddsWithCode(fourCC("ABCD"), 4, 4, 1, pattern(64))), "format 0"},
        {"DX10 volume", dx10(28, 4, 0, 1), "volume"},
        {"legacy volume", legacyCaps(0x800000, 0), "volume"},
        {"DX10 cube map", dx10(28, 3, 0x4, 1), "cube"},
        {"legacy cube map", legacyCaps(0, 0xFE00), "cube"},
        {"cube map without all faces", legacyCaps(0, 0x200 | 0x400), "six faces"},
        {"array of two", dx10(28, 3, 0, 2), "array"},
        {"one-dimensional, 4 high", dx10(28, 2, 0, 1), "one-dimensional"},
        {"header cut short", cut(build(legacy(RGBA32, 4, 4, 1, {})), 127), "cut short"},
        {"DX10 header cut short", cut(dx10(28, 3, 0, 1), 147), "cut short"},
        {"one byte short of the last mip", cut(bc1, bc1.size() - 1), "mip 4"},
        {"mip count 0xFFFFFFFF", build(ddsDX10(28, 4, 4, 0xFFFFFFFF, pattern(64))), "mip count"},
        {"one mip more than 30 x 30 has", build(ddsDX10(71, 30, 30, 6, pattern(chainBytes(8, 8, 8, 6)))), "mip count"},
        {"65,536 texels wide", build(ddsDX10(61, 65536, 1, 1, pattern(65536))), "16384"},
        {"16,385 texels high", build(ddsDX10(61, 1, 16385, 1, pattern(16385))), "16384"},
        {"PNG 16,385 texels wide", encodePNG(pattern(16385), 16385, 1, 1), "16384"},
        {"PNG of 16384 x 16384 16-bit RGBA texels", pngHeaderOnly(16384, 16384, 16, 6), "too large to decode"},
        {"PNG without data", pngHeaderOnly(4, 4, 8, 6), "decode"},
        {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01}, "neither"},
        {"PNG without its signature", Bytes(png.begin() + 8, png.end()), "neither"},
        {"PNG whose signature ends wrong", [&] { Bytes b = png; b[4] = 0; return b; }(), "PNG"},
        {"PNG cut inside its data", cut(png, png.size() - 20), "decode"},
        {"PNG whose data chunk declares 1.5 GB",
         [&] {
             Bytes b = png;
             const size_t idat = size_t(std::search(b.begin(), b.end(), "IDAT", "IDAT" + 4) - b.begin()) - 4;
             b[idat] = 0x60, b[idat + 1] = 0, b[idat + 2] = 0, b[idat + 3] = 0x1F;
             return b;
         }(),
         "more than the file holds"},
        {"PNG ending in a chunk header that declares 1.5 GB",
         [&] {
             Bytes b = cut(png, png.size() - 12); // without IEND
             const Bytes header = {0x60, 0x00, 0x00, 0x1F, 'I', 'D', 'A', 'T', 0x44, 0x82};
             b.insert(b.end(), header.begin(), header.end());
             return b;
         }(),
         "more than the file holds"},
        {"empty", {}, "neither"},
        {"the DDS magic alone", cut(bc1, 4), "cut short"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeCopy copy;
        RenderBufferDesc desc;
        desc.size = 16;
        std::unique_ptr<RenderBuffer> upload = copy.device.createBuffer(desc);
        const RenderBuffer *before = upload.get();
        std::string reason;
        EXPECT_EQ(loadTextureFromBytes(&copy.device, copy.list.get(), c.file, upload, &reason), nullptr);
        EXPECT_NE(reason.find(c.why), std::string::npos) << reason;
        EXPECT_EQ(upload.get(), before);
        EXPECT_EQ(copy.recorder.aliveCount(), 1u); // the caller's buffer alone
        EXPECT_TRUE(copy.commands().empty());
    }
}

}  // namespace texture_images_test
} // namespace
