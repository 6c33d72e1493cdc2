// The framebuffer renderer on lavapipe (validation on): frames recorded by the CPU State from
// short F3DEX2 lists, uploaded by the draw-data function, processed by the GPU vertex pass and
// drawn into render targets that are read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "renderer/display/extended_commands.h"
#include "renderer/display/framebuffer_services.h"
#include "renderer/display/tool_services.h"
#include "renderer/frame/buffer_uploader.h"
#include "renderer/frame/framebuffer_renderer.h"
#include "renderer/frame/render_target.h"
#include "renderer/shaders/raster_shader_compiler.h"
#include "renderer/shaders/raster_ubershader.h"
#include "renderer/shaders/render_params.h"
#include "renderer/shaders/shader_library.h"
#include "tests/renderer/display/list_fixture.h"
#include "tests/renderer/frame/raster_shaders_fixture.h"
#include "tests/renderer/support/dl_builder.h"
#include "tests/renderer/support/renderer_rig.h"

namespace {
namespace gpu_fbrenderer_test {

using namespace Vexel;

// Console memory of a scene.
constexpr uint32_t kList = 0x10000, kProjection = 0x41000, kIdentity = 0x41100, kViewport = 0x41200;
// The list, matrices, viewport and vertices must stay below kDepth, because Scene::run copies just
// the bytes from kList up to it into the State's memory.
constexpr uint32_t kVertices = 0x42000, kColorA = 0x80000, kColorB = 0x88000, kDepth = 0x90000;
constexpr uint32_t kSize = 32;  // native pixels of every image
constexpr uint32_t kExtendedOpcode = 0x30;

// Combiner cycles (RGB (A - B) x C + D, then alpha) that output one input.
enum : uint32_t { Prim = 3, Shade = 4 };
// These selectors make A, B and C zero, so a cycle computes (0 - 0) x 0 + D and the chosen input
// comes out unchanged.
constexpr uint32_t AZero = 8, BZero = 8, CZero = 16, AlphaZero = 7;
struct Combiner {
    uint32_t w0, w1;
};
// Packs the same selection into both cycles, for RGB and alpha alike, so the output is the chosen
// input whether one cycle runs or two. For Prim, D is 3 at bits 15 and 6 of w1, and the alpha D is
// 3 at bits 9 and 0.
Combiner combinerOf(uint32_t input) {
    const uint32_t a = AZero, b = BZero, c = CZero, d = input, aa = AlphaZero, ab = AlphaZero, ac = AlphaZero, ad = input;
    const uint32_t w0 = (a << 20) | (c << 15) | (aa << 12) | (ac << 9) | (a << 5) | c;
    const uint32_t w1 = (b << 28) | (b << 24) | (aa << 21) | (ac << 18) | (d << 15) | (ab << 12) | (ad << 9) |
                        (d << 6) | (ab << 3) | ad;
    return {w0, w1};
}

// These bits go in the low word of the other mode, while FillCycle goes in the high word.
// Scene::mode takes them in that order, low first.
constexpr uint32_t ZCompare = 1u << 4, ZUpdate = 1u << 5, CoverageWrap = 1u << 8, ZDecal = 3u << 10;
constexpr uint32_t FillCycle = 3u << 20;

// One frame's display list over a CPU State, and the State's frame after it ran.
class Scene {
public:
    // Sets up the state that the tests share: 32 x 32 colour and depth images, a pixel-space
    // projection and a scissor over the whole image. A test adds its modes and draws after this
    // and then calls run once.
    Scene() : image(displaytest::kListMemory), list(image, kList) {
        fixture.use(FamilyF3DEX2);
        // Native pixels in, native pixels out: x / 16 - 1, 1 - y / 16, z / 1024.
        image.matrix(kProjection, {1.0f / 16, 0, 0, 0, 0, -1.0f / 16, 0, 0, 0, 0, 1.0f / 1024, 0, -1, 1, 0, 1});
        image.identity(kIdentity);
        // Scale and translation are in quarter pixels: 64 is 16 pixels, so clip x from -1 to 1
        // lands on 0 to 32. In depth, z = 256 becomes 0.25 after projection and then (0.25 x 511 +
        // 511) / 1024, about 0.624.
        image.viewport(kViewport, kSize * 2, kSize * 2, 511, kSize * 2, kSize * 2, 511);
        list.projection(kProjection).modelView(kIdentity).viewport(kViewport);
        // Starts from a cleared geometry mode, without smooth shading, so a triangle takes the
        // colour of a single vertex.
        list.geometryMode(0xFFFFFFFF, 0);
        colorImage(kColorA);
        list.depthImage(kDepth).scissor(0, 0, kSize * 4, kSize * 4);
    }

    void colorImage(uint32_t address) { list.colorImage(0, 2, kSize, address); }
    // The arguments are swapped on the way through: the list command takes the high word first.
    void mode(uint32_t otherModeLow, uint32_t otherModeHigh = 0) { list.rdpOtherMode(otherModeHigh, otherModeLow); }
    void combine(uint32_t input) {
        const Combiner c = combinerOf(input);
        list.combine(c.w0, c.w1);
    }
    void primColor(uint32_t rgba) { list.raw(0xFA000000, rgba); }
    // Takes native pixels with x1 and y1 exclusive. A fill rectangle includes its last pixel and
    // is given in quarter pixels, hence the - 1 and the x 4: x from 2 to 10 is sent as 8 to 36 and
    // fills columns 2 to 9.
    void fill(uint32_t color, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        list.fillColor(color).fillRect(x0 * 4, y0 * 4, (x1 - 1) * 4, (y1 - 1) * 4);
    }
    // Loads vertices into slots first.. (each x, y, z and colour).
    struct Vertex {
        int16_t x, y, z;
        uint32_t rgba;
    };
    // Each load gets fresh memory after the earlier ones, at 16 bytes a vertex. The whole list is
    // built before it runs, so reusing an address would change the vertices of draws already
    // recorded. After one quad the next load starts at 0x42040.
    void vertices(const std::vector<Vertex> &list_, uint32_t first = 0) {
        const uint32_t address = kVertices + 16 * vertexCount;
        for (size_t k = 0; k < list_.size(); ++k) {
            const Vertex &v = list_[k];
            image.vertex(address + 16 * uint32_t(k), v.x, v.y, v.z, 0, 0, v.rgba);
        }
        vertexCount += uint32_t(list_.size());
        list.vertices(address, uint32_t(list_.size()), first);
    }
    // A quad over [x0, x1) x [y0, y1) at depth z from slots first..first + 3.
    void quad(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t z, uint32_t first = 0) {
        vertices({{x0, y0, z, 0xFFFFFFFF}, {x1, y0, z, 0xFFFFFFFF}, {x0, y1, z, 0xFFFFFFFF}, {x1, y1, z, 0xFFFFFFFF}},
                 first);
        list.triangles(first, first + 1, first + 2, first + 2, first + 1, first + 3);
    }
    void extended(uint32_t command, uint32_t w1) { list.extended(kExtendedOpcode, command, w1); }

    // Runs the list to its full sync and completes the frame's records as the flush does (render
    // parameters, first face index or vertex, per-draw streams, GPU tiles).
    Workload &run() {
        list.fullSync().end();
        // The copy has to wait until here because both the commands and the vertices are written
        // into the image while the test builds the scene.
        for (uint32_t a = kList; a < kDepth; ++a) fixture.put8(a, image.bytes[a]);
        fixture.runAt(kList);
        fixture.state.finishDrawCalls();
        // The Workload belongs to the fixture, so the Scene must outlive every use of the returned
        // reference. Tests may still edit the Workload before drawing it.
        return fixture.workload();
    }

    displaytest::ListFixture fixture;
    // Declared before list, which is constructed over it and writes its commands into it.
    dltest::Image image;
    dltest::List list;
    uint32_t vertexCount = 0;
};

// A colour and a depth target of one image size and the framebuffer made of them.
struct Targets {
    // Stays null for a depth-only framebuffer; drawFrame then skips the colour clear.
    std::unique_ptr<RenderTarget> color;
    std::unique_ptr<RenderTarget> depth;
    // Owned by the framebuffer cache of the test fixture, not by this struct.
    const RenderFramebufferCache::Entry *entry = nullptr;
};

// Runs recorded Workloads through the renderer and reads the results back. A test makes its
// targets first, then calls drawFrame with one PairDraw for each framebuffer pair, then reads
// pixels with colors or depths. Several frames may be drawn from the same Workload.
class FramebufferRendererTest : public frametest::RasterShadersTest {
protected:
    void SetUp() override {
        RasterShadersTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the lines below would use a device and shaders that may not exist.
        if (HasFatalFailure()) return;
        renderer = std::make_unique<FramebufferRenderer>(worker(), *shaders_->library);
        drawData = std::make_unique<BufferUploader>(device());
        transforms = std::make_unique<BufferUploader>(device());
        vertexPasses = std::make_unique<RendererDescriptorSets>(device());
        framebuffers = std::make_unique<RenderFramebufferCache>(device());
    }
    void TearDown() override {
        // The framebuffers go before the targets they were made of, and everything created from
        // the device goes before the base class tears down.
        framebuffers.reset();
        targets.clear();
        vertexPasses.reset();
        renderer.reset();
        transforms.reset();
        drawData.reset();
        LavapipeTest::TearDown();
    }

    // Creates a colour target, if asked for, and a depth target, each 32 x scale pixels square,
    // and a framebuffer over them. The keys keep the native width of 32 even at scale 2, where the
    // textures are 64 x 64.
    const Targets &makeTargets(uint32_t address, bool color, float scale = 1.0f) {
        const uint32_t size = uint32_t(float(kSize) * scale);
        Targets &t = targets.emplace_back();
        RenderFramebufferKey key;
        if (color) {
            t.color = std::make_unique<RenderTarget>(address, RenderTarget::UsageColor, RenderMultisampling(), false);
            // The checks in this function are non-fatal because gtest's fatal assertions need a
            // function that returns void.
            EXPECT_TRUE(t.color->setupColor(worker(), size, size));
            key.colorTargetKey = {address, kSize, 2, RenderTarget::UsageColor};
        }
        t.depth = std::make_unique<RenderTarget>(kDepth, RenderTarget::UsageDepth, RenderMultisampling(), false);
        EXPECT_TRUE(t.depth->setupDepth(worker(), size, size));
        key.depthTargetKey = {kDepth, kSize, 2, RenderTarget::UsageDepth};
        // The running count (1, 2, ...) keeps the keys distinct, so targets made for the same
        // addresses get a framebuffer of their own instead of the cached one of earlier targets.
        key.modifierKey = uint32_t(targets.size());
        t.entry = framebuffers->get(key, t.color.get(), t.depth.get());
        EXPECT_NE(t.entry, nullptr);
        return t;
    }

    // The position in the vector passed to drawFrame selects the Workload's framebuffer pair:
    // element k draws pair k. The default limit lets all draw calls of the pair through.
    struct PairDraw {
        const Targets *targets;
        uint32_t drawCallLimit = UINT32_MAX;
        float scale = 1.0f;
    };

    // One output frame of the Workload, in the order workload processing runs it.
    void drawFrame(Workload &w, const std::vector<PairDraw> &pairs, bool ubershadersOnly = false,
                   TextureCache *cache = nullptr) {
        // A failure here leaves drawFrame alone; the calling test goes on to its own checks.
        ASSERT_TRUE(uploadDrawData(worker(), w, *drawData, *transforms));
        vertexPasses->update(w, 1.0f, 1.0f);
        w.markUploaded();
        renderer->updateTextureCache(cache);
        // Starts a new list of framebuffers, so the indices given to recordFramebuffer below count
        // from 0 in the order of the addFramebuffer calls.
        renderer->resetFramebuffers(worker(), false, 1.0f, RenderMultisampling());
        for (uint32_t k = 0; k < pairs.size(); ++k) {
            FramebufferDrawParams params;
            params.worker = worker();
            params.framebuffer = pairs[k].targets->entry;
            params.workload = &w;
            params.pairIndex = k;
            params.nativeWidth = kSize;
            params.targetWidth = params.targetHeight = uint32_t(float(kSize) * pairs[k].scale);
            params.compiler = shaders_->compiler.get();
            params.resolutionScale[0] = params.resolutionScale[1] = pairs[k].scale;
            params.ubershadersOnly = ubershadersOnly;
            params.drawCallLimit = pairs[k].drawCallLimit;
            renderer->addFramebuffer(params);
        }
        // The Workload has GPU tiles only when a test fills them in, so the other tests can pass a
        // null cache.
        if (!w.gpuTiles.empty()) {
            renderer->useTextures(w.drawCallTiles.data(), uint32_t(w.gpuTiles.size()), w.gpuTiles.data(), records,
                                  cache, w.id);
        }
        RenderCommandList *list = worker()->commandList();
        list->begin();
        for (const PairDraw &pair : pairs) {
            // Clearing in every frame makes its result independent of the frame before: untouched
            // pixels read back as RGB 0 and depth 1.0. Tests that draw repeatedly into one target
            // rely on this.
            if (pair.targets->color != nullptr) pair.targets->color->clearColorTarget(worker());
            pair.targets->depth->clearDepthTarget(worker());
        }
        renderer->upload(worker(), w);
        renderer->recordSetup(worker(), {drawData.get(), transforms.get()}, vertexPasses.get());
        for (uint32_t k = 0; k < pairs.size(); ++k) renderer->recordFramebuffer(worker(), k);
        list->end();
        // The command list is recorded by now but must not execute before the uploaders have
        // finished writing the data its draws read.
        renderer->waitForUploaders();
        worker()->execute();
        // Waiting for the GPU lets the caller read the targets at once and lets the next drawFrame
        // reuse the same buffers.
        worker()->wait();
        renderer->incrementCount();
    }

    // RGB of each pixel (red in the low byte), and the depths.
    std::vector<uint32_t> colors(RenderTarget &target) {
        // Four bytes a pixel, in rows of the target's own width: at scale 2 pixel (x, y) is
        // element y * 64 + x.
        auto readback = readbackBuffer(uint64_t(target.width) * target.height * 4);
        {
            // The execution is confined to this block so that the copy is over before the buffer
            // is read below.
            RenderWorkerExecution execution(worker());
            copyTextureOut(execution.commandList(), target.texture.get(), RenderFormat::R8G8B8A8_UNORM, target.width,
                           target.height, readback.get());
        }
        std::vector<uint32_t> pixels = readBack<uint32_t>(readback.get(), size_t(target.width) * target.height);
        // Alpha is dropped because the tests compare RGB alone, against values made by rgb().
        for (uint32_t &p : pixels) p &= 0xFFFFFF;
        return pixels;
    }
    std::vector<float> depths(RenderTarget &target) {
        auto readback = readbackBuffer(uint64_t(target.width) * target.height * 4);
        {
            RenderWorkerExecution execution(worker());
            copyTextureOut(execution.commandList(), target.texture.get(), RenderFormat::D32_FLOAT, target.width,
                           target.height, readback.get());
        }
        return readBack<float>(readback.get(), size_t(target.width) * target.height);
    }

    std::unique_ptr<FramebufferRenderer> renderer;
    std::unique_ptr<BufferUploader> drawData, transforms;
    std::unique_ptr<RendererDescriptorSets> vertexPasses;
    std::unique_ptr<RenderFramebufferCache> framebuffers;
    std::deque<Targets> targets;  // stable addresses
    // Passed to useTextures by drawFrame. It stays empty unless a test adds a tile copy.
    FramebufferRecords records;
};


// Packs red into the low byte to match what colors returns: rgb(255, 128, 0) is 0x0080FF.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

TEST_F(FramebufferRendererTest, FillRectanglesClearTheirRectangle) {
    Scene scene;
    scene.mode(0, FillCycle);
    // Fill colours: the low half counts (its high half differs), as RGBA5551 on a colour image,
    // as a depth value on a depth-only pair. 0x550B is red 10, green 20, blue 5; 0x8A3C is red
    // 17, green 8, blue 30.
    scene.fill(0x12348A3C, 2, 3, 10, 12);
    // Drawn second and one pixel smaller on the right and bottom, so the first fill stays visible
    // in column 9 and row 11.
    scene.fill(0x0001550B, 2, 3, 9, 11);
    Workload &w = scene.run();
    ASSERT_EQ(w.framebufferPairCount, 1u);
    // Gives the fill that is on top at a pixel: 2 for the second, 1 for the rim left of the first,
    // 0 outside. The second is tested first because it covers the first.
    auto region = [](uint32_t x, uint32_t y) {
        if (x >= 2 && x < 9 && y >= 3 && y < 11) return 2;
        return x >= 2 && x < 10 && y >= 3 && y < 12 ? 1 : 0;
    };

    const Targets &color = makeTargets(kColorA, true);
    drawFrame(w, {{&color}});
    // Five-bit channels widen by repeating their top bits: 17 becomes (17 << 3) | (17 >> 2) = 140,
    // and 8 and 30 become 66 and 247. The second colour's 10, 20 and 5 give 82, 165 and 41.
    const uint32_t expected[3] = {0, rgb(140, 66, 247), rgb(82, 165, 41)};
    const std::vector<uint32_t> pixels = colors(*color.color);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            ASSERT_EQ(pixels[y * kSize + x], expected[region(x, y)]) << x << ", " << y;
        }
    }

    // A highlighted fill clears to the highlight colour.
    w.framebufferPairs[0].projections[0].drawCalls[1].highlightColor = 0xFF8000FF;
    drawFrame(w, {{&color}});
    EXPECT_EQ(colors(*color.color)[4 * kSize + 4], rgb(255, 128, 0));
    // Put back so that the depth-only frame below uses the fill's own value again.
    w.framebufferPairs[0].projections[0].drawCalls[1].highlightColor = 0;

    // Without a colour target the depth is cleared.
    const Targets &depthOnly = makeTargets(kColorA, false);
    drawFrame(w, {{&depthOnly}});
    // The same low halves that were colours above are now decoded as depths, while pixels outside
    // the fills keep the cleared 1.0.
    const float depth[3] = {1.0f, decodeZValue(0x8A3C), decodeZValue(0x550B)};
    const std::vector<float> z = depths(*depthOnly.depth);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            ASSERT_EQ(z[y * kSize + x], depth[region(x, y)]) << x << ", " << y;
        }
    }
}

TEST_F(FramebufferRendererTest, AFlatShadedTriangleCoversThePixelsWhoseCentresLieInsideIt) {
    Scene scene;
    scene.mode(ZCompare | ZUpdate | CoverageWrap);
    scene.combine(Shade);
    struct Point {
        float x, y;
    };
    const Point corners[3] = {{4, 4}, {28, 9}, {7, 27}};
    scene.vertices({{4, 4, 0, 0xFF0000FF}, {28, 9, 0, 0x00FF00FF}, {7, 27, 0, 0x0000FFFF}});
    scene.list.triangle(0, 1, 2);
    Workload &w = scene.run();

    // At scale 2, target pixel (x, y) samples native point (x / 2, y / 2).
    auto edge = [](const Point &a, const Point &b, const Point &p) {
        return ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / std::hypot(b.x - a.x, b.y - a.y);
    };
    const Targets &t = makeTargets(kColorA, true, 2.0f);
    for (bool ubershadersOnly : {false, true}) {
        SCOPED_TRACE(ubershadersOnly);
        drawFrame(w, {{&t, UINT32_MAX, 2.0f}}, ubershadersOnly);
        // Depth test, depth write and coverage-alpha addition: variant 1 + 2 + 4.
        ASSERT_EQ(renderer->drawList.records.size(), 1u);
        // The ubershader is expected in both runs, since this test submits no description to the
        // compiler.
        EXPECT_EQ(renderer->drawList.records[0].pipeline, shaders_->compiler->getUbershader()->pipelines[7].get());
        const std::vector<uint32_t> pixels = colors(*t.color);
        uint32_t covered = 0;
        for (uint32_t y = 0; y < 2 * kSize; ++y) {
            for (uint32_t x = 0; x < 2 * kSize; ++x) {
                const Point p = {float(x) / 2, float(y) / 2};
                const float e[3] = {edge(corners[0], corners[1], p), edge(corners[1], corners[2], p),
                                    edge(corners[2], corners[0], p)};
                // Pixels this close to an edge are skipped, because rounding may put them on
                // either side.
                if (std::fabs(e[0]) < 0.01f || std::fabs(e[1]) < 0.01f || std::fabs(e[2]) < 0.01f) continue;
                const bool in = e[0] > 0 && e[1] > 0 && e[2] > 0;
                covered += in ? 1 : 0;
                // The provoking (first) vertex's colour.
                ASSERT_EQ(pixels[y * 2 * kSize + x], in ? rgb(255, 0, 0) : 0u) << x << ", " << y;
            }
        }
        // Guards against a loop that compares only background. The triangle's area is 268.5 native
        // pixels, so about 1074 target pixels at scale 2.
        EXPECT_GT(covered, 500u);
    }
}

TEST_F(FramebufferRendererTest, ADecalDrawsWhereTheDepthOfTheDrawBeforeItMatches) {
    Scene scene;
    scene.combine(Prim);
    // Red writes depth on the left half; a green decal over everything at the same depth; blue
    // writes nearer depth over the bottom rows.
    scene.mode(ZCompare | ZUpdate);
    scene.primColor(0xFF0000FF);
    scene.quad(0, 0, 16, 32, 256);
    // The decal tests depth without writing it. It can pass on the left only if the red quad's
    // depth is already written when it is drawn; on the right it meets the cleared 1.0 and leaves
    // nothing.
    scene.mode(ZCompare | ZDecal);
    scene.primColor(0x00FF00FF);
    scene.quad(0, 0, 32, 32, 256);
    scene.mode(ZCompare | ZUpdate);
    scene.primColor(0x0000FFFF);
    scene.quad(0, 24, 32, 32, -256);
    Workload &w = scene.run();
    const Targets &t = makeTargets(kColorA, true);
    drawFrame(w, {{&t}});

    const std::vector<uint32_t> pixels = colors(*t.color);
    const std::vector<float> z = depths(*t.depth);
    const float left = z[0], bottom = z[31 * kSize];
    // z = 256 gives about 0.624 and z = -256 about 0.374, so the blue quad is nearer and passes
    // the depth test over both halves.
    EXPECT_NEAR(left, 0.25f * 511 / 1024 + 511.0f / 1024, 1e-3);
    EXPECT_NEAR(bottom, -0.25f * 511 / 1024 + 511.0f / 1024, 1e-3);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const size_t i = y * kSize + x;
            if (y >= 24) {
                ASSERT_EQ(pixels[i], rgb(0, 0, 255));
                ASSERT_EQ(z[i], bottom);  // written after the read-only decal
            } else if (x < 16) {
                ASSERT_EQ(pixels[i], rgb(0, 255, 0));
                ASSERT_EQ(z[i], left);
            } else {
                ASSERT_EQ(pixels[i], 0u);
                ASSERT_EQ(z[i], 1.0f);
            }
        }
    }
}

TEST_F(FramebufferRendererTest, PairsDrawIntoTheirOwnTargetsUpToTheirDrawCallLimits) {
    Scene scene;
    scene.mode(0, FillCycle);
    // A fill word holds two 16-bit pixels, so each colour is repeated: 0xF801 is red 31, green 0,
    // blue 0 with the alpha bit set.
    scene.fill(0xF801F801, 0, 0, kSize, kSize);  // red
    scene.fill(0x07C107C1, 0, 0, 8, 8);          // green
    // Changing the colour image starts the second framebuffer pair.
    scene.colorImage(kColorB);
    scene.fill(0x003F003F, 0, 0, kSize, kSize);  // blue
    scene.fill(0xFFFFFFFF, 0, 0, 8, 8);          // white, past the second pair's limit
    Workload &w = scene.run();
    ASSERT_EQ(w.framebufferPairCount, 2u);
    const Targets &a = makeTargets(kColorA, true);
    const Targets &b = makeTargets(kColorB, true);
    // With a limit of 1 the second pair draws its blue fill and leaves out the white one, so pixel
    // (0, 0) of its target stays blue.
    drawFrame(w, {{&a}, {&b, 1}});
    const std::vector<uint32_t> first = colors(*a.color), second = colors(*b.color);
    EXPECT_EQ(first[0], rgb(0, 255, 0));
    // Pixel (8, 8) lies just past the green fill's exclusive corner and so is still red.
    EXPECT_EQ(first[8 * kSize + 8], rgb(255, 0, 0));
    EXPECT_EQ(first[kSize * kSize - 1], rgb(255, 0, 0));
    EXPECT_EQ(second[0], rgb(0, 0, 255));
    EXPECT_EQ(second[kSize * kSize - 1], rgb(0, 0, 255));
}

TEST_F(FramebufferRendererTest, ACompiledDescriptionDrawsWithItsSpecializedPipelineUnlessUbershadersOnly) {
    Scene scene;
    scene.mode(ZCompare | ZUpdate);
    scene.combine(Prim);
    scene.primColor(0x3080C0FF);
    scene.quad(4, 4, 20, 20, 0);
    Workload &w = scene.run();
    ASSERT_EQ(w.renderParams.size(), 1u);
    const ShaderDescription description(w.renderParams[0]);
    shaders_->compiler->submit(description);
    const RasterShader *shader = nullptr;
    // Compilation finishes at some later time, so the result is polled every 2 ms for up to 120
    // seconds; a timeout leaves shader null and fails the assertion below.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         shader == nullptr && std::chrono::steady_clock::now() < deadline;) {
        shader = shaders_->compiler->getGPUShader(description);
        if (shader == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_NE(shader, nullptr);
    const Targets &t = makeTargets(kColorA, true);
    std::vector<uint32_t> drawn[2];
    for (bool ubershadersOnly : {false, true}) {
        SCOPED_TRACE(ubershadersOnly);
        drawFrame(w, {{&t}}, ubershadersOnly);
        ASSERT_EQ(renderer->drawList.records.size(), 1u);
        // Index 3 is depth test (1) plus depth write (2); this mode has no coverage wrap, which
        // would add 4.
        EXPECT_EQ(renderer->drawList.records[0].pipeline, ubershadersOnly
                                                              ? shaders_->compiler->getUbershader()->pipelines[3].get()
                                                              : shader->pipeline.get());
        drawn[ubershadersOnly] = colors(*t.color);
    }
    // Done after both frames have completed on the GPU, as the first one draws with the pipeline
    // that shader points to.
    shaders_->compiler->clearCache();
    EXPECT_EQ(drawn[0], drawn[1]);
    EXPECT_EQ(drawn[0][8 * kSize + 8], rgb(0x30, 0x80, 0xC0));
}

TEST_F(FramebufferRendererTest, AVertexDepthTestPassDropsTheTrianglesOfAMarkerBehindTheBackground) {
    Scene scene;
    scene.combine(Prim);
    // Binds the extended commands to their opcode, so it must come before the first marker
    // command.
    scene.list.extension(1, kExtendedOpcode);
    // Red, near, on the left half.
    scene.mode(ZCompare | ZUpdate);
    scene.primColor(0xFF0000FF);
    scene.quad(0, 0, 16, 32, -256);
    // A marker behind the red (at 8, 8): its pass (green, top right) collapses.
    scene.mode(0);
    scene.primColor(0x00FF00FF);
    // The marker goes in slot 4 because the quad drawn inside its pass loads slots 0 to 3. The
    // begin command names that slot.
    scene.vertices({{8, 8, 256, 0xFFFFFFFF}}, 4);
    scene.extended(ExtendedMarkerBegin, 4);
    scene.quad(16, 0, 32, 16, 0);
    scene.extended(ExtendedMarkerEnd, 0);
    // A marker over the cleared depth (at 24, 24): its pass (blue, bottom right) is drawn.
    scene.primColor(0x0000FFFF);
    // At z = 256 the marker's depth is about 0.624: behind the red quad's 0.374 for the first
    // marker, but in front of the cleared 1.0 here.
    scene.vertices({{24, 24, 256, 0xFFFFFFFF}}, 4);
    scene.extended(ExtendedMarkerBegin, 4);
    scene.quad(16, 16, 32, 32, 0);
    scene.extended(ExtendedMarkerEnd, 0);
    Workload &w = scene.run();
    // Matches the two marker quads at six indices each; with the red quad's six it would be 18.
    ASSERT_EQ(w.faceIndexCount, 12u);
    const Targets &t = makeTargets(kColorA, true);
    drawFrame(w, {{&t}});

    uint32_t passes = 0;
    for (const DrawRecord &record : renderer->drawList.records) passes += record.type == DrawVertexDepthTest ? 1 : 0;
    // Both passes are recorded, including the one that draws nothing, so the outcome of the depth
    // test shows in the pixels and not in the draw list.
    EXPECT_EQ(passes, 2u);
    const std::vector<uint32_t> pixels = colors(*t.color);
    EXPECT_EQ(pixels[4 * kSize + 4], rgb(255, 0, 0));
    // Green would be visible here if its triangles were drawn: the mode has no depth test and
    // nothing else covers the top right.
    EXPECT_EQ(pixels[4 * kSize + 24], 0u);
    EXPECT_EQ(pixels[24 * kSize + 24], rgb(0, 0, 255));
    EXPECT_EQ(pixels[20 * kSize + 20], rgb(0, 0, 255));
}

// A cache of two textures, the second not loaded yet.
class TwoTextures : public TextureCache {
public:
    bool hasHash(uint64_t hash) const override { return hash == 0xA; }
    bool useTextureIndex(uint64_t, uint64_t, uint32_t &index) override {
        index = 0;
        return true;
    }
    RenderTexture *getTexture(uint32_t) override { return texture; }
    bool useTexture(uint64_t hash, uint64_t, TextureUse &use) override {
        use.slot = 0;
        return hash == 0xA;
    }
    void copyLists(TextureCacheLists &lists) const override {
        lists = TextureCacheLists();
        // The empty second slot still counts, which puts the first index free for a tile copy at
        // 2.
        lists.textures = {{texture, nullptr}, {nullptr, nullptr}};
        lists.versions = {1, 1};
        lists.count = 2;
        lists.changeCounter = 1;
    }
    RenderTexture *texture = nullptr;
};

TEST_F(FramebufferRendererTest, TheCachesTexturesAndTheFramesTileCopiesAreBoundForItsDraws) {
    Scene scene;
    scene.mode(0);
    scene.combine(Shade);
    scene.quad(0, 0, 32, 32, 0);
    Workload &w = scene.run();
    // The draw samples a cache texture and a tile copy of a framebuffer.
    DrawCallTile fromCache, fromCopy;
    fromCache.valid = fromCopy.valid = 1;
    fromCache.textureHash = 0xA;
    fromCopy.fromFramebuffer = 1;
    // The hash is the key under which the copy is stored in records.tileCopies below.
    fromCopy.textureHash = 9;
    fromCopy.tileCopyWidth = fromCopy.tileCopyHeight = 8;
    w.drawCallTiles = {fromCache, fromCopy};
    // One GPU tile for each draw-call tile, since drawFrame passes both arrays with the one count.
    w.gpuTiles.assign(2, GPUTile{});
    DrawCall &call = w.framebufferPairs[0].projections[0].drawCalls[0];
    call.tileIndex = 0;
    call.tileCount = 2;
    TileCopy &copy = records.tileCopies[9];
    copy.id = 9;
    copy.texture = vulkantest::createTexture2D(device(), 32, 32, RenderFormat::R8G8B8A8_UNORM,
                                              RenderTextureFlags::RENDER_TARGET);
    copy.textureWidth = copy.textureHeight = 32;
    TwoTextures cache;
    std::unique_ptr<RenderTexture> cached =
        vulkantest::createTexture2D(device(), 4, 4, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE);
    cache.texture = cached.get();
    {
        // No upload touches this texture, so the test itself moves it to the layout that shaders
        // read from.
        RenderWorkerExecution execution(worker());
        const RenderTextureBarrier toRead = {cached.get(), RenderTextureLayout::SHADER_READ};
        execution.commandList()->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &toRead, 1);
    }
    const Targets &t = makeTargets(kColorA, true);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        drawFrame(w, {{&t}}, false, &cache);
        EXPECT_EQ(w.gpuTiles[0].textureIndex, 0u);
        EXPECT_EQ(w.gpuTiles[1].textureIndex, 2u);  // after the cache's two, again in the second frame
        // The copy's texture is 32 wide and the tile covers 8, so coordinates scale by 32 / 8 = 4.
        EXPECT_FLOAT_EQ(w.gpuTiles[1].tcScale[0], 4.0f);
        // At least the cache's two slots and the one tile copy.
        EXPECT_GE(renderer->textureSetBoundCount, 3u);
        // The combiner outputs the white vertex colour, so the result does not depend on the
        // textures' contents, which are not set here.
        EXPECT_EQ(colors(*t.color)[5 * kSize + 5], rgb(255, 255, 255));
    }
}

}  // namespace gpu_fbrenderer_test
} // namespace
