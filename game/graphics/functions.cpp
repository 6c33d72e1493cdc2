#include "game/functions.h"

namespace game {

// Translated functions of the game's frame set-up, display lists, model draw queues and vertex-morph models, one row each, sorted by address.
std::span<const GameFunction> graphics_functions() {
  static const std::vector<GameFunction> table = {
  };
  return table;
}

}  // namespace game
