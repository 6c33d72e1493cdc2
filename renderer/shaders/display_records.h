#pragma once
// Plain records shared by the RSP and RDP models, the frame record (Workload) and the GPU: matrices,
// viewports, tile descriptors, load records and the fixed-layout records that shaders read.
#include <cstdint>
#include <cstring>

#include "renderer/shaders/fixed_rect.h"

namespace Vexel {

// 4x4 float matrix, row by row; a point p maps to p x M (row vectors).
struct Matrix {
  float m[4][4];

  static Matrix identity() {
    Matrix r{};
    r.m[0][0] = r.m[1][1] = r.m[2][2] = r.m[3][3] = 1.0f;
    return r;
  }
  bool operator==(const Matrix& other) const { return std::memcmp(m, other.m, sizeof(m)) == 0; }
};
static_assert(sizeof(Matrix) == 64);

struct Viewport {
  float scale[3];
  float translate[3];

  static Viewport defaultViewport() { return Viewport{{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}; }
};
static_assert(sizeof(Viewport) == 24);

// A group of matrices for frame interpolation; the settings are read by the frame pipeline only.
struct MatrixGroup {
  uint32_t id;
  uint8_t settings[10];

  static MatrixGroup defaultGroup() { return MatrixGroup{0xffffffffu, {1, 2, 2, 2, 2, 2, 0, 2, 1, 0}}; }
};

struct TextureImage {
  uint32_t address;
  uint8_t format;
  uint8_t size;  // 0 = 4-bit, 1 = 8-bit, 2 = 16-bit, 3 = 32-bit texels
  uint16_t width;
};

struct TileDescriptor {
  uint8_t fmt;
  uint8_t siz;
  uint16_t line;  // TMEM row stride in 64-bit words
  uint16_t tmem;  // TMEM address in 64-bit words
  uint8_t palette;
  uint8_t cms;
  uint8_t cmt;
  uint8_t masks;
  uint8_t maskt;
  uint8_t shifts;
  uint8_t shiftt;
  uint16_t uls;  // 10.2 fixed point
  uint16_t ult;
  uint16_t lrs;
  uint16_t lrt;  // a block load keeps its dxt here
};

// Alignment of rectangles, scissors and viewports set by the extended commands.
struct ExtendedAlignment {
  uint16_t leftOrigin = 0x800;
  uint16_t rightOrigin = 0x800;
  int32_t leftOffset = 0;
  int32_t topOffset = 0;
  int32_t rightOffset = 0;
  int32_t bottomOffset = 0;
  int32_t leftBound = INT32_MIN;
  int32_t topBound = INT32_MIN;
  int32_t rightBound = INT32_MAX;
  int32_t bottomBound = INT32_MAX;
};

// One TMEM load as recorded into the frame and replayed at the flush.
struct LoadOperation {
  uint32_t type;  // 0 tile, 1 block, 2 palette
  TileDescriptor tile;
  TextureImage textureImage;
  uint8_t tileIndex;
  uint16_t uls;
  uint16_t ult;
  uint16_t lrs;
  uint16_t lrt;  // dxt for a block load
};

// Per draw call: the RDP's colours and parameters, as the raster shaders read them.
struct RDPParams {
  float primColor[4];
  float primLOD[2];
  float primDepth[2];
  float envColor[4];
  float fogColor[4];
  float blendColor[4];
  float keyCenter[3];
  float keyScale[3];
  int32_t convertK[6];
};
static_assert(sizeof(RDPParams) == 128);

// Per draw-call tile: the sampling state the raster shaders read.
struct RDPTile {
  uint32_t fmt;
  uint32_t siz;
  uint32_t stride;   // bytes
  uint32_t address;  // TMEM bytes
  uint32_t palette;
  uint32_t masks;  // 1 << mask, 0 when the mask is 0
  uint32_t maskt;
  float shifts;  // coordinate scale of the shift
  float shiftt;
  float uls;  // raw 10.2 values
  float ult;
  float lrs;
  float lrt;
  uint32_t cms;
  uint32_t cmt;
  uint32_t nativeSampler;
};
static_assert(sizeof(RDPTile) == 64);

// Per draw-call tile, written by the frame pipeline from the texture cache.
struct GPUTile {
  float ulScale[2];
  float tcScale[2];
  int32_t texelShift[2];
  uint32_t texelMask[2];
  uint32_t textureIndex;
  float textureDimensions[3];
  uint32_t flags;
};
static_assert(sizeof(GPUTile) == 52);

struct RSPLight {
  float posDir[3];
  float col[3];
  float colc[3];
  uint32_t kc;
  uint32_t kl;
  uint32_t kq;
};
static_assert(sizeof(RSPLight) == 48);

struct RSPFog {
  float mul;
  float offset;
};

struct RSPLookAt {
  float x[3];
  float y[3];
};

// The shader key of a draw call: combiner words, other-mode words and the renderer's flags.
struct RenderParams {
  uint32_t ccL;
  uint32_t ccH;
  uint32_t omL;
  uint32_t omH;
  uint32_t flags;
};
static_assert(sizeof(RenderParams) == 20);

// Enhancement values of a draw call; the flush gives the defaults.
struct DrawCallMaterial {
  float rspLightDiffuseMix;
  float reserved0;
  float ignoreNormalFactor;
  float uvDetailScale;
  float reflectionFactor;
  float reflectionFresnelFactor;
  float roughnessFactor;
  float refractionFactor;
  float shadowCatcherFactor;
  float specularColor[3];
  float specularExponent;
  float solidAlphaMultiplier;
  float shadowAlphaMultiplier;
  float depthOrderBias;
  float depthDecalBias;
  float shadowRayBias;
  float selfLight[3];
  uint32_t lightGroupMaskBits;
  float diffuseColorMix[4];
  uint32_t reserved1;
};
static_assert(sizeof(DrawCallMaterial) == 108);

// The part of a framebuffer that a load covers (also the region of a tile-copy operation).
struct TileRegion {
  uint32_t address;
  uint8_t siz;
  uint8_t fmt;
  uint32_t left;
  uint32_t top;
  uint32_t right;  // exclusive
  uint32_t bottom;  // exclusive
  uint32_t lineWidth;
  uint32_t ditherPattern;
};

// GPU work on framebuffers; zero-filled before use, the fields after `type` by type.
struct FramebufferOperation {
  enum Type : uint32_t { WriteChanges = 1, CreateTileCopy = 2, ReinterpretTile = 3 };

  uint32_t type;
  struct WriteChangesData {
    uint32_t address;
    uint64_t pooledTextureId;
  };
  struct CreateTileCopyData {
    uint32_t address;
    uint64_t id;
    TileRegion region;
  };
  struct ReinterpretTileData {
    uint64_t sourceId;
    uint8_t sourceSiz;
    uint8_t sourceFormat;
    uint64_t destinationId;
    uint8_t destinationSiz;
    uint8_t destinationFormat;
    uint8_t fixULS;
    uint8_t flag;
    uint64_t offset;
    uint64_t step;
    uint64_t paletteHash;
    uint32_t tlutMode;
  };
  union {
    WriteChangesData writeChanges;
    CreateTileCopyData tileCopy;
    ReinterpretTileData reinterpretTile;
  };

  FramebufferOperation() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};

}  // namespace Vexel
