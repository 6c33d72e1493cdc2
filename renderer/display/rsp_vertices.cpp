// Vertex loads, their recording into the frame, and the primitives drawn from loaded vertices.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "renderer/display/rdp.h"
#include "renderer/display/rsp.h"
#include "renderer/display/state.h"
#include "renderer/display/transform_math.h"
#include "renderer/display/workload.h"

namespace Vexel {

namespace {

// Bits of geometryMode() that decide how vertices are recorded. Texture generation counts only
// together with lighting, and point lighting also needs a nonzero pointLighting.
constexpr uint32_t kGeometryFog = 0x00010000u;
constexpr uint32_t kGeometryLighting = 0x00020000u;
constexpr uint32_t kGeometryTexGen = 0x00040000u;
constexpr uint32_t kGeometryPointLighting = 0x00400000u;

// Records keep each 32-bit word in host order, so console byte k sits at k ^ 3: byte 0 at 3, byte
// 5 at 6.
inline uint8_t recordByte(const uint8_t* record, uint32_t k) { return record[k ^ 3]; }
inline int16_t recordS16(const uint8_t* record, uint32_t k) {
  return static_cast<int16_t>((recordByte(record, k) << 8) | recordByte(record, k + 1));
}

// True when the console range [address, address + bytes) lies in the readable memory.
bool readable(const State& state, uint32_t address, uint64_t bytes) {
  // The range is widened to whole words, since reading byte k ^ 3 can touch any byte of a word.
  // Address 0x1002 with 16 bytes becomes start 0x1000 and span 20. The sum is 64-bit, so it cannot
  // wrap before the limit is tested.
  const uint32_t start = address & ~3u;
  const uint64_t span = (uint64_t{address & 3u} + bytes + 3u) & ~uint64_t{3};
  return span <= 0xffffffffu && state.rdramPointer(start, static_cast<uint32_t>(span)) != nullptr;
}

// Reads memory with no range check of its own, so callers must pass the range through readable()
// first.
inline uint8_t consoleByte(const State& state, uint32_t address) { return state.rdram[address ^ 3]; }

// A screen coordinate usable for the 10.2 bounds.
inline bool boundable(float value) { return std::isfinite(value) && std::fabs(value) < 268435456.0f; }

}  // namespace

// Copies 16-byte records into the vertex slots. A load that would run past slot 255, or whose
// source is not readable, is dropped whole and leaves the slots as they were.
void RSP::loadVertices(uint32_t address, uint8_t count, uint32_t first) {
  // Testing first on its own keeps first + count from wrapping. A load of 6 at slot 250 ends at
  // exactly 256 and is accepted.
  if (first >= 256 || first + count > 256) return;
  const uint32_t source = fromSegmented(address);
  if (!readable(*state, source, uint64_t{count} * 16)) return;
  // Console byte k of a word-aligned record lies at host byte k ^ 3, where the slot keeps it.
  const uint8_t* words = (source & 3) == 0 ? state->rdramPointer(source, uint32_t{count} * 16) : nullptr;
  for (uint32_t v = 0; v < count; v++) {
    if (words != nullptr) {
      std::memcpy(vertices[first + v], words + v * 16, 16);
      continue;
    }
    // An unaligned source does not share the slot's word boundaries, so each byte is fetched by
    // console address and put in its place.
    for (uint32_t k = 0; k < 16; k++) vertices[first + v][k ^ 3] = consoleByte(*state, source + v * 16 + k);
  }
  processVertices(static_cast<uint8_t>(first), first + count);
}

// Expands 12-byte records to the 16-byte slot layout. Byte 7 of a record is an offset from
// vertexColorBase to the four colour bytes, which end up at slot bytes 12 to 15 as in an ordinary
// load.
void RSP::loadColorIndexedVertices(uint32_t address, uint8_t count, uint32_t first) {
  if (first >= 256 || first + count > 256) return;
  const uint32_t source = fromSegmentedMasked(address, 0xfffffcu);
  if (!readable(*state, source, uint64_t{count} * 12)) return;
  // Every colour is checked before the first slot is written, so one unreadable colour drops the
  // load instead of leaving it half done.
  for (uint32_t v = 0; v < count; v++) {
    const uint32_t colorAddress = vertexColorBase + consoleByte(*state, source + v * 12 + 7);
    if (!readable(*state, colorAddress, 4)) return;
  }
  for (uint32_t v = 0; v < count; v++) {
    uint8_t* slot = vertices[first + v];
    const uint32_t at = source + v * 12;
    for (uint32_t k = 0; k < 6; k++) slot[k ^ 3] = consoleByte(*state, at + k);  // x, y, z
    // Byte 7 held the colour offset in the source, which must not carry over into the slot.
    slot[6 ^ 3] = slot[7 ^ 3] = 0;
    for (uint32_t k = 0; k < 4; k++) slot[(8 + k) ^ 3] = consoleByte(*state, at + 8 + k);  // s, t
    const uint32_t colorAddress = vertexColorBase + consoleByte(*state, at + 7);
    for (uint32_t k = 0; k < 4; k++) slot[(12 + k) ^ 3] = consoleByte(*state, colorAddress + k);
  }
  processVertices(static_cast<uint8_t>(first), first + count);
}

// Each 32-byte record holds two vertices of 16 bytes: the first fills the slot, the second only
// serves to derive a velocity. The velocities are appended here, three per vertex, so recording
// these vertices with zeroVelocities set would put that stream out of step with the others.
void RSP::loadVerticesWithDeltas(uint32_t address, uint8_t count, uint32_t first) {
  if (first >= 256 || first + count > 256) return;
  const uint32_t source = fromSegmented(address);
  if (!readable(*state, source, uint64_t{count} * 32)) return;
  Workload& w = state->workload();
  for (uint32_t v = 0; v < count; v++) {
    const uint32_t at = source + v * 32;
    for (uint32_t k = 0; k < 16; k++) vertices[first + v][k ^ 3] = consoleByte(*state, at + k);
    uint8_t second[16];
    for (uint32_t k = 0; k < 16; k++) second[k ^ 3] = consoleByte(*state, at + 16 + k);
    for (uint32_t axis = 0; axis < 3; axis++) {
      // First position minus second, wrapped to 16 bits: 30000 - (-30000) is stored as -5536.
      w.velocities.push_back(static_cast<int16_t>(recordS16(vertices[first + v], axis * 2) - recordS16(second, axis * 2)));
    }
  }
  processVerticesWithDeltas(static_cast<uint8_t>(first), first + count);
}

// Appends slots [first, end) to the workload's per-vertex streams. Matrices, lights, fog and
// look-at vectors go into shared tables first, and only when they changed, so vertices loaded
// under the same state share an index. Each stream must grow by the same number of vertices,
// because one index addresses them all.
void RSP::recordVertices(uint32_t first, uint32_t end, bool zeroVelocities) {
  Workload& w = state->workload();
  // Must come before the transform block, which stores modelViewGroupEntry for the new transform.
  if (modelViewGroupPending) {
    modelViewGroupEntry = static_cast<uint32_t>(w.matrixGroups.size());
    w.matrixGroups.push_back(modelViewGroupStack[modelViewGroupDepth - 1]);
    modelViewGroupPending = false;
  }
  // A dirty combined matrix is rebuilt, and the model-view matrix is stored as the world
  // transform. A forced one was not built from the stacks, so its world transform is recovered by
  // multiplying with the inverse projection, which is kept until marked invalid.
  if (combinedDirty || combinedForced) {
    const int mv = modelViewDepth - 1;
    if (combinedDirty) {
      updateCombinedMatrix();
      modelViewIndex = static_cast<uint16_t>(w.worldTransforms.size());
      w.worldTransforms.push_back(modelViewStack[mv]);
    } else {
      combinedForced = false;
      const int p = projectionDepth - 1;
      if (!inverseProjectionValid) {
        inverseProjectionStack[p] = invertMatrix(projectionStack[p]);
        inverseProjectionValid = true;
      }
      modelViewIndex = static_cast<uint16_t>(w.worldTransforms.size());
      w.worldTransforms.push_back(multiplyMatrices(combinedMatrix, inverseProjectionStack[p]));
    }
    w.matrixAddressMap.emplace(modelViewAddress[mv], static_cast<uint32_t>(w.worldGroupIndices.size()));
    w.worldGroupIndices.push_back(modelViewGroupEntry);
    w.worldSegmentedAddresses.push_back(modelViewSegmentedAddress[mv]);
    w.worldAddresses.push_back(modelViewAddress[mv]);
    // The size of worldIndices is the number of vertices recorded so far, hence the index the next
    // vertex will get.
    w.worldFirstVertices.push_back(static_cast<uint32_t>(w.worldIndices.size()));
  }
  // The open draw call is closed first, so triangles already in it stay with the projection they
  // were drawn under.
  if (pairProjection < 0 || projectionChanged || viewportChanged) {
    state->closeDrawCall();
    addProjection(static_cast<uint8_t>(projectionType()));
  }
  const uint32_t g = geometryMode();
  const bool pointLit = pointLighting != 0 && (g & kGeometryPointLighting) != 0;
  if ((g & kGeometryLighting) != 0) {
    if (lightsDirty) {
      lightBase = static_cast<uint32_t>(w.lights.size());
      // One record more than numLights is stored: numLights 2 gives a set of 3.
      lightSetSize = numLights + 1;
      for (uint32_t i = 0; i <= numLights; i++) {
        // numLights is 8 bits wide but only eight records exist: later records read as the last.
        const uint8_t* r = lights[std::min<uint32_t>(i, 7)];
        RSPLight light{};
        for (uint32_t c = 0; c < 3; c++) {
          light.col[c] = recordByte(r, c) / 255.0f;
          light.colc[c] = recordByte(r, 4 + c) / 255.0f;
        }
        // A point light has 16-bit coordinates at bytes 8, 10 and 12 and its attenuation factors
        // in bytes 3, 7 and 14. Any other light has a signed 8-bit direction at bytes 8 to 10.
        if (pointLit && recordByte(r, 3) != 0) {
          for (uint32_t c = 0; c < 3; c++) light.posDir[c] = recordS16(r, 8 + 2 * c);
          light.kc = recordByte(r, 3);
          light.kl = recordByte(r, 7);
          light.kq = recordByte(r, 14);
        } else {
          for (uint32_t c = 0; c < 3; c++) light.posDir[c] = static_cast<int8_t>(recordByte(r, 8 + c));
        }
        w.lights.push_back(light);
      }
      state->markChanged(AttributeLights);
      lightsDirty = false;
    }
    lightIndex = static_cast<uint16_t>(lightBase);
    lightCount = static_cast<uint8_t>(lightSetSize);
  } else {
    lightIndex = 0;
    lightCount = 0;
  }
  if ((g & kGeometryFog) != 0) {
    if (fogDirty) {
      fogEntry = static_cast<uint32_t>(w.fogs.size());
      w.fogs.push_back({fogMultiplier, fogOffset});
      fogDirty = false;
    }
    // Stored one higher than the table entry, so that 0 can mean no fog.
    fogIndex = static_cast<uint16_t>(fogEntry + 1);
  } else {
    fogIndex = 0;
  }
  const bool texGen = (g & kGeometryLighting) != 0 && (g & kGeometryTexGen) != 0;
  if (texGen) {
    if (lookAtDirty) {
      lookAtEntry = static_cast<uint32_t>(w.lookAts.size());
      RSPLookAt entry;
      std::memcpy(entry.x, lookAt[0], sizeof(entry.x));
      std::memcpy(entry.y, lookAt[1], sizeof(entry.y));
      w.lookAts.push_back(entry);
      lookAtDirty = false;
    }
    // Bit 0 marks generation as on, bit 1 copies geometry mode bit 19, and the look-at entry
    // starts at bit 2. Entry 3 with bit 19 set gives 1 + 2 + 12 = 15.
    texGenWord = static_cast<uint16_t>(1u | ((g >> 18) & 2u) | (lookAtEntry << 2));
  } else {
    texGenWord = 0;
  }

  const uint32_t base = static_cast<uint32_t>(w.worldIndices.size());
  const Viewport& vp = viewport();
  const Matrix& m = combinedMatrix;
  for (uint32_t v = first; v < end; v++) {
    const uint8_t* slot = vertices[v];
    const int16_t pos[3] = {recordS16(slot, 0), recordS16(slot, 2), recordS16(slot, 4)};
    w.positions.insert(w.positions.end(), pos, pos + 3);
    for (uint32_t c = 0; c < 4; c++) w.colors.push_back(recordByte(slot, 12 + c));
    w.viewProjIndices.push_back(projectionIndex);
    w.worldIndices.push_back(modelViewIndex);
    w.fogIndices.push_back(fogIndex);
    w.lightIndices.push_back(lightIndex);
    w.lightCounts.push_back(lightCount);
    w.lookAtIndices.push_back(texGenWord);
    // The slot now refers to the new entry. No triangle uses that entry yet, so modifyVertex may
    // change it in place.
    vertexIndex[v] = base + (v - first);
    vertexUsed.reset(v);
    if (zeroVelocities) w.velocities.insert(w.velocities.end(), 3, int16_t{0});

    const float x = pos[0], y = pos[1], z = pos[2];
    float clip[4];
    // The position is a row vector with w = 1, so the translation is row 3 of the matrix.
    for (int c = 0; c < 4; c++) clip[c] = x * m.m[0][c] + y * m.m[1][c] + z * m.m[2][c] + m.m[3][c];
    w.clipPositions.insert(w.clipPositions.end(), clip, clip + 4);
    const float cw = clip[3];
    // A clip w of zero yields infinities or NaN here. They are stored as they are, and addTriangle
    // leaves such corners out of its bounds.
    w.screenPositions.push_back(clip[0] / cw * vp.scale[0] + vp.translate[0]);
    w.screenPositions.push_back(-clip[1] / cw * vp.scale[1] + vp.translate[1]);
    w.screenPositions.push_back(clip[2] / cw * vp.scale[2] + vp.translate[2]);
    w.screenPositions.push_back(0.0f);

    if (texGen) {
      // With texture generation the raw scales are stored in place of coordinates; a nonzero
      // lookAtIndices entry tells the two apart.
      w.texcoords.push_back(static_cast<float>(textureScaleS));
      w.texcoords.push_back(static_cast<float>(textureScaleT));
    } else {
      constexpr float kScale = 1.0f / 2097152.0f;  // 0.16 scale times s10.5 coordinate
      // The divisor is 2^21: 16 fraction bits of the scale and 5 of the coordinate. Scale 0x8000
      // and s = 64 (2 texels) give 1.0.
      w.texcoords.push_back(static_cast<float>(textureScaleS) * recordS16(slot, 8) * kScale);
      w.texcoords.push_back(static_cast<float>(recordS16(slot, 10)) * textureScaleT * kScale);
    }
  }
}

// Changes one attribute of a recorded vertex. If a triangle already uses the entry, it is first
// copied to the end of every stream and the slot moved to the copy, so triangles already added
// keep the old values.
void RSP::modifyVertex(uint16_t slot, uint16_t where, uint32_t value) {
  if (slot >= 256) return;
  Workload& w = state->workload();
  uint32_t p = vertexIndex[slot];
  if (p >= w.worldIndices.size()) return;  // not recorded in this frame
  if (vertexUsed.test(slot)) {
    auto repeat = [p](auto& stream, size_t width) {
      for (size_t k = 0; k < width; k++) stream.push_back(stream[p * width + k]);
    };
    repeat(w.positions, 3);
    repeat(w.velocities, 3);
    repeat(w.texcoords, 2);
    repeat(w.colors, 4);
    repeat(w.viewProjIndices, 1);
    repeat(w.worldIndices, 1);
    repeat(w.fogIndices, 1);
    repeat(w.lightIndices, 1);
    repeat(w.lightCounts, 1);
    repeat(w.lookAtIndices, 1);
    repeat(w.clipPositions, 4);
    repeat(w.screenPositions, 4);
    p = static_cast<uint32_t>(w.worldIndices.size() - 1);
    vertexIndex[slot] = p;
    vertexUsed.reset(slot);
  }
  switch (where) {
    // Fog and lighting are switched off for this vertex, so the colour given here stands as
    // written.
    case 16:
      w.colors[p * 4 + 0] = static_cast<uint8_t>(value >> 24);
      w.colors[p * 4 + 1] = static_cast<uint8_t>(value >> 16);
      w.colors[p * 4 + 2] = static_cast<uint8_t>(value >> 8);
      w.colors[p * 4 + 3] = static_cast<uint8_t>(value);
      w.fogIndices[p] = 0;
      w.lightIndices[p] = 0;
      w.lightCounts[p] = 0;
      break;
    // Two signed 10.5 coordinates: 0x00400020 gives 2.0 and 1.0. Clearing the look-at word makes
    // them count as plain coordinates, not generation scales.
    case 20:
      w.texcoords[p * 2 + 0] = static_cast<int16_t>(value >> 16) / 32.0f;
      w.texcoords[p * 2 + 1] = static_cast<int16_t>(value & 0xffff) / 32.0f;
      w.lookAtIndices[p] = 0;
      break;
    // modifyPositions holds pairs of a key and the raw value. The key is 2p for x and y and 2p + 1
    // for z. Here 0x014000F0 means x = 80 and y = 60 in 10.2.
    case 24:
      w.modifyPositions.push_back(2 * p);
      w.modifyPositions.push_back(value);
      w.screenPositions[p * 4 + 0] = static_cast<int16_t>(value >> 16) / 4.0f;
      w.screenPositions[p * 4 + 1] = static_cast<int16_t>(value & 0xffff) / 4.0f;
      break;
    case 28:
      w.modifyPositions.push_back(2 * p + 1);
      w.modifyPositions.push_back(value);
      w.screenPositions[p * 4 + 2] = static_cast<float>(value) / 65536.0f;
      break;
    default:
      break;
  }
}

// Adds one triangle to the pending draw call, starting a new call first if state has changed. The
// corners are vertex slots, or stream indices when workloadIndices is set.
void RSP::addTriangle(uint32_t a, uint32_t b, uint32_t c, bool workloadIndices) {
  const uint32_t g = geometryMode();
  if ((g & cullBothBits) == cullBothBits) return;
  Workload& w = state->workload();
  uint32_t slots[3] = {a, b, c};
  // Swapping two corners reverses the winding, so front culling can use the same facing test as
  // back culling.
  if ((g & cullBothBits) == cullFrontBits) std::swap(slots[0], slots[2]);
  uint32_t idx[3];
  // All corners are resolved before any state is touched, so a bad one drops the triangle whole.
  for (int i = 0; i < 3; i++) {
    if (!workloadIndices && slots[i] >= 256) return;
    idx[i] = workloadIndices ? slots[i] : vertexIndex[slots[i]];
    if (idx[i] >= w.worldIndices.size()) return;  // not recorded in this frame
  }
  state->rdp->updateFramebufferPair();
  const uint32_t type = projectionType();
  if (!w.currentFramebufferPair().isCurrentProjection(projectionIndex, type)) {
    state->closeDrawCall();
    addProjection(static_cast<uint8_t>(type));
  }
  DrawCallState& call = state->pendingDrawCall;
  // Texture settings are compared only when a triangle arrives, so a change undone before the next
  // triangle does not split the draw call.
  if (call.textureOn != textureOn || call.textureTile != textureTile || call.textureLevels != textureLevels) {
    call.textureOn = textureOn;
    call.textureTile = textureTile;
    call.textureLevels = textureLevels;
    state->markChanged(AttributeTexture);
  }
  // Must precede the additions below, which belong to the new call if the old one is closed.
  if (state->closeDrawCallIfChanged()) state->applyChanges();
  DrawCallState& pending = state->pendingDrawCall;
  if (!workloadIndices) {
    // Marks the entries as drawn, which makes a later modifyVertex copy them.
    for (uint32_t s : slots) vertexUsed.set(s);
  }
  for (uint32_t i : idx) {
    if (2 * size_t{i} + 1 < w.texcoords.size()) {
      state->rdp->extendTexcoordBounds(w.texcoords[2 * i], w.texcoords[2 * i + 1]);
    }
    w.faceIndices.push_back(i);
    pending.minTransform = std::min(pending.minTransform, w.worldIndices[i]);
    pending.maxTransform = std::max(pending.maxTransform, w.worldIndices[i]);
  }
  const float* p0 = &w.screenPositions[idx[0] * 4];
  const float* p1 = &w.screenPositions[idx[1] * 4];
  const float* p2 = &w.screenPositions[idx[2] * 4];
  bool visible = true;
  if ((g & cullBothBits) != 0) {
    // Twice the signed area on screen. Corners (0,0), (0,10), (10,0) give 100 and count as
    // visible, as does an area of zero. A culled triangle is still recorded; it only leaves the
    // framebuffer bounds alone.
    visible = (p1[1] - p0[1]) * (p2[0] - p0[0]) - (p2[1] - p0[1]) * (p1[0] - p0[0]) >= 0.0f;
  }
  bool finite = true;
  for (const float* p : {p0, p1, p2}) finite = finite && boundable(p[0]) && boundable(p[1]);
  if (visible && finite) {
    const FixedRect& scissor = state->rdp->scissor();
    if (!scissor.isNull()) {
      FramebufferPair& pair = w.currentFramebufferPair();
      pair.bounds.merge(scissor);
      int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
      for (const float* p : {p0, p1, p2}) {
        // Bounds are in 10.2. The near edge truncates to a quarter pixel and the far edge rounds
        // up to a whole one: 10.3 gives 41 and 44. The limit in boundable() keeps these products
        // within 32 bits.
        left = std::min(left, static_cast<int32_t>(p[0] * 4.0f));
        top = std::min(top, static_cast<int32_t>(p[1] * 4.0f));
        right = std::max(right, static_cast<int32_t>(std::ceil(p[0]) * 4.0f));
        bottom = std::max(bottom, static_cast<int32_t>(std::ceil(p[1]) * 4.0f));
      }
      const FixedRect drawn = scissor.intersection(FixedRect(left, top, right, bottom));
      if (!drawn.isNull()) {
        pair.colorDrawn.merge(drawn);
        if ((otherModeStack[otherModeDepth].low & 0x20u) != 0) pair.depthDrawn.merge(drawn);
      }
    }
  }
  pending.triangleCount++;
}

// Records a marker as a triangle with three equal corners. Marking the attribute changed before
// and after keeps it apart from the ordinary triangles around it. The stream index is remembered
// because the slot may be reloaded before endVertexMarker.
void RSP::beginVertexMarker(uint8_t slot) {
  markerMode = 1;
  markerVertex = vertexIndex[slot];
  state->markChanged(AttributeExtended);
  addTriangle(slot, slot, slot, false);
  markerMode = 0;
  state->markChanged(AttributeExtended);
}

void RSP::endVertexMarker() {
  markerMode = 2;
  state->markChanged(AttributeExtended);
  // Passes the remembered stream index, not a slot, so the marker refers to the same entry as at
  // the start.
  addTriangle(markerVertex, markerVertex, markerVertex, true);
  markerMode = 0;
  state->markChanged(AttributeExtended);
}

static bool forcedBranches(const State& state, bool own) {
  const EnhancementConfiguration* config = state.external.enhancementConfiguration;
  return own || (config != nullptr && config->forceBranch != 0);
}

// Jumps to another display list when the vertex is nearer than the given depth. A forced branch
// skips the depth test, but a slot out of range still does nothing.
void RSP::branchZ(uint32_t address, uint16_t slot, uint32_t depth, const uint32_t*& command) {
  if (slot >= 256) return;
  if (!forcedBranches(*state, forceBranch)) {
    const uint32_t i = vertexIndex[slot];
    const Workload& w = state->workload();
    if (i >= w.worldIndices.size()) return;
    const float z = w.screenPositions[i * 4 + 2];
    // Depth is 16.16 and screen z is scaled by 1024. With z = 0.5, depth 0x02010000 (513)
    // branches, while 0x02000000 (512) does not. The negated comparison also makes a NaN z not
    // branch.
    if (!(static_cast<float>(depth) * (1.0f / 65536.0f) > z * 1024.0f)) return;
  }
  state->jumpTo(command, fromSegmented(address));
}

// As branchZ, but compares the integer value with the vertex's clip-space w, unscaled. Equality
// does not branch.
void RSP::branchW(uint32_t address, uint16_t slot, uint32_t wValue, const uint32_t*& command) {
  if (slot >= 256) return;
  if (!forcedBranches(*state, forceBranch)) {
    const uint32_t i = vertexIndex[slot];
    const Workload& w = state->workload();
    if (i >= w.worldIndices.size()) return;
    if (!(static_cast<float>(wValue) > w.clipPositions[i * 4 + 3])) return;
  }
  state->jumpTo(command, fromSegmented(address));
}

}  // namespace Vexel
