#pragma once
// The runtime's process-wide run state: the exit flag, the start state through which the host
// asks for a game start or the end, and the entry routine of every console thread.
#include <cstdint>

#include "runtime/quorl.h"

namespace quorl {

// ---- exit flag ---------------------------------------------------------------------------------
// False at start; once set it stays set. The main loop, the save writer, the Gfx Thread and the
// thread cleaner end when they see it.
bool exit_flag_set();
void set_exit_flag();

// ---- start state -------------------------------------------------------------------------------
enum StartState : uint32_t {
  kStartWaiting = 0,    // waiting for a start request
  kStartRequested = 1,  // a start was requested
  kStartQuit = 2,       // quit before any start
};

uint32_t start_state();
// Stores `value` and wakes every waiter.
void set_start_state(uint32_t value);
// Changes the state from `expected` to `desired` when it holds `expected` (waking every waiter);
// gives whether it changed.
bool change_start_state(uint32_t expected, uint32_t desired);
// Blocks while the state equals `value`; gives the state that ended the wait.
uint32_t wait_start_state_while(uint32_t value);
// Whether a start was requested or the program quits (start state not 0).
bool is_game_started();

// ---- console-thread entry ----------------------------------------------------------------------
// The selected game's thread-start callback, run at the start of every console thread before its
// entry function. Null until the game start fills it from the selected game.
void set_thread_start_callback(quorl_func* callback);
quorl_func* thread_start_callback();

// Runs a console thread's entry function on the calling native thread: a fresh context with
// sp = `stack_pointer` and a0 = `argument` (both sign-extended), the FR=0 float view and all else
// zero; the thread-start callback when set; then the function `get_function(entry)` finds.
void run_game_thread_entry(uint8_t* rdram, uint32_t entry, uint32_t stack_pointer, uint32_t argument);

}  // namespace quorl
