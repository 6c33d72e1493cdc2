#pragma once
// The renderer's model of the geometry microcode's state between commands. This holds what the
// interpreter hands over when a microcode becomes current; the geometry state builds on it.
#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "renderer/shaders/display_records.h"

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

  // ---- Segments ----
  uint32_t fromSegmented(uint32_t address) const;
  uint32_t fromSegmentedUnmasked(uint32_t address) const;
  void setSegment(uint32_t index, uint32_t base) { segments[index & 0xf] = base; }

  // ---- Matrices ----
  void matrix(uint32_t address, uint8_t parameters);
  void popMatrices(uint32_t count);
  void forceMatrix(uint32_t address);
  void insertMatrix(uint16_t offset, uint32_t value);
  void setMatrixDirty(bool value) { combinedDirty = value; }
  void updateCombinedMatrix();
  void pushProjection();
  void popProjection();
  uint32_t projectionType() const;
  void addProjection(uint8_t type);

  // ---- Viewports ----
  void setViewport(uint32_t address);
  void setViewportWithOrigin(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY);
  void setViewportOrigin(uint16_t origin, int16_t offsetX, int16_t offsetY);
  void pushViewport();
  void popViewport();
  const Viewport& viewport() const { return viewportStack[viewportStackDepth - 1]; }

  // ---- Lights, look-at, fog ----
  void setLight(uint8_t index, uint32_t address);
  void setLightColor(uint8_t index, uint32_t color);
  void setLightCount(uint32_t n);
  void setLookAt(uint8_t which, uint32_t address);
  void resetLookAt(const float x[3], const float y[3]);
  void setFog(int16_t multiplier, int16_t offset);

  // ---- Modes ----
  void setGeometryMode(uint32_t bits);
  void clearGeometryMode(uint32_t bits);
  void modifyGeometryMode(uint32_t keep, uint32_t set);
  void pushGeometryMode();
  void popGeometryMode();
  void setOtherModeH(uint32_t length, uint32_t shift, uint32_t value);
  void setOtherModeL(uint32_t length, uint32_t shift, uint32_t value);
  void setOtherMode(uint32_t high, uint32_t low);
  void pushOtherMode();
  void popOtherMode();
  void setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t scaleS, uint16_t scaleT);
  void setNoNearClipping(uint8_t value);
  void setVertexColorBase(uint32_t address) { vertexColorBase = fromSegmented(address); }
  // The image commands of the geometry microcodes: the segmented address is converted without the
  // alignment mask (and keeps bit 31); the RDP finishes the conversion.
  void setColorImage(uint8_t format, uint8_t size, uint16_t width, uint32_t address);
  void setDepthImage(uint32_t address);
  void setTextureImage(uint8_t format, uint8_t size, uint16_t width, uint32_t address);
  void setObjectRenderMode(uint32_t mode);
  void setForceBranch(bool value) { forceBranch = value; }

  // ---- Matrix groups and the frame ----
  void setMatrixGroup(uint32_t id, bool push, bool projection, const uint8_t settings[10], bool edit, bool editAll);
  void popMatrixGroups(uint8_t count, bool projection);
  void resetFrameState();

  // ---- Vertices ----
  void loadVertices(uint32_t address, uint8_t count, uint32_t first);
  void loadColorIndexedVertices(uint32_t address, uint8_t count, uint32_t first);
  void loadVerticesWithDeltas(uint32_t address, uint8_t count, uint32_t first);
  void processVertices(uint8_t first, uint32_t end) { recordVertices(first, end, true); }
  void processVerticesWithDeltas(uint8_t first, uint32_t end) { recordVertices(first, end, false); }
  void modifyVertex(uint16_t slot, uint16_t where, uint32_t value);

  // ---- Triangles, markers, branches ----
  void drawTriangle(uint32_t a, uint32_t b, uint32_t c) { addTriangle(a, b, c, false); }
  void addTriangle(uint32_t a, uint32_t b, uint32_t c, bool workloadIndices);
  void beginVertexMarker(uint8_t slot);
  void endVertexMarker();
  // A taken branch moves `command` to the target minus one command.
  void branchZ(uint32_t address, uint16_t slot, uint32_t depth, const uint32_t*& command);
  void branchW(uint32_t address, uint16_t slot, uint32_t w, const uint32_t*& command);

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
  uint8_t pointLighting = 0;  // the current microcode lights point lights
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

 private:
  uint32_t fromSegmentedMasked(uint32_t address, uint32_t mask) const;
  bool readMatrix(uint32_t address, Matrix& out) const;
  void readViewport(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY);
  void recordVertices(uint32_t first, uint32_t end, bool zeroVelocities);
};

// Number of 48-byte light records in a recorded light list.
inline size_t countLights(const std::vector<RSPLight>& lights) { return lights.size(); }

}  // namespace Vexel
