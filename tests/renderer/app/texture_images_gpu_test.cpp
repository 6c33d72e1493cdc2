// Replacement images uploaded on lavapipe (validation on): every mip reads back as the file's
// texels or blocks.
#include "renderer/app/texture_images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/rhi/render_format.h"
#include "renderer/rhi/vulkan/vulkan_interface.h"
#include "tests/renderer/app/image_files.h"
#include "tests/renderer/support/lavapipe_fixture.h"

using namespace Vexel;
using namespace imagefiles;

namespace {
namespace texture_images_gpu_test {

class ReplacementImagesGPU : public vulkantest::LavapipeTest {
protected:
    // The file's texture, its copies executed; it is left in the copy-destination layout.
    std::unique_ptr<CachedTexture> upload(const Bytes &file) {
        std::unique_ptr<RenderBuffer> buffer;
        std::unique_ptr<CachedTexture> record;
        std::string reason;
        {
            RenderWorkerExecution execution(worker());
            record = loadTextureFromBytes(device(), execution.commandList(), file, buffer, &reason);
        }
        EXPECT_NE(record, nullptr) << reason;
        return record;
    }

    // One mip's texels (rows of blocks for block formats), packed.
    Bytes readMip(const CachedTexture &record, uint32_t mip) {
        const uint32_t block = uint32_t(record.format) >= 53 ? 4 : 1;
        const uint32_t width = std::max<uint32_t>(record.width >> mip, 1);
        const uint32_t height = std::max<uint32_t>(record.height >> mip, 1);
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
            dst.placedFootprint.width = width;
            dst.placedFootprint.height = height;
            dst.placedFootprint.depth = 1;
            dst.placedFootprint.rowWidth = (width + block - 1) / block * block;
            dst.placedFootprint.offset = 0;
            RenderTextureCopyLocation src;
            src.texture = record.texture.get();
            src.type = RenderTextureCopyType::SUBRESOURCE;
            src.subresource.index = mip;
            list->copyTextureRegion(dst, src, 0, 0, 0, nullptr);
            const RenderTextureBarrier back = {record.texture.get(), RenderTextureLayout::COPY_DEST};
            list->barriers(RenderBarrierStages::COPY, nullptr, 0, &back, 1);
        }
        return readBack<uint8_t>(readback.get(), size_t(rowBytes) * rows);
    }

    // Whether the device samples and copies textures of the format.
    bool samples(VkFormat format) {
        VkFormatProperties properties = {};
        vkGetPhysicalDeviceFormatProperties(static_cast<VulkanDevice *>(device())->physicalDevice, format, &properties);
        const VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT |
                                            VK_FORMAT_FEATURE_TRANSFER_SRC_BIT;
        return (properties.optimalTilingFeatures & needed) == needed;
    }
};

TEST_F(ReplacementImagesGPU, AnRGBAPNGReadsBackAsItsPixels) {
    const Bytes pixels = pattern(65 * 3 * 4, 9);
    const std::unique_ptr<CachedTexture> record = upload(encodePNG(pixels, 65, 3, 4));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(readMip(*record, 0), pixels);
}

TEST_F(ReplacementImagesGPU, APlainDDSReadsBackMipByMip) {
    DDSFile dds = ddsWithCode(0, 20, 12, 3, pattern(chainBytes(4, 20, 12, 3), 5));
    dds.pixelFormat = {0x40, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}};
    const Bytes file = build(dds);
    const std::unique_ptr<CachedTexture> record = upload(file);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->mipLevels, 3u);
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
    const std::pair<uint32_t, uint32_t> sizes[] = {{9, 9}, {18, 18}, {257, 3}, {30, 30}};
    for (const Format &f : formats) {
        if (!samples(f.vk)) {
            ADD_FAILURE() << "the device has no " << f.name << " textures";
            continue;
        }
        for (const auto &[width, height] : sizes) {
            SCOPED_TRACE(testing::Message() << f.name << " " << width << " x " << height);
            const uint32_t mips = maxMipLevels(std::max(width, height));
            const std::vector<size_t> levels = ddsMipBytes(width, height, mips, f.blockBytes, 4);
            const Bytes file = build(ddsDX10(f.dxgi, width, height, mips,
                                             pattern(ddsChainBytes(width, height, mips, f.blockBytes, 4), uint8_t(width))));
            const std::unique_ptr<CachedTexture> record = upload(file);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->format, f.format);
            EXPECT_EQ((std::vector<uint32_t>{record->width, record->height, record->mipLevels}),
                      (std::vector<uint32_t>{width, height, mips}));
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
        dds.pixelFormat = {0x40, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}};
        const std::unique_ptr<CachedTexture> record = upload(build(dds));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->format, RenderFormat::R8G8B8A8_UNORM);
        ASSERT_EQ(record->mipLevels, mips);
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

}  // namespace texture_images_gpu_test
} // namespace
