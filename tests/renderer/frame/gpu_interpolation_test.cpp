// The transform passes of an output frame: Workloads built field by field in the ring of a queue
// that is never started, their frame map's records set by the test as frame matching leaves them,
// and the passes' uploads going to their own uploaders on lavapipe (validation on).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "renderer/display/workload_helpers.h"
#include "renderer/frame/frame_map.h"
#include "renderer/frame/transform_passes.h"
#include "renderer/frame/workload_queue.h"
#include "renderer/frame/framebuffer_renderer.h"
#include "renderer/shaders/shader_library.h"
#include "tests/renderer/support/lavapipe_fixture.h"
#include "tests/renderer/frame/raster_shaders_fixture.h"

namespace {
namespace gpu_interpolation_test {

using namespace Vexel;

// Translation sits in the last row, so points are row vectors and a product applies its left
// factor first: multiplyMatrices(view, projection) is the view followed by the projection.
Matrix translated(float x, float y = 0.0f, float z = 0.0f) {
    Matrix m = Matrix::identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// m[3][3] stays 1, so the inverse transpose of scaled(2) is simply scaled(0.5), which the world
// transform test relies on.
Matrix scaled(float s) {
    Matrix m = Matrix::identity();
    m.m[0][0] = m.m[1][1] = m.m[2][2] = s;
    return m;
}

// A perspective-like projection with every element distinct, so that a scaled column shows.
Matrix perspective() {
    // The elements run from 1 to 16 row by row: column 0 holds 1, 5, 9 and 13, and m[2][3] is 12.
    Matrix m{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m.m[r][c] = float(1 + r * 4 + c);
    }
    return m;
}

// Whole pixels to the rasteriser's quarter pixels.
FixedRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // An edge at 320 pixels becomes 1280. Negative edges work as well, and the widescreen cases
    // use one to reach outside the image.
    return FixedRect(left * 4, top * 4, right * 4, bottom * 4);
}

// The tolerance is absolute and applies to one element at a time; a failure prints the row and
// column. Tests that need a plain copy compare with EXPECT_EQ instead, which allows no rounding.
void expectMatrixNear(const Matrix &actual, const Matrix &expected, float tolerance = 1e-4f) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << r << "," << c;
    }
}

// Tests fill a slot with frame() and camera() or with their own transforms, call build() for the
// map, and only then use pairWith() to describe the previous frame. After that they run a compute
// step and, where wanted, the upload that sends its results. The three kinds of transform have a
// pass object of their own, so the upload list of one never holds entries of another.
class InterpolationPassTest : public vulkantest::LavapipeTest {
protected:
    // The passes take the worker at setup, so the base fixture comes first.
    void SetUp() override {
        vulkantest::LavapipeTest::SetUp();
        projections.setup(worker());
        worlds.setup(worker());
        tiles.setup(worker());
    }

    // Slot b emptied for a new frame, with one 320 x 240 framebuffer pair.
    Workload &frame(uint32_t b) {
        // The returned reference stays good for the whole test because the slots belong to the
        // queue. A test that calls frame() on the same slot again starts over: earlier cameras and
        // transforms are gone.
        Workload &w = queue.workloads[b];
        w.reset();
        w.framebufferPairCount = 1;
        FramebufferPair &pair = w.framebufferPairs[0];
        pair.colorAddress = 0x100000;
        pair.colorSiz = 2;
        pair.colorWidth = 320;
        // In quarter pixels this is 1280 by 960. The widescreen cases measure their projection
        // bounds against this image.
        pair.bounds = pixels(0, 0, 320, 240);
        return w;
    }
    // A projection of a new projection transform in pair 0 with those bounds; returns the transform.
    uint32_t camera(uint32_t b, const Matrix &view, const Matrix &projection, uint32_t type, uint16_t flags,
                    const FixedRect &bounds) {
        Workload &w = queue.workloads[b];
        // The index is read before anything is pushed. A reset Workload already has transform 0,
        // so the first camera gets 1; the arrays below must grow together, because one index
        // addresses them all.
        const uint32_t t = uint32_t(w.viewTransforms.size());
        w.viewTransforms.push_back(view);
        w.projTransforms.push_back(projection);
        // The recorded product agrees with its two parts. A test that later changes only
        // projTransforms leaves this product stale, which shows whether a pass multiplies again or
        // copies.
        w.viewProjTransforms.push_back(multiplyMatrices(view, projection));
        w.viewProjGroupIndices.push_back(0);
        w.transformFlags.push_back(flags);
        FramebufferPair &pair = w.framebufferPairs[0];
        pair.addProjection(t, type);
        // The bounds go to the projection added last, which is the one just made for transform t.
        pair.projections[pair.projectionCount - 1].bounds = bounds;
        return t;
    }
    // The current map over slot b; its records start without a previous Workload.
    FrameMap &build(uint32_t b) {
        // The address of the parameter serves as a list of one slot. Building also replaces what
        // an earlier pairWith() wrote, so the pairing has to come afterwards.
        map.build(queue, &b, 1);
        return map;
    }
    // Slot b's record paired with slot p, with fresh states for its transforms and tiles.
    WorkloadInterpolation &pairWith(uint32_t b, uint32_t p) {
        // Records are found by slot number, not by position in the list of slots the map was built
        // from.
        WorkloadInterpolation &r = map.workloads[b];
        const Workload &w = queue.workloads[b];
        r.hasPrevious = true;
        r.previousWorkload = p;
        // The state lists are sized from the Workload as it is now, so cameras, transforms and
        // tiles must be in place before this call. Fresh states are unmatched, and a test then
        // marks the entries it wants interpolated.
        r.projectionStates.assign(w.viewProjTransforms.size(), TransformState());
        r.worldStates.assign(w.worldTransforms.size(), TransformState());
        r.tileStates.assign(w.rdpTiles.size(), TileState());
        return r;
    }
    // A state matched with transform `index` of the previous Workload, interpolated element-wise.
    static TransformState matchedState(uint32_t index) {
        // The index refers to the previous Workload's own list and need not equal the index of the
        // transform that receives this state.
        TransformState s;
        s.matched = true;
        s.matchedIndex = index;
        s.decomposed = 0;
        s.interpolateTranslation = 1;
        s.interpolateRotation = 1;
        return s;
    }
    // The helper takes the previous weight first, while the context stores the current weight
    // first. The two are easy to swap when a context is written out by hand. An aspect of 1 leaves
    // projections unscaled.
    TransformPassContext context(float weightPrevious, float weightCurrent, float aspect = 1.0f) {
        return {worker(), &queue, &map, &previousMap, weightCurrent, weightPrevious, aspect};
    }
    // at() throws when a pass left its output list empty or short, so a missing result fails the
    // test instead of reading outside the vector.
    const Matrix &output(uint32_t b, TransformOutput which, uint32_t t) {
        return queue.workloads[b].transformOutputs[which].at(t);
    }

    WorkloadQueue queue;
    FrameMap map;
    FrameMap previousMap;
    TransformUploadPass projections;
    TransformUploadPass worlds;
    TransformUploadPass tiles;
};

// ---- Projections ----

TEST_F(InterpolationPassTest, WidescreenNarrowsFlaggedFullWidthCamerasAndEveryFlaggedOrthographicOne) {
    // The flags, type and bounds feed one recorded camera, and corrected tells whether the x
    // column must come out scaled.
    struct Case {
        const char *name;
        uint32_t type;
        uint16_t flags;
        FixedRect bounds;
        bool corrected;
    };
    // A perspective camera needs flag 2048, bounds that reach across the image, and a shape that
    // is not taller than wide. Reaching across includes going past the edges: -8 to 328 is
    // accepted. For the orthographic cases the flag alone decides, so a strip 20 pixels wide is
    // still corrected.
    const Case cases[] = {
        {"perspective over the full width", ProjectionPerspective, 2048, pixels(0, 0, 320, 240), true},
        {"perspective wider than the image", ProjectionPerspective, 2048, pixels(-8, 0, 328, 240), true},
        {"perspective over half the width", ProjectionPerspective, 2048, pixels(0, 0, 160, 240), false},
        {"perspective taller than wide", ProjectionPerspective, 2048, pixels(0, 0, 320, 400), false},
        {"perspective of another viewport origin", ProjectionPerspective, 1024, pixels(0, 0, 320, 240), false},
        {"orthographic over a narrow strip", ProjectionOrthographic, 2048, pixels(100, 0, 120, 240), true},
        {"orthographic not flagged", ProjectionOrthographic, 0, pixels(0, 0, 320, 240), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting the slot for each case leaves exactly one recorded camera, so no earlier case
        // can influence the result.
        frame(0);
        const Matrix view = translated(3.0f, 2.0f, 1.0f);
        const uint32_t t = camera(0, view, perspective(), c.type, c.flags, c.bounds);
        build(0);
        projections.computeProjections(context(0.0f, 1.0f, 4.0f / 3.0f));
        Matrix expected = perspective();
        // With an aspect scale of 4/3 the x column is multiplied by 3/4: 1, 5, 9 and 13 become
        // 0.75, 3.75, 6.75 and 9.75. The other columns must stay as recorded.
        if (c.corrected) {
            for (int r = 0; r < 4; ++r) expected.m[r][0] *= 0.75f;
        }
        expectMatrixNear(output(0, TransformProjections, t), expected);
        // The record has no previous Workload, so the previous output equals the current one,
        // correction included. A correction applied to only one of them would look like motion.
        expectMatrixNear(output(0, TransformPreviousProjections, t), expected);
        expectMatrixNear(output(0, TransformViews, t), view);
        // The product has to be formed from the corrected projection; copying the recorded product
        // would miss the scale.
        expectMatrixNear(output(0, TransformViewProjections, t), multiplyMatrices(view, expected));
    }
}

// The flag and the aspect scale of 4/3 would normally correct this perspective camera. Its
// default, empty bounds are what keeps it unchanged.
TEST_F(InterpolationPassTest, AProjectionWithoutBoundsKeepsItsRecordedMatrices) {
    frame(0);
    const uint32_t t = camera(0, translated(1.0f), perspective(), ProjectionPerspective, 2048, FixedRect());
    build(0);
    projections.computeProjections(context(0.0f, 1.0f, 4.0f / 3.0f));
    const Workload &w = queue.workloads[0];
    // The six output lists have one entry per recorded transform even when nothing is corrected,
    // so an index into the Workload's transforms is also valid in them.
    for (uint32_t k = 0; k < 6; ++k) ASSERT_EQ(w.transformOutputs[k].size(), w.viewTransforms.size());
    // Exact comparison: the recorded matrices must come through unrounded, the product included.
    EXPECT_EQ(output(0, TransformProjections, t), w.projTransforms[t]);
    EXPECT_EQ(output(0, TransformViewProjections, t), w.viewProjTransforms[t]);
}

TEST_F(InterpolationPassTest, MatchedCamerasAreInterpolatedAndTheFreeCameraReplacesItsListUninterpolated) {
    // Previous frame in slot 1: the camera 10 to the left; current frame in slot 0 (transform 0
    // of both is the standing identity).
    frame(1);
    // Both slots are reset and get one camera, so the camera has the same index in both, and t
    // below serves for either slot.
    camera(1, translated(-10.0f), perspective(), ProjectionPerspective, 0, pixels(0, 0, 320, 240));
    frame(0);
    const uint32_t t = camera(0, translated(0.0f), perspective(), ProjectionPerspective, 0, pixels(0, 0, 320, 240));
    // Kept so that the change made for the first part can be undone before the free camera is
    // tested.
    const Matrix previousProjection = queue.workloads[1].projTransforms[t];

    // Matched: previous output at weight 0.5, current at 1.
    build(0);
    pairWith(0, 1).projectionStates[t] = matchedState(t);
    // Only one element moves, from 12 to 100, so half-way is 56. The recorded product of slot 1 is
    // left as it was; the previous view-projection can only be right if it is multiplied from the
    // interpolated parts.
    queue.workloads[1].projTransforms[t].m[2][3] = 100.0f; // the projection moves too
    projections.computeProjections(context(0.5f, 1.0f));
    // From -10 to 0 at weight 0.5 gives -5, while weight 1 gives the current camera itself.
    expectMatrixNear(output(0, TransformPreviousViews, t), translated(-5.0f));
    expectMatrixNear(output(0, TransformViews, t), translated(0.0f));
    EXPECT_NEAR(output(0, TransformPreviousProjections, t).m[2][3], (100.0f + perspective().m[2][3]) / 2.0f, 1e-4f);
    expectMatrixNear(output(0, TransformPreviousViewProjections, t),
                     multiplyMatrices(translated(-5.0f), output(0, TransformPreviousProjections, t)));
    queue.workloads[1].projTransforms[t] = previousProjection;

    // The free camera on perspective list 0: its view and projection, the same in both frames.
    Workload &w = queue.workloads[0];
    // The match made above is still in the record, so any difference between the two frames below
    // would mean that interpolation went on under the free camera.
    w.freeCameraEnabled = 1;
    w.freeCameraProjection = 0;
    w.freeCamera[0] = translated(0.0f, 50.0f);
    // This is the inverse of the view in entry 0. The outputs checked here use entries 0 and 2,
    // the view and the projection.
    w.freeCamera[1] = translated(0.0f, -50.0f);
    w.freeCamera[2] = scaled(2.0f);
    projections.computeProjections(context(0.5f, 1.0f));
    for (TransformOutput k : {TransformViews, TransformPreviousViews}) {
        expectMatrixNear(output(0, k, t), w.freeCamera[0]);
    }
    for (TransformOutput k : {TransformProjections, TransformPreviousProjections}) {
        expectMatrixNear(output(0, k, t), w.freeCamera[2]);
    }
    expectMatrixNear(output(0, TransformViewProjections, t), multiplyMatrices(w.freeCamera[0], w.freeCamera[2]));

    // Another list index: the recorded camera, still not interpolated while the free camera is on.
    w.freeCameraProjection = 1;
    // Interpolation would put the previous view at -5 here, so finding the recorded view in both
    // outputs shows that the match is ignored.
    projections.computeProjections(context(0.5f, 1.0f));
    expectMatrixNear(output(0, TransformViews, t), w.viewTransforms[t]);
    expectMatrixNear(output(0, TransformPreviousViews, t), w.viewTransforms[t]);
}

// Slots 0 and 2 leave a gap on purpose: the uploads must follow the map's list of slots, in its
// order, and not count up from zero.
TEST_F(InterpolationPassTest, TheViewProjectionsOfEveryWorkloadGoToTheirDrawBufferSlot) {
    frame(0);
    camera(0, translated(1.0f), perspective(), ProjectionPerspective, 2048, pixels(0, 0, 320, 240));
    camera(0, translated(2.0f), perspective(), ProjectionOrthographic, 0, pixels(0, 0, 320, 240));
    frame(2);
    camera(2, translated(3.0f), perspective(), ProjectionPerspective, 0, pixels(0, 0, 320, 240));
    const uint32_t slots[] = {0, 2};
    // One build covers both slots; calling build() twice would leave only the second one in the
    // map.
    map.build(queue, slots, 2);
    const TransformPassContext ctx = context(0.0f, 1.0f, 4.0f / 3.0f);
    projections.computeProjections(ctx);
    ASSERT_TRUE(projections.uploadProjections(ctx));
    const std::vector<BufferUpload> &list = projections.uploader->uploads;
    ASSERT_EQ(list.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        Workload &w = queue.workloads[slots[k]];
        // The upload refers to the output vector itself instead of a copy, so that vector must not
        // be resized between the compute step and the end of the upload.
        EXPECT_EQ(list[k].data, w.transformOutputs[TransformViewProjections].data());
        EXPECT_EQ(list[k].begin, 0u);
        // The range counts matrices, the standing transform 0 included, and the stride of 64 is
        // sixteen floats of four bytes.
        EXPECT_EQ(list[k].end, w.viewProjTransforms.size());
        EXPECT_EQ(list[k].stride, 64u);
        EXPECT_EQ(list[k].bufferFlags, RenderBufferFlags::STORAGE);
        EXPECT_TRUE(list[k].formats.empty());
        EXPECT_EQ(list[k].pair, &w.drawBuffers[23]);
        EXPECT_NE(w.drawBuffers[23].buffer, nullptr);
    }
    // The uploads point into the queue's vectors, so they are finished before the fixture is torn
    // down.
    projections.uploader->wait();
}

// ---- World transforms ----

TEST_F(InterpolationPassTest, WorldTransformsAreInterpolatedWhenMatchedAndCopiedOtherwise) {
    frame(1);
    // Assigning whole lists replaces the standing transform too, so indices start at 0 here,
    // unlike in the camera tests.
    queue.workloads[1].worldTransforms = {translated(0.0f), scaled(1.0f)};
    Workload &w = frame(0);
    w.worldTransforms = {translated(10.0f), scaled(2.0f), translated(0.0f, 7.0f)};
    build(0);
    WorkloadInterpolation &r = pairWith(0, 1);
    // Only entry 0 is matched. Entry 1 exists in both Workloads but must still be copied, because
    // an equal index alone is no match.
    r.worldStates[0] = matchedState(0);
    const TransformPassContext ctx = context(0.5f, 1.0f);
    worlds.computeWorldTransforms(ctx);
    ASSERT_EQ(w.currentWorlds.size(), 3u);
    ASSERT_EQ(w.previousWorlds.size(), 3u);
    ASSERT_EQ(w.inverseTransposeWorlds.size(), 3u);
    // Half-way from x 0 to x 10 is 5, while the current weight of 1 gives the new matrix.
    expectMatrixNear(w.previousWorlds[0], translated(5.0f));
    expectMatrixNear(w.currentWorlds[0], translated(10.0f));
    for (uint32_t i = 1; i < 3; ++i) {
        EXPECT_EQ(w.previousWorlds[i], w.worldTransforms[i]);
        EXPECT_EQ(w.currentWorlds[i], w.worldTransforms[i]);
    }
    Matrix half = scaled(0.5f);
    expectMatrixNear(w.inverseTransposeWorlds[1], half);
    // The translation of the inverse ends up in the last column, not the last row.
    Matrix inverseTranslation = Matrix::identity();
    // The inverse of a move by 7 along y has -7 in m[3][1], and transposing takes it to m[1][3].
    inverseTranslation.m[1][3] = -7.0f;
    expectMatrixNear(w.inverseTransposeWorlds[2], inverseTranslation);

    ASSERT_TRUE(worlds.uploadWorldTransforms(ctx));
    const std::vector<BufferUpload> &list = worlds.uploader->uploads;
    ASSERT_EQ(list.size(), 3u);
    // The order of the uploads is checked together with the draw buffer each list goes to, so
    // reordering them in the pass needs a change here as well.
    const std::pair<const void *, uint32_t> expected[3] = {
        {w.currentWorlds.data(), 22}, {w.previousWorlds.data(), 24}, {w.inverseTransposeWorlds.data(), 25}};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(list[k].data, expected[k].first);
        EXPECT_EQ(list[k].end, 3u);
        EXPECT_EQ(list[k].stride, 64u);
        EXPECT_EQ(list[k].bufferFlags, RenderBufferFlags::STORAGE);
        EXPECT_EQ(list[k].pair, &w.drawBuffers[expected[k].second]);
    }
    worlds.uploader->wait();

    // Without a previous Workload nothing is interpolated, however the states read.
    r.hasPrevious = false;
    worlds.computeWorldTransforms(ctx);
    // State 0 is still matched and the weight still 0.5, so 5 would appear here if hasPrevious
    // were not consulted.
    EXPECT_EQ(w.previousWorlds[0], w.worldTransforms[0]);
    EXPECT_EQ(w.currentWorlds[0], w.worldTransforms[0]);
}

// ---- Texture tiles ----

TEST_F(InterpolationPassTest, ValidTilesMoveFromTheirPreviousCornersAndOthersKeepTheirOwn) {
    Workload &w = frame(0);
    // Value initialisation zeroes the fields that the test does not set, so both tiles start out
    // identical.
    RDPTile a{}, b{};
    a.uls = 40.0f, a.ult = 20.0f, a.lrs = 164.0f, a.lrt = 144.0f;
    b = a;
    w.rdpTiles = {a, b};
    build(0);
    // Slot 1 is never filled here: the corners to start from come from the tile state, not from
    // the previous Workload's tiles.
    WorkloadInterpolation &r = pairWith(0, 1);
    r.tileStates[0].valid = true;
    const float previous[4] = {32.0f, 24.0f, 156.0f, 148.0f};
    // Both states receive the same previous corners, but only the first is marked valid, so the
    // flag alone explains why the second tile stays put.
    for (int k = 0; k < 4; ++k) r.tileStates[0].previous[k] = r.tileStates[1].previous[k] = previous[k];
    const TransformPassContext ctx = context(0.0f, 0.5f);
    tiles.computeTileCoordinates(ctx);
    ASSERT_EQ(w.interpolatedRdpTiles.size(), 2u);
    const RDPTile &moved = w.interpolatedRdpTiles[0];
    // With weight 0.5 the corners land midway: 32 and 40 give 36, 24 and 20 give 22, 156 and 164
    // give 160, 148 and 144 give 146.
    EXPECT_FLOAT_EQ(moved.uls, 36.0f);
    EXPECT_FLOAT_EQ(moved.ult, 22.0f);
    EXPECT_FLOAT_EQ(moved.lrs, 160.0f);
    EXPECT_FLOAT_EQ(moved.lrt, 146.0f);
    const RDPTile &kept = w.interpolatedRdpTiles[1];
    EXPECT_EQ(kept.uls, b.uls);
    EXPECT_EQ(kept.lrt, b.lrt);

    ASSERT_TRUE(tiles.uploadTileCoordinates(ctx));
    const std::vector<BufferUpload> &list = tiles.uploader->uploads;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].data, w.interpolatedRdpTiles.data());
    EXPECT_EQ(list[0].end, 2u);
    EXPECT_EQ(list[0].stride, 64u);
    EXPECT_EQ(list[0].pair, &w.drawBuffers[16]);
    tiles.uploader->wait();

    // A Workload without a previous one gets no copy and no upload.
    r.hasPrevious = false;
    // The copies of the first run are removed, so an empty list afterwards proves that this run
    // added none.
    w.interpolatedRdpTiles.clear();
    tiles.computeTileCoordinates(ctx);
    EXPECT_TRUE(w.interpolatedRdpTiles.empty());
    EXPECT_FALSE(tiles.uploadTileCoordinates(ctx));
}

// ---- World space on the GPU ----

class WorldTransformPassTest : public frametest::RasterShadersTest {};

TEST_F(WorldTransformPassTest, VerticesGoToWorldSpaceThroughTheInterpolatedMatrices) {
    // Slot 1: the previous frame, transform 1 at the origin; slot 0: the current one, transform 1
    // 10 along x, with three vertices that also moved 2 along x by themselves (vertex deltas).
    WorkloadQueue queue;
    // Resetting leaves world transform 0 in place, so the matrix pushed next gets index 1 in both
    // slots, the index that worldIndices uses below.
    Workload &before = queue.workloads[1];
    before.reset();
    before.worldTransforms.push_back(translated(0.0f));
    Workload &w = queue.workloads[0];
    w.reset();
    w.worldTransforms.push_back(translated(10.0f));
    const int16_t vertices[3][3] = {{4, 8, 0}, {20, 8, 0}, {4, 30, -6}};
    for (const auto &v : vertices) {
        // The lists are flat: a vertex adds three position values, three velocity values and four
        // colour bytes, plus one world index. They must stay in step, because a vertex is found in
        // them by its number.
        w.positions.insert(w.positions.end(), v, v + 3);
        w.velocities.insert(w.velocities.end(), {2, 0, 0});
        w.colors.insert(w.colors.end(), {0, 127, 0, 255}); // the normal (0, 1, 0), then alpha
        w.worldIndices.push_back(1);
    }
    // The draw data goes up first, as a flush sends it: the world pass below writes the same
    // buffer pair (the world transforms' slot), so the two uploads must not share a command list.
    BufferUploader drawData(device()), transforms(device());
    ASSERT_TRUE(uploadDrawData(worker(), w, drawData, transforms));
    {
        BufferUploader *flushed[] = {&drawData, &transforms};
        RenderCommandList *list = worker()->commandList();
        list->begin();
        // The barriers before and after enclose the copies, and each stage is recorded for both
        // uploaders before the next stage starts. The uploaders then finish their own work before
        // the list is executed.
        for (BufferUploader *u : flushed) u->commandListBeforeBarriers(worker());
        for (BufferUploader *u : flushed) u->commandListCopyResources(worker());
        for (BufferUploader *u : flushed) u->commandListAfterBarriers(worker());
        list->end();
        for (BufferUploader *u : flushed) u->wait();
        worker()->execute();
        // The worker is waited for here, so the draw data is in the buffers before the world pass
        // uploads to the same pair.
        worker()->wait();
    }

    FrameMap map, previousMap;
    const uint32_t slot = 0;
    map.build(queue, &slot, 1);
    WorkloadInterpolation &record = map.workloads[0];
    record.hasPrevious = true;
    record.previousWorkload = 1;
    // Sizing the states from the Workload leaves transform 0 unmatched, and only transform 1 is
    // set up below.
    record.worldStates.assign(w.worldTransforms.size(), TransformState());
    TransformState &state = record.worldStates[1];
    state.matched = true;
    state.matchedIndex = 1;
    state.decomposed = 0;
    state.interpolateTranslation = 1;
    TransformUploadPass worlds;
    worlds.setup(worker());
    // Written out by hand, the current weight comes first: 0.5 places the current matrix at x 5,
    // and 0 places the previous one at x 0.
    const TransformPassContext ctx = {worker(), &queue, &map, &previousMap, 0.5f, 0.0f, 1.0f};
    worlds.computeWorldTransforms(ctx);
    ASSERT_TRUE(worlds.uploadWorldTransforms(ctx));

    WorldTransformPass pass(device());
    // The output state records how far the world-space buffers are filled. Clearing it makes
    // setup() start at vertex 0 and take all three vertices.
    w.clearOutputState2();
    pass.setup(w, 0.5f, 0.0f);
    EXPECT_EQ(pass.constants.vertexStart, 0u);
    ASSERT_EQ(pass.constants.vertexCount, 3u);
    // Outputs 3, 4 and 5 are positions, normals and velocities, as read back below. Their state
    // counts bytes: three vertices of four floats make 48.
    for (uint32_t k = 3; k < 6; ++k) EXPECT_EQ(w.outputBuffers[k].state, 3u * 16) << "output " << k;

    std::unique_ptr<RenderBuffer> readbacks[3];
    for (auto &readback : readbacks) readback = readbackBuffer(3 * 16);
    RenderCommandList *list = worker()->commandList();
    list->begin();
    BufferUploader *uploaders[] = {worlds.uploader.get()};
    for (BufferUploader *u : uploaders) u->commandListBeforeBarriers(worker());
    for (BufferUploader *u : uploaders) u->commandListCopyResources(worker());
    for (BufferUploader *u : uploaders) u->commandListAfterBarriers(worker());
    // The pass reads the matrices uploaded in this same list, so it is recorded after the
    // uploaders' closing barriers.
    pass.record(worker(), *shaders_->library);
    RenderBufferBarrier toCopy[3];
    for (uint32_t k = 0; k < 3; ++k) toCopy[k] = {w.outputBuffers[3 + k].buffer.get(), RenderBufferAccessBits::READ};
    // The outputs were just written by the pass; without this barrier the copies could read them
    // before the writes are visible.
    list->barriers(RenderBarrierStages::COPY, toCopy, 3, nullptr, 0);
    for (uint32_t k = 0; k < 3; ++k) {
        list->copyBufferRegion({readbacks[k].get(), 0}, {w.outputBuffers[3 + k].buffer.get(), 0}, 3 * 16);
    }
    list->end();
    for (BufferUploader *u : uploaders) u->wait();
    worker()->execute();
    worker()->wait();

    const std::vector<float> positions = readBack<float>(readbacks[0].get(), 12);
    const std::vector<float> normals = readBack<float>(readbacks[1].get(), 12);
    const std::vector<float> velocities = readBack<float>(readbacks[2].get(), 12);
    // Vertex 0 has x 4. In the current output it is 4 - 1 + 5 = 8, and in the previous one 4 - 2 +
    // 0 = 2, so its velocity is 6. The two other vertices differ in position but move by the same
    // amount.
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Half-way: the vertex at weight 0.5 of its own motion (1 back), moved 5 of the 10.
        EXPECT_FLOAT_EQ(positions[4 * i + 0], float(vertices[i][0]) - 1.0f + 5.0f);
        EXPECT_FLOAT_EQ(positions[4 * i + 1], float(vertices[i][1]));
        EXPECT_FLOAT_EQ(positions[4 * i + 2], float(vertices[i][2]));
        EXPECT_FLOAT_EQ(positions[4 * i + 3], 1.0f);
        // A translation leaves normals alone.
        EXPECT_NEAR(normals[4 * i + 0], 0.0f, 1e-6f);
        EXPECT_NEAR(normals[4 * i + 1], 1.0f, 1e-6f);
        EXPECT_NEAR(normals[4 * i + 2], 0.0f, 1e-6f);
        // Since the previous output frame (weight 0: the old matrix, the vertex 2 back): 5 + 1.
        EXPECT_FLOAT_EQ(velocities[4 * i + 0], 6.0f);
        EXPECT_FLOAT_EQ(velocities[4 * i + 1], 0.0f);
        EXPECT_FLOAT_EQ(velocities[4 * i + 3], 0.0f);
    }

    // Nothing new: nothing to record.
    pass.setup(w, 1.0f, 0.5f);
    // The state already covers the three vertices, so new weights alone do not queue them again,
    // and the filled size stays at 48 bytes.
    EXPECT_EQ(pass.constants.vertexCount, 0u);
    EXPECT_EQ(w.outputBuffers[3].state, 3u * 16);
}

} // namespace gpu_interpolation_test
} // namespace
