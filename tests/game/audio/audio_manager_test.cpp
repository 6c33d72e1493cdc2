// The audio manager with the console-library routines it calls as recorders: the DMA start copies
// from a synthetic cartridge, the message queues keep their capacity, and the audio thread's hooks
// come from a synthetic AudioHookTable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "game/audio/audio_manager.h"
#include "game/audio/heap.h"
#include "game/audio/synth.h"
#include "game/console_call.h"
#include "tests/support/cartridge.h"
#include "tests/support/game_world.h"

namespace {

namespace audio = game::audio;
namespace mgr = game::audio::manager;
namespace os = game::audio::os_call;
namespace dma = game::audio::dma_buffer;

constexpr uint32_t kRegion = 0x80300000, kRegionSize = 0x40000, kCartHandle = 0x80400000;

class AudioManager : public gametest::GameTest {
 protected:
  void SetUp() override {
    cart.pattern(0, 0x10000);
    fake(os::kCartRomInit, "osCartRomInit").returns(kCartHandle);
    fake(os::kCreateMesgQueue, "osCreateMesgQueue").does([](uint8_t* rdram, quorl_context* ctx) {
      game::wr32(rdram, quorl::arg_u32(ctx, quorl::r_a0) + audio::kQueueCapacity, quorl::arg_u32(ctx, quorl::r_a2));
    });
    recv = &fake(os::kRecvMesg, "osRecvMesg");
    fake(audio::kVirtualToPhysical).does([](uint8_t*, quorl_context* ctx) {
      game::set_v0(ctx, quorl::arg_u32(ctx, quorl::r_a0) & 0x1FFFFFFF);
    });
    pi = &fake(os::kEPiStartDma, "osEPiStartDma").does([this](uint8_t* rdram, quorl_context* ctx) {
      const uint32_t m = quorl::arg_u32(ctx, quorl::r_a1);
      const uint32_t to = game::rd32(rdram, m + audio::io_record::kMemory);
      const uint32_t from = game::rd32(rdram, m + audio::io_record::kDevice);
      for (uint32_t i = 0; i < game::rd32(rdram, m + audio::io_record::kBytes); i++) {
        game::wr8(rdram, to + i, cart.bytes()[from + i]);
      }
    });
    run(audio::kMusicHeapInit, {kRegion, kRegionSize});
  }
  void init_dma(uint32_t n, uint32_t b) {
    EXPECT_EQ(run(audio::kInitSampleDma, {n, b}), audio::kSampleDmaNew.vram);
    B = b;
  }
  uint32_t find(uint32_t a, uint32_t len) { return run(audio::kFindSampleBuffer, {a, len}); }
  uint32_t physical(uint32_t a, uint32_t len) { return run(audio::kSampleDmaCallback, {a, len}); }
  std::vector<uint32_t> in_use() const {
    std::vector<uint32_t> starts;
    for (uint32_t r = mem.read_u32(mgr::kDmaInUse); r != 0; r = mem.read_u32(r + dma::kNext)) {
      starts.push_back(mem.read_u32(r + dma::kStart));
      const uint32_t next = mem.read_u32(r + dma::kNext);
      if (next != 0) EXPECT_EQ(mem.read_u32(next + dma::kPrevious), r);
    }
    return starts;
  }
  // The byte the cache serves for cartridge address a.
  uint8_t served(uint32_t a) { return mem.read_u8(physical(a, 2) | 0x80000000); }

  testsupport::CartridgeBuilder cart;
  gametest::Recorder* recv = nullptr;
  gametest::Recorder* pi = nullptr;
  uint32_t B = 0;
};

TEST_F(AudioManager, FrameSizesRoundUpToTheNextPiece) {
  struct Case {
    uint32_t retraces, rate, hz;
    int32_t m, shorter, longer, w;
    uint32_t max;
  };
  for (const Case& k : {Case{2, 22050, 60, 736, 552, 920, 110, 1030}, Case{2, 22050, 50, 920, 736, 1104, 138, 1242},
                        // 22080 / 30 is exactly 736: the next multiple is taken.
                        Case{1, 22080, 30, 920, 736, 1104, 138, 1242}}) {
    SCOPED_TRACE(k.hz);
    EXPECT_EQ(run(audio::kAudioFrameSizes, {k.retraces, k.rate, k.hz, mgr::kLowWaterPercent}), k.max);
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(mgr::kFrameLength)), k.m);
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(mgr::kShortFrame)), k.shorter);
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(mgr::kLongFrame)), k.longer);
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(mgr::kLowWater)), k.w);
  }
}

TEST_F(AudioManager, OneCorrectionFollowsEachFrameInTheBand) {
  run(audio::kAudioFrameSizes, {2, 22050, 60, 15});
  mem.write_u32(mgr::kCorrection, 0);
  struct Step {
    uint32_t queued, samples, flag;
  };
  const Step steps[] = {{200, 736, 1}, {400, 552, 0}, {400, 736, 0}, {110, 736, 1}, {50, 920, 0}, {50, 736, 0},
                        {294, 736, 1}, {295, 552, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.queued);
    EXPECT_EQ(run(audio::kChooseFrameSamples, {s.queued}), s.samples);
    EXPECT_EQ(mem.read_u32(mgr::kCorrection), s.flag);
  }
}

TEST_F(AudioManager, ByteHelpersMoveOverlapsIntactAndDoNothingForZero) {
  const uint32_t at = scratch(64);
  auto fill = [&] {
    for (uint32_t i = 0; i < 32; i++) mem.write_u8(at + i, static_cast<uint8_t>(i + 1));
  };
  struct Case {
    uint32_t dst, src, count;
  };
  for (const Case& k : {Case{4, 0, 16}, Case{0, 4, 16}, Case{3, 3, 8}, Case{8, 0, 0}}) {
    SCOPED_TRACE(k.dst * 100 + k.src);
    fill();
    std::vector<uint8_t> want(32);
    for (uint32_t i = 0; i < 32; i++) want[i] = static_cast<uint8_t>(i + 1);
    for (uint32_t i = 0; i < k.count; i++) want[k.dst + i] = static_cast<uint8_t>(k.src + i + 1);
    run(audio::kMoveBytes, {at + k.dst, at + k.src, k.count});
    for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(mem.read_u8(at + i), want[i]) << i;
  }
  fill();
  run(audio::kFillBytes, {at + 2, 0x1AB, 0});
  EXPECT_EQ(mem.read_u8(at + 2), 3);
  run(audio::kFillBytes, {at + 2, 0x1AB, 3});
  EXPECT_EQ(mem.read_u8(at + 1), 2);
  EXPECT_EQ(mem.read_u8(at + 4), 0xAB);
  EXPECT_EQ(mem.read_u8(at + 5), 6);
}

TEST_F(AudioManager, HitsStayInTheirBufferAndMissesReadAWholeOne) {
  init_dma(4, 64);
  const uint32_t first = find(0x1000, 16);
  EXPECT_EQ(pi->count(), 1u);
  EXPECT_EQ(pi->last().a[0], kCartHandle);
  EXPECT_EQ(pi->last().a[2], 0u);
  // The end at start + B is still inside; a byte beyond is not.
  EXPECT_EQ(find(0x1030, 0x10), first);
  EXPECT_EQ(pi->count(), 1u);
  const uint32_t second = find(0x1031, 0x10);
  EXPECT_NE(second, first);
  EXPECT_EQ(pi->count(), 2u);
  EXPECT_EQ(mem.read_u32(second + dma::kStart), 0x1030u);
  // An odd address fills from the byte below and the callback points at the asked byte.
  const uint32_t odd = find(0x2001, 8);
  EXPECT_EQ(mem.read_u32(odd + dma::kStart), 0x2000u);
  EXPECT_EQ(served(0x2001), cart.bytes()[0x2001]);
  EXPECT_EQ(served(0x1005), cart.bytes()[0x1005]);
  // A lower address goes first: the list stays sorted.
  find(0x0800, 4);
  EXPECT_EQ(in_use(), (std::vector<uint32_t>{0x0800, 0x1000, 0x1030, 0x2000}));
}

TEST_F(AudioManager, ABufferLivesForItsFrameAndTheNext) {
  init_dma(4, 64);
  const uint32_t r = find(0x1000, 8);
  run(audio::kAgeSampleDma);
  EXPECT_EQ(recv->count(), 1u);  // the frame's one completion drained
  EXPECT_EQ(recv->last().a[2], os::kNoBlock);
  EXPECT_EQ(find(0x1000, 8), r);  // a hit in the next frame does not extend its life
  run(audio::kAgeSampleDma);
  EXPECT_EQ(recv->count(), 1u);
  EXPECT_TRUE(in_use().empty());
  EXPECT_EQ(mem.read_u32(mgr::kDmaFree), r);
  find(0x1000, 8);
  EXPECT_EQ(pi->count(), 2u);
}

TEST_F(AudioManager, MoreRequestsThanBuffersStillGetTheirData) {
  constexpr uint32_t kN = 3;
  init_dma(kN, 64);
  // 2N + 2 distinct requests in one frame: every one is served correctly, the message array is
  // never overrun, and the completions are drained when it is full.
  for (uint32_t i = 0; i < 2 * kN + 2; i++) {
    const uint32_t a = 0x100 * (i + 1) + 5;
    SCOPED_TRACE(i);
    EXPECT_EQ(served(a), cart.bytes()[a]);
    EXPECT_LE(in_use().size(), kN);
    EXPECT_LE(static_cast<int32_t>(mem.read_u32(mgr::kDmaTransfers)), static_cast<int32_t>(2 * kN));
  }
  EXPECT_EQ(pi->count(), 2 * kN + 2);
  EXPECT_EQ(recv->count(), 2 * kN);
}

TEST_F(AudioManager, DirectAndUnmappedAddresses) {
  init_dma(4, 64);
  mem.write_u32(mgr::kDirectSamples, 1);
  EXPECT_EQ(find(0x80250000, 8), 0u);
  EXPECT_EQ(physical(0x80250000, 8), 0x00250000u);
  EXPECT_EQ(pi->count(), 0u);
  // From 0xFF000000 up the cache is used even so; without a handle the data is silence.
  testing::internal::CaptureStderr();
  const uint32_t r = find(0xFF000011, 8);
  EXPECT_EQ(find(0xFF000012, 8), r);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_EQ(pi->count(), 0u);
  EXPECT_EQ(mem.read_u32(r + dma::kStart), 0x140010u);
  for (uint32_t i = 0; i < 64; i++) EXPECT_EQ(mem.read_u8(mem.read_u32(r + dma::kBuffer) + i), 0) << i;
  // With a handle the high address maps into the cartridge through it.
  run(audio::kAgeSampleDma);
  run(audio::kAgeSampleDma);
  mem.write_u32(mgr::kHighHandle, 0x80400100);
  find(0xFF000040, 8);
  EXPECT_EQ(pi->last().a[0], 0x80400100u);
  EXPECT_EQ(mem.read_u32(pi->last().a[1] + audio::io_record::kDevice), 0x140040u);
}

}  // namespace
