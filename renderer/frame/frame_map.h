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

class BufferUploader;
class RenderWorker;
class WorkloadQueue;
struct RDPTile;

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

    // The transform between the previous matrix P and the current one C at `weight` (0 gives P,
    // 1 gives C): from the two decompositions when both are valid, else element-wise over the
    // parts that may be interpolated. `lerpRows` blends the rotation linearly instead of on the
    // slerp curve.
    Matrix interpolate(float weight, const Matrix &previous, const Matrix &current, bool lerpRows) const;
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
    // n bits, all clear.
    void resize(uint32_t n) {
        words.assign((size_t(n) + 31) / 32, 0u);
        count = n;
    }
    bool test(uint32_t i) const { return i < count && (words[i >> 5] >> (i & 31) & 1u) != 0; }
    void set(uint32_t i) {
        if (i < count) words[i >> 5] |= 1u << (i & 31);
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
    // Pairs this map (the current one) with the previous map: each Workload with the one at the
    // same position of the previous map, its transforms by group id or through draw calls of
    // the same keys in projection lists paired by camera, its texture tiles through those draw
    // calls. Vertex deltas of groups that ask for them go to `uploader` (uploadsSubmitted tells
    // whether anything was submitted); tilesChanged tells whether a matched tile moved. The map
    // counts as matched afterwards.
    void matchFrames(RenderWorker *worker, WorkloadQueue &queue, const FrameMap &previous, BufferUploader *uploader,
                     bool &uploadsSubmitted, bool &tilesChanged);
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

// How far a transform of the previous frame is from one of the current frame; lower is closer.
// Transforms of which one is mirrored and the other not are never close (valid is false).
struct MatchScore {
    float translation = 0.0f; // of the origin, after the last step's motion
    float basis = 0.0f;       // of the three axes' directions
    float screen = 0.0f;      // of the origin on the screen
    bool valid = false;

    float total() const { return translation + basis + screen; }
};
MatchScore matchScore(const Matrix &currentWorld, const Matrix &currentViewProj, const Matrix &previousWorld,
                      const Matrix &previousViewProj, const float lastDelta[3]);

// Pairs texture tile `current` with `previous` of the frame before: carries the motion of the
// previous state (when there is one), decides each corner's new motion and marks the state valid.
// True when any corner moved.
bool matchTile(const RDPTile &current, const RDPTile &previous, TileState &state, const TileState *previousState);

// The key under which draw calls are paired between frames: equal state words, triangle count and
// group ids of their transforms give equal keys.
uint64_t drawCallKey(uint64_t combine, uint64_t otherMode, uint32_t geometryMode, uint32_t triangleCount,
                     uint32_t groupHash);

} // namespace Vexel
