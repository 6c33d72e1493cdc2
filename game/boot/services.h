#pragma once
// Seams of the boot, main loop, frame step and mode set-up that are not host or online hooks (those
// are in game/hooks.h).
//
// Services of subsystems that are not in the tree yet and have no console address of their own
// (the unit-type radii and the behaviour controller) are slots, starting with a body that does
// nothing. Services with a console address are reached through the function map; the ones whose
// subsystem has not landed have stand-ins in this folder's table (no effect, v0 = 0).
#include <cstdint>

#include "runtime/quorl.h"

namespace game {

// Game-mode set-up services of the units subsystem. Until it lands: nothing.
extern quorl_func* computeUnitTypeRadii;
extern quorl_func* createBehaviourController;

namespace boot {
// The stand-ins (no effect, v0 = 0) registered at the console addresses of services whose
// subsystems are not in the tree yet.
void stand_in(uint8_t* rdram, quorl_context* ctx);
}  // namespace boot

}  // namespace game
