#include "game/functions.h"

namespace game {

// Translated functions of the game's front end and HUD, one row each, sorted by address.
std::span<const GameFunction> frontend_functions() {
  static const std::vector<GameFunction> table = {};
  return table;
}

}  // namespace game
