// The sample scheduler under its real callers on the real runtime: a synthetic game boots through
// start_runtime; its main thread creates the sample scheduler and starts the music player with a
// hook table that names the audio manager's scheduler hooks and with that scheduler in its
// configuration. The audio thread registers its client, waits for the scheduler's retrace notices
// and hands each frame's list to the scheduler's command queue as an audio task; the scheduler
// starts it through the runtime's task start, the task thread runs it through n_aspMain, and the
// done message lets the submit hook return so that the next frame begins. The runtime's state is
// process-wide, so the scenario runs in a child process and reports a failed check through its
// exit status.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "game/audio/audio_manager.h"
#include "game/audio/kit/sample_scheduler.h"
#include "game/audio/microcode/aspmain.h"
#include "game/audio/player.h"
#include "game/boot/boot.h"
#include "runtime/registration.h"
#include "runtime/startup.h"
#include "runtime/threads.h"
#include "tests/runtime/fake_renderer.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/cartridge.h"
#include "tests/support/runtime_game.h"
#include "tests/support/sound_start.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/temp_dir.h"

namespace {
namespace sample_scheduler_boot_test {

namespace audio = game::audio;
namespace kit = game::kit;
namespace mgr = game::audio::manager;

constexpr uint32_t kMainThreadFunc = 0x80071100;
constexpr uint32_t kMainRecord = 0x80380000, kMainStackTop = 0x80378000, kCallerStack = 0x80377000;
constexpr uint32_t kBootStack = 0x80201000;
constexpr uint32_t kScheduler = 0x80390000, kSchedulerStackTop = 0x80398000, kHookTable = 0x80398100;
constexpr uint32_t kConfig = 0x80398200;
constexpr uint32_t kHeap = 0x801B45D8, kHeapSize = 0x3EBC0;
constexpr int32_t kSchedulerPriority = 40;
constexpr uint32_t kCreateThread = 0x80103860, kStartThread = 0x80110560, kStartSpTask = 0x8011038C;
constexpr int kFrames = 4;

uint32_t rd32(uint8_t* rdram, uint32_t a) { return quorl::read_u32(rdram, quorl::sign_extend32(a)); }
void wr32(uint8_t* rdram, uint32_t a, uint32_t v) { quorl::write_u32(rdram, quorl::sign_extend32(a), v); }

std::mutex g_mutex;
std::vector<std::pair<int32_t, int32_t>> g_threads;  // (id, priority) in creation order
std::map<uint32_t, quorl_func*> g_real;
std::atomic<int> g_retraces_seen{0};   // audioWaitRetrace returns
std::atomic<int> g_frames_done{0};     // buildAudioTask returns
std::atomic<int> g_tasks_started{0};   // audio tasks handed to the task start
std::atomic<int> g_microcode_runs{0};
std::atomic<bool> g_quit_sent{false};
// Set by the token holder only.
bool g_client_registered = false;
bool g_tasks_as_built = true;

void name_thread(std::string& out, const tessim::ThreadRecord* record) {
  std::lock_guard lock(g_mutex);
  g_threads.emplace_back(record->id, record->priority);
  out = "VELK-" + std::to_string(record->id);
}

// The client the audio thread's init hook registered heads the scheduler's client list, its
// notice queue behind it.
void wait_retrace(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t client = rd32(rdram, mgr::kSchedulerClient);
  const uint32_t head = rd32(rdram, kScheduler + kit::sample_scheduler::kClients);
  g_client_registered = client != 0 && head == client &&
                        rd32(rdram, head + kit::scheduler_client_record::kQueue) ==
                            client + audio::scheduler_client::kNotices;
  g_real.at(audio::kAudioWaitRetrace.vram)(rdram, ctx);
  g_retraces_seen++;
}

void build_audio_task(uint8_t* rdram, quorl_context* ctx) {
  g_real.at(audio::kBuildAudioTask.vram)(rdram, ctx);
  g_frames_done++;
}

// Every task the scheduler starts is the audio task the submit hook built: type 2, a list, and
// its done queue the client's.
void start_sp_task(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t record = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t task = record - kit::scheduler_task::kTask;
  namespace at = audio::audio_task;
  const bool as_built = rd32(rdram, task + at::kType) == at::kAudioTask && rd32(rdram, task + at::kList) != 0 &&
                        rd32(rdram, task + at::kListSize) != 0 &&
                        rd32(rdram, task + at::kDoneQueue) ==
                            rd32(rdram, mgr::kSchedulerClient) + audio::scheduler_client::kDone;
  if (!as_built) g_tasks_as_built = false;
  g_tasks_started++;
  g_real.at(kStartSpTask)(rdram, ctx);
}

uint32_t counted_microcode(uint8_t* rdram, uint32_t ucode) {
  g_microcode_runs++;
  return audio::n_aspMain(rdram, ucode);
}
tessim::RspUcodeFunc* lookup_microcode(const void* task) {
  uint32_t type = 0;
  std::memcpy(&type, task, sizeof type);
  return type == 2 ? counted_microcode : nullptr;
}

uint32_t call(uint8_t* rdram, uint32_t vram, std::initializer_list<uint32_t> regs,
              std::initializer_list<uint32_t> stack = {}) {
  return static_cast<uint32_t>(testsupport::boot_call(rdram, vram, regs, kCallerStack, stack));
}

// The music player started as soundInit starts it, but with the hooks over the sample scheduler.
void main_thread(uint8_t* rdram, quorl_context*) {
  call(rdram, kit::kCreateSampleScheduler, {kScheduler, kSchedulerStackTop, kSchedulerPriority, 0}, {1});
  const uint32_t hooks[] = {audio::kAudioSchedulerClientInit.vram, audio::kAudioWaitRetrace.vram,
                            audio::kBuildAudioTask.vram};
  for (uint32_t k = 0; k < 3; ++k) wr32(rdram, kHookTable + 4 * k, hooks[k]);
  const uint32_t words[17] = {0, 8, kScheduler, 20, kHeap, kHeapSize, 0, 0, 0, 64, 256, 22050, 4096, 2, 58, 2048, 0};
  for (uint32_t i = 0; i < 17; ++i) wr32(rdram, kConfig + 4 * i, words[i]);
  call(rdram, audio::kMusicPlayerSetTable.vram, {kHookTable});
  call(rdram, audio::kMusicPlayerInit.vram, {kConfig});
  for (;;) tessim::yield_game_thread(rdram);
}

void boot_stub(uint8_t* rdram, quorl_context*) {
  testsupport::boot_call(rdram, kCreateThread, {kMainRecord, 2, kMainThreadFunc, 0}, kBootStack,
                         {kMainStackTop, 10});
  testsupport::boot_call(rdram, kStartThread, {kMainRecord}, kBootStack);
}

bool enough() {
  return g_frames_done >= kFrames && g_tasks_started >= kFrames && g_microcode_runs >= kFrames &&
         g_retraces_seen > kFrames;
}

void update_slot(void*) {
  static int updates = 0;
  static const auto started = std::chrono::steady_clock::now();
  if (updates++ == 0) quorl::request_game_start(gametest::kBootGameId, "");
  if (!enough() && std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) {
    std::fprintf(stderr, "the audio frames stalled: %d retraces seen, %d tasks started, %d run, %d frames done\n",
                 g_retraces_seen.load(), g_tasks_started.load(), g_microcode_runs.load(), g_frames_done.load());
    testsupport::end_boot_scenario(4);
  }
  if (enough() && !g_quit_sent.exchange(true)) quorl::request_quit();
}

// After the code copy: the player's tick reads its TV type word (1: 60 ticks a second).
void on_init(uint8_t* rdram, quorl_context*) { wr32(rdram, audio::player::kTvType, 1); }

void scheduler_scenario() {
  testsupport::TempDir dir;
  testsupport::use_boot_folder(dir.path());
  testsupport::CartridgeBuilder cart = gametest::boot_cartridge();
  gametest::put_sound_start(cart);
  GameEntry entry;
  entry.game_id = gametest::kBootGameId;
  entry.entry_address = quorl::sign_extend32(game::kGameEntryPoint);
  entry.entry_function = boot_stub;
  entry.on_init_callback = on_init;
  BOOT_CHECK(testsupport::register_boot_image(entry, cart.bytes()));

  testsupport::SyntheticGame synthetic;
  g_real = gametest::add_game_tables(synthetic, {{game::kGameEntryPoint, boot_stub},
                                                 {kMainThreadFunc, main_thread},
                                                 {audio::kAudioWaitRetrace.vram, wait_retrace},
                                                 {audio::kBuildAudioTask.vram, build_audio_task},
                                                 {kStartSpTask, start_sp_task}})
               .real;
  synthetic.register_sections();

  quorl::RuntimeConfig config = testsupport::boot_config();
  config.rsp.get_rsp_microcode = lookup_microcode;
  config.renderer.create_render_context = fake::make_context;
  config.gfx.update_gfx = update_slot;
  config.threads.name_game_thread = name_thread;
  quorl::start_runtime(config);

  BOOT_CHECK(enough());
  {
    std::lock_guard lock(g_mutex);
    bool scheduler_thread = false;
    for (const auto& [id, priority] : g_threads) {
      if (id == 4) scheduler_thread = priority == kSchedulerPriority;
    }
    BOOT_CHECK(scheduler_thread);
  }
  BOOT_CHECK(g_client_registered);
  BOOT_CHECK(g_tasks_as_built);
  BOOT_CHECK(fake::tasks_run() == 0);  // nothing reached the graphics path
  testsupport::end_boot_scenario(0);
}

TEST(SampleSchedulerOnTheRuntime, AudioFramesRunAsTasksOfTheSampleScheduler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(scheduler_scenario(), ::testing::ExitedWithCode(0), "");
}

}  // namespace sample_scheduler_boot_test
}  // namespace
