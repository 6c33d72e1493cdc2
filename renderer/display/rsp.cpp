/*
 * Keeps the geometry microcode's state between display-list commands: matrix, viewport and mode
 * stacks, lights, fog, segments and matrix groups. Handlers convert a segmented address, copy the
 * console record out of RDRAM with a range check, and decode it into the top of a stack; a record
 * outside RDRAM leaves the state as it was. Most changes only raise a flag, and work such as the
 * combined matrix or a new transform entry waits until updateCombinedMatrix() or addProjection()
 * runs. Other modes and image addresses are forwarded to the RDP at once. reset() must run before
 * setGBI(), which supplies the bit masks that matrix() tests.
 */
#include "renderer/display/rsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "renderer/display/gbi.h"
#include "renderer/display/rdp.h"
#include "renderer/display/state.h"
#include "renderer/display/transform_math.h"
#include "renderer/display/workload.h"

namespace Vexel {

namespace {


// Console bytes of a host-order copy: console byte k of a record lies at k ^ 3.
inline uint8_t recordByte(const uint8_t* record, uint32_t k) { return record[k ^ 3]; }
// Big-endian halfword built byte by byte, so k needs no alignment: bytes 0x12, 0x34 at k and k + 1
// give 0x1234.
inline uint16_t recordU16(const uint8_t* record, uint32_t k) {
  return static_cast<uint16_t>((recordByte(record, k) << 8) | recordByte(record, k + 1));
}
inline int16_t recordS16(const uint8_t* record, uint32_t k) { return static_cast<int16_t>(recordU16(record, k)); }

// Float to integer with defined results: NaN is 0, the rest saturates.
inline int32_t toInt32(float value) {
  // Converting NaN or an out-of-range float to an integer is undefined in C++, hence the tests
  // before the cast.
  if (std::isnan(value)) return 0;
  // As a float this constant rounds up to 2^31, the first value that no longer fits; the largest
  // float below it, 2147483520, still converts normally.
  if (value >= 2147483647.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

// Fills whole group stacks because reset() restores only entry 0, and a later push writes just the
// id and settings of its entry.
RSP::RSP(State* state_) : state(state_) {
  modelViewGroupStack.fill(MatrixGroup::defaultGroup());
  projectionGroupStack.fill(MatrixGroup::defaultGroup());
  reset();
}

void RSP::reset() {
  // Depth 1 means one live entry. Matrix, viewport and group stacks have their top at depth - 1,
  // but the two mode stacks have it at depth itself, so their entry 0 stays unused.
  modelViewDepth = projectionDepth = viewportStackDepth = geometryModeDepth = otherModeDepth = 1;
  modelViewGroupDepth = projectionGroupDepth = 1;
  modelViewStack.fill(Matrix{});
  projectionViewStack[0] = Matrix{};
  projectionOnlyStack[0] = Matrix{};
  projectionStack[0] = Matrix{};
  inverseProjectionStack[0] = Matrix{};
  combinedMatrix = Matrix{};
  viewportStack[0] = Viewport{};
  std::memset(lookAt, 0, sizeof(lookAt));
  std::memset(vertices, 0, sizeof(vertices));
  vertexIndex.fill(0);
  vertexUsed.reset();
  std::memset(lights, 0, sizeof(lights));
  numLights = fogEntry = lightBase = lightSetSize = lookAtEntry = 0;
  modelViewSegmentedAddress.fill(0);
  modelViewAddress.fill(0);
  // -1 stands for no projection yet; addProjection() replaces it with a real index.
  pairProjection = -1;
  projectionIndex = modelViewIndex = fogIndex = lightIndex = texGenWord = 0;
  lightCount = 0;
  projectionChanged = inverseProjectionValid = viewportChanged = false;
  combinedDirty = combinedForced = false;
  lightsDirty = false;
  fogDirty = lookAtDirty = true;
  geometryModeStack[1] = 0x00800000u;
  // OtherMode declares low before high, so this sets low to 0 and high to 0x00080cff.
  otherModeStack[1] = {0u, 0x00080cffu};
  textureTile = textureLevels = textureOn = 0;
  textureScaleS = textureScaleT = 0;
  fogMultiplier = fogOffset = 0.0f;
  segments.fill(0);
  // An origin of 0x800 or more means no origin shift; readViewport() moves the viewport only for
  // smaller values.
  viewportOrigin = recordedViewportOrigin = 0x800;
  viewportOffsetX = viewportOffsetY = 0;
  markerMode = 0;
  markerVertex = 0;
  modelViewGroupStack[0] = MatrixGroup::defaultGroup();
  projectionGroupStack[0] = MatrixGroup::defaultGroup();
  modelViewGroupPending = projectionGroupPending = false;
  modelViewGroupEntry = projectionGroupEntry = 0;
  forceBranch = false;
}

// Resets a subset of what reset() does: viewport origin, marker, matrix groups and forced branch.
// Matrices, modes, lights and segments carry on.
void RSP::resetFrameState() {
  viewportOrigin = recordedViewportOrigin = 0x800;
  viewportOffsetX = viewportOffsetY = 0;
  markerMode = 0;
  markerVertex = 0;
  modelViewGroupDepth = projectionGroupDepth = 1;
  modelViewGroupStack[0] = MatrixGroup::defaultGroup();
  projectionGroupStack[0] = MatrixGroup::defaultGroup();
  modelViewGroupPending = projectionGroupPending = false;
  modelViewGroupEntry = projectionGroupEntry = 0;
  forceBranch = false;
}

void RSP::setGBI(const GBI& gbi) {
  // Takes bits 8 to 15 of the flags, so 0x0100 gives 1.
  noNearClipping = static_cast<uint8_t>((gbi.variantFlags >> 8) & 0xff);
  cullBothBits = gbi.constant(CullBoth);
  cullFrontBits = gbi.constant(CullFront);
  // The matrix parameter bits differ between microcodes, so matrix() tests these stored masks
  // instead of fixed constants.
  matrixProjectionBit = gbi.constant(MatrixProjection);
  matrixLoadBit = gbi.constant(MatrixLoad);
  matrixPushBit = gbi.constant(MatrixPush);
  smoothShadingBit = gbi.constant(ShadingSmooth);
  pointLighting = gbi.pointLighting;
}

// ---- Segments ----

uint32_t RSP::fromSegmentedMasked(uint32_t address, uint32_t mask) const {
  const bool extended = state->extendedAddressing != 0;
  // With extended addressing, bit 31 marks a direct address: the bit is removed, and both the
  // segment table and the mask are bypassed.
  if (extended && (address & 0x80000000u) != 0) return address - 0x80000000u;
  // Bits 24 to 27 choose the segment and the low 24 bits are the offset. With segment 6 at
  // 0x00200000, 0x06001234 becomes 0x00201234, which the mask 0xfffff8 turns into 0x00201230.
  const uint32_t p = (address & 0xffffffu) + segments[(address >> 24) & 0xf];
  // A segment base may itself be an extended address, so the sum is tested again after the
  // addition.
  if (extended && (p & 0x80000000u) != 0) return p - 0x80000000u;
  return p & mask;
}

// The mask aligns down to 8 bytes and wraps the result at 16 MiB.
uint32_t RSP::fromSegmented(uint32_t address) const { return fromSegmentedMasked(address, 0xfffff8u); }

// Bit 31 survives here and the sum is not wrapped to 24 bits, so the result is not yet a plain
// RDRAM offset.
uint32_t RSP::fromSegmentedUnmasked(uint32_t address) const {
  if (state->extendedAddressing != 0 && (address & 0x80000000u) != 0) return address;
  return (address & 0xffffffu) + segments[(address >> 24) & 0xf];
}

// Copies `bytes` console bytes at `address` into a host-order record; false (nothing copied) when
// the range leaves the readable console memory.
static bool copyRecord(const State& state, uint32_t address, uint32_t bytes, uint8_t* out) {
  // Bytes are read at address ^ 3, anywhere in their word, so the range check must cover whole
  // words. For address 0x102 and 16 bytes, start is 0x100 and span is 20.
  const uint32_t start = address & ~3u;
  // Computed in 64 bits so that a large byte count cannot wrap around and pass the check.
  const uint64_t span = ((uint64_t{address & 3u} + bytes + 3u) & ~uint64_t{3});
  if (span > 0xffffffffu || state.rdramPointer(start, static_cast<uint32_t>(span)) == nullptr) return false;
  // Swapping on both sides re-aligns the record: console byte k lands at k ^ 3 even if the source
  // is unaligned. The output buffer must therefore hold a multiple of 4 bytes.
  for (uint32_t k = 0; k < bytes; k++) out[k ^ 3] = state.rdram[(address + k) ^ 3];
  return true;
}

// ---- Matrices ----

bool RSP::readMatrix(uint32_t address, Matrix& out) const {
  uint8_t raw[64];
  if (!copyRecord(*state, address, 64, raw)) return false;
  for (uint32_t k = 0; k < 16; k++) {
    // The record stores sixteen integer halves, then sixteen fraction halves. Integer 0x0001 with
    // fraction 0x8000 joins to 0x00018000, which is 1.5 in 16.16 fixed point.
    const uint32_t fixed = (uint32_t{recordU16(raw, 2 * k)} << 16) | recordU16(raw, 32 + 2 * k);
    (&out.m[0][0])[k] = static_cast<float>(static_cast<int32_t>(fixed)) * (1.0f / 65536.0f);
  }
  return true;
}

void RSP::matrix(uint32_t address, uint8_t parameters) {
  const uint32_t converted = fromSegmented(address);
  Matrix m;
  // A failed read returns before any push or flag, so the stacks stay untouched.
  if (!readMatrix(converted, m)) return;
  if ((parameters & matrixProjectionBit) != 0) {
    const int d = projectionDepth - 1;
    if ((parameters & matrixLoadBit) != 0) {
      // The projection is kept three ways: the full matrix, its view part and its projection part.
      // They must be updated together, since addProjection() records all three.
      projectionStack[d] = m;
      if (isProjectionSplittable(m)) {
        splitProjectionMatrix(m, projectionViewStack[d], projectionOnlyStack[d]);
      } else {
        // A matrix that cannot be split counts wholly as projection, with an identity view.
        projectionOnlyStack[d] = m;
        projectionViewStack[d] = Matrix::identity();
      }
    } else {
      // The new matrix is the first operand, the same order in which updateCombinedMatrix() puts
      // model-view before projection.
      projectionStack[d] = multiplyMatrices(m, projectionStack[d]);
      // An affine factor, such as a camera transform, is credited to the view part; anything else
      // goes to the projection part.
      if (isAffineMatrix(m) && !isIdentityMatrix(m)) {
        projectionViewStack[d] = multiplyMatrices(m, projectionViewStack[d]);
      } else {
        projectionOnlyStack[d] = multiplyMatrices(m, projectionOnlyStack[d]);
      }
    }
    projectionSegmentedAddress[d] = address;
    projectionAddress[d] = converted;
    projectionChanged = true;
    inverseProjectionValid = false;
  } else {
    // On a full stack the push is dropped, but the matrix is still applied to the current top. The
    // push bit has no effect on projection matrices.
    if ((parameters & matrixPushBit) != 0 && modelViewDepth < 32) {
      modelViewStack[modelViewDepth] = modelViewStack[modelViewDepth - 1];
      modelViewDepth++;
    }
    const int d = modelViewDepth - 1;
    modelViewStack[d] = (parameters & matrixLoadBit) != 0 ? m : multiplyMatrices(m, modelViewStack[d]);
    modelViewSegmentedAddress[d] = address;
    modelViewAddress[d] = converted;
  }
  combinedDirty = true;
}

void RSP::popMatrices(uint32_t count) {
  // The bottom entry is never popped: a count of 5 at depth 3 stops at depth 1.
  for (uint32_t i = 0; i < count && modelViewDepth > 1; i++) {
    modelViewDepth--;
    combinedDirty = true;
  }
}

void RSP::forceMatrix(uint32_t address) {
  Matrix m;
  if (!readMatrix(fromSegmented(address), m)) return;
  combinedMatrix = m;
  // Cleared so that a pending recomputation does not overwrite the matrix just loaded;
  // combinedForced records that it is not the product of the stacks.
  combinedDirty = false;
  combinedForced = true;
}

void RSP::insertMatrix(uint16_t offset, uint32_t value) {
  // The 16-bit wrap maps three windows onto 0..191: offsets 0xff80..0xffbf reach the model-view
  // matrix, 0xffc0..0xffff the projection, and 0..63 the combined matrix. Other offsets are
  // rejected.
  uint32_t c = static_cast<uint16_t>(offset + 128);
  if (c >= 192) return;
  Matrix* target;
  if (c >= 128) {
    target = &combinedMatrix;
    combinedForced = true;
    c -= 128;
  } else if (c >= 64) {
    target = &projectionStack[projectionDepth - 1];
    projectionChanged = true;
    inverseProjectionValid = false;
    c -= 64;
  } else {
    target = &modelViewStack[modelViewDepth - 1];
  }
  // Within a matrix, the first 32 bytes are integer halves and the rest fractions. Offset 0x24
  // means fractions of row 0 from column 2, so the value 0x80004000 gives elements 2 and 3 the
  // fractions 0.5 and 0.25.
  const bool fraction = c >= 32;
  const uint32_t row = (c % 32) >> 3;
  const uint32_t column = (c >> 1) & 3;
  const uint16_t parts[2] = {static_cast<uint16_t>(value >> 16), static_cast<uint16_t>(value & 0xffff)};
  for (uint32_t i = 0; i < 2; i++) {
    float& element = target->m[row][column + i];
    // The element goes back to 16.16 so that one half can be replaced while the other is kept;
    // toInt32() keeps this defined for large values.
    const uint32_t v = static_cast<uint32_t>(toInt32(element * 65536.0f));
    const uint32_t fixed = fraction ? ((v & 0xffff0000u) | parts[i]) : ((uint32_t{parts[i]} << 16) | (v & 0xffffu));
    element = static_cast<float>(static_cast<int32_t>(fixed)) * (1.0f / 65536.0f);
  }
}

// Rebuilds the product from the two stack tops, which discards a forced or partly inserted
// combined matrix.
void RSP::updateCombinedMatrix() {
  combinedMatrix = multiplyMatrices(modelViewStack[modelViewDepth - 1], projectionStack[projectionDepth - 1]);
  combinedDirty = false;
  combinedForced = false;
}

// The copied top equals the old one, so nothing needs to be marked as changed. A push beyond 16
// entries is ignored.
void RSP::pushProjection() {
  if (projectionDepth >= 16) return;
  const int d = projectionDepth;
  projectionViewStack[d] = projectionViewStack[d - 1];
  projectionOnlyStack[d] = projectionOnlyStack[d - 1];
  projectionStack[d] = projectionStack[d - 1];
  inverseProjectionStack[d] = inverseProjectionStack[d - 1];
  projectionSegmentedAddress[d] = projectionSegmentedAddress[d - 1];
  projectionAddress[d] = projectionAddress[d - 1];
  projectionDepth++;
}

void RSP::popProjection() {
  if (projectionDepth < 2) return;
  projectionDepth--;
  // The uncovered entry may differ from the popped one, so whatever was derived from the top is
  // invalidated.
  combinedDirty = true;
  projectionChanged = true;
  inverseProjectionValid = false;
}

uint32_t RSP::projectionType() const {
  const Matrix& p = projectionOnlyStack[projectionDepth - 1];
  // Gives 1 for a perspective matrix, whose m[3][3] is 0, and 2 otherwise. The y-scale test keeps
  // a degenerate matrix, such as all zeros, out of the perspective case.
  return (p.m[3][3] == 0.0f && std::fabs(p.m[1][1]) > 1e-6f) ? 1u : 2u;
}

void RSP::addProjection(uint8_t type) {
  Workload& w = state->workload();
  // The pending group is appended first, because the transform recorded below stores
  // projectionGroupEntry.
  if (projectionGroupPending) {
    projectionGroupEntry = static_cast<uint32_t>(w.matrixGroups.size());
    w.matrixGroups.push_back(projectionGroupStack[projectionGroupDepth - 1]);
    projectionGroupPending = false;
  }
  if (projectionChanged || viewportChanged) {
    const int d = projectionDepth - 1;
    // The index is the size before appending. The lists below must grow in step, so that this one
    // index finds the matrices, group, viewport and origin of the same entry.
    projectionIndex = static_cast<uint16_t>(w.viewTransforms.size());
    // Remembers which entry came from this RDRAM address, so that setMatrixGroup() can later edit
    // its group by address.
    w.matrixAddressMap.emplace(projectionAddress[d], static_cast<uint32_t>(w.viewProjGroupIndices.size()));
    w.viewTransforms.push_back(projectionViewStack[d]);
    w.projTransforms.push_back(projectionOnlyStack[d]);
    w.viewProjTransforms.push_back(projectionStack[d]);
    w.viewProjGroupIndices.push_back(projectionGroupEntry);
    w.viewports.push_back(viewport());
    w.transformFlags.push_back(recordedViewportOrigin);
    projectionChanged = false;
    viewportChanged = false;
  }
  // Runs even when nothing changed: the current framebuffer pair then refers to the transform
  // recorded earlier.
  pairProjection = static_cast<int32_t>(w.currentFramebufferPair().addProjection(projectionIndex, type));
}

// ---- Viewports ----

void RSP::readViewport(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY) {
  uint8_t raw[16];
  if (!copyRecord(*state, fromSegmented(address), 16, raw)) return;
  Viewport& v = viewportStack[viewportStackDepth - 1];
  // x and y are in quarter pixels and z is scaled by 1024. Scale fills the first 8 bytes of the
  // record, translation the next 8.
  v.scale[0] = recordS16(raw, 0) / 4.0f;
  v.scale[1] = recordS16(raw, 2) / 4.0f;
  v.scale[2] = recordS16(raw, 4) / 1024.0f;
  int32_t tx = recordS16(raw, 8);
  // The origin is a fraction of the colour image width in 1/1024 units, converted to quarter
  // pixels: width 320 and origin 0x200 add 640, or 160 pixels. The colour image must therefore be
  // set before the viewport is loaded.
  if (origin < 0x800) tx += static_cast<int32_t>(state->rdp->colorImage.width) * origin * 4 / 1024;
  v.translate[0] = static_cast<float>(tx + offsetX) / 4.0f;
  v.translate[1] = static_cast<float>(recordS16(raw, 10) + offsetY) / 4.0f;
  v.translate[2] = recordS16(raw, 12) / 1024.0f;
  // Kept apart from viewportOrigin, since setViewportWithOrigin() uses an origin for one load
  // without changing the default.
  recordedViewportOrigin = origin;
  viewportChanged = true;
}

void RSP::setViewport(uint32_t address) { readViewport(address, viewportOrigin, viewportOffsetX, viewportOffsetY); }

void RSP::setViewportWithOrigin(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY) {
  readViewport(address, origin, offsetX, offsetY);
}

// Affects later setViewport() calls only; the viewport already loaded stays where it is.
void RSP::setViewportOrigin(uint16_t origin, int16_t offsetX, int16_t offsetY) {
  viewportOrigin = origin;
  viewportOffsetX = offsetX;
  viewportOffsetY = offsetY;
}

void RSP::pushViewport() {
  if (viewportStackDepth >= 16) return;
  viewportStack[viewportStackDepth] = viewportStack[viewportStackDepth - 1];
  viewportStackDepth++;
}

void RSP::popViewport() {
  if (viewportStackDepth < 2) return;
  viewportStackDepth--;
  viewportChanged = true;
}

// ---- Lights, look-at, fog ----

void RSP::setLight(uint8_t index, uint32_t address) {
  if (index >= 8) return;  // only eight records exist
  uint8_t raw[16];
  if (!copyRecord(*state, fromSegmented(address), 16, raw)) return;
  std::memcpy(lights[index], raw, 16);
  lightsDirty = true;
}

void RSP::setLightColor(uint8_t index, uint32_t color) {
  if (index >= 8) return;
  // The record holds the colour twice, in its first two words. Records are kept as host-order
  // words, so the word is copied without swapping.
  std::memcpy(lights[index], &color, 4);
  std::memcpy(lights[index] + 4, &color, 4);
  lightsDirty = true;
}

void RSP::setLightCount(uint32_t n) {
  numLights = n & 0xff;
  lightsDirty = true;
}

void RSP::setLookAt(uint8_t which, uint32_t address) {
  uint8_t raw[16];
  if (!copyRecord(*state, fromSegmented(address), 16, raw)) return;
  float v[3];
  // The direction is three signed bytes at offset 8 of the record.
  for (uint32_t i = 0; i < 3; i++) v[i] = static_cast<int8_t>(recordByte(raw, 8 + i));
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector stays zero instead of being divided by its length.
  if (length > 0.0f) {
    for (float& c : v) c /= length;
  }
  std::memcpy(lookAt[which == 1 ? 1 : 0], v, sizeof(v));
  lookAtDirty = true;
}

// Takes the vectors as given, without the normalising that setLookAt() does.
void RSP::resetLookAt(const float x[3], const float y[3]) {
  std::memcpy(lookAt[0], x, sizeof(float) * 3);
  std::memcpy(lookAt[1], y, sizeof(float) * 3);
  lookAtDirty = true;
}

void RSP::setFog(int16_t multiplier, int16_t offset) {
  fogMultiplier = multiplier;
  fogOffset = offset;
  fogDirty = true;
}

// ---- Modes ----

void RSP::setGeometryMode(uint32_t bits) {
  geometryModeStack[geometryModeDepth] |= bits;
  state->markChanged(AttributeGeometryMode);
}

void RSP::clearGeometryMode(uint32_t bits) {
  geometryModeStack[geometryModeDepth] &= ~bits;
  state->markChanged(AttributeGeometryMode);
}

void RSP::modifyGeometryMode(uint32_t keep, uint32_t set) {
  uint32_t& top = geometryModeStack[geometryModeDepth];
  // Bits are cleared before others are set, so a bit in both roles ends up set: 0x5 with keep
  // 0xfffffffe and set 0x3 gives 0x7.
  top = (top & keep) | set;
  state->markChanged(AttributeGeometryMode);
}

void RSP::pushGeometryMode() {
  if (geometryModeDepth >= 15) return;  // entries 1..15 of the 16 (entry 0 is never used)
  geometryModeStack[geometryModeDepth + 1] = geometryModeStack[geometryModeDepth];
  geometryModeDepth++;
}

void RSP::popGeometryMode() {
  if (geometryModeDepth < 2) return;
  geometryModeDepth--;
  state->markChanged(AttributeGeometryMode);
}

static uint32_t replaceBits(uint32_t word, uint32_t length, uint32_t shift, uint32_t value) {
  // Built in 64 bits because shifting a 32-bit one by 32 is undefined. Length 2 and shift 20 give
  // the mask 0x00300000. The value must already be shifted into its field, as it is ORed in
  // unmasked.
  const uint64_t mask = ((length >= 32 ? ~uint64_t{0} : ((uint64_t{1} << length) - 1)) << (shift & 31)) & 0xffffffffu;
  return (word & ~static_cast<uint32_t>(mask)) | value;
}

void RSP::setOtherModeH(uint32_t length, uint32_t shift, uint32_t value) {
  OtherMode& top = otherModeStack[otherModeDepth];
  top.high = replaceBits(top.high, length, shift, value);
  // The RDP takes both words together, so the unchanged one is sent along.
  state->rdp->setOtherMode(top.high, top.low);
}

void RSP::setOtherModeL(uint32_t length, uint32_t shift, uint32_t value) {
  OtherMode& top = otherModeStack[otherModeDepth];
  top.low = replaceBits(top.low, length, shift, value);
  state->rdp->setOtherMode(top.high, top.low);
}

void RSP::setOtherMode(uint32_t high, uint32_t low) {
  // The initialiser follows the declaration order of OtherMode, low first, the reverse of the
  // parameters.
  otherModeStack[otherModeDepth] = {low, high};
  state->rdp->setOtherMode(high, low);
}

void RSP::pushOtherMode() {
  if (otherModeDepth >= 15) return;
  otherModeStack[otherModeDepth + 1] = otherModeStack[otherModeDepth];
  otherModeDepth++;
}

void RSP::popOtherMode() {
  if (otherModeDepth < 2) return;
  otherModeDepth--;
  // A push leaves the active mode alone, but a pop can change it, so the RDP must be told.
  state->rdp->setOtherMode(otherModeStack[otherModeDepth].high, otherModeStack[otherModeDepth].low);
}

void RSP::setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t scaleS, uint16_t scaleT) {
  textureTile = tile;
  // The command gives the highest level, while this field is a count: level 2 means 3 levels.
  textureLevels = static_cast<uint8_t>(level + 1);
  textureOn = on;
  textureScaleS = scaleS;
  textureScaleT = scaleT;
}

void RSP::setColorImage(uint8_t format, uint8_t size, uint16_t width, uint32_t address) {
  state->rdp->setColorImage(format, size, width, fromSegmentedUnmasked(address));
}

void RSP::setDepthImage(uint32_t address) { state->rdp->setDepthImage(fromSegmentedUnmasked(address)); }

void RSP::setTextureImage(uint8_t format, uint8_t size, uint16_t width, uint32_t address) {
  state->rdp->setTextureImage(format, size, width, fromSegmentedUnmasked(address));
}

void RSP::setNoNearClipping(uint8_t value) {
  if (value == noNearClipping) return;
  // The open draw call is closed before the value changes, so triangles already gathered keep the
  // old setting. Equal values return early to avoid splitting draw calls.
  state->closeDrawCall();
  noNearClipping = value;
}

void RSP::setObjectRenderMode(uint32_t mode) {
  objectRenderMode = mode;
  state->markChanged(ObjectRenderMode);
}

// ---- Matrix groups ----

void RSP::setMatrixGroup(uint32_t id, bool push, bool projection, const uint8_t settings[10], bool edit,
                         bool editAll) {
  if (edit && editAll) {
    Workload& w = state->workload();
    // In this mode the id is a segmented matrix address, not a group id.
    const uint32_t address = fromSegmented(id);
    // One address may have been recorded several times, so the whole range is visited.
    auto range = w.matrixAddressMap.equal_range(address);
    for (auto it = range.first; it != range.second; ++it) {
      const std::vector<uint32_t>* stream = &w.worldGroupIndices;
      if (projection && it->second < w.viewProjGroupIndices.size()) stream = &w.viewProjGroupIndices;
      if (it->second >= stream->size()) continue;
      const uint32_t group = (*stream)[it->second];
      // Only groups whose last setting is 1 accept edits. The copy replaces that byte too, so the
      // new settings decide whether a further edit works.
      if (group < w.matrixGroups.size() && w.matrixGroups[group].settings[9] == 1) {
        std::memcpy(w.matrixGroups[group].settings, settings, 10);
      }
    }
    return;
  }
  auto& stack = projection ? projectionGroupStack : modelViewGroupStack;
  int32_t& depth = projection ? projectionGroupDepth : modelViewGroupDepth;
  // At 256 entries a push no longer grows the stack and overwrites the top instead.
  if (push && depth < 256) depth++;
  stack[depth - 1].id = id;
  std::memcpy(stack[depth - 1].settings, settings, 10);
  (projection ? projectionGroupPending : modelViewGroupPending) = true;
}

void RSP::popMatrixGroups(uint8_t count, bool projection) {
  int32_t& depth = projection ? projectionGroupDepth : modelViewGroupDepth;
  // The bottom group always remains. Each pop marks the group as pending, so the uncovered one is
  // recorded again before use.
  for (uint32_t i = 0; i < count && depth >= 2; i++) {
    depth--;
    (projection ? projectionGroupPending : modelViewGroupPending) = true;
  }
}

}  // namespace Vexel
