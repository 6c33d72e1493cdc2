/*
 * Builds, publishes and takes down the context that joins the renderer with online play. Settings
 * are stored first; the constructor reads them and publishes the context in live_context, from
 * which the free functions at the end reach it. The main thread's helpers hold access_mutex while
 * they use it, and the destructor takes the same mutex to withdraw it. Window changes travel the
 * other way: the graphics thread leaves a request that the main thread carries out.
 */
#include "app/host_context.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "app/host_services.h"
#include "app/renderer_settings.h"
#include "app/settings_overlay.h"
#include "renderer/app/application.h"
#include "renderer/app/texture_cache.h"
#include "renderer/display/graphics_task.h"
#include "renderer/display/interpreter.h"
#include "renderer/display/tool_services.h"
#include "renderer/frame/shared_queue_resources.h"
#include "renderer/rhi/render_interface.h"
#include "runtime/video.h"

namespace app {

namespace {

// Filled once before the runtime starts, read afterwards; but what Apply & Save applied, which
// the graphics thread records and the main thread reads under its lock.
struct ContextRecords {
  Settings settings;
  std::filesystem::path data_folder;
  bool without_renderer = false;
  Vexel::MicrocodeDatabase* microcode_database = nullptr;
  std::mutex applied_mutex;
  // Empty until something is applied; settings_in_effect then answers with `settings`.
  std::optional<Settings> applied;
};

ContextRecords& records() {
  static ContextRecords r;
  return r;
}

// Null before a context is ready, after it is withdrawn, and when the renderer's set-up failed.
std::atomic<Context*> live_context{nullptr};
// Held while the main thread uses the live Context, and while it is withdrawn.
std::mutex& access_mutex() {
  static std::mutex m;
  return m;
}

// The window change the graphics thread asked for, until the main thread carries it out.
struct WindowRequest {
  SDL_Window* window = nullptr;
  WindowMode mode = WindowMode::windowed;
  int32_t width = 0;
  int32_t height = 0;
};

std::mutex& window_request_mutex() {
  static std::mutex m;
  return m;
}
// A single slot guarded by window_request_mutex: a newer request replaces one not yet carried out.
std::optional<WindowRequest> pending_window;

constexpr size_t kHostBufferBytes = 4096;
constexpr int32_t kRefreshRateWithoutRenderer = 60;

// `context` is the Context that run_display_list_task hands over beside this function.
void run_high_level_list(void* context, uint32_t address) {
  Context& c = *static_cast<Context*>(context);
  c.application->processDisplayLists(c.rdram, address, 0, true);
}

}  // namespace

void prepare_context_settings(const Settings& settings, const std::filesystem::path& data,
                              bool hidden, tessim::renderer::WindowHandle) {
  ContextRecords& r = records();
  r.settings = settings;
  r.data_folder = data;
  r.without_renderer = hidden;
  // What was applied earlier is forgotten, so settings_in_effect follows the new settings. The
  // fields above are written without a lock, which is why this must come before the runtime
  // starts.
  std::lock_guard lock(r.applied_mutex);
  r.applied.reset();
}

void set_context_microcode_database(Vexel::MicrocodeDatabase* database) { records().microcode_database = database; }

const Settings& context_settings() { return records().settings; }
const std::filesystem::path& context_data_folder() { return records().data_folder; }

void record_applied_settings(const Settings& settings) {
  ContextRecords& r = records();
  std::lock_guard lock(r.applied_mutex);
  r.applied = settings;
}

// Returns a copy because a reference into the record would be used after the lock is gone.
Settings settings_in_effect() {
  ContextRecords& r = records();
  std::lock_guard lock(r.applied_mutex);
  return r.applied ? *r.applied : r.settings;
}

// Construction ends in one of three ways. Without a renderer the context is published with a null
// application and counts as valid. A failed set-up leaves the application null and the context
// unpublished, so valid() is false. A successful one is published once its texture packs and
// interface callback are in place.
Context::Context(uint8_t* rdram_, tessim::renderer::WindowHandle window, bool developer)
    : rdram(rdram_),
      lockstep(online_mutex, rdram_, records().data_folder),
      settings(records().settings) {
  online_status = kOfflineStatus;
  // The scan ran before the game start thread, which starts this thread, existed.
  found_mods = quorl::found_mods();
  for (auto& buffer : host_buffers_) buffer = std::make_unique<uint8_t[]>(kHostBufferBytes);

  Vexel::HostPointers host;
  host.window = static_cast<Vexel::RenderWindow>(window.window);
  host.hostRecord = host_record_;
  host.rdram = rdram;
  host.hostBuffers[0] = host_buffers_[0].get();
  host.hostBuffers[1] = host_buffers_[1].get();
  // Register 0 is the interrupt register and the eight host registers follow it: i = 0 takes
  // element 1 and i = 7 takes element 8.
  host.miInterrupt = &host_registers_[0];
  for (int i = 0; i < 8; ++i) host.hostRegisters[i] = &host_registers_[1 + i];
  // The renderer only reads the published registers.
  uint32_t* vi = const_cast<uint32_t*>(tessim::get_vi_registers());
  for (int i = 0; i < 14; ++i) host.viRegisters[i] = vi + i;
  host.checkInterrupts = [] {};

  if (records().without_renderer) {
    without_renderer = true;
    setup_result_ = 0;
    chosen_api_ = 0;
    live_context.store(this, std::memory_order_release);
    adopt_boot_relay();
    return;
  }

  // The game editor's dialogs (texture packs, the dump folder) run on this thread.
  Vexel::FileDialog::installBackend(Vexel::FileDialog::nativeFileDialogLinux);

  Vexel::ApplicationOptions options;
  options.folderName = "Velkor";
  options.dataPath = records().data_folder;
  options.useLocalAppData = records().data_folder.empty();
  options.useConfigurationFile = false;
  options.microcodeDatabase = records().microcode_database;
  application = std::make_unique<Vexel::Application>(host, options);
  // Comes before set-up, and the failure path below also reads the graphics API from this
  // configuration.
  configure_renderer(records().settings, renderer_developer_mode(developer),
                     application->userConfiguration);

  const uint32_t result = application->setup(0);
  if (result != 0) {
    std::fprintf(stderr,
                 "Vexel renderer setup failed before online-session handoff (result=%u).\n",
                 result);
    std::fflush(stderr);
    // The runtime names the API that set-up tried in its message.
    chosen_api_ = runtime_graphics_api(
        int32_t(Vexel::resolveGraphicsAPI(application->userConfiguration.graphicsAPI)));
    setup_result_ = result;
    // Destroyed last, since the API named above is read from its configuration.
    application.reset();
  } else {
    setup_result_ = 0;
    chosen_api_ = runtime_graphics_api(application->resolvedGraphicsAPI);
    if (env_switch("VELK_VEXEL_INSPECTOR")) application->processDeveloperShortcut(0);
  }

  if (application != nullptr) {
    if (application->swapChain != nullptr) application->swapChain->setVsyncEnabled(settings.vsync);
    refresh_texture_packs();
    // The callback keeps `this`, so the destructor clears it before the renderer goes.
    application->hostUserInterface = [this] { draw_settings_window(*this, *application); };
    live_context.store(this, std::memory_order_release);
    if (env_switch("VELK_SETTINGS_OPEN")) set_user_interface_active(true);
  }
  adopt_boot_relay();
}

// The order matters: the session closes, the lobby task ends, the lobby is deleted, the context is
// withdrawn from the other threads, and only then is the renderer destroyed.
Context::~Context() {
  {
    // Online play ends first: a game thread waiting in the exchange returns at its next pass.
    auto held = lockstep.lock();
    lockstep.close_session();
  }
  // A running lobby task still uses the client; a hosted lobby that no new process took over
  // goes with this one.
  if (online_task.valid()) online_task.wait();
  {
    auto held = lockstep.lock();
    const velk::LockstepState& s = lockstep.state();
    if (!session_handed_over && master_client != nullptr && !s.lobby_id.empty() && !s.host_secret.empty()) {
      master_client->delete_lobby(s.lobby_id, s.host_secret);
    }
  }
  {
    // Waits until a main-thread call that is using the context has returned; later ones find null.
    std::lock_guard lock(access_mutex());
    Context* self = this;
    // Clears the pointer only if it still names this context, so one published since stays.
    live_context.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  }
  if (application != nullptr) {
    application->hostUserInterface = nullptr;
    // A window change not carried out yet is dropped with the renderer.
    if (application->window != nullptr) {
      std::lock_guard lock(window_request_mutex());
      // The request holds a bare window pointer, so only a request for this renderer's own window
      // is dropped.
      if (pending_window && pending_window->window == application->window->sdlWindow) {
        pending_window.reset();
      }
    }
  }
  texture_packs.clear();
  application.reset();
}

bool Context::valid() { return application != nullptr || without_renderer; }

// Copies 16 words, so `task` must have 64 readable bytes. The interpreter gets run_high_level_list
// together with this context as its argument.
void Context::run_display_list_task(const void* task) {
  if (application == nullptr || application->state == nullptr) return;
  uint32_t words[16];
  std::memcpy(words, task, sizeof words);
  Vexel::runGraphicsTask(*application->interpreter, words, {run_high_level_list, this});
}

void Context::run_dummy_workload(uint32_t framebuffer) {
  // While the boot display hold is active, the dummy workload draws nothing.
  if (application == nullptr || boot_display_hold_active()) return;
  application->processDisplayLists(rdram, framebuffer, 0, true);
}

void Context::update_screen() {
  // Stands before the null test so that online play also advances without a renderer.
  update_online();
  if (application == nullptr) return;
  if (app::finish_texture_pack_refresh(texture_pack_load, application->textureCache.get())) {
    texture_packs = texture_pack_load.packs;
    texture_pack_status = texture_pack_load.status;
  }
  application->updateScreen();
  // Runs after the screen update. The flag is cleared before the settings are applied, so a
  // request made meanwhile is kept for the next update.
  if (settings_apply_pending.exchange(false)) apply_settings_to_renderer();
}

void Context::shutdown() {
  if (application == nullptr) return;
  // Ending the application and setting ended_ under one lock keeps set_user_interface_active from
  // reaching an application that has ended. The object itself lives on until the destructor.
  std::lock_guard lock(interface_mutex_);
  application->end();
  ended_ = true;
}

int32_t Context::display_refresh_rate() {
  // Without a renderer, or before its shared resources exist, the answer is 60; otherwise the rate
  // is read under the lock that belongs to those resources.
  if (application == nullptr || application->sharedQueueResources == nullptr) {
    return kRefreshRateWithoutRenderer;
  }
  Vexel::SharedQueueResources& shared = *application->sharedQueueResources;
  std::lock_guard lock(shared.mutex);
  return int32_t(shared.displayRefreshRate);
}

void Context::apply_settings_to_renderer() {
  if (application == nullptr) return;
  // Multisampling is updated only when the settings call returns true; the steps after it run
  // every time.
  if (reapply_renderer_settings(settings, application->userConfiguration)) {
    application->updateMultisampling();
  }
  if (application->swapChain != nullptr) application->swapChain->setVsyncEnabled(settings.vsync);
  application->updateUserConfig();
  refresh_texture_packs();
  if (application->window != nullptr && application->window->sdlWindow != nullptr) {
    std::lock_guard lock(window_request_mutex());
    // Only noted here, for apply_window_request on the main thread. If settings are applied twice
    // before that runs, the window goes straight to the second choice.
    pending_window = WindowRequest{application->window->sdlWindow, settings.window_mode,
                                   settings.window_width, settings.window_height};
  }
}

void Context::set_user_interface_active(bool active) {
  if (application == nullptr) return;
  // set_current_interface_active comes here with access_mutex held, so the order is access_mutex
  // first, then interface_mutex_. Code that holds interface_mutex_ must not take access_mutex, or
  // the two could deadlock.
  std::lock_guard lock(interface_mutex_);
  if (!ended_) application->setUserInterfaceActive(active);
}

// Begins a load that update_screen completes in a later pass; until then the list and status are
// those known at the beginning.
void Context::refresh_texture_packs() {
  texture_pack_load =
      app::begin_texture_pack_refresh(records().data_folder / "texture-packs",
                                      settings.textures_enabled, application->textureCache.get());
  texture_packs = texture_pack_load.packs;
  texture_pack_status = texture_pack_load.status;
}

std::unique_ptr<tessim::renderer::RendererContext> create_context(
    uint8_t* rdram, tessim::renderer::WindowHandle window, bool developer) {
  return std::make_unique<Context>(rdram, window, developer);
}

// Takes no lock, so the game's input calls do not wait for the main thread's use of the context.
// The pointer is good only until that context is destroyed.
Context* current_context() { return live_context.load(std::memory_order_acquire); }

bool set_current_interface_active(bool active) {
  std::lock_guard lock(access_mutex());
  Context* context = live_context.load(std::memory_order_acquire);
  if (context == nullptr) return false;
  context->set_user_interface_active(active);
  return true;
}

// `use` runs with access_mutex held, which is not recursive: it must not call this function,
// set_current_interface_active or take_window_title. False means there was no context and `use`
// did not run.
bool use_current_context(const std::function<void(Context&)>& use) {
  std::lock_guard lock(access_mutex());
  Context* context = live_context.load(std::memory_order_acquire);
  if (context == nullptr) return false;
  use(*context);
  return true;
}

std::optional<std::string> take_window_title() {
  std::lock_guard lock(access_mutex());
  Context* context = live_context.load(std::memory_order_acquire);
  return context != nullptr ? context->lockstep.take_window_title() : std::nullopt;
}

int online_local_seat() {
  Context* context = current_context();
  return context != nullptr ? context->lockstep.local_seat() : -1;
}

// Without a context this is false and the outputs keep their values.
bool online_port_input(int port, uint16_t* buttons, float* x, float* y) {
  Context* context = current_context();
  return context != nullptr && context->lockstep.port_input(port, *buttons, *x, *y);
}

void exchange_online_input(uint16_t buttons, float x, float y) {
  if (Context* context = current_context()) context->lockstep.exchange_input(buttons, x, y);
}

bool online_frame_barrier() {
  Context* context = current_context();
  // Without a context the barrier answers true, unlike online_port_input, so a missing context
  // does not read as a failed barrier.
  return context == nullptr || context->lockstep.frame_barrier();
}

void apply_window_request() {
  std::optional<WindowRequest> request;
  {
    std::lock_guard lock(window_request_mutex());
    // Swapping empties the slot under the lock; the SDL calls come after its release, so the
    // graphics thread can leave a new request while the window changes.
    request.swap(pending_window);
  }
  if (!request) return;
  switch (request->mode) {
    case WindowMode::borderless:
      SDL_SetWindowFullscreen(request->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
      break;
    case WindowMode::fullscreen:
      SDL_SetWindowFullscreen(request->window, SDL_WINDOW_FULLSCREEN);
      break;
    case WindowMode::windowed:
      // Full screen is left first so that the size below applies to an ordinary window.
      SDL_SetWindowFullscreen(request->window, 0);
      {
        // Never larger than the usable area of the display the window is on.
        SDL_Rect usable{};
        const int display = SDL_GetWindowDisplayIndex(request->window);
        // When the display or its bounds cannot be read, fit_window_size is given 0 by 0 as the
        // usable area.
        if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) usable = SDL_Rect{};
        const WindowSize size = fit_window_size(request->width, request->height, usable.w, usable.h);
        SDL_SetWindowSize(request->window, size.width, size.height);
      }
      break;
  }
}

// The two belong together: create_context builds from the records that prepare_context_settings
// filled.
void use_renderer_context(HostServices& services) {
  services.prepare_context_settings = prepare_context_settings;
  services.create_context = create_context;
}

// These slots look up the live context at each call, so they can be set before one exists.
void use_lockstep_play(HostServices& services) {
  services.online_local_seat = online_local_seat;
  services.online_port_input = online_port_input;
  services.exchange_online_input = exchange_online_input;
  services.online_frame_barrier = online_frame_barrier;
}

}  // namespace app
