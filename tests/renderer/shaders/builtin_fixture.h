/*
 * Carries a shader test from host data to a checked result: bytes go up through mapped or staging
 * buffers, a compute dispatch or a full-screen draw runs one pipeline, and the output comes back
 * as a vector. The library is static and built once per suite on the base class's device; SetUp
 * stops a test when that build failed or reported a line. Helpers that record GPU work open their
 * own worker execution, so tests call them one after another. Layouts are not tracked: the caller
 * supplies each texture in the layout the next step expects, and moves an image back after a
 * readback before dispatching on it again.
 */
#pragma once
// Runs the shader library's built-in programs on lavapipe (validation on): one library per test
// program, and helpers that make buffers and textures from host data, bind them and read the
// results back. Any reported line a test does not name fails it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "renderer/rhi/render_utilities.h"
#include "renderer/rhi/render_format.h"
#include "renderer/shaders/descriptor_sets.h"
#include "renderer/shaders/shader_library.h"
#include "tests/renderer/support/lavapipe_fixture.h"

namespace shadertest {

using namespace Vexel;

class BuiltinShaderTest : public vulkantest::LavapipeTest {
protected:
    static void SetUpTestSuite() {
        vulkantest::LavapipeTest::SetUpTestSuite();
        // Without a device there is nothing to build on: library_ stays null, and a libraryReady_
        // still at its initial false makes SetUp fail the test before its body runs.
        if (device_ == nullptr) return;
        library_ = new ShaderLibrary(false, false);
        vulkantest::ReportedLines lines;
        lines.install();
        RenderMultisampling four;
        // Must equal the sample count of the multisampled targets the tests create, because a
        // pipeline and its attachments have to agree on it.
        four.sampleCount = 4;
        libraryReady_ = library_->setupCommonShaders(renderInterface_, device_) &&
                        library_->setupMultisamplingShaders(renderInterface_, device_, four);
        // A build that succeeds but reports a line, a validation message for instance, also counts
        // as not ready.
        libraryReady_ = libraryReady_ && lines.take().empty();
    }
    static void TearDownTestSuite() {
        // The library was built on device_, so it goes before the base class tears its own state
        // down. The pointer is cleared because the next suite in the same program sets the same
        // static again.
        delete library_;
        library_ = nullptr;
        vulkantest::LavapipeTest::TearDownTestSuite();
    }
    void SetUp() override {
        vulkantest::LavapipeTest::SetUp();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so tests use
        // library() without checking it themselves.
        ASSERT_TRUE(libraryReady_);
    }

    // Valid only between the suite's set-up and teardown, since it dereferences the static
    // pointer.
    ShaderLibrary &library() const { return *library_; }

    // A buffer in the upload heap holding the bytes.
    std::unique_ptr<RenderBuffer> hostBuffer(const void *data, size_t size,
                                             RenderBufferFlags flags = RenderBufferFlags::FORMATTED |
                                                                       RenderBufferFlags::STORAGE) {
        RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = RenderHeapType::UPLOAD;
        desc.flags = flags;
        std::unique_ptr<RenderBuffer> buffer = device()->createBuffer(desc);
        void *mapped = buffer->map(0, nullptr);
        // The bytes are copied before the function returns, so the source may be a temporary. It
        // must hold at least `size` readable bytes.
        std::memcpy(mapped, data, size);
        buffer->unmap(0, nullptr);
        return buffer;
    }
    template <typename T>
    std::unique_ptr<RenderBuffer> hostBuffer(const std::vector<T> &values,
                                             RenderBufferFlags flags = RenderBufferFlags::FORMATTED |
                                                                       RenderBufferFlags::STORAGE) {
        // The elements are copied as raw bytes, so T must be trivially copyable and laid out as
        // the shader reads it: three int32_t values take 12 bytes with no padding added.
        return hostBuffer(values.data(), values.size() * sizeof(T), flags);
    }

    // A device buffer the programs write, filled with the bytes first.
    std::unique_ptr<RenderBuffer> outputBuffer(size_t size, RenderBufferFlags flags = RenderBufferFlags::FORMATTED |
                                                                                      RenderBufferFlags::STORAGE |
                                                                                      RenderBufferFlags::UNORDERED_ACCESS) {
        // Takes no initial data. A test that needs known contents copies them in from a host
        // buffer before the dispatch, as the change counter and histogram tests do.
        RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = RenderHeapType::DEFAULT;
        desc.flags = flags;
        return device()->createBuffer(desc);
    }

    std::unique_ptr<RenderTexture> texture(uint32_t width, uint32_t height, RenderFormat format,
                                           RenderTextureFlags flags, uint32_t samples = 1) {
        return vulkantest::createTexture2D(device(), width, height, format, flags, samples);
    }

    // A sampled texture (also storage when asked) holding the texels, left in `layout`.
    std::unique_ptr<RenderTexture> uploadTexture(const void *texels, uint32_t width, uint32_t height,
                                                 RenderFormat format,
                                                 RenderTextureLayout layout = RenderTextureLayout::SHADER_READ,
                                                 RenderTextureFlags flags = RenderTextureFlags::NONE) {
        std::unique_ptr<RenderTexture> result = texture(width, height, format, flags);
        // Widened to size_t before multiplying so the product is not computed in 32 bits. A 16 x 8
        // R32G32B32A32_FLOAT image takes 16 * 8 * 16 = 2048 bytes, and `texels` must supply them
        // all.
        const size_t size = size_t(width) * height * RenderFormatSize(format);
        std::unique_ptr<RenderBuffer> staging = hostBuffer(texels, size, RenderBufferFlags::NONE);
        {
            // The inner block ends the execution before the function returns, while `staging`,
            // declared outside it, is still alive for the copy to read.
            RenderWorkerExecution execution(worker());
            RenderCommandList *list = execution.commandList();
            const RenderTextureBarrier toCopy = {result.get(), RenderTextureLayout::COPY_DEST};
            list->barriers(RenderBarrierStages::COPY, nullptr, 0, &toCopy, 1);
            RenderTextureCopyLocation src;
            src.buffer = staging.get();
            src.type = RenderTextureCopyType::PLACED_FOOTPRINT;
            src.placedFootprint.format = format;
            src.placedFootprint.width = width;
            src.placedFootprint.height = height;
            src.placedFootprint.depth = 1;
            // A row width equal to the image width means the rows are tightly packed, so the
            // source must have no padding between rows.
            src.placedFootprint.rowWidth = width;
            RenderTextureCopyLocation dst;
            dst.texture = result.get();
            dst.type = RenderTextureCopyType::SUBRESOURCE;
            list->copyTextureRegion(dst, src, 0, 0, 0, nullptr);
            // The final layout has to be one that the creation flags allow and the same one the
            // descriptor set names later.
            const RenderTextureBarrier toUse = {result.get(), layout};
            list->barriers(RenderBarrierStages::GRAPHICS_AND_COMPUTE, nullptr, 0, &toUse, 1);
        }
        return result;
    }

    // Copies a texture (in any layout) into host memory.
    template <typename T>
    std::vector<T> readTexture(RenderTexture *source, uint32_t width, uint32_t height, RenderFormat format,
                               size_t componentsPerTexel) {
        // The source texture is not left ready for reuse as a storage image: a test that
        // dispatches on it again first issues a barrier back to the general layout.
        const size_t size = size_t(width) * height * RenderFormatSize(format);
        std::unique_ptr<RenderBuffer> readback = readbackBuffer(size);
        {
            RenderWorkerExecution execution(worker());
            copyTextureOut(execution.commandList(), source, format, width, height, readback.get());
        }
        // Here the count is in elements of T, so sizeof(T) * componentsPerTexel must equal the
        // format's texel size. R32G32B32A32_FLOAT read as float needs 4 components, 4 * 4 = 16
        // bytes. The read happens after the block above has closed the execution.
        return readBack<T>(readback.get(), size_t(width) * height * componentsPerTexel);
    }

    template <typename T>
    std::vector<T> readBuffer(RenderBuffer *source, size_t count) {
        // `count` is in elements, not bytes: 64 uint32_t values copy 256 bytes, and the source
        // must be at least that large.
        std::unique_ptr<RenderBuffer> readback = readbackBuffer(count * sizeof(T));
        {
            RenderWorkerExecution execution(worker());
            RenderCommandList *list = execution.commandList();
            const RenderBufferBarrier toCopy = {source, RenderBufferAccessBits::READ};
            list->barriers(RenderBarrierStages::COPY, &toCopy, 1, nullptr, 0);
            list->copyBufferRegion(readback.get(), source, count * sizeof(T));
        }
        return readBack<T>(readback.get(), count);
    }

    // Binds a compute pair with its sets and push constants and dispatches the groups.
    void dispatch(RenderPipeline *pipeline, RenderPipelineLayout *layout, std::initializer_list<RenderDescriptorSet *> sets,
                  const void *pushConstants, uint32_t groupsX, uint32_t groupsY = 1) {
        RenderWorkerExecution execution(worker());
        RenderCommandList *list = execution.commandList();
        list->setPipeline(pipeline);
        list->setComputePipelineLayout(layout);
        // Passes no size, so the pointer must cover the whole push constant range declared by the
        // layout. Programs without push constants pass null.
        if (pushConstants != nullptr) list->setComputePushConstants(0, pushConstants);
        uint32_t index = 0;
        // The position in the list becomes the set index, so callers must list the sets in the
        // order the pipeline layout declares them.
        for (RenderDescriptorSet *set : sets) list->setComputeDescriptorSet(set, index++);
        list->dispatch(groupsX, groupsY, 1);
    }

    // Draws the full-screen triangle of a graphics pair into the targets (colour and optional
    // depth, both already in their write layouts).
    void draw(RenderPipeline *pipeline, RenderPipelineLayout *layout, std::initializer_list<RenderDescriptorSet *> sets,
              const void *pushConstants, RenderTexture *color, RenderTexture *depth, uint32_t width, uint32_t height) {
        const RenderTexture *colors[] = {color};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        // One colour attachment is always bound, so a program tested only for its depth output
        // still needs a scratch colour target. A null depth leaves the draw without a depth
        // attachment.
        desc.colorAttachmentsCount = 1;
        desc.depthAttachment = depth;
        // Declared before the execution on purpose: locals are destroyed in reverse order, so the
        // framebuffer outlives the command list that refers to it.
        std::unique_ptr<RenderFramebuffer> framebuffer = device()->createFramebuffer(desc);
        RenderWorkerExecution execution(worker());
        RenderCommandList *list = execution.commandList();
        list->setFramebuffer(framebuffer.get());
        RenderViewport viewport;
        viewport.width = float(width);
        viewport.height = float(height);
        list->setViewports(&viewport, 1);
        RenderRect scissor = {0, 0, int32_t(width), int32_t(height)};
        list->setScissors(&scissor, 1);
        list->setPipeline(pipeline);
        list->setGraphicsPipelineLayout(layout);
        if (pushConstants != nullptr) list->setGraphicsPushConstants(0, pushConstants);
        uint32_t index = 0;
        for (RenderDescriptorSet *set : sets) list->setGraphicsDescriptorSet(set, index++);
        // No vertex or index buffer is bound; three vertices are enough to cover the viewport.
        list->drawInstanced(3, 1, 0, 0);
        list->setFramebuffer(nullptr);
    }

    // A render target (colour or depth) in its write layout.
    std::unique_ptr<RenderTexture> target(uint32_t width, uint32_t height, RenderFormat format, bool isDepth,
                                          uint32_t samples = 1) {
        std::unique_ptr<RenderTexture> result =
            texture(width, height, format, isDepth ? RenderTextureFlags::DEPTH_TARGET : RenderTextureFlags::RENDER_TARGET,
                    samples);
        // The barrier keeps the raw texture pointer, which stays valid when `result` is moved out,
        // because moving a unique_ptr does not move the texture itself.
        RenderWorkerExecution execution(worker());
        const RenderTextureBarrier toWrite = {result.get(),
                                              isDepth ? RenderTextureLayout::DEPTH_WRITE : RenderTextureLayout::COLOR_WRITE};
        execution.commandList()->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &toWrite, 1);
        return result;
    }

    // A storage image in the general layout.
    std::unique_ptr<RenderTexture> storageImage(uint32_t width, uint32_t height, RenderFormat format) {
        std::unique_ptr<RenderTexture> result =
            texture(width, height, format, RenderTextureFlags::STORAGE | RenderTextureFlags::UNORDERED_ACCESS);
        toGeneral(result.get());
        return result;
    }

    // Also used to bring an image back after readTexture, before the next dispatch writes to it
    // through a set that names the general layout.
    void toGeneral(RenderTexture *image) {
        RenderWorkerExecution execution(worker());
        const RenderTextureBarrier barrier = {image, RenderTextureLayout::GENERAL};
        execution.commandList()->barriers(RenderBarrierStages::COMPUTE, nullptr, 0, &barrier, 1);
    }

    // Shared by every test of a suite, so a test must not change it.
    static ShaderLibrary *library_;
    static bool libraryReady_;
};

// The inline definitions let several source files include this header without defining the statics
// twice.
inline ShaderLibrary *BuiltinShaderTest::library_ = nullptr;
inline bool BuiltinShaderTest::libraryReady_ = false;

} // namespace shadertest
