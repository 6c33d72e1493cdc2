/*
 * Runs the downsample, copy, change and resolve passes of RenderTarget on lavapipe with pipelines
 * that a ShaderLibrary has set up. Each test sizes its targets with setupColor or setupDepth,
 * clears them and runs the passes inside record, which submits the worker's list and waits for it.
 * Results are read back in a further submission and compared with uniform colours, or judged by
 * the state the passes leave in the targets. Pixels are R8G8B8A8 read as little-endian words with
 * alpha in the top byte, so opaque black is 0xFF000000.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "renderer/display/workload.h"
#include "renderer/frame/render_target.h"
#include "renderer/shaders/shader_library.h"
#include "tests/renderer/support/lavapipe_fixture.h"

// The copy passes of render targets with the real built-in pipelines on lavapipe: every pass
// records and runs without a validation message. What the shaders compute is checked with the
// shader library; here only the passes' own results (sizes, copies of a uniform colour).
namespace {
namespace render_target_passes_test {

using namespace Vexel;

class RenderTargetPasses : public vulkantest::LavapipeTest {
protected:
    void SetUp() override {
        LavapipeTest::SetUp();
        library_ = std::make_unique<ShaderLibrary>(false, false);
        // Needs the device, so the base SetUp has to run first. A failed assertion here keeps the
        // test body from running.
        ASSERT_TRUE(library_->setupCommonShaders(renderInterface_, device()));
        ASSERT_TRUE(library_->setupMultisamplingShaders(renderInterface_, device(), RenderMultisampling()));
    }
    void TearDown() override {
        // As a member the library would otherwise live until the fixture is destroyed, after the
        // base TearDown; the reset releases its pipelines before that.
        library_.reset();
        LavapipeTest::TearDown();
    }

    // The passes are given the worker, not a list, so they have to be called inside f, while the
    // worker's list is open. Because of the wait, results can be read and local targets destroyed
    // as soon as this returns.
    template <typename F>
    void record(F f) {
        RenderCommandList *list = worker()->commandList();
        list->begin();
        f(list);
        list->end();
        worker()->execute();
        worker()->wait();
    }

    // Calls record itself, so it must not be used inside another record. Texels take four bytes
    // and come back row by row: 3 x 2 gives six words.
    std::vector<uint32_t> readColor(RenderTexture *texture, uint32_t width, uint32_t height) {
        auto readback = readbackBuffer(uint64_t(width) * height * 4);
        record([&](RenderCommandList *list) {
            copyTextureOut(list, texture, RenderFormat::R8G8B8A8_UNORM, width, height, readback.get());
        });
        return readBack<uint32_t>(readback.get(), size_t(width) * height);
    }

    std::unique_ptr<ShaderLibrary> library_;
};

TEST_F(RenderTargetPasses, DownsampleSizesFollowTheMultiplier) {
    RenderTarget target(0x1000, RenderTarget::UsageColor, RenderMultisampling(), false);
    ASSERT_TRUE(target.setupColor(worker(), 7, 5));
    target.downsampleMultiplier = 8;
    record([&](RenderCommandList *) {
        target.clearColorTarget(worker());
        target.downsampleTarget(worker(), *library_);
    });
    ASSERT_NE(target.downsampledTexture, nullptr);
    EXPECT_EQ(target.downsampledMultiplier, 8u);
    // 7 / 8 and 5 / 8 both give 0, which is raised to 1, so one pixel is left.
    EXPECT_EQ(readColor(target.downsampledTexture.get(), 1, 1), std::vector<uint32_t>{0xFF000000u});

    target.downsampleMultiplier = 2; // a new multiplier makes a new texture
    // 7 / 2 and 5 / 2 round down to 3 and 2, six pixels. The target is not cleared again: its
    // black from the first submission is still the source.
    record([&](RenderCommandList *) { target.downsampleTarget(worker(), *library_); });
    EXPECT_EQ(target.downsampledMultiplier, 2u);
    EXPECT_EQ(readColor(target.downsampledTexture.get(), 3, 2), std::vector<uint32_t>(6, 0xFF000000u));
}

TEST_F(RenderTargetPasses, SameFormatCopyOfSingleSampleTargets) {
    RenderTarget source(0x1000, RenderTarget::UsageColor, RenderMultisampling(), false);
    RenderTarget target(0x2000, RenderTarget::UsageColor, RenderMultisampling(), false);
    ASSERT_TRUE(source.setupColor(worker(), 16, 8));
    ASSERT_TRUE(target.setupColor(worker(), 12, 12));
    source.resolutionScale = {2.0f, 2.0f, 0.0f, 0.0f};
    source.misalignmentX = 1;
    record([&](RenderCommandList *list) {
        target.clearColorTarget(worker());
        source.clearColorTarget(worker());
        // Goes to the framebuffer bound last. The source is therefore cleared after the target;
        // the other way round the target would turn green instead.
        list->clearColor(0, {0.0f, 1.0f, 0.0f, 1.0f}, nullptr, 0);
        target.copyFromSameFormat(worker(), &source, *library_);
    });
    const std::vector<uint32_t> pixels = readColor(target.texture.get(), 12, 12);
    for (uint32_t y = 0; y < 12; ++y) {
        for (uint32_t x = 0; x < 12; ++x) {
            // The copied region is the overlap of both sizes, 12 x 8.
            EXPECT_EQ(pixels[y * 12 + x], y < 8 ? 0xFF00FF00u : 0xFF000000u) << x << "," << y;
        }
    }
    // The copy also takes over the source's scale and misalignment, which were set to values other
    // than the defaults for this check.
    EXPECT_EQ(target.resolutionScale[0], 2.0f);
    EXPECT_EQ(target.misalignmentX, 1);
}

TEST_F(RenderTargetPasses, ReinterpretationsAndChangesRunClean) {
    RenderTarget color(0x1000, RenderTarget::UsageColor, RenderMultisampling(), false);
    RenderTarget depth(0x2000, RenderTarget::UsageDepth, RenderMultisampling(), false);
    ASSERT_TRUE(color.setupColor(worker(), 32, 16));
    ASSERT_TRUE(depth.setupDepth(worker(), 32, 16));
    TexturePool pool;
    PooledTexture *colorChanges = pool.get(worker(), 0, 32, 16, false);
    PooledTexture *depthChanges = pool.get(worker(), 1, 32, 16, false);
    ASSERT_NE(colorChanges, nullptr);
    ASSERT_NE(depthChanges, nullptr);
    color.resolutionScale = {1.0f, 1.0f, 0.0f, 0.0f};
    depth.resolutionScale = {1.0f, 1.0f, 0.0f, 0.0f};
    record([&](RenderCommandList *list) {
        // The change textures hold no decoded rows yet; the draws only have to be valid.
        const RenderTextureBarrier general[] = {{colorChanges->maskTexture.get(), RenderTextureLayout::GENERAL},
                                                {depthChanges->maskTexture.get(), RenderTextureLayout::GENERAL}};
        list->barriers(RenderBarrierStages::COMPUTE, nullptr, 0, general, 2);
        color.clearColorTarget(worker());
        depth.clearDepthTarget(worker());
        // Copying both ways makes each target the source once and the destination once, so the
        // source set and the pending resolve can be checked on both.
        color.copyFromTarget(worker(), &depth, 0, 0, 32, 16, *library_);
        depth.copyFromTarget(worker(), &color, 0, 0, 32, 16, *library_);
        color.copyFromChanges(worker(), *colorChanges, 32, 8, 4, *library_);
        depth.copyFromChanges(worker(), *depthChanges, 32, 8, 4, *library_);
    });
    EXPECT_NE(depth.copySourceSet, nullptr);
    EXPECT_NE(color.copySourceSet, nullptr);
    EXPECT_TRUE(color.resolvePending);
    EXPECT_TRUE(depth.resolvePending);
}

TEST_F(RenderTargetPasses, ShaderResolveOfAMultisampledTarget) {
    if (!any(device()->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) & RenderSampleCounts::COUNT_4)) {
        GTEST_SKIP() << "no 4-sample colour targets";
    }
    RenderMultisampling four;
    four.sampleCount = 4;
    // SetUp made the multisampling shaders for default multisampling; they are set up again for
    // the four samples of the target below.
    ASSERT_TRUE(library_->setupMultisamplingShaders(renderInterface_, device(), four));
    ASSERT_NE(library_->textureCopyMSPipeline, nullptr);
    RenderTarget target(0x3000, RenderTarget::UsageColor, four, false);
    ASSERT_TRUE(target.setupColor(worker(), 16, 8));
    record([&](RenderCommandList *list) {
        target.clearColorTarget(worker());
        list->clearColor(0, {0.0f, 0.0f, 1.0f, 1.0f}, nullptr, 0);
        target.resolveTarget(worker(), *library_);
    });
    EXPECT_FALSE(target.resolvePending);
    // Blue sits in the third byte, so opaque blue reads 0xFFFF0000. It differs from the black of
    // clearColorTarget, which shows that the resolve took the latest contents.
    EXPECT_EQ(readColor(target.resolvedTexture.get(), 16, 8), std::vector<uint32_t>(16 * 8, 0xFFFF0000u));
}

}  // namespace render_target_passes_test
} // namespace
