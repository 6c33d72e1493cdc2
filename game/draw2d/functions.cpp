#include "game/functions.h"

namespace game {

// Translated functions of the game's images, rectangles, the 2-D mode and text drawing, one row each, sorted by address.
std::span<const GameFunction> draw2d_functions() {
  static const std::vector<GameFunction> table = {
  };
  return table;
}

}  // namespace game
