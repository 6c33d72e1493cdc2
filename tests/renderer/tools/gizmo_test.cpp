// The gizmo context: draw lists of a frame (sorted primitives back to front), layers, the active
// planes and the mode keys.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "renderer/tools/gizmo_context.h"

namespace {
namespace gizmo_test {

using Vexel::GizmoContext;
using Vertex = GizmoContext::Vertex;

// A primitive whose vertices all lie at squared distance `squared` from the origin.
std::vector<Vertex> primitiveAt(float squared, uint32_t count) {
  // The vertices share one position, so the primitive has the same depth whether it is judged by
  // one vertex, the nearest or the average. With squared = 9 each vertex sits at x = 3.
  std::vector<Vertex> vertices(count);
  for (uint32_t i = 0; i < count; ++i) vertices[i] = {{std::sqrt(squared), 0.0f, 0.0f}, i, 0};
  return vertices;
}

// The parts of a draw list the tests compare. firstX tells which primitive leads the list, since
// each test primitive has its own x.
struct Drawn {
  uint32_t layer, type, count;
  float firstX;
  bool operator==(const Drawn&) const = default;
};
std::vector<Drawn> drawn(const GizmoContext& context) {
  std::vector<Drawn> lists;
  for (const GizmoContext::DrawList& list : context.drawLists) {
    // Reads the first vertex without checking the count, so a draw list must hold at least one.
    lists.push_back({list.layerId, list.primitiveType, list.vertexCount, list.vertices[0].position[0]});
  }
  return lists;
}

TEST(GizmoContextTest, SortedPrimitivesAreDrawnFarthestFirstAndAnEmptyFrameDrawsNothing) {
  GizmoContext context;
  context.newFrame();
  context.endFrame();
  EXPECT_TRUE(context.endFrameDone);
  EXPECT_TRUE(context.sortingFinished);
  EXPECT_TRUE(context.drawLists.empty());
  EXPECT_TRUE(context.extraDrawLists.empty());

  // A new frame clears both flags that endFrame set.
  context.newFrame();
  EXPECT_FALSE(context.endFrameDone);
  EXPECT_FALSE(context.sortingFinished);
  EXPECT_EQ(context.primitiveTypeEnd, 3u);
  // No count is passed: the primitive type implies it, so the array must hold 3 vertices for
  // Triangles, 2 for Lines and 1 for Points. The temporary vector dies at the end of this
  // statement, so its vertices must be copied during the call.
  context.addPrimitive(GizmoContext::Triangles, true, primitiveAt(4.0f, 3).data());
  context.addPrimitive(GizmoContext::Triangles, true, primitiveAt(9.0f, 3).data());
  context.addPrimitive(GizmoContext::Lines, true, primitiveAt(6.0f, 2).data());
  context.endFrame();
  // The squared distances 9, 6 and 4 put the line between the two triangles. Lists keep the depth
  // order, so the triangles cannot share one although their type and layer match.
  EXPECT_EQ(drawn(context), (std::vector<Drawn>{{0, GizmoContext::Triangles, 3, 3.0f},
                                                {0, GizmoContext::Lines, 2, std::sqrt(6.0f)},
                                                {0, GizmoContext::Triangles, 3, 2.0f}}));

  // Unsorted lists come first, a layer of its own starts its own lists, extra entries get a list.
  context.newFrame();
  EXPECT_TRUE(context.drawLists.empty());
  context.addPrimitive(GizmoContext::Points, false, primitiveAt(1.0f, 1).data());
  // Applies to what is added from here on; the point above stays in layer 0.
  context.pushLayerId(7);
  context.addPrimitive(GizmoContext::Points, true, primitiveAt(16.0f, 1).data());
  context.addPrimitive(GizmoContext::Points, true, primitiveAt(25.0f, 1).data());
  context.addExtraEntry({{1, 2, 3, 4}});
  context.endFrame();
  // Both sorted points have the same type and layer and end up adjacent, so they merge into one
  // list of 2. Its first x is 5, from the point added last, because 25 is farther than 16.
  EXPECT_EQ(drawn(context), (std::vector<Drawn>{{0, GizmoContext::Points, 1, 1.0f}, {7, GizmoContext::Points, 2, 5.0f}}));
  ASSERT_EQ(context.extraDrawLists.size(), 1u);
  // The extra entry takes the layer that was current when it was added.
  EXPECT_EQ(context.extraDrawLists[0].layerId, 7u);
  EXPECT_EQ(context.extraDrawLists[0].entryCount, 1u);
  EXPECT_EQ(context.extraDrawLists[0].entries[0].values[3], 4u);
}

TEST(GizmoContextTest, AKnownLayerIsSelectedAndANewOneGetsItsLists) {
  GizmoContext context;
  EXPECT_EQ(context.layerIds, std::vector<uint32_t>{0});
  // One list per primitive type for the initial layer 0, while extra entries need just one list
  // per layer.
  EXPECT_EQ(context.unsortedLists.size(), 3u);
  EXPECT_EQ(context.sortedLists.size(), 3u);
  EXPECT_EQ(context.extraLists.size(), 1u);
  EXPECT_EQ(context.colorStack, std::vector<uint32_t>{0xFFFFFFFFu});
  EXPECT_EQ(context.idStack, std::vector<uint32_t>{0x811C9DC5u});
  EXPECT_EQ(context.state.distance, std::numeric_limits<float>::max());

  context.pushLayerId(5);
  // currentLayer is an index into the known layers, not an ID: layer 5 is the second one, hence 1,
  // and the lists grow to 2 * 3 = 6.
  EXPECT_EQ(context.currentLayer, 1u);
  EXPECT_EQ(context.unsortedLists.size(), 6u);
  EXPECT_EQ(context.sortedLists.size(), 6u);
  EXPECT_EQ(context.extraLists.size(), 2u);
  context.pushLayerId(0);
  EXPECT_EQ(context.currentLayer, 0u);
  EXPECT_EQ(context.unsortedLists.size(), 6u);
  EXPECT_EQ(context.extraLists.size(), 2u);
  // The stack records the repeated 0 as well, even though that push created no lists.
  EXPECT_EQ(context.layerIdStack, (std::vector<uint32_t>{0, 5, 0}));
}

TEST(GizmoContextTest, PlanesAndKeysAreReadAtTheFrameStart) {
  GizmoContext context;
  context.newFrame();
  EXPECT_EQ(context.activePlaneCount, 0u);
  // A zero view direction stays zero; another is normalised.
  EXPECT_EQ(context.input.viewDirection[0], 0.0f);
  context.input.viewDirection[1] = 4.0f;
  // Slots 0 and 3 are filled with a gap between them, and slot 4 has negative infinity as its
  // fourth value, which keeps it inactive. The active planes are packed in slot order, so slot 3
  // lands at index 1.
  context.input.planes[0] = {{1, 0, 0, 2}};
  context.input.planes[3] = {{0, 1, 0, 5}};
  context.input.planes[4] = {{0, 0, 1, -std::numeric_limits<float>::infinity()}};
  context.newFrame();
  EXPECT_EQ(context.input.viewDirection[1], 1.0f);
  ASSERT_EQ(context.activePlaneCount, 2u);
  EXPECT_EQ(context.activePlanes[0].values[3], 2.0f);
  EXPECT_EQ(context.activePlanes[1].values[3], 5.0f);
  // Drops slot 0 from the active planes, so the plane of slot 3 moves to the front.
  context.input.excludeFirstPlane = true;
  context.newFrame();
  ASSERT_EQ(context.activePlaneCount, 1u);
  EXPECT_EQ(context.activePlanes[0].values[3], 5.0f);

  // A key held over two frames changes the mode once.
  context.state = {{9, 9}, 1.0f, {9, 9, 9}};
  context.input.keysDown[2] = true;
  context.newFrame();
  EXPECT_EQ(context.gizmoMode, 1);
  // A mode change resets the state. The nines set beforehand tell a cleared field from an
  // untouched one.
  EXPECT_EQ(context.state.words[0], 0u);
  EXPECT_EQ(context.state.words[1], 0u);
  EXPECT_EQ(context.state.distance, std::numeric_limits<float>::max());
  EXPECT_EQ(context.state.lastWords[0], 9u);  // the third 32-bit value stays
  EXPECT_EQ(context.state.lastWords[1], 0u);
  EXPECT_EQ(context.state.lastWords[2], 0u);
  // Key 2 is still down. Were it to act again, the mode would return to 1, so 7 surviving the next
  // frame shows that only the press counts.
  context.gizmoMode = 7;
  context.newFrame();
  EXPECT_EQ(context.gizmoMode, 7);
  // Key 4 wins over key 3 pressed in the same frame; key 1 flips the toggle.
  context.input.keysDown[2] = false;
  context.input.keysDown[3] = context.input.keysDown[4] = context.input.keysDown[1] = true;
  context.newFrame();
  EXPECT_EQ(context.gizmoMode, 0);
  EXPECT_TRUE(context.toggleFlag);
  // Key 1 is still held here; a second flip would turn the flag back to false.
  context.newFrame();
  EXPECT_TRUE(context.toggleFlag);
}

}  // namespace gizmo_test
}  // namespace
