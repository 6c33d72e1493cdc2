#pragma once

// The framebuffer renderer: turns the draw calls of a Workload's framebuffer pairs into GPU
// commands on one worker. Per output frame, in this order:
//   updateTextureCache, resetFramebuffers, addFramebuffer per pair, useTextures, upload,
//   (command list begun) recordSetup, recordFramebuffer per pair, (list ended) waitForUploaders,
//   (executed) incrementCount.
// The Workload's draw data reaches the GPU through uploadDrawData beforehand, and the RSP's
// vertex processing runs on the GPU through RendererDescriptorSets (recorded by recordSetup).
//
// Only one thread uses a renderer. Creation failures are reported by the RHI or here; a pair
// whose slot could not be made, or a draw whose pipeline is missing, is skipped.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/display/texture_cache.h"
#include "renderer/display/workload.h"
#include "renderer/frame/buffer_uploader.h"
#include "renderer/frame/framebuffer_draw_records.h"
#include "renderer/frame/render_target.h"
#include "renderer/shaders/descriptor_sets.h"
#include "renderer/shaders/raster_records.h"

namespace Vexel {

class FramebufferRecords;
class RasterShaderCompiler;
class RasterUbershader;
class ShaderLibrary;

// The draw-data streams of the Workload to their GPU buffers: every uploadable stream but the
// materials and the GPU tiles to `drawData`, the two transform lists to `transforms`, and the
// vertex passes' output buffers grown to this frame's vertex and face-index counts. Computes the
// upload ranges first; marking them uploaded is the caller's. False when a buffer could not be
// created (the stream is then left without buffers).
bool uploadDrawData(RenderWorker *worker, Workload &workload, BufferUploader &drawData, BufferUploader &transforms);

// The GPU form of the RSP's vertex processing: transforms, lighting, fog and texture-coordinate
// generation into the Workload's screen-position, coordinate and colour buffers, then the
// vertex modifications.
class RendererDescriptorSets {
public:
    struct ProcessConstants {
        uint32_t vertexStart = 0;
        uint32_t vertexCount = 0;
        float previousWeight = 1.0f;
        float currentWeight = 1.0f;
    };
    struct ModifyConstants {
        uint32_t modifyCount = 0;
    };

    explicit RendererDescriptorSets(RenderDevice *device);

    // Takes the vertices appended since the last update (the output buffers' write cursors) and
    // points both sets at the Workload's buffers.
    void update(Workload &workload, float previousWeight, float currentWeight);
    void record(RenderWorker *worker, const ShaderLibrary &library);

    RSPProcessDescriptorSet processSet;
    RSPModifyDescriptorSet modifySet;
    ProcessConstants processConstants;
    ModifyConstants modifyConstants;
    RenderBuffer *outputs[3] = {};  // written by the passes: positions, coordinates, colours
};

// The world-space pass of interpolated frames: positions, normals and velocities of the vertices
// appended since the last setup, through the world pass's interpolated current, inverse-transpose
// and previous world matrices, into the Workload's world-position, world-normal and velocity
// output buffers.
class WorldTransformPass {
public:
    struct Constants {
        uint32_t vertexStart = 0;
        uint32_t vertexCount = 0;
        float prevFrameWeight = 0.0f;
        float curFrameWeight = 1.0f;
    };
    static_assert(sizeof(Constants) == 16);

    explicit WorldTransformPass(RenderDevice *device);

    // Takes the vertices after the world-position write cursor, advances the three cursors past
    // them and points the set at the Workload's buffers. A missing buffer leaves nothing to record.
    void setup(Workload &workload, float weightCurrent, float weightPrevious);
    // Nothing when there are no vertices.
    void record(RenderWorker *worker, const ShaderLibrary &library);

    RSPWorldDescriptorSet descriptorSet;
    Constants constants;
    RenderBuffer *outputs[3] = {}; // world positions, world normals, velocities
};

// What addFramebuffer takes for one pair.
struct FramebufferDrawParams {
    RenderWorker *worker = nullptr;
    const RenderFramebufferCache::Entry *framebuffer = nullptr; // colour and depth targets, either may be absent
    const Workload *workload = nullptr;
    uint32_t pairIndex = 0;
    uint32_t nativeWidth = 0; // the colour image's width
    uint32_t targetWidth = 0;
    uint32_t targetHeight = 0;
    RasterShaderCompiler *compiler = nullptr;
    float resolutionScale[2] = {1.0f, 1.0f};
    float gameAspectRatio = 4.0f / 3.0f;
    float targetAspectRatio = 4.0f / 3.0f;
    float extendedAspectPercentage = 0.0f;
    float horizontalMisalignment = 0.0f;
    bool ubershadersOnly = false;
    bool fixRectangleEdges = false;
    bool postBlendNoise = false;
    bool postBlendNoiseNegative = false;
    uint32_t drawCallLimit = UINT32_MAX;
};

class FramebufferRenderer {
public:
    // One per framebuffer of a frame, reused across frames.
    struct Slot {
        std::unique_ptr<RenderBuffer> paramsBuffer; // FramebufferParams, 256 bytes
        std::unique_ptr<RasterConstantsDescriptorSet> withDepth;
        std::unique_ptr<RasterConstantsDescriptorSet> withoutDepth;
        const RenderFramebufferCache::Entry *framebuffer = nullptr;
        std::vector<uint32_t> sampledTiles; // drawCallTiles indices of the tile copies it samples
        std::vector<ProjectionRecords> projections;
        float resolutionScale[2] = {1.0f, 1.0f};
        bool valid = false;
    };

    FramebufferRenderer(RenderWorker *worker, const ShaderLibrary &library);
    FramebufferRenderer(const FramebufferRenderer &) = delete;
    FramebufferRenderer &operator=(const FramebufferRenderer &) = delete;
    ~FramebufferRenderer();

    // Copies the cache's lists (texture count, versions, change counter) for this frame.
    void updateTextureCache(const TextureCache *textureCache);
    // Starts a frame: empty records, the tile copies' texture indices freed, the dummy targets
    // made when missing.
    void resetFramebuffers(RenderWorker *worker, bool ubershadersVisible, float ditherNoiseStrength,
                           const RenderMultisampling &multisampling);
    void addFramebuffer(const FramebufferDrawParams &params);
    // Fills the frame's GPU tiles from the texture cache and the framebuffer tile copies.
    void useTextures(const DrawCallTile *tiles, uint32_t count, GPUTile *gpuTiles, FramebufferRecords &framebuffers,
                     TextureCache *textureCache, uint64_t submissionFrame);
    // Hands the per-draw records to the uploader and points the descriptor sets at them and at
    // the Workload's buffers.
    void upload(RenderWorker *worker, Workload &workload);
    // Records the uploads of the listed uploaders and of its own, the vertex passes and the
    // texture transitions (on the worker's open command list).
    // The world pass, when given, runs after the uploads.
    void recordSetup(RenderWorker *worker, const std::vector<BufferUploader *> &uploaders,
                     RendererDescriptorSets *rendererSets, WorldTransformPass *worldPass = nullptr);
    void recordFramebuffer(RenderWorker *worker, uint32_t slotIndex);
    void waitForUploaders();
    void incrementCount() { frameCount++; }
    void releaseDummyTargets();

    std::vector<Slot> framebufferSlots;
    uint32_t framebufferCount = 0;
    DrawRecordList drawList;
    RasterTextureIndices textureIndices;

    TextureCacheLists textureLists;
    std::vector<uint64_t> boundVersions; // per texture index; BoundForeign: not a cache texture
    uint32_t lastChangeCounter = 0;
    bool lastReplacementsEnabled = false;
    bool rebindAllTextures = true;
    std::vector<uint32_t> lastTileCopyIndices; // bound to tile copies last frame
    std::unique_ptr<RasterTexturesDescriptorSet> textureDescriptorSet; // set 1: sampled textures
    std::unique_ptr<RasterTexturesDescriptorSet> tmemDescriptorSet;    // set 2: texture memory, same indices
    uint32_t textureSetBoundCount = 0;
    RasterSamplersDescriptorSet samplersDescriptorSet;
    std::unique_ptr<RSPVertexTestZDescriptorSet> vertexTestZDescriptorSet;

    BufferUploader uploader;
    std::vector<BufferUpload> ownUploads;
    BufferPair renderIndicesBuffer;
    BufferPair frameParamsBuffer;
    std::unique_ptr<RenderBuffer> raytracingParamsBuffer; // bound, not read by the raster programs
    std::unique_ptr<RenderBuffer> emptyStorageBuffer;     // stands in for a draw buffer not made
    FrameParams frameParams = {0, 0, 1.0f};
    uint32_t frameCount = 0;

    std::unique_ptr<RenderTexture> dummyColorTexture;
    std::unique_ptr<RenderTextureView> dummyColorView;
    std::unique_ptr<RenderTexture> dummyDepthTexture;
    std::unique_ptr<RenderTextureView> dummyDepthView;
    bool dummyColorTransitioned = false;
    bool dummyDepthTransitioned = false;
    std::unique_ptr<RenderTexture> placeholderTexture; // drawn for texture indices the set cannot hold
    std::unique_ptr<RenderFramebuffer> placeholderFramebuffer;
    bool placeholderCleared = false;
    // Texture memory for indices that hold none (4,096 unsigned bytes, contents not read).
    std::unique_ptr<RenderTexture> tmemPlaceholderTexture;
    bool tmemPlaceholderTransitioned = false;
    RenderMultisampling multisampling;

    const RasterUbershader *ubershader = nullptr;
    const ShaderLibrary &library;
    std::vector<BufferUploader *> setupUploaders;

    // The Workload's buffers the records draw from (set by upload).
    std::array<BufferPair, 29> *drawBuffers = nullptr;
    std::array<OutputBuffer, 7> *outputBuffers = nullptr;
    bool missingPipelineReported = false;

private:
    struct RecordState;

    void updateTextureSet(RenderDevice *device);
    void recordProjection(RenderWorker *worker, Slot &slot, const ProjectionRecords &projection, RecordState &state);
    void recordVertexDepthTest(RenderWorker *worker, Slot &slot, const DrawRecord &record, RecordState &state);
    void bindGraphicsState(RenderWorker *worker, Slot &slot, RecordState &state);
};

} // namespace Vexel
