#include "game/functions.h"

namespace game {

// Translated functions of the game's game scheduler, controller thread, Controller Pak and sound front ends, one row each, sorted by address.
std::span<const GameFunction> devices_functions() {
  static const std::vector<GameFunction> table = {
  };
  return table;
}

}  // namespace game
