// How the commands' effects are cut into draw calls, projections and framebuffer pairs.
#include <algorithm>
#include <climits>
#include <cstring>

#include "renderer/display/interpreter.h"
#include "renderer/display/rdp.h"
#include "renderer/display/rsp.h"
#include "renderer/display/state.h"

namespace Vexel {

namespace {

constexpr uint32_t bit(DrawAttribute attribute) { return 1u << attribute; }

void copyColor(float (&to)[4], const float (&from)[4]) { std::memcpy(to, from, sizeof(to)); }

// Coordinate scale of a tile shift: 0 -> 1, 1..10 -> 2^-shift, 11..15 -> 32, 16, 8, 4, 2.
float shiftScale(uint32_t shift) {
  if (shift == 0) return 1.0f;
  if (shift <= 10) return 1.0f / static_cast<float>(1u << shift);
  // Shift 11 gives 1 << 5 = 32 and shift 15 gives 2; the cap keeps larger values at 2.
  return static_cast<float>(1u << (16 - std::min<uint32_t>(shift, 15)));
}

// Texels an axis can address: the clamp extent when it clamps, the mask extent, the smaller one.
uint16_t axisExtent(uint32_t cm, uint32_t mask, uint32_t ul, uint32_t lr) {
  // An axis without a mask has nothing to wrap at, so it clamps even when the clamp bit is clear.
  const bool clamps = (cm & 2) != 0 || mask == 0;
  // Tile corners are in quarter texels and inclusive: ul 0 and lr 124 give (124 + 4) / 4 = 32
  // texels. The floor of 1 covers a lower right corner that lies before the upper left.
  const int32_t clampExtent = clamps ? std::max<int32_t>(1, (static_cast<int32_t>(lr) - static_cast<int32_t>(ul) + 4) / 4)
                                     : 0xffff;
  const int32_t maskExtent = mask != 0 ? static_cast<int32_t>(1u << std::min<uint32_t>(mask, 15)) : 0xffff;
  return static_cast<uint16_t>(std::min({clampExtent, maskExtent, 0xffff}));
}

// Sampler mode of an axis: 0 wrap, 1 mirror, 2 clamp.
uint32_t samplerMode(uint32_t cm, uint32_t mask) {
  // Clamp wins over mirror, so cm 3 gives 2.
  const uint32_t mode = cm | (mask == 0 ? 2u : 0u);
  return (mode & 2) ? 2 : (mode & 1);
}

// A clamping axis with a mask can use the host sampler only when its span is the mask's.
bool wrapCompatible(uint32_t cm, uint32_t mask, uint32_t ul, uint32_t lr) {
  if (!((cm & 2) != 0 && mask != 0)) return true;
  // With ul 0 and lr 124 the span is 31 + 1 - 0 = 32, which suits mask 5 but not mask 6. Signed
  // 64-bit arithmetic lets reversed corners give a negative span that matches no mask.
  const int64_t span = static_cast<int64_t>(lr / 4) + 1 - static_cast<int64_t>(ul / 4);
  return span == (int64_t{1} << std::min<uint32_t>(mask, 15));
}

}  // namespace

// The result says that attributes changed, not that a call was stored: it is true even if the
// pending call had no triangles. The mask stays set until applyChanges clears it.
bool State::closeDrawCallIfChanged() {
  if (changeMask == 0) return false;
  closeDrawCall();
  return true;
}

// Files the pending call under the last projection of the current framebuffer pair, so both must
// exist once there are triangles. Without triangles it does nothing, which lets the other methods
// call it freely before they change shared state.
void State::closeDrawCall() {
  DrawCallState& pending = pendingDrawCall;
  if (pending.triangleCount == 0) return;
  Workload& w = workload();
  // These come from the RSP at closing time and not through applyChanges, so changing them does
  // not by itself need a bit in the mask.
  pending.cullBothBits = rsp->cullBothBits;
  pending.shadeSmoothBits = rsp->smoothShadingBit;
  pending.noNearClipping = rsp->noNearClipping;
  // The mask holds what changed since this call's attributes were applied, that is, what ended the
  // call and not what began it.
  pending.changedAttributes = changeMask;
  pending.uid = w.drawCallCounter++;

  FramebufferPair& pair = w.currentFramebufferPair();
  pair.addDrawCall(DrawCall(pending));
  // Fetched after addDrawCall, since the group below takes drawCallCount - 1 as the index of the
  // call just added.
  Projection& projection = pair.projections[pair.projectionCount - 1];

  if (drawCallGroup.object != nullptr) {
    // The first call stored since the group began fixes its position; later ones only raise the
    // count.
    if (drawCallGroup.count == 0) {
      drawCallGroup.pairIndex = w.framebufferPairCount - 1;
      drawCallGroup.projectionIndex = pair.projectionCount - 1;
      drawCallGroup.firstDrawCall = projection.drawCallCount - 1;
    }
    drawCallGroup.count += 1;
  }

  if (recordLights) {
    const GBI* gbi = external.interpreter != nullptr ? external.interpreter->currentGBI : nullptr;
    const bool pointLighting = gbi != nullptr && gbi->pointLighting != 0 && (rsp->geometryMode() & 0x00400000u) != 0;
    // At most seven slots go through the conditional add. The call after the loop passes count
    // itself, one past the last of those slots, and is made even when the loop had none.
    const uint32_t count = std::min<uint32_t>(rsp->numLights, 7);
    for (uint32_t slot = 0; slot < count; ++slot) {
      projection.lightAccumulator.addRSPLightIfNeeded(*rsp, slot, pointLighting);
    }
    projection.lightAccumulator.addRSPLight(*rsp, count);
  }

  // Mode 1 turns face index counting on and mode 2 turns it off, and a call carrying either mode
  // adds nothing itself. While counting is on, another call of 10 triangles adds 30.
  if (pending.vertexMarkerMode == 1) {
    faceIndexMode = 1;
  } else if (pending.vertexMarkerMode == 2) {
    faceIndexMode = 0;
  } else if (faceIndexMode) {
    w.faceIndexCount += 3 * pending.triangleCount;
  }

  // An empty range: the minimum starts at the top and the maximum at the bottom, so the first
  // transform index can replace both. Attributes are deliberately left as they are, because
  // applyChanges rewrites only those whose bit is set and the next call inherits the rest.
  pending.minTransform = 0xffff;
  pending.maxTransform = 0;
  pending.triangleCount = 0;
  pending.texrectDsdx = 0;
  pending.texrectDtdy = 0;
  pending.loadIndex = 0;
  pending.loadCount = 0;
}

// Copies the flagged RDP and RSP state into the pending call. It must run after the previous call
// is closed, or triangles already collected would take on the new state.
void State::applyChanges() {
  DrawCallState& pending = pendingDrawCall;
  const RDP& r = *rdp;
  const uint32_t mask = changeMask;
  RDPParams& params = pending.rdpParams;

  if (mask & bit(AttributeScissor)) {
    pending.scissor = r.scissor();
    pending.scissorMode = r.scissorMode();
    pending.scissorLeftOrigin = r.scissorOriginLeft;
    pending.scissorRightOrigin = r.scissorOriginRight;
  }
  if (mask & bit(AttributeCombine)) pending.combine = r.combine();
  if (mask & bit(AttributeOtherMode)) pending.otherMode = r.otherMode();
  if (mask & bit(AttributeGeometryMode)) pending.geometryMode = rsp->geometryMode();
  if (mask & bit(AttributePrimColor)) {
    // The top of each stack is at depth - 1, so a depth must never be 0 here. The primitive LOD
    // values share the depth of the primitive colour stack.
    copyColor(params.primColor, r.primColorStack[r.primColorDepth - 1]);
    params.primLOD[0] = r.primLodStack[r.primColorDepth - 1][0];
    params.primLOD[1] = r.primLodStack[r.primColorDepth - 1][1];
  }
  if (mask & bit(AttributeEnvColor)) copyColor(params.envColor, r.envColorStack[r.envColorDepth - 1]);
  if (mask & bit(AttributeFogColor)) copyColor(params.fogColor, r.fogColorStack[r.fogColorDepth - 1]);
  if (mask & bit(AttributeFillColor)) pending.fillColor = r.fillColorStack[r.fillColorDepth - 1];
  if (mask & bit(AttributeBlendColor)) copyColor(params.blendColor, r.blendColorStack[r.blendColorDepth - 1]);
  if (mask & bit(PrimDepth)) {
    params.primDepth[0] = r.primDepthStack[r.primDepthDepth - 1][0];
    params.primDepth[1] = r.primDepthStack[r.primDepthDepth - 1][1];
  }
  if (mask & bit(Convert)) std::memcpy(params.convertK, r.convert, sizeof(params.convertK));
  if (mask & bit(Key)) {
    std::memcpy(params.keyCenter, r.keyCenter, sizeof(params.keyCenter));
    std::memcpy(params.keyScale, r.keyScale, sizeof(params.keyScale));
  }
  // Combine and other mode count as texture changes too, because they decide how many tiles the
  // call reads.
  if (mask & (bit(AttributeTexture) | bit(AttributeCombine) | bit(AttributeOtherMode))) {
    pending.textureOn = rsp->textureOn;
    pending.textureTile = rsp->textureTile;
    pending.textureLevels = rsp->textureLevels;
    evaluateTiles();
  }
  if (mask & bit(AttributeLights)) recordLights = rsp->lightCount > 0 ? 1 : 0;
  if (mask & bit(ObjectRenderMode)) pending.objectRenderMode = rsp->objectRenderMode;
  if (mask & bit(AttributeExtended)) {
    pending.vertexMarkerMode = rsp->markerMode;
    pending.vertexMarker = rsp->markerVertex;
  }
  if (mask & bit(ExtendedFlags)) pending.extendedFlags = r.extensionFlags;
  // Clears bits that have no branch above as well, such as FramebufferPairChange, whose purpose is
  // to force a new call.
  changeMask = 0;
}

// Appends one entry per tile to rdpTiles and drawCallTiles, which stay the same length so that one
// tileIndex serves both. Running again before the call closes appends a fresh range and moves
// tileIndex to it.
void State::evaluateTiles() {
  DrawCallState& pending = pendingDrawCall;
  Workload& w = workload();
  const RDP& r = *rdp;
  const uint64_t combine = r.combine();
  const uint64_t otherMode = r.otherMode();

  uint32_t count = 0;
  // With texture LOD enabled the level count decides, whatever the combiner names. Otherwise a use
  // of tile 1 gives two entries even if tile 0 is not read, since an entry's position is its
  // offset from textureTile.
  if (r.otherModeHigh & (1u << 16)) {
    count = rsp->textureLevels;
  } else if (combinerUsesTexture(combine, otherMode, 1, false)) {
    count = 2;
  } else if (combinerUsesTexture(combine, otherMode, 0, false)) {
    count = 1;
  }
  pending.tileIndex = static_cast<uint32_t>(w.rdpTiles.size());
  pending.tileCount = count;
  w.rdpTiles.resize(pending.tileIndex + count, RDPTile{});
  w.drawCallTiles.resize(pending.tileIndex + count, DrawCallTile{});

  const bool copyWithGPU = external.emulatorConfiguration != nullptr && external.emulatorConfiguration->copyWithGPU;
  // The palette mode as the other-mode bits hold it: 0x8000 RGBA16, 0xC000 IA16, 0 none.
  const uint32_t tlutMode = r.otherModeHigh & 0xC000u;
  for (uint32_t o = 0; o < count; ++o) {
    // Wraps round the eight descriptors: with textureTile 7, offset 1 is tile 0.
    const uint32_t t = (pending.textureTile + o) & 7;
    const TileDescriptor& desc = r.tiles[t];
    DrawCallTile& tile = w.drawCallTiles[pending.tileIndex + o];
    RDPTile& gpu = w.rdpTiles[pending.tileIndex + o];
    tile = DrawCallTile{};
    gpu = RDPTile{};
    // A tile with no line stride cannot be sampled. Its entry is kept and marked invalid so that
    // later tiles hold their offsets.
    if (desc.line == 0) {
      tile.valid = 0;
      continue;
    }
    tile.valid = 1;
    // Assigns only the descriptor part of the entry; the other fields are filled in below.
    static_cast<TileDescriptor&>(tile) = desc;
    tile.tlutMode = tlutMode;
    // An empty coordinate range, with minimum above maximum, until real coordinates widen it.
    tile.minS = tile.minT = INT32_MAX;
    tile.maxS = tile.maxT = INT32_MIN;
    const uint32_t siz = desc.siz & 3;
    const bool rgba32 = desc.fmt == 0 && siz == 3;
    tile.rowTexels = (uint32_t{desc.line} << (4 - siz)) << (rgba32 ? 1 : 0);
    tile.width = axisExtent(desc.cms, desc.masks, desc.uls, desc.lrs);
    tile.height = axisExtent(desc.cmt, desc.maskt, desc.ult, desc.lrt);
    tile.exceedsTMEM = tileExceedsTMEM(desc, tile.width, tile.height) ? 1 : 0;

    gpu.fmt = desc.fmt;
    gpu.siz = desc.siz;
    // Line and tmem both count 64-bit words, so times 8 turns them into bytes.
    gpu.stride = uint32_t{desc.line} * 8;
    gpu.address = uint32_t{desc.tmem} * 8;
    gpu.palette = desc.palette;
    // A size in texels, so mask 5 becomes 32, while 0 is kept for an axis without a mask.
    gpu.masks = desc.masks != 0 ? 1u << std::min<uint32_t>(desc.masks, 15) : 0;
    gpu.maskt = desc.maskt != 0 ? 1u << std::min<uint32_t>(desc.maskt, 15) : 0;
    gpu.shifts = shiftScale(desc.shifts);
    gpu.shiftt = shiftScale(desc.shiftt);
    gpu.uls = desc.uls;
    gpu.ult = desc.ult;
    gpu.cms = desc.cms | (desc.masks == 0 ? 2u : 0u);
    gpu.cmt = desc.cmt | (desc.maskt == 0 ? 2u : 0u);
    if (pending.textureOn) {
      gpu.lrs = desc.lrs;
      gpu.lrt = desc.lrt;
    } else {
      // With texturing off the lower right corner collapses onto the upper left and both axes
      // clamp, which leaves a single texel to address.
      gpu.lrs = desc.uls;
      gpu.lrt = desc.ult;
      gpu.cms |= 2;
      gpu.cmt |= 2;
    }

    const FramebufferMatch match = framebufferManager().findMatchingFramebuffer(desc.tmem, tile.rowTexels, desc.siz,
                                                                                desc.fmt);
    tile.framebufferFound = match.drawnThisFrame ? 1 : 0;
    bool skipSampler = false;
    // A width of 0 counts as no match. The tile then uses the hash of its texture memory contents,
    // as it also does when GPU copies are turned off.
    if (copyWithGPU && match.width != 0) {
      tile.fromFramebuffer = 1;
      tile.textureHash = match.tileCopyId;
      tile.tileCopyWidth = static_cast<uint16_t>(match.width);
      tile.tileCopyHeight = static_cast<uint16_t>(match.height);
      tile.sourceSiz = match.siz;
      tile.sourceFormat = match.fmt;
      // An active palette forces reinterpretation even if the match did not ask for it, and that
      // in turn rules out the host sampler.
      tile.reinterpret = (match.reinterpret || tlutMode != 0) ? 1 : 0;
      if (tile.reinterpret) {
        gpu.nativeSampler = 0;
        skipSampler = true;
      }
    } else {
      tile.fromFramebuffer = 0;
      tile.textureHash = r.tileHashes[t];
    }
    if (!skipSampler) {
      if (wrapCompatible(desc.cms, desc.masks, desc.uls, desc.lrs) &&
          wrapCompatible(desc.cmt, desc.maskt, desc.ult, desc.lrt)) {
        // Packs the two axis modes into 1 to 9: wrap on S with clamp on T gives 1 + 0 + 2 = 3. The
        // value 0 is reserved for tiles that the host sampler cannot address.
        gpu.nativeSampler = 1 + 3 * samplerMode(desc.cms, desc.masks) + samplerMode(desc.cmt, desc.maskt);
      } else {
        gpu.nativeSampler = 0;
      }
    }
  }

  // The loads issued since the previous draw call; the end of the load stream's upload range
  // keeps how many loads were already handed to a draw call.
  uint64_t& assigned = w.uploadRanges[StreamLoadOperations].end;
  const uint64_t total = w.loadOperations.size();
  const uint32_t oldCount = pending.loadCount;
  // Adds to the count, so loads seen by an earlier evaluation of the same pending call are kept.
  // With 4 assigned of 7, the call gets index 4 and count 3; if two more follow before it closes,
  // index is 7 - 3 = 4 and count 5. The minimum stops the unsigned subtraction from wrapping.
  pending.loadCount += static_cast<uint32_t>(total - std::min(assigned, total));
  pending.loadIndex = static_cast<uint32_t>(assigned) - oldCount;
  assigned = total;
}

// Appends to what the pair already holds and then empties the queues, so an operation is handed to
// one pair only.
void State::movePendingOperations(FramebufferPair& pair) {
  pair.operationsBefore.insert(pair.operationsBefore.end(), pendingOperations.begin(), pendingOperations.end());
  pair.discardAddresses.insert(pair.discardAddresses.end(), pendingDiscards.begin(), pendingDiscards.end());
  pendingOperations.clear();
  pendingDiscards.clear();
}

namespace {

// A framebuffer records a draw over its first `height` rows.
void recordDraw(FramebufferManagerInterface& manager, Framebuffer& fb, uint8_t kind, uint64_t stamp) {
  const uint32_t bytes = fb.height * fb.imageRowBytes(fb.width);
  // The hashed length only grows, so a smaller draw does not forget rows covered earlier. The
  // changed byte count below shrinks by what was drawn and stops at 0, with 64-bit arithmetic so
  // that it cannot wrap.
  fb.hashLength = std::max(fb.hashLength, bytes);
  fb.changedBytes = static_cast<int32_t>(std::max<int64_t>(0, int64_t{fb.changedBytes} - bytes));
  fb.format = kind;
  fb.drawOrder = stamp;
  manager.markOverlapping(fb, fb.addressStart, fb.addressStart + bytes);
}

}  // namespace

// Does nothing if the newest pair has already ended, which happens when a load overlap ended it
// before the next primitive arrives. It does not close the pending draw call, so callers must do
// that first while the pair is still current.
void State::endFramebufferPair(uint32_t reason) {
  Workload& w = workload();
  if (w.framebufferPairsEnded >= w.framebufferPairCount) return;
  const uint32_t index = w.framebufferPairCount - 1;
  FramebufferPair& pair = w.framebufferPairs[index];
  pair.endReason = reason;
  movePendingOperations(pair);
  FramebufferManagerInterface& manager = framebufferManager();

  uint32_t width = 0, height = 0;
  Framebuffer* color = nullptr;
  // With nothing drawn in colour there is no buffer to set up, and width and height stay 0.
  if (!pair.colorDrawn.isEmpty()) {
    framebufferDrawnSize(pair.colorDrawn, pair.colorWidth, width, height);
    color = &manager.setupFramebuffer(pair.colorAddress, pair.colorSiz, width, height);
    // The change flags must be read before clearChangeFlags resets them.
    pair.colorChanged = (color->widthChanged || color->sizChanged || color->overlapped) ? 1 : 0;
    color->clearChangeFlags();
    color->addDitherPatternCounts(pair.ditherCounts);
  }
  Framebuffer* depth = nullptr;
  uint32_t depthWidth = 0;
  if (pair.usesDepthCompare || pair.usesDepthUpdate) {
    uint32_t depthHeight = 0;
    framebufferDrawnSize(pair.depthDrawn, pair.colorWidth, depthWidth, depthHeight);
    // The depth buffer takes the colour image's width and drawn height. The width worked out from
    // the depth rectangle only tells, further down, whether any depth was drawn.
    depth = &manager.setupFramebuffer(pair.depthAddress, 2, pair.colorWidth, height);
    pair.depthChanged = (depth->widthChanged || depth->sizChanged || depth->overlapped) ? 1 : 0;
    depth->clearChangeFlags();
    if (index > 0) {
      FramebufferPair& previous = w.framebufferPairs[index - 1];
      // A previous pair that did nothing but fill rectangles in a 16-bit colour image at this
      // depth address was in effect clearing the depth buffer, so that earlier pair is the one
      // flagged.
      if (previous.onlyFillRectangles && previous.colorAddress == pair.depthAddress && previous.colorSiz == 2) {
        previous.flags |= 1;
      }
    }
  }
  pair.syncRequired = (pair.colorChanged || pair.depthChanged) ? 1 : 0;

  if (color != nullptr) {
    // Colour and depth share one stamp, as they were drawn together.
    const uint64_t stamp = manager.incrementCounter();
    recordDraw(manager, *color, pair.colorFormat, stamp);
    if (depth != nullptr && pair.usesDepthUpdate && depthWidth != 0) recordDraw(manager, *depth, 5, stamp);
  }

  pair.displayListAddress = displayListAddress;
  pair.displayListCount = displayListCount;
  // Raising both flags makes the next primitive open a new pair even if neither image address has
  // changed.
  rdp->colorImageChanged = true;
  rdp->depthImageChanged = true;
  w.framebufferPairsEnded += 1;
}

// Naming the current object again continues its group. Otherwise the pending call is closed before
// the switch, so that its triangles still count towards the old object. Only endDrawCallGroup
// stores a group, so it has to run before another object begins.
void State::beginDrawCallGroup(const void* object) {
  if (object == drawCallGroup.object) return;
  closeDrawCall();
  drawCallGroup.count = 0;
  drawCallGroup.object = object;
}

void State::endDrawCallGroup() {
  if (drawCallGroup.object == nullptr) return;
  // Closed while the object is still set, or the last call would be missing from the count. A
  // group that drew nothing is not stored.
  closeDrawCall();
  if (drawCallGroup.count != 0) {
    workload().drawCallGroups.push_back({drawCallGroup.pairIndex, drawCallGroup.projectionIndex,
                                         drawCallGroup.firstDrawCall, drawCallGroup.count, drawCallGroup.object});
  }
  drawCallGroup.object = nullptr;
}

// The pending call is closed into the old pair, that pair is ended, and only then is the new one
// added. If both images changed, colour gives the reason.
void State::openFramebufferPairIfChanged() {
  RDP& r = *rdp;
  if (!r.colorImageChanged && !r.depthImageChanged) return;
  closeDrawCall();
  endFramebufferPair(r.colorImageChanged ? EndColorImageChange : EndDepthImageChange);
  workload().addFramebufferPair(r.colorImage.address, r.colorImage.format, r.colorImage.size, r.colorImage.width,
                                r.depthImage);
  // Cleared after endFramebufferPair, which raises both flags itself; the other way round, each
  // primitive would open another pair.
  r.colorImageChanged = false;
  r.depthImageChanged = false;
  // Leaves the mask nonzero, so beginPrimitive goes on to apply state for the first call of the
  // new pair.
  markChanged(FramebufferPairChange);
}

void State::openProjectionIfChanged(uint32_t transformIndex, uint32_t type) {
  FramebufferPair& pair = workload().currentFramebufferPair();
  if (pair.isCurrentProjection(transformIndex, type)) return;
  // Must come before addProjection, because closeDrawCall files the call under the last
  // projection.
  closeDrawCall();
  pair.addProjection(transformIndex, type);
}

// Run before a primitive joins the pending call. The order goes from outermost to innermost: a new
// pair needs its own projection, and both must be settled before attributes are applied to a new
// call.
void State::beginPrimitive(uint32_t transformIndex, uint32_t type) {
  openFramebufferPairIfChanged();
  openProjectionIfChanged(transformIndex, type);
  if (closeDrawCallIfChanged()) applyChanges();
}

// Ends the open pair when a load from the byte range start to end, with end excluded, touches what
// the pair has drawn, so that the load can see those pixels.
void State::checkLoadOverlap(uint32_t start, uint32_t end) {
  Workload& w = workload();
  if (w.framebufferPairCount == 0 || w.framebufferPairsEnded >= w.framebufferPairCount) return;
  const FramebufferPair& pair = w.framebufferPairs[w.framebufferPairCount - 1];
  if (pair.colorDrawn.isEmpty()) return;
  // Bytes per row: a 16-bit image, size 2, of width 320 has (320 << 2) / 2 = 640. If drawing
  // starts at row 10, the compared range begins 6400 bytes into the image.
  const uint64_t rowBytes = (uint64_t{pair.colorWidth} << pair.colorSiz) / 2;
  const int64_t top = std::max(0, pair.colorDrawn.top(false));
  const int64_t bottom = std::max(0, pair.colorDrawn.bottom(true));
  const uint64_t colorStart = pair.colorAddress + static_cast<uint64_t>(top) * rowBytes;
  const uint64_t colorEnd = pair.colorAddress + static_cast<uint64_t>(bottom) * rowBytes;
  bool colorHit = start < colorEnd && colorStart < end;
  bool depthHit = false;
  // Depth is tested only if colour missed and the pair writes depth. Its pixels take two bytes
  // each, and the bottom is held at or below the top row so that the length cannot go negative.
  if (!colorHit && pair.usesDepthUpdate && !pair.depthDrawn.isEmpty()) {
    const uint64_t depthRow = uint64_t{pair.colorWidth} * 2;
    const int64_t dTop = std::max(0, pair.depthDrawn.top(false));
    const int64_t dBottom = std::max<int64_t>(dTop, pair.depthDrawn.bottom(true));
    const uint64_t depthStart = pair.depthAddress + static_cast<uint64_t>(dTop) * depthRow;
    const uint64_t depthEnd = depthStart + static_cast<uint64_t>(dBottom - dTop) * depthRow;
    depthHit = start < depthEnd && depthStart < end;
  }
  if (!colorHit && !depthHit) return;
  // The pending call belongs to the pair about to end, so it is stored first. The next primitive
  // then opens a new pair through the raised image flags.
  closeDrawCall();
  if (colorHit) {
    rdp->colorImageChanged = true;
    endFramebufferPair(EndColorLoadOverlap);
  } else {
    rdp->depthImageChanged = true;
    endFramebufferPair(EndDepthLoadOverlap);
  }
}

}  // namespace Vexel
