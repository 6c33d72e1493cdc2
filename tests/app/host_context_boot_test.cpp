// The application renderer context under its real caller: the runtime boots a synthetic game over
// an SDL Vulkan window on lavapipe (validation on), its Gfx Thread creates the Context through
// create_context, runs the game's graphics tasks and its screen updates through it, and after
// request_quit ends and destroys it on that thread, leaving no current Context. A forwarding
// context around the factory's Context notes every call and its thread. The runtime's state is
// process-wide, so the scenario runs in a child process and reports a failed check through its
// exit status.
#include <gtest/gtest.h>
#include <pthread.h>

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/host_context.h"
#include "renderer/app/application.h"
#include "runtime/registration.h"
#include "runtime/replacements.h"
#include "runtime/sections.h"
#include "runtime/startup.h"
#include "runtime/threads.h"
#include "runtime/video.h"
#include "tests/renderer/rhi/vulkan_test_support.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/cartridge.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/temp_dir.h"

namespace {
namespace host_context_boot_test {

constexpr char kGameId[] = "velkor.n64.us.1.0";
constexpr uint32_t kEntry = 0x80071000u, kMainThreadFunc = 0x80071100u, kIdleThreadFunc = 0x80071200u;
constexpr uint32_t kMainRecord = 0x80200000u, kIdleRecord = 0x80200100u, kViQueue = 0x80200200u, kDeadQueue = 0x802002C0u;
constexpr uint32_t kBuffers = 0x80200300u, kMessage = 0x80200400u, kArgs = 0x80200600u;
constexpr uint32_t kTask = 0x80200800u, kViMode = 0x80201000u;  // a zeroed mode record
constexpr uint32_t kFramebuffer = 0x80380000u;
constexpr int kFrames = 4;

// What the forwarding context saw; written on the Gfx Thread, read after the runtime returned or
// through the atomics.
struct Seen {
  std::mutex mutex;
  std::thread::id gfx;
  std::string factory_thread_name;
  bool factory_context = false;  // create_context made an app::Context, the current one
  bool valid = false;
  bool other_thread = false;     // a call came from another thread than the factory's
  std::atomic<int> tasks{0};
  std::atomic<int> screens{0};
  std::atomic<int> game_screens{0};  // updates showing the game's framebuffer
  std::atomic<bool> game_done{false};
  std::atomic<bool> quit_sent{false};
  std::vector<std::string> ends;     // shutdown / destroyed, in order
  bool ended_on_gfx = false;
  bool current_empty_after = false;
  bool current_kept_until_destroyed = false;
};
Seen& seen() {
  static auto* s = new Seen;
  return *s;
}

void note_thread() {
  if (std::this_thread::get_id() != seen().gfx) seen().other_thread = true;
}

class Forwarding final : public tessim::renderer::RendererContext {
 public:
  explicit Forwarding(std::unique_ptr<tessim::renderer::RendererContext> inner) : inner_(std::move(inner)) {}
  ~Forwarding() override {
    note_thread();
    const bool kept = app::current_context() != nullptr;
    inner_.reset();
    std::lock_guard lock(seen().mutex);
    seen().ends.push_back("destroyed");
    seen().ended_on_gfx = std::this_thread::get_id() == seen().gfx;
    seen().current_kept_until_destroyed = kept;
    seen().current_empty_after = app::current_context() == nullptr;
  }
  bool valid() override {
    note_thread();
    return seen().valid = inner_->valid();
  }
  uint32_t setup_result() const override { return inner_->setup_result(); }
  uint32_t chosen_graphics_api() const override { return inner_->chosen_graphics_api(); }
  bool apply_graphics_config(const tessim::renderer::GraphicsConfig& a,
                             const tessim::renderer::GraphicsConfig& b) override {
    note_thread();
    return inner_->apply_graphics_config(a, b);
  }
  void run_display_list_task(const void* task) override {
    note_thread();
    inner_->run_display_list_task(task);
    seen().tasks++;
  }
  void run_dummy_workload(uint32_t framebuffer) override {
    note_thread();
    inner_->run_dummy_workload(framebuffer);
  }
  void update_screen() override {
    note_thread();
    inner_->update_screen();
    if (tessim::get_vi_registers()[tessim::kViOrigin] == (kFramebuffer & 0x1FFFFFFFu)) seen().game_screens++;
    seen().screens++;
  }
  void shutdown() override {
    note_thread();
    inner_->shutdown();
    std::lock_guard lock(seen().mutex);
    seen().ends.push_back("shutdown");
  }
  int32_t display_refresh_rate() override {
    note_thread();
    return inner_->display_refresh_rate();
  }
  float resolution_scale() override {
    note_thread();
    return inner_->resolution_scale();
  }

 private:
  std::unique_ptr<tessim::renderer::RendererContext> inner_;
};

std::unique_ptr<tessim::renderer::RendererContext> make_context(uint8_t* rdram, tessim::renderer::WindowHandle window,
                                                                bool developer) {
  auto inner = app::create_context(rdram, window, developer);
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  {
    std::lock_guard lock(seen().mutex);
    seen().gfx = std::this_thread::get_id();
    seen().factory_thread_name = name;
    seen().factory_context = inner != nullptr && app::current_context() == dynamic_cast<app::Context*>(inner.get());
  }
  if (auto* context = dynamic_cast<app::Context*>(inner.get()); context != nullptr && context->application) {
    // The machine's cores are shared: no idle GPU work.
    context->application->userConfiguration.idleWorkActive = false;
    context->application->updateUserConfig();
  }
  return std::make_unique<Forwarding>(std::move(inner));
}

// ---- the synthetic game --------------------------------------------------------------------------

uint64_t call(uint8_t* rdram, uint32_t vram, std::initializer_list<uint32_t> regs,
              std::initializer_list<uint32_t> stack = {}) {
  // Each native thread calls with its own scratch stack words.
  static std::atomic<uint32_t> callers{0};
  thread_local const uint32_t sp = kArgs + 0x100 * ++callers;
  return testsupport::boot_call(rdram, vram, regs, sp, stack);
}

void put(uint8_t* rdram, uint32_t address, uint32_t value) {
  quorl::write_u32(rdram, quorl::sign_extend32(address), value);
}

void idle_thread(uint8_t* rdram, quorl_context*) { tessim::idle_forever(rdram); }

// Each frame: a graphics task (microcode, its data and the display list in KSEG0), then the
// frame's buffer shown at the next retrace.
void main_thread(uint8_t* rdram, quorl_context*) {
  call(rdram, 0x80103830, {kViQueue, kBuffers, 4});   // osCreateMesgQueue
  call(rdram, 0x80103830, {kDeadQueue, kBuffers + 0x30, 1});
  call(rdram, 0x80111A80, {kViMode});                 // osViSetMode
  call(rdram, 0x80111A10, {kViQueue, 0x1111, 1});     // osViSetEvent
  call(rdram, 0x80103860, {kIdleRecord, 1, kIdleThreadFunc, 0}, {0x801F0000u, 5});
  call(rdram, 0x80110560, {kIdleRecord});
  for (int frame = 0; frame < kFrames; ++frame) {
    put(rdram, kTask, 1);
    put(rdram, kTask + 16, 0x80300000u);
    put(rdram, kTask + 24, 0x80308000u);
    put(rdram, kTask + 48, 0x80200A00u);
    call(rdram, 0x8011038C, {kTask});                 // osSpTaskStartGo
    call(rdram, 0x80111CB0, {kFramebuffer});          // osViSwapBuffer
    BOOT_CHECK(call(rdram, 0x8010D880, {kViQueue, kMessage, 1}) == 0);
  }
  seen().game_done = true;
  call(rdram, 0x8010D880, {kDeadQueue, kMessage, 1});  // blocks for good
}

void boot_stub(uint8_t* rdram, quorl_context*) {
  call(rdram, 0x80103860, {kMainRecord, 2, kMainThreadFunc, 0}, {0x801F8000u, 10});  // osCreateThread
  call(rdram, 0x80110560, {kMainRecord});                                             // osStartThread
}

// The main thread's pass: starts the game, and quits once its frames reached the Context.
void update_slot(void*) {
  static bool started = false;
  if (!started) {
    started = true;
    quorl::request_game_start(kGameId, "");
  }
  app::apply_window_request();
  if (seen().game_done && seen().tasks >= kFrames && seen().game_screens >= 2 && !seen().quit_sent.exchange(true)) {
    quorl::request_quit();
  }
}

void name_thread(std::string& out, const tessim::ThreadRecord* record) {
  out = "VELK-" + std::to_string(record->id);
}

std::vector<uint8_t> image() {
  testsupport::CartridgeBuilder cart;
  cart.put_u32(0, 0x80371240u).put(0x20, {'V', 'E', 'L', 'K', 'O', 'R', '2', ' '});
  cart.pattern(0x1000, 0x100000);
  return cart.bytes();
}

void boot_scenario() {
  vulkantest::pinLavapipe(true);
  unsetenv("VELK_VEXEL_INSPECTOR");
  unsetenv("VELK_VEXEL_DEVELOPER");
  unsetenv("VELK_SETTINGS_OPEN");
  vulkantest::ReportedLines lines;
  lines.install();
  BOOT_CHECK(SDL_Init(SDL_INIT_VIDEO) == 0);
  SDL_Window* window = SDL_CreateWindow("Velkor context boot test", SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, 640, 480, SDL_WINDOW_VULKAN);
  BOOT_CHECK(window != nullptr);

  testsupport::TempDir dir;
  testsupport::use_boot_folder(dir.path());
  app::Settings settings = app::default_settings();
  settings.window_width = 640;
  settings.window_height = 480;
  app::prepare_context_settings(settings, dir.path(), false, {window, 0});

  GameEntry entry;
  entry.game_id = kGameId;
  entry.entry_address = quorl::sign_extend32(kEntry);
  entry.entry_function = boot_stub;
  BOOT_CHECK(testsupport::register_boot_image(entry, image()));
  testsupport::SyntheticGame game;
  game.add(kEntry, boot_stub).add(kMainThreadFunc, main_thread).add(kIdleThreadFunc, idle_thread);
  for (const auto& slot : tessim::replacement_slots()) game.add(slot.vram, slot.func, 0);
  game.register_sections();

  quorl::RuntimeConfig config = testsupport::boot_config();
  config.project_version = {0, 2, 1, ""};
  config.window = {window, 0};
  config.renderer.create_render_context = make_context;
  config.gfx.update_gfx = update_slot;
  config.threads.name_game_thread = name_thread;
  quorl::start_runtime(config);

  Seen& s = seen();
  BOOT_CHECK(s.factory_thread_name == "Gfx Thread");
  BOOT_CHECK(s.gfx != std::this_thread::get_id());
  BOOT_CHECK(s.factory_context);
  BOOT_CHECK(s.valid);
  BOOT_CHECK(!s.other_thread);
  BOOT_CHECK(s.tasks >= kFrames);
  BOOT_CHECK(s.game_screens >= 2);
  BOOT_CHECK((s.ends == std::vector<std::string>{"shutdown", "destroyed"}));
  BOOT_CHECK(s.ended_on_gfx);
  BOOT_CHECK(s.current_kept_until_destroyed);
  BOOT_CHECK(s.current_empty_after);
  BOOT_CHECK(app::current_context() == nullptr);
  const std::vector<std::string> reported = lines.take();
  for (const auto& line : reported) std::fprintf(stderr, "renderer: %s\n", line.c_str());
  BOOT_CHECK(reported.empty());
  SDL_DestroyWindow(window);
  testsupport::end_boot_scenario(0);
}

TEST(HostContextBoot, GfxThreadCreatesRunsAndDestroysTheContext) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(boot_scenario(), testing::ExitedWithCode(0), "");
}

}  // namespace host_context_boot_test
}  // namespace
