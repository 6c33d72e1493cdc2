/*
 * Two item spawners that create no object and return 0, one of them after taking a slot, and a
 * test that recognises either by its address.
 */
#include "game/weapons/level_item_placeholders.h"

#include "game/console_call.h"
#include "game/weapons/contract.h"
#include "game/weapons/level_items.h"

namespace game::weapons {

namespace {

void take_empty_slot(uint8_t* rdram, quorl_context* ctx) {
  const level_items::SpawnArgs a = level_items::spawn_args(rdram, ctx);
  Frame frame(rdram, ctx, 0x30);
  // The zeros stand for no object, mode 0, an empty view mask and class 0.
  level_items::take_slot(rdram, ctx, a, 0, 0, 0, 0);
  set_v0(ctx, 0);
}

}  // namespace

void placeholderTakesSlot(uint8_t* rdram, quorl_context* ctx) { take_empty_slot(rdram, ctx); }

void placeholderDoesNothing(uint8_t* /*rdram*/, quorl_context* ctx) { set_v0(ctx, 0); }

// A wrapper that merely calls one of the two gives false.
bool is_placeholder(quorl_func* func) {
  return func == &placeholderTakesSlot || func == &placeholderDoesNothing;
}

}  // namespace game::weapons
