// The game scheduler against a fake machine: the frame code's slot functions and pending task,
// a signal processor that records what it starts, a video output whose current framebuffer moves
// at the retrace after a swap, and stand-ins for the audio and controller sides. The handlers run
// as the scheduler thread calls them; one scenario runs the real thread on the console threads.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "game/devices/devices.h"
#include "game/functions.h"
#include "runtime/messages.h"
#include "runtime/sections.h"
#include "runtime/threads.h"
#include "tests/game/devices_support.h"
#include "tests/runtime/scenario.h"
#include "tests/support/console_memory.h"

namespace {
namespace scheduler_test {

using namespace game::sched;
using devtest::call;

constexpr uint32_t kFb[3] = {0x80000400u, 0x80025C00u, 0x8004B400u};
constexpr uint32_t kGfxTasks = 0x80320000u;  // task k at kGfxTasks + 0x100 * k
constexpr uint32_t kAudioTaskRecord = 0x80330000u;
constexpr uint32_t kRetrace = 0x800A140C, kSpDone = 0x800A15F0, kDpDone = 0x800A16F8,
                   kGfxReady = 0x800A179C, kPreReset = 0x800A17DC;

struct Machine {
  int16_t slots[4] = {-1, -1, -1, -1};
  uint32_t pending = 0;            // the frame record's pending task
  uint32_t vi_next = 0, vi_current = 0;
  uint32_t audio_answer = 0;       // what audioFrameTick gives
  bool auto_complete = false;      // the processors finish every started task at once
  std::deque<uint32_t> hardware;   // completions waiting to be delivered
  std::vector<std::string> log;
  int notifies = 0;
  uint32_t submitted = 0;
  int audio_ticks = 0;
  bool log_audio = false;  // audio ticks in the log
  std::map<uint32_t, std::string> names;
  std::string name(uint32_t task) { return names.count(task) ? names[task] : "?"; }
};
Machine* g = nullptr;

std::string fb_name(uint32_t fb) {
  for (int i = 0; i < 3; i++) if (kFb[i] == fb) return "fb" + std::to_string(i);
  return fb == 0 ? "none" : "other";
}
uint32_t a(quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
void v0(quorl_context* ctx, uint32_t v) { quorl::set_gpr_s32(ctx, quorl::r_v0, v); }

void get_fb_slot(uint8_t*, quorl_context* ctx) {
  const uint32_t n = a(ctx, 0);
  v0(ctx, n < 4 && g->slots[n] >= 0 && g->slots[n] < 3 ? kFb[g->slots[n]] : 0);
}
void set_fb_slot(uint8_t*, quorl_context* ctx) {
  const uint32_t n = a(ctx, 0), fb = a(ctx, 1);
  if (n >= 4) return;
  int16_t v = fb == 0 ? -1 : 3;
  for (int16_t i = 0; i < 3; i++) if (kFb[i] == fb) v = i;
  g->slots[n] = v;
}
void take_frame_task(uint8_t*, quorl_context* ctx) {
  v0(ctx, g->pending);
  g->pending = 0;
}
void sp_start(uint8_t*, quorl_context* ctx) {
  const uint32_t t = a(ctx, 0);
  g->log.push_back("start " + g->name(t));
  if (g->auto_complete) {
    g->hardware.push_back(kMsgSpDone);
    if (t != kAudioTaskRecord) g->hardware.push_back(kMsgDpDone);
  }
}
void vi_swap(uint8_t*, quorl_context* ctx) {
  g->vi_next = a(ctx, 0);
  g->log.push_back("swap " + fb_name(a(ctx, 0)));
}
void vi_black(uint8_t*, quorl_context* ctx) { g->log.push_back("black " + std::to_string(a(ctx, 0))); }
void vi_current(uint8_t*, quorl_context* ctx) { v0(ctx, g->vi_current); }
void audio_tick(uint8_t*, quorl_context* ctx) {
  g->audio_ticks++;
  if (g->log_audio) g->log.push_back("audio tick");
  v0(ctx, g->audio_answer);
}
void audio_done(uint8_t*, quorl_context*) { g->log.push_back("audio done"); }
void notify(uint8_t*, quorl_context*) { g->notifies++; }
void stop_all_rumble(uint8_t*, quorl_context*) { g->log.push_back("stop rumble"); }

void install_machine(Machine& m) {
  g = &m;
  devtest::install_functions();
  add_loaded_function(game::frame::kGetFbSlot, get_fb_slot);
  add_loaded_function(game::frame::kSetFbSlot, set_fb_slot);
  add_loaded_function(game::frame::kTakeFrameTask, take_frame_task);
  add_loaded_function(game::os::kSpTaskStartGo, sp_start);
  add_loaded_function(game::os::kViSwapBuffer, vi_swap);
  add_loaded_function(game::os::kViBlack, vi_black);
  add_loaded_function(game::os::kViGetCurrentFramebuffer, vi_current);
  add_loaded_function(0x80097660, audio_tick);
  add_loaded_function(0x800976AC, audio_done);
  add_loaded_function(0x80098AFC, notify);
  add_loaded_function(0x80098BF8, stop_all_rumble);
  m.names[kAudioTaskRecord] = "audio";
}

// The handlers, called as the scheduler thread calls them for each message.
class Scheduler : public testsupport::ConsoleMemoryTest {
 protected:
  void SetUp() override {
    install_machine(m);
    mem.write_u16(kBlock + kRetracesPerFrame, 2);
    call(rdram(), 0x800A134C, {kBlock});
  }
  void deliver(uint32_t message) {
    static const uint32_t handlers[] = {kRetrace, kSpDone, kDpDone, kGfxReady, kPreReset};
    call(rdram(), handlers[message - kMsgRetrace], {kBlock});
  }
  // Delivers the message, then every completion the processors report meanwhile.
  void send(uint32_t message) {
    deliver(message);
    while (!m.hardware.empty()) {
      const uint32_t next = m.hardware.front();
      m.hardware.pop_front();
      deliver(next);
    }
  }
  void retrace() {
    m.vi_current = m.vi_next;
    send(kMsgRetrace);
  }
  // The game has drawn frame `name` into framebuffer `fb` and hands its task over.
  void submit(const std::string& name, int fb) {
    const uint32_t task = kGfxTasks + 0x100 * m.submitted++;
    m.names[task] = name;
    mem.write_u32(task + 0x40, kFb[fb]);
    m.slots[3] = static_cast<int16_t>(fb);
    m.pending = task;
    send(kMsgGfxReady);
  }
  std::vector<std::string> take_log() { return std::exchange(m.log, {}); }
  std::vector<int> slots() const { return {m.slots[0], m.slots[1], m.slots[2], m.slots[3]}; }
  uint16_t sp_state() const { return mem.read_u16(kBlock + kSpState); }
  Machine m;
};

using Log = std::vector<std::string>;

TEST_F(Scheduler, SubmittedFrameMovesFromSlotThreeToTheScreen) {
  submit("A", 0);
  EXPECT_EQ(take_log(), Log{"start A"});
  EXPECT_EQ(slots(), (std::vector<int>{-1, -1, 0, -1}));
  EXPECT_EQ(sp_state(), kSpRunning);
  send(kMsgSpDone);
  EXPECT_EQ(sp_state(), 0);
  EXPECT_EQ(mem.read_u32(kBlock + kGfxTask), kGfxTasks);  // it waits for the display processor
  send(kMsgDpDone);
  EXPECT_EQ(slots(), (std::vector<int>{-1, 0, -1, -1}));
  EXPECT_EQ(mem.read_u32(kBlock + kGfxTask), 0u);

  // Retrace 1 is too early; retrace 2 swaps and unblanks; retrace 3 shows it.
  retrace();
  EXPECT_EQ(take_log(), Log{});
  retrace();
  EXPECT_EQ(take_log(), (Log{"black 0", "swap fb0"}));
  EXPECT_EQ(slots(), (std::vector<int>{-1, 0, -1, -1}));
  retrace();
  EXPECT_EQ(slots(), (std::vector<int>{0, -1, -1, -1}));
  EXPECT_EQ(mem.read_u32(kBlock + kRetraceCount), 3u);
  EXPECT_EQ(m.notifies, 3);

  // Without a queued buffer nothing swaps and the counter keeps running.
  retrace();
  retrace();
  EXPECT_EQ(take_log(), Log{});
  EXPECT_EQ(mem.read_u16(kBlock + kSinceSwap), 3);
}

TEST_F(Scheduler, SwapsArePacedAndTheScreenUnblanksOnce) {
  // A game that submits whenever a buffer is free, with processors that finish at once.
  m.auto_complete = true;
  int frames = 0;
  std::vector<int> swap_retraces;
  for (int r = 1; r <= 40; r++) {
    if (m.pending == 0 && m.slots[3] == -1) {
      for (int fb = 0; fb < 3; fb++) {
        if (fb != m.slots[0] && fb != m.slots[1] && fb != m.slots[2]) {
          submit("F" + std::to_string(frames++), fb);
          break;
        }
      }
    }
    retrace();
    for (const std::string& line : take_log()) {
      if (line.rfind("swap", 0) == 0) swap_retraces.push_back(r);
      if (line.rfind("black", 0) == 0) swap_retraces.push_back(-r);
    }
  }
  ASSERT_GE(swap_retraces.size(), 10u);
  EXPECT_LT(swap_retraces[0], 0) << "the first swap unblanks";
  int blacks = 0;
  for (size_t i = 0; i < swap_retraces.size(); i++) {
    if (swap_retraces[i] < 0) {
      blacks++;
      continue;
    }
    if (i > 0 && swap_retraces[i - 1] > 0) EXPECT_GE(swap_retraces[i] - swap_retraces[i - 1], 2);
  }
  EXPECT_EQ(blacks, 1);
}

TEST_F(Scheduler, FrameFinishedWhileOneIsQueuedWaitsForTheRetraceThatShowsIt) {
  submit("A", 0);
  send(kMsgSpDone);
  send(kMsgDpDone);
  retrace();
  retrace();  // swaps fb0; it is on screen from the next retrace
  submit("B", 1);
  send(kMsgSpDone);
  send(kMsgDpDone);  // slot 1 still holds fb0
  EXPECT_EQ(mem.read_u32(kBlock + kGfxDoneQueued), 1u);
  EXPECT_EQ(slots(), (std::vector<int>{-1, 0, 1, -1}));
  submit("C", 2);  // B still waits: C only becomes pending
  EXPECT_EQ(mem.read_u32(kBlock + kGfxPending), 1u);
  EXPECT_EQ(mem.read_u32(kBlock + kGfxTask), kGfxTasks + 0x100);
  take_log();

  // A retrace at which fb0 is not yet on screen hands nothing over.
  send(kMsgRetrace);
  EXPECT_EQ(slots(), (std::vector<int>{-1, 0, 1, 2}));
  EXPECT_EQ(mem.read_u32(kBlock + kGfxTask), kGfxTasks + 0x100);
  EXPECT_EQ(mem.read_u32(kBlock + kGfxDoneQueued), 1u);
  EXPECT_EQ(take_log(), Log{});

  retrace();  // fb0 reaches the screen: B is queued and C starts
  EXPECT_EQ(slots(), (std::vector<int>{0, 1, 2, -1}));
  EXPECT_EQ(take_log(), (Log{"swap fb0", "start C"}));  // fb0 was still the queued one
  EXPECT_EQ(mem.read_u32(kBlock + kGfxDoneQueued), 0u);
  EXPECT_EQ(mem.read_u32(kBlock + kGfxPending), 0u);
  retrace();
  EXPECT_EQ(take_log(), Log{});
  retrace();  // two retraces after the last swap: B goes up
  EXPECT_EQ(take_log(), Log{"swap fb1"});
}

TEST_F(Scheduler, AudioFramesComeEveryTwoRetracesAndWaitForTheGraphicsTask) {
  m.log_audio = true;
  m.audio_answer = kAudioTaskRecord;
  retrace();
  EXPECT_EQ(take_log(), Log{});
  retrace();
  EXPECT_EQ(take_log(), (Log{"audio tick", "start audio"}));
  retrace();  // the audio task still runs: no new tick
  EXPECT_EQ(take_log(), Log{});
  send(kMsgSpDone);
  EXPECT_EQ(take_log(), Log{"audio done"});
  EXPECT_EQ(sp_state(), 0);

  // A graphics task runs: the audio task waits for the processor instead of interrupting it.
  submit("G", 0);
  retrace();
  EXPECT_EQ(take_log(), (Log{"start G", "audio tick"}));
  EXPECT_EQ(sp_state(), kSpRunning | kAudioWaits);
  send(kMsgSpDone);  // the graphics task gives the processor up
  EXPECT_EQ(take_log(), Log{"start audio"});
  EXPECT_EQ(sp_state(), kSpRunning);
  send(kMsgSpDone);  // the audio task is done; G still waits for the display processor
  EXPECT_EQ(take_log(), Log{"audio done"});
  EXPECT_EQ(sp_state(), 0);
  EXPECT_EQ(mem.read_u32(kBlock + kGfxTask), kGfxTasks);
  send(kMsgDpDone);
  EXPECT_EQ(slots()[1], 0);

  // No audio task published: the next retrace asks again.
  m.audio_answer = 0;
  const int ticks = m.audio_ticks;
  retrace();  // one retrace since the last audio frame
  EXPECT_EQ(m.audio_ticks, ticks);
  retrace();
  retrace();
  EXPECT_EQ(m.audio_ticks, ticks + 2);
  EXPECT_EQ(mem.read_u32(kBlock + kAudioTask), 0u);
}

TEST_F(Scheduler, PreResetFadesTicksTheControllerAndStopsRumble) {
  for (uint32_t i = 0; i < 230400; i += 997) mem.write_u16(kFb[0] + 2 * i, static_cast<uint16_t>(0xFFFF - i));
  mem.write_u16(kFb[0] + 2 * 230399, 0xFFFF);
  mem.write_u16(kFb[0] + 2 * 230400, 0xFFFF);  // just past the three framebuffers
  submit("A", 0);
  send(kMsgSpDone);
  send(kMsgDpDone);
  take_log();
  send(kMsgPreReset);
  EXPECT_EQ(mem.read_u32(kPreResetCounter), 1u);
  m.audio_answer = kAudioTaskRecord;
  const int ticks = m.audio_ticks;
  std::vector<uint32_t> stops, darkened;
  for (uint32_t old = 1; old <= 40; old++) {
    const uint16_t before = mem.read_u16(kFb[0] + 2 * 230399);
    retrace();
    for (const std::string& line : take_log()) {
      if (line == "stop rumble") stops.push_back(old + 1);
      else ADD_FAILURE() << line << " during a pre-reset";
    }
    if (mem.read_u16(kFb[0] + 2 * 230399) != before) darkened.push_back(old);
  }
  EXPECT_EQ(m.notifies, 40);
  EXPECT_EQ(m.audio_ticks, ticks) << "no audio frame during a pre-reset";
  EXPECT_EQ(stops, (std::vector<uint32_t>{7, 15, 23, 31, 39}));
  // 0xFFFF darkens to 0x7BDE, 0x3DEE, 0x1EE6, ... until nothing is left: old counters 16..31.
  EXPECT_EQ(darkened.front(), 16u);
  EXPECT_EQ(mem.read_u16(kFb[0] + 2 * 230400), 0xFFFF);
  EXPECT_EQ(mem.read_u16(kFb[0]), 0u);
  EXPECT_EQ(mem.read_u32(kBlock + kRetraceCount), 0u);
  EXPECT_EQ(slots()[1], 0);  // nothing swapped or handed over
}

TEST_F(Scheduler, DarkeningHalvesEachChannel) {
  const uint16_t pixels[] = {0xFFFF, 0x0001, 0x0842, 0xF800, 0x07C0, 0x003E, 0x1234};
  for (size_t i = 0; i < 7; i++) mem.write_u16(kFb[1] + 2 * static_cast<uint32_t>(i), pixels[i]);
  mem.write_u32(kPreResetCounter, 16);
  retrace();
  for (size_t i = 0; i < 7; i++) {
    EXPECT_EQ(mem.read_u16(kFb[1] + 2 * static_cast<uint32_t>(i)), (pixels[i] >> 1) & 0x7BDE) << i;
  }
  EXPECT_EQ(mem.read_u32(kPreResetCounter), 17u);
}

// With the frame code's own slot functions and pending task on the frame record.
TEST_F(Scheduler, MovesTheFrameRecordsSlots) {
  for (const GameFunction& f : game::graphics_functions()) add_loaded_function(f.vram, f.func);
  constexpr uint32_t kFrameGfx = 0x801293E0u;
  mem.write_u32(0x80114500u, kFrameGfx);
  mem.write_u32(0x801144F8u, kFrameGfx);
  mem.write_u32(kFrameGfx + 0xB8, 320 * 240);  // pixels per framebuffer
  mem.write_u32(kFrameGfx + 0xBC, kFb[0]);
  auto slot = [&](uint32_t offset) { return static_cast<int16_t>(mem.read_u16(kFrameGfx + offset)); };
  for (uint32_t offset : {0xB0u, 0xB2u, 0xB4u, 0xB6u}) mem.write_u16(kFrameGfx + offset, 0xFFFF);
  const uint32_t task = kGfxTasks;
  m.names[task] = "A";
  mem.write_u32(task + 0x40, kFb[2]);
  mem.write_u16(kFrameGfx + 0xB0, 2);
  mem.write_u32(kFrameGfx + 0xC4, task);
  const uint16_t set = mem.read_u16(kFrameGfx + 0xC0);
  send(kMsgGfxReady);
  EXPECT_EQ(take_log(), Log{"start A"});
  EXPECT_EQ(mem.read_u32(kFrameGfx + 0xC4), 0u);
  EXPECT_EQ(mem.read_u16(kFrameGfx + 0xC0), set ^ 1);
  EXPECT_EQ(slot(0xB0), -1);
  EXPECT_EQ(slot(0xB2), 2);
  send(kMsgSpDone);
  send(kMsgDpDone);
  EXPECT_EQ(slot(0xB2), -1);
  EXPECT_EQ(slot(0xB4), 2);
  retrace();
  retrace();
  EXPECT_EQ(take_log(), (Log{"black 0", "swap fb2"}));
  retrace();
  EXPECT_EQ(slot(0xB4), -1);
  EXPECT_EQ(slot(0xB6), 2);
}

// ---- the thread on the console threads -------------------------------------------------------------

constexpr uint32_t kMainRecord = 0x80380000u;
constexpr uint32_t kMainSp = 0x80370000u;
constexpr uint32_t kModes = 0x80127090u;

std::vector<std::string> g_setup;
void record_set_mode(uint8_t*, quorl_context* ctx) { g_setup.push_back("mode " + std::to_string((a(ctx, 0) - kModes) / 80)); }
void record_features(uint8_t*, quorl_context* ctx) { g_setup.push_back("features " + std::to_string(a(ctx, 0))); }
void record_vi_event(uint8_t*, quorl_context* ctx) {
  g_setup.push_back("vi event " + std::to_string(a(ctx, 1)) + " every " + std::to_string(a(ctx, 2)));
}
// The processors report through the runtime's external queue, as the Gfx and SP Task threads do.
void sp_start_posting(uint8_t* rdram, quorl_context* ctx) {
  sp_start(rdram, ctx);
  tessim::send_external_message(kBlock, kMsgSpDone, false, tessim::EventKind::SP);
  tessim::send_external_message(kBlock, kMsgDpDone, false, tessim::EventKind::DP);
}

void thread_scenario() {
  auto& s = scenario::Scenario::make();
  static Machine m;
  install_machine(m);
  add_loaded_function(game::os::kViSetMode, record_set_mode);
  add_loaded_function(game::os::kViSetSpecialFeatures, record_features);
  add_loaded_function(game::os::kViSetEvent, record_vi_event);
  add_loaded_function(game::os::kSpTaskStartGo, sp_start_posting);
  s.spawn(kMainRecord, 2, 10, [&s](uint8_t* rdram) {
    auto send = [&](uint32_t message) { call(rdram, game::os::kSendMesg, {kBlock, message, 1}, {}, kMainSp); };
    call(rdram, 0x800A1150, {3, 30, 2, 1}, {2}, kMainSp);
    scenario::check_eq(g_setup, std::vector<std::string>{"mode 2", "features 66", "vi event 666 every 1"}, "video set-up");
    scenario::check_eq(m.log, std::vector<std::string>{"black 1"}, "blanked");
    scenario::check_eq(s.queue_ids(kBlock), std::vector<int32_t>{3}, "the scheduler waits on its queue");
    scenario::check_eq(s.mem.read_u16(kBlock + kRetracesPerFrame), uint16_t{2}, "retraces per frame");
    scenario::check_eq(s.mem.read_u16(kBlock + kBlanked), uint16_t{1}, "still blanked");
    {
      std::lock_guard lock(tessim::event_mutex());
      scenario::check_eq(tessim::event_registration_locked(tessim::EventKind::SP).message, kMsgSpDone, "SP event");
      scenario::check_eq(tessim::event_registration_locked(tessim::EventKind::DP).message, kMsgDpDone, "DP event");
    }
    m.log.clear();

    // Unknown values are dropped without effect.
    send(665);
    send(671);
    scenario::check_eq(s.mem.read_u32(kBlock + kRetraceCount), 0u, "dropped");
    scenario::check_eq(m.notifies, 0, "dropped");

    // A frame: the task starts, its completions arrive from outside, then two retraces swap it.
    s.mem.write_u32(kGfxTasks + 0x40, kFb[1]);
    m.names[kGfxTasks] = "A";
    m.slots[3] = 1;
    m.pending = kGfxTasks;
    send(kMsgGfxReady);
    send(kMsgRetrace);  // the completions are delivered first
    scenario::check_eq(m.slots[1], int16_t{1}, "queued for display");
    send(kMsgRetrace);
    scenario::check_eq(m.log, std::vector<std::string>{"start A", "black 0", "swap fb1"}, "frame flow");
    scenario::check_eq(m.notifies, 2, "controller ticks");
    scenario::check_eq(s.queue_ids(kBlock), std::vector<int32_t>{3}, "waiting again");
    s.finish();
  });
  s.start(kMainRecord);
  s.expect_log({});
}

TEST(SchedulerThread, RunsTheHandlersOnTheConsoleThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SCENARIO(thread_scenario);
}

}  // namespace scheduler_test
}  // namespace
