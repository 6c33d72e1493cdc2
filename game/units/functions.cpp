#include "game/functions.h"
#include "game/units/behaviour.h"
#include "game/units/contract.h"
#include "game/units/return_one.h"

namespace game {

// Translated functions of the game's units, behaviour controller, cameras, views and players,
// one row each, sorted by address.
std::span<const GameFunction> units_functions() {
  static const std::vector<GameFunction> table = {
      {units::kReturnOne.vram, units::returnOne, 8},
      // The behaviour controller.
      {0x8007D7C4, units::func_8007D7C4, 0x7C},
      // The behaviour step and state machine.
      {units::kRaidStep, units::func_80084278, 0x388},
      {units::kSpecialAbilityStep, units::func_80086034, 0x15C},
      {units::kNoProgress, units::func_80086190, 0x78},
      {units::kSetBehaviourState, units::func_80086208, 0x358},
      {units::kBehaviourStateStep, units::func_80086560, 0x1A0},
      {units::kAimUpdate, units::func_80088CA8, 0x2F8},
      {units::kPlayerOrderStep, units::func_80086A20, 8},  // no effect until the order step lands
      {0x8008AB48, units::behaviourControllerUpdate, 0x238},
      {units::kReturnOneScene.vram, units::returnOne, 8},
      {units::kReturnOneLoader.vram, units::returnOne, 8},
  };
  return table;
}

}  // namespace game
