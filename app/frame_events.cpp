/*
 * Carries one pass of the main loop: dedicated pumps first, then the quit signal, the SDL queue
 * with the window's upkeep, and last the game's start. A quit or a close ends the pass at once, so
 * the start is not reached in it. frame_state carries the start's progress from pass to pass
 * without a lock, while what other threads set or read goes through atomics. Once the start was
 * requested, later passes only compare the clock with the time allowed to a headless run.
 */
#include "app/frame_events.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "app/host_callbacks.h"
#include "app/host_services.h"
#include "app/input_callbacks.h"
#include "app/host_context.h"
#include "app/runtime_api.h"
#include "app/startup.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace app {

namespace {

struct FrameState {
  bool game_start_requested = false;
  // The frame_clock reading taken when the start was requested; it means nothing before that.
  uint64_t boot_started_at = 0;
  std::optional<std::string> dedicated_status;  // what the window title last said of it
};

FrameState frame_state;
std::atomic<bool> start_requested{false};  // frame_state's flag for the other threads
// Not null at any time: set_frame_clock turns null into the platform clock, so the pump calls it
// unchecked.
uint64_t (*frame_clock)() = platform::monotonic_ns;

// The main window's close as SDL queued it (see watch_window_close).
std::atomic<uint32_t> watched_window{0};
// Set by the event watch and taken by the pump's exchange, which stands first in its condition so
// that the flag is cleared even when the poll met the same close. Otherwise one close would count
// twice.
std::atomic<bool> close_heard{false};

// SDL_QUIT counts whatever window is watched. A window id of 0 stands for no window, so no close
// event matches it.
bool closes_main_window(const SDL_Event& event, uint32_t window_id) {
  if (event.type == SDL_QUIT) return true;
  return event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE && window_id != 0 &&
         event.window.windowID == window_id;
}

// Runs on the thread that queues the event, so it touches nothing but atomics. SDL ignores what a
// watch returns.
int note_queued_close(void*, SDL_Event* event) {
  if (closes_main_window(*event, watched_window.load())) close_heard.store(true);
  return 1;
}

// The report is printed before the lobby is deleted, so a failing service cannot cost it.
// Exceptions end here, which lets the run still exit with status 0.
[[noreturn]] void end_headless_run() {
  const StartupState& state = startup_state();
  std::fprintf(stderr, "%s\n", headless_report().c_str());
  if (!state.hosted_lobby_id.empty() && !state.hosted_lobby_secret.empty()) {
    try {
      host_services().delete_lobby(state.hosted_lobby_id, state.hosted_lobby_secret);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Headless lobby cleanup failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "Headless lobby cleanup failed: unknown exception\n");
    }
  }
  platform::quick_exit(0);
}

// A dedicated client's window title says what the client waits for (the other players, its
// catch-up on the journal) behind its seat.
void show_dedicated_status(const StartupState& state, const HostServices& services) {
  if (state.main_window == nullptr || !services.dedicated_client_active()) return;
  const std::string status = services.dedicated_client_status();
  // The optional starts without a value, so even an empty first status differs from it and sets
  // the title. Seat 0 with an empty status gives "Velkor - ONLINE (Seat 1)".
  if (frame_state.dedicated_status == status) return;
  frame_state.dedicated_status = status;
  const std::string title = "Velkor - ONLINE (Seat " + std::to_string(services.dedicated_client_seat() + 1) + ")" +
                            (status.empty() ? "" : " - " + status);
  SDL_SetWindowTitle(state.main_window, title.c_str());
}

}  // namespace

void set_frame_clock(uint64_t (*now_ns)()) {
  frame_clock = now_ns != nullptr ? now_ns : platform::monotonic_ns;
}

void watch_window_close(SDL_Window* window) {
  close_heard.store(false);
  watched_window.store(window != nullptr ? SDL_GetWindowID(window) : 0);
  // Removing the watch before adding it keeps a second call from registering it twice.
  SDL_DelEventWatch(&note_queued_close, nullptr);
  if (window != nullptr) SDL_AddEventWatch(&note_queued_close, nullptr);
}

void reset_frame_events() {
  frame_state = FrameState{};
  start_requested.store(false);
}

bool game_start_requested() { return start_requested.load(); }

std::string headless_report() {
  const BootCounters& c = boot_counters();
  return "Headless boot window elapsed: threads=" + std::to_string(c.threads.load()) +
         " vi=" + std::to_string(c.vi.load()) +
         " display_lists=" + std::to_string(c.display_lists.load()) +
         " screens=" + std::to_string(c.screens.load()) +
         " rsp_requests=" + std::to_string(c.rsp_requests.load());
}

void pump_frame_events(void*) {
  const StartupState& state = startup_state();
  HostServices& services = host_services();
  if (services.dedicated_authority_active()) services.pump_dedicated_authority();
  services.pump_dedicated_client();

  if (take_quit_signal()) {
    runtime().request_quit();
    return;
  }
  if (state.sdl_active) {
    SDL_Event event;
    bool closed = false;
    // Stops at the first close and leaves later events queued. The overlay is given each polled
    // event before the checks below.
    while (!closed && SDL_PollEvent(&event) == 1) {
      services.route_overlay_event(event);
      if (closes_main_window(event, watched_window.load())) closed = true;
      if (event.type == SDL_KEYDOWN && event.key.repeat == 0 &&
          event.key.keysym.scancode == SDL_SCANCODE_F10) {
        services.toggle_settings_overlay();
      }
    }
    // A close SDL queued counts though this poll never met its event.
    if (close_heard.exchange(false) || closed) {
      note_window_close();
      runtime().request_quit();
      return;
    }
    // Window calls belong to the thread that pumps SDL's events, so changes and titles that arose
    // elsewhere are fetched and carried out here.
    apply_relative_mouse_mode();
    apply_window_request();
    if (const std::optional<std::string> title = take_window_title(); title && state.main_window != nullptr) {
      SDL_SetWindowTitle(state.main_window, title->c_str());
    }
    show_dedicated_status(state, services);
  }

  if (!state.synchronized_boot_pending || services.synchronized_boot_started()) {
    if (!frame_state.game_start_requested) {
      // A dedicated client sets up the match its authority plays, which the authority's first
      // state tells: the game starts once that has come (the window stays responsive meanwhile).
      if (services.dedicated_client_active() && !services.dedicated_client_match_known()) return;
      frame_state.game_start_requested = true;
      start_requested.store(true);
      frame_state.boot_started_at = frame_clock();
      if (state.synchronized_boot_pending) services.release_boot_display_hold();
      runtime().request_game_start(kGameId, "");
      return;
    }
    // With headless_seconds at 20, the run ends in the first pass that finds more than
    // 20,000,000,000 ns gone since the start request. A dedicated authority has no such limit.
    if ((!state.sdl_active || state.headless_online) && !services.dedicated_authority_active()) {
      const uint64_t elapsed = frame_clock() - frame_state.boot_started_at;
      if (elapsed > state.headless_seconds * 1'000'000'000ull) end_headless_run();
    }
    return;
  }
  // Reached while a synchronized boot is pending and has not started, one step a pass.
  services.step_cold_boot_negotiation();
}

}  // namespace app
