#pragma once

// The CPU half of the framebuffer renderer: what each draw call of a framebuffer pair becomes
// (a draw record with its pipeline, scaled viewport and scissor, or a clear, or a vertex
// depth-test pass), the per-draw RenderIndices the raster shaders read, and the texture indices
// of the frame's tiles (GPUTile records from the texture cache and from framebuffer tile copies).
// Nothing here touches the GPU; FramebufferRenderer records what these produce.
//
// Horizontal scaling: a pair is drawn at native width w times scale x. When the game's bounds
// are close to the native aspect ratio and the output is wider (or narrower), the picture is
// stretched by v = target aspect / native aspect, and the parts the game anchors to an edge
// (extended-command origins, in 1/1024 of the width, 2048 = none) are drawn at 4:3 width (scale
// y) and placed at their anchor, so a HUD keeps its shape and sits at the screen's edge.

#include <cstdint>
#include <vector>

#include "renderer/shaders/fixed_rect.h"
#include "renderer/display/texture_cache.h"
#include "renderer/display/workload.h"
#include "renderer/rhi/render_types.h"
#include "renderer/shaders/raster_records.h"

namespace Vexel {

class FramebufferRecords;
class RasterShaderCompiler;
class RenderPipeline;
class RenderTexture;

enum DrawRecordType : uint32_t {
    DrawNothing = 0,
    DrawIndexedTriangles = 2,
    DrawVertexRange = 3,
    DrawRectangleRange = 4,
    DrawClear = 5,
    DrawVertexDepthTest = 6,
};

namespace DrawRecordFlags {
constexpr uint8_t depthTestPass = 1u << 0;     // drawn from the depth-tested face list
constexpr uint8_t postBlendNoise = 1u << 1;    // the post-blend noise passes follow
constexpr uint8_t subtractOnly = 1u << 2;      // only the subtract-only pass
} // namespace DrawRecordFlags

// One draw call (or pass) of a pair as the renderer records it.
struct DrawRecord {
    uint32_t type = DrawNothing;
    RenderParams renderParams{};
    float clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float clearDepth = 1.0f;
    const RenderPipeline *pipeline = nullptr;
    RenderRect scissor;     // target pixels
    RenderViewport viewport; // target pixels
    uint32_t first = 0;     // first index (triangles) or vertex; a depth-test pass: first output index
    uint32_t triangleCount = 0;
    uint8_t flags = 0;
    // A depth-test pass: the marker's vertex and the pass's first source face index.
    uint32_t markerVertex = 0;
    uint32_t sourceIndexStart = 0;
};

// The horizontal layout of one pair (see the header comment).
struct PairAlignment {
    uint32_t nativeWidth = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float aspectScale = 1.0f;       // v
    float extendedPercentage = 0.0f; // p: how far anchored parts move towards their edge
    float misalignment = 0.0f;      // the target's horizontal misalignment

    float scaledWidth() const { return float(nativeWidth) * scaleX; }           // D
    float fourThreeWidth() const { return float(nativeWidth) * scaleY; }        // A
    float fourThreeInset() const { return scaledWidth() / 2 - fourThreeWidth() / 2; } // E
    float anchoredOffset() const { return (1.0f - extendedPercentage) * fourThreeInset(); }
};

// v: target aspect / native aspect when the bounds' aspect is within 10 % of the native one,
// else 1.
float aspectHorizontalScale(const FixedRect &bounds, float nativeAspect, float targetAspect);

// A rectangle's right (bottom) edge moved onto the bounds' right (bottom) edge when they are at
// most one pixel apart and the rectangle starts left of (above) it.
FixedRect snapRectangleEdges(FixedRect rect, const FixedRect &bounds);

// The target-pixel scissor of a rectangle (edges in whole pixels, each rounded up): x scaled
// around its anchor by s, anchored edges moved onto a multiple of round(scale y), then left by
// M. An empty rectangle gives {0, 0, 0, 0}.
RenderRect scaledScissor(const FixedRect &rect, const PairAlignment &alignment, float s, int32_t misalignment,
                         uint16_t leftOrigin, uint16_t rightOrigin);
// The same placement in floats, as a viewport over the rectangle.
RenderViewport scaledViewport(const FixedRect &rect, const PairAlignment &alignment, float s, float misalignment,
                              uint16_t leftOrigin, uint16_t rightOrigin);

struct ClearValues {
    float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float depth = 1.0f;
};
// A fill rectangle's clear: the highlight colour when set; else the fill colour as RGBA8888 on a
// 32-bit image or its low half as RGBA5551 otherwise; without a colour target the depth of the
// low half.
ClearValues fillClearValues(uint32_t fillColor, uint8_t colorSiz, bool hasColorTarget, uint32_t highlightColor);

// The pipeline of a draw: its specialised shader when compiled (unless ubershaders only), else
// the ubershader variant of its depth and coverage bits. Null when that variant is missing.
const RenderPipeline *chooseRasterPipeline(const RenderParams &params, bool ubershadersOnly,
                                           RasterShaderCompiler *compiler, const RenderPipeline *const *variants);

// What one pair's records are made from.
struct PairRecordInput {
    const Workload *workload = nullptr;
    uint32_t pairIndex = 0;
    PairAlignment alignment;
    uint32_t targetHeight = 0;
    bool hasColorTarget = true;
    bool ubershadersOnly = false;
    bool fixRectangleEdges = false;
    bool postBlendNoise = false;
    bool postBlendNoiseNegative = false;
    uint32_t drawCallLimit = UINT32_MAX;
    RasterShaderCompiler *compiler = nullptr;      // null: no specialised shaders
    const RenderPipeline *const *variants = nullptr; // the ubershader's eight, or null
};

struct ProjectionRecords {
    uint32_t projectionIndex = 0;
    std::vector<uint32_t> records;
};

// The frame's draw records and RenderIndices, one of each per draw call in draw order (the
// record index is the draw's render index).
class DrawRecordList {
public:
    void reset();
    // Appends the records of one pair; `projections` gets one entry per projection of the pair.
    void addPair(const PairRecordInput &input, std::vector<ProjectionRecords> &projections);

    std::vector<RenderIndices> renderIndices;
    std::vector<DrawRecord> records;
    // The open vertex depth-test pass (-1 none) and the next free index of the depth-tested face
    // list; both run across the pairs of a frame.
    int32_t openDepthTestPass = -1;
    uint32_t depthTestIndexCursor = 0;
};

// GPUTile flag bits.
namespace GPUTileFlags {
constexpr uint32_t directCopy = 1u << 0;  // a tile copy sampled as it was drawn (not reinterpreted)
constexpr uint32_t scaled = 1u << 1;      // a replacement texture or a tile copy: tcScale applies
constexpr uint32_t framebuffer = 1u << 2; // a framebuffer tile copy
constexpr uint32_t exceedsTMEM = 1u << 3; // no replacement and the tile reads past texture memory
constexpr uint32_t hasMipmaps = 1u << 4;  // a replacement with mip levels
constexpr uint32_t halfShift = 1u << 5;   // a replacement sampled half a texel off
} // namespace GPUTileFlags

// What a cache index of the raster texture set shows: the replacement when replacements are
// enabled and the slot has one, else the decoded texture; a null texture when the slot holds
// neither (or is past the lists).
TextureBindingSource cacheTextureSource(const TextureCacheLists &lists, uint32_t index);
// What the same index of the raster TMEM set shows: the slot's raw texture-memory bytes; null
// when it has none.
const RenderTexture *cacheTMEMSource(const TextureCacheLists &lists, uint32_t index);

// Texture indices of the raster texture set: the cache's textures keep theirs, the frame's tile
// copies take indices after them (recycled from the previous frame), and when more indices are
// needed than the set can hold, the last one holds a placeholder that every index from it on is
// drawn with.
class RasterTextureIndices {
public:
    static constexpr uint32_t NoPlaceholder = UINT32_MAX;

    struct Binding {
        uint32_t index;
        RenderTexture *texture;
    };

    explicit RasterTextureIndices(uint32_t capacity) : capacity(capacity) {}

    // Starts a frame: every index the previous frame's tile copies took goes back to the free
    // list, freed last to first, so that the next frame takes them in the same order.
    void startFrame();
    // The texture count of the cache's lists (indices below it are the cache's).
    void setTextureCount(uint32_t count) { textureCount = count; }
    // Fills the GPUTile of every valid tile; tile copies are queued for binding.
    void useTextures(const DrawCallTile *tiles, uint32_t count, GPUTile *gpuTiles, FramebufferRecords &framebuffers,
                     TextureCache *textureCache, uint64_t submissionFrame);
    // Indices in use this frame: the cache's and the tile copies', placeholder included.
    uint32_t neededCount() const;

    uint32_t capacity;
    uint32_t textureCount = 0;
    uint32_t nextIndex = 0;
    std::vector<uint32_t> freeIndices;   // top = next to take
    std::vector<uint32_t> takenIndices;  // this frame's, in order taken
    std::vector<uint64_t> takenCopyIds;  // the tile copy of each taken index
    std::vector<Binding> tileCopyBindings;  // queued by useTextures, below the placeholder
    std::vector<RenderTexture *> tileTextures; // per tile: the tile copy it samples, or null
    uint32_t placeholderIndex = NoPlaceholder;
    uint32_t indicesWanted = 0;  // before the placeholder took over
    bool overflowReported = false;

private:
    uint32_t takeIndex(uint64_t copyId);
};

} // namespace Vexel
