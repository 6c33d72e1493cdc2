// The settings overlay in the running program on lavapipe: the real Context and renderer over an
// SDL Vulkan window, F10 pumped through the main thread's per-iteration callback, and the
// renderer's editor frame calling the overlay while it is open. The player's cases drive the window
// through the X server's XTEST extension, keys held and the pointer moved as a person does, and
// read what the window shows from the text of the frame's ImGui draw data (clipped as drawn).
#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bindings.h"
#include "app/frame_events.h"
#include "app/live_settings.h"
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

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The keyboard and pointer of the X server, as a person uses them, through the XTEST extension:
// libX11 and libXtst loaded at run time (the same libX11 SDL loads). The window is focused and
// placed through SDL; no Xlib header is needed, whose macros clash with ordinary names.
using KeySym = unsigned long;

class XTestInput {
 public:
  XTestInput() = default;
  XTestInput(const XTestInput&) = delete;
  XTestInput& operator=(const XTestInput&) = delete;
  ~XTestInput() {
    if (display_ != nullptr) close_display_(display_);
    if (xtst_ != nullptr) dlclose(xtst_);
    if (x11_ != nullptr) dlclose(x11_);
  }

  // False when the libraries or the display are missing.
  bool open(SDL_Window* window) {
    window_ = window;
    x11_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    xtst_ = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11_ == nullptr || xtst_ == nullptr) return false;
    if (!load(x11_, "XOpenDisplay", open_display_) || !load(x11_, "XCloseDisplay", close_display_) ||
        !load(x11_, "XKeysymToKeycode", keycode_) || !load(x11_, "XSync", sync_) ||
        !load(xtst_, "XTestFakeKeyEvent", fake_key_) || !load(xtst_, "XTestFakeMotionEvent", fake_motion_) ||
        !load(xtst_, "XTestFakeButtonEvent", fake_button_)) {
      return false;
    }
    display_ = open_display_(nullptr);
    return display_ != nullptr;
  }
  void key(KeySym sym, bool down) {
    fake_key_(display_, keycode_(display_, sym), down, 0);
    sync_(display_, 0);
  }
  // The pointer to (x, y) inside the window (which, without a window manager, SDL places exactly).
  void move_to(int x, int y) {
    int left = 0, top = 0;
    SDL_GetWindowPosition(window_, &left, &top);
    fake_motion_(display_, -1, left + x, top + y, 0);
    sync_(display_, 0);
  }
  void button(unsigned int number, bool down) {
    fake_button_(display_, number, down, 0);
    sync_(display_, 0);
  }

 private:
  template <typename F>
  static bool load(void* library, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(library, name));
    return f != nullptr;
  }

  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  void* display_ = nullptr;
  SDL_Window* window_ = nullptr;
  void* (*open_display_)(const char*) = nullptr;
  int (*close_display_)(void*) = nullptr;
  unsigned char (*keycode_)(void*, KeySym) = nullptr;
  int (*sync_)(void*, int) = nullptr;
  int (*fake_key_)(void*, unsigned int, int, unsigned long) = nullptr;
  int (*fake_motion_)(void*, int, int, int, unsigned long) = nullptr;
  int (*fake_button_)(void*, unsigned int, int, unsigned long) = nullptr;
};

// One text an ImGui window drew on a line (words a space apart): its glyphs left to right, with the
// pen position of each.
struct DrawnRun {
  std::string window;
  std::string text;
  std::vector<float> x;
  float y = 0;
};

// The text the last ImGui frame drew, read back from its draw data: every glyph quad whose texture
// corners are a glyph's of the font, grouped into runs along a line. A glyph the window clipped
// away is not there, as on the screen.
std::vector<DrawnRun> drawn_text() {
  std::vector<DrawnRun> runs;
  const ImDrawData* data = ImGui::GetDrawData();
  if (data == nullptr || ImGui::GetIO().Fonts->Fonts.empty()) return runs;
  const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  std::map<std::pair<float, float>, const ImFontGlyph*> by_corner;
  for (const ImFontGlyph& glyph : font->Glyphs) {
    if (glyph.Visible) by_corner[{glyph.U0, glyph.V0}] = &glyph;
  }
  const float space = font->FindGlyph(' ')->AdvanceX;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    struct Glyph {
      float x, y;
      const ImFontGlyph* glyph;
    };
    std::vector<Glyph> glyphs;
    const ImVector<ImDrawVert>& v = list->VtxBuffer;
    for (int i = 0; i + 3 < v.Size; ++i) {
      const auto found = by_corner.find({v[i].uv.x, v[i].uv.y});
      if (found == by_corner.end()) continue;
      const ImFontGlyph* g = found->second;
      if (v[i + 1].uv.x != g->U1 || v[i + 1].uv.y != g->V0 || v[i + 2].uv.x != g->U1 ||
          v[i + 2].uv.y != g->V1 || v[i + 3].uv.x != g->U0 || v[i + 3].uv.y != g->V1) {
        continue;
      }
      glyphs.push_back({v[i].pos.x - g->X0, v[i].pos.y - g->Y0, g});
      i += 3;
    }
    std::sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) {
      return std::lround(a.y) != std::lround(b.y) ? a.y < b.y : a.x < b.x;
    });
    const char* owner = list->_OwnerName != nullptr ? list->_OwnerName : "";
    float end = 0;
    for (const Glyph& g : glyphs) {
      const bool same_line = !runs.empty() && runs.back().window == owner &&
                             std::lround(runs.back().y) == std::lround(g.y);
      const float gap = g.x - end;
      // Words of one text are a space apart; items on one line are further apart.
      if (!same_line || gap < -0.5f || gap > 1.5f * space) {
        runs.push_back({owner, "", {}, g.y});
      } else {
        for (long n = std::lround(gap / space); n > 0; --n) {
          runs.back().x.push_back(end);
          runs.back().text += ' ';
          end += space;
        }
      }
      runs.back().x.push_back(g.x);
      runs.back().text += g.glyph->Codepoint < 128 ? char(g.glyph->Codepoint) : '?';
      end = g.x + g.glyph->AdvanceX;
    }
  }
  return runs;
}

// All the text a window drew, its runs joined by spaces in reading order.
std::string shown_in(const std::vector<DrawnRun>& runs, const std::string& window) {
  std::string text;
  for (const DrawnRun& run : runs) {
    if (run.window == window) text += (text.empty() ? "" : " ") + run.text;
  }
  return text;
}

constexpr char kWindow[] = "Velkor Settings";
constexpr char kAudioHelp[] =
    "Master applies to the final mix; music and effects use the game's separate libmus buses. "
    "Mono averages both output channels.";
constexpr char kVideoHelp[] =
    "Widescreen projection applies immediately; game-specific HUD validation is ongoing.";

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
    saved_state_ = app::startup_state();
    app::startup_state().sdl_active = true;
    app::reset_frame_events();
    app::set_runtime(&runtime_);
    app::Settings drop;
    app::take_pending_settings(drop);
  }
  void TearDown() override {
    if (context != nullptr) context->shutdown();
    context.reset();
    app::set_runtime(nullptr);
    app::reset_frame_events();
    app::startup_state() = saved_state_;
    x_.reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    EXPECT_EQ(lines_.take(), std::vector<std::string>{});
  }

  // The window and the Context over it, started from `settings` with the test's data folder.
  void create(int width = 640, int height = 480, app::Settings settings = app::default_settings()) {
    window_ = SDL_CreateWindow("Velkor overlay test", SDL_WINDOWPOS_UNDEFINED,
                               SDL_WINDOWPOS_UNDEFINED, width, height, SDL_WINDOW_VULKAN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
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
  bool open_and_drawn() const { return active() && ctx->application->hostInterfaceState.load() == 0; }

  // ---- the player's hands, through the X server ----

  // One iteration of the program's main loop and a frame of the renderer.
  void tick() {
    app::pump_frame_events(nullptr);
    renderer_frame();
  }
  // Frames until `done` holds, at most `limit`; whether it held.
  bool tick_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      tick();
    }
    return true;
  }
  // The window mapped and given the input focus, which XTEST's keys follow and without which the
  // ImGui back end does not read the pointer.
  void take_focus() {
    x_ = std::make_unique<XTestInput>();
    ASSERT_TRUE(x_->open(window_)) << "no XTEST on this display";
    SDL_RaiseWindow(window_);
    ASSERT_EQ(SDL_SetWindowInputFocus(window_), 0) << SDL_GetError();
    ASSERT_TRUE(tick_until([&] { return SDL_GetKeyboardFocus() == window_; })) << "no input focus";
  }
  static bool key_down(SDL_Scancode scancode) { return SDL_GetKeyboardState(nullptr)[scancode] != 0; }
  // A key held as a person holds it: pressed, about 0.1 s of frames (longer while `longer` says so,
  // for at most 5 s), released; returns once the program has seen the release.
  void hold_key(KeySym sym, SDL_Scancode scancode, const std::function<bool()>& longer = {}) {
    x_->key(sym, true);
    const auto pressed = Clock::now();
    ASSERT_TRUE(tick_until([&] { return key_down(scancode); })) << "the key press never arrived";
    tick();
    tick_until([&] { return Clock::now() - pressed >= 100ms && !(longer && longer()); }, 5s);
    x_->key(sym, false);
    ASSERT_TRUE(tick_until([&] { return !key_down(scancode); })) << "the key release never arrived";
    tick();
  }
  void hold_f10() { hold_key(XK_F10, SDL_SCANCODE_F10); }
  // F10 held until the window shows (or is gone).
  void open_overlay() {
    ASSERT_FALSE(active());
    ASSERT_NO_FATAL_FAILURE(hold_f10());
    ASSERT_TRUE(tick_until([&] { return open_and_drawn() && !shown(kWindow).empty(); }, 5s))
        << "F10 showed no settings window";
  }
  void close_overlay() {
    ASSERT_NO_FATAL_FAILURE(hold_f10());
    ASSERT_TRUE(tick_until([&] { return !active(); }, 5s)) << "F10 did not close the window";
  }
  // The pointer moved from where it was to `to` in steps, as a hand moves it, a frame after each;
  // returns once ImGui sees it there.
  void move_pointer(ImVec2 to) {
    constexpr int kSteps = 8;
    for (int step = 1; step <= kSteps; ++step) {
      const float t = float(step) / kSteps;
      x_->move_to(int(pointer_.x + (to.x - pointer_.x) * t), int(pointer_.y + (to.y - pointer_.y) * t));
      tick();
    }
    pointer_ = to;
    ASSERT_TRUE(tick_until([&] {
      const ImVec2 at = ImGui::GetIO().MousePos;
      return std::abs(at.x - int(to.x)) < 1 && std::abs(at.y - int(to.y)) < 1;
    })) << "the pointer never reached (" << to.x << ", " << to.y << ")";
  }
  // A left click at `at` of the window: the pointer moved there, the button held about 0.1 s.
  void click(ImVec2 at) {
    ASSERT_NO_FATAL_FAILURE(move_pointer(at));
    auto left_down = [] { return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0; };
    x_->button(1, true);
    const auto pressed = Clock::now();
    ASSERT_TRUE(tick_until(left_down)) << "the button press never arrived";
    tick();
    tick_until([&] { return Clock::now() - pressed >= 100ms; });
    x_->button(1, false);
    ASSERT_TRUE(tick_until([&] { return !left_down(); })) << "the button release never arrived";
    tick();
  }
  // Where the window (or a popup of its, by the start of its name) last drew `text`: the centre
  // of the first text that is exactly it, else of its first occurrence inside one.
  std::optional<ImVec2> where(const std::string& text, const std::string& window = kWindow) {
    const float height = ImGui::GetFontSize();
    const std::vector<DrawnRun> runs = drawn_text();
    for (const bool exact : {true, false}) {
      for (const DrawnRun& run : runs) {
        if (run.window.rfind(window, 0) != 0) continue;
        const size_t at = exact ? (run.text == text ? 0 : std::string::npos) : run.text.find(text);
        if (at == std::string::npos) continue;
        const float left = run.x[at], right = run.x[at + text.size() - 1] + height * 0.5f;
        return ImVec2((left + right) * 0.5f, run.y + height * 0.5f);
      }
    }
    return std::nullopt;
  }
  // A click on the text `text` where the window (or a popup of its, by the prefix of its name)
  // drew it.
  void click_text(const std::string& text, const std::string& window = kWindow) {
    const std::optional<ImVec2> at = where(text, window);
    ASSERT_TRUE(at.has_value()) << "\"" << text << "\" is not shown; the window shows: " << shown(kWindow);
    ASSERT_NO_FATAL_FAILURE(click(*at));
  }
  std::string shown(const std::string& window) { return shown_in(drawn_text(), window); }
  // The settings window's left edge in the display.
  float window_left() {
    const ImGuiWindow* window = ImGui::FindWindowByName(kWindow);
    return window != nullptr ? window->Pos.x : 0.0f;
  }
  // The text `settings` has in settings.ini.
  std::string ini_of(const app::Settings& settings) {
    const std::filesystem::path path = temp_ / "expected.ini";
    app::save_settings(settings, path);
    const std::vector<unsigned char> bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
  }
  // The lines in which two settings files differ, as "got | want"; empty when they are equal.
  static std::string ini_difference(const std::string& got, const std::string& want) {
    auto lines = [](const std::string& text) {
      std::vector<std::string> out;
      size_t begin = 0;
      while (begin < text.size()) {
        const size_t end = text.find('\n', begin);
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        if (end == std::string::npos) break;
        begin = end + 1;
      }
      return out;
    };
    const std::vector<std::string> a = lines(got), b = lines(want);
    std::string difference;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
      const std::string x = i < a.size() ? a[i] : "(none)", y = i < b.size() ? b[i] : "(none)";
      if (x != y) difference += x + " | " + y + "\n";
    }
    return difference;
  }
  std::string saved_ini() {
    const std::vector<unsigned char> bytes = testsupport::read_file(temp_ / "settings.ini");
    return std::string(bytes.begin(), bytes.end());
  }

  static inline bool sdl_ready_ = false;
  static inline uint8_t* rdram_ = nullptr;
  vulkantest::ReportedLines lines_;
  SDL_Window* window_ = nullptr;
  std::unique_ptr<XTestInput> x_;
  ImVec2 pointer_ = ImVec2(5.0f, 5.0f);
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

// What Apply & Save applied stays what the window shows: closed and opened again with F10, the
// window shows the applied values, and a later Apply & Save of another control keeps them in
// settings.ini and in the record the input side takes. Restore defaults then resets them all but
// the cartridge memory of a data folder a start has played in.
TEST_F(OverlayWindowTest, AReopenedWindowShowsWhatTheLastApplyAndSaveAppliedAndDefaultsKeepTheCartridge) {
  app::Settings played = app::default_settings();
  played.last_rom_path = "/carts/velkor.z64";
  played.recent_roms[0] = "/carts/velkor.z64";
  played.recent_roms[1] = "/old/velkor (E).z64";
  ASSERT_NO_FATAL_FAILURE(create(640, 480, played));
  ASSERT_NO_FATAL_FAILURE(take_focus());
  struct Change {
    const char* tab;
    std::vector<std::pair<const char*, const char*>> clicks;  // text, and the window drawing it
    std::function<void(app::Settings&)> effect;
  };
  struct Case {
    const char* what;
    Change first, second;
    const char* shown_after_reopening;  // a text the reopened window shows on the first's tab
  };
  const Case cases[] = {
      {"a frame limit, then the aspect ratio",
       {"Video", {{"Custom presentation frame limit", kWindow}}, [](app::Settings& s) { s.frame_limit = 60; }},
       {"Video", {{"Original 4:3", kWindow}, {"16:9", "##Combo"}},
        [](app::Settings& s) { s.aspect_ratio = app::AspectRatio::wide_16_9; }},
       "60 FPS"},
      {"mono sound, then the extended visibility",
       {"Audio", {{"Mono audio", kWindow}}, [](app::Settings& s) { s.mono = true; }},
       {"Mods", {{"Extended visibility (remove distance fog)", kWindow}},
        [](app::Settings& s) { s.extended_visibility = true; }},
       "Mono audio"},
  };
  app::Settings expected = played;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto change = [&](const Change& change) {
      ASSERT_NO_FATAL_FAILURE(click_text(change.tab));
      for (const auto& [text, window] : change.clicks) ASSERT_NO_FATAL_FAILURE(click_text(text, window));
      ASSERT_NO_FATAL_FAILURE(click_text("Apply & Save"));
      change.effect(expected);
      EXPECT_EQ(ini_difference(saved_ini(), ini_of(expected)), "");
    };
    ASSERT_NO_FATAL_FAILURE(open_overlay());
    ASSERT_NO_FATAL_FAILURE(change(c.first));
    ASSERT_NO_FATAL_FAILURE(close_overlay());
    ASSERT_NO_FATAL_FAILURE(open_overlay());
    EXPECT_EQ(ini_difference(ini_of(ctx->settings), ini_of(expected)), "") << "the reopened window shows other values";
    ASSERT_NO_FATAL_FAILURE(click_text(c.first.tab));
    EXPECT_NE(shown(kWindow).find(c.shown_after_reopening), std::string::npos) << shown(kWindow);
    ASSERT_NO_FATAL_FAILURE(change(c.second));
    app::Settings live;
    ASSERT_TRUE(app::take_pending_settings(live));
    EXPECT_EQ(ini_difference(ini_of(live), ini_of(expected)), "") << "the input side lost the first change";
    ASSERT_NO_FATAL_FAILURE(close_overlay());
  }

  SCOPED_TRACE("Restore defaults");
  ASSERT_NO_FATAL_FAILURE(open_overlay());
  ASSERT_NO_FATAL_FAILURE(click_text("Restore defaults"));
  ASSERT_NO_FATAL_FAILURE(click_text("Apply & Save"));
  expected = app::default_settings();
  expected.last_rom_path = played.last_rom_path;
  expected.recent_roms = played.recent_roms;
  EXPECT_EQ(ini_difference(saved_ini(), ini_of(expected)), "");
  ASSERT_NO_FATAL_FAILURE(click_text("System"));
  const std::string system = shown(kWindow);
  EXPECT_NE(system.find("Next launch: /carts/velkor.z64"), std::string::npos) << system;
  EXPECT_NE(system.find("Use velkor (E).z64 next launch"), std::string::npos) << system;
}

// Escape, held as a person holds it, closes the window or cancels the capture it interrupts; after
// it F10 opens a window that stays open, and so does a window opened while Escape is held from
// before through the key's repeats.
TEST_F(OverlayWindowTest, EscapeClosesTheWindowOrCancelsACaptureAndF10StillOpensAWindowThatStays) {
  ASSERT_NO_FATAL_FAILURE(create(960, 720));
  ASSERT_NO_FATAL_FAILURE(take_focus());
  enum class Capture { none, keyboard, controller };
  struct Case {
    const char* what;
    Capture capture;
    const char* tab;
    const char* node;  // a tree node to open first
    const char* row;   // the label of the binding row whose button is pressed
  };
  const Case cases[] = {
      {"no capture: Escape closes the window", Capture::none, nullptr, nullptr, nullptr},
      {"a key being captured", Capture::keyboard, "Keyboard", nullptr, app::keyboard_binding_inputs[4].label},
      {"a controller input being captured", Capture::controller, "Controllers", "Controller bindings",
       app::controller_binding_inputs[0].label},
  };
  auto capturing = [&] {
    std::lock_guard lock(ctx->remap_mutex);
    return ctx->keyboard_capture >= 0 || ctx->controller_capture_player >= 0;
  };
  // F10 opens a window that is still open after many frames and some time.
  auto stays_open = [&] {
    ASSERT_NO_FATAL_FAILURE(open_overlay());
    const auto opened = Clock::now();
    for (int frames = 0; frames < 20 || Clock::now() - opened < 300ms; ++frames) {
      tick();
      ASSERT_TRUE(open_and_drawn()) << "the window closed by itself after " << frames << " frames";
    }
    EXPECT_NE(shown(kWindow).find("F10 closes settings."), std::string::npos);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(open_overlay());
    if (c.capture != Capture::none) {
      ASSERT_NO_FATAL_FAILURE(click_text(c.tab));
      if (c.node != nullptr) {
        ASSERT_NO_FATAL_FAILURE(click_text(c.node));
      }
      const std::optional<ImVec2> row = where(c.row);
      ASSERT_TRUE(row.has_value()) << c.row << " is not shown: " << shown(kWindow);
      ASSERT_NO_FATAL_FAILURE(click(ImVec2(window_left() + 190.0f + 40.0f, row->y)));
      ASSERT_TRUE(capturing());
      EXPECT_NE(shown(kWindow).find("Press a "), std::string::npos);
    }
    const app::Settings before = ctx->settings;
    // Held until the window has gone or the capture has ended, as long as a person would hold it.
    auto unresolved = [&] { return active() && (capturing() || c.capture == Capture::none); };
    ASSERT_NO_FATAL_FAILURE(hold_key(XK_Escape, SDL_SCANCODE_ESCAPE, unresolved));
    if (c.capture == Capture::none) {
      EXPECT_FALSE(active());
    } else {
      EXPECT_FALSE(capturing()) << "Escape did not cancel the capture";
      EXPECT_EQ(ini_difference(ini_of(ctx->settings), ini_of(before)), "")
          << "the cancelled capture changed a binding";
      ASSERT_TRUE(open_and_drawn()) << "Escape closed the window during the capture";
      for (int frames = 0; frames < 10; ++frames) tick();
      ASSERT_TRUE(open_and_drawn());
      ASSERT_NO_FATAL_FAILURE(close_overlay());
    }
    ASSERT_NO_FATAL_FAILURE(stays_open());
    ASSERT_NO_FATAL_FAILURE(close_overlay());
  }

  // Escape pressed with the window closed and held while F10 opens it and on: the key repeats. This
  // display's X server repeats no XTEST key, so the repeats SDL makes of a held key are queued as
  // SDL makes them, while the key is down.
  SCOPED_TRACE("Escape held from before the window opened");
  x_->key(XK_Escape, true);
  ASSERT_TRUE(tick_until([] { return key_down(SDL_SCANCODE_ESCAPE); }));
  ASSERT_NO_FATAL_FAILURE(open_overlay());
  for (int repeat = 0; repeat < 5; ++repeat) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID(window_);
    event.key.state = SDL_PRESSED;
    event.key.repeat = 1;
    event.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    event.key.keysym.sym = SDLK_ESCAPE;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    const auto pushed = Clock::now();
    tick_until([&] { return Clock::now() - pushed >= 30ms; });
    ASSERT_TRUE(open_and_drawn()) << "a repeat of a key held from before closed the window";
  }
  x_->key(XK_Escape, false);
  ASSERT_TRUE(tick_until([] { return !key_down(SDL_SCANCODE_ESCAPE); }));
  tick();
  EXPECT_TRUE(open_and_drawn());
  ASSERT_NO_FATAL_FAILURE(close_overlay());
  ASSERT_NO_FATAL_FAILURE(stays_open());
}

// Every help line wraps to the window's width: the whole line is drawn, over as many lines as it
// takes, in the default window and in a narrow one.
TEST_F(OverlayWindowTest, HelpLinesWrapToTheWindowsWidth) {
  ASSERT_NO_FATAL_FAILURE(create(960, 720));
  ASSERT_NO_FATAL_FAILURE(take_focus());
  struct Case {
    int width, height;
    const char* tab;
    const char* help;
  };
  const Case cases[] = {
      {960, 720, "Audio", kAudioHelp},
      {600, 450, "Video", kVideoHelp},
      {600, 450, "Audio", kAudioHelp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + c.tab);
    SDL_SetWindowSize(window_, c.width, c.height);
    ASSERT_TRUE(tick_until([&] {
      int w = 0, h = 0;
      SDL_GetWindowSize(window_, &w, &h);
      return w == c.width && h == c.height;
    })) << "the window kept its size";
    ASSERT_NO_FATAL_FAILURE(open_overlay());
    ASSERT_NO_FATAL_FAILURE(click_text(c.tab));
    ASSERT_TRUE(tick_until([&] { return ImGui::GetIO().DisplaySize.x == float(c.width); }));
    tick();
    const std::string text = shown(kWindow);
    EXPECT_NE(text.find(c.help), std::string::npos) << text;
    ASSERT_NO_FATAL_FAILURE(close_overlay());
  }
}

}  // namespace overlay_window_test
}  // namespace
