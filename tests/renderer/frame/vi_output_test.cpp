#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/renderer/frame/vi_output_fixture.h"

// The VI output draw on lavapipe with the shader library's programs: where the picture lands in
// an offscreen target of the swap chain's format, which program and sampler each filtering
// chooses, the gamma it passes and when it rebuilds its descriptor set.
namespace {
namespace vi_output_test {

using namespace Vexel;

using vitest::Marker;
using vitest::pictureRegisters;
using vitest::Rgb;

class VIOutput : public vitest::VIOutputTest {};

void expectColor(const Rgb &pixel, const Rgb &color, int tolerance, const char *what) {
    EXPECT_NEAR(pixel.r, color.r, tolerance) << what;
    EXPECT_NEAR(pixel.g, color.g, tolerance) << what;
    EXPECT_NEAR(pixel.b, color.b, tolerance) << what;
}

TEST_F(VIOutput, PictureIsPillarboxedWithGammaFromTheStatus) {
    // A 320 x 240 picture of four quadrants, the last one dark grey.
    constexpr uint32_t w = 320, h = 240, outW = 1280, outH = 720;
    const Rgb red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255}, grey = {64, 64, 64};
    std::vector<Rgb> texels;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) texels.push_back(y < h / 2 ? (x < w / 2 ? red : green) : (x < w / 2 ? blue : grey));
    }
    std::unique_ptr<RenderTexture> texture = picture(texels, w, h);
    const Rgb corrected = {136, 136, 136}; // 255 * (64 / 255)^(1 / 2.2)

    for (bool gamma : {false, true}) {
        const VIRegisters registers = pictureRegisters(w, 474, gamma); // 320 x 240
        for (uint32_t filtering : {VIRenderParams::FilteringNearest, VIRenderParams::FilteringLinear,
                                   VIRenderParams::FilteringPixelScaling}) {
            SCOPED_TRACE(testing::Message() << "gamma " << gamma << ", filtering " << filtering);
            VIRenderer renderer;
            const std::vector<Rgb> pixels = draw(renderer, texture.get(), w, h, registers, filtering, outW, outH);
            auto at = [&](uint32_t x, uint32_t y) { return pixels[y * outW + x]; };
            // The viewport is x 160 to 1120 over the whole height; the bars keep what was there.
            for (uint32_t y : {0u, 200u, 719u}) {
                for (uint32_t x : {0u, 80u, 159u, 1120u, 1200u, 1279u}) expectColor(at(x, y), Marker, 0, "bar");
            }
            expectColor(at(400, 180), red, 1, "top left");
            expectColor(at(880, 180), green, 1, "top right");
            expectColor(at(400, 540), blue, 1, "bottom left");
            expectColor(at(880, 540), gamma ? corrected : grey, 1, "bottom right");
            expectColor(at(160, 0), red, 1, "first pixel of the picture");
            expectColor(at(160, 700), blue, 1, "left column of the picture");
            expectColor(at(1119, 719), gamma ? corrected : grey, 1, "last pixel of the picture");
        }
    }
}

TEST_F(VIOutput, FilteringChoosesProgramAndSampler) {
    // Four columns, two dark and two bright, stretched over a 129 x 97 output: the picture is
    // 129 wide (32.25 pixels per column) and the dark-bright edge lies on the centre of pixel 64.
    constexpr uint32_t w = 4, h = 4, outW = 129, outH = 97, row = 30;
    constexpr uint8_t dark = 40, bright = 240;
    std::vector<Rgb> texels;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t v = x < 2 ? dark : bright;
            texels.push_back({v, v, v});
        }
    }
    std::unique_ptr<RenderTexture> texture = picture(texels, w, h);
    const VIRegisters registers = pictureRegisters(w, 4); // 4 x 4
    auto between = [&](uint8_t v) { return v > dark + 8 && v < bright - 8; };

    struct FilteringCase {
        uint32_t filtering;
        const char *what;
    };
    for (const FilteringCase c : {FilteringCase{0, "nearest"}, FilteringCase{1, "linear"},
                                  FilteringCase{2, "pixel scaling"}, FilteringCase{7, "other values: linear"}}) {
        SCOPED_TRACE(c.what);
        VIRenderer renderer;
        const std::vector<Rgb> pixels = draw(renderer, texture.get(), w, h, registers, c.filtering, outW, outH);
        std::vector<uint8_t> line;
        for (uint32_t x = 0; x < outW; ++x) line.push_back(pixels[row * outW + x].r);
        const ShaderLibrary &lib = library();
        const bool nearest = c.filtering == 0;
        EXPECT_EQ(renderer.descriptorSetSampler,
                  (nearest ? lib.nearestSamplers : lib.linearSamplers)[ShaderLibrary::BorderBorderSampler].get());
        if (nearest) {
            for (uint32_t x = 0; x <= 96; ++x) EXPECT_EQ(line[x], x < 64 ? dark : bright) << "hard edge at " << x;
        } else if (c.filtering == 2) {
            // Each column stays flat; only the pixel on the edge blends.
            for (uint32_t x = 34; x <= 62; ++x) EXPECT_EQ(line[x], line[40]) << x;
            for (uint32_t x = 66; x <= 95; ++x) EXPECT_EQ(line[x], line[80]) << x;
            EXPECT_NEAR(line[40], dark, 1);
            EXPECT_NEAR(line[80], bright, 1);
            EXPECT_TRUE(between(line[64]));
        } else {
            // A ramp from the centre of the second column to the centre of the third.
            EXPECT_EQ(line[20], dark);
            EXPECT_EQ(line[90], bright);
            for (uint32_t x = 40; x < 96; ++x) EXPECT_LE(line[x], line[x + 1]) << x;
            for (uint32_t x : {52u, 56u, 64u, 72u, 76u}) EXPECT_TRUE(between(line[x])) << x;
            EXPECT_LT(line[52], line[64]);
            EXPECT_LT(line[64], line[76]);
        }
    }
}

TEST_F(VIOutput, DescriptorSetIsRebuiltOnlyForAnotherSampler) {
    constexpr uint32_t w = 4, h = 4;
    std::vector<Rgb> texels(w * h, Rgb{128, 128, 128});
    std::unique_ptr<RenderTexture> first = picture(texels, w, h);
    std::unique_ptr<RenderTexture> second = picture(std::vector<Rgb>(w * h, Rgb{200, 100, 50}), w, h);
    const VIRegisters registers = pictureRegisters(w, 4);
    VIRenderer renderer;
    EXPECT_EQ(renderer.descriptorSet, nullptr);

    draw(renderer, first.get(), w, h, registers, VIRenderParams::FilteringLinear, 64, 48);
    const VideoInterfaceDescriptorSet *linearSet = renderer.descriptorSet.get();
    ASSERT_NE(linearSet, nullptr);
    // Pixel Scaling shares the linear sampler, so the set stays; the new texture is written into it.
    const std::vector<Rgb> pixels =
        draw(renderer, second.get(), w, h, registers, VIRenderParams::FilteringPixelScaling, 64, 48);
    EXPECT_EQ(renderer.descriptorSet.get(), linearSet);
    expectColor(pixels[16 * 64 + 16], {200, 100, 50}, 1, "the second texture");

    draw(renderer, first.get(), w, h, registers, VIRenderParams::FilteringNearest, 64, 48);
    const VideoInterfaceDescriptorSet *nearestSet = renderer.descriptorSet.get();
    EXPECT_NE(nearestSet, linearSet);
    draw(renderer, first.get(), w, h, registers, VIRenderParams::FilteringNearest, 64, 48);
    EXPECT_EQ(renderer.descriptorSet.get(), nearestSet);
    draw(renderer, first.get(), w, h, registers, VIRenderParams::FilteringLinear, 64, 48);
    EXPECT_NE(renderer.descriptorSet.get(), nearestSet);
    EXPECT_EQ(renderer.descriptorSetSampler,
              library().linearSamplers[ShaderLibrary::BorderBorderSampler].get());
}

}  // namespace vi_output_test
} // namespace
