// The settings overlay in the running program on lavapipe: the real Context and renderer over an
// SDL Vulkan window, F10 pumped through the main thread's per-iteration callback, and the
// renderer's editor frame calling the overlay while it is open.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include <memory>

#include "app/frame_events.h"
#include "app/host_services.h"
#include "app/host_context.h"
#include "app/startup.h"
#include "renderer/app/application.h"
#include "renderer/display/state.h"
#include "tests/app/fake_runtime.h"
#include "tests/app/window_suite.h"
#include "tests/support/temp_dir.h"

namespace {
namespace overlay_window_test {

class OverlayWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sdl_ready_ = hosttest::begin_window_suite();
    rdram_ = hosttest::map_console_memory();
  }
  static void TearDownTestSuite() { hosttest::end_window_suite(rdram_); }
  void SetUp() override {
    ASSERT_TRUE(sdl_ready_) << SDL_GetError();
    lines_.install();
    window_ = SDL_CreateWindow("Velkor overlay test", SDL_WINDOWPOS_UNDEFINED,
                               SDL_WINDOWPOS_UNDEFINED, 640, 480, SDL_WINDOW_VULKAN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    saved_state_ = app::startup_state();
    app::startup_state().sdl_active = true;
    app::reset_frame_events();
    app::set_runtime(&runtime_);
  }
  void TearDown() override {
    if (context != nullptr) context->shutdown();
    context.reset();
    app::set_runtime(nullptr);
    app::reset_frame_events();
    app::startup_state() = saved_state_;
    SDL_DestroyWindow(window_);
    EXPECT_EQ(lines_.take(), std::vector<std::string>{});
  }

  void create() {
    app::Settings settings = app::default_settings();
    app::prepare_context_settings(settings, temp_.path(), false, {});
    context = app::create_context(rdram_, {window_, 0}, false);
    ctx = dynamic_cast<app::Context*>(context.get());
    ASSERT_TRUE(ctx != nullptr && ctx->valid());
    Vexel::Application& application = *ctx->application;
    application.userConfiguration.idleWorkActive = false;
    application.updateUserConfig();
    // Counts the renderer's calls of the installed overlay.
    ASSERT_TRUE(application.hostUserInterface);
    application.hostUserInterface = [this, draw = application.hostUserInterface] {
      ++drawn;
      draw();
    };
  }
  // The end of a frame the renderer flushed: its editor frame, when it wants one.
  void renderer_frame() {
    Vexel::State& state = *ctx->application->state;
    if (state.wantsGameEditor()) state.drawGameEditor();
  }
  void press_f10() {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = SDL_SCANCODE_F10;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    app::pump_frame_events(nullptr);
  }
  bool active() const { return ctx->application->userInterfaceActive.load(); }

  static inline bool sdl_ready_ = false;
  static inline uint8_t* rdram_ = nullptr;
  vulkantest::ReportedLines lines_;
  SDL_Window* window_ = nullptr;
  testsupport::TempDir temp_;
  testsupport::RecordingRuntime runtime_;
  app::StartupState saved_state_;
  std::unique_ptr<tessim::renderer::RendererContext> context;
  app::Context* ctx = nullptr;
  int drawn = 0;
};

TEST_F(OverlayWindowTest, F10OpensTheOverlayWhichEveryFrameDrawsUntilItHasClosed) {
  ASSERT_NO_FATAL_FAILURE(create());
  renderer_frame();
  EXPECT_EQ(drawn, 0);
  ctx->settings.window_width = 1234;
  ASSERT_NO_FATAL_FAILURE(press_f10());
  ASSERT_TRUE(active());
  EXPECT_EQ(ctx->settings.window_width, app::context_settings().window_width);
  for (int frame = 1; frame <= 3; ++frame) {
    renderer_frame();
    EXPECT_EQ(drawn, frame);
  }
  ASSERT_NO_FATAL_FAILURE(press_f10());
  EXPECT_EQ(ctx->application->hostInterfaceState.load(), 2);
  renderer_frame();  // still drawn; the countdown goes to 1
  EXPECT_TRUE(active());
  renderer_frame();  // called, draws nothing, and the interface goes off
  EXPECT_EQ(drawn, 5);
  EXPECT_FALSE(active());
  renderer_frame();
  EXPECT_EQ(drawn, 5);
}

TEST_F(OverlayWindowTest, TheSettingsSwitchOpensTheOverlayAtStart) {
  setenv("VELK_SETTINGS_OPEN", "1", 1);
  ASSERT_NO_FATAL_FAILURE(create());
  unsetenv("VELK_SETTINGS_OPEN");
  EXPECT_TRUE(active());
  renderer_frame();
  EXPECT_EQ(drawn, 1);
}

}  // namespace overlay_window_test
}  // namespace
