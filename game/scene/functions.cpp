#include "game/functions.h"

namespace game {

// Translated functions of the game's game arena, scene lights, views, model queues, level set-up,
// packages and event scripts, one row each, sorted by address.
std::span<const GameFunction> scene_functions() {
  static const std::vector<GameFunction> table = {};
  return table;
}

}  // namespace game
