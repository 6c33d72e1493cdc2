#include "game/functions.h"

namespace game {

// Translated functions of the game's game boot, main loop, game state and game-mode set-up, one row each, sorted by address.
std::span<const GameFunction> boot_functions() {
  static const std::vector<GameFunction> table = {
  };
  return table;
}

}  // namespace game
