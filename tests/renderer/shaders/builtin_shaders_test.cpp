// The built-in programs run on small inputs and compared with the CPU references: integer
// outputs bit for bit, float outputs within a few ulp unless the reference quantises them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "tests/renderer/shaders/builtin_fixture.h"
#include "tests/renderer/support/pixel_reference.h"

namespace {

using namespace Vexel;
using pixelref::Color;
using shadertest::BuiltinShaderTest;

struct FbCommonCB {
    uint32_t offset[2];
    uint32_t resolution[2];
    uint32_t fmt, siz, ditherPattern, ditherRandomSeed, usesHDR;
};
static_assert(sizeof(FbCommonCB) == 36);

class BuiltinShaders : public BuiltinShaderTest {
protected:
    // Random colours with a few chosen ones: alpha 0.5 and 1.0 first.
    static std::vector<float> colours(uint32_t count, uint32_t seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
        std::vector<float> texels(count * 4);
        for (float &v : texels) v = unit(rng);
        const float chosen[][4] = {{0.2f, 0.4f, 0.6f, 0.5f}, {0.2f, 0.4f, 0.6f, 1.0f}, {1, 1, 1, 0}, {0, 0, 0, 1}};
        for (size_t i = 0; i < 4 && i < count; i++) std::copy(chosen[i], chosen[i] + 4, texels.begin() + i * 4);
        return texels;
    }

    // Runs framebufferWriteColor over a w x h float image; returns the stored words.
    std::vector<uint32_t> writeColor(const std::vector<float> &texels, uint32_t w, uint32_t h, const FbCommonCB &cb) {
        std::unique_ptr<RenderTexture> input = uploadTexture(texels.data(), w, h, RenderFormat::R32G32B32A32_FLOAT);
        const RenderFormat viewFormat = cb.siz == 3 ? RenderFormat::R32_UINT
                                       : cb.siz == 2 ? RenderFormat::R16_UINT
                                                     : RenderFormat::R8_UINT;
        const uint32_t elementSize = RenderFormatSize(viewFormat);
        std::unique_ptr<RenderBuffer> output = outputBuffer(size_t(w) * h * 4);
        std::unique_ptr<RenderBufferFormattedView> view = output->createBufferFormattedView(viewFormat);
        FramebufferStorageBufferDescriptorSet outputSet(device());
        outputSet.get()->setBuffer(outputSet.gOutput, output.get(), size_t(w) * h * elementSize, nullptr, view.get());
        FramebufferStorageTextureDescriptorSet inputSet(device());
        inputSet.get()->setTexture(inputSet.gInput, input.get(), RenderTextureLayout::SHADER_READ, nullptr);
        dispatch(library().framebufferWriteColorPipeline.get(), library().framebufferWriteColorLayout.get(),
                 {outputSet.get(), inputSet.get()}, &cb, (w + 7) / 8, (h + 7) / 8);
        std::vector<uint32_t> words(size_t(w) * h);
        if (elementSize == 4) return readBuffer<uint32_t>(output.get(), words.size());
        if (elementSize == 2) {
            const std::vector<uint16_t> halves = readBuffer<uint16_t>(output.get(), words.size());
            std::copy(halves.begin(), halves.end(), words.begin());
        } else {
            const std::vector<uint8_t> bytes = readBuffer<uint8_t>(output.get(), words.size());
            std::copy(bytes.begin(), bytes.end(), words.begin());
        }
        return words;
    }
};

TEST_F(BuiltinShaders, FramebufferWriteColorEncodesEveryFormatWithDither) {
    constexpr uint32_t w = 12, h = 6;
    const std::vector<float> texels = colours(w * h, 7);
    struct Case {
        uint32_t fmt, siz, pattern;
        bool usesHDR;
    };
    const Case cases[] = {{0, 2, 0, false}, {0, 2, 1, false}, {0, 2, 2, false}, {0, 2, 3, false}, {0, 2, 2, true},
                          {0, 3, 0, false}, {4, 1, 0, false}, {2, 1, 1, false}, {3, 2, 0, false}, {1, 1, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "fmt " << c.fmt << " siz " << c.siz << " pattern " << c.pattern
                                        << (c.usesHDR ? " HDR" : ""));
        const FbCommonCB cb = {{0, 0}, {w, h}, c.fmt, c.siz, c.pattern, 0x1234567u, c.usesHDR ? 1u : 0u};
        const std::vector<uint32_t> words = writeColor(texels, w, h, cb);
        for (uint32_t y = 0; y < h; y++) {
            for (uint32_t x = 0; x < w; x++) {
                const uint32_t index = y * w + x;
                const Color color = {texels[index * 4], texels[index * 4 + 1], texels[index * 4 + 2],
                                     texels[index * 4 + 3]};
                uint32_t expected = 0;
                if (c.siz == 3 && c.fmt == 0) {
                    uint32_t bytes[4];
                    for (int k = 0; k < 4; k++) bytes[k] = uint32_t(pixelref::nearest(std::clamp(color[k], 0.0f, 1.0f) * 255.0f));
                    expected = pixelref::swap32((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]);
                } else if (c.siz == 2 && c.fmt == 0) {
                    const uint32_t seed = pixelref::initRand(cb.ditherRandomSeed, index);
                    expected = pixelref::swap16(
                        pixelref::encodeRGBA16(color, pixelref::ditherValue(c.pattern, x, y, seed), c.usesHDR));
                } else if (c.siz == 1 && (c.fmt == 4 || c.fmt == 2)) {
                    expected = uint32_t(pixelref::nearest(std::clamp(color[x & 1 ? 1 : 0], 0.0f, 1.0f) * 255.0f));
                }
                ASSERT_EQ(words[index], expected) << "pixel " << x << ", " << y;
            }
        }
    }
    // The chosen pixels: alpha 0.5 stores bit 0 (nearest(127.5) = 128), alpha 1.0 stores bit 1.
    const FbCommonCB plain = {{0, 0}, {w, h}, 0, 2, 3, 0, 0};
    const std::vector<uint32_t> words = writeColor(texels, w, h, plain);
    EXPECT_EQ(pixelref::swap16(words[0]) & 1, 0u);
    EXPECT_EQ(pixelref::swap16(words[1]) & 1, 1u);
    // Dither pattern 2 adds the TEA seed's low three bits.
    EXPECT_EQ(pixelref::ditherValue(2, 5, 3, 0xABCDEF17u), 7u);
}

}  // namespace
