#pragma once
// Lavapipe tests of the present side: the renderer rig with its workload queue and a present
// queue into which the State publishes its screen updates, VI registers of a picture at an RDRAM
// address, and images written into console memory.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>

#include "renderer/frame/present_queue.h"
#include "tests/renderer/frame/queue_fixture.h"
#include "tests/renderer/support/frame_builder.h"
#include "runtime/quorl.h"

namespace frametest {

// The registers of a picture `width` pixels wide at `address`, of pixel size 2 (16-bit) or 3
// (32-bit), shown as 320 x 240 over the whole VI area.
inline VIRegisters pictureRegisters(uint32_t address, uint32_t siz = 2, uint32_t width = 320) {
    VIRegisters r;
    r.status = siz;
    r.origin = address + width * (siz == 2 ? 2 : 4);
    r.width = width;
    r.h_start = (108 << 16) | 748;
    r.v_start = (37 << 16) | (37 + 474);
    r.x_scale = 0x200;
    r.y_scale = 0x400;
    return r;
}

class PresentRigTest : public QueueTest {
protected:
    // The present queue stops before the workload queue it waits on goes.
    void TearDown() override {
        if (presentQueue != nullptr) presentQueue->stop();
        rig.reset();
        presentQueue.reset();
        LavapipeTest::TearDown();
    }

    // The rig with its workload queue started; the present queue is made here and left idle.
    // `presentClock` and `sleepUntil` pace the presents, `workloadClock` the generated frames.
    void startPresentRig(PreciseSleep sleepUntil = {}, PreciseClock presentClock = steadyClockNow,
                         WorkloadQueue::Clock workloadClock = {}) {
        presentQueue = std::make_unique<PresentQueue>(std::move(presentClock), std::move(sleepUntil));
        rendertest::RendererRig::QueueSetup setup;
        setup.presentQueue = presentQueue.get();
        setup.clock = std::move(workloadClock);
        rig = std::make_unique<rendertest::RendererRig>(device(), *shaders_, setup);
    }

    // A `width` x `height` image of pixel size 2 or 3 at `address` whose four quadrants have the
    // given pixel words.
    void writeQuadrants(uint32_t address, uint32_t siz, uint32_t width, uint32_t height,
                        const std::array<uint32_t, 4> &words) {
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t word = words[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
                const uint64_t at = RDRAMView::console(address + (y * width + x) * (siz == 2 ? 2 : 4));
                if (siz == 2) {
                    quorl::write_u16(rig->memory.data(), at, uint16_t(word));
                } else {
                    quorl::write_u32(rig->memory.data(), at, word);
                }
            }
        }
    }

    // A frame that fills each image in turn with one RGBA16 word, run as a graphics task.
    void runFills(std::initializer_list<std::pair<uint32_t, uint16_t>> fills) {
        rendertest::Frame frame;
        for (const auto &[image, word] : fills) {
            frame.list.colorImage(0, 2, rendertest::frames::kWidth, image);
            frame.fill(uint32_t(word) << 16 | word, 0, 0, rendertest::frames::kWidth, rendertest::frames::kHeight);
        }
        frame.finish(*rig);
        rig->runTask(rendertest::frames::kList);
    }

    std::unique_ptr<PresentQueue> presentQueue;
};

} // namespace frametest
