// Which image the present side is offered, on lavapipe (validation on): a frame whose last pair
// is one rectangle blended as zero times the pixel plus the blend colour times the memory alpha
// (A = 3, M = 2, B = 1) is left out of presenting early at the flush, of the workload thread's
// list of candidate images and of its search for the presented image; and operations that wait
// for a pair when the frame drew nothing get pair 0, through which they reach the shared targets.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "renderer/display/workload.h"
#include "renderer/frame/workload_queue.h"
#include "tests/renderer/frame/present_fixture.h"
#include "tests/renderer/frame/queue_fixture.h"
#include "tests/renderer/support/frame_builder.h"
#include "tests/renderer/support/raster_words.h"

namespace {
namespace workload_present_choice_test {

using namespace Vexel;
using frametest::pictureRegisters;
using rendertest::Frame;
using namespace rendertest::frames;
using Resolution = UserConfiguration::Resolution;
using RefreshRate = UserConfiguration::RefreshRate;

constexpr uint32_t kA = 0x100000, kB = 0x180000, kDepth = 0x200000;
constexpr uint16_t kRed = 0xF801, kGreen = 0x07C1;

// One cycle, forced blending, cycle 0: P = pixel, A = 3 (zero), M = 2 (blend colour), B = 1
// (memory alpha). The pair of a lone such rectangle is not an image to show.
constexpr uint32_t kMemoryAlphaBlend = rasterwords::blender(0, 3, 2, 1) | rasterwords::ForceBlend;
// The same rectangle blending the pixel with memory as usual.
constexpr uint32_t kOrdinaryBlend = rasterwords::blender(0, 0, 1, 1) | rasterwords::ForceBlend;

// A frame that fills image A, then draws one environment-coloured rectangle over image B with the
// blender word.
void fillThenRectangle(Frame &frame, uint32_t blend) {
    frame.list.colorImage(0, 2, kWidth, kA);
    frame.fill(uint32_t(kRed) << 16 | kRed, 0, 0, kWidth, kHeight);
    frame.list.pipeSync();
    frame.list.colorImage(0, 2, kWidth, kB);
    frame.list.envColor(0x00FF00FFu);
    frame.combine(rasterwords::Env);
    frame.mode(blend);
    frame.textureRect(0, 0, kWidth, kHeight, 0, 0, 0x400);
}

// The Workload of that id in the ring.
const Workload *workloadOf(WorkloadQueue &queue, uint64_t id) {
    for (const Workload &w : queue.workloads) {
        if (w.workloadId == id) return &w;
    }
    return nullptr;
}

struct Case {
    const char *what;
    uint32_t blend;
    bool imageBShown;  // does pair B count as an image to show
};
const Case kCases[] = {
    {"memory-alpha rectangle", kMemoryAlphaBlend, false},
    {"ordinary rectangle", kOrdinaryBlend, true},
};

class PresentEarlyChoice : public frametest::PresentRigTest {
protected:
    int32_t published() {
        std::lock_guard<std::mutex> lock(presentQueue->ringMutex);
        return presentQueue->writeIndex;
    }
};

TEST_F(PresentEarlyChoice, TheFlushPresentsTheLastPairThatIsAnImageToShow) {
    startPresentRig();
    rig->enhancement.presentationMode = 2;
    const VIRegisters atA = pictureRegisters(kA), atB = pictureRegisters(kB);
    // Both images were shown recently.
    rig->state->updateScreen(atA, false);
    rig->state->updateScreen(atB, false);
    ASSERT_EQ(published(), 0);
    uint64_t id = 0;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        const int32_t slot = published();
        Frame frame;
        fillThenRectangle(frame, c.blend);
        frame.finish(*rig);
        rig->runTask(kList);
        ++id;
        ASSERT_TRUE(waitProcessed(id));

        const Workload *w = workloadOf(queue(), id);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->framebufferPairCount, 2u);
        EXPECT_EQ(w->framebufferPairs[1].colorAddress, kB);
        EXPECT_EQ(w->framebufferPairs[1].drawCallCount, 1u);
        EXPECT_EQ(w->framebufferPairs[1].checkMemoryAlphaBlending(), c.imageBShown);
        EXPECT_TRUE(w->framebufferPairs[0].checkMemoryAlphaBlending());

        // Presented once, with image B's snapshot only when B counts.
        ASSERT_EQ(published(), (slot + 1) & 3);
        const VIRegisters &shown = presentQueue->records[slot].viRegisters;
        EXPECT_FALSE(VIRegisters::differs(shown, c.imageBShown ? atB : atA));
        EXPECT_EQ(presentQueue->records[slot].workloadId, id);
    }
}

class PresentedPairChoice : public frametest::QueueTest {
protected:
    InterpolationSlot currentSlot() {
        std::lock_guard<std::mutex> lock(shared().interpolationMutex);
        return shared().interpolationSlots[shared().interpolationSlotIndex];
    }
};

TEST_F(PresentedPairChoice, ThePairWalkOffersOnlyImagesToShowAndFindsThePresentedOneAmongThem) {
    // The clock stands still, so that no frame is late; the present side shows every frame made.
    startRig(true, [] { return int64_t(1000); });
    present.onWait = [this] {
        std::lock_guard<std::mutex> lock(shared().interpolationMutex);
        InterpolationSlot &slot = shared().interpolationSlots[shared().interpolationSlotIndex];
        slot.presented = slot.total;
        shared().interpolationCondition.notify_all();
    };
    // A 60 Hz display over a 30 Hz game: frames are interpolated when the presented image is
    // among the pairs.
    setUserConfig([](UserConfiguration &u) {
        u.resolution = Resolution::Original;
        u.refreshRate = RefreshRate::Manual;
        u.refreshRateTarget = 60;
    });
    {
        std::lock_guard<std::mutex> lock(shared().cacheMutex);
        shared().framebufferManager.setupFramebuffer(kB, 2, kWidth, kHeight).presented = true;
    }
    uint64_t id = 0;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        rig->state->setFrameRateOverride(30);
        Frame frame;
        fillThenRectangle(frame, c.blend);
        frame.finish(*rig);
        rig->runTask(kList);
        ++id;
        ASSERT_TRUE(waitProcessed(id));
        {
            std::lock_guard<std::mutex> lock(shared().cacheMutex);
            const std::vector<uint32_t> offered =
                c.imageBShown ? std::vector<uint32_t>{kB, kA} : std::vector<uint32_t>{kA};
            EXPECT_EQ(shared().framebufferAddresses, offered);
            const Framebuffer *b = shared().framebufferManager.get(kB);
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(b->presented);  // only the present side changes it
        }
        // Image B was presented: it is found (and interpolated) only when it counts.
        const InterpolationSlot slot = currentSlot();
        EXPECT_EQ(slot.total, c.imageBShown ? 2u : 1u);
        EXPECT_EQ(slot.generated, c.imageBShown ? 1u : 0u);
    }
}

TEST_F(PresentedPairChoice, OperationsWaitingInAFrameWithoutPairsGetPairZero) {
    startRig();
    // Rendered into console memory, image A is known by its contents.
    rig->emulator.renderToRAM = 1;
    Frame first;
    first.list.colorImage(0, 2, kWidth, kA);
    first.fill(uint32_t(kRed) << 16 | kRed, 0, 0, kWidth, kHeight);
    first.finish(*rig);
    rig->runTask(kList);
    ASSERT_TRUE(waitProcessed(1));

    // The CPU writes a pixel; the next list only names its images and draws nothing.
    constexpr uint32_t x = 30, y = 40;
    rig->write16(kA + 2 * (y * kWidth + x), kGreen);
    Frame second;
    second.list.colorImage(0, 2, kWidth, kB).depthImage(kDepth);
    second.finish(*rig);
    rig->runTask(kList);
    ASSERT_TRUE(waitProcessed(2));

    const Workload *w = workloadOf(queue(), 2);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->framebufferPairCount, 1u);
    const FramebufferPair &pair = w->framebufferPairs[0];
    EXPECT_EQ(pair.colorAddress, kB);
    EXPECT_EQ(pair.colorSiz, 2u);
    EXPECT_EQ(pair.colorWidth, kWidth);
    EXPECT_EQ(pair.depthAddress, kDepth);
    EXPECT_EQ(pair.drawCallCount, 0u);
    ASSERT_EQ(pair.operationsBefore.size(), 1u);
    EXPECT_EQ(pair.operationsBefore[0].type, FramebufferOperation::WriteChanges);
    EXPECT_EQ(pair.operationsBefore[0].writeChanges.address, kA);
    EXPECT_TRUE(rig->state->pendingOperations.empty());

    // The workload thread carried the change into image A's shared target.
    uint32_t width = 0, height = 0;
    const std::vector<uint32_t> pixels = readColorTarget(kA, kWidth, 2, width, height);
    ASSERT_EQ(pixels.size(), size_t(width) * height);
    ASSERT_GT(width, x + 1);
    EXPECT_EQ(pixels[y * width + x], 0xFF00FF00u);
    EXPECT_EQ(pixels[y * width + x + 1], 0xFF0000FFu);
}

}  // namespace workload_present_choice_test
}  // namespace
