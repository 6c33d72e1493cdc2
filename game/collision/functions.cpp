#include "game/functions.h"

namespace game {

// Translated functions of the game's collision grid, shape tests and motion, one row each, sorted
// by address.
std::span<const GameFunction> collision_functions() {
  static const std::vector<GameFunction> table = {};
  return table;
}

}  // namespace game
