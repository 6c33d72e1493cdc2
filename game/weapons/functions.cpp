#include "game/functions.h"

namespace game {

// Translated functions of the game's effects, projectiles, particles, items, the level-item spawner
// and its object kinds, one row each, sorted by address.
std::span<const GameFunction> weapons_functions() {
  static const std::vector<GameFunction> table = {};
  return table;
}

}  // namespace game
