// DDS and PNG replacement images on the recording fake of the RHI: the format tables, the header
// reader, the upload layouts (textures, buffers, copy footprints and the bytes placed) and the
// files refused.
#include "renderer/app/texture_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/app/block_decode.h"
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
// texture's mips hold the file's. Each level of a block-compressed file is its own size in whole
// blocks.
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
        bool wholeBlocks = false; // the device takes block-compressed textures of whole blocks only
    };
    DDSFile oneDimensional = ddsDX10(28, 16, 1, 1, pattern(64));
    oneDimensional.dimension = 2;
    const DDSFile bc1 = ddsDX10(71, 30, 30, 5, pattern(ddsChainBytes(30, 30, 5, 8, 4)));
    const DDSFile bc2 = ddsDX10(74, 9, 9, 4, pattern(ddsChainBytes(9, 9, 4, 16, 4)));
    const DDSFile wide = ddsDX10(71, 257, 4, 2, pattern(520 + 256));
    const Case cases[] = {
        {"30 x 30 BC1 with its 5 mips keeps its size", bc1, RenderTextureDimension::TEXTURE_2D, 30, 30,
         RenderFormat::BC1_UNORM,
         {{0, 30, 30, 128, 64, 256, 8},
          {2048, 15, 15, 128, 32, 256, 4},
          {3072, 7, 7, 128, 16, 256, 2},
          {3584, 3, 3, 128, 8, 256, 1},
          {4096, 1, 1, 128, 8, 256, 1}},
         4352},
        // Levels of 9, 4, 2 and 1 texels: 3, 1, 1 and 1 blocks, not the 3, 2, 1, 1 of halving blocks.
        {"9 x 9 BC2 with all 4 mips", bc2, RenderTextureDimension::TEXTURE_2D, 9, 9, RenderFormat::BC2_UNORM,
         {{0, 9, 9, 64, 48, 256, 3}, {1024, 4, 4, 64, 16, 256, 1}, {1536, 2, 2, 64, 16, 256, 1},
          {2048, 1, 1, 64, 16, 256, 1}},
         2304},
        {"18 x 18 BC3 with all 5 mips", ddsDX10(77, 18, 18, 5, pattern(ddsChainBytes(18, 18, 5, 16, 4))),
         RenderTextureDimension::TEXTURE_2D, 18, 18, RenderFormat::BC3_UNORM,
         {{0, 18, 18, 64, 80, 256, 5}, {1536, 9, 9, 64, 48, 256, 3}, {2560, 4, 4, 64, 16, 256, 1},
          {3072, 2, 2, 64, 16, 256, 1}, {3584, 1, 1, 64, 16, 256, 1}},
         3840},
        {"legacy DXT5 is BC3", ddsWithCode(fourCC("DXT5"), 16, 8, 3, pattern(ddsChainBytes(16, 8, 3, 16, 4))),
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
        // Mip 1 is 128 texels, 32 blocks: the file holds 256 bytes for it.
        {"BC1 257 texels wide", wide, RenderTextureDimension::TEXTURE_2D, 257, 4, RenderFormat::BC1_UNORM,
         {{0, 257, 4, 384, 520, 768, 1}, {1024, 128, 2, 128, 256, 256, 1}}, 1280},
        // Whole blocks at level 0: the device's levels are the file's.
        {"16 x 8 BC3 on a device of whole blocks", ddsWithCode(fourCC("DXT5"), 16, 8, 3, pattern(ddsChainBytes(16, 8, 3, 16, 4))),
         RenderTextureDimension::TEXTURE_2D, 16, 8, RenderFormat::BC3_UNORM,
         {{0, 16, 8, 64, 64, 256, 2}, {512, 8, 4, 64, 32, 256, 1}, {1024, 4, 2, 64, 16, 256, 1}}, 1280, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = build(c.file);
        FakeCopy copy;
        copy.device.capabilities.unalignedBlockTextures = !c.wholeBlocks;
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
        // A padded texture says which of its texels are the image's.
        const bool padded = c.width != c.file.width || c.height != c.file.height;
        EXPECT_EQ((std::vector<uint32_t>{record->imageWidth, record->imageHeight}),
                  (padded ? std::vector<uint32_t>{c.file.width, c.file.height} : std::vector<uint32_t>{0, 0}));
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
        // Each level of the texture holds the file's level in its corner, zeros past it.
        const uint64_t unitBytes = RenderFormatSize(c.format);
        const uint32_t block = uint32_t(c.format) >= 53 ? 4 : 1;
        for (uint32_t i = 0; i < c.mips.size(); i++) {
            const Mip &mip = c.mips[i];
            const Bytes &level = *const_cast<fakerhi::FakeTexture *>(fake(record->texture.get()))->level(i);
            const uint64_t levelRow = (std::max<uint32_t>(c.width >> i, 1) + block - 1) / block * unitBytes;
            Bytes expected(level.size(), 0);
            for (uint64_t row = 0; row < mip.rows; row++) {
                std::memcpy(&expected[row * levelRow], &mipBytes[i][row * mip.rowBytes], mip.rowBytes);
            }
            EXPECT_EQ(level, expected) << "mip " << i;
        }
    }
}

// On a device that takes block-compressed textures of whole blocks alone, a chain whose size is
// not whole blocks is decoded: the texture has the image's size and levels, and every byte of
// every level is written, with the file's level decoded.
TEST(ReplacementImageUpload, OnADeviceOfWholeBlocksUnevenChainsAreDecodedWhole) {
    struct Case {
        const char *name;
        uint32_t dxgi, width, height;
        size_t blockBytes;
        RenderFormat decoded;
    };
    const Case cases[] = {
        {"30 x 30 BC1", 71, 30, 30, 8, RenderFormat::R8G8B8A8_UNORM},
        // Levels of 9, 4, 2 and 1 texels, where a texture of whole blocks would have 12, 6, 3, 1.
        {"9 x 9 BC2", 74, 9, 9, 16, RenderFormat::R8G8B8A8_UNORM},
        {"BC1 257 texels wide", 71, 257, 4, 8, RenderFormat::R8G8B8A8_UNORM},
        {"18 x 18 BC3 sRGB", 78, 18, 18, 16, RenderFormat::R16G16B16A16_UNORM},
        {"6 x 10 BC4", 80, 6, 10, 8, RenderFormat::R16_UNORM},
        {"6 x 10 signed BC4", 81, 6, 10, 8, RenderFormat::R16_SNORM},
        {"10 x 6 BC5", 83, 10, 6, 16, RenderFormat::R16G16_UNORM},
        {"10 x 6 signed BC5", 84, 10, 6, 16, RenderFormat::R16G16_SNORM},
        {"7 x 5 BC6H", 95, 7, 5, 16, RenderFormat::R16G16B16A16_FLOAT},
        {"7 x 5 signed BC6H", 96, 7, 5, 16, RenderFormat::R16G16B16A16_FLOAT},
        {"13 x 3 BC7", 98, 13, 3, 16, RenderFormat::R8G8B8A8_UNORM},
        {"13 x 3 BC7 sRGB", 99, 13, 3, 16, RenderFormat::R16G16B16A16_UNORM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t mips = maxMipLevels(std::max(c.width, c.height));
        const Bytes file = build(ddsDX10(c.dxgi, c.width, c.height, mips,
                                         pattern(ddsChainBytes(c.width, c.height, mips, c.blockBytes, 4), uint8_t(c.dxgi))));
        FakeCopy copy;
        copy.device.capabilities.unalignedBlockTextures = false;
        std::unique_ptr<RenderBuffer> upload;
        std::string reason;
        const std::unique_ptr<CachedTexture> record = loadTextureFromBytes(&copy.device, copy.list.get(), file, upload, &reason);
        ASSERT_NE(record, nullptr) << reason;
        const RenderTextureDesc &desc = fake(record->texture.get())->desc;
        EXPECT_EQ((std::vector<uint32_t>{desc.width, desc.height, desc.mipLevels}),
                  (std::vector<uint32_t>{c.width, c.height, mips}));
        EXPECT_EQ(desc.format, c.decoded);
        EXPECT_EQ((std::vector<uint32_t>{record->width, record->height, record->imageWidth, record->imageHeight}),
                  (std::vector<uint32_t>{c.width, c.height, 0, 0}));
        EXPECT_EQ(record->format, c.decoded);
        ASSERT_TRUE(copy.execute());
        const std::vector<Bytes> levels = ddsLevels(file, 148, ddsMipBytes(c.width, c.height, mips, c.blockBytes, 4));
        const uint64_t texelBytes = RenderFormatSize(c.decoded);
        for (uint32_t i = 0; i < mips; i++) {
            SCOPED_TRACE(testing::Message() << "mip " << i);
            auto *texture = const_cast<fakerhi::FakeTexture *>(fake(record->texture.get()));
            EXPECT_TRUE(texture->wholeLevelWritten(i));
            const uint32_t width = std::max(c.width >> i, 1u), height = std::max(c.height >> i, 1u);
            Bytes expected(width * height * texelBytes);
            decodeBlockLevel(ddsFormatToRenderFormat(c.dxgi), levels[i].data(),
                             (width + 3) / 4 * c.blockBytes, width, height, expected.data(), width * texelBytes);
            EXPECT_EQ(*texture->level(i), expected);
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
        {"DDS 8192 wide", build(ddsDX10(61, 8192, 1, 1, pattern(8192))), 8192, 1, 1},
        {"DDS 8192 high with all 14 mips", build(ddsDX10(61, 1, 8192, 14, pattern(chainBytes(1, 1, 8192, 14)))), 1,
         8192, 14},
        {"PNG 8192 wide", encodePNG(pattern(8192), 8192, 1, 1), 8192, 1, 1},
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

// The legacy uncompressed layouts no GPU format samples as they mean become RGBA, texel for
// texel by their channel masks: narrower channels scaled to 0..255, luminance grey, opaque
// without an alpha mask, black with alpha alone.
TEST(ReplacementImageUpload, LegacyLayoutsAreConvertedToRGBA) {
    constexpr uint32_t RGB = 0x40, RGBAlpha = 0x41, Luminance = 0x20000, LuminanceAlpha = 0x20001, Alpha = 0x2;
    struct Case {
        const char *name;
        DDSPixelFormat format;
        Bytes texels; // two texels, as the file stores them
        Bytes rgba;
    };
    auto code = [](uint32_t number) { return DDSPixelFormat{0x4, number}; };
    const Case cases[] = {
        {"24-bit RGB as ImageMagick writes it", {RGB, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}},
         {0x33, 0x22, 0x11, 0xC0, 0xB0, 0xA0}, {0x11, 0x22, 0x33, 0xFF, 0xA0, 0xB0, 0xC0, 0xFF}},
        {"24-bit BGR", {RGB, 0, 24, {0xFF, 0xFF00, 0xFF0000, 0}}, {0x11, 0x22, 0x33, 0xA0, 0xB0, 0xC0},
         {0x11, 0x22, 0x33, 0xFF, 0xA0, 0xB0, 0xC0, 0xFF}},
        {"X8R8G8B8", {RGB, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0}}, {0x33, 0x22, 0x11, 0x77, 0xC0, 0xB0, 0xA0, 0x00},
         {0x11, 0x22, 0x33, 0xFF, 0xA0, 0xB0, 0xC0, 0xFF}},
        {"X8B8G8R8", {RGB, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0}}, {0x11, 0x22, 0x33, 0x77, 0xA0, 0xB0, 0xC0, 0x00},
         {0x11, 0x22, 0x33, 0xFF, 0xA0, 0xB0, 0xC0, 0xFF}},
        {"R8G8B8A8 in the other byte order", {RGBAlpha, 0, 32, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}},
         {0x44, 0x33, 0x22, 0x11, 0x00, 0xC0, 0xB0, 0xA0}, {0x11, 0x22, 0x33, 0x44, 0xA0, 0xB0, 0xC0, 0x00}},
        // 0x8410: red 16 of 31, green 32 of 63, blue 16 of 31.
        {"R5G6B5", {RGB, 0, 16, {0xF800, 0x7E0, 0x1F, 0}}, {0x1F, 0xF8, 0x10, 0x84},
         {0xFF, 0x00, 0xFF, 0xFF, 132, 130, 132, 0xFF}},
        {"A1R5G5B5", {RGBAlpha, 0, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}}, {0x1F, 0x80, 0x00, 0x7C},
         {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}},
        {"X1R5G5B5", {RGB, 0, 16, {0x7C00, 0x3E0, 0x1F, 0}}, {0xFF, 0x7F, 0x00, 0x80},
         {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF}},
        {"A4R4G4B4", {RGBAlpha, 0, 16, {0xF00, 0xF0, 0xF, 0xF000}}, {0x34, 0x12, 0xF0, 0xF0},
         {34, 51, 68, 17, 0x00, 0xFF, 0x00, 0xFF}},
        // 0x49: red 2 of 7, green 2 of 7, blue 1 of 3.
        {"R3G3B2", {RGB, 0, 8, {0xE0, 0x1C, 0x3, 0}}, {0xE3, 0x49}, {0xFF, 0x00, 0xFF, 0xFF, 73, 73, 85, 0xFF}},
        {"L8", {Luminance, 0, 8, {0xFF, 0, 0, 0}}, {0x40, 0xC0}, {0x40, 0x40, 0x40, 0xFF, 0xC0, 0xC0, 0xC0, 0xFF}},
        {"A8L8", {LuminanceAlpha, 0, 16, {0xFF, 0, 0, 0xFF00}}, {0x40, 0x80, 0xC0, 0x10},
         {0x40, 0x40, 0x40, 0x80, 0xC0, 0xC0, 0xC0, 0x10}},
        {"L16", {Luminance, 0, 16, {0xFFFF, 0, 0, 0}}, {0x34, 0x12, 0xFF, 0xFF},
         {0x12, 0x12, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"A4L4", {LuminanceAlpha, 0, 8, {0xF, 0, 0, 0xF0}}, {0x5A, 0xF0}, {0xAA, 0xAA, 0xAA, 0x55, 0, 0, 0, 0xFF}},
        {"A8", {Alpha, 0, 8, {0, 0, 0, 0xFF}}, {0x40, 0xC0}, {0, 0, 0, 0x40, 0, 0, 0, 0xC0}},
        // As R10G10B10A2, red in the low bits: the masks D3DX writes for it name red and blue the
        // wrong way round.
        {"10-bit RGB as D3DX writes it", {RGBAlpha, 0, 32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}},
         {0xFF, 0x03, 0x00, 0xC0, 0x00, 0x00, 0xF8, 0x3F}, {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x80, 0xFF, 0x00}},
        {"the numeric code of A2B10G10R10", code(31), {0xFF, 0x03, 0x00, 0xC0, 0x00, 0x00, 0xF8, 0x3F},
         {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x80, 0xFF, 0x00}},
        {"the numeric code of A8", code(28), {0x40, 0xC0}, {0, 0, 0, 0x40, 0, 0, 0, 0xC0}},
        {"the numeric code of R8G8B8", code(20), {0x33, 0x22, 0x11, 0xC0, 0xB0, 0xA0},
         {0x11, 0x22, 0x33, 0xFF, 0xA0, 0xB0, 0xC0, 0xFF}},
        {"the numeric code of R5G6B5", code(23), {0x1F, 0xF8, 0x10, 0x84}, {0xFF, 0x00, 0xFF, 0xFF, 132, 130, 132, 0xFF}},
        {"the numeric code of A8L8", code(51), {0x40, 0x80, 0xC0, 0x10}, {0x40, 0x40, 0x40, 0x80, 0xC0, 0xC0, 0xC0, 0x10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeCopy copy;
        std::unique_ptr<RenderBuffer> upload;
        std::string reason;
        const std::unique_ptr<CachedTexture> record =
            loadTextureFromBytes(&copy.device, copy.list.get(), build(legacy(c.format, 2, 1, 1, c.texels)), upload, &reason);
        ASSERT_NE(record, nullptr) << reason;
        EXPECT_EQ(record->format, RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(fake(record->texture.get())->desc.format, RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ((std::vector<uint64_t>{record->width, record->height, record->mipLevels, record->memorySize}),
                  (std::vector<uint64_t>{2, 1, 1, 256}));
        ASSERT_TRUE(copy.execute());
        EXPECT_EQ(fake(record->texture.get())->texels, c.rgba);
    }

    // A chain of 24-bit RGB: every level converted from its own rows, each at a 256-byte pitch.
    const Bytes texels = pattern(chainBytes(3, 70, 3, 3), 5);
    const Bytes file = build(legacy({RGB, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}}, 70, 3, 3, texels));
    FakeCopy copy;
    std::unique_ptr<RenderBuffer> upload;
    std::string reason;
    const std::unique_ptr<CachedTexture> record = loadTextureFromBytes(&copy.device, copy.list.get(), file, upload, &reason);
    ASSERT_NE(record, nullptr) << reason;
    // Levels of 70 x 3, 35 x 1 and 17 x 1 texels: pitches 512, 256 and 256.
    EXPECT_EQ((std::vector<uint64_t>{record->width, record->height, record->mipLevels, record->memorySize}),
              (std::vector<uint64_t>{70, 3, 3, 1536 + 512 + 256}));
    const std::vector<Command> &commands = copy.commands();
    ASSERT_EQ(commands.size(), 4u);
    const uint64_t offsets[] = {0, 1536, 2048}, rowWidths[] = {128, 64, 64};
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(commands[1 + i].source.placedFootprint.offset, offsets[i]) << "mip " << i;
        EXPECT_EQ(commands[1 + i].source.placedFootprint.rowWidth, rowWidths[i]) << "mip " << i;
    }
    ASSERT_TRUE(copy.execute());
    size_t at = 0;
    const uint32_t widths[] = {70, 35, 17}, heights[] = {3, 1, 1};
    for (uint32_t i = 0; i < 3; i++) {
        Bytes rgba;
        for (uint32_t t = 0; t < widths[i] * heights[i]; t++, at += 3) {
            rgba.insert(rgba.end(), {texels[at + 2], texels[at + 1], texels[at], 0xFF});
        }
        EXPECT_EQ(*const_cast<fakerhi::FakeTexture *>(fake(record->texture.get()))->level(i), rgba) << "mip " << i;
    }
    EXPECT_EQ(at, texels.size());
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
    const Bytes bc1 = build(ddsDX10(71, 30, 30, 5, pattern(ddsChainBytes(30, 30, 5, 8, 4))));
    const Bytes png = encodePNG(pattern(4 * 4 * 4), 4, 4, 4);
    auto limits = [](uint32_t maxSide, uint64_t budget = 0, uint64_t held = 0) {
        ImageLimits l;
        l.maxSide = maxSide;
        if (budget != 0) {
            l.budget = std::make_shared<ImageBudget>(budget);
            EXPECT_TRUE(l.budget->take(held));
        }
        return l;
    };
    // 9 x 9 BC1 of one mip: 3 rows of blocks at a 256-byte pitch, 768 bytes of buffer.
    const Bytes small = build(ddsDX10(71, 9, 9, 1, pattern(72)));
    struct Case {
        const char *name;
        Bytes file;
        const char *why;
        ImageLimits limits = {};
    };
    const Case cases[] = {
        {"DXGI 29, the sRGB R8G8B8A8", dx10(29, 3, 0, 1), "format 29"},
        {"DXGI 85, B5G6R5", dx10(85, 3, 0, 1), "format 85"},
        {"typeless BC5", dx10(82, 3, 0, 1), "format 82"},
        {"typeless BC6H", dx10(94, 3, 0, 1), "format 94"},
        {"typeless BC7", dx10(97, 3, 0, 1), "format 97"},
        {"a legacy code without a format", build(ddsWithCode(fourCC("ABCD"), 4, 4, 1, pattern(64))),
         "four-character code \"ABCD\" (DXGI format 0) is not taken"},
        {"a legacy code of a format without a RenderFormat", build(ddsWithCode(fourCC("YUY2"), 4, 4, 1, pattern(64))),
         "DXGI format 107"},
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
        {"one mip more than 30 x 30 has", build(ddsDX10(71, 30, 30, 6, pattern(ddsChainBytes(30, 30, 6, 8, 4)))),
         "mip count"},
        {"65,536 texels wide", build(ddsDX10(61, 65536, 1, 1, pattern(65536))), "larger than 8192 a side"},
        {"8,193 texels high", build(ddsDX10(61, 1, 8193, 1, pattern(8193))), "1 x 8193 texels is larger than 8192"},
        {"65,536 x 65,536 texels declared by a header alone", build(ddsDX10(71, 65536, 65536, 1, {})), "8192"},
        {"PNG 8,193 texels wide", encodePNG(pattern(8193), 8193, 1, 1), "8193 x 1 texels is larger than 8192 a side"},
        {"PNG of 16384 x 16384 texels, from its header", pngHeaderOnly(16384, 16384, 8, 6),
         "PNG image of 16384 x 16384 texels is larger than 8192 a side"},
        {"DDS one texel past a lowered limit", build(ddsDX10(61, 65, 1, 1, pattern(65))), "larger than 64 a side",
         limits(64)},
        {"PNG one texel past a lowered limit", encodePNG(pattern(65), 1, 65, 1), "1 x 65 texels is larger than 64",
         limits(64)},
        // With the side limit raised, the decoder's own bound on its buffers still holds.
        {"PNG of 16384 x 16384 16-bit RGBA texels", pngHeaderOnly(16384, 16384, 16, 6), "too large to decode",
         limits(16384)},
        // The texture and its upload buffer, each 768 bytes.
        {"DDS past the budget", small,
         "DDS image of 9 x 9 texels needs 1536 bytes to load, past the 1000 bytes that texture-pack images may take, "
         "of which 300 bytes are held",
         limits(8192, 1000, 300)},
        // The texture and its upload buffer, 4 rows at a pitch of 256 bytes each, and the 64 bytes
        // of the decoded pixels.
        {"PNG past the budget", png, "PNG image of 4 x 4 texels needs 2112 bytes to load, past the 2111 bytes",
         limits(8192, 2111)},
        {"RGB of 12 bits", build(legacy({0x40, 0, 12, {0xF00, 0xF0, 0xF, 0}}, 4, 4, 1, pattern(64))),
         "DDS pixel layout RGB 12-bit, masks R 0xF00 G 0xF0 B 0xF A 0x0 cannot be converted"},
        {"a mask with a gap", build(legacy({0x40, 0, 16, {0xF0F, 0xF0, 0, 0}}, 4, 4, 1, pattern(64))),
         "RGB 16-bit, masks R 0xF0F"},
        {"masks that overlap", build(legacy({0x40, 0, 16, {0xFF, 0xF0, 0, 0}}, 4, 4, 1, pattern(64))),
         "cannot be converted"},
        {"a mask past the texel", build(legacy({0x20000, 0, 8, {0xFF00, 0, 0, 0}}, 4, 4, 1, pattern(64))),
         "luminance 8-bit, masks R 0xFF00"},
        {"RGB without masks", build(legacy({0x40, 0, 24, {}}, 4, 4, 1, pattern(64))), "cannot be converted"},
        {"YUV", build(legacy({0x200, 0, 16, {0xFF, 0xFF00, 0, 0}}, 4, 4, 1, pattern(64))),
         "DDS pixel layout YUV 16-bit"},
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
        const uint64_t held = c.limits.budget != nullptr ? c.limits.budget->used() : 0;
        EXPECT_EQ(loadTextureFromBytes(&copy.device, copy.list.get(), c.file, upload, &reason, c.limits), nullptr);
        EXPECT_NE(reason.find(c.why), std::string::npos) << reason;
        if (c.limits.budget != nullptr) {
            EXPECT_EQ(c.limits.budget->used(), held); // nothing taken
        }
        EXPECT_EQ(upload.get(), before);
        EXPECT_EQ(copy.recorder.aliveCount(), 1u); // the caller's buffer alone
        EXPECT_TRUE(copy.commands().empty());
    }
}

// The budget is what the machine leaves: under an address-space limit, what the program does not
// use of it less what the renderer keeps; the available memory less what the rest of the machine
// keeps; the smaller of the two. The images of packs loaded before, about to be given back, count
// as neither used nor taken.
TEST(ReplacementImageBudget, FollowsTheMachinesAddressSpaceAndMemory) {
    constexpr uint64_t MiB = uint64_t(1) << 20, GiB = uint64_t(1) << 30;
    struct Case {
        const char *name;
        MachineMemory machine;
        uint64_t stillHeld;
        uint64_t bytes;
        const char *says;
    };
    const Case cases[] = {
        {"8 GB limit beside 4 GiB of console memory and the renderer", {8000000000, 5 * GiB + 512 * MiB, {}}, 0,
         8000000000 - 5 * GiB - 512 * MiB - ImageAddressSpaceReserve,
         "the address-space limit of 7629.4 MiB less the 5632.0 MiB the program uses and 1024.0 MiB kept for the "
         "renderer"},
        {"the images of the packs before are not taken", {8000000000, 6 * GiB, {}}, 512 * MiB,
         8000000000 - 6 * GiB + 512 * MiB - ImageAddressSpaceReserve, "less the 5632.0 MiB the program uses"},
        {"a limit the program has used up", {5 * GiB, 5 * GiB - MiB, {}}, 0, 0, "address-space limit of 5120.0 MiB"},
        {"available memory alone", {{}, 6 * GiB, 3 * GiB}, 0, 2 * GiB,
         "the 3072.0 MiB of memory available less 1024.0 MiB kept for the rest of the machine"},
        {"less memory than address space", {16 * GiB, 5 * GiB, 2 * GiB}, 0, GiB, "of memory available"},
        {"less address space than memory", {8 * GiB, 6 * GiB, 20 * GiB}, 0, GiB, "address-space limit of 8192.0 MiB"},
        {"memory under what is kept", {{}, 0, 512 * MiB}, 0, 0, "the 512.0 MiB of memory available"},
        {"the images of the packs before come back to the available memory", {{}, 6 * GiB, 3 * GiB}, 512 * MiB,
         2 * GiB + 512 * MiB,
         "the 3072.0 MiB of memory available and the 512.0 MiB the images loaded before give back less 1024.0 MiB "
         "kept for the rest of the machine"},
        {"and to both", {8 * GiB, 6 * GiB, GiB}, 2 * GiB, 2 * GiB, "the 1024.0 MiB of memory available and the 2048.0 MiB"},
        {"a machine that says nothing", {{}, 0, {}}, 0, UnknownMachineImageBytes, "does not say"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<ImageBudget> budget = machineImageBudget(c.machine, c.stillHeld);
        ASSERT_NE(budget, nullptr);
        EXPECT_EQ(budget->limit(), c.bytes);
        EXPECT_NE(budget->description().find(c.says), std::string::npos) << budget->description();
        EXPECT_EQ(budget->used(), 0u);
    }
}

// A loaded image keeps its texture's bytes of the budget and holds its upload buffer's until the
// caller gives them back; a PNG's decoded pixels go back before it returns. An image that fits
// once the uploads under way are done waits for them when asked to, and one that does not fit
// even then is refused at once.
TEST(ReplacementImageBudget, ImagesHoldTheirTextureAndTheirUploadUntilItIsDone) {
    const Bytes dds = build(ddsDX10(71, 9, 9, 1, pattern(72))); // 768 bytes of texture, as many of buffer
    const Bytes png = encodePNG(pattern(4 * 4 * 4), 4, 4, 4);   // 1024 and 1024, 64 of pixels while decoding
    const struct {
        const char *name;
        const Bytes &file;
        uint64_t texture, upload;
    } images[] = {{"DDS", dds, 768, 768}, {"PNG", png, 1024, 1024}};
    for (const auto &image : images) {
        SCOPED_TRACE(image.name);
        auto budget = std::make_shared<ImageBudget>(10000);
        ImageLimits limits;
        limits.budget = budget;
        FakeCopy copy;
        std::unique_ptr<RenderBuffer> upload;
        std::unique_ptr<CachedTexture> record = loadTextureFromBytes(&copy.device, copy.list.get(), image.file, upload,
                                                                     nullptr, limits);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(budget->used(), image.texture + image.upload);
        record->uploadCharge.release();
        EXPECT_EQ(budget->used(), image.texture);
        record.reset();
        EXPECT_EQ(budget->used(), 0u);
    }

    ImageBudget budget(1000);
    ASSERT_TRUE(budget.take(600, 500)); // 100 for a texture, 500 while it uploads
    EXPECT_FALSE(budget.take(500));     // does not wait
    EXPECT_FALSE(budget.take(950, 0, true)); // would not fit beside the texture
    std::promise<bool> taken;
    std::thread waiter([&] { taken.set_value(budget.take(500, 0, true)); });
    budget.give(500, true);
    std::future<bool> result = taken.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(result.get());
    waiter.join();
    EXPECT_EQ(budget.used(), 600u);
}

}  // namespace texture_images_test
} // namespace
