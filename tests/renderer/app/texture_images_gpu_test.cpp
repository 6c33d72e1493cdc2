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

    // The mips' bytes as a DDS file stores them, after its header.
    static std::vector<Bytes> fileMips(const Bytes &file, size_t header, const std::vector<size_t> &sizes) {
        std::vector<Bytes> mips;
        for (size_t size : sizes) {
            mips.emplace_back(file.begin() + ptrdiff_t(header), file.begin() + ptrdiff_t(header + size));
            header += size;
        }
        return mips;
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
    const std::vector<Bytes> mips = fileMips(file, 128, {20 * 12 * 4, 10 * 6 * 4, 5 * 3 * 4});
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(readMip(*record, i), mips[i]) << "mip " << i;
}

TEST_F(ReplacementImagesGPU, ABC1DDSReadsBackBlockForBlock) {
    VkFormatProperties properties = {};
    vkGetPhysicalDeviceFormatProperties(static_cast<VulkanDevice *>(device())->physicalDevice,
                                        VK_FORMAT_BC1_RGBA_UNORM_BLOCK, &properties);
    const VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT |
                                        VK_FORMAT_FEATURE_TRANSFER_SRC_BIT;
    if ((properties.optimalTilingFeatures & needed) != needed) GTEST_SKIP() << "the device has no BC1 textures";
    // 30 x 30 texels make a 32 x 32 texture; its last mip is 2 x 2 texels in one block.
    const Bytes file = build(ddsDX10(71, 30, 30, 5, pattern(chainBytes(8, 8, 8, 5), 11)));
    const std::unique_ptr<CachedTexture> record = upload(file);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->format, RenderFormat::BC1_UNORM);
    const std::vector<Bytes> mips = fileMips(file, 148, {8 * 8 * 8, 4 * 4 * 8, 2 * 2 * 8, 8, 8});
    for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(readMip(*record, i), mips[i]) << "mip " << i;
}

}  // namespace texture_images_gpu_test
} // namespace
