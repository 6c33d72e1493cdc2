#pragma once
// Seams of the boot, main loop, frame step and mode set-up that are not host or online hooks (those
// are in game/hooks.h).
//
// Services of subsystems that are not in the tree yet and have no console address of their own
// (the unit-type radii and the behaviour controller) are slots too, starting with a body that
// does nothing. Services with a console address are reached through the function map; the ones
// whose subsystem has not landed have stand-in rows (game::stand_in) in this folder's table.
#include <cstdint>

#include "runtime/quorl.h"

namespace game {

// Game-mode set-up services of the units subsystem. Until it lands: nothing.
extern quorl_func* computeUnitTypeRadii;
extern quorl_func* createBehaviourController;

}  // namespace game
