/*
 * Keeps the hook and event tables and calls the mod functions listed in them. While mods load, a
 * table is sized, filled by the register functions and then sorted by its finalize function;
 * afterwards run_hook and quorl_trigger_event only read it. Both dispatchers put the caller's
 * registers back after each function, so one mod's register changes reach neither the next mod nor
 * the caller, while its writes to console memory remain.
 */
#include "mods/hooks.h"

#include <algorithm>
#include <cstdio>

#include <emmintrin.h>

#include "mods/manager.h"
#include "runtime/callbacks.h"
#include "runtime/hook_stack.h"

namespace quorl::mods {
namespace {

// The slot number is the index here, and the event number is the index in the table below.
std::vector<HookSlot> g_hook_slots;
std::vector<std::vector<ModCallback>> g_events;

// The callback's place in the user's order of the mods; a mod without one sorts last.
size_t order_position(const ModContext& context, const ModCallback& callback) {
  const std::vector<size_t>& lookup = context.mod_order_lookup;
  return callback.mod_index < lookup.size() ? lookup[callback.mod_index] : kNoIndex;
}

// The sort is stable and latest_first turns the comparison instead of reversing the result. With
// mod A at position 0 and B at 1 registering b1 and b2, an entry slot runs A, b1, b2 and a return
// slot b1, b2, A.
void sort_by_mod_order(const ModContext& context, std::vector<ModCallback>& callbacks, bool latest_first) {
  std::stable_sort(callbacks.begin(), callbacks.end(), [&](const ModCallback& a, const ModCallback& b) {
    const size_t pa = order_position(context, a), pb = order_position(context, b);
    return latest_first ? pa > pb : pa < pb;
  });
}

// One whole register record in 16-byte moves: on the hook paths this is quicker than the string
// move the compiler emits for a 544-byte memcpy.
inline void copy_context(quorl_context* dst, const quorl_context* src) {
  static_assert(sizeof(quorl_context) % 16 == 0);
  auto* to = reinterpret_cast<__m128i*>(dst);
  const auto* from = reinterpret_cast<const __m128i*>(src);
#pragma GCC unroll 34
  for (size_t i = 0; i < sizeof(quorl_context) / 16; ++i) _mm_storeu_si128(to + i, _mm_loadu_si128(from + i));
}

// Does not return, so run_hook can go on to index the table right after its test.
[[noreturn]] [[gnu::cold]] void hook_slot_out_of_bounds(uint64_t slot, size_t count) {
  std::printf("Hook slot %zu triggered, but only %zu hook slots have been registered!\n", static_cast<size_t>(slot),
              count);
  std::fflush(stdout);
  tessim::report_error("Encountered an error with loaded mods: hook slot out of bounds");
  TESSIM_EXIT_WITH_STATUS("run_hook", 1);
}

[[noreturn]] [[gnu::cold]] void event_out_of_bounds(uint32_t index, size_t count) {
  std::printf("Event %u triggered, but only %zu events have been registered!\n", index, count);
  std::fflush(stdout);
  tessim::report_error("Encountered an error with loaded mods: event index out of bounds");
  TESSIM_EXIT_WITH_STATUS("quorl_trigger_event", 1);
}

}  // namespace

// Slots below count keep the functions they already hold; clear_hook_slots first gives an empty
// table.
void resize_hook_slots(size_t count) { g_hook_slots.resize(count); }

// Stores the plain function pointer taken now, so the mod's code must stay loaded for as long as
// the table can be dispatched.
void register_hook(size_t slot, size_t mod_index, CodeFunctionRef function) {
  g_hook_slots[slot].callbacks.push_back({mod_index, function.function()});
}

void set_hook_slot_flag(size_t slot, bool at_return) { g_hook_slots[slot].at_return = at_return; }

// Reads at_return to choose the direction, so the flags and registrations must be complete before
// this call.
void finalize_hooks(const ModContext& context) {
  for (HookSlot& slot : g_hook_slots) sort_by_mod_order(context, slot.callbacks, slot.at_return);
}

// Swapping with an empty temporary also releases the storage, which clear() need not do.
void clear_hook_slots() { std::vector<HookSlot>().swap(g_hook_slots); }

void resize_events(size_t count) { g_events.resize(count); }

void register_event_callback(size_t event_index, size_t mod_index, CodeFunctionRef function) {
  g_events[event_index].push_back({mod_index, function.function()});
}

void finalize_events(const ModContext& context) {
  for (std::vector<ModCallback>& callbacks : g_events) sort_by_mod_order(context, callbacks, false);
}

void clear_events() { std::vector<std::vector<ModCallback>>().swap(g_events); }

const std::vector<HookSlot>& hook_slot_table() { return g_hook_slots; }
const std::vector<std::vector<ModCallback>>& event_table() { return g_events; }

void run_hook(uint8_t* rdram, quorl_context* ctx, uint64_t slot) {
  if (slot >= g_hook_slots.size()) hook_slot_out_of_bounds(slot, g_hook_slots.size());
  // A hook that reaches another hooked function pushes further records and may move the
  // stack's storage: keep the position of this point's record, never its address.
  std::vector<quorl_context>& stack = hook_context_stack();
  const size_t top = stack.size();
  stack.push_back(*ctx);
  for (const ModCallback& callback : g_hook_slots[slot].callbacks) {
    callback.function(rdram, ctx);
    // Looks the record up again by position after each call. The copy also follows the last
    // function, which is what leaves ctx unchanged for the caller.
    copy_context(ctx, &stack[top]);
  }
  // Nested hooks have popped their own records by now, so this removes the one pushed above.
  stack.pop_back();
}

void quorl_trigger_event(uint8_t* rdram, quorl_context* ctx, uint32_t event_index) {
  if (event_index >= g_events.size()) event_out_of_bounds(event_index, g_events.size());
  const std::vector<ModCallback>& callbacks = g_events[event_index];
  // An event without callbacks returns before the register copy is made.
  if (callbacks.empty()) return;
  // The copy is local and not pushed on the hook context stack, so a callback triggered from
  // inside a hook still reads that hook's return values.
  quorl_context saved;
  copy_context(&saved, ctx);
  for (const ModCallback& callback : callbacks) {
    callback.function(rdram, ctx);
    copy_context(ctx, &saved);
  }
}

}  // namespace quorl::mods
