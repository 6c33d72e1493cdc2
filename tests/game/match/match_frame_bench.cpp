// The CPU cost of one gameplay frame of the match on the real game (not a test: run it by hand).
// The match of the game_match scenario runs on the runtime (title, menus, team, vehicle and arena
// choice by the scripted controller, then the pad script of the match); once gameplay has run for
// a while, every benchmark iteration is one gameplay frame, timed as the CPU time the game's side
// spent on it: every thread of the process except the benchmark's, the pacer's and the runtime's
// main loop (the game's console threads, the scheduler, the audio thread and its task through
// n_aspMain, the graphics thread with the display side's interpretation of the frame's lists).
// The median frame is reported with its share of the 33.3 ms frame, beside the medians of the
// gameplay frame function, the audio microcode and the display-list interpretation.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <unordered_map>

#include "renderer/display/gbi.h"
#include "renderer/display/interpreter.h"
#include "renderer/display/rsp.h"
#include "renderer/display/state.h"
#include "tests/game/match/match_run.h"

namespace {

using namespace matchrun;

constexpr int kWarmUpFrames = 900;  // gameplay frames before the timing starts (past the introduction)

long thread_id() { return syscall(SYS_gettid); }
// The CPU clock of another thread of this process, by its kernel thread id.
clockid_t thread_clock(long tid) { return static_cast<clockid_t>((~static_cast<unsigned long>(tid) << 3) | 6); }
int64_t ns_of(clockid_t clock) {
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return -1;
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}
int64_t own_cpu_ns() { return ns_of(CLOCK_THREAD_CPUTIME_ID); }

std::atomic<long> g_main_loop_thread{0};
std::atomic<int64_t> g_frame_function_ns{0}, g_audio_task_ns{0}, g_display_ns{0};
std::mutex g_frame_mutex;
std::condition_variable g_frame_cv;
std::atomic<bool> g_frame_failed{false};

void game_frame(uint8_t* rdram, quorl_context* ctx) {
  const int64_t start = own_cpu_ns();
  play_game_frame(rdram, ctx);
  g_frame_function_ns += own_cpu_ns() - start;
  g_frame_cv.notify_all();
}

uint32_t timed_audio_task(uint8_t* rdram, uint32_t ucode) {
  const int64_t start = own_cpu_ns();
  const uint32_t r = game::audio::n_aspMain(rdram, ucode);
  g_audio_task_ns += own_cpu_ns() - start;
  return r;
}

void interpret_task(const void* task) {
  // The match check's display side, the one the scenario walks the lists with (graphics thread only).
  static matchchecks::DisplaySide* side = nullptr;
  const int64_t start = own_cpu_ns();
  if (side == nullptr) side = new matchchecks::DisplaySide(g_rdram.load());
  side->run(task);
  g_display_ns += own_cpu_ns() - start;
}

void update_slot(void*) {
  static int updates = 0;
  if (updates++ == 0) {
    g_main_loop_thread = thread_id();
    quorl::request_game_start(gametest::kBootGameId, "");
  }
}

void headless(quorl::RuntimeConfig&) { fake::renderer().on_task = interpret_task; }

// The match on a thread of its own: the runtime's main loop never returns while the bench runs.
void start_match_once() {
  static bool started = false;
  if (started) return;
  started = true;
  g_audio_task = timed_audio_task;
  std::thread([] {
    static testsupport::TempDir dir;
    testsupport::use_boot_folder(dir.path());
    std::map<uint32_t, quorl_func*> watch;
    watch[fe::kFrontEndFrame.vram] = front_end_frame;
    watch[game::kSetupGameMode] = setup_game_mode;
    watch[game::kGameFrame] = game_frame;
    watch[fe::kStartPakOperation.vram] = start_pak_operation;
    run_match(watch, update_slot, headless);
  }).detach();
}

// Waits (bounded) until the game has ended more than `frames` gameplay frames.
bool wait_for_frame_after(int frames, std::chrono::seconds bound) {
  std::unique_lock lock(g_frame_mutex);
  return g_frame_cv.wait_for(lock, bound, [&] { return g_game_frames.load() > frames; });
}

// The CPU time so far of every thread of the game's side.
int64_t game_side_cpu_ns(long bench_thread) {
  int64_t sum = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (const dirent* e = readdir(tasks)) {
    const long tid = std::strtol(e->d_name, nullptr, 10);
    if (tid <= 0 || tid == bench_thread || tid == g_pacer_thread.load() || tid == g_main_loop_thread.load()) continue;
    const int64_t ns = ns_of(thread_clock(tid));
    if (ns > 0) sum += ns;
  }
  closedir(tasks);
  return sum;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 != 0 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_MatchFrame(benchmark::State& bs) {
  start_match_once();
  if (!wait_for_frame_after(kWarmUpFrames, std::chrono::seconds(300))) {
    bs.SkipWithError("the match did not reach its gameplay frames");
    return;
  }
  const long me = thread_id();
  std::vector<double> total, frame_function, audio, display;
  int frames = g_game_frames.load();
  int64_t cpu = game_side_cpu_ns(me), f = g_frame_function_ns, a = g_audio_task_ns, d = g_display_ns;
  for (auto _ : bs) {
    if (!wait_for_frame_after(frames, std::chrono::seconds(20))) {
      bs.SkipWithError("the game stopped ending frames");
      return;
    }
    const int now = g_game_frames.load();
    const int64_t cpu_now = game_side_cpu_ns(me), f_now = g_frame_function_ns, a_now = g_audio_task_ns, d_now = g_display_ns;
    const double n = now - frames;
    total.push_back((cpu_now - cpu) / n);
    frame_function.push_back((f_now - f) / n);
    audio.push_back((a_now - a) / n);
    display.push_back((d_now - d) / n);
    bs.SetIterationTime((cpu_now - cpu) / n * 1e-9);
    frames = now;
    cpu = cpu_now, f = f_now, a = a_now, d = d_now;
  }
  const double m = median(total);
  bs.counters["median_frame_ms"] = m * 1e-6;
  bs.counters["share_of_33.3ms_%"] = m * 1e-6 / (1000.0 / 30.0) * 100.0;
  bs.counters["frame_function_ms"] = median(frame_function) * 1e-6;
  bs.counters["audio_microcode_ms"] = median(audio) * 1e-6;
  bs.counters["display_lists_ms"] = median(display) * 1e-6;
  std::printf("median gameplay frame: %.3f ms of CPU time, %.2f %% of the 33.3 ms frame\n", m * 1e-6,
              m * 1e-6 / (1000.0 / 30.0) * 100.0);
}
BENCHMARK(BM_MatchFrame)->UseManualTime()->Iterations(1800)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(stdout);
  // The runtime's threads are still running the match: the process ends without tearing them down
  // (and removes the run's app folder).
  testsupport::end_boot_scenario(0);
}
