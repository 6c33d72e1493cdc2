// The debugger's texts (names, combiner formulas, viewport rectangles) and picking: the calls under
// a point and the popup that lists them.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "renderer/display/workload.h"
#include "renderer/tools/debugger.h"
#include "tests/app/imgui_frames.h"

namespace {
namespace inspection_test {

using namespace Vexel;
using tools::findCallsAt;

// The combine value of the raw fields of one cycle (w0 low, w1 high).
uint64_t combine(uint32_t w0, uint32_t w1) { return uint64_t(w1) << 32 | w0; }

TEST(InspectionTexts, CombinerFormulasOfEachCycle) {
  struct Case {
    bool color;
    uint32_t cycle;
    uint64_t combine;
    const char* text;
  };
  const Case cases[] = {
      // Colour cycle 0: A = w0 20-23, B = w1 28-31, C = w0 15-19, D = w1 15-17.
      {true, 0, combine(1u << 20 | 4u << 15, 15u << 28 | 7u << 15), "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)"},
      {true, 0, 0, "(C_COMBINED(0) - C_COMBINED(0)) * C_COMBINED(0) + C_COMBINED(0)"},
      {true, 1, 0, "(C_COMBINED(0) - C_COMBINED(0)) * C_COMBINED(0) + C_COMBINED(0)"},
      // Colour cycle 1: A = w0 5-8, B = w1 24-27, C = w0 0-4, D = w1 6-8.
      {true, 1, combine(7u << 5 | 15u, 6u << 24 | 6u << 6), "(C_NOISE(7) - C_KEY_CENTER(6)) * C_K5(15) + C_ONE(6)"},
      {true, 0, combine(6u << 20 | 16u << 15, 7u << 28 | 6u << 15), "(C_ONE(6) - C_K4(7)) * C_ZERO(16) + C_ONE(6)"},
      {true, 0, combine(6u << 15, 6u << 28), "(C_COMBINED(0) - C_KEY_CENTER(6)) * C_KEY_SCALE(6) + C_COMBINED(0)"},
      // Alpha cycle 0: A = w0 12-14, B = w1 12-14, C = w0 9-11, D = w1 9-11.
      {false, 0, combine(3u << 12 | 6u << 9, 7u << 12 | 6u << 9), "(A_PRIMITIVE(3) - A_ZERO(7)) * A_PRIM_LOD_FRAC(6) + A_ONE(6)"},
      // Alpha cycle 1: A = w1 21-23, B = w1 3-5, C = w1 18-20, D = w1 0-2.
      {false, 1, combine(0, 1u << 21 | 7u << 3 | 0u << 18 | 6u), "(A_TEXEL0(1) - A_ZERO(7)) * A_LOD_FRACTION(0) + A_ONE(6)"},
      {false, 1, combine(0, 7u << 18), "(A_COMBINED(0) - A_COMBINED(0)) * A_ZERO(7) + A_COMBINED(0)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.color ? tools::colorCombinerText(c.combine, c.cycle) : tools::alphaCombinerText(c.combine, c.cycle),
              c.text);
  }
}

TEST(InspectionTexts, NameTablesByValue) {
  struct Case {
    std::string shown;
    const char* expected;
  };
  const Case cases[] = {
      {tools::imageFormatName(0), "G_IM_FMT_RGBA"},
      {tools::imageFormatName(1), "Unknown (1)"},  // YUV
      {tools::imageFormatName(0x104), "G_IM_FMT_I"},  // the low byte
      {tools::imageFormatName(7), "Unknown (7)"},
      {tools::pixelSizeName(3), "G_IM_SIZ_32b"},
      {tools::pixelSizeName(4), "Unknown (4)"},
      {tools::addressingName(3), "G_TX_MIRROR | G_TX_CLAMP"},
      {tools::addressingName(4), "Unknown (4)"},
      {tools::colorInputName(20), "C_ZERO"},
      {tools::colorInputName(21), "C_UNKNOWN"},
      {tools::alphaInputName(9), "A_ZERO"},
      {tools::alphaInputName(10), "A_UNKNOWN"},
      {tools::projectionKindName(3), "Rectangle"},
      {tools::projectionKindName(0), "Unknown"},
      {tools::flushReasonText(2), "The next framebuffer pair samples from this depth image."},
      {tools::flushReasonText(6), "No valid reason provided."},
      {tools::blenderPMName(1), "FRAMEBUFFER_COLOR"},
      {tools::blenderAName(3), "ZERO"},
      {tools::blenderBName(0), "ONE_MINUS_A"},
      {tools::framebufferPairLabel(12), "Framebuffers #12"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, c.expected);

  const std::vector<std::string> low = tools::otherModeLowLines(2u | 1u << 2 | 3u << 8 | 1u << 12 | 2u << 10);
  EXPECT_EQ(low, (std::vector<std::string>{"Alpha compare: UNKNOWN", "Coverage destination: CVG_DST_SAVE",
                                           "Coverage multiply alpha: 1", "Alpha coverage select: 0",
                                           "Color on coverage: 0", "Anti-aliasing enabled: 0", "Z source: G_ZS_PRIM",
                                           "Z compare: 0", "Z update: 0", "Z mode: ZMODE_XLU"}));
  const std::vector<std::string> high = tools::otherModeHighLines(2u << 20 | 1u << 12 | 3u << 14 | 1u << 19);
  EXPECT_EQ(high[0], "Cycle type: G_CYC_COPY");
  EXPECT_EQ(high[1], "Texture filtering: Unknown");
  EXPECT_EQ(high[3], "Texture LUT: G_TT_IA16");
  EXPECT_EQ(high[8], "Texture perspective: G_TP_PERSP");
}

TEST(InspectionTexts, ViewportRectRoundsHalvesAwayFromZero) {
  const Viewport positive{{10.125f, -20.375f, 1.0f}, {100.0f, 50.5f, 0.0f}};
  EXPECT_EQ(tools::viewportRect(positive), FixedRect(360, 121, 441, 284));
  const Viewport negative{{0.125f, 0.375f, 1.0f}, {-5.0f, -2.0f, 0.0f}};
  // (-5.125 * 4) = -20.5 goes to -21; (-1.625 * 4) = -6.5 to -7; -4.875 * 4 = -19.5 to -20.
  EXPECT_EQ(tools::viewportRect(negative), FixedRect(-21, -10, -20, -7));
}

// A Workload of rectangle and triangle calls for picking.
struct Frame {
  Workload w;

  Frame() {
    w.framebufferPairs.resize(1);
    w.framebufferPairCount = 1;
  }
  Projection& projection(uint32_t type, uint32_t pair = 0) {
    if (pair >= w.framebufferPairs.size()) {
      w.framebufferPairs.resize(pair + 1);
      w.framebufferPairCount = pair + 1;
    }
    FramebufferPair& p = w.framebufferPairs[pair];
    p.projections.resize(p.projectionCount + 1);
    p.projections[p.projectionCount].type = type;
    return p.projections[p.projectionCount++];
  }
  DrawCall& call(Projection& projection) {
    projection.drawCalls.push_back(DrawCall::zeroed());
    ++projection.drawCallCount;
    ++w.drawCallCounter;
    return projection.drawCalls.back();
  }
  // Pixel corners to 10.2 fixed point.
  DrawCall& rect(Projection& projection, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    DrawCall& c = call(projection);
    c.rect = FixedRect(left * 4, top * 4, right * 4, bottom * 4);
    return c;
  }
  // Triangles of screen vertices (x, y, z each), through face indices.
  DrawCall& triangles(Projection& projection, std::vector<std::array<float, 3>> corners) {
    DrawCall& c = call(projection);
    c.faceIndexStart = uint32_t(w.faceIndices.size());
    c.triangleCount = uint32_t(corners.size() / 3);
    for (const auto& corner : corners) {
      w.faceIndices.push_back(uint32_t(w.screenPositions.size() / 4));
      w.screenPositions.insert(w.screenPositions.end(), {corner[0], corner[1], corner[2], 0.0f});
    }
    return c;
  }
};

TEST(InspectionPicking, FindsTheCallsUnderAPointNearestFirst) {
  Frame f;
  Projection& rects = f.projection(ProjectionRectangle);
  f.rect(rects, 10, 10, 20, 20);
  f.rect(rects, 0, 0, 30, 30);
  f.rect(rects, 15, 5, 25, 12);
  // Edges included; a quarter pixel outside is not.
  EXPECT_EQ(findCallsAt(f.w, 20.0f, 10.0f), (std::vector<CallIndices>{{0, 0, 2}, {0, 0, 1}, {0, 0, 0}}));
  EXPECT_EQ(findCallsAt(f.w, 20.25f, 20.0f), (std::vector<CallIndices>{{0, 0, 1}}));
  EXPECT_TRUE(findCallsAt(f.w, 31.0f, 0.0f).empty());

  Frame t;
  Projection& perspective = t.projection(ProjectionPerspective);
  t.triangles(perspective, {{0, 0, 0.5f}, {10, 0, 0.5f}, {0, 10, 0.5f}});                                 // call 0
  t.triangles(perspective, {{0, 0, 1.5f}, {10, 0, 1.5f}, {0, 10, 1.5f}});                                 // 1: too far
  t.triangles(perspective, {{0, 0, 0.2f}, {10, 10, 0.2f}, {5, 5, 0.2f}});                                 // 2: degenerate
  t.triangles(perspective, {{0, 0, 0.4f}, {10, 0, 0.4f}, {0, 10, 0.4f}, {0, 0, 0.3f}, {10, 0, 0.3f}, {0, 10, 0.3f}});  // 3
  t.triangles(perspective, {{0, 0, -0.1f}, {10, 0, -0.1f}, {0, 10, -0.1f}});                              // 4: behind
  Projection& screen = t.projection(ProjectionTriangle);
  DrawCall& flat = t.call(screen);  // screen triangles from the triangle-vertex list
  flat.rectVertexStart = 0;
  flat.triangleCount = 1;
  t.w.rdpPositions = {0, 0, 0.9f, 1, 20, 0, 0.9f, 1, 0, 20, 0.9f, 1};
  // (5, 5) lies on every hypotenuse (u + v = 1); call 3 hits once, with its first triangle's depth.
  EXPECT_EQ(findCallsAt(t.w, 5.0f, 5.0f), (std::vector<CallIndices>{{0, 0, 3}, {0, 0, 0}, {0, 1, 0}}));
  EXPECT_EQ(findCallsAt(t.w, 0.0f, 2.0f), (std::vector<CallIndices>{{0, 0, 3}, {0, 0, 0}, {0, 1, 0}}));  // u = 0
  EXPECT_TRUE(findCallsAt(t.w, 6.0f, 6.0f).size() == 1u);  // only the larger screen triangle

  // A rectangle is placed by its position in the frame: 1 - counter / total.
  Frame mixed;
  mixed.triangles(mixed.projection(ProjectionPerspective), {{0, 0, 0.99f}, {10, 0, 0.99f}, {0, 10, 0.99f}});
  mixed.rect(mixed.projection(ProjectionRectangle), 0, 0, 10, 10);  // counter 1 of 2: depth 0.5
  EXPECT_EQ(findCallsAt(mixed.w, 1.0f, 1.0f), (std::vector<CallIndices>{{0, 1, 0}, {0, 0, 0}}));
}

// Picking and the popup drawn the way the game editor draws them, outside any window.
struct Popup {
  Debugger debugger;
  Frame frame;
  Workload* shown = &frame.w;
  tools::DebuggerWindow window;
  bool pick = false;
  float point[2] = {};
  bool returned = false;
  imguitest::Frames frames{[this] {
    if (pick) window.pickDrawCalls(debugger, *shown, point[0], point[1]);
    pick = false;
    returned = window.drawCallIndicesPopup(debugger, *shown);
  }};

  std::string popupWindow() const {
    char name[32];
    std::snprintf(name, sizeof(name), "##Popup_%08x",
                  imguitest::id(imguitest::window_id("Debug##Default"), "##popupCallindices"));
    return name;
  }
  std::string pickAt(float x, float y) {
    pick = true;
    point[0] = x, point[1] = y;
    frames.frame();
    return frames.frame();
  }
};

TEST(InspectionPicking, ThePopupListsWhatTheWorkloadStillHasAndSelectsTheChoice) {
  Popup popup;
  Frame& f = popup.frame;
  f.rect(f.projection(ProjectionRectangle), 0, 0, 10, 10);
  f.rect(f.w.framebufferPairs[0].projections[0], 0, 0, 10, 10);
  f.rect(f.projection(ProjectionRectangle, 1), 0, 0, 10, 10);
  popup.debugger.selectedLoadOperation = 4;
  popup.debugger.selectedTile = 5;

  EXPECT_EQ(popup.pickAt(50.0f, 50.0f).find("Framebuffers #"), std::string::npos) << "no hit opens nothing";
  EXPECT_TRUE(popup.debugger.pickedCalls.empty());
  std::string shown = popup.pickAt(5.0f, 5.0f);
  EXPECT_EQ(popup.debugger.pickedCalls, (std::vector<CallIndices>{{1, 0, 0}, {0, 0, 1}, {0, 0, 0}}));
  EXPECT_NE(shown.find("Framebuffers #1 - Rectangle #0 - Call #0"), std::string::npos) << shown;

  // A later frame without pair 1: its entry is left out.
  Frame later;
  later.rect(later.projection(ProjectionRectangle), 0, 0, 10, 10);
  later.rect(later.w.framebufferPairs[0].projections[0], 0, 0, 10, 10);
  popup.shown = &later.w;
  shown = popup.frames.frame();
  EXPECT_EQ(shown.find("Framebuffers #1"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Framebuffers #0 - Rectangle #0 - Call #1"), std::string::npos);
  EXPECT_FALSE(popup.returned);

  const ImGuiID entry =
      imguitest::id(imguitest::window_id(popup.popupWindow().c_str()), "Framebuffers #0 - Rectangle #0 - Call #1");
  ASSERT_TRUE(popup.frames.click(popup.popupWindow().c_str(), entry));
  EXPECT_TRUE(popup.returned);
  EXPECT_TRUE(popup.debugger.revealSelection);
  EXPECT_EQ(popup.debugger.selectedFramebufferPair, 0u);
  EXPECT_EQ(popup.debugger.selectedProjection, 0u);
  EXPECT_EQ(popup.debugger.selectedCall, 1u);
  EXPECT_EQ(popup.debugger.selectedLoadOperation, -1);
  EXPECT_EQ(popup.debugger.selectedTile, -1);
  // The entry under the mouse was the hovered call, in the highlight colour.
  EXPECT_EQ(popup.debugger.hoveredCall, 1u);
  EXPECT_EQ(later.w.framebufferPairs[0].projections[0].drawCalls[1].highlightColor, tools::highlightColor);
  // Closed, the popup forgets the picks and resets the hover.
  popup.frames.frame();
  EXPECT_TRUE(popup.debugger.pickedCalls.empty());
  EXPECT_EQ(popup.debugger.hoveredCall, 0u);
}

}  // namespace inspection_test
}  // namespace
