#include "game/functions.h"

namespace game {

// Translated functions of the game's system layer, one row each.
std::span<const GameFunction> system_functions() {
  static const std::vector<GameFunction> table = {
  };
  return table;
}

}  // namespace game
