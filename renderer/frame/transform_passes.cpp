// The projection, world and tile passes of an output frame (see transform_passes.h).
#include "renderer/frame/transform_passes.h"

#include "renderer/display/transform_math.h"
#include "renderer/display/workload_helpers.h"
#include "renderer/frame/workload_queue.h"

namespace Vexel {

namespace {

// Scales column 0, the one that yields x when a row vector is multiplied by the matrix, so y, z
// and w stay as they were. The matrix is taken by value and the caller's copy doesn't change.
Matrix scaledX(Matrix m, float b) {
    for (int r = 0; r < 4; ++r) m.m[r][0] *= b;
    return m;
}

// Widescreen correction of a projection: in whole pixels as the renderer reads the rectangles,
// a perspective projection is narrowed only when it spans the image horizontally and is wider
// than tall (a full-screen camera, not a viewport inset into the picture); an orthographic one
// whenever it is flagged.
float correctionFactor(const Projection &projection, const FramebufferPair &pair, uint16_t flags, bool perspective,
                       float aspectRatioScale) {
    // The flags must equal the constant exactly; it isn't tested as a bit. A scale of zero counts
    // as no correction, which also keeps the divisions below from dividing by zero.
    if (flags != kCorrectableProjection || aspectRatioScale == 0.0f) return 1.0f;
    if (!perspective) return 1.0f / aspectRatioScale;
    const FixedRect &p = projection.bounds;
    const FixedRect &f = pair.bounds;
    // For a pair 320 wide, a perspective projection covering 0 to 320 and 240 tall spans it and is
    // wide, so a scale of 1.25 gives a factor of 0.8. One covering 100 to 200 doesn't span and
    // keeps 1.
    const bool spans = p.left(false) <= f.left(false) && p.right(true) >= f.right(true);
    const bool wide = p.width(false, true) > p.height(false, true);
    return spans && wide ? 1.0f / aspectRatioScale : 1.0f;
}

} // namespace

// Later calls keep the existing uploader, even when given another worker.
void TransformUploadPass::setup(RenderWorker *worker) {
    if (uploader == nullptr) uploader = std::make_unique<BufferUploader>(worker->device());
}

// False tells the caller there are no copies to record: either setup hasn't run or the list is
// empty. The entries hold pointers into the Workloads' vectors, so those must not be resized
// between filling the list and this call.
bool TransformUploadPass::submit(const TransformPassContext &ctx) {
    if (uploader == nullptr || uploads.empty()) return false;
    uploader->submit(ctx.worker, uploads);
    return true;
}

// Works in two steps: every output list first receives the recorded matrices, then the projection
// lists overwrite the entries they reach. A transform that no projection uses, or whose projection
// is skipped, thus keeps its recorded matrix in both the current and the previous lists.
void TransformUploadPass::computeProjections(const TransformPassContext &ctx) {
    for (uint32_t b : ctx.current->workloadIndices) {
        Workload &w = ctx.queue->workloads[b];
        std::array<std::vector<Matrix>, 6> &out = w.transformOutputs;
        out[TransformViews] = w.viewTransforms;
        out[TransformPreviousViews] = w.viewTransforms;
        out[TransformProjections] = w.projTransforms;
        out[TransformPreviousProjections] = w.projTransforms;
        out[TransformViewProjections] = w.viewProjTransforms;
        out[TransformPreviousViewProjections] = w.viewProjTransforms;
    }
    for (uint32_t j = 0; j < ctx.current->perspectiveLists.size(); ++j) {
        projectProjectionList(ctx, ctx.current->perspectiveLists[j], j, true);
    }
    // Runs after the perspective lists, so where both kinds name the same transform of a Workload,
    // the orthographic result is the one that stays.
    for (uint32_t i = 0; i < ctx.current->orthographicLists.size(); ++i) {
        projectProjectionList(ctx, ctx.current->orthographicLists[i], i, false);
    }
}

// For each projection in the list, picks the view and projection matrices, applies the widescreen
// factor, blends them with the matched matrices of the previous Workload and stores the six
// results at the transform's index. Here j is the number of the list, not a position inside it.
void TransformUploadPass::projectProjectionList(const TransformPassContext &ctx, const std::vector<ProjectionRef> &list,
                                                uint32_t j, bool perspective) {
    WorkloadQueue &queue = *ctx.queue;
    for (const ProjectionRef &ref : list) {
        Workload &w = queue.workloads[ref.workloadIndex];
        const FramebufferPair &pair = w.framebufferPairs[ref.pairIndex];
        const Projection &projection = pair.projections[ref.projectionIndex];
        if (projection.bounds.isNull()) continue;
        const uint32_t t = projection.transformIndex;
        // The output lists were copied from these three, so an index that passes here is also in
        // range for the writes at the end.
        if (t >= w.viewTransforms.size() || t >= w.projTransforms.size() || t >= w.viewProjTransforms.size()) continue;
        const uint16_t flags = t < w.transformFlags.size() ? w.transformFlags[t] : 0;
        const float factor = correctionFactor(projection, pair, flags, perspective, ctx.aspectRatioScale);

        std::array<std::vector<Matrix>, 6> &out = w.transformOutputs;
        Matrix view = w.viewTransforms[t];
        Matrix proj = w.projTransforms[t];
        const bool freeCamera = w.freeCameraEnabled != 0;
        // The free camera replaces the matrices of one perspective list, chosen by its number. The
        // type is tested as well because orthographic lists are numbered from zero too.
        if (freeCamera && projection.type == ProjectionPerspective && int32_t(j) == w.freeCameraProjection) {
            view = w.freeCamera[0];
            proj = w.freeCamera[2];
        }
        // Applied after the free camera's replacement, so that camera gets the same correction as
        // the recorded one.
        proj = scaledX(proj, factor);
        // Without a match, the previous frame uses the same matrices as the current one, so this
        // projection adds no motion between the two.
        Matrix previousView = view;
        Matrix previousProj = proj;

        const WorkloadInterpolation &record = ctx.current->workloads[ref.workloadIndex];
        const TransformState *state =
            record.hasPrevious && t < record.projectionStates.size() ? &record.projectionStates[t] : nullptr;
        // An enabled free camera turns blending off for every projection of the Workload, not just
        // for the one it replaces.
        if (state != nullptr && !freeCamera && state->matched) {
            const Workload &pw = queue.workloads[record.previousWorkload];
            const uint32_t pt = state->matchedIndex;
            if (pt < pw.viewTransforms.size() && pt < pw.projTransforms.size()) {
                const Matrix &pView = pw.viewTransforms[pt];
                // The older projection gets the same factor before blending. Otherwise the blend
                // would mix a corrected width with an uncorrected one, and the picture's width
                // would vary with the weight.
                const Matrix pProj = scaledX(pw.projTransforms[pt], factor);
                // The previous view is computed first because the next line overwrites view, which
                // both blends need as their newer end. The projection pair below follows the same
                // order.
                previousView = state->interpolate(ctx.weightPrevious, pView, view, true);
                view = state->interpolate(ctx.weightCurrent, pView, view, true);
                if (state->interpolateTranslation != 0 || state->interpolateRotation != 0) {
                    previousProj = lerpMatrix(pProj, proj, ctx.weightPrevious);
                    proj = lerpMatrix(pProj, proj, ctx.weightCurrent);
                }
            }
        }
        // The products are formed again from the final matrices, as the recorded view-projection
        // no longer fits once either factor has changed.
        out[TransformViews][t] = view;
        out[TransformProjections][t] = proj;
        out[TransformViewProjections][t] = multiplyMatrices(view, proj);
        out[TransformPreviousViews][t] = previousView;
        out[TransformPreviousProjections][t] = previousProj;
        out[TransformPreviousViewProjections][t] = multiplyMatrices(previousView, previousProj);
    }
}

// Needs computeProjections to have run for this frame. Only the current view-projections are
// uploaded here; the other five lists stay on the CPU side.
bool TransformUploadPass::uploadProjections(const TransformPassContext &ctx) {
    uploads.clear();
    for (uint32_t b : ctx.current->workloadIndices) {
        Workload &w = ctx.queue->workloads[b];
        const std::vector<Matrix> &viewProjections = w.transformOutputs[TransformViewProjections];
        uploads.push_back({viewProjections.data(), 0, std::min(viewProjections.size(), w.viewProjTransforms.size()),
                           sizeof(Matrix), RenderBufferFlags::STORAGE, {}, &w.drawBuffers[kViewProjTransformsSlot]});
    }
    return submit(ctx);
}

// Rebuilds three lists that run parallel to worldTransforms: each recorded matrix adds exactly one
// entry to each of them, matched or not, so an index into one is valid for all.
void TransformUploadPass::computeWorldTransforms(const TransformPassContext &ctx) {
    WorkloadQueue &queue = *ctx.queue;
    for (uint32_t b : ctx.current->workloadIndices) {
        Workload &w = queue.workloads[b];
        w.previousWorlds.clear();
        w.currentWorlds.clear();
        w.inverseTransposeWorlds.clear();
        const WorkloadInterpolation &record = ctx.current->workloads[b];
        const Workload *pw = record.hasPrevious ? &queue.workloads[record.previousWorkload] : nullptr;
        for (uint32_t i = 0; i < w.worldTransforms.size(); ++i) {
            const Matrix &c = w.worldTransforms[i];
            const TransformState *state =
                pw != nullptr && i < record.worldStates.size() ? &record.worldStates[i] : nullptr;
            // The matched index is checked against the previous Workload's own list, which can be
            // shorter than this one.
            if (state != nullptr && state->matched && state->matchedIndex < pw->worldTransforms.size()) {
                const Matrix &p = pw->worldTransforms[state->matchedIndex];
                w.previousWorlds.push_back(state->interpolate(ctx.weightPrevious, p, c, true));
                w.currentWorlds.push_back(state->interpolate(ctx.weightCurrent, p, c, true));
            } else {
                // Unmatched: drawn with the recorded matrix in both frames.
                w.previousWorlds.push_back(c);
                w.currentWorlds.push_back(c);
            }
            // The normals' matrix: the transpose of the inverse (rows and columns swap).
            const Matrix inverse = invertMatrix(w.currentWorlds.back());
            // Derived from the blended matrix just added rather than the recorded one, so normals
            // turn together with the interpolated geometry.
            Matrix &it = w.inverseTransposeWorlds.emplace_back();
            for (int r = 0; r < 4; ++r) {
                for (int k = 0; k < 4; ++k) it.m[r][k] = inverse.m[k][r];
            }
        }
    }
}

bool TransformUploadPass::uploadWorldTransforms(const TransformPassContext &ctx) {
    uploads.clear();
    for (uint32_t b : ctx.current->workloadIndices) {
        Workload &w = ctx.queue->workloads[b];
        // One count serves all three uploads because computeWorldTransforms keeps the lists
        // equally long.
        const uint64_t count = w.currentWorlds.size();
        uploads.push_back({w.currentWorlds.data(), 0, count, sizeof(Matrix), RenderBufferFlags::STORAGE, {},
                           &w.drawBuffers[kWorldTransformsSlot]});
        uploads.push_back({w.previousWorlds.data(), 0, count, sizeof(Matrix), RenderBufferFlags::STORAGE, {},
                           &w.drawBuffers[kPreviousWorldsSlot]});
        uploads.push_back({w.inverseTransposeWorlds.data(), 0, count, sizeof(Matrix), RenderBufferFlags::STORAGE, {},
                           &w.drawBuffers[kInverseTransposeWorldsSlot]});
    }
    return submit(ctx);
}

// A Workload without a previous one is passed over and its interpolatedRdpTiles stay as they were.
// uploadTileCoordinates makes the same test, so the two conditions must be changed together.
void TransformUploadPass::computeTileCoordinates(const TransformPassContext &ctx) {
    for (uint32_t b : ctx.current->workloadIndices) {
        const WorkloadInterpolation &record = ctx.current->workloads[b];
        if (!record.hasPrevious) continue;
        Workload &w = ctx.queue->workloads[b];
        // Copies all tiles first, so those without a valid state keep their recorded coordinates.
        w.interpolatedRdpTiles = w.rdpTiles;
        const float weight = ctx.weightCurrent;
        for (uint32_t i = 0; i < w.interpolatedRdpTiles.size() && i < record.tileStates.size(); ++i) {
            const TileState &state = record.tileStates[i];
            if (!state.valid) continue;
            RDPTile &tile = w.interpolatedRdpTiles[i];
            float *corners[4] = {&tile.uls, &tile.ult, &tile.lrs, &tile.lrt};
            // Blends from the previous value towards the recorded one: with 10 before, 14 now and
            // a weight of 0.25, the result is (14 - 10) * 0.25 + 10 = 11. Weight 0 gives the
            // previous value and 1 the recorded one.
            for (int k = 0; k < 4; ++k) *corners[k] = (*corners[k] - state.previous[k]) * weight + state.previous[k];
        }
    }
}

// When no Workload has a previous one, the list stays empty and submit returns false.
bool TransformUploadPass::uploadTileCoordinates(const TransformPassContext &ctx) {
    uploads.clear();
    for (uint32_t b : ctx.current->workloadIndices) {
        if (!ctx.current->workloads[b].hasPrevious) continue;
        Workload &w = ctx.queue->workloads[b];
        uploads.push_back({w.interpolatedRdpTiles.data(), 0, w.interpolatedRdpTiles.size(), sizeof(RDPTile),
                           RenderBufferFlags::STORAGE, {}, &w.drawBuffers[kRdpTilesSlot]});
    }
    return submit(ctx);
}

} // namespace Vexel
