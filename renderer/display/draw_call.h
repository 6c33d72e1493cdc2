#pragma once
// Draw-call attributes and the decoders of the RDP combiner and blender that the recording, the
// flush and the debugger share.
#include <cstdint>

#include "renderer/shaders/display_records.h"

namespace Vexel {

// Bit numbers of State::changeMask: the attributes whose change closes the pending draw call.
enum DrawAttribute : uint32_t {
  AttributeZero = 0,
  AttributeUID = 1,
  AttributeTris = 2,
  AttributeScissor = 5,
  AttributeCombine = 7,
  AttributeTexture = 8,
  AttributeOtherMode = 9,
  AttributeGeometryMode = 11,
  AttributePrimColor = 12,
  AttributeEnvColor = 13,
  AttributeFogColor = 14,
  AttributeFillColor = 15,
  AttributeBlendColor = 16,
  AttributeLights = 18,
  FramebufferPairChange = 21,
  PrimDepth = 22,
  Convert = 23,
  Key = 24,
  ObjectRenderMode = 25,
  AttributeExtended = 26,
  ExtendedFlags = 27,
};
constexpr uint32_t kAllDrawAttributes = 0x0fffffffu;

enum CombinerColorInput : uint32_t {
  C_COMBINED = 0,
  C_TEXEL0,
  C_TEXEL1,
  C_PRIMITIVE,
  C_SHADE,
  C_ENVIRONMENT,
  C_KEY_CENTER,
  C_KEY_SCALE,
  C_COMBINED_ALPHA,
  C_TEXEL0_ALPHA,
  C_TEXEL1_ALPHA,
  C_PRIMITIVE_ALPHA,
  C_SHADE_ALPHA,
  C_ENV_ALPHA,
  C_LOD_FRACTION,
  C_PRIM_LOD_FRAC,
  C_NOISE,
  C_K4,
  C_K5,
  C_ONE,
  C_ZERO,
};

enum CombinerAlphaInput : uint32_t {
  A_COMBINED = 0,
  A_TEXEL0,
  A_TEXEL1,
  A_PRIMITIVE,
  A_SHADE,
  A_ENVIRONMENT,
  A_LOD_FRACTION,
  A_PRIM_LOD_FRAC,
  A_ONE,
  A_ZERO,
};

CombinerColorInput decodeColorSubAInput(uint32_t code);
CombinerColorInput decodeColorSubBInput(uint32_t code);
CombinerColorInput decodeColorMulInput(uint32_t code);
CombinerColorInput decodeColorAddInput(uint32_t code);
CombinerAlphaInput decodeAlphaAddSubInput(uint32_t code);
CombinerAlphaInput decodeAlphaMulInput(uint32_t code);

// The raw field codes of one combiner cycle of a 64-bit combine value (w0 low, w1 high).
struct CombinerCycleCodes {
  uint32_t colorA, colorB, colorC, colorD;
  uint32_t alphaA, alphaB, alphaC, alphaD;
};
CombinerCycleCodes combinerCycleCodes(uint64_t combine, uint32_t cycle);

// Colour input of slot 0 a, 1 b, 2 c, 3 d of a cycle, through the slot's decoder.
CombinerColorInput decodeColorInput(uint64_t combine, uint32_t slot, uint32_t cycle);
CombinerAlphaInput decodeAlphaInput(uint64_t combine, uint32_t slot, uint32_t cycle);

// Whether the combiner (under this other mode) reads texture tile 0 or 1.
bool combinerUsesTexture(uint64_t combine, uint64_t otherMode, uint32_t tile, bool oneCycleDistinct);

// Whether a tile addressing width x height texels can read past texture memory: 2,048 bytes for
// 32-bit RGBA (its texels are split over both halves), 4,096 otherwise.
bool tileExceedsTMEM(const TileDescriptor& tile, uint32_t width, uint32_t height);

// Width and height a drawn rectangle sets its framebuffer up with: the bottom edge, and the image
// width, or the right edge when that is smaller and only one row was drawn; 0, 0 when empty.
void framebufferDrawnSize(const FixedRect& drawn, uint32_t imageWidth, uint32_t& width, uint32_t& height);

// What a blender mode asks of a fixed-function blend.
struct BlenderInfo {
  struct Cycle {
    bool singleTerm = false;
    bool customWeight = false;
    bool readsMemory = false;
  };

  explicit BlenderInfo(uint64_t otherMode);

  Cycle cycles[2];
  uint32_t cycleCount = 0;  // cycles examined
  bool standard = true;
  uint32_t fastPathMode = 0;
};

}  // namespace Vexel
