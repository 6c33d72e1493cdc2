/*
 * Checks the size arithmetic of RenderTarget, the lookup rules of RenderTargetManager and its
 * keys, and then on lavapipe the life of real targets: growth, clears, hardware resolve and cached
 * framebuffers. The arithmetic tests run tables of cases and need no device. The others record
 * into the worker's list, submit, wait and read the textures back. textureRevision ties growth to
 * the framebuffer cache: replacing a target's textures raises it, and the cache rebuilds an entry
 * whose stored revisions are behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "renderer/display/workload.h"
#include "renderer/frame/render_target.h"
#include "renderer/shaders/shader_library.h"
#include "tests/renderer/support/lavapipe_fixture.h"

namespace {
namespace render_target_test {

using namespace Vexel;

// The scale is changed so that width times scale becomes an even whole number n, and n / width is
// returned. For width 3 at 1.0, 3 is raised to 4 and the result is 4 / 3; for width 1000 at
// 0.0001, n ends at 2 and the result is 0.002.
TEST(RenderTargetArithmetic, AlignScaleToEvenWidth) {
    struct Case {
        uint32_t width;
        float scale, alignedScale;
    };
    const Case cases[] = {
        {1, 1.5f, 2.0f},            // n = 2
        {320, 1.5f, 1.5f},          // 480 is even
        {3, 1.0f, 4.0f / 3.0f},     // 3 raised to 4
        {1, 20000.0f, 16384.0f},    // clamped to 16,384
        {1000, 0.0001f, 0.002f},    // 0 raised to 1, then to 2
        {0, 1.7f, 1.7f},            // no width: unchanged
    };
    for (const Case &c : cases) {
        // The remaining components get distinct values, so a result that mixes them up or aligns
        // the vertical scale as well is noticed.
        const RenderTargetScale scaled = RenderTarget::alignScaleToEvenWidth(c.width, {c.scale, 3.0f, 5.0f, 7.0f});
        EXPECT_FLOAT_EQ(scaled[0], c.alignedScale) << c.width << " at " << c.scale;
        EXPECT_EQ(scaled[1], 3.0f);
        EXPECT_EQ(scaled[3], 7.0f);
    }
}

// Sizes are rounded down and kept within 1 to 16,384. The misalignment follows from d and k in the
// rows: for 10 x 10 at 2.5 and 3.0, d is 30 - 25 = 5, half of it rounds down to 2, and k = 3 comes
// from the vertical scale, which gives (3 - 2) % 3 = 1. A vertical scale of 0.3 would make k zero
// and the remainder undefined, hence the lower bound of 1.
TEST(RenderTargetArithmetic, ComputeScaledSize) {
    struct Case {
        uint32_t width, height;
        float sx, sy;
        uint32_t scaledWidth, scaledHeight;
        int32_t misalignmentX;
    };
    const Case cases[] = {
        {320, 240, 2.0f, 2.0f, 640, 480, 0},
        {320, 240, 1.5f, 1.5f, 480, 360, 0},
        {20000, 10, 1.0f, 1.0f, 16384, 10, 0},  // clamped to 16,384, not 16,383
        {100, 100, 0.001f, 0.001f, 1, 1, 0},    // 0 raised to 1
        {10, 10, 2.5f, 3.0f, 25, 30, 1},        // d = 5, k = 3: (3 - 2 % 3) % 3
        {5, 5, 1.0f, 4.0f, 5, 20, 1},           // d = 15, k = 4: (4 - 7 % 4) % 4
        {3, 3, 1.0f, 4.0f, 3, 12, 0},           // d = 9, k = 4: (4 - 4 % 4) % 4
        {8, 8, 1.0f, 0.3f, 8, 2, 0},            // k at least 1
    };
    for (const Case &c : cases) {
        uint32_t w = 0, h = 0;
        // No row expects -1, so an output that is left unwritten fails the comparison.
        int32_t misalignment = -1;
        RenderTarget::computeScaledSize(c.width, c.height, {c.sx, c.sy, 0.0f, 0.0f}, w, h, misalignment);
        EXPECT_EQ(w, c.scaledWidth) << c.width << "x" << c.height << " at " << c.sx << "," << c.sy;
        EXPECT_EQ(h, c.scaledHeight) << c.width << "x" << c.height << " at " << c.sx << "," << c.sy;
        EXPECT_EQ(misalignment, c.misalignmentX) << c.width << "x" << c.height << " at " << c.sx << "," << c.sy;
    }
}

// The size is divided by the multiplier, rounded down and raised to at least 1. The groups cover
// it in blocks of 8 x 8, rounded up: 100 / 3 gives 33, and 33 pixels need 5 groups, the last one
// partly filled.
TEST(RenderTargetArithmetic, DownsampledSizeAndGroups) {
    struct Case {
        uint32_t width, height, multiplier;
        uint32_t w, h, groupsX, groupsY;
    };
    const Case cases[] = {
        {7, 5, 8, 1, 1, 1, 1},
        {640, 480, 2, 320, 240, 40, 30},
        {100, 100, 3, 33, 33, 5, 5},
        {16, 16, 1, 16, 16, 2, 2},
    };
    for (const Case &c : cases) {
        uint32_t w, h, gx, gy;
        RenderTarget::downsampledSize(c.width, c.height, c.multiplier, w, h);
        RenderTarget::downsampleGroups(c.width, c.height, c.multiplier, gx, gy);
        EXPECT_EQ(std::vector<uint32_t>({w, h, gx, gy}), std::vector<uint32_t>({c.w, c.h, c.groupsX, c.groupsY}))
            << c.width << "x" << c.height << " / " << c.multiplier;
    }
}

TEST(RenderTargetManagerTest, OwnedTargetsAndOverrides) {
    RenderTargetManager manager;
    RenderMultisampling four;
    four.sampleCount = 4;
    // Set before the first get, because that call makes the target and gives it both settings.
    manager.setMultisampling(four);
    manager.setUsesHDR(true);
    const RenderTargetKey key = {0x100000, 320, 2, RenderTarget::UsageColor};
    RenderTarget &owned = manager.get(key);
    EXPECT_TRUE(owned.isEmpty());
    EXPECT_EQ(owned.address, 0x100000u);
    EXPECT_EQ(owned.usage, 1u);
    EXPECT_EQ(owned.multisampling.sampleCount, 4u);
    EXPECT_TRUE(owned.usesHDR);
    // An equal key finds the same target again, while a key that differs just in usage gets its
    // own, so colour and depth can share an address.
    EXPECT_EQ(&manager.get({0x100000, 320, 2, 1}), &owned);
    EXPECT_NE(&manager.get({0x100000, 320, 2, RenderTarget::UsageDepth}), &owned);

    RenderTarget other(0x200000, 1, RenderMultisampling(), false);
    manager.setOverride(key, &other);
    EXPECT_EQ(&manager.get(key), &other);
    // The second argument passes over the override and gives the manager's own target, which stays
    // in place while it is overridden.
    EXPECT_EQ(&manager.get(key, true), &owned);
    manager.removeOverride(key);
    EXPECT_EQ(&manager.get(key), &owned);

    manager.setOverride(key, &other);
    // Empties the map that held the owned target, so the reference owned must not be used from
    // here on. The override refers to a target that belongs to the test and still answers for its
    // key.
    manager.destroyAll();
    EXPECT_TRUE(manager.targets.empty());
    EXPECT_EQ(&manager.get(key), &other); // overrides stay
}

// A key is empty when its second value or its usage is 0. An address of 0 is valid. The hashes
// have to tell apart keys that differ in usage alone, and framebuffer keys that differ in
// modifierKey alone.
TEST(RenderTargetKeys, EmptyAndHashes) {
    EXPECT_TRUE((RenderTargetKey{0x100, 0, 2, 1}).isEmpty());
    EXPECT_TRUE((RenderTargetKey{0x100, 320, 2, 0}).isEmpty());
    EXPECT_FALSE((RenderTargetKey{0, 320, 0, 1}).isEmpty());
    EXPECT_NE((RenderTargetKey{0x100, 320, 2, 1}).hash(), (RenderTargetKey{0x100, 320, 2, 2}).hash());
    RenderFramebufferKey a, b;
    a.colorTargetKey = b.colorTargetKey = {0x100, 320, 2, 1};
    b.modifierKey = 1;
    EXPECT_NE(a.hash(), b.hash());
}

class RenderTargetTest : public vulkantest::LavapipeTest {
protected:
    // Records into the worker's list; executes and waits.
    template <typename F>
    void record(F f) {
        RenderCommandList *list = worker()->commandList();
        list->begin();
        f(list);
        list->end();
        worker()->execute();
        worker()->wait();
    }

    // T is the unit of the result and need not be a whole texel; texelBytes has to fit the format.
    // For 20 x 12 texels of 8 bytes read as uint64_t, 1920 bytes give 240 values.
    template <typename T>
    std::vector<T> readTexture(RenderTexture *texture, RenderFormat format, uint32_t width, uint32_t height,
                               uint32_t texelBytes) {
        auto readback = readbackBuffer(uint64_t(width) * height * texelBytes);
        record([&](RenderCommandList *list) { copyTextureOut(list, texture, format, width, height, readback.get()); });
        return readBack<T>(readback.get(), size_t(width) * height * texelBytes / sizeof(T));
    }

    // No setup function is called on this library, so it suits just the passes that return before
    // they need a pipeline.
    ShaderLibrary library_{false, false};
};

TEST_F(RenderTargetTest, GrowOnlyResizeKeepsContents) {
    RenderTargetManager manager;
    RenderTarget &target = manager.get({0x100000, 64, 2, RenderTarget::UsageColor});
    ASSERT_TRUE(target.resize(worker(), 64, 32));
    EXPECT_EQ(target.textureRevision, 1u);
    EXPECT_EQ(target.format, RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(target.resolvedTexture, nullptr);
    // With a single sample there is no resolved texture, and the texture drawn to is also the one
    // to read.
    EXPECT_EQ(target.readableTexture(), target.texture.get());
    record([&](RenderCommandList *list) {
        target.clearColorTarget(worker());
        list->clearColor(0, {1.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
    });
    const RenderTexture *texture = target.texture.get();
    for (auto [w, h] : {std::pair{32u, 32u}, std::pair{64u, 32u}, std::pair{1u, 1u}}) {
        // None of these sizes exceeds 64 x 32 on either side, so resize returns false and leaves
        // texture, revision and contents alone. False means that nothing was replaced, not that
        // the call failed.
        EXPECT_FALSE(target.resize(worker(), w, h));
    }
    EXPECT_EQ(target.texture.get(), texture);
    EXPECT_EQ(target.textureRevision, 1u);
    EXPECT_EQ(readTexture<uint32_t>(target.texture.get(), target.format, 64, 32, 4),
              std::vector<uint32_t>(64 * 32, 0xFF0000FFu));

    // Growing one side keeps the larger old value of the other and replaces everything.
    ASSERT_TRUE(target.resize(worker(), 80, 16));
    EXPECT_EQ(target.width, 80u);
    EXPECT_EQ(target.height, 32u);
    EXPECT_EQ(target.textureRevision, 2u);
    // The old framebuffer was attached to the replaced texture, so it is dropped with it.
    EXPECT_EQ(target.framebuffer, nullptr);
    // Each side takes the larger of old and new: 80 over 10, and 40 over 32.
    ASSERT_TRUE(target.resize(worker(), 10, 40));
    EXPECT_EQ(target.width, 80u);
    EXPECT_EQ(target.height, 40u);
    EXPECT_EQ(target.textureRevision, 3u);
}

TEST_F(RenderTargetTest, ClearsReadBack) {
    for (bool hdr : {false, true}) {
        RenderTarget color(0x1000, RenderTarget::UsageColor, RenderMultisampling(), hdr);
        ASSERT_TRUE(color.setupColor(worker(), 20, 12));
        record([&](RenderCommandList *) { color.clearColorTarget(worker()); });
        EXPECT_TRUE(color.resolvePending);
        if (hdr) {
            EXPECT_EQ(color.format, RenderFormat::R16G16B16A16_UNORM);
            const std::vector<uint64_t> pixels = readTexture<uint64_t>(color.texture.get(), color.format, 20, 12, 8);
            // With 16 bits a channel, alpha fills the top 16 bits, so opaque black is 0xFFFF
            // followed by twelve zeros.
            EXPECT_EQ(pixels, std::vector<uint64_t>(20 * 12, 0xFFFF000000000000ull));
        } else {
            const std::vector<uint32_t> pixels = readTexture<uint32_t>(color.texture.get(), color.format, 20, 12, 4);
            EXPECT_EQ(pixels, std::vector<uint32_t>(20 * 12, 0xFF000000u));
        }
    }
    RenderTarget depth(0x2000, RenderTarget::UsageDepth, RenderMultisampling(), false);
    ASSERT_TRUE(depth.resize(worker(), 20, 12));
    EXPECT_EQ(depth.format, RenderFormat::D32_FLOAT);
    record([&](RenderCommandList *list) {
        // Something else first, so the clear has to overwrite it.
        depth.clearDepthTarget(worker());
        // Clears through the framebuffer that the first clearDepthTarget left bound. Without this
        // 0.25 in between, the second call could do nothing and the result would still be 1.0.
        list->clearDepth(true, 0.25f, nullptr, 0);
        depth.clearDepthTarget(worker());
    });
    ASSERT_NE(depth.dummyTexture, nullptr);
    EXPECT_EQ(readTexture<float>(depth.texture.get(), depth.format, 20, 12, 4), std::vector<float>(20 * 12, 1.0f));
}

TEST_F(RenderTargetTest, HardwareResolveOfAMultisampledTarget) {
    if (!any(device()->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) & RenderSampleCounts::COUNT_4)) {
        GTEST_SKIP() << "no 4-sample colour targets";
    }
    RenderMultisampling four;
    four.sampleCount = 4;
    RenderTarget target(0x3000, RenderTarget::UsageColor, four, false);
    ASSERT_TRUE(target.setupColor(worker(), 16, 8));
    ASSERT_NE(target.resolvedTexture, nullptr);
    // A multisampled target is read through its resolved texture, so its contents are current
    // there only after resolveTarget.
    EXPECT_EQ(target.readableTexture(), target.resolvedTexture.get());
    EXPECT_EQ(target.readableTextureView(), target.resolvedTextureView.get());
    // The second flag selects the resolve by the device's own command. No shaders are set up in
    // this library, as that way needs no pipeline.
    ShaderLibrary hardwareResolve(false, true);
    record([&](RenderCommandList *) {
        target.clearColorTarget(worker());
        target.resolveTarget(worker(), hardwareResolve);
    });
    EXPECT_FALSE(target.resolvePending);
    EXPECT_EQ(readTexture<uint32_t>(target.resolvedTexture.get(), target.format, 16, 8, 4),
              std::vector<uint32_t>(16 * 8, 0xFF000000u));
}

// Each pass has to return before it changes any state, which is read from the pending flags, the
// framebuffer and the source set after an otherwise empty submission.
TEST_F(RenderTargetTest, PassesThatDoNothing) {
    RenderTarget a(0x1000, RenderTarget::UsageColor, RenderMultisampling(), false);
    RenderTarget b(0x2000, RenderTarget::UsageColor, RenderMultisampling(), false);
    RenderTarget empty(0x3000, RenderTarget::UsageDepth, RenderMultisampling(), false);
    ASSERT_TRUE(a.setupColor(worker(), 8, 8));
    ASSERT_TRUE(b.setupColor(worker(), 8, 8));
    TexturePool pool;
    PooledTexture *changes = pool.get(worker(), 0, 8, 8, false);
    ASSERT_NE(changes, nullptr);
    record([&](RenderCommandList *) {
        // Two colour targets: no reinterpretation.
        a.copyFromTarget(worker(), &b, 0, 0, 8, 8, library_);
        // No textures yet: no format to draw changes into.
        empty.copyFromChanges(worker(), *changes, 8, 8, 0, library_);
        // A single-sample target has nothing to resolve.
        b.markResolvePending();
        b.resolveTarget(worker(), library_);
    });
    EXPECT_FALSE(a.resolvePending);
    EXPECT_EQ(a.framebuffer, nullptr);
    EXPECT_EQ(b.copySourceSet, nullptr);
    EXPECT_FALSE(empty.resolvePending);
    // Still the value set by markResolvePending: the resolve of a single-sample target returns
    // without clearing the flag.
    EXPECT_TRUE(b.resolvePending);
}

TEST_F(RenderTargetTest, FramebufferCacheRebuildsAfterGrowth) {
    RenderTargetManager manager;
    const RenderTargetKey colorKey = {0x100000, 64, 2, RenderTarget::UsageColor};
    const RenderTargetKey depthKey = {0x200000, 64, 2, RenderTarget::UsageDepth};
    RenderTarget &color = manager.get(colorKey);
    RenderTarget &depth = manager.get(depthKey);
    ASSERT_TRUE(color.resize(worker(), 64, 32));
    ASSERT_TRUE(depth.resize(worker(), 64, 32));
    // Declared after the manager and so destroyed before it: the framebuffers go before the
    // textures they are attached to.
    RenderFramebufferCache cache(device());
    RenderFramebufferKey both;
    both.colorTargetKey = colorKey;
    both.depthTargetKey = depthKey;
    RenderFramebufferKey colorOnly;
    colorOnly.colorTargetKey = colorKey;

    const RenderFramebufferCache::Entry *entry = cache.get(both, &color, &depth);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->framebuffer, nullptr);
    // An entry with a depth target carries a second framebuffer for read-only depth; the
    // colour-only entry further down has none.
    ASSERT_NE(entry->readOnlyDepthFramebuffer, nullptr);
    EXPECT_EQ(entry->framebuffer->getWidth(), 64u);
    // Kept to compare addresses while the entry is unchanged; it must not be used after the
    // targets grow, since the rebuild replaces the framebuffer.
    const RenderFramebuffer *first = entry->framebuffer.get();
    EXPECT_EQ(cache.get(both, &color, &depth), entry);
    EXPECT_EQ(entry->framebuffer.get(), first); // unchanged while no target was replaced

    const RenderFramebufferCache::Entry *single = cache.get(colorOnly, &color, nullptr);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->readOnlyDepthFramebuffer, nullptr);

    // Both targets grow by another road: the entry is rebuilt on the new textures.
    ASSERT_TRUE(color.resize(worker(), 128, 64));
    ASSERT_TRUE(depth.resize(worker(), 128, 64));
    // The key is the same as before, so the cache can notice the growth just by the revisions,
    // which went from 1 to 2 on both targets.
    entry = cache.get(both, &color, &depth);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->colorTargetRevision, 2u);
    EXPECT_EQ(entry->depthTargetRevision, 2u);
    EXPECT_EQ(entry->framebuffer->getWidth(), 128u);
    EXPECT_EQ(entry->readOnlyDepthFramebuffer->getHeight(), 64u);
    // Drawing through it is valid (the validation layer would report destroyed attachments).
    record([&](RenderCommandList *list) {
        // The textures are new since the growth and have to be brought into their attachment
        // layouts before the clears write to them.
        const RenderTextureBarrier barriers[] = {{color.texture.get(), RenderTextureLayout::COLOR_WRITE},
                                                 {depth.texture.get(), RenderTextureLayout::DEPTH_WRITE}};
        list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, barriers, 2);
        list->setFramebuffer(entry->framebuffer.get());
        list->clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
        list->clearDepth(true, 1.0f, nullptr, 0);
    });

    // Drops the entries that use this target, here both the pair and the colour-only one, so the
    // cache ends up empty.
    cache.removeTarget(&color);
    EXPECT_TRUE(cache.entries.empty());
    // Puts an entry back, so that reset has something to remove.
    ASSERT_NE(cache.get(colorOnly, &color, nullptr), nullptr);
    cache.reset();
    EXPECT_TRUE(cache.entries.empty());
}

}  // namespace render_target_test
} // namespace
