// The behaviour controller's service slots that the unit code calls, with the bodies they start
// with until the behaviour controller fills them.
#include "game/units/contract.h"

namespace game::units {
namespace {
void no_service(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}
}  // namespace

quorl_func* startBehaviourHold = &no_service;
quorl_func* updateUnitAimPoint = &no_service;

}  // namespace game::units
