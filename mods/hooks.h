#pragma once
// Hooks and events: the process-wide hook-slot and event tables, the operations that fill and
// order them while mods load, and the two dispatchers that translated mod code, the patch code of
// hooked game functions and native mod libraries call.
//
// The tables are written only while mods load or unload, on the game start thread under the
// runtime's mod lock, before any code runs that could reach a dispatcher; the dispatchers read
// them without a lock afterwards.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mods/code_function.h"
#include "runtime/quorl.h"

namespace quorl::mods {

class ModContext;

// One registered mod function of a hook slot or an event.
struct ModCallback {
  size_t mod_index = 0;  // among the opened mods
  quorl_func* function = nullptr;
};

// One hooked point: its functions in the order they run, and whether it is the hooked
// function's return (else its entry).
struct HookSlot {
  std::vector<ModCallback> callbacks;
  bool at_return = false;
};

// ---- loading -------------------------------------------------------------------------------------

// Makes the hook-slot table exactly `count` long (new slots empty, at the entry).
void resize_hook_slots(size_t count);
// Appends the function to the slot's list; the table must already hold the slot.
void register_hook(size_t slot, size_t mod_index, CodeFunctionRef function);
void set_hook_slot_flag(size_t slot, bool at_return);
// Orders every slot's list by the mod order: entry slots earliest mod first, return slots latest
// mod first. Two functions of one mod keep the order in which they were registered.
void finalize_hooks(const ModContext& context);
void clear_hook_slots();

// Makes the event table exactly `count` long (new events without callbacks).
void resize_events(size_t count);
// Appends the function to the event's list; the table must already hold the event.
void register_event_callback(size_t event_index, size_t mod_index, CodeFunctionRef function);
// Orders every event's list by the mod order, earliest mod first (registration order within one
// mod).
void finalize_events(const ModContext& context);
void clear_events();

// The tables as loading left them.
const std::vector<HookSlot>& hook_slot_table();
const std::vector<std::vector<ModCallback>>& event_table();

// ---- run time ------------------------------------------------------------------------------------

// Runs the functions of `slot` in order, each from the registers `ctx` held at the hooked point;
// `ctx` is left as it was. While they run, the top of the thread's hook context stack holds that
// point's registers. A slot outside the table ends the process with status 1.
void run_hook(uint8_t* rdram, quorl_context* ctx, uint64_t slot);

// Calls the event's callbacks in order, each with the registers `ctx` held at the call; `ctx` is
// left as it was. An index outside the table ends the process with status 1.
void quorl_trigger_event(uint8_t* rdram, quorl_context* ctx, uint32_t event_index);

}  // namespace quorl::mods
