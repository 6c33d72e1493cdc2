/*
 * Runs GPU tests against a device that is created once per test suite and shared by its tests,
 * while each test gets its own worker and its own collector of reported lines. Lines reported
 * during device creation are kept apart and checked at the start of each test; those reported
 * later are compared with the expected ones after the worker is gone. To look at a texture, a test
 * records a copy into a read-back buffer, has the commands executed and finished, and only then
 * reads the buffer into a vector.
 */
#pragma once
// One lavapipe device per test program with the validation layer on, a render worker per test,
// and read-back helpers. Any reported line a test does not name fails it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "renderer/rhi/render_utilities.h"
#include "renderer/rhi/render_interface.h"
#include "tests/renderer/rhi/vulkan_test_support.h"

namespace frametest {

using namespace Vexel;

// A 2-D texture of one mip level.
inline std::unique_ptr<RenderTexture> createTexture2D(RenderDevice *device, uint32_t width, uint32_t height,
                                                      RenderFormat format, RenderTextureFlags flags,
                                                      uint32_t samples = 1) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depthOrArraySize = 1;
    desc.mipLevels = 1;
    desc.multisampling.sampleCount = samples;
    desc.format = format;
    desc.flags = flags;
    return device->createTexture(desc);
}

// Copies a 2-D texture of 4-byte texels into a read-back buffer; the texture ends in the
// copy-source layout.
inline void copyTextureOut(RenderCommandList *list, RenderTexture *texture, RenderFormat format, uint32_t width,
                           uint32_t height, RenderBuffer *readback) {
    const RenderTextureBarrier toCopy = {texture, RenderTextureLayout::COPY_SOURCE};
    list->barriers(RenderBarrierStages::COPY, nullptr, 0, &toCopy, 1);
    RenderTextureCopyLocation dst;
    dst.buffer = readback;
    dst.type = RenderTextureCopyType::PLACED_FOOTPRINT;
    dst.placedFootprint.format = format;
    dst.placedFootprint.width = width;
    dst.placedFootprint.height = height;
    dst.placedFootprint.depth = 1;
    // A row is as wide as the picture, so rows follow each other without padding: at width 320,
    // texel (5, 2) is element 645 of the buffer.
    dst.placedFootprint.rowWidth = width;
    dst.placedFootprint.offset = 0;
    RenderTextureCopyLocation src;
    src.texture = texture;
    src.type = RenderTextureCopyType::SUBRESOURCE;
    src.subresource.index = 0;
    list->copyTextureRegion(dst, src, 0, 0, 0, nullptr);
}

class LavapipeTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        vulkantest::pinLavapipe(true);
        vulkantest::ReportedLines lines;
        // Installed before the interface is created, so that lines reported during creation are
        // caught too.
        lines.install();
        renderInterface_ = createVulkanInterface().release();
        if (renderInterface_ != nullptr) {
            device_ = renderInterface_->createDevice().release();
        }
        setupLines_ = new std::vector<std::string>(lines.take());
    }
    static void TearDownTestSuite() {
        // The device goes before the interface that created it.
        delete device_;
        delete renderInterface_;
        delete setupLines_;
        device_ = nullptr;
        renderInterface_ = nullptr;
        setupLines_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(device_, nullptr);
        // The set-up lines are not cleared between tests, so a line reported during device
        // creation fails every test of the suite.
        EXPECT_TRUE(setupLines_->empty());
        lines_.install();
        worker_ = std::make_unique<RenderWorker>(device_, "Test Graphics", RenderCommandListType::DIRECT);
    }
    void TearDown() override {
        // The worker is destroyed before the lines are taken, so whatever its destruction reports
        // is compared as well. The comparison is exact, order and repeats included; a test that
        // provokes lines puts them in expected_.
        worker_.reset();
        EXPECT_EQ(lines_.take(), expected_);
    }

    RenderDevice *device() const { return device_; }
    RenderWorker *worker() const { return worker_.get(); }

    std::unique_ptr<RenderBuffer> readbackBuffer(uint64_t size) const {
        RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = RenderHeapType::READBACK;
        return device_->createBuffer(desc);
    }

    // The buffer must hold at least count * sizeof(T) bytes, and T must be trivially copyable
    // because the bytes are copied raw.
    template <typename T>
    static std::vector<T> readBack(RenderBuffer *buffer, size_t count) {
        std::vector<T> out(count);
        const void *mapped = buffer->map(0, nullptr);
        std::memcpy(out.data(), mapped, count * sizeof(T));
        buffer->unmap(0, nullptr);
        return out;
    }

    static void copyTextureOut(RenderCommandList *list, RenderTexture *texture, RenderFormat format, uint32_t width,
                               uint32_t height, RenderBuffer *readback) {
        // The namespace is needed: unqualified, the name would find this member and call itself
        // forever.
        frametest::copyTextureOut(list, texture, format, width, height, readback);
    }

    static RenderInterface *renderInterface_;
    static RenderDevice *device_;
    static std::vector<std::string> *setupLines_;
    vulkantest::ReportedLines lines_;
    std::vector<std::string> expected_;
    std::unique_ptr<RenderWorker> worker_;
};

// Defined inline so that several test sources can include this header. Derived fixtures share
// these pointers, which is why the suite tear-down sets them back to null.
inline RenderInterface *LavapipeTest::renderInterface_ = nullptr;
inline RenderDevice *LavapipeTest::device_ = nullptr;
inline std::vector<std::string> *LavapipeTest::setupLines_ = nullptr;

} // namespace frametest
