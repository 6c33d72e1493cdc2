#pragma once
// The main thread's per-iteration callback: dedicated pumps, the SDL event queue, the
// synchronized cold boot, the game's start request and the end of a headless run.
#include <cstdint>
#include <string>

namespace app {

// Called by the runtime's main loop after every 1 ms sleep; `gfx` is ignored.
void pump_frame_events(void* gfx);

// The steady clock it reads (nanoseconds); tests replace it. Null restores the platform clock.
void set_frame_clock(uint64_t (*now_ns)());

// Forgets the start request (for tests).
void reset_frame_events();

// Whether the game's start was requested; read on any thread.
bool game_start_requested();

// The headless report line, without its line end.
std::string headless_report();

}  // namespace app
