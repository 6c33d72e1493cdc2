#pragma once
// The renderer's model of the rasteriser. This holds what the raw RDP list walker needs: the
// RDP-list command table, the command lengths and the carry of a command cut at a buffer end.
#include <array>
#include <cstdint>
#include <vector>

#include "renderer/shaders/display_records.h"
#include "renderer/shaders/fixed_rect.h"

namespace Vexel {

class State;
struct GBI;
struct TMEMRange;

class RDP {
 public:
  explicit RDP(State* state);

  void reset();
  // Binds the Interpreter's RDP-list table (once, at set-up).
  void bindRDPListTable();
  // Both alignment records and the scissor origins back to their defaults (at every frame flush).
  void resetAlignment();

  // Image addresses: with extended addressing a KSEG0 address loses bit 31, else the low 24 bits.
  uint32_t convertAddress(uint32_t address) const;
  void setColorImage(uint8_t format, uint8_t size, uint16_t width, uint32_t address);
  void setDepthImage(uint32_t address);
  void setTextureImage(uint8_t format, uint8_t size, uint16_t width, uint32_t address);
  void setTile(uint8_t tile, uint8_t format, uint8_t size, uint16_t line, uint16_t tmemAddress, uint8_t palette,
               uint8_t cmt, uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts);
  void setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
  void setTileHash(uint8_t tile, uint64_t hash);
  void clearTileHash(uint8_t tile);
  void setCombine(uint32_t first, uint32_t second);
  void setOtherMode(uint32_t high, uint32_t low);
  void setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t color);
  void setEnvColor(uint32_t color);
  void setFogColor(uint32_t color);
  void setFillColor(uint32_t color);
  void setBlendColor(uint32_t color);
  void setPrimDepth(uint16_t z, uint16_t dz);
  void setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5);
  void setKeyR(uint8_t center, uint8_t scale, uint16_t width);
  void setKeyGB(uint8_t centerG, uint8_t scaleG, uint16_t widthG, uint8_t centerB, uint8_t scaleB);
  // Scissor in 10.2, aligned with scissorAlign (or the given record) and clamped to its bounds.
  void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
  void setScissorAligned(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                         const ExtendedAlignment& align);
  void setRectAlignment(const ExtendedAlignment& align) { rectAlign = align; }
  void setScissorAlignment(const ExtendedAlignment& align) { scissorAlign = align; }
  void setForceUpscale(uint32_t value);
  void setLinearFilterMode(uint32_t value);
  void setForceScaleLOD(uint32_t value);
  // x (10.2) moved by a fraction (1/1024 units) of the colour image width; origins >= 0x800 keep x.
  int32_t originAdjustedX(int32_t x, uint16_t origin) const;
  // Before every draw: a changed colour or depth image opens a new framebuffer pair.
  void updateFramebufferPair();

  // TMEM loads. The commands record the load into the Workload (and check what it reads against the
  // framebuffers being drawn); the run operations replay one with checkOnly false into tmem.
  void loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt);
  void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
  void loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
  void runLoadBlock(const TileDescriptor& tile, const TextureImage& image, bool checkOnly);
  void runLoadTile(const TileDescriptor& tile, const TextureImage& image, bool checkOnly);
  void runLoadTLUT(const TileDescriptor& tile, const TextureImage& image, bool checkOnly);
  // XXH3-64 of the RDRAM bytes a tile load of this region would read, then size, format, loadKind
  // and palette (little-endian); true when the texture cache knows the hash.
  bool lookupTextureHash(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t size,
                         uint8_t format, uint16_t loadKind, uint16_t palette, uint64_t* hash);
  // Flags the colour or depth image as read when RDRAM [start, end) overlaps what the pair drew.
  void checkImageRead(uint64_t start, uint64_t end);
  // A load of RDRAM [start, end) into TMEM words [tmemWord, + tmemWords) that reads a framebuffer
  // drawn on the GPU: records the TMEM range and, for tile and block loads whose region the
  // manager finds, queues a tile copy. Nothing unless "Copy with GPU" is on.
  void checkFramebufferLoad(uint32_t tmemWord, uint32_t tmemWords, uint32_t tmemMask, uint64_t start, uint64_t end,
                            uint32_t lineTexels, uint32_t rows, bool split, bool tileLoad);
  // Whether the texture image region a tile load of this tile would read comes from a framebuffer
  // drawn on the GPU with a usable region.
  bool lookupFramebufferTexture(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);

  // Rectangles, each a draw call of its own in a rectangle projection (10.2 corners, s10.5 texture
  // start, s5.10 steps).
  void drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy,
                bool flip, const ExtendedAlignment& align);
  void drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                   int16_t dsdx, int16_t dtdy, bool flip);
  void drawTexRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                          int16_t dsdx, int16_t dtdy, bool flip, const ExtendedAlignment& align);
  void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
  void fillRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& align);
  // Triangles of raw RDP lists in screen pixels: count x 3 vertices of (x, y, z, w) positions,
  // (s, t) texture coordinates and (r, g, b, a) colours.
  void drawTriangles(uint32_t count, const float* positions, const float* texcoords, const float* colors,
                     uint8_t tile, uint8_t level);
  // Grows the texture-coordinate bounds of the pending draw call's tiles.
  void extendTexcoordBounds(float s, float t);

  // The extended commands' stacks: push copies the current entry upwards (up to 16 deep), pop
  // drops it (down to 1) and signals the value changed.
  void pushCombine();
  void popCombine();
  void pushEnvColor();
  void popEnvColor();
  void pushPrimColor();
  void popPrimColor();
  void pushBlendColor();
  void popBlendColor();
  void pushFogColor();
  void popFogColor();
  void pushFillColor();
  void popFillColor();
  void pushScissor();
  void popScissor();

  // The current entry of each stack (entry depth - 1).
  const FixedRect& scissor() const { return scissorStack[scissorDepth - 1]; }
  uint8_t scissorMode() const { return scissorModeStack[scissorDepth - 1]; }
  uint64_t combine() const {
    const Combine& c = combineStack[combineDepth - 1];
    return uint64_t{c.first} | (uint64_t{c.second} << 32);
  }
  uint64_t otherMode() const { return uint64_t{otherModeLow} | (uint64_t{otherModeHigh} << 32); }

  struct ColorImage {
    uint32_t address;
    uint8_t format;
    uint8_t size;
    uint16_t width;
  };
  struct Combine {
    uint32_t first;
    uint32_t second;
  };

  std::array<uint8_t, 4096> tmem{};
  TextureImage textureImage{};
  std::array<TileDescriptor, 8> tiles{};
  std::array<uint64_t, 8> tileHashes{};  // texture hash bound to a tile (0 = none)
  ColorImage colorImage{};
  bool colorImageChanged = false;
  uint32_t depthImage = 0;
  bool depthImageChanged = false;
  ExtendedAlignment rectAlign;
  ExtendedAlignment scissorAlign;
  uint16_t scissorOriginLeft = 0x800;
  uint16_t scissorOriginRight = 0x800;
  uint32_t extensionFlags = 0;
  std::array<LoadOperation, 512> loadTable{};
  GBI* rdpListGBI = nullptr;
  // Length of each 6-bit RDP opcode in 64-bit words.
  std::array<uint8_t, 256> commandLengths{};
  State* state;
  uint32_t otherModeLow = 0;
  uint32_t otherModeHigh = 0;
  std::array<Combine, 16> combineStack{};
  float envColorStack[16][4] = {};
  float primColorStack[16][4] = {};
  float primLodStack[16][4] = {};    // lod fraction, min level, 0, 0
  float primDepthStack[16][4] = {};  // z, dz, 0, 0
  float blendColorStack[16][4] = {};
  float fogColorStack[16][4] = {};
  std::array<uint32_t, 16> fillColorStack{};
  std::array<FixedRect, 16> scissorStack{};
  std::array<uint8_t, 16> scissorModeStack{};
  int32_t combineDepth = 1;
  int32_t envColorDepth = 1;
  int32_t primColorDepth = 1;
  int32_t primDepthDepth = 1;
  int32_t blendColorDepth = 1;
  int32_t fogColorDepth = 1;
  int32_t fillColorDepth = 1;
  int32_t scissorDepth = 1;
  int32_t convert[6] = {};
  float keyCenter[4] = {};
  float keyScale[4] = {};
  // A raw RDP command cut at the end of the previous buffer.
  uint32_t carryFilled = 0;
  uint32_t carryMissing = 0;
  alignas(8) uint8_t carryBuffer[256] = {};
  // Working storage of the raw RDP triangle decoder: the words of the triangle commands being
  // decoded, back to back, and three entries per triangle of positions (x, y, z, w), colours
  // (r, g, b, a) and texture coordinates (s, t). The lists grow and never shrink.
  std::vector<uint32_t> pendingTriangles;
  std::vector<float> trianglePositions;
  std::vector<float> triangleColors;
  std::vector<float> triangleTexcoords;
  // The TMEM ranges a load from a framebuffer added, filled by the framebuffer manager.
  std::vector<TMEMRange*> tileCopyUsers;
  // The texture of the RDP primitive being recorded (texture rectangle or raw triangle). The draw
  // call takes its texture from the RSP's; a primitive with its own is recorded with it in place.
  struct PrimitiveTexture {
    bool active = false;
    uint8_t tile = 0;
    uint8_t levels = 0;
  } primitiveTexture;
  // closeDrawCallIfChanged and applyChanges with primitiveTexture in force.
  void applyPrimitiveChanges();
};

}  // namespace Vexel
