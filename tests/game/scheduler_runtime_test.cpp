// The game scheduler on the real runtime: a synthetic game boots through start_runtime with a fake
// renderer context; its main thread creates the scheduler and submits frames as the frame code
// does, the Gfx Thread runs each graphics task and posts the SP and DP events, and the real VI
// Thread paces the retraces and moves the current framebuffer. Every frame's buffer passes
// slots 3, 2, 1 and 0, swaps come at least two retraces apart, and the screen unblanks once. The
// first frame's events come in one burst: the main thread keeps the processor until its task has
// run and twice as many retraces as the scheduler's queue holds have been posted, and the task's
// SP and DP events still reach the scheduler.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "game/devices/devices.h"
#include "game/functions.h"
#include "runtime/registration.h"
#include "runtime/replacements.h"
#include "runtime/sections.h"
#include "runtime/startup.h"
#include "runtime/threads.h"
#include "tests/game/devices_support.h"
#include "tests/runtime/fake_renderer.h"
#include "tests/support/cartridge.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/temp_dir.h"

namespace {
namespace scheduler_runtime_test {

using namespace game::sched;

constexpr char kGameId[] = "velkor.n64.us.1.0";
constexpr uint32_t kEntry = 0x80071000u;
constexpr uint32_t kMainThreadFunc = 0x80071100u;
constexpr uint32_t kMainRecord = 0x80380000u;
constexpr uint32_t kMainStackTop = 0x80378000u;
constexpr uint32_t kCallerStack = 0x80377000u;
constexpr uint32_t kTasks = 0x80330000u;  // two alternating task records
constexpr uint32_t kFb[3] = {0x80000400u, 0x80025C00u, 0x8004B400u};
constexpr int kFrames = 8;

// The frame code's side, as the slot functions and the pending task keep it. Only the token
// holder touches it.
int16_t g_slots[4] = {-1, -1, -1, -1};
uint32_t g_pending = 0;
std::vector<std::pair<int, int>> g_slot_log;  // (slot, framebuffer index or -1)
std::vector<uint32_t> g_swap_retraces;
int g_unblanks = 0;
std::atomic<bool> g_done{false};
std::atomic<bool> g_quit_sent{false};

// Retraces the VI Thread has gone through.
std::mutex g_vi_mutex;
std::condition_variable g_vi_signal;
uint64_t g_retraces = 0;  // guarded by g_vi_mutex
void count_retrace() {
  {
    std::lock_guard lock(g_vi_mutex);
    ++g_retraces;
  }
  g_vi_signal.notify_all();
}

// Keeps the processor (no library call) until the first task has run and the VI Thread has posted
// twice as many retraces as the scheduler's queue holds since.
void hold_through_a_burst() {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::unique_lock lock(g_vi_mutex);
  BOOT_CHECK(g_vi_signal.wait_until(lock, bound, [] { return fake::tasks_run() >= 1; }));
  const uint64_t from = g_retraces;
  BOOT_CHECK(g_vi_signal.wait_until(lock, bound, [&] { return g_retraces >= from + 2 * kQueueCapacity; }));
}

uint32_t a(quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
void v0(quorl_context* ctx, uint32_t v) { quorl::set_gpr_s32(ctx, quorl::r_v0, v); }

void get_fb_slot(uint8_t*, quorl_context* ctx) {
  const uint32_t n = a(ctx, 0);
  v0(ctx, n < 4 && g_slots[n] >= 0 ? kFb[g_slots[n]] : 0);
}
void set_fb_slot(uint8_t*, quorl_context* ctx) {
  const uint32_t n = a(ctx, 0), fb = a(ctx, 1);
  int16_t v = fb == 0 ? -1 : 3;
  for (int16_t i = 0; i < 3; i++) if (kFb[i] == fb) v = i;
  if (n < 4) g_slots[n] = v;
  g_slot_log.emplace_back(static_cast<int>(n), v);
}
void take_frame_task(uint8_t*, quorl_context* ctx) {
  v0(ctx, g_pending);
  g_pending = 0;
}
quorl_func* g_real_swap = nullptr;
quorl_func* g_real_black = nullptr;
void swap(uint8_t* rdram, quorl_context* ctx) {
  g_swap_retraces.push_back(quorl::read_u32(rdram, quorl::sign_extend32(kBlock + kRetraceCount)));
  g_real_swap(rdram, ctx);
}
void black(uint8_t* rdram, quorl_context* ctx) {
  if ((a(ctx, 0) & 0xFF) == 0) g_unblanks++;
  g_real_black(rdram, ctx);
}
void no_audio(uint8_t*, quorl_context* ctx) { v0(ctx, 0); }
void nothing(uint8_t*, quorl_context*) {}

// The game's main thread: the scheduler, then frames drawn into a free buffer and handed over.
void main_thread(uint8_t* rdram, quorl_context*) {
  devtest::call(rdram, 0x800A1150, {3, 30, 2, 1}, {2}, kCallerStack);
  auto free_buffer = [] {
    for (int fb = 0; fb < 3; fb++) {
      if (fb != g_slots[0] && fb != g_slots[1] && fb != g_slots[2]) return fb;
    }
    return -1;
  };
  int last = -1;
  for (int frame = 0; frame < kFrames; frame++) {
    while (g_pending != 0 || g_slots[3] != -1 || free_buffer() < 0) tessim::yield_game_thread(rdram);
    const int fb = free_buffer();
    last = fb;
    g_slots[3] = static_cast<int16_t>(fb);
    g_slot_log.emplace_back(3, fb);
    const uint32_t task = kTasks + 0x100 * static_cast<uint32_t>(frame & 1);
    quorl::write_u32(rdram, quorl::sign_extend32(task), 1);  // a graphics task
    quorl::write_u32(rdram, quorl::sign_extend32(task + 0x40), kFb[fb]);
    g_pending = task;
    devtest::call(rdram, game::os::kSendMesg, {kBlock, kMsgGfxReady, 1}, {}, kCallerStack);
    if (frame == 0) hold_through_a_burst();
  }
  // Until the last frame is on screen (slot 2 may still name it: a frame finished while another
  // was queued leaves its index there until the next task starts).
  while (g_slots[0] != last || g_slots[1] != -1 || g_slots[3] != -1) tessim::yield_game_thread(rdram);
  g_done = true;
  for (;;) tessim::yield_game_thread(rdram);
}

void boot_stub(uint8_t* rdram, quorl_context*) {
  devtest::call(rdram, game::os::kCreateThread, {kMainRecord, 2, kMainThreadFunc, 0}, {kMainStackTop, 10},
                0x80201000u);
  devtest::call(rdram, game::os::kStartThread, {kMainRecord}, {}, 0x80201000u);
}

void update_slot(void*) {
  static int updates = 0;
  static const auto started = std::chrono::steady_clock::now();
  if (updates++ == 0) quorl::request_game_start(kGameId, "");
  if (!g_done && std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) {
    std::fprintf(stderr, "the frames did not reach the screen in time: %zu tasks run\n", fake::tasks_run());
    testsupport::end_boot_scenario(4);
  }
  if (g_done && !g_quit_sent.exchange(true)) quorl::request_quit();
}

void runtime_scenario() {
  testsupport::TempDir dir;
  testsupport::use_boot_folder(dir.path());
  testsupport::CartridgeBuilder cart;
  cart.put_u32(0, 0x80371240u).put(0x20, {'V', 'E', 'L', 'K', 'O', 'R', '2', ' '});
  GameEntry entry;
  entry.game_id = kGameId;
  entry.entry_address = quorl::sign_extend32(kEntry);
  entry.entry_function = boot_stub;
  BOOT_CHECK(testsupport::register_boot_image(entry, cart.bytes()));

  testsupport::SyntheticGame synthetic;
  synthetic.add(kEntry, boot_stub).add(kMainThreadFunc, main_thread);
  for (const auto& slot : tessim::replacement_slots()) {
    if (slot.vram == game::os::kViSwapBuffer) {
      g_real_swap = slot.func;
      synthetic.add(slot.vram, swap, 0);
    } else if (slot.vram == game::os::kViBlack) {
      g_real_black = slot.func;
      synthetic.add(slot.vram, black, 0);
    } else {
      synthetic.add(slot.vram, slot.func, 0);
    }
  }
  for (const GameFunction& f : game::devices_functions()) {
    if (f.vram == 0x80097660) {
      synthetic.add(f.vram, no_audio);  // audioFrameTick: no audio thread here
    } else if (f.vram == 0x80098AFC || f.vram == 0x80098BF8) {
      synthetic.add(f.vram, nothing);  // the controller side
    } else {
      synthetic.add(f.vram, f.func, f.size);
    }
  }
  synthetic.add(game::frame::kGetFbSlot, get_fb_slot).add(game::frame::kSetFbSlot, set_fb_slot);
  synthetic.add(game::frame::kTakeFrameTask, take_frame_task);
  synthetic.register_sections();

  quorl::RuntimeConfig config = testsupport::boot_config();
  config.renderer.create_render_context = fake::make_context;
  config.gfx.update_gfx = update_slot;
  config.events.vi = count_retrace;
  quorl::start_runtime(config);
  BOOT_CHECK(g_done);

  // Each frame's buffer went 3 -> 2 -> 1 -> 0 in that order.
  std::vector<std::vector<int>> path(3);
  for (auto [slot, fb] : g_slot_log) {
    if (fb >= 0 && fb < 3 && (path[fb].empty() || path[fb].back() != slot)) path[fb].push_back(slot);
  }
  size_t cycles = 0;
  for (int fb = 0; fb < 3; fb++) {
    const std::vector<int>& p = path[fb];
    BOOT_CHECK(p.size() % 4 == 0);
    for (size_t i = 0; i < p.size(); i++) BOOT_CHECK(p[i] == 3 - static_cast<int>(i % 4));
    cycles += p.size() / 4;
  }
  BOOT_CHECK(cycles == static_cast<size_t>(kFrames));
  // Swaps at least two retraces apart; one unblank.
  BOOT_CHECK(g_swap_retraces.size() >= static_cast<size_t>(kFrames));
  for (size_t i = 1; i < g_swap_retraces.size(); i++) BOOT_CHECK(g_swap_retraces[i] - g_swap_retraces[i - 1] >= 2);
  BOOT_CHECK(g_unblanks == 1);
  BOOT_CHECK(fake::renderer().tasks.size() == static_cast<size_t>(kFrames));
  testsupport::end_boot_scenario(0);
}

TEST(SchedulerOnTheRuntime, FramesReachTheScreenThroughTheRealServices) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runtime_scenario(), ::testing::ExitedWithCode(0), "");
}

}  // namespace scheduler_runtime_test
}  // namespace
