// The debugger's region in headless ImGui frames over Workloads built here: tints, the views and
// statistics, warnings selecting calls, the free camera's start, F4; and the debugger record as
// the State copies it into a Workload and as State::setup installs the debugger.
#include <gtest/gtest.h>

#include <SDL_scancode.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "renderer/display/framebuffer_services.h"
#include "renderer/display/state.h"
#include "renderer/display/vi_registers.h"
#include "renderer/display/workload.h"
#include "renderer/tools/debugger.h"
#include "tests/app/imgui_frames.h"

namespace {
namespace debugger_test {

using namespace Vexel;

void setPairs(Workload& w, uint32_t count) {
  w.framebufferPairs.resize(count);
  w.framebufferPairCount = count;
}

// The new projection takes the next index in its pair, the j of Rig::call. Growing the list may
// move its elements, so a returned reference holds only until the next projection is added to the
// same pair.
Projection& addProjection(Workload& w, uint32_t pair, uint32_t type, uint32_t transformIndex = 0) {
  FramebufferPair& p = w.framebufferPairs[pair];
  p.projections.resize(p.projectionCount + 1);
  Projection& projection = p.projections[p.projectionCount++];
  projection.type = type;
  projection.transformIndex = transformIndex;
  return projection;
}

// The list, the projection's count and the workload's total have to grow together. The returned
// reference holds only until the next call is added to the same projection.
DrawCall& addCall(Workload& w, Projection& projection) {
  projection.drawCalls.push_back(DrawCall::zeroed());
  ++projection.drawCallCount;
  ++w.drawCallCounter;
  return projection.drawCalls.back();
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The debugger drawn in a window "T" of its own, every frame while `drawn`.
struct Rig {
  Debugger debugger;
  Workload workload;
  tools::DebuggerWindow window;
  VIRegisters vi{};
  std::map<uint64_t, TileCopy> tileCopies;
  DrawCallKey key;
  bool createMod = false;
  bool drawn = true;
  // The lambda holds this, so a Rig must stay where it was built. It reads the members at each
  // frame, which lets a test change the debugger, the workload or drawn between frames.
  imguitest::Frames frames{[this] {
    if (!drawn) return;
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(1200.0f, 780.0f));
    ImGui::Begin("T");
    window.draw(debugger, vi, workload, tileCopies, nullptr, key, createMod);
    ImGui::End();
  }};

  // The region's window and the seed of the items inside it.
  std::string child() const {
    // ImGui names a child window from its parent's name, a slash, the label and the ID as eight
    // hex digits. The ID is the label hashed with window T as seed.
    char name[64];
    std::snprintf(name, sizeof(name), "T/##debugger_%08X", imguitest::id(imguitest::window_id("T"), "##debugger"));
    return name;
  }
  // Good only for items directly in the child window; an item under a further pushed ID needs that
  // ID hashed in first.
  ImGuiID item(const char* label) const { return imguitest::id(imguitest::window_id(child().c_str()), label); }
  const DrawCall& call(uint32_t p, uint32_t j, uint32_t k) const {
    return workload.framebufferPairs[p].projections[j].drawCalls[k];
  }
};

TEST(DebuggerTints, BySamplersAndTransformGroupsLeavingTheHoveredCall) {
  Rig rig;
  Workload& w = rig.workload;
  setPairs(w, 1);
  {
    // Tiles 0-4: native, native, native, not, not.
    w.rdpTiles.resize(5);
    for (uint32_t t = 0; t < 5; ++t) w.rdpTiles[t].nativeSampler = t < 3 ? 1 : 0;
    // Call (0, 0, 0) is the hovered call while no popup has been drawn: it keeps its colour.
    addCall(w, addProjection(w, 0, ProjectionRectangle)).highlightColor = 0x11111111u;
    Projection& rects = addProjection(w, 0, ProjectionRectangle);
    // First tile and count: tiles 0-1 are all native, 2-3 are mixed, 4 is not native, and the last
    // call has no tiles. The four colours expected below follow in this order.
    const uint32_t ranges[4][2] = {{0, 2}, {2, 2}, {4, 1}, {0, 0}};
    for (const auto& range : ranges) {
      DrawCall& call = addCall(w, rects);
      call.tileIndex = range[0];
      call.tileCount = range[1];
    }
    // Matrices 0-3 and 7 in groups 42, 42, 0, 0xFFFFFFFF; 0xFFFFFFFF.
    w.matrixGroups = {{42, {}}, {0, {}}, {0xFFFFFFFFu, {}}};
    // Each entry is an index into matrixGroups. Matrices 3 and 7 both reach the entry with ID
    // 0xFFFFFFFF yet must get different colours, which shows that the matrix index decides there.
    // No call uses matrices 4 to 6.
    w.worldGroupIndices = {0, 0, 1, 2, 0, 0, 0, 2};
    Projection& perspective = addProjection(w, 0, ProjectionPerspective);
    for (uint16_t matrix : {0, 1, 2, 3, 7}) addCall(w, perspective).minTransform = matrix;
  }

  rig.debugger.viewNativeSamplers = true;
  rig.frames.frame();
  const uint32_t bySamplers[4] = {0x40BF407Fu, 0x4040BF7Fu, 0xBF40407Fu, 0x4040407Fu};
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(rig.call(0, 1, k).highlightColor, bySamplers[k]) << "call " << k;

  rig.debugger.viewNativeSamplers = false;
  rig.debugger.viewTransformGroups = true;
  rig.frames.frame();
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(rig.call(0, 1, k).highlightColor, 0u) << "a rectangle has no group";
  // Group 42 from its id; 0xFFFFFFFF from the matrix index (3 and 7).
  const uint32_t byGroups[5] = {0xAB26007Fu, 0xAB26007Fu, 0x4040407Fu, 0x003ECC7Fu, 0x0036587Fu};
  for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(rig.call(0, 2, k).highlightColor, byGroups[k]) << "call " << k;

  // The call under the mouse in the popup keeps the colour it was given.
  rig.debugger.hoveredFramebufferPair = 0;
  EXPECT_EQ(rig.call(0, 0, 0).highlightColor, 0x11111111u);
  rig.debugger.hoveredProjection = 2;
  rig.debugger.hoveredCall = 2;
  // With the hover moved to call (0, 2, 2), a marker colour there must survive the frame, while
  // its neighbour keeps the group tint and the rectangle hovered before is cleared to 0.
  w.framebufferPairs[0].projections[2].drawCalls[2].highlightColor = 0x12345678u;
  rig.frames.frame();
  EXPECT_EQ(rig.call(0, 2, 2).highlightColor, 0x12345678u);
  EXPECT_EQ(rig.call(0, 2, 3).highlightColor, 0x003ECC7Fu);
  EXPECT_EQ(rig.call(0, 0, 0).highlightColor, 0u);

  rig.debugger.viewTransformGroups = false;
  rig.frames.frame();
  EXPECT_EQ(rig.call(0, 2, 0).highlightColor, 0u);
}

TEST(DebuggerViews, ClampToTheFrameAndCountItsStatistics) {
  {
    Rig rig;
    rig.debugger.viewFramebuffer = 3;
    rig.debugger.viewDrawCall = 4;
    const std::string shown = rig.frames.frame();
    // The pair clamps to the last index, which is 0 - 1 = -1 in an empty frame, and the call
    // clamps to the total. With the two pairs and three calls further down, 5 becomes 1 and 9
    // becomes 3.
    EXPECT_EQ(rig.debugger.viewFramebuffer, -1);
    EXPECT_EQ(rig.debugger.viewDrawCall, 0) << "the top value is the total count";
    for (const char* line : {"Draw calls: 0", "Triangles: 0", "Framebuffer Pairs: 0", "RDRAM Synchronizations: 0"}) {
      EXPECT_NE(shown.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(shown.find("Framebuffers #"), std::string::npos);
  }
  Rig rig;
  Workload& w = rig.workload;
  setPairs(w, 2);
  w.framebufferPairs[0].colorAddress = 0x100000;
  w.framebufferPairs[1].colorAddress = 0x200000;
  w.framebufferPairs[1].depthAddress = 0x300000;
  addCall(w, addProjection(w, 0, ProjectionRectangle)).triangleCount = 2;
  Projection& two = addProjection(w, 1, ProjectionPerspective);
  addCall(w, two).triangleCount = 5;
  addCall(w, two).triangleCount = 7;
  rig.debugger.viewFramebuffer = 5;
  rig.debugger.viewDrawCall = 9;
  std::string shown = rig.frames.frame();
  EXPECT_EQ(rig.debugger.viewFramebuffer, 1);
  EXPECT_EQ(rig.debugger.viewDrawCall, 3);
  EXPECT_EQ(rig.debugger.viewedImageAddress, 0x200000u);
  // Triangles add up over both pairs: 2 + 5 + 7 = 14. Synchronizations read 1 before the test
  // flags a pair, and 2 once pair 0 is flagged.
  for (const char* line : {"Draw calls: 3", "Triangles: 14", "Framebuffer Pairs: 2", "RDRAM Synchronizations: 1"}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line;
  }
  rig.debugger.viewDepthBuffer = true;
  w.framebufferPairs[0].syncRequired = 1;
  shown = rig.frames.frame();
  EXPECT_EQ(rig.debugger.viewedImageAddress, 0x300000u);
  EXPECT_NE(shown.find("RDRAM Synchronizations: 2"), std::string::npos);
  rig.debugger.viewFramebuffer = 0;
  rig.frames.frame();
  EXPECT_EQ(rig.debugger.viewedImageAddress, 0u) << "pair 0 has no depth image";
}

TEST(DebuggerWarnings, SelectTheLastMatchingCallAndRevealIt) {
  struct Case {
    uint32_t kind;
    uint32_t values[3];
    CallIndices selected;
    int32_t load;
    int32_t tile;
  };
  // The first value is the load for kind 0 and the tile for kind 1. Tile 4 lies in the range [3,
  // 5) of the call in pair 1, so the search has to go past the first pair.
  const Case cases[] = {
      {0, {1, 0, 0}, {0, 0, 1}, 1, -1},  // loads [0, 2) and [1, 3) both hold 1: the later call
      {1, {4, 0, 0}, {1, 0, 0}, -1, 4},
      {2, {0, 0, 0}, {0, 0, 0}, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Rig rig;
    Workload& w = rig.workload;
    setPairs(w, 2);
    Projection& first = addProjection(w, 0, ProjectionPerspective);
    DrawCall& a = addCall(w, first);
    a.loadIndex = 0, a.loadCount = 2;
    DrawCall& b = addCall(w, first);
    b.loadIndex = 1, b.loadCount = 2, b.tileIndex = 0, b.tileCount = 2;
    DrawCall& d = addCall(w, addProjection(w, 1, ProjectionRectangle));
    d.tileIndex = 3, d.tileCount = 2;
    w.messages.push_back({c.kind, "the warning", {c.values[0], c.values[1], c.values[2]}});
    // Load 9 and tile 9 lie outside the ranges above, so a 9 that is still there after the click
    // means the field was left alone.
    rig.debugger.selectedFramebufferPair = 1;
    rig.debugger.selectedCall = 0;
    rig.debugger.selectedLoadOperation = 9;
    rig.debugger.selectedTile = 9;
    rig.frames.frame();
    rig.frames.open_tree_node(rig.child().c_str(), rig.item("Warnings"));
    rig.frames.frame();
    // The message's index, 0, is pushed between the child window and the label, so item() would
    // give a different ID.
    const ImGuiID line = imguitest::id(imguitest::id(imguitest::window_id(rig.child().c_str()), 0), "the warning");
    ASSERT_TRUE(rig.frames.click(rig.child().c_str(), line));
    EXPECT_EQ(rig.debugger.selectedFramebufferPair, c.selected.framebufferPair);
    EXPECT_EQ(rig.debugger.selectedProjection, c.selected.projection);
    EXPECT_EQ(rig.debugger.selectedCall, c.selected.call);
    // A load warning keeps the selected tile, a tile warning keeps the selected load, and kind 2
    // sets both to -1. For a kept field the comparison is with 9, not with the table's -1.
    EXPECT_EQ(rig.debugger.selectedLoadOperation, c.kind == 1 ? 9 : c.load);
    EXPECT_EQ(rig.debugger.selectedTile, c.kind == 0 ? 9 : c.tile);
    // The reveal opened the selected pair and call, and ended with the draw.
    EXPECT_FALSE(rig.debugger.revealSelection);
    const std::string shown = rig.frames.frame();
    EXPECT_EQ(occurrences(shown, "Display List Address"), 1u);
    EXPECT_EQ(occurrences(shown, "Triangle count:"), 1u);
  }
}

TEST(DebuggerS2DCommands, HoveringTintsTheirCallsAndEachShowsItsTexturesPanel) {
  Rig rig;
  Workload& w = rig.workload;
  setPairs(w, 1);
  Projection& rects = addProjection(w, 0, ProjectionRectangle);
  for (int k = 0; k < 4; ++k) addCall(w, rects);
  // Call 1 covers entry 0 of drawCallTiles. The other calls have a tile count of 0, so just one
  // hash can appear in the panels.
  rects.drawCalls[1].tileIndex = 0, rects.drawCalls[1].tileCount = 1;
  w.drawCallTiles.resize(1);
  w.drawCallTiles[0].textureHash = 0xabc;
  // Command 0: calls 1-2 (its first call's first tile has a hash); command 1: call 3, no tiles.
  w.drawCallGroups.push_back({0, 0, 1, 2, nullptr});
  w.drawCallGroups.push_back({0, 0, 3, 1, nullptr});
  rig.frames.frame();
  // The header can be found only after a frame has drawn it. Hovering it tints the calls of both
  // commands, 1 to 3; call 0 belongs to neither and stays 0.
  const std::optional<ImVec2> header = rig.frames.centre_of(rig.child().c_str(), rig.item("S2D Commands"));
  ASSERT_TRUE(header.has_value());
  rig.frames.mouse_at(*header);
  rig.frames.frame();
  const uint32_t expected[4] = {0, tools::highlightColor, tools::highlightColor, tools::highlightColor};
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(rig.call(0, 0, k).highlightColor, expected[k]) << k;

  rig.frames.mouse_at(ImVec2(-100.0f, -100.0f));
  rig.frames.open_tree_node(rig.child().c_str(), rig.item("S2D Commands"));
  rig.frames.open_tree_node(rig.child().c_str(), rig.item("Command #0"));
  rig.frames.open_tree_node(rig.child().c_str(), rig.item("Command #1"));
  const std::string shown = rig.frames.frame();
  EXPECT_EQ(occurrences(shown, "Hash: 0x"), 1u) << shown;
  EXPECT_NE(shown.find("Hash: 0x0000000000000abc"), std::string::npos);
  EXPECT_EQ(rig.call(0, 0, 3).highlightColor, 0u) << "the tint follows the hover";
}

// A perspective projection with near 2, far 500 and a vertical field of view of pi / 2.
Matrix perspective() {
  Matrix m{};
  m.m[0][0] = 1.0f;
  m.m[1][1] = 1.0f;
  // For row vectors looking down -z. Depth -2 gives z = 2.016 - 4.016 = -2 with w = 2, which is -1
  // after the divide; depth -500 gives 504.016 - 4.016 = 500 with w = 500, which is 1. The 1 in
  // m[1][1] is the cotangent of half the field of view, pi / 4.
  m.m[2][2] = -502.0f / 498.0f;
  m.m[2][3] = -1.0f;
  m.m[3][2] = 2.0f * (-502.0f / 498.0f - 1.0f);
  return m;
}

TEST(DebuggerFreeCamera, StartsFromTheLastPairsPerspectiveProjection) {
  Rig rig;
  Workload& w = rig.workload;
  setPairs(w, 2);
  // Only transform 1 is made distinct below. Pair 0 uses transform 0, and the other two
  // projections of pair 1 use 2, so finding transform 1 in the camera shows that the first
  // perspective projection of the last pair was taken, although it has no calls.
  addCall(w, addProjection(w, 0, ProjectionPerspective, 0));
  addProjection(w, 1, ProjectionOrthographic, 2);
  addProjection(w, 1, ProjectionPerspective, 1);
  addProjection(w, 1, ProjectionPerspective, 2);
  w.viewTransforms.assign(3, Matrix::identity());
  w.projTransforms.assign(3, Matrix::identity());
  w.viewTransforms[1].m[3][0] = 30.0f;
  w.projTransforms[1] = perspective();
  rig.debugger.freeCamera.cameraIndex = 3;
  rig.frames.frame();
  ASSERT_TRUE(rig.frames.click(rig.child().c_str(), rig.item("Free Camera Enabled")));
  const FreeCamera& camera = rig.debugger.freeCamera;
  EXPECT_TRUE(camera.enabled);
  EXPECT_EQ(camera.cameraIndex, 0u);
  EXPECT_EQ(camera.view, w.viewTransforms[1]);
  EXPECT_FLOAT_EQ(camera.inverseView.m[3][0], -30.0f);
  EXPECT_EQ(camera.projection, w.projTransforms[1]);
  EXPECT_NEAR(camera.nearPlane, 2.0f, 1e-3f);
  // The far plane depends on m[2][2] + 1, about -0.008, where float rounding weighs far more than
  // it does for the near plane, hence the wider tolerance.
  EXPECT_NEAR(camera.farPlane, 500.0f, 0.5f);
  EXPECT_NEAR(camera.fovY, 1.5707963f, 1e-5f);

  // With no perspective projection to start from, the click still enables the camera, but its
  // view, projection and far plane keep their defaults.
  Rig none;
  setPairs(none.workload, 1);
  addCall(none.workload, addProjection(none.workload, 0, ProjectionRectangle));
  none.frames.frame();
  ASSERT_TRUE(none.frames.click(none.child().c_str(), none.item("Free Camera Enabled")));
  const FreeCamera unchanged;
  EXPECT_TRUE(none.debugger.freeCamera.enabled);
  EXPECT_EQ(none.debugger.freeCamera.view, unchanged.view);
  EXPECT_EQ(none.debugger.freeCamera.projection, unchanged.projection);
  EXPECT_EQ(none.debugger.freeCamera.farPlane, 1000.0f);
}

TEST(DebuggerPause, F4TogglesOnlyWhileTheRegionIsDrawn) {
  Rig rig;
  rig.frames.frame();
  rig.frames.press(SDL_SCANCODE_F4);
  EXPECT_TRUE(rig.debugger.paused);
  EXPECT_NE(rig.frames.frame().find("Resume (F4)"), std::string::npos);
  rig.frames.press(SDL_SCANCODE_F4);
  EXPECT_FALSE(rig.debugger.paused);
  // The debugger is not paused at this point, so a key press that still got through would show as
  // paused.
  rig.drawn = false;
  rig.frames.press(SDL_SCANCODE_F4);
  EXPECT_FALSE(rig.debugger.paused);
}

TEST(DebuggerRecord, GoesIntoEveryWorkloadAndIsInstalledBySetup) {
  std::vector<uint8_t> memory(0x10000);
  State state(memory.data(), nullptr, nullptr, memory.size());
  Workload w;
  state.fillWorkloadInfo(w, false);
  EXPECT_EQ(w.interpolationWeight, 1.0f);
  // Limits 1 and 3 carry the viewed pair and draw call, -1 by default; the three values are near
  // plane, far plane and field of view. The same workload is filled again below, so the second
  // fill must overwrite these.
  EXPECT_EQ(w.debuggerLimits[1], -1);
  EXPECT_EQ(w.debuggerLimits[3], -1);
  EXPECT_EQ(w.debuggerValues[0], 1.0f);
  EXPECT_EQ(w.debuggerValues[1], 1000.0f);
  EXPECT_EQ(w.debuggerValues[2], 0.75f);

  Debugger& d = state.debugger;
  d.viewDepthBuffer = true;
  d.viewFramebuffer = 2;
  d.viewedImageAddress = 0x1234;
  d.viewDrawCall = 17;
  d.interpolationWeight = 0.25f;
  d.freeCamera.enabled = true;
  d.freeCamera.cameraIndex = 4;
  d.freeCamera.view.m[3][1] = 8.0f;
  d.freeCamera.nearPlane = 3.0f;
  d.freeCamera.farPlane = 300.0f;
  d.freeCamera.fovY = 0.5f;
  state.fillWorkloadInfo(w, true);
  const int32_t limits[4] = {1, 2, 0x1234, 17};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(w.debuggerLimits[i], limits[i]) << i;
  EXPECT_EQ(w.interpolationWeight, 0.25f);
  EXPECT_EQ(w.freeCameraEnabled, 1);
  EXPECT_EQ(w.freeCameraProjection, 4);
  EXPECT_EQ(w.freeCamera[0], d.freeCamera.view);
  EXPECT_EQ(w.debuggerValues[0], 3.0f);
  EXPECT_EQ(w.debuggerValues[1], 300.0f);
  EXPECT_EQ(w.debuggerValues[2], 0.5f);
  EXPECT_EQ(w.paused, 1);

  // Set-up installs the debugger where none is given, and keeps a given one.
  state.setup(StateExternal());
  // The empty record names no debugger, so the State installs its own window. The second set-up
  // then has to replace that one with the given object.
  EXPECT_NE(dynamic_cast<tools::DebuggerWindow*>(state.external.debuggerTools), nullptr);
  DebuggerTools given;
  StateExternal shared;
  shared.debuggerTools = &given;
  state.setup(shared);
  EXPECT_EQ(state.external.debuggerTools, &given);
}

}  // namespace debugger_test
}  // namespace
