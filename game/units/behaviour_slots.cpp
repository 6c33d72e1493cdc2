// The behaviour controller's service slots that the unit code calls, with the controller's bodies.
#include "game/units/contract.h"
#include "game/units/manoeuvre.h"

namespace game::units {

quorl_func* startBehaviourHold = &enterSpin;
quorl_func* updateUnitAimPoint = &updateLeadPoint;

}  // namespace game::units
