// The window stack: opening windows into the 20 slots, the close operations, suspend and resume,
// the per-frame update and the reset.
#include <cstdio>

#include "game/frontend/support.h"
#include "game/frontend/windows.h"

namespace game::frontend {

namespace {

namespace slot = window_slot_field;
namespace flag = window_flag;

// Keeps a tree of windows in a fixed array of slots in console memory, linked by parent and child
// slot numbers, where 0xFF means no link and flags of 0 mean a free slot. openWindow fills a slot
// and marks it pending; updateWindows turns pending into an active handler at the end of its pass,
// runs that handler from the next pass on and closes windows by the status it returns. Closing a
// sub-window gives its parent the pending flag again, so input returns by the same path.
constexpr uint8_t kNone = 0xFF;

uint32_t flags_of(const uint8_t* rdram, uint32_t s) { return rd16(rdram, s + slot::kFlags); }
uint32_t definition_of(const uint8_t* rdram, uint32_t s) { return rd32(rdram, s + slot::kDefinition); }
int8_t parent_of(const uint8_t* rdram, uint32_t s) { return static_cast<int8_t>(rd8(rdram, s + slot::kParent)); }
uint32_t child_entry(uint32_t s, int k) { return s + slot::kChildren + static_cast<uint32_t>(k); }
int8_t child_of(const uint8_t* rdram, uint32_t s, int k) { return static_cast<int8_t>(rd8(rdram, child_entry(s, k))); }

// The lowest open slot showing the definition, -1 for none.
int find_open(const uint8_t* rdram, uint32_t def) {
  for (int i = 0; i < kWindowSlots; ++i) {
    const uint32_t s = window_slot(static_cast<uint32_t>(i));
    // Closing clears only the flags and leaves the definition word behind, so the flags must be
    // tested to pass over closed slots.
    if (flags_of(rdram, s) != 0 && definition_of(rdram, s) == def) return i;
  }
  return -1;
}

// The lowest slot whose definition word is the definition, open or not; -1 for none.
int find_by_definition(const uint8_t* rdram, uint32_t def) {
  for (int i = 0; i < kWindowSlots; ++i) {
    if (definition_of(rdram, window_slot(static_cast<uint32_t>(i))) == def) return i;
  }
  return -1;
}

int find_free(const uint8_t* rdram) {
  for (int i = 0; i < kWindowSlots; ++i) {
    if (flags_of(rdram, window_slot(static_cast<uint32_t>(i))) == 0) return i;
  }
  return -1;
}

// Closes the tree under every positive child entry of slot s and empties the entries.
void close_children(uint8_t* rdram, quorl_context* ctx, uint32_t s) {
  for (int k = 0; k < slot::kChildCount; ++k) {
    const int8_t c = child_of(rdram, s, k);
    if (c <= 0) continue;
    call(rdram, ctx, kCloseWindowChain, {static_cast<uint32_t>(c)});
    wr8(rdram, child_entry(s, k), kNone);
  }
}

}  // namespace

void openWindow(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t def = arg(ctx, 0), parent_def = arg(ctx, 1);
  const uint16_t mode = static_cast<uint16_t>(arg(ctx, 2));
  Frame frame(rdram, ctx, 0x28);
  if (mode == open_mode::kReplace) {
    if (parent_def == 0) return;
    const int j = find_open(rdram, parent_def);
    if (j < 0) return;
    const uint32_t s = window_slot(static_cast<uint32_t>(j));
    // The slot keeps its parent and child links and only its content changes. Writing the flags
    // whole also drops kHandler, so the new definition's handler waits for the end of the next
    // updateWindows pass.
    wr16(rdram, s + slot::kFlags, flag::kOpen | flag::kPending | flag::kShown);
    wr32(rdram, s + slot::kDefinition, def);
    call(rdram, ctx, kStartScripts, {def});
    return;
  }
  const int n = find_free(rdram);
  if (n < 0) {
    // The slot search would run into the renderer's state above the stack.
    std::fprintf(stderr, "Window 0x%08X not opened: all %d window slots are in use\n", def, kWindowSlots);
    return;
  }
  const uint32_t s = window_slot(static_cast<uint32_t>(n));
  wr16(rdram, s + slot::kFlags,
       mode == open_mode::kWithoutHandler ? flag::kOpen | flag::kShown : flag::kOpen | flag::kPending | flag::kShown);
  // A reused slot still holds the child entries of its last window, and closing would follow them
  // into unrelated windows.
  for (int k = 0; k < slot::kChildCount; ++k) wr8(rdram, child_entry(s, k), kNone);
  wr32(rdram, s + slot::kDefinition, def);
  call(rdram, ctx, kStartScripts, {def});

  const int j = parent_def == 0 ? -1 : find_open(rdram, parent_def);
  if (j < 0) {
    wr8(rdram, s + slot::kParent, kNone);
  } else {
    const uint32_t ps = window_slot(static_cast<uint32_t>(j));
    wr8(rdram, s + slot::kParent, static_cast<uint8_t>(j));
    for (int k = 0; k < slot::kChildCount; ++k) {
      if (rd8(rdram, child_entry(ps, k)) == kNone) {
        wr8(rdram, child_entry(ps, k), static_cast<uint8_t>(n));
        break;
      }
    }
    // The parent stays open but stops taking input: flags 0x83 become 0x81, or 0x80 when it is
    // hidden too. kOpen remains, so find_free does not hand out its slot.
    uint32_t f = flags_of(rdram, ps) & ~uint32_t{flag::kHandler};
    if (mode == open_mode::kHideParent) f &= ~uint32_t{flag::kShown};
    wr16(rdram, ps + slot::kFlags, static_cast<uint16_t>(f));
  }
  wr16(rdram, s + slot::kSaved, static_cast<uint16_t>(flags_of(rdram, s)));
}

// Closes from the leaves up and leaves the parent's child entry and flags alone; closeWindow is
// the one that unlinks and re-arms.
void closeWindowChain(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t s = window_slot(arg(ctx, 0) & 0xFFFF);
  Frame frame(rdram, ctx, 0x20);
  close_children(rdram, ctx, s);
  wr16(rdram, s + slot::kFlags, 0);
}

void closeWindow(uint8_t* rdram, quorl_context* ctx) {
  const int16_t n = static_cast<int16_t>(arg(ctx, 0));
  const uint32_t s = window_slot(static_cast<uint16_t>(n));
  Frame frame(rdram, ctx, 0x20);
  close_children(rdram, ctx, s);
  wr16(rdram, s + slot::kFlags, 0);

  const int8_t p = parent_of(rdram, s);
  if (p < 0) return;
  const uint32_t ps = window_slot(static_cast<uint32_t>(p));
  if (flags_of(rdram, ps) == 0) return;
  // Only the first sub-window in the parent's list re-arms it.
  bool earlier = false;
  // With entries 5 and 7, closing 7 meets 5 first and the parent stays without input, while
  // closing 5 re-arms it.
  for (int k = 0; k < slot::kChildCount; ++k) {
    const int8_t c = child_of(rdram, ps, k);
    if (c == n) {
      wr8(rdram, child_entry(ps, k), kNone);
      break;
    }
    if (c > 0) earlier = true;
  }
  if (earlier) return;
  // Pending is set instead of kHandler, so the parent does not read the pad in the pass that
  // closed its sub-window. A hidden parent is also shown again with its scripts restarted; a
  // visible one keeps its scripts running.
  const uint32_t f = flags_of(rdram, ps);
  if ((f & flag::kShown) != 0) {
    wr16(rdram, ps + slot::kFlags, static_cast<uint16_t>(f | flag::kPending));
  } else {
    wr16(rdram, ps + slot::kFlags, static_cast<uint16_t>(f | flag::kPending | flag::kShown));
    call(rdram, ctx, kStartScripts, {definition_of(rdram, ps)});
  }
}

void closeChildWindows(uint8_t* rdram, quorl_context* ctx) {
  const int i = find_by_definition(rdram, arg(ctx, 0));
  if (i < 0) return;
  Frame frame(rdram, ctx, 0x20);
  close_children(rdram, ctx, window_slot(static_cast<uint32_t>(i)));
}

void suspendWindow(uint8_t* rdram, quorl_context* ctx) {
  const int i = find_by_definition(rdram, arg(ctx, 0));
  if (i < 0) return;
  const uint32_t s = window_slot(static_cast<uint32_t>(i));
  const uint32_t f = flags_of(rdram, s);
  // The flags are saved before kHandler is cleared: 0x83 is kept and 0x81 is left, so a shown
  // window still animates.
  wr16(rdram, s + slot::kSaved, static_cast<uint16_t>(f));
  wr16(rdram, s + slot::kFlags, static_cast<uint16_t>(f & ~uint32_t{flag::kHandler}));
}

void resumeWindow(uint8_t* rdram, quorl_context* ctx) {
  const int i = find_by_definition(rdram, arg(ctx, 0));
  if (i < 0) return;
  const uint32_t s = window_slot(static_cast<uint32_t>(i));
  const uint32_t saved = rd16(rdram, s + slot::kSaved);
  // Starts from the saved flags, not the current ones: 0x83 gives 0xC1, and the handler returns at
  // the end of the next update.
  wr16(rdram, s + slot::kFlags, static_cast<uint16_t>((saved & ~uint32_t{flag::kHandler}) | flag::kPending));
}

void updateWindows(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x28);
  for (uint32_t i = 0; i < static_cast<uint32_t>(kWindowSlots); ++i) {
    const uint32_t s = window_slot(i);
    const uint32_t f = flags_of(rdram, s);
    if ((f & flag::kHandler) != 0) {
      const int16_t status = static_cast<int16_t>(call(rdram, ctx, kRunWindowHandler, {definition_of(rdram, s)}));
      if (status == window_status::kClose && parent_of(rdram, s) >= 0) {
        call(rdram, ctx, kCloseWindow, {i});
      } else if (status == window_status::kCloseChain) {
        // Climbs the parent links to the window that has none, so slots linked 6 to 3 to 1 close
        // from 1 down.
        uint32_t root = i;
        for (int8_t p = parent_of(rdram, s); p >= 0; p = parent_of(rdram, window_slot(root))) {
          root = static_cast<uint32_t>(p);
        }
        call(rdram, ctx, kCloseWindow, {root});
      }
    } else if ((f & flag::kShown) != 0) {
      step_window_scripts(rdram, ctx, definition_of(rdram, s));
    }
  }
  // A separate pass, so that a window opened or re-armed by a handler above cannot run its own
  // handler before the next update. Flags 0xC1 become 0x83.
  for (uint32_t i = 0; i < static_cast<uint32_t>(kWindowSlots); ++i) {
    const uint32_t s = window_slot(i);
    const uint32_t f = flags_of(rdram, s);
    if ((f & flag::kPending) != 0) {
      wr16(rdram, s + slot::kFlags, static_cast<uint16_t>((f & ~uint32_t{flag::kPending}) | flag::kHandler));
    }
  }
}

void restart_window_stack(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t high = call(rdram, ctx, callee::kOsGetTime);
  // The 64-bit time comes back in v0 and v1, so v1 is read before anything else can overwrite it.
  const uint32_t low = quorl::arg_u32(ctx, quorl::r_v1);
  wr32(rdram, kFrontEndClockHigh, high);
  wr32(rdram, kFrontEndClockLow, low);
  // Clearing the flags is enough to free a slot, since openWindow writes the links and definition
  // anew.
  for (uint32_t i = 0; i < static_cast<uint32_t>(kWindowSlots); ++i) wr16(rdram, window_slot(i) + slot::kFlags, 0);
  wr16(rdram, kBufferParity, 0);
  wr16(rdram, kMenuSignalA, 0);
  wr16(rdram, kMenuSignalB, 0);
}

void resetWindows(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  restart_window_stack(rdram, ctx);
}

}  // namespace game::frontend
