// The game editor's rules without ImGui: what a frame's changed controls push to the shared
// record, where a right click lands in the picking space, which antialiasing entries a device
// can serve, and the points of the frame-time chart's lines.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "renderer/frame/game_editor_rules.h"

namespace {
namespace editor_rules_test {

using namespace Vexel;
using C = EditorControl;

// Each row marks some controls as changed, passes the sample counts before and after the frame,
// and states all five resulting flags. The first three rows after "nothing" and the last one show
// the two extremes: controls that push nothing at all, and flags from different groups that add up
// in one frame.
TEST(EditorRules, ChangedControlsPushTheirRecords) {
    struct Case {
        const char *what;
        std::vector<C> changed;
        uint32_t samplesBefore, samplesAfter;
        // Filled by position in the table below, so reordering the fields of EditorPropagation
        // would silently change what each row expects.
        EditorPropagation expected; // multisampling, user, rebuild, enhancement, emulator
    };
    // The multisampling flag follows the two sample counts, not the Antialiasing control: 4 to 4
    // with the control marked leaves it false, while 4 to 1 with nothing marked sets it. A rebuild
    // is expected for the resolution and plain aspect ratio controls, together with the user push;
    // the extended aspect ratio pushes the user record alone.
    const Case cases[] = {
        {"nothing", {}, 1, 1, {false, false, false, false, false}},
        {"only Force Branch stays in the State", {C::ForceBranch}, 1, 1, {false, false, false, false, false}},
        {"the other enhancement checkboxes too", {C::ReinterpretationFixULS, C::FixBilerpMismatch, C::FramebufferFastPath},
         1, 1, {false, false, false, false, false}},
        {"the presentation mode", {C::PresentationMode}, 1, 1, {false, false, false, true, false}},
        {"Fix LR with Scissor", {C::FixLRWithScissor, C::ForceBranch}, 1, 1, {false, false, false, true, false}},
        {"Scale LOD", {C::ScaleLOD}, 1, 1, {false, false, false, true, false}},
        {"an emulator flag", {C::CopyWithGPU}, 1, 1, {false, false, false, false, true}},
        {"dither noise", {C::PostBlendNoise, C::PostBlendNoiseNegative}, 1, 1, {false, false, false, false, true}},
        {"three-point filtering", {C::ThreePointFiltering}, 1, 1, {false, true, false, false, false}},
        {"the graphics API", {C::GraphicsAPI}, 1, 1, {false, true, false, false, false}},
        {"the refresh rate target", {C::RefreshRateTarget}, 1, 1, {false, true, false, false, false}},
        {"the extended aspect ratio", {C::ExtendedAspectRatioMode, C::ExtendedAspectRatio}, 1, 1,
         {false, true, false, false, false}},
        {"Resolution Mode", {C::ResolutionMode}, 1, 1, {false, true, true, false, false}},
        {"Resolution Multiplier", {C::ResolutionMultiplier}, 1, 1, {false, true, true, false, false}},
        {"Aspect Ratio Mode", {C::AspectRatioMode}, 1, 1, {false, true, true, false, false}},
        {"Aspect Ratio", {C::AspectRatio}, 1, 1, {false, true, true, false, false}},
        {"antialiasing to another sample count", {C::Antialiasing}, 1, 4, {true, true, false, false, false}},
        {"antialiasing to the same sample count", {C::Antialiasing}, 4, 4, {false, true, false, false, false}},
        {"a sample count changed elsewhere in the frame", {}, 4, 1, {true, false, false, false, false}},
        {"all three records", {C::Filtering, C::PresentationMode, C::RenderToRAM}, 1, 1, {false, true, false, true, true}},
    };
    for (const Case &c : cases) {
        // Built anew for each row, so that marks from an earlier row cannot add flags to this one.
        EditorChanges changes;
        for (C control : c.changed) changes.mark(control);
        const EditorPropagation got = propagateEditorChanges(changes, c.samplesBefore, c.samplesAfter);
        // The flags are compared one by one so that a failure names both the wrong flag and the
        // row.
        EXPECT_EQ(got.updateMultisampling, c.expected.updateMultisampling) << c.what;
        EXPECT_EQ(got.pushUserConfiguration, c.expected.pushUserConfiguration) << c.what;
        EXPECT_EQ(got.rebuildTargets, c.expected.rebuildTargets) << c.what;
        EXPECT_EQ(got.pushEnhancement, c.expected.pushEnhancement) << c.what;
        EXPECT_EQ(got.pushEmulator, c.expected.pushEmulator) << c.what;
    }
}

// The picking space is 320 by 240 across the viewport, with horizontal scaling about its centre.
// For the quarter point, (400 - 160) / 960 = 0.25 gives x = 80, and 180 / 720 = 0.25 gives y = 60.
TEST(EditorRules, AClickMapsIntoThePickingSpace) {
    struct Case {
        const char *what;
        float mouseX, mouseY;
        RenderViewport viewport;
        std::array<float, 4> scale;
        float x, y;
    };
    // A 4:3 area 960 wide that starts at x = 160, so its right edge is at 1120; a mapping that
    // forgot to subtract the offset would fail here.
    const RenderViewport pillarboxed = {160.0f, 0.0f, 960.0f, 720.0f, 0.0f, 1.0f};
    // With the wide scale the right edge lies 160 * 4/3 from the centre at 160, about 373.3 and so
    // beyond 320, while the centre itself does not move.
    const std::array<float, 4> square = {1.0f, 1.0f, 0.0f, 0.0f}, wide = {4.0f / 3.0f, 1.0f, 0.0f, 0.0f};
    const Case cases[] = {
        {"the centre", 640.0f, 360.0f, pillarboxed, square, 160.0f, 120.0f},
        {"the top left corner", 160.0f, 0.0f, pillarboxed, square, 0.0f, 0.0f},
        {"the bottom right corner", 1120.0f, 720.0f, pillarboxed, square, 320.0f, 240.0f},
        {"a quarter in", 400.0f, 180.0f, pillarboxed, square, 80.0f, 60.0f},
        {"the right edge of a widened picture", 1120.0f, 360.0f, pillarboxed, wide, 160.0f + 160.0f * 4.0f / 3.0f, 120.0f},
        {"the centre of a widened picture", 640.0f, 360.0f, pillarboxed, wide, 160.0f, 120.0f},
        {"an offset viewport", 300.0f, 250.0f, {100.0f, 50.0f, 400.0f, 400.0f, 0.0f, 1.0f}, square, 160.0f, 120.0f},
    };
    for (const Case &c : cases) {
        const std::array<float, 2> point = pickingPoint(c.mouseX, c.mouseY, c.viewport, c.scale);
        // Compared with a tolerance of a few units in the last place, since 4/3 has no exact float
        // value.
        EXPECT_FLOAT_EQ(point[0], c.x) << c.what;
        EXPECT_FLOAT_EQ(point[1], c.y) << c.what;
    }
}

// An entry is listed only if its count is in both masks, and "None" is no exception: colour 2|4
// with depth 1|4 leaves just "MSAA 4X", and an empty depth mask leaves nothing.
TEST(EditorRules, AntialiasingListsTheCountsBothFormatsSupport) {
    using S = RenderSampleCounts;
    struct Case {
        S color, depth;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {S::COUNT_1 | S::COUNT_4, S::COUNT_1 | S::COUNT_4, {"None", "MSAA 4X"}},
        {S::COUNT_1 | S::COUNT_2 | S::COUNT_4 | S::COUNT_8, S::COUNT_1 | S::COUNT_2 | S::COUNT_4,
         {"None", "MSAA 2X", "MSAA 4X"}},
        {S::COUNT_1 | S::COUNT_8, S::COUNT_1 | S::COUNT_2 | S::COUNT_8, {"None", "MSAA 8X"}},
        {S::COUNT_2 | S::COUNT_4, S::COUNT_1 | S::COUNT_4, {"MSAA 4X"}},
        {S::COUNT_1, S::NONE, {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> labels;
        for (const AntialiasingEntry &entry : antialiasingEntries(c.color, c.depth)) labels.push_back(entry.label);
        // Comparing whole vectors also fixes the order, from the lowest count to the highest.
        EXPECT_EQ(labels, c.labels);
    }
}

TEST(EditorRules, AChartLineStartsAtItsTimersWriteIndex) {
    // Five samples written in a ring whose oldest is at index 3.
    const std::vector<double> samples = {30.0, 40.0, 0.0, 10.0, 20.0};
    // Reading from index 3 and wrapping round gives 10, 20, 30, 40, 0. Five points over a width of
    // 40 are 10 apart, and 10 of at most 20 ms lies at 50 + 200 * (1 - 0.5) = 150.
    const auto points = frametimeLinePoints(samples, 3, 100.0f, 50.0f, 40.0f, 200.0f, 20.0);
    // Must stop the test on a mismatch, because the loop below indexes the five expected points by
    // the size of the result.
    ASSERT_EQ(points.size(), 5u);
    const std::array<std::array<float, 2>, 5> expected = {{
        {100.0f, 150.0f}, // 10 ms: half way up
        {110.0f, 50.0f},  // 20 ms: the top
        {120.0f, 50.0f},  // beyond the top stays at it
        {130.0f, 50.0f},
        {140.0f, 250.0f}, // 0 ms: the bottom
    }};
    for (size_t k = 0; k < points.size(); ++k) {
        EXPECT_FLOAT_EQ(points[k][0], expected[k][0]) << k;
        EXPECT_FLOAT_EQ(points[k][1], expected[k][1]) << k;
    }
    // With no samples there is no oldest entry to start from and no spacing to compute, so the
    // result has to be empty.
    EXPECT_TRUE(frametimeLinePoints({}, 0, 0.0f, 0.0f, 10.0f, 10.0f, 20.0).empty());
}

}  // namespace editor_rules_test
} // namespace
