#pragma once
// The frame record: everything one frame of the game produces for the GPU. The display-list State
// fills it (streams, framebuffer pairs, projections, draw calls, tiles, loads, operations); the
// frame pipeline reads it after hand-off. Per-frame arrays are emptied, never freed, so that a
// reused Workload stops allocating once it has reached its size.
#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "renderer/shaders/display_records.h"
#include "renderer/shaders/fixed_rect.h"
#include "renderer/display/workload_helpers.h"
#include "renderer/shaders/descriptor_sets.h"

namespace Vexel {

class RenderBuffer;
class RenderBufferFormattedView;
class RenderTexture;
class RenderWorker;

// The CPU copy of a stream and its GPU buffers: an upload buffer, the buffer shaders bind and its
// formatted views. The uploader's GPU operations fill them.
struct BufferPair {
  BufferPair();
  ~BufferPair();
  BufferPair(BufferPair&&) noexcept;
  BufferPair& operator=(BufferPair&&) noexcept;

  std::unique_ptr<RenderBuffer> uploadBuffer;
  std::unique_ptr<RenderBuffer> buffer;
  std::vector<std::unique_ptr<RenderBufferFormattedView>> formattedViews;
  uint64_t capacity = 0;
};

// A pair of textures (decoded values and changed-pixel mask) handed out once per frame.
struct PooledTexture {
  uint64_t id = 0;
  uint32_t kind = 0;  // 0 colour values, 1 depth values
  uint32_t width = 0;
  uint32_t height = 0;
  std::unique_ptr<RenderTexture> texture;
  std::unique_ptr<RenderTexture> maskTexture;
  // "gColor" and "gDepth" = texture, "gBoolean" = maskTexture, shader-read layout.
  std::unique_ptr<FramebufferDrawChangesDescriptorSet> drawChangesSet;
  // The three outputs likewise, general layout.
  std::unique_ptr<FramebufferCompareOutputDescriptorSet> compareOutputSet;
  bool inUse = false;
};

// The pool's CPU bookkeeping; creating the textures of a new entry belongs to the GPU side.
class TexturePool {
 public:
  TexturePool();
  ~TexturePool();
  TexturePool(TexturePool&&) noexcept;
  TexturePool& operator=(TexturePool&&) noexcept;

  // Sizes of a request, rounded up to multiples of 32 (0 stays 0).
  static uint32_t roundedSize(uint32_t size) { return ((size - 1) & ~31u) + 32; }

  PooledTexture* find(uint64_t id);
  void release(uint64_t id);
  void resetUsage();
  // The first free entry of this kind and rounded size, else a new one with its textures and
  // descriptor sets made on the worker's device; marked in use. Null (reported) when the device
  // could not create them. Defined by the frame pipeline (renderer/frame/texture_pool.cpp).
  PooledTexture* get(RenderWorker* worker, uint32_t kind, uint32_t width, uint32_t height, bool usesHDR);
  // The first free entry of this kind and rounded size (marked in use), or null.
  PooledTexture* takeFree(uint32_t kind, uint32_t width, uint32_t height);
  // A new entry in use, without textures yet.
  PooledTexture& insert(uint32_t kind, uint32_t width, uint32_t height);

  uint64_t nextId = 1;
  std::map<uint64_t, PooledTexture> entries;
};

// RDRAM bytes captured for the frame, found again by (id, address).
struct RDRAMCaptureEntry {
  uint32_t id;
  uint32_t address;
  uint32_t offset;
  uint32_t length;
};

class RDRAMCapture {
 public:
  void resetCountedList() {
    used = 0;
    entries.clear();
  }
  void add(uint32_t id, uint32_t address, const uint8_t* source, uint32_t length);
  // The last entry with entry.id <= id at this address, or null.
  const RDRAMCaptureEntry* find(uint32_t id, uint32_t address) const;
  const uint8_t* data(const RDRAMCaptureEntry& entry) const { return bytes.data() + entry.offset; }

  uint32_t used = 0;
  std::vector<uint8_t> bytes;
  std::vector<RDRAMCaptureEntry> entries;
};

// The state of a draw call from `uid` through `changedAttributes`: what the State collects.
struct DrawCallState {
  uint32_t uid = 0;
  uint16_t minTransform = 0xffff;
  uint16_t maxTransform = 0;
  uint32_t triangleCount = 0;
  FixedRect rect;
  int16_t texrectDsdx = 0;
  int16_t texrectDtdy = 0;
  uint16_t rectLeftOrigin = 2048;
  uint16_t rectRightOrigin = 2048;
  FixedRect scissor;
  uint8_t scissorMode = 0;
  uint16_t scissorLeftOrigin = 2048;
  uint16_t scissorRightOrigin = 2048;
  uint64_t combine = 0;    // w0 (opcode byte included) low, w1 high
  uint64_t otherMode = 0;  // low word low
  RDPParams rdpParams{};
  uint32_t fillColor = 0;
  uint32_t tileIndex = 0;
  uint32_t tileCount = 0;
  uint32_t loadIndex = 0;
  uint32_t loadCount = 0;
  uint8_t textureOn = 0;
  uint8_t textureTile = 0;
  uint8_t textureLevels = 0;
  uint32_t geometryMode = 0;
  uint32_t objectRenderMode = 0;
  uint32_t cullBothBits = 0;
  uint32_t shadeSmoothBits = 0;
  uint8_t noNearClipping = 0;
  uint8_t vertexMarkerMode = 0;
  uint32_t vertexMarker = 0;
  uint32_t extendedFlags = 0;
  DrawCallMaterial material{};
  uint32_t changedAttributes = 0;

  uint32_t cycleType() const { return static_cast<uint32_t>(otherMode >> 52) & 3; }
  // Both texture-rectangle steps are +-1.0 (s5.10).
  bool hasUnitTexelStep() const {
    return ((static_cast<uint16_t>(texrectDsdx) + 1024) & 0xf7ff) == 0 &&
           ((static_cast<uint16_t>(texrectDtdy) + 1024) & 0xf7ff) == 0;
  }
};

struct alignas(32) DrawCall : DrawCallState {
  RenderParams renderParams{};
  uint32_t rectVertexStart = 0;
  uint32_t faceIndexStart = 0;
  uint32_t highlightColor = 0;
  uint8_t interpolationEnabled = 0;

  DrawCall() = default;
  explicit DrawCall(const DrawCallState& s) : DrawCallState(s) {}
  // A zeroed draw call (rectangles empty), as new list slots are made.
  static DrawCall zeroed();
};

struct DrawCallTile : TileDescriptor {
  uint64_t textureHash = 0;
  uint16_t width = 0;   // texels the tile can address; 0xffff = unlimited
  uint16_t height = 0;
  uint32_t rowTexels = 0;
  uint32_t tlutMode = 0;
  int32_t minS = INT32_MAX;
  int32_t minT = INT32_MAX;
  int32_t maxS = INT32_MIN;
  int32_t maxT = INT32_MIN;
  uint8_t framebufferFound = 0;
  uint8_t fromFramebuffer = 0;
  uint16_t tileCopyWidth = 0;
  uint16_t tileCopyHeight = 0;
  uint8_t reinterpret = 0;
  uint8_t sourceSiz = 0;
  uint8_t sourceFormat = 0;
  uint8_t exceedsTMEM = 0;
  uint8_t valid = 0;

  DrawCallTile() : TileDescriptor{} {}
};

enum ProjectionType : uint32_t {
  ProjectionPerspective = 1,
  ProjectionOrthographic = 2,
  ProjectionRectangle = 3,
  ProjectionTriangle = 4,
};

struct alignas(32) Projection {
  uint32_t type = 0;
  uint32_t transformIndex = 0;
  std::vector<DrawCall> drawCalls;
  uint32_t drawCallCount = 0;
  LightAccumulator lightAccumulator;
  std::vector<ProjectionLight> lights;
  uint32_t lightCount = 0;
  FixedRect bounds;
  uint8_t flags = 0;

  void clear();
  void addDrawCall(const DrawCall& drawCall);
  void addLight(const ProjectionLight& light);
  bool isTriangleProjection() const { return type == ProjectionPerspective || type == ProjectionOrthographic; }
};

enum FramebufferPairEnd : uint32_t {
  EndColorLoadOverlap = 1,
  EndDepthLoadOverlap = 2,
  EndColorImageChange = 3,
  EndDepthImageChange = 4,
  EndFullSync = 5,
};

struct FramebufferPair {
  uint32_t colorAddress = 0;
  uint8_t colorFormat = 0;
  uint8_t colorSiz = 0;
  uint16_t colorWidth = 0;
  uint8_t colorChanged = 0;
  uint32_t depthAddress = 0;
  uint8_t depthChanged = 0;
  uint32_t flags = 0;  // bit 0: only fills the next pair's depth image
  uint64_t displayListAddress = 0;
  uint64_t displayListCount = 0;
  std::vector<Projection> projections;
  uint32_t projectionCount = 0;
  uint32_t drawCallCount = 0;
  uint8_t usesDepthCompare = 0;
  uint8_t usesDepthUpdate = 0;
  uint8_t syncRequired = 0;
  uint8_t onlyFillRectangles = 1;
  std::vector<uint32_t> discardAddresses;
  std::vector<FramebufferOperation> operationsBefore;
  std::vector<FramebufferOperation> operationsAfter;
  std::array<uint32_t, 4> ditherCounts{};
  FixedRect bounds;
  FixedRect colorDrawn;
  FixedRect depthDrawn;
  uint32_t endReason = 0;

  void reset();
  bool isEmpty() const { return drawCallCount == 0 && operationsBefore.empty() && operationsAfter.empty(); }
  uint32_t addProjection(uint32_t transformIndex, uint32_t type);
  bool isCurrentProjection(uint32_t transformIndex, uint32_t type) const {
    return projectionCount > 0 && projections[projectionCount - 1].transformIndex == transformIndex &&
           projections[projectionCount - 1].type == type;
  }
  // Appends to the last projection (a pair without one first gets an empty projection of type 0).
  void addDrawCall(const DrawCall& drawCall);
  bool checkMemoryAlphaBlending() const;
};

struct DrawCallGroup {
  uint32_t pairIndex = 0;
  uint32_t projectionIndex = 0;
  uint32_t firstDrawCall = 0;
  uint32_t drawCallCount = 0;
  const void* object = nullptr;  // the 2-D object's data in RDRAM
};

enum WorkloadMessageKind : uint32_t {
  MessageLoadOperation = 0,  // values: the load index
  MessageTextureTile = 1,    // values: the tile's index in drawCallTiles
  MessageBlender = 2,        // values: pair, projection and draw call
};

struct WorkloadMessage {
  uint32_t kind = 0;
  std::string text;
  uint32_t values[3] = {};
};

struct UploadRange {
  uint64_t begin;
  uint64_t end;
};

struct OutputBuffer {
  std::unique_ptr<RenderBuffer> buffer;
  uint64_t capacity = 0;
  uint64_t state = 0;

  OutputBuffer();
  ~OutputBuffer();
  OutputBuffer(OutputBuffer&&) noexcept;
  OutputBuffer& operator=(OutputBuffer&&) noexcept;
};

// The projection pass's outputs in Workload::transformOutputs.
enum TransformOutput : uint32_t {
  TransformViews = 0,
  TransformProjections,
  TransformViewProjections,
  TransformPreviousViews,
  TransformPreviousProjections,
  TransformPreviousViewProjections,
};

// Upload-range numbers of the uploadable streams.
enum DrawStream : uint32_t {
  StreamPositions = 0,
  StreamVelocities,
  StreamTexcoords,
  StreamColors,
  StreamViewProjIndices,
  StreamWorldIndices,
  StreamFogIndices,
  StreamLightIndices,
  StreamLightCounts,
  StreamLookAtIndices,
  StreamFaceIndices,
  StreamModifyPositions,
  StreamRdpParams,
  StreamMaterials,
  StreamRenderParams,
  StreamViewProjTransforms,
  StreamWorldTransforms,
  StreamRdpTiles,
  StreamGpuTiles,
  StreamDrawCallTiles,
  StreamViewports,
  StreamFogs,
  StreamLights,
  StreamLookAts,
  StreamLoadOperations,
  StreamRdpPositions,
  StreamRdpTexcoords,
  StreamRdpColors,
  kUploadStreamCount
};

class Workload {
 public:
  Workload();
  ~Workload();
  Workload(const Workload&) = delete;
  Workload& operator=(const Workload&) = delete;

  void reset();
  void begin(uint64_t newId) {
    reset();
    id = newId;
  }
  void clearDrawData();
  uint32_t lastFramebufferPairIndex() const { return framebufferPairCount > 0 ? framebufferPairCount - 1 : 0; }
  // Opens the next pair (true), or reuses the last one when it is still empty (false).
  bool addFramebufferPair(uint32_t colorAddress, uint8_t colorFormat, uint8_t colorSiz, uint16_t colorWidth,
                          uint32_t depthAddress);
  // The pair the frame draws into; a frame that has none yet counts entry 0 as its first pair.
  FramebufferPair& currentFramebufferPair() {
    if (framebufferPairCount == 0) framebufferPairCount = 1;
    return framebufferPairs[framebufferPairCount - 1];
  }
  void computeUploadRanges();
  void markUploaded() {
    for (UploadRange& range : uploadRanges) range.begin = range.end;
  }
  void clearOutputState() {
    for (int i = 0; i < 3; ++i) outputBuffers[i].state = 0;
  }
  void clearOutputState2() {
    for (int i = 3; i < 6; ++i) outputBuffers[i].state = 0;
  }

  uint64_t id = 0;

  // Draw data.
  std::vector<int16_t> positions;
  std::vector<int16_t> velocities;
  std::vector<float> texcoords;
  std::vector<uint8_t> colors;
  std::vector<uint16_t> viewProjIndices;
  std::vector<uint16_t> worldIndices;
  std::vector<uint16_t> fogIndices;
  std::vector<uint16_t> lightIndices;
  std::vector<uint8_t> lightCounts;
  std::vector<uint16_t> lookAtIndices;
  std::vector<uint32_t> faceIndices;
  std::vector<uint32_t> modifyPositions;
  std::vector<float> clipPositions;
  std::vector<float> screenPositions;
  std::vector<RDPParams> rdpParams;
  std::vector<DrawCallMaterial> materials;
  std::vector<RenderParams> renderParams;
  std::vector<Matrix> viewTransforms;
  std::vector<Matrix> projTransforms;
  std::vector<Matrix> viewProjTransforms;
  // Per projection transform, in TransformOutput order; written by the workload thread.
  std::array<std::vector<Matrix>, 6> transformOutputs;
  std::vector<Matrix> worldTransforms;
  // Per world transform, written by the workload thread for the GPU world pass.
  std::vector<Matrix> previousWorlds;
  std::vector<Matrix> inverseTransposeWorlds;
  std::vector<Matrix> currentWorlds;
  std::vector<RDPTile> rdpTiles;
  std::vector<RDPTile> interpolatedRdpTiles;  // written by the workload thread
  std::vector<GPUTile> gpuTiles;
  std::vector<DrawCallTile> drawCallTiles;
  std::vector<Viewport> viewports;
  std::vector<uint16_t> transformFlags;
  std::vector<RSPFog> fogs;
  std::vector<RSPLight> lights;
  std::vector<RSPLookAt> lookAts;
  std::vector<LoadOperation> loadOperations;
  std::vector<float> rdpPositions;
  std::vector<float> rdpTexcoords;
  std::vector<float> rdpColors;
  std::vector<MatrixGroup> matrixGroups;
  std::vector<uint32_t> worldGroupIndices;
  std::vector<uint32_t> viewProjGroupIndices;
  std::vector<uint32_t> worldSegmentedAddresses;
  std::vector<uint32_t> worldAddresses;
  std::vector<uint32_t> worldFirstVertices;

  std::array<UploadRange, kUploadStreamCount> uploadRanges{};
  std::array<BufferPair, 29> drawBuffers;
  std::array<OutputBuffer, 7> outputBuffers;
  std::vector<FramebufferPair> framebufferPairs;
  std::vector<WorkloadMessage> messages;
  std::vector<DrawCallGroup> drawCallGroups;
  std::vector<ProjectionLight> sceneLights;
  uint32_t framebufferPairCount = 0;  // 0 = no pair yet
  uint32_t framebufferPairsEnded = 0;
  uint32_t drawCallCounter = 0;
  TexturePool texturePool;
  RDRAMCapture rdramCapture;
  uint32_t gameFrameRate = 0;
  int32_t debuggerLimits[4] = {0, -1, 0, -1};
  float interpolationWeight = 0.0f;
  uint8_t freeCameraEnabled = 0;
  int32_t freeCameraProjection = -1;
  Matrix freeCamera[3] = {};
  float debuggerValues[3] = {};
  std::map<int32_t, uint32_t> transformGroupMap;
  std::multimap<uint32_t, uint32_t> matrixAddressMap;
  std::vector<uint32_t> ungroupedTransforms;
  uint64_t workloadId = 0;
  uint64_t presentId = 0;
  uint8_t paused = 0;
  uint32_t faceIndexCount = 0;
  float extendedScale = 1.0f;
};

}  // namespace Vexel
