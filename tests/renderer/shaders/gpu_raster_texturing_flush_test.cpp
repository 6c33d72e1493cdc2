// A textured draw through the real callers on lavapipe: an F3DEX2 list loads texels into texture
// memory and draws a texture rectangle of them; the State records it, the flush renders it into
// RAM with a texture cache that holds the texture decoded from that texture memory.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "renderer/display/texture_cache.h"
#include "renderer/display/tool_services.h"
#include "tests/renderer/frame/raster_shaders_fixture.h"
#include "tests/renderer/support/dl_builder.h"
#include "tests/renderer/support/pixel_reference.h"
#include "tests/renderer/support/raster_harness.h"
#include "tests/renderer/support/raster_words.h"
#include "tests/renderer/support/renderer_rig.h"

namespace {
namespace gpu_raster_texturing_flush_test {

using namespace Vexel;
using rendertest::RendererRig;

constexpr uint32_t kList = 0x10000, kTexels = 0x60000, kColor = 0x100000;
constexpr uint32_t kWidth = 320, kTexelCount = 16;

// A cache that holds one texture in slot 0, under one hash.
class OneTextureCache : public TextureCache {
public:
    bool hasHash(uint64_t) const override { return false; }
    bool useTextureIndex(uint64_t hash, uint64_t, uint32_t &index) override {
        index = 0;
        return hash == textureHash;
    }
    RenderTexture *getTexture(uint32_t index) override { return index == 0 ? texture : nullptr; }
    bool useTexture(uint64_t hash, uint64_t, TextureUse &use) override {
        if (hash != textureHash) return false;
        use.slot = 0;
        use.info[0] = float(width);
        use.info[1] = float(height);
        use.info[2] = 1.0f;
        return true;
    }
    void copyLists(TextureCacheLists &lists) const override {
        lists = TextureCacheLists();
        lists.textures = {{texture, nullptr}};
        lists.fallbacks = {{}};
        lists.replacements = {{}};
        lists.versions = {1};
        lists.count = 1;
        lists.changeCounter = 1;
    }

    uint64_t textureHash = 0;
    RenderTexture *texture = nullptr;
    uint32_t width = 0, height = 0;
};

using RasterTexturingFlush = frametest::RendererRigTest;

TEST_F(RasterTexturingFlush, ATextureRectangleDrawsTheTexelsOfTheTextureMemoryItLoaded) {
    // Sixteen RGBA16 texels, loaded as one block into texture memory word 0 and drawn one to one
    // by a rectangle over pixels (0, 0) to (15, 0) with point sampling.
    dltest::Image image(RendererRig::kMemorySize);
    std::array<uint8_t, 4096> tmem{};
    std::vector<uint16_t> words;
    for (uint32_t x = 0; x < kTexelCount; ++x) {
        const uint16_t word = uint16_t(((x * 2) << 11) | ((31 - x * 2) << 6) | (((x * 5) % 32) << 1) | 1);
        words.push_back(word);
        image.u16(kTexels + 2 * x, word);
        tmem[2 * x] = uint8_t(word >> 8);
        tmem[2 * x + 1] = uint8_t(word);
    }
    std::vector<pixelref::Color> texels;
    for (uint32_t x = 0; x < kTexelCount; ++x) {
        texels.push_back(pixelref::decodeTexel(tmem, {0, 2, 0, 32, 0, 0}, x, 0));
    }
    const std::unique_ptr<RenderTexture> texture = rastertest::uploadRGBA8(rig->worker.get(), kTexelCount, 1, texels);
    OneTextureCache cache;
    cache.textureHash = hashTMEMRange(tmem.data(), 0, 4096);
    cache.texture = texture.get();
    cache.width = kTexelCount;
    cache.height = 1;
    rig->state->external.textureCache = &cache;
    rig->emulator.renderToRAM = 1;

    using namespace rastertest;
    using namespace rasterwords;
    constexpr Cycle texel0Only = {AZero, BZero, CZero, Texel0, AlphaZero, AlphaZero, AlphaZero, Texel0};
    RenderParams combiner{};
    setCombiner(combiner, texel0Only, texel0Only);
    dltest::List list(image, kList);
    list.colorImage(0, 2, kWidth, kColor).scissor(0, 0, kWidth * 4, 240 * 4);
    list.rdpOtherMode(0xC0, 0);  // one cycle, point sampling, no dither
    list.combine(combiner.ccL, combiner.ccH);
    list.textureImage(0, 2, 1, kTexels).tile(0, 2, 0, 0, 7).loadBlock(7, kTexelCount - 1, 0);
    list.tile(0, 2, 4, 0, 0).tileSize(0, (kTexelCount - 1) * 4, 0);
    list.textureRect(0, 0, 0, kTexelCount * 4, 4, 0, 0, 0x400, 0x400);
    list.fullSync().end();
    rig->load(image, kList, kList + 0x1000);
    rig->load(image, kTexels, kTexels + 2 * kTexelCount);
    rig->runTask(kList);

    // The texture manager hashed the texture memory the cache's texture was decoded from.
    ASSERT_EQ(rig->textures->calls.size(), 1u);
    EXPECT_EQ(rig->textures->calls[0].hash, cache.textureHash);
    for (uint32_t x = 0; x < kTexelCount; ++x) {
        EXPECT_EQ(rig->read16(kColor + 2 * x), pixelref::encodeRGBA16(texels[x], 0, false)) << x;
        EXPECT_EQ(rig->read16(kColor + 2 * x), words[x]) << x;
    }
    EXPECT_EQ(rig->read16(kColor + 2 * kTexelCount), 0u);  // past the rectangle
    rig->state->external.textureCache = &rig->cache;
}

}  // namespace gpu_raster_texturing_flush_test
}  // namespace
