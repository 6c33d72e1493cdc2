/*
 * Fills and recycles the frame record, in which a Workload holds framebuffer pairs, a pair holds
 * projections and a projection holds draw calls. addFramebufferPair opens a pair, addProjection a
 * projection in it, and the pair's addDrawCall hands the call to the last projection while
 * updating the pair's totals. Lists inside pairs and projections keep old elements for reuse, so
 * readers must go by the separate counters, not by size(). reset() has to run before the record is
 * filled again. Pooled textures and the capture's byte buffer outlive it.
 */
#include "renderer/display/workload.h"

#include <algorithm>
#include <cstring>

#include "renderer/rhi/render_interface.h"

namespace Vexel {

// Defined here because the header only forward-declares the render types, and unique_ptr needs the
// complete type to destroy its object.
BufferPair::BufferPair() = default;
BufferPair::~BufferPair() = default;
BufferPair::BufferPair(BufferPair&&) noexcept = default;
BufferPair& BufferPair::operator=(BufferPair&&) noexcept = default;

OutputBuffer::OutputBuffer() = default;
OutputBuffer::~OutputBuffer() = default;
OutputBuffer::OutputBuffer(OutputBuffer&&) noexcept = default;
OutputBuffer& OutputBuffer::operator=(OutputBuffer&&) noexcept = default;

// ---- TexturePool (CPU bookkeeping) ----

TexturePool::TexturePool() = default;
TexturePool::~TexturePool() {
  // Masks first, then the values (reverse order of creation).
  for (auto& [id, entry] : entries) {
    entry.maskTexture.reset();
    entry.texture.reset();
  }
}
TexturePool::TexturePool(TexturePool&&) noexcept = default;
TexturePool& TexturePool::operator=(TexturePool&&) noexcept = default;

PooledTexture* TexturePool::find(uint64_t id) {
  // Map nodes do not move, so the returned pointer stays valid while other entries are added.
  auto it = entries.find(id);
  return it != entries.end() ? &it->second : nullptr;
}

// Keeps the textures for a later takeFree(); an unknown id is ignored.
void TexturePool::release(uint64_t id) {
  if (PooledTexture* entry = find(id)) entry->inUse = false;
}

void TexturePool::resetUsage() {
  for (auto& [id, entry] : entries) entry.inUse = false;
}

PooledTexture* TexturePool::takeFree(uint32_t kind, uint32_t width, uint32_t height) {
  // insert() stores rounded sizes, so the request is rounded before comparing: 320 x 237 becomes
  // 320 x 256. The map is walked by rising id, so the oldest free match is taken.
  const uint32_t w = roundedSize(width), h = roundedSize(height);
  for (auto& [id, entry] : entries) {
    if (!entry.inUse && entry.kind == kind && entry.width == w && entry.height == h) {
      entry.inUse = true;
      return &entry;
    }
  }
  return nullptr;
}

PooledTexture& TexturePool::insert(uint32_t kind, uint32_t width, uint32_t height) {
  // Ids start at 1 and are not reused, even after an entry is released.
  const uint64_t id = nextId++;
  PooledTexture& entry = entries[id];
  entry.id = id;
  entry.kind = kind;
  entry.width = roundedSize(width);
  entry.height = roundedSize(height);
  entry.inUse = true;
  return entry;
}

// ---- RDRAMCapture ----

void RDRAMCapture::add(uint32_t id, uint32_t address, const uint8_t* source, uint32_t length) {
  const uint32_t offset = used;
  const uint32_t oldUsed = used;
  used += length;
  if (bytes.size() < used) {
    // Grows to one and a half times the bytes needed: 1000 used plus 200 new gives 1800. The
    // 64-bit arithmetic keeps the tripled values from wrapping.
    bytes.resize(std::max<uint64_t>(used, (uint64_t{3} * oldUsed + uint64_t{3} * length) / 2), 0);
  }
  // A null source still takes up its range and gets an entry, but no bytes are written.
  if (length > 0 && source != nullptr) std::memcpy(bytes.data() + offset, source, length);
  // Stores an offset rather than a pointer, since a later resize may move the bytes.
  entries.push_back({id, address, offset, length});
}

const RDRAMCaptureEntry* RDRAMCapture::find(uint32_t id, uint32_t address) const {
  const RDRAMCaptureEntry* found = nullptr;
  for (const RDRAMCaptureEntry& entry : entries) {
    // No early exit: the last match in order of adding wins. With ids 3, 5 and 9 added in that
    // order at one address, a search for id 7 returns the entry of id 5.
    if (entry.id <= id && entry.address == address) found = &entry;
  }
  return found;
}

// ---- DrawCall, Projection ----

DrawCall DrawCall::zeroed() {
  DrawCall d;
  DrawCallState& s = d;
  s = DrawCallState{};
  // The defaults of these fields are not zero (0xffff and 2048), so they are cleared by hand.
  s.minTransform = 0;
  s.rectLeftOrigin = s.rectRightOrigin = s.scissorLeftOrigin = s.scissorRightOrigin = 0;
  return d;
}

namespace {

// Grows a list so that element `index` exists: capacity to twice the needed count, new elements
// made by `make`. Elements past the count keep old contents and are overwritten as it grows.
template <typename T, typename Make>
T& slotFor(std::vector<T>& list, uint32_t index, Make make) {
  const size_t needed = size_t{index} + 1;
  if (list.capacity() < needed) list.reserve(needed * 2);
  while (list.size() < needed) list.push_back(make());
  // The reference holds only until the list next grows, so callers assign through it at once.
  return list[index];
}

}  // namespace

void Projection::clear() {
  type = 0;
  transformIndex = 0;
  flags = 0;
  // Only the counts drop to 0; the draw calls and lights stay in their lists as slots to
  // overwrite.
  drawCallCount = 0;
  lightCount = 0;
  bounds.reset();
  lightAccumulator.clear();
}

void Projection::addDrawCall(const DrawCall& drawCall) {
  const uint32_t index = drawCallCount++;
  slotFor(drawCalls, index, DrawCall::zeroed) = drawCall;
  // An empty scissor leaves the bounds as they are, though the call itself is still stored.
  if (!drawCall.scissor.isEmpty()) bounds.merge(drawCall.scissor);
}

void Projection::addLight(const ProjectionLight& light) {
  const uint32_t index = lightCount++;
  slotFor(lights, index, [] { return ProjectionLight{}; }) = light;
}

// ---- FramebufferPair ----

void FramebufferPair::reset() {
  flags = 0;
  endReason = 0;
  displayListAddress = 0;
  displayListCount = 0;
  // The projections stay in the list with their storage; addProjection() clears each one as it is
  // handed out again.
  projectionCount = 0;
  drawCallCount = 0;
  usesDepthCompare = 0;
  usesDepthUpdate = 0;
  syncRequired = 0;
  // Starts at 1 and is only ever cleared by addDrawCall(), so a pair without draw calls still
  // reads as 1.
  onlyFillRectangles = 1;
  ditherCounts.fill(0);
  discardAddresses.clear();
  operationsBefore.clear();
  operationsAfter.clear();
  bounds.reset();
  colorDrawn.reset();
  depthDrawn.reset();
}

uint32_t FramebufferPair::addProjection(uint32_t transformIndex, uint32_t type) {
  const uint32_t index = projectionCount++;
  if (projections.size() < projectionCount) {
    // Growing can move the projections, so references to them do not survive this call; the index
    // returned does.
    if (projections.capacity() < projectionCount) projections.reserve(size_t{projectionCount} * 2);
    projections.resize(projectionCount);
  }
  Projection& projection = projections[index];
  projection.clear();
  projection.transformIndex = transformIndex;
  projection.type = type;
  return index;
}

void FramebufferPair::addDrawCall(const DrawCall& drawCall) {
  if (projectionCount == 0) addProjection(0, 0);
  Projection& projection = projections[projectionCount - 1];
  projection.addDrawCall(drawCall);
  const uint32_t low = static_cast<uint32_t>(drawCall.otherMode);
  const uint32_t high = static_cast<uint32_t>(drawCall.otherMode >> 32);
  // Sticky flags: one draw call with the bit set marks the pair until reset().
  usesDepthCompare |= (low >> 4) & 1;
  usesDepthUpdate |= (low >> 5) & 1;
  // One call that is not a rectangle in cycle type 3 clears the flag for the rest of the pair.
  if (!(projection.type == ProjectionRectangle && drawCall.cycleType() == 3)) onlyFillRectangles = 0;
  drawCallCount += 1;
  // Two bits give an index of 0 to 3, so the four counters add up to drawCallCount.
  ditherCounts[(high >> 6) & 3] += 1;
}

// False only when the pair's single draw call is in a rectangle projection and one of its examined
// cycles has selectors a = 3, m = 2, b = 1. For example, low word 0x0C844000 with cycle type 0 has
// bit 14 set, so one cycle is examined, and it matches.
bool FramebufferPair::checkMemoryAlphaBlending() const {
  if (drawCallCount != 1) return true;
  for (uint32_t p = 0; p < projectionCount; ++p) {
    const Projection& projection = projections[p];
    // The count must be tested, not the list, which may still hold draw calls from earlier use.
    if (projection.type != ProjectionRectangle || projection.drawCallCount == 0) continue;
    const DrawCall& first = projection.drawCalls[0];
    const uint32_t low = static_cast<uint32_t>(first.otherMode);
    const uint32_t cycleType = first.cycleType();
    uint32_t cycles = 0;
    if (low & (1u << 14)) {
      // Bit 14 adds one cycle to examine: cycle type 1 goes from one to two, type 0 from none to
      // one. Types 2 and 3 have none.
      cycles = cycleType == 1 ? 2 : (cycleType == 0 ? 1 : 0);
    } else {
      cycles = cycleType == 1 ? 1 : 0;
    }
    for (uint32_t c = 0; c < cycles; ++c) {
      const uint32_t a = (low >> (c == 0 ? 26 : 24)) & 3;
      const uint32_t m = (low >> (c == 0 ? 22 : 20)) & 3;
      const uint32_t b = (low >> (c == 0 ? 18 : 16)) & 3;
      if (a == 3 && m == 2 && b == 1) return false;
    }
  }
  return true;
}

// ---- Workload ----

Workload::Workload() { reset(); }
Workload::~Workload() = default;

void Workload::reset() {
  extendedScale = 1.0f;
  id = 0;
  gameFrameRate = 0;
  workloadId = 0;
  presentId = 0;
  paused = 0;
  faceIndexCount = 0;
  framebufferPairCount = 0;
  framebufferPairsEnded = 0;
  drawCallCounter = 0;
  for (WorkloadMessage& message : messages) std::string().swap(message.text);
  messages.clear();
  drawCallGroups.clear();
  sceneLights.clear();
  texturePool.resetUsage();
  rdramCapture.resetCountedList();
  transformGroupMap.clear();
  matrixAddressMap.clear();
  ungroupedTransforms.clear();
  // Keeps pair 0 with its nested storage and destroys the later pairs. One entry must exist
  // because currentFramebufferPair() uses entry 0 when the frame has no pair yet.
  framebufferPairs.resize(1);
  framebufferPairs[0].reset();
  clearDrawData();
  uploadRanges.fill(UploadRange{0, 0});
  for (int i = 0; i < 6; ++i) outputBuffers[i].state = 0;
}

void Workload::clearDrawData() {
  positions.clear();
  velocities.clear();
  texcoords.clear();
  colors.clear();
  viewProjIndices.clear();
  worldIndices.clear();
  fogIndices.clear();
  lightIndices.clear();
  lightCounts.clear();
  lookAtIndices.clear();
  faceIndices.clear();
  modifyPositions.clear();
  clipPositions.clear();
  screenPositions.clear();
  rdpParams.clear();
  materials.clear();
  renderParams.clear();
  viewTransforms.clear();
  projTransforms.clear();
  viewProjTransforms.clear();
  for (auto& output : transformOutputs) output.clear();
  worldTransforms.clear();
  previousWorlds.clear();
  inverseTransposeWorlds.clear();
  currentWorlds.clear();
  rdpTiles.clear();
  interpolatedRdpTiles.clear();
  gpuTiles.clear();
  drawCallTiles.clear();
  viewports.clear();
  transformFlags.clear();
  fogs.clear();
  lights.clear();
  lookAts.clear();
  loadOperations.clear();
  rdpPositions.clear();
  rdpTexcoords.clear();
  rdpColors.clear();
  matrixGroups.clear();
  worldGroupIndices.clear();
  viewProjGroupIndices.clear();
  worldSegmentedAddresses.clear();
  worldAddresses.clear();
  worldFirstVertices.clear();

  // Index 0 of the transform, viewport and group lists is always valid.
  viewTransforms.push_back(Matrix::identity());
  projTransforms.push_back(Matrix::identity());
  viewProjTransforms.push_back(Matrix::identity());
  worldTransforms.push_back(Matrix::identity());
  viewports.push_back(Viewport::defaultViewport());
  matrixGroups.push_back(MatrixGroup::defaultGroup());
  // Entry 0 of both index lists refers to the default group pushed just above.
  worldGroupIndices.push_back(0);
  viewProjGroupIndices.push_back(0);
  worldSegmentedAddresses.push_back(0);
  worldAddresses.push_back(0);
  worldFirstVertices.push_back(0);
  transformFlags.push_back(0);
}

bool Workload::addFramebufferPair(uint32_t colorAddress, uint8_t colorFormat, uint8_t colorSiz, uint16_t colorWidth,
                                  uint32_t depthAddress) {
  bool appended = false;
  if (framebufferPairCount > 0 && !framebufferPairs[framebufferPairCount - 1].isEmpty()) {
    framebufferPairCount += 1;
    if (framebufferPairs.size() < framebufferPairCount) framebufferPairs.resize(framebufferPairCount);
    appended = true;
  } else {
    // The last pair (or entry 0 of a frame without pairs) is still empty: it is reused, and
    // counts as the open pair even when it was ended before.
    framebufferPairCount = std::max<uint32_t>(framebufferPairCount, 1);
    // Keeps the reused pair out of the ended ones: with 2 pairs and 2 ended, the ended count falls
    // back to 1.
    framebufferPairsEnded = std::min(framebufferPairsEnded, framebufferPairCount - 1);
  }
  FramebufferPair& pair = framebufferPairs[framebufferPairCount - 1];
  // An empty pair may still hold projections without draw calls, which this drops. The image
  // fields are not touched by reset(), so they are set below.
  pair.reset();
  pair.colorAddress = colorAddress;
  pair.colorFormat = colorFormat;
  pair.colorSiz = colorSiz;
  pair.colorWidth = colorWidth;
  pair.depthAddress = depthAddress;
  return appended;
}

void Workload::computeUploadRanges() {
  // The order must match DrawStream, whose values index uploadRanges; a new stream has to be added
  // at the same place in both. Sizes are in elements, not bytes.
  const uint64_t counts[kUploadStreamCount] = {
      positions.size(),     velocities.size(),   texcoords.size(),     colors.size(),
      viewProjIndices.size(), worldIndices.size(), fogIndices.size(),  lightIndices.size(),
      lightCounts.size(),   lookAtIndices.size(), faceIndices.size(),  modifyPositions.size(),
      rdpParams.size(),     materials.size(),    renderParams.size(),  viewProjTransforms.size(),
      worldTransforms.size(), rdpTiles.size(),   gpuTiles.size(),      drawCallTiles.size(),
      viewports.size(),     fogs.size(),         lights.size(),        lookAts.size(),
      loadOperations.size(), rdpPositions.size(), rdpTexcoords.size(), rdpColors.size()};
  // Only the end moves. The begin stays where markUploaded() left it, so the range covers what was
  // added since: 300 positions marked, then 420 present, gives 300 to 420.
  for (uint32_t i = 0; i < kUploadStreamCount; ++i) uploadRanges[i].end = counts[i];
}

}  // namespace Vexel
