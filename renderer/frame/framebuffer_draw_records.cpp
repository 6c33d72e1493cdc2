/*
 * Turns the draw calls of a framebuffer pair into flat draw records, and gives texture indices to
 * the framebuffer copies their tiles sample. DrawRecordList::addPair walks projections and calls
 * in order, and uses the free functions above it to work out clear values, pipelines, scissors and
 * viewports in target pixels. Its depth test state carries over from pair to pair until reset.
 * RasterTextureIndices works per frame: startFrame recycles the indices taken earlier, useTextures
 * then fills the GPU tiles, and indices for copies are placed past textureCount, the range that
 * belongs to the texture cache.
 */
#include "renderer/frame/framebuffer_draw_records.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "renderer/shaders/display_records.h"
#include "renderer/display/framebuffer_services.h"
#include "renderer/display/texture_cache.h"
#include "renderer/display/tool_services.h"
#include "renderer/rhi/render_report.h"
#include "renderer/shaders/raster_shader_compiler.h"
#include "renderer/shaders/raster_ubershader.h"

namespace Vexel {

namespace {

// Origins below this value anchor an edge to a horizontal position, where 0 is the left side, 512
// the centre and 1024 the right side. Values from here up mean the edge is not anchored.
constexpr uint16_t NoOrigin = 2048;
constexpr uint32_t CycleFill = 3;

bool isAnchored(uint16_t origin) { return origin < NoOrigin; }

// The multiple of `step` at or below `value`.
int32_t floorToMultiple(int32_t value, int32_t step) {
    // The % operator truncates toward zero, so a negative value would leave a negative remainder
    // and round up. Adding step and reducing again keeps it in 0 to step - 1: for -7 and 3 the
    // remainder is 2 and the result -9.
    const int32_t remainder = ((value % step) + step) % step;
    return value - remainder;
}
float floorToMultiple(float value, float step) { return std::floor(value / step) * step; }

// The rounded y scale that anchored edges snap to (at least 1).
int32_t anchorStep(const PairAlignment &alignment) { return std::max<int32_t>(1, int32_t(std::lround(alignment.scaleY))); }

} // namespace

// Returns the stretch factor for a target whose shape is within 10% of the native aspect, and 1
// for other shapes. With a native aspect of 4:3 and a target of 16:9, bounds of 320x240 give
// 1.333, while 64x64 is 25% off and stays at 1. Empty bounds, a non-positive aspect or a zero
// height also give 1, which avoids dividing by zero.
float aspectHorizontalScale(const FixedRect &bounds, float nativeAspect, float targetAspect) {
    if (bounds.isEmpty() || nativeAspect <= 0.0f) {
        return 1.0f;
    }
    const float width = float(bounds.width(true, true));
    const float height = float(bounds.height(true, true));
    if (height <= 0.0f) {
        return 1.0f;
    }
    return std::fabs(width / height / nativeAspect - 1.0f) < 0.1f ? targetAspect / nativeAspect : 1.0f;
}

// Pulls the right and bottom edges onto those of the bounds when they are at most 4 coordinate
// units away, on either side. The left and top edges are left alone.
FixedRect snapRectangleEdges(FixedRect rect, const FixedRect &bounds) {
    if (bounds.isNull() || rect.isNull()) {
        return rect;
    }
    // The subtraction is done in 64 bits so that extreme coordinates cannot overflow. The second
    // test keeps a rectangle that starts at or past the bounds' edge from being collapsed or
    // inverted by the snap.
    if (std::abs(int64_t(rect.lrx) - bounds.lrx) <= 4 && rect.ulx < bounds.lrx) {
        rect.lrx = bounds.lrx;
    }
    if (std::abs(int64_t(rect.lry) - bounds.lry) <= 4 && rect.uly < bounds.lry) {
        rect.lry = bounds.lry;
    }
    return rect;
}

// Maps a native rectangle to target pixels. Horizontally, an edge is first scaled by s around its
// anchor and then by scaleX; vertically only scaleY applies. Left and right may have different
// anchors, so the width can change by more than s alone.
RenderRect scaledScissor(const FixedRect &rect, const PairAlignment &alignment, float s, int32_t misalignment,
                         uint16_t leftOrigin, uint16_t rightOrigin) {
    if (rect.isEmpty()) {
        return {0, 0, 0, 0};
    }
    const int32_t w = int32_t(alignment.nativeWidth);
    const int32_t half = w / 2;
    const float p = alignment.extendedPercentage;
    // An unanchored edge scales around the centre. An anchored one uses a point between the centre
    // and its origin's position, blended by extendedPercentage: at width 320, origin 1024 gives
    // 160 for a percentage of 0 and 320 for 1.
    auto anchor = [&](uint16_t origin) -> float {
        if (!isAnchored(origin)) {
            return float(half);
        }
        const int32_t edge = int32_t(int64_t(w) * origin / 1024);
        return float(std::lround(float(half) * (1.0f - p) + float(edge) * p));
    };
    // With s = 0.75 around an anchor of 160, edge 0 lands on 40 and edge 320 on 280 before scaleX.
    // With s = 1 the anchor cancels out and the edge stays where it was.
    auto place = [&](int32_t edge, float at) { return alignment.scaleX * ((float(edge) - at) * s + at); };
    const float leftAnchor = anchor(leftOrigin), rightAnchor = anchor(rightOrigin);
    RenderRect out;
    // Left rounds down and right rounds up, so pixels that are partly covered stay inside the
    // scissor.
    out.left = int32_t(std::floor(place(rect.left(true), leftAnchor)));
    out.right = int32_t(std::ceil(place(rect.right(true), rightAnchor)));
    out.top = int32_t(std::lround(alignment.scaleY * float(rect.top(true))));
    out.bottom = int32_t(std::lround(alignment.scaleY * float(rect.bottom(true))));
    // Anchored edges snap down to a multiple of the rounded y scale and then move left by the
    // misalignment. With a step of 3 and a misalignment of 1, 100 becomes 99 and then 98. This
    // also applies to the right edge, after its rounding up.
    const int32_t step = anchorStep(alignment);
    if (isAnchored(leftOrigin)) {
        out.left = floorToMultiple(out.left, step) - misalignment;
    }
    if (isAnchored(rightOrigin)) {
        out.right = floorToMultiple(out.right, step) - misalignment;
    }
    return out;
}

// Uses the same mapping as scaledScissor, but rounds edges to the nearest pixel and keeps the
// anchor in floating point. Changes to the anchoring or snapping have to be made in both
// functions, or a draw's viewport and scissor drift apart.
RenderViewport scaledViewport(const FixedRect &rect, const PairAlignment &alignment, float s, float misalignment,
                              uint16_t leftOrigin, uint16_t rightOrigin) {
    if (rect.isEmpty()) {
        return {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    }
    const float w = float(alignment.nativeWidth);
    const float p = alignment.extendedPercentage;
    auto anchor = [&](uint16_t origin) -> float {
        return isAnchored(origin) ? w / 2 * (1.0f - p) + w * float(origin) / 1024.0f * p : w / 2;
    };
    auto place = [&](int32_t edge, float at) {
        return std::round(alignment.scaleX * ((float(edge) - at) * s + at));
    };
    float left = place(rect.left(true), anchor(leftOrigin));
    float right = place(rect.right(true), anchor(rightOrigin));
    const float top = std::round(alignment.scaleY * float(rect.top(true)));
    const float bottom = std::round(alignment.scaleY * float(rect.bottom(true)));
    const float step = float(anchorStep(alignment));
    if (isAnchored(leftOrigin)) {
        left = floorToMultiple(left, step) - misalignment;
    }
    if (isAnchored(rightOrigin)) {
        right = floorToMultiple(right, step) - misalignment;
    }
    // The size comes from the edges after snapping. The misalignment therefore cancels out of the
    // width when both edges are anchored, and changes the width when just one is.
    return {left, top, right - left, bottom - top, 0.0f, 1.0f};
}

// Without a color target the low 16 bits of the fill color are a depth value. Otherwise a nonzero
// highlight color replaces the fill color and is read as 32 bits whatever the target's size; the
// fill color itself is read as 32 bits for size 3 and as its low 16 bits for other sizes.
ClearValues fillClearValues(uint32_t fillColor, uint8_t colorSiz, bool hasColorTarget, uint32_t highlightColor) {
    ClearValues values;
    if (!hasColorTarget) {
        values.depth = decodeZValue(uint16_t(fillColor & 0xffff));
    } else if (highlightColor != 0) {
        rgba32ToFloat4(highlightColor, values.color);
    } else if (colorSiz == 3) {
        rgba32ToFloat4(fillColor, values.color);
    } else {
        rgba16ToFloat4(uint16_t(fillColor & 0xffff), values.color);
    }
    return values;
}

// Prefers the shader specialized for these parameters. While the compiler has no shader or no
// pipeline for them, the draw falls back to the ubershader variant. The result is null when there
// are no variants either, so callers must handle that.
const RenderPipeline *chooseRasterPipeline(const RenderParams &params, bool ubershadersOnly,
                                           RasterShaderCompiler *compiler, const RenderPipeline *const *variants) {
    if (!ubershadersOnly && compiler != nullptr) {
        const RasterShader *shader = compiler->getGPUShader(ShaderDescription(params));
        if (shader != nullptr && shader->pipeline != nullptr) {
            return shader->pipeline.get();
        }
    }
    return variants != nullptr ? variants[rasterVariantIndex(params)] : nullptr;
}

// Draw records

void DrawRecordList::reset() {
    // The open pass is an index into records, so it has to be cleared along with them.
    renderIndices.clear();
    records.clear();
    openDepthTestPass = -1;
    depthTestIndexCursor = 0;
}

void DrawRecordList::addPair(const PairRecordInput &input, std::vector<ProjectionRecords> &projections) {
    const Workload &workload = *input.workload;
    const FramebufferPair &pair = workload.framebufferPairs[input.pairIndex];
    const PairAlignment &alignment = input.alignment;
    const FixedRect &bounds = pair.bounds;
    // Undoes the aspect stretch for content that must keep its native proportions: an aspectScale
    // of 1.25 gives 0.8. The scale must not be zero.
    const float squeeze = 1.0f / alignment.aspectScale;
    const int32_t wholeMisalignment = int32_t(alignment.misalignment);
    const float targetHeight = float(input.targetHeight);
    const RenderViewport wholeViewport = {0.0f, 0.0f, alignment.scaledWidth(), targetHeight, 0.0f, 1.0f};

    auto snapped = [&](const FixedRect &rect) {
        return input.fixRectangleEdges ? snapRectangleEdges(rect, bounds) : rect;
    };
    auto samplesFramebuffer = [&](const DrawCall &call) {
        for (uint32_t t = call.tileIndex; t < call.tileIndex + call.tileCount && t < workload.drawCallTiles.size(); ++t) {
            if (workload.drawCallTiles[t].fromFramebuffer != 0) return true;
        }
        return false;
    };

    // Projection entries are reused between pairs, so each record list is cleared below before it
    // is filled. A projection beyond the draw call limit still gets an entry, with an empty list.
    projections.resize(pair.projectionCount);
    uint32_t taken = 0;
    for (uint32_t p = 0; p < pair.projectionCount; ++p) {
        const Projection &projection = pair.projections[p];
        projections[p].projectionIndex = p;
        projections[p].records.clear();
        // The limit counts calls across all projections of the pair, not per projection.
        for (uint32_t d = 0; d < projection.drawCallCount && taken < input.drawCallLimit; ++d, ++taken) {
            const DrawCall &call = projection.drawCalls[d];
            // Every call taken pushes one render index and one record, including calls that draw
            // nothing. This keeps both lists in step, so one index addresses the same call in
            // both.
            renderIndices.push_back(
                {call.uid, call.faceIndexStart, call.tileIndex, call.tileCount, call.highlightColor});
            DrawRecord record;
            if (call.cycleType() == CycleFill) {
                // A fill rectangle clears its rectangle (within the RDP scissor).
                record.type = DrawClear;
                const ClearValues values =
                    fillClearValues(call.fillColor, pair.colorSiz, input.hasColorTarget, call.highlightColor);
                std::copy(values.color, values.color + 4, record.clearColor);
                record.clearDepth = values.depth;
                FixedRect rect = snapped(call.rect);
                // A null scissor leaves the fill unclipped, where intersecting with it would not.
                if (!call.scissor.isNull()) rect = rect.intersection(call.scissor);
                // Only the horizontal extent counts. A fill that reaches both sides of the bounds
                // clears the full stretched width, with a scale of 1 and no misalignment; a
                // narrower one is squeezed like other native content.
                const bool partial = rect.ulx > bounds.ulx || rect.lrx < bounds.lrx;
                record.scissor = scaledScissor(rect, alignment, partial ? squeeze : 1.0f,
                                               partial ? wholeMisalignment : 0, call.rectLeftOrigin,
                                               call.rectRightOrigin);
            } else if (call.vertexMarkerMode == 1) {
                record.type = DrawVertexDepthTest;
                record.first = depthTestIndexCursor;
                record.markerVertex = call.vertexMarker;
                // The record is pushed at the end of this iteration, so the current size is the
                // index it will have. An index is kept rather than a pointer because records may
                // reallocate as it grows.
                openDepthTestPass = int32_t(records.size());
            } else if (call.vertexMarkerMode == 2) {
                record.type = DrawNothing;
                openDepthTestPass = -1;
            } else {
                record.renderParams = call.renderParams;
                record.pipeline =
                    chooseRasterPipeline(call.renderParams, input.ubershadersOnly, input.compiler, input.variants);
                record.triangleCount = call.triangleCount;
                // This pointer stays valid until the push_back at the end of the iteration, so it
                // must not be used after that.
                DrawRecord *pass = openDepthTestPass >= 0 ? &records[size_t(openDepthTestPass)] : nullptr;
                if (pass != nullptr) record.flags |= DrawRecordFlags::depthTestPass;
                // Scissor defaults: squeezed, with no misalignment. The cases below change these
                // where the draw spans the full width or follows a rectangle's placement.
                float s = squeeze;
                int32_t scissorMisalignment = 0;
                switch (projection.type) {
                case ProjectionPerspective:
                case ProjectionOrthographic: {
                    record.type = DrawIndexedTriangles;
                    record.first = call.faceIndexStart;
                    if (pass != nullptr) {
                        // Triangles drawn inside a pass are packed one after another in an index
                        // range that starts at the pass's first index. If the pass starts at 0 and
                        // its calls have 10 and 4 triangles, they start at 0 and 30, and the
                        // cursor moves to 42, where the next pass begins. The start must be
                        // computed before the count is increased.
                        if (pass->triangleCount == 0) pass->sourceIndexStart = call.faceIndexStart;
                        record.first = pass->first + 3 * pass->triangleCount;
                        pass->triangleCount += call.triangleCount;
                        depthTestIndexCursor = pass->first + 3 * pass->triangleCount;
                    }
                    const uint16_t origin = projection.transformIndex < workload.transformFlags.size()
                                                ? workload.transformFlags[projection.transformIndex]
                                                : NoOrigin;
                    const bool spansBounds = projection.type != ProjectionPerspective ||
                                             (call.scissor.ulx <= bounds.ulx && call.scissor.lrx <= bounds.lrx);
                    if (origin == NoOrigin && spansBounds) {
                        record.viewport = wholeViewport;
                        s = 1.0f;
                    } else {
                        // Content that does not fill the target gets a 4:3 viewport. Without an
                        // anchor it sits at the inset; with one, the origin shifts it. At an inset
                        // of 100 and a percentage of 1, origins 0, 512 and 1024 give 0, 100 and
                        // 200, each plus the anchored offset.
                        const float x = origin > 2047 ? alignment.fourThreeInset()
                                                      : float(origin) * alignment.fourThreeInset() / 512.0f *
                                                                alignment.extendedPercentage +
                                                            alignment.anchoredOffset();
                        record.viewport = {x, 0.0f, alignment.fourThreeWidth(), targetHeight, 0.0f, 1.0f};
                    }
                    break;
                }
                case ProjectionRectangle: {
                    record.type = DrawRectangleRange;
                    record.first = call.rectVertexStart;
                    const FixedRect rect = snapped(call.rect);
                    const bool coversBounds = call.rectLeftOrigin == NoOrigin && call.rectRightOrigin == NoOrigin &&
                                              rect.ulx <= bounds.ulx && rect.lrx >= bounds.lrx;
                    float viewportMisalignment = alignment.misalignment;
                    scissorMisalignment = wholeMisalignment;
                    // Rectangles that sample a framebuffer or cover the bounds follow the
                    // stretched image, so they are not squeezed. Viewport and scissor drop the
                    // misalignment together, so neither shifts against the other.
                    if (samplesFramebuffer(call) || coversBounds) {
                        s = 1.0f;
                        viewportMisalignment = 0.0f;
                        scissorMisalignment = 0;
                    }
                    record.viewport = scaledViewport(rect, alignment, s, viewportMisalignment, call.rectLeftOrigin,
                                                     call.rectRightOrigin);
                    // The dither mode is the two-bit field at bit 6 of omH, so 0x80 gives 2 and
                    // selects noise. A rectangle with either of the 0x30 bits set in omL does not
                    // get the post-blend flag.
                    const bool noiseDither = ((call.renderParams.omH >> 6) & 3u) == 2u;
                    const bool usesDepth = (call.renderParams.omL & 0x30u) != 0;
                    if (input.postBlendNoise && noiseDither && !usesDepth) {
                        record.flags |= DrawRecordFlags::postBlendNoise;
                        if (input.postBlendNoiseNegative) record.flags |= DrawRecordFlags::subtractOnly;
                    }
                    break;
                }
                case ProjectionTriangle:
                    record.type = DrawVertexRange;
                    record.first = call.rectVertexStart;
                    record.viewport = wholeViewport;
                    break;
                default:
                    record.type = DrawNothing;
                    break;
                }
                record.scissor = scaledScissor(call.scissor, alignment, s, scissorMisalignment,
                                               call.scissorLeftOrigin, call.scissorRightOrigin);
            }
            projections[p].records.push_back(uint32_t(records.size()));
            records.push_back(record);
        }
    }
}

// Texture indices

TextureBindingSource cacheTextureSource(const TextureCacheLists &lists, uint32_t index) {
    // An index past the end of a list yields an empty source instead of an out-of-range read, so
    // lists of different lengths are fine.
    auto at = [index](const std::vector<TextureBindingSource> &list) {
        return index < list.size() ? list[index] : TextureBindingSource();
    };
    // The fallback is decided per index: a texture without a replacement uses its original even
    // while replacements are enabled.
    TextureBindingSource source = lists.replacementsEnabled ? at(lists.replacements) : TextureBindingSource();
    if (source.texture == nullptr) source = at(lists.textures);
    return source;
}

const RenderTexture *cacheTMEMSource(const TextureCacheLists &lists, uint32_t index) {
    return index < lists.fallbacks.size() ? lists.fallbacks[index].texture : nullptr;
}

void RasterTextureIndices::startFrame() {
    // Indices go back in reverse because takeIndex pops from the end. If 10 and then 11 were
    // taken, 10 is handed out first again, so copies used in the same order tend to keep their
    // indices from frame to frame. The free list and nextIndex survive the frame on purpose, since
    // they describe which indices exist.
    for (size_t k = takenIndices.size(); k-- > 0;) {
        freeIndices.push_back(takenIndices[k]);
    }
    takenIndices.clear();
    takenCopyIds.clear();
    tileCopyBindings.clear();
    tileTextures.clear();
    placeholderIndex = NoPlaceholder;
    indicesWanted = 0;
    overflowReported = false;
}

// Returns the same index for a copy id throughout a frame. takenCopyIds and takenIndices are
// parallel lists and must be pushed and cleared together.
uint32_t RasterTextureIndices::takeIndex(uint64_t copyId) {
    for (size_t k = 0; k < takenCopyIds.size(); ++k) {
        if (takenCopyIds[k] == copyId) return takenIndices[k];
    }
    uint32_t index = UINT32_MAX;
    while (index == UINT32_MAX && !freeIndices.empty()) {
        const uint32_t candidate = freeIndices.back();
        freeIndices.pop_back();
        // An index the cache's list has grown over is the cache's now.
        if (candidate >= textureCount) index = candidate;
    }
    if (index == UINT32_MAX) {
        // A new index starts past both the cache's range and the indices handed out before. With
        // textureCount at 100 and nextIndex at 90, it is 100 and nextIndex becomes 101.
        index = std::max(nextIndex, textureCount);
        nextIndex = index + 1;
    }
    takenIndices.push_back(index);
    takenCopyIds.push_back(copyId);
    return index;
}

// One more than the highest index in use, because indices start at 0, and no more than the set can
// hold.
uint32_t RasterTextureIndices::neededCount() const {
    uint32_t wanted = textureCount;
    for (uint32_t index : takenIndices) wanted = std::max(wanted, index + 1);
    return std::min(wanted, capacity);
}

void RasterTextureIndices::useTextures(const DrawCallTile *tiles, uint32_t count, GPUTile *gpuTiles,
                                       FramebufferRecords &framebuffers, TextureCache *textureCache,
                                       uint64_t submissionFrame) {
    constexpr uint32_t sourceFlags = GPUTileFlags::directCopy | GPUTileFlags::scaled | GPUTileFlags::framebuffer |
                                     GPUTileFlags::exceedsTMEM | GPUTileFlags::hasMipmaps | GPUTileFlags::halfShift;
    // This list covers the tiles of the current call and is rebuilt each time, whereas
    // tileCopyBindings keeps growing until startFrame.
    tileTextures.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        const DrawCallTile &tile = tiles[i];
        if (tile.valid == 0) continue;
        GPUTile &gpu = gpuTiles[i];
        if (tile.fromFramebuffer == 0) {
            // A hash the cache does not hold keeps the tile's dimensions.
            TextureUse use;
            std::copy(std::begin(gpu.textureDimensions), std::end(gpu.textureDimensions), use.info);
            if (textureCache != nullptr) textureCache->useTexture(tile.textureHash, submissionFrame, use);
            gpu.tcScale[0] = gpu.ulScale[0] = use.scale[0];
            gpu.tcScale[1] = gpu.ulScale[1] = use.scale[1];
            gpu.texelShift[0] = gpu.texelShift[1] = 0;
            gpu.texelMask[0] = gpu.texelMask[1] = UINT32_MAX;
            gpu.textureIndex = use.slot;
            std::copy(std::begin(use.info), std::end(use.info), gpu.textureDimensions);
            // Flags that describe the texture source are cleared first, so none remain from an
            // earlier source. Other flags of the tile are kept.
            gpu.flags &= ~sourceFlags;
            if (use.hasReplacement) gpu.flags |= GPUTileFlags::scaled;
            if (!use.hasReplacement && tile.exceedsTMEM != 0) gpu.flags |= GPUTileFlags::exceedsTMEM;
            if (use.replacementHasMipmaps) gpu.flags |= GPUTileFlags::hasMipmaps;
            if (use.halfShift) gpu.flags |= GPUTileFlags::halfShift;
            continue;
        }
        auto found = framebuffers.tileCopies.find(tile.textureHash);
        // A tile without a usable copy keeps its GPU data and has no texture in tileTextures. The
        // size checks also protect the divisions below.
        if (found == framebuffers.tileCopies.end() || found->second.texture == nullptr || tile.tileCopyWidth == 0 ||
            tile.tileCopyHeight == 0) {
            continue;
        }
        TileCopy &copy = found->second;
        // Converts tile coordinates to texels of the copy: a texture 1280 wide for a tile copy 320
        // wide gives 4.
        gpu.tcScale[0] = float(copy.textureWidth) / float(tile.tileCopyWidth);
        gpu.tcScale[1] = float(copy.textureHeight) / float(tile.tileCopyHeight);
        gpu.ulScale[0] = copy.reinterpretFlag != 0 ? gpu.tcScale[0] : 1.0f;
        gpu.ulScale[1] = copy.reinterpretExtraFlag != 0 ? gpu.tcScale[1] : 1.0f;
        gpu.texelShift[0] = int32_t(copy.reinterpretValueA);
        gpu.texelShift[1] = 0;
        gpu.texelMask[0] = uint32_t(copy.reinterpretValueB);
        gpu.texelMask[1] = UINT32_MAX;
        const size_t takenBefore = takenIndices.size();
        gpu.textureIndex = takeIndex(copy.id);
        // takeIndex adds to takenIndices only for a copy it has not seen this frame, so a copy
        // shared by several tiles is bound once.
        if (takenIndices.size() != takenBefore) tileCopyBindings.push_back({gpu.textureIndex, copy.texture.get()});
        gpu.textureDimensions[0] = float(copy.width);
        gpu.textureDimensions[1] = float(copy.height);
        gpu.textureDimensions[2] = 1.0f;
        gpu.flags &= ~sourceFlags;
        gpu.flags |= GPUTileFlags::scaled | GPUTileFlags::framebuffer;
        if (tile.reinterpret == 0) gpu.flags |= GPUTileFlags::directCopy;
        tileTextures[i] = copy.texture.get();
    }

    // More indices than the set holds: the last one becomes the placeholder of the rest.
    indicesWanted = textureCount;
    // Unlike neededCount, this is not clamped to the capacity, which is how the overflow shows. A
    // capacity of 0 returns early, as capacity - 1 would wrap around.
    for (uint32_t index : takenIndices) indicesWanted = std::max(indicesWanted, index + 1);
    if (indicesWanted <= capacity || capacity == 0) {
        return;
    }
    // With a capacity of 16 and 20 indices wanted, the placeholder is 15 and indices 16 to 19 are
    // redirected to it.
    placeholderIndex = capacity - 1;
    for (uint32_t i = 0; i < count; ++i) {
        if (tiles[i].valid != 0 && gpuTiles[i].textureIndex > placeholderIndex) {
            gpuTiles[i].textureIndex = placeholderIndex;
        }
    }
    // The tile that rightfully had the last index loses its texture too, since that slot now holds
    // the placeholder. Its binding is removed below for the same reason.
    for (uint32_t i = 0; i < count; ++i) {
        if (tiles[i].valid != 0 && gpuTiles[i].textureIndex == placeholderIndex) tileTextures[i] = nullptr;
    }
    std::erase_if(tileCopyBindings, [this](const Binding &binding) { return binding.index >= placeholderIndex; });
    // Reported once per frame, however many calls overflow; startFrame arms it again.
    if (!overflowReported) {
        reportRenderMessagef("Raster textures: %u texture indices are needed but the texture set holds %u; "
                             "indices from %u on are drawn with a placeholder.",
                             indicesWanted, capacity, placeholderIndex);
        overflowReported = true;
    }
}

} // namespace Vexel
