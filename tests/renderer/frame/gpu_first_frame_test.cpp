// The first picture through the whole pipeline on lavapipe (validation on): an F3DEX2 list run
// as a graphics task through the host's entry, the interpreter and the flush, published into the
// workload queue, and drawn by the "Vexel Workload" thread into the shared render target.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/renderer/frame/queue_fixture.h"
#include "tests/renderer/support/frame_builder.h"
#include "tests/renderer/support/pixel_reference.h"

namespace {
namespace gpu_first_frame_test {

using namespace Vexel;
using namespace rendertest::frames;
using rendertest::Frame;

constexpr uint32_t kColor = 0x100000, kDepth = 0x140000;

struct Vertex {
    float x, y;
    std::array<uint8_t, 4> rgba;
};

uint32_t rgbaWord(const std::array<uint8_t, 4> &c) {
    return uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3];
}
// A target texel (R8G8B8A8 in memory order) of colour channels given as 0..255.
uint32_t texel(const std::array<uint8_t, 4> &c) {
    return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
}
std::array<uint8_t, 4> channels(uint32_t texel) {
    return {uint8_t(texel), uint8_t(texel >> 8), uint8_t(texel >> 16), uint8_t(texel >> 24)};
}
// The RGBA5551 word's channels as the target holds them.
std::array<uint8_t, 4> fromRGBA16(uint16_t word) {
    const pixelref::Color c = pixelref::decodeRGBA16(word);
    return {uint8_t(std::lround(c[0] * 255)), uint8_t(std::lround(c[1] * 255)), uint8_t(std::lround(c[2] * 255)),
            uint8_t(std::lround(c[3] * 255))};
}
uint16_t toRGBA16(const std::array<uint8_t, 4> &c) {
    return uint16_t(pixelref::encodeRGBA16({c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f}, 0, false));
}

// Barycentric weights of a point in a triangle, and its distance in pixels from the nearest edge
// (negative outside).
struct Barycentric {
    float w[3];
    float inset;
};
Barycentric barycentric(const std::array<Vertex, 3> &v, float x, float y) {
    Barycentric b{};
    const float area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
    b.inset = 1e9f;
    for (int i = 0; i < 3; ++i) {
        const Vertex &p = v[(i + 1) % 3], &q = v[(i + 2) % 3];
        const float edge = (q.x - p.x) * (y - p.y) - (x - p.x) * (q.y - p.y);
        b.w[i] = edge / area;
        b.inset = std::min(b.inset, b.w[i] * std::fabs(area) / std::hypot(q.x - p.x, q.y - p.y));
    }
    return b;
}

class FirstFrameTest : public frametest::QueueTest {};

TEST_F(FirstFrameTest, AListRunAsAGraphicsTaskBecomesAPictureInTheRenderTarget) {
    constexpr uint16_t kClear = 0x4211, kDepthClear = 0x6CCC;
    constexpr int16_t kNear = -512, kFar = 256;
    const std::array<uint8_t, 4> red = {255, 0, 0, 255}, green = {0, 255, 0, 255};
    const std::array<Vertex, 3> nearer = {{{20, 20, red}, {200, 20, red}, {20, 200, red}}};
    const std::array<Vertex, 3> farther = {{{100, 60, green}, {300, 60, green}, {100, 230, green}}};
    const std::array<Vertex, 3> shaded = {
        {{210, 140, {200, 40, 80, 255}}, {310, 140, {140, 100, 60, 255}}, {310, 230, {160, 60, 140, 255}}}};

    startRig();
    setUserConfig([](UserConfiguration &u) { u.resolution = UserConfiguration::Resolution::Original; });
    Frame frame;
    frame.clearImages(kDepth, kDepthClear, kColor, kClear);
    frame.mode(kZCompare | kZUpdate);
    frame.combine(Shade);
    auto draw = [&](const std::array<Vertex, 3> &v, int16_t z) {
        frame.shadedTriangle(int16_t(v[0].x), int16_t(v[0].y), rgbaWord(v[0].rgba), int16_t(v[1].x), int16_t(v[1].y),
                             rgbaWord(v[1].rgba), int16_t(v[2].x), int16_t(v[2].y), rgbaWord(v[2].rgba), z);
    };
    draw(nearer, kNear);
    draw(farther, kFar);
    frame.list.geometryMode(0, 0x200004); // shade, smooth
    draw(shaded, kNear);
    frame.finish(*rig);
    rig->runTask(kList);
    ASSERT_EQ(rig->state->workloadCounter, 1u);
    ASSERT_TRUE(waitProcessed(1));

    uint32_t width = 0, height = 0;
    const std::vector<uint32_t> pixels = readColorTarget(kColor, kWidth, 2, width, height);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    auto at = [&](uint32_t x, uint32_t y) { return pixels[y * width + x]; };

    // Exact colours: the clear outside every triangle, each flat triangle inside, the nearer one
    // where they overlap. RDRAM holds the same colours, rendered there by the flush.
    struct Probe {
        const char *what;
        uint32_t x, y;
        std::array<uint8_t, 4> color;
        uint16_t ram;
    };
    const Probe probes[] = {
        {"clear", 5, 5, fromRGBA16(kClear), kClear},
        {"clear", 310, 30, fromRGBA16(kClear), kClear},
        {"clear", 30, 235, fromRGBA16(kClear), kClear},
        {"nearer only", 40, 40, red, toRGBA16(red)},
        {"farther only", 250, 80, green, toRGBA16(green)},
        {"farther only", 105, 200, green, toRGBA16(green)},
        {"overlap", 110, 70, red, toRGBA16(red)},
        {"overlap", 120, 90, red, toRGBA16(red)},
    };
    for (const Probe &probe : probes) {
        SCOPED_TRACE(testing::Message() << probe.what << " at " << probe.x << "," << probe.y);
        // A triangle's alpha holds its coverage.
        const uint32_t mask = probe.color == fromRGBA16(kClear) ? 0xFFFFFFFFu : 0x00FFFFFFu;
        EXPECT_EQ(at(probe.x, probe.y) & mask, texel(probe.color) & mask);
        EXPECT_EQ(rig->read16(kColor + 2 * (probe.y * kWidth + probe.x)), probe.ram);
    }

    // The Gouraud triangle: every pixel centre well inside it within 2/255 of the interpolation.
    uint32_t inside = 0;
    for (uint32_t y = 140; y < 230; ++y) {
        for (uint32_t x = 210; x < 310; ++x) {
            const Barycentric b = barycentric(shaded, float(x) + 0.5f, float(y) + 0.5f);
            if (b.inset < 2.0f) continue;
            ++inside;
            const std::array<uint8_t, 4> got = channels(at(x, y));
            for (int c = 0; c < 3; ++c) {
                float expected = 0.0f;
                for (int i = 0; i < 3; ++i) expected += b.w[i] * float(shaded[i].rgba[c]);
                ASSERT_NEAR(float(got[c]), expected, 2.0f) << "channel " << c << " at " << x << "," << y;
            }
        }
    }
    EXPECT_GT(inside, 3000u);
}

}  // namespace gpu_first_frame_test
} // namespace
