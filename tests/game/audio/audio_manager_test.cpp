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
#include "game/audio/library.h"
#include "game/audio/synth.h"
#include "game/console_call.h"
#include "tests/support/cartridge.h"
#include "tests/support/game_world.h"

namespace {
namespace audio_manager_test {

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
    queues = &fake(os::kCreateMesgQueue, "osCreateMesgQueue").does([](uint8_t* rdram, quorl_context* ctx) {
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
  gametest::Recorder* queues = nullptr;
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

// The scheduler hooks, which only a hook table in game data reaches, against natives standing in
// for the SDK scheduler's client registration and command queue.
TEST_F(AudioManager, SchedulerHooksRegisterWaitForTheRetraceAndRunTheTaskToItsEnd) {
  constexpr uint32_t kSched = 0x80450000, kCommands = 0x80450100;
  namespace sc = audio::scheduler_client;
  gametest::Recorder& add = fake(os::kSchedulerAddClient, "schedulerAddClient");
  gametest::Recorder& commands = fake(os::kSchedulerGetCommandQueue, "schedulerGetCommandQueue").returns(kCommands);
  std::vector<uint32_t> task;
  gametest::Recorder& send = fake(os::kSendMesg, "osSendMesg").does([&](uint8_t* rdram, quorl_context* ctx) {
    const uint32_t t = quorl::arg_u32(ctx, quorl::r_a1);
    for (uint32_t o = 0; o < audio::audio_task::kSize; o += 4) task.push_back(game::rd32(rdram, t + o));
  });
  run(audio::kSetAudioScheduler, {kSched});
  EXPECT_EQ(mem.read_u32(mgr::kScheduler), kSched);

  run(audio::kAudioSchedulerClientInit);
  const uint32_t client = mem.read_u32(mgr::kSchedulerClient);
  EXPECT_EQ(client, kRegion);  // the first block of the player's heap
  const std::vector<gametest::Seen> made = queues->calls();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(std::vector<uint32_t>(made[0].a, made[0].a + 3),
            (std::vector<uint32_t>{client + sc::kNotices, client + sc::kNoticeBuffer, 4}));
  EXPECT_EQ(std::vector<uint32_t>(made[1].a, made[1].a + 3),
            (std::vector<uint32_t>{client + sc::kDone, client + sc::kDoneBuffer, 4}));
  ASSERT_EQ(add.count(), 1u);
  const gametest::Seen added = add.last();
  EXPECT_EQ(std::vector<uint32_t>(added.a, added.a + 3),
            (std::vector<uint32_t>{kSched, client, client + sc::kNotices}));

  // The wait takes one notice blocking and discards the next without blocking, until a retrace
  // (halfword 1) comes; a retrace among the discarded ones does not end it.
  const uint32_t notices = scratch(16);
  halves(notices, {2, 0, 1, 0, 5, 0, 1, 0});  // pre-NMI, a retrace, another notice, a retrace
  const uint32_t taken[] = {notices, notices + 8, notices + 12}, discarded = notices + 4;
  size_t blocking = 0;
  recv->does([&](uint8_t* rdram, quorl_context* ctx) {
    const bool block = quorl::arg_u32(ctx, quorl::r_a2) == os::kBlock;
    game::wr32(rdram, quorl::arg_u32(ctx, quorl::r_a1), block ? taken[std::min<size_t>(blocking++, 2)] : discarded);
  });
  gametest::calls().clear();
  run(audio::kAudioWaitRetrace);
  const std::vector<gametest::Seen> waits = recv->calls();
  ASSERT_EQ(waits.size(), 6u);
  for (size_t i = 0; i < waits.size(); i++) {
    EXPECT_EQ(waits[i].a[0], client + sc::kNotices) << i;
    EXPECT_EQ(waits[i].a[2], i % 2 == 0 ? os::kBlock : os::kNoBlock) << i;
  }

  // The task goes to the scheduler's command queue, and the hook returns once it is done.
  const uint32_t record = scratch(audio::frame_record::kSize);
  words(record, {0x80123400, 0x1F8, 0x800FA210, 0x801262E0});
  for (uint32_t a = gametest::kStackTop - 0x200; a < gametest::kStackTop; a += 4) mem.write_u32(a, 0xCDCDCDCD);
  recv->does({});
  gametest::calls().clear();
  run(audio::kBuildAudioTask, {record});
  EXPECT_EQ(gametest::names(), (std::vector<std::string>{"schedulerGetCommandQueue", "osSendMesg", "osRecvMesg"}));
  EXPECT_EQ(commands.last().a[0], kSched);
  EXPECT_EQ(send.last().a[0], kCommands);
  EXPECT_EQ(send.last().a[2], os::kBlock);
  EXPECT_EQ(recv->last().a[0], client + sc::kDone);
  EXPECT_EQ(recv->last().a[2], os::kBlock);
  ASSERT_EQ(task.size(), 22u);
  const uint32_t at = send.last().a[1], done = task[0x54 / 4];
  const uint32_t kUnwritten = 0xCDCDCDCD;
  EXPECT_EQ(task, (std::vector<uint32_t>{0, kUnwritten, 2, kUnwritten, 2, 0, 0x800F8DB0, 0xD0, 0x800FA210, 4096,
                                         0x801262E0, 2048, 0, 0, 0, 0, 0x80123400, 0x1F8, 0, 0, client + sc::kDone,
                                         done}));
  // The done message is a word of the hook's own frame, apart from the task.
  EXPECT_TRUE(done < at || done >= at + audio::audio_task::kSize);
  EXPECT_GE(done, send.last().sp);
  EXPECT_LT(done, gametest::kStackTop);
}

// The manager started with the front end's configuration, the synthesizer's start a recorder.
class AudioManagerStart : public AudioManager {
 protected:
  void SetUp() override {
    AudioManager::SetUp();
    config = scratch(0x44);
    const uint32_t words[17] = {0, 42, 0, 20, kRegion, kRegionSize, 0, 0, 0, 64, 256, 22050, 4096, 2, 58, 2048, 0};
    for (uint32_t i = 0; i < 17; i++) mem.write_u32(config + 4 * i, words[i]);
    synth = &fake(audio::kStartSynthesizer);
    frequency = &fake(os::kAiSetFrequency, "osAiSetFrequency").returns(22050);
    thread = &fake(os::kCreateThread, "osCreateThread");
    start = &fake(os::kStartThread, "osStartThread");
    run(audio::kStartAudioManager, {config, 60, 2});
  }
  uint32_t buffer(uint32_t k) const { return mem.read_u32(mem.read_u32(mgr::kFrameBuffers) + 8 * k); }

  uint32_t config = 0;
  gametest::Recorder *synth = nullptr, *frequency = nullptr, *thread = nullptr, *start = nullptr;
};

TEST_F(AudioManagerStart, TakesTheHeapInOrderAndStartsThreadThree) {
  namespace cfg = audio::synth_config;
  ASSERT_EQ(synth->count(), 1u);
  const gametest::Seen s = synth->last();
  EXPECT_EQ(s.a[0], mgr::kSynthRecord);
  const uint32_t c = s.a[1];
  EXPECT_EQ(mem.read_u32(c + cfg::kVoices), 42u);
  EXPECT_EQ(mem.read_u32(c + cfg::kPhysicalVoices), 42u);
  EXPECT_EQ(mem.read_u32(c + cfg::kUpdates), 256u);
  EXPECT_EQ(mem.read_u32(c + cfg::kDmaSetUp), audio::kSampleDmaNew.vram);
  EXPECT_EQ(mem.read_u32(c + cfg::kHeap), audio::kPlayerHeap);
  EXPECT_EQ(mem.read_u32(c + cfg::kOutputRate), 22050u);
  EXPECT_EQ(mem.read_u8(c + cfg::kEffectType), 2);
  EXPECT_EQ(frequency->last().a[0], 22050u);
  // The cache's messages, message words, records and 58 buffers, then the list, the frame
  // buffer records, three buffers of 4120 bytes (16-byte rounded) and the stack.
  uint32_t at = kRegion;
  auto next = [&](uint32_t bytes) {
    const uint32_t block = at;
    at += (bytes + 15) & ~15u;
    return block;
  };
  EXPECT_EQ(mem.read_u32(mgr::kDmaMessages), next(58 * 48));
  EXPECT_EQ(mem.read_u32(mgr::kDmaMessageBuffer), next(58 * 8));
  const uint32_t records = next(58 * 20);
  EXPECT_EQ(mem.read_u32(mgr::kDmaRecords), records);
  for (uint32_t i = 0; i < 58; i++) EXPECT_EQ(mem.read_u32(records + 20 * i + dma::kBuffer), next(2048)) << i;
  EXPECT_EQ(mem.read_u32(records + 20 * 57 + dma::kNext), 0u);
  EXPECT_EQ(mem.read_u32(mgr::kCommandList), next(4096 * 8));
  EXPECT_EQ(mem.read_u32(mgr::kFrameBuffers), next(24));
  for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(buffer(k), next(4120)) << k;
  const uint32_t stack = next(8192);
  EXPECT_EQ(mem.read_u32(mgr::kStack), stack);
  EXPECT_EQ(run(audio::kMusicHeapUsed), at - kRegion);
  ASSERT_EQ(thread->count(), 1u);
  const gametest::Seen t = thread->last();
  EXPECT_EQ(t.a[0], mgr::kThread);
  EXPECT_EQ(t.a[1], 3u);
  EXPECT_EQ(t.a[2], audio::kAudioThreadMain.vram);
  EXPECT_EQ(t.a[3], 0u);
  EXPECT_EQ(t.stack[0], stack + 8192);
  EXPECT_EQ(t.stack[1], 20u);
  EXPECT_EQ(start->last().a[0], mgr::kThread);
}

// The thread's loop never returns: the wait hook ends it after the frames the test asks for.
struct EndOfScenario {};
constexpr uint32_t kHooks = 0x807E0000, kInitHook = 0x807E0100, kWaitHook = 0x807E0200, kSubmitHook = 0x807E0300;

TEST_F(AudioManagerStart, EachFrameWaitsAgesQueuesTheLastBufferBuildsAndSubmits) {
  words(kHooks, {kInitHook, kWaitHook, kSubmitHook});
  mem.write_u32(mgr::kHookTable, kHooks);
  mem.write_u32(mgr::kLastSubmitted, 0);
  mem.write_u32(mgr::kCorrection, 0);
  constexpr int kFrames = 6;
  // Frame 3 finds no client and writes no commands.
  const uint32_t commands[kFrames] = {5, 5, 5, 0, 5, 5};
  int waits = 0, built = 0;
  gametest::Recorder& init = fake(kInitHook, "init");
  fake(kWaitHook, "wait").does([&](uint8_t*, quorl_context*) {
    if (++waits > kFrames) throw EndOfScenario{};
  });
  gametest::Recorder& submit = fake(kSubmitHook, "submit");
  fake(os::kAiGetStatus, "osAiGetStatus");
  fake(os::kAiGetLength, "osAiGetLength").returns(200 * 4);
  gametest::Recorder& queue = fake(os::kAiSetNextBuffer, "osAiSetNextBuffer");
  fake(audio::kAgeSampleDma);
  gametest::Recorder& build = fake(audio::kBuildAudioFrame).does([&](uint8_t* rdram, quorl_context* ctx) {
    const uint32_t n = commands[built++];
    game::wr32(rdram, quorl::arg_u32(ctx, quorl::r_a1), n);
    game::set_v0(ctx, quorl::arg_u32(ctx, quorl::r_a0) + 8 * n + 4);
  });
  gametest::calls().clear();
  EXPECT_THROW(run(audio::kAudioThreadMain), EndOfScenario);

  EXPECT_EQ(init.count(), 1u);
  EXPECT_EQ(init.last().a[0], kHooks);
  // The order of one frame, from the second on (the first has nothing to queue).
  std::vector<std::string> seen;
  for (const gametest::Seen& c : gametest::calls()) seen.push_back(c.name);
  const std::vector<std::string> second = {"wait", "osAiGetStatus", "osAiGetLength", "ageSampleDma",
                                           "osAiSetNextBuffer", "osVirtualToPhysical", "buildAudioFrame", "submit"};
  const size_t from = std::find(seen.begin() + 2, seen.end(), "wait") - seen.begin();
  ASSERT_LE(from + second.size(), seen.size());
  EXPECT_EQ(std::vector<std::string>(seen.begin() + from, seen.begin() + from + second.size()), second);

  const std::vector<gametest::Seen> builds = build.calls();
  ASSERT_EQ(builds.size(), static_cast<size_t>(kFrames));
  for (int f = 0; f < kFrames; f++) {
    EXPECT_EQ(builds[f].a[0], mem.read_u32(mgr::kCommandList));
    EXPECT_EQ(builds[f].a[2], buffer(f % 3) & 0x1FFFFFFF) << f;  // frame k builds into buffer k mod 3
    EXPECT_EQ(builds[f].a[3], 736u);
  }
  // Frames 0, 1, 2, 4, 5 are submitted with the list rounded down to whole commands.
  const std::vector<gametest::Seen> submits = submit.calls();
  ASSERT_EQ(submits.size(), 5u);
  const uint32_t record = submits[0].a[0];
  EXPECT_EQ(mem.read_u32(record + audio::frame_record::kList), mem.read_u32(mgr::kCommandList));
  EXPECT_EQ(mem.read_u32(record + audio::frame_record::kLength), 40u);
  EXPECT_EQ(mem.read_u32(record + audio::frame_record::kMicrocode), 0x800FA210u);
  EXPECT_EQ(mem.read_u32(record + audio::frame_record::kMicrocodeData), 0x801262E0u);
  // Buffer k is queued at frame k + 1; after the frame without commands nothing is queued.
  const std::vector<gametest::Seen> queued = queue.calls();
  ASSERT_EQ(queued.size(), 4u);
  const uint32_t want[] = {buffer(0), buffer(1), buffer(2), buffer(1)};
  for (size_t i = 0; i < queued.size(); i++) {
    EXPECT_EQ(queued[i].a[0], want[i]) << i;
    EXPECT_EQ(queued[i].a[1], 736u * 4) << i;
  }
  EXPECT_EQ(mem.read_u32(mgr::kLastSubmitted), mem.read_u32(mgr::kFrameBuffers) + 8 * 2);
}

}  // namespace audio_manager_test
}  // namespace
