#include "game/functions.h"

namespace game {

// Translated functions of the game's world-object kinds, per-level lookups, progress codes and area
// messages, one row each, sorted by address.
std::span<const GameFunction> objects_functions() {
  static const std::vector<GameFunction> table = {};
  return table;
}

}  // namespace game
