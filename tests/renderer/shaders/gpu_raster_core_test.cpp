// The untextured raster program on lavapipe: vertex placement, shading, depth range and decal,
// the combiner's wraps, the blender, alpha compare, coverage, highlight and tint, the
// post-blend noise passes, and a seeded sweep of combiner and blender fields against the CPU
// reference. One primitive per case through the raster harness.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "renderer/shaders/raster_shader_compiler.h"
#include "renderer/shaders/raster_ubershader.h"
#include "renderer/shaders/render_params.h"
#include "tests/renderer/support/raster_fixture.h"
#include "tests/renderer/support/raster_reference.h"
#include "tests/renderer/support/raster_words.h"

namespace {
namespace gpu_raster_core_test {

using namespace Vexel;
using rastertest::Color;
using rastertest::RasterFrame;
using rastertest::RasterImage;
using rastertest::RasterPrimitive;
using rastertest::RasterTest;
using rastertest::expectColor;

// One step of an 8-bit channel. Tolerances and expected coverage alphas below are written as
// multiples of it, so 7 * Unit is a stored alpha of 7.
constexpr float Unit = 1.0f / 255.0f;

using namespace rasterwords;

// Takes the array by reference, so passing anything but an array of exactly four floats fails to
// compile instead of reading past its end.
void setColor(float (&target)[4], const Color &color) {
    for (int k = 0; k < 4; k++) target[k] = color[k];
}

// A one-cycle primitive over the whole 8 x 8 frame that outputs its shade colour.
RasterPrimitive shaded(const Color &shade, float z = 0.5f) {
    RasterPrimitive primitive;
    primitive.params.flags = RenderFlags::smoothShade;
    // Both cycles get the same words, so a test can switch to two cycles and still see the shade.
    // In one-cycle mode the second set is the one that counts; AlphaCompareAndCoverage relies on
    // that.
    setCombiner(primitive.params, ShadeOnly, ShadeOnly);
    primitive.vertices = rastertest::pixelRectangle(0, 0, 8, 8, z, shade);
    return primitive;
}

class RasterCore : public RasterTest {
protected:
    // Draws one primitive over an 8 x 8 frame and returns a pixel of it.
    Color drawOne(const RasterPrimitive &primitive, const RasterFrame &frame = RasterFrame(), uint32_t x = 4,
                  uint32_t y = 4) {
        // The image is a temporary, so the pixel is handed back by value. The primitive is passed
        // as a span of one element and only has to live through the draw.
        return harness().draw(frame, {&primitive, 1}).pixel(x, y);
    }
};

TEST_F(RasterCore, EveryPipelineIsCreated) {
    for (uint32_t v = 0; v < RasterUbershader::VariantCount; ++v) {
        // The three low bits of v become the three pipeline switches, so the loop walks their
        // combinations; v = 5 sets the first and the third.
        EXPECT_NE(ubershader().getPipeline(v & 1, v & 2, v & 4), nullptr) << v;
    }
    EXPECT_NE(ubershader().postBlendAddPipeline, nullptr);
    EXPECT_NE(ubershader().postBlendSubtractPipeline, nullptr);
    EXPECT_NE(ubershader().postBlendSubtractOnlyPipeline, nullptr);
    EXPECT_EQ(ubershader().vertexShader, nullptr);  // released once the pipelines exist
}

TEST_F(RasterCore, CompilerSetUpReplacesItsUbershader) {
    RasterShaderCompiler compiler(1, 3);
    compiler.setup(device(), RenderShaderFormat::SPIRV, library(), RenderMultisampling(4, false));
    RasterUbershader *first = compiler.getUbershader();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pipelineThreads.size(), 3u);
    // The second setup follows without waiting for the first ubershader's pipelines, so the
    // replacement may come while its three threads are still building. The pointer in first is not
    // used after this call.
    compiler.setup(device(), RenderShaderFormat::SPIRV, library(), RenderMultisampling());
    RasterUbershader *second = compiler.getUbershader();
    ASSERT_NE(second, nullptr);
    // The pipelines are filled in by threads, so the array may be read only after this wait.
    second->waitForPipelines();
    for (uint32_t v = 0; v < RasterUbershader::VariantCount; ++v) EXPECT_NE(second->pipelines[v], nullptr) << v;
    // The second setup passed the default multisampling, which must replace the four samples of
    // the first.
    EXPECT_EQ(compiler.multisampling.sampleCount, 1u);
    // Nothing was submitted for this description, so the lookup has to report null and leave the
    // caller on the ubershader.
    EXPECT_EQ(compiler.getGPUShader(ShaderDescription()), nullptr);
}

TEST_F(RasterCore, VerticesLandOnTheirNativePixels) {
    // Triangles in native pixels (with w 1 or 2) and rectangles in clip space cover the same
    // pixels; the depth is the vertex z, or the primitive depth when that is the depth source.
    struct Case {
        const char *name;
        bool rect;
        float w;
        bool primitiveDepth;
        float expectedDepth;
    };
    // The w 2 case keeps the same x, y and z as the first one. It therefore fails if the shader
    // lets w scale the pixel position or the depth.
    const Case cases[] = {{"triangles", false, 1.0f, false, 0.7f},
                          {"triangles with w 2", false, 2.0f, false, 0.7f},
                          {"rectangle", true, 1.0f, false, 0.7f},
                          {"primitive depth", false, 1.0f, true, 0.3f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RasterPrimitive primitive = shaded({1, 1, 1, 1});
        primitive.params.omL = ZUpdate | (c.primitiveDepth ? ZSourcePrim : 0);
        // Set in each case, not just the one that uses it: the other three must ignore 0.3 and
        // write the vertex depth 0.7.
        primitive.rdp.primDepth[0] = 0.3f;
        primitive.vertices = c.rect ? rastertest::clipRectangle(2, 3, 4, 5, 0.7f, {1, 1, 1, 1}, 8, 8)
                                    : rastertest::pixelRectangle(2, 3, 4, 5, 0.7f, {1, 1, 1, 1});
        if (c.rect) primitive.params.flags |= RenderFlags::rect;
        // Both rectangle helpers fill in their own w, so it is overwritten here, after the
        // vertices have been chosen.
        for (rastertest::RasterVertex &v : primitive.vertices) v.position[3] = c.w;
        const RasterImage image = harness().draw(RasterFrame(), {&primitive, 1});
        for (uint32_t y = 0; y < 8; y++) {
            for (uint32_t x = 0; x < 8; x++) {
                // The far edges are exclusive: corners (2, 3) and (4, 5) cover columns 2 and 3 of
                // rows 3 and 4, four pixels in all. The others must keep the cleared colour 0 and
                // depth 1, which catches a placement that is off by one pixel in either direction.
                const bool inside = x >= 2 && x < 4 && y >= 3 && y < 5;
                EXPECT_EQ(image.pixel(x, y)[0], inside ? 1.0f : 0.0f) << x << ", " << y;
                EXPECT_FLOAT_EQ(image.depthAt(x, y), inside ? c.expectedDepth : 1.0f) << x << ", " << y;
            }
        }
    }
}

TEST_F(RasterCore, ShadeIsInterpolatedOrTheProvokingVertexColour) {
    RasterPrimitive primitive = shaded({0, 0, 0, 0});
    // One triangle with a pure red, green and blue corner, so each output channel shows the weight
    // of one vertex. The sampled pixel (2, 2) lies well inside it.
    primitive.vertices = {{{0, 0, 0.5f, 1}, {0, 0}, {1, 0, 0, 0.6f}},
                          {{8, 0, 0.5f, 1}, {0, 0}, {0, 1, 0, 0.6f}},
                          {{0, 8, 0.5f, 1}, {0, 0}, {0, 0, 1, 0.6f}}};
    primitive.params.omL = blender(0, 0, 0, 0) | (1u << 8);  // alpha: the coverage, added to memory's 0
    const Color smooth = drawOne(primitive, RasterFrame(), 2, 2);
    EXPECT_GT(smooth[1], 0.1f);
    EXPECT_GT(smooth[2], 0.1f);
    primitive.params.flags &= ~RenderFlags::smoothShade;
    const Color flat = drawOne(primitive, RasterFrame(), 2, 2);
    // The first vertex provides the flat colour, hence pure red. The alpha is the full coverage of
    // 8 steps and not the vertices' 0.6, because the coverage destination decides what is stored.
    expectColor(flat, {1, 0, 0, 8 * Unit}, 0.5f * Unit, "flat");
}

TEST_F(RasterCore, CullingDropsFrontFacesOutsideCopyMode) {
    struct Case {
        const char *name;
        bool reversed;
        uint32_t omH;
        bool drawn;
    };
    const Case cases[] = {{"front face", false, 0, false},
                          {"back face", true, 0, true},
                          {"front face in copy mode", false, CopyMode, true}};
    for (const Case &c : cases) {
        RasterPrimitive primitive = shaded({1, 1, 1, 1});
        primitive.params.flags |= RenderFlags::culling;
        primitive.params.omH = c.omH;
        if (c.reversed) {
            // The six vertices form two separate triangles. Swapping the last two of each reverses
            // the winding and leaves the covered area as it was.
            std::swap(primitive.vertices[1], primitive.vertices[2]);
            std::swap(primitive.vertices[4], primitive.vertices[5]);
        }
        RasterFrame frame;
        // Blue differs from both colours a draw can leave here: white differs from it in red and
        // green, black in blue. A kept pixel can therefore not be mistaken for a drawn one.
        frame.memory = {0, 0, 1, 1};
        const Color pixel = drawOne(primitive, frame);
        // Copy mode draws texel 0, which is (0, 0, 0, 1) without texturing.
        const Color drawn = c.omH == CopyMode ? Color{0, 0, 0} : Color{1, 1, 1};
        // Alpha is left out because it receives the coverage, which says nothing about culling.
        for (int k = 0; k < 3; k++) EXPECT_EQ(pixel[k], c.drawn ? drawn[k] : frame.memory[k]) << c.name << ", " << k;
    }
}

TEST_F(RasterCore, DepthRangeAndNearClipping) {
    struct Case {
        float z;
        bool noN;
        bool drawn;
    };
    // With noN set, z -0.1 is still drawn, but 1.1 is not: the flag lifts the near limit and
    // leaves the far one in force. The last two cases show that the limits 0 and 1 themselves are
    // inside the range.
    const Case cases[] = {{-0.1f, true, true}, {-0.1f, false, false}, {1.1f, true, false},
                          {0.0f, false, true}, {1.0f, false, true}};
    for (const Case &c : cases) {
        RasterPrimitive primitive = shaded({1, 1, 1, 1}, c.z);
        if (c.noN) primitive.params.flags |= RenderFlags::noN;
        EXPECT_EQ(drawOne(primitive)[0], c.drawn ? 1.0f : 0.0f) << "z " << c.z << (c.noN ? " without" : " with")
                                                               << " near clipping";
    }
}

TEST_F(RasterCore, DecalKeepsPixelsWithinTheDepthTolerance) {
    // The tolerance is max(0.0005 / 2^e, dz), e the leading one bits (at most 3) of the 18-bit
    // background depth; dz the primitive's slope or the depth source's second value.
    struct Case {
        const char *name;
        float background;
        float z;
        bool primitiveDepth;
        float slope;
        bool drawn;
    };
    // The tolerance with three leading ones, 0.0000625. A background of 0.9 starts with the bits
    // 111 and gets it, while 0.25 starts with 01 and keeps the full 0.0005. The same offset of
    // 0.0000725 is therefore drawn over 0.25 and rejected over 0.9.
    const float eighth = 0.0005f / 8;
    const Case cases[] = {
        {"0.0004 off, no leading ones", 0.25f, 0.2504f, false, 0, true},
        {"0.0006 off, no leading ones", 0.25f, 0.2506f, false, 0, false},
        {"just over an eighth off, no leading ones", 0.25f, 0.25f - eighth - 0.00001f, false, 0, true},
        {"just over an eighth off, three leading ones", 0.9f, 0.9f - eighth - 0.00001f, false, 0, false},
        {"just under an eighth off, three leading ones", 0.9f, 0.9f - eighth + 0.00001f, false, 0, true},
        {"primitive depth with a slope of 0.01", 0.505f, 0.5f, true, 0.01f, true},
        {"primitive depth without a slope", 0.505f, 0.5f, true, 0.0f, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With the primitive as depth source the vertices are put at 0.9, far from the background
        // of 0.505. The slope case then passes only if the primitive depth of 0.5 is compared: its
        // distance of 0.005 is within dz 0.01, but beyond the 0.00025 that one leading one bit
        // allows.
        RasterPrimitive primitive = shaded({1, 1, 1, 1}, c.primitiveDepth ? 0.9f : c.z);
        primitive.params.omL = Decal | (c.primitiveDepth ? ZSourcePrim : 0);
        primitive.rdp.primDepth[0] = c.z;
        primitive.rdp.primDepth[1] = c.slope;
        RasterFrame frame;
        frame.depth = c.background;
        const RasterImage image = harness().draw(frame, {&primitive, 1});
        EXPECT_EQ(image.pixel(4, 4)[0], c.drawn ? 1.0f : 0.0f);
        EXPECT_EQ(image.depthAt(4, 4), c.background);  // decal reads depth and never writes it
    }
}

TEST_F(RasterCore, MultisampledDecalComparesTheMeanOfTheSamples) {
    RasterUbershader &four = multisampled();
    // The harness below draws with these pipelines, so a missing one ends the test here with its
    // variant number.
    for (uint32_t v = 0; v < RasterUbershader::VariantCount; ++v) ASSERT_NE(four.pipelines[v], nullptr) << v;
    rastertest::RasterHarness harness4(worker(), four, library());
    // The first primitive writes depth 0.2 into samples 0 and 2 of column 2 (the standard
    // positions at x 0.375 and 0.125) and keeps memory black; the mean there is 0.6.
    RasterPrimitive half = shaded({0, 0, 0, 1}, 0.2f);
    half.params.omL = ZUpdate;
    half.vertices = rastertest::pixelRectangle(0.5f, 0, 2, 8, 0.2f, {0, 0, 0, 1});
    struct Case {
        float z;
        bool drawn;
    };
    // Samples 0 and 2 hold 0.2 and the other two the cleared 1.0, so the mean is (0.2 + 0.2 + 1 +
    // 1) / 4 = 0.6. The depths 0.2 and 1.0 each equal two of the samples exactly and must still be
    // rejected, which tells the mean from a comparison per sample.
    for (const Case c : {Case{0.6f, true}, Case{0.2f, false}, Case{1.0f, false}}) {
        RasterPrimitive decal = shaded({1, 1, 1, 1}, c.z);
        decal.params.omL = Decal;
        // The shader is told the sample count as a power of two: 2 stands for 4 samples. It has to
        // agree with frame.sampleCount below.
        decal.params.flags |= 2u << RenderFlags::sampleCountLog2Shift;
        RasterFrame frame;
        frame.sampleCount = 4;
        // Memory and the first primitive are both black, so any red in the result comes from the
        // decal.
        frame.memory = {0, 0, 0, 1};
        const RasterPrimitive primitives[] = {half, decal};
        const RasterImage image = harness4.draw(frame, primitives);
        EXPECT_EQ(image.pixel(2, 4)[0], c.drawn ? 1.0f : 0.0f) << "z " << c.z;
    }
}

TEST_F(RasterCore, TwoCycleCombinedInputWrapsByItsUse) {
    // Pass 1 gives 1.2 ((one - zero) x primitive 0.6 + environment 0.6) or -0.7 ((zero -
    // primitive 0.7) x environment 1). Pass 2 multiplying it (C is combined) wraps at -256/255 and 256/255: 1.2
    // becomes 1.2 - 512/255 and (shade 0.5 - zero) x combined clamps to 0, -0.7 stays and clamps
    // to 0 too. As A it wraps at -128.5/255 and 383.5/255: 1.2 stays (0.6 after x shade), -0.7
    // becomes -0.7 + 512/255. Added as D, 1.2 stays and the output clamps to 1.
    const Cycle large = {AOne, BZero, Prim, Env, AlphaZero, AlphaZero, AlphaZero, AlphaOne};
    const Cycle negative = {AZero, Prim, Env, DZero, AlphaZero, AlphaZero, AlphaZero, AlphaOne};
    const Cycle multiplied = {Shade, BZero, Combined, DZero, AlphaZero, AlphaZero, AlphaZero, AlphaOne};
    const Cycle subtracted = {Combined, BZero, Shade, DZero, AlphaZero, AlphaZero, AlphaZero, AlphaOne};
    const Cycle added = {AZero, BZero, CZero, Combined, AlphaZero, AlphaZero, AlphaZero, AlphaOne};
    struct Case {
        const char *name;
        Cycle first, second;
        float primitive, environment, expected;
    };
    // Each use of the combined input has its own wrap range, and the rows separate them. Without a
    // wrap the first would give 0.6 instead of 0. If C used the range of A, the fourth would give
    // about 0.65 instead of 0.
    const Case cases[] = {
        {"1.2, C is combined", large, multiplied, 0.6f, 0.6f, 0.0f},
        {"1.2, A is combined", large, subtracted, 0.6f, 0.6f, 0.6f},
        {"1.2, D is combined", large, added, 0.6f, 0.6f, 1.0f},
        {"-0.7, C is combined", negative, multiplied, 0.7f, 1.0f, 0.0f},
        {"-0.7, A is combined", negative, subtracted, 0.7f, 1.0f, (512.0f / 255.0f - 0.7f) * 0.5f},
    };
    for (const Case &c : cases) {
        RasterPrimitive primitive = shaded({0.5f, 0.5f, 0.5f, 1});
        // The combined input carries the first pass's result only in two-cycle mode.
        primitive.params.omH = TwoCycles;
        setCombiner(primitive.params, c.first, c.second);
        setColor(primitive.rdp.primColor, {c.primitive, c.primitive, c.primitive, 1});
        setColor(primitive.rdp.envColor, {c.environment, c.environment, c.environment, 1});
        EXPECT_NEAR(drawOne(primitive)[0], c.expected, Unit) << c.name;
    }
}

TEST_F(RasterCore, LevelOfDetailFraction) {
    // Two tiles; the coordinates step by the given texels per pixel in both directions; the
    // combiner outputs (one - zero) x LOD fraction + shade.
    constexpr uint32_t Lod = 1u << 16, Sharpen = 1u << 17, Detail = 1u << 18;
    struct Case {
        const char *name;
        uint32_t omH;
        float step, primLod, shade, expected;
    };
    // Sharpen yields a negative fraction: 0.5 texels give 0.5 - 1 = -0.5, and with shade 0.75 the
    // output is 0.25. The primitive's minimum raises 0.5 to 0.8, so the fraction is -0.2 and the
    // output 0.55. Without the shade both would clamp to 0 and look alike. Detail uses the 0.5 as
    // it is.
    const Case cases[] = {
        {"no LOD", 0, 1.5f, 0, 0, 1.0f},
        {"1.5 texels: between tiles 0 and 1", Lod, 1.5f, 0, 0, 0.5f},
        {"3 texels: beyond the last tile", Lod, 3.0f, 0, 0, 1.0f},
        {"sharpen below one texel", Lod | Sharpen, 0.5f, 0, 0.75f, 0.25f},
        {"sharpen with the primitive's minimum", Lod | Sharpen, 0.5f, 0.8f, 0.75f, 0.55f},
        {"detail below one texel", Lod | Detail, 0.5f, 0, 0, 0.5f},
    };
    for (const Case &c : cases) {
        RasterPrimitive primitive = shaded({c.shade, c.shade, c.shade, 1});
        primitive.params.omH = c.omH;
        const Cycle lod = {AOne, BZero, 13, Shade, AlphaZero, AlphaZero, AlphaZero, AlphaOne};
        setCombiner(primitive.params, lod, lod);
        primitive.rdp.primLOD[1] = c.primLod;
        // Two tiles make tile 1 the last one, which is what lets 3 texels per pixel run past the
        // end and saturate the fraction at 1.
        primitive.tiles.resize(2);
        primitive.gpuTiles.resize(2);
        for (rastertest::RasterVertex &v : primitive.vertices) {
            // The rectangle spans 8 pixels, so its texture coordinates are stretched to 8 x step
            // texels; a step of 1.5 gives 12 texels over the 8 pixels.
            v.uv[0] *= 8 * c.step;
            v.uv[1] *= 8 * c.step;
        }
        EXPECT_NEAR(drawOne(primitive)[0], c.expected, Unit) << c.name;
    }
}

TEST_F(RasterCore, BlenderCycles) {
    struct Case {
        const char *name;
        uint32_t omL;
        uint32_t omH;
        Color expected;
        // Only the first case overrides this default. It needs a fog alpha of 1 so that both
        // products are 1 and their sum overflows.
        float fogAlpha = 0.5f;
    };
    const Color memory = {0.2f, 0.4f, 0.6f, 1};
    // Fog 1 x 1 plus blend colour 1 x 1 is 2.0. The sum wraps at 263/255, leaving about 0.969, and
    // is then halved. Clamping instead of wrapping would give another value, so the row pins down
    // the overflow.
    const float blended = std::fmod(2.0f, 263.0f / 255.0f) / 2.0f;  // about 0.484
    // The arguments of blender are P, A, M and B, for P x A + M x B; with eight of them the first
    // four belong to cycle 0 and the rest to cycle 1. Shade alpha is 0.25, so combined red 0.1
    // over memory red 0.2 gives 0.1 x 0.25 + 0.2 x 0.75 = 0.175. Without force blend the result is
    // P alone.
    const Case cases[] = {
        {"force blend: fog x fog alpha + blend colour x one", ForceBlend | blender(3, 1, 2, 2), 0, {blended, blended, blended}, 1.0f},
        {"no force blend, P memory: memory kept", blender(1, 0, 0, 0), 0, memory},
        {"no force blend, P combined: the combiner output", blender(0, 0, 1, 0), 0, {0.1f, 0.3f, 0.9f}},
        {"force blend: combined x shade alpha + memory x (1 - a)", ForceBlend | blender(0, 2, 1, 0), 0,
         {0.1f * 0.25f + 0.2f * 0.75f, 0.3f * 0.25f + 0.4f * 0.75f, 0.9f * 0.25f + 0.6f * 0.75f}},
        {"force blend: memory x fog alpha + blend colour x (1 - a)", ForceBlend | blender(1, 1, 2, 0), 0,
         {0.2f * 0.5f + 0.5f, 0.4f * 0.5f + 0.5f, 0.6f * 0.5f + 0.5f}},
        {"two cycles: memory handed through a degenerate cycle 0", ForceBlend | blender(0, 3, 0, 3, 0, 2, 1, 0),
         TwoCycles, {0.1f * 0.25f + 0.2f * 0.75f, 0.3f * 0.25f + 0.4f * 0.75f, 0.9f * 0.25f + 0.6f * 0.75f}},
        {"two cycles without force blend: cycle 1 P memory keeps memory", blender(0, 0, 0, 0, 1, 0, 0, 0), TwoCycles,
         memory},
    };
    for (const Case &c : cases) {
        RasterPrimitive primitive = shaded({0.1f, 0.3f, 0.9f, 0.25f});
        primitive.params.omL = c.omL;
        primitive.params.omH = c.omH;
        setColor(primitive.rdp.fogColor, {1, 1, 1, c.fogAlpha});
        setColor(primitive.rdp.blendColor, {1, 1, 1, 1});
        RasterFrame frame;
        frame.memory = memory;
        const Color pixel = drawOne(primitive, frame);
        // Only colour is compared: alpha is written by the coverage destination and not by the
        // blender.
        for (int k = 0; k < 3; k++) EXPECT_NEAR(pixel[k], c.expected[k], Unit) << c.name << ", channel " << k;
    }
}

TEST_F(RasterCore, AlphaCompareAndCoverage) {
    // Alpha compare 1 against the blend colour's alpha 0.5, on the combiner's alpha (the
    // primitive's); then the alpha written by each coverage destination over memory alpha 0.2.
    struct Case {
        const char *name;
        uint32_t omL;
        float alpha;
        bool drawn;
        float expectedAlpha;
    };
    const float memoryAlpha = 51 * Unit;
    // Full coverage counts as 8 steps. Clamp and zap store 7, the largest three-bit value,
    // whatever memory holds, while wrap adds to memory: 51 + 8 = 59 steps. Coverage times alpha
    // scales the 8 first: alpha 0.5 leaves 4, and alpha 0.1 leaves 0.8, which is less than one
    // step, so the pixel is dropped.
    const Case cases[] = {
        {"compare: 0.49 below 0.5", 1, 0.49f, false, memoryAlpha},
        {"compare: 0.5 not below 0.5", 1, 0.5f, true, 7 * Unit},
        {"no compare", 0, 0.1f, true, 7 * Unit},
        {"clamp", 0u << 8, 1.0f, true, 7 * Unit},
        {"wrap adds the coverage", 1u << 8, 1.0f, true, memoryAlpha + 8 * Unit},
        {"zap", 2u << 8, 1.0f, true, 7 * Unit},
        {"save adds nothing", 3u << 8, 1.0f, true, memoryAlpha},
        {"coverage times alpha below one step", (1u << 12) | (1u << 8), 0.1f, false, memoryAlpha},
        {"coverage times alpha 0.5", (1u << 12) | (1u << 8), 0.5f, true, memoryAlpha + 4 * Unit},
    };
    for (const Case &c : cases) {
        RasterPrimitive primitive = shaded({1, 1, 1, 1});
        // One-cycle mode takes its combiner from the second set, so the primitive's alpha goes
        // there. Colour stays the white shade, so red alone tells whether the pixel was drawn.
        setCombiner(primitive.params, ShadeOnly,
                    {AZero, BZero, CZero, Shade, AlphaZero, AlphaZero, AlphaZero, Prim});
        primitive.params.omL = c.omL;
        primitive.rdp.primColor[3] = c.alpha;
        primitive.rdp.blendColor[3] = 0.5f;
        RasterFrame frame;
        frame.memory = {0, 0, 0, memoryAlpha};
        const Color pixel = drawOne(primitive, frame);
        EXPECT_EQ(pixel[0], c.drawn ? 1.0f : 0.0f) << c.name;
        // Half a step is tight enough to tell a coverage of 7 from one of 8.
        EXPECT_NEAR(pixel[3], c.expectedAlpha, 0.5f * Unit) << c.name;
    }
}

TEST_F(RasterCore, HighlightAndUbershaderTint) {
    // Zap coverage: alpha 7/255 before the highlight.
    RasterPrimitive primitive = shaded({0, 0.4f, 0.8f, 1});
    primitive.params.omL = 2u << 8;
    const float mix = 128 * Unit;
    // The colour is packed with red in the top byte and alpha in the lowest: full red at 128/255.
    // The mix applies to alpha as well, which gives 7/255 x (1 - mix) + mix x mix, about 0.266.
    primitive.highlightColor = 0xFF000080u;
    expectColor(drawOne(primitive),
                {mix, 0.4f * (1 - mix), 0.8f * (1 - mix), 7 * Unit * (1 - mix) + mix * mix}, Unit, "highlight");
    // The highlight must be off again, or the tint would be measured on top of it.
    primitive.highlightColor = 0;
    RasterFrame frame;
    frame.frameParams.viewUbershaders = 1;
    // The tint is an even mix with pure red: (0, 0.4, 0.8) becomes (0.5, 0.2, 0.4). Alpha stays at
    // the zap value.
    expectColor(drawOne(primitive, frame), {0.5f, 0.2f, 0.4f, 7 * Unit}, Unit, "ubershader tint");
}

TEST_F(RasterCore, PostBlendNoisePasses) {
    // Over a grey target, with strength s: the add and subtract passes of one draw change each
    // channel by n x k - s x 3.5/255 (k = s x 7/255, n the pixel's three random values); the
    // subtract-only pass lowers it by n' = max(k - n x k, 0). Alpha is kept.
    const float s = 4.0f, k = s * 7 * Unit;
    const uint32_t frameCount = 77;
    struct Case {
        const char *name;
        std::vector<const RenderPipeline *> passes;
        bool subtractOnly;
    };
    const Case cases[] = {
        {"add and subtract", {ubershader().postBlendAddPipeline.get(), ubershader().postBlendSubtractPipeline.get()},
         false},
        {"subtract only", {ubershader().postBlendSubtractOnlyPipeline.get()}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Draw call 0 draws nothing; the passes go over draw call 1, which keeps memory.
        RasterPrimitive none = shaded({1, 1, 1, 1});
        // An empty draw call still takes index 0, which moves the one under test to index 1.
        none.vertices.clear();
        RasterPrimitive keep = shaded({1, 1, 1, 1});
        keep.params.omL = blender(1, 0, 0, 0) | (3u << 8);  // memory kept, alpha too (save)
        keep.overdraws = c.passes;
        RasterFrame frame;
        frame.memory = {128 * Unit, 128 * Unit, 128 * Unit, 100 * Unit};
        frame.frameParams = {frameCount, 0, s};
        const RasterPrimitive primitives[] = {none, keep};
        const RasterImage image = harness().draw(frame, primitives);
        bool changed = false;
        for (uint32_t y = 0; y < 8; y++) {
            for (uint32_t x = 0; x < 8; x++) {
                // The leading 1 is the index of the draw call that carries the passes. It
                // multiplies the pixel position, so index 0 would give the same seed at each pixel
                // and hide a wrong position.
                uint32_t state = pixelref::initRand(frameCount, 1 * (y * 65536 + x));
                for (int channel = 0; channel < 3; channel++) {
                    // One generator step per channel; the unsigned multiplication wraps at 2^32 by
                    // design. The low 24 bits divided by 2^24 give n in [0, 1).
                    state = state * 1664525u + 1013904223u;
                    const float n = float(state & 0xFFFFFFu) / 16777216.0f;
                    // For n = 0.5 the add and subtract passes cancel out, 14 - 14 steps, while
                    // subtract-only lowers the channel by 14 steps.
                    const float change = c.subtractOnly ? -std::max(k - n * k, 0.0f) : n * k - s * 3.5f * Unit;
                    const float value = image.pixel(x, y)[channel];
                    EXPECT_NEAR(value, 128 * Unit + change, 1.5f * Unit) << x << ", " << y;
                    // Hard limits beside the per-pixel value: subtract-only must not brighten a
                    // channel, and neither variant may leave its range by more than half a step of
                    // rounding.
                    EXPECT_LE(value, 128 * Unit + (c.subtractOnly ? 0.0f : s * 3.5f * Unit) + 0.5f * Unit);
                    EXPECT_GE(value, 128 * Unit - (c.subtractOnly ? s * 7 : s * 3.5f) * Unit - 0.5f * Unit);
                    changed = changed || value != 128 * Unit;
                }
                EXPECT_FLOAT_EQ(image.pixel(x, y)[3], 100 * Unit);
            }
        }
        // At least one channel must have moved, so passes that draw nothing cannot go through
        // unnoticed.
        EXPECT_TRUE(changed);
    }
}

// Random combiner and blender words of a one- or two-cycle (sometimes copy or fill) draw call
// with random colours, drawn each into its own 4 x 4 cell over its own memory colour, against
// the CPU reference.
TEST_F(RasterCore, CombinerAndBlenderSweepMatchesTheReference) {
    // 256 cells of 4 x 4 pixels make a 64 x 64 frame, and one draw covers the whole sweep. Case i
    // sits in column i % 16 of row i / 16.
    constexpr uint32_t Columns = 16, Rows = 16, Cell = 4;
    const uint32_t frameCount = 5;
    // The fixed seed repeats the same cases on each run. Every later value depends on the number
    // of draws before it, so adding or moving a call to rng changes the cases that follow.
    std::mt19937 rng(20240613);
    // The count must stay below 32, since shifting a 32-bit one by 32 is undefined.
    auto bits = [&](uint32_t count) { return uint32_t(rng()) & ((1u << count) - 1); };
    auto unit = [&] { return float(rng() % 256) * Unit; };
    auto colour = [&] { return Color{unit(), unit(), unit(), unit()}; };
    std::vector<RasterPrimitive> primitives;
    std::vector<rasterref::PixelInputs> inputs;
    std::vector<Color> memories;
    for (uint32_t i = 0; i < Columns * Rows; ++i) {
        RasterPrimitive primitive;
        RenderParams &p = primitive.params;
        // Inputs mostly among the non-zero codes, so that most cases compute something.
        auto cycle = [&] {
            // Braced initialisers are evaluated left to right, so the eight inputs of a cycle are
            // drawn in a fixed order.
            return Cycle{uint32_t(rng() % 9), uint32_t(rng() % 9), uint32_t(rng() % 17), uint32_t(rng() % 8),
                         bits(3),            bits(3),            bits(3),             bits(3)};
        };
        setCombiner(p, cycle(), cycle());
        // Weights by repetition: one-cycle and two-cycle each come up three times in eight, copy
        // and fill once each.
        const uint32_t types[] = {0, 0, 0, 1, 1, 1, 2, 3};
        p.omH = types[rng() % 8] << 20;
        // The remainder is 0 to 2, so the two depth mode bits never take the value 3, which is
        // decal.
        const uint32_t depthMode = rng() % 3;  // not decal
        // One case in eight compares alpha, with the value 1 (against the blend colour) or 3
        // (dithered). More would discard too many pixels to exercise the blender.
        const uint32_t alphaCompare = (rng() % 8 == 0) ? 1 + 2 * bits(1) : 0;
        p.omL = (bits(16) << 16) | (bits(1) << 14) | (bits(1) << 12) | (depthMode << 10) | (bits(2) << 8) |
                alphaCompare;
        const uint32_t approximation = rng() % 8 == 0 ? 1 + bits(1) : 0;
        p.flags = (bits(1) ? RenderFlags::smoothShade : 0) | (approximation << RenderFlags::blenderApproximationShift);
        RDPParams &q = primitive.rdp;
        setColor(q.primColor, colour());
        setColor(q.envColor, colour());
        setColor(q.fogColor, colour());
        setColor(q.blendColor, colour());
        q.primLOD[0] = unit();
        for (int c = 0; c < 3; c++) q.keyCenter[c] = unit(), q.keyScale[c] = unit();
        // Signed range: the remainder 0 to 383 is converted before the subtraction, giving -128 to
        // 255.
        q.convertK[4] = int32_t(rng() % 384) - 128;
        q.convertK[5] = int32_t(rng() % 384) - 128;
        const Color shade = colour();
        const uint32_t x0 = (i % Columns) * Cell, y0 = (i / Columns) * Cell;
        // The rectangle covers 3 x 3 pixels of its cell and leaves a gap, so neighbours cannot
        // touch. Its vertices share one colour, so smooth and flat shading agree and the reference
        // needs a single shade value.
        primitive.vertices = rastertest::pixelRectangle(float(x0), float(y0), float(x0 + 3), float(y0 + 3), 0.5f, shade);
        const Color memory = colour();
        primitive.fill = RasterPrimitive::Fill{{int32_t(x0), int32_t(y0), int32_t(x0 + Cell), int32_t(y0 + Cell)},
                                               memory, 1.0f};
        rasterref::PixelInputs in;
        in.params = p;
        in.rdp = q;
        in.shade = shade;
        // The random values depend on the frame count, the draw index and the pixel, so this must
        // name the same pixel, one in from the cell's corner, that is read back below.
        rasterref::rasterRandom(frameCount, i, x0 + 1, y0 + 1, in.noise, in.alphaThreshold);
        primitives.push_back(primitive);
        inputs.push_back(in);
        memories.push_back(memory);
    }
    RasterFrame frame;
    frame.width = Columns * Cell;
    frame.height = Rows * Cell;
    frame.frameParams.frameCount = frameCount;
    // Primitives, inputs and memories were pushed together, so index i means the same case in all
    // three and is also the draw index used for the noise.
    const RasterImage image = harness().draw(frame, primitives);
    for (uint32_t i = 0; i < primitives.size(); ++i) {
        const RenderParams &p = inputs[i].params;
        const rasterref::PixelOutput pixel = rasterref::shadePixel(inputs[i]);
        // Bit 8 is set for the coverage destinations wrap (1) and save (3), the two whose result
        // includes memory's alpha. Clamp and zap replace it.
        const Color expected = rasterref::blendOver(pixel, memories[i], (p.omL & (1u << 8)) != 0);
        const uint32_t x = (i % Columns) * Cell + 1, y = (i / Columns) * Cell + 1;
        char name[160];
        // The message carries the raw words, so a failing case can be rebuilt on its own without
        // running the generator up to it.
        std::snprintf(name, sizeof(name), "case %u: ccL %08X ccH %08X omL %08X omH %08X flags %08X%s", i, p.ccL, p.ccH,
                      p.omL, p.omH, p.flags, pixel.discarded ? " (discarded)" : "");
        expectColor(image.pixel(x, y), expected, Unit, name);
    }
}

}  // namespace gpu_raster_core_test
}  // namespace
