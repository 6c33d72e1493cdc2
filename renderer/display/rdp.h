#pragma once
// The renderer's model of the rasteriser. This holds what the raw RDP list walker needs: the
// RDP-list command table, the command lengths and the carry of a command cut at a buffer end.
#include <array>
#include <cstdint>
#include <vector>

#include "renderer/display/display_records.h"
#include "renderer/display/fixed_rect.h"

namespace Vexel {

class State;
struct GBI;

class RDP {
 public:
  explicit RDP(State* state);

  void reset();
  // Binds the Interpreter's RDP-list table (once, at set-up).
  void bindRDPListTable();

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
  // Working storage of the raw RDP triangle decoder and of loads from framebuffers.
  std::vector<float> triangleScratch[4];
  std::vector<void*> tileCopyUsers;
};

}  // namespace Vexel
