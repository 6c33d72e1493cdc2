// The framebuffer renderer's CPU rules: scaled scissors and viewports, the aspect factor, edge
// snapping, fill clears, the pipeline choice, the draw records of a pair, and the texture
// indices of the frame's tiles.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "renderer/display/framebuffer_services.h"
#include "renderer/display/texture_cache.h"
#include "renderer/display/tool_services.h"
#include "renderer/frame/framebuffer_draw_records.h"
#include "renderer/rhi/render_report.h"
#include "renderer/shaders/raster_shader_compiler.h"

namespace {
namespace fbrenderer_rules_test {

using namespace Vexel;

// An origin of 2048 stands for no origin. An edge carrying it is squeezed about the centre of the
// native width and takes no misalignment, while 0 anchors at the left side and 0x400 at the right.
constexpr uint16_t None = 2048;

// Builds the alignment of a pair 320 native pixels wide, so the centre used in the worked numbers
// is 160. The percentage moves an anchor from the centre towards its side: 0.5 puts the left
// anchor at 80, and 1 puts the right one at 320.
PairAlignment alignment(float scaleX, float scaleY, float percentage = 0.0f, float misalignment = 0.0f,
                        float aspectScale = 1.0f) {
    PairAlignment a;
    a.nativeWidth = 320;
    a.scaleX = scaleX;
    a.scaleY = scaleY;
    a.extendedPercentage = percentage;
    a.misalignment = misalignment;
    a.aspectScale = aspectScale;
    return a;
}

// A rectangle in whole native pixels.
FixedRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // FixedRect counts quarter pixels, so 320 pixels become 1280. Cases that need a fraction of a
    // pixel, such as 1277 for 319.25, build the FixedRect directly.
    return FixedRect(left * 4, top * 4, right * 4, bottom * 4);
}

// Found by ordinary lookup from the tests in this namespace, which is why they write the
// comparison inside EXPECT_TRUE. EXPECT_EQ compares inside gtest's own templates, where this
// operator would not be found.
bool operator==(const RenderRect &a, const RenderRect &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Gives the failure messages readable edges, since EXPECT_TRUE by itself would report just a false
// condition.
std::string text(const RenderRect &r) {
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + "}";
}

TEST(FramebufferRendererRules, ScaledScissors) {
    struct Case {
        const char *name;
        FixedRect rect;
        PairAlignment alignment;
        float s;
        // A whole number of target pixels, unlike the float that the viewport takes.
        int32_t misalignment;
        // Each edge has its own origin, so one edge can be anchored while the other is squeezed
        // about the centre.
        uint16_t leftOrigin, rightOrigin;
        RenderRect expected;
    };
    // Without origins the row at 301 gives 2.5 x ((301 - 160) x 0.75 + 160) = 664.375 -> 664 and
    // 681.25 -> 682, with neither the multiple of 3 nor the misalignment applied. In the half-way
    // row the left edge is 2.5 x ((11 - 80) x 0.75 + 80) = 70.625, ending at 69, while the right
    // edge has no origin and gives 287.5 -> 288. A rectangle without width becomes all zeros,
    // losing its position too.
    const Case cases[] = {
        // Edges in whole pixels, each rounded up; no origin: no snapping, no misalignment.
        {"unshifted", FixedRect(4, 8, 1276, 952), alignment(2, 2), 1.0f, 3, None, None, {2, 4, 638, 476}},
        // Squeezed by 3/4 around the centre (160).
        {"squeezed about the centre", pixels(0, 0, 320, 240), alignment(2.5f, 2), 0.75f, 0, None, None,
         {100, 0, 700, 480}},
        // Anchored at 320 x 0x400 / 1024 = 320: 2.5 x ((301 - 320) x 0.75 + 320) = 764.375 -> 764,
        // down to a multiple of 3 (762), minus 1; the right edge 781.25 -> 782 -> 780 - 1.
        {"anchored at the right edge", pixels(301, 10, 310, 20), alignment(2.5f, 3, 1.0f), 0.75f, 1, 0x400, 0x400,
         {761, 30, 779, 60}},
        {"the same without origins", pixels(301, 10, 310, 20), alignment(2.5f, 3, 1.0f), 0.75f, 1, None, None,
         {664, 30, 682, 60}},
        // Percentage 0.5 of the way from the centre to the left edge: anchor round(80 + 0) = 80.
        {"half way to the left edge", pixels(11, 0, 100, 10), alignment(2.5f, 3, 0.5f), 0.75f, 0, 0, None,
         {69, 0, 288, 30}},
        {"empty", FixedRect(), alignment(2, 2), 1.0f, 0, None, None, {0, 0, 0, 0}},
        {"no width", FixedRect(40, 40, 40, 80), alignment(2, 2), 1.0f, 0, None, None, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const RenderRect got = scaledScissor(c.rect, c.alignment, c.s, c.misalignment, c.leftOrigin, c.rightOrigin);
        EXPECT_TRUE(got == c.expected) << c.name << ": " << text(got) << " instead of " << text(c.expected);
    }
}

// Viewports follow the same squeeze and anchors as scissors but round both edges to the nearest
// pixel, where a scissor takes its right edge up: 781.25 gives 781 here and 782 there.
TEST(FramebufferRendererRules, ScaledViewports) {
    struct Case {
        const char *name;
        FixedRect rect;
        PairAlignment alignment;
        // The misalignment keeps its fraction here, so an anchored viewport may start at half a
        // pixel, as 760.5 does.
        float s, misalignment;
        uint16_t leftOrigin, rightOrigin;
        float x, y, width, height;
    };
    // The size is the difference of the two placed edges, not a scaled width: (780 - 1.5) - (762 -
    // 1.5) = 18, and 288 - 69 = 219. In the unshifted row the misalignment of 3 has no effect
    // because neither edge has an origin.
    const Case cases[] = {
        {"unshifted", FixedRect(4, 8, 1276, 952), alignment(2, 2), 1.0f, 3.0f, None, None, 2, 4, 636, 472},
        // 764.375 -> 764 -> 762 - 1.5; 781.25 -> 781 -> 780 - 1.5.
        {"anchored at the right edge", pixels(301, 10, 310, 20), alignment(2.5f, 3, 1.0f), 0.75f, 1.5f, 0x400, 0x400,
         760.5f, 30, 18, 30},
        // Anchor 80: 70.625 -> 71 -> 69; the right edge about the centre: 287.5 -> 288.
        {"half way to the left edge", pixels(11, 0, 100, 10), alignment(2.5f, 3, 0.5f), 0.75f, 0.0f, 0, None, 69, 0,
         219, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RenderViewport v = scaledViewport(c.rect, c.alignment, c.s, c.misalignment, c.leftOrigin, c.rightOrigin);
        EXPECT_FLOAT_EQ(v.x, c.x);
        EXPECT_FLOAT_EQ(v.y, c.y);
        EXPECT_FLOAT_EQ(v.width, c.width);
        EXPECT_FLOAT_EQ(v.height, c.height);
        // The depth range is the full 0 to 1 whatever the rectangle, so each case is held to the
        // same two values.
        EXPECT_EQ(v.minDepth, 0.0f);
        EXPECT_EQ(v.maxDepth, 1.0f);
    }
}

TEST(FramebufferRendererRules, TheAspectFactorAndEdgeSnapping) {
    // The expected factor is (16 / 9) / (4 / 3) = 4 / 3, the amount by which the wide target
    // exceeds the native shape.
    const float native = 4.0f / 3.0f, wide = 16.0f / 9.0f;
    struct AspectCase {
        FixedRect bounds;
        float expected;
    };
    // The factor applies when the bounds are close to the native 4:3 shape. 320 / 225 = 1.422
    // still counts, 320 / 218 = 1.468 does not, so the tolerance lies between 6.7 % and 10.1 %.
    // Empty bounds have no shape to compare and give 1.
    const AspectCase aspects[] = {
        {pixels(0, 0, 320, 240), wide / native},
        {pixels(0, 0, 320, 225), wide / native},  // 6.7 % off
        {pixels(0, 0, 320, 218), 1.0f},           // 10.1 % off
        {pixels(0, 0, 320, 200), 1.0f},
        {FixedRect(), 1.0f},
    };
    for (const AspectCase &c : aspects) {
        EXPECT_FLOAT_EQ(aspectHorizontalScale(c.bounds, native, wide), c.expected) << c.bounds.lrx << "x" << c.bounds.lry;
    }

    const FixedRect bounds = pixels(0, 0, 320, 240);
    struct SnapCase {
        const char *name;
        FixedRect rect, expected;
    };
    // The bounds end at 1280 and 960 in quarter pixels. A right or bottom edge 3 units short or 4
    // units over moves onto them, and one 8 units short stays. The last row starts on the edge
    // itself: pulling 1283 back to 1280 would leave it without any width.
    const SnapCase snaps[] = {
        {"3/4 pixel short", FixedRect(0, 0, 1277, 957), FixedRect(0, 0, 1280, 960)},
        {"one pixel over", FixedRect(8, 8, 1284, 964), FixedRect(8, 8, 1280, 960)},
        {"2 pixels short", FixedRect(0, 0, 1272, 952), FixedRect(0, 0, 1272, 952)},
        {"starting at the edge", FixedRect(1280, 960, 1283, 963), FixedRect(1280, 960, 1283, 963)},
    };
    for (const SnapCase &c : snaps) {
        EXPECT_TRUE(snapRectangleEdges(c.rect, bounds) == c.expected) << c.name;
    }
}

TEST(FramebufferRendererRules, FillClearValues) {
    // Divides by 255 in float. The colours are compared exactly below, so the expected values have
    // to come from the same division.
    auto rgba = [](float r, float g, float b, float a) { return std::vector<float>{r / 255, g / 255, b / 255, a / 255}; };
    struct Case {
        const char *name;
        uint32_t fill;
        // The size code of the colour image: 2 is a 16-bit image and 3 a 32-bit one. It decides
        // whether the fill word holds a 5-bit colour in its low half or one 8-bit colour per byte.
        uint8_t siz;
        // False means that the fill goes to the depth image: the colour stays zero and the depth
        // comes from the fill word. With true the depth stays at 1.
        bool color;
        // Zero means no highlight. Any other value here replaces the fill colour and is read as
        // RGBA from the top byte down, whatever the image size: 0xFF8000FF gives 255, 128, 0, 255.
        uint32_t highlight;
        std::vector<float> expected;
        float depth;
    };
    // 0x550B: red 10, green 20, blue 5, alpha 1, each 5-bit channel expanded to 8 bits.
    const Case cases[] = {
        {"16-bit image: the low half as RGBA5551", 0x0001550B, 2, true, 0, rgba(82, 165, 41, 255), 1.0f},
        {"32-bit image: RGBA8888", 0x11223344, 3, true, 0, rgba(0x11, 0x22, 0x33, 0x44), 1.0f},
        {"depth only: the low half's depth", 0x12348A3C, 2, false, 0, rgba(0, 0, 0, 0), decodeZValue(0x8A3C)},
        {"highlight on a 16-bit image", 0x0001550B, 2, true, 0xFF8000FF, rgba(255, 128, 0, 255), 1.0f},
        {"highlight on a 32-bit image", 0x11223344, 3, true, 0xFF8000FF, rgba(255, 128, 0, 255), 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ClearValues values = fillClearValues(c.fill, c.siz, c.color, c.highlight);
        EXPECT_EQ(std::vector<float>(values.color, values.color + 4), c.expected);
        EXPECT_EQ(values.depth, c.depth);
    }
    // The depth case carries 0x1234 in the high half of its fill word. Two different depths here
    // mean that reading the wrong half could not pass unnoticed.
    EXPECT_NE(decodeZValue(0x8A3C), decodeZValue(0x1234));
}

// The choice is checked by address alone, so the pipeline needs no program behind it.
struct FakePipeline : RenderPipeline {
    RenderPipelineProgram getProgram(const std::string &) const override { return {}; }
    bool isValid() const override { return true; }
};

TEST(FramebufferRendererRules, ThePipelineIsTheSpecialisedShaderOrTheVariantOfTheDepthAndCoverageBits) {
    FakePipeline variantPipelines[8], specialised;
    // The index is a sum of bits: 1 for depth compare, 2 for depth update, 4 for coverage. Giving
    // each slot its own object lets a wrong index show up as a different address.
    const RenderPipeline *variants[8];
    for (int v = 0; v < 8; ++v) variants[v] = &variantPipelines[v];
    // The coverage field is two bits wide at bit 8, and both wrap (1) and save (3) select the
    // coverage variant. Decal is a value of the two-bit depth mode field at bit 10.
    constexpr uint32_t compare = 1u << 4, update = 1u << 5, wrap = 1u << 8, save = 3u << 8, decal = 3u << 10;
    constexpr uint32_t copy = 2u << 20;
    struct Case {
        uint32_t omL, omH;
        int variant;
    };
    // Decal drops the compare bit but keeps update, so compare, update and decal together give 2
    // instead of 3. Copy mode, set in the high word, drops both depth bits and leaves coverage, so
    // the last row gives 4 instead of 7.
    const Case cases[] = {
        {0, 0, 0},
        {compare, 0, 1},
        {update, 0, 2},
        {compare | update, 0, 3},
        {compare | update | wrap, 0, 7},
        {save, 0, 4},
        {compare | decal, 0, 0},
        {compare | update | decal, 0, 2},
        {compare | update | wrap, copy, 4},
    };
    // Nothing has been compiled yet, so in the loop below each lookup falls back to the variants.
    RasterShaderCompiler compiler(1, 1);
    for (const Case &c : cases) {
        const RenderParams params = {0xFC000000u, 0, c.omL, c.omH, 0};
        EXPECT_EQ(chooseRasterPipeline(params, false, &compiler, variants), variants[c.variant]) << std::hex << c.omL;
        // With ubershaders only, the compiler may be null: the choice has to be made without
        // asking it.
        EXPECT_EQ(chooseRasterPipeline(params, true, nullptr, variants), variants[c.variant]) << std::hex << c.omL;
    }
    // A compiled shader wins unless ubershaders only is on.
    const RenderParams params = {0xFC000000u, 0, compare | update, 0, 0};
    auto shader = std::make_unique<RasterShader>();
    shader->description = ShaderDescription(params);
    shader->pipeline = std::make_unique<FakePipeline>();
    // Taken before the shader moves into the map. Moving the unique_ptr leaves the pipeline at the
    // same address, so the pointer stays good for the comparisons.
    const RenderPipeline *compiled = shader->pipeline.get();
    // Compiled shaders are found by the hash of their description, so the key has to be built from
    // the same parameters that are passed to the choice.
    compiler.compiledShaders[ShaderDescription(params).hash()] = std::move(shader);
    EXPECT_EQ(chooseRasterPipeline(params, false, &compiler, variants), compiled);
    EXPECT_EQ(chooseRasterPipeline(params, true, &compiler, variants), variants[3]);
    // A compiled shader is enough by itself, so the variants may be null here.
    EXPECT_EQ(chooseRasterPipeline(params, false, &compiler, nullptr), compiled);
}

// ---- Draw records ----

class DrawRecords : public testing::Test {
protected:
    DrawRecords() {
        // Indexed by the transform number given to add(): 1 has no origin, 2 the left origin and 3
        // the right one. Rectangles and plain triangles use entry 0.
        workload.transformFlags = {0, 2048, 0, 0x400};
        FramebufferPair &pair = workload.currentFramebufferPair();
        pair.colorSiz = 2;
        pair.bounds = pixels(0, 0, 320, 240);
    }

    // A draw call of the current pair, in a projection of this type and transform.
    DrawCall &add(uint32_t type, uint32_t transform, uint32_t triangles, uint32_t start, uint8_t marker = 0) {
        FramebufferPair &pair = workload.currentFramebufferPair();
        // Consecutive calls with the same type and transform share a projection. The tests rely on
        // this when they count projections and list the records of each.
        if (!pair.isCurrentProjection(transform, type)) pair.addProjection(transform, type);
        DrawCall call = DrawCall::zeroed();
        call.uid = uid++;
        call.triangleCount = triangles;
        call.vertexMarkerMode = marker;
        // Derived from the uid, so that a record's marker vertex tells which call it came from:
        // the second call added has uid 1 and marker 101.
        call.vertexMarker = 100 + call.uid;
        call.scissor = pair.bounds;
        call.rect = pixels(10, 10, 20, 20);
        // The same start goes into both fields, and the projection type decides which one the
        // record uses: indices for perspective and orthographic calls, vertices for rectangles and
        // triangles.
        call.faceIndexStart = start;
        call.rectVertexStart = start;
        call.rectLeftOrigin = call.rectRightOrigin = None;
        call.scissorLeftOrigin = call.scissorRightOrigin = None;
        pair.addDrawCall(call);
        Projection &projection = pair.projections[pair.projectionCount - 1];
        return projection.drawCalls[projection.drawCallCount - 1];
    }

    // Points at the fixture's workload, so a test has to add its calls before handing this to
    // addPair(). The height of 480 is the 240 native lines at scale 2.
    PairRecordInput input(uint32_t pairIndex = 0) const {
        PairRecordInput in;
        in.workload = &workload;
        in.pairIndex = pairIndex;
        in.alignment = alignment(2.0f, 2.0f);
        in.targetHeight = 480;
        return in;
    }

    Workload workload;
    uint32_t uid = 0;
    DrawRecordList list;
    std::vector<ProjectionRecords> projections;
};

// Each call gets one record, markers included, so records and calls share their numbering. Between
// the markers the calls are drawn from a separate list of depth-tested indices, which the opening
// marker's record fills.
TEST_F(DrawRecords, FirstIndicesAndCountsOfTrianglesRectanglesAndAnOpenDepthTestPass) {
    add(ProjectionPerspective, 1, 2, 0);     // 0
    add(ProjectionPerspective, 1, 1, 6, 1);  // 1: the marker opens a pass
    add(ProjectionPerspective, 1, 3, 9);     // 2
    add(ProjectionPerspective, 1, 1, 18);    // 3
    add(ProjectionPerspective, 1, 1, 21, 2); // 4: the marker closes it
    add(ProjectionPerspective, 1, 2, 24);    // 5
    add(ProjectionRectangle, 0, 2, 12);      // 6
    add(ProjectionTriangle, 0, 1, 18);       // 7
    list.addPair(input(), projections);

    struct Expected {
        uint32_t type, first, triangles;
        uint8_t flags;
    };
    // Inside the pass, first counts from the start of the depth-tested list: call 2 begins at 0
    // and its 3 triangles take 9 indices, so call 3 begins at 9. Its own start of 18 is not used.
    // Outside the pass, first is the call's own start, as in 24 for call 5.
    const Expected expected[] = {
        {DrawIndexedTriangles, 0, 2, 0},
        {DrawVertexDepthTest, 0, 4, 0}, // the pass: output from 0, the 4 triangles of its draws
        {DrawIndexedTriangles, 0, 3, DrawRecordFlags::depthTestPass},
        {DrawIndexedTriangles, 9, 1, DrawRecordFlags::depthTestPass},
        {DrawNothing, 0, 0, 0},
        {DrawIndexedTriangles, 24, 2, 0},
        {DrawRectangleRange, 12, 2, 0},
        {DrawVertexRange, 18, 1, 0},
    };
    // Stops the test on a wrong count, since the loop below indexes both lists up to the expected
    // size.
    ASSERT_EQ(list.records.size(), std::size(expected));
    ASSERT_EQ(list.renderIndices.size(), std::size(expected));
    for (uint32_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.records[i].type, expected[i].type);
        EXPECT_EQ(list.records[i].first, expected[i].first);
        EXPECT_EQ(list.records[i].triangleCount, expected[i].triangles);
        EXPECT_EQ(list.records[i].flags, expected[i].flags);
        EXPECT_EQ(list.renderIndices[i].instanceIndex, i);
    }
    EXPECT_EQ(list.records[1].markerVertex, 101u);
    // The pass reads its source indices from the first call after the marker, which starts at 9,
    // and not from the marker's own start of 6.
    EXPECT_EQ(list.records[1].sourceIndexStart, 9u);
    ASSERT_EQ(projections.size(), 3u);
    EXPECT_EQ(projections[0].records, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(projections[2].records, (std::vector<uint32_t>{7}));

    // A pass in the next pair continues the depth-tested list after the first pass's 12 indices.
    workload.addFramebufferPair(0x1000, 0, 2, 320, 0);
    // The fixture gave bounds to the first pair alone, and add() copies the current pair's bounds
    // into each scissor, so the new pair needs its own before any call is added.
    workload.framebufferPairs[1].bounds = pixels(0, 0, 320, 240);
    add(ProjectionPerspective, 1, 1, 30, 1);
    // No closing marker follows. The pass then runs to the end of the pair, and its record still
    // counts these 2 triangles.
    add(ProjectionPerspective, 1, 2, 33);
    list.addPair(input(1), projections);
    EXPECT_EQ(list.records[8].first, 12u);
    EXPECT_EQ(list.records[9].first, 12u);
    EXPECT_EQ(list.records[8].triangleCount, 2u);
}

// The limit counts calls across projections: the two perspective calls use up 2 of the 3, so the
// rectangle projection keeps its first call, record 2, and loses the other.
TEST_F(DrawRecords, TheDrawCallLimitStopsThePair) {
    add(ProjectionPerspective, 1, 1, 0);
    add(ProjectionPerspective, 1, 1, 3);
    add(ProjectionRectangle, 0, 2, 0);
    add(ProjectionRectangle, 0, 2, 6);
    PairRecordInput in = input();
    in.drawCallLimit = 3;
    list.addPair(in, projections);
    EXPECT_EQ(list.records.size(), 3u);
    EXPECT_EQ(list.renderIndices.size(), 3u);
    ASSERT_EQ(projections.size(), 2u);
    EXPECT_EQ(projections[1].records, (std::vector<uint32_t>{2}));
}

// The transform's origin decides where the part of width 640 sits: at 0 for the left, at 800 - 640
// = 160 for the right. Without an origin the viewport spans the whole 800, except for a
// perspective call whose scissor covers part of the bounds, which is centred at 80.
TEST_F(DrawRecords, TriangleViewportsFollowTheTransformsOrigin) {
    // Native 320 at scale (2.5, 2): D = 800, A = 640, E = 80; percentage 1 puts anchored parts
    // at the edges.
    struct Case {
        const char *name;
        uint32_t type, transform;
        FixedRect scissor;
        float x, width;
    };
    const Case cases[] = {
        {"no origin", ProjectionPerspective, 1, pixels(0, 0, 320, 240), 0, 800},
        {"no origin, orthographic, part of the bounds", ProjectionOrthographic, 1, pixels(40, 0, 320, 240), 0, 800},
        {"no origin, perspective, part of the bounds", ProjectionPerspective, 1, pixels(40, 0, 320, 240), 80, 640},
        {"left origin", ProjectionPerspective, 2, pixels(0, 0, 320, 240), 0, 640},
        {"right origin", ProjectionPerspective, 3, pixels(0, 0, 320, 240), 160, 640},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        workload.reset();
        // Set again after the reset, because the cases pick their origin through these entries.
        workload.transformFlags = {0, 2048, 0, 0x400};
        workload.currentFramebufferPair().bounds = pixels(0, 0, 320, 240);
        add(c.type, c.transform, 1, 0).scissor = c.scissor;
        list.reset();
        PairRecordInput in = input();
        // The last argument is the aspect factor: 320 x 2.5 = 800 wide in the target, and 800 /
        // 1.25 = 640 for the part that keeps the native shape, leaving (800 - 640) / 2 = 80 on
        // each side.
        in.alignment = alignment(2.5f, 2.0f, 1.0f, 0.0f, 1.25f);
        list.addPair(in, projections);
        ASSERT_EQ(list.records.size(), 1u);
        EXPECT_FLOAT_EQ(list.records[0].viewport.x, c.x);
        EXPECT_FLOAT_EQ(list.records[0].viewport.width, c.width);
        EXPECT_FLOAT_EQ(list.records[0].viewport.height, 480.0f);
    }
}

TEST_F(DrawRecords, FixRectangleEdgesWidensAShortFillToTheWholeWidth) {
    // v = 2: a fill that does not span the bounds is squeezed to half about the centre; 3/4
    // pixel short of the right edge it spans them once snapped.
    for (bool fix : {false, true}) {
        SCOPED_TRACE(fix);
        workload.reset();
        workload.currentFramebufferPair().bounds = pixels(0, 0, 320, 240);
        DrawCall &fill = add(ProjectionRectangle, 0, 2, 0);
        // The mode's high word is the upper half of the 64-bit value. Widening before the shift by
        // 32 matters, since a 32-bit value cannot be shifted that far. The value 3 at bit 20 marks
        // the rectangle as a fill, which is recorded as a clear.
        fill.otherMode = uint64_t(3u << 20) << 32;
        // The right edge is 319.25 pixels. Left alone it gives 2.5 x ((319.25 - 160) x 0.5 + 160)
        // = 599.06 -> 600, and the left edge 2.5 x 80 = 200. Snapped to 320 the fill spans the
        // bounds and covers 0 to 800.
        fill.rect = FixedRect(0, 0, 1277, 960);
        list.reset();
        PairRecordInput in = input();
        in.alignment = alignment(2.5f, 2.0f, 1.0f, 0.0f, 2.0f);
        in.fixRectangleEdges = fix;
        list.addPair(in, projections);
        ASSERT_EQ(list.records[0].type, DrawClear);
        const RenderRect expected = fix ? RenderRect{0, 0, 800, 480} : RenderRect{200, 0, 600, 480};
        EXPECT_TRUE(list.records[0].scissor == expected) << text(list.records[0].scissor);
    }
}

// ---- Texture indices ----

struct FakeTexture : RenderTexture {
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc &) override { return nullptr; }
    void setName(const std::string &) override {}
    bool isValid() const override { return true; }
};

// Answers from a map that the tests fill by hash. Both lookups return false on an unknown hash and
// leave the output argument as it was, so the caller has to supply its own fallback.
class FakeCache : public TextureCache {
public:
    bool hasHash(uint64_t hash) const override { return uses.count(hash) != 0; }
    bool useTextureIndex(uint64_t hash, uint64_t, uint32_t &index) override {
        if (!hasHash(hash)) return false;
        index = uses.at(hash).slot;
        return true;
    }
    RenderTexture *getTexture(uint32_t) override { return nullptr; }
    bool useTexture(uint64_t hash, uint64_t, TextureUse &use) override {
        if (!hasHash(hash)) return false;
        use = uses.at(hash);
        return true;
    }
    std::map<uint64_t, TextureUse> uses;
};

class TextureIndices : public testing::Test {
protected:
    TextureIndices() {
        // Two entries that differ in each fact copied to a tile: slot 5 is a plain 40 x 20
        // texture, and slot 6 a replacement with its own scale, 3 mipmaps and the half-texel
        // shift.
        cache.uses[0x100] = TextureUse{.slot = 5, .info = {40, 20, 1}};
        cache.uses[0x200] = TextureUse{.slot = 6, .scale = {2, 4}, .info = {80, 80, 3}, .hasReplacement = true,
                                       .replacementHasMipmaps = true, .halfShift = true};
        // Copy 77 takes the left-edge scaling and a step with all bits set, which masks nothing.
        // Copy 78 does without that scaling and has offset 1 and step -2, whose lowest bit is
        // clear.
        addCopy(77, 64, 32, 1, 0, ~uint64_t{0});
        addCopy(78, 32, 32, 0, 1, uint64_t(-2));
    }

    void addCopy(uint64_t id, uint32_t width, uint32_t height, uint8_t fixULS, uint64_t offset, uint64_t step) {
        TileCopy &copy = framebuffers.tileCopies[id];
        copy.id = id;
        copy.texture = std::make_unique<FakeTexture>();
        copy.textureWidth = width;
        copy.textureHeight = height;
        // Smaller than the texture on purpose: the scale of a copy is its texture's size over this
        // one, so equal sizes would hide a wrong ratio.
        copy.width = 40;
        copy.height = 20;
        copy.reinterpretFlag = fixULS;
        copy.reinterpretValueA = offset;
        copy.reinterpretValueB = step;
    }

    static DrawCallTile cacheTile(uint64_t hash, bool exceeds) {
        DrawCallTile tile;
        tile.valid = 1;
        tile.textureHash = hash;
        tile.exceedsTMEM = exceeds ? 1 : 0;
        return tile;
    }
    static DrawCallTile copyTile(uint64_t id, bool reinterpret) {
        DrawCallTile tile;
        tile.valid = 1;
        tile.fromFramebuffer = 1;
        tile.textureHash = id;
        tile.tileCopyWidth = 40;
        tile.tileCopyHeight = 20;
        tile.reinterpret = reinterpret ? 1 : 0;
        return tile;
    }

    // Starts from zeroed GPU tiles, so whatever a test finds in them was written by this one call.
    // The texture index state stays in indices and carries over between calls.
    std::vector<GPUTile> use(RasterTextureIndices &indices, const std::vector<DrawCallTile> &tiles) {
        std::vector<GPUTile> gpu(tiles.size(), GPUTile{});
        indices.useTextures(tiles.data(), uint32_t(tiles.size()), gpu.data(), framebuffers, &cache, 3);
        return gpu;
    }

    FakeCache cache;
    FramebufferRecords framebuffers;
};

TEST_F(TextureIndices, CacheTilesTakeTheCachesIndexAndFacts) {
    RasterTextureIndices indices(64);
    indices.setTextureCount(10);
    // Uses a hash that the cache does hold, so that the valid flag alone can be the reason for
    // skipping it.
    DrawCallTile invalid = cacheTile(0x100, true);
    invalid.valid = 0;
    const std::vector<DrawCallTile> tiles = {cacheTile(0x100, true), cacheTile(0x200, true), invalid,
                                             cacheTile(0x300, false)};
    // Built here instead of through use(), because the last tile needs a dimension in place
    // beforehand to show that a cache miss leaves it alone.
    std::vector<GPUTile> gpu(tiles.size(), GPUTile{});
    gpu[3].textureDimensions[0] = 16.0f;
    indices.useTextures(tiles.data(), uint32_t(tiles.size()), gpu.data(), framebuffers, &cache, 3);
    // No replacement: exceedsTMEM shows (bit 3); the texture's own size.
    EXPECT_EQ(gpu[0].textureIndex, 5u);
    EXPECT_EQ(gpu[0].flags, GPUTileFlags::exceedsTMEM);
    EXPECT_EQ(gpu[0].tcScale[0], 1.0f);
    // All bits set leaves the texel coordinate unmasked, the neutral value for a texture that is
    // not reinterpreted. The skipped tile keeps 0 here instead.
    EXPECT_EQ(gpu[0].texelMask[0], UINT32_MAX);
    EXPECT_EQ(gpu[0].texelShift[1], 0);
    EXPECT_EQ(gpu[0].textureDimensions[0], 40.0f);
    EXPECT_EQ(gpu[0].textureDimensions[2], 1.0f);
    // A replacement: its scale, bit 1, its mipmaps and half-texel shift, no TMEM bit; its size and
    // mip count.
    EXPECT_EQ(gpu[1].textureIndex, 6u);
    EXPECT_EQ(gpu[1].flags, GPUTileFlags::scaled | GPUTileFlags::hasMipmaps | GPUTileFlags::halfShift);
    EXPECT_EQ(gpu[1].tcScale[1], 4.0f);
    EXPECT_EQ(gpu[1].ulScale[0], 2.0f);
    EXPECT_EQ(gpu[1].textureDimensions[1], 80.0f);
    EXPECT_EQ(gpu[1].textureDimensions[2], 3.0f);
    EXPECT_EQ(gpu[2].flags, 0u);  // skipped
    EXPECT_EQ(gpu[2].texelMask[0], 0u);
    // A hash the cache does not hold: index 0, unscaled, the tile's dimensions kept.
    EXPECT_EQ(gpu[3].textureIndex, 0u);
    EXPECT_EQ(gpu[3].tcScale[0], 1.0f);
    EXPECT_EQ(gpu[3].textureDimensions[0], 16.0f);
}

// What the raster set shows for an index and what the TMEM set shows are looked up separately. The
// first prefers an enabled replacement, then the decoded texture, and never falls back to the raw
// bytes.
TEST(CacheTextureSource, TheReplacementThenTheTextureAndTheRawBytesApart) {
    FakeTexture texture, raw, replacement;
    TextureCacheLists lists;
    lists.textures = {{&texture, nullptr}, {nullptr, nullptr}, {&texture, nullptr}};
    lists.fallbacks = {{&raw, nullptr}, {&raw, nullptr}, {&raw, nullptr}};
    lists.replacements = {{nullptr, nullptr}, {nullptr, nullptr}, {&replacement, nullptr}};
    lists.count = 3;
    struct Case {
        uint32_t index;
        bool replacementsEnabled;
        const RenderTexture *shown;
    };
    const Case cases[] = {
        {0, true, &texture},      // decoded, no replacement
        {1, true, nullptr},       // only the raw bytes: shown in the TMEM set alone
        {2, true, &replacement},  // replaced
        {2, false, &texture},     // replacements off
        {3, true, nullptr},       // past the lists
    };
    for (const Case &c : cases) {
        lists.replacementsEnabled = c.replacementsEnabled;
        EXPECT_EQ(cacheTextureSource(lists, c.index).texture, c.shown) << c.index << " " << c.replacementsEnabled;
        // The raw bytes come back for each index inside the lists, with replacements on or off.
        // Index 3 equals the count and gives null.
        EXPECT_EQ(cacheTMEMSource(lists, c.index), c.index < 3 ? &raw : nullptr) << c.index;
    }
}

TEST_F(TextureIndices, TileCopiesTakeFreshIndicesThatTheNextFrameReuses) {
    RasterTextureIndices indices(64);
    // Reserves indices 0 to 9 for the cache, so the first tile copy gets 10.
    indices.setTextureCount(10);
    indices.startFrame();
    std::vector<GPUTile> gpu = use(indices, {copyTile(77, false), copyTile(78, true), copyTile(77, false)});
    // 64 x 32 texture for a 40 x 20 copy.
    EXPECT_FLOAT_EQ(gpu[0].tcScale[0], 1.6f);
    EXPECT_FLOAT_EQ(gpu[0].tcScale[1], 1.6f);
    EXPECT_FLOAT_EQ(gpu[0].ulScale[0], 1.6f);
    EXPECT_EQ(gpu[0].flags, GPUTileFlags::directCopy | GPUTileFlags::scaled | GPUTileFlags::framebuffer);
    EXPECT_EQ(gpu[0].textureDimensions[0], 40.0f);
    EXPECT_EQ(gpu[0].textureDimensions[2], 1.0f);
    // A reinterpreted copy: no bit 0; its offset and step pick the texels; without fixULS the
    // left edge is not scaled.
    EXPECT_EQ(gpu[1].flags, GPUTileFlags::scaled | GPUTileFlags::framebuffer);
    // Copy 78 is 32 x 32 for a 40 x 20 area. Its vertical scale is 32 / 20 = 1.6 as usual, but the
    // horizontal left-edge scale stays at 1 instead of 32 / 40 = 0.8.
    EXPECT_EQ(gpu[1].ulScale[0], 1.0f);
    EXPECT_FLOAT_EQ(gpu[1].ulScale[1], 1.6f);
    EXPECT_EQ(gpu[1].texelShift[0], 1);
    // The 64-bit step is split into two 32-bit masks, low half first: -2 gives 0xFFFFFFFE and then
    // all ones.
    EXPECT_EQ(gpu[1].texelMask[0], 0xFFFFFFFEu);
    EXPECT_EQ(gpu[1].texelMask[1], UINT32_MAX);
    // Indices after the cache's, one per copy.
    EXPECT_EQ(gpu[0].textureIndex, 10u);
    EXPECT_EQ(gpu[1].textureIndex, 11u);
    EXPECT_EQ(gpu[2].textureIndex, 10u);
    // Three tiles but two bindings, as copy 77 is bound once and shared. The texture list beside
    // it has an entry for each tile, so its third one is copy 77 again.
    ASSERT_EQ(indices.tileCopyBindings.size(), 2u);
    EXPECT_EQ(indices.tileCopyBindings[1].texture, framebuffers.tileCopies[78].texture.get());
    EXPECT_EQ(indices.tileTextures[2], framebuffers.tileCopies[77].texture.get());

    // The next frame takes the same indices again, in order, for whichever copies it has.
    indices.startFrame();
    gpu = use(indices, {copyTile(78, true), copyTile(77, false)});
    EXPECT_EQ(gpu[0].textureIndex, 10u);
    EXPECT_EQ(gpu[1].textureIndex, 11u);

    // Once the cache's list has grown over a freed index, that index stays the cache's.
    indices.startFrame();
    // The cache now owns 0 to 10, which takes in the index 10 that a copy held in the last frame.
    // Handing it out again would let a copy and a cache texture claim the same slot, so the copies
    // move up to 11 and 12.
    indices.setTextureCount(11);
    gpu = use(indices, {copyTile(77, false), copyTile(78, true)});
    EXPECT_EQ(gpu[0].textureIndex, 11u);
    EXPECT_EQ(gpu[1].textureIndex, 12u);
    // One more than the highest index in use, which is the size the texture set must have.
    EXPECT_EQ(indices.neededCount(), 13u);
}

TEST_F(TextureIndices, IndicesBeyondTheSetsCapacityDrawThePlaceholder) {
    std::vector<std::string> lines;
    // The sink captures lines by reference, so the previous one has to be put back before this
    // test returns. The checks in between are EXPECTs, which carry on after a failure; an ASSERT
    // there would leave early and skip the restore.
    const RenderMessageSink previous = setRenderMessageSink([&](const std::string &line) { lines.push_back(line); });
    RasterTextureIndices indices(8);
    indices.setTextureCount(7);
    for (int frame = 0; frame < 2; ++frame) {
        indices.startFrame();
        // Indices 0..6 are the cache's; the copies would need 7 and 8, one more than the set holds.
        std::vector<GPUTile> gpu = use(indices, {copyTile(77, false), copyTile(78, true), cacheTile(0x200, false)});
        // A second call in the same frame overflows no differently: the placeholder stays in
        // force, and no further message is sent.
        use(indices, {copyTile(77, false)});
        // The last index of the set is given up to the placeholder. Copy 77 would have fitted at 7
        // by itself, but it shares the placeholder with copy 78, so no copy is bound, while the
        // cache tile at 6 lies below the limit and keeps its texture.
        EXPECT_EQ(indices.placeholderIndex, 7u);
        EXPECT_EQ(gpu[0].textureIndex, 7u);
        EXPECT_EQ(gpu[1].textureIndex, 7u);
        EXPECT_EQ(gpu[2].textureIndex, 6u);
        EXPECT_TRUE(indices.tileCopyBindings.empty());
        // The 7 cache indices plus the placeholder, so the need reported after the fallback fits
        // the set again.
        EXPECT_EQ(indices.neededCount(), 8u);
    }
    setRenderMessageSink(previous);
    const std::string message = "Raster textures: 9 texture indices are needed but the texture set holds 8; "
                                "indices from 7 on are drawn with a placeholder.";
    EXPECT_EQ(lines, (std::vector<std::string>{message, message}));  // once per frame
}

}  // namespace fbrenderer_rules_test
} // namespace
