// The screen update on lavapipe (validation on), without a window: VI updates handed to the
// renderer rig's State, which publishes into a present queue whose ring the test reads in place
// of the present thread.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "renderer/frame/state_gpu.h"
#include "tests/renderer/frame/present_fixture.h"
#include "tests/renderer/support/frame_builder.h"

namespace {
namespace screen_update_test {

using namespace Vexel;
using frametest::pictureRegisters;
using rendertest::Frame;
using namespace rendertest::frames;

constexpr uint32_t kA = 0x100000, kB = 0x180000, kC = 0x200000, kImageBytes = kWidth * kHeight * 2;
constexpr uint16_t kRed = 0xF801, kGreen = 0x07C1, kBlue = 0x003F;

bool same(const VIRegisters &a, const VIRegisters &b) { return !VIRegisters::differs(a, b); }

class ScreenUpdate : public frametest::PresentRigTest {
protected:
    State &state() { return *rig->state; }
    PresentQueue &present() { return *presentQueue; }
    int32_t published() {
        std::lock_guard<std::mutex> lock(present().ringMutex);
        return present().writeIndex;
    }
    // What the present thread does: every published record taken and finished.
    void consume() {
        std::lock_guard<std::mutex> lock(present().ringMutex);
        present().readIndex = present().doneIndex = present().writeIndex;
    }
};

TEST_F(ScreenUpdate, PublishesNewRegistersOrANewImageAndWhatIsForced) {
    startPresentRig();
    const VIRegisters vi = pictureRegisters(kC);

    state().updateScreen(vi, false);
    ASSERT_EQ(published(), 1);
    const PresentRecord &first = present().records[0];
    EXPECT_TRUE(same(first.viRegisters, vi));
    EXPECT_EQ(first.presentId, 1u);
    EXPECT_EQ(first.workloadId, 0u);
    EXPECT_FALSE(first.paused);
    EXPECT_EQ(first.rdramImage.size(), kImageBytes);
    EXPECT_EQ(state().viCountSinceChange, 0u);

    // The same registers over the same image: nothing new.
    state().updateScreen(vi, false);
    EXPECT_EQ(published(), 1);
    EXPECT_EQ(state().viCountSinceChange, 1u);

    // The CPU changed the image: a new picture, counted as a frame of two VI updates.
    rig->write16(kC + 2 * (100 * kWidth + 10), kBlue);
    state().updateScreen(vi, false);
    ASSERT_EQ(published(), 2);
    EXPECT_EQ(present().records[1].presentId, 2u);
    EXPECT_EQ(state().viCountSinceChange, 0u);
    EXPECT_EQ(state().viHistory.counts[state().viHistory.countIndex], 2u);

    // Forced: published as it is, the registers seen last and the history untouched.
    const VIHistory history = state().viHistory;
    const VIRegisters forced = pictureRegisters(kB);
    state().updateScreen(forced, true);
    ASSERT_EQ(published(), 3);
    EXPECT_TRUE(same(present().records[2].viRegisters, forced));
    EXPECT_EQ(present().records[2].presentId, 3u);
    EXPECT_TRUE(same(state().lastVI, vi));
    EXPECT_EQ(std::memcmp(&state().viHistory, &history, sizeof(VIHistory)), 0);
    EXPECT_EQ(state().viCountSinceChange, 0u);
}

TEST_F(ScreenUpdate, AnImageLeavingConsoleMemoryIsNotCopied) {
    startPresentRig();
    struct Case {
        const char *what;
        uint32_t address;
        size_t bytes;
    };
    const uint32_t end = rendertest::RendererRig::kMemorySize;
    const Case cases[] = {
        {"ends at the end of memory", end - kImageBytes, kImageBytes},
        {"two bytes past the end", end - kImageBytes + 2, 0},
        {"past the end", end + 0x1000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        consume();
        const int32_t slot = published();
        state().updateScreen(pictureRegisters(c.address), false);
        ASSERT_EQ(published(), (slot + 1) & 3);
        EXPECT_EQ(present().records[slot].rdramImage.size(), c.bytes);
    }
}

TEST_F(ScreenUpdate, PresentEarlyPresentsOnceAtTheFlushFromTheLastMatchingPair) {
    startPresentRig();
    rig->enhancement.presentationMode = 2;
    const VIRegisters atA = pictureRegisters(kA), atB = pictureRegisters(kB);

    // VI updates only keep the history.
    state().updateScreen(atA, false);
    state().updateScreen(atB, false);
    EXPECT_EQ(published(), 0);
    EXPECT_TRUE(same(state().viHistory.newest().registers, atB));

    // Both images of the frame were shown recently: its last pair's is presented, once.
    runFills({{kA, kRed}, {kB, kGreen}});
    ASSERT_EQ(published(), 1);
    EXPECT_TRUE(same(present().records[0].viRegisters, atB));
    EXPECT_EQ(present().records[0].workloadId, 1u);
    EXPECT_EQ(present().records[0].presentId, 1u);

    // An image no snapshot showed is not presented.
    runFills({{kC, kBlue}});
    EXPECT_EQ(published(), 1);

    // With the RDRAM view on, VI updates publish and the flush does not.
    present().viewRDRAM = 1;
    state().updateScreen(atA, false);
    EXPECT_EQ(published(), 2);
    runFills({{kA, kRed}, {kB, kGreen}});
    EXPECT_EQ(published(), 2);
}

TEST_F(ScreenUpdate, WhilePausedEachUpdateShowsTheLastFrameAgain) {
    startPresentRig();
    runFills({{kA, kRed}});
    const VIRegisters atA = pictureRegisters(kA);
    state().updateScreen(atA, false);
    ASSERT_EQ(published(), 1);
    ASSERT_TRUE(waitProcessed(1));

    state().debugger.paused = true;
    state().debugger.viewFramebuffer = 0;
    state().debugger.viewedImageAddress = kB;
    for (uint64_t k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        consume();
        state().updateScreen(atA, false);
        EXPECT_EQ(published(), 1);
        const PresentRecord &record = present().records[0];
        EXPECT_EQ(record.presentId, 1 + k);
        EXPECT_TRUE(record.paused);
        EXPECT_TRUE(record.overrideValid);
        EXPECT_EQ(record.overrideAddress, kB);
        EXPECT_EQ(record.workloadId, state().workloadCounter);
        EXPECT_EQ(state().workloadCounter, 1 + k);
        {
            std::lock_guard<std::mutex> lock(present().ringMutex);
            EXPECT_EQ(present().readIndex, 0);
        }
        // The workload thread processes the last Workload again under its new id.
        const Workload &repeated = queue().workloads[queue().previousWorkloadIndex()];
        EXPECT_EQ(repeated.paused, 1);
        EXPECT_EQ(repeated.workloadId, 1 + k);
        EXPECT_TRUE(waitProcessed(1 + k));
    }
}

TEST_F(ScreenUpdate, ACPUWriteIntoTheShownFramebufferBecomesAChange) {
    startPresentRig();
    runFills({{kA, kRed}});
    const VIRegisters atA = pictureRegisters(kA);
    state().updateScreen(atA, false);
    ASSERT_EQ(published(), 1);
    EXPECT_TRUE(present().records[0].framebufferChanges.empty());

    constexpr uint32_t x = 30, y = 40;
    rig->write16(kA + 2 * (y * kWidth + x), kGreen);
    state().updateScreen(atA, false);
    ASSERT_EQ(published(), 2);
    const std::vector<FramebufferOperation> &changes = present().records[1].framebufferChanges;
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].type, FramebufferOperation::WriteChanges);
    EXPECT_EQ(changes[0].writeChanges.address, kA);
    const PooledTexture *pooled = present().changePool.find(changes[0].writeChanges.pooledTextureId);
    ASSERT_NE(pooled, nullptr);
    EXPECT_TRUE(pooled->inUse);
    Framebuffer *fb = state().framebufferManager().get(kA);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->ramHash, framebufferRAMHash(state().rdramView(), *fb));

    // The State's own target holds the CPU's pixel beside the GPU's.
    StateGPUMembers &members = *stateGPU(state());
    const auto found = members.renderTargetManager.targets.find(
        RenderTargetKey{kA, kWidth, 2, RenderTarget::UsageColor}.hash());
    ASSERT_NE(found, members.renderTargetManager.targets.end());
    RenderTarget &target = *found->second;
    std::unique_ptr<RenderBuffer> buffer = readbackBuffer(uint64_t(target.width) * target.height * 4);
    {
        RenderWorkerExecution execution(worker());
        copyTextureOut(execution.commandList(), target.readableTexture(), RenderFormat::R8G8B8A8_UNORM, target.width,
                       target.height, buffer.get());
    }
    const std::vector<uint32_t> pixels = readBack<uint32_t>(buffer.get(), size_t(target.width) * target.height);
    EXPECT_EQ(pixels[y * target.width + x], 0xFF00FF00u);
    EXPECT_EQ(pixels[y * target.width + x + 1], 0xFF0000FFu);
}

}  // namespace screen_update_test
} // namespace
