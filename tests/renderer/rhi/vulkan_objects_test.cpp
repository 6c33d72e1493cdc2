/*
 * Tests the Vulkan back end in two layers. The VulkanTables tests call translation functions and
 * planners that just fill structs, so they run without a device. The VulkanObjects tests create
 * real buffers, textures, samplers, pools, framebuffers, descriptor sets and pipelines on one
 * software device shared by the suite, and finish with four threads doing so at once. Both
 * fixtures compare the reported lines with expected_ after each test, and the object fixture also
 * checks that memory allocations are gone, so objects must be released before the test body
 * returns.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "renderer/rhi/render_report.h"
#include "tests/renderer/rhi/vulkan_test_support.h"
#include "tests/renderer/support/lavapipe_fixture.h"
#include "renderer/rhi/vulkan/vulkan_interface.h"
#include "renderer/rhi/vulkan/vulkan_pipelines.h"
#include "renderer/rhi/vulkan/vulkan_resources.h"
#include "renderer/rhi/vulkan/vulkan_translate.h"

namespace {
namespace vulkan_objects_test {

using namespace Vexel;
using vulkantest::ReportedLines;
using vulkantest::readShader;

// Translation tables and state builders: no device needed.
class VulkanTables : public testing::Test {
protected:
    void SetUp() override { lines_.install(); }
    // The tests of this fixture leave expected_ empty, so one reported line fails them. The
    // planners have to turn bad input down through their return values, without a message.
    void TearDown() override { EXPECT_EQ(lines_.take(), expected_); }
    ReportedLines lines_;
    std::vector<std::string> expected_;
};

TEST_F(VulkanTables, FormatsLayoutsAndUsages) {
    // The mapping is not one to one: codes 19 and 20 both become R8G8B8A8_UNORM. Code 0 and code
    // 74, one past the last BC7 code tested here, must fall back to VK_FORMAT_UNDEFINED instead of
    // reading past a table.
    const std::pair<uint32_t, VkFormat> formats[] = {
        {24, VK_FORMAT_B8G8R8A8_UNORM}, {32, VK_FORMAT_D32_SFLOAT},     {43, VK_FORMAT_D16_UNORM},
        {19, VK_FORMAT_R8G8B8A8_UNORM}, {20, VK_FORMAT_R8G8B8A8_UNORM}, {17, VK_FORMAT_R32G32_UINT},
        {0, VK_FORMAT_UNDEFINED},       {31, VK_FORMAT_R32_SFLOAT},     {41, VK_FORMAT_R16_SFLOAT},
        {44, VK_FORMAT_R16_UNORM},      {53, VK_FORMAT_BC1_RGBA_UNORM_BLOCK}, {55, VK_FORMAT_BC1_RGBA_SRGB_BLOCK},
        {70, VK_FORMAT_BC6H_SFLOAT_BLOCK}, {73, VK_FORMAT_BC7_SRGB_BLOCK}, {74, VK_FORMAT_UNDEFINED},
    };
    for (auto [code, format] : formats) {
        EXPECT_EQ(toVk(RenderFormat(code)), format) << "format code " << code;
    }
    EXPECT_EQ(toVk(RenderTextureLayout::RESOLVE_SOURCE), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    EXPECT_EQ(toVk(RenderTextureLayout::DEPTH_READ), VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    // A layout value outside the enum maps to UNDEFINED, like an unknown format.
    EXPECT_EQ(toVk(RenderTextureLayout(42)), VK_IMAGE_LAYOUT_UNDEFINED);
    // This is the enum's maximum, not a usable image type. Zero would be wrong for an unknown
    // dimension, because Vulkan reads 0 as a 1-D image.
    EXPECT_EQ(uint32_t(toImageType(RenderTextureDimension::UNKNOWN)), 0x7FFFFFFFu);
    EXPECT_EQ(toVk(RenderComparisonFunction::LESS_EQUAL), VK_COMPARE_OP_LESS_OR_EQUAL);
    // The extra bit 0x100 has no translation and is dropped; the known bits beside it still come
    // through.
    EXPECT_EQ(toVk(RenderShaderStageFlags::PIXEL | RenderShaderStageFlags::COMPUTE | RenderShaderStageFlags(0x100)),
              VkShaderStageFlags(VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT));

    struct BufferCase {
        RenderBufferFlags flags;
        RenderHeapType heap;
        VkBufferUsageFlags usage;
    };
    // The heap type decides the transfer bits, whatever the buffer flags are: DEFAULT gets both,
    // UPLOAD can be copied from, READBACK can be copied to, and UNKNOWN gets neither.
    constexpr VkBufferUsageFlags SRC = VK_BUFFER_USAGE_TRANSFER_SRC_BIT, DST = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    // FORMATTED alone gives a uniform texel buffer; together with STORAGE it gives a storage texel
    // buffer too. UNORDERED_ACCESS adds no usage bit in the third case. Scratch memory for
    // acceleration structures becomes a storage buffer whose device address can be taken.
    const BufferCase buffers[] = {
        {RenderBufferFlags::STORAGE | RenderBufferFlags::FORMATTED, RenderHeapType::DEFAULT,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT |
             VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT | SRC | DST},
        {RenderBufferFlags::FORMATTED, RenderHeapType::UPLOAD, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | SRC},
        {RenderBufferFlags::CONSTANT | RenderBufferFlags::UNORDERED_ACCESS, RenderHeapType::READBACK,
         VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | DST},
        {RenderBufferFlags::VERTEX | RenderBufferFlags::INDEX, RenderHeapType::UNKNOWN,
         VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT},
        {RenderBufferFlags::ACCELERATION_STRUCTURE_SCRATCH, RenderHeapType::DEFAULT,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | SRC | DST},
    };
    for (const BufferCase &c : buffers) {
        EXPECT_EQ(vulkanBufferUsage(c.flags, c.heap), c.usage) << "flags " << uint32_t(c.flags);
    }
    // Transfer in both directions and sampling are present although neither flag asks for them.
    // UNORDERED_ACCESS does not bring VK_IMAGE_USAGE_STORAGE_BIT; the object tests below use the
    // STORAGE flag for storage images.
    EXPECT_EQ(vulkanImageUsage(RenderTextureFlags::RENDER_TARGET | RenderTextureFlags::UNORDERED_ACCESS),
              VkImageUsageFlags(VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT));
}

// Fills create-info structs and creates no image, so the description may combine settings freely.
// The same desc is changed step by step, and fields not touched again, such as the four samples,
// carry over to the later checks.
TEST_F(VulkanTables, ImageDescriptions) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = 64;
    desc.height = 32;
    desc.depthOrArraySize = 1;
    desc.mipLevels = 3;
    desc.format = RenderFormat::D32_FLOAT;
    desc.flags = RenderTextureFlags::DEPTH_TARGET;
    desc.multisampling.sampleCount = 4;
    desc.multisampling.sampleLocationsEnabled = true;
    VkImageCreateInfo info;
    ASSERT_TRUE(vulkanImageCreateInfo(desc, info));
    EXPECT_EQ(info.flags, VkImageCreateFlags(VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT));
    EXPECT_EQ(info.samples, VK_SAMPLE_COUNT_4_BIT);
    EXPECT_EQ(info.mipLevels, 3u);
    EXPECT_EQ(info.tiling, VK_IMAGE_TILING_OPTIMAL);
    // Sample locations are still enabled here and just the target kind has changed, so the cleared
    // flags show that the compatibility bit depends on a depth target.
    desc.flags = RenderTextureFlags::RENDER_TARGET;
    ASSERT_TRUE(vulkanImageCreateInfo(desc, info));
    EXPECT_EQ(info.flags, 0u);

    // Depth belongs to 3-D textures; 1-D and 2-D ones with more than one layer are not made.
    struct Case {
        RenderTextureDimension dimension;
        uint16_t depth;
        bool made;
        uint32_t extentDepth;
    };
    // A size of 8 is real depth for a 3-D texture, while 6 on a 2-D texture means six layers and
    // is refused. A size of 0 is raised to 1, since Vulkan does not accept an extent of zero.
    const Case cases[] = {
        {RenderTextureDimension::TEXTURE_3D, 8, true, 8},
        {RenderTextureDimension::TEXTURE_2D, 0, true, 1},
        {RenderTextureDimension::TEXTURE_1D, 1, true, 1},
        {RenderTextureDimension::TEXTURE_2D, 6, false, 0},
    };
    // Row-major arrangement must turn into linear tiling, which the loop checks for each image
    // that is made.
    desc.textureArrangement = RenderTextureArrangement::ROW_MAJOR;
    for (const Case &c : cases) {
        desc.dimension = c.dimension;
        desc.depthOrArraySize = c.depth;
        EXPECT_EQ(vulkanImageCreateInfo(desc, info), c.made);
        // After a refusal the contents of info mean nothing to the caller, so they are checked
        // only on success.
        if (c.made) {
            EXPECT_EQ(info.extent.depth, c.extentDepth);
            EXPECT_EQ(info.arrayLayers, 1u);
            EXPECT_EQ(info.tiling, VK_IMAGE_TILING_LINEAR);
        }
    }
}

// A set addresses its descriptors by one flat index that runs through the ranges in order. With 1
// constant buffer and 4 textures the total is 5 and the textures start at flat index 1. The pool
// sizes add up the same counts by descriptor type.
TEST_F(VulkanTables, DescriptorSetPlans) {
    // Each range gives its type, its number of descriptors, its binding and, for samplers, an
    // optional array of immutable ones.
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 4, 1, nullptr},
    };
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 2;
    VulkanDescriptorSetLayoutPlan plan = planVulkanDescriptorSetLayout(desc, false);
    EXPECT_EQ(plan.descriptorCount, 5u);
    EXPECT_EQ(plan.poolSizes, (std::map<VkDescriptorType, uint32_t>{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1},
                                                                    {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 4}}));
    ASSERT_EQ(plan.ranges.size(), 2u);
    EXPECT_EQ(plan.ranges[1].firstIndex, 1u); // so flat index 3 is element 2 of binding 1
    EXPECT_EQ(plan.bindings[1].binding, 1u);
    EXPECT_EQ(plan.bindings[1].stageFlags, VkShaderStageFlags(VK_SHADER_STAGE_ALL));
    EXPECT_TRUE(plan.bindingFlags.empty());

    // A boundless last range with descriptor indexing: the range's count bounds a variable count.
    const RenderDescriptorRange boundless[] = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 4096, 1, nullptr},
    };
    desc.descriptorRanges = boundless;
    desc.lastRangeIsBoundless = true;
    // size is the requested boundlessRangeSize and indexing tells whether descriptor indexing is
    // available. held is what the pool must supply, layoutCount is the count written into the set
    // layout, and variableCount is the count passed at allocation, with 0 for a fixed binding.
    struct Case {
        uint32_t size;
        bool indexing;
        uint32_t held, layoutCount, variableCount;
        bool placeholders;
    };
    // With indexing the layout keeps the upper bound of 4096 and the request becomes the variable
    // count, so 1024 holds 1024. Without it the binding is fixed at the requested size, 60 here,
    // and its slots are to be filled with placeholders. In both modes a request of 0 still holds
    // one descriptor.
    const Case cases[] = {
        {0, true, 1, 4096, 1, false},
        {1024, true, 1024, 4096, 1024, false},
        {60, false, 60, 60, 0, true},
        {0, false, 1, 1, 0, true},
    };
    for (const Case &c : cases) {
        desc.boundlessRangeSize = c.size;
        plan = planVulkanDescriptorSetLayout(desc, c.indexing);
        EXPECT_EQ(plan.poolSizes[VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE], c.held) << c.size;
        // The extra 1 is the constant buffer of the first range.
        EXPECT_EQ(plan.descriptorCount, 1 + c.held) << c.size;
        EXPECT_EQ(plan.bindings[1].descriptorCount, c.layoutCount) << c.size;
        EXPECT_EQ(plan.variableDescriptorCount, c.variableCount) << c.size;
        EXPECT_EQ(plan.fillWithPlaceholders, c.placeholders) << c.size;
        if (c.indexing) {
            // 12 is 4 | 8, Vulkan's bits for a partially bound binding and for a variable
            // descriptor count. Partial binding lets unused slots stay unwritten, which is why
            // these cases need no placeholders. Vulkan allows a variable count on the last binding
            // alone, so the first entry is 0.
            EXPECT_EQ(plan.bindingFlags, (std::vector<VkDescriptorBindingFlags>{0, 12}));
        } else {
            EXPECT_TRUE(plan.bindingFlags.empty());
        }
    }
}

// Builds the pipeline state twice from one desc, first with three targets and custom sample
// locations, then with no target and the locations off, and checks what each setting turns into.
// No pipeline is created.
TEST_F(VulkanTables, GraphicsPipelineState) {
    const float range[2] = {0.0f, 0.9375f};
    RenderGraphicsPipelineDesc desc;
    desc.renderTargetCount = 3;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_FAN;
    desc.multisampling.sampleCount = 2;
    desc.multisampling.sampleLocationsEnabled = true;
    // Locations are given in sixteenths of a pixel from its center, so a coordinate v becomes (v +
    // 8) / 16: -8 gives 0, 7 gives 0.9375, 0 gives 0.5 and -1 gives 0.4375.
    desc.multisampling.sampleLocations[0] = {-8, 7};
    desc.multisampling.sampleLocations[1] = {0, -1};
    desc.multisampling.sampleLocations[2] = {5, 5}; // past the sample count: not used
    const RenderSpecConstant constants[] = {{3, 30}, {7, 70}};
    desc.specConstants = constants;
    desc.specConstantsCount = 2;
    {
        VulkanGraphicsPipelineState state(desc, range);
        // One viewport and one scissor for each render target, three here, the same as the number
        // of blend attachments.
        EXPECT_EQ(state.viewport.viewportCount, 3u);
        EXPECT_EQ(state.viewport.scissorCount, 3u);
        EXPECT_EQ(state.colorBlend.attachmentCount, 3u);
        EXPECT_EQ(state.inputAssembly.topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN);
        ASSERT_EQ(state.sampleLocations.size(), 2u);
        EXPECT_FLOAT_EQ(state.sampleLocations[0].x, 0.0f);
        EXPECT_FLOAT_EQ(state.sampleLocations[0].y, 0.9375f);
        EXPECT_FLOAT_EQ(state.sampleLocations[1].x, 0.5f);
        EXPECT_FLOAT_EQ(state.sampleLocations[1].y, 0.4375f);
        // The state points into itself here, so a copied or moved object would still refer to the
        // old one. It has to stay in place while Vulkan reads it.
        EXPECT_EQ(state.multisample.pNext, &state.sampleLocationsState);
        EXPECT_EQ(state.sampleLocationsState.sampleLocationsInfo.sampleLocationsPerPixel, VK_SAMPLE_COUNT_2_BIT);
        EXPECT_EQ(state.specialization.info.mapEntryCount, 2u);
        EXPECT_EQ(state.specialization.entries[1].constantID, 7u);
        // The values are packed as 32-bit words, so entry 1 starts at byte 4. The ids 3 and 7 need
        // not be consecutive, because each entry carries its own id and offset.
        EXPECT_EQ(state.specialization.entries[1].offset, 4u);
        EXPECT_EQ(state.specialization.data, (std::vector<uint32_t>{30, 70}));
        EXPECT_EQ(state.dynamic.dynamicStateCount, 2u);
        EXPECT_EQ(state.dynamicStates[0], VK_DYNAMIC_STATE_VIEWPORT);
    }
    // The first state has already gone out of scope, so changing the shared desc cannot affect it.
    desc.renderTargetCount = 0;
    desc.multisampling.sampleLocationsEnabled = false;
    desc.depthClipEnabled = true;
    VulkanGraphicsPipelineState state(desc, range);
    EXPECT_EQ(state.viewport.viewportCount, 1u); // Vulkan forbids none
    EXPECT_EQ(state.colorBlend.attachmentCount, 0u);
    EXPECT_EQ(state.multisample.pNext, nullptr);
    // Vulkan has the opposite switch: asking for clipping means that clamping is off.
    EXPECT_FALSE(state.rasterization.depthClampEnable);
}

// The real loader, pinned to Mesa's software driver, with the validation layer on; one device
// for the whole suite.
class VulkanObjects : public vulkantest::LavapipeDeviceTest {
protected:
    // The base class finishes first, then the allocator is asked what is left. The device serves
    // the whole suite, so an object that outlived its test would show up here as an extra
    // allocation. The placeholder is the one exception, and it exists only once some test has
    // needed it.
    void TearDown() override {
        LavapipeDeviceTest::TearDown();
        // Everything the test made is gone again (the placeholder texture stays with the device).
        const VulkanAllocatorStatistics stats = device().allocator->statistics();
        EXPECT_EQ(stats.allocationCount, device().placeholderTexture != nullptr ? 1u : 0u);
    }

    VulkanDevice &device() { return *static_cast<VulkanDevice *>(device_); }

    // A single-sampled 2-D description with one layer and one mip level. Tests change the returned
    // copy where they need a volume, more mips or another arrangement.
    static RenderTextureDesc texture2D(uint32_t width, uint32_t height, RenderFormat format,
                                       RenderTextureFlags flags = RenderTextureFlags::NONE) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = width;
        desc.height = height;
        desc.depthOrArraySize = 1;
        desc.mipLevels = 1;
        desc.format = format;
        desc.flags = flags;
        return desc;
    }

    static RenderBufferDesc bufferDesc(uint64_t size, RenderHeapType heap, RenderBufferFlags flags) {
        RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = heap;
        desc.flags = flags;
        return desc;
    }

    // Uses a different address mode on each axis, so one sampler covers three translations and a
    // mix-up of the axes is not hidden by equal values.
    static RenderSamplerDesc linearSampler() {
        RenderSamplerDesc desc;
        desc.minFilter = RenderFilter::LINEAR;
        desc.magFilter = RenderFilter::LINEAR;
        desc.mipmapMode = RenderMipmapMode::LINEAR;
        desc.addressU = RenderTextureAddressMode::WRAP;
        desc.addressV = RenderTextureAddressMode::MIRROR;
        desc.addressW = RenderTextureAddressMode::CLAMP;
        desc.maxAnisotropy = 1;
        desc.comparisonFunc = RenderComparisonFunction::NEVER;
        desc.borderColor = RenderBorderColor::OPAQUE_BLACK;
        desc.maxLOD = 16.0f;
        return desc;
    }
};

// Goes through the three heap types first, then through the special ways of getting a buffer:
// formatted views, committed memory and a pool.
TEST_F(VulkanObjects, BuffersMapTheirWholeAllocation) {
    const RenderBufferDesc descs[] = {
        bufferDesc(256, RenderHeapType::DEFAULT, RenderBufferFlags::CONSTANT | RenderBufferFlags::VERTEX),
        bufferDesc(4096, RenderHeapType::UPLOAD, RenderBufferFlags::STORAGE | RenderBufferFlags::FORMATTED),
        bufferDesc(1024, RenderHeapType::READBACK, RenderBufferFlags::NONE),
    };
    for (const RenderBufferDesc &desc : descs) {
        std::unique_ptr<RenderBuffer> buffer = device().createBuffer(desc);
        ASSERT_TRUE(buffer->isValid());
        auto *vulkanBuffer = static_cast<VulkanBuffer *>(buffer.get());
        EXPECT_EQ(vulkanBuffer->pool, nullptr);
        // The allocator may round a request up, so the allocation can be larger than the buffer.
        // The memset below stays within desc.size.
        EXPECT_GE(vulkanBuffer->allocationInfo.size, desc.size);
        auto *data = static_cast<uint8_t *>(buffer->map(0, nullptr));
        ASSERT_NE(data, nullptr); // lavapipe's one memory type is host-visible
        std::memset(data, 0xAB, desc.size);
        const RenderRange range = {16, 32};
        // The mapped pointer is the start of the buffer, not offset by 16. A caller who passes a
        // range still has to add the offset itself.
        EXPECT_EQ(buffer->map(0, &range), data); // the range is not used
        // The buffer was mapped twice, so it is unmapped twice; each map needs its own unmap
        // before the buffer is destroyed.
        buffer->unmap(0, &range);
        buffer->unmap(0, nullptr);
        buffer->setName("ignored");
    }

    // Formatted views, a committed buffer, and a buffer made through a pool.
    std::unique_ptr<RenderBuffer> texels =
        device().createBuffer(bufferDesc(1024, RenderHeapType::DEFAULT, RenderBufferFlags::STORAGE | RenderBufferFlags::FORMATTED));
    std::unique_ptr<RenderBufferFormattedView> view = texels->createBufferFormattedView(RenderFormat::R32_UINT);
    EXPECT_TRUE(view->isValid());
    RenderBufferDesc committed = bufferDesc(512, RenderHeapType::DEFAULT, RenderBufferFlags::INDEX);
    committed.committed = true;
    // Read after the earlier buffers were made, so the difference of one below belongs to the
    // committed buffer: committed means memory of its own rather than a share of a block.
    const uint32_t dedicatedBefore = device().allocator->statistics().dedicatedAllocationCount;
    std::unique_ptr<RenderBuffer> own = device().createBuffer(committed);
    EXPECT_TRUE(own->isValid());
    EXPECT_EQ(device().allocator->statistics().dedicatedAllocationCount, dedicatedBefore + 1);

    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    // Declared ahead of the buffer taken from it. Locals are destroyed in reverse order, so the
    // buffer gives its memory back before the pool goes away.
    std::unique_ptr<RenderPool> pool = device().createPool(poolDesc);
    ASSERT_TRUE(pool->isValid());
    std::unique_ptr<RenderBuffer> pooled = pool->createBuffer(bufferDesc(4096, RenderHeapType::UPLOAD, RenderBufferFlags::NONE));
    EXPECT_EQ(static_cast<VulkanBuffer *>(pooled.get())->pool, pool.get());
    EXPECT_NE(pooled->map(0, nullptr), nullptr);
    pooled->unmap(0, nullptr);
}

// Creates a texture for each listed format code and checks the view that comes with it, then
// covers explicit views, other shapes and a refused array.
TEST_F(VulkanObjects, TexturesOfTheRenderersFormatsWithDefaultViews) {
    const uint32_t codes[] = {2, 11, 16, 20, 24, 32, 33, 34, 45, 50, 54};
    for (uint32_t code : codes) {
        const RenderFormat format = RenderFormat(code);
        // D32_FLOAT is the one depth format in the list. It needs the depth target flag, and its
        // view must select the depth aspect, while the other formats select color.
        const bool depth = format == RenderFormat::D32_FLOAT;
        std::unique_ptr<RenderTexture> texture =
            device().createTexture(texture2D(64, 32, format, depth ? RenderTextureFlags::DEPTH_TARGET : RenderTextureFlags::NONE));
        ASSERT_TRUE(texture->isValid()) << "format code " << code;
        const auto *vulkanTexture = static_cast<const VulkanTexture *>(texture.get());
        EXPECT_NE(vulkanTexture->imageView, VK_NULL_HANDLE) << "format code " << code;
        EXPECT_EQ(vulkanTexture->format, toVk(format));
        EXPECT_EQ(vulkanTexture->imageSubresourceRange.aspectMask,
                  VkImageAspectFlags(depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT));
        // A new image has no known contents or layout yet, so its tracked layout starts as
        // UNKNOWN.
        EXPECT_EQ(vulkanTexture->textureLayout, RenderTextureLayout::UNKNOWN);
        EXPECT_TRUE(vulkanTexture->ownsImage);
    }

    // Views with swizzles and one mip level, a 3-D texture, a linear one, a storage target.
    RenderTextureDesc mipped = texture2D(64, 64, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET);
    mipped.mipLevels = 4;
    std::unique_ptr<RenderTexture> texture = device().createTexture(mipped);
    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
    viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    viewDesc.mipLevels = 1;
    // Slice 2 of a 64 x 64 texture with four levels is the 16 x 16 level. The view covers that
    // level alone, with red and blue swapped and alpha read as one.
    viewDesc.mipSlice = 2;
    viewDesc.componentMapping = {RenderSwizzle::B, RenderSwizzle::G, RenderSwizzle::R, RenderSwizzle::ONE};
    std::unique_ptr<RenderTextureView> view = texture->createTextureView(viewDesc);
    EXPECT_TRUE(view->isValid());

    RenderTextureDesc volume = texture2D(16, 16, RenderFormat::R16G16B16A16_FLOAT);
    // For a 3-D texture the shared depthOrArraySize field is the depth, so 8 is accepted here,
    // whereas 6 on the 2-D texture below is refused.
    volume.dimension = RenderTextureDimension::TEXTURE_3D;
    volume.depthOrArraySize = 8;
    EXPECT_TRUE(device().createTexture(volume)->isValid());
    RenderTextureDesc linear = texture2D(16, 16, RenderFormat::R8G8B8A8_UNORM);
    linear.textureArrangement = RenderTextureArrangement::ROW_MAJOR;
    EXPECT_TRUE(device().createTexture(linear)->isValid());
    RenderTextureDesc committed = texture2D(16, 16, RenderFormat::R32_FLOAT, RenderTextureFlags::STORAGE);
    committed.committed = true;
    EXPECT_TRUE(device().createTexture(committed)->isValid());

    // Arrays are refused with a message and no image.
    RenderTextureDesc array = texture2D(16, 16, RenderFormat::R8G8B8A8_UNORM);
    array.depthOrArraySize = 6;
    // A failed creation still returns an object, not null, so callers have to ask isValid. The
    // object has no view either.
    std::unique_ptr<RenderTexture> refused = device().createTexture(array);
    EXPECT_FALSE(refused->isValid());
    EXPECT_EQ(static_cast<VulkanTexture *>(refused.get())->imageView, VK_NULL_HANDLE);
    expected_ = {"Texture arrays are not supported."};
}

// The second sampler changes filters, two address modes, the border color and the LOD bias and
// turns comparison on. The third axis keeps CLAMP and the LOD range stays as linearSampler set it.
TEST_F(VulkanObjects, SamplersOfEveryMode) {
    RenderSamplerDesc desc = linearSampler();
    EXPECT_TRUE(device().createSampler(desc)->isValid());
    desc.minFilter = RenderFilter::NEAREST;
    desc.magFilter = RenderFilter::NEAREST;
    desc.mipmapMode = RenderMipmapMode::NEAREST;
    desc.addressU = RenderTextureAddressMode::BORDER;
    desc.addressV = RenderTextureAddressMode::BORDER; // MIRROR_ONCE needs a feature the device leaves off
    desc.comparisonEnabled = true;
    desc.comparisonFunc = RenderComparisonFunction::GREATER_EQUAL;
    desc.borderColor = RenderBorderColor::OPAQUE_WHITE;
    desc.mipLODBias = -0.5f;
    EXPECT_TRUE(device().createSampler(desc)->isValid());
}

// Counts blocks around a pool's lifetime, then fills a pool of limited size to see how it reports
// exhaustion.
TEST_F(VulkanObjects, PoolsHoldTexturesUpToTheirBlockLimit) {
    const uint32_t blocksBefore = device().allocator->statistics().blockCount;
    RenderPoolDesc desc;
    desc.heapType = RenderHeapType::DEFAULT;
    // The pool reserves its minimum number of blocks when it is created, so the count rises by 2
    // before it holds a single texture.
    desc.minBlockCount = 2;
    {
        std::unique_ptr<RenderPool> pool = device().createPool(desc);
        ASSERT_TRUE(pool->isValid());
        EXPECT_EQ(device().allocator->statistics().blockCount, blocksBefore + 2);
        // Each texture needs about 16 KiB (64 x 64 x 4 bytes), so both fit into one block: the
        // same device memory at different offsets. They are declared after the pool and so are
        // destroyed before it.
        std::unique_ptr<RenderTexture> a = pool->createTexture(texture2D(64, 64, RenderFormat::R8G8B8A8_UNORM));
        std::unique_ptr<RenderTexture> b = pool->createTexture(texture2D(64, 64, RenderFormat::R8G8B8A8_UNORM));
        const auto *first = static_cast<const VulkanTexture *>(a.get());
        const auto *second = static_cast<const VulkanTexture *>(b.get());
        EXPECT_EQ(first->pool, pool.get());
        EXPECT_EQ(first->allocationInfo.deviceMemory, second->allocationInfo.deviceMemory);
        EXPECT_NE(first->allocationInfo.offset, second->allocationInfo.offset);
    }
    // The pool went out of scope with its textures, and its reserved blocks must be gone as well.
    EXPECT_EQ(device().allocator->statistics().blockCount, blocksBefore);

    // One block of 64 MiB holds one 40 MiB texture, not two.
    desc.minBlockCount = 1;
    desc.maxBlockCount = 1;
    desc.useLinearAlgorithm = true;
    std::unique_ptr<RenderPool> pool = device().createPool(desc);
    // 4096 x 2560 pixels at 4 bytes are 41,943,040 bytes, which is 40 MiB. The second one would
    // bring the total to 80 MiB, and maxBlockCount forbids another block.
    std::unique_ptr<RenderTexture> first = pool->createTexture(texture2D(4096, 2560, RenderFormat::R8G8B8A8_UNORM));
    EXPECT_TRUE(first->isValid());
    std::unique_ptr<RenderTexture> second = pool->createTexture(texture2D(4096, 2560, RenderFormat::R8G8B8A8_UNORM));
    EXPECT_FALSE(second->isValid());
    // VK_ERROR_OUT_OF_DEVICE_MEMORY is -2, printed as the unsigned value 0xFFFFFFFE. The second
    // texture object exists but is invalid.
    expected_ = {"vmaCreateImage failed with error code 0xFFFFFFFE."};
}

// Creates two framebuffers on the device and checks the plans behind them, that is the attachment
// list, the operations and the layouts. The textures are declared first, so they outlive the
// framebuffers that refer to them.
TEST_F(VulkanObjects, FramebuffersAndTheirRenderPasses) {
    std::unique_ptr<RenderTexture> color =
        device().createTexture(texture2D(128, 64, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET));
    std::unique_ptr<RenderTexture> color2 =
        device().createTexture(texture2D(128, 64, RenderFormat::R16G16B16A16_FLOAT, RenderTextureFlags::RENDER_TARGET));
    std::unique_ptr<RenderTexture> depth =
        device().createTexture(texture2D(128, 64, RenderFormat::D32_FLOAT, RenderTextureFlags::DEPTH_TARGET));
    // Its size differs from the other textures, so the width and height read back below can come
    // from this attachment alone.
    std::unique_ptr<RenderTexture> smallDepth =
        device().createTexture(texture2D(96, 48, RenderFormat::D32_FLOAT, RenderTextureFlags::DEPTH_TARGET));
    const RenderTexture *colors[] = {color.get(), color2.get()};

    RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    desc.colorAttachmentsCount = 2;
    desc.depthAttachment = depth.get();
    std::unique_ptr<RenderFramebuffer> both = device().createFramebuffer(desc);
    ASSERT_TRUE(both->isValid());
    EXPECT_EQ(both->getWidth(), 128u);
    EXPECT_EQ(both->getHeight(), 64u);

    // Only a read-only depth attachment: its size, and its load and store operations.
    RenderFramebufferDesc depthOnly;
    depthOnly.depthAttachment = smallDepth.get();
    depthOnly.depthAttachmentReadOnly = true;
    std::unique_ptr<RenderFramebuffer> readOnly = device().createFramebuffer(depthOnly);
    ASSERT_TRUE(readOnly->isValid());
    EXPECT_EQ(readOnly->getWidth(), 96u);
    EXPECT_EQ(readOnly->getHeight(), 48u);
    // The plan is built without calling the device, so both settings can be tried whatever the
    // driver supports. For a read-only depth attachment the flag swaps load and store for the NONE
    // operations, and the layout stays read-only either way.
    for (bool loadStoreNone : {false, true}) {
        const VulkanFramebufferPlan plan = planVulkanFramebuffer(depthOnly, loadStoreNone);
        ASSERT_EQ(plan.attachments.size(), 1u);
        const VkAttachmentDescription &attachment = plan.attachments[0];
        EXPECT_EQ(attachment.loadOp, loadStoreNone ? VK_ATTACHMENT_LOAD_OP_NONE_EXT : VK_ATTACHMENT_LOAD_OP_LOAD);
        EXPECT_EQ(attachment.storeOp, loadStoreNone ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE);
        EXPECT_EQ(attachment.stencilLoadOp, attachment.loadOp);
        EXPECT_EQ(attachment.initialLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
        EXPECT_EQ(plan.depthReference.layout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
        EXPECT_TRUE(plan.colorReferences.empty());
    }
    // A writable depth attachment loads and stores whatever the device has.
    const VulkanFramebufferPlan writable = planVulkanFramebuffer(desc, true);
    // Attachments are listed with the colors first and depth last. With two colors, depth is
    // attachment 2.
    EXPECT_EQ(writable.attachments[2].loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
    EXPECT_EQ(writable.depthReference.attachment, 2u);
    EXPECT_EQ(writable.colorReferences[1].layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
}

// Builds a set with a range of each kind used below, writes through the flat index, and then
// checks the buffer ranges those writes would bind. The 13 descriptors take flat indices 0 to 12:
// textures are 1 to 4, the plain sampler 5, the immutable samplers 6 and 7, and the rest 8 to 12.
TEST_F(VulkanObjects, DescriptorSetsOfEveryType) {
    std::unique_ptr<RenderSampler> sampler = device().createSampler(linearSampler());
    const RenderSampler *immutable[] = {sampler.get(), sampler.get()};
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 4, 1, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 1, 2, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 2, 3, immutable},
        {RenderDescriptorRangeType::FORMATTED_BUFFER, 1, 4, nullptr},
        {RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER, 1, 5, nullptr},
        {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 6, nullptr},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 7, nullptr},
        {RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER, 1, 8, nullptr},
    };
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = uint32_t(std::size(ranges));
    std::unique_ptr<RenderDescriptorSet> set = device().createDescriptorSet(desc);
    ASSERT_TRUE(set->isValid());
    const auto *vulkanSet = static_cast<const VulkanDescriptorSet *>(set.get());
    uint32_t binding = 0, element = 0;
    VkDescriptorType type;
    // Flat index 3 lies in the texture range, which starts at 1, so it is element 3 - 1 = 2 of
    // binding 1.
    ASSERT_TRUE(vulkanSet->locate(3, binding, element, type));
    EXPECT_EQ(binding, 1u);
    EXPECT_EQ(element, 2u);
    EXPECT_EQ(type, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);

    std::unique_ptr<RenderBuffer> constants =
        device().createBuffer(bufferDesc(256, RenderHeapType::UPLOAD, RenderBufferFlags::CONSTANT));
    std::unique_ptr<RenderBuffer> storage = device().createBuffer(
        bufferDesc(1024, RenderHeapType::DEFAULT, RenderBufferFlags::STORAGE | RenderBufferFlags::FORMATTED));
    std::unique_ptr<RenderBufferFormattedView> uniformTexels = storage->createBufferFormattedView(RenderFormat::R32_FLOAT);
    std::unique_ptr<RenderBufferFormattedView> storageTexels = storage->createBufferFormattedView(RenderFormat::R32_UINT);
    std::unique_ptr<RenderTexture> texture = device().createTexture(texture2D(8, 8, RenderFormat::R8G8B8A8_UNORM));
    std::unique_ptr<RenderTexture> image =
        device().createTexture(texture2D(8, 8, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::STORAGE));
    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
    viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    viewDesc.mipLevels = 1;
    std::unique_ptr<RenderTextureView> view = texture->createTextureView(viewDesc);

    set->setBuffer(0, constants.get(), 0, nullptr, nullptr);
    for (uint32_t i = 1; i <= 4; ++i) {
        // Index 2 is written with an explicit view and the others with none, so both paths are
        // taken.
        set->setTexture(i, texture.get(), RenderTextureLayout::SHADER_READ, i == 2 ? view.get() : nullptr);
    }
    // Indices 6 and 7 are skipped on purpose: they belong to immutable samplers, which are part of
    // the set layout in Vulkan and are not written.
    set->setSampler(5, sampler.get());
    set->setBuffer(8, storage.get(), 0, nullptr, uniformTexels.get());
    set->setBuffer(9, storage.get(), 0, nullptr, storageTexels.get());
    set->setTexture(10, image.get(), RenderTextureLayout::GENERAL, nullptr);
    // The two numbers multiply to a byte offset of 64.
    const RenderBufferStructuredView structured = {16, 4};
    set->setBuffer(11, storage.get(), 128, &structured, nullptr);
    set->setBuffer(12, storage.get(), 0, nullptr, nullptr);
    set->setTexture(1, nullptr, RenderTextureLayout::SHADER_READ, nullptr); // nothing written
    // The set holds 13 descriptors, so 12 is the last valid index. Index 13 is reported and
    // nothing is bound.
    set->setBuffer(13, constants.get(), 0, nullptr, nullptr);
    expected_ = {"Descriptor index 13 is outside the set."};

    // The ranges the buffer writes bind.
    struct Case {
        uint64_t size;
        const RenderBufferStructuredView *structured;
        const RenderBufferFormattedView *formatted;
        VkDeviceSize offset, range;
    };
    // The buffer has 1024 bytes. A size of 0 means the rest of the buffer, so with the structured
    // offset of 64 the range is 1024 - 64 = 960, while an explicit 128 is kept. When a formatted
    // view is given as well, the structured offset is ignored and the whole buffer is described.
    const Case cases[] = {
        {0, nullptr, nullptr, 0, 1024},
        {128, &structured, nullptr, 64, 128},
        {0, &structured, nullptr, 64, 960},
        {0, &structured, uniformTexels.get(), 0, 1024},
    };
    for (const Case &c : cases) {
        const VkDescriptorBufferInfo info = vulkanDescriptorBufferInfo(storage.get(), c.size, c.structured, c.formatted);
        EXPECT_EQ(info.buffer, static_cast<VulkanBuffer *>(storage.get())->vk);
        EXPECT_EQ(info.offset, c.offset);
        EXPECT_EQ(info.range, c.range);
    }
}

// Follows the path taken without descriptor indexing: a fixed binding, cut to the requested size,
// whose unused slots get a small shared texture.
TEST_F(VulkanObjects, BoundlessTexturesWithoutDescriptorIndexingAreFilledWithThePlaceholder) {
    // The rest of the test depends on this. With descriptor indexing the layout would keep the
    // range's own count of 16384 and have binding flags.
    ASSERT_FALSE(device().getCapabilities().descriptorIndexing);
    const RenderDescriptorRange range = {RenderDescriptorRangeType::TEXTURE, 16384, 0, nullptr};
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = &range;
    desc.descriptorRangesCount = 1;
    desc.lastRangeIsBoundless = true;
    desc.boundlessRangeSize = 60;
    std::unique_ptr<RenderDescriptorSet> set = device().createDescriptorSet(desc);
    ASSERT_TRUE(set->isValid());
    const auto *vulkanSet = static_cast<const VulkanDescriptorSet *>(set.get());
    EXPECT_EQ(vulkanSet->setLayout->plan.bindings[0].descriptorCount, 60u);
    EXPECT_TRUE(vulkanSet->setLayout->plan.bindingFlags.empty());
    // Not compared with null beforehand, because the device is shared and an earlier test may have
    // created the placeholder already.
    ASSERT_NE(device().placeholderTexture, nullptr);
    const auto *placeholder = static_cast<const VulkanTexture *>(device().placeholderTexture.get());
    // The placeholder sits in descriptors that a shader may read, so it must already be in the
    // layout for shader reads.
    EXPECT_EQ(placeholder->textureLayout, RenderTextureLayout::SHADER_READ);
    EXPECT_EQ(placeholder->desc.width, 1u);

    std::unique_ptr<RenderTexture> texture = device().createTexture(texture2D(4, 4, RenderFormat::R8G8B8A8_UNORM));
    // 59 is the last of the 60 slots and replaces a placeholder without a message; 60 is the first
    // index outside the set.
    set->setTexture(59, texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    set->setTexture(60, texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    expected_ = {"Descriptor index 60 is outside the set."};

    // A second set reuses the one placeholder; a pipeline layout takes the same fixed binding.
    std::unique_ptr<RenderDescriptorSet> again = device().createDescriptorSet(desc);
    EXPECT_EQ(static_cast<const VulkanTexture *>(device().placeholderTexture.get()), placeholder);
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = &desc;
    layoutDesc.descriptorSetDescsCount = 1;
    std::unique_ptr<RenderPipelineLayout> layout = device().createPipelineLayout(layoutDesc);
    ASSERT_TRUE(layout->isValid());
    // Vulkan requires the set and the pipeline layout to agree on the set layout. The layout must
    // therefore cut the binding to 60 too, not keep 16384.
    EXPECT_EQ(static_cast<VulkanPipelineLayout *>(layout.get())->descriptorSetLayouts[0]->plan.bindings[0].descriptorCount,
              60u);
}

// Everything a pipeline needs, made from the compiled test shaders.
struct PipelineKit {
    // The pipeline methods pass raw pointers to these objects, so the kit has to stay alive while
    // a desc made by it is in use.
    std::unique_ptr<RenderShader> compute, vertex, textured, targets3;
    std::unique_ptr<RenderPipelineLayout> computeLayout, graphicsLayout, emptyLayout;

    // Creates four shaders and three pipeline layouts. The descs and range arrays are locals that
    // end with the constructor, so the created objects must not keep pointers into them.
    explicit PipelineKit(RenderDevice &device) {
        const std::vector<uint8_t> fill = readShader("fill.comp"), position = readShader("position.vert"),
                                   pixel = readShader("textured.frag"), three = readShader("targets3.frag");
        compute = device.createShader(fill.data(), fill.size(), "main", RenderShaderFormat::SPIRV);
        // The vertex shader passes no entry point name while the others say main. The pipeline
        // test below checks that this still ends up as main.
        vertex = device.createShader(position.data(), position.size(), nullptr, RenderShaderFormat::SPIRV);
        textured = device.createShader(pixel.data(), pixel.size(), "main", RenderShaderFormat::SPIRV);
        targets3 = device.createShader(three.data(), three.size(), "main", RenderShaderFormat::SPIRV);

        const RenderDescriptorRange storage = {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr};
        RenderDescriptorSetDesc computeSet;
        computeSet.descriptorRanges = &storage;
        computeSet.descriptorRangesCount = 1;
        const RenderPushConstantRange push = {0, 0, 0, 4, RenderShaderStageFlags::COMPUTE};
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.pushConstantRanges = &push;
        layoutDesc.pushConstantRangesCount = 1;
        layoutDesc.descriptorSetDescs = &computeSet;
        layoutDesc.descriptorSetDescsCount = 1;
        computeLayout = device.createPipelineLayout(layoutDesc);

        const RenderDescriptorRange graphicsRanges[] = {
            {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
            {RenderDescriptorRangeType::TEXTURE, 4, 1, nullptr},
            {RenderDescriptorRangeType::SAMPLER, 1, 2, nullptr},
        };
        // Set 0 uses all three ranges; set 1 reuses the same array but takes just the first one,
        // the constant buffer.
        RenderDescriptorSetDesc graphicsSets[2];
        graphicsSets[0].descriptorRanges = graphicsRanges;
        graphicsSets[0].descriptorRangesCount = 3;
        graphicsSets[1].descriptorRanges = graphicsRanges;
        graphicsSets[1].descriptorRangesCount = 1;
        // The vertex stage owns bytes 0 to 15 and the pixel stage bytes 16 to 31, so the two
        // ranges do not overlap.
        const RenderPushConstantRange graphicsPush[] = {{0, 0, 0, 16, RenderShaderStageFlags::VERTEX},
                                                        {1, 0, 16, 16, RenderShaderStageFlags::PIXEL}};
        // layoutDesc is reused from the compute layout. The pointers and counts set there are all
        // replaced, so nothing of the compute set carries over.
        layoutDesc.pushConstantRanges = graphicsPush;
        layoutDesc.pushConstantRangesCount = 2;
        layoutDesc.descriptorSetDescs = graphicsSets;
        layoutDesc.descriptorSetDescsCount = 2;
        layoutDesc.allowInputLayout = true;
        graphicsLayout = device.createPipelineLayout(layoutDesc);
        emptyLayout = device.createPipelineLayout(RenderPipelineLayoutDesc());
    }

    // Covers the shaders and layouts alone. Pipelines are made on request and have to be checked
    // by the caller.
    bool valid() const {
        return compute->isValid() && vertex->isValid() && textured->isValid() && targets3->isValid() &&
               computeLayout->isValid() && graphicsLayout->isValid() && emptyLayout->isValid();
    }

    std::unique_ptr<RenderPipeline> computePipeline(RenderDevice &device) const {
        // Sets constant id 0 to 7. Both this and the desc are locals, which is enough because they
        // are needed just for the duration of the create call.
        const RenderSpecConstant constant = {0, 7};
        RenderComputePipelineDesc desc;
        desc.pipelineLayout = computeLayout.get();
        desc.computeShader = compute.get();
        desc.specConstants = &constant;
        desc.specConstantsCount = 1;
        return device.createComputePipeline(desc);
    }

    // vertex + textured pixel shader into one colour target and a depth target; vertex + three
    // targets; or a vertex shader alone into depth only.
    RenderGraphicsPipelineDesc graphicsDesc(int variant) const {
        // The stride of 24 is a position of two floats (8 bytes) followed by a color of four
        // floats (16 bytes), which is why the color starts at offset 8.
        static const RenderInputSlot slot = {0, 24, RenderInputSlotClassification::PER_VERTEX_DATA};
        static const RenderInputElement elements[] = {
            {"POSITION", 0, 0, RenderFormat::R32G32_FLOAT, 0, 0},
            {"COLOR", 0, 1, RenderFormat::R32G32B32A32_FLOAT, 0, 8},
        };
        // Specialization constants travel as raw 32-bit words, so the float is passed by its bit
        // pattern; a plain conversion would store the integer 2.
        static const RenderSpecConstant constants[] = {{0, std::bit_cast<uint32_t>(2.0f)}, {1, 3}};
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = graphicsLayout.get();
        desc.vertexShader = vertex.get();
        desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
        desc.cullMode = RenderCullMode::BACK;
        desc.depthFunction = RenderComparisonFunction::LESS;
        desc.depthClipEnabled = true;
        desc.inputSlots = &slot;
        desc.inputSlotsCount = 1;
        desc.inputElements = elements;
        desc.inputElementsCount = 2;
        desc.specConstants = constants;
        desc.specConstantsCount = 2;
        if (variant == 0) {
            desc.pixelShader = textured.get();
            desc.renderTargetCount = 1;
            desc.renderTargetFormat[0] = RenderFormat::B8G8R8A8_UNORM;
            desc.renderTargetBlend[0] = {true,
                                         RenderBlend::SRC_ALPHA,
                                         RenderBlend::INV_SRC_ALPHA,
                                         RenderBlendOperation::ADD,
                                         RenderBlend::ONE,
                                         RenderBlend::ZERO,
                                         RenderBlendOperation::MAX,
                                         0xF};
            desc.depthTargetFormat = RenderFormat::D32_FLOAT;
            desc.depthEnabled = true;
            desc.depthWriteEnabled = true;
        } else if (variant == 1) {
            // This variant replaces the layout chosen above with the empty one, which has no sets
            // and no push constants.
            desc.pipelineLayout = emptyLayout.get();
            desc.pixelShader = targets3.get();
            desc.renderTargetCount = 3;
            desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
            desc.renderTargetFormat[1] = RenderFormat::R16G16B16A16_FLOAT;
            desc.renderTargetFormat[2] = RenderFormat::R32G32B32A32_FLOAT;
            desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_STRIP;
            desc.logicOpEnabled = false;
        } else {
            // No pixel shader and no render target are set here, which leaves the vertex stage
            // alone.
            desc.depthTargetFormat = RenderFormat::D16_UNORM;
            desc.depthEnabled = true;
            desc.depthWriteEnabled = true;
            desc.depthFunction = RenderComparisonFunction::GREATER_EQUAL;
            desc.depthClipEnabled = false;
        }
        return desc;
    }

    std::unique_ptr<RenderPipeline> graphicsPipeline(RenderDevice &device, int variant) const {
        return device.createGraphicsPipeline(graphicsDesc(variant));
    }
};

// Checks the kit's objects first, then the state built for each variant, and last the real
// pipelines. An error in the translation thus shows up with its field before a driver call is
// involved.
TEST_F(VulkanObjects, ComputeAndGraphicsPipelinesFromCompiledShaders) {
    PipelineKit kit(device());
    ASSERT_TRUE(kit.valid());
    // The missing name is stored as an empty string, and the default is filled in later, when the
    // stages are built.
    EXPECT_EQ(static_cast<VulkanShader *>(kit.vertex.get())->entryPointName, "");
    EXPECT_EQ(static_cast<VulkanShader *>(kit.compute.get())->format, RenderShaderFormat::SPIRV);
    EXPECT_EQ(static_cast<VulkanPipelineLayout *>(kit.graphicsLayout.get())->pushConstantRanges[1].stageFlags,
              VkShaderStageFlags(VK_SHADER_STAGE_FRAGMENT_BIT));

    std::unique_ptr<RenderPipeline> compute = kit.computePipeline(device());
    ASSERT_TRUE(compute->isValid());
    EXPECT_EQ(static_cast<VulkanPipeline *>(compute.get())->type, VulkanPipeline::Type::Compute);
    // A name that no shader has still yields index 0, so getProgram does not tell the caller
    // whether the name exists.
    EXPECT_EQ(compute->getProgram("anything").programIndex, 0u);
    // Stages in the order vertex, pixel; only those given.
    const float range[2] = {0.0f, 0.9375f};
    struct StageCase {
        int variant;
        std::vector<VkShaderStageFlagBits> stages;
        uint32_t viewports;
    };
    const StageCase stageCases[] = {
        {0, {VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT}, 1},
        {1, {VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT}, 3},
        {2, {VK_SHADER_STAGE_VERTEX_BIT}, 1},
    };
    for (const StageCase &c : stageCases) {
        // The desc is a temporary that is gone after this statement. What is read below must
        // therefore be held by the state itself or belong to the kit or its static arrays.
        VulkanGraphicsPipelineState state(kit.graphicsDesc(c.variant), range);
        std::vector<VkShaderStageFlagBits> stages;
        for (const VkPipelineShaderStageCreateInfo &stage : state.stages) {
            stages.push_back(stage.stage);
            EXPECT_STREQ(stage.pName, "main");
            // The stages share one specialization block, so both see the same constants.
            EXPECT_EQ(stage.pSpecializationInfo, &state.specialization.info);
        }
        EXPECT_EQ(stages, c.stages) << "variant " << c.variant;
        // The count follows the render targets, three for variant 1; the depth-only variant has
        // none and still gets one viewport.
        EXPECT_EQ(state.viewport.viewportCount, c.viewports) << "variant " << c.variant;
    }
    VulkanGraphicsPipelineState state(kit.graphicsDesc(0), range);
    ASSERT_EQ(state.vertexAttributes.size(), 2u);
    // The location is the second element's own number, not its byte position; the offset of 8 is
    // checked separately.
    EXPECT_EQ(state.vertexAttributes[1].location, 1u);
    EXPECT_EQ(state.vertexAttributes[1].format, VK_FORMAT_R32G32B32A32_SFLOAT);
    EXPECT_EQ(state.vertexAttributes[1].offset, 8u);
    EXPECT_EQ(state.vertexBindings[0].stride, 24u);
    EXPECT_EQ(state.blendAttachments[0].alphaBlendOp, VK_BLEND_OP_MAX);
    EXPECT_EQ(state.blendAttachments[0].dstColorBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(state.depthFormat, VK_FORMAT_D32_SFLOAT);
    EXPECT_EQ(state.colorFormats, (std::vector<VkFormat>{VK_FORMAT_B8G8R8A8_UNORM}));

    for (int variant = 0; variant < 3; ++variant) {
        std::unique_ptr<RenderPipeline> graphics = kit.graphicsPipeline(device(), variant);
        ASSERT_TRUE(graphics->isValid()) << "variant " << variant;
        const auto *pipeline = static_cast<const VulkanGraphicsPipeline *>(graphics.get());
        EXPECT_EQ(pipeline->type, VulkanPipeline::Type::Graphics);
        // The pipeline brings a render pass of its own, made from the target formats in the desc,
        // since no framebuffer is passed in.
        EXPECT_NE(pipeline->renderPass, VK_NULL_HANDLE);
        EXPECT_EQ(graphics->getProgram("main").programIndex, 0u);
    }
}

// These two helpers return raw Vulkan handles instead of wrapped objects, so the caller owns them
// and must destroy each one. That is also why renderPass is destroyed before the variable is used
// again.
TEST_F(VulkanObjects, InspectorRenderPassAndDescriptorPool) {
    const VkFormat surface = VK_FORMAT_B8G8R8A8_UNORM;
    // VK_FORMAT_UNDEFINED as the depth format means a pass without a depth attachment. The second
    // call covers the other form, with two colors, depth and four samples.
    VkRenderPass renderPass = createVulkanRenderPass(&device(), &surface, 1, VK_FORMAT_UNDEFINED, VK_SAMPLE_COUNT_1_BIT);
    ASSERT_NE(renderPass, VK_NULL_HANDLE);
    vkDestroyRenderPass(device().vk, renderPass, nullptr);
    const VkFormat colors[] = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16G16B16A16_SFLOAT};
    renderPass = createVulkanRenderPass(&device(), colors, 2, VK_FORMAT_D32_SFLOAT, VK_SAMPLE_COUNT_4_BIT);
    ASSERT_NE(renderPass, VK_NULL_HANDLE);
    vkDestroyRenderPass(device().vk, renderPass, nullptr);

    VkDescriptorPool pool =
        createVulkanDescriptorPool(&device(), {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}});
    ASSERT_NE(pool, VK_NULL_HANDLE);
    vkDestroyDescriptorPool(device().vk, pool, nullptr);
}

// Four threads create objects of each kind on the shared device, two rounds each. Locking faults
// in the allocator, the pools or the shared placeholder can show up as invalid objects, validation
// messages or leftover allocations in TearDown.
TEST_F(VulkanObjects, EveryKindFromFourThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Counted atomically, because the threads add to it at the same time; the single check comes
    // after the joins.
    std::atomic<int> invalid = 0;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, since the loop goes on changing it while the threads run. The
        // rest is captured by reference, which holds because the threads are joined before these
        // locals end.
        threads.emplace_back([&, t] {
            auto check = [&](bool valid) { invalid += valid ? 0 : 1; };
            for (int round = 0; round < 2; ++round) {
                // Each thread has its own kit and objects; what they share is the device and the
                // fixture behind it.
                PipelineKit kit(device()); // shaders and pipeline layouts
                check(kit.valid());
                std::unique_ptr<RenderBuffer> buffer = device().createBuffer(
                    bufferDesc(4096 * (t + 1), RenderHeapType::UPLOAD, RenderBufferFlags::CONSTANT | RenderBufferFlags::FORMATTED));
                check(buffer->isValid() && buffer->map(0, nullptr) != nullptr);
                buffer->unmap(0, nullptr);
                check(buffer->createBufferFormattedView(RenderFormat::R32_FLOAT)->isValid());
                std::unique_ptr<RenderTexture> color = device().createTexture(
                    texture2D(32, 32, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET));
                std::unique_ptr<RenderTexture> depth = device().createTexture(
                    texture2D(32, 32, RenderFormat::D32_FLOAT, RenderTextureFlags::DEPTH_TARGET));
                const RenderTexture *colors[] = {color.get()};
                RenderFramebufferDesc framebufferDesc;
                framebufferDesc.colorAttachments = colors;
                framebufferDesc.colorAttachmentsCount = 1;
                framebufferDesc.depthAttachment = depth.get();
                // The framebuffer is a temporary that is destroyed at the end of this statement,
                // while both attachments are still alive.
                check(device().createFramebuffer(framebufferDesc)->isValid());
                std::unique_ptr<RenderSampler> sampler = device().createSampler(linearSampler());
                const RenderDescriptorRange ranges[] = {
                    {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
                    {RenderDescriptorRangeType::TEXTURE, 8, 1, nullptr},
                };
                RenderDescriptorSetDesc setDesc;
                setDesc.descriptorRanges = ranges;
                setDesc.descriptorRangesCount = 2;
                setDesc.lastRangeIsBoundless = true;
                // The range itself says 8 textures, but without descriptor indexing the requested
                // size of 16 sets the binding. Textures then take flat indices 1 to 16, so index
                // 16 below is the last valid one.
                setDesc.boundlessRangeSize = 16;
                // Sets of this kind need the placeholder, so several threads may ask for it at the
                // same moment. TearDown accepts one remaining allocation, so a second placeholder
                // that stayed alive would fail the test.
                std::unique_ptr<RenderDescriptorSet> set = device().createDescriptorSet(setDesc);
                check(set->isValid());
                set->setBuffer(0, buffer.get(), 256, nullptr, nullptr);
                set->setTexture(16, color.get(), RenderTextureLayout::SHADER_READ, nullptr);
                RenderPoolDesc poolDesc;
                poolDesc.heapType = RenderHeapType::DEFAULT;
                std::unique_ptr<RenderPool> pool = device().createPool(poolDesc);
                // The texture is a temporary and returns its memory before the pool, a local of
                // this round, is destroyed.
                check(pool->createTexture(texture2D(16, 16, RenderFormat::R16_UINT))->isValid());
                RenderTextureViewDesc viewDesc;
                viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
                viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
                viewDesc.mipLevels = 1;
                check(color->createTextureView(viewDesc)->isValid());
                const VkFormat surface = VK_FORMAT_B8G8R8A8_UNORM;
                VkRenderPass renderPass =
                    createVulkanRenderPass(&device(), &surface, 1, VK_FORMAT_UNDEFINED, VK_SAMPLE_COUNT_1_BIT);
                check(renderPass != VK_NULL_HANDLE);
                vkDestroyRenderPass(device().vk, renderPass, nullptr);
                check(kit.computePipeline(device())->isValid());
                // Spreads the variants over threads and rounds: thread 0 builds 0 and 1, thread 2
                // builds 2 and 0, so different kinds of pipeline are created side by side.
                check(kit.graphicsPipeline(device(), (t + round) % 3)->isValid());
            }
        });
    }
    // All threads must be finished before the count is read and before TearDown looks at the
    // allocations, as running threads would still hold objects.
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(invalid.load(), 0);
}

}  // namespace vulkan_objects_test
} // namespace
