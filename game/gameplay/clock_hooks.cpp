// The offline bodies of the frame clock's and the window clock's hooks: they do nothing.
#include "game/hooks.h"

namespace game {

void offline_begin_frame_clock_hook(uint8_t*, quorl_context*) {}
void offline_set_deterministic_time_hook(uint8_t*, quorl_context*) {}
void offline_advance_frame_clock_hook(uint8_t*, quorl_context*) {}
void offline_window_clock_time_hook(uint8_t*, quorl_context*) {}

quorl_func* begin_frame_clock_hook = &offline_begin_frame_clock_hook;
quorl_func* set_deterministic_time_hook = &offline_set_deterministic_time_hook;
quorl_func* advance_frame_clock_hook = &offline_advance_frame_clock_hook;
quorl_func* window_clock_time_hook = &offline_window_clock_time_hook;

}  // namespace game
