// Frame matching: pairs the projections, transforms and texture tiles of the current frame map's
// Workloads with those of the previous map, so that frames between two game frames can be drawn,
// and derives the per-vertex motion of groups whose vertices move by themselves.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include <xxhash.h>

#include "renderer/frame/buffer_uploader.h"
#include "renderer/frame/frame_map.h"
#include "renderer/frame/workload_queue.h"

namespace Vexel {

namespace {
namespace frame_matching {

// Group settings.
enum GroupSetting : uint32_t {
    // These values index the settings array of a MatrixGroup. For translation, rotation, scale and
    // skew, 1 turns interpolation on and 2 selects the automatic mode; perspective knows only 1 as
    // on.
    SettingDecompose = 0,
    SettingTranslation = 1,
    SettingRotation = 2,
    SettingScale = 3,
    SettingSkew = 4,
    SettingPerspective = 5,
    SettingVelocity = 6,
    SettingTiles = 7,
    SettingDrawCallMatching = 8,
};

constexpr int32_t kNoId = 0;        // never matched
constexpr int32_t kMatchedById = -1; // matched through draw calls, without an id
// Lower bound for divisors, so that a motion of length zero or a w near zero does not divide by
// zero.
constexpr float kTiny = 1e-6f;
constexpr float kSmallStep = 5.0f;
constexpr float kStepRatio = 10.0f;
// A draw call is packed into 32 bits: bits 0 to 9 hold the position in the projection list, bits
// 10 to 29 the draw-call index, bit 30 the transform flag and bit 31 the tile flag.
constexpr uint32_t kListPositionBits = 10;
constexpr uint32_t kDrawCallMask = 0xFFFFF; // 20 bits of draw-call index

// A transform or tile of one Workload paired with one of another.
struct Candidate {
    uint32_t current;  // ring slot
    uint32_t index;
    uint32_t previous; // ring slot
    uint32_t previousIndex;

    // Compares all four fields, so a std::set drops a pair that several draw calls propose and
    // walks the rest in a fixed order. That order decides between equal scores and between
    // competing tiles.
    bool operator<(const Candidate &o) const {
        return std::tie(current, index, previous, previousIndex) <
               std::tie(o.current, o.index, o.previous, o.previousIndex);
    }
};

struct ScoredCandidate {
    Candidate pair;
    float score;
};

// Reused by every match on this thread; cleared, never freed.
struct MatchScratch {
    // Multimaps, because several draw calls of a frame can share one key.
    std::multimap<uint64_t, uint32_t> currentKeys;
    std::multimap<uint64_t, uint32_t> previousKeys;
    std::set<Candidate> transformCandidates;
    std::set<Candidate> tileCandidates;
    std::vector<ScoredCandidate> scored;
    struct ListScore {
        uint32_t current;
        uint32_t previous;
        float score;
    };
    std::vector<ListScore> listScores;
    BitSet currentListsUsed;
    BitSet previousListsUsed;
    // Workloads whose velocities were written during this match. It collects over all projection
    // lists, and as a set it makes each Workload upload once.
    std::set<uint32_t> deltaWorkloads;
    std::vector<BufferUpload> uploads;
};

// All matches of a thread share this instance, so a match must not start inside another one on the
// same thread.
MatchScratch &scratch() {
    thread_local MatchScratch instance;
    return instance;
}

const MatrixGroup &defaultGroupRecord() {
    static const MatrixGroup group = MatrixGroup::defaultGroup();
    return group;
}

// The group of an index into a Workload's group list (the default group when out of range).
const MatrixGroup &groupAt(const Workload &w, const std::vector<uint32_t> &groupIndices, uint32_t transform) {
    // Two lookups can miss: the transform may have no group index, and the index may lie past the
    // group list. Both end at the default group, so callers need no check of their own.
    if (transform >= groupIndices.size()) return defaultGroupRecord();
    const uint32_t g = groupIndices[transform];
    return g < w.matrixGroups.size() ? w.matrixGroups[g] : defaultGroupRecord();
}

// The signed view lets the id be compared with kMatchedById: the bits 0xFFFFFFFF read as -1.
int32_t groupId(const MatrixGroup &group) { return int32_t(group.id); }

const Matrix &matrixAt(const std::vector<Matrix> &transforms, uint32_t index) {
    static const Matrix identity = Matrix::identity();
    return index < transforms.size() ? transforms[index] : identity;
}

const Projection &projectionOf(const WorkloadQueue &queue, const ProjectionRef &ref) {
    return queue.workloads[ref.workloadIndex].framebufferPairs[ref.pairIndex].projections[ref.projectionIndex];
}

float length3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

float determinant3(const float m[3][4]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The sign tells whether the upper 3 x 3 part mirrors, which matchScore uses to reject pairs.
float upperDeterminant(const Matrix &m) {
    const TransformComponents c = transformComponents(m);
    return determinant3(c.m);
}

// Translation mode: whether the step from P to C may be interpolated. Automatic mode follows the
// motion: a step is smooth when it is short or not much longer than the last step in its
// direction; a step away from the last direction counts as much longer.
void applyTranslationMode(TransformState &s, uint8_t mode, const Matrix &previous, const Matrix &current) {
    // With a fixed mode the remembered step is cleared, so a later automatic frame or a match
    // score does not build on stale motion.
    if (mode != 2) {
        s.interpolateTranslation = mode == 1 ? 1 : 0;
        std::fill(std::begin(s.lastTranslationDelta), std::end(s.lastTranslationDelta), 0.0f);
        return;
    }
    // Row 3 of a matrix holds its translation.
    const float v[3] = {current.m[3][0] - previous.m[3][0], current.m[3][1] - previous.m[3][1],
                        current.m[3][2] - previous.m[3][2]};
    const float e = length3(v);
    const float L = std::max(length3(s.lastTranslationDelta), kTiny);
    const float ev = std::max(e, kTiny);
    const float cosine = (s.lastTranslationDelta[0] / L) * (v[0] / ev) + (s.lastTranslationDelta[1] / L) * (v[1] / ev) +
                         (s.lastTranslationDelta[2] / L) * (v[2] / ev);
    // Dividing by the cosine lengthens a step that turns away from the last one. With a last step
    // of (2, 0, 0), a step of 12 straight on gives 12 / 2 = 6, below 10, and is interpolated. The
    // same step turned by 60 degrees counts as 24, gives 12 and is not. A step of length 0 weighs
    // 0 and passes.
    const float weighted = e / std::max(cosine, kTiny);
    s.interpolateTranslation = (weighted < kSmallStep || weighted / L < kStepRatio) ? 1 : 0;
    // The step is remembered even when it was judged a jump, since the next frame is measured
    // against it and matchScore predicts the next position with it.
    s.lastTranslationDelta[0] = v[0];
    s.lastTranslationDelta[1] = v[1];
    s.lastTranslationDelta[2] = v[2];
    s.lastTranslationDelta[3] = 0.0f;
}

// The angle of the rotation from P's axes to C's, from the trace of inverse(P) x C over the
// normalised upper 3 x 3 parts. 0 when P's part cannot be inverted.
float rotationBetween(const Matrix &previous, const Matrix &current) {
    // Normalising first takes the scale out, so that growing or shrinking does not show up as
    // rotation.
    const TransformComponents p = normalizeAxes(transformComponents(previous));
    const TransformComponents c = normalizeAxes(transformComponents(current));
    const float det = determinant3(p.m);
    if (det == 0.0f || !std::isfinite(det)) return 0.0f;
    float inv[3][3];
    // The inverse is the adjugate divided by the determinant, which the test above has shown to be
    // finite and not zero.
    inv[0][0] = (p.m[1][1] * p.m[2][2] - p.m[1][2] * p.m[2][1]) / det;
    inv[0][1] = (p.m[0][2] * p.m[2][1] - p.m[0][1] * p.m[2][2]) / det;
    inv[0][2] = (p.m[0][1] * p.m[1][2] - p.m[0][2] * p.m[1][1]) / det;
    inv[1][0] = (p.m[1][2] * p.m[2][0] - p.m[1][0] * p.m[2][2]) / det;
    inv[1][1] = (p.m[0][0] * p.m[2][2] - p.m[0][2] * p.m[2][0]) / det;
    inv[1][2] = (p.m[0][2] * p.m[1][0] - p.m[0][0] * p.m[1][2]) / det;
    inv[2][0] = (p.m[1][0] * p.m[2][1] - p.m[1][1] * p.m[2][0]) / det;
    inv[2][1] = (p.m[0][1] * p.m[2][0] - p.m[0][0] * p.m[2][1]) / det;
    inv[2][2] = (p.m[0][0] * p.m[1][1] - p.m[0][1] * p.m[1][0]) / det;
    float trace = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // Only the diagonal of inverse(P) x C is summed, as the trace is all that is needed. A
        // rotation by an angle has the trace 1 + 2 cos(angle): a trace of 3 gives 0 degrees, a
        // trace of 1 gives 90.
        for (int k = 0; k < 3; ++k) trace += inv[i][k] * c.m[k][i];
    }
    // Rounding can take the cosine just past 1; the angle is then 0, not undefined.
    const float cosine = std::clamp((trace - 1.0f) * 0.5f, -1.0f, 1.0f);
    return std::acos(cosine);
}

// Rotation, scale and skew modes.
void applyRotationModes(TransformState &s, const uint8_t *settings, const Matrix &previous, const Matrix &current) {
    // Scale and skew set to 1 are on whatever the rotation does, while a setting of 2 follows
    // automatic rotation. Rotation 2 with scale 2 therefore interpolates the scale, but rotation 1
    // with scale 2 leaves it off.
    s.interpolateScale = settings[SettingScale] == 1 ? 1 : 0;
    s.interpolateSkew = settings[SettingSkew] == 1 ? 1 : 0;
    if (settings[SettingRotation] == 2) {
        s.rotationAngle = rotationBetween(previous, current);
        s.interpolateRotation = 1;
        if (settings[SettingScale] == 2) s.interpolateScale = 1;
        if (settings[SettingSkew] == 2) s.interpolateSkew = 1;
    } else {
        s.rotationAngle = 0.0f;
        s.interpolateRotation = settings[SettingRotation] == 1 ? 1 : 0;
    }
}

// Puts the decomposition of C into the other slot, which becomes the current one.
void storeDecomposition(TransformState &s, uint8_t decompose, const Matrix &current) {
    // The two slots alternate between frames. After carryHistory the current slot still holds the
    // previous frame's decomposition, so writing to the other one keeps both ends of the blend.
    // The history therefore has to be copied before this call; copied afterwards, it would
    // overwrite the new decomposition.
    const uint8_t slot = s.currentSlot ^ 1;
    if (decompose != 0) {
        s.decompositions[slot] = decomposeMatrix(current);
    } else {
        // Zeroed bytes make the slot's valid flag false, so interpolate() also blends element-wise
        // in the next frame, when this slot is the earlier end.
        std::memset(&s.decompositions[slot], 0, sizeof(DecomposedTransform));
    }
    s.currentSlot = slot;
    s.decomposed = decompose;
}

// The history of a matched transform: everything of the previous frame's state but its pairing.
void carryHistory(TransformState &s, const TransformState &previous) {
    // The assignment below replaces the whole state, so the pairing is set aside first and put
    // back afterwards.
    const uint32_t matchedIndex = s.matchedIndex;
    const bool matched = s.matched;
    s = previous;
    s.matchedIndex = matchedIndex;
    s.matched = matched;
}

// The vertices of a world transform: from its first vertex to the next transform's first vertex.
void vertexRange(const Workload &w, uint32_t transform, uint32_t &first, uint32_t &end) {
    // There is one world index per vertex, so the size of that list is the vertex count.
    const uint32_t vertices = uint32_t(w.worldIndices.size());
    first = transform < w.worldFirstVertices.size() ? w.worldFirstVertices[transform] : vertices;
    end = transform + 1 < w.worldFirstVertices.size() ? w.worldFirstVertices[transform + 1] : vertices;
    // The clamps ensure first <= end <= vertices, so end - first cannot wrap around. With first
    // vertices {0, 4, 10} and 12 vertices, transform 1 covers 4 to 10, transform 2 covers 10 to
    // 12, and transform 3 gets the empty range 12 to 12.
    first = std::min(first, vertices);
    end = std::clamp(end, first, vertices);
}

// Per-vertex motion from P's vertices to C's, written into the current Workload's velocities.
// True when any was written.
bool computeVertexDeltas(Workload &d, uint32_t ci, const Workload &p, uint32_t pi) {
    uint32_t cFirst = 0, cEnd = 0, pFirst = 0, pEnd = 0;
    vertexRange(d, ci, cFirst, cEnd);
    vertexRange(p, pi, pFirst, pEnd);
    const size_t n = cEnd - cFirst;
    // Vertices are paired by their order within the transform, which only means something when
    // both ranges are equally long.
    if (n == 0 || n != pEnd - pFirst) return false;
    // Both position streams must hold the ranges.
    if (size_t(cEnd) * 3 > d.positions.size() || size_t(pEnd) * 3 > p.positions.size()) return false;
    const int16_t *current = d.positions.data() + size_t(cFirst) * 3;
    const int16_t *previous = p.positions.data() + size_t(pFirst) * 3;
    // A vertex is three 16-bit coordinates, hence 6 bytes each. Equal hashes count as unmoved
    // vertices, and nothing is written or reported for upload.
    if (XXH3_64bits(current, n * 6) == XXH3_64bits(previous, n * 6)) return false;
    // Growing fills with zeros, so vertices of transforms without deltas carry no motion. It has
    // to come before the pointer below is taken, as resizing can move the storage.
    if (d.velocities.size() < d.positions.size()) d.velocities.resize(d.positions.size(), 0);
    int16_t *velocities = d.velocities.data() + size_t(cFirst) * 3;
    for (size_t k = 0; k < n * 3; ++k) {
        // The difference is taken modulo 65536, so a coordinate that passes the end of the 16-bit
        // range keeps its small step: from 32767 to -32768 gives 1.
        velocities[k] = int16_t(uint16_t(uint16_t(current[k]) - uint16_t(previous[k])));
    }
    return true;
}

// Groups a Workload's world transforms by id: id -1 stays out (matched through draw calls), id 0
// goes to the ungrouped list, and other ids enter the map unless their group asks for draw-call
// matching; an id seen before keeps its first transform.
void rebuildGroupMap(Workload &w) {
    // Both containers are emptied first, so the function can run again on a Workload whose slot
    // has been refilled.
    w.transformGroupMap.clear();
    w.ungroupedTransforms.clear();
    const uint32_t count = uint32_t(w.worldTransforms.size());
    for (uint32_t t = 0; t < count; ++t) {
        const MatrixGroup &group = groupAt(w, w.worldGroupIndices, t);
        const int32_t id = groupId(group);
        if (id == kMatchedById) continue;
        if (id == kNoId) {
            w.ungroupedTransforms.push_back(t);
        } else if (group.settings[SettingDrawCallMatching] == 0) {
            w.transformGroupMap.emplace(id, t);
        }
    }
}

// The state of one matchFrames call. It holds references only, so it must not outlive the maps,
// the queue or the caller's flag. Id matches go through matchTransform first; matchProjectionLists
// then adds what projections and draw calls can pair.
struct MatchContext {
    WorkloadQueue &queue;
    FrameMap &current;
    const FrameMap &previous;
    MatchScratch &scratch;
    bool &tilesChanged;

    // The previous map's record of slot p, when it carries history.
    const WorkloadInterpolation *previousRecord(uint32_t p) const {
        // Null means that there is no older motion to carry on. The transforms of the two frames
        // can still be paired; their state then starts fresh.
        if (!previous.matched || p >= previous.workloads.size()) return nullptr;
        const WorkloadInterpolation &record = previous.workloads[p];
        return record.hasPrevious ? &record : nullptr;
    }
    // The current record of slot d when it is paired with slot p.
    WorkloadInterpolation *pairedRecord(uint32_t d, uint32_t p) {
        if (d >= current.workloads.size()) return nullptr;
        WorkloadInterpolation &record = current.workloads[d];
        // Projection lists can mix Workloads, so a candidate may join slots that were not paired
        // by position. If slots 2 and 3 are paired with 0 and 1, a candidate from 2 to 1 gets null
        // here and is dropped.
        return record.hasPrevious && record.previousWorkload == p ? &record : nullptr;
    }

    // Pairs world transform ci of slot d with pi of slot p. True when vertex deltas were made.
    bool matchTransform(uint32_t d, uint32_t p, WorkloadInterpolation &r, const WorkloadInterpolation *prevRecord,
                        uint32_t ci, uint32_t pi) {
        // False only means that no velocities were written; the pairing itself may well have been
        // made.
        Workload &dw = queue.workloads[d];
        const Workload &pw = queue.workloads[p];
        if (ci >= r.worldStates.size() || pi >= pw.worldTransforms.size()) return false;
        TransformState &s = r.worldStates[ci];
        // The history has to arrive first: the translation mode reads the last step from it, and
        // storeDecomposition needs its current slot to pick the other one.
        if (prevRecord != nullptr && pi < prevRecord->worldStates.size()) carryHistory(s, prevRecord->worldStates[pi]);
        const Matrix &C = dw.worldTransforms[ci];
        const Matrix &P = pw.worldTransforms[pi];
        const MatrixGroup &group = groupAt(dw, dw.worldGroupIndices, ci);
        applyTranslationMode(s, group.settings[SettingTranslation], P, C);
        applyRotationModes(s, group.settings, P, C);
        s.interpolatePerspective = group.settings[SettingPerspective] == 1 ? 1 : 0;
        storeDecomposition(s, group.settings[SettingDecompose], C);
        s.matchedIndex = pi;
        s.matched = true;
        // Marks the previous transform as taken, so that a later draw-call match cannot use it a
        // second time.
        r.previousWorldUsed.set(pi);
        if (group.settings[SettingVelocity] == 0) return false;
        return computeVertexDeltas(dw, ci, pw, pi);
    }

    // Enters each draw call of a projection under its key, with a packed value that leads back to
    // the call. Current and previous lists go through the same function, so equal calls of two
    // frames meet under equal keys.
    void keyDrawCalls(const ProjectionRef &ref, uint32_t position, std::multimap<uint64_t, uint32_t> &keys) {
        const Workload &w = queue.workloads[ref.workloadIndex];
        const Projection &projection = projectionOf(queue, ref);
        // The stated count is limited to the stored calls, so the loop stays inside the vector.
        const uint32_t count = std::min<uint32_t>(projection.drawCallCount, uint32_t(projection.drawCalls.size()));
        for (uint32_t i = 0; i < count; ++i) {
            const DrawCall &call = projection.drawCalls[i];
            uint32_t h = 0;
            bool transformFlag = false;
            bool tileFlag = false;
            // The range includes both ends. If minTransform is above maxTransform, the hash stays
            // 0 and both flags stay clear, but the call still gets a key.
            for (uint32_t t = call.minTransform; t <= call.maxTransform; ++t) {
                const MatrixGroup &group = groupAt(w, w.worldGroupIndices, t);
                const int32_t id = groupId(group);
                // The multiplication comes before the exclusive or, which makes the hash depend on
                // the order of the ids: 5 then 7 gives 165 ^ 7 = 162, while 7 then 5 gives 231 ^ 5
                // = 226.
                h = h * 33 ^ group.id;
                if (id == kMatchedById || (id != kNoId && group.settings[SettingDrawCallMatching] == 1)) {
                    transformFlag = true;
                }
                if (group.settings[SettingTiles] != 0) tileFlag = true;
            }
            const uint64_t key = drawCallKey(call.combine, call.otherMode, call.geometryMode, call.triangleCount, h);
            // Call 3 of list entry 2 packs into (3 << 10) | 2 = 3074, with the two flags added in
            // the top bits.
            const uint32_t value = ((i & kDrawCallMask) << kListPositionBits) | (position & 0x3FF) |
                                   (transformFlag ? 1u << 30 : 0u) | (tileFlag ? 1u << 31 : 0u);
            keys.emplace(key, value);
        }
    }

    // The draw call a key's value names in a list, or null when the value aliases past it.
    const DrawCall *drawCallOf(const std::vector<ProjectionRef> &list, uint32_t value, ProjectionRef &ref) const {
        // Position and index were cut to 10 and 20 bits when packed, so the decoded numbers need
        // not name an existing call. Both are tested before the pointer is formed. It points into
        // the queue and holds only while the projection's draw calls are not changed.
        const uint32_t position = value & 0x3FF;
        if (position >= list.size()) return nullptr;
        ref = list[position];
        const Projection &projection = projectionOf(queue, ref);
        const uint32_t i = (value >> kListPositionBits) & kDrawCallMask;
        if (i >= projection.drawCallCount || i >= projection.drawCalls.size()) return nullptr;
        return &projection.drawCalls[i];
    }

    // The candidates of one current and one previous draw call of equal keys.
    void addCandidates(const ProjectionRef &cr, const DrawCall &cc, uint32_t cv, const ProjectionRef &pr,
                       const DrawCall &pc, uint32_t pv) {
        const Workload &dw = queue.workloads[cr.workloadIndex];
        const Workload &pw = queue.workloads[pr.workloadIndex];
        // Both calls must carry a flag before its kind is paired; a flag on one side alone is not
        // enough.
        const bool bothTransforms = (cv >> 30 & 1) != 0 && (pv >> 30 & 1) != 0;
        const bool bothTiles = (cv >> 31) != 0 && (pv >> 31) != 0;
        // The order within each range is tested before the subtraction, so the compared lengths
        // are real ones. Equal lengths let the transforms pair by offset: 4 to 6 against 9 to 11
        // gives 4 with 9, 5 with 10 and 6 with 11.
        if (bothTransforms && cc.minTransform <= cc.maxTransform && pc.minTransform <= pc.maxTransform &&
            cc.maxTransform - cc.minTransform == pc.maxTransform - pc.minTransform) {
            const uint32_t length = uint32_t(cc.maxTransform - cc.minTransform) + 1;
            for (uint32_t i = 0; i < length; ++i) {
                const uint32_t ct = cc.minTransform + i;
                const uint32_t pt = pc.minTransform + i;
                // The scoring step reads the world transforms of a candidate without a further
                // test, so both indices must be in range here.
                if (ct >= dw.worldTransforms.size() || pt >= pw.worldTransforms.size()) continue;
                const MatrixGroup &cg = groupAt(dw, dw.worldGroupIndices, ct);
                const MatrixGroup &pg = groupAt(pw, pw.worldGroupIndices, pt);
                // The key holds only a hash over all ids of the call, so the ids of each single
                // pair are compared as well.
                if (cg.id != pg.id) continue;
                const int32_t id = groupId(cg);
                // Id 0 and transforms matched by id never become candidates; only id -1 and groups
                // that ask for draw-call matching do.
                if (id == kMatchedById || (id != kNoId && cg.settings[SettingDrawCallMatching] == 1)) {
                    scratch.transformCandidates.insert({cr.workloadIndex, ct, pr.workloadIndex, pt});
                }
            }
        }
        if (bothTiles && cc.tileCount == pc.tileCount && cc.tileCount != 0) {
            for (uint32_t i = 0; i < cc.tileCount; ++i) {
                const uint32_t ct = cc.tileIndex + i;
                const uint32_t pt = pc.tileIndex + i;
                if (ct >= dw.drawCallTiles.size() || pt >= pw.drawCallTiles.size()) continue;
                // The texture hash and the tile itself sit in two lists under the same index. Both
                // must reach that far, because the tile step later reads rdpTiles unchecked.
                if (ct >= dw.rdpTiles.size() || pt >= pw.rdpTiles.size()) continue;
                if (dw.drawCallTiles[ct].textureHash == pw.drawCallTiles[pt].textureHash) {
                    scratch.tileCandidates.insert({cr.workloadIndex, ct, pr.workloadIndex, pt});
                }
            }
        }
    }

    // The projection state of entry n of the current list, paired with entry n of the previous.
    // True when it is matched.
    bool matchProjectionState(const ProjectionRef &entry, const ProjectionRef &previousEntry) {
        const uint32_t d = entry.workloadIndex;
        const uint32_t p = previousEntry.workloadIndex;
        const uint32_t t = projectionOf(queue, entry).transformIndex;
        WorkloadInterpolation &r = current.workloads[d];
        if (t >= r.projectionStates.size()) return false;
        TransformState &s = r.projectionStates[t];
        // Another projection of this Workload has already paired the same transform. Running the
        // steps again would advance its history twice in one frame.
        if (s.matched) return true;
        if (pairedRecord(d, p) == nullptr) {
            s = TransformState();
            return false;
        }
        const Workload &dw = queue.workloads[d];
        const Workload &pw = queue.workloads[p];
        const uint32_t pt = projectionOf(queue, previousEntry).transformIndex;
        const MatrixGroup &group = groupAt(dw, dw.viewProjGroupIndices, t);
        const int32_t id = groupId(group);
        // A local copy, because projections with id 0 or -1 use fixed settings in place of their
        // group's own.
        uint8_t settings[10] = {};
        bool matched = false;
        if (id == kNoId || id == kMatchedById) {
            // Decomposition stays 0 here, so such a view transform is blended element-wise, with
            // translation and rotation always on.
            settings[SettingTranslation] = settings[SettingRotation] = settings[SettingScale] = settings[SettingSkew] = 1;
            matched = id == kMatchedById;
        } else {
            std::memcpy(settings, group.settings, sizeof(settings));
            // Entries of the two lists are paired by position, so a real id must also agree before
            // the motion is trusted to belong to the same camera.
            matched = group.id == groupAt(pw, pw.viewProjGroupIndices, pt).id;
        }
        // A failed match leaves a fresh state, which draws the transform with its own matrix.
        if (!matched || pt >= pw.viewTransforms.size() || t >= dw.viewTransforms.size()) {
            s = TransformState();
            return false;
        }
        const WorkloadInterpolation *prevRecord = previousRecord(p);
        if (prevRecord != nullptr && pt < prevRecord->projectionStates.size()) {
            carryHistory(s, prevRecord->projectionStates[pt]);
        }
        // The view matrices are what is compared and decomposed, so the state describes camera
        // motion rather than the projection.
        const Matrix &P = pw.viewTransforms[pt];
        const Matrix &C = dw.viewTransforms[t];
        applyTranslationMode(s, settings[SettingTranslation], P, C);
        applyRotationModes(s, settings, P, C);
        storeDecomposition(s, settings[SettingDecompose], C);
        s.matchedIndex = pt;
        s.matched = true;
        return true;
    }

    // Pairs the contents of two lists that were judged to show the same camera. View transforms
    // come first, then draw calls of equal keys propose world transforms and tiles, and finally
    // each proposal is accepted if both of its ends are still free.
    void matchProjection(const std::vector<ProjectionRef> &list, const std::vector<ProjectionRef> &previousList) {
        if (list.empty() || previousList.empty()) return;
        MatchScratch &m = scratch;
        m.currentKeys.clear();
        m.previousKeys.clear();
        m.transformCandidates.clear();
        m.tileCandidates.clear();
        m.scored.clear();

        // Projection transforms: entries pair by position; the entries after the first matched
        // one share its state.
        bool haveShared = false;
        TransformState shared;
        for (uint32_t n = 0; n < list.size(); ++n) {
            const ProjectionRef &entry = list[n];
            keyDrawCalls(entry, n, m.currentKeys);
            WorkloadInterpolation &r = current.workloads[entry.workloadIndex];
            const uint32_t t = projectionOf(queue, entry).transformIndex;
            if (haveShared) {
                // All entries of a list show the same camera, so one state serves them and they
                // move together. The index is tested here because this entry has not been through
                // matchProjectionState.
                if (t < r.projectionStates.size()) r.projectionStates[t] = shared;
            } else if (n < previousList.size() && matchProjectionState(entry, previousList[n])) {
                shared = r.projectionStates[t];
                haveShared = true;
            }
        }

        // All previous entries are keyed before the comparison starts, since a current call may
        // meet its partner at another position of the list.
        for (uint32_t n = 0; n < previousList.size(); ++n) keyDrawCalls(previousList[n], n, m.previousKeys);
        for (auto c = m.currentKeys.begin(); c != m.currentKeys.end();) {
            const auto range = m.previousKeys.equal_range(c->first);
            // Jumps from one distinct key to the next, so each run of equal keys is handled once.
            // Within a run every current call meets every previous one: two against three propose
            // six pairs, and the scores sort them out.
            auto next = m.currentKeys.upper_bound(c->first);
            if (range.first != range.second) {
                for (auto ci = c; ci != next; ++ci) {
                    ProjectionRef cr;
                    const DrawCall *cc = drawCallOf(list, ci->second, cr);
                    if (cc == nullptr) continue;
                    for (auto pi = range.first; pi != range.second; ++pi) {
                        ProjectionRef pr;
                        const DrawCall *pc = drawCallOf(previousList, pi->second, pr);
                        if (pc == nullptr) continue;
                        addCandidates(cr, *cc, ci->second, pr, *pc, pi->second);
                    }
                }
            }
            c = next;
        }

        // Transforms by score, the closest first.
        const ProjectionRef &first = list.front();
        // The first entries stand for the whole list, since the others were added for having the
        // same camera within the tolerance.
        const ProjectionRef &previousFirst = previousList.front();
        const Matrix &currentViewProj = matrixAt(queue.workloads[first.workloadIndex].viewProjTransforms,
                                                 projectionOf(queue, first).transformIndex);
        const Matrix &previousViewProj = matrixAt(queue.workloads[previousFirst.workloadIndex].viewProjTransforms,
                                                  projectionOf(queue, previousFirst).transformIndex);
        for (const Candidate &candidate : m.transformCandidates) {
            if (pairedRecord(candidate.current, candidate.previous) == nullptr) continue;
            const float zero[3] = {};
            // Without history the previous transform is expected to stay where it was.
            const float *lastDelta = zero;
            const WorkloadInterpolation *prevRecord = previousRecord(candidate.previous);
            if (prevRecord != nullptr && candidate.previousIndex < prevRecord->worldStates.size()) {
                lastDelta = prevRecord->worldStates[candidate.previousIndex].lastTranslationDelta;
            }
            const MatchScore score =
                matchScore(queue.workloads[candidate.current].worldTransforms[candidate.index], currentViewProj,
                           queue.workloads[candidate.previous].worldTransforms[candidate.previousIndex],
                           previousViewProj, lastDelta);
            if (!score.valid) continue;
            const float total = score.total();
            // The comparison is false for infinity and for NaN. Keeping NaN out matters beyond the
            // score itself, because it would break the ordering that the sort below relies on.
            if (total < FLT_MAX) m.scored.push_back({candidate, total});
        }
        // Equal scores keep the order of the candidate set, so the same input gives the same
        // pairs.
        std::stable_sort(m.scored.begin(), m.scored.end(),
                         [](const ScoredCandidate &a, const ScoredCandidate &b) { return a.score < b.score; });
        // Greedy choice: each pair is taken if neither end is in use yet. With scores A-x 1, A-y
        // 2, B-x 3 and B-y 9, A takes x, the next two are skipped, and B is left with y.
        for (const ScoredCandidate &scored : m.scored) {
            const Candidate &c = scored.pair;
            WorkloadInterpolation *r = pairedRecord(c.current, c.previous);
            if (r == nullptr || c.index >= r->worldStates.size()) continue;
            // Pairs made by id or through an earlier list also count as used, so draw calls never
            // replace them.
            if (r->worldStates[c.index].matched || r->previousWorldUsed.test(c.previousIndex)) continue;
            if (matchTransform(c.current, c.previous, *r, previousRecord(c.previous), c.index, c.previousIndex)) {
                m.deltaWorkloads.insert(c.current);
            }
        }

        // Tiles of equal layout.
        for (const Candidate &c : m.tileCandidates) {
            WorkloadInterpolation *r = pairedRecord(c.current, c.previous);
            if (r == nullptr || c.index >= r->tileStates.size()) continue;
            if (r->tileStates[c.index].valid || r->previousTileUsed.test(c.previousIndex)) continue;
            const RDPTile &a = queue.workloads[c.current].rdpTiles[c.index];
            const RDPTile &b = queue.workloads[c.previous].rdpTiles[c.previousIndex];
            // Corner positions can only be compared when format, stride, masks, shifts and clamp
            // modes agree; otherwise their difference would not be a motion.
            if (a.fmt != b.fmt || a.siz != b.siz || a.stride != b.stride || a.masks != b.masks || a.maskt != b.maskt ||
                a.shifts != b.shifts || a.shiftt != b.shiftt || a.cms != b.cms || a.cmt != b.cmt) {
                continue;
            }
            const WorkloadInterpolation *prevRecord = previousRecord(c.previous);
            const TileState *previousState = prevRecord != nullptr && c.previousIndex < prevRecord->tileStates.size()
                                                 ? &prevRecord->tileStates[c.previousIndex]
                                                 : nullptr;
            // The flag is only ever raised here. matchFrames clears it once, so it sums up all
            // lists of the frame.
            if (matchTile(a, b, r->tileStates[c.index], previousState)) tilesChanged = true;
            r->previousTileUsed.set(c.previousIndex);
        }
    }

    // Decides which lists belong together by scoring every current list against every previous one
    // and taking the closest pairs first. There is no upper limit on the score, so lists stay
    // unpaired only when one side has more of them than the other.
    void matchProjectionLists(const std::vector<std::vector<ProjectionRef>> &lists,
                              const std::vector<std::vector<ProjectionRef>> &previousLists) {
        MatchScratch &m = scratch;
        m.listScores.clear();
        for (uint32_t i = 0; i < lists.size(); ++i) {
            if (lists[i].empty()) continue;
            const ProjectionRef &a = lists[i].front();
            const Workload &aw = queue.workloads[a.workloadIndex];
            const uint32_t at = projectionOf(queue, a).transformIndex;
            for (uint32_t j = 0; j < previousLists.size(); ++j) {
                if (previousLists[j].empty()) continue;
                const ProjectionRef &b = previousLists[j].front();
                const Workload &bw = queue.workloads[b.workloadIndex];
                const uint32_t bt = projectionOf(queue, b).transformIndex;
                // Sums the differences of the view and the projection matrices of the two first
                // entries; 0 means an unchanged camera.
                const float score = matrixDifference(matrixAt(aw.viewTransforms, at), matrixAt(bw.viewTransforms, bt)) +
                                    matrixDifference(matrixAt(aw.projTransforms, at), matrixAt(bw.projTransforms, bt));
                m.listScores.push_back({i, j, score});
            }
        }
        std::stable_sort(m.listScores.begin(), m.listScores.end(),
                         [](const MatchScratch::ListScore &a, const MatchScratch::ListScore &b) {
                             return a.score < b.score;
                         });
        // Resizing also clears the bits, which matters because the perspective and the
        // orthographic pass use the same sets.
        m.currentListsUsed.resize(uint32_t(lists.size()));
        m.previousListsUsed.resize(uint32_t(previousLists.size()));
        for (size_t k = 0; k < m.listScores.size(); ++k) {
            const MatchScratch::ListScore s = m.listScores[k];
            if (m.currentListsUsed.test(s.current) || m.previousListsUsed.test(s.previous)) continue;
            m.currentListsUsed.set(s.current);
            m.previousListsUsed.set(s.previous);
            matchProjection(lists[s.current], previousLists[s.previous]);
        }
    }
};

} // namespace frame_matching
} // namespace

using frame_matching::kTiny;

uint64_t drawCallKey(uint64_t combine, uint64_t otherMode, uint32_t geometryMode, uint32_t triangleCount,
                     uint32_t groupHash) {
    // The fields are copied side by side, 8 + 8 + 4 + 4 + 4 = 28 bytes. Hashing a struct instead
    // would take in padding bytes, whose values are not fixed, and equal calls could then get
    // different keys.
    uint8_t bytes[28];
    std::memcpy(bytes, &combine, 8);
    std::memcpy(bytes + 8, &otherMode, 8);
    std::memcpy(bytes + 16, &geometryMode, 4);
    std::memcpy(bytes + 20, &triangleCount, 4);
    std::memcpy(bytes + 24, &groupHash, 4);
    return XXH3_64bits_withSeed(bytes, sizeof(bytes), 0);
}

MatchScore matchScore(const Matrix &currentWorld, const Matrix &currentViewProj, const Matrix &previousWorld,
                      const Matrix &previousViewProj, const float lastDelta[3]) {
    // Starts as the worst possible score and not valid, which is what a mirrored pair returns.
    MatchScore score{FLT_MAX, FLT_MAX, FLT_MAX, false};
    const float a = frame_matching::upperDeterminant(currentWorld);
    const float b = frame_matching::upperDeterminant(previousWorld);
    // Only opposite signs reject the pair. A determinant of 0, as with a flattened object, passes
    // against either sign.
    if ((a < 0.0f && b > 0.0f) || (a > 0.0f && b < 0.0f)) return score;
    float d[3];
    // The last step is assumed to repeat: from x = 10 with a last step of 2, a current x of 12
    // scores 0, while an object that stopped at 10 scores 2.
    for (int i = 0; i < 3; ++i) d[i] = currentWorld.m[3][i] - (previousWorld.m[3][i] + lastDelta[i]);
    score.translation = frame_matching::length3(d);
    const TransformComponents c = normalizeAxes(transformComponents(currentWorld));
    const TransformComponents p = normalizeAxes(transformComponents(previousWorld));
    score.basis = 0.0f;
    for (int r = 0; r < 3; ++r) {
        // Each axis adds 1 minus the cosine between its two directions: 0 when they agree, 1 at a
        // right angle, 2 when opposed. The sum over three unit axes runs from 0 to 6.
        score.basis += 1.0f - (c.m[r][0] * p.m[r][0] + c.m[r][1] * p.m[r][1] + c.m[r][2] * p.m[r][2]);
    }
    // The origins on the screen: (0, 0, 0, 1) x world x viewProj, divided by w unless w is ~0.
    auto screenOf = [](const Matrix &world, const Matrix &viewProj, float out[3]) {
        float o[4];
        for (int k = 0; k < 4; ++k) {
            // The origin has zeros in x, y and z, so only the translation row of the world matrix
            // takes part.
            o[k] = world.m[3][0] * viewProj.m[0][k] + world.m[3][1] * viewProj.m[1][k] +
                   world.m[3][2] * viewProj.m[2][k] + world.m[3][3] * viewProj.m[3][k];
        }
        const float w = std::fabs(o[3]) < kTiny ? 1.0f : o[3];
        for (int k = 0; k < 3; ++k) out[k] = o[k] / w;
    };
    float cs[3], ps[3];
    screenOf(currentWorld, currentViewProj, cs);
    screenOf(previousWorld, previousViewProj, ps);
    const float sd[3] = {cs[0] - ps[0], cs[1] - ps[1], cs[2] - ps[2]};
    score.screen = frame_matching::length3(sd);
    score.valid = true;
    return score;
}

bool matchTile(const RDPTile &current, const RDPTile &previous, TileState &s, const TileState *previousState) {
    // Copied first, because the prediction below uses the motion learned in earlier frames.
    if (previousState != nullptr) s = *previousState;
    const float cur[4] = {current.uls, current.ult, current.lrs, current.lrt};
    const float prev[4] = {previous.uls, previous.ult, previous.lrs, previous.lrt};
    bool changed = false;
    // Compares the raw corners, so a tile that scrolls exactly as predicted still counts as moved.
    for (int k = 0; k < 4; ++k) changed |= cur[k] != prev[k];
    for (int k = 0; k < 4; ++k) {
        const bool sAxis = (k & 1) == 0; // uls, lrs on s; ult, lrt on t
        const uint32_t mask = sAxis ? current.masks : current.maskt;
        const uint32_t clamp = sAxis ? current.cms : current.cmt;
        const int64_t period = int64_t(mask) * 4;
        // The predicted corner is the previous one moved by the known step, and both sides are
        // rounded so that small float errors do not count as a change of speed.
        const int64_t predicted = std::llround(prev[k] + s.delta[k]);
        const int64_t at = std::llround(cur[k]);
        bool same = false;
        // Only an axis with clamp mode 0 is compared with its prediction; with other modes the
        // step is always taken as new.
        if (clamp == 0) {
            if (period == 0) {
                same = at == predicted;
            } else {
                // The remainder of a negative number is negative in C++, so the period is added
                // and the remainder taken again: with a period of 128, -6 becomes 122.
                const int64_t a = ((at % period) + period) % period;
                const int64_t b = ((predicted % period) + period) % period;
                same = a == b;
            }
        }
        // Uses the step from before the update below, so the order matters. With mask 32 the
        // period is 128: a corner at 120 with a step of 10 is expected at 130, which matches a
        // current 2. The start is then set to 2 - 10 = -8, a step of 10 across the wrap instead of
        // a jump of 118 backwards.
        s.previous[k] = cur[k] - s.delta[k];
        const float step = cur[k] - prev[k];
        // A new step is accepted only below half a period, here 2 x 32 = 64. A larger one is taken
        // for a wrap or a jump, and the known step stays. A mask of 0 makes the limit 0, so the
        // step stays as well.
        if (!same && std::fabs(step) < 2.0f * float(mask)) s.delta[k] = step;
    }
    s.valid = true;
    return changed;
}

Matrix TransformState::interpolate(float weight, const Matrix &previous, const Matrix &current, bool lerpRows) const {
    const DecomposedTransform &now = decompositions[currentSlot & 1];
    // The other slot holds the earlier frame's decomposition, since storeDecomposition switches
    // slots once per match.
    const DecomposedTransform &before = decompositions[(currentSlot ^ 1) & 1];
    // Both ends must be valid: a frame with decomposition turned off leaves a zeroed slot that
    // cannot be blended from.
    if (decomposed != 0 && now.valid && before.valid) {
        const DecomposedTransform t =
            interpolateDecomposed(before, now, weight, interpolateTranslation != 0, interpolateRotation != 0,
                                  interpolateScale != 0, interpolateSkew != 0, interpolatePerspective != 0, lerpRows);
        return composeTransform(t.rotation, t.scale, t.skew, t.translation, t.perspective);
    }
    // The fallback works on the two matrices passed in. Scale and skew flags and lerpRows have no
    // effect on this path.
    return lerpMatrixParts(previous, current, interpolateTranslation != 0, interpolateRotation != 0,
                           interpolatePerspective != 0, weight);
}

// Runs in a fixed order: group maps, then Workload pairs with their id matches, then projection
// lists, then the upload of vertex motion. Each step reads what the one before it has written.
void FrameMap::matchFrames(RenderWorker *worker, WorkloadQueue &queue, const FrameMap &previous,
                           BufferUploader *uploader, bool &uploadsSubmitted, bool &tilesChanged) {
    tilesChanged = false;
    uploadsSubmitted = false;
    matched = true;
    frame_matching::MatchScratch &m = frame_matching::scratch();
    // Cleared once per call and not per list, because velocities written by the id matches and by
    // every list end in one upload.
    m.deltaWorkloads.clear();
    frame_matching::MatchContext context{queue, *this, previous, m, tilesChanged};

    // Every Workload's group map is made when its map is matched, so that the next map finds
    // it; the previous Workloads' maps are made here when their map was never matched.
    for (uint32_t d : workloadIndices) {
        if (d < queue.workloads.size()) frame_matching::rebuildGroupMap(queue.workloads[d]);
    }
    // Workloads pair by their position in the frame. When the current frame has more of them, the
    // surplus keeps hasPrevious false and all its transforms are drawn with their own matrices.
    const size_t positions = std::min(workloadIndices.size(), previous.workloadIndices.size());
    for (size_t k = 0; k < positions; ++k) {
        const uint32_t d = workloadIndices[k];
        const uint32_t p = previous.workloadIndices[k];
        if (d >= workloads.size() || p >= queue.workloads.size()) continue;
        Workload &dw = queue.workloads[d];
        Workload &pw = queue.workloads[p];
        WorkloadInterpolation &r = workloads[d];
        r.previousWorkload = p;
        r.hasPrevious = true;
        // New states of exactly these sizes replace the old ones. The later steps test their
        // indices against these lists, so the sizes have to follow the Workload before any
        // matching starts.
        r.projectionStates.assign(dw.viewProjTransforms.size(), TransformState());
        r.worldStates.assign(dw.worldTransforms.size(), TransformState());
        r.tileStates.assign(dw.rdpTiles.size(), TileState());
        // The used bits count transforms and tiles of the previous Workload, not of the current
        // one.
        r.previousWorldUsed.resize(uint32_t(pw.worldTransforms.size()));
        r.previousTileUsed.resize(uint32_t(pw.rdpTiles.size()));

        // If both maps name the same slot, its group map has just been rebuilt above.
        if (!previous.matched && &pw != &dw) frame_matching::rebuildGroupMap(pw);
        const WorkloadInterpolation *prevRecord = context.previousRecord(p);

        bool deltas = false;
        auto c = dw.transformGroupMap.begin();
        auto q = pw.transformGroupMap.begin();
        // Walks both maps side by side, which needs them ordered by id. With current ids 2, 5, 9
        // and previous ids 2, 9, the walk pairs 2, passes over 5 and pairs 9.
        while (c != dw.transformGroupMap.end() && q != pw.transformGroupMap.end()) {
            if (c->first < q->first) {
                ++c;
            } else if (q->first < c->first) {
                ++q;
            } else {
                // The call stands on the right of |=, so it runs for every pair even after deltas
                // has become true.
                deltas |= context.matchTransform(d, p, r, prevRecord, c->second, q->second);
                ++c;
                ++q;
            }
        }
        if (deltas) m.deltaWorkloads.insert(d);
        for (uint32_t t : dw.ungroupedTransforms) {
            // Neither the id walk nor the draw calls pair id 0, so these transforms keep a fresh
            // state for the whole frame.
            if (t < r.worldStates.size()) r.worldStates[t] = TransformState();
        }
    }

    // Has to follow the loop above, which sets up the records and lets id matches claim their
    // transforms first. Perspective lists go before orthographic ones and so have first choice of
    // a transform used by both.
    context.matchProjectionLists(perspectiveLists, previous.perspectiveLists);
    context.matchProjectionLists(orthographicLists, previous.orthographicLists);

    // Without an uploader the velocities stay in the Workload's memory and uploadsSubmitted stays
    // false.
    if (m.deltaWorkloads.empty() || uploader == nullptr) return;
    m.uploads.clear();
    for (uint32_t g : m.deltaWorkloads) {
        Workload &w = queue.workloads[g];
        BufferUpload upload;
        // The pointer is taken only after all matching is done, since computeVertexDeltas may
        // still have resized the vector. The whole stream is sent, from 0 to its size in 16-bit
        // elements, including the zeros of vertices that did not move.
        upload.data = w.velocities.data();
        upload.begin = 0;
        upload.end = w.velocities.size();
        upload.stride = sizeof(int16_t);
        upload.bufferFlags = RenderBufferFlags::FORMATTED;
        upload.formats = {RenderFormat::R16_SINT};
        upload.pair = &w.drawBuffers[StreamVelocities];
        m.uploads.push_back(std::move(upload));
    }
    uploader->submit(worker, m.uploads);
    uploadsSubmitted = true;
}

} // namespace Vexel
