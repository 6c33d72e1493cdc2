#pragma once
// The renderer's model of the geometry microcode's state between commands. This holds what the
// interpreter hands over when a microcode becomes current; the geometry state builds on it.
#include <array>
#include <bitset>
#include <cstdint>

#include "renderer/display/display_records.h"

namespace Vexel {

class State;
struct GBI;

class RSP {
 public:
  explicit RSP(State* state);

  // Start-of-task state; runs before the task's microcode is loaded.
  void reset();
  // Takes over the microcode's constants when its table becomes current.
  void setGBI(const GBI& gbi);

  // The current geometry mode (entries of the mode stacks are numbered from 1).
  uint32_t geometryMode() const { return geometryModeStack[geometryModeDepth]; }

  State* state;
  std::array<Matrix, 32> modelViewStack{};
  std::array<uint32_t, 32> modelViewSegmentedAddress{};
  std::array<uint32_t, 32> modelViewAddress{};
  int32_t modelViewDepth = 1;
  std::array<Matrix, 16> projectionViewStack{};
  std::array<Matrix, 16> projectionOnlyStack{};
  std::array<Matrix, 16> projectionStack{};
  std::array<Matrix, 16> inverseProjectionStack{};
  std::array<uint32_t, 16> projectionSegmentedAddress{};
  std::array<uint32_t, 16> projectionAddress{};
  int32_t projectionDepth = 1;
  uint16_t projectionIndex = 0;
  uint16_t modelViewIndex = 0;
  uint16_t fogIndex = 0;
  uint16_t lightIndex = 0;
  uint16_t texGenWord = 0;
  uint8_t lightCount = 0;  // light records of the current set (lights + ambient); 0 = lighting off
  bool projectionChanged = false;
  bool inverseProjectionValid = false;
  bool viewportChanged = false;
  Matrix combinedMatrix{};
  bool combinedDirty = false;
  bool combinedForced = false;
  int32_t pairProjection = -1;
  std::array<Viewport, 16> viewportStack{};
  int32_t viewportStackDepth = 1;
  uint8_t vertices[256][16] = {};
  std::array<uint32_t, 256> vertexIndex{};
  std::bitset<256> vertexUsed;
  // Light records in the console layout, held as 32-bit words in host order (byte k at k ^ 3);
  // records 0..numLights-1 are the lights and record numLights the ambient colour.
  uint8_t lights[8][16] = {};
  uint32_t numLights = 0;
  uint32_t fogEntry = 0;
  uint32_t lightBase = 0;
  uint32_t lightSetSize = 0;
  uint32_t lookAtEntry = 0;
  uint32_t vertexColorBase = 0;
  bool fogDirty = false;
  bool lightsDirty = false;
  bool lookAtDirty = false;
  float lookAt[2][3] = {};
  struct OtherMode {
    uint32_t low;
    uint32_t high;
  };
  std::array<OtherMode, 16> otherModeStack{};
  int32_t otherModeDepth = 1;
  std::array<uint32_t, 16> geometryModeStack{};
  int32_t geometryModeDepth = 1;
  uint8_t textureTile = 0;
  uint8_t textureLevels = 0;
  uint8_t textureOn = 0;
  uint16_t textureScaleS = 0;
  uint16_t textureScaleT = 0;
  uint32_t objectRenderMode = 0;
  float fogMultiplier = 0.0f;
  float fogOffset = 0.0f;
  uint8_t noNearClipping = 0;
  uint32_t cullBothBits = 0;
  uint32_t cullFrontBits = 0;
  uint32_t matrixProjectionBit = 0;
  uint32_t matrixLoadBit = 0;
  uint32_t matrixPushBit = 0;
  uint32_t smoothShadingBit = 0;
  std::array<uint32_t, 16> segments{};
  uint8_t objectBuffer[256] = {};
  std::array<uint32_t, 4> objectStatus{};
  uint8_t objectTextureState = 0;
  uint16_t viewportOrigin = 0x800;
  int16_t viewportOffsetX = 0;
  int16_t viewportOffsetY = 0;
  uint8_t markerMode = 0;  // 0 none, 1 begin, 2 end
  uint32_t markerVertex = 0;
  uint16_t recordedViewportOrigin = 0x800;
  std::array<MatrixGroup, 256> modelViewGroupStack{};
  int32_t modelViewGroupDepth = 1;
  bool modelViewGroupPending = false;
  uint32_t modelViewGroupEntry = 0;
  std::array<MatrixGroup, 256> projectionGroupStack{};
  int32_t projectionGroupDepth = 1;
  bool projectionGroupPending = false;
  uint32_t projectionGroupEntry = 0;
  bool forceBranch = false;
};

}  // namespace Vexel
