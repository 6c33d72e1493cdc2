// The workload queue: the configuration snapshot, the pacing of generated frames and frame maps
// on the CPU; then on lavapipe (validation on) the ring and its threads, driven by the test as
// producer and present side, and the processing of frames recorded by the renderer rig's State
// into the shared render targets.
#include <gtest/gtest.h>

#include <time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include "renderer/display/extended_commands.h"
#include "renderer/frame/buffer_uploader.h"
#include "renderer/frame/frame_map.h"
#include "renderer/frame/workload_queue.h"
#include "tests/renderer/frame/queue_fixture.h"
#include "tests/renderer/support/frame_builder.h"
#include "tests/renderer/support/pixel_reference.h"

namespace {
namespace gpu_workload_queue_test {

using namespace Vexel;
using namespace std::chrono_literals;
using frametest::kBound;
using rendertest::Frame;
using namespace rendertest::frames;
using AspectRatio = UserConfiguration::AspectRatio;
using Resolution = UserConfiguration::Resolution;
using RefreshRate = UserConfiguration::RefreshRate;

// The images must not overlap: 320 x 240 pixels of two bytes take 0x25800 bytes, which fits in the
// 0x40000 between the first addresses. The 640 x 480 image is larger and stands last.
constexpr uint32_t kColor = 0x100000, kDepth = 0x140000, kOther = 0x180000, kLarge = 0x200000;

// ---- The configuration snapshot ----

TEST(WorkloadConfiguration, TheUserSettingsGiveAspectScaleAndRateOnTheWindow) {
    using Set = void (*)(UserConfiguration &);
    // A case starts from default settings at the original resolution and applies its own change
    // through set. The remaining fields are the window, the display rate and the expected results.
    struct Case {
        const char *what;
        Set set; // over the original resolution
        uint32_t width, height, display;
        float target, scaleX, scaleY, extended;
        uint32_t rate;
    };
    // The window is wider than the game by 16/9 over 4/3, which is 4/3 again, so the expanded
    // horizontal scale is 1.333 while the vertical one stays 1.
    const float wide = 1280.0f / 720.0f, game = 4.0f / 3.0f;
    const Set expand = [](UserConfiguration &u) {
        u.aspectRatio = AspectRatio::Expand;
        u.extAspectRatio = AspectRatio::Expand;
    };
    // The integer scale comes from the window's height over 240 lines, rounded up: 720 gives
    // exactly 3, and 721 already gives 4. Without a window it stays 1.
    const Set windowScale = [](UserConfiguration &u) { u.resolution = Resolution::WindowIntegerScale; };
    // The requested rate is capped by the display: 144 on a 60 Hz display gives 60. A display rate
    // of 0 means unknown, and then the request stands.
    const Set manual144 = [](UserConfiguration &u) {
        u.refreshRate = RefreshRate::Manual;
        u.refreshRateTarget = 144;
    };
    // The horizontal scale is the vertical one times the target aspect over the game's. Without a
    // swap chain size, expanding falls back to the game's own aspect instead of dividing by a
    // height of zero.
    const Case cases[] = {
        {"original", [](UserConfiguration &) {}, 1280, 720, 60, game, 1.0f, 1.0f, 0.0f, 0},
        {"expand on 1280 x 720", expand, 1280, 720, 60, wide, wide / game, 1.0f, 1.0f, 0},
        {"expand without a swap chain size", expand, 0, 0, 0, game, 1.0f, 1.0f, 1.0f, 0},
        {"manual extended aspect halfway",
         [](UserConfiguration &u) {
             // A target of 2 over the game's 4/3 gives a horizontal scale of 1.5. The extended
             // target 5/3 lies 1/3 above the game's aspect while the main target lies 2/3 above
             // it, hence the percentage of 0.5.
             u.aspectRatio = AspectRatio::Manual;
             u.aspectTarget = 2.0;
             u.extAspectRatio = AspectRatio::Manual;
             u.extAspectTarget = 5.0 / 3.0;
         },
         1280, 720, 60, 2.0f, 1.5f, 1.0f, 0.5f, 0},
        {"window integer scale at 720 lines", windowScale, 1280, 720, 60, game, 3.0f, 3.0f, 0.0f, 0},
        {"window integer scale at 721 lines", windowScale, 1280, 721, 60, game, 4.0f, 4.0f, 0.0f, 0},
        {"window integer scale without a swap chain", windowScale, 0, 0, 60, game, 1.0f, 1.0f, 0.0f, 0},
        {"manual resolution",
         [](UserConfiguration &u) {
             u.resolution = Resolution::Manual;
             u.resolutionMultiplier = 2.5;
         },
         1280, 720, 60, game, 2.5f, 2.5f, 0.0f, 0},
        {"manual 144 Hz on a 60 Hz display", manual144, 1280, 720, 60, game, 1.0f, 1.0f, 0.0f, 60},
        {"manual 144 Hz on an unknown display", manual144, 1280, 720, 0, game, 1.0f, 1.0f, 0.0f, 144},
        {"the display's rate", [](UserConfiguration &u) { u.refreshRate = RefreshRate::Display; }, 1280, 720, 75, game,
         1.0f, 1.0f, 0.0f, 75},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UserConfiguration user;
        // Set before the case's own change, so that a scale other than 1 can only come from that
        // change.
        user.resolution = Resolution::Original;
        c.set(user);
        WorkloadConfiguration config;
        computeWorkloadConfiguration(user, c.width, c.height, c.display, config);
        EXPECT_FLOAT_EQ(config.gameAspectRatio, game);
        EXPECT_FLOAT_EQ(config.targetAspectRatio, c.target);
        // This ratio follows the aspect alone: the window integer scale and the manual resolution
        // leave it at 1.
        EXPECT_FLOAT_EQ(config.aspectRatioScale, c.target / game);
        EXPECT_FLOAT_EQ(config.resolutionScale[0], c.scaleX);
        EXPECT_FLOAT_EQ(config.resolutionScale[1], c.scaleY);
        EXPECT_FLOAT_EQ(config.extendedAspectPercentage, c.extended);
        EXPECT_EQ(config.targetRate, c.rate);
    }
}

// ---- Pacing of generated frames ----

struct Pass {
    // Both weights run from the previous Workload's transforms at 0 to the new ones at 1; previous
    // is where the frame shown before stood.
    float previous, current;
};

// The frame count and the weights of every frame of one Workload.
std::vector<Pass> passes(InterpolationPacer &pacer, bool interpolate, uint32_t source, uint32_t target) {
    // The count already allows for a frame given up on request. nextWeights() moves the pacer on,
    // so it is called exactly once per frame and in order; without interpolation it is not called
    // and the single frame keeps the weights 0 and 1.
    const int64_t n = pacer.beginWorkload(interpolate, source, target);
    std::vector<Pass> result;
    for (int64_t i = 0; i < n; ++i) {
        Pass pass = {0.0f, 1.0f};
        if (interpolate) pacer.nextWeights(source, target, pass.previous, pass.current);
        result.push_back(pass);
    }
    return result;
}

void expectPasses(const std::vector<Pass> &got, const std::vector<Pass> &expected) {
    // The assertion ends only this helper, which is enough to keep the loop from indexing past the
    // shorter list.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(got[i].previous, expected[i].previous);
        EXPECT_FLOAT_EQ(got[i].current, expected[i].current);
    }
}

// The rounds share one pacer, since what matters is the state carried from Workload to Workload:
// equal rates continue the sequence and changed rates begin a new one.
TEST(InterpolationPacer, FramesPerWorkloadFollowTheRatesAndRestartWhenTheyChange) {
    InterpolationPacer pacer;
    // 30 Hz shown at 60 Hz: two frames per Workload, halfway and at the new transforms.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        expectPasses(passes(pacer, true, 30, 60), {{0.0f, 0.5f}, {0.5f, 1.0f}});
    }
    // 20 Hz: both accumulators start over; three frames.
    expectPasses(passes(pacer, true, 20, 60), {{0.0f, 1.0f / 3.0f}, {1.0f / 3.0f, 2.0f / 3.0f}, {2.0f / 3.0f, 1.0f}});
    // Three frames at a source rate of 20 make 60, the target rate of one Workload, so the two
    // counters are level and nothing is carried over.
    EXPECT_EQ(pacer.accumulated, 60);
    EXPECT_EQ(pacer.consumed, 60);
    // 24 Hz at 60 Hz: the frames alternate between two and three.
    std::vector<size_t> counts;
    // 60 over 24 is 2.5 frames per Workload. The half is carried along, so the running totals are
    // 2, 5, 7 and 10 frames.
    for (int round = 0; round < 4; ++round) counts.push_back(passes(pacer, true, 24, 60).size());
    EXPECT_EQ(counts, (std::vector<size_t>{2, 3, 2, 3}));
    // Not interpolating: one frame, and the next interpolated Workload starts over.
    expectPasses(passes(pacer, false, 30, 30), {{0.0f, 1.0f}});
    // Clearing the counters keeps a remainder from before the pause out of the next interpolated
    // run.
    EXPECT_EQ(pacer.accumulated, 0);
    expectPasses(passes(pacer, true, 30, 60), {{0.0f, 0.5f}, {0.5f, 1.0f}});
}

TEST(InterpolationPacer, AWorkloadAfterAWaitGivesUpAFrameAndLateFramesAreSkipped) {
    InterpolationPacer pacer;
    // A first Workload at the same rates, so that the request below meets a pacer already running
    // and not one that starts over.
    passes(pacer, true, 20, 60);
    pacer.skipNext = true;
    // Three frames are due; the first is given up.
    expectPasses(passes(pacer, true, 20, 60), {{1.0f / 3.0f, 2.0f / 3.0f}, {2.0f / 3.0f, 1.0f}});
    // Giving up a frame uses up the request, so it costs one frame and not one per Workload.
    EXPECT_FALSE(pacer.skipNext);
    // One frame due: nothing to give up, the request stays.
    InterpolationPacer single;
    // 60 over 50 is 1.2 frames, so the first two Workloads get one frame each. Giving that one up
    // would leave the Workload with no frame at all.
    passes(single, true, 50, 60);
    single.skipNext = true;
    EXPECT_EQ(passes(single, true, 50, 60).size(), 1u);
    EXPECT_TRUE(single.skipNext);

    // Frame 2 of 3 with 30,000 us remaining (10,000 per frame).
    EXPECT_FALSE(InterpolationPacer::isLate(2, 20000, 10000, 5000, 30000));
    // Late by its own time slot: 20,001 us is past the 2 x 10,000 us at which frame 2 is due. The
    // call above sits exactly on that limit and still counts as in time.
    EXPECT_TRUE(InterpolationPacer::isLate(2, 20001, 10000, 0, 30000));
    // Frame 1 is within its 10,000 us, but 9,000 us spent plus 21,001 us still to come make 30,001
    // us, one more than what remains.
    EXPECT_TRUE(InterpolationPacer::isLate(1, 9000, 10000, 21001, 30000));
}

// ---- Frame maps ----

Matrix translated(float x) {
    // Only the x translation is needed here; like the views in the Workloads it goes into the last
    // row.
    Matrix m = Matrix::identity();
    m.m[3][0] = x;
    return m;
}

// The queue is never started, so the tests write its slots directly and without locks. Pairs and
// projections are added first, then build() groups them; refs are compared by slot, pair and
// projection index.
class FrameMapTest : public testing::Test {
protected:
    // A projection of a new transform into pair p of slot b (pairs made as needed).
    FramebufferPair &pair(uint32_t b, uint32_t p) {
        Workload &w = queue.workloads[b];
        // Growing the list can move the pairs, which makes earlier references invalid. The other
        // helpers therefore ask for the pair again and hand out indices instead of references.
        if (w.framebufferPairs.size() <= p) w.framebufferPairs.resize(p + 1);
        // The count is kept apart from the vector's size and only ever raised, so asking for an
        // earlier pair again does not drop later ones.
        w.framebufferPairCount = std::max(w.framebufferPairCount, p + 1);
        return w.framebufferPairs[p];
    }
    // Only views and projections are recorded, since camera comparison is all these tests look at.
    // The transform index is taken before the pushes, so it names the entry about to be added.
    ProjectionRef add(uint32_t b, uint32_t p, uint32_t type, const Matrix &view, const Matrix &projection) {
        Workload &w = queue.workloads[b];
        FramebufferPair &target = pair(b, p);
        const uint32_t transform = uint32_t(w.viewTransforms.size());
        w.viewTransforms.push_back(view);
        w.projTransforms.push_back(projection);
        return {b, p, target.addProjection(transform, type)};
    }
    // Size and width are the same for every caller, so pairs can differ only in their addresses
    // and in whether depth is used.
    void images(uint32_t b, uint32_t p, uint32_t color, uint32_t depth, bool usesDepth) {
        FramebufferPair &images = pair(b, p);
        images.colorAddress = color;
        images.colorSiz = 2;
        images.colorWidth = 320;
        images.depthAddress = depth;
        images.usesDepthUpdate = usesDepth ? 1 : 0;
    }
    void build(std::vector<uint32_t> slots) { map.build(queue, slots.data(), uint32_t(slots.size())); }

    WorkloadQueue queue;
    FrameMap map;
};

TEST_F(FrameMapTest, ProjectionsOfOneCameraShareAList) {
    const Matrix view = translated(5.0f), projection = Matrix::identity();
    Matrix nearlyView = view;
    // The two offsets lie on either side of the tolerance: 0.9e-6 in a single element still counts
    // as the same camera, 2e-6 does not.
    nearlyView.m[2][1] += 0.9e-6f;
    Matrix otherProjection = projection;
    otherProjection.m[0][0] += 2e-6f;
    // The five pairs start with the same images; pairs 3 and 4 are then changed, one in its colour
    // image and one in its depth image.
    for (uint32_t p = 0; p < 5; ++p) images(0, p, kColor, kDepth, true);
    const ProjectionRef first = add(0, 0, ProjectionPerspective, view, projection);
    const ProjectionRef nearly = add(0, 1, ProjectionPerspective, nearlyView, projection);
    const ProjectionRef apart = add(0, 2, ProjectionPerspective, view, otherProjection);
    images(0, 3, kOther, kDepth, true);
    const ProjectionRef otherImage = add(0, 3, ProjectionPerspective, view, projection);
    // Another depth image only counts while both pairs use depth.
    images(0, 4, kColor, kOther, false);
    // Pair 4 names another depth image but does not use it, so its projection still joins the list
    // of the first.
    const ProjectionRef noDepth = add(0, 4, ProjectionPerspective, view, projection);
    // The matrices equal those of the first perspective projection, so only the type can keep this
    // one out of that list. The rectangle projection added next must appear in neither kind of
    // list.
    const ProjectionRef flat = add(0, 0, ProjectionOrthographic, view, projection);
    add(0, 0, ProjectionRectangle, view, projection);
    build({0});

    using List = std::vector<ProjectionRef>;
    // Lists appear in the order of their first projection, and so do the projections within a
    // list. The free camera picks a list by its index, so this order matters beyond the test.
    EXPECT_EQ(map.perspectiveLists, (std::vector<List>{{first, nearly, noDepth}, {apart}, {otherImage}}));
    EXPECT_EQ(map.orthographicLists, (std::vector<List>{{flat}}));
    EXPECT_EQ(map.workloadIndices, std::vector<uint32_t>{0});
    EXPECT_FALSE(map.matched);
    // The direct comparison has to agree with the grouping above.
    EXPECT_TRUE(sameCamera(queue, first, nearly));
    EXPECT_FALSE(sameCamera(queue, first, apart));
}

// Slot 1 is used and slot 0 left empty, so that the last build can switch to a Workload without a
// free camera.
TEST_F(FrameMapTest, SceneLightsGoToPerspectiveProjectionsOnceAndTheFreeCameraIsSeen) {
    images(1, 0, kColor, kDepth, true);
    const ProjectionRef perspective = add(1, 0, ProjectionPerspective, Matrix::identity(), Matrix::identity());
    const ProjectionRef flat = add(1, 0, ProjectionOrthographic, Matrix::identity(), Matrix::identity());
    Workload &w = queue.workloads[1];
    w.sceneLights.resize(2);
    // The projection is looked up again on each call, so the count read is the one in the Workload
    // after the latest build.
    auto lightCount = [&](const ProjectionRef &ref) { return w.framebufferPairs[0].projections[ref.projectionIndex].lightCount; };
    build({1});
    EXPECT_EQ(lightCount(perspective), 2u);
    // Scene lights are for perspective projections; the orthographic one in the same pair gets
    // none.
    EXPECT_EQ(lightCount(flat), 0u);
    EXPECT_FALSE(map.hasFreeCamera(queue));
    // Processed again while paused: it has them already.
    w.paused = 1;
    w.freeCameraEnabled = 1;
    build({1});
    // Still 2 and not 4: building a map for a paused Workload must not add the lights a second
    // time.
    EXPECT_EQ(lightCount(perspective), 2u);
    EXPECT_TRUE(map.hasFreeCamera(queue));
    build({0});
    // Slot 1 still has its free camera enabled, so the answer depends only on the slots in the
    // current map.
    EXPECT_FALSE(map.hasFreeCamera(queue));
}

// ---- The ring and its threads ----

int64_t threadCpuMicroseconds() {
    // This clock counts the processor time of the calling thread alone. A blocked thread adds
    // almost nothing to it while a spinning one adds its full running time, so both readings must
    // be taken on the thread being measured.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Until the condition holds (bounded); polls.
template <typename F>
bool eventually(F &&condition) {
    // The steady clock keeps the bound independent of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
        // The condition is tested before the deadline, so one that already holds succeeds at once.
        // On a timeout the result is false and the caller reports the failure.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class WorkloadQueueTest : public frametest::QueueTest {
protected:
    // Fills the producer's slot and publishes it; the present id is the Workload's id.
    void publish(uint64_t id, const std::function<void(Workload &)> &fill = {}) {
        // The write index is read without the ring's mutex, which works because a test publishes
        // from one thread at a time.
        Workload &w = queue().workloads[queue().writeIndex];
        // begin() comes before the ids and the caller's fill, so that neither is lost to the slot
        // being prepared for a new frame.
        w.begin(id);
        w.workloadId = id;
        w.presentId = id;
        // Without a fill the function object is empty and the Workload is published with no
        // framebuffer pairs of its own.
        if (fill) fill(w);
        // Publishing comes last: from here on the workload thread may read the slot, so w must not
        // be written any more.
        queue().advanceToNextWorkload();
    }
    // A pair that drew over the whole image and nothing else.
    static void drawnPair(Workload &w, uint32_t address) {
        // The drawn area is set by hand because nothing is recorded. It is in quarter pixels,
        // hence the factor of 4.
        w.addFramebufferPair(address, 0, 2, 320, 0);
        w.framebufferPairs[w.framebufferPairCount - 1].colorDrawn = FixedRect(0, 0, 320 * 4, 240 * 4);
    }
    // The member is passed as a pointer so that one helper can read any ring index under the mutex
    // that guards it.
    int32_t ringIndex(int32_t WorkloadQueue::*index) {
        std::lock_guard<std::mutex> lock(queue().ringMutex);
        return queue().*index;
    }
    // Seeing the waiter count under its own mutex tells a test that a thread has really gone to
    // wait, which a fixed sleep could not prove.
    uint32_t waiting(std::mutex WorkloadQueue::*mutex, uint32_t WorkloadQueue::*count) {
        std::lock_guard<std::mutex> lock(queue().*mutex);
        return queue().*count;
    }
    // Returns a copy, so the caller can look at it after the lock is gone while the queue's
    // threads go on.
    InterpolationSlot currentSlot() {
        std::lock_guard<std::mutex> lock(shared().interpolationMutex);
        return shared().interpolationSlots[shared().interpolationSlotIndex];
    }
};

TEST_F(WorkloadQueueTest, PublishedWorkloadsAreProcessedInOrder) {
    startRig(true);
    std::vector<uint64_t> seen;
    for (uint64_t id = 1; id <= 10; ++id) {
        publish(id);
        // Sampled while the workload thread runs, so the values vary from run to run; only their
        // order can be checked.
        seen.push_back(lastProcessedId());
    }
    ASSERT_TRUE(waitProcessed(10));
    EXPECT_EQ(present.recorded(), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
    EXPECT_EQ(lastProcessedId(), 10u);
    // The ring has four slots and indices wrap with & 3: after ten Workloads the next write goes
    // to slot 2 and the last one done is slot 1.
    EXPECT_EQ(ringIndex(&WorkloadQueue::writeIndex), 10 & 3);
    EXPECT_EQ(ringIndex(&WorkloadQueue::doneIndex), 9 & 3);
}

// Closing the present side stops the first Workload from being finished, so slot 0 stays taken and
// the producer has to block in its third publish.
TEST_F(WorkloadQueueTest, AProducerAheadOfASlowConsumerWaitsWithoutSpinning) {
    startRig(true);
    present.close();
    std::atomic<bool> opened{false};
    std::atomic<bool> returned{false};
    // A plain integer is enough: the producer writes it and the test reads it only after the join.
    int64_t waitCpu = 0;
    std::thread producer([&] {
        publish(1);
        publish(2);
        const int64_t before = threadCpuMicroseconds();
        publish(3); // the ring is full until slot 0 is done
        waitCpu = threadCpuMicroseconds() - before;
        returned = true;
        // Checked on the producer's own thread as it comes out of publish(3): returning before the
        // present side was opened would mean that the ring let it overrun.
        EXPECT_TRUE(opened.load());
    });
    // The two waits follow each other: first the workload thread is held at the present side, then
    // the producer is registered as the ring's waiter. Only then does the time that follows
    // measure waiting.
    ASSERT_TRUE(present.waitForWaits(1));
    ASSERT_TRUE(eventually([&] { return waiting(&WorkloadQueue::ringMutex, &WorkloadQueue::ringWaiters) == 1; }));
    // Time for a spinning producer to show.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(returned.load());
    // Set before open(), since the producer may be released at once and would otherwise still read
    // false.
    opened = true;
    present.open();
    EXPECT_TRUE(eventually([&] { return returned.load(); }));
    producer.join();
    // 20 ms of processor time against a wait of at least 300 ms, which leaves room for the work of
    // publishing itself but not for polling in a loop.
    EXPECT_LT(waitCpu, 20000);
    ASSERT_TRUE(waitProcessed(3));
    EXPECT_EQ(present.recorded(), (std::vector<uint64_t>{1, 2, 3}));
}

TEST_F(WorkloadQueueTest, StoppingLetsEveryWaiterGoAndJoinsBothThreads) {
    startRig(true);
    present.close();
    // The pointer is taken now because the stop below resets the rig's queue, and the waiter
    // should not look it up through the rig at that moment.
    WorkloadQueue *q = &queue();
    auto producer = std::async(std::launch::async, [&] {
        publish(1);
        publish(2);
        publish(3);
    });
    // Id 100 is never published, so only the stop can release this thread.
    auto waiter = std::async(std::launch::async, [q] { q->waitForWorkloadId(100); });
    // Both are waiting when the queue stops.
    ASSERT_TRUE(present.waitForWaits(1));
    ASSERT_TRUE(eventually([&] { return waiting(&WorkloadQueue::ringMutex, &WorkloadQueue::ringWaiters) == 1; }));
    ASSERT_TRUE(eventually([&] { return waiting(&WorkloadQueue::idMutex, &WorkloadQueue::idWaiters) == 1; }));
    // The reset runs as a task of its own so that the test thread can put a time limit on it.
    auto stop = std::async(std::launch::async, [&] { rig->queue.reset(); });
    EXPECT_EQ(stop.wait_for(kBound), std::future_status::ready);
    // Both waiters must return even though neither got what it waited for: the ring was still full
    // and id 100 was never reached.
    EXPECT_EQ(producer.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(waiter.wait_for(kBound), std::future_status::ready);
}

TEST_F(WorkloadQueueTest, RebuildingTargetsWaitsUntilTheGeneratedFramesWereShown) {
    startRig();
    {
        std::lock_guard<std::mutex> lock(shared().cacheMutex);
        // A colour target and a tile copy are put into the caches by hand, so that their
        // disappearance later shows the rebuild.
        shared().renderTargetManager.get({kColor, 320, 2, RenderTarget::UsageColor});
        shared().framebufferManager.tileCopies[7].id = 7;
    }
    {
        std::lock_guard<std::mutex> lock(shared().interpolationMutex);
        // The slot is left as if a generated frame still had to be shown. That is what the
        // workload thread has to wait for before it may drop targets.
        shared().interpolationSlots[shared().interpolationSlotIndex] = {0, 1, 2, false};
    }
    // The change itself is empty, but it marks the configuration as changed, so its flags can be
    // checked along with the rebuild.
    setUserConfig([](UserConfiguration &) {});
    {
        std::lock_guard<std::mutex> lock(shared().mutex);
        shared().rebuildTargets = true;
    }
    publish(1);
    // Nothing signals that the thread stays blocked, so the test gives it 100 ms and then checks
    // that neither the id nor the target has changed.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(lastProcessedId(), 0u);
    EXPECT_NE(sharedTarget(kColor, 320, 2, RenderTarget::UsageColor), nullptr);

    // The present side shows the frame; on its way it takes the shared mutex, which the waiting
    // workload thread must not hold.
    std::unique_lock<std::mutex> sharedLock(shared().mutex, std::defer_lock);
    // Polling with try_lock keeps the test bounded: if the waiting thread held the shared mutex, a
    // plain lock here would block for good instead of failing.
    ASSERT_TRUE(eventually([&] { return sharedLock.try_lock(); }));
    {
        std::lock_guard<std::mutex> lock(shared().interpolationMutex);
        // The value changes under the mutex of the condition and the notification follows, so the
        // waiting thread cannot check the old value and then miss the wake-up.
        shared().interpolationSlots[shared().interpolationSlotIndex].presented = 1;
        shared().interpolationCondition.notify_all();
    }
    // Released before waiting for the Workload, because the rebuild flags live under this mutex
    // and the workload thread has to reach them to finish.
    sharedLock.unlock();
    ASSERT_TRUE(waitProcessed(1));
    EXPECT_EQ(sharedTarget(kColor, 320, 2, RenderTarget::UsageColor), nullptr);
    {
        std::lock_guard<std::mutex> lock(shared().cacheMutex);
        EXPECT_TRUE(shared().framebufferManager.tileCopies.empty());
    }
    std::lock_guard<std::mutex> lock(shared().mutex);
    // The request is cleared and the configuration counts as applied, so the next Workload does
    // not rebuild again.
    EXPECT_FALSE(shared().rebuildTargets);
    EXPECT_TRUE(shared().userConfigApplied);
    EXPECT_FALSE(shared().userConfigChanged);
}

TEST_F(WorkloadQueueTest, AFasterDisplayGetsInterpolatedFramesOfThePresentedImage) {
    // The clock stands still: no frame is ever late.
    startRig(true, [] { return int64_t(1000); });
    present.onWait = [this] {
        // The present thread has shown everything generated so far.
        std::lock_guard<std::mutex> lock(shared().interpolationMutex);
        InterpolationSlot &slot = shared().interpolationSlots[shared().interpolationSlotIndex];
        // Counting the whole total as shown covers frames still to come, so the workload thread is
        // not held up waiting for a display that does not exist here.
        slot.presented = slot.total;
        shared().interpolationCondition.notify_all();
    };
    setUserConfig([](UserConfiguration &u) {
        u.resolution = Resolution::Original;
        u.refreshRate = RefreshRate::Manual;
        u.refreshRateTarget = 60;
    });
    {
        std::lock_guard<std::mutex> lock(shared().cacheMutex);
        // Only images known as presented get generated frames. This marks kColor as one, while
        // kOther is left unknown for the last case.
        shared().framebufferManager.setupFramebuffer(kColor, 2, 320, 240).presented = true;
    }
    struct Case {
        const char *what;
        uint32_t gameRate;
        uint32_t image;
        uint32_t total, generated;
        float previous, current; // of the last frame
    };
    // The total is 60 over the game's rate, and generated is one less. The last frame always
    // reaches weight 1, coming from (total - 1) / total: 1/2 at 30 Hz and 2/3 at 20 Hz. Repeating
    // 30 Hz shows that a steady rate keeps its count.
    const Case cases[] = {
        {"30 Hz", 30, kColor, 2, 1, 0.5f, 1.0f},
        {"30 Hz again", 30, kColor, 2, 1, 0.5f, 1.0f},
        {"20 Hz", 20, kColor, 3, 2, 2.0f / 3.0f, 1.0f},
        {"60 Hz", 60, kColor, 1, 0, 0.0f, 1.0f},
        {"not the presented image", 30, kOther, 1, 0, 0.0f, 1.0f},
    };
    uint64_t id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Ids keep rising across the cases because waiting goes by id; starting again at 1 would
        // be satisfied by an earlier case.
        publish(++id, [&](Workload &w) {
            drawnPair(w, c.image);
            w.gameFrameRate = c.gameRate;
        });
        ASSERT_TRUE(waitProcessed(id));
        const InterpolationSlot slot = currentSlot();
        EXPECT_EQ(slot.total, c.total);
        EXPECT_EQ(slot.generated, c.generated);
        // The constants keep what was written for the latest frame, so after processing they hold
        // the weights of the last one.
        EXPECT_FLOAT_EQ(queue().rendererDescriptorSets->processConstants.previousWeight, c.previous);
        EXPECT_FLOAT_EQ(queue().rendererDescriptorSets->processConstants.currentWeight, c.current);
    }
    std::lock_guard<std::mutex> lock(shared().targetsMutex);
    // The 20 Hz case needs the most generated frames, two. The other cases use the same targets
    // again, so no more than two are made.
    EXPECT_EQ(shared().interpolationTargets.size(), 2u);
}

TEST_F(WorkloadQueueTest, APausedWorkloadIsProcessedAgainFromItsSlot) {
    startRig();
    publish(1, [](Workload &w) { drawnPair(w, kColor); });
    ASSERT_TRUE(waitProcessed(1));
    // Remembered to tell a repeat, which stays on this map, from a new Workload, which moves to
    // the other one.
    const int32_t frameMap = queue().currentFrameMapIndex;
    ASSERT_EQ(ringIndex(&WorkloadQueue::doneIndex), 0);

    // The debugger's hand-over: the last Workload again, paused, with a new id.
    Workload &last = queue().workloads[queue().previousWorkloadIndex()];
    // The repeat needs an id of its own: with the old one, waiting for it would return at once.
    last.workloadId = 2;
    last.paused = 1;
    // While paused, the weight comes from the Workload instead of the pacer: 0.25 for the current
    // frame, and 1 - 0.25 = 0.75 for the previous one.
    last.interpolationWeight = 0.25f;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        queue().repeatLastWorkload();
        // Round 0 waits for id 2 and round 1 for id 3. The id for the next round is written only
        // after this wait, when the slot is no longer being processed.
        ASSERT_TRUE(waitProcessed(2 + round));
        last.workloadId = 3 + round;
        // Both indices end where they were before the repeat, so it takes up no ring slot, and a
        // second repeat finds the same Workload.
        EXPECT_EQ(ringIndex(&WorkloadQueue::doneIndex), 0);
        EXPECT_EQ(ringIndex(&WorkloadQueue::readIndex), 1);
        EXPECT_EQ(queue().currentFrameMapIndex, frameMap);
        // The map is rebuilt in place and still names slot 0 alone. Moving to the other map would
        // make the paused frame look like a new one.
        EXPECT_EQ(queue().frameMaps[frameMap].workloadIndices, std::vector<uint32_t>{0});
        EXPECT_FLOAT_EQ(queue().rendererDescriptorSets->processConstants.currentWeight, 0.25f);
        EXPECT_FLOAT_EQ(queue().rendererDescriptorSets->processConstants.previousWeight, 0.75f);
    }
    // The next Workload goes on from the next slot.
    publish(10);
    ASSERT_TRUE(waitProcessed(10));
    EXPECT_EQ(ringIndex(&WorkloadQueue::doneIndex), 1);
    // There are two maps used in turn, so flipping the lowest bit gives the other one.
    EXPECT_EQ(queue().currentFrameMapIndex, frameMap ^ 1);
}

TEST_F(WorkloadQueueTest, TheIdleThreadDispatchesOnlyWhenAskedAndNeverWhileTheWorkerIsTaken) {
    startRig();
    publish(1);
    ASSERT_TRUE(waitProcessed(1));
    std::this_thread::sleep_for(30ms);
    // Checked after a Workload was processed, so the zero comes from the setting and not from a
    // queue that had nothing to do.
    EXPECT_EQ(queue().idleDispatches.load(), 0u);

    setUserConfig([](UserConfiguration &u) { u.idleWorkActive = true; });
    // The changed setting is taken up with a Workload, so one is published after the change, here
    // and again when idle work is turned off.
    publish(2);
    ASSERT_TRUE(eventually([&] { return queue().idleDispatches.load() > 0; }));
    {
        // As processing holds it.
        std::lock_guard<std::mutex> worker(queue().workerMutex);
        // Read while the mutex is held: a dispatch that started earlier is already counted, and a
        // new one cannot start until the lock is released.
        const uint64_t held = queue().idleDispatches.load();
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(queue().idleDispatches.load(), held);
    }
    const uint64_t released = queue().idleDispatches.load();
    // The count must rise again by itself, which shows that the idle thread waited for the worker
    // and did not give up.
    EXPECT_TRUE(eventually([&] { return queue().idleDispatches.load() > released; }));

    setUserConfig([](UserConfiguration &u) { u.idleWorkActive = false; });
    publish(3);
    // Waiting for Workload 3 ensures that the new setting has been seen before the count is
    // expected to stand still.
    ASSERT_TRUE(waitProcessed(3));
    std::this_thread::sleep_for(10ms); // a round under way finishes
    const uint64_t stopped = queue().idleDispatches.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(queue().idleDispatches.load(), stopped);
}

// ---- Processing of recorded frames ----

class ProcessingTest : public WorkloadQueueTest {
protected:
    void startRecordingRig() {
        startRig();
        // Changed after startRig(), which supplies the rig. The tests look at the shared render
        // targets and not at emulated memory.
        rig->emulator.renderToRAM = 0;
    }
    // Runs the frame as a graphics task and waits until the workload thread processed it.
    void run(Frame &frame) {
        // The steps depend on one another: the list is completed in the rig's memory, the task
        // runs it, and only then does the state's counter name the Workload to wait for.
        frame.finish(*rig);
        rig->runTask(kList);
        ASSERT_TRUE(waitProcessed(rig->state->workloadCounter));
    }
    std::array<uint8_t, 3> rgbAt(const std::vector<uint32_t> &pixels, uint32_t width, uint32_t x, uint32_t y) {
        // A read-back pixel has red in its lowest byte; alpha is left out of the comparison.
        const uint32_t t = pixels[y * width + x];
        return {uint8_t(t), uint8_t(t >> 8), uint8_t(t >> 16)};
    }
};

// Colours in the tests are written as 0xRRGGBBAA, the opposite byte order of a read-back pixel.
// Both helpers return red, green, blue, so the results can be compared directly.
std::array<uint8_t, 3> rgbOf(uint32_t rgba) { return {uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8)}; }
// The channels are rounded to the nearest byte, as the comparison with the target is exact.
std::array<uint8_t, 3> rgbOf16(uint16_t word) {
    const pixelref::Color c = pixelref::decodeRGBA16(word);
    return {uint8_t(std::lround(c[0] * 255)), uint8_t(std::lround(c[1] * 255)), uint8_t(std::lround(c[2] * 255))};
}

TEST_F(ProcessingTest, TheDebuggerLimitsTheDrawnPairsAndDrawCallsOfAllPairsTogether) {
    constexpr uint16_t kClear = 0x4211;
    const uint32_t colors[5] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFF00FF, 0x00FFFFFF};
    struct Case {
        const char *what;
        int32_t lastPair, lastDrawCall;
        bool secondImage;
        uint32_t secondTriangles; // drawn into the second image
    };
    // A limit of -1 means none. Draw calls count from 0 over both pairs: a last call of 9 allows
    // ten, six for the first image and four for the second, which are its clear and three
    // triangles.
    const Case cases[] = {
        {"all", -1, -1, true, 5},
        {"the first pair", 0, -1, false, 0},
        {"ten draw calls", -1, 9, true, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig per case, so that a second image drawn by an earlier case cannot be found when
        // this one must not draw it.
        startRecordingRig();
        rig->state->debugger.viewFramebuffer = c.lastPair;
        rig->state->debugger.viewDrawCall = c.lastDrawCall;
        // Two images, each a clear and five triangles of their own colour: six draw calls.
        Frame frame;
        for (uint32_t image : {kColor, kOther}) {
            frame.list.colorImage(0, 2, kWidth, image);
            // A fill word holds two 16-bit pixels, so the colour is given twice.
            frame.fill(uint32_t(kClear) << 16 | kClear, 0, 0, kWidth, kHeight);
            frame.mode(0);
            frame.combine(5); // the environment colour
            for (int16_t i = 0; i < 5; ++i) {
                frame.list.envColor(colors[i]);
                // The vertices are white while the expected colours come from the environment
                // colour, so a sample also shows that the combiner setting was applied.
                frame.triangle(int16_t(10 + 60 * i), 40, int16_t(60 + 60 * i), 40, int16_t(10 + 60 * i), 90, 0, 0xFFFFFFFF);
            }
        }
        run(frame);
        const Workload &w = *rig->state->handedOverWorkload();
        ASSERT_EQ(w.framebufferPairCount, 2u);
        // The expected results assume six calls per image. The assertion catches a recorder that
        // merges or splits calls before the pixels are compared.
        ASSERT_EQ(w.framebufferPairs[0].drawCallCount, 6u);
        ASSERT_EQ(w.framebufferPairs[1].drawCallCount, 6u);

        uint32_t width = 0, height = 0;
        const std::vector<uint32_t> first = readColorTarget(kColor, kWidth, 2, width, height);
        ASSERT_FALSE(first.empty());
        // The samples lie 10 pixels in from the right-angled corner of each triangle, well within
        // its legs of 50. The first image is complete in all three cases.
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(rgbAt(first, width, 20 + 60 * i, 50), rgbOf(colors[i])) << i;
        const std::vector<uint32_t> second = readColorTarget(kOther, kWidth, 2, width, height);
        // A pair past the limit leaves no target at all, not merely a cleared one.
        ASSERT_EQ(!second.empty(), c.secondImage);
        if (second.empty()) continue;
        for (uint32_t i = 0; i < 5; ++i) {
            // Triangles past the limit show the clear colour, so the clear itself was still drawn.
            EXPECT_EQ(rgbAt(second, width, 20 + 60 * i, 50), i < c.secondTriangles ? rgbOf(colors[i]) : rgbOf16(kClear))
                << i;
        }
    }
}

TEST_F(ProcessingTest, TargetsAreSizedByTheirImagesAndPairsWithoutDepthShareTheSpareDepthTarget) {
    constexpr uint32_t kSmallLines = 200, kLargeWidth = 640, kLargeLines = 480;
    struct Case {
        int32_t downsample;
        uint32_t smallDownsample, largeDownsample;
    };
    // At twice the resolution the 480 lines pass the limit of 360, so the large image drops to
    // scale 1 and its downsampling is halved: 4 becomes 2, while 1 stays 1. The 200 lines of the
    // small image keep both settings.
    for (const Case &c : {Case{4, 4, 2}, Case{1, 1, 1}}) {
        SCOPED_TRACE(c.downsample);
        startRecordingRig();
        setUserConfig([&](UserConfiguration &u) {
            u.resolution = Resolution::Manual;
            u.resolutionMultiplier = 2.0;
            u.downsampleMultiplier = c.downsample;
        });
        // A small image first, then a tall one; neither uses depth.
        Frame frame;
        frame.list.colorImage(0, 2, kWidth, kColor);
        frame.fill(0x00010001, 0, 0, kWidth, kSmallLines);
        // The scissor, in quarter pixels, is widened along with the image; it limits the area that
        // is drawn and with it the size of the target.
        frame.list.colorImage(0, 2, kLargeWidth, kLarge).scissor(0, 0, kLargeWidth * 4, kLargeLines * 4);
        frame.fill(0x00010001, 0, 0, kLargeWidth, kLargeLines);
        run(frame);

        // The mutex is held to the end of the case because the pointers below refer to targets
        // shared with the queue's threads.
        std::lock_guard<std::mutex> targets(shared().targetsMutex);
        const RenderTarget *small = sharedTarget(kColor, kWidth, 2, RenderTarget::UsageColor);
        const RenderTarget *large = sharedTarget(kLarge, kLargeWidth, 2, RenderTarget::UsageColor);
        ASSERT_NE(small, nullptr);
        ASSERT_NE(large, nullptr);
        // Lines past 360 at twice the resolution or more are drawn at half of it.
        EXPECT_EQ(small->width, 2 * kWidth);
        EXPECT_EQ(small->height, 2 * kSmallLines);
        EXPECT_FLOAT_EQ(small->resolutionScale[1], 2.0f);
        // The downsampling of the small image is the user's setting unchanged.
        EXPECT_EQ(small->downsampleMultiplier, c.smallDownsample);
        EXPECT_EQ(large->width, kLargeWidth);
        EXPECT_EQ(large->height, kLargeLines);
        EXPECT_FLOAT_EQ(large->resolutionScale[0], 1.0f);
        EXPECT_FLOAT_EQ(large->resolutionScale[1], 1.0f);
        EXPECT_EQ(large->downsampleMultiplier, c.largeDownsample);
        const RenderTarget *spare = queue().spareDepthTarget.get();
        ASSERT_NE(spare, nullptr);
        // One depth target serves both pairs, so it needs the larger of each dimension. The small
        // image is 400 lines high and the large one 480, so the spare one has 480.
        EXPECT_EQ(spare->width, std::max(small->width, large->width));
        EXPECT_EQ(spare->height, std::max(small->height, large->height));
        EXPECT_EQ(spare->usage, RenderTarget::UsageDepth);
    }
}

TEST_F(ProcessingTest, AnImageLastDrawnAsDepthIsReinterpretedBeforeItIsDrawnAsColour) {
    // The clear, the triangle's depth and the mark must give three different words, so that a
    // sample tells which step wrote the pixel.
    constexpr uint16_t kDepthClear = 0x6CCC, kMark = 0x07C1;
    constexpr int16_t kNear = -512;
    startRecordingRig();
    setUserConfig([](UserConfiguration &u) { u.resolution = Resolution::Original; });
    Frame frame;
    // The depth image cleared as colour, then drawn as depth under a triangle, then drawn into as
    // colour again away from the triangle.
    frame.clearImages(kDepth, kDepthClear, kColor, 0x0001);
    // With compare and update on, the triangle writes its depth into the image at kDepth, which
    // makes depth the latest form of that image.
    frame.mode(kZCompare | kZUpdate);
    frame.combine(Shade);
    frame.triangle(40, 40, 200, 40, 40, 200, kNear, 0xFF0000FF);
    // The same address now becomes the colour image. The words written as depth have to be carried
    // over before the fill, or the colour target would still show only the clear.
    frame.list.colorImage(0, 2, kWidth, kDepth);
    // The small fill away from the triangle is what makes the image be drawn as colour again; it
    // leaves the carried-over pixels untouched.
    frame.fill(uint32_t(kMark) << 16 | kMark, 300, 220, 310, 230);
    run(frame);

    uint32_t width = 0, height = 0;
    const std::vector<uint32_t> pixels = readColorTarget(kDepth, kWidth, 2, width, height);
    ASSERT_FALSE(pixels.empty());
    // The triangle's depth word read as colour inside it; the clear elsewhere; the new fill.
    const uint16_t nearWord = uint16_t(pixelref::encodeDepthUnclamped(depthOf(kNear)));
    // Both samples lie inside the triangle, whose edge runs where x + y is 240. All its vertices
    // have the same depth, so one word is expected at both.
    EXPECT_EQ(rgbAt(pixels, width, 60, 60), rgbOf16(nearWord));
    EXPECT_EQ(rgbAt(pixels, width, 100, 100), rgbOf16(nearWord));
    EXPECT_EQ(rgbAt(pixels, width, 250, 120), rgbOf16(kDepthClear));
    EXPECT_EQ(rgbAt(pixels, width, 305, 225), rgbOf16(kMark));
}

// ---- Frame matching on the workload thread ----

TEST_F(ProcessingTest, ConsecutiveFramesAreMatchedOnlyWhileATargetRateIsSet) {
    // The matrix is written to this address anew for each frame. The first triangle's vertices
    // never change, so its motion is in the matrix alone.
    constexpr uint32_t kModelView = 0x41300;
    constexpr uint32_t kGroupId = 5;
    // Group words: push, then per setting two bits from bit 3 (translation, rotation, scale, skew
    // on; vertex deltas on at bits 13-14).
    constexpr uint32_t kVelocityGroup = 1u | 1u << 3 | 1u << 5 | 1u << 7 | 1u << 9 | 1u << 13;
    struct Case {
        const char *what;
        uint32_t targetRate;
        bool matched;
    };
    const Case cases[] = {{"60 Hz over 30 Hz", 60, true}, {"following the game", 0, false}};
    // One rig serves both cases, so the second also shows that matching stops when the rate is
    // taken away, with matched frames still in the ring.
    startRecordingRig();
    // A fixed game rate of 30 makes a target of 60 ask for extra frames, however fast the test
    // itself runs.
    rig->state->setFrameRateOverride(30);
    // The uploader for vertex deltas. Its upload list is the evidence of whether any were sent, so
    // the first case empties it for the second.
    BufferUploader &deltas = *queue().setup.uploaders[1];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setUserConfig([&](UserConfiguration &u) {
            u.resolution = Resolution::Original;
            // A target of 0 stands for following the game. The manual target set beside it then
            // has no effect.
            u.refreshRate = c.targetRate != 0 ? RefreshRate::Manual : RefreshRate::Original;
            u.refreshRateTarget = int32_t(c.targetRate);
        });
        // The timer's index only grows, so the samples of this case are the difference from here.
        const uint32_t samples = queue().interpolationTimer.index();
        // Two frames of one triangle whose model-view translation moves it 10 pixels right; a
        // second triangle whose vertices move by themselves in a group with vertex deltas.
        uint64_t ids[2] = {};
        for (int k = 0; k < 2; ++k) {
            Frame frame;
            frame.list.colorImage(0, 2, kWidth, kColor);
            frame.combine(Shade);
            frame.image.matrix(kModelView, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10.0f * float(k), 0, 0, 1});
            frame.list.modelView(kModelView);
            frame.triangle(40, 40, 120, 40, 40, 120, 0, 0xFF0000FF);
            frame.extended(ExtendedMatrixGroup, kGroupId);
            frame.list.raw(kVelocityGroup, 0);
            frame.list.modelView(kIdentity);
            // Drawn with the identity matrix, the second triangle starts at x 200 and then at 210.
            // Its motion is only visible by comparing vertices, not transforms.
            const int16_t x = int16_t(200 + 10 * k);
            frame.triangle(x, 40, int16_t(x + 40), 40, x, 80, 0, 0x00FF00FF);
            run(frame);
            ids[k] = rig->state->workloadCounter;
        }
        ASSERT_TRUE(waitProcessed(ids[1]));
        // The map used last belongs to the second frame. Waiting for that frame's id first means
        // that the workload thread has finished with it.
        const FrameMap &map = queue().frameMaps[queue().currentFrameMapIndex];
        ASSERT_EQ(map.workloadIndices.size(), 1u);
        const uint32_t slot = map.workloadIndices[0];
        const Workload &w = queue().workloads[slot];
        // The moving triangle's world transform in both frames.
        auto movedTransform = [](const Workload &workload, float x) {
            // The search starts at 1 because entry 0 is the standing transform, whose translation
            // is also 0. A result of -1 means that no transform has this x.
            for (uint32_t t = 1; t < workload.worldTransforms.size(); ++t) {
                if (workload.worldTransforms[t].m[3][0] == x) return int64_t(t);
            }
            return int64_t(-1);
        };
        const int64_t now = movedTransform(w, 10.0f);
        ASSERT_GE(now, 1);
        EXPECT_EQ(map.matched, c.matched);
        // Two samples when frames are matched and none otherwise, so the second case does no timed
        // matching work at all.
        EXPECT_EQ(queue().interpolationTimer.index() - samples, c.matched ? 2u : 0u);
        if (c.matched) {
            const WorkloadInterpolation &record = map.workloads[slot];
            ASSERT_TRUE(record.hasPrevious);
            const Workload &before = queue().workloads[record.previousWorkload];
            // In the earlier frame both triangles' matrices have x 0. The moving one was drawn
            // first, so the first transform found is its own.
            const int64_t then = movedTransform(before, 0.0f);
            ASSERT_GE(then, 1);
            ASSERT_LT(size_t(now), record.worldStates.size());
            EXPECT_TRUE(record.worldStates[now].matched);
            // The match must name the transform of the previous frame that drew the same triangle,
            // and that index need not equal the current one.
            EXPECT_EQ(int64_t(record.worldStates[now].matchedIndex), then);
            // The vertex deltas went to the velocity buffer.
            ASSERT_EQ(deltas.uploads.size(), 1u);
            EXPECT_EQ(deltas.uploads[0].pair, &w.drawBuffers[1]);
            // Three vertices of the second triangle, each moved 10 along x: 210 - 200.
            const std::vector<int16_t> moved = {10, 0, 0, 10, 0, 0, 10, 0, 0};
            // That triangle is drawn last, so its deltas are the last nine values of the list.
            EXPECT_EQ(std::vector<int16_t>(w.velocities.end() - 9, w.velocities.end()), moved);
            // Emptied so that the second case can tell that it submitted nothing.
            deltas.uploads.clear();
            // The transform passes ran for the matched frame: the last frame drawn for it holds the
            // new matrix, or half-way to it when pacing dropped the frame at weight 1.
            ASSERT_EQ(w.currentWorlds.size(), w.worldTransforms.size());
            ASSERT_EQ(w.previousWorlds.size(), w.worldTransforms.size());
            // The translation goes from 0 to 10, so weight 0.5 gives 5 and weight 1 gives 10. Both
            // are accepted because this test runs on the real clock, where late frames are
            // skipped.
            const float x = w.currentWorlds[now].m[3][0];
            EXPECT_TRUE(std::fabs(x - 10.0f) < 1e-4f || std::fabs(x - 5.0f) < 1e-4f) << x;
            for (const std::vector<Matrix> &outputs : w.transformOutputs) {
                EXPECT_EQ(outputs.size(), w.viewProjTransforms.size());
            }
        } else {
            // The whole list is checked and not just the current slot, so no pairing is left over
            // from the matched case.
            for (const WorkloadInterpolation &record : map.workloads) EXPECT_FALSE(record.hasPrevious);
            EXPECT_TRUE(deltas.uploads.empty()) << "nothing was submitted for vertex deltas";
            // The second triangle moved here too, but without matching its deltas stay at zero.
            EXPECT_EQ(std::vector<int16_t>(w.velocities.end() - 9, w.velocities.end()), std::vector<int16_t>(9, 0));
            // Aspect scale 1, nothing matched, no free camera: no transform pass ran, the recorded
            // matrices are drawn.
            for (const std::vector<Matrix> &outputs : w.transformOutputs) EXPECT_TRUE(outputs.empty());
            EXPECT_TRUE(w.currentWorlds.empty());
            EXPECT_TRUE(w.inverseTransposeWorlds.empty());
        }
    }
}

}  // namespace gpu_workload_queue_test
} // namespace
