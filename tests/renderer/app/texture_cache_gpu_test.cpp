// The texture cache on lavapipe (validation on): tiles of texture memory decoded by the upload
// thread read back as the CPU reference decodes them.
#include "renderer/app/texture_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "tests/renderer/shaders/builtin_fixture.h"
#include "tests/renderer/support/pixel_reference.h"

using namespace Vexel;

namespace {
namespace texture_cache_gpu_test {

class TextureCacheGPU : public shadertest::BuiltinShaderTest {};

// Clamps each channel to 0..1 and rounds to the nearest of 256 steps, halves away from zero, so
// 0.5 gives 127.5 and then 128.
std::array<uint8_t, 4> unorm8(const pixelref::Color &c) {
    std::array<uint8_t, 4> out;
    for (int k = 0; k < 4; k++) out[k] = uint8_t(std::lround(std::clamp(c[k], 0.0f, 1.0f) * 255.0f));
    return out;
}

TEST_F(TextureCacheGPU, DecodedTilesMatchTheReference) {
    std::array<uint8_t, 4096> tmem;
    // The fixed seed fills texture memory with the same bytes on each run, so a mismatch can be
    // reproduced.
    std::mt19937 rng(56);
    for (uint8_t &b : tmem) b = uint8_t(rng());
    struct Tile {
        const char *name;
        uint8_t fmt, siz;
        uint16_t line, address; // 64-bit words
        uint8_t palette;
        uint32_t width, height;
        int32_t tlut;
    };
    const Tile tiles[] = {
        {"RGBA16", 0, 2, 4, 0x10, 0, 16, 12, 0},
        {"RGBA32", 0, 3, 2, 0x40, 0, 8, 8, 0},
        {"IA8", 3, 1, 3, 0x90, 0, 24, 8, 0},
        {"I4", 4, 0, 1, 0x1F0, 0, 16, 10, 0},
        {"CI4 with an RGBA16 palette", 2, 0, 1, 0x20, 6, 16, 16, 0x8000},
    };
    RenderWorker directWorker(device(), "Texture Direct", RenderCommandListType::DIRECT);
    RenderWorker copyWorker(device(), "Texture Copy", RenderCommandListType::COPY);
    // Declared after the two workers it points to, so it is destroyed before them.
    GPUTextureCache cache(&directWorker, &copyWorker, 1, &library());
    uint64_t hash = 1;
    for (const Tile &t : tiles) {
        TileDescriptor tile{};
        tile.fmt = t.fmt;
        tile.siz = t.siz;
        tile.line = t.line;
        tile.tmem = t.address;
        tile.palette = t.palette;
        cache.queueGPUUploadTMEM(hash++, 1, tmem.data(), 4096, t.width, t.height, t.tlut, tile, true);
    }
    cache.waitForGPUUploads();
    // Restarts the count so that the second loop meets the tiles under the hashes 1 to 5 they were
    // queued with.
    hash = 1;
    for (const Tile &t : tiles) {
        SCOPED_TRACE(t.name);
        uint32_t slot = 0;
        ASSERT_TRUE(cache.useTextureIndex(hash++, 1, slot));
        CachedTexture *record = cache.getCachedTexture(slot);
        ASSERT_NE(record->texture, nullptr);
        const std::vector<uint8_t> texels =
            readTexture<uint8_t>(record->texture.get(), t.width, t.height, RenderFormat::R8G8B8A8_UNORM, 4);
        const pixelref::TextureDecodeParams params = {t.fmt, t.siz, uint32_t(t.address) * 8, uint32_t(t.line) * 8,
                                                      uint32_t(t.tlut), t.palette};
        for (uint32_t y = 0; y < t.height; y++) {
            for (uint32_t x = 0; x < t.width; x++) {
                const std::array<uint8_t, 4> expected = unorm8(pixelref::decodeTexel(tmem, params, x, y));
                // The rows read back are tightly packed at four bytes a texel: in a tile 16 wide,
                // texel (3, 2) starts at byte (2 * 16 + 3) * 4 = 140.
                const size_t at = (size_t(y) * t.width + x) * 4;
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), texels.begin() + ptrdiff_t(at)))
                    << "texel " << x << ", " << y;
            }
        }
    }
}

}  // namespace texture_cache_gpu_test
} // namespace
