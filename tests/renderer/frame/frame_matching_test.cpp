// Frame matching on the CPU: pairs of Workloads built field by field in the ring of a queue that
// is never started, matched map against map as the workload thread does, with the vertex-delta
// upload going to a buffer uploader over the recording fake device.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "renderer/frame/buffer_uploader.h"
#include "renderer/frame/frame_map.h"
#include "renderer/frame/workload_queue.h"
#include "tests/renderer/support/fake_rhi.h"

namespace {
namespace frame_matching_test {

using namespace Vexel;

using Settings = std::array<uint8_t, 10>;
using Vertex = std::array<int16_t, 3>;

// Group settings: decompose, translation, rotation, scale, skew, perspective, vertex deltas,
// tiles, draw-call matching, unused.
constexpr Settings kById = {0, 1, 1, 1, 1, 0, 0, 0, 0, 0};
// A 2 selects the automatic mode, in which matching decides from the measured motion whether to
// interpolate, where 1 switches the component on and 0 off. The leading 1 asks for decomposition
// as well.
constexpr Settings kAutomaticById = {1, 2, 2, 2, 2, 0, 0, 0, 0, 0};
// The 1 at index 6 turns on vertex deltas, so matching fills the group's range in the velocities
// and submits an upload if a vertex moved.
constexpr Settings kVelocityById = {0, 1, 1, 1, 1, 0, 1, 0, 0, 0};
constexpr uint64_t kCombine = 0xFC121824FF33FFFFull;
// The shift binds tighter than the OR, so the first constant fills the upper 32 bits and the
// second the lower 32.
constexpr uint64_t kOtherMode = 0x00300000ull << 32 | 0x0C184240u;

// Matrices here act on row vectors, so the translation sits in the fourth row. The other helpers
// build on this one and change only the upper 3x3 part.
Matrix translated(float x, float y = 0.0f, float z = 0.0f) {
    Matrix m = Matrix::identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Only the four elements of the x and y axes are replaced, so the translation along x stays as
// given. A positive angle turns the x axis towards y.
Matrix rotatedZ(float radians, float x = 0.0f) {
    Matrix m = translated(x);
    m.m[0][0] = std::cos(radians);
    m.m[0][1] = std::sin(radians);
    m.m[1][0] = -std::sin(radians);
    m.m[1][1] = std::cos(radians);
    return m;
}

// Negating one axis makes the determinant of the 3x3 part -1. That sign is what separates this
// matrix from a plain translation to the same place.
Matrix mirroredX(float x) {
    Matrix m = translated(x);
    m.m[0][0] = -1.0f;
    return m;
}

// Coordinates are in quarter texels: a mask of 32 texels repeats every 128 units, and the last
// texel of the tile starts at 31 * 4 = 124, hence the lower right corner.
RDPTile tile(float uls, float ult, uint32_t masks = 32, uint32_t maskt = 32) {
    RDPTile t{};
    t.fmt = 0;
    t.siz = 2;
    t.stride = 64;
    t.masks = masks;
    t.maskt = maskt;
    t.shifts = t.shiftt = 1.0f;
    t.uls = uls;
    t.ult = ult;
    t.lrs = uls + 124.0f;
    t.lrt = ult + 124.0f;
    return t;
}

// Describes one draw call for draw(). The tests fill it by position, as in {1, 1, 3} for
// transforms 1 to 1 with three triangles, so the order of the fields must stay as it is. Two draw
// calls left at the defaults get equal state and can therefore share a key.
struct DrawSpec {
    uint32_t first = 0, last = 0; // world transforms
    uint32_t triangles = 1;
    uint64_t combine = kCombine;
    uint64_t otherMode = kOtherMode;
    uint32_t geometryMode = 0x00220405;
    std::vector<RDPTile> tiles = {};
    // May be shorter than the tiles: draw() gives a tile without a hash here the value 0x1234, so
    // tiles of two frames agree on their texture unless a test says otherwise.
    std::vector<uint64_t> textureHashes = {};
};

// Fixture that plays the part of the workload thread. A test fills a slot with frame(), group(),
// transform(), camera() and draw(), then calls match(), which builds a map for that slot and
// matches it with the map of the previous call. Results are read back through record(), world()
// and matchOf(), and restart() drops the history between the cases of one test.
class FrameMatchingTest : public testing::Test {
protected:
    // Members are initialised in the order of their declaration, so the recorder must be declared
    // before the device that uses it, and the device before the worker and the uploader, which
    // take its address.
    FrameMatchingTest() : device(recorder), worker(&device, "Workload Graphics", RenderCommandListType::DIRECT) {}

    // Slot b emptied for a new frame, with one framebuffer pair.
    Workload &frame(uint32_t b) {
        Workload &w = queue.workloads[b];
        w.reset();
        w.framebufferPairCount = 1;
        FramebufferPair &pair = w.framebufferPairs[0];
        // The color image has the same address, size and width in every frame built here. Tests
        // that add a second pair repeat these three values to place it over the same image.
        pair.colorAddress = 0x100000;
        pair.colorSiz = 2;
        pair.colorWidth = 320;
        return w;
    }
    uint32_t group(uint32_t b, int32_t id, const Settings &settings) {
        Workload &w = queue.workloads[b];
        // The id is stored unsigned, so -1 would become 0xFFFFFFFF, the value the key test passes
        // for a draw call outside any numbered group.
        MatrixGroup g{uint32_t(id), {}};
        std::memcpy(g.settings, settings.data(), settings.size());
        w.matrixGroups.push_back(g);
        return uint32_t(w.matrixGroups.size() - 1);
    }
    // A world transform with its vertices; group entry 0 is the default group.
    uint32_t transform(uint32_t b, const Matrix &m, uint32_t groupEntry = 0, const std::vector<Vertex> &vertices = {}) {
        Workload &w = queue.workloads[b];
        // The index is taken before the push. A freshly reset Workload already holds entry 0, so
        // the first transform a test adds is number 1, which many expectations below rely on.
        const uint32_t t = uint32_t(w.worldTransforms.size());
        w.worldTransforms.push_back(m);
        w.worldGroupIndices.push_back(groupEntry);
        // The count of vertices so far is where this transform's range starts. It must be stored
        // before the loop adds the vertices, or the range would start at its own end.
        w.worldFirstVertices.push_back(uint32_t(w.worldIndices.size()));
        for (const Vertex &v : vertices) {
            // Positions and velocities grow together by three components per vertex while the
            // index list grows by one, so vertex i has its components at 3 * i in both arrays.
            w.positions.insert(w.positions.end(), v.begin(), v.end());
            // Velocities start at zero, and the vertex-delta tests count on a range that matching
            // does not fill staying that way.
            w.velocities.insert(w.velocities.end(), 3, int16_t(0));
            w.worldIndices.push_back(uint16_t(t));
        }
        return t;
    }
    // A projection of a new projection transform in pair 0; returns the transform.
    uint32_t camera(uint32_t b, const Matrix &view = Matrix::identity(), const Matrix &projection = Matrix::identity(),
                    uint32_t type = ProjectionPerspective, uint32_t groupEntry = 0) {
        Workload &w = queue.workloads[b];
        // One index serves the five arrays below, so each call must append to all of them. Tests
        // that put a camera in a second pair repeat the same five pushes by hand, because this
        // helper adds to pair 0.
        const uint32_t t = uint32_t(w.viewTransforms.size());
        w.viewTransforms.push_back(view);
        w.projTransforms.push_back(projection);
        // With row vectors the view is applied first, so it stands on the left of the product.
        w.viewProjTransforms.push_back(multiplyMatrices(view, projection));
        w.viewProjGroupIndices.push_back(groupEntry);
        w.transformFlags.push_back(0);
        w.framebufferPairs[0].addProjection(t, type);
        return t;
    }
    // A draw call of the last projection.
    void draw(uint32_t b, const DrawSpec &spec) {
        Workload &w = queue.workloads[b];
        DrawCall call = DrawCall::zeroed();
        call.minTransform = uint16_t(spec.first);
        call.maxTransform = uint16_t(spec.last);
        call.triangleCount = spec.triangles;
        call.combine = spec.combine;
        call.otherMode = spec.otherMode;
        call.geometryMode = spec.geometryMode;
        // Taken before the tiles are appended, so it points at the first of them. The tile array
        // and the array of descriptions must grow in step, since this one index stands for both.
        call.tileIndex = uint32_t(w.rdpTiles.size());
        call.tileCount = uint32_t(spec.tiles.size());
        for (size_t i = 0; i < spec.tiles.size(); ++i) {
            w.rdpTiles.push_back(spec.tiles[i]);
            DrawCallTile described;
            described.textureHash = i < spec.textureHashes.size() ? spec.textureHashes[i] : 0x1234;
            w.drawCallTiles.push_back(described);
        }
        // The draw call joins the projection added last, so camera() has to be called before
        // draw() in a frame.
        w.framebufferPairs[0].addDrawCall(call);
    }
    void draw(uint32_t b, uint32_t first, uint32_t last) { draw(b, DrawSpec{first, last}); }
    // A frame of one camera and one draw call of the default group with one tile.
    void tiledFrame(uint32_t b, const RDPTile &t, uint64_t textureHash = 0x1234) {
        frame(b);
        camera(b);
        // The draw call uses transform 0, the one present after a reset, so no transform has to be
        // added. Everything but the tile and its hash is the same from frame to frame, which keeps
        // the keys equal and lets the tiles be compared.
        draw(b, DrawSpec{0, 0, 1, kCombine, kOtherMode, 0x405, {t}, {textureHash}});
    }
    // Forgets both maps: the next frame has nothing to be matched with.
    void restart() {
        // With current at 1, the next match() flips to map 0 and compares it with the emptied map
        // 1. The slots of the queue keep their contents until frame() resets them. The two result
        // flags are not cleared either, so the tests expect matchFrames to write them rather than
        // only raise them.
        maps = {};
        current = 1;
    }

    // The map of slot b becomes the current one and is matched with the one before.
    void match(uint32_t b) {
        // The two maps take turns: the one from two calls ago is rebuilt for this slot, while the
        // one from the last call stays intact to be matched with. What counts as the previous
        // frame is therefore the order of the calls, not the slot number.
        current ^= 1;
        maps[current].build(queue, &b, 1);
        maps[current].matchFrames(&worker, queue, maps[current ^ 1], &uploader, uploadsSubmitted, tilesChanged);
    }
    // Looks in the map of the latest match(), so it is meaningful for the slot passed to that
    // call. A reference obtained earlier belongs to the other map after the next call.
    WorkloadInterpolation &record(uint32_t b) { return maps[current].workloads[b]; }
    const TransformState &world(uint32_t b, uint32_t t) { return record(b).worldStates.at(t); }
    // The previous world transform that t was matched with, or -1.
    int64_t matchOf(uint32_t b, uint32_t t) {
        const TransformState &s = world(b, t);
        // The wider signed type leaves room for -1 beside every 32-bit index.
        return s.matched ? int64_t(s.matchedIndex) : -1;
    }

    fakerhi::Recorder recorder;
    fakerhi::FakeDevice device;
    RenderWorker worker;
    BufferUploader uploader{&device};
    WorkloadQueue queue;
    std::array<FrameMap, 2> maps;
    // Starts at 1 so that the first match() flips it to 0 and finds an empty map as its
    // predecessor.
    int current = 1;
    bool uploadsSubmitted = false;
    bool tilesChanged = false;
};

// ---- Projection lists ----

TEST_F(FrameMatchingTest, ProjectionsOfOneImageWithinOneMillionthShareACameraList) {
    struct Case {
        const char *what;
        float apart;
        size_t lists;
    };
    // The limit itself counts as equal: one millionth still shares a list, two millionths do not.
    const Case cases[] = {{"equal", 0.0f, 1}, {"1e-6 apart", 1e-6f, 1}, {"2e-6 apart", 2e-6f, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Workload &w = frame(0);
        Matrix projection = Matrix::identity();
        camera(0, translated(3.0f), projection);
        // The same images in another pair.
        w.framebufferPairs.resize(2);
        w.framebufferPairCount = 2;
        w.framebufferPairs[1].colorAddress = 0x100000;
        w.framebufferPairs[1].colorSiz = 2;
        w.framebufferPairs[1].colorWidth = 320;
        // Near 1.0 a float moves in steps of about 1.19e-7, so adding 1e-6 lands 8 steps up, at
        // about 9.54e-7, and stays within the limit. Adding 2e-6 lands 17 steps up, at about
        // 2.03e-6, well outside it.
        projection.m[1][1] += c.apart;
        const uint32_t t = uint32_t(w.viewTransforms.size());
        w.viewTransforms.push_back(translated(3.0f));
        w.projTransforms.push_back(projection);
        w.viewProjTransforms.push_back(projection);
        w.viewProjGroupIndices.push_back(0);
        w.framebufferPairs[1].addProjection(t, ProjectionPerspective);
        // The camera lists are formed while the map is built, so no matching is needed here. The
        // temporary array lives until the call returns.
        maps[0].build(queue, std::array<uint32_t, 1>{0}.data(), 1);
        EXPECT_EQ(maps[0].perspectiveLists.size(), c.lists);
    }
}

TEST_F(FrameMatchingTest, ListsPairWithTheClosestCameraAndTheirDrawCallsOnlyWithinThePair) {
    // Two cameras far apart, each with one draw call of the default group at the same place.
    frame(0);
    const uint32_t farCamera = camera(0, translated(100.0f));
    // The literal 1 is the index that transform() returns for the first transform of the frame, so
    // the draw call spans exactly that one; the next transform below is number 2.
    draw(0, transform(0, translated(1.0f)), 1);
    const uint32_t nearCamera = camera(0, translated(0.0f));
    draw(0, transform(0, translated(1.0f)), 2);
    match(0);
    frame(1);
    // This camera is 0.5 away from the near camera and 99.5 from the far one, although the far one
    // was added first. Pairing by order alone would give the wrong partner.
    const uint32_t t = camera(1, translated(0.5f));
    const uint32_t drawn = transform(1, translated(1.0f));
    draw(1, drawn, drawn);
    // At 400 this camera is far from both, but the far camera at 100 is nearer than the one at 0,
    // and it is also the one the first list leaves over.
    const uint32_t unpaired = camera(1, translated(400.0f), translated(0.0f, 2.0f));
    const uint32_t second = transform(1, translated(1.0f));
    draw(1, second, second);
    match(1);
    EXPECT_TRUE(maps[current].matched);
    ASSERT_EQ(maps[current].perspectiveLists.size(), 2u);
    const TransformState &cameraState = record(1).projectionStates.at(t);
    EXPECT_TRUE(cameraState.matched);
    EXPECT_EQ(cameraState.matchedIndex, nearCamera);
    EXPECT_NE(cameraState.matchedIndex, farCamera);
    // The near camera's draw call, not the far one's.
    EXPECT_EQ(matchOf(1, drawn), 2);
    // The second list's camera pairs with the far camera: equally keyed draw calls match there.
    EXPECT_EQ(record(1).projectionStates.at(unpaired).matchedIndex, farCamera);
    // The draw calls of both frames have equal keys and lie at the same place, so nothing but the
    // pairing of their lists can send this one to transform 1 and the other to transform 2.
    EXPECT_EQ(matchOf(1, second), 1);
}

TEST_F(FrameMatchingTest, CamerasPairByListPositionAndLaterEntriesShareTheFirstMatch) {
    struct Case {
        const char *what;
        int32_t previousId, currentId; // -1: the default group
        bool matched;
    };
    // Without a group the cameras pair by closeness; with a group the ids have to agree. Id 0
    // refuses a match even with another 0.
    const Case cases[] = {
        {"without a group", -1, -1, true},
        {"the same id", 7, 7, true},
        {"another id", 7, 8, false},
        {"id 0", 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, slot 0 would be matched with the last frame of the case before, and its
        // result would depend on the order of the cases.
        restart();
        frame(0);
        const uint32_t before =
            camera(0, translated(1.0f), Matrix::identity(), ProjectionPerspective,
                   c.previousId == -1 ? 0 : group(0, c.previousId, kById));
        match(0);
        Workload &w = frame(1);
        const uint32_t groupEntry = c.currentId == -1 ? 0 : group(1, c.currentId, kById);
        const uint32_t first = camera(1, translated(1.5f), Matrix::identity(), ProjectionPerspective, groupEntry);
        // The same camera in a second pair over the same image: one list of two entries.
        w.framebufferPairs.resize(2);
        w.framebufferPairCount = 2;
        w.framebufferPairs[1].colorAddress = w.framebufferPairs[0].colorAddress;
        w.framebufferPairs[1].colorSiz = 2;
        w.framebufferPairs[1].colorWidth = 320;
        const uint32_t second = uint32_t(w.viewTransforms.size());
        w.viewTransforms.push_back(translated(1.5f));
        w.projTransforms.push_back(Matrix::identity());
        w.viewProjTransforms.push_back(translated(1.5f));
        w.viewProjGroupIndices.push_back(groupEntry);
        w.framebufferPairs[1].addProjection(second, ProjectionPerspective);
        match(1);
        // Both entries show the same view of the same image, so they fall into one list even
        // though they come from different framebuffer pairs.
        ASSERT_EQ(maps[current].perspectiveLists.size(), 1u);
        const TransformState &a = record(1).projectionStates.at(first);
        const TransformState &b = record(1).projectionStates.at(second);
        EXPECT_EQ(a.matched, c.matched);
        EXPECT_EQ(b.matched, c.matched) << "the second entry has no counterpart of its own";
        if (c.matched) {
            EXPECT_EQ(a.matchedIndex, before);
            EXPECT_EQ(b.matchedIndex, before);
            EXPECT_TRUE(a.interpolateTranslation && a.interpolateRotation);
            // The second entry takes over the motion of the first: both moved from 1.0 to 1.5, so
            // both record 0.5.
            EXPECT_FLOAT_EQ(b.lastTranslationDelta[0], a.lastTranslationDelta[0]);
        }
    }
}

// ---- Group maps ----

TEST_F(FrameMatchingTest, GroupIdsPairTransformsOrSendThemToTheDrawCallsOrNowhere) {
    // Both frames have the same layout, with the second shifted by 1 along x, so a correct match
    // is one between equal indices.
    for (uint32_t b : {0u, 1u}) {
        frame(b);
        camera(b);
        const float x = b == 0 ? 0.0f : 1.0f;
        transform(b, translated(x), group(b, 7, kById));       // 1: by id, no draw call
        transform(b, translated(x + 50), group(b, 7, kById));  // 2: a second transform of id 7
        transform(b, translated(x), 0);                        // 3: id -1, drawn
        transform(b, translated(x), group(b, 0, kById));       // 4: id 0, drawn
        transform(b, translated(x), 0);                        // 5: id -1, not drawn
        draw(b, 3, 3);
        // Two triangles instead of one, and a group id of 0, keep the key of this draw call apart
        // from that of transform 3, so it can't compete for the same candidate.
        draw(b, DrawSpec{4, 4, 2});
    }
    match(0);
    // Only the transform with id 0 is listed. Those with id -1 are left to their draw calls, and
    // the second transform of id 7 is not listed although the group map does not hold it.
    EXPECT_EQ(queue.workloads[0].ungroupedTransforms, std::vector<uint32_t>{4});
    match(1);
    const Workload &w = queue.workloads[1];
    EXPECT_EQ(w.transformGroupMap.size(), 1u);
    EXPECT_EQ(w.transformGroupMap.count(7), 1u);
    EXPECT_EQ(w.transformGroupMap.at(7), 1u) << "an id keeps its first transform";
    EXPECT_EQ(w.transformGroupMap.count(-1), 0u);
    EXPECT_EQ(matchOf(1, 1), 1);
    EXPECT_EQ(matchOf(1, 2), -1);
    EXPECT_EQ(matchOf(1, 3), 3) << "id -1 is matched through its draw call";
    EXPECT_EQ(matchOf(1, 4), -1) << "id 0 is never matched";
    EXPECT_EQ(matchOf(1, 5), -1) << "id -1 without a draw call";
    EXPECT_EQ(record(1).previousWorkload, 0u);
    // The previous transforms taken so far are marked: 1 through its id and 3 through its draw
    // call. Number 2 stays free because id 7 already stood for number 1.
    EXPECT_TRUE(record(1).previousWorldUsed.test(1));
    EXPECT_TRUE(record(1).previousWorldUsed.test(3));
    EXPECT_FALSE(record(1).previousWorldUsed.test(2));
}

TEST_F(FrameMatchingTest, AWorkloadWithoutACounterpartAtItsPositionGetsNoMatches) {
    frame(0);
    camera(0);
    const uint32_t t = transform(0, translated(1.0f), group(0, 7, kById));
    draw(0, t, t);
    // The first map is matched against a map that never held a Workload.
    match(0);
    // The flag tells that matching has run, not that it found anything, so it is set even though
    // the other map is empty.
    EXPECT_TRUE(maps[current].matched);
    EXPECT_FALSE(record(0).hasPrevious);
    // The states are left empty rather than filled with unmatched ones, so a reader has to check
    // hasPrevious before indexing them.
    EXPECT_TRUE(record(0).worldStates.empty());
    EXPECT_TRUE(record(0).projectionStates.empty());
    EXPECT_FALSE(uploadsSubmitted);
}

// ---- Transform modes and their history ----

TEST_F(FrameMatchingTest, AutomaticTranslationFollowsTheStepsBeforeIt) {
    struct Case {
        const char *what;
        std::vector<Matrix> path; // one matrix per frame
        bool interpolated;        // the last step
    };
    // Automatic translation judges a step by the one before it, by its length and its direction.
    // That is why a first step of 0.5 is refused while the same step taken again is accepted.
    // Standing still is accepted with no earlier step at all.
    const Case cases[] = {
        {"a first step has no history", {translated(0.0f), translated(0.5f)}, false},
        {"a step like the last", {translated(0.0f), translated(0.5f), translated(1.0f)}, true},
        {"a short step after a long one", {translated(0.0f), translated(100.0f), translated(104.0f)}, true},
        {"a jump of 6 after steps of 0.5", {translated(0.0f), translated(0.5f), translated(6.5f)}, false},
        {"4 at right angles to the last", {translated(0.0f), translated(0.5f), translated(0.5f, 4.0f)}, false},
        {"standing still", {translated(2.0f), translated(2.0f)}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        for (size_t i = 0; i < c.path.size(); ++i) {
            // Frames cycle through four slots. Neighbours must not share one, because frame()
            // empties the slot it is given while the previous Workload is still needed for
            // matching.
            const uint32_t b = uint32_t(i & 3);
            frame(b);
            camera(b);
            transform(b, c.path[i], group(b, 9, kAutomaticById));
            match(b);
        }
        const TransformState &s = world(uint32_t((c.path.size() - 1) & 3), 1);
        ASSERT_TRUE(s.matched);
        EXPECT_EQ(s.interpolateTranslation != 0, c.interpolated);
        const Matrix &last = c.path.back();
        const Matrix &before = c.path[c.path.size() - 2];
        // The step is recorded even when it is not interpolated: the jump from 0.5 to 6.5 leaves
        // 6. The next frame is judged against this value, so dropping it for refused steps would
        // lose the history.
        EXPECT_FLOAT_EQ(s.lastTranslationDelta[0], last.m[3][0] - before.m[3][0]);
        EXPECT_FLOAT_EQ(s.lastTranslationDelta[1], last.m[3][1] - before.m[3][1]);
        // Automatic rotation measures the turn and interpolates rotation, scale and skew.
        EXPECT_TRUE(s.interpolateRotation && s.interpolateScale && s.interpolateSkew);
        EXPECT_FALSE(s.interpolatePerspective);
        EXPECT_EQ(s.decomposed, 1);
        EXPECT_TRUE(s.decompositions[s.currentSlot].valid);
    }
}

TEST_F(FrameMatchingTest, FixedModesAreTakenAsSetAndAutomaticRotationMeasuresTheTurn) {
    struct Case {
        const char *what;
        Settings settings;
        Matrix to;
        bool translation, rotation, scale, skew, perspective;
        float angle;
    };
    const float quarter = 1.5707964f;
    // The settings are 0 for off, 1 for on and 2 for automatic, in the order given above kById.
    // Each row checks that one component's mode does not leak into another: with automatic
    // rotation and scale 0, for instance, the scale stays off.
    const Case cases[] = {
        {"all off", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, rotatedZ(quarter), false, false, false, false, false, 0.0f},
        {"all on", {1, 1, 1, 1, 1, 1, 0, 0, 0, 0}, rotatedZ(quarter), true, true, true, true, true, 0.0f},
        {"automatic rotation", {1, 0, 2, 0, 2, 0, 0, 0, 0, 0}, rotatedZ(quarter), false, true, false, true, false,
         quarter},
        {"automatic, no turn", {1, 0, 2, 2, 0, 0, 0, 0, 0, 0}, translated(3.0f), false, true, true, false, false, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        frame(0);
        // No camera or draw call is needed, since the transforms pair through group id 4 alone.
        transform(0, Matrix::identity(), group(0, 4, c.settings));
        match(0);
        frame(1);
        transform(1, c.to, group(1, 4, c.settings));
        match(1);
        const TransformState &s = world(1, 1);
        ASSERT_TRUE(s.matched);
        EXPECT_EQ(s.interpolateTranslation != 0, c.translation);
        EXPECT_EQ(s.interpolateRotation != 0, c.rotation);
        EXPECT_EQ(s.interpolateScale != 0, c.scale);
        EXPECT_EQ(s.interpolateSkew != 0, c.skew);
        EXPECT_EQ(s.interpolatePerspective != 0, c.perspective);
        // The angle is measured only in the automatic mode. The row with everything on makes the
        // same quarter turn and still expects 0.
        EXPECT_NEAR(s.rotationAngle, c.angle, 1e-3f);
        EXPECT_EQ(s.decomposed, c.settings[0]);
    }
}

// ---- Draw-call keys and scores ----

TEST(FrameMatchingKeys, EqualStateAndGroupIdsShareAKeyAndOtherTriangleCountsDoNot) {
    // The last argument is the group id, here the unsigned form of -1. The lines below change one
    // input at a time, so an input left out of the key would show up as a failing line.
    const uint64_t key = drawCallKey(kCombine, kOtherMode, 0x405, 2, 0xFFFFFFFFu);
    EXPECT_EQ(drawCallKey(kCombine, kOtherMode, 0x405, 2, 0xFFFFFFFFu), key);
    EXPECT_NE(drawCallKey(kCombine, kOtherMode, 0x405, 3, 0xFFFFFFFFu), key);
    EXPECT_NE(drawCallKey(kCombine ^ 1, kOtherMode, 0x405, 2, 0xFFFFFFFFu), key);
    // Bit 40 lies in the upper half of the other mode, so this fails if the key takes in only the
    // lower 32 bits.
    EXPECT_NE(drawCallKey(kCombine, kOtherMode ^ (1ull << 40), 0x405, 2, 0xFFFFFFFFu), key);
    EXPECT_NE(drawCallKey(kCombine, kOtherMode, 0x404, 2, 0xFFFFFFFFu), key);
    EXPECT_NE(drawCallKey(kCombine, kOtherMode, 0x405, 2, 7), key);
}

TEST_F(FrameMatchingTest, OnlyDrawCallsOfEqualKeysBringCandidatesAndTheClosestWins) {
    struct Case {
        const char *what;
        DrawSpec near, far; // the previous frame's draw calls: near at x = 1, far at x = 20
        DrawSpec now;       // the current frame's, at x = 1.5
        int64_t match;      // 1 near, 2 far, -1 none
    };
    // The numbers are first transform, last transform, triangle count and combine; the last value
    // is the expected partner. In the final row the near draw call spans transforms 1 to 2 while
    // the current one spans a single transform, so it can't serve as a partner, and the far one
    // wins despite its distance.
    const Case cases[] = {
        {"both keyed alike: the closer", {1, 1}, {2, 2}, {3, 3}, 1},
        {"only the far one keyed alike", {1, 1, 3}, {2, 2}, {3, 3}, 2},
        {"another triangle count", {1, 1, 3}, {2, 2, 3}, {3, 3}, -1},
        {"another combine", {1, 1, 1, 1}, {2, 2, 1, 1}, {3, 3}, -1},
        {"two transforms against one", {1, 2}, {2, 2, 1, kCombine}, {3, 3}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        frame(0);
        camera(0);
        transform(0, translated(1.0f));
        transform(0, translated(20.0f));
        draw(0, c.near);
        draw(0, c.far);
        match(0);
        frame(1);
        camera(1);
        // These two fill indices 1 and 2, so the drawn transform is number 3 and has no
        // counterpart of equal index in the previous frame. A match can then come only through the
        // draw calls.
        transform(1, translated(100.0f)); // 1: not drawn
        transform(1, translated(100.0f)); // 2: not drawn
        transform(1, translated(1.5f));   // 3
        draw(1, c.now);
        match(1);
        EXPECT_EQ(matchOf(1, 3), c.match);
    }
}

TEST_F(FrameMatchingTest, MirroredAndUnmirroredTransformsAreNeverPaired) {
    frame(0);
    camera(0);
    // If handedness were ignored, this one would win the match for the current transform 1, at
    // distance 0 against 8 for the other.
    transform(0, mirroredX(1.0f)); // 1: mirrored, at the very place
    transform(0, translated(9.0f)); // 2: unmirrored, further away
    draw(0, 1, 1);
    draw(0, 2, 2);
    match(0);
    frame(1);
    camera(1);
    transform(1, translated(1.0f)); // 1
    transform(1, mirroredX(30.0f)); // 2: only the mirrored one is left for it
    draw(1, 1, 1);
    draw(1, 2, 2);
    match(1);
    // The partners cross over: the transform at 1 goes to the unmirrored one at 9, and the
    // mirrored one at 30 to the mirrored one at 1.
    EXPECT_EQ(matchOf(1, 1), 2);
    EXPECT_EQ(matchOf(1, 2), 1);

    const float none[3] = {};
    // The position is the same in both, so the opposite handedness is all that makes the score
    // invalid.
    EXPECT_FALSE(matchScore(translated(1.0f), Matrix::identity(), mirroredX(1.0f), Matrix::identity(), none).valid);
    const MatchScore close =
        matchScore(translated(1.0f), Matrix::identity(), translated(0.5f), Matrix::identity(), none);
    EXPECT_TRUE(close.valid);
    // The transform went from 0.5 to 1.0, a distance of 0.5. With identity projections the
    // distance on screen is the same.
    EXPECT_FLOAT_EQ(close.translation, 0.5f);
    EXPECT_NEAR(close.basis, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(close.screen, 0.5f);
    // The last step's motion is expected to go on.
    const float step[3] = {0.5f, 0.0f, 0.0f};
    // The previous position 0.5 plus the last step 0.5 gives an expected position of 1.0, exactly
    // where the transform is, so the distance drops to 0.
    EXPECT_FLOAT_EQ(matchScore(translated(1.0f), Matrix::identity(), translated(0.5f), Matrix::identity(), step).translation,
                    0.0f);
    // A quarter turn about z changes four elements of the basis by 1 each. The root of the sum of
    // their squares is 2, the value expected here.
    EXPECT_NEAR(matchScore(rotatedZ(1.5707964f), Matrix::identity(), Matrix::identity(), Matrix::identity(), none).basis,
                2.0f, 1e-5f);
}

// ---- Tiles ----

TEST(FrameMatchingTiles, ATileKeepsItsScrollAcrossTheWrapAndAfterJumps) {
    struct Case {
        const char *what;
        float previous, current; // uls of both frames
        float carried;           // the previous state's delta on every corner
        uint32_t cms;
        float delta; // uls delta afterwards
    };
    // The tile repeats every 128 units, so going from 124 to 0 is a step of -124 + 128 = 4. A jump
    // of 64, half the period, has no clear direction and keeps the carried delta, while 63 is
    // taken as measured. At 12.25 the tile is 0.25 off the predicted 8 + 4 = 12: a wrapping tile
    // keeps its 4, a clamped one takes the measured 4.25.
    const Case cases[] = {
        {"a steady step", 8.0f, 12.0f, 4.0f, 0, 4.0f},
        {"a new step", 8.0f, 11.0f, 4.0f, 0, 3.0f},
        {"the wrap from 124 to 0", 124.0f, 0.0f, 4.0f, 0, 4.0f},
        {"a jump of half the tile", 0.0f, 64.0f, 4.0f, 0, 4.0f},
        {"a jump just under half", 0.0f, 63.0f, 4.0f, 0, 63.0f},
        {"the predicted place, unclamped", 8.0f, 12.25f, 4.0f, 0, 4.0f},
        {"the predicted place, clamped", 8.0f, 12.25f, 4.0f, 2, 4.25f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RDPTile before = tile(c.previous, 0.0f), now = tile(c.current, 0.0f);
        before.cms = now.cms = c.cms;
        TileState carried;
        // The carried delta is set on all four corners, so t is expected to move by 4 too,
        // although both tiles have it at 0.
        std::fill(std::begin(carried.delta), std::end(carried.delta), c.carried);
        TileState s;
        // The result tells whether the tile moved between the frames, so it holds even where the
        // carried delta is kept instead of the measured one.
        EXPECT_EQ(matchTile(now, before, s, &carried), c.previous != c.current);
        EXPECT_TRUE(s.valid);
        EXPECT_FLOAT_EQ(s.delta[0], c.delta);
        // The start of the interpolation comes from the carried delta, not from the raw previous
        // tile. For the step from 8 to 11 it is 11 - 4 = 7, and for the wrap it is 0 - 4 = -4.
        EXPECT_FLOAT_EQ(s.previous[0], c.current - c.carried);
        EXPECT_FLOAT_EQ(s.delta[1], 0.0f) << "t stood still where it was expected to move on";
    }
    // Without a previous state the step is the delta.
    TileState fresh;
    // The current tile comes first and the previous one second; swapping them would turn the
    // expected 4 into -4.
    EXPECT_TRUE(matchTile(tile(4.0f, 2.0f), tile(0.0f, 2.0f), fresh, nullptr));
    EXPECT_FLOAT_EQ(fresh.delta[0], 4.0f);
    EXPECT_FLOAT_EQ(fresh.delta[1], 0.0f);
}

TEST_F(FrameMatchingTest, TilesPairThroughTheirDrawCallsWhenTextureAndLayoutAgree) {
    struct Case {
        const char *what;
        RDPTile previous;
        uint64_t previousHash;
        bool valid, changed;
    };
    RDPTile otherMask = tile(0.0f, 0.0f, 16);
    RDPTile otherShift = tile(0.0f, 0.0f);
    otherShift.shifts = 0.5f;
    // The current frame's tile stands at 4 in every row. A tile that stands still is a valid match
    // but reports no change, whereas a different texture, mask or shift gives no match at all.
    const Case cases[] = {
        {"moved", tile(0.0f, 0.0f), 0x1234, true, true},
        {"standing", tile(4.0f, 0.0f), 0x1234, true, false},
        {"another texture", tile(0.0f, 0.0f), 0x9999, false, false},
        {"another mask", otherMask, 0x1234, false, false},
        {"another shift", otherShift, 0x1234, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        tiledFrame(0, c.previous, c.previousHash);
        match(0);
        tiledFrame(1, tile(4.0f, 0.0f));
        match(1);
        const TileState &s = record(1).tileStates.at(0);
        EXPECT_EQ(s.valid, c.valid);
        EXPECT_EQ(tilesChanged, c.changed);
        if (c.valid) {
            EXPECT_FLOAT_EQ(s.delta[0], 4.0f - c.previous.uls);
        }
    }
    // Scrolling by 4 over a 32-texel tile: the delta is carried from frame to frame, over the wrap.
    restart();
    const float path[] = {116.0f, 120.0f, 124.0f, 0.0f};
    for (uint32_t b = 0; b < 4; ++b) {
        tiledFrame(b, tile(path[b], 0.0f));
        match(b);
    }
    // From 124 to 0 the measured step is -124, which the period of 128 turns into 4, the same as
    // the steps before it.
    EXPECT_FLOAT_EQ(record(3).tileStates.at(0).delta[0], 4.0f);
    // The start lies before the wrap, so interpolating up to 0 scrolls on by 4 instead of running
    // back across the whole tile.
    EXPECT_FLOAT_EQ(record(3).tileStates.at(0).previous[0], -4.0f);
    EXPECT_TRUE(tilesChanged);
}

// ---- Vertex deltas ----

TEST_F(FrameMatchingTest, VertexDeltasAreTheMotionOfEachVertexWithInt16WrapAround) {
    struct Case {
        const char *what;
        std::vector<Vertex> before, after;
        bool produced;
        std::vector<int16_t> velocities; // of the group's range
    };
    // The difference is taken in 16 bits: -32768 - 32767 = -65535, which wraps to 1. With a
    // differing vertex count there is no vertex-to-vertex pairing, so the velocities stay 0
    // although the transforms themselves still match.
    const Case cases[] = {
        {"moved by (1, -2, 0)", {{0, 0, 0}, {10, 20, 30}}, {{1, -2, 0}, {11, 18, 30}}, true, {1, -2, 0, 1, -2, 0}},
        {"x wraps", {{32767, 0, 0}}, {{-32768, 0, 0}}, true, {1, 0, 0}},
        {"standing still", {{5, 6, 7}}, {{5, 6, 7}}, false, {0, 0, 0}},
        {"another vertex count", {{5, 6, 7}}, {{5, 6, 8}, {1, 1, 1}}, false, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        frame(0);
        // One vertex of another transform comes first, so the group's range starts at component 3.
        // A delta written to the wrong offset would show up in the zeros checked at the end.
        transform(0, translated(0.0f), 0, {{9, 9, 9}});
        transform(0, translated(0.0f), group(0, 3, kVelocityById), c.before);
        match(0);
        Workload &w = frame(1);
        transform(1, translated(0.0f), 0, {{9, 9, 9}});
        const uint32_t t = transform(1, translated(0.0f), group(1, 3, kVelocityById), c.after);
        match(1);
        EXPECT_EQ(matchOf(1, t), int64_t(t));
        // An upload is submitted only if some vertex moved; a matched group that stands still
        // produces none.
        EXPECT_EQ(uploadsSubmitted, c.produced);
        const std::vector<int16_t> range(w.velocities.begin() + 3, w.velocities.end());
        EXPECT_EQ(range, c.velocities);
        EXPECT_EQ(std::vector<int16_t>(w.velocities.begin(), w.velocities.begin() + 3), (std::vector<int16_t>{0, 0, 0}));
        // The upload points into the velocities of this Workload, which the next case resets, so
        // it has to be finished first.
        uploader.wait();
    }
}

TEST_F(FrameMatchingTest, VertexDeltasGoToTheVelocityBufferInOneUploadPerWorkload) {
    frame(0);
    transform(0, translated(0.0f), group(0, 3, kVelocityById), {{0, 0, 0}, {100, 0, 0}});
    match(0);
    Workload &w = frame(1);
    transform(1, translated(0.0f), group(1, 3, kVelocityById), {{1, -2, 0}, {90, 0, 4}});
    match(1);
    ASSERT_TRUE(uploadsSubmitted);
    ASSERT_EQ(uploader.uploads.size(), 1u);
    const BufferUpload &upload = uploader.uploads[0];
    // The upload refers to the vector's own storage instead of a copy, so the vector must not grow
    // or be cleared until the data has been written.
    EXPECT_EQ(upload.data, w.velocities.data());
    // The range counts components rather than bytes or vertices: two vertices give 0 to 6, with a
    // stride of 2 bytes for each 16-bit value.
    EXPECT_EQ(upload.begin, 0u);
    EXPECT_EQ(upload.end, w.velocities.size());
    EXPECT_EQ(upload.stride, 2u);
    EXPECT_EQ(upload.bufferFlags, RenderBufferFlags::FORMATTED);
    EXPECT_EQ(upload.formats, std::vector<RenderFormat>{RenderFormat::R16_SINT});
    EXPECT_EQ(upload.pair, &w.drawBuffers[1]);

    // The copy as the workload thread records it.
    RenderCommandList *list = worker.commandList();
    list->begin();
    // The three calls have to be recorded in this order, so that the copy stands between the
    // barriers that come before and after it.
    uploader.commandListBeforeBarriers(&worker);
    uploader.commandListCopyResources(&worker);
    uploader.commandListAfterBarriers(&worker);
    list->end();
    // The data must have arrived in the upload memory before the list is executed, or the copy
    // would read stale bytes. The worker is then waited for in turn, before the buffer is read.
    uploader.wait();
    worker.execute();
    worker.wait();
    auto *buffer = dynamic_cast<fakerhi::FakeBuffer *>(w.drawBuffers[1].buffer.get());
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE((buffer->desc.flags & RenderBufferFlags::FORMATTED) != RenderBufferFlags::NONE);
    // Six components of 2 bytes need 12 bytes. The buffer may be larger, so the test asks for at
    // least that many.
    ASSERT_GE(buffer->bytes.size(), 12u);
    int16_t copied[6];
    std::memcpy(copied, buffer->bytes.data(), sizeof(copied));
    // The second vertex went from x = 100 to 90 and from z = 0 to 4, hence -10, 0, 4.
    EXPECT_EQ(std::vector<int16_t>(copied, copied + 6), (std::vector<int16_t>{1, -2, 0, -10, 0, 4}));
}

// ---- Interpolation ----

TEST_F(FrameMatchingTest, AMatchedTransformIsInterpolatedBetweenItsTwoMatrices) {
    // Translation without decomposition: element-wise.
    frame(0);
    transform(0, translated(0.0f), group(0, 2, kById));
    match(0);
    frame(1);
    transform(1, translated(10.0f), group(1, 2, kById));
    match(1);
    const TransformState &moved = world(1, 1);
    ASSERT_TRUE(moved.matched);
    // The weight runs from the previous matrix at 0 to the current one at 1. The two checks
    // further down make sure that both ends are reproduced.
    const Matrix half = moved.interpolate(0.5f, translated(0.0f), translated(10.0f), false);
    EXPECT_FLOAT_EQ(half.m[3][0], 5.0f);
    EXPECT_FLOAT_EQ(half.m[3][1], 0.0f);
    EXPECT_FLOAT_EQ(half.m[3][2], 0.0f);
    EXPECT_FLOAT_EQ(moved.interpolate(0.0f, translated(0.0f), translated(10.0f), false).m[3][0], 0.0f);
    EXPECT_FLOAT_EQ(moved.interpolate(1.0f, translated(0.0f), translated(10.0f), false).m[3][0], 10.0f);

    // Decomposed with rotation mode 1: both decompositions come after two matched frames.
    restart();
    // The leading 1 asks for decomposition, and the modes are fixed rather than automatic, so the
    // turn is interpolated whatever its size.
    const Settings turning = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    const float quarter = 1.5707964f;
    // The first of these frames has no predecessor after the restart, so the matches come with the
    // second and third. The two identical matrices at the start are there to fill the history
    // before the turn.
    frame(2);
    transform(2, Matrix::identity(), group(2, 2, turning));
    match(2);
    frame(3);
    transform(3, Matrix::identity(), group(3, 2, turning));
    match(3);
    frame(0);
    transform(0, rotatedZ(quarter), group(0, 2, turning));
    match(0);
    const TransformState &turned = world(0, 1);
    ASSERT_TRUE(turned.matched);
    // Interpolating a decomposed transform needs the parts of both ends, so both slots must be
    // valid before the result means anything.
    ASSERT_TRUE(turned.decompositions[0].valid && turned.decompositions[1].valid);
    const Matrix eighth = turned.interpolate(0.5f, Matrix::identity(), rotatedZ(quarter), false);
    // Halfway through a quarter turn is 45 degrees, with 0.7071 on the diagonal. Blending the
    // matrices element by element would give 0.5 there, far outside the tolerance, so this tells
    // the two methods apart.
    const Matrix expected = rotatedZ(quarter / 2);
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(eighth.m[r][k], expected.m[r][k], 2e-3f) << r << "," << k;
    }
}

} // namespace frame_matching_test
} // namespace
