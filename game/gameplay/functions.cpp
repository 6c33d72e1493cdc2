#include "game/functions.h"

namespace game {

// Translated functions of the game's process manager, frame clock, gameplay draw pass and match rules, one row each, sorted by address.
std::span<const GameFunction> gameplay_functions() {
  static const std::vector<GameFunction> table = {
  };
  return table;
}

}  // namespace game
