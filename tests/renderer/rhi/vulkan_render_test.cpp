/*
 * Tests the Vulkan backend on a lavapipe device by comparing what it renders, computes and records
 * with values worked out on the CPU. The Lavapipe fixture makes a fresh queue, list and fence for
 * a test on a device created once per suite; TriangleKit adds a target, a pipeline and a readback
 * buffer. A drawing test records beginDrawing, its own commands and copyOut, then submits, waits
 * and reads pixels. RecordingHook captures the barriers, render passes and copy regions for
 * inspection. The replaced global operator new counts allocations on a thread that asks for it,
 * which the steady-frame test uses to show that warmed-up frames allocate nothing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "renderer/rhi/render_report.h"
#include "tests/renderer/rhi/vulkan_test_support.h"
#include "tests/renderer/support/lavapipe_fixture.h"
#include "renderer/rhi/vulkan/vulkan_commands.h"
#include "renderer/rhi/vulkan/vulkan_interface.h"
#include "renderer/rhi/vulkan/vulkan_resources.h"

// Counts the operator-new calls of the thread that has counting switched on. The replacements
// pair malloc with free, which GCC cannot see through once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
namespace vulkan_render_test {
// The flag is per thread, so allocations made by other threads, such as driver workers, stay out
// of the count while the test thread is recording.
thread_local bool countingAllocations = false;
std::atomic<uint64_t> allocationCount{0};
}  // namespace vulkan_render_test
} // namespace

// Replacement allocation functions must stand in the global namespace, which is why the
// surrounding namespace is closed before them and reopened afterwards.
void *operator new(std::size_t size) {
    if (vulkan_render_test::countingAllocations) {
        // Relaxed order is enough, since the counter guards no other data.
        vulkan_render_test::allocationCount.fetch_add(1, std::memory_order_relaxed);
    }
    // operator new must return a non-null pointer even for size 0, whereas malloc(0) may return
    // null; hence the request for one byte.
    if (void *p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// The array form goes through the scalar one, so it is counted as well and its memory also comes
// from malloc, as the deletes below require.
void *operator new[](std::size_t size) { return operator new(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace {
namespace vulkan_render_test {

using namespace Vexel;
using vulkantest::readShader;

// Changing this is not enough to resize the target: Triangle::vertices divides by 32, half of this
// value, and the test triangle, the clear rectangles and several viewports are given for 64
// pixels.
constexpr uint32_t Size = 64;

TEST(VulkanBarrierStages, StageMasks) {
    // The barrier recording test further down expects the same literal in its stage masks, so the
    // two have to change together.
    constexpr VkPipelineStageFlags G = 0x7CE;
    constexpr VkPipelineStageFlags C = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    constexpr VkPipelineStageFlags R =
        VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
    constexpr VkPipelineStageFlags X = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    struct Case {
        RenderBarrierStages stages;
        bool raytracing;
        VkPipelineStageFlags mask;
    };
    // The ray tracing stages come with COMPUTE and need the flag: COMPUTE gives C without it and C
    // | R with it, while GRAPHICS stays at G even when it is set.
    const Case cases[] = {
        {RenderBarrierStages::NONE, true, 0},
        {RenderBarrierStages::GRAPHICS, true, G},
        {RenderBarrierStages::COMPUTE, false, C},
        {RenderBarrierStages::COMPUTE, true, C | R},
        {RenderBarrierStages::GRAPHICS_AND_COMPUTE, false, C | G},
        {RenderBarrierStages::COPY, false, X},
        {RenderBarrierStages::GRAPHICS_AND_COMPUTE | RenderBarrierStages::COPY, true, G | C | R | X},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vulkanBarrierStageMask(c.stages, c.raytracing), c.mask)
            << "stages " << uint32_t(c.stages) << " raytracing " << c.raytracing;
    }
}

// Records what the command list hands to Vulkan.
struct RecordingHook : VulkanCommandHook {
    // The image barriers are copied into a vector, so they can be examined after the recording
    // call that supplied the array has returned.
    struct Barrier {
        VkPipelineStageFlags src, dst;
        uint32_t bufferCount;
        std::vector<VkImageMemoryBarrier> images;
    };
    // One entry per hooked call, in recording order. Draws have no entry, so a test infers from
    // the render pass entries which pass a draw fell into.
    std::vector<std::string> events;
    std::vector<Barrier> barriers;
    // Holds the regions of the latest copyImage call, because they are assigned. The buffer copies
    // below are appended instead and pile up until the hook is reset.
    std::vector<VkImageCopy> imageCopies;
    std::vector<VkBufferImageCopy> bufferImageCopies;
    std::vector<VkClearRect> clearRects;

    void pipelineBarrier(VkPipelineStageFlags src, VkPipelineStageFlags dst, uint32_t bufferCount,
                         const VkBufferMemoryBarrier *, uint32_t imageCount,
                         const VkImageMemoryBarrier *images) override {
        events.push_back("barrier");
        barriers.push_back({src, dst, bufferCount, std::vector<VkImageMemoryBarrier>(images, images + imageCount)});
    }
    void beginRenderPass(const VkRenderPassBeginInfo &info) override {
        events.push_back("begin " + std::to_string(info.renderArea.extent.width) + "x" +
                         std::to_string(info.renderArea.extent.height));
    }
    void endRenderPass() override { events.push_back("end"); }
    void clearAttachments(uint32_t, const VkClearAttachment *, uint32_t rectCount, const VkClearRect *rects) override {
        events.push_back("clear");
        clearRects.assign(rects, rects + rectCount);
    }
    void copyImage(VkImage, VkImageLayout, VkImage, VkImageLayout, uint32_t count,
                   const VkImageCopy *regions) override {
        events.push_back("copyImage");
        imageCopies.assign(regions, regions + count);
    }
    void copyBufferToImage(VkBuffer, VkImage, VkImageLayout, const VkBufferImageCopy &region) override {
        events.push_back("copyBufferToImage");
        bufferImageCopies.push_back(region);
    }
    void copyImageToBuffer(VkImage, VkImageLayout, VkBuffer, const VkBufferImageCopy &region) override {
        events.push_back("copyImageToBuffer");
        bufferImageCopies.push_back(region);
    }
};

RenderTextureDesc texture2D(uint32_t width, uint32_t height, RenderFormat format, RenderTextureFlags flags,
                            uint16_t mipLevels = 1) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depthOrArraySize = 1;
    desc.mipLevels = mipLevels;
    desc.format = format;
    desc.flags = flags;
    return desc;
}

RenderBufferDesc bufferDesc(uint64_t size, RenderHeapType heap, RenderBufferFlags flags) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = heap;
    desc.flags = flags;
    return desc;
}

// Six floats without padding make 24 bytes, with the position at offset 0 and the colour at offset
// 8. The input elements in TriangleKit and the 72-byte views for three vertices depend on this
// layout.
struct Vertex {
    float x, y;
    float r, g, b, a;
};

// A triangle given in pixels of the 64x64 target; the vertices sit on the sixteenth-pixel grid so the
// rasteriser's snapping keeps them exact.
struct Triangle {
    float px[3], py[3];

    // Maps pixels to clip space with x / 32 - 1, so 0 becomes -1, 64 becomes 1 and 5.75 becomes
    // -0.8203125. The y axis gets the same treatment without a flip. Reversing emits the corners
    // as 2, 1, 0, which turns the winding round and leaves the shape alone.
    std::vector<Vertex> vertices(bool reversed) const {
        std::vector<Vertex> out;
        for (int i = 0; i < 3; ++i) {
            const int k = reversed ? 2 - i : i;
            out.push_back({px[k] / 32.0f - 1.0f, py[k] / 32.0f - 1.0f, 1.0f, 0.0f, 1.0f, 1.0f});
        }
        return out;
    }

    // The CPU coverage of a pixel centre; fails the test when a centre lies too near an edge to say.
    bool covers(uint32_t x, uint32_t y) const {
        // For each edge the sign of the cross product tells on which side the pixel centre lies.
        // For pixel 30,30 of TestTriangle the three values are about 1124, 802 and 666, all
        // positive, so it is inside.
        const double cx = x + 0.5, cy = y + 0.5;
        int positive = 0;
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3;
            const double ex = double(px[j]) - px[i], ey = double(py[j]) - py[i];
            const double e = ex * (cy - py[i]) - ey * (cx - px[i]);
            const double distance = std::fabs(e) / std::sqrt(ex * ex + ey * ey);
            // Dividing by the edge length turns the cross product into a distance in pixels.
            // Within 1/64 of an edge the rasteriser might decide differently from this code, and
            // the comparison would mean nothing.
            EXPECT_GT(distance, 1.0 / 64.0) << "pixel " << x << "," << y << " lies on an edge";
            positive += e > 0;
        }
        // Three equal signs mean inside. Accepting 0 as well as 3 makes the answer independent of
        // the winding.
        return positive == 3 || positive == 0;
    }
};

// The corners run clockwise on screen with y pointing down, which is the winding the pipeline
// keeps; the reversed order is culled.
constexpr Triangle TestTriangle = {{5.75f, 58.5f, 31.5625f}, {6.4375f, 12.3125f, 58.4375f}};

using Image = std::vector<uint32_t>; // 0xAABBGGRR per pixel, rows top down

// The R8G8B8A8 bytes are read as little-endian words, so red is the lowest byte. With channels of
// exactly 0 or 1 there is no rounding, and images can be compared for equality.
constexpr uint32_t Black = 0xFF000000u, Magenta = 0xFFFF00FFu, Green = 0xFF00FF00u;

// One device on lavapipe for the suite; the validation layer is on unless the suite turns it off.
class Lavapipe : public vulkantest::LavapipeDeviceTest {
protected:
    void SetUp() override {
        LavapipeDeviceTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the lines below would go on to use a device that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        queue_ = device().createCommandQueue(RenderCommandListType::DIRECT);
        ASSERT_TRUE(queue_->isValid());
        list_ = queue_->createCommandList(RenderCommandListType::DIRECT);
        fence_ = device().createCommandFence();
        ASSERT_TRUE(list_->isValid());
        ASSERT_TRUE(fence_->isValid());
    }

    void TearDown() override {
        // These objects were created from the device, so they are released before the base class
        // tears down.
        list_.reset();
        fence_.reset();
        queue_.reset();
        LavapipeDeviceTest::TearDown();
    }

    // The cast is unchecked and relies on the suite having created a Vulkan device; vkList() makes
    // the same assumption about the list.
    VulkanDevice &device() { return *static_cast<VulkanDevice *>(device_); }
    VulkanCommandList &vkList() { return *static_cast<VulkanCommandList *>(list_.get()); }

    // Takes list_ when no list is given. The list must have been ended. On return the GPU is done
    // with it and the fence is unsignalled again, so both can be used for the next submission.
    void submitAndWait(RenderCommandList *list = nullptr) {
        const RenderCommandList *lists[] = {list != nullptr ? list : list_.get()};
        queue_->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence_.get());
        queue_->waitForCommandFence(fence_.get());
    }

    // The data is copied before returning, so the source may go away, but the caller must keep the
    // buffer alive until the work that reads it has been waited for.
    std::unique_ptr<RenderBuffer> uploadBuffer(const void *data, uint64_t size, RenderBufferFlags flags) {
        auto buffer = device().createBuffer(bufferDesc(size, RenderHeapType::UPLOAD, flags));
        std::memcpy(buffer->map(0, nullptr), data, size);
        buffer->unmap(0, nullptr);
        return buffer;
    }

    std::unique_ptr<RenderCommandQueue> queue_;
    std::unique_ptr<RenderCommandList> list_;
    std::unique_ptr<RenderCommandFence> fence_;
};

// A 64x64 R8G8B8A8 target with its framebuffer, the colour pipeline (cull mode BACK) and a
// READBACK buffer for its pixels.
struct TriangleKit {
    // Members are destroyed in reverse order of declaration, so the pipeline goes before its
    // layout and shaders, and the framebuffer before the target it refers to. Keep that in mind
    // when moving them.
    std::unique_ptr<RenderTexture> target;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderShader> vertexShader, pixelShader;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderPipeline> pipeline;
    std::unique_ptr<RenderBuffer> readback;

    explicit TriangleKit(RenderDevice &device) {
        target = device.createTexture(texture2D(Size, Size, RenderFormat::R8G8B8A8_UNORM,
                                                RenderTextureFlags::RENDER_TARGET));
        // The framebuffer description holds a pointer to this array, so the array has to live
        // until createFramebuffer has returned.
        const RenderTexture *attachments[] = {target.get()};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        framebuffer = device.createFramebuffer(framebufferDesc);
        const std::vector<uint8_t> vs = readShader("position.vert"), fs = readShader("color.frag");
        vertexShader = device.createShader(vs.data(), vs.size(), "main", RenderShaderFormat::SPIRV);
        pixelShader = device.createShader(fs.data(), fs.size(), "main", RenderShaderFormat::SPIRV);
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.allowInputLayout = true;
        layout = device.createPipelineLayout(layoutDesc);
        static const RenderInputSlot slot = {0, sizeof(Vertex), RenderInputSlotClassification::PER_VERTEX_DATA};
        // Location 0 reads two floats at offset 0 and location 1 reads four floats at offset 8,
        // matching Vertex. The pipeline description takes pointers to these tables.
        static const RenderInputElement elements[] = {
            {"POSITION", 0, 0, RenderFormat::R32G32_FLOAT, 0, 0},
            {"COLOR", 0, 1, RenderFormat::R32G32B32A32_FLOAT, 0, 8},
        };
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.vertexShader = vertexShader.get();
        desc.pixelShader = pixelShader.get();
        desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
        desc.cullMode = RenderCullMode::BACK;
        desc.renderTargetCount = 1;
        desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        desc.depthFunction = RenderComparisonFunction::ALWAYS;
        desc.depthClipEnabled = true;
        desc.inputSlots = &slot;
        desc.inputSlotsCount = 1;
        desc.inputElements = elements;
        desc.inputElementsCount = 2;
        pipeline = device.createGraphicsPipeline(desc);
        // Four bytes per pixel and no row padding make 64 * 64 * 4 = 16384 bytes, the size that
        // pixels() copies out.
        readback = device.createBuffer(bufferDesc(Size * Size * 4, RenderHeapType::READBACK, RenderBufferFlags::NONE));
    }

    // To be checked before drawing. Shaders and layout are not asked themselves; the pipeline
    // built from them is.
    bool valid() const {
        return target->isValid() && framebuffer->isValid() && pipeline->isValid() && readback->isValid();
    }

    // Target to colour writing, framebuffer, pipeline, viewport, scissor and a clear to black.
    void beginDrawing(RenderCommandList &list) const {
        // A texture barrier closes an open render pass, so it comes before the drawing state. On a
        // reused kit it also brings the target back from the copy layout that copyOut left it in.
        const RenderTextureBarrier toColor = {target.get(), RenderTextureLayout::COLOR_WRITE};
        list.barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &toColor, 1);
        list.setFramebuffer(framebuffer.get());
        list.setPipeline(pipeline.get());
        list.setGraphicsPipelineLayout(layout.get());
        const RenderViewport viewport = {0, 0, float(Size), float(Size), 0, 1};
        list.setViewports(&viewport, 1);
        const RenderRect scissor = {0, 0, int32_t(Size), int32_t(Size)};
        list.setScissors(&scissor, 1);
        // Without rectangles the whole framebuffer is cleared, so what an earlier use of the kit
        // drew cannot leak into the next image.
        list.clearColor(0, {0, 0, 0, 1}, nullptr, 0);
    }

    // Target to copying and its pixels into the readback buffer.
    void copyOut(RenderCommandList &list) const {
        // Besides changing the layout, this barrier ends the render pass; Vulkan does not allow an
        // image to be copied to a buffer inside one.
        const RenderTextureBarrier toCopy = {target.get(), RenderTextureLayout::COPY_SOURCE};
        list.barriers(RenderBarrierStages::COPY, nullptr, 0, &toCopy, 1);
        RenderTextureCopyLocation dst;
        dst.buffer = readback.get();
        dst.type = RenderTextureCopyType::PLACED_FOOTPRINT;
        dst.placedFootprint.format = RenderFormat::R8G8B8A8_UNORM;
        dst.placedFootprint.width = Size;
        dst.placedFootprint.height = Size;
        dst.placedFootprint.depth = 1;
        // The row width is given in texels. Being equal to the image width, it leaves no gaps
        // between rows, and pixels() can copy the buffer in one piece.
        dst.placedFootprint.rowWidth = Size;
        dst.placedFootprint.offset = 0;
        RenderTextureCopyLocation src;
        src.texture = target.get();
        src.type = RenderTextureCopyType::SUBRESOURCE;
        src.subresource.index = 0;
        list.copyTextureRegion(dst, src, 0, 0, 0, nullptr);
    }

    // Meaningful after a list containing copyOut has been submitted and waited for; before that
    // the buffer does not hold the frame.
    Image pixels() const {
        Image image(Size * Size);
        std::memcpy(image.data(), readback->map(0, nullptr), image.size() * 4);
        readback->unmap(0, nullptr);
        return image;
    }
};

class VulkanRender : public Lavapipe {
protected:
    // Runs once for the suite, so its tests share one device, here with the validation layer on.
    static void SetUpTestSuite() { createDevice(true); }
};

// Draws one case after another into the same target and compares all 4096 pixels with an image
// computed on the CPU. A case that should draw nothing is expected to leave the black clear.
TEST_F(VulkanRender, TrianglesAndClearsMatchTheirCpuImages) {
    TriangleKit kit(device());
    ASSERT_TRUE(kit.valid());
    const std::vector<Vertex> clockwise = TestTriangle.vertices(false), reversed = TestTriangle.vertices(true);
    auto vertices = uploadBuffer(clockwise.data(), clockwise.size() * sizeof(Vertex), RenderBufferFlags::VERTEX);
    auto reversedVertices =
        uploadBuffer(reversed.data(), reversed.size() * sizeof(Vertex), RenderBufferFlags::VERTEX);
    // Three indices are drawn. The fourth fills the buffers up to 8 and 4 bytes, the sizes named
    // in the index buffer views below.
    const uint16_t indices16[] = {0, 1, 2, 0};
    const uint8_t indices8[] = {0, 1, 2, 0};
    auto index16 = uploadBuffer(indices16, sizeof(indices16), RenderBufferFlags::INDEX);
    auto index8 = uploadBuffer(indices8, sizeof(indices8), RenderBufferFlags::INDEX);
    const bool uint8Indices = device().indexTypeUint8Supported;

    Image triangle(Size * Size), unchanged(Size * Size, Black), rects(Size * Size, Black);
    for (uint32_t y = 0; y < Size; ++y) {
        for (uint32_t x = 0; x < Size; ++x) {
            triangle[y * Size + x] = TestTriangle.covers(x, y) ? Magenta : Black;
            // Right and bottom edges of a rectangle are exclusive: {40, 50, 64, 64} covers columns
            // 40 to 63 and rows 50 to 63.
            if ((x < 8 && y < 8) || (x >= 40 && y >= 50)) {
                rects[y * Size + x] = Green;
            }
        }
    }
    struct Case {
        const char *name;
        std::function<void(RenderCommandList &)> draw;
        const Image *expected;
    };
    const auto bind = [](RenderCommandList &list, const RenderBuffer *buffer) {
        const RenderVertexBufferView view = {RenderBufferReference(buffer), uint32_t(3 * sizeof(Vertex))};
        list.setVertexBuffers(0, &view, 1, nullptr);
    };
    const std::vector<Case> cases = {
        {"clockwise triangle", [&](RenderCommandList &l) { bind(l, vertices.get()); l.drawInstanced(3, 1, 0, 0); },
         &triangle},
        {"reversed winding is culled",
         [&](RenderCommandList &l) { bind(l, reversedVertices.get()); l.drawInstanced(3, 1, 0, 0); }, &unchanged},
        {"R16 indices",
         [&](RenderCommandList &l) {
             bind(l, vertices.get());
             const RenderIndexBufferView view = {RenderBufferReference(index16.get()), 8, RenderFormat::R16_UINT};
             l.setIndexBuffer(&view);
             l.drawIndexedInstanced(3, 1, 0, 0, 0);
         },
         &triangle},
        {"R8 indices",
         [&](RenderCommandList &l) {
             bind(l, vertices.get());
             const RenderIndexBufferView view = {RenderBufferReference(index8.get()), 4, RenderFormat::R8_UINT};
             l.setIndexBuffer(&view);
             // Without 8-bit index support the draw is left out and the image must stay black.
             // Setting the buffer is still done, because that call has to produce the report line
             // expected at the end.
             if (uint8Indices) {
                 l.drawIndexedInstanced(3, 1, 0, 0, 0);
             }
         },
         uint8Indices ? &triangle : &unchanged},
        {"two clear rectangles",
         [&](RenderCommandList &l) {
             const RenderRect two[] = {{0, 0, 8, 8}, {40, 50, 64, 64}};
             l.clearColor(0, {0, 1, 0, 1}, two, 2);
         },
         &rects},
    };
    for (const Case &c : cases) {
        list_->begin();
        kit.beginDrawing(*list_);
        c.draw(*list_);
        kit.copyOut(*list_);
        list_->end();
        submitAndWait();
        const Image image = kit.pixels();
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < Size * Size; ++i) {
            // wrong++ is evaluated for differing pixels alone, so it counts them all while the
            // message is printed for the first five. std::hex comes after the coordinates, which
            // therefore appear in decimal.
            if (image[i] != (*c.expected)[i] && wrong++ < 5) {
                ADD_FAILURE() << c.name << ": pixel " << i % Size << "," << i / Size << " is " << std::hex
                              << image[i] << " instead of " << (*c.expected)[i];
            }
        }
        EXPECT_EQ(wrong, 0u) << c.name;
    }
    if (!uint8Indices) {
        expected_ = {"8-bit indices are not supported."};
    }
}

// Runs a compute shader over part of a buffer and checks both the filled range and the values
// around it. The fill value travels as a specialisation constant and the start offset as a push
// constant, so both paths are covered by the result.
TEST_F(VulkanRender, ComputeDispatchFillsAStorageBuffer) {
    const std::vector<uint8_t> code = readShader("fill.comp");
    auto shader = device().createShader(code.data(), code.size(), "main", RenderShaderFormat::SPIRV);
    const RenderDescriptorRange storage = {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr};
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = &storage;
    setDesc.descriptorRangesCount = 1;
    // Four bytes, the size of the single uint32_t offset that is pushed before the dispatch.
    const RenderPushConstantRange push = {0, 0, 0, 4, RenderShaderStageFlags::COMPUTE};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &push;
    layoutDesc.pushConstantRangesCount = 1;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    auto layout = device().createPipelineLayout(layoutDesc);
    const RenderSpecConstant fillValue = {0, 7};
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = shader.get();
    pipelineDesc.specConstants = &fillValue;
    pipelineDesc.specConstantsCount = 1;
    auto pipeline = device().createComputePipeline(pipelineDesc);
    ASSERT_TRUE(pipeline->isValid());

    constexpr uint32_t Count = 64;
    std::vector<uint32_t> initial(Count);
    for (uint32_t i = 0; i < Count; ++i) {
        // Distinct values starting at 1000 cannot be mistaken for the fill value 7, and a shifted
        // or misplaced copy shows up as well.
        initial[i] = 1000 + i;
    }
    // The storage buffer lives in the DEFAULT heap and is not mapped here. Its contents arrive
    // through this upload buffer and leave through the readback buffer.
    auto upload = uploadBuffer(initial.data(), Count * 4, RenderBufferFlags::NONE);
    auto values = device().createBuffer(bufferDesc(Count * 4, RenderHeapType::DEFAULT, RenderBufferFlags::STORAGE));
    auto readback = device().createBuffer(bufferDesc(Count * 4, RenderHeapType::READBACK, RenderBufferFlags::NONE));
    auto set = device().createDescriptorSet(setDesc);
    const RenderBufferStructuredView view = {4, 0};
    set->setBuffer(0, values.get(), Count * 4, &view, nullptr);

    list_->begin();
    list_->copyBuffer(values.get(), upload.get());
    RenderBufferBarrier barrier = {values.get(), RenderBufferAccessBits::WRITE};
    // Makes the initial copy finish before the shader touches the buffer. Without it the copy
    // could overwrite values that the dispatch has already filled.
    list_->barriers(RenderBarrierStages::COMPUTE, &barrier, 1, nullptr, 0);
    list_->setPipeline(pipeline.get());
    list_->setComputePipelineLayout(layout.get());
    const uint32_t offset = 5;
    list_->setComputePushConstants(0, &offset);
    list_->setComputeDescriptorSet(set.get(), 0);
    list_->dispatch(20, 1, 1);
    // The same barrier description serves again with COPY stages, so that the readback copy sees
    // what the shader wrote.
    list_->barriers(RenderBarrierStages::COPY, &barrier, 1, nullptr, 0);
    list_->copyBufferRegion(RenderBufferReference(readback.get()), RenderBufferReference(values.get()), Count * 4);
    list_->end();
    submitAndWait();

    const uint32_t *out = static_cast<const uint32_t *>(readback->map(0, nullptr));
    for (uint32_t i = 0; i < Count; ++i) {
        // Offset 5 and 20 groups fill entries 5 to 24. Entry 4 must still be 1004 and entry 25
        // still 1025.
        EXPECT_EQ(out[i], i >= 5 && i < 25 ? 7u : 1000 + i) << "value " << i;
    }
    readback->unmap(0, nullptr);
}

// Looks at the recorded commands instead of pixels, first for render pass handling and barrier
// state, then for the regions of image and buffer copies.
TEST_F(VulkanRender, BarriersRenderPassesAndCopyRegionsAsRecorded) {
    TriangleKit kit(device());
    ASSERT_TRUE(kit.valid());
    RecordingHook hook;
    vkList().hook = &hook;
    const std::vector<Vertex> clockwise = TestTriangle.vertices(false);
    auto vertices = uploadBuffer(clockwise.data(), clockwise.size() * sizeof(Vertex), RenderBufferFlags::VERTEX);
    const RenderVertexBufferView view = {RenderBufferReference(vertices.get()), uint32_t(3 * sizeof(Vertex))};
    const VkImage target = static_cast<VulkanTexture *>(kit.target.get())->vk;

    // Barrier state and stage masks; an empty barrier call leaves the pass open, a texture closes it.
    list_->begin();
    kit.beginDrawing(*list_);
    list_->setVertexBuffers(0, &view, 1, nullptr);
    list_->drawInstanced(3, 1, 0, 0);
    // Carries neither buffers nor textures, so it must add no event: the expected list has no
    // "end" between the first two draws.
    list_->barriers(RenderBarrierStages::COMPUTE, nullptr, 0, nullptr, 0);
    list_->drawInstanced(3, 1, 0, 0);
    // Setting the framebuffer again, even the same one, ends the pass and starts another, which
    // gives the "end" and second "begin 64x64" in the middle of the list.
    list_->setFramebuffer(kit.framebuffer.get());
    list_->drawInstanced(3, 1, 0, 0);
    const RenderTextureBarrier toRead = {kit.target.get(), RenderTextureLayout::SHADER_READ};
    list_->barriers(RenderBarrierStages::COMPUTE, nullptr, 0, &toRead, 1);
    list_->end();
    submitAndWait();
    EXPECT_EQ(hook.events, (std::vector<std::string>{"barrier", "begin 64x64", "clear", "end", "begin 64x64", "end",
                                                     "barrier"}));
    ASSERT_EQ(hook.barriers.size(), 2u);
    // The ray tracing bits belong to the compute mask on devices that have the capability, so the
    // expectation follows the device.
    const VkPipelineStageFlags rt = device().capabilities.raytracing
                                        ? VkPipelineStageFlags(VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR |
                                                               VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR)
                                        : 0;
    struct Expected {
        VkPipelineStageFlags src, dst;
        VkImageLayout oldLayout, newLayout;
    };
    // The texture remembers its last stages and layout. The first barrier starts from UNDEFINED
    // with no earlier stages, leaving TOP_OF_PIPE alone as source; the second takes its source
    // stages and old layout from what the first one set. TOP_OF_PIPE is added to the source and
    // BOTTOM_OF_PIPE to the destination.
    const Expected expected[] = {
        {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0x7CE | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
         VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL},
        {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | 0x7CE,
         VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | rt | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
         VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
    };
    for (size_t i = 0; i < 2; ++i) {
        const RecordingHook::Barrier &b = hook.barriers[i];
        EXPECT_EQ(b.src, expected[i].src) << "barrier " << i;
        EXPECT_EQ(b.dst, expected[i].dst) << "barrier " << i;
        EXPECT_EQ(b.bufferCount, 0u);
        // Has to be fatal, because the lines below index the first element.
        ASSERT_EQ(b.images.size(), 1u);
        EXPECT_EQ(b.images[0].image, target);
        EXPECT_EQ(b.images[0].oldLayout, expected[i].oldLayout) << "barrier " << i;
        EXPECT_EQ(b.images[0].newLayout, expected[i].newLayout) << "barrier " << i;
        EXPECT_EQ(b.images[0].srcAccessMask, VkAccessFlags(VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT));
        EXPECT_EQ(b.images[0].subresourceRange.aspectMask, VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT));
    }
    ASSERT_EQ(hook.clearRects.size(), 1u); // no rectangles: the whole framebuffer
    EXPECT_EQ(hook.clearRects[0].rect.extent.width, Size);
    EXPECT_EQ(hook.clearRects[0].rect.extent.height, Size);
    EXPECT_EQ(hook.clearRects[0].layerCount, 1u);

    // Copy regions: every level of a mip chain, and block rounding of a BC1 footprint.
    hook = RecordingHook();
    const RenderTextureFlags none = RenderTextureFlags::NONE;
    auto mipSource = device().createTexture(texture2D(256, 128, RenderFormat::R8G8B8A8_UNORM, none, 3));
    auto mipDest = device().createTexture(texture2D(256, 128, RenderFormat::R8G8B8A8_UNORM, none, 3));
    // BC1 stores blocks of 4x4 texels in 8 bytes. A 10x6 image therefore takes 3x2 blocks, or 48
    // bytes, well within the 256-byte buffer below.
    auto bc1 = device().createTexture(texture2D(10, 6, RenderFormat::BC1_UNORM, none));
    auto blocks = device().createBuffer(bufferDesc(256, RenderHeapType::UPLOAD, RenderBufferFlags::NONE));
    ASSERT_TRUE(bc1->isValid());
    list_->begin();
    const RenderTextureBarrier toCopy[] = {{mipSource.get(), RenderTextureLayout::COPY_SOURCE},
                                           {mipDest.get(), RenderTextureLayout::COPY_DEST},
                                           {bc1.get(), RenderTextureLayout::COPY_DEST}};
    list_->barriers(RenderBarrierStages::COPY, nullptr, 0, toCopy, 3);
    list_->copyTexture(mipDest.get(), mipSource.get());
    RenderTextureCopyLocation dst, src;
    dst.texture = bc1.get();
    dst.type = RenderTextureCopyType::SUBRESOURCE;
    dst.subresource.index = 0;
    src.buffer = blocks.get();
    src.type = RenderTextureCopyType::PLACED_FOOTPRINT;
    src.placedFootprint.format = RenderFormat::BC1_UNORM;
    src.placedFootprint.width = 10;
    src.placedFootprint.height = 6;
    src.placedFootprint.depth = 1;
    src.placedFootprint.rowWidth = 10;
    src.placedFootprint.offset = 0;
    list_->copyTextureRegion(dst, src, 0, 0, 0, nullptr);
    list_->end();
    submitAndWait();
    // imageCopies keeps a single call's regions, so three entries mean that copyTexture handed
    // over the whole mip chain at once.
    ASSERT_EQ(hook.imageCopies.size(), 3u);
    const uint32_t sizes[3][2] = {{256, 128}, {128, 64}, {64, 32}};
    for (uint32_t level = 0; level < 3; ++level) {
        const VkImageCopy &c = hook.imageCopies[level];
        EXPECT_EQ(c.srcSubresource.mipLevel, level);
        EXPECT_EQ(c.dstSubresource.mipLevel, level);
        EXPECT_EQ(c.extent.width, sizes[level][0]) << "level " << level;
        EXPECT_EQ(c.extent.height, sizes[level][1]) << "level " << level;
        EXPECT_EQ(c.extent.depth, 1u);
    }
    ASSERT_EQ(hook.bufferImageCopies.size(), 1u);
    const VkBufferImageCopy &b = hook.bufferImageCopies[0];
    // Row length and height in the buffer are rounded up to whole blocks, 10 to 12 and 6 to 8,
    // while the image extent keeps the real 10x6 size.
    EXPECT_EQ(b.bufferRowLength, 12u);
    EXPECT_EQ(b.bufferImageHeight, 8u);
    EXPECT_EQ(b.imageExtent.width, 10u);
    EXPECT_EQ(b.imageExtent.height, 6u);
    // The list belongs to the fixture and outlives the local hook, so the pointer is taken back
    // before the hook goes out of scope.
    vkList().hook = nullptr;
}

TEST_F(VulkanRender, OneFenceForTenSubmissionsAndASemaphoreBetweenQueues) {
    const VkFence fence = static_cast<VulkanCommandFence *>(fence_.get())->vk;
    for (int i = 0; i < 10; ++i) {
        list_->begin();
        list_->end();
        submitAndWait();
        // Waiting must also reset the fence. Vulkan requires an unsignalled fence at submission,
        // so the next round could not pass this one again otherwise.
        EXPECT_EQ(vkGetFenceStatus(device().vk, fence), VK_NOT_READY) << "submission " << i;
    }

    // The second queue copies what the first one wrote, after the first one's semaphore.
    auto other = device().createCommandQueue(RenderCommandListType::DIRECT);
    auto otherList = other->createCommandList(RenderCommandListType::DIRECT);
    auto semaphore = device().createCommandSemaphore();
    ASSERT_TRUE(semaphore->isValid());
    const uint32_t pattern[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    auto upload = uploadBuffer(pattern, sizeof(pattern), RenderBufferFlags::NONE);
    auto middle = device().createBuffer(bufferDesc(16, RenderHeapType::DEFAULT, RenderBufferFlags::NONE));
    auto readback = device().createBuffer(bufferDesc(16, RenderHeapType::READBACK, RenderBufferFlags::NONE));
    list_->begin();
    list_->copyBuffer(middle.get(), upload.get());
    list_->end();
    otherList->begin();
    // Neither list records a barrier for the middle buffer; the semaphore between the two
    // submissions is what orders the write before this read.
    otherList->copyBuffer(readback.get(), middle.get());
    otherList->end();
    RenderCommandSemaphore *semaphores[] = {semaphore.get()};
    const RenderCommandList *first[] = {list_.get()};
    const RenderCommandList *second[] = {otherList.get()};
    // No fence is needed here. The second submission waits for the semaphore that this one
    // signals, so its fence cannot signal before this copy is done.
    queue_->executeCommandLists(first, 1, nullptr, 0, semaphores, 1, nullptr);
    other->executeCommandLists(second, 1, semaphores, 1, nullptr, 0, fence_.get());
    other->waitForCommandFence(fence_.get());
    EXPECT_EQ(std::memcmp(readback->map(0, nullptr), pattern, sizeof(pattern)), 0);
    readback->unmap(0, nullptr);
    EXPECT_EQ(static_cast<VulkanCommandQueue *>(other.get())->queue,
              static_cast<VulkanCommandQueue *>(queue_.get())->queue); // lavapipe's single queue
}

// Without the validation layer, whose own allocations would count.
class VulkanSteadyFrames : public Lavapipe {
protected:
    static void SetUpTestSuite() { createDevice(false); }
};

// Records the same frame ten times and counts allocations from the second one on. The first may
// allocate, since containers grow to their working size there.
TEST_F(VulkanSteadyFrames, RecordingAndSubmittingAllocateNothingAfterWarmUp) {
    TriangleKit kit(device());
    ASSERT_TRUE(kit.valid());
    const std::vector<Vertex> clockwise = TestTriangle.vertices(false);
    auto vertices = uploadBuffer(clockwise.data(), clockwise.size() * sizeof(Vertex), RenderBufferFlags::VERTEX);
    // 72 bytes are three vertices of 24. Both views use the same buffer; the second is there to
    // make the list handle more than one binding.
    const RenderVertexBufferView views[2] = {{RenderBufferReference(vertices.get()), 72},
                                             {RenderBufferReference(vertices.get()), 72}};
    const RenderViewport viewports[2] = {{0, 0, 64, 64, 0, 1}, {0, 0, 32, 32, 0, 1}};
    const RenderRect rects[2] = {{0, 0, 8, 8}, {8, 8, 16, 16}};
    uint64_t counted = 0;
    for (int frame = 1; frame <= 10; ++frame) {
        const uint64_t before = allocationCount.load();
        // The flag goes up before begin() and down after the wait, so recording, submitting and
        // waiting are counted for frames 2 to 10.
        countingAllocations = frame >= 2;
        list_->begin();
        kit.beginDrawing(*list_);
        // Going from two viewports and scissors to one exercises changing counts. The last calls
        // restore the full 64x64 area, so the triangle is not cut off by the small rectangles.
        list_->setViewports(viewports, 2);
        list_->setScissors(rects, 2);
        list_->setViewports(viewports, 1);
        const RenderRect whole = {0, 0, int32_t(Size), int32_t(Size)};
        list_->setScissors(&whole, 1);
        list_->setVertexBuffers(0, views, 2, nullptr);
        // Recorded before the draw, so the triangle lies on top; the rectangles end at pixel 16
        // and do not reach pixel 30,30.
        list_->clearColor(0, {0, 1, 0, 1}, rects, 2);
        list_->drawInstanced(3, 1, 0, 0);
        kit.copyOut(*list_);
        list_->end();
        submitAndWait();
        countingAllocations = false;
        if (frame >= 2) {
            counted += allocationCount.load() - before;
        }
    }
    EXPECT_EQ(counted, 0u);
    // Confirms that the counted frames really drew something. covers(30, 30) is true, so entry 30
    // * 64 + 30 = 1950 is read. Were it false, entry 0 would be read, which lies in a green
    // rectangle and would fail the test.
    EXPECT_EQ(kit.pixels()[TestTriangle.covers(30, 30) ? 30 * Size + 30 : 0], Magenta);
}

}  // namespace vulkan_render_test
} // namespace
