#pragma once

// Frame maps: the projections of the Workloads drawn in one output frame, grouped into lists of
// projections that show the same camera, with the per-Workload interpolation records that pair
// transforms and texture tiles with those of the previous frame. The workload thread keeps two
// and builds the current one for every Workload; a map is `matched` once its records were paired
// with the previous map's.

#include <array>
#include <cstdint>
#include <vector>

#include "renderer/display/tool_services.h"
#include "renderer/display/transform_math.h"

namespace Vexel {

class WorkloadQueue;

// A projection of a Workload in the ring: slot, framebuffer pair, projection.
struct ProjectionRef {
    uint32_t workloadIndex = 0;
    uint32_t pairIndex = 0;
    uint32_t projectionIndex = 0;

    bool operator==(const ProjectionRef &) const = default;
};

// The interpolation history of one transform, carried from frame to frame by copying it from the
// matched transform of the previous frame. A fresh state draws the transform with its own matrix.
struct TransformState {
    DecomposedTransform decompositions[2] = {};
    float lastTranslationDelta[4] = {};
    float rotationAngle = 0.0f;
    uint8_t currentSlot = 0;
    uint8_t interpolateTranslation = 0;
    uint8_t interpolateRotation = 0;
    uint8_t interpolateScale = 0;
    uint8_t interpolateSkew = 0;
    uint8_t interpolatePerspective = 0;
    uint8_t decomposed = 1;
    uint32_t matchedIndex = 0; // the transform in the previous Workload
    bool matched = false;
};

// The motion of a texture tile's corners (s, t of the upper left, then of the lower right).
struct TileState {
    float delta[4] = {};
    float previous[4] = {};
    bool valid = false;
};

struct BitSet {
    std::vector<uint32_t> words;
    uint32_t count = 0;

    void reset() {
        words.clear();
        count = 0;
    }
};

// What one Workload of a map is paired with in the previous map.
struct WorkloadInterpolation {
    std::vector<TransformState> projectionStates;
    std::vector<TransformState> worldStates;
    std::vector<TileState> tileStates;
    BitSet previousWorldUsed;
    BitSet previousTileUsed;
    uint32_t previousWorkload = 0;
    bool hasPrevious = false;

    // Empties every list (their storage stays) and forgets the pairing.
    void reset();
};

class FrameMap {
public:
    // Groups the projections of the listed ring slots' Workloads: perspective and orthographic
    // projections into lists whose first entry is the same camera, each Workload's scene lights
    // added to its perspective projections. The map counts as not matched afterwards.
    void build(WorkloadQueue &queue, const uint32_t *indices, uint32_t count);
    // Whether any Workload of the map has the debugger's free camera on.
    bool hasFreeCamera(const WorkloadQueue &queue) const;
    bool empty() const { return workloadIndices.empty(); }

    FrameSceneValues scene;
    std::array<WorkloadInterpolation, 4> workloads; // by ring slot
    std::vector<std::vector<ProjectionRef>> perspectiveLists;
    std::vector<std::vector<ProjectionRef>> orthographicLists;
    std::vector<uint32_t> workloadIndices;
    bool matched = false;
};

// Whether two projections show one camera: in different framebuffer pairs they must draw into
// the same colour image (and depth image, when both use depth), and their view and projection
// matrices must each differ by at most 1e-6 in total.
bool sameCamera(const WorkloadQueue &queue, const ProjectionRef &entry, const ProjectionRef &candidate);

} // namespace Vexel
