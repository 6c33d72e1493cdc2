// Behaviour services whose translations have not landed yet, each with a body that does nothing.
// A function's body goes when its translation lands; this file goes with the last of them.
#include "game/units/behaviour.h"

namespace game::units {

namespace {
void pending(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}
}  // namespace

// The computer player's order step (kPlayerOrderStep).
void func_80086A20(uint8_t* rdram, quorl_context* ctx) { pending(rdram, ctx); }

quorl_func* enterRectanglePatrol = &pending;
quorl_func* stepRectanglePatrol = &pending;
quorl_func* enterOrbit = &pending;
quorl_func* stepOrbit = &pending;
quorl_func* enterRailPatrol = &pending;
quorl_func* stepRailPatrol = &pending;
quorl_func* setDetour = &pending;
quorl_func* stepDetour = &pending;
quorl_func* stepEmerge = &pending;
quorl_func* stepSpin = &pending;

}  // namespace game::units
