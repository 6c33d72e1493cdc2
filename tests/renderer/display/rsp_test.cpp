// The geometry state: segments, matrices, viewports, vertex recording, triangles, branches and the
// matrix helpers, on a CPU-only State over a small console memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "renderer/display/rdp.h"
#include "renderer/display/rsp.h"
#include "renderer/display/state.h"
#include "renderer/display/transform_math.h"
#include "renderer/display/workload.h"

namespace {
namespace rsp_test {
using namespace Vexel;

// The range tests place addresses a few bytes below this size, so a record that starts inside
// memory but ends past it must be dropped.
constexpr uint32_t kMemory = 1 << 20;
// These bit values are the tests' own choice. The fixture copies them into the RSP, which takes
// its matrix and cull bits from fields, so the tests and the RSP must agree on them.
constexpr uint8_t kProjection = 1, kLoad = 2, kPush = 4;
constexpr uint32_t kCullFront = 0x200, kCullBack = 0x400, kCullBoth = 0x600;

class Rsp : public ::testing::Test {
 protected:
  Rsp() : memory(kMemory, 0), state(memory.data(), &mi, [] {}, memory.size()), rsp(*state.rsp) {
    rsp.matrixProjectionBit = kProjection;
    rsp.matrixLoadBit = kLoad;
    rsp.matrixPushBit = kPush;
    rsp.cullBothBits = kCullBoth;
    rsp.cullFrontBits = kCullFront;
    // The colour image has to be set before the framebuffer pair is opened, because pair() and the
    // drawn bounds need a current pair. The scissor is in quarter pixels: 1280 x 960 covers 320 x
    // 240.
    state.rdp->setColorImage(0, 2, 320, 0x80000);
    state.openFramebufferPairIfChanged();
    state.rdp->scissorStack[0] = FixedRect(0, 0, 1280, 960);
  }
  // Console memory is big-endian but kept as 32-bit words in host order, so byte 0 of a word sits
  // at index 3. put8(0x1000, v) writes memory[0x1003].
  void put8(uint32_t a, uint8_t v) { memory[a ^ 3] = v; }
  void put16(uint32_t a, uint16_t v) {
    put8(a, v >> 8);
    put8(a + 1, v & 0xff);
  }
  // A matrix in the console's s15.16 layout: integer parts, then fractions.
  void putMatrix(uint32_t a, const float (&m)[16]) {
    // Each element is split over two blocks of 32 bytes. For example, -0.5 becomes 0xffff8000,
    // with 0xffff written at a + 2k and 0x8000 at a + 32 + 2k. One matrix takes 64 bytes.
    for (int k = 0; k < 16; k++) {
      const int32_t fixed = static_cast<int32_t>(std::lround(m[k] * 65536.0));
      put16(a + 2 * k, static_cast<uint16_t>(static_cast<uint32_t>(fixed) >> 16));
      put16(a + 32 + 2 * k, static_cast<uint16_t>(fixed & 0xffff));
    }
  }
  void putIdentity(uint32_t a) { putMatrix(a, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); }
  // A vertex is 16 bytes: the position at 0, texture coordinates at 8 and colour at 12 with red
  // first. Bytes 6 and 7 are left as they are.
  void putVertex(uint32_t a, int16_t x, int16_t y, int16_t z, int16_t s = 0, int16_t t = 0, uint32_t rgba = 0) {
    put16(a, x), put16(a + 2, y), put16(a + 4, z), put16(a + 8, s), put16(a + 10, t);
    for (int k = 0; k < 4; k++) put8(a + 12 + k, static_cast<uint8_t>(rgba >> (24 - 8 * k)));
  }
  // Scale and translate are in quarter pixels for x and y and in 1/1024 for z, so 640 reads back
  // as 160 and 512 as 0.5. Bytes 6, 7, 14 and 15 are not written.
  void putViewport(uint32_t a, int16_t sx, int16_t sy, int16_t sz, int16_t tx, int16_t ty, int16_t tz) {
    put16(a, sx), put16(a + 2, sy), put16(a + 4, sz), put16(a + 8, tx), put16(a + 10, ty), put16(a + 12, tz);
  }
  // Identity matrices and a 320x240 viewport; three screen-space vertices at slots 0..2.
  void identityScene() {
    // With this scene x maps to 160 + 160x and y to 120 - 120y, so (1, 1, 0) lands at screen (320,
    // 0) with depth 0.5. The model-view address stays 0x1000, which the range test checks later.
    putIdentity(0x1000);
    rsp.matrix(0x1000, kProjection | kLoad);
    rsp.matrix(0x1000, kLoad);
    putViewport(0x1100, 640, 480, 512, 640, 480, 512);
    rsp.setViewport(0x1100);
  }
  Workload& w() { return state.workload(); }
  FramebufferPair& pair() { return w().currentFramebufferPair(); }

  // Declaration order matters. State is built from pointers to memory and mi, and rsp refers into
  // state, so each must be constructed after what it uses.
  std::vector<uint8_t> memory;
  uint32_t mi = 0;
  State state;
  RSP& rsp;
};

TEST_F(Rsp, SegmentConversion) {
  rsp.setSegment(6, 0x100);
  // Segment 6 adds its base to the low 24 bits: 0x100 + 0x34 = 0x134. The masked form then clears
  // the low three bits, which gives 0x130.
  EXPECT_EQ(rsp.fromSegmented(0x06000034), 0x130u);
  EXPECT_EQ(rsp.fromSegmentedUnmasked(0x06000034), 0x134u);
  state.setExtendedAddressing(true);
  // With extended addressing an address with bit 31 set skips the segment table. The masked form
  // drops that bit, the unmasked form keeps it, and neither aligns 0x134 down.
  EXPECT_EQ(rsp.fromSegmented(0x80000134), 0x134u);
  EXPECT_EQ(rsp.fromSegmentedUnmasked(0x80000134), 0x80000134u);
  // The colour-indexed load aligns to 4 bytes: its vertices land from 0x134 on.
  state.setExtendedAddressing(false);
  identityScene();
  rsp.vertexColorBase = 0x2000;
  put8(0x2000 + 8, 0x11), put8(0x2000 + 9, 0x22), put8(0x2000 + 10, 0x33), put8(0x2000 + 11, 0x44);
  // Byte 7 of the record, at 0x13b, is a byte offset into the colour table, so 8 selects the four
  // bytes from 0x2008. Aligning the record down to 0x130 would read the wrong fields.
  put16(0x134, 7), put16(0x136, 8), put16(0x138, 9), put8(0x13b, 8);
  rsp.loadColorIndexedVertices(0x06000034, 1, 0);
  ASSERT_EQ(w().positions.size(), 3u);
  EXPECT_EQ(w().positions[0], 7);
  EXPECT_EQ(w().positions[2], 9);
  EXPECT_EQ(std::vector<uint8_t>(w().colors.begin(), w().colors.end()), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
}

TEST_F(Rsp, ResetValues) {
  // Mode and segment are given other values first, so the checks show that reset overwrites them.
  rsp.setGeometryMode(0xff);
  rsp.setSegment(3, 5);
  rsp.reset();
  EXPECT_EQ(rsp.geometryMode(), 0x00800000u);
  EXPECT_EQ(rsp.otherModeStack[rsp.otherModeDepth].high, 0x00080cffu);
  EXPECT_EQ(rsp.segments[3], 0u);
  EXPECT_TRUE(rsp.fogDirty && rsp.lookAtDirty);
  EXPECT_EQ(rsp.pairProjection, -1);
  // The bottom model-view entry is all zero after a reset, not identity, so a multiply before the
  // first load would give zero.
  EXPECT_EQ(rsp.modelViewStack[0], Matrix{});
}

TEST_F(Rsp, ModelViewPushAtFullDepthReplacesTheTop) {
  putIdentity(0x1000);
  // More pushes than the stack has room for. The depth stops at 32 and the top entry is index 31.
  for (int i = 0; i < 40; i++) rsp.matrix(0x1000, kPush | kLoad);
  EXPECT_EQ(rsp.modelViewDepth, 32);
  putMatrix(0x1040, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
  rsp.matrix(0x1040, kPush);  // multiply onto the top at full depth
  EXPECT_EQ(rsp.modelViewStack[31].m[0][0], 2.0f);
  EXPECT_EQ(rsp.modelViewAddress[31], 0x1040u);
  // Entry 30 is still the identity, so the multiply at full depth changed only entry 31 and did
  // not shift the stack.
  rsp.popMatrices(1);
  EXPECT_EQ(rsp.modelViewDepth, 31);
  EXPECT_EQ(rsp.modelViewStack[30].m[0][0], 1.0f);
}

TEST_F(Rsp, ProjectionLoadSplitsOnlyBetweenPerspectiveAndOrthographic) {
  // The cases differ only in element (3,3). 0 is a plain perspective and 1 a plain orthographic
  // projection, and both stay whole. A value between them means a view is folded into the
  // projection.
  struct Case {
    float m33;
    bool split;
  } cases[] = {{0.5f, true}, {0.0f, false}, {1.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m33);
    putMatrix(0x1000, {2, 0, 0, 0.5f, 0, 3, 0, 0, 0, 0, -1, -1, 0, 0, -2, c.m33});
    rsp.matrix(0x1000, kProjection | kLoad);
    const Matrix& v = rsp.projectionViewStack[0];
    const Matrix& p = rsp.projectionOnlyStack[0];
    EXPECT_EQ(isIdentityMatrix(v), !c.split);
    if (c.split) {
      // The projection part has -1 at (2,3), so view times projection negates the view's third
      // column and gives back the fourth column of M: -0.5 * -1 = 0.5.
      EXPECT_EQ(v.m[0][2], -0.5f);  // the view's third column is minus the fourth of M
      EXPECT_EQ(p.m[2][3], -1.0f);
      EXPECT_EQ(p.m[0][0], 2.0f);
      EXPECT_EQ(p.m[1][1], 3.0f);
    } else {
      // Without a split the view is the identity and the projection part is the whole matrix, so
      // their product is still what was loaded.
      EXPECT_EQ(p, rsp.projectionStack[0]);
    }
    EXPECT_TRUE(rsp.projectionChanged);
  }
}

TEST_F(Rsp, SplitFallsBackWhenAPartIsNotFinite) {
  // M(0,3) = 0 divides by zero; an all-zero first column gives NaN.
  const Matrix cases[] = {
      {{{1, 0, 0, 0}, {0, 1, 0, -1}, {0, 0, 1, 0}, {0, 0, 1, 0.5f}}},
      {{{0, 0, 1, -1}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0.5f}}},
  };
  // The fallback keeps the rule that view times projection equals the input: the view becomes the
  // identity and the input passes through unchanged.
  for (const Matrix& m : cases) {
    Matrix v, p;
    splitProjectionMatrix(m, v, p);
    EXPECT_TRUE(isIdentityMatrix(v));
    EXPECT_EQ(p, m);
  }
}

TEST_F(Rsp, InsertMatrixReplacesIntegerPartsAndKeepsFractions) {
  rsp.combinedMatrix = Matrix::identity();
  rsp.combinedMatrix.m[0][2] = 5.25f;
  rsp.combinedMatrix.m[0][3] = -3.75f;
  // The first argument is a byte offset into the matrix as it lies in memory. Offset 4 covers the
  // integer halves of (0,2) and (0,3), so 5.25 becomes 1.25 because its fraction 0.25 is kept.
  rsp.insertMatrix(4, 0x00010002);
  EXPECT_TRUE(rsp.combinedForced);
  // -3.75 is 0xfffc4000: fraction 0x4000 under the new integer part 2.
  EXPECT_EQ(rsp.combinedMatrix.m[0][2], 1.25f);
  EXPECT_EQ(rsp.combinedMatrix.m[0][3], 2.25f);
  // Offsets are relative to the combined matrix, and the projection occupies the 64 bytes before
  // it. Adding 32 reaches its fraction half, where 0x8000 over an integer part of 0 is 0.5. The
  // cast wraps the negative offset to 16 bits.
  rsp.insertMatrix(static_cast<uint16_t>(-64 + 32), 0x80000000u);  // projection fraction (0,0), (0,1)
  EXPECT_TRUE(rsp.projectionChanged);
  EXPECT_EQ(rsp.projectionStack[0].m[0][0], 0.5f);
  rsp.insertMatrix(64, 0x00010001);  // outside: nothing
  EXPECT_EQ(rsp.combinedMatrix.m[0][0], 1.0f);
}

TEST_F(Rsp, ViewportOriginAndScreenPosition) {
  putViewport(0x1100, 640, 480, 512, 640, 480, 512);
  // An origin of 0x400 moves the x translation by 320, while 0x800 below leaves it at 640 / 4 =
  // 160.
  rsp.setViewportWithOrigin(0x1100, 0x400, 0, 0);
  EXPECT_EQ(rsp.viewport().translate[0], 160.0f + 320.0f);
  rsp.setViewportWithOrigin(0x1100, 0x800, 0, 0);
  EXPECT_EQ(rsp.viewport().translate[0], 160.0f);
  EXPECT_EQ(rsp.viewport().scale[2], 0.5f);
  // A combined matrix of 2 * identity maps (1, 1, 0) to clip (2, 2, 0, 2).
  putMatrix(0x1000, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2});
  rsp.forceMatrix(0x1000);
  putIdentity(0x1040);
  rsp.matrix(0x1040, kProjection | kLoad);
  // The identity projection was loaded after the force. With the dirty flag cleared the vertex
  // still goes through the forced matrix, so clip w is 2 and not 1.
  rsp.setMatrixDirty(false);
  putVertex(0x3000, 1, 1, 0);
  rsp.loadVertices(0x3000, 1, 0);
  ASSERT_EQ(w().screenPositions.size(), 4u);
  EXPECT_EQ(std::vector<float>(w().clipPositions.begin(), w().clipPositions.end()), (std::vector<float>{2, 2, 0, 2}));
  // The clip position is divided by w first: x = 160 + 160 * (2 / 2) = 320 and y = 120 - 120 * (2
  // / 2) = 0.
  EXPECT_EQ(w().screenPositions[0], 320.0f);
  EXPECT_EQ(w().screenPositions[1], 0.0f);
  EXPECT_EQ(w().screenPositions[2], 0.5f);
  // Two different viewports were set but only one was recorded, because the entry is made when
  // vertices are loaded and not when the viewport is set.
  EXPECT_EQ(w().viewports.size(), 2u);  // after the frame's default entry
  EXPECT_EQ(w().transformFlags.back(), 0x800);
}

TEST_F(Rsp, VertexLoadsRecordStateOncePerChange) {
  identityScene();
  // The scales are fractions of 65536, so 0x8000 is 0.5 and 0x4000 is 0.25. Texture coordinates
  // have five fraction bits, so 64 is 2.0 and -32 is -1.0.
  rsp.setTexture(0, 0, 1, 0x8000, 0x4000);
  rsp.setFog(256, -100);
  // The count leaves out the ambient light, which follows the last directional one. One light
  // therefore needs slots 0 and 1 and is recorded as a count of 2.
  rsp.setLightCount(1);
  // Light 0: colour (255, 0, 0), direction (0, 127, 0); ambient (0, 0, 255).
  put8(0x1200, 255), put8(0x1204, 255), put8(0x1209, 127);
  put8(0x1212, 255), put8(0x1216, 255);
  rsp.setLight(0, 0x1200);
  rsp.setLight(1, 0x1210);
  putVertex(0x3000, 0, 0, 0, 64, -32, 0x01020304);
  putVertex(0x3010, 0, 0, 0, 32, 32, 0x05060708);
  rsp.loadVertices(0x3000, 2, 250);
  EXPECT_EQ(w().worldIndices.size(), 2u);
  EXPECT_EQ(rsp.vertexIndex[251], 1u);
  EXPECT_EQ(w().texcoords[0], 0.5f * 2.0f);    // 0.5 scale of s = 2.0
  EXPECT_EQ(w().texcoords[1], -0.25f * 1.0f);  // 0.25 scale of t = -1.0
  // There are 256 slots. 250 + 6 fills the last one exactly, while 250 + 7 would pass the end and
  // is dropped whole, not cut short. Two loads of 2 and 6 make the 8 vertices below.
  rsp.loadVertices(0x3000, 6, 250);
  rsp.loadVertices(0x3000, 7, 250);  // does not fit: nothing
  rsp.loadVertices(0x3000, 1, 256);
  EXPECT_EQ(w().worldIndices.size(), 8u);
  EXPECT_EQ(w().worldTransforms.size(), 2u);  // the frame's default entry and one load
  EXPECT_EQ(w().velocities.size(), 24u);
  // Lights and fog were set above, but nothing is recorded until the geometry mode turns them on.
  EXPECT_TRUE(w().lights.empty());
  EXPECT_TRUE(w().fogs.empty());

  rsp.setGeometryMode(0x00010000 | 0x00020000 | 0x00040000);  // fog, lighting, texture generation
  // Two loads with the same state must share one recorded set, so the list sizes below stay at two
  // lights, one fog and one look-at.
  rsp.loadVertices(0x3000, 1, 0);
  rsp.loadVertices(0x3000, 1, 1);
  ASSERT_EQ(w().lights.size(), 2u);
  EXPECT_EQ(w().lights[0].col[0], 1.0f);
  EXPECT_EQ(w().lights[0].posDir[1], 127.0f);
  EXPECT_EQ(w().lights[1].col[2], 1.0f);
  ASSERT_EQ(w().fogs.size(), 1u);
  EXPECT_EQ(w().fogs[0].mul, 256.0f);
  EXPECT_EQ(w().lookAts.size(), 1u);
  EXPECT_EQ(w().lightCounts.back(), 2u);
  // Fog and look-at indices count from one: index 1 refers to fogs[0].
  EXPECT_EQ(w().fogIndices.back(), 1u);
  EXPECT_EQ(w().lookAtIndices.back(), 1u);
  EXPECT_EQ(w().texcoords[w().texcoords.size() - 2], 32768.0f);  // the scales, for the GPU pass
  EXPECT_EQ(w().texcoords.back(), 16384.0f);
}

TEST_F(Rsp, ForcedMatrixInvertsTheProjectionOnce) {
  putMatrix(0x1000, {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  rsp.matrix(0x1000, kProjection | kLoad);
  // The same matrix is projection and forced matrix, so forced times inverse projection, which is
  // the recorded world transform, comes out as the identity.
  rsp.forceMatrix(0x1000);
  putVertex(0x3000, 1, 1, 1);
  rsp.loadVertices(0x3000, 1, 0);
  EXPECT_TRUE(rsp.inverseProjectionValid);
  ASSERT_EQ(w().worldTransforms.size(), 2u);
  EXPECT_TRUE(isIdentityMatrix(w().worldTransforms[1]));  // forced x inverse(projection)
  rsp.inverseProjectionStack[0].m[0][0] = 9.0f;            // a cached inverse is not recomputed
  rsp.forceMatrix(0x1000);
  rsp.loadVertices(0x3000, 1, 0);
  // The forced matrix has 2 at (0,0) and the altered cached inverse has 9, so 18 shows that the
  // cached value was used. A fresh inverse would give 2 * 0.5 = 1.
  EXPECT_EQ(w().worldTransforms[2].m[0][0], 18.0f);
}

TEST_F(Rsp, ModifyVertexCopiesAUsedVertex) {
  identityScene();
  putVertex(0x3000, 0, 0, 0), putVertex(0x3010, 100, 0, 0), putVertex(0x3020, 0, 100, 0);
  rsp.loadVertices(0x3000, 3, 0);
  rsp.modifyVertex(0, 16, 0xaabbccdd);  // not used yet: changed in place
  EXPECT_EQ(w().colors[0], 0xaa);
  EXPECT_EQ(w().worldIndices.size(), 3u);
  rsp.drawTriangle(0, 1, 2);
  // Vertex 0 now belongs to a recorded triangle, so changing it in place would recolour that
  // triangle. Slot 0 moves to a copy, vertex 3, whose four colour bytes start at 12.
  rsp.modifyVertex(0, 16, 0x11223344);
  ASSERT_EQ(w().worldIndices.size(), 4u);
  EXPECT_EQ(w().colors[0], 0xaa);
  EXPECT_EQ(w().colors[12], 0x11);
  EXPECT_EQ(w().screenPositions[12], w().screenPositions[0]);
  rsp.drawTriangle(0, 1, 2);
  EXPECT_EQ(w().faceIndices, (std::vector<uint32_t>{0, 1, 2, 3, 1, 2}));
  // Screen x and y are packed in quarter pixels: 0x28 = 40 is 10 and 0x50 = 80 is 20. The second
  // triangle used vertex 3, so this makes another copy, vertex 4, whose screen values start at 4 *
  // 4 = 16.
  rsp.modifyVertex(0, 24, 0x00280050);  // screen (10, 20)
  EXPECT_EQ(w().screenPositions[16], 10.0f);
  EXPECT_EQ(w().screenPositions[17], 20.0f);
  EXPECT_EQ(w().modifyPositions, (std::vector<uint32_t>{8, 0x00280050}));
}

TEST_F(Rsp, TriangleCullingOrderAndBounds) {
  identityScene();
  // Screen: slot 0 (160, 120), slot 1 (320, 120), slot 2 (160, 0); (0, 2, 1) is the clockwise order.
  putVertex(0x3000, 0, 0, 0), putVertex(0x3010, 1, 0, 0), putVertex(0x3020, 0, 1, 0);
  rsp.loadVertices(0x3000, 3, 0);
  // Only culling both sides drops the triangle. Culling one side still records the face, and only
  // the pair's drawn bounds ignore a back-facing triangle. Front culling reverses the index order.
  struct Case {
    uint32_t mode;
    uint32_t a, b, c;
    std::vector<uint32_t> faces;
    bool grows;
    uint32_t count;
  } cases[] = {
      {kCullBoth, 0, 1, 2, {}, false, 0},
      {kCullBack, 0, 1, 2, {0, 1, 2}, true, 1},
      {kCullBack, 0, 2, 1, {0, 2, 1}, false, 1},
      {kCullFront, 0, 1, 2, {2, 1, 0}, false, 1},  // reversed, so back-facing for the bounds
      {kCullFront, 0, 2, 1, {1, 2, 0}, true, 1},
      {0, 0, 1, 2, {0, 1, 2}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    rsp.geometryModeStack[1] = c.mode;
    // Faces and bounds build up over draws, so both are emptied for each case. The triangle count
    // is not reset and is compared with its earlier value.
    w().faceIndices.clear();
    pair().colorDrawn = FixedRect();
    const uint32_t before = state.pendingDrawCall.triangleCount;
    rsp.drawTriangle(c.a, c.b, c.c);
    EXPECT_EQ(w().faceIndices, c.faces);
    EXPECT_EQ(state.pendingDrawCall.triangleCount - before, c.count);
    EXPECT_EQ(!pair().colorDrawn.isNull(), c.grows);
    if (c.grows) {
      // The triangle spans x 160 to 320 and y 0 to 120, times four for quarter pixels.
      EXPECT_EQ(pair().colorDrawn, FixedRect(640, 0, 1280, 480));
    }
  }
  state.rdp->scissorStack[0] = FixedRect(10, 10, 0, 0);  // null scissor: no bounds at all
  pair().colorDrawn = FixedRect();
  rsp.drawTriangle(0, 1, 2);
  EXPECT_TRUE(pair().colorDrawn.isNull());
}

TEST_F(Rsp, TrianglesGrowTheTextureBoundsOfTheDrawCallsTiles) {
  identityScene();
  // Texture scale 0.5: s' = s (s10.5) / 64.
  rsp.setTexture(0, 0, 1, 0x8000, 0x8000);
  state.rdp->setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
  state.rdp->setOtherMode(1u << 16, 0);  // tiles from the texture levels: one tile
  // The scaled s values are 0, 10 and -1 and the t values 0, 1.5 and 15.625. Minima round down and
  // maxima round up, so the bounds cover every texel touched.
  putVertex(0x3000, 0, 0, 0, 0, 0), putVertex(0x3010, 1, 0, 0, 640, 96), putVertex(0x3020, 0, 1, 0, -64, 1000);
  rsp.loadVertices(0x3000, 3, 0);
  rsp.geometryModeStack[1] = kCullBack;
  // Clockwise on screen: culled from the pair's bounds, but its texture coordinates still count.
  rsp.drawTriangle(0, 2, 1);
  EXPECT_TRUE(pair().colorDrawn.isNull());
  const DrawCallState& call = state.pendingDrawCall;
  ASSERT_EQ(call.tileCount, 1u);
  const DrawCallTile& tile = w().drawCallTiles[call.tileIndex];
  EXPECT_EQ(tile.minS, -1);
  EXPECT_EQ(tile.maxS, 10);
  EXPECT_EQ(tile.minT, 0);
  EXPECT_EQ(tile.maxT, 16);  // 15.625 rounded up
}

TEST_F(Rsp, ImageCommandsConvertWithoutTheAlignmentMask) {
  rsp.setSegment(6, 0x100);
  // The result is 0x134, where the aligning conversion would give 0x130.
  rsp.setColorImage(0, 2, 320, 0x06000034);
  rsp.setDepthImage(0x06000036);
  rsp.setTextureImage(2, 1, 64, 0x0600003A);
  EXPECT_EQ(state.rdp->colorImage.address, 0x134u);
  EXPECT_EQ(state.rdp->colorImage.width, 320);
  EXPECT_EQ(state.rdp->depthImage, 0x136u);
  EXPECT_EQ(state.rdp->textureImage.address, 0x13Au);
  EXPECT_EQ(state.rdp->textureImage.format, 2);
  // Extended addressing: a direct address keeps bit 31 here and loses it in the RDP.
  state.setExtendedAddressing(true);
  rsp.setColorImage(0, 2, 320, 0x80400134);
  EXPECT_EQ(state.rdp->colorImage.address, 0x400134u);
  state.setExtendedAddressing(false);
  // 0x100 + 0xFFFFFC = 0x10000FC, and the carry above 24 bits is lost.
  rsp.setColorImage(0, 2, 320, 0x06FFFFFC);  // the segment sum is cut to 24 bits by the RDP
  EXPECT_EQ(state.rdp->colorImage.address, 0x0000FCu);
}

TEST_F(Rsp, DepthBranchesAndMarkers) {
  identityScene();
  putVertex(0x3000, 0, 0, 0);  // screen z = 0.5
  rsp.loadVertices(0x3000, 1, 0);
  const uint32_t* list = reinterpret_cast<const uint32_t*>(memory.data() + 0x5000);
  struct Case {
    uint32_t depth;
    bool force;
    bool taken;
  } cases[] = {{600u << 16, false, true}, {400u << 16, false, false}, {0, true, true}};
  for (const Case& c : cases) {
    const uint32_t* command = list;
    rsp.setForceBranch(c.force);
    rsp.branchZ(0x6000, 0, c.depth, command);
    // A taken branch points two words before its target, the length of one command, so stepping
    // past the current command lands on the target.
    EXPECT_EQ(command, c.taken ? reinterpret_cast<const uint32_t*>(memory.data() + 0x6000) - 2 : list);
  }
  rsp.setForceBranch(false);
  const uint32_t* command = list;
  rsp.branchW(0x6000, 0, 2, command);  // 2 > w = 1
  EXPECT_NE(command, list);
  rsp.geometryModeStack[1] = kCullBack;
  rsp.beginVertexMarker(0);
  rsp.endVertexMarker();
  // The two markers leave two triangles with all corners on vertex 0, and they are recorded even
  // though back-face culling is on.
  EXPECT_EQ(w().faceIndices, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(rsp.markerMode, 0);
}

TEST_F(Rsp, GuardsDropOutOfRangeInput) {
  identityScene();
  uint8_t before[8][16];
  std::memcpy(before, rsp.lights, sizeof(before));
  // The counter is wider than the 8-bit argument, because a uint8_t would wrap to 0 before
  // reaching 256 and the loop would not end.
  for (uint32_t index = 8; index < 256; index++) {
    rsp.setLight(static_cast<uint8_t>(index), 0x1200);
    rsp.setLightColor(static_cast<uint8_t>(index), 0xffffffff);
  }
  EXPECT_EQ(std::memcmp(before, rsp.lights, sizeof(before)), 0);
  EXPECT_FALSE(rsp.lightsDirty);

  const uint32_t* list = reinterpret_cast<const uint32_t*>(memory.data() + 0x5000);
  const uint32_t* command = list;
  // Forcing would take any branch with a valid vertex, so an unchanged command pointer shows that
  // the slot number 300 itself is rejected.
  rsp.setForceBranch(true);
  rsp.branchZ(0x6000, 300, 0, command);
  rsp.branchW(0x6000, 300, 0, command);
  EXPECT_EQ(command, list);
  rsp.setForceBranch(false);

  // No vertices have been loaded in this test, so index 1000 lies past the recorded vertices and
  // the triangle must be dropped.
  rsp.vertexIndex[5] = 1000;  // a slot not loaded this frame
  rsp.geometryModeStack[1] = 0;
  rsp.drawTriangle(5, 5, 5);
  rsp.endVertexMarker();  // no begin marker this frame
  EXPECT_TRUE(w().faceIndices.empty());
  EXPECT_EQ(state.pendingDrawCall.triangleCount, 0u);

  // Each address leaves too few bytes for its record: a vertex needs 16 and has 8, a matrix needs
  // 64 and has 32. The look-at address lies beyond memory altogether.
  rsp.loadVertices(kMemory - 8, 1, 0);
  rsp.loadVerticesWithDeltas(kMemory - 16, 1, 0);
  rsp.loadColorIndexedVertices(kMemory - 4, 1, 0);
  rsp.matrix(kMemory - 32, kLoad);
  rsp.setViewport(kMemory - 8);
  rsp.setLookAt(0, 0xfffff8);
  EXPECT_TRUE(w().worldIndices.empty());
  EXPECT_TRUE(w().velocities.empty());
  EXPECT_EQ(rsp.modelViewAddress[0], 0x1000u);
  EXPECT_FALSE(rsp.lookAtDirty && rsp.lookAt[0][0] != 0.0f);
}

TEST(TransformMath, InverseAndProducts) {
  // The fixed seed gives the same matrices in every run. Random matrices can be close to singular,
  // hence the wide tolerance on the product.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> d(-4.0f, 4.0f);
  for (int n = 0; n < 50; n++) {
    Matrix m;
    for (auto& row : m.m)
      for (float& e : row) e = d(rng);
    const Matrix product = multiplyMatrices(m, invertMatrix(m));
    float err = 0;
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) err = std::max(err, std::fabs(product.m[i][j] - (i == j ? 1.0f : 0.0f)));
    EXPECT_LT(err, 1e-2f);
  }
  Matrix affine = Matrix::identity();
  // Vectors are rows, so translation sits in row 3 and the matrix stays affine. Affine means a
  // fourth column of (0, 0, 0, 1), which the 0.5 at (2,3) breaks.
  affine.m[3][0] = 5;
  EXPECT_TRUE(isAffineMatrix(affine));
  EXPECT_FALSE(isIdentityMatrix(affine));
  affine.m[2][3] = 0.5f;
  EXPECT_FALSE(isAffineMatrix(affine));
}

}  // namespace rsp_test
}  // namespace

namespace {
namespace rsp_test {
using namespace Vexel;

TEST(TransformMath, ComposeOfDecomposeReproducesAffineMatrices) {
  std::mt19937 rng(20261215);
  std::uniform_real_distribution<float> d(-3.0f, 3.0f);
  int checked = 0;
  for (int n = 0; n < 200; n++) {
    Matrix m = Matrix::identity();
    // Only the first three columns are random, so the fourth keeps (0, 0, 0, 1) and every matrix
    // is affine.
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 3; j++) m.m[i][j] = d(rng);
    const DecomposedTransform t = decomposeMatrix(m);
    if (!t.valid) continue;
    checked++;
    const Matrix back = composeTransform(t.rotation, t.scale, t.skew, t.translation, t.perspective);
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) ASSERT_NEAR(back.m[i][j], m.m[i][j], 2e-3f) << n << " " << i << j;
  }
  // Invalid decompositions are skipped above, so this guards against a loop that passes because it
  // checked almost nothing.
  EXPECT_GT(checked, 150);
  Matrix mirror = Matrix::identity();
  // A mirror has a negative determinant, which a rotation cannot hold. The sign goes to all three
  // scales, here leaving a half turn about x as the rotation.
  mirror.m[0][0] = -2.0f;
  const DecomposedTransform t = decomposeMatrix(mirror);
  EXPECT_LT(t.scale[0], 0.0f);
  EXPECT_LT(t.scale[1], 0.0f);
  EXPECT_LT(t.scale[2], 0.0f);
  Matrix perspective{};
  perspective.m[2][3] = -1.0f;
  EXPECT_FALSE(decomposeMatrix(perspective).valid);
}

TEST(TransformMath, TrigonometricApproximations) {
  float worst = 0.0f;
  // The steps cover the whole acos domain from -1 to 1 and sine from -10 to 10 radians, beyond one
  // full period either way.
  for (int i = -1000; i <= 1000; i++) {
    const float x = i / 1000.0f;
    worst = std::max(worst, std::fabs(approximateAcos(x) - std::acos(x)));
    const float a = i / 100.0f;
    worst = std::max(worst, std::fabs(approximateSin(a) - std::sin(a)));
  }
  EXPECT_LT(worst, 3e-6f);
  EXPECT_TRUE(std::isnan(approximateAcos(1.5f)));
}

}  // namespace rsp_test
}  // namespace

namespace {
namespace rsp_test {
using namespace Vexel;

// All lanes not set here are zero and the scale is 1, so only the rotation can affect a blend.
DecomposedTransform rotationOnly(float x, float y, float z, float w) {
  DecomposedTransform t{};
  t.rotation[0] = x, t.rotation[1] = y, t.rotation[2] = z, t.rotation[3] = w;
  t.scale[0] = t.scale[1] = t.scale[2] = 1.0f;
  t.valid = true;
  return t;
}

TEST(TransformMath, InterpolatedDecompositions) {
  const float h = std::sqrt(0.5f);
  const DecomposedTransform a = rotationOnly(0, 0, 0, 1);
  // b is the 90-degree turn about z written with the opposite sign: the blend takes the short way.
  const DecomposedTransform b = rotationOnly(0, 0, -h, -h);
  // The first flag blends translation, the second rotation and the fifth perspective. The last
  // switches the rotation to the slerp weight.
  DecomposedTransform r = interpolateDecomposed(a, b, 0.5f, false, true, false, false, false, false);
  EXPECT_TRUE(r.valid);
  EXPECT_NEAR(r.rotation[2], std::sin(3.14159265f / 8), 1e-5f);  // 45 degrees
  EXPECT_NEAR(r.rotation[3], std::cos(3.14159265f / 8), 1e-5f);
  // With slerp one weight follows the slerp curve: w = sin(t theta) / sin theta, then normalised.
  r = interpolateDecomposed(a, b, 0.5f, false, true, false, false, false, true);
  // Here theta is 45 degrees and the weight about 0.541. Using it on one side only gives z of
  // about 0.414 after normalising, not the 0.383 of an exact half turn between them.
  const float theta = std::acos(h), weight = std::sin(0.5f * theta) / std::sin(theta);
  const float qz = h * weight, qw = 1.0f + (h - 1.0f) * weight, length = std::sqrt(qz * qz + qw * qw);
  EXPECT_NEAR(r.rotation[2], qz / length, 1e-5f);
  EXPECT_NEAR(r.rotation[3], qw / length, 1e-5f);
  // Equal rotations: sin theta is 0 and the weight falls back to t.
  r = interpolateDecomposed(a, a, 0.3f, false, true, false, false, false, true);
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(r.rotation[k], a.rotation[k]) << k;

  // Parts whose flag is off come from b; the fourth lane of translation, scale and skew from a.
  DecomposedTransform c = a, d = b;
  for (int k = 0; k < 4; ++k) {
    c.translation[k] = 1.0f, d.translation[k] = 3.0f;
    c.scale[k] = 2.0f, d.scale[k] = 4.0f;
    c.perspective[k] = 0.0f, d.perspective[k] = 8.0f;
  }
  // Translation blends to 1 + 0.25 * (3 - 1) = 1.5 and perspective to 0.25 * 8 = 2 in all four
  // lanes. Scale is off and comes from d as 4, and the rotation keeps its negative sign.
  r = interpolateDecomposed(c, d, 0.25f, true, false, false, false, true, false);
  EXPECT_FLOAT_EQ(r.translation[0], 1.5f);
  EXPECT_FLOAT_EQ(r.translation[3], 1.0f);
  EXPECT_FLOAT_EQ(r.perspective[3], 2.0f);
  EXPECT_FLOAT_EQ(r.scale[0], 4.0f);
  EXPECT_FLOAT_EQ(r.rotation[2], -h);
}

TEST(TransformMath, MatrixBlendsAndDifferences) {
  Matrix zero{}, two{};
  for (auto& row : two.m)
    for (float& e : row) e = 2.0f;
  EXPECT_FLOAT_EQ(lerpMatrix(zero, two, 0.25f).m[3][3], 0.5f);
  // The difference adds up the absolute differences of all elements: 16 * 2 = 32.
  EXPECT_FLOAT_EQ(matrixDifference(zero, two), 32.0f);
  // Each flag blends one part: the translation row, the upper three rows or the fourth column.
  // Blended elements are 0.25 * 2 = 0.5, and the rest are taken from the second matrix as 2.
  struct Case {
    bool translation, rows, fourthColumn;
    float row1x, row3x, row2w, row3w;  // elements (1,0), (3,0), (2,3), (3,3) of the blend
  } cases[] = {
      {false, false, false, 2, 2, 2, 2},
      {false, true, false, 0.5f, 2, 2, 2},
      {true, false, false, 2, 0.5f, 2, 2},
      {false, false, true, 2, 2, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    const Matrix m = lerpMatrixParts(zero, two, c.translation, c.rows, c.fourthColumn, 0.25f);
    EXPECT_FLOAT_EQ(m.m[1][0], c.row1x);
    EXPECT_FLOAT_EQ(m.m[3][0], c.row3x);
    EXPECT_FLOAT_EQ(m.m[2][3], c.row2w);
    EXPECT_FLOAT_EQ(m.m[3][3], c.row3w);
  }
}

TEST(TransformMath, ProjectionPlanesFieldOfViewAndHelpers) {
  // A right-handed perspective for row vectors: near 2, far 100, 60 degrees.
  const float n = 2.0f, f = 100.0f, fov = 3.14159265f / 3;
  Matrix p{};
  p.m[0][0] = p.m[1][1] = 1.0f / std::tan(fov / 2);
  // Depth runs from -w at the near plane to +w at the far plane. At z = -2, clip z is 2.08 - 4.08
  // = -2 with w = 2.
  p.m[2][2] = -(f + n) / (f - n);
  p.m[2][3] = -1.0f;
  p.m[3][2] = -2.0f * f * n / (f - n);
  EXPECT_NEAR(projectionNearPlane(p), n, 1e-4f);
  // Element (2,2) is only about 0.04 from -1, which magnifies rounding in the far plane, so the
  // tolerance is wider than for the near one.
  EXPECT_NEAR(projectionFarPlane(p), f, 1e-2f);
  EXPECT_NEAR(projectionFovY(p), fov, 1e-5f);
  EXPECT_FLOAT_EQ(projectionFovY(Matrix::identity()), 0.01f);  // the minimum keeps it usable

  const Vector4 a{1, 1, 0, 0}, b{5, 1, 0, 0}, c{1, 9, 0, 0};
  // The weights solve p = a + u (b - a) + v (c - a): u = (2 - 1) / 4 and v = (5 - 1) / 8. The 7s
  // in z and w must not matter.
  const Vector4 uv = barycentricCoordinates2D({2, 5, 7, 7}, a, b, c);
  EXPECT_FLOAT_EQ(uv.x, 0.25f);
  EXPECT_FLOAT_EQ(uv.y, 0.5f);
  // All three corners have y = 1, so the area is zero and the division leaves a value that is not
  // finite. Callers have to check for that.
  const Vector4 degenerate = barycentricCoordinates2D({2, 5, 0, 0}, a, b, {9, 1, 0, 0});
  EXPECT_FALSE(std::isfinite(degenerate.x) && std::isfinite(degenerate.y));

  uint32_t random = 0;
  // The state advances first, and the result is its low 24 bits divided by 2^24. A float holds
  // these exactly, so the largest result stays below 1 and does not round up to it.
  EXPECT_FLOAT_EQ(nextRandomFloat(random), static_cast<float>(1013904223u & 0xFFFFFF) / 16777216.0f);
  EXPECT_EQ(random, 1013904223u);
  random = 0xFFFFFFFFu;
  nextRandomFloat(random);
  EXPECT_EQ(random, 0xFFFFFFFFu * 1664525u + 1013904223u);  // wraps modulo 2^32
  for (int i = 0; i < 1 << 20; ++i) ASSERT_LT(nextRandomFloat(random), 1.0f);

  Matrix scaled = Matrix::identity();
  // Row 2 is (0, 4, 3) with length 5, so it becomes (0, 0.8, 0.6). Row 1 keeps its sign as -1,
  // which gives the trace 1 - 1 + 0.6.
  scaled.m[0][0] = 3.0f, scaled.m[1][1] = -2.0f, scaled.m[2][1] = 4.0f, scaled.m[2][2] = 3.0f;
  const TransformComponents axes = normalizeAxes(transformComponents(scaled));
  EXPECT_FLOAT_EQ(axes.m[0][0], 1.0f);
  EXPECT_FLOAT_EQ(axes.m[2][1], 0.8f);
  EXPECT_FLOAT_EQ(axes.m[2][3], 0.0f);
  EXPECT_FLOAT_EQ(matrixTrace3(axes), 1.0f - 1.0f + 0.6f);
  // A zero row has no length to divide by and must stay zero instead of turning into NaN.
  const TransformComponents zeroRow = normalizeAxes(transformComponents(Matrix{}));
  EXPECT_FLOAT_EQ(zeroRow.m[1][1], 0.0f);
}

}  // namespace rsp_test
}  // namespace
