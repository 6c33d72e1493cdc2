// Replacement images uploaded on lavapipe (validation on): every mip reads back as the file's
// texels or blocks.
#include "renderer/app/texture_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/app/block_decode.h"
#include "renderer/rhi/render_format.h"
#include "renderer/rhi/vulkan/vulkan_commands.h"
#include "renderer/rhi/vulkan/vulkan_resources.h"
#include "renderer/rhi/vulkan/vulkan_interface.h"
#include "tests/renderer/app/image_files.h"
#include "tests/renderer/support/lavapipe_fixture.h"

using namespace Vexel;
using namespace imagefiles;

namespace {
namespace texture_images_gpu_test {

// Builds PNG and DDS files in memory, loads them through loadTextureFromBytes and compares what
// the device holds with the bytes that went in. Two steps carry the tests: upload runs the
// loader's copies in a worker execution, and readMip copies one level into a readback buffer. They
// share a layout rule: a texture is in the copy-destination layout between calls, so readMip moves
// it to copy source and back, and levels can be read in any order. The last test instead blits
// block textures into a float texture and checks decodeBlockLevel against the result.
class ReplacementImagesGPU : public vulkantest::LavapipeTest {
protected:
    // The file's texture, its copies executed; it is left in the copy-destination layout.
    std::unique_ptr<CachedTexture> upload(const Bytes &file) {
        // Declared outside the inner scope because the recorded copies may read from it: it has to
        // outlive the execution, which ends at the closing brace.
        std::unique_ptr<RenderBuffer> buffer;
        std::unique_ptr<CachedTexture> record;
        std::string reason;
        {
            RenderWorkerExecution execution(worker());
            record = loadTextureFromBytes(device(), execution.commandList(), file, buffer, &reason);
        }
        // EXPECT rather than ASSERT, since a gtest ASSERT can't be used in a function that returns
        // a value. A null record is still returned, so callers assert on it before using it.
        EXPECT_NE(record, nullptr) << reason;
        return record;
    }

    // One mip's texels (rows of blocks for block formats), packed.
    Bytes readMip(const CachedTexture &record, uint32_t mip) {
        // Formats numbered 53 or higher are measured in 4 x 4 blocks and the others texel by
        // texel, so this depends on the numbering of RenderFormat.
        const uint32_t block = uint32_t(record.format) >= 53 ? 4 : 1;
        // Shifting can reach zero before the chain ends: a 257 x 3 image has height 3 >> 2 = 0 at
        // mip 2, which counts as 1.
        const uint32_t width = std::max<uint32_t>(record.width >> mip, 1);
        const uint32_t height = std::max<uint32_t>(record.height >> mip, 1);
        // Rounded up to whole blocks: a BC1 level 9 texels wide has (9 + 3) / 4 = 3 blocks of 8
        // bytes, so 24 bytes a row.
        const uint32_t rowBytes = (width + block - 1) / block * RenderFormatSize(record.format);
        const uint32_t rows = (height + block - 1) / block;
        std::unique_ptr<RenderBuffer> readback = readbackBuffer(uint64_t(rowBytes) * rows);
        {
            RenderWorkerExecution execution(worker());
            RenderCommandList *list = execution.commandList();
            const RenderTextureBarrier toCopy = {record.texture.get(), RenderTextureLayout::COPY_SOURCE};
            list->barriers(RenderBarrierStages::COPY, nullptr, 0, &toCopy, 1);
            RenderTextureCopyLocation dst;
            dst.buffer = readback.get();
            dst.type = RenderTextureCopyType::PLACED_FOOTPRINT;
            dst.placedFootprint.format = record.format;
            // The footprint keeps the level's true size, such as 9 x 9; only rowWidth is rounded
            // to blocks.
            dst.placedFootprint.width = width;
            dst.placedFootprint.height = height;
            dst.placedFootprint.depth = 1;
            // Counted in texels, not bytes, and a multiple of the block width: 9 becomes 12. This
            // keeps rows tightly packed, matching the rowBytes the buffer was sized with.
            dst.placedFootprint.rowWidth = (width + block - 1) / block * block;
            dst.placedFootprint.offset = 0;
            RenderTextureCopyLocation src;
            src.texture = record.texture.get();
            src.type = RenderTextureCopyType::SUBRESOURCE;
            src.subresource.index = mip;
            list->copyTextureRegion(dst, src, 0, 0, 0, nullptr);
            // Restores the layout upload left, which the next readMip call on the same texture
            // relies on.
            const RenderTextureBarrier back = {record.texture.get(), RenderTextureLayout::COPY_DEST};
            list->barriers(RenderBarrierStages::COPY, nullptr, 0, &back, 1);
        }
        // Read only after the scope above has closed, because until then the copy is merely
        // recorded.
        return readBack<uint8_t>(readback.get(), size_t(rowBytes) * rows);
    }

    // Whether the device samples and copies textures of the format.
    bool samples(VkFormat format) {
        VkFormatProperties properties = {};
        vkGetPhysicalDeviceFormatProperties(static_cast<VulkanDevice *>(device())->physicalDevice, format, &properties);
        const VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT |
                                            VK_FORMAT_FEATURE_TRANSFER_SRC_BIT;
        // All three bits have to be present: upload writes the texture by transfer and readMip
        // copies out of it, so sampling support alone is not enough.
        return (properties.optimalTilingFeatures & needed) == needed;
    }
};

TEST_F(ReplacementImagesGPU, AnRGBAPNGReadsBackAsItsPixels) {
    // A row is 65 * 4 = 260 bytes, an awkward size: any row padding left in the result would shift
    // the second and third rows and fail the comparison.
    const Bytes pixels = pattern(65 * 3 * 4, 9);
    const std::unique_ptr<CachedTexture> record = upload(encodePNG(pixels, 65, 3, 4));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(readMip(*record, 0), pixels);
}

TEST_F(ReplacementImagesGPU, APlainDDSReadsBackMipByMip) {
    DDSFile dds = ddsWithCode(0, 20, 12, 3, pattern(chainBytes(4, 20, 12, 3), 5));
    // Red's mask is the lowest byte, so the file already stores texels in R, G, B, A order and the
    // levels can be compared without reordering.
    dds.pixelFormat = {0x40, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}};
    const Bytes file = build(dds);
    const std::unique_ptr<CachedTexture> record = upload(file);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->mipLevels, 3u);
    // Pixel data follows the 4-byte magic and 124-byte header, at 128. With levels of 960, 240 and
    // 60 bytes, they start at 128, 1088 and 1328.
    const std::vector<Bytes> mips = ddsLevels(file, 128, {20 * 12 * 4, 10 * 6 * 4, 5 * 3 * 4});
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(readMip(*record, i), mips[i]) << "mip " << i;
}


// Block-compressed files of sizes that are not whole blocks, with full mip chains: the texture has
// the image's size and every level reads back as the file stores it (each level its own size in
// whole blocks).
TEST_F(ReplacementImagesGPU, BlockCompressedChainsReadBackLevelForLevel) {
    struct Format {
        const char *name;
        uint32_t dxgi;
        VkFormat vk;
        RenderFormat format;
        size_t blockBytes;
    };
    const Format formats[] = {
        {"BC1", 71, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, RenderFormat::BC1_UNORM, 8},
        {"BC2", 74, VK_FORMAT_BC2_UNORM_BLOCK, RenderFormat::BC2_UNORM, 16},
        {"BC3", 77, VK_FORMAT_BC3_UNORM_BLOCK, RenderFormat::BC3_UNORM, 16},
    };
    // Each size leaves partial blocks at some level: 18 goes 18, 9, 4, 2, 1 and 30 goes 30, 15, 7,
    // 3, 1. In 257 x 3 the height reaches 1 long before the width does.
    const std::pair<uint32_t, uint32_t> sizes[] = {{9, 9}, {18, 18}, {257, 3}, {30, 30}};
    for (const Format &f : formats) {
        // A missing format counts as a failure, not a skip, yet the loop goes on so the other
        // formats are still tested.
        if (!samples(f.vk)) {
            ADD_FAILURE() << "the device has no " << f.name << " textures";
            continue;
        }
        for (const auto &[width, height] : sizes) {
            SCOPED_TRACE(testing::Message() << f.name << " " << width << " x " << height);
            const uint32_t mips = maxMipLevels(std::max(width, height));
            // These sizes have to match what readMip returns. For BC1 at 9 x 9 that is 3 x 3
            // blocks, 72 bytes, then 8 bytes for each of the 4, 2 and 1 texel levels.
            const std::vector<size_t> levels = ddsMipBytes(width, height, mips, f.blockBytes, 4);
            const Bytes file = build(ddsDX10(f.dxgi, width, height, mips,
                                             pattern(ddsChainBytes(width, height, mips, f.blockBytes, 4), uint8_t(width))));
            const std::unique_ptr<CachedTexture> record = upload(file);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->format, f.format);
            EXPECT_EQ((std::vector<uint32_t>{record->width, record->height, record->mipLevels}),
                      (std::vector<uint32_t>{width, height, mips}));
            // 148 is the 128 bytes of a plain DDS plus the 20-byte DX10 header extension.
            const std::vector<Bytes> expected = ddsLevels(file, 148, levels);
            for (uint32_t i = 0; i < mips; i++) EXPECT_EQ(readMip(*record, i), expected[i]) << "mip " << i;
        }
    }
}

// 24-bit RGB as ImageMagick writes an opaque image, with and without its mips: every level reads
// back as the file's texels in RGBA, opaque.
TEST_F(ReplacementImagesGPU, RGB24ReadsBackAsOpaqueRGBA) {
    for (const uint32_t mips : {1u, 5u}) {
        SCOPED_TRACE(testing::Message() << mips << " mips");
        const Bytes texels = pattern(chainBytes(3, 21, 17, mips), 3);
        DDSFile dds = ddsWithCode(0, 21, 17, mips, texels);
        // Red's mask is the highest of the three bytes, so in memory a texel is blue, green, red;
        // the expected RGBA below is built by swapping them.
        dds.pixelFormat = {0x40, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}};
        const std::unique_ptr<CachedTexture> record = upload(build(dds));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->format, RenderFormat::R8G8B8A8_UNORM);
        ASSERT_EQ(record->mipLevels, mips);
        // Runs on across levels without a reset, as they lie back to back with no row padding:
        // level 0 takes 21 * 17 * 3 = 1071 bytes, so level 1 starts at 1071.
        size_t at = 0;
        for (uint32_t i = 0; i < mips; i++) {
            Bytes rgba;
            for (uint32_t t = 0; t < std::max(21u >> i, 1u) * std::max(17u >> i, 1u); t++, at += 3) {
                rgba.insert(rgba.end(), {texels[at + 2], texels[at + 1], texels[at], 0xFF});
            }
            EXPECT_EQ(readMip(*record, i), rgba) << "mip " << i;
        }
    }
}

// The CPU's decoding of the block formats (what a device of whole blocks gets for an image whose
// size is not whole blocks) against the device's: blocks of random bytes in every mode, read
// by a blit into 32-bit floats as sampling reads them, and decoded on the CPU; they agree within
// the rounding of their channels (sRGB ones as stored; BC6H's half floats to a thousandth).
TEST_F(ReplacementImagesGPU, BlockDecodingAgreesWithTheDevice) {
    struct Format {
        const char *name;
        uint32_t dxgi;
        VkFormat vk;
        size_t blockBytes;
    };
    const Format formats[] = {
        {"BC1", 71, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 8},   {"BC1 sRGB", 72, VK_FORMAT_BC1_RGBA_SRGB_BLOCK, 8},
        {"BC2", 74, VK_FORMAT_BC2_UNORM_BLOCK, 16},       {"BC3", 77, VK_FORMAT_BC3_UNORM_BLOCK, 16},
        {"BC4", 80, VK_FORMAT_BC4_UNORM_BLOCK, 8},        {"signed BC4", 81, VK_FORMAT_BC4_SNORM_BLOCK, 8},
        {"BC5", 83, VK_FORMAT_BC5_UNORM_BLOCK, 16},       {"signed BC5", 84, VK_FORMAT_BC5_SNORM_BLOCK, 16},
        {"BC6H", 95, VK_FORMAT_BC6H_UFLOAT_BLOCK, 16},    {"signed BC6H", 96, VK_FORMAT_BC6H_SFLOAT_BLOCK, 16},
        {"BC7", 98, VK_FORMAT_BC7_UNORM_BLOCK, 16},       {"BC7 sRGB", 99, VK_FORMAT_BC7_SRGB_BLOCK, 16},
    };
    constexpr uint32_t Side = 64; // 256 blocks
    // Turns one channel of a CPU-decoded texel into the float that sampling its format would give,
    // so it can be set against the device's blit.
    auto toFloat = [](RenderFormat decoded, const uint8_t *texel, uint32_t channel) -> float {
        auto u16 = [&](uint32_t c) { return uint32_t(texel[2 * c]) | uint32_t(texel[2 * c + 1]) << 8; };
        switch (decoded) {
        case RenderFormat::R8G8B8A8_UNORM: return texel[channel] / 255.0f;
        case RenderFormat::R16G16B16A16_UNORM: return u16(channel) / 65535.0f;
        case RenderFormat::R16_UNORM:
        case RenderFormat::R16G16_UNORM: return u16(channel) / 65535.0f;
        case RenderFormat::R16_SNORM:
        // The clamp matters for -32768 alone, which would otherwise come out slightly below -1.
        case RenderFormat::R16G16_SNORM: return std::max(-1.0f, int16_t(u16(channel)) / 32767.0f);
        case RenderFormat::R16G16B16A16_FLOAT: {
            const uint32_t half = u16(channel);
            // Exponent 0 means a subnormal, mantissa * 2^-24. Otherwise the implicit 1024 is
            // added: 0x3C00 has exponent 15 and mantissa 0, giving 1024 * 2^-10 = 1.
            const uint32_t exponent = (half >> 10) & 31, mantissa = half & 1023;
            const float magnitude = exponent == 0 ? std::ldexp(float(mantissa), -24)
                                                  : std::ldexp(float(mantissa | 1024), int(exponent) - 25);
            return (half & 0x8000) != 0 ? -magnitude : magnitude;
        }
        default: return 0.0f;
        }
    };
    for (const Format &f : formats) {
        SCOPED_TRACE(f.name);
        VkFormatProperties properties = {};
        vkGetPhysicalDeviceFormatProperties(static_cast<VulkanDevice *>(device())->physicalDevice, f.vk, &properties);
        if ((properties.optimalTilingFeatures & VK_FORMAT_FEATURE_BLIT_SRC_BIT) == 0) {
            ADD_FAILURE() << "the device does not blit " << f.name;
            continue;
        }
        Bytes blocks = pattern((Side / 4) * (Side / 4) * f.blockBytes, uint8_t(f.dxgi));
        // BC6H and BC7 blocks take every mode (and BC6H a reserved one) in turn.
        static constexpr uint8_t BC6HModes[] = {0, 1, 2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19};
        for (size_t b = 0; b * f.blockBytes < blocks.size(); b++) {
            uint8_t &first = blocks[b * f.blockBytes];
            if (f.dxgi == 95 || f.dxgi == 96) {
                const uint8_t code = BC6HModes[b % std::size(BC6HModes)];
                // Codes 0 and 1 occupy two bits and the others five, so only that many low bits
                // are replaced and the rest of the byte stays patterned.
                first = code < 2 ? uint8_t((first & ~3) | code) : uint8_t((first & ~31) | code);
            } else if (f.dxgi == 98 || f.dxgi == 99) {
                const uint32_t mode = b % 9; // 8: no mode
                // A BC7 mode is the position of the lowest set bit. For mode 3 the mask is (2 <<
                // 3) - 1 = 15: the low four bits are cleared, then bit 3 is set.
                first = mode == 8 ? 0 : uint8_t((first & ~((2u << mode) - 1)) | (1u << mode));
            }
        }
        const std::unique_ptr<CachedTexture> record = upload(build(ddsDX10(f.dxgi, Side, Side, 1, blocks)));
        ASSERT_NE(record, nullptr);
        // Filled in by hand with the fields readMip uses, so the blit's target can be read back
        // the same way as a loaded texture.
        CachedTexture floats;
        floats.format = RenderFormat::R32G32B32A32_FLOAT;
        floats.width = floats.height = Side;
        floats.mipLevels = 1;
        floats.texture = createReplacementTexture(device(), RenderTextureDimension::TEXTURE_2D, Side, Side, 1,
                                                  RenderFormat::R32G32B32A32_FLOAT);
        ASSERT_NE(floats.texture, nullptr);
        {
            RenderWorkerExecution execution(worker());
            RenderCommandList *list = execution.commandList();
            // The blit below names these same layouts. The float texture stays in copy
            // destination, as readMip expects; the block texture is not read again.
            const RenderTextureBarrier barriers[] = {{record->texture.get(), RenderTextureLayout::COPY_SOURCE},
                                                     {floats.texture.get(), RenderTextureLayout::COPY_DEST}};
            list->barriers(RenderBarrierStages::COPY, nullptr, 0, barriers, 2);
            VkImageBlit blit = {};
            blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            // Equal extents with nearest filtering map texel to texel. A blit converts formats,
            // unlike a copy, so blocks arrive decoded and sRGB colours arrive linear.
            blit.srcOffsets[1] = blit.dstOffsets[1] = {int32_t(Side), int32_t(Side), 1};
            vkCmdBlitImage(static_cast<VulkanCommandList *>(list)->vk, static_cast<VulkanTexture *>(record->texture.get())->vk,
                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, static_cast<VulkanTexture *>(floats.texture.get())->vk,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);
        }
        // Hides the fixture's device() for the rest of the loop body, so calls to that method have
        // to come before this line.
        const Bytes device = readMip(floats, 0);
        const RenderFormat compressed = ddsFormatToRenderFormat(f.dxgi);
        const RenderFormat decoded = decodedBlockFormat(compressed);
        const uint32_t texelBytes = RenderFormatSize(decoded);
        Bytes cpu(size_t(Side) * Side * texelBytes);
        decodeBlockLevel(compressed, blocks.data(), (Side / 4) * f.blockBytes, Side, Side, cpu.data(), Side * texelBytes);
        // Only channels the decoded format stores are compared; the device's float texel has four
        // regardless.
        const uint32_t channels = decoded == RenderFormat::R16_UNORM || decoded == RenderFormat::R16_SNORM     ? 1
                                  : decoded == RenderFormat::R16G16_UNORM || decoded == RenderFormat::R16G16_SNORM ? 2
                                                                                                                   : 4;
        // sRGB colours are compared as stored, where the rounding lies; the device keeps its signed
        // channels at 8 bits and interpolates from an endpoint of -128 where the format reads it
        // as -127.
        const bool srgb = f.dxgi == 72 || f.dxgi == 99;
        const float tolerance = decoded == RenderFormat::R16_SNORM || decoded == RenderFormat::R16G16_SNORM
                                    ? 1.6f / 127.0f
                                    : (srgb ? 1.5f : 1.01f) / 255.0f;
        auto encoded = [](float linear) {
            return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
        };
        int differences = 0;
        // The limit is tested between texels, so the channels of the last one may take the count a
        // little past 8.
        for (uint32_t t = 0; t < Side * Side && differences < 8; t++) {
            for (uint32_t c = 0; c < channels; c++) {
                float expected = 0;
                std::memcpy(&expected, &device[size_t(t) * 16 + c * 4], 4);
                float got = toFloat(decoded, &cpu[size_t(t) * texelBytes], c);
                // Alpha is linear even in sRGB formats, so it is compared as it is.
                if (srgb && c < 3) {
                    got = encoded(got);
                    expected = encoded(expected);
                }
                // The relative part is for BC6H's large values: at 1000 it allows about 1, while
                // for channels up to 1 it adds no more than 0.001.
                if (std::fabs(got - expected) > tolerance + 1e-3f * std::fabs(expected)) {
                    // The block number is the b of the mode loop above, so it tells the mode.
                    // Texel 1000 is at column 40, row 15: block 3 * 16 + 10 = 58, which for BC7 is
                    // mode 58 % 9 = 4.
                    ADD_FAILURE() << "block " << (t / Side / 4) * (Side / 4) + (t % Side) / 4 << " texel " << t % Side
                                  << ", " << t / Side << " channel " << c << ": " << got << " against the device's "
                                  << expected;
                    differences++;
                }
            }
        }
    }
}

}  // namespace texture_images_gpu_test
} // namespace
