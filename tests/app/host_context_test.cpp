// The application renderer context on lavapipe (validation on) over a real SDL Vulkan window:
// what a set-up Context answers, a graphics task record run through it, screen updates, an
// applied settings change and its window hand-over to the main thread, the inspector switch, the
// end of the renderer and destruction; the Context without a renderer; and a set-up that finds no
// Vulkan driver (in a child process of its own).
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/host_context.h"
#include "platform/memory.h"
#include "renderer/app/application.h"
#include "renderer/display/interpreter.h"
#include "renderer/display/rdram_view.h"
#include "renderer/frame/present_queue.h"
#include "renderer/frame/shared_queue_resources.h"
#include "runtime/callbacks.h"
#include "runtime/services.h"
#include "tests/renderer/rhi/vulkan_test_support.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"
#include "tests/app/window_suite.h"

namespace {
namespace host_context_test {

using Vexel::UserConfiguration;

// Each test gets its own window, settings, temporary folder and Context, while SDL and the console
// memory last for the whole suite. A test edits `settings` first and then calls create(), because
// the Context is built from the values they hold at that moment. Every test also fails on any line
// left in `lines_` when it ends.
class HostContextTest : public testing::Test {
 protected:
  // A failed start is only remembered here; SetUp turns it into a failure of each test, with SDL's
  // own message.
  static void SetUpTestSuite() {
    sdlReady_ = hosttest::begin_window_suite();
    if (!sdlReady_) sdlError_ = SDL_GetError();
    rdram_ = hosttest::map_console_memory();
  }
  static void TearDownTestSuite() {
    hosttest::end_window_suite(rdram_);
    rdram_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(sdlReady_) << "no display server: " << sdlError_;
    ASSERT_NE(rdram_, nullptr);
    // Installed before the window and the Context exist, so whatever is reported while they are
    // made counts too.
    lines_.install();
    window_ = SDL_CreateWindow("Velkor context test", SDL_WINDOWPOS_UNDEFINED,
                               SDL_WINDOWPOS_UNDEFINED, 640, 480, SDL_WINDOW_VULKAN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    settings = app::default_settings();
    settings.window_width = 640;
    settings.window_height = 480;
  }
  // The Context goes before the window it draws to, and the reported lines are taken last so that
  // messages from its destruction are included. A test that has already reset its Context passes
  // through here unchanged, since resetting an empty pointer does nothing.
  void TearDown() override {
    context.reset();
    EXPECT_EQ(app::current_context(), nullptr);
    SDL_DestroyWindow(window_);
    EXPECT_EQ(lines_.take(), std::vector<std::string>{});
  }

  // A Context made by the factory over the test's window, from `settings`.
  void create(bool hidden = false) {
    // Must run before the factory, whose arguments carry neither the settings nor the folder. The
    // ASSERT further down only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    app::prepare_context_settings(settings, temp.path(), hidden, {});
    testing::internal::CaptureStderr();
    context = app::create_context(rdram_, {window_, 0}, false);
    errors = testing::internal::GetCapturedStderr();
    ctx = dynamic_cast<app::Context*>(context.get());
    ASSERT_NE(ctx, nullptr);
    // A Context made with `hidden` has no application, so there is nothing to configure.
    if (ctx->application != nullptr) {
      // The machine's cores are shared: no idle GPU work.
      ctx->application->userConfiguration.idleWorkActive = false;
      ctx->application->updateUserConfig();
    }
  }
  // Needs a live present queue, so call it before shutdown(). The lock covers only the reading of
  // the pointer: compare the result with null, but don't use the inspector through it.
  Vexel::Inspector* inspector() {
    std::lock_guard lock(ctx->application->presentQueue->inspectorMutex);
    return ctx->application->presentQueue->inspector.get();
  }

  static inline bool sdlReady_ = false;
  static inline const char* sdlError_ = "";
  static inline uint8_t* rdram_ = nullptr;
  vulkantest::ReportedLines lines_;
  SDL_Window* window_ = nullptr;
  testsupport::TempDir temp;
  // Input of the next create(). Once a Context exists, tests change ctx->settings instead.
  app::Settings settings;
  std::unique_ptr<tessim::renderer::RendererContext> context;
  // The same object as `context`, seen as its concrete type. It owns nothing and dangles once
  // `context` is reset.
  app::Context* ctx = nullptr;
  // What create_context alone wrote to stderr.
  std::string errors;
};

TEST_F(HostContextTest, SetUpContextAnswersRunsTasksAndEnds) {
  settings.frame_limit = 144;
  settings.aspect_ratio = app::AspectRatio::wide_21_9;
  ASSERT_NO_FATAL_FAILURE(create());
  EXPECT_EQ(errors.find("setup failed"), std::string::npos) << errors;
  ASSERT_TRUE(context->valid());
  EXPECT_EQ(context->setup_result(), 0u);
  EXPECT_EQ(context->chosen_graphics_api(), 2u);
  EXPECT_EQ(context->resolution_scale(), 1.0f);
  EXPECT_FALSE(context->apply_graphics_config({}, {}));
  EXPECT_EQ(app::current_context(), ctx);
  Vexel::Application& application = *ctx->application;
  EXPECT_FALSE(application.useConfigurationFile);
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "vexel.json"));
  EXPECT_EQ(application.userConfiguration.refreshRate, UserConfiguration::RefreshRate::Manual);
  EXPECT_EQ(application.userConfiguration.refreshRateTarget, 144);
  // 21:9 reduces to 7:3, about 2.333, and the comparison is exact.
  EXPECT_EQ(application.userConfiguration.aspectTarget, 7.0 / 3.0);
  EXPECT_FALSE(application.userConfiguration.developerMode);
  EXPECT_TRUE(application.hostUserInterface);
  EXPECT_EQ(ctx->texture_pack_status, "No texture packs found.");
  uint32_t shared_rate = 0;
  {
    // The scope ends the lock before display_refresh_rate() is called, in case that call takes the
    // same mutex.
    std::lock_guard lock(application.sharedQueueResources->mutex);
    shared_rate = application.sharedQueueResources->displayRefreshRate;
  }
  EXPECT_EQ(context->display_refresh_rate(), int32_t(shared_rate));

  // Microcode, microcode data and data pointer carry KSEG0's top byte.
  uint32_t task[16] = {};
  // The array is indexed in 32-bit words, so words 4, 6 and 12 are the record's bytes 16, 24 and
  // 48. The renderer should see the addresses without their top byte: 0x80300000 arrives as
  // 0x300000.
  task[0] = 1;
  task[4] = 0x80300000;
  task[6] = 0x80308000;
  task[12] = 0x80200010;
  // The interrupt word has to start at zero, or the bit checked after the task would not prove
  // that the task raised it.
  ASSERT_EQ(*application.host.miInterrupt, 0u);
  const uint64_t before = application.state->displayListCount;
  context->run_display_list_task(task);
  EXPECT_EQ(application.state->displayListCount, before + 1);
  EXPECT_EQ(application.state->displayListAddress, 0x200010u);
  EXPECT_EQ(application.interpreter->lastTextAddress, 0x300000u);
  EXPECT_EQ(application.interpreter->lastDataAddress, 0x308000u);
  EXPECT_EQ(*application.host.miInterrupt & 0x01, 0x01u);
  // The dummy workload takes the same path as a display list: it counts as one more and leaves its
  // address behind, hence before + 2.
  context->run_dummy_workload(0x200020);
  EXPECT_EQ(application.state->displayListAddress, 0x200020u);
  EXPECT_EQ(application.state->displayListCount, before + 2);
  for (int i = 0; i < 3; ++i) context->update_screen();

  // shutdown() ends the renderer's parts but keeps the Application object, so the reference taken
  // above stays usable until context.reset().
  context->shutdown();
  EXPECT_EQ(application.state, nullptr);
  // Neither a task nor the host's interface reaches the ended renderer.
  context->run_display_list_task(task);
  // The answer tells whether a current Context exists, not whether its renderer still runs: true
  // here after the shutdown, false once the Context is destroyed.
  EXPECT_TRUE(app::set_current_interface_active(true));
  EXPECT_EQ(application.presentQueue, nullptr);
  // Without a running renderer the rate falls back to 60.
  EXPECT_EQ(context->display_refresh_rate(), 60);
  context.reset();
  EXPECT_EQ(app::current_context(), nullptr);
  EXPECT_FALSE(app::set_current_interface_active(true));
}

// The packs load on the texture cache's own thread: the Context is up (and draws frames) before
// they are in, says so in the Textures tab's status, and the frame after the load enters what came
// of each pack.
TEST_F(HostContextTest, TexturePacksLoadBesideTheFramesAndTheirOutcomeComesWithAFrame) {
  // One pack that loads, a folder with an empty JSON object, and one that cannot, a file that is
  // no archive. That gives one loaded pack and one with a problem.
  testsupport::write_text(temp / "texture-packs" / "one" / "vexel.json", "{}");
  testsupport::write_text(temp / "texture-packs" / "two.vxz", "no zip archive");
  ASSERT_NO_FATAL_FAILURE(create());
  ASSERT_NE(ctx->application, nullptr);
  EXPECT_EQ(ctx->texture_pack_status, "Loading 2 texture packs...");
  // The deadline turns a load that never finishes into a failed comparison below instead of a
  // hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ctx->texture_pack_status == "Loading 2 texture packs..." && std::chrono::steady_clock::now() < deadline) {
    // The status changes only when a frame picks up the outcome, so waiting without drawing would
    // never end the loop early.
    context->update_screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ctx->texture_pack_status, "Loaded 1 texture pack. 1 could not be loaded: the list above says why.");
  ASSERT_EQ(ctx->texture_packs.size(), 2u);
  EXPECT_TRUE(ctx->texture_packs[0].loaded);
  EXPECT_FALSE(ctx->texture_packs[1].loaded);
  EXPECT_NE(ctx->texture_packs[1].problem, "");
}

TEST_F(HostContextTest, AppliedSettingsReachTheRendererAndTheWindowOnTheMainThread) {
  ASSERT_NO_FATAL_FAILURE(create());
  ASSERT_TRUE(context->valid());
  Vexel::Application& application = *ctx->application;
  ctx->settings.window_mode = app::WindowMode::windowed;
  ctx->settings.window_width = 1280;
  ctx->settings.window_height = 800;
  ctx->settings.frame_limit = 90;
  ctx->settings.render_scale = 2.0f;

  context->update_screen();  // nothing pending: nothing applied
  // Still the default of 60 although the settings already say 90: edits count only once the
  // pending flag is set.
  EXPECT_EQ(application.userConfiguration.refreshRateTarget, 60);
  ctx->settings_apply_pending.store(true);
  context->update_screen();
  EXPECT_FALSE(ctx->settings_apply_pending.load());
  EXPECT_EQ(application.userConfiguration.refreshRateTarget, 90);
  EXPECT_EQ(application.userConfiguration.resolutionMultiplier, 2.0);
  {
    // The shared copy of the configuration must have followed too; it is read under its own mutex.
    std::lock_guard lock(application.sharedQueueResources->mutex);
    EXPECT_EQ(application.sharedQueueResources->userConfig.refreshRateTarget, 90);
  }
  // The frame only leaves a request for the new size. The window stays 640x480 until
  // apply_window_request() resizes it to 1280x800.
  int width = 0, height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  app::apply_window_request();  // the main thread's pass
  SDL_GetWindowSize(window_, &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 800);

  // A request the main thread has not carried out goes with the Context.
  ctx->settings.window_width = 800;
  ctx->settings.window_height = 600;
  // Called directly, without the flag or a frame, to leave a fresh 800x600 request waiting when
  // the Context is destroyed.
  ctx->apply_settings_to_renderer();
  context->shutdown();
  context.reset();
  app::apply_window_request();
  SDL_GetWindowSize(window_, &width, &height);
  // 800 here would mean that the request outlived its Context.
  EXPECT_EQ(width, 1280);
}

TEST_F(HostContextTest, InspectorSwitchSetsDeveloperModeAndOpensTheInspector) {
  struct Case {
    const char* value;
    bool on;
  };
  for (const Case c : {Case{"OFF", false}, Case{"1", true}, Case{"word", true}}) {
    SCOPED_TRACE(c.value);
    // The variable is read while the Context is made, so it is set just around create() and does
    // not leak into the next pass.
    setenv("VELK_VEXEL_INSPECTOR", c.value, 1);
    ASSERT_NO_FATAL_FAILURE(create());
    unsetenv("VELK_VEXEL_INSPECTOR");
    ASSERT_TRUE(context->valid());
    EXPECT_EQ(ctx->application->userConfiguration.developerMode, c.on);
    EXPECT_EQ(inspector() != nullptr, c.on);
    // Ended inside the loop because assigning a new Context to `context` destroys the old one only
    // after the new one is built, which would put two on one window.
    context->shutdown();
    context.reset();
  }
}

TEST_F(HostContextTest, SettingsSwitchOpensTheHostInterface) {
  setenv("VELK_SETTINGS_OPEN", "1", 1);
  ASSERT_NO_FATAL_FAILURE(create());
  unsetenv("VELK_SETTINGS_OPEN");
  ASSERT_TRUE(context->valid());
  EXPECT_TRUE(ctx->application->userInterfaceActive.load());
  // The open interface comes with an inspector, although the inspector's own switch is not set.
  EXPECT_NE(inspector(), nullptr);
  EXPECT_TRUE(app::set_current_interface_active(false));
  EXPECT_FALSE(ctx->application->userInterfaceActive.load());
  context->shutdown();
}

TEST_F(HostContextTest, WithoutRendererTheContextIsValidAndDrawsNothing) {
  ASSERT_NO_FATAL_FAILURE(create(true));
  EXPECT_TRUE(context->valid());
  EXPECT_TRUE(ctx->without_renderer);
  EXPECT_EQ(ctx->application, nullptr);
  // The same result as a successful set-up; the graphics API of 0 instead of 2 and
  // `without_renderer` tell the two apart.
  EXPECT_EQ(context->setup_result(), 0u);
  EXPECT_EQ(context->chosen_graphics_api(), 0u);
  EXPECT_EQ(app::current_context(), ctx);
  uint32_t task[16] = {};
  task[12] = 0x80200000;
  context->run_display_list_task(task);
  context->run_dummy_workload(0x200000);
  context->update_screen();
  EXPECT_EQ(context->display_refresh_rate(), 60);
  EXPECT_EQ(context->resolution_scale(), 1.0f);
  // A pending change must also pass through a frame when there is no application to apply it to.
  ctx->settings_apply_pending.store(true);
  context->update_screen();
  context->shutdown();
}

TEST_F(HostContextTest, NoVulkanDriverFailsSetUpWithItsResult) {
  // The threadsafe style runs the test binary anew for each child, so the changed environment and
  // the failed set-up stay out of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Both variables name a file that is never written, so the Vulkan loader finds no driver
  // whichever of them it reads. The failed Context must not be current even while it is still
  // alive, which is why that is checked before the reset. _Exit skips the fixture's TearDown in
  // the child.
  EXPECT_EXIT(
      {
        setenv("VK_ICD_FILENAMES", (temp.path() / "no-driver.json").c_str(), 1);
        setenv("VK_DRIVER_FILES", (temp.path() / "no-driver.json").c_str(), 1);
        app::prepare_context_settings(settings, temp.path(), false, {});
        auto made = app::create_context(rdram_, {window_, 0}, false);
        const bool right = !made->valid() && made->setup_result() == 3 &&
                           made->chosen_graphics_api() == 2 && app::current_context() == nullptr;
        made.reset();
        lines_.take();
        std::fprintf(stderr, right ? "answers right\n" : "answers wrong\n");
        std::fflush(stderr);
        std::_Exit(right ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "Vexel renderer setup failed before online-session handoff \\(result=3\\)\\.\n"
      "(.|\n)*answers right");

  // Through the runtime, whose graphics thread creates the Context, finds it not valid, reports
  // the renderer's error and destroys it.
  EXPECT_EXIT(
      {
        setenv("VK_ICD_FILENAMES", (temp.path() / "no-driver.json").c_str(), 1);
        setenv("VK_DRIVER_FILES", (temp.path() / "no-driver.json").c_str(), 1);
        app::prepare_context_settings(settings, temp.path(), false, {});
        static std::string shown;
        tessim::ErrorCallbacks errors;
        errors.show_error = [](const std::string& text) { shown = text; };
        tessim::set_callbacks({}, {app::create_context, nullptr}, {}, {}, {}, errors, {});
        auto& memory = *new testsupport::ConsoleMemory;
        std::string thrown;
        try {
          // Expected to throw after the error callback has stored its text in `shown`. The console
          // memory is deliberately not freed, as the child leaves through _Exit.
          tessim::init_runtime_services(memory.rdram(), {window_, 0});
        } catch (const std::runtime_error& e) {
          // Kept for the single report below. Without an exception the text stays empty and the
          // expected output does not match.
          thrown = e.what();
        }
        lines_.take();
        std::fprintf(stderr, "thrown: %s\nshown: %s\ncontext left: %d\n", thrown.c_str(),
                     shown.c_str(), app::current_context() != nullptr);
        std::fflush(stderr);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0),
      "thrown: Failed to initialize the renderer\n"
      "shown: An error has been encountered on startup: Unable to initialize Vulkan.\n"
      "Please make sure your GPU drivers and your OS are up to date.\n"
      "context left: 0\n");
}

}  // namespace host_context_test
}  // namespace
