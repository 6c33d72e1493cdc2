#include "game/functions.h"
#include "game/weapons/trail_sparks.h"

namespace game {

// Translated functions of the game's effects, projectiles, particles, items, the level-item spawner
// and its object kinds, one row each, sorted by address.
std::span<const GameFunction> weapons_functions() {
  static const std::vector<GameFunction> table = {
      {0x800A3248, weapons::spawnTrailSpark, 0x120},
      {0x800A3368, weapons::trailSparkUpdate, 0x1F8},
      {0x800A3560, weapons::trailSparkDraw, 0x1F8},
      {0x800A3758, weapons::spawnTrailSparkSpray, 0x214},
  };
  return table;
}

}  // namespace game
