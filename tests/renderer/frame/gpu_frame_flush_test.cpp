// The frame flush on lavapipe (validation on): F3DEX2 lists run as graphics tasks through the
// interpreter to their own full sync, with the renderer rig's texture cache and texture manager
// recording what the flush asks of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "renderer/app/texture_cache.h"
#include "renderer/display/extended_commands.h"
#include "renderer/display/interpreter.h"
#include "renderer/display/rdp.h"
#include "renderer/display/tool_services.h"
#include "renderer/frame/state_gpu.h"
#include "renderer/shaders/render_params.h"
#include "tests/renderer/frame/raster_shaders_fixture.h"
#include "tests/renderer/support/dl_builder.h"
#include "tests/renderer/support/frame_builder.h"
#include "tests/renderer/support/pixel_reference.h"
#include "tests/renderer/support/renderer_rig.h"

namespace {
namespace gpu_frame_flush_test {

using namespace Vexel;
using rendertest::RecordingTextureManager;
using rendertest::RendererRig;

using rendertest::Frame;
using namespace rendertest::frames;

constexpr uint32_t kTexels = 0x60000;
constexpr uint32_t kColor = 0x100000, kDepth = 0x140000, kOther = 0x180000;

class FrameFlushTest : public frametest::RendererRigTest {
protected:
    // The flush's shader requests are read from the compiler's queue: no compiler thread takes them.
    static void SetUpTestSuite() {
        compilerThreads_ = 0;
        RasterShadersTest::SetUpTestSuite();
    }

    // Runs the frame's list as a task; the Workload it handed over.
    Workload &run(Frame &frame) {
        frame.finish(*rig);
        rig->runTask(kList);
        Workload *w = rig->state->handedOverWorkload();
        EXPECT_NE(w, nullptr);
        return *w;
    }
    uint16_t pixel(uint32_t image, uint32_t x, uint32_t y) const { return rig->read16(image + 2 * (y * kWidth + x)); }
    std::vector<DrawCall *> drawCalls(Workload &w) {
        std::vector<DrawCall *> calls;
        for (uint32_t p = 0; p < w.framebufferPairCount; ++p) {
            FramebufferPair &pair = w.framebufferPairs[p];
            for (uint32_t j = 0; j < pair.projectionCount; ++j) {
                for (uint32_t d = 0; d < pair.projections[j].drawCallCount; ++d) {
                    calls.push_back(&pair.projections[j].drawCalls[d]);
                }
            }
        }
        return calls;
    }
};


uint16_t word16(const pixelref::Color &c) { return uint16_t(pixelref::encodeRGBA16(c, 0, false)); }

TEST_F(FrameFlushTest, AFrameRenderedIntoRAMLeavesItsPictureAndDepthInTheGamesImages) {
    // kCleared is the depth word of about 0.9: the triangles lie in front of it.
    constexpr uint16_t kClear = 0x4211, kBlue = 0x003F, kCleared = 0x6CCC;
    constexpr int16_t kNear = -512, kFar = 256;
    Frame frame;
    // Depth clear (the depth image drawn as a colour image), colour clear, the nearer red
    // triangle, the farther green one over part of it, a blue fill rectangle.
    frame.clearImages(kDepth, kCleared, kColor, kClear);
    frame.mode(kZCompare | kZUpdate);
    frame.combine(Shade);
    frame.triangle(20, 20, 300, 20, 20, 230, kNear, 0xFF0000FF);
    frame.triangle(150, 100, 300, 100, 150, 230, kFar, 0x00FF00FF);
    frame.fill(uint32_t(kBlue) << 16 | kBlue, 250, 2, 300, 15);
    frame.finish(*rig);

    const uint16_t red = word16({1, 0, 0, 1}), green = word16({0, 1, 0, 1});
    const uint16_t nearDepth = uint16_t(pixelref::encodeDepth(depthOf(kNear)));
    const uint16_t farDepth = uint16_t(pixelref::encodeDepth(depthOf(kFar)));
    struct Probe {
        const char *what;
        uint32_t x, y;
        uint16_t color, depth;
    };
    const Probe probes[] = {
        {"red only", 40, 40, red, nearDepth},       {"green only", 280, 110, green, farDepth},
        {"overlap", 160, 110, red, nearDepth},      {"background", 310, 100, kClear, kCleared},
        {"fill rectangle", 260, 8, kBlue, kCleared},
    };
    // The second frame runs on the targets and records the first made; the third on targets made
    // again after an antialiasing change.
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        if (pass != 1) {
            // What the CPU wrote over both images is dropped with their records.
            std::fill(rig->memory.begin() + kColor, rig->memory.begin() + kColor + 2 * kWidth * kHeight, uint8_t(0));
            std::fill(rig->memory.begin() + kDepth, rig->memory.begin() + kDepth + 2 * kWidth * kHeight, uint8_t(0));
        }
        if (pass == 2) rig->state->updateMultisampling();
        rig->mi = 0;
        RendererRig::interruptChecks = 0;
        rig->runTask(kList);
        EXPECT_EQ(rig->mi, 0x20u);
        EXPECT_EQ(RendererRig::interruptChecks, 1);
        for (const Probe &p : probes) {
            SCOPED_TRACE(p.what);
            EXPECT_EQ(pixel(kColor, p.x, p.y), p.color);
            EXPECT_EQ(pixel(kDepth, p.x, p.y), p.depth);
        }
        // The clears reach every word of both images.
        EXPECT_EQ(pixel(kColor, 0, 0), kClear);
        EXPECT_EQ(pixel(kColor, kWidth - 1, kHeight - 1), kClear);
        EXPECT_EQ(pixel(kDepth, kWidth - 1, 0), kCleared);
        EXPECT_EQ(pixel(kDepth, 0, kHeight - 1), kCleared);
    }
    EXPECT_EQ(rig->state->checkFramebufferRAM, 1);
    EXPECT_EQ(rig->cache.lockCount, 0);
    EXPECT_EQ(rig->cache.locksTaken, 3);
}

TEST_F(FrameFlushTest, TheOverrideAndTheConfigurationChooseWhetherTheFrameIsRenderedIntoRAM) {
    struct Case {
        const char *name;
        uint8_t configured;
        int32_t override; // -1: no extended command
        bool rendered;
    };
    const Case cases[] = {
        {"configured", 1, -1, true},
        {"override 0", 1, 0, false},
        {"override 1", 0, 1, true},
        {"not configured", 0, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig = std::make_unique<RendererRig>(device(), *shaders_);
        rig->emulator.renderToRAM = c.configured;
        Frame frame;
        if (c.override >= 0) frame.extended(ExtendedRenderToRAM, uint32_t(c.override));
        frame.list.colorImage(0, 2, kWidth, kColor);
        frame.fill(0xF801F801, 0, 0, 16, 16);
        rig->write16(kColor, 0x1234);
        run(frame);
        EXPECT_EQ(pixel(kColor, 0, 0), c.rendered ? 0xF801 : 0x1234);
        EXPECT_EQ(rig->state->renderToRAMOverride, 0xff);
    }
}

TEST_F(FrameFlushTest, WithoutCopyWithGPUEveryPairAfterTheFirstSeesWhatThePairsBeforeItWrote) {
    rig->emulator.copyWithGPU = 0;
    Frame frame;
    // Pair 0 fills the image A; pair 1 loads A's first texels and draws them into another image.
    frame.list.colorImage(0, 2, kWidth, kColor);
    frame.fill(0xF801F801, 0, 0, 32, 4);
    frame.list.colorImage(0, 2, kWidth, kOther);
    frame.mode(0);
    frame.combine(Texel0);
    frame.loadBlock(kColor);
    frame.list.tile(0, 2, 4, 0, 0);
    frame.tileSize(0, 0, 15 * 4, 0);
    frame.textureRect(0, 0, 16, 1, 0, 0, 0x400);
    Workload &w = run(frame);

    ASSERT_EQ(w.framebufferPairCount, 2u);
    ASSERT_EQ(rig->textures->calls.size(), 1u);
    const RecordingTextureManager::Call &call = rig->textures->calls[0];
    EXPECT_EQ(call.kind, RecordingTextureManager::Kind::Tile);
    // TMEM holds the console bytes of the fill colour, as pair 0 left them in RDRAM.
    for (uint32_t i = 0; i < 32; i += 2) {
        ASSERT_EQ(call.tmem[i], 0xF8) << i;
        ASSERT_EQ(call.tmem[i + 1], 0x01) << i;
    }
    EXPECT_EQ(rig->cache.uploadWaits, 2u); // one per batch
}

TEST_F(FrameFlushTest, EachDrawCallGetsTheRenderFlagsOfItsKindAndModes) {
    rig->emulator.renderToRAM = 0;
    rig->user.upscale2D = UserConfiguration::Upscale2D::ScaledOnly;
    Frame frame;
    frame.list.colorImage(0, 2, kWidth, kColor);
    frame.combine(Texel0);
    frame.mode(0);
    frame.list.tile(0, 2, 4, 0, 0).tile(0, 2, 4, 0, 1);
    // 0, 1: texture rectangles stepping one texel and two texels per pixel.
    frame.textureRect(0, 0, 8, 8, 0, 0, 0x400);
    frame.textureRect(8, 0, 16, 8, 0, 0, 0x800);
    // 2: a perspective triangle that culls back faces without smooth shading.
    frame.combine(Shade);
    frame.list.projection(kPerspective).geometryMode(0xFFFFFFFF, 0x400);
    frame.triangle(0, 0, 1, 0, 0, 1, -2, 0xFFFFFFFF);
    // 3: LOD over two tiles that clamp differently.
    frame.combine(Texel0);
    frame.mode(0, kTwoCycles | kLOD);
    frame.list.tile(0, 2, 4, 0, 1, 1u << 8); // tile 1 mirrors in s
    frame.list.texture(0x8000, 0x8000, 1, 0, true);
    frame.triangle(0, 0, 1, 0, 0, 1, -2, 0xFFFFFFFF);
    // 4: a fill rectangle.
    frame.fill(0xFFFFFFFF, 0, 0, 4, 4);
    Workload &w = run(frame);

    const std::vector<DrawCall *> calls = drawCalls(w);
    ASSERT_EQ(calls.size(), 5u);
    using namespace RenderFlags;
    const uint32_t tileBits = (0xFFu << tile0CmsShift) | (0xFFu << tile0NativeSamplerShift);
    const uint32_t rectFlags = calls[0]->renderParams.flags;
    EXPECT_EQ(rectFlags & (rect | noN | smoothShade | culling | upscale), rect | noN | smoothShade);
    EXPECT_EQ(calls[1]->renderParams.flags & upscale, upscale);
    const uint32_t perspective = calls[2]->renderParams.flags;
    EXPECT_EQ(perspective & (rect | culling | smoothShade | upscale), culling | upscale);
    const uint32_t lod = calls[3]->renderParams.flags;
    EXPECT_EQ(lod & dynamicTiles, dynamicTiles);
    EXPECT_EQ(lod & tileBits, 0u);
    // Every RenderParams carries the draw call's combiner and other-mode words.
    for (const DrawCall *call : calls) {
        EXPECT_EQ(call->renderParams.ccL, uint32_t(call->combine));
        EXPECT_EQ(call->renderParams.omH, uint32_t(call->otherMode >> 32));
    }
    EXPECT_EQ(w.renderParams.size(), 5u);
    // A specialised shader is asked for every draw call but the fill rectangle.
    std::vector<uint64_t> requested;
    for (const ShaderDescription &d : shaders_->compiler->queue) requested.push_back(d.hash());
    for (uint32_t i = 0; i < 5; ++i) {
        const bool asked = std::find(requested.begin(), requested.end(),
                                     ShaderDescription(calls[i]->renderParams).hash()) != requested.end();
        EXPECT_EQ(asked, i != 4) << i;
    }

    // Rectangles are upscaled as the setting says.
    struct Upscale {
        UserConfiguration::Upscale2D setting;
        bool unitStep, steppedTwice;
    };
    for (const Upscale &u : {Upscale{UserConfiguration::Upscale2D::Original, false, false},
                             Upscale{UserConfiguration::Upscale2D::ScaledOnly, false, true},
                             Upscale{UserConfiguration::Upscale2D::All, true, true}}) {
        SCOPED_TRACE(int(u.setting));
        rig->user.upscale2D = u.setting;
        rig->runTask(kList);
        const std::vector<DrawCall *> again = drawCalls(*rig->state->handedOverWorkload());
        EXPECT_EQ((again[0]->renderParams.flags & upscale) != 0, u.unitStep);
        EXPECT_EQ((again[1]->renderParams.flags & upscale) != 0, u.steppedTwice);
    }
}

TEST_F(FrameFlushTest, TheLoadReplayGivesEachDrawCallTheTextureMemoryItWasDrawnWith) {
    rig->emulator.renderToRAM = 0;
    Frame frame;
    // Two block loads of different texels into the same TMEM, each drawn at once.
    frame.twoLoadedTextures(*rig, kTexels, kColor);
    Workload &w = run(frame);

    std::array<std::array<uint8_t, 4096>, 2> expected{};
    for (uint32_t i = 0; i < 32; ++i) {
        expected[0][i] = uint8_t(i * 3 + 1);
        expected[1][i] = uint8_t(0xF0 - i);
    }
    const std::vector<RecordingTextureManager::Call> &calls = rig->textures->calls;
    ASSERT_EQ(calls.size(), 2u);
    const std::vector<DrawCall *> draws = drawCalls(w);
    ASSERT_EQ(draws.size(), 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(calls[k].hash, hashTMEMRange(expected[k].data(), 0, 4096));
        EXPECT_EQ(w.drawCallTiles[draws[k]->tileIndex].textureHash, calls[k].hash);
    }
    EXPECT_EQ(rig->state->rdp->loadTable[0].textureImage.address, kTexels + 0x100);

    // A next frame that only draws: its draw call takes its tile again, in its own Workload.
    Frame next;
    next.textureRect(0, 8, 16, 9, 0, 0, 0x400);
    Workload &again = run(next);
    const std::vector<DrawCall *> redraw = drawCalls(again);
    ASSERT_EQ(redraw.size(), 1u);
    ASSERT_LT(redraw[0]->tileIndex, again.drawCallTiles.size());
    EXPECT_EQ(again.drawCallTiles[redraw[0]->tileIndex].valid, 1);
    EXPECT_EQ(rig->textures->calls.size(), 3u);
}

// Pair 0 fills a 16-bit image; pair 1 loads its first 16 x 4 texels as a 16-bit tile, so that the
// texture comes from a GPU copy of the image.
void drawThenLoad(Frame &frame) {
    frame.list.colorImage(0, 2, kWidth, kColor);
    frame.fill(0xF801F801, 0, 0, 64, 8);
    frame.list.colorImage(0, 2, kWidth, kOther);
    frame.mode(0);
    frame.combine(Texel0);
    frame.list.textureImage(0, 2, kWidth, kColor).tile(0, 2, 4, 0, 7);
    frame.list.raw(0xF4000000, (7u << 24) | (15u * 4 << 12) | (3u * 4)); // load tile 16 x 4
}

TEST_F(FrameFlushTest, AFramebufferTileReadAsAnotherPixelSizeIsQueuedForReinterpretation) {
    struct Case {
        uint32_t ulsTexels;
        uint8_t fixULS;
        uint8_t expectedFix;
        uint64_t offset;
        uint32_t tlut = 0; // other-mode palette bits
    };
    const Case cases[] = {{3, 1, 1, 1}, {2, 1, 0, 0}, {2, 0, 1, 0}, {3, 1, 1, 1, 0x8000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ulsTexels << " texels, fix " << int(c.fixULS) << ", palette " << c.tlut);
        rig = std::make_unique<RendererRig>(device(), *shaders_);
        rig->enhancement.reinterpretationFixULS = c.fixULS;
        Frame frame;
        drawThenLoad(frame);
        // The copy's 16-bit texels read as 8-bit intensity, two texels per copy pixel, stepping
        // two texels per pixel from a whole texel.
        frame.list.tile(4, 1, 4, 0, 0);
        frame.tileSize(c.ulsTexels * 4, 0, (c.ulsTexels + 31) * 4, 3 * 4);
        if (c.tlut != 0) frame.mode(0, c.tlut);
        frame.textureRect(0, 0, 4, 2, c.ulsTexels * 32, 0, 0x800);
        Workload &w = run(frame);

        ASSERT_EQ(w.framebufferPairCount, 2u);
        const std::vector<DrawCall *> draws = drawCalls(w);
        const DrawCallTile &tile = w.drawCallTiles[draws.back()->tileIndex];
        ASSERT_EQ(tile.fromFramebuffer, 1);
        const std::vector<FramebufferOperation> &ops = w.framebufferPairs[1].operationsBefore;
        ASSERT_EQ(ops.size(), 2u);
        EXPECT_EQ(ops[0].type, uint32_t(FramebufferOperation::CreateTileCopy));
        ASSERT_EQ(ops[1].type, uint32_t(FramebufferOperation::ReinterpretTile));
        const FramebufferOperation::ReinterpretTileData &r = ops[1].reinterpretTile;
        EXPECT_EQ(r.sourceId, ops[0].tileCopy.id);
        EXPECT_EQ(r.sourceSiz, 2);
        EXPECT_EQ(r.destinationSiz, 1);
        EXPECT_EQ(r.destinationFormat, 4);
        EXPECT_EQ(r.step, uint64_t(-2));
        EXPECT_EQ(r.offset, c.offset);
        EXPECT_EQ(r.fixULS, c.expectedFix);
        EXPECT_NE(r.destinationId, r.sourceId);
        EXPECT_EQ(tile.textureHash, r.destinationId);
        EXPECT_EQ(r.tlutMode, c.tlut);
        if (c.tlut == 0) {
            EXPECT_TRUE(rig->textures->calls.empty());
            continue;
        }
        // The 8-bit tile's palette: the upper half of TMEM, hashed as a range that is no texture.
        ASSERT_EQ(rig->textures->calls.size(), 1u);
        const RecordingTextureManager::Call &palette = rig->textures->calls[0];
        EXPECT_EQ(palette.kind, RecordingTextureManager::Kind::Range);
        EXPECT_EQ(palette.tmemOffset, 0x800);
        EXPECT_EQ(palette.byteCount, 2048);
        EXPECT_EQ(palette.width, 0);
        EXPECT_EQ(palette.height, 0);
        EXPECT_EQ(palette.tlutMode, 0u);
        EXPECT_EQ(r.paletteHash, palette.hash);
    }
}

TEST_F(FrameFlushTest, TilesAreRefinedToWhatTheySampleAndWarnedAboutInDeveloperMode) {
    for (bool developer : {false, true}) {
        SCOPED_TRACE(developer);
        rig = std::make_unique<RendererRig>(device(), *shaders_);
        rig->emulator.renderToRAM = 0;
        rig->user.developerMode = developer;
        Frame frame;
        drawThenLoad(frame);
        // 0: the copy is 16 texels wide, the rectangle samples 24: read from TMEM after all.
        frame.list.tile(0, 2, 4, 0, 0);
        frame.tileSize(0, 0, 31 * 4, 3 * 4);
        frame.textureRect(0, 0, 24, 2, 0, 0, 0x400);
        // 1: a tile 8,192 texels wide (mask 13) sampled over 16: narrowed, in TMEM after all.
        frame.list.tile(0, 2, 4, 0x100, 0, 13u << 4);
        frame.tileSize(0, 0, 15 * 4, 3 * 4);
        frame.textureRect(0, 4, 16, 6, 0, 0, 0x400);
        // 2: 8,192 rows (mask 13) sampled over 200: still more than TMEM holds.
        frame.list.tile(0, 2, 4, 0x100, 0, 13u << 14);
        frame.tileSize(0, 0, 15 * 4, 3 * 4);
        frame.textureRect(100, 0, 116, 200, 0, 0, 0x400);
        // 3: clamping with the left coordinate past the right one.
        frame.list.tile(0, 2, 4, 0x100, 0, 2u << 8);
        frame.tileSize(8 * 4, 0, 2 * 4, 3 * 4);
        frame.textureRect(200, 0, 204, 2, 0, 0, 0x400);
        // 4: a blender that mixes memory with a weight of its own and has no fast path.
        frame.tileSize(0, 0, 15 * 4, 3 * 4);
        frame.list.rdpOtherMode(kNoDither, (1u << 30) | (1u << 18) | (1u << 14));
        frame.textureRect(210, 0, 214, 2, 0, 0, 0x400);
        Workload &w = run(frame);

        const std::vector<DrawCall *> draws = drawCalls(w);
        ASSERT_EQ(draws.size(), 6u); // the fill, then the five rectangles
        auto tileOf = [&](uint32_t k) -> const DrawCallTile & { return w.drawCallTiles[draws[k + 1]->tileIndex]; };
        EXPECT_EQ(tileOf(0).fromFramebuffer, 0);
        EXPECT_EQ(tileOf(1).width, 16);
        EXPECT_EQ(tileOf(1).exceedsTMEM, 0);
        EXPECT_EQ(tileOf(2).exceedsTMEM, 1);
        EXPECT_EQ(tileOf(2).height, 200);
        // Replayed from TMEM: every tile but the framebuffer's is hashed there.
        EXPECT_EQ(rig->textures->calls.size(), 5u);
        EXPECT_EQ(rig->textures->calls[2].kind, RecordingTextureManager::Kind::Range);
        if (!developer) {
            EXPECT_TRUE(w.messages.empty());
            continue;
        }
        const uint32_t tall = draws[3]->tileIndex, clamped = draws[4]->tileIndex;
        ASSERT_EQ(w.messages.size(), 3u);
        EXPECT_EQ(w.messages[0].kind, uint32_t(MessageTextureTile));
        EXPECT_EQ(w.messages[0].values[0], tall);
        EXPECT_EQ(w.messages[0].text,
                  "Texture tile #" + std::to_string(tall) +
                      ": The tile can sample more bytes than what TMEM can hold due to using a big mask or big clamp "
                      "coordinates. Unable to provide a fast path for texture sampling.");
        EXPECT_EQ(w.messages[1].text, "Texture tile #" + std::to_string(clamped) +
                                          ": The tile uses horizontal clamp, but the left coordinate is a higher value "
                                          "than the right coordinate. Only one column of pixels can be used.");
        EXPECT_EQ(w.messages[2].kind, uint32_t(MessageBlender));
        EXPECT_EQ(w.messages[2].text, "Unable to provide a fast rendering path for blender with non-standard "
                                      "behavior. The render mode might not be intentional.");
        EXPECT_EQ(w.messages[2].values[0], 1u);
        EXPECT_EQ(w.messages[2].values[2], 4u);
    }
}

TEST_F(FrameFlushTest, AfterTheFlushTheNextWorkloadIsBegunAndTheFramesSettingsAreBack) {
    rig->emulator.renderToRAM = 0;
    rig->cache.toEvict = {0x55, 0x66};
    Frame frame;
    frame.extended(ExtendedFrameRate, 20);
    frame.extended(ExtendedScale, 2048);
    frame.extended(ExtendedRenderToRAM, 0);
    frame.extended(ExtendedAddressing, 1);
    frame.list.colorImage(0, 2, kWidth, kColor).depthImage(kDepth);
    frame.combine(Shade);
    frame.mode(kZCompare | kDecal);
    frame.triangle(0, 0, 8, 0, 0, 8, 0, 0xFFFFFFFF);
    frame.mode(0);
    frame.triangle(10, 0, 18, 0, 10, 8, 0, 0xFFFFFFFF);
    Workload &first = run(frame);

    EXPECT_EQ(first.workloadId, 1u);
    EXPECT_EQ(first.gameFrameRate, 20u);
    EXPECT_FLOAT_EQ(first.extendedScale, 2.0f);
    const std::vector<DrawCall *> draws = drawCalls(first);
    ASSERT_EQ(draws.size(), 2u);
    const DrawCallMaterial &decal = draws[0]->material, &unlit = draws[1]->material;
    EXPECT_FLOAT_EQ(decal.depthOrderBias, 0.02f);
    EXPECT_FLOAT_EQ(decal.depthDecalBias, 0.02f);
    EXPECT_EQ(decal.lightGroupMaskBits, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(unlit.selfLight[0], 1.0f);
    EXPECT_FLOAT_EQ(unlit.selfLight[2], 1.0f);
    EXPECT_EQ(unlit.lightGroupMaskBits, 0u);
    EXPECT_FLOAT_EQ(unlit.depthOrderBias, 0.0f);
    EXPECT_EQ(first.materials.size(), 2u);
    EXPECT_EQ(rig->textures->removed, (std::vector<uint64_t>{0x55, 0x66}));

    State &state = *rig->state;
    EXPECT_EQ(rig->interpreter->extendedOpcode, 0);
    EXPECT_EQ(state.frameRateOverride, 0xffff);
    EXPECT_EQ(state.renderToRAMOverride, 0xff);
    EXPECT_EQ(state.faceIndexMode, 0);
    EXPECT_FLOAT_EQ(state.extendedScale, 1.0f);
    EXPECT_EQ(state.extendedAddressing, 0);
    Workload &next = state.workload();
    EXPECT_NE(&next, &first);
    EXPECT_EQ(next.framebufferPairCount, 0u);
    EXPECT_EQ(next.id + 1, state.frameCounter);

    // The next frame is handed over with the next id, its draw calls recorded afresh.
    Workload &second = run(frame);
    EXPECT_EQ(second.workloadId, 2u);
    EXPECT_EQ(second.id, next.id);
    EXPECT_EQ(drawCalls(second).size(), 2u);
    EXPECT_EQ(rig->cache.evictFrames, (std::vector<uint64_t>{0, 1}));
}

TEST_F(FrameFlushTest, AnEvictedTextureIsNoLongerBoundOnceItsMemoryIsReleased) {
    RenderWorker direct(device(), "Texture Direct", RenderCommandListType::DIRECT);
    RenderWorker copy(device(), "Texture Copy", RenderCommandListType::COPY);
    GPUTextureCache cache(&direct, &copy, 1, shaders_->library.get());
    rig->state->external.textureCache = &cache;
    // The texture of the rectangle's tile: TMEM as the replay leaves it, nothing loaded.
    const std::array<uint8_t, 4096> tmem{};
    const uint64_t hash = hashTMEMRange(tmem.data(), 0, 4096);
    TileDescriptor tile{};
    tile.siz = 2;
    tile.line = 4;
    cache.queueGPUUploadTMEM(hash, 0, tmem.data(), 4096, 16, 1, 0, tile, true);
    cache.waitForGPUUploads();

    Frame textured, plain;
    for (Frame *frame : {&textured, &plain}) {
        frame->list.colorImage(0, 2, kWidth, kColor);
        frame->mode(0);
    }
    textured.combine(Texel0);
    textured.list.tile(0, 2, 4, 0, 0);
    textured.tileSize(0, 0, 15 * 4, 0);
    textured.textureRect(0, 0, 16, 1, 0, 0, 0x400);
    plain.combine(Shade);
    plain.triangle(0, 0, 8, 0, 0, 8, 0, 0xFFFFFFFF);
    run(textured);
    const FramebufferRenderer &renderer = *stateGPU(*rig->state)->framebufferRenderer;
    ASSERT_FALSE(renderer.boundVersions.empty());
    const uint64_t boundVersion = renderer.boundVersions[0];
    ASSERT_NE(cache.getCachedTexture(0), nullptr);
    // Unused for eight frames, the texture is evicted and released; the frames after it draw with
    // the slot bound again (a set still holding the released texture fails validation).
    for (int frame = 1; frame <= 12; ++frame) run(plain);
    EXPECT_EQ(cache.getCachedTexture(0), nullptr);
    EXPECT_NE(renderer.boundVersions[0], boundVersion);
    rig->state->external.textureCache = &rig->cache;
}

}  // namespace gpu_frame_flush_test
} // namespace
