/*
 * Unpacks the 64-bit combine and other-mode values and answers questions about them for draw-call
 * recording. combinerCycleCodes splits a combine value into raw field codes, the slot decoders
 * turn those into the shared input enums, and combinerUsesTexture searches the decoded inputs for
 * texel codes. The remaining code measures a tile against texture memory, sizes a framebuffer from
 * its drawn rectangle and sorts blender modes into standard and special ones. Results depend on
 * the arguments alone, so nothing here needs a particular call order.
 */
#include "renderer/display/draw_call.h"

#include <algorithm>

namespace Vexel {

// Codes 0 to 5 are cast directly, which works only while the first six enum values keep the order
// of the field codes. Codes 8 to 15 of this four-bit field all select zero.
CombinerColorInput decodeColorSubAInput(uint32_t code) {
  if (code <= 5) return static_cast<CombinerColorInput>(code);
  if (code == 6) return C_ONE;
  if (code == 7) return C_NOISE;
  return C_ZERO;
}

// Differs from the a slot only at codes 6 and 7, so the two decoders cannot be swapped.
CombinerColorInput decodeColorSubBInput(uint32_t code) {
  if (code <= 5) return static_cast<CombinerColorInput>(code);
  if (code == 6) return C_KEY_CENTER;
  if (code == 7) return C_K4;
  return C_ZERO;
}

CombinerColorInput decodeColorMulInput(uint32_t code) {
  // Indexed by code - 6, so the order is that of the field codes: code 8 picks entry 2,
  // C_TEXEL0_ALPHA. Codes 16 to 31 fall through to zero.
  static constexpr CombinerColorInput kHigh[] = {C_KEY_SCALE,      C_COMBINED_ALPHA, C_TEXEL0_ALPHA, C_TEXEL1_ALPHA,
                                                 C_PRIMITIVE_ALPHA, C_SHADE_ALPHA,   C_ENV_ALPHA,    C_LOD_FRACTION,
                                                 C_PRIM_LOD_FRAC,  C_K5};
  if (code <= 5) return static_cast<CombinerColorInput>(code);
  if (code <= 15) return kHigh[code - 6];
  return C_ZERO;
}

CombinerColorInput decodeColorAddInput(uint32_t code) {
  if (code <= 5) return static_cast<CombinerColorInput>(code);
  if (code == 6) return C_ONE;
  return C_ZERO;
}

CombinerAlphaInput decodeAlphaAddSubInput(uint32_t code) {
  if (code <= 5) return static_cast<CombinerAlphaInput>(code);
  if (code == 6) return A_ONE;
  return A_ZERO;
}

CombinerAlphaInput decodeAlphaMulInput(uint32_t code) {
  // Tested before the cast because code 0 means the LOD fraction in this slot, whereas the add and
  // subtract slots read it as combined alpha.
  if (code == 0) return A_LOD_FRACTION;
  if (code <= 5) return static_cast<CombinerAlphaInput>(code);
  if (code == 6) return A_PRIM_LOD_FRAC;
  return A_ZERO;
}

// The a and c fields of the first cycle come from w0 and b and d from w1, but the second cycle
// takes alpha a and c from w1 as well. A nonzero cycle selects the second cycle.
CombinerCycleCodes combinerCycleCodes(uint64_t combine, uint32_t cycle) {
  const uint32_t w0 = static_cast<uint32_t>(combine);
  const uint32_t w1 = static_cast<uint32_t>(combine >> 32);
  CombinerCycleCodes c{};
  if (cycle == 0) {
    c.colorA = (w0 >> 20) & 0xf;
    c.colorC = (w0 >> 15) & 0x1f;
    c.alphaA = (w0 >> 12) & 0x7;
    c.alphaC = (w0 >> 9) & 0x7;
    c.colorB = (w1 >> 28) & 0xf;
    c.colorD = (w1 >> 15) & 0x7;
    c.alphaB = (w1 >> 12) & 0x7;
    c.alphaD = (w1 >> 9) & 0x7;
  } else {
    c.colorA = (w0 >> 5) & 0xf;
    c.colorC = w0 & 0x1f;
    c.colorB = (w1 >> 24) & 0xf;
    c.alphaA = (w1 >> 21) & 0x7;
    c.alphaC = (w1 >> 18) & 0x7;
    c.colorD = (w1 >> 6) & 0x7;
    c.alphaB = (w1 >> 3) & 0x7;
    c.alphaD = w1 & 0x7;
  }
  return c;
}

CombinerColorInput decodeColorInput(uint64_t combine, uint32_t slot, uint32_t cycle) {
  const CombinerCycleCodes c = combinerCycleCodes(combine, cycle);
  switch (slot) {
    case 0: return decodeColorSubAInput(c.colorA);
    case 1: return decodeColorSubBInput(c.colorB);
    case 2: return decodeColorMulInput(c.colorC);
    default: return decodeColorAddInput(c.colorD);
  }
}

CombinerAlphaInput decodeAlphaInput(uint64_t combine, uint32_t slot, uint32_t cycle) {
  const CombinerCycleCodes c = combinerCycleCodes(combine, cycle);
  switch (slot) {
    case 0: return decodeAlphaAddSubInput(c.alphaA);
    case 1: return decodeAlphaAddSubInput(c.alphaB);
    case 2: return decodeAlphaMulInput(c.alphaC);
    default: return decodeAlphaAddSubInput(c.alphaD);
  }
}

namespace {

// Whether cycle `cycle` of the combiner names the tile whose codes are (colour, colour alpha, alpha).
bool cycleNames(uint64_t combine, uint32_t cycle, CombinerColorInput color, CombinerColorInput colorAlpha,
                CombinerAlphaInput alpha) {
  // Decoded inputs are compared, not raw codes, because a code's meaning depends on its slot:
  // colour code 8 is TEXEL0 alpha in c but zero in a.
  const CombinerCycleCodes c = combinerCycleCodes(combine, cycle);
  const CombinerColorInput colors[4] = {decodeColorSubAInput(c.colorA), decodeColorSubBInput(c.colorB),
                                        decodeColorMulInput(c.colorC), decodeColorAddInput(c.colorD)};
  const CombinerAlphaInput alphas[4] = {decodeAlphaAddSubInput(c.alphaA), decodeAlphaAddSubInput(c.alphaB),
                                        decodeAlphaMulInput(c.alphaC), decodeAlphaAddSubInput(c.alphaD)};
  for (uint32_t slot = 0; slot < 4; ++slot) {
    if (colors[slot] == color || colors[slot] == colorAlpha || alphas[slot] == alpha) return true;
  }
  return false;
}

}  // namespace

bool combinerUsesTexture(uint64_t combine, uint64_t otherMode, uint32_t tile, bool oneCycleDistinct) {
  // The cycle type is 0 for one cycle, 1 for two cycles, 2 for copy and 3 for fill. Copy reads
  // tile 0 whatever the combiner says, and fill reads no texture.
  const uint32_t cycleType = static_cast<uint32_t>(otherMode >> 52) & 3;
  if (cycleType == 2) return tile == 0;
  if (cycleType == 3) return false;
  // Here both texel codes count as tile 0, so one-cycle mode never reports tile 1.
  if (cycleType == 0 && !oneCycleDistinct) {
    if (tile != 0) return false;
    return cycleNames(combine, 1, C_TEXEL0, C_TEXEL0_ALPHA, A_TEXEL0) ||
           cycleNames(combine, 1, C_TEXEL1, C_TEXEL1_ALPHA, A_TEXEL1);
  }
  // One cycle examines the second-cycle fields as its first cycle; two cycles examine both, and
  // in the second the TEXEL0 and TEXEL1 codes swap roles.
  const bool twoCycles = cycleType == 1;
  const bool namedAsTile0 = tile == 0;
  if (twoCycles) {
    if (namedAsTile0 ? cycleNames(combine, 0, C_TEXEL0, C_TEXEL0_ALPHA, A_TEXEL0)
                     : cycleNames(combine, 0, C_TEXEL1, C_TEXEL1_ALPHA, A_TEXEL1)) {
      return true;
    }
    return namedAsTile0 ? cycleNames(combine, 1, C_TEXEL1, C_TEXEL1_ALPHA, A_TEXEL1)
                        : cycleNames(combine, 1, C_TEXEL0, C_TEXEL0_ALPHA, A_TEXEL0);
  }
  // Reached only in one-cycle mode with oneCycleDistinct set, where TEXEL1 counts as tile 1.
  return namedAsTile0 ? cycleNames(combine, 1, C_TEXEL0, C_TEXEL0_ALPHA, A_TEXEL0)
                      : cycleNames(combine, 1, C_TEXEL1, C_TEXEL1_ALPHA, A_TEXEL1);
}

bool tileExceedsTMEM(const TileDescriptor& tile, uint32_t width, uint32_t height) {
  const uint32_t siz = tile.siz & 3;
  const bool rgba32 = tile.fmt == 0 && siz == 3;
  const int64_t limit = rgba32 ? 2048 : 4096;
  const int64_t reach = int64_t{tile.line} * 8 * (int64_t{height} - 1) + ((int64_t{width} << std::min<uint32_t>(siz, 2)) >> 1);
  return limit < reach;
}

void framebufferDrawnSize(const FixedRect& drawn, uint32_t imageWidth, uint32_t& width, uint32_t& height) {
  if (drawn.isEmpty()) {
    width = 0;
    height = 0;
    return;
  }
  // Clamped before the cast, since a negative edge would turn into a huge unsigned height.
  height = static_cast<uint32_t>(std::max(0, drawn.bottom(true)));
  width = imageWidth;
  if (height < 2) width = std::min<uint32_t>(imageWidth, static_cast<uint32_t>(std::max(0, drawn.right(true))));
}

BlenderInfo::BlenderInfo(uint64_t otherMode) {
  const uint32_t low = static_cast<uint32_t>(otherMode);
  const uint32_t cycleType = static_cast<uint32_t>(otherMode >> 52) & 3;
  // Bit 14 forces blending. Without it the last cycle is not examined, which leaves one cycle in
  // two-cycle mode and none in one-cycle mode; copy and fill examine none either way.
  if (low & (1u << 14)) {
    cycleCount = cycleType == 1 ? 2 : (cycleType == 0 ? 1 : 0);
  } else {
    cycleCount = cycleType == 1 ? 1 : 0;
  }
  uint32_t p[2], a[2], m[2], b[2];
  for (uint32_t c = 0; c < 2; ++c) {
    p[c] = (low >> (c == 0 ? 30 : 28)) & 3;
    a[c] = (low >> (c == 0 ? 26 : 24)) & 3;
    m[c] = (low >> (c == 0 ? 22 : 20)) & 3;
    b[c] = (low >> (c == 0 ? 18 : 16)) & 3;
  }
  for (uint32_t c = 0; c < cycleCount; ++c) {
    Cycle& cycle = cycles[c];
    // The blend is p * a + m * b. Code 3 in a or b is a zero weight, and with b code 0, meaning 1
    // - a, equal p and m add up to p itself.
    cycle.singleTerm = a[c] == 3 || b[c] == 3 || (p[c] == m[c] && b[c] == 0);
    cycle.customWeight = !cycle.singleTerm && b[c] != 0;
    cycle.readsMemory = p[c] == 1 || m[c] == 1;
  }
  standard = true;
  fastPathMode = 0;
  const bool two = cycleCount == 2;
  // Unexamined cycles keep their false defaults, so a mode with no examined cycles leaves as
  // standard. In two-cycle mode a first cycle that mixes in memory colour is not standard even
  // with ordinary weights.
  if (cycles[0].customWeight && cycles[0].readsMemory) {
    standard = false;
    if (!two) return;
  } else if (two && ((cycles[0].readsMemory && !cycles[0].singleTerm) ||
                     (cycles[1].customWeight && cycles[1].readsMemory))) {
    standard = false;
  } else {
    return;
  }
  // Mode 1 must be tested first, because each combination it accepts also meets the looser test
  // for mode 2, which ignores a and allows other p codes in the first cycle.
  if (p[0] == 0 && a[0] == 0 && m[0] == 1 && b[0] == 0 && p[1] == 0 && a[1] == 0 && m[1] == 1 && b[1] == 0) {
    fastPathMode = 1;
  } else if (p[0] != 1 && m[0] == 1 && b[0] == 0 && p[1] == 0 && m[1] == 1 && b[1] == 0) {
    fastPathMode = 2;
  }
}

}  // namespace Vexel
