// Behaviour services whose translations have not landed yet, each with a body that does nothing.
// A function's body goes when its translation lands; this file goes with the last of them.
#include "game/units/behaviour.h"

namespace game::units {

namespace {
void pending(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}
}  // namespace

// The computer player's order step (kPlayerOrderStep).
void func_80086A20(uint8_t* rdram, quorl_context* ctx) { pending(rdram, ctx); }

}  // namespace game::units
