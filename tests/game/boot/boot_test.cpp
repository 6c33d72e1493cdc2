// The entry, the main thread, gameInit and the main loop against recording fakes.
#include "tests/game/boot/fixture.h"

namespace boottest {
namespace {
namespace boot_test {

using namespace game;
namespace fl = game::flow;

// Address the faked readControllerMerged returns. The tests write the held buttons into the word
// at kPad + 4, which is where gameInit looks for them.
constexpr uint32_t kPad = 0x80216DB0;

// Puts every callee in the fixture's table and every hook behind a recorder, then adds what the
// boot chain needs beyond that. BootTest::SetUp and fake_all run first, so the fakes installed
// here take the place of earlier ones for the same address.
class BootChainTest : public BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    fake_all();
    // These four are not in the fixture's table, so fake_all leaves them alone. Without these
    // fakes their calls would not show up in names().
    for (auto [vram, name] : {std::pair{callee::kOsCreateThread, "osCreateThread"}, {callee::kOsStartThread, "osStartThread"},
                              {callee::kOsInitialize, "osInitialize"}, {callee::kOsCreateMesgQueue, "osCreateMesgQueue"}}) {
      fake(vram, name);
    }
    // Replaces the plain osGetTime from the table. The 64-bit time comes back as a high word in v0
    // and a low word in v1. The halves differ, so the test can tell which one reaches seedRandom.
    fake(callee::kOsGetTime, "osGetTime", [](uint8_t*, quorl_context* ctx) {
      ctx->gpr[quorl::r_v0] = 0x7;
      ctx->gpr[quorl::r_v1] = quorl::sign_extend32(0x89ABCDEF);
    });
    answers()["readControllerMerged"] = kPad;
  }
};

TEST_F(BootChainTest, EntryClearsItsRangeSetsTheStackAndStartsTheIdleThread) {
  // Words just below and just above the cleared range hold markers that must survive. Between them
  // the first word, one inside and the last word are filled, so a clear that starts late or stops
  // early by one word shows.
  mem.write_u32(0x80127E2C, 0xAAAAAAAA);
  for (uint32_t a : {0x80127E30u, 0x80200000u, 0x803B17ACu}) mem.write_u32(a, 0x55555555);
  mem.write_u32(0x803B17B0, 0xBBBBBBBB);
  testsupport::Call c(mem, 0x80100000);
  c.arg(0, 0);
  c.run_at(kGameEntryPoint);
  EXPECT_EQ(mem.read_u32(0x80127E2C), 0xAAAAAAAAu);
  for (uint32_t a : {0x80127E30u, 0x80200000u, 0x803B17ACu}) EXPECT_EQ(mem.read_u32(a), 0u) << std::hex << a;
  EXPECT_EQ(mem.read_u32(0x803B17B0), 0xBBBBBBBBu);
  EXPECT_EQ(c.sp(), kBootStack);
  // Both t0 and t1 must end on kClearEnd, the address where clearing stops.
  EXPECT_EQ(static_cast<uint32_t>(c.ctx().gpr[quorl::r_t0]), kClearEnd);
  EXPECT_EQ(static_cast<uint32_t>(c.ctx().gpr[quorl::r_t0 + 1]), kClearEnd);
  EXPECT_EQ(names(), (std::vector<std::string>{"osInitialize", "osCreateThread", "osStartThread"}));
  // osCreateThread takes six arguments: record, id, entry and argument in a0 to a3, then stack top
  // and priority on the stack. So stack[1] is the priority, 15.
  const Seen create = calls_of("osCreateThread")[0];
  EXPECT_EQ(create.a[0], kIdleThreadRecord);
  EXPECT_EQ(create.a[1], 1u);
  EXPECT_EQ(create.a[2], kIdleThread);
  EXPECT_EQ(create.a[3], 0u);
  EXPECT_EQ(create.stack[0], kIdleStackTop);
  EXPECT_EQ(create.stack[1], 15u);
  EXPECT_EQ(calls_of("osStartThread")[0].a[0], kIdleThreadRecord);
}

TEST_F(BootChainTest, MainThreadMakesItsQueueThenRunsTheMainLoop) {
  // The real loop would call gameInit and start running frames. The fake ends the chain here, so
  // names() holds just the main thread's own calls.
  fake(kGameMainLoop, "gameMainLoop");
  run(kMainThread);
  EXPECT_EQ(names(), (std::vector<std::string>{"osCreateMesgQueue", "gameMainLoop"}));
  const Seen q = calls_of("osCreateMesgQueue")[0];
  EXPECT_EQ(q.a[0], kMainMessageQueue);
  EXPECT_EQ(q.a[1], kMainMessages);
  EXPECT_EQ(q.a[2], 8u);
}

TEST_F(BootChainTest, GameInitCallsInOrderAndPicksTheVideoModeByTvType) {
  struct Case {
    uint32_t tv, mode_index;
  };
  // The mode index is not a simple function of the TV type: 1 gives 2, 0 gives 16 and 2 gives 30.
  // Type 3 has no mode of its own and gets the same 2 as type 1.
  for (const Case& c : {Case{1, 2}, Case{0, 16}, Case{2, 30}, Case{3, 2}}) {
    // Drops the previous case's calls. Otherwise names() would grow with each case and
    // calls_of(...)[0] would keep returning the first one.
    seen().clear();
    mem.write_u32(kTvType, c.tv);
    mem.write_u8(state::kRestartFlag, 1);
    // Fills the flow words with 9, which is neither of the values checked below, so a 0 or a 2
    // proves that gameInit wrote it.
    for (uint32_t w = fl::kPreviousState; w <= fl::kCurrentMode; w += 4) mem.write_u32(w, 9);
    run(kGameInit);
    // The order matters around the controller: the poll is requested, the busy-word hook waits,
    // and only then is the pad read.
    const std::vector<std::string> expected = {
        "soundInit", "graphicsInit", "startControllerThread", "createScheduler", "osGetTime", "seedRandom",
        "requestControllerPoll", "yield_while_busy_word_hook", "readControllerMerged", "initFrontEndOptions",
        "configure_native_match"};
    EXPECT_EQ(names(), expected);
    const Seen s = calls_of("createScheduler")[0];
    EXPECT_EQ(s.a[0], 3u);
    EXPECT_EQ(s.a[1], 30u);
    EXPECT_EQ(s.a[2], c.mode_index) << "TV type " << c.tv;
    EXPECT_EQ(s.a[3], 1u);
    EXPECT_EQ(s.stack[0], 2u);
    EXPECT_EQ(calls_of("seedRandom")[0].a[0], 0x89ABCDEFu);
    EXPECT_EQ(calls_of("readControllerMerged")[0].a[0], 0u);
    EXPECT_EQ(mem.read_u8(state::kRestartFlag), 0u);
    for (uint32_t w : {fl::kRequestedMode, fl::kRequestedState, fl::kFramesInMode, fl::kFramesInState}) {
      EXPECT_EQ(mem.read_u32(w), 0u);
    }
    // Current and previous start at 2 while the requests are 0, so the main loop's first iteration
    // sees a change in both mode and state.
    for (uint32_t w : {fl::kCurrentMode, fl::kCurrentState, fl::kPreviousMode, fl::kPreviousState}) {
      EXPECT_EQ(mem.read_u32(w), 2u);
    }
  }
}

TEST_F(BootChainTest, StartHeldAtStartUpOpensTheControllerPakScreen) {
  mem.write_u32(kPad + 4, 0x1000);
  run(kGameInit);
  const auto pak = calls_of("startPakOperation");
  ASSERT_EQ(pak.size(), 1u);
  EXPECT_EQ(pak[0].a[0], 3u);
  EXPECT_EQ(pak[0].a[1], 0u);
  EXPECT_EQ(pak[0].a[2], 0u);
  auto n = names();
  // The last call is configure_native_match, so the pak operation comes just before it, once the
  // front-end options are set.
  EXPECT_EQ(n[n.size() - 2], "startPakOperation");
  // Other buttons held: no pak screen.
  seen().clear();
  // 0xEFFF is every bit of the low halfword except 0x1000, so the test fails if gameInit reacts to
  // any held button instead of Start alone.
  mem.write_u32(kPad + 4, 0xEFFF);
  run(kGameInit);
  EXPECT_EQ(count("startPakOperation"), 0u);
}

// The flow words as a frame saw them.
struct FlowSeen {
  std::string who;
  uint32_t prev_mode, mode, frames_mode, prev_state, state, frames_state;
};

TEST_F(BootChainTest, MainLoopCopiesRequestsPerIterationAndHandsOverToTheAuthority) {
  std::vector<FlowSeen> flows;
  // Reads the words while the frame function runs. After the loop returns they would show the last
  // iteration's values only.
  auto note_flow = [&](const std::string& who) {
    flows.push_back({who, mem.read_u32(fl::kPreviousMode), mem.read_u32(fl::kCurrentMode), mem.read_u32(fl::kFramesInMode),
                     mem.read_u32(fl::kPreviousState), mem.read_u32(fl::kCurrentState), mem.read_u32(fl::kFramesInState)});
  };
  int finishes = 0, gameplay_frames = 0;
  fake(callee::kFrontEndFrame, "frontEndFrame", [&](uint8_t*, quorl_context*) {
    note_flow("front end");
    mem.write_u32(fl::kRequestedMode, 7);
    mem.write_u32(fl::kRequestedMode, 5);  // the last write wins
    mem.write_u32(fl::kRequestedState, 3);
  });
  fake(callee::kFinishFrame, "finishFrame", [&](uint8_t*, quorl_context*) {
    // The second finish belongs to the mode 5 iteration, which calls no frame function, so the
    // request that moves on to mode 1 has to be made here.
    if (++finishes == 2) mem.write_u32(fl::kRequestedMode, 1);
  });
  fake(kGameFrame, "gameFrame", [&](uint8_t*, quorl_context*) {
    note_flow("gameplay");
    // Set inside the second gameplay frame, so the authority check after that frame already
    // answers 1. That is what makes the loop return and lets run() come back.
    if (++gameplay_frames == 2) answers()["dedicated_authority_active"] = 1;
  });
  run(kGameMainLoop);
  std::vector<std::string> n = names();
  // The loop runs gameInit first, and configure_native_match is its last call. Everything after it
  // belongs to the iterations.
  const auto first = std::find(n.begin(), n.end(), "configure_native_match");
  ASSERT_NE(first, n.end());
  EXPECT_EQ(std::vector<std::string>(first + 1, n.end()),
            (std::vector<std::string>{"await_frame_record_hook", "frontEndFrame", "finishFrame",
                                      "await_frame_record_hook", "finishFrame",  // mode 5: the finish only
                                      "await_frame_record_hook", "gameFrame", "dedicated_authority_active", "finishFrame",
                                      "await_frame_record_hook", "gameFrame", "dedicated_authority_active",
                                      "prepare_authority_tick"}));
  // Four iterations ran but only three left a record, because mode 5 calls neither frame function.
  ASSERT_EQ(flows.size(), 3u);
  // First iteration: both words change from 2, the counters start at 0.
  EXPECT_EQ(flows[0].prev_mode, 2u);
  EXPECT_EQ(flows[0].mode, 0u);
  EXPECT_EQ(flows[0].frames_mode, 0u);
  EXPECT_EQ(flows[0].prev_state, 2u);
  EXPECT_EQ(flows[0].state, 0u);
  EXPECT_EQ(flows[0].frames_state, 0u);
  // Mode 5, then 1: frames in mode 0 on the first gameplay frame, 1 on the second; the state
  // request of iteration 1 took effect on iteration 2 and keeps counting.
  EXPECT_EQ(flows[1].prev_mode, 5u);
  EXPECT_EQ(flows[1].mode, 1u);
  EXPECT_EQ(flows[1].frames_mode, 0u);
  EXPECT_EQ(flows[1].state, 3u);
  EXPECT_EQ(flows[1].frames_state, 1u);
  EXPECT_EQ(flows[2].frames_mode, 1u);
  // State 3 counted 0 in iteration 2, 1 in iteration 3 and 2 in iteration 4. The change from mode
  // 5 to 1 reset the mode counter but not this one.
  EXPECT_EQ(flows[2].frames_state, 2u);
}

TEST_F(BootChainTest, OfflineHooksReturnAtOnceWhenNothingIsPendingAndStartTheCursors) {
  restore_hooks();  // the offline bodies themselves
  const uint32_t g = 0x80300000;
  mem.write_u32(0x801144F8, g);
  mem.write_u16(g + 0xC0, 1);
  // Zero here means no task is pending. With a nonzero word and no dedicated authority the hook
  // would wait, and the test would not get past the call.
  mem.write_u32(g + 0xC4, 0);
  // With 1 in the halfword at 0xC0, the cursors come from the entry at 0x90 + 16. Its three
  // pointers go to 0xC8, 0xCC and 0xD0, the last one advanced by 0x40.
  mem.write_u32(g + 0x90 + 16 + 4, 0x80310000);
  mem.write_u32(g + 0x90 + 16 + 8, 0x80320000);
  mem.write_u32(g + 0x90 + 16 + 12, 0x80330000);
  testsupport::Call c(mem);
  c.run(offline_await_frame_record_hook);
  EXPECT_EQ(mem.read_u32(g + 0xC8), 0x80310000u);
  EXPECT_EQ(mem.read_u32(g + 0xCC), 0x80320000u);
  EXPECT_EQ(mem.read_u32(g + 0xD0), 0x80330040u);
  // A pending task does not hold up the frames a dedicated authority drives.
  mem.write_u32(g + 0xC4, 0x80340000);
  // Clears the first cursor, so finding 0x80310000 there again proves that the second run wrote
  // it.
  mem.write_u32(g + 0xC8, 0);
  {
    game::HookOverride active(game::dedicated_authority_active,
                              [](uint8_t*, quorl_context* ctx) { ctx->gpr[quorl::r_v0] = 1; });
    c.run(offline_await_frame_record_hook);
  }
  EXPECT_EQ(mem.read_u32(g + 0xC8), 0x80310000u);
  mem.write_u32(0x80219230, 0);
  // This call and the next one have no expectation of their own. They pass by returning, given a
  // busy word of 0 and a ready halfword of 5.
  c.run(offline_yield_while_busy_word_hook);
  mem.write_u16(0x80222B20, 5);
  c.run(offline_yield_until_ready_hook);
  c.run(offline_dedicated_authority_active);
  EXPECT_EQ(c.v0(), 0u);
}

}  // namespace boot_test
}  // namespace
}  // namespace boottest
