// Texture and fill rectangles: one draw call each, six unit-square vertices in a rectangle
// projection, the rectangle and its texture steps kept in the draw call.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "renderer/display/rdp.h"
#include "renderer/display/rsp.h"
#include "renderer/display/state.h"
#include "renderer/display/workload.h"

namespace Vexel {

namespace {

// Bits 20 and 21 of the high mode word: 0 is one-cycle, 1 two-cycle, 2 copy and 3 fill.
uint32_t cycleType(const RDP& rdp) { return (rdp.otherModeHigh >> 20) & 3; }

// Converting a NaN or an out-of-range float to an integer is undefined in C++, so NaN becomes 0
// and the rest saturates. The upper constant rounds to 2^31 as a float, so the comparison catches
// every value too large.
int32_t truncateToInt(float value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// s1 or t1 of a rectangle `pixels` long with `step` per pixel from `start` (s10.5).
int32_t endCoordinate(int32_t pixels, int16_t step, int16_t start) {
  // Steps have 10 fraction bits and the result has 5, so pixels * step is divided by 32, here as *
  // 4 and >> 7. For 16 pixels, a step of 0x400 and a start of 32, (65536 + 4096) >> 7 = 544, or 17
  // texels. The 64-bit product cannot overflow.
  return static_cast<int32_t>((int64_t{pixels} * 4 * step + (int64_t{start} * 128)) >> 7);
}

}  // namespace

void RDP::drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                      int16_t dsdx, int16_t dtdy, bool flip) {
  drawTexRectAligned(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip, rectAlign);
}

void RDP::drawTexRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                             int16_t dsdx, int16_t dtdy, bool flip, const ExtendedAlignment& align) {
  const DrawCallState& call = state->pendingDrawCall;
  if (call.textureOn != 1 || call.textureTile != tile || call.textureLevels != 1) state->markChanged(AttributeTexture);
  // Must be set before drawRect, whose applyPrimitiveChanges reads it, and cleared afterwards so
  // that a later fill rectangle does not pick up this texture.
  primitiveTexture = {true, tile, 1};
  // In copy mode the lower-right corner is widened to the last quarter of its pixel, 1276 becoming
  // 1279, and the s step covers four pixels, so 0x1000 becomes 0x400 per pixel.
  if (cycleType(*this) == 2) {
    lrx |= 3;
    lry |= 3;
    dsdx = static_cast<int16_t>(dsdx >> 2);
  }
  drawRect(ulx, uly, lrx, lry, s, t, dsdx, dtdy, flip, align);
  primitiveTexture.active = false;
}

void RDP::fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) { fillRectAligned(ulx, uly, lrx, lry, rectAlign); }

void RDP::fillRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& align) {
  // Tested before the widening, which could otherwise turn a reversed rectangle into a drawable
  // one: ulx 6 with lrx 5 would become 6 to 7.
  if (lrx < ulx || lry < uly) return;
  // Bit 21 is the upper bit of the cycle type, so this covers both copy and fill. Equal corners at
  // 8 become 8 to 11.
  if ((otherModeHigh & (1u << 21)) != 0) {
    lrx |= 3;
    lry |= 3;
  }
  drawRect(ulx, uly, lrx, lry, 0, 0, 0, 0, false, align);
}

void RDP::drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx,
                   int16_t dtdy, bool flip, const ExtendedAlignment& a) {
  // Copy and fill start on whole pixels, so 7 becomes 4. This precedes the alignment offsets,
  // whose own fractions are kept.
  if (cycleType(*this) >= 2) {
    ulx &= ~3;
    uly &= ~3;
  }
  ulx = originAdjustedX(ulx + a.leftOffset, a.leftOrigin);
  uly += a.topOffset;
  lrx = originAdjustedX(lrx + a.rightOffset, a.rightOrigin);
  lry += a.bottomOffset;
  const FixedRect r(ulx, uly, lrx, lry);
  if (r.isEmpty()) return;

  // This may open a new pair, so the workload's current pair is fetched only afterwards. The draw
  // call is then closed unconditionally, which gives each rectangle its own.
  updateFramebufferPair();
  state->closeDrawCall();
  state->openProjectionIfChanged(0, ProjectionRectangle);
  Workload& w = state->workload();
  FramebufferPair& pair = w.currentFramebufferPair();
  const FixedRect& scissorRect = scissor();
  // The drawn areas grow only by the part inside the scissor; a null scissor records nothing.
  // Depth counts as drawn only when bit 5 of the low mode word, depth update, is set.
  if (!scissorRect.isNull()) {
    pair.bounds.merge(scissorRect);
    const FixedRect drawn = scissorRect.intersection(r);
    if (!drawn.isNull()) {
      pair.colorDrawn.merge(drawn);
      if ((otherModeLow & 0x20) != 0) pair.depthDrawn.merge(drawn);
    }
  }

  applyPrimitiveChanges();
  DrawCallState& call = state->pendingDrawCall;
  call.minTransform = 0;
  call.maxTransform = 0;
  // The vertices below are a bare unit square, so the real position, steps and origins travel in
  // the draw call.
  call.texrectDsdx = dsdx;
  call.texrectDtdy = dtdy;
  call.rect = r;
  call.rectLeftOrigin = a.leftOrigin;
  call.rectRightOrigin = a.rightOrigin;

  // Two triangles, with y = 1 as the top edge. The texture coordinate tables below must keep this
  // corner order.
  static const float unitSquare[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}, {1, 1}, {-1, -1}};
  for (const auto& corner : unitSquare) {
    w.rdpPositions.insert(w.rdpPositions.end(), {corner[0], corner[1], 0.0f, 1.0f});
    w.rdpColors.insert(w.rdpColors.end(), {0.0f, 0.0f, 0.0f, 0.0f});
  }

  // A top edge off a whole pixel shifts t by one step at both ends: a step of 0x400 gives 32 / 32
  // = 1 texel.
  const float yOffset = (uly & 3) != 0 ? static_cast<float>(dtdy >> 5) / 32.0f : 0.0f;
  // Texture coordinates at a point dx, dy pixels from the upper-left corner.
  auto coordinates = [&](int32_t dx, int32_t dy, float& sOut, float& tOut) {
    // A flipped rectangle advances s down the screen and t across it, so the two distances trade
    // places.
    sOut = static_cast<float>(endCoordinate(flip ? dy : dx, dsdx, s)) / 32.0f;
    tOut = static_cast<float>(endCoordinate(flip ? dx : dy, dtdy, t)) / 32.0f + yOffset;
  };
  const float s0 = static_cast<float>(s) / 32.0f;
  const float t0 = static_cast<float>(t) / 32.0f + yOffset;
  float s1 = 0, t1 = 0;
  coordinates(r.width(true, true), r.height(true, true), s1, t1);
  const float flat[6][2] = {{s0, t0}, {s1, t0}, {s0, t1}, {s1, t1}, {s1, t0}, {s0, t1}};
  const float flipped[6][2] = {{s0, t0}, {s0, t1}, {s1, t0}, {s1, t1}, {s0, t1}, {s1, t0}};
  for (const auto& st : flip ? flipped : flat) w.rdpTexcoords.insert(w.rdpTexcoords.end(), {st[0], st[1]});
  call.triangleCount += 2;

  if (scissorRect.isNull() || scissorRect.containsRect(r)) {
    extendTexcoordBounds(s0, t0);
    extendTexcoordBounds(s1, t1);
    return;
  }
  // Only the visible part counts towards the texture bounds. Its corners are measured from the
  // unclipped upper-left corner, so they get the same coordinates as in the full rectangle.
  const FixedRect visible = scissorRect.intersection(r);
  if (visible.isNull()) return;
  float vs0, vt0, vs1, vt1;
  coordinates(visible.left(true) - r.left(true), visible.top(true) - r.top(true), vs0, vt0);
  coordinates(visible.right(true) - r.left(true), visible.bottom(true) - r.top(true), vs1, vt1);
  extendTexcoordBounds(vs0, vt0);
  extendTexcoordBounds(vs1, vt1);
}

void RDP::applyPrimitiveChanges() {
  if (!state->closeDrawCallIfChanged()) return;
  // Fill rectangles have no texture of their own, and without an RSP there are no fields to
  // substitute.
  if (!primitiveTexture.active || state->rsp == nullptr) {
    state->applyChanges();
    return;
  }
  // The RSP's texture stays what the game set; the primitive's own is in force while its tiles
  // are evaluated. The draw call keeps the primitive's texture fields, so the next RSP triangle
  // sees them differ from the RSP's and evaluates its own again, while the next RDP primitive of
  // the same texture continues the draw call.
  RSP& rsp = *state->rsp;
  const uint8_t on = rsp.textureOn, tile = rsp.textureTile, levels = rsp.textureLevels;
  rsp.textureOn = 1;
  rsp.textureTile = primitiveTexture.tile;
  rsp.textureLevels = primitiveTexture.levels;
  state->applyChanges();
  rsp.textureOn = on;
  rsp.textureTile = tile;
  rsp.textureLevels = levels;
}

void RDP::extendTexcoordBounds(float s, float t) {
  const DrawCallState& call = state->pendingDrawCall;
  if (call.tileCount == 0) return;
  Workload& w = state->workload();
  // The second condition stops at the end of the recorded tiles.
  for (uint32_t i = 0; i < call.tileCount && call.tileIndex + i < w.drawCallTiles.size(); ++i) {
    DrawCallTile& tile = w.drawCallTiles[call.tileIndex + i];
    // The maximum is rounded up so that partly covered texels count: s = 3.2 gives a minimum of 3
    // and a maximum of 4.
    tile.minS = std::min(tile.minS, truncateToInt(s));
    tile.minT = std::min(tile.minT, truncateToInt(t));
    tile.maxS = std::max(tile.maxS, truncateToInt(std::ceil(s)));
    tile.maxT = std::max(tile.maxT, truncateToInt(std::ceil(t)));
  }
}

}  // namespace Vexel

namespace Vexel {

void RDP::drawTriangles(uint32_t count, const float* positions, const float* texcoords, const float* colors,
                        uint8_t tile, uint8_t level) {
  DrawCallState& call = state->pendingDrawCall;
  // The level is the highest one in use, so level 0 means one level.
  const uint8_t levels = static_cast<uint8_t>(level + 1);
  if (call.textureOn != 1 || call.textureTile != tile || call.textureLevels != levels) {
    state->markChanged(AttributeTexture);
  }
  primitiveTexture = {true, tile, levels};
  updateFramebufferPair();
  Workload& w = state->workload();
  // Unlike rectangles, triangles with unchanged state and projection extend the pending draw call.
  // The test follows updateFramebufferPair because a new pair has its own projections.
  if (!w.currentFramebufferPair().isCurrentProjection(0, ProjectionTriangle)) {
    state->closeDrawCall();
    state->openProjectionIfChanged(0, ProjectionTriangle);
  }
  applyPrimitiveChanges();
  primitiveTexture.active = false;
  call.minTransform = 0;
  call.maxTransform = 0;

  // Three vertices of four floats make 12 per triangle, and two floats each make 6. The data is
  // copied, so the caller may reuse its lists.
  w.rdpPositions.insert(w.rdpPositions.end(), positions, positions + size_t{count} * 12);
  w.rdpTexcoords.insert(w.rdpTexcoords.end(), texcoords, texcoords + size_t{count} * 6);
  w.rdpColors.insert(w.rdpColors.end(), colors, colors + size_t{count} * 12);
  call.triangleCount += count;

  const FixedRect& scissorRect = scissor();
  if (scissorRect.isNull() || count == 0) return;
  FramebufferPair& pair = w.currentFramebufferPair();
  pair.bounds.merge(scissorRect);
  FixedRect bounds;
  for (uint32_t i = 0; i < count * 3; ++i) {
    const float x = positions[i * 4], y = positions[i * 4 + 1];
    // Pixels become quarter pixels. The lower bounds truncate and the upper ones round up to a
    // whole pixel: x = 10.3 gives 41 on the left and 44 on the right.
    bounds.ulx = std::min(bounds.ulx, truncateToInt(x * 4.0f));
    bounds.uly = std::min(bounds.uly, truncateToInt(y * 4.0f));
    bounds.lrx = std::max(bounds.lrx, truncateToInt(std::ceil(x) * 4.0f));
    bounds.lry = std::max(bounds.lry, truncateToInt(std::ceil(y) * 4.0f));
  }
  const FixedRect drawn = scissorRect.intersection(bounds);
  if (drawn.isNull()) return;
  pair.colorDrawn.merge(drawn);
  if ((otherModeLow & 0x20) != 0) pair.depthDrawn.merge(drawn);
}

}  // namespace Vexel
