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
      {units::kPlayerOrderStep, units::func_80086A20, 8},  // no effect until the order step lands
      {0x8008AB48, units::behaviourControllerUpdate, 0x238},
      {units::kReturnOneScene.vram, units::returnOne, 8},
      {units::kReturnOneLoader.vram, units::returnOne, 8},
  };
  return table;
}

}  // namespace game
