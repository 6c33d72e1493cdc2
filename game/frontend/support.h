#pragma once
// Helpers of the window engine beyond the shared ones of game/console_call.h.
#include <cstdint>

#include "game/console_call.h"
#include "game/frontend/windows.h"
#include "runtime/quorl.h"

namespace game::frontend {

// Argument n (0 = a0 .. 3 = a3) as a word.
inline uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

inline uint32_t first_element(const uint8_t* rdram, uint32_t def) { return rd32(rdram, def + window_def::kElements); }
// A list ends at the first element of kind 0.
inline bool list_end(const uint8_t* rdram, uint32_t element) { return rd8(rdram, element + ui_element::kKind) == 0; }

// The first element of the window's list for which `match`(element) holds, 0 when the list ends
// before one.
template <typename Match>
uint32_t find_element(const uint8_t* rdram, uint32_t def, Match match) {
  for (uint32_t e = first_element(rdram, def); !list_end(rdram, e); e += ui_element::kBytes) {
    if (match(e)) return e;
  }
  return 0;
}

inline bool menu_locked(const uint8_t* rdram) { return rd16(rdram, kMenuSignalA) != 0 || rd16(rdram, kMenuSignalB) != 0; }

// One script step (func_800BE0BC through the function map) for each element of the window whose
// behaviour and current command are set, in list order; stops at the first step that returns 1 or
// 3 and gives that, else 0. The caller's frame must exist.
int16_t step_window_scripts(uint8_t* rdram, quorl_context* ctx, uint32_t def);

// The window clock started from the console clock, every slot closed, the buffer parity and both
// menu signals 0 (resetWindows and the frame steps' set-ups). The caller's frame must exist.
void restart_window_stack(uint8_t* rdram, quorl_context* ctx);

// Lets the next element that does not fit its buffer be reported again (after a set-up).
void rearm_draw_reports();

// The display-list bytes left from `cursor` to the end of the frame's buffer, the end command kept
// free (unlimited for a cursor outside the buffer), and the most one image draw writes.
uint64_t display_list_room(const uint8_t* rdram, uint32_t cursor);
uint64_t image_draw_bytes(const uint8_t* rdram, uint32_t image);

}  // namespace game::frontend
