#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/renderer/frame/vi_output_fixture.h"

// The edges of the game's image in the video output, on lavapipe: its first and last rows and
// columns come out like every other pixel at 1x, 2x and a non-integer scale, with every filtering
// (the video-interface program with either sampler and the pixel-scaling program), and the
// window keeps what it held only outside the image.
namespace {
namespace vi_output_edges_test {

using namespace Vexel;
using vitest::Marker;
using vitest::pictureRegisters;
using vitest::Rgb;

constexpr uint32_t PictureWidth = 16, PictureHeight = 12;
// The texture is larger than the picture, as a render target of the frame is: what lies past the
// picture must never show.
constexpr uint32_t TextureWidth = 20, TextureHeight = 16;
constexpr Rgb Left = {255, 0, 0}, Right = {0, 255, 0}, Top = {0, 0, 255}, Bottom = {255, 255, 0};
constexpr Rgb Inside = {128, 128, 128}, Past = {255, 0, 255};

// The first and last rows win over the columns at the corners.
Rgb texelAt(uint32_t x, uint32_t y) {
    if (x >= PictureWidth || y >= PictureHeight) return Past;
    if (y == 0) return Top;
    if (y == PictureHeight - 1) return Bottom;
    if (x == 0) return Left;
    if (x == PictureWidth - 1) return Right;
    return Inside;
}

class VIOutputEdges : public vitest::VIOutputTest {};

bool near(const Rgb &a, const Rgb &b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string text(const Rgb &c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

TEST_F(VIOutputEdges, FirstAndLastRowsAndColumnsReachTheOutputsEdges) {
    std::vector<Rgb> texels;
    for (uint32_t y = 0; y < TextureHeight; ++y) {
        for (uint32_t x = 0; x < TextureWidth; ++x) texels.push_back(texelAt(x, y));
    }
    std::unique_ptr<RenderTexture> texture = picture(texels, TextureWidth, TextureHeight);
    const VIRegisters registers = pictureRegisters(PictureWidth, 2 * PictureHeight - 4);
    ASSERT_EQ(registers.fbDimensions().width, PictureWidth);
    ASSERT_EQ(registers.fbDimensions().height, PictureHeight);

    // Output pixels per picture pixel, and the bars beside or above and below the picture (whole
    // pixels, so that the picture's place is exact).
    struct Placement {
        float scale;
        uint32_t sideBars, topBars;
    };
    const Placement placements[] = {{1.0f, 4, 0}, {2.0f, 0, 4}, {2.5f, 6, 0}, {3.0f, 0, 0}};
    struct Filtering {
        uint32_t filtering;
        const char *what;
    };
    const Filtering filterings[] = {{VIRenderParams::FilteringNearest, "video interface, nearest"},
                                    {VIRenderParams::FilteringLinear, "video interface, linear"},
                                    {VIRenderParams::FilteringPixelScaling, "pixel scaling"}};
    for (const Placement &placement : placements) {
        const uint32_t imageW = uint32_t(PictureWidth * placement.scale);
        const uint32_t imageH = uint32_t(PictureHeight * placement.scale);
        const uint32_t outW = imageW + 2 * placement.sideBars, outH = imageH + 2 * placement.topBars;
        const uint32_t x0 = placement.sideBars, y0 = placement.topBars;
        const uint32_t x1 = x0 + imageW - 1, y1 = y0 + imageH - 1;
        const uint32_t inset = uint32_t(placement.scale) + 2; // past the rows and columns the corners blend into
        for (const Filtering &f : filterings) {
            SCOPED_TRACE(testing::Message() << f.what << " at " << placement.scale << "x in " << outW << " x " << outH);
            VIRenderer renderer;
            const std::vector<Rgb> pixels =
                draw(renderer, texture.get(), TextureWidth, TextureHeight, registers, f.filtering, outW, outH);
            auto at = [&](uint32_t x, uint32_t y) { return pixels[y * outW + x]; };
            int wrong = 0;
            auto expectAt = [&](uint32_t x, uint32_t y, const Rgb &want, const char *what) {
                if (near(at(x, y), want, 2) || ++wrong > 6) return;
                ADD_FAILURE() << what << " at (" << x << ", " << y << "): " << text(at(x, y)) << ", wanted "
                              << text(want);
            };
            for (uint32_t y = y0 + inset; y + inset <= y1; ++y) {
                expectAt(x0, y, Left, "first column");
                expectAt(x1, y, Right, "last column");
            }
            for (uint32_t x = x0 + inset; x + inset <= x1; ++x) {
                expectAt(x, y0, Top, "first row");
                expectAt(x, y1, Bottom, "last row");
            }
            for (uint32_t y = 0; y < outH; ++y) {
                for (uint32_t x = 0; x < outW; ++x) {
                    const bool inImage = x >= x0 && x <= x1 && y >= y0 && y <= y1;
                    if (!inImage) {
                        expectAt(x, y, Marker, "outside the image");
                    } else {
                        // Every colour of the picture, and every blend of two neighbours, has a
                        // channel at half or more: a blend with the black border has none.
                        const Rgb c = at(x, y);
                        if (std::max({c.r, c.g, c.b}) < 126 && ++wrong <= 6) {
                            ADD_FAILURE() << "darkened at (" << x << ", " << y << "): " << text(c);
                        }
                    }
                }
            }
            EXPECT_EQ(wrong, 0) << "pixels wrong in all";
        }
    }
}

}  // namespace vi_output_edges_test
}  // namespace
