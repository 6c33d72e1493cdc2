#pragma once
// The main thread's per-iteration callback: dedicated pumps, the SDL event queue, the
// synchronized cold boot, the game's start request and the end of a headless run.
#include <cstdint>
#include <string>

struct SDL_Window;

namespace app {

// Called by the runtime's main loop after every 1 ms sleep; `gfx` is ignored.
void pump_frame_events(void* gfx);

// The steady clock it reads (nanoseconds); tests replace it. Null restores the platform clock.
void set_frame_clock(uint64_t (*now_ns)());

// Hears every close of `window` (its WM_DELETE_WINDOW, SDL_QUIT) as SDL queues it, on whichever
// thread pumped it: the next call of pump_frame_events then ends the run, even when the event
// itself never reaches that call's poll (another pump's consumer took it, or SDL sent no SDL_QUIT
// because another SDL window exists). Called once the main window exists; null stops listening.
void watch_window_close(SDL_Window* window);

// Forgets the start request (for tests).
void reset_frame_events();

// Whether the game's start was requested; read on any thread.
bool game_start_requested();

// The headless report line, without its line end.
std::string headless_report();

}  // namespace app
