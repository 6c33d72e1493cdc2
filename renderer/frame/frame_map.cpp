/*
 * Gathers the projections of one output frame into lists that each show one camera. The build step
 * walks the listed ring slots in order, sorts perspective and orthographic projections into
 * separate lists, adds scene lights to the perspective ones and empties the interpolation records.
 * Pairing with the previous frame relies on this result, so a map has to be built before it is
 * matched. Lists hold slot and index references, not projections, so they hold good only while the
 * queue keeps those Workloads.
 */
#include "renderer/frame/frame_map.h"

#include "renderer/frame/workload_queue.h"

namespace Vexel {

namespace {

constexpr float kSameMatrix = 1e-6f;

const Projection &projectionOf(const WorkloadQueue &queue, const ProjectionRef &ref) {
    return queue.workloads[ref.workloadIndex].framebufferPairs[ref.pairIndex].projections[ref.projectionIndex];
}

Projection &projectionOf(WorkloadQueue &queue, const ProjectionRef &ref) {
    return queue.workloads[ref.workloadIndex].framebufferPairs[ref.pairIndex].projections[ref.projectionIndex];
}

// An index past the end yields the identity. It is a static, so the returned reference outlives
// the call.
const Matrix &transformOf(const std::vector<Matrix> &transforms, uint32_t index) {
    static const Matrix identity = Matrix::identity();
    return index < transforms.size() ? transforms[index] : identity;
}

// A candidate is compared with the front entry alone, so small differences cannot add up along a
// list. The first fitting list takes it; otherwise it opens a new one, which is why front() always
// has an entry to return here.
void addToLists(const WorkloadQueue &queue, std::vector<std::vector<ProjectionRef>> &lists, const ProjectionRef &ref) {
    for (std::vector<ProjectionRef> &list : lists) {
        if (sameCamera(queue, list.front(), ref)) {
            list.push_back(ref);
            return;
        }
    }
    lists.push_back({ref});
}

} // namespace

void WorkloadInterpolation::reset() {
    projectionStates.clear();
    worldStates.clear();
    tileStates.clear();
    previousWorldUsed.reset();
    previousTileUsed.reset();
    previousWorkload = 0;
    hasPrevious = false;
}

bool sameCamera(const WorkloadQueue &queue, const ProjectionRef &entry, const ProjectionRef &candidate) {
    const Workload &a = queue.workloads[entry.workloadIndex];
    const Workload &b = queue.workloads[candidate.workloadIndex];
    // Two projections of one framebuffer pair share their images by definition, so only their
    // matrices are compared.
    if (entry.workloadIndex != candidate.workloadIndex || entry.pairIndex != candidate.pairIndex) {
        const FramebufferPair &p = a.framebufferPairs[entry.pairIndex];
        const FramebufferPair &q = b.framebufferPairs[candidate.pairIndex];
        const bool pDepth = p.usesDepthCompare != 0 || p.usesDepthUpdate != 0;
        const bool qDepth = q.usesDepthCompare != 0 || q.usesDepthUpdate != 0;
        if (pDepth && qDepth && p.depthAddress != q.depthAddress) return false;
        if (p.colorAddress != q.colorAddress || p.colorFormat != q.colorFormat || p.colorSiz != q.colorSiz ||
            p.colorWidth != q.colorWidth) {
            return false;
        }
    }
    const uint32_t i = projectionOf(queue, entry).transformIndex;
    const uint32_t j = projectionOf(queue, candidate).transformIndex;
    return matrixDifference(transformOf(a.viewTransforms, i), transformOf(b.viewTransforms, j)) <= kSameMatrix &&
           matrixDifference(transformOf(a.projTransforms, i), transformOf(b.projTransforms, j)) <= kSameMatrix;
}

void FrameMap::build(WorkloadQueue &queue, const uint32_t *indices, uint32_t count) {
    matched = false;
    perspectiveLists.clear();
    orthographicLists.clear();
    // The order is kept because matching pairs Workloads by their position in this array.
    workloadIndices.assign(indices, indices + count);
    for (uint32_t b : workloadIndices) {
        const Workload &w = queue.workloads[b];
        for (uint32_t i = 0; i < w.framebufferPairCount; ++i) {
            const FramebufferPair &pair = w.framebufferPairs[i];
            for (uint32_t j = 0; j < pair.projectionCount; ++j) {
                const ProjectionRef ref = {b, i, j};
                switch (pair.projections[j].type) {
                case ProjectionPerspective: addToLists(queue, perspectiveLists, ref); break;
                case ProjectionOrthographic: addToLists(queue, orthographicLists, ref); break;
                default: break;
                }
            }
        }
    }
    scene = frameSceneValues(PresetScene());
    // A paused Workload is one processed before, whose projections have their scene lights.
    for (const std::vector<ProjectionRef> &list : perspectiveLists) {
        for (const ProjectionRef &ref : list) {
            Workload &w = queue.workloads[ref.workloadIndex];
            if (w.paused != 0) continue;
            Projection &projection = projectionOf(queue, ref);
            for (const ProjectionLight &light : w.sceneLights) projection.addLight(light);
        }
    }
    // All records are emptied, also those of slots outside this map, so no pairing of an earlier
    // build survives into the next match.
    for (WorkloadInterpolation &record : workloads) record.reset();
}

bool FrameMap::hasFreeCamera(const WorkloadQueue &queue) const {
    for (uint32_t b : workloadIndices) {
        if (queue.workloads[b].freeCameraEnabled != 0) return true;
    }
    return false;
}

} // namespace Vexel
