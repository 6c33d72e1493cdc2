#pragma once
// The renderer tests' lavapipe fixture: one interface and device on Mesa's software driver per
// test suite, with the validation layer on unless the suite turns it off. Any line reported while
// the suite set up its device, or during a test, that the test does not name fails the test.
// LavapipeTest adds a render worker per test and read-back helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "renderer/rhi/render_utilities.h"
#include "renderer/rhi/render_interface.h"
#include "tests/renderer/rhi/vulkan_test_support.h"

namespace vulkantest {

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
    dst.placedFootprint.rowWidth = width;
    dst.placedFootprint.offset = 0;
    RenderTextureCopyLocation src;
    src.texture = texture;
    src.type = RenderTextureCopyType::SUBRESOURCE;
    src.subresource.index = 0;
    list->copyTextureRegion(dst, src, 0, 0, 0, nullptr);
}

// The device alone. A suite without the validation layer defines
// `static void SetUpTestSuite() { createDevice(false); }`; a suite that makes more for all its
// tests calls createDevice first and adds what that reports with addSetupLines.
class LavapipeDeviceTest : public testing::Test {
protected:
    static void SetUpTestSuite() { createDevice(true); }
    static void TearDownTestSuite() {
        delete device_;
        delete renderInterface_;
        delete setupLines_;
        device_ = nullptr;
        renderInterface_ = nullptr;
        setupLines_ = nullptr;
    }
    static void createDevice(bool validation) {
        pinLavapipe(validation);
        ReportedLines lines;
        lines.install();
        renderInterface_ = createVulkanInterface().release();
        if (renderInterface_ != nullptr) {
            device_ = renderInterface_->createDevice().release();
        }
        setupLines_ = new std::vector<std::string>(lines.take());
    }
    static void addSetupLines(const std::vector<std::string> &lines) {
        setupLines_->insert(setupLines_->end(), lines.begin(), lines.end());
    }

    void SetUp() override {
        ASSERT_NE(device_, nullptr);
        EXPECT_TRUE(setupLines_->empty());
        lines_.install();
    }
    void TearDown() override { EXPECT_EQ(lines_.take(), expected_); }

    RenderDevice *device() const { return device_; }

    static RenderInterface *renderInterface_;
    static RenderDevice *device_;
    static std::vector<std::string> *setupLines_;
    ReportedLines lines_;
    std::vector<std::string> expected_;
};

inline RenderInterface *LavapipeDeviceTest::renderInterface_ = nullptr;
inline RenderDevice *LavapipeDeviceTest::device_ = nullptr;
inline std::vector<std::string> *LavapipeDeviceTest::setupLines_ = nullptr;

// The device, a render worker per test (gone before the reported lines are checked) and
// read-back helpers.
class LavapipeTest : public LavapipeDeviceTest {
protected:
    void SetUp() override {
        LavapipeDeviceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        worker_ = std::make_unique<RenderWorker>(device_, "Test Graphics", RenderCommandListType::DIRECT);
    }
    void TearDown() override {
        worker_.reset();
        LavapipeDeviceTest::TearDown();
    }

    RenderWorker *worker() const { return worker_.get(); }

    std::unique_ptr<RenderBuffer> readbackBuffer(uint64_t size) const {
        RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = RenderHeapType::READBACK;
        return device_->createBuffer(desc);
    }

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
        vulkantest::copyTextureOut(list, texture, format, width, height, readback);
    }

    std::unique_ptr<RenderWorker> worker_;
};

} // namespace vulkantest
