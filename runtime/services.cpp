/*
 * Carries the game's signal-processor tasks and screen updates to native threads and reports back
 * with SP and DP events. submit_sp_task sorts tasks into two queues: graphics tasks go to the
 * thread that owns the renderer, the others to a thread that runs them one at a time. Start-up
 * waits until both threads have signalled, then reads the renderer's set-up result to decide
 * whether the VI Thread starts. Shut-down needs the exit flag and permit_renderer_shutdown before
 * stop_event_threads, or the joins would wait without end.
 */
#include "runtime/services.h"

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <variant>

#include "runtime/audio.h"
#include "runtime/messages.h"
#include "runtime/quorl.h"
#include "runtime/rsp.h"
#include "runtime/run_state.h"
#include "runtime/threads.h"
#include "runtime/timers.h"
#include "runtime/video.h"

namespace tessim {

namespace {

// The Gfx Thread's actions, in the order of their tags.
struct SpTaskAction {
  std::array<uint32_t, 16> task;  // the console task record's words in host order
};
struct ScreenUpdateAction {
  std::array<uint32_t, kViRegisterCount> registers;
};
struct UpdateConfigAction {};
struct DummyWorkloadAction {
  uint32_t framebuffer;
};
using GfxAction = std::variant<SpTaskAction, ScreenUpdateAction, UpdateConfigAction, DummyWorkloadAction>;

// Process-wide and never destroyed: the service threads use them until the process ends.
struct ServiceState {
  // The queue keeps the order of each producing thread, not an order between threads: a task and a
  // screen update from different threads may come out either way round.
  moodycamel::BlockingConcurrentQueue<GfxAction> gfx_actions;
  moodycamel::BlockingConcurrentQueue<void*> sp_tasks;  // null ends the SP Task Thread
  // A semaphore remembers its signal, so the permission may be given before the Gfx Thread starts
  // to wait for it.
  moodycamel::LightweightSemaphore shutdown_permission;
  // Readiness of the Gfx and SP Task threads at start-up.
  moodycamel::LightweightSemaphore gfx_ready;
  moodycamel::LightweightSemaphore task_ready;

  std::mutex config_mutex;
  renderer::GraphicsConfig config;

  // Graphics tasks submitted and not yet run to their end.
  std::atomic<uint32_t> graphics_in_flight{0};

  std::atomic<uint32_t> chosen_api{0};
  std::atomic<uint32_t> setup_result{0};
  std::atomic<int32_t> refresh_rate{60};
  std::atomic<float> scale{1.0f};

  std::thread* gfx_thread = nullptr;
  std::thread* task_thread = nullptr;
  std::thread* vi_thread = nullptr;
};
ServiceState& state() {
  static auto* s = new ServiceState;
  return *s;
}

// Creates, uses and destroys the renderer context on this one thread; other threads reach it only
// through queued actions and the published atomics.
void gfx_thread(uint8_t* rdram, moodycamel::LightweightSemaphore* ready, renderer::WindowHandle window) {
  name_native_thread("Gfx Thread");
  check_native_priority(1);
  ServiceState& s = state();
  renderer::GraphicsConfig current = graphics_config();

  std::unique_ptr<renderer::RendererContext> context =
      create_render_context(rdram, window, current.flag != 0);
  // Stored before the validity check because the start-up error text names this API.
  s.chosen_api.store(context->chosen_graphics_api(), std::memory_order_release);
  if (!context->valid()) {
    // The result must be stored before the signal: start_event_threads reads it as soon as it
    // wakes, and a 0 there would count as success.
    s.setup_result.store(context->setup_result(), std::memory_order_release);
    ready->signal();
    context.reset();
    return;
  }
  // Both callbacks finish before the signal, so start-up goes on, and the VI Thread starts, only
  // after them.
  if (callbacks().events.renderer_ready) callbacks().events.renderer_ready();
  if (callbacks().task_runner.init) callbacks().task_runner.init();
  ready->signal();

  GfxAction action;
  while (!quorl::exit_flag_set()) {
    // The timeout is in microseconds: an idle queue lets the loop look at the exit flag about
    // every millisecond.
    if (!s.gfx_actions.wait_dequeue_timed(action, 1000)) continue;
    if (auto* sp = std::get_if<SpTaskAction>(&action)) {
      // SP is told before the walk, so that an audio task need not wait for the renderer; until
      // the walk ends, graphics_tasks_in_flight says the task's memory is still being read.
      post_event(EventKind::SP);
      context->run_display_list_task(sp->task.data());
      // Lowered before DP is posted, so a game thread woken by DP no longer finds this task
      // counted.
      s.graphics_in_flight.fetch_sub(1, std::memory_order_acq_rel);
      post_event(EventKind::DP);
    } else if (auto* screen = std::get_if<ScreenUpdateAction>(&action)) {
      publish_vi_registers(screen->registers.data());
      context->update_screen();
      s.refresh_rate.store(context->display_refresh_rate(), std::memory_order_relaxed);
      s.scale.store(context->resolution_scale(), std::memory_order_relaxed);
    } else if (std::holds_alternative<UpdateConfigAction>(action)) {
      renderer::GraphicsConfig next = graphics_config();
      // `current` moves on only when the renderer reports the change applied, so the next
      // comparison starts from the configuration really in use.
      if (context->apply_graphics_config(current, next)) current = next;
    } else if (auto* dummy = std::get_if<DummyWorkloadAction>(&action)) {
      context->run_dummy_workload(dummy->framebuffer);
    }
  }

  // Actions still queued at the exit are dropped, but the renderer stays up until the permission
  // comes.
  s.shutdown_permission.wait();
  context->shutdown();
  context.reset();
}

// Runs tasks to their end before posting SP, unlike the graphics path, which posts SP first.
void task_thread_func(uint8_t* rdram, moodycamel::LightweightSemaphore* ready) {
  name_native_thread("SP Task Thread");
  check_native_priority(1);
  ready->signal();
  ServiceState& s = state();
  for (;;) {
    void* task = nullptr;
    s.sp_tasks.wait_dequeue(task);
    if (task == nullptr) return;
    auto run = callbacks().task_runner.run_task;
    // A missing runner and a failed task both end the process; the type printed is the first word
    // of the task record.
    if (run == nullptr || !run(rdram, task)) {
      std::fprintf(stderr, "Failed to execute task type: %u\n", *static_cast<const uint32_t*>(task));
      TESSIM_EXIT_WITH_STATUS("task_thread_func", 1);
    }
    post_event(EventKind::SP);
  }
}

// Result 2 with API 2 and no host name slot gives "Vulkan is not supported on this platform. ...".
// A code without a text gives an empty string; the caller then skips the report but still throws.
std::string startup_error_text(uint32_t result, uint32_t api) {
  static const char* kDriverAdvice = "\nPlease make sure your GPU drivers and your OS are up to date.";
  switch (result) {
    case 1: return "Failed to load dynamic libraries. Make sure the DLLs are next to the quorl executable.";
    case 2: return graphics_api_name(api) + " is not supported on this platform. Please select a different graphics API.";
    case 3: return "Unable to initialize " + graphics_api_name(api) + "." + kDriverAdvice;
    case 4: return std::string("Unable to find compatible graphics device.") + kDriverAdvice;
    default: return {};
  }
}

// Takes the pointer by reference and clears it, so a thread that was never started, or was already
// joined, is passed over.
void join(std::thread*& thread) {
  if (thread == nullptr) return;
  thread->join();
  delete thread;
  thread = nullptr;
}

}  // namespace

// When start_event_threads throws, the timer, audio frequency and cleaner steps are not reached;
// game_start_thread catches the exception and requests a quit.
void init_runtime_services(uint8_t* rdram, renderer::WindowHandle window) {
  adopt_calling_thread();
  start_event_threads(rdram, window);
  start_timer_thread(rdram);
  set_audio_frequency(48000);
  start_cleaner_thread();
}

void start_event_threads(uint8_t* rdram, renderer::WindowHandle window) {
  ServiceState& s = state();
  s.gfx_thread = new std::thread(gfx_thread, rdram, &s.gfx_ready, window);
  s.task_thread = new std::thread(task_thread_func, rdram, &s.task_ready);
  // Both waits come before the result is read, which the Gfx Thread has settled by its signal. On
  // failure the SP Task Thread keeps running until stop_event_threads.
  s.gfx_ready.wait();
  s.task_ready.wait();

  const uint32_t result = s.setup_result.load(std::memory_order_acquire);
  if (result == 0) {
    s.vi_thread = new std::thread(vi_thread, rdram);
    return;
  }
  const std::string text = startup_error_text(result, s.chosen_api.load(std::memory_order_acquire));
  if (!text.empty()) report_startup_error(text);
  throw std::runtime_error("Failed to initialize the renderer");
}

void stop_event_threads() {
  ServiceState& s = state();
  join(s.gfx_thread);
  join(s.vi_thread);
  if (s.task_thread != nullptr) {
    // This thread blocks on its queue without looking at the exit flag, so only the null entry
    // ends it.
    s.sp_tasks.enqueue(nullptr);
    join(s.task_thread);
  }
}

void permit_renderer_shutdown() { state().shutdown_permission.signal(); }

// The first word of the record is the task type and picks the queue.
void submit_sp_task(uint8_t* rdram, uint32_t task) {
  const uint64_t address = quorl::sign_extend32(task);
  if (quorl::read_u32(rdram, address) == 1) {
    SpTaskAction action;
    // A copy, so the queued action does not depend on the record staying unchanged; word 3, for
    // instance, comes from address + 12.
    for (uint32_t i = 0; i < 16; i++) action.task[i] = quorl::read_u32(rdram, address + 4 * i);
    // Raised before the enqueue: the Gfx Thread could otherwise finish the task first and take the
    // unsigned count from 0 to 0xFFFFFFFF.
    state().graphics_in_flight.fetch_add(1, std::memory_order_acq_rel);
    state().gfx_actions.enqueue(action);
  } else {
    // Only the pointer is queued, so the record in console memory must stay intact until the
    // task's SP event.
    state().sp_tasks.enqueue(quorl::host_ptr(rdram, address));
  }
}

uint32_t graphics_tasks_in_flight() { return state().graphics_in_flight.load(std::memory_order_acquire); }

std::unique_ptr<renderer::RendererContext> create_render_context(uint8_t* rdram,
                                                                 renderer::WindowHandle window,
                                                                 bool flag) {
  auto factory = callbacks().renderer.create_render_context;
  if (factory == nullptr) {
    report_error("[Error] The mandatory render callback `create_render_context` was not registered");
    TESSIM_EXIT_WITH_STATUS("create_render_context", 1);
  }
  return factory(rdram, window, flag);
}

// The host's name slot, when set, decides for every value, including those the switch knows.
std::string graphics_api_name(uint32_t api) {
  if (auto name = callbacks().renderer.graphics_api_name) {
    std::string out;
    name(out, api);
    return out;
  }
  switch (api) {
    case 0: return "Auto";
    case 1: return "D3D12";
    case 2: return "Vulkan";
    case 3: return "Metal";
    default: return "[Unknown graphics API]";
  }
}

// Returns a copy taken under the lock, so a caller gets one whole configuration and holds no lock
// while using it.
renderer::GraphicsConfig graphics_config() {
  std::lock_guard lock(state().config_mutex);
  return state().config;
}

uint32_t chosen_graphics_api() { return state().chosen_api.load(std::memory_order_acquire); }
uint32_t renderer_setup_result() { return state().setup_result.load(std::memory_order_acquire); }
int32_t display_refresh_rate() { return state().refresh_rate.load(std::memory_order_relaxed); }
float resolution_scale() { return state().scale.load(std::memory_order_relaxed); }

// `registers` is really a pointer here, so the size comes from the action's array: the caller must
// supply all 14 words, 56 bytes.
void queue_screen_update(const uint32_t registers[kViRegisterCount]) {
  ScreenUpdateAction action;
  std::memcpy(action.registers.data(), registers, sizeof(action.registers));
  state().gfx_actions.enqueue(action);
}

// The two headers each define the register count; the build stops if one is changed without the
// other, as the arrays passed between them would no longer match.
static_assert(kViRegisterCount == kViRegisters);

void queue_dummy_workload(uint32_t framebuffer) { state().gfx_actions.enqueue(DummyWorkloadAction{framebuffer}); }

}  // namespace tessim
