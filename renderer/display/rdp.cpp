/*
 * Keeps the current drawing registers of the RDP: images, tiles, colours, modes, scissor and
 * flags. Most setters decode their arguments, store them and mark the matching group as changed in
 * the state; the colour and depth image setters instead raise their own flags, and only when the
 * image differs. Registers with a stack are written at depth - 1, so each depth must be at least
 * 1, which reset establishes. A push duplicates the top entry and marks nothing, as the current
 * value stays the same, while a pop that uncovers an older entry marks its group.
 */
#include "renderer/display/rdp.h"

#include <algorithm>
#include <cstring>

#include "renderer/display/interpreter.h"
#include "renderer/display/state.h"

namespace Vexel {

RDP::RDP(State* state_) : state(state_) {
  // Lengths are indexed by opcode; every opcode not set below counts as one word.
  commandLengths.fill(1);
  commandLengths[0x24] = 2;  // texture rectangles
  commandLengths[0x25] = 2;
  // Edge-walker triangles: 4 words of edges, 8 of shade, 8 of texture and 2 of depth coefficients.
  for (uint32_t opcode = 0x08; opcode <= 0x0F; ++opcode) {
    // Bit 2 of the opcode adds shade, bit 1 texture and bit 0 depth: 0x08 gives 4, 0x0C gives 12
    // and 0x0F gives 4 + 8 + 8 + 2 = 22.
    commandLengths[opcode] = static_cast<uint8_t>(4 + ((opcode & 4) ? 8 : 0) + ((opcode & 2) ? 8 : 0) +
                                                  ((opcode & 1) ? 2 : 0));
  }
}

namespace {

// Takes the bytes from the highest down, so 0xFF800000 becomes 1.0, 0.502, 0, 0.
void unpackColor(uint32_t color, float out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<float>((color >> (24 - 8 * i)) & 0xff) / 255.0f;
}

// The upper bound is tested last, so it wins if the bounds are crossed.
int32_t clampTo(int32_t value, int32_t low, int32_t high) {
  if (value < low) value = low;
  if (value > high) value = high;
  return value;
}

// Copies the current entry of a stack into the next one.
template <typename Copy>
void push(int32_t& depth, Copy copy) {
  // Depth counts the entries in use. With 16 in use the push is dropped and the top stays as it
  // is.
  if (depth > 15) return;
  copy(depth - 1, depth);
  ++depth;
}

// The bottom entry can't be popped, which keeps depth - 1 a valid index. The result tells the
// caller whether the current value may have changed.
bool pop(int32_t& depth) {
  if (depth < 2) return false;
  --depth;
  return true;
}

}  // namespace

// With every depth back at 1 only entry 0 needs clearing, since a push overwrites a higher entry
// before it is read. Images, tiles, tile hashes and extension flags are left alone, and nothing is
// marked as changed.
void RDP::reset() {
  combineDepth = envColorDepth = primColorDepth = primDepthDepth = 1;
  blendColorDepth = fogColorDepth = fillColorDepth = scissorDepth = 1;
  combineStack[0] = {0, 0};
  otherModeLow = 0;
  otherModeHigh = 0;
  std::memset(envColorStack[0], 0, sizeof envColorStack[0]);
  std::memset(primColorStack[0], 0, sizeof primColorStack[0]);
  std::memset(primLodStack[0], 0, sizeof primLodStack[0]);
  std::memset(primDepthStack[0], 0, sizeof primDepthStack[0]);
  std::memset(blendColorStack[0], 0, sizeof blendColorStack[0]);
  std::memset(fogColorStack[0], 0, sizeof fogColorStack[0]);
  fillColorStack[0] = 0;
  std::memset(convert, 0, sizeof convert);
  std::memset(keyCenter, 0, sizeof keyCenter);
  std::memset(keyScale, 0, sizeof keyScale);
  // Coordinates are in quarter pixels, so this opens the scissor to 2048 by 2048 pixels.
  scissorStack[0] = FixedRect(0, 0, 8192, 8192);
  scissorModeStack[0] = 0;
  carryFilled = 0;
  carryMissing = 0;
  resetAlignment();
}

void RDP::resetAlignment() {
  rectAlign = ExtendedAlignment{};
  scissorAlign = ExtendedAlignment{};
  // Any origin from 0x800 up means none: originAdjustedX then returns the coordinate unchanged.
  scissorOriginLeft = 0x800;
  scissorOriginRight = 0x800;
}

// Extended addresses lose only their top bit, others keep their low 24 bits: 0x81000000 becomes
// 0x01000000 with extended addressing and 0 without it.
uint32_t RDP::convertAddress(uint32_t address) const {
  if (state != nullptr && state->extendedAddressing != 0 && (address & 0x80000000u) != 0) {
    return address - 0x80000000u;
  }
  return address & 0xffffffu;
}

void RDP::setColorImage(uint8_t format, uint8_t size, uint16_t width, uint32_t address) {
  address = convertAddress(address);
  // The comparison uses the converted address, so two spellings of one location don't count as a
  // change.
  if (colorImage.address == address && colorImage.format == format && colorImage.size == size &&
      colorImage.width == width) {
    return;
  }
  colorImage = {address, format, size, width};
  // Only raised here: switching to another image and back still leaves it set.
  colorImageChanged = true;
}

void RDP::setDepthImage(uint32_t address) {
  address = convertAddress(address);
  if (depthImage == address) return;
  depthImage = address;
  depthImageChanged = true;
}

void RDP::setTextureImage(uint8_t format, uint8_t size, uint16_t width, uint32_t address) {
  textureImage.address = convertAddress(address);
  textureImage.format = format;
  textureImage.size = size;
  textureImage.width = width;
  state->markChanged(AttributeTexture);
}

// The t arguments come before the s arguments in each pair. All are uint8_t, so the compiler won't
// notice a swap.
void RDP::setTile(uint8_t tile, uint8_t format, uint8_t size, uint16_t line, uint16_t tmemAddress, uint8_t palette,
                  uint8_t cmt, uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts) {
  // The index wraps to the eight tiles: 9 selects tile 1.
  TileDescriptor& t = tiles[tile & 7];
  t.fmt = format;
  t.siz = size;
  t.line = line;
  t.tmem = tmemAddress;
  t.palette = palette;
  t.cms = cms;
  t.cmt = cmt;
  t.masks = masks;
  t.maskt = maskt;
  t.shifts = shifts;
  t.shiftt = shiftt;
  state->markChanged(AttributeTexture);
}

void RDP::setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
  TileDescriptor& t = tiles[tile & 7];
  t.uls = uls;
  t.ult = ult;
  t.lrs = lrs;
  t.lrt = lrt;
  state->markChanged(AttributeTexture);
}

void RDP::setTileHash(uint8_t tile, uint64_t hash) {
  tileHashes[tile & 7] = hash;
  state->markChanged(AttributeTexture);
}

// Zero stands for a tile without a hash.
void RDP::clearTileHash(uint8_t tile) { setTileHash(tile, 0); }

void RDP::setCombine(uint32_t first, uint32_t second) {
  combineStack[combineDepth - 1] = {first, second};
  state->markChanged(AttributeCombine);
}

// The high word comes first. This register has no stack, so a new value replaces the old one for
// good.
void RDP::setOtherMode(uint32_t high, uint32_t low) {
  otherModeHigh = high;
  otherModeLow = low;
  state->markChanged(AttributeOtherMode);
}

void RDP::setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t color) {
  unpackColor(color, primColorStack[primColorDepth - 1]);
  // The level values share the depth of the primitive colour. A fraction of 128 gives 0.5, and 255
  // gives 0.996, never quite 1.
  primLodStack[primColorDepth - 1][0] = static_cast<float>(lodFraction) / 256.0f;
  primLodStack[primColorDepth - 1][1] = static_cast<float>(minLevel) / 32.0f;
  state->markChanged(AttributePrimColor);
}

void RDP::setEnvColor(uint32_t color) {
  unpackColor(color, envColorStack[envColorDepth - 1]);
  state->markChanged(AttributeEnvColor);
}

void RDP::setFogColor(uint32_t color) {
  unpackColor(color, fogColorStack[fogColorDepth - 1]);
  state->markChanged(AttributeFogColor);
}

void RDP::setFillColor(uint32_t color) {
  // Kept as the raw word, unlike the other colours, which are unpacked to floats.
  fillColorStack[fillColorDepth - 1] = color;
  state->markChanged(AttributeFillColor);
}

void RDP::setBlendColor(uint32_t color) {
  unpackColor(color, blendColorStack[blendColorDepth - 1]);
  state->markChanged(AttributeBlendColor);
}

void RDP::setPrimDepth(uint16_t z, uint16_t dz) {
  float* top = primDepthStack[primDepthDepth - 1];
  // The top bit of z is ignored, so 0x7fff and 0xffff both give 1.0; dz uses all 16 bits.
  top[0] = static_cast<float>(z & 0x7fff) * (1.0f / 32767.0f);
  top[1] = static_cast<float>(dz) * (1.0f / 65535.0f);
  state->markChanged(PrimDepth);
}

void RDP::setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5) {
  convert[0] = k0;
  convert[1] = k1;
  convert[2] = k2;
  convert[3] = k3;
  convert[4] = k4;
  convert[5] = k5;
  state->markChanged(Convert);
}

// Red fills channel 0 and setKeyGB fills channels 1 and 2. The unnamed width arguments are not
// stored.
void RDP::setKeyR(uint8_t center, uint8_t scale, uint16_t) {
  keyCenter[0] = static_cast<float>(center) / 255.0f;
  keyScale[0] = static_cast<float>(scale) / 255.0f;
  state->markChanged(Key);
}

void RDP::setKeyGB(uint8_t centerG, uint8_t scaleG, uint16_t, uint8_t centerB, uint8_t scaleB) {
  keyCenter[1] = static_cast<float>(centerG) / 255.0f;
  keyScale[1] = static_cast<float>(scaleG) / 255.0f;
  keyCenter[2] = static_cast<float>(centerB) / 255.0f;
  keyScale[2] = static_cast<float>(scaleB) / 255.0f;
  state->markChanged(Key);
}

// The origin is a fraction of the colour image's width in 1024ths, and the factor 4 turns pixels
// into quarter pixels: width 320 and origin 512 shift x by 640, or 160 pixels. The width is read
// now, so the colour image must be set before the scissor.
int32_t RDP::originAdjustedX(int32_t x, uint16_t origin) const {
  if (origin >= 0x800) return x;
  const int64_t shift = int64_t{colorImage.width} * origin * 4 / 1024;
  return static_cast<int32_t>(x + shift);
}

void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
  setScissorAligned(mode, ulx, uly, lrx, lry, scissorAlign);
}

void RDP::setScissorAligned(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                            const ExtendedAlignment& a) {
  // The offset is added first, then the origin shift, and the bounds clamp the final position.
  // Vertical edges have no origin.
  const int32_t left = clampTo(originAdjustedX(ulx + a.leftOffset, a.leftOrigin), a.leftBound, a.rightBound);
  const int32_t top = clampTo(uly + a.topOffset, a.topBound, a.bottomBound);
  const int32_t right = clampTo(originAdjustedX(lrx + a.rightOffset, a.rightOrigin), a.leftBound, a.rightBound);
  const int32_t bottom = clampTo(lry + a.bottomOffset, a.topBound, a.bottomBound);
  scissorStack[scissorDepth - 1] = FixedRect(left, top, right, bottom);
  scissorModeStack[scissorDepth - 1] = mode;
  scissorOriginLeft = a.leftOrigin;
  scissorOriginRight = a.rightOrigin;
  state->markChanged(AttributeScissor);
}

void RDP::setForceUpscale(uint32_t value) {
  // Bit 0; any nonzero value sets it, and the other flags survive.
  extensionFlags = (extensionFlags & ~1u) | (value != 0 ? 1u : 0u);
  state->markChanged(ExtendedFlags);
}

void RDP::setLinearFilterMode(uint32_t value) {
  // Bits 1 and 2 hold the low two bits of the value: 2 is stored as 4.
  extensionFlags = (extensionFlags & ~6u) | ((value & 3u) << 1);
  state->markChanged(ExtendedFlags);
}

void RDP::setForceScaleLOD(uint32_t value) {
  extensionFlags = (extensionFlags & ~8u) | (value != 0 ? 8u : 0u);
  state->markChanged(ExtendedFlags);
}

// The image setters only raise flags and don't call this, so the caller decides when the state
// acts on them.
void RDP::updateFramebufferPair() { state->openFramebufferPairIfChanged(); }

void RDP::pushCombine() {
  push(combineDepth, [&](int from, int to) { combineStack[to] = combineStack[from]; });
}
void RDP::popCombine() {
  if (pop(combineDepth)) state->markChanged(AttributeCombine);
}
void RDP::pushEnvColor() {
  push(envColorDepth, [&](int from, int to) { std::memcpy(envColorStack[to], envColorStack[from], 16); });
}
void RDP::popEnvColor() {
  if (pop(envColorDepth)) state->markChanged(AttributeEnvColor);
}
void RDP::pushPrimColor() {
  // Colour and level values move together because they share one depth; 16 bytes are the four
  // floats of an entry.
  push(primColorDepth, [&](int from, int to) {
    std::memcpy(primColorStack[to], primColorStack[from], 16);
    std::memcpy(primLodStack[to], primLodStack[from], 16);
  });
}
void RDP::popPrimColor() {
  if (pop(primColorDepth)) state->markChanged(AttributePrimColor);
}
void RDP::pushBlendColor() {
  push(blendColorDepth, [&](int from, int to) { std::memcpy(blendColorStack[to], blendColorStack[from], 16); });
}
void RDP::popBlendColor() {
  if (pop(blendColorDepth)) state->markChanged(AttributeBlendColor);
}
void RDP::pushFogColor() {
  push(fogColorDepth, [&](int from, int to) { std::memcpy(fogColorStack[to], fogColorStack[from], 16); });
}
void RDP::popFogColor() {
  if (pop(fogColorDepth)) state->markChanged(AttributeFogColor);
}
void RDP::pushFillColor() {
  push(fillColorDepth, [&](int from, int to) { fillColorStack[to] = fillColorStack[from]; });
}
void RDP::popFillColor() {
  if (pop(fillColorDepth)) state->markChanged(AttributeFillColor);
}
void RDP::pushScissor() {
  push(scissorDepth, [&](int from, int to) {
    scissorStack[to] = scissorStack[from];
    scissorModeStack[to] = scissorModeStack[from];
  });
}
void RDP::popScissor() {
  if (pop(scissorDepth)) state->markChanged(AttributeScissor);
}

void RDP::bindRDPListTable() {
  // Without a state or an interpreter the pointer keeps its former value, so this has to run once
  // both are in place.
  if (state != nullptr && state->external.interpreter != nullptr) {
    rdpListGBI = &state->external.interpreter->gbiManager.getRDPListGBI();
  }
}

}  // namespace Vexel
