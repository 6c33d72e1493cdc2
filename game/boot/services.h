#pragma once
// Seams of the boot, main loop, frame step and mode set-up.
//
// Host hooks and online play: slots of the same shape as the hooks of game/hooks.h (and the same
// HookOverride for tests). Each starts with its offline body; the host installs its own before
// the game starts.
//
// Services of subsystems that are not in the tree yet and have no console address of their own
// (the unit-type radii and the behaviour controller) are slots too, starting with a body that
// does nothing. Services with a console address are reached through the function map; the ones
// whose subsystem has not landed have stand-in rows (game::stand_in) in this folder's table.
#include <cstdint>

#include "game/hooks.h"

namespace game {

// Before each main-loop frame: yields while the pending-task word +0xC4 of the FrameGfx record
// that 0x801144F8 points to is set (not in dedicated play), then starts the world-list,
// overlay-list and matrix cursors (+0xC8, +0xCC, +0xD0) from the current list set (+0xC0).
extern quorl_func* await_frame_record_hook;
// Yields while the controller poll word 0x80219230 is not 0.
extern quorl_func* yield_while_busy_word_hook;
// Yields while the scheduler's halfword 0x80222B24 or word 0x80222B2C is not 0 or its halfword
// 0x80222B20 is below 5.
extern quorl_func* yield_until_ready_hook;
// First and last call of every gameplay frame. Offline: nothing.
extern quorl_func* begin_game_frame_hook;
extern quorl_func* end_game_frame_hook;

// Online play. v0 = 1 while the dedicated authority runs. Offline: v0 = 0.
extern quorl_func* dedicated_authority_active;
// End of gameInit: writes a native match for dedicated play. Offline: nothing.
extern quorl_func* configure_native_match;
// The authority's frame driver; runs the later gameplay frames itself. Offline: returns at once.
extern quorl_func* prepare_authority_tick;

// Game-mode set-up services of the units subsystem. Until it lands: nothing.
extern quorl_func* computeUnitTypeRadii;
extern quorl_func* createBehaviourController;

void offline_await_frame_record_hook(uint8_t* rdram, quorl_context* ctx);
void offline_yield_while_busy_word_hook(uint8_t* rdram, quorl_context* ctx);
void offline_yield_until_ready_hook(uint8_t* rdram, quorl_context* ctx);
void offline_begin_game_frame_hook(uint8_t* rdram, quorl_context* ctx);
void offline_end_game_frame_hook(uint8_t* rdram, quorl_context* ctx);
void offline_dedicated_authority_active(uint8_t* rdram, quorl_context* ctx);
void offline_configure_native_match(uint8_t* rdram, quorl_context* ctx);
void offline_prepare_authority_tick(uint8_t* rdram, quorl_context* ctx);

}  // namespace game
