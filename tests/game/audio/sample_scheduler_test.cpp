// The console kit's sample scheduler on synthetic SdkSampleScheduler and SchedulerTask records:
// the message queues are scripted (a send stores the message, a receive takes it, and a blocking
// receive from an empty queue ends the scenario), the task start and the video calls are recorders.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "game/audio/audio_manager.h"
#include "game/audio/kit/sample_scheduler.h"
#include "game/console_call.h"
#include "tests/support/call.h"
#include "tests/support/game_world.h"

namespace {
namespace sample_scheduler_test {

namespace kit = game::kit;
namespace sc = game::kit::sample_scheduler;
namespace st = game::kit::scheduler_task;

constexpr uint32_t kCreateMesgQueue = 0x80103830, kCreateThread = 0x80103860, kRecvMesg = 0x8010D880;
constexpr uint32_t kSendMesg = 0x8010F6D0, kSetEventMesg = 0x8010F820, kSpTaskStartGo = 0x8011038C;
constexpr uint32_t kStartThread = 0x80110560, kViBlack = 0x80111330, kViGetCurrentFramebuffer = 0x801114E0;
constexpr uint32_t kViGetNextFramebuffer = 0x80111520, kViSetEvent = 0x80111A10, kViSetMode = 0x80111A80;
constexpr uint32_t kViSwapBuffer = 0x80111CB0;
constexpr uint32_t kShown = 0x80200000, kOther = 0x80300000;
constexpr uint32_t kEmpty = 0xFFFFFFFF;
constexpr int kS0 = quorl::r_s0;

struct EndOfScenario {};

uint32_t a(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

class SampleScheduler : public gametest::GameTest {
 protected:
  void SetUp() override {
    sched = scratch(sc::kSize);
    send = &fake(kSendMesg, "osSendMesg").does([this](uint8_t*, quorl_context* ctx) {
      queues[a(ctx, 0)].push_back(a(ctx, 1));
    });
    recv = &fake(kRecvMesg, "osRecvMesg").does([this](uint8_t* rdram, quorl_context* ctx) {
      std::deque<uint32_t>& q = queues[a(ctx, 0)];
      if (q.empty()) {
        if (a(ctx, 2) == 1) throw EndOfScenario{};
        game::set_v0(ctx, kEmpty);
        return;
      }
      if (a(ctx, 1) != 0) game::wr32(rdram, a(ctx, 1), q.front());
      q.pop_front();
    });
    start = &fake(kSpTaskStartGo, "osSpTaskStartGo");
    current = &fake(kViGetCurrentFramebuffer, "osViGetCurrentFramebuffer").returns(kShown);
    next = &fake(kViGetNextFramebuffer, "osViGetNextFramebuffer").returns(kShown);
    black = &fake(kViBlack, "osViBlack");
    swap = &fake(kViSwapBuffer, "osViSwapBuffer");
  }

  // A task with its own done queue; its state starts as its flags' processor bits.
  uint32_t task(uint32_t type, uint32_t flags, uint32_t frame_buffer = 0) {
    const uint32_t t = scratch(st::kSize);
    words(t, {0, flags & 3, flags, frame_buffer, type});
    mem.write_u32(t + st::kDoneQueue, scratch(0x18));
    mem.write_u32(t + st::kDoneMessage, t + 0x100);
    return t;
  }
  uint32_t graphics(uint32_t flags, uint32_t frame_buffer = 0) { return task(st::kGraphicsType, flags, frame_buffer); }
  // As the audio manager's hooks make them: needing the RSP.
  uint32_t audio() { return task(st::kAudioType, st::kNeedsRsp); }
  uint32_t word(uint32_t record, uint32_t offset) const { return mem.read_u32(record + offset); }
  uint32_t state(uint32_t t) const { return word(t, st::kState); }

  // The tasks of a list, from its head word.
  std::vector<uint32_t> list(uint32_t head) const {
    std::vector<uint32_t> out;
    for (uint32_t t = word(sched, head); t != 0 && out.size() < 16; t = word(t, st::kNext)) out.push_back(t);
    return out;
  }
  void set_list(uint32_t head, uint32_t tail, std::vector<uint32_t> tasks) {
    mem.write_u32(sched + head, tasks.empty() ? 0 : tasks.front());
    mem.write_u32(sched + tail, tasks.empty() ? 0 : tasks.back());
    for (size_t i = 0; i < tasks.size(); ++i) mem.write_u32(tasks[i] + st::kNext, i + 1 < tasks.size() ? tasks[i + 1] : 0);
  }
  // Tasks the recorder saw started, by their SchedulerTask.
  std::vector<uint32_t> started() const {
    std::vector<uint32_t> out;
    for (const gametest::Seen& s : start->calls()) out.push_back(s.a[0] - st::kTask);
    return out;
  }
  std::deque<uint32_t>& done(uint32_t t) { return queues[word(t, st::kDoneQueue)]; }

  struct Chosen {
    uint32_t sp, dp, avail;
  };
  Chosen schedule(uint32_t avail) {
    const uint32_t out = scratch(8);
    words(out, {0, 0});
    const uint32_t left = run(kit::kScSchedule, {sched, out, out + 4, avail});
    return {mem.read_u32(out), mem.read_u32(out + 4), left};
  }
  // The retrace routine with the scheduler in s4; the caller's saved registers must survive it.
  void retrace() {
    testsupport::Call c(mem, gametest::kStackTop);
    for (int i = 0; i < 4; ++i) c.ctx().gpr[kS0 + i] = quorl::sign_extend32(0x80700000u + i);
    c.ctx().gpr[kS0 + 4] = quorl::sign_extend32(sched);
    c.run_at(kit::kSchedulerHandleRetrace);
    EXPECT_EQ(c.sp(), gametest::kStackTop);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<uint32_t>(c.ctx().gpr[kS0 + i]), 0x80700000u + i) << "s" << i;
    EXPECT_EQ(static_cast<uint32_t>(c.ctx().gpr[kS0 + 4]), sched);
  }
  // The thread loop over the interrupt messages, until it waits on an empty interrupt queue.
  void serve(std::vector<uint32_t> interrupts) {
    for (uint32_t m : interrupts) queues[sched + sc::kInterruptQueue].push_back(m);
    EXPECT_THROW(run(kit::kSampleSchedulerMain, {sched}), EndOfScenario);
  }
  uint32_t complete(uint32_t t) {
    testsupport::Call c(mem, gametest::kStackTop);
    c.ctx().gpr[kS0] = quorl::sign_extend32(t);
    c.run_at(kit::kSchedulerTaskComplete);
    return static_cast<uint32_t>(c.v0());
  }

  uint32_t sched = 0;
  std::map<uint32_t, std::deque<uint32_t>> queues;
  gametest::Recorder *send = nullptr, *recv = nullptr, *start = nullptr;
  gametest::Recorder *current = nullptr, *next = nullptr, *black = nullptr, *swap = nullptr;
};

TEST_F(SampleScheduler, SitsAtTheAddressesTheAudioManagersHooksCall) {
  EXPECT_EQ(kit::kSchedulerAddClient, game::audio::os_call::kSchedulerAddClient);
  EXPECT_EQ(kit::kSchedulerGetCommandQueue, game::audio::os_call::kSchedulerGetCommandQueue);
  EXPECT_EQ(run(kit::kSchedulerGetCommandQueue, {sched}), sched + sc::kCommandQueue);
}

TEST_F(SampleScheduler, CreationSetsUpTheQueuesEventsVideoAndThreadFour) {
  for (uint32_t o = 0; o < sc::kSize; o += 4) mem.write_u32(sched + o, 0xA5A5A5A5);
  mem.write_u32(sched + sc::kAudioPending, 0);
  for (uint32_t vram : {kCreateMesgQueue, kViSetMode, kSetEventMesg, kViSetEvent, kCreateThread, kStartThread}) {
    fake(vram, "call");
  }
  gametest::calls().clear();
  // The mode and the interval are bytes: the words' upper bits are not theirs.
  run(kit::kCreateSampleScheduler, {sched, 0x80400000, 17, 0x1202}, {0xFF01});
  const uint32_t irq = sched + sc::kInterruptQueue;
  // Each call with the arguments it takes.
  const std::map<uint32_t, int> taken = {{kCreateMesgQueue, 3}, {kViSetMode, 1},    {kViBlack, 1},
                                         {kSetEventMesg, 3},    {kViSetEvent, 3},   {kCreateThread, 4},
                                         {kStartThread, 1}};
  std::vector<std::vector<uint32_t>> seen;
  for (const gametest::Seen& s : gametest::calls()) {
    std::vector<uint32_t> args = {s.vram};
    args.insert(args.end(), s.a, s.a + taken.at(s.vram));
    if (s.vram == kCreateThread) args.insert(args.end(), {s.stack[0], s.stack[1]});
    seen.push_back(args);
  }
  const std::vector<std::vector<uint32_t>> want = {
      {kCreateMesgQueue, irq, sched + sc::kInterruptBuffer, 8},
      {kCreateMesgQueue, sched + sc::kCommandQueue, sched + sc::kCommandBuffer, 8},
      {kViSetMode, 0x80127090 + 80 * 2},
      {kViBlack, 1},
      {kSetEventMesg, 4, irq, 667},
      {kSetEventMesg, 9, irq, 668},
      {kSetEventMesg, 14, irq, 669},
      {kViSetEvent, irq, 666, 1},
      {kCreateThread, sched + sc::kThread, 4, kit::kSampleSchedulerMain, sched, 0x80400000, 17},
      {kStartThread, sched + sc::kThread},
  };
  EXPECT_EQ(seen, want);
  for (uint32_t o : {sc::kClients, sc::kAudioHead, sc::kGraphicsHead, sc::kAudioTail, sc::kGraphicsTail,
                     sc::kRspTask, sc::kRdpTask, sc::kRetraces}) {
    EXPECT_EQ(word(sched, o), 0u) << std::hex << o;
  }
  EXPECT_EQ(mem.read_u16(sched + sc::kRetraceNotice), 1);
  EXPECT_EQ(mem.read_u16(sched + sc::kPreNmiNotice), 4);
}

TEST_F(SampleScheduler, ClientsJoinAtTheHeadAndLeaveFromAnywhere) {
  const uint32_t c[3] = {scratch(8), scratch(8), scratch(8)};
  for (int i = 0; i < 3; ++i) run(kit::kSchedulerAddClient, {sched, c[i], 0x80500000u + 0x20u * i});
  auto clients = [&] {
    std::vector<uint32_t> out;
    for (uint32_t p = word(sched, sc::kClients); p != 0 && out.size() < 8; p = word(p, 0)) out.push_back(p);
    return out;
  };
  EXPECT_EQ(clients(), (std::vector<uint32_t>{c[2], c[1], c[0]}));
  EXPECT_EQ(word(c[1], 4), 0x80500020u);
  run(kit::kSchedulerRemoveClient, {sched, c[1]});  // the middle
  EXPECT_EQ(clients(), (std::vector<uint32_t>{c[2], c[0]}));
  run(kit::kSchedulerRemoveClient, {sched, c[1]});  // no longer in the list
  EXPECT_EQ(clients(), (std::vector<uint32_t>{c[2], c[0]}));
  run(kit::kSchedulerRemoveClient, {sched, c[2]});  // the head
  EXPECT_EQ(clients(), (std::vector<uint32_t>{c[0]}));
  run(kit::kSchedulerRemoveClient, {sched, c[0]});
  EXPECT_EQ(clients(), std::vector<uint32_t>{});
}

// The kind is the flags' low three bits, and the processors a task starts needing are its low two.
// Kinds 2, 6 and 7 take the processor their state needs (the RSP part first; the task leaves the
// list with its RDP part); a bus list takes both processors at once, or resumes a yielded RSP part;
// the other kinds are never scheduled.
TEST_F(SampleScheduler, EachKindOfGraphicsTaskTakesTheProcessorsItsStateNeeds) {
  enum Got { kNone, kTask };
  struct Case {
    const char* what;
    uint32_t kind, state, avail;
    Got sp, dp;
    uint32_t left;
    bool leaves;
  };
  const Case cases[] = {
      {"memory list on the RSP", 2, 2, 2, kTask, kNone, 0, false},
      {"memory list waits for the RSP", 2, 2, 1, kNone, kNone, 1, false},
      {"message variant 6 on the RSP", 6, 2, 3, kTask, kNone, 1, false},
      {"message variant 7 needing both: the RSP first", 7, 3, 3, kTask, kNone, 1, false},
      {"message variant 7 with its RSP part done", 7, 1, 3, kNone, kTask, 2, true},
      {"message variant 7 waits for the RSP, not the RDP", 7, 3, 1, kNone, kNone, 1, false},
      {"message variant 7 waits for the RDP", 7, 1, 2, kNone, kNone, 2, false},
      {"bus list takes both", 3, 3, 3, kTask, kTask, 0, true},
      {"bus list waits for the RDP", 3, 3, 2, kNone, kNone, 2, false},
      {"bus list waits for the RSP", 3, 3, 1, kNone, kNone, 1, false},
      {"yielded bus list resumes with the RDP it needs", 3, 0x23, 2, kTask, kTask, 0, true},
      {"yielded bus list without an RDP part", 3, 0x22, 3, kTask, kNone, 1, true},
      {"kind 0", 0, 0, 3, kNone, kNone, 3, false},
      {"kind 1", 1, 1, 3, kNone, kNone, 3, false},
      {"kind 4", 4, 0, 3, kNone, kNone, 3, false},
      {"kind 5", 5, 1, 3, kNone, kNone, 3, false},
      {"kind 5 with a stray RSP need", 5, 3, 3, kNone, kNone, 3, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const uint32_t g = graphics(0x60 | k.kind);
    mem.write_u32(g + st::kState, k.state);
    set_list(sc::kGraphicsHead, sc::kGraphicsTail, {g});
    const Chosen got = schedule(k.avail);
    EXPECT_EQ(got.sp, k.sp == kTask ? g : 0);
    EXPECT_EQ(got.dp, k.dp == kTask ? g : 0);
    EXPECT_EQ(got.avail, k.left);
    EXPECT_EQ(list(sc::kGraphicsHead), k.leaves ? std::vector<uint32_t>{} : std::vector<uint32_t>{g});
    EXPECT_EQ(word(sched, sc::kGraphicsTail), k.leaves ? 0 : g);
  }
}

TEST_F(SampleScheduler, PassesRepeatUntilNothingChanges) {
  // The head's RDP part takes the RDP and leaves; the next task's RSP part then takes the RSP.
  const uint32_t g1 = graphics(7), g2 = graphics(7);
  mem.write_u32(g1 + st::kState, st::kNeedsRdp);
  set_list(sc::kGraphicsHead, sc::kGraphicsTail, {g1, g2});
  const Chosen got = schedule(3);
  EXPECT_EQ(got.dp, g1);
  EXPECT_EQ(got.sp, g2);
  EXPECT_EQ(got.avail, 0u);
  EXPECT_EQ(list(sc::kGraphicsHead), std::vector<uint32_t>{g2});
}

TEST_F(SampleScheduler, PendingAudioTakesTheRspUnlessTheGraphicsHeadMayRunBeside) {
  const uint32_t a1 = audio(), a2 = audio();
  const uint32_t g = graphics(7);
  set_list(sc::kAudioHead, sc::kAudioTail, {a1, a2});
  set_list(sc::kGraphicsHead, sc::kGraphicsTail, {g});
  mem.write_u32(sched + sc::kAudioPending, 1);
  Chosen got = schedule(3);
  EXPECT_EQ(got.sp, a1);
  EXPECT_EQ(got.dp, 0u);
  EXPECT_EQ(got.avail, 1u);  // the graphics task needs the RSP first
  EXPECT_EQ(word(sched, sc::kAudioPending), 0u);
  EXPECT_EQ(list(sc::kAudioHead), std::vector<uint32_t>{a2});
  // The last audio task leaves the list empty, tail and all.
  mem.write_u32(sched + sc::kAudioPending, 1);
  got = schedule(3);
  EXPECT_EQ(got.sp, a2);
  EXPECT_EQ(word(sched, sc::kAudioHead), 0u);
  EXPECT_EQ(word(sched, sc::kAudioTail), 0u);

  // A graphics head with flag 0x10 runs first and stays at the head; audio keeps waiting.
  const uint32_t p = graphics(st::kParallel | 7);
  set_list(sc::kAudioHead, sc::kAudioTail, {a1});
  set_list(sc::kGraphicsHead, sc::kGraphicsTail, {p});
  mem.write_u32(sched + sc::kAudioPending, 1);
  got = schedule(3);
  EXPECT_EQ(got.sp, p);
  EXPECT_EQ(got.avail, 1u);
  EXPECT_EQ(word(sched, sc::kAudioPending), 1u);
  EXPECT_EQ(list(sc::kAudioHead), std::vector<uint32_t>{a1});
  EXPECT_EQ(list(sc::kGraphicsHead), std::vector<uint32_t>{p});
}

TEST_F(SampleScheduler, AGraphicsTaskWaitsWhileASwapIsPending) {
  const uint32_t g = graphics(7);
  next->returns(kOther);
  EXPECT_EQ(run(kit::kSchedulerTaskReady, {g}), 0u);
  set_list(sc::kGraphicsHead, sc::kGraphicsTail, {g});
  EXPECT_EQ(schedule(3).avail, 3u);
  next->returns(kShown);
  EXPECT_EQ(run(kit::kSchedulerTaskReady, {g}), g);
  EXPECT_EQ(schedule(3).sp, g);
  // No task: no question to the video.
  const size_t asked = current->count() + next->count();
  EXPECT_EQ(run(kit::kSchedulerTaskReady, {0}), 0u);
  EXPECT_EQ(current->count() + next->count(), asked);
}

TEST_F(SampleScheduler, ACompleteTaskSendsItsDoneMessageAndTheLastOfAFrameSwaps) {
  struct Case {
    uint32_t type, flags, state;
    uint32_t result;
    bool swaps;
  };
  const Case cases[] = {
      {st::kGraphicsType, 0x62, 2, 0, false},     // RSP part still running
      {st::kGraphicsType, 0x61, 1, 0, false},     // RDP part still running
      {st::kGraphicsType, 0x62, 0x10, 1, true},   // a yield request does not count
      {st::kGraphicsType, 0x22, 0, 1, false},     // last of the frame, no swap asked
      {st::kGraphicsType, 0x42, 0, 1, false},     // swap asked, not the last
      {st::kAudioType, 0x62, 0, 1, false},        // audio never swaps
  };
  mem.write_u32(kit::kFirstSwapPending, 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << std::hex << k.flags << " state " << k.state);
    const uint32_t t = task(k.type, k.flags, kOther);
    mem.write_u32(t + st::kState, k.state);
    const size_t swaps = swap->count();
    EXPECT_EQ(complete(t), k.result);
    EXPECT_EQ(done(t), k.result != 0 ? std::deque<uint32_t>{t + 0x100} : std::deque<uint32_t>{});
    if (k.result != 0) {
      EXPECT_EQ(send->last().a[2], 1u);  // blocking
    }
    EXPECT_EQ(swap->count(), swaps + (k.swaps ? 1 : 0));
  }
  EXPECT_EQ(black->count(), 0u);

  // Only the first swap unblanks the video.
  mem.write_u32(kit::kFirstSwapPending, 1);
  const uint32_t first = graphics(0x62, 0x80100000), second = graphics(0x62, 0x80180000);
  mem.write_u32(first + st::kState, 0);
  mem.write_u32(second + st::kState, 0);
  gametest::calls().clear();
  EXPECT_EQ(complete(first), 1u);
  EXPECT_EQ(complete(second), 1u);
  EXPECT_EQ(gametest::names(), (std::vector<std::string>{"osSendMesg", "osViBlack", "osViSwapBuffer", "osSendMesg",
                                                        "osViSwapBuffer"}));
  EXPECT_EQ(black->last().a[0], 0u);
  EXPECT_EQ(mem.read_u32(kit::kFirstSwapPending), 0u);
  EXPECT_EQ(swap->calls()[swap->count() - 2].a[0], 0x80100000u);
  EXPECT_EQ(swap->last().a[0], 0x80180000u);
}

TEST_F(SampleScheduler, ARetraceTakesTheCommandQueueIntoTheListsAndNotifiesEveryClient) {
  const uint32_t c1 = scratch(8), c2 = scratch(8);
  run(kit::kSchedulerAddClient, {sched, c1, 0x80500000});
  run(kit::kSchedulerAddClient, {sched, c2, 0x80500040});
  // Tasks arrive with stale next words and states; their flags carry more than the processors.
  const uint32_t a1 = audio(), g1 = graphics(0x63), g2 = graphics(0x42);
  for (uint32_t t : {a1, g1, g2}) {
    mem.write_u32(t + st::kNext, 0x80777770);
    mem.write_u32(t + st::kState, 0xFC);
  }
  // The RSP is busy with audio: the audio task waits and nothing is scheduled.
  const uint32_t running = audio();
  mem.write_u32(sched + sc::kRspTask, running);
  mem.write_u32(sched + sc::kRetraces, 41);
  queues[sched + sc::kCommandQueue] = {a1, g1, g2};
  retrace();
  EXPECT_EQ(word(sched, sc::kRetraces), 42u);
  EXPECT_EQ(list(sc::kAudioHead), std::vector<uint32_t>{a1});
  EXPECT_EQ(word(sched, sc::kAudioTail), a1);
  EXPECT_EQ(list(sc::kGraphicsHead), (std::vector<uint32_t>{g1, g2}));
  EXPECT_EQ(word(sched, sc::kGraphicsTail), g2);
  EXPECT_EQ(state(a1), 2u);
  EXPECT_EQ(state(g1), 3u);
  EXPECT_EQ(state(g2), 2u);
  EXPECT_EQ(word(sched, sc::kAudioPending), 1u);
  EXPECT_EQ(state(running), 2u);
  EXPECT_EQ(start->count(), 0u);
  for (const gametest::Seen& s : recv->calls()) EXPECT_EQ(s.a[2], 0u) << "a blocking receive";
  EXPECT_EQ(recv->count(), 4u);  // three tasks and the empty queue
  // The retrace notice is the scheduler's own address, sent without blocking.
  const std::vector<gametest::Seen> sent = send->calls();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].a[0], 0x80500040u);
  EXPECT_EQ(sent[1].a[0], 0x80500000u);
  for (const gametest::Seen& s : sent) {
    EXPECT_EQ(s.a[1], sched);
    EXPECT_EQ(s.a[2], 0u);
  }

  // A graphics task on the RSP is asked to yield to the waiting audio.
  const uint32_t busy = graphics(0x63);
  mem.write_u32(sched + sc::kRspTask, busy);
  retrace();
  EXPECT_EQ(state(busy), 0x13u);
  EXPECT_EQ(start->count(), 0u);

  // With the RSP free the audio starts.
  mem.write_u32(sched + sc::kRspTask, 0);
  retrace();
  EXPECT_EQ(started(), std::vector<uint32_t>{a1});
  EXPECT_EQ(word(sched, sc::kRspTask), a1);
}

// Audio first, one audio task per pending flag, graphics in its gaps: the scheduler's thread over
// a sequence of retraces and completions.
TEST_F(SampleScheduler, AudioRunsFirstAndASecondAudioTaskWaitsForTheNextAppend) {
  const uint32_t a1 = audio(), a2 = audio(), a3 = audio(), a4 = audio();
  // A frame of kind 7: its RSP part, then its RDP part.
  const uint32_t g = graphics(st::kSwapWhenDone | st::kLastOfFrame | 7, 0x80100000);
  mem.write_u32(kit::kFirstSwapPending, 0);
  // One retrace brings two audio tasks and a frame: the first audio task starts alone.
  queues[sched + sc::kCommandQueue] = {a1, a2, g};
  retrace();
  EXPECT_EQ(started(), std::vector<uint32_t>{a1});
  EXPECT_EQ(list(sc::kAudioHead), std::vector<uint32_t>{a2});
  EXPECT_EQ(word(sched, sc::kAudioPending), 0u);

  // Its end sends its done message; the frame's RSP part takes the processor, a2 still waits.
  serve({sc::kRspDoneMessage});
  EXPECT_EQ(done(a1), std::deque<uint32_t>{a1 + 0x100});
  EXPECT_EQ(started(), (std::vector<uint32_t>{a1, g}));
  EXPECT_EQ(word(sched, sc::kRspTask), g);

  // A retrace appends a3 while the frame runs: the frame is asked to yield; at its RSP part's end
  // the waiting a2 (not a3) starts and the frame's RDP part takes the rasteriser.
  queues[sched + sc::kCommandQueue] = {a3};
  mem.write_u32(kit::kRdpStartedA, 0);
  mem.write_u32(kit::kRdpStartedB, 7);
  serve({sc::kRetraceMessage, sc::kRspDoneMessage});
  EXPECT_EQ(started(), (std::vector<uint32_t>{a1, g, a2}));
  EXPECT_EQ(done(g), std::deque<uint32_t>{});
  EXPECT_EQ(word(sched, sc::kRspTask), a2);
  EXPECT_EQ(word(sched, sc::kRdpTask), g);
  EXPECT_EQ(mem.read_u32(kit::kRdpStartedA), 1u);
  EXPECT_EQ(mem.read_u32(kit::kRdpStartedB), 0u);
  EXPECT_EQ(list(sc::kAudioHead), std::vector<uint32_t>{a3});
  EXPECT_EQ(list(sc::kGraphicsHead), std::vector<uint32_t>{});

  // Both end: the frame's done message and its swap; a3 waits for the flag.
  serve({sc::kRdpDoneMessage, sc::kRspDoneMessage});
  EXPECT_EQ(done(g), std::deque<uint32_t>{g + 0x100});
  EXPECT_EQ(done(a2), std::deque<uint32_t>{a2 + 0x100});
  ASSERT_EQ(swap->count(), 1u);
  EXPECT_EQ(swap->last().a[0], 0x80100000u);
  EXPECT_EQ(started().size(), 3u);
  EXPECT_EQ(word(sched, sc::kRspTask), 0u);
  EXPECT_EQ(word(sched, sc::kRdpTask), 0u);

  // The next append sets it again, and a3 runs.
  queues[sched + sc::kCommandQueue] = {a4};
  serve({sc::kRetraceMessage});
  EXPECT_EQ(started(), (std::vector<uint32_t>{a1, g, a2, a3}));
  EXPECT_EQ(list(sc::kAudioHead), std::vector<uint32_t>{a4});
}

TEST_F(SampleScheduler, PreNmiNoticesReachEveryClientAndOtherMessagesAreIgnored) {
  serve({sc::kPreNmiMessage, 665, 670});
  EXPECT_EQ(send->count(), 0u);
  EXPECT_EQ(start->count(), 0u);
  const uint32_t c1 = scratch(8), c2 = scratch(8);
  run(kit::kSchedulerAddClient, {sched, c1, 0x80500000});
  run(kit::kSchedulerAddClient, {sched, c2, 0x80500040});
  serve({sc::kPreNmiMessage});
  EXPECT_EQ(queues[0x80500000], std::deque<uint32_t>{sched + sc::kPreNmiNotice});
  EXPECT_EQ(queues[0x80500040], std::deque<uint32_t>{sched + sc::kPreNmiNotice});
  for (const gametest::Seen& s : send->calls()) EXPECT_EQ(s.a[2], 0u);
}

}  // namespace sample_scheduler_test
}  // namespace
