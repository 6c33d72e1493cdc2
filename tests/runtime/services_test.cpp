// The Gfx and SP Task threads over a fake renderer context: start-up and its failures, the order
// of their actions and events, shut-down; and the signal-processor task runner with its tables.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/audio.h"
#include "runtime/callbacks.h"
#include "runtime/messages.h"
#include "runtime/rsp.h"
#include "runtime/run_state.h"
#include "runtime/services.h"
#include "runtime/threads.h"
#include "tests/runtime/fake_renderer.h"
#include "tests/runtime/scenario.h"
#include "tests/support/console_memory.h"
#include "tests/support/manual_clock.h"

namespace {
namespace services_test {

using scenario::check;
using scenario::check_eq;
using Calls = std::vector<std::string>;

constexpr uint32_t kEventQueue = 0x80310000u;  // SP and DP messages, in arrival order
constexpr uint32_t kSpMessage = 0x51;
constexpr uint32_t kDpMessage = 0xD6;
constexpr uint32_t kGraphicsTask = 0x80400000u;
constexpr uint32_t kAudioTask = 0x80400100u;
constexpr uint32_t kAudioData = 0x80480000u;

// Host callbacks that record into the scenario's lists.
struct Host {
  std::mutex mutex;
  Calls events;
  std::vector<std::string> shown_errors;
};
Host& host() {
  static auto* h = new Host;
  return *h;
}
void host_note(const std::string& what) {
  std::lock_guard lock(host().mutex);
  host().events.push_back(what);
}
Calls host_events() {
  std::lock_guard lock(host().mutex);
  return host().events;
}
// The host events once at least n have been recorded (or after 10 s): the threads record theirs
// on their own schedule, after the renderer calls a test may already have seen.
Calls wait_host_events(size_t n) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  Calls got = host_events();
  while (got.size() < n && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    got = host_events();
  }
  return got;
}

void install_callbacks(tessim::RendererCallbacks renderer = {fake::make_context, nullptr}) {
  tessim::TaskRunnerCallbacks runner;
  runner.init = [] {
    host_note("task runner init");
    tessim::init_rsp_tables();
  };
  runner.run_task = tessim::run_rsp_task;
  tessim::EventCallbacks events;
  events.renderer_ready = [] { host_note("renderer ready"); };
  events.vi = [] { host_note("vi"); };
  tessim::ErrorCallbacks errors;
  errors.show_error = [](const std::string& text) {
    std::lock_guard lock(host().mutex);
    host().shown_errors.push_back(text);
  };
  tessim::set_callbacks(runner, renderer, {}, {}, events, errors, {});
}

// The messages stored so far in the event queue (delivering what the threads posted). The test's
// main thread polls this while the Gfx and SP Task threads' callbacks call it too: one delivers at a
// time, or a callback could find the queue empty while the main thread holds a message it has taken
// from the external queue and not yet stored.
std::vector<uint32_t> event_messages(testsupport::ConsoleMemory& mem) {
  static std::mutex delivery;
  std::lock_guard lock(delivery);
  tessim::deliver_pending_external_messages(mem.rdram());
  std::vector<uint32_t> out;
  const uint32_t n = mem.read_u32(kEventQueue + tessim::message_queue::kCount);
  for (uint32_t i = 0; i < n; i++) out.push_back(mem.read_u32(kEventQueue + 0x80 + 4 * i));
  return out;
}
std::vector<uint32_t> wait_messages(testsupport::ConsoleMemory& mem, size_t n) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<uint32_t> got = event_messages(mem);
  while (got.size() < n && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    got = event_messages(mem);
  }
  return got;
}
// Starts the services on a clock that stays at 0: the VI Thread plays its first retrace (a dummy
// frame) at once and then sleeps for good. Gives the renderer's calls up to that retrace.
Calls start_services(testsupport::ConsoleMemory& mem, tessim::renderer::WindowHandle window = {}) {
  static testsupport::ManualClock clock(0);
  tessim::set_clock(&clock);
  tessim::adopt_calling_thread();
  tessim::create_message_queue(mem.rdram(), kEventQueue, kEventQueue + 0x80, 16);
  tessim::set_event_message(4, kEventQueue, kSpMessage);
  tessim::set_event_message(9, kEventQueue, kDpMessage);
  tessim::start_event_threads(mem.rdram(), window);
  check(fake::renderer().screen_updates.wait(10'000'000), "the first retrace did not come");
  return fake::renderer().take_calls();
}

// ---- the Gfx Thread ----------------------------------------------------------------------------

void gfx_thread_actions() {
  auto& mem = *new testsupport::ConsoleMemory;
  install_callbacks();
  int window_object = 0;
  Calls startup = start_services(mem, {&window_object, 4242});
  check_eq(startup, Calls{"chosen_graphics_api", "valid", "run_dummy_workload 0x80700000", "update_screen",
                          "display_refresh_rate", "resolution_scale"},
           "start-up and the first retrace");
  check_eq(wait_host_events(3), Calls{"renderer ready", "task runner init", "vi"}, "host events at start-up");
  check(fake::renderer().window.window == &window_object && fake::renderer().window.thread_id == 4242,
        "the window reaches the factory");
  check(!fake::renderer().flag, "the configuration's flag (0) reaches the factory");
  check_eq(tessim::rsp_reciprocal_table()[1], uint16_t{0xFF00}, "tables filled by the runner's init");

  // A graphics task: the SP message is queued before the renderer runs it, DP only after; the task
  // counts as in flight until the renderer is done with it.
  std::vector<uint32_t> seen_during_task;
  uint32_t in_flight_during_task = 0;
  fake::renderer().on_task = [&](const void*) {
    seen_during_task = event_messages(mem);
    in_flight_during_task = tessim::graphics_tasks_in_flight();
  };
  for (uint32_t i = 0; i < 16; i++) mem.write_u32(kGraphicsTask + 4 * i, i == 0 ? 1 : 0x1000 + i);
  tessim::submit_sp_task(mem.rdram(), kGraphicsTask);
  check_eq(wait_messages(mem, 2), std::vector<uint32_t>{kSpMessage, kDpMessage}, "graphics task events");
  check_eq(seen_during_task, std::vector<uint32_t>{kSpMessage}, "messages queued while the renderer ran");
  check_eq(in_flight_during_task, 1u, "graphics tasks in flight while the renderer ran");
  check_eq(tessim::graphics_tasks_in_flight(), 0u, "graphics tasks in flight once DP was heard");
  std::array<uint32_t, 16> expected_task;
  for (uint32_t i = 0; i < 16; i++) expected_task[i] = i == 0 ? 1 : 0x1000 + i;
  check(fake::renderer().tasks.size() == 1 && fake::renderer().tasks[0] == expected_task,
        "the renderer gets a copy of the task record's words");
  mem.write_u32(kGraphicsTask + 4, 0xBAD);  // the copy does not follow console memory
  check_eq(fake::renderer().tasks[0][1], 0x1001u, "task copy");
  check_eq(fake::renderer().take_calls(), Calls{"run_display_list_task"}, "graphics task");

  // Dummy workloads and screen updates: the published registers are in place for update_screen,
  // and the refresh rate and scale are taken after it.
  fake::renderer().refresh_rate = 144;
  fake::renderer().scale = 2.5f;
  tessim::queue_dummy_workload(0x80123450u);
  uint32_t regs[tessim::kViRegisterCount];
  for (int i = 0; i < 14; i++) regs[i] = 0xA000u + static_cast<uint32_t>(i);
  tessim::queue_screen_update(regs);
  check(fake::renderer().screen_updates.wait(10'000'000), "no screen update");
  check_eq(fake::renderer().take_calls(),
           Calls{"run_dummy_workload 0x80123450", "update_screen", "display_refresh_rate", "resolution_scale"},
           "dummy workload and screen update");
  const fake::Registers expected_regs = {0xA000, 0xA001, 0xA002, 0xA003, 0xA004, 0xA005, 0xA006,
                                         0xA007, 0xA008, 0xA009, 0xA00A, 0xA00B, 0xA00C, 0xA00D};
  check(fake::renderer().screens_so_far().back() == expected_regs, "published registers");

  // An audio task runs on the SP Task Thread through the microcode the host names, and posts SP
  // only after it has run.
  static testsupport::ConsoleMemory* memory = &mem;
  static std::vector<uint32_t> seen_by_ucode;
  static uint32_t ucode_address = 0;
  tessim::set_rsp_callbacks({[](const void* task) -> tessim::RspUcodeFunc* {
    if (*static_cast<const uint32_t*>(task) != 2) return nullptr;
    return [](uint8_t*, uint32_t ucode) -> uint32_t {
      seen_by_ucode = event_messages(*memory);
      ucode_address = ucode;
      return 1;
    };
  }});
  for (uint32_t i = 0; i < 16; i++) mem.write_u32(kAudioTask + 4 * i, 0);
  mem.write_u32(kAudioTask, 2);
  mem.write_u32(kAudioTask + 16, 0x80090000u);
  mem.write_u32(kAudioTask + 24, kAudioData);
  tessim::submit_sp_task(mem.rdram(), kAudioTask);
  check_eq(wait_messages(mem, 3), std::vector<uint32_t>{kSpMessage, kDpMessage, kSpMessage},
           "audio task event");
  check_eq(seen_by_ucode, std::vector<uint32_t>{kSpMessage, kDpMessage}, "messages while the ucode ran");
  check_eq(ucode_address, 0x80090000u, "microcode address");
  check(fake::renderer().take_calls().empty(), "an audio task does not reach the renderer");
}

// The whole start-up: the services come up and the audio frequency is set to 48,000 Hz. After
// the exit flag the renderer is shut down only once the runtime permits it; then the threads stop.
void startup_and_shutdown() {
  auto& mem = *new testsupport::ConsoleMemory;
  tessim::AudioCallbacks audio;
  audio.set_frequency = [](uint32_t hz) { host_note("frequency " + std::to_string(hz)); };
  tessim::set_callbacks({}, {fake::make_context, nullptr}, audio, {}, {}, {}, {});
  static testsupport::ManualClock clock(0);
  tessim::set_clock(&clock);
  tessim::init_runtime_services(mem.rdram(), {});
  check(tessim::on_game_thread(), "the starting thread becomes a game thread");
  check(fake::renderer().screen_updates.wait(10'000'000), "the first retrace did not come");
  check_eq(host_events(), Calls{"frequency 48000"}, "host events");
  check_eq(tessim::audio_frequency(), 48000u, "frequency");
  fake::renderer().take_calls();

  quorl::set_exit_flag();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  check(fake::renderer().take_calls().empty(), "nothing happens before the permission");
  tessim::permit_renderer_shutdown();
  check(fake::renderer().destroyed.wait(10'000'000), "the context was not destroyed");
  check_eq(fake::renderer().take_calls(), Calls{"shutdown", "destroyed"}, "shut-down");
  clock.advance_ms(100);  // wakes the VI Thread, which sees the flag
  tessim::stop_event_threads();
}

TEST(GfxThread, ActionsAndTheirEvents) { SCENARIO(gfx_thread_actions); }
TEST(GfxThread, StartupAndShutdownPermission) { SCENARIO(startup_and_shutdown); }

// ---- start-up failures ------------------------------------------------------------------------------

struct SetupCase {
  uint32_t result;
  uint32_t api;
  const char* shown;  // null: nothing reported
};

void setup_failure(const SetupCase& c) {
  auto& mem = *new testsupport::ConsoleMemory;
  install_callbacks();
  fake::renderer().valid = false;
  fake::renderer().setup_result = c.result;
  fake::renderer().api = c.api;
  std::string thrown;
  try {
    tessim::init_runtime_services(mem.rdram(), {});
  } catch (const std::runtime_error& e) {
    thrown = e.what();
  }
  check_eq(thrown, std::string("Failed to initialize the renderer"), "exception");
  std::vector<std::string> expected_shown;
  if (c.shown) expected_shown.push_back(std::string("An error has been encountered on startup: ") + c.shown);
  check_eq(host().shown_errors, expected_shown, "reported errors");
  check(fake::renderer().destroyed.wait(10'000'000), "the invalid context is destroyed");
  check_eq(fake::renderer().take_calls(), Calls{"chosen_graphics_api", "valid", "setup_result", "destroyed"},
           "renderer calls");
  tessim::stop_event_threads();  // joins only what was started
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  check_eq(host_events(), Calls{}, "no renderer-ready event and no VI Thread");
}

TEST(ServicesStartup, RendererSetupFailures) {
  const std::string advice = "\nPlease make sure your GPU drivers and your OS are up to date.";
  const std::string one = "Failed to load dynamic libraries. Make sure the DLLs are next to the quorl executable.";
  const std::string three = "Unable to initialize D3D12." + advice;
  const std::string four = "Unable to find compatible graphics device." + advice;
  const SetupCase cases[] = {
      {1, 2, one.c_str()},
      {2, 2, "Vulkan is not supported on this platform. Please select a different graphics API."},
      {3, 1, three.c_str()},
      {4, 2, four.c_str()},
      {2, 9, "[Unknown graphics API] is not supported on this platform. Please select a different graphics API."},
      {7, 2, nullptr},
  };
  for (const SetupCase& c : cases) {
    SCOPED_TRACE("set-up result " + std::to_string(c.result));
    EXPECT_EXIT(
        {
          setup_failure(c);
          platform::quick_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
  // The one line on the standard error stream.
  EXPECT_EXIT(
      {
        setup_failure(cases[1]);
        platform::quick_exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^An error has been encountered on startup: Vulkan is not supported on this platform\\. "
      "Please select a different graphics API\\.\n$");
}

TEST(ServicesStartup, GraphicsApiNames) {
  tessim::set_callbacks({}, {}, {}, {}, {}, {}, {});
  const std::pair<uint32_t, const char*> names[] = {
      {0, "Auto"}, {1, "D3D12"}, {2, "Vulkan"}, {3, "Metal"}, {4, "[Unknown graphics API]"}};
  for (auto [api, name] : names) EXPECT_EQ(tessim::graphics_api_name(api), name);
  tessim::RendererCallbacks renderer;
  renderer.graphics_api_name = [](std::string& out, uint32_t api) { out = "host api " + std::to_string(api); };
  tessim::set_callbacks({}, renderer, {}, {}, {}, {}, {});
  EXPECT_EQ(tessim::graphics_api_name(2), "host api 2");
  tessim::set_callbacks({}, {}, {}, {}, {}, {}, {});
}

// ---- fatal paths ------------------------------------------------------------------------------------

TEST(ServicesFatal, NoRendererFactory) {
  EXPECT_EXIT(
      {
        install_callbacks({nullptr, nullptr});
        testsupport::ConsoleMemory mem;
        tessim::start_event_threads(mem.rdram(), {});
      },
      ::testing::ExitedWithCode(1),
      "^\\[Error\\] The mandatory render callback `create_render_context` was not registered\n"
      "Exiting with exit status '1'\\. Function create_render_context, at file .*:[0-9]+\n$");
}

void failing_audio_task() {
  auto& mem = *new testsupport::ConsoleMemory;
  install_callbacks();
  tessim::set_rsp_callbacks({});  // no microcode for anything
  start_services(mem);
  mem.write_u32(kAudioTask, 2);
  tessim::submit_sp_task(mem.rdram(), kAudioTask);
  std::this_thread::sleep_for(std::chrono::seconds(10));
  scenario::fail("the failing task did not end the process");
}

TEST(ServicesFatal, FailingTaskEndsTheProcess) {
  EXPECT_EXIT(failing_audio_task(), ::testing::ExitedWithCode(1),
              "No registered RSP ucode for 2 \\(returned `nullptr`\\)\n"
              "Failed to execute task type: 2\n"
              "Exiting with exit status '1'\\. Function task_thread_func, at file .*:[0-9]+\n$");
}

// ---- the task runner and its tables ------------------------------------------------------------------

class RspTask : public testsupport::ConsoleMemoryTest {
 protected:
  static constexpr uint32_t kTask = 0x80400000u;
  static uint32_t exit_reason;
  static std::vector<uint8_t> seen_dmem;

  void SetUp() override {
    tessim::set_rsp_callbacks({[](const void* task) -> tessim::RspUcodeFunc* {
      if (*static_cast<const uint32_t*>(task) != 2) return nullptr;
      return [](uint8_t*, uint32_t) -> uint32_t {
        seen_dmem.assign(tessim::rsp_dmem(), tessim::rsp_dmem() + tessim::kDmemSize);
        return exit_reason;
      };
    }});
    for (uint32_t i = 0; i < 16; i++) mem.write_u32(kTask + 4 * i, 0x7000 + i);
    mem.write_u32(kTask, 2);
    mem.write_u32(kTask + 16, 0x80090000u);
  }
  void TearDown() override { tessim::set_rsp_callbacks({}); }
  void* task() { return quorl::host_ptr(rdram(), quorl::sign_extend32(kTask)); }
  // DMEM byte a.
  static uint8_t dmem_byte(const std::vector<uint8_t>& dmem, uint32_t a) { return dmem[a ^ 3]; }
};
uint32_t RspTask::exit_reason = 1;
std::vector<uint8_t> RspTask::seen_dmem;

TEST_F(RspTask, StagesTheRecordAndTheDataRoundedDownTo8) {
  std::vector<uint8_t> data(0x1000);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7 + 3);
  mem.write_bytes(0x80500000u, data);
  // Data addresses: aligned, low bits set, and the KSEG1 view of the same place.
  for (uint32_t data_address : {0x80500000u, 0x80500007u, 0xA0500003u}) {
    SCOPED_TRACE(fake::hex(data_address));
    mem.write_u32(kTask + 24, data_address);
    exit_reason = 1;
    ASSERT_TRUE(tessim::run_rsp_task(rdram(), task()));
    for (uint32_t a = 0; a < tessim::kTaskDataSize; a++) {
      ASSERT_EQ(dmem_byte(seen_dmem, a), data[a]) << "DMEM byte " << a;
    }
    // The task slot holds the record word for word: DMEM word 0xFC0 + 4i is task word i.
    for (uint32_t i = 0; i < 16; i++) {
      uint32_t w;
      std::memcpy(&w, &seen_dmem[tessim::kTaskSlot + 4 * i], 4);
      EXPECT_EQ(w, mem.read_u32(kTask + 4 * i)) << "slot word " << i;
    }
  }
}

TEST_F(RspTask, FailuresAreReported) {
  // An abnormal exit.
  exit_reason = 3;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(tessim::run_rsp_task(rdram(), task()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "RSP ucode 2 exited unexpectedly. exit_reason: 3\n");

  // No microcode: nothing is copied.
  std::memset(tessim::rsp_dmem(), 0x5A, tessim::kDmemSize);
  mem.write_u32(kTask, 7);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(tessim::run_rsp_task(rdram(), task()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "No registered RSP ucode for 7 (returned `nullptr`)\n");
  const std::vector<uint8_t> dmem(tessim::rsp_dmem(), tessim::rsp_dmem() + tessim::kDmemSize);
  EXPECT_EQ(dmem, std::vector<uint8_t>(tessim::kDmemSize, 0x5A));
}

TEST(RspTables, ReciprocalAndInverseSquareRoot) {
  tessim::init_rsp_tables();
  const uint16_t* rcp = tessim::rsp_reciprocal_table();
  const uint16_t* rsq = tessim::rsp_inverse_sqrt_table();
  struct Entry {
    int i;
    uint16_t rcp, rsq;
  };
  // Expected values from the tables' defining loops, run step by step.
  for (Entry e : {Entry{0, 0xFFFF, 0x6A09}, Entry{1, 0xFF00, 0xFFFF}, Entry{2, 0xFE01, 0x6955},
                  Entry{3, 0xFD04, 0xFF00}, Entry{255, 0x55C7, 0xA297}, Entry{256, 0x5555, 0x279A},
                  Entry{510, 0x0080, 0x0040}, Entry{511, 0x0040, 0x6A64}}) {
    EXPECT_EQ(rcp[e.i], e.rcp) << "reciprocal " << e.i;
    EXPECT_EQ(rsq[e.i], e.rsq) << "inverse square root " << e.i;
  }
}

}  // namespace services_test
}  // namespace
