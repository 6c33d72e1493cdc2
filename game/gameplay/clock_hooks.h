#pragma once
// The host's hook slots at the three sites of the frame clock, beside the other native hook slots
// of game/hooks.h (the same shape, the same HookOverride for tests). Each starts with its offline
// body, which does nothing; in synchronised play the host installs bodies that replace the
// measured time by a deterministic one.
#include "game/hooks.h"

namespace game {

// First step of frameTimer. Synchronised play: runs the frame barrier and notes frameCounter.
extern quorl_func* begin_frame_clock_hook;
// Right after osGetTime in frameTimer, with the time in v0 (high word) and v1 (low word).
// Synchronised play: replaces it by frameCounter x 1,562,500.
extern quorl_func* set_deterministic_time_hook;
// Last step of frameTimer. Synchronised play: frameTimeScale = 1.0, frameCounter = the noted
// value + 1 (+ 0 in states 5, 6, 7) and the three time words = the noted value x 1,562,500.
extern quorl_func* advance_frame_clock_hook;

void offline_begin_frame_clock_hook(uint8_t* rdram, quorl_context* ctx);
void offline_set_deterministic_time_hook(uint8_t* rdram, quorl_context* ctx);
void offline_advance_frame_clock_hook(uint8_t* rdram, quorl_context* ctx);

}  // namespace game
