#include "game/functions.h"
#include "game/units/contract.h"
#include "game/units/return_one.h"

namespace game {

// Translated functions of the game's units, behaviour controller, cameras, views and players,
// one row each, sorted by address.
std::span<const GameFunction> units_functions() {
  static const std::vector<GameFunction> table = {
      {units::kReturnOne.vram, units::returnOne, 8},
      {units::kReturnOneScene.vram, units::returnOne, 8},
      {units::kReturnOneLoader.vram, units::returnOne, 8},
  };
  return table;
}

}  // namespace game
